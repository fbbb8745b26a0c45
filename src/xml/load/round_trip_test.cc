// Export objects of every attribute type, load the document into an empty database of the same
// schema, and compare every value through the client API.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/client.h"
#include "support/scratch.h"
#include "support/server.h"
#include "xml/load/loader.h"
#include "xml/output/output.h"
#include "xml/parse/input_stream.h"
#include "xml/status/status.h"
#include "xml/writer/writer.h"

namespace rv::test {
namespace {

// Builds a source database whose objects cover the attribute types with awkward values, exports
// them as XML, loads the document into a new database and compares the two. One attribute table
// drives both the schema and the comparison, so the databases agree in structure and values line
// up by position. Contents turns each object into a list of strings filed under its integer key,
// which lets objects be matched without relying on oids. The source is filled once per suite and
// then only read, while each test makes its own target.
struct AttributeDef {
  const char* name;
  RvTypeCode type;
  bool utf16 = false;
  std::vector<int32_t> default_integers;  // a default list value
};

// The order counts: Contents emits one string per entry in this order, and the test without oids
// uses the index here to pick the strings it compares. "key" must remain an integer, because
// objects are matched by it.
const AttributeDef kAttributes[] = {
    {"key", RV_INTEGER},
    {"flag", RV_BOOLEAN},
    {"letter", RV_CHAR},
    {"octet", RV_BYTE},
    {"small", RV_SHORT},
    {"whole", RV_INTEGER},
    {"large", RV_LONG},
    {"single", RV_FLOAT},
    {"real", RV_DOUBLE},
    {"day", RV_DATE},
    {"moment", RV_TIMESTAMP},
    {"span", RV_INTERVAL},
    {"amount", RV_NUMERIC},
    {"name", RV_STRING},
    {"absent", RV_STRING},
    {"blank", RV_STRING},
    {"body", RV_TEXT},
    {"wide", RV_STRING, true},
    {"wideAbsent", RV_STRING, true},
    {"flags", RV_BOOLEAN_LIST},
    {"smalls", RV_SHORT_LIST},
    {"firsts", RV_INTEGER_LIST, false, {7, 8}},
    {"seconds", RV_INTEGER_LIST, false, {9}},
    {"larges", RV_LONG_LIST},
    {"singles", RV_FLOAT_LIST},
    {"reals", RV_DOUBLE_LIST},
    {"days", RV_DATE_LIST},
    {"moments", RV_TIMESTAMP_LIST},
    {"spans", RV_INTERVAL_LIST},
    {"amounts", RV_NUMERIC_LIST},
    {"names", RV_STRING_LIST},
    {"noNames", RV_STRING_LIST},
    {"wides", RV_STRING_LIST, true},
    {"picture", RV_IMAGE},
    {"blob", RV_BYTES},
    {"nothing", RV_BYTES},
    {"anything", RV_ANY},
    {"anyList", RV_ANY},
    {"anyBytes", RV_ANY},
    {"anyAmount", RV_ANY},
};

// Runs on the source and on every target, so a change here reaches both sides of the comparison.
void DefineSchema(const std::string& database) {
  Client designer(database, DATA_DEFINITION);
  designer.Begin();
  const RvOid sample = designer.DefineClass("Sample");
  for (const AttributeDef& def : kAttributes) {
    const RvOid attribute = designer.DefineAttribute(sample, def.name, def.type);
    RvOid type = 0;
    designer.Check(RvCtx_GetAttributeType(designer, &type, attribute));
    // Encoding and precision are set on the attribute's type object, whereas the default value
    // further down is set on the attribute itself.
    if (def.utf16) designer.Set(type, "RvCharacterEncoding", int32_t{RV_UTF16});
    if (def.type == RV_NUMERIC || def.type == RV_NUMERIC_LIST) {
      // Must agree with the 12 and 3 that Numeric() builds its values with.
      designer.SetIntegers(type, "RvPrecisionScale", {12, 3});
    }
    if (!def.default_integers.empty()) {
      designer.SetIntegers(attribute, "RvDefaultValue", def.default_integers);
    }
  }
  // Both relationships lead from Sample back to Sample, so exported objects can refer to one
  // another in either direction.
  designer.DefineRelationship({sample, "next", true}, {sample, "previous", true});
  designer.DefineRelationship({sample, "items"}, {sample, "owner", false, 0, 1});
  designer.Commit();
}

// The API receives a bare pointer, so T must be the C++ type that belongs to the type code; the
// compiler cannot check the pair.
template <class T>
void SetScalar(Client& client, RvOid oid, const char* name, RvTypeCode type, T value) {
  client.Check(RvCtxSetValue(client, oid, name, type, &value, 0));
}

// An empty vector is sent as null with rank 0 and size 0, which still sets a value of the object's
// own and so differs from leaving the attribute alone.
template <class T>
void SetList(Client& client, RvOid oid, const char* name, RvTypeCode type, std::vector<T> values) {
  client.Check(RvCtxSetValue(client, oid, name, type, values.empty() ? nullptr : values.data(),
                             values.empty() ? 0 : 1, static_cast<uint32_t>(values.size())));
}

RvTimestamp Timestamp(const char* text) {
  RvTimestamp value{};
  // A text that does not parse fails the test here but does not stop it; the value built so far is
  // still returned.
  EXPECT_EQ(RvTimestampBuild(&value, text, 1), RAVONEL_SUCCESS);
  return value;
}

RvInterval Interval(const char* text) {
  RvInterval value{};
  EXPECT_EQ(RvIntervalBuild(&value, text), RAVONEL_SUCCESS);
  return value;
}

RvNumeric Numeric(const char* text) {
  RvNumeric value{};
  EXPECT_EQ(RvNumericBuild(&value, text, 12, 3), RAVONEL_SUCCESS);
  return value;
}

// With the precision and scale of the text itself, as an RV_ANY attribute holds it.
RvNumeric NumericOfText(const char* text) {
  uint32_t precision = 0, scale = 0;
  EXPECT_EQ(RvNumericGetPrecision(&precision, text), RAVONEL_SUCCESS);
  EXPECT_EQ(RvNumericGetScale(&scale, text), RAVONEL_SUCCESS);
  RvNumeric value{};
  EXPECT_EQ(RvNumericBuild(&value, text, precision, scale), RAVONEL_SUCCESS);
  return value;
}

// Seed 3 gives 3, 10, 17 and so on, modulo 256. As 7 is odd, all 256 byte values occur before the
// sequence repeats, zero bytes included.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return bytes;
}

// The first object holds a value of its own for every attribute but the second default list; the
// second sets only its key; the third sets a few with other sizes.
std::vector<RvOid> Populate(Client& client) {
  client.Begin();
  const RvOid first = client.Create("Sample");
  const RvOid second = client.Create("Sample");
  const RvOid third = client.Create("Sample");
  // The keys must be distinct, since they identify the objects in both databases.
  client.Set(first, "key", 1);
  client.Set(second, "key", 2);
  client.Set(third, "key", 3);

  SetScalar<RvBoolean>(client, first, "flag", RV_BOOLEAN, 1);
  SetScalar<char>(client, first, "letter", RV_CHAR, '<');
  SetScalar<uint8_t>(client, first, "octet", RV_BYTE, 255);
  // This value and the two after it are limits of their types: the lowest 16-bit, the highest
  // 32-bit and the lowest 64-bit integer.
  SetScalar<int16_t>(client, first, "small", RV_SHORT, -32768);
  SetScalar<int32_t>(client, first, "whole", RV_INTEGER, 2147483647);
  SetScalar<int64_t>(client, first, "large", RV_LONG, INT64_MIN);
  SetScalar<float>(client, first, "single", RV_FLOAT, 1e-30f);
  // The sum is not the double nearest to 0.3; it takes 17 significant digits (0.30000000000000004)
  // to read it back unchanged.
  SetScalar<double>(client, first, "real", RV_DOUBLE, 0.1 + 0.2);
  SetScalar(client, first, "day", RV_DATE, Timestamp("2024-02-29"));
  SetScalar(client, first, "moment", RV_TIMESTAMP, Timestamp("2024-02-29 13:14:15.123456"));
  SetScalar(client, first, "span", RV_INTERVAL, Interval("-3 04:05:06.000007"));
  SetScalar(client, first, "amount", RV_NUMERIC, Numeric("-12345.678"));
  client.Set(first, "name", std::string("a<b & \"c\" 'd'> \\u0041"));
  // An explicit null here and an explicit empty string in "blank": two values that must stay
  // apart.
  client.Check(RvCtxSetValue(client, first, "absent", RV_STRING, nullptr, 0));
  client.Set(first, "blank", std::string());
  // The "&amp;" is plain text here, so its ampersand needs escaping again on output to return as
  // five characters.
  const std::string body = std::string(300000, 'x') + "\nend &amp; <tail>";
  client.Check(RvCtxSetValue(client, first, "body", RV_TEXT, body.c_str(), 0));
  const std::u16string wide = u"<&\u00e9\u20ac \\u0041 \\";
  client.Check(RvCtxSetValue(client, first, "wide", RV_STRING, wide.c_str(), 0));
  client.Check(RvCtxSetValue(client, first, "wideAbsent", RV_STRING, nullptr, 0));

  SetList<RvBoolean>(client, first, "flags", RV_BOOLEAN_LIST, {1, 0, 1});
  SetList<int16_t>(client, first, "smalls", RV_SHORT_LIST, {-1, 32767});
  SetList<int32_t>(client, first, "firsts", RV_INTEGER_LIST, {1, 2});
  // Sets an empty list over the default {7, 8}, so the load must not let the default show through.
  // The third object leaves "firsts" unset and does show it.
  SetList<int32_t>(client, second, "firsts", RV_INTEGER_LIST, {});
  // The first object leaves "seconds" at its default {9}, so both an own value and the default
  // occur for this attribute.
  SetList<int32_t>(client, second, "seconds", RV_INTEGER_LIST, {3});
  SetList<int64_t>(client, first, "larges", RV_LONG_LIST, {INT64_MAX, 0});
  // 1e-45f becomes the smallest positive float, a subnormal; -2.5e-310 in the next list is a
  // subnormal double.
  SetList<float>(client, first, "singles", RV_FLOAT_LIST, {1e-30f, 3.5f, 1e-45f});
  SetList<double>(client, first, "reals", RV_DOUBLE_LIST, {0.1 + 0.2, 1e300, -2.5e-310});
  SetList(client, first, "days", RV_DATE_LIST,
          std::vector{Timestamp("1999-12-31"), Timestamp("2000-01-01")});
  SetList(client, first, "moments", RV_TIMESTAMP_LIST,
          std::vector{Timestamp("1970-01-01 00:00:00.000001")});
  // The second interval has its minus sign before zero days, where the day number alone cannot
  // carry it.
  SetList(client, first, "spans", RV_INTERVAL_LIST,
          std::vector{Interval("1 00:00:00.5"), Interval("-0 00:00:01.0")});
  SetList(client, first, "amounts", RV_NUMERIC_LIST, std::vector{Numeric("1.5"), Numeric("-2")});
  SetList(client, second, "days", RV_DATE_LIST, std::vector<RvTimestamp>{});
  // A null element, an empty string and markup in one list; the length 4 is passed separately, so
  // the null does not end it.
  const char* names[] = {"one", nullptr, "", "<&>"};
  client.Check(RvCtxSetValue(client, first, "names", RV_STRING_LIST, names, 1, 4u));
  client.Check(RvCtxSetValue(client, first, "noNames", RV_STRING_LIST, nullptr, 0));
  const std::u16string w1 = u"\u00e9&";
  const char16_t* wides[] = {w1.c_str(), nullptr};
  client.Check(RvCtxSetValue(client, first, "wides", RV_STRING_LIST, wides, 1, 2u));

  const std::vector<uint8_t> picture = Pattern(600000, 3);
  client.Check(RvCtxSetValue(client, first, "picture", RV_IMAGE, picture.data(), 1,
                             static_cast<uint32_t>(picture.size())));
  // Exactly kMediaPieceBytes long, while `longer` below has one byte more: the two sides of the
  // piece boundary.
  const std::vector<uint8_t> blob = Pattern(kMediaPieceBytes, 5);
  client.Check(RvCtxSetValue(client, first, "blob", RV_BYTES, blob.data(), 1,
                             static_cast<uint32_t>(blob.size())));
  const std::vector<uint8_t> longer = Pattern(kMediaPieceBytes + 1, 9);
  client.Check(RvCtxSetValue(client, third, "blob", RV_BYTES, longer.data(), 1,
                             static_cast<uint32_t>(longer.size())));
  client.Check(RvCtxSetValue(client, first, "nothing", RV_BYTES, nullptr, 0));
  client.Set(first, "anything", std::string("any & all"));
  // Lists, bytes, strings and numbers all go into RV_ANY attributes here, so the type code passed
  // with the value is the only record of what was stored.
  SetList<int32_t>(client, first, "anyList", RV_INTEGER_LIST, {4, 5, 6});
  // The same attribute holds a string in the first object and a double in this one, so its type
  // must be kept per object. One third also has no finite binary form.
  SetScalar<double>(client, third, "anything", RV_DOUBLE, 1.0 / 3);
  const std::vector<uint8_t> any_bytes = Pattern(300, 1);
  client.Check(RvCtxSetValue(client, first, "anyBytes", RV_BYTES, any_bytes.data(), 1,
                             static_cast<uint32_t>(any_bytes.size())));

  SetScalar(client, first, "anyAmount", RV_NUMERIC, NumericOfText("2.50"));
  SetScalar(client, second, "anyAmount", RV_NUMERIC, NumericOfText("-0.75"));
  SetScalar(client, third, "anyAmount", RV_NUMERIC, NumericOfText("99.99"));

  // The first object refers to two objects that were created after it, and the third to two
  // created before it, so references point both ways through the document.
  client.Link(first, "next", second);
  client.Link(first, "next", third);
  client.Link(second, "next", first);  // a cycle
  client.Link(third, "items", first);
  client.Link(third, "items", second);
  client.Commit();
  return {first, second, third};
}

// Two lowercase digits per byte, high half first: the byte 175 becomes "af".
std::string Hex(const void* data, size_t size) {
  std::string text;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i)
    text += "0123456789abcdef"[bytes[i] >> 4], text += "0123456789abcdef"[bytes[i] & 15];
  return text;
}

// One attribute's value as the API gives it: type, whether it is the default, and its content.
std::string Describe(Client& client, RvOid oid, const AttributeDef& def) {
  RvTypeCode type = 0;
  uint32_t size = 0;
  uint32_t rank = 0;
  RvBoolean is_default = 0;
  // With no buffer, this call only asks for type, rank, size and whether the value is the default.
  client.Check(RvCtxGetValue(client, oid, def.name, &type, nullptr, &rank, &size, &is_default));
  std::ostringstream text;
  text << def.name << " type " << type << (is_default ? " default" : " own") << " rank " << rank
       << ": ";
  // The elements of a string list are pointers. Printing them as raw bytes would compare
  // addresses, so the strings themselves are read.
  if (type == RV_STRING_LIST) {
    uint32_t count = 0;
    // Without a dimension the count stays 0 and the text ends after the colon, so the value
    // pointer is not read.
    if (rank) client.Check(RvCtxGetDimension(client, oid, def.name, 0, &count));
    void* value = nullptr;
    client.Check(RvCtxMGetValue(client, oid, def.name, nullptr, &value, nullptr, nullptr));
    const auto* strings = static_cast<const void* const*>(value);
    for (uint32_t i = 0; i < count; ++i) {
      // Keeps a null element, "[null]", distinct from an empty string, "[]".
      if (!strings[i]) {
        text << "[null]";
      } else if (def.utf16) {
        const auto* units = static_cast<const char16_t*>(strings[i]);
        // length() counts 16-bit units, hence the factor 2 for bytes. Hex also keeps the
        // comparison independent of any text encoding.
        text << "[" << Hex(units, std::char_traits<char16_t>::length(units) * 2) << "]";
      } else {
        text << "[" << static_cast<const char*>(strings[i]) << "]";
      }
    }
    // Must come after the loop, which still reads the strings through this pointer.
    RvMFree(value);
    return text.str();
  }
  // The extra byte keeps the buffer non-empty when the size is 0, so this call has somewhere to
  // write, unlike the measuring call above.
  std::vector<uint8_t> bytes(size + 1);
  // Passed in as the capacity and read afterwards as the length, so the spare byte is not meant to
  // show in the text.
  uint32_t room = size + 1;
  client.Check(RvCtxGetValue(client, oid, def.name, &type, bytes.data(), &rank, &room, nullptr));
  text << Hex(bytes.data(), room);
  return text.str();
}

// Every value and every successor list of the objects, by their keys.
std::map<int32_t, std::vector<std::string>> Contents(Client& client) {
  std::map<int32_t, std::vector<std::string>> contents;
  for (const RvOid oid : client.Instances("Sample")) {
    // Objects with equal keys would share one entry, the later one's strings following the earlier
    // one's.
    std::vector<std::string>& values = contents[client.Integer(oid, "key")];
    for (const AttributeDef& def : kAttributes) values.push_back(Describe(client, oid, def));
    // Relationship lines come after all attribute lines, so index i below the size of kAttributes
    // always means an attribute.
    for (const char* relationship : {"next", "previous", "items", "owner"}) {
      std::string keys = std::string(relationship) + ":";
      for (const RvOid successor : client.Successors(oid, relationship)) {
        // Successors are named by key and in the order returned, so a changed order counts as a
        // difference. The first object gives "next: 2 3", the third "items: 1 2".
        keys += " " + std::to_string(client.Integer(successor, "key"));
      }
      values.push_back(keys);
    }
  }
  return contents;
}

class XmlRoundTripTest : public ::testing::TestWithParam<bool> {
 protected:
  // Runs before the first test of a suite. The TEST_F case forms a suite apart from the
  // instantiated ones, so it gets a new installation, server and set of oids.
  static void SetUpTestSuite() {
    installation_ = new Installation;
    source_ = new TestServer(*installation_, {.name = "xmlsource"});
    DefineSchema(source_->name());
    Client client(source_->name());
    oids_ = Populate(client);
  }
  static void TearDownTestSuite() {
    // The server goes first, because it was built on the installation.
    delete source_;
    delete installation_;
  }

  static Installation* installation_;
  static TestServer* source_;
  static std::vector<RvOid> oids_;
};

Installation* XmlRoundTripTest::installation_ = nullptr;
TestServer* XmlRoundTripTest::source_ = nullptr;
std::vector<RvOid> XmlRoundTripTest::oids_;

// Parameter: media in files beside the document, loaded as batches; else inline, loaded object by
// object as the document is read.
TEST_P(XmlRoundTripTest, ExportThenImportChangesNoValue) {
  const bool media_files = GetParam();
  ScratchDirectory directory;
  const std::string path = directory / "objects.xml";
  Client source(source_->name());
  source.BeginVersion();
  XmlOutput out;
  // The output is opened, filled, closed and committed in that order, and the document is read
  // from `path` only after the commit.
  ASSERT_EQ(Xml_OpenOutput(&out, 2, path.c_str(), 0, nullptr, nullptr), RVXML_SUCCESS);
  XmlExportOptions options{};
  options.mediaInline = media_files ? 0 : 1;
  options.workingDirectory = directory.path().c_str();
  options.dbQualifiedName = "xmlsource@localhost";
  XmlExportStats stats{};
  ASSERT_EQ(RvXML_FExportNumObjects(source, &out, static_cast<uint32_t>(oids_.size()), oids_.data(),
                                    &stats, &options, 1),
            RVXML_SUCCESS)
      << RvXMLError();
  ASSERT_EQ(Xml_CloseOutput(&out), RVXML_SUCCESS);
  ASSERT_EQ(Xml_CommitOutput(&out), RVXML_SUCCESS);
  EXPECT_EQ(stats.attributePartsInserted, 3u);
  // The same 4 is expected from mediaFilesLoaded further down, so every file written must also be
  // read.
  EXPECT_EQ(stats.mediaFilesWritten, media_files ? 4u : 0u);
  // Read before EndVersion, in the same version the export used, so document and expectation
  // describe one state.
  const auto expected = Contents(source);
  source.EndVersion();
  ASSERT_EQ(expected.size(), 3u);

  TestServer target(*installation_, {.name = media_files ? "xmlfiles" : "xmlinline"});
  DefineSchema(target.name());
  Client client(target.name());
  client.Begin();
  // Used only for the inline load. The batch load works with the manager inside the stream, which
  // is why context and options are set a second time there.
  RvXmlLibManager run;
  run.context = client;
  run.SetImportOptions(0, directory.path().c_str(), nullptr, nullptr, 0, nullptr, 0, 0);
  FILE* file = fopen(path.c_str(), "rb");
  ASSERT_TRUE(file);
  if (media_files) {
    XmlInputStream* stream = nullptr;
    ASSERT_EQ(Xml_OpenInputFileStream(&stream, file), RVXML_SUCCESS);
    stream->run().context = client;
    stream->run().SetImportOptions(0, directory.path().c_str(), nullptr, nullptr, 0, nullptr, 0, 0);
    uint32_t line = 0;
    uint32_t error_line = 0;
    RvXMLSTS status;
    // Three objects do not fit into one batch of two, so links such as first to third may reach an
    // object of another batch. Each batch is stored before the next is parsed.
    while ((status = Xml_ParseNObjects(stream, 2, &line, &error_line)) == RVXML_SUCCESS) {
      ASSERT_EQ(Xml_StoreParsedBatch(stream->run(), stream->context(), 2), RVXML_SUCCESS)
          << RvXMLError();
    }
    // The loop stops on any status but success, so this line separates a normal end from a parse
    // error.
    EXPECT_EQ(status, RVXML_ENDOFSTREAM) << RvXMLError();
    EXPECT_EQ(stream->run().mediaFilesLoaded, 4u);
    // Closed before the FILE it reads from, which the test opened and closes itself after either
    // branch.
    Xml_CloseInputStream(stream);
  } else {
    XmlParseContext context;
    context.oidTableAllowed = 1;
    uint32_t line = 0;
    // Xml_LoadObject is handed over as the callback, so objects are stored while the document is
    // still being read, with no separate store step.
    ASSERT_EQ(Xml_ParseDocumentFile(run, context, file, Xml_LoadObject, &line), RVXML_SUCCESS)
        << RvXMLError() << " at line " << line;
    EXPECT_EQ(run.parsedCount, 3u);
    // Equal to the number parsed: references to objects further on in the document must not add
    // extra ones.
    EXPECT_EQ(run.objectsCreated, 3u);
  }
  fclose(file);
  client.Commit();

  client.BeginVersion();
  const auto loaded = Contents(client);
  client.EndVersion();
  ASSERT_EQ(loaded.size(), expected.size());
  for (const auto& [key, values] : expected) {
    ASSERT_TRUE(loaded.contains(key)) << key;
    // Covers the attribute strings and the four relationship strings after them.
    for (size_t i = 0; i < values.size(); ++i) {
      const std::string& got = loaded.at(key).at(i);
      // Compares inside EXPECT_TRUE and prints at most 400 characters, because the strings can be
      // huge: the picture alone is 600000 bytes, or 1200000 hex digits.
      EXPECT_TRUE(got == values[i]) << "object " << key << "\n  got      " << got.substr(0, 400)
                                    << "\n  expected " << values[i].substr(0, 400);
    }
  }
}

// A document without oids names no types and no encoding of UTF-16 string lists: the reader must
// take the attribute's own encoding, and the values of RV_ANY attributes must still name their
// type. Only these values are compared, since references without oids make objects of their own.
TEST_F(XmlRoundTripTest, UnicodeAndAnyValuesWithoutOidsKeepTheirValues) {
  Client source(source_->name());
  source.BeginVersion();
  char* text = nullptr;
  uint64_t length = 0;
  ASSERT_EQ(RvXML_MExportNumObjects(source, &length, &text, static_cast<uint32_t>(oids_.size()),
                                    oids_.data()),
            RVXML_SUCCESS)
      << RvXMLError();
  // Copied with its explicit length before the exported text is freed on the next line.
  const std::string document(text, length);
  RvXMLMFree(text);
  const auto expected = Contents(source);
  source.EndVersion();

  TestServer target(*installation_, {.name = "xmlnooids"});
  DefineSchema(target.name());
  Client client(target.name());
  client.Begin();
  uint32_t parsed = 0;
  uint32_t created = 0;
  ASSERT_EQ(RvXMLImportXML(client, &parsed, &created, nullptr, nullptr, document.c_str(), 0),
            RVXML_SUCCESS)
      << RvXMLError();
  client.Commit();
  client.BeginVersion();
  const auto loaded = Contents(client);
  client.EndVersion();
  for (const auto& [key, values] : expected) {
    ASSERT_TRUE(loaded.contains(key)) << key;
    // Stops at the end of the attribute table, which leaves the relationship strings out.
    for (size_t i = 0; i < std::size(kAttributes); ++i) {
      // Leaves seven attributes to compare: the three UTF-16 ones and the four of type RV_ANY.
      if (!kAttributes[i].utf16 && kAttributes[i].type != RV_ANY) continue;
      EXPECT_EQ(loaded.at(key).at(i), values[i]) << "object " << key;
    }
  }
}

// The suffix of the test name comes from the parameter, false giving "Inline" and true "InFiles",
// so a failure shows which way of loading broke.
INSTANTIATE_TEST_SUITE_P(Media, XmlRoundTripTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InFiles" : "Inline"; });

}  // namespace
}  // namespace rv::test
