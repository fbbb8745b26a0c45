#pragma once

// The B+tree behind indexes, dictionaries and bags. See README.md for its invariants and locking.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/objman/lock_wait.h"
#include "server/objman/object_access.h"
#include "server/objman/task.h"
#include "server/store/trees/cursor.h"
#include "server/store/trees/key_program.h"
#include "server/store/trees/tree_shape.h"

namespace rv {

// The class of a tree or bag node.
namespace node_class {
inline constexpr oid_t kIndexInner = 10;
inline constexpr oid_t kIndexLeaf = 11;
inline constexpr oid_t kIndexLinkedLeaf = 16;
inline constexpr oid_t kDictionaryInner = 19;
inline constexpr oid_t kDictionaryLeaf = 20;
inline constexpr oid_t kDictionaryLinkedLeaf = 21;
inline constexpr oid_t kBagInner = 22;
inline constexpr oid_t kBagLeaf = 23;
}  // namespace node_class

inline ReadPin pin_for_reading(rur_task& task, oid_t oid) {
  return {task, rur_obj_pin_read(task, ObjectSpace::kGeneral, oid)};
}

inline WritePin pin_new(rur_task& task, oid_t class_id, size_t size) {
  return {task, rur_obj_alloc(task, ObjectSpace::kGeneral, class_id, size)};
}

// A place in the order of entries. With a value of 0 it equals every entry of its key.
struct Probe {
  Bytes key;
  uint32_t value = 0;
};

// The sign of an entry minus a probe.
int tree_compare(const TreeShape& shape, Bytes key, uint32_t value, const Probe& probe);

// One operation's access to a tree. Its short node locks end with it.
//
// A file that lost a page can serve an older version of a node in place of the one lost, whose
// links lead back to where a walk has been, or to entries below those it has passed. Every walk is
// bounded all the same: it goes no deeper than a tree can grow, meets each leaf of a run along the
// links once, and finds their entries ascending in the walk's direction. A walk that cannot is
// stopped with mir::TREEDAMAGED, naming the tree's root and the node.
class BTree {
 public:
  // Gets a leaf and the first position of interest in it; returns whether to go on.
  using LeafVisitor = std::function<bool(const NodeView& leaf, uint32_t first)>;

  // Makes the empty leaf that a new tree has for its root.
  static oid_t make_root(rur_task& task, const NodeFormat& leaf);

  // No tree of a datafile's ids grows deeper.
  static constexpr uint32_t kMostLevels = 32;

  BTree(rur_task& task, const TreeShape& shape);
  ~BTree();

  // These return the value of the entry found, or 0, and leave the cursor on that entry or past the
  // end that the search ran towards.
  uint32_t seek(const Probe& probe, KeyOperator op, MIR_CURSOR* cursor = nullptr);
  uint32_t seek_end(bool first, MIR_CURSOR* cursor = nullptr);
  uint32_t step(MIR_CURSOR& cursor, bool forward);

  // Visits the leaves in order, from the first entry above `after`, or from the very first.
  void scan(const std::optional<Probe>& after, const LeafVisitor& visit);

  // False when the pair is there already or, with `unique_key`, any entry of its key.
  bool insert(const NodeEntry& entry, bool unique_key);
  // What insert_ascending() does with an entry that insert() would refuse.
  enum class OnRefusal { kPassOver, kStop };
  // Inserts entries given in ascending order as insert() does one after the other, and leaves the
  // same tree; the run of them that falls into one leaf goes in after one walk. Starts at `next`
  // and moves it past each entry dealt with, also when a failure is raised; with kStop the first
  // refusal ends the work, `next` on the refused entry.
  void insert_ascending(std::span<const NodeEntry> entries, bool unique_key, OnRefusal refusal,
                        size_t& next);
  // Removes the entry equal to `exact`, of which there is at most one; false when there is none.
  bool erase(const Probe& exact);
  // Deletes every node.
  void destroy();

  // See mir_tree_lock_keys().
  bool lock_keys(std::span<const Bytes> keys);

  bool is_empty();
  uint32_t count_entries();
  uint32_t estimate();
  mir_stats stats(oid_t probe);
  // See mir_tree_survey().
  void survey(TreeSurvey& survey);

 private:
  // Thrown by lock() after a wait: what the walk has seen so far may be out of date.
  struct Restart {};
  // Which side of the entries equal to a probe a search ends on.
  enum class Side { kBefore, kAfter };

  // A read-pinned node.
  struct Node : NodeView {
    Node(const TreeShape& shape, ReadPin&& read_pin);
    ReadPin pin;
  };
  // A node pinned for update.
  struct Draft : NodeEditor {
    Draft(const NodeFormat& format, WritePin&& write_pin);
    oid_t id() const { return pin.oid(); }
    WritePin pin;
  };
  // A node that a walk has reached, and how.
  struct Stop {
    oid_t node = 0;
    oid_t parent = 0;  // 0 for the root
    uint32_t index = 0;
    bool beside_same_key = false;  // a separator next to the path has the probe's key
  };
  // Two neighbours, and the entry of their parent that separates them.
  struct Siblings {
    oid_t parent;
    uint32_t separator;
    oid_t left;
    oid_t right;
  };
  // Stops a run along the leaves' links that comes back to a leaf it has met. It keeps one leaf,
  // and moves it on at each power of two steps, so that a loop is met within twice its length
  // after the run has entered it, with nothing kept but that leaf.
  class LeafRun {
   public:
    LeafRun(oid_t root, oid_t first) : root_(root), kept_(first) {}
    void step_to(oid_t leaf);

   private:
    oid_t root_;
    oid_t kept_;
    uint64_t steps_ = 0;
    uint64_t limit_ = 1;
  };

  // Raises mir::TREEDAMAGED.
  [[noreturn]] void damaged_at(oid_t node) const;
  // Raises it at the node of a descent that goes deeper than a tree can grow.
  void check_level(oid_t node, uint32_t level) const;
  // Raises it when the entry of the leaf does not lie beyond `floor`, the last entry that the walk
  // has passed, in the walk's direction.
  void check_beyond(const Node& leaf, uint32_t index, const Probe& floor, bool forward) const;

  using NodeTest = bool (NodeView::*)() const;
  using NodeRepair = bool (BTree::*)(const Stop&);

  template <class Walk>
  auto restartable(Walk walk) {
    for (;;) {
      try {
        return walk();
      } catch (const Restart&) {
        continue;
      }
    }
  }

  // No pin may be held across lock(), which can wait.
  void lock(oid_t node, LockMode mode);
  // The write lock, unless that means a wait: then false, and nothing has changed.
  bool lock_at_once(oid_t node);
  void keep_locked(oid_t node);
  Node read(oid_t node);
  Node lock_and_read(oid_t node);
  Draft edit(oid_t node);
  Draft create(const NodeFormat& format);

  // The first entry from `low` on that the probe does not pass, or count().
  uint32_t search(const NodeView& node, const Probe& probe, Side side, uint32_t low = 0) const;
  bool matches(const NodeView& node, uint32_t index, const Probe& probe) const;
  // A null probe lies before, or after, every entry.
  Node find_leaf(const Probe* probe, Side side);
  enum class Keep { kAnswer, kNothing };
  uint32_t find(const Probe* probe, Side side, bool forward, bool equal_only, MIR_CURSOR* cursor,
                Keep keep);
  bool step_within_leaf(MIR_CURSOR& cursor, bool forward);
  void add_stats(oid_t node, uint32_t level, oid_t probe, mir_stats& stats);
  // What breaks the order of a tree whose nodes are all there, or nothing (survey()).
  std::string find_disorder();

  // The lock of the probe's key when it names one whole key of an index, which a look-up takes in
  // place of its leaf's and a change waits for (key_locks.h).
  std::optional<oid_t> key_lock(const Probe& probe) const;
  // Before a change of the key: raises Restart when it had to wait.
  void await_key_readers(Bytes key);

  // The least separator above the leaf that a walk reached: every entry of the leaf is below it.
  struct UpperBound {
    std::vector<uint8_t> key;
    uint32_t value = 0;
  };

  // Walks to the leaf where `exact` belongs, and write-locks it. On the way each node that fails
  // `test` is offered to `repair`. With `upper`, sets it to the leaf's bound, or resets it when the
  // leaf is the last.
  Stop prepare_leaf(const Probe& exact, NodeTest test, NodeRepair repair,
                    std::optional<UpperBound>* upper = nullptr);
  bool split(const Stop& full);
  void split_root();
  // These two give up when a node that they would change is another transaction's.
  bool refill(const Stop& sparse);
  bool borrow(const Siblings& pair, bool from_left);
  bool merge(const Siblings& pair);
  void destroy(oid_t node, uint32_t level);

  rur_task& task_;
  const TreeShape& shape_;
  const rur_stable_view view_;
  // For the searches of an index whose keys are one number.
  const std::optional<LoneInteger> lone_integer_;
  // Whether equal keys of the tree are equal bytes: those of an index of numbers and times.
  const bool has_key_locks_;
};

}  // namespace rv
