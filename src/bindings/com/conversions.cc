// The conversions between automation values and the client API's.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "bindings/com/native_object.h"
#include "runtime/status.h"

namespace rv::com {
namespace {

// Turns client API values into automation VARIANTs and back. On the way out, TypedValueToVariant
// sends a scalar to ValueToVariant and a list to ListToVariant, which calls ValueToVariant per
// element. On the way in, ToClientValue sends a list to ArrayToBuffer and a scalar to
// VariantToValue, the converter that ArrayToBuffer also uses per element; the result and its
// copied strings live in a ClientValue. Both directions depend on element_size for the stride of a
// buffer. Failures come back as an HRESULT, and a failed client numeric call also leaves its
// status in status_. The flag reading_utf16_ decides how outgoing string bytes are read, while
// incoming strings follow the utf16 flag of the ClientValue.
constexpr double kMicrosecondsADay = 86'400'000'000.0;
constexpr int kMicrosecondsAMillisecond = 1000;
constexpr size_t kNumericText = 48;  // 38 digits, a sign, a point and the NUL, with room

}  // namespace

// The result is both the stride of list buffers and the room that VariantToValue writes into, so a
// size here must match the C type written there. The default of four bytes serves RV_OID,
// RV_INTEGER, RV_FLOAT and RV_BOOLEAN, and gives RV_NULL a slot too.
size_t element_size(RvTypeCode type) {
  switch (type) {
    case RV_TEXT:
    case RV_STRING:
      return sizeof(const char*);
    case RV_DOUBLE:
      return sizeof(double);
    case RV_LONG:
      return sizeof(int64_t);
    case RV_CHAR:
    case RV_BYTE:
      return 1;
    case RV_SHORT:
      return sizeof(int16_t);
    case RV_DATE:
    case RV_TIMESTAMP:
      return sizeof(RvTimestamp);
    case RV_INTERVAL:
      return sizeof(RvInterval);
    case RV_NUMERIC:
      return sizeof(RvNumeric);
    default:
      return sizeof(int32_t);
  }
}

// RV_LONG and RV_NUMERIC travel as text because a double would lose digits: it holds integers
// exactly only up to 2^53. An interval becomes a double counting days. List types and RV_NULL end
// in VT_EMPTY, which ArrayToBuffer reports as an invalid type.
VARTYPE value_vartype(RvTypeCode type) {
  switch (type) {
    case RV_OID:
    case RV_INTEGER:
      return VT_I4;
    case RV_TEXT:
    case RV_STRING:
    case RV_LONG:
    case RV_NUMERIC:
      return VT_BSTR;
    case RV_CHAR:
    case RV_BYTE:
      return VT_UI1;
    case RV_BOOLEAN:
      return VT_BOOL;
    case RV_DOUBLE:
    case RV_INTERVAL:
      return VT_R8;
    case RV_FLOAT:
      return VT_R4;
    case RV_DATE:
    case RV_TIMESTAMP:
      return VT_DATE;
    case RV_SHORT:
      return VT_I2;
    default:
      return VT_EMPTY;
  }
}

VARTYPE array_element_vartype(RvTypeCode type) {
  return type == RV_NULL ? VARTYPE{VT_NULL} : value_vartype(type);
}

// A null text becomes an empty BSTR. On success the caller owns the string; on failure `*out` is
// null.
HRESULT CRvNative::StringToBstr(const char* text, BSTR* out) {
  *out = bstr_from_utf8(text ? text : "");
  if (*out) return S_OK;
  // Text that is not UTF-8 gives no string; a valid one only fails for memory.
  if (text && !UniqueBstr(bstr_from_utf8("")).get()) return OutOfMemory();
  return Refuse("invalid string");
}

// The capacity counts bytes of UTF-8, not characters, and excess text is cut without an error.
// `out` is changed only on success.
HRESULT CRvNative::BstrToString(BSTR text, size_t capacity, std::string& out) {
  std::optional<std::string> narrow = utf8_from_bstr(text);
  if (!narrow) return Refuse("invalid string");
  if (narrow->size() > capacity) {
    // Steps back over continuation bytes (10xxxxxx) so that no character is split. With capacity 4
    // and the bytes 61 62 63 E2 82 AC, byte 4 is 82, so the cut moves to 3, where E2 starts a
    // character, and "abc" remains.
    size_t cut = capacity;
    while (cut > 0 && (static_cast<unsigned char>((*narrow)[cut]) & 0xC0) == 0x80) --cut;
    narrow->resize(cut);
  }
  out = std::move(*narrow);
  return S_OK;
}

// Converts into a variant of its own, so the caller's argument keeps its type and value, and
// numbers or dates are accepted wherever automation can render them as text.
HRESULT CRvNative::VariantToString(const VARIANT& given, size_t capacity, std::string& out) {
  ScopedVariant text;
  const HRESULT changed = VariantChangeType(&text, &given, 0, VT_BSTR);
  if (FAILED(changed)) return FailAutomation("VariantChangeType(&var, &var, 0, VT_BSTR)", changed);
  return BstrToString(text.bstrVal, capacity, out);
}

// Measures the first dimension only; ArrayToBuffer rules out other shapes before it calls this.
HRESULT CRvNative::ArrayLength(SAFEARRAY* array, uint32_t& count) {
  LONG lower = 0;
  LONG upper = 0;
  HRESULT result = SafeArrayGetLBound(array, 1, &lower);
  if (FAILED(result)) return FailAutomation("SafeArrayGetLBound(sa, 1, &lBound)", result);
  result = SafeArrayGetUBound(array, 1, &upper);
  if (FAILED(result)) return FailAutomation("SafeArrayGetUBound(sa, 1, &uBound)", result);
  // Both bounds are inclusive, so 1 to 3 gives 3, and an empty array, whose upper bound is one
  // below the lower, gives 0. The sum is done in 64 bits because extreme bounds would overflow a
  // LONG.
  count = static_cast<uint32_t>(std::max<int64_t>(int64_t{upper} - lower + 1, 0));
  return S_OK;
}

HRESULT CRvNative::NumericFromText(const std::string& text, RvNumeric* out) {
  // The digits of the text give its precision; a sign is no digit.
  const size_t point = text.find('.');
  // Starts from the whole length and takes off what is no digit. For "-12.50" the length 6 loses
  // one for the point and one for the sign, giving precision 4, and scale is 6 - 3 - 1 = 2.
  uint32_t precision = static_cast<uint32_t>(text.size());
  uint32_t scale = 0;
  if (point != std::string::npos) {
    precision -= 1;
    scale = static_cast<uint32_t>(text.size() - point - 1);
  }
  if (text.find_first_of("+-") != std::string::npos) precision -= 1;
  const sts_status built = RvNumericBuild(out, text.c_str(), precision, scale);
  if (RV_SUCCEEDED(built)) return S_OK;
  // The client's own status is kept here because the HRESULT returned below is a plain E_FAIL.
  status_ = built;
  const std::string message = sts_msgl(built);
  Post(message);
  Log("RvNumericBuild(n, str, precision, scale):Error:" + hex_text(built) + ":" + message + "\n");
  return E_FAIL;
}

// `value` points at the stored bytes, except for a string, where it is the text itself rather than
// a pointer to a pointer. It must not be null unless the type is RV_NULL, which yields VT_EMPTY.
// The cases set `vt` only once the data is in place, so a failure leaves an empty variant that can
// be cleared without freeing anything.
HRESULT CRvNative::ValueToVariant(RvTypeCode type, const void* value, VARIANT* out) {
  VariantInit(out);
  // The destination's type decides how many bytes are read, and memcpy makes no demand on the
  // alignment of `value`.
  const auto read = [&](auto& into) { std::memcpy(&into, value, sizeof into); };
  switch (type) {
    case RV_OID:
    case RV_INTEGER:
      out->vt = VT_I4, read(out->lVal);
      return S_OK;
    case RV_NULL:
      return S_OK;
    case RV_TEXT:
    case RV_STRING: {
      BSTR text;
      if (reading_utf16_) {
        // The text must end in a zero unit. As it is not null here, a null result can only mean
        // that memory ran out.
        text = SysAllocString(static_cast<const char16_t*>(value));
        if (!text) return OutOfMemory();
        out->vt = VT_BSTR, out->bstrVal = text;
        return S_OK;
      }
      const HRESULT made = StringToBstr(static_cast<const char*>(value), &text);
      if (SUCCEEDED(made)) out->vt = VT_BSTR, out->bstrVal = text;
      return made;
    }
    case RV_LONG: {
      int64_t number;
      read(number);
      BSTR text;
      const HRESULT made = StringToBstr(std::to_string(number).c_str(), &text);
      if (SUCCEEDED(made)) out->vt = VT_BSTR, out->bstrVal = text;
      return made;
    }
    case RV_CHAR:
    case RV_BYTE:
      out->vt = VT_UI1, read(out->bVal);
      return S_OK;
    case RV_BOOLEAN: {
      RvBoolean stored;
      read(stored);
      // Only a stored 1 is true; any other value comes out as VARIANT_FALSE.
      out->vt = VT_BOOL, out->boolVal = stored == 1 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    case RV_DOUBLE:
      out->vt = VT_R8, read(out->dblVal);
      return S_OK;
    case RV_FLOAT:
      out->vt = VT_R4, read(out->fltVal);
      return S_OK;
    case RV_SHORT:
      out->vt = VT_I2, read(out->iVal);
      return S_OK;
    case RV_INTERVAL: {
      RvInterval interval;
      read(interval);
      // Builds the magnitude in days and applies the sign last: 1 day and 12 hours is 1 + 12 / 24
      // = 1.5, or -1.5 when negative.
      const double days =
          interval.days + (interval.hours + interval.minutes / 60.0 + interval.seconds / 3600.0 +
                           interval.microseconds / 3.6e9) /
                              24;
      out->vt = VT_R8, out->dblVal = interval.sign == RV_INTERVAL_NEGATIVE ? -days : days;
      return S_OK;
    }
    case RV_DATE:
    case RV_TIMESTAMP: {
      RvTimestamp stamp;
      read(stamp);
      // The initializer is positional, and SYSTEMTIME has the day of the week between month and
      // day; a timestamp carries none, so a filler stands there. Division drops what is below a
      // millisecond: 1999 microseconds become 1 millisecond.
      const SYSTEMTIME time = {stamp.year,
                               stamp.month,
                               static_cast<WORD>(-1),
                               stamp.day,
                               stamp.hour,
                               stamp.minute,
                               stamp.second,
                               static_cast<WORD>(stamp.microsecond / kMicrosecondsAMillisecond)};
      if (!SystemTimeToVariantTime(&time, &out->date)) {
        return Refuse("RvTimestamp->DATE conversion failed");
      }
      out->vt = VT_DATE;
      return S_OK;
    }
    case RV_NUMERIC: {
      char text[kNumericText];
      const sts_status printed =
          RvNumericPrint(text, sizeof text, static_cast<const RvNumeric*>(value));
      if (!RV_SUCCEEDED(printed)) {
        status_ = printed;
        const std::string message = sts_msgl(printed);
        Post(message);
        Log("RvNumericPrint(buf, " + std::to_string(sizeof text) +
            ", n):Error:" + hex_text(printed) + ":" + message + "\n");
        return E_FAIL;
      }
      BSTR made;
      const HRESULT converted = StringToBstr(text, &made);
      if (SUCCEEDED(converted)) out->vt = VT_BSTR, out->bstrVal = made;
      return converted;
    }
    default:
      return Refuse("invalid type");
  }
}

// Writes one value of element_size(type) bytes at `place`. For a string that is a pointer to a
// copy held by `owner`, so `place` is usable only as long as `owner` keeps its texts. On failure
// nothing is written.
HRESULT CRvNative::VariantToValue(RvTypeCode type, const VARIANT& given, std::byte* place,
                                  ClientValue& owner) {
  // Pairs a client type with the automation type it is converted through; `call` is the text
  // reported when that conversion fails. A type added here also needs a case in the switch below.
  static constexpr struct {
    RvTypeCode type;
    VARTYPE as;
    const char* call;
  } kChanges[] = {
      {RV_OID, VT_I4, "VariantChangeType(&var, &var, 0, VT_I4)"},
      {RV_INTEGER, VT_I4, "VariantChangeType(&var, &var, 0, VT_I4)"},
      {RV_CHAR, VT_UI1, "VariantChangeType(&var, &var, 0, VT_UI1)"},
      {RV_BYTE, VT_UI1, "VariantChangeType(&var, &var, 0, VT_UI1)"},
      {RV_DOUBLE, VT_R8, "VariantChangeType(&var, &var, 0, VT_R8)"},
      {RV_INTERVAL, VT_R8, "VariantChangeType(&var, &var, 0, VT_R8)"},
      {RV_FLOAT, VT_R4, "VariantChangeType(&var, &var, 0, VT_R4)"},
      {RV_SHORT, VT_I2, "VariantChangeType(&var, &var, 0, VT_I2)"},
      {RV_DATE, VT_DATE, "VariantChangeType(&var, &var, 0, VT_DATE)"},
      {RV_TIMESTAMP, VT_DATE, "VariantChangeType(&var, &var, 0, VT_DATE)"},
      {RV_BOOLEAN, VT_BOOL, "VariantChangeType(&var, &var, 0, VT_BOOL)"},
      {RV_TEXT, VT_BSTR, "VariantChangeType(&var, &var, 0, VT_BSTR)"},
      {RV_STRING, VT_BSTR, "VariantChangeType(&var, &var, 0, VT_BSTR)"},
      {RV_LONG, VT_BSTR, "VariantChangeType(&var, &var, 0, VT_BSTR)"},
      {RV_NUMERIC, VT_BSTR, "VariantChangeType(&var, &var, 0, VT_BSTR)"},
  };
  // Has to come before the lookup, since the table has no row for RV_NULL. The slot keeps the
  // zeros that reserve put there.
  if (type == RV_NULL) return S_OK;
  const auto* change = std::find_if(std::begin(kChanges), std::end(kChanges),
                                    [&](const auto& c) { return c.type == type; });
  if (change == std::end(kChanges)) return Refuse("Invalid type");
  // Every value is converted to its automation type first: the data is read only after that.
  ScopedVariant v;
  // The converted copy belongs to `v` and ends with this call, which is why strings are copied
  // into `owner` rather than pointed to.
  const HRESULT changed = VariantChangeType(&v, &given, 0, change->as);
  if (FAILED(changed)) return FailAutomation(change->call, changed);
  const auto write = [&](const auto& value) { std::memcpy(place, &value, sizeof value); };
  switch (type) {
    case RV_OID:
    case RV_INTEGER:
      write(v.lVal);
      return S_OK;
    case RV_CHAR:
    case RV_BYTE:
      write(v.bVal);
      return S_OK;
    case RV_DOUBLE:
      write(v.dblVal);
      return S_OK;
    case RV_FLOAT:
      write(v.fltVal);
      return S_OK;
    case RV_SHORT:
      write(v.iVal);
      return S_OK;
    case RV_BOOLEAN:
      write(RvBoolean{v.boolVal != VARIANT_FALSE});
      return S_OK;
    case RV_TEXT:
    case RV_STRING: {
      string_copied_ = true;
      if (owner.utf16) {
        // A null BSTR is a valid empty string, but std::u16string may not be built from a null
        // pointer, hence the u"" stand-by; SysStringLen gives 0 for null.
        write(owner.keep(std::u16string(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal))));
        return S_OK;
      }
      const std::optional<std::string> text = utf8_from_bstr(v.bstrVal);
      if (!text) return Refuse("invalid string");
      write(owner.keep(*text));
      return S_OK;
    }
    case RV_DATE:
    case RV_TIMESTAMP: {
      SYSTEMTIME time;
      if (!VariantTimeToSystemTime(v.date, &time)) {
        return Refuse("DATE->RvTimestamp conversion failed");
      }
      write(RvTimestamp{time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond,
                        uint32_t{time.wMilliseconds} * kMicrosecondsAMillisecond});
      return S_OK;
    }
    case RV_INTERVAL: {
      // Rounded to whole microseconds once, then split, so that 1/24 day is one hour.
      const double days = std::fabs(v.dblVal);
      const double whole = std::floor(days);
      // Tested before the casts, because converting a NaN, an infinity or an oversized double to
      // an integer is undefined.
      if (!std::isfinite(days) || whole > UINT32_MAX) {
        return FailAutomation(change->call, DISP_E_OVERFLOW);
      }
      auto microseconds = static_cast<uint64_t>(std::llround((days - whole) * kMicrosecondsADay));
      auto whole_days = static_cast<uint64_t>(whole);
      // Rounding can fill up the day: 0.9999999999999 of a day rounds to 86,400,000,000
      // microseconds, which must carry into the day count instead of giving hour 24.
      if (microseconds >= static_cast<uint64_t>(kMicrosecondsADay)) {
        ++whole_days, microseconds = 0;
      }
      // A second test is needed because the carry may have pushed a day count of UINT32_MAX one
      // too far.
      if (whole_days > UINT32_MAX) return FailAutomation(change->call, DISP_E_OVERFLOW);
      const uint64_t seconds = microseconds / 1'000'000;
      // The fields come from the whole seconds: 45296 gives 45296 / 3600 = 12 hours, 754 % 60 = 34
      // minutes and 56 seconds.
      write(RvInterval{
          static_cast<uint16_t>(v.dblVal < 0 ? RV_INTERVAL_NEGATIVE : RV_INTERVAL_POSITIVE),
          static_cast<uint32_t>(whole_days), static_cast<uint16_t>(seconds / 3600),
          static_cast<uint16_t>(seconds / 60 % 60), static_cast<uint16_t>(seconds % 60),
          static_cast<uint32_t>(microseconds % 1'000'000)});
      return S_OK;
    }
    case RV_LONG: {
      const std::optional<std::string> text = utf8_from_bstr(v.bstrVal);
      int64_t number = 0;
      // std::from_chars accepts a minus but no leading plus, so a plus is stepped over here.
      const char* const begin = text ? text->data() + (text->starts_with('+') ? 1 : 0) : nullptr;
      const char* const end = text ? text->data() + text->size() : nullptr;
      const auto parsed = text ? std::from_chars(begin, end, number) : std::from_chars_result{};
      // The whole text must be used up, so "12.5" and an empty string are type mismatches, while
      // 9223372036854775808, one above the largest int64_t, is an overflow.
      if (!text || parsed.ec != std::errc() || parsed.ptr != end || begin == end) {
        return FailAutomation(
            "VariantChangeType(&var, &var, 0, VT_I8)",
            parsed.ec == std::errc::result_out_of_range ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH);
      }
      write(number);
      return S_OK;
    }
    case RV_NUMERIC: {
      const std::optional<std::string> text = utf8_from_bstr(v.bstrVal);
      if (!text) return Refuse("invalid string");
      RvNumeric numeric;
      const HRESULT built = NumericFromText(*text, &numeric);
      if (SUCCEEDED(built)) write(numeric);
      return built;
    }
    default:
      return Refuse("Invalid type");
  }
}

// The result is a zero-based array of VARIANTs whatever the element type, and a count of 0 gives
// an empty array without touching `buffer`. The outcome is also stored in last_conversion_ on
// every return. On failure `out` stays VT_EMPTY.
HRESULT CRvNative::ListToVariant(RvTypeCode type, const void* buffer, uint32_t count,
                                 VARIANT* out) {
  VariantInit(out);
  UniqueSafeArray array(SafeArrayCreateVector(VT_VARIANT, 0, count));
  if (!array) return last_conversion_ = OutOfMemory();
  VARIANT* elements = nullptr;
  HRESULT result = SafeArrayAccessData(array.get(), reinterpret_cast<void**>(&elements));
  if (FAILED(result)) {
    return last_conversion_ =
               FailAutomation("SafeArrayAccessData(var->parray, (void**)&vars)", result);
  }
  const auto* bytes = static_cast<const std::byte*>(buffer);
  const size_t size = element_size(type);
  for (uint32_t i = 0; i < count && SUCCEEDED(result); ++i) {
    const void* element = bytes + i * size;
    // A string element is a pointer to its text; a null one is the empty string.
    if (type == RV_STRING || type == RV_TEXT) {
      const char* text;
      std::memcpy(&text, element, sizeof text);
      element = text ? text : reading_utf16_ ? static_cast<const void*>(u"") : "";
    }
    result = ValueToVariant(type, element, &elements[i]);
  }
  // Runs even after a failed element, since a SAFEARRAY cannot be destroyed while its data is
  // locked. An earlier error takes precedence over one from the release.
  const HRESULT released = SafeArrayUnaccessData(array.get());
  if (SUCCEEDED(result) && FAILED(released)) {
    result = FailAutomation("SafeArrayUnaccessData(var->parray)", released);
  }
  if (SUCCEEDED(result)) {
    out->vt = VT_ARRAY | VT_VARIANT;
    // Ownership passes to `out` only here, after the last step that can fail.
    out->parray = array.release();
  }
  return last_conversion_ = result;
}

// For a list, rank 0 means no elements, and `dimension` is then ignored: RV_INTEGER_LIST with rank
// 1 and dimension 3 gives three VARIANTs, with rank 0 an empty array. A rank of 2 or more is
// refused before `out` is initialized.
HRESULT CRvNative::TypedValueToVariant(RvTypeCode type, const void* value, uint32_t rank,
                                       uint32_t dimension, VARIANT* out) {
  if (rank >= 2) return Refuse("multidimentional array not supported");
  if (!is_list(type)) {
    // A NULL string has no bytes.
    if (!value && (type == RV_STRING || type == RV_TEXT)) {
      value = reading_utf16_ ? static_cast<const void*>(u"") : "";
    }
    return ValueToVariant(type, value, out);
  }
  return ListToVariant(element_type(type), value, rank == 1 ? dimension : 0, out);
}

// `type` is the element type, not the list type. `out` is cleared first and filled in completely
// only on success, so earlier contents are lost either way.
HRESULT CRvNative::ArrayToBuffer(RvTypeCode type, const VARIANT& given, ClientValue& out,
                                 bool utf16) {
  out = ClientValue();
  out.utf16 = utf16;
  const VARIANT* v = &given;
  while (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (!(v->vt & VT_ARRAY)) return Refuse("not an array");
  // With VT_BYREF the variant holds the address of the array pointer, and either of the two may be
  // null.
  SAFEARRAY* const array = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
  if (!array) return Refuse("not an array");
  // Strips the flags, so VT_ARRAY | VT_BYREF | VT_I4 leaves VT_I4.
  const VARTYPE elements_type = v->vt & VT_TYPEMASK;
  const VARTYPE expected = array_element_vartype(type);
  // Typed arrays must match exactly: an array of VT_R8 is refused for RV_INTEGER, whereas the same
  // doubles wrapped in VARIANTs are converted one by one. An array of VARIANTs passes for any type
  // here; an unsupported one is refused at its first element.
  if (elements_type != expected && elements_type != VT_VARIANT) {
    return Refuse(expected == VT_EMPTY ? "Invalid type" : "invalid array element type");
  }
  const UINT dimensions = SafeArrayGetDim(array);
  if (dimensions > 1) return Refuse("multidimentional not supported");
  if (dimensions == 0) return Refuse("not an array");
  uint32_t count = 0;
  HRESULT result = ArrayLength(array, count);
  if (FAILED(result)) return result;

  void* data = nullptr;
  result = SafeArrayAccessData(array, &data);
  if (FAILED(result)) return FailAutomation("SafeArrayAccessData(sa, (void**)value)", result);
  // Reserved once at full size, as another reserve would invalidate `buffer`. The texts of string
  // elements are kept in separate lists, so adding them does not disturb it.
  std::byte* const buffer = out.reserve(count, type);
  const size_t size = element_size(type);
  for (uint32_t i = 0; i < count && SUCCEEDED(result); ++i) {
    if (elements_type == VT_VARIANT) {
      result = VariantToValue(type, static_cast<const VARIANT*>(data)[i], buffer + i * size, out);
      continue;
    }
    // An element read in place, lent to a variant of its type for the conversion.
    VARIANT element;
    // This variant only borrows the element and is never cleared: a BSTR in it still belongs to
    // the array.
    VariantInit(&element);
    element.vt = elements_type;
    // The members of the variant's union share one address, so copying to llVal fills whichever
    // member `vt` selects.
    std::memcpy(&element.llVal, static_cast<const std::byte*>(data) + i * array->cbElements,
                array->cbElements);
    result = VariantToValue(type, element, buffer + i * size, out);
  }
  // Balances SafeArrayAccessData on the failure path too; otherwise the caller's array would stay
  // locked.
  const HRESULT released = SafeArrayUnaccessData(array);
  if (SUCCEEDED(result) && FAILED(released)) {
    result = FailAutomation("SafeArrayUnaccessData(sa)", released);
  }
  if (FAILED(result)) {
    // Drops the elements converted so far, so a caller never sees a partly filled list.
    out = ClientValue();
    return result;
  }
  out.count = count;
  out.data = count ? buffer : nullptr;
  return S_OK;
}

// For a scalar, `count` stays 0 and `data` points into memory that `out` owns, so `out` must
// outlive the client call that reads it. After a failure `data` is null.
HRESULT CRvNative::ToClientValue(RvTypeCode type, const VARIANT& given, ClientValue& out,
                                 bool utf16) {
  if (is_list(type)) return ArrayToBuffer(element_type(type), given, out, utf16);
  out = ClientValue();
  out.utf16 = utf16;
  std::byte* const place = out.reserve(1, type);
  const HRESULT converted = VariantToValue(type, given, place, out);
  if (FAILED(converted)) return converted;
  if (type == RV_STRING || type == RV_TEXT) {
    // A scalar string is passed as the text itself.
    std::memcpy(&out.data, place, sizeof out.data);
  } else {
    // RV_NULL had a slot reserved as well, but is passed as a null pointer, not as the address of
    // zeros.
    out.data = type == RV_NULL ? nullptr : place;
  }
  return S_OK;
}

}  // namespace rv::com
