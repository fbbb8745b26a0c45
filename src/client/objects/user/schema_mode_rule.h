#pragma once

#include "client/objects/session/user_appli.h"

namespace rv {

// In data-definition mode a transaction changes either schema objects or instances of user classes,
// and its first successful change decides which. Runs `change` unless that forbids it.
template <class Change>
sts_status under_schema_mode_rule(RvObjMan& man, bool is_user_instance, Change change) {
  if (!man.in_definition_mode()) return change();
  RvUserAppli& app = man.appli();
  const auto kind = is_user_instance ? ModificationKind::kInstances : ModificationKind::kSchema;
  if (app.modification_kind() != ModificationKind::kNone && app.modification_kind() != kind) {
    return man.Fail(sts::INVALMODIF);
  }
  RV_TRY(change());
  app.set_modification_kind(kind);
  return sts::SUCCESS;
}

}  // namespace rv
