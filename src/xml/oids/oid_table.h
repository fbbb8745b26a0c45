// The document oid table: for the whole of an import, the database oid of each document oid (or,
// in a dictionary table, the entry-point dictionary of each class id), so that a successor named
// before or after its own element is found again, also by parallel import tasks that read
// different segments of one document.
//
// A table made with a lock request of 2 or more is shared by threads: it is cut into `lockCount`
// partitions, key modulo `lockCount`, each with its own lock, and every operation holds exactly one
// of them. A table with fewer locks belongs to one thread.

#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rv {

class XMLOidTable {
 public:
  // The capacity is a hint, capped at 134,217,728; the table grows past it.
  XMLOidTable(uint32_t capacity, uint32_t lock_request);
  XMLOidTable(const XMLOidTable&) = delete;
  XMLOidTable& operator=(const XMLOidTable&) = delete;
  virtual ~XMLOidTable();

  // The value under `key`, or 0 (no valid value) when there is none.
  uint32_t Find(uint32_t key) const;
  // 1 when the entry existed and now holds `value`; 0, with nothing changed, when it did not.
  int Replace(uint32_t key, uint32_t value);
  // 1 when added; 0 when the key was present, the old value then kept.
  int Add(uint32_t key, uint32_t value);

  // An object made for a reference before its own element: it stays a forward reference until
  // its element is read. Those left at the end of an import were never defined by the document.
  void MarkForward(uint32_t key);
  void Defined(uint32_t key);
  uint32_t ForwardCount() const;
  // Those objects: each document oid with its database oid, in document oid order.
  std::vector<std::pair<uint32_t, uint32_t>> ForwardEntries() const;
  // The key whose entry holds `value`, or 0: a walk over every entry, for reports.
  uint32_t KeyOf(uint32_t value) const;
  // Every entry: each document oid with its database oid, in document oid order.
  std::vector<std::pair<uint32_t, uint32_t>> Entries() const;

  // The memory of the table in KB, rounded up, counted as the bucket array of its size hint
  // (8 bytes a bucket of the next power of two above `hashSize`, less one, plus 48) and 24 bytes
  // an entry.
  uint64_t SizeKB() const;

  uint32_t lockCount;
  uint32_t hashSize;
  uint32_t capacity;

 private:
  struct Partition {
    std::mutex mutex;
    // Entries stay to the end of the import, so they come from blocks of their own: among the
    // import's short-lived allocations a million of them would leave the heap in pieces.
    std::pmr::monotonic_buffer_resource memory;
    std::pmr::unordered_map<uint32_t, uint32_t> entries{&memory};
    std::unordered_set<uint32_t> forward;
    uint64_t bytes = 0;
  };

  Partition& partition_of(uint32_t key) const;

  std::unique_ptr<Partition[]> partitions_;
  uint32_t partition_count_;
  uint64_t totalBytes_;
};

}  // namespace rv
