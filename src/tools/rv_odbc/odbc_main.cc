// rv_odbc <data source>: runs the SQL statements of standard input through an ODBC data source.

#include <cstdio>

#include "tools/rv_odbc/shell.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("rv_odbc <Data Source Name>\n", stdout);
    return 0;
  }
  return rv::odbc::odbc_run(argv[1]);
}
