// The files of the console's backups: the cut of a backup into slices, and the reader of a
// database's backup journal, which it reads from the log directory without asking the server.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/ids.h"
#include "runtime/status.h"
#include "runtime/time.h"

namespace rv::console {

// The KB of each slice when a backup of `kb` is cut into at most `slices` files: whole pages, and
// fewer files when that keeps each at kMinSlicePages or more. The whole backup for 0 or 1 slice.
inline constexpr uint64_t kMinSlicePages = 10;
uint64_t dba_slice_kb(uint64_t kb, uint32_t slices, uint64_t page_kb);

struct JournalEntry {
  std::string message;  // at most kMaxJournalMessage characters
  uint64_t size_kb = 0;
  ltime first = 0;
  ltime last = 0;
  rvs_timestamp stamp;  // UTC

  bool operator==(const JournalEntry&) const = default;
};

inline constexpr size_t kMaxJournalMessage = 255;

// ADM-F-READFAIL for a line that is not "<stamp>\t<from> <to> <size> <message>", where the stamp is
// "YYYY-MM-DD:hh:mm:ss.<microseconds>" and the message is one word or a quoted text.
sts_status dba_parse_journal_line(std::string_view line, JournalEntry& entry);

// <log directory>/<database>.bjl, or its older copy .bjl_<version>.
std::string dba_journal_path(std::string_view database, uint32_t version);

// The entries in file order. ADM-F-NOFILE when the journal cannot be opened; ADM-F-READFAIL, and
// no entries, when one line is malformed.
sts_status dba_read_backup_journal(std::string_view database, uint32_t version,
                                   std::vector<JournalEntry>& entries);

}  // namespace rv::console
