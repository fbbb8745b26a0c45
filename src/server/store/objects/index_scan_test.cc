#include <gtest/gtest.h>

#include <vector>

#include "server/store/objects/indexes.h"
#include "server/store/trees/index.h"
#include "support/engine_test.h"

namespace rv::test {
namespace {

using enum KeyOperator;

// Scans of an index of one integer, in a transaction, while another transaction changes it.
class IndexScans : public EngineTest {
 protected:
  void SetUp() override {
    rur_tran_start(task(), 0);
    const SegmentSpec segment{SegmentType::kInt32, 4};
    rvs_index_key_dsc_init_v(dsc_, {&segment, 1});
    rvs_index_key_dsc_classify(dsc_);
    index_ = mir_idx_make(task(), dsc_, {});
    for (int32_t key = 1; key <= 40; ++key) mir_idx_insert(task(), index_, bytes_of(key), key);
    rur_tran_commit(task());
    rur_tran_start(task(), 0);
  }
  void TearDown() override {
    if (task().tran) rur_tran_abort(task());
  }

  // The values of the entries between the bounds.
  std::vector<oid_t> scan(int32_t low, KeyOperator low_op, int32_t high, KeyOperator high_op) {
    KeyOperators lower = IndexBound::kNone;
    KeyOperators upper = IndexBound::kNone;
    lower[0] = low_op;
    upper[0] = high_op;
    IndexScan scan(index_, dsc_, {bytes_of(low), lower}, {bytes_of(high), upper}, true, {});
    std::vector<oid_t> found;
    while (scan.next(task()) == sts::OK) found.push_back(scan.oid());
    return found;
  }

  sts_status insert(int32_t key) {
    return rival([&](rur_task& t) { mir_idx_insert(t, index_, bytes_of(key), 100 + key); });
  }
  sts_status erase(int32_t key) {
    return rival([&](rur_task& t) { mir_idx_delete(t, index_, bytes_of(key), key); });
  }

  rvs_key_dsc dsc_;
  oid_t index_ = 0;
};

// A short range locks its keys, and the rest of its leaf stays free; a long one keeps the leaf.
TEST_F(IndexScans, AShortRangeOfIntegersLocksItsKeysAlone) {
  EXPECT_EQ(scan(10, GT, 13, LT), (std::vector<oid_t>{11, 12}));
  EXPECT_EQ(erase(10), sts::OK);
  EXPECT_EQ(erase(13), sts::OK);
  EXPECT_EQ(erase(11), sts::rur::WAITTIMEOUT);
  EXPECT_EQ(erase(12), sts::rur::WAITTIMEOUT);

  EXPECT_EQ(scan(20, GE, 22, LE), (std::vector<oid_t>{20, 21, 22}));
  EXPECT_EQ(erase(19), sts::OK);
  EXPECT_EQ(erase(22), sts::rur::WAITTIMEOUT);

  // Of keys that are not there yet, none may come.
  EXPECT_EQ(scan(50, GE, 52, LE), std::vector<oid_t>{});
  EXPECT_EQ(insert(49), sts::OK);
  EXPECT_EQ(insert(51), sts::rur::WAITTIMEOUT);
  EXPECT_EQ(scan(5, GT, 6, LT), std::vector<oid_t>{});

  EXPECT_EQ(scan(1, GE, 30, LE).size(), 30U);
  EXPECT_EQ(erase(35), sts::rur::WAITTIMEOUT);
}

}  // namespace
}  // namespace rv::test
