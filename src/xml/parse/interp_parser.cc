/*
 * Parser events are appended to one flat node chain in the parse context, and the hooks at the end
 * pass that chain to a loader, to a single target object or to a batch. Settings from the
 * processing instruction are gathered in members and then pushed into the parse context and run
 * state, so both must be attached beforehand to receive them. The snapshot fields gathered there
 * are written out later, together with the document mode, by SnapshotReplicationInfo. In a DTD an
 * element has to be recorded before its attribute list, which is attached to the existing entry. A
 * parse context must be set before the first node event, and the run state before objects are
 * delivered or batched.
 */
#include "xml/parse/interp_parser.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "runtime/text.h"
#include "xml/batch/parsed_batch.h"
#include "xml/elements/elements.h"
#include "xml/values/builders.h"

namespace rv {
namespace {

bool same_name(std::string_view a, std::string_view b) { return equal_ignoring_case(a, b); }

// Cuts the data of a processing instruction into items, as strtok would: each item ends at one
// of the delimiters, which it consumes, and leading delimiters are skipped.
class InstructionReader {
 public:
  // Only a view is kept, so the text must outlive the reader and the views that Next, Quoted and
  // Word return. Name returns a copy of its own.
  explicit InstructionReader(std::string_view text) : rest_(text) {}

  std::optional<std::string_view> Next(std::string_view delimiters) {
    const size_t start = rest_.find_first_not_of(delimiters);
    if (start == std::string_view::npos) {
      rest_ = {};
      return std::nullopt;
    }
    rest_.remove_prefix(start);
    const size_t end = rest_.find_first_of(delimiters);
    const std::string_view item = rest_.substr(0, end);
    // Skips the one delimiter that ended the item. A change of delimiters between calls therefore
    // starts on the character after it: once Word has read version from version="2", Quoted starts
    // at the opening quote and yields 2.
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    return item;
  }

  // The next item with its quotes: "yes" in double quotes, in any case, is yes.
  bool Flag() {
    const auto item = Next(kWordDelimiters);
    return item && same_name(*item, "\"yes\"");
  }
  // The text between the next double quotes.
  std::optional<std::string_view> Quoted() { return Next("\""); }
  // The next item less its first and last character, its quotes.
  std::optional<std::string> Name() {
    const auto item = Next(kWordDelimiters);
    if (!item) return std::nullopt;
    // An item too short to hold two quotes gives an empty string, which also keeps size() - 2 from
    // wrapping around.
    return item->size() < 2 ? std::string() : std::string(item->substr(1, item->size() - 2));
  }
  std::optional<std::string_view> Word() { return Next(kWordDelimiters); }

  // The equals sign counts as a delimiter, so full="yes" reads as the word full and then "yes"
  // with its quotes still on. A value with blanks in it would be split, which is why such values
  // are read with Quoted.
  static constexpr std::string_view kWordDelimiters = "= \t\n\r";

 private:
  std::string_view rest_;
};

// A decimal number at the start of `text`, or nothing.
template <class Number>
std::optional<Number> leading_number(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  Number value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // Trailing characters are accepted, so 12abc gives 12. No leading digits, or a number too large
  // for the type, gives nothing.
  if (error != std::errc() || end == text->data()) return std::nullopt;
  return value;
}

uint32_t unsigned_32(std::optional<std::string_view> text) {
  // Parsed in 64 bits and cut to the low 32, so 4294967297 becomes 1. Text without a readable
  // number, a negative one included, becomes 0.
  return static_cast<uint32_t>(leading_number<uint64_t>(text).value_or(0));
}

// RvPrimaryKey "class::attribute" followed by RvEntryPointDictionary or RvIndex and its name.
PrimaryKeyDecl read_primary_key(InstructionReader& reader) {
  PrimaryKeyDecl key;
  if (const auto value = reader.Word()) {
    std::string_view inner = *value;
    if (inner.starts_with('"')) inner.remove_prefix(1);
    if (inner.ends_with('"')) inner.remove_suffix(1);
    // Without a colon, find returns npos and the whole text is the class name. "Part::id" gives
    // class Part and attribute id.
    key.className = inner.substr(0, inner.find(':'));
    if (const size_t separator = inner.find("::"); separator != std::string_view::npos) {
      key.attributeName = inner.substr(separator + 2);
    }
  }
  const auto word = reader.Word();
  if (!word) return key;
  const auto name = reader.Quoted();
  if (!name) return key;
  if (same_name(*word, "RvEntryPointDictionary")) key.dictionaryName = std::string(*name);
  if (same_name(*word, "RvIndex")) key.indexName = std::string(*name);
  return key;
}

// These three hold what the words of one instruction said until document_mode combines them. kNone
// means that the word was absent or its value was not recognised.
enum class Segmentation { kNone, kMultiDocument, kSegmented };
enum class SegmentType { kNone, kAttributes, kRelationships };
enum class SegmentMode { kNone, kInsert, kUpdate, kDelete };

XmlDocumentMode document_mode(Segmentation segmentation, bool parallel, SegmentType type,
                              SegmentMode mode) {
  using enum XmlDocumentMode;
  // The parallel flag counts only for an index document; the segment type and mode count only for
  // a segmented one.
  if (segmentation == Segmentation::kMultiDocument) return parallel ? kParallel : kMultiDocument;
  if (segmentation != Segmentation::kSegmented) return kPlain;
  // Delete is tested before the type because it has a single mode for both attribute and
  // relationship segments.
  if (mode == SegmentMode::kDelete) return kDelete;
  const bool update = mode == SegmentMode::kUpdate;
  if (type == SegmentType::kAttributes) return update ? kAttributeUpdate : kAttributeInsert;
  if (type == SegmentType::kRelationships) {
    return update ? kRelationshipUpdate : kRelationshipInsert;
  }
  // A segment without a recognised type holds whole objects, whatever its insert or update mode.
  return kSegment;
}

char* copy_or_null(const std::optional<std::string>& text) {
  return text ? Xml_DupText(*text) : nullptr;
}

}  // namespace

void InterpXMLParser::adoptParseContext(XmlParseContext& context) {
  // The pointer comparison keeps the chain from being moved onto itself when the same context is
  // adopted again.
  if (context_ && context_ != &context) context.chain = std::move(context_->chain);
  context_ = &context;
}

void InterpXMLParser::Append(NodeKind kind, const std::string& text) {
  // Needs a context, as there is no null check here. The node is stamped with the line the parser
  // has reached.
  context_->chain.nodes.push_back({kind, text, line()});
}

void InterpXMLParser::onObjectStart(const std::string& name) {
  context_->chain.line = line();
  Append(NodeKind::kObjectStart, name);
}

void InterpXMLParser::onChildStart(const std::string& name) { Append(NodeKind::kChildStart, name); }

void InterpXMLParser::onAttributeName(const std::string& name) {
  Append(same_name(name, "RvRelationship") ? NodeKind::kRelationshipName : NodeKind::kAttributeName,
         name);
}

void InterpXMLParser::onAttributeValue(const std::string& value) {
  Append(NodeKind::kAttributeValue, value);
}

void InterpXMLParser::onEndTag(const std::string& name) { Append(NodeKind::kEndTag, name); }

void InterpXMLParser::onCharacters(const std::string& text) {
  std::vector<ParseNode>& nodes = context_->chain.nodes;
  // Character data may arrive in pieces; adjacent pieces are joined into one node, which keeps the
  // line of the first. Any other node in between starts a new text node.
  if (!nodes.empty() && nodes.back().kind == NodeKind::kCharacters) {
    nodes.back().text += text;
  } else {
    Append(NodeKind::kCharacters, text);
  }
}

void InterpXMLParser::onPrimaryKeyMarker() { Append(NodeKind::kPrimaryKeyMarker, {}); }

void InterpXMLParser::clearParseNodes() {
  if (context_) context_->chain.clear();
}

void InterpXMLParser::onEndOfDocument(bool keep) {
  if (!keep) clearParseNodes();
  // Reset even when the nodes are kept, so the next document does not inherit the doctype name.
  doctypeName.reset();
}

void InterpXMLParser::recordElementDecl(const std::string& name) {
  if (!declarations_) return;
  // The attribute list starts out empty and is filled by recordAttlist when the list for this
  // element is parsed.
  declarations_->push_back({name, childNames, contentKind, {}});
}

void InterpXMLParser::recordAttlist() {
  const std::string& element = attlistName.value_or("");
  XmlElementDecl* declared = nullptr;
  if (declarations_) {
    // Searched from the back, so if an element was declared twice the list goes to the latest
    // declaration. The names are compared without regard to case.
    const auto found =
        std::find_if(declarations_->rbegin(), declarations_->rend(),
                     [&](const XmlElementDecl& d) { return same_name(d.name, element); });
    if (found != declarations_->rend()) declared = &*found;
  }
  if (!declared) {
    if (diagnostics()) {
      fprintf(diagnostics(),
              "\nError: in declaration of attribute list. \n       The name of the attribute "
              "list, %s, is not declared as an element\n",
              element.c_str());
    }
    // Also reached when no declaration table was set. Fail must not return, since the assignment
    // below dereferences declared.
    Fail(line());
  }
  declared->attributes = attributeDefs;
}

void InterpXMLParser::onDataInstruction(const std::string& text) {
  InstructionReader reader(text);
  Segmentation segmentation = Segmentation::kNone;
  SegmentType segment_type = SegmentType::kNone;
  SegmentMode segment_mode = SegmentMode::kNone;
  bool parallel = false;
  bool count_given = false;
  uint32_t count = kDefaultObjectCount;

  // Unknown words match no branch and are passed over, and so are their values, which come up as
  // words in turn. A flag is only ever switched on: full="no" leaves full_ as it was.
  while (const auto word = reader.Word()) {
    const auto is = [&](std::string_view name) { return same_name(*word, name); };
    if (is("container")) {
      if (reader.Flag()) top_container = 1;
    } else if (is("oid")) {
      if (reader.Flag()) oidMode_ = XmlOidMode::kOid;
    } else if (is("xsrOid")) {
      if (reader.Flag()) oidMode_ = XmlOidMode::kXsrOid;
    } else if (is("full")) {
      if (reader.Flag()) full_ = true;
    } else if (is("version")) {
      documentVersion_ = leading_number<uint32_t>(reader.Quoted()).value_or(1);
    } else if (is("prealloc") || is("count")) {
      const int64_t given = leading_number<int64_t>(reader.Quoted()).value_or(0);
      count_given = true;
      // Zero, negative or unreadable counts leave the current value in place, though count_given
      // is already set. Larger ones are capped: 5000000000 becomes 4294967295.
      if (given > 0) {
        count =
            static_cast<uint32_t>(std::min<int64_t>(given, std::numeric_limits<uint32_t>::max()));
      }
    } else if (is("multiDocument")) {
      if (reader.Flag()) segmentation = Segmentation::kMultiDocument;
    } else if (is("parallel")) {
      if (reader.Flag()) parallel = true;
    } else if (is("segmentedDocument")) {
      if (reader.Flag()) segmentation = Segmentation::kSegmented;
    } else if (is("segmentType")) {
      const std::string_view value = reader.Word().value_or("");
      if (same_name(value, "\"attr\"")) segment_type = SegmentType::kAttributes;
      if (same_name(value, "\"rshp\"")) segment_type = SegmentType::kRelationships;
    } else if (is("segmentMode")) {
      const std::string_view value = reader.Word().value_or("");
      if (same_name(value, "\"insert\"")) segment_mode = SegmentMode::kInsert;
      if (same_name(value, "\"update\"")) segment_mode = SegmentMode::kUpdate;
      if (same_name(value, "\"delete\"")) segment_mode = SegmentMode::kDelete;
    } else if (is("xsrPublisher")) {
      snapshot_.publisher = reader.Name();
    } else if (is("xsrTimestamp")) {
      // Read up to the closing quote, so a timestamp may contain blanks; the values read with Name
      // end at the first blank or equals sign.
      if (const auto value = reader.Quoted()) snapshot_.timestamp = std::string(*value);
    } else if (is("xsrSnapshotType")) {
      snapshot_.snapshotType = reader.Name();
    } else if (is("xsrFromVersion")) {
      snapshot_.fromVersion = reader.Name();
    } else if (is("xsrVersionName")) {
      snapshot_.versionName = reader.Name();
    } else if (is("xsrNamespace")) {
      snapshot_.namespace_ = reader.Name();
    } else if (is("xsrVersionTime")) {
      snapshot_.versionTime = unsigned_32(reader.Quoted());
    } else if (is("xsrInsertCount")) {
      snapshot_.insertCount = unsigned_32(reader.Quoted());
    } else if (is("xsrUpdateCount")) {
      snapshot_.updateCount = unsigned_32(reader.Quoted());
    } else if (is("xsrDeleteCount")) {
      snapshot_.deleteCount = unsigned_32(reader.Quoted());
    } else if (is("RvPrimaryKey")) {
      if (context_) context_->primaryKeys.push_back(read_primary_key(reader));
    }
  }

  if (context_) {
    context_->oidMode = oidMode_;
    // An oid-mode document without a count still gets the tables that its loading needs.
    if (oidMode_ != XmlOidMode::kPrimaryKey) Xml_SetOidTableSize(*context_, count);
  }
  if (run_) {
    // Objects that follow the instruction are loaded with its string mode.
    run_->SetDocumentStringMode(documentVersion_);
    if (count_given && oidMode_ != XmlOidMode::kPrimaryKey) run_->expectedObjects = count;
  }
  // Worked out after the loop, so the order of the words does not matter. segmentedDocument="yes"
  // segmentType="attr" segmentMode="update" gives kAttributeUpdate. The inputs are local, so a
  // later instruction sets the mode afresh, while oidMode_, full_ and snapshot_ carry over.
  documentMode_ = document_mode(segmentation, parallel, segment_type, segment_mode);
  if (context_) context_->documentMode = static_cast<uint32_t>(documentMode_);
}

void InterpXMLParser::SnapshotReplicationInfo(uint32_t* kind, XsrDocumentHeader& header) const {
  *kind = static_cast<uint32_t>(documentMode_);
  header.publisher = nullptr;
  header.timestamp = nullptr;
  header.fromVersion = nullptr;
  header.versionName = nullptr;
  const bool index = documentMode_ == XmlDocumentMode::kMultiDocument ||
                     documentMode_ == XmlDocumentMode::kParallel;
  if (snapshot_.snapshotType) {
    // Only an index document is reported as a snapshot; a segment keeps its own mode even if it
    // names a snapshot type.
    if (index && same_name(*snapshot_.snapshotType, "full")) {
      *kind = static_cast<uint32_t>(XmlDocumentMode::kFullSnapshot);
    }
    if (index && same_name(*snapshot_.snapshotType, "increment")) {
      *kind = static_cast<uint32_t>(XmlDocumentMode::kIncrementSnapshot);
    }
    const std::string& type = *snapshot_.snapshotType;
    // Cut to the size of the header's array, with one byte kept for the terminator.
    const size_t length = std::min(type.size(), sizeof(header.snapshotType) - 1);
    std::copy_n(type.data(), length, header.snapshotType);
    header.snapshotType[length] = '\0';
  }
  header.publisher = copy_or_null(snapshot_.publisher);
  header.timestamp = copy_or_null(snapshot_.timestamp);
  header.fromVersion = copy_or_null(snapshot_.fromVersion);
  header.versionName = copy_or_null(snapshot_.versionName);
  if (snapshot_.versionName) {
    unsigned first = 0, second = 0, third = 0;
    // All three hexadecimal fields must be read, and the middle one is the version number:
    // RVXSR00000001_0000002A_00000003 gives 42. Any other form gives 0.
    const bool fits =
        sscanf(snapshot_.versionName->c_str(), "RVXSR%08X_%08X_%08X", &first, &second, &third) == 3;
    header.versionNumber = fits ? second : 0;
  }
  // Like snapshotType and versionNumber, this field is written only when the instruction supplied
  // its source, so the caller should initialise the header first.
  if (snapshot_.namespace_) header.namespace_ = Xml_DupText(*snapshot_.namespace_);
  header.versionTime = snapshot_.versionTime;
  header.insertCount = snapshot_.insertCount;
  header.updateCount = snapshot_.updateCount;
  header.deleteCount = snapshot_.deleteCount;
  // Tests the kind as adjusted above, so for a full snapshot the context's table size replaces the
  // insert count read from the instruction.
  if (*kind == static_cast<uint32_t>(XmlDocumentMode::kFullSnapshot) && context_) {
    header.insertCount = context_->oidTableSize;
  }
}

RvXMLSTS InterpXMLParser::loadObject() {
  // Without a loader the object counts as loaded and its chain is left untouched. With one, both
  // the run state and the context must be set.
  return loader_ ? loader_(*run_, *context_) : RVXML_SUCCESS;
}

RvXMLSTS InterpXMLParser::deliverObject() { return Xml_NextObjectRep(*run_, *context_, *target_); }

RvXMLSTS InterpXMLParser::batchObject(bool* handed) {
  *handed = !context_->chain.empty();
  const RvXMLSTS status = Xml_AddToParsedBatch(*run_, std::move(context_->chain));
  // A moved-from chain has no guaranteed content, so it is cleared explicitly for the next object
  // to start empty, whatever the status.
  context_->chain.clear();
  return status;
}

}  // namespace rv
