/*
 * Takes a schema file from disk to a verdict of 0, 1 or 2. odl_parse_file reads the text, replaces
 * it with the preprocessing command's output if one is set, and parses it with the context
 * installed as the current one. The checks on classes and properties follow, and judge reads the
 * session's counters last, so that whatever the checks log still counts. The parser's own return
 * code is not used, because its failures reach the verdict through the log.
 */
#include "sdl/odl/parse_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/system.h"
#include "runtime/environment.h"
#include "runtime/files.h"
#include "sdl/model/elements.h"
#include "sdl/odl/parser.h"
#include "sdl/odl/scanner.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

constexpr const char* kPreprocessorVariable = "RAVONEL_CPP";

// Removes a temporary file when it goes.
struct TemporaryFile {
  // Empty when no file could be made or when the file was handed on; then nothing is removed.
  std::optional<std::string> path;
  ~TemporaryFile() {
    if (path) (void)remove_file(*path);
  }
};

std::string plural(uint32_t count) { return count > 1 ? "s" : ""; }

// One error gives 0 whatever the warnings. With two warnings and no errors, a session with a host
// gets 0 unless ignoreWarnings is set, and one without a host gets 2.
int judge(SDLManager& session) {
  const SdlLog& log = session.log;
  if (log.errors > 0) {
    const std::string warnings =
        log.warnings ? sts_format(" , %ld Warning%s", log.warnings, plural(log.warnings)) : "";
    sdl_set_message("%d Error%s%s detected\n", log.errors, plural(log.errors), warnings);
    return 0;
  }
  if (log.warnings == 0) return 1;
  const std::string text =
      sts_format("%d Warning%s detected\n", log.warnings, plural(log.warnings));
  if (!session.host) {
    sdl_set_messagel(text);
    return 2;
  }
  if (session.ignoreWarnings) {
    sdl_set_message("%s `-i' option used: warnings ignored.\n", text);
    return 2;
  }
  sdl_set_message("%s%s `%s'\n%s%s%s%s%s", text, "ODL loading failed for target",
                  session.schemaFile, "*************************************************\n",
                  "***                                           ***\n",
                  "***    To ignore warnings, use `-i' option    ***\n",
                  "***                                           ***\n",
                  "*************************************************\n");
  return 0;
}

}  // namespace

std::optional<std::string> sdl_make_temporary_file() {
  const std::optional<std::string> directory = get_environment_variable("TMPDIR");
  const std::string base = directory && !directory->empty() ? *directory : "/tmp";
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string path = base + "/" + ft_tmpnam();
    File file;
    // A result that tests false means success. kMustBeNew makes the open fail on a name already
    // taken, and the loop then tries another, eight in all.
    if (!file.open(
            path,
            {.write = true, .creation = OpenOptions::Creation::kMustBeNew, .permissions = 0600})) {
      return path;
    }
  }
  return std::nullopt;
}

std::optional<std::string> odl_preprocess(const std::string& input, const std::string& command) {
  // Both guards remove their files on each way out, unless the path is released first.
  TemporaryFile output{sdl_make_temporary_file()};
  TemporaryFile errors{sdl_make_temporary_file()};
  std::string reason;
  if (!output.path || !errors.path) {
    reason = "No temporary file could be made for the preprocessing command";
  } else {
    // Only the command is shell text; the path is the script's first parameter.
    const int status = run_shell_script(command + " \"$1\"", {input}, *output.path, *errors.path);
    // Copied at once, because later calls may overwrite errno; only a negative status uses it.
    const int error = errno;
    // Emptying output.path keeps the guard from deleting the file, which the caller must now
    // remove.
    if (status == 0) return std::exchange(output.path, std::nullopt);
    if (status > 0) {
      const std::optional<std::string> text = sdl_read_log_text(*errors.path);
      reason = sts_format("The preprocessing command returned the value %d%s%s", status,
                          text ? "\n" : "", text.value_or(""));
    } else {
      reason = sts_format("An error occurred while parsing %s", std::strerror(error));
    }
  }
  sdl_set_message(
      "\"%s\" : Unable to preprocess the ODL file\n%s\nCheck %s environment variable "
      "(%s=%s)",
      input, reason, kPreprocessorVariable, kPreprocessorVariable, command);
  return std::nullopt;
}

int odl_parse_file(OdlParseContext& context) {
  SDLManager& session = context.session;
  if (session.schemaFile.empty()) return 1;
  std::string text;
  // Read even when a command will replace the text, so an unreadable schema file is reported
  // before any command runs.
  if (const sts_status read = ft_readfile(session.schemaFile, ReadMode::kBinary, text);
      failed(read)) {
    sdl_set_messagel(sts_msg(read, session.schemaFile));
    return 0;
  }
  if (const std::optional<std::string> command = rvs_getenv_registry(kPreprocessorVariable);
      command && !command->empty()) {
    // Deletes the preprocessed file at the end of this block, when its text is already in memory.
    const TemporaryFile preprocessed{odl_preprocess(session.schemaFile, *command)};
    if (!preprocessed.path) return 0;
    if (const sts_status read = ft_readfile(*preprocessed.path, ReadMode::kBinary, text);
        failed(read)) {
      sdl_set_messagel(sts_msg(read, *preprocessed.path));
      return 0;
    }
  }

  // Forgets what the line directives of an earlier parse left, so lines follow the scanner until a
  // new directive comes.
  session.log.sourceFile.reset();
  session.log.lineOffset = 0;
  odl_set_current_context(&context);
  odl_scanner_restart(std::move(text));
  odl_scanner_reset_line();
  odl_yyparse(context);
  odl_scanner_cleanup();
  // The checks below run without a current context.
  odl_set_current_context(nullptr);

  // Copies: a check may add RvObject to the class list.
  const std::vector<OdlClass*> classes(context.classes.begin(), context.classes.end());
  for (OdlClass* element : classes) element->CheckDefined();
  // Copied after the class checks, so that a property added by them would be checked too.
  const std::vector<OdlProperty*> properties(context.properties.begin(), context.properties.end());
  for (OdlProperty* property : properties) property->CheckDefined();
  return judge(session);
}

}  // namespace rv
