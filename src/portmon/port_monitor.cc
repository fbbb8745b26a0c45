#include "portmon/port_monitor.h"

#include <deque>
#include <functional>
#include <list>

#include "platform/child_process.h"
#include "runtime/bytes.h"
#include "runtime/files.h"
#include "runtime/names.h"
#include "runtime/thread.h"

namespace rv {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kRequestTimeLimit(10);
// For the rest of a request once its first bytes are there, when the peer is served in turn.
constexpr std::chrono::milliseconds kInTurnTimeLimit(250);
// A shortage of threads that comes back within this time goes on as the same one.
constexpr std::chrono::seconds kShortageQuietTime(60);
constexpr size_t kMaxPeers = 1024;
constexpr int32_t kMaxCommandPayload = 256;

using Serve = std::function<void(const Socket&, Deadline)>;

// Tells of a shortage of threads once when it begins, and once when it is over with the number of
// peers that it touched.
class ThreadShortage {
 public:
  explicit ThreadShortage(msglog& log) : log_(log) {}
  ~ThreadShortage() { end(); }

  void note_failure(const sts_error& error) {
    if (!open_) {
      msglog_putmsg(&log_, std::string(error.what()) + ": peers are served in turn meanwhile");
      open_ = true;
      peers_ = 0;
    }
    ++peers_;
    last_failure_ = std::chrono::steady_clock::now();
  }

  void note_thread() {
    if (open_ && std::chrono::steady_clock::now() - last_failure_ >= kShortageQuietTime) end();
  }

 private:
  void end() {
    if (!open_) return;
    msglog_putmsg(&log_, sts_format("Threads are made for peers again: %d peer(s) were served in "
                                    "turn for want of a thread",
                                    peers_));
    open_ = false;
  }

  msglog& log_;
  bool open_ = false;
  uint32_t peers_ = 0;
  std::chrono::steady_clock::time_point last_failure_;
};

// A peer that no thread could be made for, until it has spoken or its time is up.
struct Waiting {
  Socket socket;
  Deadline deadline;
};

// Serves those waiting peers that have begun to speak, each in turn and for a moment only, and lets
// go of those whose time is up. True when the listener has a connection, or has been stopped.
bool serve_in_turn(const Listener& listener, std::deque<Waiting>& waiting, const Serve& serve) {
  std::vector<int> descriptors;
  Deadline until = kNoDeadline;
  for (const Waiting& peer : waiting) {
    descriptors.push_back(peer.socket.number());
    until = std::min(until, peer.deadline);
  }
  descriptors.push_back(listener.number());
  bool listener_ready = false;
  std::vector<bool> served(waiting.size());
  for (const size_t at : ready_to_read(descriptors, until)) {
    if (at == waiting.size()) {
      listener_ready = true;
      continue;
    }
    serve(waiting[at].socket, deadline_in(kInTurnTimeLimit));
    served[at] = true;
  }
  const Deadline now = std::chrono::steady_clock::now();
  std::deque<Waiting> left;
  for (size_t at = 0; at < waiting.size(); ++at) {
    if (served[at] || waiting[at].deadline <= now) {
      waiting[at].socket.shutdown();
    } else {
      left.push_back(std::move(waiting[at]));
    }
  }
  waiting = std::move(left);
  return listener_ready;
}

// Serves each connection on a thread of its own, so that a silent peer delays nobody. Peers that
// can have no thread, as when the system has none left, wait on the accepting thread until they
// speak, and are then served in turn, each within a short bound: a silent one holds up nobody.
void accept_peers(const Listener& listener, msglog& log, const Serve& serve) {
  struct Peer {
    ~Peer() { socket.shutdown(); }

    Socket socket;
    std::atomic<bool> done = false;
    rvs_thread thread;
  };
  std::list<Peer> peers;
  std::deque<Waiting> waiting;
  ThreadShortage shortage(log);
  for (;;) {
    if (!waiting.empty() && !serve_in_turn(listener, waiting, serve)) continue;
    Socket socket = listener.accept();
    if (!socket) break;
    peers.remove_if([](const Peer& peer) { return peer.done.load(); });
    // An honest peer is done in a moment, so the oldest is the one to lose its place.
    if (peers.size() == kMaxPeers) peers.pop_front();
    Peer& peer = peers.emplace_back();
    peer.socket = std::move(socket);
    try {
      peer.thread = rvs_thread("pm_peer", [&peer, &serve] {
        serve(peer.socket, kNoDeadline);
        peer.socket.shutdown();
        peer.done = true;
      });
      shortage.note_thread();
      continue;
    } catch (const sts_error& error) {
      shortage.note_failure(error);
    }
    if (waiting.size() == kMaxPeers) {
      waiting.front().socket.shutdown();
      waiting.pop_front();
    }
    waiting.push_back({std::move(peer.socket), deadline_in(kRequestTimeLimit)});
    peers.pop_back();
  }
  for (const Waiting& peer : waiting) peer.socket.shutdown();
}

// A registration names its server's process, whose word the monitor takes only from that process
// itself, run by the monitor's own account or the superuser: any other local program could take a
// database's name, and the passwords of the clients that look it up.
bool comes_from(const Socket& peer, uint32_t pid) {
  const std::optional<Socket::LocalPeer> sender = peer.local_peer();
  if (!sender || !is_own_user_or_root(sender->user_id)) return false;
  // The superuser's descriptors are hidden from a monitor of another account, which could not
  // keep the superuser out anyway.
  return process_holds_socket(pid, sender->inode).value_or(sender->user_id == 0);
}

void require(std::error_code error, const std::string& what) {
  if (error) sts_raise(sts::portmon::STARTFAIL, what, error.message());
}

}  // namespace

PortMonitor::PortMonitor(std::string directory, msglog& log)
    : directory_(std::move(directory)), log_(log), table_(file(kPortmonTableExtension), log) {}

std::string PortMonitor::file(const char* extension) const {
  return pm_file_path(directory_, kPortmonName, extension);
}

void PortMonitor::open(uint16_t port) {
  const pm_pid_record record{process_id()};
  const std::error_code error = pid_file_.acquire(file(kPortmonPidExtension), bytes_of(record));
  if (error == std::errc::operation_would_block)
    sts_raise(sts::portmon::ALREADYRUNNING, kPortmonName);
  require(error, file(kPortmonPidExtension));
  if (!table_.reload()) sts_raise(sts::portmon::TABLEWRITE, file(kPortmonTableExtension));
  require(commands_.open_path(file(kPortmonSocketExtension)), file(kPortmonSocketExtension));
  require(requests_.open(port), pm_address(port));
  state_ = PmState::kEnabled;
  msglog_putsts(&log_, sts::portmon::STARTED, kPortmonName, port);
}

void PortMonitor::run(std::stop_token stop) {
  const std::stop_callback on_stop(stop, [this] {
    state_ = PmState::kStopping;
    requests_.stop();
    commands_.stop();
  });
  rvs_thread control("pm_control", [this] {
    accept_peers(commands_, log_,
                 [this](const Socket& manager, Deadline limit) { serve_commands(manager, limit); });
  });
  accept_peers(requests_, log_,
               [this](const Socket& peer, Deadline limit) { serve_request(peer, limit); });
  control.join();
  refusals_.flush();
  ft_deletefile(file(kPortmonSocketExtension));
  msglog_putsts(&log_, sts::portmon::STOPPED, kPortmonName);
}

void PortMonitor::serve_request(const Socket& peer, Deadline limit) {
  if (const auto request = pm_receive(peer, std::min(limit, deadline_in(kRequestTimeLimit)))) {
    pm_send(peer, answer(*request, peer));
  }
}

pm_message PortMonitor::answer(const pm_message& request, const Socket& peer) {
  // A server may always take its leave.
  if (state_ != PmState::kEnabled && request.type != PmType::kUnregister) {
    return {PmType::kDisabled, request.name};
  }
  switch (request.type) {
    case PmType::kLookup:
      if (const std::optional<uint16_t> port = table_.lookup(request.name)) {
        return {PmType::kAddress, request.name, pm_address(*port)};
      }
      return {PmType::kUnknownName, request.name};
    case PmType::kRegister:
    case PmType::kUnregister:
      return {change_entry(request, peer), request.name};
    default:
      return {PmType::kBadRequest, request.name};
  }
}

PmType PortMonitor::change_entry(const pm_message& request, const Socket& peer) {
  const std::vector<std::string_view> words = split(request.payload, ' ');
  uint64_t pid = 0;
  if (failed(check_database_name(request.name)) || words.size() != 2 ||
      !pm_address_port(words[0]) || aocstrtouint64(words[1], pid, 10) != ParseResult::kOk ||
      pid > UINT32_MAX) {
    return PmType::kRefused;
  }
  if (!peer.peer_is_local()) {
    const std::string address = peer.peer_address().text();
    if (refusals_.admit(address)) {
      msglog_putsts(&log_, sts::portmon::NOTLOCAL, address, request.name);
    }
    return PmType::kRefused;
  }
  if (!comes_from(peer, static_cast<uint32_t>(pid))) {
    const std::string account = peer.peer_account().value_or("?");
    if (refusals_.admit(account)) {
      msglog_putsts(&log_, sts::portmon::NOTSERVER, account, request.name,
                    static_cast<uint32_t>(pid));
    }
    return PmType::kRefused;
  }
  switch (request.type == PmType::kRegister
              ? table_.add(request.name, *pm_address_port(words[0]), static_cast<uint32_t>(pid))
              : table_.remove(request.name, static_cast<uint32_t>(pid))) {
    case PortTable::Outcome::kDone:
      return PmType::kDone;
    case PortTable::Outcome::kNameInUse:
      return PmType::kNameInUse;
    case PortTable::Outcome::kNotRegistered:
      return PmType::kNotRegistered;
    case PortTable::Outcome::kFailed:
      break;
  }
  return PmType::kRefused;
}

void PortMonitor::serve_commands(const Socket& manager, Deadline limit) {
  for (pm_pipe_request request; manager.receive(mutable_bytes_of(request), limit);) {
    if (request.payload_length < 0 || request.payload_length > kMaxCommandPayload) return;
    ByteVector argument(request.payload_length);
    if (!manager.receive(argument, limit)) return;

    pm_pipe_reply reply{.result = pm_pipe_reply::kDone};
    reply.monitor = reply.monitor.of(kPortmonName);
    std::string text;
    obey(request.command, terminated_text(argument), reply, text);
    if (!text.empty()) text.push_back('\0');
    reply.payload_length = static_cast<int32_t>(text.size());
    if (!manager.send(bytes_of(reply), text_bytes(text))) return;
  }
}

void PortMonitor::obey(PmCommand command, std::string_view argument, pm_pipe_reply& reply,
                       std::string& text) {
  reply.state = state_;
  switch (command) {
    case PmCommand::kState:
      break;
    case PmCommand::kEnable:
      reply.state = state_ = PmState::kEnabled;
      msglog_putsts(&log_, sts::portmon::ENABLED);
      break;
    case PmCommand::kDisable:
      reply.state = state_ = PmState::kDisabled;
      msglog_putsts(&log_, sts::portmon::DISABLED);
      break;
    case PmCommand::kReload:
      if (!table_.reload()) reply.result = 0;
      break;
    case PmCommand::kRemove: {
      const PortTable::Outcome outcome = table_.remove(argument, std::nullopt);
      if (outcome == PortTable::Outcome::kNotRegistered) reply.state = PmState::kNotRegistered;
      if (outcome == PortTable::Outcome::kFailed) reply.state = PmState::kRemovalFailed;
      break;
    }
    case PmCommand::kList:
      text = kPortmonTransport;
      for (char separator = '-'; const std::string& name : table_.names()) {
        text += std::exchange(separator, ':') + name;
      }
      break;
    default:
      reply.result = 0;
  }
}

bool RefusalLog::admit(const std::string& peer, Clock::time_point now) {
  std::scoped_lock lock(mutex_);
  auto run = runs_.find(peer);
  if (run == runs_.end() && runs_.size() >= kMostPeers) {
    // Peers whose runs have ended make room; a table still full of running ones, for all others.
    std::erase_if(runs_, [&](const auto& entry) {
      return entry.second.unlogged == 0 && now - entry.second.logged >= kInterval;
    });
    run = runs_.size() >= kMostPeers ? runs_.try_emplace("others").first : runs_.find(peer);
  }
  if (run == runs_.end()) {
    runs_.emplace(peer, Run{now});
    return true;
  }
  if (now - run->second.logged < kInterval) {
    ++run->second.unlogged;
    return false;
  }
  if (run->second.unlogged != 0) put_count(run->first, run->second, now);
  run->second = Run{now};
  return true;
}

void RefusalLog::flush(Clock::time_point now) {
  std::scoped_lock lock(mutex_);
  for (auto& [peer, run] : runs_) {
    if (run.unlogged != 0) put_count(peer, run, now);
    run.unlogged = 0;
  }
}

void RefusalLog::put_count(const std::string& peer, const Run& run, Clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - run.logged).count();
  msglog_putmsg(&log_,
                sts_format("%d more requests from %s to change the entries of databases were "
                           "refused in the %d seconds after the last one logged",
                           run.unlogged, peer, seconds));
}

}  // namespace rv
