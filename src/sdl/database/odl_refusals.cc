// The client refuses a schema change that the instances of a class could not follow, and names the
// meta-objects in its own terms ("<RvAttribute "weight" 0x1089>"). The loader tells it again in
// the schema's words, at the line of the element, with each class named in full.

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/status.h"
#include "sdl/database/odl_loader_internal.h"
#include "sdl/database/schema_refusal.h"

namespace rv {
namespace {

// The setting that a refused modification names after "modify": a meta-attribute described as an
// object or by its bare name.
std::string setting_in(std::string_view message) {
  constexpr std::string_view kModify = "modify ";
  const size_t start = message.find(kModify);
  // An empty result means that the message names no setting; the branches of sdl_schema_refusal
  // that need one then give up and leave the client's own message to be told.
  if (start == std::string_view::npos) return "";
  std::string_view setting = message.substr(start + kModify.size());
  // The order matters. "RvMaxSize's value of " has to be cut before " of " is tried, or
  // "RvMaxSize's value" would be left. Each end is searched in what the one before it left, so the
  // shortest prefix wins.
  for (const std::string_view end : {"'s value of ", " for ", " of "}) {
    if (const size_t at = setting.find(end); at != std::string_view::npos) {
      setting = setting.substr(0, at);
    }
  }
  // A setting described as an object is reduced to its quoted name: "<RvAttribute "RvMaxSize"
  // 0x41>" gives RvMaxSize. A bare name has no quotes and passes through as it is.
  if (const size_t open = setting.find('"'); open != std::string_view::npos) {
    const size_t close = setting.find('"', open + 1);
    if (close != std::string_view::npos) setting = setting.substr(open + 1, close - open - 1);
  }
  return std::string(setting);
}

// The refusal that a validity check's abort carries, as its status.
sts_status refusal_inside(sts_status status, std::string_view message) {
  // Only an abort is unwrapped; a status that already says what was refused is kept.
  if (status != sts::CHECKERRORABORT) return status;
  // The list holds the refusals that the loader can tell in its own words or place at an element.
  // When a message carries several of them, the first in this order wins, not the first in the
  // text.
  for (const sts_status inner :
       {sts::INVALCLASSMODIF2, sts::INVALCLASSMODIF4, sts::INVALCLASSMODIF5, sts::INVALSIZEMODIF,
        sts::INVALATTMODIF1, sts::INVALATTMODIF4, sts::INVALATTMODIF6, sts::INVALATTMODIF7,
        sts::NONULLVALUE, sts::INDEXKEYEXISTS, sts::EPKEYEXISTS, sts::INVALRELMODIF1,
        sts::INVALCARDMODIF, sts::CLASSWITHINSTANCES}) {
    const sts_message* row = sts_getmsg(inner);
    // The dash and the comma around the name keep a status from matching inside a longer name that
    // contains it.
    if (row && message.find(sts_format("-%s,", row->name)) != std::string_view::npos) return inner;
  }
  // The abort carries none of the listed refusals, so the status stays the abort's and no branch
  // of sdl_schema_refusal applies.
  return status;
}

// What a change of a meta-attribute of an attribute does, in the schema's words.
std::string change_of(std::string_view setting) {
  // Each phrase completes "... cannot %s, because ...", so it starts with a bare verb and has no
  // full stop.
  if (setting == "RvNullable") return "change whether it takes NULL";
  if (setting == "RvMaxSize") return "change its size";
  if (setting == "RvPrecisionScale") return "change its precision or scale";
  if (setting == "RvCharacterEncoding") return "change its character encoding";
  if (setting == "RvBasicType") return "change its type";
  // A setting without a phrase of its own is told by its name less the prefix: RvFoo becomes
  // "change its Foo".
  if (setting.starts_with("Rv")) setting.remove_prefix(2);
  return "change its " + std::string(setting);
}

// What a change of a meta-attribute of a relationship does, in the schema's words.
std::string relationship_change_of(std::string_view setting) {
  // The phrases complete the same "cannot %s" sentence as those of change_of.
  if (setting == "RvPreserveOrder") return "change between a Set and a List or a single successor";
  if (setting == "RvInverseRelationship") return "change its inverse";
  if (setting == "RvCardinality") return "take fewer successors";
  if (setting.starts_with("Rv")) setting.remove_prefix(2);
  return "change its " + std::string(setting);
}

}  // namespace

// Gives the oids in the order in which the message describes them, duplicates included. The
// callers tell the member from its class by position, so nothing may be sorted or merged here.
std::vector<RvOid> sdl_objects_named_in(std::string_view message) {
  std::vector<RvOid> objects;
  constexpr std::string_view kMark = " 0x";
  for (size_t at = message.find(kMark); at != std::string_view::npos;
       at = message.find(kMark, at + 1)) {
    const size_t digits = at + kMark.size();
    size_t end = digits;
    while (end < message.size() && std::isxdigit(static_cast<unsigned char>(message[end]))) ++end;
    // An object's description ends with its oid.
    if (end == digits || end >= message.size() || message[end] != '>') continue;
    // Eight hexadecimal digits fill 32 bits, which an unsigned long can hold, so std::stoul below
    // cannot throw for range; longer runs are passed over.
    if (end - digits > 8) continue;
    // "<RvAttribute "s" 0x1088>" gives the digits 1088, which are read in base 16 as 4232.
    objects.push_back(static_cast<RvOid>(
        std::stoul(std::string(message.substr(digits, end - digits)), nullptr, 16)));
  }
  return objects;
}

std::string sdl_schema_name_of(RvContext client, RvOid object) {
  // The buffer starts zeroed and the status of the read is dropped, so a read that writes nothing
  // yields an empty name. Callers test for that rather than for an error.
  char name[kNameOfRoom] = {};
  RvTypeCode type = 0;
  uint32_t rank = 0, size = sizeof name;
  (void)RvCtxGetValue(client, object, "RvName", &type, name, &rank, &size, nullptr);
  return name;
}

std::string sdl_schema_full_name_of(RvContext client, RvOid object) {
  char* name = nullptr;
  // When the full name cannot be had, the plain RvName stands in, and that may be empty as well.
  if (RvCtxMGetObjectFullName(client, &name, object) != sts::SUCCESS || name == nullptr) {
    return sdl_schema_name_of(client, object);
  }
  std::string full(name);
  // The client allocated the name, so it is released here, after the copy into `full`.
  RvMFree(name);
  return full;
}

std::vector<RvOid> sdl_schema_related(RvContext client, RvOid object, const char* relationship) {
  uint32_t count = 0;
  RvOid* oids = nullptr;
  // A failed read and an object without successors both give an empty list; a caller cannot tell
  // them apart.
  if (RvCtxMGetSuccessors(client, &count, &oids, object, relationship) != sts::SUCCESS) {
    return {};
  }
  std::vector<RvOid> out(oids, oids + count);
  // The array is the client's allocation and is freed once its oids are copied.
  RvMFree(oids);
  return out;
}

RvOid sdl_schema_class_with_instances(RvContext client, const std::vector<RvOid>& classes) {
  for (const RvOid owner : classes) {
    uint32_t instances = 0;
    // A class whose instances cannot be counted is passed over like one that has none.
    if (RvCtx_GetInstancesNumber(client, &instances, owner) == sts::SUCCESS && instances > 0) {
      return owner;
    }
  }
  // 0 stands for "no class known" and comes back only for an empty list; owner_of relies on it to
  // turn to the file's names.
  return classes.empty() ? 0 : classes.front();
}

std::optional<SchemaRefusal> sdl_schema_refusal(RvContext client, sts_status status,
                                                std::string_view message,
                                                const SchemaRefusalNames& names) {
  // From here on `status` is the refusal itself, unwrapped from a check's abort. Each branch below
  // checks how many objects the message names before it indexes them, and an empty result tells
  // the caller to report the message in another way.
  status = refusal_inside(status, message);
  const std::vector<RvOid> named = sdl_objects_named_in(message);
  // After a check has aborted the transaction the database tells nothing more: the file's elements
  // do.
  const auto quoted = [&](RvOid object) {
    std::string name = sdl_schema_name_of(client, object);
    // The database is asked first and `names` only when it gives nothing; `names.name` may be
    // unset.
    if (name.empty() && names.name) name = names.name(object);
    return "\"" + name + "\"";
  };
  // The class that the refusal names, in full.
  std::string full_class;
  // Besides giving the phrase, this records the class in full_class, which told() hands back with
  // the text. A branch must therefore name its class before it calls told().
  const auto class_named = [&](RvOid cls) {
    full_class = sdl_schema_full_name_of(client, cls);
    return "class \"" + full_class + "\"";
  };
  const auto told = [&](std::string text) -> std::optional<SchemaRefusal> {
    return SchemaRefusal{std::move(text), full_class};
  };
  const auto Related = [&](RvOid object, const char* relationship) {
    return sdl_schema_related(client, object, relationship);
  };
  const auto ClassWithInstances = [&](const std::vector<RvOid>& classes) {
    return sdl_schema_class_with_instances(client, classes);
  };
  // A check that fails counts as "no", so the object is then described as an attribute.
  const auto is_relationship = [&](RvOid object) {
    RvBoolean is = 0;
    return RvCtxIsInstanceOf(client, &is, object, "RvRelationship") == sts::SUCCESS && is != 0;
  };
  const auto member = [&](RvOid object) {
    return std::string(is_relationship(object) ? "Relationship " : "Attribute ") + quoted(object);
  };
  // The class of an attribute or a relationship whose instances the change would leave behind;
  // empty when it is not known.
  const auto owner_of = [&](RvOid property) -> std::string {
    // A property can belong to several classes; the one with instances is preferred, since its
    // instances are what stands in the way of the change.
    const RvOid owner = ClassWithInstances(
        Related(property, is_relationship(property) ? "RvRelationshipOf" : "RvAttributeOf"));
    if (owner != 0) return class_named(owner);
    if (!names.owner) return "";
    // This fills full_class too, as class_named does, so that the refusal carries the class
    // whichever source named it.
    full_class = names.owner(property);
    return full_class.empty() ? "" : "class \"" + full_class + "\"";
  };
  // For the three class changes the message names the member first and the class second. A result
  // reads: Attribute "weight" cannot be added to class "Animal", because class "Animal" has
  // instances, and so on.
  if (status == sts::INVALCLASSMODIF2 && named.size() >= 2) {
    const std::string cls = class_named(named[1]);
    return told(sts_format(
        "%s cannot be added to %s, because %s has instances, and they would need a default value "
        "that the attribute's type accepts",
        member(named[0]), cls, cls));
  }
  if (status == sts::INVALCLASSMODIF5 && named.size() >= 2) {
    const std::string cls = class_named(named[1]);
    return told(sts_format(
        "%s cannot be added to %s with a minimal cardinality above 0, because %s has instances, "
        "and they would have no successors by it",
        member(named[0]), cls, cls));
  }
  if (status == sts::INVALCLASSMODIF4 && named.size() >= 2) {
    const std::string cls = class_named(named[1]);
    return told(sts_format("%s cannot be taken away from %s, because %s has instances",
                           member(named[0]), cls, cls));
  }
  if (status == sts::INVALSIZEMODIF && !named.empty()) {
    const std::string cls = owner_of(named[0]);
    if (cls.empty()) return std::nullopt;
    return told(sts_format("%s of %s cannot take a smaller size, because %s has instances",
                           member(named[0]), cls, cls));
  }
  // Here the attribute is the second object named and the setting is read from the text. The two
  // statuses differ only in what was made before and now holds the attribute fast: an index or an
  // entry-point dictionary.
  if ((status == sts::INVALATTMODIF6 || status == sts::INVALATTMODIF7) && named.size() >= 2) {
    const std::string setting = setting_in(message);
    const std::string cls = owner_of(named[1]);
    if (setting.empty() || cls.empty()) return std::nullopt;
    return told(sts_format("%s of %s cannot %s, because %s made before", member(named[1]), cls,
                           change_of(setting),
                           status == sts::INVALATTMODIF6 ? "it is a criterion of an index"
                                                         : "it has an entry-point dictionary"));
  }
  // The setting may be described as an object with an oid of its own or by its bare name, so the
  // message holds two oids or one. The attribute is the last in both cases, hence back() and not a
  // fixed position.
  if ((status == sts::INVALATTMODIF1 || status == sts::INVALATTMODIF4) && !named.empty()) {
    const std::string setting = setting_in(message);
    const std::string cls = owner_of(named.back());
    if (setting.empty() || cls.empty()) return std::nullopt;
    return told(sts_format("%s of %s cannot %s, because %s has instances", member(named.back()),
                           cls, change_of(setting), cls));
  }
  if (status == sts::INVALRELMODIF1 && named.size() >= 2) {
    const std::string setting = setting_in(message);
    const std::string cls = owner_of(named[1]);
    if (setting.empty() || cls.empty()) return std::nullopt;
    return told(sts_format("%s of %s cannot %s, because %s has instances", member(named[1]), cls,
                           relationship_change_of(setting), cls));
  }
  if (status == sts::INVALCARDMODIF && named.size() >= 2) {
    const std::string cls = owner_of(named[1]);
    if (cls.empty()) return std::nullopt;
    return told(sts_format("%s of %s cannot take a narrower cardinality, because %s has instances",
                           member(named[1]), cls, cls));
  }
  if (status == sts::INDEXKEYEXISTS && !named.empty()) {
    // An index has its classes by RvClasses rather than an owner as a property has, so owner_of
    // does not serve here.
    const std::vector<RvOid> classes = Related(named[0], "RvClasses");
    if (classes.empty()) return std::nullopt;
    const std::string cls = class_named(ClassWithInstances(classes));
    return told(sts_format(
        "Index %s of %s cannot be made unique, because instances of %s have the same key",
        quoted(named[0]), cls, cls));
  }
  if (status == sts::CLASSWITHINSTANCES && !named.empty()) {
    // full_class is set directly, because this sentence opens with a capital "Class" and
    // class_named would give the lower-case phrase. The file's name for the class is the fallback.
    full_class = sdl_schema_full_name_of(client, named[0]);
    if (full_class.empty() && names.name) full_class = names.name(named[0]);
    if (full_class.empty()) return std::nullopt;
    return told(sts_format("Class \"%s\" cannot be removed, because it has instances", full_class));
  }
  if (status == sts::EPKEYEXISTS && !named.empty()) {
    const std::string cls = owner_of(named[0]);
    if (cls.empty()) return std::nullopt;
    return told(sts_format(
        "The entry-point dictionary of attribute %s of %s cannot be made unique, because "
        "instances of %s have the same key",
        quoted(named[0]), cls, cls));
  }
  // No branch knows this status, or the message names too few objects for it.
  return std::nullopt;
}

std::string OdlLoader::FullNameOf(RvOid object) {
  return sdl_schema_full_name_of(client(), object);
}

std::vector<RvOid> OdlLoader::Related(RvOid object, const char* relationship) {
  return sdl_schema_related(client(), object, relationship);
}

RvOid OdlLoader::ClassWithInstances(const std::vector<RvOid>& classes) {
  return sdl_schema_class_with_instances(client(), classes);
}

std::optional<std::string> OdlLoader::RefusalInSchemaWords(sts_status status,
                                                           std::string_view message) {
  // After a check has aborted the transaction the database tells nothing more: the file's elements
  // do.
  SchemaRefusalNames names;
  names.name = [&](RvOid object) {
    const OdlElt* element = ElementOf(object);
    return element ? element->GetNameProperty() : std::string();
  };
  names.owner = [&](RvOid property) {
    // The cast gives null both for an oid that the file does not have and for an element that is
    // no property, and either way the owner stays unknown.
    const auto* element = dynamic_cast<const OdlProperty*>(ElementOf(property));
    return element && element->className ? *element->className : std::string();
  };
  std::optional<SchemaRefusal> refusal = sdl_schema_refusal(client(), status, message, names);
  if (!refusal) return std::nullopt;
  return std::move(refusal->text);
}

const OdlElt* OdlLoader::ElementOf(RvOid oid) const {
  const auto in = [&](const auto& list) -> const OdlElt* {
    for (const auto* element : list) {
      // Elements without a line of their own are skipped, since the result is used to place a
      // message in the text.
      if (element && element->rvOid == oid && element->lineNo > 0) return element;
    }
    return nullptr;
  };
  // All six lists are searched before the loop starts, and the order of the list decides: a
  // property is preferred to a class, and a class to an index.
  for (const OdlElt* element :
       {in(context_.properties), in(context_.classes), in(context_.indexes),
        in(context_.entryPointDictionaries), in(context_.modules), in(context_.methods)}) {
    if (element) return element;
  }
  return nullptr;
}

const OdlElt* OdlLoader::ElementRefusedIn(sts_status status, std::string_view message) const {
  const std::vector<RvOid> named = sdl_objects_named_in(message);
  // `status` may be only the abort of a check, so the tests below go by the refusal inside it,
  // while the oids come from the whole message.
  const sts_status refusal = refusal_inside(status, message);
  const bool member_of_class = refusal == sts::INVALCLASSMODIF2 ||
                               refusal == sts::INVALCLASSMODIF4 || refusal == sts::INVALCLASSMODIF5;
  if (member_of_class && named.size() >= 2) {
    // A member that the class gains or loses with a superclass: the class's definition, which
    // names its superclasses, made the change.
    const auto* cls = dynamic_cast<const OdlClass*>(ElementOf(named[1]));
    const auto* member = dynamic_cast<const OdlProperty*>(ElementOf(named[0]));
    // The member is the class's own when the text declares it there, by class name or among its
    // classes. Then the general search below finds the member's line, which is nearer to the cause
    // than the class's.
    const bool own = member && cls &&
                     (member->className == cls->name ||
                      std::ranges::find(member->classes, cls) != member->classes.end());
    // A member that the file does not have is not `own` either, so the class is then reported as
    // well.
    if (cls && !own) return cls;
  }
  // A unique dictionary over keys that instances share: the dictionary's definition made it.
  if (refusal == sts::EPKEYEXISTS && !named.empty()) {
    // The message names the attribute, not the dictionary. Without a dictionary that has a line,
    // the search below settles for the attribute's line.
    if (const auto* attribute = dynamic_cast<const OdlAttribute*>(ElementOf(named[0]))) {
      if (const OdlElt* dictionary = attribute->GetEntryPoint();
          dictionary && dictionary->lineNo > 0) {
        return dictionary;
      }
    }
  }
  // The order of the message decides here, so an earlier object wins when the file has several of
  // them.
  for (const RvOid oid : named) {
    if (const OdlElt* element = ElementOf(oid)) return element;
  }
  return nullptr;
}

// A schema element that the file makes lacks the value of an attribute that the schema has added
// to its meta-class, and that takes no NULL: told at the element's line.
bool OdlLoader::RefusedForAMetaClassValue(sts_status status, std::string_view message) {
  if (refusal_inside(status, message) != sts::NONULLVALUE) return false;
  const std::vector<RvOid> named = sdl_objects_named_in(message);
  // The first object has to be the attribute without a value and the second the schema element
  // that lacks it; a message that describes the same object twice does not have this form.
  if (named.size() < 2 || named[0] == named[1]) return false;
  const OdlElt* element = ElementOf(named[1]);
  const std::vector<RvOid> owners = Related(named[0], "RvAttributeOf");
  RvBoolean meta = 0;
  // Only an attribute owned by a class of the meta-schema is meant. A missing value of an ordinary
  // class's attribute is left to the other ways of reporting in Guard.
  if (!element || owners.empty() ||
      RvCtxIsMetaSchemaObject(client(), &meta, owners.front()) != sts::SUCCESS || !meta) {
    return false;
  }
  const OdlElt* attribute = ElementOf(named[0]);
  const std::string name = attribute ? attribute->GetNameProperty() : NameOf(named[0]);
  sdl_log_error_atl(
      log_, element->filename.value_or(std::string(log_.location_file())), element->lineNo,
      sts_format("%s \"%s\" cannot be made, because attribute \"%s\" of class \"%s\" takes no "
                 "NULL and has no default value",
                 element->KindName(), element->GetNameProperty(), name,
                 FullNameOf(owners.front())));
  // True means that the message is already in the log, so Guard must not report the failure again.
  return true;
}

// Returns true on success alone; any failure is logged once and gives false. The ways of telling
// it are tried from the most specific to the plainest: a missing meta-class value, the schema's
// words, then the client's message. A method_line of 1 or more goes straight to the last.
bool OdlLoader::Guard(sts_status status, int line, int method_line) {
  if (status == sts::SUCCESS) return true;
  const char* refusal = RvCtxError(client());
  const std::string message = refusal ? refusal : "";
  if (method_line < 1 && RefusedForAMetaClassValue(status, message)) return false;
  const OdlElt* element = ElementRefusedIn(status, message);
  // A line given by the caller is kept; the element's own line only fills the gap.
  if (line < 1 && element) line = element->lineNo;
  // Without a line there is no place in the text to tell the refusal at, so the schema's words are
  // not tried and the client's message is reported.
  if (line > 0 && method_line < 1) {
    if (const std::optional<std::string> words = RefusalInSchemaWords(status, message)) {
      const std::string file =
          element && element->filename ? *element->filename : std::string(log_.location_file());
      sdl_log_error_atl(log_, file, line, *words);
      return false;
    }
  }
  // What the look-ups above did may have changed the context's message since.
  sdl_report_refusal(log_, refusal ? message : std::string(sts_msgl(status)), line, method_line);
  return false;
}

}  // namespace rv
