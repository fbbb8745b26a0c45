// Whole export and import runs against real servers: a database exported whole and loaded into an
// empty one of the same schema, by one task and by several, into one document or into segments;
// index documents that must be refused before anything loads; the named version of a parallel
// export; selections.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rpc/calls/base.h"
#include "rpc/connection.h"
#include "support/client.h"
#include "support/scratch.h"
#include "support/server.h"
#include "xml/parse/input_stream.h"
#include "xml/runs/runs.h"
#include "xml/status/status.h"

namespace rv::test {
namespace {

// RAVONEL_XML_RUN_OBJECTS sets more people, for a run by hand; only the first 400 have photos.
int People() {
  // The variable is read once, on the first call, so every caller sees the same count. A value of
  // 400 or less, or text that atoi turns into 0, falls back to 400; "1000" gives 1000. The count
  // is therefore never below kPhotos.
  static const int people = [] {
    const char* text = getenv("RAVONEL_XML_RUN_OBJECTS");
    return text && atoi(text) > 400 ? atoi(text) : 400;
  }();
  return people;
}
constexpr int kPhotos = 400;
// Person i lives at address i % 40, so 400 people give each address ten residents.
constexpr int kAddresses = 40;
constexpr size_t kPhotoBytes = 3000;  // inline, 400 of them make about 2.4 MB of text

// The source and every target get their schema here, so a difference that Contents finds comes
// from the data and not from the classes.
void DefineSchema(const std::string& database) {
  Client designer(database, DATA_DEFINITION);
  designer.Begin();
  const RvOid person = designer.DefineClass("Person");
  const RvOid address = designer.DefineClass("Address");
  designer.DefineAttribute(person, "key", RV_INTEGER);
  designer.DefineAttribute(person, "name", RV_STRING);
  designer.DefineAttribute(person, "photo", RV_BYTES);
  designer.DefineAttribute(address, "key", RV_INTEGER);
  designer.DefineAttribute(address, "street", RV_STRING);
  // Both directions of this relationship are compared in sequence by Contents, while "residents"
  // below is sorted before it is compared.
  designer.DefineRelationship({person, "friends", true}, {person, "friendOf", true});
  designer.DefineRelationship({person, "home", false, 0, 1}, {address, "residents"});
  designer.Commit();
}

// Fills the source in one transaction: addresses first, because each person links to one as it is
// created, then the people, and the friend links last, because they point forward to people with
// higher numbers.
void Populate(Client& client) {
  client.Begin();
  std::vector<RvOid> addresses;
  for (int i = 0; i < kAddresses; ++i) {
    addresses.push_back(client.Create("Address"));
    // Contents keeps both classes in one map by key, so an address key equal to a person's would
    // be reported there as a duplicate.
    client.Set(addresses.back(), "key", 10000000 + i);  // apart from any person's
    // The markup characters in the street make the round trip depend on escaping at export and
    // unescaping at import.
    client.Set(addresses.back(), "street", "Street <" + std::to_string(i) + "> & co");
  }
  std::vector<RvOid> people;
  const int kPeople = People();
  for (int i = 0; i < kPeople; ++i) {
    const RvOid person = client.Create("Person");
    people.push_back(person);
    client.Set(person, "key", i);
    client.Set(person, "name", "person " + std::to_string(i));
    client.Link(person, "home", addresses[i % kAddresses]);
    // Only the photo is skipped: key, name and home are already set for this person.
    if (i >= kPhotos) continue;
    // The length differs from person to person, 3000 bytes for person 0 and 3399 for person 399,
    // so a photo attached to the wrong person does not compare equal.
    std::vector<uint8_t> photo(kPhotoBytes + i);
    // The factor 31 is odd, so any 256 successive bytes take every value once, zero included.
    // Person 0 starts 0, 31, 62; person 1 starts 1, 32, 63.
    for (size_t b = 0; b < photo.size(); ++b) photo[b] = static_cast<uint8_t>(b * 31 + i);
    client.Check(RvCtxSetValue(client, person, "photo", RV_BYTES, photo.data(), 1,
                               static_cast<uint32_t>(photo.size())));
  }
  // Friends in an order that is not the creation order, and a cycle.
  for (int i = 0; i < kPeople; ++i) {
    // Person 0 gets friends 3 and 1. For person 133 of 400 the formula gives 934 % 400 = 134,
    // which is also the next person, so the second friend becomes 135 and no link is made twice.
    // With 400 people nobody is linked to themselves: that would need 6 * i to leave the odd
    // remainder 397.
    const int first = (i * 7 + 3) % kPeople;
    const int second = (i + 1) % kPeople == first ? (i + 2) % kPeople : (i + 1) % kPeople;
    client.Link(people[i], "friends", people[first]);
    client.Link(people[i], "friends", people[second]);
  }
  client.Commit();
}

// Every value and successor list, by key.
std::map<int32_t, std::string> Contents(const std::string& database) {
  // Objects are named by their key and never by oid in the resulting text, which is what lets the
  // contents of two databases be compared.
  Client client(database);
  client.BeginVersion();
  std::map<int32_t, std::string> contents;
  for (const RvOid oid : client.Instances("Person")) {
    std::ostringstream text;
    text << client.String(oid, "name");
    text << " photo " << client.Digest(oid, "photo") << " friends";
    // The friends are not sorted, so an import that stores them in another order shows up as a
    // difference.
    for (const RvOid f : client.Successors(oid, "friends")) text << " " << client.Integer(f, "key");
    text << " friendOf";
    for (const RvOid f : client.Successors(oid, "friendOf"))
      text << " " << client.Integer(f, "key");
    text << " home";
    for (const RvOid h : client.Successors(oid, "home")) text << " " << client.Integer(h, "key");
    // Checked before the assignment below, which would silently replace the first entry: an object
    // loaded twice is noticed here.
    EXPECT_FALSE(contents.contains(client.Integer(oid, "key")));
    contents[client.Integer(oid, "key")] = text.str();
  }
  for (const RvOid oid : client.Instances("Address")) {
    std::ostringstream text;
    // An unordered relationship: its successors as a set.
    std::vector<int32_t> residents;
    for (const RvOid r : client.Successors(oid, "residents")) {
      residents.push_back(client.Integer(r, "key"));
    }
    std::sort(residents.begin(), residents.end());
    text << client.String(oid, "street") << " residents";
    for (const int32_t r : residents) text << " " << r;
    EXPECT_FALSE(contents.contains(client.Integer(oid, "key")));
    contents[client.Integer(oid, "key")] = text.str();
  }
  client.EndVersion();
  return contents;
}

// The named versions that a parallel export makes; the server keeps names in upper case.
bool IsExportVersion(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  return name.starts_with("rvxml_pp_");
}

// Collects one name for each successful call and closes the stream before returning. Callers pass
// the names through IsExportVersion to see that an export, completed or failed, left no version of
// its own behind.
std::vector<std::string> Versions(const std::string& database) {
  Client client(database);
  RvCtxHandle stream = 0;
  client.Check(RvCtxOpenVersionStream(client, &stream));
  std::vector<std::string> names;
  char name[128];
  while (RvCtxNextVersion(client, stream, name, sizeof name, nullptr) == RAVONEL_SUCCESS) {
    names.emplace_back(name);
  }
  client.Check(RvCtxCloseStream(client, stream));
  return names;
}

uint32_t Count(const std::string& database, const char* class_name) {
  Client client(database);
  client.BeginVersion();
  const uint32_t count = client.Count(class_name);
  client.EndVersion();
  return count;
}

// Takes ownership of a message from the library: the text is copied before the buffer is freed, so
// the pointer must not be used afterwards. A null message becomes a text that Completed rejects.
std::string Take(char* message) {
  std::string text = message ? message : "(no message)";
  RvXMLMFree(message);
  return text;
}

// The library calls used here return a message and no status, so success is recognised by this
// word. Tests print the whole message when it is absent.
bool Completed(const std::string& message) {
  return message.find("completed") != std::string::npos;
}

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// string, so a missing log fails the searches for expected lines.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the text is written out before a following run opens the file.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The differences between two contents, as text; empty when they are equal.
std::string Differences(const std::map<int32_t, std::string>& got,
                        const std::map<int32_t, std::string>& expected) {
  std::ostringstream text;
  for (const auto& [key, value] : expected) {
    const auto found = got.find(key);
    if (found == got.end()) {
      text << "missing " << key << "\n";
    } else if (found->second != value) {
      text << key << ": got " << found->second << "\n    expected " << value << "\n";
    }
  }
  // The first loop walks the expected keys only, so objects that exist only in the result need
  // this second pass.
  for (const auto& [key, value] : got) {
    if (!expected.contains(key)) text << "extra " << key << ": " << value << "\n";
  }
  // The cut keeps a failure readable when every object differs. A text that is not empty stays so,
  // and comparing with "" remains valid.
  return text.str().substr(0, 4000);
}

// The suite shares one populated source server, and its contents are read once before the first
// test. Tests must therefore leave the source unchanged; each import goes into a server that the
// test makes for itself.
class XmlRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    installation_ = new Installation;
    source_ = new TestServer(*installation_, {.name = "xmlrunsource"});
    DefineSchema(source_->name());
    Client client(source_->name());
    Populate(client);
    expected_ = new std::map<int32_t, std::string>(Contents(source_->name()));
  }
  static void TearDownTestSuite() {
    // The reverse of the order in SetUpTestSuite: the server was built on the installation and has
    // to go before it.
    delete expected_;
    delete source_;
    delete installation_;
  }

  // An empty database of the source's schema.
  std::unique_ptr<TestServer> Target(const std::string& name) {
    // The database lives as long as the caller holds the pointer. The schema is defined here but
    // no objects are created, so whatever Contents finds later was put there by the import.
    auto target = std::make_unique<TestServer>(*installation_, ServerOptions{.name = name});
    DefineSchema(target->name());
    return target;
  }

  // Exports the shared source and returns the message. With one task and a limit_mb of 0 the
  // result is a single document without segments, as the first round trip case checks.
  static std::string Export(const std::string& path, uint32_t tasks, uint32_t limit_mb,
                            uint32_t media_inline) {
    return Take(RvXMLExportFullDatabase("localhost", source_->name().c_str(), nullptr, nullptr,
                                        nullptr, path.c_str(), nullptr, tasks, 0, limit_mb,
                                        media_inline, 1));
  }
  // The last two arguments are fixed at 0 here; the test that aborts an import needs other values
  // and calls the library function itself.
  static std::string Import(const std::string& database, const std::string& path, uint32_t tasks,
                            const char* log = nullptr) {
    return Take(RvXMLImportFullDatabase("localhost", database.c_str(), nullptr, nullptr, log,
                                        path.c_str(), nullptr, nullptr, tasks, 0, 0));
  }

  static Installation* installation_;
  static TestServer* source_;
  static std::map<int32_t, std::string>* expected_;
};

Installation* XmlRunTest::installation_ = nullptr;
TestServer* XmlRunTest::source_ = nullptr;
std::map<int32_t, std::string>* XmlRunTest::expected_ = nullptr;

struct RoundTrip {
  const char* name;
  uint32_t exportTasks;
  uint32_t limitMB;
  // With 0 the photos go to media files instead of the document, and the test then also expects
  // the media lines in the import log.
  uint32_t mediaInline;
  uint32_t importTasks;
  // A lower bound, except that 0 demands that there are none. The parallel cases ask for two
  // segments per export task, 4 for 2 tasks and 8 for 4; the single task with a 1 MB limit needs 3
  // for about 2.4 MB of text.
  size_t minimumSegments;
};

// Each case exports the shared source, loads the document into a new database and compares the two
// by Contents. The cases vary the export and import task counts separately, since a document
// written by four tasks must also load with one.
TEST_F(XmlRunTest, AWholeDatabaseExportImportsIntoAnEmptyDatabaseUnchanged) {
  const RoundTrip cases[] = {
      {"one document", 1, 0, 1, 1, 0},         {"segments of 1 MB", 1, 1, 1, 1, 3},
      {"2 tasks, media files", 2, 0, 0, 2, 4}, {"4 tasks, 1 MB, loaded by 4", 4, 1, 1, 4, 8},
      {"4 tasks, loaded by 1", 4, 1, 1, 1, 8},
  };
  int n = 0;
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so the segments counted below belong to this export alone.
    ScratchDirectory directory;
    const std::string path = directory / "whole.xml";
    const std::string exported = Export(path, c.exportTasks, c.limitMB, c.mediaInline);
    ASSERT_TRUE(Completed(exported)) << exported;
    size_t segments = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
      if (entry.path().filename().string().starts_with("whole_xds_")) ++segments;
    }
    EXPECT_GE(segments, c.minimumSegments);
    // The check above passes for any count when the minimum is 0, so the single document needs its
    // own.
    if (c.minimumSegments == 0) {
      EXPECT_EQ(segments, 0u);
    }
    // The version made by a parallel export must be gone once the export has ended; the source is
    // shared, so a leftover would also show in later cases.
    for (const std::string& version : Versions(source_->name())) {
      EXPECT_FALSE(IsExportVersion(version)) << version;
    }

    auto target = Target("xmlruntarget" + std::to_string(n++));
    // A log makes the run report at verbosity 3, with each task's lines.
    const std::string log = directory / "import.log";
    // The old text is there to prove that the run replaces the log instead of appending to it.
    Write(log, "an old log\n");
    const std::string imported = Import(target->name(), path, c.importTasks, log.c_str());
    ASSERT_TRUE(Completed(imported)) << imported;
    // Comparing the text of the differences with "" makes a failure print which objects differ and
    // how.
    EXPECT_EQ(Differences(Contents(target->name()), *expected_), "");
    const std::string logged = Read(log);
    EXPECT_EQ(logged.find("an old log"), std::string::npos);
    EXPECT_NE(logged.find("Start task #1:"), std::string::npos) << logged;
    EXPECT_NE(logged.find("End task #1 - "), std::string::npos) << logged;
    EXPECT_NE(logged.find("  [STAT] Number of objects created: "), std::string::npos) << logged;
    if (c.mediaInline == 0) {
      EXPECT_NE(logged.find("numMediaFileLoaded"), std::string::npos) << logged;
      EXPECT_NE(logged.find("  [STAT] Average media files size imported: "), std::string::npos);
    }
  }
}

// A parallel export writes relationship segments only for objects that have relationships; with
// none in the schema they are empty documents, which import as such.
TEST_F(XmlRunTest, ASchemaWithoutRelationshipsGoesThroughTasksUnchanged) {
  // The shared source has relationships in its schema, so this test needs a source of its own.
  TestServer plain(*installation_, {.name = "xmlrunplain"});
  auto define = [](const std::string& database) {
    Client designer(database, DATA_DEFINITION);
    designer.Begin();
    const RvOid item = designer.DefineClass("Item");
    designer.DefineAttribute(item, "key", RV_INTEGER);
    designer.DefineAttribute(item, "text", RV_STRING);
    designer.Commit();
  };
  define(plain.name());
  {
    Client client(plain.name());
    client.Begin();
    for (int i = 0; i < 300; ++i) {
      const RvOid item = client.Create("Item");
      client.Set(item, "key", i);
      // 300 texts of 4003 characters make about 1.2 MB before escaping. The letter changes with
      // the key, so neighbouring items never have equal texts.
      client.Set(item, "text", std::string(4000, static_cast<char>('a' + i % 26)) + "<&>");
    }
    client.Commit();
  }
  auto texts = [](const std::string& database) {
    Client client(database);
    client.BeginVersion();
    std::map<int32_t, std::string> result;
    for (const RvOid oid : client.Instances("Item")) {
      // emplace leaves an existing entry alone and reports false, so an item loaded twice fails
      // here.
      EXPECT_TRUE(result.emplace(client.Integer(oid, "key"), client.String(oid, "text")).second);
    }
    client.EndVersion();
    return result;
  };
  ScratchDirectory directory;
  const std::string path = directory / "items.xml";
  const std::string exported =
      Take(RvXMLExportFullDatabase("localhost", plain.name().c_str(), nullptr, nullptr, nullptr,
                                   path.c_str(), nullptr, 4, 0, 1, 1, 1));
  ASSERT_TRUE(Completed(exported)) << exported;
  const auto expected = texts(plain.name());
  // Without this, an export of nothing would pass, since two empty maps compare equal.
  ASSERT_EQ(expected.size(), 300u);
  for (const uint32_t tasks : {4u, 1u}) {
    SCOPED_TRACE(tasks);
    TestServer target(*installation_, {.name = "xmlrunplain" + std::to_string(tasks)});
    define(target.name());
    const std::string imported = Import(target.name(), path, tasks);
    ASSERT_TRUE(Completed(imported)) << imported;
    // A plain truth check, because EXPECT_EQ would print texts of 4000 characters for each item on
    // failure.
    EXPECT_TRUE(texts(target.name()) == expected);
  }
}

// Export rules that rename a referenced class and split it by a condition, applied by 4 tasks:
// each reference must carry its successor's new tag, so that the document loads into the target
// schema with every object in its own class and every link in place.
TEST_F(XmlRunTest, RulesThatRenameAndSplitAReferencedClassLoadIntoTheTargetSchema) {
  // 7 and 60 have no common factor, so the links (i * 7) % 60 spread the 600 people evenly, ten to
  // each company.
  constexpr int kCompanies = 60;
  constexpr int kStaff = 600;
  // The same schema on both sides, but for the name of the company class.
  auto define = [](const std::string& database, const char* company_class) {
    Client designer(database, DATA_DEFINITION);
    designer.Begin();
    const RvOid person = designer.DefineClass("Person");
    const RvOid company = designer.DefineClass(company_class);
    // BigCompany derives from the company class, so it has title and size too and can stand at the
    // far end of "employer".
    designer.DefineClass("BigCompany", company);
    designer.DefineAttribute(person, "key", RV_INTEGER);
    designer.DefineAttribute(person, "name", RV_STRING);
    designer.DefineAttribute(company, "title", RV_STRING);
    designer.DefineAttribute(company, "size", RV_INTEGER);
    designer.DefineRelationship({person, "employer", false, 0, 1}, {company, "staff"});
    designer.Commit();
  };
  TestServer origin(*installation_, {.name = "xmlrunrules"});
  define(origin.name(), "Company");
  {
    Client client(origin.name());
    client.Begin();
    std::vector<RvOid> companies;
    for (int i = 0; i < kCompanies; ++i) {
      companies.push_back(client.Create("Company"));
      client.Set(companies.back(), "title", "firm " + std::to_string(i));
      client.Set(companies.back(), "size", i * 5);  // above 100 from the 21st on
    }
    for (int i = 0; i < kStaff; ++i) {
      const RvOid person = client.Create("Person");
      client.Set(person, "key", i);
      // 600 names of 2000 characters make about 1.2 MB, more than the 1 MB file limit set below.
      client.Set(person, "name", std::string(2000, static_cast<char>('a' + i % 26)));
      client.Link(person, "employer", companies[(i * 7) % kCompanies]);
    }
    client.Commit();
  }
  ScratchDirectory directory;
  const std::string rules = directory / "rules.xml";
  // The condition reads as 100 less than size: the company of size exactly 100 is not split off.
  // Whatever the split does not take is covered by the rename and becomes Firm.
  Write(rules,
        "<?xml version=\"1.0\"?>\n<rules>\n"
        "<splitClass name=\"big\"><srcClass>Company</srcClass><destClass>BigCompany</destClass>\n"
        "<condition attribute=\"size\" comparator=\"lt\" basicType=\"RV_INTEGER\">100"
        "</condition>\n</splitClass>\n"
        "<renameClass><srcClass>Company</srcClass><destClass>Firm</destClass></renameClass>\n"
        "</rules>\n");
  const std::string path = directory / "renamed.xml";
  // The Export helper has no way to pass a rules file, so the run is set up directly on a manager.
  RvXmlManager m;
  m.host = "localhost";
  m.database = origin.name();
  m.dataFile = path;
  m.workingDirectory = directory.path();
  m.operation = RvXmlManager::kExport;
  m.operationKind = RvXmlManager::kExportDatabase;
  m.SetOidMode(XmlOidMode::kOid);
  m.maxFileSizeMB = 1;
  m.mediaInline = 1;
  m.bufferedIO = 1;
  m.rulesFile = rules;
  m.parallelMode = 1;
  m.SetNumTasks(4);
  const int exported = Xml_RunExport(&m, nullptr, nullptr);
  // The message has to be taken before Xml_CleanupContext, which frees the manager's context. The
  // assertion comes after the cleanup because a failed ASSERT leaves the test at once and would
  // skip it.
  const std::string failure = exported == 0 ? "" : Take(Xml_FailureMessage(&m));
  Xml_CleanupContext(&m);
  ASSERT_EQ(exported, 0) << failure;
  // The search would also match BigCompany, so the index must contain neither class name.
  EXPECT_EQ(Read(path).find("Company"), std::string::npos);

  TestServer target(*installation_, {.name = "xmlrunrenamed"});
  define(target.name(), "Firm");
  const std::string imported = Import(target.name(), path, 4);
  ASSERT_TRUE(Completed(imported)) << imported;

  Client client(target.name());
  client.BeginVersion();
  EXPECT_EQ(client.Count("Person"), static_cast<uint32_t>(kStaff));
  uint32_t big = 0;
  for (const RvOid oid : client.Instances("BigCompany")) {
    EXPECT_GT(client.Integer(oid, "size"), 100);
    ++big;
  }
  // Sizes are i * 5, so companies 0 to 20 reach at most 100 and the 39 from 21 to 59, with sizes
  // 105 to 295, are big.
  EXPECT_EQ(big, static_cast<uint32_t>(kCompanies - 21));
  // A set gives the same total whether or not the instances of Firm include those of its subclass.
  std::set<RvOid> firms;
  for (const char* name : {"Firm", "BigCompany"}) {
    for (const RvOid oid : client.Instances(name)) firms.insert(oid);
  }
  EXPECT_EQ(firms.size(), static_cast<size_t>(kCompanies));
  for (const RvOid person : client.Instances("Person")) {
    const int32_t key = client.Integer(person, "key");
    const std::vector<RvOid> employer = client.Successors(person, "employer");
    ASSERT_EQ(employer.size(), 1u) << key;
    // Follows the link by values that survive the import: the person with key 9 must work at "firm
    // 3", because 63 % 60 is 3.
    EXPECT_EQ(client.String(employer[0], "title"),
              "firm " + std::to_string((key * 7) % kCompanies));
    EXPECT_TRUE(firms.contains(employer[0]));
  }
  client.EndVersion();

  // References under the old class name, which the target lacks: a task fails while it holds
  // locks that the others wait for, and the run must still end, failed.
  const std::regex old_tag("<(Firm|BigCompany) (oid=\"[0-9]+\" RvRelationship=)");
  // The pattern needs the RvRelationship attribute after the oid, so only references change and
  // the elements that define objects keep their tags. <Firm oid="5" RvRelationship= becomes
  // <Company oid="5" RvRelationship=.
  for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
    const std::string file = entry.path().string();
    Write(file, std::regex_replace(Read(file), old_tag, "<Company $2"));
  }
  // Relationship segments come after all attribute segments in run_import_tasks, so the tasks get
  // as far as the last phases before they fail. run_phase joins every thread, so a task left
  // waiting for a lock would keep this call from returning.
  const std::string failed = Import(target.name(), path, 4);
  EXPECT_FALSE(Completed(failed)) << failed;
  EXPECT_NE(failed.find("Class \"Company\" is undefined"), std::string::npos) << failed;
}

// The importer stores many batches in one transaction; aborting that transaction from outside makes
// it store all of them again, and every object ends up loaded once.
TEST_F(XmlRunTest, AnImportAbortedFromOutsideLoadsEveryObjectOnce) {
  ScratchDirectory directory;
  const std::string path = directory / "whole.xml";
  ASSERT_TRUE(Completed(Export(path, 1, 0, 1)));
  auto target = Target("xmlrunaborted");
  // A separate connection to the target server, used by this thread to find and abort the
  // transactions of the import running on the other.
  const ConnectionPtr watcher = target->connect(kBaseSurface);
  std::atomic<bool> done{false};
  std::string message;
  // The import call blocks until it ends, so it needs its own thread. The message is read only
  // after the join below.
  std::thread importer([&] {
    message = Take(RvXMLImportFullDatabase("localhost", target->name().c_str(), nullptr, nullptr,
                                           nullptr, path.c_str(), nullptr, nullptr, 1, 8, 1000000));
    done.store(true);
  });
  std::set<tid_t> aborted;
  // Stops after three aborted transactions so that the import gets the chance to finish, or
  // earlier when it is already done. An id aborted before is passed over, since it may still be
  // listed.
  while (!done.load() && aborted.size() < 3) {
    tid_t tid = 0;
    if (succeeded(rvs_tran_enum_active_ctx(watcher.get(), &tid)) && tid != 0 &&
        !aborted.contains(tid)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));  // some batches into it
      // Only a successful abort counts: the transaction may have ended during the sleep.
      if (succeeded(rvs_tran_abort_ctx(watcher.get(), tid))) aborted.insert(tid);
    }
  }
  importer.join();
  ASSERT_TRUE(Completed(message)) << message;
  // If nothing was aborted, equal contents would say nothing about the retry.
  EXPECT_FALSE(aborted.empty()) << "the import ended before its transaction could be aborted";
  EXPECT_EQ(Differences(Contents(target->name()), *expected_), "");
}

// A reference to an oid that no element of the document defines makes an object without values:
// the import says how many, at its end.
TEST_F(XmlRunTest, ReferencesToObjectsTheDocumentNeverDefinesAreCounted) {
  ScratchDirectory directory;
  const std::string path = directory / "dangling.xml";
  // Oid 2 is referenced before its own element appears, which is allowed and not counted. Oids 3
  // and 4 appear only in references, hence the 2 in the expected warning.
  Write(path,
        "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" oid=\"yes\"?>\n"
        "<RvContainer>\n"
        "<Person oid=\"1\">\n<key>1</key>\n<Person oid=\"2\" RvRelationship=\"friends\"/>\n"
        "<Person oid=\"3\" RvRelationship=\"friends\"/>\n"
        "<Person oid=\"4\" RvRelationship=\"friends\"/>\n</Person>\n"
        "<Person oid=\"2\">\n<key>2</key>\n</Person>\n"
        "</RvContainer>\n");
  auto target = Target("xmlrundangling");
  const std::string log = directory / "import.log";
  const std::string imported = Import(target->name(), path, 1, log.c_str());
  ASSERT_TRUE(Completed(imported)) << imported;
  EXPECT_NE(Read(log).find("[WARNING] 2 object(s) named by references were not defined in the "
                           "document"),
            std::string::npos)
      << Read(log) << imported;
}

// Every damaged index is tried with one task and with two against the same target, which must stay
// empty each time: the segment list has to be checked in full before any segment is stored.
TEST_F(XmlRunTest, ABrokenIndexIsRefusedBeforeAnythingLoads) {
  ScratchDirectory directory;
  const std::string path = directory / "parts.xml";
  const std::string exported = Export(path, 2, 1, 1);
  ASSERT_TRUE(Completed(exported)) << exported;
  const std::string index = Read(path);
  const size_t last_entry = index.rfind("<RvDocument");
  ASSERT_NE(last_entry, std::string::npos);
  // With a single entry the first and last would be the same, and removing one would leave an
  // empty list instead of a gap in the numbers.
  ASSERT_NE(index.find("<RvDocument"), last_entry) << "the index lists one segment only";

  struct Damage {
    const char* name;
    std::string text;
    const char* message;
  };
  std::string outside = index;
  // The text filename=" is 10 characters long, so the position is that of the first character of
  // the segment's name, and the insertion turns it into a path through the parent directory.
  const size_t file = outside.find("filename=\"", outside.find("<RvDocument")) + 10;
  outside.insert(file, "../");
  std::string absolute = index;
  // The absolute path leads to the segment that the export really wrote, so the refusal must come
  // from the form of the name and not from a file that cannot be found.
  absolute.insert(absolute.find("filename=\"", absolute.find("<RvDocument")) + 10,
                  directory.path() + "/");
  std::string gap = index;
  // Removes the first entry whole; the 2 takes in the closing "/>". The entries after it keep
  // their numbers, so the first number is the one missing.
  gap.erase(gap.find("<RvDocument"),
            gap.find("/>", gap.find("<RvDocument")) + 2 - gap.find("<RvDocument"));
  // Each entry pairs a damaged text with a part of the message it must cause. The second case
  // still lists every segment and is refused for the lack of its end tag alone.
  const Damage damages[] = {
      {"cut in the last entry", index.substr(0, last_entry + 20), "Parsing error"},
      {"cut before the end tag", index.substr(0, index.rfind("</RvContainer>")), "Parsing error"},
      {"a segment outside the directory", outside, "below the directory"},
      {"an absolute segment name", absolute, "below the directory"},
      {"a missing segment", gap, "is missing"},
  };
  int n = 0;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // Written beside the real segments, so that the undamaged names in the index still lead to
    // existing files.
    const std::string damaged = directory / ("damaged" + std::to_string(n) + ".xml");
    Write(damaged, d.text);
    auto target = Target("xmlrunbroken" + std::to_string(n++));
    for (const uint32_t tasks : {1u, 2u}) {
      const std::string message = Import(target->name(), damaged, tasks);
      EXPECT_FALSE(Completed(message)) << message;
      EXPECT_NE(message.find(d.message), std::string::npos) << message;
      EXPECT_EQ(Count(target->name(), "Person"), 0u);
      EXPECT_EQ(Count(target->name(), "Address"), 0u);
    }
  }
}

TEST_F(XmlRunTest, AFailedParallelExportRemovesItsVersion) {
  ScratchDirectory directory;
  // The parent directory does not exist, so the document cannot be created and the export has to
  // fail.
  const std::string path = directory / "no-such-directory/whole.xml";
  const std::string message = Export(path, 2, 0, 1);
  EXPECT_FALSE(Completed(message)) << message;
  EXPECT_NE(message.find("has not been created"), std::string::npos) << message;
  for (const std::string& version : Versions(source_->name())) {
    EXPECT_FALSE(IsExportVersion(version)) << version;
  }
}

TEST_F(XmlRunTest, SelectionsExportTheirObjectsOrAnEmptyDocument) {
  ScratchDirectory directory;
  const std::string empty = directory / "empty.xml";
  std::string message = Take(RvXMLExportObjectSelection(
      "localhost", source_->name().c_str(), nullptr, nullptr, nullptr,
      "SELECT * FROM Person WHERE name = 'nobody'", empty.c_str(), 0, 0, 1, 0));
  ASSERT_TRUE(Completed(message)) << message;
  XmlInputStream* stream = nullptr;
  const std::string text = Read(empty);
  ASSERT_EQ(RvXMLOpenInputStringStream(&stream, text.c_str()), RVXML_SUCCESS);
  RvXMLObjElement element;
  // The document must open normally and report its end at the first read, which sets an empty
  // selection apart from a malformed document.
  EXPECT_EQ(RvXMLNextObjectRep(stream, &element), RVXML_ENDOFSTREAM) << text;
  RvXMLCloseInputStream(stream);

  const std::string some = directory / "some.xml";
  // Names compare as text, so "person 10" and "person 199" come before "person 2", which is itself
  // excluded.
  message = Take(RvXMLExportObjectSelection("localhost", source_->name().c_str(), nullptr, nullptr,
                                            nullptr, "SELECT * FROM Person WHERE name < 'person 2'",
                                            some.c_str(), 0, 0, 1, 0));
  ASSERT_TRUE(Completed(message)) << message;
  const std::string document = Read(some);
  ASSERT_EQ(RvXMLOpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
  size_t people = 0;
  for (;;) {
    RvXMLObjElement object;
    const RvXMLSTS status = RvXMLNextObjectRep(stream, &object);
    if (status != RVXML_SUCCESS) {
      // Any status but the end of the stream means that the document broke off or did not parse,
      // and the library's error text is printed.
      EXPECT_EQ(status, RVXML_ENDOFSTREAM) << RvXMLError();
      break;
    }
    EXPECT_STREQ(object.name, "Person");
    ++people;
  }
  RvXMLCloseInputStream(stream);
  EXPECT_EQ(people, 112u);  // person 0, 1, 10 to 19, 100 to 199

  message = Take(RvXMLExportObjectSelection("localhost", source_->name().c_str(), nullptr, nullptr,
                                            nullptr, "UPDATE Person SET name = 'x'",
                                            (directory / "update.xml").c_str(), 0, 0, 1, 0));
  EXPECT_NE(message.find("The SQL statement must be a SELECT statement"), std::string::npos)
      << message;
  // The refused UPDATE must not have touched the source, which the other tests of the suite share.
  EXPECT_EQ(Differences(Contents(source_->name()), *expected_), "");
}

}  // namespace
}  // namespace rv::test
