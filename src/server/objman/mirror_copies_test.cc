// Which copy of a mirrored datafile a start takes, when the two have not been written alike.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "server/storage/silo_header.h"
#include "support/bare_database.h"
#include "support/raised.h"

namespace rv::test {
namespace {

using testing::HasSubstr;

const std::string kPrimary = BareDatabase::path_of("/a");
const std::string kMirror = BareDatabase::path_of("/m");

// What a datafile of an older version holds where the last write to both copies is named now.
void forget_last_write_alike(SimulatedDisk::Contents& copy) {
  for (ByteVector* bytes : {&copy.current, &copy.durable}) {
    store(*bytes, kSiloAlikeOffset, std::array<SM_SILO_ALIKE, 2>{});
  }
}

// What a datafile of an older version holds where each run that wrote it alone began is counted
// now.
void forget_where_runs_began(SimulatedDisk::Contents& copy) {
  for (ByteVector* bytes : {&copy.current, &copy.durable}) {
    store(*bytes, kSiloAloneSinceOffset, SM_SILO_ALONE_SINCE{});
  }
}

// The mirror is copied, at a stop or while the server runs, and the primary commits on both copies
// after that. The copy is put in the mirror's place while the primary is away, and runs there
// alone, `runs` times: in one of them it commits more than the primary did since, and the
// collection frees the pages that its first commits wrote, so every page in which the two differ is
// one that it wrote later than the primary wrote its own. Nothing in the pages shows that the
// primary holds what the copy lacks, but the headers name the last write that went to both: the
// start that puts the primary back changes neither copy, and the operator then keeps the primary's
// commits.
TEST(MirrorCopies, ACopyTakenEarlierThatRewroteEveryPageWhereTheyDifferIsNeverTaken) {
  struct Case {
    const char* name;
    int runs;
    int committing_run;
    bool taken_by_an_older_version = false;
    bool taken_while_it_ran = false;
  };
  for (const Case& each :
       {Case{"one run", 1, 0}, Case{"committing first of six runs", 6, 0},
        Case{"committing last of six runs", 6, 5}, Case{"taken by an older version", 1, 0, true},
        Case{"taken while it ran", 6, 5, false, true}}) {
    SCOPED_TRACE(each.name);
    BareDatabase db;
    db.create({{"/a", "/m", 100}});
    const oid_t oid = db.put("before the copy");
    if (!each.taken_while_it_ran) db.close();
    SimulatedDisk::Contents taken = db.disk->file(kMirror);
    taken.durable = taken.current;
    taken.unsynced.clear();
    if (each.taken_by_an_older_version) forget_last_write_alike(taken);
    if (!each.taken_while_it_ran) require(db.recover());
    db.set(oid, "after the copy");
    db.close();

    const SimulatedDisk::Contents kept = db.disk->unplug(kPrimary);
    (void)db.disk->unplug(kMirror);
    db.disk->plug(kMirror, taken);
    std::vector<oid_t> alone;
    for (int run = 0; run < each.runs; ++run) {
      require(db.recover());
      if (run == each.committing_run) {
        for (int i = 0; i < 3; ++i) alone.push_back(db.put(std::string(700, 'c')));
        for (int i = 0; i < 6; ++i) {
          db.set(oid, "the copy's own " + std::to_string(i));
          db.collect(CollectLevel::kThorough);
        }
      }
      db.close();
    }
    const SimulatedDisk::Contents ran_alone = db.disk->file(kMirror);
    db.disk->plug(kPrimary, kept);
    EXPECT_EQ(db.recover(), sts::rur::COPIESDIVERGED);
    EXPECT_THAT(db.logged(),
                HasSubstr("The copy of datafile 1 at /m is ahead of the copy at /a by its header, "
                          "but was last written alike with its mirror"));
    db.env.reset();
    EXPECT_EQ(db.disk->file(kPrimary).durable, kept.durable);
    EXPECT_EQ(db.disk->file(kMirror).durable, ran_alone.durable);

    (void)db.disk->unplug(kMirror);
    require(db.recover());
    EXPECT_EQ(db.get(oid), "after the copy");
    db.close();
  }
}

// Datafiles of older versions name no last write to both copies, and a copy that missed the other's
// writes is brought up to date from it as before.
TEST(MirrorCopies, CopiesOfAnOlderVersionAreBroughtUpToDateAsBefore) {
  BareDatabase db;
  db.create({{"/a", "/m", 100}});
  const oid_t oid = db.put("both");
  db.close();
  SimulatedDisk::Contents missed = db.disk->unplug(kMirror);
  forget_last_write_alike(db.disk->file(kPrimary));
  forget_last_write_alike(missed);
  require(db.recover());
  db.set(oid, "primary alone");
  db.close();
  forget_last_write_alike(db.disk->file(kPrimary));

  db.disk->plug(kMirror, missed);
  require(db.recover());
  EXPECT_EQ(db.get(oid), "primary alone");
  db.close();
  EXPECT_EQ(db.disk->file(kPrimary).durable, db.disk->file(kMirror).durable);
}

// The primary runs while the mirror is away, and is copied. The copy is put in the mirror's place
// while the primary is away, and commits there alone, with the collection, so every page in which
// the two differ is one that it wrote later. Where the run that the copy was taken of went on
// writing the primary, the primary holds what the copy lacks, and the start that puts it back
// changes neither copy; where that run wrote it no more, the primary is an older state of the copy,
// and is brought up to date from it.
// A server of an older version counted no beginnings of runs: where one wrote the primary alone,
// the run that starts the copy counts its own, which shows the same; where one started the copy,
// nothing shows that the primary's run wrote it no more after the copy, and the start refuses the
// two.
TEST(MirrorCopies, ACopyOfACopyRunningAloneIsTakenOnlyOverWhatItWasTakenFrom) {
  struct Case {
    const char* name;
    bool went_on;
    bool primary_by_an_older_version = false;
    bool copy_by_an_older_version = false;
  };
  for (const Case& each :
       {Case{"the primary went on after the copy", true}, Case{"copied at a stop", false},
        Case{"an older version went on after the copy", true, true},
        Case{"copied at a stop of an older version", false, true},
        Case{"copied at a stop, started by an older version", false, true, true},
        Case{"went on, started by an older version", true, true, true}}) {
    SCOPED_TRACE(each.name);
    const bool went_on = each.went_on;
    const bool brought_up_to_date = !went_on && !each.copy_by_an_older_version;
    BareDatabase db;
    db.create({{"/a", "/m", 100}});
    const oid_t oid = db.put("both");
    db.close();
    (void)db.disk->unplug(kMirror);
    require(db.recover());
    db.set(oid, "the primary alone");
    if (!went_on) db.close();
    SimulatedDisk::Contents taken = db.disk->file(kPrimary);
    taken.durable = taken.current;
    taken.unsynced.clear();
    taken.is_open = false;
    if (went_on) {
      db.set(oid, "the primary after the copy");
      db.close();
    }
    if (each.primary_by_an_older_version) {
      for (SimulatedDisk::Contents* copy : {&taken, &db.disk->file(kPrimary)}) {
        forget_where_runs_began(*copy);
      }
    }

    const SimulatedDisk::Contents kept = db.disk->unplug(kPrimary);
    db.disk->plug(kMirror, taken);
    require(db.recover());
    for (int i = 0; i < 3; ++i) (void)db.put(std::string(700, 'c'));
    for (int i = 0; i < 6; ++i) {
      db.set(oid, "the copy's own " + std::to_string(i));
      db.collect(CollectLevel::kThorough);
    }
    db.close();
    if (each.copy_by_an_older_version) forget_where_runs_began(db.disk->file(kMirror));
    const SimulatedDisk::Contents ran_alone = db.disk->file(kMirror);
    db.disk->plug(kPrimary, kept);
    if (brought_up_to_date) {
      require(db.recover());
      EXPECT_EQ(db.get(oid), "the copy's own 5");
      db.close();
      EXPECT_TRUE(db.disk->file(kPrimary).durable == db.disk->file(kMirror).durable);
      continue;
    }
    EXPECT_EQ(db.recover(), sts::rur::COPIESDIVERGED);
    db.env.reset();
    EXPECT_TRUE(db.disk->file(kPrimary).durable == kept.durable);
    EXPECT_TRUE(db.disk->file(kMirror).durable == ran_alone.durable);
    (void)db.disk->unplug(kMirror);
    require(db.recover());
    EXPECT_EQ(db.get(oid), went_on ? "the primary after the copy" : "the primary alone");
    db.close();
  }
}

// The primary runs alone, is copied at a stop, and runs alone `later` more times, each committing.
// The copy put in the mirror's place is an older state of the primary; a header names the last
// four runs that wrote the copy alone, and once the run that the copy names has gone from the
// primary's, nothing shows that: the start refuses the two and writes neither, and the operator's
// choice of the primary then brings it up.
TEST(MirrorCopies, AnOlderStateIsKnownForFourRunsAlone) {
  for (const int later : {3, 4}) {
    SCOPED_TRACE(testing::Message() << later << " runs alone after the copy");
    BareDatabase db;
    db.create({{"/a", "/m", 100}});
    const oid_t oid = db.put("both");
    db.close();
    (void)db.disk->unplug(kMirror);
    require(db.recover());
    db.set(oid, "alone 0");
    db.close();
    const SimulatedDisk::Contents taken = db.disk->file(kPrimary);
    for (int run = 1; run <= later; ++run) {
      require(db.recover());
      db.set(oid, "alone " + std::to_string(run));
      db.close();
    }
    const std::string last = "alone " + std::to_string(later);
    const SimulatedDisk::Contents primary = db.disk->file(kPrimary);
    db.disk->plug(kMirror, taken);
    if (later < 4) {
      require(db.recover());
      EXPECT_EQ(db.get(oid), last);
      db.close();
      EXPECT_TRUE(db.disk->file(kPrimary).durable == db.disk->file(kMirror).durable);
      continue;
    }
    EXPECT_EQ(db.recover(), sts::rur::COPIESDIVERGED);
    db.env.reset();
    EXPECT_TRUE(db.disk->file(kPrimary).durable == primary.durable);
    EXPECT_TRUE(db.disk->file(kMirror).durable == taken.durable);
    (void)db.disk->unplug(kMirror);
    require(db.recover());
    EXPECT_EQ(db.get(oid), last);
    db.close();
  }
}

// The mirror fails at each change to the disk in turn while commits go on, and a power loss or a
// crash of the server comes at each change after: whichever header each copy is left with, the
// start with both takes the copy that went on, whether the header write that named a new last write
// to both reached the failed copy or not.
TEST(MirrorCopies, ACopyThatFailedAtAnyChangeIsBroughtUpToDateAfterAnyCrash) {
  const auto value = [](size_t commit) { return "commit " + std::to_string(commit); };
  std::mt19937 random(5);
  size_t starts = 0;
  for (int failing_at = 1;; ++failing_at) {
    SCOPED_TRACE(testing::Message() << "the mirror fails at change " << failing_at);
    BareDatabase db;
    db.options.storage.settle_after = {};
    db.create({{"/a", "/m", 100}});
    const oid_t oid = db.put(value(0));
    struct Crash {
      std::unique_ptr<SimulatedDisk> disk;
      size_t acknowledged;
    };
    std::vector<Crash> crashes;
    size_t acknowledged = 0;
    int changes = 0;
    db.disk->before_change = [&] {
      if (++changes == failing_at) db.disk->file(kMirror).fails = true;
      if (changes < failing_at) return;
      crashes.push_back({db.disk->after_power_loss(random), acknowledged});
      crashes.push_back({db.disk->after_kill(), acknowledged});
    };
    for (size_t commit = 1; commit <= 3; ++commit) {
      db.set(oid, value(commit));
      acknowledged = commit;
    }
    db.disk->before_change = {};
    const bool failed_within = changes >= failing_at;
    db.close();
    if (!failed_within) break;
    crashes.push_back({std::move(db.disk), acknowledged});

    for (Crash& crash : crashes) {
      crash.disk->file(kMirror).fails = false;
      BareDatabase after(std::move(crash.disk));
      ASSERT_EQ(after.recover(), sts::OK) << after.logged();
      const std::optional<std::string> found = after.get(oid);
      EXPECT_TRUE(found == value(crash.acknowledged) || found == value(crash.acknowledged + 1));
      after.close();
      ++starts;
    }
  }
  EXPECT_GT(starts, 100u);
}

}  // namespace
}  // namespace rv::test
