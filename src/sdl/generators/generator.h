// The base of the class-stub generators: what every generator is given, the name and path mapping
// that they share, the identifier check, the banner and the walk over the classes of a schema.
//
// A generator is made for one run over a parsed schema, runs Generate once and is destroyed. It
// only reads the model, but for the classes' `written` marks. Its messages go to the session's
// diagnostics log.

#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/sysinfo.h"
#include "sdl/generators/class_files.h"
#include "sdl/generators/schema_walk.h"
#include "sdl/session/session.h"

namespace rv {

class OdlClass;
struct MethodPrototype;
class OdlParseContext;
class OdlRvMethod;

// The tool's version, which generated files name.
inline constexpr int kSdlVersionMajor = kProductVersion.major,
                     kSdlVersionMinor = kProductVersion.minor,
                     kSdlVersionPatch = kProductVersion.patch;

// The separator of generated paths.
inline constexpr char kPathSeparator = '/';

// Class file names keep at most this many characters of the class's name.
inline constexpr size_t kStemLength = 64;

// The type constant of a value kind, single or in a list, as the C++ and Objective-C stubs name it.
const char* odl_type_constant(std::optional<uint32_t> kind, bool single);

// The texts of files that share a name and differ by their suffixes.
using SuffixedTexts = std::vector<std::pair<const char*, const std::string*>>;

class OdlGenerator {
 public:
  OdlGenerator(OdlParseContext& context, std::optional<std::string> schemaNamespace,
               std::optional<std::string> languageNamespace,
               std::optional<std::string> outputDirectory, bool sqlMethods);
  OdlGenerator(const OdlGenerator&) = delete;
  OdlGenerator& operator=(const OdlGenerator&) = delete;
  virtual ~OdlGenerator() = default;

  // 1 on success, anything else on failure.
  virtual uint32_t Generate() = 0;

  // The text after the last "." of a dotted name.
  static std::string_view SimpleName(std::string_view name);
  // The schema name mapped into the language: the schema namespace stripped, "." replaced by the
  // separator, under the language namespace.
  virtual std::string LanguageClassName(std::string_view name, std::string_view separator) const;
  // The same without its last part; nothing when no part is left.
  virtual std::optional<std::string> LanguageNamespaceName(std::string_view name,
                                                           std::string_view separator) const;
  // The directory of a class's file: the output directory, then the language namespace and the
  // rest of the class's namespace as directories.
  std::string ClassDirectory(std::string_view name) const;
  // The simple name cut to `maxLength` characters, then the suffix.
  static std::string TruncatedFileName(std::string_view name, std::string_view suffix,
                                       size_t maxLength);
  // The output directory, the schema file's base name and "SchemaMap.txt".
  std::string SchemaMapPath() const;
  static std::string_view PathFileName(std::string_view path);
  static std::string LowerFirst(std::string_view text);
  static std::string UpperFirst(std::string_view text);
  virtual bool AcceptName(std::string_view name);

  // Whether the name is a C identifier; logs why not.
  bool CheckIdentifier(std::string_view name);
  // Marks the run refused for what the schema holds (a name, a shared file, a method that cannot
  // be read), as against a file that could not be written; false.
  bool Refuse() {
    refused_ = true;
    return false;
  }
  bool refused() const { return refused_; }
  // The local time in the C library's asctime form, which ends with a line feed.
  static std::string LocalTimeText(std::time_t time);
  // The comment that heads a generated C++ or Objective-C file.
  static std::string Banner(std::time_t time);

  // The schema namespace and its "." cut from the front of the name, when it starts with them.
  std::string_view StripSchemaNamespace(std::string_view name) const;
  // The schema file's name without its directory and without the text from its last "."; a dot
  // that opens the name cuts it only when `leading_dot_counts`.
  std::string SchemaBaseName(bool leading_dot_counts = true) const;

  OdlParseContext& context;
  const std::optional<std::string> schemaNamespace;
  const std::optional<std::string> languageNamespace;
  const std::optional<std::string> outputDirectory;
  const bool sqlMethods;

 protected:
  SdlLog& log() const;
  // The output directory, or the working directory for none or ".".
  std::string BaseDirectory() const;

  // Clears the marks of the classes, then hands each defined class that is still unmarked to
  // `generate`, in the order of the class list as it stands now, and marks it. Stops at the first
  // class that fails; true when none did.
  bool ForEachDefinedClass(const std::function<bool(OdlClass&)>& generate,
                           bool defined_only = true);

  // Whether the base name of the aggregate files is the stem of a defined class, whose own files
  // those would overwrite; logs the error when it is.
  bool SchemaFileNamedLikeAClass(const std::string& base);

  // The members of the class's attributes, relationships and indexes (odl_write_access_members),
  // then, when the run asks for SQL methods, those of the class's own, opened by the group "SQL
  // Method access methods". False at the first member that fails.
  bool WriteAccessMembers(const ClassShape& shape, const MemberWriters& writers,
                          const std::function<bool(const OdlRvMethod&)>& sql_method);

  // The name of a class's file: its simple name cut to kStemLength characters, then the suffix.
  // Warns when the cut leaves out part of the class's name.
  std::string ClassFileName(std::string_view name, std::string_view suffix);
  // The stem of a class's files, its simple name cut to kStemLength characters; warns, naming the
  // suffixes, when the cut leaves out part of the class's name.
  std::string ClassFileStem(const std::string& name, std::initializer_list<const char*> suffixes);
  // Writes a new class file; false, after the message, when it cannot be written.
  bool WriteNewClassFile(const std::string& path, const std::string& text);
  // The path of a file in the output directory.
  std::string OutputPath(std::string_view file) const;

  // The C++ and Objective-C stubs: a class's files are its stem and a suffix each, beside the
  // aggregate files that are the schema file's base name and the same suffixes.
  // Whether the run can write its aggregate files at its end (can_write_later).
  bool CanWriteAggregates(const std::string& base, std::initializer_list<const char*> suffixes);
  // Writes the aggregate files; false, after printing why, at the first that cannot be written.
  bool WriteAggregates(const std::string& base, const SuffixedTexts& files);
  // A class's files: regenerated by `merge` when they all exist, made by `create` when none does.
  // When only some do, the class fails with "Stub files missing".
  bool WriteStubFiles(const ClassShape& shape, const std::string& stem,
                      std::initializer_list<const char*> suffixes,
                      const std::function<bool()>& merge, const std::function<bool()>& create);
  // Writes a class's new files, all or none; false, after the message, when one cannot be written.
  bool WriteNewStubFiles(const std::string& stem, const SuffixedTexts& files);

  // Claims a generated file for a class: false, after logging the class's failure, when another
  // class of the run has written that file already.
  bool ClaimFile(const OdlClass& cls, const std::string& path);

  // Logs each parameter of the SQL method that the class's stubs cannot use; true when there is
  // one.
  bool MethodUsesReservedNames(const ClassShape& shape, const MethodPrototype& prototype);

  // The path of the class's main stub file, which no other class of the run may share; empty for
  // a class that gets none. ForEachDefinedClass refuses the run before any class is written when
  // two classes share one, as two classes of one simple name in two modules do where the files
  // lie side by side.
  virtual std::string StubFile(OdlClass&) const { return {}; }

  // Whether the stubs are Eiffel's storable classes rather than its proxies.
  virtual bool StorableStubs() const { return false; }

 private:
  bool ClassesShareAStubFile(const std::vector<OdlClass*>& classes, bool defined_only);
  bool ClassesUseReservedNames(const std::vector<OdlClass*>& classes, bool defined_only);
  // Refuses, saying why, a class that the stubs cannot name, or whose namespace they cannot.
  bool ClassNameIsReserved(const ClassShape& shape);

  std::vector<std::pair<std::string, std::string>> claimed_;  // path, class
  bool refused_ = false;
};

// The generator of a language, or null for one that is not built.
std::unique_ptr<OdlGenerator> odl_make_generator(SdlLanguage language, OdlParseContext& context);

// Runs the generator once; when it is refused, every file and directory that it made or changed is
// put back as it was, so that a refused generation leaves nothing behind. A class file that cannot
// be written fails the run and leaves the other classes' files.
uint32_t odl_run_generator(OdlGenerator& generator);

}  // namespace rv
