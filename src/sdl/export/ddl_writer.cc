/*
 * Writes the schema of a database as one SQL DDL script. ddl_export_database hands
 * sdl_write_schema_file a callback that runs a DdlWriter, whose ddl_write_script calls the
 * sections in the order that a loader needs: namespaces, classes, indexes and dictionaries,
 * methods, commit. The sections append to one string and share the written marks of the objects,
 * which keep a class, relationship or index reached by two ways from being written twice. What SQL
 * DDL cannot express becomes a comment in the script, a warning, or both, and the export goes on.
 * A false result means that a read failed, and it ends the whole export.
 */
#include "sdl/export/ddl_writer.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "runtime/text.h"
#include "sdl/export/ddl_literals.h"
#include "sdl/export/schema_reader.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

// Holds the script of one export. The base class reads the schema and keeps the written marks;
// this class decides the order and the text. After a false result the text may end in the middle
// of a statement.
class DdlWriter : public SchemaReader {
 public:
  explicit DdlWriter(SDLManager& session) : SchemaReader(session) {}

  bool ddl_write_script();
  // Not const, so that the caller can move the script out instead of copying it.
  std::string& text() { return out_; }

 private:
  // A section's header, once, before its first statement.
  struct Section {
    // Carries its own leading dashes and line end, because Open puts it between two lines of
    // dashes as it stands.
    const char* title;
    bool written = false;
  };
  void Open(Section& section);

  bool QualifiedName(RvOid object, std::string& out);
  bool ddl_write_name(RvOid object, std::string& out);
  bool ddl_write_type(RvOid type, std::string& out);
  bool Default(RvOid attribute, const std::string& class_name, bool of_any, std::string& out);
  bool AttributeEntry(RvOid attribute, const std::string& class_name, std::string& out);
  // The entry of a relationship, or nothing with a comment when SQL DDL has no form for it.
  bool RelationshipEntry(RvOid relationship, bool read_only, std::string& entry,
                         std::vector<std::string>& comments);
  bool Constraint(RvOid index, std::string& entry, bool& written);
  bool ExtensionComment(RvOid object, std::vector<std::string>& comments);
  bool ddl_write_class(RvOid class_oid);
  bool Classes(RvOid scope);
  bool Indexes(RvOid scope);
  bool Dictionaries(RvOid scope);
  bool SharedProperties(RvOid scope);
  bool NamespaceSection(RvOid space, bool indexes);
  // Where a namespace lies from the one that `-n` chose: outside it, above it, or in it. Without
  // `-n` every namespace is in it.
  enum class Choice { kOutside, kAbove, kInside };
  bool Chosen(RvOid space, Choice& choice);
  bool Everything() const { return !session_.schemaNamespace || session_.schemaNamespace->empty(); }
  bool Namespaces(bool indexes);
  bool CreateNamespaces(RvOid parent);
  bool Methods();
  bool MetaSchemaExtension();
  bool SetNamespace(RvOid space);

  std::string out_;
  // The namespace that the last SET CURRENT_NAMESPACE left in force for the reader of the script;
  // SetNamespace compares with it to save a statement.
  RvOid current_namespace_ = kTopLevel;
};

void DdlWriter::Open(Section& section) {
  // Callers open a section just before they write into it, so one that turns out empty leaves no
  // header.
  if (section.written) return;
  section.written = true;
  out_ += "\n--\n";
  out_ += section.title;
  out_ += "--\n";
}

bool DdlWriter::ddl_write_name(RvOid object, std::string& out) {
  std::string name;
  if (!Name(object, name)) return false;
  ddl_write_name_text(out, name);
  return true;
}

// The object's path from the default namespace, each component by the name rule.
bool DdlWriter::QualifiedName(RvOid object, std::string& out) {
  RvOid space = 0;
  bool has_one = false;
  if (!Namespace(object, space, has_one)) return false;
  if (has_one) {
    char* full = nullptr;
    if (!Ok(RvCtxMGetObjectFullName(client(), &full, space))) return false;
    // The client allocates the name, so it is copied before RvMFree releases it; a null name
    // counts as an empty path.
    const std::string path = full ? full : "";
    RvMFree(full);
    // The path is split because each component is quoted by itself: Item in Shop.Now becomes
    // Shop."Now".Item, whereas quotes around the whole path would make it a single name.
    for (const auto part : split(path, '.')) {
      ddl_write_name_text(out, std::string(part));
      out += ".";
    }
  }
  return ddl_write_name(object, out);
}

bool DdlWriter::ddl_write_type(RvOid type_object, std::string& out) {
  TypeDetails type;
  if (!ReadType(type_object, type)) return false;
  // A size below 1 stands for no limit, and a string then becomes STRING instead of VARCHAR with a
  // length.
  const bool sized = type.max_size >= 1;
  const std::string size = sized ? sts_format("(%d)", type.max_size) : "";
  const std::string precision =
      type.has_precision ? sts_format("(%d,%d)", type.precision, type.scale) : "";
  const std::string elements = type.max_elements >= 1 ? sts_format(", %d", type.max_elements) : "";
  const uint32_t encoding = type.encoding;
  const auto string_type = [&] {
    if (encoding == RV_UTF8) {
      return sized ? "VARCHAR" + size + " CHARACTER SET UTF8"
                   : std::string("STRING CHARACTER SET UTF8");
    }
    // NVARCHAR already says UTF-16, so the character set is spelled out only for the form without
    // a size.
    if (encoding == RV_UTF16) {
      return sized ? "NVARCHAR" + size : std::string("STRING CHARACTER SET UTF16");
    }
    return sized ? "VARCHAR" + size : std::string("STRING");
  };
  const char* set = encoding == RV_UTF8    ? " CHARACTER SET UTF8"
                    : encoding == RV_UTF16 ? " CHARACTER SET UTF16"
                                           : "";
  bool is_list = false;
  const TypeName* name = type_name_of(type.basic, is_list);
  // A type code without an entry in the table adds no text and is not an error.
  if (!name) return true;
  std::string text = name->ddl;
  // A string's keyword depends on size and encoding together, so the name from the table is
  // replaced; a text keeps its name and takes both as suffixes.
  if (name->code == RV_STRING) text = string_type();
  if (name->code == RV_TEXT) text += size + set;
  if (name->detail == TypeName::kSize) text += size;
  if (name->detail == TypeName::kPrecision) text += precision;
  // The limit on elements stands inside the parentheses, after the element type: at most 5 strings
  // of size 20 give LIST(VARCHAR(20), 5).
  out += is_list ? "LIST(" + text + elements + ")" : text;
  return true;
}

// Appends the DEFAULT clause, or nothing when the attribute has no default of its own or SQL has
// no literal for it. With `of_any` the attribute is of type ANY, and the literal alone decides the
// type that comes back.
bool DdlWriter::Default(RvOid attribute, const std::string& class_name, bool of_any,
                        std::string& out) {
  RvTypeCode type = 0;
  void* value = nullptr;
  uint32_t rank = 0;
  RvBoolean is_default = 1;
  if (!Ok(RvCtxMGetValue(client(), attribute, "RvDefaultValue", &type, &value, &rank, &is_default)))
    return false;
  // Ties the client's buffer to this scope, so that the many returns below need not release it.
  const Released release{value};
  if (is_default) return true;
  // A list's count and a string's encoding are not part of the value and are asked for separately
  // below; for other types both stay 0.
  OdlValueRef ref{value, 0, 0};
  if (RvTypeIsList(type) && rank == 1) {
    (void)RvCtxGetDimension(client(), attribute, "RvDefaultValue", 0, &ref.count);
  }
  if (type == RV_TEXT || type == RV_STRING || type == RV_STRING_LIST) {
    RvCharacterEncoding encoding = 0;
    (void)RvCtxGetCharacterEncoding(client(), attribute, "RvDefaultValue", &encoding);
    ref.encoding = encoding;
  }
  // Tested before the keyword is written, so a default that is left out leaves the entry whole.
  // The attribute itself is still exported.
  if (!ddl_has_literal(type, ref)) {
    std::string name;
    if (!Name(attribute, name)) return false;
    const char* what = type == RV_AUDIO                       ? "an audio value"
                       : type == RV_IMAGE                     ? "an image value"
                       : type == RV_VIDEO                     ? "a video value"
                       : type == RV_STRING_LIST               ? "a list of strings that holds NULL"
                       : type == RV_STRING || type == RV_TEXT ? "a NULL string"
                       : type == RV_CHAR                      ? "the char of byte 0"
                                                              : nullptr;
    // A type without a phrase of its own gets the general warning about unsupported values.
    if (!what) {
      warn_unsupported_value(type, name, class_name);
      return true;
    }
    sdl_set_warning(
        "The default value of attribute '%s' in class '%s' is left out: SQL DDL has no literal "
        "for %s, so the attribute comes back without a default.",
        name, class_name, what);
    sdl_print_message();
    return true;
  }
  out += " DEFAULT ";
  if (!of_any) {
    ddl_print_value(out, type, ref);
    return true;
  }
  // A literal names no type: the loader gives the default of an ANY attribute the type that SQL
  // gives the literal, which for some types is another.
  const size_t literal = out.size();
  ddl_print_any_value(out, type, ref);
  // The literal is already written at this point and stays; the warning only tells which type it
  // will come back as. The float 0.1 is written as 1E-01 and reported as "the double 1E-01", cut
  // from the output where the literal began.
  if (const char* becomes = ddl_any_literal_type(type)) {
    std::string name;
    if (!Name(attribute, name)) return false;
    const char* held = type == RV_CHAR    ? "char"
                       : type == RV_TEXT  ? "text"
                       : type == RV_BYTE  ? "byte"
                       : type == RV_SHORT ? "short"
                       : type == RV_FLOAT ? "float"
                                          : "integer";
    // A float comes back as the double of its shortest digits, not as the float widened.
    const std::string as = type == RV_FLOAT ? std::string("the double ") + out.substr(literal)
                                            : std::string("a ") + becomes;
    sdl_set_warning(
        "The default value of ANY attribute '%s' in class '%s' is of type %s, which no SQL DDL "
        "literal has, so the default comes back as %s.",
        name, class_name, held, as);
    sdl_print_message();
  }
  return true;
}

// Only notes that the object has values of user-defined meta properties; the values are not
// written. The note goes to `comments`, which ddl_write_class prints behind the last entry, where
// it cannot come between an entry and its comma.
bool DdlWriter::ExtensionComment(RvOid object, std::vector<std::string>& comments) {
  bool has = false;
  if (!ddl_has_user_meta_values(object, has)) return false;
  if (!has) return true;
  std::string name;
  if (!Name(object, name)) return false;
  sdl_set_warning("Meta-schema extension values of '%s' are not supported in SQL DDL. Skipped.",
                  name);
  sdl_print_message();
  comments.push_back("  -- rv_property values of " + name + " not supported in SQL DDL");
  return true;
}

// Builds one column: name, type, DEFAULT clause, NOT NULL. The caller may have put a line into
// `out` already, so this appends.
bool DdlWriter::AttributeEntry(RvOid attribute, const std::string& class_name, std::string& out) {
  out += "  ";
  if (!ddl_write_name(attribute, out)) return false;
  out += " ";
  std::vector<RvOid> types;
  if (!Successors(attribute, "RvAttributeType", types)) return false;
  if (!types.empty() && !ddl_write_type(types.front(), out)) return false;
  TypeDetails details;
  if (!types.empty() && !ReadType(types.front(), details)) return false;
  // The type is read a second time above because ddl_write_type keeps the details to itself, and
  // Default must know whether it is ANY.
  if (!Default(attribute, class_name, !types.empty() && details.basic == RV_ANY, out)) return false;
  bool nullable = true, is_default = true;
  if (!Boolean(attribute, "RvNullable", nullable, &is_default)) return false;
  // Written only when the schema sets the value itself; an attribute that merely inherits the
  // default says nothing.
  if (!is_default && !nullable) out += " NOT NULL";
  return true;
}

bool DdlWriter::RelationshipEntry(RvOid relationship, bool read_only, std::string& entry,
                                  std::vector<std::string>& comments) {
  std::string name;
  if (!Name(relationship, name)) return false;
  std::vector<RvOid> targets;
  if (!Successors(relationship, "RvSuccessors", targets)) return false;
  // REFERENCES takes exactly one class. Otherwise `entry` stays empty, which tells the caller to
  // add no entry, and the mark keeps the relationship from being taken up again from another
  // class.
  if (targets.size() != 1) {
    sdl_set_warning("Relationship '%s' to %s is not supported in SQL DDL. Skipped.", name,
                    targets.empty() ? "any class" : "several classes");
    sdl_print_message();
    comments.push_back("  -- relationship " + name + " to " +
                       (targets.empty() ? "ANY" : "several classes") + " not supported in SQL DDL");
    return MarkWritten(relationship);
  }
  entry += "  ";
  ddl_write_name_text(entry, name);
  if (read_only) entry += " READONLY";
  entry += " REFERENCES";
  // The upper bound 0xFFFFFFFF is printed through a signed cast, so a range from 0 without an
  // upper limit reads CARDINALITY (0, -1).
  uint32_t cardinality[2] = {0, 0xFFFFFFFF};
  RvTypeCode type = 0;
  RvBoolean cardinality_default = 1;
  uint32_t rank = 0, size = sizeof cardinality;
  if (!Ok(RvCtxGetValue(client(), relationship, "RvCardinality", &type, cardinality, &rank, &size,
                        &cardinality_default)))
    return false;
  bool ordered = false, order_default = true;
  if (!Boolean(relationship, "RvPreserveOrder", ordered, &order_default)) return false;
  // A relationship to at most one object has no order to keep, and one whose order was not set
  // explicitly gets neither word.
  if (cardinality[1] != 1 && !order_default) entry += ordered ? " LIST" : " SET";
  entry += " (";
  if (!QualifiedName(targets.front(), entry)) return false;
  entry += ") ";
  if (!cardinality_default) {
    entry += sts_format("\n    CARDINALITY (%d, %d)", static_cast<int32_t>(cardinality[0]),
                        static_cast<int32_t>(cardinality[1]));
  }
  std::vector<RvOid> inverse;
  if (!Successors(relationship, "RvInverseRelationship", inverse)) return false;
  if (!inverse.empty()) {
    bool automatic = false;
    if (!Boolean(inverse.front(), "RvAutomatic", automatic)) return false;
    // An automatic inverse is passed over in silence, without a clause or a warning.
    if (!automatic) {
      bool owned = false;
      RvOid owner = 0;
      if (!GetPropertyOwner(inverse.front(), owned, owner)) return false;
      // INVERSE must name a class, so an inverse that belongs to none is turned into a note, while
      // the relationship itself stays in the script.
      if (owner == 0) {
        sdl_set_warning("The inverse of relationship '%s' has no class. Skipped.", name);
        sdl_print_message();
        comments.push_back("  -- the inverse of " + name + " has no class in SQL DDL");
      } else {
        // INVERSE takes the simple name of the class, which the successor class qualifies.
        entry += "\n    INVERSE ";
        if (!ddl_write_name(owner, entry)) return false;
        entry += ".";
        if (!ddl_write_name(inverse.front(), entry)) return false;
      }
    }
  }
  if (!ExtensionComment(relationship, comments)) return false;
  // The mark is what ddl_write_class looks at when it meets this relationship as the inverse of
  // another.
  return MarkWritten(relationship);
}

// Writes a unique index as a constraint inside its table. `written` false with a true result means
// that the index was passed over; it keeps no mark, so Indexes gives it a statement later.
bool DdlWriter::Constraint(RvOid index, std::string& entry, bool& written) {
  written = false;
  bool unique = false, is_default = true;
  if (!Boolean(index, "RvUniqueKey", unique, &is_default)) return false;
  if (!unique || session_.splitDdl) return true;
  std::vector<RvOid> criteria;
  if (!Successors(index, "RvCriteria", criteria)) return false;
  // The client fills a fixed array, so the loop below stops at RV_MAX_CRITERIA even if there are
  // more criteria than orders.
  uint32_t orders[RV_MAX_CRITERIA] = {};
  RvTypeCode type = 0;
  uint32_t rank = 0, size = sizeof orders;
  if (!Ok(RvCtxGetValue(client(), index, "RvCriteriaOrder", &type, orders, &rank, &size, nullptr)))
    return false;
  entry += "  CONSTRAINT ";
  if (!ddl_write_name(index, entry)) return false;
  entry += " UNIQUE";
  for (size_t i = 0; i < criteria.size() && i < RV_MAX_CRITERIA; ++i) {
    entry += i == 0 ? " (" : ", ";
    if (!ddl_write_name(criteria[i], entry)) return false;
    // Ascending is left unsaid here, while a CREATE INDEX statement spells out both directions.
    if (orders[i] == RVDESCEND) entry += " DESC";
  }
  entry += ")";
  written = true;
  ++session_.indexCount;
  return MarkWritten(index);
}

bool DdlWriter::ddl_write_class(RvOid class_oid) {
  bool written = false;
  if (!IsWritten(class_oid, written)) return false;
  if (written) return true;
  // Marked before the superclasses are visited, so a class that is reached again during the
  // recursion returns at once.
  if (!MarkWritten(class_oid)) return false;
  RvOid object_class = 0;
  std::vector<RvOid> supers;
  if (!ObjectClass(object_class) || !Successors(class_oid, "RvSuperclasses", supers)) return false;
  // Superclasses come first because UNDER names tables that must exist by then. Each is written
  // completely before this class adds its first character, so the statements do not mix.
  for (RvOid super : supers) {
    bool predefined = true;
    if (!Predefined(super, predefined)) return false;
    if (!predefined && !ddl_write_class(super)) return false;
  }
  std::string name, qualified;
  if (!Name(class_oid, name) || !QualifiedName(class_oid, qualified)) return false;
  out_ += "\nCREATE TABLE IF NOT EXISTS " + qualified;
  // A sole superclass that is the root object class is not mentioned. With several superclasses
  // all are listed, one to a line, indented by the length of the name.
  if (supers.size() == 1 && supers.front() != object_class) {
    out_ += " UNDER ";
    if (!QualifiedName(supers.front(), out_)) return false;
  } else if (supers.size() > 1) {
    out_ += " UNDER ";
    for (size_t i = 0; i < supers.size(); ++i) {
      if (i > 0) out_ += ",\n" + std::string(name.size() + kSuperclassIndent, ' ');
      if (!QualifiedName(supers[i], out_)) return false;
    }
    out_ += "\n" + std::string(name.size() + kSuperclassEndIndent, ' ');
  }
  out_ += " (\n";
  // Entries are collected first, because the commas between them depend on which properties turn
  // out to have a form.
  std::vector<std::string> entries, comments;
  RvOid meta = 0;
  bool meta_predefined = true;
  if (!Ok(RvCtxGetObjectClass(client(), &meta, class_oid)) || !Predefined(meta, meta_predefined))
    return false;
  // SQL DDL has no way to name a metaclass, so the table is created all the same and a comment
  // records the loss.
  if (!meta_predefined) {
    std::string meta_name;
    if (!Name(meta, meta_name)) return false;
    comments.push_back("  /* rv_instance_of " + meta_name + " not supported in SQL DDL */");
  }
  std::vector<RvOid> list;
  if (!Successors(class_oid, "RvAttributes", list)) return false;
  for (RvOid attribute : list) {
    std::vector<RvOid> of;
    if (!Successors(attribute, "RvAttributeOf", of)) return false;
    std::string entry;
    // The note needs its line end: without it the dashes would turn the attribute behind them into
    // part of the comment.
    if (of.size() != 1) entry += "  -- Shared attribute not supported in SQL DDL\n";
    if (!AttributeEntry(attribute, name, entry) || !ExtensionComment(attribute, comments))
      return false;
    entries.push_back(entry);
  }
  if (!Successors(class_oid, "RvRelationships", list)) return false;
  // The class's own relationships must come before the inverses below: they get their marks here,
  // and the next loop leaves out what is marked.
  for (RvOid relationship : list) {
    std::string entry;
    if (!RelationshipEntry(relationship, false, entry, comments)) return false;
    if (!entry.empty()) entries.push_back(entry);
  }
  if (!Successors(class_oid, "RvSuccessorOf", list)) return false;
  // Goes through the relationships that lead to this class and looks at their inverses. One that
  // is neither written nor automatic is added as READONLY. If r leads here and its inverse s was
  // written as this class's own, s is marked and skipped.
  for (RvOid relationship : list) {
    std::vector<RvOid> inverse;
    if (!Successors(relationship, "RvInverseRelationship", inverse)) return false;
    if (inverse.empty()) continue;
    bool marked = false, automatic = false;
    if (!IsWritten(inverse.front(), marked) || !Boolean(inverse.front(), "RvAutomatic", automatic))
      return false;
    if (marked || automatic) continue;
    std::string entry;
    if (!RelationshipEntry(inverse.front(), true, entry, comments)) return false;
    if (!entry.empty()) entries.push_back(entry);
  }
  if (!Successors(class_oid, "RvIndexes", list)) return false;
  // A constraint needs an entry before it; without one the index gets a statement of its own.
  for (RvOid index : list) {
    if (entries.empty()) break;
    std::vector<RvOid> classes;
    bool index_written = false;
    if (!Successors(index, "RvClasses", classes) || !IsWritten(index, index_written)) return false;
    if (index_written) continue;
    std::string entry;
    bool added = false;
    // Once added, the index is marked and counted, and Indexes will not repeat it.
    if (!Constraint(index, entry, added)) return false;
    if (added) entries.push_back(entry);
  }
  if (!ExtensionComment(class_oid, comments)) return false;
  // Commas stand between entries only, and the comments follow the last one, each on a new line
  // because dashes comment out the rest of theirs.
  for (size_t i = 0; i < entries.size(); ++i) out_ += (i > 0 ? ",\n" : "") + entries[i];
  for (const std::string& comment : comments) out_ += "\n" + comment;
  out_ += "\n);\n";
  ++session_.classCount;
  return true;
}

bool DdlWriter::Classes(RvOid scope) {
  Section section{scope == kTopLevel ? "-- Classes Definition\n" : "-- Classes Definitions\n"};
  std::vector<RvOid> classes;
  // The top level has no list of its own classes, so all classes are fetched and InScope picks out
  // those that belong there.
  if (scope == kTopLevel) {
    if (!Instances("RvClass", classes)) return false;
  } else if (!Successors(scope, "RvNamespaceClasses", classes)) {
    return false;
  }
  // By name, as the ODL export lists them; a superclass goes before its subclasses all the same.
  if (!SortByName(classes)) return false;
  for (RvOid class_oid : classes) {
    bool inside = false, predefined = false, written = false;
    if (!InScope(class_oid, scope, inside) || !Predefined(class_oid, predefined) ||
        !IsWritten(class_oid, written))
      return false;
    // A class may already be marked because a subclass earlier in the list pulled it in.
    // Predefined classes are written only when the session exports the meta-schema.
    if (!inside || (predefined && !session_.exportMeta) || written) continue;
    Open(section);
    if (!ddl_write_class(class_oid)) return false;
  }
  return true;
}

// Writes the indexes that no constraint has taken: those that are not unique, all when the session
// splits the DDL, and those whose class had no entry to follow.
bool DdlWriter::Indexes(RvOid scope) {
  Section section{"-- Indexes Definition\n"};
  std::vector<RvOid> indexes;
  if (!Instances("RvIndex", indexes)) return false;
  for (RvOid index : indexes) {
    bool inside = false, predefined = false, written = false;
    if (!InScope(index, scope, inside) || !Predefined(index, predefined) ||
        !IsWritten(index, written))
      return false;
    if (!inside || predefined || written) continue;
    std::vector<RvOid> classes, criteria;
    if (!Successors(index, "RvClasses", classes) || !Successors(index, "RvCriteria", criteria))
      return false;
    // Without a class there is nothing to put after ON, so the index gets no statement.
    if (classes.empty()) continue;
    Open(section);
    bool unique = false, is_default = true;
    if (!Boolean(index, "RvUniqueKey", unique, &is_default)) return false;
    if (!unique && !is_default) {
      // SQL DDL says that an index is not unique only by leaving UNIQUE out.
      std::string name;
      if (!Name(index, name)) return false;
      sdl_set_warning(
          "Index '%s' says unique_key FALSE, which SQL DDL has no form for, so the index comes "
          "back without the value; it is not unique either way.",
          name);
      sdl_print_message();
    }
    out_ += unique ? "CREATE UNIQUE INDEX IF NOT EXISTS " : "CREATE INDEX IF NOT EXISTS ";
    if (!QualifiedName(index, out_)) return false;
    out_ += " ON ";
    if (!QualifiedName(classes.front(), out_)) return false;
    out_ += "\n";
    // CREATE INDEX takes one class. The further classes of a shared index become comment lines
    // between the ON line and the criteria, where they do not disturb the statement.
    for (size_t i = 1; i < classes.size(); ++i) {
      out_ += "  -- , ";
      if (!QualifiedName(classes[i], out_)) return false;
      out_ += " shared index not supported in SQL DDL\n";
    }
    uint32_t orders[RV_MAX_CRITERIA] = {};
    RvTypeCode type = 0;
    uint32_t rank = 0, size = sizeof orders;
    if (!Ok(RvCtxGetValue(client(), index, "RvCriteriaOrder", &type, orders, &rank, &size,
                          nullptr)))
      return false;
    for (size_t i = 0; i < criteria.size() && i < RV_MAX_CRITERIA; ++i) {
      // Criteria stand one to a line, as in "  (a ASC," followed by "   b DESC);".
      out_ += i == 0 ? "  (" : ",\n   ";
      if (!ddl_write_name(criteria[i], out_)) return false;
      out_ += orders[i] == RVASCEND ? " ASC" : " DESC";
    }
    out_ += ");\n\n";
    ++session_.indexCount;
    // Indexes searches all index objects again for every scope, and the mark rules out a second
    // statement.
    if (!MarkWritten(index)) return false;
  }
  return true;
}

bool DdlWriter::Dictionaries(RvOid scope) {
  Section section{"-- Entry-Point Dictionaries Definition\n"};
  std::vector<RvOid> dictionaries;
  if (!Instances("RvEntryPointDictionary", dictionaries)) return false;
  for (RvOid dictionary : dictionaries) {
    bool inside = false, predefined = false;
    if (!InScope(dictionary, scope, inside) || !Predefined(dictionary, predefined)) return false;
    if (!inside || predefined) continue;
    Open(section);
    std::vector<RvOid> attribute, owners;
    if (!Successors(dictionary, "RvEntryPointOf", attribute)) return false;
    if (!attribute.empty() && !Successors(attribute.front(), "RvAttributeOf", owners)) return false;
    // Also catches a dictionary without an attribute, since `owners` is then still empty;
    // attribute.front() below relies on that.
    if (owners.empty()) {
      std::string name;
      if (!Name(dictionary, name)) return false;
      out_ += "-- No statement for shared Entry-Point Dictionary '" + name + "'\n";
      continue;
    }
    bool unique = false, sensitive = false;
    if (!Boolean(dictionary, "RvUniqueKey", unique) ||
        !Boolean(dictionary, "RvCaseSensitive", sensitive))
      return false;
    out_ += unique ? "CREATE UNIQUE ENTRY_POINT DICTIONARY IF NOT EXISTS "
                   : "CREATE ENTRY_POINT DICTIONARY IF NOT EXISTS ";
    if (!QualifiedName(dictionary, out_)) return false;
    out_ += " ON ";
    if (!QualifiedName(owners.front(), out_)) return false;
    out_ += "(";
    if (!ddl_write_name(attribute.front(), out_)) return false;
    out_ += ")";
    if (sensitive) out_ += "\n  CASE SENSITIVE";
    std::string function;
    if (!MakeEntryFunction(dictionary, function)) return false;
    // The clause is left out when no function is named. The name is put in double quotes even if
    // it is a plain identifier.
    if (!function.empty()) {
      out_ += "\n  MAKE_ENTRY ";
      ddl_write_quoted(out_, function.c_str(), '"');
    }
    out_ += ";\n\n";
    ++session_.dictionaryCount;
  }
  return true;
}

// Reports properties that do not belong to a class of their own, attributes first and then
// relationships. It writes no statements: the classes that use such a property write it
// themselves.
bool DdlWriter::SharedProperties(RvOid scope) {
  for (const bool attributes : {true, false}) {
    Section section{attributes ? "-- Shared Attributes not supported in SQL DDL\n"
                               : "-- Shared Relationships not supported in SQL DDL\n"};
    std::vector<RvOid> properties;
    if (!Instances(attributes ? "RvAttribute" : "RvRelationship", properties)) return false;
    for (RvOid property : properties) {
      bool owned = false, predefined = false, inside = false;
      RvOid owner = 0;
      if (!GetPropertyOwner(property, owned, owner) || !Predefined(property, predefined))
        return false;
      // A property with an owner is an ordinary one and is left to its class.
      if (owner != 0) continue;
      bool listed = false;
      if (predefined) {
        if (!ddl_has_user_meta_values(property, listed)) return false;
      } else {
        std::vector<RvOid> of;
        if (!Successors(property, attributes ? "RvAttributeOf" : "RvRelationshipOf", of))
          return false;
        bool automatic = false;
        if (!attributes && !Boolean(property, "RvAutomatic", automatic)) return false;
        // An attribute used by two classes is listed, and one used by a single class is not; both
        // get the warning below. Automatic relationships get neither.
        listed = of.size() != 1 && !automatic;
      }
      if (!InScope(property, scope, inside) || !inside) continue;
      bool automatic = false;
      if (!predefined && !attributes && !Boolean(property, "RvAutomatic", automatic)) return false;
      if (!predefined && !automatic) {
        // A shared property that one class uses is still written as that class's own.
        std::string name;
        if (!Name(property, name)) return false;
        sdl_set_warning(
            "Shared %s '%s' is written as a property of its own in each class that uses it: SQL "
            "DDL has no shared properties.",
            attributes ? "attribute" : "relationship", name);
        sdl_print_message();
      }
      // From here on only listed properties are left, which get a comment line in the script and
      // are counted.
      if (!listed) continue;
      std::string name;
      if (!Name(property, name)) return false;
      Open(section);
      out_ += sts_format("-- No statement for shared %s '%s'\n",
                         attributes ? "attribute" : "relationship", name);
      ++session_.sharedPropertyCount;
    }
  }
  return true;
}

// The classes of a namespace and its children, or in the second pass their indexes and
// dictionaries, which may name classes of any namespace.
bool DdlWriter::Chosen(RvOid space, Choice& choice) {
  choice = Choice::kInside;
  if (Everything()) return true;
  // The top level has no name to compare, and it encloses whatever was chosen.
  if (space == kTopLevel) {
    choice = Choice::kAbove;
    return true;
  }
  char* full = nullptr;
  if (!Ok(RvCtxMGetObjectFullName(client(), &full, space))) return false;
  const std::string name = full ? full : "";
  RvMFree(full);
  const std::string& chosen = *session_.schemaNamespace;
  // Among the names that pass this test, length separates the rest: with Shop.Sales chosen, Shop
  // is shorter and so lies above, while Shop.Sales itself is inside.
  if (!session_.IsInSchemaNamespace(name)) {
    choice = Choice::kOutside;
  } else if (name.size() < chosen.size()) {
    choice = Choice::kAbove;
  }
  return true;
}

// Runs twice for each namespace: with `indexes` false for its shared properties and classes, then
// with true for its indexes and dictionaries.
bool DdlWriter::NamespaceSection(RvOid space, bool indexes) {
  bool written = false;
  if (!IsWritten(space, written)) return false;
  if (written) return true;
  Choice choice = Choice::kInside;
  if (!Chosen(space, choice)) return false;
  // Leaves without looking at the children, unlike a namespace above the chosen one, which skips
  // its own contents but is still walked through to reach the choice.
  if (choice == Choice::kOutside) return true;
  if (choice == Choice::kInside && (indexes ? !Indexes(space) || !Dictionaries(space)
                                            : !SharedProperties(space) || !Classes(space)))
    return false;
  std::vector<RvOid> children;
  if (!Successors(space, "RvNamespaces", children)) return false;
  for (RvOid child : children) {
    if (!NamespaceSection(child, indexes)) return false;
  }
  // The mark must wait for the second pass: set in the first, it would make the second return at
  // the top, and the indexes and dictionaries would be missing.
  if (!indexes) return true;
  ++session_.moduleCount;
  return MarkWritten(space);
}

// Every namespace exists before the first statement, so that a class may name one that comes later.
bool DdlWriter::CreateNamespaces(RvOid parent) {
  std::vector<RvOid> spaces;
  // For the top level this fetches namespaces of every depth, and the comparison with `parent`
  // below drops the nested ones, which the recursion reaches in their turn.
  if (parent == kTopLevel ? !Instances("RvNamespace", spaces)
                          : !Successors(parent, "RvNamespaces", spaces))
    return false;
  for (RvOid space : spaces) {
    RvOid above = 0;
    bool has_one = false, predefined = false;
    if (!Namespace(space, above, has_one) || !Predefined(space, predefined)) return false;
    if (above != parent || (predefined && !session_.exportMeta)) continue;
    Choice choice = Choice::kInside;
    if (!Chosen(space, choice)) return false;
    if (choice == Choice::kOutside) continue;
    std::string path;
    if (!QualifiedName(space, path)) return false;
    // A parent's statement goes out before the recursion, so Shop exists when Shop.Sales is
    // created. A namespace above the chosen one is created too, since the path runs through it.
    out_ += "CREATE NAMESPACE IF NOT EXISTS " + path + ";\n";
    if (!CreateNamespaces(space)) return false;
  }
  return true;
}

bool DdlWriter::Namespaces(bool indexes) {
  std::vector<RvOid> spaces;
  if (!Instances("RvNamespace", spaces)) return false;
  for (RvOid space : spaces) {
    RvOid parent = 0;
    bool has_one = false, predefined = false;
    if (!Namespace(space, parent, has_one) || !Predefined(space, predefined)) return false;
    // Nested namespaces are left to NamespaceSection, which visits them from their parent.
    if (has_one || (predefined && !session_.exportMeta)) continue;
    if (!NamespaceSection(space, indexes)) return false;
  }
  return true;
}

// Writes a statement only when the namespace changes. The top level has no path and goes by the
// name DEFAULT.
bool DdlWriter::SetNamespace(RvOid space) {
  if (space == current_namespace_) return true;
  std::string path = "DEFAULT";
  if (space != kTopLevel) {
    path.clear();
    if (!QualifiedName(space, path)) return false;
  }
  out_ += "\nSET CURRENT_NAMESPACE " + path + ";\n";
  current_namespace_ = space;
  return true;
}

bool DdlWriter::Methods() {
  Section section{"-- Methods Definition\n"};
  std::vector<RvOid> methods;
  if (!Instances("RvMethod", methods)) return false;
  for (RvOid method : methods) {
    bool predefined = false, written = false;
    if (!Predefined(method, predefined) || !IsWritten(method, written)) return false;
    if (predefined || written) continue;
    RvOid space = 0;
    bool has_one = false;
    if (!Namespace(method, space, has_one)) return false;
    Choice choice = Choice::kInside;
    if (!Chosen(has_one ? space : kTopLevel, choice)) return false;
    // A method in a namespace above the chosen one is left out too, and without `-n` all of them
    // pass.
    if (choice != Choice::kInside) continue;
    Open(section);
    // Each method is compiled in its own namespace, as its text was written.
    current_namespace_ = ~kTopLevel;
    // The value set just above matches no real namespace, so the statement is written before every
    // method, even for two in a row from the same namespace.
    if (!SetNamespace(space)) return false;
    RvTypeCode type = 0;
    void* source = nullptr;
    uint32_t rank = 0;
    if (!Ok(RvCtxMGetValue(client(), method, "RvSource", &type, &source, &rank, nullptr)))
      return false;
    // Frees the source at the end of each turn of the loop, also when a later step fails.
    const Released release{source};
    // The source as it was written, then the terminator, which the loader takes off again with
    // the blanks before it: a source that ends with its own ';' or a line end keeps them.
    out_ += "\n";
    out_ += source ? static_cast<const char*>(source) : "";
    out_ += ";\n";
    ++session_.methodCount;
    if (!MarkWritten(method)) return false;
  }
  // Without methods there is nothing to compile, and the script goes straight on to the commit.
  if (!section.written) return true;
  // The last method may have left another namespace in force, so the script returns to the default
  // one before it compiles. The compilation comes after all sources because methods may depend on
  // ones written later.
  if (!SetNamespace(kTopLevel)) return false;
  Section compile{"-- Recompile methods to resolve dependencies\n"};
  Open(compile);
  out_ += "COMPILE ALL;\n";
  return true;
}

// Covers what users added to the predefined metaclasses: members of their own, which can only be
// noted, and subclasses, which are written as tables.
bool DdlWriter::MetaSchemaExtension() {
  Section section{"-- Meta-Schema Extension\n"};
  for (const char* name : {"RvClass", "RvNamespace", "RvAttribute", "RvRelationship", "RvIndex",
                           "RvEntryPointDictionary"}) {
    RvOid meta = 0;
    if (!ClassNamed(name, meta)) return false;
    std::vector<RvOid> list;
    std::vector<std::string> members;
    for (const char* kind : {"RvAttributes", "RvRelationships"}) {
      if (!Successors(meta, kind, list)) return false;
      for (RvOid member : list) {
        bool predefined = true;
        if (!Predefined(member, predefined)) return false;
        if (!predefined) {
          std::string member_name;
          if (!Name(member, member_name)) return false;
          members.push_back(member_name);
        }
      }
    }
    // One warning serves for the whole metaclass, while the script gets a line for each member.
    if (!members.empty()) {
      Open(section);
      sdl_set_warning("The members that extend %s are not supported in SQL DDL. Skipped.", name);
      sdl_print_message();
      for (const std::string& member : members) {
        out_ += "-- " + std::string(name) + "." + member + " not supported in SQL DDL\n";
      }
    }
    // The mark keeps Classes from writing the metaclass as a table, even when the session exports
    // the meta-schema.
    if (!MarkWritten(meta) || !Successors(meta, "RvSubclasses", list)) return false;
    for (RvOid subclass : list) {
      bool predefined = true;
      if (!Predefined(subclass, predefined)) return false;
      if (predefined) continue;
      Open(section);
      // Marks the subclass as it writes it, so Classes, which runs later, passes it by.
      if (!ddl_write_class(subclass)) return false;
    }
  }
  return true;
}

bool DdlWriter::ddl_write_script() {
  out_ += "--\n-- Application Schema SQL DDL Script\n";
  out_ += schema_file_origin("--", session_) + "\n";
  Section namespaces{"-- Namespaces Definition\n"};
  // The header is written before it is known whether a namespace will follow. If the text has not
  // grown past `body`, it is cut back to `before`, and the header is gone.
  const size_t before = out_.size();
  Open(namespaces);
  const size_t body = out_.size();
  if (!CreateNamespaces(kTopLevel)) return false;
  if (out_.size() == body) out_.resize(before);
  // With `-n`, what lies outside every namespace is left out, as in an ODL export.
  const bool top = Everything();
  // The order of the operands is the order of the script, and the first failure stops the rest.
  // All classes come before the first index or dictionary, since these may name a class of another
  // namespace, and the methods come last.
  if ((top && (!MetaSchemaExtension() || !SharedProperties(kTopLevel) || !Classes(kTopLevel))) ||
      !Namespaces(false) || (top && (!Indexes(kTopLevel) || !Dictionaries(kTopLevel))) ||
      !Namespaces(true) || !Methods())
    return false;
  Section trailer{"-- Commit the Application Schema Updates\n"};
  // Reached only when all sections succeeded, so a script that broke off has no COMMIT.
  Open(trailer);
  out_ += "COMMIT;\n\n";
  return true;
}

}  // namespace

int ddl_export_database(SDLManager& session) {
  return sdl_write_schema_file(session, [](SDLManager& writing, std::string& text) {
    DdlWriter writer(writing);
    const bool written = writer.ddl_write_script();
    // The text is handed over even after a failure; the returned flag tells sdl_write_schema_file
    // whether it is complete.
    text = std::move(writer.text());
    return written;
  });
}

}  // namespace rv
