// The installed tree, moved elsewhere as a whole: an application builds against it alone, through
// the CMake package or pkg-config, and runs; its libraries export only their interfaces.

#include <gmock/gmock.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "support/scratch.h"
#include "support/server.h"

namespace rv::test {
namespace {

// Installs the built tree, moves it, and checks that it can be used from its new place. The first
// test to run does the install and the later ones share its result through static members, since
// GoogleTest makes a new fixture object for each test. Two tests build the installed example, one
// through CMake and one through pkg-config, and hand the program to expect_example_runs(), which
// runs it against a server. The last one reads the symbol tables of the shared libraries.
class InstalledTree : public testing::Test {
 protected:
  // Installs the tree once for all the tests, which each fail when that did.
  void SetUp() override {
    // The pointer also marks that the install was tried, so a failed one is not repeated; each
    // later test reports the saved output instead.
    if (!scratch_) {
      scratch_ = new ScratchDirectory;
      const std::string staged = *scratch_ / "staged";
      const ProgramResult installed =
          run({RAVONEL_CMAKE, "--install", RAVONEL_BINARY_DIR, "--prefix", staged});
      if (installed.status == 0) {
        // After the rename the staged path no longer exists, so a file of the tree that still
        // refers to it leads nowhere.
        std::filesystem::rename(staged, tree());
      } else {
        install_failure_ = new std::string(installed.output);
      }
    }
    // The message is evaluated only when the assertion fails, so the null pointer of a good
    // install is never dereferenced.
    ASSERT_EQ(install_failure_, nullptr) << *install_failure_;
  }
  static void TearDownTestSuite() {
    delete scratch_;
    delete install_failure_;
  }

  static std::string tree() { return *scratch_ / "moved"; }
  static std::string example() { return tree() + "/share/doc/Ravonel/examples/library.c"; }

  // Runs a command of the build machine with the test's environment.
  static ProgramResult run(const std::vector<std::string>& command,
                           const Variables& variables = {}) {
    // The counter gives each command its own output file, run1.out, run2.out and so on, across all
    // the tests of the process.
    static int runs = 0;
    const std::string output = *scratch_ / ("run" + std::to_string(++runs) + ".out");
    const int status = Process(command, variables, output).wait();
    return {status, file_text(output)};
  }

  // What the example prints for a fresh database, and then for one that it filled before.
  static void expect_example_runs(const std::string& program) {
    const std::string listing =
        "Jane Austen\n"
        "  1813 Pride and Prejudice\n"
        "  1815 Emma\n"
        "Mary Shelley\n"
        "  1818 Frankenstein\n";
    // Created outside the loop so that both runs meet the same database: the first prints the five
    // lines once, the second finds the earlier rows too and prints ten.
    TestServer server;
    for (const std::string& expected : {listing, listing + listing}) {
      const ProgramResult result = server.installation().run({program, server.name()});
      EXPECT_EQ(result.status, 0) << result.output;
      EXPECT_EQ(result.output, expected);
    }
  }

  static ScratchDirectory* scratch_;
  static std::string* install_failure_;
};

ScratchDirectory* InstalledTree::scratch_ = nullptr;
std::string* InstalledTree::install_failure_ = nullptr;

TEST_F(InstalledTree, TheExampleBuildsThroughTheCMakePackage) {
  const std::string build = *scratch_ / "cmake-build";
  // Text placed directly before a macro is joined to it by the compiler, so these macros must
  // expand to string literals; tree() and example() give strings and need the plus sign.
  const ProgramResult configured =
      run({RAVONEL_CMAKE, "-S", RAVONEL_CONSUMER_DIR, "-B", build, "-G", "Ninja",
           "-DCMAKE_MAKE_PROGRAM=" RAVONEL_MAKE_PROGRAM, "-DCMAKE_C_COMPILER=" RAVONEL_C_COMPILER,
           "-DCMAKE_PREFIX_PATH=" + tree(), "-DEXAMPLE_SOURCE=" + example(),
           "-DCMAKE_C_FLAGS=" RAVONEL_SANITIZE_FLAGS});
  ASSERT_EQ(configured.status, 0) << configured.output;
  const ProgramResult built = run({RAVONEL_CMAKE, "--build", build});
  ASSERT_EQ(built.status, 0) << built.output;
  expect_example_runs(build + "/library_example");
}

TEST_F(InstalledTree, TheExampleBuildsThroughPkgConfig) {
  const Variables variables = {{"PKG_CONFIG_PATH", tree() + "/lib/pkgconfig"}};
  const ProgramResult flags = run({RAVONEL_PKG_CONFIG, "--cflags", "--libs", "ravonel"}, variables);
  ASSERT_EQ(flags.status, 0) << flags.output;
  // The include path is expected relative to the directory of the .pc file, which is what lets it
  // follow the move: moved/lib/pkgconfig/../../include is moved/include.
  EXPECT_THAT(flags.output, testing::HasSubstr("-I" + tree() + "/lib/pkgconfig/../../include"));

  // The rpath lets the program find the libraries when it runs, as the tree is in no standard
  // library directory. The flags are appended after the source because a linker may resolve only
  // what came before a library.
  std::vector<std::string> command = {RAVONEL_C_COMPILER, example(), "-o",
                                      *scratch_ / "pkg-example", "-Wl,-rpath," + tree() + "/lib"};
  // Process takes one string per argument, so the line of flags is split at white space, which
  // also drops its final newline.
  std::istringstream words(flags.output + " " RAVONEL_SANITIZE_FLAGS);
  for (std::string word; words >> word;) command.push_back(word);
  const ProgramResult built = run(command);
  ASSERT_EQ(built.status, 0) << built.output;
  expect_example_runs(*scratch_ / "pkg-example");
}

TEST_F(InstalledTree, LibrariesAreVersionedAndExportOnlyTheirInterfaces) {
  // What each library may export, beyond the names of the rv namespace for the other libraries.
  const std::vector<std::pair<std::string, std::string>> libraries = {
      {"libravonel.so.9", "Rv|rv"},
      {"libravonelXML.so.9", "RvXML|RvXml|Xml_|XmlPp_"},
      {"libravonelSDL.so.9", "RvSDL"},
      {"libravonelDTS.so.9", "RvDTS"},
  };
  for (const auto& [library, c_names] : libraries) {
    const std::string path = tree() + "/lib/" + library;
    // Cuts the two characters of the version suffix, so libravonel.so.9 gives libravonel.so, the
    // name that -l looks for; a longer suffix would need a longer cut.
    ASSERT_TRUE(
        std::filesystem::is_symlink(tree() + "/lib/" + library.substr(0, library.size() - 2)))
        << library;
    const ProgramResult symbols = run({RAVONEL_NM, "-D", "--defined-only", "--format=posix", path});
    ASSERT_EQ(symbols.status, 0) << symbols.output;
    // Allows the C prefixes of the library and mangled C++ names whose outermost scope is rv or an
    // RvXML or RvXml class. The digits are the name's length: _ZN2rv3fooEv passes, while
    // _ZNSt6vector, a leaked standard library template, does not.
    const std::regex allowed("(" + c_names +
                             R"().*|_Z(N|NK|T[ISVT]N?|GVZ?N|ZNK?)(2rv|\d+(RvXML|RvXml)).*)");
    std::istringstream lines(symbols.output);
    int exported = 0;
    for (std::string line; std::getline(lines, line);) {
      // The posix format puts the name first, followed by a blank.
      const std::string name = line.substr(0, line.find(' '));
      // The linker's own markers of the version script.
      if (name.starts_with("RAVONEL_") || name.starts_with("_init") || name.starts_with("_fini")) {
        continue;
      }
      EXPECT_TRUE(std::regex_match(name, allowed)) << library << " exports " << name;
      ++exported;
    }
    // Without this, a library with no listed symbols would pass, as the loop would have nothing to
    // reject.
    EXPECT_GT(exported, 0) << library;
  }
}

}  // namespace
}  // namespace rv::test
