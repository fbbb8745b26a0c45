/*
 * Carries out a task's object reads and writes by handing its environment, transaction, version
 * and pin lists to the object manager, then raising a failed status or returning it. Reads pass
 * both the transaction and the version, while writes first go through a check that a transaction
 * exists. Read pins and write pins are kept in two lists of the task, so a pin has to be ended by
 * the function that uses the list it was put on. The checks near the end build on the same reads,
 * but translate their results into statuses for a client.
 */
#include "server/objman/object_access.h"

#include "server/objman/environment.h"
#include "server/objman/task.h"

namespace rv {
namespace {

// rur_class_check refuses ids 1 to 4096 without a look-up: 4096 gives CLASSNOTFOUND, while 4097 is
// looked up.
constexpr oid_t kFirstUserClass = 4097;

void require(sts_status status, oid_t oid = 0) {
  if (failed(status)) sts_raise(status, oid);
}

// Evaluated as an argument of the object manager's call, so without a transaction the raise comes
// before that call is entered.
tm_tran& tran_of(rur_task& task) {
  if (!task.tran) sts_raise(sts::rur::NULLTRAN);
  return *task.tran;
}

// For the look-ups that are not told of the transaction.
ltime version_of(const rur_task& task) {
  // The condition groups as (version set or transaction present). Version 7 gives 7; version 0
  // inside a transaction stays 0; version 0 without one becomes kNewestCommitted.
  return task.version() != 0 || task.tran ? task.version() : kNewestCommitted;
}

// `pins` must be the list that the pin was made with. The object's id comes back from the unpin
// itself, so callers need not read it from the header beforehand.
oid_t end_pin(rur_task& task, const uint8_t* object, rur_pinlist& pins) {
  oid_t oid = 0;
  require(rur_om_unpin(task.env.om, object, pins, &oid));
  return oid;
}

// A write lock wins over unlocked_reads: a task that reads without locks still gets kWriteLock
// when it asks for one.
PinMode pin_mode(const rur_task& task, bool write_lock) {
  if (write_lock) return PinMode::kWriteLock;
  return task.unlocked_reads ? PinMode::kPeek : PinMode::kRead;
}

void keep_node_lock(rur_task& task, oid_t oid) {
  if (task.takes_locks()) rur_lockcache_forget(task, oid);
}

}  // namespace

uint32_t rur_page_budget(const rur_task& task) { return task.env.om.page_budget(); }

bool rur_obj_exists(rur_task& task, ObjectSpace space, oid_t oid) {
  return rur_om_obj_visible(space, task.env.om, oid, version_of(task));
}

void rur_obj_check(rur_task& task, ObjectSpace space, oid_t oid) {
  require(rur_om_obj_check(space, task.env.om, oid, version_of(task)), oid);
}

bool rur_obj_probe_version(rur_task& task, ObjectSpace space, oid_t oid, ltime version,
                           ltime* commit_time) {
  return rur_om_probe_version(space, task.env.om, oid, version, commit_time);
}

const uint8_t* rur_obj_pin_read(rur_task& task, ObjectSpace space, oid_t oid) {
  const uint8_t* object = nullptr;
  require(rur_obj_pin_try(task, space, oid, object), oid);
  return object;
}

// Passes the task's version as it is, not through version_of, because the transaction goes along
// with it.
sts_status rur_obj_pin_try(rur_task& task, ObjectSpace space, oid_t oid, const uint8_t*& object,
                           bool write_lock) {
  return rur_om_pin_read(space, task.env.om, task.tran, object, oid, task.version(), task.read_pins,
                         pin_mode(task, write_lock));
}

// task.read_pins takes no part here, so how long `object` stays valid depends on `page`.
sts_status rur_obj_read_in_page(rur_task& task, ObjectSpace space, oid_t oid,
                                const uint8_t*& object, rur_page_read& page, bool write_lock) {
  return rur_om_read_in_page(space, task.env.om, task.tran, object, oid, task.version(), page,
                             pin_mode(task, write_lock));
}

oid_t rur_obj_unpin(rur_task& task, const uint8_t* object) {
  return end_pin(task, object, task.read_pins);
}

ltime rur_obj_commit_time(rur_task& task, const uint8_t* object) {
  const OBJ_HEADER& header = obj_header(object);
  // The header's version field has two meanings: once stamped it is the commit time itself, before
  // that it is what the transaction manager needs to look the time up.
  return header.is_stamped() ? header.version : tm_tran_ltime(task.env.tm, header.version);
}

uint32_t rur_obj_read_into(rur_task& task, ObjectSpace space, oid_t oid,
                           std::optional<MutableBytes> buffer) {
  if (!task.tran && task.version() == 0) rur_task_log_exception(task, sts::rur::RNULLTRAN);
  rur_obj_info info;
  const PinMode mode = task.unlocked_reads ? PinMode::kPeek : PinMode::kRead;
  require(rur_om_read_into(space, task.env.om, task.tran, oid, task.version(), buffer, info, mode),
          oid);
  return info.length;
}

uint8_t* rur_obj_pin_update(rur_task& task, ObjectSpace space, oid_t oid,
                            std::optional<oid_t> new_class) {
  uint8_t* object = nullptr;
  require(
      rur_om_pin_update(space, task.env.om, tran_of(task), object, oid, new_class, task.write_pins),
      oid);
  return object;
}

uint8_t* rur_obj_pin_replace(rur_task& task, ObjectSpace space, oid_t oid, oid_t class_id,
                             size_t size) {
  uint8_t* object = nullptr;
  require(rur_om_pin_replace(space, task.env.om, tran_of(task), object, oid, class_id, size,
                             task.write_pins));
  return object;
}

// The new object's id is not returned here; the caller gets it from rur_obj_unpin_update when it
// ends the pin.
uint8_t* rur_obj_alloc(rur_task& task, ObjectSpace space, oid_t class_id, size_t size) {
  uint8_t* object = nullptr;
  require(rur_om_alloc(space, task.env.om, tran_of(task), object, class_id, size, task.write_pins));
  return object;
}

uint8_t* rur_obj_alloc_id(rur_task& task, ObjectSpace space, oid_t class_id, oid_t oid,
                          size_t size) {
  uint8_t* object = nullptr;
  require(rur_om_alloc_id(space, task.env.om, tran_of(task), object, class_id, oid, size,
                          task.write_pins),
          oid);
  return object;
}

oid_t rur_obj_unpin_update(rur_task& task, uint8_t* object) {
  // Called only for its check: ending a write pin this way without a transaction raises NULLTRAN.
  // rur_obj_drop_pin makes no such check.
  tran_of(task);
  return end_pin(task, object, task.write_pins);
}

oid_t rur_obj_create(rur_task& task, ObjectSpace space, oid_t class_id, Bytes value) {
  oid_t oid = 0;
  require(rur_om_create(space, task.env.om, tran_of(task), oid, class_id, value));
  return oid;
}

// The object manager's status is returned for the caller to judge, but a missing transaction is
// still raised.
sts_status rur_obj_make_id(rur_task& task, ObjectSpace space, oid_t class_id, oid_t oid,
                           Bytes value) {
  return rur_om_make_with_id(space, task.env.om, tran_of(task), oid, class_id, value);
}

oid_t rur_obj_write(rur_task& task, ObjectSpace space, oid_t class_id, oid_t oid, Bytes value) {
  require(rur_om_write_value(space, task.env.om, tran_of(task), oid, class_id, value), oid);
  return oid;
}

void rur_obj_delete(rur_task& task, ObjectSpace space, oid_t oid) {
  require(rur_om_delete(space, task.env.om, tran_of(task), oid), oid);
}

uint8_t* rur_obj_pin_update_nocache(rur_task& task, oid_t oid) {
  keep_node_lock(task, oid);
  return rur_obj_pin_update(task, ObjectSpace::kGeneral, oid);
}

void rur_obj_delete_nocache(rur_task& task, oid_t oid) {
  keep_node_lock(task, oid);
  rur_obj_delete(task, ObjectSpace::kGeneral, oid);
}

sts_status rur_class_check(rur_task& task, ObjectSpace space, oid_t& class_id) {
  if (class_id == 0) {
    class_id = task.env.default_class;
    return sts::OK;
  }
  if (class_id < kFirstUserClass) return sts::rvs::CLASSNOTFOUND;

  const uint8_t* object = nullptr;
  // The pin only shows that the class can be read, so it is ended at once. The statuses named
  // below become a client's; any other failure is raised with the class id.
  switch (const sts_status status = rur_obj_pin_try(task, space, class_id, object)) {
    case sts::OK:
      rur_obj_unpin(task, object);
      return sts::OK;
    case sts::rur::OBJDELETED:
    case sts::rur::OBJNOTFOUND:
      return sts::rvs::CLASSNOTFOUND;
    case sts::rur::WAITTIMEOUT:
      return sts::rvs::LOCKTIMEOUT;
    default:
      sts_raise(status, class_id);
  }
}

namespace {

// Whether the object has the part at the version, as found by the batch or, failing that, alone.
bool has_part(rur_task& task, rur_located_objects& located, oid_t oid) {
  const sot_version* version = located.find(oid);
  // A miss in the batch does not prove that the part is missing, so the object is checked alone
  // before the answer is no.
  if (!version) {
    return succeeded(rur_om_obj_check(located.space(), task.env.om, oid, task.version()));
  }
  bm_page_prefetch(task.env.bm, version->page);
  return true;
}

// As rur_objs_check, for a reader of a version: a batch at a time, each part with one look-up of a
// row of the object table.
sts_status check_located(rur_task& task, std::span<const oid_t> oids, ObjectParts parts,
                         rur_found_parts& found) {
  // With 5000 objects the batches are 2048, 2048 and 904.
  constexpr size_t kBatch = 2048;
  const bool attributes = parts != ObjectParts::kRelationships;
  const bool relationships = parts != ObjectParts::kAttributes;
  rur_located_objects& found_attributes = found.attributes;
  rur_located_objects& found_relationships = found.relationships;
  for (size_t first = 0; first < oids.size(); first += kBatch) {
    const auto batch = oids.subspan(first, std::min(kBatch, oids.size() - first));
    if (attributes) {
      found_attributes.assign(ObjectSpace::kAttributes, task.env.om, task.version(), batch);
    }
    if (relationships) {
      found_relationships.assign(ObjectSpace::kRelationships, task.env.om, task.version(), batch);
    }
    for (const oid_t oid : batch) {
      // Attributes are tested first, so an object that lacks both parts gives OBJNOTFOUND. The
      // first object in order with a missing part decides the status.
      if (attributes && !has_part(task, found_attributes, oid)) return sts::rvs::OBJNOTFOUND;
      if (relationships && !has_part(task, found_relationships, oid)) return sts::rvs::INVMOB;
    }
  }
  // Reached only when nothing was missing. After an early return the caller clears both instead.
  found_attributes.rewind();
  found_relationships.rewind();
  return sts::OK;
}

}  // namespace

sts_status rur_objs_check(rur_task& task, std::span<const oid_t> oids, ObjectParts parts,
                          rur_found_parts* found) {
  // Any other value answers OK without looking at an object. check_located relies on this, since
  // it tells the parts apart by inequality alone.
  if (parts != ObjectParts::kBoth && parts != ObjectParts::kAttributes &&
      parts != ObjectParts::kRelationships) {
    return sts::OK;
  }
  // Batches serve only a reader of a version with at least two objects. Otherwise the loop below
  // looks up one object at a time and leaves `found` untouched.
  if (task.version() != 0 && oids.size() > 1) {
    rur_found_parts own;
    rur_found_parts& batches = found ? *found : own;
    const sts_status status = check_located(task, oids, parts, batches);
    // What they hold is of use only when it is all of the objects.
    if (failed(status) || batches.attributes.size() < oids.size() ||
        batches.relationships.size() < oids.size()) {
      batches.attributes.clear();
      batches.relationships.clear();
    }
    return status;
  }
  // A part that was not asked for costs no look-up and never counts as lacking: with kAttributes,
  // an object without relationships passes.
  const auto lacks = [&](ObjectParts part, ObjectSpace space, oid_t oid) {
    return (parts == ObjectParts::kBoth || parts == part) &&
           failed(rur_om_obj_check(space, task.env.om, oid, version_of(task)));
  };
  for (const oid_t oid : oids) {
    if (lacks(ObjectParts::kAttributes, ObjectSpace::kAttributes, oid)) {
      return sts::rvs::OBJNOTFOUND;
    }
    if (lacks(ObjectParts::kRelationships, ObjectSpace::kRelationships, oid)) {
      return sts::rvs::INVMOB;
    }
  }
  return sts::OK;
}

// The unpin's status is dropped rather than raised, which lets ObjectPin's destructor call this
// even when the pin has already ended.
void rur_obj_drop_pin(rur_task& task, const uint8_t* object) noexcept {
  rur_om_unpin(task.env.om, object, task.read_pins);
}

// Constness of the pointer picks the overload and with it the list: WritePin ends up here, ReadPin
// in the one above. Casting the pointer would search the wrong list.
void rur_obj_drop_pin(rur_task& task, uint8_t* object) noexcept {
  rur_om_unpin(task.env.om, object, task.write_pins);
}

}  // namespace rv
