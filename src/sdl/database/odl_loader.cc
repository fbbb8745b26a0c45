/*
 * Writes a parsed schema text into the database over one connection and one commit.
 * odl_load_schema connects and calls odl_load_all, which works in passes: each listed element
 * first gets an object, found or newly created, then the elements are updated, and the methods are
 * compiled last. An element's rvOid ties the passes together: 0 means that no object is known yet,
 * and odl_ensure_element fills it through odl_resolve_element and, failing that,
 * odl_create_object. Ensuring one element can ensure others, such as owners, inverses and meta
 * classes, so the set ensuring_ guards against endless recursion. The methods return false on
 * failure, which stops the load before Commit.
 */
#include "sdl/database/odl_loader.h"

#include <algorithm>
#include <cctype>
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
#include "sdl/database/odl_loader_internal.h"

namespace rv {

// ---- Small reads

bool OdlLoader::Successors(RvOid object, const char* relationship, std::vector<RvOid>& out) {
  uint32_t count = 0;
  RvOid* oids = nullptr;
  if (!Guard(RvCtxMGetSuccessors(client(), &count, &oids, object, relationship))) return false;
  // The library allocates the array, so it is copied into the vector and given back with RvMFree
  // here; callers own nothing. A failed call returns before this and leaves `out` as it was.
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
  // The result is written on success only, so a caller must look at the return value before it
  // reads the flag.
  result = predefined != 0;
  return true;
}

bool OdlLoader::IsInstance(RvOid object, const char* class_name, bool& result) {
  RvBoolean is = 0;
  if (!Guard(RvCtxIsInstanceOf(client(), &is, object, class_name))) return false;
  result = is != 0;
  return true;
}

bool OdlLoader::odl_is_class_object(RvOid object, bool& result) {
  bool is_class = false, is_namespace = false;
  if (!IsInstance(object, "RvClass", is_class) || !IsInstance(object, "RvNamespace", is_namespace))
    return false;
  // A namespace passes as a class object too; both questions must be answered without error before
  // the result is set.
  result = is_class || is_namespace;
  return true;
}

// ---- Finding and creating

bool OdlLoader::odl_ensure_element(OdlElt& element) {
  // A nonzero rvOid means that this load has already found or made the object, which makes
  // repeated calls cheap and lets the passes call this freely.
  if (element.rvOid != 0) return true;
  // Re-entered while it is being found (through an inverse): the caller sees no object yet.
  if (!ensuring_.insert(&element).second) return true;
  // The work sits in a lambda so that each of its early returns still reaches the erase below; an
  // element left in ensuring_ would later be taken as still in progress.
  const bool ensured = [&] {
    if (!odl_resolve_element(element)) return false;
    if (element.rvOid == 0) {
      // An element that the text merely refers to must already be in the database; one that the
      // text defines may be created.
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
      // The meta class that the element names for itself wins over the default one of its kind.
      if (!odl_create_object(element, element.rvClass.value_or(kind_class))) return false;
    }
    // Superclasses and the inverse are synchronized for found objects as well as new ones, and
    // after rvOid is set, so that a nested call which comes back to this element already sees its
    // object.
    if (OdlRelValue* supers = element.RelValue("RvSuperclasses");
        supers && !odl_sync_relationship(element, *supers))
      return false;
    if (OdlRelValue* inverse = element.RelValue("RvInverseRelationship");
        inverse && !odl_sync_relationship(element, *inverse))
      return false;
    return true;
  }();
  ensuring_.erase(&element);
  return ensured;
}

// Creates the object and sets what it needs at once: its name, then, by kind, an attribute's type
// and settings, a relationship's automatic inverse, or the link to its namespace. When the
// database does not know the meta class, that class is looked for in the text, ensured first, and
// the creation is tried once more.
bool OdlLoader::odl_create_object(OdlElt& element, const std::string& meta_class) {
  RvOid made = 0;
  sts_status status = RvCtxCreateObject(client(), &made, meta_class.c_str());
  if (status == sts::NOSUCHCLASS) {
    // A meta class that only this text defines is made first.
    OdlClass* meta = context_.classes.FindByName(meta_class, true);
    if (!meta) return Guard(status, element.lineNo);
    // A class A that is an instance of A would arrive here while A is still being ensured.
    // odl_ensure_element would then return true without an object, and the second creation would
    // fail with a less helpful message, so the cycle is reported here.
    if (ensuring_.contains(meta)) {
      sdl_log_error(log_, "%s \"%s\" is its own meta class through rv_instance_of %s",
                    meta->KindName(), meta->name.value_or(""), Where(*meta));
      return false;
    }
    if (!odl_ensure_element(*meta)) return false;
    status = RvCtxCreateObject(client(), &made, meta_class.c_str());
  }
  if (!Guard(status, element.lineNo)) return false;
  // Set once, by the first object that the load makes, whether here or as an automatic inverse.
  if (context_.firstCreatedOid == 0) context_.firstCreatedOid = made;
  // The object is recorded before its name and links are written, because those steps can lead
  // back to this element and must find it.
  element.rvOid = made;
  element.modified = true;
  for (const auto& value : element.values) {
    if (value->name == "RvName") {
      if (!odl_write_name(element, *value)) return false;
    }
  }
  switch (element.what) {
    case OdlElt::kAttribute: {
      auto& attribute = static_cast<OdlAttribute&>(element);
      return odl_set_basic_type(attribute) && TypeSettings(element);
    }
    case OdlElt::kRelationship:
      // A relationship whose inverse is given in the text is left alone here; odl_ensure_element
      // links the two after this returns.
      if (!element.RelValue("RvInverseRelationship")) {
        return odl_create_automatic_inverse(static_cast<OdlRelationship&>(element));
      }
      return true;
    default:
      if (const char* of = namespace_value_of(element.what)) {
        if (OdlRelValue* value = element.RelValue(of))
          return odl_sync_relationship(element, *value);
      }
      return true;
  }
}

// Looks the element up in the database and sets rvOid. Not finding it is no failure: the result is
// true with rvOid 0, and the caller decides whether to create or to refuse. False means an error
// that has to stop the load.
bool OdlLoader::odl_resolve_element(OdlElt& element) {
  element.rvOid = 0;
  const std::string name = element.name.value_or("");
  RvOid found = 0;
  sts_status status = sts::SUCCESS;
  // Each kind has its own status for "not there"; the matching one is kept here so that the check
  // after the switch can serve them all.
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
  // A missing namespace also counts as absent, whatever the kind: if module m does not exist yet,
  // neither does m.A.
  if (status == absent || status == sts::NOSUCHNAMSPC) return true;
  if (!Guard(status, element.lineNo)) return false;
  element.rvOid = found;
  return true;
}

// Looks for a property that belongs to no particular class. The name entry point may return
// several objects, so relationships that are not sharable and attributes that have an owner are
// passed over, and the first one whose full name matches is taken. `found` stays 0 when none fits,
// which still returns true.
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
    // The entry point was searched by the short name, so m1.size and m2.size can both come back
    // for "size"; the full name, compared without regard to case, tells them apart.
    char* full = nullptr;
    if (!Guard(RvCtxMGetObjectFullName(client(), &full, oids[i]))) return false;
    const bool same = equal_ignoring_case(full ? full : "", property.name.value_or(""));
    RvMFree(full);
    if (same) found = oids[i];
  }
  return true;
}

// Finds the stored object of an attribute or relationship. The lookup depends on what the text
// tells: an explicit class name, no class at all, a name of the meta schema, or a list of owning
// classes. The candidate is then checked by odl_validate_property_oid and by its meta class. For a
// relationship that is still not found, the inverse is followed to detect a rename.
bool OdlLoader::ResolveProperty(OdlProperty& property, bool inverse_lookup) {
  const bool relationship = property.what == OdlElt::kRelationship;
  const char* short_name = property.GetNameProperty();
  const char* kind_class = relationship ? "RvRelationship" : "RvAttribute";
  const auto by_class = [&](const std::string& class_name, RvOid& found) {
    sts_status status =
        relationship ? RvCtxGetClassRelationship(client(), &found, class_name.c_str(), short_name)
                     : RvCtxGetClassAttribute(client(), &found, class_name.c_str(), short_name);
    // The class may be on the other end of the stored relationship, so a failed forward lookup is
    // repeated from the inverse side, and the second status is the one returned.
    if (relationship && !RV_SUCCEEDED(status)) {
      status = RvCtxGetClassInverseRelationship(client(), &found, class_name.c_str(), short_name);
    }
    return status;
  };
  // These statuses mean "no such property", as opposed to a real error.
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
    // The owners are tried in turn until one gives an answer other than "no such property", be it
    // a hit or an error. Each is ensured first, so that a class new in this text exists by the
    // time it is asked.
    for (OdlClass* owner : property.classes) {
      if (!odl_ensure_element(*owner)) return false;
      status = by_class(owner->name.value_or(""), found);
      if (!tolerated(status)) break;
    }
  }
  if (!RV_SUCCEEDED(status)) {
    found = 0;
    if (!tolerated(status) && !Guard(status, property.lineNo)) return false;
  }
  if (!odl_validate_property_oid(property, found)) return false;
  if (found != 0) {
    RvOid meta = 0;
    if (!Guard(RvCtxGetObjectClass(client(), &meta, found))) return false;
    char meta_name[kOdlMaxNameLength + 1] = {};
    RvTypeCode type = 0;
    uint32_t rank = 0, size = sizeof meta_name;
    if (!Guard(RvCtxGetValue(client(), meta, "RvName", &type, meta_name, &rank, &size, nullptr)))
      return false;
    // An object of another meta class is not reused. With found at 0, odl_ensure_element goes on
    // to create a new one of the right meta class if the text defines the property.
    if (!equal_ignoring_case(meta_name, property.rvClass.value_or(kind_class))) found = 0;
  }
  property.rvOid = found;
  if (!relationship) return true;
  auto& as_relationship = static_cast<OdlRelationship&>(property);
  OdlElt* inverse = as_relationship.GetInverse();
  // Detects a rename. Say the database pairs A.b with B.a, and the text now has A.c with inverse
  // B.a: c is not found, but B.a is, and its stored partner b becomes the object of c instead of a
  // new one being made. The nested call passes false for inverse_lookup, or the two ends could
  // keep looking each other up.
  if (found == 0 && inverse_lookup && inverse && inverse->what == OdlElt::kRelationship) {
    auto& other = static_cast<OdlProperty&>(*inverse);
    // An inverse that this load has found or made already keeps its object.
    if (other.rvOid == 0 && !ResolveProperty(other, false)) return false;
    if (other.rvOid != 0) {
      std::vector<RvOid> back;
      if (!Successors(other.rvOid, "RvInverseRelationship", back)) return false;
      // The inverse's old partner is this relationship unless another class of the text owns
      // it: then the pair moves, the old end goes with its class's update and this one is new.
      if (!back.empty()) {
        // A partner without an owner does not count as elsewhere, so it can still be taken over.
        std::vector<RvOid> owners;
        if (!Successors(back.front(), "RvRelationshipOf", owners)) return false;
        const bool elsewhere = !owners.empty() && context_.classes.FindByOid(owners.front()) &&
                               !property.classes.FindByOid(owners.front());
        // Nor is it renamed when the text still gives the class the old partner by its name:
        // then the inverse moves between two relationships of the class.
        const std::string partner = NameOf(back.front());
        const bool still_named = std::ranges::any_of(property.classes, [&](OdlClass* c) {
          const OdlRelValue* members = c ? c->RelValue("RvRelationships") : nullptr;
          return members && std::ranges::any_of(members->successors.elements, [&](OdlElt* e) {
                   return e && e != &property && equal_ignoring_case(e->GetNameProperty(), partner);
                 });
        });
        if (!elsewhere && !still_named) property.rvOid = back.front();
      }
    }
  }
  // This covers relationships already stored; a new one has no object yet and gets its automatic
  // inverse in odl_create_object.
  if (property.rvOid != 0 && !inverse) return odl_create_automatic_inverse(as_relationship);
  return true;
}

// Decides whether a candidate really is this property and sets `found` to 0 if not. The return
// value tells only of errors, so a rejected candidate still gives true.
bool OdlLoader::odl_validate_property_oid(OdlProperty& property, RvOid& found) {
  if (found == 0 || property.IsMetaSchemaName()) return true;
  // An object made during this load already stands for another element of the text and must not be
  // claimed twice.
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
  // If the owner cannot be read, the candidate is kept and the status is not reported.
  if (!RV_SUCCEEDED(status)) return true;
  if (count == 1) {
    // If the lookup for B.x yields an attribute owned by A, and the text has A but does not list
    // it among the owners of x, the candidate is A's and is dropped. An owner that the text does
    // not mention does not disqualify it.
    if (context_.classes.FindByOid(owner) && !property.classes.FindByOid(owner)) found = 0;
  } else if (count == 0 && relationship) {
    // A relationship without an owner is recognized by its partner: the stored inverse must be the
    // very object of the inverse in the text. Without an inverse to compare, the candidate stands.
    OdlElt* inverse = static_cast<OdlRelationship&>(property).GetInverse();
    uint32_t inverse_count = 1;
    RvOid stored_inverse = 0;
    if (!inverse || !RV_SUCCEEDED(RvCtxGetSuccessors(client(), &inverse_count, &stored_inverse,
                                                     found, "RvInverseRelationship"))) {
      return true;
    }
    if (!odl_ensure_element(*inverse)) return false;
    if (inverse->rvOid != stored_inverse) found = 0;
  }
  return true;
}

// Gives a relationship an inverse under the name that the library derives for it. The
// relationship's rvOid must be set already, since its stored inverse is read and a new one is
// linked to it. The database object is reused when possible, but an element for it is made in the
// context either way.
bool OdlLoader::odl_create_automatic_inverse(OdlRelationship& relationship) {
  const std::string full_name = relationship.name.value_or("");
  OdlModule* module = context_.FindModuleOf(full_name);
  char text[kAutomaticNameSize] = {};
  // The name is built from the bare class name: for class m.A the library is given A.
  const std::optional<std::string> owner_short =
      relationship.className ? std::optional(after_last_dot(*relationship.className))
                             : std::nullopt;
  if (!Guard(RvAutomaticInverseRelationshipName(text, sizeof text, relationship.GetNameProperty(),
                                                owner_short ? owner_short->c_str() : nullptr),
             relationship.lineNo))
    return false;
  // Without a class, the element carries its module's name: text t in module m becomes m.t. The
  // stored RvName is the bare text in both cases.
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
  // A stored inverse is reused only when it is marked automatic; one that was named explicitly
  // does not stand in for it.
  if (inverse == 0 || !automatic) {
    const RvBoolean yes = 1;
    if (!Guard(RvCtxCreateObject(client(), &inverse, "RvRelationship"), relationship.lineNo) ||
        !Guard(RvCtxSetValue(client(), inverse, "RvName", RV_STRING, text, 0)) ||
        !Guard(RvCtxSetValue(client(), inverse, "RvAutomatic", RV_BOOLEAN, &yes, 0)))
      return false;
    if (context_.firstCreatedOid == 0) context_.firstCreatedOid = inverse;
    // The inverse points back to the owning class as its successor; a relationship without a class
    // has its inverse placed in the module's namespace instead.
    if (relationship.className) {
      RvOid owner = 0;
      if (!Guard(RvCtxGetClass(client(), &owner, relationship.className->c_str())) ||
          !Guard(RvCtxAddSuccessors(client(), inverse, "RvSuccessors", 1, owner)))
        return false;
    } else if (module) {
      if (!odl_ensure_element(*module) ||
          !Guard(
              RvCtxAddSuccessors(client(), inverse, "RvNamespaceRelationshipOf", 1, module->rvOid)))
        return false;
    }
    if (!Guard(
            RvCtxAddSuccessors(client(), inverse, "RvInverseRelationship", 1, relationship.rvOid)))
      return false;
  }
  // The current class is cleared while the element is made and restored right after, so that Make
  // does not see whichever class the context was working on.
  OdlClass* current = context_.currentClass;
  context_.currentClass = nullptr;
  auto* made = context_.Make<OdlRelationship>(
      element_name, text,
      relationship.className ? &*relationship.className : static_cast<const std::string*>(nullptr),
      false);
  context_.currentClass = current;
  made->lineNo = relationship.lineNo;
  made->filename = relationship.filename;
  // With rvOid set, odl_ensure_element returns at once for this element when the growing property
  // list reaches it.
  made->rvOid = inverse;
  made->written = true;
  relationship.AddSuccessor("RvInverseRelationship", made, false, true, true);
  if (module && !relationship.className) {
    relationship.AddSuccessor("RvNamespaceRelationshipOf", module, false, true, false);
  }
  return true;
}

// ---- Methods

bool OdlLoader::odl_load_methods() {
  // Methods are replaced as a whole: the stored ones of each class that the text defines are
  // removed, then every method source of the text is run. One statement handle serves them all.
  // This needs the classes' objects, so it comes after the other passes.
  RvCtxHandle statement = 0;
  if (!Guard(RvCtxSQLAllocStmt(client(), &statement))) return false;
  // The methods that each class had, to tell the user of those that the text no longer gives.
  std::vector<std::pair<OdlClass*, std::set<std::string>>> before;
  for (OdlClass* owner : context_.classes) {
    // A class that the text merely mentions keeps its methods, and so does a predefined one.
    if (!owner->defined || owner->rvOid == 0) continue;
    bool predefined = false;
    if (!IsPredefined(owner->rvOid, predefined)) return false;
    if (predefined) continue;
    // The methods of this very class object; a namesake in another module keeps its own.
    std::vector<RvOid> methods;
    if (!Successors(owner->rvOid, "RvMethods", methods)) return false;
    std::set<std::string> names;
    for (RvOid method : methods) {
      names.insert(NameOf(method));
      if (!Guard(RvCtxRemoveObject(client(), method), owner->lineNo)) return false;
    }
    if (!names.empty()) before.emplace_back(owner, std::move(names));
  }
  bool unresolved = false;
  for (OdlRvMethod* method : context_.methods) {
    const OdlLiteralValue* source = method->LiteralValue("RvSource");
    const char* text = source && source->text() ? source->text() : "";
    std::optional<std::string> space;
    // The namespace is that of the method's first class. The option stays set on the connection
    // from one method to the next, so it is set for each, with null when the class has no module.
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
    // A method may call one that comes later. If m1 calls m2, m1 is reported as unresolved, the
    // loop goes on to define m2, and COMPILE ALL after the loop settles m1.
    if (ran == sts::UNRESOLVED_METHOD) {
      unresolved = true;
      continue;
    }
    if (ran != sts::SUCCESS) {
      char line[512] = {};
      uint32_t size = sizeof line;
      (void)RvCtxSQLGetStmtInfo(client(), statement, RVSQL_INFO_ERROR_LINE, line, &size);
      // The error line reported by the statement is passed along with the method's own line; if it
      // cannot be read, the zeroed buffer gives 0.
      Guard(ran, method->lineNo, std::atoi(line));
      return false;
    }
  }
  if (unresolved && !Guard(RvCtxSQLExecDirect(client(), statement, "COMPILE ALL;"))) return false;
  (void)RvCtxSetConnectionOption(client(), RV_CURRENT_NAMESPACE, nullptr);
  // Compares by name: with a and b before and only a now, b remains in the set and is warned
  // about. The methods are read from the database again, so the comparison rests on what was
  // really stored.
  for (auto& [owner, names] : before) {
    std::vector<RvOid> methods;
    if (!Successors(owner->rvOid, "RvMethods", methods)) return false;
    for (RvOid method : methods) names.erase(NameOf(method));
    for (const std::string& name : names) {
      WarnOfUpdate(*owner,
                   sts_format("schema changes. Method \"%s\" is no longer defined and has been "
                              "deleted.",
                              name));
    }
  }
  return Guard(RvCtxSQLFreeStmt(client(), statement));
}

// Serves comparisons and messages, so a failed read is not reported; the buffer starts zeroed, and
// a read that writes nothing gives an empty name.
std::string OdlLoader::NameOf(RvOid object) {
  char name[kNameOfRoom] = {};
  RvTypeCode type = 0;
  uint32_t rank = 0, size = sizeof name;
  (void)RvCtxGetValue(client(), object, "RvName", &type, name, &rank, &size, nullptr);
  return name;
}

// ---- The whole

bool OdlLoader::odl_load_all() {
  // RvClass goes first in both the ensuring and the updating, because the other classes' objects
  // are described by it.
  OdlClass* meta_class = context_.classes.FindByName("RvClass", true);
  if (meta_class && !odl_ensure_element(*meta_class)) return false;
  // Index loops: ensuring may add automatic inverses to the property list.
  const auto ensure_all = [&](auto& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] && !odl_ensure_element(*list[i])) return false;
    }
    return true;
  };
  // All objects exist before the general updates start, so elements can refer to each other in any
  // order in the text. Modules lead, as the other kinds can lie in them.
  if (!ensure_all(context_.modules) || !ensure_all(context_.classes) ||
      !ensure_all(context_.properties) || !ensure_all(context_.entryPointDictionaries) ||
      !ensure_all(context_.indexes))
    return false;
  if (meta_class && !odl_update_element(*meta_class)) return false;
  for (OdlClass* element : context_.classes) {
    bool predefined = false;
    if (!IsPredefined(element->rvOid, predefined)) return false;
    // Predefined classes are updated ahead of the user's own, which may depend on them as meta
    // classes or superclasses.
    if (predefined && !odl_update_element(*element)) return false;
  }
  const auto update_all = [&](auto& list, uint32_t* counter) {
    for (size_t i = 0; i < list.size(); ++i) {
      OdlElt* element = list[i];
      if (!element || !element->defined) continue;
      // Read before the update, so that an element whose written flag was already set is neither
      // announced nor counted. Properties pass no counter and are therefore never announced.
      const bool fresh = !element->written;
      if (fresh && counter && session_.verbosity > 3) {
        sdl_log_message(log_, "Importing %s %s", element->KindName(), element->name.value_or(""));
      }
      if (!odl_update_element(*element)) return false;
      if (fresh && counter) ++*counter;
    }
    return true;
  };
  // The && chain fixes the order and stops at the first failure; methods come last because their
  // source is compiled against the finished classes.
  return update_all(context_.modules, &session_.moduleCount) &&
         update_all(context_.classes, &session_.classCount) &&
         update_all(context_.properties, nullptr) &&
         update_all(context_.entryPointDictionaries, &session_.dictionaryCount) &&
         update_all(context_.indexes, &session_.indexCount) && odl_load_methods();
}

bool OdlLoader::Commit() {
  if (!Guard(RvCtxCommitTransaction(client(), nullptr, nullptr))) return false;
  // The collected messages are logged after the commit has succeeded, so the user is not told of
  // changes that did not stay.
  for (const std::string& update : updates_) sdl_log_message(log_, "%s", update);
  return true;
}

// Returns 1 only when both the load and the commit succeeded. Every path ends in a disconnect, and
// a failed load gets there without a commit.
int odl_load_schema(OdlParseContext& context) {
  SDLManager& session = context.session;
  const sts_status connected = sdl_connect(session, SdlAccess::kDefinition);
  if (connected != sts::SUCCESS) {
    // The status is reported before the disconnect, while the session's context is still at hand
    // for it.
    sdl_check_status(session.log, connected, session.context);
    sdl_disconnect(session);
    return 0;
  }
  OdlLoader loader(context);
  const bool loaded = loader.odl_load_all() && loader.Commit();
  sdl_disconnect(session);
  return loaded ? 1 : 0;
}

}  // namespace rv
