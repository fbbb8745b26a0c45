/*
 * Runs the selection calls of the C API against a server of its own for each test, with the client
 * already inside a transaction. A test creates selections by name, passes the handles to the calls
 * under test and looks names up again to see whether a call took effect. Refused calls matter as
 * much as successful ones, because they must leave handles, names and the client's state as they
 * were. A selection outlives a commit but not an abort.
 */
#include <gmock/gmock.h>

#include "support/client.h"
#include "support/server.h"

namespace rv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class SelectionTest : public testing::Test {
 protected:
  SelectionTest() { client.Begin(); }

  RvCtxHandle Create(const char* name) {
    RvCtxHandle selection = 0;
    client.Check(RvCtxSelectionCreate(client, &selection, name, client.Class("RvClass")));
    return selection;
  }
  // Ignores the status on purpose: an unknown name ends as handle 0, which the tests compare
  // against. With a null name the tests get the newest selection that has not been freed.
  RvCtxHandle Get(const char* name) {
    RvCtxHandle selection = 0;
    RvCtxSelectionGet(client, &selection, name);
    return selection;
  }

  // Must stay ahead of the client, whose initialiser takes the server's name; destruction then
  // runs in reverse, client first.
  TestServer server;
  Client client{server.name()};
};

TEST_F(SelectionTest, NamesAreUniqueAndARefusedOneLeavesNothingBehind) {
  const RvCtxHandle first = Create("first");
  const RvCtxHandle second = Create("second");
  // Names are compared without regard to case, and "second" is refused even to the selection that
  // already bears it.
  const std::pair<std::string, sts_status> refused[] = {
      {"FIRST", RAVONEL_SELECTIONEXISTS},
      {"second", RAVONEL_SELECTIONEXISTS},
      {"rvindex", RAVONEL_CLASSEXISTS},
      {std::string(33, 'a'), RAVONEL_INVALNAMESIZE},
  };
  for (const auto& [name, status] : refused) {
    RvCtxHandle third = 0;
    EXPECT_ANSWER(client, status, RvCtxSelectionSetName(client, second, name.c_str()));
    EXPECT_ANSWER(client, status,
                  RvCtxSelectionCreate(client, &third, name.c_str(), client.Class("RvClass")));
  }
  // Had a refused creation left a selection behind, the null name would now find that one.
  EXPECT_EQ(Get(nullptr), second);

  client.Check(RvCtxSelectionSetName(client, first, "renamed"));
  EXPECT_EQ(Get("first"), 0u);
  client.Check(RvCtxSelectionFree(client, second));
  EXPECT_EQ(Get(nullptr), first);
  char* name = nullptr;
  client.Check(RvCtxSelectionGetName(client, &name, Get("RENAMED")));
  EXPECT_STREQ(name, "renamed");
  RvMFree(name);
  // A freed handle is not given out again at once.
  EXPECT_NE(Create("again"), second);
}

TEST_F(SelectionTest, AStreamReadsTheObjectsInOrderAndHoldsTheSelection) {
  const RvCtxHandle selection = Create("some");
  const RvOid more[] = {5, 9, 9};
  for (const RvOid oid : {7, 5, 7}) client.Check(RvCtxSelectionAddObject(client, selection, oid));
  // Adding one object skips it if present, while adding several appends them as they are: 7, 5, 7
  // gives 7, 5; the batch makes it 7, 5, 5, 9, 9; the last 9 changes nothing.
  client.Check(RvCtxSelectionAddObjects(client, selection, 3, more));
  client.Check(RvCtxSelectionAddObject(client, selection, 9));

  RvCtxHandle stream = 0;
  RvCtxHandle other = 0;
  client.Check(RvCtxSelectionOpenStream(client, &stream, selection));
  EXPECT_ANSWER(client, RAVONEL_SELECTIONSTREAMOPEN,
                RvCtxSelectionOpenStream(client, &other, selection));
  EXPECT_ANSWER(client, RAVONEL_SELECTIONSTREAMOPEN, RvCtxSelectionFree(client, selection));
  EXPECT_THAT(client.error(), HasSubstr("\"some\" has open streams"));
  // The refused call consumes nothing, as the reading below still starts with 7.
  EXPECT_ANSWER(client, RAVONEL_INVALOP, RvCtxSQLNext(client, stream));

  Oids read;
  for (RvOid oid; RV_SUCCEEDED(RvCtxNextObject(client, stream, &oid));) read.push_back(oid);
  EXPECT_THAT(read, ElementsAre(7, 5, 5, 9, 9));
  client.Check(RvCtxCloseStream(client, stream));
  EXPECT_EQ(client.state(), RV_STATE_TRANSACTION);
  EXPECT_ANSWER(client, RAVONEL_SUCCESS, RvCtxSelectionFree(client, selection));
}

TEST_F(SelectionTest, AnAbortDestroysSelectionsButNotStatements) {
  RvCtxHandle statement = 0;
  RvCtxHandle stream = 0;
  client.Check(RvCtxSQLAllocStmt(client, &statement));
  const RvCtxHandle selection = Create("kept");
  EXPECT_ANSWER(client, RAVONEL_INVALSTMT, RvCtxSQLFreeStmt(client, selection));
  EXPECT_ANSWER(client, RAVONEL_INVALSELECTION,
                RvCtxSelectionOpenStream(client, &stream, statement));
  EXPECT_EQ(client.state(), RV_STATE_TRANSACTION);

  client.Check(RvCtxSelectionOpenStream(client, &stream, selection));
  client.Commit();
  EXPECT_ANSWER(client, RAVONEL_NOTRANORVERSION, RvCtxSelectionFree(client, selection));
  client.Begin();
  // Succeeds only because the commit closed the earlier stream; a selection takes one open stream
  // at a time.
  client.Check(RvCtxSelectionOpenStream(client, &stream, selection));
  client.Abort();
  EXPECT_ANSWER(client, RAVONEL_INVALSELECTION, RvCtxSelectionAddObject(client, selection, 1));
  EXPECT_ANSWER(client, RAVONEL_SUCCESS, RvCtxSQLFreeStmt(client, statement));
}

}  // namespace
}  // namespace rv::test
