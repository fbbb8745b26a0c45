#include "server/store/values/object_value.h"

#include <algorithm>
#include <limits>

#include "server/objman/environment.h"
#include "server/objman/locks.h"
#include "server/objman/object_access.h"
#include "server/objman/task.h"
#include "server/store/values/large_value.h"

namespace rv {
namespace {

constexpr oid_t kLastInternalClass = 96;
constexpr uint64_t kLongestValue = std::numeric_limits<uint32_t>::max();

// An object's own slot, pinned, with what it says of the value.
struct OpenValue {
  ReadPin pin;
  std::optional<OBJ_LARGE_VALUE> root;  // of a multi-page value

  uint32_t length() const { return root ? root->covered : pin.header().length(); }
};

sts_status open_value(rur_task& task, ObjectSpace space, oid_t oid, bool write_lock,
                      OpenValue& value) {
  const uint8_t* object = nullptr;
  if (const sts_status status = rur_obj_pin_try(task, space, oid, object, write_lock);
      failed(status)) {
    return status;
  }
  value.pin = {task, object};
  const OBJ_HEADER& header = value.pin.header();
  if (header.class_id != 0 && header.class_id <= kLastInternalClass) {
    return sts::rur::OBJNOTFOUND;
  }
  if (!header.is_large_value()) return sts::OK;
  value.root = OBJ_LARGE_VALUE::decode(value.pin.data());
  return value.root ? sts::OK : sts::rur::INVOBJECT;
}

// Copies as much from `offset` on as the buffer holds.
void copy_out(rur_task& task, const OpenValue& value, uint32_t offset, MutableBytes buffer) {
  buffer = buffer.first(std::min<size_t>(buffer.size(), value.length() - offset));
  if (value.root) {
    LargeValue(task).read(*value.root, offset, buffer);
  } else {
    store_bytes(buffer, 0, value.pin.data().subspan(offset, buffer.size()));
  }
}

void describe(rur_task& task, const OpenValue& value, objval_info* info) {
  if (!info) return;
  *info = {value.pin.header().class_id, value.length(), rur_obj_commit_time(task, value.pin.get())};
}

}  // namespace

sts_status objval_create(rur_task& task, ObjectSpace space, oid_t class_id, Bytes data,
                         oid_t& oid) {
  if (data.size() <= rur_page_budget(task)) {
    oid = rur_obj_create(task, space, class_id, data);
    return sts::OK;
  }
  if (const sts_status status = rur_oid_next(task.env.ids, space, oid); failed(status)) {
    return status;
  }
  return objval_write(task, space, class_id, oid, data);
}

sts_status objval_write(rur_task& task, ObjectSpace space, oid_t class_id, oid_t oid, Bytes data) {
  if (data.size() > kLongestValue) return sts::rur::OBJTOOBIG;
  if (task.env.replication.replica && space != ObjectSpace::kGeneral) {
    rur_oid_raise(task.env.ids, space, oid);
  }
  if (data.size() <= rur_page_budget(task)) {
    return rur_obj_make_id(task, space, class_id, oid, data);
  }
  try {
    return LargeValue(task).create({space, oid, class_id}, data);
  } catch (const sts_error& error) {
    if (error.status() != sts::rur::OBJEXISTS && error.status() != sts::rur::INVOBJID) throw;
    return error.status();
  }
}

sts_status objval_read(rur_task& task, ObjectSpace space, oid_t oid, MutableBytes buffer,
                       uint32_t offset, objval_info* info) {
  const rur_stable_view view(task);
  OpenValue value;
  const sts_status status = open_value(task, space, oid, task.update_lock_mode, value);
  if (failed(status)) return status;
  if (offset > 0 && offset >= value.length()) return sts::rur::FRAGOUTOFRANGE;
  copy_out(task, value, offset, buffer);
  describe(task, value, info);
  return value.length() - offset > buffer.size() ? sts::rur::OBJTOOBIGFORBUF : sts::OK;
}

sts_status objval_read_all(rur_task& task, ObjectSpace space, oid_t oid, ByteVector& bytes,
                           objval_info* info) {
  const rur_stable_view view(task);
  OpenValue value;
  const sts_status status = open_value(task, space, oid, task.update_lock_mode, value);
  if (failed(status)) return status;
  bytes.resize(value.length());
  copy_out(task, value, 0, bytes);
  describe(task, value, info);
  return sts::OK;
}

sts_status objval_update(rur_task& task, ObjectSpace space, oid_t oid, Bytes data, uint32_t offset,
                         bool truncate, std::optional<oid_t> new_class) {
  rur_task_require_update(task);
  OpenValue old;
  if (const sts_status status = open_value(task, space, oid, true, old); failed(status)) {
    return status;
  }
  if (offset > old.length()) return sts::rur::FRAGOUTOFRANGE;
  const uint64_t end = uint64_t{offset} + data.size();
  if (end > kLongestValue) return sts::rur::OBJTOOBIG;
  const auto length = static_cast<uint32_t>(truncate ? end : std::max<uint64_t>(end, old.length()));
  const ValueObject object{space, oid, new_class.value_or(old.pin.header().class_id)};
  const bool stays_in_page = length <= rur_page_budget(task);

  // A value that changes its length ends with the new data, so only the bytes before that are kept.
  ByteVector head;
  if (length != old.length() && (stays_in_page || !old.root)) {
    head.resize(offset);
    copy_out(task, old, 0, head);
  }
  const uint32_t old_slot_length = old.pin.header().length();
  old.pin.reset();

  LargeValue large(task);
  if (!stays_in_page) {
    return large.update(object, old.root ? *old.root : large.start(head), old_slot_length,
                        {data, offset, length});
  }
  const WritePin pin = pin_resized(task, object, old.root ? kNoLength : old_slot_length, length);
  store_bytes(pin.data(), 0, head);
  store_bytes(pin.data(), offset, data);
  if (old.root) large.destroy(*old.root);
  return sts::OK;
}

sts_status objval_delete(rur_task& task, ObjectSpace space, oid_t oid) {
  rur_task_require_update(task);
  OpenValue value;
  if (const sts_status status = open_value(task, space, oid, true, value); failed(status)) {
    return status;
  }
  value.pin.reset();
  if (value.root) LargeValue(task).destroy(*value.root);
  rur_obj_delete(task, space, oid);
  return sts::OK;
}

sts_status objval_pieces(rur_task& task, ObjectSpace space, oid_t oid, std::vector<oid_t>& pieces) {
  const rur_stable_view view(task);
  OpenValue value;
  const sts_status status = open_value(task, space, oid, false, value);
  if (failed(status)) return status;
  if (value.root) LargeValue(task).list(*value.root, pieces);
  return sts::OK;
}

sts_status objval_reset(rur_task& task, ObjectSpace space, oid_t oid, std::optional<Bytes> data) {
  rur_task_require_update(task);
  if (data && data->size() > rur_page_budget(task)) return sts::rur::OBJTOOBIG;
  OpenValue old;
  // A root that cannot be read names no pieces that could be deleted.
  if (const sts_status status = open_value(task, space, oid, true, old);
      failed(status) && status != sts::rur::INVOBJECT) {
    return status;
  }
  const ValueObject object{space, oid, old.pin.header().class_id};
  const bool was_large = old.pin.header().is_large_value();
  const uint32_t old_slot_length = old.pin.header().length();
  old.pin.reset();
  if (data) {
    const WritePin pin = pin_resized(task, object, was_large ? kNoLength : old_slot_length,
                                     static_cast<uint32_t>(data->size()));
    store_bytes(pin.data(), 0, *data);
  }
  if (old.root) LargeValue(task).destroy_remains(*old.root);
  if (!data) rur_obj_delete(task, space, oid);
  return sts::OK;
}

uint32_t objval_depth(const SOMENV& env, uint32_t length) {
  return ValueGeometry(env.om.page_budget()).depth(length);
}

sts_status rur_obj_make_value(rur_task& task, ObjectSpace space, oid_t class_id, oid_t oid,
                              Bytes value) {
  const sts_status status = objval_write(task, space, class_id, oid, value);
  if (succeeded(status)) return sts::OK;
  return status == sts::rur::OBJEXISTS ? sts::rvs::OBJALREADYEXIST : sts::rvs::CREATEFAILED;
}

sts_status rur_obj_read_range(rur_task& task, ObjectSpace space, oid_t oid,
                              std::optional<MutableBytes> buffer, uint32_t offset, uint32_t count,
                              bool write_lock, rur_range& range) {
  range = {};
  if (!buffer) offset = count = 0;
  if (write_lock && task.tran) {
    const sts_status locked = rur_obj_lock(task, space, oid, LockMode::kWrite);
    if (failed(locked)) return locked;
  }
  MutableBytes target = buffer.value_or(MutableBytes());
  const bool all_asked_fits = !buffer || (count != 0 && count <= target.size());
  if (all_asked_fits) target = target.first(count);

  objval_info info;
  const sts_status status = objval_read(task, space, oid, target, offset, &info);
  if (failed(status) && status != sts::rur::OBJTOOBIGFORBUF) return rur_status_map(status, true);
  range = {.class_id = info.class_id == task.env.default_class ? 0 : info.class_id,
           .read = static_cast<uint32_t>(std::min<size_t>(target.size(), info.length - offset)),
           .total = info.length};
  if (failed(status)) return all_asked_fits ? sts::OK : sts::rvs::OBJTOOBIG;
  return uint64_t{offset} + count > info.length ? sts::rvs::OBJTOOSMALL : sts::OK;
}

}  // namespace rv
