/*
 * Fills $(name) placeholders in source templates and writes documentation comments from the
 * results. Fields holds the values by name, expand puts them into a text, and the SourceText::doc
 * overloads lead to the last one, which appends the finished block to the text.
 */
#include "sdl/generators/template.h"

#include <cassert>

namespace rv {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

Fields::Fields(std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  for (const auto& [name, value] : fields) set(name, value);
}

// Replaces the value of a name already held, so each name occurs once and the last value given
// wins, in the constructor's list too.
Fields& Fields::set(std::string_view name, std::string value) {
  for (auto& [held, text] : fields_) {
    if (held == name) {
      text = std::move(value);
      return *this;
    }
  }
  fields_.emplace_back(std::string(name), std::move(value));
  return *this;
}

// The pointer goes into `fields_`, so a later `set` may invalidate it.
const std::string* Fields::find(std::string_view name) const {
  for (const auto& [held, text] : fields_) {
    if (held == name) return &text;
  }
  return nullptr;
}

// Inserted values are not searched again, so a value containing "$(" is copied as it is.
std::string expand(std::string_view text, const Fields& fields) {
  std::string result;
  result.reserve(text.size() + text.size() / 4);
  size_t from = 0;
  for (size_t open = text.find("$("); open != std::string_view::npos;
       open = text.find("$(", from)) {
    const size_t close = text.find(')', open);
    assert(close != std::string_view::npos);
    result.append(text, from, open - from);
    const std::string* value = fields.find(text.substr(open + 2, close - open - 2));
    assert(value && "a placeholder without a field");
    if (value) result += *value;
    from = close + 1;
  }
  result.append(text, from);
  return result;
}

void SourceText::doc(std::initializer_list<std::string_view> entries, const Fields& fields) {
  doc(std::vector<std::string>(entries.begin(), entries.end()), fields);
}

void SourceText::doc(const std::vector<std::string>& entries, const Fields& fields) {
  std::vector<std::string> expanded;
  for (const std::string& entry : entries) expanded.push_back(expand(entry, fields));
  doc(expanded);
}

void SourceText::doc(const std::vector<std::string>& entries) {
  text_ += "    /**\n";
  bool seen = false;
  for (const std::string& entry : entries) {
    // Only the first "@see" gets an empty line before it, which keeps the references together.
    if (entry.starts_with("@see") && !seen) {
      seen = true;
      text_ += "     *\n";
    }
    text_ += entry.empty() ? std::string("     *\n") : "     * " + entry + "\n";
  }
  text_ += "     */\n";
}

}  // namespace rv
