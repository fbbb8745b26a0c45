// Creating and deleting objects.

#include <algorithm>
#include <array>
#include <vector>

#include "server/objman/locks.h"
#include "server/services/base/base_services.h"
#include "server/services/oos/extents.h"
#include "server/sqlplan/changes/change.h"
#include "server/sqlplan/handlers.h"
#include "server/sqlplan/objects.h"
#include "server/store/objects/support.h"
#include "server/store/values/object_value.h"
#include "sql/common/nodes/psm.h"

namespace rv {
namespace {

oid_t extent_of(SqlpRun& run, oid_t class_id) {
  oid_t bag = 0;
  raise_on_failure(oos_class_extent_lookup(run.task, run.schema, class_id, bag));
  return bag;
}

// An object is one id with two parts. Creating the attribute part yields the id, the relationship
// part is then made under that same id, and last the id goes into the extent of its class.
oid_t sqlp_object_create(SqlpRun& run, oid_t class_id) {
  rur_task& task = run.task;
  const oid_t extent = extent_of(run, class_id);
  const std::array<uint32_t, 3> attributes{class_id, kAttributeTag, 0};
  const std::array<uint32_t, 3> relationships{class_id, kRelationshipTag, 0};
  const oid_t object =
      rur_obj_create(task, ObjectSpace::kAttributes, kOosMobClass, bytes_of(attributes));
  raise_on_failure(rur_obj_make_id(task, ObjectSpace::kRelationships, kOosRelPartClass, object,
                                   bytes_of(relationships)));
  raise_on_failure(base_bag_insert_many(task, extent, {&object, 1}));
  return object;
}

// Of an object that no other object and no key leads to any more.
void sqlp_object_delete(SqlpRun& run, oid_t object) {
  rur_task& task = run.task;
  // The class is read from the object itself, so the extent is looked up before anything is taken
  // away.
  const oid_t extent = extent_of(run, sqlp_class_of(run, object));
  uint32_t offset = 0;
  // The walk keeps its place in `offset` and ends at id 0. An id that does not prove to be a value
  // object is passed over, and the walk goes on.
  while (const oid_t value = mob_valobj_next(task, object, offset)) {
    // The id is a client's word.
    if (succeeded(oos_check_instance(task, ObjectSpace::kAttributes, value, nullptr,
                                     kOosAttValueClass))) {
      raise_on_failure(objval_delete(task, ObjectSpace::kAttributes, value));
    }
  }
  // Otherwise the check at the end of the run would still count the successors of an object that
  // is gone.
  run.cardinality_checks.forget(object);
  raise_on_failure(oos_bag_remove_many(task, extent, {&object, 1}));
}

// Creates the object and runs the rest of the list with the register bound to it, so that the
// nodes which set its values and links work on the new id.
class Insert final : public SqlpChange {
 public:
  Insert(const SharedNode& node, NodeDecoder& in)
      : SqlpChange(in, node.a),
        result_(in.optional_variable(node.b)),
        class_(node.e),
        checks_(in.read_array<CardinalityCheck>(node.d)) {}

 private:
  void change(SQLP_FRAME& frame, const Continuation* then) const override {
    SqlpRun& run = frame.run;
    const oid_t object = sqlp_object_create(run, class_);
    // Added straight after the creation, so a failure in any later node of the list deletes the
    // object again. That deletion also drops the bounds noted below.
    frame.undo->add([&run, object] { sqlp_object_delete(run, object); });
    // A new object has no successors yet. Noting the bounds now means that a relationship with a
    // minimum of 1 which no later node fills is found with count 0 at the end of the run.
    for (const auto& [relationship, bounds] : checks_) {
      run.cardinality_checks.sqlp_cardinality_note(object, relationship, bounds.minimum,
                                                   bounds.maximum);
    }
    const Binding binding(frame, register_, object);
    pass_on(frame, then);
    // Only now, because the new values may have been computed from the variable.
    if (result_) frame.assigned(*result_).set_ids({&object, 1});
  }

  const std::optional<Var> result_;
  const oid_t class_;
  const std::vector<CardinalityCheck> checks_;
};

// Takes the object out of its successors' inverse lists, then deletes it.
class Delete final : public SqlpChange {
 public:
  // `node.c` counts both arrays together: 6 means three inverses followed by the three
  // relationships they belong to.
  Delete(const SharedNode& node, NodeDecoder& in)
      : SqlpChange(in, node.a),
        inverses_(in.read_array(node.c / 2)),
        relationships_(in.read_array(node.c / 2)) {}

 private:
  void change(SQLP_FRAME& frame, const Continuation* then) const override {
    const oid_t deleted = object(frame);
    // Both parts are locked before anything is altered, so a lock that is refused leaves the
    // object as it was.
    for (const ObjectSpace part : {ObjectSpace::kAttributes, ObjectSpace::kRelationships}) {
      sqlp_check_change(frame.run, rur_obj_lock_write(frame.run.task, part, deleted), deleted, 0);
    }
    // Must come before the deletion, because it walks the object's own successor lists.
    unlink(frame.run, deleted);
    sqlp_object_delete(frame.run, deleted);
    // The steps logged so far, such as putting keys back, would act on an object that no longer
    // exists if a later node failed.
    frame.undo->clear();
    pass_on(frame, then);
    // A later node that takes its object from this register then raises RVS-E-SQLNULLOBJECT.
    frame[register_].object = 0;
  }

  void unlink(SqlpRun& run, oid_t deleted) const {
    std::array<oid_t, 128> room;
    OutBuffer<oid_t> successors(room);
    RelationshipWalk walk;
    while (const oid_t relationship = mob_rel_succs_next(run.task, deleted, walk, successors)) {
      const oid_t inverse = inverse_of(relationship);
      for (const oid_t successor : successors.filled()) {
        if (inverse == 0 || successor == deleted) continue;
        const sts_status status =
            mob_succs_remove(run.task, mob_relref_make(successor), inverse, {&deleted, 1},
                             {.ordered = true, .tolerate = true});
        // A successor that is not found has no link left to remove, so it does not stop the
        // deletion.
        if (status != sts::rvs::OBJNOTFOUND) sqlp_check_change(run, status, successor, inverse);
      }
    }
  }

  // 0 for what is left of a relationship that has been dropped.
  oid_t inverse_of(oid_t relationship) const {
    // The two arrays match by position: with relationships {7, 9} and inverses {8, 3},
    // relationship 9 is found at index 1 and gives 3.
    const auto found = std::ranges::find(relationships_, relationship);
    return found == relationships_.end() ? 0 : inverses_[found - relationships_.begin()];
  }

  const std::vector<oid_t> inverses_;
  const std::vector<oid_t> relationships_;
};

}  // namespace

void sqlp_add_instance_handlers(SqlpHandlerTable& table) {
  table.add<Insert, SharedNode>({RvSQLOpcode::kInsert});
  table.add<Delete, SharedNode>({RvSQLOpcode::kDelete});
}

}  // namespace rv
