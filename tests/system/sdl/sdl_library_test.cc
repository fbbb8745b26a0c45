// libravonelSDL in a program of its own: operations that fail and succeed one after another in one
// process, each handing back its outcome as a text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/process.h"

#include "support/server.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

TEST(SdlLibrary, LoadsFailsAndGeneratesInOneProcess) {
  Installation installation;
  TestServer server(installation);
  const std::string bad = installation.path("bad.odl");
  std::ofstream(bad) << "interface Broken : persistent {\n  attribute Integer;\n};\n";
  const std::string good = installation.path("people.odl");
  std::ofstream(good) << R"(module app {
  interface Person : persistent {
    attribute String<40> name;
    relationship Set<Person> friends;
  };
  interface Employee : Person : persistent {
    attribute Long number;
  };
};
)";
  // A trailing separator is dropped from the directory.
  const std::string stubs = installation.path("stubs");
  fs::create_directory(stubs);

  const ProgramResult run =
      installation.run({"sdl_library_client", server.name(), bad, good, stubs + "/", "PYTHON"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string& out = run.output;
  const size_t bad_at = out.find("== bad\n"), good_at = out.find("== good\n"),
               stubs_at = out.find("== stubs\n"), eiffel_at = out.find("== eiffel\n"),
               unknown_at = out.find("== unknown\n");
  ASSERT_NE(unknown_at, std::string::npos) << out;
  // Without a database nothing is loaded, and both kinds of file say so alike.
  const size_t no_file_at = out.find("== odl without file\n");
  ASSERT_NE(no_file_at, std::string::npos) << out;
  const std::string no_database = out.substr(0, no_file_at);
  EXPECT_THAT(no_database, HasSubstr("ODL class definition loading failed.\n\"" + good +
                                     "\" has not been loaded."));
  EXPECT_THAT(no_database,
              HasSubstr("SQL DDL script loading failed.\n\"" + good + "\" has not been loaded."));
  EXPECT_THAT(no_database, HasSubstr("INVDATABASENAME"));
  EXPECT_THAT(no_database, Not(HasSubstr("has been loaded")));
  // An empty path names no file: neither kind of file is said to be loaded.
  const std::string no_file = out.substr(no_file_at, bad_at - no_file_at);
  EXPECT_THAT(no_file, HasSubstr("== odl without file\nNo schema file was given.\n"));
  EXPECT_THAT(no_file, HasSubstr("== ddl without file\nNo schema file was given.\n"));
  EXPECT_THAT(no_file, Not(HasSubstr("has been loaded")));
  const std::string failed = out.substr(bad_at, good_at - bad_at);
  const std::string loaded = out.substr(good_at, stubs_at - good_at);
  const std::string generated = out.substr(stubs_at, eiffel_at - stubs_at);

  EXPECT_THAT(failed, HasSubstr("bad.odl\", line 2: Error: syntax error"));
  EXPECT_THAT(failed, HasSubstr("ODL class definition parsing failed.\n\"" + bad +
                                "\" has not been loaded."));
  // The failure leaves nothing behind for the next operation.
  EXPECT_THAT(loaded, HasSubstr("ODL class definition loading completed.\n2 classes imported\n"));
  EXPECT_THAT(loaded, HasSubstr("\"" + good + "\" has been loaded.\n"));
  EXPECT_THAT(loaded, Not(HasSubstr("Broken")));
  EXPECT_THAT(generated, HasSubstr("Stub class generation completed.\n"));
  EXPECT_THAT(generated, HasSubstr("\"" + stubs + "\" has been updated.\n"));
  EXPECT_THAT(out.substr(eiffel_at, unknown_at - eiffel_at),
              HasSubstr("Stub class generation completed.\n"));
  EXPECT_THAT(out.substr(unknown_at), HasSubstr("== unknown\n(null)\n"));
  EXPECT_THAT(out, HasSubstr("== words\n50 keywords, 54 builtins\n"));

  EXPECT_THAT(file_text(stubs + "/Person.py"), HasSubstr("class Person (RvObject):\n"));
  EXPECT_THAT(file_text(stubs + "/Employee.py"), HasSubstr("class Employee (Person):\n"));
  // Eiffel stubs are made in proxy mode.
  EXPECT_THAT(file_text(stubs + "/employee.e"), HasSubstr("\tPERSON\n"));
  EXPECT_THAT(file_text(stubs + "/person.e"), HasSubstr("\tRVOBJECT\n"));
  // The schema's own export does not outlive the call.
  EXPECT_FALSE(fs::exists(stubs + "/" + server.name() + "_stubs.odl"));
}

}  // namespace
}  // namespace rv::test
