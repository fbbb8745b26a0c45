#pragma once

// The stored form of a successor list, for the readers and writers of successors.h.

#include <cstdint>
#include <optional>

#include "server/store/objects/successors.h"
#include "server/store/objects/value_reader.h"

namespace rv {

struct ListEntry {
  uint32_t offset = 0;  // in the list object
  SuccessorHead head;
  oid_t holder = 0;  // the bag or the overflow list

  oid_t tag() const { return head.tag; }
  SuccessorForm form() const { return head.form(); }
  uint32_t size() const { return static_cast<uint32_t>(head.entry_size()); }
  uint32_t end() const { return offset + size(); }
  // Of an inline entry.
  uint32_t id_offset(uint32_t index) const {
    return offset + SuccessorHead::kSize + index * kWordSize;
  }
};

// Sets one word and replaces one run of bytes after it.
struct ListEdit {
  uint32_t word_offset = 0;
  uint32_t word = 0;
  uint32_t offset = 0;
  uint32_t removed = 0;
  Bytes head;  // `head` and `ids` take the place of the removed bytes
  Ids ids;
};

// A damaged list raises RVS-E-INVMOB.
class ListObject {
 public:
  ListObject(rur_task& task, ListRef list) : task_(task), list_(list), reader_(task) {}

  sts_status open();
  // The same for a list that `located` found, whose pin lasts as long as the batch does.
  sts_status open_located(rur_located_objects& located, const sot_version& version);
  // Takes the write lock first: two writers that both began with a read lock would deadlock.
  sts_status open_for_update();
  void close() { reader_.close(); }

  ListRef ref() const { return list_; }
  ValueReader& value() { return reader_; }
  uint32_t length() const { return reader_.length(); }
  uint32_t count_offset() const { return list_.head_size() - kWordSize; }
  uint32_t entry_count() { return reader_.word(count_offset()); }

  // None at the end of the list.
  std::optional<ListEntry> entry_at(uint32_t offset);
  std::optional<ListEntry> first() { return entry_at(list_.head_size()); }
  // A purged entry is not found.
  std::optional<ListEntry> find(oid_t tag);

  // The number of ids of an entry of any form; a bag has to be walked for it.
  uint32_t count(const ListEntry& entry);
  // Copies ids of an entry of any form from position `first` on; the entry has that many.
  void copy_ids(const ListEntry& entry, uint32_t first, MutableIds out);

  // Writes the edit and closes the list.
  void apply(const ListEdit& edit);

 private:
  rur_task& task_;
  const ListRef list_;
  ValueReader reader_;
};

// The list that an overflow entry names, opened, with its one entry.
class OverflowList : public ListObject {
 public:
  OverflowList(rur_task& task, const ListEntry& marker);

  const ListEntry& entry() const { return entry_; }

 private:
  ListEntry entry_;
};

// Reads the ids above `last` from a bag; fewer than `out` holds only at its end.
uint32_t read_bag(rur_task& task, oid_t bag, oid_t& last, MutableIds out);

}  // namespace rv
