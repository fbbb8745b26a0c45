#include "server/sqlplan/stored_plans.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "server/objman/locks.h"
#include "server/services/base/base_services.h"
#include "server/services/oos/surface.h"
#include "server/services/replication/operation_records.h"
#include "server/sqlplan/context.h"
#include "server/sqlplan/exec.h"
#include "server/sqlplan/plan.h"
#include "server/sqlplan/run.h"
#include "server/store/objects/support.h"
#include "server/store/values/object_value.h"

namespace rv {
namespace {

constexpr ObjectSpace kPlanSpace = ObjectSpace::kGeneral;

// -- Plans

std::shared_ptr<const SqlpPlan> read_plan(rur_task& task, oid_t plan_object) {
  ByteVector bytes;
  raise_on_failure(objval_read_all(task, kPlanSpace, plan_object, bytes));
  // Having read a plan keeps nobody from replacing it, any more than having found it cached.
  if (task.takes_locks()) rur_obj_unlock_read(task, kPlanSpace, plan_object);
  const MemoryQuota::Scope outlives_the_run(nullptr);
  return sqlp_plan_decode(bytes);
}

std::shared_ptr<const SqlpPlan> load_plan(SqlpRun& run, oid_t method) {
  oid_t plan_object = 0;
  const sts_status status = rur_dict_lookup_id(run.task, run.schema.methods, method, plan_object);
  if (status == sts::rvs::KEYNOTFOUND) sts_raise(sts::rvs::NOTCOMPILED);
  raise_on_failure(status);

  std::shared_ptr<const SqlpPlan> plan = run.context.plans.find(method, plan_object);
  if (!plan) {
    plan = read_plan(run.task, plan_object);
    run.context.plans.put(method, plan_object, plan);
  }
  return plan;
}

sts_status sqlp_plan_delete(rur_task& task, oid_t dictionary, oid_t method) {
  oid_t plan_object = 0;
  const sts_status status = rur_dict_unbind_id(task, dictionary, method, plan_object);
  if (failed(status)) return status == sts::rvs::KEYNOTFOUND ? sts::OK : status;
  return objval_delete(task, kPlanSpace, plan_object);
}

sts_status begin_plan(rur_task& task, oid_t dictionary, oid_t method, Bytes piece) {
  oid_t plan_object = 0;
  sts_status status = rur_dict_lookup_id(task, dictionary, method, plan_object);
  if (status != sts::rvs::KEYNOTFOUND) return succeeded(status) ? sts::rvs::KEYEXISTS : status;
  status = objval_create(task, kPlanSpace, kOosSqlPlanClass, piece, plan_object);
  return failed(status) ? status : rur_dict_bind_id(task, dictionary, method, plan_object);
}

sts_status continue_plan(rur_task& task, oid_t dictionary, oid_t method, Bytes piece) {
  oid_t plan_object = 0;
  sts_status status = rur_dict_lookup_id(task, dictionary, method, plan_object);
  if (failed(status)) return status;
  objval_info stored;
  status = objval_read(task, kPlanSpace, plan_object, {}, 0, &stored);
  if (failed(status) && status != sts::rur::OBJTOOBIGFORBUF) return status;
  return objval_update(task, kPlanSpace, plan_object, piece, stored.length, false);
}

// -- Dependencies

// The entries of a list in the dependencies dictionary. A method that calls and is called has both.
constexpr oid_t kDependencies = 1;
constexpr oid_t kDependents = 2;

EpDictionary dependencies_of(const OOS_SCHEMA& schema) { return {schema.dependencies, false}; }

sts_status sqlp_depends_add(rur_task& task, EpDictionary dictionary, oid_t key, oid_t tag,
                            Ids ids) {
  return oos_ep_add_value(task, dictionary, bytes_of(key), tag, ids,
                          {.duplicates = DuplicateMode::kSkip});
}

sts_status sqlp_depends_remove(rur_task& task, EpDictionary dictionary, oid_t key, oid_t tag,
                               Ids ids) {
  return oos_ep_unbind(task, dictionary, bytes_of(key), tag, ids, {.tolerate = true});
}

sts_status sqlp_depends_clear(rur_task& task, EpDictionary dictionary, oid_t method) {
  EpBinding list;
  sts_status status = oos_dict_lookup(task, dictionary, bytes_of(method), list);
  bool had_any = false;
  SuccessorCursor cursor;
  for (bool more = true; more && succeeded(status); more = cursor.left != 0) {
    std::array<oid_t, 16> room;
    OutBuffer<oid_t> batch(room);
    status = ep_read_binding(task, dictionary, list, cursor, {&kDependencies, 1}, batch, nullptr);
    for (const oid_t object : batch.filled()) {
      had_any = true;
      if (failed(status)) break;
      status = sqlp_depends_remove(task, dictionary, object, kDependents, {&method, 1});
    }
  }
  if (failed(status)) return status;
  return had_any ? sqlp_depends_remove(task, dictionary, method, kDependencies, {})
                 : sts::rvs::KEYNOTFOUND;
}

sts_status record_dependencies(rur_task& task, EpDictionary dictionary, oid_t method, Ids ids) {
  std::vector<oid_t> objects(ids.begin(), ids.end());
  std::ranges::sort(objects);
  objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
  std::erase_if(objects, [&](oid_t object) { return object == method || object == 0; });

  sts_status status = sqlp_depends_add(task, dictionary, method, kDependencies, objects);
  for (const oid_t object : objects) {
    if (failed(status)) break;
    status = sqlp_depends_add(task, dictionary, object, kDependents, {&method, 1});
  }
  return status;
}

// One lock puts all the writers of plans and dependencies in order.
sts_status lock_for_writing(rur_task& task, const OOS_SCHEMA& schema) {
  return rur_obj_lock(task, ObjectSpace::kGeneral, schema.dependencies, LockMode::kWrite);
}

}  // namespace

std::shared_ptr<const SqlpPlan> SqlpPlanCache::find(oid_t method, oid_t plan_object) const {
  std::scoped_lock lock(mutex_);
  const auto found = entries_.find(method);
  if (found == entries_.end() || found->second.plan_object != plan_object) return nullptr;
  return found->second.plan;
}

void SqlpPlanCache::put(oid_t method, oid_t plan_object, std::shared_ptr<const SqlpPlan> plan) {
  std::scoped_lock lock(mutex_);
  entries_[method] = {plan_object, std::move(plan)};
}

void SqlpPlanCache::forget(oid_t method) {
  std::scoped_lock lock(mutex_);
  entries_.erase(method);
}

const SqlpPlan& sqlp_plan_get(SqlpRun& run, oid_t method) {
  if (const auto known = run.methods.find(method); known != run.methods.end()) {
    return *known->second;
  }
  std::shared_ptr<const SqlpPlan> plan = load_plan(run, method);
  run.authorize(*plan);
  return *(run.methods[method] = std::move(plan));
}

sts_status rvs_mob_write_sqlplan(RPC_CALL_CONTEXT& call, tid_t tid, oid_t method, uint32_t selector,
                                 bool store, Bytes piece, uint32_t total_length, int32_t wait) {
  base_tran_attach(call, tid, wait);
  rur_task& task = call.task();
  const OOS_SCHEMA schema = oos_schema(call);
  sts_status status = lock_for_writing(task, schema);
  if (failed(status)) return status;

  const oid_t dictionary = selector == kMethodsDictionary ? schema.methods : 0;
  status = !store              ? sqlp_plan_delete(task, dictionary, method)
           : total_length != 0 ? begin_plan(task, dictionary, method, piece)
                               : continue_plan(task, dictionary, method, piece);
  if (failed(status)) return rur_status_map(status, false);
  oos_context(call).sql->plans.forget(method);
  repl_record_operation(task, ReplOperation::kWriteSqlPlan, method, selector, store, piece,
                        total_length);
  return sts::OK;
}

sts_status rvs_mob_set_depends(RPC_CALL_CONTEXT& call, tid_t tid, oid_t method, Ids ids,
                               int32_t wait) {
  base_tran_attach(call, tid, wait);
  rur_task& task = call.task();
  const OOS_SCHEMA schema = oos_schema(call);
  sts_status status = lock_for_writing(task, schema);
  if (failed(status)) return status;

  status = ids.empty() ? sqlp_depends_clear(task, dependencies_of(schema), method)
                       : record_dependencies(task, dependencies_of(schema), method, ids);
  if (succeeded(status)) repl_record_operation(task, ReplOperation::kSetDepends, method, ids);
  return rur_status_map(status, false);
}

sts_status rvs_mob_get_depends(RPC_CALL_CONTEXT& call, tid_t tid, ltime time, oid_t key,
                               OutBuffer<oid_t>& ids, InOut<DependsCursor> cursor, int32_t wait) {
  base_select(call, tid, time, wait);
  if (!cursor) return sts::rvs::NULLPTR;
  if (ids.capacity() == 0) return sts::rvs::INVNUMIDS;
  rur_task& task = call.task();
  ids.resize(0);
  if (cursor->list == 0) {
    EpBinding list;
    const sts_status status =
        oos_dict_lookup(task, dependencies_of(oos_schema(call)), bytes_of(key), list);
    if (failed(status)) return status == sts::rvs::KEYNOTFOUND ? sts::OK : status;
    *cursor = {.list = list.value, .successors = {}};
  }
  const sts_status status =
      mob_read_tagged_succs(task, ep_listref_make(cursor->list), cursor->successors, {}, ids);
  if (cursor->successors.left == 0) cursor->list = 0;
  return rur_status_map(status, false);
}

sts_status rvs_mob_get_recompile(RPC_CALL_CONTEXT& call, tid_t tid, ltime time,
                                 OutBuffer<oid_t>& ids, InOut<uint32_t> stream, int32_t wait) {
  ids.resize(0);
  if (stream) *stream = 0;
  base_select(call, tid, time, wait);
  return sts::OK;
}

}  // namespace rv
