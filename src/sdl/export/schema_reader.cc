/*
 * Reads schema objects through the client interface for the writers and puts the finished text
 * into a file. sdl_write_schema_file drives a run: it connects, sets up the user field that
 * IsWritten and MarkWritten use, lets the given writer fill a string, disconnects, and only then
 * stores the text. The read methods return false when a client call fails and pass results through
 * reference parameters, so callers can chain them with || and stop at the first failure. Context,
 * user field and settings come from the shared session.
 */
#include "sdl/export/schema_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/file.h"
#include "runtime/files.h"
#include "runtime/status.h"
#include "runtime/sysinfo.h"
#include "sdl/database/connection.h"
#include "sdl/session/session.h"

namespace rv {

namespace {

// Room for the local time as a header shows it, and its terminator.
constexpr size_t kDateTextSize = 32;

// Each row gives the type code, the ODL name, the DDL name and, where the type takes one, the kind
// of parameter. Lists have no rows; type_name_of finds them through their element type. The search
// goes by code, so the order of rows does not matter.
constexpr TypeName kTypeNames[] = {
    {RV_ANY, "Any", "ANY"},
    {RV_NULL, "NULL", "NULL"},
    {RV_AUDIO, "Audio", "AUDIO", TypeName::kSize},
    {RV_IMAGE, "Image", "IMAGE", TypeName::kSize},
    {RV_VIDEO, "Video", "VIDEO", TypeName::kSize},
    {RV_TEXT, "Text", "TEXT", TypeName::kSizeAndEncoding},
    {RV_CHAR, "Char", "CHAR"},
    {RV_BOOLEAN, "Boolean", "BOOLEAN"},
    {RV_STRING, "String", "STRING", TypeName::kSizeAndEncoding},
    {RV_DOUBLE, "Double", "DOUBLE"},
    {RV_FLOAT, "Float", "FLOAT"},
    {RV_DATE, "Date", "DATE"},
    {RV_TIMESTAMP, "Timestamp", "TIMESTAMP"},
    {RV_INTERVAL, "Interval", "INTERVAL"},
    {RV_BYTE, "Byte", "BYTE"},
    {RV_BYTES, "Bytes", "BYTES", TypeName::kSize},
    {RV_SHORT, "Short", "SHORT"},
    {RV_INTEGER, "Integer", "INTEGER"},
    {RV_LONG, "Long", "LONG"},
    {RV_NUMERIC, "Numeric", "NUMERIC", TypeName::kPrecision},
};

const TypeName* find_type_name(RvTypeCode code) {
  for (const TypeName& name : kTypeNames) {
    if (name.code == code) return &name;
  }
  return nullptr;
}

}  // namespace

// Looks for the code itself first and then for its base type. RV_INTEGER_LIST has no row, its base
// is RV_INTEGER, so the result is the Integer row with is_list true. A code that is its own base
// and has no row is unknown and gives nullptr.
const TypeName* type_name_of(RvTypeCode code, bool& is_list) {
  is_list = false;
  if (const TypeName* name = find_type_name(code)) return name;
  const RvTypeCode element = RvTypeToBaseType(code);
  if (element == code) return nullptr;
  is_list = true;
  return find_type_name(element);
}

RvContext SchemaReader::client() const { return session_.context; }

bool SchemaReader::Ok(sts_status status) { return sdl_check_client_status(status, client()) == 1; }

bool SchemaReader::ReadType(RvOid type, TypeDetails& details) {
  details = {};
  // Reads one integer attribute into a local first, so value is untouched when the call fails. A
  // value of another type, such as null, counts as 0.
  const auto integer = [&](const char* name, int32_t& value) {
    RvTypeCode read_type = 0;
    RvBoolean is_default = 1;
    uint32_t rank = 0, size = sizeof value;
    int32_t read = 0;
    if (!Ok(RvCtxGetValue(client(), type, name, &read_type, &read, &rank, &size, &is_default)))
      return false;
    value = read_type == RV_INTEGER ? read : 0;
    return true;
  };
  int32_t basic = 0, encoding = 0;
  if (!integer("RvBasicType", basic) || !integer("RvCharacterEncoding", encoding) ||
      !integer("RvMaxSize", details.max_size))
    return false;
  details.basic = static_cast<RvTypeCode>(basic);
  details.encoding = static_cast<uint32_t>(encoding);
  // Reads an attribute that may hold one integer or a list of them. The client allocates the
  // buffer, and the vector takes a copy before that buffer is released. A default or null value
  // leaves the vector empty.
  const auto list = [&](const char* name, std::vector<int32_t>& out) {
    int32_t* values = nullptr;
    RvTypeCode read_type = 0;
    uint32_t rank = 0, count = 0;
    RvBoolean is_default = 1;
    if (!Ok(RvCtxMGetValue(client(), type, name, &read_type, reinterpret_cast<void**>(&values),
                           &rank, &is_default)))
      return false;
    const Released release{values};
    out.clear();
    if (is_default || !values) return true;
    // A single integer is treated as a list of one. For a type that is neither, count stays 0 and
    // nothing is copied.
    if (read_type == RV_INTEGER) count = 1;
    if (read_type == RV_INTEGER_LIST) (void)RvCtxGetDimension(client(), type, name, 0, &count);
    out.assign(values, values + count);
    return true;
  };
  std::vector<int32_t> values;
  if (!list("RvMaxElements", values)) return false;
  // Only the first element is kept as the maximum.
  if (!values.empty()) details.max_elements = values.front();
  if (!list("RvPrecisionScale", values)) return false;
  // No precision is a valid state and leaves has_precision false. If there is a value it must be a
  // pair: 10 and 2 give precision 10 and scale 2.
  if (values.empty()) return true;
  if (values.size() != 2) {
    sdl_set_messagel("Invalid precision scale");
    return false;
  }
  details.has_precision = true;
  details.precision = values[0];
  details.scale = values[1];
  return true;
}

// Looks RvObject up once and keeps its oid for later calls, where 0 means not looked up yet. A
// failed lookup returns false.
bool SchemaReader::ObjectClass(RvOid& oid) {
  if (object_class_ == 0 && !ClassNamed("RvObject", object_class_)) return false;
  oid = object_class_;
  return true;
}

// ---- Reads

bool SchemaReader::Name(RvOid object, std::string& name) {
  RvTypeCode type = 0;
  void* value = nullptr;
  uint32_t rank = 0;
  if (!Ok(RvCtxMGetValue(client(), object, "RvName", &type, &value, &rank, nullptr))) return false;
  // A null value becomes an empty name. The text is copied before the client's buffer is freed in
  // the next step.
  name = value ? static_cast<const char*>(value) : "";
  RvMFree(value);
  return true;
}

// Replaces what out held, so callers can reuse one vector for several relationships, but not while
// they still loop over it. When the call fails, out keeps its old content.
bool SchemaReader::Successors(RvOid object, const char* relationship, std::vector<RvOid>& out) {
  uint32_t count = 0;
  RvOid* oids = nullptr;
  if (!Ok(RvCtxMGetSuccessors(client(), &count, &oids, object, relationship))) return false;
  out.assign(oids, oids + count);
  RvMFree(oids);
  return true;
}

bool SchemaReader::Boolean(RvOid object, const char* attribute, bool& value, bool* is_default) {
  RvTypeCode type = 0;
  RvBoolean read = 0, defaulted = 0;
  uint32_t rank = 0, size = sizeof read;
  if (!Ok(RvCtxGetValue(client(), object, attribute, &type, &read, &rank, &size, &defaulted)))
    return false;
  // A value that is not of type boolean counts as false. is_default may be null when the caller
  // does not care whether the value was set.
  value = type == RV_BOOLEAN && read != 0;
  if (is_default) *is_default = defaulted != 0;
  return true;
}

// Having no namespace is a normal answer: space becomes kTopLevel, has_one false, and the method
// returns true. That status is kept away from Ok so that it is not handled as a client error.
bool SchemaReader::Namespace(RvOid object, RvOid& space, bool& has_one) {
  const sts_status status = RvCtxGetObjectNamespace(client(), &space, object);
  has_one = status == sts::SUCCESS;
  if (status == sts::NONAMSPC) space = kTopLevel;
  return has_one || status == sts::NONAMSPC || Ok(status);
}

bool SchemaReader::Predefined(RvOid object, bool& result) {
  RvBoolean predefined = 0;
  if (!Ok(RvCtxIsPredefinedObject(client(), &predefined, object))) return false;
  result = predefined != 0;
  return true;
}

// The mark is a pointer in the user field of the object, and only null or not null counts. The
// field must have been set up first, which sdl_write_schema_file does before it calls the writer.
bool SchemaReader::IsWritten(RvOid object, bool& result) {
  void* mark = nullptr;
  if (!Ok(RvCtxGetUserFieldValue(client(), session_.userFieldId, object, &mark))) return false;
  result = mark != nullptr;
  return true;
}

// Stores the address of a session member. Its content is never looked at by IsWritten; it serves
// as a pointer that cannot be null.
bool SchemaReader::MarkWritten(RvOid object) {
  return Ok(
      RvCtxSetUserFieldValue(client(), session_.userFieldId, object, &session_.userFieldSetValue));
}

bool SchemaReader::ClassNamed(const char* name, RvOid& oid) {
  return Ok(RvCtxGetClass(client(), &oid, name));
}

// Reads the stream to its end and closes it on the failure path as well as on success. After a
// failure in the middle, out holds only part of the instances.
bool SchemaReader::Instances(const char* class_name, std::vector<RvOid>& out) {
  RvCtxHandle stream = 0;
  if (!Ok(RvCtxOpenInstancesStream(client(), &stream, class_name, 0))) return false;
  out.clear();
  for (;;) {
    RvOid oid = 0;
    const sts_status status = RvCtxNextObject(client(), stream, &oid);
    if (status == sts::ENDOFSTREAM) break;
    if (!Ok(status)) {
      (void)RvCtxCloseStream(client(), stream);
      return false;
    }
    out.push_back(oid);
  }
  return Ok(RvCtxCloseStream(client(), stream));
}

// Finds the class a property belongs to. A sharable property is not owned and has owner 0.
// Otherwise the first class that lists it is the owner, and a relationship that no class lists is
// judged by its inverse. The result can be owned with owner 0, so callers must test both.
bool SchemaReader::GetPropertyOwner(RvOid property, bool& owned, RvOid& owner) {
  owner = 0;
  bool sharable = false;
  if (!Boolean(property, "RvSharable", sharable)) return false;
  owned = !sharable;
  if (!owned) return true;
  std::vector<RvOid> owners;
  bool is_attribute = false;
  RvBoolean attribute_flag = 0;
  if (!Ok(RvCtxIsInstanceOf(client(), &attribute_flag, property, "RvAttribute"))) return false;
  is_attribute = attribute_flag != 0;
  if (!Successors(property, is_attribute ? "RvAttributeOf" : "RvRelationshipOf", owners))
    return false;
  // An attribute has no inverse to fall back on, so the search ends here for it even when no class
  // was found.
  if (!owners.empty() || is_attribute) {
    owner = owners.empty() ? 0 : owners.front();
    return true;
  }
  std::vector<RvOid> inverse;
  if (!Successors(property, "RvInverseRelationship", inverse)) return false;
  if (inverse.empty()) return true;
  // Room for one oid is enough, because only a single target can be the owner. If there are more,
  // the client answers ARRAYTOOSMALL and the relationship is treated as shared, without fetching
  // the targets.
  uint32_t count = 1;
  RvOid target = 0;
  const sts_status status =
      RvCtxGetSuccessors(client(), &count, &target, inverse.front(), "RvSuccessors");
  if (status == sts::ARRAYTOOSMALL) {
    owned = false;
    return true;
  }
  if (!Ok(status)) return false;
  RvOid object_class = 0;
  if (!ObjectClass(object_class)) return false;
  // A sole target of RvObject stands for objects of any class, so it is treated as shared too. If
  // the sole target were Person, Person would become the owner below.
  if (count == 1 && target == object_class) {
    owned = false;
    return true;
  }
  owner = count == 1 ? target : 0;
  return true;
}

// Lists the properties of an object that the user defined and that are set on it, either
// attributes or relationships. The stream is closed on every path once it is open.
bool SchemaReader::UserProperties(RvOid object, bool attributes, std::vector<RvOid>& out) {
  out.clear();
  RvCtxHandle stream = 0;
  if (!Ok(attributes ? RvCtxOpenAttributesStream(client(), &stream, object)
                     : RvCtxOpenRelationshipsStream(client(), &stream, object)))
    return false;
  for (;;) {
    RvOid property = 0;
    RvBoolean is_set = 0;
    const sts_status status = RvCtxNextProperty(client(), stream, &property, &is_set);
    if (status == sts::ENDOFSTREAM) break;
    bool predefined = true;
    if (!Ok(status) || !Predefined(property, predefined)) {
      (void)RvCtxCloseStream(client(), stream);
      return false;
    }
    if (!predefined && is_set) out.push_back(property);
  }
  return Ok(RvCtxCloseStream(client(), stream));
}

// Whether the object has a value of its own, or successors, for a property that is not
// predefined.
bool SchemaReader::ddl_has_user_meta_values(RvOid object, bool& has) {
  has = false;
  for (const bool attributes : {true, false}) {
    std::vector<RvOid> properties;
    if (!UserProperties(object, attributes, properties)) return false;
    for (const RvOid property : properties) {
      if (attributes) {
        RvTypeCode type = 0;
        // Starts as true, so an attribute counts as having a value only when the call below
        // reports one. No buffer is passed because the value itself is not needed.
        RvBoolean is_default = 1;
        uint32_t rank = 0, size = 0;
        (void)RvCtx_GetValue(client(), object, property, &type, nullptr, &rank, &size, &is_default);
        if (is_default) continue;
      }
      // A relationship needs no further test: UserProperties has already dropped those that are
      // not set.
      has = true;
    }
  }
  return true;
}

bool SchemaReader::MakeEntryFunction(RvOid dictionary, std::string& function) {
  function.clear();
  RvTypeCode type = 0;
  void* value = nullptr;
  uint32_t rank = 0;
  RvBoolean is_default = 1;
  if (!Ok(RvCtxMGetValue(client(), dictionary, "RvMakeEntryFunction", &type, &value, &rank,
                         &is_default)))
    return false;
  const Released release{value};
  // A default value is left out, so an empty string tells the caller that the dictionary sets no
  // function of its own.
  if (!is_default && value) function = static_cast<const char*>(value);
  return true;
}

// Whether the object is an attribute or relationship that a class owns.
bool SchemaReader::Member(RvOid object, bool& member) {
  member = false;
  for (const char* kind : {"RvAttribute", "RvRelationship"}) {
    RvBoolean is = 0;
    if (!Ok(RvCtxIsInstanceOf(client(), &is, object, kind))) return false;
    if (!is) continue;
    bool sharable = false;
    if (!Boolean(object, "RvSharable", sharable)) return false;
    member = !sharable;
  }
  return true;
}

bool SchemaReader::InScope(RvOid object, RvOid scope, bool& inside) {
  RvOid space = 0;
  bool has_one = false;
  const sts_status status = RvCtxGetObjectNamespace(client(), &space, object);
  has_one = status == sts::SUCCESS;
  if (!has_one && status != sts::NONAMSPC) {
    inside = false;
    return true;
  }
  // Only the direct namespace counts: a class in A::B is inside B but not inside A. An object
  // without a namespace is inside the top level alone.
  inside = has_one ? space == scope : scope == kTopLevel;
  return true;
}

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

// Builds the lines that open an exported file, each starting with the comment sign of the caller's
// language, so ODL and DDL can share them.
std::string schema_file_origin(std::string_view comment, const SDLManager& session) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[kDateTextSize] = {};
  // A date such as "Mon Mar  4 09:05:00 2024" takes 24 characters and a terminator, which fits the
  // 32 of the buffer. %e pads a one-digit day with a blank.
  std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &local);
  std::string text =
      sts_format("%s Generated with Ravonel Schema Definition Language %d.%d.%d \n", comment,
                 kProductVersion.major, kProductVersion.minor, kProductVersion.patch);
  text += sts_format("%s\n", comment);
  text += sts_format("%s Generation date: %s\n", comment, date);
  text += sts_format("%s Generated from database '%s@%s'\n", comment, session.database,
                     session.host.value_or("localhost"));
  text += sts_format("%s\n", comment);
  return text;
}

// Prints the warning at once and returns nothing, so the caller carries on with the next value. An
// empty class name selects the shorter text.
void warn_unsupported_value(RvTypeCode type, const std::string& attribute,
                            const std::string& class_name) {
  if (class_name.empty()) {
    sdl_set_warning("Unsupported type of value (%d) for attribute '%s'. Skipped.", type, attribute);
  } else {
    sdl_set_warning("Unsupported type of value (%d) for attribute '%s' in class '%s'. Skipped.",
                    type, attribute, class_name);
  }
  sdl_print_message();
}

// Returns 1 when the file is stored and in place, otherwise 0. The write callback fills a string
// and never touches the file, so database errors and file errors are handled apart.
int sdl_write_schema_file(SDLManager& session, bool (*write)(SDLManager&, std::string&)) {
  // The file is replaced only once the database can be read, so a failed login leaves it alone.
  if (const sts_status connected = sdl_connect(session, SdlAccess::kReadOnly);
      connected != sts::SUCCESS) {
    sdl_check_client_status(connected, session.context);
    sdl_disconnect(session);
    return 0;
  }
  // Written beside the file and moved into place only when whole: a failed run leaves what the
  // path held as it was.
  const ExportedPath path(session.schemaFile);
  std::unique_ptr<FILE, FileCloser> file(open_private_output(path.writing(), false));
  if (!file) {
    sdl_set_messagel(std::strerror(errno));
    sdl_disconnect(session);
    return 0;
  }
  std::string text;
  bool written = false;
  // The marks need this field, so the writer is not called when it cannot be set up; written then
  // stays false and the new file is discarded.
  if (sdl_check_client_status(RvCtxInitUserField(session.context, &session.userFieldId, nullptr),
                              session.context)) {
    written = write(session, text);
    (void)RvCtxClearUserField(session.context, session.userFieldId);
  }
  // Nothing below reads the database, so the connection is given up before the text goes to disk.
  sdl_disconnect(session);
  const bool stored = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() &&
                      std::fflush(file.get()) == 0;
  // Kept now because the fclose that follows may set errno itself.
  const int error = errno;
  // release takes the pointer away from the unique_ptr, which would otherwise close the file a
  // second time. The result matters, since buffered data can still fail to reach the disk at this
  // point.
  const bool closed = std::fclose(file.release()) == 0;
  if (!stored || !closed) {
    path.Discard();
    sdl_set_messagel(std::strerror(stored ? errno : error));
    return 0;
  }
  if (!written) {
    path.Discard();
    return 0;
  }
  // The last step, taken only when the text is complete, stored and closed, so the target path
  // never receives half a schema.
  if (const sts_status moved = path.Commit(); failed(moved)) {
    sdl_set_messagel(sts_system_text(moved));
    return 0;
  }
  return 1;
}

}  // namespace rv

namespace rv {

// Sorts pairs of name and oid, so objects with equal names are ordered by oid and the result does
// not depend on the input order. The comparison goes by character code: "Zebra" comes before
// "apple". If a name cannot be read, objects keeps its old order.
bool SchemaReader::SortByName(std::vector<RvOid>& objects) {
  std::vector<std::pair<std::string, RvOid>> named;
  for (const RvOid object : objects) {
    std::string name;
    if (!Name(object, name)) return false;
    named.emplace_back(std::move(name), object);
  }
  std::ranges::sort(named);
  for (size_t i = 0; i < named.size(); ++i) objects[i] = named[i].second;
  return true;
}

}  // namespace rv
