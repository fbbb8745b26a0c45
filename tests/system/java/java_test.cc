// Java programs over the binding, each under -Xcheck:jni against a server of its own.

#include <gmock/gmock.h>

#include "support/java.h"
#include "support/server.h"

namespace rv::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// A Java program of this build, with the checks of every JNI call.
ProgramResult run_java(TestServer& server, const char* class_path,
                       const std::vector<std::string>& arguments) {
  std::vector<std::string> command = java_command(RAVONEL_JAVA_PRELOAD, RAVONEL_JAVA);
  command.insert(command.end(), {"-Xcheck:jni", "-Djava.library.path=" RAVONEL_JAVA_LIBRARY_PATH,
                                 "-cp", class_path});
  command.insert(command.end(), arguments.begin(), arguments.end());
  return server.installation().run(command);
}

// Runs a case of BindingTest; it has to end well, and the JNI checks must have found nothing.
std::string run_case(TestServer& server, const std::string& name) {
  const ProgramResult result = run_java(server, RAVONEL_JAVA_CLASS_PATH,
                                        {"com.ravonel.test.BindingTest", name, server.name()});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, Not(HasSubstr("WARNING"))) << result.output;
  EXPECT_THAT(result.output, Not(HasSubstr("FATAL"))) << result.output;
  EXPECT_THAT(result.output, HasSubstr("done\n"));
  return result.output;
}

TEST(JavaBinding, WritesEveryTypeAndReadsItBackOnANewConnection) {
  TestServer server;
  const std::string output = run_case(server, "values");
  const ProgramResult sql = server.installation().run(
      {"rv_sql", "-d", server.name()},
      "SELECT v_c, v_s, v_w, v_n, v_wides, v_words, v_span, v_ts, v_y, v_sh FROM Everything;\n");
  EXPECT_EQ(sql.status, 0) << sql.output;
  // The same values as the Java program read back: standard UTF-8 (not Java's modified form, which
  // writes the emoji as two surrogates), UTF-16 units, the Latin-1 byte of the CHAR, all digits.
  for (const char* shown : {"'\xE9' Gr\xC3\xBC\xC3\x9F"
                            "e \xF0\x9F\x8E\x89",
                            "wide \\uD83D\\uDE00 \\u00E9", "-12345678901234567.89", "na\\u00EFve",
                            " \\uD83D\\uDE00 ", " \\u00E9 ", " \xF0\x9F\x8E\x89 ",
                            "-1 01:01:01.001000 2023-12-31 23:59:58.999000  233 -12345"}) {
    EXPECT_THAT(sql.output, HasSubstr(shown)) << sql.output;
  }
  EXPECT_THAT(output, HasSubstr("v_wides = [na\xC3\xAFve, \xF0\x9F\x98\x80, \xC3\xA9]\n"));
}

TEST(JavaBinding, ExampleFindsThePlanetsByEntryPointIndexAndQuery) {
  const std::string listing =
      "Mars has 2 moons\n"
      "With 1 to 10 moons: Earth Mars\n"
      "Jupiter 95\n"
      "Mars 2\n";
  TestServer server;
  for (int run = 0; run < 2; ++run) {
    const ProgramResult result =
        run_java(server, RAVONEL_JAVA_EXAMPLE_CLASS_PATH, {"Planets", server.name()});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, listing);
  }
}

// Each case makes a server of its own.
class JavaCase : public testing::TestWithParam<const char*> {};

TEST_P(JavaCase, Passes) {
  TestServer server;
  run_case(server, GetParam());
}

INSTANTIATE_TEST_SUITE_P(JavaBinding, JavaCase,
                         testing::Values("scalars", "lists", "objects", "queries", "rows",
                                         "streams", "relationships", "contexts", "methods",
                                         "misuse"),
                         [](const auto& info) { return std::string(info.param); });

TEST(JavaBinding, EveryDeclaredNativeLinksAndTakesArgumentsThatMeanNothing) {
  TestServer server;
  EXPECT_THAT(run_case(server, "natives"), HasSubstr("174 natives\n"));
}

}  // namespace
}  // namespace rv::test
