// The tokens of XML data documents and document type definitions.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rv {

// LEXICAL_ERROR holds characters that no token of the lexer's mode begins with; EN is a line feed
// in content.
#define RV_XML_TOKENS(X)            \
  X(Eof)                            \
  X(LEXICAL_ERROR)                  \
  /* Tags and the prolog. */        \
  X(NAME)                           \
  X(RVPRIMARYKEY)                   \
  X(EQ)                             \
  X(TAGHEADER)                      \
  X(ENDTAGHEADER)                   \
  X(TAGFOOTER)                      \
  X(EMPTYTAGFOOTER)                 \
  X(S_QUOT)                         \
  X(D_QUOT)                         \
  X(ATTVALUE_S)                     \
  X(ATTVALUE_D)                     \
  /* The XML declaration. */        \
  X(XMLDECL_START)                  \
  X(XMLDECL_END)                    \
  X(VERSION)                        \
  X(ENCODING)                       \
  X(SDDECL)                         \
  X(YES_NO)                         \
  X(QUOT)                           \
  X(DECL_DATA)                      \
  /* Processing instructions. */    \
  X(PI_START)                       \
  X(PI_TARGET)                      \
  X(SPACE)                          \
  X(NEW_LINE)                       \
  X(PI_CHAR)                        \
  X(PI_CHAR2)                       \
  X(PI_CHAR3)                       \
  X(PI_END)                         \
  /* Document type declarations. */ \
  X(DOCTYPE_START)                  \
  X(DOCTYPE_END)                    \
  X(L_BRACK)                        \
  X(R_BRACK)                        \
  X(ELEMENT_START)                  \
  X(ELEMENT_END)                    \
  X(ATTLIST_START)                  \
  X(ATTLIST_END)                    \
  X(SYSTEM)                         \
  X(EMPTY)                          \
  X(ANY)                            \
  X(PCDATA)                         \
  X(L_PAR)                          \
  X(R_PAR)                          \
  X(COMMA)                          \
  X(QUESTION)                       \
  X(STAR)                           \
  X(PLUS)                           \
  X(OR)                             \
  X(STRING_TYPE)                    \
  X(ID_TYPE)                        \
  X(IDREF_TYPE)                     \
  X(IDREFS_TYPE)                    \
  X(ENTITY_TYPE)                    \
  X(ENTITIES_TYPE)                  \
  X(NMTOKEN_TYPE)                   \
  X(NMTOKENS_TYPE)                  \
  X(REQUIRED_DECL)                  \
  X(IMPLIED_DECL)                   \
  X(FIXED_DECL)                     \
  /* Content. */                    \
  X(CHARDATA)                       \
  X(EN)                             \
  X(ENTITY_AMP)                     \
  X(ENTITY_LT)                      \
  X(ENTITY_GT)                      \
  X(ENTITY_APOS)                    \
  X(ENTITY_QUOT)

// The order of the list matters: XMLParser::Content subtracts ENTITY_AMP from the token it meets
// to index its table of characters, so the five ENTITY_ tokens must stay adjacent and in the order
// AMP, LT, GT, APOS, QUOT. The uint8_t base leaves room for 256 types.
enum class TokenType : uint8_t {
// Turns each X(name) of the list into an enumerator and a comma; the comma after the last one is
// allowed in an enum. The macro is undefined right after use, so that another expansion of the
// list can define its own.
#define RV_XML_TOKEN(name) name,
  RV_XML_TOKENS(RV_XML_TOKEN)
#undef RV_XML_TOKEN
};

// The name of a token type, as above.
std::string_view TokenName(TokenType type);

// One token as XMLTokenBuffer holds it: stored from the lexer, then moved out whole by Consume, so
// that its text need not be copied on the way to XMLParser::Take.
struct SimpleToken {
  // The buffer's window starts out filled with such default tokens, but LT stores a lexer token in
  // a slot before it returns that slot, so they are not mistaken for the end of input.
  TokenType type = TokenType::Eof;
  std::string text;
  // Becomes the parser's errorLine when it fails at this token, and its current line once the
  // token is taken.
  uint32_t line = 0;
};

}  // namespace rv
