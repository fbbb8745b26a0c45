/*
 * Reads export rules from XML files and answers, while objects are exported, under which name a
 * class or attribute is written and whether it is left out. ReadRulesFile passes each rule element
 * to GetRuleDefinition, which picks a reader by tag; the reader checks the parameters, resolves
 * names to ids through the client and files a record under its id. The mapping methods then search
 * those tables, in which rules of one id keep the order they were read. SetContext has to come
 * before ReadRulesFile, because the readers look names up in that context.
 */
#include "xml/rules/rules.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/status.h"
#include "runtime/text.h"
#include "xml/run/client_calls.h"
#include "xml/run/convert.h"

namespace rv {
namespace {

// A null on either side never matches, not even another null, so callers can pass optional names
// unchecked.
bool same_name(const char* a, const char* b) { return a && b && equal_ignoring_case(a, b); }

// The value of the element's last XML attribute of that name, in any case; null when none.
const char* xml_attribute(const RvXMLElement& element, const char* name) {
  const char* found = nullptr;
  for (uint32_t i = 0; i < element.numAttributes; ++i) {
    if (same_name(element.attributes[i]->name, name)) found = element.attributes[i]->value;
  }
  return found;
}

// The rule's parameters by tag; a repeated tag keeps its last element.
struct Parameters {
  // The parameters sit in the rule's successor object. A rule without one leaves the list empty,
  // so each lookup gives null and the reader reports the rule through Missing.
  explicit Parameters(const RvXMLRelElement& rule) {
    if (!rule.successor) return;
    const RvXMLObjElement& body = *rule.successor;
    for (uint32_t i = 0; i < body.numAttElements; ++i) elements.push_back(body.attElements[i]);
  }
  // Returns the element rather than its text, for callers that need its XML attributes or must
  // tell an empty parameter from an absent one.
  const RvXMLAttElement* Last(const char* tag) const {
    const RvXMLAttElement* found = nullptr;
    for (const RvXMLAttElement* element : elements) {
      if (same_name(element->name, tag)) found = element;
    }
    return found;
  }
  // The text of the last element of that tag; null when there is none or it has no text.
  const char* Text(const char* tag) const {
    const RvXMLAttElement* element = Last(tag);
    return element && element->value && *element->value ? element->value : nullptr;
  }
  // Borrowed from the object that ReadRulesFile frees after each pass, so a record that is kept
  // must copy its strings.
  std::vector<const RvXMLAttElement*> elements;
};

// unique_ptr calls this for non-null pointers only, so a failed fopen leads to no fclose.
struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};

// Per split rule; a fifth condition makes the whole rule invalid.
constexpr size_t kMaxConditions = 4;
// Stands in attributeId for the pseudo attribute named RvOid. Other pseudo names are recorded with
// 0, which MapAttributeName passes over.
constexpr RvOid kPseudoObjectId = 1;

template <class T>
int compare(const T& r, const T& v) {
  // Needs nothing but the less-than operator. A NaN would come out as equal to everything, which
  // is why the floating-point case handles NaN before calling this.
  return r < v ? -1 : (v < r ? 1 : 0);
}

// Only the sign of `order` counts: -1 satisfies NE and LT, 0 satisfies EQ and GE, 1 satisfies NE,
// GT and GE.
bool holds(XmlComparator comparator, int order) {
  switch (comparator) {
    case XmlComparator::kEq:
      return order == 0;
    case XmlComparator::kNe:
      return order != 0;
    case XmlComparator::kLt:
      return order < 0;
    case XmlComparator::kGt:
      return order > 0;
    case XmlComparator::kGe:
      return order >= 0;
  }
  return false;
}

// Copies the bytes instead of casting the pointer, because a condition's value is a plain byte
// vector that need not be aligned for T. T must be trivially copyable, and the buffer must hold at
// least sizeof(T) bytes.
template <class T>
T read_as(const void* bytes) {
  T value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

void RvXmlExportRules::SetContext(RvContext context, uint32_t verbosity) {
  context_ = context;
  verbosity_ = verbosity;
}

// Reading stops at the first rule that fails, and its status is returned; rules recorded before it
// stay in the tables. The end of the stream is the normal way out and is turned into success.
RvXMLSTS RvXmlExportRules::ReadRulesFile(const char* path) {
  if (verbosity_ > 2) printf("RvXmlExportRules::ReadRulesFile\n");
  std::unique_ptr<FILE, FileCloser> file(fopen(path, "r"));
  // errno is read straight after the failed fopen, before another call can change it.
  if (!file) return Xml_Signal(RVXML_XMLFILEERROR, path, strerror(errno));
  XmlInputStream* stream = nullptr;
  RvXMLSTS status = RvXMLOpenInputFileStream(&stream, file.get());
  while (succeeded(status)) {
    auto* object = new RvXMLObjElement;
    status = RvXMLNextObjectRep(stream, object);
    if (status == RVXML_SUCCESS) {
      if (verbosity_ > 2) printf("  obj tag: %s\n", object->name ? object->name : "");
      for (uint32_t i = 0; i < object->numRelElements && succeeded(status); ++i) {
        status = GetRuleDefinition(*object->relElements[i]);
      }
    }
    // Freed on each pass, whether or not an object was read. By now the readers have copied what
    // they keep.
    RvXMLFreeObjectRep(object);
  }
  // The stream is closed before the FILE beneath it, which `file` closes when the function
  // returns.
  if (stream) RvXMLCloseInputStream(stream);
  return status == RVXML_ENDOFSTREAM ? RVXML_SUCCESS : status;
}

// The common answer to an unusable rule: a parameter is absent, there are too many or no
// conditions, or the classes are not related as required. The number reported is ruleCount_, which
// already includes the failing rule.
RvXMLSTS RvXmlExportRules::Missing(const RvXMLRelElement& rule) const {
  const char* name = xml_attribute(rule, "name");
  return Xml_Signal(RVXML_INVALRULE, rule.relationship ? rule.relationship : "",
                    static_cast<int>(ruleCount_), name ? name : "unamed");
}

RvXMLSTS RvXmlExportRules::ResolveClass(const std::string& name, RvOid* id) const {
  return Xml_Client(context_, RvCtxGetClass(context_, id, name.c_str()));
}

namespace {

// Selects the method that reads the rule, and so the table its record goes to.
enum class RuleTable { kNamespace, kClass, kAttribute, kRelationship };

// The nine rule tags, the reader that traces each, and what it records.
struct RuleReader {
  const char* tag;
  // Used for the trace output only.
  const char* reader;
  RuleTable table;
  XmlRuleKind kind;
};

// Tags are compared in any case. A new tag whose table and kind already exist needs just a row
// here; a new table also needs a case in GetRuleDefinition.
constexpr RuleReader kRuleReaders[] = {
    {"renameNamespace", "GetRenameNsDefinition", RuleTable::kNamespace, XmlRuleKind::kRename},
    {"renameClass", "GetRenameClsDefinition", RuleTable::kClass, XmlRuleKind::kRename},
    {"mergeClass", "GetMergeClsDefinition", RuleTable::kClass, XmlRuleKind::kMerge},
    {"splitClass", "GetSplitClsDefinition", RuleTable::kClass, XmlRuleKind::kSplit},
    {"ignoreClass", "GetIgnoreClsDefinition", RuleTable::kClass, XmlRuleKind::kIgnore},
    {"renameAttribute", "GetRenameAttDefinition", RuleTable::kAttribute, XmlRuleKind::kRename},
    {"ignoreAttribute", "GetIgnoreAttDefinition", RuleTable::kAttribute, XmlRuleKind::kIgnore},
    {"renameRelationship", "GetRenameRelDefinition", RuleTable::kRelationship,
     XmlRuleKind::kRename},
    {"ignoreRelationship", "GetIgnoreRelDefinition", RuleTable::kRelationship,
     XmlRuleKind::kIgnore},
};

// The trace of a rule element: its counts and XML attributes, the reader and every parameter.
void trace_rule(const RvXMLRelElement& rule, const char* tag, const char* reader) {
  const RvXMLObjElement* body = rule.successor;
  printf("    rel tag: %s - # xmlatt: %u - # att: %u - # rel: %u\n", tag, rule.numAttributes,
         body ? body->numAttElements : 0, body ? body->numRelElements : 0);
  for (uint32_t i = 0; i < rule.numAttributes; ++i) {
    const RvXMLAttribute& attribute = *rule.attributes[i];
    printf("    xmlatt name: %s - value:%s:\n", attribute.name ? attribute.name : "",
           attribute.value ? attribute.value : "");
  }
  printf("    RvXmlExportRules::%s\n", reader);
  // A rule without a body shows zero counts above and skips this loop.
  for (uint32_t i = 0; body && i < body->numAttElements; ++i) {
    const RvXMLAttElement& parameter = *body->attElements[i];
    printf("      att tag: %s - val:%s:\n", parameter.name ? parameter.name : "",
           parameter.value ? parameter.value : "(null)");
  }
}

}  // namespace

RvXMLSTS RvXmlExportRules::GetRuleDefinition(const RvXMLRelElement& rule) {
  // Counted before the tag is checked, so a rule with an unknown tag takes a number too and later
  // messages still match the position in the input.
  ++ruleCount_;
  const char* named = xml_attribute(rule, "name");
  // An absent name stays distinct from an empty one.
  std::optional<std::string> name = named ? std::optional<std::string>(named) : std::nullopt;
  const char* tag = rule.relationship ? rule.relationship : "";
  const auto* reader = std::find_if(std::begin(kRuleReaders), std::end(kRuleReaders),
                                    [tag](const RuleReader& r) { return same_name(tag, r.tag); });
  if (reader == std::end(kRuleReaders)) return Xml_Signal(RVXML_INVALRULETAG, tag);
  if (verbosity_ > 2) trace_rule(rule, tag, reader->reader);
  switch (reader->table) {
    case RuleTable::kNamespace:
      return GetNamespaceRule(rule, std::move(name));
    case RuleTable::kClass:
      return GetClassRule(rule, reader->kind, std::move(name));
    case RuleTable::kAttribute:
      return GetAttributeRule(rule, reader->kind, std::move(name));
    case RuleTable::kRelationship:
      // Relationship rules are accepted and change nothing: relationships keep their names.
      return RVXML_SUCCESS;
  }
  return RVXML_SUCCESS;
}

RvXMLSTS RvXmlExportRules::GetNamespaceRule(const RvXMLRelElement& rule,
                                            std::optional<std::string> name) {
  const Parameters parameters(rule);
  const char* source = parameters.Text("srcNamespace");
  // Taken with Last and not Text, since an empty destination is valid: it means that the classes
  // are exported without a namespace prefix.
  const RvXMLAttElement* destination = parameters.Last("destNamespace");
  if (!source || !destination) return Missing(rule);
  XmlNamespaceRule record{std::move(name), source, destination->value ? destination->value : "", 0};
  XML_TRY(Xml_Client(context_, RvCtxGetNamespace(context_, &record.namespaceId, source)));
  // std::move is only a cast, so namespaceId is still intact when it is read as the key.
  namespaces_[record.namespaceId].push_back(std::move(record));
  return RVXML_SUCCESS;
}

// Works in two stages: first the parameters are checked and copied without the client, then
// classes and attributes are resolved. The record is filed only when everything has succeeded, so
// a failing rule leaves nothing in the table.
RvXMLSTS RvXmlExportRules::GetClassRule(const RvXMLRelElement& rule, XmlRuleKind kind,
                                        std::optional<std::string> name) {
  const Parameters parameters(rule);
  XmlClassRule record;
  record.name = std::move(name);
  record.kind = kind;
  const char* source = parameters.Text("srcClass");
  const char* destination = parameters.Text("destClass");
  // An ignore rule needs just its source class; a destination given with it is dropped below.
  if (!source || (kind != XmlRuleKind::kIgnore && !destination)) return Missing(rule);
  record.source = source;
  if (destination && kind != XmlRuleKind::kIgnore) record.destination = destination;
  if (kind == XmlRuleKind::kSplit) {
    for (const RvXMLAttElement* element : parameters.elements) {
      if (!same_name(element->name, "condition")) continue;
      const char* attribute = xml_attribute(*element, "attribute");
      const char* comparator = xml_attribute(*element, "comparator");
      const char* type = xml_attribute(*element, "basicType");
      // A null value is refused, an empty string is not. The size test comes before the append, so
      // at most four conditions are kept.
      if (!attribute || !comparator || !type || !element->value ||
          record.conditions.size() == kMaxConditions) {
        return Missing(rule);
      }
      // The reference is good only until the next emplace_back, which may move the vector's
      // elements; it is not used beyond this pass.
      XmlRuleCondition& condition = record.conditions.emplace_back();
      condition.attributeName = attribute;
      // Xml_ParseComparator signals an error of its own, but with rule number 0 and no rule name.
      // It is signalled again here with the tag, number and name of the rule at hand.
      if (failed(Xml_ParseComparator(comparator, &condition.comparator))) {
        const char* rule_name = xml_attribute(rule, "name");
        const std::string what = std::string(rule.relationship ? rule.relationship : "") +
                                 " (comparator \"" + comparator +
                                 "\" is none of EQ, NE, LT, GT, GE)";
        return Xml_Signal(RVXML_INVALRULE, what.c_str(), static_cast<int>(ruleCount_),
                          rule_name ? rule_name : "unamed");
      }
      // An unsuitable type is not caught here but in Xml_ParseConditionValue, whose switch refuses
      // type codes it does not list.
      condition.type = RvStringToType(type);
      condition.text = element->value;
    }
    // A split without conditions would match every object of the class in MapExportClassName.
    if (record.conditions.empty()) return Missing(rule);
  }

  XML_TRY(ResolveClass(record.source, &record.classId));
  // A rename skips this block, so its destination is never looked up and need not be a class in
  // the database.
  if (kind == XmlRuleKind::kMerge || kind == XmlRuleKind::kSplit) {
    RvOid other = 0;
    XML_TRY(ResolveClass(record.destination, &other));
    // A merge names a superclass of its class, a split a subclass.
    const RvOid sub = kind == XmlRuleKind::kMerge ? record.classId : other;
    // Merging Dog into Animal gives sub Dog and super Animal; splitting Animal into Dog gives the
    // same pair, with the roles of source and destination exchanged.
    const RvOid super = kind == XmlRuleKind::kMerge ? other : record.classId;
    uint32_t count = 0;
    RvOid* supers = nullptr;
    XML_TRY(Xml_Client(context_, RvCtx_MGetAllSuperclasses(context_, &count, &supers, sub)));
    const ClientMemory<RvOid> owned(supers);
    // A null list counts as having no superclasses, so the rule is refused.
    if (!supers || std::find(supers, supers + count, super) == supers + count) {
      return Missing(rule);
    }
  }
  // Attributes are looked up in the source class, the one whose objects will be tested. The id
  // must be known before the text is converted, as the converters take it as an argument.
  for (XmlRuleCondition& condition : record.conditions) {
    XML_TRY(Xml_Client(context_,
                       RvCtx_GetClassAttribute(context_, &condition.attributeId, record.classId,
                                               condition.attributeName.c_str())));
    XML_TRY(Xml_ParseConditionValue(condition));
  }
  // Rules of one class stay in reading order, and MapExportClassName takes the first that fits, so
  // more specific splits belong before general ones.
  classes_[record.classId].push_back(std::move(record));
  return RVXML_SUCCESS;
}

RvXMLSTS RvXmlExportRules::GetAttributeRule(const RvXMLRelElement& rule, XmlRuleKind kind,
                                            std::optional<std::string> name) {
  const Parameters parameters(rule);
  const char* source_class = parameters.Text("srcClass");
  const RvXMLAttElement* source = parameters.Last("srcAttribute");
  const char* destination = parameters.Text("destAttribute");
  // The destination is required for a rename only. The source is fetched as an element because its
  // XML attribute "pseudo" is needed further down.
  if (!source_class || !source || !source->value || !*source->value ||
      (kind == XmlRuleKind::kRename && !destination)) {
    return Missing(rule);
  }
  XmlAttributeRule record;
  record.name = std::move(name);
  record.kind = kind;
  record.sourceClass = source_class;
  record.sourceAttribute = source->value;
  if (destination) record.destination = destination;
  XML_TRY(ResolveClass(record.sourceClass, &record.classId));
  // Honoured for renames only; an ignore rule is treated as naming a real attribute whatever its
  // marker says.
  record.pseudo =
      kind == XmlRuleKind::kRename && same_name(xml_attribute(*source, "pseudo"), "True");
  if (record.pseudo) {
    record.attributeId = same_name(source->value, "RvOid") ? kPseudoObjectId : 0;
    // A pseudo attribute has no database id to file it under, so its class id is the key. Real
    // attributes go into the same map under their attribute id, and that is why the lookups test
    // `pseudo` and classId as well as the key.
    attributes_[record.classId].push_back(std::move(record));
    return RVXML_SUCCESS;
  }
  XML_TRY(Xml_Client(context_, RvCtx_GetClassAttribute(context_, &record.attributeId,
                                                       record.classId, source->value)));
  attributes_[record.attributeId].push_back(std::move(record));
  return RVXML_SUCCESS;
}

// One ignore rule is enough, even if the class also has rename or split rules. Only rules for
// exactly this class count; superclasses are not consulted.
bool RvXmlExportRules::IsClassIgnored(RvOid class_id) const {
  const auto found = classes_.find(class_id);
  if (found == classes_.end()) return false;
  for (const XmlClassRule& rule : found->second) {
    if (rule.kind == XmlRuleKind::kIgnore) return true;
  }
  return false;
}

// Class rules come first and namespace rules only if none of them fits. When nothing applies, the
// result is success with `found` false and `name` untouched, so the caller keeps its own name.
// `oid` matters just for rules with conditions, whose values are read from that object.
RvXMLSTS RvXmlExportRules::MapExportClassName(RvContext context, RvOid class_id, RvOid oid,
                                              bool* found, std::string* name) const {
  *found = false;
  if (const auto rules = classes_.find(class_id); rules != classes_.end()) {
    for (const XmlClassRule& rule : rules->second) {
      // Ignore rules carry no destination; they are answered by IsClassIgnored.
      if (rule.kind == XmlRuleKind::kIgnore) continue;
      // Starts true, so a rule without conditions, a rename or a merge, fits every object and
      // hides the rules after it.
      bool matches = true;
      for (const XmlRuleCondition& condition : rule.conditions) {
        RvTypeCode type = 0;
        void* value = nullptr;
        XML_TRY(Xml_Client(context, RvCtx_MGetValue(context, oid, condition.attributeId, &type,
                                                    &value, nullptr, nullptr)));
        const ClientMemory<void> owned(value);
        // All conditions must hold. A null attribute value fails its condition whatever the
        // comparator, NE included.
        if (!value || !Xml_EvaluateCondition(condition, type, value)) {
          matches = false;
          break;
        }
      }
      if (!matches) continue;
      *found = true;
      *name = rule.destination;
      return RVXML_SUCCESS;
    }
  }
  // Spares a client call for each object when no namespace rule was read.
  if (namespaces_.empty()) return RVXML_SUCCESS;
  RvOid namespace_id = 0;
  const sts_status status = RvCtxGetObjectNamespace(context, &namespace_id, class_id);
  if (status == RAVONEL_NONAMSPC || namespace_id == 0) return RVXML_SUCCESS;
  XML_TRY(Xml_Client(context, status));
  const auto rules = namespaces_.find(namespace_id);
  if (rules == namespaces_.end() || rules->second.empty()) return RVXML_SUCCESS;
  std::string short_name;
  XML_TRY(Xml_SchemaName(context, class_id, &short_name));
  // The first rule read for the namespace wins. With short_name Item, the destination shop gives
  // shop.Item and an empty destination gives Item.
  const std::string& destination = rules->second.front().destination;
  *name = destination.empty() ? short_name : destination + "." + short_name;
  *found = true;
  return RVXML_SUCCESS;
}

bool RvXmlExportRules::MapAttributeName(RvOid class_id, RvOid attribute, bool pseudo,
                                        std::string* name) const {
  // Uses the same keys as GetAttributeRule: the class id for a pseudo attribute, the attribute id
  // otherwise.
  const auto rules = attributes_.find(pseudo ? class_id : attribute);
  if (rules == attributes_.end()) return false;
  for (const XmlAttributeRule& rule : rules->second) {
    // The class has to be the one the rule names, so a rename written for a superclass does not
    // reach its subclasses through this lookup.
    if (rule.kind != XmlRuleKind::kRename || rule.classId != class_id || rule.pseudo != pseudo) {
      continue;
    }
    // A pseudo rule for a name other than RvOid was accepted when read but never gives a name
    // here.
    if (pseudo && rule.attributeId != kPseudoObjectId) continue;
    *name = rule.destination;
    return true;
  }
  return false;
}

bool RvXmlExportRules::IsAttributeIgnored(RvOid class_id, RvOid attribute) const {
  const auto rules = attributes_.find(attribute);
  if (rules == attributes_.end()) return false;
  for (const XmlAttributeRule& rule : rules->second) {
    // The map also holds pseudo rules under class ids, so kind, class and `pseudo` are all tested.
    if (rule.kind == XmlRuleKind::kIgnore && rule.classId == class_id && !rule.pseudo) return true;
  }
  return false;
}

// Accepts the keywords in any case, so eq works like EQ. On failure `comparator` keeps its old
// value.
RvXMLSTS Xml_ParseComparator(std::string_view text, XmlComparator* comparator) {
  static constexpr std::pair<const char*, XmlComparator> kKeywords[] = {{"EQ", XmlComparator::kEq},
                                                                        {"NE", XmlComparator::kNe},
                                                                        {"LT", XmlComparator::kLt},
                                                                        {"GT", XmlComparator::kGt},
                                                                        {"GE", XmlComparator::kGe}};
  // A string_view need not end in a null character, which same_name relies on, hence the copy.
  const std::string word(text);
  for (const auto& [keyword, code] : kKeywords) {
    if (same_name(word.c_str(), keyword)) {
      *comparator = code;
      return RVXML_SUCCESS;
    }
  }
  const std::string what = "comparator \"" + word + "\"";
  return Xml_Signal(RVXML_INVALRULE, what.c_str(), 0, "unamed");
}

// Converts the condition's text once, when the rule is read, into the in-memory form of its type,
// so that Xml_EvaluateCondition can compare bytes without parsing for each object. Both switches
// must agree on the form used for a type.
RvXMLSTS Xml_ParseConditionValue(XmlRuleCondition& condition) {
  const char* text = condition.text.c_str();
  const RvOid attribute = condition.attributeId;
  std::vector<uint8_t>& value = condition.value;
  // Sizes the buffer, zeroes it and returns its start for a converter to write to. The pointer
  // holds until the vector changes again, so each case calls this once.
  auto into = [&value](size_t size) {
    value.assign(size, 0);
    return value.data();
  };
  switch (condition.type) {
    case RV_CHAR:
      // Only the first character counts; empty text gives the terminating 0.
      value.assign(1, static_cast<uint8_t>(text[0]));
      return RVXML_SUCCESS;
    case RV_STRING:
      value.assign(condition.text.begin(), condition.text.end());
      // The terminator is needed by strcmp later. It also keeps the value of an empty string from
      // being an empty vector, which Xml_EvaluateCondition treats as never matching.
      value.push_back(0);
      return RVXML_SUCCESS;
    case RV_BOOLEAN:
      return Xml_TextToBoolean(reinterpret_cast<RvBoolean*>(into(sizeof(RvBoolean))), text,
                               attribute);
    case RV_DOUBLE:
      return Xml_TextToDouble(reinterpret_cast<double*>(into(sizeof(double))), text, attribute);
    case RV_FLOAT:
      return Xml_TextToFloat(reinterpret_cast<float*>(into(sizeof(float))), text, attribute);
    case RV_DATE:
    case RV_TIMESTAMP:
      return Xml_TextToTimestamp(reinterpret_cast<RvTimestamp*>(into(sizeof(RvTimestamp))), text,
                                 attribute);
    case RV_INTERVAL:
      return Xml_TextToInterval(reinterpret_cast<RvInterval*>(into(sizeof(RvInterval))), text,
                                attribute);
    case RV_BYTE:
      return Xml_TextToByte(into(1), text, attribute);
    case RV_SHORT:
      return Xml_TextToShort(reinterpret_cast<int16_t*>(into(sizeof(int16_t))), text, attribute);
    case RV_INTEGER:
      return Xml_TextToInteger(reinterpret_cast<int32_t*>(into(sizeof(int32_t))), text, attribute);
    case RV_LONG:
      return Xml_TextToLong(reinterpret_cast<int64_t*>(into(sizeof(int64_t))), text, attribute);
    case RV_NUMERIC:
      return Xml_TextToNumeric(reinterpret_cast<RvNumeric*>(into(sizeof(RvNumeric))), text,
                               attribute, 0, 0);
    default:
      return Xml_InvalidValue(attribute, condition.text, "Invalid Type");
  }
}

// The rule's literal is the left operand throughout: with the literal 10 and the object's value 7
// the order is 1, so GT, GE and NE hold.
bool Xml_EvaluateCondition(const XmlRuleCondition& condition, RvTypeCode type, const void* value) {
  // Types are not converted: an RV_INTEGER condition never matches an RV_LONG value, not even with
  // NE.
  if (type != condition.type || condition.value.empty()) return false;
  const void* rule = condition.value.data();
  int32_t order = 0;
  switch (type) {
    case RV_CHAR:
      // Compared as signed char so that the order does not depend on the platform's plain char:
      // byte 0xE9 is -23 and sorts below A.
      return holds(condition.comparator,
                   compare(read_as<signed char>(rule), read_as<signed char>(value)));
    case RV_BYTE:
      return holds(condition.comparator, compare(read_as<uint8_t>(rule), read_as<uint8_t>(value)));
    case RV_BOOLEAN:
      return holds(condition.comparator,
                   compare(read_as<RvBoolean>(rule), read_as<RvBoolean>(value)));
    case RV_SHORT:
      return holds(condition.comparator, compare(read_as<int16_t>(rule), read_as<int16_t>(value)));
    case RV_INTEGER:
      return holds(condition.comparator, compare(read_as<int32_t>(rule), read_as<int32_t>(value)));
    case RV_LONG:
      return holds(condition.comparator, compare(read_as<int64_t>(rule), read_as<int64_t>(value)));
    case RV_STRING: {
      // Strings compare byte by byte and with case. strcmp promises only a sign, so its result is
      // reduced to -1, 0 or 1.
      const int raw = strcmp(reinterpret_cast<const char*>(rule), static_cast<const char*>(value));
      return holds(condition.comparator, raw < 0 ? -1 : (raw > 0 ? 1 : 0));
    }
    case RV_FLOAT:
    case RV_DOUBLE: {
      // Widening a float to double is exact, so both types can share one comparison.
      const double r = type == RV_FLOAT ? read_as<float>(rule) : read_as<double>(rule);
      const double v = type == RV_FLOAT ? read_as<float>(value) : read_as<double>(value);
      // NaN is unequal to everything, itself included, so NE is the one comparator that holds.
      if (std::isnan(r) || std::isnan(v)) return condition.comparator == XmlComparator::kNe;
      return holds(condition.comparator, compare(r, v));
    }
    case RV_DATE:
    case RV_TIMESTAMP: {
      const auto r = read_as<RvTimestamp>(rule);
      const auto v = read_as<RvTimestamp>(value);
      // If the two values cannot be compared, the condition counts as not met, with NE as well;
      // the interval and numeric cases do the same.
      if (RvTimestampCompare(&order, &r, &v) != RAVONEL_SUCCESS) return false;
      return holds(condition.comparator, order);
    }
    case RV_INTERVAL: {
      const auto r = read_as<RvInterval>(rule);
      const auto v = read_as<RvInterval>(value);
      if (RvIntervalCompare(&order, &r, &v) != RAVONEL_SUCCESS) return false;
      return holds(condition.comparator, order);
    }
    case RV_NUMERIC: {
      const auto r = read_as<RvNumeric>(rule);
      const auto v = read_as<RvNumeric>(value);
      if (RvNumericCompare(&order, &r, &v) != RAVONEL_SUCCESS) return false;
      return holds(condition.comparator, order);
    }
    default:
      return false;
  }
}

}  // namespace rv
