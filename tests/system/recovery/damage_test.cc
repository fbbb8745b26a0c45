#include <signal.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "server/storage/before_images.h"
#include "server/storage/page_format.h"
#include "server/storage/silo_header.h"
#include "server/store/objects/mob_format.h"
#include "system/recovery/demo_database.h"

namespace rv::test {
namespace {

constexpr size_t kPageSize = 8192;

class Damage : public DemoDatabase {
 protected:
  std::string datafile() const { return home.path("datafiles/primary/demo.dat"); }

  SM_SILO_WINDOW window() {
    SM_SILO_HEADER header;
    const std::string bytes = file_text(datafile()).substr(0, kSiloHeaderSize);
    EXPECT_EQ(sm_silo_parse_header(text_bytes(bytes), header), sts::OK);
    return header.extra.window;
  }

  void kill_server() {
    for (const pid_t server : home.servers()) ::kill(server, SIGKILL);
    EXPECT_TRUE(eventually([&] { return home.servers().empty(); }));
  }

  // The first sound page with a version of that object, or 0.
  uint32_t page_holding(uint32_t oid) {
    const std::string bytes = file_text(datafile());
    for (size_t page = 1; (page + 1) * kPageSize <= bytes.size(); ++page) {
      const auto* image = reinterpret_cast<const uint8_t*>(bytes.data() + page * kPageSize);
      std::vector<uint8_t> copy(image, image + kPageSize);
      const auto id = page_id_make(1, static_cast<uint32_t>(page));
      if (!page_is_sound({copy.data(), kPageSize}, id) || page_header(copy.data()).is_empty()) {
        continue;
      }
      page_unstamp(copy.data());
      for (const uint8_t* object : PageObjects(copy.data())) {
        if (obj_header(object).oid == oid) return static_cast<uint32_t>(page);
      }
    }
    return 0;
  }

  static size_t count_of(std::string_view text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  void lose_page_and_fix(char filler);
  void damage_after_crash(uint32_t page, uint32_t at);
  std::string hire_by_turns(const std::string& kind, int workers);

  // The last sound page that holds nothing but a fragment of a value of several pages, or 0.
  uint32_t page_of_a_fragment() {
    const std::string bytes = file_text(datafile());
    uint32_t found = 0;
    for (size_t page = 1; (page + 1) * kPageSize <= bytes.size(); ++page) {
      std::vector<uint8_t> copy(bytes.begin() + page * kPageSize,
                                bytes.begin() + (page + 1) * kPageSize);
      const auto id = page_id_make(1, static_cast<uint32_t>(page));
      if (!page_is_sound({copy.data(), kPageSize}, id) || page_header(copy.data()).is_empty()) {
        continue;
      }
      page_unstamp(copy.data());
      bool fragments_only = true;
      for (const uint8_t* object : PageObjects(copy.data())) {
        fragments_only &= obj_header(object).class_id == slot_class::kValueFragment;
      }
      if (fragments_only) {
        found = static_cast<uint32_t>(page);
      }
    }
    return found;
  }
  void lose_people_or_parts(char lost);

  void write_file(const std::string& bytes) {
    std::ofstream file(datafile(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  void overwrite(uint64_t offset, std::string_view bytes) {
    overwrite_file(datafile(), bytes, offset);
  }

  static void overwrite_file(const std::string& path, std::string_view bytes, uint64_t offset = 0) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

// A page that no copy has whole, in a database without a mirror: the repair gives it up, names
// what it held, and brings the rest of the database back.
TEST_F(Damage, TheRepairSalvagesADatabaseWithALostPage) {
  add_people(1, 2000);
  const size_t offset = file_text(datafile()).find(std::string(1500, 'x')) + 700;
  const auto page = static_cast<uint32_t>(offset / kPageSize);
  stop();
  overwrite(offset, std::string(16, '\x5a'));
  // The refusal names the page, and the ways out.
  const std::string refusal = home.refused("rv_server -d demo -s start");
  EXPECT_THAT(refusal, HasSubstr("Error: Failed to read file at " + datafile()));
  EXPECT_THAT(refusal, HasSubstr(sts_msg(sts::rur::INVPAGE, page_id_make(1, page))));
  EXPECT_THAT(refusal, HasSubstr("The page is lost: restore the database from a backup, or run "
                                 "rv_server -s check to learn whether rv_server -s fix can "
                                 "salvage the rest"));

  home.ok("rv_server -d demo -s fix");
  const std::string log = file_text(home.path("log/demo.log"));
  EXPECT_THAT(log, HasSubstr("is made empty to salvage the rest of the database"));
  EXPECT_THAT(log, ContainsRegex(sts_format("Page %08X held a version of object 0x[0-9a-f]+ of "
                                            "class 0x[0-9a-f]+, version [0-9]+",
                                            page_id_make(1, page))));
  EXPECT_THAT(log, ContainsRegex("Fix: Removing [0-9]+ entries of missing ids from index"));
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  const int64_t people = number("SELECT COUNT(*) FROM Person");
  EXPECT_LT(people, 2000);
  EXPECT_GT(people, 1990);
  EXPECT_EQ(number("SELECT SUM(money) FROM Person"), 1000 * people);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE name = 'p2000'"), 1);
  // The index of the class has lost the entries of the objects that went with the page.
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE name >= 'p'"), people);
  EXPECT_EQ(number("SELECT SUM(money) FROM Person WHERE name >= 'p'"), 1000 * people);
}

// Loses the first page that holds `filler`, which the notes of only one class hold, and salvages
// the rest.
void Damage::lose_page_and_fix(char filler) {
  const size_t offset = file_text(datafile()).find(std::string(1500, filler)) + 700;
  ASSERT_NE(offset, std::string::npos + 700);
  stop();
  overwrite(offset, std::string(16, '\x5a'));
  home.ok("rv_server -d demo -s fix");
  stop();
}

// A page lost among objects indexed by an integer: the repair takes their entries out of the index
// too, which then finds what a scan finds.
TEST_F(Damage, TheRepairTakesTheLostObjectsOutOfAnIntegerIndex) {
  sql("CREATE CLASS Token (num INTEGER NOT NULL, pad STRING);\nCREATE INDEX by_num ON Token "
      "(num);\nCOMMIT;");
  std::string inserts;
  for (int i = 1; i <= 2000; ++i) {
    inserts += sts_format("INSERT INTO Token VALUES (%d, '%s');\n", i, std::string(1500, 'y'));
  }
  sql(inserts + "COMMIT;");
  lose_page_and_fix('y');
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  const int64_t tokens = number("SELECT COUNT(*) FROM Token");
  EXPECT_LT(tokens, 2000);
  EXPECT_GT(tokens, 1990);
  // The same objects whether found through the index or by a scan.
  EXPECT_EQ(number("SELECT COUNT(*) FROM Token WHERE num > 0"), tokens);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Token WHERE num BETWEEN 1 AND 2000"), tokens);
  EXPECT_EQ(number("SELECT SUM(num) FROM Token WHERE num > 0"),
            number("SELECT SUM(num) FROM Token"));
}

// People and parts, the parts with a dictionary that binds each code to a value list. A page of
// either class is lost: the dictionary must answer as a scan of the parts does, whichever it was,
// though the ids of its value lists are those of other objects too.
void Damage::lose_people_or_parts(char lost) {
  sql(R"(CREATE CLASS Part (code VARCHAR(40), notes STRING);
         CREATE ENTRY_POINT DICTIONARY ep_code ON Part (code);
         COMMIT;)");
  add_people(1, 200);
  std::string statements;
  for (int i = 1; i <= 300; ++i) {
    statements += sts_format("INSERT INTO Part (code, notes) VALUES ('part-%04d', '%s');\n", i,
                             std::string(1500, 'y'));
  }
  sql(statements + "COMMIT;");
  add_people(201, 400);
  lose_page_and_fix(lost);

  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  const int64_t parts = number("SELECT COUNT(*) FROM Part");
  EXPECT_EQ(parts < 300, lost == 'y');
  EXPECT_EQ(number("SELECT COUNT(*) FROM Part WHERE ENTRY_POINT(ep_code) LIKE 'part-%'"), parts);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Part WHERE ENTRY_POINT(ep_code) = 'part-0300'"), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE name >= 'p'"),
            number("SELECT COUNT(*) FROM Person"));
}

TEST_F(Damage, TheRepairKeepsTheDictionaryOfAnotherClass) { lose_people_or_parts('x'); }
TEST_F(Damage, TheRepairTakesTheLostObjectsOutOfTheirDictionary) { lose_people_or_parts('y'); }

// A page that holds a node of an index, or of an entry-point dictionary, is lost. Both are made
// from the objects, so the repair makes each anew from the instances of its classes, and every
// object is found through it again.
TEST_F(Damage, TheRepairMakesAnIndexOrADictionaryAnewWhoseNodeWasLost) {
  constexpr uint32_t kIndexLeaf = 16;       // of an index of fixed keys
  constexpr uint32_t kDictionaryLeaf = 20;  // of an entry-point dictionary
  sql(R"(CREATE CLASS Token (num INTEGER NOT NULL, code VARCHAR(40), pad STRING);
         CREATE INDEX by_num ON Token (num);
         CREATE ENTRY_POINT DICTIONARY ep_code ON Token (code);
         COMMIT;)");
  std::string inserts;
  for (int i = 1; i <= 3000; ++i) {
    inserts += sts_format("INSERT INTO Token VALUES (%d, 'code-%04d', 'pad');\n", i, i);
  }
  sql(inserts + "COMMIT;");
  stop();
  const std::string pristine = file_text(datafile());
  for (const uint32_t leaf_class : {kIndexLeaf, kDictionaryLeaf}) {
    SCOPED_TRACE(sts_format("a leaf of class %u", leaf_class));
    const uint32_t page = page_of_last(file_text(datafile()), leaf_class);
    ASSERT_NE(page, 0U);
    overwrite(uint64_t{page} * kPageSize + 200, std::string(16, '\x5a'));
    home.refused("rv_server -d demo -s start");
    // The check says what the repair does. Each run of the server begins a log of its own.
    EXPECT_THAT(home.refused("rv_server -d demo -s check"),
                HasSubstr("rv_server -s fix salvages the rest"));
    const std::string check = file_text(home.path("log/demo.log"));
    EXPECT_THAT(check,
                ContainsRegex("Check: Error, (index|entry-point dictionary) of '0x[0-9a-f]+' "
                              "has lost [1-9][0-9]* of the [0-9]+ parts of its tree "
                              "'0x[0-9a-f]+': a repair makes it anew"));
    EXPECT_THAT(check, Not(HasSubstr("would refuse")));

    home.ok("rv_server -d demo -s fix");
    const std::string log = file_text(home.path("log/demo.log"));
    EXPECT_THAT(log, ContainsRegex(sts_format("Page %08X held a version of object 0x[0-9a-f]+ of "
                                              "class 0x%x",
                                              page_id_make(1, page), leaf_class)));
    EXPECT_THAT(log, ContainsRegex(sts_format(
                         "Fix: Making the %s of '0x[0-9a-f]+' anew",
                         leaf_class == kIndexLeaf ? "index" : "entry-point dictionary")));
    stop();
    EXPECT_THAT(start("check"), HasSubstr(kConsistent));
    EXPECT_EQ(number("SELECT COUNT(*) FROM Token"), 3000);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Token WHERE num > 0"), 3000);
    EXPECT_EQ(number("SELECT SUM(num) FROM Token WHERE num BETWEEN 1000 AND 2000"), 1001 * 1500);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Token WHERE ENTRY_POINT(ep_code) LIKE 'code-%'"), 3000);
    EXPECT_EQ(number("SELECT num FROM Token WHERE ENTRY_POINT(ep_code) = 'code-2999'"), 2999);
    // The index and the dictionary go on being kept.
    sql("INSERT INTO Token VALUES (3001, 'code-3001', 'pad'); DELETE FROM Token WHERE num = 5; "
        "COMMIT;");
    EXPECT_EQ(number("SELECT COUNT(*) FROM Token WHERE num > 0"), 3000);
    EXPECT_EQ(number("SELECT num FROM Token WHERE ENTRY_POINT(ep_code) = 'code-3001'"), 3001);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Token WHERE ENTRY_POINT(ep_code) = 'code-0005'"), 0);
    stop();
    write_file(pristine);
  }
}

// A unique dictionary whose tree is whole binds a key that no object makes, as a page written wrong
// would leave it: "code-0020" becomes "code-0015" in its leaf, which keeps the keys in order. The
// check names the key bound to an object whose value does not make it and the key that the object
// lacks; the repair makes the dictionary anew.
TEST_F(Damage, TheRepairMakesAnewADictionaryThatBindsAKeyNoObjectMakes) {
  constexpr uint32_t kUniqueDictionaryLeaf = 21;
  sql(R"(CREATE CLASS Token (num INTEGER NOT NULL, code VARCHAR(40) NOT NULL);
         CREATE UNIQUE ENTRY_POINT DICTIONARY ep_code ON Token (code);
         COMMIT;)");
  std::string inserts;
  for (int i = 10; i <= 100; i += 10) {
    inserts += sts_format("INSERT INTO Token VALUES (%d, 'code-%04d');\n", i, i);
  }
  sql(inserts + "COMMIT;");
  stop();
  std::string bytes = file_text(datafile());
  const uint32_t page = page_of_last(bytes, kUniqueDictionaryLeaf);
  ASSERT_NE(page, 0U);
  std::vector<uint8_t> image(bytes.begin() + page * kPageSize,
                             bytes.begin() + (page + 1) * kPageSize);
  const ltime written = page_header(image.data()).time;
  ASSERT_TRUE(page_unstamp(image.data()));
  const std::string_view text(reinterpret_cast<const char*>(image.data()), kPageSize);
  const size_t at = text.find("code-0020");
  ASSERT_NE(at, std::string_view::npos);
  std::ranges::copy(std::string_view("code-0015"), image.begin() + static_cast<ptrdiff_t>(at));
  page_seal(image.data(), page_id_make(1, page), written);
  overwrite(uint64_t{page} * kPageSize,
            std::string_view(reinterpret_cast<const char*>(image.data()), kPageSize));

  EXPECT_EQ(home.ok("rv_server -d demo -s check"), "");
  const std::string check = file_text(home.path("log/demo.log"));
  EXPECT_THAT(check, ContainsRegex("binds the key \"code-0015\" to object '0x[0-9a-f]+', whose "
                                   "value does not make it"));
  EXPECT_THAT(check, ContainsRegex("lacks the key \"code-0020\" of object '0x[0-9a-f]+'"));
  EXPECT_THAT(check,
              HasSubstr("1 keys of objects missing, 1 bound to an object whose value does "
                        "not make them, 0 made by several objects): a repair makes it anew"));
  EXPECT_EQ(number("SELECT COUNT(*) FROM Token WHERE ENTRY_POINT(ep_code) = 'code-0015'"), 1);
  stop();

  home.ok("rv_server -d demo -s fix");
  EXPECT_THAT(file_text(home.path("log/demo.log")),
              HasSubstr("Fix: Making the entry-point dictionary of '0x"));
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  EXPECT_EQ(number("SELECT COUNT(*) FROM Token WHERE ENTRY_POINT(ep_code) = 'code-0015'"), 0);
  EXPECT_EQ(number("SELECT num FROM Token WHERE ENTRY_POINT(ep_code) = 'code-0020'"), 20);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Token WHERE ENTRY_POINT(ep_code) LIKE 'code-%'"), 10);
}

// The company's relationship part is written again by each commit that adds workers to it, so the
// page of its last version holds no worker of the first commit. That page is lost: each side of the
// relationship has to hold the other again, and the check has to say so until it does.
TEST_F(Damage, TheRepairPutsBothSidesOfARelationshipInStep) {
  constexpr uint32_t kRelationshipPart = 0xa7;
  sql(R"(CREATE CLASS Company (name VARCHAR(32), staff RELATIONSHIP SET (Worker)
                              INVERSE Worker.employer);
         CREATE CLASS Worker (name VARCHAR(32), notes STRING,
                              employer RELATIONSHIP (Company) CARDINALITY (0, 1)
                              INVERSE Company.staff);
         COMMIT;)");
  std::string statements =
      "INSERT INTO Company (name) VALUES ('Initech') RETURNING REF(Company) INTO initech;\n";
  for (int batch = 0; batch < 3; ++batch) {
    for (int i = 1; i <= 40; ++i) {
      statements +=
          sts_format("INSERT INTO Worker (name, notes, employer) VALUES ('w%d', '%s', initech);\n",
                     batch * 100 + i, std::string(1500, 'w'));
    }
    statements += "COMMIT;\n";
  }
  sql(statements);
  stop();
  // The company is the last object whose relationship part has several versions: the schema's
  // objects come before it, and each worker's part has one.
  const std::string bytes = file_text(datafile());
  std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> parts;  // versions, pages
  for (size_t page = 1; (page + 1) * kPageSize <= bytes.size(); ++page) {
    std::vector<uint8_t> copy(bytes.begin() + page * kPageSize,
                              bytes.begin() + (page + 1) * kPageSize);
    const auto id = page_id_make(1, static_cast<uint32_t>(page));
    if (!page_is_sound({copy.data(), kPageSize}, id) || page_header(copy.data()).is_empty()) {
      continue;
    }
    page_unstamp(copy.data());
    for (const uint8_t* object : PageObjects(copy.data())) {
      const OBJ_HEADER slot = obj_header(object);
      if (slot.class_id == kRelationshipPart) {
        parts[slot.oid].emplace_back(slot.version, static_cast<uint32_t>(page));
      }
    }
  }
  const auto company = std::ranges::find_if(
      parts.rbegin(), parts.rend(), [](const auto& part) { return part.second.size() > 1; });
  ASSERT_NE(company, parts.rend());
  const uint32_t page = std::ranges::max(company->second).second;
  overwrite(uint64_t{page} * kPageSize + 200, std::string(16, '\x5a'));

  home.ok("rv_server -d demo -s fix");
  EXPECT_THAT(file_text(home.path("log/demo.log")),
              ContainsRegex(sts_format("Fix: Adding id '0x[0-9a-f]+' to the inverse relationship "
                                       "'0x[0-9a-f]+' of its successor '0x%x'",
                                       company->first)));
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  const int64_t workers = number("SELECT COUNT(*) FROM Worker");
  EXPECT_GE(workers, 80);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Worker w WHERE w.employer.name = 'Initech'"), workers);
  EXPECT_EQ(number("SELECT COUNT(c.staff) FROM Company c"), workers);
}

// The last leaf of the extent of a class of five thousand objects is lost: the repair makes the
// extent anew, with every object of the class.
TEST_F(Damage, TheRepairMakesAClassExtentAnewWhoseNodeWasLost) {
  constexpr uint32_t kBagLeaf = 23;
  sql(R"(CREATE CLASS Token (num INTEGER NOT NULL); COMMIT;)");
  std::string inserts;
  for (int i = 1; i <= 5000; ++i) inserts += sts_format("INSERT INTO Token VALUES (%d);\n", i);
  sql(inserts + "COMMIT;");
  stop();
  const uint32_t page = page_of_last(file_text(datafile()), kBagLeaf);
  ASSERT_NE(page, 0U);
  overwrite(uint64_t{page} * kPageSize + 200, std::string(16, '\x5a'));

  home.ok("rv_server -d demo -s fix");
  EXPECT_THAT(
      file_text(home.path("log/demo.log")),
      ContainsRegex("Fix: Making the extent of class '0x[0-9a-f]+' anew: it has lost 1 of"));
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  EXPECT_EQ(number("SELECT COUNT(*) FROM Token"), 5000);
  EXPECT_EQ(number("SELECT SUM(num) FROM Token"), 5000 * 5001 / 2);
}

// The pages that hold nothing but slots of that class.
std::vector<uint32_t> pages_only_of(const std::string& bytes, uint32_t class_id) {
  std::vector<uint32_t> pages;
  for (size_t page = 1; (page + 1) * kPageSize <= bytes.size(); ++page) {
    std::vector<uint8_t> copy(bytes.begin() + page * kPageSize,
                              bytes.begin() + (page + 1) * kPageSize);
    const auto id = page_id_make(1, static_cast<uint32_t>(page));
    if (!page_is_sound({copy.data(), kPageSize}, id) || page_header(copy.data()).is_empty()) {
      continue;
    }
    page_unstamp(copy.data());
    bool only = true;
    for (const uint8_t* object : PageObjects(copy.data())) {
      only &= obj_header(object).class_id == class_id;
    }
    if (only) pages.push_back(static_cast<uint32_t>(page));
  }
  return pages;
}

// An inner node of the extent of a class of six thousand objects, loaded in six commits, is lost
// after a clean stop and after a crash. Its older version, which the file still has, is an inner
// node that no longer agrees with the leaves: the check says so, and changes nothing; the repair
// makes the extent anew from the objects that are there.
TEST_F(Damage, TheRepairMakesAClassExtentAnewThatLostAnInnerNode) {
  constexpr uint32_t kBagNode = 22;
  // The check counts the index's keys over the objects that the repair lists again.
  sql(R"(CREATE CLASS Token (num INTEGER NOT NULL); CREATE INDEX by_num ON Token (num); COMMIT;)");
  int tokens = 0;
  const auto add_tokens = [&](int commits) {
    for (int commit = 0; commit < commits; ++commit) {
      std::string inserts;
      for (int i = 0; i < 1000; ++i)
        inserts += sts_format("INSERT INTO Token VALUES (%d);\n", ++tokens);
      sql(inserts + "COMMIT;");
    }
  };
  add_tokens(6);
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "after a crash" : "after a clean stop");
    // The extent made anew gets an older version of its root too.
    if (crash) add_tokens(1);
    // The newest version of the root, on a page of its own.
    const uint32_t page = page_of_last(file_text(datafile()), kBagNode);
    ASSERT_NE(page, 0U);
    ASSERT_EQ(pages_only_of(file_text(datafile()), kBagNode).back(), page);
    if (crash) {
      damage_after_crash(page, 200);
    } else {
      stop();
      overwrite(uint64_t{page} * kPageSize + 200, std::string(16, '\x5a'));
    }
    const std::string damaged = file_text(datafile());
    EXPECT_THAT(home.refused("rv_server -d demo -s check"),
                HasSubstr("rv_server -s fix salvages the rest"));
    const std::string check = file_text(home.path("log/demo.log"));
    EXPECT_THAT(check, Not(HasSubstr("bad_alloc")));
    EXPECT_THAT(check, ContainsRegex("Check: Error, the extent of class '0x[0-9a-f]+' is out of "
                                     "order: [a-z].*: a repair makes it anew"));
    EXPECT_THAT(check, HasSubstr("are missing from its extent: a repair adds them to it"));
    EXPECT_THAT(check, Not(HasSubstr("Check: Error in check index keys")));
    EXPECT_THAT(check, Not(HasSubstr("whose values make")));
    EXPECT_TRUE(file_text(datafile()) == damaged);

    const std::string fix = home.ok("rv_server -d demo -s fix");
    EXPECT_THAT(file_text(home.path("log/demo.log")),
                ContainsRegex("Fix: Making the extent of class '0x[0-9a-f]+' anew: it is out of "
                              "order"));
    // The summary says what the repair did, and nothing that contradicts it.
    EXPECT_THAT(fix, ContainsRegex("Fix: Completed class extent repair on [1-9][0-9]* lost "
                                   "members"));
    EXPECT_THAT(fix, Not(HasSubstr("No class extent repair needed")));
    stop();
    EXPECT_THAT(start("check"), HasSubstr(kConsistent));
    EXPECT_EQ(number("SELECT COUNT(*) FROM Token"), tokens);
    EXPECT_EQ(number("SELECT SUM(num) FROM Token"), tokens * (tokens + 1) / 2);
  }
}

// A lost page of the schema leaves nothing that a repair could bring back: the repair fails,
// saying so, and the datafile is as it was, header included, for a restore or another attempt.
TEST_F(Damage, ARepairThatCannotMendTheSchemaLeavesTheFileAsItWas) {
  constexpr uint32_t kFirstSchemaObject = 0x1001;
  add_people(1, 100);
  stop();
  const uint32_t page = page_holding(kFirstSchemaObject);
  ASSERT_NE(page, 0U);
  overwrite(uint64_t{page} * kPageSize + 200, std::string(16, '\x5a'));
  const std::string damaged = file_text(datafile());

  home.refused("rv_server -d demo -s fix");
  const std::string log = file_text(home.path("log/demo.log"));
  EXPECT_THAT(log, HasSubstr("is made empty to salvage the rest of the database"));
  EXPECT_THAT(log, HasSubstr(sts_format("Page %08X held a version of object 0x%x",
                                        page_id_make(1, page), kFirstSchemaObject)));
  EXPECT_THAT(log, HasSubstr("The repair could not finish, and has left the datafiles as they "
                             "were: restore the database from a backup"));
  EXPECT_TRUE(file_text(datafile()) == damaged);
  EXPECT_FALSE(std::filesystem::exists(datafile() + ".unfixed"));
  home.refused("rv_server -d demo -s start");
  EXPECT_THAT(file_text(home.path("log/demo.log")),
              HasSubstr(sts_msg(sts::rur::INVPAGE, page_id_make(1, page))));
}

// Without the pages of its root dictionaries or of its internal classes the database cannot be
// read at all. The repair's refusal names the damaged page and points to a backup: never to an
// initialisation, which would destroy what is left.
TEST_F(Damage, ARepairThatLostTheDatabasesOwnStructuresNamesThePage) {
  constexpr oid_t kAuthDictionary = 98;
  constexpr oid_t kRootDictionary = 100;
  constexpr oid_t kInternalClass = 20;
  add_people(1, 20);
  stop();
  std::set<uint32_t> pages;
  for (const oid_t oid : {kRootDictionary, kAuthDictionary, kInternalClass}) {
    pages.insert(page_holding(oid));
  }
  ASSERT_FALSE(pages.contains(0));
  const std::string clean = file_text(datafile());
  for (const uint32_t page : pages) {
    SCOPED_TRACE(page);
    write_file(clean);
    overwrite(uint64_t{page} * kPageSize + 200, std::string(16, '\x5a'));
    const std::string damaged = file_text(datafile());

    const std::string refusal = home.refused("rv_server -d demo -s fix");
    EXPECT_THAT(refusal, HasSubstr(sts_msg(sts::rur::INVPAGE, page_id_make(1, page))));
    EXPECT_THAT(refusal, HasSubstr("held the database's own structures, which the repair cannot "
                                   "rebuild: restore the database from a backup"));
    for (const sts_status misleading : {sts::rur::NOENVROOTOBJ, sts::rur::NOENVAUTHOBJ,
                                        sts::rur::INCOMPVERSION, sts::rur::OBJNOTFOUND}) {
      EXPECT_THAT(refusal, Not(HasSubstr(sts_msg(misleading))));
    }
    EXPECT_THAT(refusal, Not(HasSubstr("init")));
    EXPECT_TRUE(file_text(datafile()) == damaged);
  }
}

// Sixteen bytes of an old page go bad while the server is killed. The restart must not take them
// for a torn write: the page was written and synced long before.
TEST_F(Damage, AnOldPageDamagedAtACrashStopsTheStart) {
  add_people(1, 2000);
  const int64_t money = number("SELECT SUM(money) FROM Person");
  const size_t offset = file_text(datafile()).find(std::string(1500, 'x')) + 700;
  ASSERT_NE(offset, std::string::npos);
  const auto page = static_cast<uint32_t>(offset / kPageSize);
  EXPECT_TRUE(eventually([&] { return !window().holds(page); }));

  kill_server();
  overwrite(offset, std::string(16, '\x5a'));
  const std::string refusal = home.refused("rv_server -d demo -s start");
  const std::string log = file_text(home.path("log/demo.log"));
  EXPECT_THAT(log, HasSubstr(sts_msg(sts::rur::INVPAGE, page_id_make(1, page))));
  EXPECT_THAT(log, Not(HasSubstr("is made empty")));

  overwrite(offset, std::string(16, 'x'));
  start("start");
  EXPECT_EQ(number("SELECT SUM(money) FROM Person"), money);
}

// A commit is acknowledged once its pages are synced, so a kill -9 just after cannot have torn
// them: a page of an acknowledged commit that has gone bad stops the start, even one that looks
// like a torn write, the last commit's included.
TEST_F(Damage, APageOfAnAcknowledgedCommitDamagedAtACrashStopsTheStart) {
  add_people(1, 200);
  constexpr int kCommits = 8;
  for (int i = 1; i <= kCommits; ++i) {
    sql(sts_format("UPDATE Person SET money = money + 1, notes = '%s' WHERE name = 'p%d'; COMMIT;",
                   std::string(1500, static_cast<char>('a' + i)), i));
  }
  const int64_t money = number("SELECT SUM(money) FROM Person");
  kill_server();

  const std::string before = file_text(datafile());
  for (const int commit : {kCommits / 2, kCommits}) {
    const size_t offset = before.find(std::string(1500, static_cast<char>('a' + commit)));
    ASSERT_NE(offset, std::string::npos);
    const auto page = static_cast<uint32_t>(offset / kPageSize);
    // The last sector of the page, as a write of which it never arrived would leave it.
    const uint64_t sector = (page + 1) * kPageSize - kAtomicSector;
    overwrite(sector, std::string(kAtomicSector, '\0'));
    home.refused("rv_server -d demo -s start");
    const std::string log = file_text(home.path("log/demo.log"));
    EXPECT_THAT(log, HasSubstr(sts_msg(sts::rur::INVPAGE, page_id_make(1, page))));
    EXPECT_THAT(log, Not(HasSubstr("is made empty")));
    overwrite(sector, before.substr(sector, kAtomicSector));
  }
  start("start");
  EXPECT_EQ(number("SELECT SUM(money) FROM Person"), money);
  EXPECT_EQ(number(sts_format("SELECT COUNT(*) FROM Person WHERE notes = '%s'",
                              std::string(1500, static_cast<char>('a' + kCommits)))),
            1);
}

// A header copy that has gone bad is not used: the start takes the other one and says so, and
// refuses the datafile, naming it, when the static part that both share has gone bad. The other
// copy is the header before the last, which counted one restart fewer.
TEST_F(Damage, AHeaderCopyThatFailsItsCheckIsNotUsed) {
  add_people(1, 300);
  const int64_t money = number("SELECT SUM(money) FROM Person");
  kill_server();
  const std::string header = file_text(datafile()).substr(0, kSiloHeaderSize);
  overwrite(offsetof(SM_SILO_STATIC, version), "\x7f\x7f\x7f\x7f");
  home.refused("rv_server -d demo -s start");
  EXPECT_THAT(file_text(home.path("log/demo.log")),
              HasSubstr("Failed to open file at " + datafile() + "\n"));
  overwrite(0, header);

  for (const int restarts : {0, 1, 2}) {
    SCOPED_TRACE(restarts);
    start("start");
    for (int i = 0; i < restarts; ++i) {
      stop();
      start("start");
    }
    kill_server();
    const std::string before = file_text(datafile()).substr(0, kSiloHeaderSize);
    const auto fixed = load<SM_SILO_STATIC>(text_bytes(before));
    const size_t in_use = static_cast<uint16_t>(fixed.dynamic_offsets[fixed.selector]);
    overwrite(in_use + offsetof(SM_SILO_DYNAMIC, right_device), std::string(16, 'z'));

    const size_t taken = count_of(file_text(home.path("log/demo.log")),
                                  "is damaged, and its other copy is taken instead");
    EXPECT_THAT(home.ok("rv_server -d demo -s start"),
                HasSubstr("Warning: Database demo found the header in use of the datafile at " +
                          datafile() + " damaged, and took its other copy"));
    EXPECT_EQ(count_of(file_text(home.path("log/demo.log")),
                       "is damaged, and its other copy is taken instead"),
              taken + 1);
    EXPECT_EQ(number("SELECT SUM(money) FROM Person"), money);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), 300);
    stop();
  }
}

// A repair that a crash cut short is undone by the next start, which says so: what the operator
// asked for has not happened.
TEST_F(Damage, AStartSaysThatItUndidARepairThatDidNotFinish) {
  add_people(1, 20);
  stop();
  {
    BeforeImageFiles files;
    std::unique_ptr<RASS_FILE> file;
    ASSERT_EQ(files.open(datafile(), {}, file), sts::OK);
    ASSERT_EQ(file->write(3 * kPageSize + 200, text_bytes(std::string(16, '\x5a'))), sts::OK);
  }
  EXPECT_THAT(home.ok("rv_server -d demo -s start"),
              HasSubstr("Warning: Database demo put the datafile at " + datafile() +
                        " back as it was before a repair that did not finish"));
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), 20);
}

// A datafile put back from a copy older than the others would take back their commits: the start
// refuses it, naming it, whichever it is. A crash during the rounds in which a start or a
// checkpoint counts in each header leaves the last datafile one behind, which is no refusal.
TEST_F(Damage, ADatafileOlderThanTheOthersStopsTheStart) {
  home.ok("rv_file -d demo -s add -s 30M -f " + home.path("second"));
  add_people(1, 1000);
  const std::array files = {datafile(), home.path("second/demo.dat")};
  const std::array locations = {home.path("datafiles/primary"), home.path("second")};
  stop();
  const std::array old = {file_text(files[0]), file_text(files[1])};
  start("start");
  sql("UPDATE Person SET money = money + 1; COMMIT;");
  sql("DELETE FROM Person WHERE money < 1001 OR name < 'p2'; COMMIT;");
  const int64_t money = number("SELECT SUM(money) FROM Person");
  const int64_t count = number("SELECT COUNT(*) FROM Person");
  stop();

  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const std::string current = file_text(files[i]);
    std::ofstream(files[i], std::ios::binary | std::ios::trunc) << old[i];
    home.refused("rv_server -d demo -s start");
    const std::string log = file_text(home.path("log/demo.log"));
    EXPECT_THAT(log, HasSubstr(sts_msg(sts::rur::FILEBEHIND, locations[i])));
    EXPECT_THAT(log, Not(HasSubstr(sts_msg(sts::rur::FILEBEHIND, "") + "\n")));
    std::ofstream(files[i], std::ios::binary | std::ios::trunc) << current;
  }
  {
    std::string bytes = file_text(files[1]).substr(0, kSiloHeaderSize);
    SM_SILO_HEADER header;
    ASSERT_EQ(sm_silo_parse_header(text_bytes(bytes), header), sts::OK);
    --header.dynamic.checkpoint;
    sm_silo_store_dynamic(mutable_element_bytes(bytes), header);
    overwrite_file(files[1], bytes);
  }
  start("start");
  EXPECT_EQ(number("SELECT SUM(money) FROM Person"), money);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), count);
}

// Two lines of the configuration that name one datafile: the start refuses, naming it.
TEST_F(Damage, ADatafileNamedTwiceStopsTheStart) {
  stop();
  const std::string config = home.path("config/demo.cfg");
  const std::string text = file_text(config);
  const size_t line = text.find("\n PATH: ");
  ASSERT_NE(line, std::string::npos);
  const std::string path_line = text.substr(line, text.find('\n', line + 1) - line) + "\n";
  std::ofstream(config, std::ios::trunc) << text << path_line;
  home.refused("rv_server -d demo -s start");
  const std::string log = file_text(home.path("log/demo.log"));
  EXPECT_THAT(log, HasSubstr(sts_msg(sts::rur::DUPFILEPATH, home.path("datafiles/primary"))));
  EXPECT_THAT(log, Not(HasSubstr(sts_msg(sts::rur::DUPFILEPATH, "") + "\n")));
  std::ofstream(config, std::ios::trunc) << text;
  start("start");
}

// Datafiles of an older version each counted their own checkpoints, so a file added later is behind
// the first without being stale: their start takes them as they are and gives them the ring's
// count.
TEST_F(Damage, DatafilesThatCountedTheirOwnCheckpointsStart) {
  home.ok("rv_file -d demo -s add -s 30M -f " + home.path("second"));
  add_people(1, 1000);
  const std::array files = {datafile(), home.path("second/demo.dat")};
  stop();
  const auto rewrite = [&](const std::string& file, int32_t checkpoint) {
    std::string bytes = file_text(file).substr(0, kSiloHeaderSize);
    SM_SILO_HEADER header;
    ASSERT_EQ(sm_silo_parse_header(text_bytes(bytes), header), sts::OK);
    header.dynamic.checkpoint = checkpoint;
    header.dynamic.ring_counted = 0;
    sm_silo_store_dynamic(mutable_element_bytes(bytes), header);
    overwrite_file(file, bytes);
  };
  rewrite(files[0], 40);
  rewrite(files[1], 7);
  start("start");
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), 1000);
  stop();
  std::array<SM_SILO_HEADER, 2> headers;
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(sm_silo_parse_header(text_bytes(file_text(files[i]).substr(0, kSiloHeaderSize)),
                                   headers[i]),
              sts::OK);
    EXPECT_EQ(headers[i].dynamic.ring_counted, 1);
  }
  EXPECT_EQ(headers[0].dynamic.checkpoint, headers[1].dynamic.checkpoint);
  start("start");
}

// A page that goes bad under a running server: the client is told that the database is damaged,
// the log names the page, and a backup says why it fails and can be ended or written again.
TEST_F(Damage, APageDamagedUnderARunningServerIsToldAndNamed) {
  add_people(1, 2000);
  stop();
  start("start");
  const std::string before = file_text(datafile());
  const size_t offset = before.find(std::string(1500, 'x')) + 700;
  ASSERT_NE(offset, std::string::npos);
  const auto page = static_cast<uint32_t>(offset / kPageSize);
  overwrite(offset, std::string(16, '\x5a'));

  const ProgramResult query = home.shell("rv_sql -d demo", "SELECT SUM(money) FROM Person;\n");
  EXPECT_THAT(query.output, HasSubstr("A page of the database is damaged"));
  EXPECT_THAT(query.output, Not(HasSubstr("SYSTEMERROR")));
  const auto logged = [&] { return file_text(home.path("log/demo.log")); };
  EXPECT_THAT(logged(), HasSubstr(sts_msg(sts::rur::INVPAGE, page_id_make(1, page))));
  EXPECT_THAT(logged(), Not(HasSubstr(sts_msg(sts::rur::INVPAGE) + "\n")));

  home.ok("rv_backup -d demo start -f");
  const std::string target = home.path("full.bkp");
  EXPECT_THAT(home.refused("rv_backup -d demo write -s 1G -f " + target),
              HasSubstr("A page of the database is damaged"));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_THAT(home.refused("rv_backup -d demo end"), HasSubstr("end -c"));
  overwrite(offset, before.substr(offset, 16));
  EXPECT_EQ(home.ok("rv_backup -d demo write -s 1G -f " + target), "done\n");
  home.ok("rv_backup -d demo end");
  EXPECT_EQ(number("SELECT SUM(money) FROM Person"), 2000 * 1000);
}

// A kill -9 that comes while a datafile is being emptied for its removal, as its header shows.
TEST_F(Damage, AnInterruptedRemovalGoesOnAtTheNextStart) {
  home.ok("rv_file -d demo -s add -s 30M -f " + home.path("second"));
  add_people(1, 1000);
  const int64_t money = number("SELECT SUM(money) FROM Person");
  const std::string second = home.path("second/demo.dat");
  ASSERT_NE(file_text(second).find(std::string(1500, 'x')), std::string::npos);
  kill_server();
  {
    std::string bytes = file_text(second).substr(0, kSiloHeaderSize);
    SM_SILO_HEADER header;
    ASSERT_EQ(sm_silo_parse_header(text_bytes(bytes), header), sts::OK);
    header.dynamic.state = SiloState::kEmptying;
    sm_silo_store_dynamic(mutable_element_bytes(bytes), header);
    std::fstream file(second, std::ios::in | std::ios::out | std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  EXPECT_THAT(start("start"), HasSubstr("The removal of the file at " + home.path("second") +
                                        " was interrupted, and goes on"));
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_THAT(file_text(home.path("config/demo.cfg")), Not(HasSubstr(home.path("second"))));
  EXPECT_EQ(number("SELECT SUM(money) FROM Person"), money);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), 1000);
}

// A kill -9 that comes as a removal deletes the copies of a mirrored datafile, once the primary is
// gone: the configuration still names the mirror, which the next start deletes.
TEST_F(Damage, ARemovalThatAKillInterruptedAsItDeletedTheCopiesIsFinished) {
  add_people(1, 300);
  const std::string second = home.path("second");
  const std::string mirror = home.path("mirror2/demo.dat");
  home.ok("rv_file -d demo -s add -s 30M -f " + second + " -m " + home.path("mirror2"));
  kill_server();
  ASSERT_TRUE(std::filesystem::remove(second + "/demo.dat"));
  {
    std::string bytes = file_text(mirror).substr(0, kSiloHeaderSize);
    SM_SILO_HEADER header;
    ASSERT_EQ(sm_silo_parse_header(text_bytes(bytes), header), sts::OK);
    header.dynamic.state = SiloState::kEmptied;
    sm_silo_store_dynamic(mutable_element_bytes(bytes), header);
    overwrite_file(mirror, bytes);
  }
  const std::string config = home.path("config/demo.cfg");
  std::string settings = file_text(config);
  const std::string line = second + " | " + home.path("mirror2") + " 30M";
  ASSERT_NE(settings.find(line + "\n"), std::string::npos);
  settings.replace(settings.find(line), line.size(), line + " removing");
  std::ofstream(config, std::ios::trunc) << settings;

  const std::string log = start("start");
  EXPECT_THAT(log, HasSubstr("The removal of the file at " + second +
                             " was interrupted once the file was emptied, and is finished"));
  EXPECT_THAT(log, Not(HasSubstr("Failed to open file at " + second)));
  EXPECT_FALSE(std::filesystem::exists(mirror));
  EXPECT_THAT(file_text(config), Not(HasSubstr(second)));
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), 300);
  stop();
  start("start");
  EXPECT_EQ(number("SELECT SUM(money) FROM Person"), 300 * 1000);
}

// A kill -9 while rv_file writes a new mirrored datafile in full: the next start deletes both
// copies, which the configuration names until the addition is done, and says so; the same addition
// then succeeds.
TEST_F(Damage, AnAdditionThatAKillInterruptedIsUndoneAtTheNextStart) {
  add_people(1, 200);
  stop();
  const std::string config = home.path("config/demo.cfg");
  std::string settings = file_text(config);
  const std::string lazy = " DATFULLINIT: 0";
  settings.replace(settings.find(lazy), lazy.size(), " DATFULLINIT: 1");
  std::ofstream(config, std::ios::trunc) << settings;
  start("start");

  const std::string second = home.path("second");
  const std::string primary = second + "/demo.dat";
  const std::string mirror = home.path("mirror2/demo.dat");
  const auto adding = home.spawn(
      {"rv_file", "-d", "demo", "-s", "add", "-f", second, "-m", home.path("mirror2"), "-s", "1G"},
      home.path("add.out"));
  ASSERT_TRUE(eventually([&] {
    std::error_code error;
    return std::filesystem::file_size(mirror, error) >= (16u << 20) && !error;
  }));
  kill_server();
  EXPECT_NE(adding->wait(), 0);
  ASSERT_TRUE(std::filesystem::exists(primary));
  EXPECT_THAT(file_text(config),
              HasSubstr(second + " | " + home.path("mirror2") + " 1024M adding\n"));

  EXPECT_THAT(start("start"), HasSubstr("The addition of the file at " + second +
                                        " was interrupted, and is undone"));
  EXPECT_FALSE(std::filesystem::exists(primary));
  EXPECT_FALSE(std::filesystem::exists(mirror));
  EXPECT_THAT(file_text(config), Not(HasSubstr(second)));
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), 200);

  home.ok("rv_file -d demo -s add -f " + second + " -m " + home.path("mirror2") + " -s 20M");
  EXPECT_THAT(file_text(config), HasSubstr(second + " | " + home.path("mirror2") + " 20M\n"));
}

// Kills the server once the page is out of the write window, so that the start cannot take
// damage to it for a torn write, and damages 16 bytes of it at `at`.
// Makes companies A and B, whose staff is a relationship LIST or SET, which hire `workers` by
// turns, so that the ids of each list step by two; then A hires 'late'. Returns the datafile as it
// was before that.
std::string Damage::hire_by_turns(const std::string& kind, int workers) {
  constexpr int kPerCommit = 1000;
  const std::string company = "Co" + kind;
  const std::string worker = "Emp" + kind;
  sql(
      sts_format("CREATE CLASS %s (name VARCHAR(32), staff RELATIONSHIP %s (%s) INVERSE "
                 "%s.employer);\n"
                 "CREATE CLASS %s (name VARCHAR(32), employer RELATIONSHIP (%s) CARDINALITY "
                 "(0, 1) INVERSE %s.staff);\nCOMMIT;",
                 company, kind, worker, worker, worker, company, company));
  sql(sts_format(
      "INSERT INTO %s (name) VALUES ('A');\nINSERT INTO %s (name) VALUES ('B');\nCOMMIT;", company,
      company));
  const std::string pick = sts_format(
      "SELECT REF(c) FROM %s c WHERE c.name = 'A' INTO a;\n"
      "SELECT REF(c) FROM %s c WHERE c.name = 'B' INTO b;\n",
      company, company);
  for (int first = 1; first <= workers; first += kPerCommit) {
    std::string statements = pick;
    for (int i = first; i < std::min(first + kPerCommit, workers + 1); ++i) {
      statements += sts_format("INSERT INTO %s (name, employer) VALUES ('w%d', %s);\n", worker, i,
                               i % 2 == 1 ? "a" : "b");
    }
    sql(statements + "COMMIT;");
  }
  const std::string before = file_text(datafile());
  sql(pick + sts_format("INSERT INTO %s (name, employer) VALUES ('late', a);\nCOMMIT;", worker));
  return before;
}

// A list kept apart in an overflow list shares its class with the value lists of a dictionary of
// entry points, but no dictionary holds it: a page that held its root, and the last hire, is given
// up, the list is made anew from the workers' side of the inverse, and the check said so first.
TEST_F(Damage, TheRepairMakesAListKeptApartAnewWhoseRootWasLost) {
  constexpr int kWorkers = 2 * 2100;
  hire_by_turns("LIST", kWorkers);
  stop();
  const std::string pristine = file_text(datafile());
  // The page of the newest version of a list, which the last hire wrote.
  uint32_t page = 0;
  uint32_t newest = 0;
  for (size_t at = 1; (at + 1) * kPageSize <= pristine.size(); ++at) {
    std::vector<uint8_t> copy(pristine.begin() + at * kPageSize,
                              pristine.begin() + (at + 1) * kPageSize);
    if (!page_is_sound({copy.data(), kPageSize}, page_id_make(1, static_cast<uint32_t>(at))) ||
        page_header(copy.data()).is_empty()) {
      continue;
    }
    page_unstamp(copy.data());
    for (const uint8_t* object : PageObjects(copy.data())) {
      if (obj_header(object).class_id == kOosEpClass && obj_header(object).version > newest) {
        newest = obj_header(object).version;
        page = static_cast<uint32_t>(at);
      }
    }
  }
  ASSERT_NE(page, 0U);
  overwrite(uint64_t{page} * kPageSize + 200, std::string(16, '\x5a'));
  const ProgramResult check = home.shell("rv_server -d demo -s check");
  EXPECT_THAT(check.output, HasSubstr("rv_server -s fix salvages the rest"));
  const std::string fix = home.ok("rv_server -d demo -s fix");
  EXPECT_THAT(fix, HasSubstr("Fix: Completed relationship repair on"));
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  const int64_t staff = number("SELECT COUNT(c.staff) FROM CoLIST c WHERE c.name = 'A'");
  EXPECT_EQ(staff, number("SELECT COUNT(*) FROM EmpLIST e WHERE e.employer.name = 'A'"));
  EXPECT_GE(staff, kWorkers / 2);
  EXPECT_EQ(number("SELECT COUNT(c.staff) FROM CoLIST c WHERE c.name = 'B'"), kWorkers / 2);
}

void Damage::damage_after_crash(uint32_t page, uint32_t at) {
  EXPECT_TRUE(eventually([&] { return !window().holds(page); }));
  kill_server();
  overwrite(uint64_t{page} * kPageSize + at, std::string(16, '\x5a'));
}

// A document whose body spans several pages loses one of them: a STRING is kept in the
// document's attributes, a TEXT in an object of its own. No client could read the document any
// more, so the repair removes it, says so on the command line as in the log, and the check agrees.
TEST_F(Damage, TheRepairRemovesAnObjectWhoseValueLostAPage) {
  for (const std::string type : {"STRING", "TEXT"}) {
    SCOPED_TRACE(type);
    const std::string doc = "Doc" + type;
    sql(
        sts_format("CREATE CLASS %s (num INTEGER NOT NULL, body %s); CREATE INDEX by_num_%s ON %s "
                   "(num); COMMIT;",
                   doc, type, type, doc));
    std::string inserts;
    for (int i = 1; i <= 3; ++i) {
      inserts += sts_format("INSERT INTO %s VALUES (%d, '%s');\n", doc, i, std::string(30000, 'q'));
    }
    sql(inserts + "COMMIT;");
    const uint32_t page = page_of_a_fragment();
    ASSERT_NE(page, 0U);
    damage_after_crash(page, 200);

    const std::string fix = home.ok("rv_server -d demo -s fix");
    EXPECT_THAT(fix, HasSubstr("Fix: Removed 1 object(s) whose attributes could not be read"));
    EXPECT_THAT(fix,
                HasSubstr("Warning: Database demo gave up 1 damaged page(s) to salvage the rest"));
    const std::string log = file_text(home.path("log/demo.log"));
    EXPECT_THAT(log,
                HasSubstr(sts_format("Page %08X held a version of object", page_id_make(1, page))));
    EXPECT_THAT(log, ContainsRegex("Fix: Removing object '0x[0-9a-f]+' of class '0x[0-9a-f]+', "
                                   "whose attributes cannot be read"));
    stop();
    EXPECT_THAT(start("check"), HasSubstr(kConsistent));
    EXPECT_EQ(number("SELECT COUNT(*) FROM " + doc), 2);
    EXPECT_EQ(number("SELECT SUM(LENGTH(body)) FROM " + doc), 60000);
    EXPECT_EQ(number(sts_format("SELECT COUNT(*) FROM %s WHERE num > 0", doc)), 2);
  }
}

// The relationship part of a company of thousands of workers spans several pages, and loses one:
// the repair gives the company an empty set, and each worker, which still names its employer, is
// put back into it.
TEST_F(Damage, TheRepairResetsASuccessorListThatLostAPage) {
  constexpr int kWorkers = 2200;  // more than a page of ids
  sql(R"(CREATE CLASS Company (name VARCHAR(32), staff RELATIONSHIP SET (Worker)
                              INVERSE Worker.employer);
         CREATE CLASS Worker (name VARCHAR(32),
                              employer RELATIONSHIP (Company) CARDINALITY (0, 1)
                              INVERSE Company.staff);
         COMMIT;)");
  std::string statements =
      "INSERT INTO Company (name) VALUES ('Initech') RETURNING REF(Company) INTO initech;\n";
  for (int i = 1; i <= kWorkers; ++i) {
    statements += sts_format("INSERT INTO Worker (name, employer) VALUES ('w%d', initech);\n", i);
  }
  sql(statements + "COMMIT;");
  const uint32_t page = page_of_a_fragment();
  ASSERT_NE(page, 0U);
  damage_after_crash(page, 200);

  const std::string fix = home.ok("rv_server -d demo -s fix");
  EXPECT_THAT(fix, HasSubstr("Fix: Completed relationship part repair on 1 objects"));
  EXPECT_THAT(
      fix, HasSubstr(sts_format("Fix: Completed relationship repair on %d successors out of step",
                                kWorkers)));
  EXPECT_THAT(file_text(home.path("log/demo.log")),
              ContainsRegex("Fix: Resetting relationship part for id '0x[0-9a-f]+'"));
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  EXPECT_EQ(number("SELECT COUNT(c.staff) FROM Company c"), kWorkers);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Worker w WHERE w.employer.name = 'Initech'"), kWorkers);
}

// The header of the second slot of a lost page is damaged: the salvage names the first slot's
// object with its class, stops at the damaged header, and the repair refuses what it cannot know,
// saying why on the command line.
TEST_F(Damage, ASalvageStopsAtADamagedSlotHeader) {
  add_people(1, 100);
  const std::string bytes = file_text(datafile());
  const auto page = static_cast<uint32_t>(bytes.find(std::string(1500, 'x')) / kPageSize);
  std::vector<uint8_t> copy(bytes.begin() + page * kPageSize,
                            bytes.begin() + (page + 1) * kPageSize);
  page_unstamp(copy.data());
  // The header after the first attributes of a person, and that person's class.
  uint32_t person = 0;
  uint32_t read = 0;
  uint32_t damaged = 0;
  for (const uint8_t* object : PageObjects(copy.data())) {
    if (person != 0) {
      damaged = static_cast<uint32_t>(object - copy.data() - sizeof(OBJ_HEADER));
      break;
    }
    ++read;
    if (obj_header(object).class_id == slot_class::kManagedObject) {
      person = load<oid_t>(obj_data(object));
    }
  }
  ASSERT_NE(damaged, 0U);
  damage_after_crash(page, damaged);

  const ProgramResult fix = home.shell("rv_server -d demo -s fix");
  EXPECT_NE(fix.status, 0);
  EXPECT_THAT(fix.output, HasSubstr("A lost page held slots that cannot be read"));
  EXPECT_THAT(fix.output, HasSubstr("has left the datafiles as they were"));
  const std::string log = file_text(home.path("log/demo.log"));
  const SM_PAGE_ID id = page_id_make(1, page);
  EXPECT_THAT(log, ContainsRegex(sts_format("Page %08X held a version of object 0x[0-9a-f]+ of "
                                            "class 0x%x, version [0-9]+: its attributes",
                                            id, person)));
  EXPECT_THAT(log,
              HasSubstr(sts_format("Page %08X: %u slot(s) read, and the header of the next, at "
                                   "offset %u, is damaged",
                                   id, read, damaged)));
  EXPECT_THAT(log, Not(HasSubstr("0x5a5a5a5a")));
}

// The page of the newest version of a person is lost, and the older version comes back: the repair
// has to tell the operator which object that is.
TEST_F(Damage, TheRepairNamesAnObjectThatIsBackAtAnOlderVersion) {
  add_people(1, 200);
  sql(sts_format("UPDATE Person SET money = 2000, notes = '%s' WHERE name = 'p200'; COMMIT;",
                 std::string(1500, 'n')));
  const std::string bytes = file_text(datafile());
  const auto page = static_cast<uint32_t>(bytes.find(std::string(1500, 'n')) / kPageSize);
  damage_after_crash(page, 200);

  const std::string fix = home.ok("rv_server -d demo -s fix");
  EXPECT_THAT(fix, ContainsRegex(sts_format("Warning: Database demo: Fix: Object '0x[0-9a-f]+' of "
                                            "class '0x[0-9a-f]+' is back at its version of time "
                                            "[0-9]+: (its|a newer) version .*went with page %08X",
                                            page_id_make(1, page))));
  EXPECT_THAT(fix, HasSubstr("Fix: 1 object(s) are back at an older version"));
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  EXPECT_EQ(number("SELECT money FROM Person WHERE name = 'p200'"), 1000);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), 200);
}

// A person is renamed, and the slot of the new version is damaged after a crash, its id into that
// of another person: the salvage names the other one, who is as he was. The renamed one comes
// back with the old name; his entry in the index of names holds the new one, which tells the
// check and the repair to name him too.
TEST_F(Damage, TheRepairNamesAnObjectWhoseVersionWentUnderTheIdOfAnother) {
  add_people(1, 40);
  const std::string output = sql("SELECT REF(p) FROM Person p WHERE p.name = 'p30';");
  const std::smatch other = [&] {
    std::smatch match;
    std::regex_search(output, match, std::regex("0x([0-9a-f]+) Person"));
    return match;
  }();
  ASSERT_FALSE(other.empty()) << output;
  const auto impostor = static_cast<uint32_t>(std::stoul(other[1], nullptr, 16));
  sql(sts_format("UPDATE Person SET name = 'renamed', notes = '%s' WHERE name = 'p7'; COMMIT;",
                 std::string(1500, 'n')));
  const std::string bytes = file_text(datafile());
  const size_t notes = bytes.find(std::string(1500, 'n'));
  ASSERT_NE(notes, std::string::npos);
  const auto page = static_cast<uint32_t>(notes / kPageSize);
  // The header of the slot that holds the notes.
  std::vector<uint8_t> copy(bytes.begin() + page * kPageSize,
                            bytes.begin() + (page + 1) * kPageSize);
  page_unstamp(copy.data());
  uint32_t slot = 0;
  for (const uint8_t* object : PageObjects(copy.data())) {
    const auto at = static_cast<uint32_t>(object - copy.data());
    if (at < notes % kPageSize && obj_header(object).class_id == slot_class::kManagedObject) {
      slot = at - sizeof(OBJ_HEADER);
    }
  }
  ASSERT_NE(slot, 0U);
  EXPECT_TRUE(eventually([&] { return !window().holds(page); }));
  kill_server();
  overwrite(uint64_t{page} * kPageSize + slot + offsetof(OBJ_HEADER, oid),
            std::string_view(reinterpret_cast<const char*>(&impostor), sizeof impostor));

  const std::string damaged = file_text(datafile());
  const std::string named =
      "Object '0x[0-9a-f]+' of class '0x[0-9a-f]+' may be back at an older version: its entries "
      "in index '0x[0-9a-f]+' are not the keys that its value makes";
  home.refused("rv_server -d demo -s check");
  EXPECT_THAT(file_text(home.path("log/demo.log")), ContainsRegex("Check: " + named));
  EXPECT_TRUE(file_text(datafile()) == damaged);
  const std::string fix = home.ok("rv_server -d demo -s fix");
  EXPECT_THAT(fix, ContainsRegex("Fix: " + named));
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE name = 'p7'"), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE name = 'renamed'"), 0);
}

// A text is written over: its fragments keep their ids and take new versions. The page of one of
// them is lost, so the text comes back partly as it was, and the repair names the document.
TEST_F(Damage, TheRepairNamesAnObjectWhoseValueIsPartlyBackAtAnOlderVersion) {
  sql(
      sts_format("CREATE CLASS Doc (num INTEGER NOT NULL, body STRING); COMMIT;\n"
                 "INSERT INTO Doc VALUES (1, '%s'); COMMIT;",
                 std::string(30000, 'q')));
  sql(sts_format("UPDATE Doc SET body = '%s' WHERE num = 1; COMMIT;", std::string(30000, 'r')));
  const std::string bytes = file_text(datafile());
  const auto page = static_cast<uint32_t>(bytes.find(std::string(8000, 'r')) / kPageSize);
  ASSERT_NE(bytes.find(std::string(8000, 'q')), std::string::npos);
  damage_after_crash(page, 200);

  const std::string fix = home.ok("rv_server -d demo -s fix");
  EXPECT_THAT(fix, ContainsRegex(sts_format(
                       "Warning: Database demo: Fix: Object '0x[0-9a-f]+' of class '0x[0-9a-f]+' "
                       "has part of its attributes back at an older version: a newer version of "
                       "its piece '0x[0-9a-f]+' went with page %08X",
                       page_id_make(1, page))));
  EXPECT_THAT(fix, HasSubstr("Fix: 1 object(s) are back at an older version"));
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  EXPECT_EQ(number("SELECT COUNT(*) FROM Doc WHERE body LIKE '%q%' AND body LIKE '%r%'"), 1);
}

// Two documents whose bodies span pages; the first is written over, and after a crash the slot of
// one of its new pieces has its id damaged into that of a piece of the second document, which that
// commit did not touch. Nothing tells which document the piece was of: the check says that a
// repair would refuse, and the repair refuses, leaving the datafile as it was.
TEST_F(Damage, ARepairRefusesAPieceWhoseIdNamesAPieceOfAnObjectThatItsCommitLeft) {
  sql(
      sts_format("CREATE CLASS Doc (num INTEGER NOT NULL, body STRING); COMMIT;\n"
                 "INSERT INTO Doc VALUES (1, '%s');\nINSERT INTO Doc VALUES (2, '%s'); COMMIT;",
                 std::string(30000, 'q'), std::string(30000, 'b')));
  sql(sts_format("UPDATE Doc SET body = '%s' WHERE num = 1; COMMIT;", std::string(30000, 'r')));
  const std::string bytes = file_text(datafile());
  const auto page = static_cast<uint32_t>(bytes.find(std::string(8000, 'r')) / kPageSize);
  const auto other = static_cast<uint32_t>(bytes.find(std::string(8000, 'b')) / kPageSize);
  // Each piece fills a page of its own.
  const auto piece_id = [&](uint32_t of) {
    std::vector<uint8_t> copy(bytes.begin() + of * kPageSize, bytes.begin() + (of + 1) * kPageSize);
    page_unstamp(copy.data());
    const uint8_t* first = *PageObjects(copy.data()).begin();
    EXPECT_EQ(obj_header(first).class_id, slot_class::kValueFragment);
    return obj_header(first).oid;
  };
  const uint32_t impostor = piece_id(other);
  ASSERT_NE(piece_id(page), impostor);
  EXPECT_TRUE(eventually([&] { return !window().holds(page); }));
  kill_server();
  overwrite(uint64_t{page} * kPageSize + sizeof(PAGE_HEADER) + offsetof(OBJ_HEADER, oid),
            std::string_view(reinterpret_cast<const char*>(&impostor), sizeof impostor));
  const std::string damaged = file_text(datafile());

  home.refused("rv_server -d demo -s check");
  const std::string refusal = sts_format(
      "Page %08X held a slot, at offset %u, whose header names piece '0x%x' of object "
      "'0x[0-9a-f]+' at a version newer than the object's own",
      page_id_make(1, page), static_cast<unsigned>(sizeof(PAGE_HEADER)), impostor);
  EXPECT_THAT(file_text(home.path("log/demo.log")), ContainsRegex("Check: Error, " + refusal));
  EXPECT_TRUE(file_text(datafile()) == damaged);
  EXPECT_THAT(home.refused("rv_server -d demo -s fix"), ContainsRegex(refusal));
  EXPECT_TRUE(file_text(datafile()) == damaged);
}

// A list of successors kept apart from its object (in an overflow list, or in a bag), or a large
// value, of which a commit wrote one piece anew, alone on its page; after a crash the slot of that
// piece has its id damaged into that of a piece of another object's list or value, which the
// commit left. Nothing tells whose piece went with the page: the check says that a repair would
// refuse, and the repair refuses, leaving the datafile as it was. The two companies hire by turns,
// so that the ids of each list step by two.
TEST_F(Damage, ARepairRefusesAPieceOfAListKeptApartOrALargeValueWhoseIdNamesAnother) {
  constexpr int kWorkers = 2 * 2100;  // more than a page of ids for each of two companies
  constexpr uint32_t kFull = kPageSize - kPageOverhead;  // a piece alone on its page
  struct Slot {
    uint32_t page;
    uint32_t offset;  // of its header
    OBJ_HEADER header;
    std::string data;
  };
  const auto slots_of = [](const std::string& bytes) {
    std::vector<Slot> slots;
    for (size_t page = 1; (page + 1) * kPageSize <= bytes.size(); ++page) {
      std::vector<uint8_t> copy(bytes.begin() + page * kPageSize,
                                bytes.begin() + (page + 1) * kPageSize);
      if (!page_is_sound({copy.data(), kPageSize}, page_id_make(1, static_cast<uint32_t>(page))) ||
          page_header(copy.data()).is_empty()) {
        continue;
      }
      page_unstamp(copy.data());
      for (const uint8_t* object : PageObjects(copy.data())) {
        const OBJ_HEADER& header = obj_header(object);
        slots.push_back({static_cast<uint32_t>(page),
                         static_cast<uint32_t>(object - copy.data() - sizeof(OBJ_HEADER)), header,
                         std::string(reinterpret_cast<const char*>(object), header.length())});
      }
    }
    return slots;
  };
  const auto ids_text = [](std::initializer_list<uint32_t> ids) {
    std::string text;
    for (const uint32_t id : ids) text.append(reinterpret_cast<const char*>(&id), sizeof id);
    return text;
  };

  struct Case {
    std::string kind;
    oid_t piece_class;
    std::string refusal;  // after the page, the offset and the impostor
  };
  const Case cases[] = {
      {"LIST", slot_class::kValueFragment,
       "of object '0x[0-9a-f]+' at a version newer than that of its list kept apart "
       "'0x[0-9a-f]+', of time [0-9]+"},
      {"SET", slot_class::kSortedListLeaf,
       "of the successors of object '0x[0-9a-f]+' in relationship '0x[0-9a-f]+' at a version "
       "that no successor's side of the inverse relationship '0x[0-9a-f]+' shows"},
      {"TEXT", slot_class::kValueFragment,
       "of object '0x[0-9a-f]+' at a version newer than that of its value '0x[0-9a-f]+', of "
       "time [0-9]+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string before;
    std::string elsewhere;  // what a piece of the other list or value holds
    if (c.kind == "TEXT") {
      sql(
          sts_format("CREATE CLASS DocT (num INTEGER NOT NULL, body TEXT); COMMIT;\n"
                     "INSERT INTO DocT VALUES (1, '%s');\nINSERT INTO DocT VALUES (2, '%s'); "
                     "COMMIT;",
                     std::string(30000, 'q'), std::string(30000, 'b')));
      before = file_text(datafile());
      sql(sts_format("UPDATE DocT SET body = '%s' WHERE num = 1; COMMIT;",
                     std::string(30000, 'r')));
      elsewhere = std::string(64, 'b');
    } else {
      const std::string worker = "Emp" + c.kind;
      before = hire_by_turns(c.kind, kWorkers);
      std::string ids;
      for (const int i : {1002, 1004, 1006}) {
        const std::string output =
            sql(sts_format("SELECT REF(e) FROM %s e WHERE e.name = 'w%d';", worker, i));
        std::smatch match;
        ASSERT_TRUE(std::regex_search(output, match, std::regex("0x([0-9a-f]+) "))) << output;
        ids += ids_text({static_cast<uint32_t>(std::stoul(match[1], nullptr, 16))});
      }
      elsewhere = ids;
    }
    stop();
    const std::string pristine = file_text(datafile());
    const std::vector<Slot> slots = slots_of(pristine);
    const std::vector<Slot> old_slots = slots_of(before);
    const auto is_new = [&](const Slot& slot) {
      return std::ranges::none_of(old_slots, [&](const Slot& old) {
        return old.header.oid == slot.header.oid && old.header.version == slot.header.version &&
               old.header.class_id == slot.header.class_id;
      });
    };
    // The commit's piece that fills a page, and a piece of the other list or value.
    const auto written = std::ranges::find_if(slots, [&](const Slot& slot) {
      return slot.header.class_id == c.piece_class && is_new(slot) && slot.header.length() == kFull;
    });
    ASSERT_NE(written, slots.end());
    const auto left = std::ranges::find_if(slots, [&](const Slot& slot) {
      return slot.header.class_id == c.piece_class && !is_new(slot) &&
             slot.data.find(elsewhere) != std::string::npos;
    });
    ASSERT_NE(left, slots.end());
    ASSERT_NE(written->header.oid, left->header.oid);

    std::string damaged = pristine;
    const oid_t impostor = left->header.oid;
    damaged.replace(
        uint64_t{written->page} * kPageSize + written->offset + offsetof(OBJ_HEADER, oid),
        sizeof impostor, reinterpret_cast<const char*>(&impostor), sizeof impostor);
    write_file(damaged);
    const std::string refusal =
        sts_format("Page %08X held a slot, at offset %u, whose header names (piece|node) '0x%x' ",
                   page_id_make(1, written->page), written->offset, impostor) +
        c.refusal + ": the header is damaged";
    const ProgramResult check = home.shell("rv_server -d demo -s check");
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(file_text(home.path("log/demo.log")), ContainsRegex("Check: Error, " + refusal));
    EXPECT_THAT(check.output, HasSubstr("A repair would refuse to run"));
    EXPECT_TRUE(file_text(datafile()) == damaged);
    const ProgramResult fix = home.shell("rv_server -d demo -s fix");
    EXPECT_NE(fix.status, 0);
    EXPECT_THAT(fix.output, ContainsRegex(refusal));
    EXPECT_THAT(fix.output, HasSubstr("has left the datafiles as they were"));
    EXPECT_TRUE(file_text(datafile()) == damaged);
    write_file(pristine);
    home.ok("rv_server -d demo -s start");
  }
}

// The page of the last commit's record, which is the only slot there.
uint32_t page_of_last_record(const std::string& bytes) {
  const uint32_t page = page_of_last(bytes, slot_class::kTransaction);
  std::vector<uint8_t> copy(bytes.begin() + page * kPageSize,
                            bytes.begin() + (page + 1) * kPageSize);
  page_unstamp(copy.data());
  for (const uint8_t* object : PageObjects(copy.data())) {
    EXPECT_EQ(obj_header(object).class_id, slot_class::kTransaction);
  }
  return page;
}

// The record of a commit is alone on its page. With the page lost nothing shows whether the
// transaction committed, and the salvage takes none of it: the repair names each object that this
// takes away, puts back to an older version or brings back, with the transaction, on the command
// line as in the log. A read-only check tells the same and changes no file.
TEST_F(Damage, TheRepairNamesWhatATransactionWhoseRecordWentWithAPageHadDone) {
  add_people(1, 20);
  stop();
  const std::string before = file_text(datafile());
  struct Case {
    std::string statements;
    std::string change;  // of each object
    int64_t objects;
    int64_t people_after;
    int64_t money_after;
  };
  const std::vector<Case> cases = {
      {"", "is removed: it was made by", 20, 20, 20000},
      {"UPDATE Person SET money = 2000 WHERE money = 1000;", "is at its version of time", 20, 20,
       20000},
      {"DELETE FROM Person WHERE name = 'p7';", "is back from its deletion by", 1, 20, 20000},
  };
  for (const Case& change : cases) {
    SCOPED_TRACE(change.change);
    write_file(before);
    home.ok("rv_server -d demo -s start");
    if (change.statements.empty()) {
      add_people(21, 40);
    } else {
      sql(change.statements + "\nCOMMIT;");
    }
    stop();
    const std::string committed = file_text(datafile());
    const uint32_t page = page_of_last_record(committed);
    ASSERT_NE(page, 0U);
    overwrite(uint64_t{page} * kPageSize + 200, std::string(16, '\x5a'));
    const std::string damaged = file_text(datafile());
    home.refused("rv_server -d demo -s start");

    const std::string object_line = sts_format(
        "Object '0x[0-9a-f]+' of class '0x[0-9a-f]+' %s.*transaction [0-9]+, whose record went "
        "with page %08X",
        change.change, page_id_make(1, page));
    const std::string check = home.refused("rv_server -d demo -s check");
    EXPECT_THAT(check, ContainsRegex("Check: " + object_line));
    EXPECT_THAT(check, HasSubstr("damaged page(s)"));
    EXPECT_TRUE(file_text(datafile()) == damaged);
    EXPECT_FALSE(std::filesystem::exists(datafile() + kBeforeImageSuffix));

    const std::string fix = home.ok("rv_server -d demo -s fix");
    EXPECT_THAT(fix, ContainsRegex("Warning: Database demo: Fix: " + object_line));
    EXPECT_EQ(count_of(fix, "Warning: Database demo: Fix: Object '0x"), change.objects) << fix;
    EXPECT_THAT(fix, HasSubstr(sts_format("Fix: %d object(s) are undone with transactions whose "
                                          "records were lost",
                                          change.objects)));
    stop();
    EXPECT_THAT(start("check"), HasSubstr(kConsistent));
    EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), change.people_after);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE name >= 'p'"), change.people_after);
    EXPECT_EQ(number("SELECT SUM(money) FROM Person"), change.money_after);
    stop();
  }
}

// A commit changes a person that the commit before made, whose record is then lost: that shows
// that the first committed, whose versions the repair cannot give back without its commit time. It
// refuses, leaving the file as it was, and the check says why.
TEST_F(Damage, TheRepairRefusesToUndoATransactionThatALaterCommitShowsCommitted) {
  add_people(1, 3);
  stop();
  const std::map<uint32_t, uint32_t> records = record_pages(file_text(datafile()));
  ASSERT_FALSE(records.empty());
  const uint32_t page = records.rbegin()->second;
  home.ok("rv_server -d demo -s start");
  sql("UPDATE Person SET money = 2000 WHERE name = 'p2';\nCOMMIT;");
  stop();
  overwrite(uint64_t{page} * kPageSize + 200, std::string(16, '\x5a'));
  const std::string damaged = file_text(datafile());

  const std::string fault = sts_format(
      "record of transaction [0-9]+ went with page %08X, yet it committed: it made object "
      "'0x[0-9a-f]+', which a later commit has written",
      page_id_make(1, page));
  EXPECT_THAT(home.refused("rv_server -d demo -s check"),
              ContainsRegex("Check: Error, the " + fault));
  const std::string fix = home.refused("rv_server -d demo -s fix");
  EXPECT_THAT(fix, ContainsRegex("The " + fault));
  EXPECT_THAT(fix, HasSubstr("has left the datafiles as they were"));
  EXPECT_TRUE(file_text(datafile()) == damaged);
}

// The deletion of a person went with a page, and the person is back: in its class, and in the
// index on its name, as the check has to make sure. The object's large value is not counted as
// an object of its own.
TEST_F(Damage, AnObjectBackFromItsDeletionIsInEveryIndex) {
  add_people(1, 20);
  sql("DELETE FROM Person WHERE name = 'p7';\nCOMMIT;");
  stop();
  const std::string bytes = file_text(datafile());
  uint32_t page = 0;
  for (size_t at = 1; (at + 1) * kPageSize <= bytes.size() && page == 0; ++at) {
    std::vector<uint8_t> copy(bytes.begin() + at * kPageSize, bytes.begin() + (at + 1) * kPageSize);
    if (!page_is_sound({copy.data(), kPageSize}, page_id_make(1, static_cast<uint32_t>(at)))) {
      continue;
    }
    page_unstamp(copy.data());
    for (const uint8_t* object : PageObjects(copy.data())) {
      const OBJ_HEADER slot = obj_header(object);
      if (slot.is_deletion() && slot.class_id == slot_class::kRelationshipPart) {
        page = static_cast<uint32_t>(at);
      }
    }
  }
  ASSERT_NE(page, 0U);
  overwrite(uint64_t{page} * kPageSize + 200, std::string(16, '\x5a'));

  const std::string check = home.refused("rv_server -d demo -s check");
  EXPECT_THAT(check, ContainsRegex("Check: Object '0x[0-9a-f]+' of class '0x[0-9a-f]+' is back "
                                   "at its version of time [0-9]+: its deletion"));
  EXPECT_THAT(check, HasSubstr("are missing from its extent"));
  const std::string fix = home.ok("rv_server -d demo -s fix");
  EXPECT_THAT(fix, ContainsRegex("Object '0x[0-9a-f]+' of class '0x[0-9a-f]+' is back at its "
                                 "version of time [0-9]+: its deletion"));
  EXPECT_THAT(fix, HasSubstr("Fix: 1 object(s) are back at an older version"));
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), 20);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE name >= 'p'"), 20);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE name = 'p7'"), 1);
}

// A text kept in an object of its own is written over, and the page of the new version of that
// object is lost: the old text comes back, and the repair names the document that holds it.
TEST_F(Damage, TheRepairNamesAnObjectWhoseTextIsBackAtAnOlderVersion) {
  sql(
      sts_format("CREATE CLASS Doc (num INTEGER NOT NULL, body TEXT); COMMIT;\n"
                 "INSERT INTO Doc VALUES (1, '%s'); COMMIT;",
                 std::string(30000, 'q')));
  sql(sts_format("UPDATE Doc SET body = '%s' WHERE num = 1; COMMIT;", std::string(30000, 'r')));
  const uint32_t page = page_of_last(file_text(datafile()), slot_class::kAttributeValue);
  ASSERT_NE(page, 0U);
  damage_after_crash(page, 200);

  const std::string fix = home.ok("rv_server -d demo -s fix");
  EXPECT_THAT(fix, ContainsRegex(sts_format(
                       "Warning: Database demo: Fix: Object '0x[0-9a-f]+' of class '0x[0-9a-f]+' "
                       "has part of its attributes back at an older version: a newer version of "
                       "its value '0x[0-9a-f]+' went with page %08X",
                       page_id_make(1, page))));
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  EXPECT_EQ(number("SELECT COUNT(*) FROM Doc WHERE body LIKE 'q%'"), 1);
}

// The page that holds the record of the last commit is lost, and with it what the commit did: it
// paid a person and hired another. The repair names both, the one left at its older version and the
// one that is removed.
TEST_F(Damage, TheRepairNamesWhatACommitDidWhoseRecordWasLost) {
  add_people(1, 100);
  sql("UPDATE Person SET money = 2000 WHERE name = 'p50';\n"
      "INSERT INTO Person (name, money) VALUES ('newcomer', 10);\nCOMMIT;");
  const uint32_t page = page_of_last(file_text(datafile()), slot_class::kTransaction);
  ASSERT_NE(page, 0U);
  damage_after_crash(page, 200);

  const std::string fix = home.ok("rv_server -d demo -s fix");
  const std::string by =
      sts_format("transaction [0-9]+, whose record went with page %08X", page_id_make(1, page));
  EXPECT_THAT(fix, ContainsRegex("Warning: Database demo: Fix: Object '0x[0-9a-f]+' of class "
                                 "'0x[0-9a-f]+' is at its version of time [0-9]+, without the "
                                 "version written by " +
                                 by));
  EXPECT_THAT(fix, ContainsRegex("Warning: Database demo: Fix: Object '0x[0-9a-f]+' of class "
                                 "'0x[0-9a-f]+' is removed: it was made by " +
                                 by));
  EXPECT_THAT(fix, HasSubstr("Fix: 2 object(s) are undone with transactions whose records were "
                             "lost"));
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  EXPECT_EQ(number("SELECT money FROM Person WHERE name = 'p50'"), 1000);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), 100);
}

// A company of thousands of workers, hired in a few commits, keeps its staff apart from its
// relationship part: a list that is ordered in an overflow list of its own, a set in a bag. Each
// commit writes the pieces of that list again, so a lost page may leave one of them at an earlier
// write of the same commit, which does not fit the rest. Each page that holds nothing but pieces of
// values or nodes of bags is lost in turn: the repair names the company wherever its staff went
// back or was reset, and each worker puts itself back.
TEST_F(Damage, TheRepairMendsAStaffListKeptApartThatLostAPiece) {
  constexpr int kWorkers = 3000;
  constexpr int kPerCommit = 1000;
  for (const std::string kind : {"LIST", "SET"}) {
    SCOPED_TRACE(kind);
    const std::string company = "Co" + kind;
    const std::string worker = "Emp" + kind;
    sql(
        sts_format("CREATE CLASS %s (name VARCHAR(32), staff RELATIONSHIP %s (%s) INVERSE "
                   "%s.employer);\n"
                   "CREATE CLASS %s (name VARCHAR(32), employer RELATIONSHIP (%s) CARDINALITY (0, "
                   "1) INVERSE %s.staff);\nCOMMIT;",
                   company, kind, worker, worker, worker, company, company));
    sql(sts_format("INSERT INTO %s (name) VALUES ('Initech');\nCOMMIT;", company));
    const std::string before = file_text(datafile());
    for (int first = 1; first <= kWorkers; first += kPerCommit) {
      std::string statements = sts_format("SELECT REF(c) FROM %s c INTO initech;\n", company);
      for (int i = first; i < first + kPerCommit; ++i) {
        statements +=
            sts_format("INSERT INTO %s (name, employer) VALUES ('w%d', initech);\n", worker, i);
      }
      sql(statements + "COMMIT;");
    }
    stop();
    const std::string pristine = file_text(datafile());
    std::vector<uint32_t> pages;
    for (size_t page = 1; (page + 1) * kPageSize <= pristine.size(); ++page) {
      std::vector<uint8_t> copy(pristine.begin() + page * kPageSize,
                                pristine.begin() + (page + 1) * kPageSize);
      const auto id = page_id_make(1, static_cast<uint32_t>(page));
      const bool hiring =
          before.compare(page * kPageSize, kPageSize, pristine, page * kPageSize, kPageSize) != 0;
      if (!hiring || !page_is_sound({copy.data(), kPageSize}, id) ||
          page_header(copy.data()).is_empty()) {
        continue;
      }
      page_unstamp(copy.data());
      bool pieces_only = true;
      for (const uint8_t* object : PageObjects(copy.data())) {
        const oid_t kind_of_slot = obj_header(object).class_id;
        pieces_only &=
            kind_of_slot == slot_class::kValueFragment || slot_class::is_list_node(kind_of_slot);
      }
      if (pieces_only) pages.push_back(static_cast<uint32_t>(page));
    }
    ASSERT_FALSE(pages.empty());

    for (const uint32_t page : pages) {
      SCOPED_TRACE(sts_format("page %u", page));
      write_file(pristine);
      overwrite(uint64_t{page} * kPageSize + 200, std::string(16, '\x5a'));
      const std::string fix = home.ok("rv_server -d demo -s fix");
      const std::string log = file_text(home.path("log/demo.log"));
      std::smatch changed;
      static const std::regex kAdded("of its successor '(0x[0-9a-f]+)'");
      if (std::regex_search(log, changed, kAdded)) {
        const std::string named = changed[1];
        EXPECT_THAT(log, ContainsRegex("Fix: (Object '" + named +
                                       "' of class '0x[0-9a-f]+' has (lost its|part of its) "
                                       "relationships|Resetting relationship part for id '" +
                                       named + "')"));
      }
      stop();
      EXPECT_THAT(start("check"), HasSubstr(kConsistent));
      EXPECT_EQ(number(sts_format("SELECT COUNT(c.staff) FROM %s c", company)), kWorkers);
      EXPECT_EQ(
          number(sts_format("SELECT COUNT(*) FROM %s w WHERE w.employer.name = 'Initech'", worker)),
          kWorkers);
      stop();
    }
    write_file(pristine);
    home.ok("rv_server -d demo -s start");
  }
}

// A member taken out of a large set by a later commit, whose set then loses the page of a node
// that the commit wrote: what is left of the set is older than the member's own side, which
// stands, so the repair takes the member out again, and says so, rather than giving it back its
// old link.
TEST_F(Damage, TheRepairKeepsAMemberOutOfASetBackAtAnOlderVersion) {
  constexpr int kWorkers = 3000;
  constexpr int kPerCommit = 1000;
  sql("CREATE CLASS Company (name VARCHAR(32), staff RELATIONSHIP SET (Worker) INVERSE "
      "Worker.employer);\n"
      "CREATE CLASS Worker (name VARCHAR(32), employer RELATIONSHIP (Company) CARDINALITY (0, 1) "
      "INVERSE Company.staff);\nCOMMIT;");
  sql("INSERT INTO Company (name) VALUES ('Initech');\nCOMMIT;");
  for (int first = 1; first <= kWorkers; first += kPerCommit) {
    std::string statements = "SELECT REF(c) FROM Company c INTO initech;\n";
    for (int i = first; i < first + kPerCommit; ++i) {
      statements += sts_format("INSERT INTO Worker (name, employer) VALUES ('w%d', initech);\n", i);
    }
    sql(statements + "COMMIT;");
  }
  stop();
  const std::string hired = file_text(datafile());
  home.ok("rv_server -d demo -s start");
  sql("UPDATE Worker SET employer = NULL WHERE name = 'w10';\n"
      "UPDATE Worker SET name = 'w20b' WHERE name = 'w20';\nCOMMIT;");
  stop();
  const std::string pristine = file_text(datafile());

  // The pages that the update wrote with nothing but nodes of sets.
  std::vector<uint32_t> pages;
  for (size_t page = 1; (page + 1) * kPageSize <= pristine.size(); ++page) {
    if (hired.size() >= (page + 1) * kPageSize &&
        hired.compare(page * kPageSize, kPageSize, pristine, page * kPageSize, kPageSize) == 0) {
      continue;
    }
    std::vector<uint8_t> copy(pristine.begin() + page * kPageSize,
                              pristine.begin() + (page + 1) * kPageSize);
    const auto id = page_id_make(1, static_cast<uint32_t>(page));
    if (!page_is_sound({copy.data(), kPageSize}, id) || page_header(copy.data()).is_empty()) {
      continue;
    }
    page_unstamp(copy.data());
    bool nodes_only = true;
    for (const uint8_t* object : PageObjects(copy.data())) {
      nodes_only &= slot_class::is_list_node(obj_header(object).class_id);
    }
    if (nodes_only) pages.push_back(static_cast<uint32_t>(page));
  }
  ASSERT_FALSE(pages.empty());

  for (const uint32_t page : pages) {
    SCOPED_TRACE(sts_format("page %u", page));
    write_file(pristine);
    overwrite(uint64_t{page} * kPageSize + 200, std::string(16, '\x5a'));
    EXPECT_THAT(home.ok("rv_server -d demo -s fix"), HasSubstr(" back at an older version"));
    stop();
    EXPECT_THAT(start("check"), HasSubstr(kConsistent));
    EXPECT_EQ(number("SELECT COUNT(*) FROM Worker w WHERE w.employer IS NULL"), 1);
    EXPECT_EQ(number("SELECT COUNT(c.staff) FROM Company c"), kWorkers - 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Worker w WHERE w.name = 'w20b'"), 1);
    stop();
  }
  write_file(pristine);
  home.ok("rv_server -d demo -s start");
}

// A field of the header of a slot on a lost page is damaged, and still looks like one that a writer
// made: the id of the object, its class or its version. The salvage cannot tell which object the
// slot was of, nor which object went back to an older version with it, so the repair refuses,
// saying why, as a check does. So it does where the id is that of an object of another class than
// the slot's data, and where the id of a commit's record is damaged, which would leave out what the
// commit did.
TEST_F(Damage, ARepairRefusesASlotHeaderWithAFieldBeyondWhatWasHandedOut) {
  add_people(1, 200);
  sql(sts_format("UPDATE Person SET money = 2000, notes = '%s' WHERE name = 'p200'; COMMIT;",
                 std::string(1500, 'n')));
  const std::string bytes = file_text(datafile());
  const auto page = static_cast<uint32_t>(bytes.find(std::string(1500, 'n')) / kPageSize);
  std::vector<uint8_t> copy(bytes.begin() + page * kPageSize,
                            bytes.begin() + (page + 1) * kPageSize);
  page_unstamp(copy.data());
  uint32_t slot = 0;
  oid_t person = 0;  // the class
  for (const uint8_t* object : PageObjects(copy.data())) {
    const OBJ_HEADER header = obj_header(object);
    if (header.class_id == slot_class::kManagedObject && header.length() > 1500) {
      slot = static_cast<uint32_t>(object - copy.data() - sizeof(OBJ_HEADER));
      person = load<oid_t>(obj_data(object));
    }
  }
  ASSERT_NE(slot, 0U);
  // The record of that commit.
  const uint32_t record = page_of_last(bytes, slot_class::kTransaction);
  ASSERT_NE(record, 0U);
  std::vector<uint8_t> records(bytes.begin() + record * kPageSize,
                               bytes.begin() + (record + 1) * kPageSize);
  page_unstamp(records.data());
  std::pair<oid_t, uint32_t> last_record{};  // its transaction, and the offset of its slot
  for (const uint8_t* object : PageObjects(records.data())) {
    if (obj_header(object).class_id != slot_class::kTransaction) continue;
    last_record = std::max(last_record,
                           {obj_header(object).oid,
                            static_cast<uint32_t>(object - records.data() - sizeof(OBJ_HEADER))});
  }
  stop();
  const std::string pristine = file_text(datafile());
  const std::string filler(4, '\x5a');
  const std::string class_object(reinterpret_cast<const char*>(&person), sizeof person);
  const struct {
    uint32_t page;
    uint32_t slot;
    uint32_t field;  // offset in the header
    const std::string& bytes;
    std::string named;
  } cases[] = {
      {page, slot, offsetof(OBJ_HEADER, oid), filler,
       "the id 0x5a5a5a5a, which the database never handed out"},
      {page, slot, offsetof(OBJ_HEADER, class_id), filler,
       "the class 0x5a5a5a5a, which the database never handed out"},
      {page, slot, offsetof(OBJ_HEADER, version), filler,
       "the version 1515870810, which no transaction had"},
      {page, slot, offsetof(OBJ_HEADER, oid), class_object,
       sts_format("the id 0x%x, of an object of class 0x[0-9a-f]+, where the slot holds one of "
                  "class 0x%x",
                  person, person)},
      {record, last_record.second, offsetof(OBJ_HEADER, oid), filler,
       "the transaction 0x5a5a5a5a, which the database never handed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    std::string damaged = pristine;
    damaged.replace(uint64_t{c.page} * kPageSize + c.slot + c.field, 4, c.bytes);
    write_file(damaged);
    const std::string header = sts_format(
        "Page %08X held a slot, at offset %u, whose header names %s: the header is damaged",
        page_id_make(1, c.page), c.slot, c.named);
    // A check tells that the repair would refuse, and changes no file. Its summary counts the
    // damaged header apart, never as an object of the id that it gives.
    const std::string check = home.refused("rv_server -d demo -s check");
    EXPECT_THAT(check,
                ContainsRegex("Check: Error, " + header + ".*: a repair would refuse to run"));
    EXPECT_THAT(check, ContainsRegex("Check: [0-9]+ error\\(s\\) reported.* - 1 damaged slot "
                                     "header\\(s\\)"));
    EXPECT_THAT(check, Not(HasSubstr("and '0x5a5a5a5a'")));
    EXPECT_TRUE(file_text(datafile()) == damaged);
    const ProgramResult fix = home.shell("rv_server -d demo -s fix");
    EXPECT_NE(fix.status, 0);
    EXPECT_THAT(fix.output, ContainsRegex(header));
    EXPECT_THAT(fix.output, HasSubstr("has left the datafiles as they were"));
    EXPECT_TRUE(file_text(datafile()) == damaged);
  }
  write_file(pristine);
  home.ok("rv_server -d demo -s start");
  EXPECT_EQ(number("SELECT money FROM Person WHERE name = 'p200'"), 2000);
}

}  // namespace
}  // namespace rv::test
