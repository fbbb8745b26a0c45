/*
 * Turns the fenced blocks of a page into steps to run, and decides whether printed lines fit the
 * shown ones. page_steps cuts the page into blocks, makes a step of each console command and
 * gathers sql and text blocks into one session, which a console block or the end of the page
 * closes. Blocks are views into the page, so its text must outlive the parsing, while the returned
 * steps own their strings. For the comparison, matches_from handles "..." across lines by trying
 * every length, and line_matches handles it within a line. Printed text should pass through
 * output_lines first, since shown session output did.
 */
#include "system/docs/page.h"

#include <regex>

namespace rv::test {
namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kPrompt = "$ ";
constexpr std::string_view kAnything = "...";

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // Without the test for npos, end + 1 would wrap to 0 and the loop would never end. A final
    // line feed adds no empty line: "a\n" is one line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

struct Block {
  std::string language;
  std::vector<std::string_view> lines;
};

// A block is stored when its closing fence is met, so one left open at the end of the page is
// dropped. While a block is open, any line that begins with the fence closes it, whatever follows
// on that line.
std::vector<Block> blocks_of(std::string_view page) {
  std::vector<Block> blocks;
  std::optional<Block> open;
  for (const std::string_view line : split_lines(page)) {
    if (!line.starts_with(kFence)) {
      if (open) open->lines.push_back(line);
    } else if (open) {
      blocks.push_back(std::move(*open));
      open.reset();
    } else {
      open = Block{std::string(line.substr(kFence.size())), {}};
    }
  }
  return blocks;
}

void add_commands(const Block& block, std::vector<PageStep>& steps) {
  std::optional<ShellCommand> current;
  bool continued = false;
  const auto finish = [&] {
    if (current) steps.push_back({std::move(current), {}});
    current.reset();
  };
  for (const std::string_view line : block.lines) {
    if (continued) {
      // The backslash and the line feed both stay in the command, as bash itself joins the lines.
      current->command += "\n" + std::string(line);
    } else if (line.starts_with(kPrompt)) {
      finish();
      current = ShellCommand{std::string(line.substr(kPrompt.size())), {}};
    } else if (current) {
      current->shown.emplace_back(line);
    }
    // A command can continue only while it has no output yet, so an output line that ends in a
    // backslash is not taken for a part of the command.
    continued = current && current->shown.empty() && line.ends_with('\\');
  }
  finish();
}

// "..." in a shown line stands for any text.
bool line_matches(const std::string& shown, const std::string& printed) {
  if (shown.find(kAnything) == std::string::npos) return shown == printed;
  std::string pattern;
  for (size_t at = 0;;) {
    const size_t next = shown.find(kAnything, at);
    for (const char c : shown.substr(at, next - at)) {
      // Escaping keeps signs literal: "(x)" becomes \(x\) and does not match a printed "x".
      if (!std::isalnum(static_cast<unsigned char>(c))) pattern += '\\';
      pattern += c;
    }
    if (next == std::string::npos) break;
    pattern += ".*";
    at = next + kAnything.size();
  }
  return std::regex_match(printed, std::regex(pattern));
}

bool matches_from(const std::vector<std::string>& shown, size_t s,
                  const std::vector<std::string>& printed, size_t p) {
  if (s == shown.size()) return p == printed.size();
  if (shown[s] == kAnything) {
    // The bound includes printed.size(), so "..." may stand for no lines or for all that are left.
    // Shown a, ..., d against a, b, c, d tries skip 1 and 2 in vain and succeeds at 3.
    for (size_t skip = p; skip <= printed.size(); ++skip) {
      if (matches_from(shown, s + 1, printed, skip)) return true;
    }
    return false;
  }
  return p < printed.size() && line_matches(shown[s], printed[p]) &&
         matches_from(shown, s + 1, printed, p + 1);
}

}  // namespace

std::vector<PageStep> page_steps(std::string_view page) {
  std::vector<PageStep> steps;
  std::optional<SqlSession> session;
  const auto finish_session = [&] {
    if (session) steps.push_back({{}, std::move(session)});
    // Moving from an optional leaves it engaged, so without the reset the next sql block would add
    // to the moved-from session.
    session.reset();
  };
  for (const Block& block : blocks_of(page)) {
    if (block.language == "console") {
      finish_session();
      add_commands(block, steps);
    } else if (block.language == "sql") {
      if (!session) session.emplace();
      for (const std::string_view line : block.lines)
        session->statements += std::string(line) + "\n";
    } else if (block.language == "text" && session) {
      std::string text;
      for (const std::string_view line : block.lines) text += std::string(line) + "\n";
      session->shown.push_back(output_lines(text));
    }
  }
  finish_session();
  return steps;
}

std::vector<std::string> output_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string_view line : split_lines(text)) {
    const size_t end = line.find_last_not_of(" \t\r");
    lines.emplace_back(end == std::string_view::npos ? "" : line.substr(0, end + 1));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool matches(const std::vector<std::string>& shown, const std::vector<std::string>& printed) {
  return matches_from(shown, 0, printed, 0);
}

std::vector<std::string> without_prompts(const std::vector<std::string>& printed) {
  static const std::regex prompts(R"(^((sql>( |$))|( *[0-9]+>( |$)))+)");
  std::vector<std::string> lines;
  for (const std::string& line : printed) lines.push_back(std::regex_replace(line, prompts, ""));
  // Taking off a prompt can leave an empty last line, so the lines are trimmed a second time.
  return output_lines([&] {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }());
}

bool shows_in_order(const std::vector<std::vector<std::string>>& shown,
                    const std::vector<std::string>& printed, size_t& missing) {
  size_t from = 0;
  for (missing = 0; missing < shown.size(); ++missing) {
    const std::vector<std::string>& run = shown[missing];
    bool found = false;
    for (size_t at = from; !found && at + run.size() <= printed.size(); ++at) {
      const std::vector<std::string> slice(printed.begin() + at, printed.begin() + at + run.size());
      if (matches(run, slice)) {
        found = true;
        // The first place that fits is taken and the next run is looked for only behind it, so
        // runs can neither overlap nor swap their order.
        from = at + run.size();
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace rv::test
