// The rules of the schema kept by every call, and failures named for what the user did.

#include <gmock/gmock.h>

#include <functional>
#include <vector>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using testing::AllOf;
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

// A default of another type than its attribute's is refused, naming both types.
TEST_F(RulesTest, ADefaultOfAnotherTypeNamesBothTypes) {
  Client designer(server.name(), DATA_DEFINITION);
  designer.Begin();
  const RvOid holder = designer.DefineClass("Pictured");
  const RvOid image = designer.DefineAttribute(holder, "ie", RV_IMAGE);
  const char bytes[1] = {'x'};
  designer.Check(RvCtxSetValue(designer, image, "RvDefaultValue", RV_BYTES, bytes, 1, 1));
  EXPECT_ANSWER(designer, RAVONEL_INVALATTMODIF5, designer.TryCommit());
  EXPECT_THAT(designer.error(),
              AllOf(HasSubstr("INVALATTMODIF5, You cannot set a default value of type RV_BYTES in "
                              "<RvAttribute \"ie\""),
                    HasSubstr("whose type is RV_IMAGE")));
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
          "CREATE CLASS A2x (q INTEGER)", "CREATE CLASS QA (name INTEGER)", "COMMIT");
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
      // An attribute is no relationship still to be defined.
      {"CREATE CLASS Z4 (a INTEGER, r RELATIONSHIP (QA) INVERSE QA.name)",
       "INVALREL, INVERSE QA.name of Z4.r (QA.name is an attribute) is invalid"},
      {"ALTER CLASS A2x ADD RELATIONSHIP z RELATIONSHIP (QA) INVERSE QA.name",
       "INVERSE QA.name of A2x.z (QA.name is an attribute)"},
      {"CREATE CLASS Z5 (a INTEGER, r RELATIONSHIP (Z5) INVERSE Z5.a)",
       "INVERSE Z5.a of Z5.r (Z5.a is an attribute)"},
      {"CREATE CLASS Z6 (p RELATIONSHIP (A2x) INVERSE A2x.w, p2 RELATIONSHIP (Z6) INVERSE Z6.p)",
       "INVERSE Z6.p of Z6.p2 (Z6.p already has the inverse A2x.w)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.statement);
    EXPECT_ANSWER(sql, RAVONEL_INVALREL, sql.TryRun(c.statement));
    EXPECT_THAT(sql.error(), HasSubstr(c.message));
    EXPECT_ANSWER(sql, RAVONEL_SUCCESS, sql.TryRun("COMMIT"));
  }
  // The same for an inverse that is still to be defined, and a refused statement changes nothing:
  // the class is not made, so that the same transaction can define it again.
  EXPECT_ANSWER(
      sql, RAVONEL_INVALREL,
      sql.TryRun("CREATE CLASS P1 (p RELATIONSHIP (Q1) INVERSE Q1.q, p2 RELATIONSHIP (Q1) "
                 "INVERSE Q1.q, tag INTEGER)"));
  EXPECT_THAT(sql.error(),
              HasSubstr("INVERSE Q1.q of P1.p2 (Q1.q already has the inverse P1.p) is invalid"));
  EXPECT_ANSWER(sql, RAVONEL_NOSUCHCLASS, sql.TryRun("SELECT COUNT(*) FROM P1"));
  sql.Run("CREATE CLASS P1 (p RELATIONSHIP (Q1) INVERSE Q1.q, tag INTEGER)",
          "CREATE CLASS Q1 (q RELATIONSHIP (P1) INVERSE P1.p)", "COMMIT");

  sql.BeginVersion();
  RvOid relationship = 0;
  EXPECT_NE(RvCtxGetClassRelationship(sql, &relationship, "A2x", "r2"), RAVONEL_SUCCESS);
  RvOid r = 0;
  RvOid s = 0;
  sql.Check(RvCtxGetClassRelationship(sql, &r, "A1", "r"));
  sql.Check(RvCtxGetClassRelationship(sql, &s, "C1", "s"));
  EXPECT_EQ(sql.Successors(s, "RvInverseRelationship"), Oids{r});
  EXPECT_EQ(sql.Successors(r, "RvInverseRelationship"), Oids{s});
  EXPECT_NE(RvCtxGetClassRelationship(sql, &relationship, "P1", "p2"), RAVONEL_SUCCESS);
  sql.Check(RvCtxGetClassRelationship(sql, &r, "P1", "p"));
  sql.Check(RvCtxGetClassRelationship(sql, &s, "Q1", "q"));
  EXPECT_EQ(sql.Successors(s, "RvInverseRelationship"), Oids{r});
  // No class was made by a refused statement, and the attribute gained no hidden relationship.
  RvOid cls = 0;
  for (const char* name : {"Z4", "Z5", "Z6", "Bx"}) {
    EXPECT_EQ(RvCtxGetClass(sql, &cls, name), RAVONEL_NOSUCHCLASS) << name;
  }
  EXPECT_EQ(RvCtxGetRelationship(sql, &relationship, "_Rvusn_QAname"), RAVONEL_NOSUCHREL);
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

// A list without elements is the empty list, as a BYTES value without bytes is the empty value:
// not NULL to SQL, to the row calls or to NOT NULL. NULL is RV_NULL.
TEST_F(RulesTest, AListWithoutElementsIsEmptyAndNotNull) {
  sql.Run("CREATE CLASS Ls (tag INTEGER, li LIST(INTEGER), an ANY)",
          "CREATE CLASS Ln (tag INTEGER, li LIST(INTEGER) NOT NULL, an ANY NOT NULL)", "COMMIT");
  sql.Begin();
  for (const char* name : {"Ls", "Ln"}) {
    SCOPED_TRACE(name);
    const RvOid object = sql.Create(name);
    sql.Set(object, "tag", 1);
    for (const char* attribute : {"li", "an"}) {
      sql.Check(RvCtxSetValue(sql, object, attribute, RV_INTEGER_LIST, nullptr, 0));
    }
    EXPECT_ANSWER(sql, RAVONEL_SUCCESS, RvCtxCheckObject(sql, object));
  }
  // An emptied list is the empty list too.
  const int32_t element = 5;
  const auto empty_out = [&](RvOid o, const char* a) {
    const sts_status status = RvCtxSetValue(sql, o, a, RV_INTEGER_LIST, &element, 1, 1);
    if (status != RAVONEL_SUCCESS) return status;
    return RvCtxSetListElements(sql, o, a, RV_INTEGER_LIST, nullptr, 0, 0, true);
  };
  {
    const RvOid object = sql.Create("Ln");
    sql.Set(object, "tag", 1);
    for (const char* attribute : {"li", "an"}) {
      EXPECT_ANSWER(sql, RAVONEL_SUCCESS, empty_out(object, attribute));
    }
    EXPECT_ANSWER(sql, RAVONEL_SUCCESS, RvCtxCheckObject(sql, object));
  }
  const RvOid null = sql.Create("Ls");
  sql.Set(null, "tag", 2);
  for (const char* attribute : {"li", "an"}) {
    sql.Check(RvCtxSetValue(sql, null, attribute, RV_NULL, nullptr, 0));
  }
  sql.Commit();

  EXPECT_EQ(sql.QueryIntegers("SELECT tag FROM Ls WHERE li IS NULL"), Integers{2});
  EXPECT_EQ(sql.QueryIntegers("SELECT tag FROM Ls WHERE an IS NULL"), Integers{2});
  EXPECT_EQ(sql.QueryIntegers("SELECT COUNT(*) FROM Ls WHERE li IS NOT NULL"), Integers{1});
  // SQL copies it where NULL is refused.
  sql.Run("UPDATE Ln SET li = li, an = an", "COMMIT");
  EXPECT_EQ(sql.QueryIntegers("SELECT tag FROM Ln WHERE li IS NULL OR an IS NULL"), Integers{});

  for (const char* query : {"SELECT li, an FROM Ls WHERE tag = 1", "SELECT li, an FROM Ln"}) {
    SCOPED_TRACE(query);
    sql.Run(query);
    RvCtxHandle stream = 0;
    sql.Check(RvCtxSQLOpenStream(sql, &stream, sql.statement()));
    sql.Check(RvCtxSQLNext(sql, stream));
    for (uint32_t column = 1; column <= 2; ++column) {
      SCOPED_TRACE(column);
      RvTypeCode column_type = RV_NULL;
      RvTypeCode value_type = RV_NULL;
      RvCharacterEncoding encoding = {};
      char buffer[16] = {};
      uint32_t size = sizeof buffer;
      RvBoolean is_loaded = 0;
      RvBoolean is_null = 1;
      sql.Check(RvCtxSQLGetRowTypeValue(sql, stream, column, &column_type, &value_type, &encoding,
                                        buffer, &size, &is_loaded, &is_null));
      EXPECT_EQ(is_null, 0u);
      EXPECT_EQ(value_type, RV_INTEGER_LIST);
      EXPECT_EQ(size, 0u);
    }
    sql.Check(RvCtxCloseStream(sql, stream));
  }

  // RV_NULL is what NOT NULL refuses.
  sql.EndVersion();
  sql.Begin();
  const RvOid refused = sql.Create("Ln");
  sql.Check(RvCtxSetValue(sql, refused, "li", RV_INTEGER_LIST, nullptr, 0));
  sql.Check(RvCtxSetValue(sql, refused, "an", RV_NULL, nullptr, 0));
  EXPECT_ANSWER(sql, RAVONEL_NONULLVALUE, RvCtxCheckObject(sql, refused));
  sql.Check(RvCtxSetValue(sql, refused, "an", RV_INTEGER_LIST, nullptr, 0));
  sql.Check(RvCtxSetValue(sql, refused, "li", RV_NULL, nullptr, 0));
  EXPECT_ANSWER(sql, RAVONEL_NONULLVALUE, RvCtxCheckObject(sql, refused));
  sql.Abort();
}

// Every list, BYTES and media value takes a count of 0, with or without a buffer, as the empty
// value, as the typed setters of the bindings pass an empty array; elements counted without a
// buffer are refused.
TEST_F(RulesTest, NoElementsAreTheEmptyValueWithOrWithoutABuffer) {
  struct Case {
    const char* attribute;
    const char* declared;
    RvTypeCode type;
  };
  const std::vector<Case> cases = {
      {"ebl", "LIST(BOOLEAN)", RV_BOOLEAN_LIST},
      {"esl", "LIST(STRING)", RV_STRING_LIST},
      {"edl", "LIST(DOUBLE)", RV_DOUBLE_LIST},
      {"efl", "LIST(FLOAT)", RV_FLOAT_LIST},
      {"etl", "LIST(DATE)", RV_DATE_LIST},
      {"eml", "LIST(TIMESTAMP)", RV_TIMESTAMP_LIST},
      {"evl", "LIST(INTERVAL)", RV_INTERVAL_LIST},
      {"ehl", "LIST(SHORT)", RV_SHORT_LIST},
      {"eil", "LIST(INTEGER)", RV_INTEGER_LIST},
      {"ell", "LIST(LONG)", RV_LONG_LIST},
      {"enl", "LIST(NUMERIC(10, 2))", RV_NUMERIC_LIST},
      {"eby", "BYTES", RV_BYTES},
      {"eau", "AUDIO", RV_AUDIO},
      {"eim", "IMAGE", RV_IMAGE},
      {"evi", "VIDEO", RV_VIDEO},
  };
  std::string columns = "k INTEGER";
  for (const Case& c : cases) columns += std::string(", ") + c.attribute + " " + c.declared;
  sql.Run("CREATE CLASS Le (" + columns + ")", "COMMIT");

  sql.Begin();
  const RvOid set = sql.Create("Le");
  sql.Set(set, "k", 1);
  const RvOid ranged = sql.Create("Le");
  sql.Set(ranged, "k", 2);
  const RvOid buffered = sql.Create("Le");
  sql.Set(buffered, "k", 3);
  const char buffer[sizeof(RvNumeric)] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_ANSWER(sql, RAVONEL_SUCCESS,
                  RvCtxSetValue(sql, set, c.attribute, c.type, nullptr, 1, 0));
    EXPECT_ANSWER(sql, RAVONEL_SUCCESS,
                  RvCtxSetValue(sql, buffered, c.attribute, c.type, buffer, 1, 0));
    EXPECT_ANSWER(sql, RAVONEL_NULLPOINTER,
                  RvCtxSetValue(sql, ranged, c.attribute, c.type, nullptr, 1, 2));
    if (c.type == RV_STRING_LIST) {
      EXPECT_ANSWER(sql, RAVONEL_SUCCESS,
                    RvCtxSetValue(sql, ranged, c.attribute, c.type, nullptr, 1, 0));
      continue;
    }
    // No elements, written anywhere, need no buffer either.
    for (const uint32_t first : {0u, static_cast<uint32_t>(RV_END_OFFSET)}) {
      EXPECT_ANSWER(
          sql, RAVONEL_SUCCESS,
          RvCtxSetListElements(sql, ranged, c.attribute, c.type, nullptr, 0, first, true));
    }
    EXPECT_ANSWER(sql, RAVONEL_NULLPOINTER,
                  RvCtxSetListElements(sql, ranged, c.attribute, c.type, nullptr, 1, 0, false));
  }
  EXPECT_ANSWER(sql, RAVONEL_SUCCESS, RvCtxCheckObject(sql, set));
  sql.Commit();

  sql.Begin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    for (const RvOid object : {set, ranged, buffered}) {
      RvTypeCode type = RV_NULL;
      uint32_t size = 9;
      sql.Check(RvCtxGetValue(sql, object, c.attribute, &type, nullptr, nullptr, &size, nullptr));
      EXPECT_EQ(type, c.type);
      uint32_t count = 9;
      sql.Check(RvCtxGetDimension(sql, object, c.attribute, 0, &count));
      EXPECT_EQ(count, 0u);
    }
    // The server holds the empty value too, not NULL.
    EXPECT_EQ(sql.QueryIntegers(std::string("SELECT k FROM Le WHERE ") + c.attribute +
                                " IS NOT NULL ORDER BY k"),
              (Integers{1, 2, 3}));
  }
  sql.Commit();
}

}  // namespace
}  // namespace rv::test
