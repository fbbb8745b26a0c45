// The records of a case file; ../README.md describes them.

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rv::test {

struct Record {
  int line = 0;
  std::string directive;  // the first word
  std::string arguments;  // the rest of that line
  std::string sql;
  std::vector<std::string> rows;  // after "----"
};

std::vector<Record> parse_case_file(std::string_view text);

// Takes the first word off `text`.
std::string_view take_word(std::string_view& text);

}  // namespace rv::test
