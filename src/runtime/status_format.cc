/*
 * Expands a printf-style text with a list of typed arguments. sts_formatl walks the text, parses
 * each '%' into a placeholder and prints the next argument through fmt. The argument's own kind
 * limits which conversion is used, so a placeholder that disagrees with its argument still prints
 * something sensible. Whatever does not parse as a placeholder is copied as ordinary text.
 */
#include <fmt/printf.h>

#include <optional>

#include "runtime/status.h"

namespace rv {
namespace {

// A placeholder such as "%-8.3I64d".
struct Placeholder {
  std::string_view flags;  // with the width and the precision
  char conversion;
  size_t length;
};

// Expects text to start at the '%'. "%-4.2s" gives flags "-4.2", conversion 's' and length 6;
// "%I64u" gives empty flags, 'u' and length 5. The size prefix is skipped and not kept, because
// fill() supplies its own.
std::optional<Placeholder> parse_placeholder(std::string_view text) {
  const size_t flags_end = text.find_first_not_of("-+ #0123456789.", 1);
  if (flags_end == std::string_view::npos) return std::nullopt;
  const size_t last = text.substr(flags_end).starts_with("I64")
                          ? flags_end + 3
                          : text.find_first_not_of("hlz", flags_end);
  constexpr std::string_view kConversions = "diuxXocsfeEgG%";
  // The size test must come first: it also catches npos, when the text ends inside the prefix.
  if (last >= text.size() || kConversions.find(text[last]) == std::string_view::npos) {
    return std::nullopt;
  }
  return Placeholder{text.substr(1, flags_end - 1), text[last], last + 1};
}

std::string fill(const Placeholder& placeholder, const sts_arg& arg) {
  const auto print = [&](std::string_view conversion, const auto& value) {
    return fmt::sprintf(fmt::format("%{}{}", placeholder.flags, conversion), value);
  };
  const std::string_view asked(&placeholder.conversion, 1);
  const bool real_asked = asked.find_first_of("feEgG") == 0;

  if (arg.kind == sts_arg::Kind::kText) return print("s", arg.text);
  if (arg.kind == sts_arg::Kind::kReal) return print(real_asked ? asked : "g", arg.real);
  if (real_asked) return print(asked, static_cast<double>(arg.integer));
  if (asked == "c") return print(asked, static_cast<char>(arg.integer));
  // These print the 64-bit pattern, so a negative integer appears in two's complement.
  if (asked.find_first_of("xXo") == 0) {
    return print(fmt::format("ll{}", asked), static_cast<uint64_t>(arg.integer));
  }
  return arg.kind == sts_arg::Kind::kSigned ? print("lld", arg.integer)
                                            : print("llu", static_cast<uint64_t>(arg.integer));
}

}  // namespace

std::string sts_formatl(std::string_view format, sts_args args) {
  std::string result;
  auto arg = args.begin();
  while (!format.empty()) {
    const auto placeholder = format[0] == '%' ? parse_placeholder(format) : std::nullopt;
    // "%%" uses up no argument. A placeholder left without an argument prints nothing but is still
    // removed; an unparsed '%' is copied alone, and scanning resumes right after it.
    if (!placeholder || placeholder->conversion == '%') {
      result += format[0];
    } else if (arg != args.end()) {
      result += fill(*placeholder, *arg++);
    }
    format.remove_prefix(placeholder ? placeholder->length : 1);
  }
  return result;
}

}  // namespace rv
