/*
 * Reads the attribute and the settings of an entry-point dictionary from its own links and values,
 * and checks its name.
 */
#include "client/objects/indexes/ep_dict.h"

#include "client/objects/cache/object_manager.h"
#include "client/objects/schema/meta_values.h"

namespace rv {

sts_status RvEPDict::GetAttribute(RvObjMan& man, oid_t& attribute) const {
  attribute = links_of(man, *this, Predefined::kEntryPointOf).first();
  return attribute != 0 ? sts::SUCCESS : sts::NOSUCHATT;
}

RvEntryPointInfo RvEPDict::GetSettings(RvObjMan& man) const {
  return {.function = std::string(value_of(man, *this, Predefined::kMakeEntryFunction).AsString()),
          .unique = value_of(man, *this, Predefined::kUniqueKey).AsBoolean(),
          .case_sensitive = value_of(man, *this, Predefined::kCaseSensitive).AsBoolean()};
}

sts_status RvEPDict::Check(RvObjMan& man) {
  // Completed first, since the name checks work on the object's values; a refused name ends the
  // check before the base class runs.
  RV_TRY(man.CompleteObject(*this));
  RV_TRY(CheckName(man));
  RV_TRY(UpdateNameCatalog(man));
  return RvUserObject::Check(man);
}

}  // namespace rv
