// The natives that give the console the schema, data and XML tools through their libraries, the
// words of the ODL and SQL editors, and the splitting and help of SQL texts.

#include <cstdlib>
#include <string>
#include <vector>

#include "com_ravonel_dba_cmd_RvDBANative.h"
#include "console/frame.h"
#include "console/object_list.h"
#include "console/server_call.h"
#include "platform/system.h"
#include "ravonel/dts.h"
#include "ravonel/sdl.h"
#include "ravonel/sql.h"
#include "ravonel/utilities.h"
#include "ravonel/xml.h"
#include "runtime/environment.h"

namespace rv::console {
namespace {

constexpr size_t kSqlHelpSize = 4096;
constexpr std::string_view kPortmonVariable = "RAVONEL_PORTMON_ADDR";

// A port in a qualified name reaches that port monitor for the library's own connections, for as
// long as this lives; the variable then has its value back.
class PortmonOverride {
 public:
  explicit PortmonOverride(uint16_t port) : active_(port != 0) {
    if (!active_) return;
    saved_ = get_environment_variable(std::string(kPortmonVariable));
    rvs_setenv(std::string(kPortmonVariable), sts_format("%s-%d", "tcp", port));
  }
  PortmonOverride(const PortmonOverride&) = delete;
  PortmonOverride& operator=(const PortmonOverride&) = delete;
  ~PortmonOverride() {
    if (active_) rvs_setenv(std::string(kPortmonVariable), saved_.value_or(""));
  }

 private:
  bool active_;
  std::optional<std::string> saved_;
};

struct Login {
  const char* host;
  const char* database;
  const char* user;
  const char* password;
};

// Runs a library function with the login of the qualified name and returns its report to Java;
// null when the name is malformed or the function gives no report. `release` frees the report.
template <class Release, class Call>
jstring run_library(JNIEnv* env, jstring database, Release release, Call call) {
  const JavaString name(env, database);
  LoginLookup lookup;
  if (failed(dba_login_lookup(name.get(), lookup))) return nullptr;
  const PortmonOverride portmon(lookup.port);
  const Login login{lookup.host.c_str(), lookup.database.c_str(),
                    lookup.login ? lookup.login->c_str() : nullptr,
                    lookup.password ? lookup.password->c_str() : nullptr};
  char* report = call(login);
  if (!report) return nullptr;
  const jstring text = env->NewStringUTF(report);
  release(report);
  return text;
}

void release_with_free(void* memory) { std::free(memory); }

// The null-terminated word array of a library as a Java array; null when a string cannot be made.
jobjectArray word_array(JNIEnv* env, const char* const* words) {
  std::vector<std::string> texts;
  for (; words && *words; ++words) texts.emplace_back(*words);
  return string_array(env, texts);
}

}  // namespace
}  // namespace rv::console

using namespace rv::console;

// -- Schema, data and XML

DBA_NATIVE(jstring, importODLFile, jstring database, jstring file) {
  const JavaString path(env, file);
  return run_library(env, database, release_with_free, [&](const Login& l) {
    return RvSDLImportODLFile(l.host, l.database, l.user, l.password, path.get());
  });
}

DBA_NATIVE(jstring, exportODLFile, jstring database, jstring file, jstring name_space) {
  const JavaString path(env, file), scope(env, name_space);
  return run_library(env, database, release_with_free, [&](const Login& l) {
    return RvSDLExportODLFile(l.host, l.database, l.user, l.password, path.get(), scope.get());
  });
}

DBA_NATIVE(jstring, importDDLFile, jstring database, jstring file) {
  const JavaString path(env, file);
  return run_library(env, database, release_with_free, [&](const Login& l) {
    return RvSDLImportDDLFile(l.host, l.database, l.user, l.password, path.get());
  });
}

DBA_NATIVE(jstring, exportDDLFile, jstring database, jstring file, jstring name_space) {
  const JavaString path(env, file), scope(env, name_space);
  return run_library(env, database, release_with_free, [&](const Login& l) {
    return RvSDLExportDDLFile(l.host, l.database, l.user, l.password, path.get(), scope.get());
  });
}

DBA_NATIVE(jstring, generateCode, jstring database, jstring directory, jstring language,
           jstring schema_namespace, jstring language_namespace, jboolean sql_methods) {
  const JavaString place(env, directory), tongue(env, language), schema(env, schema_namespace),
      target(env, language_namespace);
  return run_library(env, database, release_with_free, [&](const Login& l) {
    return RvSDLGenerateCode(l.host, l.database, l.user, l.password, place.get(), tongue.get(),
                             schema.get(), target.get(), sql_methods ? 1 : 0);
  });
}

DBA_NATIVE(jstring, importCSVFile, jstring database, jstring csv_file, jstring options_file,
           jstring class_name) {
  const JavaString csv(env, csv_file), options(env, options_file), name(env, class_name);
  return run_library(env, database, release_with_free, [&](const Login& l) {
    return RvDTSImportDataFile(l.host, l.database, l.user, l.password, csv.get(), options.get(),
                               name.get());
  });
}

DBA_NATIVE(jstring, exportCSVFile, jstring database, jstring csv_file, jstring options_file,
           jstring select_statement) {
  const JavaString csv(env, csv_file), options(env, options_file), select(env, select_statement);
  return run_library(env, database, release_with_free, [&](const Login& l) {
    return RvDTSExportDataFile(l.host, l.database, l.user, l.password, csv.get(), options.get(),
                               select.get());
  });
}

DBA_NATIVE(jstring, runXRDFile, jstring database, jstring xrd_file, jstring options_file) {
  const JavaString xrd(env, xrd_file), options(env, options_file);
  return run_library(env, database, release_with_free, [&](const Login& l) {
    return RvDTSEstablishRelationshipsFile(l.host, l.database, l.user, l.password, xrd.get(),
                                           options.get());
  });
}

DBA_NATIVE(jstring, importXMLFile, jstring database, jstring log_file, jstring data_file,
           jstring origin_namespace, jstring name_space, jint tasks, jint parse_count,
           jint objects_per_transaction) {
  const JavaString log(env, log_file), data(env, data_file), origin(env, origin_namespace),
      scope(env, name_space);
  return run_library(env, database, RvXMLMFree, [&](const Login& l) {
    return RvXMLImportFullDatabase(l.host, l.database, l.user, l.password, log.get(), data.get(),
                                   origin.get(), scope.get(), static_cast<uint32_t>(tasks),
                                   parse_count, static_cast<uint32_t>(objects_per_transaction));
  });
}

DBA_NATIVE(jstring, exportXMLFile, jstring database, jstring log_file, jint kind,
           jstring name_space, jstring selection, jstring data_file, jint tasks,
           jint prefetch_count, jint max_file_mb, jboolean media_inline, jboolean buffered_io) {
  enum Kind : jint { kFullDatabase = 1, kObjectSelection = 2, kObjectList = 3 };
  if (kind != kFullDatabase && kind != kObjectSelection && kind != kObjectList) return nullptr;
  const JavaString log(env, log_file), scope(env, name_space), chosen(env, selection),
      data(env, data_file);
  const auto max_mb = static_cast<uint32_t>(max_file_mb);
  const uint32_t inline_media = media_inline ? 1 : 0, buffered = buffered_io ? 1 : 0;
  return run_library(env, database, RvXMLMFree, [&](const Login& l) -> char* {
    switch (kind) {
      case kFullDatabase:
        return RvXMLExportFullDatabase(l.host, l.database, l.user, l.password, log.get(),
                                       data.get(), scope.get(), static_cast<uint32_t>(tasks),
                                       prefetch_count, max_mb, inline_media, buffered);
      case kObjectSelection:
        return RvXMLExportObjectSelection(l.host, l.database, l.user, l.password, log.get(),
                                          chosen.get(), data.get(), prefetch_count, max_mb,
                                          inline_media, buffered);
      default: {
        // Only the ids that the text holds, however many its count promises.
        const std::vector<uint32_t> ids = dba_object_list(chosen.get());
        return RvXMLExportObjectList(l.host, l.database, l.user, l.password, log.get(),
                                     static_cast<uint32_t>(ids.size()), ids.data(), data.get(),
                                     prefetch_count, max_mb, inline_media, buffered);
      }
    }
  });
}

// -- The words of the editors

DBA_NATIVE(jobjectArray, getODLReservedKeywords) {
  return word_array(env, RvSDLGetODLReservedKeywords());
}

DBA_NATIVE(jobjectArray, getODLBuiltinNames) {
  return word_array(env, RvSDLGetODLReservedBuiltins());
}

DBA_NATIVE(jobjectArray, getSQLReservedKeywords) {
  return word_array(env, RvCtxSQLGetReservedKeywords());
}

DBA_NATIVE(jobjectArray, getSQLBuiltinNames) { return word_array(env, RvCtxSQLGetBuiltinNames()); }

DBA_NATIVE(jobjectArray, getSQLPseudoAttributeNames) {
  return word_array(env, RvCtxSQLGetPseudoAttributeNames());
}

DBA_NATIVE(jobjectArray, getSQLPseudoRelationshipNames) {
  return word_array(env, RvCtxSQLGetPseudoRelationshipNames());
}

// -- SQL texts

DBA_NATIVE(jobjectArray, splitSQLStatements, jstring script) {
  const JavaString text(env, script);
  if (!text.get()) return nullptr;
  char** statements = nullptr;
  uint32_t count = 0;
  if (!RV_SUCCEEDED(RvSQLMSplitCommand(text.get(), &statements, &count))) return nullptr;
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < count; ++i) texts.emplace_back(statements[i] ? statements[i] : "");
  RvMFree(statements);
  return string_array(env, texts);
}

DBA_NATIVE(jstring, getSQLHelp, jstring topic) {
  const JavaString subject(env, topic);
  if (!subject.get()) return nullptr;
  std::string help(kSqlHelpSize, '\0');
  if (!RV_SUCCEEDED(
          RvSQLGetSQLHelp(subject.get(), help.data(), static_cast<uint32_t>(help.size())))) {
    return nullptr;
  }
  help.resize(help.find('\0'));
  return new_string(env, help);
}
