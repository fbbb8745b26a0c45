/*
 * Gathers what a schema operation shares: diagnostics go to a log file or standard error, the
 * one-line outcome goes to a process-wide buffer, and the manager holds the settings and the
 * client connection. A client status passes through one of two checks; both put a failure in the
 * buffer, but one also logs it. Logged errors overwrite the buffer too, so the last writer decides
 * what sdl_print_message shows. The manager's context has to go through CleanupContext before the
 * manager is reset or destroyed, as neither of those frees it.
 */
#include "sdl/session/session.h"

#include <cstdio>
#include <memory>

#include "runtime/files.h"
#include "runtime/names.h"
#include "runtime/retry.h"
#include "runtime/text.h"
#include "sdl/odl/scanner.h"

namespace rv {
namespace {

// Built on first use, so code that runs during static initialisation can call it too. Until a
// message is set it holds 80 characters, "#-" forty times.
std::string& message_buffer() {
  static std::string buffer = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "#-";
    return text;
  }();
  return buffer;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

void write_line(FILE* stream, std::string_view text) {
  // The length is passed explicitly, so a NUL inside the text is written like other bytes.
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

std::string SdlLog::location_file() const {
  return std::string(ft_getfilename(sourceFile ? *sourceFile : inputFile));
}

int SdlLog::location_line() const {
  const int line = odl_scanner_line();
  return sourceFile ? line + static_cast<int>(lineOffset) - 1 : line;
}

void sdl_log_append(const SdlLog& log, std::string_view text) {
  if (log.logFile) {
    // Opened for appending on each call, so earlier lines stay and no handle is held between
    // calls.
    if (std::unique_ptr<FILE, FileCloser> file{std::fopen(log.logFile->c_str(), "a+")}) {
      write_line(file.get(), text);
      return;
    }
  }
  write_line(stderr, text);
}

void sdl_log_messagel(SdlLog& log, std::string_view text) {
  sdl_log_append(log, text);
  ++log.warnings;
}

void sdl_log_warningl(SdlLog& log, std::string_view text) {
  // The text is joined on after formatting, so a percent sign in it is not taken for a conversion.
  sdl_log_append(
      log, sts_format("\"%s\", line %d: Warning: ", log.location_file(), log.location_line()) +
               std::string(text));
  ++log.warnings;
}

void sdl_log_errorl(SdlLog& log, std::string_view text) {
  sdl_log_append(log,
                 sts_format("\"%s\", line %d: Error: ", log.location_file(), log.location_line()) +
                     std::string(text));
  ++log.errors;
  sdl_set_messagel(kCompletedWithErrors);
}

void sdl_log_error_atl(SdlLog& log, std::string_view file, int line, std::string_view text) {
  sdl_log_append(log, sts_format("\"%s\", line %d: Error: ", file, line) + std::string(text));
  ++log.errors;
  sdl_set_messagel(kCompletedWithErrors);
}

int sdl_check_status(SdlLog& log, sts_status status, RvContext context, int line, int method_line) {
  if (status == sts::SUCCESS) return 1;
  // Without a context, or when the context has no error text, the status's own message is used.
  const char* error = context ? RvCtxError(context) : nullptr;
  sdl_report_refusal(log, error ? error : sts_msgl(status), line, method_line);
  return 0;
}

void sdl_report_refusal(SdlLog& log, const std::string& text, int line, int method_line) {
  // Names inputFile even when a source file is current, unlike the located warnings and errors.
  const std::string file(ft_getfilename(log.inputFile));
  std::string report;
  if (line < 1) {
    report = sts_format("\"%s\": Ravonel Error\n%s\n", file, text);
  } else if (method_line < 1) {
    report = sts_format("\"%s\": Ravonel Error at line %d\n%s\n", file, line, text);
  } else {
    report = sts_format("\"%s\": Ravonel Error at line %d in SQL method at line %d\n%s\n", file,
                        line, method_line, text);
  }
  report.pop_back();  // the line's own end
  sdl_log_append(log, report);
  sdl_set_messagel(kCompletedWithErrors);
}

void sdl_set_messagel(std::string_view text) {
  message_buffer().assign(text.substr(0, kSdlMessageSize - 1));
}

int sdl_check_client_status(sts_status status, RvContext context) {
  if (status == sts::SUCCESS) return 1;
  const char* error = context ? RvCtxError(context) : nullptr;
  sdl_set_messagel(error ? std::string_view(error) : std::string_view(sts_msgl(status)));
  return 0;
}

void sdl_print_message() { write_line(stderr, message_buffer()); }

const std::string& sdl_message_buffer() { return message_buffer(); }

std::optional<std::string> sdl_read_log_text(const std::string& path) {
  std::string text;
  if (failed(ft_readfile(path, ReadMode::kText, text)) || text.empty()) return std::nullopt;
  // Stops one short of the end, so a closing NUL stays: a, NUL, b, NUL become a, newline, b, NUL.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\0') text[i] = '\n';
  }
  return text;
}

std::optional<std::string> sdl_log_and_message(const std::optional<std::string>& log_file,
                                               const char* message) {
  std::optional<std::string> text;
  if (log_file) {
    // The assignment is the test: an unreadable or empty log leaves the text unset, and the
    // message then stands alone. A log of "x" with the message "done" gives "x", a newline and
    // "done".
    if ((text = sdl_read_log_text(*log_file))) *text += '\n';
  }
  if (message) text = text.value_or("") + message;
  return text;
}

SDLManager::SDLManager() = default;

SDLManager::~SDLManager() = default;

// Saves the kept fields, assigns a fresh manager over this one and puts them back, so a new member
// is cleared unless it is added to both halves. The assignment also nulls context without freeing
// it.
void SDLManager::Reset() {
  const int kept_verbosity = verbosity;
  const RvTimestamp kept_start = startTime, kept_end = endTime;
  const uint32_t kept_field = userFieldId, kept_set_value = userFieldSetValue;
  const uint64_t kept_value = userFieldValue;
  *this = SDLManager();
  verbosity = kept_verbosity;
  startTime = kept_start;
  endTime = kept_end;
  userFieldId = kept_field;
  userFieldSetValue = kept_set_value;
  userFieldValue = kept_value;
}

void SDLManager::CleanupContext() {
  if (context == nullptr) return;
  const auto report = [this](sts_status status) {
    if (RV_SUCCEEDED(status)) return;
    const char* message = RvCtxError(context);
    std::fputs(sts_cleanup_line("SDL", status, message ? message : "").c_str(), stderr);
  };
  // Starts as never connected, so if the query fails without filling it in, nothing is ended or
  // disconnected and the context is still freed.
  RvConnectionState state = RV_STATE_INITED;
  report(RvCtxGetConnectionState(context, &state));
  switch (state) {
    case RV_STATE_VERSIONMODE:
    case RV_STATE_STREAMREAD:
    case RV_STATE_STREAMVERSIONMODE:
      report(RvCtxEndVersionAccess(context));
      break;
    case RV_STATE_INITED:  // never connected: nothing to end
    case RV_STATE_CONNECTED:
      break;
    default:
      // A state not named above is taken to have a transaction open, which is aborted before the
      // disconnect.
      report(RvCtxAbortTransaction(context));
      break;
  }
  if (state != RV_STATE_INITED) report(RvCtxDisconnectDatabase(context));
  report(RvCtxFreeContext(context));
  context = nullptr;
}

void SDLManager::Indent(std::ostream& stream) const {
  for (uint32_t level = 0; level < indentLevel; ++level) stream << "  ";
}

void SDLManager::CountNamespaceLevels() {
  if (!exportOdl || !schemaNamespace) return;
  // Adds to the depth instead of setting it, so each call counts the namespace again;
  // Sales.Customer adds 2.
  namespaceDepth += static_cast<uint32_t>(split(*schemaNamespace, '.').size());
}

bool SDLManager::IsInSchemaNamespace(std::string_view name) const {
  if ((!exportOdl && !exportDdl) || !schemaNamespace) return true;
  const std::string_view space = *schemaNamespace;
  const size_t common = std::min(name.size(), space.size());
  if (aocncasecmp(name, space, common) != 0) return false;
  // Sales takes in Sales.Customer and the modules above it, but neither SalesArchive nor Sa.
  const std::string_view longer = name.size() > space.size() ? name : space;
  // Equal lengths are tested first, since longer[common] would then lie past the end. For Sales
  // and Sales.Customer common is 5 and longer[5] is the dot, a match; in SalesArchive it is "A".
  return common == longer.size() || longer[common] == '.';
}

// Works on a local address and fills the output arguments after the last check, so a refused name
// changes nothing but error. On success error is left as it was.
sts_status SDLManager::SetDatabaseName(const char* qualified_name, std::string& database,
                                       std::optional<std::string>& host, uint32_t& port,
                                       std::optional<std::string>& user, std::string& error) {
  if (!qualified_name) {
    error = "unspecified database";
    return sts::ss::INSFARG;
  }
  DatabaseAddress address;
  const sts_status scanned = scan_db_qualified_name(qualified_name, address);
  if (scanned == sts::ss::IVINTNUM) {
    error =
        sts_format("Error: Invalid port number in database qualified name (%s)\n", qualified_name);
    return sts::ss::BADPARAM;
  }
  if (failed(scanned)) {
    error = sts_format("Error: Invalid database qualified name (%s)\n", qualified_name);
    return sts::ss::BADPARAM;
  }
  if (address.user && address.user->size() > kMaxUserNameLength) {
    error = sts_format("Error: Username too long, limited to %d characters (%s)\n",
                       kMaxUserNameLength, *address.user);
    return sts::ss::BADPARAM;
  }
  if (address.database.size() > kMaxDatabaseNameLength) {
    error = sts_format("Error: Database name should not exceed %d characters\n",
                       kMaxDatabaseNameLength);
    return sts::ss::BADPARAM;
  }
  if (address.database.empty() || !is_ascii_letter(address.database[0])) {
    error = "Error: Database name must be only letters and digits\n";
    return sts::ss::BADPARAM;
  }
  database = address.database;
  host = address.host;
  port = address.port;
  user = address.user;
  return sts::OK;
}

}  // namespace rv
