/*
 * Prints and edits the header at the start of a datafile, for the info and fix commands. Both read
 * the header block into one buffer with read_header and check it with require_compatible before
 * they use its offsets or its selector. info then prints the static part and both dynamic copies
 * from that buffer, and at the end compares the length of the file with what the header gives it.
 * fix changes the neighbour numbers in the parsed header, stores it back into the same buffer and
 * writes that over the old header.
 */
#include "diagnostics/datafile/commands.h"
#include "platform/file.h"
#include "runtime/partition.h"
#include "server/storage/page_format.h"
#include "server/storage/silo_header.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;
using HeaderBytes = std::array<uint8_t, kSiloHeaderSize>;

constexpr OptionSpec kFile = {'f', "file", kRequired};
constexpr int kObjectIdBits = 8 * sizeof(oid_t);

// The value indexes the table, so the names must stay in the order of SiloState. It comes straight
// from the disk: 14 is the last with a name, and 15 or more gives "UNDEFINED".
const char* state_name(SiloState state) {
  static constexpr const char* kNames[] = {
      "SILO_INITIALIZING", "SILO_LOADING",     "SILO_ONLINE",       "SILO_BACKINGUP",
      "SILO_BACKUP",       "SILO_EMPTYING",    "SILO_EMPTIED",      "SILO_EXTENDING",
      "SILO_STABLE",       "SILO_STABLE_REPL", "SILO_NEED_RESTART", "SILO_BACKUP_TAPE",
      "SILO_RESTORE",      "SILO_RESTORING",   "SILO_UNUSED"};
  const auto index = static_cast<size_t>(state);
  return index < std::size(kNames) ? kNames[index] : "UNDEFINED";
}

const char* required_file(const CommandLine& command, const GivenOptions& given) {
  if (!given.has('f')) tool_fail("Usage: %s -f <file>\n", command.name());
  return given.argument('f');
}

// The file stays open in the returned pointer. fix writes through it later, while info drops it at
// once and works on `bytes` alone. A file shorter than the header raises INVFILEID, so callers may
// load from the whole array.
std::unique_ptr<RASS_FILE> read_header(const char* path, bool read_only, HeaderBytes& bytes) {
  std::unique_ptr<RASS_FILE> file;
  if (const sts_status status = rass_open(file, path, {.read_only = read_only}); failed(status)) {
    sts_raise(status, path);
  }
  size_t length = 0;
  tool_require(rass_read(*file, bytes, 0, length));
  if (length < bytes.size()) sts_raise(sts::rur::INVFILEID);
  return file;
}

void print_identity(const SM_SILO_STATIC& h, const char* indent) {
  tool_print("%ssilo_tag:           %d\n", indent, static_cast<int32_t>(h.magic));
  tool_print("%srvs_version:        %d.%d.%d.%d\n", indent, h.version[0], h.version[1],
             h.version[2], h.version[3]);
  tool_print("%sstat_head_size:     %d\n", indent, h.static_size);
  tool_print("%sdyn_head_size:      %d\n", indent, h.dynamic_size);
}

// Says why a header is not one of this version, and raises RUR-F-INVFILEID.
void require_compatible(const SM_SILO_STATIC& h, bool in_detail) {
  // Prints a line for a field that differs and returns true instead of raising, so a header with
  // two wrong sizes gets both lines before the error.
  const auto differs = [&](const char* field, int32_t value, int32_t expected, bool with_id_size) {
    if (value == expected) return false;
    tool_print("file %s %d is incompatible with current version %s %d%s\n", field, value, field,
               expected, with_id_size ? sts_format(" object_size %d", kObjectIdBits) : "");
    return true;
  };
  const SM_SILO_STATIC current;
  // With `in_detail`, a wrong tag raises before the sizes are looked at; without it, the sizes are
  // compared and reported as well.
  bool is_foreign = differs("silo_tag", h.magic, current.magic, false);
  if (is_foreign && in_detail) sts_raise(sts::rur::INVFILEID);
  if (in_detail &&
      (h.static_size != current.static_size || h.dynamic_size != current.dynamic_size)) {
    print_identity(h, "");
  }
  is_foreign |= differs("stat_head_size", h.static_size, current.static_size, in_detail);
  is_foreign |= differs("dyn_head_size", h.dynamic_size, current.dynamic_size, in_detail);

  // Each dynamic header must begin behind the static one and end within the header block, since
  // datafile_cmd_info loads both copies at these offsets with no check of its own. The selector
  // must name one of the two copies.
  for (const int16_t offset : h.dynamic_offsets) {
    is_foreign |=
        offset < current.static_size || offset + sizeof(SM_SILO_DYNAMIC) > kSiloHeaderSize;
  }
  if (is_foreign || (h.selector != 0 && h.selector != 1)) sts_raise(sts::rur::INVFILEID);
}

void print_static(const SM_SILO_STATIC& h) {
  // Pages times page_kb is a capacity in KB, and 2^20 KB make one GB. Were the limit 2^24 pages,
  // the factor would be 16, and pages of 8 KB would give 128GB.
  constexpr int kGigabytesPerPageKb = kMaxSiloPages >> 20;
  tool_print(R"(Datafile Header Information:
  Max capacity:         %uGB
  Object_id size:       %d-bit
  Static Header:
)",
             kGigabytesPerPageKb * h.page_kb, kObjectIdBits);
  print_identity(h, "    ");
  tool_print(R"(    dyn_switch:         %d
    dyn_off:            0-%d 1-%d
    bucket_size:        %d
    sysid:              %d
    fid:                %d
    backup_start:       %u
    backup_end:         %u
    backup_start_time:  %s
    backup_end_time:    %s
    cur_slice_num:      %d
    last_slice_num :    %d
    restart_cnt:        %d
)",
             h.selector, h.dynamic_offsets[0], h.dynamic_offsets[1], h.page_kb, h.system_id, h.file,
             h.backup_start, h.backup_end, rvs_time_ascii(h.backup_start_time, kTimestampFormat),
             rvs_time_ascii(h.backup_end_time, kTimestampFormat), h.slice, h.last_slice,
             h.restart_count);
}

void print_dynamic(const SM_SILO_DYNAMIC& d) {
  tool_print(R"(    capacity:           %u
    status:             %s
    right_fid:          %d
    left_fid:           %d
    right_devnam:       %s
    left_devnam:        %s
    hwm:                %u
    ptab_root:          %u
    env_time:           %u
    curr_ckpt:          %d
    intl_max_objid:     %u
    ooat_max_objid:     %u
    oors_max_objid:     %u
    replicate enabled:  %d
    replicate no_retry: %d
    replicate master:   %d
)",
             d.capacity, state_name(d.state), d.right_file, d.left_file,
             terminated_text(element_bytes(d.right_device)),
             terminated_text(element_bytes(d.left_device)), d.high_water, d.index_root, d.time,
             d.checkpoint, d.largest_oids[0], d.largest_oids[1], d.largest_oids[2], d.replicated,
             d.no_retry, d.master);
}

// The pages that the header in use gives the file, against those that it holds.
void require_whole(const char* path, const HeaderBytes& bytes) {
  // Nothing is compared for a raw partition, a header that does not parse, a backup, or a file
  // whose size cannot be had. The parse must come before datafile_is_backup, which reads its
  // result.
  SM_SILO_HEADER header;
  FileInfo info;
  if (is_raw_partition(path) || failed(sm_silo_parse_header(bytes, header)) ||
      datafile_is_backup(header.fixed) || file_info(path, info)) {
    return;
  }
  if (header.fixed.page_kb <= 0) return;
  // Widened first, so that the products below are 64-bit. With 8 KB pages and 128 of them, the
  // file needs 1048576 bytes; one of 1000000 bytes holds 122 whole pages, so the warning names
  // page 122 as the end.
  const uint64_t page_size = static_cast<uint64_t>(header.fixed.page_kb) * 1024;
  if (info.size >= header.extra.file_pages * page_size) return;
  datafile_warn_cut(path, static_cast<uint32_t>(info.size / page_size), header.extra.file_pages);
  throw ToolExit{EXIT_FAILURE};
}

}  // namespace

// The length is checked last, so the header of a cut datafile is still shown in full before the
// command fails.
void datafile_cmd_info(const CommandLine& command) {
  const char* path =
      required_file(command, command.parse({kFile},
                                           "Usage: %s [OPTIONS] %s -f <file> [-h]\n"
                                           "  -f, --file=...  File location\n"
                                           "  -h, --help      Display this help and exit\n"));
  tool_print("Datafile info for %s\n", path);
  HeaderBytes bytes;
  read_header(path, true, bytes);
  const auto fixed = load<SM_SILO_STATIC>(bytes);
  require_compatible(fixed, true);
  print_static(fixed);
  for (const int copy : {0, 1}) {
    tool_print("  Dynamic Header #%d%s:\n", copy, copy == fixed.selector ? " (in-use)" : "");
    const size_t offset = fixed.dynamic_offsets[copy];
    print_dynamic(load<SM_SILO_DYNAMIC>(bytes, offset));
    // Only a datafile that was not stopped cleanly has pages that may have been in flight.
    const size_t extra = offset + sizeof(SM_SILO_DYNAMIC);
    // The extra part directly follows its dynamic header. require_compatible makes sure of room
    // for the dynamic header only, so a copy near the end of the block may have no extra part, and
    // loading one would read past `bytes`.
    if (extra + sizeof(SM_SILO_EXTRA) > bytes.size()) continue;
    const SM_SILO_WINDOW window = load<SM_SILO_EXTRA>(bytes, extra).window;
    if (window.count() == 0) continue;
    tool_print("    write_window:       %u pages from %u\n", window.count(), window.first);
  }
  require_whole(path, bytes);
}

// Zero means "leave as it is", whether typed or taken as the default. With `-l 3` alone, left_file
// becomes 3 and right_file keeps its value. With neither number, the file is opened and checked
// but not written.
void datafile_cmd_fix(const CommandLine& command) {
  constexpr std::string_view kUsage =
      "Usage: %s [OPTIONS] %s -f <file> [-l <fid>] [-r <fid>] [-h]\n"
      "  -f, --file=...      File location\n"
      "  -l, --leftfid=...   Number of the previous datafile, 1 to 31\n"
      "  -r, --rightfid=...  Number of the next datafile, 1 to 31\n"
      "  -h, --help          Display this help and exit\n";
  const GivenOptions given =
      command.parse({kFile, {'l', "leftfid", kRequired}, {'r', "rightfid", kRequired}}, kUsage);
  const char* path = required_file(command, given);
  const uint32_t left = tool_parse_number(given.argument('l', "0"));
  const uint32_t right = tool_parse_number(given.argument('r', "0"));
  if (left > kMaxSilos || right > kMaxSilos)
    tool_fail(kUsage, command.options.program, command.name());
  tool_print("Datafile set%s%s for %s\n", left ? sts_format(" left_fid to %d", left) : "",
             right ? sts_format(" right_fid to %d", right) : "", path);

  // Opening it for writing fails while a server has it.
  HeaderBytes bytes;
  std::unique_ptr<RASS_FILE> file = read_header(path, false, bytes);
  const auto fixed = load<SM_SILO_STATIC>(bytes);
  require_compatible(fixed, false);
  if (left == 0 && right == 0) return;

  // The static part goes back at offset 0 and the dynamic part through sm_silo_store_dynamic. Both
  // must be in `bytes` before the single write that replaces the block.
  SM_SILO_HEADER header;
  tool_require(sm_silo_parse_header(bytes, header));
  if (left != 0) header.dynamic.left_file = static_cast<int32_t>(left);
  if (right != 0) header.dynamic.right_file = static_cast<int32_t>(right);
  store(bytes, 0, header.fixed);
  sm_silo_store_dynamic(bytes, header);
  tool_require(rass_write(*file, bytes, 0));
  // Closed explicitly to get a status; a failure while the pointer is destroyed could not be
  // reported.
  tool_require(rass_close(file));
}

}  // namespace rv
