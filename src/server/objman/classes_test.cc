/*
 * Checks that the built-in classes, the version numbers and a surface's own class survive a
 * restart, and which damage to the root dictionary the load repairs or refuses. The tests change
 * the dictionary in a transaction, then run load steps again and compare the status and the
 * bindings. Some go through a real restart, others repeat the load within the running environment.
 */
#include "server/objman/classes.h"

#include <gtest/gtest.h>

#include "server/store/trees/system_dictionary.h"
#include "server/store/trees/tree.h"
#include "support/engine_test.h"

namespace rv {
namespace {

using test::EngineTest;

class InternalClasses : public EngineTest {
 protected:
  uint32_t bound(std::string_view name) {
    return sm_system_dict_lookup(task(), kRootDictionary, name);
  }

  // Clears the registered classes first, because a name that is still registered cannot be
  // registered again.
  sts_status load_again() {
    env().internal_classes.clear();
    return rur_system_objects_load(task());
  }
};

TEST_F(InternalClasses, HaveTheirFixedIdsAfterARestart) {
  restart();
  // The classes, the version numbers and the two objects of the snapshots.
  EXPECT_EQ(mir_tree_count_entries(task(), kRootDictionary), 23U + 4 + 2);
  EXPECT_EQ(rur_env_class_id(env(), "_RurVsBtreeIdxCls_"), 25U);
  EXPECT_EQ(bound("_RurVsIndexLeafCls_"), 0U);
  // Versions are bound plus one, since a lookup that gives 0 means the name is not bound.
  EXPECT_EQ(bound("__RvsVersionMajorNumber__"), env().server_version[0] + 1U);
  const ReadPin leaf_class(task(), rur_obj_pin_read(task(), ObjectSpace::kGeneral, 21));
  EXPECT_EQ(load<oid_t>(leaf_class.data()), 18U);
}

TEST_F(InternalClasses, OnlyANewerDatabaseIsRefused) {
  const int major = env().server_version[0];
  const int minor = env().server_version[1];
  // The major number decides first: for a 3.2 server, 2.7 passes, while 3.3 and 4.0 are refused.
  const std::tuple<int, int, sts_status> cases[] = {{major - 1, minor + 5, sts::OK},
                                                    {major, minor, sts::OK},
                                                    {major, minor + 1, sts::rur::INCOMPVERSION},
                                                    {major + 1, 0, sts::rur::INCOMPVERSION}};
  for (const auto& [its_major, its_minor, status] : cases) {
    rur_tran_start(task(), 0);
    sm_system_dict_bind(task(), kRootDictionary, "__RvsVersionMajorNumber__", its_major + 1);
    sm_system_dict_bind(task(), kRootDictionary, "__RvsVersionMinorNumber__", its_minor + 1);
    EXPECT_EQ(rur_root_check_version(task()), status);
    sm_system_dict_unbind(task(), kRootDictionary, "__RvsVersionMajorNumber__");
    // Without a major number the check passes, even in the cases just refused.
    EXPECT_EQ(rur_root_check_version(task()), sts::OK);
    // Aborting restores the real version numbers for the next case.
    rur_tran_abort(task());
  }
}

TEST_F(InternalClasses, ALaterClassIsAddedAndAnOriginalOneIsRequired) {
  commit([&] { rur_obj_delete(task(), ObjectSpace::kGeneral, 24); });
  commit([&] { sm_system_dict_unbind(task(), kRootDictionary, "_RurVsBtreeDictCls_"); });
  // Until there is no trace that the class ever existed.
  for (int run = 0; run < 3; ++run) collect();
  ASSERT_EQ(tm_disable(env().tm), sts::OK);
  EXPECT_EQ(load_again(), sts::OK);
  EXPECT_EQ(bound("_RurVsBtreeDictCls_"), 24U);
  EXPECT_TRUE(rur_obj_exists(task(), ObjectSpace::kGeneral, 24));
  ASSERT_EQ(tm_enable(env().tm), sts::OK);

  // Only the binding goes this time, and the load fails instead of creating the class anew.
  commit([&] { sm_system_dict_unbind(task(), kRootDictionary, "_RurMutexCls_"); });
  EXPECT_EQ(load_again(), sts::rur::NOENVCLASSOBJ);
}

TEST_F(InternalClasses, ASurfaceFindsItsOwnAgain) {
  const oid_t id = env().ids.last_oid(ObjectSpace::kGeneral) + 1;
  commit([&] {
    EXPECT_EQ(rur_env_class_create(task(), "_First_", id, 2), sts::OK);
    // The first class has taken `id`, so this one comes out with another and is not bound.
    EXPECT_EQ(rur_env_class_create(task(), "_Second_", id, 2), sts::rur::INVCLASSOBJID);
  });
  restart();
  // The restart alone does not register a surface's class, so this first load succeeds and the
  // repeated one fails.
  EXPECT_EQ(rur_env_class_load(task(), "_First_"), sts::OK);
  EXPECT_EQ(rur_env_class_id(env(), "_First_"), id);
  EXPECT_EQ(rur_env_class_load(task(), "_First_"), sts::rur::ENVFAILOBJECT);
  EXPECT_EQ(rur_env_class_load(task(), "_Second_"), sts::rur::NOENVEXTCLOBJ);
}

}  // namespace
}  // namespace rv
