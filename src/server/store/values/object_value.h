#pragma once

// Values of any length. One that fits a page lies in its object's slot. A longer one is a tree of
// further objects under that slot: nodes that list ids, over fragments that each fill a page.
//
// Objects of the internal classes are not values: rur::OBJNOTFOUND. A failure to reach the object
// itself is returned; one on any other piece is raised.

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/storage/object_space.h"

namespace rv {

struct SOMENV;
struct rur_task;

struct objval_info {
  oid_t class_id = 0;
  uint32_t length = 0;
  ltime time = 0;  // of the commit that wrote this version; 0 before that commit
};

sts_status objval_create(rur_task& task, ObjectSpace space, oid_t class_id, Bytes data, oid_t& oid);

// Creates the object under a given id; rur::OBJEXISTS when that is taken.
sts_status objval_write(rur_task& task, ObjectSpace space, oid_t class_id, oid_t oid, Bytes data);

// Copies the value from `offset` on. rur::OBJTOOBIGFORBUF when more remains than `buffer` holds:
// the buffer and `info` are filled all the same. rur::FRAGOUTOFRANGE for an offset, other than 0,
// at or past the end. In the task's update-lock mode the object is write-locked.
sts_status objval_read(rur_task& task, ObjectSpace space, oid_t oid, MutableBytes buffer,
                       uint32_t offset = 0, objval_info* info = nullptr);

// Reads the whole value.
sts_status objval_read_all(rur_task& task, ObjectSpace space, oid_t oid, ByteVector& value,
                           objval_info* info = nullptr);

// Writes `data` at `offset`, growing the value as needed; with `truncate` the value ends there.
// rur::FRAGOUTOFRANGE for an offset past the end.
sts_status objval_update(rur_task& task, ObjectSpace space, oid_t oid, Bytes data, uint32_t offset,
                         bool truncate, std::optional<oid_t> new_class = {});

sts_status objval_delete(rur_task& task, ObjectSpace space, oid_t oid);

// For a repair after pages were lost. The ids of the nodes and fragments of a value of several
// pages, none for a value in its own slot; what reaching one of them meets is raised.
sts_status objval_pieces(rur_task& task, ObjectSpace space, oid_t oid, std::vector<oid_t>& pieces);
// Gives the object `data`, which fits its slot, as its whole value, and deletes what is still there
// of the pieces of its old value. Without `data` the object itself is deleted.
sts_status objval_reset(rur_task& task, ObjectSpace space, oid_t oid,
                        std::optional<Bytes> data = {});

// The levels below the root of a multi-page value of that length.
uint32_t objval_depth(const SOMENV& env, uint32_t length);

// Two forms that answer with a client's statuses.

// objval_write. rvs::OBJALREADYEXIST, or rvs::CREATEFAILED for any other failure.
sts_status rur_obj_make_value(rur_task& task, ObjectSpace space, oid_t class_id, oid_t oid,
                              Bytes value);

struct rur_range {
  oid_t class_id = 0;  // 0 for the default class
  uint32_t read = 0;
  uint32_t total = 0;
};

// Reads `count` bytes (0: all that remain) from `offset`, first write-locking the object when asked
// to in a transaction. rvs::OBJTOOBIG when they do not fit the buffer, rvs::OBJTOOSMALL when the
// value ends before them. Without a buffer only the class and the total are learnt.
sts_status rur_obj_read_range(rur_task& task, ObjectSpace space, oid_t oid,
                              std::optional<MutableBytes> buffer, uint32_t offset, uint32_t count,
                              bool write_lock, rur_range& range);

}  // namespace rv
