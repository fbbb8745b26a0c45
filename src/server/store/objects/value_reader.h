#pragma once

#include <cstdint>
#include <optional>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/objman/object_access.h"
#include "server/objman/object_manager.h"

namespace rv {

// Random access to the value of one stored object, in the task's transaction or version. A value
// that fits its page stays pinned and is read in place; a longer one is read through a window.
// Close the reader before writing the object.
class ValueReader {
 public:
  explicit ValueReader(rur_task& task) : task_(task) {}

  // The object manager's failure as the client's status: RVS-E-OBJNOTFOUND for an object that is
  // missing or deleted. In the task's update-lock mode the object is locked for writing.
  sts_status open(ObjectSpace space, oid_t id);
  // The same; an object of another class is RVS-E-INVMOB.
  sts_status open(ObjectSpace space, oid_t id, oid_t expected_class);
  // The same, with the object's page pinned in `page` rather than the object pinned; the next
  // object of that page is then read without a pin of its own. The caller keeps `page` while it
  // reads, and releases it when the reader's task may wait, write or leave the call.
  sts_status open_in_page(ObjectSpace space, oid_t id, oid_t expected_class, rur_page_read& page);
  // The same for an object that `located` found, whose pin lasts as long as the batch does.
  sts_status open_located(oid_t id, oid_t expected_class, rur_located_objects& located,
                          const sot_version& version);
  // Reads bytes that the caller keeps alive instead.
  void open(Bytes value);
  void close();

  oid_t class_id() const { return class_id_; }
  uint32_t length() const { return length_; }
  bool holds(uint64_t offset, uint64_t size) const { return offset + size <= length_; }
  // The whole value, when the window holds all of it, as it does for a value that fits its page.
  // It lasts as a view does.
  std::optional<Bytes> in_place() const {
    if (window_offset_ != 0 || window_.size() != length_) return std::nullopt;
    return window_;
  }

  // These raise RVS-E-FRAGOUTOFRANGE for a range that the value does not hold.
  // The view lasts until the next call on the reader.
  Bytes view(uint32_t offset, uint32_t size);
  void copy(uint32_t offset, MutableBytes out);
  uint32_t word(uint32_t offset) { return load<uint32_t>(view(offset, sizeof(uint32_t))); }

 private:
  bool in_window(uint32_t offset, size_t size) const {
    return offset >= window_offset_ && offset - window_offset_ + size <= window_.size();
  }
  void read(uint32_t offset, MutableBytes out);
  // Takes the object that `object` points at, which something else keeps pinned.
  void take(ObjectSpace space, oid_t id, const uint8_t* object);

  rur_task& task_;
  ObjectSpace space_{};
  oid_t id_ = 0;
  oid_t class_id_ = 0;
  uint32_t length_ = 0;

  ReadPin pin_;
  Bytes window_;
  uint32_t window_offset_ = 0;
  ByteVector buffer_;  // behind the window of a multi-page value
};

}  // namespace rv
