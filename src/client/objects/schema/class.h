#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "client/objects/schema/catalog.h"
#include "client/objects/schema/named_object.h"
#include "client/objects/values/oid_array.h"

namespace rv {

class RvAT;
class RvRS;

// The instances of one class, without its subclasses, that this transaction created or deleted.
struct RvExtentChanges {
  RvIndexedOids created;
  size_t written = 0;  // how many of `created`, from the first, the server has received
  RvIndexedOids deleted;
  // Received by the server, and deleted before they got into the extent. The server deletes only
  // members, so these are put in and taken out again.
  RvOidArray stillborn;

  bool empty() const { return created.empty() && deleted.empty() && stillborn.empty(); }
};

// The descriptor of a class: the stored class object and what follows from it by inheritance.
// See README.md for when the derived sets are computed.
class RvClass : public RvNamedObject {
 public:
  static constexpr RvObjectKind kKind = RvObjectKind::kClass;

  explicit RvClass(oid_t oid) : RvNamedObject(oid, kKind) {}

  // The kind of the class's instances. It is set for the ten meta-schema classes; for any other
  // class Classify works it out, once, from the superclasses.
  RvObjectKind kind() const { return kind_; }
  void set_kind(RvObjectKind kind) { kind_ = kind; }
  void Classify(const RvObjMan& man);

  // Makes the cached object, of the C++ class that the kind calls for, of an instance that is not
  // in the cache yet.
  RvUserObject& MakeInstanceHandle(RvObjMan& man, oid_t oid);

  // Own and inherited, at any depth, without repeats.
  const RvOidArray& all_superclasses() const { return superclasses_; }
  const RvOidArray& all_attributes() const { return attribute_set_.all; }
  const RvOidArray& all_relationships() const { return relationship_set_.all; }
  const RvOidArray& all_indexes() const { return indexes_; }
  // Whether this is `cls` or one of its subclasses.
  bool IsKindOf(oid_t cls) const { return cls == oid() || superclasses_.Contains(cls); }

  // These replace the contents of their result, and may have to load schema objects.
  //
  // Each subclass comes before its own subclasses.
  sts_status GetAllSubclasses(RvObjMan& man, RvOidArray& subclasses);
  // The subclasses, then the class itself.
  sts_status GetSubclassesAndSelf(RvObjMan& man, RvOidArray& classes);
  // The relationships that accept instances of the class as successors by naming it or a
  // superclass.
  sts_status GetAllSuccessorOfRelationships(RvObjMan& man, RvOidArray& relationships) const;
  // The inverses of those, except the ones that the class has itself.
  sts_status GetAllInverseRelationships(RvObjMan& man, RvOidArray& relationships);
  sts_status GetAllEntryPointDictionaries(RvObjMan& man, RvOidArray& dictionaries) const;
  // The class's own methods, then those of each superclass, overridden ones included.
  sts_status GetAllMethods(RvObjMan& man, RvOidArray& methods) const;

  // Properties by name. A relationship is one of the class's or one of its inverse relationships.
  sts_status GetAttributeByName(RvObjMan& man, const char* name, RvAT*& attribute);
  sts_status GetAttributeOidByName(RvObjMan& man, const char* name, oid_t& attribute);
  sts_status GetRelationshipByName(RvObjMan& man, const char* name, RvRS*& relationship);
  sts_status GetRelationshipOidByName(RvObjMan& man, const char* name, oid_t& relationship,
                                      bool& is_inverse);
  // The attribute of the class that has the dictionary. NOSUCHATT is left to the caller to record.
  sts_status GetAttributeFromDictionary(RvObjMan& man, oid_t dictionary, oid_t& attribute) const;

  // Enters the properties in the catalogs that the lookups above use.
  sts_status BuildNameCatalogs(RvObjMan& man);
  bool has_name_catalogs() const { return has_name_catalogs_; }
  // False when a relationship of the class, or an inverse one, has a minimum cardinality.
  bool all_relationships_optional() const { return all_relationships_optional_; }

  // Instances.
  sts_status IsInstanceOf(RvObjMan& man, oid_t object_id, bool& is_instance) const;
  // With `stored_only`, the instances that this transaction created do not count.
  sts_status HasOwnInstances(RvObjMan& man, bool& has_instances, bool stored_only = false);
  // Counts the instances of subclasses too.
  sts_status HasInstances(RvObjMan& man, bool& has_instances, bool stored_only = false);
  // Creates one object for each element of `oids`, or none.
  sts_status CreateInstances(RvObjMan& man, std::span<oid_t> oids);
  void RecordCreatedInstances(RvObjMan& man, Ids oids);
  void RecordDeletedInstances(RvObjMan& man, Ids oids);
  sts_status RemoveIndexEntriesOf(RvObjMan& man, RvObject& object) const;

  RvExtentChanges& extent_changes() { return extent_changes_; }
  const RvExtentChanges& extent_changes() const { return extent_changes_; }
  // Puts the class's record into the commit's stream of extent changes.
  sts_status WriteExtentChanges(RvObjMan& man) const;
  // Lists the deleted instances that are schema objects for the commit's deletion hook.
  void QueueDeletedSchemaObjects(RvObjMan& man) const;

  // Kept by the context's instance counting.
  std::optional<uint32_t> own_instance_count;
  std::optional<uint32_t> total_instance_count;

  // Upkeep of the derived sets while the schema is edited; the daemons call these.
  //
  // Before a change; the first call keeps the sets that the commit compares the new ones with.
  void SaveSets();
  // Gives properties of one kind to the class and its subclasses; MULTIDEFINEDPROP on a name clash.
  sts_status MergeProperties(RvObjMan& man, RvObjectKind kind, Ids added);
  sts_status AfterRemoveProperties(RvObjMan& man, RvObjectKind kind);
  sts_status AddSuperclasses(RvObjMan& man, Ids added);
  sts_status AfterRemoveSuperclasses(RvObjMan& man);
  // Keeps RvObject as the direct superclass of exactly those classes that have no other.
  sts_status ApplyDefaultSuperclass(RvObjMan& man);
  // Another property of the name in the class or a subclass, or 0.
  sts_status FindNameClash(RvObjMan& man, oid_t property, std::string_view name, oid_t& other);
  // A property of the name, declared or inherited, or 0.
  sts_status FindProperty(RvObjMan& man, std::string_view name, oid_t& property);
  // In the catalogs of the class and its subclasses. An empty name is no name.
  sts_status RenameProperty(RvObjMan& man, RvObjectKind kind, oid_t property,
                            std::string_view old_name, std::string_view new_name);

  sts_status OnFullyLoaded(RvObjMan& man) override;
  // These make and remove the class's extent on the server.
  sts_status OnCommitCreated(RvObjMan& man) override;
  sts_status OnCommitDeleted(RvObjMan& man) override;
  // The commit check of a changed class.
  sts_status Check(RvObjMan& man) override;

 private:
  struct PropertySet {
    RvOidArray all;
    RvOidArray saved;  // `all` before this transaction changed the class
    RvCatalog names;
  };

  PropertySet& properties(RvObjectKind kind) {
    return kind == RvObjectKind::kAttribute ? attribute_set_ : relationship_set_;
  }

  // class.cc. NOSUCHREL and NOSUCHCLASSREL are left to the caller to record.
  sts_status FindRelationshipByInverse(RvObjMan& man, oid_t excluded, std::string_view name,
                                       oid_t& relationship);

  // class_sets.cc
  sts_status ComputeSets(RvObjMan& man);
  sts_status RecomputeSuperclasses(RvObjMan& man);
  sts_status RecomputeSuperclassesOfFamily(RvObjMan& man);
  sts_status RecomputeProperties(RvObjMan& man, RvObjectKind kind);
  sts_status EnterPropertyNames(RvObjMan& man, RvObjectKind kind);
  sts_status FindOtherProperty(RvObjMan& man, RvObjectKind kind, oid_t property,
                               std::string_view name, oid_t& other);

  // class_checks.cc; these apply to a class with instances.
  // `stored`: some instances were stored before this transaction. Its own instances are held to
  // the members that the class gains by their own checks.
  sts_status CheckAttributeChanges(RvObjMan& man, bool stored) const;
  sts_status CheckRelationshipChanges(RvObjMan& man, bool stored) const;
  sts_status CheckSuperclassChanges(RvObjMan& man, bool stored) const;
  sts_status RequireAttribute(RvObjMan& man, oid_t attribute) const;
  sts_status CheckAddedAttributes(RvObjMan& man, Ids attributes, bool stored) const;
  sts_status CheckAddedRelationships(RvObjMan& man, Ids relationships, bool stored) const;
  sts_status CheckRemovedRelationships(RvObjMan& man, Ids relationships) const;

  // class_instances.cc
  void RecordLineage(RvObjMan& man);
  sts_status CheckIndexes(RvObjMan& man) const;
  sts_status CreateInstance(RvObjMan& man, oid_t oid, std::span<RvAT* const> keyed);

  RvObjectKind kind_ = RvObjectKind::kUnclassified;
  RvOidArray superclasses_;
  RvOidArray indexes_;
  PropertySet attribute_set_;
  PropertySet relationship_set_;
  bool sets_are_saved_ = false;
  bool has_name_catalogs_ = false;
  bool all_relationships_optional_ = true;

  // Kept only outside data-definition access, where the schema cannot change.
  std::optional<RvOidArray> subclasses_;
  std::optional<RvOidArray> inverse_relationships_;
  RvCatalog inverse_names_;

  RvExtentChanges extent_changes_;
};

// A cached schema object of the C++ class that goes with the kind of its class.
std::unique_ptr<RvUserObject> MakeDescriptor(RvObjectKind kind, oid_t oid);

// Deletes the stored plans of the SQL methods that depend on a schema object, so that they have to
// be compiled again.
sts_status DropDependentPlans(RvObjMan& man, oid_t schema_object);

}  // namespace rv
