// The life of a server process, from its configuration file to its shutdown.

#pragma once

#include <string>
#include <string_view>

namespace rv {

class ShutdownRequest;
struct ServerAction;

// By its word on the command line, in any letter case; null when there is none.
const ServerAction* rvs_find_action(std::string_view word);

// The words, for a usage message.
std::string rvs_action_words();

struct ServerArguments {
  std::string database;  // has passed check_database_name
  const ServerAction* action = nullptr;
  std::string administrator;
};

// Carries the action out and, unless that is all it is for, serves clients until a shutdown is
// requested. Failures go to the server log and to standard error. Returns the exit status.
int rvs_run(const ServerArguments& arguments, ShutdownRequest& shutdown);

}  // namespace rv
