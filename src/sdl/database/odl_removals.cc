// What an ODL load removes from the database because the file no longer says it, and the warnings
// that tell the user of each removal.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files.h"
#include "runtime/status.h"
#include "sdl/database/odl_loader_internal.h"

namespace rv {
namespace {

// Room for the name of a schema object as the warnings read it: 256 characters and more.
constexpr size_t kNameRoom = 264;

}  // namespace

// A change is told once the commit has made it: a load that fails removes nothing.
void OdlLoader::WarnOfUpdate(const OdlElt& element, const std::string& what) {
  const std::string file(ft_getfilename(session_.schemaFile));
  updates_.push_back(
      sts_format("\"%s\" : Warning at line %d%s%s %s \"%s\" is updated to reflect %s", file,
                 element.lineNo, element.filename ? " in " : "", element.filename.value_or(""),
                 element.KindName(), element.name.value_or(""), what));
}

// An attribute or relationship that the text no longer gives the class is deleted with the values
// of every instance: the user is told.
void OdlLoader::WarnOfRemovedMember(const OdlElt& element, bool attribute, RvOid member) {
  char name[kNameRoom] = {};
  RvTypeCode type = 0;
  uint32_t rank = 0, size = sizeof name;
  (void)RvCtxGetValue(client(), member, "RvName", &type, name, &rank, &size, nullptr);
  WarnOfUpdate(element, sts_format("schema changes. %s \"%s\" is no longer defined and has been "
                                   "deleted with its values.",
                                   attribute ? "Attribute" : "Relationship", name));
}

// The other side of a pair that the text drops goes with it, and with the values of its class's
// instances: the user is told, at the line of that class when the text defines it. An automatic
// inverse is the schema's own and goes without a word.
void OdlLoader::WarnOfRemovedInverse(RvOid inverse) {
  RvTypeCode type = 0;
  uint32_t rank = 0, size = 0;
  RvBoolean automatic = 0;
  size = sizeof automatic;
  if (RV_SUCCEEDED(RvCtxGetValue(client(), inverse, "RvAutomatic", &type, &automatic, &rank, &size,
                                 nullptr)) &&
      automatic) {
    return;
  }
  char name[kNameRoom] = {};
  size = sizeof name;
  (void)RvCtxGetValue(client(), inverse, "RvName", &type, name, &rank, &size, nullptr);
  const std::string what = sts_format(
      "schema changes. Relationship \"%s\" is no longer defined and has been deleted with its "
      "values.",
      name);
  std::vector<RvOid> owners;
  (void)Successors(inverse, "RvRelationshipOf", owners);
  for (RvOid owner : owners) {
    if (const OdlClass* cls = context_.classes.FindByOid(owner); cls && cls->defined) {
      WarnOfUpdate(*cls, what);
      continue;
    }
    char class_name[kNameRoom] = {};
    size = sizeof class_name;
    (void)RvCtxGetValue(client(), owner, "RvName", &type, class_name, &rank, &size, nullptr);
    sdl_log_message(log_, "\"%s\" : Warning: Class \"%s\" is updated to reflect %s",
                    std::string(ft_getfilename(session_.schemaFile)), class_name, what);
  }
}

// A dictionary of an attribute that the text gives none is deleted with its entries, and the user
// is told at the line of the attribute's class.
bool OdlLoader::RemoveUnsaidDictionaries(const OdlElt& attribute) {
  std::vector<RvOid> dictionaries, owners;
  if (!Successors(attribute.rvOid, "RvEntryPoint", dictionaries)) return false;
  for (RvOid dictionary : dictionaries) {
    if (context_.entryPointDictionaries.FindByOid(dictionary)) continue;
    char name[kNameRoom] = {};
    RvTypeCode type = 0;
    uint32_t rank = 0, size = sizeof name;
    (void)RvCtxGetValue(client(), dictionary, "RvName", &type, name, &rank, &size, nullptr);
    const std::string what = sts_format(
        "schema changes. Entry Point Dictionary \"%s\" of attribute \"%s\" is no longer defined "
        "and has been deleted.",
        name, attribute.name.value_or(""));
    if (!Successors(attribute.rvOid, "RvAttributeOf", owners)) return false;
    const OdlClass* owner = nullptr;
    for (RvOid of : owners) {
      if (const OdlClass* cls = context_.classes.FindByOid(of); cls && cls->defined) owner = cls;
    }
    WarnOfUpdate(owner ? static_cast<const OdlElt&>(*owner) : attribute, what);
    if (!Guard(RvCtxRemoveObject(client(), dictionary), attribute.lineNo)) return false;
  }
  return true;
}

bool OdlLoader::RemoveUnsaid(OdlElt& element) {
  const auto warn = [&](const std::string& what) { WarnOfUpdate(element, what); };
  if (element.what == OdlElt::kAttribute && !RemoveUnsaidDictionaries(element)) return false;
  RvOid meta = 0;
  if (!Guard(RvCtxGetObjectClass(client(), &meta, element.rvOid))) return false;

  uint32_t count = 0;
  RvOid* attributes = nullptr;
  if (!Guard(RvCtx_MGetAllAttributes(client(), &count, &attributes, meta))) return false;
  const Released release_attributes{attributes};
  for (uint32_t i = 0; i < count; ++i) {
    RvTypeCode type = 0;
    void* data = nullptr;
    uint32_t rank = 0;
    RvBoolean is_default = 1;
    if (!Guard(RvCtx_MGetValue(client(), element.rvOid, attributes[i], &type, &data, &rank,
                               &is_default)))
      return false;
    RvMFree(data);
    if (is_default) continue;
    char attribute_name[512] = {};
    uint32_t size = sizeof attribute_name;
    if (!Guard(RvCtxGetValue(client(), attributes[i], "RvName", &type, attribute_name, &rank, &size,
                             nullptr)))
      return false;
    if (element.values.FindByName(attribute_name)) continue;
    warn(sts_format("schema changes. Property value for \"%s\" has been deleted.", attribute_name));
    const sts_status removed = RvCtx_RemoveValue(client(), element.rvOid, attributes[i]);
    if (removed != sts::NOVALUE && !Guard(removed)) return false;
    element.modified = true;
  }

  RvOid* relationships = nullptr;
  if (!Guard(RvCtx_MGetAllRelationships(client(), &count, &relationships, meta))) return false;
  const Released release_relationships{relationships};
  for (uint32_t i = 0; i < count; ++i) {
    char relationship_name[512] = {};
    RvTypeCode type = 0;
    uint32_t rank = 0, size = sizeof relationship_name;
    if (!Guard(RvCtxGetValue(client(), relationships[i], "RvName", &type, relationship_name, &rank,
                             &size, nullptr)))
      return false;
    if (element.relValues.FindByName(relationship_name) ||
        kept_by_the_other_side(relationship_name)) {
      continue;
    }
    const bool member_list_is_attributes = relationship_name == std::string_view("RvAttributes");
    const bool member_list =
        member_list_is_attributes || relationship_name == std::string_view("RvRelationships");
    std::vector<RvOid> held;
    uint32_t held_count = 0;
    RvOid* held_oids = nullptr;
    if (!Guard(RvCtx_MGetSuccessors(client(), &held_count, &held_oids, element.rvOid,
                                    relationships[i])))
      return false;
    held.assign(held_oids, held_oids + held_count);
    RvMFree(held_oids);
    if (held.empty()) continue;
    for (RvOid successor : held) {
      // The other side of a pair that the class holds both sides of went with the first.
      bool removed = false;
      if (!RemovedAlready(successor, element.lineNo, removed)) return false;
      if (removed) continue;
      bool kept = false, shared = true;
      if (!odl_is_class_object(successor, kept)) return false;
      if (kept) continue;
      if (!odl_is_shared_successor(element.rvOid, nullptr, relationships[i], successor, shared))
        return false;
      if (shared) continue;
      if (member_list) {
        WarnOfRemovedMember(element, member_list_is_attributes, successor);
      } else {
        char successor_name[kNameRoom] = {};
        size = sizeof successor_name;
        (void)RvCtxGetValue(client(), successor, "RvName", &type, successor_name, &rank, &size,
                            nullptr);
        warn(sts_format("schema changes on \"%s\". Schema Object \"%s\" has been deleted.",
                        relationship_name, successor_name));
      }
      if (!odl_remove_schema_object(successor)) return false;
    }
    element.modified = true;
    if (object_class_ == 0 && !ClassOid("RvObject", object_class_)) return false;
    if (held.size() == 1 && held.front() == object_class_) continue;
    // Each member that goes was named above; the rest are only unlinked.
    if (!member_list) {
      warn(sts_format("schema changes. All successors for \"%s\" have been removed.",
                      relationship_name));
    }
    const sts_status removed = RvCtx_RemoveAllSuccessors(client(), element.rvOid, relationships[i]);
    if (removed != sts::NOSUCCESSORS && !Guard(removed)) return false;
  }

  if (element.what != OdlElt::kClass) return true;
  std::vector<RvOid> indexes;
  if (!Successors(element.rvOid, "RvIndexes", indexes)) return false;
  for (RvOid index : indexes) {
    char index_name[512] = {};
    RvTypeCode type = 0;
    uint32_t rank = 0, size = sizeof index_name;
    if (!Guard(RvCtxGetValue(client(), index, "RvName", &type, index_name, &rank, &size, nullptr)))
      return false;
    std::string qualified = index_name;
    RvOid space = 0;
    const sts_status placed = RvCtxGetObjectNamespace(client(), &space, index);
    if (placed != sts::NONAMSPC) {
      char* full = nullptr;
      if (!Guard(placed) || !Guard(RvCtxMGetObjectFullName(client(), &full, space))) return false;
      qualified = std::string(full ? full : "") + "." + index_name;
      RvMFree(full);
    }
    if (context_.indexes.FindByName(qualified, true)) continue;
    warn(sts_format("schema changes. Index \"%s\" has been deleted.", qualified));
    if (!Guard(RvCtxRemoveObject(client(), index))) return false;
    element.modified = true;
  }
  return true;
}

}  // namespace rv
