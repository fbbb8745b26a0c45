// The rules of the schema kept by every call, and failures named for what the user did.

#include <gmock/gmock.h>

#include <functional>
#include <vector>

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

// The instances of a class would read the default of an attribute added to it.
TEST_F(RulesTest, AnAttributeAddedToAClassWithInstancesNeedsADefaultThatFits) {
  sql.Run("CREATE CLASS Shelf (num INTEGER)", "COMMIT", "INSERT INTO Shelf (num) VALUES (1)",
          "COMMIT");
  EXPECT_ANSWER(sql, RAVONEL_INVALCLASSMODIF2,
                sql.TryRun("ALTER CLASS Shelf ADD ATTRIBUTE nn INTEGER NOT NULL"),
                sql.TryRun("COMMIT"));
  EXPECT_THAT(sql.error(), HasSubstr("You cannot add <RvAttribute \"nn\""));
  EXPECT_THAT(sql.error(), HasSubstr(" to <RvClass \"Shelf\""));
  sql.Run("ROLLBACK");
  sql.Run("ALTER CLASS Shelf ADD ATTRIBUTE dd INTEGER DEFAULT 7 NOT NULL", "COMMIT");
  EXPECT_EQ(sql.QueryIntegers("SELECT dd FROM Shelf"), Integers{7});
}

// Naming as the inverse a relationship that had only its automatic inverse replaces that one.
TEST_F(RulesTest, ARelationshipNamedAsTheInverseLeavesItsAutomaticInverse) {
  sql.Run("CREATE CLASS Aa (num INTEGER)", "CREATE CLASS Cc (num INTEGER, s RELATIONSHIP (Aa))",
          "COMMIT");
  sql.Run("ALTER CLASS Aa ADD RELATIONSHIP r RELATIONSHIP (Cc) INVERSE Cc.s");
  EXPECT_ANSWER(sql, RAVONEL_SUCCESS, sql.TryRun("COMMIT"));

  sql.Begin();
  const RvOid a = sql.Create("Aa");
  const RvOid c = sql.Create("Cc");
  sql.Link(a, "r", c);
  EXPECT_EQ(sql.Successors(c, "s"), Oids{a});
  sql.Commit();
  sql.BeginVersion();
  EXPECT_EQ(sql.Successors(c, "s"), Oids{a});
  RvOid r = 0;
  RvOid s_of_c = 0;
  sql.Check(RvCtxGetClassRelationship(sql, &r, "Aa", "r"));
  sql.Check(RvCtxGetClassRelationship(sql, &s_of_c, "Cc", "s"));
  EXPECT_EQ(sql.Successors(s_of_c, "RvInverseRelationship"), Oids{r});
}

// A relationship has one inverse: naming as the inverse one that already has another is refused
// at the statement, naming all three, and the transaction goes on without the new relationship.
TEST_F(RulesTest, ARelationshipThatHasAnInverseIsNoOtherOnesInverse) {
  sql.Run("CREATE CLASS A1 (num INTEGER)", "CREATE CLASS C1 (num INTEGER, s RELATIONSHIP (A1))",
          "COMMIT", "ALTER CLASS A1 ADD RELATIONSHIP r RELATIONSHIP (C1) INVERSE C1.s", "COMMIT",
          "CREATE CLASS Course (title STRING)",
          "CREATE CLASS Student (name STRING, takes RELATIONSHIP LIST (Course) INVERSE "
          "Course.takenBy)",
          "ALTER CLASS Course ADD RELATIONSHIP takenBy RELATIONSHIP LIST (Student) INVERSE "
          "Student.takes",
          "CREATE CLASS A2x (q INTEGER)", "COMMIT");
  const struct {
    const char* statement;
    const char* message;
  } kCases[] = {
      {"ALTER CLASS A2x ADD RELATIONSHIP r2 RELATIONSHIP (C1) INVERSE C1.s",
       "INVALREL, INVERSE C1.s of A2x.r2 (C1.s already has the inverse A1.r) is invalid"},
      {"ALTER CLASS Student ADD RELATIONSHIP t2 RELATIONSHIP LIST (Course) INVERSE Course.takenBy",
       "INVERSE Course.takenBy of Student.t2 (Course.takenBy already has the inverse "
       "Student.takes)"},
      {"CREATE CLASS Bx (q INTEGER, r3 RELATIONSHIP (C1) INVERSE C1.s)",
       "INVERSE C1.s of Bx.r3 (C1.s already has the inverse A1.r)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.statement);
    EXPECT_ANSWER(sql, RAVONEL_INVALREL, sql.TryRun(c.statement));
    EXPECT_THAT(sql.error(), HasSubstr(c.message));
    EXPECT_ANSWER(sql, RAVONEL_SUCCESS, sql.TryRun("COMMIT"));
  }

  sql.BeginVersion();
  RvOid relationship = 0;
  EXPECT_NE(RvCtxGetClassRelationship(sql, &relationship, "A2x", "r2"), RAVONEL_SUCCESS);
  RvOid r = 0;
  RvOid s = 0;
  sql.Check(RvCtxGetClassRelationship(sql, &r, "A1", "r"));
  sql.Check(RvCtxGetClassRelationship(sql, &s, "C1", "s"));
  EXPECT_EQ(sql.Successors(s, "RvInverseRelationship"), Oids{r});
  EXPECT_EQ(sql.Successors(r, "RvInverseRelationship"), Oids{s});
}

// A property's name longer than 256 characters is refused at the statement, as a class's is, and
// the transaction goes on.
TEST_F(RulesTest, ANameTooLongIsRefusedAtTheStatement) {
  const std::string name(300, 'n');
  sql.Run("CREATE CLASS Kk (q INTEGER)", "COMMIT");
  for (const std::string& statement :
       {"CREATE CLASS " + name + " (q INTEGER)", "CREATE CLASS Kl (" + name + " INTEGER)",
        "ALTER CLASS Kk ADD ATTRIBUTE " + name + " INTEGER",
        "ALTER CLASS Kk ADD RELATIONSHIP " + name + " RELATIONSHIP (Kk)"}) {
    SCOPED_TRACE(statement.substr(0, 40));
    EXPECT_ANSWER(sql, RAVONEL_INVALSTRINGSIZE, sql.TryRun(statement));
    EXPECT_THAT(sql.error(), HasSubstr("should be between 1 and 256 characters"));
    EXPECT_ANSWER(sql, RAVONEL_SUCCESS, sql.TryRun("COMMIT"));
  }
  sql.Run("ALTER CLASS Kk ADD ATTRIBUTE " + name.substr(0, 256) + " INTEGER", "COMMIT");
}

// No bytes are a value of their own, however they are passed.
TEST_F(RulesTest, AZeroLengthBytesValueIsSet) {
  sql.Run("CREATE CLASS Bb (num INTEGER, b BYTES)", "COMMIT",
          "INSERT INTO Bb (num, b) VALUES (0, X'')", "COMMIT");
  const char buffer[1] = {'x'};
  sql.Begin();
  for (const int32_t num : {1, 2}) {
    const RvOid object = sql.Create("Bb");
    sql.Set(object, "num", num);
    EXPECT_ANSWER(sql, RAVONEL_SUCCESS,
                  RvCtxSetValue(sql, object, "b", RV_BYTES, num == 1 ? buffer : nullptr, 1, 0));
    RvTypeCode type = 0;
    uint32_t size = 9;
    sql.Check(RvCtxGetValue(sql, object, "b", &type, nullptr, nullptr, &size, nullptr));
    EXPECT_EQ(type, RV_BYTES);
    EXPECT_EQ(size, 0u);
  }
  sql.Commit();
  // Each is what SQL makes of an empty constant.
  const Strings rows = sql.QueryStrings("SELECT b FROM Bb ORDER BY num");
  EXPECT_EQ(rows, Strings(3, rows.at(0)));
}

// A BYTES or media value without bytes is the empty value however it is given: a NOT NULL attribute
// takes it, and SQL reads it as X'' on the server and in the client, never as NULL. NULL is
// RV_NULL.
TEST_F(RulesTest, ABytesValueWithoutBytesIsEmptyAndNotNull) {
  sql.Run(
      "CREATE CLASS Bz (k INTEGER, b BYTES DEFAULT X'' NOT NULL, m IMAGE DEFAULT X'' NOT NULL, "
      "opt BYTES)",
      "COMMIT");
  const char buffer[1] = {'x'};
  struct Case {
    const char* how;
    std::function<sts_status(RvOid, const char*, RvTypeCode)> set;  // null: left at the default
  };
  const std::vector<Case> cases = {
      {"the default", nullptr},
      {"no pointer, rank 0", [&](RvOid o, const char* a,
                                 RvTypeCode t) { return RvCtxSetValue(sql, o, a, t, nullptr, 0); }},
      {"no pointer, no bytes",
       [&](RvOid o, const char* a, RvTypeCode t) {
         return RvCtxSetValue(sql, o, a, t, nullptr, 1, 0);
       }},
      {"a buffer, no bytes",
       [&](RvOid o, const char* a, RvTypeCode t) {
         return RvCtxSetValue(sql, o, a, t, buffer, 1, 0);
       }},
      {"an emptied list",
       [&](RvOid o, const char* a, RvTypeCode t) {
         const sts_status status = RvCtxSetValue(sql, o, a, t, buffer, 1, 1);
         if (status != RAVONEL_SUCCESS) return status;
         return RvCtxSetListElements(sql, o, a, t, nullptr, 0, 0, true);
       }},
  };
  sql.Begin();
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].how);
    const RvOid object = sql.Create("Bz");
    sql.Set(object, "k", static_cast<int32_t>(k));
    if (cases[k].set) {
      EXPECT_ANSWER(sql, RAVONEL_SUCCESS, cases[k].set(object, "b", RV_BYTES));
      EXPECT_ANSWER(sql, RAVONEL_SUCCESS, cases[k].set(object, "m", RV_IMAGE));
      EXPECT_ANSWER(sql, RAVONEL_SUCCESS, cases[k].set(object, "opt", RV_BYTES));
    }
    EXPECT_ANSWER(sql, RAVONEL_SUCCESS, RvCtxCheckObject(sql, object));
  }
  sql.Commit();
  sql.Run("INSERT INTO Bz (k, b, m, opt) VALUES (10, X'', X'', X'')",
          "INSERT INTO Bz (k, b, m, opt) VALUES (11, X'01', X'02', NULL)", "COMMIT");

  Integers empty = {0, 1, 2, 3, 4, 10};
  // Compared on the server, and measured in the select list, which the client computes.
  EXPECT_EQ(sql.QueryIntegers("SELECT k FROM Bz WHERE b IS NULL OR m IS NULL"), Integers{});
  EXPECT_EQ(sql.QueryIntegers("SELECT k FROM Bz WHERE b = X'' AND m = X'' ORDER BY k"), empty);
  EXPECT_EQ(sql.QueryIntegers("SELECT LENGTH(b) + LENGTH(m) FROM Bz WHERE k <> 11"),
            Integers(empty.size(), 0));
  // The default of opt is NULL; X'' is not.
  EXPECT_EQ(sql.QueryIntegers("SELECT k FROM Bz WHERE opt IS NULL ORDER BY k"), (Integers{0, 11}));
  EXPECT_EQ(sql.QueryIntegers("SELECT COALESCE(LENGTH(opt), -1) FROM Bz WHERE k IN (1, 10, 11) "
                              "ORDER BY k"),
            (Integers{0, 0, -1}));

  // A method, run in the server, reads X'' and stores it where NULL is refused.
  sql.Run(
      "CREATE METHOD takeopt() RETURNS LONG FOR Bz BEGIN UPDATE SELF SET b = SELF.opt; "
      "RETURN LENGTH(SELF.b); END",
      "COMMIT");
  sql.Run("SET TRANSACTION READ WRITE");
  EXPECT_EQ(sql.QueryIntegers("SELECT z.takeopt() FROM Bz z WHERE z.k = 10"), Integers{0});
  sql.Commit();

  // The null value is RV_NULL, which NOT NULL refuses on every path.
  sql.Begin();
  const RvOid object = sql.Create("Bz");
  sql.Check(RvCtxSetValue(sql, object, "b", RV_NULL, nullptr, 0));
  EXPECT_ANSWER(sql, RAVONEL_NONULLVALUE, RvCtxCheckObject(sql, object));
  sql.Abort();
  sql.Run("INSERT INTO Bz (k, b) VALUES (12, NULL)");
  EXPECT_ANSWER(sql, RAVONEL_NONULLVALUE, sql.TryCommit());
  sql.Abort();
}

}  // namespace
}  // namespace rv::test
