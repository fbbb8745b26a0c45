// The SQL DDL loader: cuts a script into statements and runs each through the client library, all
// in one transaction (import -d), or only compiles them without a database (parse -d).
//
// A statement that fails with an error ends the script and undoes it; a warning, a method that
// calls one not yet defined, or a class made a second time inside a compound statement are logged
// and the script goes on. A last statement without its ";" is run all the same.

#pragma once

#include <ravonel/ravonel.h>

#include <string>
#include <vector>

namespace rv {

class SDLManager;

// Connects with the session's login, runs the session's script in one transaction and commits it.
// 1 when the whole script ran and was committed; 0 with the reason in the message buffer.
int sdl_ddl_execute_script(SDLManager& session);

// Compiles every statement of the script on a context that is not connected. 1 or 0 likewise.
int sdl_ddl_check_script(SDLManager& session);

// A statement of the script since the last commit: where a refusal at a later commit is told.
struct DdlChange {
  int line = 0;           // the statement's first line in the file
  std::string className;  // the class that it makes or changes, as it names it; may be empty
  std::string text;
  std::vector<RvOid> named;  // the schema objects that it made or changed, as far as it tells
};

// The statement loop on the session's context, which is connected unless `parse_only`. The
// statements since the last commit are kept in `changes`, when given.
int sdl_ddl_run_statements(SDLManager& session, bool parse_only,
                           std::vector<DdlChange>* changes = nullptr);

// The report of a failed statement, from the statement's information fields.
std::string sdl_ddl_error_text(SDLManager& session, RvCtxHandle statement, const std::string& error,
                               int lines_read, int first_line, const std::string& statement_text,
                               bool warning);

}  // namespace rv
