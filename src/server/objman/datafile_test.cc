// The storage manager's handling of datafiles and mirrors, seen through a whole database.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "runtime/partition.h"
#include "server/storage/page_format.h"
#include "server/storage/silo.h"
#include "server/storage/silo_header.h"
#include "support/bare_database.h"
#include "support/raised.h"
#include "support/scratch.h"

namespace rv::test {
namespace {

using testing::HasSubstr;
using testing::Not;

class Datafiles : public testing::Test {
 protected:
  void damage(const std::string& location, std::string_view value) {
    const std::string path = BareDatabase::path_of(location);
    db.disk->damage(path, as_text(db.disk->file(path).current).find(value));
  }
  void lose(const std::string& location) {
    require(db.disk->remove(BareDatabase::path_of(location), {}));
  }
  SM_SILO_HEADER header_of(const std::string& location) {
    SM_SILO_HEADER header;
    require(sm_silo_parse_header(db.disk->file(BareDatabase::path_of(location)).durable, header));
    return header;
  }
  sts_status remove_datafile(const std::string& location) {
    const sts_status status = sm_silo_delete(db.env->sm, location);
    return failed(status) ? status
                          : sm_server_event_wait(db.env->events, ServerEvent::kSiloDestroy);
  }

  BareDatabase db;
};

TEST_F(Datafiles, ADamagedPageIsReportedAndNeverReturned) {
  db.create();
  const oid_t oid = db.put("precious");
  const oid_t other = db.put("unharmed");
  db.restart();
  damage("/a", "precious");
  EXPECT_EQ(raised([&] { db.get(oid); }), sts::rur::INVPAGE);
  db.collect();
  EXPECT_THAT(db.logged(), HasSubstr("VCTASKEXCEP"));
  EXPECT_EQ(db.get(other), "unharmed");

  db.close();
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(db.recover(), sts::rur::INVPAGE);
    db.close();
  }
  db.disk->file("/a/T.dat").current.resize(BareDatabase::kPageSize);
  EXPECT_EQ(db.recover(), sts::rur::INVPAGE);
}

// The second pass of a restart reads a large datafile in parts, a thread for each: what every part
// holds must come back, the versions of an object that lie in two parts among it, and a damaged
// page in a later part must fail the start as in the first.
TEST_F(Datafiles, ALargeDatafileIsReadInPartsAndLosesNothing) {
  constexpr int kObjects = 20000;  // a page each, enough for several parts
  constexpr int kPerCommit = 2000;
  db.create();
  const auto value_of = [](int n, int round) {
    return std::to_string(n) + '.' + std::to_string(round) + std::string(800, 'v');
  };
  std::vector<oid_t> oids;
  for (int first = 0; first < kObjects; first += kPerCommit) {
    db.commit([&](rur_task& task) {
      for (int n = first; n < first + kPerCommit; ++n) {
        oids.push_back(rur_obj_create(task, kGeneral, kPlainClass, text_bytes(value_of(n, 0))));
      }
    });
  }
  const ltime before = db.commit([&](rur_task& task) {
    for (int n = 0; n < kObjects; n += 7) {
      rur_obj_write(task, kGeneral, kPlainClass, oids[n], text_bytes(value_of(n, 1)));
    }
  });
  db.restart();
  for (int n = 0; n < kObjects; ++n) {
    ASSERT_EQ(db.get(oids[n]), value_of(n, n % 7 == 0 ? 1 : 0)) << n;
    if (n % 7 == 0) {
      ASSERT_EQ(db.get(oids[n], before - 1), value_of(n, 0)) << n;
    }
  }

  damage("/a", value_of(kObjects - 3, 0));
  db.close();
  EXPECT_EQ(db.recover(), sts::rur::INVPAGE);
}

// A crash can tear only a page that was being written, and the pages of an acknowledged commit
// were synced before it was acknowledged. Any other damaged page is the device's, and a restart
// after a crash refuses it as it would after a clean stop, whatever its sectors look like.
TEST_F(Datafiles, ARestartAfterACrashEmptiesOnlyThePagesThatCanHaveBeenInFlight) {
  const std::string path = BareDatabase::path_of("/a");
  const auto page_of = [&](const ByteVector& file, std::string_view value) {
    return static_cast<uint32_t>(as_text(file).find(value) / BareDatabase::kPageSize);
  };
  // What a write leaves of which the first sector never arrived: the free page's is still there.
  const auto tear = [&](ByteVector& file, uint32_t page) {
    ByteVector empty(BareDatabase::kPageSize);
    sm_format_empty_page(db.env->sm, empty.data(), page_id_make(1, page), 0);
    std::copy_n(empty.begin(), kAtomicSector, file.begin() + page * BareDatabase::kPageSize);
  };
  // The server alone stops: every write that it made reaches the disk.
  const auto start_from = [&](const ByteVector& image) {
    db.env.reset();
    db.disk = std::make_unique<SimulatedDisk>();
    require(db.disk->save_configuration({"/a", "", 100}));
    std::unique_ptr<RASS_FILE> handle;
    require(db.disk->create(path, {}, handle));
    handle.reset();
    SimulatedDisk::Contents& file = db.disk->file(path);
    file.current = file.durable = image;
    return db.recover();
  };

  // Each fills more than a sector of its page.
  const std::string precious = "precious" + std::string(600, 'p');
  db.create({{"/a", "", 100}});
  const oid_t oid = db.put(precious);
  std::optional<ByteVector> in_flight;  // the disk as the sync of the next commit begins
  db.disk->before_change = [&] {
    const ByteVector& file = db.disk->file(path).current;
    if (!in_flight && as_text(file).find("later") != std::string::npos) in_flight = file;
  };
  const oid_t later = db.put("later" + std::string(600, 'l'));
  db.disk->before_change = {};
  const ByteVector acknowledged = db.disk->file(path).current;
  ASSERT_TRUE(in_flight);
  const uint32_t first = page_of(acknowledged, "precious");
  const uint32_t last = page_of(acknowledged, "later");
  ASSERT_NE(first, last);

  // Either commit's page, the last one's too, damaged as a torn write would have left it.
  for (const uint32_t page : {first, last}) {
    ByteVector image = acknowledged;
    tear(image, page);
    EXPECT_EQ(start_from(image), sts::rur::INVPAGE);
    EXPECT_THAT(db.logged(), HasSubstr(sts_msg(sts::rur::INVPAGE, page_id_make(1, page))));
    EXPECT_THAT(db.logged(), Not(HasSubstr("is made empty")));
  }

  // The crash came while the second commit was being synced: its page may be torn, and is
  // emptied, but the first one's may not.
  ByteVector image = *in_flight;
  tear(image, first);
  EXPECT_EQ(start_from(image), sts::rur::INVPAGE);
  image = *in_flight;
  tear(image, last);
  require(start_from(image));
  EXPECT_THAT(db.logged(), HasSubstr("is made empty"));
  EXPECT_EQ(db.get(oid), precious);
  EXPECT_EQ(db.get(later), std::nullopt);
}

// Each header copy carries a check of itself and the static part. A copy that fails it is not
// used; with no copy left the start names the file. Datafiles of older versions have no check.
TEST_F(Datafiles, AHeaderCopyThatFailsItsCheckIsNotUsed) {
  const std::string path = BareDatabase::path_of("/a");
  const auto in_use = [](const ByteVector& file) {
    const auto fixed = load<SM_SILO_STATIC>(file);
    return size_t{static_cast<uint16_t>(fixed.dynamic_offsets[fixed.selector])};
  };
  const struct {
    const char* damage;
    std::function<void(ByteVector&)> change;
    sts_status start;
  } cases[] = {
      {"the devices of the copy in use",
       [&](ByteVector& file) {
         std::fill_n(&file[in_use(file) + offsetof(SM_SILO_DYNAMIC, right_device)], 16, 'z');
       },
       sts::OK},
      {"the highest page of the copy in use",
       [&](ByteVector& file) {
         file[in_use(file) + offsetof(SM_SILO_DYNAMIC, high_water)] ^= 0x40;
       },
       sts::OK},
      {"the version in the static part",
       [](ByteVector& file) { file[offsetof(SM_SILO_STATIC, version) + 1] ^= 0x40; },
       sts::rur::INVFILEHEADER},
      {"both copies",
       [](ByteVector& file) {
         for (const size_t copy : SM_SILO_STATIC{}.dynamic_offsets) file[copy + 200] ^= 1;
       },
       sts::rur::INVFILEHEADER},
      {"nothing, in a datafile of a version without checks",
       [](ByteVector& file) {
         for (const size_t copy : SM_SILO_STATIC{}.dynamic_offsets) {
           store(file, copy + kSiloCopySize, uint32_t{0});
         }
       },
       sts::OK},
  };
  for (const auto& [damage, change, start] : cases) {
    SCOPED_TRACE(damage);
    db.env.reset();
    db.disk = std::make_unique<SimulatedDisk>();
    db.create();
    const oid_t oid = db.put("precious");
    db.set(oid, "precious, and changed");
    // The server alone stops: its writes have all reached the disk.
    db.env.reset();
    SimulatedDisk::Contents& file = db.disk->file(path);
    file.durable = file.current;
    change(file.durable);
    file.current = file.durable;

    const size_t earlier = db.logged().size();
    EXPECT_EQ(db.recover(), start);
    const std::string logged = db.logged().substr(earlier);
    const bool other_copy = start == sts::OK && std::string_view(damage).starts_with("the ");
    EXPECT_EQ(logged.find("is damaged, and its other copy is taken instead") != std::string::npos,
              other_copy);
    if (failed(start)) {
      EXPECT_THAT(logged, HasSubstr("Failed to open file at /a"));
      continue;
    }
    EXPECT_EQ(db.get(oid), "precious, and changed");
    db.restart();
    EXPECT_EQ(db.get(oid), "precious, and changed");
  }
}

// The other copy is the header before the last one, which may not count the pages that the last
// one added. The start finds them as the formatted pages that they are, and what they hold stays.
TEST_F(Datafiles, TheOtherHeaderCopyMissesNoFormattedPage) {
  const std::string path = BareDatabase::path_of("/a");
  db.create();
  std::vector<oid_t> oids;
  for (int i = 0; i < 40; ++i)
    oids.push_back(db.put(std::string(800, static_cast<char>('a' + i % 26))));
  db.env.reset();
  SimulatedDisk::Contents& file = db.disk->file(path);
  file.durable = file.current;

  SM_SILO_HEADER header;
  require(sm_silo_parse_header(file.durable, header));
  ASSERT_GT(header.extra.file_pages, 64u);
  SM_SILO_HEADER before = header;
  before.fixed.selector ^= 1;
  before.extra.file_pages = 8;
  sm_silo_store_dynamic(file.durable, before);
  file.durable[header.fixed.dynamic_offsets[header.fixed.selector] + 200] ^= 1;
  file.current = file.durable;

  require(db.recover());
  EXPECT_THAT(db.logged(), HasSubstr("is damaged, and its other copy is taken instead"));
  for (size_t i = 0; i < oids.size(); ++i) {
    EXPECT_EQ(db.get(oids[i]), std::string(800, static_cast<char>('a' + i % 26))) << i;
  }
  EXPECT_EQ(sm_silo(db.env->sm, 1)->header().extra.file_pages, header.extra.file_pages);
}

TEST_F(Datafiles, ADamagedPageIsServedFromTheMirrorAndMendedAtTheNextStart) {
  db.create({{"/a", "/m", 100}});
  const oid_t oid = db.put("precious");
  db.restart();
  damage("/a", "precious");
  EXPECT_EQ(db.get(oid), "precious");
  db.restart();
  db.close();
  lose("/m");
  require(db.recover());
  EXPECT_EQ(db.get(oid), "precious");
}

TEST_F(Datafiles, ACopyThatFailedIsBroughtLevelBeforeItIsRead) {
  for (const auto& [failing, sound] : {std::pair{"/a", "/m"}, {"/m", "/a"}}) {
    db.env.reset();
    db.disk = std::make_unique<SimulatedDisk>();
    db.create({{"/a", "/m", 100}});
    const oid_t oid = db.put("old");
    db.disk->file(BareDatabase::path_of(failing)).fails = true;
    db.set(oid, "new");
    db.crash();
    EXPECT_EQ(db.get(oid), "new");

    db.close();
    lose(sound);
    require(db.recover());
    EXPECT_EQ(db.get(oid), "new");
    EXPECT_THAT(db.logged(), HasSubstr(std::string("Failed to open file at ") + sound));
  }
}

// The primary runs alone and is killed, then the mirror alone: each has commits that the other
// lacks, so the start takes neither, and runs on the copy that the operator leaves in place. A copy
// that ran alone while the other was away is the one taken. The operator then copies it over the
// other's place: copies that hold the same pages are alike, whatever each did alone.
TEST_F(Datafiles, CopiesThatEachRanAloneAreLeftToTheOperator) {
  const std::string primary = BareDatabase::path_of("/a");
  const std::string mirror = BareDatabase::path_of("/m");
  db.create({{"/a", "/m", 100}});
  const oid_t oid = db.put("both");
  db.restart();
  db.close();
  // Starts without the copy at `away`, commits, is killed, and gives back what was away.
  const auto run_without = [&](const std::string& away, const char* value) {
    SimulatedDisk::Contents kept = db.disk->unplug(away);
    require(db.recover());
    db.set(oid, value);
    db.env.reset();
    return kept;
  };

  db.disk->plug(mirror, run_without(mirror, "primary alone"));
  require(db.recover());
  EXPECT_EQ(db.get(oid), "primary alone");
  db.close();

  db.disk->plug(mirror, run_without(mirror, "primary alone again"));
  db.disk->plug(primary, run_without(primary, "mirror alone"));
  EXPECT_EQ(db.recover(), sts::rur::COPIESDIVERGED);
  EXPECT_THAT(db.logged(), HasSubstr("Each copy of a datafile ran without the other"));
  db.env.reset();

  // The operator keeps the mirror's commits.
  const SimulatedDisk::Contents moved_away = db.disk->unplug(primary);
  require(db.recover());
  EXPECT_EQ(db.get(oid), "mirror alone");
  db.close();

  SimulatedDisk::Contents copied = db.disk->file(mirror);
  copied.unsynced.clear();
  copied.current = copied.durable;
  db.disk->plug(primary, copied);
  require(db.recover());
  EXPECT_THAT(db.logged(), HasSubstr("hold the same pages: they are taken as alike"));
  EXPECT_EQ(db.get(oid), "mirror alone");
  db.set(oid, "both again");
  db.close();
  EXPECT_EQ(db.disk->file(primary).durable, db.disk->file(mirror).durable);
}

// The mirror is lost, and the primary runs alone. A copy of it, taken while it ran or after it
// stopped, is put in the mirror's place once the primary has written more: no run has written that
// copy since, so it is an older state of the primary, which the start brings up to date, wherever a
// crash or a power loss stops it. A copy that a run has written since holds commits of its own,
// and the start refuses it.
TEST_F(Datafiles, ACopyThatNoRunWroteSinceItWasTakenIsBroughtUpToDate) {
  const std::string primary = BareDatabase::path_of("/a");
  const std::string mirror = BareDatabase::path_of("/m");
  // What a copy of the file holds, taken as the server writes it.
  const auto copy_of = [&](const std::string& path) {
    SimulatedDisk::Contents copy = db.disk->file(path);
    copy.durable = copy.current;
    copy.unsynced.clear();
    copy.is_open = false;
    return copy;
  };
  for (const bool after_a_stop : {false, true}) {
    SCOPED_TRACE(after_a_stop ? "copied after a stop" : "copied while it ran");
    db.env.reset();
    db.disk = std::make_unique<SimulatedDisk>();
    db.create({{"/a", "/m", 100}});
    const oid_t oid = db.put("both");
    db.restart();
    db.close();
    (void)db.disk->unplug(mirror);
    require(db.recover());
    db.set(oid, "alone");
    if (after_a_stop) {
      db.close();
      require(db.recover());
    }
    SimulatedDisk::Contents taken = copy_of(primary);
    db.set(oid, "alone, later");
    db.close();

    // Every moment of the start that brings the copy up to date is one where it may end.
    db.disk->plug(mirror, taken);
    std::vector<std::unique_ptr<SimulatedDisk>> ends;
    std::mt19937 random(7);
    db.disk->after_write = [&](const std::string&) {
      ends.push_back(db.disk->after_kill());
      ends.push_back(db.disk->after_power_loss(random));
    };
    require(db.recover());
    db.disk->after_write = nullptr;
    EXPECT_THAT(db.logged(), HasSubstr("is an older state of the other copy, and is brought up "
                                       "to date from it"));
    EXPECT_EQ(db.get(oid), "alone, later");
    db.close();
    EXPECT_EQ(db.disk->file(primary).durable, db.disk->file(mirror).durable);
    ASSERT_GT(ends.size(), 4u);
    for (size_t end = 0; end < ends.size(); ++end) {
      SCOPED_TRACE(testing::Message() << "ended after write " << end / 2 << " of the start");
      db.env.reset();
      db.disk = std::move(ends[end]);
      require(db.recover());
      EXPECT_EQ(db.get(oid), "alone, later");
      db.close();
      EXPECT_EQ(db.disk->file(primary).durable, db.disk->file(mirror).durable);
    }

    // The copy runs alone in turn, and then holds what the primary lacks.
    SimulatedDisk::Contents copy = copy_of(primary);
    (void)db.disk->unplug(mirror);
    require(db.recover());
    db.set(oid, "primary's own");
    db.close();
    SimulatedDisk::Contents kept = db.disk->unplug(primary);
    db.disk->plug(mirror, copy);
    require(db.recover());
    db.set(oid, "the copy's own");
    db.close();
    db.disk->plug(primary, kept);
    EXPECT_EQ(db.recover(), sts::rur::COPIESDIVERGED);
    db.env.reset();
    EXPECT_EQ(db.disk->file(primary).durable, kept.durable);
  }
}

// A copy taken earlier and put in the other's place, which then ran alone while the other was away,
// is no older state of the copy that holds the later commits, whether it committed alone or was
// only started, which its header counts as much: the start overwrites neither.
TEST_F(Datafiles, ACopyTakenEarlierIsNeverTakenOverTheCopyWithLaterCommits) {
  const std::string primary = BareDatabase::path_of("/a");
  const std::string mirror = BareDatabase::path_of("/m");
  for (const auto& [commits_alone, objects] : {std::pair{false, 20}, {true, 20}, {true, 1}}) {
    SCOPED_TRACE(testing::Message()
                 << (commits_alone ? "it committed alone" : "it only started alone") << ", "
                 << objects << " object(s) later");
    db.env.reset();
    db.disk = std::make_unique<SimulatedDisk>();
    db.create({{"/a", "/m", 100}});
    const oid_t oid = db.put("before the copy");
    db.close();
    SimulatedDisk::Contents taken = db.disk->file(mirror);
    taken.is_open = false;

    require(db.recover());
    db.set(oid, "after the copy");
    std::vector<oid_t> later;
    for (int i = 0; i < objects; ++i) later.push_back(db.put(std::string(800, 'l')));
    db.close();

    SimulatedDisk::Contents kept = db.disk->unplug(primary);
    (void)db.disk->unplug(mirror);
    db.disk->plug(mirror, taken);
    for (int start = 0; start < 3; ++start) {
      require(db.recover());
      EXPECT_EQ(db.get(oid), commits_alone && start > 0 ? "the copy's own" : "before the copy");
      if (commits_alone && start == 0) db.set(oid, "the copy's own");
      db.close();
    }
    SimulatedDisk::Contents alone = db.disk->file(mirror);
    db.disk->plug(primary, kept);
    EXPECT_EQ(db.recover(), sts::rur::COPIESDIVERGED);
    EXPECT_THAT(db.logged(), HasSubstr("is behind the copy at /m by its header, but holds page"));
    db.env.reset();
    EXPECT_EQ(db.disk->file(primary).durable, kept.durable);
    EXPECT_EQ(db.disk->file(mirror).durable, alone.durable);

    // The operator keeps the later commits.
    (void)db.disk->unplug(mirror);
    require(db.recover());
    EXPECT_EQ(db.get(oid), "after the copy");
    for (const oid_t each : later) EXPECT_EQ(db.get(each), std::string(800, 'l'));
    db.close();
  }
}

// A copy taken while the primary ran alone is an older state of it only until a run writes the
// copy: the run that both name wrote the primary after the copy was taken, so each holds commits
// that the other lacks, and the start overwrites neither.
TEST_F(Datafiles, ACopyTakenWhileItRanAloneAndRunSinceIsNoOlderState) {
  const std::string primary = BareDatabase::path_of("/a");
  const std::string mirror = BareDatabase::path_of("/m");
  db.create({{"/a", "/m", 100}});
  const oid_t oid = db.put("both");
  db.close();
  (void)db.disk->unplug(mirror);
  require(db.recover());
  db.set(oid, "before the copy");
  SimulatedDisk::Contents taken = db.disk->file(primary);
  taken.durable = taken.current;
  taken.unsynced.clear();
  std::vector<oid_t> later;
  for (int i = 0; i < 20; ++i) later.push_back(db.put(std::string(800, 'l')));
  db.close();

  SimulatedDisk::Contents kept = db.disk->unplug(primary);
  db.disk->plug(mirror, taken);
  require(db.recover());
  EXPECT_EQ(db.get(oid), "before the copy");
  db.set(oid, "the copy's own");
  db.close();
  const SimulatedDisk::Contents alone = db.disk->file(mirror);
  db.disk->plug(primary, kept);
  EXPECT_EQ(db.recover(), sts::rur::COPIESDIVERGED);
  db.env.reset();
  EXPECT_EQ(db.disk->file(primary).durable, kept.durable);
  EXPECT_EQ(db.disk->file(mirror).durable, alone.durable);
}

// The operator copies the datafile that runs alone to the other's place, and the copy does not
// finish: the start names the copy cut short, rather than copies that each ran alone, and changes
// neither; the copy made again is taken.
TEST_F(Datafiles, ACopyThatDidNotFinishIsNamedAsSuch) {
  const std::string primary = BareDatabase::path_of("/a");
  const std::string mirror = BareDatabase::path_of("/m");
  db.create({{"/a", "/m", 100}});
  const oid_t oid = db.put("both");
  db.close();
  (void)db.disk->unplug(mirror);
  require(db.recover());
  for (int i = 0; i < 20; ++i) db.put(std::string(800, 'l'));
  db.set(oid, "alone");
  db.close();

  SimulatedDisk::Contents copy = db.disk->file(primary);
  copy.current.resize(copy.current.size() / 2);
  copy.durable = copy.current;
  db.disk->plug(mirror, copy);
  EXPECT_EQ(db.recover(), sts::rur::COPYUNFINISHED);
  db.env.reset();
  EXPECT_EQ(db.disk->file(mirror).durable, copy.durable);

  db.disk->plug(mirror, db.disk->file(primary));
  require(db.recover());
  EXPECT_EQ(db.get(oid), "alone");
  db.close();
}

// The clock stands still between commits, so each copy's first commit since they parted writes its
// pages at the same time. A copy taken earlier that committed as much alone as the other did since
// shows nothing later than the other, and counts as many starts: it is no older state for that.
TEST_F(Datafiles, ACopyTakenEarlierThatCommittedAsMuchAloneIsNoOlderState) {
  const std::string primary = BareDatabase::path_of("/a");
  const std::string mirror = BareDatabase::path_of("/m");
  db.create({{"/a", "/m", 100}});
  (void)db.put("before the copy");
  db.close();
  SimulatedDisk::Contents taken = db.disk->file(mirror);
  taken.is_open = false;
  require(db.recover());
  const oid_t acknowledged = db.put("row A");
  db.close();

  SimulatedDisk::Contents kept = db.disk->unplug(primary);
  (void)db.disk->unplug(mirror);
  db.disk->plug(mirror, taken);
  require(db.recover());
  EXPECT_EQ(db.put("row B"), acknowledged);
  db.close();
  const SimulatedDisk::Contents alone = db.disk->file(mirror);
  db.disk->plug(primary, kept);
  EXPECT_EQ(db.recover(), sts::rur::COPIESDIVERGED);
  EXPECT_THAT(db.logged(), HasSubstr("by its header, but holds page"));
  EXPECT_THAT(db.logged(), HasSubstr("written earlier than the other copy was last written"));
  db.env.reset();
  EXPECT_EQ(db.disk->file(primary).durable, kept.durable);
  EXPECT_EQ(db.disk->file(mirror).durable, alone.durable);

  (void)db.disk->unplug(mirror);
  require(db.recover());
  EXPECT_EQ(db.get(acknowledged), "row A");
}

// A copy that missed the writes of the other's next run holds pages written at the clock at which
// those writes began: they tie with what the other wrote there, and the copy is brought up to date.
TEST_F(Datafiles, ACopyThatMissedWritesAtTheClockOfItsOwnLastIsBroughtUpToDate) {
  const std::string primary = BareDatabase::path_of("/a");
  const std::string mirror = BareDatabase::path_of("/m");
  db.create({{"/a", "/m", 100}});
  std::vector<oid_t> oids;
  for (int i = 0; i < 30; ++i) oids.push_back(db.put(std::string(700, 'a')));
  for (const oid_t oid : oids) db.set(oid, std::string(500, 'b'));
  // The collection writes at the clock of the last commit, as the next commit does.
  db.collect(CollectLevel::kThorough);
  db.close();
  SimulatedDisk::Contents kept = db.disk->unplug(mirror);
  require(db.recover());
  for (const oid_t oid : oids) db.set(oid, "after");
  const size_t page = db.env->sm.page_size;
  db.close();

  const ByteVector& ahead = db.disk->file(primary).durable;
  size_t ties = 0;
  for (size_t at = page; at + page <= std::min(ahead.size(), kept.durable.size()); at += page) {
    const PAGE_HEADER& ours = page_header(&ahead[at]);
    const PAGE_HEADER& theirs = page_header(&kept.durable[at]);
    if (ours.time == theirs.time && ours.time != 0 &&
        !std::equal(&ahead[at], &ahead[at] + page, &kept.durable[at])) {
      ++ties;
    }
  }
  ASSERT_GT(ties, 0u);

  db.disk->plug(mirror, kept);
  require(db.recover());
  for (const oid_t oid : oids) EXPECT_EQ(db.get(oid), "after");
  db.close();
  EXPECT_EQ(db.disk->file(primary).durable, db.disk->file(mirror).durable);
}

// A copy fails while writers and the collection run, at a later write in each round, the primary
// in odd rounds: the writes that the other copy goes on with share times with what the failed copy
// holds, and the next start brings it up to date. RAVONEL_TEST_ROUNDS rounds (12 by default).
TEST_F(Datafiles, ACopyThatFailedUnderWritersIsBroughtUpToDate) {
  const char* rounds_text = std::getenv("RAVONEL_TEST_ROUNDS");
  const int rounds = rounds_text ? std::atoi(rounds_text) : 12;
  constexpr int kWriters = 4;
  constexpr int kObjects = 40;
  constexpr int kCommits = 40;
  for (int round = 0; round < rounds; ++round) {
    const int failing_at = 50 + round * 37;
    SCOPED_TRACE(testing::Message()
                 << "RAVONEL_TEST_ROUNDS=" << round + 1 << ", failing at change " << failing_at);
    db.env.reset();
    db.disk = std::make_unique<SimulatedDisk>();
    db.create({{"/a", "/m", 400}});
    const std::string failing = BareDatabase::path_of(round % 2 ? "/a" : "/m");
    std::vector<oid_t> oids;
    for (int i = 0; i < kObjects; ++i) oids.push_back(db.put(std::string(300, 'a')));
    const auto value = [](int commit) { return std::to_string(commit) + std::string(200, 'x'); };

    int changes = 0;
    SimulatedDisk& disk = *db.disk;
    disk.set_before_change([&] {
      if (++changes == failing_at) disk.file(failing).fails = true;
    });
    {
      std::vector<std::jthread> writers;
      for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&, writer] {
          for (int commit = 0; commit < kCommits; ++commit) {
            for (int i = writer; i < kObjects; i += kWriters) db.set(oids[i], value(commit));
          }
        });
      }
      const std::jthread collector([&] {
        for (int run = 0; run < 5; ++run) db.collect();
      });
    }
    disk.set_before_change({});
    ASSERT_THAT(db.logged(), HasSubstr("Going on with the other copy"));
    db.close();

    disk.file(failing).fails = false;
    ASSERT_EQ(db.recover(), sts::OK) << db.logged();
    for (const oid_t oid : oids) EXPECT_EQ(db.get(oid), value(kCommits - 1));
    db.close();
  }
}

// A frame keeps what its last page held, an aborted one's too. The pages that it holds next show
// none of that in the file: past each slot's data, and past the last slot, there are only zeros.
TEST_F(Datafiles, APageShowsNothingButItsSlots) {
  db.create();
  {
    const rur_internal_task task(*db.env);
    rur_tran_start(*task, kInternalPriority);
    for (int i = 0; i < 200; ++i) {
      rur_obj_create(*task, kGeneral, kPlainClass, ByteVector(300, 0xA5));
    }
    rur_tran_abort(*task);
  }
  std::vector<oid_t> oids;
  db.commit([&](rur_task& task) {
    for (const size_t length : {1, 5, 13, 30, 77, 250}) {
      oids.push_back(rur_obj_create(task, kGeneral, kPlainClass, ByteVector(length, 0x11)));
    }
  });
  // Each update copies its object into a new slot, beside the others.
  db.commit([&](rur_task& task) {
    for (const oid_t oid : oids) {
      WritePin(task, rur_obj_pin_update(task, kGeneral, oid)).data()[0] = 0x22;
    }
  });
  db.close();

  const ByteVector& file = db.disk->file(BareDatabase::path_of("/a")).durable;
  size_t slots = 0;
  for (size_t offset = BareDatabase::kPageSize; offset < file.size();
       offset += BareDatabase::kPageSize) {
    ByteVector page(file.begin() + offset, file.begin() + offset + BareDatabase::kPageSize);
    ASSERT_TRUE(page_unstamp(page.data()));
    const uint32_t used = page_header(page.data()).used;
    ASSERT_LE(used, page.size());
    EXPECT_TRUE(
        std::all_of(page.begin() + used, page.end(), [](uint8_t byte) { return byte == 0; }))
        << "page " << offset / BareDatabase::kPageSize;
    for (const uint8_t* object : PageObjects(page.data())) {
      const uint32_t length = obj_header(object).length();
      const uint8_t* end = object - sizeof(OBJ_HEADER) + page_slot_size(length);
      EXPECT_TRUE(std::all_of(object + length, end, [](uint8_t byte) { return byte == 0; }));
      slots += obj_header(object).class_id == kPlainClass;
    }
  }
  EXPECT_GE(slots, 2 * oids.size());
}

TEST(DatafilesDeathTest, TheServerStopsWhenItsLastCopyFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BareDatabase db;
  db.create();
  db.disk->file("/a/T.dat").fails = true;
  EXPECT_EXIT(db.put("never acknowledged"), testing::KilledBySignal(SIGABRT), "");
}

TEST_F(Datafiles, OnlyAWholeDatabaseStarts) {
  db.create({{"/a", "", 100}, {"/b", "", 100}, {"/c", "", 100}});
  db.close();
  const auto lines = db.disk->configuration;

  db.options.storage.page_kb = 2;
  EXPECT_EQ(db.recover(), sts::rur::INVFILEHEADER);
  db.options.storage.page_kb = 1;
  db.disk->configuration.pop_back();
  EXPECT_EQ(db.recover(), sts::rur::MISSINGDEV);
  db.disk->configuration = lines;
  db.disk->configuration.push_back({"/never made", "", 100});
  EXPECT_EQ(db.recover(), sts::OK);
  db.close();

  BareDatabase other;
  other.create(lines);
  db.disk->file("/b/T.dat").current = other.disk->file("/b/T.dat").current;
  EXPECT_EQ(db.recover(), sts::rur::INVFILEHEADER);
  db.close();
  lose("/b");
  EXPECT_EQ(db.recover(), sts::rur::MISSINGDEV);
}

TEST_F(Datafiles, OneIsEmptiedAndRemovedUnderAReader) {
  db.create({{"/a", "", 400}});
  std::vector<oid_t> oids;
  for (int i = 0; i < 100; ++i) oids.push_back(db.put(std::string(500, 'a')));
  const ltime past = vc_lock_current_version(db.env->vc, nullptr, VersionUse::kQuery);
  for (const oid_t oid : oids) db.set(oid, "b");

  EXPECT_EQ(remove_datafile("/a"), sts::rur::NOFILESAVAIL);
  EXPECT_EQ(remove_datafile("/b"), sts::rur::NOSUCHFILE);
  require(sm_silo_make(db.env->sm, {"/b", "/m", 20}));
  db.env->sm.auto_extend = false;
  EXPECT_EQ(remove_datafile("/a"), sts::rur::OUTOFFILESPACE);
  require(sm_silo_modify_size(db.env->sm, "/b", 400));
  {
    const std::jthread reader([&](std::stop_token stop) {
      for (size_t i = 0; !stop.stop_requested(); i = (i + 1) % oids.size()) {
        ASSERT_EQ(db.get(oids[i], past), std::string(500, 'a'));
      }
    });
    EXPECT_EQ(remove_datafile("/a"), sts::OK);
  }
  EXPECT_FALSE(db.disk->exists("/a/T.dat", {}));
  ASSERT_EQ(db.disk->configuration.size(), 1u);
  db.crash();
  for (const oid_t oid : oids) {
    EXPECT_EQ(db.get(oid, past), std::string(500, 'a'));
    EXPECT_EQ(db.get(oid), "b");
  }
}

// A crash at any moment of a removal: the next start finishes it, or it had not begun.
TEST_F(Datafiles, ARemovalThatACrashInterruptedGoesOnAtTheNextStart) {
  db.options.storage.settle_after = {};
  db.create({{"/a", "", 400}, {"/b", "", 400}});
  std::vector<oid_t> oids;
  for (int i = 0; i < 60; ++i)
    oids.push_back(db.put(std::string(500, static_cast<char>('a' + i % 26))));
  std::mt19937 random(1);
  std::vector<std::unique_ptr<SimulatedDisk>> crashes;
  db.disk->before_change = [&] { crashes.push_back(db.disk->after_power_loss(random)); };
  EXPECT_EQ(remove_datafile("/b"), sts::OK);
  db.disk->before_change = {};
  ASSERT_GT(crashes.size(), 10u);

  uint64_t resumed = 0;
  for (auto& crash : crashes) {
    BareDatabase after(std::move(crash));
    SM_SILO_HEADER header;
    const bool begun =
        after.disk->exists("/b/T.dat", {}) &&
        succeeded(sm_silo_parse_header(after.disk->file("/b/T.dat").durable, header)) &&
        header.dynamic.state == SiloState::kEmptying;
    require(after.recover());
    if (begun) {
      ++resumed;
      EXPECT_FALSE(after.disk->exists("/b/T.dat", {}));
      EXPECT_EQ(after.disk->configuration.size(), 1u);
      EXPECT_THAT(after.logged(), HasSubstr("The removal of the file at /b was interrupted"));
    }
    for (size_t i = 0; i < oids.size(); ++i) {
      ASSERT_EQ(after.get(oids[i]), std::string(500, static_cast<char>('a' + i % 26)));
    }
    after.close();
  }
  EXPECT_GT(resumed, 0u);
}

// A crash at any moment of the addition or the removal of a mirrored datafile: the next start
// finishes or undoes it, and leaves no file that the configuration does not name, nor a line that
// names a file that is not part of the database.
TEST_F(Datafiles, AnAdditionOrRemovalThatACrashInterruptedLeavesNoFileUnnamed) {
  db.options.storage.settle_after = {};
  db.options.storage.full_init = true;
  db.create({{"/a", "", 400}});
  std::vector<oid_t> oids;
  for (int i = 0; i < 30; ++i) oids.push_back(db.put(std::string(500, 'a' + i % 26)));
  std::mt19937 random(1);
  std::vector<std::unique_ptr<SimulatedDisk>> crashes;
  const auto crash_at_each_change = [&] {
    db.disk->before_change = [&] { crashes.push_back(db.disk->after_power_loss(random)); };
  };
  crash_at_each_change();
  require(sm_silo_make(db.env->sm, {"/b", "/m", 300}));
  db.disk->before_change = {};
  const size_t during_addition = crashes.size();
  for (int i = 30; i < 60; ++i) oids.push_back(db.put(std::string(500, 'a' + i % 26)));
  crash_at_each_change();
  EXPECT_EQ(remove_datafile("/b"), sts::OK);
  db.disk->before_change = {};
  ASSERT_GT(during_addition, 5u);
  ASSERT_GT(crashes.size(), during_addition + 5);

  // By the files named after the start.
  std::map<std::string, std::map<size_t, int>> outcomes;
  for (size_t round = 0; round < crashes.size(); ++round) {
    SCOPED_TRACE(round);
    BareDatabase after(std::move(crashes[round]));
    const auto marked = std::ranges::count_if(
        after.disk->configuration, [](auto& line) { return line.step != cfg_silo_step::kNone; });
    require(after.recover());
    std::set<std::string> named;
    for (const sm_silo_spec& line : after.disk->configuration) {
      EXPECT_EQ(line.step, cfg_silo_step::kNone) << line.location;
      EXPECT_TRUE(after.disk->exists(BareDatabase::path_of(line.location), {})) << line.location;
      named.insert(BareDatabase::path_of(line.location));
      if (!line.mirror_location.empty()) {
        EXPECT_TRUE(after.disk->exists(BareDatabase::path_of(line.mirror_location), {}));
        named.insert(BareDatabase::path_of(line.mirror_location));
      }
    }
    for (const std::string& path : after.disk->paths()) EXPECT_TRUE(named.contains(path)) << path;
    const std::string logged = after.logged();
    if (marked > 0) {
      EXPECT_THAT(logged, testing::AnyOf(HasSubstr("was interrupted, and is undone"),
                                         HasSubstr("was interrupted once its files were deleted"),
                                         HasSubstr("was interrupted once the file was emptied, "
                                                   "and is finished")));
    }
    ++outcomes[round < during_addition ? "addition" : "removal"][named.size()];
    for (size_t i = 0; i < (round < during_addition ? 30 : oids.size()); ++i) {
      ASSERT_EQ(after.get(oids[i]), std::string(500, 'a' + i % 26));
    }
    after.close();
  }
  for (const std::string phase : {"addition", "removal"}) {
    EXPECT_GT(outcomes[phase][1], 0) << phase;
    EXPECT_GT(outcomes[phase][3], 0) << phase;
    EXPECT_EQ(outcomes[phase].size(), 2u) << phase;
  }
}

TEST_F(Datafiles, TheOperatorsMistakesChangeNothing) {
  db.create({{"/a", "/m", 2000}});
  SM_CTX& sm = db.env->sm;
  EXPECT_EQ(sm_silo_make(sm, {"/m", "", 100}), sts::rur::FILEEXISTS);
  EXPECT_EQ(sm_silo_make(sm, {"/b", "", 1}), sts::rur::INVCAPACITY);
  EXPECT_EQ(sm_silo_make(sm, {"/b", "", kMaxSiloPages}), sts::rur::INSUFDEVSPACE);
  EXPECT_FALSE(db.disk->exists("/b/T.dat", {}));
  EXPECT_EQ(sm_silo_modify_size(sm, "/a", 1000), sts::rur::INVFILSIZMODIF);
  db.disk->file("/m/T.dat").room = 3000 * BareDatabase::kPageSize;
  EXPECT_EQ(sm_silo_modify_size(sm, "/a", 4000), sts::rur::INVMIRRORCAPACITY);
  EXPECT_EQ(sm_set_extend_size(sm, 3), sts::rur::INVEXTENDSIZ);

  uint32_t number = 0, pages = 0, used = 0;
  bool mirror = false;
  std::string location, listing;
  while (sm_silo_enum_next(sm, number, &mirror, location, pages, used)) {
    listing += sts_format("%d %d %s %d;", number, int{mirror}, location, pages);
  }
  EXPECT_EQ(listing, "1 0 /a 2000;1 1 /m 2000;");
}

TEST_F(Datafiles, FullInitialisationFormatsTheWholeCapacity) {
  db.options.storage.full_init = true;
  db.create({{"/a", "", 3000}});
  EXPECT_EQ(db.disk->file("/a/T.dat").durable.size(), 3000 * BareDatabase::kPageSize);
  require(sm_silo_modify_size(db.env->sm, "/a", 4000));
  db.crash();
  EXPECT_EQ(sm_silo_infos(db.env->sm)[0].file_pages, 4000u);
}

// An extension that a crash interrupts has happened after the next start, or has not begun, and
// the configuration says which.
TEST_F(Datafiles, AnExtensionThatACrashInterruptedHasHappenedOrNot) {
  db.options.storage.full_init = true;
  db.options.storage.settle_after = {};
  db.create({{"/a", "/m", 1000}});
  const oid_t oid = db.put("kept");
  std::mt19937 random(1);
  std::vector<std::unique_ptr<SimulatedDisk>> crashes;
  db.disk->before_change = [&] { crashes.push_back(db.disk->after_power_loss(random)); };
  require(sm_silo_modify_size(db.env->sm, "/a", 4000));
  db.disk->before_change = {};
  ASSERT_GT(crashes.size(), 3u);
  std::set<uint32_t> capacities;
  for (auto& crash : crashes) {
    BareDatabase after(std::move(crash));
    require(after.recover());
    const uint32_t capacity = sm_silo_infos(after.env->sm)[0].capacity;
    ASSERT_EQ(after.disk->configuration.size(), 1u);
    EXPECT_EQ(after.disk->configuration[0].pages, capacity);
    EXPECT_EQ(after.disk->paths(), (std::vector<std::string>{"/a/T.dat", "/m/T.dat"}));
    capacities.insert(capacity);
    EXPECT_EQ(after.get(oid), "kept");
    after.close();
  }
  EXPECT_EQ(capacities, (std::set<uint32_t>{1000, 4000}));
}

// The files of a database that a crash interrupted as they were being made are named at the start,
// with what makes them anew.
TEST_F(Datafiles, AStartAfterTheMakingOfTheDatabaseWasInterruptedSaysWhatToDo) {
  std::vector<std::unique_ptr<SimulatedDisk>> crashes;
  db.disk->before_change = [&] { crashes.push_back(db.disk->after_kill()); };
  db.create({{"/a", "", 3000}, {"/b", "/m", 3000}});
  db.disk->before_change = {};
  for (auto& crash : crashes) {
    BareDatabase after(std::move(crash));
    if (!after.disk->exists("/m/T.dat", {}) ||
        after.disk->file("/m/T.dat").current.size() < BareDatabase::kPageSize) {
      continue;
    }
    EXPECT_EQ(after.recover(), sts::rur::NOFILES);
    EXPECT_THAT(after.logged(), HasSubstr("The file at /b was being made when the server stopped"));
    EXPECT_THAT(after.logged(), HasSubstr("rv_server -s init"));
    return;
  }
  FAIL() << "no crash came while /b was being made";
}

TEST_F(Datafiles, TheHeaderAndTheMapTellTheStateOfTheDatabase) {
  db.create({{"/a", "", 100}, {"/b", "", 100}});
  const oid_t oid = db.put("x");
  db.env->replication.replica = true;
  db.env->replication.set_partner("MASTER@host");
  EXPECT_EQ(header_of("/a").dynamic.state, SiloState::kOnline);
  db.close();

  const SM_SILO_HEADER header = header_of("/a");
  EXPECT_EQ(header.dynamic.state, SiloState::kStableReplicated);
  EXPECT_EQ(header.dynamic.right_file, 2);
  EXPECT_STREQ(header.dynamic.left_device.data(), "/b");
  EXPECT_EQ(header.dynamic.largest_oids[0], oid);
  EXPECT_EQ(header.dynamic.time, 1u);
  const Bytes last_page =
      Bytes(db.disk->file("/a/T.dat").durable).subspan((header.dynamic.high_water - 1) * 1024);
  EXPECT_EQ(load<OBJ_HEADER>(last_page, sizeof(PAGE_HEADER)).class_id, slot_class::kAllocationMap);
  EXPECT_EQ(load<SM_PSMAP>(last_page, kPageOverhead).first_page, page_id_make(1, 0));

  require(db.recover());
  EXPECT_TRUE(db.env->replication.replica && !db.env->replication.established);
  EXPECT_EQ(db.env->replication.partner(), "MASTER@host");
}

ByteVector read_file(const std::string& path, uint64_t from = 0) {
  std::ifstream file(path, std::ios::binary);
  const ByteVector bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return {bytes.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(from, bytes.size())),
          bytes.end()};
}

uint32_t test_seed() {
  const char* seed = std::getenv("RAVONEL_TEST_SEED");
  return seed ? static_cast<uint32_t>(std::stoul(seed)) : 1;
}

// Pages go to the kernel from their cached images, unless direct I/O wants sealed copies in buffers
// of their own. Both ways have to leave the same bytes in every copy of a datafile.
class PagesFromImages : public testing::TestWithParam<uint32_t> {
 protected:
  static somenv_options options_for(bool sealed_copies) {
    somenv_options options = BareDatabase::default_options();
    options.storage.page_kb = GetParam();
    options.storage.direct_io = sealed_copies;
    return options;
  }

  // Slots of every length up to one that ends exactly at the page's end, pages that hold their
  // transaction object too, the collector's copies, a restart and, last, a failing mirror.
  static void fill_pages(BareDatabase& db, const std::vector<sm_silo_spec>& datafiles,
                         const char* failing_copy = nullptr) {
    db.create(datafiles);
    std::mt19937 random(test_seed());
    const uint32_t budget = db.env->om.page_budget();
    const auto length = [&] {
      const std::array<uint32_t, 6> edges{0, 1, 7, budget - 8, budget - 1, budget};
      return random() % 2 != 0 ? edges[random() % edges.size()] : random() % (budget + 1);
    };
    const auto value = [&] { return ByteVector(length(), static_cast<uint8_t>(random() | 1)); };

    std::vector<oid_t> oids;
    for (int i = 0; i < 24; ++i) {
      db.commit([&](rur_task& task) {
        for (uint32_t count = random() % 4 + 1; count > 0; --count) {
          oids.push_back(rur_obj_create(task, kGeneral, kPlainClass, value()));
        }
      });
    }
    for (int i = 0; i < 24; ++i) {
      db.commit([&](rur_task& task) {
        rur_obj_write(task, kGeneral, kPlainClass, oids[random() % oids.size()], value());
      });
    }
    db.collect(CollectLevel::kThorough);
    db.restart();
    for (int i = 0; i < 8; ++i) db.put(as_text(value()));
    if (failing_copy) db.disk->file(failing_copy).fails = true;
    for (int i = 0; i < 8; ++i) db.put(as_text(value()));
    db.close();
  }

  // Datafiles of this many pages fit the raw partition.
  static uint32_t capacity() { return (32u << 20) / (GetParam() * 1024); }

  static void expect_same(Bytes images, Bytes copies, const std::string& what) {
    const auto [from_images, from_copies] = std::ranges::mismatch(images, copies);
    EXPECT_TRUE(from_images == images.end() && from_copies == copies.end())
        << what << " differs from byte " << from_images - images.begin() << " of " << images.size()
        << " and " << copies.size();
  }
};

// Each database draws a system id of its own, which its datafiles' headers carry, and which the
// check of each header copy covers; and each run of the server an id, which a header written to one
// copy alone carries, with the check of where each run named began, and one written to both names
// as the last that went to both.
ByteVector without_drawn_ids(ByteVector datafile) {
  if (datafile.size() >= kSiloHeaderSize) {
    store(datafile, offsetof(SM_SILO_STATIC, system_id), uint32_t{0});
    store(datafile, offsetof(SM_SILO_STATIC, alone_runs), SM_SILO_STATIC{}.alone_runs);
    store(datafile, offsetof(SM_SILO_STATIC, alone_check), uint32_t{0});
    for (const size_t copy : SM_SILO_STATIC{}.dynamic_offsets) {
      store(datafile, copy + kSiloCopySize, uint32_t{0});
    }
    store(datafile, kSiloAlikeOffset, std::array<SM_SILO_ALIKE, 2>{});
    store(datafile, kSiloAloneSinceOffset + offsetof(SM_SILO_ALONE_SINCE, check), uint32_t{0});
  }
  return datafile;
}

TEST_P(PagesFromImages, LeaveWhatSealedCopiesLeaveInEveryMirror) {
  for (const char* failing : {"", "/m/T.dat", "/a/T.dat"}) {
    SCOPED_TRACE(std::string("failing: ") + failing);
    std::array<std::unique_ptr<SimulatedDisk>, 2> disks;
    for (const bool sealed_copies : {false, true}) {
      BareDatabase db(std::make_unique<SimulatedDisk>(), options_for(sealed_copies));
      fill_pages(db, {{"/a", "/m", capacity()}}, *failing ? failing : nullptr);
      disks[sealed_copies] = std::move(db.disk);
    }
    for (const char* path : {"/a/T.dat", "/m/T.dat"}) {
      expect_same(without_drawn_ids(disks[0]->file(path).durable),
                  without_drawn_ids(disks[1]->file(path).durable), path);
    }
  }
}

// A power loss keeps any of the sectors since the last sync, so those writes have to agree too.
TEST_P(PagesFromImages, LoseTheSameWritesToAPowerLoss) {
  std::array<std::vector<SimulatedDisk::Write>, 2> unsynced;
  std::array<ByteVector, 2> recovered;
  for (const bool sealed_copies : {false, true}) {
    BareDatabase db(std::make_unique<SimulatedDisk>(), options_for(sealed_copies));
    db.create({{"/a", "/m", capacity()}});
    require(tm_bulk_load_on(db.env->tm));
    std::mt19937 random(test_seed());
    for (int i = 0; i < 40; ++i) {
      db.put(std::string(random() % (db.env->om.page_budget() + 1), 'p'));
    }
    unsynced[sealed_copies] = db.disk->file("/m/T.dat").unsynced;
    db.crash(test_seed());
    recovered[sealed_copies] = without_drawn_ids(db.disk->file("/a/T.dat").current);
  }
  ASSERT_EQ(unsynced[0].size(), unsynced[1].size());
  EXPECT_FALSE(unsynced[0].empty());
  for (size_t i = 0; i < unsynced[0].size(); ++i) {
    EXPECT_EQ(unsynced[0][i].offset, unsynced[1][i].offset);
    const auto bytes = [&](size_t run) {
      const SimulatedDisk::Write& write = unsynced[run][i];
      return write.offset == 0 ? without_drawn_ids(write.bytes) : write.bytes;
    };
    expect_same(bytes(0), bytes(1), "write " + std::to_string(i));
  }
  expect_same(recovered[0], recovered[1], "the recovered datafile");
}

// On the machine's files the images go out in vectored writes; a raw partition holds the mirror.
TEST_P(PagesFromImages, LeaveWhatSealedCopiesLeaveInRealFiles) {
  std::array<std::array<ByteVector, 2>, 2> files;
  for (const bool sealed_copies : {false, true}) {
    const ScratchDirectory home;
    const ScopedVariable variable("RAVONEL_HOME", home.path());
    std::filesystem::create_directory(home / "dev");
    std::ofstream(home / "dev/X").close();
    std::filesystem::resize_file(home / "dev/X", 64 << 20);
    std::string owner;
    require(cfg_silo_ioctl(R"(\\.\X:)", PartitionOperation::kInitialize, owner));

    BareDatabase db(std::make_unique<SimulatedDisk>(), options_for(sealed_copies));
    db.files = &rass_file_system();
    fill_pages(db, {{home / "a", R"(\\.\X:)", capacity()}});
    // The datafile's header names the directories, which differ.
    const uint32_t header = GetParam() * 1024;
    files[sealed_copies] = {read_file(home / "a/T.dat", header),
                            read_file(home / "dev/X", kPartitionHeaderSize + header)};
  }
  expect_same(files[0][0], files[1][0], "the datafile");
  expect_same(files[0][1], files[1][1], "the raw mirror");
}

INSTANTIATE_TEST_SUITE_P(PageSizes, PagesFromImages, testing::Values(1, 3, 4, 8, 60),
                         [](const auto& info) { return std::to_string(info.param) + "KB"; });

TEST(RealDatafiles, AFileWithARawMirrorServesOneServerAtATime) {
  const ScratchDirectory home;
  const ScopedVariable variable("RAVONEL_HOME", home.path());
  const std::string partition = R"(\\.\X:)";
  std::filesystem::create_directory(home / "dev");
  std::ofstream(home / "dev/X") << std::string(1 << 20, '\0');
  std::string owner;
  require(cfg_silo_ioctl(partition, PartitionOperation::kInitialize, owner));

  msglog log;
  require(log.open(home / "log"));
  const somenv_options options{.storage = {.database = "T", .direct_io = true}};
  const std::vector<sm_silo_spec> lines{{home / "data", partition, 100}};
  {
    SOMENV first(options, &log), second(options, &log);
    require(sm_create_silos(first.sm, lines));
    const rur_internal_task task(first);
    rur_tran_start(*task, 0);
    rur_obj_create(*task, kGeneral, kPlainClass, text_bytes("on both"));
    rur_tran_commit(*task);
    // The refusal names the file that the other has open.
    try {
      require(somenv_recover(second, lines));
      ADD_FAILURE() << "the second opened the datafile of the first";
    } catch (const sts_error& error) {
      EXPECT_EQ(error.status(), sts::rur::FILEOPENERR);
      EXPECT_EQ(std::string(error.what()), sts_msg(sts::rur::FILEOPENERR, home / "data/T.dat"));
    }
    EXPECT_EQ(sm_delete_silo_files(second.sm, lines), sts::rur::FILEOPENERR);
  }
  ASSERT_TRUE(std::filesystem::remove(home / "data/T.dat"));

  SOMENV env(options, &log);
  ASSERT_EQ(somenv_recover(env, lines), sts::OK);
  EXPECT_TRUE(rur_om_obj_visible(kGeneral, env.om, 1, kNewestCommitted));
  somenv_close(env);
  EXPECT_EQ(sm_delete_silo_files(env.sm, lines), sts::OK);
  require(cfg_silo_ioctl(partition, PartitionOperation::kGetOwner, owner));
  EXPECT_EQ(owner, "");
}

}  // namespace
}  // namespace rv::test
