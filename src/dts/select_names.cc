#include "dts/select_names.h"

#include <cctype>

#include "runtime/text.h"

namespace rv::dts {
namespace {

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The pieces of the text between separators at the top level: outside quotes and parentheses.
// `stop` ends the text at a top-level word (such as FROM); its position is returned through it.
std::vector<std::string_view> top_level_items(std::string_view text, std::string_view stop,
                                              size_t& stop_at) {
  std::vector<std::string_view> items;
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  stop_at = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && c == ',') {
      items.push_back(text.substr(start, i - start));
      start = i + 1;
    } else if (depth == 0 && !stop.empty() && (i == 0 || !is_name_char(text[i - 1])) &&
               i + stop.size() <= text.size() &&
               equal_ignoring_case(text.substr(i, stop.size()), stop) &&
               (i + stop.size() == text.size() || !is_name_char(text[i + stop.size()]))) {
      stop_at = i;
      break;
    }
  }
  items.push_back(
      text.substr(start, (stop_at == std::string_view::npos ? text.size() : stop_at) - start));
  return items;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// The names of a dotted path, or nothing when the text is something else.
std::optional<std::vector<std::string>> path_of(std::string_view text) {
  std::vector<std::string> names(1);
  for (const char c : text) {
    if (c == '.') {
      if (names.back().empty()) return std::nullopt;
      names.emplace_back();
    } else if (names.back().empty() ? is_name_start(c) : is_name_char(c)) {
      names.back() += c;
    } else {
      return std::nullopt;
    }
  }
  if (names.back().empty()) return std::nullopt;
  return names;
}

// The words that name what the statement selects from: its class and its range variable.
std::vector<std::string> selected_from(std::string_view from) {
  std::vector<std::string> words;
  size_t i = 0;
  const auto word = [&] {
    while (i < from.size() && std::isspace(static_cast<unsigned char>(from[i]))) ++i;
    std::string w;
    while (i < from.size() && (is_name_char(from[i]) || from[i] == '.')) w += from[i++];
    return w;
  };
  std::string name = word();
  if (!name.empty()) words.push_back(name);
  std::string next = word();
  if (equal_ignoring_case(next, "AS")) next = word();
  static constexpr const char* kClauses[] = {"WHERE", "ORDER", "GROUP", "HAVING", "UNION"};
  for (const char* clause : kClauses) {
    if (equal_ignoring_case(next, clause)) next.clear();
  }
  if (!next.empty()) words.push_back(next);
  return words;
}

}  // namespace

namespace {

// Each column's item as a path from the selected class (its range variable taken off), or nothing
// for an item that is not a path. Nothing at all when the items are not one a column; `star` when
// the list is "*" alone, which gives the class's attributes.
std::optional<std::vector<std::optional<std::vector<std::string>>>> column_paths(
    std::string_view statement, size_t columns, bool& star) {
  star = false;
  std::string_view text = trimmed(statement);
  constexpr std::string_view kSelect = "SELECT";
  if (text.size() < kSelect.size() ||
      !equal_ignoring_case(text.substr(0, kSelect.size()), kSelect)) {
    return std::nullopt;
  }
  text.remove_prefix(kSelect.size());
  size_t from = 0;
  const std::vector<std::string_view> items = top_level_items(text, "FROM", from);
  if (from == std::string_view::npos) return std::nullopt;
  if (items.size() == 1 && trimmed(items[0]) == "*") {
    star = true;
    return std::nullopt;
  }
  // The query gives each column of an item; an item that makes several puts them off.
  if (items.size() != columns) return std::nullopt;
  const std::vector<std::string> range = selected_from(text.substr(from + 4));
  std::vector<std::optional<std::vector<std::string>>> paths(columns);
  for (size_t c = 0; c < columns; ++c) {
    std::string_view item = trimmed(items[c]);
    if (c == 0) {
      for (const char* quantifier : {"DISTINCT", "ALL"}) {
        const std::string_view word(quantifier);
        if (item.size() > word.size() && equal_ignoring_case(item.substr(0, word.size()), word) &&
            std::isspace(static_cast<unsigned char>(item[word.size()]))) {
          item = trimmed(item.substr(word.size()));
        }
      }
    }
    std::optional<std::vector<std::string>> path = path_of(item);
    if (!path) continue;
    if (path->size() > 1) {
      for (const std::string& word : range) {
        if (equal_ignoring_case(word, path->front())) {
          path->erase(path->begin());
          break;
        }
      }
    }
    paths[c] = std::move(path);
  }
  return paths;
}

}  // namespace

std::vector<std::optional<std::string>> dts_select_path_names(std::string_view statement,
                                                              size_t columns) {
  std::vector<std::optional<std::string>> names(columns);
  bool star = false;
  const auto paths = column_paths(statement, columns, star);
  if (!paths) return names;
  for (size_t c = 0; c < columns; ++c) {
    const auto& path = (*paths)[c];
    if (!path || path->size() < 2) continue;
    std::string joined;
    for (const std::string& name : *path) joined += (joined.empty() ? "" : ".") + name;
    names[c] = joined;
  }
  return names;
}

std::vector<std::optional<std::vector<std::string>>> dts_select_column_paths(
    std::string_view statement, const std::vector<std::string>& column_names) {
  const size_t columns = column_names.size();
  bool star = false;
  auto paths = column_paths(statement, columns, star);
  std::vector<std::optional<std::vector<std::string>>> all(columns);
  for (size_t c = 0; c < columns; ++c) {
    if (star) {
      all[c] = std::vector<std::string>{column_names[c]};
    } else if (paths) {
      all[c] = std::move((*paths)[c]);
    }
  }
  return all;
}

}  // namespace rv::dts
