// The nodes by which a statement goes through the objects that it has selected.

#include <algorithm>
#include <vector>

#include "server/sqlplan/handlers.h"
#include "server/sqlplan/objects.h"
#include "server/sqlplan/selections.h"
#include "sql/common/collections.h"
#include "sql/common/nodes/psm.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

class InitSelect final : public SqlpNode {
 public:
  InitSelect(const SharedNode& node, NodeDecoder& in)
      : SqlpNode(in), selection_(in.nonzero_variable(node.b)), ids_sorted_(node.c == 1) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    if (selection_) {
      frame.assigned(*selection_).reset(TypeCode::kSelection);
      frame.seen.erase(*selection_);
    }
    frame.ids_sorted = ids_sorted_;
    pass_on(frame, then);
  }

 private:
  const std::optional<Var> selection_;
  const bool ids_sorted_;
};

class Self final : public SqlpNode {
 public:
  Self(const SharedNode& node, NodeDecoder& in) : SqlpNode(in), register_(in.reg(node.a)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    if (frame.receiver == 0) sts_raise(sts::rvs::SQLNULLOBJECT);
    const Binding binding(frame, register_, frame.receiver);
    pass_on(frame, then);
  }

 private:
  const Reg register_;
};

class SelectionLoop final : public SqlpNode {
 public:
  SelectionLoop(const SharedNode& node, NodeDecoder& in)
      : SqlpNode(in),
        register_(in.reg(node.a)),
        selection_(in.variable(node.b)),
        label_(node.c == kNoVariable ? 0 : node.c),
        class_(node.e) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    sql_selection_normalise(frame[selection_]);
    if (!frame[register_].bound) return drop(frame[selection_], go_through(frame, then));
    const Ids ids = sqlp_ids_of(frame[selection_]);
    if (std::ranges::find(ids, frame[register_].object) != ids.end()) pass_on(frame, then);
  }

 private:
  // Returns the objects that the rest of the list has deleted.
  std::vector<oid_t> go_through(SQLP_FRAME& frame, const Continuation* then) const {
    const SqlValue objects = frame[selection_];
    std::vector<oid_t> deleted;
    Binding binding(frame, register_);
    for (const oid_t object : sqlp_ids_of(objects)) {
      if (class_ != 0 && !is_of_class(frame.run, object)) continue;
      const SqlpRegister& current = binding.bind(object);
      pass_on(frame, then);
      if (current.object == 0) deleted.push_back(object);
      if (frame.leaves_loop(label_)) break;
    }
    return deleted;
  }

  // A DELETE goes through the selection once for each class, so some objects may be gone.
  bool is_of_class(SqlpRun& run, oid_t object) const {
    return (run.changes == 0 || sqlp_object_exists(run, object)) &&
           sqlp_class_of(run, object) == class_;
  }

  static void drop(SqlValue& selection, std::vector<oid_t> deleted) {
    if (deleted.empty() || !selection.is(TypeCode::kSelection)) return;
    std::ranges::sort(deleted);
    const bool sorted = selection.marks().sorted;
    const auto dropped = std::ranges::remove_if(selection.mutable_ids(), [&](oid_t object) {
      return std::ranges::binary_search(deleted, object);
    });
    sql_list_erase(selection, selection.count() - dropped.size(), dropped.size());
    selection.marks().sorted = sorted;
  }

  const Reg register_;
  const Var selection_;
  const LoopLabel label_;
  const oid_t class_;  // unless 0, objects of any other are passed over
};

class IntoSingleton final : public SqlpNode {
 public:
  IntoSingleton(const SharedNode& node, NodeDecoder& in)
      : SqlpNode(in), register_(in.reg(node.a)), selection_(in.variable(node.b)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    sql_selection_normalise(frame[selection_]);
    const Ids ids = sqlp_ids_of(frame[selection_]);
    if (ids.size() != 1) sts_raise(ids.empty() ? sts::rvs::NOOBJSELECTED : sts::rvs::TOOMANYOBJS);
    const Binding binding(frame, register_, ids.front());
    pass_on(frame, then);
  }

 private:
  const Reg register_;
  const Var selection_;
};

// Lets each object through once.
class DistinctFilter final : public SqlpNode {
 public:
  DistinctFilter(const SharedNode& node, NodeDecoder& in)
      : SqlpNode(in), register_(in.reg(node.a)), set_(in.variable(node.b)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    IdSet& seen = frame.seen[set_];
    if (!seen.ids.insert(frame.object(register_)).second) return;
    if (!seen.charge.try_add(kBytesPerId)) sts_raise(sts::rvs::SQLSTACKOVF);
    pass_on(frame, then);
  }

 private:
  static constexpr size_t kBytesPerId = 3 * sizeof(void*);

  const Reg register_;
  const Var set_;
};

class SelectLimit final : public SqlpNode {
 public:
  SelectLimit(const SelectLimitNode& node, NodeDecoder& in)
      : SqlpNode(in),
        selection_(in.variable(node.selection)),
        limit_(in.nonzero_variable(node.limit)),
        offset_(in.nonzero_variable(node.offset)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    const Window window = is_zero(frame, limit_) ? Window::None()
                                                 : Window{.offset = number_in(frame, offset_),
                                                          .limit = number_in(frame, limit_)};
    SqlValue& selection = frame[selection_];
    if (selection.is(TypeCode::kSelection)) {
      sql_selection_normalise(selection);
      sqlp_apply_window(selection, window);
    }
    frame.window = {};
    pass_on(frame, then);
  }

 private:
  static bool is_zero(SQLP_FRAME& frame, std::optional<Var> variable) {
    return variable && Window::is_zero_limit(frame[*variable]);
  }
  static uint32_t number_in(SQLP_FRAME& frame, std::optional<Var> variable) {
    return variable ? sqlp_window_count(frame, frame[*variable], RvSQLOpcode::kSelectLimit) : 0;
  }

  const Var selection_;
  const std::optional<Var> limit_;
  const std::optional<Var> offset_;
};

}  // namespace

void sqlp_add_cursor_handlers(SqlpHandlerTable& table) {
  table.add<InitSelect, SharedNode>({kInitSelect});
  table.add<Self, SharedNode>({kSelf});
  table.add<SelectionLoop, SharedNode>({kSsSelection});
  table.add<IntoSingleton, SharedNode>({kIntoSingleton});
  table.add<DistinctFilter, SharedNode>({kDfilter});
  table.add<SelectLimit, SelectLimitNode>({kSelectLimit});
}

}  // namespace rv
