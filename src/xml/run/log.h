// The log of a run: INFO lines appended to a file, or written to standard output.

#pragma once

#include <string>

#include "runtime/status.h"

namespace rv {

// Appends one line to the file at `path`, or to standard output when there is no path or the file
// cannot be opened; the file is closed again.
void Xml_LogLinel(const char* path, const std::string& line);

template <class... Args>
void Xml_LogLine(const char* path, const char* format, const Args&... args) {
  Xml_LogLinel(path, sts_format(format, args...));
}

}  // namespace rv
