/*
 * Builds the storage components as members of one object, then takes the database through recovery
 * and shutdown. Calls from the storage manager come back through the overrides, which pass them on
 * to the clock, collector, transaction manager or page cache. Recovery has to succeed before
 * transactions can begin, and somenv_close has to run before destruction for a clean shutdown.
 */
#include "server/objman/environment.h"

#include <algorithm>

namespace rv {

// Members are built in the order the header declares them, whatever the order here, so each must
// be declared after those its initializer uses. The storage manager gets *this while bm, tm and vc
// do not exist yet, so it must not call back during construction. tm is built before om and vc,
// hence the pointers set in the body.
SOMENV::SOMENV(const somenv_options& options, msglog* server_log)
    : log(server_log),
      name(options.storage.database),
      server_version(options.storage.version),
      pin_list_size(options.pin_list_size),
      sm(options.storage, log, events, ids, replication, *this),
      bm(sm, options.cache_pages),
      sot(bm, options.object_table),
      tm(log, clock, ids, replication, sot),
      om(sot, tm, ids, replication),
      vc(log, events, clock, om, options.collection) {
  events.debug_flags = options.debug_flags;
  tm.om = &om;
  tm.vc = &vc;
}

SOMENV::~SOMENV() {
  // What it reads ahead refers to the object table.
  bm_prefetch_stop(bm);
  vc_collectors_stop(vc);
  // Members are destroyed after this body, vc first, so the join happens while they all still
  // exist.
  sm.destroyer.join();
}

ltime SOMENV::now() { return rur_ltime_get(clock); }

void SOMENV::space_is_low() {
  vc_request_collect(vc, CollectLevel::kNormal, CollectReason::kSpace);
}

bool SOMENV::space_is_coming() { return vc_space_is_coming(vc); }

bool SOMENV::reclaim_space() { return vc_reclaim_space(vc); }

sts_status SOMENV::empty_silo(uint32_t number) { return vc_empty_silo(vc, number); }

void SOMENV::flush_deferred_commits() { tm_bulk_load_flush(tm); }

std::vector<SM_PAGE_ID> SOMENV::settled_pages() { return bm_settled_pages(bm); }

namespace {

// The transactions whose only records went with pages that a salvage gave up.
void note_unrecorded_writers(SOMENV& env) {
  std::vector<uint32_t>& writers = env.sm.unrecorded_writers;
  for (const SM_CTX::SalvagedSlot& slot : env.sm.salvaged_slots) {
    if (slot.class_id == slot_class::kTransaction && !tm_tran_recorded(env.tm, slot.oid)) {
      writers.push_back(slot.oid);
    }
  }
  // unique drops only adjacent repeats, hence the sort: slots of writers 7, 3, 7 leave 3, 7.
  std::ranges::sort(writers);
  writers.erase(std::ranges::unique(writers).begin(), writers.end());
}

}  // namespace

sts_status somenv_recover(SOMENV& env, std::span<const sm_silo_spec> datafiles) {
  for (const sm_silo_spec& datafile : datafiles) {
    if (const sts_status status = sm_open_silos(env.sm, datafile); failed(status)) return status;
  }
  ltime time = 0;
  if (const sts_status status = sm_check_silo_links(env.sm, time); failed(status)) return status;
  // Raised before the flags are cleared, so no new transaction starts with the clock behind the
  // time found in the files.
  rur_ltime_raise(env.clock, time);

  // A failure leaves both of these set.
  env.tm.disabled = true;
  env.events.loading = true;
  sts_status status = sm_start_silo_threads(
      env.sm, [&](const uint8_t* page) { rur_restart_count_page(env.om, page); });
  if (failed(status)) return status;
  // Needs the pages counted by the callback above, since it asks which transactions have a record.
  note_unrecorded_writers(env);
  tm_tran_load_complete(env.tm);
  status = vc_load_silos_start(env.vc);
  if (failed(status)) return status;

  env.events.loading = false;
  env.tm.disabled = false;
  sm_resume_removals(env.sm);
  return sts::OK;
}

void somenv_close(SOMENV& env) {
  env.events.shutdown = true;
  vc_collectors_stop(env.vc);
  tm_abort_all(env.tm);
  // Comes after the aborts and before sm_shutdown, while the datafiles are still open to take the
  // deferred commits.
  tm_bulk_load_flush(env.tm);
  bm_prefetch_stop(env.bm);
  sm_shutdown(env.sm);
}

bool somenv_intcls_register(SOMENV& env, std::string_view name, oid_t class_id) {
  std::scoped_lock lock(env.mutex);
  // emplace leaves an existing entry alone, so the first class registered under a name stays.
  return env.internal_classes.emplace(name, class_id).second;
}

oid_t somenv_intcls_lookup(SOMENV& env, std::string_view name) {
  std::scoped_lock lock(env.mutex);
  const auto found = env.internal_classes.find(name);
  return found == env.internal_classes.end() ? 0 : found->second;
}

}  // namespace rv
