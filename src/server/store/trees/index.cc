/*
 * Creates, searches and changes trees of fixed-length keys, each named by the id of a header
 * object. Creation works out the node layout once and stores it in the header; operations that
 * take an id turn the header back into a TreeShape through mir_idx_get_info(), which refuses other
 * objects, and hand it to BTree or to the helpers shared with dictionaries. A result of 0 means no
 * entry, which is why insertion refuses 0 as a value.
 */
#include "server/store/trees/index.h"

#include <algorithm>

#include "server/store/trees/btree.h"
#include "server/store/trees/headers.h"

namespace rv {
namespace {

constexpr uint32_t kWord = sizeof(uint32_t);
constexpr uint32_t kLeastArity = 6;
// Of a node with links: the head and the link count.
constexpr uint32_t kLinkedOverhead = kNodeHeadSize + kWord;

// The header does not say whether leaves have links, but a leaf with them is laid out exactly as an
// inner node is, and one without them cannot be.
bool has_second_values(const MIR_INDEX_HEADER& header) {
  // At equal arity n a plain leaf is 4 + 4n bytes smaller than an inner node, so it cannot pass
  // both tests. Arity alone would not do: separately requested node sizes can make it agree.
  return header.leaf_arity == header.inner_arity && header.leaf_bytes == header.inner_bytes;
}

TreeShape shape_of(const MIR_INDEX_HEADER& header) {
  const NodeFormat inner{.class_id = node_class::kIndexInner,
                         .has_links = true,
                         .key_length = header.key_length,
                         .stride = header.entry_size,
                         .capacity = header.inner_arity,
                         .link_offset = header.link_offset};
  NodeFormat leaf = inner;
  leaf.is_leaf = true;
  leaf.has_links = has_second_values(header);
  leaf.class_id = leaf.has_links ? node_class::kIndexLinkedLeaf : node_class::kIndexLeaf;
  leaf.capacity = header.leaf_arity;
  return {header.root, inner, leaf, header.dsc, header.program, header.duplicates != 0};
}

// The entries that fit after the overhead, rounded down. With 100 bytes left, 12-byte entries give
// 8, while 20-byte entries would give only 5 and raise.
uint32_t arity(uint32_t node_bytes, uint32_t overhead, uint32_t entry_bytes) {
  if (node_bytes < overhead + kLeastArity * entry_bytes) sts_raise(sts::mir::INVKEYSIZE);
  return (node_bytes - overhead) / entry_bytes;
}

}  // namespace

uint32_t mir_idx_max_keysize(uint32_t page_bytes) {
  // Solves the test in arity() for the key length, for a plain leaf and for an inner node, whose
  // entries carry a link too. With 600 bytes after the inner overhead, 600 / 6 - 8 gives 92, and
  // six entries of 92 + 8 bytes fill them exactly.
  const uint32_t node_bytes = page_bytes - kPageOverhead;
  return std::min({(node_bytes - kNodeHeadSize) / kLeastArity - kWord,
                   (node_bytes - kLinkedOverhead) / kLeastArity - 2 * kWord,
                   uint32_t{kMaxKeyLength}});
}

oid_t mir_idx_make(rur_task& task, const rvs_key_dsc& dsc, const TreeOptions& options) {
  const uint32_t key_length = checked_key_length(dsc);
  const uint32_t entry_size = key_length + kWord;
  const uint32_t plain_arity =
      arity(checked_node_bytes(task, options.leaf_bytes), kNodeHeadSize, entry_size);
  const uint32_t linked_arity =
      arity(checked_node_bytes(task, options.inner_bytes), kLinkedOverhead, entry_size + kWord);
  // The bytes in use, not the size requested; has_second_values() depends on that. From
  // link_offset on, linked_arity + 1 words remain.
  const uint32_t linked_bytes = kLinkedOverhead + linked_arity * (entry_size + kWord);
  MIR_INDEX_HEADER header{
      .duplicates = options.duplicates,
      .dsc = dsc,
      .program = mir_key_program_make(dsc),
      .key_length = key_length,
      .entry_size = entry_size,
      .inner_bytes = linked_bytes,
      .leaf_bytes = options.second_values ? linked_bytes : kNodeHeadSize + plain_arity * entry_size,
      .inner_arity = linked_arity,
      .leaf_arity = options.second_values ? linked_arity : plain_arity,
      .link_offset = kNodeHeadSize + linked_arity * entry_size,
      .root = 0};

  // The descriptor and sizes have been checked by now, so a bad one raises before a header exists.
  // A new tree is a single leaf, whose id must be set before the header is stored.
  const WritePin pin = pin_new(task, kIndexHeaderClass, sizeof(header));
  header.root = BTree::make_root(task, shape_of(header).leaf);
  store(pin.data(), 0, header);
  return pin.oid();
}

TreeShape mir_idx_get_info(rur_task& task, oid_t index) {
  const ReadPin pin = pin_for_reading(task, index);
  // Must come before the load, which would otherwise read another object's bytes as a header.
  if (pin.header().class_id != kIndexHeaderClass) sts_raise(sts::mir::INVOBJID);
  return shape_of(load<MIR_INDEX_HEADER>(pin.data()));
}

void mir_idx_destroy(rur_task& task, oid_t index) {
  tree_destroy(task, index, mir_idx_get_info(task, index));
}

TreeInsert mir_idx_insert(rur_task& task, oid_t index, Bytes key, uint32_t value,
                          uint32_t second_value, bool allow_duplicates) {
  if (value == 0) sts_raise(sts::mir::INVOBJID);
  const TreeShape shape = mir_idx_get_info(task, index);
  // The override changes only what the tree accepts. A refusal is still named after the index's
  // own kind, so a pair already in a unique index gives kKeyExists.
  const bool duplicates = shape.duplicates || allow_duplicates;
  if (key.size() == shape.leaf.key_length &&
      BTree(task, shape).insert({key, value, second_value}, !duplicates)) {
    return TreeInsert::kInserted;
  }
  return shape.duplicates ? TreeInsert::kEntryExists : TreeInsert::kKeyExists;
}

TreeInsert mir_idx_insert_many(rur_task& task, const TreeShape& shape,
                               std::span<const NodeEntry> entries, bool allow_duplicates,
                               size_t& done) {
  const bool duplicates = shape.duplicates || allow_duplicates;
  const TreeInsert refused = shape.duplicates ? TreeInsert::kEntryExists : TreeInsert::kKeyExists;
  const auto is_valid = [&](const NodeEntry& entry) {
    return entry.value != 0 && entry.key.size() == shape.leaf.key_length;
  };
  while (done < entries.size()) {
    if (entries[done].value == 0) sts_raise(sts::mir::INVOBJID);
    if (!is_valid(entries[done])) return refused;
    size_t end = done + 1;
    // Extends the run while entries are valid and strictly ascending in tree order: keys 1, 2, 5,
    // 3, 4 make the runs 1, 2, 5 and 3, 4. An exact repeat compares as 0, so it starts the next
    // run and is refused there, after the earlier entries have gone in.
    while (end < entries.size() && is_valid(entries[end]) &&
           tree_compare(shape, entries[end].key, entries[end].value,
                        {entries[end - 1].key, entries[end - 1].value}) > 0) {
      ++end;
    }
    BTree(task, shape)
        .insert_ascending(entries.first(end), !duplicates, BTree::OnRefusal::kStop, done);
    if (done < end) return refused;
  }
  return TreeInsert::kInserted;
}

void mir_idx_sort(const TreeShape& shape, std::span<NodeEntry> entries) {
  std::ranges::sort(entries, [&](const NodeEntry& a, const NodeEntry& b) {
    return tree_compare(shape, a.key, a.value, {b.key, b.value}) < 0;
  });
}

uint32_t mir_idx_delete(rur_task& task, oid_t index, Bytes key, uint32_t value,
                        bool allow_duplicates) {
  const TreeShape shape = mir_idx_get_info(task, index);
  if (key.size() != shape.leaf.key_length) return 0;
  BTree tree(task, shape);
  // The pair is tried first even in a unique index, where an override may have let in a second
  // entry of the key.
  if (value != 0 && tree.erase({key, value})) return value;
  if (shape.duplicates || allow_duplicates) return 0;
  // The key alone decides here: if it is bound to 7 and the call names 9, the erase above misses,
  // this finds 7, removes that pair and returns 7.
  const uint32_t bound = tree.seek({key}, KeyOperator::EQ);
  return bound != 0 && tree.erase({key, bound}) ? bound : 0;
}

uint32_t mir_idx_lookup(rur_task& task, oid_t index, Bytes key, KeyOperator op,
                        MIR_CURSOR* cursor) {
  return tree_lookup(task, index, mir_idx_get_info(task, index), key, op, cursor);
}

uint32_t mir_idx_estimate(rur_task& task, oid_t index) {
  // Declared first so that its scope covers the reading of the header as well as the estimate.
  const rur_unlocked_reads unlocked(task);
  const TreeShape shape = mir_idx_get_info(task, index);
  return BTree(task, shape).estimate();
}

}  // namespace rv
