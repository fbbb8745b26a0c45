#pragma once

// The calls of the object-storage surface, `rvsoos`. It also serves those of rpc/calls/base.h,
// whose conventions for `tid`, `time` and `wait` hold here. With `for_update` a read in a
// transaction takes write locks. A class filter is a null span when there is none; an empty one
// that is not null is RVS-E-INVNUMIDS. The records that these calls carry are in rpc/records/.

#include <cstdint>
#include <span>
#include <string_view>

#include "rpc/call.h"
#include "rpc/calls/base.h"
#include "rpc/keys/entry_point_keys.h"
#include "rpc/keys/key_compare.h"
#include "rpc/records/mob_image.h"
#include "rpc/records/write_stream.h"

namespace rv {

// Schema and ids

// The capacities that rvs_oos_init and rvs_mob_get_meta_schema_ids require.
inline constexpr uint32_t kOosReservedIds = 132;
inline constexpr uint32_t kOosMetaSchemaIds = 69;

RV_RPC_CALL(rvs_oos_init, kUpdate, tid_t tid, OutBuffer<oid_t>& ids);
// Aborts instead (RVS-F-SCHEMATRANABORTED) when one of the objects changed after `schema_time`.
RV_RPC_CALL(rvs_oos_commit, kUpdate, tid_t tid, Ids schema_objects, bool schema_changed,
            ltime schema_time, Out<ltime> commit_time);
RV_RPC_CALL(rvs_oos_schema_time, kRead, Out<ltime> time);
// Fills `ids` with consecutive new object ids.
RV_RPC_CALL(rvs_mob_allocate, kUpdate, tid_t tid, OutBuffer<oid_t>& ids);
RV_RPC_CALL(rvs_mob_get_meta_schema_ids, kRead, tid_t tid, ltime time, OutBuffer<oid_t>& ids,
            int32_t wait);
RV_RPC_CALL(rvs_oos_get_bucket_useful_size, kRead, Out<uint32_t> size);
// The object of one of `classes` with this name, in any letter case. Unless `owner_relationship` is
// 0, its successor there must be `owner` (0: it must have none).
RV_RPC_CALL(rvs_mob_get_schema_obj, kRead, tid_t tid, ltime time, uint32_t ignored, Ids classes,
            std::string_view name, oid_t owner, oid_t owner_relationship, Out<oid_t> oid,
            int32_t wait);

// Class extents

RV_RPC_CALL(rvs_mob_class_struct_make, kUpdate, tid_t tid, oid_t class_id, int32_t wait);
RV_RPC_CALL(rvs_mob_class_struct_unmake, kUpdate, tid_t tid, oid_t class_id, int32_t wait);
RV_RPC_CALL(rvs_mob_class_instances, kRead, tid_t tid, oid_t class_id, ltime time,
            Out<uint32_t> count, bool estimate, int32_t wait);
// Unless it fills `ids`, it answers RVS-W-ENDOFSTREAM and kNoStream with what there was.
RV_RPC_CALL(rvs_mob_class_enum_start, kRead, tid_t tid, oid_t class_id, Out<uint32_t> stream,
            ltime time, OutBuffer<oid_t>& ids, int32_t wait);
// RVS-W-ENDOFSTREAM comes without ids.
RV_RPC_CALL(rvs_mob_class_enum_many, kRead, uint32_t stream, OutBuffer<oid_t>& ids);
RV_RPC_RELEASE_CALL(rvs_mob_class_enum_end, uint32_t stream);

// Locks and reads

// Replaces each object id by the id of its class, up to the first failure.
RV_RPC_CALL(rvs_mob_get_objs_classes, kRead, tid_t tid, ltime time, MutableIds ids, bool for_update,
            int32_t wait);
// Locks both parts of every object, or nothing.
RV_RPC_CALL(rvs_mob_locks, kRead, tid_t tid, std::span<const rvs_obj_lock> locks, int32_t wait);
RV_RPC_CALL(rvs_mob_release_read_locks, kUpdate, tid_t tid, Ids objects);

// A window on the object's whole image, on its attribute section or on its relationship section:
// from `offset`, at most `length` bytes (0: as many as fit). `total` is the length of the whole.
// RVS-W-OBJTOOBIG, with a full window, means that more follows.
RV_RPC_CALL(rvs_mob_read, kRead, tid_t tid, oid_t oid, ltime time, Out<oid_t> class_id,
            OutBuffer<uint8_t>& window, Out<uint32_t> total, uint32_t offset, uint32_t length,
            bool for_update, int32_t wait);
RV_RPC_CALL(rvs_mob_atts_read, kRead, tid_t tid, oid_t oid, ltime time, Out<oid_t> class_id,
            OutBuffer<uint8_t>& window, Out<uint32_t> total, uint32_t offset, uint32_t length,
            bool for_update, int32_t wait);
RV_RPC_CALL(rvs_mob_rels_read, kRead, tid_t tid, oid_t oid, ltime time, Out<oid_t> class_id,
            OutBuffer<uint8_t>& window, Out<uint32_t> total, uint32_t offset, uint32_t length,
            bool for_update, int32_t wait);

// The images of a list of objects as one run of bytes. The last chunk comes with
// RVS-W-ENDOFSTREAM; when that is the first, the stream is kNoStream and needs no end call.
RV_RPC_CALL(rvs_mob_read_start, kRead, tid_t tid, Ids objects, Out<uint32_t> stream, ltime time,
            OutBuffer<uint8_t>& chunk, MobReadMode mode, bool for_update, int32_t wait);
RV_RPC_CALL(rvs_mob_read_many, kRead, uint32_t stream, OutBuffer<uint8_t>& chunk);
RV_RPC_RELEASE_CALL(rvs_mob_read_end, uint32_t stream);

RV_RPC_CALL(rvs_mob_read_attvalue, kRead, tid_t tid, ltime time, oid_t value_object,
            OutBuffer<uint8_t>& fragment, Out<uint32_t> total, uint32_t offset, int32_t wait);

// Writes

// Replaces the sections that are not empty, from `offset` on: that of the attributes when there
// are any, else that of the relationships.
RV_RPC_CALL(rvs_mob_write, kUpdate, tid_t tid, oid_t oid, Bytes attributes, Bytes relationships,
            uint32_t offset, int32_t wait);
RV_RPC_CALL(rvs_mob_write_attvalue, kUpdate, tid_t tid, InOut<oid_t> value_object, Bytes fragment,
            uint32_t offset, AttValueOp operation, bool truncate, int32_t wait);

// A last chunk that succeeds closes the stream. After a failed chunk the end call tells where it
// stopped; `key` needs room for 257 bytes.
RV_RPC_CALL(rvs_mob_write_many_start, kUpdate, tid_t tid, Out<uint32_t> stream, int32_t wait);
RV_RPC_CALL(rvs_mob_update_many, kUpdate, uint32_t stream, Bytes chunk, bool last);
RV_RPC_CALL(rvs_mob_create_many, kUpdate, uint32_t stream, Bytes chunk, bool last);
RV_RPC_CALL(rvs_ep_write_many, kUpdate, uint32_t stream, Bytes chunk, bool last);
RV_RPC_CALL(rvs_mob_class_write_many, kUpdate, uint32_t stream, Bytes chunk, bool last);
RV_RPC_CALL(rvs_mob_write_many_end, kUpdate, uint32_t stream, Out<oid_t> failing_object,
            Out<oid_t> record_id, OutBuffer<uint8_t>& key, Out<uint32_t> position);

// Entry points

// Where the reading of one entry of a successor list stopped. Opaque but for `left`.
struct SuccessorCursor {
  oid_t tag = 0;
  oid_t bag_position = 0;
  uint32_t entry = 0;      // the entry's place in the list
  uint32_t delivered = 0;  // of the entry's ids
  uint32_t left = 0;       // not 0 while ids remain
};

// All zero for the first call, and again when the last id has been delivered.
struct EpReadCursor {
  oid_t list = 0;
  SuccessorCursor successors;
};

enum class EpCountFilter : uint32_t { kNone = 1, kOn = 2 };

RV_RPC_CALL(rvs_att_eps_struct_make, kUpdate, tid_t tid, oid_t attribute, uint32_t replication_word,
            Ids classes, uint32_t character_type, EntryKind kind, bool unique, bool case_sensitive,
            int32_t wait, Out<oid_t> failing_object);
RV_RPC_CALL(rvs_att_eps_struct_unmake, kUpdate, tid_t tid, oid_t attribute, int32_t wait);
// The objects under one key. Asking for `total` costs a count of them all.
RV_RPC_CALL(rvs_ep_read_objs_sl, kRead, tid_t tid, oid_t attribute, ltime time, Bytes key,
            Ids classes, OutBuffer<oid_t>& ids, Out<uint32_t> total, InOut<EpReadCursor> cursor,
            bool for_update, int32_t wait);
// A stream over the keys between two bounds (empty: none). Operators are 1 equal, 2 at least,
// 3 above, 4 at most, 5 below. The count filter keeps the keys whose number of objects passes both
// of its tests.
RV_RPC_CALL(rvs_ep_enum_start, kRead, tid_t tid, oid_t attribute, Out<uint32_t> stream, ltime time,
            Bytes lower_key, uint32_t lower_operator, Bytes upper_key, uint32_t upper_operator,
            bool forward, bool for_update, Ids classes, EpCountFilter count_filter, uint32_t bound1,
            uint32_t operator1, uint32_t bound2, uint32_t operator2, int32_t wait);
// The next ids of one key, which comes with a zero byte after it when there is room. With null
// `ids`, `count` is the number of the key's objects. A key that does not fit reports its length
// and is not consumed. RVS-W-ENDOFSTREAM comes without ids.
RV_RPC_CALL(rvs_mob_ep_enum_many_sl, kRead, uint32_t stream, OutBuffer<uint8_t>& key,
            Out<uint32_t> key_length, OutBuffer<oid_t>& ids, Out<uint32_t> count);
RV_RPC_RELEASE_CALL(rvs_mob_ep_enum_end, uint32_t stream);

// Indexes

// One part of an index key.
struct IndexAttribute {
  static constexpr uint32_t kDefaultSize = 0xFFFFFFFF;  // 256 for a string
  static constexpr uint32_t kUtf16 = 9;

  oid_t attribute = 0;
  TypeCode type = TypeCode::kNull;
  // For a key descriptor that the server builds.
  uint32_t size = 0;
  uint32_t encoding = 0;
  uint64_t reserved = 0;
};
static_assert(sizeof(IndexAttribute) == 24);
using IndexAttributes = std::span<const IndexAttribute>;

RV_RPC_CALL(rvs_mob_index_struct_make, kUpdate, tid_t tid, oid_t index, const rvs_key_dsc* key_dsc,
            bool unique, Ids classes, IndexAttributes attributes, int32_t wait,
            Out<oid_t> failing_object);
RV_RPC_CALL(rvs_mob_index_struct_unmake, kUpdate, tid_t tid, oid_t index, int32_t wait);
RV_RPC_CALL(rvs_mob_index_entries, kUpdate, tid_t tid, oid_t index, ltime time, Out<uint32_t> count,
            bool stored, int32_t wait);
// `keys` holds a u16 length and that many bytes for each object. `done` counts the entries that
// were applied, however the call ends.
RV_RPC_CALL(rvs_mob_index_insert_many, kUpdate, tid_t tid, oid_t index, const rvs_key_dsc* key_dsc,
            Bytes keys, Ids objects, Ids classes, int32_t wait, uint32_t duplicates_override,
            Out<oid_t> failing_object, Out<uint32_t> done);
RV_RPC_CALL(rvs_mob_index_delete_many, kUpdate, tid_t tid, oid_t index, const rvs_key_dsc* key_dsc,
            Bytes keys, Ids objects, int32_t wait, uint32_t duplicates_override,
            Out<uint32_t> done);
// "Lower" and "upper" are in the order of the index, whatever the direction. A stream that would
// be empty is not made: RVS-E-IDXKEYNOTFOUND.
RV_RPC_CALL(rvs_mob_index_enum_start, kRead, tid_t tid, oid_t index, Out<uint32_t> stream,
            ltime time, const rvs_key_dsc* key_dsc, Bytes lower_key,
            const KeyOperators* lower_operators, Bytes upper_key,
            const KeyOperators* upper_operators, bool forward, bool for_update, Ids classes,
            int32_t wait);
// Either buffer may be null. Each key takes the descriptor's key length, padded with zeros. The
// last entries come with RVS-W-ENDOFSTREAM.
RV_RPC_CALL(rvs_mob_index_enum_many, kRead, uint32_t stream, OutBuffer<uint8_t>& keys,
            OutBuffer<oid_t>& ids, Out<uint32_t> count);
RV_RPC_RELEASE_CALL(rvs_mob_index_enum_end, uint32_t stream);
RV_RPC_CALL(rvs_mob_index_lookup, kRead, tid_t tid, oid_t index, ltime time,
            const rvs_key_dsc* key_dsc, Bytes key, bool for_update, Ids classes, Out<oid_t> oid,
            int32_t wait);
RV_RPC_CALL(rvs_mob_index_enum_count, kRead, tid_t tid, oid_t index, ltime time,
            const rvs_key_dsc* key_dsc, Bytes key, bool for_update, Ids classes,
            Out<uint32_t> count, int32_t wait);

// Building relationships in bulk. Unless the database takes part in replication, a build runs in
// transactions of its own and commits in batches. Index 0 asks for a temporary one.

inline constexpr uint32_t kNoMaximumSuccessors = 0xFFFFFFFF;

// `attributes` are the targets' key, then the sources' attributes that hold it.
RV_RPC_CALL(rvs_mob_build_o2m_rels, kUpdate, tid_t tid, Ids target_classes, Ids source_classes,
            oid_t relationship, oid_t inverse, IndexAttributes attributes, oid_t index, bool unique,
            bool inverse_ordered, uint32_t inverse_maximum, int32_t wait, Out<oid_t> failing_object,
            OutBuffer<char>& key_text);
// `attributes` are A's key, B's key, then the link class's attributes that hold the two.
RV_RPC_CALL(rvs_mob_build_m2m_rels, kUpdate, tid_t tid, Ids a_classes, Ids b_classes,
            oid_t link_class, oid_t a_to_b, oid_t b_to_a, IndexAttributes attributes,
            uint32_t a_parts, uint32_t b_parts, oid_t a_index, oid_t b_index, bool unique,
            bool a_ordered, uint32_t a_maximum, bool b_ordered, uint32_t b_maximum, int32_t wait,
            Out<oid_t> failing_object);
RV_RPC_CALL(rvs_mob_build_o2m_ordered_rels, kUpdate, tid_t tid, Ids a_classes, Ids b_classes,
            oid_t link_class, oid_t a_to_b, oid_t b_to_a, IndexAttributes attributes,
            uint32_t a_parts, uint32_t b_parts, oid_t a_index, oid_t b_index, bool unique,
            bool a_ordered, uint32_t a_maximum, int32_t wait, Out<oid_t> failing_object,
            OutBuffer<char>& key_text);

}  // namespace rv
