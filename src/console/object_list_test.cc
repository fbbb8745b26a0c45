#include "console/object_list.h"

#include <gmock/gmock.h>

namespace rv::console {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(ObjectList, HoldsTheIdsThatTheTextHoldsUpToItsCount) {
  EXPECT_THAT(dba_object_list("3 100 101 102"), ElementsAre(100, 101, 102));
  EXPECT_THAT(dba_object_list("0x2 0x64 0145 7"), ElementsAre(100, 101));
  // Fewer ids than the count: no made-up ones.
  EXPECT_THAT(dba_object_list("3 100"), ElementsAre(100));
  EXPECT_THAT(dba_object_list("3 100 x 102"), ElementsAre(100));
  EXPECT_THAT(dba_object_list("0 100"), IsEmpty());
  EXPECT_THAT(dba_object_list("-1 100"), IsEmpty());
  EXPECT_THAT(dba_object_list(""), IsEmpty());
  EXPECT_THAT(dba_object_list(nullptr), IsEmpty());
}

}  // namespace
}  // namespace rv::console
