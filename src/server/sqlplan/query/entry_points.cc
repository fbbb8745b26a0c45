// EP, EPLIKE and their negations.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "server/sqlplan/handlers.h"
#include "server/sqlplan/query/lookup.h"
#include "server/store/objects/support.h"
#include "sql/common/collections.h"
#include "sql/common/like.h"
#include "sql/common/nodes/scans.h"

namespace rv {

SqlpLookup::SqlpLookup(NodeDecoder& in, uint32_t target, LoopLabel label)
    : SqlpNode(in), target(in.reg(target)), label_(label) {}

bool SqlpLookup::narrow(SQLP_FRAME& frame, SqlValue& ids) const {
  if (ids.count() == 0) return true;
  SqlValue found;
  const bool exact = collect(frame, found);
  sql_selection_combine(RvSQLOpcode::kSelIntersect, ids, found, ids);
  return exact;
}

namespace {

using enum RvSQLOpcode;

constexpr size_t kBatchSize = 32;
constexpr size_t kMaxIntersected = 16;

class EntryPointScan final : public SqlpLookup {
 public:
  EntryPointScan(const EntryPointNode& node, NodeDecoder& in)
      : SqlpLookup(in, node.variable, node.loop_label),
        key_(in.variable(node.key_variable)),
        attribute_(node.dictionary),
        encoding_(node.key_encoding),
        case_sensitive_(node.case_sensitive != 0),
        classes_(in.read_array(node.class_count)),
        found_(in.state<Found>()) {
    for (const SqlpNode* after = next; chain_.size() + 1 < kMaxIntersected; after = after->next) {
      const auto* lookup = dynamic_cast<const SqlpLookup*>(after);
      if (!lookup || lookup->target != target || is_negated(after->opcode)) break;
      chain_.push_back(lookup);
    }
  }

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    if (!frame[key_].is_string()) return;
    if (frame[target].bound) {
      if (has(frame, frame[target].object) != is_negated(opcode)) pass_on(frame, then);
    } else if (is_negated(opcode)) {
      return;
    } else if (!chain_.empty()) {
      sqlp_ep_chain_iterate(frame, then);
    } else {
      for_each_batch(frame, [&](MutableIds batch) {
        if (opcode == kEp) std::ranges::reverse(batch);
        return sqlp_for_each(frame, target, batch, label_, *next, then);
      });
    }
  }

  bool collect(SQLP_FRAME& frame, SqlValue& ids) const override {
    ids.reset(TypeCode::kSelection);
    if (frame[key_].is_string()) {
      for_each_batch(frame, [&](Ids batch) { return ids.append(element_bytes(batch)), true; });
    }
    sql_selection_normalise(ids);
    return true;
  }

 private:
  // The objects under the key that a test was last made with.
  struct Found {
    std::optional<uint64_t> changes;  // of the run, at that time
    std::string key;
    SqlValue ids;
  };

  static bool is_negated(RvSQLOpcode opcode) { return opcode == kNotEp || opcode == kNotEpLike; }
  bool is_like() const { return opcode == kEpLike || opcode == kNotEpLike; }

  std::string_view key_text(SQLP_FRAME& frame) const {
    return is_like() ? as_text(frame.variable(key_).like_pattern()) : frame[key_].text();
  }

  bool has(SQLP_FRAME& frame, oid_t object) const {
    Found& found = frame.state(found_);
    if (found.changes != frame.run.changes || found.key != key_text(frame)) {
      found.changes.reset();
      collect(frame, found.ids);
      found.key = key_text(frame);
      found.changes = frame.run.changes;
    }
    return std::ranges::binary_search(found.ids.ids(), object);
  }

  void sqlp_ep_chain_iterate(SQLP_FRAME& frame, const Continuation* then) const {
    SqlValue ids;
    bool exact = collect(frame, ids);
    for (const SqlpLookup* lookup : chain_) {
      // Testing one object costs less than collecting those of another lookup.
      exact = ids.count() > 1 && lookup->narrow(frame, ids) && exact;
    }
    sqlp_for_each(frame, target, ids.ids(), label_, exact ? *chain_.back()->next : *next, then);
  }

  // Calls `use(MutableIds)` for the objects under the matching keys, until it returns false.
  template <class Use>
  void for_each_batch(SQLP_FRAME& frame, Use use) const {
    rur_task& task = frame.run.task;
    EpDictionary dictionary;
    sts_status status = ep_att_lookup(task, frame.run.schema, attribute_, dictionary);
    if (status == sts::rvs::NOSUCHATT) return;
    raise_on_failure(status);

    const std::string key = ep_normalise_key(key_text(frame), case_sensitive_);
    if (is_like()) return for_each_match(frame, dictionary, text_bytes(key), use);
    EpBinding binding;
    {
      const auto locks = read_for_update(task, frame.run.lock_results);
      status = oos_dict_lookup(task, dictionary, text_bytes(key), binding);
    }
    if (status == sts::rvs::KEYNOTFOUND) return;
    raise_on_failure(status);
    read_binding(task, dictionary, binding, use);
  }

  template <class Use>
  void for_each_match(SQLP_FRAME& frame, EpDictionary dictionary, Bytes pattern, Use use) const {
    const Bytes prefix = sql_like_prefix(pattern, encoding_);
    if (pattern.empty() || prefix.size() > kMaxEntryPointKeyLength) return;
    rur_task& task = frame.run.task;
    EpScan keys(dictionary, {prefix}, {}, true);
    for (keys.start(task); keys.in_range() && as_text(keys.key()).starts_with(as_text(prefix));
         keys.step(task)) {
      frame.run.check_cancelled();
      if (sql_like_match(keys.key(), pattern, encoding_) &&
          !read_binding(task, dictionary, keys.binding(), use)) {
        return;
      }
    }
  }

  template <class Use>
  bool read_binding(rur_task& task, EpDictionary dictionary, EpBinding binding, Use use) const {
    std::array<oid_t, kBatchSize> room;
    SuccessorCursor cursor;
    do {
      OutBuffer<oid_t> ids(room);
      const sts_status status =
          ep_read_binding(task, dictionary, binding, cursor, classes_, ids, nullptr);
      if (status == sts::rvs::NOSUCHREL) break;
      raise_on_failure(status);
      if (!use(ids.filled())) return false;
    } while (cursor.left != 0);
    return true;
  }

  const Var key_;
  const oid_t attribute_;
  const SqlEncoding encoding_;
  const bool case_sensitive_;
  const std::vector<oid_t> classes_;
  const StateSlot<Found> found_;
  std::vector<const SqlpLookup*> chain_;  // the lookups on the same register that follow at once
};

}  // namespace

void sqlp_add_entry_point_handlers(SqlpHandlerTable& table) {
  table.add<EntryPointScan, EntryPointNode>({kEp, kNotEp, kEpLike, kNotEpLike});
}

}  // namespace rv
