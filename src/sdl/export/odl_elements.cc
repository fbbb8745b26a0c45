/*
 * Turns schema objects into ODL text appended to out_: names, attributes, relationships, methods,
 * indexes and the values that meta-schema extensions give them. A statement is built by chaining
 * smaller writers, each adding its clause where the last one stopped, so the order of the calls is
 * the order of the grammar. A false return means that a lookup failed, and out_ may then hold part
 * of a statement. `scope` is the namespace from which names are read, and a nonzero `context`
 * means that the element stands in a class body, one step deeper. Relationships are marked once
 * written, which keeps a later readonly inverse from repeating them. The session supplies the
 * indentation level and receives the counts.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "runtime/text.h"
#include "sdl/export/odl_printers.h"
#include "sdl/export/odl_schema_writer.h"
#include "sdl/odl/scanner.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

// The upper bound of a cardinality without limit. Where it is printed it goes through a signed
// cast and so comes out as -1.
constexpr uint32_t kNoMaximum = 0xFFFFFFFF;

}  // namespace

// Level 3 gives six blanks. The extra step inside a class body is not part of the level; callers
// add it themselves when they have a context.
void OdlWriter::Indent() { out_.append(2 * session_.indentLevel, ' '); }

// The empty name is tested first and takes the quoted form, since nothing at all would be written
// for it bare.
void OdlWriteNameComponent(std::string& out, const std::string& name) {
  if (!name.empty() && OdlIsIdentifier(name)) {
    out += name;
  } else {
    OdlPrintQuotedString(out, name.c_str());
  }
}

// ---- Names

// A name as the reader resolves it from `scope`: bare inside its own module, the full dotted path
// from another, and ".name" for a top-level name inside a module. Meta-schema names of the top
// level stay bare.
bool OdlWriter::WriteOdlObjectName(RvOid object, RvOid scope, bool force) {
  // `force` asks for the dotted path even inside the object's own namespace. It has no effect on
  // an object without a namespace, which is settled by the first branch.
  std::string name;
  if (!Name(object, name)) return false;
  RvOid space = 0;
  bool has_one = false;
  if (!Namespace(object, space, has_one)) return false;
  if (!has_one) {
    // Only what a namespace can hold is top-level; a member of a class is named through it.
    bool member = false;
    // At the top level the name is written without a dot either way, so the member lookup is
    // needed only for other scopes.
    if (scope != kTopLevel && !Member(object, member)) return false;
    if (scope != kTopLevel && !member && !name.starts_with("Rv")) {
      if (OdlIsIdentifier(name)) {
        out_ += "." + name;
      } else {
        // The dot goes inside the quotation, so that the reader gets one string for the whole
        // name.
        OdlPrintQuotedString(out_, ("." + name).c_str());
      }
    } else {
      OdlWriteNameComponent(out_, name);
    }
    return true;
  }
  // A bare name beginning with "Rv" names the top level until its module defines it, and a
  // reference may come before the definition: such a name is written with its module.
  if (space == scope && !force && !name.starts_with("Rv")) {
    OdlWriteNameComponent(out_, name);
    return true;
  }
  // The path is copied before the buffer is released, and it is built from the namespace's full
  // name: namespace a.b and object C give a.b.C.
  char* full = nullptr;
  if (!Ok(RvCtxMGetObjectFullName(client(), &full, space))) return false;
  const std::string path = std::string(full ? full : "") + "." + name;
  RvMFree(full);
  // One component that is not an identifier causes the whole path to be quoted, not just that
  // component.
  bool plain = true;
  for (const auto part : split(path, '.')) plain = plain && OdlIsIdentifier(part);
  if (plain) {
    out_ += path;
  } else {
    OdlPrintQuotedString(out_, path.c_str());
  }
  return true;
}

// A property with an owning class is written as Owner::property, with only the owner carrying a
// path. Without one nothing else places the name, so its own namespace is forced into it.
bool OdlWriter::WriteOdlPropertyName(RvOid property, RvOid scope) {
  bool owned = false;
  RvOid owner = 0;
  if (!GetPropertyOwner(property, owned, owner)) return false;
  if (owned && owner != 0) {
    if (!WriteOdlObjectName(owner, scope, false)) return false;
    out_ += "::";
    return WriteOdlObjectName(property, scope, false);
  }
  return WriteOdlObjectName(property, scope, true);
}

// ---- Attributes

bool OdlWriter::WriteOdlClassAttribute(RvOid attribute, RvOid owner, RvOid scope) {
  // Only an attribute of exactly one class is defined in the class body. With several classes, or
  // none, the body merely refers to it by name, as a definition here would be repeated in each
  // class that shares it.
  std::vector<RvOid> of;
  if (!Successors(attribute, "RvAttributeOf", of)) return false;
  if (of.size() != 1) {
    Indent();
    out_ += "  rv_attribute ";
    if (!WriteOdlObjectName(attribute, scope, false)) return false;
    out_ += ";\n";
    return true;
  }
  return WriteOdlAttribute(attribute, owner, scope);
}

// Writes the complete definition. The default value, the meta class and the extension values are
// clauses of the same statement and must come before the semicolon; the entry point dictionary is
// a statement of its own and must come after it.
bool OdlWriter::WriteOdlAttribute(RvOid attribute, RvOid context, RvOid scope) {
  bool owned = false;
  RvOid owner = 0;
  if (!GetPropertyOwner(attribute, owned, owner)) return false;
  Indent();
  if (context) out_ += "  ";
  out_ += owned ? "attribute " : "rv_attribute ";
  if (!WriteOdlAttributeType(attribute) || !WriteOdlObjectName(attribute, scope, false) ||
      !WriteOdlDefaultValue(attribute, context) || !WriteOdlInstanceOf(attribute, true) ||
      !WriteOdlPropertyValues(attribute, scope, context != 0))
    return false;
  out_ += ";\n";
  return WriteOdlEntryPointDictionary(attribute, context, scope);
}

bool OdlWriter::WriteOdlAttributeType(RvOid attribute) {
  std::vector<RvOid> types;
  if (!Successors(attribute, "RvAttributeType", types)) return false;
  if (!types.empty()) {
    TypeDetails type;
    if (!ReadType(types.front(), type)) return false;
    // Limits below 1 mean that no limit is written. For a list of a type taking size and encoding,
    // with size 32, UTF-16 and at most 5 elements, the pieces join as List<T<32> UTF16, 5>, where
    // T is the type's ODL name.
    const std::string size = type.max_size >= 1 ? sts_format("<%d>", type.max_size) : "";
    const std::string suffix = type.encoding == RV_UTF8    ? " UTF8"
                               : type.encoding == RV_UTF16 ? " UTF16"
                                                           : "";
    const std::string elements =
        type.max_elements >= 1 ? sts_format(", %d", type.max_elements) : "";
    const std::string precision =
        type.has_precision ? sts_format("(%d,%d)", type.precision, type.scale) : "";
    bool is_list = false;
    if (const TypeName* name = type_name_of(type.basic, is_list)) {
      std::string text = name->odl;
      if (name->detail == TypeName::kSize) text += size;
      if (name->detail == TypeName::kSizeAndEncoding) text += size + suffix;
      if (name->detail == TypeName::kPrecision) text += precision;
      out_ += is_list ? "List<" + text + elements + ">" : text;
    }
  }
  bool nullable = false;
  if (!Boolean(attribute, "RvNullable", nullable)) return false;
  if (nullable) out_ += " Nullable";
  // The caller appends the attribute's name directly, so the separating blank is written here.
  out_ += " ";
  return true;
}

// " = " and the literal of the object's own value of the attribute; a warning and nothing for a
// type without an ODL form.
bool OdlWriter::WriteValue(RvOid object, RvOid attribute, const std::string& owner_name) {
  // The value is read into memory that `release` frees on every later return, so it must not be
  // used once this method has ended.
  RvTypeCode type = 0;
  void* value = nullptr;
  uint32_t rank = 0;
  RvBoolean is_default = 1;
  if (!Ok(RvCtx_MGetValue(client(), object, attribute, &type, &value, &rank, &is_default)))
    return false;
  const Released release{value};
  // Nothing is appended for a default value or an unprintable type, yet the result is true.
  // WriteOdlAttributeValue depends on this: it compares the length of out_ to learn whether a
  // value came.
  if (is_default) return true;
  std::string name;
  if (!Name(attribute, name)) return false;
  if (!odl_has_printer(type)) {
    warn_unsupported_value(type, name, owner_name);
    return true;
  }
  OdlValueRef ref{value, 0, 0};
  // Only a list of rank 1 needs an element count; for other values the count stays 0.
  if (RvTypeIsList(type) && rank == 1) {
    (void)RvCtx_GetDimension(client(), object, attribute, 0, &ref.count);
  }
  // Text is printed according to its stored encoding, so the printer needs it along with the
  // pointer.
  if (type == RV_TEXT || type == RV_STRING || type == RV_STRING_LIST) {
    RvCharacterEncoding encoding = 0;
    (void)RvCtx_GetCharacterEncoding(client(), object, attribute, &encoding);
    ref.encoding = encoding;
  }
  out_ += " = ";
  odl_print_value(out_, type, ref);
  return true;
}

// A default is itself a value, held by the attribute object under the meta-schema attribute
// RvDefaultValue. That is why the attribute is passed as the object here. Without a context the
// owner name in a warning is empty.
bool OdlWriter::WriteOdlDefaultValue(RvOid attribute, RvOid context) {
  RvOid default_attribute = 0;
  if (!Ok(RvCtxGetAttribute(client(), &default_attribute, "RvDefaultValue"))) return false;
  std::string owner;
  if (context && !Name(context, owner)) return false;
  return WriteValue(attribute, default_attribute, owner);
}

bool OdlWriter::WriteOdlEntryPointDictionary(RvOid attribute, RvOid context, RvOid scope) {
  std::vector<RvOid> dictionaries;
  if (!Successors(attribute, "RvEntryPoint", dictionaries)) return false;
  if (dictionaries.empty()) return true;
  // Only the first dictionary is written.
  const RvOid dictionary = dictionaries.front();
  const auto line_break = [&] {
    out_ += "\n";
    if (context) {
      Indent();
      out_ += "  ";
    }
  };
  Indent();
  if (context) out_ += "  ";
  out_ += "rv_entry_point_dictionary ";
  if (!WriteOdlObjectName(dictionary, scope, false)) return false;
  out_ += " entry_point_of ";
  if (!WriteOdlObjectName(attribute, scope, false)) return false;
  // A flag is written when it was set explicitly, even to FALSE; one left at its default gets no
  // clause.
  for (const char* flag : {"RvUniqueKey", "RvCaseSensitive"}) {
    bool value = false, is_default = true;
    if (!Boolean(dictionary, flag, value, &is_default)) return false;
    if (is_default) continue;
    line_break();
    // The string_view makes this a comparison of text; two const char pointers would be compared
    // by address.
    out_ += flag == std::string_view("RvUniqueKey") ? "  unique_key " : "  case_sensitive ";
    out_ += value ? "TRUE" : "FALSE";
  }
  std::string function;
  if (!MakeEntryFunction(dictionary, function)) return false;
  if (!function.empty()) {
    line_break();
    out_ += "  make_entry_function ";
    OdlPrintQuotedString(out_, function.c_str());
  }
  out_ += ";\n";
  ++session_.dictionaryCount;
  return WarnOfUnwritableValues(dictionary);
}

// ---- Relationships

bool OdlWriter::WriteOdlClassRelationship(RvOid relationship, RvOid owner, RvOid scope) {
  // Unlike an attribute, a relationship is reduced to a reference only when two or more classes
  // share it; with one or none it is written in full.
  std::vector<RvOid> of;
  if (!Successors(relationship, "RvRelationshipOf", of)) return false;
  if (of.size() >= 2) {
    Indent();
    out_ += "  rv_relationship ";
    if (!WriteOdlObjectName(relationship, scope, false)) return false;
    out_ += ";\n";
    return true;
  }
  return WriteOdlRelationship(relationship, owner, scope);
}

bool OdlWriter::WriteOdlRelationship(RvOid relationship, RvOid context, RvOid scope) {
  bool owned = false;
  RvOid owner = 0;
  if (!GetPropertyOwner(relationship, owned, owner)) return false;
  Indent();
  if (context) out_ += "  ";
  out_ += owned && owner ? "relationship " : "rv_relationship ";
  return WriteOdlRelationshipBody(relationship, context, scope);
}

// Shared by the plain and the readonly form. The caller has already written the keyword, and this
// adds the rest up to the semicolon.
bool OdlWriter::WriteOdlRelationshipBody(RvOid relationship, RvOid context, RvOid scope) {
  bool ordered = false;
  if (!Boolean(relationship, "RvPreserveOrder", ordered)) return false;
  uint32_t cardinality[2] = {0, kNoMaximum};
  RvTypeCode type = 0;
  RvBoolean is_default = 1;
  uint32_t rank = 0, size = sizeof cardinality;
  if (!Ok(RvCtxGetValue(client(), relationship, "RvCardinality", &type, cardinality, &rank, &size,
                        &is_default)))
    return false;
  // A maximum of 1 means a single successor, written without Set or List. For that form [1, 1] is
  // what the bare syntax says, so only another minimum is shown. For a collection the bounds are
  // shown whenever they were set explicitly.
  const bool single = cardinality[1] == 1;
  bool shown = single ? cardinality[0] != 1 : !is_default;
  if (!single) out_ += ordered ? "List<" : "Set<";
  std::vector<RvOid> targets;
  if (!Successors(relationship, "RvSuccessors", targets)) return false;
  // No successor class means that any class is accepted; several are written as a list in braces.
  if (targets.empty()) {
    out_ += "Any";
  } else if (targets.size() == 1) {
    if (!WriteOdlObjectName(targets.front(), scope, false)) return false;
  } else {
    out_ += "{";
    for (size_t i = 0; i < targets.size(); ++i) {
      if (i > 0) out_ += ", ";
      if (!WriteOdlObjectName(targets[i], scope, false)) return false;
    }
    out_ += "}";
  }
  out_ += single ? " " : "> ";
  if (!WriteOdlObjectName(relationship, scope, false)) return false;
  if (shown) {
    const auto as_signed = [](uint32_t v) { return static_cast<int32_t>(v); };
    // Equal bounds shrink to one number: 2 and 2 give [2], 0 and 1 give [0, 1], and an explicit 0
    // without maximum gives [0, -1].
    out_ += cardinality[0] == cardinality[1]
                ? sts_format("[%d]", as_signed(cardinality[0]))
                : sts_format("[%d, %d]", as_signed(cardinality[0]), as_signed(cardinality[1]));
  }
  std::vector<RvOid> inverse;
  if (!Successors(relationship, "RvInverseRelationship", inverse)) return false;
  if (!inverse.empty()) {
    // An inverse flagged automatic is left out of the statement.
    bool automatic = false;
    if (!Boolean(inverse.front(), "RvAutomatic", automatic)) return false;
    if (!automatic) {
      out_ += "\n";
      Indent();
      if (context) out_ += "  ";
      out_ += "  inverse ";
      if (!WriteOdlPropertyName(inverse.front(), scope)) return false;
    }
  }
  if (!WriteOdlInstanceOf(relationship, true) ||
      !WriteOdlPropertyValues(relationship, scope, context != 0))
    return false;
  out_ += ";\n";
  // The mark is set only after the whole statement is out, and WriteOdlReadonlyInverse checks it.
  return MarkWritten(relationship);
}

// Writes the inverse of `relationship`, not the relationship itself, and only if that inverse is
// neither automatic nor already written. The result therefore depends on the order in which
// relationships are visited. The body marks the inverse as written, so a second call for it adds
// nothing.
bool OdlWriter::WriteOdlReadonlyInverse(RvOid relationship, RvOid owner, RvOid scope) {
  std::vector<RvOid> inverse;
  if (!Successors(relationship, "RvInverseRelationship", inverse)) return false;
  if (inverse.empty()) return true;
  bool automatic = false, written = false;
  if (!Boolean(inverse.front(), "RvAutomatic", automatic) || !IsWritten(inverse.front(), written))
    return false;
  if (automatic || written) return true;
  bool owned = false;
  RvOid its_owner = 0;
  if (!GetPropertyOwner(relationship, owned, its_owner)) return false;
  Indent();
  out_ += owned && its_owner ? "  readonly relationship " : "  readonly rv_relationship ";
  return WriteOdlRelationshipBody(inverse.front(), owner, scope);
}

// ---- Methods, indexes and values

bool OdlWriter::WriteOdlMethod(RvOid method) {
  RvTypeCode type = 0;
  void* source = nullptr;
  uint32_t rank = 0;
  if (!Ok(RvCtxMGetValue(client(), method, "RvSource", &type, &source, &rank, nullptr)))
    return false;
  const Released release{source};
  Indent();
  out_ += "  rv_method \"";
  // The scanner undoes a backslash before any character, so both it and the quote are escaped.
  for (const char* at = source ? static_cast<const char*>(source) : ""; *at; ++at) {
    if (*at == '"' || *at == '\\') out_ += '\\';
    out_ += *at;
  }
  out_ += "\";\n\n";
  ++session_.methodCount;
  return WarnOfUnwritableValues(method);
}

bool OdlWriter::WriteOdlIndex(RvOid index, RvOid context, RvOid scope) {
  Indent();
  if (context) out_ += "  ";
  out_ += "rv_index ";
  // Named from the scope, so that an index of the root namespace on a class of a module, written
  // inside the module, is read back into the root namespace.
  if (!WriteOdlObjectName(index, scope, false)) return false;
  std::vector<RvOid> classes;
  if (!Successors(index, "RvClasses", classes)) return false;
  // Inside a class body the class is implied by the position, so the list of classes is written
  // only for an index standing alone.
  if (!context) {
    out_ += "\n";
    Indent();
    out_ += "  rv_classes { ";
    for (size_t i = 0; i < classes.size(); ++i) {
      if (i > 0) out_ += ", ";
      if (!WriteOdlObjectName(classes[i], scope, false)) return false;
    }
    out_ += " }";
  }
  bool unique = false, is_default = true;
  if (!Boolean(index, "RvUniqueKey", unique, &is_default)) return false;
  if (!is_default) {
    out_ += "\n";
    Indent();
    out_ += sts_format("  %sunique_key %s", context ? "  " : "", unique ? "TRUE" : "FALSE");
  }
  std::vector<RvOid> criteria;
  if (!Successors(index, "RvCriteria", criteria)) return false;
  // The order of criterion i is orders[i], in step with the successors of RvCriteria. The second
  // bound in the loop below keeps the index inside this array.
  uint32_t orders[RV_MAX_CRITERIA] = {};
  RvTypeCode type = 0;
  uint32_t rank = 0, size = sizeof orders;
  if (!Ok(RvCtxGetValue(client(), index, "RvCriteriaOrder", &type, orders, &rank, &size, nullptr)))
    return false;
  for (size_t i = 0; i < criteria.size() && i < RV_MAX_CRITERIA; ++i) {
    if (i == 0) {
      out_ += "\n";
      Indent();
      out_ += context ? "    criteria {" : "  criteria {";
    } else {
      // The blanks line the braces up: in a class body the first brace follows 4 + 9 = 13
      // characters, and so does each later one.
      out_ += ",\n";
      if (context) Indent();
      out_ += context ? "             {" : "           {";
    }
    if (!WriteOdlPropertyName(criteria[i], scope)) return false;
    out_ += orders[i] == RVASCEND ? " RV_ASCEND}" : " RV_DESCEND}";
  }
  // The grammar takes an index's own settings only after its criteria.
  if (!criteria.empty() &&
      (!WriteOdlInstanceOf(index, true) || !WriteOdlPropertyValues(index, scope, context != 0)))
    return false;
  out_ += ";\n";
  ++session_.indexCount;
  return true;
}

// Only an object whose meta class is user-defined needs this. With `clause` the text continues a
// statement that the caller will end; without it the text is a statement with its own semicolon.
bool OdlWriter::WriteOdlInstanceOf(RvOid object, bool clause) {
  RvOid meta = 0;
  bool predefined = true;
  if (!Ok(RvCtxGetObjectClass(client(), &meta, object)) || !Predefined(meta, predefined))
    return false;
  if (predefined) return true;
  std::string name;
  if (!Name(meta, name)) return false;
  if (clause) {
    out_ += "\n";
    Indent();
    out_ += "  rv_instance_of ";
    OdlWriteNameComponent(out_, name);
  } else {
    out_ += "  rv_instance_of ";
    OdlWriteNameComponent(out_, name);
    out_ += ";\n";
  }
  return true;
}

// For a class the value is a statement ending in a semicolon. For any other object it is a clause
// on a new line of the statement still open, and the caller ends that.
bool OdlWriter::WriteOdlAttributeValue(RvOid object, RvOid attribute, bool indented) {
  RvBoolean is_class = 0;
  if (!Ok(RvCtxIsInstanceOf(client(), &is_class, object, "RvClass"))) return false;
  RvTypeCode type = 0;
  // The call below passes no buffer, as only the default flag is wanted. Starting from 1, an
  // attribute whose flag is left untouched counts as default and is skipped.
  RvBoolean is_default = 1;
  uint32_t rank = 0, size = 0;
  (void)RvCtx_GetValue(client(), object, attribute, &type, nullptr, &rank, &size, &is_default);
  if (is_default) return true;
  std::string name, owner;
  if (!Name(attribute, name) || (is_class && !Name(object, owner))) return false;
  // The head is written before it is known whether the value can be printed. If out_ was 100 long
  // and the head brings it to 120, a length still at 120 after WriteValue means no value, and the
  // text is cut back to 100.
  const size_t before = out_.size();
  if (!is_class) out_ += "\n";
  if (indented) out_ += "  ";
  out_ += "  rv_property ";
  OdlWriteNameComponent(out_, name);
  const size_t value_at = out_.size();
  if (!WriteValue(object, attribute, owner)) return false;
  if (out_.size() == value_at) {  // skipped with a warning
    out_.resize(before);
    return true;
  }
  if (is_class) out_ += ";\n";
  return true;
}

bool OdlWriter::WriteOdlRelationshipValue(RvOid object, RvOid relationship, RvOid scope,
                                          bool indented) {
  uint32_t count = 0;
  RvOid* oids = nullptr;
  if (!Ok(RvCtx_MGetSuccessors(client(), &count, &oids, object, relationship))) return false;
  // The successors are copied so that the array can be freed at once, ahead of the many early
  // returns below.
  const std::vector<RvOid> successors(oids, oids + count);
  RvMFree(oids);
  if (successors.empty()) return true;
  RvBoolean is_class = 0;
  if (!Ok(RvCtxIsInstanceOf(client(), &is_class, object, "RvClass"))) return false;
  std::string name, owner;
  if (!Name(relationship, name) || !Name(object, owner)) return false;
  // Successors are sorted out before anything is written, so that when all of them are skipped
  // there is no half-written clause to take back.
  std::vector<std::pair<const char*, RvOid>> entries;
  for (RvOid successor : successors) {
    const char* kind = nullptr;
    for (const char* candidate : {"RvClass", "RvAttribute", "RvRelationship"}) {
      RvBoolean is = 0;
      if (!Ok(RvCtxIsInstanceOf(client(), &is, successor, candidate))) return false;
      if (is) {
        kind = candidate;
        break;
      }
    }
    // An unsupported successor costs a warning and is left out; the others are still written.
    if (!kind) {
      if (is_class) {
        sdl_set_warning(
            "Unsupported type of successor for relationship '%s' in class '%s'. Skipped.", name,
            owner);
      } else {
        sdl_set_warning("Unsupported type of successor for relationship '%s'. Skipped.", name);
      }
      sdl_print_message();
      continue;
    }
    entries.emplace_back(kind, successor);
  }
  if (entries.empty()) return true;
  if (!is_class) out_ += "\n";
  constexpr std::string_view kIndentation = "  ", kHead = "  rv_property ", kOpen = " = { ";
  if (indented) out_ += kIndentation;
  out_ += kHead;
  OdlWriteNameComponent(out_, name);
  out_ += kOpen;
  // Each further entry stands under the first.
  const size_t blanks =
      (indented ? kIndentation.size() : 0) + kHead.size() + name.size() + kOpen.size();
  // With indentation and the name "uses", the blanks come to 2 + 14 + 4 + 5 = 25, which is where
  // the first entry begins.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out_ += ",\n" + std::string(blanks, ' ');
    const auto [kind, successor] = entries[i];
    const std::string_view which = kind;
    out_ += which == "RvClass"       ? "interface("
            : which == "RvAttribute" ? "attribute("
                                     : "relationship(";
    // A class is named by itself, while an attribute or relationship needs its owning class in
    // front to be found.
    if (!(which == "RvClass" ? WriteOdlObjectName(successor, scope, false)
                             : WriteOdlPropertyName(successor, scope)))
      return false;
    out_ += ")";
  }
  out_ += " }";
  if (is_class) out_ += ";\n";
  return true;
}

bool OdlWriter::WriteOdlPropertyValues(RvOid object, RvOid scope, bool indented) {
  // Attribute values come first, then relationship values. For an object that is not a class, each
  // adds a clause to the open statement, so this must run before the caller writes the semicolon.
  for (const bool attributes : {true, false}) {
    std::vector<RvOid> properties;
    if (!UserProperties(object, attributes, properties)) return false;
    for (RvOid property : properties) {
      if (!(attributes ? WriteOdlAttributeValue(object, property, indented)
                       : WriteOdlRelationshipValue(object, property, scope, indented)))
        return false;
    }
  }
  return true;
}

// ODL gives a dictionary or a method no settings of its own, so a value that an extension of its
// meta class holds cannot be written; it is named rather than dropped unsaid.
bool OdlWriter::WarnOfUnwritableValues(RvOid object) {
  // One warning covers all the values of the object, and the result stays true so that the export
  // goes on.
  bool has = false;
  if (!ddl_has_user_meta_values(object, has)) return false;
  if (!has) return true;
  std::string name;
  if (!Name(object, name)) return false;
  sdl_set_warning("Meta-schema extension values of '%s' cannot be written in ODL. Skipped.", name);
  sdl_print_message();
  return true;
}

}  // namespace rv
