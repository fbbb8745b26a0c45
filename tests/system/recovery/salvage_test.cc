#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "server/storage/before_images.h"
#include "server/storage/page_format.h"
#include "system/recovery/demo_database.h"

namespace rv::test {
namespace {

constexpr size_t kPageSize = kDemoPageSize;
constexpr int kPeople = 150;
constexpr int kParts = 100;

int setting(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : otherwise;
}

class Salvage : public DemoDatabase {
 protected:
  std::string datafile() const { return home.path("datafiles/primary/demo.dat"); }

  void write_file(const std::string& bytes) {
    std::ofstream file(datafile(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Each start of the server begins a log of its own.
  std::string server_log() { return file_text(home.path("log/demo.log")); }

  // The pages that hold anything.
  std::vector<uint32_t> used_pages(const std::string& bytes) {
    std::vector<uint32_t> pages;
    for (size_t page = 1; (page + 1) * kPageSize <= bytes.size(); ++page) {
      std::vector<uint8_t> copy(bytes.begin() + page * kPageSize,
                                bytes.begin() + (page + 1) * kPageSize);
      if (page_is_sound({copy.data(), kPageSize}, page_id_make(1, static_cast<uint32_t>(page))) &&
          !page_header(copy.data()).is_empty()) {
        pages.push_back(static_cast<uint32_t>(page));
      }
    }
    return pages;
  }

  // After a repair that succeeded, what remains has to answer the same through every path.
  void expect_sound_remains() {
    stop();
    home.ok("rv_server -d demo -s check");
    EXPECT_THAT(server_log(), HasSubstr(kConsistent));
    const int64_t people = number("SELECT COUNT(*) FROM Person");
    EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE name >= 'p'"), people);
    EXPECT_EQ(number("SELECT SUM(money) FROM Person WHERE name >= 'p'"),
              number("SELECT SUM(money) FROM Person"));
    const int64_t parts = number("SELECT COUNT(*) FROM Part");
    EXPECT_EQ(number("SELECT COUNT(*) FROM Part WHERE ENTRY_POINT(ep_code) LIKE 'part-%'"), parts);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Part WHERE qty = 7"), parts);
    stop();
  }

  // Each object of a class by its id, with the value of one attribute.
  std::map<uint32_t, std::string> objects(const std::string& class_name,
                                          const std::string& attribute) {
    std::istringstream lines(
        sql(sts_format("SELECT p.OID, p.%s FROM %s p;", attribute, class_name)));
    std::map<uint32_t, std::string> found;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string id;
      std::string value;
      if (words >> id >> value && id.starts_with("0x")) {
        found[static_cast<uint32_t>(std::stoul(id, nullptr, 16))] = value;
      }
    }
    return found;
  }

  // What every committed object of the classes held: its class, and one value.
  using Contents = std::map<uint32_t, std::pair<std::string, std::string>>;
  Contents contents() {
    Contents all;
    for (const auto& [oid, money] : objects("Person", "money")) all[oid] = {"Person", money};
    for (const auto& [oid, code] : objects("Part", "code")) all[oid] = {"Part", code};
    return all;
  }

  // Every object that the repair took away, changed or brought back is named in the log.
  void expect_differences_named(const Contents& committed, const std::string& log) {
    const Contents now = contents();
    const auto named = [&](uint32_t oid) {
      return testing::Value(log, ContainsRegex(sts_format("0x%x[^0-9a-f]", oid)));
    };
    for (const auto& [oid, held] : committed) {
      const auto found = now.find(oid);
      if (found == now.end()) {
        EXPECT_TRUE(named(oid)) << held.first << sts_format(" 0x%x is gone unnamed", oid);
      } else if (found->second != held) {
        EXPECT_TRUE(named(oid)) << held.first << sts_format(" 0x%x has changed unnamed", oid);
      }
    }
    for (const auto& [oid, held] : now) {
      if (!committed.contains(oid)) {
        EXPECT_TRUE(named(oid)) << held.first << sts_format(" 0x%x is back unnamed", oid);
      }
    }
  }
};

// Each of a sample of the pages of a small database is lost in turn. The repair either fails,
// naming the page and leaving the datafile as it was, or brings back a database whose every
// index, dictionary and check agrees with what remains. The sample always has a leaf of each
// kind of the classes' indexes and dictionaries, which are made anew. RAVONEL_TEST_ROUNDS pages
// are tried besides, or all of them with RAVONEL_TEST_ROUNDS=0.
TEST_F(Salvage, EveryLostPageIsEitherSalvagedOrRefusedUntouched) {
  sql(R"(CREATE CLASS Part (code VARCHAR(40), qty INTEGER NOT NULL, notes STRING);
         CREATE ENTRY_POINT DICTIONARY ep_code ON Part (code);
         CREATE INDEX by_qty ON Part (qty);
         COMMIT;)");
  add_people(1, kPeople / 2);
  std::string statements;
  for (int i = 1; i <= kParts; ++i) {
    statements += sts_format("INSERT INTO Part (code, qty, notes) VALUES ('part-%04d', 7, '%s');\n",
                             i, std::string(700, 'y'));
  }
  sql(statements + "COMMIT;");
  add_people(kPeople / 2 + 1, kPeople);
  sql("UPDATE Person SET money = 2000 WHERE name >= 'p5' AND name < 'p6';\nCOMMIT;");
  sql("DELETE FROM Person WHERE name = 'p3';\nCOMMIT;");
  const Contents committed = contents();
  stop();
  const std::string pristine = file_text(datafile());
  std::vector<uint32_t> pages = used_pages(pristine);

  const char* seed_text = std::getenv("RAVONEL_TEST_SEED");
  const uint32_t seed =
      seed_text ? static_cast<uint32_t>(std::stoul(seed_text)) : std::random_device()();
  std::printf("RAVONEL_TEST_SEED=%u\n", seed);
  SCOPED_TRACE("RAVONEL_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::shuffle(pages.begin(), pages.end(), random);
  const int rounds = setting("RAVONEL_TEST_ROUNDS", 6);
  if (rounds > 0 && pages.size() > static_cast<size_t>(rounds)) pages.resize(rounds);
  // Of an index of numbers, of one of strings, of an entry-point dictionary.
  std::vector<uint32_t> leaves;
  for (const uint32_t leaf_class : {16, 21, 20})
    leaves.push_back(page_of_last(pristine, leaf_class));
  // And of the records of the last three commits, each alone on its page: the insert of many
  // people, the update and the delete.
  const std::map<uint32_t, uint32_t> records = record_pages(pristine);
  ASSERT_GE(records.size(), 3U);
  std::vector<uint32_t> last_records;
  for (auto record = records.rbegin(); record != std::next(records.rbegin(), 3); ++record) {
    last_records.push_back(record->second);
  }
  for (const std::vector<uint32_t>* kept : {&leaves, &last_records}) {
    for (const uint32_t page : *kept) {
      ASSERT_NE(page, 0U);
      if (std::ranges::find(pages, page) == pages.end()) pages.push_back(page);
    }
  }

  for (const uint32_t page : pages) {
    SCOPED_TRACE(sts_format("page %u", page));
    std::string damaged = pristine;
    damaged.replace(page * kPageSize + 200, 16, std::string(16, '\x5a'));
    write_file(damaged);

    // A check reads on as the repair would, and changes no file.
    const ProgramResult check = home.shell("rv_server -d demo -s check");
    EXPECT_EQ(check.status, 1) << check.output;
    EXPECT_THAT(check.output, HasSubstr("the check has changed no file"));
    EXPECT_TRUE(file_text(datafile()) == damaged);

    const ProgramResult fix = home.shell("rv_server -d demo -s fix");
    const std::string fixed = server_log();
    EXPECT_THAT(fixed, HasSubstr(sts_format("Page %08X: ", page_id_make(1, page))));
    const bool of_a_leaf = std::ranges::find(leaves, page) != leaves.end();
    EXPECT_TRUE(fix.status == 0 || !of_a_leaf);
    if (std::ranges::find(last_records, page) != last_records.end()) {
      EXPECT_EQ(fix.status, 0) << fix.output;
      EXPECT_THAT(fix.output,
                  ContainsRegex("Fix: [0-9]+ object\\(s\\) are undone with transactions "
                                "whose records were lost"));
    }
    if (of_a_leaf) {
      EXPECT_THAT(fixed, ContainsRegex("Fix: Making the (index|entry-point dictionary) of"));
    }
    if (fix.status == 0) {
      std::string held;
      for (size_t at = fixed.find(" held "); at != std::string::npos;
           at = fixed.find(" held ", at + 1)) {
        held += fixed.substr(at, fixed.find('\n', at) - at) + "\n";
      }
      SCOPED_TRACE(held);
      expect_differences_named(committed, fixed);
      expect_sound_remains();
    } else {
      EXPECT_THAT(fixed, HasSubstr("has left the datafiles as they were"));
      EXPECT_TRUE(file_text(datafile()) == damaged);
    }
    EXPECT_FALSE(std::filesystem::exists(datafile() + kBeforeImageSuffix));
  }
}

}  // namespace
}  // namespace rv::test
