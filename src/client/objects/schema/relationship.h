#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "client/objects/schema/property.h"

namespace rv {

// How many successors a relationship takes and whether they keep their order.
struct RvRelationshipInfo {
  static constexpr uint32_t kUnbounded = 0xFFFFFFFF;

  bool preserve_order = false;
  uint32_t minimum = 0;
  uint32_t maximum = kUnbounded;
};

// One end of a relationship that the server builds: the instances of a class and its subclasses,
// identified by key attributes.
struct RvLinkEnd {
  oid_t cls = 0;
  std::span<const oid_t> key;
  // The attributes that hold this end's key in the objects that refer to it; as many as `key`.
  std::span<const oid_t> foreign_key;
  oid_t index = 0;  // over `key`; 0 lets the server build a temporary one
  uint32_t preserve_order = 0;
  uint32_t max_successors = RvRelationshipInfo::kUnbounded;
};

// The descriptor of a relationship.
class RvRS : public RvPropObject {
 public:
  static constexpr RvObjectKind kKind = RvObjectKind::kRelationship;

  explicit RvRS(oid_t oid) : RvPropObject(oid, kKind) {}

  const RvRelationshipInfo& LoadInfo(RvObjMan& man);
  // The inverse relationship, or 0.
  oid_t GetInverse(const RvObjMan& man) const;

  // Whether any object may be a successor.
  bool IsUniversal(const RvObjMan& man) const;
  // Whether instances of `cls` may be successors.
  bool AcceptsClass(RvObjMan& man, RvClass& cls) override;
  // Checks the successors that `object` has by this relationship: the classes of those added in
  // this transaction, and their number.
  sts_status CheckSuccessors(RvObjMan& man, RvObject& object);

  // Called before a change of RvCardinality or RvPreserveOrder. The first call keeps the settings
  // that the commit compares the new ones with.
  void SaveInfo(RvObjMan& man);
  void InvalidateInfo() { info_.reset(); }

  // The commit check of a changed relationship.
  sts_status Check(RvObjMan& man) override;

  // These have the server link existing objects by key, through this relationship and its inverse.
  //
  // Links each instance of `source_class` to the `target` whose key it holds.
  sts_status BuildOneToMany(RvObjMan& man, const RvLinkEnd& target, oid_t source_class,
                            uint32_t unique);
  // Each instance of `link_class` holds the keys of an `a` and a `b` to be linked. In the first
  // form this relationship leads from b to a and every b gets one a; in the second it leads from a
  // to b.
  sts_status BuildOneToManyOrdered(RvObjMan& man, const RvLinkEnd& a, const RvLinkEnd& b,
                                   oid_t link_class, uint32_t unique);
  sts_status BuildManyToMany(RvObjMan& man, const RvLinkEnd& a, const RvLinkEnd& b,
                             oid_t link_class, uint32_t unique);

 private:
  sts_status CheckClassesOfNewSuccessors(RvObjMan& man, const RvObject& object);

  sts_status CheckAutomatic(RvObjMan& man, const RvRS& inverse) const;
  sts_status CheckInfoChange(RvObjMan& man);
  sts_status CheckSuccessorClasses(RvObjMan& man, const RvRS& inverse, bool has_instances);
  sts_status CheckRemovedSuccessorClasses(RvObjMan& man, const RvRS& inverse, bool has_instances);
  sts_status CheckAddedOwners(RvObjMan& man, const RvRS& inverse) const;
  sts_status CheckNameAsInverse(RvObjMan& man, const RvRS& inverse) const;

  std::optional<RvRelationshipInfo> info_;
  std::optional<RvRelationshipInfo> saved_info_;
};

}  // namespace rv
