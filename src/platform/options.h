// Command-line options, read in the order in which they stand.

#pragma once

#include <optional>
#include <span>
#include <vector>

namespace rv {

struct OptionSpec {
  enum class Argument { kNone, kRequired, kOptional };

  int letter;             // above 255 for an option that has only its long name
  const char* long_name;  // may be null
  Argument argument = Argument::kNone;
};

struct Option {
  static constexpr int kOperand = 1;    // `argument` is a word that is no option
  static constexpr int kInvalid = '?';  // the reader has said why on standard error

  int letter;
  const char* argument;  // null when there is none
};

// The system keeps its place in globals, so only the newest reader may be used.
class OptionReader {
 public:
  // The first word is the name of the program or the command.
  OptionReader(std::span<char*> words, std::vector<OptionSpec> specs);

  std::optional<Option> next();

  // The words from the operand that next() has just returned.
  std::span<char*> from_operand() const { return words_.subspan(position_ - 1); }

 private:
  std::span<char*> words_;
  std::vector<OptionSpec> specs_;
  size_t position_ = 0;
  bool options_ended_ = false;  // by "--"
};

}  // namespace rv
