// Opening the datafiles at a restart, checkpoints, and closing.

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "runtime/msglog.h"
#include "server/storage/silo.h"

namespace rv {
namespace {

constexpr uint32_t kLoaderPriority = 1;

// A datafile that is being added or removed holds nothing, and its links may be out of date.
bool is_in_transit(const SM_SILO_HEADER& header) {
  return header.dynamic.state == SiloState::kInitializing ||
         header.dynamic.state == SiloState::kEmptied;
}

// Raises the failure with the datafile that it names, which the start's report gives.
sts_status check_link(const SM_CTX& sm, int32_t file, const std::array<char, 96>& device) {
  if (file >= 1 && file <= int32_t{kMaxSilos} && sm.silos[file]) return sts::OK;
  sts_raise(sts::rur::MISSINGDEV, terminated_text(element_bytes(device)));
}

void restore_replication(SM_CTX& sm, const SM_SILO_DYNAMIC& dynamic) {
  sm.replication.set_partner(std::string(terminated_text(element_bytes(dynamic.partner))));
  if (!dynamic.replicated) return;
  sm.replication.established = dynamic.master != 0;
  sm.replication.replica = dynamic.master == 0;
  sm.replication.no_retry = dynamic.no_retry != 0;
}

// Runs `work` on a thread for each datafile, and returns the first failure, or raises it again when
// it was raised, so that it keeps its arguments.
sts_status on_each_silo(SM_CTX& sm, std::string_view thread_name,
                        const std::function<sts_status(Silo&)>& work) {
  const auto silos = sm_silos(sm);
  std::vector<sts_status> results(silos.size(), sts::OK);
  std::vector<std::optional<sts_error>> raised(silos.size());
  std::vector<RvxThread> threads(silos.size());
  for (size_t i = 0; i < silos.size(); ++i) {
    const auto run = [&, i] {
      try {
        results[i] = work(*silos[i]);
      } catch (const sts_error& error) {
        raised[i] = error;
        results[i] = error.status();
      }
    };
    const std::string name = sts_format(thread_name, silos[i]->number);
    if (failed(rvx_thread_make(threads[i], name, kLoaderPriority, run))) run();
  }
  threads.clear();
  const auto failure = std::ranges::find_if(results, failed);
  if (failure == results.end()) return sts::OK;
  if (const auto& error = raised[failure - results.begin()]) throw *error;
  return *failure;
}

// Finishes the addition or removal that a crash interrupted, and opens the rest for writing.
void bring_online(SM_CTX& sm) {
  std::scoped_lock layout(sm.layout_mutex);
  std::vector<std::shared_ptr<Silo>> emptied;
  for (const auto& silo : sm_silos(sm)) {
    const SiloState state = silo->header().dynamic.state;
    const bool is_emptied = state == SiloState::kEmptied;
    silo->state = is_emptied ? SiloState::kEmptied : SiloState::kOnline;
    if (is_emptied) emptied.push_back(silo);
    // Its header keeps saying so until the removal is done, also across a further crash.
    silo->removal_interrupted = state == SiloState::kEmptying;
  }
  sm_link_silos(sm);
  // A file that cannot be deleted is logged, and no reason to stay down.
  for (const auto& silo : emptied) {
    msglog_putmsg(sm.log, "The removal of the file at " + silo->copies[0].location +
                              " was interrupted once the file was emptied, and is finished");
    (void)sm_finish_removal(sm, *silo);
  }
  sm_end_interrupted_steps(sm);

  // A datafile that missed a start is as many checkpoints behind the ring as there are rounds,
  // where a crash during a round leaves one behind (`check_ages`).
  constexpr int kRounds = 2;
  for (int round = 0; round < kRounds; ++round) {
    const int32_t next = sm_ring_checkpoint(sm) + 1;
    for (const auto& silo : sm_silos(sm)) {
      if (silo->state != SiloState::kOnline) continue;
      // What the restart wrote is synced, so no page is in flight now.
      const bool emptying = silo->removal_interrupted;
      silo->close_window([emptying, round, next](SM_SILO_HEADER& header) {
        header.dynamic.state = emptying ? SiloState::kEmptying : SiloState::kOnline;
        header.dynamic.checkpoint = next;
        header.dynamic.ring_counted = 1;
        if (round == 0) ++header.fixed.restart_count;
      });
    }
  }
}

// Every start and checkpoint sets the count in the header of each member of the ring to one more
// than the last member's, in the order of their numbers, and a datafile that joins takes the ring's
// count. So the last member's count is the ring's, and a crash during a round leaves some members
// before it one ahead, which the next round sets again. A member behind it, or one that it is
// behind by more, is a datafile that was not stopped with the others: put back from an older
// copy, it would take back the commits that the others hold.
// A ring of which some member still holds a count of its own, as older versions kept, has no
// shared count to compare until this start has set one in each.
sts_status check_ages(const SM_CTX& sm, const std::vector<std::shared_ptr<Silo>>& members) {
  if (std::ranges::any_of(members, [](const std::shared_ptr<Silo>& silo) {
        return silo->header().dynamic.ring_counted == 0;
      })) {
    return sts::OK;
  }
  const auto count = [](const std::shared_ptr<Silo>& silo) {
    return static_cast<uint32_t>(silo->header().dynamic.checkpoint);
  };
  const uint32_t ring = count(members.back());
  std::vector<std::pair<std::shared_ptr<Silo>, uint32_t>> behind;  // and a count it is behind
  uint32_t newest = ring;
  for (const auto& silo : members) {
    const auto ahead = static_cast<int32_t>(count(silo) - ring);
    if (ahead < 0) behind.emplace_back(silo, ring);
    if (ahead > 1 && static_cast<int32_t>(count(silo) - newest) > 0) newest = count(silo);
  }
  if (newest != ring) behind.emplace_back(members.back(), newest);
  for (const auto& [silo, other] : behind) {
    msglog_putstss(sm.log,
                   {sts_msg(sts::rur::FILEBEHIND, silo->copies[0].location),
                    fmt::format("Its header is at checkpoint {}, and another's at {}: put back the "
                                "datafiles that were stopped together, or restore the database "
                                "from a backup",
                                count(silo), other)});
  }
  if (behind.empty()) return sts::OK;
  sts_raise(sts::rur::FILEBEHIND, behind.front().first->copies[0].location);
}

uint32_t map_entries_per_page(const SM_CTX& sm) {
  return sm.page_size - kPageOverhead - sizeof(SM_PSMAP);
}

// One byte of flags for each page below the high-water mark, and the pages to store them in.
// Nothing when the datafile has no pages to spare.
ByteVector take_allocation_map(SM_CTX& sm, Silo& silo, std::span<const SM_PAGE_ID> settled) {
  std::scoped_lock lock(sm.space_mutex);
  const uint32_t entries = silo.map.high_water();
  const uint32_t pages = (entries + map_entries_per_page(sm) - 1) / map_entries_per_page(sm);
  constexpr uint32_t kPagesLeftToOthers = 32;
  if (silo.state != SiloState::kOnline || silo.map.free_count() < pages + kPagesLeftToOthers) {
    return {};
  }
  while (silo.map_pages.size() < pages) silo.map_pages.push_back(silo.map.take());

  ByteVector flags(entries);
  for (uint32_t page = 0; page < entries; ++page) {
    if (silo.map.is_free(page)) flags[page] = SM_PSMAP::kFree;
  }
  const auto mark = [&](std::span<const SM_PAGE_ID> ids, uint8_t flag) {
    for (const SM_PAGE_ID id : ids) {
      if (page_id_file(id) == silo.number && page_id_number(id) < entries) {
        flags[page_id_number(id)] |= flag;
      }
    }
  };
  mark(settled, SM_PSMAP::kVc);
  mark(sm.erased, SM_PSMAP::kFreeing);
  return flags;
}

// The map is for the analyzer. A restart finds the free pages by reading them.
void write_allocation_map(SM_CTX& sm, Silo& silo, std::span<const SM_PAGE_ID> settled) {
  sm_drop_allocation_map(sm, silo);
  const ByteVector flags = take_allocation_map(sm, silo, settled);
  const auto checkpoint = static_cast<uint32_t>(silo.header().dynamic.checkpoint + 1);

  uint32_t first = 0;
  for (const uint32_t page : silo.map_pages) {
    const PageBuffer buffer = sm_io_buffer_make(sm, 1);
    const uint32_t entries = std::min<size_t>(map_entries_per_page(sm), flags.size() - first);
    uint8_t* object = page_obj_append(page_init(buffer.get(), 0, sm.page_size), 0,
                                      slot_class::kAllocationMap, 0, 0, sizeof(SM_PSMAP) + entries);
    store(obj_data(object), 0, SM_PSMAP{page_id_make(silo.number, first), entries, checkpoint});
    store_bytes(obj_data(object), sizeof(SM_PSMAP), Bytes(flags).subspan(first, entries));

    const SM_PAGE_ID id = page_id_make(silo.number, page);
    const uint8_t* image = buffer.get();
    sm_write_pages(sm, {&id, 1}, {&image, 1});
    first += entries;
  }
}

void checkpoint(SM_CTX& sm, bool final) {
  const std::vector<SM_PAGE_ID> settled = sm.client.settled_pages();
  std::scoped_lock layout(sm.layout_mutex);
  const auto silos = sm_silos(sm);
  for (const auto& silo : silos) write_allocation_map(sm, *silo, settled);
  sm_sync(sm);

  const bool replicated = sm.replication.established || sm.replication.replica;
  const int32_t next = sm_ring_checkpoint(sm) + 1;
  for (const auto& silo : silos) {
    const auto change = [&](SM_SILO_HEADER& header) {
      header.dynamic.checkpoint = next;
      header.dynamic.ring_counted = 1;
      const SiloState state = header.dynamic.state;
      if (!final || state == SiloState::kEmptied || state == SiloState::kRestoring) return;
      header.dynamic.state = replicated ? SiloState::kStableReplicated : SiloState::kStable;
    };
    // At the end nothing writes any more, and all that was written is synced.
    if (final) {
      silo->close_window(change);
    } else {
      silo->write_header(change);
    }
  }
}

}  // namespace

int32_t sm_ring_checkpoint(const SM_CTX& sm) {
  const auto silos = sm_silos(sm);
  for (auto silo = silos.rbegin(); silo != silos.rend(); ++silo) {
    const SM_SILO_HEADER header = (*silo)->header();
    if (!is_in_transit(header)) return header.dynamic.checkpoint;
  }
  return 0;
}

sts_status sm_open_silos(SM_CTX& sm, const sm_silo_spec& spec) {
  for (const auto& open : sm_silos(sm)) {
    if (open->is_at(spec.location)) sts_raise(sts::rur::DUPFILEPATH, spec.location);
  }
  // Nothing of an addition is part of the database before its line loses the mark.
  if (spec.step == cfg_silo_step::kAdding) {
    sm.interrupted_additions.push_back(spec);
    return sts::OK;
  }
  auto silo = std::make_shared<Silo>(sm, spec);
  silo->may_be_gone = spec.step == cfg_silo_step::kRemoving;
  const sts_status status = silo->open();
  if (status == sts::rur::MISSINGDEV) {
    if (spec.step == cfg_silo_step::kRemoving) sm.vanished_removals.push_back(spec);
    return sts::OK;
  }
  if (failed(status)) return status;

  // Two lines of the configuration that reach one file, by paths that differ.
  if (sm.silos[silo->number]) sts_raise(sts::rur::DUPFILEPATH, spec.location);
  sm.silos[silo->number] = std::move(silo);
  return sts::OK;
}

sts_status sm_check_silo_links(SM_CTX& sm, ltime& time) {
  time = 0;
  bool found_member = false;
  const auto silos = sm_silos(sm);
  std::vector<std::shared_ptr<Silo>> members;
  for (const auto& silo : silos) {
    const SM_SILO_HEADER header = silo->header();
    const SM_SILO_DYNAMIC& dynamic = header.dynamic;
    if (silo == silos.front()) sm.system_id = header.fixed.system_id;
    if (header.fixed.system_id != sm.system_id) {
      msglog_putmsg(sm.log, "File at " + silo->copies[0].location + " is another database's");
      return sts::rur::INVFILEHEADER;
    }

    time = std::max(time, dynamic.time);
    sm.last_backup = std::max(sm.last_backup, header.extra.last_backup);
    rur_sid_raise(sm.ids, header.extra.largest_tid);
    for (uint32_t space = 0; space < dynamic.largest_oids.size(); ++space) {
      rur_oid_raise(sm.ids, ObjectSpace{space}, dynamic.largest_oids[space]);
    }
    if (is_in_transit(header)) continue;
    members.push_back(silo);

    // Headers are written in the order of their numbers, so the first is never behind.
    if (!std::exchange(found_member, true)) restore_replication(sm, dynamic);
    sts_status status = check_link(sm, dynamic.left_file, dynamic.left_device);
    if (succeeded(status)) status = check_link(sm, dynamic.right_file, dynamic.right_device);
    if (failed(status)) return status;
  }
  if (!found_member) {
    // Only the making of a database leaves every datafile in transit.
    for (const auto& silo : silos) {
      msglog_putmsg(sm.log, "The file at " + silo->copies[0].location +
                                " was being made when the server stopped, and the database was "
                                "never complete: initialize it again (rv_server -s init), or for a "
                                "restore, run rv_server -s prerestore and the restore again");
    }
    return sts::rur::NOFILES;
  }
  return check_ages(sm, members);
}

sts_status sm_start_silo_threads(SM_CTX& sm, const PageVisitor& visit) {
  const sts_status status =
      on_each_silo(sm, "load_thread_%d", [&](Silo& silo) { return silo.recover(visit); });
  if (failed(status)) return status;
  bring_online(sm);
  sm.serving = true;
  sm_start_settler(sm);
  return sts::OK;
}

sts_status sm_scan_silos(SM_CTX& sm, const PageVisitor& visit,
                         const std::function<void()>& after_run) {
  return on_each_silo(sm, "vc_load_silo%d", [&](Silo& silo) {
    silo.scan(visit, after_run);
    return sts::OK;
  });
}

void sm_drop_allocation_map(SM_CTX& sm, Silo& silo) {
  std::vector<SM_PAGE_ID> ids;
  for (const uint32_t page : silo.map_pages) ids.push_back(page_id_make(silo.number, page));
  sm_erase_pages(sm, ids);
  silo.map_pages.clear();
}

void sm_write_header(SM_CTX& sm, uint32_t number) { sm_silo(sm, number)->write_header(); }

void sm_write_headers(SM_CTX& sm) {
  std::scoped_lock layout(sm.layout_mutex);
  for (const auto& silo : sm_silos(sm)) silo->write_header();
}

void sm_checkpoint_silos(SM_CTX& sm) { checkpoint(sm, false); }

void sm_shutdown(SM_CTX& sm) {
  sm.destroyer.join();
  sm_stop_settler(sm);
  // Files whose recovery failed stay as they were found.
  if (std::exchange(sm.serving, false)) checkpoint(sm, true);
  std::scoped_lock lock(sm.space_mutex);
  sm.silos = {};
}

}  // namespace rv
