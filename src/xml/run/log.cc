/*
 * Opens, writes and closes the log for each line, so no handle outlives a call.
 */
#include "xml/run/log.h"

#include <cstdio>

namespace rv {

void Xml_LogLinel(const char* path, const std::string& line) {
  FILE* log = path ? fopen(path, "a+") : nullptr;
  fputs(line.c_str(), log ? log : stdout);
  if (log) {
    fclose(log);
  } else {
    fflush(stdout);
  }
}

}  // namespace rv
