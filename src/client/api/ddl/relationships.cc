// Relationships and their inverses.
//
// Every relationship has an inverse from the start. One that names none gets an automatic inverse.
// One that names a relationship which does not exist yet gets a placeholder, under an internal name
// made of that class and relationship, which the later definition takes over.

#include <fmt/core.h>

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

  // INVERSE takes a simple name, which may stand for a successor class in another namespace.
  std::string_view inverse_class() const {
    for (const std::string& name : description_.successor_classes) {
      if (equal_ignoring_case(simple_name_of(name), description_.inverse_class)) return name;
    }
    return description_.inverse_class;
  }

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
      return KeepOrCreateInverse(placeholder_name_of(inverse_class(), name), inverse);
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
    bool is_automatic = false;
    oid_t any_owner = 0;
    RV_TRY(automatic.GetBoolean(kAutomatic, is_automatic));
    RV_TRY(automatic.GetFirstSuccessor(kRelationshipOf, any_owner));
    if (!is_automatic || any_owner != 0) return RefuseSecondInverse(named, automatic);
    RV_TRY(named.UnlinkAll(kInverseRelationship));
    return automatic.Remove();
  }

  // INVALREL, naming the relationship, the inverse it names and the inverse that one has.
  sts_status RefuseSecondInverse(const MetaObject& named, const MetaObject& its_inverse) const {
    std::string named_text;
    std::string its_inverse_text;
    RV_TRY(QualifiedName(named, named_text));
    RV_TRY(QualifiedName(its_inverse, its_inverse_text));
    const std::string text =
        fmt::format("INVERSE {} of {}.{} ({} already has the inverse {})", named_text,
                    simple_name_of(owner_.name), description_.name, named_text, its_inverse_text);
    return appli_of(context_)->Fail(sts::INVALREL, text);
  }

  // "Class.relationship", by the first class that has it; an inverse that no class declares is
  // named by the class it leads to.
  sts_status QualifiedName(const MetaObject& relationship, std::string& text) const {
    oid_t cls = 0;
    RV_TRY(relationship.GetFirstSuccessor(kRelationshipOf, cls));
    if (cls == 0) RV_TRY(relationship.GetFirstSuccessor(kSuccessors, cls));
    std::string class_name;
    if (cls != 0) RV_TRY(MetaObject(context_, cls).GetString(kName, class_name));
    std::string name;
    RV_TRY(relationship.GetString(kName, name));
    text = class_name.empty() ? name : class_name + "." + name;
    return sts::SUCCESS;
  }

  MetaObject former() const { return {context_, former_inverse_}; }

  const RvContext context_;
  const DDLClass& owner_;
  const MetaObject& relationship_;
  const RvSQLRelationshipDescription& description_;
  std::vector<oid_t> successor_classes_;
  oid_t former_inverse_ = 0;
};

}  // namespace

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
