// The result of a statement as the lines of a case file.

#pragma once

#include <string>
#include <string_view>

#include "support/sql_client.h"

namespace rv::test {

// The rows of the last statement, or the one value of a CALL or a block. None for other statements.
sts_status read_rows(SqlClient& client, Strings& rows);
// The same with every digit of a DOUBLE, which reads back as the same number.
sts_status read_exact_rows(SqlClient& client, Strings& rows);
std::string read_header(SqlClient& client);

// With exactly two spaces between the cells, as the functions above give a row.
std::string normalized_row(std::string_view row);

}  // namespace rv::test
