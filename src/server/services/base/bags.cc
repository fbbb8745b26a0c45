// Bag objects, which give a bag tree a lasting id of a class of its own.

#include <vector>

#include "server/objman/object_access.h"
#include "server/objman/task.h"
#include "server/services/base/base_services.h"
#include "server/store/trees/bag.h"

namespace rv {
namespace {

// The value of a bag object. Little-endian; part of the datafile format.
struct BagObject {
  // The id of the tree's root, which the other functions here read through base_bag_root.
  oid_t root;
  uint32_t word;  // its maker's
};

}  // namespace

// The tree is made first because the object's value holds its root. Any `bag` but kBaseNewBagId, 0
// included, is taken as the id to use; otherwise `bag` receives the new one.
sts_status base_bag_make(rur_task& task, oid_t& bag, uint32_t word) {
  const BagObject value{mir_bag_make(task), word};
  if (bag != kBaseNewBagId) {
    return rur_status_map(
        rur_obj_make_id(task, ObjectSpace::kGeneral, kBaseBagClass, bag, bytes_of(value)), true);
  }
  bag = rur_obj_create(task, ObjectSpace::kGeneral, kBaseBagClass, bytes_of(value));
  return sts::OK;
}

sts_status base_bag_root(rur_task& task, oid_t bag, oid_t& root) {
  // Pinned only within this function, so the root is copied out. The class is checked before the
  // value is read as a BagObject, and on a mismatch `root` stays as it was.
  const ReadPin object(task, rur_obj_pin_read(task, ObjectSpace::kGeneral, bag));
  if (object.header().class_id != kBaseBagClass) return sts::rvs::INVBAG;
  root = load<BagObject>(object.data()).root;
  return sts::OK;
}

sts_status base_bag_unmake(rur_task& task, oid_t bag) {
  oid_t root = 0;
  // The tree goes before the object, which is the only place here that its root can be read from.
  // If either step fails the object is kept.
  if (failed(base_bag_root(task, bag, root)) || failed(mir_bag_destroy(task, root))) {
    return sts::rvs::INVBAG;
  }
  rur_obj_delete(task, ObjectSpace::kGeneral, bag);
  return sts::OK;
}

sts_status base_bag_insert_many(rur_task& task, oid_t bag, std::span<const oid_t> ids) {
  oid_t root = 0;
  if (const sts_status status = base_bag_root(task, bag, root); failed(status)) return status;
  // The caller's ids are read-only, so a copy is passed down for sorting.
  std::vector<oid_t> to_sort(ids.begin(), ids.end());
  return rur_status_map(mir_bag_insert_many(task, root, to_sort), true);
}

sts_status base_bag_count(rur_task& task, oid_t bag, uint32_t& count, bool estimate) {
  oid_t root = 0;
  if (const sts_status status = base_bag_root(task, bag, root); failed(status)) return status;
  // The caller chooses between the tree's estimate and its count.
  count = estimate ? mir_bag_estimate(task, root) : mir_bag_count(task, root);
  return sts::OK;
}

sts_status base_bag_stats(rur_task& task, oid_t bag, oid_t locate, rvs_bag_statistics& statistics) {
  oid_t root = 0;
  if (const sts_status status = base_bag_root(task, bag, root); failed(status)) return status;
  const mir_stats tree = mir_bag_get_stats(task, root, locate);
  statistics = {tree.depth, tree.entries, tree.inner_nodes, tree.leaves, tree.found};
  return sts::OK;
}

}  // namespace rv
