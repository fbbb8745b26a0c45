// Python stubs: one module a defined class, all in the output directory, whose class derives from
// its schema superclasses. Descriptors are fetched by name at each call. An existing module is
// merged (patcher.h).

#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "sdl/generators/generator.h"
#include "sdl/generators/schema_walk.h"

namespace rv {

class Fields;
class SourceText;

class PyGenerator : public OdlGenerator {
 public:
  using OdlGenerator::OdlGenerator;

  uint32_t Generate() override;

 protected:
  std::string StubFile(OdlClass& cls) const override;

 public:
 private:
  bool GeneratePythonClass(OdlClass& cls);
  bool WritePythonClassFile(const ClassShape& shape, const std::string& superclass);
  bool CreatePythonClassFile(const ClassShape& shape, const std::string& superclass,
                             const std::string& path);

  void WritePythonFileHead(const ClassShape& shape, std::string& out);
  void WritePythonClassDeclaration(const ClassShape& shape, const std::string& superclass,
                                   std::string& out);
  bool WritePythonGeneratedSection(const ClassShape& shape, std::string& out);
  void WritePythonClassMethods(const ClassShape& shape, SourceText& out);
  bool WritePythonAccessMethods(const ClassShape& shape, SourceText& out);
  bool WritePythonAttribute(const ClassShape& shape, const AttributeShape& attribute,
                            SourceText& out);
  void WritePythonEntryPoint(const ClassShape& shape, const std::string& attribute,
                             const OdlElt& dictionary, SourceText& out);
  bool WritePythonRelationship(const ClassShape& shape, const RelationshipShape& relationship,
                               SourceText& out);
  void WritePythonToOneRelationship(const RelationshipShape& relationship, const Fields& fields,
                                    SourceText& out);
  void WritePythonToManyRelationship(const RelationshipShape& relationship, const Fields& fields,
                                     SourceText& out);
  bool WritePythonIndex(const ClassShape& shape, const IndexShape& index, SourceText& out);
  bool WritePythonSqlMethod(const ClassShape& shape, const OdlRvMethod& method, SourceText& out);

  // Why the class would leave stubs that cannot run beside the binding; nothing when not.
  static std::optional<std::string> BindingCollision(const ClassShape& shape);
  // The simple names of the class's superclasses, in schema order.
  static std::vector<std::string> SuperclassNames(const ClassShape& shape);
  static std::vector<std::string> SuperclassModules(const ClassShape& shape);

  std::time_t time_ = 0;
};

}  // namespace rv
