/*
 * Keeps the options, counters and oid lists of a run. SetImportOptions stores how objects are to
 * be stored, while InitImport and SetUpStore reset counters and leave those options alone. During
 * a store the AddStored methods count objects, and prefetch oids gather in a set that becomes a
 * list on request.
 */
#include "xml/run/run_state.h"

#include <algorithm>
#include <cctype>

namespace rv {

bool Xml_InNamespace(std::string_view class_name, std::string_view name_space) {
  if (name_space.empty()) return true;
  // The size test comes first so that the index is in range, and it demands a character after the
  // dot: "Acme.Order" lies in "acme", but "Acme." does not.
  return class_name.size() > name_space.size() + 1 && class_name[name_space.size()] == '.' &&
         std::equal(name_space.begin(), name_space.end(), class_name.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

void RvXmlLibManager::SetDocumentStringMode(uint32_t version) {
  documentStringMode = version;
  if (version == 1) stringMode = XmlStringMode::kEightBit;
}

// With origin "A" and destination "B", "A.Order" becomes "B.Order", but "AB.Order" becomes
// "B.AB.Order" because no dot follows the "A". Case matters here, unlike in Xml_InNamespace.
std::string RvXmlLibManager::MapClassName(std::string_view class_name) const {
  if (originNamespace && class_name.size() > originNamespace->size() &&
      class_name.starts_with(*originNamespace) && class_name[originNamespace->size()] == '.') {
    class_name.remove_prefix(originNamespace->size() + 1);
  }
  if (!namespace_ || namespace_->empty()) return std::string(class_name);
  return *namespace_ + "." + std::string(class_name);
}

const std::vector<RvOid>& RvXmlLibManager::GetPrefetchOids() {
  // The list is made once, so a batch's oids must all be added before the first call.
  if (prefetchOids.empty()) prefetchOids.assign(prefetchSet.begin(), prefetchSet.end());
  return prefetchOids;
}

void RvXmlLibManager::SetImportOptions(uint32_t update_mode, const char* directory,
                                       const char* origin_namespace,
                                       const char* destination_namespace, uint32_t force_flags,
                                       const char* log_file, uint32_t task_number,
                                       uint32_t verbosity_level) {
  auto optional = [](const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
  };
  updateMode = update_mode;
  workingDirectory = directory && *directory ? directory : ".";
  originNamespace = optional(origin_namespace);
  namespace_ = optional(destination_namespace);
  forceFlags = force_flags;
  logFile = optional(log_file);
  taskIndex = task_number;
  verbosity = verbosity_level;
}

void RvXmlLibManager::InitImport(RvContext client, uint32_t run_kind, bool keep_stored,
                                 bool keep_created) {
  runKind = run_kind;
  parsedCount = 0;
  createdCount = 0;
  batchParsed = 0;
  preallocationCount = 0;
  SetUpStore(client, keep_stored, keep_created);
}

void RvXmlLibManager::SetUpStore(RvContext client, bool keep_stored, bool keep_created) {
  context = client;
  relationshipsFollowed = 0;
  objectsLookedUp = 0;
  objectsCreated = 0;
  keepStoredOids = keep_stored;
  keepCreatedOids = keep_created;
  storedOids.clear();
  createdOids.clear();
  storedOidCount = 0;
  createdOidCount = 0;
}

void RvXmlLibManager::AddStoredOid(RvOid oid) {
  ++storedOidCount;
  if (keepStoredOids) storedOids.push_back(oid);
}

// A created object is counted as stored too.
void RvXmlLibManager::AddStoredAndCreatedOid(RvOid oid) {
  AddStoredOid(oid);
  ++createdOidCount;
  if (keepCreatedOids) createdOids.push_back(oid);
}

// Each call returns the same buffer, so a later use overwrites the earlier contents.
std::vector<uint8_t>& RvXmlLibManager::GetMediaBuffer() {
  if (mediaBuffer_.empty()) mediaBuffer_.resize(524288);
  return mediaBuffer_;
}

// Both must be emptied, as GetPrefetchOids would otherwise return the previous batch's list.
void RvXmlLibManager::ClearPrefetchOids() {
  prefetchSet.clear();
  prefetchOids.clear();
}

}  // namespace rv
