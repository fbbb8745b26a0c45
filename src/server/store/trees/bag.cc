/*
 * Keeps a sorted set of object ids as a B+tree in which an id is both the key and the value of its
 * entry. A call derives the node layout from the task's page budget and the bag's id, then builds
 * a short-lived BTree on it; nothing is kept here between calls. The functions that return a
 * status work inside with_bag(), which turns a wrong root into an answer, while the others let
 * that error through or raise it again. Batches are sorted first, and reads resume from the last
 * id handed out.
 */
#include "server/store/trees/bag.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "server/store/trees/btree.h"

namespace rv {
namespace {

constexpr uint32_t kIdSize = sizeof(oid_t);
// What a node has besides ids and links: the head, a spare word and, when inner, the link count.
constexpr uint32_t kLeafOverhead = kNodeHeadSize + kIdSize;
constexpr uint32_t kInnerOverhead = kLeafOverhead + kIdSize;

// An inner node holds its ids first and its links after them, in two arrays of equal capacity.
// With 8000 bytes left after the overhead and ids of 4 bytes, that is 1000 of each, the links
// starting 4000 bytes behind the head.
TreeShape shape_of(rur_task& task, oid_t root) {
  const uint32_t links = (rur_page_budget(task) - kInnerOverhead) / (2 * kIdSize);
  return {.root = root,
          .inner = {.class_id = node_class::kBagInner,
                    .has_links = true,
                    .key_length = kIdSize,
                    .stride = kIdSize,
                    .capacity = links,
                    .link_offset = kNodeHeadSize + links * kIdSize},
          .leaf = {.class_id = node_class::kBagLeaf,
                   .is_leaf = true,
                   .key_length = kIdSize,
                   .stride = kIdSize,
                   .capacity = (rur_page_budget(task) - kLeafOverhead) / kIdSize},
          .dsc = {},
          .program = {kIdSize, static_cast<uint16_t>(KeyInstruction::kUInt32)}};
}

// Runs `operation` on the bag's tree. The walk raises mir::INVOBJID when it finds that the root is
// no bag node, and that is an answer here.
template <class Operation>
sts_status with_bag(rur_task& task, oid_t bag, Operation operation) {
  // BTree keeps a reference to the shape, so the shape needs a name and must outlive the tree.
  const TreeShape shape = shape_of(task, bag);
  try {
    BTree tree(task, shape);
    return operation(tree);
  } catch (const sts_error& error) {
    // Other errors, such as mir::TREEDAMAGED, still reach the caller as exceptions.
    if (error.status() != sts::mir::INVOBJID) throw;
    return error.status();
  }
}

// 0 cannot be a member: BTree answers 0 for "no entry", and a read that starts at 0 must find
// every id above it.
void require_id(oid_t id) {
  if (id == 0) sts_raise(sts::mir::INVOBJID);
}

void raise_failure(sts_status status) {
  if (failed(status)) sts_raise(status);
}

// Key and value are the same id, so the check for an equal pair already refuses duplicates without
// `unique_key`.
bool insert_id(BTree& tree, oid_t id) { return tree.insert({bytes_of(id), id}, false); }

}  // namespace

oid_t mir_bag_make(rur_task& task) { return BTree::make_root(task, shape_of(task, 0).leaf); }

sts_status mir_bag_destroy(rur_task& task, oid_t bag) {
  return with_bag(task, bag, [](BTree& tree) {
    tree.destroy();
    return sts::OK;
  });
}

sts_status mir_bag_insert(rur_task& task, oid_t bag, oid_t id) {
  // Outside with_bag(), which would turn this raise into a returned status.
  require_id(id);
  return with_bag(task, bag, [&](BTree& tree) {
    return insert_id(tree, id) ? sts::OK : sts::mir::INVDUPLICATE;
  });
}

sts_status mir_bag_delete(rur_task& task, oid_t bag, oid_t id) {
  return with_bag(task, bag, [&](BTree& tree) {
    return tree.erase({bytes_of(id)}) ? sts::OK : sts::mir::NOKEYINSL;
  });
}

sts_status mir_bag_insert_many(rur_task& task, oid_t bag, std::span<oid_t> ids) {
  std::ranges::sort(ids);
  // After the sort a 0 can only be in front, so one check covers the batch before anything is
  // inserted.
  if (!ids.empty()) require_id(ids.front());
  std::vector<NodeEntry> entries;
  entries.reserve(ids.size());
  // By reference, because the entry's key views the bytes of the id in `ids`; a loop copy would be
  // gone before the insertion.
  for (const oid_t& id : ids) entries.push_back({bytes_of(id), id});
  return with_bag(task, bag, [&](BTree& tree) {
    size_t next = 0;
    // Sorted 3, 5, 5 inserts 3 and 5 and passes over the second 5.
    tree.insert_ascending(entries, false, BTree::OnRefusal::kPassOver, next);
    return sts::OK;
  });
}

bool mir_bag_remove_many(rur_task& task, oid_t bag, std::span<oid_t> ids) {
  std::ranges::sort(ids);
  // False also when `bag` is no bag. An id given twice fails at its second removal.
  return succeeded(with_bag(task, bag, [&](BTree& tree) {
    const bool all = std::ranges::all_of(ids, [&](oid_t id) { return tree.erase({bytes_of(id)}); });
    return all ? sts::OK : sts::mir::NOKEYINSL;
  }));
}

sts_status mir_bag_read(rur_task& task, oid_t bag, oid_t& last, std::span<oid_t> ids,
                        uint32_t& count) {
  count = 0;
  if (ids.data() == nullptr) return sts::mir::INVPARAM;
  return with_bag(task, bag, [&](BTree& tree) {
    bool is_bare_root = false;
    tree.scan(Probe{bytes_of(last)}, [&](const NodeView& leaf, uint32_t first) {
      // The last leaf visited decides; without entries or neighbours it is the whole tree.
      is_bare_root = leaf.count() == 0 && leaf.previous() == 0 && leaf.next() == 0;
      const uint32_t end = leaf.count();
      if (first < end) {
        // With 8 of 10 places filled and 5 ids in the leaf, 2 are taken and the scan stops.
        const auto taken = static_cast<uint32_t>(std::min<size_t>(end - first, ids.size() - count));
        leaf.copy_values(first, ids.subspan(count, taken));
        count += taken;
      }
      return count < ids.size();
    });
    // When nothing was read, `last` keeps its place.
    if (count > 0) last = ids[count - 1];
    // Three ids read into a buffer of three give OK; only the next call, which reads none, gives
    // ENDOFSL.
    return count == ids.size() || is_bare_root ? sts::OK : sts::mir::ENDOFSL;
  });
}

sts_status mir_bag_get_count(rur_task& task, oid_t bag, uint32_t& count) {
  return with_bag(task, bag, [&](BTree& tree) {
    count = tree.count_entries();
    return sts::OK;
  });
}

sts_status mir_bag_get_estimate(rur_task& task, oid_t bag, uint32_t& estimate) {
  // Set before the tree is built, so that its whole lifetime goes without node locks.
  const rur_unlocked_reads unlocked(task);
  return with_bag(task, bag, [&](BTree& tree) {
    estimate = tree.estimate();
    return sts::OK;
  });
}

sts_status mir_bag_get_at(rur_task& task, oid_t bag, oid_t& id, uint32_t position) {
  return with_bag(task, bag, [&](BTree& tree) {
    sts_status status = sts::mir::POSOUTOFRANGE;
    tree.scan(std::nullopt, [&](const NodeView& leaf, uint32_t) {
      // With leaves of 4 and 5 ids, position 6 skips the first leaf and becomes position 2 in the
      // second.
      if (position >= leaf.count()) {
        position -= leaf.count();
        return true;
      }
      id = leaf.value(position);
      status = sts::OK;
      return false;
    });
    return status;
  });
}

bool mir_bag_nonempty(rur_task& task, oid_t bag) {
  const TreeShape shape = shape_of(task, bag);
  return !BTree(task, shape).is_empty();
}

uint32_t mir_bag_count(rur_task& task, oid_t bag) {
  uint32_t count = 0;
  raise_failure(mir_bag_get_count(task, bag, count));
  return count;
}

uint32_t mir_bag_estimate(rur_task& task, oid_t bag) {
  uint32_t estimate = 0;
  raise_failure(mir_bag_get_estimate(task, bag, estimate));
  return estimate;
}

// `probe` is compared with the ids of the tree's nodes, not with the bag's members.
mir_stats mir_bag_get_stats(rur_task& task, oid_t bag, oid_t probe) {
  const TreeShape shape = shape_of(task, bag);
  return BTree(task, shape).stats(probe);
}

TreeSurvey mir_bag_survey(rur_task& task, oid_t bag) {
  const TreeShape shape = shape_of(task, bag);
  TreeSurvey survey;
  BTree(task, shape).survey(survey);
  return survey;
}

uint32_t mir_bag_cursor_read(rur_task& task, MIR_BAG_CURSOR& cursor, std::span<oid_t> ids) {
  uint32_t count = 0;
  // An empty span may have no data pointer, which mir_bag_read() would refuse with INVPARAM.
  if (!ids.empty()) raise_failure(mir_bag_read(task, cursor.bag, cursor.last, ids, count));
  return count;
}

}  // namespace rv
