#pragma once

// The stored layouts of tree nodes. Every node begins alike:
//
//   0  u32 previous leaf      4  u32 next leaf      8  u32 entry count      12  entries
//
// Fixed entries (indexes, bags) are key bytes and, except in bags, a u32 value. A node with links
// keeps them after the room for its entries, as a u32 count and that many u32.
//
// Variable entries (dictionaries) are key bytes and a u32 value, packed from the start of a region.
// A directory of count + 1 slots grows down from the region's end: slot i is the u16 offset of
// entry i and, when the node has links, the u32 link before that entry.
//
// An inner node's links are its children, one more than it has entries. A leaf's links are the
// second values of its entries.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/bytes.h"
#include "runtime/ids.h"

namespace rv {

struct NodeFormat {
  oid_t class_id = 0;
  bool is_leaf = false;
  bool has_links = false;

  // Fixed entries; `stride` is 0 when they are variable.
  uint32_t key_length = 0;
  uint32_t stride = 0;
  uint32_t capacity = 0;  // entries of a leaf, links of an inner node
  uint32_t link_offset = 0;

  // Variable entries.
  uint32_t region = 0;
  uint32_t merge_threshold = 0;  // a node with more free bytes than this takes in its neighbour

  bool is_variable() const { return stride == 0; }
};

inline constexpr uint32_t kNodeHeadSize = 12;
// What the longest variable entry takes, with its value and a slot.
inline constexpr uint32_t kLargestEntrySpace = 266;

struct NodeEntry {
  Bytes key;
  uint32_t value = 0;  // in a bag, the id that is also the key
  uint32_t link = 0;   // the child after the entry, or its second value
};

// Reads a node that the caller keeps pinned. Keys point into the node.
class NodeView {
 public:
  NodeView(const NodeFormat& format, Bytes bytes) : format_(&format), bytes_(bytes) {}

  const NodeFormat& format() const { return *format_; }
  bool is_leaf() const { return format_->is_leaf; }
  oid_t previous() const;
  oid_t next() const;
  uint32_t count() const;

  Bytes key(uint32_t index) const;
  uint32_t value(uint32_t index) const;
  // The values of entries [first, first + out.size()), which must exist, into `out`.
  void copy_values(uint32_t first, std::span<uint32_t> out) const;
  NodeEntry entry(uint32_t index) const;
  // Of an inner node: the child before entry `index`; `index` may be count().
  oid_t child(uint32_t index) const;
  // None for a leaf.
  std::vector<oid_t> children() const;

  // Entries, but links for an inner node of fixed entries: what statistics count.
  uint32_t population() const;
  // Might not take one more entry.
  bool is_full() const;
  // Less than a third full.
  bool is_sparse() const;
  // Full enough to give entries to a sparse neighbour rather than be merged with it.
  bool can_lend() const;
  // Whether `right` fits in too, along with the separator when the nodes are inner ones.
  bool can_absorb(const NodeView& right, Bytes separator) const;
  // The first entry that leaves the node when it is split; an inner node's moves up.
  uint32_t split_point() const;

 protected:
  // Where entry `index` starts in the node; for count(), where the entries end.
  size_t entry_offset(uint32_t index) const;
  size_t slot_offset(uint32_t slot) const;
  size_t slot_width() const;
  // Links are numbered as an inner node's: link i + 1 goes with entry i.
  size_t link_offset(uint32_t link) const;
  size_t free_space() const;

 private:
  const NodeFormat* format_;
  Bytes bytes_;
};

// Edits a node that the caller keeps pinned for update. The caller makes sure of the room, and an
// entry given to insert() must not point into this node.
class NodeEditor : public NodeView {
 public:
  NodeEditor(const NodeFormat& format, MutableBytes bytes)
      : NodeView(format, bytes), writable_(bytes) {}

  // Makes the node empty and unchained; an inner node is left with one link, to be set.
  void clear();
  void set_previous(oid_t leaf);
  void set_next(oid_t leaf);
  void set_first_child(oid_t child);

  void insert(uint32_t index, const NodeEntry& entry);
  void append(const NodeEntry& entry) { insert(count(), entry); }
  // Appends the entries of `source` from `first` on.
  void append_from(const NodeView& source, uint32_t first);
  // Removes an entry and the link that goes with it.
  void erase(uint32_t index);
  void truncate(uint32_t new_count) { set_count(new_count); }

 private:
  void set_count(uint32_t new_count);
  void shift(size_t begin, size_t end, ptrdiff_t distance);
  void grow_offsets(uint32_t first_slot, uint32_t last_slot, ptrdiff_t distance);

  MutableBytes writable_;
};

}  // namespace rv
