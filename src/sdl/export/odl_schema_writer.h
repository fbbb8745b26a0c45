// The ODL writer's pieces: the element writers (odl_elements.cc) and the document's sections
// (odl_writer.cc), over one text that the export then stores.

#pragma once

#include <string>
#include <vector>

#include "sdl/export/schema_reader.h"

namespace rv {

// A name that the scanner reads back as an identifier is written bare, any other as a string.
void odl_name_component(std::string& out, const std::string& name);

class OdlWriter : public SchemaReader {
 public:
  explicit OdlWriter(SDLManager& session) : SchemaReader(session) {}

  bool WriteSchema();
  std::string& text() { return out_; }

 private:
  void Indent();

  // ---- Pieces
  bool ObjectName(RvOid object, RvOid scope, bool force);
  bool PropertyName(RvOid property, RvOid scope);
  bool ClassAttribute(RvOid attribute, RvOid owner, RvOid scope);
  bool Attribute(RvOid attribute, RvOid context, RvOid scope);
  bool AttributeType(RvOid attribute);
  bool DefaultValue(RvOid attribute, RvOid context);
  bool EntryPoint(RvOid attribute, RvOid context, RvOid scope);
  bool ClassRelationship(RvOid relationship, RvOid owner, RvOid scope);
  bool Relationship(RvOid relationship, RvOid context, RvOid scope);
  bool RelationshipBody(RvOid relationship, RvOid context, RvOid scope);
  bool ReadonlyInverse(RvOid relationship, RvOid owner, RvOid scope);
  bool Method(RvOid method);
  bool Index(RvOid index, RvOid context, RvOid scope);
  bool InstanceOf(RvOid object, bool clause);
  bool PropertyValues(RvOid object, RvOid scope, bool indented);
  bool AttributeValue(RvOid object, RvOid attribute, bool indented);
  bool RelationshipValue(RvOid object, RvOid relationship, RvOid scope, bool indented);
  bool WriteValue(RvOid object, RvOid attribute, const std::string& owner_name);

  // ---- Sections
  void Header();
  bool SharedDefinitions(RvOid scope);
  bool MetaSchemaExtension();
  bool MetaClassExtension(const char* name);
  bool InterfaceHeader(RvOid class_oid, RvOid scope);
  bool Interface(RvOid class_oid, RvOid scope);
  bool Interfaces();
  bool GlobalIndexes(RvOid scope);
  bool Namespaces();
  bool Module(RvOid space);
  bool Level(RvOid scope, const std::vector<RvOid>& classes, const std::vector<RvOid>& modules);
  bool Holder(RvOid class_oid, RvOid scope, RvOid& holder);
  bool SubtreeClasses(RvOid space, std::vector<RvOid>& classes);

  std::string out_;
};

}  // namespace rv
