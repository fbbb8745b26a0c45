/*
 * Keeps the journal as one text line per entry. Appending formats a line and syncs it to disk;
 * both ways of reading load the whole file through read_lines(), which drops what parse_line()
 * refuses. A quote after the numbers tells a file's line from a closing one.
 */
#include "server/services/backup/journal.h"

#include <fmt/core.h>

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "runtime/config.h"
#include "runtime/files.h"

namespace rv {
namespace {

// For the database "db", version 0 is db.bjl and version 2 is db.bjl_2, the name under which
// bjl_recycle() leaves that copy.
std::string journal_path(std::string_view database, uint32_t version = 0) {
  const std::string path = sts_format("%s/%s.bjl", cfg_log_directory(), database);
  return version == 0 ? path : sts_format("%s_%u", path, version);
}

// The microseconds are a plain count, not a decimal fraction: 250 is written as .250 and 7 as .7,
// and parse_line() reads the same numbers back.
std::string format_line(JournalForm form, const BJL_LINE& line) {
  const rvs_time_fields t = rvs_time_split(line.date);
  const std::string_view quote = form == JournalForm::kFile ? "\"" : "";
  return fmt::format("{:04}-{:02}-{:02}:{:02}:{:02}:{:02}.{}\t{:010} {:010} {} {}{}{}\n", t.year,
                     t.month, t.day, t.hour, t.minute, t.second, t.microsecond, line.first,
                     line.last, line.kilobytes, quote, line.message, quote);
}

std::optional<BJL_LINE> parse_line(const std::string& text, JournalForm* form = nullptr) {
  BJL_LINE line;
  rvs_time_fields t;
  int message_start = 0;
  std::sscanf(text.c_str(), "%4hu-%2hu-%2hu:%2hu:%2hu:%2hu.%6u %10u %10u %19" SCNu64 " %n", &t.year,
              &t.month, &t.day, &t.hour, &t.minute, &t.second, &t.microsecond, &line.first,
              &line.last, &line.kilobytes, &message_start);
  // %n is reached only after all the fields before it have matched, so 0 means that the line broke
  // off or is malformed.
  if (message_start == 0 || rvs_time_build(t, line.date) != TimeResult::kOk) return std::nullopt;

  const std::string_view rest = std::string_view(text).substr(message_start);
  if (form) *form = rest.starts_with('"') ? JournalForm::kFile : JournalForm::kClosing;
  if (!rest.starts_with('"')) {
    // Searching from the end keeps quotes inside a path. If the only quote is the opening one, at
    // 0, the message stays empty and the line is refused.
    line.message = rest.substr(0, rest.find_first_of(" \t"));
  } else if (const size_t closing = rest.rfind('"'); closing > 0) {
    line.message = rest.substr(1, closing - 1);
  }
  if (line.message.empty()) return std::nullopt;
  return line;
}

std::vector<BJL_LINE> read_lines(const std::string& path,
                                 std::vector<JournalForm>* forms = nullptr) {
  std::string contents;
  if (failed(ft_readfile(path, ReadMode::kText, contents))) return {};
  std::vector<BJL_LINE> lines;
  std::istringstream stream(contents);
  for (std::string text; std::getline(stream, text);) {
    JournalForm form{};
    if (auto line = parse_line(text, &form)) {
      lines.push_back(std::move(*line));
      // Pushed only along with a line, so both vectors share their indices.
      if (forms) forms->push_back(form);
    }
  }
  return lines;
}

}  // namespace

sts_status bjl_append(JournalForm form, std::string_view database, const BJL_LINE& line) {
  File file;
  if (const SystemError error =
          file.open(journal_path(database), {.write = true,
                                             .creation = OpenOptions::Creation::kIfMissing,
                                             .append = true,
                                             .permissions = kPrivateFile})) {
    return sts_from_system(error);
  }
  const SystemError error = file.write(format_line(form, line));
  return sts_from_system(error ? error : file.sync());
}

sts_status bjl_recycle(std::string_view database, uint32_t copies) {
  return ft_newversions(journal_path(database), static_cast<int>(copies));
}

// One pass over the present journal: a file's line opens or extends a candidate, and a closing
// line drops it without comparing `first` and `last`. What is left at the end is unfinished.
std::optional<UnfinishedBackup> bjl_unfinished_backup(std::string_view database) {
  std::vector<JournalForm> forms;
  const std::vector<BJL_LINE> lines = read_lines(journal_path(database), &forms);
  std::optional<UnfinishedBackup> open;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (forms[i] == JournalForm::kClosing) {
      open.reset();
      continue;
    }
    // A line of another backup's file, after one that nothing closed, begins another backup.
    if (!open || open->first != lines[i].first || open->last != lines[i].last) {
      open = UnfinishedBackup{.first = lines[i].first, .last = lines[i].last};
    }
    open->kilobytes += lines[i].kilobytes;
    ++open->files;
    open->last_file = lines[i].message;
  }
  return open;
}

// The line belongs to the enumeration and lasts until the journal is read again. `database` and
// `version` count only when there is no cursor; after the null, another call starts over from the
// file.
const BJL_LINE* bjl_enum_next(bjl_enumeration& enumeration, std::string_view database,
                              uint32_t version) {
  auto& [lines, cursor] = enumeration;
  if (!cursor) {
    lines = read_lines(journal_path(database, version));
    cursor = 0;
  }
  if (*cursor < lines.size()) return &lines[(*cursor)++];
  cursor.reset();
  return nullptr;
}

}  // namespace rv
