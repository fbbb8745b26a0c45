// The members of RvRS that have the server link existing objects by key.

#include <array>
#include <initializer_list>
#include <vector>

#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"
#include "client/objects/schema/relationship.h"
#include "rpc/calls/oos.h"
#include "rpc/keys/key_descriptor.h"

namespace rv {
namespace {

// Room for the key text that comes back from a one-to-many build and that report puts into its
// message.
constexpr size_t kKeyTextSize = 264;

sts_status list_classes(RvObjMan& man, oid_t class_id, RvOidArray& classes) {
  RvClass* cls = nullptr;
  RV_TRY(man.GetSchemaObject(class_id, cls));
  // Objects of subclasses take part in a build as well, so the class is sent with all its
  // subclasses.
  return cls->GetSubclassesAndSelf(man, classes);
}

sts_status describe_keys(RvObjMan& man, std::initializer_list<Ids> keys,
                         std::vector<IndexAttribute>& segments) {
  // The segments form one flat list in the order of `keys`, so the order in which a caller passes
  // them decides what each position means.
  for (const Ids key : keys) {
    for (const oid_t attribute : key) {
      RvAttributeType type;
      RV_TRY(RvAT::GetTypeInfo(man, attribute, type));
      // A size of 0 means that the type has no fixed key size; the attribute's own size in bytes
      // is used then.
      const uint32_t fixed_size = rvs_index_key_limits(type.basic_type).size;
      segments.push_back({.attribute = attribute,
                          .type = type.basic_type,
                          .size = fixed_size != 0 ? fixed_size : type.size_in_bytes(),
                          .encoding = type.info.encoding});
    }
  }
  return sts::SUCCESS;
}

// What a build through a link class sends about its two ends.
struct LinkedEnds {
  sts_status Describe(RvObjMan& man, const RvLinkEnd& a, const RvLinkEnd& b) {
    RV_TRY(list_classes(man, a.cls, a_classes));
    RV_TRY(list_classes(man, b.cls, b_classes));
    // If a's key has two attributes and b's has one, segments 0 and 1 are a's key, 2 is b's key, 3
    // and 4 are a's foreign key and 5 is b's. The requests send only the two key lengths, so each
    // foreign key must be as long as its key.
    return describe_keys(man, {a.key, b.key, a.foreign_key, b.foreign_key}, segments);
  }

  RvOidArray a_classes;
  RvOidArray b_classes;
  std::vector<IndexAttribute> segments;
};

uint32_t parts(const RvLinkEnd& end) { return static_cast<uint32_t>(end.key.size()); }

// Records the failure of a one-to-many build under the names of what it was to link.
sts_status report(RvObjMan& man, sts_status server_status, oid_t from, oid_t to,
                  const RvRS& relationship, const OutBuffer<char>& key_text) {
  sts_status status;
  switch (server_status) {
    case sts::rvs::BUILDRELNOPKEY:
      status = sts::UNMATCHEDFKEY;
      break;
    case sts::rvs::INVKEYLEN:
    case sts::rvs::INVKEYDSC:
      status = sts::BUILDRELINVALIDXSZ;
      break;
    case sts::rvs::IDXKEYEXISTS:
      status = sts::BUILDRELPKDUP;
      break;
    case sts::rvs::BUILDRELINVSUCC:
      status = sts::BUILDRELINVSUCC;
      break;
    default:
      // Success arrives here too, since the one-to-many builds pass on whatever status they get.
      return man.MapServerStatus(server_status);
  }
  // A full buffer may hold a key that was cut short, so dots are shown instead. Otherwise the
  // string is built from the filled length, which needs no terminating zero in the buffer.
  const std::string key =
      key_text.full() ? "..." : std::string(key_text.filled().begin(), key_text.filled().end());
  return man.Fail(status, describe(man, from), describe(man, to), relationship.Describe(man),
                  key.c_str());
}

}  // namespace

sts_status RvRS::BuildOneToMany(RvObjMan& man, const RvLinkEnd& target, oid_t source_class,
                                uint32_t unique) {
  RvOidArray sources;
  RvOidArray targets;
  std::vector<IndexAttribute> segments;
  RV_TRY(list_classes(man, source_class, sources));
  RV_TRY(list_classes(man, target.cls, targets));
  // The target's own key comes first, followed by the attributes in the source objects that refer
  // to it.
  RV_TRY(describe_keys(man, {target.key, target.foreign_key}, segments));

  std::array<char, kKeyTextSize> room;
  OutBuffer<char> key_text(room);
  // RawRequest leaves the server's status unmapped, which report needs to tell the causes apart.
  const sts_status status = man.RawRequest(
      rvs_mob_build_o2m_rels_ctx, man.tid(), targets, sources, oid(), GetInverse(man), segments,
      target.index, unique != 0, target.preserve_order != 0, target.max_successors, man.lock_wait(),
      &man.failure().invalid_object, key_text);
  return report(man, status, source_class, target.cls, *this, key_text);
}

sts_status RvRS::BuildOneToManyOrdered(RvObjMan& man, const RvLinkEnd& a, const RvLinkEnd& b,
                                       oid_t link_class, uint32_t unique) {
  LinkedEnds ends;
  RV_TRY(ends.Describe(man, a, b));
  std::array<char, kKeyTextSize> room;
  OutBuffer<char> key_text(room);
  // The inverse goes before this relationship here, because this one leads from b to a while the
  // ends are sent as a, then b. Only a's order and maximum are sent, as every b gets a single a.
  const sts_status status =
      man.RawRequest(rvs_mob_build_o2m_ordered_rels_ctx, man.tid(), ends.a_classes, ends.b_classes,
                     link_class, GetInverse(man), oid(), ends.segments, parts(a), parts(b), a.index,
                     b.index, unique != 0, a.preserve_order != 0, a.max_successors, man.lock_wait(),
                     &man.failure().invalid_object, key_text);
  // The b end is reported as the source and a as the target, matching the direction of this
  // relationship.
  return report(man, status, b.cls, a.cls, *this, key_text);
}

sts_status RvRS::BuildManyToMany(RvObjMan& man, const RvLinkEnd& a, const RvLinkEnd& b,
                                 oid_t link_class, uint32_t unique) {
  LinkedEnds ends;
  RV_TRY(ends.Describe(man, a, b));
  // This relationship leads from a to b, so it precedes its inverse, the reverse of the ordered
  // one-to-many build. Both ends can have many successors, so each sends its own order and
  // maximum. No key text is requested, and Request is used without report.
  return man.Request(rvs_mob_build_m2m_rels_ctx, man.tid(), ends.a_classes, ends.b_classes,
                     link_class, oid(), GetInverse(man), ends.segments, parts(a), parts(b), a.index,
                     b.index, unique != 0, a.preserve_order != 0, a.max_successors,
                     b.preserve_order != 0, b.max_successors, man.lock_wait(),
                     &man.failure().invalid_object);
}

}  // namespace rv
