#include "client/objects/values/relationship_table.h"

#include <algorithm>
#include <utility>

#include "client/objects/session/record_stream.h"
#include "rpc/records/mob_image.h"
#include "rpc/records/write_stream.h"

namespace rv {
namespace {

const RvRelationshipEntry kEmptyEntry;

bool is_written(const RvRelationshipEntry& entry) {
  return entry.state() != SuccessorState::kCleared;
}

RvOidArray unpack_ids(Bytes packed) {
  RvOidArray ids(packed.size() / sizeof(oid_t));
  store_bytes(mutable_element_bytes(ids), 0, packed);
  return ids;
}

}  // namespace

RvRelationshipEntry::RvRelationshipEntry(oid_t relationship, Ids successors)
    : relationship_(relationship), complete_(true), successors_(successors) {}

RvRelationshipEntry::RvRelationshipEntry(oid_t relationship, RvSmallOids successors)
    : relationship_(relationship), complete_(true), successors_(std::move(successors)) {}

std::optional<oid_t> RvRelationshipEntry::FirstPresent(Ids ids) const {
  for (const oid_t id : ids) {
    if (Contains(id)) return id;
  }
  return std::nullopt;
}

std::optional<oid_t> RvRelationshipEntry::FirstAbsent(Ids ids) const {
  for (const oid_t id : ids) {
    if (!Contains(id)) return id;
  }
  return std::nullopt;
}

RvRelationshipEntry::Changes& RvRelationshipEntry::changes() {
  if (!changes_) changes_ = std::make_unique<Changes>();
  return *changes_;
}

void RvRelationshipEntry::MarkChanged(bool preserve_order) {
  state_ = SuccessorState::kChanged;
  preserve_order_ = preserve_order;
}

void RvRelationshipEntry::InsertPending(oid_t id, RvWhere where, oid_t reference) {
  if (complete_) Place(id, where, reference);
  Changes& pending = changes();
  if (!pending.removed.Remove(id)) pending.added.Append(id);
}

void RvRelationshipEntry::Move(oid_t id, RvWhere where, oid_t reference) {
  if (where == RVAFTER && reference == id) return;
  successors_.Remove(id);
  Place(id, where, reference);
}

void RvRelationshipEntry::Place(oid_t id, RvWhere where, oid_t reference) {
  if (where == RVFIRST) {
    successors_.Prepend(id);
  } else if (where == RVAFTER) {
    successors_.InsertAfter(id, reference);
  } else {
    successors_.Append(id);
  }
}

void RvRelationshipEntry::RemovePending(oid_t id) {
  if (complete_) successors_.Remove(id);
  Changes& pending = changes();
  if (!pending.added.Remove(id)) pending.removed.Append(id);
}

RvOidArray RvRelationshipEntry::added_and_sent() const {
  if (!changes_) return {};
  RvOidArray ids(changes_->sent.ids());
  // One that waits to be removed may yet be added back, so it leaves `sent` only with its removal.
  std::erase_if(ids, [&](oid_t id) { return changes_->removed.Contains(id); });
  return ids;
}

void RvRelationshipEntry::ClearIfEmpty() {
  if (!complete_ || !successors_.empty()) return;
  state_ = SuccessorState::kCleared;
  clear_sent_ = false;
}

void RvRelationshipEntry::MergeSuccessorList(RvOidArray stored) {
  const Changes& pending = changes();
  std::erase_if(
      stored, [&](oid_t id) { return pending.removed.Contains(id) || pending.added.Contains(id); });
  stored.Append(pending.added.ids());
  successors_ = RvIndexedOids(std::move(stored));
  complete_ = true;
  if (state_ == SuccessorState::kChanged) ClearIfEmpty();
}

template <class PutItem>
sts_status RvRelationshipEntry::WriteChanges(PutItem put_item) const {
  const WriteOp remove = preserve_order_ ? WriteOp::kRemove : WriteOp::kRemoveUnordered;
  if (state_ == SuccessorState::kCleared && !clear_sent_) return put_item(remove, Ids());
  if (state_ != SuccessorState::kChanged) return sts::SUCCESS;

  if (preserve_order_) {
    if (count() > 0) return put_item(WriteOp::kReplace, successors());
    RV_TRY(put_item(WriteOp::kInsert, added()));
  } else if (!added().empty()) {
    RV_TRY(put_item(WriteOp::kInsertUnordered, added()));
  }
  return removed().empty() ? sts::SUCCESS : put_item(remove, removed());
}

void RvRelationshipEntry::AfterSending() {
  if (state_ == SuccessorState::kCleared) clear_sent_ = true;
  if (!changes_) return;
  for (const oid_t id : removed()) changes_->sent.Remove(id);
  if (changes_->sent.empty()) {
    changes_->sent = std::move(changes_->added);
  } else {
    for (const oid_t id : added()) changes_->sent.Append(id);
  }
  changes_->added.Clear();
  changes_->removed.Clear();
}

RvRelationshipTable::RvRelationshipTable(Ids relationships, std::pmr::memory_resource* memory)
    : entries_(memory) {
  entries_.reserve(relationships.size());
  for (const oid_t relationship : relationships) {
    RvRelationshipEntry& entry = entries_.emplace_back(relationship, RvOidArray());
    entry.state_ = SuccessorState::kCleared;
    entry.clear_sent_ = true;  // the server has nothing to remove
  }
}

RvRelationshipEntry* RvRelationshipTable::Lookup(oid_t relationship) {
  for (RvRelationshipEntry& entry : entries_) {
    if (entry.relationship_ == relationship) return &entry;
  }
  return nullptr;
}

const RvRelationshipEntry& RvRelationshipTable::Find(oid_t relationship) const {
  for (const RvRelationshipEntry& entry : entries_) {
    if (entry.relationship_ == relationship) return entry;
  }
  return kEmptyEntry;
}

RvRelationshipEntry& RvRelationshipTable::FindOrAppend(oid_t relationship, bool loaded) {
  if (RvRelationshipEntry* found = Lookup(relationship)) return *found;
  RvRelationshipEntry& entry = entries_.emplace_back(relationship);
  entry.complete_ = loaded;
  return entry;
}

void RvRelationshipTable::Take(RvRelationshipEntry entry) {
  RvRelationshipEntry& place = FindOrAppend(entry.relationship(), entry.is_complete());
  place = std::move(entry);
}

sts_status RvRelationshipTable::Merge(RvsStream& server, Bytes section) {
  if (!section.empty()) {
    RelationshipSectionReader trial(section);
    size_t count = 0;
    while (trial.next()) ++count;
    if (!trial.complete()) return server.Fail(sts::INTERNALERROR, "Damaged relationship section");
    entries_.reserve(count);
  }

  for (RelationshipSectionReader reader(section); const auto stored = reader.next();) {
    if (stored->packed_ids.empty()) continue;
    RvRelationshipEntry* entry = Lookup(stored->relationship);
    if (!entry) {
      entries_.emplace_back(stored->relationship, RvSmallOids::Unpack(stored->packed_ids));
    } else if (!entry->complete_) {
      entry->MergeSuccessorList(unpack_ids(stored->packed_ids));
    }
  }
  for (RvRelationshipEntry& entry : entries_) {
    if (!entry.complete_) entry.MergeSuccessorList({});
  }
  return sts::SUCCESS;
}

void RvRelationshipTable::Encode(ByteVector& section) const {
  const auto count = static_cast<uint32_t>(std::ranges::count_if(entries_, is_written));
  append_words(section, {kRelationshipTag, count});
  for (const RvRelationshipEntry& entry : entries_) {
    if (is_written(entry))
      append_successor_entry(section, entry.relationship(), entry.successors());
  }
}

uint64_t RvRelationshipTable::SectionSize() const {
  uint64_t size = 0;
  for (const RvRelationshipEntry& entry : entries_) {
    if (is_written(entry)) size += SuccessorHead::inline_size(entry.count());
  }
  return size;
}

sts_status RvRelationshipTable::WriteChanges(RvsStream& stream, oid_t object) const {
  bool opened = false;
  for (const RvRelationshipEntry& entry : entries_) {
    RV_TRY(entry.WriteChanges([&](WriteOp op, Ids ids) -> sts_status {
      if (!std::exchange(opened, true)) RV_TRY(stream.PutU32Whole(object));
      RV_TRY(stream.PutOp(op));
      RV_TRY(stream.PutU32Whole(entry.relationship()));
      return stream.PutIdList(ids);
    }));
  }
  return opened ? stream.PutOp(WriteOp::kEnd) : sts::SUCCESS;
}

void RvRelationshipTable::AfterSending() {
  for (RvRelationshipEntry& entry : entries_) entry.AfterSending();
}

}  // namespace rv
