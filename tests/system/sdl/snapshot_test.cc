// rv_xsr against real servers: increments subscribed by several tasks leave the subscriber as one
// task does, at the publisher's snapshot. RAVONEL_TEST_ROUNDS sets the number of increments.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "support/server.h"

namespace rv::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Publishes a database from one server and subscribes it on two others, one plainly and one with
// -p 4, then compares the three. A full snapshot goes first, because the increments build on it.
// Each round then updates the publisher, publishes the change to a new file and applies that file
// to both subscribers. Query output must match the publisher's, and both subscribers must report
// the same snapshot. The fixture wraps the command-line tools that do this work.
constexpr int kCompanies = 3;
// With three companies this gives 300 employees apiece. It must also exceed the number of rounds,
// since each round updates the employees below kEmployees - round.
constexpr int kEmployees = 900;

constexpr const char* kSchema = R"(
interface Company : persistent {
  attribute Long cno;
  relationship Set<Employee> staff inverse Employee::employer;
};
interface Employee : persistent {
  attribute Long eno;
  attribute String<20> name;
  relationship Company employer [0, 1] inverse Company::staff;
};
)";

// Gives 6 when the variable is unset. Text that is not a number reads as 0 and is raised to 1, as
// is a negative number, so the loop runs at least once.
int rounds() {
  const char* text = std::getenv("RAVONEL_TEST_ROUNDS");
  return text ? std::max(1, std::atoi(text)) : 6;
}

class Snapshot : public testing::Test {
 protected:
  ProgramResult xsr(const TestServer& db, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"rv_xsr", "-d", db.name()});
    return installation_.run(arguments);
  }
  void load_schema(const TestServer& db) {
    const std::string path = installation_.path("schema.odl");
    std::ofstream(path) << kSchema;
    const ProgramResult result =
        installation_.run({"rv_sdl", "-d", db.name(), "import", "-o", "-f", path});
    // A failed ASSERT returns from this helper alone; the test is marked as failed but its body
    // goes on.
    ASSERT_EQ(result.status, 0) << result.output;
  }
  // The ORDER BY clauses make the text comparable between servers. The second query counts staff,
  // which the script never sets directly, so it checks the inverse side of employer.
  std::string contents(const TestServer& db) {
    return installation_
        .run({"rv_sql", "-d", db.name()},
             "SELECT e.eno, e.name, e.employer.cno FROM Employee e ORDER BY e.eno;\n"
             "SELECT c.cno, COUNT(c.staff) FROM Company c ORDER BY c.cno;\n")
        .output;
  }
  // The snapshot that the subscriber is at.
  std::string snapshot(const TestServer& db) {
    // The match results point into this string, so it has to outlive them.
    const std::string text = xsr(db, {"describe", "-s"}).output;
    std::smatch kind, version;
    if (!std::regex_search(text, kind, std::regex("Snapshot type: *([^\n]*)")) ||
        !std::regex_search(text, version, std::regex("Version name: *([^\n]*)"))) {
      // Returning the whole text makes a failed comparison show what the tool printed.
      return text;
    }
    return kind[1].str() + " " + version[1].str();
  }

  Installation installation_;
};

// Each company's employees lie in every segment, so that the tasks look up the same companies at
// the same time.
TEST_F(Snapshot, AnIncrementSubscribedByTasksEqualsOneSubscribedByOneTask) {
  TestServer publisher(installation_, {.name = "pub"});
  TestServer serial(installation_, {.name = "serial"});
  TestServer parallel(installation_, {.name = "parallel"});
  for (const TestServer* db : {&publisher, &serial, &parallel}) load_schema(*db);
  std::string script;
  for (int c = 0; c < kCompanies; ++c) {
    // The reference is kept in a script variable, c0 to c2, that the employee inserts use, so both
    // kinds of insert go to rv_sql in one script.
    script += "INSERT INTO Company (cno) VALUES (" + std::to_string(c) +
              ") RETURNING REF(Company) INTO c" + std::to_string(c) + ";\n";
  }
  for (int e = 0; e < kEmployees; ++e) {
    script += "INSERT INTO Employee (eno, name, employer) VALUES (" + std::to_string(e) +
              ", 'emp', c" + std::to_string(e % kCompanies) + ");\n";
  }
  script += "COMMIT;\n";
  const ProgramResult loaded = installation_.run({"rv_sql", "-d", publisher.name()}, script);
  ASSERT_THAT(loaded.output, Not(HasSubstr("Error"))) << loaded.output;

  const std::string full = installation_.path("full.xml");
  ProgramResult result = xsr(publisher, {"publish", "-f", full, "-a"});
  ASSERT_EQ(result.status, 0) << result.output;
  for (const TestServer* db : {&serial, &parallel}) {
    std::vector<std::string> subscribe = {"subscribe", "-f", full};
    // The servers are told apart by address; this one alone subscribes with four tasks.
    if (db == &parallel) subscribe.insert(subscribe.end(), {"-p", "4"});
    result = xsr(*db, subscribe);
    ASSERT_EQ(result.status, 0) << result.output;
  }
  const int increments = rounds();
  for (int round = 1; round <= increments; ++round) {
    SCOPED_TRACE("increment " + std::to_string(round));
    // Round 1 renames employees 0 to 898, round 2 renames 0 to 897, so each round leaves one row
    // with the previous name. Mistakes in an earlier increment therefore stay visible in later
    // comparisons.
    installation_.run({"rv_sql", "-d", publisher.name()},
                      "UPDATE Employee SET name = 'moved" + std::to_string(round) +
                          "' WHERE eno < " + std::to_string(kEmployees - round) + ";\nCOMMIT;\n");
    const std::string increment = installation_.path("inc" + std::to_string(round) + ".xml");
    result = xsr(publisher, {"publish", "-f", increment, "-i", "-p", "4"});
    ASSERT_EQ(result.status, 0) << result.output;
    result = xsr(serial, {"subscribe", "-f", increment});
    ASSERT_EQ(result.status, 0) << result.output;
    result = xsr(parallel, {"subscribe", "-f", increment, "-p", "4"});
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string expected = contents(publisher);
    // Without this check, an update that did nothing would leave three equal databases and the
    // comparisons would pass.
    ASSERT_THAT(expected, HasSubstr("moved" + std::to_string(round)));
    ASSERT_THAT(expected, Not(HasSubstr("Error"))) << expected;
    EXPECT_EQ(contents(serial), expected);
    EXPECT_EQ(contents(parallel), expected);
    // The number runs one ahead of the round because the full snapshot came first: after round 1
    // it is #2.
    EXPECT_THAT(snapshot(serial), HasSubstr("increment (#" + std::to_string(round + 1) + ")"));
    EXPECT_EQ(snapshot(parallel), snapshot(serial));
  }
}

}  // namespace
}  // namespace rv::test
