#include "sdl/generators/reserved_names.h"

#include <algorithm>
#include <span>

namespace rv {
namespace {

constexpr const char* kCxxWords[] = {"alignas",       "alignof",     "and",
                                     "and_eq",        "asm",         "auto",
                                     "bitand",        "bitor",       "bool",
                                     "break",         "case",        "catch",
                                     "char",          "char16_t",    "char32_t",
                                     "char8_t",       "class",       "co_await",
                                     "co_return",     "co_yield",    "compl",
                                     "concept",       "const",       "const_cast",
                                     "consteval",     "constexpr",   "constinit",
                                     "continue",      "decltype",    "default",
                                     "delete",        "do",          "double",
                                     "dynamic_cast",  "else",        "enum",
                                     "explicit",      "export",      "extern",
                                     "false",         "float",       "for",
                                     "friend",        "goto",        "if",
                                     "inline",        "int",         "long",
                                     "mutable",       "namespace",   "new",
                                     "noexcept",      "not",         "not_eq",
                                     "nullptr",       "operator",    "or",
                                     "or_eq",         "private",     "protected",
                                     "public",        "register",    "reinterpret_cast",
                                     "requires",      "return",      "short",
                                     "signed",        "sizeof",      "static",
                                     "static_assert", "static_cast", "struct",
                                     "switch",        "template",    "this",
                                     "thread_local",  "throw",       "true",
                                     "try",           "typedef",     "typeid",
                                     "typename",      "union",       "unsigned",
                                     "using",         "virtual",     "void",
                                     "volatile",      "wchar_t",     "while",
                                     "xor",           "xor_eq"};

constexpr const char* kJavaWords[] = {
    "abstract", "assert", "boolean",    "break",     "byte",       "case",      "catch",
    "char",     "class",  "const",      "continue",  "default",    "do",        "double",
    "else",     "enum",   "extends",    "final",     "finally",    "float",     "for",
    "goto",     "if",     "implements", "import",    "instanceof", "int",       "interface",
    "long",     "native", "new",        "package",   "private",    "protected", "public",
    "return",   "short",  "static",     "strictfp",  "super",      "switch",    "synchronized",
    "this",     "throw",  "throws",     "transient", "try",        "void",      "volatile",
    "while",    "true",   "false",      "null",      "var",        "yield",     "record"};

constexpr const char* kPythonWords[] = {
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

// PHP's variables carry a '$', so only its own variable and the class object's accessor matter.
constexpr const char* kPhpWords[] = {"this"};

// Parameters that the generators give the static members and the lookups of every class.
constexpr const char* kCxxOwn[] = {"db"};
constexpr const char* kJavaOwn[] = {"db"};
constexpr const char* kPythonOwn[] = {"db", "self", "filterClass"};
constexpr const char* kPhpOwn[] = {"db", "filterClass"};

bool listed(std::span<const char* const> words, std::string_view name) {
  return std::any_of(words.begin(), words.end(), [&](const char* word) { return name == word; });
}

// The accessor of an attribute or relationship is "get" and its name with a capital first letter.
std::string capitalised(std::string_view name) {
  std::string text(name);
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

}  // namespace

std::optional<std::string> odl_reserved_member_name(SdlLanguage language, std::string_view name,
                                                    bool relationship) {
  std::span<const char*const> words, own;
  const char* language_name = "";
  bool class_accessor = false;  // the stubs have getClass() for the class object
  switch (language) {
    case SdlLanguage::kCxx:
      words = kCxxWords, own = kCxxOwn, language_name = "C++";
      break;
    case SdlLanguage::kJava:
      words = kJavaWords, own = kJavaOwn, language_name = "Java", class_accessor = true;
      break;
    case SdlLanguage::kPython:
      words = kPythonWords, own = kPythonOwn, language_name = "Python", class_accessor = true;
      break;
    case SdlLanguage::kPhp:
      words = kPhpWords, own = kPhpOwn, language_name = "PHP", class_accessor = true;
      break;
    default:
      return std::nullopt;
  }
  if (listed(words, name)) return "it is a reserved word of " + std::string(language_name);
  if (listed(own, name)) {
    return "the " + std::string(language_name) + " stubs use it for a parameter of their own";
  }
  if (class_accessor && capitalised(name) == "Class") {
    return "its accessor getClass() would be that of the class object";
  }
  // PHP names a relationship's iterator after it, as it names the class's own iterators.
  if (language == SdlLanguage::kPhp && relationship &&
      (name == "instance" || name == "ownInstance")) {
    return "its iterator would be the class's own " + std::string(name) + "Iterator()";
  }
  return std::nullopt;
}

}  // namespace rv
