#include "client/api/resolve.h"

#include "client/objects/cache/object_manager.h"
#include "client/objects/indexes/ep_dict.h"
#include "client/objects/indexes/index.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/namespace.h"
#include "client/objects/schema/relationship.h"

namespace rv {

sts_status Resolve(RvObjMan& man, SchemaRef ref, RvClass*& cls) {
  return ref.by_name() ? man.FindClassByName(ref.name(), cls) : man.GetSchemaObject(ref.oid(), cls);
}

sts_status Resolve(RvObjMan& man, SchemaRef ref, RvIndex*& index) {
  return ref.by_name() ? man.FindIndexByName(ref.name(), index)
                       : man.GetSchemaObject(ref.oid(), index);
}

sts_status Resolve(RvObjMan& man, SchemaRef ref, RvNamespace*& name_space) {
  return ref.by_name() ? man.FindNamespace(ref.name(), name_space)
                       : man.GetSchemaObject(ref.oid(), name_space);
}

sts_status Resolve(RvObjMan& man, RvClass& cls, SchemaRef ref, RvRS*& relationship) {
  return ref.by_name() ? cls.GetRelationshipByName(man, ref.name(), relationship)
                       : man.GetSchemaObject(ref.oid(), relationship);
}

sts_status ResolveFilter(RvObjMan& man, SchemaRef ref, RvClass*& filter) {
  filter = nullptr;
  return ref.is_given() ? Resolve(man, ref, filter) : sts::SUCCESS;
}

sts_status ResolveEntryPoint(RvObjMan& man, const char* key, SchemaRef dictionary, SchemaRef filter,
                             EntryPointTarget& target) {
  oid_t dictionary_oid = dictionary.oid();
  if (dictionary.by_name()) RV_TRY(man.FindEPDictOidByName(dictionary.name(), dictionary_oid));
  RV_TRY(ResolveFilter(man, filter, target.filter));
  oid_t attribute = 0;
  RV_TRY(ResolveDictionaryAttribute(man, dictionary_oid, target.filter, attribute));
  RV_TRY(man.GetSchemaObject(attribute, target.attribute));
  return target.attribute->MeasureEntryPointKey(man, key, target.key);
}

sts_status ResolveDictionaryAttribute(RvObjMan& man, oid_t dictionary, const RvClass* cls,
                                      oid_t& attribute) {
  RvEPDict* descriptor = nullptr;
  RV_TRY(man.GetSchemaObject(dictionary, descriptor));
  const sts_status status = cls ? cls->GetAttributeFromDictionary(man, dictionary, attribute)
                                : descriptor->GetAttribute(man, attribute);
  return status == sts::NOSUCHATT ? man.Fail(status, descriptor->GetName(man)) : status;
}

}  // namespace rv
