// rv_odbc's read-eval loop: SQL from standard input through one ODBC data source, the rows shown
// as a fixed-width table on standard output.

#pragma once

#include <string>

namespace rv::odbc {

// Returns the exit status: 0 at the end of the input or after "quit", 1 when the data source
// cannot be reached or a call other than a statement's own execution fails.
int odbc_run(const std::string& data_source);

}  // namespace rv::odbc
