// Objective-C stubs: for each defined class a declaration file Stem.h and an implementation file
// Stem.m, and two aggregate files named after the schema file that import and include them.

#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "sdl/generators/generator.h"
#include "sdl/generators/schema_walk.h"

namespace rv {

class Fields;

class ObjectiveCGenerator : public OdlGenerator {
 public:
  using OdlGenerator::OdlGenerator;

  uint32_t Generate() override;

 protected:
  std::string StubFile(OdlClass& cls) const override;

 public:
  // Always with "." between the parts, whatever the separator asked for.
  std::string LanguageClassName(std::string_view name, std::string_view separator) const override;
  // Never nothing: the language namespace alone, or "", when the name has no namespace.
  std::optional<std::string> LanguageNamespaceName(std::string_view name,
                                                   std::string_view separator) const override;
  std::string OpenNamespace(std::string_view name) const;
  std::string CloseNamespace(std::string_view name) const;

  // What one class puts into each of its two files.
  struct Texts {
    std::string h, m;
  };

 private:
  bool GenerateClass(OdlClass& cls, Texts& aggregates);
  bool WriteNewFiles(const ClassShape& shape, const std::string& stem);
  bool MergeFiles(const ClassShape& shape, const std::string& stem);

  // The generated region, after the BEGIN marker lines; false when a name is refused.
  bool Region(const ClassShape& shape, Texts& region);
  void ClassMembers(const ClassShape& shape, Texts& out);
  bool AttributeMembers(const ClassShape& shape, const AttributeShape& attribute, Texts& out);
  void EntryPointMembers(const ClassShape& shape, const AttributeShape& attribute,
                         const OdlElt& dictionary, Texts& out);
  bool RelationshipMembers(const ClassShape& shape, const RelationshipShape& relationship,
                           Texts& out);
  void ToOneMembers(const RelationshipShape& relationship, const Fields& fields, Texts& out);
  void ToManyMembers(const RelationshipShape& relationship, const Fields& fields, Texts& out);
  bool IndexMembers(const ClassShape& shape, const IndexShape& index, Texts& out);

  Texts FileHeads(const ClassShape& shape);
  std::string Statics(const ClassShape& shape) const;

  std::time_t time_ = 0;
};

}  // namespace rv
