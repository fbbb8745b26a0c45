/*
 * Reads tokens by recursive descent and turns them into hook calls; a SyntaxError thrown at any
 * level is caught in Guarded and shows as errorFlag and errorLine. A stream is opened by
 * streamProlog, then containerStart if its objects are wrapped, and read by one nextObject or
 * nextObjectForBatch per object; document and dtdDocument do their whole job in one call. depth_
 * and open_ follow the nesting and decide which hook a tag reaches: the container's tags reach no
 * start or end hook, an object's reach onObjectStart, deeper ones onChildStart.
 */
#include "xml/parse/parser.h"

#include "runtime/text.h"

namespace rv {
namespace {

using enum TokenType;

// Data of one processing instruction; more is refused, not kept.
constexpr size_t kMaxInstructionText = 1 << 20;

}  // namespace

template <class Rule>
void XMLParser::Guarded(Rule rule) {
  // Nothing here clears errorFlag, so after one failure each later entry rule returns at once.
  // Only SyntaxError is caught below; an exception of another type, from a hook for instance,
  // passes through to the caller.
  if (errorFlag) return;
  try {
    rule();
  } catch (const SyntaxError&) {
  }
}

void XMLParser::Fail() { Fail(tokens_.LT(1).line); }

void XMLParser::Fail(uint32_t line) {
  errorFlag = 1;
  errorLine = line;
  throw SyntaxError{};
}

std::string XMLParser::Take(TokenType type) {
  // Fails before consuming, so errorLine is the line of the unexpected token.
  if (tokens_.LA(1) != type) Fail();
  SimpleToken token = tokens_.Consume();
  line_ = token.line;
  return std::move(token.text);
}

// Entry rules.

void XMLParser::document() {
  Guarded([&] {
    recording_ = false;
    depth_ = 1;
    if (Is(XMLDECL_START) || Is(DOCTYPE_START)) Prolog();
    Body();
  });
}

void XMLParser::streamProlog() {
  Guarded([&] {
    recording_ = false;
    depth_ = 1;
    if (Is(XMLDECL_START) || Is(DOCTYPE_START)) Prolog();
    // The container's start tag has to be read at level 0 to stay clear of onObjectStart; StartTag
    // then raises depth_ to 1 for the objects.
    if (top_container) depth_ = 0;
  });
}

void XMLParser::containerStart() {
  Guarded([&] {
    if (!(Is(TAGHEADER) && tokens_.LA(2) == NAME)) Fail();
    // False means an empty-element container: no object can follow, so the end of input is taken
    // here.
    if (!StartTag()) {
      SkipText();
      Take(Eof);
      endOfInput = 1;
    }
    SkipText();
    // The container's own attributes and line feeds went to the same hooks as those of an object;
    // without this they would mix with the first object's nodes.
    clearParseNodes();
  });
}

// At the end of the container, or of a document without one: takes the end and says so.
bool XMLParser::AtEndOfObjects() {
  if (top_container ? !Is(ENDTAGHEADER) : !Is(Eof)) return false;
  if (top_container) ContainerEnd();
  endOfInput = 1;
  onEndOfDocument(false);
  loadStatus = RVXML_ENDOFSTREAM;
  return true;
}

void XMLParser::nextObject() {
  Guarded([&] {
    if (AtEndOfObjects()) return;
    Element();
    SkipText();
    // Reached only once the object's end tag has been read: a syntax error inside the object
    // throws past this line, and nothing is delivered.
    loadStatus = deliverObject();
    clearParseNodes();
    // Looking ahead lets endOfInput arrive together with the last object. Without a container the
    // end token is only peeked at, so a further call still finds it in AtEndOfObjects and gives
    // RVXML_ENDOFSTREAM.
    if (top_container && Is(ENDTAGHEADER)) {
      ContainerEnd();
      onEndOfDocument(false);
    } else if (!top_container && Is(Eof)) {
      endOfInput = 1;
    }
  });
}

void XMLParser::nextObjectForBatch() {
  Guarded([&] {
    if (AtEndOfObjects()) return;
    Element();
    SkipText();
    bool handed = false;
    // What batchObject reports in `handed` goes on to onEndOfDocument as its keep argument. Unlike
    // nextObject, this rule does not call clearParseNodes afterwards.
    loadStatus = batchObject(&handed);
    if (top_container && Is(ENDTAGHEADER)) {
      ContainerEnd();
      onEndOfDocument(handed);
    } else if (!top_container && Is(Eof)) {
      endOfInput = 1;
    }
  });
}

void XMLParser::dtdDocument() {
  Guarded([&] {
    // Makes ElementDecl and AttlistDecl pass on what they read; in a data document the same
    // declarations are parsed and then dropped.
    recording_ = true;
    if (Is(XMLDECL_START)) XmlDecl();
    DoctypeDecl();
    Take(Eof);
    recording_ = false;
    onEndOfDocument(true);
  });
}

// The prolog and the declarations.

void XMLParser::Prolog() {
  if (Is(XMLDECL_START)) {
    XmlDecl();
    while (Is(PI_START)) Pi();
  }
  if (Is(DOCTYPE_START)) {
    DoctypeDecl();
    while (Is(PI_START)) Pi();
  }
}

void XMLParser::XmlDecl() {
  Take(XMLDECL_START);
  Take(VERSION);
  Take(EQ);
  Take(QUOT);
  onVersion(Take(DECL_DATA));
  Take(QUOT);
  if (Is(ENCODING)) {
    Skip();
    Take(EQ);
    Take(QUOT);
    Take(DECL_DATA);
    Take(QUOT);
  }
  if (Is(SDDECL)) {
    Skip();
    Take(EQ);
    Take(QUOT);
    Take(YES_NO);
    Take(QUOT);
  }
  Take(XMLDECL_END);
}

// The data reaches the hook with its items joined by single blanks.
void XMLParser::Pi() {
  Take(PI_START);
  const std::string target = Take(PI_TARGET);
  while (Is(SPACE) || Is(NEW_LINE)) Skip();
  std::string text;
  while (Is(PI_CHAR) || Is(PI_CHAR2) || Is(PI_CHAR3)) {
    if (!text.empty()) text += ' ';
    text += Take(tokens_.LA(1));
    // Tested after the append and with the joining blanks counted: exactly 1048576 bytes still
    // pass, and longer text fails before a hook sees it.
    if (text.size() > kMaxInstructionText) Fail();
  }
  Take(PI_END);
  if (target == "rv_xml") {
    onDataInstruction(text);
  } else {
    onOtherInstruction(target, text);
  }
}

void XMLParser::DoctypeDecl() {
  Take(DOCTYPE_START);
  std::string name = Take(NAME);
  if (Is(L_BRACK)) {
    Skip();
    while (Is(ELEMENT_START) || Is(ATTLIST_START)) {
      if (Is(ELEMENT_START)) {
        ElementDecl();
      } else {
        AttlistDecl();
      }
    }
    Take(R_BRACK);
  }
  doctypeName = std::move(name);
  Take(DOCTYPE_END);
  onDoctypeEnd();
}

void XMLParser::onElementDeclStart() {
  childNames.clear();
  contentKind = XmlContentKind::kPlain;
}

void XMLParser::onElementDeclDone() { childNames.clear(); }

void XMLParser::onAttlistStart() {
  attributeDefs.clear();
  attlistName.reset();
}

void XMLParser::onAttlistDone() { onAttlistStart(); }

void XMLParser::ElementDecl() {
  Take(ELEMENT_START);
  onElementDeclStart();
  const std::string name = Take(NAME);
  ContentSpec();
  Take(ELEMENT_END);
  // Has to come before onElementDeclDone, which empties childNames.
  if (recording_) recordElementDecl(name);
  onElementDeclDone();
}

void XMLParser::ContentSpec() {
  if (Is(ANY) || Is(EMPTY)) {
    Skip();
    return;
  }
  if (!Is(L_PAR)) Fail();
  const TokenType second = tokens_.LA(2);
  if (second == PCDATA) {
    Mixed();
    return;
  }
  if (second != NAME && second != L_PAR) Fail();
  ChoiceOrSeq(0);
  // A question mark keeps the kind found inside the group, while a star or plus overrides it: (a,
  // b)? stays kPlain, (a, b)+ becomes kChoice.
  if (Is(QUESTION)) {
    Skip();
  } else if (Is(STAR) || Is(PLUS)) {
    Skip();
    contentKind = XmlContentKind::kChoice;
  }
}

void XMLParser::Mixed() {
  Take(L_PAR);
  Take(PCDATA);
  if (!Is(OR)) {
    Take(R_PAR);
    contentKind = XmlContentKind::kPcdata;
    return;
  }
  while (Is(OR)) {
    Skip();
    childNames.push_back(Take(NAME));
  }
  Take(R_PAR);
  if (Is(STAR)) Skip();
  contentKind = XmlContentKind::kMixed;
}

void XMLParser::ChoiceOrSeq(int nesting) {
  // Bounds the recursion: nesting 0 to 63 is accepted, so the 65th parenthesis open at once fails.
  if (nesting >= static_cast<int>(kMaxDepth)) Fail();
  Take(L_PAR);
  ContentParticle(nesting);
  while (Is(OR) || Is(COMMA)) {
    if (Is(OR)) contentKind = XmlContentKind::kChoice;
    Skip();
    ContentParticle(nesting);
  }
  Take(R_PAR);
}

void XMLParser::ContentParticle(int nesting) {
  if (Is(L_PAR)) {
    ChoiceOrSeq(nesting + 1);
    if (Is(QUESTION) || Is(STAR) || Is(PLUS)) Skip();
    return;
  }
  std::string name = Take(NAME);
  if (Is(QUESTION)) {
    Skip();
  } else if (Is(STAR) || Is(PLUS)) {
    Skip();
    contentKind = XmlContentKind::kChoice;
  }
  // Names of nested groups join one flat list in reading order, repeats included: (a, (b | a))
  // gives a, b, a.
  childNames.push_back(std::move(name));
}

void XMLParser::AttlistDecl() {
  Take(ATTLIST_START);
  onAttlistStart();
  attlistName = Take(NAME);
  while (Is(NAME)) AttDef();
  Take(ATTLIST_END);
  if (recording_) recordAttlist();
  onAttlistDone();
}

void XMLParser::AttDef() {
  XmlAttributeDef definition;
  definition.name = Take(NAME);
  switch (tokens_.LA(1)) {
    case STRING_TYPE:
      definition.type = 1;
      break;
    case ID_TYPE:
      definition.type = 11;
      break;
    case IDREF_TYPE:
      definition.type = 12;
      break;
    case IDREFS_TYPE:
      definition.type = 13;
      break;
    case ENTITY_TYPE:
      definition.type = 14;
      break;
    case ENTITIES_TYPE:
      definition.type = 15;
      break;
    case NMTOKEN_TYPE:
      definition.type = 16;
      break;
    case NMTOKENS_TYPE:
      definition.type = 17;
      break;
    default:
      // Fail does not return, so control never leaves the switch without a type. An enumerated
      // type ends here too.
      Fail();
  }
  Skip();
  if (Is(REQUIRED_DECL)) {
    Skip();
    definition.defaultKind = 2;
  } else if (Is(IMPLIED_DECL)) {
    Skip();
    definition.defaultKind = 1;
  } else {
    // A fixed value is stored as an ordinary default of kind 10; that it was fixed is not kept.
    if (Is(FIXED_DECL)) Skip();
    definition.defaultValue = QuotedValue();
    definition.defaultKind = 10;
  }
  attributeDefs.push_back(std::move(definition));
}

// A value between quotes of one kind; it cannot be empty.
std::string XMLParser::QuotedValue() {
  if (Is(D_QUOT)) {
    Skip();
    std::string value = Take(ATTVALUE_D);
    Take(D_QUOT);
    return value;
  }
  Take(S_QUOT);
  std::string value = Take(ATTVALUE_S);
  Take(S_QUOT);
  return value;
}

// The body and its elements.

void XMLParser::Body() {
  if (!top_container) {
    if (!(Is(TAGHEADER) && tokens_.LA(2) == NAME) && !Is(Eof)) Fail();
    Objects();
    Take(Eof);
    onEndOfDocument(true);
    return;
  }
  depth_ = 0;
  if (!(Is(TAGHEADER) && tokens_.LA(2) == NAME)) Fail();
  const bool open = StartTag();
  SkipText();
  clearParseNodes();
  if (open) {
    Objects();
    ContainerEnd();
  } else {
    Take(Eof);
  }
  onEndOfDocument(true);
}

// Top-level objects of a whole document, each loaded as soon as it ends, until one fails.
void XMLParser::Objects() {
  while (Is(TAGHEADER) && loadStatus == RVXML_SUCCESS) {
    Element();
    SkipText();
    loadStatus = loadObject();
    clearParseNodes();
  }
}

void XMLParser::Element() {
  if (!(Is(TAGHEADER) && tokens_.LA(2) == NAME)) Fail();
  if (!StartTag()) return;
  Content();
  EndTag();
}

// Line feeds after a start tag are the element's text; after an empty-element or end tag they are
// dropped.
bool XMLParser::StartTag() {
  // open_ holds the ancestors, so with 64 elements open the next start tag fails, even that of an
  // empty element.
  if (open_.size() >= kMaxDepth) Fail();
  Take(TAGHEADER);
  std::string name = Take(NAME);
  if (depth_ == 1) {
    onObjectStart(name);
  } else if (depth_ > 1) {
    onChildStart(name);
  }
  Attributes();
  if (Is(EMPTYTAGFOOTER)) {
    Skip();
    // depth_ was not raised for this element, so it is tested as it stands; EndTag lowers it first
    // and then makes the same test.
    if (depth_ >= 1) onEndTag(name);
    while (Is(EN)) Skip();
    return false;
  }
  Take(TAGFOOTER);
  KeepLineFeeds();
  open_.push_back(std::move(name));
  ++depth_;
  return true;
}

void XMLParser::Attributes() {
  while (Is(NAME) || Is(RVPRIMARYKEY)) {
    if (Is(RVPRIMARYKEY)) {
      Skip();
      Take(EQ);
      if (equal_ignoring_case(QuotedValue(), "yes")) onPrimaryKeyMarker();
      continue;
    }
    onAttributeName(Take(NAME));
    Take(EQ);
    onAttributeValue(QuotedValue());
  }
}

void XMLParser::Content() {
  static const std::string kEntities[] = {"&", "<", ">", "'", "\""};
  for (;;) {
    switch (tokens_.LA(1)) {
      case TAGHEADER:
        Element();
        break;
      case CHARDATA:
      case EN:
        onCharacters(Take(tokens_.LA(1)));
        break;
      case ENTITY_AMP:
      case ENTITY_LT:
      case ENTITY_GT:
      case ENTITY_APOS:
      case ENTITY_QUOT: {
        const TokenType entity = tokens_.LA(1);
        Skip();
        // The enumerators' distance is the index: ENTITY_GT is 2 after ENTITY_AMP and picks the
        // third string.
        onCharacters(kEntities[static_cast<int>(entity) - static_cast<int>(ENTITY_AMP)]);
        break;
      }
      default:
        return;
    }
  }
}

void XMLParser::EndTag() {
  Take(ENDTAGHEADER);
  if (open_.empty() || !Is(NAME)) Fail();
  // This refers into the token buffer, so it may be used only until Take consumes the token.
  const std::string& name = tokens_.LT(1).text;
  if (name != open_.back()) {
    if (diagnostics()) {
      fprintf(diagnostics(), "start tag <%s> and end tag </%s> does not match.\n",
              open_.back().c_str(), name.c_str());
    }
    Fail();
  }
  // Closing the container takes depth_ from 1 to 0 and calls no hook; closing an object takes it
  // from 2 to 1 and calls onEndTag.
  --depth_;
  const std::string closed = Take(NAME);
  if (depth_ >= 1) onEndTag(closed);
  open_.pop_back();
  Take(TAGFOOTER);
  while (Is(EN)) Skip();
}

void XMLParser::ContainerEnd() {
  EndTag();
  SkipText();
  Take(Eof);
  endOfInput = 1;
}

void XMLParser::KeepLineFeeds() {
  while (Is(EN)) onCharacters(Take(EN));
}

void XMLParser::SkipText() {
  while (Is(CHARDATA) || Is(EN)) Skip();
}

}  // namespace rv
