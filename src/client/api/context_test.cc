// What a context answers before it has a server.

#include <gmock/gmock.h>

#include <functional>
#include <thread>

#include "runtime/status.h"
#include "support/client.h"

namespace rv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Errors without a context are kept per thread. The main thread's NULLPOINTER has to survive a
// different failure in another thread, and the new thread has to start with an empty record.
TEST(Context, ANullContextIsReportedToTheCallingThreadOnly) {
  EXPECT_EQ(RvCtxConnectDatabase(nullptr, "", "db", nullptr, nullptr), RAVONEL_NULLPOINTER);
  EXPECT_STREQ(RvCtxError(nullptr), "-RAVONEL-E-NULLPOINTER, Null pointer");
  std::thread([] {
    EXPECT_STREQ(RvCtxError(nullptr), "");
    EXPECT_EQ(RvCtxStartTransaction(nullptr, 0), RAVONEL_NOCURRENTCONNECTION);
  }).join();
  EXPECT_THAT(RvCtxError(nullptr), HasSubstr("NULLPOINTER"));

  { const Client freed; }
  // Freeing a context clears the record of the thread that frees it, so the NULLPOINTER of the
  // first call is gone once the client has ended.
  EXPECT_STREQ(RvCtxError(nullptr), "");
}

// The rows share one client, so a refused call must leave the context in RV_STATE_INITED for the
// next row. The two rows for RvCtxGetCurrentVersion also fix an order: a null result pointer is
// reported before the lack of a connection.
TEST(Context, CallsThatNeedAConnectionAreRefusedWithoutOne) {
  Client client;
  RvVersion version;
  RvEvent events;
  int32_t order;
  const struct {
    std::function<sts_status()> call;
    sts_status status;
    // Rows without a text match any message, because every string contains the empty one.
    const char* text = "";
  } cases[] = {
      {[&] { return RvCtxStartTransaction(client, 0); }, RAVONEL_INVALOP,
       "\"RvStartTransaction\" is not allowed in this context (INITED)"},
      {[&] { return RvCtxStartVersionAccess(client, nullptr); }, RAVONEL_INVALOP},
      {[&] { return RvCtxSetOwnPassword(client, "a", "b"); }, RAVONEL_INVALOP},
      {[&] { return client.TryCommit(); }, RAVONEL_NOTRANS},
      {[&] { return RvCtxRemoveVersion(client, "v"); }, RAVONEL_NOTRANS},
      {[&] { return RvCtxEndVersionAccess(client); }, RAVONEL_NOVERSIONACCESS},
      {[&] { return RvCtxDisconnectDatabase(client); }, RAVONEL_INVALCONNECTIONSTATE,
       "Connection #0 has invalid state for operation \"RvDisconnectDatabase\""},
      {[&] { return RvCtxPrint(client, 1, stdout); }, RAVONEL_NOTRANORVERSION},
      {[&] { return RvCtxGetCurrentVersion(client, nullptr); }, RAVONEL_NULLPOINTER},
      {[&] { return RvCtxGetCurrentVersion(client, &version); }, RAVONEL_NOCURRENTCONNECTION},
      {[&] { return RvCtxGetSchemaVersion(client, &version); }, RAVONEL_NOCURRENTCONNECTION},
      {[&] { return RvCtxVersionCompare(client, &order, 0, 1); }, RAVONEL_NOCURRENTCONNECTION},
      {[&] { return RvCtxEventWait(client, 0, &events); }, RAVONEL_NOCURRENTCONNECTION},
      {[&] { return RvCtxConnectDatabase(client, "", "a/b", "", ""); }, RAVONEL_INVDATABASENAME},
  };
  for (const auto& [call, status, text] : cases) {
    EXPECT_ANSWER(client, status, call());
    EXPECT_THAT(client.error(), HasSubstr(text));
    EXPECT_EQ(client.state(), RV_STATE_INITED);
  }
}

// A row first sets `accepted` and expects `read_back`, which may differ, then sets `refused` and
// expects `read_back` again. The buffer sizes are set in units of 1024 bytes and read in bytes:
// 128 reads back as 128 * 1024 = 131072. For RV_DATA_ACCESS_MODE, 99 is accepted but reads back as
// 0.
TEST(Context, AnOptionKeepsItsValueWhenAnotherIsRefused) {
  const struct {
    RvConnectionOption option;
    int32_t initial, accepted, read_back, refused;
    sts_status refusal;
    const char* text;
  } cases[] = {
      {RV_CONNECT_MODE, 0, 3, 3, 4, RAVONEL_INVALPRIO, "4 should be between 0 and 3"},
      {RV_LOCK_WAIT_TIME, -1, 0, 0, -2, RAVONEL_INVALWAITTIME, "-2 must be greater than -1"},
      {RV_DATA_ACCESS_MODE, 0, 2, 2, 3, RAVONEL_INVALDATAACCESSMODE, ""},
      {RV_DATA_ACCESS_MODE, 0, 99, 0, -1, RAVONEL_INVALDATAACCESSMODE, ""},
      {RV_LOCKING_POLICY, 0, 1, 1, 2, RAVONEL_INVALDATAACCESSMODE, ""},
      {RV_NETWORKTRANS_BUFSZ, 65536, 128, 131072, 31, RAVONEL_INVALCONNOPTVAL,
       "Value 31 is not valid for connection option RV_NETWORKTRANS_BUFSZ"},
      {RV_MEMORYTRANS_BUFSZ, 65536, 32, 32768, 1025, RAVONEL_INVALCONNOPTVAL, "MEMORYTRANS"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.option);
    // A new client for each row, as RV_DATA_ACCESS_MODE comes twice and its initial value must not
    // be the one that the row before has set.
    Client client;
    const auto read = [&] {
      int32_t value = 0;
      client.Check(RvCtxGetConnectionOption(client, row.option, &value));
      return value;
    };
    EXPECT_EQ(read(), row.initial);
    client.SetOption(row.option, row.accepted);
    EXPECT_ANSWER(client, row.refusal, RvCtxSetConnectionOption(client, row.option, row.refused));
    EXPECT_THAT(client.error(), HasSubstr(row.text));
    EXPECT_EQ(read(), row.read_back);
  }
}

TEST(Context, OptionsThatAreNotPlainNumbers) {
  Client client;
  uint32_t value = 0;
  EXPECT_EQ(RvCtxSetConnectionOption(client, 9, 0), RAVONEL_INVALCONNECTOPTION);
  EXPECT_EQ(RvCtxGetConnectionOption(client, RV_MEMORY_TRANSPORT, &value), RAVONEL_INVALOP);
  EXPECT_THAT(client.error(), HasSubstr("(set only)"));
  EXPECT_EQ(RvCtxSetConnectionOption(client, RV_TRANSPORT_TYPE, 20), RAVONEL_INVALOP);
  EXPECT_THAT(client.error(), HasSubstr("(get only)"));
  EXPECT_EQ(RvCtxSetConnectionOption(client, 70, 0), RAVONEL_SUCCESS);
  EXPECT_EQ(RvCtxGetConfigurationInfo(client, RV_MAX_BUFFERED_OBJECTS), 16265);

  // The context copies a string, even the one that it has just handed out.
  const char* kept = nullptr;
  // The temporary string dies at the end of this statement, so a context that kept the pointer
  // would read freed memory in the next one.
  client.Check(RvCtxSetConnectionOption(client, RV_CURRENT_NAMESPACE, std::string("a.b").c_str()));
  client.Check(RvCtxGetConnectionOption(client, RV_CURRENT_NAMESPACE, &kept));
  client.Check(RvCtxSetConnectionOption(client, RV_CURRENT_NAMESPACE, kept));
  // The pointer is fetched again, since setting the option may have replaced the string that the
  // old one pointed to.
  client.Check(RvCtxGetConnectionOption(client, RV_CURRENT_NAMESPACE, &kept));
  EXPECT_STREQ(kept, "a.b");
  // A namespace that was never set reads as null, not as an empty string, and setting the current
  // namespace does not touch this one.
  client.Check(RvCtxGetConnectionOption(client, RV_SCHEMA_NAMESPACE, &kept));
  EXPECT_EQ(kept, nullptr);
}

TEST(Context, AUserFieldReleasesWhatIsRemovedButNotWhatIsReplaced) {
  // Static, because the release callback is passed as a plain function and so cannot capture a
  // local. It is cleared for the case that the test runs more than once in a process.
  static std::vector<int> released;
  released.clear();
  const auto release = [](void* value) { released.push_back(*static_cast<int*>(value)); };
  int values[] = {0, 1, 2, 3};
  {
    Client client;
    RvField first = 0, second = 0;
    client.Check(RvCtxInitUserField(client, &first, release));
    client.Check(RvCtxSetUserFieldValue(client, first, 7, &values[0]));
    // Replaces the 0 stored for object 7 without releasing it, which is why 0 is missing from the
    // list expected at the end.
    client.Check(RvCtxSetUserFieldValue(client, first, 7, &values[1]));
    client.Check(RvCtxSetUserFieldValue(client, first, 8, &values[2]));
    client.Check(RvCtxRemoveUserFieldValue(client, first, 7));
    // Starts as non-null, so that the null read below proves that the call has written its result.
    void* value = values;
    client.Check(RvCtxGetUserFieldValue(client, first, 7, &value));
    EXPECT_EQ(value, nullptr);

    // Clearing the field releases what it still holds, here the 2 of object 8, and makes the field
    // itself unknown.
    client.Check(RvCtxClearUserField(client, first));
    EXPECT_EQ(RvCtxGetUserFieldValue(client, first, 8, nullptr), RAVONEL_INVALFIELD);
    client.Check(RvCtxInitUserField(client, &second, release));
    // A new field gets a higher number than the cleared one, so an old number kept by the
    // application cannot reach the new field's values.
    EXPECT_GT(second, first);
    client.Check(RvCtxSetUserFieldValue(client, second, 7, &values[3]));
  }
  // 1 came from the removal, 2 from clearing the field and 3 from the end of the client, so this
  // has to stand after the inner scope.
  EXPECT_THAT(released, ElementsAre(1, 2, 3));
}

TEST(Context, AUserErrorIsNoFormatAndIsCutToTheRecord) {
  Client client;
  int detail = 0;
  // If the text were taken as a format, %s and %n would read and write through arguments that do
  // not exist. With 2004 characters it is also longer than the record, which keeps 511 including
  // the prefix.
  const std::string message = "%s%n" + std::string(2000, 'x');
  EXPECT_EQ(RvCtxMakeUserError(client, &detail, message.c_str()), RAVONEL_USERERROR);
  EXPECT_THAT(client.error(), HasSubstr("USERERROR, %s%nxx"));
  EXPECT_EQ(client.error().size(), 511u);
  EXPECT_EQ(RvCtxGetUserError(client), &detail);
}

// The answer depends on the whole status, severity included. RAVONEL_INVALRELREMOVE is a check
// error with its own severity F, but the same facility and number with severity E is not.
TEST(Context, AValidityCheckCodeIsKnownWithItsSeverity) {
  const auto with_severity = [](sts_status status, Severity severity) {
    return make_status(sts_facility(status), sts_number(status), severity);
  };
  const struct {
    sts_status status;
    int is_check_error;
    const char* line;
  } cases[] = {
      {RAVONEL_USERERROR, 1, "-RAVONEL-E-USERERROR,"},
      {RAVONEL_INVALCLASSMODIF8, 1, "-RAVONEL-F-INVALCLASSMODIF8,"},
      {RAVONEL_INVALRELREMOVE, 1, "-RAVONEL-F-INVALRELREMOVE,"},
      {with_severity(RAVONEL_INVALRELREMOVE, Severity::E), 0, "-RAVONEL-E-INVALRELREMOVE,"},
      {with_severity(RAVONEL_INVALATTTYPE, Severity::F), 0, "-RAVONEL-F-INVALATTTYPE,"},
      {RAVONEL_DEADLOCKABORT, 0, "-RAVONEL-E-DEADLOCKABORT,"},
  };
  const Client client;
  for (const auto& [status, is_check_error, line] : cases) {
    // Asked with a null and with a live context, as the answer must not depend on the connection.
    EXPECT_EQ(RvCtxCheckErrorP(nullptr, status), is_check_error) << line;
    EXPECT_EQ(RvCtxCheckErrorP(client, status), is_check_error) << line;
    EXPECT_THAT(sts_msg(status), StartsWith(line));
  }
}

}  // namespace
}  // namespace rv::test
