// A database that is run with the administration tools and rv_sql alone.

#pragma once

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "server/storage/page_format.h"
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
inline constexpr size_t kDemoPageSize = 8192;

// The page of a datafile that holds the newest version of the last object of that class, or 0:
// for a class of tree nodes, a node of the tree that was made last.
inline uint32_t page_of_last(const std::string& bytes, uint32_t class_id) {
  std::tuple<uint32_t, uint32_t, uint32_t> last{};  // object, version, page
  for (size_t page = 1; (page + 1) * kDemoPageSize <= bytes.size(); ++page) {
    std::vector<uint8_t> copy(bytes.begin() + page * kDemoPageSize,
                              bytes.begin() + (page + 1) * kDemoPageSize);
    const auto id = page_id_make(1, static_cast<uint32_t>(page));
    if (!page_is_sound({copy.data(), kDemoPageSize}, id) || page_header(copy.data()).is_empty()) {
      continue;
    }
    page_unstamp(copy.data());
    for (const uint8_t* object : PageObjects(copy.data())) {
      const OBJ_HEADER slot = obj_header(object);
      if (slot.class_id != class_id || slot.is_deletion()) continue;
      last = std::max(last, {slot.oid, slot.version, static_cast<uint32_t>(page)});
    }
  }
  return std::get<2>(last);
}

// The pages that hold only commit records, by the last transaction that each records.
inline std::map<uint32_t, uint32_t> record_pages(const std::string& bytes) {
  std::map<uint32_t, uint32_t> pages;
  for (size_t page = 1; (page + 1) * kDemoPageSize <= bytes.size(); ++page) {
    std::vector<uint8_t> copy(bytes.begin() + page * kDemoPageSize,
                              bytes.begin() + (page + 1) * kDemoPageSize);
    const auto id = page_id_make(1, static_cast<uint32_t>(page));
    if (!page_is_sound({copy.data(), kDemoPageSize}, id) || page_header(copy.data()).is_empty()) {
      continue;
    }
    page_unstamp(copy.data());
    uint32_t last = 0;
    bool records_only = true;
    for (const uint8_t* object : PageObjects(copy.data())) {
      records_only &= obj_header(object).class_id == slot_class::kTransaction;
      last = std::max(last, obj_header(object).oid);
    }
    if (records_only && last != 0) pages[last] = static_cast<uint32_t>(page);
  }
  return pages;
}

}  // namespace rv::test
