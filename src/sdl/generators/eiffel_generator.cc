/*
 * Generates Eiffel class stubs for a schema, either as new files or by merging fresh sections into
 * the files already there. Generate first checks the classes and gives up before a file is made if
 * one must be refused; it then walks them and builds each file's text whole in memory before
 * writing it. NewClassFile and MergeClassFile share writing methods, so the markers put into a new
 * file are the ones a later merge looks for, in the same order. The visited marks on the classes
 * are shared state and must be cleared before a recursive walk. In storable mode a container file
 * is written both before and after the class files.
 */
#include "sdl/generators/eiffel_generator.h"

#include <algorithm>
#include <vector>

#include "runtime/files.h"
#include "runtime/status.h"
#include "sdl/generators/binding_names.h"
#include "sdl/generators/class_files.h"
#include "sdl/generators/java_generator.h"
#include "sdl/generators/markers.h"
#include "sdl/model/elements.h"
#include "sdl/model/values.h"
#include "sdl/odl/parse_context.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

constexpr std::string_view kContainerTypesFile = "rv_container_types.e";

// The one %s takes the schema namespace; Generate logs this text when a namespace was given.
constexpr std::string_view kFactoryNote =
    "NOTE: Since you specified a schema classes namespace, you need to use\n"
    "      a 'RV_DYNAMIC_OBJECT_FACTORY' object when creating a database \n"
    "      connection object as follows:\n\n"
    "      local\n"
    "        factory: RV_DYNAMIC_OBJECT_FACTORY\n"
    "        db: RV_DATABASE\n"
    "      do\n"
    "        create factory.make_namespace(\"%s\")\n"
    "        create db.make_factory(myhost, mydbname, factory)\n\n"
    "      For more information, refer to the 'Connection with Object Factory'\n"
    "      section in the Ravonel Eiffel Programmer's Guide.\n";

// Heads both the class files and the container file. The three %d take the major, minor and patch
// version in that order; the time of the run is not part of it, and WriteAccessors writes that
// from date_.
constexpr std::string_view kFileNote =
    "\nnote\n"
    "\tdescription: \"Generated with Ravonel Schema Definition Language %d.%d.%d\";\n"
    "\tdate: \"$Date: 2013/04/12 20:05:25 $\"\n\n";

// Stops inside the body of the once function, right after the table is created, so that the
// registrations can follow as further statements. The text is not a complete class until
// kContainerTypesTail is added.
constexpr std::string_view kContainerTypesHead =
    "class\n"
    "\tRV_CONTAINER_TYPES\n\n"
    "feature {NONE}\n\n"
    "\tcontainer_class_for_relationship (rel_name: STRING): STRING\n"
    "\t\t-- Find the class name for a RAVONEL relationship 'rel_name'\n"
    "\t\t-- Default class is RV_LINKED_LIST.\n"
    "\t\tdo\n"
    "\t\t\tcontainer_class_names.search (rel_name)\n"
    "\t\t\tif container_class_names.found then\n"
    "\t\t\t\tResult := container_class_names.found_item\n"
    "\t\t\telse\n"
    "\t\t\t\tResult := \"RV_LINKED_LIST\"\n"
    "\t\t\tend\n"
    "\t\tend\n\n"
    "\tContainer_class_names: HASH_TABLE [STRING, STRING]\n"
    "\t\t-- Value is a container class name in upper case.\n"
    "\t\t-- Key is a RAVONEL relationship name.\n"
    "\t\tonce\n"
    "\t\t\tCreate Result.make (20)\n";

// Closes the once function that kContainerTypesHead leaves open, then the class.
constexpr std::string_view kContainerTypesTail = "\t\tend\n\nend -- class RV_CONTAINER_TYPES\n";

// Class names go into the stubs in upper case, while file names and feature names use lower case.
std::string upper(std::string_view text) { return UpperCaseCopy(text); }
std::string lower(std::string_view text) { return LowerCaseCopy(text); }

// A marker or guard line.
void line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

template <class... Args>
void put(std::string& out, std::string_view format, const Args&... args) {
  out += sts_format(format, args...);
}

// The name of an ancestor line: its text after the leading blanks and tabs, without its line end.
std::string_view ancestor_name(std::string_view text) {
  // A line of blanks alone gives npos, which must not reach substr, so the name is then empty. The
  // line feed has to go before the carriage return, which is last only after that: "\tPERSON\r\n"
  // becomes "PERSON".
  const size_t start = text.find_first_not_of(" \t");
  text = start == std::string_view::npos ? std::string_view() : text.substr(start);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// Copies (or skips) lines up to the first that begins with the marker, which is consumed but not
// written unless `copy_marker`; false at the end of the text.
bool copy_until(LineReader& lines, std::string_view marker, std::string* out, bool copy_marker) {
  while (std::optional<std::string_view> next = lines.next()) {
    const bool found = line_starts_with(*next, marker);
    // A line from the reader still carries its line end, so it is appended as it is. With a null
    // `out` the lines are passed over, which is how old generated sections are dropped.
    if (out && (!found || copy_marker)) *out += *next;
    if (found) return true;
  }
  return false;
}

}  // namespace

EiffelGenerator::EiffelGenerator(OdlParseContext& context,
                                 std::optional<std::string> schemaNamespace,
                                 std::optional<std::string> languageNamespace,
                                 std::optional<std::string> outputDirectory, bool sqlMethods,
                                 bool proxy)
    : OdlGenerator(context, std::move(schemaNamespace), std::move(languageNamespace),
                   std::move(outputDirectory), sqlMethods),
      proxy(proxy ? 1 : 0) {}

std::string EiffelGenerator::StubFile(OdlClass& cls) const {
  // An empty path stands for a class that gets no stub in this mode.
  if (!HasStubFile(cls)) return {};
  return OutputPath(TruncatedFileName(lower(odl_simple_name(cls)), ".e", kStemLength));
}

// A class of the meta-schema that the schema names without defining it is the binding's own, and
// storable stubs have none of the meta-schema's classes.
bool EiffelGenerator::HasStubFile(OdlClass& cls) const {
  if (!cls.defined && cls.IsBindingClass()) return false;
  return proxy || !cls.IsMetaSchemaDerived();
}

std::optional<std::string> EiffelGenerator::BindingCollision(const ClassShape& shape) const {
  // The comparison is made in upper case because the stub writes its class name that way; a schema
  // name that differs from a listed one in case alone still collides. The match is exact, so the
  // listed names have to be in upper case.
  const std::string name = upper(shape.name);
  for (const std::string_view stub_class : eiffel_stub_classes()) {
    if (name != stub_class) continue;
    return sts_format(
        "its Eiffel class %s would be a second class of that name beside the one that the stubs "
        "name; rename it in the schema",
        name);
  }
  return std::nullopt;
}

bool EiffelGenerator::ClassesCollideWithTheStubsClasses() {
  bool collides = false;
  for (OdlClass* cls : context.classes) {
    // Entries can be null. A class without a stub in this mode cannot clash here; in storable
    // mode, defined ones are left to ClassesLeftWithoutStorableStubs.
    if (!cls || cls->implicitRoot || !HasStubFile(*cls)) continue;
    const ClassShape shape = odl_class_shape(*cls);
    if (const std::optional<std::string> collision = BindingCollision(shape)) {
      sdl_log_message(log(), "ERROR: Generation of class '%s' failed: %s", shape.fullName,
                      *collision);
      // The loop goes on after a hit, so one run reports each clashing class.
      collides = true;
      Refuse();
    }
  }
  return collides;
}

// Storable stubs have none of the meta-schema's classes, so a class that the schema defines as one
// of them, or derives from one, would be left without its stub: it is refused, naming the mode
// whose stubs hold it.
bool EiffelGenerator::ClassesLeftWithoutStorableStubs() {
  // In proxy mode HasStubFile holds for each defined class, so there is nothing to refuse.
  if (proxy) return false;
  bool refused = false;
  for (OdlClass* cls : context.classes) {
    if (!cls || cls->implicitRoot || !cls->defined || HasStubFile(*cls)) continue;
    const ClassShape shape = odl_class_shape(*cls);
    // The name clash is tested first because proxy stubs would refuse the same name; advising a
    // switch to proxy mode would not help there.
    if (const std::optional<std::string> collision = BindingCollision(shape)) {
      sdl_log_message(log(), "ERROR: Generation of class '%s' failed: %s", shape.fullName,
                      *collision);
    } else if (cls->IsBindingClass()) {
      sdl_log_message(log(),
                      "ERROR: Generation of class '%s' failed: it is a class of the meta-schema, "
                      "which storable stubs do not hold; generate proxy stubs (-x) for it",
                      shape.fullName);
    } else {
      std::string ancestor;
      // Breadth-first search for the meta-schema class to name in the message. For a class with
      // superclasses A and B, where A derives from the meta-schema class M, `pending` grows from
      // A, B to A, B, M, and M is found at index 2.
      std::vector<OdlClass*> pending = cls->Superclasses();
      // An index is used because push_back can move the vector's elements while the loop runs.
      for (size_t i = 0; i < pending.size() && ancestor.empty(); ++i) {
        if (pending[i]->IsBindingClass()) {
          ancestor = pending[i]->name.value_or("");
          continue;
        }
        for (OdlClass* super : pending[i]->Superclasses()) {
          // Adding a class once keeps shared ancestors from being searched twice and lets the
          // search end even if the inheritance has a cycle.
          if (std::ranges::find(pending, super) == pending.end()) pending.push_back(super);
        }
      }
      sdl_log_message(log(),
                      "ERROR: Generation of class '%s' failed: it derives from class '%s' of the "
                      "meta-schema, which storable stubs do not hold; generate proxy stubs (-x) "
                      "for it, or derive it from classes of the schema alone",
                      shape.fullName, ancestor);
    }
    refused = true;
    Refuse();
  }
  return refused;
}

uint32_t EiffelGenerator::Generate() {
  if (schemaNamespace) sdl_log_message(log(), kFactoryNote, *schemaNamespace);
  // A refusal ends the run here, before the first write. The second check does not run when the
  // first one has already found a clash.
  if (ClassesCollideWithTheStubsClasses() || ClassesLeftWithoutStorableStubs()) return 0;
  date_ = LocalTimeText(std::time(nullptr));
  // The time text may end in a line feed, which would split the date comment in WriteAccessors.
  if (!date_.empty() && date_.back() == '\n') date_.pop_back();

  const std::string containers_path = OutputPath(kContainerTypesFile);
  const std::string containers_head =
      sts_format(kFileNote, kSdlVersionMajor, kSdlVersionMinor, kSdlVersionPatch) +
      std::string(kContainerTypesHead);
  // The container file is written with its head alone before the classes are walked, so a path
  // that cannot be written ends the run before a class file is touched. It has no previous text to
  // merge: it is rebuilt whole in each storable run.
  if (!proxy) {
    const WriteOutcome outcome =
        write_generated_files({{containers_path, std::nullopt, containers_head}});
    if (!outcome.ok) {
      print_file_error(outcome.path, outcome.status);
      return 0;
    }
  }
  // Both members outlast a call, so a second Generate on the same object must not start with the
  // registrations or the failure of the first.
  containers_.clear();
  failed_ = false;
  if (!ForEachDefinedClass([&](OdlClass& cls) { return GenerateEiffelClass(cls); },
                           /*defined_only=*/false)) {
    return 0;
  }
  // By now the walk is over and containers_ is complete, so the full text replaces the head
  // written earlier.
  if (!proxy) {
    const std::string text = containers_head + containers_ + std::string(kContainerTypesTail);
    if (const WriteOutcome outcome = write_generated_files({{containers_path, std::nullopt, text}});
        !outcome.ok) {
      print_file_error(outcome.path, outcome.status);
      return 0;
    }
  }
  // A class whose file could not be made fails the run once the others are written.
  return failed_ ? 0 : 1;
}

bool EiffelGenerator::GenerateEiffelClass(OdlClass& cls) {
  // True means carry on: a class without a stub is no failure.
  if (!HasStubFile(cls)) return true;
  const ClassShape shape = odl_class_shape(cls);
  if (!CheckIdentifier(shape.name)) return false;

  const std::string file = ClassFileName(lower(shape.name), ".e");
  const std::string path = OutputPath(file);
  // From here on, trouble with a single file is recorded in failed_ and true is returned, so the
  // remaining classes still get their files and Generate reports the failure at the end.
  if (!ClaimFile(cls, path)) {
    failed_ = true;
    return true;
  }
  GeneratedFile generated{path, read_source(path), ""};
  if (!generated.previous && ft_filexists(path)) {
    // A file that is there but cannot be read is the user's all the same: it is left alone.
    sdl_log_message(log(), "ERROR: Unable to copy %s to %s", path, backup_path(path));
    failed_ = true;
    return true;
  }
  // An existing file is merged, not replaced. If the merge fails, the method returns before the
  // write and the old file stays as it was.
  if (generated.previous) {
    std::optional<std::string> merged =
        MergeClassFile(shape, *generated.previous, std::string(backup_path(file)));
    if (!merged) {
      failed_ = true;
      return true;
    }
    generated.text = std::move(*merged);
  } else {
    generated.text = NewClassFile(shape);
  }
  const WriteOutcome outcome = write_generated_files({generated});
  if (!outcome.ok) {
    print_file_error(outcome.path, outcome.status);
    if (outcome.backup) {
      sdl_log_message(log(), "ERROR: Unable to copy %s to %s", path, backup_path(path));
    }
    failed_ = true;
  }
  return true;
}

std::string EiffelGenerator::NewClassFile(const ClassShape& shape) {
  const std::string nu = upper(shape.name);
  const std::string nl = lower(shape.name);
  std::string out = sts_format(kFileNote, kSdlVersionMajor, kSdlVersionMinor, kSdlVersionPatch);
  // The order laid down here, inheritance block first and accessors after it, is the order in
  // which MergeClassFile searches, and its reader cannot go back.
  put(out, "class \n\t%s\n\ninherit\n\n", nu);
  WriteInheritance(shape, out);
  out += "\n";
  // The begin marker is written here and not in WriteAccessors, because a merge copies it from the
  // old file; writing it in both places would double it.
  line(out, eiffel_begin_marker("accessors"));
  WriteAccessors(shape, out);
  out += "\n--\n-- You may add your own code here...\n--\n\n";
  // This routine follows the accessors' end marker, so later merges copy it along with the user's
  // code. Its name is also in the creation list that WriteInheritance writes: for class Person
  // both say make_person, and whoever deletes or renames the routine has to change that list too.
  if (proxy) {
    put(out,
        "feature -- Default Creation Function\n\n"
        "\tmake_%s (a_db: RV_DATABASE)\n"
        "\t\t-- Default make feature provided as an example\n"
        "\t\t-- You may delete or modify it to suit your needs.\n"
        "\t\tdo\n"
        "\t\t\tmake_from_rvclass (a_db.get_rvclass (\"%s\"))\n"
        "\t\tend\n\n",
        nl, nu);
  }
  put(out, "end -- class %s\n\n", nu);
  return out;
}

void EiffelGenerator::WriteInheritance(const ClassShape& shape, std::string& out) {
  line(out, eiffel_begin_marker("inheritance"));
  if (shape.superclasses.empty()) WriteDefaultAncestor(out);
  // Each superclass gets a block of its own, closed by a blank line.
  for (OdlClass* superclass : shape.superclasses) WriteAncestor(*superclass, true, out);
  line(out, eiffel_end_marker("inheritance"));
  out += "\n";
  // This part lies between the inheritance end marker and the accessors, a stretch that
  // MergeClassFile copies unchanged. An existing file therefore keeps its creation list, whatever
  // is written here.
  if (proxy) {
    line(out, eiffel_begin_marker("create"));
    out += "create\n\tmake_from_rvoid\n\t, make_from_rvclass\n";
    line(out, eiffel_end_marker("create"));
    put(out, "\t, make_%s\n", lower(shape.name));
  }
}

void EiffelGenerator::WriteDefaultAncestor(std::string& out) {
  line(out, eiffel_begin_marker("ancestor"));
  line(out, kEiffelGuardLine);
  put(out, "\t%s\n", proxy ? "RVOBJECT" : "RV_STORABLE");
  // The end marker, not the ancestor's, closes the default ancestor.
  line(out, eiffel_end_marker("end"));
}

void EiffelGenerator::WriteAncestor(OdlClass& superclass, bool last_blank, std::string& out) {
  line(out, eiffel_begin_marker("ancestor"));
  line(out, kEiffelGuardLine);
  put(out, "\t%s\n", upper(odl_simple_name(superclass)));
  line(out, eiffel_end_marker("ancestor"));
  out += "\n";
  // Set by WriteRedefineSection once it has written a name. Eiffel needs a closing `end` after a
  // redefine clause, and without a clause none is written.
  bool redefine = false;
  WriteRedefineSection(superclass, redefine, out);
  out += "\n";
  line(out, eiffel_begin_marker("end"));
  line(out, kEiffelGuardLine);
  if (redefine) out += "\t\tend\n";
  line(out, eiffel_end_marker("end"));
  if (last_blank) out += "\n";
}

void EiffelGenerator::WriteRedefineSection(OdlClass& superclass, bool& redefine, std::string& out) {
  // Marks left by the previous superclass would hide ancestors that both share, and this
  // superclass's list would lack their features.
  ClearVisitedMarks();
  line(out, eiffel_begin_marker("redefine"));
  line(out, kEiffelGuardLine);
  bool first = true;
  // Proxy stubs redefine nothing, yet the markers are written all the same, because MergeAncestor
  // fails without them.
  if (!proxy) WriteRedefineList(superclass, redefine, first, out);
  // Ends the last name of the list, which carries no line end of its own; with no list it leaves a
  // blank line.
  out += "\n";
  line(out, eiffel_end_marker("redefine"));
}

void EiffelGenerator::WriteRedefineList(OdlClass& cls, bool& redefine, bool& first,
                                        std::string& out) {
  // An ancestor reached by two paths must be listed once, since its names would otherwise be
  // repeated in the clause.
  if (cls.visited) return;
  cls.visited = true;
  const ClassShape shape = odl_class_shape(cls);
  // Ancestors come first, so inherited names precede those of the class itself.
  for (OdlClass* superclass : shape.superclasses)
    WriteRedefineList(*superclass, redefine, first, out);
  // The keyword goes before the first name and the comma before each later one. Attributes a and b
  // give `redefine`, then field_position_of_a, a comma, and field_position_of_b with nothing after
  // it.
  auto item = [&](const std::string& name) {
    if (!redefine) out += "\t\tredefine\n";
    if (!first) out += ",\n";
    put(out, "\t\t\tfield_position_of_%s", lower(name));
    first = false;
    redefine = true;
  };
  for (const AttributeShape& attribute : shape.attributes) item(attribute.name);
  for (const RelationshipShape& relationship : shape.relationships) {
    // To-many and read-only relationships are left out: of a writable to-one `father` and a
    // to-many `children`, just field_position_of_father is listed.
    if (!relationship.readOnly && relationship.toOne) item(relationship.name);
  }
}

void EiffelGenerator::WriteAccessors(const ClassShape& shape, std::string& out) {
  line(out, kEiffelGuardLine);
  // date_ is filled by Generate, which must have run up to that point.
  put(out, "-- generated with Ravonel Schema Definition Language %d.%d.%d\n-- Date: %s\n\n",
      kSdlVersionMajor, kSdlVersionMinor, kSdlVersionPatch, date_);
  if (proxy) {
    WriteProxyAccess(shape, out);
    WriteProxyUpdates(shape, out);
    ClearVisitedMarks();
  } else {
    WriteStorableFields(shape, out);
    WriteStorableAccess(shape, out);
    WriteStorableChanges(shape, out);
    // Marks may remain from the redefine lists written earlier for this class, so
    // WriteFieldPositions is given unmarked classes.
    ClearVisitedMarks();
    bool header = false;
    WriteFieldPositions(*shape.element, header, out);
  }
  line(out, eiffel_end_marker("accessors"));
}

void EiffelGenerator::ClearVisitedMarks() {
  for (OdlClass* cls : context.classes) {
    if (cls) cls->visited = false;
  }
}

std::optional<std::string> EiffelGenerator::MergeClassFile(const ClassShape& shape,
                                                           std::string_view old_text,
                                                           const std::string& backup_name) {
  // Logs and hands back nullopt, so a caller can report and return in one statement.
  auto missing = [&](std::string_view what) {
    sdl_log_message(log(), "ERROR: file %s: The marker for the generation of %s was not found",
                    backup_name, what);
    return std::nullopt;
  };
  LineReader lines(old_text);
  std::string out;
  // The begin marker is copied from the old file together with the user's lines above it;
  // MergeInheritance then writes what follows it.
  if (!copy_until(lines, eiffel_begin_marker("inheritance"), &out, true)) {
    return missing("inheritance");
  }
  if (!MergeInheritance(shape, lines, out)) {
    sdl_log_message(log(), "ERROR: file %s: The inheritance block has no end marker", backup_name);
    return std::nullopt;
  }
  if (!copy_until(lines, eiffel_begin_marker("accessors"), &out, true)) {
    return missing("accessors");
  }
  WriteAccessors(shape, out);
  // Without the end of the old section the user's code after it cannot be told apart.
  if (!copy_until(lines, eiffel_end_marker("accessors"), nullptr, false)) {
    return missing("accessors");
  }
  // The reader now stands just after the old end marker, whose replacement WriteAccessors has
  // already written. The rest of the file is taken over unchanged.
  out += old_text.substr(lines.position());
  return out;
}

bool EiffelGenerator::MergeInheritance(const ClassShape& shape, LineReader& lines,
                                       std::string& out) {
  const std::string end_of_inheritance = eiffel_end_marker("inheritance");
  // With no superclass there is nothing to match, so the old block is replaced whole by the
  // default ancestor.
  if (shape.superclasses.empty()) {
    WriteDefaultAncestor(out);
    if (!copy_until(lines, end_of_inheritance, nullptr, false)) return false;
    line(out, end_of_inheritance);
    return true;
  }
  // Marks the superclasses already written. Each can be matched once, so an ancestor repeated in
  // the old file is dropped the second time, and those still unmarked at the end are new.
  std::vector<bool> kept(shape.superclasses.size(), false);
  if (!lines.next()) return false;  // the first ancestor's BEGIN line
  for (;;) {
    // The reader stands after an ancestor's begin marker at the top of each round; a guard line
    // and the name line must follow.
    const std::optional<std::string_view> guard = lines.next();
    const std::optional<std::string_view> ancestor = guard ? lines.next() : std::nullopt;
    if (!ancestor) return false;
    const std::string_view name = ancestor_name(*ancestor);
    size_t match = shape.superclasses.size();
    for (size_t i = 0; i < shape.superclasses.size(); ++i) {
      if (!kept[i] && upper(odl_simple_name(*shape.superclasses[i])) == name) {
        match = i;
        break;
      }
    }
    if (match < shape.superclasses.size()) {
      if (!MergeAncestor(*shape.superclasses[match], lines, out)) return false;
      kept[match] = true;
    } else if (!copy_until(lines, eiffel_end_marker("end"), nullptr, false)) {
      return false;  // a superclass that is gone: its sections are dropped
    }
    // Lines between two ancestor blocks are kept. The begin marker that ends this loop is consumed
    // without being copied, since MergeAncestor writes a new one.
    bool next_ancestor = false;
    for (;;) {
      const std::optional<std::string_view> next = lines.next();
      if (!next) return false;
      if (line_starts_with(*next, eiffel_begin_marker("ancestor"))) {
        next_ancestor = true;
        break;
      }
      if (line_starts_with(*next, end_of_inheritance)) break;
      out += *next;
    }
    if (!next_ancestor) break;
  }
  // Superclasses new to the file go after the kept ones, which stay in the file's order. With A
  // and B in the file and B and C in the schema, A is dropped, B is merged and C is appended.
  for (size_t i = 0; i < shape.superclasses.size(); ++i) {
    if (!kept[i]) WriteAncestor(*shape.superclasses[i], false, out);
  }
  line(out, end_of_inheritance);
  return true;
}

bool EiffelGenerator::MergeAncestor(OdlClass& superclass, LineReader& lines, std::string& out) {
  line(out, eiffel_begin_marker("ancestor"));
  line(out, kEiffelGuardLine);
  put(out, "\t%s\n", upper(odl_simple_name(superclass)));
  line(out, eiffel_end_marker("ancestor"));
  if (!lines.next()) return false;  // the old END line of the ancestor
  // The user's lines between the name and the redefine section are kept; the marker is not copied
  // because WriteRedefineSection writes it.
  if (!copy_until(lines, eiffel_begin_marker("redefine"), &out, false)) return false;
  bool redefine = false;
  WriteRedefineSection(superclass, redefine, out);
  // Passes over the old redefine section, whose replacement is already in `out`. The order of
  // these steps follows the order of the sections in the file.
  if (!copy_until(lines, eiffel_end_marker("redefine"), nullptr, false)) return false;
  if (!copy_until(lines, eiffel_begin_marker("end"), &out, false)) return false;
  line(out, eiffel_begin_marker("end"));
  line(out, kEiffelGuardLine);
  if (redefine) out += "\t\tend\n";
  line(out, eiffel_end_marker("end"));
  // Consumes the old closing section, so that MergeInheritance goes on with the first line after
  // this ancestor.
  return copy_until(lines, eiffel_end_marker("end"), nullptr, false);
}

}  // namespace rv
