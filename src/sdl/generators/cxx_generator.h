// C++ stubs: for each defined class a declaration file Stem.h, an inline file Stem.hpp and a
// statics file Stem.cpp, and three aggregate files named after the schema file that include them.

#pragma once

#include <ctime>
#include <set>
#include <string>

#include "sdl/generators/generator.h"
#include "sdl/generators/schema_walk.h"
#include "sdl/generators/template.h"

namespace rv {

class CXXGenerator : public OdlGenerator {
 public:
  using OdlGenerator::OdlGenerator;

  uint32_t Generate() override;

 protected:
  std::string StubFile(OdlClass& cls) const override;

 public:
  std::string LanguageClassName(std::string_view name, std::string_view separator) const override;
  // Never nothing: "" when the name has no namespace.
  std::optional<std::string> LanguageNamespaceName(std::string_view name,
                                                   std::string_view separator) const override;
  std::string OpenNamespace(std::string_view ns) const;
  std::string CloseNamespace(std::string_view ns) const;

  // What one class puts into each of its three files.
  struct Texts {
    std::string h, hpp, cpp;
  };

 private:
  bool GenerateClass(OdlClass& cls, Texts& aggregates);
  // Why a class of that name, in its namespace, would leave the stubs unable to reach the binding's
  // class or type of that name; nothing when it would not.
  std::optional<std::string> BindingCollision(const ClassShape& shape) const;
  bool WriteNewFiles(const ClassShape& shape, const std::string& stem);
  bool MergeFiles(const ClassShape& shape, const std::string& stem);

  // The generated region, after the BEGIN marker lines; false when a name is refused.
  bool Region(const ClassShape& shape, Texts& region);
  void ClassMembers(const ClassShape& shape, Texts& out);
  bool AttributeMembers(const ClassShape& shape, const AttributeShape& attribute, Texts& out);
  bool RelationshipMembers(const ClassShape& shape, const RelationshipShape& relationship,
                           Texts& out);
  bool IndexMembers(const ClassShape& shape, const IndexShape& index, Texts& out);

  Texts NewFileHeads(const ClassShape& shape, const std::string& stem);
  Texts NewFileTails(const ClassShape& shape);

  std::string Namespace(const ClassShape& shape) const;
  // How the stubs name a type of the binding's meta-schema: by its simple name, or by its full name
  // where a class of the schema outside the binding's namespace has taken that name.
  std::string Meta(std::string_view name) const;
  // How the class is named outside its own scope: in the global namespace, a class named like a
  // type of the meta-schema is named from the root, since the binding's type is also seen there.
  std::string ScopedName(const ClassShape& shape) const;
  // Adds the names above to a template's fields: CN for the class, and one field for each type
  // of the meta-schema that the templates name.
  void AddScopedNames(const ClassShape& shape, Fields& fields) const;
  // How the files of a class name another class: by its simple name within the same namespace, by
  // its full name from another one.
  std::string ClassReference(const ClassShape& shape, const OdlElt& other) const;
  // The classes of other namespaces that the files of a class name.
  std::vector<const OdlElt*> ForeignClasses(const ClassShape& shape) const;

  std::time_t time_ = 0;
  // The names of the meta-schema that classes of the schema take outside the binding's namespace.
  std::set<std::string> shadowed_;
};

}  // namespace rv
