// The exported calls that find schema objects and tell about one of them.

#include <cstring>

#include "client/api/id_result.h"
#include "client/api/read_call.h"
#include "client/api/resolve.h"
#include "client/objects/indexes/index.h"
#include "client/objects/schema/class.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/schema.h"
#include "runtime/text.h"

using namespace rv;

namespace {

static_assert(RV_MAX_CRITERIA == kMaxKeySegments);
static_assert(RV_KEY_DESCRIPTOR_SIZE == sizeof(rvs_key_dsc));

sts_status FindByName(RvContext context, RvOid* oid, const char* name, RvObjectKind kind) {
  return read_call(context, oid, [&](RvUserAppli& app, oid_t& found) {
    return app.FindSchemaOidByName(name, kind, found);
  });
}

// Runs `work(RvUserAppli&, RvClass&, oid_t& member)`.
template <class Work>
sts_status FindMember(RvContext context, RvOid* oid, SchemaRef class_ref, const char* name,
                      Work work) {
  return read_call(context, oid, {class_ref.required(), name}, [&](RvUserAppli& app, oid_t& found) {
    RvClass* cls = nullptr;
    RV_TRY(Resolve(app, class_ref, cls));
    return work(app, *cls, found);
  });
}

sts_status FindAttribute(RvContext context, RvOid* oid, SchemaRef class_ref, const char* name) {
  return FindMember(context, oid, class_ref, name, [&](RvObjMan& man, RvClass& cls, oid_t& found) {
    return cls.GetAttributeOidByName(man, name, found);
  });
}

enum class Direction { kDirect, kInverse };

sts_status FindRelationship(RvContext context, RvOid* oid, SchemaRef class_ref, const char* name,
                            Direction direction) {
  return FindMember(context, oid, class_ref, name, [&](RvObjMan& man, RvClass& cls, oid_t& found) {
    bool is_inverse = false;
    RV_TRY(cls.GetRelationshipOidByName(man, name, found, is_inverse));
    if (is_inverse == (direction == Direction::kInverse)) return sts::SUCCESS;
    return man.Fail(sts::NOSUCHCLASSREL, name,
                    class_ref.by_name() ? class_ref.name() : cls.GetName(man));
  });
}

sts_status FindMethod(RvObjMan& man, RvClass& cls, std::string_view name, oid_t& found) {
  RvOidArray methods;
  RV_TRY(cls.GetAllMethods(man, methods));
  for (const oid_t oid : methods) {
    RvUserObject* method = nullptr;
    RV_TRY(man.LoadObjectAttributes(oid, method));
    const RvValue& its_name = method->GetValueEntry(man, man.predefined(Predefined::kName)).value;
    if (equal_ignoring_case(its_name.AsString(), name)) {
      found = oid;
      return sts::SUCCESS;
    }
  }
  return man.Fail(sts::NOSUCHCLASSMETH, name, cls.GetName(man));
}

bool HasNamespace(RvObjectKind kind) {
  using enum RvObjectKind;
  return kind == kClass || kind == kAttribute || kind == kRelationship || kind == kIndex ||
         kind == kEntryPointDictionary || kind == kNamespace;
}

sts_status AsNamed(RvObjMan& man, RvUserObject& object, RvNamedObject*& named) {
  if (!HasNamespace(object.cache_kind()))
    return man.Fail(sts::SCHOBJEXPECTED, object.Describe(man));
  named = static_cast<RvNamedObject*>(&object);
  return sts::SUCCESS;
}

sts_status GetNamespace(RvObjMan& man, oid_t oid, oid_t& name_space) {
  RvUserObject* object = nullptr;
  RV_TRY(man.LoadObject(oid, object));
  RvUserObject* holder = object;
  if (object->IsMethod()) {
    const oid_t cls = object->relationships().Find(man.predefined(Predefined::kMethodOf)).first();
    RV_TRY(man.LoadObject(cls, holder));
  }
  RvNamedObject* named = nullptr;
  RV_TRY(AsNamed(man, *holder, named));
  name_space = named->GetNamespace(man);
  return name_space != 0 ? sts::SUCCESS : man.Fail(sts::NONAMSPC, object->Describe(man));
}

// Runs `test(RvUserAppli&, RvUserObject&, RvBoolean&)` without reading the object's values.
template <class Test>
sts_status TestObject(RvContext context, RvBoolean* result, RvOid oid, Test test) {
  return read_call(context, result, [&](RvUserAppli& app, RvBoolean& answer) {
    RvUserObject* object = nullptr;
    RV_TRY(app.GetObjectHandle(oid, object));
    return test(app, *object, answer);
  });
}

// A class of the meta-schema, or one derived from such a class, has a kind that says so.
sts_status GetKindOfInstances(RvObjMan& man, RvUserObject& object, RvObjectKind& kind) {
  kind = RvObjectKind::kUserClass;
  if (!object.IsClass()) return sts::SUCCESS;
  auto& cls = static_cast<RvClass&>(object);
  RV_TRY(man.CompleteObject(cls));
  cls.Classify(man);
  kind = cls.kind();
  return sts::SUCCESS;
}

sts_status DescribeIndex(RvObjMan& man, SchemaRef ref, uint32_t* entries, RvIndexCriteriaInfo* info,
                         const IdResult& classes) {
  RvIndex* index = nullptr;
  RV_TRY(Resolve(man, ref, index));
  std::vector<RvCriterion> criteria;
  RV_TRY(index->GetIndexInfo(man, criteria));
  if (entries) RV_TRY(index->GetEntryCount(man, false, *entries));
  if (info) {
    *info = {.index = index->oid(), .criteria_count = 0, .criteria = {}};
    for (const RvCriterion& criterion : criteria) {
      info->criteria[info->criteria_count++] = {
          .attribute = criterion.attribute,
          .type = static_cast<RvTypeCode>(criterion.type),
          .size = criterion.value_size(),
          .order = criterion.ascending ? uint32_t{RVASCEND} : uint32_t{RVDESCEND}};
    }
  }
  return classes.count() ? classes.Deliver(man, index->GetClasses(man)) : sts::SUCCESS;
}

// Runs `work(RvUserAppli&)` once the arguments that the index-information calls share are good.
template <class Work>
sts_status IndexInfoCall(RvContext context, SchemaRef index, uint32_t* entries,
                         const IdResult& classes, Work work) {
  return api_call(context, nullptr, kAnyState, {index.required()}, [&](RvUserAppli& app) {
    if (classes.wants_ids() && !classes.count()) return app.Fail(sts::NULLPOINTER);
    if (entries) *entries = 0;
    RV_TRY(admit(app, nullptr, kObjectAccess));
    return work(app);
  });
}

sts_status GetIndexInfo(RvContext context, SchemaRef index, uint32_t* entries,
                        RvIndexCriteriaInfo* info, const IdResult& classes) {
  return IndexInfoCall(context, index, entries, classes, [&](RvObjMan& man) {
    return DescribeIndex(man, index, entries, info, classes);
  });
}

sts_status MGetIndexInfo(RvContext context, SchemaRef index, uint32_t* entries,
                         RvIndexCriteriaInfo** info, const IdResult& classes) {
  if (info) *info = nullptr;
  return IndexInfoCall(context, index, entries, classes, [&](RvObjMan& man) {
    CallerMemory block = info ? allocate_for_caller(sizeof(RvIndexCriteriaInfo)) : nullptr;
    RV_TRY(DescribeIndex(man, index, entries, static_cast<RvIndexCriteriaInfo*>(block.get()),
                         classes));
    if (info) *info = static_cast<RvIndexCriteriaInfo*>(block.release());
    return sts::SUCCESS;
  });
}

}  // namespace

sts_status RvCtxGetClass(RvContext context, RvOid* oid, const char* name) {
  return FindByName(context, oid, name, RvObjectKind::kClass);
}

sts_status RvCtxGetAttribute(RvContext context, RvOid* oid, const char* name) {
  return FindByName(context, oid, name, RvObjectKind::kAttribute);
}

sts_status RvCtxGetRelationship(RvContext context, RvOid* oid, const char* name) {
  return FindByName(context, oid, name, RvObjectKind::kRelationship);
}

sts_status RvCtxGetIndex(RvContext context, RvOid* oid, const char* name) {
  return FindByName(context, oid, name, RvObjectKind::kIndex);
}

sts_status RvCtxGetEntryPointDictionary(RvContext context, RvOid* oid, const char* name) {
  return FindByName(context, oid, name, RvObjectKind::kEntryPointDictionary);
}

sts_status RvCtxGetNamespace(RvContext context, RvOid* oid, const char* path) {
  return FindByName(context, oid, path, RvObjectKind::kNamespace);
}

sts_status RvCtxGetClassAttribute(RvContext context, RvOid* oid, const char* class_name,
                                  const char* name) {
  return FindAttribute(context, oid, class_name, name);
}

sts_status RvCtx_GetClassAttribute(RvContext context, RvOid* oid, RvOid class_oid,
                                   const char* name) {
  return FindAttribute(context, oid, class_oid, name);
}

sts_status RvCtxGetClassRelationship(RvContext context, RvOid* oid, const char* class_name,
                                     const char* name) {
  return FindRelationship(context, oid, class_name, name, Direction::kDirect);
}

sts_status RvCtx_GetClassRelationship(RvContext context, RvOid* oid, RvOid class_oid,
                                      const char* name) {
  return FindRelationship(context, oid, class_oid, name, Direction::kDirect);
}

sts_status RvCtxGetClassInverseRelationship(RvContext context, RvOid* oid, const char* class_name,
                                            const char* name) {
  return FindRelationship(context, oid, class_name, name, Direction::kInverse);
}

sts_status RvCtx_GetClassInverseRelationship(RvContext context, RvOid* oid, RvOid class_oid,
                                             const char* name) {
  return FindRelationship(context, oid, class_oid, name, Direction::kInverse);
}

sts_status RvCtx_GetClassMethod(RvContext context, RvOid* oid, RvOid class_oid, const char* name) {
  return FindMember(context, oid, class_oid, name, [&](RvObjMan& man, RvClass& cls, oid_t& found) {
    return FindMethod(man, cls, name, found);
  });
}

sts_status RvCtx_GetClassAttributeFromDictionary(RvContext context, RvOid* attribute,
                                                 RvOid dictionary, RvOid class_oid) {
  return api_call(context, nullptr, kAnyState, {attribute}, [&](RvUserAppli& app) {
    if (dictionary == 0 || class_oid == 0) return app.Fail(sts::OBJECTNOTFOUND, oid_text(0));
    RV_TRY(admit(app, nullptr, kObjectAccess));
    *attribute = 0;
    RvClass* cls = nullptr;
    RV_TRY(Resolve(app, class_oid, cls));
    return ResolveDictionaryAttribute(app, dictionary, cls, *attribute);
  });
}

sts_status RvCtx_GetAttributeType(RvContext context, RvOid* type, RvOid attribute) {
  return read_call(context, type, [&](RvUserAppli& app, oid_t& found) {
    RvUserObject* object = nullptr;
    RV_TRY(app.LoadObjectRelationships(attribute, object));
    if (!object->IsAttribute()) {
      return app.Fail(sts::NOSUCHCLASSREL, "RvAttributeType", object->object_class().Describe(app));
    }
    found = object->relationships().Find(app.predefined(Predefined::kAttributeType)).first();
    return found != 0 ? sts::SUCCESS : app.Fail(sts::OBJECTNOTFOUND, oid_text(0));
  });
}

sts_status RvCtxGetObjectNamespace(RvContext context, RvOid* namespace_oid, RvOid schema_object) {
  return read_call(context, namespace_oid, [&](RvUserAppli& app, oid_t& found) {
    return GetNamespace(app, schema_object, found);
  });
}

sts_status RvCtxMGetObjectFullName(RvContext context, char** name, RvOid schema_object) {
  return read_call(context, name, [&](RvUserAppli& app, char*& copy) {
    RvUserObject* object = nullptr;
    RV_TRY(app.LoadObject(schema_object, object));
    RvNamedObject* named = nullptr;
    RV_TRY(AsNamed(app, *object, named));
    std::string full_name;
    RV_TRY(named->GetFullName(app, full_name));
    copy = aocdup(full_name);
    return copy ? sts::SUCCESS : app.Fail(sts::MEMORYFAULT);
  });
}

sts_status RvCtxIsPredefinedObject(RvContext context, RvBoolean* result, RvOid object) {
  return TestObject(context, result, object, [](RvObjMan&, RvUserObject& found, RvBoolean& answer) {
    answer = found.is_predefined();
    return sts::SUCCESS;
  });
}

sts_status RvCtxIsMetaSchemaObject(RvContext context, RvBoolean* result, RvOid object) {
  return TestObject(context, result, object, [](RvObjMan&, RvUserObject& found, RvBoolean& answer) {
    answer = found.IsMetaSchemaObject();
    return sts::SUCCESS;
  });
}

sts_status RvCtxIsWithNamespaceSchemaObject(RvContext context, RvBoolean* result, RvOid object) {
  return TestObject(context, result, object,
                    [](RvObjMan& man, RvUserObject& found, RvBoolean& answer) {
                      RvObjectKind kind{};
                      RV_TRY(GetKindOfInstances(man, found, kind));
                      answer = found.IsMetaSchemaObject() && HasNamespace(kind);
                      return sts::SUCCESS;
                    });
}

sts_status RvCtxGetIndexInfo(RvContext context, const char* index_name, uint32_t* entries,
                             RvIndexCriteriaInfo* criteria, uint32_t* class_count, RvOid* classes) {
  return GetIndexInfo(context, index_name, entries, criteria, {class_count, classes});
}

sts_status RvCtx_GetIndexInfo(RvContext context, RvOid index, uint32_t* entries,
                              RvIndexCriteriaInfo* criteria, uint32_t* class_count,
                              RvOid* classes) {
  return GetIndexInfo(context, index, entries, criteria, {class_count, classes});
}

sts_status RvCtxMGetIndexInfo(RvContext context, const char* index_name, uint32_t* entries,
                              RvIndexCriteriaInfo** criteria, uint32_t* class_count,
                              RvOid** classes) {
  return MGetIndexInfo(context, index_name, entries, criteria, {class_count, classes});
}

sts_status RvCtx_MGetIndexInfo(RvContext context, RvOid index, uint32_t* entries,
                               RvIndexCriteriaInfo** criteria, uint32_t* class_count,
                               RvOid** classes) {
  return MGetIndexInfo(context, index, entries, criteria, {class_count, classes});
}

sts_status RvCtxGetIndexKeyDesc(RvContext context, RvOid index, void* descriptor, uint32_t* size) {
  return api_call(context, nullptr, kAnyState, {descriptor, size}, [&](RvUserAppli& app) {
    RvIndex* found = nullptr;
    RV_TRY(Resolve(app, index, found));
    RV_TRY(found->PrepareKeys(app));
    *size = sizeof(rvs_key_dsc);
    std::memcpy(descriptor, &found->key_descriptor(), sizeof(rvs_key_dsc));
    return sts::SUCCESS;
  });
}

sts_status RvCtxGetClassMethod(RvContext context, RvOid* oid, const char* class_name,
                               const char* name) {
  RvOid class_oid = 0;
  RV_TRY(api_call(context, "RvGetClassMethod", kObjectAccess, {oid, class_name, name},
                  [&](RvUserAppli& app) {
                    *oid = 0;
                    return app.FindSchemaOidByName(class_name, RvObjectKind::kClass, class_oid);
                  }));
  return RvCtx_GetClassMethod(context, oid, class_oid, name);
}
