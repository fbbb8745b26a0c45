/*
 * Formats failure texts into one static buffer and hands the status back, so that a caller can
 * write the text and return in a single statement. The client and XML variants test the status
 * first and leave the buffer untouched on success. A client failure is placed by the message
 * file's name, when one is set, and by the lines given or else the scanner's current row.
 */
#include "dts/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "dts/scanner.h"
#include "runtime/status.h"

namespace rv::dts {
namespace {

char message_buffer[kMessageBufferSize] = "Error upon completion.";
std::string message_file;
bool has_message_file = false;

}  // namespace

int dts_set_message(int status, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // No argument may point into the buffer itself, as the result of dts_message_text() does,
  // because vsnprintf would read what it is overwriting.
  std::vsnprintf(message_buffer, sizeof message_buffer, format, arguments);
  va_end(arguments);
  return status;
}

std::string_view dts_file_part(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string dts_one_line(std::string_view text) {
  static constexpr std::string_view kLetters = "abtnvfr";  // of the bytes 7 to 13
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    if (c >= '\a' && c <= '\r') {
      line += '\\';
      // The letters follow byte order from 7, so a line feed (10) takes index 3, 'n'. A backslash
      // already in the text is copied unchanged.
      line += kLetters[c - '\a'];
    } else {
      line += c;
    }
  }
  return line;
}

int dts_message_line() { return csv_scanner().row_line(); }

std::string dts_lines_text(const DtsLines& lines) {
  if (lines.first == lines.last) return "line " + std::to_string(lines.first);
  return "lines " + std::to_string(lines.first) + " to " + std::to_string(lines.last);
}

int dts_api_error(sts_status status, RvContext context) {
  return dts_api_error(status, context, DtsLines{});
}

int dts_api_error(sts_status status, RvContext context, const DtsLines& lines) {
  if (RV_SUCCEEDED(status)) return kSuccess;
  std::string where;
  if (has_message_file) where = "\"" + std::string(dts_file_part(message_file)) + "\" : ";
  where +=
      dts_lines_text(lines.first != 0 ? lines : DtsLines{dts_message_line(), dts_message_line()});
  const char* text = context != nullptr ? RvCtxError(context) : RvCtxError(nullptr);
  if (text != nullptr && *text != '\0') {
    return dts_set_message(kApiError, "%s: Error: %s.", where.c_str(), text);
  }
  return dts_set_message(kApiError, "%s: Error: %s - Status 0x%X.", where.c_str(),
                         sts_msgl(status).c_str(), status);
}

int dts_xml_error(RvXMLSTS status) {
  // The lowest bit marks success, so an odd status returns here.
  if ((status & 1) != 0) return kSuccess;
  const char* text = RvXMLError();
  if (text != nullptr && *text != '\0') return dts_set_message(kInvalidContent, "Error: %s.", text);
  return dts_set_message(kInvalidContent, "Error: Status 0x%X.", status);
}

void dts_set_message_file(const char* path) {
  has_message_file = path != nullptr;
  // The path is copied, so the caller's string need not outlive the call.
  message_file = path != nullptr ? path : "";
}

const char* dts_message_text() { return message_buffer; }

}  // namespace rv::dts
