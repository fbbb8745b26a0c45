// Plans and replies of every size, between the client and a server.

#include <gmock/gmock.h>

#include "client/api/frame.h"
#include "client/api/sql/result_provider.h"
#include "client/api/sql/statement.h"
#include "sql/plan/filters/attribute_read.h"
#include "sql/plan/filters/class_scan.h"
#include "sql/plan/instructions/builtin.h"
#include "sql/plan/psm/shared.h"
#include "sql/plan/run/stream_builders.h"
#include "support/client.h"
#include "support/server.h"

namespace rv::test {
namespace {

using enum RvSQLOpcode;

// The constructor commits a class with one integer attribute and then opens a transaction on
// `client_`. The tests take the query from AllThings(), alter it and compare what the server sends
// back with what the client created.
class ExchangeTest : public ::testing::Test {
 protected:
  ExchangeTest() {
    Client designer(server_.name(), DATA_DEFINITION);
    designer.Begin();
    class_ = designer.DefineClass("Thing");
    number_ = designer.DefineAttribute(class_, "number", RV_INTEGER);
    designer.Commit();
    client_.Connect(server_.name());
    client_.Begin();
  }

  RvStatement& MakeStatement(RvStatement::Kind kind = RvStatement::Kind::kStatement) {
    return NewStatement(*appli_of(client_), class_, kind);
  }

  // The constraints run in order: the scan finds the objects of the class, and the next
  // instruction pushes each onto the result variable, which starts as an empty selection. The scan
  // stays at the front, where a test can replace it.
  RvSQLQuery AllThings() const {
    RvSQLQuery query = {.result_class = class_, .source_flag = true};
    query.result_variable = query.values.Append(RvSQLVariable::Selection({}));
    RvSQLListEmplace<RvSQL_IClasse>(query.constraints, 0, class_, false);
    RvSQLListEmplace<RvSQLPsm_IShared>(query.constraints, kPushResObj, 0, query.result_variable, 1);
    return query;
  }

  TestServer server_;
  Client client_;
  RvOid class_ = 0;
  RvOid number_ = 0;
};

TEST_F(ExchangeTest, IdsGoAndComeBackInAnyNumberOfMessages) {
  // The sizes below are derived from the connection's own limit, so the test still meets the
  // message boundaries if that limit changes.
  const size_t full = appli_of(client_)->max_ids_per_request();
  Oids things(3 * full);
  for (RvOid& thing : things) thing = client_.Create("Thing");

  // Covers no ids at all, half a request, a little less than a full one, exactly a full one, and
  // three times as many.
  for (const size_t count : {size_t{0}, full / 2, full - 150, full, things.size()}) {
    RvStatement& selection = MakeStatement(RvStatement::Kind::kSelection);
    selection.AddObjects(Ids(things).first(count));
    RvSQLQuery query = AllThings();
    // Puts a selection in place of the scan, so the ids travel to the server with the plan and
    // return as the result.
    query.constraints.front() = std::make_shared<RvSQL_ISelection>(0, selection);
    RvStatement& statement = MakeStatement();
    ASSERT_ANSWER(client_, sts::SUCCESS, RvSQLBuildQueryStream(statement, query));
    EXPECT_TRUE(statement.objects() == selection.objects()) << count;
  }
}

TEST_F(ExchangeTest, QueriesSeeWhatIsNotCommitted) {
  Oids things(100);
  // Nothing is committed in this test, so the queries can find these objects only through the open
  // transaction.
  for (RvOid& thing : things) client_.Set(thing = client_.Create("Thing"), "number", 2);

  RvStatement& listing = MakeStatement();
  ASSERT_ANSWER(client_, sts::SUCCESS, RvSQLBuildQueryStream(listing, AllThings()));
  // The listing has to give the objects in the order of their creation.
  EXPECT_TRUE(std::ranges::equal(listing.objects(), things));
  EXPECT_EQ(*listing.GetInfo(RVSQL_INFO_NUM_OBJECTS), std::to_string(things.size()));
  EXPECT_EQ(*listing.GetInfo(RVSQL_INFO_RESULT_CLASS), "Thing");

  // The factor is what one object adds to the result: 100 objects give a count of 100 and, with 2
  // in each, a sum of 200.
  for (const auto& [kind, factor] : {std::pair{kCountStar, 1}, std::pair{kSum, 2}}) {
    RvSQLQuery query = AllThings();
    query.kind = kind;
    query.result_type = TypeCode::kInteger;
    query.columns = RvSQLAllocColumnTable(1);
    std::vector<uint32_t> arguments;
    // The sum needs the attribute read into its argument before the builtin runs. The count has no
    // argument.
    if (kind == kSum) {
      arguments.push_back(query.values.Append());
      RvSQLListEmplace<RvSQL_IAttribute>(query.post, kAttribute, 0, ObjectSource::kRegister,
                                         arguments[0], number_);
    }
    RvSQLListEmplace<RvSQL_IBuiltin>(query.post, kind, SqlEncoding::kNone, query.values.Append(),
                                     arguments);
    RvStatement& statement = MakeStatement();
    ASSERT_ANSWER(client_, sts::SUCCESS, RvSQLBuildQueryStream(statement, query));

    uint32_t value = 0;
    uint32_t size = sizeof value;
    ASSERT_EQ(statement.result()->Next(1), sts::SUCCESS);
    ASSERT_EQ(statement.result()->GetRowValue(1, {.buffer = &value, .size = &size}), sts::SUCCESS);
    EXPECT_EQ(value, factor * things.size());
    // An aggregate gives a single row, however many objects went into it.
    EXPECT_EQ(statement.result()->Next(1), sts::ENDOFSTREAM);
  }
}

}  // namespace
}  // namespace rv::test
