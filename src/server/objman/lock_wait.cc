#include "server/objman/lock_wait.h"

#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <string>
#include <utility>
#include <vector>

#include "runtime/msglog.h"
#include "server/objman/task.h"
#include "server/objman/transaction.h"
#include "server/runtime/rpc_task.h"

namespace rv {
namespace {

using Clock = std::chrono::steady_clock;

// How soon a waiter notices that its client is gone or that it is to be aborted.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// One party to a deadlock, as the log shows it.
struct Party {
  std::string transaction;
  std::string object;
  std::string options;
  std::string connection;
};

struct DeadlockTrace {
  int level;  // 2: the victim found the cycle itself; 3: another chose it
  Party victim;
  Party survivor;
};

}  // namespace

// A sleeping request, on its thread's stack. It is in the graph exactly while it has no outcome.
struct tm_waiter {
  const tm_tran& tran;
  const LockRequest& request;
  const tid_t holder;

  std::condition_variable woken = {};
  std::optional<sts_status> outcome = {};
  std::optional<DeadlockTrace> trace = {};
};

namespace {

// All of these need the graph's lock.

void finish(tm_wait_graph& graph, tm_waiter& waiter, sts_status outcome) {
  graph.waiters.erase(waiter.tran.tid);
  --graph.waiting;
  waiter.outcome = outcome;
  waiter.woken.notify_one();
}

// The waiters of the cycle that `requester` has just closed, beginning with it; empty when there is
// none. Cycles are broken as they form, so every chain either ends or comes back to the requester.
std::vector<tm_waiter*> find_cycle(const tm_wait_graph& graph, tm_waiter& requester) {
  std::vector<tm_waiter*> chain = {&requester};
  while (chain.back()->holder != requester.tran.tid) {
    const auto next = graph.waiters.find(chain.back()->holder);
    if (next == graph.waiters.end()) return {};
    chain.push_back(next->second);
  }
  return chain;
}

// The lowest priority loses, then the least work, then the first from the requester on.
size_t tm_victim_choose(const std::vector<tm_waiter*>& cycle) {
  const auto victim = std::ranges::min_element(cycle, {}, [](const tm_waiter* waiter) {
    return std::pair(waiter->tran.priority, waiter->tran.work());
  });
  return static_cast<size_t>(victim - cycle.begin());
}

Party describe(const tm_waiter& waiter, tid_t blocked) {
  const tm_tran& tran = waiter.tran;
  const ObjectSpace space = waiter.request.space;
  const char type = space == ObjectSpace::kGeneral      ? 'I'
                    : space == ObjectSpace::kAttributes ? 'O'
                                                        : 'R';
  return {
      fmt::format("tid={} wtid={} btid={} work={}", tran.tid, waiter.holder, blocked, tran.work()),
      fmt::format("oid={} type={} lock={}", waiter.request.oid, type,
                  waiter.request.mode == LockMode::kWrite ? 'W' : 'R'),
      fmt::format("wait time={} priority={}", tran.wait_time.load(), tran.priority),
      fmt::format("id={} {}/{}/{}", tran.client.connection, tran.client.host, tran.client.user,
                  tran.client.process_id)};
}

void break_cycle(tm_wait_graph& graph, const std::vector<tm_waiter*>& cycle) {
  const size_t index = tm_victim_choose(cycle);
  tm_waiter& victim = *cycle[index];
  if (graph.log_deadlocks) {
    const tm_waiter& survivor = *cycle[(index + cycle.size() - 1) % cycle.size()];
    victim.trace = {index == 0 ? 2 : 3, describe(victim, survivor.tran.tid),
                    describe(survivor, survivor.holder)};
  }
  finish(graph, victim, sts::rur::DEADLOCK);
}

// Why the transaction should wait no longer; sts::OK when there is no reason.
sts_status reason_to_give_up(const tm_tran& tran, Clock::time_point deadline) {
  const rur_task* task = tran.owner;
  if (task && task->abort_request == &tran) return sts::rur::TRANABORTED;
  if (task && task->connection && task->connection->port.disconnected) return sts::rur::WAITTIMEOUT;
  return Clock::now() >= deadline ? sts::rur::WAITTIMEOUT : sts::OK;
}

void tm_deadlock_trace(tm_manager& tm, uint32_t number, const DeadlockTrace& trace) {
  const std::string level = fmt::format("l{} active={}", trace.level, tm_active_count(tm));
  for (const auto& [role, party] :
       {std::pair("victim", trace.victim), std::pair("survivor", trace.survivor)}) {
    msglog_putsts(tm.log, sts::rur::TMDDLKDSC, number, level, role, party.transaction, party.object,
                  party.options, party.connection);
  }
}

template <class Test>
uint32_t wake_waiters(tm_wait_graph& graph, Test test) {
  if (graph.waiting == 0) return 0;
  std::scoped_lock lock(graph.mutex);
  uint32_t count = 0;
  for (auto next = graph.waiters.begin(); next != graph.waiters.end();) {
    tm_waiter& waiter = *next++->second;
    if (!test(waiter)) continue;
    finish(graph, waiter, sts::OK);
    ++count;
  }
  return count;
}

}  // namespace

sts_status tm_lock_wait(tm_manager& tm, tm_tran& tran, tid_t holder, LockRequest& request,
                        RowLock& row) {
  if (!request.since) request.since = Clock::now();
  const std::chrono::milliseconds limit(tran.wait_time);
  const auto deadline = limit.count() < 0 ? Clock::time_point::max() : *request.since + limit;
  if (const sts_status reason = reason_to_give_up(tran, deadline); failed(reason)) return reason;

  // Queued while the row is still held, so the holder cannot let go unnoticed.
  tm_wait_graph& graph = tm.waits;
  tm_waiter waiter{tran, request, holder};
  std::unique_lock lock(graph.mutex);
  const std::vector<tm_waiter*> cycle = find_cycle(graph, waiter);
  graph.waiters.emplace(tran.tid, &waiter);
  ++graph.waiting;
  row.unlock();
  if (!cycle.empty()) break_cycle(graph, cycle);

  while (!waiter.outcome) {
    waiter.woken.wait_until(lock, std::min(deadline, Clock::now() + kPollInterval));
    const sts_status reason = reason_to_give_up(tran, deadline);
    if (!waiter.outcome && failed(reason)) finish(graph, waiter, reason);
  }
  lock.unlock();

  if (waiter.outcome == sts::rur::DEADLOCK) {
    const uint32_t number = ++graph.deadlocks;
    if (waiter.trace) tm_deadlock_trace(tm, number, *waiter.trace);
  }
  row.lock();
  return *waiter.outcome;
}

tid_t tm_awaited_tid(tm_manager& tm, tid_t tid) {
  const std::scoped_lock lock(tm.waits.mutex);
  const auto waiter = tm.waits.waiters.find(tid);
  return waiter == tm.waits.waiters.end() ? 0 : waiter->second->holder;
}

std::map<tid_t, tm_wait_info> tm_current_waits(tm_manager& tm) {
  std::map<tid_t, tm_wait_info> waits;
  const std::scoped_lock lock(tm.waits.mutex);
  for (const auto& [tid, waiter] : tm.waits.waiters) {
    waits[tid] = {waiter->holder, waiter->request.oid, waiter->request.mode};
  }
  return waits;
}

uint32_t tm_tran_wake_all(tm_manager& tm, tid_t holder) {
  return wake_waiters(tm.waits, [&](const tm_waiter& waiter) { return waiter.holder == holder; });
}

void tm_wake_object_waiters(tm_manager& tm, tid_t holder, ObjectSpace space, oid_t oid) {
  wake_waiters(tm.waits, [&](const tm_waiter& waiter) {
    return waiter.holder == holder && waiter.request.oid == oid && waiter.request.space == space;
  });
}

}  // namespace rv
