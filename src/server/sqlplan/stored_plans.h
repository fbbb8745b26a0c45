// The plans of SQL methods. The schema's methods dictionary binds a method's id to a plan object,
// whose value is the plan as the client wrote it.

#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "runtime/ids.h"

namespace rv {

struct SqlpPlan;
struct SqlpRun;

// The plan that was last decoded for each method. A plan object is never rewritten and its id never
// reused, so an entry is right for every transaction and version that finds the same object.
class SqlpPlanCache {
 public:
  // Null unless the method's entry was made from that object.
  std::shared_ptr<const SqlpPlan> find(oid_t method, oid_t plan_object) const;
  void put(oid_t method, oid_t plan_object, std::shared_ptr<const SqlpPlan> plan);
  // Runs that have the plan keep it to their end.
  void forget(oid_t method);

 private:
  struct Entry {
    oid_t plan_object = 0;
    std::shared_ptr<const SqlpPlan> plan;
  };

  mutable std::mutex mutex_;
  std::unordered_map<oid_t, Entry> entries_;
};

// The method's plan as the run's transaction or version has it; it lasts as long as the run.
// Raises RVS-E-NOTCOMPILED, and as SqlpRun::authorize.
const SqlpPlan& sqlp_plan_get(SqlpRun& run, oid_t method);

}  // namespace rv
