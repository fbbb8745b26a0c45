// Adding and removing successors, on both sides of a relationship.

#include <algorithm>
#include <vector>

#include "server/sqlplan/changes/change.h"
#include "server/sqlplan/handlers.h"
#include "server/sqlplan/objects.h"
#include "server/sqlplan/selections.h"
#include "server/store/objects/support.h"
#include "sql/common/nodes/psm.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

// The successors of one object over one relationship, without regard to the other side.
struct Side {
  // Inserts the ids, logs how to take them out again, and only then raises a failure, so that ids
  // kept by a partly failed insertion are covered too.
  void add(SQLP_FRAME& frame, Ids ids, oid_t position, DuplicateMode duplicates) const {
    oid_t refused = 0;
    const sts_status status =
        mob_succs_insert(frame.run.task, mob_relref_make(object), relationship, ids,
                         {.position = position,
                          .ordered = ordered,
                          .duplicates = duplicates,
                          .failed_id = &refused});
    // With ids {5, 8, 9} and 8 refused, the undo step removes only 5. On success `refused` stays
    // 0, which is not among the ids, so the step covers them all.
    if (succeeded(status) || refused != 0) {
      // Some kinds of list keep the ids before the one that they refuse.
      undo_adding(frame, {ids.begin(), std::ranges::find(ids, refused)});
    }
    // Set before the check below, which raises.
    if (failed(status)) frame.run.error.second_object = refused;
    sqlp_check_change(frame.run, status, object, relationship);
    note_check(frame.run);
  }

  // False when they are not successors.
  bool remove(SQLP_FRAME& frame, Ids ids) const {
    // Asked without `tolerate`, so that a missing id is reported and the caller can leave the
    // other side alone.
    const sts_status status = mob_succs_remove(frame.run.task, mob_relref_make(object),
                                               relationship, ids, {.ordered = ordered});
    if (status == sts::rvs::OBJNOTFOUND || status == sts::rvs::NOSUCHREL) return false;
    sqlp_check_change(frame.run, status, object, relationship);
    undo_removing(frame, {ids.begin(), ids.end()});
    // A removal can bring the count below the minimum, just as an insertion can exceed the
    // maximum.
    note_check(frame.run);
    return true;
  }

  void note_check(SqlpRun& run) const {
    run.cardinality_checks.sqlp_cardinality_note(object, relationship, bounds.minimum,
                                                 bounds.maximum);
  }

  void undo_adding(SQLP_FRAME& frame, std::vector<oid_t> ids) const {
    if (ids.empty()) return;
    // The step owns copies of this side and of the ids, because the caller's are gone by the time
    // of a rollback. It tolerates ids that are no longer in the list.
    frame.undo->add([&task = frame.run.task, *this, ids = std::move(ids)] {
      raise_on_failure(mob_succs_remove(task, mob_relref_make(object), relationship, ids,
                                        {.ordered = ordered, .tolerate = true}));
    });
  }

  // They come back at the end.
  void undo_removing(SQLP_FRAME& frame, std::vector<oid_t> ids) const {
    frame.undo->add([&task = frame.run.task, *this, ids = std::move(ids)] {
      raise_on_failure(
          mob_succs_insert(task, mob_relref_make(object), relationship, ids, {.ordered = ordered}));
    });
  }

  oid_t object;
  oid_t relationship;
  Cardinality bounds;
  bool ordered;
};

// Changes the object's own list first and then, for each successor concerned, the list of the
// inverse relationship, so that both sides agree. Each change to a list logs its own undo step.
class UpdateRelationship final : public SqlpChange {
 public:
  UpdateRelationship(const RelationshipUpdateNode& node, NodeDecoder& in)
      : SqlpChange(in, node.object),
        first_(in.optional_variable(node.value)),
        second_(in.optional_variable(node.second_value)),
        node_(node) {}

 private:
  void change(SQLP_FRAME& frame, const Continuation* then) const override {
    const Side own{object(frame), node_.relationship, node_.bounds, node_.preserve_order != 0};
    const auto ids_in = [&](std::optional<Var> variable) {
      return variable ? sqlp_ids_of(frame[*variable]) : Ids();
    };
    // Setting a relationship is removing all its successors and then adding the new ones.
    if (opcode == kRemAllRshp || opcode == kSetRshp) sqlp_succs_remove_all(frame, own);
    if (opcode == kRemRshp) {
      sqlp_succs_remove(frame, own, ids_in(first_));
    } else if (opcode != kRemAllRshp) {
      // kAddRshpE appends its ids. kAddRshpEf puts the first variable's ids at the front and,
      // below, the second variable's at the end.
      sqlp_succs_add(frame, own, ids_in(first_), opcode == kAddRshpE ? kInsertLast : kInsertFirst);
    }
    if (opcode == kAddRshpEf) sqlp_succs_add(frame, own, ids_in(second_), kInsertLast);
    // Needed even if no list was touched: setting an empty relationship to an empty selection
    // still has to fail a minimum of 1.
    own.note_check(frame.run);
    pass_on(frame, then);
  }

  // None when the link has no other side: a relationship that is its own inverse holds the link of
  // an object to itself once.
  std::optional<Side> other_side(const Side& own, oid_t successor) const {
    if (node_.inverse == 0 || (node_.inverse == own.relationship && successor == own.object)) {
      return std::nullopt;
    }
    return Side{successor, node_.inverse, node_.inverse_bounds, node_.inverse_preserves_order != 0};
  }

  void sqlp_succs_add(SQLP_FRAME& frame, const Side& own, Ids ids, oid_t position) const {
    if (ids.empty()) return;
    // Comes before any insertion, so a null or repeated id is refused while both sides are still
    // unchanged.
    refuse_repeats(frame.run, own, ids);
    own.add(frame, ids, position, DuplicateMode::kRefuse);
    for (const oid_t successor : ids) {
      if (const auto other = other_side(own, successor)) {
        // Needs no duplicate check of its own: the own side has just refused any successor that
        // was already linked, and the two sides mirror each other.
        other->add(frame, {&own.object, 1}, kInsertLast, DuplicateMode::kUnchecked);
      }
    }
  }

  // Needs at least one id, which the caller ensures. Sorting brings a null id to the front and
  // equal ids together: {9, 4, 9} becomes {4, 9, 9}, and 9 is reported as the second object.
  static void refuse_repeats(SqlpRun& run, const Side& own, Ids ids) {
    std::vector<oid_t> ascending(ids.begin(), ids.end());
    std::ranges::sort(ascending);
    if (ascending.front() == 0) sts_raise(sts::rvs::SQLNULLOBJECT);
    const auto repeated = std::ranges::adjacent_find(ascending);
    if (repeated == ascending.end()) return;
    run.error.second_object = *repeated;
    sqlp_check_change(run, sts::rvs::INVDUPLICATE, own.object, own.relationship);
  }

  // This is an EXCEPT, so an object that is no successor is passed over.
  void sqlp_succs_remove(SQLP_FRAME& frame, const Side& own, Ids ids) const {
    // One id at a time, so that an id which is no successor does not keep the others from being
    // removed. A repeated id is simply not found the second time.
    for (const oid_t successor : ids) {
      if (own.remove(frame, {&successor, 1})) remove_other_side(frame, own, successor);
    }
  }

  void sqlp_succs_remove_all(SQLP_FRAME& frame, const Side& own) const {
    // Holds a copy of the list, since the other sides are still to be visited after the object's
    // own list has been emptied.
    SqlValue successors;
    successors.reset(TypeCode::kSelection);
    {
      const auto locks = read_for_update(frame.run.task);
      sqlp_append_successors(frame.run, own.object, own.relationship, successors);
    }
    if (successors.count() == 0) return;
    own.remove(frame, successors.ids());
    for (const oid_t successor : successors.ids()) remove_other_side(frame, own, successor);
  }

  void remove_other_side(SQLP_FRAME& frame, const Side& own, oid_t successor) const {
    // The result is ignored: if the other side lacks the link, there is nothing to take away.
    if (const auto other = other_side(own, successor)) other->remove(frame, {&own.object, 1});
  }

  const std::optional<Var> first_;
  const std::optional<Var> second_;
  const RelationshipUpdateNode node_;
};

}  // namespace

void sqlp_add_relationship_handlers(SqlpHandlerTable& table) {
  table.add_range<UpdateRelationship, RelationshipUpdateNode>(kAddRshpE, kSetRshp);
}

}  // namespace rv
