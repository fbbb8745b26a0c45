/*
 * Checks the login cache and the qualified-name rules without a Java VM or a server. Each cache
 * test builds its own LoginCache, so the shared one stays untouched. The name test runs a table of
 * names against their expected statuses, then looks at the parts of one parsed name.
 */
#include "console/frame.h"

#include <gmock/gmock.h>

#include <string>

namespace rv::console {
namespace {

TEST(LoginCache, KeysAreWholeQualifiedNamesComparedExactly) {
  LoginCache cache;
  // Two names that agree in their first 48 characters are two keys.
  const std::string prefix(48, 'a');
  ASSERT_EQ(cache.put(prefix + "@host1", "ann", "one"), sts::OK);
  EXPECT_EQ(cache.find(prefix + "@host2"), nullptr);
  EXPECT_EQ(cache.find(prefix), nullptr);
  ASSERT_NE(cache.find(prefix + "@host1"), nullptr);

  ASSERT_EQ(cache.put("db1@host1", "bob", nullptr), sts::OK);
  EXPECT_EQ(cache.find("db1@HOST1"), nullptr);
  // The second put must replace bob's entry: were it appended, find would stop at the older one
  // and return "bob".
  ASSERT_EQ(cache.put("db1@host1", "carl", "two"), sts::OK);
  const dba_login_entry* entry = cache.find("db1@host1");
  // ASSERT ends the test here, before a null entry is dereferenced below.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->login, "carl");
  EXPECT_EQ(entry->password, "two");

  cache.remove("db1@host1");
  EXPECT_EQ(cache.find("db1@host1"), nullptr);
  EXPECT_NE(cache.find(prefix + "@host1"), nullptr);
}

TEST(LoginCache, RefusesLoginsAndPasswordsThatNoFieldHolds) {
  LoginCache cache;
  const std::string longest(31, 'x');
  EXPECT_EQ(cache.put("db1", longest.c_str(), longest.c_str()), sts::OK);
  EXPECT_EQ(cache.put("db2", (longest + "x").c_str(), "pw"), sts::adm::LOGNAMTOOLONG);
  EXPECT_EQ(cache.put("db2", "ann", (longest + "x").c_str()), sts::adm::LOGPWDTOOLONG);
  // Neither refused put may leave a partial entry behind.
  EXPECT_EQ(cache.find("db2"), nullptr);
}

TEST(QualifiedName, IsCheckedBeforeAnyConnection) {
  const struct {
    const char* name;
    sts_status status;
  } cases[] = {
      {nullptr, sts::ss::INSFARG},
      {"db1", sts::OK},
      {"ann:db1@host1:7500", sts::OK},
      {"1db@host1", sts::ss::BADPARAM},
      {"@host1", sts::ss::BADPARAM},
      {"db1@host1@host2", sts::ss::BADPARAM},
      {"abcdefghijklmnopqrstuvwxyzabcdef", sts::ss::BADPARAM},  // 32 characters
      {"abcdefghijklmnopqrstuvwxyzabcdef:db1", sts::ss::BADPARAM},
  };
  for (const auto& c : cases) {
    DatabaseAddress address;
    EXPECT_EQ(dba_check_qualified_name(c.name, address), c.status) << (c.name ? c.name : "null");
  }
  // The table compares statuses only; this shows that the login, host and port are split off and
  // leave "db1" as the database.
  DatabaseAddress address;
  ASSERT_EQ(dba_check_qualified_name("ann:db1@host1:7500", address), sts::OK);
  EXPECT_EQ(address.database, "db1");
  EXPECT_EQ(address.host, "host1");
  EXPECT_EQ(address.port, 7500);
}

}  // namespace
}  // namespace rv::console
