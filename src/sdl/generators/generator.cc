/*
 * Implements what the stub generators of the different languages share: mapping schema names to
 * class names and paths, refusing schemas whose names the stubs cannot carry, and writing files. A
 * run enters through odl_run_generator, which wraps the virtual Generate in a journal and then
 * commits or undoes what was written. ForEachDefinedClass does the name checks before it hands out
 * the first class, so a refusal there comes before any class is generated. Problems in the schema
 * go through Refuse, whose flag decides, together with the result, whether the run is rolled back.
 * Failed writes are printed and returned as false without setting that flag.
 */
#include "sdl/generators/generator.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "runtime/files.h"
#include "sdl/generators/class_files.h"
#include "sdl/generators/reserved_names.h"
#include "sdl/generators/schema_walk.h"
#include "sdl/generators/sql_methods.h"
#include "sdl/generators/stub_members.h"
#include "sdl/model/elements.h"
#include "sdl/odl/parse_context.h"

namespace rv {
namespace {

constexpr const char* kJavaTypeVariable = "E";

// The constant for one value and the constant for a list of such values. The two need not share a
// stem: a list of RV_CHAR is RV_STRING and a list of RV_BYTE is RV_BYTES.
struct TypeConstants {
  const char* single;
  const char* list;
};

// By value kind; the last row stands for any other kind and for an attribute without a type.
constexpr TypeConstants kTypeConstants[] = {
    {"RV_FLOAT", "RV_FLOAT_LIST"},
    {"RV_DOUBLE", "RV_DOUBLE_LIST"},
    {"RV_INTEGER", "RV_INTEGER_LIST"},
    {"RV_SHORT", "RV_SHORT_LIST"},
    {"RV_CHAR", "RV_STRING"},
    {"RV_STRING", "RV_STRING_LIST"},
    {"RV_BOOLEAN", "RV_BOOLEAN_LIST"},
    {"RV_BYTE", "RV_BYTES"},
    {"RV_NULL", "RV_NULL"},
    {"RV_TIMESTAMP", "RV_TIMESTAMP_LIST"},
    {"RV_TIMESTAMP", "RV_TIMESTAMP_LIST"},
    {"RV_DATE", "RV_DATE_LIST"},
    {"RV_INTERVAL", "RV_INTERVAL_LIST"},
    {"RV_NUMERIC", "RV_NUMERIC_LIST"},
    {"RV_LONG", "RV_LONG_LIST"},
    {"RV_STRING", "RV_ANY"},
    {"RV_AUDIO", "RV_ANY"},
    {"RV_IMAGE", "RV_ANY"},
    {"RV_VIDEO", "RV_ANY"},
    {"RV_ANY", "RV_ANY"},
};

// Lets a class without a name appear in a message or in the claim list as empty text, where
// dereferencing the empty optional would be undefined.
std::string owned_or_none(std::optional<std::string> text) { return text.value_or(""); }

}  // namespace

// The journal is constructed before Generate so that it spans the whole run. A refusal alone does
// not undo anything: Generate must also return something other than 1, otherwise the files are
// committed. A failure that is neither a refusal nor a failed write is committed too, and its
// result is still returned.
uint32_t odl_run_generator(OdlGenerator& generator) {
  GenerationJournal journal;
  const uint32_t result = generator.Generate();
  // A refused run, or one that could not write one of its files, changes nothing; another failure
  // keeps what the run made before it.
  if (result != 1 && (generator.refused() || journal.WriteFailed())) {
    journal.Undo();
    return result;
  }
  std::string path;
  // A failed commit turns even a successful run into a failure: 0 is returned because 1 is the one
  // value that means success. The path names the file to report.
  if (const sts_status status = journal.Commit(path); failed(status)) {
    print_file_error(path, status);
    return 0;
  }
  return result;
}

// The row index is the kind itself, so the order of the table must follow the numbering of the
// kinds. Kind 4 gives RV_CHAR, or RV_STRING for a list; kind 20 is past the table's 20 rows and
// gives RV_ANY, as does an empty optional. The test for an empty optional has to come before the
// comparison that dereferences it.
const char* odl_type_constant(std::optional<uint32_t> kind, bool single) {
  const TypeConstants& row = kind && *kind < std::size(kTypeConstants)
                                 ? kTypeConstants[*kind]
                                 : std::end(kTypeConstants)[-1];
  return single ? row.single : row.list;
}

// Inside the initializers the moved names are the parameters, which hide the members of the same
// name. The context is kept by reference, so it must outlive the generator.
OdlGenerator::OdlGenerator(OdlParseContext& context, std::optional<std::string> schemaNamespace,
                           std::optional<std::string> languageNamespace,
                           std::optional<std::string> outputDirectory, bool sqlMethods)
    : context(context),
      schemaNamespace(std::move(schemaNamespace)),
      languageNamespace(std::move(languageNamespace)),
      outputDirectory(std::move(outputDirectory)),
      sqlMethods(sqlMethods) {}

SdlLog& OdlGenerator::log() const { return context.session.log; }

// Returns a view into the caller's characters, so the result lives no longer than the name passed
// in. "a.b.Car" gives "Car", and a name without a dot comes back whole.
std::string_view OdlGenerator::SimpleName(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::string_view OdlGenerator::StripSchemaNamespace(std::string_view name) const {
  if (!schemaNamespace || schemaNamespace->empty()) return name;
  const std::string& prefix = *schemaNamespace;
  // The dot after the prefix must match as well, so that namespace "app" turns "app.model.Car"
  // into "model.Car" but leaves "apple.Car" alone. The size test comes first to keep the index
  // within the name; a name equal to the namespace is therefore returned unchanged.
  if (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '.') {
    return name.substr(prefix.size() + 1);
  }
  return name;
}

// With schema namespace "app", language namespace "Out" and separator "_", "app.model.Car" becomes
// "Out_model_Car". Only dots of the schema name are replaced; dots inside the language namespace
// stay as they were given. A language namespace that is present but empty still adds its
// separator, which gives "_model_Car".
std::string OdlGenerator::LanguageClassName(std::string_view name,
                                            std::string_view separator) const {
  std::string rest(StripSchemaNamespace(name));
  if (separator != ".") {
    std::string replaced;
    for (const char c : rest) {
      if (c == '.') {
        replaced += separator;
      } else {
        replaced += c;
      }
    }
    rest = std::move(replaced);
  }
  if (!languageNamespace) return rest;
  return *languageNamespace + std::string(separator) + rest;
}

// Works on the result of the virtual LanguageClassName, so an override of that mapping changes
// this one too. "Out.model.Car" gives "Out.model" and a lone "Car" gives nothing. A name that
// starts with its only separator gives an empty string, which is not the same as nothing.
std::optional<std::string> OdlGenerator::LanguageNamespaceName(std::string_view name,
                                                               std::string_view separator) const {
  std::string full = LanguageClassName(name, separator);
  const size_t last = full.rfind(separator);
  if (last == std::string::npos) return std::nullopt;
  full.resize(last);
  return full;
}

std::string OdlGenerator::BaseDirectory() const {
  if (outputDirectory && *outputDirectory != ".") return *outputDirectory;
  // The error_code overload keeps current_path from throwing; if the working directory cannot be
  // found, the relative "." is used instead.
  std::error_code error;
  const std::filesystem::path working = std::filesystem::current_path(error);
  return error ? std::string(".") : working.string();
}

// Joins with dots whatever separator the language uses, so that dots in the language namespace
// become directories as well. With output "/tmp/x", language namespace "out.gen" and schema
// namespace "app", "app.model.Car" gives "/tmp/x/out/gen/model". Nothing is created on disk here.
std::string OdlGenerator::ClassDirectory(std::string_view name) const {
  std::string qualified;
  if (languageNamespace) qualified = *languageNamespace + ".";
  qualified += StripSchemaNamespace(name);
  const size_t last = qualified.rfind('.');
  std::string directory = BaseDirectory();
  if (last == std::string::npos) return directory;
  std::string tail = qualified.substr(0, last);
  std::replace(tail.begin(), tail.end(), '.', kPathSeparator);
  // Reached when the only dot opens the qualified name, as ".Car" does under an empty language
  // namespace; returning here avoids a path that ends in a separator.
  if (tail.empty()) return directory;
  return directory + kPathSeparator + tail;
}

// The limit covers the name alone, so the file name can be longer than `maxLength` by the length
// of the suffix. The cut is silent; ClassFileName adds the warning.
std::string OdlGenerator::TruncatedFileName(std::string_view name, std::string_view suffix,
                                            size_t maxLength) {
  const std::string_view simple = SimpleName(name);
  return std::string(simple.substr(0, maxLength)) + std::string(suffix);
}

// Only the last dot cuts: "shop.v2.odl" gives "shop.v2". For a file named ".odl" the result is
// empty when a leading dot counts, and ".odl" when it does not.
std::string OdlGenerator::SchemaBaseName(bool leading_dot_counts) const {
  std::string base(ft_getfilename(context.session.schemaFile));
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && (dot > 0 || leading_dot_counts)) base.resize(dot);
  return base;
}

std::string OdlGenerator::SchemaMapPath() const {
  return BaseDirectory() + kPathSeparator + SchemaBaseName() + "SchemaMap.txt";
}

std::string_view OdlGenerator::PathFileName(std::string_view path) {
  const size_t last = path.rfind(kPathSeparator);
  return last == std::string_view::npos ? path : path.substr(last + 1);
}

std::string OdlGenerator::LowerFirst(std::string_view text) {
  std::string copy(text);
  // The cast matters for bytes above 127: where char is signed they would be negative, and
  // std::tolower is undefined for negative values other than EOF. UpperFirst needs it for the same
  // reason.
  if (!copy.empty()) copy[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(copy[0])));
  return copy;
}

std::string OdlGenerator::UpperFirst(std::string_view text) {
  std::string copy(text);
  if (!copy.empty()) copy[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(copy[0])));
  return copy;
}

// The default accepts every name; a generator with naming rules of its own overrides it.
bool OdlGenerator::AcceptName(std::string_view) { return true; }

// Stops at the first bad character and reports its position counted from 1, so "ab-c" is reported
// for character 3. Each failure also marks the run refused.
bool OdlGenerator::CheckIdentifier(std::string_view name) {
  const auto letter = [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
  };
  if (name.empty() || !letter(name[0])) {
    sdl_log_message(log(), "ERROR: First char of name \"%s\" should be alphabetic or a '_'", name);
    return Refuse();
  }
  for (size_t i = 1; i < name.size(); ++i) {
    if (!letter(name[i]) && !std::isdigit(static_cast<unsigned char>(name[i]))) {
      sdl_log_message(log(), "ERROR: %ldth char of name \"%s\" should be alphanumeric or a '_'",
                      static_cast<long>(i + 1), name);
      return Refuse();
    }
  }
  return true;
}

// Both C functions return pointers to static storage that later calls overwrite, so the text is
// copied into a string at once.
std::string OdlGenerator::LocalTimeText(std::time_t time) {
  return std::asctime(std::localtime(&time));
}

// The date text brings its own line feed, which puts the closing comment mark on the next line;
// the format therefore has no line break after the date.
std::string OdlGenerator::Banner(std::time_t time) {
  return sts_format(
      "/*\n * Generated with Ravonel Schema Definition Language %d.%d.%d\n * Generation Date: %s "
      "*/\n\n",
      kSdlVersionMajor, kSdlVersionMinor, kSdlVersionPatch, LocalTimeText(time));
}

bool OdlGenerator::ForEachDefinedClass(const std::function<bool(OdlClass&)>& generate,
                                       bool defined_only) {
  // Generating may add classes to the list (the implicit root of CollectAncestors); only those of
  // the schema are generated, also when the context is generated again.
  std::vector<OdlClass*> classes;
  for (OdlClass* cls : context.classes) {
    if (cls && !cls->implicitRoot) classes.push_back(cls);
  }
  // Marks left from an earlier generation of the same context would make the loop below skip those
  // classes.
  for (OdlClass* cls : classes) {
    if (cls) cls->written = false;
  }
  // Both checks look at the whole list before the first call of `generate`. The first ends at one
  // collision; the second reports every class it refuses, so that the schema can be corrected in
  // one pass.
  if (ClassesShareAStubFile(classes, defined_only)) return false;
  if (ClassesUseReservedNames(classes, defined_only)) return false;
  for (OdlClass* cls : classes) {
    // The mark is read again at each turn, so a class that was marked in the meantime, or that
    // stands in the list twice, is not generated again.
    if (!cls || cls->written || (defined_only && !cls->defined)) continue;
    const bool done = generate(*cls);
    // Set before the result is looked at, so a class that failed is marked too.
    cls->written = true;
    if (!done) return false;
  }
  return true;
}

// Compares with the class's name after the same cut to kStemLength that its files get: a class
// name of 70 characters collides with a schema file named like its first 64. A base name longer
// than that can match no class.
bool OdlGenerator::SchemaFileNamedLikeAClass(const std::string& base) {
  for (const OdlClass* cls : context.classes) {
    if (cls && cls->defined && SimpleName(odl_full_name(*cls)).substr(0, kStemLength) == base) {
      sdl_log_message(log(),
                      "ERROR: The schema file \"%s\" has the name of class '%s', whose stub files "
                      "its aggregate files would overwrite",
                      context.session.schemaFile, odl_full_name(*cls));
      Refuse();
      return true;
    }
  }
  return false;
}

bool OdlGenerator::ClassesShareAStubFile(const std::vector<OdlClass*>& classes, bool defined_only) {
  std::vector<std::pair<std::string, const OdlClass*>> files;
  for (OdlClass* cls : classes) {
    if (!cls || (defined_only && !cls->defined)) continue;
    const std::string path = StubFile(*cls);
    // An empty path means the class has no main stub file. The default StubFile returns that for
    // every class, so the check finds nothing unless a generator overrides it.
    if (path.empty()) continue;
    const auto same = std::find_if(files.begin(), files.end(),
                                   [&](const auto& file) { return file.first == path; });
    if (same == files.end()) {
      files.emplace_back(path, cls);
      continue;
    }
    sdl_log_message(log(),
                    "ERROR: Generation of class '%s' failed: its stub file %s would be that of "
                    "class '%s', since these stubs keep the classes of every module side by "
                    "side; give one of the two classes another name in the schema",
                    owned_or_none(cls->name), path, owned_or_none(same->second->name));
    Refuse();
    return true;
  }
  return false;
}

// Goes on after a refused class so that one run logs the problems of all of them. Within a class
// the checks go from the class's name to its members and then to clashes between generated
// members, and a class that fails one stage skips the later ones.
bool OdlGenerator::ClassesUseReservedNames(const std::vector<OdlClass*>& classes,
                                           bool defined_only) {
  bool refused = false;
  for (OdlClass* cls : classes) {
    // The last condition matters only when undefined classes are included: a binding class that
    // the schema does not define is passed over.
    if (!cls || (defined_only && !cls->defined) || (!cls->defined && cls->IsBindingClass())) {
      continue;
    }
    const ClassShape shape = odl_class_shape(*cls);
    bool reserved = false;
    // The Java stubs' generic members take a type variable E, which would hide a class of that
    // name from them.
    if (context.session.language == SdlLanguage::kJava && shape.name == kJavaTypeVariable) {
      sdl_log_message(log(),
                      "ERROR: Generation of class '%s' failed: the Java stubs use %s for a type "
                      "variable of their own, which would hide the class; rename it in the schema",
                      shape.fullName, kJavaTypeVariable);
      refused = true;
      Refuse();
      continue;
    }
    if (ClassNameIsReserved(shape)) {
      refused = true;
      continue;
    }
    // Sets both flags, the one for this class and the one for the result, and does not stop the
    // loops below, so every unusable member of the class is logged.
    const auto check = [&](const std::string& name, bool relationship) {
      const std::optional<std::string> why =
          odl_reserved_member_name(context.session.language, name, relationship);
      if (!why) return;
      sdl_log_message(log(),
                      "ERROR: Generation of class '%s' failed: %s \"%s\" cannot be used in its "
                      "stubs, since %s; rename it in the schema",
                      shape.fullName, relationship ? "relationship" : "attribute", name, *why);
      reserved = refused = true;
      Refuse();
    };
    for (const AttributeShape& attribute : shape.attributes) check(attribute.name, false);
    for (const RelationshipShape& relationship : shape.relationships) {
      check(relationship.name, true);
    }
    if (reserved) continue;
    if (const std::optional<std::string> clash =
            odl_stub_member_clash(context.session.language, shape, StorableStubs())) {
      sdl_log_message(log(), "ERROR: Generation of class '%s' failed: %s", shape.fullName, *clash);
      refused = true;
      Refuse();
    }
  }
  return refused;
}

bool OdlGenerator::ClassNameIsReserved(const ClassShape& shape) {
  // The meta-schema's classes that every binding has are named as the binding names them.
  if (shape.element && shape.element->IsBindingClass()) return false;
  // The class's name in the stubs, its namespaces or packages before it.
  // (C++ writes "::" whatever the separator asked.)
  std::string named = LanguageClassName(shape.fullName, ".");
  // The search resumes where the last replacement was made, so "Out::model::Car" becomes
  // "Out.model.Car" in one pass.
  for (size_t at = named.find("::"); at != std::string::npos; at = named.find("::", at)) {
    named.replace(at, 2, ".");
  }
  // These views point into `named`, which must not change from here on.
  std::vector<std::string_view> parts;
  for (std::string_view rest = named;;) {
    const size_t dot = rest.find('.');
    // A dot at the very front adds no part, so ".Car" from an empty language namespace yields just
    // "Car", which then counts as the outermost name.
    if (dot != 0) parts.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    // Only the outermost part is tested as a global name, and each part but the last as a
    // namespace or package. In "Out.model.Car", "Out" is both, "model" is a module only and "Car"
    // is neither; a lone "Car" is global but no module.
    const bool global = i == 0;
    const bool module = i + 1 < parts.size();
    const std::optional<std::string> why =
        odl_reserved_class_name(context.session.language, parts[i], global, module);
    if (!why) continue;
    sdl_log_message(log(),
                    "ERROR: Generation of class '%s' failed: its stubs cannot name %s \"%s\", "
                    "since %s; rename it in the schema",
                    shape.fullName, module ? "a namespace or package" : "a class", parts[i], *why);
    Refuse();
    return true;
  }
  return false;
}

// Logs every unusable parameter before it returns, and marks the run refused for each.
bool OdlGenerator::MethodUsesReservedNames(const ClassShape& shape,
                                           const MethodPrototype& prototype) {
  bool refused = false;
  for (const MethodParameter& parameter : prototype.parameters) {
    std::optional<std::string> why =
        odl_reserved_parameter_name(context.session.language, parameter.name);
    // A static method's call takes the database first.
    if (!why && prototype.isStatic && parameter.name == "db") {
      why = "the stubs give the call of a static method a parameter db of their own";
    }
    if (!why) continue;
    sdl_log_message(log(),
                    "ERROR: Generation of class '%s' failed: parameter \"%s\" of method %s cannot "
                    "be used in its stubs, since %s; rename it in the method",
                    shape.fullName, parameter.name, prototype.name, *why);
    refused = true;
    Refuse();
  }
  return refused;
}

// Paths are compared as text, so "./a.h" and "a.h" count as two files. The class is not compared:
// a second claim of the same path is refused even when it comes from the same class. Claims last
// as long as the generator.
bool OdlGenerator::ClaimFile(const OdlClass& cls, const std::string& path) {
  const auto same = std::find_if(claimed_.begin(), claimed_.end(),
                                 [&](const auto& claimed) { return claimed.first == path; });
  if (same == claimed_.end()) {
    claimed_.emplace_back(path, owned_or_none(cls.name));
    return true;
  }
  sdl_log_message(log(),
                  "ERROR: Generation of class '%s' failed: its stub file %s is that of "
                  "class '%s'",
                  owned_or_none(cls.name), path, same->second);
  return Refuse();
}

bool OdlGenerator::WriteAccessMembers(const ClassShape& shape, const MemberWriters& writers,
                                      const std::function<bool(const OdlRvMethod&)>& sql_method) {
  if (!odl_write_access_members(shape, writers)) return false;
  if (!sqlMethods) return true;
  // Reached only when SQL methods are asked for; `shape.element` must then not be null. The group
  // heading is written only if there is a method to put under it.
  const std::vector<OdlRvMethod*> methods = odl_methods_of(context, *shape.element);
  if (!methods.empty()) writers.group("SQL Method access methods");
  for (const OdlRvMethod* method : methods) {
    if (!sql_method(*method)) return false;
  }
  return true;
}

// Takes a dotted name and measures only its last part. A simple name of 70 characters keeps 64 and
// draws the warning, but the shortened file name is still returned.
std::string OdlGenerator::ClassFileName(std::string_view name, std::string_view suffix) {
  const std::string file = TruncatedFileName(name, suffix, kStemLength);
  if (SimpleName(name).size() > kStemLength) {
    sdl_log_message(log(),
                    "WARNING: the filename %s does not match the class name of %d characters.",
                    file, SimpleName(name).size());
  }
  return file;
}

// Cuts `name` as it stands, without SimpleName, so the caller passes a name whose namespace is
// already removed. In the warning the suffixes are joined by commas, so ".h" and ".cc" show as
// "[.h,.cc]" after the stem.
std::string OdlGenerator::ClassFileStem(const std::string& name,
                                        std::initializer_list<const char*> suffixes) {
  const std::string stem = name.substr(0, kStemLength);
  if (name.size() > kStemLength) {
    std::string listed;
    for (const char* suffix : suffixes) listed += (listed.empty() ? "" : ",") + std::string(suffix);
    sdl_log_message(log(),
                    "WARNING: the filenames %s[%s] do not match the class name of %d characters.",
                    stem, listed, name.size());
  }
  return stem;
}

bool OdlGenerator::WriteNewClassFile(const std::string& path, const std::string& text) {
  const WriteOutcome outcome = write_generated_files({{path, std::nullopt, text}});
  if (outcome.ok) return true;
  print_file_error(outcome.path, outcome.status);
  return false;
}

// Unlike BaseDirectory, this does not resolve the working directory: with no output directory,
// "shop.h" becomes "./shop.h".
std::string OdlGenerator::OutputPath(std::string_view file) const {
  return outputDirectory.value_or(".") + kPathSeparator + std::string(file);
}

bool OdlGenerator::CanWriteAggregates(const std::string& base,
                                      std::initializer_list<const char*> suffixes) {
  for (const char* suffix : suffixes) {
    // Builds the path exactly as WriteAggregates does; the two must stay alike, or the check would
    // test other files than those written later.
    if (!can_write_later(OutputPath(base + suffix))) return false;
  }
  return true;
}

// The files are written one by one, so those before a failure are already written when it returns
// false; putting them back is left to the run's journal. The texts are held by pointer and must
// stay alive, and not null, during the call.
bool OdlGenerator::WriteAggregates(const std::string& base, const SuffixedTexts& files) {
  for (const auto& [suffix, text] : files) {
    const std::string path = OutputPath(base + suffix);
    if (const sts_status status = generation_write(path, *text); failed(status)) {
      print_file_error(path, status);
      return false;
    }
  }
  return true;
}

// With two suffixes, two files found lead to `merge`, none to `create`, and one to the error. The
// error does not call Refuse, so it fails the class without by itself making odl_run_generator
// undo the classes already generated.
bool OdlGenerator::WriteStubFiles(const ClassShape& shape, const std::string& stem,
                                  std::initializer_list<const char*> suffixes,
                                  const std::function<bool()>& merge,
                                  const std::function<bool()>& create) {
  size_t present = 0;
  for (const char* suffix : suffixes) present += ft_filexists(OutputPath(stem + suffix)) ? 1 : 0;
  if (present == suffixes.size()) return merge();
  if (present == 0) return create();
  sdl_log_message(log(), "ERROR: Generation of class '%s' failed: Stub files missing",
                  shape.fullName);
  return false;
}

// Collects all files and hands them over in a single call, because writing them one at a time
// could leave a class with some of its files, which WriteStubFiles rejects on the next run.
bool OdlGenerator::WriteNewStubFiles(const std::string& stem, const SuffixedTexts& files) {
  std::vector<GeneratedFile> generated;
  for (const auto& [suffix, text] : files) {
    generated.push_back({OutputPath(stem + suffix), std::nullopt, *text});
  }
  const WriteOutcome outcome = write_generated_files(generated);
  if (outcome.ok) return true;
  print_file_error(outcome.path, outcome.status);
  return false;
}

}  // namespace rv
