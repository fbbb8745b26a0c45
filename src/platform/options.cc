#include "platform/options.h"

#include <getopt.h>

#include <climits>
#include <string>

namespace rv {

OptionReader::OptionReader(std::span<char*> words, std::vector<OptionSpec> specs)
    : words_(words), specs_(std::move(specs)) {
  optind = 0;
}

std::optional<Option> OptionReader::next() {
  if (!options_ended_) {
    std::string letters = "-";
    std::vector<option> names;
    for (const OptionSpec& spec : specs_) {
      // As many colons as the number that the long form takes.
      const int argument = static_cast<int>(spec.argument);
      if (spec.letter <= UCHAR_MAX)
        letters += static_cast<char>(spec.letter) + std::string(argument, ':');
      if (spec.long_name) names.push_back({spec.long_name, argument, nullptr, spec.letter});
    }
    names.push_back({});

    const int letter = ::getopt_long(static_cast<int>(words_.size()), words_.data(),
                                     letters.c_str(), names.data(), nullptr);
    position_ = optind;
    if (letter != -1) return Option{letter, optarg};
    options_ended_ = true;
  }
  if (position_ >= words_.size()) return std::nullopt;
  return Option{Option::kOperand, words_[position_++]};
}

}  // namespace rv
