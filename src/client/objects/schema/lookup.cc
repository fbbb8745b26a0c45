// The members of RvObjMan that find schema objects by id and by name.

#include <string_view>

#include "client/objects/indexes/index.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"
#include "client/objects/schema/namespace.h"
#include "rpc/calls/oos.h"

namespace rv {
namespace {

constexpr char kPathSeparator = '.';

// The answer is an id, kUnknown or kAmbiguous.
sts_status find_on_server(RvObjMan& man, std::string_view name, oid_t name_space, RvObjectKind kind,
                          oid_t& answer) {
  // The server gets the meta-class of the kind together with its subclasses, so that an instance
  // of a subclass is found too.
  RvClass* meta_class = nullptr;
  RvOidArray classes;
  RV_TRY(load(man, meta_class_of(kind), meta_class));
  RV_TRY(meta_class->GetSubclassesAndSelf(man, classes));

  const sts_status status =
      man.RawRequest(rvs_mob_get_schema_obj_ctx, man.tid(), man.version_time(),
                     static_cast<uint32_t>(kind), classes, name, name_space,
                     man.predefined(schema_kind(kind).namespace_of), &answer, man.lock_wait());
  // These two statuses are answers to the question, not failures, so the function still returns
  // success. Other statuses pass through MapServerStatus.
  if (status == sts::rvs::KEYNOTFOUND) {
    answer = RvNameCatalog::kUnknown;
  } else if (status == sts::rvs::MULTDEFINEDPROP) {
    answer = RvNameCatalog::kAmbiguous;
  } else {
    RV_TRY(man.MapServerStatus(status));
    // The server does not know what this transaction has done to the object.
    const auto* cached = static_cast<const RvNamedObject*>(man.FindByKind(answer, kind));
    // An object renamed here from A to B is still A to the server. Asked for A, the server returns
    // its id, but the cached object no longer bears that name, so the answer becomes unknown. An
    // object that is not cached, or only partly loaded, cannot contradict the server.
    if (cached != nullptr && cached->is_fully_loaded() && !cached->IsNamed(man, name_space, name)) {
      answer = RvNameCatalog::kUnknown;
    }
  }
  return sts::SUCCESS;
}

// Finds one component of `whole_name`, which is what a failure names.
sts_status find_component(RvObjMan& man, std::string_view whole_name, std::string_view name,
                          oid_t name_space, RvObjectKind kind, oid_t& oid) {
  // The limit applies to one component, not to the whole path. The caller's oid is written only on
  // success.
  RV_TRY(man.CheckSchemaNameSize(name));
  oid_t answer = 0;
  RV_TRY(man.LookupNameInNamespace(name, name_space, kind, answer));
  if (answer == RvNameCatalog::kAmbiguous) return man.Fail(sts::MULTIDEFINEDPROP, whole_name);
  if (answer == RvNameCatalog::kUnknown) return man.Fail(schema_kind(kind).undefined, whole_name);
  oid = answer;
  return sts::SUCCESS;
}

}  // namespace

// Outside definition mode and schema loading, the cache is taken as the whole schema, and a hit is
// recorded for the transaction. In those two modes the object is always loaded and its kind
// compared afterwards.
sts_status RvObjMan::GetSchemaObject(oid_t oid, RvObjectKind kind, sts_status mismatch,
                                     RvUserObject*& object) {
  object = FindByKind(oid, kind);
  const bool schema_is_cached = !in_definition_mode() && !is_loading_schema();
  if (object != nullptr && schema_is_cached) {
    RecordSchemaObject(*object);
    return sts::SUCCESS;
  }

  // The guard must live to the end of the function, so that the loads below take no update locks.
  const auto unlocked = WithoutUpdateLocks();
  if (!schema_is_cached) {
    RV_TRY(LoadObject(oid, object));
    if (object->cache_kind() == kind) return sts::SUCCESS;
  } else {
    // The cache lacks an object of this kind, so loading the attributes serves to pick the right
    // failure: a wrong kind gives the caller's mismatch status, while a right kind inside a
    // transaction means that the schema has moved on, and the transaction is aborted.
    RV_TRY(LoadObjectAttributes(oid, object));
    // This object is newer than the transaction's view of it.
    if (tid() != 0 && object->cache_kind() == kind) {
      AbortServerTransaction();
      return Fail(sts::SCHEMATRANABORTED);
    }
  }
  return Fail(mismatch, object->Describe(*this));
}

sts_status RvObjMan::CheckSchemaNameSize(std::string_view name) {
  if (!name.empty() && name.size() <= kMaxSchemaNameLength) return sts::SUCCESS;
  return Fail(sts::INVALSTRINGSIZE, name, 1, kMaxSchemaNameLength);
}

sts_status RvObjMan::LookupNameInNamespace(std::string_view name, oid_t name_space,
                                           RvObjectKind kind, oid_t& answer) {
  // The root has no descriptor to verify. For other ids the call fails unless the id is a
  // namespace; the descriptor is not needed further.
  if (name_space != kRootNamespace) {
    RvNamespace* descriptor = nullptr;
    RV_TRY(GetSchemaObject(name_space, descriptor));
  }
  answer = name_catalog(kind).LookupName(name_space, name);
  // A withdrawn name must not reach the server, which could still find the object under it. A name
  // that is merely unknown is looked up there, but only in definition mode; otherwise the catalog
  // has the last word.
  if (answer == RvNameCatalog::kWithdrawn) {
    answer = RvNameCatalog::kUnknown;
  } else if (answer == RvNameCatalog::kUnknown && in_definition_mode()) {
    return find_on_server(*this, name, name_space, kind, answer);
  }
  return sts::SUCCESS;
}

sts_status RvObjMan::FindSchemaOidByName(const char* qualified_name, RvObjectKind kind,
                                         oid_t& oid) {
  if (qualified_name == nullptr) return Fail(sts::NULLPOINTER);
  std::string_view rest = qualified_name;
  oid_t name_space = kRootNamespace;
  // For "a.b.C", a is sought in the root, b in a, and after the loop C in b with the requested
  // kind. A name without a dot skips the loop. An empty component, as in "a..C" or "a.", fails the
  // size check in find_component.
  for (size_t dot; (dot = rest.find(kPathSeparator)) != rest.npos; rest.remove_prefix(dot + 1)) {
    RV_TRY(find_component(*this, qualified_name, rest.substr(0, dot), name_space,
                          RvObjectKind::kNamespace, name_space));
  }
  return find_component(*this, qualified_name, rest, name_space, kind, oid);
}

sts_status RvObjMan::FindClassByName(const char* name, RvClass*& cls) {
  return FindSchemaObjectByName(name, cls);
}

sts_status RvObjMan::FindAttributeByName(const char* name, RvAT*& attribute) {
  return FindSchemaObjectByName(name, attribute);
}

sts_status RvObjMan::FindIndexByName(const char* name, RvIndex*& index) {
  return FindSchemaObjectByName(name, index);
}

sts_status RvObjMan::FindNamespace(const char* path, RvNamespace*& name_space) {
  return FindSchemaObjectByName(path, name_space);
}

}  // namespace rv
