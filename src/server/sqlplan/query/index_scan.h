#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "server/sqlplan/query/index_range.h"
#include "server/sqlplan/query/lookup.h"
#include "sql/common/nodes/scans.h"

namespace rv {

// INDEX, INDEX_LIKE and INDEX_LIKE_S. The node stands for its associated tests, and runs them
// wherever the keys cannot answer: on a bound register, and on the objects of an inexact range.
class SqlpIndexScan final : public SqlpLookup {
 public:
  SqlpIndexScan(const IndexNode& node, NodeDecoder& in);

  void run(SQLP_FRAME& frame, const Continuation* then) const override;
  bool collect(SQLP_FRAME& frame, SqlValue& ids) const override;

  // Puts the first `wanted` objects of an ascending selection into the order of the index, equal
  // keys by id, and the others behind them. False, with nothing changed, when that would not be the
  // order of their values or would take longer than sorting them.
  bool order(SQLP_FRAME& frame, SqlValue& selection, uint64_t wanted) const;

 private:
  struct Tree {
    oid_t id = 0;
    rvs_key_dsc dsc;
  };

  Tree open(SQLP_FRAME& frame) const;
  // Calls `use(object, is_certain)` for each entry, until it returns false.
  template <class Use>
  void for_each_entry(SQLP_FRAME& frame, Use use) const;
  void sqlp_index_chain_iterate(SQLP_FRAME& frame, const Continuation* then) const;
  void pass_on_tested(SQLP_FRAME& frame, const Continuation* then) const;
  void run_tests(SQLP_FRAME& frame, size_t additional, const Continuation& afterwards) const;

  const oid_t index_;
  const bool forward_;
  const bool changes_its_keys_;
  const std::optional<Var> pattern_;
  const SqlpNode& tests_;
  const std::vector<oid_t> classes_;
  std::array<IndexCriterion, kMaxKeySegments> criteria_;
  size_t pattern_segment_ = 0;
  std::vector<const SqlpIndexScan*> additional_;
};

}  // namespace rv
