// The servers of this host, by database name.

#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/msglog.h"
#include "runtime/text.h"

namespace rv {

// Safe to use from any thread. Names compare without regard to case. An entry whose server has
// ended is dropped wherever it is met. The file holds one line an entry:
// "<name> <address> <process id> <incarnation>".
class PortTable {
 public:
  enum class Outcome { kDone, kNameInUse, kNotRegistered, kFailed };

  PortTable(std::string path, msglog& log) : path_(std::move(path)), log_(log) {}

  // Reads the file, which need not exist, and writes it back. False when that fails.
  bool reload();

  std::optional<uint16_t> lookup(std::string_view name);
  std::vector<std::string> names();

  Outcome add(const std::string& name, uint16_t port, uint32_t pid);
  // With a process id, only that server's entry.
  Outcome remove(std::string_view name, std::optional<uint32_t> pid);

 private:
  struct Entry {
    uint16_t port;
    uint32_t pid;
    uint64_t incarnation;
  };
  using Entries = std::map<std::string, Entry, CaseInsensitiveLess>;

  bool is_gone(const Entries::value_type& entry) const;
  Entries::iterator find_live(std::string_view name);
  bool save() const;

  const std::string path_;
  msglog& log_;
  std::mutex mutex_;
  Entries entries_;
};

}  // namespace rv
