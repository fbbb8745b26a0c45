// The calls around a statement that the case files do not reach.

#include <gmock/gmock.h>

#include <fmt/core.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>
#include <string_view>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using testing::HasSubstr;

// Runs statement calls against a live server, one server and one client per test, and checks
// status, error text and what is left behind. A test builds its classes through `sql.Run`, then
// works on the client's own statement handle, a stream opened on it, or objects changed directly
// in the client. Those changes and the statements share one transaction, so several tests depend
// on what was set before a statement ran and on when the commit comes. Streams belong to their
// statement: the handle cannot be freed, or a second stream opened, while one is open. The
// prototype test at its own place needs neither server nor statement.
class StatementTest : public testing::Test {
 protected:
  TestServer server;
  // Declared after the server because it takes the server's name, and so also destroyed before it.
  SqlClient sql{server.name()};
};

TEST_F(StatementTest, InformationIsKeptWholeAndGivenOnlyWhenItFits) {
  // Names of 250 characters take 251 bytes with the closing byte 0, which is the size that the
  // buffer and the two size checks below are built on.
  const std::string name(250, 'c');
  const std::string attribute(250, 'a');
  sql.Run("CREATE CLASS " + name + " ()");
  sql.Run("ALTER CLASS " + name + " ADD ATTRIBUTE " + attribute + " INTEGER");
  EXPECT_EQ(sql.info(RVSQL_INFO_CLASS), name);
  EXPECT_EQ(sql.info(RVSQL_INFO_ATTRIBUTE), attribute);

  char text[251];
  // The size is taken by value, so each call starts from the number given here, whatever the
  // library writes back through the pointer.
  const auto get = [&](RvSQLStmtInfo field, uint32_t size) {
    return RvCtxSQLGetStmtInfo(sql, sql.statement(), field, text, &size);
  };
  // One byte short: 250 holds the name but not its end. The refusal has to say how much is needed.
  EXPECT_ANSWER(sql, RAVONEL_NOTENOUGHSPACE, get(RVSQL_INFO_CLASS, 250));
  EXPECT_THAT(sql.error(), HasSubstr("251 bytes"));
  EXPECT_ANSWER(sql, RAVONEL_SUCCESS, get(RVSQL_INFO_CLASS, 251));
  // The size is the one that was enough just above, so these refusals can only come from the field
  // number.
  for (const RvSQLStmtInfo field : {0, 23, 25}) {
    EXPECT_ANSWER(sql, RAVONEL_INVALID_STMTATT, get(field, 251));
  }

  // Parsed and never run: no class `Later` exists in this test, so the type and the index name
  // must come from the text alone.
  sql.Check(sql.TryParse("CREATE INDEX by_code ON Later (code)"));
  EXPECT_EQ(sql.type(), RVSQL_CREATE);
  EXPECT_EQ(sql.info(RVSQL_INFO_INDEX), "by_code");
}

TEST_F(StatementTest, AStreamGivesValuesOnlyOnARowAndHoldsItsStatement) {
  sql.Run("CREATE CLASS Item (code INTEGER)", "COMMIT");
  for (const char* code : {"10", "20", "30"}) {
    sql.Run(std::string("INSERT INTO Item (code) VALUES (") + code + ")");
  }
  // An INSERT, a statement that failed and one that never ran have no rows to tell of.
  uint32_t columns = 0;
  // The message names the call without `Ctx`, although it is the `Ctx` form that is called here.
  const auto expect_no_rows = [&](RvCtxHandle statement) {
    EXPECT_ANSWER(sql, RAVONEL_INVALOP, RvCtxSQLNumResultCols(sql, statement, &columns));
    EXPECT_THAT(sql.error(), HasSubstr("\"RvSQLNumResultCols\" is not allowed in this context "
                                       "(the statement has no rows)"));
  };
  // The last thing run on the client's own statement is an INSERT, which makes this the first of
  // the three cases.
  expect_no_rows(sql.statement());
  RvCtxHandle unused = 0;
  sql.Check(RvCtxSQLAllocStmt(sql, &unused));
  expect_no_rows(unused);
  // Only the fact of failure matters here; the exact status is left open. The handle stays
  // allocated, and the next check shows that the failed run left no rows on it.
  EXPECT_NE(RvCtxSQLExecDirect(sql, unused, "SELECT nothing FROM Nowhere"), RAVONEL_SUCCESS);
  expect_no_rows(unused);
  sql.Check(RvCtxSQLFreeStmt(sql, unused));

  RvCtxHandle stream = 0;
  int32_t code = 0;
  // Reads column 1 of the stream's current row. The size is set afresh each time, as the call gets
  // its address.
  const auto get = [&] {
    uint32_t size = sizeof code;
    return RvCtxSQLGetRowValue(sql, stream, 1, nullptr, &code, &size);
  };
  sql.Run("SELECT code FROM Item ORDER BY code");
  sql.Check(RvCtxSQLOpenStream(sql, &stream, sql.statement()));
  // The stream is open, but it stands before the first row until `RvCtxSQLNext` is called.
  EXPECT_ANSWER(sql, RAVONEL_INVALOP, get());
  EXPECT_THAT(sql.error(), HasSubstr("no next row called"));
  EXPECT_ANSWER(sql, RAVONEL_SELECTIONSTREAMOPEN, RvCtxSQLFreeStmt(sql, sql.statement()));

  // A position counts the rows already passed, and the next call gives the one after it. With the
  // rows 10, 20, 30, position 2 leads to 30 and position 0 back to 10.
  for (const auto& [row, next_code] : {std::pair(2, 30), {0, 10}}) {
    sql.Check(RvCtxSQLSetCurrent(sql, stream, row));
    sql.Check(RvCtxSQLNext(sql, stream));
    sql.Check(get());
    EXPECT_EQ(code, next_code);
  }

  // The statement runs again under the open stream.
  sql.Run("DELETE FROM Item");
  // The stream handle is still the old one, but its statement now holds a DELETE, so there is
  // nothing left for it to read from.
  EXPECT_ANSWER(sql, RAVONEL_INVALOP, get());
  EXPECT_THAT(sql.error(), HasSubstr("the statement has no rows"));
  sql.Run("ROLLBACK");
  // The same call was refused while the stream was open. After the rollback nothing holds the
  // statement any more.
  EXPECT_ANSWER(sql, RAVONEL_SUCCESS, RvCtxSQLFreeStmt(sql, sql.statement()));
}

// Every call on a statement checks its handle before anything else, and a refusal names the
// handle: one freed, one never made, and a selection's, inside and outside a transaction.
TEST_F(StatementTest, AHandleThatIsNoStatementIsRefusedByName) {
  // The variable keeps the number after the free, so the calls below get a handle that was valid
  // once.
  RvCtxHandle freed = 0;
  sql.Check(RvCtxSQLAllocStmt(sql, &freed));
  sql.Check(RvCtxSQLFreeStmt(sql, freed));
  // These variables only give the calls somewhere to write. Every call in the table is expected to
  // be refused, so no value in them is looked at.
  uint32_t count = 0;
  uint32_t size = 8;
  char text[8];
  RvSQLStmtType type{};
  RvTypeCode code{};
  int32_t value = 0;
  void* allocated = nullptr;
  RvCtxHandle stream = 0;
  // The names serve the trace and the lookup in `kRefuseSelections`. The text that would be run is
  // COMMIT, which would end the open transaction if it were executed, and the state check in the
  // loop would then show it.
  const std::pair<const char*, std::function<sts_status(RvCtxHandle)>> kCalls[] = {
      {"FreeStmt", [&](RvCtxHandle h) { return RvCtxSQLFreeStmt(sql, h); }},
      {"ExecDirect", [&](RvCtxHandle h) { return RvCtxSQLExecDirect(sql, h, "COMMIT"); }},
      {"Parse", [&](RvCtxHandle h) { return RvCtxSQLParse(sql, h, "COMMIT"); }},
      {"GetStmtType", [&](RvCtxHandle h) { return RvCtxSQLGetStmtType(sql, h, &type); }},
      {"GetStmtInfo",
       [&](RvCtxHandle h) { return RvCtxSQLGetStmtInfo(sql, h, RVSQL_INFO_CLASS, text, &size); }},
      {"NumResultCols", [&](RvCtxHandle h) { return RvCtxSQLNumResultCols(sql, h, &count); }},
      {"GetColumnInfo",
       [&](RvCtxHandle h) { return RvCtxSQLGetColumnInfo(sql, h, 1, &code, text, &size); }},
      {"GetColumnPrecScale",
       [&](RvCtxHandle h) { return RvCtxSQLGetColumnPrecScale(sql, h, 1, &count, &size); }},
      {"GetColumnMaxSize",
       [&](RvCtxHandle h) { return RvCtxSQLGetColumnMaxSize(sql, h, 1, &size); }},
      {"OpenStream", [&](RvCtxHandle h) { return RvCtxSQLOpenStream(sql, &stream, h); }},
      {"GetParamValue",
       [&](RvCtxHandle h) { return RvCtxSQLGetParamValue(sql, h, 1, &code, &value, &size); }},
      {"MGetParamValue",
       [&](RvCtxHandle h) { return RvCtxSQLMGetParamValue(sql, h, 1, &code, &allocated, &size); }},
      {"GetParamTypeValue",
       [&](RvCtxHandle h) {
         return RvCtxSQLGetParamTypeValue(sql, h, 1, &code, nullptr, &value, &size);
       }},
      {"MGetParamTypeValue",
       [&](RvCtxHandle h) {
         return RvCtxSQLMGetParamTypeValue(sql, h, 1, &code, nullptr, &allocated, &size);
       }},
      {"GetParamListElements",
       [&](RvCtxHandle h) {
         return RvCtxSQLGetParamListElements(sql, h, 1, RV_INTEGER, &value, &count, 0);
       }},
      {"GetParamDimensions",
       [&](RvCtxHandle h) { return RvCtxSQLGetParamDimensions(sql, h, 1, &count, &size); }},
  };
  // The names must be spelled as in `kCalls`: one that matches none there would just leave that
  // call untried with a selection, without a failure.
  const std::set<std::string_view> kRefuseSelections = {"FreeStmt", "ExecDirect", "Parse",
                                                        "OpenStream"};
  sql.Begin();
  RvCtxHandle selection = 0;
  sql.Check(RvCtxSelectionCreate(sql, &selection, "kept", sql.Class("RvClass")));
  // The pass inside the transaction has to come first, since the selection was created in it and
  // the abort ends it. The first pass makes 16 + 16 + 4 calls, the second 16 + 16.
  for (const bool in_transaction : {true, false}) {
    if (!in_transaction) sql.Abort();
    for (const RvCtxHandle handle : {freed, RvCtxHandle{999}, selection}) {
      // The selection came from the transaction just aborted, so it is not tried again outside.
      if (!in_transaction && handle == selection) continue;
      for (const auto& [name, call] : kCalls) {
        // The calls that read what a run left read it from a selection too.
        if (handle == selection && !kRefuseSelections.contains(name)) continue;
        SCOPED_TRACE(testing::Message() << name << " " << handle << " " << in_transaction);
        EXPECT_ANSWER(sql, RAVONEL_INVALSTMT, call(handle));
        // The handle is shown in hexadecimal with its prefix: 999 appears as 0x3e7.
        EXPECT_THAT(sql.error(),
                    HasSubstr(fmt::format("invalid statement <RvStatement {:#x}>", handle)));
        // A refusal must not begin, end or spoil a transaction.
        EXPECT_EQ(sql.state(), in_transaction ? RV_STATE_TRANSACTION : RV_STATE_CONNECTED);
      }
    }
  }

  // A selection that is gone is named too.
  sql.Begin();
  sql.Check(RvCtxSelectionCreate(sql, &selection, "gone", sql.Class("RvClass")));
  sql.Check(RvCtxSelectionFree(sql, selection));
  // One selection that was freed, one number that was never handed out, and a live handle of the
  // wrong kind. The last is the mirror of the test above, where a selection was passed as a
  // statement.
  for (const RvCtxHandle handle : {selection, RvCtxHandle{999}, sql.statement()}) {
    SCOPED_TRACE(handle);
    EXPECT_ANSWER(sql, RAVONEL_INVALSELECTION, RvCtxSelectionOpenStream(sql, &stream, handle));
    EXPECT_THAT(sql.error(),
                HasSubstr(fmt::format("<RvSelection {:#x}> is not a valid selection", handle)));
    // Only the opening of a stream is checked with a statement's handle; the count is asked of the
    // other two.
    if (handle == sql.statement()) continue;
    EXPECT_ANSWER(sql, RAVONEL_INVALSELECTION, RvCtxSelectionGetNumberObjects(sql, &count, handle));
    EXPECT_THAT(sql.error(), HasSubstr(fmt::format("<RvSelection {:#x}> is not", handle)));
  }

  // A statement with an open stream is named by its handle, or by its name.
  sql.Run("SELECT RvName FROM RvClass");
  sql.Check(RvCtxSQLOpenStream(sql, &stream, sql.statement()));
  // Built once for both refusals below, since neither of them changes the handle or closes the
  // stream.
  const std::string open = fmt::format("\"<RvStatement {:#x}>\" has open streams", sql.statement());
  EXPECT_ANSWER(sql, RAVONEL_SELECTIONSTREAMOPEN, RvCtxSQLFreeStmt(sql, sql.statement()));
  EXPECT_THAT(sql.error(), HasSubstr(open));
  // A statement has one stream at a time, so a second open is refused with the same status as the
  // free.
  EXPECT_ANSWER(sql, RAVONEL_SELECTIONSTREAMOPEN,
                RvCtxSQLOpenStream(sql, &stream, sql.statement()));
  EXPECT_THAT(sql.error(), HasSubstr(open));
}

TEST_F(StatementTest, AStatementSeesTheCacheAndTheCacheSeesWhatAStatementChanged) {
  sql.Run("CREATE CLASS Item (code INTEGER, name STRING)", "COMMIT",
          "INSERT INTO Item (code, name) VALUES (1, 'a')", "COMMIT");
  sql.Begin();
  const RvOid old = sql.Instances("Item").front();
  // Set on the object in the client and not committed. The stored code is still 1, so a filter
  // that looked only at stored data would find nothing above 4.
  sql.Set(old, "code", 5);
  sql.Set(old, "name", "b");
  const RvOid added = sql.Create("Item");
  sql.Set(added, "code", 7);

  // The server filters, and builds the DISTINCT rows, from objects that only the client has.
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Item WHERE code > 4 ORDER BY code"),
            Integers({5, 7}));
  // Asked again with DISTINCT because the rows are then put together by the server, which must
  // know of the same changes.
  EXPECT_EQ(sql.QueryIntegers("SELECT DISTINCT code FROM Item"), Integers({5, 7}));

  // Only the first object is named 'b', so 5 becomes 105. The added one has no name, which makes
  // the condition unknown, and it keeps its 7.
  sql.Run("BEGIN UPDATE Item SET code = code + 100 WHERE name = 'b'; END");
  // The client held this object with 5. The read must give what the block wrote, not the value
  // cached before it.
  EXPECT_EQ(sql.Integer(old, "code"), 105);
  EXPECT_EQ(sql.Integer(added, "code"), 7);
  // A change after the statement has to join those made before it, so the commit stores 8 beside
  // 105.
  sql.Set(added, "code", 8);
  sql.Commit();
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Item ORDER BY code"), Integers({8, 105}));
}

// A string is kept and handed out as a C string, which ends at byte 0. A text that holds one is
// refused wherever it would become a string, by the server and by the client alike, and kept
// whole wherever it stays a text.
TEST_F(StatementTest, ATextThatHoldsByteZeroIsRefusedAsAStringAndNeverCut) {
  // `t` is the source that holds byte 0. `s` must refuse it, directly and through `keep()`, while
  // `t2` and `a` take it whole at the end.
  sql.Run("CREATE CLASS Tn (k INTEGER, s STRING, t TEXT, t2 TEXT, l LIST(STRING), a ANY)",
          "CREATE STATIC METHOD keep() RETURNS INTEGER FOR Tn BEGIN UPDATE Tn SET s = t; RETURN 1; "
          "END",
          "COMMIT");
  // The length must be given: without it the string would end at the first byte 0 and be just "a".
  // The 7 bytes are a, 0, b, 1, x, y, z.
  const std::string text("a\0b\x01xyz", 7);
  sql.Begin();
  const RvOid oid = sql.Create("Tn");
  sql.Set(oid, "k", 1);
  sql.Set(oid, "s", std::string("kept"));
  // Makes `t` a text of length 0 first; the next call then writes the 7 bytes into it with an
  // explicit count.
  sql.Check(RvCtxSetValue(sql, oid, "t", RV_TEXT, "x", 0));
  sql.Check(RvCtxSetListElements(sql, oid, "t", RV_TEXT, text.data(), 7, 0, 1));
  sql.Commit();
  const std::string attribute = fmt::format(
      "s for object {:#x} is a string, which cannot hold "
      "byte 0 as the value given does: a text can",
      oid);
  // The plain UPDATE gives the error's own status, while a block or a method gives
  // RAVONEL_PSMABORT with the reason in the text. The INSERT makes a new object whose id is not
  // known beforehand, so its expected text stops before the id.
  const struct {
    const char* statement;
    sts_status status;
    std::string says;
  } refused[] = {
      {"UPDATE Tn SET s = t", RAVONEL_STRINGNUL, attribute},
      {"BEGIN DECLARE v TEXT; SELECT t INTO v FROM Tn WHERE k = 1; "
       "INSERT INTO Tn (k, s) VALUES (2, v); END",
       RAVONEL_PSMABORT, "-RAVONEL-E-STRINGNUL, s for object"},
      {"CALL Tn::keep()", RAVONEL_PSMABORT, attribute},
      {"SELECT CAST(t AS STRING) FROM Tn", RAVONEL_INVALID_CAST,
       "a text that holds byte 0 cannot be converted into RV_STRING"},
  };
  // Once on the server, and once where the client holds the object changed.
  for (const bool changed_here : {false, true}) {
    for (const auto& r : refused) {
      SCOPED_TRACE(std::string(r.statement) + (changed_here ? ", changed in the client" : ""));
      sql.Begin();
      // Writes the value that `k` already has. That is enough for the object to count as changed
      // in the client.
      if (changed_here) sql.Set(oid, "k", 1);
      sts_status status = sql.TryRun(r.statement);
      // A SELECT can run without error and meet the bad value only when the row is made, so the
      // first fetch gives the status that counts.
      if (RV_SUCCEEDED(status)) {
        RvCtxHandle stream = 0;
        sql.Check(RvCtxSQLOpenStream(sql, &stream, sql.statement()));
        status = RvCtxSQLNext(sql, stream);
      }
      EXPECT_EQ(status, r.status) << sql.error();
      EXPECT_THAT(sql.error(), HasSubstr(r.says));
      (void)RvCtxAbortTransaction(sql);
    }
  }
  // None of the attempts, stored or local, may have touched the value given at the start.
  EXPECT_EQ(sql.QueryStrings("SELECT s FROM Tn"), Strings({"kept"}));
  sql.Run("UPDATE Tn SET t2 = t, a = t", "COMMIT");
  sql.BeginVersion();
  for (const char* name : {"t", "t2", "a"}) {
    RvTypeCode type = 0;
    char bytes[16] = {};
    uint32_t size = sizeof bytes;
    sql.Check(RvCtxGetValue(sql, oid, name, &type, bytes, nullptr, &size, nullptr));
    EXPECT_EQ(type, RV_TEXT) << name;
    // Compares the first 7 bytes only, so bytes that the size counts beyond them do not matter,
    // but a text cut at byte 0 would fail.
    EXPECT_EQ(std::string(bytes, size).substr(0, 7), text) << name;
  }
  sql.EndVersion();
}

// Rows and ids that take many messages come each once, and in order.
TEST_F(StatementTest, LongResultsComeWholeAcrossMessages) {
  constexpr int kObjects = 20000;
  // Every third object gets no label; the others share the labels 0 to 99, so i = 101 has 'label
  // 1' and i = 102 has none.
  sql.Run("CREATE CLASS Item (code INTEGER, label STRING)", "COMMIT",
          "BEGIN DECLARE i INTEGER DEFAULT 0; WHILE i < " + std::to_string(kObjects) +
              " DO IF MOD(i, 3) = 0 THEN INSERT INTO Item (code) VALUES (i); ELSE INSERT INTO "
              "Item (code, label) VALUES (i, CONCAT('label ', CAST(MOD(i, 100) AS STRING))); END "
              "IF; SET i = i + 1; END WHILE; END",
          "COMMIT");
  Integers codes(kObjects);
  std::iota(codes.begin(), codes.end(), 0);

  // The codes all differ, so DISTINCT drops no row. The result is compared without sorting, which
  // also requires the rows in order of their keys.
  EXPECT_EQ(sql.QueryIntegers("SELECT DISTINCT code, label FROM Item"), codes);
  // A plain select without ORDER BY promises no order, hence the sort before comparing.
  Integers found = sql.QueryIntegers("SELECT code FROM Item");
  std::ranges::sort(found);
  EXPECT_EQ(found, codes);
  const Strings labels = sql.QueryStrings("SELECT DISTINCT label FROM Item");
  // The hundred labels and one row for all the objects without any. NULL comes after every value,
  // so it is last.
  ASSERT_EQ(labels.size(), 101u);
  EXPECT_EQ(labels.front(), "label 0");
  EXPECT_EQ(labels.back(), "NULL");
  // Descending from 19999, the offset skips 8 rows down to 19992, and the five that follow are
  // 19991 to 19987.
  EXPECT_EQ(sql.QueryIntegers("SELECT code FROM Item ORDER BY code DESC LIMIT 5 OFFSET 8"),
            Integers({kObjects - 9, kObjects - 10, kObjects - 11, kObjects - 12, kObjects - 13}));
}

// Used twice: run against a database, and read as plain text without one. `Item` is unqualified,
// so the current namespace decides which class it means.
constexpr char kMethod[] =
    "CREATE STATIC METHOD pick(owner Item, title NVARCHAR) RETURNS SELECTION(Item) FOR Item "
    "BEGIN RETURN NULL; END";

TEST_F(StatementTest, AStoredMethodTellsItsParameters) {
  // The namespace is set back to the default before the commit, which is why the class is looked
  // up below under its full name.
  sql.Run("CREATE NAMESPACE shop", "SET CURRENT_NAMESPACE shop", "CREATE CLASS Item ()", kMethod,
          "SET CURRENT_NAMESPACE DEFAULT", "COMMIT");
  sql.BeginVersion();
  const RvOid item = sql.Class("shop.Item");
  const RvOid method = sql.Successors(item, "RvMethods").at(0);
  uint32_t count = 0;
  sql.Check(RvCtxSQLNumMethodParams(sql, &count, method));
  // The result is not counted here, though it can be described as parameter 0. The prototype call
  // in the next test does count it and gives 3.
  EXPECT_EQ(count, 2u);
  EXPECT_ANSWER(sql, RAVONEL_METHODEXPECTED, RvCtxSQLNumMethodParams(sql, &count, item));

  RvSQLParamInfo info;
  RvSQLParamMode mode = 0;
  // Room for five letters and the closing byte 0, which is exactly what "owner" and "title" need.
  char name[6] = "";
  const auto describe = [&](uint32_t parameter, uint32_t size = 6) {
    return RvCtxSQLGetMethodParamInfo(sql, &info, &mode, name, size, method, parameter);
  };
  sql.Check(describe(0));
  EXPECT_EQ(std::tuple(info.type, info.class_oid, mode), std::tuple(RV_SELECTION, item, 0));
  sql.Check(describe(1));
  EXPECT_EQ(std::tuple(info.type, info.class_oid, mode), std::tuple(RV_OID, item, RVSQL_IN));
  EXPECT_STREQ(name, "owner");
  // Too short by one byte for "title". The line below shows that type and encoding are filled in
  // even though the name is refused.
  EXPECT_ANSWER(sql, RAVONEL_NOTENOUGHSPACE, describe(2, 5));
  EXPECT_EQ(std::tuple(info.type, info.encoding), std::tuple(RV_STRING, RV_UTF16));
  // The numbers run from 0 to the count, so 3 is the first beyond the last parameter.
  EXPECT_ANSWER(sql, RAVONEL_INVALARG, describe(3));
}

// Uses a bare client instead of the fixture: the text is analysed without any server running.
TEST(MethodPrototype, NeedsNoDatabase) {
  const Client client;
  char* method = nullptr;
  char* owner = nullptr;
  RvBoolean is_static = 0;
  uint32_t count = 0;
  RvSQLParamInfo* infos = nullptr;
  RvSQLParamMode* modes = nullptr;
  char** names = nullptr;
  const auto read = [&](const char* source) {
    return RvCtxSQLMGetMethodPrototype(client, source, &method, &owner, &is_static, &count, &infos,
                                       &modes, &names);
  };
  EXPECT_ANSWER(client, RAVONEL_INVALID_REQUEST,
                read("CREATE CLASS Item (code INTEGER DEFAULT 1)"));
  client.Check(read(kMethod));
  // Entry 0 of the three arrays is the result, and the parameters follow from 1. The result has a
  // type and a class but no name.
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(Strings({method, owner, infos[0].class_name, infos[1].class_name, names[1], names[2]}),
            Strings({"pick", "Item", "Item", "Item", "owner", "title"}));
  EXPECT_EQ(std::tuple(is_static, names[0], modes[0], modes[2], infos[1].type),
            std::tuple(1, nullptr, RVSQL_OUT, RVSQL_IN, RV_OID));
  // Each array and string handed out is released with its own call, after the last look at the
  // names inside them.
  for (void* block : std::initializer_list<void*>{method, owner, infos, modes, names})
    RvMFree(block);
}

// An UPDATE between the client's changes and the commit neither sends them unchecked nor loses
// them: a missing value and a duplicate key still fail the commit, and nothing of it is stored.
TEST_F(StatementTest, ACommitAfterAStatementChecksWhatTheClientChangedBefore) {
  sql.Run("CREATE CLASS Item (code INTEGER NOT NULL, tag INTEGER, UNIQUE (code))", "COMMIT",
          "INSERT INTO Item (code) VALUES (1)", "INSERT INTO Item (code) VALUES (2)", "COMMIT");
  sql.Begin();
  // The ids are kept across the transactions below. The duplicate case needs the first of them to
  // be the object with code 1.
  const Oids items = sql.Instances("Item");
  ASSERT_EQ(items.size(), 2u);
  sql.Commit();

  sql.Begin();
  sql.Check(RvCtxRemoveValue(sql, items[0], "code"));
  // Writes another attribute, so the statement itself breaks no rule, but the removed value has to
  // be dealt with while it runs.
  sql.Run("UPDATE Item SET tag = 5");
  EXPECT_ANSWER(sql, RAVONEL_NONULLVALUE, sql.TryCommit());
  // The object to blame must still be known after the failed commit, before the abort.
  EXPECT_EQ(RvCtxGetInvalidObject(sql), items[0]);
  RvCtxAbortTransaction(sql);

  sql.Begin();
  // Both objects would now have code 2, against the UNIQUE key.
  sql.Set(items[0], "code", 2);
  sql.Run("UPDATE Item SET tag = 6");
  EXPECT_ANSWER(sql, RAVONEL_INDEXKEYEXISTS, sql.TryCommit());
  RvCtxAbortTransaction(sql);
  sql.BeginVersion();
  // Still 1 + 2. Had the second change been stored, the sum would be 4.
  EXPECT_EQ(sql.Integer(items[0], "code") + sql.Integer(items[1], "code"), 3);
}

// A function or a method typed STRING that a text with byte 0 gave would reach the application
// as a C string, cut at byte 0: it is refused there, as its CAST is, and the text itself stays
// whole.
TEST_F(StatementTest, AStringResultThatATextWithByteZeroGaveIsRefusedNotCut) {
  sql.Run("CREATE CLASS Tn (k INTEGER, t TEXT)",
          "CREATE STATIC METHOD f() RETURNS STRING FOR Tn BEGIN DECLARE v TEXT; SELECT t INTO v "
          "FROM Tn WHERE k = 1; RETURN v; END",
          "COMMIT");
  const std::string text("a\0b\x01xyz", 7);
  sql.Begin();
  const RvOid oid = sql.Create("Tn");
  sql.Set(oid, "k", 1);
  sql.Check(RvCtxSetValue(sql, oid, "t", RV_TEXT, "x", 0));
  sql.Check(RvCtxSetListElements(sql, oid, "t", RV_TEXT, text.data(), 7, 0, 1));
  sql.Commit();
  // The first value of the first row, as the application asks for it.
  const auto first_value = [&](const std::string& query, std::string& bytes) {
    sql.Run(query);
    RvCtxHandle stream = 0;
    sql.Check(RvCtxSQLOpenStream(sql, &stream, sql.statement()));
    // The fetch itself must succeed; in this test the refusal is expected from reading the value,
    // not from reaching the row.
    sql.Check(RvCtxSQLNext(sql, stream));
    RvTypeCode type = RV_NULL;
    void* value = nullptr;
    uint32_t size = 0;
    const sts_status status = RvCtxSQLMGetRowValue(sql, stream, 1, &type, &value, &size);
    // On a refusal `bytes` stays as the caller passed it.
    if (RV_SUCCEEDED(status)) bytes.assign(static_cast<const char*>(value), size);
    RvMFree(value);
    sql.Check(RvCtxCloseStream(sql, stream));
    // The status is returned after the stream is closed, and the caller asks for the error text
    // only then, so closing must not replace that text.
    return status;
  };
  // A method declared to return STRING, and two functions applied to the text: three ways to a
  // string without a CAST.
  for (const char* query :
       {"SELECT Tn::f() FROM Tn", "SELECT CONCAT(t, 'x') FROM Tn", "SELECT UPPER(t) FROM Tn"}) {
    SCOPED_TRACE(query);
    std::string bytes;
    EXPECT_EQ(first_value(query, bytes), RAVONEL_INVALID_CAST);
    EXPECT_THAT(sql.error(),
                HasSubstr("a text that holds byte 0 cannot be converted into RV_STRING"));
  }
  std::string bytes;
  // Read under its own type the value is allowed, and it must arrive with all 7 bytes.
  ASSERT_EQ(first_value("SELECT t FROM Tn", bytes), RAVONEL_SUCCESS) << sql.error();
  EXPECT_EQ(bytes.substr(0, 7), text);
}

}  // namespace
}  // namespace rv::test
