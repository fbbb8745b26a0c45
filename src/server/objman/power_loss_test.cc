// What a power loss leaves, at any moment, has to recover to a state that the clients were
// promised.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <thread>

#include "server/storage/silo.h"
#include "server/storage/silo_header.h"
#include "support/bare_database.h"
#include "support/raised.h"

namespace rv::test {
namespace {

uint32_t test_seed() {
  const char* seed = std::getenv("RAVONEL_TEST_SEED");
  return seed ? static_cast<uint32_t>(std::stoul(seed)) : 1;
}

template <class T>
T read_value(rur_task& task, oid_t oid) {
  return load<T>(ReadPin(task, rur_obj_pin_read(task, kGeneral, oid)).data());
}

// Tellers move money between accounts. Each also counts its commits in a ledger, and has exactly
// one receipt: an object that every transfer deletes and makes anew.
struct Bank {
  static constexpr uint32_t kTellers = 8;
  static constexpr uint32_t kAccounts = 40;
  static constexpr int64_t kOpeningBalance = 1000;

  struct Ledger {
    uint32_t transfers;
    oid_t receipt;
  };
  using Counts = std::array<uint32_t, kTellers>;

  explicit Bank(BareDatabase& db) {
    db.commit([&](rur_task& task) {
      for (oid_t& account : accounts) {
        account = rur_obj_create(task, kGeneral, kPlainClass, bytes_of(kOpeningBalance));
      }
      for (oid_t& ledger : ledgers) {
        const Ledger opening{0, rur_obj_create(task, kGeneral, kPlainClass, {})};
        ledger = rur_obj_create(task, kGeneral, kPlainClass, bytes_of(opening));
      }
    });
    tm_bulk_load_flush(db.env->tm);
  }

  static void add(rur_task& task, oid_t account, int64_t amount) {
    const WritePin pin(task, rur_obj_pin_update(task, kGeneral, account));
    store(pin.data(), 0, load<int64_t>(pin.data()) + amount);
  }

  // Some fit in one page, and some take several.
  void transfer(rur_task& task, uint32_t teller, std::mt19937& random) const {
    const int64_t amount = random() % 100;
    add(task, accounts[random() % kAccounts], -amount);
    const auto ledger = read_value<Ledger>(task, ledgers[teller]);
    rur_obj_delete(task, kGeneral, ledger.receipt);
    const ByteVector filler(random() % 2 ? 16 : random() % 950, 0xEE);
    const oid_t scrap = rur_obj_create(task, kGeneral, kPlainClass, filler);
    const Ledger next{ledger.transfers + 1, rur_obj_create(task, kGeneral, kPlainClass, filler)};
    rur_obj_write(task, kGeneral, kPlainClass, ledgers[teller], bytes_of(next));
    rur_obj_delete(task, kGeneral, scrap);
    add(task, accounts[random() % kAccounts], amount);
  }

  void work(SOMENV& env, uint32_t teller, uint32_t transfers, uint32_t seed) {
    std::mt19937 random(seed);
    const rur_internal_task task(env);
    while (acknowledged[teller] < transfers) {
      tm_tran& tran = rur_tran_start(*task, 0);
      const sts_status status = raised([&] { transfer(*task, teller, random); });
      ASSERT_TRUE(succeeded(status) || status == sts::rur::DEADLOCK) << sts_msg(status);
      if (failed(status) || random() % 8 == 0) {
        // As when the cache has had to write the pages out.
        if (random() % 2) bm_flush_dirty_list(env.bm, tran.pages);
        rur_tran_abort(*task);
      } else {
        rur_tran_commit(*task);
        ++acknowledged[teller];
      }
    }
  }

  void expect_balanced(rur_task& task) const {
    int64_t sum = 0;
    for (const oid_t account : accounts) sum += read_value<int64_t>(task, account);
    EXPECT_EQ(sum, kAccounts * kOpeningBalance);
  }

  // Returns the number of transfers that each teller has made.
  Counts audit(SOMENV& env) const {
    const rur_internal_task task(env);
    rur_qtran_start(*task, 0);
    expect_balanced(*task);
    Counts counts;
    for (uint32_t teller = 0; teller < kTellers; ++teller) {
      const auto ledger = read_value<Ledger>(*task, ledgers[teller]);
      EXPECT_TRUE(rur_obj_exists(*task, kGeneral, ledger.receipt));
      EXPECT_LE(ledger.receipt, env.ids.last_oid(kGeneral));
      counts[teller] = ledger.transfers;
    }
    uint32_t objects = 0;
    for (oid_t oid = accounts[0]; oid <= env.ids.last_oid(kGeneral); ++oid) {
      objects += rur_obj_exists(*task, kGeneral, oid);
    }
    EXPECT_EQ(objects, kAccounts + 2 * kTellers)
        << "something deleted is back, or something is lost";
    return counts;
  }

  Counts promised() const {
    Counts counts;
    std::copy(acknowledged.begin(), acknowledged.end(), counts.begin());
    return counts;
  }

  std::array<oid_t, kAccounts> accounts;
  std::array<oid_t, kTellers> ledgers;
  std::array<std::atomic<uint32_t>, kTellers> acknowledged{};
};

struct Crash {
  std::unique_ptr<SimulatedDisk> disk;
  Bank::Counts promised;
};

// Keeps `limit` crashes, drawn evenly from all the moments at which the disk changes.
class CrashSampler {
 public:
  CrashSampler(SimulatedDisk& disk, const Bank& bank, size_t limit, uint32_t seed)
      : disk_(disk), random_(seed) {
    disk.set_before_change([this, &bank, limit] {
      const size_t place = moments_ < limit ? moments_ : random_() % (moments_ + 1);
      ++moments_;
      if (place >= limit) return;
      crashes_.resize(std::max(crashes_.size(), place + 1));
      crashes_[place] = {disk_.after_power_loss(random_), bank.promised()};
    });
  }

  std::vector<Crash> finish() {
    disk_.set_before_change({});
    return std::move(crashes_);
  }

 private:
  SimulatedDisk& disk_;
  std::mt19937 random_;
  size_t moments_ = 0;
  std::vector<Crash> crashes_;
};

struct Scenario {
  const char* name;
  std::vector<sm_silo_spec> datafiles;
  bool in_memory = false;
  bool bulk_load = false;
  bool changes_datafiles = false;
  uint32_t cache_pages = 200;

  bool commits_are_durable() const { return !in_memory && !bulk_load; }
};

class PowerLoss : public testing::TestWithParam<Scenario> {
 protected:
  static constexpr uint32_t kTransfers = 100;
  static constexpr size_t kCrashes = 70;

  static somenv_options options() {
    somenv_options options = BareDatabase::default_options();
    options.storage.in_memory = GetParam().in_memory;
    options.cache_pages = GetParam().cache_pages;
    // The windows also settle between the writes of a busy database.
    options.storage.settle_after = std::chrono::milliseconds(2);
    return options;
  }

  static void run_bank(BareDatabase& db, Bank& bank) {
    std::atomic<bool> open = true;
    std::jthread auditor([&] {
      const rur_internal_task task(*db.env);
      while (open) {
        rur_qtran_start(*task, 0);
        bank.expect_balanced(*task);
        std::this_thread::yield();
        bank.expect_balanced(*task);
        rur_qtran_end(*task);
      }
    });
    std::jthread caretaker([&] {
      for (uint32_t round = 0; open; ++round) {
        db.collect(CollectLevel{round % 3});
        if (GetParam().changes_datafiles) replace_datafile(db, round);
      }
    });
    std::vector<std::jthread> tellers;
    for (uint32_t teller = 0; teller < Bank::kTellers; ++teller) {
      tellers.emplace_back(
          [&, teller] { bank.work(*db.env, teller, kTransfers, test_seed() + teller); });
    }
    tellers.clear();
    open = false;
  }

  static void replace_datafile(BareDatabase& db, uint32_t round) {
    const std::string old = sm_silo_infos(db.env->sm).front().primary.location;
    ASSERT_EQ(sm_silo_make(db.env->sm, {"/new" + std::to_string(round), "", 300}), sts::OK);
    ASSERT_EQ(sm_silo_delete(db.env->sm, old), sts::OK);
    ASSERT_EQ(sm_server_event_wait(db.env->events, ServerEvent::kSiloDestroy), sts::OK);
  }

  // The power also fails while the crash is being recovered from and its garbage collected.
  static void check(Crash crash, const Bank& bank, uint32_t seed) {
    BareDatabase db(std::move(crash.disk), options());
    CrashSampler sampler(*db.disk, bank, 2, seed);
    ASSERT_EQ(db.recover(), sts::OK) << db.logged();
    const Bank::Counts found = bank.audit(*db.env);
    for (uint32_t teller = 0; teller < Bank::kTellers; ++teller) {
      EXPECT_LE(found[teller], crash.promised[teller] + 1);
      if (GetParam().commits_are_durable()) {
        EXPECT_GE(found[teller], crash.promised[teller]);
      }
    }
    db.collect();
    db.collect();
    EXPECT_EQ(bank.audit(*db.env), found);
    db.close();

    for (Crash& again : sampler.finish()) {
      BareDatabase second(std::move(again.disk), options());
      ASSERT_EQ(second.recover(), sts::OK) << second.logged();
      const Bank::Counts found_again = bank.audit(*second.env);
      // Mirrors can differ in a commit that was not acknowledged until they have been made level.
      if (GetParam().datafiles[0].mirror_location.empty()) {
        EXPECT_EQ(found_again, found);
      }
    }
  }
};

TEST_P(PowerLoss, KeepsEveryAcknowledgedCommitAndNoPartOfAnother) {
  SCOPED_TRACE("RAVONEL_TEST_SEED=" + std::to_string(test_seed()));
  BareDatabase db(std::make_unique<SimulatedDisk>(), options());
  db.create(GetParam().datafiles);
  Bank bank(db);
  if (GetParam().bulk_load) require(tm_bulk_load_on(db.env->tm));

  CrashSampler sampler(*db.disk, bank, kCrashes, test_seed());
  run_bank(db, bank);
  db.close();
  std::vector<Crash> crashes = sampler.finish();
  ASSERT_EQ(crashes.size(), kCrashes);

  require(db.recover());
  EXPECT_EQ(bank.audit(*db.env), bank.promised());
  for (size_t i = 0; i < crashes.size() && !HasFailure(); ++i) {
    check(std::move(crashes[i]), bank, test_seed() + i);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Storage, PowerLoss,
    testing::Values(Scenario{"OneGrowingFile", {{"/a", "", 64}}},
                    Scenario{"ThreeFiles", {{"/a", "", 200}, {"/b", "", 200}, {"/c", "", 200}}},
                    Scenario{"Mirrored", {{"/a", "/m", 300}}},
                    Scenario{"InMemory", {{"/a", "", 300}}, true},
                    Scenario{.name = "BulkLoad", .datafiles = {{"/a", "", 300}}, .bulk_load = true},
                    // So small that tellers write out each other's pages.
                    Scenario{
                        .name = "TinyCache", .datafiles = {{"/a", "", 300}}, .cache_pages = 24},
                    Scenario{.name = "FilesComeAndGo",
                             .datafiles = {{"/a", "", 300}, {"/b", "", 300}},
                             .changes_datafiles = true}),
    [](const auto& info) { return info.param.name; });

// Notes in `unheld` every unsynced write to a page that the header on disk, or the one that a power
// loss may leave, does not hold in its write window.
void watch_the_window(BareDatabase& db, std::vector<std::string>& unheld) {
  db.disk->after_write = [&db, &unheld](const std::string& path) {
    const SimulatedDisk::Contents& file = db.disk->file(path);
    // The header on disk, and the one that the writes since the last sync may have left.
    std::array<SM_SILO_HEADER, 2> headers;
    for (const bool durable : {false, true}) {
      const ByteVector& bytes = durable ? file.durable : file.current;
      if (bytes.size() < kSiloHeaderSize ||
          failed(sm_silo_parse_header(Bytes(bytes).first(kSiloHeaderSize), headers[durable]))) {
        return;
      }
    }
    for (const SimulatedDisk::Write& write : file.unsynced) {
      const auto first = static_cast<uint32_t>(write.offset / BareDatabase::kPageSize);
      const auto count = static_cast<uint32_t>(write.bytes.size() / BareDatabase::kPageSize);
      for (const SM_SILO_HEADER& header : headers) {
        // Pages beyond those counted are being formatted for the file to grow into.
        if (write.offset >= kSiloHeaderSize && first < header.extra.file_pages &&
            !header.extra.window.holds(first, count)) {
          unheld.push_back(fmt::format("page {}+{}", first, count));
        }
      }
    }
  };
}

// Whichever header a power loss leaves holds in its write window every page that a write may be
// under way to, from before the write until its sync. Also when the window takes in, where it lies,
// pages that the collector has freed since it was set.
TEST(WriteWindow, HoldsEveryPageThatAPowerLossCanTear) {
  BareDatabase db;
  // Larger than a window, so that the window also moves.
  db.create({{"/a", "", 4 * kWindowPages}});
  Bank bank(db);
  std::vector<std::string> unheld;
  watch_the_window(db, unheld);
  const Silo::WindowChanges before = sm_silo(db.env->sm, 1)->window_changes();
  {
    std::atomic<bool> open = true;
    std::jthread caretaker([&] {
      for (uint32_t round = 0; open; ++round) db.collect(CollectLevel{round % 3});
    });
    std::vector<std::jthread> tellers;
    for (uint32_t teller = 0; teller < Bank::kTellers; ++teller) {
      tellers.emplace_back([&, teller] { bank.work(*db.env, teller, 100, test_seed() + teller); });
    }
    tellers.clear();
    open = false;
  }
  const Silo::WindowChanges after = sm_silo(db.env->sm, 1)->window_changes();
  db.disk->after_write = {};
  EXPECT_TRUE(unheld.empty()) << unheld.size() << " times unheld, first " << unheld.front();
  EXPECT_GT(after.widenings, before.widenings);
  EXPECT_GT(after.sets, before.sets);
  db.crash();
  EXPECT_EQ(bank.audit(*db.env), bank.promised());
}

// The collector erases pages far from those that the commits write to. The window takes in at once
// all of them that it can hold, however many runs they make, or it would go to and fro between
// them and the commits' writes, a sync or three each time.
TEST(WriteWindow, TakesInAtOnceTheErasuresThatItCanHold) {
  BareDatabase db;
  db.create({{"/a", "", 4 * kWindowPages}});
  SM_CTX& sm = db.env->sm;
  const std::vector<SM_PAGE_ID> written =
      sm_allocate_pages(sm, 3 * kWindowPages, SpaceUse::kOrdinary);
  ByteVector image(BareDatabase::kPageSize);
  for (const SM_PAGE_ID id : written) {
    page_init(image.data(), id, BareDatabase::kPageSize);
    const uint8_t* data = image.data();
    sm_write_pages(sm, {&id, 1}, {&data, 1});
  }
  sm_sync(sm);
  Silo& silo = *sm_silo(sm, 1);
  ASSERT_FALSE(silo.window().holds(page_id_number(written.front())));

  // Every other page that one window can hold, each a run of its own, in no particular order.
  std::vector<SM_PAGE_ID> erased;
  for (size_t i = 0; i + 1 < kWindowPages; i += 2) erased.push_back(written[i]);
  std::ranges::reverse(erased);
  std::vector<std::string> unheld;
  watch_the_window(db, unheld);
  const Silo::WindowChanges before = silo.window_changes();
  const uint64_t free_before = sm_free_pages_total(sm);
  sm_erase_pages(sm, erased);
  const Silo::WindowChanges after = silo.window_changes();
  EXPECT_EQ(after.sets + after.widenings, before.sets + before.widenings + 1);
  EXPECT_TRUE(unheld.empty()) << unheld.size() << " times unheld, first " << unheld.front();
  sm_sync(sm);
  db.disk->after_write = {};
  EXPECT_EQ(sm_free_pages_total(sm), free_before + erased.size());
}

// One thread, and a power loss before every single change to the disk.
TEST(PowerLossAtEveryStep, NeverBringsBackWhatWasDeletedNorReusesItsId) {
  BareDatabase db;
  db.create({{"/a", "", 100}});
  const oid_t keeper = db.put("kept");
  const oid_t victim = db.put(std::string(900, 'v'));
  // A reader keeps the first run from freeing the victim's page along with its deletion marker.
  const PageHandle page =
      sot_find_version(db.env->sot, kGeneral, victim, kNewestVersion).version.page;
  bm_pin_page(db.env->bm, page);
  PagePin reader(db.env->bm, page);
  oid_t shortlived = 0;
  db.commit([&](rur_task& task) {
    shortlived = rur_obj_create(task, kGeneral, kPlainClass, ByteVector(970));
    rur_obj_delete(task, kGeneral, shortlived);
    rur_obj_delete(task, kGeneral, victim);
  });
  db.set(keeper, "still kept");
  const ltime last_commit = db.set(keeper, "kept for good");
  const tid_t last_tid = db.env->ids.tid;

  std::mt19937 random(test_seed());
  std::vector<std::unique_ptr<SimulatedDisk>> crashes;
  db.disk->before_change = [&] {
    for (int i = 0; i < 4; ++i) crashes.push_back(db.disk->after_power_loss(random));
  };
  uint32_t markers = 0;
  for (int run = 0; run < 3; ++run) {
    markers += db.collect().deletions_collected;
    reader = {};
  }
  EXPECT_EQ(markers, 2u);

  for (auto& disk : crashes) {
    BareDatabase after(std::move(disk));
    ASSERT_EQ(after.recover(), sts::OK);
    ASSERT_EQ(after.get(keeper), "kept for good");
    ASSERT_EQ(after.get(victim), std::nullopt);
    ASSERT_EQ(after.get(shortlived), std::nullopt);
    ASSERT_GE(after.env->ids.last_oid(kGeneral), shortlived);
    ASSERT_GE(after.env->ids.tid, last_tid);
    ASSERT_EQ(rur_ltime_get(after.env->clock), last_commit);
  }
}

}  // namespace
}  // namespace rv::test

namespace rv::test {
namespace {

// A crash, and any one page gone bad besides. The start then either refuses, or serves for each
// object its last acknowledged value, or the one that it was being given. After a crash of the
// server alone, which every write survives, the damage also takes the form of a torn write.
TEST(PowerLossWithADamagedPage, NeverServesAWrongValue) {
  BareDatabase db;
  db.options.storage.settle_after = {};
  db.create({{"/a", "", 100}});
  std::vector<oid_t> oids;
  std::vector<std::vector<std::string>> values;
  for (int i = 0; i < 12; ++i) {
    values.push_back({std::string(200 + 40 * i, static_cast<char>('a' + i))});
    oids.push_back(db.put(values.back().front()));
  }

  struct Crash {
    std::unique_ptr<SimulatedDisk> disk;
    std::vector<size_t> acknowledged;  // of each object's values
    bool every_write = false;
  };
  std::mt19937 random(test_seed());
  std::vector<Crash> crashes;
  std::vector<size_t> acknowledged(oids.size(), 1);
  db.disk->before_change = [&] {
    crashes.push_back({db.disk->after_power_loss(random), acknowledged});
    crashes.push_back({db.disk->after_kill(), acknowledged, true});
  };
  for (size_t i = 0; i < oids.size(); i += 3) {
    values[i].push_back(std::string(150 + 30 * i, static_cast<char>('A' + i)));
    db.set(oids[i], values[i].back());
    ++acknowledged[i];
  }
  db.disk->before_change = {};
  db.close();
  crashes.push_back({std::move(db.disk), acknowledged});

  // A bit gone wrong at one of two places, a count of used bytes that reaches the page's end, or
  // the first sector as a free page has it. On a page that uses no more than its first sector, that
  // would be a write that a sync had lost, which is no damage that a start can see.
  constexpr uint32_t kTornFirstSector = 0;
  constexpr uint32_t kUsedToTheEnd = offsetof(PAGE_HEADER, used);
  const auto harm = [](SimulatedDisk& disk, const std::string& path, uint32_t page,
                       uint32_t offset) {
    const uint64_t start = uint64_t{page} * BareDatabase::kPageSize;
    if (offset == kUsedToTheEnd) {
      PAGE_HEADER& header = page_header(&disk.file(path).durable[start]);
      if (header.is_empty() || header.used == BareDatabase::kPageSize) return false;
      header.used = BareDatabase::kPageSize;
      page_header(&disk.file(path).current[start]).used = BareDatabase::kPageSize;
      return true;
    }
    if (offset != kTornFirstSector) {
      disk.damage(path, start + offset);
      return true;
    }
    if (page_header(&disk.file(path).durable[start]).used <= kAtomicSector) return false;
    std::array<uint8_t, BareDatabase::kPageSize> empty{};
    page_seal(page_init(empty.data(), page_id_make(1, page), BareDatabase::kPageSize),
              page_id_make(1, page), 0);
    for (ByteVector* bytes : {&disk.file(path).current, &disk.file(path).durable}) {
      std::copy_n(empty.begin(), kAtomicSector, bytes->begin() + start);
    }
    return true;
  };

  const std::string path = BareDatabase::path_of("/a");
  uint64_t refused = 0, served = 0;
  for (const Crash& crash : crashes) {
    // The pages in use, and two free ones beyond.
    const ByteVector& file = crash.disk->file(path).durable;
    uint32_t pages = 1;
    for (uint32_t page = 1; (page + 1) * BareDatabase::kPageSize <= file.size(); ++page) {
      if (!page_header(&file[page * BareDatabase::kPageSize]).is_empty()) pages = page + 1;
    }
    pages = std::min<uint32_t>(pages + 2, file.size() / BareDatabase::kPageSize);
    std::vector<uint32_t> offsets = {100u, 700u, kUsedToTheEnd};
    if (crash.every_write) offsets.push_back(kTornFirstSector);
    for (uint32_t page = 1; page < pages; ++page) {
      for (const uint32_t offset : offsets) {
        SCOPED_TRACE(testing::Message() << "RAVONEL_TEST_SEED=" << test_seed() << ", page " << page
                                        << ", offset " << offset);
        BareDatabase after(crash.disk->after_power_loss(random));
        if (!harm(*after.disk, path, page, offset)) continue;
        const sts_status status = after.recover();
        if (failed(status)) {
          EXPECT_EQ(status, sts::rur::INVPAGE);
          ++refused;
          continue;
        }
        ++served;
        for (size_t i = 0; i < oids.size(); ++i) {
          const size_t done = crash.acknowledged[i];
          const std::optional<std::string> value = after.get(oids[i]);
          ASSERT_TRUE(value) << "object " << i;
          EXPECT_TRUE(*value == values[i][done - 1] ||
                      (done < values[i].size() && *value == values[i][done]))
              << "object " << i;
        }
        after.close();
      }
    }
  }
  EXPECT_GT(refused, 0u);
  EXPECT_GT(served, 0u);
  std::printf("%zu crashes, %llu starts refused, %llu served\n", crashes.size(),
              static_cast<unsigned long long>(refused), static_cast<unsigned long long>(served));
}

}  // namespace
}  // namespace rv::test
