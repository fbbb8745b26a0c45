// OOS_WRITE_STREAM, the records in which a client sends the changes of a transaction. A stream
// holds records of one kind and is cut into chunks. Packed, little-endian; every record begins with
// an id that is not 0. A "part" is a u32 length and a section (mob_image.h); a "list" is a u32
// count and that many u32 object ids.
//
//   create       object id, class id, attribute part, relationship part (its length may be 0)
//   update       object id, then  u8 1, attribute part
//                             or  u8 2, relationship part
//                             or  u8 3, attribute part, relationship part
//                             or  {u8 operation, relationship id, list}..., u8 0
//   class        class id, {u8 operation, list}..., u8 0
//   entry point  attribute id, u8 unique flag,
//                {u8 'c', u16 key length, key, {u8 operation, class id, list}..., u8 0}..., u8 0
//
// A chunk may end between any two fields and anywhere inside a section or the ids of a list. It
// may not end inside another u32 field, nor between the marker of a key and the key's last byte.
#pragma once

#include <cstdint>

namespace rv {

// Chosen by the function that carries the chunks.
enum class RecordKind {
  kCreate,      // rvs_mob_create_many
  kUpdate,      // rvs_mob_update_many
  kClass,       // rvs_mob_class_write_many
  kEntryPoint,  // rvs_ep_write_many
};

enum class WriteOp : uint8_t {
  kEnd = 0,
  kAttributePart = 1,
  kRelationshipPart = 2,
  kBothParts = 3,
  kInsert = 4,  // at the end of the list
  kRemove = 5,  // with an empty list: every successor
  kReplace = 6,
  kInsertUnordered = 7,
  kRemoveUnordered = 8,
};

constexpr bool is_insert(WriteOp op) {
  return op == WriteOp::kInsert || op == WriteOp::kInsertUnordered;
}
constexpr bool is_remove(WriteOp op) {
  return op == WriteOp::kRemove || op == WriteOp::kRemoveUnordered;
}
constexpr bool keeps_order(WriteOp op) {
  return op != WriteOp::kInsertUnordered && op != WriteOp::kRemoveUnordered;
}

inline constexpr uint8_t kKeyMarker = 'c';
inline constexpr uint32_t kKeyItemHeadSize = 3;

// The operation argument of rvs_mob_write_attvalue.
enum class AttValueOp : uint32_t { kCreate = 0, kChange = 1, kDelete = 2 };

}  // namespace rv
