// The parse-node chain: the tags and texts of one top-level object element as the parser met
// them, flat, for the value builders and the parsed batch.
//
// An element <Person oid="5"><name>Ada</name></Person> at the top level gives
//   kObjectStart "Person", kAttributeName "oid", kAttributeValue "5",
//   kChildStart "name", kCharacters "Ada", kEndTag "name", kEndTag "Person".
// Adjacent pieces of character data (text, entities, kept line feeds) are one node.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rv {

enum class NodeKind : uint32_t {
  kObjectStart = 1,    // start tag of a top-level object; the text is the class name
  kChildStart = 2,     // start tag of a nested element
  kCharacters = 4,     // character data
  kEndTag = 5,         // the name of the element closed; an empty-element tag gives one too
  kAttributeName = 6,  // followed by its kAttributeValue
  kAttributeValue = 7,
  kPrimaryKeyMarker = 8,  // RvPrimaryKey="yes"; no text
  kRelationshipName = 9,  // the XML attribute RvRelationship, followed by its kAttributeValue
};

struct ParseNode {
  NodeKind kind;
  std::string text;
  uint32_t line = 0;  // the input line where the node ends
};

struct ParseChain {
  std::vector<ParseNode> nodes;
  uint32_t line = 0;  // the input line of the object's start tag

  bool empty() const { return nodes.empty(); }
  void clear() {
    nodes.clear();
    line = 0;
  }
};

}  // namespace rv
