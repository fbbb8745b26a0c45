// The rules of the schema kept by every call, and failures named for what the user did.

#include <gmock/gmock.h>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using testing::HasSubstr;

class RulesTest : public testing::Test {
 protected:
  TestServer server;
  SqlClient sql{server.name()};
};

// A NULL string or text is the null value that NOT NULL refuses, as SQL refuses it.
TEST_F(RulesTest, ANotNullStringOrTextRefusesTheNullString) {
  sql.Run(
      "CREATE CLASS R (req STRING NOT NULL, txt TEXT DEFAULT 'd' NOT NULL, "
      "name VARCHAR(8) NOT NULL)",
      "CREATE UNIQUE INDEX RName ON R (name)", "COMMIT");
  struct Case {
    const char* attribute;
    RvTypeCode type;
  };
  for (const Case& c : {Case{"req", RV_STRING}, Case{"txt", RV_TEXT}, Case{"name", RV_STRING}}) {
    SCOPED_TRACE(c.attribute);
    sql.Begin();
    const RvOid object = sql.Create("R");
    sql.Set(object, "req", "r");
    sql.Check(RvCtxSetValue(sql, object, "txt", RV_TEXT, "t", 0));
    sql.Set(object, "name", "n");
    sql.Check(RvCtxSetValue(sql, object, c.attribute, c.type, nullptr, 0));
    EXPECT_ANSWER(sql, RAVONEL_NONULLVALUE, RvCtxCheckObject(sql, object));
    EXPECT_THAT(sql.error(), HasSubstr("requires a non null value"));
    EXPECT_ANSWER(sql, RAVONEL_NONULLVALUE, sql.TryCommit());
    sql.Abort();
  }
  EXPECT_EQ(sql.QueryIntegers("SELECT COUNT(*) FROM R WHERE req IS NULL OR name IS NULL"),
            Integers{0});
}

// Text that its caller says is ASCII has only 7-bit characters.
TEST_F(RulesTest, AsciiTextHasOnlySevenBitCharacters) {
  {
    Client designer(server.name(), DATA_DEFINITION);
    designer.Begin();
    const RvOid holder = designer.DefineClass("Holder");
    const auto define = [&](const char* name, RvTypeCode type) {
      const RvOid attribute = designer.DefineAttribute(holder, name, type);
      return designer.Successors(attribute, "RvAttributeType").front();
    };
    designer.Set(define("ascii", RV_STRING), "RvCharacterEncoding", RV_ASCII);
    designer.Set(define("utf8", RV_STRING), "RvCharacterEncoding", RV_UTF8);
    define("words", RV_STRING_LIST);
    define("body", RV_TEXT);
    designer.Commit();
  }
  const char* const kCafe = "caf\xC3\xA9";
  const uint32_t kAsciiString = RV_ENCODED_TYPE(RV_STRING, RV_ASCII);
  struct Case {
    const char* attribute;
    uint32_t type;
    const char* text;
    sts_status expected;
  };
  const Case cases[] = {
      {"ascii", kAsciiString, "cafe", RAVONEL_SUCCESS},
      {"ascii", kAsciiString, kCafe, RAVONEL_NOTASCII},
      {"utf8", kAsciiString, kCafe, RAVONEL_NOTASCII},
      {"body", RV_ENCODED_TYPE(RV_TEXT, RV_ASCII), kCafe, RAVONEL_NOTASCII},
      {"utf8", RV_ENCODED_TYPE(RV_STRING, RV_UTF8), kCafe, RAVONEL_SUCCESS},
      {"ascii", RV_STRING, kCafe, RAVONEL_SUCCESS},
  };
  sql.Begin();
  const RvOid object = sql.Create("Holder");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + " " + c.text);
    EXPECT_ANSWER(sql, c.expected, RvCtxSetValue(sql, object, c.attribute, c.type, c.text, 0));
    if (c.expected == RAVONEL_NOTASCII) {
      EXPECT_THAT(sql.error(), HasSubstr("7-bit ascii"));
    }
  }
  const char* const words[] = {"a", kCafe};
  EXPECT_ANSWER(
      sql, RAVONEL_NOTASCII,
      RvCtxSetValue(sql, object, "words", RV_ENCODED_TYPE(RV_STRING_LIST, RV_ASCII), words, 1, 2));
  sql.Commit();
  sql.BeginVersion();
  EXPECT_EQ(sql.String(object, "ascii"), kCafe);
  EXPECT_EQ(sql.String(object, "utf8"), kCafe);
}

}  // namespace
}  // namespace rv::test
