#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include <signal.h>

#include "server/storage/before_images.h"
#include "server/storage/page_format.h"
#include "server/storage/silo_header.h"
#include "system/recovery/demo_database.h"

namespace rv::test {
namespace {

constexpr size_t kPageSize = kDemoPageSize;
constexpr int kPeople = 150;
constexpr int kParts = 100;
constexpr int kWorkers = 2400;  // more than a page of ids, hired in three commits
constexpr int kDocuments = 2;
constexpr int kNumbers = 3000;  // of each document's list, more than a page

int setting(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : otherwise;
}

// What each object holds, by its id, as rv_sql prints the rows of a query whose first column is
// the object.
using Contents = std::map<std::string, std::string>;

// The damage of a round: 16 bytes inside the page, one field of the header of a slot, or zeros
// over the page's own header or over all of it.
struct Damage {
  uint32_t page;
  uint32_t offset;  // in the page
  uint32_t bytes;
  const char* what;
  char fill = '\x5a';

  bool inside() const { return bytes == 16 && offset != 0; }
};

class Salvage : public DemoDatabase {
 protected:
  std::string datafile() const { return home.path("datafiles/primary/demo.dat"); }

  void write_file(const std::string& bytes) {
    std::ofstream file(datafile(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Kills the server once the write window holds no page in use, so that a start after the crash
  // cannot take a damaged page for a torn write.
  void crash() {
    const auto settled = [&] {
      const std::string bytes = file_text(datafile());
      SM_SILO_HEADER header;
      if (failed(sm_silo_parse_header(text_bytes(bytes.substr(0, kSiloHeaderSize)), header))) {
        return false;
      }
      return std::ranges::none_of(used_pages(bytes),
                                  [&](uint32_t page) { return header.extra.window.holds(page); });
    };
    EXPECT_TRUE(eventually(settled));
    for (const pid_t server : home.servers()) ::kill(server, SIGKILL);
    EXPECT_TRUE(eventually([&] { return home.servers().empty(); }));
  }

  // Each start of the server begins a log of its own.
  std::string server_log() { return file_text(home.path("log/demo.log")); }

  // Every kind of thing that a page can hold: objects whose attributes span pages (a TEXT and a
  // list of numbers), a successor list kept apart from its object in an overflow list that each
  // of three commits wrote again, and one in a bag, objects with an older version (a payment) or
  // deleted ones, the nodes of indexes, dictionaries and extents, the extents' bags, the class
  // objects, and the meta-schema's objects as a change of the schema leaves them.
  void load() {
    sql(R"(CREATE CLASS Part (code VARCHAR(40), qty INTEGER NOT NULL, notes STRING);
           CREATE ENTRY_POINT DICTIONARY ep_code ON Part (code);
           CREATE INDEX by_qty ON Part (qty);
           CREATE CLASS Co (name VARCHAR(32), staff RELATIONSHIP LIST (Emp) INVERSE Emp.employer);
           CREATE CLASS Club (name VARCHAR(32), members RELATIONSHIP SET (Emp) INVERSE Emp.club);
           CREATE CLASS Emp (name VARCHAR(32), employer RELATIONSHIP (Co) CARDINALITY (0, 1)
                             INVERSE Co.staff, club RELATIONSHIP (Club) CARDINALITY (0, 1)
                             INVERSE Club.members);
           CREATE CLASS Doc (num INTEGER NOT NULL, body TEXT, nums LIST(INTEGER));
           COMMIT;)");
    add_people(1, kPeople / 2);
    std::string statements;
    for (int i = 1; i <= kParts; ++i) {
      statements +=
          sts_format("INSERT INTO Part (code, qty, notes) VALUES ('part-%04d', 7, '%s');\n", i,
                     std::string(700, 'y'));
    }
    sql(statements + "COMMIT;");
    sql("INSERT INTO Co (name) VALUES ('Initech');\nINSERT INTO Club (name) VALUES ('Chess');\n"
        "COMMIT;");
    for (int first = 1; first <= kWorkers; first += kWorkers / 3) {
      statements = "SELECT REF(c) FROM Co c INTO initech;\nSELECT REF(c) FROM Club c INTO chess;\n";
      for (int i = first; i < first + kWorkers / 3; ++i) {
        statements += sts_format(
            "INSERT INTO Emp (name, employer, club) VALUES ('w%d', initech, chess);\n", i);
      }
      sql(statements + "COMMIT;");
    }
    std::string numbers;
    for (int i = 1; i <= kNumbers; ++i) numbers += sts_format("%s%d", i == 1 ? "" : ", ", i);
    statements.clear();
    for (int i = 1; i <= kDocuments; ++i) {
      statements += sts_format("INSERT INTO Doc VALUES (%d, '%s', LIST(INTEGER)(%s));\n", i,
                               std::string(30000, 't'), numbers);
    }
    sql(statements + "COMMIT;");
    sql("ALTER CLASS Part ADD ATTRIBUTE colour VARCHAR(10);\nCOMMIT;");
    add_people(kPeople / 2 + 1, kPeople);
    sql("UPDATE Person SET money = 2000 WHERE name LIKE 'p1%';\nCOMMIT;");
    sql("DELETE FROM Person WHERE name LIKE 'p2%';\nCOMMIT;");
  }

  // Parses the rows whose first cell is an object, as "0x108f Person".
  Contents contents(const std::string& query) {
    Contents rows;
    std::istringstream output(sql(query + ";"));
    static const std::regex kRow(R"(^\s*(0x[0-9a-f]+) \w+\s+(.*?)\s*$)");
    for (std::string line; std::getline(output, line);) {
      std::smatch row;
      if (std::regex_match(line, row, kRow)) rows[row[1]] = row[2];
    }
    return rows;
  }

  std::vector<Contents> everything() {
    return {contents("SELECT REF(p), p.money, LENGTH(p.notes) FROM Person p"),
            contents("SELECT REF(p), p.code, p.qty, LENGTH(p.notes) FROM Part p"),
            contents("SELECT REF(e), e.name, e.employer.name FROM Emp e"),
            contents("SELECT REF(d), d.num, LENGTH(d.body), CARDINALITY(d.nums) FROM Doc d"),
            contents("SELECT REF(c), c.name FROM Co c"),
            contents("SELECT REF(c), c.name FROM Club c")};
  }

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

  // Where the page's slots end.
  static uint32_t page_used(const std::string& bytes, uint32_t page) {
    std::vector<uint8_t> copy(bytes.begin() + page * kPageSize,
                              bytes.begin() + (page + 1) * kPageSize);
    return page_header(copy.data()).used;
  }

  // The offset of the header of the slot in the middle of the page.
  static uint32_t middle_slot(const std::string& bytes, uint32_t page) {
    std::vector<uint8_t> copy(bytes.begin() + page * kPageSize,
                              bytes.begin() + (page + 1) * kPageSize);
    page_unstamp(copy.data());
    std::vector<uint32_t> headers;
    for (const uint8_t* object : PageObjects(copy.data())) {
      headers.push_back(static_cast<uint32_t>(object - copy.data() - sizeof(OBJ_HEADER)));
    }
    return headers.empty() ? 0 : headers[headers.size() / 2];
  }

  // The last page that holds nothing but pieces of values of several pages and has a piece of the
  // value that `fill` begins, or 0.
  static uint32_t page_of_a_piece(const std::string& bytes, const std::string& fill) {
    uint32_t found = 0;
    for (size_t page = 1; (page + 1) * kPageSize <= bytes.size(); ++page) {
      std::vector<uint8_t> copy(bytes.begin() + page * kPageSize,
                                bytes.begin() + (page + 1) * kPageSize);
      if (!page_is_sound({copy.data(), kPageSize}, page_id_make(1, static_cast<uint32_t>(page))) ||
          page_header(copy.data()).is_empty()) {
        continue;
      }
      page_unstamp(copy.data());
      bool pieces_only = true;
      for (const uint8_t* object : PageObjects(copy.data())) {
        pieces_only &= obj_header(object).class_id == slot_class::kValueFragment;
      }
      const std::string_view text(reinterpret_cast<const char*>(copy.data()), kPageSize);
      if (pieces_only && text.find(fill) != std::string_view::npos) {
        found = static_cast<uint32_t>(page);
      }
    }
    return found;
  }

  // Whether the log names the object, as "object 0x108f" or "'0x108f'".
  static bool names(const std::string& log, const std::string& oid) {
    for (size_t at = log.find(oid); at != std::string::npos; at = log.find(oid, at + 1)) {
      const size_t end = at + oid.size();
      if (end == log.size() || !std::isxdigit(static_cast<unsigned char>(log[end]))) return true;
    }
    return false;
  }

  // After a repair that succeeded, each object holds what it held, or the log names it: as one
  // that went with a page, was removed, was put back to an older version or lost a successor.
  void expect_each_object_kept_or_named(const std::vector<Contents>& committed,
                                        const std::string& log) {
    const std::vector<Contents> served = everything();
    for (size_t kind = 0; kind < committed.size(); ++kind) {
      std::map<std::string, std::pair<std::string, std::string>> changed;
      for (const auto& [oid, row] : committed[kind]) {
        const auto found = served[kind].find(oid);
        const std::string now = found == served[kind].end() ? "(gone)" : found->second;
        if (now != row) changed[oid] = {row, now};
      }
      for (const auto& [oid, row] : served[kind]) {
        if (!committed[kind].contains(oid)) changed[oid] = {"(deleted)", row};
      }
      for (const auto& [oid, change] : changed) {
        EXPECT_TRUE(names(log, oid))
            << oid << " held '" << change.first << "', now '" << change.second << "'";
      }
    }
  }

  // After a repair that succeeded, what remains has to answer the same through every path.
  void expect_sound_remains() {
    stop();
    home.ok("rv_server -d demo -s check");
    EXPECT_THAT(server_log(), HasSubstr(kConsistent));
    const int64_t people = number("SELECT COUNT(*) FROM Person");
    EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE money = 1000 OR money = 2000"), people);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE name >= 'p'"), people);
    EXPECT_EQ(number("SELECT SUM(money) FROM Person WHERE name >= 'p'"),
              number("SELECT SUM(money) FROM Person"));
    const int64_t parts = number("SELECT COUNT(*) FROM Part");
    EXPECT_EQ(number("SELECT COUNT(*) FROM Part WHERE ENTRY_POINT(ep_code) LIKE 'part-%'"), parts);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Part WHERE qty = 7"), parts);
    EXPECT_EQ(number("SELECT COUNT(c.staff) FROM Co c"),
              number("SELECT COUNT(*) FROM Emp e WHERE e.employer.name = 'Initech'"));
    EXPECT_EQ(number("SELECT COUNT(c.members) FROM Club c"),
              number("SELECT COUNT(*) FROM Emp e WHERE e.club.name = 'Chess'"));
    stop();
  }
};

// After a crash, each of a sample of the pages of a small database is lost in turn, or has one
// field of the header of one of its slots damaged. The repair either fails, naming the page and
// leaving the datafile as it was, or brings back a database whose every index, dictionary and check
// agrees with what remains, and where each object still holds what was committed, or is named. The
// sample always has a leaf of each kind of the classes' indexes and dictionaries, which are made
// anew, a piece of each kind of value of several pages, and the record of each of the last three
// commits, alone on its page, whose loss undoes the commit, and a page of each of the class
// objects, the extents' bags and the bags' leaves. A check before each repair reads on as
// the repair would, and changes no file. RAVONEL_TEST_ROUNDS pages are tried besides, or all of
// them with RAVONEL_TEST_ROUNDS=0.
TEST_F(Salvage, EveryLostPageIsEitherSalvagedOrRefusedUntouched) {
  load();
  const std::vector<Contents> committed = everything();
  ASSERT_EQ(committed[0].size(), static_cast<size_t>(kPeople - 11));
  ASSERT_EQ(committed[3].size(), static_cast<size_t>(kDocuments));
  crash();
  const std::string pristine = file_text(datafile());
  std::vector<uint32_t> pages = used_pages(pristine);

  const char* seed_text = std::getenv("RAVONEL_TEST_SEED");
  const uint32_t seed =
      seed_text ? static_cast<uint32_t>(std::stoul(seed_text)) : std::random_device()();
  std::printf("RAVONEL_TEST_SEED=%u\n", seed);
  SCOPED_TRACE("RAVONEL_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::shuffle(pages.begin(), pages.end(), random);
  const int rounds = setting("RAVONEL_TEST_ROUNDS", 4);
  if (rounds > 0 && pages.size() > static_cast<size_t>(rounds)) pages.resize(rounds);
  // Of an index of numbers, of one of strings, of an entry-point dictionary.
  std::vector<uint32_t> leaves;
  for (const uint32_t leaf_class : {16, 21, 20})
    leaves.push_back(page_of_last(pristine, leaf_class));
  // Of the text, of the list of numbers, of the staff list.
  std::vector<uint32_t> pieces = {page_of_a_piece(pristine, std::string(64, 't'))};
  std::string numbers;
  for (const uint32_t number : {1001U, 1002U, 1003U, 1004U}) {
    numbers.append(reinterpret_cast<const char*>(&number), sizeof number);
  }
  pieces.push_back(page_of_a_piece(pristine, numbers));
  // The workers were made one after the other, and their ids follow each other in the staff list.
  const uint32_t worker = std::stoul(committed[2].begin()->first, nullptr, 16) + kWorkers / 2;
  std::string staff;
  for (uint32_t id = worker; id < worker + 4; ++id) {
    staff.append(reinterpret_cast<const char*>(&id), sizeof id);
  }
  pieces.push_back(page_of_a_piece(pristine, staff));
  // Of the records of the last three commits: the delete, the update and the insert of many people,
  // some of whom the update paid, which shows that the insert committed.
  const std::map<uint32_t, uint32_t> records = record_pages(pristine);
  ASSERT_GE(records.size(), 3U);
  std::vector<uint32_t> last_records;
  for (auto record = records.rbegin(); record != std::next(records.rbegin(), 3); ++record) {
    last_records.push_back(record->second);
  }
  // Of the class objects, of the bags of the extents, and of the leaves of bags.
  constexpr uint32_t kBagObject = 125;
  std::vector<uint32_t> structures = {page_of_last(pristine, slot_kinds::kClassObject),
                                      page_of_last(pristine, kBagObject),
                                      page_of_last(pristine, slot_class::kSortedListLeaf)};
  for (const std::vector<uint32_t>* kind : {&leaves, &pieces, &last_records, &structures}) {
    for (const uint32_t page : *kind) {
      ASSERT_NE(page, 0U);
      if (std::ranges::find(pages, page) == pages.end()) pages.push_back(page);
    }
  }

  std::vector<Damage> damages;
  const std::pair<uint32_t, const char*> fields[] = {{offsetof(OBJ_HEADER, oid), "its id"},
                                                     {offsetof(OBJ_HEADER, class_id), "its class"},
                                                     {offsetof(OBJ_HEADER, size), "its size"}};
  for (size_t i = 0; i < pages.size(); ++i) {
    damages.push_back({pages[i], 200, 16, "16 bytes"});
    // Past the slots, so that each can be read: the salvage takes every kind of slot that the
    // server writes for what it is.
    const uint32_t used = page_used(pristine, pages[i]);
    if (std::ranges::find(structures, pages[i]) != structures.end() && used + 16 <= kPageSize - 8) {
      damages.push_back({pages[i], used, 16, "16 bytes past the slots"});
    }
    const auto& [field, what] = fields[i % std::size(fields)];
    if (const uint32_t slot = middle_slot(pristine, pages[i]); slot != 0) {
      damages.push_back({pages[i], slot + field, 4, what});
    }
    // Neither shows where the page's slots end.
    if (i % 2 == 0) {
      damages.push_back({pages[i], 0, 16, "a header of zeros", '\0'});
    } else {
      damages.push_back({pages[i], 0, kPageSize, "a page of zeros", '\0'});
    }
  }

  std::map<std::string, std::pair<int, int>> outcomes;  // salvaged and tried, by damage
  for (const Damage& damage : damages) {
    SCOPED_TRACE(sts_format("page %u, %s", damage.page, damage.what));
    std::string damaged = pristine;
    damaged.replace(damage.page * kPageSize + damage.offset, damage.bytes,
                    std::string(damage.bytes, damage.fill));
    write_file(damaged);

    const ProgramResult check = home.shell("rv_server -d demo -s check");
    EXPECT_EQ(check.status, 1) << check.output;
    EXPECT_THAT(check.output, ContainsRegex("[Tt]he check has changed no file"));
    EXPECT_TRUE(file_text(datafile()) == damaged);

    const ProgramResult fix = home.shell("rv_server -d demo -s fix");
    const std::string fixed = server_log();
    EXPECT_THAT(fixed, HasSubstr(sts_format("Page %08X", page_id_make(1, damage.page))));
    EXPECT_THAT(fix.output, Not(HasSubstr(":  ")));  // a status whose arguments are missing
    if (damage.offset >= page_used(pristine, damage.page)) {
      EXPECT_THAT(fixed, Not(HasSubstr("cannot be read")));
    }
    const bool of_a_leaf = std::ranges::find(leaves, damage.page) != leaves.end();
    EXPECT_TRUE(fix.status == 0 || !of_a_leaf || !damage.inside());
    if (damage.bytes == kPageSize) {
      EXPECT_NE(fix.status, 0);
      EXPECT_THAT(check.output, HasSubstr("restore the database from a backup"));
      EXPECT_THAT(check.output, Not(HasSubstr("rv_server -s fix")));
      EXPECT_THAT(check.output, Not(HasSubstr("which a repair would give up")));
    }
    if (damage.inside() && damage.page == last_records[2]) {
      EXPECT_NE(fix.status, 0);
      EXPECT_THAT(fix.output, HasSubstr("yet it committed"));
    } else if (damage.inside() &&
               std::ranges::find(last_records, damage.page) != last_records.end()) {
      EXPECT_EQ(fix.status, 0) << fix.output;
      EXPECT_THAT(fix.output, ContainsRegex("Fix: [0-9]+ object\\(s\\) are undone with "
                                            "transactions whose records were lost"));
    }
    if (of_a_leaf && fix.status == 0) {
      EXPECT_THAT(fixed, ContainsRegex("Fix: Making the (index|entry-point dictionary) of"));
    }
    ++outcomes[damage.what].second;
    if (fix.status == 0) {
      ++outcomes[damage.what].first;
      std::string held;
      for (size_t at = fixed.find(" held "); at != std::string::npos;
           at = fixed.find(" held ", at + 1)) {
        held += fixed.substr(at, fixed.find('\n', at) - at) + "\n";
      }
      SCOPED_TRACE(held);
      expect_each_object_kept_or_named(committed, fixed);
      expect_sound_remains();
    } else {
      EXPECT_THAT(fixed, HasSubstr("has left the datafiles as they were"));
      EXPECT_TRUE(file_text(datafile()) == damaged);
    }
    EXPECT_FALSE(std::filesystem::exists(datafile() + kBeforeImageSuffix));
  }
  for (const auto& [what, outcome] : outcomes) {
    std::printf("Damage to %s: %d of %d salvaged, the others refused\n", what.c_str(),
                outcome.first, outcome.second);
  }
}

}  // namespace
}  // namespace rv::test
