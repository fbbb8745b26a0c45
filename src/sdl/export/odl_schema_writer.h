// The ODL writer's pieces: the element writers (odl_elements.cc) and the document's sections
// (odl_writer.cc), over one text that the export then stores.

#pragma once

#include <string>
#include <vector>

#include "sdl/export/schema_reader.h"

namespace rv {

// A name that the scanner reads back as an identifier is written bare, any other as a string.
void OdlWriteNameComponent(std::string& out, const std::string& name);

// Inherits the schema reading and adds the text. Indent and OdlWriteHeader return nothing; the
// other private members return a bool besides whatever they write, so a call to one of them has a
// result to look at.
class OdlWriter : public SchemaReader {
 public:
  // Explicit, so that a session is not silently converted into a writer where one is expected.
  explicit OdlWriter(SDLManager& session) : SchemaReader(session) {}

  bool WriteOdlSchema();
  // Gives access to the member itself, not a copy: the reference is valid only while the writer
  // lives, and a caller may change the text or move it out through it.
  std::string& text() { return out_; }

 private:
  void Indent();

  // ---- Pieces
  bool WriteOdlObjectName(RvOid object, RvOid scope, bool force);
  bool WriteOdlPropertyName(RvOid property, RvOid scope);
  bool WriteOdlClassAttribute(RvOid attribute, RvOid owner, RvOid scope);
  bool WriteOdlAttribute(RvOid attribute, RvOid context, RvOid scope);
  bool WriteOdlAttributeType(RvOid attribute);
  bool WriteOdlDefaultValue(RvOid attribute, RvOid context);
  bool WriteOdlEntryPointDictionary(RvOid attribute, RvOid context, RvOid scope);
  bool WriteOdlClassRelationship(RvOid relationship, RvOid owner, RvOid scope);
  bool WriteOdlRelationship(RvOid relationship, RvOid context, RvOid scope);
  bool WriteOdlRelationshipBody(RvOid relationship, RvOid context, RvOid scope);
  bool WriteOdlReadonlyInverse(RvOid relationship, RvOid owner, RvOid scope);
  bool WriteOdlMethod(RvOid method);
  bool WriteOdlIndex(RvOid index, RvOid context, RvOid scope);
  bool WriteOdlInstanceOf(RvOid object, bool clause);
  bool WriteOdlPropertyValues(RvOid object, RvOid scope, bool indented);
  bool WarnOfUnwritableValues(RvOid object);
  bool WriteOdlAttributeValue(RvOid object, RvOid attribute, bool indented);
  bool WriteOdlRelationshipValue(RvOid object, RvOid relationship, RvOid scope, bool indented);
  bool WriteValue(RvOid object, RvOid attribute, const std::string& owner_name);

  // ---- Sections
  void OdlWriteHeader();
  bool WriteOdlSharedDefinitions(RvOid scope);
  bool WriteOdlMetaSchemaExtension();
  bool WriteOdlMetaClassExtension(const char* name);
  bool WriteOdlInterfaceHeader(RvOid class_oid, RvOid scope);
  bool WriteOdlInterface(RvOid class_oid, RvOid scope);
  bool WriteOdlInterfaces();
  bool WriteOdlGlobalIndexes(RvOid scope);
  bool WriteOdlNamespaces();
  bool WriteOdlModule(RvOid space);
  bool Level(RvOid scope, const std::vector<RvOid>& classes, const std::vector<RvOid>& modules);
  // Has two results: the returned bool and the object id in `holder`, a variable that the caller
  // supplies.
  bool Holder(RvOid class_oid, RvOid scope, RvOid& holder);
  bool SubtreeClasses(RvOid space, std::vector<RvOid>& classes);

  // Starts empty with each new writer. A reference taken earlier from text() sees whatever is
  // appended later.
  std::string out_;
};

}  // namespace rv
