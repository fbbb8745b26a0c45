/*
 * Checks that a snapshot's locked time keeps old object versions from being collected, and that
 * dropping the snapshot lets them go. The tests declare snapshots or lock times directly, then
 * look at the locked times, the log or the objects as read at the old time.
 */
#include "server/objman/snapshots.h"

#include <gmock/gmock.h>

#include "server/store/trees/cursor.h"
#include "support/engine_test.h"

namespace rv {
namespace {

using test::EngineTest;
using test::raised;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr ObjectSpace kSpace = ObjectSpace::kGeneral;

class Snapshots : public EngineTest {
 protected:
  // Committing with the lock-version option set is what keeps the returned time locked for the
  // snapshot.
  ltime declare(std::string_view name) {
    rur_tran_start(task(), 0);
    EXPECT_TRUE(rur_stime_declare(task(), name));
    return rur_tran_commit(task(), 0, true);
  }

  sts_status undeclare(std::string_view name) {
    ltime time = 0;
    return rur_stime_undeclare(task(), name, time);
  }

  std::vector<ltime> locked() { return vc_needed_versions(env().vc).locked; }
};

TEST_F(Snapshots, KeepThePastUntilTheyAreDropped) {
  constexpr uint32_t kObjects = 200;
  const oid_t class_id = env().default_class;
  const ByteVector old_value(900, 'o');
  std::vector<oid_t> oids;
  commit([&] {
    while (oids.size() < kObjects) {
      oids.push_back(rur_obj_create(task(), kSpace, class_id, old_value));
    }
  });
  const ltime time = declare("before");
  // Odd ids are deleted and even ones overwritten with nothing, so the old bytes survive only as
  // past versions.
  commit([&] {
    for (const oid_t oid : oids) {
      oid % 2 ? rur_obj_delete(task(), kSpace, oid)
              : void(rur_obj_write(task(), kSpace, class_id, oid, {}));
    }
  });
  for (int run = 0; run < 5; ++run) collect();
  restart();
  collect();

  ASSERT_EQ(rur_stime_lookup(task(), "Before").value().time, time);
  rur_qtran_start(task(), time);
  for (const oid_t oid : oids) {
    const ReadPin pin(task(), rur_obj_pin_read(task(), kSpace, oid));
    ASSERT_TRUE(std::ranges::equal(pin.data(), old_value));
  }
  rur_qtran_end(task());

  const size_t pages = bm_stored_pages(env().bm, 1).pages.size();
  commit([&] { EXPECT_EQ(undeclare("before"), sts::OK); });
  collect();
  // With 200 objects the margin is 200 * 9 / 10 = 180, so dropping the snapshot must free more
  // than 180 pages.
  EXPECT_LT(bm_stored_pages(env().bm, 1).pages.size() + kObjects * 9 / 10, pages);
  EXPECT_EQ(raised([&] { rur_qtran_start(task(), time); }), sts::rur::INVQTRAN);
}

TEST_F(Snapshots, AreNamedInUpperCaseAndDroppedOnlyByACommit) {
  const ltime first = declare(std::string(40, 'z'));
  const ltime second = declare("v1");
  rur_tran_start(task(), 0);
  // The forty z's were cut to 31 and upper-cased, so this name is already taken.
  EXPECT_FALSE(rur_stime_declare(task(), std::string(31, 'Z')));
  EXPECT_EQ(undeclare("v2"), sts::rur::NOSUCHSTIME);
  EXPECT_EQ(undeclare("V1"), sts::OK);
  rur_tran_abort(task());
  // The abort took back the removal of V1, so both times are still locked.
  EXPECT_THAT(locked(), ElementsAre(first, second));
  EXPECT_EQ(env().vc.versions.snapshot_count, 2U);

  std::vector<std::string> names;
  MIR_CURSOR cursor;
  while (const auto snapshot = rur_stime_enum(task(), cursor)) names.push_back(snapshot->name);
  EXPECT_THAT(names, ElementsAre("V1", std::string(31, 'Z')));
}

TEST_F(Snapshots, AnOperatorCannotUnlockAVersionUnderItsReaders) {
  const ltime time = declare("held");
  declare("later");
  vc_advance_horizon(env().vc);
  ASSERT_TRUE(vc_lock_version(env().vc, time, VersionUse::kStream, &task()));
  const std::string raw_name = " %lt% " + std::to_string(time);
  EXPECT_EQ(undeclare(raw_name), sts::OK);
  EXPECT_THAT(logged(), HasSubstr("decrement use count 1"));
  // The raw name gave up the snapshot's count, but the stream's own lock still holds the time.
  EXPECT_EQ(locked().front(), time);

  EXPECT_TRUE(vc_unlock_version(env().vc, time, VersionUse::kStream, &task()));
  EXPECT_FALSE(vc_lock_version(env().vc, time, VersionUse::kQuery));
  EXPECT_EQ(undeclare(raw_name), sts::rur::NOSUCHSTIME);
}

TEST_F(Snapshots, ATaskMayHoldMoreTimesThanItKeepsTrackOf) {
  const ltime now = rur_ltime_get(env().clock);
  for (ltime time = now; time < now + 3; ++time) {
    vc_lock_version(env().vc, time, VersionUse::kStream, &task());
  }
  // Running out of room to track the task's locks is only logged; all three times are locked and
  // can be unlocked.
  EXPECT_THAT(logged(), HasSubstr("vc_check_lock failed"));
  EXPECT_THAT(locked(), ElementsAre(now, now + 1, now + 2));
  for (ltime time = now; time < now + 3; ++time) {
    EXPECT_TRUE(vc_unlock_version(env().vc, time, VersionUse::kStream, &task()));
  }
  EXPECT_THAT(locked(), IsEmpty());
}

}  // namespace
}  // namespace rv
