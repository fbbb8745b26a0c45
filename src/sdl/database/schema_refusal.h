// The client refuses a schema change that the instances of a class could not follow, and names the
// meta-objects in its own terms ("<RvAttribute "weight" 0x1089>"). Both loaders, ODL and SQL DDL,
// tell it again in the schema's words.

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravonel/ravonel.h"

namespace rv {

struct SchemaRefusal {
  std::string text;       // in the schema's words, with each class named in full
  std::string fullClass;  // the class whose instances could not follow, in full; may be empty
};

// What the loader's own file tells of an object once a check has aborted the transaction and the
// database tells nothing more: its name, and the full name of the class of a property. Either may
// be empty.
struct SchemaRefusalNames {
  std::function<std::string(RvOid)> name;
  std::function<std::string(RvOid)> owner;
};

// The refusal that the client's `message` of `status` tells, in the schema's words; nothing when it
// is not one of a change that instances could not follow.
std::optional<SchemaRefusal> sdl_schema_refusal(RvContext client, sts_status status,
                                                std::string_view message,
                                                const SchemaRefusalNames& names = {});

// The objects that a client's message describes ("<RvAttribute "s" 0x1088>"), in the order it
// names them.
std::vector<RvOid> sdl_objects_named_in(std::string_view message);

// A schema object's name; its full name, with its module; its successors by `relationship` (none
// when they cannot be read); the first of the classes that has instances, else the first.
std::string sdl_schema_name_of(RvContext client, RvOid object);
std::string sdl_schema_full_name_of(RvContext client, RvOid object);
std::vector<RvOid> sdl_schema_related(RvContext client, RvOid object, const char* relationship);
RvOid sdl_schema_class_with_instances(RvContext client, const std::vector<RvOid>& classes);

}  // namespace rv
