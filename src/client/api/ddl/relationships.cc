// Relationships and their inverses.
//
// Every relationship has an inverse from the start. One that names none gets an automatic inverse.
// One that names a relationship which does not exist yet gets a placeholder, under an internal name
// made of that class and relationship, which the later definition takes over.

#include <fmt/core.h>

#include <span>

#include "client/api/ddl/steps.h"
#include "client/api/frame.h"
#include "client/api/sql/schema_names.h"
#include "ravonel/schema.h"
#include "runtime/text.h"

namespace rv {
namespace {

using enum Predefined;

std::string placeholder_name_of(std::string_view class_name, std::string_view relationship) {
  return RvSQLMakeInternalName(simple_name_of(class_name), relationship);
}

// "Class.relationship", by the first class that has it; an inverse that no class declares is named
// by the class it leads to.
sts_status qualified_name(RvContext context, const MetaObject& relationship, std::string& text) {
  oid_t cls = 0;
  RV_TRY(relationship.GetFirstSuccessor(kRelationshipOf, cls));
  if (cls == 0) RV_TRY(relationship.GetFirstSuccessor(kSuccessors, cls));
  std::string class_name;
  if (cls != 0) RV_TRY(MetaObject(context, cls).GetString(kName, class_name));
  std::string name;
  RV_TRY(relationship.GetString(kName, name));
  text = class_name.empty() ? name : class_name + "." + name;
  return sts::SUCCESS;
}

// INVERSE takes a simple name, which may stand for a successor class in another namespace.
std::string_view inverse_class_of(const RvSQLRelationshipDescription& description) {
  for (const std::string& name : description.successor_classes) {
    if (equal_ignoring_case(simple_name_of(name), description.inverse_class)) return name;
  }
  return description.inverse_class;
}

// "Class.relationship", as the INVERSE clause names it.
std::string written_inverse(const RvSQLRelationshipDescription& description) {
  return fmt::format("{}.{}", simple_name_of(inverse_class_of(description)),
                     description.inverse_name);
}

// INVALREL, naming the relationship, the inverse it names and why that one cannot be it.
sts_status refuse_inverse(RvContext context, std::string_view owner_name,
                          const RvSQLRelationshipDescription& description,
                          std::string_view named_text, std::string_view why) {
  const std::string text =
      fmt::format("INVERSE {} of {}.{} ({} {})", named_text, simple_name_of(owner_name),
                  description.name, named_text, why);
  return appli_of(context)->Fail(sts::INVALREL, text);
}

// Whether an inverse is an automatic one that no class declares, which a named inverse replaces.
sts_status is_replaceable(const MetaObject& inverse, bool& replaceable) {
  bool is_automatic = false;
  oid_t any_owner = 0;
  RV_TRY(inverse.GetBoolean(kAutomatic, is_automatic));
  RV_TRY(inverse.GetFirstSuccessor(kRelationshipOf, any_owner));
  replaceable = is_automatic && any_owner == 0;
  return sts::SUCCESS;
}

// An attribute is no relationship still to be defined.
sts_status refuse_attribute_inverse(RvContext context, std::string_view owner_name,
                                    const RvSQLRelationshipDescription& description) {
  oid_t attribute = 0;
  const sts_status status = RvSQLResolveClassAttribute(
      context, attribute, inverse_class_of(description), description.inverse_name);
  if (status != sts::SUCCESS) return sts::SUCCESS;
  return refuse_inverse(context, owner_name, description, written_inverse(description),
                        "is an attribute");
}

// Gives one relationship the successor classes and the inverse of its description.
class Linker {
 public:
  Linker(RvContext context, const DDLClass& owner, const MetaObject& relationship,
         const RvSQLRelationshipDescription& description)
      : context_(context), owner_(owner), relationship_(relationship), description_(description) {}

  sts_status Run() {
    RV_TRY(SetSuccessorClasses());
    RV_TRY(relationship_.GetFirstSuccessor(kInverseRelationship, former_inverse_));
    oid_t inverse = 0;
    RV_TRY(description_.inverse_class.empty() ? ChooseAutomaticInverse(inverse)
                                              : ChooseNamedInverse(inverse));
    if (inverse == former_inverse_) return sts::SUCCESS;
    RV_TRY(ReleaseAutomaticInverseOf(inverse));
    return ReplaceInverse(inverse);
  }

 private:
  sts_status SetSuccessorClasses() {
    for (const std::string& name : description_.successor_classes) {
      RV_TRY(find_or_await_class(context_, name, successor_classes_.emplace_back()));
    }
    std::vector<oid_t> former;
    RV_TRY(relationship_.GetSuccessors(kSuccessors, former));
    if (former == successor_classes_) return sts::SUCCESS;
    RV_TRY(relationship_.UnlinkAll(kSuccessors));
    for (const oid_t cls : successor_classes_) RV_TRY(relationship_.Link(kSuccessors, cls));
    return sts::SUCCESS;
  }

  // The former inverse when it has the name, so that a repeated definition changes nothing.
  sts_status KeepOrCreateInverse(const std::string& name, oid_t& inverse) {
    std::string former_name;
    if (former_inverse_ != 0) RV_TRY(former().GetString(kName, former_name));
    MetaObject chosen = former();
    if (!equal_ignoring_case(former_name, name)) {
      RV_TRY(chosen.Create(kRelationship));
      RV_TRY(chosen.SetString(kName, name));
      RV_TRY(chosen.Link(kSuccessors, owner_.object.oid()));
    }
    inverse = chosen.oid();
    return sts::SUCCESS;
  }

  sts_status ChooseAutomaticInverse(oid_t& inverse) {
    RV_TRY(KeepOrCreateInverse(
        RvSQLMakeAutomaticInverseName(description_.name, simple_name_of(owner_.name)), inverse));
    if (inverse == former_inverse_) return sts::SUCCESS;
    RV_TRY(MetaObject(context_, inverse).SetBoolean(kAutomatic, true));
    if (former_inverse_ == 0 || former_inverse_ == relationship_.oid()) return sts::SUCCESS;

    // The other side loses the relationship that it had declared as the inverse.
    for (const oid_t cls : successor_classes_) {
      const sts_status status = MetaObject(context_, cls).Unlink(kRelationships, former_inverse_);
      if (status != sts::NOSUCHSUCC) RV_TRY(status);
    }
    return sts::SUCCESS;
  }

  std::string_view inverse_class() const { return inverse_class_of(description_); }

  sts_status ChooseNamedInverse(oid_t& inverse) {
    const std::string& name = description_.inverse_name;
    const sts_status status =
        RvSQLResolveClassRelationship(context_, inverse, inverse_class(), name,
                                      /*also_inverse=*/true);
    if (status != sts::NOSUCHREL && status != sts::NOSUCHCLASSREL && status != sts::NOSUCHCLASS) {
      return status;
    }
    if (equal_ignoring_case(name, description_.name) && IsOwner(inverse_class())) {
      inverse = relationship_.oid();
      return sts::SUCCESS;
    }
    if (!description_.is_foreign_key) {
      RV_TRY(refuse_attribute_inverse(context_, owner_.name, description_));
      const std::string placeholder = placeholder_name_of(inverse_class(), name);
      RV_TRY(RefuseAwaitedTwice(placeholder));
      return KeepOrCreateInverse(placeholder, inverse);
    }
    RV_TRY(KeepOrCreateInverse(name, inverse));
    return MetaObject(context_, successor_classes_.front()).Link(kRelationships, inverse);
  }

  bool IsOwner(std::string_view class_name) const {
    oid_t cls = 0;
    RvSQLResolveClassName(context_, cls, class_name);
    return cls == owner_.object.oid();
  }

  sts_status ReplaceInverse(oid_t inverse) {
    RV_TRY(relationship_.UnlinkAll(kInverseRelationship));
    RV_TRY(relationship_.Link(kInverseRelationship, inverse));
    if (former_inverse_ == 0 || former_inverse_ == relationship_.oid()) return sts::SUCCESS;
    oid_t any_owner = 0;
    RV_TRY(former().GetFirstSuccessor(kRelationshipOf, any_owner));
    return any_owner == 0 ? former().Remove() : sts::SUCCESS;
  }

  // A relationship named as the inverse gives up the automatic inverse that it had until now, which
  // nothing else uses. One that already has another inverse is refused: a relationship has one.
  sts_status ReleaseAutomaticInverseOf(oid_t inverse) const {
    if (inverse == relationship_.oid()) return sts::SUCCESS;
    const MetaObject named(context_, inverse);
    oid_t its_inverse = 0;
    RV_TRY(named.GetFirstSuccessor(kInverseRelationship, its_inverse));
    if (its_inverse == 0 || its_inverse == inverse || its_inverse == relationship_.oid()) {
      return sts::SUCCESS;
    }
    const MetaObject automatic(context_, its_inverse);
    bool replaceable = false;
    RV_TRY(is_replaceable(automatic, replaceable));
    if (!replaceable) return RefuseSecondInverse(named, automatic);
    RV_TRY(named.UnlinkAll(kInverseRelationship));
    return automatic.Remove();
  }

  // A relationship still to be defined has one inverse too: the first that names it.
  sts_status RefuseAwaitedTwice(const std::string& placeholder) const {
    oid_t awaited = 0;
    const sts_status status = RvCtxGetRelationship(context_, &awaited, placeholder.c_str());
    if (status == sts::NOSUCHREL || awaited == former_inverse_) return sts::SUCCESS;
    RV_TRY(status);
    oid_t its_inverse = 0;
    RV_TRY(MetaObject(context_, awaited).GetFirstSuccessor(kInverseRelationship, its_inverse));
    if (its_inverse == 0 || its_inverse == awaited || its_inverse == relationship_.oid()) {
      return sts::SUCCESS;
    }
    return RefuseSecondInverse(written_inverse(description_), MetaObject(context_, its_inverse));
  }

  // INVALREL, naming the relationship, the inverse it names and the inverse that one has.
  sts_status RefuseSecondInverse(const MetaObject& named, const MetaObject& its_inverse) const {
    std::string named_text;
    RV_TRY(QualifiedName(named, named_text));
    return RefuseSecondInverse(named_text, its_inverse);
  }

  sts_status RefuseSecondInverse(const std::string& named_text,
                                 const MetaObject& its_inverse) const {
    std::string its_inverse_text;
    RV_TRY(QualifiedName(its_inverse, its_inverse_text));
    return refuse_inverse(context_, owner_.name, description_, named_text,
                          "already has the inverse " + its_inverse_text);
  }

  sts_status QualifiedName(const MetaObject& relationship, std::string& text) const {
    return qualified_name(context_, relationship, text);
  }

  MetaObject former() const { return {context_, former_inverse_}; }

  const RvContext context_;
  const DDLClass& owner_;
  const MetaObject& relationship_;
  const RvSQLRelationshipDescription& description_;
  std::vector<oid_t> successor_classes_;
  oid_t former_inverse_ = 0;
};

// The refusals of the Linker, made before a statement changes anything, so that a statement that
// fails leaves the transaction as it was. `earlier` holds the relationships of the same statement
// that come before this one, `attributes` the attributes that it declares.
class InverseCheck {
 public:
  InverseCheck(RvContext context, std::string_view owner_name,
               const RvSQLRelationshipDescription& description)
      : context_(context), owner_name_(owner_name), description_(description) {}

  sts_status Run(std::span<const RvSQLAttributeDescription> attributes,
                 std::span<const RvSQLRelationshipDescription> earlier) {
    if (description_.inverse_class.empty()) return sts::SUCCESS;
    RV_TRY(FindSelf());
    const std::string& name = description_.inverse_name;
    oid_t inverse = 0;
    const sts_status status = RvSQLResolveClassRelationship(context_, inverse, InverseClass(), name,
                                                            /*also_inverse=*/true);
    if (status == sts::SUCCESS) return CheckExisting(MetaObject(context_, inverse));
    if (status != sts::NOSUCHREL && status != sts::NOSUCHCLASSREL && status != sts::NOSUCHCLASS) {
      return status;
    }
    const bool names_owner =
        equal_ignoring_case(simple_name_of(InverseClass()), simple_name_of(owner_name_));
    if (names_owner && equal_ignoring_case(name, description_.name)) return sts::SUCCESS;
    RV_TRY(RefuseAttribute(names_owner, attributes));
    if (names_owner) RV_TRY(RefuseEarlierWithInverse(earlier));
    if (description_.is_foreign_key) return sts::SUCCESS;
    for (const RvSQLRelationshipDescription& other : earlier) {
      const bool claims_it = !other.inverse_class.empty() && !other.is_foreign_key &&
                             equal_ignoring_case(other.inverse_name, name) &&
                             equal_ignoring_case(simple_name_of(inverse_class_of(other)),
                                                 simple_name_of(InverseClass()));
      if (claims_it)
        return Refuse(
            fmt::format("already has the inverse {}.{}", simple_name_of(owner_name_), other.name));
    }
    return CheckAwaited();
  }

 private:
  std::string_view InverseClass() const { return inverse_class_of(description_); }

  // The placeholder that this definition takes over, and the inverse that it already has.
  sts_status FindSelf() {
    const std::string awaited = placeholder_name_of(owner_name_, description_.name);
    const sts_status status = RvCtxGetRelationship(context_, &self_, awaited.c_str());
    if (status == sts::NOSUCHREL) return sts::SUCCESS;
    RV_TRY(status);
    return MetaObject(context_, self_).GetFirstSuccessor(kInverseRelationship, self_inverse_);
  }

  bool IsSelf(oid_t oid) const { return oid != 0 && (oid == self_ || oid == self_inverse_); }

  sts_status CheckExisting(const MetaObject& named) const {
    if (IsSelf(named.oid())) return sts::SUCCESS;
    oid_t its_inverse = 0;
    RV_TRY(named.GetFirstSuccessor(kInverseRelationship, its_inverse));
    if (its_inverse == 0 || its_inverse == named.oid() || IsSelf(its_inverse)) {
      return sts::SUCCESS;
    }
    const MetaObject automatic(context_, its_inverse);
    bool replaceable = false;
    RV_TRY(is_replaceable(automatic, replaceable));
    if (replaceable) return sts::SUCCESS;
    std::string its_inverse_text;
    RV_TRY(qualified_name(context_, automatic, its_inverse_text));
    return Refuse("already has the inverse " + its_inverse_text);
  }

  sts_status RefuseAttribute(bool names_owner,
                             std::span<const RvSQLAttributeDescription> attributes) const {
    const std::string& name = description_.inverse_name;
    for (const RvSQLAttributeDescription& attribute : attributes) {
      if (names_owner && equal_ignoring_case(attribute.name, name))
        return Refuse("is an attribute");
    }
    return refuse_attribute_inverse(context_, owner_name_, description_);
  }

  // One of the same statement that this one names, and that names another inverse.
  sts_status RefuseEarlierWithInverse(std::span<const RvSQLRelationshipDescription> earlier) const {
    for (const RvSQLRelationshipDescription& other : earlier) {
      if (!equal_ignoring_case(other.name, description_.inverse_name)) continue;
      if (other.inverse_class.empty()) return sts::SUCCESS;
      const bool names_this_one =
          equal_ignoring_case(other.inverse_name, description_.name) &&
          equal_ignoring_case(simple_name_of(inverse_class_of(other)), simple_name_of(owner_name_));
      if (names_this_one) return sts::SUCCESS;
      return Refuse(fmt::format("already has the inverse {}.{}",
                                simple_name_of(inverse_class_of(other)), other.inverse_name));
    }
    return sts::SUCCESS;
  }

  sts_status CheckAwaited() const {
    const std::string placeholder = placeholder_name_of(InverseClass(), description_.inverse_name);
    oid_t awaited = 0;
    const sts_status status = RvCtxGetRelationship(context_, &awaited, placeholder.c_str());
    if (status == sts::NOSUCHREL || IsSelf(awaited)) return sts::SUCCESS;
    RV_TRY(status);
    oid_t its_inverse = 0;
    RV_TRY(MetaObject(context_, awaited).GetFirstSuccessor(kInverseRelationship, its_inverse));
    if (its_inverse == 0 || its_inverse == awaited || IsSelf(its_inverse)) return sts::SUCCESS;
    std::string its_inverse_text;
    RV_TRY(qualified_name(context_, MetaObject(context_, its_inverse), its_inverse_text));
    return Refuse("already has the inverse " + its_inverse_text);
  }

  sts_status Refuse(std::string_view why) const {
    return refuse_inverse(context_, owner_name_, description_, written_inverse(description_), why);
  }

  const RvContext context_;
  const std::string_view owner_name_;
  const RvSQLRelationshipDescription& description_;
  oid_t self_ = 0;
  oid_t self_inverse_ = 0;
};

}  // namespace

sts_status check_inverses(RvContext context, std::string_view owner_name,
                          std::span<const RvSQLAttributeDescription> attributes,
                          std::span<const RvSQLRelationshipDescription> relationships) {
  for (size_t i = 0; i < relationships.size(); ++i) {
    RV_TRY(InverseCheck(context, owner_name, relationships[i])
               .Run(attributes, relationships.first(i)));
  }
  return sts::SUCCESS;
}

sts_status add_relationship(RvContext context, const DDLClass& owner,
                            const RvSQLRelationshipDescription& description) {
  // Before anything is made, so that the statement fails rather than the check at the commit.
  RV_TRY(appli_of(context)->CheckSchemaNameSize(description.name));
  oid_t placeholder = 0;
  const std::string awaited = placeholder_name_of(owner.name, description.name);
  const sts_status status = RvCtxGetRelationship(context, &placeholder, awaited.c_str());
  MetaObject relationship(context, placeholder);
  const bool made = status == sts::NOSUCHREL;
  RV_TRY(made ? relationship.Create(kRelationship) : status);
  if (const sts_status configured =
          configure_relationship(context, owner, relationship, description);
      failed(configured)) {
    // A refused definition leaves no relationship behind for the commit to find half made.
    if (made && configured == sts::INVALREL) RV_TRY(relationship.Remove());
    return configured;
  }

  // What a class does not declare, applications can change only through its inverse.
  if (description.read_only) return sts::SUCCESS;
  return owner.object.Link(kRelationships, relationship.oid());
}

sts_status configure_relationship(RvContext context, const DDLClass& owner,
                                  const MetaObject& relationship,
                                  const RvSQLRelationshipDescription& description) {
  RV_TRY(appli_of(context)->CheckSchemaNameSize(description.name));
  RV_TRY(relationship.SetString(kName, description.name));
  const auto& cardinality = description.cardinality;
  if (cardinality) {
    RV_TRY(relationship.SetIntegers(kCardinality, {cardinality->minimum, cardinality->maximum}));
  }
  if (description.collection_kind_written || (cardinality && cardinality->maximum == 1)) {
    RV_TRY(relationship.SetBoolean(kPreserveOrder, description.preserve_order));
  }
  return Linker(context, owner, relationship, description).Run();
}

sts_status remove_relationship(RvContext context, const MetaObject& relationship) {
  oid_t inverse = 0;
  RV_TRY(relationship.GetFirstSuccessor(kInverseRelationship, inverse));
  RV_TRY(relationship.Remove());
  const bool has_other_end = inverse != 0 && inverse != relationship.oid();
  return has_other_end ? MetaObject(context, inverse).Remove() : sts::SUCCESS;
}

}  // namespace rv
