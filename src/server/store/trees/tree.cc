/*
 * Serves indexes and dictionaries through one set of calls. An operation reads the tree's shape
 * from its header, then runs a `BTree` walk built from that shape or, for inserts and deletes,
 * hands over to the index or dictionary function. A cursor carries its tree and shape along, so a
 * step is made from these alone. The bulk calls unpack a client's block of keys as a whole first,
 * then apply the entries in order until one fails.
 */
#include "server/store/trees/tree.h"

#include <vector>

#include "server/objman/object_access.h"
#include "server/store/trees/btree.h"
#include "server/store/trees/headers.h"

namespace rv {
namespace {

constexpr uint8_t kHighestComparisonClass = 12;

uint32_t step(rur_task& task, MIR_CURSOR& cursor, bool forward) {
  // A cursor that no look-up or initialisation has filled in has no shape to walk by.
  if (cursor.tree == 0) sts_raise(sts::mir::CTXNOTSET);
  return BTree(task, cursor.shape).step(cursor, forward);
}

// Nothing when the block is not exactly `count` keys of the tree.
std::optional<std::vector<Bytes>> unpack_keys(const TreeShape& shape, Bytes block, size_t count) {
  // These are views of the block, which must outlive them.
  std::vector<Bytes> keys;
  ByteReader reader(block);
  while (keys.size() < count) {
    if (reader.remaining() < sizeof(uint16_t)) return std::nullopt;
    const auto length = reader.read<uint16_t>();
    const size_t longest = shape.dsc.key_length != 0 ? shape.dsc.key_length : kMaxKeyLength;
    // An index key has to fill its descriptor exactly, while a dictionary key may be shorter, even
    // empty. For an index of 4-byte keys, lengths 3 and 5 are both refused.
    const bool fits = shape.is_dictionary() ? length <= longest : length == longest;
    if (!fits || length > reader.remaining()) return std::nullopt;
    keys.push_back(reader.read_bytes(length));
  }
  // Bytes left over mean that the block and `count` disagree.
  if (!reader.at_end()) return std::nullopt;
  return keys;
}

}  // namespace

bool is_dictionary_class(oid_t class_id) {
  const auto kind = static_cast<DictionaryKind>(class_id);
  return kind == DictionaryKind::kSystem || kind == DictionaryKind::kBase ||
         kind == DictionaryKind::kStringIndex;
}

uint32_t checked_key_length(const rvs_key_dsc& dsc) {
  uint32_t length = 0;
  for (const rvs_key_segment& segment : dsc.used()) {
    const auto comparison = static_cast<uint8_t>(segment.comparison);
    if (comparison == 0 || comparison > kHighestComparisonClass) sts_raise(sts::mir::INVKEYTYP);
    if (segment.size == 0) sts_raise(sts::mir::INVKEYSEGSIZE);
    // Segments of 4 and 8 bytes give 12. A descriptor with no segments ends at 0 and is refused
    // below.
    length += segment.size;
  }
  if (length == 0 || length > kMaxKeyLength) sts_raise(sts::mir::INVKEYSIZE);
  return length;
}

uint32_t checked_node_bytes(rur_task& task, uint32_t requested) {
  if (requested > rur_page_budget(task)) sts_raise(sts::mir::INVNODESIZE);
  // A request of 0 stands for the whole page budget.
  return requested != 0 ? requested : rur_page_budget(task);
}

uint32_t tree_lookup(rur_task& task, oid_t tree, const TreeShape& shape, Bytes key, KeyOperator op,
                     MIR_CURSOR* cursor) {
  // The key may be the cursor's own, so its bytes are left alone until the search is over.
  if (cursor) {
    cursor->tree = tree;
    cursor->shape = shape;
    // Later steps go on the way the search looked: backwards for LE and LT, otherwise forwards.
    cursor->forward = op != KeyOperator::LE && op != KeyOperator::LT;
  }
  BTree walk(task, shape);
  // An empty key names no entry of an index, so the walk goes to an end of the tree and `op`
  // matters just for the cursor's direction. In a dictionary it is a key like another and is
  // searched for.
  if (key.empty() && !shape.is_dictionary()) return walk.seek_end(true, cursor);
  return walk.seek({key}, op, cursor);
}

// The header goes first: every user of the tree holds a read lock on it, so this waits for them
// all before a node is touched.
void tree_destroy(rur_task& task, oid_t tree, const TreeShape& shape) {
  rur_obj_delete_nocache(task, tree);
  BTree(task, shape).destroy();
}

bool mir_tree_is_dict(rur_task& task, oid_t tree) {
  return is_dictionary_class(pin_for_reading(task, tree).header().class_id);
}

TreeShape mir_tree_get_info(rur_task& task, oid_t tree) {
  return mir_tree_is_dict(task, tree) ? mir_dict_get_info(task, tree)
                                      : mir_idx_get_info(task, tree);
}

uint32_t mir_tree_lookup(rur_task& task, oid_t tree, Bytes key, KeyOperator op,
                         MIR_CURSOR* cursor) {
  return tree_lookup(task, tree, mir_tree_get_info(task, tree), key, op, cursor);
}

MIR_CURSOR mir_tree_cursor_init(rur_task& task, oid_t tree, bool forward) {
  return {.tree = tree,
          .shape = mir_tree_get_info(task, tree),
          .forward = forward,
          .place = forward ? MIR_CURSOR::Place::kBeforeFirst : MIR_CURSOR::Place::kAfterLast};
}

bool mir_tree_cursor_start(rur_task& task, oid_t tree, MIR_CURSOR& cursor, std::optional<Bytes> key,
                           KeyOperator op, bool forward) {
  // Filled in apart from `cursor`, so that a raised failure leaves the caller's cursor as it was,
  // and a `key` that points into that cursor stays good through the search.
  MIR_CURSOR started = mir_tree_cursor_init(task, tree, forward);
  if (key && (started.shape.is_dictionary() || !key->empty())) {
    BTree(task, started.shape).seek({*key}, op, &started);
  } else {
    mir_cursor_step(task, started);
  }
  cursor = started;
  return cursor.on_entry();
}

bool mir_tree_lock_keys(rur_task& task, oid_t tree, std::span<const Bytes> keys) {
  const TreeShape shape = mir_tree_get_info(task, tree);
  return BTree(task, shape).lock_keys(keys);
}

uint32_t mir_tree_count_entries(rur_task& task, oid_t tree) {
  const TreeShape shape = mir_tree_get_info(task, tree);
  return BTree(task, shape).count_entries();
}

uint32_t mir_tree_entries(rur_task& task, oid_t tree) {
  // Made before the header is read, so that it covers that read as well as the estimate.
  const rur_unlocked_reads unlocked(task);
  const TreeShape shape = mir_tree_get_info(task, tree);
  return BTree(task, shape).estimate();
}

mir_stats mir_tree_stats(rur_task& task, oid_t tree, oid_t probe) {
  const TreeShape shape = mir_tree_get_info(task, tree);
  mir_stats stats = BTree(task, shape).stats(probe);
  // The tree's own id names its header, so a probe for it counts as found whatever the walk
  // reports.
  if (probe == tree) stats.found = 1;
  return stats;
}

TreeSurvey mir_tree_survey(rur_task& task, oid_t tree) {
  const TreeShape shape = mir_tree_get_info(task, tree);
  TreeSurvey survey;
  BTree(task, shape).survey(survey);
  return survey;
}

sts_status rur_keys_insert(rur_task& task, oid_t tree, Bytes keys, std::span<const oid_t> oids,
                           std::span<const uint32_t> second_values, bool allow_duplicates,
                           oid_t& failed_oid, uint32_t* done) {
  const TreeShape shape = mir_tree_get_info(task, tree);
  // The whole block is checked before the first insert, so a malformed one changes nothing.
  const auto unpacked = unpack_keys(shape, keys, oids.size());
  if (!unpacked) return sts::rvs::INVKEYLEN;
  const auto second = [&](size_t i) { return i < second_values.size() ? second_values[i] : 0; };
  const auto refusal = [&](TreeInsert outcome, size_t i) {
    failed_oid = oids[i];
    return outcome == TreeInsert::kEntryExists ? sts::rvs::ENTRYEXISTS : sts::rvs::IDXKEYEXISTS;
  };

  if (!shape.is_dictionary()) {
    std::vector<NodeEntry> entries;
    entries.reserve(oids.size());
    for (size_t i = 0; i < oids.size(); ++i)
      entries.push_back({(*unpacked)[i], oids[i], second(i)});
    size_t inserted = 0;
    // Adds to the caller's count rather than setting it. It runs on both ways out, so that entries
    // applied before a raised failure are counted too.
    const auto count = [&] {
      if (done) *done += static_cast<uint32_t>(inserted);
    };
    TreeInsert outcome;
    try {
      outcome = mir_idx_insert_many(task, shape, entries, allow_duplicates, inserted);
    } catch (...) {
      count();
      throw;
    }
    count();
    // The number inserted is also the index of the refused entry: when the third of five is
    // refused, `inserted` is 2 and `failed_oid` becomes oids[2].
    return outcome == TreeInsert::kInserted ? sts::OK : refusal(outcome, inserted);
  }

  for (size_t i = 0; i < oids.size(); ++i) {
    const TreeInsert outcome =
        mir_dict_insert(task, tree, (*unpacked)[i], oids[i], second(i), allow_duplicates);
    // The entries inserted before this one stay in the tree.
    if (outcome != TreeInsert::kInserted) return refusal(outcome, i);
    if (done) ++*done;
  }
  return sts::OK;
}

sts_status rur_keys_delete(rur_task& task, oid_t tree, Bytes keys, std::span<const oid_t> oids,
                           bool allow_duplicates, uint32_t* done) {
  const TreeShape shape = mir_tree_get_info(task, tree);
  const auto unpacked = unpack_keys(shape, keys, oids.size());
  if (!unpacked) return sts::rvs::INVKEYLEN;
  for (size_t i = 0; i < oids.size(); ++i) {
    const Bytes key = (*unpacked)[i];
    const uint32_t removed = shape.is_dictionary()
                                 ? mir_dict_delete(task, tree, key, oids[i])
                                 : mir_idx_delete(task, tree, key, oids[i], allow_duplicates);
    // 0 means that no entry was removed for this key and value; the deletes before it stand.
    if (removed == 0) return sts::rvs::ENTRYNOTFOUND;
    if (done) ++*done;
  }
  return sts::OK;
}

uint32_t mir_cursor_next(rur_task& task, MIR_CURSOR& cursor) { return step(task, cursor, true); }
uint32_t mir_cursor_prev(rur_task& task, MIR_CURSOR& cursor) { return step(task, cursor, false); }

uint32_t mir_cursor_step(rur_task& task, MIR_CURSOR& cursor) {
  return step(task, cursor, cursor.forward);
}

int mir_cursor_compare(const MIR_CURSOR& cursor, Bytes key) {
  // Passes 0 and not the cursor's value, as the question is about the keys.
  return tree_compare(cursor.shape, cursor.key(), 0, {key});
}

}  // namespace rv
