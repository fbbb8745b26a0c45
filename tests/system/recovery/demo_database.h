// A database that is run with the administration tools and rv_sql alone.

#pragma once

#include "support/managed_installation.h"

namespace rv::test {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

class DemoDatabase : public testing::Test {
 protected:
  explicit DemoDatabase(const std::string& create_options = "") {
    home.ok("rv_server -d demo create " + create_options);
    home.ok("rv_server -d demo -s init");
    sql(R"(CREATE CLASS Person (name VARCHAR(32) NOT NULL, money INTEGER, notes STRING,
                               knows REFERENCES LIST (Person));
           CREATE INDEX by_name ON Person (name);
           COMMIT;)");
  }

  // One statement to a line.
  std::string sql(const std::string& statements) {
    return home.ok("rv_sql -d demo", statements + "\n");
  }

  // Adds the people p<first> to p<last>, with 1000 each.
  void add_people(int first, int last) {
    std::string statements;
    for (int i = first; i <= last; ++i) {
      statements +=
          sts_format("INSERT INTO Person (name, money, notes) VALUES ('p%d', 1000, '%s');\n", i,
                     std::string(1500, 'x'));
    }
    sql(statements + "COMMIT;");
  }

  // The result of a query for one value: the line under the heading's dashes.
  int64_t number(const std::string& query) {
    const std::string output = sql(query + ";");
    return std::stoll(output.substr(output.find("- \n") + 3), nullptr, 0);
  }

  // Starts the stopped server with that action, and returns its log.
  std::string start(const std::string& action) {
    home.ok("rv_server -d demo -s " + action);
    return file_text(home.path("log/demo.log"));
  }
  void stop() { home.ok("rv_server -d demo -s stop"); }

  ManagedInstallation home;
};

inline constexpr const char* kConsistent = "Check: No inconsistency found";

}  // namespace rv::test
