// The servers that the benchmark starts for itself, each in a directory of its own on loopback, and
// stops again by the process id that it started.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rv::bench {

// A directory under the system's temporary one, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + '/' + name; }

 private:
  std::string path_;
};

// A port that nothing listens on just now.
uint16_t free_port();

// Resident memory of a process, in bytes: now, and at its peak.
struct Memory {
  uint64_t resident = 0;
  uint64_t peak = 0;
};
Memory process_memory(uint32_t pid);

// A Ravonel installation of its own, with its port monitor. The client library of this process
// finds its databases through the environment that this sets.
class RavonelInstallation {
 public:
  // `programs` is the directory of rv_portmon and rvs.
  RavonelInstallation(const std::string& programs, const std::string& home);
  ~RavonelInstallation();

  const std::string& programs() const { return programs_; }
  const std::string& home() const { return home_; }

 private:
  std::string programs_;
  std::string home_;
  uint32_t portmon_pid_ = 0;
};

// One database of an installation and its server, created and online.
class RavonelServer {
 public:
  RavonelServer(const RavonelInstallation& installation, const std::string& database,
                const std::vector<std::string>& config = {});
  ~RavonelServer();

  const std::string& database() const { return database_; }
  uint32_t pid() const { return server_pid_; }

  void stop();
  // Starts the database again, and returns when it is online.
  void start();

 private:
  void start_server(const std::string& action);
  std::string log() const;

  const RavonelInstallation& installation_;
  std::string database_;
  uint32_t server_pid_ = 0;
};

// A PostgreSQL cluster of its own, fsync on, on loopback.
class PostgresCluster {
 public:
  PostgresCluster(const std::string& programs, const std::string& directory);
  ~PostgresCluster();

  // A libpq connection string.
  std::string connection_info() const;

 private:
  std::string directory_;
  uint16_t port_;
  std::string password_;
  uint32_t pid_ = 0;
};

// Where the PostgreSQL programs are: PG_BIN when set, else the newest of the system's.
std::string postgres_programs();

}  // namespace rv::bench
