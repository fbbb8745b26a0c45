/*
 * Turns the schema of a database into ODL text, gathered in out_ and handed over whole at the end.
 * ExportOdl passes sdl_write_schema_file a callback that runs WriteOdlSchema, which writes the
 * header, then the top-level sections when namespaceDepth is 0, then the modules, which call the
 * same section writers for their own scope. A mark on the object, read by IsWritten and set by
 * MarkWritten, keeps a class or module that is reached along two paths from being printed twice.
 * The depth and indent counters live in the session, so WriteOdlSchema zeroes them before the
 * first line is written.
 */
#include "sdl/export/odl_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "runtime/sysinfo.h"
#include "sdl/export/odl_schema_writer.h"
#include "sdl/session/session.h"

namespace rv {

// ---- Sections

void OdlWriter::OdlWriteHeader() {
  out_ += "//                         -*-c++-*-\n//\n// Application Schema Description\n";
  out_ += schema_file_origin("//", session_);
  if (session_.exportMeta) {
    // The file name carries the major version only: with major 4 it is ravonel4_meta_schema.odl.
    // The same name goes into each stubgen line below, so the printed commands fit together.
    const std::string file = sts_format("ravonel%d_meta_schema.odl", kProductVersion.major);
    out_ += "//\n// Generated with command: \n";
    out_ += sts_format("// rv_sdl -d %s export --odl -f %s --meta\n", session_.database, file);
    out_ += "//\n// then can be used to generated base code for language bindings.\n//\n";
    // The binding's own classes are those of its reflect package or namespace: the meta-schema's
    // stubs go beside them, never in their place.
    const char* bindings[][2] = {{"Java", "java --ln com.ravonel.meta"},
                                 {"C++", "cxx --ln ravonel::meta"},
                                 {"Objective C", "objC"},
                                 {"Eiffel", "eiffel"},
                                 {"Python", "python"},
                                 {"Php", "php --ln '\\ravonel\\meta'"}};
    for (const auto& [language, options] : bindings) {
      out_ += sts_format("// %s binding:\n// rv_sdl stubgen --lang %s -f %s\n//\n", language,
                         options, file);
    }
  }
  out_ += "\n\n";
}

bool OdlWriter::WriteOdlSharedDefinitions(RvOid scope) {
  // One flag for each kind: a title is written just before the first property that qualifies, so a
  // scope without shared properties gets no empty section.
  bool attributes_titled = false, relationships_titled = false;
  for (const bool attributes : {true, false}) {
    std::vector<RvOid> properties;
    if (!Instances(attributes ? "RvAttribute" : "RvRelationship", properties)) return false;
    for (RvOid property : properties) {
      bool owned = false, predefined = false, inside = false;
      RvOid owner = 0;
      if (!GetPropertyOwner(property, owned, owner)) return false;
      // An owned property is printed as part of its class, so only the sharable ones, and the
      // relationships that GetPropertyOwner treats as shared, go on from here.
      if (owned) continue;
      if (!Predefined(property, predefined)) return false;
      bool qualifies = false;
      if (!attributes) {
        bool automatic = false;
        if (!Boolean(property, "RvAutomatic", automatic)) return false;
        if (automatic) continue;
      }
      // In a plain export a predefined property is left out unless the user has set values on it
      // through properties of their own; those values would be lost otherwise.
      if (predefined && !session_.exportMeta) {
        if (!ddl_has_user_meta_values(property, qualifies)) return false;
      } else {
        std::vector<RvOid> of;
        if (!Successors(property, attributes ? "RvAttributeOf" : "RvRelationshipOf", of))
          return false;
        size_t count = of.size();
        // A relationship that no class lists can still be shared through its inverse: if the
        // inverse leads to two classes, targets.size() is 2 and that becomes the count. A single
        // target leaves the count at 0.
        if (!attributes && count == 0) {
          std::vector<RvOid> inverse, targets;
          if (!Successors(property, "RvInverseRelationship", inverse)) return false;
          if (!inverse.empty() && !Successors(inverse.front(), "RvSuccessors", targets))
            return false;
          if (targets.size() > 1) count = targets.size();
        }
        // An attribute qualifies with no class or with several, since exactly one class can carry
        // it in its own interface. A relationship needs at least two. So a count of 0 admits an
        // attribute but not a relationship.
        qualifies = attributes ? count != 1 : count >= 2;
      }
      if (!qualifies || !InScope(property, scope, inside) || !inside) continue;
      bool& titled = attributes ? attributes_titled : relationships_titled;
      if (!titled) {
        out_ += "\n\n";
        Indent();
        out_ += attributes ? "// Shared Attribute Definitions\n"
                           : "// Shared Relationship Definitions\n";
        Indent();
        out_ += attributes ? "//-----------------------------\n"
                           : "//--------------------------------\n";
        titled = true;
      }
      out_ += "\n";
      if (!(attributes ? WriteOdlAttribute(property, 0, scope)
                       : WriteOdlRelationship(property, 0, scope)))
        return false;
      ++session_.sharedPropertyCount;
    }
  }
  return true;
}

// Writes the opening line up to the brace and then the instance-of part; the caller writes the
// members and the closing brace. RvObject as the only superclass is left unsaid, and a class
// without superclasses gets the same short form.
bool OdlWriter::WriteOdlInterfaceHeader(RvOid class_oid, RvOid scope) {
  std::string name;
  std::vector<RvOid> supers;
  if (!Name(class_oid, name) || !Successors(class_oid, "RvSuperclasses", supers)) return false;
  out_ += "\n";
  Indent();
  out_ += "interface ";
  OdlWriteNameComponent(out_, name);
  RvOid object_class = 0;
  if (!ObjectClass(object_class)) return false;
  if (supers.empty() || (supers.size() == 1 && supers.front() == object_class)) {
    out_ += " : persistent {\n";
  } else if (supers.size() == 1) {
    out_ += " : ";
    if (!WriteOdlObjectName(supers.front(), scope, false)) return false;
    out_ += " : persistent {\n";
  } else {
    // Several superclasses go one to a line, padded by the length of the class name: C with A and
    // B gives "interface C : A," then B on the next line, then ": persistent" and the brace on
    // lines of their own.
    out_ += " : ";
    for (size_t i = 0; i < supers.size(); ++i) {
      if (i > 0) out_ += ",\n" + std::string(name.size() + kSuperclassIndent, ' ');
      if (!WriteOdlObjectName(supers[i], scope, false)) return false;
    }
    out_ += "\n" + std::string(name.size() + kSuperclassEndIndent, ' ') + ": persistent\n{\n";
  }
  return WriteOdlInstanceOf(class_oid, false);
}

bool OdlWriter::WriteOdlInterface(RvOid class_oid, RvOid scope) {
  bool written = false;
  if (!IsWritten(class_oid, written)) return false;
  if (written) return true;
  // The mark is set before the superclasses are visited, so a call that comes back to this class
  // during the recursion returns at once instead of printing it again.
  if (!MarkWritten(class_oid)) return false;
  std::vector<RvOid> supers;
  if (!Successors(class_oid, "RvSuperclasses", supers)) return false;
  RvOid object_class = 0;
  if (!ObjectClass(object_class)) return false;
  // A superclass of this scope comes first; one of another namespace is written in its own module.
  for (RvOid super : supers) {
    bool inside = false;
    if (super == object_class || !InScope(super, scope, inside)) {
      if (super != object_class) return false;
      continue;
    }
    bool predefined = false;
    if (!Predefined(super, predefined)) return false;
    // Predefined superclasses are named in the header but defined only when the meta-schema itself
    // is exported.
    if (inside && (!predefined || session_.exportMeta) && !WriteOdlInterface(super, scope))
      return false;
  }
  if (!WriteOdlInterfaceHeader(class_oid, scope)) return false;
  std::vector<RvOid> list;
  if (!Successors(class_oid, "RvAttributes", list)) return false;
  for (RvOid attribute : list) {
    if (!WriteOdlClassAttribute(attribute, class_oid, scope)) return false;
  }
  if (!Successors(class_oid, "RvRelationships", list)) return false;
  for (RvOid relationship : list) {
    if (!WriteOdlClassRelationship(relationship, class_oid, scope)) return false;
  }
  // RvSuccessorOf gives the relationships that lead to this class. They are read from the other
  // end, because their inverses belong here although the class may not list them.
  if (!Successors(class_oid, "RvSuccessorOf", list)) return false;
  for (RvOid relationship : list) {
    if (!WriteOdlReadonlyInverse(relationship, class_oid, scope)) return false;
  }
  if (!Successors(class_oid, "RvMethods", list)) return false;
  for (RvOid method : list) {
    if (!WriteOdlMethod(method)) return false;
  }
  if (!Successors(class_oid, "RvIndexes", list)) return false;
  for (RvOid index : list) {
    std::vector<RvOid> classes;
    if (!Successors(index, "RvClasses", classes)) return false;
    // An index over this class alone is part of the interface. One over two or more classes is
    // left to WriteOdlGlobalIndexes, so no index is written in both places.
    if (classes.size() == 1 && !WriteOdlIndex(index, class_oid, scope)) return false;
  }
  if (!WriteOdlPropertyValues(class_oid, scope, false)) return false;
  Indent();
  out_ += "};\n";
  ++session_.classCount;
  return true;
}

// Writes what the user has added to one predefined class, as an interface that holds the additions
// alone. Nothing is printed for a class without additions, and the class is marked as written
// either way.
bool OdlWriter::WriteOdlMetaClassExtension(const char* name) {
  RvOid meta = 0;
  if (!ClassNamed(name, meta)) return false;
  bool header = false;
  // Opens the interface on first use and does nothing after that. Each branch below calls it just
  // before its own output, so the header comes once, and header also tells the end of the method
  // whether a closing brace is due.
  const auto open = [&] {
    if (header) return true;
    header = true;
    return WriteOdlInterfaceHeader(meta, kTopLevel);
  };
  std::vector<RvOid> list;
  if (!Successors(meta, "RvAttributes", list)) return false;
  for (RvOid attribute : list) {
    bool predefined = true;
    if (!Predefined(attribute, predefined)) return false;
    if (!predefined && (!open() || !WriteOdlClassAttribute(attribute, meta, kTopLevel)))
      return false;
  }
  if (!Successors(meta, "RvRelationships", list)) return false;
  for (RvOid relationship : list) {
    bool predefined = true;
    if (!Predefined(relationship, predefined)) return false;
    if (!predefined && (!open() || !WriteOdlClassRelationship(relationship, meta, kTopLevel)))
      return false;
  }
  // The inverses of relationships that lead to the meta class from one class alone, when no class
  // declares them.
  if (!Successors(meta, "RvSuccessorOf", list)) return false;
  for (RvOid relationship : list) {
    std::vector<RvOid> targets, inverse, owners;
    if (!Successors(relationship, "RvSuccessors", targets) ||
        !Successors(relationship, "RvInverseRelationship", inverse))
      return false;
    // With two or more targets the inverse belongs to no single class, and without an inverse
    // there is nothing to declare.
    if (targets.size() != 1 || inverse.empty()) continue;
    bool predefined = true, automatic = false, written = false;
    if (!Predefined(inverse.front(), predefined) ||
        !Successors(inverse.front(), "RvRelationshipOf", owners) ||
        !Boolean(inverse.front(), "RvAutomatic", automatic) || !IsWritten(inverse.front(), written))
      return false;
    // An inverse that a class lists is written with that class. The written mark guards against
    // one that has already been printed.
    if (predefined || !owners.empty() || automatic || written) continue;
    bool owned = false;
    RvOid owner = 0;
    if (!open() || !GetPropertyOwner(inverse.front(), owned, owner)) return false;
    Indent();
    // The keyword depends on GetPropertyOwner: "relationship" when the inverse is owned and its
    // class is known, "rv_relationship" when it is shared or the owner is 0.
    out_ += owned && owner ? "  readonly relationship " : "  readonly rv_relationship ";
    if (!WriteOdlRelationshipBody(inverse.front(), meta, kTopLevel)) return false;
  }
  bool values = false;
  if (!ddl_has_user_meta_values(meta, values)) return false;
  if (values && (!open() || !WriteOdlPropertyValues(meta, kTopLevel, false))) return false;
  if (!Successors(meta, "RvMethods", list)) return false;
  for (RvOid method : list) {
    bool predefined = true;
    if (!Predefined(method, predefined)) return false;
    if (!predefined && (!open() || !WriteOdlMethod(method))) return false;
  }
  if (header) {
    Indent();
    out_ += "};\n";
  }
  if (!MarkWritten(meta)) return false;
  // Nearly every class descends from RvObject, so its subclasses are left to WriteOdlInterfaces,
  // which orders them. The string_view makes this a comparison of text; two char pointers would
  // compare addresses.
  if (std::string_view(name) == "RvObject") return true;
  if (!Successors(meta, "RvSubclasses", list)) return false;
  for (RvOid subclass : list) {
    bool predefined = true, inside = false;
    if (!Predefined(subclass, predefined) || !InScope(subclass, kTopLevel, inside)) return false;
    // User subclasses of the other meta classes are written here and marked, so WriteOdlInterfaces
    // passes over them later. Those inside a namespace wait for their module.
    if (!predefined && inside && !WriteOdlInterface(subclass, kTopLevel)) return false;
  }
  return true;
}

bool OdlWriter::WriteOdlMetaSchemaExtension() {
  // With exportMeta the predefined classes are written in full as ordinary interfaces, so an
  // extension would define them a second time.
  if (session_.exportMeta) return true;
  const char* const kMetaClasses[] = {
      "RvObject",       "RvClass", "RvNamespace",           "RvAttribute",
      "RvRelationship", "RvIndex", "RvEntryPointDictionary"};
  const size_t before = out_.size();
  out_ += "\n\n// Meta-Schema Extension\n//----------------------\n";
  const size_t body = out_.size();
  for (const char* name : kMetaClasses) {
    if (!WriteOdlMetaClassExtension(name)) return false;
  }
  // If no meta class added text after the title, the buffer is cut back to its length before the
  // title and the section vanishes.
  if (out_.size() == body) out_.resize(before);
  return true;
}

// Picks the classes and modules that lie in no namespace and leaves their order to Level. Must run
// after WriteOdlMetaSchemaExtension, whose marks are tested here.
bool OdlWriter::WriteOdlInterfaces() {
  std::vector<RvOid> all, classes, modules;
  if (!Instances("RvClass", all)) return false;
  for (RvOid class_oid : all) {
    RvOid space = 0;
    bool has_one = false, predefined = false, written = false;
    if (!Namespace(class_oid, space, has_one)) return false;
    if (has_one) continue;
    if (!Predefined(class_oid, predefined) || !IsWritten(class_oid, written)) return false;
    if ((predefined && !session_.exportMeta) || written) continue;
    classes.push_back(class_oid);
  }
  if (!Instances("RvNamespace", all)) return false;
  for (RvOid space : all) {
    RvOid parent = 0;
    bool has_one = false, predefined = false;
    if (!Namespace(space, parent, has_one) || !Predefined(space, predefined)) return false;
    if (!has_one && (!predefined || session_.exportMeta)) modules.push_back(space);
  }
  return Level(kTopLevel, classes, modules);
}

// The item of the level `scope` that holds the class: the class itself when it lies in `scope`,
// else the module of `scope` that it lies under; 0 when it lies elsewhere.
bool OdlWriter::Holder(RvOid class_oid, RvOid scope, RvOid& holder) {
  holder = 0;
  RvOid space = 0;
  bool has_one = false;
  if (!Namespace(class_oid, space, has_one)) return false;
  if (space == scope) {
    holder = class_oid;
    return true;
  }
  // Climbs from the class's namespace towards the top until the parent is scope. For a class in
  // A::B::C and scope A, the climb goes from C to B, whose parent is A, so the holder is B.
  for (RvOid at = space; at != kTopLevel;) {
    RvOid parent = 0;
    if (!Namespace(at, parent, has_one)) return false;
    if (parent == scope) {
      holder = at;
      return true;
    }
    at = parent;
  }
  return true;
}

// Appends to classes without clearing it, which lets the recursion gather a module and all the
// modules nested in it into one list.
bool OdlWriter::SubtreeClasses(RvOid space, std::vector<RvOid>& classes) {
  std::vector<RvOid> list;
  if (!Successors(space, "RvNamespaceClasses", list)) return false;
  classes.insert(classes.end(), list.begin(), list.end());
  if (!Successors(space, "RvNamespaces", list)) return false;
  for (RvOid child : list) {
    if (!SubtreeClasses(child, classes)) return false;
  }
  return true;
}

// The classes and modules of one level, each after those that hold its superclasses, since the
// reader takes a superclass only once it has read its definition. Among those that are free the
// stream's order holds.
bool OdlWriter::Level(RvOid scope, const std::vector<RvOid>& classes,
                      const std::vector<RvOid>& modules) {
  // One class or module of the level. needs holds the oids of other items that must be written
  // before it; done is set when its turn comes.
  struct Item {
    RvOid oid;
    bool module;
    std::vector<RvOid> needs;
    bool done = false;
  };
  std::vector<Item> items;
  // Classes by name, each after those that hold its superclasses: an export of a schema loaded
  // from an export, ODL or SQL DDL, lists them as that export did.
  std::vector<RvOid> sorted = classes;
  if (!SortByName(sorted)) return false;
  for (RvOid class_oid : sorted) items.push_back({class_oid, false, {}});
  for (RvOid space : modules) items.push_back({space, true, {}});
  // Only items of this level can hold another back. A superclass that is predefined or already
  // written is no item, and waiting for it would never end.
  const auto is_item = [&](RvOid oid) {
    return std::ranges::any_of(items, [&](const Item& item) { return item.oid == oid; });
  };
  RvOid object_class = 0;
  if (!ObjectClass(object_class)) return false;
  for (Item& item : items) {
    std::vector<RvOid> members;
    // A class has itself as its only member. The comma expression ends in false, so the branch for
    // a class never counts as a failure; only SubtreeClasses can fail here.
    if (item.module ? !SubtreeClasses(item.oid, members) : (members.push_back(item.oid), false))
      return false;
    for (RvOid member : members) {
      std::vector<RvOid> supers;
      if (!Successors(member, "RvSuperclasses", supers)) return false;
      for (RvOid super : supers) {
        RvOid holder = 0;
        if (super == object_class || !Holder(super, scope, holder)) {
          if (super != object_class) return false;
          continue;
        }
        // A superclass held by the same module adds no need, since the Level call for that module
        // orders its contents.
        if (holder != 0 && holder != item.oid && is_item(holder)) item.needs.push_back(holder);
      }
    }
  }
  const auto is_done = [&](RvOid oid) {
    return std::ranges::any_of(items,
                               [&](const Item& item) { return item.oid == oid && item.done; });
  };
  bool titled = false;
  // Each turn writes the first item whose needs are all done, searching from the start again. If
  // Alpha derives from Zeta and Beta stands alone, the sorted list Alpha, Beta, Zeta comes out as
  // Beta, Zeta, Alpha.
  for (size_t left = items.size(); left > 0; --left) {
    const auto ready = std::ranges::find_if(items, [&](const Item& item) {
      return !item.done && std::ranges::all_of(item.needs, is_done);
    });
    // Reached when the needs form a ring. Two modules are enough: a class of M derives from one in
    // N while another class of N derives from one in M, and a module cannot be split.
    if (ready == items.end()) {
      sdl_set_messagel(
          "No order of the classes and modules puts every superclass before its subclasses");
      return false;
    }
    ready->done = true;
    if (ready->module) {
      if (!WriteOdlModule(ready->oid)) return false;
      continue;
    }
    // The title comes once per level, before its first class, even when modules fall between the
    // classes.
    if (!titled) {
      out_ += "\n\n";
      Indent();
      out_ += "// Interface Definitions\n";
      Indent();
      out_ += "//----------------------\n";
      titled = true;
    }
    if (!WriteOdlInterface(ready->oid, scope)) return false;
  }
  return true;
}

// Writes the indexes of this scope that span at least two classes. The namespace of the index
// itself decides the scope, not those of its classes.
bool OdlWriter::WriteOdlGlobalIndexes(RvOid scope) {
  std::vector<RvOid> indexes;
  if (!Instances("RvIndex", indexes)) return false;
  bool titled = false;
  for (RvOid index : indexes) {
    std::vector<RvOid> classes;
    bool inside = false;
    if (!Successors(index, "RvClasses", classes)) return false;
    if (classes.size() < 2 || !InScope(index, scope, inside) || !inside) continue;
    if (!titled) {
      out_ += "\n\n";
      Indent();
      out_ += "// Global Index Definitions\n";
      Indent();
      out_ += "//-------------------------\n";
      titled = true;
    }
    out_ += "\n";
    if (!WriteOdlIndex(index, 0, scope)) return false;
  }
  return true;
}

// Writes a module with its contents, recursing into nested ones. At depths below namespaceDepth it
// is only a wrapper around its children: with namespaceDepth 2, the outer module prints no
// classes, and the inner one prints everything.
bool OdlWriter::WriteOdlModule(RvOid space) {
  bool written = false;
  if (!IsWritten(space, written)) return false;
  if (written) return true;
  char* full = nullptr;
  if (!Ok(RvCtxMGetObjectFullName(client(), &full, space))) return false;
  const std::string full_name = full ? full : "";
  RvMFree(full);
  // Above the wanted depth, a module that is not in the schema namespace is dropped with its whole
  // subtree. The mark keeps later passes from looking at it again.
  if (session_.moduleDepth < session_.namespaceDepth && !session_.IsInSchemaNamespace(full_name))
    return MarkWritten(space);
  std::string name;
  if (!Name(space, name)) return false;
  out_ += "\n";
  Indent();
  out_ += "module ";
  OdlWriteNameComponent(out_, name);
  out_ += "\n";
  Indent();
  out_ += "{\n";
  ++session_.moduleDepth;
  ++session_.indentLevel;
  std::vector<RvOid> children;
  if (!Successors(space, "RvNamespaces", children)) return false;
  // moduleDepth already counts this module here. Level receives the nested modules along with the
  // classes, because a class may need a superclass inside a nested module and the other way round.
  if (session_.moduleDepth >= session_.namespaceDepth) {
    std::vector<RvOid> classes;
    if (!WriteOdlSharedDefinitions(space) || !Successors(space, "RvNamespaceClasses", classes) ||
        !Level(space, classes, children) || !WriteOdlGlobalIndexes(space))
      return false;
  } else {
    for (RvOid child : children) {
      if (!WriteOdlModule(child)) return false;
    }
  }
  --session_.indentLevel;
  --session_.moduleDepth;
  Indent();
  out_ += "};\n";
  ++session_.moduleCount;
  return MarkWritten(space);
}

bool OdlWriter::WriteOdlNamespaces() {
  std::vector<RvOid> spaces;
  if (!Instances("RvNamespace", spaces)) return false;
  for (RvOid space : spaces) {
    RvOid parent = 0;
    bool has_one = false, predefined = false;
    if (!Namespace(space, parent, has_one)) return false;
    if (has_one) continue;
    if (!Predefined(space, predefined)) return false;
    if (predefined && !session_.exportMeta) continue;
    // After a run with namespaceDepth 0, WriteOdlInterfaces has written these modules already, and
    // WriteOdlModule returns at its mark.
    if (!WriteOdlModule(space)) return false;
  }
  return true;
}

bool OdlWriter::WriteOdlSchema() {
  session_.namespaceDepth = 0;
  session_.moduleDepth = 0;
  session_.indentLevel = 0;
  // The count must be taken after the reset and before any section, because it decides whether the
  // top-level sections are written at all.
  session_.CountNamespaceLevels();
  OdlWriteHeader();
  if (session_.namespaceDepth == 0) {
    if (!WriteOdlSharedDefinitions(kTopLevel) || !WriteOdlMetaSchemaExtension() ||
        !WriteOdlInterfaces() || !WriteOdlGlobalIndexes(kTopLevel))
      return false;
  }
  return WriteOdlNamespaces();
}

int ExportOdl(SDLManager& session) {
  return sdl_write_schema_file(session, [](SDLManager& writing, std::string& text) {
    OdlWriter writer(writing);
    // The result is taken before the text is moved out of the writer. The text is handed over on
    // failure too; sdl_write_schema_file then discards it.
    const bool written = writer.WriteOdlSchema();
    text = std::move(writer.text());
    return written;
  });
}

}  // namespace rv
