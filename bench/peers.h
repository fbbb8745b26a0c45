// The three systems under test.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "workload.h"

namespace rv::bench {

// Through the client library, to the database whose port monitor the environment names.
std::unique_ptr<Peer> make_ravonel_peer(const std::string& database);

// Runs statements on a connection of their own, and gives the rows of the last as integers.
std::vector<std::vector<int64_t>> ravonel_sql(const std::string& database,
                                              const std::vector<std::string>& statements);

// Over libpq, with prepared statements.
std::unique_ptr<Peer> make_postgres_peer(const std::string& connection_info);

// In this process, in WAL mode with synchronous FULL.
std::unique_ptr<Peer> make_sqlite_peer(const std::string& file);

}  // namespace rv::bench
