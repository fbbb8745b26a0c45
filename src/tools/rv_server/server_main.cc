// rv_server: creates, starts, stops and inspects the databases of a host.

#include "tools/rv_server/commands.h"

namespace rv {
namespace {

// Maps each command word of the tool to a handler and hands that table, with this help text, to
// the shared tool entry point. Commands that launch a server process all end in
// server_start_action, which takes the action as a string; the other handlers come from
// commands.h. The help text and the table are separate, so a new command needs an entry in both to
// be accepted and listed.
constexpr std::string_view kCommandList = R"(
    create             Create the configuration file for a new database
    start|restart      Start a database (the database needs to be initialized)
    initialize         Initialize a database (destroy all data)
    prerestore         Initialize a database before restoring
                       (see rv_backup restore -h)
    stop|shutdown      Stop a running database
    monitor            Monitor a running database activity
    logactivity        Record activity of a running database
    checkpoint         Checkpoint a running in-memory database
    rotate|recyclelog  Rotate log files
    collect            Start a version collection
    autocollect        Enable or disable the automatic version collection
    extendcache        Extend the server cache size on a running database
    setrunfrequency    Set the run frequency of automatic operations
    setrunlevel        Set the run level of automatic operations
    info               Retrieve information on a running database
    list               List all local databases
)";

// The commands that are named as their action.
void start_as_named(const CommandLine& command) { server_start_action(command, command.name()); }
// Gives init and initialize one action, so both report "initialize completed" whichever word was
// typed.
void initialize(const CommandLine& command) { server_start_action(command, "initialize"); }
// Three words arrive here; prerestore, for example, starts the server with the action
// "preinitialize", and a waiting caller then waits for it to come online.
void preinitialize(const CommandLine& command) { server_start_action(command, "preinitialize"); }
void start_full(const CommandLine& command) { server_start_action(command, "full"); }

// For start_as_named rows the word itself becomes the action, so its spelling matters: "destroy"
// and "upgrade" make the start wait for the server process to end instead of for it to come
// online, and "fix" and "check" select their own failure reports.
constexpr ToolCommand kCommands[] = {
    {"start", start_as_named},
    {"restart", start_as_named},
    {"create", server_cmd_create},
    {"initialize", initialize},
    {"init", initialize},
    {"destroy", start_as_named},
    {"preinitialize", preinitialize},
    {"preinit", preinitialize},
    {"prerestore", preinitialize},
    {"remap", start_as_named},
    {"upgrade", start_as_named},
    {"check", start_as_named},
    {"fix", start_as_named},
    {"fullstart", start_full},
    {"full", start_full},
    {"stop", server_cmd_stop},
    {"shutdown", server_cmd_stop},
    {"monitor", server_cmd_monitor},
    {"logactivity", server_cmd_logactivity},
    {"checkpoint", server_cmd_checkpoint},
    {"rotate", server_cmd_rotate},
    {"recyclelog", server_cmd_rotate},
    {"collect", server_cmd_collect},
    {"autocollect", server_cmd_autocollect},
    {"setrunfrequency", server_cmd_setrunfrequency},
    {"setrunlevel", server_cmd_setrunlevel},
    {"extendcache", server_cmd_extendcache},
    {"info", server_cmd_info},
    {"list", server_cmd_list},
};

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  // The result of tool_main becomes the exit status of the process.
  return rv::tool_main(argc, argv,
                       {"Server Manager", rv::GlobalOptions::kDatabaseAndWait, rv::kCommands,
                        rv::kCommandList, "no wait for completion."});
}
