#include "client/objects/streams/object_streams.h"

#include "client/objects/cache/object_manager.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/relationship.h"
#include "client/objects/user/navigation.h"

namespace rv {
namespace {

bool HasSuccessors(const RvRelationshipEntry& entry) {
  return entry.count() != 0 && entry.state() != SuccessorState::kUnavailable;
}

}  // namespace

sts_status RvRSStream::OpenOn(std::span<const oid_t> objects) {
  objects_.assign(objects.begin(), objects.end());
  position_ = 0;
  set_open(true);
  return sts::SUCCESS;
}

sts_status RvRSStream::NextObject(oid_t& oid) {
  oid = 0;
  RV_TRY(CheckOpen());
  if (position_ == objects_.size()) return EndOfStream();
  oid = objects_[position_++];
  return sts::SUCCESS;
}

sts_status RvUserRSStream::Open(RvUserObject& object, RvRS& relationship) {
  RV_TRY(CheckClosed());
  Ids successors;
  RV_TRY(ReadSuccessors(man(), object, relationship, successors));
  return OpenOn(successors);
}

sts_status RvUserIRStream::Open(RvUserObject& object, RvRS& relationship) {
  RV_TRY(CheckClosed());
  Ids predecessors;
  RV_TRY(ReadPredecessors(man(), object, relationship, predecessors));
  return OpenOn(predecessors);
}

sts_status RvObjectStream::OpenOn(std::vector<Property> properties) {
  properties_ = std::move(properties);
  position_ = 0;
  set_open(true);
  return sts::SUCCESS;
}

sts_status RvObjectStream::NextProperty(oid_t& property, bool& is_set) {
  property = 0;
  is_set = false;
  RV_TRY(CheckOpen());
  if (position_ == properties_.size()) return EndOfStream();
  property = properties_[position_].id;
  is_set = properties_[position_].is_set;
  ++position_;
  return sts::SUCCESS;
}

sts_status RvObjectATStream::Open(RvUserObject& object) {
  RV_TRY(CheckClosed());
  RV_TRY(man().CompleteObject(object.object_class()));
  std::vector<Property> properties;
  for (const oid_t attribute : object.object_class().all_attributes()) {
    properties.push_back({attribute, object.attributes().FindEntry(attribute).IsUsable()});
  }
  return OpenOn(std::move(properties));
}

sts_status RvObjectRSStream::Open(RvUserObject& object) {
  RV_TRY(CheckClosed());
  RV_TRY(man().CompleteObject(object.object_class()));
  std::vector<Property> properties;
  for (const oid_t relationship : object.object_class().all_relationships()) {
    properties.push_back({relationship, HasSuccessors(object.relationships().Find(relationship))});
  }
  return OpenOn(std::move(properties));
}

sts_status RvObjectIRStream::Open(RvUserObject& object) {
  RV_TRY(CheckClosed());
  RV_TRY(man().CompleteObject(object.object_class()));
  RV_TRY(object.CheckEntriesAgainstSchema(man()));
  const RvOidArray& own = object.object_class().all_relationships();
  std::vector<Property> properties;
  for (const RvRelationshipEntry& entry : object.relationships()) {
    if (HasSuccessors(entry) && !own.Contains(entry.relationship())) {
      properties.push_back({entry.relationship(), true});
    }
  }
  return OpenOn(std::move(properties));
}

}  // namespace rv
