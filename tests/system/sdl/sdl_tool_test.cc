// rv_sdl as a user runs it: its command line, exit statuses and diagnostics. Parsing needs no
// server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/process.h"
#include "support/scratch.h"

namespace rv::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Runs rv_sdl as a child process on small schema files and checks what comes back. The fixture
// writes a schema into a scratch directory, starts the tool with TMPDIR pointing at an empty
// directory below it, waits for it to end, and returns the exit status with the captured output.
// The tests compare that pair with expected values, and some then look at files the run may have
// changed or left behind. The statuses expected are 0 for success, 2 for a refused command line, 3
// for a parse that met a problem and 5 for an export that cannot connect.
struct Outcome {
  int status;
  std::string output;
};

class SdlTool : public testing::Test {
 protected:
  // The arguments come by value, so the program path can go in front without changing the caller's
  // list, which the table test passes from its const cases.
  Outcome run(std::vector<std::string> arguments, const Variables& variables = {}) {
    arguments.insert(arguments.begin(), program_path("rv_sdl"));
    // The counter gives each run its own file, output1, then output2, so a test that runs the tool
    // twice cannot read the earlier text.
    const std::string output = scratch_ / ("output" + std::to_string(++runs_));
    Variables all = {{"TMPDIR", temporary_}};
    all.insert(variables.begin(), variables.end());
    Process process(arguments, all, output);
    const int status = process.wait();
    return {status, file_text(output)};
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = scratch_ / name;
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // out before a caller hands the path to the tool.
    std::ofstream(path) << text;
    return path;
  }
  // Looks in the TMPDIR directory alone; schemas and output files lie one level up and do not
  // count.
  bool temporary_files_left() const { return !std::filesystem::is_empty(temporary_); }

  // Must stay above temporary_: members are initialised in declaration order, and the lambda below
  // needs this directory.
  ScratchDirectory scratch_;
  const std::string temporary_ = [this] {
    const std::string path = scratch_ / "tmp";
    std::filesystem::create_directory(path);
    return path;
  }();
  int runs_ = 0;
};

TEST_F(SdlTool, TheCommandLineRefusesWhatItCannotDo) {
  // The schema exists and is well formed, so a refusal below comes from the arguments.
  const std::string schema = write("x.odl", "interface A : persistent {};\n");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* said;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{}, 2, "Possible commands:"},
           {{"-h"}, 0, "Possible commands:"},
           {{"-d", "db", "Import", "-f", schema, "-o"}, 2, "Error: Invalid action 'Import'"},
           {{"help"}, 2, "Error: Invalid action 'help'"},
           {{"-d", "1db", "parse", "-f", schema, "-o"},
            2,
            "Error: Database name must be only letters and digits"},
           {{"-d", "db", "parse", "-f", schema, "-o"},
            2,
            "You do not need to specify a database for parse schema."},
           {{"parse", "-f", schema}, 2, "You need to specify a valid option."},
           {{"parse", "-o"}, 2, "You need to specify a schema definition file"},
           {{"parse", "-o", "-f", schema + ".none"}, 2, "does not exist."},
           {{"parse", "-o", "-f", schema, "extra"}, 2, "Error: too many arguments"},
           {{"parse", "-h"}, 0, "parse -f <schema file>"},
       }) {
    const Outcome result = run(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_THAT(result.output, HasSubstr(c.said));
  }
  // A Case holds one text, so a second message of the run without -o is checked apart.
  EXPECT_THAT(run({"parse", "-f", schema}).output,
              HasSubstr("-RVODL-F-INVALARGS, Invalid arguments"));
}

TEST_F(SdlTool, AnExportThatCannotConnectLeavesTheFileAsItWas) {
  const std::string kept = write("kept.odl", "interface Kept : persistent {};\n");
  for (const char* format : {"-o", "-d"}) {
    // Port 1 on the loopback address is expected to have no listener, so the connection fails
    // whether or not a real server runs on the machine.
    const Outcome result = run({"-d", "nosuchdb", "export", format, "-f", kept},
                               {{"RAVONEL_PORTMON_ADDR", "127.0.0.1:1"}});
    EXPECT_EQ(result.status, 5) << result.output;
    EXPECT_THAT(result.output, HasSubstr("has not been created."));
    // Comparing the whole text catches a file emptied before the connection attempt as well as one
    // overwritten.
    EXPECT_EQ(file_text(kept), "interface Kept : persistent {};\n") << format;
  }
}

TEST_F(SdlTool, ParsesTheExampleSchemaWithoutAServer) {
  const Outcome result =
      run({"-v", "parse", "-f", RAVONEL_SOURCE_DIR "/examples/sdl/sales.odl", "-o"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("ODL class definition parsing completed.\n"));
  EXPECT_THAT(result.output, HasSubstr("sales.odl\" has been parsed.\n"));
  EXPECT_FALSE(temporary_files_left());
}

TEST_F(SdlTool, ErrorsAreCountedAndLocated) {
  const std::string schema = write("bad.odl",
                                   "interface A : persistent {};\n"
                                   "interface A : persistent {};\n"
                                   "interface B : persistent { relationship Nowhere n; };\n"
                                   "interface C : persistent {\n"
                                   "  attribute Date d = Date(\"2000-02-30\");\n"
                                   "};\n");
  const Outcome result = run({"parse", "-f", schema, "-o"});
  EXPECT_EQ(result.status, 3);
  EXPECT_THAT(result.output, HasSubstr("\"bad.odl\", line 2: Error: Class \"A\" (\"A\") is "
                                       "defined twice"));
  EXPECT_THAT(result.output, HasSubstr("\"bad.odl\", line 5: Error: Invalid date format"));
  EXPECT_THAT(result.output, HasSubstr("Error: Class \"Nowhere\" is not defined (see line 3)"));
  EXPECT_THAT(result.output, HasSubstr("3 Errors detected\n"));
  EXPECT_THAT(result.output, HasSubstr("-RVODL-F-ODLPARSEFAIL"));

  // A class that names itself as its parent gives one error, which also exercises the singular
  // form of the count.
  const Outcome self =
      run({"parse", "-f", write("self.odl", "interface A : A : persistent {};"), "-o"});
  EXPECT_EQ(self.status, 3);
  EXPECT_THAT(self.output, HasSubstr("1 Error detected"));
}

TEST_F(SdlTool, ALogFileNamedByTheUserIsKept) {
  const std::string log = scratch_ / "errors.log";
  const std::string schema = write("w.odl", "interface A : persistent { typedef long T; };\n");
  const Outcome result = run({"parse", "-f", schema, "-o", "--errfile", log});
  // The status is 3 although the count checked next is of a warning, not an error.
  EXPECT_EQ(result.status, 3);
  EXPECT_THAT(result.output, HasSubstr("1 Warning detected"));
  EXPECT_THAT(file_text(log), HasSubstr("Warning: Type defined inside body of persistent class"));
}

TEST_F(SdlTool, ThePreprocessorReportsIncludedFilesAndRunsNoFileName) {
  write("included.odl", "interface Y : persistent {};\ninterface Y : persistent {};\n");
  const std::string main =
      write("main.odl", "#include \"included.odl\"\ninterface Z : persistent {};\n");
  const Outcome included = run({"parse", "-f", main, "-o"}, {{"RAVONEL_CPP", "cpp"}});
  EXPECT_EQ(included.status, 3);
  EXPECT_THAT(included.output, HasSubstr("\"included.odl\", line 2: Error: Class \"Y\""));

  const std::filesystem::path witness = std::filesystem::current_path() / "x";
  // A file x left by an earlier run would fail the check below; remove does nothing when there is
  // none.
  std::filesystem::remove(witness);
  // Read by a shell, these names would create x: the first closes a double quote, the other two
  // use substitutions that work even inside double quotes.
  for (const char* name : {"a\"; touch x; \".odl", "b$(touch x).odl", "c`touch x`.odl"}) {
    const std::string hostile = write(name, "interface Z : persistent {};\n");
    const Outcome result = run({"parse", "-f", hostile, "-o"}, {{"RAVONEL_CPP", "cpp"}});
    EXPECT_EQ(result.status, 0) << name << "\n" << result.output;
  }
  EXPECT_FALSE(std::filesystem::exists(witness));
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "x"));

  // The exit ends the shell with 7 before true is reached; words appended to the value become
  // arguments of true and cannot alter the exit.
  const Outcome failed =
      run({"parse", "-f", main, "-o"}, {{"RAVONEL_CPP", "echo broken >&2; exit 7; true"}});
  EXPECT_EQ(failed.status, 3);
  EXPECT_THAT(failed.output, HasSubstr("Unable to preprocess the ODL file\n"
                                       "The preprocessing command returned the value 7\nbroken"));
  EXPECT_THAT(failed.output, HasSubstr("Check RAVONEL_CPP environment variable"));

  // A command that a signal ends is a failure too, reported as the shell would.
  const Outcome killed = run({"parse", "-f", main, "-o"}, {{"RAVONEL_CPP", "kill -9 $$; true"}});
  EXPECT_EQ(killed.status, 3);
  EXPECT_THAT(killed.output, HasSubstr("The preprocessing command returned the value 137"));
  EXPECT_FALSE(temporary_files_left());
}

}  // namespace
}  // namespace rv::test
