#pragma once

// Pending edits of managed objects: detached copies of attribute parts and value objects, kept by
// the task until they are flushed. Nothing stored changes before the flush, so the stored part can
// still be read for its old keys, and dropping the buffers undoes the edits.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/status.h"

namespace rv {

struct rur_task;

struct ObjectBuffer {
  oid_t class_id = 0;
  bool is_new = false;  // the flush creates the object
  ByteVector data;
  std::vector<oid_t> dropped_values;  // stored value objects that the flush deletes
};

// By the id in space 1. Used only on its task's thread.
class objbuf_table {
 public:
  ObjectBuffer* lookup(oid_t id);
  // An empty buffer, in place of any that the id has.
  ObjectBuffer& alloc(oid_t id, oid_t class_id);
  // False when the id has no buffer.
  bool remove(oid_t id);
  void clear() { buffers_.clear(); }

 private:
  using Map = std::unordered_map<oid_t, ObjectBuffer>;

  Map buffers_;
  Map::node_type spare_;  // so that editing one object after another allocates nothing
};

objbuf_table& objbuf_table_of(rur_task& task);

// A counted value of at least this many bytes, its count included, goes into a value object.
inline constexpr uint32_t kSeparateValueThreshold = 1024;

// Write-locks the object and copies its attribute part into the task's table, unless it is there.
sts_status objbuf_load(rur_task& task, oid_t oid, ObjectBuffer*& buffer);

// Both edits load the part when they must, and are RVS-E-INVREPLSTATE on a replication master,
// since they leave no record. `entry` is one whole attribute entry (rpc/records/attribute_entry.h),
// which does not point into a buffer.
sts_status objbuf_set_attvalue(rur_task& task, oid_t oid, Bytes entry);
// An attribute that the object does not hold is no failure.
sts_status objbuf_remove_attvalue(rur_task& task, oid_t oid, oid_t attribute);

// Writes the part and its value objects and frees their buffers. RUR-E-OBJNOTFOUND without one.
sts_status objbuf_flush(rur_task& task, oid_t oid);

}  // namespace rv
