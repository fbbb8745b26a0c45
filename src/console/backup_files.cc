#include "console/backup_files.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>

#include "runtime/config.h"
#include "runtime/text.h"

namespace rv::console {
namespace {

constexpr int kStampFields = 7;
constexpr int64_t kMicrosPerSecond = 1'000'000;

bool parse_stamp(const std::string& text, rvs_timestamp& stamp) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  long fraction = 0;
  int end = 0;
  if (std::sscanf(text.c_str(), "%04d-%02d-%02d:%02d:%02d:%02d.%ld%n", &year, &month, &day, &hour,
                  &minute, &second, &fraction, &end) != kStampFields ||
      static_cast<size_t>(end) != text.size()) {
    return false;
  }
  rvs_time_fields fields;
  fields.year = static_cast<uint16_t>(year);
  fields.month = static_cast<uint16_t>(month);
  fields.day = static_cast<uint16_t>(day);
  fields.hour = static_cast<uint16_t>(hour);
  fields.minute = static_cast<uint16_t>(minute);
  fields.second = static_cast<uint16_t>(second);
  fields.microsecond = static_cast<uint32_t>(fraction % kMicrosPerSecond);
  return rvs_time_build(fields, stamp) == TimeResult::kOk;
}

uint64_t ceiling(uint64_t a, uint64_t b) { return b == 0 ? 0 : (a + b - 1) / b; }

}  // namespace

uint64_t dba_slice_kb(uint64_t kb, uint32_t slices, uint64_t page_kb) {
  if (slices <= 1 || page_kb == 0) return kb;
  const uint64_t pages = ceiling(kb, page_kb);
  uint64_t per_slice = ceiling(pages, slices);
  while (per_slice < kMinSlicePages && slices >= 2) per_slice = ceiling(pages, --slices);
  return per_slice * page_kb;
}

sts_status dba_parse_journal_line(std::string_view line, JournalEntry& entry) {
  constexpr int kFields = 5;
  const std::string text(line);
  // Room for any field of the line.
  std::string stamp(text.size() + 1, '\0'), message(text.size() + 1, '\0');
  unsigned first = 0, last = 0;
  uint64_t size = 0;
  int fields = std::sscanf(text.c_str(), "%s\t%010u %010u %" SCNu64 " \"%[^\t\n\r\"']\"", &stamp[0],
                           &first, &last, &size, &message[0]);
  if (fields != kFields) {
    fields = std::sscanf(text.c_str(), "%s\t%010u %010u %" SCNu64 " %s", &stamp[0], &first, &last,
                         &size, &message[0]);
  }
  if (fields != kFields) return sts::adm::READFAIL;
  stamp.resize(stamp.find('\0'));
  message.resize(std::min(message.find('\0'), kMaxJournalMessage));
  JournalEntry parsed;
  if (!parse_stamp(stamp, parsed.stamp)) return sts::adm::READFAIL;
  parsed.message = std::move(message);
  parsed.size_kb = size;
  parsed.first = first;
  parsed.last = last;
  entry = std::move(parsed);
  return sts::OK;
}

std::string dba_journal_path(std::string_view database, uint32_t version) {
  const std::string path = sts_format("%s/%s.bjl", cfg_log_directory(), database);
  return version == 0 ? path : sts_format("%s_%d", path, version);
}

sts_status dba_read_backup_journal(std::string_view database, uint32_t version,
                                   std::vector<JournalEntry>& entries) {
  entries.clear();
  std::ifstream file(dba_journal_path(database, version));
  if (!file) return sts::adm::NOFILE;
  for (std::string line; std::getline(file, line);) {
    if (line.ends_with('\r')) line.pop_back();
    JournalEntry entry;
    if (const sts_status status = dba_parse_journal_line(line, entry); failed(status)) {
      entries.clear();
      return status;
    }
    entries.push_back(std::move(entry));
  }
  return sts::OK;
}

}  // namespace rv::console
