// Java stubs: one source file a defined class, in the directory of its package, and the schema map
// that pairs each Java name with its schema name. An existing class file is merged (patcher.h).

#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "sdl/generators/generator.h"
#include "sdl/generators/schema_walk.h"

namespace rv {

class SourceText;
class Fields;

// The declaration head of a static member that opens an object iterator.
inline constexpr std::string_view kJavaIteratorType =
    "public static <E extends com.ravonel.reflect.RvObject> com.ravonel.RvObjectIterator<E>";

// The type of an element's descriptor: its meta class, or the reflect class of its kind.
std::string JavaDescriptorType(const OdlElt& element, const char* reflect_class);

// The name of a class's descriptor getter: getClass, or get and its meta class.
std::string ClassDescriptorGetterName(const OdlElt& cls);
// Refuses, with the identifier check's message, a class or module name that holds a path
// separator and so would lead a file out of its directory.
bool AcceptFileName(OdlGenerator& generator, std::string_view name);

// Logs that a class of several superclasses derives from its first only.
void WarnOfSeveralSuperclasses(SdlLog& log, const ClassShape& shape);

// Copies with every letter in upper, or lower, case.
std::string UpperCaseCopy(std::string_view text);
std::string LowerCaseCopy(std::string_view text);

class JavaGenerator : public OdlGenerator {
 public:
  using OdlGenerator::OdlGenerator;

  uint32_t Generate() override;

 protected:
  std::string StubFile(OdlClass& cls) const override;

 public:
  // Refuses a name that would lead a file out of its directory.
  bool AcceptName(std::string_view name) override;

 private:
  bool GenerateJavaClass(OdlClass& cls);
  // Why the class would leave stubs that do not compile beside the binding; nothing when not.
  std::optional<std::string> BindingCollision(const ClassShape& shape) const;
  // Logs and refuses the run, before any file is written, when a class in a package extends a
  // class in none or has a relationship to one.
  bool NamesAClassOfNoPackage();
  // What follows `extends`; `warn` logs a second superclass.
  std::string SuperclassText(const ClassShape& shape, bool warn);
  // How the stubs name a class: the binding's own in its package, the schema's by its mapping.
  std::string JavaClassName(const OdlElt& cls) const;
  bool WriteJavaClassFile(const ClassShape& shape, const std::string& superclass);
  bool CreateJavaClassFile(const ClassShape& shape, const std::string& superclass,
                           const std::optional<std::string>& package, const std::string& directory,
                           const std::string& path);
  void WriteSchemaMapEntries(const ClassShape& shape, std::string& map);

  void WriteJavaFileHead(const ClassShape& shape, const std::optional<std::string>& package,
                         std::string& out);
  void WriteJavaClassDeclaration(const ClassShape& shape, const std::string& superclass,
                                 std::string& out);
  bool WriteJavaGeneratedSection(const ClassShape& shape, std::string& out);
  void WriteJavaClassMethods(const ClassShape& shape, SourceText& out);
  bool WriteJavaAccessMethods(const ClassShape& shape, SourceText& out);
  bool WriteJavaAttribute(const ClassShape& shape, const AttributeShape& attribute,
                          SourceText& out);
  // The list size and the element readers and writers of an attribute read in pieces.
  void WriteJavaElementAccessors(const Fields& fields, SourceText& out);
  void WriteJavaEntryPoint(const ClassShape& shape, const AttributeShape& attribute,
                           const OdlElt& dictionary, SourceText& out);
  bool WriteJavaRelationship(const ClassShape& shape, const RelationshipShape& relationship,
                             SourceText& out);
  void WriteJavaToOneRelationship(const RelationshipShape& relationship, const Fields& fields,
                                  SourceText& out);
  void WriteJavaToManyRelationship(const RelationshipShape& relationship, const Fields& fields,
                                   SourceText& out);
  bool WriteJavaIndex(const ClassShape& shape, const IndexShape& index, SourceText& out);
  bool WriteJavaSqlMethod(const ClassShape& shape, const OdlRvMethod& method, SourceText& out);

  std::time_t time_ = 0;
};

}  // namespace rv
