// The daemons that run around a change of a value of a schema object.

#include "client/objects/schema/daemons/daemon_steps.h"
#include "client/objects/schema/daemons/daemon_table.h"
#include "client/objects/schema/relationship.h"

namespace rv {
namespace {

// A value that has been removed is left to the commit.
sts_status check_new_value(RvObjMan& man, RvObject& object, RvPropObject& attribute) {
  // Without this test, removing a value would be checked as if a value were there.
  if (!object.attributes().FindEntry(attribute.oid()).IsUsable()) return sts::SUCCESS;
  return static_cast<RvAT&>(attribute).CheckValue(man, object);
}

// Deleting an object removes its name first, so this is also where a deletion is refused.
sts_status after_class_name(RvObjMan& man, RvClass& cls, RvPropObject& /*property*/) {
  // For a class that stays, the work ends once its default superclass is applied and its plans are
  // dropped. For one being deleted, existing instances of its own refuse the deletion; otherwise
  // its id joins the pending class set.
  RV_TRY(cls.ApplyDefaultSuperclass(man));
  RV_TRY(DropDependentPlans(man, cls.oid()));
  if (!cls.is_being_deleted()) return sts::SUCCESS;
  bool has_instances = false;
  RV_TRY(cls.HasOwnInstances(man, has_instances));
  if (has_instances) return man.Fail(sts::CLASSWITHINSTANCES, cls.Describe(man));
  man.pending().class_set.AddUnique(cls.oid());
  return sts::SUCCESS;
}

sts_status after_name(RvObjMan& man, RvObject& object, RvPropObject& property) {
  // The class part goes first, so a refused deletion stops before the name catalog is touched.
  RV_TRY(daemon_of<RvClass, after_class_name>(man, object, property));
  RV_TRY(check_new_value(man, object, property));
  // Schema objects that are not RvNamedObject have no entry in a name catalog and are done here.
  auto* named = dynamic_cast<RvNamedObject*>(&object);
  if (named == nullptr) return sts::SUCCESS;
  RV_TRY(named->CheckName(man));
  RV_TRY(named->UpdateNameCatalog(man));

  // Keeps the list of indexes created in this transaction in step with their names. AddUnique lets
  // an index be renamed several times and still be listed once; deleting it in the same
  // transaction takes it out again. Indexes from earlier transactions do not enter the list here.
  if (object.IsIndex() && object.is_created()) {
    if (object.is_being_deleted()) {
      man.pending().created_indexes.Remove(object.oid());
    } else {
      man.pending().created_indexes.AddUnique(object.oid());
    }
  }
  return sts::SUCCESS;
}

sts_status before_relationship_info(RvObjMan& man, RvRS& relationship, RvPropObject& property) {
  RV_TRY(check_meta_schema(man, relationship, property));
  // Saved while the old values are still in place; after_relationship_info later discards the
  // information derived from them.
  relationship.SaveInfo(man);
  return sts::SUCCESS;
}

sts_status after_relationship_info(RvObjMan& man, RvRS& relationship, RvPropObject& property) {
  // Comes first so that the check and the owners' update do not work with information from before
  // the change.
  relationship.InvalidateInfo();
  RV_TRY(check_new_value(man, relationship, property));
  return note_changed_owners(man, relationship, property);
}

sts_status before_type(RvObjMan& man, RvObject& type, RvPropObject& property) {
  RV_TRY(check_meta_schema(man, type, property));
  // A type may be shared, so a change to it counts as a type change for every attribute that uses
  // it. If three attributes use the type and the second refuses, the third is not visited and the
  // update fails.
  for (const oid_t oid : links_of(man, type, Predefined::kAttributeTypeOf).successors()) {
    RvAT* attribute = nullptr;
    RV_TRY(load(man, oid, attribute));
    RV_TRY(before_type_change(man, *attribute, property));
  }
  return sts::SUCCESS;
}

sts_status before_default_value(RvObjMan& man, RvAT& attribute, RvPropObject& property) {
  RV_TRY(check_meta_schema(man, attribute, property));
  // Plans that read an owner class may have the old default built in.
  for (const oid_t owner : attribute.GetOwners(man)) RV_TRY(DropDependentPlans(man, owner));
  return refuse_if_keys_are_stored(man, attribute, property);
}

// The stored keys of an index or a dictionary depend on these settings.
sts_status before_key_setting(RvObjMan& man, RvObject& object, RvPropObject& property) {
  // A new object has no stored keys yet, and one being deleted will not need them.
  if (object.is_created() || object.is_being_deleted()) return sts::SUCCESS;
  // The same attributes can belong to other kinds of object, whose settings no stored key depends
  // on.
  if (!object.IsIndex() && !object.IsEntryPointDictionary()) return sts::SUCCESS;
  return man.Fail(object.IsIndex() ? sts::INVALINDEXMODIF1 : sts::INVALEPDICTMODIF,
                  property.Describe(man), object.Describe(man));
}

// Cardinality and order preservation share one function after the update, as both feed the
// relationship's derived information.
constexpr ServiceFunctionRow kRows[] = {
    {"check-meta-schema", check_meta_schema},
    {"after-upd-external-name", after_name},
    {"before-upd-rel-info", daemon_of<RvRS, before_relationship_info>},
    {"after-upd-cardinality", daemon_of<RvRS, after_relationship_info>},
    {"after-upd-prsvorder", daemon_of<RvRS, after_relationship_info>},
    {"before-upd-nullbl", daemon_of<RvAT, before_type_change>},
    {"before-upd-type", before_type},
    {"after-upd-type", check_new_value},
    {"before-upd-defvalue", daemon_of<RvAT, before_default_value>},
    {"after-upd-defvalue", daemon_of<RvPropObject, note_changed_owners>},
    {"after-upd-att-check-fct", daemon_of<RvPropObject, note_changed_owners>},
    {"before-upd-obj-att", before_key_setting},
};

}  // namespace

std::span<const ServiceFunctionRow> value_daemons() { return kRows; }

}  // namespace rv
