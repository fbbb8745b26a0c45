// The environment of the one database that a server serves: the storage engine's components, made
// and wired together, and what the surfaces share.

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/objman/clock.h"
#include "server/objman/object_manager.h"
#include "server/objman/transaction.h"
#include "server/objman/version_collection.h"
#include "server/runtime/event.h"
#include "server/storage/storage_manager.h"

namespace rv {

struct somenv_options {
  sm_options storage;  // with the database's name and the server's version
  uint32_t cache_pages = 16384;
  sot_limits object_table;
  vc_options collection;
  uint32_t pin_list_size = 64;
  uint32_t debug_flags = 0;
};

// Making one touches no file. Destroying one without somenv_close leaves the files as a crash
// would.
struct SOMENV : private SmClient {
  explicit SOMENV(const somenv_options& options, msglog* log = nullptr);
  virtual ~SOMENV();

  msglog* const log;  // null: standard output
  const std::string name;
  const std::array<uint8_t, 4> server_version;
  std::array<uint8_t, 4> database_version{};
  const uint32_t pin_list_size;

  SM_SERVER_EVENTS events;
  repl_state replication;
  rur_surrogate ids;
  rur_ltime clock;
  SM_CTX sm;
  BM_CACHE bm;
  SOT sot;
  tm_manager tm;
  rur_om om;
  vc_manager vc;

  // The class of base objects that are created without one: the base surface's own. It must not be
  // an internal kind, whose objects are out of a client's reach.
  const oid_t default_class = 111;

  std::mutex mutex;      // guards the two below
  RVX_EVENT task_synch;  // holds client tasks back for as long as it exists
  std::map<std::string, oid_t, std::less<>> internal_classes;

 private:
  ltime now() override;
  void space_is_low() override;
  bool space_is_coming() override;
  bool reclaim_space() override;
  sts_status empty_silo(uint32_t number) override;
  void flush_deferred_commits() override;
  std::vector<SM_PAGE_ID> settled_pages() override;
};

// Opens an existing database and recovers it: afterwards every committed object can be read, and
// transactions can begin. A new one is made with sm_create_silos.
sts_status somenv_recover(SOMENV& env, std::span<const sm_silo_spec> datafiles);

// Stops collection, aborts what still runs, makes deferred commits durable and closes the datafiles
// cleanly. No task may be running.
void somenv_close(SOMENV& env);

// False when the name is taken.
bool somenv_intcls_register(SOMENV& env, std::string_view name, oid_t class_id);
// 0 when it is not.
oid_t somenv_intcls_lookup(SOMENV& env, std::string_view name);

}  // namespace rv
