// The steps that the daemons of values and those of links share.
#pragma once

#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"

namespace rv {

// A daemon of one kind of descriptor. A property of the meta-schema may be given to a user class
// too, and means nothing there.
template <class Descriptor, sts_status (*kDaemon)(RvObjMan&, Descriptor&, RvPropObject&)>
sts_status daemon_of(RvObjMan& man, RvObject& object, RvPropObject& property) {
  auto* descriptor = dynamic_cast<Descriptor*>(&object);
  return descriptor != nullptr ? kDaemon(man, *descriptor, property) : sts::SUCCESS;
}

// METASCHEMAOBJECT for a predefined object.
sts_status check_meta_schema(RvObjMan& man, RvObject& object, RvPropObject& property);

// Lists the class and its subclasses as changed, so that the commit locks them.
sts_status note_changed_class(RvObjMan& man, RvClass& cls);
// The same for the classes that have `changed`.
sts_status note_changed_owners(RvObjMan& man, RvPropObject& changed, RvPropObject& property);

// Keys that are stored already were made under the attribute's present settings. These refuse a
// change of `property` when the attribute has such keys in an index, or anywhere.
sts_status refuse_if_in_old_index(RvObjMan& man, RvAT& attribute, RvPropObject& property);
sts_status refuse_if_keys_are_stored(RvObjMan& man, RvAT& attribute, RvPropObject& property);

// Before `property` changes what type() of the attribute will say.
sts_status before_type_change(RvObjMan& man, RvAT& attribute, RvPropObject& property);

}  // namespace rv
