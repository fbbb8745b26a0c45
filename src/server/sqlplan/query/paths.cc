// PS: the steps of a path, and the predicates on an object's id.

#include <array>
#include <cstdlib>
#include <utility>

#include "server/sqlplan/handlers.h"
#include "server/sqlplan/objects.h"
#include "server/sqlplan/query/groups.h"
#include "server/sqlplan/query/row_state.h"

namespace rv {

// Follows a relationship, forward or backward, or tests that two objects are linked. In a column it
// gives one successor a row; anywhere else it gives them all in turn.
class SqlpPathStep final : public SqlpNode {
 public:
  SqlpPathStep(const PsNode& node, NodeDecoder& in);

  void run(SQLP_FRAME& frame, const Continuation* then) const override;
  void reset(SQLP_FRAME& frame) const override;

  void hold(SQLP_FRAME& frame) const;

 private:
  struct State {
    // The successors of the current source object, once `loaded`.
    SqlValue successors;
    bool loaded = false;
    bool successor_list_ran = false;
    size_t position = 0;  // how many have been given
    oid_t current = 0;    // the one given last

    uint64_t row = 0;      // the last row that the step ran in
    bool present = false;  // whether it had an object in that row
    // The rows in which it is held, by their parity: this one and the next are needed at once.
    std::array<uint64_t, 2> held{};
  };

  void sqlp_path_each(SQLP_FRAME& frame, const Continuation* then, Reg from, oid_t relationship,
                      Reg to) const;
  bool* first_match_flag(SQLP_FRAME& frame, bool filters_only, Reg to) const;
  void gather(SQLP_FRAME& frame, const Continuation* then) const;
  void sqlp_path_step(SQLP_FRAME& frame, const Continuation* then) const;
  bool stays(SQLP_FRAME& frame, const State& state) const;
  bool advance(SQLP_FRAME& frame, State& state) const;
  void mark_last(SQLP_FRAME& frame, bool last) const {
    if (level_) frame[*level_] = last;
  }

  const Reg source_;
  const Reg target_;
  const oid_t relationship_;
  const oid_t inverse_;
  const uint8_t flags_;
  const uint8_t step_number_;
  const bool gathers_;
  const std::optional<InstructionFlag> level_;
  const std::optional<Reg> result_object_;  // when that is bound already, and one match is enough
  const std::optional<Var> sorted_;         // the successors, as the successor list has left them
  const SqlpNode* const successor_list_;
  const SqlpNode* const group_list_;
  const SqlpGroupCollect* const groups_;
  const Dependents dependents_;
  const StateSlot<State> state_;
};

SqlpPathStep::SqlpPathStep(const PsNode& node, NodeDecoder& in)
    : SqlpNode(in),
      source_(in.reg(node.source)),
      target_(in.reg(node.target)),
      relationship_(node.relationship),
      inverse_(node.inverse),
      flags_(node.flags),
      step_number_(node.step_number),
      gathers_(node.keep_empty != 0),
      level_(in.optional_flag(node.level)),
      result_object_(node.after_source != 0 && node.enclosing != PsNode::kNoEnclosing
                         ? std::optional(in.row_flag(node.enclosing))
                         : std::nullopt),
      sorted_(in.nonzero_variable(node.sort_selection)),
      successor_list_(in.optional_list(node.successor_list)),
      group_list_(in.optional_list(node.group_list)),
      groups_(dynamic_cast<const SqlpGroupCollect*>(group_list_)),
      dependents_(in, node.dependent_count),
      state_(in.state<State>()) {
  in.require(step_number_ <= PsNode::kMaxStepNumber && (groups_ || !group_list_));
}

void SqlpPathStep::run(SQLP_FRAME& frame, const Continuation* then) const {
  if (successor_list_ && !std::exchange(frame.state(state_).successor_list_ran, true)) {
    frame.execute_list(*successor_list_);
  }
  const SqlpRegister& source = frame[source_];
  const SqlpRegister& target = frame[target_];
  if (source.bound && target.bound) {
    // The successors of a whole group need not be those of its first object.
    const bool given_by_step = frame.row && sorted_;
    if (given_by_step || sqlp_rel_has(frame.run, source.object, relationship_, target.object)) {
      pass_on(frame, then);
    }
  } else if (!source.bound) {
    if (inverse_ == 0) sts_raise(sts::rvs::SQLRUNTIMEERR);
    sqlp_path_each(frame, then, target_, inverse_, source_);
  } else if (gathers_) {
    gather(frame, then);
  } else if (frame.row && !(flags_ & PsNode::kNoProjection) && !source.filters_only) {
    sqlp_path_step(frame, then);
  } else {
    sqlp_path_each(frame, then, source_, relationship_, target_);
  }
}

void SqlpPathStep::reset(SQLP_FRAME& frame) const {
  State& state = frame.state(state_);
  state.successors.set_null();
  state.loaded = state.successor_list_ran = false;
  state.position = state.current = state.row = 0;
  sqlp_reset(frame, group_list_);
}

// The flag that, once set, makes further successors pointless; null when each of them counts.
bool* SqlpPathStep::first_match_flag(SQLP_FRAME& frame, bool filters_only, Reg to) const {
  if (filters_only) return &frame.reached_end;
  if (result_object_ && result_object_ != to && !frame.open_aggregate) {
    return &frame[*result_object_].pushed;
  }
  return nullptr;
}

void SqlpPathStep::sqlp_path_each(SQLP_FRAME& frame, const Continuation* then, Reg from,
                                  oid_t relationship, Reg to) const {
  const bool filters_only = (flags_ & PsNode::kNoProjection) || frame[from].filters_only;
  bool never = false;
  bool* const flag = first_match_flag(frame, filters_only, to);
  const FlagWatch matched(flag ? *flag : never);

  SuccessorReader successors(frame.run, frame.object(from), relationship);
  Binding binding(frame, to);
  while (!successors.at_end()) {
    const Ids batch = successors.next();
    for (const oid_t& successor : batch) {
      binding.bind(successor).filters_only = filters_only;
      mark_last(frame, successors.at_end() && &successor == &batch.back());
      pass_on(frame, then);
      if (frame.leaves_loop() || matched.is_set()) return;
    }
  }
}

// For a SELMAKE further on, which completes its selection when the step's level is marked. If the
// last successor does not get that far, or there is none, object 0 is sent after it.
void SqlpPathStep::gather(SQLP_FRAME& frame, const Continuation* then) const {
  const SqlpRegister source = frame[source_];
  const uint64_t made_before = frame.selections_made;
  Binding binding(frame, target_);
  const auto give = [&](oid_t successor, bool last) {
    last = last && !source.more_to_come;
    binding.bind(successor).more_to_come = !last;
    mark_last(frame, last);
    pass_on(frame, then);
    return !frame.leaves_loop();
  };
  for (SuccessorReader successors(frame.run, source.object, relationship_); !successors.at_end();) {
    const Ids batch = successors.next();
    for (const oid_t& successor : batch) {
      if (!give(successor, successors.at_end() && &successor == &batch.back())) return;
    }
  }
  if (!source.more_to_come && frame.selections_made == made_before) give(0, true);
}

void SqlpPathStep::sqlp_path_step(SQLP_FRAME& frame, const Continuation* then) const {
  RowState& row = *frame.row;
  row.column.optional_step = flags_ & PsNode::kYes;
  if (step_number_ != 0) row.note_step(step_number_, relationship_);

  // A filter before the step may lead to it several times in one row.
  State& state = frame.state(state_);
  if (std::exchange(state.row, frame.row_serial) != frame.row_serial) {
    state.present = stays(frame, state) || advance(frame, state);
  }
  if (!state.present) {
    row.column.step_pending = false;
    row.column.step_kept = state.successors.count() != 0;
    return;
  }
  if (state.position < state.successors.count()) dependents_.hold(frame);
  row.column.step_kept = true;
  const Binding binding(frame, target_, state.current);
  pass_on(frame, then);
}

bool SqlpPathStep::stays(SQLP_FRAME& frame, const State& state) const {
  if (state.current == 0) return false;
  if (state.held[frame.row_serial % 2] == frame.row_serial) return true;
  // A single successor goes with its source object into all the rows of that.
  return (flags_ & PsNode::kSingleValued) && state.successors.count() == 1 &&
         (step_number_ != 0 || !dependents_.empty());
}

bool SqlpPathStep::advance(SQLP_FRAME& frame, State& state) const {
  if (!std::exchange(state.loaded, true)) {
    if (sorted_ && frame[*sorted_].is(TypeCode::kSelection)) {
      state.successors = frame[*sorted_];
    } else {
      state.successors.reset(TypeCode::kSelection);
      sqlp_append_successors(frame.run, frame[source_].object, relationship_, state.successors);
    }
  }
  if (state.position >= state.successors.count()) return false;
  if (groups_) {
    frame.execute_list(*group_list_);
    state.position = std::max(state.position + 1, groups_->end_position(frame));
    if (groups_->first_object(frame) == 0) return false;
    state.current = groups_->first_object(frame);
  } else {
    state.current = state.successors.ids()[state.position++];
  }
  frame.row->advanced = true;
  sqlp_reset(frame, next);
  return true;
}

void SqlpPathStep::hold(SQLP_FRAME& frame) const {
  sqlp_check_stack(frame.run.stack_limit);
  const uint64_t next_row = frame.row_serial + 1;
  if (std::exchange(frame.state(state_).held[next_row % 2], next_row) != next_row) {
    dependents_.hold(frame);
  }
}

Dependents::Dependents(NodeDecoder& in, uint32_t count) {
  for (const uint32_t offset : in.read_array(count)) {
    in.when_decoded(offset, [this](const SqlpNode& node) {
      if (const auto* step = dynamic_cast<const SqlpPathStep*>(&node)) steps_.push_back(step);
    });
  }
}

void Dependents::hold(SQLP_FRAME& frame) const {
  frame.row->repeat = true;
  for (const SqlpPathStep* step : steps_) step->hold(frame);
}

namespace {

// Binds a register to the object with a given id, tests it against the id, or shows its id as text.
class ObjectId final : public SqlpValueNode {
 public:
  ObjectId(const PsNode& node, NodeDecoder& in)
      : SqlpValueNode(in, node.value_variable, node.dependent_count),
        register_(in.reg(node.source)),
        constant_(node.relationship),
        variable_(node.oid_in_variable ? std::optional(in.variable(node.relationship))
                                       : std::nullopt) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    const SqlpRegister& target = frame[register_];
    if (!target.bound) {
      const oid_t object = wanted(frame);
      if (!sqlp_object_exists(frame.run, object)) return;
      const Binding binding(frame, register_, object);
      pass_on(frame, then);
    } else if (is_projection || (constant_ == 0 && !variable_)) {
      sqlp_oid_text(target.object, frame[result_]);
      publish(frame, then);
    } else if (target.object == wanted(frame)) {
      pass_on(frame, then);
    }
  }

 private:
  static constexpr size_t kMaxIdText = 28;

  oid_t wanted(SQLP_FRAME& frame) const {
    if (!variable_) return constant_;
    const SqlValue& value = frame[*variable_];
    if (value.is(TypeCode::kOid)) return value.oid();
    if (!value.is_string()) return 0;
    std::array<char, kMaxIdText + 1> text{};
    value.text().copy(text.data(), kMaxIdText);
    const uint64_t number = std::strtoull(text.data(), nullptr, 0);
    return std::in_range<oid_t>(number) ? static_cast<oid_t>(number) : 0;
  }

  const Reg register_;
  const oid_t constant_;
  const std::optional<Var> variable_;
};

}  // namespace

void sqlp_add_path_handlers(SqlpHandlerTable& table) {
  table.add(RvSQLOpcode::kPs, [](NodeDecoder& in) -> std::unique_ptr<SqlpNode> {
    const auto node = in.read<PsNode>();
    if (node.source == node.target) return std::make_unique<ObjectId>(node, in);
    return std::make_unique<SqlpPathStep>(node, in);
  });
}

}  // namespace rv
