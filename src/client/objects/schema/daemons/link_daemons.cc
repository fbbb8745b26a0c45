// The daemons that run around a change of the successors of a schema object.

#include <vector>

#include "client/objects/schema/daemons/daemon_steps.h"
#include "client/objects/schema/daemons/daemon_table.h"
#include "client/objects/schema/namespace.h"
#include "client/objects/schema/relationship.h"

namespace rv {
namespace {

// The successors that the operation in progress adds or removes.
Ids operands(const RvObject& object, const RvPropObject& relationship) {
  return object.relationships().Find(relationship.oid()).operation_successors();
}

// The cast is unchecked: the daemon must be registered for relationships alone, never for an
// attribute.
sts_status check_successors(RvObjMan& man, RvObject& object, RvPropObject& relationship) {
  return static_cast<RvRS&>(relationship).CheckSuccessors(man, object);
}

// -- The properties of a class

RvObjectKind kind_declared_by(const RvPropObject& relationship) {
  // Every slot other than kAttributes counts as kRelationships, so the callers must be registered
  // for these two properties only.
  return relationship.predefined_slot() == Predefined::kAttributes ? RvObjectKind::kAttribute
                                                                   : RvObjectKind::kRelationship;
}

// A class of the meta-schema may be extended, but it keeps what it was made with.
sts_status refuse_predefined_removal(RvObjMan& man, RvClass& cls, Ids removed) {
  if (!cls.is_predefined()) return sts::SUCCESS;
  // The first predefined property in the list refuses the whole operation; properties added later
  // by users may go.
  for (const oid_t oid : removed) {
    const RvUserObject& object = *man.FindAny(oid);
    if (!object.is_predefined()) continue;
    const std::string description = object.Describe(man);
    return man.Fail(sts::INVALPROPREMOVE, description, cls.Describe(man), description);
  }
  return sts::SUCCESS;
}

// The last step of every change to a class's properties or superclasses: the class is noted as
// changed, then the plans that depend on it are dropped.
sts_status finish_class_change(RvObjMan& man, RvClass& cls) {
  RV_TRY(note_changed_class(man, cls));
  return DropDependentPlans(man, cls.oid());
}

// A plan lists the subclasses of what it reads and the overrides of what it calls, so one that
// depends on a superclass misses the class that comes under it or leaves it.
sts_status finish_hierarchy_change(RvObjMan& man, RvClass& cls, Ids superclasses) {
  for (const oid_t superclass : superclasses) RV_TRY(DropDependentPlans(man, superclass));
  return finish_class_change(man, cls);
}

// Shared by adding and removing, for attributes and relationships alike. The sets are saved here
// because the operation has not yet touched them; the after daemons would be too late.
sts_status before_properties(RvObjMan& man, RvClass& cls, RvPropObject& /*relationship*/) {
  if (cls.predefined_slot() == Predefined::kObject) {
    return man.Fail(sts::METASCHEMAOBJECT, cls.Describe(man));
  }
  cls.SaveSets();
  return sts::SUCCESS;
}

// The successors are checked before the merge, so a refused list never reaches the class's
// property sets.
sts_status after_add_properties(RvObjMan& man, RvClass& cls, RvPropObject& relationship) {
  RV_TRY(check_successors(man, cls, relationship));
  RV_TRY(cls.MergeProperties(man, kind_declared_by(relationship), operands(cls, relationship)));
  return finish_class_change(man, cls);
}

sts_status after_remove_properties(RvObjMan& man, RvClass& cls, RvPropObject& relationship) {
  const Ids removed = operands(cls, relationship);
  // Comes before the class's sets are updated, so a refusal leaves that step undone.
  RV_TRY(refuse_predefined_removal(man, cls, removed));
  RV_TRY(cls.AfterRemoveProperties(man, kind_declared_by(relationship)));
  man.pending().class_set.Union(removed);
  return finish_class_change(man, cls);
}

// -- The superclasses of a class

// Only a new index is built over the existing instances, and entries are never taken out in bulk,
// so instances can neither come under an old index nor leave it.
sts_status refuse_old_indexes(RvObjMan& man, RvClass& cls, Ids superclasses, sts_status refusal) {
  // Old means that the index was there before this transaction and is not deleted in it. An index
  // created here is still to be built, and one deleted here no longer matters, so neither blocks
  // the change.
  const auto is_old = [&](oid_t index) {
    return !is_created_here(man, index) && !is_deleted_here(man, index);
  };
  for (const oid_t oid : superclasses) {
    RvClass* superclass = nullptr;
    RV_TRY(load(man, oid, superclass));
    // Without an old index on the superclass, the question of instances does not arise and the
    // next superclass is tried.
    if (std::ranges::none_of(superclass->all_indexes(), is_old)) continue;
    bool has_instances = false;
    RV_TRY(cls.HasInstances(man, has_instances));
    if (has_instances) return man.Fail(refusal, superclass->Describe(man), cls.Describe(man));
  }
  return sts::SUCCESS;
}

sts_status before_superclasses(RvObjMan& man, RvClass& cls, RvPropObject& relationship) {
  RV_TRY(check_meta_schema(man, cls, relationship));
  cls.SaveSets();
  return sts::SUCCESS;
}

// Refuses cycles first, then checks the list and the indexes, and only then changes the class.
// With B already a subclass of A, adding B as a superclass of A fails: the family of A is A and B,
// and it contains B. Adding A to itself fails in the same way.
sts_status after_add_superclasses(RvObjMan& man, RvClass& cls, RvPropObject& relationship) {
  const Ids operation = operands(cls, relationship);
  // Copied because the later steps may change the list that the operands lie in, while
  // finish_hierarchy_change still needs the ids at the end.
  const std::vector<oid_t> added(operation.begin(), operation.end());
  RvOidArray family;
  RV_TRY(cls.GetSubclassesAndSelf(man, family));
  for (const oid_t oid : added) {
    RvClass* superclass = nullptr;
    RV_TRY(load(man, oid, superclass));
    if (family.Contains(oid)) {
      return man.Fail(sts::INVALSUPCLASS, superclass->Describe(man), cls.Describe(man));
    }
  }
  RV_TRY(check_successors(man, cls, relationship));
  RV_TRY(refuse_old_indexes(man, cls, added, sts::INVALCLASSMODIF9));
  RV_TRY(cls.AddSuperclasses(man, added));
  // Runs after the new superclasses are in place, so that it judges the class by its final list;
  // the removal daemon keeps the same order.
  RV_TRY(cls.ApplyDefaultSuperclass(man));
  return finish_hierarchy_change(man, cls, added);
}

sts_status after_remove_superclasses(RvObjMan& man, RvClass& cls, RvPropObject& relationship) {
  // A copy: the default superclass may change the list that the operands lie in.
  const Ids operation = operands(cls, relationship);
  const std::vector<oid_t> removed(operation.begin(), operation.end());
  // The same index rule as for adding, with its own status: here the existing instances would have
  // to leave the index.
  RV_TRY(refuse_old_indexes(man, cls, removed, sts::INVALCLASSMODIF10));
  RV_TRY(cls.AfterRemoveSuperclasses(man));
  RV_TRY(cls.ApplyDefaultSuperclass(man));
  return finish_hierarchy_change(man, cls, removed);
}

// -- Relationships

sts_status after_remove_successors(RvObjMan& man, RvRS& changed, RvPropObject& relationship) {
  // The removed successors are classes that lose this relationship's link to them. They go into
  // the pending class set and lose their dependent plans, and then the owners of the relationship
  // are noted as changed.
  for (const oid_t cls : operands(changed, relationship)) {
    man.pending().class_set.AddUnique(cls);
    RV_TRY(DropDependentPlans(man, cls));
  }
  return note_changed_owners(man, changed, relationship);
}

// -- Indexes

template <sts_status kRefusal>
sts_status before_index_classes(RvObjMan& man, RvObject& index, RvPropObject& relationship) {
  // An index created in this transaction or being deleted may still change its classes, even if
  // they have instances.
  const bool has_entries_to_keep = !index.is_created() && !index.is_being_deleted();
  for (const oid_t oid : operands(index, relationship)) {
    RvClass* cls = nullptr;
    RV_TRY(load(man, oid, cls));
    // A class that is going away itself must not hold up the change to the index.
    if (cls->is_being_deleted()) continue;
    // Plans are dropped whether or not the index is new, since the choice of indexes for the class
    // changes either way.
    RV_TRY(DropDependentPlans(man, oid));
    bool has_instances = false;
    // When there are no entries to keep, has_instances stays false and the refusal below cannot
    // happen.
    if (has_entries_to_keep) RV_TRY(cls->HasInstances(man, has_instances));
    if (has_instances) return man.Fail(kRefusal, index.Describe(man));
  }
  return sts::SUCCESS;
}

// Stricter than before_index_classes: for an existing index the criteria are fixed, whether or not
// its classes have instances. Objects that are not indexes pass.
template <sts_status kRefusal>
sts_status before_criteria(RvObjMan& man, RvObject& index, RvPropObject& /*relationship*/) {
  if (!index.IsIndex() || index.is_created() || index.is_being_deleted()) return sts::SUCCESS;
  return man.Fail(kRefusal, index.Describe(man));
}

// -- Namespaces

sts_status after_enter_namespace(RvObjMan& man, RvNamedObject& object, RvPropObject& relationship) {
  // The loop is there for its failures: load refuses an id that is not a namespace. The descriptor
  // itself is not used.
  for (const oid_t oid : operands(object, relationship)) {
    RvNamespace* name_space = nullptr;
    RV_TRY(load(man, oid, name_space));
  }
  RV_TRY(check_successors(man, object, relationship));
  // The name has to pass in its new namespace before the catalog is updated, so a refused name is
  // not entered.
  RV_TRY(object.CheckName(man));
  return object.UpdateNameCatalog(man);
}

// Refuses cycles before the common steps. If Y lies under X, making Y the parent of X fails,
// because the family of X holds X and Y. The namespace itself is appended by hand, as the family
// must also rule out a namespace that is its own parent.
sts_status after_add_parent(RvObjMan& man, RvNamespace& child, RvPropObject& relationship) {
  RvOidArray family;
  RV_TRY(child.GetAllSubnamespaces(man, family));
  family.Append(child.oid());
  for (const oid_t parent : operands(child, relationship)) {
    if (family.Contains(parent)) {
      return man.Fail(sts::INVALUPNAMSPC, describe(man, parent), child.Describe(man));
    }
  }
  return after_enter_namespace(man, child, relationship);
}

// Leaving a namespace cannot make a name clash there, so the catalog is updated without a name
// check.
sts_status after_leave_namespace(RvObjMan& man, RvNamedObject& object,
                                 RvPropObject& /*relationship*/) {
  return object.UpdateNameCatalog(man);
}

// Functions that take a derived class go through daemon_of to get the common signature; these five
// are named here because the table uses them under several names.
constexpr DaemonFunction kBeforeProperties = daemon_of<RvClass, before_properties>;
constexpr DaemonFunction kAfterAddProperties = daemon_of<RvClass, after_add_properties>;
constexpr DaemonFunction kAfterRemoveProperties = daemon_of<RvClass, after_remove_properties>;
constexpr DaemonFunction kEnterNamespace = daemon_of<RvNamedObject, after_enter_namespace>;
constexpr DaemonFunction kLeaveNamespace = daemon_of<RvNamedObject, after_leave_namespace>;

// Rows without daemon_of hold functions that already take a plain RvObject. Both superclass rows
// for the time before a change share one function, while the rows for classes and criteria differ
// in the refusal status they carry.
constexpr ServiceFunctionRow kRows[] = {
    {"before-add-attributes", kBeforeProperties},
    {"before-rm-attributes", kBeforeProperties},
    {"after-add-attributes", kAfterAddProperties},
    {"after-rm-attributes", kAfterRemoveProperties},
    {"before-add-relationships", kBeforeProperties},
    {"before-rm-relationships", kBeforeProperties},
    {"after-add-relationships", kAfterAddProperties},
    {"after-rm-relationships", kAfterRemoveProperties},
    {"before-add-superclasses", daemon_of<RvClass, before_superclasses>},
    {"before-rm-superclasses", daemon_of<RvClass, before_superclasses>},
    {"after-add-superclasses", daemon_of<RvClass, after_add_superclasses>},
    {"after-rm-superclasses", daemon_of<RvClass, after_remove_superclasses>},
    {"before-add-type", daemon_of<RvAT, before_type_change>},
    {"before-rm-type", daemon_of<RvAT, before_type_change>},
    {"after-add-dictionary", check_meta_schema},
    {"after-rm-dictionary", check_meta_schema},
    {"after-add-invrel", daemon_of<RvPropObject, note_changed_owners>},
    {"after-rm-invrel", daemon_of<RvPropObject, note_changed_owners>},
    {"after-upd-rel-check-fct", daemon_of<RvPropObject, note_changed_owners>},
    {"after-add-successors", check_successors},
    {"after-rm-successors", daemon_of<RvRS, after_remove_successors>},
    {"before-add-classes", before_index_classes<sts::INVALINDEXMODIF2>},
    {"before-rm-classes", before_index_classes<sts::INVALINDEXMODIF3>},
    {"before-add-criteria", before_criteria<sts::INVALINDEXMODIF4>},
    {"before-rm-criteria", before_criteria<sts::INVALINDEXMODIF5>},
    {"after-add-namespace", daemon_of<RvNamespace, after_add_parent>},
    {"after-add-namespace-cls", kEnterNamespace},
    {"after-add-namespace-idx", kEnterNamespace},
    {"after-add-namespace-epd", kEnterNamespace},
    {"after-add-namespace-att", kEnterNamespace},
    {"after-add-namespace-rel", kEnterNamespace},
    {"after-rm-namespace", kLeaveNamespace},
    {"after-rm-namespace-cls", kLeaveNamespace},
    {"after-rm-namespace-idx", kLeaveNamespace},
    {"after-rm-namespace-epd", kLeaveNamespace},
    {"after-rm-namespace-att", kLeaveNamespace},
    {"after-rm-namespace-rel", kLeaveNamespace},
};

}  // namespace

// The span refers to a constant array with static lifetime, so callers may keep it.
std::span<const ServiceFunctionRow> link_daemons() { return kRows; }

}  // namespace rv
