// Export rules: what a whole-database or object-list export writes under other names, or not at
// all. Read once from a rules file (an XML document read with the library's own stream), then only
// consulted, also by the tasks of a parallel export, each with its own client context.
//
// A rules file holds object elements of any tag; each child element that holds elements is one
// rule, whose tag is its kind and whose children are its parameters:
//
//   <rules>
//     <renameClass
//     name="r1"><srcClass>Sales.Order</srcClass><destClass>Order</destClass></renameClass>
//     <splitClass><srcClass>Person</srcClass><destClass>Adult</destClass>
//       <condition attribute="age" comparator="LT" basicType="RV_INTEGER">17</condition>
//     </splitClass>
//   </rules>

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ravonel/ravonel.h"
#include "ravonel/xml.h"

namespace rv {

enum class XmlComparator : uint32_t { kEq = 1, kNe = 2, kLt = 3, kGt = 5, kGe = 6 };

// One condition of a split: the rule's value stands on the left, `value <comparator> object's`.
struct XmlRuleCondition {
  std::string attributeName;
  RvOid attributeId = 0;
  XmlComparator comparator = XmlComparator::kEq;
  RvTypeCode type = 0;
  std::string text;
  std::vector<uint8_t> value;  // the converted value; a string's bytes with its terminator
};

enum class XmlRuleKind : uint32_t { kRename = 1, kIgnore = 2, kMerge = 3, kSplit = 4 };

struct XmlClassRule {
  std::optional<std::string> name;
  XmlRuleKind kind = XmlRuleKind::kRename;
  std::string source;
  std::string destination;
  RvOid classId = 0;
  std::vector<XmlRuleCondition> conditions;
};

struct XmlNamespaceRule {
  std::optional<std::string> name;
  std::string source;
  std::string destination;
  RvOid namespaceId = 0;
};

struct XmlAttributeRule {
  std::optional<std::string> name;
  XmlRuleKind kind = XmlRuleKind::kRename;
  std::string sourceClass;
  std::string sourceAttribute;
  std::string destination;
  RvOid classId = 0;
  RvOid attributeId = 0;  // of a pseudo rule: 1 for the object id, else 0
  bool pseudo = false;
};

class RvXmlExportRules {
 public:
  RvXmlExportRules() = default;
  RvXmlExportRules(const RvXmlExportRules&) = delete;
  RvXmlExportRules& operator=(const RvXmlExportRules&) = delete;
  virtual ~RvXmlExportRules() = default;

  // The context resolves names while the file is read; above verbosity 2 the reading is traced.
  void SetContext(RvContext context, uint32_t verbosity);

  // XMLFILEERROR for a file that cannot be opened, the parser's status for a damaged document,
  // INVALRULETAG, INVALRULE, RAVONEL_ERROR for a name that the database does not know, and
  // INVALATTVALUE for a condition value that does not convert.
  RvXMLSTS ReadRulesFile(const char* path);
  RvXMLSTS GetRuleDefinition(const RvXMLRelElement& rule);

  bool IsClassIgnored(RvOid class_id) const;
  // The tag of the object under the rules, read through `context`; `found` false without one.
  RvXMLSTS MapExportClassName(RvContext context, RvOid class_id, RvOid oid, bool* found,
                              std::string* name) const;
  // The new name of the attribute, or with `pseudo` the name of the class's object-id element.
  bool MapAttributeName(RvOid class_id, RvOid attribute, bool pseudo, std::string* name) const;
  bool IsAttributeIgnored(RvOid class_id, RvOid attribute) const;

 private:
  RvXMLSTS Missing(const RvXMLRelElement& rule) const;
  RvXMLSTS ResolveClass(const std::string& name, RvOid* id) const;
  RvXMLSTS GetNamespaceRule(const RvXMLRelElement& rule, std::optional<std::string> name);
  RvXMLSTS GetClassRule(const RvXMLRelElement& rule, XmlRuleKind kind,
                        std::optional<std::string> name);
  RvXMLSTS GetAttributeRule(const RvXMLRelElement& rule, XmlRuleKind kind,
                            std::optional<std::string> name);

  uint32_t verbosity_ = 0;
  uint32_t ruleCount_ = 0;
  RvContext context_ = nullptr;
  std::unordered_map<RvOid, std::vector<XmlNamespaceRule>> namespaces_;
  std::unordered_map<RvOid, std::vector<XmlClassRule>> classes_;
  std::unordered_map<RvOid, std::vector<XmlAttributeRule>> attributes_;  // pseudo: by class id
};

// The comparator of a keyword, in any case. INVALRULE for another word.
RvXMLSTS Xml_ParseComparator(std::string_view text, XmlComparator* comparator);

// The condition's text converted to its type.
RvXMLSTS Xml_ParseConditionValue(XmlRuleCondition& condition);

// Whether the condition holds for an object's value of `type` at `value`.
bool Xml_EvaluateCondition(const XmlRuleCondition& condition, RvTypeCode type, const void* value);

}  // namespace rv
