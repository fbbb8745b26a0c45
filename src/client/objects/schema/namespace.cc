/*
 * Lists the namespaces below a namespace and checks one by entering its name in the catalog and
 * then looking that name up.
 */
#include "client/objects/schema/namespace.h"

#include "client/objects/schema/meta_values.h"

namespace rv {

sts_status RvNamespace::GetAllSubnamespaces(RvObjMan& man, RvOidArray& subnamespaces) const {
  Reachable<RvNamespace> below;
  RV_TRY(below.Walk(man, *this, Predefined::kNamespaces));
  subnamespaces = below.ids();
  return sts::SUCCESS;
}

sts_status RvNamespace::Check(RvObjMan& man) {
  RV_TRY(UpdateNameCatalog(man));
  RV_TRY(RequireName(man));
  oid_t holder = 0;
  RV_TRY(man.LookupNameInNamespace(GetName(man), GetNamespace(man), kKind, holder));
  // The object has just been entered, so the lookup must find it and nothing else.
  if (holder != oid()) return man.FailCheck(sts::NAMSPCEXISTS, GetName(man), Describe(man));
  return RvUserObject::Check(man);
}

}  // namespace rv
