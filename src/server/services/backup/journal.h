// The backup journal of a database, a text file in the log directory. It has a line for each file
// that a backup has written, and one that closes the backup:
//
//   2024-01-31:12:00:00.250<TAB>0000000000 0000000042 1024 "/backups/full_1.bkp"
//   2024-01-31:12:00:01.7<TAB>0000000000 0000000042 1024 Full Backup Completed

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/ids.h"
#include "runtime/status.h"
#include "runtime/time.h"

namespace rv {

struct BJL_LINE {
  rvs_timestamp date;  // UTC
  ltime first = 0;
  ltime last = 0;
  uint64_t kilobytes = 0;
  std::string message;  // of a closing line only the first word is read back

  bool operator==(const BJL_LINE&) const = default;
};

enum class JournalForm { kFile, kClosing };

sts_status bjl_append(JournalForm form, std::string_view database, const BJL_LINE& line);

// Moves the journal to its numbered older copies, of which `copies` are kept.
sts_status bjl_recycle(std::string_view database, uint32_t copies);

// The backup whose files end the journal, with no line that closes it: it was running when its
// server ended.
struct UnfinishedBackup {
  ltime first = 0;
  ltime last = 0;
  uint64_t kilobytes = 0;
  uint32_t files = 0;
  std::string last_file;
};
std::optional<UnfinishedBackup> bjl_unfinished_backup(std::string_view database);

struct bjl_enumeration {
  std::vector<BJL_LINE> lines;
  std::optional<size_t> cursor;  // none before the journal is read, and after its end
};

// The next line, or null at the end. The first call reads the present journal, or for a `version`
// above 0 that older copy, passing over lines that are damaged. A missing journal is empty.
const BJL_LINE* bjl_enum_next(bjl_enumeration& enumeration, std::string_view database,
                              uint32_t version);

}  // namespace rv
