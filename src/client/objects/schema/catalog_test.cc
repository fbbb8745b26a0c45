/*
 * Checks that property names ignore case and are erased only for the property that holds them, and
 * that shared, withdrawn and unseen schema names get different answers.
 */
#include "client/objects/schema/catalog.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

TEST(Catalog, IgnoresCaseAndKeepsANameThatChangedHands) {
  RvCatalog catalog;
  catalog.Set("firstName", 7);
  EXPECT_EQ(catalog.Find("FIRSTNAME"), 7u);
  catalog.Set("FirstName", 8);
  catalog.Erase("firstname", 7);
  EXPECT_EQ(catalog.Find("firstName"), 8u);
  catalog.Erase("firstname", 8);
  EXPECT_EQ(catalog.Find("firstName"), 0u);
}

TEST(NameCatalog, TellsUnknownWithdrawnAndAmbiguousNamesApart) {
  RvNameCatalog catalog;
  catalog.EnterName(7, 3, "Person");
  catalog.EnterName(7, 3, "PERSON");
  EXPECT_EQ(catalog.LookupName(3, "person"), 7u);

  catalog.EnterName(8, 3, "Person");
  EXPECT_EQ(catalog.LookupName(3, "Person"), RvNameCatalog::kAmbiguous);
  // One object is left under the name, so the ambiguity ends without 7 being entered again.
  catalog.WithdrawName(8, 3, "Person");
  EXPECT_EQ(catalog.LookupName(3, "Person"), 7u);

  catalog.WithdrawName(7, 3, "Person");
  // Nothing was entered in namespace 4, so this call leaves no empty list there and the name stays
  // unknown.
  catalog.WithdrawName(7, 4, "Person");
  EXPECT_EQ(catalog.LookupName(3, "Person"), RvNameCatalog::kWithdrawn);
  EXPECT_EQ(catalog.LookupName(4, "Person"), RvNameCatalog::kUnknown);

  catalog.EnterName(7, 3, "Person");
  EXPECT_EQ(catalog.LookupName(3, "Person"), 7u);
}

}  // namespace
}  // namespace rv
