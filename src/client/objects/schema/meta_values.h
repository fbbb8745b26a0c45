// Reading schema objects through the properties of the meta-schema. For the descriptors' own use.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "client/objects/cache/object_manager.h"
#include "client/objects/user/user_object.h"

namespace rv {

inline const RvRelationshipEntry& links_of(const RvObjMan& man, const RvObject& object,
                                           Predefined relationship) {
  return object.relationships().Find(man.predefined(relationship));
}

inline const RvAttributeEntry& entry_of(const RvObjMan& man, const RvObject& object,
                                        Predefined attribute) {
  return object.attributes().FindEntry(man.predefined(attribute));
}

// The object's own value or the attribute's default.
inline const RvValue& value_of(RvObjMan& man, const RvObject& object, Predefined attribute) {
  return object.GetValueEntry(man, man.predefined(attribute)).value;
}

// Whether the transaction has set or removed the value, or created the object without it.
bool is_new_value(const RvObjMan& man, const RvObject& object, Predefined attribute);

bool is_created_here(const RvObjMan& man, oid_t schema_object);
bool is_deleted_here(const RvObjMan& man, oid_t schema_object);

// How messages name an object; loads it if it can.
std::string describe(RvObjMan& man, oid_t object);
std::string describe(RvObjMan& man, Predefined slot);

// Loads a schema object fully. Unlike GetSchemaObject it works while the schema is being loaded,
// and does not make the transaction depend on the object.
sts_status load_schema_object(RvObjMan& man, oid_t oid, RvObjectKind kind, RvUserObject*& object);

template <class Descriptor>
sts_status load(RvObjMan& man, oid_t oid, Descriptor*& descriptor) {
  RvUserObject* object = nullptr;
  RV_TRY(load_schema_object(man, oid, Descriptor::kKind, object));
  descriptor = static_cast<Descriptor*>(object);
  return sts::SUCCESS;
}

template <class Descriptor>
sts_status load(RvObjMan& man, Predefined slot, Descriptor*& descriptor) {
  return load(man, man.predefined(slot), descriptor);
}

// Checks the object's successors by one relationship of the meta-schema.
sts_status check_links(RvObjMan& man, RvObject& object, Predefined relationship);
// Check, each against its property, the values and the successor lists that are new in this
// transaction.
sts_status check_new_values(RvObjMan& man, const RvObject& object);
sts_status check_new_links(RvObjMan& man, RvObject& object);

// Everything that can be reached from one descriptor by following one relationship again and again,
// in depth-first order. Each is listed once and the start never, so a cycle does no harm.
template <class Descriptor>
class Reachable {
 public:
  sts_status Walk(RvObjMan& man, const Descriptor& start, Predefined relationship) {
    seen_.insert(start.oid());
    for (const oid_t oid : links_of(man, start, relationship).successors()) {
      if (!seen_.insert(oid).second) continue;
      Descriptor* next = nullptr;
      RV_TRY(load(man, oid, next));
      preorder_.push_back(next);
      RV_TRY(Walk(man, *next, relationship));
      postorder_.push_back(next);
    }
    return sts::SUCCESS;
  }

  const std::vector<Descriptor*>& preorder() const { return preorder_; }
  const std::vector<Descriptor*>& postorder() const { return postorder_; }

  RvOidArray ids() const {
    RvOidArray ids;
    for (const Descriptor* descriptor : preorder_) ids.Append(descriptor->oid());
    return ids;
  }

 private:
  std::unordered_set<oid_t> seen_;
  std::vector<Descriptor*> preorder_;
  std::vector<Descriptor*> postorder_;
};

}  // namespace rv
