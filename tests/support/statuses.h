// Expectations on statuses, which fail with the messages instead of the numbers.

#pragma once

#include <gtest/gtest.h>

#include "runtime/status.h"

namespace rv::test {

inline testing::AssertionResult is_status(sts_status actual, sts_status expected) {
  if (actual == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << sts_msg(actual) << "\n  instead of " << sts_msg(expected);
}

}  // namespace rv::test

#define EXPECT_STATUS(call, expected) EXPECT_TRUE(::rv::test::is_status(call, expected))
#define ASSERT_STATUS(call, expected) ASSERT_TRUE(::rv::test::is_status(call, expected))
#define EXPECT_OK(call) EXPECT_STATUS(call, ::rv::sts::OK)
#define ASSERT_OK(call) ASSERT_STATUS(call, ::rv::sts::OK)
