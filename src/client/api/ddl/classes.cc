// CREATE, ALTER and DROP CLASS.

#include <fmt/core.h>

#include "client/api/ddl/steps.h"
#include "client/api/frame.h"
#include "client/api/sql/schema_names.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/daemons/daemon_steps.h"
#include "client/objects/schema/meta_values.h"

namespace rv {
namespace {

using enum Predefined;

// Finds the class of an ALTER or a DROP, and names it in the statement's information.
sts_status open_class(RvStatement& statement, DDLClass& cls) {
  // Needs cls.name to be set by the caller, and fills in the object that the steps after it work
  // on.
  oid_t oid = 0;
  RV_TRY(RvSQLResolveClassName(statement.context(), oid, cls.name));
  cls.object = MetaObject(statement.context(), oid);
  return set_qualified_info(statement, RVSQL_INFO_CLASS, cls.name);
}

// These three likewise. Inherited properties are found too.

sts_status open_superclass(RvStatement& statement, const std::string& name, oid_t& superclass) {
  RV_TRY(RvSQLResolveClassName(statement.context(), superclass, name));
  return set_qualified_info(statement, RVSQL_INFO_SUPERCLASS, name);
}

sts_status open_attribute(RvStatement& statement, const DDLClass& cls, const std::string& name,
                          MetaObject& attribute) {
  oid_t oid = 0;
  RV_TRY(RvSQLResolveClassAttribute(statement.context(), oid, cls.name, name));
  attribute = MetaObject(statement.context(), oid);
  // Set once the lookup has succeeded, so the information does not name an attribute that was not
  // found.
  statement.SetInfo(RVSQL_INFO_ATTRIBUTE, name);
  return sts::SUCCESS;
}

sts_status open_relationship(RvStatement& statement, const DDLClass& cls, const std::string& name,
                             MetaObject& relationship) {
  oid_t oid = 0;
  RV_TRY(RvSQLResolveClassRelationship(statement.context(), oid, cls.name, name,
                                       /*also_inverse=*/true));
  relationship = MetaObject(statement.context(), oid);
  statement.SetInfo(RVSQL_INFO_RELATIONSHIP, name);
  return sts::SUCCESS;
}

// -- CREATE

// The class's check refuses a property of a name that it has already, its own, inherited or a
// subclass's, and that refusal would end the transaction: the statement refuses it first, before it
// changes anything. `cls` is the class that receives the properties, 0 when it is still to be made.
sts_status refuse_property_clashes(RvUserAppli& app, oid_t cls,
                                   std::span<const std::string> superclasses,
                                   const RvSQLClassDescription& description) {
  // Attributes and relationships go into one list because they share the names of the class. The
  // views point into `description`, which outlives them.
  std::vector<std::string_view> names;
  for (const auto& attribute : description.attributes) names.push_back(attribute.name);
  for (const auto& relationship : description.relationships) names.push_back(relationship.name);

  std::vector<RvClass*> above;
  for (const std::string& name : superclasses) {
    oid_t superclass = 0;
    const sts_status status = RvSQLResolveClassName(context_of(app), superclass, name);
    if (status == sts::NOSUCHCLASS) continue;  // awaited, so without properties
    RV_TRY(status);
    // emplace_back adds a null pointer and returns a reference to it, which GetSchemaObject fills
    // in.
    RV_TRY(app.GetSchemaObject(superclass, above.emplace_back()));
  }
  RvClass* receiver = nullptr;
  // On CREATE this is the placeholder, which can already have subclasses whose properties the new
  // names must not meet.
  if (cls != 0) RV_TRY(app.GetSchemaObject(cls, receiver));

  for (auto name = names.begin(); name != names.end(); ++name) {
    oid_t other = 0;
    // Compares with the names before this one, ignoring case. With attributes "id" and "Name" and
    // a relationship "name", the third name meets the second and the statement is refused.
    const bool is_repeated = std::any_of(names.begin(), name, [&](std::string_view earlier) {
      return equal_ignoring_case(earlier, *name);
    });
    // The 0 stands for no property to leave out, as the names are all new. A rename passes the
    // property's own id here.
    if (receiver) RV_TRY(receiver->FindNameClash(app, 0, *name, other));
    for (RvClass* superclass : above) {
      // Once a clash is found, the remaining superclasses are not searched, so `other` keeps the
      // first hit.
      if (other == 0) RV_TRY(superclass->FindProperty(app, *name, other));
    }
    if (is_repeated || other != 0) return app.Fail(sts::MULTIDEFINEDPROP, *name);
  }
  return sts::SUCCESS;
}

// The commit check of a constraint's index would refuse its criteria, and end the transaction: the
// statement refuses them first. Keys that name no attribute of the statement are inherited, or
// refused when the index is made; those that do already tell whether the key can hold them.
sts_status refuse_bad_constraints(RvUserAppli& app, const RvSQLClassDescription& description) {
  for (const RvSQLIndexDescription& index : description.indexes) {
    std::vector<RvCriterionAttribute> criteria;
    for (const RvSQLIndexDescription::Key& key : index.keys) {
      const auto attribute = std::ranges::find_if(description.attributes, [&](const auto& other) {
        return equal_ignoring_case(other.name, key.attribute);
      });
      // Keys not found here are left out, so the criteria can be fewer than the keys. For an index
      // on (a, b) where b is inherited, a alone is checked now.
      if (attribute != description.attributes.end()) criteria.push_back(criterion_of(*attribute));
    }
    RV_TRY(RvIndexCheckCriteria(app, criteria, fmt::format("\"{}\"", index.name)));
  }
  return sts::SUCCESS;
}

sts_status make_class(RvContext context, DDLClass& cls) {
  oid_t placeholder = 0;
  RV_TRY(find_placeholder_class(context, cls.name, placeholder));
  // A class that an earlier statement named before it existed has a placeholder. Taking that
  // object over keeps its id, so the links already made to it now lead to the real class; a second
  // object would leave them on the placeholder.
  if (placeholder == 0) return create_named(context, kClass, cls.name, cls.object);
  cls.object = MetaObject(context, placeholder);
  return cls.object.SetString(kName, std::string(simple_name_of(cls.name)));
}

// It goes into the namespace of its class.
sts_status add_constraint(RvContext context, RvSQLIndexDescription index) {
  // `index` is a copy, so its name can be changed here. For a class a.b.C, an index i becomes
  // a.b.i; for a class without a path the name stays as it is.
  const std::string_view path = path_of(index.class_name);
  if (!path.empty()) index.name = fmt::format("{}.{}", path, index.name);
  return create_index(context, index);
}

// -- ALTER ... ADD

// The superclass daemon would refuse a class that is the class itself or one of its subclasses, and
// end the transaction.
sts_status refuse_cycle(RvUserAppli& app, oid_t class_id, oid_t superclass) {
  // The family includes the class itself. If B is a subclass of A, adding B as superclass of A
  // finds B in the family {A, B} and is refused, and so is adding A to itself.
  RvClass* cls = nullptr;
  RvOidArray family;
  RV_TRY(app.GetSchemaObject(class_id, cls));
  RV_TRY(cls->GetSubclassesAndSelf(app, family));
  if (!family.Contains(superclass)) return sts::SUCCESS;
  return app.Fail(sts::INVALSUPCLASS, describe(app, superclass), describe(app, class_id));
}

// -- ALTER ... ALTER and ALTER ... DROP

// The daemons refuse to change the definition of an attribute, which `slot` stands for, when an
// index or a dictionary of an earlier transaction holds keys made under it; that refusal would end
// the transaction.
sts_status refuse_if_keyed(RvUserAppli& app, const MetaObject& attribute, Predefined slot) {
  RvAT* descriptor = nullptr;
  RvAT* changed = nullptr;
  // Both are loaded as attribute descriptors: first the application's attribute, then the schema's
  // own attribute that `slot` names, whose value is about to change.
  RV_TRY(load(app, attribute.oid(), descriptor));
  RV_TRY(load(app, slot, changed));
  return refuse_if_keys_are_stored(app, *descriptor, *changed);
}

// -- ALTER ... RENAME

// The class's check would refuse a name that another property of the class or of a subclass has,
// ending the transaction.
sts_status rename_property(RvUserAppli& app, const DDLClass& cls, const MetaObject& property,
                           const std::string& name) {
  RvClass* owner = nullptr;
  oid_t other = 0;
  RV_TRY(app.GetSchemaObject(cls.object.oid(), owner));
  // The property's own id goes along so that the name it has now is not taken for a clash.
  RV_TRY(owner->FindNameClash(app, property.oid(), name, other));
  if (other != 0) return app.Fail(sts::MULTIDEFINEDPROP, name);
  return property.SetString(kName, name);
}

// -- ALTER ... DROP

struct PropertyKind {
  // Leads from the property to the classes that declare it, and decides between removing,
  // unlinking and refusing.
  Predefined owners;
  // The same link from the side of the class, which is cut when the property stays with other
  // classes.
  Predefined declared;
  sts_status not_in_class;
  // Deletes the property with what belongs to it, for example the type object of an attribute.
  sts_status (*remove)(RvContext, const MetaObject&);
};

constexpr PropertyKind kAttributeKind = {kAttributeOf, kAttributes, sts::NOSUCHCLASSATT,
                                         remove_attribute};
constexpr PropertyKind kRelationshipKind = {kRelationshipOf, kRelationships, sts::NOSUCHCLASSREL,
                                            remove_relationship};

// A property that other classes share is only taken out of this one.
sts_status drop_property(RvUserAppli& app, const DDLClass& cls, const PropertyKind& kind,
                         const std::string& name, const MetaObject& property) {
  std::vector<oid_t> owners;
  RV_TRY(property.GetSuccessors(kind.owners, owners));
  // The lookup by name also finds inherited properties. If A declares p and B is a subclass of A,
  // dropping p from B finds the owners {A}, which lack B, and is refused; p has to be dropped from
  // A.
  const bool is_inherited = !owners.empty() && !Contains(owners, cls.object.oid());
  if (is_inherited) return app.Fail(kind.not_in_class, name, cls.name);
  // With the inherited case gone, a single owner is this class, so nothing else uses the property
  // and it can be deleted. With owners {A, B}, dropping it from A cuts the link and B keeps it.
  if (owners.size() == 1) return kind.remove(context_of(app), property);
  return cls.object.Unlink(kind.declared, property.oid());
}

// -- DROP

sts_status drop_index_of_class(RvContext context, oid_t oid) {
  const MetaObject index(context, oid);
  std::vector<oid_t> classes;
  RV_TRY(index.GetSuccessors(kClasses, classes));
  // The class being dropped still counts among the classes here, so more than one means that the
  // index also serves another class and has to stay.
  return classes.size() > 1 ? sts::SUCCESS : index.Remove();
}

sts_status drop_attribute_of_class(RvContext context, oid_t oid) {
  const MetaObject attribute(context, oid);
  bool is_sharable = false;
  std::vector<oid_t> owners;
  oid_t dictionary = 0;
  RV_TRY(attribute.GetBoolean(kSharable, is_sharable));
  RV_TRY(attribute.GetSuccessors(kAttributeOf, owners));
  // A sharable attribute that another class still declares keeps its dictionary as well.
  if (is_sharable && owners.size() > 1) return sts::SUCCESS;

  // The dictionary is reached through the attribute, so it has to go first. A sharable attribute
  // loses its dictionary here but stays as an object of its own.
  RV_TRY(attribute.GetFirstSuccessor(kEntryPoint, dictionary));
  if (dictionary != 0) RV_TRY(MetaObject(context, dictionary).Remove());
  return is_sharable ? sts::SUCCESS : remove_attribute(context, attribute);
}

sts_status drop_relationship_of_class(RvContext context, oid_t oid) {
  const MetaObject relationship(context, oid);
  bool is_sharable = false;
  const sts_status status = relationship.GetBoolean(kSharable, is_sharable);
  // The ids were collected before the first removal, and removing a relationship takes its inverse
  // along. If a class has both parent and children as each other's inverse, dropping parent
  // deletes children too, and its id then answers OBJECTDELETED. That counts as done, not as a
  // failure.
  const bool went_with_its_inverse = status == sts::OBJECTDELETED;
  if (went_with_its_inverse) return sts::SUCCESS;
  RV_TRY(status);
  return is_sharable ? sts::SUCCESS : remove_relationship(context, relationship);
}

}  // namespace

// Everything that can be refused by looking is refused before make_class, the first step that
// changes anything, so such a statement leaves the schema and the transaction as they were. New
// refusals belong above that call.
sts_status create_object(RvStatement& statement, const RvSQLClassDescription& description) {
  const RvContext context = statement.context();
  DDLClass cls = {description.name, context};
  // The name daemon lets the first name of a new class pass, which the check of a rename refuses.
  RV_TRY(refuse_taken_name(context, cls.name, kClassName));
  // Looked up here for the clash test, and again by make_class, which takes the placeholder over.
  // It stays 0 when nothing has referred to the class yet.
  oid_t placeholder = 0;
  RV_TRY(find_placeholder_class(context, cls.name, placeholder));
  RV_TRY(
      refuse_property_clashes(statement.app(), placeholder, description.superclasses, description));
  RV_TRY(refuse_bad_constraints(statement.app(), description));
  RV_TRY(check_inverses(context, cls.name, description.attributes, description.relationships));
  RV_TRY(make_class(context, cls));

  for (const std::string& name : description.superclasses) {
    oid_t superclass = 0;
    // A superclass need not exist yet: it is then awaited, and its own CREATE later fills in the
    // object linked here.
    RV_TRY(find_or_await_class(context, name, superclass));
    RV_TRY(cls.object.Link(kSuperclasses, superclass));
  }
  for (const auto& attribute : description.attributes)
    RV_TRY(add_attribute(context, cls, attribute));
  for (const auto& relationship : description.relationships) {
    RV_TRY(add_relationship(context, cls, relationship));
  }
  // Constraints come last, because their keys may name attributes added just above or inherited
  // through the superclasses linked before them.
  for (const auto& index : description.indexes) RV_TRY(add_constraint(context, index));
  return set_qualified_info(statement, RVSQL_INFO_CLASS, cls.name);
}

// Drops what belongs to the class, then the class itself. What is shared with other classes is
// left in place by the functions of the cascade, each by its own rule.
sts_status drop_object(RvStatement& statement, const RvSQLClassDescription& description) {
  // The order matters: an index goes while the attributes of its keys still exist.
  constexpr std::pair<Predefined, sts_status (*)(RvContext, oid_t)> kCascade[] = {
      {kMethods, remove_method},
      {kIndexes, drop_index_of_class},
      {kAttributes, drop_attribute_of_class},
      {kRelationships, drop_relationship_of_class},
  };
  DDLClass cls = {description.name, statement.context()};
  RV_TRY(open_class(statement, cls));
  for (const auto& [relationship, drop] : kCascade) {
    // The members are copied into a list before the first is dropped, as the drops change the
    // relationship being read. The list can thus hold ids that an earlier drop has already
    // deleted.
    std::vector<oid_t> members;
    RV_TRY(cls.object.GetSuccessors(relationship, members));
    for (const oid_t member : members) RV_TRY(drop(statement.context(), member));
  }
  // Goes last, since the lists above are read through the class.
  return cls.object.Remove();
}

// Adds one thing for each statement: the first attribute, else the first relationship, else the
// first superclass. Further entries in the description are not looked at.
sts_status add_to_class(RvStatement& statement, const RvSQLClassDescription& description) {
  DDLClass cls = {description.name, statement.context()};
  RV_TRY(open_class(statement, cls));
  // No superclasses are passed, as the class exists and its inherited names are found through the
  // class itself.
  RV_TRY(refuse_property_clashes(statement.app(), cls.object.oid(), {}, description));
  if (!description.attributes.empty()) {
    const RvSQLAttributeDescription& attribute = description.attributes.front();
    statement.SetInfo(RVSQL_INFO_ATTRIBUTE, attribute.name);
    return add_attribute(statement.context(), cls, attribute);
  }
  if (!description.relationships.empty()) {
    const RvSQLRelationshipDescription& relationship = description.relationships.front();
    statement.SetInfo(RVSQL_INFO_RELATIONSHIP, relationship.name);
    statement.SetInfo(RVSQL_INFO_READ_ONLY, relationship.read_only ? "true" : "false");
    // The one relationship is passed as a span of length 1. The check comes before
    // add_relationship, so a bad inverse is refused while nothing has been made.
    RV_TRY(check_inverses(statement.context(), cls.name, {}, {&relationship, 1}));
    return add_relationship(statement.context(), cls, relationship);
  }
  oid_t superclass = 0;
  RV_TRY(open_superclass(statement, description.superclasses.at(0), superclass));
  // Must come before the link, because the daemon's own refusal would cost the whole transaction.
  RV_TRY(refuse_cycle(statement.app(), cls.object.oid(), superclass));
  return cls.object.Link(kSuperclasses, superclass);
}

// Takes one attribute, relationship or superclass, in that order of preference, as add_to_class
// does.
sts_status drop_from_class(RvStatement& statement, const RvSQLClassDescription& description) {
  DDLClass cls = {description.name, statement.context()};
  MetaObject property(statement.context());
  RV_TRY(open_class(statement, cls));
  if (!description.attributes.empty()) {
    const std::string& name = description.attributes.front().name;
    RV_TRY(open_attribute(statement, cls, name, property));
    std::vector<oid_t> owners;
    RV_TRY(property.GetSuccessors(kAttributeOf, owners));
    // Stored keys matter when the attribute is about to be deleted, which needs a single owner. A
    // shared attribute is merely unlinked from this class and keeps its definition, so it is not
    // tested.
    if (owners.size() == 1) RV_TRY(refuse_if_keyed(statement.app(), property, kBasicType));
    return drop_property(statement.app(), cls, kAttributeKind, name, property);
  }
  if (!description.relationships.empty()) {
    const std::string& name = description.relationships.front().name;
    RV_TRY(open_relationship(statement, cls, name, property));
    return drop_property(statement.app(), cls, kRelationshipKind, name, property);
  }
  oid_t superclass = 0;
  RV_TRY(open_superclass(statement, description.superclasses.at(0), superclass));
  // Cuts the link and leaves the superclass itself untouched.
  return cls.object.Unlink(kSuperclasses, superclass);
}

sts_status modify_in_class(RvStatement& statement, const RvSQLClassDescription& description) {
  DDLClass cls = {description.name, statement.context()};
  MetaObject property(statement.context());
  RV_TRY(open_class(statement, cls));
  if (!description.attributes.empty()) {
    const RvSQLAttributeDescription& attribute = description.attributes.front();
    RV_TRY(open_attribute(statement, cls, attribute.name, property));
    // Tested before configure_attribute writes anything, because that rewrites the nullability and
    // the type, on which stored keys depend.
    RV_TRY(refuse_if_keyed(statement.app(), property, kNullable));
    return configure_attribute(statement.context(), property, attribute);
  }
  // Superclasses cannot be modified, so a description without attributes must hold a relationship;
  // at() throws if it does not.
  const RvSQLRelationshipDescription& relationship = description.relationships.at(0);
  RV_TRY(open_relationship(statement, cls, relationship.name, property));
  return configure_relationship(statement.context(), cls, property, relationship);
}

// The description carries the old and the new name as two entries of the same list: renaming
// attribute a to b arrives as attributes {a, b}, with a at the front and b at the back. For the
// class itself, the new name is the first entry of the superclasses.
sts_status rename_in_class(RvStatement& statement, const RvSQLClassDescription& description) {
  DDLClass cls = {description.name, statement.context()};
  MetaObject property(statement.context());
  RV_TRY(open_class(statement, cls));
  if (!description.attributes.empty()) {
    RV_TRY(open_attribute(statement, cls, description.attributes.front().name, property));
    return rename_property(statement.app(), cls, property, description.attributes.back().name);
  }
  if (!description.relationships.empty()) {
    RV_TRY(open_relationship(statement, cls, description.relationships.front().name, property));
    return rename_property(statement.app(), cls, property, description.relationships.back().name);
  }
  const std::string& new_name = description.superclasses.at(0);
  // The class's own id is passed, unlike in create_object, so that the class does not stand in the
  // way of its own new name.
  RV_TRY(refuse_taken_name(statement.context(), new_name, kClassName, cls.object.oid()));
  return cls.object.SetString(kName, new_name);
}

}  // namespace rv
