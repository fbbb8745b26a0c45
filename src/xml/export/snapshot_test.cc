// Snapshot replication's extraction: a full snapshot, then an increment, loaded into a subscriber
// that must end up equal to the publisher.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/client.h"
#include "support/scratch.h"
#include "support/server.h"
#include "xml/export/database_export.h"
#include "xml/output/output.h"
#include "xml/runs/runs.h"
#include "xml/status/status.h"

namespace rv::test {
namespace {

// Runs the extraction against two servers and compares what their databases hold afterwards. The
// test defines the same class on both, commits members and links on the publisher, extracts them
// into a scratch directory and loads the result into the subscriber. An increment between two
// committed versions then goes the same way. Only the subscriber's class gets a further OID
// attribute, named after the class's own OID in eight hexadecimal digits, and a dictionary on it.
void DefineSchema(const std::string& database, bool subscriber) {
  Client designer(database, DATA_DEFINITION);
  designer.Begin();
  const RvOid member = designer.DefineClass("Member");
  designer.DefineAttribute(member, "key", RV_INTEGER);
  designer.DefineAttribute(member, "name", RV_STRING);
  designer.DefineRelationship({member, "friends", true}, {member, "friendOf", true});
  if (subscriber) {
    const std::string name = sts_format("RvXsrOid%08X", member);
    const RvOid xsr =
        designer.DefineAttribute(member, name.c_str(), RV_INTEGER, {.nullable = false});
    designer.DefineDictionary("MembersByPublisherOid", xsr, true);
  }
  designer.Commit();
}

// Describes members by key and not by OID, so databases that number their objects differently can
// still compare equal: member 0 with friends 1 and 2 reads "member 0 friends 1 2". Friends keep
// the order of the successors, so a changed order counts as a difference.
std::map<int32_t, std::string> Contents(const std::string& database) {
  Client client(database);
  client.BeginVersion();
  std::map<int32_t, std::string> contents;
  for (const RvOid oid : client.Instances("Member")) {
    std::ostringstream text;
    RvTypeCode type = 0;
    uint32_t size = 0;
    RvBoolean is_default = 0;
    // Called for the default flag alone; type and size are ignored. The flag lets a missing name
    // be told from a stored one before the string is read.
    client.Check(RvCtxGetValue(client, oid, "name", &type, nullptr, nullptr, &size, &is_default));
    text << (is_default ? std::string("(none)") : client.String(oid, "name")) << " friends";
    for (const RvOid f : client.Successors(oid, "friends")) text << " " << client.Integer(f, "key");
    const int32_t key = client.Integer(oid, "key");
    // The map would hide a member stored twice under one key, so this is checked before the
    // assignment.
    EXPECT_FALSE(contents.contains(key)) << "twice: " << key;
    contents[key] = text.str();
  }
  client.EndVersion();
  return contents;
}

// Extracts with `tasks` tasks whose contexts read `version`, into `path`; with a `log`, at
// verbosity 3 into it.
void Extract(const std::string& database, const std::string& directory, const std::string& path,
             const std::string& from, const std::string& to, uint32_t tasks,
             const std::string& log = "") {
  Client main(database);
  main.BeginVersion(to.c_str());
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<RvContext> contexts;
  // Every task gets a client of its own. `contexts` holds what was obtained from those clients, so
  // they are kept in `clients` until the extraction has ended.
  for (uint32_t i = 0; i < tasks; ++i) {
    clients.push_back(std::make_unique<Client>(database));
    clients.back()->BeginVersion(to.c_str());
    contexts.push_back(*clients.back());
  }
  XmlOutput out;
  ASSERT_EQ(Xml_OpenOutput(&out, 1, path.c_str(), 0, nullptr, nullptr), RVXML_SUCCESS);
  XmlExportOptions options{};
  options.mediaInline = 1;
  options.workingDirectory = directory.c_str();
  options.dbQualifiedName = "publisher@localhost";
  // Full and incremental documents share one directory, and the prefix keeps their names apart.
  options.segmentPrefix = from.empty() ? "full" : "increment";
  options.prefetchCount = 16;
  options.splitCount = 0xFFFFFFFF;
  options.splitRelationships = 1;
  options.outputMode = 1;
  // The options hold bare pointers into these strings, which the caller's arguments keep alive
  // throughout the export.
  options.fromVersion = from.c_str();
  options.toVersion = to.c_str();
  if (!log.empty()) {
    options.logFile = log.c_str();
    options.verbosity = 3;
  }
  const RvXMLSTS status =
      from.empty() ? XmlPp_ExportFullSnapshot(main, &out, nullptr, &options, tasks, contexts.data())
                   : XmlPp_ExportIncrement(main, &out, nullptr, &options, tasks, contexts.data());
  ASSERT_EQ(status, RVXML_SUCCESS) << RvXMLError();
  ASSERT_EQ(Xml_CloseOutput(&out), RVXML_SUCCESS);
  ASSERT_EQ(Xml_CommitOutput(&out), RVXML_SUCCESS);
  for (auto& client : clients) client->EndVersion();
  main.EndVersion();
}

void Load(const std::string& database, const std::string& path) {
  char* message = RvXMLImportFullDatabase("localhost", database.c_str(), nullptr, nullptr, nullptr,
                                          path.c_str(), nullptr, nullptr, 2, 0, 0);
  // Copied before the message is freed. The import reports its outcome as text, so success is
  // recognised by the word "completed", and a null message fails the test.
  const std::string text = message ? message : "";
  RvXMLMFree(message);
  ASSERT_NE(text.find("completed"), std::string::npos) << text;
}

TEST(XmlSnapshot, AnIncrementAfterAFullSnapshotMakesTheSubscriberEqual) {
  Installation installation;
  TestServer publisher(installation, {.name = "xsrpublisher"});
  TestServer subscriber(installation, {.name = "xsrsubscriber"});
  DefineSchema(publisher.name(), false);
  DefineSchema(subscriber.name(), true);
  ScratchDirectory directory;

  Client client(publisher.name());
  client.Begin();
  std::vector<RvOid> m;
  for (int i = 0; i < 6; ++i) {
    m.push_back(client.Create("Member"));
    client.Set(m[i], "key", i);
    client.Set(m[i], "name", "member " + std::to_string(i));
  }
  client.Link(m[0], "friends", m[1]);
  client.Link(m[0], "friends", m[2]);
  client.Link(m[3], "friends", m[0]);
  const std::string first = client.Commit("SNAP");
  // Both rounds write to the same path, so the load below takes the result of two tasks; the round
  // with one task is checked for the success of its extraction.
  for (const uint32_t tasks : {1u, 2u}) {
    SCOPED_TRACE(tasks);
    Extract(publisher.name(), directory.path(), directory / "full.xml", "", first, tasks);
  }
  Load(subscriber.name(), directory / "full.xml");
  EXPECT_EQ(Contents(subscriber.name()), Contents(publisher.name()));

  client.Begin();
  // Together these changes call for inserts, updates and deletions in one increment. Afterwards
  // member 0 has friend 1 alone, member 6 has friend 0, and key 5 is gone.
  const RvOid added = client.Create("Member");
  client.Set(added, "key", 6);
  client.Set(added, "name", "member 6");
  client.Link(added, "friends", m[0]);                   // a new object linked to an old one
  client.Unlink(m[0], "friends", m[2]);                  // one of two successors removed
  client.Check(RvCtxRemoveValue(client, m[1], "name"));  // a value removed
  client.Remove(m[5]);                                   // an object deleted
  client.Set(m[4], "name", "renamed");
  const std::string second = client.Commit("SNAP");
  const std::string log = directory / "increment.log";
  ::testing::internal::CaptureStdout();
  // Standard output is captured around this call to keep the verbose messages out of the test's
  // own output; the labels are looked for in the log file.
  Extract(publisher.name(), directory.path(), directory / "increment.xml", first, second, 2, log);
  ::testing::internal::GetCapturedStdout();
  Load(subscriber.name(), directory / "increment.xml");
  EXPECT_EQ(Contents(subscriber.name()), Contents(publisher.name()));

  // A verbose extraction logs the times of each count and of each task.
  std::ifstream file(log);
  const std::string logged{std::istreambuf_iterator<char>(file), {}};
  for (const char* label :
       {"Start schema stats insert:", "End schema stats insert  :", "Start schema stats update:",
        "End schema stats update  :", "Start schema stats delete:", "End schema stats delete  :",
        "Start extracting task #1:", "End extracting task #1  :", "Start extracting task #2:",
        "End extracting task #2  :"}) {
    EXPECT_NE(logged.find(label), std::string::npos) << label << "\n" << logged;
  }

  // A publisher set up step by step finds nothing to publish when nothing changed since.
  Client main(publisher.name());
  main.BeginVersion(second.c_str());
  RvXmlLibManager run;
  // The same version is given as start and end, an interval that holds no changes.
  run.InitTaskExport(main, 7, second.c_str(), second.c_str(), 0, 3, 1, directory.path().c_str(), 0,
                     nullptr, nullptr, "again", 0, nullptr, 16, 0xFFFFFFFF, 1, 1, nullptr, 0, 0);
  // Starts at 1, so the 0 expected below must have been written by the call.
  uint64_t count = 1;
  EXPECT_EQ(XmlPp_GatherSchemaStats(run, &count, nullptr, nullptr, 1, nullptr), RVXML_SUCCESS)
      << RvXMLError();
  EXPECT_EQ(count, 0u);
  main.EndVersion();
}

}  // namespace
}  // namespace rv::test
