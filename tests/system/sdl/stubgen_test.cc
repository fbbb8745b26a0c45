// rv_sdl stubgen: stubs that compile against stand-ins of the bindings, regeneration that keeps
// what the user wrote, and failures that touch nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/process.h"
#include "support/scratch.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// The methods of NSObject, the root class, without arguments or with one, and those of RvObject
// that the stubs call ('+' class, '-' instance).
const std::set<std::string> kRootSelectors = {
    "-class", "-superclass", "-hash", "-self", "-description", "-debugDescription", "-isProxy",
    "-retain", "-release", "-autorelease", "-retainCount", "-zone", "-init", "-dealloc",
    "-finalize", "-copy", "-mutableCopy", "-classForCoder", "-autoContentAccessingProxy",
    "-isEqual:", "-isKindOfClass:", "-isMemberOfClass:", "-respondsToSelector:",
    "-conformsToProtocol:", "-performSelector:", "-methodForSelector:",
    "-doesNotRecognizeSelector:", "-forwardingTargetForSelector:", "-forwardInvocation:",
    "-methodSignatureForSelector:", "-awakeAfterUsingCoder:", "+load", "+initialize", "+new",
    "+alloc", "+class", "+superclass", "+description", "+hash", "+version", "+allocWithZone:",
    "+copyWithZone:", "+instancesRespondToSelector:", "+isSubclassOfClass:", "+setVersion:",
    // RvObject
    "-getRvDatabase", "-initWithClass:", "-removeValue:", "-isNull:", "-isDefaultValue:",
    "-getListSize:", "-clearSuccessors:", "-getSuccessor:", "-getSuccessors:", "-getSuccessorSize:",
    "-successorEnumerator:", "-setSuccessor::", "-setSuccessors::", "-prependSuccessor::",
    "-appendSuccessor::", "-addSuccessors::", "-removeSuccessor::", "-removeSuccessors::"};

// The features of RVOBJECT, the proxies' base, that the stubs call: its own, and get_ and set_ of
// each value type, with an s for lists.
std::set<std::string> rvobject_features() {
  // The set is built anew on each call, so a caller that checks many names should hold on to the
  // result, as eiffel_declaration_faults does. Entries must be in lower case, because that method
  // lowers each line before it looks a name up here.
  std::set<std::string> features = {"rvdb",
                                    "oid",
                                    "is_null",
                                    "is_default_value",
                                    "remove_value",
                                    "get_list_size",
                                    "get_byte_list_elements",
                                    "set_byte_list_elements",
                                    "get_successor",
                                    "get_successor_size",
                                    "get_successors_upcast",
                                    "set_successor",
                                    "set_successors",
                                    "clear_successors",
                                    "prepend_successor",
                                    "append_successor",
                                    "add_successor_after",
                                    "add_successors",
                                    "remove_successor",
                                    "remove_successors",
                                    "make_from_rvoid",
                                    "make_from_rvclass"};
  // Each type gives four entries, a getter and a setter in singular and plural: "byte" gives
  // get_byte, get_bytes, set_byte and set_bytes. The 22 types therefore add 88 names to those
  // listed above. A type added here also forbids Eiffel stubs from declaring its accessors, as the
  // interval case of NamesWhoseMembersClashAreRefused shows with get_interval.
  for (const char* type :
       {"value",   "text",      "text_utf8", "text_utf16",  "audio",        "image",
        "video",   "character", "boolean",   "byte",        "double",       "float",
        "integer", "short",     "string",    "string_utf8", "string_utf16", "timestamp",
        "numeric", "long",      "date",      "interval"}) {
    for (const char* verb : {"get_", "set_"}) {
      // One operand has to be a std::string, since C++ cannot add two character pointers. For the
      // verb "get_" and the type "long" this line inserts get_long and the next one get_longs.
      features.insert(verb + std::string(type));
      features.insert(verb + std::string(type) + "s");
    }
  }
  return features;
}

// RV_STORABLE's, the storable classes' base: its readers and writers all begin with rv_.
bool rv_storable_feature(const std::string& name) {
  // Built on the first call and kept for the later ones. These are the names that the prefix rule
  // below does not cover; a name of the base that begins with rv_ needs no entry.
  static const std::set<std::string> own = {"db", "is_obsolete", "is_persistent",
                                            "field_position_of", "check_persistence"};
  // The prefix makes a whole family reserved: rv_get_date counts as the base's, while new_x does
  // not. The comparison is case sensitive, so the name has to arrive in lower case.
  return own.contains(name) || name.starts_with("rv_");
}

// The macro has to expand to a string literal, since it is joined to the path by literal
// concatenation. Below this directory lie people.odl, the schema that each test starts with, and
// one directory per language (cxx, java, php, python) that the compilers and interpreters are
// pointed at to find the binding.
const std::string kStubs = RAVONEL_SOURCE_DIR "/tests/system/sdl/stubs";

// What a finished command leaves behind. The tests stream the output into their status checks, so
// that a failing compiler or generator explains itself in the test report.
struct Outcome {
  // The value that the process's wait() gave. The tests expect 0 from a run that succeeded, 2 from
  // a command line that is refused and 5 from a generation that failed.
  int status;
  // The text of the file that was given to the process for its output, read after it ended. Error
  // messages of the generator and the compilers are searched for here.
  std::string output;
};

// Replaces the whole file if it exists. The tests pass paths in directories that they have just
// removed, so the parents are made first. Binary mode keeps the bytes as given, which the exact
// comparisons of regenerated files need, and the temporary stream closes at the end of its
// statement, so the text is on disk before the next command runs.
void write_file(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every file below a directory, with its contents.
std::map<std::string, std::string> tree(const std::string& directory) {
  // Keyed by path, so two snapshots of one directory are equal exactly when the same files hold
  // the same bytes. The tests take one before a run that must fail and compare it with one taken
  // afterwards.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    // Directories are passed over, so an empty one that a run left behind does not show in the
    // result. Tests that care about that walk the directory themselves or ask fs::is_empty.
    if (entry.is_regular_file()) files[entry.path().string()] = file_text(entry.path().string());
  }
  return files;
}

// Changes the first occurrence only. If the text is not found, the test is marked as failed with
// the text sought and the input comes back unchanged, so an edit that no longer matches the
// generated files or the schema cannot pass unnoticed. An empty `to` deletes the occurrence.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value and so cannot stand
  // in a function that returns a string. The condition below therefore has to guard the
  // replacement again.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// GoogleTest makes a new fixture object for each test, so each has its own scratch directory,
// schema and run counter. The usual path is to write a schema, call stubgen(), then read the stubs
// with file_text(in_out(...)) or hand them to one of the compile methods. Files in out_ stay
// between runs of one test; a test that generates repeatedly has to clear it, unless regeneration
// is its subject.
class Stubgen : public testing::Test {
 protected:
  // Runs after the members below have been initialised, so the paths are ready. The schema is
  // copied into the scratch directory because the tests, and stubgen() itself for Eiffel, rewrite
  // it in place.
  Stubgen() {
    // run_in changes into this directory, and a cd into one that does not exist would stop the
    // command from running at all.
    fs::create_directory(out_);
    write_file(schema_, file_text(kStubs + "/people.odl"));
  }

  // Runs a program in the output directory.
  Outcome run_in(const std::string& directory, std::vector<std::string> command) {
    // The shell takes the argument after its script as $0, here the directory, and the command
    // proper as "$@". Quoting keeps arguments with blanks whole. The exec puts the command in the
    // shell's place, so the status is the command's own; if the cd fails, the command is not
    // started and the status is not 0.
    command.insert(command.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", directory});
    // Counting the runs gives output1, output2 and so on, so one run's text does not replace
    // another's. The files lie beside out_ and not in it, or else tree(out_) would report them as
    // files that the generator wrote.
    const std::string output = scratch_ / ("output" + std::to_string(++runs_));
    Process process(command, {{"TMPDIR", scratch_.path()}}, output);
    // The output may be read only after the process has ended, since until then its file may be
    // incomplete. The two statements must keep this order.
    const int status = process.wait();
    return {status, file_text(output)};
  }
  // Runs the generator on schema_ in out_. The options come by value because the program and the
  // schema are put in front of them. Tests that need another schema path, another directory or a
  // shell around the program call run_in directly and so miss the Eiffel adjustment made here.
  Outcome stubgen(std::vector<std::string> options) {
    // Company's `value` has a remover named like the bindings' own: the other stubs take it, and
    // Eiffel's refuses it (its remove_value would redeclare the one that every remover calls).
    if (std::find(options.begin(), options.end(), "eiffel") != options.end()) {
      // The schema file itself is rewritten, so the renamed attribute stays for later runs of the
      // same test, whatever their language, until the test writes the schema again. A second
      // Eiffel run no longer finds the old declaration and changes nothing, and neither does a run
      // on a schema that never had it.
      const std::string text = file_text(schema_);
      const std::string value = "attribute Integer value;";
      if (const size_t at = text.find(value); at != std::string::npos) {
        write_file(schema_,
                   std::string(text).replace(at, value.size(), "attribute Integer worth;"));
      }
    }
    // The caller's options come last: {"-l", "cxx"} becomes `rv_sdl stubgen -f <schema> -l cxx`.
    // Since the schema is always supplied here, TheCommandLineRefusesWhatItCannotDo builds its own
    // command lines.
    options.insert(options.begin(), {program_path("rv_sdl"), "stubgen", "-f", schema_});
    return run_in(out_, options);
  }
  // Compiles the aggregate people.cpp, whose name comes from the schema file people.odl, so the
  // schema has to be written to schema_ for this method to find anything. With -fsyntax-only the
  // compiler checks the code and writes no object file into out_, and -Werror turns each warning
  // into a failure.
  Outcome compile_cxx() {
    return run_in(out_, {"g++", "-std=c++17", "-fsyntax-only", "-Wall", "-Werror",
                         "-DRV_USE_INLINE", "-I", kStubs + "/cxx", "people.cpp"});
  }
  // Class files go to a directory beside out_, so compiling does not disturb later comparisons of
  // the tree. The binding's classes are found by name through the source path, as the stubs refer
  // to them.
  Outcome compile_java() {
    std::vector<std::string> command{"javac",       "-nowarn",       "-d", scratch_ / "classes",
                                     "-sourcepath", kStubs + "/java"};
    // The sources are gathered by walking the tree because Java stubs lie in package directories,
    // com/acme/model for instance. Testing the end of the name leaves out backups, which end in
    // .java_1.
    for (const auto& [path, text] : tree(out_)) {
      if (path.ends_with(".java")) command.push_back(path);
    }
    return run_in(out_, command);
  }
  // PHP's syntax check and, since Python takes a second method of one name silently, a search for
  // one.
  Outcome compile_script(const std::string& language) {
    // Backups such as Person.py_1 do not end in the extension and are left out. The languages that
    // are not "php" are treated as Python.
    std::vector<std::string> files;
    for (const auto& [path, text] : tree(out_)) {
      if (path.ends_with(language == "php" ? ".php" : ".py")) files.push_back(path);
    }
    // A file that does not parse ends the script with an exception, and sys.exit with a text
    // prints it and gives status 1, so both kinds of fault show as a status other than 0 with a
    // reason. Only functions directly in a class body are counted: a class with getA defined twice
    // is reported as "Person.py: defined twice: getA".
    std::vector<std::string> command = {"python3", "-c", R"(
import ast, sys
for path in sys.argv[1:]:
    tree = ast.parse(open(path).read(), path)
    for node in ast.walk(tree):
        if isinstance(node, ast.ClassDef):
            names = [f.name for f in node.body if isinstance(f, ast.FunctionDef)]
            twice = sorted({n for n in names if names.count(n) > 1})
            if twice:
                sys.exit(path + ": defined twice: " + ", ".join(twice))
)"};
    // The last word, "php", becomes the inner shell's $0. Without it the first file would take
    // that place and escape the loop, as "$@" starts at $1. The loop stops at the first file that
    // fails and returns 1.
    if (language == "php") {
      command = {"/bin/sh", "-c", "for f in \"$@\"; do php -l \"$f\" || exit 1; done", "php"};
    }
    command.insert(command.end(), files.begin(), files.end());
    return run_in(out_, command);
  }
  // Loads every PHP stub beside the binding's stand-in, each class's superclass found by its file,
  // and runs the statements given.
  Outcome load_php(const std::string& statements) {
    // The autoloader puts a backslash in front of the class name, so that strrchr finds one even
    // in a global name, and keeps what follows the last one: acme\Sub and Sub both lead to
    // Sub.php. It is registered before the loop, since a file may extend a class whose own file
    // comes later in the alphabet. With require_once a file already loaded that way is not run
    // again, which would declare its class twice.
    std::vector<std::string> command = {"php", "-d", "include_path=.:" + kStubs + "/php", "-r",
                                        R"(
spl_autoload_register(function ($name) {
  $simple = substr(strrchr("\\" . $name, "\\"), 1);
  if (is_file($simple . ".php")) require_once($simple . ".php");
});
foreach (glob("*.php") as $file) require_once($file);
)" + statements};
    return run_in(out_, command);
  }
  // Takes the four languages that can be compiled or parsed here. Objective-C and Eiffel must go
  // to declaration_faults instead: this method would treat them as Python, find no .py files and
  // report success.
  Outcome compile(const std::string& language) {
    if (language == "cxx") return compile_cxx();
    if (language == "java") return compile_java();
    return compile_script(language);
  }
  std::string in_out(const std::string& name) const { return out_ + "/" + name; }
  // No Objective-C or Eiffel compiler is at hand: what the stubs declare is read from their files
  // and held against itself and against what the bases declare.
  std::vector<std::string> declaration_faults(const std::string& language) {
    // An empty result means that no fault was found; otherwise each entry begins with the path of
    // its file. For storable Eiffel stubs the language has to be given as "eiffel -r", since the
    // base they are held against differs.
    return language == "objc" ? objc_declaration_faults() : eiffel_declaration_faults(language);
  }

  // Every selector a header declares, once for each sign, and none of the root class's but the
  // example description method that the generator gives every class.
  std::vector<std::string> objc_declaration_faults() {
    std::vector<std::string> faults;
    // Group 1 is the sign, group 2 the first word of the selector and group 3 all that follows up
    // to the semicolon. The match is made on single lines, so a declaration is seen only if it
    // stands whole on one.
    const std::regex declaration(R"(^([-+]) *\([^)]*\) *([A-Za-z_]\w*)([^;]*);)");
    for (const auto& [path, text] : tree(out_)) {
      if (!path.ends_with(".h")) continue;
      // One set per header, since different classes may well declare the same selector.
      std::set<std::string> seen;
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, declaration)) continue;
        const std::string rest = match[3];
        // The selector is the sign, the first word and one colon for each argument, which suits
        // methods whose later arguments carry no label. `+ (Person
        // *)lookupPersonByName:(RvDatabase *)db :(NSString*) name : (NSNumber*) age;` has three
        // colons after its name and gives +lookupPersonByName:::. The entries of kRootSelectors
        // are written in the same form.
        const std::string selector = match[1].str() + match[2].str() +
                                     std::string(std::count(rest.begin(), rest.end(), ':'), ':');
        // insert() says in its second member whether the selector was new, so the second and each
        // further declaration is reported.
        if (!seen.insert(selector).second) faults.push_back(path + ": twice: " + selector);
        if (kRootSelectors.contains(selector) && selector != "-description") {
          faults.push_back(path + ": redeclares " + selector);
        }
      }
    }
    return faults;
  }
  // Every feature a class file declares, once (Eiffel reads names in any case), none of its base's,
  // and no argument named like a feature.
  std::vector<std::string> eiffel_declaration_faults(const std::string& language) {
    std::vector<std::string> faults;
    // The suffix tells the two modes apart: "eiffel -r" is checked against RV_STORABLE's names and
    // plain "eiffel" against RVOBJECT's.
    const bool storable = language.ends_with("-r");
    const std::set<std::string> base = rvobject_features();
    // A feature is recognised by its single leading tab; the bodies are indented further and do
    // not match. Group 1 holds the names, several if they share a declaration, and group 3 what
    // stands between the parentheses. "\tappend_after_friends (succ, after: PERSON)", once
    // lowered, gives append_after_friends and "succ, after: person".
    const std::regex declaration(
        R"(^\t([a-z][a-z0-9_]*(?:, *[a-z][a-z0-9_]*)*) *(\(([^)]*)\))? *:?)");
    const std::regex name("[a-z][a-z0-9_]*");
    for (const auto& [path, text] : tree(out_)) {
      if (!path.ends_with(".e") || path.ends_with("rv_container_types.e")) continue;
      std::set<std::string> features, arguments;
      std::istringstream lines(text);
      // Ancestors and creation procedures above the first feature clause are also indented by one
      // tab and would be taken for features. The flag is raised at that clause and stays up to the
      // end of the file.
      bool in_features = false;
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("feature")) in_features = true;
        std::string lowered = line;
        // The pattern knows lower case only, and lowering makes names that Eiffel reads as one
        // compare equal. The cast to unsigned char is needed because std::tolower is undefined for
        // negative values other than EOF, which a plain char can hold.
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::smatch match;
        if (!in_features || !std::regex_search(lowered, match, declaration)) continue;
        const std::string names = match[1], formals = match[3];
        // Splits a shared declaration into its names: "age, get_age" is two features, each checked
        // for itself.
        for (std::sregex_iterator it(names.begin(), names.end(), name), end; it != end; ++it) {
          const std::string feature = it->str();
          if (!features.insert(feature).second) faults.push_back(path + ": twice: " + feature);
          // The storable base is described by a function because most of its names follow a
          // prefix, and the proxy base by a set. Picking the wrong one would let a redeclared
          // feature through.
          if (storable ? rv_storable_feature(feature) : base.contains(feature)) {
            faults.push_back(path + ": redeclares " + feature);
          }
        }
        // The formal arguments: each name before a colon.
        for (size_t at = 0; (at = formals.find(':', at)) != std::string::npos; ++at) {
          // The names before a colon begin after the nearest semicolon, or at the start if there
          // is none. In "succ, after: person; count: integer_32" the colon at 11 gives "succ,
          // after", with no semicolon before it; the colon at 26 finds the semicolon at 19 and
          // gives " count". The type between the two is never taken for a name.
          const size_t start = formals.find_last_of(";(", at);
          const std::string list =
              formals.substr(start == std::string::npos ? 0 : start + 1,
                             at - (start == std::string::npos ? 0 : start + 1));
          for (std::sregex_iterator it(list.begin(), list.end(), name), end; it != end; ++it) {
            arguments.insert(it->str());
          }
        }
      }
      // Compared only when the whole file has been read, because a feature may be declared below a
      // routine whose argument has its name. Features inherited from other classes of the schema
      // are not considered.
      for (const std::string& argument : arguments) {
        if (features.contains(argument)) faults.push_back(path + ": argument " + argument);
      }
    }
    return faults;
  }

  // Must stay the first member: members are initialised in the order of their declaration, and the
  // two paths below are made from it.
  ScratchDirectory scratch_;
  // The directory that the generator runs in and writes to. Whatever else a test needs, such as
  // the schema, command output or class files, is kept outside it, so its contents are the
  // generator's alone unless a test puts something there.
  const std::string out_ = scratch_ / "out";
  // The file's stem is visible in the results: it names the aggregates people.h, people.hpp and
  // people.cpp and Java's peopleSchemaMap.txt. Tests that write another schema here still get
  // those names.
  const std::string schema_ = scratch_ / "people.odl";
  // Increased before each use, so the first run of a test writes output1.
  int runs_ = 0;
};

// Covers the whole C++ path: generation, the set of files, the inheritance that they declare and a
// compilation of the aggregate, which brings the classes together. The text checks hold what a
// compiler would accept in other forms too.
TEST_F(Stubgen, CxxStubsCompile) {
  const Outcome generated = stubgen({"-l", "cxx"});
  ASSERT_EQ(generated.status, 0) << generated.output;
  for (const char* name : {"people.h", "people.hpp", "people.cpp", "Person.h", "Person.hpp",
                           "Person.cpp", "Company.h", "Employee.cpp"}) {
    EXPECT_TRUE(fs::exists(in_out(name))) << name;
  }
  const std::string person = file_text(in_out("Person.h"));
  EXPECT_THAT(person, HasSubstr("class Person : public virtual RvObject\n"));
  EXPECT_THAT(person, HasSubstr("    static RvObjectIterator<Person> personByNameIterator("));
  // With virtual inheritance the most derived class initialises the virtual bases itself, so
  // Employee has to pass db and oid to RvBoundObject and RvObject and not leave that to Person.
  // The blank before the line's end is part of the generated text.
  EXPECT_THAT(file_text(in_out("Employee.hpp")),
              HasSubstr("RvBoundObject(db), RvObject(db, oid), Person(db, oid) \n"));
  const Outcome compiled = compile_cxx();
  EXPECT_EQ(compiled.status, 0) << compiled.output;
}

// The example schema uses every form of the language; its SQL method is compiled for -m.
TEST_F(Stubgen, TheExampleSchemaGivesStubsWithItsMethodInEveryLanguage) {
  // The schema lies in the source tree and is only read, so run_in is called directly with its
  // path. Each language gets a directory of its own, and a failure in one does not keep the others
  // from being tried.
  const std::string example = RAVONEL_SOURCE_DIR "/examples/sdl/sales.odl";
  for (const char* language : {"cxx", "java", "php", "python", "objc", "eiffel"}) {
    SCOPED_TRACE(language);
    const std::string directory = scratch_ / language;
    fs::create_directory(directory);
    const Outcome generated =
        run_in(directory, {program_path("rv_sdl"), "stubgen", "-m", "-l", language, "-f", example});
    EXPECT_EQ(generated.status, 0) << generated.output;
  }
  // The method total comes from SQL text in the schema, so its Java declaration shows that -m had
  // it compiled and its return type translated.
  EXPECT_THAT(file_text(scratch_ / "java/Sales/Customer.java"), HasSubstr("public Long total()"));
  // Customer inherits Sales.Archive.Record from a nested module.
  const Outcome compiled =
      run_in(scratch_ / "cxx", {"g++", "-std=c++17", "-fsyntax-only", "-Wall", "-Werror",
                                "-DRV_USE_INLINE", "-I", kStubs + "/cxx", "sales.cpp"});
  EXPECT_EQ(compiled.status, 0) << compiled.output;
}

// The example schema in a database's form extends the meta-schema with its own RvClass: the C++
// stubs name the binding's RvClass and that class apart, also from the root namespace.
TEST_F(Stubgen, StubsOfASchemaThatExtendsTheMetaSchemaCompile) {
  // The shop schema is stored under the name people.odl because compile_cxx looks for people.cpp.
  write_file(scratch_ / "people.odl", file_text(RAVONEL_SOURCE_DIR "/examples/sdl/shop.odl"));
  for (const char* language : {"cxx", "java", "php", "python"}) {
    SCOPED_TRACE(language);
    // Empties the directory but keeps it. Files of the previous language would otherwise stay and
    // be counted as part of the next result.
    for (const auto& entry : fs::directory_iterator(out_)) fs::remove_all(entry.path());
    const Outcome generated = stubgen({"-m", "-l", language});
    ASSERT_EQ(generated.status, 0) << generated.output;
    const Outcome compiled = compile(language);
    EXPECT_EQ(compiled.status, 0) << compiled.output;
    if (std::string(language) == "cxx") {
      // The leading :: makes the name start at the global namespace, so it means the binding's
      // class even though the schema has a class RvClass of its own.
      EXPECT_THAT(file_text(in_out("Customer.h")),
                  HasSubstr("static ::ravonel::reflect::RvClass &getClass(const RvDatabase &db);"));
      // The parentheses around the qualified name are needed: without them the compiler would read
      // `std::string ::RvClass::getComment` as one name and look for RvClass inside std::string.
      EXPECT_THAT(file_text(in_out("RvClass.hpp")),
                  HasSubstr("RV_INLINE std::string (::RvClass::getComment)() const"));
    }
  }

  // Classes of the meta-schema's names in a module and at the root, named by the members of
  // another module's class, with and without a namespace of the caller's.
  write_file(schema_, R"(
module M {
  interface Thing : persistent {
    attribute Long a;
    relationship Set<RvClass> kinds;
    rv_index ThingByA unique_key TRUE criteria {a RV_ASCEND};
  };
  interface RvAttribute : persistent { attribute {String, NULL} note; };
};
interface RvClass : persistent { attribute {String, NULL} comment; };
interface RvIndex : persistent { attribute Long weight; };
)");
  // The second round wraps the classes in acme::shop, so the schema's RvClass is no longer at the
  // root. Both placements have to compile, because names are resolved differently from inside a
  // namespace.
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-l", "cxx"}, {"-l", "cxx", "-n", "acme::shop"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    for (const auto& entry : fs::directory_iterator(out_)) fs::remove_all(entry.path());
    const Outcome generated = stubgen(options);
    ASSERT_EQ(generated.status, 0) << generated.output;
    const Outcome compiled = compile_cxx();
    EXPECT_EQ(compiled.status, 0) << compiled.output;
  }
}

// A superclass, relationship successors and ancestors in other modules are named by their full
// names, with and without a namespace of the caller's.
TEST_F(Stubgen, CxxStubsNameTheClassesOfOtherModulesInFull) {
  // Bar both derives from a class of another module and refers to it, and Baz stands in a module
  // nested in another. So superclass, successor class and an ancestor two steps away (Baz, Bar,
  // Foo) all have to be named across module borders.
  write_file(schema_, R"(
module M1 {
  interface Foo : persistent {
    attribute Long a;
    relationship Set<M2.Bar> bars inverse M2.Bar::foo;
  };
};
module M2 {
  interface Bar : M1.Foo : persistent {
    attribute Long b;
    relationship M1.Foo foo [0, 1] inverse M1.Foo::bars;
  };
  module M3 {
    interface Baz : M2.Bar : persistent {
      relationship Set<M1.Foo> others;
    };
  };
};
)");
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-l", "cxx"}, {"-l", "cxx", "-n", "acme::shop"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    for (const auto& entry : fs::directory_iterator(out_)) fs::remove_all(entry.path());
    const Outcome generated = stubgen(options);
    ASSERT_EQ(generated.status, 0) << generated.output;
    const Outcome compiled = compile_cxx();
    EXPECT_EQ(compiled.status, 0) << compiled.output;
  }
  // Reads the files of the loop's last round, the one with -n acme::shop, which is why the
  // expected name begins with ::acme::shop.
  EXPECT_THAT(file_text(in_out("Bar.h")),
              HasSubstr("class Bar : public virtual ::acme::shop::M1::Foo"));
}

TEST_F(Stubgen, JavaStubsWithSqlMethodsCompileWithoutADatabase) {
  // -s names the part of the schema's names that -n replaces: app.model.Person becomes
  // com.acme.model.Person, in the directory com/acme/model. The factory call that the generator
  // prints carries the same pair, so that the program can map the names back at run time.
  const Outcome generated = stubgen({"-l", "java", "-s", "app", "-n", "com.acme", "-m"});
  ASSERT_EQ(generated.status, 0) << generated.output;
  EXPECT_THAT(generated.output, HasSubstr("new RvPackageObjectFactory(\"com.acme\",\"app\")"));
  const std::string person = file_text(in_out("com/acme/model/Person.java"));
  EXPECT_THAT(person, HasSubstr("package com.acme.model;\n"));
  // The call passes the stub's full Java name, the method's name and the number of arguments, 2
  // for years and why. The cast is needed because the common method does not return the specific
  // type.
  EXPECT_THAT(person,
              HasSubstr("    public Integer older(Integer years, String why)\n"
                        "        throws java.sql.SQLException {\n"
                        "        return (Integer)executeSQLMethod(\"com.acme.model.Person\", "
                        "\"older\", 2,\n"));
  EXPECT_THAT(person, HasSubstr("new int[] { 46, 14 },\n"));
  EXPECT_THAT(person, HasSubstr("    public static com.acme.model.Person[] named("
                                "com.ravonel.RvDatabase db, String wanted)\n"));
  // Each line of the map pairs a Java name with the name in the schema. Indexes such as
  // PersonByName are listed like classes.
  const std::string map = file_text(in_out("peopleSchemaMap.txt"));
  EXPECT_THAT(map, HasSubstr("com.acme.model.Person = app.model.Person\n"
                             "com.acme.model.PersonByName = app.model.PersonByName\n"));
  EXPECT_THAT(map, HasSubstr("com.acme.model.CompanyByName = app.model.CompanyByName\n"));
  const Outcome compiled = compile_java();
  EXPECT_EQ(compiled.status, 0) << compiled.output;
}

// One generator run as the regeneration tests see it: which files to edit, where the markers stand
// and what must appear after the schema changes. It is an aggregate filled by position, so new
// fields belong at the end with a default, as the last two are; a field put in between would shift
// the values of each constant below.
struct Language {
  // The second element must be the language's name, because tests read it as options[1]. The last
  // element labels the test trace, which tells the two Eiffel modes apart by -x and -r.
  std::vector<std::string> options;
  // The regeneration test edits each of these; the test of the end marker damages the last one.
  std::vector<std::string> person_files;
  std::string employee_file;
  std::string begin_line;  // the BEGIN marker's line, as generated
  // The line that closes the generated region. What follows it must survive regeneration, and
  // without it the generator cannot tell where its own text ends, so it has to refuse the file.
  std::string end_line;
  std::string comment;  // starts a line comment
  // A user's line that the language accepts where the markers stand.
  std::string (*user_line)(const std::string& name, int value);
  std::string new_accessor;      // of the attribute shoeSize
  std::string employee_head;     // once Employee derives from Company
  std::string lead = "";         // what must open the file, before any of the user's lines
  std::string stem = "Person.";  // what the names of the Person files hold
};

// A definition such as `int before_h = 1;` is accepted at file scope in C++ and Objective-C and as
// a field in Java's class body, so the three share this function.
std::string c_line(const std::string& name, int value) {
  return "int " + name + " = " + std::to_string(value) + ";\n";
}
// The four blanks make the line a class attribute, since Python's markers stand inside the class
// body. Other indentation would break the syntax of the file.
std::string py_line(const std::string& name, int value) {
  return "    " + name + " = " + std::to_string(value) + "\n";
}

// The employee head is left empty because regeneration does not touch the C++ class head, and the
// test then skips that check. The accessor text lacks its first letter, so it matches shoeSizeCID
// as well as ShoeSizeCID.
const Language kCxx{{"-l", "cxx"},
                    {"Person.h", "Person.hpp", "Person.cpp"},
                    "Employee.h",
                    "// BEGIN Ravonel SDL Generated Code\n",
                    "// END of Ravonel SDL Generated Code\n",
                    "//",
                    c_line,
                    "hoeSizeCID",
                    ""};
const Language kJava{{"-l", "java", "-s", "app", "-n", "com.acme"},
                     {"com/acme/model/Person.java"},
                     "com/acme/model/Employee.java",
                     "// BEGIN Ravonel SDL Generated Code\n",
                     "// END of Ravonel SDL Generated Code\n",
                     "//",
                     c_line,
                     "hoeSizeCID",
                     "public class Employee extends com.acme.model.Company {"};
// The expected head spans two generated regions, the imports and the class line. Both have to
// follow when the superclass changes, or the class would name a Company that was never imported.
const Language kPython{{"-l", "python"},
                       {"Person.py"},
                       "Employee.py",
                       "    # BEGIN Ravonel SDL Generated Code\n",
                       "    # END of Ravonel SDL Generated Code\n",
                       "#",
                       py_line,
                       "    def getShoeSize(self):\n",
                       "from Company import *\n# END Ravonel SDL Generated Code for imports\n\n"
                       "class Employee (Company):\n"};
std::string php_line(const std::string& name, int value) {
  return "    public $" + name + " = " + std::to_string(value) + ";\n";
}
// PHP passes on whatever stands before its opening tag as output, so the tag has to stay the
// file's first line. The user's header therefore goes after it, which the lead "<?php\n"
// expresses.
const Language kPhp{{"-l", "php"},
                    {"Person.php"},
                    "Employee.php",
                    "    // BEGIN Ravonel SDL Generated Code\n",
                    "    // END of Ravonel SDL Generated Code\n",
                    "//",
                    php_line,
                    "    public final function getShoeSize() {\n",
                    "class Employee extends \\app\\model\\Company {\n",
                    "<?php\n"};
const Language kObjc{{"-l", "objc"},
                     {"Person.h", "Person.m"},
                     "Employee.h",
                     "// BEGIN Ravonel SDL Generated Code\n",
                     "// END of Ravonel SDL Generated Code\n",
                     "//",
                     c_line,
                     "shoeSizeCID",
                     ""};
// Declares a constant feature; the single leading tab puts it at the level of the generated
// features.
std::string eiffel_line(const std::string& name, int value) {
  return "\t" + name + ": INTEGER_32 = " + std::to_string(value) + "\n";
}
// The ancestor section that names Employee's superclass.
const std::string kEiffelCompanyAncestor =
    "-- DO NOT MODIFY UNTIL THE 'END of Ravonel SDL generation' MARK BELOW\n\tCOMPANY\n"
    "-- END of Ravonel SDL generation of ancestor\n";
// Eiffel's file and feature names are in lower case, so the attribute shoeSize appears as shoesize
// and the stem has to be "person." in place of the default. Proxy mode is asked for with -x.
const Language kEiffelProxy{{"-l", "eiffel", "-x"},
                            {"person.e"},
                            "employee.e",
                            "-- BEGIN generation of accessors by Ravonel SDL\n",
                            "-- END of Ravonel SDL generation of accessors\n",
                            "--",
                            eiffel_line,
                            "\tshoesize, get_shoesize (): INTEGER_64\n",
                            kEiffelCompanyAncestor,
                            "",
                            "person."};
// Storable mode shares markers and files with proxy mode but declares other features, so the new
// attribute is recognised by its setter, whose argument is named new_ and the attribute.
const Language kEiffelStorable{{"-l", "eiffel", "-r"},
                               {"person.e"},
                               "employee.e",
                               "-- BEGIN generation of accessors by Ravonel SDL\n",
                               "-- END of Ravonel SDL generation of accessors\n",
                               "--",
                               eiffel_line,
                               "\tset_shoesize (new_shoesize: INTEGER_64)\n",
                               kEiffelCompanyAncestor,
                               "",
                               "person."};
// Holds copies of the constants above, which must be defined before it in this file to be
// initialised first. The Eiffel entries stand last: stubgen() renames an attribute of the schema
// for them, and a test that does not write the schema again would hand the renamed one to any
// language that followed.
const Language kLanguages[] = {kCxx, kJava, kPython, kPhp, kObjc, kEiffelProxy, kEiffelStorable};

TEST_F(Stubgen, PythonStubsImportAndCallTheBindingByName) {
  // Python modules have no package here, so the value of -n must have no effect; a word found
  // nowhere else makes it easy to see that it stays out of the stub. The schema namespace still
  // counts, as it is part of the class names passed to the binding.
  const Outcome generated = stubgen({"-l", "python", "-s", "app", "-n", "ignored", "-m"});
  ASSERT_EQ(generated.status, 0) << generated.output;
  EXPECT_THAT(generated.output, HasSubstr("RvDynamicObjectFactory(\"app\")"));
  const std::string employee = file_text(in_out("Employee.py"));
  EXPECT_THAT(employee, HasSubstr("from ravonel_reflect import *\n\nfrom Person import *\n"));
  EXPECT_THAT(employee, HasSubstr("class Employee (Person):\n"));
  EXPECT_THAT(employee, Not(HasSubstr("ignored")));
  const std::string person = file_text(in_out("Person.py"));
  EXPECT_THAT(person, HasSubstr("class Person (RvObject):\n"));
  // The number 2 is the count of parameters, and the three lists run in parallel: values, type
  // codes and a flag for each of years and why. The Java stub of the same method passes the same
  // two codes.
  EXPECT_THAT(person, HasSubstr("        return self.executeSQLMethod(\"app.model.Person\", "
                                "\"older\", 2, [years, why], [46, 14], [0, 1])\n"));
  EXPECT_THAT(person, HasSubstr("    @staticmethod\n    def named(db, wanted):\n"));

  // The stubs are run against the stand-in, which records each call of the binding.
  const Outcome ran = run_in(out_, {"env", "PYTHONPATH=" + kStubs + "/python", "python3", "-c",
                                    R"(
import ravonel
from Employee import Employee
e = Employee("db")
e.getName()
e.appendFriends(e)
e.appendFriends((e, e))
e.removeFriends(e)
e.getNumber()
print(Employee.lookupPersonByName("db", "Ann", 3))
for call in ravonel.calls:
    print(call[0], call[1], type(call[2]).__name__ if len(call) > 2 else "")
print(Employee.createEmployee("db"))
)"});
  ASSERT_EQ(ran.status, 0) << ran.output;
  // The first line is the return value that print shows before the loop runs. Then come the
  // recorded calls: one friend goes to appendSuccessor and a tuple to addSuccessors, chosen by the
  // argument's type. A call with no third element prints an empty string, hence the blank at the
  // end of the getString and getLong lines. createEmployee runs after the loop, so only its result
  // appears.
  EXPECT_EQ(ran.output,
            "lookup\n"
            "getString attribute name of class Person \n"
            "appendSuccessor relationship friends of class Person Employee\n"
            "addSuccessors relationship friends of class Person tuple\n"
            "removeSuccessor relationship friends of class Person Employee\n"
            "getLong attribute number of class Employee \n"
            "lookup ('Ann', 3) int\n"
            "Employee(1)\n");
}

TEST_F(Stubgen, PhpStubsPassTheSyntaxCheck) {
  // The C++ literal holds a single backslash, so the option is \acme. No -s is given, so app.model
  // stays in the namespace and the result is acme\app\model.
  const Outcome generated = stubgen({"-l", "php", "-n", "\\acme", "-m"});
  ASSERT_EQ(generated.status, 0) << generated.output;
  // A namespace given with its backslash is not given a second one.
  EXPECT_THAT(generated.output, HasSubstr("new RvDynamicObjectFactory(\"\\acme\",\"\")"));
  const std::string employee = file_text(in_out("Employee.php"));
  EXPECT_THAT(employee, HasSubstr("\nnamespace acme\\app\\model;\n"));
  EXPECT_THAT(employee, HasSubstr("\nclass Employee extends \\acme\\app\\model\\Person {\n"));
  const std::string company = file_text(in_out("Company.php"));
  // A class without a superclass in the schema extends the binding's RvObject, given from the
  // global namespace because the stub itself stands in another one.
  EXPECT_THAT(company, HasSubstr("\nclass Company extends \\ravonel\\reflect\\RvObject {\n"));
  const std::string person = file_text(in_out("Person.php"));
  // The class's cache ID is registered before the attribute's.
  EXPECT_THAT(person, HasSubstr(R"(    public static function getAgeAttribute($db) {
        \ravonel\RvDatabase::allocCID(self::$CID, "RvClass", "\acme\app\model\Person");
        \ravonel\RvDatabase::allocCID(self::$ageCID, "RvAttribute", "age", self::$CID);
)"));
  EXPECT_THAT(person, HasSubstr("    public static function lookupPersonByName($db, $name, $age, "
                                "$filterClass=null) {\n"));
  EXPECT_THAT(person, HasSubstr("    public static function personByNameIterator($db, $fromName, "
                                "$fromAge, $toName, $toAge, $filterClass=null, "));
  EXPECT_THAT(person, HasSubstr(R"(    public final function appendFriends($succ) {
        if (is_array($succ))
          $this->addSuccessors(self::getFriendsRelationship($this->getRvDatabase()), $succ);
        else
          $this->appendSuccessor(self::getFriendsRelationship($this->getRvDatabase()), $succ);
)"));
  EXPECT_THAT(person, HasSubstr("        return self::executeStaticSQLMethod($db, "
                                "\"app.model.Person\", \"named\", 1, array($wanted), array(14), "
                                "array(1), \\acme\\app\\model\\Person::class);\n"));
  // PHP drops one newline directly after the closing tag; anything more would be sent as output by
  // each script that loads the stub. That is why the exact end of the file is checked.
  EXPECT_TRUE(person.ends_with("    }\n}\n?>\n"));
  // Where PHP is not installed the test ends here, with the text checks above already made. The
  // shell's `command -v` gives a status other than 0 for a program that it does not find.
  if (run_in(out_, {"/bin/sh", "-c", "command -v php"}).status != 0) return;
  for (const char* file : {"Person.php", "Employee.php", "Company.php"}) {
    const Outcome checked = run_in(out_, {"php", "-l", file});
    EXPECT_EQ(checked.status, 0) << checked.output;
  }
}

TEST_F(Stubgen, ObjectiveCStubsKeepEachClassesCacheIdsApart) {
  const Outcome generated = stubgen({"-l", "objc", "-n", "com.shop"});
  ASSERT_EQ(generated.status, 0) << generated.output;
  EXPECT_THAT(generated.output,
              HasSubstr("[[RvDynamicObjectFactory alloc] init:@\"com.shop\" :@\"\"]]"));
  // Person.h comes before Employee.h, which derives from it, and the guard closes after the last
  // import.
  EXPECT_THAT(file_text(in_out("people.h")),
              HasSubstr("#import \"Company.h\"\n#import \"Person.h\"\n#import \"Employee.h\"\n"
                        "#endif /* _people_H */\n"));
  EXPECT_THAT(
      file_text(in_out("people.m")),
      HasSubstr("#import <ravonelObjC.h>\n#import \"people.h\"\n\n#include \"Company.m\"\n"));
  const std::string employee = file_text(in_out("Employee.h"));
  EXPECT_THAT(employee, HasSubstr("#import <ravonelObjC.h>\n#import \"Person.h\"\n"));
  EXPECT_THAT(employee, HasSubstr("@interface Employee :  Person\n{\n}\n"));
  const std::string company = file_text(in_out("Company.h"));
  // A forward declaration is enough for a pointer to Person. Since Person in turn refers to
  // Company as its employer, imports in both directions would form a circle.
  EXPECT_THAT(company, HasSubstr("#import <ravonel/reflect/RvObject.h>\n@class Person;\n"));
  EXPECT_THAT(company, HasSubstr("@interface Company : RvObject\n"));
  // The aggregate implementation includes every class's statics: each carries its class's name.
  const std::string person = file_text(in_out("Person.m"));
  // people.m includes the .m files into one translation unit, where two statics of one name would
  // collide. The class name in front keeps _Person_clsCID and _Employee_clsCID apart.
  EXPECT_THAT(person, HasSubstr("static unsigned int _Person_clsCID;\n"
                                "static unsigned int _Person_nameCID;\n"));
  EXPECT_THAT(file_text(in_out("Employee.m")),
              HasSubstr("static unsigned int _Employee_clsCID;\n"
                        "static unsigned int _Employee_numberCID;\n\n@implementation Employee\n"));
  EXPECT_THAT(person, HasSubstr("initWithName:@\"com.shop.app.model.Person\"]];\n"));
  // A method opens at the end of its declaration; only getClass has a blank before its brace.
  EXPECT_THAT(person, HasSubstr(R"(- (int)age{
    return [self getInteger:[Person getAgeAttribute:[self getRvDatabase]]];
}
)"));
  EXPECT_THAT(person, HasSubstr("+ (RvClass *)getClass:(RvDatabase *)db {\n"));
  // Lists of numbers are read in pieces, lists of strings are not.
  EXPECT_THAT(person, HasSubstr(":RV_FLOAT_LIST :value :len :offset];\n"));
  // scores, a list of floats, gets a method that reads part of it into a buffer, as the check
  // above shows; nicknames, a list of strings, gets none.
  EXPECT_THAT(person, Not(HasSubstr("nicknamesElements")));
  // The closing nil is required: arrayWithObjects takes a variable number of arguments and reads
  // until it meets one. The doubled blanks belong to the generated text and have to match.
  EXPECT_THAT(person,
              HasSubstr("+ (Person *)lookupPersonByName:(RvDatabase *)db :(NSString*) name : "
                        "(NSNumber*) age{\n    NSArray* vals = [NSArray arrayWithObjects:  "
                        "name,  age, nil];\n"));
  EXPECT_THAT(person, HasSubstr("    NSArray* endVals= [NSArray arrayWithObjects:  toName,  toAge, "
                                "nil];\n"));
  EXPECT_THAT(person, HasSubstr("- (Company *)employer{\n"));
  EXPECT_THAT(file_text(in_out("Person.h")), HasSubstr("- (BOOL)isAgeNull;\n"));
  EXPECT_TRUE(file_text(in_out("Person.h")).ends_with("@end\n\n#endif /* Person_H */\n"));
}

TEST_F(Stubgen, EiffelStubsInProxyAndStorableMode) {
  // No mode is given and the result is checked as proxy stubs, so proxy is the default; -r further
  // down selects the other.
  ASSERT_EQ(stubgen({"-l", "eiffel"}).status, 0);
  const std::string proxy = file_text(in_out("person.e"));
  for (
      const char* text :
      {"class \n\tPERSON\n",
       "-- BEGIN generation of ancestor by Ravonel SDL\n"
       "-- DO NOT MODIFY UNTIL THE 'END of Ravonel SDL generation' MARK BELOW\n\tRVOBJECT\n"
       "-- END of Ravonel SDL generation of end\n-- END of Ravonel SDL generation of inheritance\n",
       "create\n\tmake_from_rvoid\n\t, make_from_rvclass\n"
       "-- END of Ravonel SDL generation of create\n\t, make_person\n",
       "\tpersonbyname_name: STRING = \"PersonByName\"\n",
       "\t\t\tResult := rvdb.get_rvattribute(\"age\", rvdb.get_rvclass(\"PERSON\"))\n",
       "\tage, get_age (): INTEGER_32\n", "\tis_age_null (): BOOLEAN\n",
       "\tnicknames, get_nicknames (): ARRAY [STRING]\n",
       "\t\t\tResult := get_floats (get_scores_attribute ())\n",
       "\tget_photo_elements (buffer: ARRAY [NATURAL_8]; count, offset: INTEGER_32) : INTEGER_32\n",
       "\t\t\tset_text (get_notes_attribute (), a_val)\n", "\temployer, get_employer (): COMPANY\n",
       "\t\t\tResult ?= get_successor (get_employer_relationship ())\n",
       "\tfriends_iterator (): RV_OBJECT_ITERATOR[PERSON]\n",
       "\tappend_after_friends (succ, after: PERSON)\n", "\tclear_employer ()\n",
       "\tmake_person (a_db: RV_DATABASE)\n", "end -- class PERSON\n"}) {
    EXPECT_THAT(proxy, HasSubstr(text));
  }
  // age has an is_age_null, checked above, while name has none: the test for null is not given to
  // each attribute alike.
  EXPECT_THAT(proxy, Not(HasSubstr("is_name_null")));
  EXPECT_THAT(file_text(in_out("company.e")),
              HasSubstr("\tcompanybyname_name: STRING = \"CompanyByName\"\n"));
  // In proxy mode a superclass redefines nothing.
  EXPECT_THAT(file_text(in_out("employee.e")),
              HasSubstr("\tPERSON\n-- END of Ravonel SDL generation of ancestor\n\n"
                        "-- BEGIN generation of redefine by Ravonel SDL\n"
                        "-- DO NOT MODIFY UNTIL THE 'END of Ravonel SDL generation' MARK BELOW\n"
                        "\n-- END of Ravonel SDL generation of redefine\n"));

  // The directory has to be made new. Storable stubs use the same file names, and regenerating
  // over the proxy files would keep their text outside the markers.
  fs::remove_all(out_);
  fs::create_directory(out_);
  ASSERT_EQ(stubgen({"-l", "eiffel", "-r"}).status, 0);
  const std::string storable = file_text(in_out("person.e"));
  for (const char* text :
       {"\tRV_STORABLE\n", "\tnicknames_: LINKED_LIST [STRING]\n", "\temployer_: COMPANY\n",
        "\tfriends_: RV_LINKED_LIST [PERSON]\n",
        "\t\t\tif is_obsolete or else age_ = Integer_default_value then\n"
        "\t\t\t\tage_ := rv_get_integer_by_position (field_position_of_age)\n",
        "\t\t\t\temployer_ ?= rv_get_successor_by_position (field_position_of_employer)\n",
        "\tfriends: LINKED_LIST [PERSON]\n",
        // A single value of a reference type is copied; a list is assigned.
        "\t\t\tif new_name = Void then\n\n\t\t\t\tname_ := Void\n\n\t\t\telse\n\n"
        "\t\t\t\tname_ := new_name.twin\n\t\t\tend\n\n"
        "\t\t\trv_set_string (field_position_of_name)\n",
        "\t\t\tnicknames_ := new_nicknames\n\t\t\trv_set_string_list "
        "(field_position_of_nicknames)\n",
        "\t\t\tcheck_persistence (new_employer)\n",
        "\t\t\tResult := field_position_of (\"employer_\")\n"}) {
    EXPECT_THAT(storable, HasSubstr(text));
  }
  // Storable stubs have no creation clause and no make_person, unlike the proxies above, and the
  // relationship friends gets no field position.
  for (const char* text : {"create\n", "make_person", "field_position_of_friends"}) {
    EXPECT_THAT(storable, Not(HasSubstr(text)));
  }
  // Employee redefines the field positions of Person, which it defines again.
  const std::string employee = file_text(in_out("employee.e"));
  // The clause lists what the class declares again from its parent. Without it Eiffel would reject
  // the second declaration of field_position_of_name further down in the same class.
  EXPECT_THAT(employee, HasSubstr("\t\tredefine\n\t\t\tfield_position_of_name,\n"));
  EXPECT_THAT(employee, HasSubstr("\t\t\tfield_position_of_employer\n"
                                  "-- END of Ravonel SDL generation of redefine\n"));
  EXPECT_THAT(employee,
              HasSubstr("-- DO NOT MODIFY UNTIL THE 'END of Ravonel SDL generation' "
                        "MARK BELOW\n\t\tend\n-- END of Ravonel SDL generation of end\n"));
  // Employee declares positions both for the attributes of Person and for its own number, since a
  // position belongs to the concrete class.
  EXPECT_THAT(employee, HasSubstr("\tfield_position_of_name: INTEGER_32\n"));
  EXPECT_THAT(employee, HasSubstr("\tfield_position_of_number: INTEGER_32\n"));
  const std::string containers = file_text(in_out("rv_container_types.e"));
  EXPECT_THAT(containers, HasSubstr("\t\t\tCreate Result.make (20)\n\t\tend\n\n"
                                    "end -- class RV_CONTAINER_TYPES\n"));
}

TEST_F(Stubgen, AnEiffelClassFileThatCannotBeMadeFailsTheRunAfterTheOthers) {
  // A directory in the place of person.e cannot be copied to a backup, so exactly one class fails
  // while the files of the others can still be written.
  fs::create_directory(in_out("person.e"));
  const Outcome result = stubgen({"-l", "eiffel"});
  // The run as a whole reports failure although two classes were written, so a script that checks
  // the status will notice. The directory in the way must remain as it was.
  EXPECT_EQ(result.status, 5) << result.output;
  EXPECT_THAT(result.output, HasSubstr("ERROR: Unable to copy ./person.e to ./person.e_1\n"));
  EXPECT_TRUE(fs::is_directory(in_out("person.e")));
  EXPECT_THAT(file_text(in_out("employee.e")), HasSubstr("end -- class EMPLOYEE\n"));
  EXPECT_THAT(file_text(in_out("company.e")), HasSubstr("end -- class COMPANY\n"));
}

// For each language this generates, plays the user by adding text in three places, changes the
// schema and generates again. The user's text must stand where it was, the generated regions must
// follow the schema, and the edited file must lie beside the new one as a backup.
TEST_F(Stubgen, RegenerationKeepsTheUsersCodeAndTheOldFiles) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.options.back());
    fs::remove_all(out_);
    fs::create_directory(out_);
    write_file(schema_, file_text(kStubs + "/people.odl"));
    ASSERT_EQ(stubgen(language.options).status, 0);

    // Holds the exact text of each file as the user left it, which the backup is compared with
    // after the second run.
    std::map<std::string, std::string> edited;
    for (const std::string& name : language.person_files) {
      const std::string path = in_out(name);
      // Declarations of their own in each file, which also compile.
      const std::string tag = name.substr(name.rfind('.') + 1);
      const std::string header = language.lead + language.comment + " the user's header\n";
      // The lead is cut from the generated text because the header already carries it: for PHP the
      // first six characters, "<?php\n", move in front of the user's comment. Where the lead is
      // empty, the whole text is kept.
      std::string text = header + file_text(path).substr(language.lead.size());
      // The user's line is placed directly before the marker, the closest that it can come without
      // entering the region that is generated anew. The file's extension in the name, before_h or
      // before_hpp, keeps the declarations of the several Person files apart.
      text = replaced(text, language.begin_line,
                      language.user_line("before_" + tag, 1) + language.begin_line);
      text = replaced(text, language.end_line,
                      language.end_line + language.user_line("after_" + tag, 2));
      write_file(path, text);
      edited[path] = text;
    }
    // Two changes in one step: a new attribute, which must appear among Person's accessors, and
    // another superclass for Employee, which must change generated text near the class head.
    write_file(schema_,
               replaced(replaced(file_text(schema_), "attribute Double ratio;",
                                 "attribute Double ratio;\n      attribute Long shoeSize;"),
                        "interface Employee : Person", "interface Employee : Company"));
    const Outcome again = stubgen(language.options);
    ASSERT_EQ(again.status, 0) << again.output;
    for (const auto& [path, old] : edited) {
      const std::string text = file_text(path);
      const std::string tag = path.substr(path.rfind('.') + 1);
      EXPECT_TRUE(text.starts_with(language.lead + language.comment + " the user's header\n"));
      EXPECT_THAT(text, HasSubstr(language.user_line("before_" + tag, 1) + language.begin_line));
      EXPECT_THAT(text, HasSubstr(language.end_line + language.user_line("after_" + tag, 2)));
      EXPECT_THAT(text, HasSubstr(language.new_accessor));
      // The backup takes the file's full name with _1 added, Person.h_1 for instance, and has to
      // be the edited text byte for byte, not the text first generated.
      EXPECT_EQ(file_text(path + "_1"), old);
    }
    // The C++ class head lies outside the generated region: it is the user's to change.
    if (!language.employee_head.empty()) {
      EXPECT_THAT(file_text(in_out(language.employee_file)), HasSubstr(language.employee_head));
    }
    // Compiling after the edit shows that the user's lines and the regenerated region still form
    // one valid file, which searches for pieces of text cannot show.
    if (language.options[1] == "java") {
      const Outcome compiled = compile_java();
      EXPECT_EQ(compiled.status, 0) << compiled.output;
    }
    if (language.options[1] == "php" &&
        run_in(out_, {"/bin/sh", "-c", "command -v php"}).status == 0) {
      const Outcome checked = run_in(out_, {"php", "-l", "Person.php"});
      EXPECT_EQ(checked.status, 0) << checked.output;
    }
    if (language.options[1] == "python") {
      const Outcome compiled =
          run_in(out_, {"python3", "-c", "import ast; ast.parse(open('Person.py').read())"});
      EXPECT_EQ(compiled.status, 0) << compiled.output;
    }
  }
}

TEST_F(Stubgen, AMissingEndMarkerFailsTheRunAndTouchesNothing) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.options.back());
    fs::remove_all(out_);
    fs::create_directory(out_);
    // Twice, so that backups exist as well.
    ASSERT_EQ(stubgen(language.options).status, 0);
    ASSERT_EQ(stubgen(language.options).status, 0);
    // The last of the language's Person files is damaged. For C++ that is Person.cpp, so the
    // header files of the same class are in order when the run meets the fault.
    const std::string path = in_out(language.person_files.back());
    write_file(path, replaced(file_text(path), language.end_line, ""));
    std::map<std::string, std::string> before;
    for (const auto& [file, text] : tree(out_)) {
      // Picks the files of Person and their backups, as Person.h_1 also contains the stem
      // "Person.". The files of other classes are not part of this comparison.
      if (file.find(language.stem) != std::string::npos) before[file] = text;
    }

    const Outcome again = stubgen(language.options);
    EXPECT_EQ(again.status, 5) << again.output;
    // The status alone could come from any failed generation; the word shows that this one failed
    // over the marker that was removed.
    EXPECT_THAT(again.output, HasSubstr("marker"));
    std::map<std::string, std::string> after;
    for (const auto& [file, text] : tree(out_)) {
      if (file.find(language.stem) != std::string::npos) after[file] = text;
    }
    EXPECT_EQ(after, before);
  }
}

// A run whose files do not fit (the shell limits each to one kilobyte, as a full disk would stop
// it) fails with the cause and leaves the directory as it was: what it made goes, a file of the
// user's stays, and stubs that it regenerated keep their earlier text and backups.
TEST_F(Stubgen, ARunOutOfRoomSaysWhyAndLeavesTheDirectoryAsItWas) {
  // Ignoring XFSZ is what makes this a write error and not a crash: by default the signal kills a
  // process that passes the size limit. An ignored signal stays ignored across exec, so the
  // generator sees its write fail with "File too large". The command does not pass through
  // stubgen(), so for Eiffel it depends on an earlier call having renamed the attribute in the
  // schema.
  const auto limited = [&](const std::vector<std::string>& options) {
    std::vector<std::string> command = {"/bin/sh",
                                        "-c",
                                        "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                        program_path("rv_sdl"),
                                        "stubgen",
                                        "-f",
                                        schema_};
    command.insert(command.end(), options.begin(), options.end());
    return run_in(out_, command);
  };
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.options.back());
    fs::remove_all(out_);
    fs::create_directory(out_);
    // An unlimited run first. It gives the earlier stubs that the limited run must not harm and,
    // for Eiffel, adjusts the schema that the limited run reads.
    ASSERT_EQ(stubgen(language.options).status, 0);
    const std::map<std::string, std::string> generated = tree(out_);
    Outcome result = limited(language.options);
    EXPECT_EQ(result.status, 5) << result.output;
    EXPECT_THAT(result.output, HasSubstr("File too large")) << result.output;
    // Compares the whole tree, so neither a changed stub nor an additional backup or temporary
    // file would pass.
    EXPECT_EQ(tree(out_), generated);

    // The second half starts without earlier stubs. The directory is removed altogether, and
    // write_file makes it again for the user's note.
    fs::remove_all(out_);
    write_file(in_out("notes.txt"), "the user's\n");
    result = limited(language.options);
    EXPECT_EQ(result.status, 5) << result.output;
    EXPECT_THAT(result.output, HasSubstr("File too large")) << result.output;
    EXPECT_EQ(tree(out_),
              (std::map<std::string, std::string>{{in_out("notes.txt"), "the user's\n"}}));
    // tree() does not report directories, so this walk also catches an empty one that was made for
    // a package, such as com/acme/model.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(out_)) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::string>{in_out("notes.txt")});
  }
}

// A run that fails after it wrote some of its files keeps every earlier file, however little room
// is left: its files wait beside their places until all are written. Here the aggregate people.h
// fits the shell's limit and people.hpp, written after it, does not; the earlier people.h, of a
// schema with more classes, is larger than the limit.
TEST_F(Stubgen, ARunThatFailsLateKeepsEveryEarlierFileWhateverTheRoom) {
  // Adding 10000 and dropping the first digit pads the number with zeros: 7 becomes 10007 and then
  // K0007. All names have one length, so the size of the aggregates grows evenly with the number
  // of classes.
  const auto schema_of = [](int classes) {
    std::string schema;
    for (int i = 0; i < classes; ++i) {
      schema += "interface K" + std::to_string(10000 + i).substr(1) +
                " : persistent { attribute Long a; };\n";
    }
    return schema;
  };
  // The sizes of the later run's aggregates, without a limit.
  write_file(schema_, schema_of(300));
  // A directory apart from out_, so the measuring run leaves no stubs that the later comparison
  // would include.
  const std::string measured = scratch_ / "measured";
  fs::create_directory(measured);
  ASSERT_EQ(
      run_in(measured, {program_path("rv_sdl"), "stubgen", "-l", "cxx", "-f", schema_}).status, 0);
  const uintmax_t declarations = fs::file_size(measured + "/people.h");
  const uintmax_t inlines = fs::file_size(measured + "/people.hpp");
  constexpr uintmax_t kBlock = 512;  // the unit of the shell's limit
  // The largest whole number of blocks that is still smaller than people.hpp. For 1025 bytes it is
  // 1024 / 512 = 2 blocks, one byte too few; for 1024 it is 1023 / 512 = 1. Subtracting one
  // matters in the second case, where the file would otherwise just fit.
  const uintmax_t blocks = (inlines - 1) / kBlock;
  // The test makes sense only if people.h fits the limit that people.hpp exceeds. Should the
  // generator's output change so that this no longer holds, the test stops here and does not check
  // the wrong situation.
  ASSERT_GE(blocks * kBlock, declarations);

  write_file(schema_, schema_of(420));
  ASSERT_EQ(stubgen({"-l", "cxx"}).status, 0);
  // The earlier people.h must be too large to be written again under the limit. A run that
  // replaced it first and then tried to restore it by copying would fail, so only one that leaves
  // it in place until the end can pass.
  ASSERT_GT(fs::file_size(in_out("people.h")), blocks * kBlock);
  const std::map<std::string, std::string> before = tree(out_);
  write_file(schema_, schema_of(300));
  const Outcome result =
      run_in(out_, {"/bin/sh", "-c",
                    "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec \"$0\" \"$@\"",
                    program_path("rv_sdl"), "stubgen", "-l", "cxx", "-f", schema_});
  EXPECT_EQ(result.status, 5) << result.output;
  // Naming people.hpp shows that the failure came where it was planned, after people.h had been
  // written.
  EXPECT_THAT(result.output, HasSubstr("people.hpp: ")) << result.output;
  EXPECT_THAT(result.output, HasSubstr("File too large")) << result.output;
  EXPECT_EQ(tree(out_), before);
}

// Java's schema map is written last, after every class: a map that cannot be written fails the
// run and undoes it, the classes and the map of an earlier run included. Each class's file fits in
// the limit of eight kilobytes; the map of 360 classes does not, that of the earlier run's 40 does.
TEST_F(Stubgen, AJavaRunWhoseSchemaMapCannotBeWrittenFailsAndIsUndone) {
  // As the names are padded to equal length, each class file has nearly the same size, while the
  // map grows by some lines for each class. That lets the number of classes decide alone whether
  // the map fits.
  const auto schema_of = [](int classes) {
    std::string schema = "module Sales {\n";
    for (int i = 0; i < classes; ++i) {
      const std::string number = std::to_string(10000 + i).substr(1);
      schema += "  interface C" + number + " : persistent { attribute Long a; };\n";
    }
    return schema + "};\n";
  };
  // With the shell's blocks of 512 bytes, 16 of them make 8192 bytes. XFSZ is ignored so that the
  // generator gets an error from its write and can undo the run.
  const std::vector<std::string> command = {"/bin/sh",
                                            "-c",
                                            "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$@\"",
                                            program_path("rv_sdl"),
                                            "stubgen",
                                            "-l",
                                            "java",
                                            "-f",
                                            schema_};
  // Built from the schema's stem in the same way as the generator does, which gives
  // peopleSchemaMap.txt.
  const std::string map = in_out(fs::path(schema_).stem().string() + "SchemaMap.txt");
  // The two rounds differ in what undoing means: removing all that was made, or also putting back
  // the class files and the map of the 40 classes.
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier run" : "in an empty directory");
    fs::remove_all(out_);
    fs::create_directory(out_);
    if (earlier) {
      write_file(schema_, schema_of(40));
      ASSERT_EQ(stubgen({"-l", "java"}).status, 0);
      ASSERT_TRUE(fs::exists(map));
    }
    // Taken before the larger schema is written, which lies outside out_ and so does not affect
    // it. In the first round the snapshot is empty.
    const std::map<std::string, std::string> before = tree(out_);
    write_file(schema_, schema_of(360));
    const Outcome result = run_in(out_, command);
    EXPECT_EQ(result.status, 5) << result.output;
    EXPECT_THAT(result.output, HasSubstr(map + ": -SS-F-SYSCALL, write failed: File too large"));
    EXPECT_THAT(result.output, Not(HasSubstr("in write mode")));
    EXPECT_TRUE(tree(out_) == before);
    // The equality above ignores directories; this also requires that the directory made for
    // module Sales is gone.
    if (!earlier) {
      EXPECT_TRUE(fs::is_empty(out_));
    }
  }
}

TEST_F(Stubgen, ASchemaFileNamedLikeAClassFailsBeforeWritingAnything) {
  // The stem of the schema file names the aggregates, so Person.odl asks for an aggregate Person.h
  // while the class Person needs a file of that same name.
  const std::string schema = scratch_ / "Person.odl";
  write_file(schema, "interface Person : persistent { attribute Long age; };\n");
  write_file(in_out("Person.h"), "// the user's own Person.h\n");
  for (const char* language : {"cxx", "objc"}) {
    SCOPED_TRACE(language);
    const Outcome result =
        run_in(out_, {program_path("rv_sdl"), "stubgen", "-l", language, "-f", schema});
    EXPECT_EQ(result.status, 5) << result.output;
    EXPECT_THAT(result.output, HasSubstr("ERROR: "));
    // The user's file has neither markers nor a backup, so any write to it would lose text. The
    // refusal has to come before the first file is opened.
    EXPECT_EQ(file_text(in_out("Person.h")), "// the user's own Person.h\n");
    for (const char* made : {"Person.hpp", "Person.cpp", "Person.m"}) {
      EXPECT_FALSE(fs::exists(in_out(made))) << made;
    }
  }
}

// Two classes of one simple name in two modules would share their stub files where the files lie
// side by side: the run is refused, with the reason, before anything is written. Java gives each
// module a directory.
TEST_F(Stubgen, TwoClassesOfOneStubFileAreRefusedBeforeAnythingIsWritten) {
  write_file(schema_,
             "module a { interface Person : persistent { attribute Long firstOnly; }; };\n"
             "module b { interface Person : persistent { attribute Long secondOnly; }; };\n");
  const struct {
    const char* language;
    const char* file;
  } cases[] = {{"python", "Person.py"},
               {"php", "Person.php"},
               {"objc", "Person.h"},
               {"cxx", "Person.h"},
               {"eiffel", "person.e"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    fs::remove_all(out_);
    fs::create_directory(out_);
    // The attributes firstOnly and secondOnly let a reader of the output tell which class a file
    // came from, should one be written after all.
    const Outcome result = stubgen({"-l", c.language, "-m"});
    EXPECT_EQ(result.status, 5) << result.output;
    EXPECT_THAT(result.output,
                HasSubstr("ERROR: Generation of class 'b.Person' failed: its stub "
                          "file ./" +
                          std::string(c.file) + " would be that of class 'a.Person'"));
    EXPECT_THAT(result.output, HasSubstr("give one of the two classes another name"));
    EXPECT_FALSE(fs::exists(in_out(c.file)));
    // A schema namespace maps names and selects nothing: each class is still generated.
    for (const char* module : {"a", "b"}) {
      // Choosing one module as the schema namespace might seem to leave a single Person, but both
      // classes are still generated and still meet in one file, so the refusal stays.
      EXPECT_EQ(stubgen({"-l", c.language, "-s", module}).status, 5) << module;
    }
  }
  // The advice is one that works.
  write_file(schema_,
             "module a { interface Person : persistent { attribute Long firstOnly; }; };\n"
             "module b { interface Member : persistent { attribute Long secondOnly; }; };\n");
  // One of the classes is now called Member, as the message advises, and each language has to
  // accept the schema.
  for (const auto& c : cases) {
    fs::remove_all(out_);
    fs::create_directory(out_);
    EXPECT_EQ(stubgen({"-l", c.language}).status, 0) << c.language;
  }
  write_file(schema_,
             "module a { interface Person : persistent { attribute Long firstOnly; }; };\n"
             "module b { interface Person : persistent { attribute Long secondOnly; }; };\n");
  fs::remove_all(out_);
  fs::create_directory(out_);
  const Outcome java = stubgen({"-l", "java"});
  EXPECT_EQ(java.status, 0) << java.output;
  // The accessors begin the attribute's name with a capital, hence FirstOnly. Finding each
  // attribute in its own directory shows that the classes were not mixed up.
  EXPECT_THAT(file_text(in_out("a/Person.java")), HasSubstr("FirstOnly"));
  EXPECT_THAT(file_text(in_out("b/Person.java")), HasSubstr("SecondOnly"));
}

// Java code in a package cannot name a class of the unnamed package: a class of a module that
// extends a class of the default namespace, or has a relationship to one, is refused before
// anything is written, and the advice given works.
TEST_F(Stubgen, AJavaClassInAPackageThatExtendsAClassOfNoneIsRefused) {
  write_file(
      schema_,
      "interface Party : persistent { attribute Long since; };\n"
      "module Sales { interface Customer : .Party : persistent {\n"
      "  attribute Long level;\n"
      "  relationship Set<.Person> contacts inverse .Person::customer; }; };\n"
      "interface Person : Party : persistent {\n"
      "  relationship Sales.Customer customer [0, 1] inverse Sales.Customer::contacts; };\n");
  // Without -n the class Party has no package while Customer stands in package Sales. Java has no
  // syntax for importing or naming a class of the unnamed package from there.
  const Outcome refused = stubgen({"-l", "java"});
  EXPECT_EQ(refused.status, 5) << refused.output;
  EXPECT_THAT(refused.output,
              HasSubstr("ERROR: Generation of class 'Sales.Customer' failed: its superclass "
                        "'Party' would be in no package, and no Java code in package Sales can "
                        "name such a class; give every class a package with -n, or put 'Party' "
                        "in a module"));
  EXPECT_TRUE(tree(out_).empty());
  // A relationship's accessors name its successors' class.
  const std::string extended = file_text(schema_);
  // Turns `Customer : .Party : persistent` into `Customer : persistent`. With the superclass gone,
  // the relationship to Person is the only thing left to refuse, so its own message can be
  // checked.
  write_file(schema_, replaced(extended, ": .Party :", ":"));
  const Outcome related = stubgen({"-l", "java"});
  EXPECT_EQ(related.status, 5) << related.output;
  EXPECT_THAT(related.output,
              HasSubstr("ERROR: Generation of class 'Sales.Customer' failed: class 'Person', the "
                        "successor class of its relationship 'contacts', would be in no package"));
  EXPECT_TRUE(tree(out_).empty());
  write_file(schema_, extended);
  // The prefix gives each class a package, com.shop for Party and com.shop.Sales for Customer, so
  // the original schema, written back just above, can be generated unchanged.
  const Outcome made = stubgen({"-l", "java", "-n", "com.shop"});
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_THAT(file_text(in_out("com/shop/Sales/Customer.java")),
              HasSubstr("public class Customer extends com.shop.Party {"));
  Outcome compiled = compile_java();
  EXPECT_EQ(compiled.status, 0) << compiled.output;
  // A class of the meta-schema is the binding's, which every stub imports.
  fs::remove_all(out_);
  fs::create_directory(out_);
  write_file(schema_,
             "interface RvClass : persistent {\n"
             "  relationship Set<M.A> users inverse M.A::kind; };\n"
             "module M { interface A : persistent {\n"
             "  relationship RvClass kind [0, 1] inverse .RvClass::users; }; };\n");
  // RvClass stands at the root here, like Party before, and a class in module M refers to it, yet
  // the run succeeds because the name reaches the binding's class through the import.
  const Outcome meta = stubgen({"-l", "java"});
  ASSERT_EQ(meta.status, 0) << meta.output;
  compiled = compile_java();
  EXPECT_EQ(compiled.status, 0) << compiled.output;
}

// A name that would clash with a reserved word or with the generator's own identifiers would give
// stubs that do not compile: the run fails, naming it, and writes no class.
TEST_F(Stubgen, ANameTheStubsCannotUseIsRefused) {
  // Each entry holds a language, the body of an interface Thing and a part of the expected
  // message. A body may contain several declarations, as a relationship needs its inverse to form
  // a valid schema.
  const struct {
    const char* language;
    const char* member;
    const char* says;
  } cases[] = {
      {"cxx", "attribute Integer db;",
       "attribute \"db\" cannot be used in its stubs, since the C++ "
       "stubs use it for a parameter of their own"},
      {"java", "attribute Long \"class\";",
       "attribute \"class\" cannot be used in its stubs, "
       "since it is a reserved word of Java"},
      {"java", "attribute Long Class;",
       "its accessor getClass() would be that of the class object"},
      {"python", "attribute Integer self;", "attribute \"self\" cannot be used"},
      {"php",
       "relationship Set<Thing> instance inverse Thing::back;\n"
       "relationship Set<Thing> back inverse Thing::instance;",
       "relationship \"instance\" cannot be used in its stubs, since its iterator would be the "
       "class's own instanceIterator()"},
      {"objc", "attribute Integer cls;", "the Objective-C stubs declare clsCID in every class"},
      {"objc", "attribute Integer description;", "attribute \"description\" cannot be used"},
      {"eiffel", "attribute Integer End;", "it is a reserved word of Eiffel"},
      {"eiffel", "attribute Integer a_val;", "use it for an argument or a local of their own"},
      {"eiffel", "attribute Integer integer;",
       "attribute \"integer\" would give its Eiffel stubs a second get_integer, beside that of "
       "RVOBJECT"},
      {"eiffel",
       "relationship Set<Thing> successor inverse Thing::back;\n"
       "relationship Set<Thing> back inverse Thing::successor;",
       "relationship \"successor\" would give its Eiffel stubs a second get_successor, beside "
       "that of RVOBJECT"},
      // The parameters of SQL methods, which the stubs of three languages call.
      {"java",
       "attribute Integer k;\nrv_method \"CREATE METHOD bump(final INTEGER) RETURNS INTEGER FOR "
       "Thing BEGIN RETURN k + final; END\";",
       "parameter \"final\" of method bump cannot be used in its stubs, since it is a reserved "
       "word of Java"},
      {"python",
       "attribute Integer k;\nrv_method \"CREATE METHOD bump(lambda INTEGER) RETURNS INTEGER FOR "
       "Thing BEGIN RETURN k + lambda; END\";",
       "it is a reserved word of Python"},
      {"php",
       "attribute Integer k;\nrv_method \"CREATE METHOD bump(this INTEGER) RETURNS INTEGER FOR "
       "Thing BEGIN RETURN k + this; END\";",
       "PHP takes $this for the object"},
      {"java",
       "attribute Integer k;\nrv_method \"CREATE STATIC METHOD make(db INTEGER) RETURNS INTEGER "
       "FOR Thing BEGIN RETURN db; END\";",
       "a parameter db of their own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    fs::remove_all(out_);
    fs::create_directory(out_);
    // The body is put into an interface named Thing, so relationships and SQL methods in the table
    // have to refer to that name.
    write_file(schema_, std::string("interface Thing : persistent {\n") + c.member + "\n};\n");
    // -m is given for each case, because the parameters of SQL methods are examined only if those
    // methods are compiled into the stubs.
    const Outcome result = stubgen({"-l", c.language, "-m"});
    EXPECT_EQ(result.status, 5) << result.output;
    EXPECT_THAT(result.output, HasSubstr("ERROR: Generation of class 'Thing' failed: "));
    EXPECT_THAT(result.output, HasSubstr(c.says));
    // Prints the path of each file found, so a failure says what was written and not merely that
    // something was.
    for (const auto& [path, text] : tree(out_)) ADD_FAILURE() << "written: " << path;
  }
}

// A class or module named by a reserved word of the language, or by a name that the language or the
// stubs declare where the stubs would stand, gives stubs that do not compile or that reach the
// class in the place of the language's own: refused before anything is written. Where the language
// takes the name, the stubs compile.
TEST_F(Stubgen, AClassOrModuleNamedLikeAWordOfTheLanguageIsRefused) {
  // The schemas are complete here, unlike the bodies in the test before, since the name in
  // question is that of the class or of a module around it.
  const struct {
    const char* language;
    const char* schema;
    const char* says;
  } cases[] = {
      {"cxx", "interface new : persistent { attribute Integer k; };",
       "cannot name a class \"new\", since it is a reserved word of C++"},
      {"cxx", "module typename { interface Thing : persistent { attribute Integer k; }; };",
       "cannot name a namespace or package \"typename\", since it is a reserved word of C++"},
      {"cxx", "module M { interface std : persistent { attribute Integer k; }; };",
       "cannot name a class \"std\", since the C++ stubs name the standard library's std"},
      {"cxx", "interface uint32_t : persistent { attribute Integer k; };",
       "cannot name a class \"uint32_t\", since the standard headers that the C++ stubs include "
       "declare a type uint32_t in the global namespace"},
      {"cxx", "module size_t { interface Thing : persistent { attribute Integer k; }; };",
       "cannot name a namespace or package \"size_t\", since the standard headers"},
      {"java", "module M { interface int : persistent { attribute Integer k; }; };",
       "cannot name a class \"int\", since it is a reserved word of Java"},
      {"java", "module import { interface Thing : persistent { attribute Integer k; }; };",
       "cannot name a namespace or package \"import\", since it is a reserved word of Java"},
      {"java", "interface sealed : persistent { attribute Integer k; };",
       "cannot name a class \"sealed\", since Java takes it for no class"},
      {"python", "interface lambda : persistent { attribute Integer k; };",
       "cannot name a class \"lambda\", since it is a reserved word of Python"},
      {"python", "interface str : persistent { attribute Integer k; };",
       "since the Python stubs call the built-in str, which the class would hide from them"},
      {"php", "module M { interface Function : persistent { attribute Integer k; }; };",
       "cannot name a class \"Function\", since it is a reserved word of PHP"},
      {"php", "interface object : persistent { attribute Integer k; };",
       "cannot name a class \"object\", since it is a reserved word of PHP"},
      {"php", "interface Exception : persistent { attribute Integer k; };",
       "cannot name a class \"Exception\", since PHP declares a class of that name in the "
       "global namespace"},
      // Classes of the extensions that PHP bundles and most installations load.
      {"php", "interface PDO : persistent { attribute Integer k; };",
       "cannot name a class \"PDO\", since PHP declares a class of that name in the global "
       "namespace"},
      {"php", "interface DOMDocument : persistent { attribute Integer k; };",
       "cannot name a class \"DOMDocument\", since PHP declares a class of that name in the "
       "global namespace"},
      {"php", "interface mysqli : persistent { attribute Integer k; };",
       "cannot name a class \"mysqli\", since PHP declares a class of that name"},
      {"objc", "module M { interface id : persistent { attribute Integer k; }; };",
       "cannot name a class \"id\", since it is a reserved word or type of Objective-C"},
      {"objc", "interface NSString : persistent { attribute Integer k; };",
       "since the Objective-C stubs name Foundation's NSString"},
      {"eiffel", "interface Loop : persistent { attribute Integer k; };",
       "cannot name a class \"Loop\", since it is a reserved word of Eiffel"},
      {"eiffel", "interface Hash_Table : persistent { attribute Integer k; };",
       "its Eiffel class HASH_TABLE would be a second class of that name beside the one that "
       "the stubs name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + ": " + c.schema);
    fs::remove_all(out_);
    fs::create_directory(out_);
    write_file(schema_, std::string(c.schema) + "\n");
    // The words are refused for what they are in the target language, so the schemas hold nothing
    // but a plain attribute that could cause no other error.
    const Outcome result = stubgen({"-l", c.language});
    EXPECT_EQ(result.status, 5) << result.output;
    EXPECT_THAT(result.output, HasSubstr("ERROR: Generation of class '"));
    EXPECT_THAT(result.output, HasSubstr(c.says));
    for (const auto& [path, text] : tree(out_)) ADD_FAILURE() << "written: " << path;
  }
  // What one language reserves, another takes; PHP's own classes are global only.
  const std::pair<const char*, const char*> taken[] = {
      {"java",
       "interface lambda : persistent { attribute Integer k; };\n"
       "module record { interface str : persistent { attribute Integer k; }; };"},
      {"cxx",
       "interface lambda : persistent { attribute Integer k; };\n"
       "module M { interface size_t : persistent { attribute Integer k; }; };"},
      {"python",
       "interface new : persistent { attribute Integer k; };\n"
       "interface uint32_t : persistent { attribute Integer k; };"},
      {"php",
       "module M { interface Exception : persistent { attribute Integer k; }; };\n"
       "module N { interface DOMDocument : persistent { attribute Integer k; }; };\n"
       "interface lambda : persistent { attribute Integer k; };"},
  };
  // The counterpart of the table above: refusing too much would be a fault as well. Each schema
  // uses words that are reserved or declared elsewhere, such as lambda in Java, or size_t inside a
  // namespace in C++.
  for (const auto& [language, schema] : taken) {
    SCOPED_TRACE(std::string(language) + ": " + schema);
    fs::remove_all(out_);
    fs::create_directory(out_);
    write_file(schema_, std::string(schema) + "\n");
    const Outcome made = stubgen({"-l", language});
    ASSERT_EQ(made.status, 0) << made.output;
    // A syntax check would accept a class that PHP already declares; the clash appears only when
    // the file is loaded. So these stubs are really loaded, and the word printed afterwards shows
    // that loading came to its end.
    if (std::string_view(language) == "php") {
      const Outcome loaded = load_php("echo \"loaded\";");
      EXPECT_THAT(loaded.output, HasSubstr("loaded")) << loaded.output;
    } else {
      const Outcome compiled = compile(language);
      EXPECT_EQ(compiled.status, 0) << compiled.output;
    }
  }
  // The meta-schema's own classes keep the binding's names, as an exported meta-schema defines
  // them. (Eiffel, which has no namespaces, refuses them beside the binding's own classes.)
  fs::remove_all(out_);
  fs::create_directory(out_);
  write_file(schema_, "interface RvObject : persistent { attribute Integer extra; };\n");
  // Checked by the status alone, as no compiler for this language is used here.
  const Outcome made = stubgen({"-l", "objc"});
  EXPECT_EQ(made.status, 0) << made.output;
}

// The Java stubs' generic members take a type variable E, under which a class E cannot be named.
TEST_F(Stubgen, AJavaClassNamedAsTheStubsTypeVariableIsRefused) {
  write_file(schema_, "interface E : persistent {\n  attribute Integer k;\n};\n");
  // In a generic member with a type variable E the letter means the variable, so a class E could
  // not be reached from there.
  const Outcome result = stubgen({"-l", "java"});
  EXPECT_EQ(result.status, 5) << result.output;
  EXPECT_THAT(result.output, HasSubstr("ERROR: Generation of class 'E' failed: the Java stubs use "
                                       "E for a type variable of their own"));
  for (const auto& [path, text] : tree(out_)) ADD_FAILURE() << "written: " << path;
  // C++ has no such variable in its stubs and accepts the schema, so the refusal belongs to Java
  // and not to the name as such. The refused run left nothing that could interfere.
  EXPECT_EQ(stubgen({"-l", "cxx"}).status, 0);
}

// Every generator names the members of an attribute, relationship or index after it (getBlobSize()
// for `blob`), and gives every class members of its own (getInstanceNumber()). A name whose members
// would be those of another element, or one of the class's own, gives stubs that do not compile or
// that lose a member. The run is refused in each language where the members clash (Java and C++
// tell them by their parameters, PHP reads a name in any case), naming both; where they do not,
// the stubs compile.
TEST_F(Stubgen, NamesWhoseMembersClashAreRefused) {
  // Opens the interface; each case adds its members and closes it with "};". The errors for all
  // the cases can thus be expected under the class name Crate.
  const char* const kCrate = "interface Crate : persistent {\n";
  // A pair of relationships, each the inverse of the other, so the schema is valid without a
  // second class.
  const char* const kKids =
      "relationship Set<Crate> kids inverse Crate::back;\n"
      "relationship Set<Crate> back inverse Crate::kids;\n";
  const struct {
    std::string schema;
    // Holds keys of the map `names` below, in which "eiffel" and "eiffel -r" are separate. A
    // language not listed must accept the schema, so leaving one out is a claim of its own that is
    // tested.
    std::set<std::string> refused;  // the languages that refuse it
    std::string says;               // "%s" is the language, "%m" the member
    std::string member;             // as Java, C++, PHP and Python name it
    std::string selector;           // as Objective-C names it
  } cases[] = {
      {std::string(kCrate) + "attribute Bytes blob;\nattribute Long blobSize;\n};\n",
       {"cxx", "java", "php", "python", "objc"},
       "attribute \"blobSize\" and attribute \"blob\" would both give its %s stubs the member %m",
       "getBlobSize()",
       "-blobSize"},
      {std::string(kCrate) + kKids + "attribute Long kidsSize;\n};\n",
       {"cxx", "java", "php", "python", "objc"},
       "relationship \"kids\" and attribute \"kidsSize\" would both give its %s stubs the member "
       "%m",
       "getKidsSize()",
       "-kidsSize"},
      {std::string(kCrate) + "attribute Long rvDatabase;\n};\n",
       {"cxx", "java", "php", "python"},
       "attribute \"rvDatabase\" would give its %s stubs a second %m, beside that of their base "
       "class",
       "getRvDatabase()"},
      {std::string(kCrate) + "attribute Long qty;\nattribute Long qtyAttribute;\n};\n",
       {"php", "python"},
       "attribute \"qtyAttribute\" and attribute \"qty\" would both give its %s stubs the member "
       "%m",
       "getQtyAttribute()"},
      {std::string(kCrate) + "attribute Long instanceNumber;\n};\n",
       {"php", "python"},
       "attribute \"instanceNumber\" would give its %s stubs a second %m, beside that of the "
       "members that every class is given",
       "getInstanceNumber()"},
      {std::string(kCrate) + "attribute Long ownInstanceNumber;\n};\n",
       {"php", "python"},
       "a second %m",
       "getOwnInstanceNumber()"},
      {std::string(kCrate) + kKids + "attribute Long kidsRelationship;\n};\n",
       {"php", "python"},
       "relationship \"kids\" and attribute \"kidsRelationship\" would both give its %s stubs the "
       "member %m",
       "getKidsRelationship()"},
      {std::string(kCrate) + "attribute Bytes blob;\nattribute Long blobElements;\n};\n",
       {"php", "python"},
       "the member %m",
       "getBlobElements()"},
      {std::string(kCrate) + "attribute Bytes blob;\nattribute Long blobsize;\n};\n",
       {"php"},
       "attribute \"blobsize\" and attribute \"blob\" would both give its %s stubs the member %m",
       "getBlobsize()"},
      {std::string(kCrate) + "attribute Long n;\n" +
           "relationship Set<Crate> crateByN inverse Crate::back;\n" +
           "relationship Set<Crate> back inverse Crate::crateByN;\n" +
           "rv_index CrateByN unique_key FALSE criteria {n RV_ASCEND};\n};\n",
       {"php", "python"},
       "index \"CrateByN\" and relationship \"crateByN\" would both give its %s stubs the member "
       "%m",
       "crateByNIterator()"},
      // A stub extends its superclass's, whose members it would redeclare.
      {"interface Base : persistent {\nattribute Bytes blob;\n};\n"
       "interface Crate : Base : persistent {\nattribute Long blobSize;\n};\n",
       {"cxx", "java", "php", "python", "objc"},
       "attribute \"blobSize\" and attribute \"blob\" of class 'Base' would both give its %s "
       "stubs the member %m",
       "getBlobSize()",
       "-blobSize"},
      // Eiffel names features in lower case with underscores.
      {std::string(kCrate) + "attribute Bytes blob;\nattribute Long blob_size;\n};\n",
       {"eiffel"},
       "attribute \"blob_size\" and attribute \"blob\" would both give its %s stubs the member "
       "get_blob_size",
       "get_blob_size"},
      {std::string(kCrate) + kKids + "attribute Long Kids_Size;\n};\n",
       {"eiffel"},
       "relationship \"kids\" and attribute \"Kids_Size\" would both give its %s stubs the "
       "member kids_size",
       "kids_size"},
      {"interface Base : persistent {\nattribute Bytes blob;\n};\n"
       "interface Crate : Base : persistent {\nattribute Long get_blob;\n};\n",
       {"eiffel"},
       "attribute \"get_blob\" and attribute \"blob\" of class 'Base' would both give its %s "
       "stubs the member get_blob",
       "get_blob"},
      {std::string(kCrate) + "attribute Long n;\nattribute Long bytag_name;\n" +
           "rv_index ByTag unique_key FALSE criteria {n RV_ASCEND};\n};\n",
       {"eiffel"},
       "index \"ByTag\" and attribute \"bytag_name\" would both give its %s stubs the member "
       "bytag_name",
       "bytag_name"},
      {std::string(kCrate) + "attribute Long interval;\n};\n",
       {"eiffel"},
       "a second get_interval, beside that of RVOBJECT",
       "get_interval"},
      {std::string(kCrate) + "attribute Long make_crate;\n};\n",
       {"eiffel"},
       "a second make_crate, beside that of the creation feature of the class",
       "make_crate"},
      // A storable setter's argument is named after its attribute.
      {std::string(kCrate) + "attribute Long x;\nattribute Long new_x;\n};\n",
       {"eiffel -r"},
       "attribute \"new_x\" would give its %s stubs the feature new_x, which is the name of an "
       "argument that attribute \"x\" gives its setter",
       "new_x"},
      {std::string(kCrate) + "attribute Long rv_get_date;\n};\n",
       {"eiffel -r"},
       "a second rv_get_date, beside that of RV_STORABLE",
       "rv_get_date"},
      // An Objective-C getter or remover would replace a method of the root class or of RvObject.
      {std::string(kCrate) + "attribute Long hash;\n};\n",
       {"objc"},
       "attribute \"hash\" would give its %s stubs a second %m, beside that of the root class "
       "NSObject",
       "",
       "-hash"},
      {std::string(kCrate) + "attribute String copy;\n};\n",
       {"objc"},
       "a second %m, beside that of the root class NSObject",
       "",
       "-copy"},
      {std::string(kCrate) + "relationship Crate retainCount inverse Crate::back;\n" +
           "relationship Crate back inverse Crate::retainCount;\n};\n",
       {"objc"},
       "relationship \"retainCount\" would give its %s stubs a second %m, beside that of the "
       "root class NSObject",
       "",
       "-retainCount"},
      {std::string(kCrate) + "relationship Set<Crate> value inverse Crate::back;\n"
                             "relationship Set<Crate> back inverse Crate::value;\n};\n",
       {"objc", "eiffel"},
       "relationship \"value\" would give its %s stubs a second %m, beside that of ",
       "get_value",
       "-removeValue:"},
  };
  // Maps the key used in the table to the name that messages use. Both Eiffel modes speak of
  // "Eiffel", though they may differ in what they refuse. Each case is run with all seven keys.
  const std::map<std::string, std::string> names = {
      {"cxx", "C++"},          {"java", "Java"},     {"php", "PHP"},         {"python", "Python"},
      {"objc", "Objective-C"}, {"eiffel", "Eiffel"}, {"eiffel -r", "Eiffel"}};
  for (const auto& c : cases) {
    for (const auto& [language, name] : names) {
      SCOPED_TRACE(language + ":\n" + c.schema);
      fs::remove_all(out_);
      fs::create_directory(out_);
      write_file(schema_, c.schema);
      std::vector<std::string> options = {"-l", language};
      // The key with -r is a label of this test and no language that the program knows, so it is
      // split into the language and the mode.
      if (language == "eiffel -r") options = {"-l", "eiffel", "-r"};
      const Outcome result = stubgen(options);
      // The other half of each case: where the names do not clash the stubs must be made and stand
      // up to a check, by a compiler where there is one and by reading the declarations for
      // Objective-C and Eiffel.
      if (!c.refused.contains(language)) {
        ASSERT_EQ(result.status, 0) << result.output;
        if (language == "objc" || language.starts_with("eiffel")) {
          EXPECT_THAT(declaration_faults(language), testing::IsEmpty());
          continue;
        }
        const Outcome compiled = compile(language);
        EXPECT_EQ(compiled.status, 0) << compiled.output;
        continue;
      }
      EXPECT_EQ(result.status, 5) << result.output;
      EXPECT_THAT(result.output, HasSubstr("ERROR: Generation of class 'Crate' failed: "));
      std::string says = c.says;
      // Only the first %s is filled in, which suffices as no expected text names the language
      // twice.
      if (const size_t at = says.find("%s"); at != std::string::npos) says.replace(at, 2, name);
      if (const size_t at = says.find("%m"); at != std::string::npos) {
        // Objective-C members are written as selectors and the others as functions: for blobSize
        // the text ends in -blobSize or in getBlobSize(). The last case relies on this too, since
        // Objective-C names -removeValue: there and Eiffel get_value.
        says.replace(at, 2, language == "objc" ? c.selector : c.member);
      }
      EXPECT_THAT(result.output, HasSubstr(says));
      for (const auto& [path, text] : tree(out_)) ADD_FAILURE() << "written: " << path;
    }
  }
}

// A run refused after it has written files (the aggregate files, a schema map, the classes before
// the refused one) takes them back: regenerating leaves the earlier stubs and their backups as they
// were, and a first run leaves the directory empty.
TEST_F(Stubgen, ARefusedRunLeavesTheDirectoryAsItWas) {
  // One member for each language that it has to refuse. Some languages would accept the attributes
  // used for others, so Java, Python and PHP are given an SQL method whose parameter they cannot
  // use. Both Eiffel modes look up the same entry.
  const std::map<std::string, std::string> refused = {
      {"cxx", "attribute Integer db;"},
      {"objc", "attribute Integer cls;"},
      {"eiffel", "attribute Integer End;"},
      {"java",
       "rv_method \"CREATE STATIC METHOD make(db INTEGER) RETURNS INTEGER FOR Zeta BEGIN RETURN "
       "db; END\";"},
      {"python",
       "rv_method \"CREATE METHOD bump(lambda INTEGER) RETURNS INTEGER FOR Zeta BEGIN RETURN "
       "lambda; END\";"},
      {"php",
       "rv_method \"CREATE METHOD bump(this INTEGER) RETURNS INTEGER FOR Zeta BEGIN RETURN "
       "this; END\";"},
  };
  const std::string people = file_text(kStubs + "/people.odl");
  // The interface is left open so that the member for the language can be added. It is appended
  // after the people schema, so the refused class comes last and the others have had their turn.
  const std::string zeta = "interface Zeta : persistent {\n  attribute Integer k;\n  ";
  for (const Language& language : kLanguages) {
    const std::string& name = language.options[1];
    SCOPED_TRACE(language.options.back());
    std::vector<std::string> options = language.options;
    // Three of the refusals come from SQL methods, which take part only with -m, so the first run
    // uses it too and the two runs differ in the schema alone.
    options.push_back("-m");
    fs::remove_all(out_);
    fs::create_directory(out_);
    write_file(schema_, people);
    ASSERT_EQ(stubgen(options).status, 0);
    const auto before = tree(out_);
    // at() throws if a language of kLanguages has no entry in the map, so a language added there
    // cannot be passed over in silence.
    write_file(schema_, people + zeta + refused.at(name) + "\n};\n");
    const Outcome again = stubgen(options);
    EXPECT_EQ(again.status, 5) << again.output;
    EXPECT_THAT(again.output, HasSubstr("ERROR: Generation of class 'Zeta' failed: "));
    EXPECT_EQ(tree(out_), before);

    fs::remove_all(out_);
    fs::create_directory(out_);
    // The schema still contains Zeta, so this is the same refusal without earlier stubs, and there
    // is nothing to put back, only things to remove.
    EXPECT_EQ(stubgen(options).status, 5);
    // Walks files and directories alike, so an empty package directory counts as something left
    // behind.
    for (const auto& entry : fs::recursive_directory_iterator(out_)) {
      ADD_FAILURE() << "left: " << entry.path();
    }
  }
}

// In the Java binding's own package a class of the binding's would be hidden by the meta-schema's,
// and in the PHP binding's namespace declared a second time: that is refused, and nothing is left.
// Beside the binding the meta-schema's root extends the binding's.
TEST_F(Stubgen, TheMetaSchemaInTheBindingsPackageIsRefusedAndGoesBesideIt) {
  // RvObject carries the name of the binding's root class. It is harmless in a package of its own,
  // so the outcome depends on -n alone.
  write_file(schema_,
             "interface RvObject : persistent {};\n"
             "interface RvNote : RvObject : persistent { attribute String text; };\n");
  const Outcome java = stubgen({"-l", "java", "-n", "com.ravonel.reflect"});
  EXPECT_EQ(java.status, 5) << java.output;
  EXPECT_THAT(java.output, HasSubstr("ERROR: Generation of class 'RvObject' failed: it would take "
                                     "the place of the Java binding's own "
                                     "com.ravonel.reflect.RvObject; give the stubs another package "
                                     "with --ln"));
  EXPECT_EQ(tree(out_), (std::map<std::string, std::string>{}));
  const Outcome beside = stubgen({"-l", "java", "-n", "com.ravonel.meta"});
  ASSERT_EQ(beside.status, 0) << beside.output;
  // The superclass is given with its full package. The short name would mean the class being
  // declared, which would then extend itself.
  EXPECT_THAT(file_text(in_out("com/ravonel/meta/RvObject.java")),
              HasSubstr("public class RvObject extends com.ravonel.reflect.RvObject {"));
  const Outcome compiled = compile_java();
  EXPECT_EQ(compiled.status, 0) << compiled.output;

  const Outcome php = stubgen({"-l", "php", "-n", "\\ravonel\\reflect"});
  EXPECT_EQ(php.status, 5) << php.output;
  EXPECT_THAT(php.output,
              HasSubstr("ERROR: Generation of class 'RvObject' failed: it would take "
                        "the place of the PHP binding's own \\ravonel\\reflect\\RvObject; "
                        "give the stubs another namespace with --ln"));
  // Looks at one file and not at the whole tree, because the Java stubs made before are still in
  // the directory.
  EXPECT_FALSE(fs::exists(in_out("RvObject.php")));
  const Outcome php_beside = stubgen({"-l", "php", "-n", "\\ravonel\\meta"});
  ASSERT_EQ(php_beside.status, 0) << php_beside.output;
  EXPECT_THAT(file_text(in_out("RvObject.php")),
              HasSubstr("class RvObject extends \\ravonel\\reflect\\RvObject {"));
}

// A class named as a class or type that the C++ stubs take from the binding is refused where the
// stubs could not reach the binding's; where they can, its stubs compile.
// A class of the meta-schema that the schema names without defining is the binding's: the Eiffel
// stubs inherit it and make no file of it, as the other languages' do. A schema class whose
// Eiffel name is that of a class the stubs name is refused before any file is made.
TEST_F(Stubgen, EiffelStubsLeaveTheBindingsClassesToItAndRefuseTheirNames) {
  // RvIndex is defined by the schema and gets a stub, while RvObject and RvClass are only named as
  // superclasses. Three files are expected, and rvobject.e or rvclass.e among them would be an
  // error.
  write_file(schema_, R"(
interface RvIndex : persistent { attribute Long weight; };
interface P : RvObject : persistent { attribute Long n; };
interface Q : RvClass : persistent { attribute Long m; };
)");
  Outcome generated = stubgen({"-l", "eiffel"});
  ASSERT_EQ(generated.status, 0) << generated.output;
  std::vector<std::string> files;
  for (const auto& [path, text] : tree(out_)) files.push_back(path);
  EXPECT_THAT(files, testing::UnorderedElementsAre(HasSubstr("p.e"), HasSubstr("q.e"),
                                                   HasSubstr("rvindex.e")));
  EXPECT_THAT(file_text(in_out("p.e")), HasSubstr("\tRVOBJECT\n"));
  EXPECT_THAT(declaration_faults("eiffel"), testing::IsEmpty());

  // Storable stubs have none of the meta-schema's classes: a class of the schema that is one, or
  // derives from one, would be left without its stub, and is refused before any file is made.
  for (const auto& entry : fs::directory_iterator(out_)) fs::remove_all(entry.path());
  generated = stubgen({"-l", "eiffel", "-r"});
  EXPECT_EQ(generated.status, 5) << generated.output;
  // The three cases get different reasons: the class is itself one of the meta-schema, or it
  // derives from RvObject, or from RvClass. All of them appear in the output of one run, so the
  // generator does not stop at the first.
  for (const char* said :
       {"ERROR: Generation of class 'RvIndex' failed: it is a class of the meta-schema, which "
        "storable stubs do not hold; generate proxy stubs (-x) for it",
        "ERROR: Generation of class 'P' failed: it derives from class 'RvObject' of the "
        "meta-schema, which storable stubs do not hold; generate proxy stubs (-x) for it, or "
        "derive it from classes of the schema alone",
        "ERROR: Generation of class 'Q' failed: it derives from class 'RvClass' of the "
        "meta-schema"}) {
    EXPECT_THAT(generated.output, HasSubstr(said)) << generated.output;
  }
  EXPECT_TRUE(fs::is_empty(out_));
  // A class that derives from one of the schema's that does is refused too, naming the ancestor.
  write_file(schema_, R"(
interface P : RvObject : persistent { attribute Long n; };
interface R : P : persistent { attribute Long r; };
)");
  // R derives from RvObject only through P. The message has to name RvObject, since that is the
  // class which causes the refusal.
  generated = stubgen({"-l", "eiffel", "-r"});
  EXPECT_EQ(generated.status, 5) << generated.output;
  EXPECT_THAT(generated.output, HasSubstr("ERROR: Generation of class 'R' failed: it derives from "
                                          "class 'RvObject' of the meta-schema"))
      << generated.output;
  EXPECT_TRUE(fs::is_empty(out_));

  // Storable stubs have none of the meta-schema's classes, so an RvAttribute that extends it is
  // refused only in proxy mode.
  const struct {
    const char* name;
    const char* eiffel;
    // False for a name that is taken in proxy mode alone, in which case the storable run is not
    // tried.
    bool storable_too;
  } refused[] = {{"Hash_Table", "HASH_TABLE", true},   {"Linked_List", "LINKED_LIST", true},
                 {"Rv_Database", "RV_DATABASE", true}, {"rv_storable", "RV_STORABLE", true},
                 {"Date_Time", "DATE_TIME", true},     {"RvAttribute", "RVATTRIBUTE", false}};
  for (const auto& [name, eiffel, storable_too] : refused) {
    for (const char* mode : {"-x", "-r"}) {
      // Comparing with a string_view compares the characters; two plain pointers would be compared
      // by address.
      if (!storable_too && mode == std::string_view("-r")) continue;
      SCOPED_TRACE(std::string(name) + " " + mode);
      for (const auto& entry : fs::directory_iterator(out_)) fs::remove_all(entry.path());
      // The class A is valid and comes first in the schema. The empty directory checked below thus
      // shows that all names are examined before the first stub is made.
      write_file(schema_, std::string("interface A : persistent { attribute Long a; };\n") +
                              "interface " + name + " : persistent { attribute Long b; };\n");
      generated = stubgen({"-l", "eiffel", mode});
      EXPECT_EQ(generated.status, 5) << generated.output;
      EXPECT_THAT(generated.output,
                  HasSubstr(std::string("ERROR: Generation of class '") + name +
                            "' failed: its Eiffel class " + eiffel +
                            " would be a second class of that name beside the one that the stubs "
                            "name; rename it in the schema"));
      EXPECT_TRUE(fs::is_empty(out_));
    }
  }
}

TEST_F(Stubgen, ACxxClassThatWouldHideTheBindingsOwnIsRefused) {
  // An entry with a text in `says` must be refused with it, and an entry without one must compile.
  // The same name can appear in both groups: RvOid is refused at the root, where the binding's own
  // stands, and accepted in module M.
  const struct {
    const char* module;  // none: the root namespace
    const char* name;
    const char* says;  // none: the stubs compile
  } cases[] = {
      {"M", "RvDatabase",
       "the stubs name the C++ binding's own ravonel::RvDatabase as RvDatabase, which the class "
       "would hide; rename it in the schema"},
      {nullptr, "RvObjectIterator", "own ravonel::RvObjectIterator as RvObjectIterator"},
      {"M", "RvBoundObject", "own ravonel::reflect::RvBoundObject as RvBoundObject"},
      {nullptr, "RvOid", "it would take the place of the C++ binding's own ::RvOid"},
      {"ravonel", "RvIndex",
       "its stubs in namespace ravonel could not tell it from the C++ binding's own "
       "ravonel::reflect::RvIndex"},
      {"ravonel", "RvValue", "it would take the place of the C++ binding's own ravonel::RvValue"},
      // Every name that the binding's headers declare, not only those that the stubs write.
      {nullptr, "RvTypeCode", "it would take the place of the C++ binding's own ::RvTypeCode"},
      {"M", "RV_LONG_LIST", "own ::RV_LONG_LIST as RV_LONG_LIST"},
      {"M", "RV_INLINE", "the C++ binding defines RV_INLINE as a macro"},
      {nullptr, "newLong", "own ravonel::newLong as newLong"},
      {nullptr, "detail",
       "its stubs in the root namespace could not tell it from the C++ binding's own "
       "ravonel::detail"},
      {"M", "RvObject", nullptr},
      {"M", "RvOid", nullptr},
      {"M", "RvTypeCode", nullptr},
      {"M", "detail", nullptr},
      {"ravonel", "Plain", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.module ? c.module : "") + " " + c.name);
    for (const auto& entry : fs::directory_iterator(out_)) fs::remove_all(entry.path());
    const std::string name = c.name;
    const std::string module = c.module ? c.module : "";
    // A name of the meta-schema's prefix stands for one of the root namespace unless given in full.
    const std::string full = c.module ? module + "." + name : name;
    // Besides the class itself the schema has another one with a relationship to it, so the
    // accepted cases also show that a reference from other stubs finds the schema's class.
    const std::string cls = "interface " + name +
                            " : persistent {\n  attribute Long weight;\n};\ninterface Other : "
                            "persistent {\n  relationship Set<" +
                            full + "> many;\n};\n";
    // Without a module the interfaces stand at the root. Both need the same members, so the module
    // is simply put around them.
    write_file(schema_, c.module ? "module " + module + " {\n" + cls + "};\n" : cls);
    const Outcome generated = stubgen({"-l", "cxx"});
    if (c.says) {
      EXPECT_EQ(generated.status, 5) << generated.output;
      EXPECT_THAT(generated.output, HasSubstr("ERROR: Generation of class '" + module +
                                              (c.module ? "." : "") + name + "' failed: "));
      EXPECT_THAT(generated.output, HasSubstr(c.says));
      // An empty tree means that not even Other, whose own name is harmless, was written.
      EXPECT_EQ(tree(out_), (std::map<std::string, std::string>{}));
      continue;
    }
    ASSERT_EQ(generated.status, 0) << generated.output;
    const Outcome compiled = compile_cxx();
    EXPECT_EQ(compiled.status, 0) << compiled.output;
  }
}

// A class that the schema defines is the user's, whatever its name: its subclasses and the
// relationships to it name its own stub. Only a class of the meta-schema's names that the schema
// does not define comes from the binding. The stubs of every language compile, load or run.
TEST_F(Stubgen, AClassOfTheSchemaIsItsOwnWhateverItsNameAndOnlyTheMetaSchemasComeFromTheBinding) {
  // RvThing and RvBase look like names of the binding but are defined here, at the root and in a
  // module. RvClass is only used, once as a superclass and once as a successor, and so has to come
  // from the binding.
  write_file(schema_, R"(
interface RvThing : persistent { attribute Long a; };
interface Sub : RvThing : persistent {
  attribute Long b;
  relationship Set<RvThing> things;
  relationship Set<RvClass> kinds;
};
interface Kind : RvClass : persistent { attribute Long c; };
module M {
  interface RvBase : persistent { attribute Long d; };
  interface Leaf : RvBase : persistent { attribute Long e; };
};
)");
  // Clears the directory first, so the checks after each call see one language's files only. A
  // failed generation is recorded but does not end the test.
  const auto generate = [&](std::vector<std::string> options) {
    for (const auto& entry : fs::directory_iterator(out_)) fs::remove_all(entry.path());
    const Outcome generated = stubgen(std::move(options));
    EXPECT_EQ(generated.status, 0) << generated.output;
  };
  for (const char* package : {"", "com.acme"}) {
    SCOPED_TRACE(package);
    generate(*package ? std::vector<std::string>{"-l", "java", "-n", package}
                      : std::vector<std::string>{"-l", "java"});
    // The same expectation serves both rounds: with no package the superclass is RvThing, and with
    // com.acme it is com.acme.RvThing. Files move in the same way, from Sub.java to
    // com/acme/Sub.java.
    const std::string prefix = *package ? std::string(package) + "." : "";
    const std::string root = *package ? "com/acme/" : "";
    EXPECT_THAT(file_text(in_out(root + "Sub.java")),
                HasSubstr("public class Sub extends " + prefix + "RvThing {"));
    EXPECT_THAT(file_text(in_out(root + "M/Leaf.java")),
                HasSubstr("public class Leaf extends " + prefix + "M.RvBase {"));
    // Unlike the two superclasses above, this one does not follow -n, because the schema does not
    // define it.
    EXPECT_THAT(file_text(in_out(root + "Kind.java")),
                HasSubstr("public class Kind extends com.ravonel.reflect.RvClass {"));
    const Outcome compiled = compile_java();
    EXPECT_EQ(compiled.status, 0) << compiled.output;
  }
  for (const char* name_space : {"", "acme"}) {
    SCOPED_TRACE(name_space);
    generate(*name_space ? std::vector<std::string>{"-l", "cxx", "-n", name_space}
                         : std::vector<std::string>{"-l", "cxx"});
    const Outcome compiled = compile_cxx();
    EXPECT_EQ(compiled.status, 0) << compiled.output;
  }

  // Running the stubs checks what the text cannot: getA is declared in RvThing and called on Sub,
  // so the import has to lead to the stub of RvThing, and Kind has to be a subclass of the
  // binding's RvClass.
  generate({"-l", "python"});
  const Outcome ran =
      run_in(out_, {"env", "PYTHONPATH=" + kStubs + "/python", "python3", "-c",
                    "from Sub import Sub\nfrom Kind import Kind\nfrom Leaf import Leaf\n"
                    "from ravonel_reflect import RvClass\nassert Sub('db').getA() == 'getLong'\n"
                    "assert issubclass(Kind, RvClass)\n"});
  EXPECT_EQ(ran.status, 0) << ran.output;

  generate({"-l", "php"});
  EXPECT_THAT(file_text(in_out("Sub.php")), HasSubstr("class Sub extends \\RvThing {"));
  EXPECT_THAT(file_text(in_out("Leaf.php")), HasSubstr("class Leaf extends \\M\\RvBase {"));
  // The two exit codes tell the failures apart: 1 if the inherited accessor did not reach the
  // binding, 2 if Kind does not derive from the binding's RvClass.
  const Outcome loaded = load_php(
      "$o = new \\Sub(null, new \\ravonel\\RvDatabase(), 7);\n"
      "if ($o->getA() !== 'getLong') exit(1);\n"
      "if (!is_subclass_of('\\Kind', '\\ravonel\\reflect\\RvClass')) exit(2);\n");
  EXPECT_EQ(loaded.status, 0) << loaded.output;

  generate({"-l", "objc"});
  // Quotation marks mean a stub beside this one and angle brackets a header of the binding, so the
  // form of the import shows whose class was taken.
  EXPECT_THAT(file_text(in_out("Sub.h")), HasSubstr("#import \"RvThing.h\"\n"));
  EXPECT_THAT(file_text(in_out("Leaf.h")), HasSubstr("#import \"RvBase.h\"\n"));
  EXPECT_THAT(file_text(in_out("Kind.h")), HasSubstr("#import <ravonel/reflect/RvClass.h>\n"));
  EXPECT_THAT(file_text(in_out("Sub.m")), Not(HasSubstr("RvClass.h")));
}

// The same for the names of the Java, Python and PHP bindings: their classes, packages, modules and
// files, and the packages that the stubs name in full.
TEST_F(Stubgen, AJavaPythonOrPhpClassNamedLikeANameOfTheBindingIsRefused) {
  // Whether a name is refused depends on the package as well: RvDatabase is refused for Java in
  // com.ravonel, where the binding's class lives, and accepted without a package.
  const struct {
    const char* language;
    const char* package;  // none: the default
    const char* name;
    const char* says;  // none: the stubs compile, or run
  } cases[] = {
      {"java", nullptr, "com", "it would take the place of the Java binding's package com"},
      {"java", "app", "java",
       "the stubs name the package java in full, which the class would hide"},
      {"java", "com.ravonel", "RvDatabase",
       "it would take the place of the Java binding's own com.ravonel.RvDatabase"},
      {"java", "com.ravonel", "reflect",
       "it would take the place of the Java binding's package com.ravonel.reflect"},
      {"java", nullptr, "RvDatabase", nullptr},
      {"python", nullptr, "ravonel",
       "its module ravonel.py would be imported in the place of the Python binding's own"},
      {"python", nullptr, "RvDatabase",
       "the stubs take RvDatabase from the Python binding's module ravonel, which the class would "
       "replace"},
      {"python", nullptr, "RvObject", nullptr},
      {"python", nullptr, "Plain", nullptr},
      {"php", "\\ravonel", "RvDatabase",
       "it would take the place of the PHP binding's own \\ravonel\\RvDatabase"},
      {"php", "\\ravonel", "RvObjectIterator",
       "it would take the place of the PHP binding's own \\ravonel\\RvObjectIterator"},
      {"php", nullptr, "ravonel",
       "its stub file ravonel.php would be required in the place of the PHP binding's own"},
      {"php", nullptr, "RvDatabase", nullptr},
      {"php", "\\acme", "RvObjectIterator", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.name);
    for (const auto& entry : fs::directory_iterator(out_)) fs::remove_all(entry.path());
    const std::string name = c.name;
    // In Python the other class inherits from it, so that its stub imports the class's module.
    const bool python = std::string(c.language) == "python";
    // For Python the second class reads `interface Other : RvObject : persistent`, for the rest
    // `interface Other : persistent`. A relationship alone would not make the Python stub import
    // the class's module.
    write_file(schema_, "interface " + name + " : persistent {\n  attribute Long weight;\n};\n" +
                            "interface Other : " + (python ? name + " : " : "") +
                            "persistent {\n  relationship Set<" + name + "> many;\n};\n");
    std::vector<std::string> options = {"-l", c.language};
    if (c.package) options.insert(options.end(), {"-n", c.package});
    const Outcome generated = stubgen(options);
    if (c.says) {
      EXPECT_EQ(generated.status, 5) << generated.output;
      // The expected reason follows "failed: " at once, so in this test each text in the table has
      // to be the beginning of the message's reason, not just any part of it.
      EXPECT_THAT(generated.output,
                  HasSubstr("ERROR: Generation of class '" + name + "' failed: " + c.says));
      continue;
    }
    ASSERT_EQ(generated.status, 0) << generated.output;
    if (std::string(c.language) == "php") {
      // No statements are needed: loading the files already fails if a class is declared twice or
      // a superclass is not found.
      const Outcome loaded = load_php("");
      EXPECT_EQ(loaded.status, 0) << loaded.output;
      continue;
    }
    if (!python) {
      const Outcome compiled = compile_java();
      EXPECT_EQ(compiled.status, 0) << compiled.output;
      continue;
    }
    // weight belongs to the class with the doubtful name and is read through Other, so the call
    // succeeds only if the import found the stub and not a class of the binding.
    const Outcome ran = run_in(out_, {"env", "PYTHONPATH=" + kStubs + "/python", "python3", "-c",
                                      "from Other import Other\nOther('db').getWeight()\n"});
    EXPECT_EQ(ran.status, 0) << ran.output;
  }
}

TEST_F(Stubgen, TheCommandLineRefusesWhatItCannotDo) {
  // The arguments are those after the program's name, in full, since stubgen() would add the
  // schema and hide the case in which none is given.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* said;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{"stubgen", "-f", schema_}, 2, "You need to specify a programming language."},
           {{"stubgen", "-l", "cxx"}, 2, "You need to specify a schema definition file"},
           {{"-d", "db", "stubgen", "-l", "cxx", "-f", schema_},
            2,
            "You do not need to specify a database for generate stub."},
           {{"stubgen", "-l", "cxx", "-f", schema_, "extra"}, 2, "Error: too many arguments"},
           {{"stubgen", "-h"}, 0, "stubgen { -l cxx"},
       }) {
    std::vector<std::string> command{program_path("rv_sdl")};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const Outcome result = run_in(out_, command);
    // Mistakes on the command line give 2, which sets them apart from the 5 of a failed
    // generation; asking for help is no mistake and gives 0.
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_THAT(result.output, HasSubstr(c.said));
  }
  // An unknown language is reported, and a later one still counts.
  const Outcome later = stubgen({"-l", "ruby", "-l", "java"});
  EXPECT_EQ(later.status, 0) << later.output;
  EXPECT_THAT(later.output, HasSubstr("rv_sdl: Error: Language ruby is not yet supported."));
  // The file appears where Java stubs without -s and -n go, in the directories of the schema's own
  // modules, app and model.
  EXPECT_TRUE(fs::exists(in_out("app/model/Person.java")));
}

}  // namespace
}  // namespace rv::test
