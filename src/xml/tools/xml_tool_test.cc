// rv_xml against real servers: a database exported and imported through the command line, by one
// task and by two; a damaged document refused by parse and by import; the usage errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ravonel/xml.h"
#include "runtime/status.h"
#include "support/client.h"
#include "support/scratch.h"
#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

// The counts in the tests follow from this number: 24 people (every fifth) keep their defaults and
// 40 (every third) have a second friend. Several tests also name keys directly, such as 116 to 119
// for "key > 115".
constexpr int kPeople = 120;

// Attributes of further types, compared byte for byte.
struct ValueDef {
  const char* name;
  RvTypeCode type;
};
constexpr ValueDef kValues[] = {{"flag", RV_BOOLEAN},       {"large", RV_LONG},
                                {"real", RV_DOUBLE},        {"moment", RV_TIMESTAMP},
                                {"span", RV_INTERVAL},      {"amount", RV_NUMERIC},
                                {"scores", RV_INTEGER_LIST}};

// The Person class, in a namespace when one is given.
RvOid DefinePerson(Client& designer, RvOid name_space = 0) {
  const RvOid person = designer.DefineClass("Person");
  if (name_space) designer.Link(person, "RvNamespaceClassOf", name_space);
  designer.DefineAttribute(person, "key", RV_INTEGER);
  designer.DefineAttribute(person, "name", RV_STRING);
  designer.DefineAttribute(person, "photo", RV_BYTES);
  for (const ValueDef& def : kValues) {
    const RvOid attribute = designer.DefineAttribute(person, def.name, def.type);
    // Only the numeric attribute needs more than its type code. Its precision 12 and scale 3 must
    // agree with the values that SetValues builds with the same two numbers.
    if (def.type != RV_NUMERIC) continue;
    RvOid type = 0;
    designer.Check(RvCtx_GetAttributeType(designer, &type, attribute));
    designer.SetIntegers(type, "RvPrecisionScale", {12, 3});
  }
  // Both ends are in Person. Populate links only "friends"; Contents reads "friendOf" too, so the
  // inverse side is checked without being written by hand.
  designer.DefineRelationship({person, "friends", true}, {person, "friendOf", true});
  return person;
}

void DefineSchema(const std::string& database) {
  Client designer(database, DATA_DEFINITION);
  designer.Begin();
  DefinePerson(designer);
  designer.Commit();
}

// Values of every further type that differ from one person to the next.
void SetValues(Client& client, RvOid person, int i) {
  const RvBoolean flag = i % 2;
  // Needs more than 32 bits: person 1 gets 1099511627776 - 7 = 1099511627769. A value cut to an
  // integer on its way through a document would show up in Raw.
  const int64_t large = (int64_t{1} << 40) * i - 7;
  const double real = i * 1.5 + 0.1;
  RvTimestamp moment{};
  // The day stays between 1 and 28, so each date exists in February, and the fraction is at most
  // 119 * 1001 = 119119, which fits six digits. Person 119 gets 2024-02-08 13:14:15.119119.
  client.Check(RvTimestampBuild(
      &moment, sts_format("2024-02-%02d 13:14:15.%06d", 1 + i % 28, i * 1001).c_str(), 1));
  RvInterval span{};
  client.Check(RvIntervalBuild(&span, sts_format("-%d 04:05:06.000007", i).c_str()));
  RvNumeric amount{};
  // Three decimals, as many as the scale holds, so nothing is rounded: person 1 gets -37.125 and
  // person 119 gets -4403.125.
  client.Check(RvNumericBuild(&amount, sts_format("-%d.125", i * 37).c_str(), 12, 3));
  // Three elements for each person that has values. The test of a declared size limits the list to
  // 2 and expects the refusal to name the size 3, so the length here matters there.
  const std::vector<int32_t> scores = {i, -i, i * i};
  client.Check(RvCtxSetValue(client, person, "flag", RV_BOOLEAN, &flag, 0));
  client.Check(RvCtxSetValue(client, person, "large", RV_LONG, &large, 0));
  client.Check(RvCtxSetValue(client, person, "real", RV_DOUBLE, &real, 0));
  client.Check(RvCtxSetValue(client, person, "moment", RV_TIMESTAMP, &moment, 0));
  client.Check(RvCtxSetValue(client, person, "span", RV_INTERVAL, &span, 0));
  client.Check(RvCtxSetValue(client, person, "amount", RV_NUMERIC, &amount, 0));
  client.SetIntegers(person, "scores", scores);
}

// A value's bytes in hexadecimal, and whether it is the default.
std::string Raw(Client& client, RvOid oid, const char* attribute) {
  RvTypeCode type = 0;
  uint32_t size = 0, rank = 0;
  RvBoolean is_default = 0;
  // Called without a buffer first, to learn the size and whether the value is the default; the
  // second call fetches the bytes.
  client.Check(RvCtxGetValue(client, oid, attribute, &type, nullptr, &rank, &size, &is_default));
  // One byte more than the value, so that data() points to real storage even for an empty value.
  // The loop below reads only as many bytes as the second call left in `room`.
  std::vector<uint8_t> bytes(size + 1);
  uint32_t room = size + 1;
  client.Check(RvCtxGetValue(client, oid, attribute, &type, bytes.data(), &rank, &room, nullptr));
  // The prefix keeps an unset attribute apart from one that was set to the same bytes, so an
  // import that stores defaults as explicit values would not compare equal.
  std::string text = is_default ? "default:" : "";
  for (uint32_t b = 0; b < room; ++b) text += sts_format("%02x", bytes[b]);
  return text;
}

void Populate(const std::string& database) {
  Client client(database);
  client.Begin();
  std::vector<RvOid> people;
  for (int i = 0; i < kPeople; ++i) {
    const RvOid person = client.Create("Person");
    people.push_back(person);
    client.Set(person, "key", i);
    // The name holds '<', '>' and '&', characters that a document must escape on export and
    // restore on import.
    client.Set(person, "name", "person <" + std::to_string(i) + "> & co");
    // Between 200 and 319 bytes, each photo of its own length and content: person 1 has 201 bytes
    // that begin 1, 8, 15. The values wrap at 256, so they include bytes that are no printable
    // text.
    std::vector<uint8_t> photo(200 + i);
    for (size_t b = 0; b < photo.size(); ++b) photo[b] = static_cast<uint8_t>(b * 7 + i);
    client.Check(RvCtxSetValue(client, person, "photo", RV_BYTES, photo.data(), 1,
                               static_cast<uint32_t>(photo.size())));
    if (i % 5 == 0) continue;  // the others keep their defaults
    SetValues(client, person, i);
  }
  // A cycle through every person, and one more friend for every third.
  for (int i = 0; i < kPeople; ++i) {
    // Links come in a second pass because a person may point to one with a higher index, which
    // must exist first. Person 119 closes the cycle to 0. Person 0 gets friends 1 and 7, and
    // person 117 gets 118 and, past the end, 4.
    client.Link(people[i], "friends", people[(i + 1) % kPeople]);
    if (i % 3 == 0) client.Link(people[i], "friends", people[(i + 7) % kPeople]);
  }
  client.Commit();
}

// Every value and successor list, by key; with `ordered` false the successors as sets.
std::map<int32_t, std::string> Contents(const std::string& database, bool ordered = true,
                                        const char* class_name = "Person") {
  Client client(database);
  client.BeginVersion();
  // Keyed by the "key" attribute and not by object id, since an import creates objects with ids of
  // the target's own. Successors are written down by their keys for the same reason, which lets
  // the maps of two databases be compared directly.
  std::map<int32_t, std::string> contents;
  for (const RvOid oid : client.Instances(class_name)) {
    std::ostringstream text;
    text << client.String(oid, "name");
    text << " photo " << client.Digest(oid, "photo");
    for (const ValueDef& def : kValues)
      text << " " << def.name << " " << Raw(client, oid, def.name);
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
    // A second object with the same key would overwrite the first entry and go unseen. This check
    // is what makes the comparisons in the tests notice an object that was loaded twice.
    EXPECT_FALSE(contents.contains(key)) << key;
    contents[key] = text.str();
  }
  client.EndVersion();
  return contents;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Read whole and in binary mode, so that offsets and line counts worked out in the text hold for
  // the bytes on disk.
  return {std::istreambuf_iterator<char>(in), {}};
}

// The value of an attribute of a document's processing instruction, and its place.
size_t InstructionValue(const std::string& text, const std::string& name, std::string* value) {
  // Looks for the first place where name=" occurs, anywhere in the text. For an attribute written
  // as a="V1" the value becomes V1 and the result is the offset of the V, which is where
  // SetInstructionValue replaces. When the name is missing, the result is npos and *value is left
  // as it was.
  const std::string head = name + "=\"";
  const size_t at = text.find(head);
  if (at == std::string::npos) return at;
  const size_t begin = at + head.size();
  *value = text.substr(begin, text.find('"', begin) - begin);
  return begin;
}

// Gives the instruction attribute `name` of the document at `path` the value `value`.
void SetInstructionValue(const std::string& path, const std::string& name,
                         const std::string& value) {
  std::string text = Read(path), old;
  const size_t at = InstructionValue(text, name, &old);
  ASSERT_NE(at, std::string::npos) << name;
  // Replaces just the old value between its quotes, so the new one may be longer or shorter.
  text.replace(at, old.size(), value);
  // The stream is a temporary: it is flushed and closed at the end of this statement, before a
  // tool is started on the file. The other one-line writes in these tests rely on the same rule.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A plain document of `count` people with keys from `first`, and, when `bad` is set, one more
// whose key is no number. Each person takes four lines, after three of the document's own.
void WritePeople(const std::string& path, int first, int count, bool bad = false) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\"?>\n<RvContainer>\n";
  for (int key = first; key < first + count; ++key) {
    out << "<Person>\n<key RvBasicType=\"RV_INTEGER\">" << key
        << "</key>\n<name RvBasicType=\"RV_STRING\">p " << key << "</name>\n</Person>\n";
  }
  // The bad person comes last, so all the good ones have been read when the import meets it, and
  // with a commit count some of them are already stored.
  if (bad) out << "<Person>\n<key RvBasicType=\"RV_INTEGER\">12abc</key>\n</Person>\n";
  out << "</RvContainer>\n";
}

int64_t CountPeople(const std::string& database) {
  return SqlClient(database).QueryIntegers("SELECT COUNT(*) FROM Person").at(0);
}

// The count that a failed import's report gives before `words`, or -1.
int64_t CountBefore(const std::string& report, const std::string& words) {
  const size_t at = report.find(words);
  if (at == std::string::npos) return -1;
  // Walks back over the digits in front of the words. In "400 top-level objects", with words that
  // begin with the blank, `at` is the blank and `start` the 4, which gives 400. When no digit
  // stands there, start equals at and the result is -1.
  const size_t start = report.find_last_not_of("0123456789", at - 1) + 1;
  return start < at ? std::stoll(report.substr(start, at - start)) : -1;
}

class XmlToolTest : public ::testing::Test {
 protected:
  // The installation and the filled source are built once for a test suite, because starting and
  // filling a server is slow compared to reading from it. The tests share the source, so they may
  // only read and export it. The suite of the derived class runs this again for itself.
  static void SetUpTestSuite() {
    installation_ = new Installation;
    source_ = new TestServer(*installation_, {.name = "xmltoolsource"});
    DefineSchema(source_->name());
    Populate(source_->name());
  }
  static void TearDownTestSuite() {
    // The server goes first, since it was created on the installation.
    delete source_;
    delete installation_;
  }

  // A fresh server with the Person schema and no objects. The name must differ between targets
  // that live at the same time, which is why tests with several cases add a counter. Tests that
  // need other classes add them beside Person.
  std::unique_ptr<TestServer> Target(const std::string& name) {
    auto target = std::make_unique<TestServer>(*installation_, ServerOptions{.name = name});
    DefineSchema(target->name());
    return target;
  }

  static ProgramResult Xml(const std::vector<std::string>& words) {
    std::vector<std::string> command = {"rv_xml"};
    command.insert(command.end(), words.begin(), words.end());
    // Runs the real program to its end and gives back its exit status and output, so the tests see
    // what a user of the command line would see.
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
  // The second case covers work split between two tasks and media kept outside the document. Its
  // expected contents are the same as those of the first, including the order of the successors,
  // so parallel work may not change that order.
  const Case cases[] = {{"one task, media inline", {"-e"}, {}},
                        {"two tasks, media in files", {"-p", "2"}, {"-p", "2"}}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case: the files of an earlier export, its media among them, cannot be
    // picked up by the next import.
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
    // One comparison covers names, photo digests, the raw bytes of the further types and both
    // directions of the relationship.
    EXPECT_EQ(Contents(target->name()), expected);
  }
}

// A selection exports each object that the statement chose once, whether the rows are the library's
// (where a path to many gives an object several rows) or the server's (DISTINCT, whose first
// column holds the object's id as text).
TEST_F(XmlToolTest, ASelectionExportsEachChosenObjectOnce) {
  struct Case {
    const char* query;
    std::vector<int> keys;
  };
  // Persons 0 and 3 have two friends each.
  const Case cases[] = {
      {"SELECT p, p.friends.key FROM Person p WHERE p.key < 4", {0, 1, 2, 3}},
      {"SELECT DISTINCT p FROM Person p WHERE p.key > 115", {116, 117, 118, 119}},
      {"SELECT p FROM Person p WHERE p.key < 0", {}},
  };
  ScratchDirectory directory;
  const std::string document = directory / "a.xml";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const ProgramResult exported =
        Xml({"-d", source_->name(), "export", "-f", document, "-q", c.query});
    ASSERT_EQ(exported.status, 0) << exported.output;
    std::vector<int> keys;
    const std::string text = Read(document);
    // Collects the number behind each "<key>"; 5 is the length of that tag. The list is sorted but
    // keeps duplicates, so an object exported twice makes the comparison fail.
    for (size_t at = text.find("<key>"); at != std::string::npos; at = text.find("<key>", at + 1)) {
      keys.push_back(atoi(text.c_str() + at + 5));
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.keys) << text.substr(0, 2000);
  }

  // A name is no object, so there is nothing to export. The tool only learns this from the
  // statement's result, yet it ends with 4, the status of a usage error.
  const ProgramResult names = Xml({"-d", source_->name(), "export", "-f", document, "-q",
                                   "SELECT DISTINCT p.name FROM Person p"});
  EXPECT_EQ(names.status, 4) << names.output;
  EXPECT_NE(names.output.find("The first column of the SQL statement must be an object"),
            std::string::npos)
      << names.output;
}

TEST_F(XmlToolTest, ADamagedDocumentIsRefusedWithItsLineAndLoadsNothing) {
  ScratchDirectory directory;
  const std::string document = directory / "a.xml";
  ASSERT_EQ(Xml({"-d", source_->name(), "export", "-f", document, "-a", "-e"}).status, 0);

  // An end tag in the middle of the document loses its '>'.
  std::string text = Read(document);
  // Starting from the middle leaves complete objects in front of the damage, so the parser has
  // already accepted part of the document when it fails.
  size_t at = text.find("</", text.size() / 2);
  ASSERT_NE(at, std::string::npos);
  const size_t close = text.find('>', at);
  text.erase(close, 1);
  // Counts the line breaks in front of the removed '>' and adds one, since lines are numbered from
  // 1.
  const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + close, '\n'));
  const std::string broken = directory / "broken.xml";
  std::ofstream(broken, std::ios::binary) << text;

  const ProgramResult parsed = Xml({"parse", "-f", broken});
  EXPECT_EQ(parsed.status, 3) << parsed.output;
  const std::string prefix = "Parsing error at line ";
  const size_t reported = parsed.output.find(prefix);
  ASSERT_NE(reported, std::string::npos) << parsed.output;
  const int reported_line = atoi(parsed.output.c_str() + reported + prefix.size());
  // The missing '>' may be noticed on the line of the tag or only on the one after it, so both are
  // accepted.
  EXPECT_GE(reported_line, line);
  EXPECT_LE(reported_line, line + 1);
  EXPECT_NE(parsed.output.find("in the file '" + broken + "'"), std::string::npos);

  const ProgramResult whole = Xml({"-v", "parse", "-f", document});
  EXPECT_EQ(whole.status, 0) << whole.output;
  const std::string read = "  [STAT] Number of XML objects read: ";
  const size_t count = whole.output.find(read);
  ASSERT_NE(count, std::string::npos) << whole.output;
  // The undamaged document is parsed too, to show that the refusal above comes from the one
  // missing character and not from the export.
  EXPECT_GT(atoi(whole.output.c_str() + count + read.size()), 0) << whole.output;

  auto target = Target("xmltoolbroken");
  // With -o the whole import is one transaction, so the objects in front of the damage must not
  // remain either.
  const ProgramResult imported = Xml({"-d", target->name(), "import", "-f", broken, "-o"});
  EXPECT_EQ(imported.status, 3) << imported.output;
  EXPECT_NE(imported.output.find("Error in Importing a XML Document"), std::string::npos);
  EXPECT_TRUE(Contents(target->name()).empty());
}

// A value that its object cannot take is reported at the line of that object's start tag, wherever
// the batch or the commit around it ends.
TEST_F(XmlToolTest, AnObjectThatCannotBeStoredIsReportedAtItsLine) {
  auto target = Target("xmltoolfaultline");
  SqlClient(target->name()).Run("CREATE CLASS Pt (k INTEGER, f FLOAT)", "COMMIT");
  const auto document = [](int objects, int fault, const std::string& bad) {
    std::string text =
        "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\"?>\n<RvContainer>\n";
    for (int i = 1; i <= objects; ++i) {
      // Each object takes four lines: start tag, k, the f value or the bad text, end tag. In the
      // second case the bad text is two lines long, but it stands behind the start tag whose line
      // is expected, so the arithmetic below still holds.
      text += sts_format("<Pt>\n<k>%d</k>\n%s</Pt>\n", i, i == fault ? bad : "<f>0.5</f>\n");
    }
    return text + "</RvContainer>\n";
  };
  struct Case {
    int objects, fault;
    std::string bad;
    std::vector<std::string> options;
  };
  // The faults sit at the first object, in the middle of a batch of 4, and past two commits of 10.
  // The second case repeats k, while the others give text that is no number.
  const Case cases[] = {
      {3, 1, "<f>abc</f>\n", {}},
      {3, 2, "<f>1.5</f>\n<k>9</k>\n", {}},
      {40, 17, "<f>0.5x</f>\n", {"-x", "4"}},
      {40, 30, "<k>xyz</k>\n", {"-c", "10", "-x", "2"}},
  };
  ScratchDirectory directory;
  for (const Case& c : cases) {
    const std::string path = directory / "fault.xml";
    std::ofstream(path, std::ios::binary) << document(c.objects, c.fault, c.bad);
    // The document's three opening lines, then four lines an object.
    const int line = 3 + 4 * (c.fault - 1) + 1;
    std::vector<std::string> words = {"-d", target->name(), "import", "-f", path};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const ProgramResult imported = Xml(words);
    SCOPED_TRACE(imported.output);
    EXPECT_EQ(imported.status, 3);
    EXPECT_NE(imported.output.find(
                  sts_format("Processing error around line %d in file %s\n", line, path)),
              std::string::npos);
  }

  // Tasks of a parallel import: the segment and the line of the object in it.
  SqlClient filler(target->name());
  // Enough objects to have a value in the second half of a segment of the parallel export, which
  // is where the damage goes.
  for (int i = 0; i < 100; ++i) filler.Run(sts_format("INSERT INTO Pt VALUES (%d, 0.5)", i));
  filler.Run("COMMIT");
  const std::string whole = directory / "whole.xml";
  ASSERT_EQ(Xml({"-d", target->name(), "export", "-f", whole, "-a", "-p", "2"}).status, 0);
  const std::string segment = directory / "whole_xds_a001.xml";
  std::string text = Read(segment);
  // Exported floats are written with six decimals, so 0.5 appears as 0.500000. The search includes
  // the end tag to hit an f value, and the replacement below covers only the 8 characters of the
  // number.
  const size_t value = text.find("0.500000</f>", text.size() / 2);
  ASSERT_NE(value, std::string::npos);
  text.replace(value, 8, "0.5x");
  // Goes back from the damaged value to the start tag of its object; the + 1 steps over the line
  // break that the search includes. The count on the next line then gives the line of that tag.
  const size_t start = text.rfind("\n<Pt", value) + 1;
  const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + start, '\n'));
  std::ofstream(segment, std::ios::binary | std::ios::trunc) << text;
  // A second, empty target, because the first already holds the objects of the earlier cases.
  auto other = Target("xmltoolfaultline2");
  SqlClient(other->name()).Run("CREATE CLASS Pt (k INTEGER, f FLOAT)", "COMMIT");
  const ProgramResult imported = Xml({"-d", other->name(), "import", "-f", whole, "-p", "2"});
  EXPECT_EQ(imported.status, 3) << imported.output;
  EXPECT_NE(imported.output.find(
                sts_format("Processing error around line %d in file whole_xds_a001.xml\n", line)),
            std::string::npos)
      << imported.output;
}

// A value beyond a size that the target's schema declares is refused by the import, which says so
// and fails; the store of the objects is not reported as done.
TEST_F(XmlToolTest, AValueBeyondItsDeclaredSizeFailsTheImport) {
  ScratchDirectory directory;
  const std::string document = directory / "a.xml";
  ASSERT_EQ(Xml({"-d", source_->name(), "export", "-f", document, "-a", "-e"}).status, 0);

  auto target = Target("xmltoolsized");
  {
    // The block closes the designer's connection, after its commit, before the import starts
    // against the same database.
    Client designer(target->name(), DATA_DEFINITION);
    designer.Begin();
    RvOid scores = 0;
    designer.Check(RvCtxGetClassAttribute(designer, &scores, "Person", "scores"));
    RvOid type = 0;
    designer.Check(RvCtx_GetAttributeType(designer, &type, scores));
    // Lowers the limit of the list to 2 elements in the target only. The source's people hold
    // three scores, so the exported document is correct in itself and only this schema refuses it.
    designer.SetIntegers(type, "RvMaxElements", {2});
    designer.Commit();
  }
  const ProgramResult imported = Xml({"-d", target->name(), "import", "-f", document, "-o"});
  EXPECT_NE(imported.status, 0) << imported.output;
  EXPECT_NE(imported.output.find("INVALATTSIZE, Invalid size 3 for attribute"), std::string::npos)
      << imported.output;
  // The import ran in one transaction, so people without scores, who would fit the schema, are
  // absent as well.
  EXPECT_TRUE(Contents(target->name()).empty());
}

// Objects that references name and the document never defines are made without values: every
// import says how many, by the tool in each of its modes and by the library call.
TEST_F(XmlToolTest, ReferencesToObjectsTheDocumentNeverDefinesAreCountedByEveryImport) {
  // Person 1 names 2, 3 and 4 as friends, and only 2 is defined further down. This leaves the two
  // objects 3 and 4 of the expected warning, and four stored people in all.
  const std::string document =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" oid=\"yes\"?>\n"
      "<RvContainer>\n"
      "<Person oid=\"1\">\n<key>1</key>\n<Person oid=\"2\" RvRelationship=\"friends\"/>\n"
      "<Person oid=\"3\" RvRelationship=\"friends\"/>\n"
      "<Person oid=\"4\" RvRelationship=\"friends\"/>\n</Person>\n"
      "<Person oid=\"2\">\n<key>2</key>\n</Person>\n"
      "</RvContainer>\n";
  const std::string said =
      "2 object(s) named by references were not defined in the document; they were created "
      "without values";
  ScratchDirectory directory;
  const std::string path = directory / "dangling.xml";
  std::ofstream(path, std::ios::binary) << document;
  // Without options the import commits by its own rules, with -o in a single transaction. The
  // warning and the stored objects must be the same.
  const std::vector<std::string> modes[] = {{}, {"-o"}};
  int n = 0;
  for (const auto& mode : modes) {
    SCOPED_TRACE(testing::PrintToString(mode));
    auto target = Target("xmltooldangling" + std::to_string(n++));
    std::vector<std::string> words = {"-d", target->name(), "import", "-f", path};
    words.insert(words.end(), mode.begin(), mode.end());
    const ProgramResult imported = Xml(words);
    EXPECT_EQ(imported.status, 0) << imported.output;
    EXPECT_NE(imported.output.find("[WARNING] " + said), std::string::npos) << imported.output;
    Client reader(target->name());
    reader.BeginVersion();
    EXPECT_EQ(reader.Instances("Person").size(), 4u);
    reader.EndVersion();
  }

  auto target = Target("xmltooldanglingcall");
  Client client(target->name());
  client.Begin();
  uint32_t parsed = 0, created = 0;
  // The library call works in the caller's transaction, which the caller commits afterwards. It
  // succeeds and leaves the warning as its message, so RvXMLError has something to say after a
  // success.
  ASSERT_EQ(RvXMLImportXML(client, &parsed, &created, nullptr, nullptr, document.c_str(), 0),
            RVXML_SUCCESS)
      << RvXMLError();
  EXPECT_EQ(RvXMLError(), said);
  // Only the two people that the document defines are counted, not the two that were made for
  // references.
  EXPECT_EQ(parsed, 2u);
  client.Commit();
  // A document whose references are all defined leaves no such word.
  client.Begin();
  const std::string whole =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\"?>\n"
      "<RvContainer>\n<Person>\n<key>5</key>\n</Person>\n</RvContainer>\n";
  // Clears the message of the call before. Otherwise the old warning could still be there and the
  // check below would fail for a document that has none.
  RvXMLSignal(RVXML_SUCCESS);
  ASSERT_EQ(RvXMLImportXML(client, &parsed, &created, nullptr, nullptr, whole.c_str(), 0),
            RVXML_SUCCESS)
      << RvXMLError();
  EXPECT_EQ(std::string(RvXMLError()).find("were not defined"), std::string::npos) << RvXMLError();
  client.Commit();
}

// An object that a reference names, that the document never defines and that its class refuses
// without values (here a code that takes no null) is not committed, also by a whole document,
// which stores without the client's checks: it goes, and with it the reference to it, and the
// warning names it. One that its class takes empty stays, as above.
TEST_F(XmlToolTest, AnUndefinedObjectThatItsClassRefusesEmptyIsLeftOut) {
  // Employee 1 names company 77, which is never defined and whose code may not be null. Employee 2
  // names company 78, which follows later. Person 3 names person 4, never defined either, but a
  // Person may be empty. So 77 has to go while 4 stays.
  const std::string document =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" oid=\"yes\" full=\"yes\" "
      "count=\"6\"?>\n"
      "<RvContainer>\n"
      "<Em oid=\"1\">\n<k>1</k>\n<Co oid=\"77\" RvRelationship=\"employer\"/>\n</Em>\n"
      "<Em oid=\"2\">\n<k>2</k>\n<Co oid=\"78\" RvRelationship=\"employer\"/>\n</Em>\n"
      "<Co oid=\"78\">\n<code>5</code>\n</Co>\n"
      "<Person oid=\"3\">\n<key>3</key>\n<Person oid=\"4\" RvRelationship=\"friends\"/>\n"
      "</Person>\n</RvContainer>\n";
  const std::string said =
      "1 object(s) named by references were not defined in the document; they were created "
      "without values; 1 object(s) named by references were not defined in the document and "
      "their classes take no object without values; they were removed, and the references to "
      "them left out: Co oid=\"77\"";
  ScratchDirectory directory;
  const std::string path = directory / "dangling.xml";
  std::ofstream(path, std::ios::binary) << document;
  int n = 0;
  // Builds a new target with these classes for each run, since every run loads the same document.
  // The counter is captured by reference, so the names differ between calls.
  const auto target_with_companies = [&] {
    auto target = Target("xmltoolleftout" + std::to_string(n++));
    SqlClient(target->name())
        .Run("CREATE CLASS Co (code INTEGER NOT NULL, staff RELATIONSHIP (Em) INVERSE Em.employer)",
             "CREATE CLASS Em (k INTEGER, employer RELATIONSHIP (Co) CARDINALITY (0, 1) "
             "INVERSE Co.staff)",
             "CREATE UNIQUE INDEX co_code ON Co (code)", "COMMIT");
    return target;
  };
  const auto expect_left_out = [&](const std::string& database) {
    SqlClient sql(database);
    // Both employees stay, but only number 2 has an employer left, company 78 with code 5. The two
    // people are the defined one and the empty one made for the reference.
    EXPECT_EQ(sql.QueryIntegers("SELECT c.code FROM Co c"), Integers{5});
    EXPECT_EQ(sql.QueryIntegers("SELECT e.k FROM Em e ORDER BY e.k"), (Integers{1, 2}));
    EXPECT_EQ(sql.QueryIntegers("SELECT e.k FROM Em e WHERE e.employer.code = 5"), Integers{2});
    EXPECT_EQ(sql.QueryIntegers("SELECT COUNT(*) FROM Person p").at(0), 2);
  };
  const std::vector<std::string> modes[] = {{}, {"-o"}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(testing::PrintToString(mode));
    auto target = target_with_companies();
    std::vector<std::string> words = {"-d", target->name(), "import", "-f", path};
    words.insert(words.end(), mode.begin(), mode.end());
    const ProgramResult imported = Xml(words);
    EXPECT_EQ(imported.status, 0) << imported.output;
    EXPECT_NE(imported.output.find("[WARNING] " + said), std::string::npos) << imported.output;
    expect_left_out(target->name());
  }
  // A document that is not whole is checked at each commit: one transaction removes the object
  // before its commit, a commit in batches refuses it.
  const std::string partial = directory / "partial.xml";
  std::string text = document;
  // Cuts the one attribute out and keeps everything else, so the two documents differ only in
  // whether they claim to be whole.
  text.replace(text.find(" full=\"yes\""), std::strlen(" full=\"yes\""), "");
  std::ofstream(partial, std::ios::binary) << text;
  for (const bool one_transaction : {true, false}) {
    SCOPED_TRACE(one_transaction);
    auto target = target_with_companies();
    std::vector<std::string> words = {"-d", target->name(), "import", "-f", partial};
    if (one_transaction) words.push_back("-o");
    const ProgramResult imported = Xml(words);
    if (one_transaction) {
      EXPECT_EQ(imported.status, 0) << imported.output;
      EXPECT_NE(imported.output.find("[WARNING] " + said), std::string::npos) << imported.output;
      expect_left_out(target->name());
    } else {
      EXPECT_NE(imported.status, 0) << imported.output;
      EXPECT_NE(imported.output.find("NONULLVALUE"), std::string::npos) << imported.output;
      // The object without a code makes its commit fail, and company 78 from the same document is
      // not stored either.
      EXPECT_EQ(SqlClient(target->name()).QueryIntegers("SELECT COUNT(*) FROM Co c").at(0), 0);
    }
  }

  auto target = target_with_companies();
  Client client(target->name());
  client.Begin();
  uint32_t parsed = 0, created = 0;
  ASSERT_EQ(RvXMLImportXML(client, &parsed, &created, nullptr, nullptr, document.c_str(), 0),
            RVXML_SUCCESS)
      << RvXMLError();
  // The library call must give exactly the words of the tool, here without the [WARNING] in front.
  EXPECT_EQ(RvXMLError(), said);
  client.Commit();
  expect_left_out(target->name());
}

// References that point forward, past the commits of a document that is not whole, to objects
// that their class refuses without values: the commits wait until the document has defined them,
// and the import keeps every object.
TEST_F(XmlToolTest, AForwardReferencePastACommitWaitsForItsObject) {
  std::string document =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" oid=\"yes\"?>\n"
      "<RvContainer>\n";
  constexpr int kEmployees = 40;
  for (int i = 1; i <= kEmployees; ++i) {
    // Employee i works for company 1000 + i % 4, so the first four employees already name all four
    // companies, and none of them is defined until all 40 employees have been read.
    document += sts_format(
        "<Em oid=\"%d\">\n<k>%d</k>\n<Co oid=\"%d\" RvRelationship=\"employer\"/>\n"
        "</Em>\n",
        i, i, 1000 + i % 4);
  }
  for (int c = 0; c < 4; ++c) {
    document += sts_format("<Co oid=\"%d\">\n<code>%d</code>\n</Co>\n", 1000 + c, c);
  }
  document += "</RvContainer>\n";
  ScratchDirectory directory;
  const std::string path = directory / "forward.xml";
  std::ofstream(path, std::ios::binary) << document;
  // A class that takes no object without its value, and one whose objects made ahead would share
  // a unique key, their default.
  int made = 0;
  // In the second form the companies made ahead of their definition would all hold the default 7
  // and collide in the unique key, so committing them early would fail even though no value is
  // null.
  for (const char* code :
       {"code INTEGER NOT NULL", "code INTEGER DEFAULT 7 NOT NULL, UNIQUE (code)"}) {
    SCOPED_TRACE(code);
    auto target = Target("xmltoolforward" + std::to_string(made++));
    SqlClient(target->name())
        .Run(std::string("CREATE CLASS Co (") + code +
                 ", staff RELATIONSHIP (Em) INVERSE Em.employer)",
             "CREATE CLASS Em (k INTEGER, employer RELATIONSHIP (Co) CARDINALITY (0, 1) "
             "INVERSE Co.staff)",
             "COMMIT");
    // A commit is due every few objects, and a batch holds one.
    const ProgramResult imported =
        Xml({"-d", target->name(), "import", "-f", path, "-c", "4", "-x", "1"});
    EXPECT_EQ(imported.status, 0) << imported.output;
    EXPECT_EQ(imported.output.find("WARNING"), std::string::npos) << imported.output;
    SqlClient sql(target->name());
    // The codes are those of the document. A company left with the default 7, or one stored twice,
    // would change this list.
    EXPECT_EQ(sql.QueryIntegers("SELECT c.code FROM Co c ORDER BY c.code"), (Integers{0, 1, 2, 3}));
    EXPECT_EQ(sql.QueryIntegers("SELECT COUNT(*) FROM Em e WHERE e.employer.code = 2").at(0),
              kEmployees / 4);
  }
}

// A whole document is stored with the checks that every other path runs: an object without its
// NOT NULL list or its one required successor, or with two successors of a to-one relationship,
// fails the import naming the document's object and its line, and the database keeps none of it.
// Where the other side of a pair lists an object's required successor after a commit was due, the
// commit waits and the document loads.
TEST_F(XmlToolTest, AWholeDocumentKeepsNothingThatItsSchemaRefuses) {
  const std::string head =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" oid=\"yes\" "
      "full=\"yes\"?>\n<RvContainer>\n";
  const auto q = [](int oid) {
    return sts_format("<Q oid=\"%d\">\n<name>q%d</name>\n</Q>\n", oid, oid);
  };
  struct Case {
    const char* name;
    std::string body;
    const char* refused;  // empty: the document loads
  };
  // P asks for a list and for just one Q. The first three cases break one of these rules each: a
  // list that is null, no successor, two successors. The last keeps both, to show that the schema
  // does take such a document.
  const Case cases[] = {
      {"no list",
       "<P oid=\"12\">\n<name>p</name>\n<Q oid=\"13\" RvRelationship=\"q\"/>\n</P>\n" + q(13),
       "NONULLVALUE"},
      {"no successor", "<P oid=\"12\">\n<name>p</name>\n<li>1</li>\n</P>\n", "INVALSUCCSNB"},
      {"two successors",
       "<P oid=\"12\">\n<name>p</name>\n<li>1</li>\n<Q oid=\"13\" RvRelationship=\"q\"/>\n"
       "<Q oid=\"14\" RvRelationship=\"q\"/>\n</P>\n" +
           q(13) + q(14),
       "INVALSUCCSNB"},
      {"valid",
       "<P oid=\"12\">\n<name>p</name>\n<li>1</li>\n<Q oid=\"13\" RvRelationship=\"q\"/>\n</P>\n" +
           q(13),
       ""},
  };
  ScratchDirectory directory;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = Target("xmltoolwhole" + std::to_string(n++));
    SqlClient(target->name())
        .Run("CREATE CLASS Q (name STRING, ps RELATIONSHIP (P) INVERSE P.q)",
             "CREATE CLASS P (name STRING, li LIST(INTEGER) NOT NULL, q RELATIONSHIP (Q) "
             "CARDINALITY (1, 1) INVERSE Q.ps)",
             "COMMIT");
    const std::string path = directory / (std::to_string(n) + ".xml");
    std::ofstream(path, std::ios::binary) << head << c.body << "</RvContainer>\n";
    // Both modes run against the same target. For refused documents this works because the first
    // run must leave nothing behind. The valid one stops after its first run, since a second would
    // load it again.
    for (const bool one_transaction : {false, true}) {
      std::vector<std::string> words = {"-d", target->name(), "import", "-f", path};
      if (one_transaction) words.push_back("-o");
      const ProgramResult imported = Xml(words);
      if (*c.refused) {
        EXPECT_EQ(imported.status, 2) << imported.output;
        EXPECT_NE(imported.output.find(c.refused), std::string::npos) << imported.output;
        // The message with the document's id and line is only asked of the run without -o. The
        // refusal itself and the empty database are asked of both.
        if (!one_transaction) {
          EXPECT_NE(imported.output.find("the document's object oid=\"12\" at line 4 of "),
                    std::string::npos)
              << imported.output;
        }
        EXPECT_EQ(SqlClient(target->name()).QueryIntegers("SELECT COUNT(*) FROM P p").at(0), 0);
      } else {
        EXPECT_EQ(imported.status, 0) << imported.output;
        break;
      }
    }
  }

  // Companies that require a staff, each listed by its employees only: the employees come past
  // the commit that the companies made due.
  auto target = Target("xmltoolwholestaff");
  SqlClient(target->name())
      .Run(
          "CREATE CLASS Em (k INTEGER, employer RELATIONSHIP (Co) CARDINALITY (0, 1) INVERSE "
          "Co.staff)",
          "CREATE CLASS Co (code INTEGER, staff RELATIONSHIP (Em) CARDINALITY (1, 100) INVERSE "
          "Em.employer)",
          "COMMIT");
  std::string document = head;
  // The companies come first and do not mention any employee. With a commit due every 2 objects,
  // the first falls due while the companies read so far have no staff, which their class requires.
  for (int c = 0; c < 4; ++c)
    document += sts_format("<Co oid=\"%d\">\n<code>%d</code>\n</Co>\n", 100 + c, c);
  for (int i = 1; i <= 20; ++i) {
    document += sts_format(
        "<Em oid=\"%d\">\n<k>%d</k>\n<Co oid=\"%d\" RvRelationship=\"employer\"/>\n</Em>\n", i, i,
        100 + i % 4);
  }
  const std::string staff = directory / "staff.xml";
  std::ofstream(staff, std::ios::binary) << document << "</RvContainer>\n";
  const ProgramResult imported =
      Xml({"-d", target->name(), "import", "-f", staff, "-c", "2", "-x", "1"});
  EXPECT_EQ(imported.status, 0) << imported.output;
  SqlClient sql(target->name());
  // Company 103 has code 3 and is named by the employees with i % 4 = 3, which are 3, 7, 11, 15
  // and 19.
  EXPECT_EQ(sql.QueryIntegers("SELECT COUNT(*) FROM Em e WHERE e.employer.code = 3").at(0), 5);
}

// Schemas that take and refuse the same objects: a P without its list, without its one Q, or with
// two. A source of the loose one exports them; the phases of an import into the strict one commit
// objects before their relationships, and only the end of the run can check them.
constexpr const char* kLooseSchema[] = {
    "CREATE CLASS Q (name STRING, ps RELATIONSHIP (P) INVERSE P.q)",
    "CREATE CLASS P (name STRING, li LIST(INTEGER), q RELATIONSHIP (Q) INVERSE Q.ps)", "COMMIT"};
constexpr const char* kStrictSchema[] = {
    "CREATE CLASS Q (name STRING, ps RELATIONSHIP (P) INVERSE P.q)",
    "CREATE CLASS P (name STRING, li LIST(INTEGER) NOT NULL, q RELATIONSHIP (Q) CARDINALITY (1, "
    "1) INVERSE Q.ps)",
    "COMMIT"};

// Takes the statement arrays by reference and runs each statement on one connection, in order. The
// COMMIT at the end of each schema array makes its classes visible to the next program.
void RunAll(const std::string& database, const auto& statements) {
  SqlClient sql(database);
  for (const char* statement : statements) sql.Run(statement);
}

// The P and Q objects of a plain document: valid ones only, or three more that the strict schema
// refuses as well.
std::string PsAndQs(bool refused) {
  std::string document =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" oid=\"yes\" "
      "full=\"yes\"?>\n<RvContainer>\n";
  const auto q = [](int oid) {
    return sts_format("<Q oid=\"%d\">\n<name>q%d</name>\n</Q>\n", oid, oid);
  };
  // Writes one P with or without its list and with a reference for each id in `qs`. No reference
  // or two give the objects that the strict schema refuses.
  const auto p = [](int oid, bool list, std::vector<int> qs) {
    std::string text = sts_format("<P oid=\"%d\">\n<name>p%d</name>\n", oid, oid);
    if (list) text += "<li>1</li>\n";
    for (const int q : qs) text += sts_format("<Q oid=\"%d\" RvRelationship=\"q\"/>\n", q);
    return text + "</P>\n";
  };
  // The valid part pairs P 100 to 109 with Q 200 to 209. The extra part adds P 12 without a list,
  // P 14 without a Q and P 15 with two, so a refused document holds 13 P objects.
  for (int i = 0; i < 10; ++i) document += p(100 + i, true, {200 + i}) + q(200 + i);
  if (refused)
    document +=
        p(12, false, {13}) + q(13) + p(14, true, {}) + p(15, true, {16, 17}) + q(16) + q(17);
  return document + "</RvContainer>\n";
}

TEST_F(XmlToolTest, APhasedImportNamesEachStoredObjectThatItsSchemaRefuses) {
  ScratchDirectory directory;
  int n = 0;
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused);
    // The loose source is filled from the plain document and exported again, because the phased
    // form of a document comes from the export and is not written by hand here.
    auto source = Target("xmltoolphasedsrc" + std::to_string(n));
    RunAll(source->name(), kLooseSchema);
    const std::string plain = directory / sts_format("plain%d.xml", n);
    std::ofstream(plain, std::ios::binary) << PsAndQs(refused);
    ASSERT_EQ(Xml({"-d", source->name(), "import", "-f", plain}).status, 0);
    const std::string whole = directory / sts_format("whole%d.xml", n);
    // Exported by two tasks. The import below then reads this same document both with two tasks
    // and with one, and has to reach the same result.
    ASSERT_EQ(Xml({"-d", source->name(), "export", "-f", whole, "-a", "-p", "2"}).status, 0);
    for (const bool parallel : {true, false}) {
      SCOPED_TRACE(parallel);
      auto target = Target(sts_format("xmltoolphased%d", n++));
      RunAll(target->name(), kStrictSchema);
      std::vector<std::string> words = {"-d", target->name(), "import", "-f", whole};
      if (parallel) words.insert(words.end(), {"-p", "2"});
      const ProgramResult imported = Xml(words);
      SqlClient sql(target->name());
      // All 13 are stored even when the run fails: by the time their relationships can be checked,
      // the objects have been committed. The failure therefore has to name them, and does not undo
      // them.
      EXPECT_EQ(sql.QueryIntegers("SELECT COUNT(*) FROM P p").at(0), refused ? 13 : 10);
      if (!refused) {
        EXPECT_EQ(imported.status, 0) << imported.output;
        continue;
      }
      EXPECT_EQ(imported.status, 2) << imported.output;
      // One word for the null list, one for the wrong number of successors, the naming of an
      // object by its id in the document, the total, and the remark that the database holds them.
      for (const char* said :
           {"NONULLVALUE", "INVALSUCCSNB", "[ERROR] The document's object oid=\"",
            "The import stored 3 object(s) that the schema refuses",
            "the database now holds them"}) {
        EXPECT_NE(imported.output.find(said), std::string::npos) << said << imported.output;
      }
    }
  }
}

// An export of objects without media values leaves no media tree beside its document; one with
// them has it.
TEST_F(XmlToolTest, OnlyAnExportWithMediaMakesTheMediaTree) {
  auto target = Target("xmltoolnomedia");
  SqlClient(target->name())
      .Run("CREATE CLASS Co (code INTEGER)", "COMMIT", "INSERT INTO Co VALUES (1)", "COMMIT");
  for (const bool media : {false, true}) {
    SCOPED_TRACE(media);
    ScratchDirectory directory;
    const std::string document = directory / "a.xml";
    // Without -e, media values go to files of their own. The source has a photo for each person,
    // while the target has a single object without media, and its Person class is empty.
    const ProgramResult exported =
        Xml({"-d", media ? source_->name() : target->name(), "export", "-f", document, "-a"});
    ASSERT_EQ(exported.status, 0) << exported.output;
    EXPECT_EQ(std::filesystem::exists(directory / "MediaFiles"), media);
  }
}

// The objects that an import committed before it failed stay, and its report says how many and
// how far they reached; of a commit that a lost server left unanswered it says that nothing tells
// whether it took effect, and the clean-up adds no word of the lost connection.
TEST_F(XmlToolTest, AFailedImportSaysWhatItsCommitsKept) {
  const auto target = Target("xmlfailedimport");
  ScratchDirectory files;
  const std::string bad = files / "bad.xml";
  // 600 good people and then the bad one. With a commit every 200 objects, some are stored before
  // the failure, and how many is taken from the report and not assumed.
  WritePeople(bad, 0, 600, true);
  ProgramResult failed = Xml({"-d", target->name(), "import", "-f", bad, "-c", "200"});
  EXPECT_EQ(failed.status, 3) << failed.output;
  const int64_t kept = CountBefore(failed.output,
                                   " top-level objects were committed before the "
                                   "failure, the last of them read by line ");
  ASSERT_GT(kept, 0) << failed.output;
  EXPECT_EQ(CountPeople(target->name()), kept);
  EXPECT_NE(failed.output.find(sts_format("read by line %d of %s.\n", 4 + 4 * kept, bad)),
            std::string::npos)
      << failed.output;
  // In one transaction nothing is kept, and nothing is said of it.
  failed = Xml({"-d", target->name(), "import", "-f", bad, "-o"});
  EXPECT_EQ(failed.status, 3) << failed.output;
  EXPECT_EQ(failed.output.find("committed"), std::string::npos) << failed.output;
  EXPECT_EQ(CountPeople(target->name()), kept);

  const std::string big = files / "big.xml";
  // Keys start at 1000, apart from those of the first document. The size gives the import enough
  // work to be still running when its server is stopped.
  WritePeople(big, 1000, 300'000);
  // Started in the background with its output in a file, because the test has to stop the server
  // while the import runs.
  auto import = installation_->spawn(
      {"rv_xml", "-v", "-d", target->name(), "import", "-f", big, "-c", "1000"},
      files / "import.out");
  // Waits until a commit of this import can be seen, so that the server is lost between commits
  // and not before the first.
  ASSERT_TRUE(eventually([&] { return CountPeople(target->name()) > kept; }));
  target->kill();
  EXPECT_EQ(import->wait(), 2);
  // The server has to be up again before the stored people can be counted.
  target->start();
  const std::string said = file_text(files / "import.out");
  EXPECT_NE(said.find("-RAVONEL-E-CONNLOST"), std::string::npos) << said;
  EXPECT_EQ(said.find("Cleanup Context"), std::string::npos) << said;
  // The first commit may be the one left unanswered.
  const int64_t committed = std::max<int64_t>(
      0, CountBefore(said, " top-level objects were committed before the failure"));
  int64_t unknown = 0;
  if (const size_t at = said.find("Whether the "); at != std::string::npos) {
    // Reads the number that follows "Whether the ", the objects of the commit that got no answer.
    // Without such a sentence it stays 0.
    unknown = std::stoll(said.substr(at + std::strlen("Whether the ")));
    EXPECT_NE(said.find("were committed is not known: the connection was lost before their commit "
                        "answered.\n"),
              std::string::npos)
        << said;
  }
  ASSERT_GT(committed + unknown, 0) << said;
  const int64_t stored = CountPeople(target->name()) - kept;
  // The unanswered commit either took effect as a whole or not at all. With 5000 reported as
  // committed and 1000 as unknown, the database must hold 5000 or 6000 new people, and nothing in
  // between.
  EXPECT_TRUE(stored == committed || (unknown > 0 && stored == committed + unknown))
      << stored << "\n"
      << said;
}

TEST_F(XmlToolTest, UsageErrorsEndWithStatusFourAndChangeNothing) {
  struct Case {
    std::vector<std::string> words;
    int status;
    const char* says;
  };
  const std::string db = source_->name();
  // No document x.xml is made for these cases: each error has to be found from the words, or from
  // the missing file, before any data is read. Each case gives the exit status and a part of the
  // text that must appear.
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
      {{"-d", std::string(32, 'd'), "export", "-f", "x.xml", "-a"}, 4, "should not exceed 31"},
      {{"-d", std::string(32, 'u') + ":" + db, "export", "-f", "x.xml", "-a"},
       4,
       "Username too long, limited to 31 characters"},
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
  // The source is shared by the whole suite, so a command that was refused but still changed
  // something would also disturb other tests.
  EXPECT_EQ(Contents(db), before);
}

std::vector<std::string> SnapshotVersions(const std::string& database) {
  Client client(database);
  RvCtxHandle stream = 0;
  client.Check(RvCtxOpenVersionStream(client, &stream));
  std::vector<std::string> names;
  char name[128];
  // Ends with the first status that is no success, the end of the stream included. Only names that
  // begin with RVXSR are kept, so other versions of the database do not count.
  while (RvCtxNextVersion(client, stream, name, sizeof name, nullptr) == RAVONEL_SUCCESS) {
    if (std::string_view(name).starts_with("RVXSR")) names.emplace_back(name);
  }
  client.Check(RvCtxCloseStream(client, stream));
  return names;
}

// A publisher and a subscriber of the Person schema, and rv_xsr on either.
class XsrToolTest : public XmlToolTest {
 protected:
  // Each test gets its own pair, unlike the shared source of the base class, because these tests
  // change the publisher. The subscriber starts with the schema but no people.
  void SetUp() override {
    publisher_ = std::make_unique<TestServer>(*installation_, ServerOptions{.name = "xsrtoolpub"});
    DefineSchema(publisher_->name());
    Populate(publisher_->name());
    subscriber_ = Target("xsrtoolsub");
  }

  // Takes the words by value, since it puts the program and the database in front of them before
  // the run.
  static ProgramResult Xsr(const std::string& database, std::vector<std::string> words) {
    words.insert(words.begin(), {"rv_xsr", "-d", database});
    return installation_->run(words);
  }
  ProgramResult Publish(std::vector<std::string> words) const {
    words.insert(words.begin(), "publish");
    return Xsr(publisher_->name(), words);
  }
  ProgramResult Subscribe(const std::string& document) const {
    return Xsr(subscriber_->name(), {"subscribe", "-f", document, "-p", "2"});
  }

  // Inserts, updates, deletes and relinks on the publisher; each round among other keys.
  void Change(int round) const {
    Client client(publisher_->name());
    client.Begin();
    std::map<int32_t, RvOid> people;
    // Maps keys to the publisher's ids anew on each call, because an earlier round has removed and
    // added people.
    for (const RvOid oid : client.Instances("Person")) people[client.Integer(oid, "key")] = oid;
    const int base = 10 * round;
    const RvOid added = client.Create("Person");
    client.Set(added, "key", 1000 + round);
    client.Set(added, "name", "new " + std::to_string(round));
    client.Link(added, "friends", people[base + 3]);
    client.Set(people[base + 4], "name", "renamed");
    client.Remove(people[base + 5]);
    // This link exists because Populate joins each person to the next one. The new link to base +
    // 20 then goes to the end of the list that Contents compares in order.
    client.Unlink(people[base], "friends", people[base + 1]);
    client.Link(people[base], "friends", people[base + 20]);
    client.Commit();
  }

  std::unique_ptr<TestServer> publisher_;
  std::unique_ptr<TestServer> subscriber_;
  ScratchDirectory directory_;
};

TEST_F(XsrToolTest, AFullSnapshotAndAnIncrementBringASubscriberToThePublisher) {
  const std::string s1 = directory_ / "s1.xml";
  const ProgramResult full = Xsr(publisher_->name(), {"-v", "publish", "-f", s1, "-a", "-p", "2"});
  ASSERT_EQ(full.status, 0) << full.output;
  EXPECT_NE(full.output.find(sts_format("[STAT] Number of object insert published: %d\n", kPeople)),
            std::string::npos)
      << full.output;
  std::vector<std::string> versions = SnapshotVersions(publisher_->name());
  ASSERT_EQ(versions.size(), 1u);
  // After the prefix come two numbers of eight digits, and the second counts the snapshots of the
  // chain: 1 for the full one, 2 after the first increment.
  EXPECT_TRUE(versions[0].starts_with("RVXSR00000001_00000001_")) << versions[0];
  // A database without objects has nothing to publish, and keeps no version.
  const ProgramResult nothing =
      Xsr(subscriber_->name(), {"publish", "-f", directory_ / "e.xml", "-a"});
  EXPECT_EQ(nothing.status, 3) << nothing.output;
  EXPECT_NE(nothing.output.find("no data to be published"), std::string::npos) << nothing.output;
  EXPECT_TRUE(SnapshotVersions(subscriber_->name()).empty());

  const ProgramResult subscribed =
      Xsr(subscriber_->name(), {"-v3", "subscribe", "-f", s1, "-p", "2"});
  ASSERT_EQ(subscribed.status, 0) << subscribed.output;
  EXPECT_NE(subscribed.output.find("task #2"), std::string::npos) << subscribed.output;
  EXPECT_NE(subscribed.output.find("[STAT] Number of deadlocks: "), std::string::npos)
      << subscribed.output;
  EXPECT_EQ(Contents(subscriber_->name()), Contents(publisher_->name()));

  // Nothing changed since the full snapshot: no increment, and the version stays.
  const ProgramResult empty = Publish({"-f", directory_ / "s0.xml", "-i"});
  EXPECT_EQ(empty.status, 3) << empty.output;
  EXPECT_NE(empty.output.find("no data to be published"), std::string::npos) << empty.output;
  // An increment with nothing to say must not move the base on, or the next one would start from a
  // version that no subscriber has seen.
  EXPECT_EQ(SnapshotVersions(publisher_->name()), versions);

  Change(0);
  // An increment into a directory that cannot be written fails and keeps the base.
  const ProgramResult unwritable = Publish({"-f", "/nonexistent/s2.xml", "-i"});
  EXPECT_NE(unwritable.status, 0) << unwritable.output;
  EXPECT_EQ(SnapshotVersions(publisher_->name()), versions);

  const std::string s2 = directory_ / "s2.xml";
  const ProgramResult increment = Publish({"-f", s2, "-i", "-p", "2"});
  ASSERT_EQ(increment.status, 0) << increment.output;
  versions = SnapshotVersions(publisher_->name());
  // Still only one version: the new base has taken the place of the old one.
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_TRUE(versions[0].starts_with("RVXSR00000001_00000002_")) << versions[0];
  const ProgramResult applied = Subscribe(s2);
  ASSERT_EQ(applied.status, 0) << applied.output;
  // Successor lists included, in the publisher's order.
  EXPECT_EQ(Contents(subscriber_->name()), Contents(publisher_->name()));

  // Both sides must describe the same chain and the same document, once from their own records and
  // once from the file.
  for (const TestServer* server : {publisher_.get(), subscriber_.get()}) {
    SCOPED_TRACE(server->name());
    const ProgramResult described = Xsr(server->name(), {"describe", "-a", "-f", s2});
    EXPECT_EQ(described.status, 0) << described.output;
    // The publisher or subscriber list, then the document.
    EXPECT_NE(described.output.find("    Snapshot type:        increment (#2)\n"),
              std::string::npos)
        << described.output;
    EXPECT_NE(described.output.find("    Version name:         " + versions[0] + "\n"),
              std::string::npos)
        << described.output;
    EXPECT_NE(described.output.find("  Snapshot type:     increment (#2)\n"), std::string::npos)
        << described.output;
    EXPECT_NE(described.output.find("  From version name: RVXSR00000001_00000001_"),
              std::string::npos)
        << described.output;
    EXPECT_NE(described.output.find("XML-based Snapshot Replication Document:"), std::string::npos)
        << described.output;
  }
  const ProgramResult subscriber_side = Xsr(subscriber_->name(), {"describe", "-s"});
  EXPECT_NE(subscriber_side.output.find(
                "  Subscriber #1\n    Publisher name:       " + publisher_->name() + "@"),
            std::string::npos)
      << subscriber_side.output;

  // A second full snapshot replaces the chain once it is written.
  const ProgramResult again = Publish({"-f", directory_ / "s1b.xml", "-a"});
  ASSERT_EQ(again.status, 0) << again.output;
  const std::vector<std::string> restarted = SnapshotVersions(publisher_->name());
  // The chain starts again at snapshot 1, and the version of the chain before it is gone.
  ASSERT_EQ(restarted.size(), 1u);
  EXPECT_TRUE(restarted[0].starts_with("RVXSR00000001_00000001_")) << restarted[0];
  EXPECT_NE(restarted[0], versions[0]);

  const ProgramResult unpublished = Xsr(publisher_->name(), {"unpublish", "-a"});
  EXPECT_EQ(unpublished.status, 0) << unpublished.output;
  EXPECT_TRUE(SnapshotVersions(publisher_->name()).empty());
  const ProgramResult none = Xsr(publisher_->name(), {"describe", "-p"});
  EXPECT_NE(none.output.find("No XML-based Snapshot Replication publisher"), std::string::npos)
      << none.output;
  // Without its base an increment is refused.
  const ProgramResult orphan = Publish({"-f", directory_ / "s3.xml", "-i"});
  EXPECT_EQ(orphan.status, 3) << orphan.output;
  EXPECT_NE(orphan.output.find("not 0 - require a full operation"), std::string::npos)
      << orphan.output;
}

TEST_F(XsrToolTest, ADocumentOutOfTurnIsRefusedAndChangesNothing) {
  const std::string s1 = directory_ / "s1.xml", s2 = directory_ / "s2.xml",
                    s3 = directory_ / "s3.xml", s4 = directory_ / "s4.xml";
  ASSERT_EQ(Publish({"-f", s1, "-a"}).status, 0);
  ASSERT_EQ(Subscribe(s1).status, 0);
  Change(0);
  ASSERT_EQ(Publish({"-f", s2, "-i"}).status, 0);
  ASSERT_EQ(Subscribe(s2).status, 0);
  Change(1);
  ASSERT_EQ(Publish({"-f", s3, "-i"}).status, 0);
  Change(2);
  // The publisher now stands at snapshot 4 and the subscriber at 2, so s3 is the only document
  // that may come next.
  ASSERT_EQ(Publish({"-f", s4, "-i"}).status, 0);

  struct Case {
    std::string document;
    std::string says;
  };
  // One skipped, but claiming to follow the applied version.
  std::string applied;
  InstructionValue(Read(s2), "xsrVersionName", &applied);
  const std::string jumps = directory_ / "jumps.xml";
  // The altered s4 claims to start from the version that the subscriber has, so the comparison of
  // versions accepts it. It must still be refused, because its number is 4 and the next one is 3.
  std::ofstream(jumps, std::ios::binary) << Read(s4);
  SetInstructionValue(jumps, "xsrFromVersion", applied);
  const Case cases[] = {
      {s2, "mismatch from version"},   // the same increment again
      {s4, "mismatch from version"},   // one skipped
      {s1, "invalid full operation"},  // a second full snapshot
      {jumps, "(#4) is not next increment following \"" + applied + "\" (#2)"},
  };
  const std::map<int32_t, std::string> before = Contents(subscriber_->name());
  // The printed settings are compared as a whole, so a refused document may not touch the
  // subscriber's records any more than its objects.
  const std::string settings = Xsr(subscriber_->name(), {"describe", "-s"}).output;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const ProgramResult refused = Subscribe(c.document);
    EXPECT_EQ(refused.status, 3) << refused.output;
    EXPECT_NE(refused.output.find(c.says), std::string::npos) << refused.output;
    EXPECT_EQ(Contents(subscriber_->name()), before);
    EXPECT_EQ(Xsr(subscriber_->name(), {"describe", "-s"}).output, settings);
  }
  // Publisher and version names are compared without regard to case.
  std::string publisher, from;
  InstructionValue(Read(s3), "xsrPublisher", &publisher);
  InstructionValue(Read(s3), "xsrFromVersion", &from);
  // The publisher is put in capitals and the version in small letters, and the document is
  // rewritten with both. That it is still taken also shows that the refusals above did not harm
  // the chain.
  std::transform(publisher.begin(), publisher.end(), publisher.begin(), ::toupper);
  std::transform(from.begin(), from.end(), from.begin(), ::tolower);
  SetInstructionValue(s3, "xsrPublisher", publisher);
  SetInstructionValue(s3, "xsrFromVersion", from);
  const ProgramResult next = Subscribe(s3);
  ASSERT_EQ(next.status, 0) << next.output;
  ASSERT_EQ(Subscribe(s4).status, 0);
  EXPECT_EQ(Contents(subscriber_->name()), Contents(publisher_->name()));

  // Without its settings and replication attributes the subscriber takes a full snapshot again, and
  // keeps the objects that it has.
  const ProgramResult unsubscribed = Xsr(subscriber_->name(), {"unsubscribe", "-a"});
  ASSERT_EQ(unsubscribed.status, 0) << unsubscribed.output;
  EXPECT_NE(Xsr(subscriber_->name(), {"describe", "-s"}).output.find("No XML-based"),
            std::string::npos);
  const std::string s5 = directory_ / "s5.xml";
  ASSERT_EQ(Publish({"-f", s5, "-a"}).status, 0);
  const ProgramResult refull = Subscribe(s5);
  ASSERT_EQ(refull.status, 0) << refull.output;
  Client client(subscriber_->name());
  client.BeginVersion();
  RvOid person = 0;
  client.Check(RvCtxGetClass(client, &person, "Person"));
  RvOid attribute = 0;
  // The attribute name ends in the class id as eight hexadecimal digits. Finding it shows that the
  // new subscription has set up the class for replication again.
  EXPECT_EQ(RvCtx_GetClassAttribute(client, &attribute, person,
                                    sts_format("RvXsrOid%08X", person).c_str()),
            RAVONEL_SUCCESS);
  // The objects kept from the first subscription are no longer matched to the publisher's, so the
  // full snapshot adds all of them again: 120 and 120 give 240. Contents cannot be used here,
  // since it expects each key once.
  EXPECT_EQ(client.Instances("Person").size(), 2 * Contents(publisher_->name()).size());
  client.EndVersion();
}

// Cuts the last segment of `kind` ("ir", "ur"...) of document `name` in half; the whole text back.
std::string CutSegment(const ScratchDirectory& directory, const std::string& name,
                       const std::string& kind, std::string* segment) {
  // Goes on after a match, so with several segments of the kind the one listed last is cut. The
  // caller's string has to be empty at the start, because an empty one means that none was found.
  for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
    if (entry.path().filename().string().starts_with(name + "_xsr_" + kind))
      *segment = entry.path();
  }
  if (segment->empty()) return "";
  const std::string whole = Read(*segment);
  std::ofstream(*segment, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
  // The caller writes this text back to mend the document, and checks first that it is not empty.
  return whole;
}

TEST_F(XsrToolTest, AFailedRunLeavesNothingThatARepeatWouldDuplicate) {
  // A full snapshot whose relationships are cut, after its objects are stored, then mended.
  const std::string s1 = directory_ / "s1.xml";
  ASSERT_EQ(Publish({"-f", s1, "-a", "-p", "2"}).status, 0);
  std::string full_segment;
  const std::string full_text = CutSegment(directory_, "s1", "ir", &full_segment);
  ASSERT_FALSE(full_text.empty());
  // The cut segment holds relationships, so the run fails with the objects already in the
  // database.
  EXPECT_EQ(Subscribe(s1).status, 3);
  std::ofstream(full_segment, std::ios::binary | std::ios::trunc) << full_text;
  const ProgramResult full = Subscribe(s1);
  ASSERT_EQ(full.status, 0) << full.output;
  // The repeat must recognise the objects of the failed run. Stored a second time, they would trip
  // the check for duplicate keys in Contents.
  EXPECT_EQ(Contents(subscriber_->name()), Contents(publisher_->name()));
  Change(0);

  // A segment that cannot be created fails the publication, which leaves no document behind.
  ScratchDirectory blocked;
  // Directories that bear the names of the segments, so that the files cannot be created. The
  // publisher may choose any number for a segment, and 39 of them are taken.
  for (int number = 1; number < 40; ++number) {
    std::filesystem::create_directory(blocked / sts_format("s2_xsr_ur%03d.xml", number));
  }
  const ProgramResult failed = Publish({"-f", blocked / "s2.xml", "-i", "-p", "2"});
  EXPECT_EQ(failed.status, 3) << failed.output;
  // Only the directories made above may remain: neither s2.xml nor a segment that had been written
  // before the failure.
  for (const auto& entry : std::filesystem::directory_iterator(blocked.path())) {
    EXPECT_TRUE(entry.is_directory()) << entry.path();
  }

  const std::string s2 = directory_ / "s2.xml";
  ASSERT_EQ(Publish({"-f", s2, "-i", "-p", "2"}).status, 0);
  // The relationships of the updated objects come last: cut them, after the objects are stored.
  std::string segment;
  const std::string whole = CutSegment(directory_, "s2", "ur", &segment);
  ASSERT_FALSE(whole.empty());
  const ProgramResult cut = Subscribe(s2);
  EXPECT_EQ(cut.status, 3) << cut.output;

  std::ofstream(segment, std::ios::binary | std::ios::trunc) << whole;
  const ProgramResult mended = Subscribe(s2);
  ASSERT_EQ(mended.status, 0) << mended.output;
  EXPECT_EQ(Contents(subscriber_->name()), Contents(publisher_->name()));
  // The mended run has to finish the increment, and the settings must show it as applied, number 2
  // of the chain.
  EXPECT_NE(Xsr(subscriber_->name(), {"describe", "-s"}).output.find("increment (#2)"),
            std::string::npos);
}

// A subscription whose server is lost says how many objects it copied, that they stay and that
// the same document resumes it; and it does.
TEST_F(XsrToolTest, ASubscriptionThatLosesItsServerSaysWhatItCopiedAndResumes) {
  // Many more people than the schema tests use, so that the subscription is still copying when its
  // server is stopped.
  const std::string people = directory_ / "people.xml";
  WritePeople(people, 1000, 100'000);
  ASSERT_EQ(Xml({"-d", publisher_->name(), "import", "-f", people}).status, 0);
  const std::string s1 = directory_ / "s1.xml";
  ASSERT_EQ(Publish({"-f", s1, "-a", "-p", "2"}).status, 0);
  auto subscription = installation_->spawn(
      {"rv_xsr", "-d", subscriber_->name(), "subscribe", "-f", s1, "-p", "2", "-x", "64"},
      directory_ / "subscribe.out");
  // Waits for the first committed objects, so the run is stopped in the middle of the copy.
  ASSERT_TRUE(eventually([&] { return CountPeople(subscriber_->name()) > 0; }));
  subscriber_->kill();
  EXPECT_EQ(subscription->wait(), 2);
  subscriber_->start();
  const std::string said = file_text(directory_ / "subscribe.out");
  EXPECT_NE(said.find("-RAVONEL-E-CONNLOST"), std::string::npos) << said;
  EXPECT_EQ(said.find("Cleanup Context"), std::string::npos) << said;
  EXPECT_NE(said.find("subscribing to the same document again resumes the subscription without "
                      "copying any object twice.\n"),
            std::string::npos)
      << said;
  // A lower bound only: a commit whose answer was lost may have stored objects that the report
  // does not count. Without a number in the report the bound is 0.
  EXPECT_GE(CountPeople(subscriber_->name()),
            std::max<int64_t>(0, CountBefore(said, " objects were copied")));
  const ProgramResult resumed = Subscribe(s1);
  ASSERT_EQ(resumed.status, 0) << resumed.output;
  // Equal counts show that the resumed run has copied the rest and has not copied any object
  // twice.
  EXPECT_EQ(CountPeople(subscriber_->name()), CountPeople(publisher_->name()));
}

TEST_F(XsrToolTest, ASubscriberNamespaceTakesOnlyTheClassesBelowIt) {
  RvOid app = 0, app2 = 0, ap = 0;
  {
    Client designer(subscriber_->name(), DATA_DEFINITION);
    designer.Begin();
    // The names app, app2 and ap are chosen to share their beginnings: a comparison by prefix
    // alone would take app2 or the class ap for a part of app. A Person without a namespace exists
    // as well, from the schema.
    const RvOid name_space = designer.Create("RvNamespace");
    designer.Set(name_space, "RvName", "app");
    const RvOid other = designer.Create("RvNamespace");
    designer.Set(other, "RvName", "app2");
    app = DefinePerson(designer, name_space);
    app2 = DefinePerson(designer, other);
    ap = designer.DefineClass("ap");
    designer.Commit();
  }
  // Tells whether the tool has prepared a class, by looking for its replication attribute, whose
  // name is built from the class id.
  auto replicated = [&](RvOid class_id) {
    Client client(subscriber_->name());
    client.BeginVersion();
    RvOid attribute = 0;
    const sts_status found = RvCtx_GetClassAttribute(client, &attribute, class_id,
                                                     sts_format("RvXsrOid%08X", class_id).c_str());
    client.EndVersion();
    return found == RAVONEL_SUCCESS;
  };

  const std::string s1 = directory_ / "s1.xml";
  ASSERT_EQ(Publish({"-f", s1, "-a"}).status, 0);
  const ProgramResult subscribed = Xsr(subscriber_->name(), {"subscribe", "-f", s1, "-n", "app"});
  ASSERT_EQ(subscribed.status, 0) << subscribed.output;
  // The publisher's Person has no namespace, and its objects must arrive in app.Person, while the
  // subscriber's plain Person stays empty.
  EXPECT_EQ(Contents(subscriber_->name(), true, "app.Person"), Contents(publisher_->name()));
  EXPECT_TRUE(Contents(subscriber_->name()).empty());
  EXPECT_TRUE(replicated(app));
  EXPECT_FALSE(replicated(app2));
  EXPECT_FALSE(replicated(ap));
  EXPECT_NE(
      Xsr(subscriber_->name(), {"describe", "-s"}).output.find("    Subscriber namespace: app\n"),
      std::string::npos);

  const ProgramResult removed = Xsr(subscriber_->name(), {"unsubscribe", "-n", "app"});
  ASSERT_EQ(removed.status, 0) << removed.output;
  EXPECT_FALSE(replicated(app));
  EXPECT_NE(Xsr(subscriber_->name(), {"describe", "-s"}).output.find("No XML-based"),
            std::string::npos);
  // Ending the subscription removes the attribute and the settings but leaves the copied objects
  // in place.
  EXPECT_EQ(Contents(subscriber_->name(), true, "app.Person"), Contents(publisher_->name()));
}

TEST_F(XmlToolTest, TheUsageErrorsOfRvXsrEndWithStatusFour) {
  struct Case {
    std::vector<std::string> words;
    int status;
    const char* says;
  };
  const std::string db = source_->name();
  ScratchDirectory directory;
  const std::string plain = directory / "plain.xml";
  // An ordinary export, used as a document that is well formed but no snapshot. Describing it is
  // no error and gives 0, while subscribing to it is an XML failure and gives 3.
  ASSERT_EQ(Xml({"-d", db, "export", "-f", plain, "-a"}).status, 0);
  const Case cases[] = {
      {{"rv_xsr", "-d", db, "describe", "-p", "-s"}, 4, "Usage:"},
      {{"rv_xsr", "-d", db, "describe"}, 4, "valid option"},
      {{"rv_xsr", "describe", "-s"}, 4, "specify a database"},
      {{"rv_xsr", "describe", "-f", plain},
       0,
       "No XML-based Snapshot Replication Document in file"},
      {{"rv_xsr", "-d", db, "subscribe", "-f", plain, "-c", "5"}, 4, "Usage:"},
      {{"rv_xsr", "-d", db, "subscribe"}, 4, "file to read XML data from"},
      {{"rv_xsr", "-d", db, "subscribe", "-f", plain}, 3, "snapshot replication document"},
      {{"rv_xsr", "-d", db, "unsubscribe", "-a", "-n", "x"}, 4, "Usage:"},
      {{"rv_xsr", "unsubscribe", "-a"}, 4, "Unsubscribe operation"},
      {{"rv_xsr", "subscribe", "-f", plain}, 4, "a database for Subscribe operation."},
      {{"rv_xsr", "publish", "-a", "-f", plain}, 4, "a database for Publish operation."},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    const ProgramResult result = installation_->run(c.words);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
  }
  // The usage names only the options that the command takes: -c is refused above.
  const ProgramResult help = installation_->run({"rv_xsr", "subscribe", "-h"});
  EXPECT_EQ(help.status, 0) << help.output;
  // The whole option list is compared, so an option added to the command must also be added here.
  EXPECT_NE(help.output.find("subscribe -f <xmlfile> [-n <nsname>] [-p <n>] [-x <n>] [-h]\n"),
            std::string::npos)
      << help.output;
}

// A publisher of the loose schema, a subscriber of the strict one: the increment is stored, the
// objects that the subscriber's schema refuses are named, and the run fails; the next increment
// is still taken in turn.
TEST_F(XsrToolTest, ASubscriptionNamesEachStoredObjectThatItsSchemaRefuses) {
  RunAll(publisher_->name(), kLooseSchema);
  RunAll(subscriber_->name(), kStrictSchema);
  const std::string valid = directory_ / "valid.xml", refused = directory_ / "refused.xml";
  std::ofstream(valid, std::ios::binary) << PsAndQs(false);
  ASSERT_EQ(Xml({"-d", publisher_->name(), "import", "-f", valid}).status, 0);
  const std::string s1 = directory_ / "s1.xml";
  ASSERT_EQ(Publish({"-f", s1, "-a", "-p", "2"}).status, 0);
  const ProgramResult full = Subscribe(s1);
  // The valid objects pass the strict schema, so the failure further down can only come from the
  // three that follow.
  ASSERT_EQ(full.status, 0) << full.output;

  std::ofstream(refused, std::ios::binary) << PsAndQs(true);
  // Loads ten more valid P objects and the three that the strict schema refuses, so the increment
  // carries 13.
  ASSERT_EQ(Xml({"-d", publisher_->name(), "import", "-f", refused}).status, 0);
  const std::string s2 = directory_ / "s2.xml";
  ASSERT_EQ(Publish({"-f", s2, "-i", "-p", "2"}).status, 0);
  const ProgramResult applied = Subscribe(s2);
  // The run ends with 2 although the increment is stored. The last text below says so, which tells
  // the user not to apply it again.
  EXPECT_EQ(applied.status, 2) << applied.output;
  for (const char* said : {"NONULLVALUE", "INVALSUCCSNB", ", of class P): ",
                           "The import stored 3 object(s) that the schema refuses",
                           "the subscriber holds this snapshot"}) {
    EXPECT_NE(applied.output.find(said), std::string::npos) << said << applied.output;
  }
  SqlClient sql(subscriber_->name());
  // 10 from the full snapshot and 13 from the increment, the refused three included.
  EXPECT_EQ(sql.QueryIntegers("SELECT COUNT(*) FROM P p").at(0), 23);

  Change(0);
  const std::string s3 = directory_ / "s3.xml";
  ASSERT_EQ(Publish({"-f", s3, "-i", "-p", "2"}).status, 0);
  const ProgramResult next = Subscribe(s3);
  // The chain has moved on past the failed run: s3 follows s2 and is accepted in turn. Change
  // works on Person only, so this increment brings no new refusal.
  EXPECT_EQ(next.status, 0) << next.output;
  EXPECT_EQ(Contents(subscriber_->name()), Contents(publisher_->name()));
}

}  // namespace
}  // namespace rv::test
