#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "rpc/calls/events.h"
#include "rpc/calls/operator.h"
#include "system/server/base_client.h"

namespace rv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr uint32_t kRead = rvs_obj_lock::kRead;
constexpr uint32_t kWrite = rvs_obj_lock::kWrite;

class Transactions : public testing::Test {
 protected:
  // Starts a write that has to wait, and returns once the server is inside it.
  std::future<sts_status> blocked_write(BaseClient& client, tid_t tid, oid_t oid) {
    auto write = std::async([&client, tid, oid] {
      sts_status status;
      // The probe below takes the transaction for a moment.
      while ((status = client.write(tid, oid, "blocked")) == sts::rvs::NONESTTRAN) {
      }
      return status;
    });
    EXPECT_TRUE(eventually([&] {
      rvs_obj_header_info info;
      return rvs_obj_info_ctx(watcher_, tid, 2, 0, &info, 0) == sts::rvs::NONESTTRAN;
    }));
    return write;
  }

  TestServer server_;
  BaseClient ann_{server_};
  BaseClient bob_{server_};
  BaseClient watcher_{server_, "", "", kOperatorSurface};
};

TEST_F(Transactions, ReadsAndWritesFragmentsAtEveryVersion) {
  tid_t tid = ann_.begin();
  const oid_t oid = ann_.make(tid, "0123456789");
  EXPECT_THAT(bob_.read(oid), HasSubstr("OBJNOTFOUND"));
  const ltime first = ann_.commit(tid);
  ltime query = 0;
  ASSERT_OK(rvs_qtran_start_ctx(bob_, &query));
  EXPECT_EQ(query, first);
  EXPECT_STATUS(rvs_qtran_start_ctx(bob_, &query), sts::rvs::NONESTQTRAN);

  tid = ann_.begin();
  EXPECT_OK(rvs_obj_write_ctx(ann_, tid, oid, nullptr, text_bytes("ab"), 2, true, kForever));
  EXPECT_EQ(ann_.read(oid, 0, tid), "01ab456789");
  EXPECT_OK(rvs_obj_write_ctx(ann_, tid, oid, nullptr, text_bytes("XY"), 6, false, kForever));
  EXPECT_THAT(ann_.read(oid, first, tid), HasSubstr("INVOBJREAD"));
  EXPECT_STATUS(bob_.write(tid, oid, "in the past"), sts::rvs::NONESTTRAN);
  const ltime second = ann_.commit(tid);
  EXPECT_EQ(bob_.read(oid), "0123456789");
  EXPECT_OK(rvs_qtran_end_ctx(bob_));
  EXPECT_STATUS(rvs_qtran_end_ctx(bob_), sts::rvs::NOQTRAN);
  EXPECT_THAT(bob_.read(oid, second + 1), HasSubstr("INVLTIME"));

  const struct {
    uint32_t offset, length;
    sts_status status;
    const char* text;
  } reads[] = {{1, 3, sts::OK, "1ab"},
               {0, 0, sts::rvs::OBJTOOBIG, "01ab"},
               {6, 4, sts::rvs::OBJTOOSMALL, "XY"}};
  for (const auto& [offset, length, status, text] : reads) {
    uint8_t room[4];
    OutBuffer<uint8_t> fragment(room);
    uint32_t total = 0;
    uint32_t version = 0;
    EXPECT_STATUS(rvs_obj_read_ctx(bob_, 0, oid, 0, nullptr, fragment, &total, &version, offset,
                                   length, 0, false),
                  status);
    EXPECT_EQ(as_text(fragment.filled()), text);
    EXPECT_EQ(total, 8u);
    EXPECT_EQ(version, second);
  }

  tid = ann_.begin();
  EXPECT_OK(rvs_obj_unmake_ctx(ann_, tid, oid, kForever));
  ann_.commit(tid);
  EXPECT_STATUS(rvs_obj_fetch_ctx(bob_, oid, 0), sts::rvs::OBJNOTFOUND);
}

TEST_F(Transactions, AreKnownByIdOnEverySurfaceUntilTheyEnd) {
  tid_t tid = 0;
  EXPECT_STATUS(rvs_tran_start_ctx(ann_, 1, &tid, 0), sts::rvs::NONESTTRAN);
  EXPECT_STATUS(rvs_tran_start_ctx(ann_, 0, &tid, 10), sts::rvs::INVPRIORITY);
  ASSERT_OK(rvs_tran_start_ctx(ann_, 0, &tid, 7));
  const tid_t other = ann_.begin();
  EXPECT_THAT(watcher_.open_transactions(), ElementsAre(tid, other));
  const oid_t oid = bob_.make(tid, "by bob");
  EXPECT_OK(rvs_tran_abort_ctx(watcher_, other));
  EXPECT_STATUS(rvs_tran_commit_ctx(ann_, other, nullptr), sts::rvs::INVTRANID);

  uint32_t pid, connection, priority, commit_time, creates;
  const auto describe = [&](tid_t which) {
    return rvs_tran_info_ctx(watcher_, which, {}, {}, &pid, &connection, &priority, {},
                             &commit_time, {}, {}, &creates, {});
  };
  ASSERT_OK(describe(tid));
  EXPECT_EQ(std::tie(pid, connection, priority, commit_time, creates),
            std::tuple(getpid(), rvs_connection_number(ann_), 7, 0, 1));
  const ltime time = ann_.commit(tid);
  ASSERT_OK(describe(tid));
  EXPECT_EQ(std::tie(pid, commit_time, creates), std::tuple(0, time, 1));
  EXPECT_STATUS(describe(other), sts::rvs::INVTRANID);
  EXPECT_EQ(ann_.read(oid), "by bob");
}

TEST_F(Transactions, ALockListIsTakenWholeOrNotAtAll) {
  const oid_t held = ann_.make_committed("held");
  const oid_t free = ann_.make_committed("free");
  const oid_t busy = ann_.make_committed("busy");
  ASSERT_OK(bob_.write(bob_.begin(), busy, "bob's"));
  const tid_t tid = ann_.begin();
  using Locks = std::vector<rvs_obj_lock>;
  ASSERT_OK(rvs_obj_locks_ctx(ann_, tid, Locks{{held, kRead}}, 0));

  EXPECT_STATUS(rvs_obj_locks_ctx(ann_, tid, Locks{{free, kWrite}, {held, 3}}, 0),
                sts::rvs::INVLOCKTYPE);
  EXPECT_STATUS(
      rvs_obj_locks_ctx(ann_, tid, Locks{{held, kWrite}, {free, kWrite}, {busy, kRead}}, 0),
      sts::rvs::LOCKTIMEOUT);
  EXPECT_EQ(watcher_.lock_on(held), kRead);
  EXPECT_EQ(watcher_.lock_on(free), 0u);

  uint32_t room[1];
  OutBuffer<uint32_t> versions(room);
  EXPECT_OK(
      rvs_obj_locks_versions_ctx(ann_, tid, Locks{{free, kWrite}, {held, kRead}}, versions, 0));
  EXPECT_THAT(versions.filled(), ElementsAre(testing::Gt(0u)));
  EXPECT_EQ(watcher_.lock_on(free), kWrite);
  EXPECT_OK(rvs_obj_unlocks_ctx(ann_, tid, Locks{{free, kWrite}, {held, kRead}}));
  EXPECT_EQ(watcher_.lock_on(free) + watcher_.lock_on(held), 0u);
}

TEST_F(Transactions, OfKilledClientsVanishWhetherTheyHoldOrWait) {
  const oid_t oid = ann_.make_committed("original");
  const auto start_writer = [&] {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    alarm(kPatience.count());
    BaseClient client(server_);
    client.write(client.begin(), oid, "never committed");
    for (;;) pause();
  };
  const auto kill_writer = [](pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  };
  const auto somebody_waits = [&] {
    CONN_RECORD room[8];
    OutBuffer<CONN_RECORD> connections(room);
    uint32_t count = 0;
    EXPECT_OK(rvs_conn_enum_ctx(watcher_, connections, &count));
    return std::ranges::any_of(connections.filled(), &CONN_RECORD::awaited_tid);
  };

  const pid_t holder = start_writer();
  EXPECT_TRUE(eventually([&] { return watcher_.lock_on(oid) == kWrite; }));
  const std::vector<tid_t> holders = watcher_.open_transactions();
  const pid_t waiter = start_writer();
  EXPECT_TRUE(eventually(somebody_waits));
  kill_writer(waiter);
  EXPECT_TRUE(eventually([&] { return watcher_.open_transactions() == holders; }));

  const tid_t third = bob_.begin();
  auto read = std::async([&] { return bob_.read(oid, 0, third); });
  EXPECT_TRUE(eventually(somebody_waits));
  kill_writer(holder);
  EXPECT_EQ(read.get(), "original");
  EXPECT_OK(bob_.write(third, oid, "third's"));
  bob_.commit(third);
  EXPECT_THAT(watcher_.open_transactions(), IsEmpty());
}

TEST_F(Transactions, AnAbortReachesOneThatIsWaiting) {
  const oid_t first = ann_.make_committed("1");
  const oid_t second = ann_.make_committed("2");
  ASSERT_OK(ann_.write(ann_.begin(), first, "ann's"));
  const tid_t victim = bob_.begin();
  ASSERT_OK(bob_.write(victim, second, "bob's"));
  auto waiter = blocked_write(bob_, victim, first);

  EXPECT_STATUS(rvs_tran_commit_ctx(watcher_, victim, nullptr), sts::rvs::NONESTTRAN);
  EXPECT_OK(rvs_tran_abort_ctx(watcher_, victim));
  EXPECT_STATUS(waiter.get(), sts::rvs::TRANABORTED);
  EXPECT_EQ(watcher_.lock_on(second), 0u);
  EXPECT_STATUS(bob_.write(victim, second, "again"), sts::rvs::INVTRANID);
}

TEST_F(Transactions, ADeadlockAbortsOneAndLetsTheOtherOn) {
  const oid_t first = ann_.make_committed("1");
  const oid_t second = ann_.make_committed("2");
  const tid_t anns = ann_.begin();
  const tid_t bobs = bob_.begin();
  ASSERT_OK(ann_.write(anns, first, "ann's"));
  ASSERT_OK(bob_.write(bobs, second, "bob's"));
  auto waiter = blocked_write(bob_, bobs, first);
  const sts_status outcomes[] = {ann_.write(anns, second, "ann's"), waiter.get()};
  EXPECT_THAT(outcomes, testing::UnorderedElementsAre(sts::OK, sts::rvs::DEADLOCKABORT));
  EXPECT_THAT(watcher_.open_transactions(), ElementsAre(succeeded(outcomes[0]) ? anns : bobs));
}

TEST_F(Transactions, AShutdownEndsEveryWait) {
  const oid_t oid = ann_.make_committed("original");
  ASSERT_OK(ann_.write(ann_.begin(), oid, "ann's"));
  auto waiter = blocked_write(bob_, bob_.begin(), oid);
  const ConnectionPtr listener = server_.connect();
  uint64_t mask = 1;
  ASSERT_OK(rvs_event_subscribe_ctx(listener.get(), &mask));
  auto event = std::async([&] { return rvs_event_wait_ctx(listener.get(), kForever, &mask); });
  server_.restart();
  EXPECT_STATUS(waiter.get(), sts::rvs::DISCONNECT);
  EXPECT_STATUS(event.get(), sts::rvs::DISCONNECT);
  EXPECT_EQ(BaseClient(server_).read(oid), "original");
}

TEST(Events, ReachTheSubscribersWhoAskedForThem) {
  const TestServer server;
  const BaseClient sender(server, "", "", kObjectStorageSurface);
  const BaseClient listener(server, "", "", kObjectStorageSurface);
  const auto notify = [&](uint64_t mask) { EXPECT_OK(rvs_event_notify_ctx(sender, &mask)); };
  constexpr uint64_t kHigh = uint64_t{1} << 40;
  uint64_t mask = kHigh | 0b011;
  EXPECT_STATUS(rvs_event_wait_ctx(listener, 0, &mask), sts::rvs::NOEVTACTIVE);
  mask = kHigh | 0b011;
  ASSERT_OK(rvs_event_subscribe_ctx(listener, &mask));

  notify(0b101);
  notify(kHigh);
  EXPECT_OK(rvs_event_wait_ctx(listener, 0, &mask));
  EXPECT_EQ(mask, kHigh | 0b001);
  notify(0b100);
  EXPECT_STATUS(rvs_event_wait_ctx(listener, 20, &mask), sts::rvs::EVTTIMEOUT);

  auto wait = std::async([&] { return rvs_event_wait_ctx(listener, kForever, &mask); });
  notify(0b010);
  EXPECT_OK(wait.get());
  EXPECT_EQ(mask, 0b010u);
  EXPECT_OK(rvs_event_unsubscribe_ctx(listener));
  EXPECT_STATUS(rvs_event_unsubscribe_ctx(listener), sts::rvs::NOEVTACTIVE);
}

}  // namespace
}  // namespace rv::test
