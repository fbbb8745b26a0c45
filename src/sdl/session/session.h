// The SDL session: one schema operation's settings, counters, connection and diagnostics log, and
// the process-wide message buffer that holds the operation's one-line outcome.
//
// Only one schema operation runs in a process at a time: the message buffer and the scanner that
// the log reads its line from are process-wide. Nothing here is thread-safe.

#pragma once

#include <ravonel/ravonel.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "runtime/status.h"

namespace rv {

// Where located diagnostics go, and how many there were. Logging never fails: a log file that
// cannot be opened gives way to standard error.
struct SdlLog {
  std::string inputFile;                  // named when no source file is current
  std::optional<std::string> logFile;     // standard error when absent
  std::optional<std::string> sourceFile;  // from the preprocessor's last line marker
  uint32_t lineOffset = 0;                // line of sourceFile at which the scanner's count starts
  uint32_t errors = 0;
  uint32_t warnings = 0;  // and plain messages

  // The file and line that a located message names.
  std::string location_file() const;
  int location_line() const;
};

// Writes a line to the log (the text and a newline), opening and closing the log file around it.
void sdl_log_append(const SdlLog& log, std::string_view text);

// A plain line; counts as a warning.
void sdl_log_messagel(SdlLog& log, std::string_view text);
// "\"file\", line N: Warning: text".
void sdl_log_warningl(SdlLog& log, std::string_view text);
// "\"file\", line N: Error: text"; also sets the message buffer to say that the schema operation
// completed with errors, whatever its caller goes on to do.
void sdl_log_errorl(SdlLog& log, std::string_view text);
// The same at a line of the file that the load reads, once the scanner has left it.
void sdl_log_error_atl(SdlLog& log, std::string_view file, int line, std::string_view text);

template <class... Args>
void sdl_log_message(SdlLog& log, std::string_view format, const Args&... args) {
  sdl_log_messagel(log, sts_format(format, args...));
}
template <class... Args>
void sdl_log_warning(SdlLog& log, std::string_view format, const Args&... args) {
  sdl_log_warningl(log, sts_format(format, args...));
}
template <class... Args>
void sdl_log_error(SdlLog& log, std::string_view format, const Args&... args) {
  sdl_log_errorl(log, sts_format(format, args...));
}

inline constexpr std::string_view kCompletedWithErrors = "Schema generation completed with errors.";

// 1 when `status` is the client's SUCCESS. Otherwise logs the client's error text, located at
// `line` and at `method_line` within an SQL method when they are 1 or more, sets the message buffer
// and gives 0. The counters are not touched.
int sdl_check_status(SdlLog& log, sts_status status, RvContext context, int line = 0,
                     int method_line = 0);
// Logs a refusal's text as sdl_check_status does, and sets the message buffer.
void sdl_report_refusal(SdlLog& log, const std::string& text, int line = 0, int method_line = 0);

// The message buffer: at most kSdlMessageSize - 1 bytes of text.
inline constexpr size_t kSdlMessageSize = 65536;

void sdl_set_messagel(std::string_view text);
template <class... Args>
void sdl_set_message(std::string_view format, const Args&... args) {
  sdl_set_messagel(sts_format(format, args...));
}
// "WARNING : " and the text.
template <class... Args>
void sdl_set_warning(std::string_view format, const Args&... args) {
  sdl_set_messagel("WARNING : " + sts_format(format, args...));
}
// 1 for the client's SUCCESS; otherwise the context's error text, unchanged, becomes the message.
int sdl_check_client_status(sts_status status, RvContext context);
// Writes the message and a newline to standard error.
void sdl_print_message();
const std::string& sdl_message_buffer();

// A newly made text: the log file's text and a newline when it has any, then `message` when given;
// nothing when there is neither.
std::optional<std::string> sdl_log_and_message(const std::optional<std::string>& log_file,
                                               const char* message);

// The whole of a text file with each NUL byte before its last turned into a newline; nothing when
// it cannot be read or is empty.
std::optional<std::string> sdl_read_log_text(const std::string& path);

enum class SdlLanguage : uint32_t {
  kNone = 0,
  kCxx = 1,
  kJava = 2,
  kPhp = 3,
  kPython = 4,
  kEiffel = 5,
  kObjectiveC = 6
};

class SDLManager {
 public:
  SDLManager();
  virtual ~SDLManager();

  // Back to a fresh session, but for the verbosity, the times and the writer's user field.
  void Reset();
  // Releases the client connection that a failed operation left open: ends its version access
  // or aborts its transaction, disconnects and frees the context. A call that fails is reported
  // on standard error and the cleanup goes on.
  void CleanupContext();

  // Two blanks for each indentLevel.
  void Indent(std::ostream& stream) const;
  // Adds the number of dot-separated parts of the schema namespace, when exporting ODL under one.
  void CountNamespaceLevels();
  // Whether a full name lies in the schema namespace, when exporting ODL under one: the name and
  // the namespace agree, ignoring case, and the shorter one ends there or at a "." of the longer.
  bool IsInSchemaNamespace(std::string_view name) const;

  // Splits and checks "[<user>:]<dbname>[@<host>[:<port>]]". 1, or a failure status with the text
  // that says why.
  static sts_status SetDatabaseName(const char* qualified_name, std::string& database,
                                    std::optional<std::string>& host, uint32_t& port,
                                    std::optional<std::string>& user, std::string& error);

  SdlLog log;
  bool logFileKept = false;  // named by the user; a temporary log is echoed and deleted
  bool ignoreWarnings = false;
  std::string schemaFile;
  std::optional<std::string> host;
  std::string database;  // empty when none is named
  std::optional<std::string> user;
  std::optional<std::string> password;
  uint32_t port = 0;
  bool promptPassword = false;
  bool stubGeneration = false;
  SdlLanguage language = SdlLanguage::kNone;
  std::optional<std::string> schemaNamespace;
  std::optional<std::string> languageNamespace;
  std::string outputDirectory = ".";
  bool sqlMethodStubs = false;
  bool eiffelProxyMode = true;
  bool exportOdl = false, exportDdl = false, exportMeta = false, splitDdl = false;
  bool importOdl = false, importDdl = false;
  bool parseOdl = false, parseDdl = false;
  int verbosity = 0;
  uint32_t moduleCount = 0, classCount = 0, indexCount = 0, dictionaryCount = 0, methodCount = 0,
           sharedPropertyCount = 0;
  RvTimestamp startTime{}, endTime{};
  RvContext context = nullptr;  // the open connection
  uint32_t userFieldId = 0;
  uint32_t userFieldSetValue = 1;
  uint64_t userFieldValue = 0;
  uint32_t indentLevel = 0;
  uint32_t moduleDepth = 0;
  uint32_t namespaceDepth = 0;
};

}  // namespace rv
