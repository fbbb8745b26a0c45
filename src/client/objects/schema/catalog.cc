/*
 * Keeps the tables that lead from names to object ids and from objects to application values. In
 * the name catalog, EnterName and WithdrawName edit the list of objects under a name and
 * namespace, and LookupName reads its answer off the length of that list. The user field table
 * passes the values it drops to the function it was built with, if there is one.
 */
#include "client/objects/schema/catalog.h"

#include <algorithm>
#include <utility>

namespace rv {

oid_t RvCatalog::Find(std::string_view name) const {
  const auto entry = properties_.find(name);
  return entry == properties_.end() ? 0 : entry->second;
}

void RvCatalog::Set(std::string_view name, oid_t property) {
  properties_.insert_or_assign(std::string(name), property);
}

void RvCatalog::Erase(std::string_view name, oid_t property) {
  const auto entry = properties_.find(name);
  if (entry != properties_.end() && entry->second == property) properties_.erase(entry);
}

void RvNameCatalog::EnterName(oid_t object, oid_t name_space, std::string_view name) {
  std::vector<oid_t>& objects = names_[std::string(name)][name_space];
  // A second copy of the same id would make LookupName answer kAmbiguous for a single object.
  if (std::ranges::find(objects, object) == objects.end()) objects.push_back(object);
}

void RvNameCatalog::WithdrawName(oid_t object, oid_t name_space, std::string_view name) {
  const auto entry = names_.find(name);
  if (entry == names_.end()) return;
  const auto objects = entry->second.find(name_space);
  // The emptied list stays in the map on purpose: without it LookupName would answer kUnknown
  // instead of kWithdrawn.
  if (objects != entry->second.end()) std::erase(objects->second, object);
}

oid_t RvNameCatalog::LookupName(oid_t name_space, std::string_view name) const {
  const auto entry = names_.find(name);
  if (entry == names_.end()) return kUnknown;
  const auto objects = entry->second.find(name_space);
  if (objects == entry->second.end()) return kUnknown;
  if (objects->second.empty()) return kWithdrawn;
  return objects->second.size() == 1 ? objects->second.front() : kAmbiguous;
}

void* RvUserFieldTab::Find(oid_t object) const {
  const auto entry = values_.find(object);
  return entry == values_.end() ? nullptr : entry->second;
}

void RvUserFieldTab::Remove(oid_t object) {
  // The entry leaves the map before the function runs, so a call back into the table no longer
  // finds the value.
  const auto entry = values_.extract(object);
  if (entry && free_value_) free_value_(entry.mapped());
}

void RvUserFieldTab::Clear() {
  // The application's function may call back into the table.
  const std::map<oid_t, void*> values = std::exchange(values_, {});
  if (free_value_ == nullptr) return;
  for (const auto& [object, value] : values) free_value_(value);
}

}  // namespace rv
