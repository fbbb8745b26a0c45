// The commands of rv_server.

#pragma once

#include <string_view>

#include "tools/common/front_end.h"

namespace rv {

// Has the server-manager service run a server with this action word.
void server_start_action(const CommandLine& command, std::string_view action);

// On a running server.
void server_cmd_stop(const CommandLine& command);
void server_cmd_checkpoint(const CommandLine& command);
void server_cmd_rotate(const CommandLine& command);
void server_cmd_collect(const CommandLine& command);
void server_cmd_autocollect(const CommandLine& command);
void server_cmd_setrunfrequency(const CommandLine& command);
void server_cmd_setrunlevel(const CommandLine& command);
void server_cmd_extendcache(const CommandLine& command);
void server_cmd_info(const CommandLine& command);
void server_cmd_monitor(const CommandLine& command);
void server_cmd_logactivity(const CommandLine& command);

// On this host.
void server_cmd_create(const CommandLine& command);
void server_cmd_list(const CommandLine& command);

// Fails when the options name another host.
void require_local_host(const tool_options& options);

// Whether a server answers for the database, be it with a refusal.
bool server_is_running(const tool_options& options);

}  // namespace rv
