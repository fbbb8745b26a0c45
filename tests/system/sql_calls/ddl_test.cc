// What DDL leaves in the meta-schema, read through the object calls.

#include <gmock/gmock.h>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// Runs DDL against a test server, then reads the resulting meta-schema objects by name and
// compares their values and links with the clauses that were run. Most tests go through Define,
// which commits the statements and leaves a version open, so the lookups after it need no setup.
// That version has to be ended before a test begins a transaction or tries a further statement; a
// second Define ends it by itself.
class DdlTest : public testing::Test {
 protected:
  // Commits the statements, and starts to read the result.
  template <class... Texts>
  void Define(const Texts&... texts) {
    // Skipped when no version is open, as in a test's first Define or while a transaction is still
    // running.
    if (sql.state() == RV_STATE_VERSIONMODE) sql.EndVersion();
    // The statements may hold a COMMIT of their own, which splits them over several transactions.
    sql.Run(texts..., "COMMIT");
    sql.BeginVersion();
  }

  // In whichever class; the first, when several have one of that name.
  RvOid Named(const char* meta_class, std::string_view name) {
    for (const RvOid object : sql.Instances(meta_class)) {
      if (sql.String(object, "RvName") == name) return object;
    }
    // Throwing ends the test at the missing name, so no later check runs on an object that was
    // never found.
    throw std::runtime_error("not in the schema: " + std::string(name));
  }
  RvOid Attribute(const char* name) { return Named("RvAttribute", name); }
  RvOid Relationship(const char* name) { return Named("RvRelationship", name); }
  RvOid TypeOf(const char* name) {
    return sql.Successors(Attribute(name), "RvAttributeType").at(0);
  }

  Strings NamesOf(const Oids& objects) {
    Strings names;
    for (const RvOid object : objects) names.push_back(sql.String(object, "RvName"));
    return names;
  }
  Strings Linked(RvOid object, const char* relationship) {
    return NamesOf(sql.Successors(object, relationship));
  }
  Strings InverseOf(const char* name) {
    return Linked(Relationship(name), "RvInverseRelationship");
  }

  std::vector<int32_t> List(RvOid object, const char* attribute) {
    // Room for eight integers. The size goes in as 32 bytes and comes back as the bytes filled:
    // LIST(3, 1, 2) gives 12 and so three elements, and a value of 0 bytes gives an empty list.
    std::vector<int32_t> values(8);
    uint32_t size = values.size() * sizeof(int32_t);
    sql.Check(
        RvCtxGetValue(sql, object, attribute, nullptr, values.data(), nullptr, &size, nullptr));
    values.resize(size / sizeof(int32_t));
    return values;
  }

  std::vector<uint32_t> SchemaCounts() {
    std::vector<uint32_t> counts;
    for (const char* meta_class : {"RvClass", "RvAttribute", "RvType", "RvRelationship", "RvIndex",
                                   "RvEntryPointDictionary"}) {
      counts.push_back(sql.Count(meta_class));
    }
    return counts;
  }

  // The client is built from the server's name, so the server must be declared first; members are
  // destroyed in reverse order, and the client goes before it.
  TestServer server;
  SqlClient sql{server.name()};
};

TEST_F(DdlTest, EveryClauseOfAClassReachesTheMetaSchema) {
  // Person names Company.staff as an inverse before that relationship exists; the last statement
  // supplies it within the same transaction.
  Define("CREATE CLASS Party (name VARCHAR(40) NOT NULL)",
         "CREATE CLASS Company UNDER Party (id INTEGER)",
         R"(CREATE CLASS Person UNDER Party (
              age SHORT DEFAULT 18 NOT NULL, pay NUMERIC(9, 3), note STRING CHARACTER SET UTF8,
              scores LIST(INTEGER, 5) DEFAULT LIST(INTEGER)(3, 1, 2),
              employer REFERENCES (Company) CARDINALITY (0, 1) INVERSE Company.staff,
              friends RELATIONSHIP SET (Person),
              FOREIGN KEY (age) REFERENCES Company (id), UNIQUE (name DESC, age)))",
         "ALTER CLASS Company ADD RELATIONSHIP staff READONLY (Person) INVERSE Person.employer");

  const RvOid person = sql.Class("Person");
  EXPECT_THAT(Linked(person, "RvSuperclasses"), ElementsAre("Party"));
  EXPECT_THAT(Linked(person, "RvAttributes"), ElementsAre("age", "pay", "note", "scores"));
  EXPECT_EQ(sql.Integer(Attribute("name"), "RvNullable"), 0);
  EXPECT_EQ(sql.Integer(TypeOf("name"), "RvMaxSize"), 40);
  EXPECT_EQ(sql.Integer(TypeOf("note"), "RvCharacterEncoding"), RV_UTF8);
  // A STRING without a length has no maximum size, which shows as an empty list rather than a
  // number.
  EXPECT_THAT(List(TypeOf("note"), "RvMaxSize"), IsEmpty());
  EXPECT_THAT(List(TypeOf("pay"), "RvPrecisionScale"), ElementsAre(9, 3));
  EXPECT_THAT(List(TypeOf("scores"), "RvMaxElements"), ElementsAre(5));
  EXPECT_THAT(List(Attribute("scores"), "RvDefaultValue"), ElementsAre(3, 1, 2));
  EXPECT_EQ(sql.Integer(Attribute("age"), "RvDefaultValue"), 18);

  // The foreign key becomes a relationship too, Company_id on Person with to_Person_age as its
  // counterpart. The staff relationship, added as READONLY, is not expected in Company's list,
  // though it is found below as the inverse of employer.
  EXPECT_THAT(Linked(person, "RvRelationships"), ElementsAre("employer", "friends", "Company_id"));
  EXPECT_THAT(Linked(sql.Class("Company"), "RvRelationships"), ElementsAre("to_Person_age"));
  EXPECT_THAT(List(Relationship("employer"), "RvCardinality"), ElementsAre(0, 1));
  EXPECT_EQ(sql.Integer(Relationship("employer"), "RvPreserveOrder"), 1);
  EXPECT_EQ(sql.Integer(Relationship("friends"), "RvPreserveOrder"), 0);
  EXPECT_THAT(InverseOf("employer"), ElementsAre("staff"));
  // With no INVERSE clause, friends gets a generated inverse, named after the relationship and its
  // class and marked automatic.
  EXPECT_THAT(InverseOf("friends"), ElementsAre("Inverse_of_friends_from_Person"));
  EXPECT_EQ(sql.Integer(Relationship("Inverse_of_friends_from_Person"), "RvAutomatic"), 1);

  const RvOid index = Named("RvIndex", "Idx2_Person");
  // The inherited name attribute can be part of the key. The criteria keep the order of the
  // clause, and age, given no direction, ascends.
  EXPECT_THAT(Linked(index, "RvCriteria"), ElementsAre("name", "age"));
  EXPECT_THAT(List(index, "RvCriteriaOrder"), ElementsAre(RVDESCEND, RVASCEND));
  sql.EndVersion();
  sql.Begin();
  // Both objects keep the default age of 18, so their keys are equal, ("Ada", 18), and the unique
  // index refuses the commit.
  for (int copy = 0; copy < 2; ++copy) sql.Set(sql.Create("Person"), "name", "Ada");
  EXPECT_ANSWER(sql, RAVONEL_INDEXKEYEXISTS, sql.TryCommit());
}

// A default is stored in the encoding of the attribute it belongs to, whatever its literal's.
TEST_F(DdlTest, AWideAttributesDefaultIsReadBackInUtf16) {
  Define(R"(CREATE CLASS Note (plain NVARCHAR(10) DEFAULT 'plain', euro NVARCHAR(10)
              DEFAULT N'\u20ac', narrow VARCHAR(10) DEFAULT 'x'))");
  sql.EndVersion();
  sql.Begin();
  const RvOid note = sql.Create("Note");
  struct Case {
    const char* attribute;
    std::u16string wide;
    // The row for narrow has no wide text to compare. Its encoding of 0 only selects the other
    // branch, which checks that the encoding is not UTF-16.
    RvCharacterEncoding encoding;
  } cases[] = {{"plain", u"plain", RV_UTF16}, {"euro", u"\u20ac", RV_UTF16}, {"narrow", u"", 0}};
  for (const Case& row : cases) {
    char16_t buffer[16] = {};
    // Set again for each row, because the call overwrites it with the size of the value.
    uint32_t size = sizeof buffer;
    RvTypeCode type = 0;
    RvBoolean is_default = 0;
    sql.Check(RvCtxGetValue(sql, note, row.attribute, &type, buffer, nullptr, &size, &is_default));
    EXPECT_TRUE(is_default) << row.attribute;
    RvCharacterEncoding encoding = 0;
    sql.Check(RvCtxGetCharacterEncoding(sql, note, row.attribute, &encoding));
    if (row.encoding == RV_UTF16) {
      EXPECT_EQ(encoding, RV_UTF16) << row.attribute;
      EXPECT_EQ(std::u16string(buffer), row.wide) << row.attribute;
      // The size is in bytes and includes the terminator: "plain" gives (5 + 1) * 2 = 12, the euro
      // sign (1 + 1) * 2 = 4.
      EXPECT_EQ(size, (row.wide.size() + 1) * sizeof(char16_t)) << row.attribute;
    } else {
      EXPECT_NE(encoding, RV_UTF16) << row.attribute;
      EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "x");
    }
  }
  sql.Abort();
}

TEST_F(DdlTest, ClassesMayNameEachOtherBeforeTheyExistAndGoWithoutATrace) {
  sql.BeginVersion();
  const std::vector<uint32_t> before = SchemaCounts();
  // Human and Wife are created only after the COMMIT in the middle, so the references to them must
  // outlast a transaction. The twin relationship is its own inverse, and father and sons pair up
  // within one class.
  Define(R"(CREATE CLASS Husband UNDER Human (
              wife (Wife) INVERSE Wife.husband, twin (Husband) INVERSE Husband.twin,
              father (Husband) INVERSE Husband.sons, sons (Husband) INVERSE Husband.father,
              code INTEGER NOT NULL, UNIQUE (code)))",
         "CREATE ENTRY_POINT DICTIONARY codes ON Husband (code)",
         // The awaited inverse of Husband.wife must not make that a relationship of Pet.
         "CREATE CLASS Pet (legs INTEGER)", "CREATE CLASS Vet (pet (Pet) INVERSE Pet.wife)",
         "ALTER CLASS Pet ADD RELATIONSHIP wife (Vet) INVERSE Vet.pet", "COMMIT",
         "CREATE CLASS Wife (husband (Husband) INVERSE Husband.wife)",
         "CREATE CLASS Human (name STRING)");

  // The attribute belongs to Human, which was created after Husband, so finding it through Husband
  // shows that the superclass was joined up later.
  RvOid inherited = 0;
  sql.Check(RvCtxGetClassAttribute(sql, &inherited, "Husband", "name"));
  EXPECT_THAT(InverseOf("husband"), ElementsAre("wife"));
  // Reached through husband, since Pet has a relationship named wife as well and a search by name
  // could return that one.
  const RvOid wife = sql.Successors(Relationship("husband"), "RvInverseRelationship").at(0);
  EXPECT_THAT(Linked(wife, "RvRelationshipOf"), ElementsAre("Husband"));
  EXPECT_THAT(Linked(wife, "RvSuccessors"), ElementsAre("Wife"));
  EXPECT_THAT(InverseOf("twin"), ElementsAre("twin"));
  EXPECT_THAT(InverseOf("father"), ElementsAre("sons"));
  for (const char* meta_class : {"RvClass", "RvRelationship"}) {
    EXPECT_THAT(NamesOf(sql.Instances(meta_class)), Each(Not(StartsWith("_Rvusn_"))));
  }

  // The index and the dictionary on code are not dropped by name; the counts match only if they go
  // with Husband, and the attribute types with their classes.
  Define("DROP CLASS Husband", "DROP CLASS Wife", "DROP CLASS Human", "DROP CLASS Vet",
         "DROP CLASS Pet");
  EXPECT_EQ(SchemaCounts(), before);
}

TEST_F(DdlTest, ARedefinedRelationshipKeepsOrReplacesItsInverse) {
  Define("CREATE CLASS Book (title STRING)", "CREATE CLASS Shelf (books (Book))");
  // Kept as an object, so that the check after the next Define proves the same inverse survived,
  // not a new one of equal name.
  const RvOid automatic = Relationship("Inverse_of_books_from_Shelf");
  const uint32_t relationships = sql.Count("RvRelationship");
  Define("ALTER CLASS Shelf ALTER RELATIONSHIP books (Book) CARDINALITY (0, 9)");
  EXPECT_THAT(sql.Successors(Relationship("books"), "RvInverseRelationship"),
              ElementsAre(automatic));

  // The named inverse takes the place of the automatic one, so the count stays the same. The link
  // follows the object, so the rename shows through books.
  Define("ALTER CLASS Shelf ALTER RELATIONSHIP books (Book) INVERSE Book.shelf",
         "ALTER CLASS Book ADD RELATIONSHIP shelf (Shelf) INVERSE Shelf.books",
         "ALTER CLASS Book RENAME RELATIONSHIP shelf TO place");
  EXPECT_THAT(InverseOf("books"), ElementsAre("place"));
  EXPECT_EQ(sql.Count("RvRelationship"), relationships);

  // Without an INVERSE clause the named inverse goes from Book and an automatic one replaces it,
  // which again leaves the count unchanged.
  Define("ALTER CLASS Shelf ALTER RELATIONSHIP books (Book)", "CREATE CLASS Rack UNDER Shelf ()");
  EXPECT_THAT(Linked(sql.Class("Book"), "RvRelationships"), IsEmpty());
  EXPECT_EQ(sql.Count("RvRelationship"), relationships);
  sql.EndVersion();
  // Rack only inherits books, so it cannot be dropped there; the class that defines it has to be
  // altered.
  EXPECT_ANSWER(sql, RAVONEL_NOSUCHCLASSREL,
                sql.TryRun("ALTER CLASS Rack DROP RELATIONSHIP books"));
  Define("ALTER CLASS Shelf DROP RELATIONSHIP books");
  // Two fewer: books and its inverse.
  EXPECT_EQ(sql.Count("RvRelationship"), relationships - 2);
}

TEST_F(DdlTest, ASharedAttributeStaysWithItsOtherClassesAndKeepsItsDictionary) {
  // Not committed yet, so the object calls below work in the same transaction; the COMMIT that
  // opens the Define ends it.
  sql.Run("CREATE CLASS A (tag STRING)", "CREATE CLASS B ()", "CREATE CLASS C ()",
          "CREATE ENTRY_POINT DICTIONARY tags ON A (tag) CASE SENSITIVE");
  sql.SetBoolean(Attribute("tag"), "RvSharable", true);
  for (const char* name : {"B", "C"}) sql.Link(sql.Class(name), "RvAttributes", Attribute("tag"));
  // B gives up the attribute by itself and A by being dropped, which leaves C as the only owner.
  // The dictionary was made on A but must survive with the attribute.
  Define("COMMIT", "ALTER CLASS B DROP ATTRIBUTE tag", "DROP CLASS A");
  EXPECT_THAT(Linked(Attribute("tag"), "RvAttributeOf"), ElementsAre("C"));
  EXPECT_THAT(Linked(Attribute("tag"), "RvEntryPoint"), ElementsAre("tags"));
  EXPECT_EQ(sql.Integer(Named("RvEntryPointDictionary", "tags"), "RvCaseSensitive"), 1);
}

TEST_F(DdlTest, TheEndOfTheTransactionPutsTheAccessModeBack) {
  const auto mode = [&] {
    uint32_t value = 0;
    sql.Check(RvCtxGetConnectionOption(sql, RV_DATA_ACCESS_MODE, &value));
    return value;
  };
  sql.Run("CREATE CLASS Gone (a INTEGER)");
  EXPECT_EQ(mode(), DATA_DEFINITION);
  sql.Run("ROLLBACK");
  EXPECT_EQ(mode(), DATA_MODIFICATION);
  // The rollback also undid the class, so there is nothing to drop.
  EXPECT_ANSWER(sql, RAVONEL_NOSUCHCLASS, sql.TryRun("DROP CLASS Gone"));

  // A statement refused for its own mistake leaves the transaction and its earlier work; a check
  // that fails ends them.
  sql.Run("CREATE CLASS Kept (a INTEGER)", "COMMIT", "CREATE CLASS Other (c INTEGER)");
  // Class names are compared without regard to case, so kept collides with Kept.
  EXPECT_ANSWER(sql, RAVONEL_CLASSEXISTS, sql.TryRun("CREATE CLASS kept (b INTEGER)"));
  EXPECT_EQ(sql.state(), RV_STATE_TRANSACTION);
  EXPECT_EQ(mode(), DATA_DEFINITION);
  const RvOid other = Named("RvClass", "Other");
  // The same collision made through an object call is caught by a check, which ends the
  // transaction. The call reports the abort, and the cause is read from the check error status.
  EXPECT_ANSWER(sql, RAVONEL_CHECKERRORABORT,
                RvCtxSetValue(sql, other, "RvName", RV_STRING, "KEPT", 0));
  EXPECT_EQ(RvCtxGetCheckErrorStatus(sql), RAVONEL_CLASSEXISTS);
  EXPECT_EQ(sql.state(), RV_STATE_CONNECTED);
  EXPECT_EQ(mode(), DATA_MODIFICATION);

  // No transaction is open here, and with implicit ones off the statement may not start its own.
  sql.SetOption(RV_SQL_IMPLICIT_TRANSACTIONS, 0);
  EXPECT_ANSWER(sql, RAVONEL_INVALOP, sql.TryRun("DROP CLASS Kept"));
  EXPECT_THAT(sql.error(), testing::HasSubstr("\"SQL DDL statement\""));
  // Turned on again first, so that the next refusal comes from the read-only mode alone.
  sql.SetOption(RV_SQL_IMPLICIT_TRANSACTIONS, 1);
  sql.SetOption(RV_DATA_ACCESS_MODE, DATA_READONLY);
  EXPECT_ANSWER(sql, RAVONEL_TRANSNOTALLOWED, sql.TryRun("DROP CLASS Kept"));
  EXPECT_EQ(mode(), DATA_READONLY);
}

// The mode is read as DATA_MODIFICATION, so only a commit tells whether the checks are still off.
TEST_F(DdlTest, TheEndOfTheTransactionKeepsTheChecksOffWhenTheyWere) {
  sql.SetOption(RV_DATA_ACCESS_MODE, DATA_MODIFICATION_NOCHECK);
  sql.Run("CREATE CLASS Strict (a INTEGER NOT NULL)", "COMMIT");
  // Both ways of ending a transaction have to bring back the mode that was set before the DDL.
  for (const char* end : {"COMMIT", "ROLLBACK"}) {
    SCOPED_TRACE(end);
    sql.Run("CREATE CLASS Passing (b INTEGER)", end);
    // After a COMMIT the class would still exist and the next round's CREATE would fail; a
    // ROLLBACK has already removed it.
    if (std::string_view(end) == "COMMIT") sql.Run("DROP CLASS Passing", "COMMIT");
    sql.Begin();
    sql.Create("Strict");  // without its value
    // Strict.a is NOT NULL and was given no value, so this commit succeeds only while the checks
    // are off.
    EXPECT_ANSWER(sql, RAVONEL_SUCCESS, sql.TryCommit());
  }
}

}  // namespace
}  // namespace rv::test
