// rv_sdl against real servers: ODL and SQL DDL loaded, evolved, and exported again. A schema that
// is exported, loaded into an empty database and exported again gives the same file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/client.h"
#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr int kLoadFailed = 4;
constexpr int kGenerationFailed = 5;

// A schema of two modules that refer to each other and to the root namespace.
constexpr const char* kSales = R"(
interface Party : persistent {
  attribute String<40> name = "it's \"quoted\"";
  attribute Double ratio = Double(1e-7);
  attribute Double huge = Double(-1.7e308);
  attribute Float big = Float(1e32);
  attribute Timestamp since = Timestamp("2024-03-01 10:20:30");
  attribute String UTF16 greeting = UTF16("caf\u00e9");
  attribute Integer "order";
  attribute Integer "ref";
  attribute Integer "interface";
};

module Sales
{
  interface Customer : .Party : persistent {
    attribute Integer level = 3;
    relationship Set<Archive.Box> boxes inverse Archive.Box::owner;
    rv_index byLevel
      unique_key TRUE
      criteria {level RV_ASCEND};
    rv_method "CREATE STATIC METHOD slash() RETURNS STRING FOR Customer BEGIN RETURN 'a\\b'; END";
  };
};

module Archive
{
  interface Box : Sales.Customer : persistent {
    attribute Integer number;
    relationship Sales.Customer owner inverse Sales.Customer::boxes;
  };
};

module SalesArchive
{
  interface Old : persistent {
    attribute Integer year;
  };
};
)";

// An attribute's name, the type code of its value and the value's bytes between brackets, a
// string's terminator among them.
std::string typed_bytes(Client& client, RvOid oid, const char* name) {
  RvTypeCode type = 0;
  uint32_t size = 0;
  client.Check(RvCtxGetValue(client, oid, name, &type, nullptr, nullptr, &size, nullptr));
  std::vector<char> bytes(size + 1);
  uint32_t room = size + 1;
  client.Check(RvCtxGetValue(client, oid, name, &type, bytes.data(), nullptr, &room, nullptr));
  return std::string(name) + std::to_string(type) + "[" + std::string(bytes.data(), room) + "]";
}

class SdlLoad : public testing::Test {
 protected:
  ProgramResult sdl(std::vector<std::string> arguments, const std::string& database = "testdb") {
    arguments.insert(arguments.begin(), {"rv_sdl", "-d", database});
    return installation_.run(arguments);
  }
  ProgramResult sql(const std::string& script) {
    return installation_.run({"rv_sql", "-d", server_.name()}, script);
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = installation_.path(name);
    std::ofstream(path) << text;
    return path;
  }
  // The file without its header, which names the database and the time.
  std::string body(const std::string& path) {
    const std::string text = file_text(path);
    return std::regex_replace(text, std::regex("(//|--) Generat[^\n]*\n"), "");
  }
  // Exports `kind` (-o or -d, with `options`) from testdb, loads it into an empty database and
  // exports that: both files are the same but for their headers.
  void expect_round_trip(const std::string& kind, const std::vector<std::string>& options) {
    TestServer copy(installation_, {.name = "copydb" + std::to_string(++copies_)});
    const std::string first = installation_.path("first" + kind), second = first + ".again";
    std::vector<std::string> export_first = {"export", kind, "-f", first};
    export_first.insert(export_first.end(), options.begin(), options.end());
    ProgramResult result = sdl(export_first);
    ASSERT_EQ(result.status, 0) << result.output;
    result = sdl({"import", kind, "-f", first}, copy.name());
    ASSERT_EQ(result.status, 0) << result.output << file_text(first);
    std::vector<std::string> export_second = {"export", kind, "-f", second};
    export_second.insert(export_second.end(), options.begin(), options.end());
    result = sdl(export_second, copy.name());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(body(first), body(second));
  }

  // Loads the ODL `schema` into testdb and finds each of `lines` in its export.
  void expect_exported(const std::string& name, const std::string& schema,
                       std::initializer_list<const char*> lines) {
    ProgramResult result = sdl({"import", "-o", "-f", write(name + ".odl", schema)});
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string exported = installation_.path(name + "-again.odl");
    result = sdl({"export", "-o", "-f", exported});
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* line : lines) EXPECT_THAT(file_text(exported), HasSubstr(line));
  }

  // A class whose third line declares `attribute` is refused at that line, saying `said`, by
  // the parse and by the load alike.
  void expect_attribute_refused_by_parse_and_load(const std::string& attribute,
                                                  const std::string& said) {
    const std::string schema =
        write("refused.odl", "interface Rf : persistent {\n  attribute Integer k;\n  attribute " +
                                 attribute + ";\n};\n");
    for (const bool parse : {true, false}) {
      const ProgramResult result = parse
                                       ? installation_.run({"rv_sdl", "parse", "-o", "-f", schema})
                                       : sdl({"import", "-o", "-f", schema});
      EXPECT_EQ(result.status, 3) << parse << "\n" << result.output;
      EXPECT_THAT(result.output, HasSubstr("\"refused.odl\", line 3: Error: " + said))
          << parse << "\n"
          << result.output;
    }
  }

  // Makes Emp (a, t DEFAULT 'x') with an object for each of `values` (a = 1, 2, ...; an empty value
  // leaves the default) and a dictionary ByT on t built as earlier releases built it, without the
  // keys of the objects that hold only the default. The server is left stopped.
  std::vector<RvOid> make_old_dictionary(TestServer& db, const std::vector<std::string>& values,
                                         bool unique) {
    std::vector<RvOid> made;
    db.stop();
    const ScopedVariable old_build("RV_EP_WITHOUT_DEFAULT_KEYS", "1");
    db.start();
    const std::string schema =
        "CREATE CLASS Emp (a INTEGER, t VARCHAR(10) DEFAULT 'x' NOT NULL);\nCOMMIT;\n";
    EXPECT_EQ(sdl({"import", "-d", "-f", write("olddict.sql", schema)}, db.name()).status, 0);
    Client client(db.name());
    client.Begin();
    for (const std::string& value : values) {
      made.push_back(client.Create("Emp"));
      client.Set(made.back(), "a", static_cast<int32_t>(made.size()));
      if (!value.empty()) client.Set(made.back(), "t", value);
    }
    client.Commit();
    const std::string dictionary = std::string("CREATE ") + (unique ? "UNIQUE " : "") +
                                   "ENTRY_POINT DICTIONARY ByT ON Emp (t);\nCOMMIT;\n";
    const ProgramResult built =
        sdl({"import", "-d", "-f", write("olddictep.sql", dictionary)}, db.name());
    EXPECT_EQ(built.status, 0) << built.output;
    db.stop();
    return made;
  }

  // The lines of the consistency check, or of its repair, in the server's log of a run of `action`.
  std::string check_lines(TestServer& db, const std::string& action) {
    db.start(action);
    std::string lines;
    std::istringstream log(db.log());
    for (std::string line; std::getline(log, line);) {
      if (line.find("Check: ") != std::string::npos || line.find("Fix: ") != std::string::npos) {
        lines += line + '\n';
      }
    }
    db.stop();
    return lines;
  }

  Installation installation_;
  TestServer server_{installation_};
  int copies_ = 0;
};

TEST_F(SdlLoad, AnImportedSchemaWorksFromSqlAndEvolvesWithoutLosingData) {
  const std::string first = R"(
interface Target : persistent { attribute Integer t; };
interface Other : persistent { attribute Integer o; };
module Sales {
  interface Customer : persistent {
    attribute String<32> name;
    attribute Integer level = 3;
    relationship Set<Order> orders inverse Order::buyer;
    rv_index byName
      unique_key TRUE
      criteria {name RV_ASCEND};
    rv_method "CREATE STATIC METHOD twice() RETURNS INTEGER FOR Customer BEGIN RETURN Customer::once() * 2; END";
    rv_method "CREATE STATIC METHOD once() RETURNS INTEGER FOR Customer BEGIN RETURN 21; END";
  };
  interface Order : persistent {
    attribute Integer number;
    relationship Customer buyer inverse Customer::orders;
  };
  interface Note : persistent {
    relationship Set<.Target> things;
    relationship Set<.Target> kept;
  };
};
)";
  const std::string schema = write("sales.odl", first);
  ProgramResult result = sdl({"import", "-o", "-f", schema});
  ASSERT_EQ(result.status, 0) << result.output;

  result =
      sql("INSERT INTO Sales.Customer (name) VALUES ('Ada');\nCOMMIT;\n"
          "SELECT name, level FROM Sales.Customer;\n"
          "INSERT INTO Sales.Customer (name) VALUES ('Ada');\nCOMMIT;\n");
  EXPECT_THAT(result.output, testing::ContainsRegex("Ada +3"));  // the default applies
  EXPECT_THAT(result.output, HasSubstr("INDEXKEYEXISTS"));       // the unique index refuses
  // A method that calls one defined after it runs.
  EXPECT_THAT(sql("CALL Sales.Customer::twice();\n").output, HasSubstr("sql> 42 "));

  Client client(server_.name());
  client.Begin();
  const RvOid customer = client.Instances("Sales.Customer").at(0);
  const RvOid order = client.Create("Sales.Order");
  client.Set(order, "number", 1);
  client.Link(order, "buyer", customer);
  client.Commit();
  client.Begin();
  EXPECT_THAT(client.Successors(customer, "orders"), testing::ElementsAre(order));
  const RvOid class_id = client.Class("Sales.Customer");
  RvOid name_id = 0, index_id = 0;
  client.Check(RvCtxGetClassAttribute(client, &name_id, "Sales.Customer", "name"));
  client.Check(RvCtxGetIndex(client, &index_id, "Sales.byName"));
  client.Commit();

  result = sdl({"import", "-o", "-f", schema});
  ASSERT_EQ(result.status, 0) << result.output;
  client.Begin();
  EXPECT_EQ(client.Class("Sales.Customer"), class_id);
  RvOid again = 0;
  client.Check(RvCtxGetClassAttribute(client, &again, "Sales.Customer", "name"));
  EXPECT_EQ(again, name_id);
  client.Check(RvCtxGetIndex(client, &again, "Sales.byName"));
  EXPECT_EQ(again, index_id);
  EXPECT_EQ(client.Count("Sales.Customer"), 1u);
  client.Commit();

  // An attribute more, the index gone, and a relationship of a class without instances led to
  // another class.
  std::string second =
      std::regex_replace(first, std::regex(R"(    rv_index byName\n.*\n.*RV_ASCEND\};\n)"),
                         "    attribute Integer age = 0;\n");
  second = std::regex_replace(second, std::regex(R"(Set<\.Target> things)"), "Set<.Other> things");
  result = sdl({"import", "-o", "-f", write("sales2.odl", second)});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Index \"Sales.byName\" has been deleted."));
  client.Begin();
  EXPECT_EQ(client.String(customer, "name"), "Ada");
  EXPECT_THAT(client.Successors(customer, "orders"), testing::ElementsAre(order));
  RvOid age = 0;
  EXPECT_ANSWER(client, RAVONEL_SUCCESS,
                RvCtxGetClassAttribute(client, &age, "Sales.Customer", "age"));
  EXPECT_ANSWER(client, RAVONEL_NOSUCHINDEX, RvCtxGetIndex(client, &again, "Sales.byName"));
  EXPECT_NE(client.Class("Target"), 0u);
  RvOid things = 0;
  client.Check(RvCtxGetClassRelationship(client, &things, "Sales.Note", "things"));
  EXPECT_THAT(client.Successors(things, "RvSuccessors"),
              testing::ElementsAre(client.Class("Other")));
  client.Commit();

  // An attribute and a relationship that the file drops go with their values, each with a warning
  // at the line where its class is defined (Order is mentioned first, in Customer, at line 7).
  std::string third =
      std::regex_replace(second, std::regex("    attribute Integer level = 3;\n"), "");
  third = std::regex_replace(third, std::regex("    relationship Set<\\.Other> things;\n"), "");
  third = std::regex_replace(third, std::regex("    attribute Integer number;\n"),
                             "    attribute Integer Nullable extra;\n");
  result = sdl({"import", "-o", "-f", write("sales3.odl", third)});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output,
              HasSubstr("\"sales3.odl\" : Warning at line 5 Class \"Sales.Customer\" is updated to "
                        "reflect schema changes. Attribute \"level\" is no longer defined and has "
                        "been deleted with its values."));
  EXPECT_THAT(result.output,
              HasSubstr("\"sales3.odl\" : Warning at line 16 Class \"Sales.Note\" is updated to "
                        "reflect schema changes. Relationship \"things\" is no longer defined"));
  EXPECT_THAT(result.output,
              HasSubstr("\"sales3.odl\" : Warning at line 12 Class \"Sales.Order\" is updated to "
                        "reflect schema changes. Attribute \"number\" is no longer defined"));
  client.Begin();
  EXPECT_ANSWER(client, RAVONEL_NOSUCHCLASSATT,
                RvCtxGetClassAttribute(client, &age, "Sales.Customer", "level"));
  client.Commit();
}

TEST_F(SdlLoad, ATypeChangesOnlyWithoutInstancesAndAReloadKeepsTheMethodsOfANamesake) {
  const std::string with = R"(
interface A : persistent {
  attribute %s amount;
  rv_method "CREATE STATIC METHOD m() RETURNS INTEGER FOR A BEGIN RETURN 1; END";
};
module M {
  interface A : persistent {
    rv_method "CREATE STATIC METHOD m() RETURNS INTEGER FOR A BEGIN RETURN 2; END";
  };
};
)";
  const auto schema = [&](const char* type) {
    return write(std::string(type) + ".odl", std::regex_replace(with, std::regex("%s"), type));
  };
  ASSERT_EQ(sdl({"import", "-o", "-f", schema("Integer")}).status, 0);
  ProgramResult result = sdl({"import", "-o", "-f", schema("String")});
  EXPECT_EQ(result.status, 0) << result.output;

  sql("INSERT INTO A (amount) VALUES ('one');\nCOMMIT;\n");
  result = sdl({"import", "-o", "-f", schema("Integer")});
  EXPECT_EQ(result.status, kLoadFailed) << result.output;
  EXPECT_THAT(sql("SELECT amount FROM A;\n").output, HasSubstr("one"));

  // Only the top-level A: the methods of M.A stay.
  const std::string alone = R"(
interface A : persistent {
  attribute String amount;
  rv_method "CREATE STATIC METHOD m() RETURNS INTEGER FOR A BEGIN RETURN 3; END";
};
)";
  result = sdl({"import", "-o", "-f", write("alone.odl", alone)});
  ASSERT_EQ(result.status, 0) << result.output;
  result = sql("CALL M.A::m();\nCALL A::m();\n");
  EXPECT_THAT(result.output, HasSubstr("sql> 2 "));
  EXPECT_THAT(result.output, HasSubstr("sql> 3 "));
}

TEST_F(SdlLoad, AClassThatIsItsOwnMetaClassFailsTheLoad) {
  const ProgramResult result = sdl({"import", "-o", "-f", write("cycle.odl", R"(
interface A : persistent { rv_instance_of B; attribute Integer a; };
interface B : persistent { rv_instance_of A; attribute Integer b; };
)")});
  EXPECT_EQ(result.status, kLoadFailed) << result.output;
  EXPECT_THAT(result.output, HasSubstr("is its own meta class through rv_instance_of"));
}

TEST_F(SdlLoad, ADdlScriptRunsWholeOrNotAtAll) {
  struct Case {
    const char* script;
    int status;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"CREATE CLASS One (a INTEGER);\nCREATE CLASS Two (b INTEGER);\n"
            "CREATE CLASS Three (c NOSUCHTYPE);\nCREATE CLASS Four (d INTEGER);\n",
            kLoadFailed},
           {"CREATE CLASS One (a INTEGER);\nCREATE CLASS One (a INTEGER);\n", kLoadFailed},
       }) {
    const ProgramResult result = sdl({"import", "-d", "-f", write("bad.sql", c.script)});
    EXPECT_EQ(result.status, c.status) << c.script << result.output;
    EXPECT_THAT(result.output, HasSubstr("has not been loaded.")) << c.script;
    EXPECT_THAT(sql("SELECT a FROM One;\n").output, HasSubstr("NOSUCHCLASS")) << c.script;
  }

  // A last statement without its ";" runs too.
  const std::string script = write("good.sql",
                                   "CREATE CLASS Five (e INTEGER);\n-- c\n"
                                   "CREATE CLASS Six (f INTEGER)");
  ProgramResult result = sdl({"-v", "import", "-d", "-f", script});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("2 classes imported"));
  EXPECT_THAT(sql("SELECT f FROM Six;\n").output, Not(HasSubstr("NOSUCHCLASS")));

  // Parsing needs no server.
  server_.stop();
  result = installation_.run({"rv_sdl", "parse", "-d", "-f", script});
  EXPECT_EQ(result.status, 0) << result.output;
  result =
      installation_.run({"rv_sdl", "parse", "-d", "-f", write("wrong.sql", "CREATE CLASS (;\n")});
  EXPECT_EQ(result.status, 3) << result.output;
  server_.start();
}

TEST_F(SdlLoad, AnExportLoadsBackIntoTheSameSchema) {
  installation_.set_variable("TZ", "Asia/Tokyo");
  ProgramResult result = sdl({"import", "-o", "-f", write("sales.odl", kSales)});
  ASSERT_EQ(result.status, 0) << result.output;
  expect_round_trip("-o", {});
  expect_round_trip("-d", {});
  expect_round_trip("-d", {"-s"});

  // The timestamp keeps its value through SQL DDL read in another zone.
  const std::string script = installation_.path("first-d");
  EXPECT_THAT(file_text(script), HasSubstr("TIMESTAMP '2024-03-01 10:20:30' AT UTC"));
  EXPECT_THAT(file_text(script), HasSubstr("DEFAULT 'it''s \"quoted\"'"));
  EXPECT_THAT(file_text(installation_.path("first-o")), HasSubstr("Double(1e-07)"));
  EXPECT_THAT(file_text(installation_.path("first-o")), HasSubstr("Double(-1.7e+308)"));
  EXPECT_THAT(file_text(script), HasSubstr("DEFAULT -1.7e+308"));

  // ODL through SQL DDL gives the same ODL, the sources of the methods included.
  TestServer copy(installation_, {.name = "fromddl"});
  result = sdl({"import", "-d", "-f", script}, copy.name());
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string again = installation_.path("again.odl");
  result = sdl({"export", "-o", "-f", again}, copy.name());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(body(again), body(installation_.path("first-o")));
}

// SQL DDL carries what ODL and SQL made: a method whose body spans lines, each method's source to
// its last byte, a real that no plain decimal of SQL holds, and an index and a dictionary as SQL
// defined them.
TEST_F(SdlLoad, SqlDdlCarriesMethodsRealsIndexesAndDictionariesAsTheyWereMade) {
  ASSERT_EQ(sql("CREATE CLASS Shelf (k LONG NOT NULL, code STRING NOT NULL);\n"
                "CREATE INDEX ShelfByK ON Shelf (k ASC);\n"
                "CREATE ENTRY_POINT DICTIONARY ShelfCodes ON Shelf(code);\nCOMMIT;\n")
                .status,
            0);
  ProgramResult result = sdl({"import", "-o", "-f", write("reals.odl", R"(
interface Thing : persistent {
  attribute Long m;
  attribute Double d = Double(0.30000000000000004);
  attribute Double tiny = Double(1.2345678901234567e-5);
  attribute Float f = Float(1.17549435e-38);
  attribute Double z = Double(-0.0);
  rv_method "CREATE METHOD triple(extra LONG) RETURNS LONG FOR Thing BEGIN
  RETURN SELF.m * 3 + extra;
END";
  rv_method "CREATE METHOD one() RETURNS LONG FOR Thing BEGIN RETURN 1; END
";
};
)")});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string odl = installation_.path("made.odl"), ddl = installation_.path("made.sql");
  ASSERT_EQ(sdl({"export", "-o", "-f", odl}).status, 0);
  EXPECT_THAT(file_text(odl), Not(HasSubstr("unique_key")));
  ASSERT_EQ(sdl({"export", "-d", "-f", ddl}).status, 0);
  EXPECT_THAT(file_text(ddl), HasSubstr("DEFAULT 3.0000000000000004E-01 NOT NULL"));

  TestServer copy(installation_, {.name = "madecopy"});
  result = sdl({"import", "-d", "-f", ddl}, copy.name());
  ASSERT_EQ(result.status, 0) << result.output << file_text(ddl);
  const std::string again = installation_.path("made-again.odl");
  ASSERT_EQ(sdl({"export", "-o", "-f", again}, copy.name()).status, 0);
  EXPECT_EQ(body(again), body(odl));
}

// An inverse pair moved from one class to another is moved while the classes have no instances,
// and refused in the schema's words once one of them has.
TEST_F(SdlLoad, AnInversePairMovesToAnotherClass) {
  const std::string before =
      write("pair1.odl",
            "interface A : persistent { relationship Set<B> r inverse B::s; };\n"
            "interface B : persistent { attribute Integer j;\n"
            "  relationship A s [0, 1] inverse A::r; };\n"
            "interface C : persistent { attribute Integer m; };\n");
  const std::string after = write("pair2.odl",
                                  "interface A : persistent { attribute Integer k; };\n"
                                  "interface B : persistent { attribute Integer j;\n"
                                  "  relationship C s [0, 1] inverse C::r; };\n"
                                  "interface C : persistent { attribute Integer m;\n"
                                  "  relationship Set<B> r inverse B::s; };\n");
  ProgramResult result = sdl({"import", "-o", "-f", before});
  ASSERT_EQ(result.status, 0) << result.output;
  result = sdl({"import", "-o", "-f", after});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, Not(HasSubstr("OBJECTDELETED")));
  const std::string exported = installation_.path("pair3.odl");
  ASSERT_EQ(sdl({"export", "-o", "-f", exported}).status, 0);
  EXPECT_THAT(file_text(exported), HasSubstr("relationship C s[0, 1]"));
  EXPECT_THAT(file_text(exported), HasSubstr("relationship Set<B> r"));

  ASSERT_EQ(sdl({"import", "-o", "-f", before}).status, 0);
  sql("INSERT INTO B (j) VALUES (1);\nCOMMIT;\n");
  result = sdl({"import", "-o", "-f", after});
  EXPECT_EQ(result.status, kLoadFailed) << result.output;
  EXPECT_THAT(result.output, HasSubstr("\"pair2.odl\", line 3: Error: Relationship \"s\" of class "
                                       "\"B\" cannot change its inverse, because class \"B\" has "
                                       "instances"));
  EXPECT_THAT(result.output, Not(HasSubstr("RvInverseRelationship")));
}

// A class that loses all its relationships at once, among them a pair whose two sides it holds,
// loses them with a warning each; the side that went with its inverse is not removed again.
TEST_F(SdlLoad, AClassLosesAllItsRelationshipsAndPairsWithinItself) {
  struct Case {
    const char* before;
    const char* after;
    const char* instances = "";  // an insert run before the change, whose object stays
    const char* kept = "";       // what reads the object back
  };
  const Case cases[] = {
      {"interface A : persistent { attribute Long v;\n"
       "  relationship Set<A> f inverse A::g;\n  relationship Set<A> g inverse A::f; };\n",
       "interface A : persistent { attribute Long v; };\n", "INSERT INTO A (v) VALUES (7)",
       "SELECT a.v FROM A a"},
      {"interface A : persistent { attribute Long v;\n"
       "  relationship A next [0, 1] inverse A::prev;\n"
       "  relationship A prev [0, 1] inverse A::next; };\n"
       "interface Z : persistent { attribute Long z; };\n",
       "interface A : persistent { attribute Long v; };\n"
       "interface Z : persistent { attribute Long z; };\n"},
      {"interface Emp : persistent { attribute Long k;\n"
       "  relationship Co employer [0, 1] inverse Co::staff;\n"
       "  relationship Emp boss [0, 1] inverse Emp::reports;\n"
       "  relationship Set<Emp> reports inverse Emp::boss; };\n"
       "interface Co : persistent { attribute Long c;\n"
       "  relationship Set<Emp> staff inverse Emp::employer; };\n",
       "interface Emp : persistent { attribute Long k; };\n"
       "interface Co : persistent { attribute Long c; };\n",
       "INSERT INTO Emp (k) VALUES (7)", "SELECT e.k FROM Emp e"},
  };
  for (const Case& c : cases) {
    TestServer fresh(installation_, {.name = "pairs"});
    ProgramResult result = sdl({"import", "-o", "-f", write("all1.odl", c.before)}, fresh.name());
    ASSERT_EQ(result.status, 0) << result.output;
    if (*c.instances) SqlClient(fresh.name()).Run(c.instances, "COMMIT");
    result = sdl({"import", "-o", "-f", write("all2.odl", c.after)}, fresh.name());
    EXPECT_EQ(result.status, 0) << c.after << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("OBJECTDELETED")));
    EXPECT_THAT(result.output, HasSubstr("is no longer defined and has been deleted")) << c.after;
    const std::string exported = installation_.path("all3.odl");
    ASSERT_EQ(sdl({"export", "-o", "-f", exported}, fresh.name()).status, 0);
    EXPECT_THAT(file_text(exported), Not(HasSubstr("relationship"))) << c.after;
    if (*c.instances) {
      EXPECT_EQ(SqlClient(fresh.name()).QueryIntegers(c.kept), Integers{7}) << c.after;
    }
  }
}

// A pair moves to another class or between two relationships of one class: without instances the
// file loads, with them it is refused at a line and in the schema's words.
TEST_F(SdlLoad, AnInversePairMovesOnlyWithoutInstances) {
  const std::string before =
      "interface Dept : persistent {\n  attribute String<10> name;\n"
      "  relationship Set<Emp> staff inverse Emp::dept;\n};\n\n"
      "interface Emp : persistent {\n  attribute String<10> name;\n  attribute Integer age;\n"
      "  relationship Dept dept inverse Dept::staff;\n};\n";
  const struct {
    const char* name;
    const char* after;
    const char* exported;  // by the load without instances
    const char* refusal;   // of the load with instances
  } cases[] = {
      {"toother",
       "interface Dept : persistent {\n  attribute String<10> name;\n};\n"
       "interface Other : persistent {\n  attribute String<10> name;\n"
       "  relationship Set<Emp> staff inverse Emp::dept;\n};\n"
       "interface Emp : persistent {\n  attribute String<10> name;\n"
       "  relationship Other dept inverse Other::staff;\n};\n",
       "relationship Other dept\n    inverse Other::staff;",
       "line 10: Error: Relationship \"dept\" of class \"Emp\" cannot change its inverse, because "
       "class \"Emp\" has instances"},
      {"within",
       "interface Dept : persistent {\n  attribute String<10> name;\n"
       "  relationship Set<Emp> staff inverse Emp::boss;\n};\n"
       "interface Emp : persistent {\n  attribute String<10> name;\n  attribute Integer age;\n"
       "  relationship Dept dept;\n  relationship Dept boss inverse Dept::staff;\n};\n",
       "staff\n    inverse Emp::boss;",
       "line 3: Error: Relationship \"staff\" of class \"Dept\" cannot change its inverse, because "
       "class \"Dept\" has instances"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string after = write(std::string(c.name) + ".odl", c.after);
    TestServer empty(installation_, {.name = std::string("empty") + c.name});
    ProgramResult result = sdl({"import", "-o", "-f", write("r1.odl", before)}, empty.name());
    ASSERT_EQ(result.status, 0) << result.output;
    result = sdl({"import", "-o", "-f", after}, empty.name());
    EXPECT_EQ(result.status, 0) << result.output;
    const std::string exported = installation_.path(std::string(c.name) + "-again.odl");
    ASSERT_EQ(sdl({"export", "-o", "-f", exported}, empty.name()).status, 0);
    EXPECT_THAT(file_text(exported), HasSubstr(c.exported));

    TestServer full(installation_, {.name = std::string("full") + c.name});
    ASSERT_EQ(sdl({"import", "-o", "-f", write("r1.odl", before)}, full.name()).status, 0);
    const ProgramResult made =
        installation_.run({"rv_sql", "-d", full.name()},
                          "INSERT INTO Dept (name) VALUES ('d') RETURNING REF(Dept) INTO dd;\n"
                          "INSERT INTO Emp (name, age, dept) VALUES ('e', 3, dd);\nCOMMIT;\n");
    ASSERT_THAT(made.output, Not(HasSubstr("Error"))) << made.output;
    result = sdl({"import", "-o", "-f", after}, full.name());
    EXPECT_EQ(result.status, kLoadFailed) << result.output;
    EXPECT_THAT(result.output, HasSubstr(c.refusal)) << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("0x"))) << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("RvInverseRelationship"))) << result.output;
  }
}

// With instances, a change that the database cannot make to a stored class is refused in the
// schema's terms at the line of the element, and nothing is said to be deleted.
TEST_F(SdlLoad, AChangeRefusedForInstancesSaysWhyAtItsLine) {
  const std::string before =
      "interface Dept : persistent {\n  attribute Integer id;\n"
      "  relationship Set<Emp> staff inverse Emp::dept;\n};\n"
      "interface Emp : persistent {\n  attribute Integer fine;\n"
      "  relationship Dept dept [0, 1] inverse Dept::staff;\n};\n"
      "interface Unit : persistent {\n  attribute Integer id;\n};\n";
  const struct {
    const char* name;
    const char* after;
    const char* expected;
  } cases[] = {
      {"moved",
       "interface Dept : persistent {\n  attribute Integer id;\n};\n"
       "interface Emp : persistent {\n  attribute Integer fine;\n"
       "  relationship Unit dept [0, 1] inverse Unit::staff;\n};\n"
       "interface Unit : persistent {\n  attribute Integer id;\n"
       "  relationship Set<Emp> staff inverse Emp::dept;\n};\n",
       "line 6: Error: Relationship \"dept\" of class \"Emp\" cannot change"},
      {"retyped",
       "interface Dept : persistent {\n  attribute Integer id;\n"
       "  relationship Set<Emp> staff inverse Emp::dept;\n};\n"
       "interface Emp : persistent {\n  attribute Double fine = 0.0;\n"
       "  relationship Dept dept [0, 1] inverse Dept::staff;\n};\n"
       "interface Unit : persistent {\n  attribute Integer id;\n};\n",
       "line 6: Error: Attribute \"fine\" of class \"Emp\" cannot change its type"},
      // What the refused file would remove is not said to be removed.
      {"dropped",
       "interface Dept : persistent {\n  attribute Integer code;\n"
       "  relationship Set<Emp> staff inverse Emp::dept;\n};\n"
       "interface Emp : persistent {\n  attribute Double fine = 0.0;\n"
       "  relationship Dept dept [0, 1] inverse Dept::staff;\n};\n",
       "line 6: Error: Attribute \"fine\" of class \"Emp\" cannot change its type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer db(installation_, {.name = std::string("inst") + c.name});
    ProgramResult result = sdl({"import", "-o", "-f", write("before.odl", before)}, db.name());
    ASSERT_EQ(result.status, 0) << result.output;
    const ProgramResult made =
        installation_.run({"rv_sql", "-d", db.name()},
                          "INSERT INTO Dept (id) VALUES (1) RETURNING REF(Dept) INTO d;\n"
                          "INSERT INTO Emp (fine, dept) VALUES (2, d);\nCOMMIT;\n"
                          "SELECT COUNT(*) FROM Emp;\n");
    ASSERT_THAT(made.output, HasSubstr("1 Emp object inserted")) << made.output;
    ASSERT_THAT(made.output, Not(HasSubstr("Error"))) << made.output;
    result = sdl({"import", "-o", "-f", write(std::string(c.name) + ".odl", c.after)}, db.name());
    EXPECT_EQ(result.status, kLoadFailed) << result.output;
    EXPECT_THAT(result.output, HasSubstr(c.expected)) << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("has been deleted"))) << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("0x"))) << result.output;
  }

  // A pair that changes its name on one side keeps its links.
  TestServer db(installation_, {.name = "instrenamed"});
  ASSERT_EQ(sdl({"import", "-o", "-f", write("before.odl", before)}, db.name()).status, 0);
  installation_.run({"rv_sql", "-d", db.name()},
                    "INSERT INTO Dept (id) VALUES (7) RETURNING REF(Dept) INTO d;\n"
                    "INSERT INTO Emp (fine, dept) VALUES (2, d);\nCOMMIT;\n");
  const ProgramResult renamed =
      sdl({"import", "-o", "-f",
           write("renamed.odl", std::regex_replace(before, std::regex("staff"), "crew"))},
          db.name());
  EXPECT_EQ(renamed.status, 0) << renamed.output;
  EXPECT_THAT(
      installation_.run({"rv_sql", "-d", db.name()}, "SELECT e.dept.id FROM Emp e;\n").output,
      HasSubstr("          7"));
}

// Every change that the instances of a class could not follow is refused at its line, in the
// schema's words, with the class named in full.
TEST_F(SdlLoad, EachChangeThatInstancesCannotFollowIsRefusedInTheSchemasWords) {
  const std::string head =
      "module M {\n  interface P : persistent {\n    attribute Long qty;\n"
      "    attribute String<20> label;\n    attribute {String<8>, NULL} note;\n"
      "    attribute Numeric(6,2) price;\n    attribute String<12> code;\n    rv_index PByCode "
      "criteria {code RV_ASCEND};\n    relationship Set<P> peers;\n";
  const std::string tail = "  };\n};\n";
  const std::string before = head + tail;
  // The changed schema replaces `from` with `to`, or adds `to` at the end of the class, or an
  // interface after the module.
  const struct {
    const char* name;
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"attribute", nullptr, "    attribute Long weight;\n",
       "line 10: Error: Attribute \"weight\" cannot be added to class \"M.P\", because class "
       "\"M.P\" "
       "has instances, and they would need a default value that the attribute's type accepts"},
      {"relationship", nullptr, "    relationship P other [1, 1];\n",
       "line 10: Error: Relationship \"other\" cannot be added to class \"M.P\" with a minimal "
       "cardinality above 0, because class \"M.P\" has instances"},
      {"key", nullptr, "    rv_index PByQty unique_key TRUE criteria {qty RV_ASCEND};\n",
       "line 10: Error: Index \"PByQty\" of class \"M.P\" cannot be made unique, because instances "
       "of class \"M.P\" have the same key"},
      {"dictionary", nullptr,
       "    rv_entry_point_dictionary PCodes entry_point_of code unique_key TRUE;\n",
       "line 10: Error: The entry-point dictionary of attribute \"code\" of class \"M.P\" cannot "
       "be "
       "made unique, because instances of class \"M.P\" have the same key"},
      {"size", "String<20>", "String<10>",
       "line 4: Error: Attribute \"label\" of class \"M.P\" cannot take a smaller size, because "
       "class \"M.P\" has instances"},
      {"nullability", "{String<8>, NULL}", "String<8>",
       "line 5: Error: Attribute \"note\" of class \"M.P\" cannot change whether it takes NULL, "
       "because class \"M.P\" has instances"},
      {"precision", "Numeric(6,2)", "Numeric(8,3)",
       "line 6: Error: Attribute \"price\" of class \"M.P\" cannot change its precision or scale, "
       "because class \"M.P\" has instances"},
      {"type", "Long qty", "Double qty = 0.0",
       "line 3: Error: Attribute \"qty\" of class \"M.P\" cannot change its type, because class "
       "\"M.P\" has instances"},
      // Growing is allowed, but not for an index's criterion.
      {"criterion", "String<12>", "String<16>",
       "line 7: Error: Attribute \"code\" of class \"M.P\" cannot change its size, because it is a "
       "criterion of an index made before"},
      {"list", "Set<P> peers", "List<P> peers",
       "line 9: Error: Relationship \"peers\" of class \"M.P\" cannot change between a Set and a "
       "List or a single successor, because class \"M.P\" has instances"},
      {"single", "Set<P> peers", "P peers",
       "line 9: Error: Relationship \"peers\" of class \"M.P\" cannot change between a Set and a "
       "List or a single successor, because class \"M.P\" has instances"},
      // A superclass brings its members: the class's definition, which names it, is at fault.
      {"superclass's attribute", "  interface P : persistent {\n",
       "  interface S : persistent {\n    attribute Long weight;\n  };\n"
       "  interface P : S : persistent {\n",
       "line 5: Error: Attribute \"weight\" cannot be added to class \"M.P\", because class "
       "\"M.P\" has instances, and they would need a default value"},
      {"superclass's relationship", "  interface P : persistent {\n",
       "  interface S : persistent {\n    relationship S other [1, 1];\n  };\n"
       "  interface P : S : persistent {\n",
       "line 5: Error: Relationship \"other\" cannot be added to class \"M.P\" with a minimal "
       "cardinality above 0, because class \"M.P\" has instances"},
      // The index is an instance of the meta-schema's class.
      {"meta-schema", nullptr, "interface RvIndex : persistent {\n  attribute Long weight;\n};\n",
       "line 13: Error: Attribute \"weight\" cannot be added to class \"RvIndex\", because class "
       "\"RvIndex\" has instances"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string after = c.from                                            ? before
                        : std::string_view(c.to).starts_with("interface") ? before + c.to
                                                                          : head + c.to + tail;
    if (c.from) after.replace(after.find(c.from), std::string_view(c.from).size(), c.to);
    TestServer db(installation_, {.name = std::string("refused") + std::to_string(copies_++)});
    ProgramResult result = sdl({"import", "-o", "-f", write("before.odl", before)}, db.name());
    ASSERT_EQ(result.status, 0) << result.output;
    const ProgramResult made = installation_.run(
        {"rv_sql", "-d", db.name()},
        "INSERT INTO M.P (qty, label, price, code) VALUES (1, 'x', 1.5, 'a');\n"
        "INSERT INTO M.P (qty, label, price, code) VALUES (1, 'y', 2.5, 'a');\nCOMMIT;\n");
    ASSERT_THAT(made.output, Not(HasSubstr("Error"))) << made.output;
    result = sdl({"import", "-o", "-f", write("after.odl", after)}, db.name());
    EXPECT_EQ(result.status, kLoadFailed) << result.output;
    EXPECT_THAT(result.output, HasSubstr("\"after.odl\", " + std::string(c.expected)))
        << result.output << after;
    EXPECT_THAT(result.output, Not(testing::ContainsRegex("0x[0-9A-Fa-f]+>"))) << result.output;
  }

  // A superclass taken away takes its members.
  {
    TestServer db(installation_, {.name = "refusedsuperclass"});
    const std::string sub =
        "interface S : persistent {\n  attribute Long weight = Long(1);\n};\n"
        "interface T : S : persistent {\n  attribute Long qty;\n};\n";
    ASSERT_EQ(sdl({"import", "-o", "-f", write("sub.odl", sub)}, db.name()).status, 0);
    ASSERT_THAT(
        installation_.run({"rv_sql", "-d", db.name()}, "INSERT INTO T (qty) VALUES (1);\nCOMMIT;\n")
            .output,
        Not(HasSubstr("Error")));
    std::string apart = sub;
    apart.replace(apart.find("T : S"), 5, "T");
    const ProgramResult result = sdl({"import", "-o", "-f", write("apart.odl", apart)}, db.name());
    EXPECT_EQ(result.status, kLoadFailed) << result.output;
    EXPECT_THAT(result.output, HasSubstr("\"apart.odl\", line 4: Error: Attribute \"weight\" "
                                         "cannot be taken away from class \"T\""))
        << result.output;
  }

  // On a fresh database the meta-schema's own objects are no instances that stand in the way of
  // its extension, and an index made with it gives the new attribute its value.
  const std::string extension = "interface RvIndex : persistent {\n  attribute Long weight;\n};\n";
  // A plain number is given the meta attribute's type, as a default is its attribute's.
  for (const char* weight : {"Long(3)", "3", "3.0"}) {
    SCOPED_TRACE(weight);
    TestServer fresh(installation_, {.name = "freshextension" + std::to_string(copies_++)});
    std::string weighed = before;
    weighed.replace(weighed.find("RV_ASCEND}"), 10,
                    std::string("RV_ASCEND} rv_property weight = ") + weight);
    const ProgramResult result =
        sdl({"import", "-o", "-f", write("weighed.odl", extension + weighed)}, fresh.name());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(
        installation_.run({"rv_sql", "-d", fresh.name()}, "SELECT weight FROM RvIndex;\n").output,
        testing::ContainsRegex("\\b3\\b"));
  }
  {
    TestServer fresh(installation_, {.name = "freshoverweight"});
    std::string weighed = before;
    weighed.replace(weighed.find("RV_ASCEND}"), 10, "RV_ASCEND} rv_property weight = 3.5");
    const ProgramResult result =
        sdl({"import", "-o", "-f", write("overweight.odl", extension + weighed)}, fresh.name());
    EXPECT_EQ(result.status, kLoadFailed) << result.output;
    EXPECT_THAT(result.output, HasSubstr("\"overweight.odl\", line 11: Error: The value 3.5 of "
                                         "property \"weight\" of index \"M.PByCode\" does not fit "
                                         "its type"))
        << result.output;
  }
  {
    TestServer fresh(installation_, {.name = "freshunweighed"});
    const ProgramResult result =
        sdl({"import", "-o", "-f", write("unweighed.odl", extension + before)}, fresh.name());
    EXPECT_EQ(result.status, kLoadFailed) << result.output;
    EXPECT_THAT(result.output,
                HasSubstr("\"unweighed.odl\", line 11: Error: Index \"PByCode\" cannot be made, "
                          "because attribute \"weight\" of class \"RvIndex\" takes no NULL"))
        << result.output;
  }

  // An index made after the meta-class took an attribute that it cannot leave empty.
  TestServer db(installation_, {.name = "refusedindex"});
  ASSERT_EQ(sdl({"import", "-o", "-f", write("extension.odl", extension)}, db.name()).status, 0);
  const ProgramResult result =
      sdl({"import", "-o", "-f", write("indexed.odl", extension + before)}, db.name());
  EXPECT_EQ(result.status, kLoadFailed) << result.output;
  EXPECT_THAT(
      result.output,
      HasSubstr("\"indexed.odl\", line 11: Error: Index \"PByCode\" cannot be made, because "
                "attribute \"weight\" of class \"RvIndex\" takes no NULL and has no default "
                "value"))
      << result.output;
}

// A DDL default that its attribute cannot keep exactly is refused at its line, which the report
// names and under which it draws its caret, before anything reaches the database.
TEST_F(SdlLoad, AScriptsDefaultThatItsTypeCannotKeepIsRefusedAtItsLine) {
  const struct {
    const char* attribute;
    const char* caret;
  } cases[] = {
      {"b VARCHAR(3) DEFAULT 'abcdef'", "                        ^"},
      {"k LONG DEFAULT 1.5", "                 ^"},
      {"nm NUMERIC(5,1) DEFAULT 1.25", "                          ^"},
      {"nm NUMERIC(5,1) DEFAULT 1.25E0", "                          ^"},
      {"nm NUMERIC DEFAULT 1.255", "                     ^"},
      {"i SMALLINT DEFAULT 2.5", "                     ^"},
      // Too small for a FLOAT to be anything but 0, as the ODL load and the imports refuse it.
      {"f FLOAT DEFAULT 1e-50", "                  ^"},
      {"f FLOAT DEFAULT -1e-46", "                   ^"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    const std::string script =
        write("t6.sql", std::string("CREATE CLASS Zy (a LONG);\n\n\n\nCREATE CLASS Zx (\n  ") +
                            c.attribute + "\n);\n");
    const ProgramResult result = sdl({"import", "-d", "-f", script});
    EXPECT_EQ(result.status, kLoadFailed) << result.output;
    EXPECT_THAT(result.output,
                HasSubstr(sts_format("\"%s\" : Execution failed at line 6\n"
                                     "-RAVONEL-E-INVALID_DEFAULTVALUE, RAVONEL SQL invalid default "
                                     "value for attribute",
                                     script)))
        << result.output;
    EXPECT_THAT(result.output,
                HasSubstr(sts_format(" - File Line 6 - Statement Line 2 - "
                                     "Position %u\nCREATE CLASS Zx (\n  %s\n%s\n)\n",
                                     static_cast<unsigned>(strlen(c.caret)), c.attribute, c.caret)))
        << result.output;
  }
  // The caret keeps the tabs before the fault, and takes one place for a character of several
  // bytes, so that it stands under the fault where a terminal shows the line.
  const std::pair<const char*, const char*> shown[] = {
      {"\tk LONG DEFAULT 1.5", "\t               ^"},
      {"  s VARCHAR(9) DEFAULT '\xc3\xa9', k LONG DEFAULT 1.5",
       "                                           ^"},
  };
  for (const auto& [line, caret] : shown) {
    SCOPED_TRACE(line);
    const ProgramResult result =
        sdl({"import", "-d", "-f",
             write("t7.sql", std::string("CREATE CLASS Zw (\n") + line + "\n);\n")});
    EXPECT_EQ(result.status, kLoadFailed) << result.output;
    EXPECT_THAT(result.output, HasSubstr(std::string("\n") + line + "\n" + caret + "\n)\n"))
        << result.output;
  }
  SqlClient sql(server_.name());
  EXPECT_EQ(sql.TryRun("SELECT COUNT(*) FROM Zy"), RAVONEL_NOSUCHCLASS);
}

// The same refusals through SQL DDL: at the line of the statement that makes the change, not at
// the commit's, in the ODL load's words, with the class named in full. A script without its COMMIT
// is committed at its end, and told alike.
TEST_F(SdlLoad, AScriptsChangeThatInstancesCannotFollowIsRefusedAtItsStatement) {
  const struct {
    const char* name;
    const char* change;
    const char* expected;
  } cases[] = {
      {"attribute", "ALTER CLASS Sh.Emp ADD ATTRIBUTE weight INTEGER NOT NULL;\n",
       "Attribute \"weight\" cannot be added to class \"Sh.Emp\", because class \"Sh.Emp\" has "
       "instances, and they would need a default value that the attribute's type accepts"},
      {"size", "ALTER CLASS Sh.Emp ALTER ATTRIBUTE s VARCHAR(4);\n",
       "Attribute \"s\" of class \"Sh.Emp\" cannot take a smaller size, because class \"Sh.Emp\" "
       "has instances"},
      {"type", "ALTER CLASS Sh.Emp ALTER ATTRIBUTE a VARCHAR(10);\n",
       "Attribute \"a\" of class \"Sh.Emp\" cannot change its type, because class \"Sh.Emp\" has "
       "instances"},
      {"nullability", "ALTER CLASS Sh.Emp ALTER ATTRIBUTE nn VARCHAR(10) NOT NULL;\n",
       "Attribute \"nn\" of class \"Sh.Emp\" cannot change whether it takes NULL, because class "
       "\"Sh.Emp\" has instances"},
      // Statements of other kinds than a class's.
      {"unique index", "CREATE UNIQUE INDEX ByK ON Sh.Emp (k);\n",
       "Index \"ByK\" of class \"Sh.Emp\" cannot be made unique, because instances of class "
       "\"Sh.Emp\" have the same key"},
      {"unique dictionary", "CREATE UNIQUE ENTRY_POINT DICTIONARY ByT ON Sh.Emp (t);\n",
       "The entry-point dictionary of attribute \"t\" of class \"Sh.Emp\" cannot be made unique, "
       "because instances of class \"Sh.Emp\" have the same key"},
      {"class", "DROP CLASS Sh.Emp;\n",
       "Class \"Sh.Emp\" cannot be removed, because it has instances"},
      // A refusal without words of the schema's: the client's, at the statement's line.
      {"nullable dictionary", "CREATE UNIQUE ENTRY_POINT DICTIONARY ByS ON Sh.Emp (s);\n",
       "-RAVONEL-E-DICTFNNOTNULL, Entry-Point Dictionary for <RvAttribute \"s\" "},
  };
  for (const auto& c : cases) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (commit ? " with its COMMIT" : " without a COMMIT"));
      TestServer db(installation_, {.name = std::string("ddlrefused") + std::to_string(copies_++)});
      ProgramResult result =
          sdl({"import", "-d", "-f",
               write("made.sql",
                     "CREATE NAMESPACE Sh;\nCREATE CLASS Sh.Emp (a INTEGER, s VARCHAR(10), nn "
                     "VARCHAR(10), k INTEGER NOT NULL, t VARCHAR(10) NOT NULL);\nCOMMIT;\n")},
              db.name());
      ASSERT_EQ(result.status, 0) << result.output;
      const ProgramResult made = installation_.run(
          {"rv_sql", "-d", db.name()},
          "INSERT INTO Sh.Emp (a, s, k, t) VALUES (1, 'abcdefgh', 2, 'x');\n"
          "INSERT INTO Sh.Emp (a, s, k, t) VALUES (1, 'abcdefgh', 2, 'x');\nCOMMIT;\n");
      ASSERT_THAT(made.output, Not(HasSubstr("Error"))) << made.output;
      // Another change of the class comes first, on a line of its own.
      const std::string script = std::string("-- the changes\n") +
                                 "ALTER CLASS Sh.Emp ADD ATTRIBUTE other INTEGER;\n" + c.change +
                                 (commit ? "COMMIT;\n" : "");
      const std::string path = write("change.sql", script);
      result = sdl({"import", "-d", "-f", path}, db.name());
      EXPECT_NE(result.status, 0) << result.output;
      EXPECT_THAT(result.output,
                  HasSubstr("\"" + path + "\" : Execution failed at line 3\n" + c.expected))
          << result.output;
      // The script is named once.
      EXPECT_THAT(result.output, Not(HasSubstr("\" : \""))) << result.output;
      if (std::string_view(c.expected).starts_with("-RAVONEL-")) continue;
      EXPECT_THAT(result.output, Not(testing::ContainsRegex("0x[0-9A-Fa-f]+>"))) << result.output;
    }
  }
}

// An instance that holds no value of its own reads as the default, and a dictionary keys it so:
// a unique one refuses a second instance of the same key whether either holds it or only reads it,
// from its build, from SQL and from the client, and the default cannot change under it.
TEST_F(SdlLoad, AUniqueDictionaryKeysAnInstanceThatHoldsOnlyTheDefault) {
  const std::string schema =
      write("defaulted.sql",
            "CREATE CLASS Emp (a INTEGER, t VARCHAR(10) DEFAULT 'x' NOT NULL);\nCOMMIT;\n");
  const std::string dictionary =
      write("dictionary.sql", "CREATE UNIQUE ENTRY_POINT DICTIONARY ByT ON Emp (t);\nCOMMIT;\n");
  {
    TestServer db(installation_, {.name = "defaultbuild"});
    ASSERT_EQ(sdl({"import", "-d", "-f", schema}, db.name()).status, 0);
    const ProgramResult made = installation_.run(
        {"rv_sql", "-d", db.name()},
        "INSERT INTO Emp (a) VALUES (1);\nINSERT INTO Emp (a) VALUES (2);\nCOMMIT;\n");
    ASSERT_THAT(made.output, Not(HasSubstr("Error"))) << made.output;
    const ProgramResult result = sdl({"import", "-d", "-f", dictionary}, db.name());
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("cannot be made unique, because instances of class "
                                         "\"Emp\" have the same key"))
        << result.output;
  }

  ASSERT_EQ(sdl({"import", "-d", "-f", schema}, server_.name()).status, 0);
  ASSERT_EQ(sdl({"import", "-d", "-f", dictionary}, server_.name()).status, 0);
  Client client(server_.name());
  // Whether a transaction that makes or changes objects in `body` commits.
  const auto commits = [&](const auto& body) {
    client.Begin();
    body();
    const sts_status status = client.TryCommit();
    RvBoolean open = 0;
    RvCtxIsTransactionInProgress(client, &open);
    if (open) client.Abort();
    return RV_SUCCEEDED(status);
  };
  RvOid last = 0;
  const auto add = [&] { last = client.Create("Emp"); };
  const auto sql_commits = [&](const std::string& statement) {
    const ProgramResult result = sql(statement + ";\nCOMMIT;\n");
    return result.output.find("Error") == std::string::npos &&
           result.output.find("-E-") == std::string::npos;
  };

  RvOid first = 0;
  EXPECT_TRUE(commits([&] { first = client.Create("Emp"); }));
  EXPECT_FALSE(commits(add)) << "a second new instance holding only the default";
  EXPECT_FALSE(sql_commits("INSERT INTO Emp (a) VALUES (3)"));
  EXPECT_FALSE(sql_commits("INSERT INTO Emp (a, t) VALUES (3, 'x')"));
  // The first leaves the default's key when it takes a value of its own, and comes back to it
  // when the value is removed.
  EXPECT_TRUE(commits([&] { client.Set(first, "t", std::string("y")); }));
  EXPECT_TRUE(commits(add));
  EXPECT_FALSE(commits([&] { client.Check(RvCtxRemoveValue(client, first, "t")); }));
  EXPECT_TRUE(sql_commits("UPDATE Emp SET t = 'z' WHERE t = 'x'"));
  EXPECT_TRUE(sql_commits("INSERT INTO Emp (a) VALUES (4)"));
  EXPECT_TRUE(sql_commits("DELETE FROM Emp WHERE a = 4"));
  EXPECT_TRUE(commits(add));
  const RvOid defaulted = last;
  EXPECT_FALSE(commits(add));
  // A deleted instance that read the default frees its key.
  EXPECT_TRUE(commits([&] { client.Remove(defaulted); }));
  EXPECT_TRUE(commits(add));

  const ProgramResult changed =
      sdl({"import", "-d", "-f",
           write("newdefault.sql",
                 "ALTER CLASS Emp ALTER ATTRIBUTE t VARCHAR(10) DEFAULT 'w' NOT NULL;\nCOMMIT;\n")},
          server_.name());
  EXPECT_NE(changed.status, 0) << changed.output;
  EXPECT_THAT(changed.output, HasSubstr("dictionary")) << changed.output;
}

// A unique dictionary built before an instance that holds only the default was keyed by it has no
// key for such an instance, and may have taken several of them. The check names both, and the
// repair, which cannot make the dictionary anew, says why. Updates, the removal of a value and
// deletions of those instances go on working, and leave no key missing or bound to the wrong
// object, as the check then finds.
TEST_F(SdlLoad, ADictionaryBuiltWithoutTheDefaultsKeysGoesOnWorking) {
  TestServer db(installation_, {.name = "olddict"});
  const std::vector<RvOid> made = make_old_dictionary(db, {"", "y", "", ""}, true);

  const std::string check = check_lines(db, "check");
  for (const RvOid oid : {made[0], made[2], made[3]}) {
    EXPECT_THAT(check, HasSubstr(sts_format("lacks the key \"x\" of object '0x%x'", oid))) << check;
  }
  EXPECT_THAT(check, HasSubstr("unique entry-point dictionary of '0x")) << check;
  EXPECT_THAT(check, HasSubstr("3 objects make the key \"x\"")) << check;
  EXPECT_THAT(check, HasSubstr("3 keys of objects missing, 0 bound to an object whose value does "
                               "not make them, 1 made by several objects"))
      << check;
  // The repair changes nothing, and says what would mend the dictionary.
  const ProgramResult fix = db.run("fix");
  EXPECT_NE(fix.status, 0);
  EXPECT_THAT(fix.output, HasSubstr("give the objects that share a key of a unique dictionary "
                                    "values of their own, and run the repair again"))
      << fix.output;
  EXPECT_THAT(db.log(), HasSubstr("cannot make it anew while objects share a key")) << db.log();
  EXPECT_THAT(db.log(), Not(HasSubstr("Making the entry-point dictionary")));
  db.start();
  {
    const auto sql_in_db = [&](const std::string& statement) {
      const ProgramResult result =
          installation_.run({"rv_sql", "-d", db.name()}, statement + ";\nCOMMIT;\n");
      EXPECT_THAT(result.output, Not(HasSubstr("-E-"))) << statement << "\n" << result.output;
    };
    Client client(db.name());
    const auto commit = [&](const auto& body) {
      client.Begin();
      body();
      const sts_status status = client.TryCommit();
      RvBoolean open = 0;
      RvCtxIsTransactionInProgress(client, &open);
      if (open) client.Abort();
      return status;
    };
    sql_in_db("UPDATE Emp SET t = 'z' WHERE a = 1");
    // The value's removal binds the default's key, which none of the old defaulted instances holds.
    EXPECT_EQ(commit([&] { client.Check(RvCtxRemoveValue(client, made[1], "t")); }), sts::SUCCESS)
        << client.error();
    // The default's key is now another object's.
    sql_in_db("DELETE FROM Emp WHERE a = 3");
    EXPECT_EQ(commit([&] { client.Remove(made[3]); }), sts::SUCCESS) << client.error();

    // The dictionary now holds the new rule's keys: the default's is taken, the others free.
    EXPECT_NE(commit([&] { client.Create("Emp"); }), sts::SUCCESS);
    EXPECT_EQ(commit([&] { client.Set(client.Create("Emp"), "t", std::string("y")); }),
              sts::SUCCESS)
        << client.error();
    EXPECT_NE(commit([&] { client.Set(client.Create("Emp"), "t", std::string("z")); }),
              sts::SUCCESS);
    EXPECT_EQ(commit([&] { client.Set(made[0], "t", std::string("w")); }), sts::SUCCESS)
        << client.error();
    EXPECT_EQ(commit([&] { client.Set(client.Create("Emp"), "t", std::string("z")); }),
              sts::SUCCESS)
        << client.error();
    const auto count = [&](const std::string& where) {
      return installation_
          .run({"rv_sql", "-d", db.name()}, "SELECT COUNT(*) FROM Emp WHERE " + where + ";\n")
          .output;
    };
    EXPECT_EQ(count("ENTRY_POINT(ByT) = 'x'"), count("a = 2"));
  }
  db.stop();
  EXPECT_THAT(check_lines(db, "check"), HasSubstr("Check: No inconsistency found"));
  db.start();
}

// The repair makes a dictionary anew that lacks the keys of objects holding only the default,
// unique or not; afterwards the dictionary finds them, and a unique one refuses their key.
TEST_F(SdlLoad, TheRepairGivesAnOldDictionaryTheKeysOfTheDefault) {
  for (const bool unique : {true, false}) {
    SCOPED_TRACE(unique ? "unique" : "not unique");
    TestServer db(installation_, {.name = unique ? "oldunique" : "oldlists"});
    const std::vector<RvOid> made = make_old_dictionary(db, {"p", "", unique ? "q" : ""}, unique);
    const std::string check = check_lines(db, "check");
    EXPECT_THAT(check, HasSubstr(sts_format("lacks the key \"x\" of object '0x%x'", made[1])))
        << check;
    EXPECT_THAT(check, HasSubstr(sts_format("%d keys of objects missing", unique ? 1 : 2)))
        << check;
    EXPECT_THAT(check, HasSubstr("a repair makes it anew")) << check;
    const std::string fix = check_lines(db, "fix");
    EXPECT_THAT(fix, HasSubstr("Making the entry-point dictionary of '0x")) << fix;
    EXPECT_THAT(check_lines(db, "check"), HasSubstr("Check: No inconsistency found"));

    db.start();
    const auto count = [&](const std::string& where) {
      return installation_
          .run({"rv_sql", "-d", db.name()}, "SELECT COUNT(*) FROM Emp WHERE " + where + ";\n")
          .output;
    };
    EXPECT_EQ(count("ENTRY_POINT(ByT) = 'x'"), count("t = 'x'"));
    EXPECT_EQ(count("ENTRY_POINT(ByT) = 'p'"), count("a = 1"));
    Client client(db.name());
    client.Begin();
    client.Create("Emp");
    EXPECT_EQ(RV_SUCCEEDED(client.TryCommit()), !unique);
    RvBoolean open = 0;
    RvCtxIsTransactionInProgress(client, &open);
    if (open) client.Abort();
  }
}

// A dictionary made in the transaction that changes the attribute's default keys the objects that
// hold only the default by the new one, whichever comes first. (No object can be made in between:
// a transaction changes either the schema or its instances.)
TEST_F(SdlLoad, ADictionaryMadeWithAChangeOfDefaultKeysByTheNewDefault) {
  const std::string dictionary = "CREATE UNIQUE ENTRY_POINT DICTIONARY ByT ON Emp (t);\n";
  const std::string change =
      "ALTER CLASS Emp ALTER ATTRIBUTE t VARCHAR(10) DEFAULT 'w' NOT NULL;\n";
  struct Case {
    const char* name;
    std::string script;  // one transaction
  };
  const Case cases[] = {{"dictionary first", dictionary + change},
                        {"default first", change + dictionary}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer db(installation_, {.name = "epdefault"});
    const std::string schema =
        "CREATE CLASS Emp (a INTEGER, t VARCHAR(10) DEFAULT 'x' NOT NULL);\nCOMMIT;\n";
    ASSERT_EQ(sdl({"import", "-d", "-f", write("epdefault.sql", schema)}, db.name()).status, 0);
    const auto sql_in_db = [&](const std::string& script) {
      return installation_.run({"rv_sql", "-d", db.name()}, script).output;
    };
    const std::string rows = sql_in_db(
        "INSERT INTO Emp (a) VALUES (1);\nINSERT INTO Emp (a, t) VALUES (2, 'y');\nCOMMIT;\n");
    ASSERT_THAT(rows, Not(HasSubstr("Error"))) << rows;
    const std::string loaded = sql_in_db(c.script + "COMMIT;\n");
    ASSERT_THAT(loaded, Not(HasSubstr("Error"))) << loaded;
    // The object that holds only the default is found by the new one, and by it alone.
    EXPECT_EQ(sql_in_db("SELECT SUM(a) FROM Emp WHERE ENTRY_POINT(ByT) = 'w';\n"),
              sql_in_db("SELECT SUM(a) FROM Emp WHERE a = 1;\n"));
    EXPECT_EQ(sql_in_db("SELECT COUNT(*) FROM Emp WHERE ENTRY_POINT(ByT) = 'x';\n"),
              sql_in_db("SELECT COUNT(*) FROM Emp WHERE a = 3;\n"));
    db.stop();
    EXPECT_THAT(check_lines(db, "check"), HasSubstr("Check: No inconsistency found"));
    db.start();
  }
}

// What the file drops from a class goes with its values, each named in a warning at the line of the
// class: both sides of an inverse pair, an index, a dictionary and a method. An automatic inverse
// goes without a word.
TEST_F(SdlLoad, EachElementThatAFileDropsIsWarnedOf) {
  ProgramResult result = sdl({"import", "-o", "-f",
                              write("pair.odl",
                                    "interface Dept : persistent {\n  attribute String<20> name;\n"
                                    "  rv_entry_point_dictionary DeptNames entry_point_of name;\n"
                                    "  relationship Set<Emp> staff inverse Emp::dept;\n"
                                    "  relationship Set<Emp> alone;\n"
                                    "  rv_index DeptByName criteria {name RV_ASCEND};\n"
                                    "  rv_method \"CREATE METHOD one() RETURNS LONG FOR Dept BEGIN "
                                    "RETURN 1; END\";\n};\n"
                                    "interface Emp : persistent {\n  attribute String name;\n"
                                    "  relationship Dept dept inverse Dept::staff;\n};\n")});
  ASSERT_EQ(result.status, 0) << result.output;
  sql("INSERT INTO Dept (name) VALUES ('a');\nCOMMIT;\n");
  result = sdl({"import", "-o", "-f",
                write("nopair.odl",
                      "interface Dept : persistent {\n  attribute String<20> name;\n};\n"
                      "interface Emp : persistent {\n  attribute String name;\n};\n")});
  ASSERT_EQ(result.status, 0) << result.output;
  for (const char* removal :
       {"line 1 Class \"Dept\" is updated to reflect schema changes. Relationship \"staff\" is no "
        "longer defined and has been deleted with its values.",
        "line 4 Class \"Emp\" is updated to reflect schema changes. Relationship \"dept\" is no "
        "longer defined and has been deleted with its values.",
        "line 1 Class \"Dept\" is updated to reflect schema changes. Index \"DeptByName\" has "
        "been deleted.",
        "line 1 Class \"Dept\" is updated to reflect schema changes. Entry Point Dictionary "
        "\"DeptNames\" of attribute \"name\" is no longer defined and has been deleted.",
        "line 1 Class \"Dept\" is updated to reflect schema changes. Method \"one\" is no longer "
        "defined and has been deleted."}) {
    EXPECT_THAT(result.output, HasSubstr(std::string("Warning at ") + removal));
  }
  EXPECT_THAT(result.output, Not(HasSubstr("Schema Object")));
  EXPECT_THAT(result.output, Not(HasSubstr("All successors")));
  EXPECT_THAT(result.output, Not(HasSubstr("\"Dept_alone")));
  const std::string exported = installation_.path("nopair-again.odl");
  ASSERT_EQ(sdl({"export", "-o", "-f", exported}).status, 0);
  for (const char* gone : {"relationship", "rv_entry_point_dictionary", "rv_index", "rv_method"}) {
    EXPECT_THAT(file_text(exported), Not(HasSubstr(gone)));
  }
}

// A default written as a number of another type takes the attribute's type, and a quoted text is a
// Text's default; one that does not fit is refused at its line.
TEST_F(SdlLoad, ANumericDefaultTakesItsAttributesType) {
  expect_exported(
      "fee",
      "interface Fee : persistent {\n"
      "  attribute Double fine = 0.0;\n"
      "  attribute Float share = 2;\n"
      "  attribute Long count = 3;\n"
      "  attribute Numeric(5,2) rate = 1.5;\n"
      "  attribute Text note = \"abc\";\n"
      "};\n",
      {"attribute Double fine = Double(0.000000);", "attribute Float share = Float(2.000000);",
       "attribute Long count = Long(3);", "attribute Numeric(5,2) rate = Numeric(1.50);",
       "attribute Text note = Text(\"abc\");"});
  ProgramResult result =
      sdl({"import", "-o", "-f",
           write("bad.odl",
                 "interface Fee : persistent {\n  attribute Integer k = Double(1.5);\n};\n")});
  EXPECT_EQ(result.status, 3) << result.output;
  EXPECT_THAT(result.output, HasSubstr("\"bad.odl\", line 2: Error: The default value 1.5 of "
                                       "attribute \"k\" does not fit its type Integer"));
}

// A default of another type is refused by the parse at the line of its attribute, and nothing is
// loaded.
TEST_F(SdlLoad, ADefaultOfAnotherTypeNamesItsLineAndLoadsNothing) {
  const ProgramResult result =
      sdl({"import", "-o", "-f",
           write("late.odl",
                 "interface Late : persistent {\n  attribute Long a = 1;\n\n"
                 "  attribute Date d = Timestamp(\"2024-03-01 10:20:30\");\n"
                 "  attribute Long z;\n};\n")});
  EXPECT_EQ(result.status, 3) << result.output;
  EXPECT_THAT(result.output,
              HasSubstr("\"late.odl\", line 4: Error: The default value of attribute \"d\" is of "
                        "type Timestamp, which an attribute of type Date cannot hold (write a "
                        "value of its type, as Date(...))"));
  const ProgramResult exported = sdl({"export", "-o", "-f", installation_.path("after.odl")});
  EXPECT_EQ(exported.status, 0) << exported.output;
  EXPECT_THAT(file_text(installation_.path("after.odl")), Not(HasSubstr("Late")));
}

// A number written without a type is read as a literal of its attribute's type: at the declared
// scale of a Numeric, which must hold it without rounding, in double precision for a Double, as a
// Long beyond the range of Integer. One out of its type's range is refused at its line, and no
// exporter writes an infinity.
TEST_F(SdlLoad, APlainNumberDefaultIsReadInItsAttributesType) {
  expect_exported(
      "plain",
      "interface Plain : persistent {\n"
      "  attribute Numeric(5,1) a = 1234.50;\n"
      "  attribute Numeric(5,2) b = 1.2;\n"
      "  attribute Numeric(10,4) c = 1.5;\n"
      "  attribute Numeric(5,1) d = Numeric(1234.5);\n"
      "  attribute Numeric(6,2) e = 7;\n"
      "  attribute Double f = 0.1;\n"
      "  attribute Double g = 1e32;\n"
      "  attribute Double h = 1.7e308;\n"
      "  attribute Double i = 4.9e-324;\n"
      "  attribute Long j = 9223372036854775807;\n"
      "  attribute Short k = -7;\n"
      "  attribute Numeric(5,1) m = Double(1234.5);\n"
      "  attribute Numeric(5,2) n = Float(1.5);\n"
      "  attribute Double o = -0.0;\n"
      "  attribute Float p = Float(-0.0);\n"
      "  attribute List<Double> q = List<Double>{ -0.0, 0.0 };\n"
      "};\n",
      {"Numeric(5,1) a = Numeric(1234.5);", "Numeric(5,2) b = Numeric(1.20);",
       "Numeric(10,4) c = Numeric(1.5000);", "Numeric(5,1) d = Numeric(1234.5);",
       "Numeric(6,2) e = Numeric(7.00);", "Double f = Double(0.100000);",
       "Double g = Double(1e+32);", "Double h = Double(1.7e+308);", "Double i = Double(5e-324);",
       "Long j = Long(9223372036854775807);", "Short k = Short(-7);",
       "Numeric(5,1) m = Numeric(1234.5);", "Numeric(5,2) n = Numeric(1.50);",
       "Double o = Double(-0.000000);", "Float p = Float(-0.000000);"});
  expect_round_trip("-o", {});
  expect_round_trip("-d", {});

  ProgramResult result = sdl({"import", "-o", "-f",
                              write("range.odl",
                                    "interface Range : persistent {\n"
                                    "  attribute Float a = 1e39;\n"
                                    "  attribute Float b = Float(1e39);\n"
                                    "  attribute Double c = Double(1e309);\n"
                                    "  attribute Double d = 1e-400;\n"
                                    "  attribute Numeric(5,1) e = 123456.7;\n"
                                    "  attribute Byte f = -1;\n"
                                    "  attribute Bytes g = Array<Byte>{1, -128};\n"
                                    "  attribute Any h = Byte(-1);\n"
                                    "  attribute Byte i = 256;\n"
                                    "};\n")});
  EXPECT_EQ(result.status, 3) << result.output;
  for (const char* said : {"line 2: Error: Value 1e39 is out of the range of Float",
                           "line 3: Error: Value 1e39 is out of the range of Float",
                           "line 4: Error: Value 1e309 is out of the range of Double",
                           "line 5: Error: Value 1e-400 is out of the range of Double",
                           "line 6: Error: Value 123456.7 is out of the range of Numeric(5,1)",
                           "line 7: Error: Value -1 is out of the range of Byte",
                           "line 8: Error: Value -128 is out of the range of Byte",
                           "line 9: Error: Value -1 is out of the range of Byte",
                           "line 10: Error: Value 256 is out of the range of Byte"}) {
    EXPECT_THAT(result.output, HasSubstr(said));
  }
  EXPECT_THAT(result.output, Not(HasSubstr("inf")));

  result =
      sdl({"import", "-o", "-f",
           write("narrow.odl",
                 "interface Narrow : persistent {\n  attribute Float f = Double(1e39);\n};\n")});
  EXPECT_EQ(result.status, 3) << result.output;
  EXPECT_THAT(result.output, HasSubstr("line 2: Error: The default value 1e+39 of "
                                       "attribute \"f\" does not fit its type Float"));

  for (const char* script : {"CREATE CLASS Wide (d DOUBLE DEFAULT 1e309);\n",
                             "CREATE CLASS Wide (f FLOAT DEFAULT 1e39);\n"}) {
    result = sdl({"import", "-d", "-f", write("wide.sql", script)});
    EXPECT_NE(result.status, 0) << script << result.output;
  }
}

// Classes named before their definitions are made in another order than the text's, and SQL DDL
// makes the target of a relationship before the class that is defined first: exports do not follow
// that order, so a round trip through either gives the same file.
TEST_F(SdlLoad, TheOrderOfTheClassesSurvivesARoundTrip) {
  ProgramResult result =
      sdl({"import", "-o", "-f",
           write("order.odl",
                 "interface Zeta : persistent {\n"
                 "  relationship Set<Beta> bs inverse Beta::z;\n};\n"
                 "interface Alpha : Zeta : persistent { attribute Integer a; };\n"
                 "interface Beta : persistent {\n"
                 "  relationship Zeta z [0, 1] inverse Zeta::bs;\n"
                 "  relationship Set<Gamma> gs inverse Gamma::b;\n};\n"
                 "interface Gamma : persistent {\n"
                 "  relationship Beta b [0, 1] inverse Beta::gs;\n};\n")});
  ASSERT_EQ(result.status, 0) << result.output;
  expect_round_trip("-o", {});
  const std::string odl = installation_.path("first-o"), ddl = installation_.path("order.sql");
  ASSERT_EQ(sdl({"export", "-d", "-f", ddl}).status, 0);
  TestServer copy(installation_, {.name = "orderddl"});
  ASSERT_EQ(sdl({"import", "-d", "-f", ddl}, copy.name()).status, 0);
  const std::string again = installation_.path("order-again.odl");
  ASSERT_EQ(sdl({"export", "-o", "-f", again}, copy.name()).status, 0);
  EXPECT_EQ(body(again), body(odl));
}

// An index or a dictionary keeps its namespace through an export and a load, also when it is
// written inside the module of its class, or in a class of the root before its module.
TEST_F(SdlLoad, AnIndexKeepsItsNamespaceThroughARoundTrip) {
  ASSERT_EQ(sql("CREATE NAMESPACE Lib; CREATE CLASS Lib.Loan (due DATE NOT NULL, k INTEGER NOT "
                "NULL); CREATE INDEX LoanByDue ON Lib.Loan (due); CREATE INDEX Lib.LoanByK ON "
                "Lib.Loan (k); CREATE CLASS Shelf (label STRING NOT NULL, num INTEGER NOT NULL); "
                "CREATE ENTRY_POINT DICTIONARY Lib.ShelfNs ON Shelf(label); CREATE INDEX "
                "Lib.ShelfByN ON Shelf (num); COMMIT;")
                .status,
            0);
  const std::string odl = installation_.path("lib.odl");
  ProgramResult result = sdl({"export", "-o", "-f", odl});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(file_text(odl), HasSubstr("rv_index .LoanByDue"));
  TestServer copy(installation_, {.name = "libcopy"});
  result = sdl({"import", "-o", "-f", odl}, copy.name());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(file_text(odl), HasSubstr("rv_entry_point_dictionary Lib.ShelfNs"));
  result = installation_.run({"rv_sql", "-d", copy.name()},
                             "DROP INDEX LoanByDue; DROP INDEX Lib.LoanByK; DROP INDEX "
                             "Lib.ShelfByN; DROP ENTRY_POINT DICTIONARY Lib.ShelfNs; COMMIT;");
  EXPECT_THAT(result.output, Not(HasSubstr("NOSUCH"))) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Index \"Lib.LoanByK\" dropped"));
  EXPECT_THAT(result.output, HasSubstr("Entry Point Dictionary \"Lib.ShelfNs\" dropped"));
}

// Shared properties, a meta-schema extension, dictionaries, a global index, every literal form, and
// a superclass in a module that comes after its subclass's.
TEST_F(SdlLoad, TheExampleSchemaLoadsAndExportsAsItWasRead) {
  ProgramResult result =
      sdl({"-v", "import", "-o", "-f", RAVONEL_SOURCE_DIR "/examples/sdl/shop.odl"});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("5 classes imported"));
  expect_round_trip("-o", {});
  EXPECT_THAT(file_text(installation_.path("first-o")),
              HasSubstr("attribute Text UTF16 Nullable t16 = Text UTF16(NULL);"));

  // SQL DDL has no form for the extension or for some values, which it leaves out with a warning.
  TestServer copy(installation_, {.name = "ddlcopy"});
  const std::string script = installation_.path("shop.sql");
  result = sdl({"export", "-d", "-f", script});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("The default value of attribute 'photo' in class "
                                       "'Customer' is left out"));
  result = sdl({"import", "-d", "-f", script}, copy.name());
  EXPECT_EQ(result.status, 0) << result.output << file_text(script);
}

// The Java stubs that an export of the meta-schema tells how to make compile against the binding.
TEST_F(SdlLoad, TheJavaStubsThatAMetaSchemaExportProposesCompile) {
  ProgramResult result = sdl({"import", "-o", "-f", RAVONEL_SOURCE_DIR "/examples/sdl/shop.odl"});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string meta = installation_.path("meta.odl");
  result = sdl({"export", "-o", "-m", "-f", meta});
  ASSERT_EQ(result.status, 0) << result.output;
  std::smatch line;
  const std::string text = file_text(meta);
  ASSERT_TRUE(std::regex_search(text, line,
                                std::regex("// Java binding:\n// rv_sdl (stubgen [^\n]*) "
                                           "-f [^\n]*\n")))
      << text;
  const std::string directory = installation_.path("java");
  std::filesystem::create_directory(directory);
  const std::string stubgen = "cd \"$0\" && exec \"$1\" " + line[1].str() + " -f \"$2\"";
  result = installation_.run({"/bin/sh", "-c", stubgen, directory, program_path("rv_sdl"), meta});
  ASSERT_EQ(result.status, 0) << result.output;
  std::vector<std::string> javac = {"/bin/sh",
                                    "-c",
                                    "exec javac \"$@\"",
                                    "javac",
                                    "-nowarn",
                                    "-d",
                                    installation_.path("classes"),
                                    "-sourcepath",
                                    RAVONEL_SOURCE_DIR "/tests/system/sdl/stubs/java"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    if (entry.path().extension() == ".java") javac.push_back(entry.path());
  }
  ASSERT_GT(javac.size(), 10u);
  result = installation_.run(javac);
  EXPECT_EQ(result.status, 0) << result.output;
}

// The C++ line compiles against the binding's headers; stubs in the binding's own namespace would
// define its classes a second time, and are refused before anything is written.
TEST_F(SdlLoad, TheCxxStubsThatAMetaSchemaExportProposesCompile) {
  ProgramResult result = sdl({"import", "-o", "-f", RAVONEL_SOURCE_DIR "/examples/sdl/shop.odl"});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string meta = installation_.path("ravonel_meta_schema.odl");
  result = sdl({"export", "-o", "-m", "-f", meta});
  ASSERT_EQ(result.status, 0) << result.output;
  std::smatch line;
  const std::string text = file_text(meta);
  ASSERT_TRUE(std::regex_search(
      text, line, std::regex("// C\\+\\+ binding:\n// rv_sdl (stubgen [^\n]*) -f [^\n]*\n")))
      << text;
  const std::string stubgen = "cd \"$0\" && exec \"$1\" $3 -f \"$2\"";
  const std::string directory = installation_.path("cxx");
  std::filesystem::create_directory(directory);
  result = installation_.run(
      {"/bin/sh", "-c", stubgen, directory, program_path("rv_sdl"), meta, line[1].str()});
  ASSERT_EQ(result.status, 0) << result.output;
  for (const char* inline_option : {"-DRV_USE_INLINE", "-DRV_NO_INLINE"}) {
    SCOPED_TRACE(inline_option);
    result = installation_.run({"/bin/sh", "-c",
                                "cd \"$0\" && exec g++ -std=c++17 -fsyntax-only \"$1\" -I \"$2\" "
                                "ravonel_meta_schema.cpp",
                                directory, inline_option,
                                RAVONEL_SOURCE_DIR "/tests/system/sdl/stubs/cxx"});
    EXPECT_EQ(result.status, 0) << result.output;
  }

  // In the binding's namespaces, or in none, the meta-schema's classes are refused by name.
  const struct {
    const char* options;
    const char* says;
  } refused[] = {
      {"--ln ravonel::reflect",
       "it would take the place of the C++ binding's own ravonel::reflect::"},
      {"",
       "Generation of class 'RvObject' failed: it would take the place of the C++ binding's "
       "own ravonel::reflect::RvObject; give the stubs another namespace with --ln"},
      {"--ln ravonel",
       "its stubs in namespace ravonel could not tell it from the C++ binding's own "
       "ravonel::reflect::"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.options);
    const std::string taken = installation_.path("taken" + std::to_string(&r - refused));
    std::filesystem::create_directory(taken);
    result = installation_.run({"/bin/sh", "-c", stubgen, taken, program_path("rv_sdl"), meta,
                                std::string("stubgen --lang cxx ") + r.options});
    EXPECT_EQ(result.status, 5) << result.output;
    EXPECT_THAT(result.output, HasSubstr(r.says));
    EXPECT_TRUE(std::filesystem::is_empty(taken));
  }
}

// An END where END IF belongs leaves the method open: the script fails at the ';' after that END,
// and shows the method whole.
TEST_F(SdlLoad, AnEndInPlaceOfEndIfFailsAtItsSemicolon) {
  const std::string path = write("end.sql",
                                 "CREATE CLASS Tx (k INTEGER);\n"
                                 "CREATE STATIC METHOD b() RETURNS INTEGER FOR Tx\nBEGIN\n"
                                 "  IF 1 = 1 THEN\n    RETURN 1;\n  END;\n  RETURN 2;\nEND;\n"
                                 "COMMIT;\n");
  const ProgramResult result = sdl({"import", "-d", "-f", path});
  EXPECT_NE(result.status, 0);
  EXPECT_THAT(result.output, HasSubstr("\" : Execution failed at line 6\n"
                                       "-RAVONEL-E-SYNTAX_ERROR, RAVONEL SQL syntax error\n"
                                       " - File Line 6 - Statement Line 5 - Position 6\n"))
      << result.output;
  EXPECT_THAT(result.output, HasSubstr("  END;\n     ^\n  RETURN 2;\nEND\n")) << result.output;
}

// The END line of a method's block ends its statement, with its ';' or without.
TEST_F(SdlLoad, AMethodEndsWithTheLineOfItsEnd) {
  const std::string path =
      write("ends.sql",
            "CREATE CLASS Tb (k INTEGER);\n"
            "CREATE STATIC METHOD one() RETURNS INTEGER FOR Tb\nBEGIN\n"
            "  RETURN 1;\nEND\n"
            "CREATE STATIC METHOD two() RETURNS INTEGER FOR Tb BEGIN RETURN 2; END\n"
            "\n;\nCREATE STATIC METHOD three() RETURNS INTEGER FOR Tb\nBEGIN\n"
            "  RETURN 3;\nEND -- three\nCOMMIT;\n");
  const ProgramResult result = sdl({"import", "-d", "-f", path});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string output = sql("CALL Tb::one();\nCALL Tb::two();\nCALL Tb::three();\n").output;
  for (const char* const value : {"sql> 1 ", "sql> 2 ", "sql> 3 "}) {
    EXPECT_THAT(output, HasSubstr(value)) << output;
  }
}

// What SQL DDL cannot say is named in a warning, with what the reload loses: of an index or a
// dictionary, every setting beyond its name, classes, criteria, UNIQUE, CASE SENSITIVE and
// MAKE_ENTRY, by one rule.
TEST_F(SdlLoad, ADdlExportWarnsOfWhatItCannotCarry) {
  ProgramResult result = sdl({"import", "-o", "-f", write("shared.odl", R"(
rv_attribute String<80> label = "none";
rv_relationship Set<Party> watchers;
rv_attribute Integer code;
interface RvIndex : persistent {
  attribute Long weight;
};
interface Party : persistent {
  rv_attribute .label;
  rv_relationship .watchers;
  attribute Image photo = Image();
  attribute List<String> tags = List<String>{"new", NULL};
  attribute List<String> kept = {"a", "b"};
  attribute Long rank;
  attribute String<20> nick;
  attribute String<20> handle;
  attribute String<20> alias;
  rv_index PartyByRank unique_key FALSE criteria {rank RV_ASCEND} rv_property weight = Long(3);
  rv_index PartyByRankToo criteria {rank RV_DESCEND} rv_property weight = Long(0);
  rv_index PartyByRankOnce unique_key TRUE criteria {rank RV_ASCEND} rv_property weight = Long(1);
  rv_entry_point_dictionary PartyByNick entry_point_of nick unique_key FALSE;
  rv_entry_point_dictionary PartyByHandle entry_point_of handle case_sensitive FALSE;
  rv_entry_point_dictionary PartyByAlias entry_point_of alias unique_key TRUE case_sensitive TRUE;
};
interface B : persistent { rv_attribute code; };
interface C : persistent { rv_attribute code; };
rv_index BC rv_classes {B, C} criteria {code RV_DESCEND} rv_property weight = Long(5);
rv_entry_point_dictionary ByCode entry_point_of code;
)")});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string script = installation_.path("shared.sql");
  result = sdl({"export", "-d", "-f", script});
  ASSERT_EQ(result.status, 0) << result.output;
  for (const char* warning :
       {"Shared attribute 'label' is written as a property of its own in each class that uses it",
        "Shared relationship 'watchers' is written as a property of its own in each class",
        "The default value of attribute 'photo' in class 'Party' is left out: SQL DDL has no "
        "literal for an image value",
        "The default value of attribute 'tags' in class 'Party' is left out: SQL DDL has no "
        "literal for a list of strings that holds NULL",
        "Index 'PartyByRank': SQL DDL cannot carry unique_key FALSE, so the index comes back "
        "without the value; it is not unique either way.",
        "Index 'PartyByRank': SQL DDL cannot carry rv_property weight, so the index comes back "
        "without it.",
        "Index 'PartyByRankToo': SQL DDL cannot carry rv_property weight, so",
        "Index 'PartyByRankOnce': SQL DDL cannot carry rv_property weight, so",
        "Index 'BC': SQL DDL cannot carry rv_property weight, so",
        "Index 'BC': SQL DDL cannot carry its class C, so the index comes back on B alone.",
        "Entry-point dictionary 'PartyByNick': SQL DDL cannot carry unique_key FALSE, so the "
        "dictionary comes back without the value; it is not unique either way.",
        "Entry-point dictionary 'PartyByHandle': SQL DDL cannot carry case_sensitive FALSE, so the "
        "dictionary comes back without the value; it is not case sensitive either way.",
        "Entry-point dictionary 'ByCode': SQL DDL cannot carry the class C of its attribute, so "
        "the "
        "dictionary comes back on B alone."}) {
    EXPECT_THAT(result.output, HasSubstr(warning));
  }
  for (const char* kept : {"'PartyByRankToo': SQL DDL cannot carry unique_key",
                           "'PartyByRankOnce': SQL DDL cannot carry unique_key", "'PartyByAlias'",
                           "'PartyByNick': SQL DDL cannot carry case_sensitive",
                           "'PartyByHandle': SQL DDL cannot carry unique_key"}) {
    EXPECT_THAT(result.output, Not(HasSubstr(kept)));
  }
  EXPECT_THAT(result.output, Not(HasSubstr("Unsupported type of value")));
  EXPECT_THAT(result.output, Not(HasSubstr("'kept'")));
  TestServer copy(installation_, {.name = "sharedcopy"});
  result = sdl({"import", "-d", "-f", script}, copy.name());
  EXPECT_EQ(result.status, 0) << result.output << file_text(script);
}

// The example of every form of the language loads, and its ODL comes back as it was loaded.
TEST_F(SdlLoad, TheSalesExampleLoads) {
  const ProgramResult result =
      sdl({"import", "-o", "-f", RAVONEL_SOURCE_DIR "/examples/sdl/sales.odl"});
  ASSERT_EQ(result.status, 0) << result.output;
  expect_round_trip("-o", {});
}

// What the database refuses of a schema is reported at a line: that of the class whose setting it
// does not know, of the attribute whose default it refuses, of the nullable attribute that an
// index takes.
TEST_F(SdlLoad, TheRefusalsOfTheExamplesFormsNameTheirLines) {
  const struct {
    const char* body;
    const char* expected;
  } cases[] = {
      {"interface C : persistent {\n  attribute Long a;\n  rv_property Missing = \"x\";\n};\n",
       "line 1\n-RAVONEL-E-NOSUCHATT"},
      {"interface C : persistent {\n  attribute {Long, NULL} n;\n"
       "  rv_index ByN unique_key TRUE criteria {n RV_ASCEND};\n};\n",
       "line 2\n-RAVONEL-E-NULLABLECRITERION"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const ProgramResult result = sdl({"import", "-o", "-f", write("refused.odl", c.body)});
    EXPECT_EQ(result.status, kLoadFailed) << result.output;
    EXPECT_THAT(result.output,
                HasSubstr(std::string("\"refused.odl\": Ravonel Error at ") + c.expected))
        << result.output;
  }
}

TEST_F(SdlLoad, ExportsChooseANamespaceAndReportAFullDisk) {
  const std::string modules = R"(
module Sales {
  interface Customer : persistent { attribute Integer level; };
  module Sub { interface Deep : persistent { attribute Integer depth; }; };
};
module SalesArchive { interface Old : persistent { attribute Integer year; }; };
interface Party : persistent { attribute Integer id; };
rv_index PartyById rv_classes {Party} criteria {Party::id RV_ASCEND};
)";
  ASSERT_EQ(sdl({"import", "-o", "-f", write("modules.odl", modules)}).status, 0);
  const std::string sales = installation_.path("sales-only.odl");
  ProgramResult result = sdl({"export", "-o", "-n", "Sales", "-f", sales});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(file_text(sales), HasSubstr("interface Customer"));
  EXPECT_THAT(file_text(sales), HasSubstr("interface Deep"));
  EXPECT_THAT(file_text(sales), Not(HasSubstr("SalesArchive")));
  EXPECT_THAT(file_text(sales), Not(HasSubstr("interface Party")));

  // A DDL export takes the same namespaces, and loads into a database of its own.
  const std::string script = installation_.path("sales-only.sql");
  result = sdl({"export", "-d", "-n", "Sales", "-f", script});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(file_text(script), HasSubstr("Customer"));
  EXPECT_THAT(file_text(script), HasSubstr("Deep"));
  for (const char* outside : {"SalesArchive", "Party", "year"}) {
    EXPECT_THAT(file_text(script), Not(HasSubstr(outside))) << outside;
  }
  const std::string deep = installation_.path("deep-only.sql");
  ASSERT_EQ(sdl({"export", "-d", "-n", "Sales.Sub", "-f", deep}).status, 0);
  EXPECT_THAT(file_text(deep), HasSubstr("Deep"));
  EXPECT_THAT(file_text(deep), Not(HasSubstr("level")));
  {
    TestServer copy(installation_, {.name = "salesonly"});
    result = sdl({"import", "-d", "-f", script}, copy.name());
    EXPECT_EQ(result.status, 0) << result.output << file_text(script);
  }

  // The meta-schema as ODL parses back (the export checks it).
  result = sdl({"export", "-o", "-m", "-f", installation_.path("meta.odl")});
  EXPECT_EQ(result.status, 0) << result.output;

  for (const char* kind : {"-o", "-d"}) {
    result = sdl({"export", kind, "-f", "/dev/full"});
    EXPECT_EQ(result.status, kGenerationFailed) << result.output;
    EXPECT_THAT(result.output, HasSubstr("No space left on device"));
  }
}

// BYTES and media without bytes are the empty value, not NULL: an ODL default of Bytes() holds on a
// NOT NULL attribute, and XML, CSV and both schema exports bring back empty and NULL as they were.
TEST_F(SdlLoad, AnEmptyBytesValueTravelsAsItselfAndNeverAsNull) {
  const std::string schema = write("bytes.odl", R"(
interface Bx : persistent {
  attribute Long k;
  attribute Bytes<16> secret = Bytes();
  attribute Image photo = Image();
  attribute Bytes Nullable opt;
};
)");
  ProgramResult result = sdl({"import", "-o", "-f", schema});
  ASSERT_EQ(result.status, 0) << result.output;
  {
    SqlClient sql(server_.name());
    sql.Run("INSERT INTO Bx (k) VALUES (1)",
            "INSERT INTO Bx (k, secret, photo, opt) VALUES (2, X'', X'', X'')",
            "INSERT INTO Bx (k, secret, opt) VALUES (3, X'01', NULL)",
            "INSERT INTO Bx (k, opt) VALUES (4, X'0203')", "COMMIT");
  }
  // The lengths of each attribute, -1 for NULL, object by object.
  const auto lengths = [](const std::string& database) {
    SqlClient sql(database);
    std::vector<Integers> columns;
    for (const char* column : {"secret", "photo", "opt"}) {
      columns.push_back(sql.QueryIntegers(std::string("SELECT COALESCE(LENGTH(") + column +
                                          "), -1) FROM Bx ORDER BY k"));
    }
    return columns;
  };
  const std::vector<Integers> expected = {{0, 0, 1, 0}, {0, 0, 0, 0}, {-1, 0, -1, 2}};
  ASSERT_EQ(lengths(server_.name()), expected);

  struct Trip {
    const char* name;
    std::vector<std::vector<std::string>> schema;  // rv_sdl runs: export here, import there
    std::vector<std::string> export_data, import_data;
  };
  const std::string odl = installation_.path("bytes-o.odl"), ddl = installation_.path("bytes.sql");
  const std::string xml = installation_.path("bytes.xml"), csv = installation_.path("Bx.csv");
  const std::vector<Trip> trips = {
      {"ODL and XML",
       {{"export", "-o", "-f", odl}, {"import", "-o", "-f", odl}},
       {"rv_xml", "-d", "", "export", "-f", xml, "-a"},
       {"rv_xml", "-d", "", "import", "-f", xml}},
      {"SQL DDL and CSV",
       {{"export", "-d", "-f", ddl}, {"import", "-d", "-f", ddl}},
       {"rv_dts", "-d", "", "export", "-f", csv, "-c", "Bx"},
       {"rv_dts", "-d", "", "import", "-f", csv}},
  };
  for (const Trip& trip : trips) {
    SCOPED_TRACE(trip.name);
    TestServer copy(installation_, {.name = "copydb" + std::to_string(++copies_)});
    result = sdl(trip.schema[0]);
    ASSERT_EQ(result.status, 0) << result.output;
    result = sdl(trip.schema[1], copy.name());
    ASSERT_EQ(result.status, 0) << result.output;
    std::vector<std::string> out = trip.export_data, in = trip.import_data;
    out[2] = server_.name();
    in[2] = copy.name();
    result = installation_.run(out);
    ASSERT_EQ(result.status, 0) << result.output;
    result = installation_.run(in);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(lengths(copy.name()), expected);
  }
}

// One rule for the range of a FLOAT: a number that rounds to the largest float is that float, and
// the shortest text of it, which every exporter writes, reads back through SQL, CSV, XML and both
// schema files. So do the smallest normal and subnormal floats.
TEST_F(SdlLoad, TheLargestAndSmallestFloatsTravelEveryPath) {
  const std::string schema = write("floats.odl", R"(
interface Fl : persistent {
  attribute Long k;
  attribute Float Nullable f;
  attribute Float top = Float(3.4028234663852886e+38);
};
)");
  ProgramResult result = sdl({"import", "-o", "-f", schema});
  ASSERT_EQ(result.status, 0) << result.output;
  {
    SqlClient sql(server_.name());
    sql.Run("INSERT INTO Fl (k, f) VALUES (1, 3.4028235e38)",
            "INSERT INTO Fl (k, f) VALUES (2, -3.4028234663852886e38)",
            "INSERT INTO Fl (k, f) VALUES (3, 1.17549435e-38)",
            "INSERT INTO Fl (k, f) VALUES (4, 1.4e-45)", "COMMIT");
    // Beyond what rounds to the largest float is an overflow.
    EXPECT_NE(sql.TryRun("INSERT INTO Fl (k, f) VALUES (5, 3.5e38)"), RAVONEL_SUCCESS);
    sql.Run("ROLLBACK");
  }
  const auto values = [](const std::string& database) {
    SqlClient sql(database);
    Strings rows = sql.QueryStrings("SELECT CAST(f AS STRING) FROM Fl ORDER BY k");
    for (const std::string& top : sql.QueryStrings("SELECT CAST(top AS STRING) FROM Fl")) {
      rows.push_back(top);
    }
    return rows;
  };
  const Strings expected = values(server_.name());
  ASSERT_EQ(expected.size(), 8u);
  EXPECT_EQ(expected[0], expected[4]) << "the largest float";

  const std::string odl = installation_.path("floats-o.odl"), ddl = installation_.path("fl.sql");
  const std::string xml = installation_.path("floats.xml"), csv = installation_.path("Fl.csv");
  const struct {
    std::vector<std::string> export_schema, import_schema, export_data, import_data;
  } trips[] = {
      {{"export", "-d", "-f", ddl},
       {"import", "-d", "-f", ddl},
       {"rv_xml", "-d", "", "export", "-f", xml, "-a"},
       {"rv_xml", "-d", "", "import", "-f", xml}},
      {{"export", "-o", "-f", odl},
       {"import", "-o", "-f", odl},
       {"rv_dts", "-d", "", "export", "-f", csv, "-c", "Fl"},
       {"rv_dts", "-d", "", "import", "-f", csv}},
  };
  for (const auto& trip : trips) {
    SCOPED_TRACE(trip.export_data[0]);
    TestServer copy(installation_, {.name = "copydb" + std::to_string(++copies_)});
    result = sdl(trip.export_schema);
    ASSERT_EQ(result.status, 0) << result.output;
    result = sdl(trip.import_schema, copy.name());
    ASSERT_EQ(result.status, 0) << result.output << file_text(trip.export_schema.back());
    std::vector<std::string> out = trip.export_data, in = trip.import_data;
    out[2] = server_.name();
    in[2] = copy.name();
    result = installation_.run(out);
    ASSERT_EQ(result.status, 0) << result.output;
    result = installation_.run(in);
    ASSERT_EQ(result.status, 0) << result.output << file_text(out[5]);
    EXPECT_EQ(values(copy.name()), expected);
  }
  // The shortest text of the largest float, as a user or another program writes it.
  const std::string typed = write("Fl.csv", "k,f\n1,3.4028235e38\n2,-3.4028235e38\n3,3.5e38\n");
  result = installation_.run({"rv_dts", "-d", server_.name(), "import", "-f", typed});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Loaded Rows:            2\nDiscarded Rows:         1\n"));
  EXPECT_THAT(result.output, HasSubstr("line 4: Warning: Not valid numeric input for float"));
  SqlClient sql(server_.name());
  EXPECT_EQ(sql.QueryStrings("SELECT CAST(f AS STRING) FROM Fl WHERE f > 3e38"),
            (Strings{expected[0], expected[0]}));
  EXPECT_EQ(sql.QueryStrings("SELECT CAST(f AS STRING) FROM Fl WHERE f < -3e38"),
            (Strings{expected[1], expected[1]}));
}

// A char holds one byte. SQL, XML and CSV refuse more, a character of two bytes in UTF-8 among
// them, and never cut it; XML refuses a NUL byte and an empty input where they stand, and a
// numeric that an Any attribute would round, and warns of the element that it tolerates without
// loading it.
TEST_F(SdlLoad, XmlAndSqlRefuseWhatAValueCannotHold) {
  const std::string schema = write("chars.odl", R"(
interface Ch : persistent {
  attribute Long k;
  attribute Char Nullable c;
  attribute String<20> Nullable s;
  attribute Any Nullable a;
};
)");
  ProgramResult result = sdl({"import", "-o", "-f", schema});
  ASSERT_EQ(result.status, 0) << result.output;
  {
    SqlClient sql(server_.name());
    for (const char* text : {"\xc3\xa9", "ab", ""}) {
      EXPECT_NE(sql.TryRun(std::string("INSERT INTO Ch (k, c) VALUES (9, '") + text + "')"),
                RAVONEL_SUCCESS)
          << text;
      sql.Run("ROLLBACK");
    }
    sql.Run("INSERT INTO Ch (k, c, s, a) VALUES (1, 'q', 'abc', 2.50)", "COMMIT");
  }
  const std::string xml = installation_.path("chars.xml");
  result = installation_.run({"rv_xml", "-d", server_.name(), "export", "-f", xml, "-a"});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string text = file_text(xml);
  const auto changed = [&](const std::string& name, const std::string& from,
                           const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << "\n" << text;
    return write(name, std::string(text).replace(at, from.size(), to));
  };
  const std::string char_element = "<c RvBasicType=\"RV_CHAR\">q</c>";
  const std::string string_element = ">abc</s>";
  const std::string any_element = "<a RvBasicType=\"RV_NUMERIC\">2.50</a>";
  const size_t char_line = std::count(text.begin(), text.begin() + text.find(char_element), '\n');

  TestServer copy(installation_, {.name = "copydb"});
  ASSERT_EQ(sdl({"import", "-o", "-f", schema}, copy.name()).status, 0);
  const struct {
    std::string file;
    int status;
    std::string says;
    bool parses;
  } cases[] = {
      {changed("two.xml", char_element, "<c RvBasicType=\"RV_CHAR\">ab</c>"), 3,
       "value=ab; Text holds more than the one character of a char", true},
      {changed("nul.xml", string_element, std::string(">nu\0l4</s>", 10)), 3,
       "NUL byte, which is not a character of XML, near line " + std::to_string(char_line + 2),
       false},
      {write("empty.xml", ""), 3, "The file is empty: it holds no XML document", false},
      {write("blank.xml", "\n  \n"), 3, "The file is empty: it holds no XML document", false},
      // An Any attribute keeps a numeric as a Numeric(19,2), and rounds none.
      {changed("tiny.xml", any_element, "<a RvBasicType=\"RV_NUMERIC\">-0.0000000000000001</a>"), 2,
       "cannot keep -0.0000000000000001 exactly: an attribute of type ANY keeps a numeric as "
       "NUMERIC(19,2)",
       true},
      {changed("three.xml", any_element, "<a RvBasicType=\"RV_NUMERIC\">1.125</a>"), 2,
       "cannot keep 1.125 exactly", true},
      {changed("unknown.xml", char_element, "<zz>q</zz>"), 0,
       "[WARNING] line " + std::to_string(char_line + 1) +
           ": <zz> is no attribute or relationship of its class: its value is not loaded",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    result = installation_.run({"rv_xml", "-d", copy.name(), "import", "-f", c.file});
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_THAT(result.output, HasSubstr(c.says));
    result = installation_.run({"rv_xml", "-d", copy.name(), "parse", "-f", c.file});
    EXPECT_EQ(result.status == 0, c.parses) << result.output;
  }
  // Only the tolerated element's object was stored, without the value.
  SqlClient sql(copy.name());
  EXPECT_EQ(sql.QueryIntegers("SELECT k FROM Ch WHERE c IS NULL"), Integers{1});
  EXPECT_EQ(sql.QueryStrings("SELECT s FROM Ch"), Strings{"abc"});
  EXPECT_EQ(sql.QueryIntegers("SELECT k FROM Ch WHERE a = 2.5"), Integers{1});
}

// A char or a string that holds a control byte, set through the API: each exporter writes it so
// that its importer reads the same bytes back. No XML text holds byte 0, so an XML export or a
// publication of a char of byte 0 fails naming the object and the attribute, leaves no file, and
// a later publication carries what changed meanwhile; CSV and ODL carry it, and the SQL DDL
// export leaves out such a default with a warning.
TEST_F(SdlLoad, ControlBytesTravelEveryPathOrTheExportNamesThem) {
  const std::string schema = write("controls.odl", R"(
interface Cb : persistent {
  attribute Integer k;
  attribute Char Nullable c;
  attribute String Nullable s;
  attribute Any a;
};
)");
  ProgramResult result = sdl({"import", "-o", "-f", schema});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string chars("\x01\t\n\r \x1f\x7f\x80\xff", 9);
  const std::vector<std::string> strings = {"a\x01z", "b\rc\r\nd", "\x1f\x7f\xff", " lead ",
                                            "\t",     "\r",        "\n\n",         "\x02"};
  // The type and bytes of each attribute, object by object; a CSV file carries the text of an
  // RV_ANY value and not its type, so `with_any` leaves them out.
  const auto values = [](const std::string& database, bool with_any = true) {
    Client client(database);
    client.BeginVersion();
    std::map<int32_t, std::string> all;
    for (const RvOid oid : client.Instances("Cb")) {
      std::string& text = all[client.Integer(oid, "k")];
      for (const char* name : {"c", "s", "a"}) {
        if (!with_any && name == std::string_view("a")) continue;
        text += typed_bytes(client, oid, name);
      }
    }
    client.EndVersion();
    return all;
  };
  // Sets c and a of object k to the char, s to a string; returns the object.
  const auto set = [&](Client& client, int32_t k, char c) {
    RvOid oid = 0;
    for (const RvOid found : client.Instances("Cb")) {
      if (client.Integer(found, "k") == k) oid = found;
    }
    if (!oid) {
      oid = client.Create("Cb");
      client.Set(oid, "k", k);
    }
    client.Check(RvCtxSetValue(client, oid, "c", RV_CHAR, &c, 0));
    client.Check(RvCtxSetValue(client, oid, "a", RV_CHAR, &c, 0));
    client.Set(oid, "s", strings[k % strings.size()]);
    return oid;
  };
  {
    Client client(server_.name());
    client.Begin();
    for (size_t i = 0; i < chars.size(); ++i) set(client, static_cast<int32_t>(i), chars[i]);
    client.Commit();
  }
  struct Trip {
    const char* name;
    std::vector<std::string> out, in;
    bool carries_nul;
  };
  const std::string xml = installation_.path("controls.xml");
  const std::string csv = installation_.path("Cb.csv");
  const std::vector<Trip> trips = {
      {"XML",
       {"rv_xml", "-d", "", "export", "-f", xml, "-a"},
       {"rv_xml", "-d", "", "import", "-f", xml},
       false},
      {"XML -p",
       {"rv_xml", "-d", "", "export", "-f", xml, "-a", "-p", "2"},
       {"rv_xml", "-d", "", "import", "-f", xml, "-p", "2"},
       false},
      {"CSV",
       {"rv_dts", "-d", "", "export", "-f", csv, "-c", "Cb"},
       {"rv_dts", "-d", "", "import", "-f", csv},
       true},
  };
  const auto run_trips = [&](bool with_nul) {
    const auto expected = values(server_.name());
    for (const Trip& trip : trips) {
      SCOPED_TRACE(std::string(trip.name) + (with_nul ? " with byte 0" : ""));
      TestServer copy(installation_, {.name = "copydb" + std::to_string(++copies_)});
      ASSERT_EQ(sdl({"import", "-o", "-f", schema}, copy.name()).status, 0);
      std::vector<std::string> out = trip.out, in = trip.in;
      out[2] = server_.name();
      in[2] = copy.name();
      std::filesystem::remove(out[5]);
      result = installation_.run(out);
      if (with_nul && !trip.carries_nul) {
        EXPECT_NE(result.status, 0);
        EXPECT_THAT(result.output,
                    testing::MatchesRegex("(.|\n)*Attribute \"c\" of object 0x[0-9a-f]+ of class "
                                          "\"Cb\" holds the char of byte 0, which no XML document "
                                          "can hold(.|\n)*"));
        EXPECT_FALSE(std::filesystem::exists(xml));
        continue;
      }
      ASSERT_EQ(result.status, 0) << result.output;
      result = installation_.run(in);
      ASSERT_EQ(result.status, 0) << result.output;
      const bool typed = trip.name != std::string_view("CSV");
      EXPECT_EQ(values(copy.name(), typed), values(server_.name(), typed));
    }
  };
  run_trips(false);

  // Snapshot replication: an increment that would carry byte 0 fails, and the next one, once the
  // value is changed, brings the subscriber level with the publisher.
  TestServer subscriber(installation_, {.name = "subscriberdb"});
  ASSERT_EQ(sdl({"import", "-o", "-f", schema}, subscriber.name()).status, 0);
  const std::string s1 = installation_.path("s1.xml"), s2 = installation_.path("s2.xml");
  const auto publish = [&](const std::vector<std::string>& words) {
    std::vector<std::string> command = {"rv_xsr", "-d", server_.name(), "publish"};
    command.insert(command.end(), words.begin(), words.end());
    return installation_.run(command);
  };
  result = publish({"-f", s1, "-a"});
  ASSERT_EQ(result.status, 0) << result.output;
  result = installation_.run({"rv_xsr", "-d", subscriber.name(), "subscribe", "-f", s1});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(values(subscriber.name()), values(server_.name()));
  {
    Client client(server_.name());
    client.Begin();
    set(client, 1, '\0');
    set(client, 40, 'n');
    client.Commit();
  }
  run_trips(true);
  result = publish({"-f", s2, "-i"});
  EXPECT_NE(result.status, 0);
  EXPECT_THAT(result.output, HasSubstr("holds the char of byte 0, which no XML document"));
  EXPECT_FALSE(std::filesystem::exists(s2));
  {
    Client client(server_.name());
    client.Begin();
    set(client, 1, '\x02');
    client.Commit();
  }
  result = publish({"-f", s2, "-i"});
  ASSERT_EQ(result.status, 0) << result.output;
  result = installation_.run({"rv_xsr", "-d", subscriber.name(), "subscribe", "-f", s2});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(values(subscriber.name()), values(server_.name()));

  // Defaults that hold such bytes, and bytes beyond ASCII, through the ODL and the SQL DDL export.
  const std::string defaults = write("control-defaults.odl", std::string(R"(
interface Cd : persistent {
  attribute Integer k;
  attribute Char Nullable d0 = '\x0';
  attribute Char d1 = '\x1';
  attribute Char d2 = '\x7F';
  attribute Char d3 = '\xFF';
  attribute Char d4 = '\r';
  attribute Char d5 = '\x1F';
  attribute String sd = "a)") + "\x01\x1f\x7f\xff\xc3\xa9\r\n\t" +
                                                                 R"(c";
};
)");
  const auto default_values = [](const std::string& database) {
    SqlClient client(database);
    client.Run("INSERT INTO Cd (k) VALUES (1)", "COMMIT");
    client.BeginVersion();
    std::string text;
    for (const RvOid oid : client.Instances("Cd")) {
      for (const char* name : {"d0", "d1", "d2", "d3", "d4", "d5", "sd"}) {
        text += typed_bytes(client, oid, name);
      }
    }
    client.EndVersion();
    return text;
  };
  TestServer with_defaults(installation_, {.name = "defaultsdb"});
  result = sdl({"import", "-o", "-f", defaults}, with_defaults.name());
  ASSERT_EQ(result.status, 0) << result.output;
  using namespace std::string_literals;
  const std::string others =
      "d19[\x01]d29[\x7f]d39[\xff]d49[\r]d59[\x1f]sd14[a\x01\x1f\x7f\xff\xc3\xa9\r\n\tc\0]"s;
  EXPECT_EQ(default_values(with_defaults.name()), "d09[\0]"s + others);
  const struct {
    const char* kind;
    std::string d0;  // as it comes back
    std::string says;
  } kinds[] = {
      {"-o", "d09[\0]"s, ""},
      {"-d", "d04[]",
       "The default value of attribute 'd0' in class 'Cd' is left out: SQL DDL has no literal for "
       "the char of byte 0"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.kind);
    const std::string file = installation_.path(std::string("defaults") + kind.kind);
    result = sdl({"export", kind.kind, "-f", file}, with_defaults.name());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr(kind.says));
    TestServer copy(installation_, {.name = "copydb" + std::to_string(++copies_)});
    result = sdl({"import", kind.kind, "-f", file}, copy.name());
    ASSERT_EQ(result.status, 0) << result.output << file_text(file);
    EXPECT_EQ(default_values(copy.name()), kind.d0 + others) << file_text(file);
  }
}

// A text that holds byte 0, set through its elements, in a text attribute and in an ANY one: XML
// and XSR cannot carry it and refuse the export naming the object and the attribute, where they
// used to cut it at that byte; CSV writes every byte and its import reads them back.
TEST_F(SdlLoad, ByteZeroInsideATextTravelsByCsvOrTheXmlExportNamesIt) {
  const std::string schema = write("texts.odl", R"(
interface Tn : persistent {
  attribute Integer k;
  attribute Text Nullable t;
  attribute String Nullable s;
  attribute Any Nullable a;
};
)");
  ASSERT_EQ(sdl({"import", "-o", "-f", schema}).status, 0);
  const std::string text("a\0b\x01\x7f\xff\r", 7);
  {
    Client client(server_.name());
    client.Begin();
    const RvOid oid = client.Create("Tn");
    client.Set(oid, "k", 1);
    client.Set(oid, "s", std::string("plain"));
    for (const char* name : {"t", "a"}) {
      client.Check(RvCtxSetValue(client, oid, name, RV_TEXT, "x", 0));
      client.Check(RvCtxSetListElements(client, oid, name, RV_TEXT, text.data(),
                                        static_cast<uint32_t>(text.size()), 0, 1));
    }
    client.Commit();
  }
  const auto values = [](const std::string& database) {
    Client client(database);
    client.BeginVersion();
    std::string all;
    for (const RvOid oid : client.Instances("Tn")) {
      for (const char* name : {"t", "s", "a"}) all += typed_bytes(client, oid, name);
    }
    client.EndVersion();
    return all;
  };
  const std::string source = values(server_.name());
  ASSERT_NE(source.find("t" + std::to_string(RV_TEXT) + "[" + text), std::string::npos);
  ASSERT_NE(source.find("a" + std::to_string(RV_TEXT) + "[" + text), std::string::npos);

  const std::string xml = installation_.path("texts.xml");
  const std::vector<std::vector<std::string>> refused = {
      {"rv_xml", "-d", server_.name(), "export", "-f", xml, "-a"},
      {"rv_xml", "-d", server_.name(), "export", "-f", xml, "-a", "-p", "2"},
      {"rv_xsr", "-d", server_.name(), "publish", "-f", xml, "-a"},
  };
  for (const auto& command : refused) {
    SCOPED_TRACE(command[0] + " " + command[3] + (command.size() > 7 ? " -p" : ""));
    std::filesystem::remove(xml);
    const ProgramResult result = installation_.run(command);
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_THAT(result.output,
                testing::MatchesRegex("(.|\n)*Attribute \"t\" of object 0x[0-9a-f]+ of class "
                                      "\"Tn\" holds a string that holds byte 0, which no XML "
                                      "document can hold(.|\n)*"));
    EXPECT_FALSE(std::filesystem::exists(xml));
  }

  const std::string csv = installation_.path("Tn.csv");
  TestServer copy(installation_, {.name = "textcopydb"});
  ASSERT_EQ(sdl({"import", "-o", "-f", schema}, copy.name()).status, 0);
  ProgramResult result =
      installation_.run({"rv_dts", "-d", server_.name(), "export", "-f", csv, "-c", "Tn"});
  ASSERT_EQ(result.status, 0) << result.output;
  result = installation_.run({"rv_dts", "-d", copy.name(), "import", "-f", csv});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Loaded Rows:            1"));
  EXPECT_EQ(values(copy.name()), source);
}

// The value of a meta-schema extension that holds bytes beyond ASCII loads as its bytes, as the
// same text as a default does, and the ODL export writes it back.
TEST_F(SdlLoad, AnExtensionValueBeyondAsciiLoadsAsItsBytes) {
  const std::string meta = R"(
interface RvClass : persistent {
  attribute {String, NULL} comment;
};
)";
  const std::string good =
      write("extension.odl", std::string("interface P : persistent {\n"
                                         "  attribute Integer k;\n"
                                         "  attribute String d = \"caf\xc3\xa9\";\n"
                                         "  rv_property comment = \"caf\xc3\xa9\";\n"
                                         "};\n") +
                                 meta);
  ProgramResult result = sdl({"import", "-o", "-f", good});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string exported = installation_.path("extension-out.odl");
  result = sdl({"export", "-o", "-f", exported});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(file_text(exported), HasSubstr("rv_property comment = \"caf\xc3\xa9\";"));
}

// An index's own extension values travel the ODL export, in a class and at the top level, so that
// the exported file loads into an empty database with the same values and exports alike.
TEST_F(SdlLoad, AnIndexKeepsItsExtensionValuesThroughTheOdlExport) {
  const std::string schema = write("indexes.odl", R"(
rv_attribute Integer code;
interface A : persistent {
  attribute Integer k;
  rv_index AK unique_key FALSE criteria {k RV_ASCEND} rv_property weight = Long(3);
};
interface B : persistent { rv_attribute code; };
interface C : persistent { rv_attribute code; };
rv_index BC rv_classes {B, C} criteria {code RV_DESCEND} rv_property weight = Long(5);
interface RvIndex : persistent {
  attribute Long weight;
};
)");
  ProgramResult result = sdl({"import", "-o", "-f", schema});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string query = "SELECT RvName, weight FROM RvIndex ORDER BY RvName;\n";
  const std::string weights = sql(query).output;
  ASSERT_THAT(weights, HasSubstr("3"));
  ASSERT_THAT(weights, HasSubstr("5"));
  const std::string first = installation_.path("indexes-out.odl");
  result = sdl({"export", "-o", "-f", first});
  ASSERT_EQ(result.status, 0) << result.output;
  TestServer copy(installation_, {.name = "indexcopydb"});
  result = sdl({"import", "-o", "-f", first}, copy.name());
  ASSERT_EQ(result.status, 0) << result.output << file_text(first);
  EXPECT_EQ(installation_.run({"rv_sql", "-d", copy.name()}, query).output, weights);
  const std::string second = installation_.path("indexes-again.odl");
  result = sdl({"export", "-o", "-f", second}, copy.name());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(body(second), body(first));
}

// A collection that no attribute can hold, and a text default that its attribute could not read
// back, are refused in the schema's words at their line by a parse and by a load alike, which
// stores nothing; a text written without an encoding takes the attribute's.
TEST_F(SdlLoad, ATypeOrTextDefaultThatNoAttributeCanHoldIsRefusedAtParseAndLoad) {
  const std::pair<const char*, const char*> cases[] = {
      {"List<Text> l", "Attribute \"l\" is given the type List<Text>, which no attribute can hold"},
      {"List<Any> l", "Attribute \"l\" is given the type List<Any>, which no attribute can hold"},
      {"Any au = UTF16(\"Jos\\u00e9\")",
       "The default value of attribute \"au\" is UTF16 text, which an Any attribute cannot hold"},
      {"String s = UTF16(\"x\")",
       "The default value of attribute \"s\" is UTF16 text, which its type of 8-bit text cannot "
       "hold"},
  };
  for (const auto& [attribute, said] : cases) {
    SCOPED_TRACE(attribute);
    expect_attribute_refused_by_parse_and_load(attribute, said);
  }
  expect_exported("wide", R"(
interface Wide : persistent {
  attribute Integer k;
  attribute String UTF16 s = "Jos\u00e9";
  attribute List<String UTF16> l = {"a", NULL};
};
)",
                  {"attribute String UTF16 s = UTF16(\"Jos\\u00E9\");",
                   "attribute List<String UTF16> l = List<String UTF16>{ UTF16(\"a\"), "
                   "UTF16(NULL) };"});
  EXPECT_THAT(file_text(installation_.path("wide-again.odl")), Not(HasSubstr("Rf")));
}

// A default must keep every rule that a stored value of its attribute keeps; the parse refuses one
// that breaks any, at its line, as the load does, before anything reaches the database.
TEST_F(SdlLoad, ADefaultThatItsAttributeRefusesIsRefusedAtParseAndLoad) {
  const std::pair<const char*, const char*> cases[] = {
      {"Integer x = NULL",
       "The default value of attribute \"x\" is NULL, which the attribute does not take"},
      {"String s = NULL",
       "The default value of attribute \"s\" is NULL, which the attribute does not take"},
      {"Any a = NULL",
       "The default value of attribute \"a\" is NULL, which the attribute does not take"},
      {"String<3> s = \"abcd\"",
       "The default value of attribute \"s\" holds 4 characters, more than the 3"},
      {"String s = String(NULL)",
       "The default value of attribute \"s\" is NULL, which the attribute does not take"},
      {"String<2> Nullable t = \"xyz\"",
       "The default value of attribute \"t\" holds 3 characters, more than the 2"},
      {"List<Integer, 2> l = List<Integer>{1, 2, 3}",
       "The default value of attribute \"l\" holds 3 elements, more than the 2"},
      {"String<4> UTF16 s = UTF16(\"ab\\u00e9de\")",
       "The default value of attribute \"s\" holds 5 characters, more than the 4"},
      {"Text<2> t = \"abc\"",
       "The default value of attribute \"t\" holds 3 characters, more than the 2"},
      {"Char c = \"ab\"",
       "The default value of attribute \"c\" is a text, which a Char attribute cannot hold"},
      {"Char c = \"a\"",
       "The default value of attribute \"c\" is a text, which a Char attribute cannot hold"},
      {"Bytes<2> b = Array<Byte>{1, 2, 3}",
       "The default value of attribute \"b\" holds 3 bytes, more than the 2"},
      {"List<Byte, 2> b = Array<Byte>{1, 2, 3}",
       "The default value of attribute \"b\" holds 3 bytes, more than the 2"},
      {"List<Long, 2> l = List<Long>{1, 2, 3}",
       "The default value of attribute \"l\" holds 3 elements, more than the 2"},
      {"List<String<2>> l = List<String>{\"ab\", \"abc\"}",
       "The default value of attribute \"l\" holds an element of 3 characters, more than the 2"},
      {"Numeric(5,1) n = 12345.6", "Value 12345.6 is out of the range of Numeric(5,1)"},
      // A Numeric keeps the decimals of its scale, and rounds no default to them: a number
      // written in any form, or left without a size, which gives it two decimals.
      {"Numeric(5,1) n = 1.25",
       "The default value 1.25 of attribute \"n\" does not fit its type Numeric(5,1)"},
      {"Numeric(5,1) n = -1.25N",
       "The default value -1.25 of attribute \"n\" does not fit its type Numeric(5,1)"},
      {"Numeric(5,0) n = 2.5",
       "The default value 2.5 of attribute \"n\" does not fit its type Numeric(5,0)"},
      {"Numeric(18,16) n = 1.00000000000000001",
       "The default value 1.00000000000000001 of attribute \"n\" does not fit its type "
       "Numeric(18,16)"},
      {"Numeric n = 1.255",
       "The default value 1.255 of attribute \"n\" does not fit its type Numeric(19,2)"},
      {"Numeric(5,1) n = Double(1.25)",
       "The default value 1.25 of attribute \"n\" does not fit its type Numeric(5,1)"},
      {"Numeric(5,1) n = Float(0.75)",
       "The default value 0.75 of attribute \"n\" does not fit its type Numeric(5,1)"},
      {"List<Numeric(5,1)> l = List<Numeric>{1.2N, 1.25N}",
       "The default value of attribute \"l\" holds the element 1.25, which its type Numeric(5,1) "
       "does not keep exactly"},
      {"List<Numeric> l = List<Numeric>{1.255N}",
       "The default value of attribute \"l\" holds the element 1.255, which its type "
       "Numeric(19,2) does not keep exactly"},
      {"Integer i = 1.5", "The default value 1.5 of attribute \"i\" does not fit its type Integer"},
      {"Long i = Numeric(2.01)",
       "The default value 2.01 of attribute \"i\" does not fit its type Long"},
      {"Byte i = Double(0.5)",
       "The default value 0.5 of attribute \"i\" does not fit its type Byte"},
      // A Double too small for a Float to be anything but 0, as the SQL DDL refuses it.
      {"Float f = Double(1e-46)",
       "The default value 1e-46 of attribute \"f\" does not fit its type Float"},
      {"Float f = Double(-1e-300)",
       "The default value -1e-300 of attribute \"f\" does not fit its type Float"},
      // An Any attribute keeps a numeric as a Numeric(19,2), which would round these.
      {"Any a = 1.125N",
       "The default value 1.125 of attribute \"a\" cannot be kept exactly: an Any attribute "
       "keeps a numeric as a Numeric(19,2)"},
      {"Any a = Numeric(-0.0000000000000001)",
       "The default value -0.0000000000000001 of attribute \"a\" cannot be kept exactly"},
      {"Date d = Date(\"2020-01-01 10:00:00\")",
       "Date 2020-01-01 10:00:00 holds a time of day, which a Date does not keep"},
      {"List<Date> d = List<Date>{Date(\"2020-01-01\"), Date(\"2020-01-02 00:00:00.5\")}",
       "Date 2020-01-02 00:00:00.5 holds a time of day"},
      {"Any d = Date(\"2020-01-01 00:01\")", "Date 2020-01-01 00:01 holds a time of day"},
  };
  for (const auto& [attribute, said] : cases) {
    SCOPED_TRACE(attribute);
    expect_attribute_refused_by_parse_and_load(attribute, said);
  }
  // Defaults at the very limits, and NULL where the attribute takes it, load and stay.
  expect_exported(
      "fits", R"(
interface Fits : persistent {
  attribute Integer k;
  attribute {Integer, NULL} x = NULL;
  attribute String Nullable s = NULL;
  attribute {Any, NULL} a = NULL;
  attribute String<3> s3 = "abc";
  attribute String<4> UTF16 w = UTF16("ab\u00e9d");
  attribute Char c = 'a';
  attribute Bytes<3> b = Array<Byte>{1, 2, 3};
  attribute List<Long, 3> l = List<Long>{1, 2, 3};
  attribute List<String<2>> ls = List<String>{"ab", NULL};
  attribute Numeric(5,1) n = 1234.5;
  attribute Numeric(5,1) n0 = 1.20;
  attribute Numeric(5,0) n1 = 12.000N;
  attribute Numeric(5,1) n2 = Double(0.1);
  attribute Numeric n3 = 1.25;
  attribute List<Numeric(5,1)> nl = List<Numeric>{1.20N, 2.5N};
  attribute Any an = 2.5000N;
};
)",
      {"attribute String<3> s3 = \"abc\";", "attribute Char c = 'a';", "List<Long>{ 1, 2, 3 }",
       "attribute Numeric(5,1) n0 = Numeric(1.2);", "attribute Numeric(5,0) n1 = Numeric(12);",
       "attribute Numeric(5,1) n2 = Numeric(0.1);", "attribute Numeric(19,2) n3 = Numeric(1.25);",
       "attribute List<Numeric(5,1)> nl = List<Numeric>{ Numeric(1.2), Numeric(2.5)};",
       "attribute Any an = Numeric(2.50);"});
  EXPECT_THAT(file_text(installation_.path("fits-again.odl")), Not(HasSubstr("Rf")));
}

// A default is stored in its attribute's type: of that type, a quoted text for a Text, or a single
// number that a numeric attribute holds exactly. The parse decides for every pair of written value
// and attribute type; whatever it lets through loads, and whatever it refuses it names at its line
// in the schema's words, so that no default fails at the load in the client's.
TEST_F(SdlLoad, ADefaultOfAnotherTypeIsRefusedAtParseForEveryPairOfTypes) {
  const std::vector<std::string> types = {
      "Float",        "Double",          "Integer", "Short",         "Long",       "Byte",
      "Numeric(5,1)", "Boolean",         "Char",    "String",        "Text",       "Timestamp",
      "Date",         "Interval",        "Bytes",   "List<Integer>", "List<Long>", "List<String>",
      "List<Double>", "List<Timestamp>", "Any"};
  const std::vector<std::string> values = {"5",
                                           "2.5",
                                           "1.25N",
                                           "Float(1.5)",
                                           "Double(300.0)",
                                           "Integer(3)",
                                           "Short(3)",
                                           "Long(3)",
                                           "Byte(3)",
                                           "TRUE",
                                           "'a'",
                                           "\"abc\"",
                                           "Text(\"t\")",
                                           "Timestamp(\"2020-01-31 23:59:59\")",
                                           "Date(\"2020-01-31\")",
                                           "Interval(\"1 00:00:00\")",
                                           "Array<Byte>{1, 2}",
                                           "{1, 2}",
                                           "List<Long>{1, 2}",
                                           "List<String>{\"a\"}",
                                           "List<Double>{1.5}"};
  std::string accepted;
  std::set<std::string> taken, refused;
  int n = 0;
  for (const std::string& type : types) {
    for (const std::string& value : values) {
      const std::string attribute = type + " a" + std::to_string(++n) + " = " + value;
      const std::string schema =
          write("pair.odl", "interface P : persistent {\n  attribute Integer k;\n  attribute " +
                                attribute + ";\n};\n");
      const ProgramResult parsed = installation_.run({"rv_sdl", "parse", "-o", "-f", schema});
      if (parsed.status == 0) {
        accepted += "  attribute " + attribute + ";\n";
        taken.insert(type + " = " + value);
        continue;
      }
      refused.insert(type + " = " + value);
      EXPECT_EQ(parsed.status, 3) << attribute << "\n" << parsed.output;
      EXPECT_THAT(parsed.output,
                  testing::ContainsRegex("\"pair.odl\", line 3: Error: The default value .*"
                                         "of attribute \"a" +
                                         std::to_string(n) + "\""))
          << attribute;
    }
  }
  // Everything that the parse lets through loads in one go.
  const ProgramResult loaded =
      sdl({"import", "-o", "-f",
           write("accepted.odl",
                 "interface Taken : persistent {\n  attribute Integer k;\n" + accepted + "};\n")});
  EXPECT_EQ(loaded.status, 0) << loaded.output;
  EXPECT_THAT(loaded.output, Not(HasSubstr("RAVONEL-E")));

  for (const char* pair : {"Double = 5", "Float = 2.5", "Numeric(5,1) = Integer(3)",
                           "Short = Long(3)", "Float = Double(300.0)", "Text = \"abc\"",
                           "List<Integer> = {1, 2}", "List<Long> = List<Long>{1, 2}",
                           "Bytes = Array<Byte>{1, 2}", "Any = {1, 2}", "Any = TRUE"}) {
    EXPECT_TRUE(taken.contains(pair)) << pair;
  }
  for (const char* pair :
       {"List<Long> = {1, 2}", "Date = Timestamp(\"2020-01-31 23:59:59\")",
        "Timestamp = Date(\"2020-01-31\")", "Integer = \"abc\"", "Boolean = 5", "Long = TRUE",
        "Char = 5", "Bytes = {1, 2}", "List<String> = \"abc\"", "Integer = {1, 2}", "Integer = 2.5",
        "Byte = Double(300.0)", "String = Text(\"t\")"}) {
    EXPECT_TRUE(refused.contains(pair)) << pair;
  }
}

// A collection of Bytes is one Bytes value of Byte elements, whose size is its number of bytes:
// the size of its Bytes element holds, as for a Bytes attribute; two different sizes are refused.
TEST_F(SdlLoad, ACollectionOfBytesKeepsTheSizeOfItsElement) {
  expect_attribute_refused_by_parse_and_load(
      "List<Bytes<4>, 6> lb",
      "Attribute \"lb\" is given 4 bytes by its Bytes type and 6 by its collection: a collection "
      "of Bytes is one Bytes value; give its size once");
  expect_exported("sized", R"(
interface Sized : persistent {
  attribute Set<Bytes<4>> Nullable l;
  attribute List<Bytes<3>, 3> Nullable m;
  attribute List<Byte, 2> Nullable n;
  attribute Set<Bytes> Nullable o;
};
)",
                  {"attribute Bytes<4> Nullable l;", "attribute Bytes<3> Nullable m;",
                   "attribute Bytes<2> Nullable n;", "attribute Bytes Nullable o;"});
  const ProgramResult refused = sql("INSERT INTO Sized (l) VALUES (x'0102030405');\nCOMMIT;\n");
  EXPECT_THAT(refused.output, HasSubstr("Invalid size 5 for attribute <RvAttribute \"l\""));
  const ProgramResult kept =
      sql("INSERT INTO Sized (l, o) VALUES (x'01020304', x'0102030405');\nCOMMIT;\n"
          "SELECT COUNT(*) FROM Sized;\n");
  EXPECT_THAT(kept.output, HasSubstr("Transaction committed"));
  EXPECT_THAT(kept.output, HasSubstr("          1 \n"));
}

// Inside a module, a bare name beginning with "Rv" names the module's class of that name once the
// module has defined it; a mention before the definition is refused at the definition, saying so.
TEST_F(SdlLoad, ABareRvNameInAModuleNamesTheModulesClassOrIsRefusedSayingWhy) {
  const std::string defined_first = write("rvfirst.odl", R"(module M {
  interface RvFoo : persistent {
    attribute Integer k;
    relationship Set<Other> os inverse Other::t;
  };
  interface Other : persistent {
    relationship RvFoo t [0, 1] inverse RvFoo::os;
  };
};
)");
  ProgramResult result = installation_.run({"rv_sdl", "parse", "-o", "-f", defined_first});
  EXPECT_EQ(result.status, 0) << result.output;
  result = sdl({"import", "-o", "-f", defined_first});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string exported = installation_.path("rvfirst-again.odl");
  result = sdl({"export", "-o", "-f", exported});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string text = file_text(exported);
  EXPECT_THAT(text, HasSubstr("interface RvFoo"));
  EXPECT_THAT(text, Not(HasSubstr("can only have one inverse")));
  // The export loads back into an empty database as the same schema.
  result = sdl({"import", "-o", "-f", exported});
  EXPECT_EQ(result.status, 0) << result.output;

  const std::string mentioned_first = write("rvlater.odl", R"(module N {
  interface Other : persistent {
    relationship RvBar t [0, 1] inverse RvBar::os;
  };
  interface RvBar : persistent {
    relationship Set<Other> os inverse Other::t;
  };
};
)");
  for (const bool parse : {true, false}) {
    result = parse ? installation_.run({"rv_sdl", "parse", "-o", "-f", mentioned_first})
                   : sdl({"import", "-o", "-f", mentioned_first});
    EXPECT_EQ(result.status, 3) << parse << "\n" << result.output;
    EXPECT_THAT(result.output,
                HasSubstr("\"rvlater.odl\", line 5: Error: Class \"RvBar\" (\"N.RvBar\") is named "
                          "in its module before its definition"))
        << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("can only have one inverse")));
  }
}

// An attribute that changes its encoding takes a default of the new encoding in the same load,
// either way.
TEST_F(SdlLoad, AnAttributeChangesItsEncodingAndItsDefaultInOneLoad) {
  const char* eight = "interface En : persistent {\n  attribute String<8> s = \"abc\";\n};\n";
  const char* wide =
      "interface En : persistent {\n  attribute String<8> UTF16 s = UTF16(\"Jos\\u00e9\");\n};\n";
  const struct {
    const char* from;
    const char* to;
    const char* exported;
  } cases[] = {
      {eight, wide, "attribute String<8> UTF16 s = UTF16(\"Jos\\u00E9\");"},
      {wide, eight, "attribute String<8> s = \"abc\";"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    TestServer db(installation_, {.name = "encoding" + std::to_string(copies_++)});
    ProgramResult result = sdl({"import", "-o", "-f", write("from.odl", c.from)}, db.name());
    ASSERT_EQ(result.status, 0) << result.output;
    result = sdl({"import", "-o", "-f", write("to.odl", c.to)}, db.name());
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string exported = installation_.path("encoding-again.odl");
    result = sdl({"export", "-o", "-f", exported}, db.name());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(file_text(exported), HasSubstr(c.exported));
  }
}

// The default of an ANY attribute goes through SQL DDL with the type that SQL gives its literal;
// the export warns of each one whose type changes, and of none that keeps it.
TEST_F(SdlLoad, TheDdlExportWarnsOfAnAnyDefaultThatComesBackWithAnotherType) {
  const std::string schema = write("any-defaults.odl", R"(
interface G : persistent {
  attribute Integer k;
  attribute Any ac = 'A';
  attribute Any ab = Byte(7);
  attribute Any ash = Short(-7);
  attribute Any ai = Integer(6);
  attribute Any at = Text("t");
  attribute Any af = Float(2.5);
  attribute Any af2 = Float(0.1);
  attribute Any ad = Double(0.123456789012345);
  attribute Any ad2 = Double(5.0);
  attribute Any ad3 = Double(-0.0);
  attribute Any ad4 = Double(1.7e308);
  attribute Any al = Long(5000000000);
  attribute Any an = Numeric(10.25);
  attribute Any abo = TRUE;
  attribute Any as = "s";
};
)");
  ASSERT_EQ(sdl({"import", "-o", "-f", schema}).status, 0);
  const std::string script = installation_.path("any-defaults.sql");
  const ProgramResult result = sdl({"export", "-d", "-f", script});
  ASSERT_EQ(result.status, 0) << result.output;
  TestServer copy(installation_, {.name = "anycopy"});
  ASSERT_EQ(sdl({"import", "-d", "-f", script}, copy.name()).status, 0) << file_text(script);
  const std::string back = installation_.path("any-back.odl");
  ASSERT_EQ(sdl({"export", "-o", "-f", back}, copy.name()).status, 0);
  const std::string reloaded = file_text(back);
  const struct {
    const char* attribute;
    const char* comes_back;  // as the reloaded schema writes it
    const char* warning;     // the type it is of, and what it comes back as; null: no warning
  } cases[] = {
      {"ac", "\"A\"", "char, which no SQL DDL literal has, so the default comes back as a string"},
      {"ab", "Long(7)", "byte, which no SQL DDL literal has, so the default comes back as a long"},
      {"ash", "Long(-7)",
       "short, which no SQL DDL literal has, so the default comes back as a long"},
      {"ai", "Long(6)",
       "integer, which no SQL DDL literal has, so the default comes back as a long"},
      {"at", "\"t\"", "text, which no SQL DDL literal has, so the default comes back as a string"},
      {"af", "Double(2.500000)",
       "float, which no SQL DDL literal has, so the default comes back as the double 2.5E+00"},
      {"af2", "Double(0.100000)",
       "float, which no SQL DDL literal has, so the default comes back as the double 1E-01"},
      {"ad", "Double(0.123456789012345)", nullptr},
      {"ad2", "Double(5.000000)", nullptr},
      {"ad3", "Double(-0.000000)", nullptr},
      {"ad4", "Double(1.7e+308)", nullptr},
      {"al", "Long(5000000000)", nullptr},
      {"an", "Numeric(10.25)", nullptr},
      {"abo", "TRUE", nullptr},
      {"as", "\"s\"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_THAT(reloaded, HasSubstr(std::string("attribute Any ") + c.attribute + " = " +
                                    c.comes_back + ";"));
    const std::string head =
        std::string("The default value of ANY attribute '") + c.attribute + "' in class 'G' ";
    if (c.warning) {
      EXPECT_THAT(result.output, HasSubstr(head + "is of type " + c.warning + ".\n"));
    } else {
      EXPECT_THAT(result.output, testing::Not(HasSubstr(head)));
    }
  }
}

// A backslash and a "u" that begin no \uXXXX escape, in an 8-bit and in a UTF-16 default: the SQL
// DDL export writes a script that loads, and both exports give the same values back.
TEST_F(SdlLoad, ABackslashBeforeAUTravelsThroughBothSchemaFiles) {
  const std::string schema = write("backslashes.odl", R"(
interface Bs : persistent {
  attribute Integer k;
  attribute String s1 = "a\\uzz";
  attribute String s2 = "b\\u00e9";
  attribute String s3 = "c\\";
  attribute String UTF16 s4 = UTF16("d\\uzz");
};
)");
  ProgramResult result = sdl({"import", "-o", "-f", schema});
  ASSERT_EQ(result.status, 0) << result.output;
  const auto defaults = [](const std::string& database) {
    SqlClient sql(database);
    sql.Run("INSERT INTO Bs (k) VALUES (1)", "COMMIT");
    Strings values;
    for (const char* column : {"s1", "s2", "s3", "CAST(s4 AS STRING)"}) {
      for (const std::string& value :
           sql.QueryStrings(std::string("SELECT ") + column + " FROM Bs")) {
        values.push_back(value);
      }
    }
    return values;
  };
  const Strings expected = defaults(server_.name());
  EXPECT_EQ(expected, (Strings{"a\\uzz", "b\\u00e9", "c\\", "d\\uzz"}));
  for (const char* kind : {"-o", "-d"}) {
    SCOPED_TRACE(kind);
    const std::string file = installation_.path(std::string("backslashes") + kind);
    result = sdl({"export", kind, "-f", file});
    ASSERT_EQ(result.status, 0) << result.output;
    TestServer copy(installation_, {.name = "copydb" + std::to_string(++copies_)});
    result = sdl({"import", kind, "-f", file}, copy.name());
    ASSERT_EQ(result.status, 0) << result.output << file_text(file);
    EXPECT_EQ(defaults(copy.name()), expected);
  }
}

// A failed export removes the file that it created, and leaves a path that was there before.
TEST_F(SdlLoad, AFailedExportLeavesNoPartOfItsFile) {
  {
    SqlClient sql(server_.name());
    sql.Run("CREATE CLASS Row (k INTEGER, t VARCHAR(64))", "COMMIT");
    for (int k = 0; k < 64; ++k) {
      sql.Run("INSERT INTO Row (k, t) VALUES (" + std::to_string(k) +
              ", 'a text that makes the document longer than its limit')");
    }
    sql.Run("COMMIT");
  }
  // The shell limits the size of the files that the export writes to one kilobyte. The program
  // fails the write, also where the signal of the limit is not ignored for it, and leaves no draft.
  const std::filesystem::path directory = installation_.path("limited");
  std::filesystem::create_directory(directory);
  ProgramResult result;
  for (const char* ignored : {"trap '' XFSZ; ", ""}) {
    SCOPED_TRACE(ignored);
    const auto limited = [&](std::vector<std::string> words) {
      words.insert(words.begin(),
                   {"/bin/sh", "-c", std::string(ignored) + "ulimit -f 1; exec \"$0\" \"$@\""});
      return installation_.run(words);
    };
    const std::string fresh = directory / "fresh.xml";
    result = limited({program_path("rv_xml"), "-d", server_.name(), "export", "-f", fresh, "-a"});
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_THAT(result.output, HasSubstr("EXPORTFILEERROR"));
    EXPECT_FALSE(std::filesystem::exists(fresh));
    const std::string existing = directory / "existing.xml";
    std::ofstream(existing) << "kept\n";
    result =
        limited({program_path("rv_xml"), "-d", server_.name(), "export", "-f", existing, "-a"});
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_EQ(file_text(existing), "kept\n");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"existing.xml"});
  }

  for (const char* kind : {"-o", "-d"}) {
    const std::string schema = installation_.path(std::string("none") + kind);
    result = sdl({"export", kind, "-f", schema}, "nosuchdb");
    EXPECT_EQ(result.status, kGenerationFailed) << result.output;
    EXPECT_THAT(result.output, HasSubstr("has not been created"));
    EXPECT_FALSE(std::filesystem::exists(schema)) << kind;
    const std::string before = write(std::string("before") + kind, "kept\n");
    EXPECT_EQ(sdl({"export", kind, "-f", before}, "nosuchdb").status, kGenerationFailed);
    EXPECT_EQ(file_text(before), "kept\n") << kind;
  }
}

// A failed export by several tasks removes every segment file that it created, and only those.
TEST_F(SdlLoad, AFailedExportByTasksLeavesNoSegmentFile) {
  {
    SqlClient sql(server_.name());
    sql.Run("CREATE CLASS Row (k INTEGER, t VARCHAR(64))", "COMMIT");
    for (int k = 0; k < 200; ++k) {
      sql.Run("INSERT INTO Row (k, t) VALUES (" + std::to_string(k) +
              ", 'a text that makes each segment longer than its limit')");
    }
    sql.Run("COMMIT");
  }
  const std::filesystem::path directory =
      std::filesystem::path(installation_.path("x")).parent_path();
  // The files of the directory whose names start with `prefix`, sorted.
  const auto files_of = [&](const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // The shell limits the size of the files that the export writes to one kilobyte. A segment's
  // path that was there before stays.
  const struct {
    const char* option;
    const char* value;
    std::string prefix;
    std::vector<std::string> before;
  } cases[] = {
      {"-p", "2", "parallel", {}},
      {"-t", "2", "tasks", {}},
      {"-t", "2", "taken", {"taken_xds_001.xml"}},
      {"-s", "64M", "sized", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    for (const std::string& name : c.before) write(name, "kept\n");
    const ProgramResult result =
        installation_.run({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                           program_path("rv_xml"), "-d", server_.name(), "export", "-f",
                           installation_.path(c.prefix + ".xml"), c.option, c.value, "-a"});
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_THAT(result.output, HasSubstr("EXPORTFILEERROR"));
    EXPECT_EQ(files_of(c.prefix), c.before);
  }
  // The segments written, the index document fails at its last write: the segments go too, and the
  // message names the file and the cause. The link to the device stays.
  std::filesystem::create_symlink("/dev/full", directory / "full.xml");
  for (const char* option : {"-p", "-s"}) {
    SCOPED_TRACE(option);
    const ProgramResult full = installation_.run({"rv_xml", "-d", server_.name(), "export", "-f",
                                                  installation_.path("full.xml"), option,
                                                  option[1] == 'p' ? "2" : "64M", "-a"});
    EXPECT_EQ(full.status, 3) << full.output;
    EXPECT_THAT(full.output,
                HasSubstr("EXPORTFILEERROR, Unable to write to file " +
                          installation_.path("full.xml") + ": No space left on device"));
    EXPECT_EQ(files_of("full"), std::vector<std::string>{"full.xml"});
  }
  // The same export without the limit writes its segments.
  const ProgramResult result =
      installation_.run({"rv_xml", "-d", server_.name(), "export", "-f",
                         installation_.path("whole.xml"), "-t", "2", "-a"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(files_of("whole"),
            (std::vector<std::string>{"whole.xml", "whole_xds_001.xml", "whole_xds_002.xml"}));
}

// A failed export removes the media directories and files that it made beside its document, and
// only those: what the directory held before stays.
TEST_F(SdlLoad, AFailedExportLeavesNoMediaThatItMade) {
  {
    SqlClient sql(server_.name());
    sql.Run("CREATE CLASS Pic (k INTEGER, photo IMAGE, t VARCHAR(200))", "COMMIT");
    const std::string image = "X'" + std::string(400, 'A') + "'";
    for (int k = 0; k < 60; ++k) {
      sql.Run("INSERT INTO Pic (k, photo, t) VALUES (" + std::to_string(k) + ", " + image + ", '" +
              std::string(150, 't') + "')");
    }
    sql.Run("COMMIT");
  }
  // Every entry under the directory, relative to it.
  const auto entries = [](const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
      names.push_back(std::filesystem::relative(entry.path(), directory).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> mine = {"MediaFiles", "MediaFiles/m0001", "MediaFiles/m0001/mine"};
  for (const bool held : {false, true}) {
    for (const char* tasks : {"", "2"}) {
      const std::string name = std::string(held ? "held" : "fresh") + tasks;
      SCOPED_TRACE(name);
      const std::filesystem::path directory = installation_.path(name);
      std::filesystem::create_directories(directory / (held ? "MediaFiles/m0001" : ""));
      if (held) write(name + "/MediaFiles/m0001/mine", "kept\n");
      // The shell limits the files that the export writes to one kilobyte: the media files fit,
      // the document does not.
      std::vector<std::string> command = {"/bin/sh",
                                          "-c",
                                          "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                          program_path("rv_xml"),
                                          "-d",
                                          server_.name(),
                                          "export",
                                          "-f",
                                          (directory / "out.xml").string(),
                                          "-a"};
      if (*tasks) command.insert(command.end(), {"-p", tasks});
      const ProgramResult result = installation_.run(command);
      EXPECT_EQ(result.status, 3) << result.output;
      EXPECT_THAT(result.output, HasSubstr("EXPORTFILEERROR"));
      EXPECT_EQ(entries(directory), held ? mine : std::vector<std::string>{});
      if (held) {
        EXPECT_EQ(file_text((directory / "MediaFiles/m0001/mine").string()), "kept\n");
      }
    }
  }
  // Without the limit the export writes its media files.
  const std::filesystem::path directory = installation_.path("whole");
  std::filesystem::create_directory(directory);
  const ProgramResult result = installation_.run(
      {"rv_xml", "-d", server_.name(), "export", "-f", (directory / "out.xml").string(), "-a"});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<std::string> written = entries(directory);
  EXPECT_EQ(std::count_if(written.begin(), written.end(),
                          [](const std::string& entry) { return entry.ends_with(".img"); }),
            60);
}

// Every export first writes a whole file; the same export run again over it fails at a write (the
// shell limits its files to one kilobyte). The failed run leaves every file of the first one as it
// was, and no draft beside them.
TEST_F(SdlLoad, AFailedExportOverAnEarlierOneLeavesItsFilesAsTheyWere) {
  {
    SqlClient sql(server_.name());
    sql.Run("CREATE CLASS Pic (k INTEGER, photo IMAGE, t VARCHAR(200))", "COMMIT");
    for (int c = 0; c < 12; ++c) {
      sql.Run("CREATE CLASS Extra" + std::to_string(c) +
              " (name_of_extra VARCHAR(40), count_of_extra INTEGER)");
    }
    sql.Run("COMMIT");
    const std::string image = "X'" + std::string(400, 'A') + "'";
    for (int k = 0; k < 60; ++k) {
      sql.Run("INSERT INTO Pic (k, photo, t) VALUES (" + std::to_string(k) + ", " + image + ", '" +
              std::string(150, 't') + "')");
    }
    sql.Run("COMMIT");
  }
  // Every file under the directory with its contents.
  const auto files = [](const std::filesystem::path& directory) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
      contents[std::filesystem::relative(entry.path(), directory).string()] =
          entry.is_regular_file() ? file_text(entry.path().string()) : "(directory)";
    }
    return contents;
  };
  const struct {
    const char* name;
    std::vector<std::string> words;
  } cases[] = {
      {"xml", {"rv_xml", "-d", "", "export", "-f", "out.xml", "-a"}},
      {"xml by tasks", {"rv_xml", "-d", "", "export", "-f", "out.xml", "-a", "-p", "2"}},
      {"xml in segments", {"rv_xml", "-d", "", "export", "-f", "out.xml", "-a", "-s", "1"}},
      {"odl", {"rv_sdl", "-d", "", "export", "-f", "out.odl", "-o"}},
      {"ddl", {"rv_sdl", "-d", "", "export", "-f", "out.sql", "-d"}},
      {"csv", {"rv_dts", "-d", "", "export", "-f", "out.csv", "-c", "Pic"}},
      {"snapshot", {"rv_xsr", "-d", "", "publish", "-f", "out.xml", "-a"}},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path directory = installation_.path("run" + std::to_string(++number));
    std::filesystem::create_directory(directory);
    std::vector<std::string> command = c.words;
    command[2] = server_.name();
    command[5] = (directory / command[5]).string();
    ProgramResult result = installation_.run(command);
    ASSERT_EQ(result.status, 0) << result.output;
    const std::map<std::string, std::string> first = files(directory);
    command.insert(command.begin(),
                   {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                    program_path(command[0])});
    command.erase(command.begin() + 4);
    result = installation_.run(command);
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_EQ(files(directory), first);
  }
}

// The server keeps a dictionary's entries with a built-in make-entry function, so a dictionary
// naming another is refused in the schema's words, and a built-in one loads and comes back.
TEST_F(SdlLoad, ADictionaryLoadsOnlyWithAMakeEntryFunctionThatTheServerHas) {
  struct Case {
    const char* function;
    const char* expected;  // in the output; null when the file loads
  };
  const Case cases[] = {
      {"f", "-RAVONEL-E-NOSUCHFUNC, No function assigned to \"f\""},
      {"make-full-text", "No function assigned to \"make-full-text\""},
      {"make-iso-text-entry", nullptr},
  };
  for (const Case& c : cases) {
    const std::string odl = write(
        "dict.odl", std::string("interface Dept : persistent {\n  attribute String<20> name;\n"
                                "  rv_entry_point_dictionary DeptNames entry_point_of name "
                                "make_entry_function \"") +
                        c.function + "\";\n};\n");
    const ProgramResult result = sdl({"import", "-o", "-f", odl});
    EXPECT_THAT(result.output, Not(HasSubstr("SYSTEMERROR"))) << c.function;
    if (c.expected) {
      EXPECT_NE(result.status, 0) << result.output;
      EXPECT_THAT(result.output, HasSubstr(c.expected));
      EXPECT_THAT(result.output, HasSubstr("has not been loaded."));
      continue;
    }
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string exported = installation_.path("dict-again.odl");
    ASSERT_EQ(sdl({"export", "-o", "-f", exported}).status, 0);
    EXPECT_THAT(file_text(exported), HasSubstr("make_entry_function \"make-iso-text-entry\""));
  }
}
// A method's source may end with its own ';' and line ends: the SQL DDL export writes the script's
// terminator after it, and the script loads back into an empty database and exports the same.
TEST_F(SdlLoad, MethodsThatEndWithTheirOwnSemicolonComeBackThroughSqlDdl) {
  std::string odl = "interface Dept : persistent {\n  attribute String<20> name;\n";
  const char* const endings[] = {"END", "END;", "END;\n", "END;\n\n", "END\n;"};
  int number = 0;
  for (const char* ending : endings) {
    const std::string n = std::to_string(++number);
    odl += "  rv_method \"CREATE METHOD m" + n + "() RETURNS LONG FOR Dept\nBEGIN\n  RETURN " + n +
           ";\n" + ending + "\";\n";
  }
  odl += "};\n";
  const ProgramResult result = sdl({"import", "-o", "-f", write("ends.odl", odl)});
  ASSERT_EQ(result.status, 0) << result.output;
  expect_round_trip("-d", {});
  EXPECT_THAT(file_text(installation_.path("first-d")), HasSubstr("  RETURN 3;\nEND;\n;\n"));
}
}  // namespace
}  // namespace rv::test
