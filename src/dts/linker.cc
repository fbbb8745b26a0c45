/*
 * Turns the relationship descriptors of an XML file into links between objects of a database. Run
 * reads and checks the descriptors into two lists and starts linking once the whole file has
 * passed, so a bad descriptor stops it before anything is linked. A descriptor has two key slots,
 * which its elements fill and the checks complete with inverse relationships, cardinalities and
 * indexes. They then go to a server build or, for an intermediate file, to RelationshipLoader. A
 * nonzero status is passed straight up, while committed_ records what stays in the database. Key
 * attributes and intermediate classes marked for deletion go last.
 */
#include "dts/linker.h"

#include "dts/messages.h"
#include "dts/relationship_loader.h"
#include "dts/schema_values.h"
#include "dts/xml_objects.h"
#include "platform/file.h"
#include "runtime/text.h"

namespace rv::dts {
namespace {

constexpr RvTranPriority kLinkPriority = 3;
// Limits on the descriptors of each kind in one XRD file: the 1024th one-to-many is taken, and the
// 1025th fails in ReadDescriptor.
constexpr size_t kMaxOneToMany = 1024;
constexpr size_t kMaxManyToMany = 512;
// Applies to a class whose key has no unique index: 1000000 instances still pass, 1000001 do not.
constexpr uint32_t kMaxInstancesWithoutIndex = 1000000;

// A null first argument, as from an attribute that is not there, matches nothing.
bool same(const char* a, const char* b) { return a != nullptr && equal_ignoring_case(a, b); }

// Splits "a,b" into its names; false unless there are 1 to 4.
bool split_key(const char* text, std::vector<std::string>& names) {
  // Cleared first, so the result holds just the names of this text. "a,b," gives a and b. Empty
  // text gives one empty name and passes; a null text fails.
  names.clear();
  if (text == nullptr) return false;
  std::string_view rest = text;
  for (;;) {
    const size_t comma = rest.find(',');
    names.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
    if (rest.empty()) break;  // a final comma adds no name
  }
  // Names beyond the fourth are collected too, and the count then refuses them. Callers rely on
  // this limit when they index arrays of kMaxKeySegments.
  return !names.empty() && names.size() <= kMaxKeySegments;
}

// Falls back on get_name when no full name can be had. The name belongs to the API's allocator, so
// it is copied before RvMFree releases it.
std::string full_name(RvContext context, RvOid object) {
  char* name = nullptr;
  if (!RV_SUCCEEDED(RvCtxMGetObjectFullName(context, &name, object)) || name == nullptr) {
    return get_name(context, object);
  }
  std::string copy = name;
  RvMFree(name);
  return copy;
}

// The basic type of an attribute's values.
uint32_t basic_type(RvContext context, RvOid attribute) {
  // When the attribute's type cannot be read the result is 0, and CompareSegmentTypes sees that 0
  // for the segment.
  RvOid type = 0;
  uint32_t basic = 0;
  if (RV_SUCCEEDED(RvCtx_GetAttributeType(context, &type, attribute))) {
    get_u32(context, type, "RvBasicType", basic);
  }
  return basic;
}

RvOid inverse_of(RvContext context, RvOid relationship) {
  RvOid inverse = 0;
  // Goes in as the room in inverse, one entry, and is tested afterwards as the number found. A
  // failed call and an empty result both give 0, which stands for no relationship throughout the
  // checks.
  uint32_t count = 1;
  if (!RV_SUCCEEDED(
          RvCtxGetSuccessors(context, &count, &inverse, relationship, "RvInverseRelationship")) ||
      count == 0) {
    return 0;
  }
  return inverse;
}

}  // namespace

DTSlinker::DTSlinker(const char* xrd_path, LinkParameters& parameters, bool report)
    : xrd_path_(xrd_path), parameters_(parameters), report_(report) {
  // Bare names of intermediate files are looked up in this directory. "/data/links.xrd" gives
  // "/data", "links.xrd" gives ".", and "/links.xrd" first gives an empty string, which becomes
  // "/".
  const size_t separator = xrd_path_.find_last_of("/\\");
  xrd_directory_ = separator == std::string::npos ? "." : xrd_path_.substr(0, separator);
  if (xrd_directory_.empty()) xrd_directory_ = "/";
}

DTSlinker::~DTSlinker() = default;

// The text goes in as a %s argument because it quotes keys from the file, whose percent signs must
// not act as a format. The status comes back, so that callers can return the call itself.
int DTSlinker::Fail(const DTSlinkDescriptor& d, const std::string& text) {
  return dts_set_message(kInvalidContent, "Error: Invalid '%s' Relationship Descriptor, %s",
                         d.name.c_str(), text.c_str());
}

// The transaction is opened first because reading the file already looks up classes, attributes
// and relationships. Establish may end it and open another, so the EndTransaction after the loop
// closes whichever one is open by then. Dropping waits for that commit, as it removes the keys the
// links were built from.
int DTSlinker::Run(RvContext context, const char* /*xrd_path*/) {
  context_ = context;
  if (const int status = dts_api_error(RvCtxStartTransaction(context_, kLinkPriority), context_)) {
    return status;
  }
  if (const int status = ReadXRDFile()) return status;
  // A file that links nothing is not a link that succeeded.
  if (one_to_many_.empty() && many_to_many_.empty()) {
    return dts_set_message(kInvalidContent,
                           "%s: Error: No OneToMany or ManyToMany Relationship Descriptor found.",
                           xrd_path_.c_str());
  }
  // One-to-many descriptors are linked before many-to-many ones, wherever they stand in the file.
  for (auto* list : {&one_to_many_, &many_to_many_}) {
    for (DTSlinkDescriptor& d : *list) {
      if (const int status = Establish(d)) return status;
    }
  }
  if (const int status = EndTransaction()) return status;
  // A parse-only run has to keep its key attributes and intermediate classes, since nothing was
  // linked from them.
  if (parameters_.load) {
    if (const int status = DropAfterLinking()) return status;
  }
  if (report_) {
    dts_set_message(kSuccess,
                    "%s%d One-to-Many relationship(s) established.\n%d Many-to-Many "
                    "relationship(s) established.\n",
                    loader_report_.c_str(), static_cast<int>(one_to_many_.size()),
                    static_cast<int>(many_to_many_.size()));
  }
  return kSuccess;
}

// Commits, or aborts a parse-only run.
int DTSlinker::EndTransaction() {
  RvConnectionState state = RV_STATE_INITED;
  RvCtxGetConnectionState(context_, &state);
  // No open transaction counts as success, so callers need not know whether a build or a loader
  // has already ended it.
  if (state != RV_STATE_TRANSACTION) return kSuccess;
  if (parameters_.load) {
    return dts_api_error(RvCtxCommitTransaction(context_, nullptr, nullptr), context_);
  }
  return dts_api_error(RvCtxAbortTransaction(context_), context_);
}

// The callback hands back the status of the first descriptor that fails, and passes over
// relationship elements of other names. Its returns must agree on the type int for the lambda's
// return type to be deduced, hence the cast.
int DTSlinker::ReadXRDFile() {
  return xml_read_objects(xrd_path_.c_str(), [this](RvXMLObjElement& object) {
    for (uint32_t i = 0; i < object.numRelElements; ++i) {
      RvXMLRelElement& element = *object.relElements[i];
      const bool one = same(element.name, "OneToMany");
      if (!one && !same(element.name, "ManyToMany")) continue;
      if (const int status = ReadDescriptor(element, !one)) return status;
    }
    return static_cast<int>(kSuccess);
  });
}

// Goes over the body twice: keys first, then the intermediate table or file, because an
// intermediate key is attached to a key slot that must already be filled. The descriptor is built
// locally and joins its list after the check, so that Run finds checked descriptors there.
int DTSlinker::ReadDescriptor(RvXMLRelElement& element, bool many_to_many) {
  DTSlinkDescriptor d;
  d.many_to_many = many_to_many;
  std::vector<DTSlinkDescriptor>& list = many_to_many ? many_to_many_ : one_to_many_;
  if (const char* name = xml_attribute(element, "Name"); name != nullptr && *name != '\0') {
    d.name = name;
  } else {
    // The number is the place the descriptor would take in its list, counting named ones too:
    // after two accepted ManyToMany elements, an unnamed one becomes "ManyToMany #3".
    d.name = std::string(many_to_many ? "ManyToMany" : "OneToMany") + " #" +
             std::to_string(list.size() + 1);
  }
  // Read before the body, since it decides which slot a PrimaryKey goes to.
  if (!many_to_many) d.preserve_order = same(xml_attribute(element, "PreserveOrder"), "True");
  // Without a body the result of the check is returned as it is, and the list is not touched.
  if (element.successor == nullptr) return Check(d);
  RvXMLObjElement& body = *element.successor;
  bool primary_seen[2] = {false, false};
  for (uint32_t i = 0; i < body.numAttElements; ++i) {
    RvXMLAttElement& key = *body.attElements[i];
    if (same(key.name, "PrimaryKey")) {
      // In a plain one-to-many the PrimaryKey takes slot 0, and slot 1 is left to the ForeignKey.
      // Otherwise both sides may be PrimaryKeys and i picks the slot. As i counts attribute
      // elements of every name in the body, a PrimaryKey in third place is passed over.
      const int position = many_to_many || d.preserve_order ? static_cast<int>(i) : 0;
      // The first PrimaryKey for a slot wins; later ones are ignored without a message.
      if (position > 1 || primary_seen[position]) continue;
      primary_seen[position] = true;
      if (const int status = ReadKeyDescriptor(d, key, d.slots[position])) return status;
    } else if (same(key.name, "ForeignKey") && !many_to_many) {
      if (const int status = ReadKeyDescriptor(d, key, d.slots[1])) return status;
    }
  }
  for (uint32_t i = 0; i < body.numRelElements; ++i) {
    RvXMLRelElement& part = *body.relElements[i];
    const bool table = same(part.name, "IntermediateTable");
    const bool file = same(part.name, "IntermediateFile");
    if (!table && !file) continue;
    if (table) d.intermediate_delete_after = same(xml_attribute(part, "DeleteAfter"), "True");
    // Set even if the element has no body, so that CheckIntermediate can speak of an
    // IntermediateFile and not of an IntermediateTable when the name is missing.
    if (file) d.intermediate_file_flag = true;
    if (part.successor == nullptr) continue;
    RvXMLObjElement& inner = *part.successor;
    // The order of the items matters: TableName or FileName has to come before the keys, which
    // ReadIntermediateKey otherwise leaves unattached.
    for (uint32_t j = 0; j < inner.numAttElements; ++j) {
      RvXMLAttElement& item = *inner.attElements[j];
      const char* text = item.value != nullptr ? item.value : "";
      if (table && same(item.name, "TableName")) {
        d.intermediate_class_name = text;
        if (const int status =
                dts_api_error(RvCtxGetClass(context_, &d.intermediate_class, text), context_)) {
          return status;
        }
        d.intermediate_full_name = full_name(context_, d.intermediate_class);
      } else if (file && same(item.name, "FileName")) {
        std::string path = text;
        // With an XRD file in "/data", "pairs.csv" becomes "/data/pairs.csv". A path that has a
        // separator is taken as written, so a relative one such as "in/pairs.csv" starts from the
        // working directory.
        if (path.find_first_of("/\\") == std::string::npos) path = xrd_directory_ + "/" + path;
        FileInfo info;
        // A file that cannot be queried stops the run while descriptors are still being read,
        // before the first link is made.
        if (const SystemError error = file_info(path, info)) {
          return dts_set_message(kFileError, "%s: %s\n", path.c_str(), error.text().c_str());
        }
        d.intermediate_file = path;
      } else if ((table && same(item.name, "IntermediateKey")) ||
                 (file && same(item.name, "IntermediateColumn"))) {
        if (const int status = ReadIntermediateKey(d, item, file)) return status;
      }
    }
  }
  // Checked ahead of the quota, so a descriptor that is both invalid and one too many is reported
  // as invalid.
  if (const int status = Check(d)) return status;
  const size_t quota = many_to_many ? kMaxManyToMany : kMaxOneToMany;
  if (list.size() >= quota) {
    return dts_set_message(kQuotaExceeded,
                           "%s: Error: Exceed quota of %d %s Relationship Descriptors in a single "
                           "file.",
                           xrd_path_.c_str(), static_cast<int>(quota),
                           many_to_many ? "ManyToMany" : "OneToMany");
  }
  list.push_back(std::move(d));
  return kSuccess;
}

int DTSlinker::ReadKeyDescriptor(DTSlinkDescriptor& d, RvXMLAttElement& element,
                                 DTSkeyDescriptor& slot) {
  // Stored before the split, because the message about a wrong number of segments quotes it.
  slot.text = element.value != nullptr ? element.value : "";
  if (!split_key(element.value, slot.names)) {
    return Fail(d, "the number of segments for key descriptor '" + slot.text +
                       "' must be between 1 and 4.");
  }
  const char* class_name = xml_attribute(element, "Class");
  const char* relationship = xml_attribute(element, "Relationship");
  if (const char* name = xml_attribute(element, "Name")) slot.name = name;
  slot.delete_after = same(xml_attribute(element, "DeleteAfter"), "True");
  // A key without a class keeps class_id 0 and unresolved ids, and its Relationship attribute is
  // not looked at. CheckOneToMany and CheckManyToMany refuse such a slot.
  if (class_name == nullptr) return kSuccess;
  if (const int status =
          dts_api_error(RvCtxGetClass(context_, &slot.class_id, class_name), context_)) {
    return status;
  }
  slot.class_name = class_name;
  slot.class_full_name = full_name(context_, slot.class_id);
  // ids[i] belongs to names[i]. The limit in split_key keeps i within the array.
  for (uint32_t i = 0; i < slot.count(); ++i) {
    if (const int status = dts_api_error(
            RvCtx_GetClassAttribute(context_, &slot.ids[i], slot.class_id, slot.names[i].c_str()),
            context_)) {
      return status;
    }
  }
  if (relationship != nullptr) {
    // The name may be that of a relationship of the class or of an inverse one, tried in this
    // order. If both tries fail, the status of the second is reported.
    sts_status status =
        RvCtx_GetClassRelationship(context_, &slot.relationship, slot.class_id, relationship);
    if (!RV_SUCCEEDED(status)) {
      status = RvCtx_GetClassInverseRelationship(context_, &slot.relationship, slot.class_id,
                                                 relationship);
    }
    if (const int failed = dts_api_error(status, context_)) return failed;
    slot.relationship_name = relationship;
  }
  return kSuccess;
}

// Attaches an intermediate key to the slot it stands for, which is named by AssociatedName or else
// found through AssociatedClass and AssociatedPrimaryKey. A key that finds no slot is no error
// here: the slot's intermediate_count is left alone, and CheckIntermediate reports a slot where it
// is still zero.
int DTSlinker::ReadIntermediateKey(DTSlinkDescriptor& d, RvXMLAttElement& element, bool from_file) {
  std::vector<std::string> names;
  const std::string text = element.value != nullptr ? element.value : "";
  if (!split_key(element.value, names)) {
    return Fail(
        d, "the number of segments for key descriptor '" + text + "' must be between 1 and 4.");
  }
  std::array<RvOid, kMaxKeySegments> ids{};
  if (from_file && !d.intermediate_file.empty()) {
    // A file has no attributes to look up, so the ids are places within the key: "a,b" gives 1 and
    // 2.
    for (uint32_t i = 0; i < names.size(); ++i) ids[i] = i + 1;
  } else if (!from_file && d.intermediate_class != 0) {
    for (uint32_t i = 0; i < names.size(); ++i) {
      if (const int status = dts_api_error(
              RvCtx_GetClassAttribute(context_, &ids[i], d.intermediate_class, names[i].c_str()),
              context_)) {
        return status;
      }
    }
  } else {
    return kSuccess;  // a key before its class or file is not attached
  }
  DTSkeyDescriptor* target = nullptr;
  if (const char* associated = xml_attribute(element, "AssociatedName")) {
    for (DTSkeyDescriptor& slot : d.slots) {
      // If both slots bear the name, the first is taken. An intermediate key it already has is
      // replaced, unlike in the search by class below.
      if (target == nullptr && same(associated, slot.name.c_str())) target = &slot;
    }
  } else {
    const char* associated_class = xml_attribute(element, "AssociatedClass");
    const char* associated_key = xml_attribute(element, "AssociatedPrimaryKey");
    if (associated_class == nullptr || associated_key == nullptr) return kSuccess;
    std::vector<std::string> key_names;
    if (!split_key(associated_key, key_names)) {
      return Fail(d, std::string("the number of segments for key descriptor '") + associated_key +
                         "' must be between 1 and 4.");
    }
    RvOid class_id = 0, first = 0;
    if (const int status =
            dts_api_error(RvCtxGetClass(context_, &class_id, associated_class), context_)) {
      return status;
    }
    if (const int status = dts_api_error(
            RvCtx_GetClassAttribute(context_, &first, class_id, key_names[0].c_str()), context_)) {
      return status;
    }
    // A class linked to itself can give both slots the same class and key. The test for a zero
    // intermediate_count then sends the first intermediate key to slot 0 and the second to slot 1.
    // Of the associated key, just the first segment is compared.
    for (DTSkeyDescriptor& slot : d.slots) {
      if (target == nullptr && slot.class_id == class_id && slot.ids[0] == first &&
          slot.intermediate_count == 0) {
        target = &slot;
      }
    }
  }
  if (target == nullptr) return kSuccess;
  target->intermediate_text = text;
  target->intermediate_count = static_cast<uint32_t>(names.size());
  target->intermediate_ids = ids;
  return kSuccess;
}

// The place a descriptor message points at when a key's own text cannot.
std::string DTSlinker::IntermediateNear(const DTSlinkDescriptor& d) {
  if (!d.intermediate_file.empty()) return d.intermediate_file;
  if (!d.intermediate_class_name.empty()) return d.intermediate_class_name;
  return "<empty definition>";
}

std::string DTSlinker::Near(const DTSlinkDescriptor& d, const DTSkeyDescriptor& other) {
  return !other.text.empty() ? other.text : IntermediateNear(d);
}

// An ordered one-to-many or a many-to-many needs its intermediate class or file, and each key
// its columns there.
int DTSlinker::CheckIntermediate(const DTSlinkDescriptor& d) {
  const bool has_intermediate =
      !d.intermediate_file.empty() || (!d.intermediate_class_name.empty() && d.intermediate_class);
  if (!has_intermediate) {
    return Fail(d,
                std::string(d.intermediate_file_flag ? "IntermediateFile" : "IntermediateTable") +
                    " Name is missing near Primary key(s) '" + d.slots[0].text + "' '" +
                    d.slots[1].text + "'");
  }
  // The missing key has no text to quote, so the message points at its neighbour: the other slot's
  // intermediate text, then its key text, then the file or class name.
  for (int s = 0; s < 2; ++s) {
    if (d.slots[s].intermediate_count != 0) continue;
    const DTSkeyDescriptor& other = d.slots[1 - s];
    const std::string near =
        !other.intermediate_text.empty() ? other.intermediate_text : Near(d, other);
    return Fail(d, "Associated Key descriptor is missing near '" + near + "'");
  }
  return kSuccess;
}

// The first segment whose basic types differ fails the descriptor.
int DTSlinker::CompareSegmentTypes(const DTSlinkDescriptor& d, const std::string& first_text,
                                   const std::array<RvOid, kMaxKeySegments>& first_ids,
                                   const std::string& second_text,
                                   const std::array<RvOid, kMaxKeySegments>& second_ids,
                                   uint32_t count) {
  // Segment i of one key is matched with segment i of the other, so callers compare the counts
  // first. The message counts from 1: a mismatch at i = 1 is segment #2.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t x = basic_type(context_, first_ids[i]);
    const uint32_t y = basic_type(context_, second_ids[i]);
    if (x == y) continue;
    const char* x_name = RvTypeToString(x);
    const char* y_name = RvTypeToString(y);
    return Fail(d, "'" + first_text + "' and '" + second_text +
                       "' key descriptors require the same segment types (" +
                       (x_name ? x_name : "?") + " <> " + (y_name ? y_name : "?") +
                       " for segment #" + std::to_string(i + 1) + ").");
  }
  return kSuccess;
}

// Both relationships must be set by now, because inverse_of gives 0 when it finds none and would
// then agree with an unset slot 1. The callers test for that beforehand.
int DTSlinker::CheckInverse(const DTSlinkDescriptor& d) {
  const DTSkeyDescriptor& a = d.slots[0];
  const DTSkeyDescriptor& b = d.slots[1];
  if (inverse_of(context_, a.relationship) == b.relationship) return kSuccess;
  return Fail(d, "'" + b.relationship_name + "' inverse relationship of '" + a.relationship_name +
                     "' for '" + a.text + "' key descriptor is invalid.");
}

void DTSlinker::ReadCardinality(DTSkeyDescriptor& slot) {
  uint32_t cardinality[2] = {};  // minimum, maximum
  // The size in bytes of both numbers. The maximum, the second of them, is what the checks and
  // Build use.
  uint32_t size = sizeof cardinality;
  RvTypeCode type = 0;
  get_u32(context_, slot.relationship, "RvPreserveOrder", slot.preserve_order);
  RvCtxGetValue(context_, slot.relationship, "RvCardinality", &type, cardinality, nullptr, &size,
                nullptr);
  slot.max_cardinality = cardinality[1];
}

// Without a unique index on the key, a look-up per object is only bearable for small classes.
int DTSlinker::CheckUniqueIndex(const DTSlinkDescriptor& d, DTSkeyDescriptor& slot) {
  // Remembered for Build, which passes it to the server; 0 means that no index was found.
  slot.index = FindUniqueIndex(slot.class_id, slot.ids, slot.count());
  uint32_t instances = 0;
  // The instances are counted only when there is no index, and a count that fails lets the
  // descriptor through.
  if (slot.index == 0 &&
      RV_SUCCEEDED(RvCtx_GetInstancesNumber(context_, &instances, slot.class_id)) &&
      instances > kMaxInstancesWithoutIndex) {
    return Fail(d, "There is no Primary Key index defined for '" + slot.text + "'.");
  }
  return kSuccess;
}

// The order of the steps matters. A missing relationship is filled in from the other side before
// the test that both are set, and that test comes before the inverse is compared. The primary and
// foreign sides must be settled before the cardinality and index tests, which treat them
// differently.
int DTSlinker::CheckOneToMany(DTSlinkDescriptor& d) {
  if (d.preserve_order) {
    if (const int status = CheckIntermediate(d)) return status;
  }
  for (int s = 0; s < 2; ++s) {
    DTSkeyDescriptor& slot = d.slots[s];
    const DTSkeyDescriptor& other = d.slots[1 - s];
    const bool intermediate = d.intermediate_file_flag || !d.intermediate_class_name.empty();
    if (slot.count() == 0 && !d.preserve_order && intermediate) {
      // Without PreserveOrder the second PrimaryKey took the place of the first, and the link
      // wants a ForeignKey: the intermediate one is what was meant.
      return Fail(d, std::string("an ") +
                         (d.intermediate_file_flag ? "IntermediateFile" : "IntermediateTable") +
                         " links a One-to-Many relationship only with PreserveOrder=\"True\"");
    }
    if (slot.count() == 0) {
      return Fail(d, "Primary Key descriptor is missing near '" + Near(d, other) + "'");
    }
    if (slot.class_id == 0) {
      return Fail(
          d, "Primary Key '" + slot.text + "' descriptor requires the Class attributes to be set.");
    }
    // Naming the relationship on one side is enough. If no inverse exists the slot stays at 0, and
    // the later test that both are set refuses it.
    if (slot.relationship == 0 && other.relationship != 0) {
      slot.relationship = inverse_of(context_, other.relationship);
      slot.relationship_name = get_name(context_, slot.relationship);
    }
  }
  DTSkeyDescriptor& a = d.slots[0];
  DTSkeyDescriptor& b = d.slots[1];
  // In the plain case the two keys are matched with each other. With PreserveOrder each is matched
  // with its own intermediate columns, so a key of two segments can meet a key of one as long as
  // each has its own number of columns.
  if (!d.preserve_order && a.count() != b.count()) {
    return Fail(d, "'" + a.text + "' and '" + b.text +
                       "' key descriptors require the same number of segments.");
  }
  for (const DTSkeyDescriptor* slot : {&a, &b}) {
    if (d.preserve_order && slot->count() != slot->intermediate_count) {
      return Fail(d, "'" + slot->text + "' and '" + slot->intermediate_text +
                         "' key descriptors require the same number of segments.");
    }
  }
  if (!d.preserve_order) {
    if (const int status = CompareSegmentTypes(d, a.text, a.ids, b.text, b.ids, a.count())) {
      return status;
    }
  } else if (d.intermediate_file.empty()) {
    // Done for an intermediate class and not for a file, whose column ids are mere positions with
    // no attribute type behind them.
    for (const DTSkeyDescriptor* slot : {&a, &b}) {
      if (const int status = CompareSegmentTypes(d, slot->text, slot->ids, slot->intermediate_text,
                                                 slot->intermediate_ids, slot->count())) {
        return status;
      }
    }
  }
  if (a.relationship == 0 || b.relationship == 0) {
    return Fail(d, "'" + a.text + "' or '" + b.text +
                       "' key descriptors require the Relationship attribute to be set.");
  }
  if (const int status = CheckInverse(d)) return status;
  ReadCardinality(a);
  ReadCardinality(b);
  // With PreserveOrder the keys do not tell which side is which, so slot 1 decides. If its maximum
  // is 1 or it is automatic, primary is 0 and foreign is 1. Otherwise they swap, and the test
  // below finds out whether slot 0 can be the foreign side.
  if (d.preserve_order) {
    uint32_t automatic = 0;
    get_u32(context_, b.relationship, "RvAutomatic", automatic);
    const bool b_is_foreign = b.max_cardinality == 1 || automatic;
    d.primary = b_is_foreign ? 0 : 1;
    d.foreign = 1 - d.primary;
  }
  DTSkeyDescriptor& foreign = d.slots[d.foreign];
  uint32_t automatic = 0;
  get_u32(context_, foreign.relationship, "RvAutomatic", automatic);
  // The cast makes a value with the top bit set negative, which passes the first comparison, so
  // kUnlimitedCardinality needs a test of its own. A maximum of 1 passes and 2 fails; an unlimited
  // one needs RvAutomatic as well.
  const bool single = static_cast<int32_t>(foreign.max_cardinality) < 2 &&
                      (foreign.max_cardinality != kUnlimitedCardinality || automatic);
  if (!single) {
    return Fail(d, "'" + foreign.relationship_name + "' relationship max cardinality for '" +
                       foreign.text + "' foreign key descriptor must be 1.");
  }
  // The primary side needs its index in either case. The foreign one is tested with PreserveOrder,
  // where its key is looked up through the intermediate too and Build passes both indexes.
  if (const int status = CheckUniqueIndex(d, d.slots[d.primary])) return status;
  if (d.preserve_order) return CheckUniqueIndex(d, foreign);
  return kSuccess;
}

// Both sides are treated alike: each needs a class, a relationship, a key, and as many
// intermediate columns as key segments. The inverse test follows the loop because it needs both
// relationships.
int DTSlinker::CheckManyToMany(DTSlinkDescriptor& d) {
  if (const int status = CheckIntermediate(d)) return status;
  // A side named without its relationship takes the inverse of the other side's.
  for (int s = 0; s < 2; ++s) {
    const DTSkeyDescriptor& slot = d.slots[s];
    DTSkeyDescriptor& other = d.slots[1 - s];
    // Both classes must be known for this; a slot without a class is left as it is and refused in
    // the loop below.
    if (slot.class_id != 0 && slot.relationship != 0 && other.class_id != 0 &&
        other.relationship == 0) {
      other.relationship = inverse_of(context_, slot.relationship);
      other.relationship_name = get_name(context_, other.relationship);
    }
  }
  for (DTSkeyDescriptor& slot : d.slots) {
    if (slot.intermediate_count == 0) {
      return Fail(d, "Associated Key descriptor is missing near '" + IntermediateNear(d) + "'");
    }
    if (slot.count() == 0) {
      return Fail(d, "Primary Key descriptor is missing near '" + IntermediateNear(d) + "'");
    }
    if (slot.count() != slot.intermediate_count) {
      return Fail(d, "'" + slot.text + "' or '" + slot.intermediate_text +
                         "' key descriptors require the same number of segments.");
    }
    if (d.intermediate_file.empty()) {
      if (const int status = CompareSegmentTypes(d, slot.text, slot.ids, slot.intermediate_text,
                                                 slot.intermediate_ids, slot.count())) {
        return status;
      }
    }
    if (slot.class_id == 0 || slot.relationship == 0) {
      return Fail(d, "Primary Key '" + slot.text +
                         "' descriptor requires both Class and Relationship attributes to be set.");
    }
    ReadCardinality(slot);
    // Compared without a sign here: 0 and 1 fail, 2 passes, and kUnlimitedCardinality is let
    // through by its own test.
    if (slot.max_cardinality < 2 && slot.max_cardinality != kUnlimitedCardinality) {
      return Fail(d, "'" + slot.relationship_name + "' relationship max cardinality for '" +
                         slot.text + "' key descriptor must to be greater than 1.");
    }
  }
  if (const int status = CheckInverse(d)) return status;
  for (DTSkeyDescriptor& slot : d.slots) {
    if (const int status = CheckUniqueIndex(d, slot)) return status;
  }
  return kSuccess;
}

// Finds an index that is unique and has exactly the key's attributes in the key's order. For the
// key "a,b" neither an index on b,a nor one on a,b,c will do. Returns 0 if there is none or the
// indexes cannot be listed.
RvOid DTSlinker::FindUniqueIndex(RvOid class_id, const std::array<RvOid, kMaxKeySegments>& ids,
                                 uint32_t count) {
  RvOid* indexes = nullptr;
  uint32_t number = 0;
  if (!RV_SUCCEEDED(RvCtx_MGetAllIndexes(context_, &number, &indexes, class_id))) return 0;
  RvOid found = 0;
  for (uint32_t i = 0; i < number && found == 0; ++i) {
    RvIndexCriteriaInfo criteria{};
    uint32_t unique = 0;
    // An index that cannot be examined is skipped like one that does not fit, so one failure does
    // not end the search.
    if (!RV_SUCCEEDED(
            RvCtx_GetIndexInfo(context_, indexes[i], nullptr, &criteria, nullptr, nullptr)) ||
        !RV_SUCCEEDED(get_u32(context_, indexes[i], "RvUniqueKey", unique)) || !unique ||
        criteria.criteria_count != count) {
      continue;
    }
    bool same_key = true;
    for (uint32_t c = 0; c < count; ++c)
      same_key = same_key && criteria.criteria[c].attribute == ids[c];
    if (same_key) found = indexes[i];
  }
  // The list was allocated by the API and is released here, whether or not an index was found.
  if (indexes != nullptr) RvMFree(indexes);
  return found;
}

int DTSlinker::Establish(DTSlinkDescriptor& d) {
  // Comes before the test for a parse-only run, so an intermediate file goes through its loader in
  // that case too.
  if (!d.intermediate_file.empty()) return LoadFromFile(d);
  // The server's builds commit as they go, so a parse-only run, which must store nothing, checks
  // their descriptors and does not call them.
  if (!parameters_.load) return kSuccess;
  if (const int status = Build(d)) {
    // Links of a failed build may already be committed, so its name is kept apart from the
    // finished relationships.
    committed_.built_in_part = d.name;
    return status;
  }
  // Committed at once (a replicated server's build commits nothing itself), so that a later
  // failure can name this relationship among those that stay.
  if (const int status = EndTransaction()) return status;
  // Added after the commit, so that a relationship whose commit fails is not listed as
  // established.
  committed_.established.push_back(d.name);
  // Opens the transaction for the next descriptor. After the last one, Run ends it.
  return dts_api_error(RvCtxStartTransaction(context_, kLinkPriority), context_);
}

// Picks the server call by the kind of descriptor and relies on what the checks stored in the
// slots: sides, indexes, cardinalities and order. Both one-to-many calls take the relationship of
// the foreign side but the order and maximum cardinality of the primary side.
int DTSlinker::Build(DTSlinkDescriptor& d) {
  DTSkeyDescriptor& a = d.slots[0];
  DTSkeyDescriptor& b = d.slots[1];
  constexpr RvBoolean kUnique = 1;
  if (!d.many_to_many && !d.preserve_order) {
    DTSkeyDescriptor& primary = d.slots[d.primary];
    DTSkeyDescriptor& foreign = d.slots[d.foreign];
    return dts_api_error(RvCtx_BuildOneToManyRelationship(
                             context_, foreign.relationship, primary.class_id, primary.ids.data(),
                             foreign.class_id, foreign.ids.data(), primary.count(), primary.index,
                             kUnique, primary.preserve_order, primary.max_cardinality),
                         context_);
  }
  // With PreserveOrder the intermediate class and the columns of each side are passed as well, and
  // the two keys carry separate counts since they may differ.
  if (!d.many_to_many) {
    DTSkeyDescriptor& primary = d.slots[d.primary];
    DTSkeyDescriptor& foreign = d.slots[d.foreign];
    return dts_api_error(
        RvCtx_BuildOneToManyOrderedRelationship(
            context_, foreign.relationship, primary.class_id, primary.ids.data(), primary.count(),
            foreign.class_id, foreign.ids.data(), foreign.count(), d.intermediate_class,
            primary.intermediate_ids.data(), foreign.intermediate_ids.data(), primary.index,
            foreign.index, kUnique, primary.preserve_order, primary.max_cardinality),
        context_);
  }
  // Neither side is primary here, so the slots go in as 0 and 1, each with its own order and
  // maximum cardinality.
  return dts_api_error(
      RvCtx_BuildManyToManyRelationship(
          context_, a.relationship, a.class_id, a.ids.data(), a.count(), b.class_id, b.ids.data(),
          b.count(), d.intermediate_class, a.intermediate_ids.data(), b.intermediate_ids.data(),
          a.index, b.index, kUnique, a.preserve_order, a.max_cardinality, b.preserve_order,
          b.max_cardinality),
      context_);
}

// The pairs of an intermediate file; the file's loader commits the linker's transaction first.
int DTSlinker::LoadFromFile(DTSlinkDescriptor& d) {
  if (const int status = EndTransaction()) return status;
  RelationshipLoader loader(parameters_.csv, parameters_.objectsPerTransaction, true);
  const int status = loader.Run(context_, d, d.intermediate_file);
  const DtsCommitted& kept = loader.committed();
  // Copied before the status is looked at, so that a load that fails halfway still leaves its
  // account of which rows and lines were committed.
  committed_.rows = kept.rows;
  committed_.last_line = kept.last_line;
  committed_.unanswered = kept.unanswered;
  committed_.unanswered_rows = kept.unanswered_rows;
  committed_.lines_file = dts_file_part(d.intermediate_file);
  if (status != kSuccess) return status;
  // Once the file has gone through, its row progress would mislead in the message of a later
  // failure. The relationship's name takes its place if this run loads.
  committed_.rows = 0;
  committed_.last_line = 0;
  if (parameters_.load) committed_.established.push_back(d.name);
  // A file that discarded rows keeps its report in front of the link counts.
  if (loader.discarded() > 0) loader_report_ += loader.Report();
  return dts_api_error(RvCtxStartTransaction(context_, kLinkPriority), context_);
}

// Works in two stages. The intermediate classes are first emptied in ordinary transactions and
// committed; then the schema changes run together in one transaction under the data definition
// mode. Run calls this after its own commit, so a failure here leaves the links in place.
int DTSlinker::DropAfterLinking() {
  RvCtxHandle statement = 0;
  if (const int status = dts_api_error(RvCtxSQLAllocStmt(context_, &statement), context_)) {
    return status;
  }
  // One status besides success can be tolerated. Passing RAVONEL_SUCCESS tolerates nothing extra.
  const auto execute = [&](const std::string& text, sts_status tolerated) {
    const sts_status status = RvCtxSQLExecDirect(context_, statement, text.c_str());
    return status == tolerated ? static_cast<int>(kSuccess) : dts_api_error(status, context_);
  };
  for (auto* list : {&one_to_many_, &many_to_many_}) {
    bool any = false;
    for (const DTSlinkDescriptor& d : *list) any = any || d.intermediate_delete_after;
    // A list without such a descriptor costs no transaction; otherwise the deletes of one list are
    // committed together.
    if (!any) continue;
    if (const int status =
            dts_api_error(RvCtxStartTransaction(context_, kLinkPriority), context_)) {
      return status;
    }
    for (const DTSlinkDescriptor& d : *list) {
      // An intermediate file, or a table element without a TableName, has no class to empty.
      if (!d.intermediate_delete_after || d.intermediate_class == 0) continue;
      if (const int status = execute(
              "DELETE FROM " + dts_quote_identifier(d.intermediate_full_name), RAVONEL_SUCCESS)) {
        return status;
      }
    }
    if (const int status = EndTransaction()) return status;
  }
  // The statements are collected first, so the connection changes its mode just when there is
  // something to drop.
  std::vector<std::string> drops;
  for (auto* list : {&one_to_many_, &many_to_many_}) {
    for (const DTSlinkDescriptor& d : *list) {
      for (const DTSkeyDescriptor& slot : d.slots) {
        if (!slot.delete_after) continue;
        const std::string class_name = dts_quote_identifier(slot.class_full_name);
        // One statement per segment: a key "a,b" marked with DeleteAfter gives two ALTER CLASS
        // statements.
        for (uint32_t i = 0; i < slot.count(); ++i) {
          drops.push_back("ALTER CLASS " + class_name + " DROP ATTRIBUTE " +
                          dts_quote_identifier(slot.names[i]));
        }
      }
      if (d.intermediate_delete_after && d.intermediate_class != 0) {
        drops.push_back("DROP CLASS " + dts_quote_identifier(d.intermediate_full_name));
      }
    }
  }
  if (!drops.empty()) {
    // Set between transactions: the deletes are committed by now, and the transaction for the
    // drops starts afterwards.
    if (const int status = dts_api_error(
            RvCtxSetConnectionOption(context_, RV_DATA_ACCESS_MODE, DATA_DEFINITION), context_)) {
      return status;
    }
    if (const int status =
            dts_api_error(RvCtxStartTransaction(context_, kLinkPriority), context_)) {
      return status;
    }
    for (const std::string& text : drops) {
      // Two descriptors may mark the same key attribute for deletion. The second ALTER CLASS then
      // finds it gone, and that status counts as done.
      if (const int status = execute(text, RAVONEL_NOSUCHCLASSATT)) return status;
    }
    if (const int status = EndTransaction()) return status;
  }
  return dts_api_error(RvCtxSQLFreeStmt(context_, statement), context_);
}

}  // namespace rv::dts
