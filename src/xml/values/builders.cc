/*
 * Turns the parse chain of one object into a tree of values, and such a tree into nested elements
 * with raw arrays. Two builders walk the chain with a ChainReader, whose stack of open objects
 * tells where the next value belongs: a relationship opens its successor, and an end tag closes
 * the innermost object. Xml_BuildObjectRep judges a child tag by its shape alone, while
 * Xml_BuildObjectValue looks it up in the class definitions. An attribute is consumed together
 * with its end tag, so that tag never pops an object. Xml_NextObjectRep joins the schema-free
 * builder to the conversion into elements.
 */
#include "xml/values/builders.h"

#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "xml/elements/elements.h"
#include "xml/run/log.h"
#include "xml/status/status.h"

namespace rv {
namespace {

using enum NodeKind;

// True for empty text as well, since no character outside the four white space ones is found.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Reading one chain: the positions of a start tag's XML attributes, of the end tag that closes an
// element and of the character data between, and the stack of open objects.
class ChainReader {
 public:
  explicit ChainReader(const ParseChain& chain) : nodes_(chain.nodes), line_(chain.line) {}

  size_t size() const { return nodes_.size(); }
  const ParseNode& operator[](size_t i) const { return nodes_[i]; }

  // The position after the XML attributes that follow the start tag at `start`.
  size_t attributes_end(size_t start) const {
    // A marker takes one node, a name with its value two. With the start tag at 4, a marker at 5,
    // a name at 6, its value at 7 and text at 8, i goes 5, 6, 8 and 8 is returned. A name without
    // a value after it ends the run, so read_attributes can step to the value without a check.
    size_t i = start + 1;
    while (i < nodes_.size()) {
      const NodeKind kind = nodes_[i].kind;
      if (kind == kPrimaryKeyMarker) {
        ++i;
      } else if ((kind == kAttributeName || kind == kRelationshipName) && i + 1 < nodes_.size() &&
                 nodes_[i + 1].kind == kAttributeValue) {
        i += 2;
      } else {
        break;
      }
    }
    return i;
  }

  // Adds the XML attributes in [from, to) to `value`; `marked` tells whether one was the
  // primary-key marker.
  RvXMLSTS read_attributes(size_t from, size_t to, rv_xml_value& value, bool* marked = nullptr) {
    // Expects a range that ends where attributes_end said. Attributes added before a failure stay
    // in the value.
    for (size_t i = from; i < to; ++i) {
      rv_xml_attribute attribute;
      if (nodes_[i].kind == kPrimaryKeyMarker) {
        // The marker node has no value node after it, so the pair is made up here and i moves on
        // by one only.
        attribute = {"RvPrimaryKey", "yes"};
        if (marked) *marked = true;
      } else {
        attribute.name = nodes_[i].kind == kRelationshipName ? "RvRelationship" : nodes_[i].text;
        attribute.value = nodes_[++i].text;
      }
      if (const RvXMLSTS status = value.AddAttribute(std::move(attribute)); failed(status)) {
        return status;
      }
    }
    return RVXML_SUCCESS;
  }

  // The value of the RvRelationship attribute among [from, to), or null.
  const std::string* relationship_name(size_t from, size_t to) const {
    for (size_t i = from; i + 1 < to; ++i) {
      if (nodes_[i].kind == kRelationshipName) return &nodes_[i + 1].text;
    }
    return nullptr;
  }

  // The end tag that closes the element opened at `start`; size() when there is none.
  size_t closing_tag(size_t start) const {
    // Counts the child elements opened in between, so that their end tags are passed over. With
    // child starts at 0 and 1 and end tags at 2 and 3, the search from 0 goes to depth 1, back to
    // 0 at node 2, and returns 3.
    size_t depth = 0;
    for (size_t i = start + 1; i < nodes_.size(); ++i) {
      if (nodes_[i].kind == kChildStart) ++depth;
      if (nodes_[i].kind != kEndTag) continue;
      if (depth == 0) return i;
      --depth;
    }
    return nodes_.size();
  }

  // The character data in [from, to), joined; absent when there is none.
  std::optional<std::string> joined_text(size_t from, size_t to) const {
    // Absent and empty differ: an element without character nodes yields no text at all, and
    // Xml_ObjectValueToElement then sets no value for it.
    std::optional<std::string> text;
    for (size_t i = from; i < to; ++i) {
      if (nodes_[i].kind != kCharacters) continue;
      if (!text) text.emplace();
      *text += nodes_[i].text;
    }
    return text;
  }

  // The schema-free test: a start tag with RvRelationship, or one whose content begins with a
  // nested element rather than with text, opens a relationship element.
  bool looks_like_relationship(size_t start, size_t attributes_end) const {
    if (relationship_name(start + 1, attributes_end)) return true;
    // Looks at the first end tag only. In "<Name>x</Name>" it bears the name of the start tag, so
    // nothing is nested and this is an attribute. In "<Part><Name>x</Name></Part>" the first end
    // tag after Part is that of Name, so the content has to be looked at.
    for (size_t i = start + 1; i < nodes_.size(); ++i) {
      if (nodes_[i].kind != kEndTag) continue;
      if (nodes_[i].text == nodes_[start].text) return false;
      break;
    }
    for (size_t i = attributes_end; i < nodes_.size(); ++i) {
      if (nodes_[i].kind == kChildStart) return true;
      // Blank text before the first nested element is layout and does not count; any other text
      // makes the element an attribute.
      if (nodes_[i].kind == kCharacters && !is_blank(nodes_[i].text)) return false;
    }
    return true;
  }

  // Bounds how deep objects can nest, which also bounds the recursion of Xml_ObjectValueToElement
  // over a tree built here. The object must stay at its address while it is open, as only a
  // pointer is kept.
  RvXMLSTS push(rv_object_value& object) {
    if (open_.size() == kMaxOpenObjects) return Xml_Signal(RVXML_INVALXML, line_);
    open_.push_back(&object);
    return RVXML_SUCCESS;
  }
  void pop() {
    // A surplus end tag is ignored rather than popping an empty stack.
    if (!open_.empty()) open_.pop_back();
  }
  bool any_open() const { return !open_.empty(); }
  // Must be called only while any_open() holds.
  rv_object_value& innermost() const { return *open_.back(); }

 private:
  // A view and not a copy: the chain has to outlive the reader.
  std::span<const ParseNode> nodes_;
  // The line given with the error for too deep nesting; it is that of the chain and not of the
  // node reached.
  uint32_t line_;
  std::vector<rv_object_value*> open_;
};

// Evaluates its argument once and returns from the enclosing function, so it fits only functions
// that return RvXMLSTS. The do-while makes it a single statement, usable in an unbraced if.
#define RETURN_IF_FAILED(expression)                                            \
  do {                                                                          \
    if (const RvXMLSTS status_ = (expression); failed(status_)) return status_; \
  } while (false)

}  // namespace

// Maps the document's name through the run first and looks up the result. The object gets the
// mapped name and the id together and only on success, so a failure leaves both as they were.
RvXMLSTS Xml_ResolveClass(RvXmlLibManager& run, rv_object_value& object, std::string_view name) {
  std::string mapped = run.MapClassName(name);
  RvOid class_id = 0;
  const sts_status status = RvCtxGetClass(run.context, &class_id, mapped.c_str());
  if (status != RAVONEL_SUCCESS) return Xml_ClientFailure(run.context, status);
  object.className = std::move(mapped);
  object.classId = class_id;
  return RVXML_SUCCESS;
}

namespace {

// The id of a class's attribute or relationship named `name`; 0 when it has none.
template <class Lookup>
RvXMLSTS find_property(RvContext client, RvOid* found, Lookup lookup, RvOid class_id,
                       const std::string& name, sts_status undefined, sts_status not_of_class) {
  *found = 0;
  const sts_status status = lookup(client, found, class_id, name.c_str());
  if (status == RAVONEL_SUCCESS) return RVXML_SUCCESS;
  *found = 0;
  // A name that is unknown, or known but not of this class, is an answer and not a failure: the
  // caller sees success with an id of 0 and can try something else. Other statuses are passed on
  // as client failures.
  if (status == undefined || status == not_of_class) return RVXML_SUCCESS;
  return Xml_ClientFailure(client, status);
}

}  // namespace

// Works without the database, so names are kept as the document has them and no ids are set. On a
// failure the object keeps what was built so far.
RvXMLSTS Xml_BuildObjectRep(RvXmlLibManager& run, const ParseChain& chain,
                            rv_object_value& object) {
  ChainReader reader(chain);
  for (size_t i = 0; i < reader.size();) {
    const ParseNode& node = reader[i];
    // Only the first object start opens the root; while an object is open, another such node falls
    // through to the last branch and is skipped.
    if (node.kind == kObjectStart && !reader.any_open()) {
      ++run.relationshipsFollowed;
      object.className = node.text;
      RETURN_IF_FAILED(reader.push(object));
      const size_t end = reader.attributes_end(i);
      RETURN_IF_FAILED(reader.read_attributes(i + 1, end, object));
      i = end;
    } else if (node.kind == kChildStart && reader.any_open()) {
      const size_t end = reader.attributes_end(i);
      if (reader.looks_like_relationship(i, end)) {
        ++run.relationshipsFollowed;
        auto relationship = std::make_unique<rv_rel_value>();
        RETURN_IF_FAILED(reader.read_attributes(i + 1, end, *relationship));
        const std::string* named = reader.relationship_name(i + 1, end);
        // With RvRelationship the tag names only the successor's class; without it the tag serves
        // as both the relationship's name and the class.
        relationship->name = named ? *named : node.text;
        relationship->successor = std::make_unique<rv_object_value>();
        relationship->successor->className = node.text;
        // Taken before the relationship is moved into its owner, after which the local pointer is
        // null. The successor lives on the heap, so the reference and the pointer on the stack
        // stay valid.
        rv_object_value& successor = *relationship->successor;
        Xml_AddRelValue(reader.innermost(), std::move(relationship));
        RETURN_IF_FAILED(reader.push(successor));
        i = end;
      } else {
        auto attribute = std::make_unique<rv_att_value>();
        attribute->name = node.text;
        bool marked = false;
        RETURN_IF_FAILED(reader.read_attributes(i + 1, end, *attribute, &marked));
        const size_t closing = reader.closing_tag(i);
        attribute->text = reader.joined_text(end, closing);
        rv_object_value& owner = reader.innermost();
        if (marked) {
          attribute->isPrimaryKey = 1;
          // Points at the value without owning it, so it is taken before the move below hands the
          // value over. With several marked attributes the last one stands.
          owner.primaryKey = attribute.get();
        }
        Xml_AddAttValue(owner, std::move(attribute));
        // Steps past the end tag, which would otherwise pop the owner. If no end tag was found,
        // closing is size() and the loop ends.
        i = closing + 1;
      }
    } else if (node.kind == kEndTag) {
      reader.pop();
      ++i;
    } else {
      ++i;
    }
  }
  return RVXML_SUCCESS;
}

// Resolves names to ids as it goes. A child tag is tried as an attribute of the innermost object's
// class first and as a relationship second, so an attribute wins when both exist.
RvXMLSTS Xml_BuildObjectValue(RvXmlLibManager& run, XmlParseContext& context,
                              const ParseChain& chain, rv_object_value& object) {
  RvContext client = run.context;
  ChainReader reader(chain);
  for (size_t i = 0; i < reader.size();) {
    const ParseNode& node = reader[i];
    if (node.kind == kObjectStart && !reader.any_open()) {
      ++run.relationshipsFollowed;
      RETURN_IF_FAILED(Xml_ResolveClass(run, object, node.text));
      RETURN_IF_FAILED(reader.push(object));
      const size_t end = reader.attributes_end(i);
      RETURN_IF_FAILED(reader.read_attributes(i + 1, end, object));
      i = end;
      continue;
    }
    // End tags of attributes and of skipped elements are consumed below, so one that is met here
    // closes an object. The position is moved on by the next test.
    if (node.kind == kEndTag) reader.pop();
    if (node.kind != kChildStart || !reader.any_open()) {
      ++i;
      continue;
    }

    rv_object_value& owner = reader.innermost();
    const size_t end = reader.attributes_end(i);
    const std::string* named = reader.relationship_name(i + 1, end);
    // A tag with RvRelationship is a relationship whatever attribute its class may have.
    RvOid attribute_id = 0;
    if (!named) {
      RETURN_IF_FAILED(find_property(client, &attribute_id, RvCtx_GetClassAttribute, owner.classId,
                                     node.text, RAVONEL_NOSUCHATT, RAVONEL_NOSUCHCLASSATT));
    }
    if (attribute_id != 0) {
      auto attribute = std::make_unique<rv_att_value>();
      attribute->attributeId = attribute_id;
      uint32_t key = 0;
      // The key found for the attribute's id decides whether the value is the primary key; a
      // marker in the document does not, unlike in Xml_BuildObjectRep.
      RETURN_IF_FAILED(Xml_ResolvePrimaryKeys(&key, client, context, attribute_id));
      if (key != 0) attribute->AddAttribute({"RvPrimaryKey", "yes"});
      RETURN_IF_FAILED(reader.read_attributes(i + 1, end, *attribute));
      const size_t closing = reader.closing_tag(i);
      attribute->text = reader.joined_text(end, closing);
      if (key != 0) {
        attribute->isPrimaryKey = 1;
        owner.primaryKey = attribute.get();
      }
      Xml_AddAttValue(owner, std::move(attribute));
      i = closing + 1;
      continue;
    }

    RvOid relationship_id = 0;
    RETURN_IF_FAILED(find_property(client, &relationship_id, RvCtx_GetClassRelationship,
                                   owner.classId, named ? *named : node.text, RAVONEL_NOSUCHREL,
                                   RAVONEL_NOSUCHCLASSREL));
    if (relationship_id == 0) {
      // Tolerated, as a document of a former schema may hold it, but never dropped unsaid.
      Xml_LogLine(run.logFile ? run.logFile->c_str() : nullptr,
                  "  [WARNING] line %u: <%s> is no attribute or relationship of its class: its "
                  "value is not loaded\n",
                  node.line, node.text.c_str());
      // Skips the element with all that is nested in it. Nothing was pushed for it, so the stack
      // needs no pop.
      i = reader.closing_tag(i) + 1;
      continue;
    }
    ++run.relationshipsFollowed;
    auto relationship = std::make_unique<rv_rel_value>();
    relationship->relationshipId = relationship_id;
    RETURN_IF_FAILED(reader.read_attributes(i + 1, end, *relationship));
    relationship->successor = std::make_unique<rv_object_value>();
    rv_object_value& successor = *relationship->successor;
    Xml_AddRelValue(owner, std::move(relationship));
    // Has to be done before the successor's children are read, as they are looked up by its
    // classId. The tag gives the class here even when RvRelationship named the relationship.
    RETURN_IF_FAILED(Xml_ResolveClass(run, successor, node.text));
    RETURN_IF_FAILED(reader.push(successor));
    i = end;
  }
  return RVXML_SUCCESS;
}

namespace {

template <class Element>
void copy_xml_attributes(const rv_xml_value& value, Element& element) {
  element.numAttributes = static_cast<uint32_t>(value.attributes.size());
  if (element.numAttributes == 0) return;
  // The slots start out null, so a failure while they are being filled leaves no wild pointer
  // behind.
  element.attributes =
      static_cast<RvXMLAttribute**>(calloc(element.numAttributes, sizeof(RvXMLAttribute*)));
  if (!element.attributes) throw std::bad_alloc();
  for (uint32_t i = 0; i < element.numAttributes; ++i) {
    auto* copy = new RvXMLAttribute;
    element.attributes[i] = copy;
    copy->name = Xml_DupText(value.attributes[i].name);
    copy->value = Xml_DupText(value.attributes[i].value);
  }
}

template <class Element>
Element** new_array(size_t count) {
  // No children means a null array, with the count left at zero by the loops that fill it.
  if (count == 0) return nullptr;
  auto** array = static_cast<Element**>(calloc(count, sizeof(Element*)));
  if (!array) throw std::bad_alloc();
  return array;
}

}  // namespace

// Copies the tree depth first, calling itself for each successor. The element receives the names
// and texts through Xml_DupText and takes no pointer into the values, so the tree can be destroyed
// afterwards.
void Xml_ObjectValueToElement(RvXmlLibManager& run, const rv_object_value& object,
                              RvXMLObjElement& element) {
  element.name = Xml_DupText(object.className);
  element.attElements = new_array<RvXMLAttElement>(object.attValues.size());
  element.relElements = new_array<RvXMLRelElement>(object.relValues.size());
  // The counts grow with the children made, so that a failure midway leaves an element that its
  // destructor frees whole.
  for (const auto& value : object.attValues) {
    auto* child = new RvXMLAttElement;
    element.attElements[element.numAttElements++] = child;
    child->name = Xml_DupText(value->name);
    child->isPrimaryKey = value->isPrimaryKey;
    if (value->text) child->value = Xml_DupText(*value->text);
    copy_xml_attributes(*value, *child);
  }
  for (const auto& value : object.relValues) {
    auto* child = new RvXMLRelElement;
    element.relElements[element.numRelElements++] = child;
    child->relationship = Xml_DupText(value->name);
    if (value->successor) {
      // The element's name is the successor's class, while the relationship's own name is kept
      // apart; without a successor no name is set.
      child->name = Xml_DupText(value->successor->className);
      child->successor = new RvXMLObjElement;
      Xml_ObjectValueToElement(run, *value->successor, *child->successor);
    }
    copy_xml_attributes(*value, *child);
  }
  copy_xml_attributes(object, element);
}

RvXMLSTS Xml_NextObjectRep(RvXmlLibManager& run, XmlParseContext& context,
                           RvXMLObjElement& element) {
  ++run.parsedCount;
  ++run.createdCount;
  // An empty chain means that no object is left; the element is not touched then.
  if (context.chain.empty()) return RVXML_ENDOFSTREAM;
  // Lives only for this call. The element is written after the whole chain was built, so a failure
  // in building leaves it as it came.
  rv_object_value object;
  RETURN_IF_FAILED(Xml_BuildObjectRep(run, context.chain, object));
  Xml_ObjectValueToElement(run, object, element);
  return RVXML_SUCCESS;
}

RvXMLSTS RepXMLObject(rv_object_value&) { return RVXML_SUCCESS; }

}  // namespace rv
