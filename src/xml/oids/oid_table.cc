/*
 * Maps 32-bit keys to 32-bit values in partitions chosen by key modulo the partition count, and
 * keeps beside each map a set of the keys still waiting for their definition. Add, Find and
 * Replace touch one partition, while the counting and listing methods visit the partitions in
 * turn, locking one at a time. While other threads write, such a walk is therefore no snapshot of
 * the whole table.
 */
#include "xml/oids/oid_table.h"

#include <algorithm>
#include <bit>

namespace rv {
namespace {

constexpr uint32_t kMaxCapacity = 0x8000000;
constexpr uint64_t kEntryBytes = 24;
constexpr uint64_t kTableBytes = 48;
// What a table reserves before it fills: a document that announces a huge count gets its memory
// only as its objects come.
constexpr uint32_t kMaxReserved = 1 << 20;

// The smallest power of two above `n`.
uint64_t power_of_two_above(uint64_t n) { return n == 0 ? 1 : std::bit_floor(n) << 1; }

}  // namespace

XMLOidTable::XMLOidTable(uint32_t asked, uint32_t lock_request) : capacity(asked) {
  const uint32_t size = std::min(asked, kMaxCapacity);
  if (lock_request < 2) {
    lockCount = lock_request;
    hashSize = size;
  } else {
    // At least 4 partitions, otherwise the next power of two: a request of 5 gives 8.
    lockCount = lock_request <= 4 ? 4 : std::bit_ceil(lock_request);
    // A full lockCount is added even when the size already divides evenly: 10240 with 128 locks
    // becomes 10368, and 100 with 8 becomes 104.
    hashSize = size + lockCount - size % lockCount;
  }
  // A lockCount of 0 still needs one partition, or the modulo in partition_of would divide by
  // zero.
  partition_count_ = std::max<uint32_t>(lockCount, 1);
  partitions_ = std::make_unique<Partition[]>(partition_count_);
  const uint32_t reserved = std::min(hashSize, kMaxReserved) / partition_count_;
  for (uint32_t i = 0; i < partition_count_; ++i) partitions_[i].entries.reserve(reserved);
  // Fixed from the hint here and never raised as entries come; growth shows only in each
  // partition's bytes.
  totalBytes_ = 8 * (power_of_two_above(hashSize) - 1) + kTableBytes;
}

XMLOidTable::~XMLOidTable() = default;

XMLOidTable::Partition& XMLOidTable::partition_of(uint32_t key) const {
  return partitions_[key % partition_count_];
}

uint32_t XMLOidTable::Find(uint32_t key) const {
  Partition& partition = partition_of(key);
  std::unique_lock lock(partition.mutex, std::defer_lock);
  // Below 2 locks the mutex is left alone, so such a table must stay with one thread.
  if (lockCount >= 2) lock.lock();
  const auto found = partition.entries.find(key);
  return found == partition.entries.end() ? 0 : found->second;
}

int XMLOidTable::Replace(uint32_t key, uint32_t value) {
  Partition& partition = partition_of(key);
  std::unique_lock lock(partition.mutex, std::defer_lock);
  if (lockCount >= 2) lock.lock();
  const auto found = partition.entries.find(key);
  if (found == partition.entries.end()) return 0;
  found->second = value;
  return 1;
}

int XMLOidTable::Add(uint32_t key, uint32_t value) {
  Partition& partition = partition_of(key);
  std::unique_lock lock(partition.mutex, std::defer_lock);
  if (lockCount >= 2) lock.lock();
  // try_emplace leaves a present key's value as it was, and the early return keeps bytes from
  // counting that entry twice.
  if (!partition.entries.try_emplace(key, value).second) return 0;
  partition.bytes += kEntryBytes;
  return 1;
}

void XMLOidTable::MarkForward(uint32_t key) {
  Partition& partition = partition_of(key);
  std::unique_lock lock(partition.mutex, std::defer_lock);
  if (lockCount >= 2) lock.lock();
  // The entry map is not consulted, so a key can be marked before it has a value; ForwardEntries
  // then pairs it with 0, which Xml_SettleUndefinedReferences skips as gone.
  partition.forward.insert(key);
}

void XMLOidTable::Defined(uint32_t key) {
  Partition& partition = partition_of(key);
  std::unique_lock lock(partition.mutex, std::defer_lock);
  if (lockCount >= 2) lock.lock();
  partition.forward.erase(key);
}

uint32_t XMLOidTable::ForwardCount() const {
  uint64_t count = 0;
  for (uint32_t i = 0; i < partition_count_; ++i) {
    Partition& partition = partitions_[i];
    std::unique_lock lock(partition.mutex, std::defer_lock);
    if (lockCount >= 2) lock.lock();
    count += partition.forward.size();
  }
  return static_cast<uint32_t>(count);
}

std::vector<std::pair<uint32_t, uint32_t>> XMLOidTable::ForwardEntries() const {
  std::vector<std::pair<uint32_t, uint32_t>> found;
  for (uint32_t i = 0; i < partition_count_; ++i) {
    Partition& partition = partitions_[i];
    std::unique_lock lock(partition.mutex, std::defer_lock);
    if (lockCount >= 2) lock.lock();
    for (const uint32_t key : partition.forward) {
      const auto entry = partition.entries.find(key);
      found.emplace_back(key, entry != partition.entries.end() ? entry->second : 0);
    }
  }
  // Partition and hash order are arbitrary; sorting makes the result the same from run to run.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::pair<uint32_t, uint32_t>> XMLOidTable::Entries() const {
  std::vector<std::pair<uint32_t, uint32_t>> found;
  for (uint32_t i = 0; i < partition_count_; ++i) {
    Partition& partition = partitions_[i];
    std::unique_lock lock(partition.mutex, std::defer_lock);
    if (lockCount >= 2) lock.lock();
    found.insert(found.end(), partition.entries.begin(), partition.entries.end());
  }
  std::sort(found.begin(), found.end());
  return found;
}

uint32_t XMLOidTable::KeyOf(uint32_t value) const {
  // Zero means no value in this table, so it is never searched for. If several keys hold the same
  // value, whichever the walk meets first is returned.
  if (value == 0) return 0;
  for (uint32_t i = 0; i < partition_count_; ++i) {
    Partition& partition = partitions_[i];
    std::unique_lock lock(partition.mutex, std::defer_lock);
    if (lockCount >= 2) lock.lock();
    for (const auto& [key, held] : partition.entries) {
      if (held == value) return key;
    }
  }
  return 0;
}

uint64_t XMLOidTable::SizeKB() const {
  uint64_t bytes = totalBytes_;
  for (uint32_t i = 0; i < partition_count_; ++i) {
    Partition& partition = partitions_[i];
    std::unique_lock lock(partition.mutex, std::defer_lock);
    if (lockCount >= 2) lock.lock();
    bytes += partition.bytes;
  }
  return (bytes + 1023) / 1024;
}

}  // namespace rv
