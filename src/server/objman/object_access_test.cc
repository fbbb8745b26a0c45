/*
 * Checks which version of an object each reader gets, which writes are refused, how many pins a
 * task may hold and what an abort leaves behind. Each test starts from a newly created database.
 * Some work runs inside a callback whose transaction then commits, while the abort tests start and
 * end their transactions by hand. What must outlast a restart is asked for again after a crash.
 */
#include <gtest/gtest.h>

#include "server/objman/locks.h"
#include "support/bare_database.h"
#include "support/raised.h"

namespace rv::test {
namespace {

// The largest value a page can hold. The overhead already includes the header of the first slot,
// so only later slots pay for theirs out of this budget.
constexpr uint32_t kBudget = BareDatabase::kPageSize - kPageOverhead;

class ObjectAccess : public testing::Test {
 protected:
  ObjectAccess() { db.create(); }
  BareDatabase db;
};

TEST_F(ObjectAccess, EachReaderSeesItsOwnVersion) {
  // A commit on another object gives a time at which the object below does not exist yet.
  const ltime before = db.set(db.put("other"), "");
  const oid_t oid = db.put("one");
  const ltime second = db.set(oid, "two");
  const ltime deleted = db.commit([&](rur_task& task) {
    for (const char letter : {'T', 'W'}) {
      // The first pass copies the committed "two" into a new slot, giving "Two". The second finds
      // the transaction's own unstamped version and reopens it, giving "Wwo" without another slot.
      WritePin(task, rur_obj_pin_update(task, kGeneral, oid)).data()[0] = letter;
    }
    EXPECT_EQ(task.tran->slots, 1u) << "its own version is changed in place";
    EXPECT_EQ(as_text(ReadPin(task, rur_obj_pin_read(task, kGeneral, oid)).data()), "Wwo");
    EXPECT_EQ(db.get(oid), "two");
    // The newest version is the task's own and has no commit time yet, which the probe reports as
    // false.
    EXPECT_FALSE(rur_obj_probe_version(task, kGeneral, oid, kNewestVersion));
    rur_obj_delete(task, kGeneral, oid);
    EXPECT_EQ(raised([&] { rur_obj_pin_update(task, kGeneral, oid); }), sts::rur::OBJDELETED);
  });

  for (const bool restarted : {false, true}) {
    if (restarted) db.crash();
    EXPECT_EQ(rur_om_obj_check(kGeneral, db.env->om, oid, before), sts::rur::OBJNOTFOUND);
    // A version is visible from its own commit time onwards, so one tick earlier still reads
    // "one".
    EXPECT_EQ(db.get(oid, second - 1), "one");
    EXPECT_EQ(db.get(oid, second), "two");
    EXPECT_EQ(rur_om_obj_check(kGeneral, db.env->om, oid, deleted), sts::rur::OBJDELETED);
  }
}

TEST_F(ObjectAccess, RefusesWhatItCannotStore) {
  const oid_t oid = db.put("value");
  db.commit([&](rur_task& task) {
    const auto make = [&](ObjectSpace space, oid_t class_id, oid_t id, size_t size = 0) {
      return rur_obj_make_id(task, space, class_id, id, ByteVector(size));
    };
    EXPECT_EQ(make(kGeneral, kPlainClass, 0), sts::rur::INVOBJID);
    EXPECT_EQ(make(kGeneral, kPlainClass, oid + 1), sts::rur::INVOBJID);
    EXPECT_EQ(make(kGeneral, kPlainClass, oid), sts::rur::OBJEXISTS);
    EXPECT_EQ(make(kGeneral, slot_class::kManagedObject, 7), sts::rur::INVOBJECT);
    EXPECT_EQ(make(kGeneral, kPlainClass, 7, kBudget + 1), sts::rur::OBJTOOBIG);
    EXPECT_EQ(make(kGeneral, kPlainClass, 7, kBudget), sts::OK);
    // Relationship ids are not held to the last id given out, so 9000 passes. The restart then
    // raises the last attribute id to it as well.
    EXPECT_EQ(make(ObjectSpace::kRelationships, slot_class::kRelationshipPart, 9000), sts::OK);
    EXPECT_EQ(raised([&] { rur_obj_delete(task, kGeneral, 100); }), sts::rur::INVOBJDELETE);

    EXPECT_EQ(raised([&] { rur_obj_pin_replace(task, kGeneral, oid, kPlainClass, kBudget + 1); }),
              sts::rur::OBJTOOBIG);
    // The refused replacement had already taken the write lock. It is given up again because no
    // version followed.
    EXPECT_EQ(rur_obj_write_owner(task, kGeneral, oid), 0u);
    std::array<uint8_t, 4> small;
    EXPECT_EQ(raised([&] { rur_obj_read_into(task, kGeneral, oid, small); }),
              sts::rur::OBJTOOBIGFORBUF);

    // A replica may create an id that already exists, so the call refused above now supersedes
    // "value" with two zero bytes.
    db.env->replication.replica = true;
    EXPECT_EQ(make(kGeneral, kPlainClass, oid, 2), sts::OK);
  });
  db.crash();
  EXPECT_EQ(db.get(oid), std::string(2, '\0'));
  EXPECT_EQ(db.env->ids.last_oid(ObjectSpace::kAttributes), 9000u);

  // Leaves exactly one id to give out.
  rur_oid_raise(db.env->ids, kGeneral, kLargestId - 1);
  EXPECT_EQ(db.put("the last id"), kLargestId);
  EXPECT_EQ(raised([&] { db.put(""); }), sts::rur::EXCSURROGATE);
}

TEST_F(ObjectAccess, PinListsHaveLimits) {
  db.commit([&](rur_task& task) {
    // An empty object at the very end of its page.
    rur_obj_create(task, kGeneral, kPlainClass, ByteVector(kBudget - 24 - 200));
    // After the first slot 224 bytes are left, enough for the page to stay the transaction's held
    // page. This slot takes 24 + 176 = 200 of them, and the header of the empty object takes the
    // last 24.
    rur_obj_create(task, kGeneral, kPlainClass, ByteVector(200 - 24));
    const oid_t oid = rur_obj_create(task, kGeneral, kPlainClass, {});
    ASSERT_EQ(task.tran->pages.size(), 1u);

    const uint8_t* object = nullptr;
    // At its limit a read list grows once to its capacity, twice the requested size if the cache
    // is large enough. A write list does not grow.
    while (succeeded(rur_obj_pin_try(task, kGeneral, oid, object))) {
    }
    EXPECT_EQ(task.read_pins.entries.size(), 2 * db.options.pin_list_size);
    EXPECT_EQ(raised([&] {
                for (;;) rur_obj_pin_update(task, kGeneral, oid);
              }),
              sts::rur::PINLISTFULL);
    EXPECT_EQ(task.write_pins.entries.size(), db.options.pin_list_size);

    rur_pinlist_unpin_all(db.env->om, task.read_pins);
    rur_pinlist_release_all(db.env->om, task.write_pins);
    EXPECT_EQ(bm_header(db.env->bm, task.tran->pages[0]).pins, 0u);
    // The list is searched by address alone, so a pointer that is no longer pinned is never read
    // through.
    EXPECT_EQ(raised([&] { rur_obj_unpin(task, object); }), sts::rur::OBJNOTPINNED);
  });
}

TEST_F(ObjectAccess, APinOutlivesTheAbortOfItsVersion) {
  const rur_internal_task task(*db.env);
  rur_tran_start(*task, 0);
  const oid_t oid = rur_obj_create(*task, kGeneral, kPlainClass, text_bytes("aborted"));
  ReadPin pin(*task, rur_obj_pin_read(*task, kGeneral, oid));
  rur_tran_abort(*task);

  rur_tran_start(*task, 0);
  // Takes a page while the aborted one is still pinned, which would show if the pinned frame were
  // reused.
  rur_obj_create(*task, kGeneral, kPlainClass, text_bytes("another"));
  EXPECT_EQ(as_text(pin.data()), "aborted");
  // The pin has to go before the count below, since it keeps its page in use.
  pin.reset();
  rur_tran_abort(*task);
  EXPECT_EQ(bm_cache_stats(db.env->bm).in_use, 0u);
  EXPECT_EQ(sot_collect_stats(db.env->sot).allocated_kb, 0u);
}

// The abort leaves the object's part of the table vacant, and the table lets it go.
TEST_F(ObjectAccess, AnIdIsMadeAgainAfterItsAbortedCreation) {
  const uint64_t objects = sot_collect_stats(db.env->sot).single_version_objects;
  oid_t oid = 0;
  {
    const rur_internal_task task(*db.env);
    rur_tran_start(*task, 0);
    oid = rur_obj_create(*task, kGeneral, kPlainClass, text_bytes("aborted"));
    rur_tran_abort(*task);
  }
  EXPECT_FALSE(rur_om_obj_visible(kGeneral, db.env->om, oid, kNewestCommitted));

  db.commit([&](rur_task& task) {
    // The abort did not take back the id, so it is still within the range given out, and no
    // version or writer is left to make it count as existing.
    EXPECT_EQ(rur_obj_make_id(task, kGeneral, kPlainClass, oid, text_bytes("again")), sts::OK);
  });
  EXPECT_EQ(db.get(oid), "again");
  EXPECT_EQ(sot_collect_stats(db.env->sot).single_version_objects, objects + 1);
}

}  // namespace
}  // namespace rv::test
