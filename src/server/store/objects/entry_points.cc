/*
 * Maps entry point keys to objects through a tree dictionary. A unique dictionary binds a key
 * straight to one object id, with the class id as the entry's second value; any other binds it to
 * the id of a list object in the general space, which holds the ids. Object changes derive keys
 * from an attribute value in ep_object_keys and then pass through oos_ep_add_value or
 * oos_ep_unbind. Bulk building gathers non-unique keys first, and EpScan walks a key range from
 * either end.
 */
#include "server/store/objects/entry_points.h"

#include <algorithm>
#include <optional>

#include "server/store/objects/attributes.h"
#include "server/store/objects/support.h"
#include "server/store/trees/tree.h"
#include "server/store/values/object_value.h"

namespace rv {
namespace {

// For a change: a read lock on the leaf would have to be raised, and two writers would deadlock.
sts_status lookup_for_update(rur_task& task, EpDictionary dictionary, Bytes key,
                             EpBinding& binding) {
  const auto locks = read_for_update(task);
  return oos_dict_lookup(task, dictionary, key, binding);
}

sts_status refuse(sts_status status, oid_t* failed_id, oid_t oid) {
  if (failed_id) *failed_id = oid;
  return status;
}

// Needs at least one object, which oos_ep_add_value ensures. Given objects {7, 9} it refuses with
// 9 and inserts nothing, since the key can hold a single id.
sts_status bind_directly(rur_task& task, oid_t dictionary, Bytes key, oid_t class_id, Ids objects,
                         oid_t* failed_id) {
  if (objects.size() > 1) return refuse(sts::rvs::KEYEXISTS, failed_id, objects[1]);
  if (mir_dict_insert(task, dictionary, key, objects[0], class_id) != TreeInsert::kInserted) {
    return refuse(sts::rvs::KEYEXISTS, failed_id, objects[0]);
  }
  return sts::OK;
}

// With 7 bound and objects {7, 9}, the call refuses with 9 and keeps the binding, or under
// `tolerate` deletes it. With {9} and `tolerate` it returns OK and deletes nothing. An empty list
// removes whatever is bound.
sts_status unbind_directly(rur_task& task, oid_t dictionary, Bytes key, oid_t bound, Ids objects,
                           const RemoveOptions& options) {
  const auto other = std::ranges::find_if(objects, [&](oid_t oid) { return oid != bound; });
  if (other != objects.end() && !options.tolerate) {
    return refuse(sts::rvs::OBJNOTFOUND, options.failed_id, *other);
  }
  if (objects.empty() || std::ranges::find(objects, bound) != objects.end()) {
    mir_dict_delete(task, dictionary, key, bound);
  }
  return sts::OK;
}

}  // namespace

std::vector<std::string> ep_object_keys(rur_task& task, const EpDefinition& definition, oid_t oid,
                                        ValueSource source) {
  AttributeValue value(task);
  // The default stands in for an absent entry. A stored NULL counts as found and goes to
  // ep_make_keys.
  if (!mob_get_attvalue(task, oid, definition.attribute, source, value)) {
    if (definition.default_value == 0) return {};
    // The default is itself an attribute value, held by the object whose id is
    // `definition.attribute`. It is read with the task's version suspended, whatever version the
    // object was read at.
    const auto in_transaction = suspend_version(task);
    if (!mob_get_attvalue(task, definition.attribute, definition.default_value,
                          ValueSource::kBuffered, value)) {
      return {};
    }
  }
  return ep_make_keys(definition.maker, *value, definition.case_sensitive);
}

void ep_dictionary_destroy(rur_task& task, EpDictionary dictionary) {
  if (!dictionary.unique) {
    // The lists go before the tree, because its entries are what leads to them here.
    MIR_CURSOR cursor = mir_tree_cursor_init(task, dictionary.id);
    while (const oid_t list = mir_cursor_next(task, cursor)) {
      raise_on_failure(objval_purge_owned(task, ep_listref_make(list)));
      raise_on_failure(objval_delete(task, ObjectSpace::kGeneral, list));
    }
  }
  mir_btree_destroy(task, dictionary.id);
}

sts_status oos_dict_lookup(rur_task& task, EpDictionary dictionary, Bytes key, EpBinding& binding) {
  if (key.size() > kMaxEntryPointKeyLength) return sts::rvs::INVKEYLEN;
  MIR_CURSOR cursor;
  // Zero means no entry, so 0 cannot serve as a bound id. `binding` is overwritten even when the
  // key is not found.
  binding.value = mir_dict_lookup(task, dictionary.id, key, KeyOperator::EQ, &cursor);
  binding.class_id = cursor.second_value;
  return binding.value != 0 ? sts::OK : sts::rvs::KEYNOTFOUND;
}

sts_status oos_ep_add_value(rur_task& task, EpDictionary dictionary, Bytes key, oid_t class_id,
                            Ids objects, const InsertOptions& options) {
  if (key.size() > kMaxEntryPointKeyLength) return sts::rvs::INVKEYLEN;
  if (objects.empty()) return sts::OK;
  if (dictionary.unique) {
    return bind_directly(task, dictionary.id, key, class_id, objects, options.failed_id);
  }

  EpBinding binding;
  // The key length is already checked, so a failure here means that the key is unbound.
  if (succeeded(lookup_for_update(task, dictionary, key, binding))) {
    return mob_succs_insert(task, ep_listref_make(binding.value), class_id, objects, options);
  }
  // The id is drawn and bound before the list is made, so an insert that does not succeed leaves
  // no list behind.
  const oid_t list = draw_object_id(task, ObjectSpace::kGeneral);
  if (mir_dict_insert(task, dictionary.id, key, list) == TreeInsert::kInserted) {
    return ep_list_make(task, list, class_id, objects);
  }
  // Bound since the look-up, which keeps the leaf where the key goes, so not expected: take the
  // binding as found.
  return oos_ep_add_value(task, dictionary, key, class_id, objects, options);
}

sts_status oos_ep_unbind(rur_task& task, EpDictionary dictionary, Bytes key, oid_t class_id,
                         Ids objects, const RemoveOptions& options) {
  EpBinding binding;
  // `tolerate` forgives an unbound key, but not one that is too long.
  if (const sts_status status = lookup_for_update(task, dictionary, key, binding); failed(status)) {
    return status == sts::rvs::KEYNOTFOUND && options.tolerate ? sts::OK : status;
  }
  if (dictionary.unique) {
    return unbind_directly(task, dictionary.id, key, binding.value, objects, options);
  }
  const sts_status status =
      mob_succs_remove(task, ep_listref_make(binding.value), class_id, objects, options);
  // EMPTYEP is the one result that goes on: the key and then its list object are deleted, so that
  // no key stays bound to an empty list.
  if (status != sts::rvs::EMPTYEP) return status;
  mir_dict_delete(task, dictionary.id, key, binding.value);
  return rur_status_map(objval_delete(task, ObjectSpace::kGeneral, binding.value), true);
}

sts_status ep_read_binding(rur_task& task, EpDictionary dictionary, EpBinding binding,
                           SuccessorCursor& cursor, Ids classes, OutBuffer<oid_t>& ids,
                           uint32_t* total) {
  if (!dictionary.unique) {
    return mob_read_tagged_succs(task, ep_listref_make(binding.value), cursor, classes, ids, total);
  }
  // An empty `classes` selects objects of every class.
  const bool selected =
      classes.empty() || std::ranges::find(classes, binding.class_id) != classes.end();
  if (total) *total = selected ? 1 : 0;
  if (selected && !ids.full()) ids.push_back(binding.value);
  cursor = {};
  return sts::OK;
}

sts_status ep_object_update(rur_task& task, const EpDefinition& definition, oid_t oid,
                            oid_t class_id, KeyChange change) {
  const bool binds = adds_keys(change);
  // New keys come from the pending edits, old ones from the stored part, which still has the value
  // they were made from.
  const ValueSource source =
      is_about_new_keys(change) ? ValueSource::kBuffered : ValueSource::kStored;
  const std::vector<std::string> keys = ep_object_keys(task, definition, oid, source);

  // Suspended after the keys are read, so that the object is seen at the task's version but the
  // dictionary is changed outside it.
  const auto in_transaction = suspend_version(task);
  for (const std::string& key : keys) {
    const sts_status status =
        binds ? oos_ep_add_value(task, definition.dictionary, text_bytes(key), class_id, {&oid, 1})
              : oos_ep_unbind(task, definition.dictionary, text_bytes(key), class_id, {&oid, 1},
                              {.tolerate = true});
    // Keys handled before the failing one stay changed.
    if (failed(status)) return status;
  }
  return sts::OK;
}

sts_status EpBulkBuilder::add(oid_t oid, oid_t class_id) {
  // Unique keys are bound at once, so a duplicate is reported for the object that brings it.
  if (definition_.dictionary.unique) {
    return ep_object_update(task_, definition_, oid, class_id, KeyChange::kInsert);
  }
  for (std::string& key : ep_object_keys(task_, definition_, oid, ValueSource::kBuffered)) {
    // Objects 5 and 8 that share a key end up as one entry {5, 8}, which flush() adds in a single
    // call.
    objects_by_key_[std::move(key)].push_back(oid);
  }
  return sts::OK;
}

// `class_id` is applied to all that was gathered, so flush before adding objects of another class.
sts_status EpBulkBuilder::flush(oid_t class_id) {
  // Emptied up front: the builder can be filled again, and a failed flush does not keep its keys.
  const auto gathered = std::exchange(objects_by_key_, {});
  // In key order each leaf is filled once, instead of being rewritten all through the build.
  std::vector<const decltype(gathered)::value_type*> sorted;
  // The pointers stay valid because `gathered` is not changed while they are in use.
  sorted.reserve(gathered.size());
  for (const auto& item : gathered) sorted.push_back(&item);
  std::ranges::sort(sorted, {}, [](const auto* item) { return std::string_view(item->first); });

  const auto in_transaction = suspend_version(task_);
  for (const auto* item : sorted) {
    const sts_status status = oos_ep_add_value(task_, definition_.dictionary,
                                               text_bytes(item->first), class_id, item->second);
    if (failed(status)) return status;
  }
  return sts::OK;
}

// The near end is where the scan starts, the far end where it stops. For keys above "b" and below
// "f", a forward scan starts at "b" with GT and excludes "f"; a backward one starts at "f" with LT
// and excludes "b".
EpScan::EpScan(EpDictionary dictionary, const EpBound& lower, const EpBound& upper, bool forward)
    : dictionary_(dictionary),
      forward_(forward),
      near_key_(as_text(forward ? lower.key : upper.key)),
      far_key_(as_text(forward ? upper.key : lower.key)),
      near_op_(forward ? lower.op : upper.op),
      far_excluded_(forward ? upper.op == KeyOperator::LT : lower.op == KeyOperator::GT) {}

bool EpScan::start(rur_task& task) {
  // An empty near key leaves that end open.
  const auto key = near_key_.empty() ? std::nullopt : std::optional(text_bytes(near_key_));
  cursor_ = {};
  return mir_tree_cursor_start(task, dictionary_.id, cursor_, key, near_op_, forward_);
}

// Tests the far end alone; start() has applied the near one.
bool EpScan::in_range() const {
  if (!cursor_.on_entry()) return false;
  if (far_key_.empty()) return true;
  const int order = as_text(key()).compare(far_key_);
  // With far key "f", a forward scan at "c" has a negative order and is in range. Going backward
  // towards "b", "c" gives a positive order, which is in range too.
  return order == 0 ? !far_excluded_ : (order < 0) == forward_;
}

}  // namespace rv
