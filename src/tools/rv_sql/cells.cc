/*
 * Turns one fetched value into the text of a table cell and writes it padded to its column.
 * print_cell is the entry: a selection goes to print_selection, which lists its objects on lines
 * of their own, and everything else goes through cell_text. That tests for values not loaded and
 * null before it reads any data, then picks a printer by type. element_text serves single values
 * and list elements alike, through a ByteReader that moves on by the size of what it reads.
 * print_cell settles the final width and alignment.
 */
#include "tools/rv_sql/cells.h"

#include <fmt/core.h>

#include <algorithm>

#include "runtime/bytes.h"
#include "runtime/numeric.h"
#include "sql/common/type_rules.h"

namespace rv {
namespace {

constexpr size_t kWideCell = 80;

std::string object_label(RvContext context, RvOid object) {
  RvOid class_oid = 0;
  char name[1024];
  uint32_t size = sizeof name;
  if (failed(RvCtxGetObjectClass(context, &class_oid, object)) ||
      failed(RvCtxGetValue(context, class_oid, "RvName", nullptr, name, nullptr, &size, nullptr))) {
    return sts_format(">>> Error :  Unknown Object Class (0x%x)", object);
  }
  return sts_format("0x%x %s", object, name);
}

// Lists the objects, and keeps them for later statements as "DefaultSelection".
void print_selection(RvContext context, RvCtxHandle selection) {
  constexpr const char* kName = "DefaultSelection";
  RvCtxHandle kept = 0;
  // The selection of that name is freed before the name is used again; from RvCtxSelectionCreate
  // on, `kept` is the new one. The former selection is gone even when a later call fails and
  // nothing is listed.
  if (succeeded(RvCtxSelectionGet(context, &kept, kName))) RvCtxSelectionFree(context, kept);
  RvOid class_oid = 0;
  RvCtxHandle stream = 0;
  if (failed(RvCtxSelectionGetClass(context, &class_oid, selection)) ||
      failed(RvCtxSelectionCreate(context, &kept, kName, class_oid)) ||
      failed(RvCtxSelectionOpenStream(context, &stream, selection))) {
    return;
  }
  size_t count = 0;
  for (RvOid object; RvCtxNextObject(context, stream, &object) == sts::SUCCESS; ++count) {
    tool_print("%.20s\n", object_label(context, object));
    RvCtxSelectionAddObjects(context, kept, 1, &object);
  }
  RvCtxCloseStream(context, stream);
  tool_print("%d object(s) returned\n", count);
}

std::string string_text(const void* characters, RvCharacterEncoding encoding) {
  if (!characters) return "NULL";
  if (encoding != RV_UTF16) return static_cast<const char*>(characters);
  char* ascii = nullptr;
  if (succeeded(RvStringUtf16ToAscii(&ascii, static_cast<const uint16_t*>(characters)))) {
    std::string text = ascii;
    RvMFree(ascii);
    return text;
  }
  std::string text;
  for (const char16_t unit : std::u16string_view(static_cast<const char16_t*>(characters))) {
    text += unit < 0x80 ? std::string(1, static_cast<char>(unit))
                        : sts_format("\\u%04X", uint32_t{unit});
  }
  return text;
}

// Reads one value of a type that lists can hold. Nothing for any other type.
std::optional<std::string> element_text(RvTypeCode type, RvCharacterEncoding encoding,
                                        ByteReader& in) {
  switch (type) {
    case RV_BOOLEAN:
      return in.read<RvBoolean>() ? "TRUE" : "FALSE";
    case RV_STRING:
      // A list holds pointers to its strings. A single string never gets here, because cell_text
      // prints it from `value.data` itself.
      return string_text(reinterpret_cast<const void*>(in.read<uintptr_t>()), encoding);
    // Every digit that the type holds: the shortest text that reads back as the same number.
    case RV_DOUBLE:
      return fmt::format("{}", in.read<double>());
    case RV_FLOAT:
      // Formatted as a float: widened to double, 0.1f would print as 0.10000000149011612.
      return fmt::format("{}", in.read<float>());
    case RV_DATE:
      return rvs_time_split_ascii(in.read<rvs_time_fields>(), kDateFormat);
    case RV_TIMESTAMP:
      return rvs_time_split_ascii(in.read<rvs_time_fields>(), kTimestampFormat);
    case RV_INTERVAL:
      return rvs_interval_split_ascii(in.read<rvs_interval_fields>(), kIntervalFormat);
    case RV_SHORT:
      return std::to_string(in.read<int16_t>());
    case RV_INTEGER:
      return std::to_string(in.read<int32_t>());
    case RV_LONG:
      return std::to_string(in.read<int64_t>());
    case RV_NUMERIC:
      return rvs_print_numeric(in.read<rvs_numeric>());
    default:
      return std::nullopt;
  }
}

// The pointers of a string list are followed by the strings themselves.
Bytes list_elements(const FetchedValue& value) {
  const Bytes all(static_cast<const uint8_t*>(value.data), value.data ? value.size : 0);
  if (value.type != RV_STRING_LIST) return all;
  // The end of the pointers is found from the pointers themselves: the lowest string address marks
  // where they stop. With 8-byte pointers, one that leads to offset 24 lowers `end` to 24, which
  // leaves three elements. Null elements say nothing about the end and are passed over here.
  size_t end = all.size() - all.size() % sizeof(uintptr_t);
  for (size_t at = 0; at < end; at += sizeof(uintptr_t)) {
    const auto string = load<uintptr_t>(all, at);
    if (string != 0) end = std::min<size_t>(end, string - reinterpret_cast<uintptr_t>(all.data()));
  }
  return all.first(end);
}

std::string list_text(const FetchedValue& value, size_t width) {
  // What is kept free for the closing parenthesis and the count.
  constexpr size_t kTailRoom = 28;
  const auto element_type = static_cast<RvTypeCode>(RvSQLListElementType(TypeCode{value.type}));
  std::string text = "(";
  bool is_cut = false;
  size_t count = 0;
  for (ByteReader in(list_elements(value)); !in.at_end(); ++count) {
    // Elements past the cut are still read, since the count covers the whole list. element_text
    // must know the element type: its result is used without a test.
    const std::string element = *element_text(element_type, value.encoding, in);
    if (is_cut) continue;
    text += element + ", ";
    is_cut = width > kTailRoom && text.size() > width - kTailRoom;
    // With width 80, a text over 52 characters is cut to 51 and gets the dots and two blanks. The
    // resize below takes off those blanks, or else the last comma and blank. The 54 characters
    // left leave room for the count, so that print_cell does not cut it off.
    if (is_cut) text = text.substr(0, width - kTailRoom - 1) + "...  ";
  }
  // An empty list stands in its column like any other value: a count on a line of its own would
  // push the rest of the row under the next.
  if (count == 0) return "()";
  text.resize(text.size() - 2);
  return sts_format("%s)\n%d element(s)", text, count);
}

bool is_binary(RvTypeCode type) {
  return type == RV_AUDIO || type == RV_IMAGE || type == RV_VIDEO || type == RV_BYTES;
}

std::string cell_text(RvContext context, const FetchedValue& value, size_t width) {
  if (!value.is_loaded) return "<not loaded>";
  if (value.is_null) return std::string(kNullCell);
  if (value.type == RV_NULL) return "NULL";
  if (value.type == RV_STRING || value.type == RV_TEXT)
    return string_text(value.data, value.encoding);
  if (RvSQLIsListType(TypeCode{value.type})) return list_text(value, width);

  ByteReader in({static_cast<const uint8_t*>(value.data), value.data ? value.size : 0});
  if (is_binary(value.type)) {
    // Two digits a byte until the width is filled; print_cell cuts the extra digit of an odd
    // width.
    std::string digits;
    while (!in.at_end() && digits.size() < width) digits += sts_format("%02X", in.read<uint8_t>());
    return digits;
  }
  if (value.type == RV_OID) return object_label(context, in.read<RvOid>());
  if (value.type == RV_CHAR) return sts_format("'%c'", in.read<char>());
  if (value.type == RV_BYTE) return sts_format("%03d", in.read<uint8_t>());
  if (auto text = element_text(value.type, value.encoding, in)) return *text;
  return sts_format(">>> Error :  Unable to print result for Ravonel Type: %s",
                    RvTypeToString(value.type));
}

}  // namespace

void print_cell(RvContext context, const FetchedValue& value, size_t width, bool align_left) {
  if (value.type == RV_SELECTION && value.data) {
    return print_selection(context, *static_cast<const RvCtxHandle*>(value.data));
  }
  std::string text = cell_text(context, value, width);
  // A wide column is not padded to its full width for a short text: with width 200, a text of 30
  // characters is padded to 80, one of 120 to 200.
  if (width >= kWideCell && text.size() < kWideCell) width = kWideCell;
  // A number or a time that is cut would read as another.
  const bool is_quantity = RvSQLIsOrderedScalarType(TypeCode{value.type}) || value.type == RV_CHAR;
  if (!is_quantity && text.size() > width) text.resize(width);

  // The declared type of the column counts too, so a null in a string column stands left like the
  // strings around it.
  const RvTypeCode declared = value.column_type;
  align_left = align_left || declared == RV_STRING || declared == RV_TEXT || declared == RV_OID ||
               is_binary(declared) || is_binary(value.type) ||
               RvSQLIsListType(TypeCode{value.type});
  tool_write(align_left ? fmt::format("{:<{}} ", text, width)
                        : fmt::format("{:>{}} ", text, width));
}

}  // namespace rv
