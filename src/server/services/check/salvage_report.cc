// What a salvage undid with the transactions whose records went with the pages that it gave up.
//
// A version whose writer left no record is taken by a restart for one of a transaction that never
// committed, as after a crash. When the record went with a damaged page, nothing left shows whether
// the transaction committed or not, and the restart has undone all of it that was not yet stamped
// with its commit time: the objects that it made are gone, those that it changed are back at their
// versions before it, and those that it deleted are back. Each is named here with the transaction.

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "server/objman/environment.h"
#include "server/objman/object_access.h"
#include "server/services/check/object_check.h"
#include "server/storage/object_space.h"
#include "server/store/objects/attributes.h"

namespace rv {
namespace {

// What the transaction did to one managed object, as its surviving slots show.
struct Change {
  oid_t class_id = 0;  // as a slot of the object's own tells it
  bool deleted = false;
};

// Every managed object is made with both its parts. One that has one of them without the other
// once the transaction is undone was made by it, and has since been written by a commit that
// found it: the transaction committed.
bool shows_commit(rur_task& task, oid_t oid) {
  return rur_obj_exists(task, ObjectSpace::kAttributes, oid) !=
         rur_obj_exists(task, ObjectSpace::kRelationships, oid);
}

struct Writer {
  SM_PAGE_ID record_page = 0;
  std::map<oid_t, Change> objects;
  std::set<oid_t> values;  // large attribute values
  uint32_t others = 0;     // slots of index, dictionary, extent and value nodes
};

}  // namespace

void ObjectCheck::report_undone() {
  const SM_CTX& sm = task_->env.sm;
  if (sm.unrecorded_writers.empty()) return;
  std::map<tid_t, Writer> writers;
  for (const SM_CTX::SalvagedSlot& slot : sm.salvaged_slots) {
    if (slot.class_id == slot_class::kTransaction &&
        std::ranges::binary_search(sm.unrecorded_writers, slot.oid)) {
      writers[slot.oid].record_page = slot.page;
    }
  }
  for (const SM_CTX::UnrecordedSlot& slot : sm.unrecorded_slots) {
    Writer& writer = writers[slot.writer];
    if (slot.class_id == slot_class::kManagedObject ||
        slot.class_id == slot_class::kRelationshipPart) {
      Change& change = writer.objects[slot.oid];
      if (slot.owner_class != 0) change.class_id = slot.owner_class;
      change.deleted |= slot.deletion;
    } else if (slot.class_id == slot_class::kAttributeValue) {
      // The deletion of an object's attributes is kept under the class of large values.
      if (slot.deletion &&
          succeeded(attempt([&] { return oos_check_instance(*task_, slot.oid); }))) {
        writer.objects[slot.oid].deleted = true;
      } else {
        writer.values.insert(slot.oid);
      }
    } else {
      ++writer.others;
    }
  }

  for (const auto& [tid, writer] : writers) {
    const auto proof = std::ranges::find_if(
        writer.objects, [&](const auto& object) { return shows_commit(*task_, object.first); });
    if (proof != writer.objects.end()) {
      const std::string fault = sts_format(
          "record of transaction %u went with page %08X, yet it committed: it made object '0x%x', "
          "which a later commit has written; its commit time is lost with the record, so that its "
          "versions cannot be given back",
          tid, writer.record_page, proof->first);
      if (scope_.repairs()) {
        throw std::runtime_error("The " + fault + ": restore the database from a backup");
      }
      log("Error, the %s: a repair would refuse to run", fault);
      statistics.part_errors.add(proof->first);
      ++statistics.refusals;
      continue;
    }
    const std::string by = sts_format(
        "transaction %u, whose record went with page %08X: nothing shows whether it "
        "committed, so none of it is kept",
        tid, writer.record_page);
    for (const auto& [oid, change] : writer.objects) {
      oid_t class_id = change.class_id;
      ++statistics.undone;
      if (class_id != 0) disturbed_classes_.insert(class_id);
      if (!exists(ObjectSpace::kAttributes, oid)) {
        log("Object '0x%x' of class '0x%x' is removed: it was made by %s", oid, class_id, by);
        continue;
      }
      attempt([&] { return oos_check_instance(*task_, oid, &class_id); });
      disturbed_classes_.insert(class_id);
      if (change.deleted) {
        log("Object '0x%x' of class '0x%x' is back from its deletion by %s", oid, class_id, by);
      } else {
        // Whether what is left is older or newer than the version taken is not known either.
        log("Object '0x%x' of class '0x%x' is at its version of time %u, without the version "
            "written by %s",
            oid, class_id, commit_time_seen(ObjectSpace::kAttributes, oid), by);
      }
    }
    for (const oid_t value : writer.values) {
      log("Large attribute value '0x%x' is back at an older version, or removed: it was written by "
          "%s",
          value, by);
    }
    if (writer.objects.empty() && writer.values.empty() && writer.others == 0) {
      log("The record of transaction %u went with page %08X; no version that it wrote is left "
          "without its commit time, so nothing is undone",
          tid, writer.record_page);
    } else {
      log("Transaction %u is undone, since its record went with page %08X: %d object(s) with it, "
          "and %d slot(s) of indexes, dictionaries, extents and values",
          tid, writer.record_page, writer.objects.size(), writer.others + writer.values.size());
    }
  }
}

ltime ObjectCheck::commit_time_seen(ObjectSpace space, oid_t oid) {
  const uint8_t* object = nullptr;
  if (failed(attempt([&] { return rur_obj_pin_try(*task_, space, oid, object); }))) return 0;
  const ReadPin pin(*task_, object);
  return rur_obj_commit_time(*task_, object);
}

}  // namespace rv
