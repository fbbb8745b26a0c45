// The objects that the current transaction bound to, or unbound from, the keys of entry-point
// dictionaries. They stay here until they are sent, and every lookup merges them into the answer of
// the server. All keys are normalised (ep_normalise_key).
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/objects/values/oid_array.h"
#include "runtime/ids.h"
#include "runtime/status.h"

namespace rv {

class RvObjMan;

// The changes of one class under one key. No object is in both.
struct RvHandlesUpdatesVal {
  RvIndexedOids added;
  RvIndexedOids removed;
};
// The changes under one key, by class id.
using RvEP = std::map<oid_t, RvHandlesUpdatesVal>;
// The changes of one attribute, by key.
using RvAtEPsTab = std::map<std::string, RvEP, std::less<>>;

struct RvEPChanges {
  std::vector<oid_t> added;
  std::vector<oid_t> removed;
};

// Holds nothing that is empty: changes that cancel each other leave no trace.
class RvPendingEntryPoints {
 public:
  // The object now has the key, or no longer has it.
  void AddEntry(oid_t attribute, std::string_view key, oid_t class_id, oid_t oid);
  void RemoveEntry(oid_t attribute, std::string_view key, oid_t class_id, oid_t oid);

  // The changes under one key; with `classes`, only those of these classes.
  RvEPChanges CollectChanges(oid_t attribute, std::string_view key,
                             std::span<const oid_t> classes) const;

  // Sends everything as one write stream. What the server took is forgotten, the rest stays
  // pending. EPKEYEXISTS for a key of a unique dictionary that would have two objects, one of
  // which becomes the context's invalid object.
  sts_status SendEPChanges(RvObjMan& man);
  void FreeEPChanges() { attributes_.clear(); }
  bool empty() const { return attributes_.empty(); }

 private:
  using Side = RvIndexedOids RvHandlesUpdatesVal::*;

  void Record(oid_t attribute, std::string_view key, oid_t class_id, oid_t oid, Side side,
              Side opposite);
  sts_status CheckUniqueKeys(RvObjMan& man) const;
  sts_status Write(RvObjMan& man) const;
  void ForgetBefore(oid_t attribute, std::string_view key);

  std::map<oid_t, RvAtEPsTab> attributes_;
};

}  // namespace rv
