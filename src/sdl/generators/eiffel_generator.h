// Eiffel stubs: one class file a schema class, in the output directory. In proxy mode the class
// inherits RVOBJECT and reaches every value through its descriptor; in storable mode it inherits
// RV_STORABLE, keeps its values in lazily loaded fields, and rv_container_types.e maps its
// relationships to the containers of their successors. An existing file is rewritten section by
// section, keeping every line the user wrote outside them.

#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "sdl/generators/eiffel_types.h"
#include "sdl/generators/generator.h"
#include "sdl/generators/schema_walk.h"

namespace rv {

class LineReader;

class EiffelGenerator : public OdlGenerator {
 public:
  EiffelGenerator(OdlParseContext& context, std::optional<std::string> schemaNamespace,
                  std::optional<std::string> languageNamespace,
                  std::optional<std::string> outputDirectory, bool sqlMethods, bool proxy);

  uint32_t Generate() override;

 protected:
  std::string StubFile(OdlClass& cls) const override;
  bool StorableStubs() const override { return proxy == 0; }

 public:
  const uint32_t proxy;  // 1 proxy mode, 0 storable mode

 private:
  // False only for a rejected class name; a file that cannot be made sets failed_.
  bool GenerateEiffelClass(OdlClass& cls);
  bool HasStubFile(OdlClass& cls) const;
  // Why the class's stub would clash with a class that the stubs name; nothing when it would not.
  std::optional<std::string> BindingCollision(const ClassShape& shape) const;
  // Logs each class whose stub would clash, before any file is made.
  bool ClassesCollideWithTheStubsClasses();
  // Logs each class of the schema that storable stubs cannot hold, before any file is made.
  bool ClassesLeftWithoutStorableStubs();
  std::string NewClassFile(const ClassShape& shape);
  // The merged text of an existing file; nothing, after the message, when a marker is missing.
  std::optional<std::string> MergeClassFile(const ClassShape& shape, std::string_view old_text,
                                            const std::string& backup_name);
  bool MergeInheritance(const ClassShape& shape, LineReader& lines, std::string& out);
  bool MergeAncestor(OdlClass& superclass, LineReader& lines, std::string& out);

  void WriteInheritance(const ClassShape& shape, std::string& out);
  void WriteDefaultAncestor(std::string& out);
  void WriteAncestor(OdlClass& superclass, bool last_blank, std::string& out);
  void WriteRedefineSection(OdlClass& superclass, bool& redefine, std::string& out);
  void WriteRedefineList(OdlClass& cls, bool& redefine, bool& first, std::string& out);
  void WriteAccessors(const ClassShape& shape, std::string& out);
  void WriteProxyAccess(const ClassShape& shape, std::string& out);
  void WriteProxyUpdates(const ClassShape& shape, std::string& out);
  void WriteStorableFields(const ClassShape& shape, std::string& out);
  void WriteStorableAccess(const ClassShape& shape, std::string& out);
  void WriteStorableChanges(const ClassShape& shape, std::string& out);
  void WriteFieldPositions(OdlClass& cls, bool& header, std::string& out);
  void ClearVisitedMarks();

  EiffelMode mode() const { return EiffelMode{proxy != 0}; }

  std::string date_;
  std::string containers_;  // the registrations of rv_container_types.e
  bool failed_ = false;
};

}  // namespace rv
