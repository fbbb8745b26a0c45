/*
 * Gives access to the bytes of one value, be it a stored object, part of a batch or plain bytes of
 * the caller. Opening sets the length and, unless the value spans several pages, a window over all
 * of it. view and copy serve what lies in the window and fetch the rest through objval_read. Each
 * way of opening closes the previous value first.
 */
#include "server/store/objects/value_reader.h"

#include <algorithm>

#include "server/store/objects/support.h"
#include "server/store/values/object_value.h"

namespace rv {
namespace {

// A walk over the entries of a multi-page value reads this much at a time.
constexpr uint32_t kWindowSize = 4096;

}  // namespace

sts_status ValueReader::open(ObjectSpace space, oid_t id) {
  close();
  const uint8_t* object = nullptr;
  const sts_status status = rur_obj_pin_try(task_, space, id, object, task_.update_lock_mode);
  if (failed(status)) return rur_status_map(status, true);

  // The pin is set before take points the window into the object.
  pin_ = ReadPin(task_, object);
  take(space, id, object);
  // The rest of a multi-page value is read through look-ups of its own.
  if (obj_header(object).is_large_value()) pin_.reset();
  return sts::OK;
}

sts_status ValueReader::open_in_page(ObjectSpace space, oid_t id, oid_t expected_class,
                                     rur_page_read& page) {
  close();
  const uint8_t* object = nullptr;
  const sts_status status =
      rur_obj_read_in_page(task_, space, id, object, page, task_.update_lock_mode);
  if (failed(status)) return rur_status_map(status, true);
  // No pin is set here, so the window depends on `page` for the memory it points into.
  take(space, id, object);
  if (class_id_ == expected_class) return sts::OK;
  close();
  return sts::rvs::INVMOB;
}

sts_status ValueReader::open_located(oid_t id, oid_t expected_class, rur_located_objects& located,
                                     const sot_version& version) {
  close();
  take(located.space(), id, located.read(version, task_.tran));
  if (class_id_ == expected_class) return sts::OK;
  close();
  return sts::rvs::INVMOB;
}

void ValueReader::take(ObjectSpace space, oid_t id, const uint8_t* object) {
  space_ = space;
  id_ = id;
  class_id_ = obj_header(object).class_id;
  if (obj_header(object).is_large_value()) {
    // The root of a multi-page value begins with the value's length.
    length_ = load<uint32_t>(obj_data(object));
  } else {
    window_ = obj_data(object);
    length_ = obj_header(object).length();
  }
}

sts_status ValueReader::open(ObjectSpace space, oid_t id, oid_t expected_class) {
  if (const sts_status status = open(space, id); failed(status)) return status;
  if (class_id_ == expected_class) return sts::OK;
  close();
  return sts::rvs::INVMOB;
}

// The bytes are not copied and must stay in place while the reader uses them.
void ValueReader::open(Bytes value) {
  close();
  window_ = value;
  length_ = static_cast<uint32_t>(value.size());
}

void ValueReader::close() {
  pin_.reset();
  window_ = {};
  window_offset_ = 0;
  length_ = 0;
}

Bytes ValueReader::view(uint32_t offset, uint32_t size) {
  if (!holds(offset, size)) sts_raise(sts::rvs::FRAGOUTOFRANGE);
  if (size == 0) return {};
  if (!in_window(offset, size)) {
    // The window may lie in the buffer, which resize can move and read overwrites. Clearing it
    // first leaves no stale window if read raises.
    window_ = {};
    // Reads ahead, but not past the end: 8 bytes at 9000 of 10000 load 1000, while 5000 bytes at 0
    // load all 5000.
    buffer_.resize(std::max(size, std::min(kWindowSize, length_ - offset)));
    read(offset, buffer_);
    window_ = buffer_;
    window_offset_ = offset;
  }
  return window_.subspan(offset - window_offset_, size);
}

void ValueReader::copy(uint32_t offset, MutableBytes out) {
  if (!holds(offset, out.size())) sts_raise(sts::rvs::FRAGOUTOFRANGE);
  if (out.empty()) return;
  if (in_window(offset, out.size())) {
    store_bytes(out, 0, window_.subspan(offset - window_offset_, out.size()));
  } else {
    // Fills `out` directly and leaves window and buffer alone, so earlier views stay usable.
    read(offset, out);
  }
}

void ValueReader::read(uint32_t offset, MutableBytes out) {
  const sts_status status = objval_read(task_, space_, id_, out, offset);
  // This status only says that the value is larger than `out`, which is normal when a part is
  // read.
  if (status != sts::rur::OBJTOOBIGFORBUF) raise_on_failure(status);
}

}  // namespace rv
