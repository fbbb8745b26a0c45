/*
 * Runs the monitoring commands and the monitor calls beneath them against a real server, and
 * checks what they report. Each test gets its own installation with a database already created and
 * initialized, then produces the activity to be observed through client connections: a lock wait,
 * a stream of commits, a handwritten activity log or raw collect requests. Output that depends on
 * another thread or on the server noticing something is polled for, not expected at once.
 */
#include "rpc/calls/monitor.h"

#include <algorithm>
#include <future>

#include "rpc/calls/base.h"
#include "server/services/monitor/activity_log.h"
#include "support/managed_installation.h"
#include "support/statuses.h"

namespace rv::test {
namespace {

using namespace sts::rvsmon;
using testing::ContainsRegex;
using testing::EndsWith;
using testing::HasSubstr;

class Monitor : public testing::Test {
 protected:
  Monitor() {
    home_.ok("rv_server -d demo create");
    home_.ok("rv_server -d demo -s init");
  }

  static ConnectionPtr connect(const char* surface) {
    ConnectionPtr connection;
    // EXPECT rather than ASSERT, as the latter needs a function that returns void; a failed
    // connect is recorded and the test goes on.
    EXPECT_OK(rvs_connect({.database = "demo", .surface = surface}, connection));
    return connection;
  }

  static oid_t commit_an_object(rvs_connection* client) {
    tid_t tid = 0;
    oid_t oid = 0;
    EXPECT_OK(rvs_tran_start_ctx(client, 0, &tid, 0));
    EXPECT_OK(rvs_obj_make_ctx(client, tid, 0, text_bytes("value"), &oid, -1));
    EXPECT_OK(rvs_tran_commit_ctx(client, tid, nullptr));
    return oid;
  }

  ManagedInstallation home_;
};

TEST_F(Monitor, ShowsWhoBlocksWhomUntilTheBlockerIsKilled) {
  const ConnectionPtr first = connect(kBaseSurface), second = connect(kBaseSurface);
  const oid_t oid = commit_an_object(first.get());
  tid_t blocker = 0, blocked = 0;
  ASSERT_OK(rvs_tran_start_ctx(first.get(), 0, &blocker, 0));
  // Left uncommitted, so this transaction keeps its hold on the object and the second one has to
  // wait for it.
  ASSERT_OK(rvs_obj_unmake_ctx(first.get(), blocker, oid, -1));
  ASSERT_OK(rvs_tran_start_ctx(second.get(), 0, &blocked, 0));
  auto waiting = std::async([&] { return rvs_obj_unmake_ctx(second.get(), blocked, oid, -1); });

  std::string display;
  EXPECT_TRUE(eventually([&] {
    display = home_.ok("rv_transaction -d demo monitor -r 1");
    return display.find("Blocked:               1\n") != std::string::npos;
  }));
  display = home_.ok("rv_transaction -d demo monitor -r 1 -w");
  // The blocker's row has 0 where the blocked one's row names the blocker: it heads the chain and
  // waits for nobody.
  EXPECT_THAT(display, HasSubstr(sts_format("\n%10d:%10d:%10d:", blocker, 0, blocked)));
  EXPECT_THAT(display, ContainsRegex(sts_format("\n *%d: *%d: *0: *0: *%d:[^\n]* Write:", blocked,
                                                blocker, oid)));

  home_.ok(sts_format("rv_connection -d demo kill -t %d", blocker));
  // The blocker's removal was never committed, so the object is still there for the waiting call
  // to remove.
  EXPECT_OK(waiting.get());
}

TEST_F(Monitor, ShowsWhatHasChangedBetweenRefreshes) {
  auto run = std::async([&] { return home_.ok("rv_server -d demo monitor -r 2 -i 1 -z"); });
  const ConnectionPtr client = connect(kBaseSurface);
  // Commits go on for as long as the tool runs, about one every 5 ms, so that some fall between
  // its two refreshes.
  while (run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    commit_an_object(client.get());
  }
  // The first refresh has nothing earlier to compare with and shows a rate of zero; the second
  // must show a count above zero.
  EXPECT_THAT(run.get(), ContainsRegex("#1\nDatabase State: ONLINE\n.*Write rate:   0.00 MB/s.*"
                                       "#2\n.*: +[1-9][0-9]*:\nI/O activity"));
  EXPECT_THAT(home_.refused("rv_server -d demo monitor -i 0"), HasSubstr("Invalid interval"));
}

TEST_F(Monitor, WritesTheLastHoursOfALongLog) {
  const std::string command = "rv_server -d demo logactivity ";
  const std::string csv = home_.path("activity.csv");
  EXPECT_THAT(home_.ok(command + "-i"),
              EndsWith("not running\nActivity recording:\n  No records available\n"));
  EXPECT_THAT(home_.refused(command + "-w -f " + csv), HasSubstr("NORECACTFILE"));

  // More samples than 16 bits count, each with ten fetches that all hit.
  constexpr uint32_t kSamples = 70'000;
  // The log is built as raw bytes, one header and then the records, with fetches and pages written
  // as running totals.
  std::string log(as_text(bytes_of(SAL_HEADER{.page_kb = 8, .start = rvs_time_get()})));
  for (uint32_t i = 1; i <= kSamples; ++i) {
    log += as_text(bytes_of(
        SAL_RECORD{.connections = uint16_t(i / 1000), .fetches = 10 * i, .pages_written = 64 * i}));
  }
  ASSERT_OK(ft_replacefile(home_.path("log/demo.sal"), log));
  home_.ok(command + "-r d7 -f " + csv);
  const std::string table = file_text(csv);
  // One heading line and 30 rows an hour: 1 + 7 * 24 * 30 = 5041.
  EXPECT_EQ(std::ranges::count(table, '\n'), 1 + 7 * 24 * 30);
  // The last row shows differences between totals: 10 fetches, and 64 pages of 8 KB, which is 512
  // KB or 0.50 MB. Connections are a level, not a total: 70000 / 1000 = 70.
  EXPECT_THAT(table, EndsWith("\t0\t0\t1.00\t10\t0\t70\t0\t0.50\t0.00\t0\n"));
  // -w names the six hours, wherever it stands.
  home_.ok(command + "-r d7 -w -f " + csv);
  EXPECT_EQ(std::ranges::count(file_text(csv), '\n'), 1 + 6 * 30);

  // Enumerations that are never ended do not lock others out.
  const auto start_one = [](const ConnectionPtr& monitor) {
    uint32_t id = 0, available = 0;
    MON_ACTIVITY_LOG range{};
    // The id is dropped with the lambda's locals, so nothing can end the enumeration except the
    // loss of its connection.
    return rvs_monitor_activity_enum_start_ctx(monitor.get(), 6, &id, &range, &available);
  };
  ConnectionPtr greedy = connect(kMonitorSurface);
  for (int i = 0; i < 16; ++i) ASSERT_OK(start_one(greedy));
  EXPECT_EQ(start_one(greedy), INVSTREAM);
  greedy.reset();
  // Retried, because the server may release the closed connection's enumerations only some time
  // after the reset.
  EXPECT_TRUE(eventually([&] { return succeeded(start_one(connect(kMonitorSurface))); }));

  home_.ok(command + "-s");
  EXPECT_THAT(home_.refused(command + "-s"), HasSubstr("RECACTACTIVE"));
  home_.ok(command + "-e");
  home_.ok(command + "-s");
  // The recording started last is still on, and must not keep the server from stopping.
  home_.ok("rv_server -d demo -s stop -f");
}

TEST_F(Monitor, CollectsFieldsButFollowsNoPointer) {
  // Laid out as the bytes of a request: one descriptor that asks for one field, given by offset,
  // length and hops. Each case below changes one or two members of this valid request.
  struct Request {
    uint32_t descriptors = 1, method = 1, fields = 1, padding = 0;
    TextField<20> name = TextField<20>::of("sm");
    uint32_t offset = offsetof(MON_SILO_SUMMARY, page_kb), length = 4, hops = 0;
  };
  const ConnectionPtr monitor = connect(kMonitorSurface);
  const auto collect = [&](const auto& request, sts_status expected) {
    std::array<uint8_t, 64> room;
    OutBuffer<uint8_t> result(room);
    EXPECT_EQ(rvs_monitor_collect_ctx(monitor.get(), bytes_of(request), result), expected);
    std::vector<uint32_t> words;
    // Words are read even after a refusal, since the result then still says what went wrong.
    for (size_t at = 0; at < result.size(); at += 4) words.push_back(load<uint32_t>(room, at));
    return words;
  };
  using Words = std::vector<uint32_t>;
  // The 8 is page_kb, the database's page size.
  EXPECT_EQ(collect(Request{}, sts::OK), (Words{0, 1, 8, 0}));
  EXPECT_EQ(collect(Request{.method = 4}, INVMETHOD), (Words{1, 1}));
  // Announces two fields where the bytes hold only one.
  EXPECT_EQ(collect(Request{.fields = 2}, INSUFDESCRIPTSZ), (Words{1, 2}));
  collect(Request{.name = TextField<20>::of("none")}, INVSTRUCTNAM);
  // In 32 bits this offset plus the length of 4 wraps round to 3, so a bounds check on the plain
  // sum would let it through.
  collect(Request{.offset = UINT32_MAX}, INVSTRUCTPOS);
  collect(Request{.hops = 1}, INVSTRUCTPOS);
  // 128 bytes do not fit into the 64 of the result buffer.
  collect(Request{.name = TextField<20>::of("SYS"), .length = 128}, INSUFCOLLECTSZ);

  struct ListRequest {
    uint32_t descriptors = 1, method = 3;
    TextField<20> name = TextField<20>::of("RPC_TASK_SERVER");
    uint32_t head = 0, link = 0, fields = 1;
    TextField<20> unused = {};
    uint32_t offset = offsetof(MON_CONN, process_id), length = 4, hops = 0;
  };
  // The connection listed last belongs to this test, so its process id is our own; one more word
  // follows the value, as in the first result above.
  EXPECT_EQ(collect(ListRequest{}, sts::OK).end()[-2], ::getpid());
  // A request may not move the place where the list begins.
  collect(ListRequest{.head = 8}, INVSTRUCTPOS);
}

}  // namespace
}  // namespace rv::test
