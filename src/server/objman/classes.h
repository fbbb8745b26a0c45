#pragma once

// The objects that every database has: the classes of the server's own structures, and the root and
// authorisation dictionaries. All of this runs on the main thread before any client is served.

#include <cstdint>
#include <string_view>

#include "runtime/ids.h"
#include "runtime/status.h"

namespace rv {

struct SOMENV;
struct rur_task;

inline constexpr oid_t kAuthDictionary = 98;
inline constexpr oid_t kRootDictionary = 100;

// A new database: the steps below in their order, in the task's transaction, which is the first.
sts_status rur_system_objects_create(rur_task& task);

sts_status rur_classes_create(rur_task& task);
// These raise rur::INVAUTHOBJID and rur::INVROOTOBJID when the id comes out wrong.
void rur_auth_root_create(rur_task& task);
void rur_root_create(rur_task& task);
sts_status rur_classes_register(rur_task& task);

// Records the server's version as the database's, also when one is upgraded.
void rur_root_bind_version(rur_task& task);

// A restart: the steps below in their order, outside any transaction or version read.
sts_status rur_system_objects_load(rur_task& task);

// Reads the database's version into the environment; rur::INCOMPVERSION when it is the newer.
sts_status rur_root_check_version(rur_task& task);
sts_status rur_auth_root_check(rur_task& task);
// Registers the classes, and creates those that an older server did not know.
sts_status rur_classes_load(rur_task& task);

// The surfaces' own classes.

// 0 when `name` is not registered.
oid_t rur_env_class_id(SOMENV& env, std::string_view name);
// Creates, binds and registers a class, which must come out with the `expected` id.
sts_status rur_env_class_create(rur_task& task, std::string_view name, oid_t expected,
                                oid_t parent);
// Registers a class that the root dictionary binds.
sts_status rur_env_class_load(rur_task& task, std::string_view name);

}  // namespace rv
