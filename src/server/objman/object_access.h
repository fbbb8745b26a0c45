// Objects as a task sees them: through its transaction, or at the version that it reads.
//
// object_manager.h has the rules. Here a failure is raised, with the object's id, unless the
// function returns a status. Whatever writes needs a transaction (rur::NULLTRAN).

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/storage/object_space.h"
#include "server/storage/page_format.h"

namespace rv {

struct rur_task;
struct rur_page_read;

// The most data that one slot holds.
uint32_t rur_page_budget(const rur_task& task);

// --- Reading.

// These three take no lock, and in a transaction also see what others have not committed.
bool rur_obj_exists(rur_task& task, ObjectSpace space, oid_t oid);
void rur_obj_check(rur_task& task, ObjectSpace space, oid_t oid);
bool rur_obj_probe_version(rur_task& task, ObjectSpace space, oid_t oid, ltime version,
                           ltime* commit_time = nullptr);

// A read pin lasts until rur_obj_unpin or the end of the call.
const uint8_t* rur_obj_pin_read(rur_task& task, ObjectSpace space, oid_t oid);
sts_status rur_obj_pin_try(rur_task& task, ObjectSpace space, oid_t oid, const uint8_t*& object,
                           bool write_lock = false);
oid_t rur_obj_unpin(rur_task& task, const uint8_t* object);
// As rur_obj_pin_try, but the pin is that of the object's page in `page` (object_manager.h).
sts_status rur_obj_read_in_page(rur_task& task, ObjectSpace space, oid_t oid,
                                const uint8_t*& object, rur_page_read& page,
                                bool write_lock = false);

// The commit time of a pinned version; 0 while it has none.
ltime rur_obj_commit_time(rur_task& task, const uint8_t* object);

// Returns the value's length. Without a buffer nothing is copied.
uint32_t rur_obj_read_into(rur_task& task, ObjectSpace space, oid_t oid,
                           std::optional<MutableBytes> buffer);

// --- Writing through a pin, which rur_obj_unpin_update ends.

uint8_t* rur_obj_pin_update(rur_task& task, ObjectSpace space, oid_t oid,
                            std::optional<oid_t> new_class = {});
uint8_t* rur_obj_pin_replace(rur_task& task, ObjectSpace space, oid_t oid, oid_t class_id,
                             size_t size);
uint8_t* rur_obj_alloc(rur_task& task, ObjectSpace space, oid_t class_id, size_t size);
uint8_t* rur_obj_alloc_id(rur_task& task, ObjectSpace space, oid_t class_id, oid_t oid,
                          size_t size);
oid_t rur_obj_unpin_update(rur_task& task, uint8_t* object);

// --- Writing at once.

oid_t rur_obj_create(rur_task& task, ObjectSpace space, oid_t class_id, Bytes value);
sts_status rur_obj_make_id(rur_task& task, ObjectSpace space, oid_t class_id, oid_t oid,
                           Bytes value);
oid_t rur_obj_write(rur_task& task, ObjectSpace space, oid_t class_id, oid_t oid, Bytes value);
void rur_obj_delete(rur_task& task, ObjectSpace space, oid_t oid);

// For tree nodes, whose cached lock then lasts until the transaction ends.
uint8_t* rur_obj_pin_update_nocache(rur_task& task, oid_t oid);
void rur_obj_delete_nocache(rur_task& task, oid_t oid);

// --- Checks that answer with a client's statuses.

// Class 0 becomes the default class; any other has to be a user class, and is read-locked.
sts_status rur_class_check(rur_task& task, ObjectSpace space, oid_t& class_id);

// Which parts of managed objects have to exist.
enum class ObjectParts : uint32_t { kBoth = 1, kAttributes = 2, kRelationships = 3 };
// A reader of a version that passes `found` (object_manager.h) gets there the batches of the parts
// that it checked, with their pages pinned, when they hold all of the objects; otherwise they are
// left empty.
struct rur_found_parts;
sts_status rur_objs_check(rur_task& task, std::span<const oid_t> oids, ObjectParts parts,
                          rur_found_parts* found = nullptr);

// --- Scoped pins.

// Ends a pin unless a commit, an abort or the end of the call has.
void rur_obj_drop_pin(rur_task& task, const uint8_t* object) noexcept;
void rur_obj_drop_pin(rur_task& task, uint8_t* object) noexcept;

// Takes over a pin: `ReadPin node(task, rur_obj_pin_read(task, space, oid))`.
template <class Byte>
class ObjectPin {
 public:
  ObjectPin() = default;
  ObjectPin(rur_task& task, Byte* object) : task_(&task), object_(object) {}
  ObjectPin(ObjectPin&& other) noexcept
      : task_(other.task_), object_(std::exchange(other.object_, nullptr)) {}
  ObjectPin& operator=(ObjectPin other) noexcept {
    std::swap(task_, other.task_);
    std::swap(object_, other.object_);
    return *this;
  }
  ~ObjectPin() { reset(); }

  void reset() {
    if (object_) rur_obj_drop_pin(*task_, std::exchange(object_, nullptr));
  }

  explicit operator bool() const { return object_ != nullptr; }
  Byte* get() const { return object_; }
  auto& header() const { return obj_header(object_); }
  std::span<Byte> data() const { return obj_data(object_); }
  oid_t oid() const { return header().oid; }

 private:
  rur_task* task_ = nullptr;
  Byte* object_ = nullptr;
};

using ReadPin = ObjectPin<const uint8_t>;
using WritePin = ObjectPin<uint8_t>;

}  // namespace rv
