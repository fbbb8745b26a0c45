#include "sdl/database/odl_loader.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files.h"
#include "runtime/status.h"
#include "sdl/database/connection.h"
#include "sdl/model/elements.h"
#include "sdl/odl/parse_context.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

constexpr size_t kAutomaticNameSize = 542;

// Relationships of the meta-schema that the other side keeps: an element's text never names them,
// so a load leaves them to the value that it does name (a class's RvAttributes keeps the
// attributes' RvAttributeOf). Clearing them as "no longer said" would unlink classes and members
// that the text does not mention.
constexpr std::string_view kKeptByTheOtherSide[] = {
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

bool kept_by_the_other_side(std::string_view name) {
  return std::ranges::find(kKeptByTheOtherSide, name) != std::end(kKeptByTheOtherSide);
}

// The meta class of a kind, for an element without rv_instance_of.
const char* default_meta_class(OdlElt::Kind kind) {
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

const char* namespace_value_of(OdlElt::Kind kind) {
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

std::string after_last_dot(std::string_view name) {
  const size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

// Releases what the client allocated for the caller.
struct Released {
  void* memory = nullptr;
  ~Released() { RvMFree(memory); }
};

class OdlLoader {
 public:
  explicit OdlLoader(OdlParseContext& context)
      : context_(context), session_(context.session), log_(context.session.log) {}

  bool LoadAll();

 private:
  RvContext client() const { return session_.context; }
  bool Guard(sts_status status, int line = 0, int method_line = 0) {
    return sdl_check_status(log_, status, client(), line, method_line) == 1;
  }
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

  bool Ensure(OdlElt& element);
  bool Create(OdlElt& element, const std::string& meta_class);
  bool Resolve(OdlElt& element);
  bool ResolveProperty(OdlProperty& property, bool inverse_lookup);
  bool FindSharedByName(OdlProperty& property, const char* meta_class, bool relationship,
                        RvOid& found);
  bool Validate(OdlProperty& property, RvOid& found);
  bool Update(OdlElt& element);
  bool RemoveUnsaid(OdlElt& element);
  bool WriteValue(OdlElt& element, OdlAttValue& value);
  bool WriteName(OdlElt& element, OdlAttValue& value);
  bool SetValue(OdlElt& element, RvOid object, const std::string& name,
                const OdlLiteralValue& literal);
  bool SetBasicType(OdlAttribute& attribute);
  bool ChangeBasicType(OdlAttribute& attribute);
  bool TypeSettings(OdlElt& element);
  bool Sync(OdlElt& element, OdlRelValue& value);
  bool RemoveUnlisted(OdlElt& element, OdlRelValue& value, std::vector<RvOid>& held);
  bool IsShared(RvOid owner, const OdlRelValue* value, RvOid relationship, RvOid successor,
                bool& shared);
  bool RemoveSchemaObject(RvOid object);
  bool IsClassOrNamespace(RvOid object, bool& result);
  bool CheckOwners(OdlElt& element);
  bool CreateAutomaticInverse(OdlRelationship& relationship);
  bool LoadMethods();

  OdlParseContext& context_;
  SDLManager& session_;
  SdlLog& log_;
  RvOid object_class_ = 0;  // RvObject
  std::set<const OdlElt*> ensuring_, updating_;
};

// ---- Small reads

bool OdlLoader::Successors(RvOid object, const char* relationship, std::vector<RvOid>& out) {
  uint32_t count = 0;
  RvOid* oids = nullptr;
  if (!Guard(RvCtxMGetSuccessors(client(), &count, &oids, object, relationship))) return false;
  out.assign(oids, oids + count);
  RvMFree(oids);
  return true;
}

bool OdlLoader::ClassOid(const char* name, RvOid& oid) {
  return Guard(RvCtxGetClass(client(), &oid, name));
}

bool OdlLoader::IsPredefined(RvOid object, bool& result) {
  RvBoolean predefined = 0;
  if (!Guard(RvCtxIsPredefinedObject(client(), &predefined, object))) return false;
  result = predefined != 0;
  return true;
}

bool OdlLoader::IsInstance(RvOid object, const char* class_name, bool& result) {
  RvBoolean is = 0;
  if (!Guard(RvCtxIsInstanceOf(client(), &is, object, class_name))) return false;
  result = is != 0;
  return true;
}

bool OdlLoader::IsClassOrNamespace(RvOid object, bool& result) {
  bool is_class = false, is_namespace = false;
  if (!IsInstance(object, "RvClass", is_class) || !IsInstance(object, "RvNamespace", is_namespace))
    return false;
  result = is_class || is_namespace;
  return true;
}

// ---- Finding and creating

bool OdlLoader::Ensure(OdlElt& element) {
  if (element.rvOid != 0) return true;
  // Re-entered while it is being found (through an inverse): the caller sees no object yet.
  if (!ensuring_.insert(&element).second) return true;
  const bool ensured = [&] {
    if (!Resolve(element)) return false;
    if (element.rvOid == 0) {
      if (!element.defined) {
        sdl_log_error(log_, "%s \"%s\", which is not defined, does not exist in database \"%s\" %s",
                      element.KindName(), element.name.value_or(""), session_.database,
                      Where(element));
        return false;
      }
      const char* kind_class = default_meta_class(element.what);
      if (!element.rvClass && !kind_class) {
        sdl_log_error(log_, "ODL type %d unknown %s", static_cast<int>(element.what),
                      Where(element));
        return false;
      }
      if (!Create(element, element.rvClass.value_or(kind_class))) return false;
    }
    if (OdlRelValue* supers = element.RelValue("RvSuperclasses"); supers && !Sync(element, *supers))
      return false;
    if (OdlRelValue* inverse = element.RelValue("RvInverseRelationship");
        inverse && !Sync(element, *inverse))
      return false;
    return true;
  }();
  ensuring_.erase(&element);
  return ensured;
}

bool OdlLoader::Create(OdlElt& element, const std::string& meta_class) {
  RvOid made = 0;
  sts_status status = RvCtxCreateObject(client(), &made, meta_class.c_str());
  if (status == sts::NOSUCHCLASS) {
    // A meta class that only this text defines is made first.
    OdlClass* meta = context_.classes.FindByName(meta_class, true);
    if (!meta) return Guard(status, element.lineNo);
    if (ensuring_.contains(meta)) {
      sdl_log_error(log_, "%s \"%s\" is its own meta class through rv_instance_of %s",
                    meta->KindName(), meta->name.value_or(""), Where(*meta));
      return false;
    }
    if (!Ensure(*meta)) return false;
    status = RvCtxCreateObject(client(), &made, meta_class.c_str());
  }
  if (!Guard(status, element.lineNo)) return false;
  if (context_.firstCreatedOid == 0) context_.firstCreatedOid = made;
  element.rvOid = made;
  element.modified = true;
  for (const auto& value : element.values) {
    if (value->name == "RvName") {
      if (!WriteName(element, *value)) return false;
    }
  }
  switch (element.what) {
    case OdlElt::kAttribute: {
      auto& attribute = static_cast<OdlAttribute&>(element);
      return SetBasicType(attribute) && TypeSettings(element);
    }
    case OdlElt::kRelationship:
      if (!element.RelValue("RvInverseRelationship")) {
        return CreateAutomaticInverse(static_cast<OdlRelationship&>(element));
      }
      return true;
    default:
      if (const char* of = namespace_value_of(element.what)) {
        if (OdlRelValue* value = element.RelValue(of)) return Sync(element, *value);
      }
      return true;
  }
}

bool OdlLoader::Resolve(OdlElt& element) {
  element.rvOid = 0;
  const std::string name = element.name.value_or("");
  RvOid found = 0;
  sts_status status = sts::SUCCESS;
  sts_status absent = sts::SUCCESS;
  switch (element.what) {
    case OdlElt::kAttribute:
      return ResolveProperty(static_cast<OdlProperty&>(element), false);
    case OdlElt::kRelationship:
      return ResolveProperty(static_cast<OdlProperty&>(element), true);
    case OdlElt::kClass:
      status = RvCtxGetClass(client(), &found, name.c_str());
      absent = sts::NOSUCHCLASS;
      break;
    case OdlElt::kIndex:
      status = RvCtxGetIndex(client(), &found, name.c_str());
      absent = sts::NOSUCHINDEX;
      break;
    case OdlElt::kEntryPointDictionary:
      status = RvCtxGetEntryPointDictionary(client(), &found, name.c_str());
      absent = sts::NOSUCHEPDICT;
      break;
    case OdlElt::kModule:
      status = RvCtxGetNamespace(client(), &found, name.c_str());
      absent = sts::NOSUCHNAMSPC;
      break;
    default:
      sdl_log_error(log_, "ODL type %d unknown for \"%s\" %s", static_cast<int>(element.what), name,
                    Where(element));
      return false;
  }
  if (status == absent || status == sts::NOSUCHNAMSPC) return true;
  if (!Guard(status, element.lineNo)) return false;
  element.rvOid = found;
  return true;
}

bool OdlLoader::FindSharedByName(OdlProperty& property, const char* meta_class, bool relationship,
                                 RvOid& found) {
  found = 0;
  uint32_t count = 0;
  RvOid* oids = nullptr;
  const sts_status status = RvCtxMGetObjectsFromEntryPoint(
      client(), &count, &oids, property.GetNameProperty(), "RvNameDictionary", meta_class);
  Released release{oids};
  if (!Guard(status, property.lineNo)) return false;
  for (uint32_t i = 0; i < count && found == 0; ++i) {
    if (relationship) {
      RvTypeCode type = 0;
      RvBoolean sharable = 0;
      uint32_t rank = 0, size = sizeof sharable;
      if (!Guard(RvCtxGetValue(client(), oids[i], "RvSharable", &type, &sharable, &rank, &size,
                               nullptr)))
        return false;
      if (!sharable) continue;
    } else {
      std::vector<RvOid> owners;
      if (!Successors(oids[i], "RvAttributeOf", owners)) return false;
      if (!owners.empty()) continue;
    }
    char* full = nullptr;
    if (!Guard(RvCtxMGetObjectFullName(client(), &full, oids[i]))) return false;
    const bool same = equal_ignoring_case(full ? full : "", property.name.value_or(""));
    RvMFree(full);
    if (same) found = oids[i];
  }
  return true;
}

bool OdlLoader::ResolveProperty(OdlProperty& property, bool inverse_lookup) {
  const bool relationship = property.what == OdlElt::kRelationship;
  const char* short_name = property.GetNameProperty();
  const char* kind_class = relationship ? "RvRelationship" : "RvAttribute";
  const auto by_class = [&](const std::string& class_name, RvOid& found) {
    sts_status status =
        relationship ? RvCtxGetClassRelationship(client(), &found, class_name.c_str(), short_name)
                     : RvCtxGetClassAttribute(client(), &found, class_name.c_str(), short_name);
    if (relationship && !RV_SUCCEEDED(status)) {
      status = RvCtxGetClassInverseRelationship(client(), &found, class_name.c_str(), short_name);
    }
    return status;
  };
  const auto tolerated = [&](sts_status status) {
    return relationship ? status == sts::NOSUCHREL || status == sts::NOSUCHCLASSREL
                        : status == sts::NOSUCHATT || status == sts::NOSUCHCLASSATT;
  };
  RvOid found = 0;
  sts_status status = sts::SUCCESS;
  if (property.className) {
    status = by_class(*property.className, found);
  } else if (property.classes.empty()) {
    if (property.rvClass || relationship) {
      if (!FindSharedByName(property, property.rvClass ? property.rvClass->c_str() : kind_class,
                            relationship, found))
        return false;
    } else {
      status = RvCtxGetAttribute(client(), &found, property.name.value_or("").c_str());
    }
  } else if (property.IsMetaSchemaName()) {
    status = relationship ? RvCtxGetRelationship(client(), &found, short_name)
                          : RvCtxGetAttribute(client(), &found, short_name);
  } else {
    for (OdlClass* owner : property.classes) {
      if (!Ensure(*owner)) return false;
      status = by_class(owner->name.value_or(""), found);
      if (!tolerated(status)) break;
    }
  }
  if (!RV_SUCCEEDED(status)) {
    found = 0;
    if (!tolerated(status) && !Guard(status, property.lineNo)) return false;
  }
  if (!Validate(property, found)) return false;
  if (found != 0) {
    RvOid meta = 0;
    if (!Guard(RvCtxGetObjectClass(client(), &meta, found))) return false;
    char meta_name[kOdlMaxNameLength + 1] = {};
    RvTypeCode type = 0;
    uint32_t rank = 0, size = sizeof meta_name;
    if (!Guard(RvCtxGetValue(client(), meta, "RvName", &type, meta_name, &rank, &size, nullptr)))
      return false;
    if (!equal_ignoring_case(meta_name, property.rvClass.value_or(kind_class))) found = 0;
  }
  property.rvOid = found;
  if (!relationship) return true;
  auto& as_relationship = static_cast<OdlRelationship&>(property);
  OdlElt* inverse = as_relationship.GetInverse();
  if (found == 0 && inverse_lookup && inverse && inverse->what == OdlElt::kRelationship) {
    auto& other = static_cast<OdlProperty&>(*inverse);
    // An inverse that this load has found or made already keeps its object.
    if (other.rvOid == 0 && !ResolveProperty(other, false)) return false;
    if (other.rvOid != 0) {
      std::vector<RvOid> back;
      if (!Successors(other.rvOid, "RvInverseRelationship", back)) return false;
      if (!back.empty()) property.rvOid = back.front();
    }
  }
  if (property.rvOid != 0 && !inverse) return CreateAutomaticInverse(as_relationship);
  return true;
}

bool OdlLoader::Validate(OdlProperty& property, RvOid& found) {
  if (found == 0 || property.IsMetaSchemaName()) return true;
  if (Created(found)) {
    found = 0;
    return true;
  }
  if (property.className) return true;
  const bool relationship = property.what == OdlElt::kRelationship;
  uint32_t count = 1;
  RvOid owner = 0;
  const sts_status status = RvCtxGetSuccessors(client(), &count, &owner, found,
                                               relationship ? "RvRelationshipOf" : "RvAttributeOf");
  if (!RV_SUCCEEDED(status)) return true;
  if (count == 1) {
    if (context_.classes.FindByOid(owner) && !property.classes.FindByOid(owner)) found = 0;
  } else if (count == 0 && relationship) {
    OdlElt* inverse = static_cast<OdlRelationship&>(property).GetInverse();
    uint32_t inverse_count = 1;
    RvOid stored_inverse = 0;
    if (!inverse || !RV_SUCCEEDED(RvCtxGetSuccessors(client(), &inverse_count, &stored_inverse,
                                                     found, "RvInverseRelationship"))) {
      return true;
    }
    if (!Ensure(*inverse)) return false;
    if (inverse->rvOid != stored_inverse) found = 0;
  }
  return true;
}

// ---- Attribute types

bool OdlLoader::SetBasicType(OdlAttribute& attribute) {
  OdlAttValue* value = attribute.values.FindByName("RvBasicType");
  if (!value) return true;
  value->written = true;
  const OdlLiteralValue* codes = value->literal();
  if (!codes || !codes->has_data()) return true;
  const auto* code = static_cast<const int32_t*>(codes->data());
  const uint32_t count = codes->ElementCount();
  const bool nullable = std::find(code, code + count, RV_NULL) != code + count;
  const RvBoolean flag = nullable ? 1 : 0;
  if (!Guard(RvCtxSetValue(client(), attribute.rvOid, "RvNullable", RV_BOOLEAN, &flag, 0),
             attribute.lineNo))
    return false;
  const int32_t* basic = std::find_if(code, code + count, [](int32_t c) { return c != RV_NULL; });
  if (basic == code + count) return true;
  RvOid type = 0;
  return Guard(RvCtxCreateObject(client(), &type, "RvType"), attribute.lineNo) &&
         Guard(RvCtxAddSuccessors(client(), attribute.rvOid, "RvAttributeType", 1, type),
               attribute.lineNo) &&
         Guard(RvCtxSetValue(client(), type, "RvBasicType", RV_INTEGER, basic, 0),
               attribute.lineNo);
}

// A stored attribute whose basic type the text changes: the type object takes the new code, which
// the client refuses while the class has instances.
bool OdlLoader::ChangeBasicType(OdlAttribute& attribute) {
  const OdlAttValue* value = attribute.values.FindByName("RvBasicType");
  const OdlLiteralValue* codes = value ? value->literal() : nullptr;
  if (!codes || !codes->has_data()) return true;
  const auto* code = static_cast<const int32_t*>(codes->data());
  const int32_t* end = code + codes->ElementCount();
  const int32_t* basic = std::find_if(code, end, [](int32_t c) { return c != RV_NULL; });
  if (basic == end) return true;
  std::vector<RvOid> types;
  if (!Successors(attribute.rvOid, "RvAttributeType", types)) return false;
  if (types.empty()) {
    RvOid type = 0;
    attribute.modified = true;
    return Guard(RvCtxCreateObject(client(), &type, "RvType"), attribute.lineNo) &&
           Guard(RvCtxAddSuccessors(client(), attribute.rvOid, "RvAttributeType", 1, type),
                 attribute.lineNo) &&
           Guard(RvCtxSetValue(client(), type, "RvBasicType", RV_INTEGER, basic, 0),
                 attribute.lineNo);
  }
  int32_t stored = 0;
  RvTypeCode type_code = 0;
  uint32_t rank = 0, size = sizeof stored;
  if (!Guard(RvCtxGetValue(client(), types.front(), "RvBasicType", &type_code, &stored, &rank,
                           &size, nullptr)))
    return false;
  if (stored == *basic) return true;
  attribute.modified = true;
  return Guard(RvCtxSetValue(client(), types.front(), "RvBasicType", RV_INTEGER, basic, 0),
               attribute.lineNo);
}

bool OdlLoader::TypeSettings(OdlElt& element) {
  if (element.what != OdlElt::kAttribute) return true;
  RvOid type = 0;
  const sts_status found = RvCtx_GetAttributeType(client(), &type, element.rvOid);
  if (!RV_SUCCEEDED(found) || type == 0) return true;  // an attribute of NULL values only
  int32_t basic = 0;
  RvTypeCode read_type = 0;
  uint32_t rank = 0, size = sizeof basic;
  if (!Guard(
          RvCtxGetValue(client(), type, "RvBasicType", &read_type, &basic, &rank, &size, nullptr)))
    return false;
  const auto code = static_cast<RvTypeCode>(basic);
  // Writes `wanted` unless the type holds it; `removes` means the default, which takes the
  // type's own value away.
  const auto setting = [&](const char* name, std::span<const int32_t> wanted, bool removes) {
    RvTypeCode held_type = 0;
    void* held = nullptr;
    uint32_t held_rank = 0;
    RvBoolean is_default = 1;
    if (!Guard(RvCtxMGetValue(client(), type, name, &held_type, &held, &held_rank, &is_default)))
      return false;
    Released release{held};
    if (removes) {
      if (is_default) return true;
      const sts_status removed = RvCtxRemoveValue(client(), type, name);
      return removed == sts::NOVALUE || Guard(removed, element.lineNo);
    }
    const bool list = wanted.size() > 1 || (std::string_view(name) != "RvMaxSize" &&
                                            std::string_view(name) != "RvCharacterEncoding");
    uint32_t held_count = held_rank == 1 ? 0 : (held ? 1 : 0);
    if (held_rank == 1) (void)RvCtxGetDimension(client(), type, name, 0, &held_count);
    if (!is_default && held_type != RV_NULL && held && held_count == wanted.size() &&
        std::equal(wanted.begin(), wanted.end(), static_cast<const int32_t*>(held))) {
      return true;
    }
    const sts_status set = list
                               ? RvCtxSetValue(client(), type, name, RV_INTEGER_LIST, wanted.data(),
                                               1, static_cast<uint32_t>(wanted.size()))
                               : RvCtxSetValue(client(), type, name, RV_INTEGER, wanted.data(), 0);
    return Guard(set, element.lineNo);
  };
  if (element.precScaleDefined && RvTypeWithPrecisionScale(code)) {
    const int32_t pair[] = {static_cast<int32_t>(element.precision),
                            static_cast<int32_t>(element.scale)};
    if (!setting("RvPrecisionScale", pair, false)) return false;
  }
  const bool bytes = code == RV_BYTES;
  if (element.maxSizeDefined && RvTypeWithMaxSize(code)) {
    const int32_t size_value = static_cast<int32_t>(element.maxSize);
    if (!setting("RvMaxSize", std::span(&size_value, 1), size_value == 0)) return false;
  }
  if (element.encoding != 0 && RvTypeWithCharacterEncoding(code)) {
    const int32_t encoding = static_cast<int32_t>(element.encoding);
    if (!setting("RvCharacterEncoding", std::span(&encoding, 1), encoding == RV_ASCII))
      return false;
  }
  if (element.maxElementsDefined && (RvTypeWithMaxElements(code) || bytes)) {
    const int32_t count = static_cast<int32_t>(element.maxElements);
    const char* name = bytes ? "RvMaxSize" : "RvMaxElements";
    if (!setting(name, std::span(&count, 1), count == 0)) return false;
  }
  return true;
}

// ---- Values

bool OdlLoader::SetValue(OdlElt& element, RvOid object, const std::string& name,
                         const OdlLiteralValue& literal) {
  if (literal.rank > 1) {
    sdl_log_error(log_, "unsupported number of dimensions (%d) for attribute \"%s\" %s",
                  literal.rank, element.name.value_or(""), Where(element));
    return false;
  }
  const RvTypeCode word =
      literal.encoding > 0 ? RV_ENCODED_TYPE(literal.type, literal.encoding) : literal.type;
  return Guard(RvCtxSetValue(client(), object, name.c_str(), word, literal.data(), literal.rank,
                             literal.dims[0]),
               element.lineNo);
}

bool OdlLoader::WriteValue(OdlElt& element, OdlAttValue& value) {
  if (value.written || value.name == "RvBasicType") return true;
  const OdlLiteralValue* wanted = value.literal();
  if (!wanted) return true;
  RvTypeCode type = 0;
  void* data = nullptr;
  uint32_t rank = 0;
  RvBoolean is_default = 1;
  if (!Guard(RvCtxMGetValue(client(), element.rvOid, value.name.c_str(), &type, &data, &rank,
                            &is_default),
             element.lineNo))
    return false;
  Released release{data};
  if (!is_default) {
    uint32_t dims[kOdlMaxRank] = {};
    if (rank >= 1) (void)RvCtxGetDimension(client(), element.rvOid, value.name.c_str(), 0, dims);
    RvCharacterEncoding encoding = 0;
    (void)RvCtxGetCharacterEncoding(client(), element.rvOid, value.name.c_str(), &encoding);
    const auto held =
        OdlLiteralValue::FromDatabase(type, data, rank, dims, value.name.c_str(), log_, encoding);
    if (held && held->Equals(wanted, true, log_)) {
      value.written = true;
      return true;
    }
  }
  if (!SetValue(element, element.rvOid, value.name, *wanted)) return false;
  element.modified = true;
  value.written = true;
  return true;
}

bool OdlLoader::WriteName(OdlElt& element, OdlAttValue& value) {
  if (value.written) return true;
  const OdlLiteralValue* literal = value.literal();
  if (!literal || !literal->text()) return true;
  const std::string name = after_last_dot(literal->text());
  RvTypeCode type = 0;
  void* held = nullptr;
  uint32_t rank = 0;
  RvBoolean is_default = 1;
  if (!Guard(RvCtxMGetValue(client(), element.rvOid, "RvName", &type, &held, &rank, &is_default),
             element.lineNo))
    return false;
  Released release{held};
  const bool same =
      !is_default && held && type == literal->type && name == static_cast<const char*>(held);
  if (!same) {
    if (!Guard(RvCtxSetValue(client(), element.rvOid, "RvName", RV_STRING, name.c_str(), 0),
               element.lineNo))
      return false;
    element.modified = true;
  }
  value.written = true;
  return true;
}

// ---- Relationships

bool OdlLoader::IsShared(RvOid owner, const OdlRelValue* value, RvOid relationship, RvOid successor,
                         bool& shared) {
  shared = false;
  if (value) {
    RvOid owner_class = 0;
    if (!RV_SUCCEEDED(RvCtxGetObjectClass(client(), &owner_class, owner))) return true;
    if (!RV_SUCCEEDED(RvCtx_GetClassRelationship(client(), &relationship, owner_class,
                                                 value->name.c_str())) &&
        !RV_SUCCEEDED(RvCtx_GetClassInverseRelationship(client(), &relationship, owner_class,
                                                        value->name.c_str()))) {
      return true;
    }
  }
  uint32_t one = 1;
  RvOid inverse = 0;
  if (!RV_SUCCEEDED(
          RvCtxGetSuccessors(client(), &one, &inverse, relationship, "RvInverseRelationship")) ||
      one == 0) {
    return true;
  }
  uint32_t count = 0;
  if (!RV_SUCCEEDED(RvCtx_GetSuccessors(client(), &count, nullptr, successor, inverse)))
    return true;
  if (count > 1) {
    shared = true;
    return true;
  }
  for (const char* owners : {"RvAttributeOf", "RvRelationshipOf"}) {
    RvOid owner_relationship = 0;
    bool of_kind = false;
    const char* kind =
        owners == std::string_view("RvAttributeOf") ? "RvAttribute" : "RvRelationship";
    if (!IsInstance(successor, kind, of_kind)) return false;
    if (!of_kind) continue;
    if (!RV_SUCCEEDED(RvCtxGetRelationship(client(), &owner_relationship, owners)) ||
        owner_relationship == inverse) {
      continue;
    }
    uint32_t more = 0;
    if (RV_SUCCEEDED(RvCtxGetSuccessors(client(), &more, nullptr, successor, owners)))
      count += more;
  }
  shared = count >= 2;
  return true;
}

bool OdlLoader::RemoveSchemaObject(RvOid object) {
  bool relationship = false, attribute = false;
  if (!IsInstance(object, "RvRelationship", relationship) ||
      !IsInstance(object, "RvAttribute", attribute))
    return false;
  if (relationship) {
    std::vector<RvOid> inverse;
    if (!Successors(object, "RvInverseRelationship", inverse)) return false;
    if (!inverse.empty() && inverse.front() != object &&
        !context_.properties.FindByOid(inverse.front())) {
      if (!Guard(RvCtxRemoveObject(client(), inverse.front()))) return false;
    }
  }
  if (attribute) {
    for (const char* dependent : {"RvCriterionOf", "RvEntryPoint"}) {
      std::vector<RvOid> users;
      if (!Successors(object, dependent, users)) return false;
      for (RvOid user : users) {
        if (!Guard(RvCtxRemoveObject(client(), user))) return false;
      }
    }
  }
  return Guard(RvCtxRemoveObject(client(), object));
}

// Unlinks the successors that the value no longer lists, deleting those that it owned and that
// nothing else uses; classes and namespaces are only unlinked. `held` is read again.
bool OdlLoader::RemoveUnlisted(OdlElt& element, OdlRelValue& value, std::vector<RvOid>& held) {
  const bool member_list = value.name == "RvRelationships" || value.name == "RvAttributes";
  const RvOid object = element.rvOid;
  const char* name = value.name.c_str();
  if (!Successors(object, name, held)) return false;
  for (RvOid successor : held) {
    OdlElt* listed = value.successors.FindByOid(successor);
    if (!listed) {
      RvOid successor_class = 0;
      const sts_status read = RvCtxGetObjectClass(client(), &successor_class, successor);
      if (read == sts::OBJECTDELETED || read == sts::OBJECTNOTFOUND) continue;
      if (!Guard(read, element.lineNo)) return false;
      bool shared = true, kept = false;
      if (value.owned && !IsShared(object, &value, 0, successor, shared)) return false;
      if (value.owned && !shared && !IsClassOrNamespace(successor, kept)) return false;
      if (value.owned && !shared && !kept) {
        if (!RemoveSchemaObject(successor)) return false;
      } else if (successor != object_class_) {
        if (!Guard(RvCtxRemoveSuccessors(client(), object, name, 1, successor), element.lineNo))
          return false;
      }
      element.modified = true;
    } else if (member_list && listed->IsReadOnly() && successor != object_class_) {
      if (!Guard(RvCtxRemoveSuccessors(client(), object, name, 1, successor), element.lineNo))
        return false;
      element.modified = true;
    }
  }
  if (!Successors(object, name, held)) return false;
  return true;
}

bool OdlLoader::Sync(OdlElt& element, OdlRelValue& value) {
  if (value.written) return true;
  const bool member_list = value.name == "RvRelationships" || value.name == "RvAttributes";
  std::vector<RvOid> wanted;
  for (OdlElt* successor : value.successors.elements) {
    if (!successor || !Ensure(*successor)) return false;
    if (member_list && successor->IsReadOnly()) continue;
    wanted.push_back(successor->rvOid);
  }
  const RvOid object = element.rvOid;
  const char* name = value.name.c_str();
  std::vector<RvOid> held;
  if (!Successors(object, name, held)) return false;
  if (object_class_ == 0 && !ClassOid("RvObject", object_class_)) return false;
  const auto holds = [](const std::vector<RvOid>& list, RvOid oid) {
    return std::ranges::find(list, oid) != list.end();
  };
  if (held.empty()) {
    if (!wanted.empty()) {
      if (!Guard(RvCtxAddNumSuccessors(client(), object, name, static_cast<uint32_t>(wanted.size()),
                                       wanted.data()),
                 element.lineNo))
        return false;
      element.modified = true;
    }
    value.written = true;
    return true;
  }
  bool untouchable = false;
  if (!IsPredefined(object, untouchable)) return false;
  if (untouchable) {
    RvOid relationship = 0, object_class = 0;
    untouchable =
        RV_SUCCEEDED(RvCtxGetObjectClass(client(), &object_class, object)) &&
        (RV_SUCCEEDED(RvCtx_GetClassRelationship(client(), &relationship, object_class, name)) ||
         RV_SUCCEEDED(
             RvCtx_GetClassInverseRelationship(client(), &relationship, object_class, name)));
    if (untouchable && !IsPredefined(relationship, untouchable)) return false;
  }
  if (!value.ordered) {
    // Added before the old ones go: a relationship left without successor classes for a moment
    // would take any class, and then refuse to be given one.
    for (RvOid successor : wanted) {
      if (holds(held, successor)) continue;
      if (!Guard(RvCtxAddSuccessor(client(), object, name, successor, RVAPPEND), element.lineNo))
        return false;
      element.modified = true;
    }
  }
  if (!untouchable && !RemoveUnlisted(element, value, held)) return false;
  for (size_t i = 0; value.ordered && i < wanted.size(); ++i) {
    if (i < held.size() && held[i] == wanted[i]) continue;
    const sts_status placed =
        i == 0 ? RvCtxSetSuccessor(client(), object, name, wanted[0], RVFIRST)
               : RvCtxSetSuccessor(client(), object, name, wanted[i], RVAFTER, wanted[i - 1]);
    if (!Guard(placed, element.lineNo)) return false;
    element.modified = true;
    if (!Successors(object, name, held)) return false;
  }
  value.written = true;
  return true;
}

// ---- Updating

bool OdlLoader::RemoveUnsaid(OdlElt& element) {
  const std::string file(ft_getfilename(session_.schemaFile));
  const std::string in = element.filename ? " in " : "";
  const std::string source = element.filename.value_or("");
  const char* kind = element.KindName();
  const std::string name = element.name.value_or("");
  const auto warn = [&](const std::string& what) {
    sdl_log_message(log_, "\"%s\" : Warning at line %d%s%s %s \"%s\" is updated to reflect %s",
                    file, element.lineNo, in, source, kind, name, what);
  };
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
      bool kept = false, shared = true;
      if (!IsClassOrNamespace(successor, kept)) return false;
      if (kept) continue;
      if (!IsShared(element.rvOid, nullptr, relationships[i], successor, shared)) return false;
      if (shared) continue;
      char successor_name[264] = {};
      size = sizeof successor_name;
      (void)RvCtxGetValue(client(), successor, "RvName", &type, successor_name, &rank, &size,
                          nullptr);
      warn(sts_format("schema changes on \"%s\". Schema Object \"%s\" has been deleted.",
                      relationship_name, successor_name));
      if (!RemoveSchemaObject(successor)) return false;
    }
    element.modified = true;
    if (object_class_ == 0 && !ClassOid("RvObject", object_class_)) return false;
    if (held.size() == 1 && held.front() == object_class_) continue;
    warn(sts_format("schema changes. All successors for \"%s\" have been removed.",
                    relationship_name));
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

bool OdlLoader::Update(OdlElt& element) {
  if (!element.defined || element.written) return true;
  if (updating_.contains(&element)) {
    sdl_log_error(log_, "%s \"%s\" is its own meta class through rv_instance_of %s",
                  element.KindName(), element.name.value_or(""), Where(element));
    return false;
  }
  updating_.insert(&element);
  const bool updated = [&] {
    if (element.rvClass) {
      if (OdlClass* meta = context_.classes.FindByName(*element.rvClass, true);
          meta && !Update(*meta))
        return false;
    }
    if (!Ensure(element)) return false;
    bool predefined = false;
    if (!IsPredefined(element.rvOid, predefined)) return false;
    if (!predefined && !RemoveUnsaid(element)) return false;
    if (element.what == OdlElt::kAttribute && !Created(element.rvOid) &&
        !ChangeBasicType(static_cast<OdlAttribute&>(element)))
      return false;
    for (const auto& value : element.values) {
      const bool ok =
          value->name == "RvName" ? WriteName(element, *value) : WriteValue(element, *value);
      if (!ok) return false;
    }
    if (!TypeSettings(element)) return false;
    for (size_t i = 0; i < element.relValues.size(); ++i) {
      if (!Sync(element, *element.relValues[i])) return false;
    }
    if (!CheckOwners(element)) return false;
    element.written = true;
    return true;
  }();
  updating_.erase(&element);
  return updated;
}

bool OdlLoader::CheckOwners(OdlElt& element) {
  if (element.what != OdlElt::kAttribute && element.what != OdlElt::kRelationship) return true;
  if (!element.modified || Created(element.rvOid)) return true;
  bool predefined = false;
  if (!IsPredefined(element.rvOid, predefined)) return false;
  if (predefined) return true;
  const bool relationship = element.what == OdlElt::kRelationship;
  const char* kind = relationship ? "relationship" : "attribute";
  if (object_class_ == 0 && !ClassOid("RvObject", object_class_)) return false;
  std::vector<RvOid> owners;
  if (!Successors(element.rvOid, relationship ? "RvRelationshipOf" : "RvAttributeOf", owners))
    return false;
  for (RvOid owner : owners) {
    if (owner == object_class_ || context_.classes.FindByOid(owner)) continue;
    sdl_log_error(log_,
                  "attempt to modify the %s \"%s\" in database \"%s\" belonging to a class which "
                  "is not defined in the ODL file %s",
                  kind, element.name.value_or(""), session_.database, Where(element));
    return false;
  }
  if (!relationship) return true;
  std::vector<RvOid> inverse, targets;
  if (!Successors(element.rvOid, "RvInverseRelationship", inverse)) return false;
  if (inverse.empty()) return true;
  if (!Successors(inverse.front(), "RvSuccessors", targets)) return false;
  if (targets.empty()) {
    sdl_log_error(log_,
                  "attempt to modify the relationship \"%s\" in database \"%s\" which inverse is "
                  "universal %s",
                  element.name.value_or(""), session_.database, Where(element));
    return false;
  }
  for (RvOid target : targets) {
    if (target == object_class_ || context_.classes.FindByOid(target)) continue;
    sdl_log_error(log_,
                  "attempt to modify the relationship \"%s\" in database \"%s\" which inverse has "
                  "a successor that is not defined in the ODL file %s",
                  element.name.value_or(""), session_.database, Where(element));
    return false;
  }
  return true;
}

bool OdlLoader::CreateAutomaticInverse(OdlRelationship& relationship) {
  const std::string full_name = relationship.name.value_or("");
  OdlModule* module = context_.FindModuleOf(full_name);
  char text[kAutomaticNameSize] = {};
  const std::optional<std::string> owner_short =
      relationship.className ? std::optional(after_last_dot(*relationship.className))
                             : std::nullopt;
  if (!Guard(RvAutomaticInverseRelationshipName(text, sizeof text, relationship.GetNameProperty(),
                                                owner_short ? owner_short->c_str() : nullptr),
             relationship.lineNo))
    return false;
  const std::string element_name = !relationship.className && module
                                       ? module->name.value_or("") + "." + text
                                       : std::string(text);
  std::vector<RvOid> stored;
  if (!Successors(relationship.rvOid, "RvInverseRelationship", stored)) return false;
  RvOid inverse = stored.empty() ? 0 : stored.front();
  RvBoolean automatic = 0;
  if (inverse != 0) {
    RvTypeCode type = 0;
    uint32_t rank = 0, size = sizeof automatic;
    if (!Guard(RvCtxGetValue(client(), inverse, "RvAutomatic", &type, &automatic, &rank, &size,
                             nullptr)))
      return false;
  }
  if (inverse == 0 || !automatic) {
    const RvBoolean yes = 1;
    if (!Guard(RvCtxCreateObject(client(), &inverse, "RvRelationship"), relationship.lineNo) ||
        !Guard(RvCtxSetValue(client(), inverse, "RvName", RV_STRING, text, 0)) ||
        !Guard(RvCtxSetValue(client(), inverse, "RvAutomatic", RV_BOOLEAN, &yes, 0)))
      return false;
    if (context_.firstCreatedOid == 0) context_.firstCreatedOid = inverse;
    if (relationship.className) {
      RvOid owner = 0;
      if (!Guard(RvCtxGetClass(client(), &owner, relationship.className->c_str())) ||
          !Guard(RvCtxAddSuccessors(client(), inverse, "RvSuccessors", 1, owner)))
        return false;
    } else if (module) {
      if (!Ensure(*module) ||
          !Guard(
              RvCtxAddSuccessors(client(), inverse, "RvNamespaceRelationshipOf", 1, module->rvOid)))
        return false;
    }
    if (!Guard(
            RvCtxAddSuccessors(client(), inverse, "RvInverseRelationship", 1, relationship.rvOid)))
      return false;
  }
  OdlClass* current = context_.currentClass;
  context_.currentClass = nullptr;
  auto* made = context_.Make<OdlRelationship>(
      element_name, text,
      relationship.className ? &*relationship.className : static_cast<const std::string*>(nullptr),
      false);
  context_.currentClass = current;
  made->lineNo = relationship.lineNo;
  made->filename = relationship.filename;
  made->rvOid = inverse;
  made->written = true;
  relationship.AddSuccessor("RvInverseRelationship", made, false, true, true);
  if (module && !relationship.className) {
    relationship.AddSuccessor("RvNamespaceRelationshipOf", module, false, true, false);
  }
  return true;
}

// ---- Methods

bool OdlLoader::LoadMethods() {
  RvCtxHandle statement = 0;
  if (!Guard(RvCtxSQLAllocStmt(client(), &statement))) return false;
  for (OdlClass* owner : context_.classes) {
    if (!owner->defined || owner->rvOid == 0) continue;
    bool predefined = false;
    if (!IsPredefined(owner->rvOid, predefined)) return false;
    if (predefined) continue;
    // The methods of this very class object; a namesake in another module keeps its own.
    std::vector<RvOid> methods;
    if (!Successors(owner->rvOid, "RvMethods", methods)) return false;
    for (RvOid method : methods) {
      if (!Guard(RvCtxRemoveObject(client(), method), owner->lineNo)) return false;
    }
  }
  bool unresolved = false;
  for (OdlRvMethod* method : context_.methods) {
    const OdlLiteralValue* source = method->LiteralValue("RvSource");
    const char* text = source && source->text() ? source->text() : "";
    std::optional<std::string> space;
    if (const OdlEltList<OdlElt>* of = method->Successors("RvMethodOf"); of && of->front()) {
      if (const OdlEltList<OdlElt>* module = of->front()->Successors("RvNamespaceClassOf");
          module && module->front()) {
        space = module->front()->name;
      }
    }
    if (!Guard(RvCtxSetConnectionOption(client(), RV_CURRENT_NAMESPACE,
                                        space ? space->c_str() : nullptr),
               method->lineNo))
      return false;
    const sts_status ran = RvCtxSQLExecDirect(client(), statement, text);
    ++session_.methodCount;
    if (ran == sts::UNRESOLVED_METHOD) {
      unresolved = true;
      continue;
    }
    if (ran != sts::SUCCESS) {
      char line[512] = {};
      uint32_t size = sizeof line;
      (void)RvCtxSQLGetStmtInfo(client(), statement, RVSQL_INFO_ERROR_LINE, line, &size);
      Guard(ran, method->lineNo, std::atoi(line));
      return false;
    }
  }
  if (unresolved && !Guard(RvCtxSQLExecDirect(client(), statement, "COMPILE ALL;"))) return false;
  (void)RvCtxSetConnectionOption(client(), RV_CURRENT_NAMESPACE, nullptr);
  return Guard(RvCtxSQLFreeStmt(client(), statement));
}

// ---- The whole

bool OdlLoader::LoadAll() {
  OdlClass* meta_class = context_.classes.FindByName("RvClass", true);
  if (meta_class && !Ensure(*meta_class)) return false;
  // Index loops: ensuring may add automatic inverses to the property list.
  const auto ensure_all = [&](auto& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] && !Ensure(*list[i])) return false;
    }
    return true;
  };
  if (!ensure_all(context_.modules) || !ensure_all(context_.classes) ||
      !ensure_all(context_.properties) || !ensure_all(context_.entryPointDictionaries) ||
      !ensure_all(context_.indexes))
    return false;
  if (meta_class && !Update(*meta_class)) return false;
  for (OdlClass* element : context_.classes) {
    bool predefined = false;
    if (!IsPredefined(element->rvOid, predefined)) return false;
    if (predefined && !Update(*element)) return false;
  }
  const auto update_all = [&](auto& list, uint32_t* counter) {
    for (size_t i = 0; i < list.size(); ++i) {
      OdlElt* element = list[i];
      if (!element || !element->defined) continue;
      const bool fresh = !element->written;
      if (fresh && counter && session_.verbosity > 3) {
        sdl_log_message(log_, "Importing %s %s", element->KindName(), element->name.value_or(""));
      }
      if (!Update(*element)) return false;
      if (fresh && counter) ++*counter;
    }
    return true;
  };
  return update_all(context_.modules, &session_.moduleCount) &&
         update_all(context_.classes, &session_.classCount) &&
         update_all(context_.properties, nullptr) &&
         update_all(context_.entryPointDictionaries, &session_.dictionaryCount) &&
         update_all(context_.indexes, &session_.indexCount) && LoadMethods();
}

}  // namespace

int odl_load_schema(OdlParseContext& context) {
  SDLManager& session = context.session;
  const sts_status connected = sdl_connect(session, SdlAccess::kDefinition);
  if (connected != sts::SUCCESS) {
    sdl_check_status(session.log, connected, session.context);
    sdl_disconnect(session);
    return 0;
  }
  OdlLoader loader(context);
  const bool loaded =
      loader.LoadAll() &&
      sdl_check_status(session.log, RvCtxCommitTransaction(session.context, nullptr, nullptr),
                       session.context) == 1;
  sdl_disconnect(session);
  return loaded ? 1 : 0;
}

}  // namespace rv
