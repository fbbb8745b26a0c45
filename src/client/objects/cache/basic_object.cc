#include "client/objects/cache/basic_object.h"

#include "client/objects/cache/object_manager.h"
#include "client/objects/indexes/key_changes.h"
#include "client/objects/schema/class.h"

namespace rv {

RvBasicObject::RvBasicObject(oid_t oid, std::pmr::memory_resource* memory)
    : attributes_(memory), relationships_(memory), oid_(oid) {}

RvBasicObject::~RvBasicObject() = default;

RvKeyChanges& RvBasicObject::key_changes() {
  if (!key_changes_) key_changes_ = std::make_unique<RvKeyChanges>();
  return *key_changes_;
}

sts_status RvBasicObject::SetLoadState(RvObjMan& man, LoadState state) {
  if (is_fully_loaded()) return sts::SUCCESS;
  const bool is_second_half = (state == LoadState::kAttributes && has_relationships_loaded()) ||
                              (state == LoadState::kRelationships && has_attributes_loaded());
  load_state_ = is_second_half ? LoadState::kFull : state;
  return is_fully_loaded() ? OnFullyLoaded(man) : sts::SUCCESS;
}

uint32_t RvBasicObject::GetObjectImageSize() const {
  return static_cast<uint32_t>(kWordSize + kSectionHeadSize + attributes_.RecordSize() +
                               kSectionHeadSize + relationships_.SectionSize());
}

sts_status RvBasicObject::WriteCreateRecord(RvObjMan& man) const {
  man.PutU32Whole(oid_);
  man.PutU32Whole(class_->oid());
  man.PutSection([&](ByteVector& section) { attributes_.Encode(section); });
  return man.PutSection([&](ByteVector& section) { relationships_.Encode(section); });
}

sts_status RvBasicObject::WriteUpdateRecord(RvObjMan& man) const {
  if (has(ObjectFlag::kAttributesChanged) && has_attributes_loaded()) {
    man.PutU32Whole(oid_);
    man.PutOp(WriteOp::kAttributePart);
    RV_TRY(man.PutSection([&](ByteVector& section) { attributes_.Encode(section); }));
  }
  if (!has(ObjectFlag::kRelationshipsChanged)) return sts::SUCCESS;
  return relationships_.WriteChanges(man, oid_);
}

sts_status RvBasicObject::MarkNew(RvObjMan&, RvClass& object_class) {
  set(ObjectFlag::kCreated);
  class_ = &object_class;
  load_state_ = LoadState::kFull;
  return sts::SUCCESS;
}

sts_status RvBasicObject::OnFullyLoaded(RvObjMan&) { return sts::SUCCESS; }
sts_status RvBasicObject::OnCommitUpdated(RvObjMan&) { return sts::SUCCESS; }
sts_status RvBasicObject::OnCommitCreated(RvObjMan&) { return sts::SUCCESS; }
sts_status RvBasicObject::OnCommitDeleted(RvObjMan&) { return sts::SUCCESS; }

}  // namespace rv
