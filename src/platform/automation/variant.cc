/*
 * Clears, copies and converts variants. A conversion goes in two steps: scalar_of reads the
 * source, directly or through a reference, into a Scalar, and convert writes that as the wanted
 * type, so no code is needed for each pair of types. Numeric targets pass through number_of, which
 * keeps integers exact and refuses text that is not a number. The public functions build their
 * result apart and replace the destination last, so a failed copy or conversion leaves it
 * untouched. Clearing and copying of arrays are left to the SafeArray functions.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <variant>

#include "platform/automation/automation.h"

namespace {

// A scalar value whatever its type, on the way from one type to another.
struct Empty {};
// 128 bits hold the full range of both int64_t and uint64_t, so signed and unsigned sources share
// one type and can be compared without wrapping.
struct Integer {
  __int128 value;
};
struct Real {
  double value;
};
// Counts as a number just like Real; it is kept apart so that to_text can write it as a date.
struct Date {
  double value;
};
// Kept apart from Integer so that to_text writes "True" or "False"; as a number, true is -1.
struct Boolean {
  bool value;
};
using Text = std::u16string;
using Scalar = std::variant<Empty, Integer, Real, Date, Boolean, Text>;

// The variant that holds the value, following one reference.
const VARIANT* referent(const VARIANT* v) {
  // A reference to a variant that is itself a reference is followed one step here; scalar_of then
  // reads through the second.
  return v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal ? v->pvarVal : v;
}

template <typename T>
T read(const VARIANT* v, const T& direct, const T* indirect) {
  return (v->vt & VT_BYREF) ? *indirect : direct;
}

std::optional<Scalar> scalar_of(const VARIANT* v) {
  // The array flag stays in `type`, so arrays match no case and are refused, as are VT_NULL,
  // VT_ERROR and interfaces.
  const VARTYPE type = v->vt & ~VT_BYREF;
  const bool byref = (v->vt & VT_BYREF) != 0;
  // From here on, a reference has a pointer that can be read.
  if (byref && !v->byref) return std::nullopt;
  switch (type) {
    case VT_EMPTY:
      return Empty{};
    case VT_I1:
      // The union has no typed pointer for this type, so the reference is read through `byref`.
      return Integer{byref ? *static_cast<const int8_t*>(v->byref) : v->cVal};
    case VT_UI1:
      return Integer{read(v, v->bVal, v->pbVal)};
    case VT_I2:
      return Integer{read(v, v->iVal, v->piVal)};
    case VT_UI2:
      return Integer{byref ? *static_cast<const USHORT*>(v->byref) : v->uiVal};
    case VT_I4:
    case VT_INT:
      return Integer{read(v, v->lVal, v->plVal)};
    case VT_UI4:
    case VT_UINT:
      return Integer{byref ? *static_cast<const ULONG*>(v->byref) : v->ulVal};
    case VT_I8:
      return Integer{byref ? *static_cast<const int64_t*>(v->byref) : v->llVal};
    case VT_UI8:
      return Integer{byref ? *static_cast<const uint64_t*>(v->byref) : v->ullVal};
    case VT_R4:
      return Real{read(v, v->fltVal, v->pfltVal)};
    case VT_R8:
      return Real{read(v, v->dblVal, v->pdblVal)};
    case VT_DATE:
      return Date{read(v, v->date, v->pdate)};
    case VT_BOOL:
      // Any value other than 0 counts as true, not just VARIANT_TRUE.
      return Boolean{read(v, v->boolVal, v->pboolVal) != VARIANT_FALSE};
    case VT_BSTR: {
      const BSTR text = read(v, v->bstrVal, v->pbstrVal);
      return Text(text ? text : u"", SysStringLen(text));
    }
    default:
      return std::nullopt;
  }
}

// Narrows the text for the parsers and trims blanks and tabs at both ends. One unit outside ASCII
// refuses the whole text; blank text gives an empty string, not a refusal.
std::optional<std::string> ascii_of(const Text& text) {
  std::string ascii;
  for (const char16_t c : text) {
    if (c >= 0x80) return std::nullopt;
    ascii += static_cast<char>(c);
  }
  const size_t first = ascii.find_first_not_of(" \t");
  const size_t last = ascii.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : ascii.substr(first, last - first + 1);
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, and char may be signed,
           // hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// "year-month-day", optionally with " hours:minutes:seconds" and a fraction of milliseconds.
std::optional<double> parse_date(const std::string& text) {
  SYSTEMTIME t{};
  unsigned year, month, day, hour = 0, minute = 0, second = 0, millisecond = 0;
  int used = 0;
  // Each %n records how far the text matched up to that point. "2024-01-02" gives 3 fields and 10
  // characters used, and "2024-01-02 10:20:30" gives 6 and 19.
  const int fields = std::sscanf(text.c_str(), "%4u-%2u-%2u%n %2u:%2u:%2u%n.%3u%n", &year, &month,
                                 &day, &used, &hour, &minute, &second, &used, &millisecond, &used);
  // Half a time is refused: "2024-01-02 10:20" gives 5 fields. Comparing the length refuses
  // trailing characters, as in "2024-01-02 abc", where 3 fields match but 10 of 14 characters are
  // used.
  if ((fields != 3 && fields != 6 && fields != 7) || used != static_cast<int>(text.size())) {
    return std::nullopt;
  }
  t.wYear = static_cast<WORD>(year), t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day), t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute), t.wSecond = static_cast<WORD>(second);
  t.wMilliseconds = static_cast<WORD>(millisecond);
  DATE date;
  // The field widths limit digits, not values, so a date that the conversion rejects is refused
  // here.
  if (!SystemTimeToVariantTime(&t, &date)) return std::nullopt;
  return date;
}

std::optional<double> parse_number(const Text& text) {
  const std::optional<std::string> ascii = ascii_of(text);
  if (!ascii || ascii->empty()) return std::nullopt;
  // std::from_chars does not accept a leading plus sign, so it is stepped over.
  const char* begin = ascii->data() + (ascii->front() == '+');
  double value;
  const auto [end, error] = std::from_chars(begin, ascii->data() + ascii->size(), value);
  // The whole text must be used: "12abc" stops after 12 and is refused. std::from_chars ignores
  // the locale, so the decimal sign is a point everywhere.
  if (error != std::errc() || end != ascii->data() + ascii->size()) return std::nullopt;
  return value;
}

// The value as a number, or the result that refuses it.
struct Number {
  HRESULT refusal = S_OK;
  // Tells which of the two values below counts: `integer` when true, `real` when false. Both mean
  // something only while `refusal` is a success.
  bool integral = false;
  __int128 integer = 0;
  double real = 0;
};

Number number_of(const Scalar& scalar) {
  Number n;
  if (const auto* i = std::get_if<Integer>(&scalar)) {
    n.integral = true, n.integer = i->value;
  } else if (const auto* r = std::get_if<Real>(&scalar)) {
    n.real = r->value;
  } else if (const auto* d = std::get_if<Date>(&scalar)) {
    n.real = d->value;
  } else if (const auto* b = std::get_if<Boolean>(&scalar)) {
    n.integral = true, n.integer = b->value ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (const auto* t = std::get_if<Text>(&scalar)) {
    // Text becomes a real even when it looks like an integer, so "2.5" and "2" take the same path,
    // and rounding is left to integer_of.
    const std::optional<double> parsed = parse_number(*t);
    if (!parsed) n.refusal = DISP_E_TYPEMISMATCH;
    n.real = parsed.value_or(0);
  } else {
    n.integral = true;  // empty
  }
  return n;
}

// Beyond the range of every integer type, so that a larger real can be refused before it is cast.
constexpr double kBeyondEveryInteger = 1.9e19;

// Rounds a real to the nearest integer, a half to the even one.
std::optional<__int128> integer_of(const Number& n) {
  if (n.integral) return n.integer;
  // Casting a NaN, an infinity or a real too large for the integer type is undefined, so these are
  // turned away before the cast.
  if (!std::isfinite(n.real) || std::fabs(n.real) > kBeyondEveryInteger) return std::nullopt;
  // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  return static_cast<__int128>(std::nearbyint(n.real));
}

template <typename T>
HRESULT to_integer(const Scalar& scalar, T& out) {
  const Number n = number_of(scalar);
  if (FAILED(n.refusal)) return n.refusal;
  const std::optional<__int128> value = integer_of(n);
  // The range is tested after rounding and in 128 bits, where no limit of T is changed by a sign
  // conversion. For an 8-bit unsigned target 254.5 rounds to 254 and fits, while 255.5 rounds to
  // 256 and overflows.
  if (!value || *value < std::numeric_limits<T>::lowest() ||
      *value > std::numeric_limits<T>::max()) {
    return DISP_E_OVERFLOW;
  }
  out = static_cast<T>(*value);
  return S_OK;
}

HRESULT to_real(const Scalar& scalar, double& out) {
  const Number n = number_of(scalar);
  if (FAILED(n.refusal)) return n.refusal;
  out = n.integral ? static_cast<double>(n.integer) : n.real;
  return S_OK;
}

std::string real_text(double value) {
  char digits[32];
  // std::to_chars writes the shortest digits that read back as the same double, so 0.1 gives "0.1"
  // and 5.0 gives "5". 32 characters are enough for that form.
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, error == std::errc() ? end : digits);
}

std::string format_date(double date) {
  SYSTEMTIME t;
  // A number that is no valid date is written as a plain number instead of failing.
  if (!VariantTimeToSystemTime(date, &t)) return real_text(date);
  char text[32];
  int length = std::snprintf(text, sizeof text, "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
  // Midnight is written as the date alone: 1.0 gives "1899-12-31" and 1.5 gives "1899-12-31
  // 12:00:00". parse_date reads both forms back.
  if (t.wHour || t.wMinute || t.wSecond || t.wMilliseconds) {
    length += std::snprintf(text + length, sizeof text - length, " %02u:%02u:%02u", t.wHour,
                            t.wMinute, t.wSecond);
  }
  // Milliseconds are padded to three digits, and a time always precedes them because the test
  // above includes them.
  if (t.wMilliseconds) std::snprintf(text + length, sizeof text - length, ".%03u", t.wMilliseconds);
  return text;
}

HRESULT to_text(const Scalar& scalar, BSTR& out) {
  std::string text;
  if (const auto* t = std::get_if<Text>(&scalar)) {
    // Text is copied with its length and without narrowing, so units outside ASCII and zero units
    // are kept.
    out = SysAllocStringLen(t->data(), static_cast<UINT>(t->size()));
    return out ? S_OK : E_OUTOFMEMORY;
  }
  if (const auto* i = std::get_if<Integer>(&scalar)) {
    text = std::to_string(static_cast<long long>(i->value));
    // Values above the signed range come from VT_UI8. For 18446744073709551615 the signed cast
    // above gives "-1", which is replaced here by the unsigned digits.
    if (i->value > std::numeric_limits<long long>::max()) {
      text = std::to_string(static_cast<unsigned long long>(i->value));
    }
  } else if (const auto* r = std::get_if<Real>(&scalar)) {
    text = real_text(r->value);
  } else if (const auto* d = std::get_if<Date>(&scalar)) {
    text = format_date(d->value);
  } else if (const auto* b = std::get_if<Boolean>(&scalar)) {
    text = b->value ? "True" : "False";
  }
  // An empty scalar matches none of the branches and arrives here as empty text.
  out = bstr_from_utf8(text);
  return out ? S_OK : E_OUTOFMEMORY;
}

HRESULT to_boolean(const Scalar& scalar, VARIANT_BOOL& out) {
  // The two words are tried first because number_of would refuse them. Other text must be a
  // number: "0" is false, "2" is true and "yes" is a type mismatch.
  if (const auto* t = std::get_if<Text>(&scalar)) {
    const std::optional<std::string> ascii = ascii_of(*t);
    if (ascii && (iequals(*ascii, "true") || iequals(*ascii, "false"))) {
      out = iequals(*ascii, "true") ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
  }
  const Number n = number_of(scalar);
  if (FAILED(n.refusal)) return n.refusal;
  out = (n.integral ? n.integer != 0 : n.real != 0) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Converts a scalar into a cleared variant of the given type.
HRESULT convert(const Scalar& scalar, VARTYPE type, VARIANT& out) {
  // The type is set before the value is known, so a failed conversion leaves `out` with the new
  // type and a zeroed value. That is why `out` must come in cleared: VariantClear can then still
  // be used on it.
  out.vt = type;
  switch (type) {
    case VT_EMPTY:
      return S_OK;
    case VT_I1:
      return to_integer(scalar, out.cVal);
    case VT_UI1:
      return to_integer(scalar, out.bVal);
    case VT_I2:
      return to_integer(scalar, out.iVal);
    case VT_UI2:
      return to_integer(scalar, out.uiVal);
    case VT_I4:
    case VT_INT:
      return to_integer(scalar, out.lVal);
    case VT_UI4:
    case VT_UINT:
      return to_integer(scalar, out.ulVal);
    case VT_I8:
      return to_integer(scalar, out.llVal);
    case VT_UI8:
      return to_integer(scalar, out.ullVal);
    case VT_R4: {
      double real;
      const HRESULT converted = to_real(scalar, real);
      if (FAILED(converted)) return converted;
      // A finite value that a float cannot hold, such as 1e39, is refused; an infinity in the
      // source passes through as an infinity.
      if (std::isfinite(real) && std::fabs(real) > std::numeric_limits<float>::max()) {
        return DISP_E_OVERFLOW;
      }
      out.fltVal = static_cast<float>(real);
      return S_OK;
    }
    case VT_R8:
      return to_real(scalar, out.dblVal);
    case VT_DATE: {
      // A text may be a date in the form that this runtime writes, or a number of days.
      const Text* text = std::get_if<Text>(&scalar);
      const std::optional<std::string> ascii = text ? ascii_of(*text) : std::nullopt;
      // "2024-01-02" is taken here. "45000" does not match the date form and goes on to to_real as
      // a number of days.
      if (const std::optional<double> date = ascii ? parse_date(*ascii) : std::nullopt) {
        out.date = *date;
        return S_OK;
      }
      const HRESULT converted = to_real(scalar, out.date);
      if (FAILED(converted)) return converted;
      SYSTEMTIME unused;
      // The conversion serves as a range test: a number that cannot be shown as a calendar date is
      // an overflow.
      return VariantTimeToSystemTime(out.date, &unused) ? S_OK : DISP_E_OVERFLOW;
    }
    case VT_BSTR:
      return to_text(scalar, out.bstrVal);
    case VT_BOOL:
      return to_boolean(scalar, out.boolVal);
    default:
      return DISP_E_BADVARTYPE;
  }
}

}  // namespace

void VariantInit(VARIANT* variant) {
  // Expects storage that owns nothing, as the old content is overwritten without being freed. The
  // whole union is zeroed, so whichever pointer member is read next is null.
  std::memset(variant, 0, sizeof *variant);
  variant->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* variant) {
  if (!variant) return E_INVALIDARG;
  // A reference points at a value owned elsewhere, so just the pointer is forgotten.
  if (!(variant->vt & VT_BYREF)) {
    // The array type is a flag combined with the element type, so it is tested as a bit, before
    // the exact comparisons.
    if (variant->vt & VT_ARRAY) {
      const HRESULT destroyed = SafeArrayDestroy(variant->parray);
      // A locked array is not destroyed, and the variant keeps it so that it can be cleared later.
      if (FAILED(destroyed)) return destroyed;
    } else if (variant->vt == VT_BSTR) {
      SysFreeString(variant->bstrVal);
    } else if ((variant->vt == VT_UNKNOWN || variant->vt == VT_DISPATCH) && variant->punkVal) {
      // `punkVal` serves VT_DISPATCH too, since both interface pointers share the union and
      // IDispatch derives from IUnknown.
      variant->punkVal->Release();
    }
  }
  VariantInit(variant);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (!destination || !source) return E_INVALIDARG;
  if (destination == source) return S_OK;
  // Plain values and references are complete with this copy; a copied reference still points at
  // the same target. The branches below replace or count what the source owns.
  VARIANT copy = *source;
  if (!(source->vt & VT_BYREF)) {
    if (source->vt & VT_ARRAY) {
      const HRESULT copied = SafeArrayCopy(source->parray, &copy.parray);
      if (FAILED(copied)) return copied;
    } else if (source->vt == VT_BSTR && source->bstrVal) {
      copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
      // The reference is added before the destination is cleared, since the destination may hold
      // the last other reference to the same object.
      source->punkVal->AddRef();
    }
  }
  VariantClear(destination);
  *destination = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT, VARTYPE type) {
  if (!destination || !source) return E_INVALIDARG;
  // Both a reference to a variant and the variant it points to are then handled by the code below
  // in the same way.
  source = referent(source);
  VARIANT result;
  VariantInit(&result);
  // The type is already right, but a reference must still become a value that the result owns, so
  // it goes through scalar_of and convert. References to types that scalar_of does not read, such
  // as arrays, give a type mismatch.
  if ((source->vt & ~VT_BYREF) == type) {
    // Only a reference is read through: the value itself is copied as it stands.
    if (source->vt & VT_BYREF) {
      ScopedVariant direct;
      const std::optional<Scalar> scalar = scalar_of(source);
      if (!scalar) return DISP_E_TYPEMISMATCH;
      const HRESULT converted = convert(*scalar, type, direct);
      if (FAILED(converted)) return converted;
      // The swap moves ownership of a string into `result` and leaves `direct` with the empty
      // variant.
      std::swap(static_cast<VARIANT&>(direct), result);
    } else {
      const HRESULT copied = VariantCopy(&result, source);
      if (FAILED(copied)) return copied;
    }
  } else if (type == VT_NULL) {
    // Any source may become VT_NULL. The other way round, a VT_NULL source is refused below for
    // every other type.
    result.vt = VT_NULL;
  } else {
    const std::optional<Scalar> scalar =
        (source->vt & ~VT_BYREF) == VT_NULL ? std::nullopt : scalar_of(source);
    if (!scalar) return DISP_E_TYPEMISMATCH;
    // A VT_R8 of 2.5 asked for as VT_I4 arrives as Real, is rounded to 2 by integer_of and is
    // stored in `lVal`.
    const HRESULT converted = convert(*scalar, type, result);
    if (FAILED(converted)) {
      VariantClear(&result);
      return converted;
    }
  }
  // The source has been read in full by now, so `destination` and `source` may be the same
  // variant. Ownership of the result then moves with the plain assignment.
  VariantClear(destination);
  *destination = result;
  return S_OK;
}
