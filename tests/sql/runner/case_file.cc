#include "sql/runner/case_file.h"

#include <algorithm>

#include "runtime/text.h"

namespace rv::test {
namespace {

// SQL has no way to write an arbitrary byte, and a case file is to stay readable text.
std::string with_bytes(std::string_view line) {
  constexpr size_t kEscapeSize = 4;
  std::string text(line);
  for (size_t at = 0; (at = text.find("\\x", at)) != std::string::npos; ++at) {
    const auto byte = static_cast<char>(std::stoi(text.substr(at + 2, 2), nullptr, 16));
    text.replace(at, kEscapeSize, 1, byte);
  }
  return text;
}

}  // namespace

std::string_view take_word(std::string_view& text) {
  const std::string_view word = text.substr(0, text.find(' '));
  text = aoctrim(text.substr(word.size()));
  return word;
}

std::vector<Record> parse_case_file(std::string_view text) {
  enum { kBetween, kInSql, kInRows } place = kBetween;
  std::vector<Record> records;
  int number = 0;
  for (std::string_view line : split(text, '\n')) {
    ++number;
    if (line.starts_with('#')) continue;
    if (aoctrim(line).empty()) {
      place = kBetween;
    } else if (place == kBetween) {
      Record& record = records.emplace_back();
      record.line = number;
      record.directive = take_word(line);
      record.arguments = line;
      const bool has_sql = record.directive == "statement" || record.directive == "query" ||
                           record.directive == "script" || record.directive == "values";
      if (has_sql) place = kInSql;
    } else if (place == kInRows) {
      records.back().rows.emplace_back(line);
    } else if (line == "----") {
      place = kInRows;
    } else {
      // Lines are joined as written; the last has no newline after it.
      std::string& sql = records.back().sql;
      if (!sql.empty()) sql += '\n';
      sql += with_bytes(line);
    }
  }
  return records;
}

}  // namespace rv::test
