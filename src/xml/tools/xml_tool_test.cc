// rv_xml against real servers: a database exported and imported through the command line, by one
// task and by two; a damaged document refused by parse and by import; the usage errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "support/client.h"
#include "support/scratch.h"
#include "support/server.h"

namespace rv::test {
namespace {

constexpr int kPeople = 120;

void DefineSchema(const std::string& database) {
  Client designer(database, DATA_DEFINITION);
  designer.Begin();
  const RvOid person = designer.DefineClass("Person");
  designer.DefineAttribute(person, "key", RV_INTEGER);
  designer.DefineAttribute(person, "name", RV_STRING);
  designer.DefineAttribute(person, "photo", RV_BYTES);
  designer.DefineRelationship({person, "friends", true}, {person, "friendOf", true});
  designer.Commit();
}

void Populate(const std::string& database) {
  Client client(database);
  client.Begin();
  std::vector<RvOid> people;
  for (int i = 0; i < kPeople; ++i) {
    const RvOid person = client.Create("Person");
    people.push_back(person);
    client.Set(person, "key", i);
    client.Set(person, "name", "person <" + std::to_string(i) + "> & co");
    std::vector<uint8_t> photo(200 + i);
    for (size_t b = 0; b < photo.size(); ++b) photo[b] = static_cast<uint8_t>(b * 7 + i);
    client.Check(RvCtxSetValue(client, person, "photo", RV_BYTES, photo.data(), 1,
                               static_cast<uint32_t>(photo.size())));
  }
  // A cycle through every person, and one more friend for every third.
  for (int i = 0; i < kPeople; ++i) {
    client.Link(people[i], "friends", people[(i + 1) % kPeople]);
    if (i % 3 == 0) client.Link(people[i], "friends", people[(i + 7) % kPeople]);
  }
  client.Commit();
}

// Every value and successor list, by key; with `ordered` false the successors as sets.
std::map<int32_t, std::string> Contents(const std::string& database, bool ordered = true) {
  Client client(database);
  client.BeginVersion();
  std::map<int32_t, std::string> contents;
  for (const RvOid oid : client.Instances("Person")) {
    std::ostringstream text;
    text << client.String(oid, "name");
    text << " photo " << client.Digest(oid, "photo");
    for (const char* relationship : {"friends", "friendOf"}) {
      std::vector<int32_t> keys;
      for (const RvOid f : client.Successors(oid, relationship)) {
        keys.push_back(client.Integer(f, "key"));
      }
      if (!ordered) std::sort(keys.begin(), keys.end());
      text << " " << relationship;
      for (const int32_t k : keys) text << " " << k;
    }
    const int32_t key = client.Integer(oid, "key");
    EXPECT_FALSE(contents.contains(key)) << key;
    contents[key] = text.str();
  }
  client.EndVersion();
  return contents;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class XmlToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    installation_ = new Installation;
    source_ = new TestServer(*installation_, {.name = "xmltoolsource"});
    DefineSchema(source_->name());
    Populate(source_->name());
  }
  static void TearDownTestSuite() {
    delete source_;
    delete installation_;
  }

  std::unique_ptr<TestServer> Target(const std::string& name) {
    auto target = std::make_unique<TestServer>(*installation_, ServerOptions{.name = name});
    DefineSchema(target->name());
    return target;
  }

  static ProgramResult Xml(const std::vector<std::string>& words) {
    std::vector<std::string> command = {"rv_xml"};
    command.insert(command.end(), words.begin(), words.end());
    return installation_->run(command);
  }

  static Installation* installation_;
  static TestServer* source_;
};

Installation* XmlToolTest::installation_ = nullptr;
TestServer* XmlToolTest::source_ = nullptr;

TEST_F(XmlToolTest, AnExportedDatabaseImportsIntoTheSameSchemaUnchanged) {
  const std::map<int32_t, std::string> expected = Contents(source_->name());
  ASSERT_EQ(expected.size(), size_t{kPeople});
  struct Case {
    const char* name;
    std::vector<std::string> export_options, import_options;
  };
  const Case cases[] = {{"one task, media inline", {"-e"}, {}},
                        {"two tasks, media in files", {"-p", "2"}, {"-p", "2"}}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory directory;
    const std::string document = directory / "a.xml";
    std::vector<std::string> words = {"-v", "-d", source_->name(), "export", "-f", document, "-a"};
    words.insert(words.end(), c.export_options.begin(), c.export_options.end());
    const ProgramResult exported = Xml(words);
    ASSERT_EQ(exported.status, 0) << exported.output;

    auto target = Target("xmltooltarget" + std::to_string(n++));
    words = {"-d", target->name(), "import", "-f", document};
    words.insert(words.end(), c.import_options.begin(), c.import_options.end());
    const ProgramResult imported = Xml(words);
    ASSERT_EQ(imported.status, 0) << imported.output;
    EXPECT_EQ(Contents(target->name()), expected);
  }
}

TEST_F(XmlToolTest, ADamagedDocumentIsRefusedWithItsLineAndLoadsNothing) {
  ScratchDirectory directory;
  const std::string document = directory / "a.xml";
  ASSERT_EQ(Xml({"-d", source_->name(), "export", "-f", document, "-a", "-e"}).status, 0);

  // An end tag in the middle of the document loses its '>'.
  std::string text = Read(document);
  size_t at = text.find("</", text.size() / 2);
  ASSERT_NE(at, std::string::npos);
  const size_t close = text.find('>', at);
  text.erase(close, 1);
  const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + close, '\n'));
  const std::string broken = directory / "broken.xml";
  std::ofstream(broken, std::ios::binary) << text;

  const ProgramResult parsed = Xml({"parse", "-f", broken});
  EXPECT_EQ(parsed.status, 3) << parsed.output;
  const std::string prefix = "Parsing error at line ";
  const size_t reported = parsed.output.find(prefix);
  ASSERT_NE(reported, std::string::npos) << parsed.output;
  const int reported_line = atoi(parsed.output.c_str() + reported + prefix.size());
  EXPECT_GE(reported_line, line);
  EXPECT_LE(reported_line, line + 1);
  EXPECT_NE(parsed.output.find("in the file '" + broken + "'"), std::string::npos);

  const ProgramResult whole = Xml({"-v", "parse", "-f", document});
  EXPECT_EQ(whole.status, 0) << whole.output;
  const std::string read = "  [STAT] Number of XML objects read: ";
  const size_t count = whole.output.find(read);
  ASSERT_NE(count, std::string::npos) << whole.output;
  EXPECT_GT(atoi(whole.output.c_str() + count + read.size()), 0) << whole.output;

  auto target = Target("xmltoolbroken");
  const ProgramResult imported = Xml({"-d", target->name(), "import", "-f", broken, "-o"});
  EXPECT_EQ(imported.status, 3) << imported.output;
  EXPECT_NE(imported.output.find("Error in Importing a XML Document"), std::string::npos);
  EXPECT_TRUE(Contents(target->name()).empty());
}

TEST_F(XmlToolTest, UsageErrorsEndWithStatusFourAndChangeNothing) {
  struct Case {
    std::vector<std::string> words;
    int status;
    const char* says;
  };
  const std::string db = source_->name();
  const Case cases[] = {
      {{}, 4, "Usage: "},
      {{"-h"}, 0, "Possible commands"},
      {{"list"}, 4, "Error: Invalid action 'list'"},
      {{"-d", db, "export", "-f", "x.xml", "-a", "-q", "select * from Person"}, 4, "Usage:"},
      {{"-d", db, "export", "-f", "x.xml"}, 4, "either a SQL statement or OID"},
      {{"-d", db, "export", "-a"}, 4, "either a file to write XML"},
      {{"-d", db, "export", "-f", "x.xml", "-a", "-s", "63M"}, 4, "greater or equal to 64"},
      {{"-d", db, "export", "-f", "x.xml", "-i", "zz"}, 4, "valid oid"},
      {{"-d", db, "export", "-f", "x.xml", "-a", "-p", "100000"}, 4, "tasks less or equal to"},
      {{"export", "-f", "x.xml", "-a"}, 4, "specify a database"},
      {{"-d", "9" + db, "export", "-f", "x.xml", "-a"}, 4, "must be only letters and digits"},
      {{"-d", db + "@host:x", "export"}, 4, "Invalid port number in database qualified name"},
      {{"-d", db, "import", "-f", "nowhere.xml"}, 4, "Error: File nowhere.xml does not exist."},
      {{"-d", db, "import", "-f", "x.xml", "-x", "0"}, 4, "Usage:"},
      {{"-d", db, "import", "-f", "x.xml", "-b", "100"}, 4, "Usage:"},
      {{"parse", "-f", "x.xml", "-i"}, 4, "either a file to read XML"},
      {{"parse", "-f", "x.xml", "extra"}, 4, "Error: too many arguments"},
  };
  const std::map<int32_t, std::string> before = Contents(db);
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    const ProgramResult result = Xml(c.words);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
  }
  EXPECT_EQ(Contents(db), before);
}

std::vector<std::string> SnapshotVersions(const std::string& database) {
  Client client(database);
  RvCtxHandle stream = 0;
  client.Check(RvCtxOpenVersionStream(client, &stream));
  std::vector<std::string> names;
  char name[128];
  while (RvCtxNextVersion(client, stream, name, sizeof name, nullptr) == RAVONEL_SUCCESS) {
    if (std::string_view(name).starts_with("RVXSR")) names.emplace_back(name);
  }
  client.Check(RvCtxCloseStream(client, stream));
  return names;
}

// A subscriber of the Person schema: the publisher's object ids, and their dictionary.
void DefineSubscriber(const std::string& database) {
  DefineSchema(database);
  Client designer(database, DATA_DEFINITION);
  designer.Begin();
  const RvOid person = designer.Class("Person");
  const std::string name = sts_format("RvXsrOid%08X", person);
  const RvOid xsr = designer.DefineAttribute(person, name.c_str(), RV_INTEGER, {.nullable = false});
  designer.DefineDictionary("PeopleByPublisherOid", xsr, true);
  designer.Commit();
}

TEST_F(XmlToolTest, AFullSnapshotAndAnIncrementBringASubscriberToThePublisher) {
  TestServer publisher(*installation_, {.name = "xsrtoolpub"});
  DefineSchema(publisher.name());
  Populate(publisher.name());
  TestServer subscriber(*installation_, {.name = "xsrtoolsub"});
  DefineSubscriber(subscriber.name());
  ScratchDirectory directory;
  auto xsr = [&](std::vector<std::string> words) {
    words.insert(words.begin(), {"rv_xsr", "-d", publisher.name()});
    return installation_->run(words);
  };
  auto load = [&](const std::string& document) {
    const ProgramResult loaded =
        Xml({"-d", subscriber.name(), "import", "-f", document, "-p", "2"});
    ASSERT_EQ(loaded.status, 0) << loaded.output;
  };

  const std::string s1 = directory / "s1.xml";
  const ProgramResult full = xsr({"publish", "-f", s1, "-a", "-p", "2"});
  ASSERT_EQ(full.status, 0) << full.output;
  std::vector<std::string> versions = SnapshotVersions(publisher.name());
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_TRUE(versions[0].starts_with("RVXSR00000001_00000001_")) << versions[0];
  load(s1);
  EXPECT_EQ(Contents(subscriber.name()), Contents(publisher.name()));

  // Nothing changed since the full snapshot: no increment, and the version stays.
  const ProgramResult empty = xsr({"publish", "-f", directory / "s0.xml", "-i"});
  EXPECT_EQ(empty.status, 3) << empty.output;
  EXPECT_NE(empty.output.find("no data to be published"), std::string::npos) << empty.output;
  EXPECT_EQ(SnapshotVersions(publisher.name()), versions);

  {
    Client client(publisher.name());
    client.Begin();
    std::map<int32_t, RvOid> people;
    for (const RvOid oid : client.Instances("Person")) people[client.Integer(oid, "key")] = oid;
    const RvOid added = client.Create("Person");
    client.Set(added, "key", 1000);
    client.Set(added, "name", "new");
    client.Link(added, "friends", people[3]);
    client.Set(people[4], "name", "renamed");
    client.Remove(people[5]);
    client.Unlink(people[0], "friends", people[1]);
    client.Commit();
  }
  // An increment into a directory that cannot be written fails and keeps the base.
  const ProgramResult unwritable = xsr({"publish", "-f", "/nonexistent/s2.xml", "-i"});
  EXPECT_NE(unwritable.status, 0) << unwritable.output;
  EXPECT_EQ(SnapshotVersions(publisher.name()), versions);

  const std::string s2 = directory / "s2.xml";
  const ProgramResult increment = xsr({"publish", "-f", s2, "-i", "-p", "2"});
  ASSERT_EQ(increment.status, 0) << increment.output;
  versions = SnapshotVersions(publisher.name());
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_TRUE(versions[0].starts_with("RVXSR00000001_00000002_")) << versions[0];
  const ProgramResult described = xsr({"describe", "-p"});
  EXPECT_EQ(described.status, 0) << described.output;
  EXPECT_NE(described.output.find("    Snapshot type:        increment (#2)\n"), std::string::npos)
      << described.output;
  EXPECT_NE(described.output.find("    Version name:         " + versions[0]), std::string::npos);
  load(s2);
  // An increment rewrites the successor lists of the objects that it touches in an order of its
  // own, so only their members are compared.
  EXPECT_EQ(Contents(subscriber.name(), false), Contents(publisher.name(), false));

  // A second full snapshot replaces the chain once it is written.
  const ProgramResult again = xsr({"publish", "-f", directory / "s1b.xml", "-a"});
  ASSERT_EQ(again.status, 0) << again.output;
  const std::vector<std::string> restarted = SnapshotVersions(publisher.name());
  ASSERT_EQ(restarted.size(), 1u);
  EXPECT_TRUE(restarted[0].starts_with("RVXSR00000001_00000001_")) << restarted[0];
  EXPECT_NE(restarted[0], versions[0]);

  const ProgramResult unpublished = xsr({"unpublish", "-a"});
  EXPECT_EQ(unpublished.status, 0) << unpublished.output;
  EXPECT_TRUE(SnapshotVersions(publisher.name()).empty());
  const ProgramResult none = xsr({"describe", "-p"});
  EXPECT_NE(none.output.find("No XML-based Snapshot Replication publisher"), std::string::npos)
      << none.output;
  // Without its base an increment is refused.
  const ProgramResult orphan = xsr({"publish", "-f", directory / "s3.xml", "-i"});
  EXPECT_EQ(orphan.status, 3) << orphan.output;
  EXPECT_NE(orphan.output.find("not 0 - require a full operation"), std::string::npos)
      << orphan.output;
}

}  // namespace
}  // namespace rv::test
