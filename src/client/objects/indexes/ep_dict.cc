#include "client/objects/indexes/ep_dict.h"

#include "client/objects/cache/object_manager.h"

namespace rv {

sts_status RvEPDict::GetAttribute(RvObjMan& man, oid_t& attribute) const {
  attribute = relationships().Find(man.predefined(Predefined::kEntryPointOf)).first();
  return attribute != 0 ? sts::SUCCESS : sts::NOSUCHATT;
}

RvEntryPointInfo RvEPDict::GetSettings(RvObjMan& man) const {
  const auto value = [&](Predefined attribute) -> const RvValue& {
    return GetValueEntry(man, man.predefined(attribute)).value;
  };
  return {.function = std::string(value(Predefined::kMakeEntryFunction).AsString()),
          .unique = value(Predefined::kUniqueKey).AsBoolean(),
          .case_sensitive = value(Predefined::kCaseSensitive).AsBoolean()};
}

sts_status RvEPDict::Check(RvObjMan& man) {
  RV_TRY(man.CompleteObject(*this));
  RV_TRY(CheckName(man));
  RV_TRY(UpdateNameCatalog(man));
  return RvUserObject::Check(man);
}

}  // namespace rv
