// The schema loader's working parts, shared by its two halves: finding and making the objects
// (odl_loader.cc) and bringing their values and links into line with the text (odl_updates.cc).

#pragma once

#include <ravonel/ravonel.h>

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdl/model/elements.h"
#include "sdl/odl/parse_context.h"
#include "sdl/session/session.h"

#include "sdl/database/connection.h"

namespace rv {

inline constexpr size_t kAutomaticNameSize = 542;
// Room for a schema object's name as the messages read it.
inline constexpr size_t kNameOfRoom = 512;

// Relationships of the meta-schema that the other side keeps: an element's text never names them,
// so a load leaves them to the value that it does name (a class's RvAttributes keeps the
// attributes' RvAttributeOf). Clearing them as "no longer said" would unlink classes and members
// that the text does not mention.
inline constexpr std::string_view kKeptByTheOtherSide[] = {
    "RvSubclasses",
    "RvSuccessorOf",
    "RvAttributeOf",
    "RvRelationshipOf",
    "RvIndexes",
    "RvMethods",
    "RvCriterionOf",
    "RvAttributeTypeOf",
    "RvNamespaces",
    "RvNamespaceClasses",
    "RvNamespaceIndexes",
    "RvNamespaceDictionaries",
    "RvNamespaceAttributes",
    "RvNamespaceRelationships",
    "RvAttributeType",
};

inline bool kept_by_the_other_side(std::string_view name) {
  return std::ranges::find(kKeptByTheOtherSide, name) != std::end(kKeptByTheOtherSide);
}

// The meta class of a kind, for an element without rv_instance_of.
inline const char* default_meta_class(OdlElt::Kind kind) {
  switch (kind) {
    case OdlElt::kAttribute:
      return "RvAttribute";
    case OdlElt::kRelationship:
      return "RvRelationship";
    case OdlElt::kClass:
      return "RvClass";
    case OdlElt::kIndex:
      return "RvIndex";
    case OdlElt::kEntryPointDictionary:
      return "RvEntryPointDictionary";
    case OdlElt::kModule:
      return "RvNamespace";
    default:
      return nullptr;
  }
}

inline const char* namespace_value_of(OdlElt::Kind kind) {
  switch (kind) {
    case OdlElt::kClass:
      return "RvNamespaceClassOf";
    case OdlElt::kIndex:
      return "RvNamespaceIndexOf";
    case OdlElt::kEntryPointDictionary:
      return "RvNamespaceDictionaryOf";
    case OdlElt::kModule:
      return "RvNamespaceOf";
    default:
      return nullptr;
  }
}

inline std::string after_last_dot(std::string_view name) {
  const size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

class OdlLoader {
 public:
  explicit OdlLoader(OdlParseContext& context)
      : context_(context), session_(context.session), log_(context.session.log) {}

  bool odl_load_all();
  // Commits what the load made; the element that the commit's checks refuse is reported at its
  // own line.
  bool Commit();
  // The element at whose line the refusal of `status` is told: the first whose object the message
  // describes ("<RvAttribute \"s\" 0x1088>"), but the class itself for a member that it gains or
  // loses through a superclass; null when the message names none of the file's.
  const OdlElt* ElementRefusedIn(sts_status status, std::string_view message) const;

 private:
  RvContext client() const { return session_.context; }
  // The warnings of the changes that the load makes, told once they are committed.
  std::vector<std::string> updates_;
  // A refusal that names no line is reported at that of the element whose object it names; one
  // of a change that the instances of a class could not follow is told in the schema's words.
  bool Guard(sts_status status, int line = 0, int method_line = 0);
  std::optional<std::string> RefusalInSchemaWords(sts_status status, std::string_view message);
  bool RefusedForAMetaClassValue(sts_status status, std::string_view message);
  // The element of the file that the load made or changed `oid` for; null when none.
  const OdlElt* ElementOf(RvOid oid) const;
  // The full name of a schema object, with its module.
  std::string FullNameOf(RvOid object);
  // The successors by `relationship`; none when they cannot be read.
  std::vector<RvOid> Related(RvOid object, const char* relationship);
  // The first of the classes that has instances, else the first.
  RvOid ClassWithInstances(const std::vector<RvOid>& classes);
  // "(see file line N)" for an element.
  std::string Where(const OdlElt& element) const {
    const std::string file = element.filename.value_or("");
    return sts_format("(see %s%sline %d)", file, file.empty() ? "" : " ", element.lineNo);
  }
  bool Created(RvOid oid) const {
    return context_.firstCreatedOid != 0 && oid >= context_.firstCreatedOid;
  }

  bool Successors(RvOid object, const char* relationship, std::vector<RvOid>& out);
  bool ClassOid(const char* name, RvOid& oid);
  bool IsPredefined(RvOid object, bool& result);
  bool IsInstance(RvOid object, const char* class_name, bool& result);

  bool odl_ensure_element(OdlElt& element);
  bool odl_create_object(OdlElt& element, const std::string& meta_class);
  bool odl_resolve_element(OdlElt& element);
  bool ResolveProperty(OdlProperty& property, bool inverse_lookup);
  bool FindSharedByName(OdlProperty& property, const char* meta_class, bool relationship,
                        RvOid& found);
  bool odl_validate_property_oid(OdlProperty& property, RvOid& found);
  bool odl_update_element(OdlElt& element);
  bool RemoveUnsaid(OdlElt& element);
  void WarnOfUpdate(const OdlElt& element, const std::string& what);
  // A numeric default converted to the attribute's numeric type; `refused` when it does not fit.
  std::unique_ptr<OdlLiteralValue> PropertyOfAttributeType(const OdlElt& element,
                                                           const OdlAttValue& value,
                                                           const OdlLiteralValue& literal,
                                                           bool& refused);
  std::unique_ptr<OdlLiteralValue> DefaultOfAttributeType(const OdlElt& element,
                                                          const OdlLiteralValue& literal,
                                                          bool& refused);
  void WarnOfRemovedMember(const OdlElt& element, bool attribute, RvOid member);
  bool RemoveUnsaidDictionaries(const OdlElt& attribute);
  void WarnOfRemovedInverse(RvOid inverse);
  bool odl_write_value(OdlElt& element, OdlAttValue& value);
  bool odl_write_name(OdlElt& element, OdlAttValue& value);
  bool odl_set_value(OdlElt& element, const OdlAttValue& value, const OdlLiteralValue& literal);
  bool odl_set_basic_type(OdlAttribute& attribute);
  bool ChangeBasicType(OdlAttribute& attribute);
  bool TypeSettings(OdlElt& element);
  bool odl_sync_relationship(OdlElt& element, OdlRelValue& value);
  bool RemoveUnlisted(OdlElt& element, OdlRelValue& value, std::vector<RvOid>& held);
  bool odl_is_shared_successor(RvOid owner, const OdlRelValue* value, RvOid relationship,
                               RvOid successor, bool& shared);
  bool odl_remove_schema_object(RvOid object);
  // Whether a schema object that a list still named has gone already, with the inverse of a
  // relationship removed before it. False on any other failure to read it.
  bool RemovedAlready(RvOid object, int line, bool& removed);
  bool odl_is_class_object(RvOid object, bool& result);
  bool odl_check_property_owners(OdlElt& element);
  bool odl_create_automatic_inverse(OdlRelationship& relationship);
  bool odl_load_methods();
  // The RvName of a schema object; empty when it has none.
  std::string NameOf(RvOid object);
  bool CanChangeInverse(const OdlElt& relationship);

  OdlParseContext& context_;
  SDLManager& session_;
  SdlLog& log_;
  RvOid object_class_ = 0;  // RvObject
  std::set<const OdlElt*> ensuring_, updating_;
};

}  // namespace rv
