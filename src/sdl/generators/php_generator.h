// PHP stubs: one source file a defined class, all in the output directory, in the namespace of
// the class's modules. An existing class file is merged (patcher.h).

#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "sdl/generators/generator.h"
#include "sdl/generators/schema_walk.h"

namespace rv {

// The separator of PHP names, and the namespace of the binding's reflect classes.
inline constexpr std::string_view kPhpSeparator = "\\";
inline constexpr std::string_view kPhpReflectNamespace = "\\ravonel\\reflect\\";

class Fields;
class SourceText;

class PhpGenerator : public OdlGenerator {
 public:
  using OdlGenerator::OdlGenerator;

  uint32_t Generate() override;

 protected:
  std::string StubFile(OdlClass& cls) const override;

 public:
  // Fully qualified: with a leading backslash.
  std::string LanguageClassName(std::string_view name, std::string_view separator) const override;
  // Without a leading backslash, as a namespace declaration names it.
  std::optional<std::string> LanguageNamespaceName(std::string_view name,
                                                   std::string_view separator) const override;
  // Refuses a name that would lead a file out of its directory.
  bool AcceptName(std::string_view name) override;

 private:
  bool GeneratePhpClass(OdlClass& cls);
  std::string SuperclassText(const ClassShape& shape);
  // How the stubs name a class: the binding's own in its namespace, the schema's by its mapping.
  std::string PhpClassName(const OdlElt& cls) const;
  bool WritePhpClassFile(const ClassShape& shape, const std::string& superclass);
  bool CreatePhpClassFile(const ClassShape& shape, const std::string& superclass,
                          const std::optional<std::string>& name_space, const std::string& path);

  void WritePhpFileHead(const ClassShape& shape, const std::optional<std::string>& name_space,
                        std::string& out);
  void WritePhpClassDeclaration(const ClassShape& shape, const std::string& superclass,
                                std::string& out);
  bool WritePhpGeneratedSection(const ClassShape& shape, std::string& out);
  void WritePhpClassMethods(const ClassShape& shape, SourceText& out);
  bool WritePhpAccessMethods(const ClassShape& shape, SourceText& out);
  // The cache id of an attribute or a relationship (`kind`), its descriptor's documentation
  // (expanded with `fields`) and getter.
  void WritePhpPropertyDescriptor(const ClassShape& shape, std::string_view kind,
                                  const std::string& name, const std::vector<std::string>& docs,
                                  const Fields& fields, SourceText& out);
  bool WritePhpAttribute(const ClassShape& shape, const AttributeShape& attribute, SourceText& out);
  void WritePhpEntryPoint(const ClassShape& shape, const AttributeShape& attribute,
                          const OdlElt& dictionary, SourceText& out);
  bool WritePhpRelationship(const ClassShape& shape, const RelationshipShape& relationship,
                            SourceText& out);
  void WritePhpToOneRelationship(const RelationshipShape& relationship, const Fields& fields,
                                 SourceText& out);
  void WritePhpToManyRelationship(const RelationshipShape& relationship, const Fields& fields,
                                  SourceText& out);
  bool WritePhpIndex(const ClassShape& shape, const IndexShape& index, SourceText& out);
  bool WritePhpSqlMethod(const ClassShape& shape, const OdlRvMethod& method, SourceText& out);

  std::time_t time_ = 0;
};

}  // namespace rv
