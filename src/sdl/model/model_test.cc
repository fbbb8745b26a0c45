/*
 * Exercises the schema model and the session helpers around it by building elements and literals
 * directly, without parsing any text. The model cases share a fixture that gives each test a fresh
 * session, a parse context bound to it and a log in a scratch directory, and they check the
 * resulting state together with the log text and the error count. The later cases need no fixture
 * and cover type codes, namespace matching, database names and the logging functions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sdl/model/elements.h"
#include "sdl/session/session.h"
#include "support/scratch.h"

namespace rv {
namespace {

class Model : public testing::Test {
 protected:
  Model() { session_.log.logFile = scratch_ / "log"; }

  std::string log_text() { return sdl_read_log_text(*session_.log.logFile).value_or(""); }

  // Members are destroyed in reverse order, so the context goes before the session that it refers
  // to, and the scratch directory with the log goes last. Keep the declarations in this order.
  test::ScratchDirectory scratch_;
  SDLManager session_;
  OdlParseContext context_{session_};
};

TEST_F(Model, ListsKeepTheirOrderAndFindNamesWhateverTheirCase) {
  // Eleven names make C10 the last, so insertion order and alphabetical order differ: sorted by
  // text, C10 would stand right after C1 and not at index 10.
  for (int i = 0; i < 11; ++i) context_.Make<OdlClass>("C" + std::to_string(i), "C", false);
  OdlClassList& classes = context_.classes;
  ASSERT_EQ(classes.size(), 11u);
  EXPECT_EQ(*classes[10]->name, "C10");
  EXPECT_EQ(classes.FindByName("c3"), classes[3]);

  classes.RemoveAt(classes.size());
  EXPECT_EQ(classes.size(), 11u);
  OdlClass* third = classes[3];
  classes.Remove(third);
  EXPECT_EQ(classes.FindByName("C3"), nullptr);
  EXPECT_EQ(*classes[3]->name, "C4");
  EXPECT_EQ(classes.Pop(), context_.FindClass("c10"));
  EXPECT_EQ(classes.FindByName("C10"), nullptr);
}

TEST_F(Model, ADuplicateIsLoggedAndKeptButLookupsFindTheFirst) {
  OdlClass* first = context_.Make<OdlClass>("Person", "Person", false);
  // The names differ only in case, which counts as a clash. The second element is still appended,
  // giving a size of 2, but FindClass keeps answering with the first.
  context_.Make<OdlClass>("person", "person", false);
  EXPECT_EQ(context_.classes.size(), 2u);
  EXPECT_EQ(context_.FindClass("PERSON"), first);
  EXPECT_EQ(session_.log.errors, 1u);
  EXPECT_NE(log_text().find("Error: Class \"person\" specified twice"), std::string::npos);
  EXPECT_EQ(sdl_message_buffer(), kCompletedWithErrors);
}

TEST_F(Model, NamesOfMoreThan256CharactersAreLoggedAndStillRegistered) {
  // The limit is inclusive: 256 passes, 257 logs one error, and both classes end up in the list.
  context_.Make<OdlClass>(std::string(256, 'a'), std::string(256, 'a'), false);
  EXPECT_EQ(session_.log.errors, 0u);
  context_.Make<OdlClass>(std::string(257, 'b'), std::string(257, 'b'), false);
  EXPECT_EQ(session_.log.errors, 1u);
  EXPECT_NE(log_text().find("(257 characters, 256 allowed)"), std::string::npos);
  EXPECT_EQ(context_.classes.size(), 2u);
}

TEST_F(Model, ValuesAreKeptOnceAndSuccessorsOncePerName) {
  OdlClass* a = context_.Make<OdlClass>("A", "A", false);
  OdlClass* b = context_.Make<OdlClass>("B", "B", false);
  a->AddValue("Note", OdlLiteralValue::Integer(1));
  // The second value differs in case and in number. Reading back 1 shows that AddValue drops the
  // newcomer, where SetValue would have replaced the first.
  a->AddValue("note", OdlLiteralValue::Integer(2));
  EXPECT_EQ(*static_cast<const int32_t*>(a->LiteralValue("NOTE")->data()), 1);
  a->AddSuccessor("RvSuperclasses", b, true, false, false);
  a->AddSuccessor("RvSuperclasses", b, true, false, false);
  EXPECT_EQ(a->Successors("RvSuperclasses")->size(), 1u);
  EXPECT_EQ(session_.log.errors, 2u);
  EXPECT_NE(log_text().find("Attribute \"note\" in Class \"A\" is specified twice"),
            std::string::npos);
  EXPECT_NE(log_text().find("Class \"B\" is specified twice in value of \"RvSuperclasses\""),
            std::string::npos);
}

TEST_F(Model, AncestorsComeRootFirstOnceEachThroughDiamonds) {
  // D : B, C; B : A; C : A, stacked 30 times, which a walk without marks takes 2^30 steps for.
  OdlClass* top = context_.Make<OdlClass>("A0", "A0", true);
  for (int level = 1; level <= 30; ++level) {
    const std::string n = std::to_string(level);
    OdlClass* left = context_.Make<OdlClass>("L" + n, "L" + n, true);
    OdlClass* right = context_.Make<OdlClass>("R" + n, "R" + n, true);
    left->AddSuccessor("RvSuperclasses", top, true, false, false);
    right->AddSuccessor("RvSuperclasses", top, true, false, false);
    OdlClass* join = context_.Make<OdlClass>("A" + n, "A" + n, true);
    join->AddSuccessor("RvSuperclasses", left, true, false, false);
    join->AddSuccessor("RvSuperclasses", right, true, false, false);
    top = join;
  }
  OdlClassList ancestors;
  top->CollectAncestors(ancestors);
  // RvObject and A0 are two, the 30 levels add 3 each for 90, and A30 is not its own ancestor: 2 +
  // 90 - 1 = 91.
  ASSERT_EQ(ancestors.size(), 1u + 1 + 3 * 30 - 1);
  EXPECT_EQ(*ancestors[0]->name, "RvObject");
  EXPECT_EQ(*ancestors[1]->name, "A0");
  EXPECT_EQ(*ancestors.back()->name, "R30");
  // The test never makes RvObject: CollectAncestors added it to the context because A0 has no
  // superclass, and it counts as defined although no text defines it.
  EXPECT_TRUE(context_.FindClass("RvObject")->defined);
  EXPECT_FALSE(top->IsMetaSchemaDerived());
  EXPECT_EQ(top->FindAttributeOwner("x", true), nullptr);
}

TEST_F(Model, UndefinedElementsAreReportedUnlessTheyBelongToTheMetaSchema) {
  // Both classes are undefined, but the first carries the meta-schema's prefix and stands for
  // something that the database has. Only Missing is logged, hence one error.
  context_.Make<OdlClass>("RvThing", "RvThing", false);
  context_.Make<OdlClass>("Missing", "Missing", false)->CheckDefined();
  context_.FindClass("RvThing")->CheckDefined();
  EXPECT_EQ(session_.log.errors, 1u);
  EXPECT_NE(log_text().find("Class \"Missing\" is not defined (see line 1)"), std::string::npos);
}

std::unique_ptr<OdlLiteralValue> integers(std::initializer_list<int32_t> values) {
  const std::vector<int32_t> list(values);
  return OdlLiteralValue::List(RV_INTEGER_LIST, static_cast<uint32_t>(list.size()), list.data());
}

TEST_F(Model, LiteralsCompareByValue) {
  SdlLog& log = session_.log;
  // The flag decides whether position counts: 1, 2, 3 against 3, 2, 1 differs when ordered and
  // matches when not. Lists of length 2 and 3 differ either way, since the dimensions are compared
  // first.
  EXPECT_FALSE(integers({1, 2, 3})->Equals(integers({3, 2, 1}).get(), true, log));
  EXPECT_TRUE(integers({1, 2, 3})->Equals(integers({3, 2, 1}).get(), false, log));
  EXPECT_FALSE(integers({1, 2})->Equals(integers({1, 2, 3}).get(), false, log));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is unequal even to itself, so a literal that holds one never equals a copy of itself.
  EXPECT_FALSE(OdlLiteralValue::Double(nan)->Equals(OdlLiteralValue::Double(nan).get(), true, log));
  EXPECT_TRUE(
      OdlLiteralValue::Double(1e-7)->Equals(OdlLiteralValue::Double(1e-7).get(), true, log));

  const auto null_string = OdlLiteralValue::String(nullptr, kOdlPlain);
  // A null string equals only another null string; the empty text has data, a lone terminator, and
  // so differs.
  EXPECT_TRUE(null_string->Equals(OdlLiteralValue::String(nullptr, kOdlPlain).get(), true, log));
  EXPECT_FALSE(null_string->Equals(OdlLiteralValue::String("", kOdlPlain).get(), true, log));
  EXPECT_FALSE(OdlLiteralValue::String("a", kOdlPlain)
                   ->Equals(OdlLiteralValue::String("A", kOdlPlain).get(), true, log));

  RvNumeric one{}, two{};
  ASSERT_TRUE(RV_SUCCEEDED(RvNumericBuild(&one, "1.50", 5, 2)));
  ASSERT_TRUE(RV_SUCCEEDED(RvNumericBuild(&two, "2.50", 5, 2)));
  const RvNumeric first[] = {one, two}, second[] = {two, two};
  EXPECT_FALSE(OdlLiteralValue::List(RV_NUMERIC_LIST, 2, first)
                   ->Equals(OdlLiteralValue::List(RV_NUMERIC_LIST, 2, second).get(), true, log));
  EXPECT_TRUE(OdlLiteralValue::List(RV_NUMERIC_LIST, 2, first)
                  ->Equals(OdlLiteralValue::List(RV_NUMERIC_LIST, 2, first).get(), true, log));
  EXPECT_EQ(log.errors, 0u);
}

TEST_F(Model, Utf16StringsAreCopiedAndComparedByUnits) {
  const auto ab = OdlLiteralValue::String("Ab", kOdlUtf16);
  ASSERT_EQ(ab->encoding, static_cast<uint32_t>(RV_UTF16));
  // The second letter differs. In little-endian units the first letter is followed by a zero byte,
  // so a comparison that stopped there, as for plain text, would call the strings equal.
  EXPECT_FALSE(ab->Equals(OdlLiteralValue::String("Ac", kOdlUtf16).get(), true, session_.log));

  const auto escaped = OdlLiteralValue::String("A\\u00e9", kOdlUtf16);
  const auto* units = static_cast<const uint16_t*>(escaped->data());
  EXPECT_EQ(units[0], 'A');
  EXPECT_EQ(units[1], 0xE9);
  EXPECT_EQ(units[2], 0);

  const auto read_back = OdlLiteralValue::FromDatabase(RV_STRING, escaped->data(), 0, nullptr, "s",
                                                       session_.log, RV_UTF16);
  EXPECT_TRUE(escaped->Equals(read_back.get(), true, session_.log));
}

TEST_F(Model, StringListsKeepNullElements) {
  // The third text merely looks like a marker for null and must come back as ordinary text, while
  // the second stays a null pointer.
  const char* strings[] = {"a", nullptr, "NULL STRING"};
  const auto list = OdlLiteralValue::StringList(3, strings, kOdlPlain);
  const auto* held = static_cast<const char* const*>(list->data());
  EXPECT_STREQ(held[0], "a");
  EXPECT_EQ(held[1], nullptr);
  EXPECT_STREQ(held[2], "NULL STRING");
  const char* other[] = {"a", "", "NULL STRING"};
  EXPECT_FALSE(
      list->Equals(OdlLiteralValue::StringList(3, other, kOdlPlain).get(), true, session_.log));
}

TEST_F(Model, ATypeThatTheModelDoesNotHoldIsLogged) {
  const int32_t data = 1;
  // The code is none that the model knows, so the data is left unread and the literal comes back
  // without any, while the attribute's name goes into the log.
  const auto value = OdlLiteralValue::FromDatabase(12, &data, 0, nullptr, "odd", session_.log);
  EXPECT_FALSE(value->has_data());
  EXPECT_NE(log_text().find("for attribute \"odd\" is not yet supported"), std::string::npos);
}

TEST(TypeCodes, FollowTheKindAndCollection) {
  struct Case {
    uint32_t kind;
    int32_t collection;
    RvTypeCode code;
  };
  // The rows cover kinds that take all collections, kinds limited to Set, List and Bag, a kind
  // that takes none, and a collection number outside the known range. An Array of Long thus gives
  // RV_NULL where a Bag gives RV_LONG_LIST.
  for (const Case& c :
       std::initializer_list<Case>{{kOdlLong, kOdlScalar, RV_LONG},
                                   {kOdlLong, kOdlBag, RV_LONG_LIST},
                                   {kOdlLong, kOdlArray, RV_NULL},
                                   {kOdlTimestamp, kOdlArray, RV_NULL},
                                   {kOdlTimestamp, kOdlListCollection, RV_TIMESTAMP_LIST},
                                   {kOdlByte, kOdlListCollection, RV_BYTES},
                                   {kOdlText, kOdlSet, RV_NULL},
                                   {kOdlInteger, 7, RV_NULL},
                                   {kOdlNull, kOdlScalar, RV_NULL}}) {
    EXPECT_EQ(odl_type_code(c.kind, c.collection), c.code) << c.kind << " " << c.collection;
  }
}

TEST(Session, NamespacesMatchWholeComponents) {
  SDLManager session;
  session.exportOdl = true;
  session.schemaNamespace = "Sales";
  // A match must end at a dot or at the end of the name: SalesArchive shares the letters of Sales
  // but is another component, and Sa is just a part of one. Case is ignored.
  for (const auto& [name, in] :
       std::initializer_list<std::pair<const char*, bool>>{{"sales.Customer", true},
                                                           {"Sales", true},
                                                           {"SalesArchive", false},
                                                           {"Sa", false},
                                                           {"Stock", false}}) {
    EXPECT_EQ(session.IsInSchemaNamespace(name), in) << name;
  }
  session.schemaNamespace = "A.B.C";
  // With a nested namespace an outer component such as A also counts as inside; the full path has
  // three levels.
  EXPECT_TRUE(session.IsInSchemaNamespace("A"));
  session.CountNamespaceLevels();
  EXPECT_EQ(session.namespaceDepth, 3u);
}

TEST(Session, DatabaseNamesAreChecked) {
  struct Case {
    const char* text;
    const char* error;  // null when accepted
  };
  const std::string user31(31, 'u'), user32(32, 'u'), db31 = "d" + std::string(30, 'b'),
                                                      db32 = "d" + std::string(31, 'b');
  const std::string accepted_user = user31 + ":db", refused_user = user32 + ":db";
  for (const Case& c : std::initializer_list<Case>{
           {"db@host:7000", nullptr},
           {accepted_user.c_str(), nullptr},
           {refused_user.c_str(), "Username too long, limited to 31 characters"},
           {db31.c_str(), nullptr},
           {db32.c_str(), "should not exceed 31 characters"},
           {"1db", "must be only letters and digits"},
           {"db@host:x", "Invalid port number"}}) {
    std::string database, error;
    std::optional<std::string> host, user;
    uint32_t port = 0;
    const sts_status status =
        SDLManager::SetDatabaseName(c.text, database, host, port, user, error);
    if (!c.error) {
      EXPECT_TRUE(succeeded(status)) << c.text << ": " << error;
    } else {
      EXPECT_EQ(status, sts::ss::BADPARAM) << c.text;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
  }
  std::string database, error;
  std::optional<std::string> host, user;
  uint32_t port = 0;
  ASSERT_TRUE(succeeded(
      SDLManager::SetDatabaseName("ann:db@host:7000", database, host, port, user, error)));
  EXPECT_EQ(database, "db");
  EXPECT_EQ(host, "host");
  EXPECT_EQ(user, "ann");
  EXPECT_EQ(port, 7000u);
}

TEST(Session, ClientFailuresAreLoggedWithTheirLines) {
  test::ScratchDirectory scratch;
  SdlLog log;
  log.inputFile = "/some/where/schema.ddl";
  log.logFile = scratch / "log";
  EXPECT_EQ(sdl_check_status(log, sts::SUCCESS, nullptr), 1);
  EXPECT_FALSE(sdl_read_log_text(*log.logFile));
  EXPECT_EQ(sdl_check_status(log, sts::NOSUCCESSORS, nullptr, 4, 2), 0);
  // Searching backwards from position 0 tests for a prefix. The entry shows the file without its
  // directory, then both line numbers.
  EXPECT_EQ(sdl_read_log_text(*log.logFile)
                .value_or("")
                .rfind("\"schema.ddl\": Ravonel Error at line 4 in SQL method at line 2\n", 0),
            0u);
  // The client failure is written out but does not add to the error count, unlike the diagnostics
  // of the model.
  EXPECT_EQ(log.errors, 0u);
  sdl_log_warning(log, "100%% %s", "sure");
  EXPECT_NE(sdl_read_log_text(*log.logFile)->find("\"schema.ddl\", line 1: Warning: 100% sure"),
            std::string::npos);
  EXPECT_EQ(log.warnings, 1u);

  EXPECT_EQ(sdl_log_and_message(log.logFile, "done"), *sdl_read_log_text(*log.logFile) + "\ndone");
  EXPECT_EQ(sdl_log_and_message(scratch / "none", nullptr), std::nullopt);
  EXPECT_EQ(sdl_log_and_message(std::nullopt, "only"), "only");
}

}  // namespace
}  // namespace rv
