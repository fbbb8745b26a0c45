/*
 * Runs the accept thread, the watch thread and one thread for each link that gets a session. The
 * accept thread puts sessions into sessions_, and a session's own thread takes it out again at the
 * end of serve. The mutex guards that map, the stages and the counters, and session_changed_ wakes
 * those who wait for sessions to leave a surface or the map. Shutdown goes from withdraw, after
 * which no link is accepted, to end_connections, which empties the surfaces, and then to the
 * destructor's wait for the map itself.
 */
#include "server/runtime/task_server.h"

#include <algorithm>
#include <utility>

#include "rpc/transport/portmon_protocol.h"
#include "runtime/msglog.h"
#include "runtime/text.h"
#include "server/runtime/session.h"

namespace rv {
namespace {

constexpr uint32_t kListenerPriority = 3;

}  // namespace

RPC_TASK_SERVER::RPC_TASK_SERVER(TaskServerSettings settings)
    : settings_(std::move(settings)),
      shortage_(settings_.log, "links are closed meanwhile",
                "Threads are made for links again: %d link(s) were closed for want of a thread") {}

// The accept thread is joined first, so sessions_ can only shrink from then on. end_connections
// waits just for sessions on a surface; those in their handshake or sending a last reply still use
// this object, hence the second wait. The last session's thread has nobody after it to join it, so
// that is done here.
RPC_TASK_SERVER::~RPC_TASK_SERVER() {
  withdraw();
  end_connections();
  watcher_.stop();
  watch_thread_.join();
  std::unique_lock lock(mutex_);
  session_changed_.wait(lock, [this] { return sessions_.empty(); });
  lock.unlock();
  last_finished_.join();
}

RPC_SURFACE* RPC_TASK_SERVER::find_surface(std::string_view name) const {
  for (RPC_SURFACE* surface : surfaces_) {
    if (equal_ignoring_case(surface->name(), name)) return surface;
  }
  return nullptr;
}

sts_status RPC_TASK_SERVER::announce() {
  sts_status status = open_listener();
  // The listener has to be open by now, since port() is what gets registered. When the monitor
  // refuses, registered_ stays false and withdraw leaves alone an entry that may belong to another
  // server.
  if (succeeded(status)) status = pm_register(settings_.portmon_port, settings_.database, port());
  registered_ = succeeded(status);
  return status;
}

sts_status RPC_TASK_SERVER::start() {
  const sts_status status = rvx_thread_make(watch_thread_, "rpc_task_server_loop",
                                            kListenerPriority, [this] { watch_links(); });
  if (failed(status)) return status;
  return rvx_thread_make(accept_thread_, "net_connect_thread", kListenerPriority,
                         [this] { accept_links(); });
}

sts_status RPC_TASK_SERVER::open_listener() {
  std::error_code error;
  // A last port below the first means just the first: 5000 and 0 try 5000 alone. The counter is
  // wider than a port, so a range that ends at 65535 still ends.
  const uint32_t last = std::max(settings_.first_port, settings_.last_port);
  for (uint32_t port = settings_.first_port; port <= last; ++port) {
    error = listener_.open(static_cast<uint16_t>(port));
    if (!error) return sts::OK;
  }
  msglog_putmsg(settings_.log, sts_format("Unable to listen on ports %u to %u: %s",
                                          settings_.first_port, last, error.message()));
  return sts::net::NOPORT;
}

void RPC_TASK_SERVER::accept_links() {
  while (Socket socket = listener_.accept()) {
    if (settings_.keepalive) socket.enable_keepalive();
    // Held until the session is in the map. The new thread may run at once, but serve needs this
    // mutex to erase the session and so cannot get there before the emplace.
    std::scoped_lock lock(mutex_);
    const uint32_t number = ++counters_.links_accepted;
    make_room_for_greeting(number);
    // Comes before the socket is moved into the session. A hangup reported at once waits for the
    // mutex in watch_links.
    watcher_.watch(socket, number);
    auto session = std::make_unique<RpcSession>(*this, std::move(socket), number);
    const sts_status status = rvx_thread_make(session->thread, sts_format("rpc_task_%u", number), 0,
                                              [this, &own = *session] { serve(own); });
    if (succeeded(status)) {
      sessions_.emplace(number, std::move(session));
      shortage_.note_thread();
    } else {
      // The number must not stay in greeting_ without a session, or make_room_for_greeting would
      // later fail to find it in sessions_. The session itself goes at the end of this round.
      end_greeting(number);
      ++counters_.links_closed;
      shortage_.note_failure(sts_msg(status));
    }
  }
}

void RPC_TASK_SERVER::make_room_for_greeting(uint32_t number) {
  if (greeting_.size() < kMaxLinksInHandshake) {
    if (greeting_.empty()) crowded_ = false;
  } else {
    // Numbers rise with each accept, so the smallest is the oldest. With 256 in the set, one is
    // taken out and the newcomer brings it back to 256. The message is logged once, and again only
    // after an accept has found the set empty.
    const uint32_t oldest = *greeting_.begin();
    end_greeting(oldest);
    sessions_.at(oldest)->drop_link();
    if (!std::exchange(crowded_, true)) {
      msglog_putmsg(settings_.log,
                    sts_format("More than %u links are in their handshake; the oldest are dropped",
                               kMaxLinksInHandshake));
    }
  }
  greeting_.insert(number);
}

// A thread that waits for a lock or an event does not read its socket, so somebody else has to see
// the client go.
void RPC_TASK_SERVER::watch_links() {
  while (const std::optional<uint32_t> number = watcher_.next()) {
    std::scoped_lock lock(mutex_);
    // The session may have ended between the hangup and the lock.
    if (const auto found = sessions_.find(*number); found != sessions_.end()) {
      found->second->note_disconnect();
    }
  }
}

void RPC_TASK_SERVER::serve(RpcSession& session) {
  session.run();

  // Declared before the lock and so destroyed after it is released: joining the earlier thread
  // does not hold up the list. If sessions 1, 2 and 3 end in that order, 2 joins 1, 3 joins 2, and
  // the destructor joins 3.
  RvxThread predecessor;
  std::scoped_lock lock(mutex_);
  ++counters_.links_closed;
  counters_.calls += session.connection.call_count;
  // Moves the thread's handle out before the erase destroys the session, which would otherwise
  // take the running thread's own handle with it.
  predecessor = std::exchange(last_finished_, std::move(session.thread));
  // The key is copied because the original lies in the session being erased. `session` dangles
  // after this line.
  sessions_.erase(uint32_t{session.connection.number});
  session_changed_.notify_all();
}

void RPC_TASK_SERVER::for_each_connection(const std::function<void(RPC_TASK&)>& visit) {
  std::scoped_lock lock(mutex_);
  for (const auto& [number, session] : sessions_) {
    if (session->stage == RpcSession::Stage::kOpen) visit(session->connection);
  }
  // As in end_connections, the links close once all that are killed know it.
  for (RpcSession* session : std::exchange(killed_, {})) session->drop_link();
}

// Works only within a visit, which already holds the mutex; locking it again here would deadlock.
void RPC_TASK_SERVER::kill(RPC_TASK& connection) {
  RpcSession& session = *sessions_.at(connection.number);
  session.note_disconnect();
  killed_.push_back(&session);
  ++counters_.killed;
}

void RPC_TASK_SERVER::set_task(RPC_TASK& connection, rur_task* task) {
  std::scoped_lock lock(mutex_);
  connection.task = task;
}

TaskServerCounters RPC_TASK_SERVER::counters() {
  std::scoped_lock lock(mutex_);
  TaskServerCounters counters = counters_;
  counters.open_connections = counters.logins - counters.logouts;
  // Calls of ended sessions were added to the total by serve under the same mutex, so none is
  // missed or counted twice: 40 from ended sessions and 5 and 2 from live ones give 47.
  for (const auto& [number, session] : sessions_) counters.calls += session->connection.call_count;
  return counters;
}

void RPC_TASK_SERVER::leave_after_call(RPC_TASK& connection, std::function<void()> before_reply) {
  std::scoped_lock lock(mutex_);
  sessions_.at(connection.number)->before_last_reply = std::move(before_reply);
}

void RPC_TASK_SERVER::end_connections() {
  disable_connects();
  std::unique_lock lock(mutex_);
  // Unlike accepts_connects_, this is not switched back. RpcSession::connect reads it under the
  // same mutex, so a session has either reached kConnecting, where the wait below sees it, or is
  // refused.
  ending_ = true;
  // Every connection learns of the end before any link closes. Closing one aborts its transactions,
  // and a wait of another that this ends must find that connection ending too.
  for (const auto& [number, session] : sessions_) {
    if (!session->before_last_reply) session->note_disconnect();
  }
  for (const auto& [number, session] : sessions_) {
    if (!session->before_last_reply) session->drop_link();
  }
  // Waiting releases the mutex, which the sessions need to change their stage. A session with
  // before_last_reply leaves its surface before it runs that function, so the function may itself
  // call end_connections.
  session_changed_.wait(lock, [this] {
    return std::ranges::none_of(sessions_,
                                [](const auto& entry) { return entry.second->is_on_surface(); });
  });
}

void RPC_TASK_SERVER::withdraw() {
  // A monitor that is not there to hear this drops the entry when it finds the process gone.
  if (std::exchange(registered_, false)) {
    pm_unregister(settings_.portmon_port, settings_.database, port());
  }
  listener_.stop();
  accept_thread_.join();
}

}  // namespace rv
