// Generated source text: templates with named placeholders, and the documentation blocks that the
// generated members carry.
//
// A template is the text of the generated code as it stands, with "$(name)" wherever a field goes.
// Templates hold no logic: which of them is written, and with what fields, is the generator's.

#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rv {

// The two lines that a descriptor getter's documentation carries in every language.
inline constexpr std::string_view kTechniqueLine1 =
    "This method supports advanced RAVONEL programming techniques such as";
inline constexpr std::string_view kTechniqueLine2 = "dynamically modifying the schema.";

// The values of a template's placeholders.
class Fields {
 public:
  Fields() = default;
  Fields(std::initializer_list<std::pair<std::string_view, std::string>> fields);

  // Adds or replaces a field.
  Fields& set(std::string_view name, std::string value);
  const std::string* find(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// The items with ", " between them.
std::string joined(const std::vector<std::string>& items);

// `text` with every "$(name)" replaced by its field. A placeholder without a field is a bug in the
// generator, and asserts.
std::string expand(std::string_view text, const Fields& fields);

// The text of one generated file, written in order.
class SourceText {
 public:
  // Expands the template with the fields.
  void put(std::string_view text, const Fields& fields) { text_ += expand(text, fields); }
  // Writes the text as it stands.
  void raw(std::string_view text) { text_ += text; }
  // A documentation block at four blanks: "    /**", one "     * " line for each entry and
  // "     */". An empty entry is a bare "     *" line, and one also stands before the first "@see"
  // entry. Entries are expanded with the fields.
  void doc(std::initializer_list<std::string_view> entries, const Fields& fields);
  void doc(const std::vector<std::string>& entries, const Fields& fields);
  // The same block with its entries as they stand, for entries that hold names from the schema,
  // which may contain anything.
  void doc(const std::vector<std::string>& entries);

  const std::string& str() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace rv
