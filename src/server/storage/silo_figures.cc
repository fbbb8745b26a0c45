// What the storage manager tells about its datafiles.

#include <algorithm>

#include "server/storage/silo.h"

namespace rv {
namespace {

// A datafile counts as full when no more than this share of its capacity is left.
constexpr uint32_t kNearlyFullDivisor = 32;

// An empty location stands for a copy that does not exist and gives a blank record. A copy that is
// not sound shows as kNeedRestart whatever the datafile's own state.
sm_copy_info info_of(const SiloCopy& copy, SiloState state) {
  if (copy.location.empty()) return {};
  return {copy.location, copy.sound ? state : SiloState::kNeedRestart, copy.pages_read,
          copy.pages_written};
}

// The range test has to precede the index. A number out of range and one without a datafile both
// give kUnused, so callers need no check of their own.
SiloState state_of(const SM_CTX& sm, uint32_t number) {
  std::scoped_lock lock(sm.space_mutex);
  return number <= kMaxSilos && sm.silos[number] ? sm.silos[number]->state : SiloState::kUnused;
}

}  // namespace

std::vector<sm_silo_info> sm_silo_infos(const SM_CTX& sm) {
  std::vector<sm_silo_info> infos;
  std::scoped_lock lock(sm.space_mutex);
  for (const auto& silo : sm.silos) {
    if (!silo) continue;
    // `used` is counted within the pages that the file has now: with a capacity of 1000 and 300
    // file pages, 50 of them free, it is 250.
    infos.push_back({.number = silo->number,
                     .state = silo->state,
                     .primary = info_of(silo->copies[0], silo->state),
                     .mirror = info_of(silo->copies[1], silo->state),
                     .capacity = silo->capacity,
                     .file_pages = silo->map.size(),
                     .used = silo->map.size() - silo->map.free_count(),
                     .position = silo->map.position(),
                     .high_water = silo->map.high_water()});
  }
  return infos;
}

// Start with `number` 0 and pass back what the last call set. With datafile 1 mirrored and 3 not,
// the calls give 1, the mirror of 1, 3, then false. A null `mirror` leaves the mirrors out.
bool sm_silo_enum_next(const SM_CTX& sm, uint32_t& number, bool* mirror, std::string& location,
                       uint32_t& pages, uint32_t& used_pages) {
  for (const sm_silo_info& info : sm_silo_infos(sm)) {
    const bool to_mirror =
        info.number == number && mirror && !*mirror && !info.mirror.location.empty();
    // Relies on the records coming in ascending order of number.
    if (!to_mirror && info.number <= number) continue;
    number = info.number;
    if (mirror) *mirror = to_mirror;
    location = (to_mirror ? info.mirror : info.primary).location;
    pages = info.capacity;
    used_pages = info.used;
    return true;
  }
  number = 0;
  return false;
}

sm_usage sm_sum_silo_usage(const SM_CTX& sm) {
  sm_usage usage;
  for (const sm_silo_info& info : sm_silo_infos(sm)) {
    if (info.state != SiloState::kOnline) continue;
    ++usage.silos;
    usage.capacity += info.capacity;
    usage.used += info.used;
    usage.high_water += info.high_water;
  }
  return usage;
}

uint32_t sm_next_silo(const SM_CTX& sm, uint32_t number) {
  std::scoped_lock lock(sm.space_mutex);
  while (++number <= kMaxSilos) {
    if (sm.silos[number]) return number;
  }
  return 0;
}

bool sm_silo_is_online(const SM_CTX& sm, uint32_t number) {
  return state_of(sm, number) == SiloState::kOnline;
}

bool sm_silo_is_deleting(const SM_CTX& sm, uint32_t number) {
  return state_of(sm, number) == SiloState::kEmptying;
}

uint32_t sm_silo_high_water(const SM_CTX& sm, uint32_t number) {
  const auto silo = sm_silo(sm, number);
  std::scoped_lock lock(sm.space_mutex);
  return silo->map.high_water();
}

uint32_t sm_silo_used_pages(const SM_CTX& sm, uint32_t number) {
  const auto silo = sm_silo(sm, number);
  std::scoped_lock lock(sm.space_mutex);
  // Leaves out page 0, which holds the header and which `sm_silo_info::used` includes.
  return silo->map.size() - silo->map.free_count() - 1;
}

uint64_t sm_free_pages_total(const SM_CTX& sm) {
  const sm_usage usage = sm_sum_silo_usage(sm);
  return usage.capacity - usage.used;
}

uint64_t sm_total_size_kb(const SM_CTX& sm) {
  uint64_t pages = 0;
  for (const sm_silo_info& info : sm_silo_infos(sm)) {
    // A mirrored datafile takes its capacity twice, whatever its state: 1000 pages of 8 KB count
    // as 16000 KB.
    pages += uint64_t{info.capacity} * (info.mirror.location.empty() ? 1 : 2);
  }
  return pages * sm.options.page_kb;
}

bool sm_all_silos_full(const SM_CTX& sm) {
  return std::ranges::all_of(sm_silo_infos(sm), [](const sm_silo_info& info) {
    // A capacity of 6400 gives a margin of 200 pages, unless the reserve asks for more.
    const uint32_t margin = std::max(info.capacity / kNearlyFullDivisor, kReservePages + 1);
    // A datafile that is not online takes no new pages into account here and passes as full, so
    // the answer is also true when none is online.
    return info.state != SiloState::kOnline || info.capacity - info.used <= margin;
  });
}

}  // namespace rv
