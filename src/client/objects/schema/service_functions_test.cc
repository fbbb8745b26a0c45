/*
 * Tests the table through its own methods and through the typed lookup. The first test uses a
 * local table, while the others read the built-in one that the process shares.
 */
#include "client/objects/schema/service_functions.h"

#include <gtest/gtest.h>

#include "client/objects/schema/daemons/daemon_table.h"

namespace rv {
namespace {

// Neither function is called; the test only compares their pointers.
sts_status first(RvObjMan&, oid_t, std::FILE*) { return sts::SUCCESS; }
sts_status second(RvObjMan&, oid_t, std::FILE*) { return sts::NOSUCHFUNC; }

TEST(ServiceFunctions, ANameIsRedefinedOnlyOnRequest) {
  using Visibility = RvFctTab::Visibility;
  const ServiceFunctionRow original[] = {{"print", first}};
  // The different case shows that both spellings reach the same entry.
  const ServiceFunctionRow replacement[] = {{"PRINT", second}};
  RvFctTab table;
  EXPECT_EQ(table.Register(original, Visibility::kPublic, false), sts::SUCCESS);
  EXPECT_EQ(table.Register(replacement, Visibility::kPublic, false), sts::SFUNCREDEFINED);
  // The refused call has left the first function in place.
  EXPECT_EQ(table.Lookup("Print", true), ServiceFunction(first));

  EXPECT_EQ(table.Register(replacement, Visibility::kInternal, true), sts::SUCCESS);
  EXPECT_EQ(table.Lookup("Print", false), ServiceFunction(second));
  // The replacement also made the name internal: it is found with false and hidden with true.
  EXPECT_EQ(table.Lookup("Print", true), std::nullopt);
}

TEST(ServiceFunctions, EveryNameInTheDaemonTableHasAFunctionOfItsType) {
  using enum DaemonEvent;
  for (const PredefinedObject& object : RvPredefinedObjectTable) {
    const std::string_view check = check_function_name(object.slot);
    // An empty name means that the slot has no check. Check functions are looked up without
    // internal ones, so this also proves them public.
    EXPECT_TRUE(check.empty() || LookupServiceFunction<CheckFunction>(check)) << check;
    for (const auto event :
         {kBeforeUpdate, kAfterUpdate, kBeforeAdd, kBeforeRemove, kAfterAdd, kAfterRemove}) {
      const std::string_view daemon = daemon_name(object.slot, event);
      EXPECT_TRUE(daemon.empty() || LookupServiceFunction<DaemonFunction>(daemon)) << daemon;
    }
  }
}

// A dictionary may name any function as the one that makes its keys.
TEST(ServiceFunctions, AFunctionOfAnotherTypeIsNotFound) {
  EXPECT_NE(LookupServiceFunction<MakeEntryFunction>("Make-Entry"), nullptr);
  // The name is registered, but its variant holds a PrintFunction, so std::get_if gives null.
  EXPECT_EQ(LookupServiceFunction<MakeEntryFunction>("class-print"), nullptr);
}

}  // namespace
}  // namespace rv
