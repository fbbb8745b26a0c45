// Reading the links of an object on behalf of an application, which may name a relationship that
// the object cannot have. The results are views into the object, valid until it next changes.
#pragma once

#include "client/objects/values/oid_array.h"
#include "runtime/status.h"

namespace rv {

class RvObjMan;
class RvRS;
class RvUserObject;

// These two need the object's relationships loaded.

// NOSUCHCLASSREL when there is none and the object cannot have any.
sts_status ReadSuccessors(RvObjMan& man, RvUserObject& object, RvRS& relationship, Ids& successors);
// INVALIREL when the object cannot be a successor of the relationship, INVALREL when that has no
// inverse.
sts_status ReadPredecessors(RvObjMan& man, RvUserObject& object, RvRS& relationship,
                            Ids& predecessors);

// What the transaction has changed and not sent yet. NOSUCHCLASSREL as above.
sts_status ReadAddedSuccessors(RvObjMan& man, RvUserObject& object, RvRS& relationship, Ids& added);
sts_status ReadRemovedSuccessors(RvObjMan& man, RvUserObject& object, RvRS& relationship,
                                 Ids& removed);

}  // namespace rv
