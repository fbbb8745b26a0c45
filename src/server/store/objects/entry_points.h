#pragma once

// Entry points: a dictionary for each attribute that maps the keys made from its values to the
// objects that hold them. A unique dictionary binds a key to the object, with its class as second
// value; any other binds it to a value list (successors.h), which lives as long as it has members.
// Keys are given as the dictionary holds them, and one above 256 bytes is RVS-E-INVKEYLEN.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "rpc/keys/entry_point_keys.h"
#include "server/store/objects/successors.h"
#include "server/store/trees/cursor.h"

namespace rv {

enum class ValueSource;  // attributes.h

struct EpDictionary {
  oid_t id = 0;
  bool unique = false;
};

// Destroys a dictionary with its value lists, and no object that it lists.
void ep_dictionary_destroy(rur_task& task, EpDictionary dictionary);

// What a key is bound to: a value list, or in a unique dictionary an object and its class.
struct EpBinding {
  oid_t value = 0;
  oid_t class_id = 0;
};

// RVS-E-KEYNOTFOUND when the key is not bound.
sts_status oos_dict_lookup(rur_task& task, EpDictionary dictionary, Bytes key, EpBinding& binding);

// Lists objects of one class under a key, binding it if need be. A unique dictionary takes one
// object for a key, and so does any with `options.one_successor`: RVS-W-KEYEXISTS, with the object
// in `options.failed_id`.
sts_status oos_ep_add_value(rur_task& task, EpDictionary dictionary, Bytes key, oid_t class_id,
                            Ids objects, const InsertOptions& options = {});

// The reverse; a key that is left without objects is unbound. No objects means all those of the
// class. RVS-E-KEYNOTFOUND, RVS-E-NOSUCHREL and RVS-E-OBJNOTFOUND are for a key, a class and an
// object that is not there, unless `options.tolerate` is set.
sts_status oos_ep_unbind(rur_task& task, EpDictionary dictionary, Bytes key, oid_t class_id,
                         Ids objects, const RemoveOptions& options = {});

// Reads the objects of `classes` (empty: of all) under a binding, as mob_read_tagged_succs does.
sts_status ep_read_binding(rur_task& task, EpDictionary dictionary, EpBinding binding,
                           SuccessorCursor& cursor, Ids classes, OutBuffer<oid_t>& ids,
                           uint32_t* total);

// How the keys of an attribute are made and where they go.
struct EpDefinition {
  EpDictionary dictionary;
  oid_t attribute = 0;
  EP_KEY_MAKER maker = nullptr;
  bool case_sensitive = false;
  // RvDefaultValue's id: an object that holds no value of the attribute is keyed by the
  // attribute's default, as it reads. 0 leaves such an object without keys.
  oid_t default_value = 0;
};

// The last two take the first two back, while the object's pending edits are still there.
enum class KeyChange { kInsert, kDelete, kUndoInsert, kUndoDelete };

constexpr bool adds_keys(KeyChange change) {
  return change == KeyChange::kInsert || change == KeyChange::kUndoDelete;
}
constexpr bool is_about_new_keys(KeyChange change) {
  return change == KeyChange::kInsert || change == KeyChange::kUndoInsert;
}

// The keys that the object's value of the attribute makes: of its default when it holds none.
std::vector<std::string> ep_object_keys(rur_task& task, const EpDefinition& definition, oid_t oid,
                                        ValueSource source);

// Binds an object under the keys of its value, taking the task's pending edits into account, or
// unbinds it from those of its stored value. An attribute that it does not hold has the keys of its
// default, and none without one.
sts_status ep_object_update(rur_task& task, const EpDefinition& definition, oid_t oid,
                            oid_t class_id, KeyChange change);

// Fills a new dictionary. Objects are read as the task stands, usually in a version; the dictionary
// is changed in its transaction. The objects of a popular key go in as one batch.
class EpBulkBuilder {
 public:
  EpBulkBuilder(rur_task& task, const EpDefinition& definition)
      : task_(task), definition_(definition) {}

  // RVS-W-KEYEXISTS when the dictionary is unique and one of the object's keys is taken.
  sts_status add(oid_t oid, oid_t class_id);
  // Ends the objects of one class.
  sts_status flush(oid_t class_id);

 private:
  rur_task& task_;
  const EpDefinition definition_;
  std::unordered_map<std::string, std::vector<oid_t>> objects_by_key_;
};

// An empty key is no bound. Only GT and LT exclude the bound's own key.
struct EpBound {
  Bytes key;
  KeyOperator op = KeyOperator::GE;
};

// Walks the keys of a dictionary between two bounds. It holds no pin between calls.
class EpScan {
 public:
  EpScan(EpDictionary dictionary, const EpBound& lower, const EpBound& upper, bool forward);

  // Goes to the first key, and says whether there is one from the near bound on.
  bool start(rur_task& task);
  void step(rur_task& task) { mir_cursor_step(task, cursor_); }
  // Whether it stands on a key that has not passed the far bound.
  bool in_range() const;

  EpDictionary dictionary() const { return dictionary_; }
  Bytes key() const { return cursor_.key(); }
  EpBinding binding() const { return {cursor_.value, cursor_.second_value}; }

 private:
  const EpDictionary dictionary_;
  const bool forward_;
  const std::string near_key_;
  const std::string far_key_;
  const KeyOperator near_op_;
  const bool far_excluded_;
  MIR_CURSOR cursor_;
};

}  // namespace rv
