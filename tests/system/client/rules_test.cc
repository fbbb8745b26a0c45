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

}  // namespace
}  // namespace rv::test
