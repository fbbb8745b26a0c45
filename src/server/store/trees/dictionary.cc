/*
 * Turns a dictionary id into the TreeShape that BTree works on, and checks sizes and arguments
 * before the tree is touched. Creation works out the node regions, makes an empty leaf as the root
 * and stores both in a header object, whose id is the dictionary's. Later calls read that header
 * afresh, check its class and rebuild the shape from it. A root split keeps the root's id, so the
 * header needs no rewriting as the tree grows.
 */
#include "server/store/trees/dictionary.h"

#include <algorithm>

#include "server/store/trees/btree.h"
#include "server/store/trees/headers.h"
#include "server/store/trees/tree.h"

namespace rv {
namespace {

constexpr uint32_t kWideSlotSize = 6;
// A leaf must be able to hold two of the largest entries, or splitting it would get nowhere.
constexpr uint32_t kLeastRegion = 2 * kLargestEntrySpace + kWideSlotSize;
constexpr uint32_t kSmallestPageSize = 1024;

// In whole numbers, a region of 1200 gives 800 on the smallest pages and 600 on others.
uint32_t merge_threshold(rur_task& task, uint32_t region) {
  const bool small_pages = rur_page_budget(task) + kPageOverhead == kSmallestPageSize;
  return small_pages ? 2 * region / 3 : region / 2;
}

// The test has to precede the subtraction, which is unsigned and would wrap for a node smaller
// than its head.
uint32_t checked_region(uint32_t node_bytes) {
  if (node_bytes < kNodeHeadSize + kLeastRegion) sts_raise(sts::mir::INVNODESIZE);
  return node_bytes - kNodeHeadSize;
}

TreeShape shape_of(rur_task& task, const MIR_DICT_HEADER& header) {
  const auto format = [&](oid_t class_id, bool is_leaf, bool has_links) {
    // The region follows the links, not the level: a leaf with second values is sized by
    // inner_region, as an inner node is.
    const uint32_t region = has_links ? header.inner_region : header.leaf_region;
    return NodeFormat{.class_id = class_id,
                      .is_leaf = is_leaf,
                      .has_links = has_links,
                      .region = region,
                      .merge_threshold = merge_threshold(task, region)};
  };
  return {.root = header.root,
          .inner = format(node_class::kDictionaryInner, false, true),
          .leaf = header.second_values ? format(node_class::kDictionaryLinkedLeaf, true, true)
                                       : format(node_class::kDictionaryLeaf, true, false),
          .dsc = header.dsc,
          .program = header.program,
          .duplicates = header.duplicates != 0};
}

MIR_DICT_HEADER read_header(rur_task& task, oid_t dictionary, oid_t* class_id = nullptr) {
  const ReadPin pin = pin_for_reading(task, dictionary);
  // An index header gets an error of its own, so it must be tested before the general class check.
  if (pin.header().class_id == kIndexHeaderClass) sts_raise(sts::mir::OLDIDXVER);
  if (!is_dictionary_class(pin.header().class_id)) sts_raise(sts::mir::INVOBJID);
  if (class_id) *class_id = pin.header().class_id;
  return load<MIR_DICT_HEADER>(pin.data());
}

}  // namespace

rvs_key_dsc mir_dict_key_dsc(uint16_t segment_size, uint16_t key_length) {
  rvs_key_dsc dsc{.segments_used = 1,
                  .segments_declared = 1,
                  .entry_length = static_cast<uint16_t>(align_up(sizeof(dsc) + key_length, 2)),
                  .key_length = key_length};
  dsc.segments[0] = {.size = segment_size,
                     .offset = sizeof(dsc),
                     .type = SegmentType::kString,
                     .comparison = ComparisonClass::kBytes,
                     .ascending = 1,
                     .unit = StringUnit::kByte};
  return dsc;
}

// For 1024 bytes, (1024 - 36) / 3 is 329; what an entry needs beyond its key comes off that, and
// kMaxKeyLength caps the result.
uint32_t mir_dict_max_keysize(uint32_t page_bytes) {
  constexpr uint32_t kOverhead = 36;
  constexpr uint32_t kLeastEntries = 3;
  constexpr uint32_t kEntryOverhead = kLargestEntrySpace - kMaxKeyLength;
  return std::min((page_bytes - kOverhead) / kLeastEntries - kEntryOverhead,
                  uint32_t{kMaxKeyLength});
}

oid_t mir_btree_create(rur_task& task, DictionaryKind kind, const rvs_key_dsc& dsc,
                       const TreeOptions& options) {
  // Called for its check alone. The size checks too come before pin_new, so a refused size leaves
  // no new object behind.
  checked_key_length(dsc);
  MIR_DICT_HEADER header{};
  header.inner_bytes = checked_node_bytes(task, options.inner_bytes);
  header.leaf_bytes = checked_node_bytes(task, options.leaf_bytes);
  header.inner_region = checked_region(header.inner_bytes);
  header.leaf_region = checked_region(header.leaf_bytes);
  // When a sparse node is merged with its neighbour, the longest separator has to fit in too.
  const uint32_t region = header.inner_region;
  // With a threshold of half the region, about a sixth of the region must cover the longest key:
  // for 1200, 800 + 600 exceeds the region by 200. On the smallest pages the margin is a third.
  if (2 * region / 3 + merge_threshold(task, region) < region + kMaxKeyLength) {
    sts_raise(sts::mir::INVNODESIZE);
  }
  header.dsc = dsc;
  header.program = mir_key_program_make(dsc, KeyForm::kVariable);
  header.end_position = header.leaf_region / kWideSlotSize;
  header.duplicates = options.duplicates;
  header.unique_entry_point = options.unique_entry_point;
  header.second_values = options.second_values;

  const WritePin pin = pin_new(task, static_cast<oid_t>(kind), sizeof(header));
  // shape_of reads the regions and second_values from the header, so they must be set by now. The
  // root's id is known only after this, hence the header is stored last.
  header.root = BTree::make_root(task, shape_of(task, header).leaf);
  store(pin.data(), 0, header);
  return pin.oid();
}

void mir_btree_destroy(rur_task& task, oid_t tree) {
  tree_destroy(task, tree, mir_tree_get_info(task, tree));
}

TreeShape mir_dict_get_info(rur_task& task, oid_t dictionary) {
  oid_t class_id = 0;
  TreeShape shape = shape_of(task, read_header(task, dictionary, &class_id));
  // The header does not record this; it follows from the class the object was created with.
  shape.string_index = class_id == static_cast<oid_t>(DictionaryKind::kStringIndex);
  return shape;
}

uint32_t mir_dict_get_arity(rur_task& task, oid_t dictionary) {
  // A size in bytes, not a number of entries.
  return read_header(task, dictionary).leaf_region;
}

// Clients are told that every dictionary is one level deep; its statistics have the true figure.
uint32_t mir_dict_get_depth(rur_task& task, oid_t dictionary) {
  // Read only for its checks, so that an id that is no dictionary raises an error instead of
  // yielding a depth.
  read_header(task, dictionary);
  return 1;
}

bool mir_dict_get_unique_flag(rur_task& task, oid_t dictionary) {
  return read_header(task, dictionary).unique_entry_point != 0;
}

TreeInsert mir_dict_insert(rur_task& task, oid_t dictionary, Bytes key, uint32_t value,
                           uint32_t second_value, bool allow_duplicates) {
  // Zero stands for no value in look-ups and probes, so it cannot be stored as one.
  if (value == 0) sts_raise(sts::mir::INVOBJID);
  if (key.size() > kMaxKeyLength) sts_raise(sts::mir::INVKEYSIZE);
  const TreeShape shape = mir_dict_get_info(task, dictionary);
  // The caller can relax a unique dictionary for this call, but cannot make one with duplicates
  // stricter. With duplicates, only the same key and value together are refused.
  const bool duplicates = shape.duplicates || allow_duplicates;
  if (BTree(task, shape).insert({key, value, second_value}, !duplicates)) {
    return TreeInsert::kInserted;
  }
  // Goes by the dictionary's own setting, so a pair refused under allow_duplicates in a unique
  // dictionary still reports kKeyExists.
  return shape.duplicates ? TreeInsert::kEntryExists : TreeInsert::kKeyExists;
}

uint32_t mir_dict_delete(rur_task& task, oid_t dictionary, Bytes key, uint32_t value) {
  const TreeShape shape = mir_dict_get_info(task, dictionary);
  // A zero value would make the probe match on the key alone, so it returns 0 without a search.
  return value != 0 && BTree(task, shape).erase({key, value}) ? value : 0;
}

uint32_t mir_dict_lookup(rur_task& task, oid_t dictionary, Bytes key, KeyOperator op,
                         MIR_CURSOR* cursor) {
  return tree_lookup(task, dictionary, mir_dict_get_info(task, dictionary), key, op, cursor);
}

uint32_t mir_dict_entries_estimate(rur_task& task, oid_t dictionary) {
  // Declared first so that its scope covers both the header read and the estimate.
  const rur_unlocked_reads unlocked(task);
  const TreeShape shape = mir_dict_get_info(task, dictionary);
  return BTree(task, shape).estimate();
}

}  // namespace rv
