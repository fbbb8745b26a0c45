#pragma once

// The tree of a multi-page value. Fragments are level 0, and a node of level n lists children of
// level n - 1. Everything is packed to the left, so the length alone fixes the tree's shape.

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/objman/object_access.h"

namespace rv {

// The root or an inner node. Stored as u32 words: covered, the number of children, their ids.
struct OBJ_LARGE_VALUE {
  uint32_t covered = 0;  // bytes of the value below it
  std::vector<oid_t> children;

  // Nothing when the bytes are not a node.
  static std::optional<OBJ_LARGE_VALUE> decode(Bytes bytes);
  uint32_t encoded_size() const;
  void encode(MutableBytes bytes) const;
};

class ValueGeometry {
 public:
  explicit ValueGeometry(uint32_t page_budget);

  // The bytes under a full piece of that level.
  uint64_t span(uint32_t level) const;
  // The pieces of that level that `length` bytes take.
  uint32_t count(uint64_t length, uint32_t level) const;
  // The level of the root.
  uint32_t depth(uint32_t length) const;
  // All the pieces below a root of that level.
  uint32_t pieces(uint32_t length, uint32_t root_level) const;

 private:
  uint32_t fragment_size_;
  uint32_t fan_out_;
};

struct ValueObject {
  ObjectSpace space;
  oid_t oid;
  oid_t class_id;
};

// As an old length: nothing of the old version is of use.
inline constexpr uint32_t kNoLength = 0xFFFFFFFF;

// Pins a new version of an object. It has the old bytes if the length stays, else zeros.
WritePin pin_resized(rur_task& task, const ValueObject& object, uint32_t old_length,
                     uint32_t length);

// The operations on a tree. The caller holds the lock of the root's object, which covers the rest.
class LargeValue {
 public:
  // Bytes to write, and the length that the value has afterwards. Unless that length stays as it
  // is, the value ends with these bytes.
  struct Change {
    Bytes data;
    uint32_t offset;
    uint32_t length;
  };

  explicit LargeValue(rur_task& task);

  // These two return rur::EXCSURROGATE when the ids have run out.
  sts_status create(const ValueObject& object, Bytes data);
  sts_status update(const ValueObject& object, OBJ_LARGE_VALUE root, uint32_t old_slot_length,
                    const Change& change);

  // The root, not yet stored, of a value that is about to outgrow its page.
  OBJ_LARGE_VALUE start(Bytes head);

  // The range lies within the value.
  void read(const OBJ_LARGE_VALUE& root, uint32_t offset, MutableBytes buffer);
  // Deletes all that is below the root.
  void destroy(const OBJ_LARGE_VALUE& root);
  // Adds the ids of all the pieces below the root to `pieces`, nodes and fragments. Raises what
  // reaching one of them meets, as when a page has gone with it.
  void list(const OBJ_LARGE_VALUE& root, std::vector<oid_t>& pieces);
  // Deletes what is still there below the root of a value that has lost some of its pieces.
  void destroy_remains(const OBJ_LARGE_VALUE& root);

 private:
  // Where a piece is in the tree, and the length of its slot: none when it does not exist yet.
  struct Piece {
    ValueObject object;
    uint32_t level;
    uint64_t base;
    std::optional<uint32_t> slot_length;
  };

  OBJ_LARGE_VALUE read_node(oid_t oid);
  void read_below(const OBJ_LARGE_VALUE& node, uint32_t level, uint64_t offset,
                  MutableBytes buffer);
  void destroy_piece(oid_t oid, uint32_t level);
  void list_below(const OBJ_LARGE_VALUE& node, uint32_t level, std::vector<oid_t>& pieces);
  void destroy_remains_of(oid_t oid, uint32_t level);
  void change_depth(OBJ_LARGE_VALUE& root, uint32_t from, uint32_t to);
  sts_status reserve_ids(uint32_t count);
  WritePin pin(const Piece& piece, uint32_t length);
  void write_node(const Piece& piece, OBJ_LARGE_VALUE node, const Change& change);
  void write_fragment(const Piece& piece, const Change& change);

  rur_task& task_;
  const ValueGeometry geometry_;
  oid_t last_id_ = 0;  // the last one used of the reserved block
};

}  // namespace rv
