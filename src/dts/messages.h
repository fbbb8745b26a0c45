// The run statuses of the data transformation services and their one message buffer.
//
// Every failure writes its text into the process-wide buffer and returns its status; a report
// (row or link counts) is written there too, so that after a successful run the buffer holds it.
// The buffer and its prefix state are unguarded: one run at a time in a process.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ravonel/ravonel.h"
#include "ravonel/xml.h"

namespace rv::dts {

enum dts_run_status : int {
  kSuccess = 0,
  kApiError = 2,        // a client-library or XML-library call failed
  kOutOfRange = 3,      // a value out of range in a CSV field
  kFileError = 4,       // a file cannot be opened, created, read or found
  kUsageError = 5,      // usage, or a statement that is not a SELECT
  kInvalidContent = 6,  // the content of an options, XRD or CSV file
  kLayoutError = 7,     // the column layout of a CSV import
  kUnsupportedType = 8,
  kQuotaExceeded = 9,
};

inline constexpr size_t kMessageBufferSize = 4096;

// Formats into the buffer (cut to its size) and returns `status`.
int dts_set_message(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The lines of the rows that one failure may concern, such as those of a commit.
struct DtsLines {
  int first = 0;  // 0: none
  int last = 0;
  void Add(int line) {
    if (first == 0) first = line;
    last = line;
  }
};

// "line N", or "lines A to B" for several.
std::string dts_lines_text(const DtsLines& lines);

// 0 for a client success, else 2 with "<prefix>line N: Error: <text>." from the context's message,
// N the line of the scanner's row.
int dts_api_error(sts_status status, RvContext context);
// The same naming `lines` ("lines A to B" for several), or the scanner's row when there are none.
int dts_api_error(sts_status status, RvContext context, const DtsLines& lines);

// 0 for an XML success, else 6 with "Error: <text>." (the readers of the options and XRD files
// report XML failures as content errors).
int dts_xml_error(RvXMLSTS status);

// The file whose name prefixes the messages of dts_api_error; null for none.
void dts_set_message_file(const char* path);

const char* dts_message_text();

// `text` on one line: the control characters that the CSV export escapes (a line feed, a tab and
// the like) written as it writes them, "\n", "\t", so that a warning quoting a field that holds
// them stays one line.
std::string dts_one_line(std::string_view text);

// The text after the last '/' or '\' of a path.
std::string_view dts_file_part(std::string_view path);

// The line number that messages carry: that of the CSV scanner's row.
int dts_message_line();

}  // namespace rv::dts
