/*
 * Holds the tables of binding_names.cc equal to the bindings under tests/system/sdl/stubs, and
 * php_builtin_classes() equal to the PHP at hand. Each test gathers the declared names, brings the
 * table to the same text form and compares the two, so that a missing row fails as a stale one
 * does. For C++, g++ preprocesses the headers and Declarations picks the names out of the result;
 * Java is read from its directory tree; Python and PHP scripts print one name a line into a
 * scratch file. The tests therefore need g++, python3 and php on the path.
 */
#include "sdl/generators/binding_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sdl/generators/reserved_names.h"
#include "support/process.h"
#include "support/scratch.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

const std::string kBindings = RAVONEL_SOURCE_DIR "/tests/system/sdl/stubs";
// Must stay below kBindings: both are built at start-up, in the order in which they are defined.
const std::string kHeaders = kBindings + "/cxx";

// "scope::name" of a declaration, "#name" of a macro.
std::string key(std::string_view scope, std::string_view name) {
  // The root gives a leading "::", so RvOid there becomes "::RvOid", while RvAnyArray in
  // ravonel::detail becomes "ravonel::detail::RvAnyArray". Scope() relies on that prefix being two
  // characters long.
  return scope.empty() ? "::" + std::string(name) : std::string(scope) + "::" + std::string(name);
}

// The headers after the preprocessor, which expands the macros that declare names; the standard
// library's headers are left out, so that only the binding's own text remains.
std::string preprocessed(const fs::path& scratch) {
  const fs::path std_headers = scratch / "std";
  fs::create_directories(std_headers);
  // Empty files satisfy the bindings' includes of <ostream> and <string>, since -nostdinc++ hides
  // the real ones. A binding header that includes another C++ standard header needs its name added
  // here, or g++ fails.
  for (const char* header : {"ostream", "string"}) std::ofstream(std_headers / header);
  const fs::path unit = scratch / "unit.cc";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before g++ reads it.
  std::ofstream(unit)
      << "#include <ravonelCXX.h>\n"
      << "#include <ravonel/reflect/RvObject.h>\n#include <ravonel/reflect/RvClass.h>\n"
      << "#include <ravonel/reflect/RvIndex.h>\n"
      << "#include <ravonel/reflect/RvEntryPointDictionary.h>\n";
  const std::string out = scratch / "unit.ii";
  // The second "g++" becomes the shell's $0 and the rest its "$@"; exec makes the status waited
  // for that of g++ itself. -dD keeps the #define lines in the output, which plain -E would drop,
  // and Declarations needs them for the macros.
  test::Process g({"/bin/sh", "-c", "exec g++ \"$@\"", "g++", "-std=c++17", "-E", "-dD",
                   "-nostdinc++", "-isystem", std_headers, "-I", kHeaders, unit, "-o", out},
                  {}, scratch / "log");
  EXPECT_EQ(g.wait(), 0) << test::file_text(scratch / "log");
  return test::file_text(out);
}

// The names that the preprocessed text of the files under `root` declares at namespace scope, and
// its macros. Enough of C++ for declarations: namespaces, typedefs, enums and their enumerators,
// classes, templates, functions.
class Declarations {
 public:
  // Filters the text by its line markers, then parses what is left as one piece, so a declaration
  // that spans lines stays whole. Text before the first marker is dropped, as `ours` starts false.
  Declarations(const std::string& text, const std::string& root) {
    std::string code;
    bool ours = false;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      // A line marker names the file that the lines after it come from.
      if (line.starts_with("# ") && line.find('"') != std::string::npos) {
        // The slash keeps a sibling directory whose name merely begins like `root` from matching.
        ours = line.substr(line.find('"') + 1).starts_with(root + "/");
        continue;
      }
      if (!ours) continue;
      if (line.starts_with("#define ")) {
        // 8 is the length of "#define ". The scan stops at the first character that cannot be in a
        // name, so "#define RV_ACCESSORS(x) ..." gives "#RV_ACCESSORS". An #undef removes nothing:
        // a macro defined for a while still counts.
        size_t n = 8;
        while (n < line.size() && (std::isalnum(uint8_t(line[n])) || line[n] == '_')) ++n;
        names_.insert("#" + line.substr(8, n - 8));
      } else if (!line.starts_with("#")) {
        code += line + "\n";
      }
    }
    Tokenize(code);
    Scope("");
  }
  const std::set<std::string>& names() const { return names_; }

 private:
  // Comments need no case here, since the preprocessor has removed them. Numbers and literals all
  // become "0", which identifier() rejects, so a brace or semicolon inside quotes cannot upset the
  // parser.
  void Tokenize(const std::string& code) {
    for (size_t i = 0; i < code.size();) {
      const char c = code[i];
      if (std::isspace(uint8_t(c))) {
        ++i;
      } else if (std::isalpha(uint8_t(c)) || c == '_') {
        size_t j = i;
        while (j < code.size() && (std::isalnum(uint8_t(code[j])) || code[j] == '_')) ++j;
        tokens_.push_back(code.substr(i, j - i));
        i = j;
      } else if (std::isdigit(uint8_t(c))) {
        while (i < code.size() && std::isalnum(uint8_t(code[i]))) ++i;
        tokens_.push_back("0");
      } else if (c == '"' || c == '\'') {
        size_t j = i + 1;
        while (j < code.size() && code[j] != c) j += code[j] == '\\' ? 2 : 1;
        tokens_.push_back("0");
        i = j + 1;
      } else if (code.compare(i, 2, "::") == 0) {
        // Kept as one token, so that Declaration() can recognise a qualifier by looking one token
        // ahead.
        tokens_.push_back("::");
        i += 2;
      } else {
        tokens_.push_back(std::string(1, c));
        ++i;
      }
    }
  }
  // Past the end it gives an empty string, which equals no token; being static, it is safe to
  // return by reference.
  const std::string& peek() const {
    static const std::string end;
    return at_ < tokens_.size() ? tokens_[at_] : end;
  }
  static bool identifier(const std::string& t) {
    return !t.empty() && (std::isalpha(uint8_t(t[0])) || t[0] == '_');
  }
  // Skips a balanced group that begins at the current token.
  void SkipGroup(const std::string& open, const std::string& close) {
    // Stops one past the closing token. As ">" is always a token of its own, the two that end
    // "<class T, class U = A<B>>" close one level each: the depth runs 1, 2, 1, 0.
    int depth = 0;
    do {
      if (peek() == open) ++depth;
      if (peek() == close) --depth;
      ++at_;
    } while (depth > 0 && at_ < tokens_.size());
  }
  // Reads declarations until the "}" that closes the scope, and leaves that token to the caller.
  // All the methods move the same cursor, at_, so each branch must end on the first token after
  // its declaration.
  void Scope(const std::string& scope) {
    while (at_ < tokens_.size() && peek() != "}") {
      const std::string t = peek();
      if (t == "namespace") {
        const std::string name = tokens_[++at_];
        names_.insert(key(scope, name));
        at_ += 2;  // the name and "{"
        // key() gives "::ravonel" for a namespace at the root, and the first two characters are
        // cut to make the scope "ravonel"; one nested in it is already "ravonel::detail" and is
        // kept whole.
        Scope(key(scope, name).substr(scope.empty() ? 2 : 0));
        ++at_;
      } else if (t == "template") {
        ++at_;
        // Only the parameter list is skipped; the class or function behind it is read by the next
        // turn of the loop.
        SkipGroup("<", ">");
      } else if (t == "enum") {
        names_.insert(key(scope, tokens_[++at_]));
        at_ += 2;
        // `first` holds at the start and after a comma, so names within a value are passed over:
        // "{ A = 1, B = A }" records A and B once each, at their own places. They go into the
        // surrounding scope, as the enumerators of an unscoped enum do.
        for (bool first = true; peek() != "}"; ++at_) {
          if (first && identifier(peek())) names_.insert(key(scope, peek()));
          first = peek() == ",";
        }
        at_ += 2;
      } else if (t == "class" || t == "struct" || t == "union") {
        names_.insert(key(scope, tokens_[++at_]));
        while (peek() != ";" && peek() != "{") ++at_;
        if (peek() == "{") SkipGroup("{", "}");
        ++at_;
      } else {
        Declaration(scope);
      }
    }
  }
  // A typedef, a variable or a function: the name before the first parenthesis, or the last one.
  void Declaration(const std::string& scope) {
    std::string name;
    bool qualified = false;
    bool found = false;
    while (at_ < tokens_.size() && peek() != ";" && peek() != "{") {
      // The first parenthesis settles the name: in "inline RvOid f(int a) const_expr", `name`
      // passes through inline and RvOid to f, and neither the parameters nor later words replace
      // it.
      if (peek() == "(" && !found) {
        found = true;
        SkipGroup("(", ")");
        continue;
      }
      if (!found && identifier(peek())) {
        qualified = at_ + 1 < tokens_.size() && tokens_[at_ + 1] == "::";
        if (!qualified) name = peek();
      }
      ++at_;
    }
    if (peek() == "{") SkipGroup("{", "}");
    // A function's body ends without a semicolon, while a braced initializer has one after it. A
    // stray ";" is consumed here too and records nothing.
    if (peek() == ";") ++at_;
    if (!name.empty() && !qualified) names_.insert(key(scope, name));
  }

  std::vector<std::string> tokens_;
  size_t at_ = 0;
  // Ordered, as std::set_difference requires of both its ranges.
  std::set<std::string> names_;
};

TEST(CxxBinding, TheTableHoldsEveryNameThatTheBindingsHeadersDeclare) {
  test::ScratchDirectory scratch;
  const Declarations headers(preprocessed(scratch.path()), kHeaders);
  std::set<std::string> table;
  for (const CxxBindingName& named : cxx_binding_names()) {
    // `unqualified` has no part in the key, so a wrong value of that flag does not show in this
    // test.
    table.insert(named.macro ? "#" + std::string(named.name) : key(named.scope, named.name));
  }
  // Stops here when the preprocessing or the parsing yielded next to nothing; otherwise nearly the
  // whole table would be listed as stale.
  ASSERT_GT(headers.names().size(), 20u);
  std::vector<std::string> missing, stale;
  std::set_difference(headers.names().begin(), headers.names().end(), table.begin(), table.end(),
                      std::back_inserter(missing));
  std::set_difference(table.begin(), table.end(), headers.names().begin(), headers.names().end(),
                      std::back_inserter(stale));
  EXPECT_THAT(missing, testing::IsEmpty()) << "declared by the headers, missing from the table";
  EXPECT_THAT(stale, testing::IsEmpty()) << "in the table, declared by no header";
}

// Takes a copy, so the caller's list keeps its order. Duplicates stay, so a row entered twice
// fails the comparisons that use this, unlike in the C++ test with its sets.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(JavaBinding, TheTablesHoldEveryPackageAndClassOfTheBinding) {
  std::vector<std::string> packages, classes;
  const fs::path root = kBindings + "/java";
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // The extension goes while the name is still a path; only then do the slashes become dots.
    std::string name = fs::relative(entry.path(), root).replace_extension();
    std::replace(name.begin(), name.end(), '/', '.');
    if (entry.is_directory()) packages.push_back(name);
    if (entry.path().extension() == ".java") classes.push_back(name);
  }
  const auto texts = [](std::span<const std::string_view> names) {
    return sorted(std::vector<std::string>(names.begin(), names.end()));
  };
  EXPECT_EQ(sorted(packages), texts(java_binding_packages()));
  EXPECT_EQ(sorted(classes), texts(java_binding_classes()));
}

TEST(PyBinding, TheTablesHoldEveryModuleAndEveryNameThatItsModulesDeclare) {
  test::ScratchDirectory scratch;
  const std::string root = kBindings + "/python";
  std::vector<std::string> modules;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().extension() == ".py") modules.push_back(entry.path().stem());
  }
  // The script parses the modules without importing them, so their code does not run. Names
  // brought in by "from ... import" count, under their alias if they have one. An assignment to
  // anything but a plain name has no `id` and ends the script with an error, which the status
  // check reports.
  std::vector<std::string> command = {"/usr/bin/env", "python3", "-c", R"(
import ast, sys, os
for path in sys.argv[1:]:
    module = os.path.splitext(os.path.basename(path))[0]
    for node in ast.parse(open(path).read(), path).body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            print(module + ":" + node.name)
        elif isinstance(node, ast.Assign):
            for target in node.targets:
                print(module + ":" + target.id)
        elif isinstance(node, ast.ImportFrom):
            for alias in node.names:
                print(module + ":" + (alias.asname or alias.name))
)"};
  for (const std::string& module : modules) command.push_back(root + "/" + module + ".py");
  test::Process python(command, {}, scratch / "names");
  ASSERT_EQ(python.wait(), 0) << test::file_text(scratch / "names");
  std::vector<std::string> declared;
  std::istringstream lines(test::file_text(scratch / "names"));
  for (std::string line; std::getline(lines, line);) declared.push_back(line);
  std::vector<std::string> table;
  for (const PyBindingName& named : py_binding_names()) {
    table.push_back(std::string(named.module) + ":" + std::string(named.name));
  }
  EXPECT_EQ(sorted(declared), sorted(table));
  // The two calls give separate spans over the same array, so their iterators form one valid
  // range.
  EXPECT_EQ(sorted(modules), sorted({py_binding_modules().begin(), py_binding_modules().end()}));
}

TEST(PhpBinding, TheTablesHoldEveryFileAndEveryClassThatItsFilesDeclare) {
  test::ScratchDirectory scratch;
  const std::string root = kBindings + "/php";
  std::vector<std::string> files;
  // PHP has to load the files, so the script compares the declared classes before and after. PHP
  // reports names without the leading backslash, and the echo adds it to match the table. The "--"
  // keeps PHP from reading the paths as its own options.
  std::vector<std::string> command = {"/usr/bin/env", "php", "-r", R"(
$before = array_merge(get_declared_classes(), get_declared_interfaces(), get_declared_traits());
foreach (array_slice($argv, 1) as $path) require_once($path);
$after = array_merge(get_declared_classes(), get_declared_interfaces(), get_declared_traits());
foreach (array_diff($after, $before) as $name) echo "\\", $name, "\n";
)",
                                      "--"};
  for (const auto& entry : fs::directory_iterator(root)) {
    // Every entry of the directory is taken, whatever its extension, so a file added there needs a
    // row in kPhpFiles.
    files.push_back(entry.path().filename());
    command.push_back(entry.path());
  }
  test::Process php(command, {}, scratch / "names");
  ASSERT_EQ(php.wait(), 0) << test::file_text(scratch / "names");
  std::vector<std::string> declared;
  std::istringstream lines(test::file_text(scratch / "names"));
  for (std::string line; std::getline(lines, line);) declared.push_back(line);
  const auto texts = [](std::span<const std::string_view> names) {
    return sorted(std::vector<std::string>(names.begin(), names.end()));
  };
  EXPECT_EQ(sorted(declared), texts(php_binding_classes()));
  EXPECT_EQ(sorted(files), texts(php_binding_files()));
}

// Every class and interface that the PHP at hand declares in the global namespace is in the table
// of PHP's own, under its extension, and for each extension that it loads the table holds no more.
TEST(PhpBinding, TheTableOfPhpsClassesHoldsThoseOfEveryExtensionThatItLoads) {
  test::ScratchDirectory scratch;
  // Prints "extension:class" for each class outside a namespace, and a bare "extension:" even for
  // an extension without classes. What no extension claims comes out under "?", which is never
  // among the loaded ones, so such a class always fails the comparison.
  test::Process php({"/usr/bin/env", "php", "-r", R"(
$declared = array_merge(get_declared_classes(), get_declared_interfaces(), get_declared_traits());
foreach (get_loaded_extensions() as $extension) {
  foreach ((new ReflectionExtension($extension))->getClassNames() as $name) {
    $declared = array_diff($declared, [$name]);
    if (strpos($name, "\\") === false) echo $extension, ":", $name, "\n";
  }
  echo $extension, ":\n";
}
foreach ($declared as $name) if (strpos($name, "\\") === false) echo "?:", $name, "\n";
)"},
                    {}, scratch / "names");
  ASSERT_EQ(php.wait(), 0) << test::file_text(scratch / "names");
  std::set<std::string> loaded;
  std::vector<std::string> declared;
  std::istringstream lines(test::file_text(scratch / "names"));
  for (std::string line; std::getline(lines, line);) {
    // Tells the two kinds of line apart: "Core:" adds Core to the loaded extensions, while
    // "Core:stdClass" is a declared class.
    if (line.ends_with(':')) {
      loaded.insert(line.substr(0, line.size() - 1));
    } else {
      declared.push_back(line);
    }
  }
  ASSERT_TRUE(loaded.contains("Core")) << test::file_text(scratch / "names");
  std::vector<std::string> table;
  for (const PhpBuiltinClass& builtin : php_builtin_classes()) {
    // Rows of extensions that this PHP does not load are left out, so the table may cover more
    // extensions than one installation has.
    if (loaded.contains(std::string(builtin.extension))) {
      table.push_back(std::string(builtin.extension) + ":" + std::string(builtin.name));
    }
  }
  EXPECT_EQ(sorted(declared), sorted(table));
}

}  // namespace
}  // namespace rv
