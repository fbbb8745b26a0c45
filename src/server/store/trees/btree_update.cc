// The changing half of the B+tree. Each change first locks and then pins all the nodes it touches,
// so that whatever can fail has failed before a byte is altered.

#include <algorithm>
#include <vector>

#include "server/objman/key_locks.h"
#include "server/objman/object_access.h"
#include "server/store/trees/btree.h"

namespace rv {
namespace {

// Moves the upper part of `left` into the empty `right`. Returns the entry for their parent; its
// key points into one of the two.
NodeEntry divide(NodeEditor& left, oid_t left_id, NodeEditor& right, oid_t right_id) {
  const uint32_t point = left.split_point();
  NodeEntry separator = left.entry(point);
  if (left.is_leaf()) {
    right.append_from(left, point);
    right.set_previous(left_id);
    right.set_next(left.next());
    left.set_next(right_id);
  } else {
    right.set_first_child(separator.link);
    right.append_from(left, point + 1);
  }
  left.truncate(point);
  separator.link = right_id;
  return separator;
}

NodeEntry with_link(NodeEntry entry, uint32_t link) {
  entry.link = link;
  return entry;
}

void replace_separator(NodeEditor& parent, uint32_t index, const NodeEntry& entry) {
  const oid_t right = parent.child(index + 1);
  parent.erase(index);
  parent.insert(index, with_link(entry, right));
}

void shift_entries(NodeEditor& left, NodeEditor& right, bool to_right) {
  const NodeEditor& taker = to_right ? right : left;
  const uint32_t quota = std::max(1U, (to_right ? left : right).count() / 3);
  for (uint32_t moved = 0; moved < quota && !taker.is_full(); ++moved) {
    if (to_right) {
      right.insert(0, left.entry(left.count() - 1));
      left.truncate(left.count() - 1);
    } else {
      left.append(right.entry(0));
      right.erase(0);
    }
  }
}

// Passes one child from an inner node to its neighbour, the separator going through the parent.
void rotate(NodeEditor& parent, uint32_t index, NodeEditor& left, NodeEditor& right,
            bool to_right) {
  const NodeEntry comes_down = with_link(parent.entry(index), right.child(0));
  const NodeEntry goes_up = to_right ? left.entry(left.count() - 1) : right.entry(0);
  if (to_right) {
    right.insert(0, comes_down);
  } else {
    left.append(comes_down);
  }
  replace_separator(parent, index, goes_up);
  right.set_first_child(goes_up.link);
  if (to_right) {
    left.truncate(left.count() - 1);
  } else {
    right.erase(0);
  }
}

}  // namespace

BTree::Draft::Draft(const NodeFormat& format, WritePin&& write_pin)
    : NodeEditor(format, write_pin.data()), pin(std::move(write_pin)) {}

oid_t BTree::make_root(rur_task& task, const NodeFormat& leaf) {
  Draft root(leaf, pin_new(task, leaf.class_id, rur_page_budget(task)));
  root.clear();
  return root.id();
}

BTree::Draft BTree::create(const NodeFormat& format) {
  Draft draft(format, pin_new(task_, format.class_id, rur_page_budget(task_)));
  draft.clear();
  return draft;
}

BTree::Draft BTree::edit(oid_t node) {
  WritePin pin(task_, rur_obj_pin_update_nocache(task_, node));
  return {pin.header().class_id == shape_.leaf.class_id ? shape_.leaf : shape_.inner,
          std::move(pin)};
}

BTree::Stop BTree::prepare_leaf(const Probe& exact, NodeTest test, NodeRepair repair,
                                std::optional<UpperBound>* upper) {
  rur_task_require_update(task_);
  const Probe key{exact.key};
  if (upper) upper->reset();
  uint32_t level = 0;  // of `here`, below the root
  for (Stop here{shape_.root};; ++level) {
    check_level(here.node, level);
    bool needs_repair;
    Stop below{.parent = here.node};
    std::optional<UpperBound> bound_here;
    {
      const Node node = lock_and_read(here.node);
      needs_repair = (node.*test)();
      if (!node.is_leaf()) {
        below.index = search(node, exact, Side::kAfter);
        below.node = node.child(below.index);
        below.beside_same_key = here.beside_same_key || matches(node, below.index, key) ||
                                matches(node, below.index - 1, key);
        if (upper && below.index < node.count()) {
          const Bytes separator = node.key(below.index);
          bound_here = UpperBound{{separator.begin(), separator.end()}, node.value(below.index)};
        }
      }
    }
    if (needs_repair && (this->*repair)(here)) {
      here = {shape_.root};
      level = UINT32_MAX;  // the next round is at the root again
      if (upper) upper->reset();
    } else if (below.node != 0) {
      // Each level's range lies within its parent's, so the deepest separator is the least.
      if (bound_here) *upper = std::move(bound_here);
      here = below;
    } else {
      lock(here.node, LockMode::kWrite);
      return here;
    }
  }
}

bool BTree::insert(const NodeEntry& entry, bool unique_key) {
  const Probe exact{entry.key, entry.value};
  const Probe rival = unique_key ? Probe{entry.key} : exact;
  return restartable([&] {
    const Stop leaf = prepare_leaf(exact, &NodeView::is_full, &BTree::split);
    if (unique_key && leaf.beside_same_key) {
      // The key's entry may be on the other side of that separator.
      keep_locked(leaf.node);
      if (find(&rival, Side::kBefore, true, true, nullptr, Keep::kNothing) != 0) return false;
    }
    uint32_t position;
    {
      const Node node = read(leaf.node);
      position = search(node, rival, Side::kBefore);
      if (matches(node, position, rival)) return false;
    }
    // The leaf is write-locked: a look-up of the key that comes after this waits for it.
    await_key_readers(entry.key);
    bool root_is_full;
    {
      Draft draft = edit(leaf.node);
      draft.insert(position, entry);
      root_is_full = leaf.node == shape_.root && draft.is_full();
    }
    if (root_is_full) split_root();
    return true;
  });
}

void BTree::insert_ascending(std::span<const NodeEntry> entries, bool unique_key, OnRefusal refusal,
                             size_t& next) {
  bool stopped = false;
  const auto refuse = [&] {
    if (refusal == OnRefusal::kStop) {
      stopped = true;
    } else {
      ++next;
    }
  };
  // What insert() looks for in the way of an entry.
  const auto rival_of = [&](const NodeEntry& entry) {
    return unique_key ? Probe{entry.key} : Probe{entry.key, entry.value};
  };
  while (next < entries.size() && !stopped) {
    restartable([&] {
      const NodeEntry& first = entries[next];
      const Probe rival = rival_of(first);
      std::optional<UpperBound> upper;
      const Stop leaf =
          prepare_leaf({first.key, first.value}, &NodeView::is_full, &BTree::split, &upper);
      if (unique_key && leaf.beside_same_key) {
        // The key's entry may be on the other side of that separator.
        keep_locked(leaf.node);
        if (find(&rival, Side::kBefore, true, true, nullptr, Keep::kNothing) != 0) return refuse();
      }
      {
        const Node node = read(leaf.node);
        if (matches(node, search(node, rival, Side::kBefore), rival)) return refuse();
      }
      await_key_readers(first.key);
      // Below the leaf's bound. In a unique tree an entry of the bound's own key needs the walk of
      // its own, since its rival may lie beyond the bound.
      const auto belongs_here = [&](const NodeEntry& entry) {
        const Probe probe = rival_of(entry);
        return !upper ||
               tree_compare(shape_, upper->key, probe.value != 0 ? upper->value : 0, probe) > 0;
      };
      bool root_is_full;
      {
        Draft draft = edit(leaf.node);
        // The next entry takes the walk that insert() would, unless it ends in this same leaf with
        // nothing to split on the way: the inner nodes have not changed, and the leaf has room.
        // Its keys lie above those of the separators beside that walk, which the first entry's
        // check covered. Nor does an entry go before the one before it, or its rival, so the search
        // starts there: at the leaf's end when the ids of new objects arrive.
        uint32_t low = 0;
        for (bool is_first = true; next < entries.size(); is_first = false) {
          const NodeEntry& entry = entries[next];
          if (!is_first && (draft.is_full() || !belongs_here(entry))) break;
          // No wait with the leaf pinned: an entry whose key is looked at goes in with a walk of
          // its own.
          if (!is_first && key_lock({entry.key}) &&
              rur_key_lock_shared(task_, *key_lock({entry.key}))) {
            break;
          }
          const Probe probe = rival_of(entry);
          const uint32_t position = search(draft, probe, Side::kBefore, low);
          low = position;
          if (matches(draft, position, probe)) {
            refuse();
            if (stopped) break;
            continue;
          }
          draft.insert(position, entry);
          ++next;
        }
        root_is_full = leaf.node == shape_.root && draft.is_full();
      }
      if (root_is_full) split_root();
    });
  }
}

bool BTree::split(const Stop& full) {
  if (full.parent == 0) {
    lock(full.node, LockMode::kWrite);
    split_root();
    return true;
  }
  const oid_t next_leaf = read(full.node).next();
  lock(full.parent, LockMode::kWrite);
  lock(full.node, LockMode::kWrite);
  if (next_leaf != 0) lock(next_leaf, LockMode::kWrite);

  Draft parent = edit(full.parent);
  Draft left = edit(full.node);
  Draft right = create(left.format());
  if (next_leaf != 0) edit(next_leaf).set_previous(right.id());
  parent.insert(full.index, divide(left, left.id(), right, right.id()));
  return true;
}

// The root keeps its id: its entries move into two new children.
void BTree::split_root() {
  std::optional<Node> old_root = read(shape_.root);
  Draft left = create(old_root->format());
  Draft right = create(old_root->format());
  store_bytes(left.pin.data(), 0, old_root->pin.data());
  old_root.reset();
  const NodeEntry separator = divide(left, left.id(), right, right.id());

  keep_locked(shape_.root);
  Draft root(shape_.inner,
             {task_, rur_obj_pin_replace(task_, ObjectSpace::kGeneral, shape_.root,
                                         shape_.inner.class_id, rur_page_budget(task_))});
  root.clear();
  root.set_first_child(left.id());
  root.append(separator);
}

bool BTree::erase(const Probe& exact) {
  return restartable([&] {
    const Stop leaf = prepare_leaf(exact, &NodeView::is_sparse, &BTree::refill);
    uint32_t position;
    {
      const Node node = read(leaf.node);
      position = search(node, exact, Side::kBefore);
      if (!matches(node, position, exact)) return false;
    }
    await_key_readers(exact.key);
    edit(leaf.node).erase(position);
    return true;
  });
}

// False when nothing can be done for the node, which then stays sparse, as a node may. A refill
// waits for no other transaction: the one that holds a sibling may be waiting for a leaf that this
// one has changed, and the two would deadlock over a change that neither asked for.
bool BTree::refill(const Stop& sparse) {
  if (sparse.parent == 0) return false;
  std::optional<Siblings> with_left;
  std::optional<Siblings> with_right;
  bool separator_may_grow;
  {
    const Node parent = read(sparse.parent);
    const auto around = [&](uint32_t index) {
      return Siblings{sparse.parent, index, parent.child(index), parent.child(index + 1)};
    };
    if (sparse.index > 0) with_left = around(sparse.index - 1);
    if (sparse.index < parent.count()) with_right = around(sparse.index);
    separator_may_grow = !shape_.is_dictionary() || !parent.is_full();
  }
  const auto can_lend = [&](oid_t sibling) {
    return lock_at_once(sibling) && read(sibling).can_lend();
  };
  if (separator_may_grow && with_left && can_lend(with_left->left) && borrow(*with_left, true)) {
    return true;
  }
  if (separator_may_grow && with_right && can_lend(with_right->right) &&
      borrow(*with_right, false)) {
    return true;
  }
  return (with_right && merge(*with_right)) || (with_left && merge(*with_left));
}

bool BTree::borrow(const Siblings& pair, bool from_left) {
  for (const oid_t node : {pair.parent, pair.left, pair.right}) {
    if (!lock_at_once(node)) return false;
  }
  Draft parent = edit(pair.parent);
  Draft left = edit(pair.left);
  Draft right = edit(pair.right);
  if (left.is_leaf()) {
    shift_entries(left, right, from_left);
    replace_separator(parent, pair.separator, right.entry(0));
  } else {
    rotate(parent, pair.separator, left, right, from_left);
  }
  return true;
}

bool BTree::merge(const Siblings& pair) {
  for (const oid_t node : {pair.parent, pair.left, pair.right}) {
    if (!lock_at_once(node)) return false;
  }
  if (!read(pair.left).can_absorb(read(pair.right), read(pair.parent).key(pair.separator))) {
    return false;
  }
  const oid_t next_leaf = read(pair.right).next();
  if (next_leaf != 0 && !lock_at_once(next_leaf)) return false;
  {
    Draft parent = edit(pair.parent);
    Draft left = edit(pair.left);
    const Node right = read(pair.right);
    if (next_leaf != 0) edit(next_leaf).set_previous(pair.left);
    if (!left.is_leaf()) left.append(with_link(parent.entry(pair.separator), right.child(0)));
    left.append_from(right, 0);
    left.set_next(next_leaf);
    parent.erase(pair.separator);
  }
  rur_obj_delete_nocache(task_, pair.right);
  return true;
}

void BTree::destroy() {
  rur_task_require_update(task_);
  restartable([&] { lock(shape_.root, LockMode::kWrite); });
  keep_locked(shape_.root);
  destroy(shape_.root, 0);
}

void BTree::destroy(oid_t node, uint32_t level) {
  check_level(node, level);
  const std::vector<oid_t> children = read(node).children();
  for (const oid_t child : children) destroy(child, level + 1);
  rur_obj_delete_nocache(task_, node);
}

}  // namespace rv
