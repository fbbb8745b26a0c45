// Attribute elements: the text of every value type.

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "xml/parse/lexer.h"
#include "xml/rules/rules.h"
#include "xml/run/client_calls.h"
#include "xml/run/convert.h"
#include "xml/writer/writer.h"

namespace rv {
namespace {

// Turns the attribute values of one object into XML elements. Xml_WriteAttributes fetches the
// attributes of the class and hands those that no rule ignores to Xml_WriteAttribute, which asks
// for type, size and default flag before it picks a path: string list, media, single string, or
// text built by scalar_text and list_text. An element is written in stages: its opening stays
// without the closing bracket until the chosen path has added its own XML attributes, then content
// and end tag follow. A failed step ends the writing and its status goes back to the caller.
bool with_type(const RvXmlLibManager& run) { return run.WritesOids(); }

// Gives an empty string for a type code without a name, because the result goes into "%s" formats,
// which must not get a null pointer.
const char* type_name(RvTypeCode type) {
  const char* name = RvTypeToString(type);
  return name ? name : "";
}

// "%e" when it reads back as the same double, else the shortest text that does.
std::string double_text(double value) {
  // "%e" keeps six decimals, so 0.5 becomes "5.000000e-01" and reads back equal. One third becomes
  // "3.333333e-01", reads back as another double and takes the shortest form,
  // "0.3333333333333333". A NaN compares unequal to itself and so takes the second path too.
  std::string text = sts_format("%e", value);
  if (strtod(text.c_str(), nullptr) == value) return text;
  char shortest[64];
  const auto result = std::to_chars(shortest, shortest + sizeof shortest, value);
  // std::to_chars writes no terminator, so the string is built from the end pointer it returns.
  return std::string(shortest, result.ptr);
}

// "%f" of the value widened to double when it reads back as the same float, else the shortest.
std::string float_text(float value) {
  // 0.1f becomes "0.100000" and reads back as the same float. 1e-7f becomes "0.000000", which
  // reads back as 0, so it takes the shortest form, "1e-07".
  std::string text = sts_format("%f", static_cast<double>(value));
  // The check reads with strtof, not strtod: 0.1 read as a double differs from 0.1f widened to
  // double, and the short text would be turned down.
  if (strtof(text.c_str(), nullptr) == value) return text;
  char shortest[64];
  const auto result = std::to_chars(shortest, shortest + sizeof shortest, value);
  return std::string(shortest, result.ptr);
}

RvXMLSTS print_failure(const char* text) { return Xml_Signal(RVXML_SYSTEMERROR, text); }

// Prints a date or a timestamp, which share the RvTimestamp layout and differ here in the format
// alone. `failure` is the whole message signalled when printing fails; `*text` is then left as it
// was.
RvXMLSTS timestamp_text(const RvTimestamp& value, bool date, const char* failure,
                        std::string* text) {
  char buffer[64] = "";
  const char* format = date ? "%Y-%m-%D" : "%Y-%m-%D %H:%M:%S.%U";
  if (RvTimestampPrint(buffer, sizeof buffer, format, &value, 1) != RAVONEL_SUCCESS) {
    return print_failure(failure);
  }
  *text = buffer;
  return RVXML_SUCCESS;
}

// Works as timestamp_text does: `*text` changes on success alone, and `failure` is the message
// otherwise.
RvXMLSTS interval_text(const RvInterval& value, const char* failure, std::string* text) {
  char buffer[64] = "";
  if (RvIntervalPrint(buffer, sizeof buffer, "%s%D %H:%M:%S.%U", &value) != RAVONEL_SUCCESS) {
    return print_failure(failure);
  }
  *text = buffer;
  return RVXML_SUCCESS;
}

std::string numeric_text(const RvNumeric& value) {
  char buffer[64] = "";
  RvNumericPrint(buffer, sizeof buffer, &value);
  return buffer;
}

// The text of one scalar of `type` at `value`.
RvXMLSTS scalar_text(RvTypeCode type, const void* value, bool in_list, std::string* text) {
  // The cast in each case fixes how many bytes are read at `value`, so `type` must be the type the
  // bytes were stored as, and `value` must not be null. Callers check for null first.
  switch (type) {
    case RV_BOOLEAN:
      *text = *static_cast<const RvBoolean*>(value) ? "True" : "False";
      return RVXML_SUCCESS;
    case RV_DOUBLE:
      *text = double_text(*static_cast<const double*>(value));
      return RVXML_SUCCESS;
    case RV_FLOAT:
      *text = float_text(*static_cast<const float*>(value));
      return RVXML_SUCCESS;
    case RV_DATE:
      // `in_list` changes nothing but the failure message; the text of a date is the same inside
      // and outside a list.
      return timestamp_text(*static_cast<const RvTimestamp*>(value), true,
                            in_list ? "RvTimePrint failed in WriteAttribute, RV_DATE_LIST\n"
                                    : "RvTimePrint failed in WriteAttribute, RV_DATE\n",
                            text);
    case RV_TIMESTAMP:
      return timestamp_text(*static_cast<const RvTimestamp*>(value), false,
                            in_list ? "RvTimePrint failed in WriteAttribute, RV_TIMESTAMP_LIST\n"
                                    : "RvTimePrint failed in WriteAttribute, RV_TIMESTAMP\n",
                            text);
    case RV_INTERVAL:
      return interval_text(*static_cast<const RvInterval*>(value),
                           in_list ? "RvIntervalPrint failed, RV_INTERVAL_LIST\n"
                                   : "RvIntervalPrint failed in WriteAttribute, RV_INTERVAL\n",
                           text);
    // std::to_string takes the byte as a number: 65 gives "65", not "A".
    case RV_BYTE:
      *text = std::to_string(*static_cast<const uint8_t*>(value));
      return RVXML_SUCCESS;
    case RV_SHORT:
      *text = std::to_string(*static_cast<const int16_t*>(value));
      return RVXML_SUCCESS;
    case RV_INTEGER:
      *text = std::to_string(*static_cast<const int32_t*>(value));
      return RVXML_SUCCESS;
    case RV_LONG:
      *text = std::to_string(*static_cast<const int64_t*>(value));
      return RVXML_SUCCESS;
    case RV_NUMERIC:
      *text = numeric_text(*static_cast<const RvNumeric*>(value));
      return RVXML_SUCCESS;
    // Types with a path of their own in Xml_WriteAttribute, such as strings, chars and media, have
    // no case here and end as not supported.
    default:
      return Xml_Signal(RVXML_TYPENOTSUPPORTED, type_name(type));
  }
}

// The elements of a list, separated by one space, or by ", " for dates, timestamps, intervals and
// numerics.
RvXMLSTS list_text(RvTypeCode list_type, const void* elements, uint32_t count, std::string* text) {
  // The elements lie side by side, so element i starts at i times the size of the base type. For
  // RV_INTEGER elements 1, 2 and 3 the text is "1 2 3". The text is appended to `*text`, which the
  // caller passes empty.
  const RvTypeCode base = RvTypeToBaseType(list_type);
  const size_t size = Xml_ElementSize(base);
  // A base type without a size has no stride to step by. The check comes before the loop, so such
  // a list is refused even when it has no elements.
  if (size == 0) return Xml_Signal(RVXML_TYPENOTSUPPORTED, type_name(list_type));
  // A timestamp's text has a space between day and time, so a lone space could not mark where one
  // element ends.
  const bool commas = Xml_IsCommaSeparated(base);
  const auto* bytes = static_cast<const uint8_t*>(elements);
  std::string element;
  for (uint32_t i = 0; i < count; ++i) {
    XML_TRY(scalar_text(base, bytes + i * size, true, &element));
    // The separator goes before each element but the first, so the text neither starts nor ends
    // with one.
    if (i > 0) *text += commas ? ", " : " ";
    *text += element;
  }
  return RVXML_SUCCESS;
}

// The 8-bit text of a UTF-16 string: units above 127 as \uXXXX, and a backslash before "u" too.
RvXMLSTS utf16_text(RvContext context, const void* value, std::string* text) {
  char* converted = nullptr;
  XML_TRY(
      Xml_Client(context, RvStringUtf16ToAscii(&converted, static_cast<const uint16_t*>(value))));
  // Takes over the converted buffer, which is freed on return; the line below copies the text out
  // first. A null result counts as empty text.
  const ClientMemory<char> owned(converted);
  *text = converted ? converted : "";
  return RVXML_SUCCESS;
}

// The opening of an element, up to where its own XML attributes go; `typed` names the value's
// type.
RvXMLSTS open_element(XmlOutput& out, const std::string& name, RvTypeCode type, bool typed) {
  // The tag is left open on purpose: write_string adds CharEncoding and Nullpointer, the media
  // writers add segment numbers or filename, and whoever comes last writes the closing bracket.
  if (!typed) return Xml_WriteOutput(&out, "<%s", name.c_str());
  return Xml_WriteOutput(&out, "<%s RvBasicType=\"%s\"", name.c_str(), type_name(type));
}

RvXMLSTS end_element(XmlOutput& out, const std::string& name) {
  return Xml_WriteOutput(&out, "</%s>\n", name.c_str());
}

// Expects the opening from open_element to be in the output already. The order is fixed: first the
// XML attributes, then the bracket, then the escaped content and the end tag.
RvXMLSTS write_string(RvXmlLibManager& run, XmlOutput& out, const std::string& name,
                      const void* value, bool utf16) {
  std::string text;
  if (utf16) {
    XML_TRY(Xml_WriteOutput(&out, " CharEncoding=\"UTF16\""));
    if (value) XML_TRY(utf16_text(run.context, value, &text));
  } else if (value) {
    text = static_cast<const char*>(value);
  }
  // Null and empty strings both have empty content; Nullpointer is what tells them apart.
  if (!value) XML_TRY(Xml_WriteOutput(&out, " Nullpointer=\"1\""));
  XML_TRY(Xml_WriteOutput(&out, ">"));
  // The content goes out raw because Xml_WriteOutput reads its text as a format, where a percent
  // sign in the value would be taken as a directive.
  XML_TRY(Xml_WriteRaw(&out, Xml_EscapeText(text)));
  return end_element(out, name);
}

// One element per string; one element with Emptylist for a list without strings.
RvXMLSTS write_string_list(RvXmlLibManager& run, XmlOutput& out, const std::string& name,
                           const void* value, uint32_t count, bool utf16, bool typed) {
  // This path does not use open_element, since the opening is needed again for each string. It is
  // kept without its bracket so that marks can be added per element.
  const std::string opening = typed ? "<" + name + " RvBasicType=\"RV_STRING_LIST\"" : "<" + name;
  // The caller leaves the count at 0 for a null value, so a null list and a list of no strings are
  // both written as Emptylist.
  if (count == 0) {
    XML_TRY(Xml_WriteRaw(&out, opening + " Emptylist=\"1\">"));
    return end_element(out, name);
  }
  // The value is an array of pointers to strings, not of the strings themselves, and a single
  // entry may be null.
  const auto* strings = static_cast<const void* const*>(value);
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    const void* element = strings[i];
    std::string tag = opening;
    if (utf16 && typed) tag += " CharEncoding=\"UTF16\"";
    if (!element) tag += " Nullpointer=\"1\"";
    XML_TRY(Xml_WriteRaw(&out, tag + ">"));
    // `text` is reused between rounds. Without clearing it, a null entry would repeat the string
    // before it.
    text.clear();
    if (element && utf16) {
      XML_TRY(utf16_text(run.context, element, &text));
    } else if (element) {
      text = static_cast<const char*>(element);
    }
    XML_TRY(Xml_WriteRaw(&out, Xml_EscapeText(text)));
    XML_TRY(end_element(out, name));
  }
  return RVXML_SUCCESS;
}

// Writes two upper-case digits per byte, high half first: the bytes 0x2F and 0x0A give "2F0A".
std::string hex_text(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(count * 2, '0');
  for (size_t i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}

// Pieces of kMediaPieceBytes, each an element; the last, shorter one (or the only one of an empty
// value) carries segmentTotal. The first piece continues the opening already written.
RvXMLSTS write_inline_media(RvXmlLibManager& run, XmlOutput& out, RvOid oid, RvOid attribute,
                            const std::string& name, RvTypeCode type, uint32_t size) {
  std::vector<uint8_t> piece(kMediaPieceBytes);
  uint32_t offset = 0;
  for (uint32_t number = 1;; ++number) {
    // Cannot wrap below zero: the loop returns once `offset` reaches `size`, so another round
    // starts with bytes left. RvCtx_GetListElements takes the count by address, and the value it
    // leaves there decides how many bytes are written.
    uint32_t count = std::min(size - offset, kMediaPieceBytes);
    // An empty value skips the fetch, goes on with a count of 0 and gives one element without
    // content, with segment and segmentTotal both "1".
    if (count > 0) {
      XML_TRY(Xml_Client(run.context, RvCtx_GetListElements(run.context, oid, attribute, type,
                                                            piece.data(), &count, offset)));
    }
    if (number > 1) {
      XML_TRY(Xml_WriteOutput(&out, "<%s RvBasicType=\"%s\"", name.c_str(), type_name(type)));
    }
    const std::string numbers = std::to_string(number);
    // A piece below the full size is the last one, so its number is also the total. A value of two
    // and a half pieces gives segments 1, 2 and 3, and the third carries segmentTotal="3".
    if (count < kMediaPieceBytes) {
      XML_TRY(Xml_WriteOutput(&out, " segment=\"%s\" segmentTotal=\"%s\">", numbers.c_str(),
                              numbers.c_str()));
    } else {
      XML_TRY(Xml_WriteOutput(&out, " segment=\"%s\">", numbers.c_str()));
    }
    XML_TRY(Xml_WriteRaw(&out, hex_text(piece.data(), count)));
    XML_TRY(end_element(out, name));
    offset += count;
    if (count < kMediaPieceBytes || offset >= size) return RVXML_SUCCESS;
  }
}

RvXMLSTS write_media(RvXmlLibManager& run, XmlOutput& out, RvOid oid, RvOid attribute,
                     const std::string& name, RvTypeCode type, uint32_t size) {
  // The threshold itself still counts as inline: with a threshold of 1000, a value of 1000 bytes
  // goes into the document and one of 1001 bytes into a file.
  if (!run.mediaInline && size > run.mediaThreshold) {
    std::string path;
    // The file comes before the rest of the element, because its relative path is the element's
    // content.
    XML_TRY(Xml_WriteMediaFile(run, oid, attribute, name, type, size, &path));
    XML_TRY(Xml_WriteOutput(&out, " filename=\"yes\">"));
    XML_TRY(Xml_WriteRaw(&out, path));
    return end_element(out, name);
  }
  return write_inline_media(run, out, oid, attribute, name, type, size);
}

// No XML text holds byte 0, not even as a character reference, and a char or a string has no
// other form: the export stops rather than write a document that its import refuses or a value
// cut at that byte. `what` names the value, as "the char of byte 0".
RvXMLSTS refuse_nul(RvXmlLibManager& run, RvOid class_id, RvOid oid, const std::string& attribute,
                    const char* what) {
  // Looks up the class tag for the message alone. If that lookup fails, its status is returned in
  // place of the refusal.
  const std::string* class_name = nullptr;
  XML_TRY(Xml_ClassTag(run, class_id, &class_name));
  const std::string message = sts_format(
      "Attribute \"%s\" of object 0x%x of class \"%s\" holds %s, which no XML document can hold",
      attribute.c_str(), oid, class_name->c_str(), what);
  return Xml_Signal(RVXML_ERROR, message.c_str());
}

// Whether a string of `size` stored bytes, its terminator included, holds byte 0 (a UTF-16 unit
// of 0) before its end, as a value set by its elements can.
bool holds_nul(const void* value, uint32_t size, bool utf16) {
  if (!value) return false;
  if (!utf16) {
    const auto* bytes = static_cast<const char*>(value);
    // The last byte is the terminator and is left out of the search. "ab" is stored in 3 bytes, of
    // which the first 2 are searched; a size of 0 or 1 has nothing to search.
    return size > 1 && std::memchr(bytes, '\0', size - 1) != nullptr;
  }
  const auto* units = static_cast<const unsigned char*>(value);
  // Steps by whole units and stops before the terminator. Two units and their terminator take 6
  // bytes: i runs over 0 and 2, and 4 fails the test since 4 + 3 is not below 6.
  for (uint32_t i = 0; i + 3 < size; i += 2) {
    // Both bytes must be 0, as a unit such as "A" has one zero byte of its own. The test holds for
    // either byte order.
    if (units[i] == 0 && units[i + 1] == 0) return true;
  }
  return false;
}

}  // namespace

// Replaces the five characters that XML predefines entities for and copies other bytes as they
// are. One pass over the input means the ampersands it adds are not escaped again: "a<b&c" becomes
// "a&lt;b&amp;c". Text that is already escaped must not be passed in.
std::string Xml_EscapeText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Writes the attributes in the order the class reports them, with the rule-made oid element ahead
// of them. The first failure stops the loop, and the attribute list is freed on that path too.
RvXMLSTS Xml_WriteAttributes(RvXmlLibManager& run, XmlOutput& out, RvOid class_id, RvOid oid) {
  uint32_t count = 0;
  RvOid* attributes = nullptr;
  XML_TRY(
      Xml_Client(run.context, RvCtx_MGetAllAttributes(run.context, &count, &attributes, class_id)));
  const ClientMemory<RvOid> owned(attributes);
  if (run.rules) XML_TRY(Xml_WritePseudoOidAttribute(run, out, class_id, oid));
  for (uint32_t i = 0; i < count; ++i) {
    if (run.rules && run.rules->IsAttributeIgnored(class_id, attributes[i])) continue;
    XML_TRY(Xml_WriteAttribute(run, out, class_id, oid, attributes[i]));
  }
  return RVXML_SUCCESS;
}

// Writes the object's own oid as if it were an attribute. It asks the rules with attribute 0 and
// writes nothing, with success, when there are no rules or they give no name.
RvXMLSTS Xml_WritePseudoOidAttribute(RvXmlLibManager& run, XmlOutput& out, RvOid class_id,
                                     RvOid oid) {
  std::string name;
  if (!run.rules || !run.rules->MapAttributeName(class_id, 0, true, &name)) return RVXML_SUCCESS;
  // The name comes from the rules, so it is checked before it is used as a tag.
  if (!Xml_IsTagName(name)) {
    const std::string message =
        sts_format("The attribute name \"%s\" cannot be written as an XML tag", name.c_str());
    return Xml_Signal(RVXML_ERROR, message.c_str());
  }
  if (with_type(run)) {
    XML_TRY(Xml_WriteOutput(&out, "<%s RvBasicType=\"RV_INTEGER\">", name.c_str()));
  } else {
    XML_TRY(Xml_WriteOutput(&out, "<%s>", name.c_str()));
  }
  const std::string id = std::to_string(oid);
  return Xml_WriteOutput(&out, "%s</%s>\n", id.c_str(), name.c_str());
}

RvXMLSTS Xml_WriteAttribute(RvXmlLibManager& run, XmlOutput& out, RvOid class_id, RvOid oid,
                            RvOid attribute) {
  RvContext context = run.context;
  const XmlAttributeInfo* info = nullptr;
  XML_TRY(Xml_AttributeInfo(run, attribute, &info));
  // Attributes with such names are passed over before their value is asked for.
  if (Xml_IsXsrOidName(info->name)) return RVXML_SUCCESS;
  std::string renamed;
  const bool is_renamed =
      run.rules && run.rules->MapAttributeName(class_id, attribute, false, &renamed);
  // The element takes the name from the rules, while refusals further down report info->name, the
  // name in the schema.
  const std::string& name = is_renamed ? renamed : info->name;

  RvTypeCode type = 0;
  uint32_t size = 0;
  RvBoolean is_default = 0;
  // Asks for type, size and default flag without the value, so that a default value or a large
  // media value is not fetched here.
  XML_TRY(Xml_Client(context, RvCtx_GetValue(context, oid, attribute, &type, nullptr, nullptr,
                                             &size, &is_default)));
  // Default values are left out of the document. This comes before the name check, so a name that
  // cannot be a tag stops the export only when there is a value to write.
  if (is_default) return RVXML_SUCCESS;
  if (!Xml_IsTagName(name)) {
    const std::string message =
        sts_format("The attribute name \"%s\" cannot be written as an XML tag", name.c_str());
    return Xml_Signal(RVXML_ERROR, message.c_str());
  }
  // A value of an RV_ANY attribute names its type in every mode: nothing else tells the reader.
  const bool typed = with_type(run) || info->type == RV_ANY;
  // `type` is the type of the stored value and can differ from info->type when the attribute is
  // RV_ANY. A null value names its type whatever `typed` says.
  if (type == RV_NULL) {
    return Xml_WriteOutput(&out, "<%s RvBasicType=\"%s\"/>\n", name.c_str(), "RV_NULL");
  }
  // String lists leave before open_element, since they write one opening per string.
  if (type == RV_STRING_LIST) {
    void* value = nullptr;
    XML_TRY(Xml_Client(
        context, RvCtx_MGetValue(context, oid, attribute, nullptr, &value, nullptr, nullptr)));
    const ClientMemory<void> owned(value);
    uint32_t count = 0;
    if (value) XML_TRY(Xml_Client(context, RvCtx_GetDimension(context, oid, attribute, 0, &count)));
    // Here and for single strings below, a failed encoding query is not an error: the value is
    // then treated as 8-bit text.
    RvCharacterEncoding encoding = 0;
    const bool utf16 =
        RvCtx_GetCharacterEncoding(context, oid, attribute, &encoding) == RAVONEL_SUCCESS &&
        encoding == RV_UTF16;
    return write_string_list(run, out, name, value, count, utf16, typed);
  }

  XML_TRY(open_element(out, name, type, typed));
  // Media must branch off before RvCtx_MGetValue, which would load the whole value; write_media
  // reads it piece by piece.
  if (Xml_IsMediaType(type)) return write_media(run, out, oid, attribute, name, type, size);

  void* value = nullptr;
  XML_TRY(Xml_Client(context,
                     RvCtx_MGetValue(context, oid, attribute, nullptr, &value, nullptr, nullptr)));
  const ClientMemory<void> owned(value);
  if (type == RV_STRING || type == RV_TEXT) {
    RvCharacterEncoding encoding = 0;
    const bool utf16 =
        RvCtx_GetCharacterEncoding(context, oid, attribute, &encoding) == RAVONEL_SUCCESS &&
        encoding == RV_UTF16;
    // Checked before write_string, which takes 8-bit text up to the first zero byte and would drop
    // the rest unnoticed.
    if (holds_nul(value, size, utf16)) {
      return refuse_nul(run, class_id, oid, info->name, "a string that holds byte 0");
    }
    return write_string(run, out, name, value, utf16);
  }

  std::string text;
  if (type == RV_CHAR) {
    if (value && *static_cast<const char*>(value) == '\0') {
      return refuse_nul(run, class_id, oid, info->name, "the char of byte 0");
    }
    // A char can be a markup character and is escaped here. The texts of list_text and scalar_text
    // are made of printed numbers, dates and the words True and False.
    if (value) text = Xml_EscapeText(std::string(1, *static_cast<const char*>(value)));
  } else if (RvTypeIsList(type)) {
    uint32_t count = 0;
    // The dimension is asked for when there is a value; a null list keeps the count at 0 and gives
    // an element without content.
    if (value) XML_TRY(Xml_Client(context, RvCtx_GetDimension(context, oid, attribute, 0, &count)));
    XML_TRY(list_text(type, value, count, &text));
  } else if (value) {
    XML_TRY(scalar_text(type, value, false, &text));
  }
  XML_TRY(Xml_WriteOutput(&out, ">"));
  XML_TRY(Xml_WriteRaw(&out, text));
  return end_element(out, name);
}

}  // namespace rv
