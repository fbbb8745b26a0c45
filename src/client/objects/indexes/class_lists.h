// The lists of classes that go with requests about indexes and entry points.
#pragma once

#include "client/objects/values/oid_array.h"
#include "runtime/status.h"

namespace rv {

class RvObjMan;

// The classes and all their subclasses, each once.
sts_status WithSubclasses(RvObjMan& man, Ids classes, RvOidArray& closure);

// A filter as the server takes it: no classes is no filter, which has to travel as null.
inline Ids class_filter(Ids classes) { return classes.empty() ? Ids() : classes; }

}  // namespace rv
