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

// A dictionary holds keys cut to their first kMaxEntryPointKeyLength bytes, and one made by an
// earlier version holds "null" for an absent value. An object found under such a key is checked
// against its value.
bool is_doubtful(std::string_view key) {
  return key.size() >= kMaxEntryPointKeyLength || key == "null";
}

// Whether the value gives `filed_under`, a key found in doubt, as a key that passes `test`: one of
// its strings, whose key is that string cut, or a word of one, as the full-text makers key them. An
// absent value gives none. Other values are not in doubt.
template <class Test>
bool has_key(const StoredValue& value, bool case_sensitive, std::string_view filed_under,
             Test test) {
  if (value.type == TypeCode::kNull || value.is_null) return false;
  const TypeCode element_type = RvSQLListElementType(value.type);
  if (element_type != TypeCode::kString && element_type != TypeCode::kText) return true;
  for (const StoredElement& element : stored_elements(value)) {
    if (!element) continue;
    const std::string text = ep_normalise_key(as_text(*element), case_sensitive);
    const std::string_view whole(text);
    if (whole.substr(0, kMaxEntryPointKeyLength) == filed_under && test(whole)) return true;
    for (auto word = std::ranges::find_if_not(text, ep_separates_words); word != text.end();) {
      const auto end = std::find_if(word, text.end(), ep_separates_words);
      if (std::string_view(word, end) == filed_under && test(filed_under)) return true;
      word = std::find_if_not(end, text.end(), ep_separates_words);
    }
  }
  return false;
}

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
      const oid_t object = frame[target].object;
      // As for the attribute itself, an absent value is neither equal nor unequal to a key.
      const bool passes =
          is_negated(opcode) ? !has(frame, object) && has_value(frame, object) : has(frame, object);
      if (passes) pass_on(frame, then);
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

  bool has_value(SQLP_FRAME& frame, oid_t object) const {
    HeldAttributes& attributes = frame.run.attributes;
    const bool found = attributes.get(object, attribute_) &&
                       attributes.value().type != TypeCode::kNull && !attributes.value().is_null;
    attributes.end_read();
    return found;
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
    // The empty pattern matches the empty key alone, which a scan of keys from a prefix misses.
    if (is_like() && !key.empty()) return for_each_match(frame, dictionary, text_bytes(key), use);
    // The dictionary holds a longer key cut.
    const std::string_view held = std::string_view(key).substr(0, kMaxEntryPointKeyLength);
    EpBinding binding;
    {
      const auto locks = read_for_update(task, frame.run.lock_results);
      status = oos_dict_lookup(task, dictionary, text_bytes(held), binding);
    }
    if (status == sts::rvs::KEYNOTFOUND) return;
    raise_on_failure(status);
    if (!is_doubtful(held)) return void(read_binding(task, dictionary, binding, use));
    read_binding(task, dictionary, binding,
                 checked(frame, use, held, [&](std::string_view whole) { return whole == key; }));
  }

  // `use`, given only the objects filed under `filed_under` whose value has a key that passes
  // `test`.
  template <class Use, class Test>
  auto checked(SQLP_FRAME& frame, Use& use, std::string_view filed_under, Test test) const {
    return [this, &frame, &use, filed_under, test](auto batch) {
      std::vector<oid_t> kept;
      for (const oid_t object : batch) {
        HeldAttributes& attributes = frame.run.attributes;
        const bool has = attributes.get(object, attribute_) &&
                         has_key(attributes.value(), case_sensitive_, filed_under, test);
        attributes.end_read();
        if (has) kept.push_back(object);
      }
      return kept.empty() || use(MutableIds(kept));
    };
  }

  // A key cut to the dictionary's length may stand for a value that the pattern matches although
  // the key does not, and the pattern's fixed part may be longer than any key: the scan takes the
  // keys that begin with that part as far as a key holds it, and checks the values of cut keys.
  template <class Use>
  void for_each_match(SQLP_FRAME& frame, EpDictionary dictionary, Bytes pattern, Use use) const {
    if (pattern.empty()) return;
    Bytes prefix = sql_like_prefix(pattern, encoding_);
    prefix = prefix.first(std::min(prefix.size(), kMaxEntryPointKeyLength));
    rur_task& task = frame.run.task;
    EpScan keys(dictionary, {prefix}, {}, true);
    for (keys.start(task); keys.in_range() && as_text(keys.key()).starts_with(as_text(prefix));
         keys.step(task)) {
      frame.run.check_cancelled();
      const std::string_view key = as_text(keys.key());
      const bool cut = key.size() >= kMaxEntryPointKeyLength;
      if (!cut && !sql_like_match(keys.key(), pattern, encoding_)) continue;
      const bool goes_on =
          is_doubtful(key)
              ? read_binding(task, dictionary, keys.binding(),
                             checked(frame, use, key,
                                     [&](std::string_view whole) {
                                       return sql_like_match(text_bytes(whole), pattern, encoding_);
                                     }))
              : read_binding(task, dictionary, keys.binding(), use);
      if (!goes_on) return;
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
