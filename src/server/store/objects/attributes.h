#pragma once

// Reading managed objects and their attribute values, in the task's transaction or version.

#include <cstdint>
#include <optional>
#include <utility>

#include "rpc/keys/stored_value.h"
#include "server/store/objects/mob_format.h"
#include "server/store/objects/value_reader.h"

namespace rv {

// RVS-E-INVMOB when the stored object is not of `expected_class`. `first_word`, which may be null,
// receives the start of its value: of either part of a managed object, the object's class id.
sts_status oos_check_instance(rur_task& task, ObjectSpace space, oid_t oid, oid_t* first_word,
                              oid_t expected_class);

inline sts_status oos_check_instance(rur_task& task, oid_t oid, oid_t* class_id = nullptr) {
  return oos_check_instance(task, ObjectSpace::kAttributes, oid, class_id, kOosMobClass);
}

// Whether a read sees the task's pending edits (object_buffer.h).
enum class ValueSource { kStored, kBuffered };

// Holds one attribute value: a pin on its page, or a copy of it. Reuse it from object to object,
// and release it before the object is written or its buffer edited.
class AttributeValue {
 public:
  explicit AttributeValue(rur_task& task) : reader_(task) {}

  const StoredValue& operator*() const { return value_; }
  const StoredValue* operator->() const { return &value_; }

  void release() {
    value_ = {};
    reader_.close();
  }

 private:
  friend bool mob_get_attvalue(rur_task&, oid_t, oid_t, ValueSource, AttributeValue&);

  ValueReader reader_;
  StoredValue value_;
};

// Reads attributes of one object after another, and keeps the stored part of the last one pinned
// from read to read, so that the reads of one row pin it once. A part lying in its page is held for
// as long as a new read would find that same version: no longer than the task reads in the same
// transaction, which has written nothing since, or at the same version. None is held in update-lock
// mode, whose reads lock, nor while the task reads the newest committed state outside a
// transaction, where a commit may come between two reads; entering update-lock mode gives up what
// is held. Value objects and multi-page parts are not held. A read from the held part counts in
// the transaction's reads as the pin that it saves would have. While parts may be held, the pin is
// that of the part's page, which the next object of the same page reads without a pin of its own,
// unless that read may wait for a lock: no pin is held while it does.
class HeldAttributes {
 public:
  explicit HeldAttributes(rur_task& task) : task_(task), part_(task), separate_(task) {}
  HeldAttributes(const HeldAttributes&) = delete;
  HeldAttributes& operator=(const HeldAttributes&) = delete;

  // As mob_get_attvalue from the stored part. The value lasts until end_read(), release() or the
  // next call.
  bool get(oid_t oid, oid_t attribute);
  const StoredValue& value() const { return value_; }
  // Ends the pins that the value needed, but for the held part.
  void end_read();
  // Whether the next get() of `oid` reads the held part, without a pin of its own.
  bool holds(oid_t oid) const { return held_ && *held_ == stamp_of(oid); }

  // Ends the pins. The owner calls it before its task may wait, write or leave the call.
  void release();

  // While set, a read that may hold its part takes an object that `located` holds from there,
  // when the batch was located at the task's version in the attribute space. The caller keeps the
  // batch until it sets another, and calls release() before it changes or ends the batch, whose
  // pins keep the parts read from it. Returns the one set before.
  rur_located_objects* use_located(rur_located_objects* located) {
    return std::exchange(located_, located);
  }

 private:
  // What the held part was read under.
  struct Stamp {
    oid_t oid = 0;
    const void* tran = nullptr;
    tid_t tid = 0;
    uint32_t written = 0;
    ltime version = 0;
    bool update_lock = false;
    bool operator==(const Stamp&) const = default;
  };

  Stamp stamp_of(oid_t oid) const;
  bool may_hold() const;

  bool open(oid_t oid);
  const sot_version* located_version(oid_t oid);

  rur_task& task_;
  rur_page_read page_;  // before the part, whose window lies in it
  ValueReader part_;
  ValueReader separate_;
  std::optional<Stamp> held_;  // while part_ is open and may be read again
  rur_located_objects* located_ = nullptr;
  StoredValue value_;
};

// Finds the value, wherever it is held. False, with an RV_NULL in `value`, when the object does not
// exist or holds no such attribute. Other failures, such as a lock time-out, are raised.
bool mob_get_attvalue(rur_task& task, oid_t oid, oid_t attribute, ValueSource source,
                      AttributeValue& value);

// Opens a value object.
sts_status mob_valobj_read(rur_task& task, oid_t value_object, ValueSource source,
                           ValueReader& reader);

// The next value object that the stored attribute part owns, or 0. `offset` starts at 0.
oid_t mob_valobj_next(rur_task& task, oid_t oid, uint32_t& offset);

}  // namespace rv
