// Attribute values from their text: scalars, strings in 8 bits or UTF-16, byte values, the values
// of RV_ANY attributes by their RvBasicType, and lists gathered from the elements of one attribute.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/text.h"
#include "xml/load/loader.h"
#include "xml/run/client_calls.h"
#include "xml/run/convert.h"

namespace rv {
namespace {

bool same_name(const std::string& a, const char* b) { return equal_ignoring_case(a, b); }

// The first match wins and case is ignored. The result points into the value's own vector, so it
// is good only while that vector is unchanged; null means that the attribute is absent.
const rv_xml_attribute* find_attribute(const rv_xml_value& value, const char* name) {
  for (const rv_xml_attribute& attribute : value.attributes) {
    if (same_name(attribute.name, name)) return &attribute;
  }
  return nullptr;
}

// A value without a CharEncoding attribute counts as unmarked, just like one that names another
// encoding.
bool has_utf16_mark(const rv_att_value& value) {
  const std::string* encoding = Xml_GetXmlAttribute(value, "CharEncoding");
  return encoding && same_name(*encoding, "UTF16");
}

// UTF-8 of UTF-16 units, for an 8-bit attribute given a UTF-16 string: its strings are stored
// without an encoding and read back in 8 bits, so the loader converts rather than refuse the value.
// A lone surrogate keeps its three-byte form, so no unit is lost.
std::string utf16_to_utf8(std::u16string_view units) {
  constexpr uint32_t kHighSurrogate = 0xD800, kLowSurrogate = 0xDC00, kSurrogateEnd = 0xE000;
  constexpr uint32_t kFirstSupplementary = 0x10000;
  constexpr int kSurrogateBits = 10;
  std::string text;
  auto put = [&text](uint32_t byte) { text.push_back(static_cast<char>(byte)); };
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t point = units[i];
    const bool high = point >= kHighSurrogate && point < kLowSurrogate;
    // The length test comes before units[i + 1] is read, so a high surrogate at the very end falls
    // through and is encoded alone. For D83D DE00 the sum is 10000 + (3D << 10) + 200 = 1F600 in
    // hex, which the last branch below writes as F0 9F 98 80.
    if (high && i + 1 < units.size() && units[i + 1] >= kLowSurrogate &&
        units[i + 1] < kSurrogateEnd) {
      // The increment of i consumes the low surrogate; without it the loop would encode that unit
      // a second time.
      point = kFirstSupplementary + ((point - kHighSurrogate) << kSurrogateBits) +
              (units[++i] - kLowSurrogate);
    }
    if (point < 0x80) {
      put(point);
    } else if (point < 0x800) {
      // The shift binds tighter than the bitwise operators here and below. E9 gives C0 | 3 = C3
      // and then 80 | 29 = A9.
      put(0xC0 | point >> 6);
      put(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      put(0xE0 | point >> 12);
      put(0x80 | (point >> 6 & 0x3F));
      put(0x80 | (point & 0x3F));
    } else {
      put(0xF0 | point >> 18);
      put(0x80 | (point >> 12 & 0x3F));
      put(0x80 | (point >> 6 & 0x3F));
      put(0x80 | (point & 0x3F));
    }
  }
  return text;
}

// The list's elements as the client takes them: an array of fixed-size elements, or of strings.
struct PendingList {
  RvOid attribute = 0;
  RvTypeCode type = 0;     // the list type
  bool utf16 = false;      // the attribute reads its strings back in UTF-16
  bool converted = false;  // an 8-bit list holds a string converted from UTF-16
  // Number of elements gathered. Finish picks the null form or the array form by it, so it has to
  // agree with the containers below.
  size_t count = 0;
  // Elements packed one after another, count times the element size in bytes. String lists leave
  // it empty.
  std::vector<uint8_t> elements;
  // For a string list both vectors grow together, one entry per element, so index i is valid in
  // either. An element without a value in the vector that Finish reads becomes a null pointer in
  // the array.
  std::vector<std::optional<std::string>> strings;
  std::vector<std::optional<std::u16string>> wide;
};

// One scalar of `base` from `text` into `destination`, which holds Xml_ElementSize(base) bytes.
RvXMLSTS convert_scalar(RvTypeCode base, const char* text, RvOid attribute,
                        const XmlAttributeInfo& info, void* destination) {
  // The destination is written through a cast pointer, so each case has to agree with the size
  // that Xml_ElementSize gives for the same type. Only numerics need the attribute's precision and
  // scale.
  switch (base) {
    case RV_BOOLEAN:
      return Xml_TextToBoolean(static_cast<RvBoolean*>(destination), text, attribute);
    case RV_DOUBLE:
      return Xml_TextToDouble(static_cast<double*>(destination), text, attribute);
    case RV_FLOAT:
      return Xml_TextToFloat(static_cast<float*>(destination), text, attribute);
    case RV_DATE:
      return Xml_TextToDate(static_cast<RvTimestamp*>(destination), text, attribute);
    case RV_TIMESTAMP:
      return Xml_TextToTimestamp(static_cast<RvTimestamp*>(destination), text, attribute);
    case RV_INTERVAL:
      return Xml_TextToInterval(static_cast<RvInterval*>(destination), text, attribute);
    case RV_BYTE:
      return Xml_TextToByte(static_cast<uint8_t*>(destination), text, attribute);
    case RV_SHORT:
      return Xml_TextToShort(static_cast<int16_t*>(destination), text, attribute);
    case RV_INTEGER:
      return Xml_TextToInteger(static_cast<int32_t*>(destination), text, attribute);
    case RV_LONG:
      return Xml_TextToLong(static_cast<int64_t*>(destination), text, attribute);
    case RV_NUMERIC:
      return Xml_TextToNumeric(static_cast<RvNumeric*>(destination), text, attribute,
                               info.precision, info.scale);
    default:
      // RvTypeToString is tested before use because it may give null for a code without a name.
      return Xml_Signal(RVXML_TYPENOTSUPPORTED, RvTypeToString(base) ? RvTypeToString(base) : "");
  }
}

// The tokens of a list text: blank-separated, or comma-separated for dates, timestamps, intervals
// and numerics, each trimmed.
std::vector<std::string> list_tokens(RvTypeCode base, const std::string& text) {
  std::vector<std::string> tokens;
  const bool commas = Xml_IsCommaSeparated(base);
  if (commas) {
    // Blank text is an empty list, but an empty piece between commas is still a token: "1,,2"
    // gives "1", "" and "2", and "1," gives "1" and "".
    if (Xml_Trim(text).empty()) return tokens;
    for (size_t start = 0; start <= text.size();) {
      // find returns npos for the last piece, and min turns that into the text's length. start
      // then becomes size + 1, which ends the loop.
      const size_t end = std::min(text.find(',', start), text.size());
      tokens.emplace_back(Xml_Trim(std::string_view(text).substr(start, end - start)));
      start = end + 1;
    }
    return tokens;
  }
  constexpr const char* kBlanks = " \t\r\n";
  for (size_t start = text.find_first_not_of(kBlanks); start != std::string::npos;) {
    const size_t end = text.find_first_of(kBlanks, start);
    // When end is npos the length is huge and substr cuts it to what is left. Runs of blanks yield
    // no empty tokens here, unlike commas.
    tokens.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? end : text.find_first_not_of(kBlanks, end);
  }
  return tokens;
}

// Sets the values of one object. Call Add for the values in document order and then Finish:
// scalars, strings and byte values go to the client inside Add, while lists are only gathered
// there and reach the client in Finish. A list attribute may be spread over several elements, so
// its end is not known earlier.
class ValueSetter {
 public:
  ValueSetter(RvXmlLibManager& run, RvOid oid) : run_(run), client_(run.context), oid_(oid) {}

  RvXMLSTS Add(const rv_att_value& value);
  RvXMLSTS Finish();

 private:
  RvXMLSTS EffectiveType(const rv_att_value& value, const XmlAttributeInfo& info, RvTypeCode* type);
  RvXMLSTS AttributeIsUtf16(RvOid attribute, bool* utf16);
  RvXMLSTS ToUtf16(const rv_att_value& value, std::u16string* units);
  RvXMLSTS ToUtf8(const rv_att_value& value, std::string* text);
  RvXMLSTS SetString(const rv_att_value& value, RvTypeCode type);
  RvXMLSTS AddToList(const rv_att_value& value, const XmlAttributeInfo& info, RvTypeCode type);
  // A count is passed only for an array that exists; a null value takes the plain form whatever
  // the caller says. Byte values use the array form too, with their length in bytes as the count.
  RvXMLSTS Set(RvOid attribute, RvTypeCode type, const void* value, uint32_t count, bool list) {
    const sts_status status = list && value
                                  ? RvCtx_SetValue(client_, oid_, attribute, type, value, 1, count)
                                  : RvCtx_SetValue(client_, oid_, attribute, type, value, 0);
    return Xml_Client(client_, status);
  }
  PendingList& ListOf(RvOid attribute, RvTypeCode type);

  RvXmlLibManager& run_;
  RvContext client_;
  RvOid oid_;
  std::vector<PendingList> lists_;
  // The attributes given so far, each with the type of its first value.
  std::vector<std::pair<RvOid, RvTypeCode>> given_;
};

RvXMLSTS ValueSetter::EffectiveType(const rv_att_value& value, const XmlAttributeInfo& info,
                                    RvTypeCode* type) {
  // This test comes before the attribute's declared type, so an attribute of whatever type can be
  // given a null.
  if (value.basicType && same_name(*value.basicType, "RV_NULL")) {
    *type = RV_NULL;
    return RVXML_SUCCESS;
  }
  if (info.type != RV_ANY) {
    *type = info.type;
    return RVXML_SUCCESS;
  }
  // For an RV_ANY attribute the value itself has to name the type, in upper or lower case. A
  // missing or unknown name, or RV_ANY again, leaves no concrete type to convert to and is
  // refused.
  std::string name = value.basicType.value_or("");
  for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  *type = name.empty() ? 0 : RvStringToType(name.c_str());
  if (*type == 0 || *type == RV_ANY) {
    return Xml_InvalidValue(value.attributeId, value.text.value_or(""), "Invalid Type");
  }
  return RVXML_SUCCESS;
}

RvXMLSTS ValueSetter::AttributeIsUtf16(RvOid attribute, bool* utf16) {
  XmlAttributeInfo& info = run_.attributeInfo[attribute];
  // A negative encoding means not asked yet. The answer is kept in the run, so later values of the
  // attribute need no client call; a failed query is kept as 0 and not reported.
  if (info.encoding < 0) {
    RvCharacterEncoding encoding = 0;
    const sts_status status = RvCtx_GetCharacterEncoding(client_, oid_, attribute, &encoding);
    info.encoding = status == RAVONEL_SUCCESS ? static_cast<int32_t>(encoding) : 0;
  }
  *utf16 = info.encoding == RV_UTF16;
  return RVXML_SUCCESS;
}

RvXMLSTS ValueSetter::ToUtf16(const rv_att_value& value, std::u16string* units) {
  units->clear();
  if (!value.text) return RVXML_SUCCESS;
  // In 8-bit mode a marked value carries its UTF-16 units as hex digits. Other text goes through
  // the client's conversion further down.
  if (run_.stringMode == XmlStringMode::kEightBit && has_utf16_mark(value)) {
    std::vector<uint8_t> bytes;
    XML_TRY(Xml_HexToBytes(value.attributeId, *value.text, &bytes));
    // Each pair of bytes is copied as it lies in memory, so the machine's byte order applies: 41
    // 00 is U+0041 on a little-endian machine. The bound keeps the copy inside the buffer when the
    // number of bytes is odd.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      char16_t unit;
      memcpy(&unit, &bytes[i], sizeof unit);
      units->push_back(unit);
    }
    return RVXML_SUCCESS;
  }
  uint16_t* converted = nullptr;
  uint32_t length = 0;
  XML_TRY(Xml_Client(client_, RvStringAsciiToUtf16(&converted, &length, value.text->c_str())));
  // Takes hold of the client's buffer before the returns below, so the early return for a zero
  // character is covered as well.
  const ClientMemory<uint16_t> owned(converted);
  // The length is in bytes, hence the halving: 10 bytes are 5 units.
  if (converted) units->assign(converted, converted + length / 2);
  // A string ends at its first 0 unit, so "\u0000" would cut the text short there.
  if (units->find(u'\0') != std::u16string::npos) {
    return Xml_InvalidValue(value.attributeId, *value.text,
                            "A string cannot hold the character \\u0000");
  }
  return RVXML_SUCCESS;
}

RvXMLSTS ValueSetter::ToUtf8(const rv_att_value& value, std::string* text) {
  std::u16string units;
  // Going through UTF-16 gives both string forms the same decoding and the same refusals.
  XML_TRY(ToUtf16(value, &units));
  *text = utf16_to_utf8(units);
  return RVXML_SUCCESS;
}

RvXMLSTS ValueSetter::SetString(const rv_att_value& value, RvTypeCode type) {
  const RvOid attribute = value.attributeId;
  // A null string has to be asked for by this attribute. An element that merely lacks text ends up
  // as an empty string at the end of this method.
  if (Xml_HasXmlAttribute(value, "Nullpointer")) return Set(attribute, type, nullptr, 0, false);
  bool utf16 = false;
  XML_TRY(AttributeIsUtf16(attribute, &utf16));
  if (utf16) {
    std::u16string units;
    XML_TRY(ToUtf16(value, &units));
    // The count is 0 because the terminator from c_str marks the end of the string.
    return Set(attribute, type, units.c_str(), 0, false);
  }
  if (has_utf16_mark(value)) {
    std::string text;
    XML_TRY(ToUtf8(value, &text));
    // The encoded type tells the client that these bytes are UTF-8. The plain type would have them
    // read in its default encoding.
    return Set(attribute, RV_ENCODED_TYPE(type, RV_UTF8), text.c_str(), 0, false);
  }
  return Set(attribute, type, value.text ? value.text->c_str() : "", 0, false);
}

// The type matters only when the list is first made; Add has already refused later elements of
// another type. The reference is good until the next list is added, since lists_ may then move.
PendingList& ValueSetter::ListOf(RvOid attribute, RvTypeCode type) {
  for (PendingList& list : lists_) {
    if (list.attribute == attribute) return list;
  }
  PendingList& list = lists_.emplace_back();
  list.attribute = attribute;
  list.type = type;
  return list;
}

RvXMLSTS ValueSetter::AddToList(const rv_att_value& value, const XmlAttributeInfo& info,
                                RvTypeCode type) {
  PendingList& list = ListOf(value.attributeId, type);
  if (type == RV_STRING_LIST) {
    // Drops the elements gathered so far but keeps the list's entry, so Finish still sets the
    // attribute, with a null value, unless more elements follow.
    if (Xml_HasXmlAttribute(value, "Emptylist")) {
      list.strings.clear();
      list.wide.clear();
      list.count = 0;
      return RVXML_SUCCESS;
    }
    XML_TRY(AttributeIsUtf16(value.attributeId, &list.utf16));
    // Counted before the conversions below, which may fail. That is harmless because both callers
    // leave on a failed Add and do not reach Finish with a count that is too high.
    ++list.count;
    if (Xml_HasXmlAttribute(value, "Nullpointer")) {
      // Both vectors get an empty entry, so the index stays aligned whichever of them Finish
      // reads.
      list.strings.emplace_back();
      list.wide.emplace_back();
      return RVXML_SUCCESS;
    }
    // Each element takes the attribute's own form, so marked and plain elements mix.
    if (list.utf16) {
      std::u16string units;
      XML_TRY(ToUtf16(value, &units));
      list.strings.emplace_back();
      list.wide.emplace_back(std::move(units));
    } else if (has_utf16_mark(value)) {
      std::string text;
      XML_TRY(ToUtf8(value, &text));
      list.converted = true;
      list.strings.emplace_back(std::move(text));
      list.wide.emplace_back();
    } else {
      list.strings.emplace_back(value.text.value_or(""));
      list.wide.emplace_back();
    }
    return RVXML_SUCCESS;
  }
  const RvTypeCode base = RvTypeToBaseType(type);
  const size_t size = Xml_ElementSize(base);
  if (size == 0) return Xml_Signal(RVXML_TYPENOTSUPPORTED, RvTypeToString(type));
  // The entry made by ListOf remains, so an element without text as the only one still gives the
  // attribute a null list in Finish.
  if (!value.text) return RVXML_SUCCESS;
  for (const std::string& token : list_tokens(base, *value.text)) {
    // Room for one more element is made first, and the address is taken afterwards because resize
    // may move the bytes. With 4-byte elements and a count of 2 the vector grows to 12 bytes and
    // the new element goes to offset 8.
    list.elements.resize((list.count + 1) * size);
    XML_TRY(convert_scalar(base, token.c_str(), value.attributeId, info,
                           list.elements.data() + list.count * size));
    ++list.count;
  }
  return RVXML_SUCCESS;
}

RvXMLSTS ValueSetter::Add(const rv_att_value& value) {
  const RvOid attribute = value.attributeId;
  const XmlAttributeInfo* info = nullptr;
  // Whatever made the lookup fail, the caller gets RVXML_NOATTTYPE. The schema name only serves
  // the message, so the status of that call is not used.
  if (failed(Xml_AttributeInfo(run_, attribute, &info))) {
    std::string name;
    Xml_SchemaName(client_, attribute, &name);
    return Xml_Signal(RVXML_NOATTTYPE, name.c_str());
  }
  RvTypeCode type = 0;
  XML_TRY(EffectiveType(value, *info, &type));
  const char* text = value.text ? value.text->c_str() : nullptr;

  // Elements of a list continue it, when they are of the list's own type; a second value of any
  // other attribute, or one of another type after a list, would replace the first without a word
  // or be read as elements of a type that they are not.
  const auto given = std::ranges::find(given_, attribute, &std::pair<RvOid, RvTypeCode>::first);
  // The first value's type is recorded even when it is RV_NULL, so a null followed by an integer
  // is refused, and so is a null followed by list elements.
  if (given == given_.end()) {
    given_.emplace_back(attribute, type);
  } else if (!RvTypeIsList(type) || given->second != type) {
    return Xml_InvalidValue(attribute, text ? text : "",
                            "The attribute is given twice in its object");
  }
  if (type == RV_NULL) return Set(attribute, RV_NULL, nullptr, 0, false);
  if (type == RV_STRING || type == RV_TEXT) return SetString(value, type);
  if (type == RV_CHAR) {
    // Empty text leaves a char attribute untouched, whereas an empty string is set as an empty
    // string.
    if (!text || !*text) return RVXML_SUCCESS;
    // A char holds one byte: more is refused, as the CSV import refuses it, and never cut.
    if (text[1] != '\0') {
      return Xml_InvalidValue(attribute, text, "Text holds more than the one character of a char");
    }
    return Set(attribute, type, text, 0, false);
  }
  if (Xml_IsMediaType(type)) {
    // Missing or empty text sets a null value; otherwise the decoded length is passed along, since
    // bytes have no terminator.
    if (!text || !*text) return Set(attribute, type, nullptr, 0, false);
    std::vector<uint8_t> bytes;
    XML_TRY(Xml_HexToBytes(attribute, *value.text, &bytes));
    return Set(attribute, type, bytes.data(), static_cast<uint32_t>(bytes.size()), true);
  }
  if (RvTypeIsList(type)) return AddToList(value, *info, type);

  const size_t size = Xml_ElementSize(type);
  if (size == 0) {
    return Xml_Signal(RVXML_TYPENOTSUPPORTED, RvTypeToString(type) ? RvTypeToString(type) : "");
  }
  // A scalar without text is skipped: nothing is sent to the client, and the attribute keeps the
  // value that it has.
  if (!text) return RVXML_SUCCESS;
  // Sized for exactly this type, as convert_scalar demands. The buffer need only last until Set
  // returns.
  std::vector<uint8_t> scalar(size);
  XML_TRY(convert_scalar(type, text, attribute, *info, scalar.data()));
  return Set(attribute, type, scalar.data(), 0, false);
}

RvXMLSTS ValueSetter::Finish() {
  for (PendingList& list : lists_) {
    const auto count = static_cast<uint32_t>(list.count);
    // Reached when the elements held no tokens or an Emptylist came last. The attribute is set to
    // null under its list type instead of being left alone.
    if (count == 0) {
      XML_TRY(Set(list.attribute, list.type, nullptr, 0, false));
      continue;
    }
    if (list.type != RV_STRING_LIST) {
      XML_TRY(Set(list.attribute, list.type, list.elements.data(), count, true));
      continue;
    }
    // The array points into the strings held by lists_, which therefore must not change before Set
    // has returned.
    std::vector<const void*> pointers;
    for (size_t i = 0; i < list.count; ++i) {
      if (list.utf16) {
        pointers.push_back(list.wide[i] ? list.wide[i]->c_str() : nullptr);
      } else {
        pointers.push_back(list.strings[i] ? list.strings[i]->c_str() : nullptr);
      }
    }
    // One converted element puts the whole list under the UTF-8 type, because the client takes a
    // single type for all the strings of the array.
    const RvTypeCode type = list.converted ? RV_ENCODED_TYPE(list.type, RV_UTF8) : list.type;
    XML_TRY(Set(list.attribute, type, pointers.data(), count, true));
  }
  // Emptied so that a second Finish would not set the same lists again.
  lists_.clear();
  return RVXML_SUCCESS;
}

// The type that an RV_ANY attribute's byte value names; 0 for the attribute's own.
RvTypeCode named_type(RvXmlLibManager& run, const rv_att_value& value) {
  const XmlAttributeInfo* info = nullptr;
  // The order of the tests matters: info is filled only by a successful lookup, and is read only
  // after that.
  if (!value.basicType || failed(Xml_AttributeInfo(run, value.attributeId, &info)) ||
      info->type != RV_ANY) {
    return 0;
  }
  std::string name = *value.basicType;
  for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return RvStringToType(name.c_str());
}

}  // namespace

RvXMLSTS Xml_SetAttributeValues(RvXmlLibManager& run, RvOid oid,
                                const std::vector<std::unique_ptr<rv_att_value>>& values) {
  ValueSetter setter(run, oid);
  for (const auto& value : values) {
    // Segment and file values bypass the setter and are stored as they are met, while the lists
    // wait for Finish. An element with both attributes is handled as a segment.
    if (const rv_xml_attribute* segment = find_attribute(*value, "segment")) {
      XML_TRY(Xml_SetSegmentValue(run, oid, value->attributeId, value->text, segment->value,
                                  named_type(run, *value)));
    } else if (find_attribute(*value, "filename")) {
      XML_TRY(Xml_ImportMediaFile(run, oid, value->attributeId, value->text.value_or(""),
                                  named_type(run, *value)));
    } else {
      XML_TRY(setter.Add(*value));
    }
  }
  return setter.Finish();
}

RvXMLSTS Xml_SetAttributeValue(RvXmlLibManager& run, RvOid oid, const rv_att_value& value) {
  ValueSetter setter(run, oid);
  // A list given here is complete with this one element, so Finish may follow at once.
  XML_TRY(setter.Add(value));
  return setter.Finish();
}

}  // namespace rv
