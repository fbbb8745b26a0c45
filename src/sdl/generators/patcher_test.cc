/*
 * Drives the Java, PHP and Python merges, the token scanner and the file update with small
 * sources, and compares the merged text or a piece of the log. The fixture supplies a scratch
 * directory, a log file inside it and a request that the tests adjust for their language. A
 * failing merge is recognised by its false result together with the message it logged. The sources
 * are strings in memory, except in the last test, which puts real files in the scratch directory.
 */
#include "sdl/generators/patcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sdl/session/session.h"
#include "support/process.h"
#include "support/scratch.h"

namespace rv {
namespace {

using testing::HasSubstr;

// Has no BEGIN line, because the section writer starts after that marker, but does have the END
// line, which the writer must supply itself. In the expected texts the BEGIN line therefore stands
// just before this string.
constexpr const char* kRegion = "    // fresh\n    // END of Ravonel SDL Generated Code\n";

class Patcher : public testing::Test {
 protected:
  Patcher() { log_.logFile = scratch_ / "log"; }

  // The braces fill MergeRequest by position, so a field added or moved there shifts these values:
  // the two empty lists are the Python superclasses and imports, and "New" is the superclass. The
  // request holds a reference to log_ and must not outlive the fixture.
  MergeRequest request(std::optional<std::string> package = std::nullopt) {
    return {log_, "Person", {}, {}, "New", std::move(package), "Person.java", [](std::string& out) {
              out += kRegion;
              return true;
            }};
  }
  std::string log_text() { return test::file_text(*log_.logFile); }

  test::ScratchDirectory scratch_;
  // Declared after scratch_, so it is destroyed before the directory that holds its log file.
  SdlLog log_;
};

TEST_F(Patcher, JavaHeadsAreRewritten) {
  // A row with `said` set must fail with that text in the log; one with `merged` set must succeed
  // with exactly that text. The first two rows have neither and check success alone, their output
  // being compared in full after the loop.
  struct Case {
    const char* old_text;
    std::optional<std::string> package;
    const char* merged;  // null when the merge fails
    const char* said;
  };
  // Differs from `fresh` in the marked region alone, so a match shows that "old" was dropped and
  // that `mine` and `more` on either side were copied.
  const std::string body =
      " {\n    int mine;\n    // BEGIN Ravonel SDL Generated Code\n    old\n"
      "    // END of Ravonel SDL Generated Code\n    int more;\n}\n";
  const std::string fresh = " {\n    int mine;\n    // BEGIN Ravonel SDL Generated Code\n" +
                            std::string(kRegion) + "    int more;\n}\n";
  const std::string a = "// top\npackage  a.b ;\nclass Person extends Old" + body;
  const std::string plain = "/* http://example.org/ */ class Person extends Old" + body;
  // Holds markers in a different wording. The merge accepts them and writes the BEGIN line anew,
  // indented by four spaces instead of the two here.
  const std::string old_markers =
      "class P extends Old {\n  // BEGIN rv_odl generated code\n  x\n"
      "  // END of rv_odl generated code\n}\n";
  const Case cases[] = {
      {a.c_str(), "c.d", nullptr, nullptr},
      {plain.c_str(), "c.d", nullptr, nullptr},
      {"class Person {\n}\n", std::nullopt, nullptr,
       "line 1: Invalid java input file, unexpected '{'"},
      {"/* only a comment */\n", std::nullopt, nullptr, "no extends declaration"},
      {"package ;\nclass P extends Q {}\n", "c", nullptr, "Expecting identifier after 'package'"},
      {"package a b\nclass P extends Q {}\n", "c", nullptr, "line 1: Expecting ';'"},
      {"class P extends Q {\n// BEGIN Ravonel SDL Generated Code\n}\n", std::nullopt, nullptr,
       "The marker for the end of the generation of the accessors was not found"},
      {"class P extends Q {\n}\n", std::nullopt, nullptr,
       "The marker for the generation of accessors by rv_sdl was not found"},
      // A closing comment mark is skipped even outside a comment.
      {"class P extends */ Old {\n// BEGIN Ravonel SDL Generated Code\nold\n"
       "// END of Ravonel SDL Generated Code\n}\n",
       std::nullopt,
       "class P extends */ New {\n// BEGIN Ravonel SDL Generated Code\n"
       "    // fresh\n    // END of Ravonel SDL Generated Code\n}\n",
       nullptr},
      {old_markers.c_str(), std::nullopt,
       "class P extends New {\n    // BEGIN Ravonel SDL Generated Code\n"
       "    // fresh\n    // END of Ravonel SDL Generated Code\n}\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_text);
    std::string merged;
    const bool done = MergeJavaClassFile(request(c.package), c.old_text, merged);
    if (c.said) {
      EXPECT_FALSE(done);
      EXPECT_THAT(log_text(), HasSubstr(c.said));
    } else if (c.merged) {
      EXPECT_TRUE(done) << log_text();
      EXPECT_EQ(merged, c.merged);
    } else {
      EXPECT_TRUE(done) << log_text();
    }
  }
  std::string merged;
  ASSERT_TRUE(MergeJavaClassFile(request("c.d"), a, merged));
  EXPECT_EQ(merged, "// top\npackage c.d;\nclass Person extends New" + fresh);
  merged.clear();
  ASSERT_TRUE(MergeJavaClassFile(request(), a, merged));
  // Without a package the words and the semicolon go but the white space stays: two spaces after
  // "package" and one before ";" leave a line of three.
  EXPECT_EQ(merged, "// top\n   \nclass Person extends New" + fresh);
  merged.clear();
  // A "//" inside a block comment does not hide the class head.
  ASSERT_TRUE(MergeJavaClassFile(request("c.d"), plain, merged));
  // A missing declaration is inserted just before the class head, after the comment, with an empty
  // line behind it.
  EXPECT_EQ(merged, "/* http://example.org/ */ package c.d;\n\nclass Person extends New" + fresh);
  merged.clear();
  const std::string twice =
      "class P extends Q {\n// BEGIN Ravonel SDL Generated Code\n// END of Ravonel SDL Generated "
      "Code\n// BEGIN Ravonel SDL Generated Code\n}\n";
  EXPECT_FALSE(MergeJavaClassFile(request(), twice, merged));
  EXPECT_THAT(log_text(), HasSubstr("is specified twice"));
}

TEST_F(Patcher, PythonImportsAndHeadAreRewritten) {
  // Starts from the Java request. The superclass "New" is still set, but with two names in
  // `superclasses` the class head takes that list.
  MergeRequest python = request();
  python.superclasses = {"Base", "Other"};
  python.imports = python.superclasses;
  const std::string old_text =
      "# mine\n# BEGIN Ravonel SDL Generated Code for imports\nfrom x import *\n"
      "# END Ravonel SDL Generated Code for imports\n"
      "\"\"\" a docstring # with a hash \"\"\"\nx = \"\" + 'y'\n"
      "class Old(Base) :\n    # BEGIN Ravonel SDL Generated Code\n    old\n"
      "    # END of Ravonel SDL Generated Code\n    pass\n";
  python.write_section = [](std::string& out) {
    out += "    # END of Ravonel SDL Generated Code\n";
    return true;
  };
  std::string merged;
  ASSERT_TRUE(MergePythonClassFile(python, old_text, merged)) << log_text();
  EXPECT_EQ(merged,
            "# mine\n# BEGIN Ravonel SDL Generated Code for imports\n"
            "from ravonel import *\nfrom ravonel_reflect import *\n\nfrom Base import *\n"
            "from Other import *\n# END Ravonel SDL Generated Code for imports\n"
            "\"\"\" a docstring # with a hash \"\"\"\nx = \"\" + 'y'\n"
            "class Person (Base, Other):\n    # BEGIN Ravonel SDL Generated Code\n"
            "    # END of Ravonel SDL Generated Code\n    pass\n");
  merged.clear();
  EXPECT_FALSE(MergePythonClassFile(python,
                                    "# BEGIN Ravonel SDL Generated Code for imports\n"
                                    "# END Ravonel SDL Generated Code for imports\nx = 1 :\n",
                                    merged));
  EXPECT_THAT(log_text(), HasSubstr("line 3: Invalid Python input file, unexpected ':'"));
}

TEST_F(Patcher, PhpKeepsEverythingUpToItsNoteLine) {
  const std::string old_text =
      "<?php\n// Note: the namespace and extends declarations are generated by rv_sdl, do not "
      "modify them\nnamespace old\\ns;\nclass Person extends \\old\\Base {\n"
      "    // BEGIN Ravonel SDL Generated Code\n    // END of Ravonel SDL Generated Code\n}\n";
  MergeRequest php = request("app\\model");
  php.superclass = "\\app\\Base";
  std::string merged;
  ASSERT_TRUE(MergePhpClassFile(php, old_text, merged)) << log_text();
  EXPECT_THAT(merged, HasSubstr("modify them\nnamespace app\\model;\nclass Person extends "
                                "\\app\\Base {\n"));
  merged.clear();
  // This class does have an extends clause, but the note line is absent, and the merge then
  // reports that it found no declaration.
  EXPECT_FALSE(MergePhpClassFile(php, "<?php\nclass A extends B {}\n", merged));
  EXPECT_THAT(log_text(), HasSubstr("Invalid PHP input file, no extends declaration"));
}

TEST_F(Patcher, LongIdentifiersComeInPieces) {
  std::string out;
  // 1030 characters come out as 512, 512 and 6. The tokens themselves are not written, so `out`
  // ends up with just the skipped space.
  const std::string text = std::string(1030, 'a') + " b";
  SourcePatcher scanner(PatcherVariant::kJava, text, 0, 1, out);
  EXPECT_EQ(scanner.NextToken(true)->size(), 512u);
  EXPECT_EQ(scanner.NextToken(true)->size(), 512u);
  EXPECT_EQ(scanner.NextToken(true)->size(), 6u);
  EXPECT_EQ(*scanner.NextToken(true), "b");
  EXPECT_EQ(scanner.NextToken(true), std::nullopt);
  EXPECT_EQ(out, " ");
}

TEST_F(Patcher, AnUpdateKeepsTheOldFileOrTouchesNothing) {
  const std::string path = scratch_ / "Person.java";
  const std::string old_text =
      "class Person extends Old {\n    // BEGIN Ravonel SDL Generated Code\n"
      "    // END of Ravonel SDL Generated Code\n}\n";
  std::ofstream(path) << old_text;
  std::ofstream(path + "_1") << "the backup before\n";
  ASSERT_TRUE(UpdateClassFile(MergeJavaClassFile, request(), path)) << log_text();
  EXPECT_EQ(test::file_text(path + "_1"), old_text);
  EXPECT_THAT(test::file_text(path), HasSubstr("extends New {"));

  // Has a valid head but no markers, so the merge fails. The source and the earlier backup must
  // both survive.
  const std::string broken = "class Person extends Old {\n}\n";
  std::ofstream(path) << broken;
  std::ofstream(path + "_1") << "the backup before\n";
  EXPECT_FALSE(UpdateClassFile(MergeJavaClassFile, request(), path));
  EXPECT_EQ(test::file_text(path), broken);
  EXPECT_EQ(test::file_text(path + "_1"), "the backup before\n");

  EXPECT_FALSE(UpdateClassFile(MergeJavaClassFile, request(), scratch_ / "none.java"));
  EXPECT_THAT(log_text(), HasSubstr("in read mode"));
}

}  // namespace
}  // namespace rv
