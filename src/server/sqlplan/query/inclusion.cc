// INCLUSION: ALL, ANY and their negations between two sets of objects.

#include <algorithm>
#include <vector>

#include "server/sqlplan/handlers.h"
#include "server/sqlplan/objects.h"
#include "server/sqlplan/selections.h"
#include "sql/common/collections.h"
#include "sql/common/nodes/predicates.h"

namespace rv {
namespace {

// The objects in a variable, the successors of an object or, with relationship 0, that object.
class Side {
 public:
  Side(NodeDecoder& in, uint32_t value, uint32_t object, oid_t relationship, oid_t inverse,
       uint32_t class_count)
      : variable_(in.nonzero_variable(value)),
        register_(variable_ ? Reg::kFirst : in.reg(object)),
        relationship_(relationship),
        inverse_(inverse),
        classes_(in.read_array(class_count)) {}

  bool is_variable() const { return variable_.has_value(); }
  bool is_unbound(SQLP_FRAME& frame) const { return !variable_ && !frame[register_].bound; }

  // Whether `test` holds for a member.
  template <class Test>
  bool any(SQLP_FRAME& frame, Test test) const {
    // The class list is not applied here: it restricts only objects reached through the register.
    if (variable_) return std::ranges::any_of(sqlp_ids_of(frame[*variable_]), test);
    const auto holds = [&](oid_t id) { return admits(frame, id) && test(id); };
    const oid_t object = frame.object(register_);
    return relationship_ == 0 ? holds(object)
                              : sqlp_find_successor(frame.run, object, relationship_, holds) != 0;
  }

  // The members in ascending order. Those of a variable are sorted again only when it has changed.
  struct Members {
    // A copy of the variable's value as it was when `ascending` was built from it.
    SqlValue of_variable;
    SqlValue ascending;
  };
  // The reference points into `kept`, so it holds only until the next call with the same slot.
  const SqlValue& members(SQLP_FRAME& frame, Members& kept) const {
    if (variable_) {
      // While a copy of a value is kept, no other contents can come to lie where its own do.
      const Ids ids = sqlp_ids_of(frame[*variable_]);
      const Ids known = sqlp_ids_of(kept.of_variable);
      if (ids.data() == known.data() && ids.size() == known.size()) return kept.ascending;
      // Dropped before the list is rebuilt, and set again only once it is sorted, so an error in
      // between cannot leave the old copy vouching for a half-built list.
      kept.of_variable.set_null();
      kept.ascending.set_ids(ids);
    } else {
      kept.ascending.reset(TypeCode::kSelection);
      // The test always answers false, so the search never stops early and each admitted member is
      // appended.
      any(frame, [&](oid_t id) { return kept.ascending.append_id(id), false; });
    }
    sql_selection_normalise(kept.ascending);
    if (variable_) kept.of_variable = frame[*variable_];
    return kept.ascending;
  }

  // Binds the register to each object whose side would have `member`. False after a jump.
  bool for_each_owner(SQLP_FRAME& frame, oid_t member, const SqlpNode& node,
                      const Continuation* then) const {
    // Such a member has no owners to offer; true lets the caller go on with the next one.
    if (!sqlp_object_exists(frame.run, member) || !admits(frame, member)) return true;
    if (relationship_ == 0) return sqlp_for_each(frame, register_, {&member, 1}, 0, node, then);
    // Owners can be reached only through the inverse relationship. This is raised only once there
    // is an admitted member to look up, so an empty set passes without an error.
    if (inverse_ == 0) sts_raise(sts::rvs::SQLRUNTIMEERR);
    for (SuccessorReader owners(frame.run, member, inverse_); !owners.at_end();) {
      if (!sqlp_for_each(frame, register_, owners.next(), 0, node, then)) return false;
    }
    return true;
  }

 private:
  // An empty class list admits every object.
  bool admits(SQLP_FRAME& frame, oid_t id) const {
    return classes_.empty() || sqlp_object_class_in(frame.run, id, classes_);
  }

  const std::optional<Var> variable_;
  const Reg register_;
  const oid_t relationship_;
  const oid_t inverse_;
  const std::vector<oid_t> classes_;
};

// Tests two bound sides against each other, or, for kNonEmpty with an unbound side, binds that
// side's register to each object that would make the sets meet. With left {1, 2} and right {2, 3},
// kNonEmpty holds through 2 and kPartial holds because 1 is missing on the right, while kFull and
// kEmpty fail.
class Inclusion final : public SqlpNode {
 public:
  Inclusion(const InclusionNode& node, NodeDecoder& in)
      : SqlpNode(in),
        kind_(node.kind),
        left_(in, node.left_value, node.left_object, node.left_relationship, node.left_inverse,
              node.left_class_count),
        right_(in, node.right_value, node.right_object, node.right_relationship, node.right_inverse,
               node.right_class_count),
        left_members_(in.state<Side::Members>()),
        right_members_(in.state<Side::Members>()) {
    in.require(kind_ <= InclusionKind::kEmpty);
  }

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    const bool may_enumerate = kind_ == InclusionKind::kNonEmpty;
    if (may_enumerate && left_.is_unbound(frame)) {
      enumerate(frame, left_, right_.members(frame, frame.state(right_members_)), then);
    } else if (may_enumerate && right_.is_unbound(frame)) {
      enumerate(frame, right_, left_.members(frame, frame.state(left_members_)), then);
    } else if (holds(frame)) {
      pass_on(frame, then);
    }
  }

 private:
  // `members` is taken by value, so the ids stay put for the whole loop even if the kept list is
  // rebuilt while the following nodes run. An object that owns several of the members is bound
  // once for each of them.
  void enumerate(SQLP_FRAME& frame, const Side& unbound, const SqlValue members,
                 const Continuation* then) const {
    for (const oid_t member : members.ids()) {
      if (!unbound.for_each_owner(frame, member, *next, then)) return;
    }
  }

  // Each pair of kinds shares one computation, and the kind says which answer is wanted. kPartial
  // is the plain negation of kFull, so it also holds for an empty left side.
  bool holds(SQLP_FRAME& frame) const {
    if (kind_ == InclusionKind::kFull || kind_ == InclusionKind::kPartial) {
      return is_full(frame) == (kind_ == InclusionKind::kFull);
    }
    // A variable may hold many objects, and is the same from row to row.
    const bool common = left_.is_variable() ? meets(frame, right_, left_, left_members_)
                                            : meets(frame, left_, right_, right_members_);
    return common == (kind_ == InclusionKind::kNonEmpty);
  }

  // An empty left side is not.
  bool is_full(SQLP_FRAME& frame) const {
    // Sorted even where the right side is a single object's successors, because the binary search
    // below needs ascending ids.
    const Ids right = right_.members(frame, frame.state(right_members_)).ids();
    bool has_members = false;
    // Stops at the first left member that the right side lacks. The flag is set before the search,
    // so it tells an empty left side from one whose members were all found: {2, 5} against {2, 3,
    // 5} is full, {} is not.
    const bool one_is_missing = left_.any(frame, [&](oid_t id) {
      has_members = true;
      return !std::ranges::binary_search(right, id);
    });
    return has_members && !one_is_missing;
  }

  // Sorts only `searched` and stops at the first common member of `walked`. The slot must be the
  // one belonging to `searched`, since it keeps that side's sorted list between rows.
  static bool meets(SQLP_FRAME& frame, const Side& walked, const Side& searched,
                    StateSlot<Side::Members> slot) {
    const Ids members = searched.members(frame, frame.state(slot)).ids();
    return walked.any(frame, [&](oid_t id) { return std::ranges::binary_search(members, id); });
  }

  const InclusionKind kind_;
  // Both sides read their class lists from the decoder while being constructed, and members are
  // initialised in the order of declaration, so the left side has to stay ahead of the right.
  const Side left_;
  const Side right_;
  const StateSlot<Side::Members> left_members_;
  const StateSlot<Side::Members> right_members_;
};

}  // namespace

void sqlp_add_inclusion_handlers(SqlpHandlerTable& table) {
  table.add<Inclusion, InclusionNode>({RvSQLOpcode::kInclusion});
}

}  // namespace rv
