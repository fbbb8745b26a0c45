// The commands that show internal objects and the entries of internal trees.

#include "rpc/keys/key_compare.h"
#include "runtime/time.h"
#include "tools/rv_ois/inspector.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

// The column widths repeat those of the format in print_object_columns, and the two must change
// together.
constexpr std::string_view kObjectColumns =
    "ObjId     :Size      :Version   :ClassId   :Intl Class Name     :\n";

void print_object_columns(const InternalObject& object) {
  tool_print("%-10d:%-10d:%-10d:%-10d:%-20s:\n", object.oid, object.header.length,
             object.header.version, object.header.class_id, object.class_name);
}

// An entry may outlive its object.
void print_entry(Inspector& inspector, uint32_t position, std::string_view key_columns, oid_t oid) {
  if (inspector.traces) tool_print("Entry #%3d ==> Objid: %u\n", position, oid);
  // Starts with the id alone, so an entry whose object is gone still gets a row, with its id,
  // zeros and an empty class name.
  InternalObject object = {oid};
  try {
    if (oid != 0) object = inspector.describe(oid);
  } catch (const sts_error& error) {
    // Only a missing object is tolerated; a lost connection or any other failure still ends the
    // listing.
    if (error.status() != sts::rvs::OBJNOTFOUND) throw;
    if (inspector.traces)
      tool_print("OBJNOTFOUND: internal object 0x%x (%u) not found.\n", oid, oid);
  }
  // Written after describe, whose trace output would otherwise land in the middle of the row.
  tool_write(key_columns);
  print_object_columns(object);
}

void trace_dictionary_key(uint32_t position, Bytes key) {
  tool_print("Entry #%3d ==> Label (%d): \"%s\"", position, key.size(), terminated_text(key));
  // A key may be a raw object id and not text, as in the dictionaries that StructureTable
  // searches. Keys of an id's size, and those that fill the maximum length, are therefore shown as
  // a number and as hex bytes too.
  if (key.size() == sizeof(oid_t) || key.size() == kMaxKeyLength) {
    tool_print(" 0x%x (%u) ", load<oid_t>(key), load<oid_t>(key));
    for (const uint8_t byte : key) tool_print("%02x", byte);
  }
  tool_write("\n");
}

// Prints the number of entries, then up to `limit` rows. Each entry costs a further server call
// for its object's header.
void list_dictionary(Inspector& inspector, oid_t dictionary, uint32_t limit) {
  const uint32_t entries = inspector.measure(dictionary).entries;
  tool_print("Dictionary %u with %u entries\n", dictionary, entries);
  // A limit of 0, which is what a missing -n gives, asks for the count alone.
  if (limit == 0 || entries == 0) return;
  tool_print("Displaying only the %u first objects\n%-64s:%s", limit, "Key", kObjectColumns);
  uint32_t position = 0;
  inspector.for_each_entry(dictionary, [&](Bytes key, oid_t oid) {
    ++position;
    if (inspector.traces) trace_dictionary_key(position, key);
    print_entry(inspector, position, sts_format("%-64s:", terminated_text(key)), oid);
    // False on the last wanted entry stops the enumeration without fetching one more: with a limit
    // of 3, the third visit ends it.
    return position < limit;
  });
}

// Reads the bytes as the type that the key descriptor declares, so signed and unsigned values of
// the same size come out differently. Types without a case of their own are shown as text.
std::string segment_value(const rvs_key_segment& segment, Bytes value) {
  switch (segment.type) {
    case SegmentType::kUInt8:
      return sts_format("%d", load<uint8_t>(value));
    case SegmentType::kInt8:
      return sts_format("%d", load<int8_t>(value));
    case SegmentType::kUInt16:
      return sts_format("%d", load<uint16_t>(value));
    case SegmentType::kInt16:
      return sts_format("%d", load<int16_t>(value));
    case SegmentType::kUInt32:
      return sts_format("%u", load<uint32_t>(value));
    case SegmentType::kInt32:
      return sts_format("%d", load<int32_t>(value));
    case SegmentType::kUInt64:
      return sts_format("%u", load<uint64_t>(value));
    case SegmentType::kInt64:
      return sts_format("%d", load<int64_t>(value));
    case SegmentType::kFloat:
      return sts_format("%f", load<float>(value));
    case SegmentType::kDouble:
      return sts_format("%f", load<double>(value));
    case SegmentType::kTimestamp:
      return rvs_time_ascii(load<rvs_timestamp>(value), kTimestampFormat);
    default: {
      std::string text(as_text(value));
      // Zero bytes are dropped so that the length segment_column measures is the number of
      // characters shown.
      std::erase(text, '\0');
      return text;
    }
  }
}

// Cut with "..." where it is too long for the segment's column.
std::string segment_column(const rvs_key_segment& segment, std::string text) {
  const bool is_text =
      segment.type == SegmentType::kString || segment.type == SegmentType::kTimestamp;
  // Text gets 36 characters, other segments a width by their size in bytes: 18 for 8, 10 for 4,
  // and 7 for the rest, which is just enough for the heading "KeySeg1".
  const size_t width = is_text ? 36 : segment.size == 8 ? 18 : segment.size == 4 ? 10 : 7;
  // Text of 40 characters keeps its first 33 and gets "...", which makes 36. A number is never
  // cut, since its remainder would read as another number; a long one pushes the rest of the row
  // to the right.
  if (is_text && text.size() > width) text = text.substr(0, width - 3) + "...";
  if (text.size() < width) text.resize(width, ' ');
  return text + ':';
}

// The one-line summary is always printed and finishes the line that list_index began; `in_full`
// adds the offsets, the comparison types and the declared segment count.
void print_descriptor(const rvs_key_dsc& descriptor, bool in_full) {
  const auto segments = descriptor.used();
  tool_print(" - key length=%d - %d segment(s)", descriptor.key_length, segments.size());
  for (size_t i = 0; i < segments.size(); ++i) {
    const rvs_key_segment& s = segments[i];
    tool_print(" s%d=[len=%d,type=%d,ascend=%d,encod=%d]", i + 1, s.size, s.type, s.ascending,
               s.unit);
  }
  tool_write("\n");
  if (!in_full) return;
  tool_print("Index Key Descriptor: segments=%d,all_segments=%d,key_size=%d,key_length=%d,",
             descriptor.segments_used, descriptor.segments_declared, descriptor.entry_length,
             descriptor.key_length);
  for (size_t i = 0; i < segments.size(); ++i) {
    const rvs_key_segment& s = segments[i];
    tool_print("segment%d=[len=%d,offset=%d,type=%d,btype=%d,ascend=%d,encod=%d] ", i + 1, s.size,
               s.offset, s.type, s.comparison, s.ascending, s.unit);
  }
  tool_write("\n");
}

// One column for each segment, with the text that `text_of` gives for its number from 0.
template <class TextOf>
std::string key_columns(const rvs_key_dsc& descriptor, TextOf text_of) {
  // The heading and the rows are both built here from the same descriptor, which is what keeps
  // their columns in line.
  std::string columns;
  for (size_t i = 0; i < descriptor.used().size(); ++i)
    columns += segment_column(descriptor.segments[i], text_of(i));
  return columns;
}

// The index counterpart of list_dictionary. It must read the key descriptor first, because the
// stream returns keys as plain bytes that only the descriptor can split into segments.
void list_index(Inspector& inspector, oid_t index, uint32_t limit) {
  rvs_connection* const server = inspector.server;
  uint32_t entries = 0;
  uint32_t duplicates = 0;
  rvs_key_dsc descriptor;
  tool_require(rvs_index_entries_ctx(server, 0, index, 0, &entries, kWaitForLocks));
  tool_require(rvs_index_key_dsc_ctx(server, 0, index, 0, &descriptor, &duplicates, kWaitForLocks));
  tool_print("Index %u with %u entries", index, entries);
  print_descriptor(descriptor, inspector.traces);
  if (limit == 0 || entries == 0) return;
  tool_print("Displaying only the %u first objects\n%s%s", limit,
             key_columns(descriptor, [](size_t i) { return sts_format("KeySeg%d", i + 1); }),
             kObjectColumns);

  uint32_t stream = 0;
  // An index without entries has already returned, so unlike in for_each_entry no status is
  // excused here.
  tool_require(rvs_index_enum_start_ctx(
      server, 0, index, 0, Bytes(), static_cast<uint32_t>(KeyOperator::GE), Bytes(),
      static_cast<uint32_t>(KeyOperator::LE), true, &stream, kWaitForLocks));
  for (uint32_t position = 1; position <= limit; ++position) {
    rvs_index_entry_key key;
    oid_t oid = 0;
    const sts_status status = rvs_index_enum_ctx(server, stream, &key, &oid);
    // The limit may exceed the number of entries, so the end of the stream is a normal way out.
    if (status == sts::rvs::ENDOFSTREAM) break;
    tool_require(status);
    // Gives one value for each segment in descriptor order, so values[i] belongs to
    // descriptor.segments[i].
    const auto values = rvs_index_key_get_segments(descriptor, key.bytes);
    const std::string columns = key_columns(
        descriptor, [&](size_t i) { return segment_value(descriptor.segments[i], values[i]); });
    if (inspector.traces) tool_print("Entry #%3d ==> Label: %s\n", position, columns);
    print_entry(inspector, position, columns, oid);
  }
  // Both ways out of the loop, the limit and the end of the stream, come through here to release
  // the server's stream.
  rvs_index_enum_end_ctx(server, stream);
}

}  // namespace

void ois_cmd_object(const CommandLine& command) {
  const GivenOptions given = command.parse({{'o', "oid", kRequired}},
                                           "Usage: %s [OPTIONS] %s -o <oid> [-h]\n"
                                           "  -o, --oid=...   Object id\n"
                                           "  -h, --help      Display this help and exit\n");
  const oid_t oid = tool_parse_id(given.argument('o', "0"));
  // A missing -o falls back to "0", so it is refused in the same way as an explicit 0.
  if (oid == 0) tool_fail("Error: Argument missing: -o <oid>\n");
  command.confirm("Database '%s': looking for internal object %u (0x%x)\n", oid, oid);
  // Here a missing object is an error that is raised, while print_entry turns it into a row.
  const InternalObject object = Inspector(command.options).describe(oid);
  tool_write("Intl ObjId:Size      :Version   :ClassId   :Intl Class Name     :\n");
  print_object_columns(object);
}

void ois_cmd_enum(const CommandLine& command) {
  const GivenOptions given =
      command.parse({{'d', "dict", kRequired},
                     {'i', "idx", kRequired},
                     {'n', "num", kRequired},
                     {'r', "root"},
                     {'u', "user"}},
                    "Usage: %s [OPTIONS] %s -d <dict> | -i <idx> | [-n <num>] [-h]\n"
                    "  -d, --dict=...  Internal Dictionary id\n"
                    "  -i, --idx=...   Internal Index id\n"
                    "  -n, --num=...   Num entries displayed\n"
                    "  -h, --help      Display this help and exit\n");
  // The four options all choose the tree, and the last one given wins: "-d 5 -i 7" lists index 7.
  // -r and -u take no argument and stand for the two fixed dictionary ids.
  const int chosen = given.last_of("diru");
  const oid_t tree = chosen == 'r'   ? kInternalRootDictionary
                     : chosen == 'u' ? kUserDictionary
                                     : tool_parse_id(given.argument(chosen, "0"));
  // Covers both a command without any of the four options and an id of 0.
  if (tree == 0) tool_fail("Error: Argument missing: -d <dict>\n");
  const uint32_t limit = tool_parse_id(given.argument('n', "0"));
  Inspector inspector(command.options);
  (chosen == 'i' ? list_index : list_dictionary)(inspector, tree, limit);
}

}  // namespace rv
