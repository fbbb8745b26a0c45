// The reading half of the B+tree.

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "server/objman/key_locks.h"
#include "server/objman/lock_cache.h"
#include "server/store/trees/btree.h"

namespace rv {
namespace {

const NodeFormat& format_of(const TreeShape& shape, oid_t class_id) {
  if (class_id == shape.leaf.class_id) return shape.leaf;
  if (class_id == shape.inner.class_id) return shape.inner;
  sts_raise(sts::mir::INVOBJID);
}

bool is_whole_segments(const rvs_key_dsc& dsc, size_t length) {
  size_t offset = 0;
  for (const rvs_key_segment& segment : dsc.used()) {
    if (offset >= length) break;
    offset += segment.size;
  }
  return offset <= length;
}

void put_on_entry(MIR_CURSOR& cursor, oid_t leaf_id, const NodeView& leaf, uint32_t position) {
  const NodeEntry entry = leaf.entry(position);
  store_bytes(cursor.key_bytes, 0, entry.key);
  cursor.key_length = static_cast<uint16_t>(entry.key.size());
  cursor.value = entry.value;
  cursor.second_value = entry.link;
  cursor.leaf = leaf_id;
  cursor.position = position;
  cursor.place = MIR_CURSOR::Place::kOnEntry;
}

// BTree::search() for keys of one number: the probe's is read once, and each entry's in place.
template <typename Number>
uint32_t search_numbers(const NodeView& node, const Probe& probe, bool ascending, bool after,
                        uint32_t low) {
  Number wanted;
  std::memcpy(&wanted, probe.key.data(), sizeof wanted);
  uint32_t high = node.count();
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    Number number;
    std::memcpy(&number, node.key(middle).data(), sizeof number);
    int order = int{number > wanted} - int{number < wanted};
    if (!ascending) order = -order;
    if (order == 0 && probe.value != 0) {
      order = rvs_index_key_number_compare(node.value(middle), probe.value);
    }
    if (order < 0 || (order == 0 && after)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Whether a segment's equal values are equal bytes, for the tree's order and for a scan's range
// alike. Not so for floating-point numbers, whose two zeros are equal and whose NaN is equal to
// every number, nor for the last byte of a string of 16-bit units of an odd size, which the range
// leaves out.
bool segment_is_bytes(const rvs_key_segment& segment) {
  switch (segment.comparison) {
    case ComparisonClass::kSigned:
    case ComparisonClass::kUnsigned:
    case ComparisonClass::kTimestamp:
      return segment.type != SegmentType::kFloat && segment.type != SegmentType::kDouble;
    case ComparisonClass::kBytes:
      return segment.type == SegmentType::kString && !(segment.is_utf16() && segment.size % 2 != 0);
    default:
      return false;
  }
}

// Whether equal keys of the tree are equal bytes, or are once a string index's are made whole
// units: in an index of numbers, times and strings, and in a string index, whose keys compare by
// their content and then by their length.
bool keys_are_bytes(const TreeShape& shape) {
  if (shape.is_dictionary()) return shape.string_index;
  const bool index = shape.leaf.class_id == node_class::kIndexLeaf ||
                     shape.leaf.class_id == node_class::kIndexLinkedLeaf;
  return index && std::ranges::all_of(shape.dsc.used(), segment_is_bytes);
}

void put_past_end(MIR_CURSOR& cursor, bool forward) {
  cursor.value = cursor.second_value = cursor.leaf = cursor.position = 0;
  cursor.key_length = 0;
  cursor.place = forward ? MIR_CURSOR::Place::kAfterLast : MIR_CURSOR::Place::kBeforeFirst;
}

}  // namespace

int tree_compare(const TreeShape& shape, Bytes key, uint32_t value, const Probe& probe) {
  if (probe.value == 0) value = 0;
  if (shape.is_dictionary()) {
    return mir_vkey_compare(shape.program, key, probe.key, value, probe.value);
  }
  // The program fuses neighbouring strings into one run, and would take a key that ends between
  // them for one that is cut short.
  if (probe.key.size() < key.size() && is_whole_segments(shape.dsc, probe.key.size())) {
    return mir_key_compare_prefix(shape.program, key, probe.key);
  }
  return mir_key_compare(shape.program, key, probe.key, value, probe.value);
}

BTree::Node::Node(const TreeShape& shape, ReadPin&& read_pin)
    : NodeView(format_of(shape, read_pin.header().class_id), read_pin.data()),
      pin(std::move(read_pin)) {}

BTree::BTree(rur_task& task, const TreeShape& shape)
    : task_(task),
      shape_(shape),
      view_(task),
      lone_integer_(shape.is_dictionary() ? std::nullopt : mir_key_lone_integer(shape.program)),
      has_key_locks_(keys_are_bytes(shape)) {}

BTree::~BTree() { rur_lockcache_flush(task_); }

void BTree::lock(oid_t node, LockMode mode) {
  if (!task_.takes_locks() || task_.unlocked_reads) return;
  const NodeLock outcome = mode == LockMode::kRead ? rur_obj_lock_read_cached(task_, node)
                                                   : rur_obj_lock_write_cached(task_, node);
  if (outcome == NodeLock::kRestart) throw Restart();
}

bool BTree::lock_at_once(oid_t node) {
  if (!task_.takes_locks() || task_.unlocked_reads) return true;
  return rur_obj_try_lock_write_cached(task_, node) != NodeLock::kBusy;
}

void BTree::keep_locked(oid_t node) { rur_lockcache_forget(task_, node); }

std::optional<oid_t> BTree::key_lock(const Probe& probe) const {
  if (!has_key_locks_) return std::nullopt;
  if (!shape_.is_dictionary()) {
    if (probe.key.size() != shape_.leaf.key_length) return std::nullopt;
    return rur_key_lock_id(shape_.root, probe.key);
  }
  // Every key of a string index is whole. Units compare whole, so keys that differ only in an odd
  // last byte are equal: the lock leaves it out and covers them all. A key cut to its segment is
  // the key of every string that begins with it, and so is its lock.
  Bytes key = probe.key;
  if (shape_.dsc.segments[0].is_utf16() && key.size() % 2 != 0) key = key.first(key.size() - 1);
  return rur_key_lock_id(shape_.root, key);
}

void BTree::await_key_readers(Bytes key) {
  const std::optional<oid_t> lock = key_lock({key});
  if (lock && rur_key_lock_await(task_, *lock) == NodeLock::kRestart) throw Restart();
}

BTree::Node BTree::read(oid_t node) {
  // A read for update locks for writing also the leaves that a scan reaches without the cache, or
  // a removal that looked at one would later wait for every other reader of it.
  if (!task_.update_lock_mode || task_.unlocked_reads)
    return {shape_, pin_for_reading(task_, node)};
  const uint8_t* object = nullptr;
  const sts_status status = rur_obj_pin_try(task_, ObjectSpace::kGeneral, node, object, true);
  if (failed(status)) sts_raise(status, node);
  return {shape_, {task_, object}};
}

BTree::Node BTree::lock_and_read(oid_t node) {
  lock(node, LockMode::kRead);
  return read(node);
}

uint32_t BTree::search(const NodeView& node, const Probe& probe, Side side, uint32_t low) const {
  if (lone_integer_ && probe.key.size() == node.format().key_length) {
    const auto numbers = [&]<typename Number>(Number) -> std::optional<uint32_t> {
      if (probe.key.size() != sizeof(Number)) return std::nullopt;
      return search_numbers<Number>(node, probe, lone_integer_->ascending, side == Side::kAfter,
                                    low);
    };
    std::optional<uint32_t> position;
    switch (lone_integer_->type) {
      case SegmentType::kInt32:
        position = numbers(int32_t{});
        break;
      case SegmentType::kUInt32:
        position = numbers(uint32_t{});
        break;
      case SegmentType::kInt64:
        position = numbers(int64_t{});
        break;
      case SegmentType::kUInt64:
        position = numbers(uint64_t{});
        break;
      default:
        break;
    }
    if (position) return *position;
  }
  uint32_t high = node.count();
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const int order =
        tree_compare(shape_, node.key(middle), probe.value ? node.value(middle) : 0, probe);
    if (order < 0 || (order == 0 && side == Side::kAfter)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

bool BTree::matches(const NodeView& node, uint32_t index, const Probe& probe) const {
  return index < node.count() &&
         tree_compare(shape_, node.key(index), node.value(index), probe) == 0;
}

void BTree::damaged_at(oid_t node) const { sts_raise(sts::mir::TREEDAMAGED, shape_.root, node); }

void BTree::check_level(oid_t node, uint32_t level) const {
  if (level >= kMostLevels) damaged_at(node);
}

void BTree::LeafRun::step_to(oid_t leaf) {
  if (leaf == kept_) sts_raise(sts::mir::TREEDAMAGED, root_, leaf);
  if (++steps_ == limit_) {
    kept_ = leaf;
    limit_ *= 2;
    steps_ = 0;
  }
}

// A floor with a value of 0 equals every entry of its key, which may then follow it.
void BTree::check_beyond(const Node& leaf, uint32_t index, const Probe& floor, bool forward) const {
  const int order = tree_compare(shape_, leaf.key(index), leaf.value(index), floor);
  const int beyond = forward ? order : -order;
  if (beyond < 0 || (beyond == 0 && floor.value != 0)) damaged_at(leaf.pin.oid());
}

BTree::Node BTree::find_leaf(const Probe* probe, Side side) {
  for (auto [id, level] = std::pair{shape_.root, uint32_t{0}};; ++level) {
    check_level(id, level);
    Node node = lock_and_read(id);
    if (node.is_leaf()) return node;
    const uint32_t end = side == Side::kBefore ? 0 : node.count();
    id = node.child(probe ? search(node, *probe, side) : end);
  }
}

// Finds the gap between entries that the probe and the side name, and takes the entry just after or
// just before it. That entry may lie in a neighbouring leaf, and leaves may be empty.
uint32_t BTree::find(const Probe* probe, Side side, bool forward, bool equal_only,
                     MIR_CURSOR* cursor, Keep keep) {
  // The caller holds every key that the answer can be.
  const bool keys_held = keep == Keep::kAnswer && task_.keys_locked && has_key_locks_;
  const bool of_one_key = keep == Keep::kAnswer && probe && (equal_only || task_.key_lookup);
  const std::optional<oid_t> key =
      of_one_key && !keys_held ? key_lock(*probe) : std::optional<oid_t>();
  // A read for update of one key holds the key for itself before it looks, so that two that look
  // for one key and then insert or delete it wait for each other here, and it walks as a plain
  // look-up does: no leaf stays locked for a key that it did not ask for. Nothing is pinned yet.
  std::optional<ScopedValue<bool>> plain_reads;
  if ((key || keys_held) && task_.update_lock_mode && !task_.unlocked_reads) {
    if (key) (void)rur_key_lock_own(task_, *key, shape_.root);
    plain_reads.emplace(task_.update_lock_mode, false);
  }
  // Without a key lock the answer is kept by every leaf from the gap to the entry taken, found or
  // not: an insertion into that gap goes into one of them, whichever side of the entries it lies
  // on. Each is kept as soon as it is reached, so that a long walk over empty leaves cannot push
  // the first out of the cache.
  const bool keeps_leaves = keep == Keep::kAnswer && !key && !keys_held;
  std::optional<Node> leaf = find_leaf(probe, side);
  if (keeps_leaves) keep_locked(leaf->pin.oid());
  const auto near_end = [&] { return forward ? 0 : leaf->count(); };
  uint32_t gap = probe ? search(*leaf, *probe, side) : near_end();
  LeafRun run(shape_.root, leaf->pin.oid());
  bool moved = false;
  while (gap == (forward ? leaf->count() : 0)) {
    const oid_t neighbour = forward ? leaf->next() : leaf->previous();
    if (neighbour == 0) break;
    run.step_to(neighbour);
    leaf.reset();
    leaf.emplace(lock_and_read(neighbour));
    if (keeps_leaves) keep_locked(leaf->pin.oid());
    gap = near_end();
    moved = true;
  }

  const uint32_t position = forward ? gap : gap - 1;
  const bool found = position < leaf->count() && (!equal_only || matches(*leaf, position, *probe));
  // An entry of a neighbour lies beyond the probe, or the walk would hand out again what it has
  // passed; one equal to it may follow only where the side takes equal entries.
  if (found && moved && probe) {
    const int order = tree_compare(shape_, leaf->key(position), leaf->value(position), *probe);
    const bool takes_equal = (side == Side::kBefore) == forward;
    if ((forward ? order : -order) < (takes_equal ? 0 : 1)) damaged_at(leaf->pin.oid());
  }
  if (key) {
    // The key alone stays as it was found, present or absent; the leaves go with the cache.
    rur_key_lock_read(task_, *key);
  }
  if (cursor && found) put_on_entry(*cursor, leaf->pin.oid(), *leaf, position);
  if (cursor && !found) put_past_end(*cursor, forward);
  return found ? leaf->value(position) : 0;
}

uint32_t BTree::seek(const Probe& probe, KeyOperator op, MIR_CURSOR* cursor) {
  using enum KeyOperator;
  if (!is_search_operator(static_cast<uint32_t>(op))) sts_raise(sts::mir::INVCOMPTYP);
  const Side side = op == GT || op == LE ? Side::kAfter : Side::kBefore;
  const bool forward = op != LE && op != LT;
  return restartable([&] { return find(&probe, side, forward, op == EQ, cursor, Keep::kAnswer); });
}

uint32_t BTree::seek_end(bool first, MIR_CURSOR* cursor) {
  const Side side = first ? Side::kBefore : Side::kAfter;
  return restartable([&] { return find(nullptr, side, first, false, cursor, Keep::kAnswer); });
}

bool BTree::lock_keys(std::span<const Bytes> keys) {
  if (!has_key_locks_ || shape_.is_dictionary()) return false;
  if (std::ranges::any_of(keys, [&](Bytes key) { return key.size() != shape_.leaf.key_length; })) {
    return false;
  }
  if (!task_.takes_locks() || task_.unlocked_reads) return true;
  for (const Bytes key : keys) {
    const std::optional<oid_t> lock = key_lock({key});
    if (task_.update_lock_mode) {
      (void)rur_key_lock_own(task_, *lock, shape_.root);
    } else {
      rur_key_lock_read(task_, *lock);
    }
  }
  return true;
}

bool BTree::is_empty() {
  return restartable(
             [&] { return find(nullptr, Side::kBefore, true, false, {}, Keep::kNothing); }) == 0;
}

// The quick way, open while the cursor's entry is where it was and has a neighbour in its leaf.
bool BTree::step_within_leaf(MIR_CURSOR& cursor, bool forward) {
  // Its pin would lock the leaf until the transaction ends.
  if ((task_.key_lookup || task_.keys_locked) && has_key_locks_ && task_.takes_locks()) {
    return false;
  }
  const uint8_t* object = nullptr;
  const sts_status status = rur_obj_pin_try(task_, ObjectSpace::kGeneral, cursor.leaf, object);
  if (status == sts::rur::OBJNOTFOUND || status == sts::rur::OBJDELETED) return false;
  if (failed(status)) sts_raise(status, cursor.leaf);
  const Node leaf(shape_, {task_, object});
  const uint32_t here = cursor.position;
  const uint32_t there = forward ? here + 1 : here - 1;
  if (!leaf.is_leaf() || std::max(here, there) >= leaf.count() ||
      leaf.value(here) != cursor.value || !std::ranges::equal(leaf.key(here), cursor.key())) {
    return false;
  }
  put_on_entry(cursor, cursor.leaf, leaf, there);
  return true;
}

uint32_t BTree::step(MIR_CURSOR& cursor, bool forward) {
  if (!cursor.on_entry()) {
    const bool at_start = (cursor.place == MIR_CURSOR::Place::kBeforeFirst) == forward;
    return at_start ? seek_end(forward, &cursor) : 0;
  }
  if (step_within_leaf(cursor, forward)) return cursor.value;
  return seek({cursor.key(), cursor.value}, forward ? KeyOperator::GT : KeyOperator::LT, &cursor);
}

void BTree::scan(const std::optional<Probe>& after, const LeafVisitor& visit) {
  std::optional<Node> leaf = restartable(
      [&] { return after ? find_leaf(&*after, Side::kAfter) : find_leaf(nullptr, Side::kBefore); });
  // From here on every leaf stays locked, which keeps its link to the next one good.
  keep_locked(leaf->pin.oid());
  rur_lockcache_flush(task_);
  uint32_t first = after ? search(*leaf, *after, Side::kAfter) : 0;
  LeafRun run(shape_.root, leaf->pin.oid());
  // The last entry passed, below every entry still to come.
  std::vector<uint8_t> floor_key;
  std::optional<Probe> floor;
  if (after) {
    floor_key.assign(after->key.begin(), after->key.end());
    floor = Probe{floor_key, after->value};
  }
  while (visit(*leaf, first) && leaf->next() != 0) {
    if (leaf->count() > first) {
      const Bytes last = leaf->key(leaf->count() - 1);
      floor_key.assign(last.begin(), last.end());
      floor = Probe{floor_key, leaf->value(leaf->count() - 1)};
    }
    const oid_t next = leaf->next();
    run.step_to(next);
    leaf.reset();
    leaf.emplace(read(next));
    if (floor && leaf->count() != 0) check_beyond(*leaf, 0, *floor, true);
    first = 0;
  }
}

uint32_t BTree::count_entries() {
  uint32_t count = 0;
  scan(std::nullopt, [&](const NodeView& leaf, uint32_t) {
    count += leaf.count();
    return true;
  });
  return count;
}

uint32_t BTree::estimate() {
  const rur_unlocked_reads unlocked(task_);
  constexpr uint64_t kMost = std::numeric_limits<uint32_t>::max();
  uint64_t product = 1;
  for (auto [id, level] = std::pair{shape_.root, uint32_t{0}};; ++level) {
    check_level(id, level);
    std::optional<Node> node;
    try {
      node.emplace(read(id));
    } catch (const sts_error& error) {
      // Without locks the walk can find that a commit has just merged the node away. An estimate
      // of what it has seen so far will do.
      const bool gone =
          error.status() == sts::rur::OBJNOTFOUND || error.status() == sts::rur::OBJDELETED;
      if (!gone || id == shape_.root) throw;
      return static_cast<uint32_t>(product);
    }
    product = std::min(product * node->population(), kMost);
    if (node->is_leaf() || product == 0) return static_cast<uint32_t>(product);
    id = node->child(shape_.is_dictionary() ? 1 : 0);
  }
}

mir_stats BTree::stats(oid_t probe) {
  mir_stats stats;
  add_stats(shape_.root, 0, probe, stats);
  return stats;
}

void BTree::add_stats(oid_t id, uint32_t level, oid_t probe, mir_stats& stats) {
  check_level(id, level);
  std::vector<oid_t> children;
  {
    const Node node = read(id);
    stats.entries += node.population();
    ++(node.is_leaf() ? stats.leaves : stats.inner_nodes);
    children = node.children();
  }
  stats.depth = std::max(stats.depth, level);
  if (id == probe) stats.found = 1;
  for (const oid_t child : children) add_stats(child, level + 1, probe, stats);
}

// The leaves' own links are followed too: a leaf that only its neighbour still names was lost as
// much as one that its parent names.
void BTree::survey(TreeSurvey& survey) {
  std::unordered_set<oid_t> met;
  std::vector<oid_t> to_visit = {shape_.root};
  while (!to_visit.empty()) {
    const oid_t id = to_visit.back();
    to_visit.pop_back();
    if (!met.insert(id).second) continue;
    survey.nodes.push_back(id);
    if (!rur_obj_exists(task_, ObjectSpace::kGeneral, id)) {
      survey.missing.push_back(id);
      continue;
    }
    const Node node = read(id);
    for (const oid_t child : node.children()) to_visit.push_back(child);
    if (!node.is_leaf()) continue;
    for (uint32_t i = 0; i < node.count(); ++i) survey.values.push_back(node.value(i));
    for (const oid_t neighbour : {node.previous(), node.next()}) {
      if (neighbour != 0) to_visit.push_back(neighbour);
    }
  }
  if (survey.missing.empty()) survey.disorder = find_disorder();
}

// A file that lost a page can serve an older version of a node in place of the one lost: all the
// nodes are there, but links or keys disagree, and a walk that trusts them may never end. The tree
// is walked in key order, each node at most once and no deeper than a tree can grow: every node is
// reached from one parent only, every entry lies between its separators, at or above the one
// before, and the leaves' links chain them in that order, from none to none.
std::string BTree::find_disorder() {
  using Key = std::optional<std::vector<uint8_t>>;
  struct Visit {
    oid_t id;
    Key low;   // every entry is at or above it
    Key high;  // and at or below it
    uint32_t level;
  };
  const auto outside = [&](Bytes key, const Key& bound, int side) {
    return bound && side * tree_compare(shape_, key, 0, Probe{*bound}) < 0;
  };
  std::unordered_set<oid_t> met;
  std::vector<Visit> to_visit = {{shape_.root, {}, {}, 0}};
  std::optional<uint32_t> leaf_level;
  oid_t previous = 0;  // the leaf before, in key order
  oid_t link_on = 0;   // where it links on to
  Key last;            // its last key
  while (!to_visit.empty()) {
    const Visit visit = std::move(to_visit.back());
    to_visit.pop_back();
    if (!met.insert(visit.id).second) {
      return sts_format("node 0x%x is reached from two places", visit.id);
    }
    std::optional<Node> read_node;
    try {
      read_node.emplace(read(visit.id));
    } catch (const sts_error& error) {
      return sts_format("node 0x%x cannot be read (%s)", visit.id, sts_msg(error.status()));
    }
    const Node& node = *read_node;
    if (!node.is_leaf()) {
      if (visit.level + 1 >= kMostLevels) {
        return sts_format("node 0x%x lies deeper than %u levels", visit.id, kMostLevels);
      }
      // Pushed last to first, so that the first child is visited first.
      for (uint32_t i = node.count() + 1; i-- > 0;) {
        Key low = visit.low;
        Key high = visit.high;
        if (i > 0) low.emplace(node.key(i - 1).begin(), node.key(i - 1).end());
        if (i < node.count()) high.emplace(node.key(i).begin(), node.key(i).end());
        to_visit.push_back({node.child(i), std::move(low), std::move(high), visit.level + 1});
      }
      continue;
    }
    if (leaf_level && *leaf_level != visit.level) {
      return sts_format("leaf 0x%x lies at level %u, and the leaves before it at level %u",
                        visit.id, visit.level, *leaf_level);
    }
    leaf_level = visit.level;
    if (node.previous() != previous || link_on != (previous == 0 ? 0 : visit.id)) {
      return sts_format(
          "leaf 0x%x follows leaf 0x%x, which links on to 0x%x, and links back to "
          "0x%x",
          visit.id, previous, link_on, node.previous());
    }
    for (uint32_t i = 0; i < node.count(); ++i) {
      const Bytes key = node.key(i);
      if (outside(key, visit.low, 1) || outside(key, visit.high, -1) || outside(key, last, 1)) {
        return sts_format("entry %u of leaf 0x%x is out of the order of the keys", i, visit.id);
      }
      last.emplace(key.begin(), key.end());
    }
    previous = visit.id;
    link_on = node.next();
  }
  if (link_on != 0) {
    return sts_format("the last leaf 0x%x links on to 0x%x", previous, link_on);
  }
  return {};
}

}  // namespace rv
