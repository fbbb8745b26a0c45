// The exports of libravonelSDL. Each runs one operation of rv_sdl in a session of its own, with its
// log in a temporary file, and hands back the outcome as a text that the caller frees.

#include <ravonel/sdl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/files.h"
#include "sdl/cli/commands.h"
#include "sdl/cli/drivers.h"
#include "sdl/generators/generator.h"
#include "sdl/odl/parse_context.h"
#include "sdl/odl/parse_file.h"
#include "sdl/session/session.h"
#include "sdl/session/statuses.h"

// C linkage keeps the exported names unmangled, and default visibility keeps them in the library's
// symbol table even when everything else is built hidden.
#define RV_SDL_EXPORT extern "C" __attribute__((visibility("default")))

namespace rv {
namespace {

namespace odl = sts::rvodl;

// The closing nullptr is part of the contract: the array leaves the library as a bare pointer
// without a count, so a caller walks it until it meets null. New words go before it.
constexpr const char* kKeywords[] = {"interface",
                                     "persistent",
                                     "transient",
                                     "rv_property",
                                     "rv_classes",
                                     "rv_index",
                                     "rv_entry_point_dictionary",
                                     "criteria",
                                     "unique_key",
                                     "case_sensitive",
                                     "make_entry_function",
                                     "entry_point_of",
                                     "RV_ASCEND",
                                     "RV_DESCEND",
                                     "readonly",
                                     "rv_attribute",
                                     "rv_relationship",
                                     "rv_method",
                                     "inverse",
                                     "rv_container_parameters",
                                     "class",
                                     "attribute",
                                     "relationship",
                                     "rv_instance_of",
                                     "property_list",
                                     "interface_list",
                                     "attribute_list",
                                     "relationship_list",
                                     "module",
                                     "extent",
                                     "key",
                                     "keys",
                                     "const",
                                     "typedef",
                                     "Struct",
                                     "union",
                                     "switch",
                                     "case",
                                     "default",
                                     "Enum",
                                     "Sequence",
                                     "exception",
                                     "order_by",
                                     "oneway",
                                     "void",
                                     "in",
                                     "out",
                                     "inout",
                                     "raises",
                                     "context",
                                     nullptr};

constexpr const char* kBuiltins[] = {
    "Array",     "Bag",      "List",       "Set",        "Any",       "RvAny",     "Integer",
    "RvInteger", "Long",     "RvLong",     "Short",      "RvShort",   "Byte",      "Octet",
    "RvByte",    "Float",    "RvFloat",    "Double",     "RvDouble",  "Char",      "RvChar",
    "String",    "RvString", "UTF8",       "UTF16",      "Boolean",   "RvBoolean", "Date",
    "RvDate",    "Interval", "RvInterval", "Numeric",    "RvNumeric", "Timestamp", "RvTimestamp",
    "Text",      "RvText",   "Audio",      "RvAudio",    "Image",     "RvImage",   "Video",
    "RvVideo",   "Bytes",    "RvBytes",    "RvNullable", "Nullable",  "NULL",      "RvNull",
    "RV_NULL",   "TRUE",     "RV_TRUE",    "FALSE",      "RV_FALSE",  nullptr};

// Both counts include the closing nullptr, so 51 stands for 50 keywords and 55 for 54 builtins.
// Adding or removing a word means changing the number here as well.
static_assert(std::size(kKeywords) == 51 && std::size(kBuiltins) == 55);

// Null becomes an empty optional, which keeps "not given" apart from a given but empty string.
// Building a std::string straight from a null pointer would be undefined.
std::optional<std::string> copy(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// The text in memory of the C library's allocator, which the caller frees.
char* give(std::string_view text) {
  // The extra byte is for the terminator, as a string_view need not have one: "abc" takes 4 bytes.
  // malloc is used, not new, because a C caller releases the text with free. When memory runs out
  // the caller gets null.
  char* given = static_cast<char*>(std::malloc(text.size() + 1));
  if (given == nullptr) return nullptr;
  std::memcpy(given, text.data(), text.size());
  given[text.size()] = '\0';
  return given;
}

// A temporary file that is removed when it goes out of scope.
class TemporaryPath {
 public:
  // Without a path the object does nothing, so a caller can wrap the result of a failed attempt to
  // make a file without testing it first.
  explicit TemporaryPath(std::optional<std::string> path) : path_(std::move(path)) {}
  // A copy would remove the same file a second time, and would remove it while the other object
  // still counts on it.
  TemporaryPath(const TemporaryPath&) = delete;
  TemporaryPath& operator=(const TemporaryPath&) = delete;
  ~TemporaryPath() {
    // The run may have stopped before anything wrote the file, so its absence is no error. The
    // outcome of the removal is dropped because a destructor has no way to report it.
    if (path_ && ft_filexists(*path_)) (void)ft_deletefile(*path_);
  }
  const std::optional<std::string>& path() const { return path_; }

 private:
  std::optional<std::string> path_;
};

// A session that connects as the caller says and never asks for a password.
void connect_as(SDLManager& session, const char* host, const char* database, const char* user,
                const char* password) {
  session.host = copy(host);
  // The database is a plain string and not an optional like its neighbours, so null has to be
  // turned into an empty string here.
  session.database = database != nullptr ? database : "";
  session.user = copy(user);
  session.password = copy(password);
  session.promptPassword = false;
}

// The log's text and the message buffer, after a failure; the connection is released.
std::string failure_text(SDLManager& session) {
  // The text is put together before the cleanup, so nothing that the cleanup does to the log or
  // the message can change it. If there is no text, the result is an empty string, which the
  // caller still receives as an allocated text and not as null.
  std::string text = sdl_log_and_message(session.log.logFile, sdl_message_buffer().c_str())
                         .value_or(std::string());
  session.CleanupContext();
  return text;
}

// What sets the four file operations apart: the session flag that selects the operation, the
// driver that runs it, and the header and two verbs for the summary. run_file_operation does
// everything else the same way for each, so a new operation of this kind needs only another
// constant.
struct FileOperation {
  bool SDLManager::*flag;
  sts_status (*driver)(SDLManager&);
  const char* header;
  const char* counted;
  const char* done;
};

constexpr FileOperation kExportOdl{&SDLManager::exportOdl, sdl_export_odl,
                                   "ODL class definition generation completed.\n", "exported",
                                   "created"};
constexpr FileOperation kImportOdl{&SDLManager::importOdl, sdl_load_odl,
                                   "ODL class definition loading completed.\n", "imported",
                                   "loaded"};
constexpr FileOperation kExportDdl{&SDLManager::exportDdl, sdl_export_ddl,
                                   "SQL DDL script generation completed.\n", "exported", "created"};
constexpr FileOperation kImportDdl{&SDLManager::importDdl, sdl_load_ddl,
                                   "SQL DDL script loading completed.\n", "imported", "loaded"};

// Sets up a session, runs the operation's driver and turns the outcome into one allocated text:
// the summary after success, the log and message after failure. Success and failure look alike to
// the caller except for their wording. Every return goes through give, so null means only that
// memory ran out.
char* run_file_operation(const FileOperation& operation, const char* host, const char* database,
                         const char* user, const char* password, const char* file,
                         const char* name_space) {
  // An empty path names no file: the parse would read nothing and the call report a load.
  if (file == nullptr || *file == '\0') return give("No schema file was given.\n");
  // The message buffer is reached through a free function and does not belong to the session, so
  // it is set before each run; failure_text passes it on later.
  sdl_set_messagel("");
  SDLManager session;
  connect_as(session, host, database, user, password);
  // Member access binds tighter than ".*", so this reads operation.flag first and then sets the
  // session member it points to. For kExportOdl that is session.exportOdl.
  session.*operation.flag = true;
  session.schemaFile = file;
  session.log.inputFile = file;
  // Lives until the function returns, so the log file is removed on the success and the failure
  // path alike. The returned text has been read and copied by then, because the return expression
  // is evaluated before local objects are destroyed.
  const TemporaryPath log(sdl_make_temporary_file());
  session.log.logFile = log.path();
  session.logFileKept = false;
  session.schemaNamespace = copy(name_space);

  if (operation.driver(session) != odl::NORMAL) return give(failure_text(session));
  const std::optional<std::string> log_text =
      log.path() ? sdl_read_log_text(*log.path()) : std::nullopt;
  return give(sdl_summary_text(session, file, log_text, operation.header, operation.counted,
                               operation.done));
}

struct LanguageName {
  std::string_view name;
  SdlLanguage language;
};

constexpr LanguageName kLanguages[] = {
    {"C++", SdlLanguage::kCxx},
    {"Java", SdlLanguage::kJava},
    {"Objective-C", SdlLanguage::kObjectiveC},
    {"Php", SdlLanguage::kPhp},
    {"Python", SdlLanguage::kPython},
    {"Eiffel", SdlLanguage::kEiffel},
};

// Finds the language without regard to case: "php" and "PHP" both give kPhp. A null or unknown
// name gives kNone and is not reported here.
SdlLanguage language_named(const char* name) {
  if (name == nullptr) return SdlLanguage::kNone;
  for (const LanguageName& known : kLanguages) {
    // The lengths are compared first because strncasecmp looks at no more characters than it is
    // told to. Without this test "JavaScript" would match "Java" on its first 4 characters.
    if (known.name.size() == std::strlen(name) &&
        strncasecmp(known.name.data(), name, known.name.size()) == 0) {
      return known.language;
    }
  }
  return SdlLanguage::kNone;
}

}  // namespace
}  // namespace rv

using namespace rv;

RV_SDL_EXPORT char* RvSDLExportODLFile(const char* host, const char* database, const char* user,
                                       const char* password, const char* file,
                                       const char* name_space) {
  return run_file_operation(kExportOdl, host, database, user, password, file, name_space);
}

// An import takes no namespace, so null is passed and the session's schemaNamespace stays unset.
RV_SDL_EXPORT char* RvSDLImportODLFile(const char* host, const char* database, const char* user,
                                       const char* password, const char* file) {
  return run_file_operation(kImportOdl, host, database, user, password, file, nullptr);
}

RV_SDL_EXPORT char* RvSDLExportDDLFile(const char* host, const char* database, const char* user,
                                       const char* password, const char* file,
                                       const char* name_space) {
  return run_file_operation(kExportDdl, host, database, user, password, file, name_space);
}

RV_SDL_EXPORT char* RvSDLImportDDLFile(const char* host, const char* database, const char* user,
                                       const char* password, const char* file) {
  return run_file_operation(kImportDdl, host, database, user, password, file, nullptr);
}

// Works in two runs on one session: the first exports the schema to an ODL file in the output
// directory, the second parses that file and generates the classes from it. Each run has a log of
// its own, and a failure in either ends the call with that run's log and message.
RV_SDL_EXPORT char* RvSDLGenerateCode(const char* host, const char* database, const char* user,
                                      const char* password, const char* directory,
                                      const char* language, const char* schema_namespace,
                                      const char* language_namespace, int sql_methods) {
  std::string out = directory != nullptr ? directory : ".";
  // Drops one trailing separator, since the path below adds its own: "/out/" becomes "/out". The
  // size test keeps a lone "/", which would otherwise become an empty path.
  if (out.size() > 1 && out.back() == kPathSeparator) out.pop_back();
  sdl_set_messagel("");

  // The schema comes from the database, through an ODL file of the run's own.
  auto session = std::make_unique<SDLManager>();
  connect_as(*session, host, database, user, password);
  session->exportOdl = true;
  // With "gen" as directory, "SALES" as database and "/" as separator this is
  // "gen/SALES_stubs.odl". Both runs use the same path: the export writes it and the parser reads
  // it.
  const std::string stubs_path =
      sts_format("%s%c%s_stubs.odl", out, kPathSeparator, session->database);
  const TemporaryPath stubs(stubs_path);
  session->schemaFile = stubs_path;
  session->log.inputFile = stubs_path;
  const TemporaryPath export_log(sdl_make_temporary_file());
  session->log.logFile = export_log.path();
  session->schemaNamespace = copy(schema_namespace);
  if (sdl_export_odl(*session) != odl::NORMAL) return give(failure_text(*session));

  // Separates the two runs. The namespace, the schema file, the input file and the log path are
  // assigned again after it, while the connection settings from connect_as are not.
  session->Reset();
  session->stubGeneration = true;
  session->language = language_named(language);
  session->schemaNamespace = copy(schema_namespace);
  session->languageNamespace = copy(language_namespace);
  session->outputDirectory = out;
  session->sqlMethodStubs = sql_methods != 0;
  session->eiffelProxyMode = true;
  session->schemaFile = stubs_path;
  session->log.inputFile = stubs_path;
  // A second log keeps the messages of the export out of the summary, which is read from this file
  // alone.
  const TemporaryPath parse_log(sdl_make_temporary_file());
  session->log.logFile = parse_log.path();

  OdlParseContext context(*session);
  // The parser and the generator report success as 1, unlike the export driver above, which is
  // compared with odl::NORMAL.
  if (odl_parse_file(context) != 1) return give(failure_text(*session));
  const std::unique_ptr<OdlGenerator> generator = odl_make_generator(session->language, context);
  // When no generator is made the caller gets null and no text. Null can also come from give when
  // memory runs out, so callers have to expect it.
  if (!generator) return nullptr;
  if (odl_run_generator(*generator) != 1) return give(failure_text(*session));
  const std::optional<std::string> log_text =
      parse_log.path() ? sdl_read_log_text(*parse_log.path()) : std::nullopt;
  return give(sdl_summary_text(*session, out, log_text, "Stub class generation completed.\n",
                               "exported", "updated"));
}

// The array is static and belongs to the library. Unlike the texts that the operations return, it
// must not be freed.
RV_SDL_EXPORT const char* const* RvSDLGetODLReservedKeywords(void) { return kKeywords; }

RV_SDL_EXPORT const char* const* RvSDLGetODLReservedBuiltins(void) { return kBuiltins; }
