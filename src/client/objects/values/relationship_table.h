// The successors of one cached object, and what the transaction has done to them.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <vector>

#include "client/objects/values/oid_array.h"
#include "ravonel/types.h"
#include "runtime/status.h"

namespace rv {

class RvsStream;

enum class SuccessorState : uint8_t {
  kAsRead,
  kChanged,
  kCleared,      // no successor is left, and the change is sent as a removal of all
  kUnavailable,  // its relationship no longer exists
};

// The successors by one relationship. An entry is complete when it knows the whole list. Otherwise
// it knows only its changes: the inverse side of a link is changed without being read.
//
// The spans are valid until the entry next changes.
class RvRelationshipEntry {
 public:
  RvRelationshipEntry() = default;
  // Not complete.
  explicit RvRelationshipEntry(oid_t relationship) : relationship_(relationship) {}
  // Complete and as read.
  RvRelationshipEntry(oid_t relationship, Ids successors);
  RvRelationshipEntry(oid_t relationship, RvSmallOids successors);

  oid_t relationship() const { return relationship_; }
  // False for the entry that stands in for a missing one.
  bool exists() const { return relationship_ != 0; }
  bool is_complete() const { return complete_; }
  SuccessorState state() const { return state_; }
  bool is_changed_or_cleared() const {
    return state_ == SuccessorState::kChanged || state_ == SuccessorState::kCleared;
  }

  // Empty unless the entry is complete.
  Ids successors() const { return successors_.ids(); }
  uint32_t count() const { return successors_.count(); }
  oid_t first() const { return count() == 0 ? 0 : successors().front(); }
  bool Contains(oid_t id) const { return successors_.Contains(id); }
  // The first of `ids` that is a successor, and the first that is not.
  std::optional<oid_t> FirstPresent(Ids ids) const;
  std::optional<oid_t> FirstAbsent(Ids ids) const;

  // The changes that the server has not been sent yet.
  Ids added() const { return changes_ ? changes_->added.ids() : Ids(); }
  Ids removed() const { return changes_ ? changes_->removed.ids() : Ids(); }
  // Added in this transaction, sent and not removed since. The commit checks these too.
  RvOidArray added_and_sent() const;

  // For daemons: the successors that the operation in progress adds or removes.
  Ids operation_successors() const { return changes_ ? changes_->operation : Ids(); }
  void set_operation_successors(Ids ids) { changes().operation = ids; }

  // Comes before the changes below, since the way that they are sent depends on it.
  void MarkChanged(bool preserve_order);
  void AddPending(oid_t id) { InsertPending(id, RVAPPEND, 0); }
  void InsertPending(oid_t id, RvWhere where, oid_t reference);
  void RemovePending(oid_t id);
  void Move(oid_t id, RvWhere where, oid_t reference);
  // After removals: a complete list that has become empty is cleared.
  void ClearIfEmpty();
  void MarkUnavailable() { state_ = SuccessorState::kUnavailable; }

 private:
  friend class RvRelationshipTable;

  struct Changes {
    RvIndexedOids added;
    RvIndexedOids removed;
    RvIndexedOids sent;  // additions
    Ids operation;
  };

  Changes& changes();
  // Completes the entry: the server's list without the removed ids, then the added ones.
  void MergeSuccessorList(RvOidArray stored);
  void Place(oid_t id, RvWhere where, oid_t reference);
  template <class PutItem>
  sts_status WriteChanges(PutItem put_item) const;
  void AfterSending();

  oid_t relationship_ = 0;
  SuccessorState state_ = SuccessorState::kAsRead;
  bool complete_ = false;
  bool clear_sent_ = false;
  bool preserve_order_ = false;
  RvIndexedOids successors_;
  std::unique_ptr<Changes> changes_;  // most entries are only read
};

// Adding an entry moves the others, and daemons add entries: keep no reference across either.
//
// The entries come from `memory`, as an attribute table's do.
class RvRelationshipTable {
 public:
  explicit RvRelationshipTable(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : entries_(memory) {}
  // For a new object: a cleared entry for each relationship of its class.
  explicit RvRelationshipTable(
      Ids relationships, std::pmr::memory_resource* memory = std::pmr::get_default_resource());

  std::pmr::memory_resource* memory() const { return entries_.get_allocator().resource(); }

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  RvRelationshipEntry& operator[](size_t index) { return entries_[index]; }
  const RvRelationshipEntry& operator[](size_t index) const { return entries_[index]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // Without an entry for `relationship`, a shared empty one.
  const RvRelationshipEntry& Find(oid_t relationship) const;
  // An entry added here is complete when the object's relationships are `loaded`.
  RvRelationshipEntry& FindOrAppend(oid_t relationship, bool loaded);
  // Adds `entry`, in the place of the one of its relationship if there is one.
  void Take(RvRelationshipEntry entry);

  // Reads the relationship section that `section` begins with into the table, under the changes
  // that it already has; every entry is then complete. Pass no bytes for an image without the
  // section. A damaged section is INTERNALERROR and changes nothing.
  sts_status Merge(RvsStream& server, Bytes section);
  // Appends the relationship section: its tag, its count and the entries that are not cleared.
  void Encode(ByteVector& section) const;
  // The bytes of that section's entries.
  uint64_t SectionSize() const;

  // Puts the update record of the changes that `object` has not sent yet, if there are any.
  sts_status WriteChanges(RvsStream& stream, oid_t object) const;
  // The server has taken the object's record.
  void AfterSending();

 private:
  RvRelationshipEntry* Lookup(oid_t relationship);

  std::pmr::vector<RvRelationshipEntry> entries_;
};

}  // namespace rv
