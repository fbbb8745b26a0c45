#include "client/objects/user/navigation.h"

#include "client/objects/cache/object_manager.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/relationship.h"

namespace rv {
namespace {

using EntryList = Ids (RvRelationshipEntry::*)() const;

// Only an empty answer needs the schema: any other shows that the object has the relationship.
sts_status ReadList(RvObjMan& man, RvUserObject& object, RvRS& relationship, EntryList list,
                    Ids& ids) {
  ids = (object.relationships().Find(relationship.oid()).*list)();
  if (!ids.empty()) return sts::SUCCESS;
  bool is_allowed = false;
  RV_TRY(object.IsRelationshipOfObject(man, relationship, is_allowed));
  if (is_allowed) return sts::SUCCESS;
  return man.Fail(sts::NOSUCHCLASSREL, relationship.Describe(man),
                  object.object_class().Describe(man));
}

}  // namespace

sts_status ReadSuccessors(RvObjMan& man, RvUserObject& object, RvRS& relationship,
                          Ids& successors) {
  return ReadList(man, object, relationship, &RvRelationshipEntry::successors, successors);
}

sts_status ReadPredecessors(RvObjMan& man, RvUserObject& object, RvRS& relationship,
                            Ids& predecessors) {
  if (!relationship.AcceptsClass(man, object.object_class())) {
    return man.Fail(sts::INVALIREL, object.Describe(man), relationship.Describe(man));
  }
  if (relationship.GetInverse(man) == 0) return man.Fail(sts::INVALREL, relationship.Describe(man));
  return object.GetPredecessors(man, relationship, predecessors);
}

sts_status ReadAddedSuccessors(RvObjMan& man, RvUserObject& object, RvRS& relationship,
                               Ids& added) {
  return ReadList(man, object, relationship, &RvRelationshipEntry::added, added);
}

sts_status ReadRemovedSuccessors(RvObjMan& man, RvUserObject& object, RvRS& relationship,
                                 Ids& removed) {
  return ReadList(man, object, relationship, &RvRelationshipEntry::removed, removed);
}

}  // namespace rv
