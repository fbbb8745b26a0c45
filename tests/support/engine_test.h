// A fixture for tests of what lies on the storage engine: a new database in this process, with its
// system objects, and a task for the test's thread. Its pages are the smallest there are, so that
// little data makes deep trees.

#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>

#include "runtime/msglog.h"
#include "server/objman/classes.h"
#include "server/objman/environment.h"
#include "server/objman/object_access.h"
#include "server/objman/snapshots.h"
#include "server/objman/task.h"
#include "server/runtime/rpc_task.h"
#include "support/raised.h"
#include "support/scratch.h"

namespace rv::test {

class EngineTest : public testing::Test {
 protected:
  EngineTest() {
    require(log_.open(directory_ / "log"));
    start();
    require(sm_create_silos(env().sm, datafiles_));
    commit([&] {
      require(rur_system_objects_create(task()));
      vc_init_db(task());
    });
  }
  ~EngineTest() override { stop(); }

  SOMENV& env() { return *env_; }
  rur_task& task() { return **task_; }

  // Fixed, unless RAVONEL_TEST_SEED says otherwise.
  static uint32_t test_seed() {
    const char* seed = std::getenv("RAVONEL_TEST_SEED");
    return seed ? static_cast<uint32_t>(std::stoul(seed)) : 1;
  }

  template <class Work>
  ltime commit(Work work) {
    rur_tran_start(task(), 0);
    work();
    return rur_tran_commit(task());
  }

  void restart() {
    stop();
    start();
    require(somenv_recover(env(), datafiles_));
    require(rur_system_objects_load(task()));
    vc_load(task());
  }

  // What work in a transaction of another task, on another thread, ends in when it may not wait.
  // The transaction is then aborted.
  sts_status rival(const std::function<void(rur_task&)>& work) {
    return std::async(std::launch::async,
                      [&] {
                        RPC_TASK connection;
                        rvx_thread_slot_set(RvxSlot::kConnection, &connection);
                        const rur_internal_task other(env());
                        rur_tran_start(*other, 0);
                        rur_task_set_wait_time(*other, 0);
                        sts_status status = sts::OK;
                        try {
                          work(*other);
                        } catch (const sts_error& error) {
                          status = error.status();
                        }
                        rur_tran_abort(*other);
                        return status;
                      })
        .get();
  }

  // One whole run of the version collector.
  void collect() {
    require(sm_server_event_wait(env().events, ServerEvent::kCollect));
    ASSERT_GT(vc_collect_start(env().vc, CollectLevel::kThorough), 0U);
    require(sm_server_event_wait(env().events, ServerEvent::kCollect));
  }

  // All that the database has logged.
  std::string logged() const {
    std::ostringstream text;
    text << std::ifstream(directory_ / "log").rdbuf();
    return text.str();
  }

 private:
  static void require(sts_status status) {
    if (failed(status)) sts_raise(status);
  }

  void start() {
    env_.emplace(somenv_options{.storage = {.database = "TEST",
                                            .version = {9, 1, 11, 0},
                                            .page_kb = 1,
                                            .initial_mb = 4},
                                .collection = {.auto_collect = false}},
                 &log_);
    task_.emplace(env());
  }

  void stop() {
    task_.reset();
    somenv_close(env());
    env_.reset();
  }

  const ScratchDirectory directory_;
  const std::array<sm_silo_spec, 1> datafiles_ = {{{directory_.path(), "", 1 << 20}}};
  msglog log_;
  std::optional<SOMENV> env_;
  std::optional<rur_internal_task> task_;
};

}  // namespace rv::test
