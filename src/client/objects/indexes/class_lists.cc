#include "client/objects/indexes/class_lists.h"

#include "client/objects/cache/object_manager.h"
#include "client/objects/schema/class.h"

namespace rv {

sts_status WithSubclasses(RvObjMan& man, Ids classes, RvOidArray& closure) {
  // Loading a class may move the list that `classes` is a view of.
  const RvOidArray roots(classes);
  closure = roots;
  for (const oid_t class_id : roots) {
    RvClass* cls = nullptr;
    RV_TRY(man.GetSchemaObject(class_id, cls));
    RvOidArray subclasses;
    RV_TRY(cls->GetAllSubclasses(man, subclasses));
    closure.Union(subclasses);
  }
  return sts::SUCCESS;
}

}  // namespace rv
