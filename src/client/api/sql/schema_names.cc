/*
 * Turns names used in SQL into ids of schema objects, finds versions by name, reads settings of
 * dictionaries and attributes, and builds names by fixed patterns. Class, index and dictionary
 * names pass through RvSQLQualifyName, which puts the application's current namespace in front
 * where it applies, and then go to an exported lookup. The resolvers set the id to 0 before that,
 * so a failed qualification leaves 0.
 */
#include "client/api/sql/schema_names.h"

#include <fmt/core.h>
#include <vector>

#include <algorithm>
#include <cstring>

#include "client/api/frame.h"
#include "client/api/sql/meta_object.h"
#include "client/api/utility_frame.h"
#include "client/objects/schema/catalog.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/ravonel.h"
#include "rpc/keys/entry_point_keys.h"
#include "runtime/text.h"

namespace rv {
namespace {

bool is_meta_class_name(std::string_view name) {
  // Only the first kNumMetaClasses entries of the table are searched, so the meta-classes have to
  // stay at its front.
  return std::ranges::any_of(std::span(RvPredefinedObjectTable).first(kNumMetaClasses),
                             [&](const PredefinedObject& meta_class) {
                               return equal_ignoring_case(meta_class.name, name);
                             });
}

using Lookup = sts_status (*)(RvContext, RvOid*, const char*);
using MemberLookup = sts_status (*)(RvContext, RvOid*, const char*, const char*);

sts_status resolve(RvContext context, oid_t& oid, std::string_view name, Lookup lookup) {
  oid = 0;
  std::string qualified;
  RV_TRY(RvSQLQualifyName(context, name, qualified));
  return lookup(context, &oid, qualified.c_str());
}

sts_status resolve_member(RvContext context, oid_t& oid, std::string_view class_name,
                          std::string_view name, MemberLookup lookup) {
  oid = 0;
  std::string qualified;
  RV_TRY(RvSQLQualifyName(context, class_name, qualified));
  // The view may have no terminator, so a copy is passed, which lives until the lookup returns.
  return lookup(context, &oid, qualified.c_str(), std::string(name).c_str());
}

// Matches the whole version name, or that name without its last eight characters: "build" matches
// "build12345678". The size test keeps a version of exactly eight characters from being cut to
// nothing.
bool is_name_of_version(std::string_view name, std::string_view version) {
  constexpr size_t kTimeDigits = 8;
  if (equal_ignoring_case(name, version)) return true;
  return version.size() > kTimeDigits &&
         equal_ignoring_case(name, version.substr(0, version.size() - kTimeDigits));
}

}  // namespace

// -- Finding

sts_status RvSQLQualifyName(RvContext context, std::string_view name, std::string& qualified) {
  const std::optional<std::string>& current = appli_of(context)->kept_options().current_namespace;
  // With "Shop" as the current namespace, "Order" becomes "Shop.Order", while "Core.Order" and the
  // meta-class names stay as written.
  if (!current || name.find('.') != name.npos || is_meta_class_name(name)) {
    qualified = name;
    return sts::SUCCESS;
  }
  oid_t name_space = 0;
  // The id is not used; the call makes a current namespace that cannot be found fail here, and not
  // later as an unknown class.
  RV_TRY(RvCtxGetNamespace(context, &name_space, current->c_str()));
  qualified = fmt::format("{}.{}", *current, name);
  return sts::SUCCESS;
}

sts_status RvSQLResolveClassName(RvContext context, oid_t& oid, std::string_view name) {
  return resolve(context, oid, name, RvCtxGetClass);
}

sts_status RvSQLResolveIndexName(RvContext context, oid_t& oid, std::string_view name) {
  return resolve(context, oid, name, RvCtxGetIndex);
}

sts_status RvSQLResolveDictionaryName(RvContext context, oid_t& oid, std::string_view name) {
  return resolve(context, oid, name, RvCtxGetEntryPointDictionary);
}

sts_status RvSQLResolveClassAttribute(RvContext context, oid_t& oid, std::string_view class_name,
                                      std::string_view name) {
  return resolve_member(context, oid, class_name, name, RvCtxGetClassAttribute);
}

sts_status RvSQLResolveClassRelationship(RvContext context, oid_t& oid, std::string_view class_name,
                                         std::string_view name, bool also_inverse) {
  const sts_status status =
      resolve_member(context, oid, class_name, name, RvCtxGetClassRelationship);
  // Only a relationship that is not there leads to the inverse lookup; another failure is returned
  // at once, so that a second status does not hide it.
  const bool is_absent = status == sts::NOSUCHCLASSREL || status == sts::NOSUCHREL;
  if (!is_absent || !also_inverse) return status;
  return resolve_member(context, oid, class_name, name, RvCtxGetClassInverseRelationship);
}

sts_status RvSQLResolveClassMethod(RvContext context, oid_t& oid, oid_t class_oid,
                                   std::string_view class_name, std::string_view name) {
  // A class name wins over `class_oid`, which is used only when the name is empty.
  if (!class_name.empty())
    return resolve_member(context, oid, class_name, name, RvCtxGetClassMethod);
  oid = 0;
  return RvCtx_GetClassMethod(context, &oid, class_oid, std::string(name).c_str());
}

bool RvSQLIsSubclassOf(RvContext context, oid_t a, oid_t b) {
  if (a == b) return true;
  uint32_t count = 0;
  oid_t* superclasses = nullptr;
  // False also stands for a failed lookup; the caller cannot tell the two apart.
  if (failed(RvCtx_MGetAllSuperclasses(context, &count, &superclasses, a))) return false;
  const CallerMemory owned(superclasses);
  return Contains({superclasses, count}, b);
}

std::optional<RvSQLVersion> RvSQLFindVersion(RvContext context, std::string_view name,
                                             bool* ambiguous) {
  constexpr size_t kVersionNameSize = 32;
  // Cleared before the stream is opened, so it is also defined when that fails.
  if (ambiguous) *ambiguous = false;
  RvCtxHandle stream = 0;
  if (failed(RvCtxOpenVersionStream(context, &stream))) return std::nullopt;

  // A name that is a version's whole name is that version; otherwise it has to be the name of one
  // commit only.
  std::optional<RvSQLVersion> exact;
  std::vector<RvSQLVersion> committed;
  char version[kVersionNameSize];
  ltime time = 0;
  // An exact match ends the loop, since nothing later can outweigh it. Otherwise it runs until a
  // read does not succeed.
  while (!exact && succeeded(RvCtxNextVersion(context, stream, version, sizeof version, &time))) {
    if (equal_ignoring_case(name, version)) {
      exact = RvSQLVersion{version, time};
    } else if (is_name_of_version(name, version)) {
      committed.push_back({version, time});
    }
  }
  RvCtxCloseStream(context, stream);
  if (exact) return exact;
  // Two commits that both match "build" set `ambiguous` and give no version; no match at all also
  // gives none, but leaves it false.
  if (committed.size() > 1 && ambiguous) *ambiguous = true;
  if (committed.size() != 1) return std::nullopt;
  return committed.front();
}

std::string RvSQLAmbiguousVersionMessage(std::string_view name) {
  return fmt::format("{} \"{}\"", sts_msg(sts::AMBIGUOUS_IDENTIFIER), name);
}

// -- Settings

sts_status RvSQLGetDictionaryOptions(RvContext context, RvSQLDictionaryOptions& options,
                                     oid_t dictionary) {
  const MetaObject object(context, dictionary);
  RV_TRY(object.GetString(Predefined::kMakeEntryFunction, options.make_entry_function));
  const EntryKind kind = rvs_index_entry_kind(options.make_entry_function);
  const bool has_key_maker =
      kind == EntryKind::kValue || kind == EntryKind::kFullText || kind == EntryKind::kIsoText;
  options.kind = has_key_maker ? static_cast<uint8_t>(kind) : RvSQLDictionaryOptions::kOtherKind;
  RV_TRY(object.GetBoolean(Predefined::kUniqueKey, options.unique));
  return object.GetBoolean(Predefined::kCaseSensitive, options.case_sensitive);
}

sts_status RvSQLGetAttributeTypeInfo(RvContext context, TypeCode& type, SqlEncoding& encoding,
                                     oid_t attribute) {
  type = TypeCode::kNull;
  encoding = SqlEncoding::kNone;
  oid_t type_oid = 0;
  RV_TRY(RvCtx_GetAttributeType(context, &type_oid, attribute));
  // An attribute without a type object is no failure: the outputs keep kNull and kNone from above.
  if (type_oid == 0) return sts::SUCCESS;

  const MetaObject description(context, type_oid);
  // GetInteger writes nothing when there is no value, so these starting values are then the
  // result.
  uint32_t stored_type = RV_NULL;
  uint32_t stored_encoding = 0;
  RV_TRY(description.GetInteger(Predefined::kBasicType, stored_type));
  RV_TRY(description.GetInteger(Predefined::kCharacterEncoding, stored_encoding));
  type = static_cast<TypeCode>(stored_type);
  encoding = static_cast<SqlEncoding>(stored_encoding);
  return sts::SUCCESS;
}

// -- Made-up names

std::string RvSQLMakeIndexName(uint32_t number, std::string_view class_name) {
  constexpr size_t kMaxClassNameLength = 263;
  // A longer class name gives an empty string instead of an index name; "Order" with number 3
  // gives "Idx3_Order".
  if (class_name.size() > kMaxClassNameLength) return {};
  return fmt::format("Idx{}_{}", number, class_name);
}

std::string RvSQLMakePairName(std::string_view first, std::string_view second) {
  return fmt::format("{}_{}", first, second);
}

std::string RvSQLMakeLinkName(std::string_view first, std::string_view second) {
  return fmt::format("to_{}_{}", first, second);
}

std::string RvSQLMakeInternalName(std::string_view name, std::string_view suffix) {
  // A result that is too long is cut at its end, so the suffix is lost before any of the name is.
  return fmt::format("_Rvusn_{}{}", name, suffix).substr(0, kMaxSchemaNameLength);
}

std::string RvSQLMakeAutomaticInverseName(std::string_view relationship,
                                          std::string_view class_name) {
  return fmt::format("Inverse_of_{}_from_{}", relationship, class_name);
}

}  // namespace rv

using namespace rv;

sts_status RvAutomaticInverseRelationshipName(char* buffer, uint32_t size, const char* relationship,
                                              const char* class_name) {
  // Without a class name the short form is used. "Inverse_of_owns" has 15 characters and so needs
  // a size of 17; with 16 the caller gets an empty string and still SUCCESS.
  return utility_call({buffer, relationship}, [&] {
    const std::string name = class_name ? RvSQLMakeAutomaticInverseName(relationship, class_name)
                                        : fmt::format("Inverse_of_{}", relationship);
    // The name is given only when it leaves a byte to spare.
    deliver_text(name.size() + 1 < size ? name : "", buffer, size);
    return sts::SUCCESS;
  });
}
