// Runs a case of the console's natives in the Java virtual machine of this build, against an
// installation whose servers the server-manager service starts.

#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "support/java.h"
#include "support/managed_installation.h"

namespace rv::test {

// The output of `java <main class> <case> <arguments>`, which has to print "done" and end with
// `expected_status`. Java checks its calls of the natives.
inline std::string run_console_case(ManagedInstallation& home, const std::string& main_class,
                                    const std::vector<std::string>& arguments,
                                    int expected_status = 0) {
  std::vector<std::string> command = java_command(RAVONEL_JAVA_PRELOAD, RAVONEL_JAVA);
  command.insert(command.end(), {"-Xcheck:jni", "-Djava.library.path=" RAVONEL_CONSOLE_LIBRARY_PATH,
                                 "-cp", RAVONEL_CONSOLE_JAR ":" RAVONEL_STANDINS_JAR, main_class});
  command.insert(command.end(), arguments.begin(), arguments.end());
  const ProgramResult result = home.run(command);
  EXPECT_EQ(result.status, expected_status) << result.output;
  EXPECT_THAT(result.output, testing::Not(testing::HasSubstr("WARNING"))) << result.output;
  EXPECT_THAT(result.output, testing::HasSubstr("done\n"));
  return result.output;
}

}  // namespace rv::test
