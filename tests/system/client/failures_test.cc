// Failures that reach an application named for what happened, with the state they leave.

#include <gmock/gmock.h>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST(Failures, AFullDatafileIsToldAsSuch) {
  TestServer server({.config = {{"AUTOEXTEND", "0"}}, .datafile_size = "4M"});
  SqlClient sql(server.name());
  sql.Run("CREATE CLASS Item (body STRING)", "COMMIT");
  const std::string body(100'000, 'x');
  sts_status failure = RAVONEL_SUCCESS;
  for (int i = 0; i < 200 && RV_SUCCEEDED(failure); ++i) {
    sql.Begin();
    sql.Set(sql.Create("Item"), "body", body);
    failure = sql.TryCommit();
  }
  ASSERT_FALSE(RV_SUCCEEDED(failure)) << "the datafile did not fill";
  std::printf("%s\n", sql.error().c_str());
  EXPECT_NE(failure, sts_status{RAVONEL_SYSTEMERROR});
  EXPECT_THAT(sql.error(), HasSubstr("space"));
}

}  // namespace
}  // namespace rv::test
