// The ODL model: one element for each class, attribute, relationship, index, entry-point
// dictionary, module, operation, argument and SQL method that an ODL text names.
//
// Each element carries two ordered lists of named values whose names are those of the meta-schema's
// attributes and relationships ("RvName", "RvSuperclasses" ...), so the model mirrors the objects
// that a database keeps for its schema. Elements are made by OdlParseContext::Make, register
// themselves in the context's lists and report name clashes through the session's log; a
// diagnostic never stops construction.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdl/model/values.h"
#include "sdl/odl/parse_context.h"

namespace rv {

class OdlClass;

inline constexpr std::string_view kMetaSchemaPrefix = "Rv";
// The classes of the meta-schema that every language's binding has a class for.
inline constexpr std::string_view kBindingMetaClasses[] = {
    "RvObject", "RvClass", "RvAttribute", "RvRelationship", "RvIndex", "RvEntryPointDictionary"};
inline constexpr size_t kOdlMaxNameLength = 256;

class OdlElt {
 public:
  enum Kind : int32_t {
    kAttribute = 0,
    kRelationship = 1,
    kClass = 2,
    kIndex = 3,
    kEntryPointDictionary = 4,
    kOperation = 5,
    kRvMethod = 6,
    kModule = 7,
    kCollection = 8,
    kArgument = 9,
  };

  OdlElt(const OdlElt&) = delete;
  OdlElt& operator=(const OdlElt&) = delete;
  virtual ~OdlElt() = default;

  // Whether the element stands outside any class: all but the properties that a class owns.
  virtual bool IsUnscoped() const { return true; }
  // Adds a value that the ODL text gave; a second one of the same name is logged and dropped.
  virtual void AddValue(std::string_view property, std::unique_ptr<OdlValue> value);
  virtual bool IsReadOnly() const { return false; }
  // Logs an element that the text names but does not define, and what else the kind checks.
  virtual void CheckDefined();

  // Sets a value that the grammar's actions derive, replacing one of the same name silently.
  void SetValue(std::string_view property, std::unique_ptr<OdlValue> value);
  // The literal or relationship value of that name, or null.
  const OdlLiteralValue* LiteralValue(std::string_view property) const;
  OdlRelValue* RelValue(std::string_view property) const { return relValues.FindByName(property); }
  // The successors of a relationship value; null when there is no such value.
  const OdlEltList<OdlElt>* Successors(std::string_view property) const;

  // The text of the RvName value; "" when there is none.
  const char* GetNameProperty() const;
  const char* KindName() const;
  static const char* KindName(Kind kind);
  bool IsMetaSchemaName() const;
  // A class of the meta-schema, which the bindings provide: one of the classes that every binding
  // has (a definition of one in the schema extends it), or another of the meta-schema's names that
  // the schema names without defining. Any other class that the schema defines is the user's,
  // whatever its name.
  bool IsBindingClass() const;
  // Whether `values` holds the property already; logs an error when it does.
  bool IsValueDefined(std::string_view property);
  // Adds `successor` to the relationship value, making the value when it is missing (`preset`
  // marks it as one that the database keeps by itself). A successor whose RvName the value holds
  // already is logged and left out.
  void AddSuccessor(std::string_view relationship, OdlElt* successor, bool ordered, bool owned,
                    bool preset);

  OdlParseContext& context;
  std::optional<std::string> name;  // qualified: the module's name, a dot and the short name
  int lineNo = 0;
  std::optional<std::string> filename;
  const Kind what;
  bool defined = false;  // false: stands for an object that the database must have already
  bool written = false;
  bool modified = false;
  bool precScaleDefined = false;
  uint32_t precision = 0, scale = 0;
  bool maxSizeDefined = false;
  uint32_t maxSize = 0;
  uint32_t encoding = 0;  // RvCharacterEncoding; 0 for none
  bool maxElementsDefined = false;
  uint32_t maxElements = 0;
  std::optional<std::string> rvClass;  // the meta class of rv_instance_of
  RvOid rvOid = 0;
  OdlAttValueList values;
  OdlRelValueList relValues;

 protected:
  OdlElt(OdlParseContext& context, Kind what, std::optional<std::string> name, bool defined);

  // Logs "Name of <what> ... too long" for a short name above the limit.
  void CheckNameLength(std::string_view what_name, std::string_view short_name,
                       bool capitalised = true);
  void SetName(std::string_view short_name);
  SdlLog& log() const;
};

class OdlOperation;
class OdlArgument;
using OdlOperationList = OdlEltList<OdlOperation>;
using OdlArgumentList = OdlEltList<OdlArgument>;

class OdlClass : public OdlElt {
 public:
  OdlClass(OdlParseContext& context, std::string_view qualified_name, std::string_view short_name,
           bool defined);

  void CheckDefined() override;

  OdlClass* FindAttributeOwner(std::string_view attribute, bool include_self);
  OdlClass* FindRelationshipOwner(std::string_view relationship, bool include_self);
  // The class's own attribute of that name, else that of the nearest superclass that has one.
  OdlElt* HasAttribute(std::string_view attribute);
  bool IsMetaSchemaDerived();
  // Adds every ancestor, root first and each after its own ancestors, once; a class without
  // superclasses has RvObject, which is made when the context has none.
  void CollectAncestors(OdlClassList& list);
  // Whether `other` is this class or one of its ancestors.
  bool HasAncestorOrSelf(const OdlClass* other);

  std::vector<OdlClass*> Superclasses() const;

  OdlOperationList operations;  // the context owns them
  bool extentSpecified = false;
  bool keysSpecified = false;
  bool persistent = true;
  bool visited = false;       // a mark for the generators' walks
  bool implicitRoot = false;  // the RvObject that CollectAncestors made, which no text defines

 private:
  OdlClass* FindOwner(std::string_view property_list, std::string_view name, bool include_self);
};

class OdlProperty : public OdlElt {
 public:
  bool IsUnscoped() const override { return !className; }

  std::optional<std::string> className;  // the owner's qualified name; none for a shared one
  bool readOnly = false;
  OdlClassList classes;  // that list this property

 protected:
  OdlProperty(OdlParseContext& context, Kind what, std::string_view qualified_name,
              std::string_view short_name, const std::string* class_name, bool defined,
              std::string_view class_property);
};

class OdlAttribute : public OdlProperty {
 public:
  OdlAttribute(OdlParseContext& context, std::string_view qualified_name,
               std::string_view short_name, const std::string* class_name, bool defined);

  OdlElt* GetEntryPoint() const;
  // Prints the element's fields to standard output.
  void Dump() const;

  OdlTypeList types;
};

class OdlRelationship : public OdlProperty {
 public:
  OdlRelationship(OdlParseContext& context, std::string_view qualified_name,
                  std::string_view short_name, const std::string* class_name, bool defined);

  bool IsReadOnly() const override { return readOnly; }
  void CheckDefined() override;

  OdlElt* GetInverse() const;

  uint32_t collectionKind = kOdlScalar;  // an OdlCollection
  std::optional<std::string> containerName;
  std::vector<std::string> containerParameters;  // the last written first
};

class OdlIndex : public OdlElt {
 public:
  OdlIndex(OdlParseContext& context, std::string_view qualified_name, std::string_view short_name);
};

class OdlModule : public OdlElt {
 public:
  OdlModule(OdlParseContext& context, std::string_view qualified_name, std::string_view short_name,
            bool defined);
};

class OdlEntryPointDictionary : public OdlElt {
 public:
  OdlEntryPointDictionary(OdlParseContext& context, std::string_view qualified_name,
                          std::string_view short_name);
};

class OdlRvMethod : public OdlElt {
 public:
  OdlRvMethod(OdlParseContext& context, std::string_view method_name, std::string_view source);

  uint32_t flag = 0;
};

class OdlOperation : public OdlElt {
 public:
  OdlOperation(OdlParseContext& context, std::string_view name, std::unique_ptr<OdlType> result,
               uint32_t op_flag);

  uint32_t opFlag;
  std::unique_ptr<OdlType> returnType;
  OdlArgumentList arguments;  // the context owns them
};

class OdlArgument : public OdlElt {
 public:
  enum Mode : uint32_t { kIn = 0, kOut = 1, kInOut = 2 };

  OdlArgument(OdlParseContext& context, std::string_view name, uint32_t mode,
              std::unique_ptr<OdlType> type);

  uint32_t mode;
  std::unique_ptr<OdlType> type;
};

}  // namespace rv
