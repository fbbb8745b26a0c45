#pragma once

// Reading managed objects and their attribute values, in the task's transaction or version.

#include <cstdint>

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
