/*
 * Keeps an in-memory map of servers in step with a text file, so that registrations outlive the
 * monitor's process. The public methods take the mutex, and the private helpers rely on it being
 * held, since std::mutex cannot be locked twice by one thread. Liveness is checked lazily: a
 * lookup, listing, registration or reload tests the entries it meets against their processes.
 * Changes are written by replacing the whole file.
 */
#include "portmon/port_table.h"

#include <fmt/core.h>

#include <sstream>

#include "platform/daemon.h"
#include "rpc/transport/portmon_protocol.h"
#include "runtime/files.h"

namespace rv {

bool PortTable::reload() {
  std::scoped_lock lock(mutex_);
  std::string contents;
  // A missing file gives an empty table. After a read error the entries in memory stay as they
  // were, because the clear comes later.
  if (ft_filexists(path_) && failed(ft_readfile(path_, ReadMode::kText, contents))) return false;
  entries_.clear();
  for (const std::string_view line : split(contents, '\n')) {
    std::istringstream fields{std::string(line)};
    std::string name;
    std::string address;
    Entry entry{};
    // A line with fewer than four readable fields is skipped and does not fail the reload; the
    // save below then drops it from the file.
    if (!(fields >> name >> address >> entry.pid >> entry.incarnation)) continue;
    entry.port = pm_address_port(address).value_or(0);
    if (entry.port != 0 && !is_gone({name, entry})) entries_.emplace(name, entry);
  }
  return save();
}

std::optional<uint16_t> PortTable::lookup(std::string_view name) {
  std::scoped_lock lock(mutex_);
  const auto found = find_live(name);
  if (found == entries_.end()) return std::nullopt;
  return found->second.port;
}

std::vector<std::string> PortTable::names() {
  std::scoped_lock lock(mutex_);
  if (std::erase_if(entries_, [this](const auto& entry) { return is_gone(entry); }) > 0) save();
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries_) names.push_back(name);
  return names;
}

PortTable::Outcome PortTable::add(const std::string& name, uint16_t port, uint32_t pid) {
  std::scoped_lock lock(mutex_);
  if (find_live(name) != entries_.end()) return Outcome::kNameInUse;
  // Taken at registration, this later tells the server from another process that has been given
  // the same id.
  const std::optional<uint64_t> incarnation = process_incarnation(pid);
  if (!incarnation) return Outcome::kFailed;
  entries_.emplace(name, Entry{port, pid, *incarnation});
  // A full disk must not keep a database from starting; only a restart of the monitor forgets it.
  save();
  msglog_putsts(&log_, sts::portmon::REGISTERED, name, pm_address(port), pid);
  return Outcome::kDone;
}

PortTable::Outcome PortTable::remove(std::string_view name, std::optional<uint32_t> pid) {
  std::scoped_lock lock(mutex_);
  const auto found = entries_.find(name);
  // A mismatched process id leaves the entry alone: with 70 registered, a removal for 60 gets
  // kNotRegistered.
  if (found == entries_.end() || (pid && *pid != found->second.pid)) return Outcome::kNotRegistered;
  entries_.erase(found);
  msglog_putsts(&log_, sts::portmon::UNREGISTERED, name);
  // On kFailed the entry is already out of memory; only the file write failed.
  return save() ? Outcome::kDone : Outcome::kFailed;
}

bool PortTable::is_gone(const Entries::value_type& entry) const {
  const auto& [name, server] = entry;
  // An empty optional equals no number, so a process without an incarnation counts as gone, as
  // does one whose incarnation differs.
  if (process_incarnation(server.pid) == server.incarnation) return false;
  msglog_putsts(&log_, sts::portmon::SERVERGONE, name, server.pid);
  return true;
}

PortTable::Entries::iterator PortTable::find_live(std::string_view name) {
  const auto found = entries_.find(name);
  if (found == entries_.end() || !is_gone(*found)) return found;
  entries_.erase(found);
  save();
  return entries_.end();
}

bool PortTable::save() const {
  std::string contents;
  for (const auto& [name, entry] : entries_) {
    contents +=
        fmt::format("{} {} {} {}\n", name, pm_address(entry.port), entry.pid, entry.incarnation);
  }
  const sts_status status = ft_replacefile(path_, contents, kPrivateFile);
  if (failed(status)) {
    msglog_putstss(&log_, {sts_msg(sts::portmon::TABLEWRITE, path_), sts_msg(status)});
  }
  return succeeded(status);
}

}  // namespace rv
