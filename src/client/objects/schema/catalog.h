#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/ids.h"
#include "runtime/text.h"

namespace rv {

inline constexpr size_t kMaxSchemaNameLength = 256;
inline constexpr oid_t kRootNamespace = 0;

// Names ignore the case of ASCII letters. Finding a string_view allocates nothing.
template <typename T>
using SchemaNameMap = std::unordered_map<std::string, T, CaseInsensitiveHash, CaseInsensitiveEqual>;

// The attributes, or the relationships, of one class by name.
class RvCatalog {
 public:
  // 0 when no property has the name.
  oid_t Find(std::string_view name) const;
  void Set(std::string_view name, oid_t property);
  // Leaves the name alone if it now belongs to another property.
  void Erase(std::string_view name, oid_t property);
  void Clear() { properties_.clear(); }

 private:
  SchemaNameMap<oid_t> properties_;
};

// The schema objects of one kind by namespace and name, as far as a context knows them. While a
// schema is being edited several objects may share a name; the commit refuses that.
class RvNameCatalog {
 public:
  // The catalog has never seen the name in that namespace.
  static constexpr oid_t kUnknown = 0;
  // The last object of the name gave it up, so the name is free whatever the server says.
  static constexpr oid_t kWithdrawn = 0xFFFFFFFF;
  static constexpr oid_t kAmbiguous = 0xFFFFFFFE;

  static constexpr bool IsObject(oid_t answer) { return answer != kUnknown && answer < kAmbiguous; }

  void EnterName(oid_t object, oid_t name_space, std::string_view name);
  void WithdrawName(oid_t object, oid_t name_space, std::string_view name);
  // The one object of the name, or one of the three answers above.
  oid_t LookupName(oid_t name_space, std::string_view name) const;
  void Clear() { names_.clear(); }

 private:
  // By name, then by namespace. An empty list is a withdrawn name.
  SchemaNameMap<std::map<oid_t, std::vector<oid_t>>> names_;
};

// The values that an application keeps for its objects in one user field.
class RvUserFieldTab {
 public:
  using FreeValue = void (*)(void*);

  // `free_value`, unless null, receives every value that Remove or Clear drops.
  explicit RvUserFieldTab(FreeValue free_value) : free_value_(free_value) {}
  RvUserFieldTab(const RvUserFieldTab&) = delete;
  RvUserFieldTab& operator=(const RvUserFieldTab&) = delete;
  ~RvUserFieldTab() { Clear(); }

  // Null when the object has no value.
  void* Find(oid_t object) const;
  // A value that is replaced stays the application's to release.
  void Set(oid_t object, void* value) { values_[object] = value; }
  void Remove(oid_t object);
  void Clear();

 private:
  std::map<oid_t, void*> values_;
  FreeValue free_value_;
};

}  // namespace rv
