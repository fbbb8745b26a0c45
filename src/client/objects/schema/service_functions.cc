/*
 * Keeps the named functions that schemas refer to and finds them again by name. The first call of
 * ServiceFunctions builds the one static table, whose constructor registers the check functions,
 * printers, key makers and daemons. Register and Lookup share the entries under one mutex, so both
 * may be called while other threads use the table.
 */
#include "client/objects/schema/service_functions.h"

#include <fmt/core.h>

#include "client/objects/schema/class.h"
#include "client/objects/schema/daemons/daemon_table.h"
#include "client/objects/schema/meta_values.h"
#include "rpc/keys/entry_point_keys.h"

namespace rv {
namespace {

// One instantiation for each kind gives the rows below plain function pointers of the
// MakeEntryFunction type.
template <EntryKind kKind>
sts_status make_entry(RvObjMan& man, const StoredValue& value, std::vector<std::string>& keys) {
  if (ep_key_maker_get(kKind)(value, keys)) return sts::SUCCESS;
  // Reached when the key maker returned false. The type lookup may find nothing, so the message
  // needs a fallback name.
  const RvValueType* type = RvValueType::Find(static_cast<uint32_t>(value.type));
  return man.Fail(sts::INCOMPTYPE, type ? type->name : "UNKNOWN TYPE", "make-entry function");
}

constexpr ServiceFunctionRow kMakeEntryFunctions[] = {
    {"make-entry", make_entry<EntryKind::kValue>},
    {"make-full-text-entry", make_entry<EntryKind::kFullText>},
    {"make-iso-text-entry", make_entry<EntryKind::kIsoText>},
};

// With class name Person and identity 12 this writes <Person 12>. The printers below differ only
// in how they load the object and build the identity.
sts_status print(RvObjMan& man, const RvUserObject& object, std::string_view identity,
                 std::FILE* stream) {
  std::fputs(fmt::format("<{} {}>", object.object_class().GetName(man), identity).c_str(), stream);
  std::fflush(stream);
  return sts::SUCCESS;
}

template <RvObjectKind kKind>
sts_status print_named(RvObjMan& man, oid_t oid, std::FILE* stream) {
  RvUserObject* object = nullptr;
  RV_TRY(load_schema_object(man, oid, kKind, object));
  // The cast needs kKind to be a kind whose objects derive from RvNamedObject, so new rows of
  // kPrintKinds must keep to such kinds.
  const std::string_view name = static_cast<const RvNamedObject*>(object)->GetName(man);
  return print(man, *object, fmt::format("\"{}\"", name), stream);
}

sts_status print_instance(RvObjMan& man, oid_t oid, std::FILE* stream) {
  RvUserObject* object = nullptr;
  RV_TRY(man.GetObjectHandle(oid, object));
  return print(man, *object, oid_text(oid), stream);
}

constexpr ServiceFunctionRow kPrintKinds[] = {
    {"class-print", print_named<RvObjectKind::kClass>},
    {"attribute-print", print_named<RvObjectKind::kAttribute>},
    {"relationship-print", print_named<RvObjectKind::kRelationship>},
    {"instance-default-print", print_instance},
};

struct BuiltInFunctions : RvFctTab {
  BuiltInFunctions() {
    Register(check_functions(), Visibility::kPublic, /*replace=*/false);
    Register(kPrintKinds, Visibility::kPublic, /*replace=*/false);
    Register(kMakeEntryFunctions, Visibility::kPublic, /*replace=*/false);
    // Daemons are internal, so a lookup that excludes internal functions misses them.
    // LookupServiceFunction sets that flag for each type but DaemonFunction.
    Register(value_daemons(), Visibility::kInternal, /*replace=*/false);
    Register(link_daemons(), Visibility::kInternal, /*replace=*/false);
  }
};

}  // namespace

sts_status RvFctTab::Register(std::span<const ServiceFunctionRow> rows, Visibility visibility,
                              bool replace) {
  // Held for the whole batch, so another thread never sees it half entered.
  const std::scoped_lock lock(mutex_);
  for (const auto& [name, function] : rows) {
    if (!replace && entries_.contains(name)) {
      return RvMakeErrorArgs(nullptr, sts::SFUNCREDEFINED, name);
    }
    // Replacing overwrites the visibility along with the function, so a public name can become
    // internal.
    entries_.insert_or_assign(std::string(name), Entry{function, visibility});
  }
  return sts::SUCCESS;
}

std::optional<ServiceFunction> RvFctTab::Lookup(std::string_view name,
                                                bool exclude_internal) const {
  const std::scoped_lock lock(mutex_);
  const auto entry = entries_.find(name);
  if (entry == entries_.end()) return std::nullopt;
  // The caller gets the same answer for a hidden name as for an unknown one.
  if (exclude_internal && entry->second.visibility == Visibility::kInternal) return std::nullopt;
  return entry->second.function;
}

RvFctTab& ServiceFunctions() {
  static BuiltInFunctions table;
  return table;
}

}  // namespace rv
