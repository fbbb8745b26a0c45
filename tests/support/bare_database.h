// The storage engine on a simulated disk, with small pages and no system objects.

#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "runtime/msglog.h"
#include "server/objman/environment.h"
#include "server/objman/object_access.h"
#include "server/objman/task.h"
#include "support/simulated_disk.h"

namespace rv::test {

inline constexpr ObjectSpace kGeneral = ObjectSpace::kGeneral;
// Of the base surface's objects, which the server writes in this space, so that pages hold what the
// server's do.
inline constexpr oid_t kPlainClass = 111;

inline void require(sts_status status) {
  if (failed(status)) sts_raise(status);
}

class BareDatabase {
 public:
  static constexpr uint32_t kPageSize = 1024;

  // The write windows settle only when a test asks, so that no sync comes unbidden.
  static somenv_options default_options() {
    return {.storage = {.database = "T",
                        .page_kb = 1,
                        .initial_mb = 1,
                        .extend_mb = 1,
                        .settle_after = std::chrono::milliseconds(0)},
            .cache_pages = 1250,
            .collection = {.auto_collect = false}};
  }
  static std::string path_of(const std::string& location) { return location + "/T.dat"; }

  explicit BareDatabase(std::unique_ptr<SimulatedDisk> medium = std::make_unique<SimulatedDisk>(),
                        const somenv_options& settings = default_options())
      : disk(std::move(medium)), options(settings) {}

  void create(std::vector<sm_silo_spec> datafiles = {{"/a", "", 1 << 20}}) {
    disk->configuration = datafiles;
    make_environment();
    require(sm_create_silos(env->sm, datafiles));
    rur_oid_raise(env->ids, kGeneral, 4096);
  }

  sts_status recover() {
    make_environment();
    try {
      return somenv_recover(*env, std::vector(disk->configuration));
    } catch (const sts_error& error) {
      return error.status();
    }
  }

  void close() {
    somenv_close(*env);
    env.reset();
  }

  void restart() {
    close();
    require(recover());
  }

  // Cuts the power and starts again.
  void crash(uint32_t seed = 1) { require(power_loss(seed)); }
  sts_status power_loss(uint32_t seed = 1) {
    std::mt19937 random(seed);
    auto survivor = disk->after_power_loss(random);
    env.reset();
    disk = std::move(survivor);
    return recover();
  }

  // Each of these runs in a task of its own, so the calling thread must have none.

  template <class Work>
  ltime commit(Work work) {
    const rur_internal_task task(*env);
    rur_tran_start(*task, kInternalPriority);
    work(*task);
    return rur_tran_commit(*task);
  }

  oid_t put(std::string_view value) {
    oid_t oid = 0;
    commit([&](rur_task& t) { oid = rur_obj_create(t, kGeneral, kPlainClass, text_bytes(value)); });
    return oid;
  }

  ltime set(oid_t oid, std::string_view value) {
    return commit(
        [&](rur_task& t) { rur_obj_write(t, kGeneral, kPlainClass, oid, text_bytes(value)); });
  }

  // Nothing when the object is absent or deleted. This one needs no task.
  std::optional<std::string> get(oid_t oid, ltime version = kNewestCommitted) {
    std::string value(env->om.page_budget(), '\0');
    rur_obj_info info;
    if (failed(rur_om_read_into(kGeneral, env->om, nullptr, oid, version,
                                mutable_element_bytes(value), info))) {
      return std::nullopt;
    }
    return value.substr(0, info.length);
  }

  vc_totals collect(CollectLevel level = CollectLevel::kNormal) {
    do {
      env->events[ServerEvent::kCollect].wait();
    } while (vc_collect_start(env->vc, level) == 0);
    env->events[ServerEvent::kCollect].wait();
    std::scoped_lock lock(env->vc.mutex);
    return env->vc.totals;
  }

  uint64_t used_pages() { return sm_sum_silo_usage(env->sm).used; }

  std::string logged() {
    std::string text(std::ftell(log_file_.get()), '\0');
    std::rewind(log_file_.get());
    text.resize(std::fread(text.data(), 1, text.size(), log_file_.get()));
    std::fseek(log_file_.get(), 0, SEEK_END);
    return text;
  }

 private:
  void make_environment() {
    options.storage.files = files ? files : disk.get();
    options.storage.save_configuration = [this](auto& spec) {
      return disk->save_configuration(spec);
    };
    env.emplace(options, &log_);
    env->events.users_ready = true;
  }

  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> log_file_{std::tmpfile(), std::fclose};
  msglog log_{log_file_.get()};

 public:
  std::unique_ptr<SimulatedDisk> disk;
  // Where the datafiles are, when not on the simulated disk; it keeps only the configuration then.
  RassFileSystem* files = nullptr;
  somenv_options options;
  std::optional<SOMENV> env;
};

}  // namespace rv::test
