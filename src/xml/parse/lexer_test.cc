/*
 * Checks the lexer by the tokens it hands out. A table of small inputs is turned into strings by
 * tokens_of and compared with the expected listing, errors included. Two further tests check what
 * a table shows badly: a token of a megabyte with its line number, and a file whose bytes must
 * come back unchanged.
 */
#include "xml/parse/lexer.h"

#include <gtest/gtest.h>

#include <string>

namespace rv {
namespace {

// The tokens of `text` read from the first mode, as "TYPE" or "TYPE:text", up to the end.
std::string tokens_of(const std::string& text) {
  XmlStringInput input(text.c_str());
  XMLLexer lexer(input);
  // Many rows hold errors on purpose. Silencing the messages does not hide them, as each error
  // outside a comment still comes as a token.
  lexer.SetDiagnostics(nullptr);
  std::string shown;
  // The bound turns a lexer that stops moving forward into a wrong string, and so a failed
  // comparison, instead of a hang.
  for (int i = 0; i < 100; ++i) {
    const SimpleToken token = lexer.NextToken();
    if (token.type == TokenType::Eof) break;
    if (!shown.empty()) shown += ' ';
    shown += TokenName(token.type);
    // A lone line feed is left out, so EN shows as its bare name. Other text is shown as it is: a
    // SPACE token holding one blank gives "SPACE: ", and with the separator after it the expected
    // strings have two blanks there.
    if (!token.text.empty() && token.text != "\n") shown += ":" + token.text;
  }
  return shown;
}

struct Case {
  const char* input;
  const char* tokens;
};

// Each row starts with a new lexer in the first mode, so an input must lead to the mode it tests:
// content needs a tag such as "<a>" before it. Rows with errors also fix how reading goes on
// afterwards.
TEST(XmlLexer, TokensOfEachMode) {
  const Case cases[] = {
      // The XML declaration, and what only looks like one.
      {"<?xml version=\"1.0\" encoding='UTF-8'?>",
       "XMLDECL_START:<?xml VERSION:version EQ:= QUOT:\" DECL_DATA:1.0 QUOT:\" "
       "ENCODING:encoding EQ:= QUOT:' DECL_DATA:UTF-8 QUOT:' XMLDECL_END:?>"},
      {"<?XML a?>", "PI_START:<? PI_TARGET:XML SPACE:  PI_CHAR:a PI_END:?>"},
      {"<?xsl a?>", "LEXICAL_ERROR:<?x NAME:sl NAME:a LEXICAL_ERROR:? TAGFOOTER:>"},
      // Instruction data: a blank before every "?" and ">" inside it.
      {"<?rv_xml a?b c>d?>",
       "PI_START:<? PI_TARGET:rv_xml SPACE:  PI_CHAR:a PI_CHAR2:?b PI_CHAR:c PI_CHAR3:> "
       "PI_CHAR:d PI_END:?>"},
      {"<?rv_xml?>", "PI_START:<? PI_TARGET:rv_xml LEXICAL_ERROR:? LEXICAL_ERROR:>"},
      // Tags: names may begin with "_", keywords in any case, values over lines.
      {"<_a rvPrimaryKey='yes' rvprimarykeys=\"x\ny\"/>",
       "TAGHEADER:< NAME:_a RVPRIMARYKEY:rvPrimaryKey EQ:= S_QUOT:' ATTVALUE_S:yes S_QUOT:' "
       "NAME:rvprimarykeys EQ:= D_QUOT:\" ATTVALUE_D:x\ny D_QUOT:\" EMPTYTAGFOOTER:/>"},
      {"<a b=c>", "TAGHEADER:< NAME:a NAME:b EQ:= LEXICAL_ERROR:c LEXICAL_ERROR:>"},
      {"<a b=\"\"/>", "TAGHEADER:< NAME:a NAME:b EQ:= D_QUOT:\" D_QUOT:\" EMPTYTAGFOOTER:/>"},
      {"<a b=\"x&y\">",
       "TAGHEADER:< NAME:a NAME:b EQ:= D_QUOT:\" ATTVALUE_D:x LEXICAL_ERROR:& "
       "ATTVALUE_D:y D_QUOT:\" TAGFOOTER:>"},
      // Content: the five entities and nothing else; carriage returns are text.
      {"<a>x&amp;&lt;&gt;&apos;&quot;y\r\n</a>",
       "TAGHEADER:< NAME:a TAGFOOTER:> CHARDATA:x ENTITY_AMP:&amp; ENTITY_LT:&lt; "
       "ENTITY_GT:&gt; ENTITY_APOS:&apos; ENTITY_QUOT:&quot; CHARDATA:y\r EN "
       "ENDTAGHEADER:</ NAME:a TAGFOOTER:>"},
      {"<a>caf&#233;</a>",
       "TAGHEADER:< NAME:a TAGFOOTER:> CHARDATA:caf LEXICAL_ERROR:& "
       "CHARDATA:#233; ENDTAGHEADER:</ NAME:a TAGFOOTER:>"},
      {"<a>&am;</a>",
       "TAGHEADER:< NAME:a TAGFOOTER:> LEXICAL_ERROR:&am CHARDATA:; "
       "ENDTAGHEADER:</ NAME:a TAGFOOTER:>"},
      {"<a><![CDATA[x]]></a>",
       "TAGHEADER:< NAME:a TAGFOOTER:> LEXICAL_ERROR:<! CHARDATA:[CDATA[x]]> "
       "ENDTAGHEADER:</ NAME:a TAGFOOTER:>"},
      // Comments are dropped wherever they may stand; "--" inside one is only reported.
      {"<!-- a - b -- c\n\r-->\n<a><!--x-->b</a>",
       "TAGHEADER:< NAME:a TAGFOOTER:> CHARDATA:b ENDTAGHEADER:</ NAME:a TAGFOOTER:>"},
      {"<!-- no end", "LEXICAL_ERROR:<!--"},
      // Declarations, their keywords only in upper case.
      {"<!DOCTYPE r [<!ELEMENT r (#PCDATA|a)*><!ATTLIST r b IDREFS #IMPLIED c IDREFSX 'v'>]>",
       "DOCTYPE_START:<!DOCTYPE NAME:r L_BRACK:[ ELEMENT_START:<!ELEMENT NAME:r L_PAR:( "
       "PCDATA:#PCDATA OR:| NAME:a R_PAR:) STAR:* ELEMENT_END:> ATTLIST_START:<!ATTLIST NAME:r "
       "NAME:b IDREFS_TYPE:IDREFS IMPLIED_DECL:#IMPLIED NAME:c NAME:IDREFSX S_QUOT:' "
       "ATTVALUE_S:v S_QUOT:' ATTLIST_END:> R_BRACK:] DOCTYPE_END:>"},
      {"<!DOCTYPE r SYSTEM \"r.dtd\">",
       "DOCTYPE_START:<!DOCTYPE NAME:r SYSTEM:SYSTEM LEXICAL_ERROR:\" NAME:r.dtd "
       "LEXICAL_ERROR:\" DOCTYPE_END:>"},
      // A comment inside a declaration returns to it, and the declaration to the DOCTYPE.
      {"<!DOCTYPE r [<!ELEMENT r <!-- c --> ANY><!ELEMENT s EMPTY>]>",
       "DOCTYPE_START:<!DOCTYPE NAME:r L_BRACK:[ ELEMENT_START:<!ELEMENT NAME:r ANY:ANY "
       "ELEMENT_END:> ELEMENT_START:<!ELEMENT NAME:s EMPTY:EMPTY ELEMENT_END:> R_BRACK:] "
       "DOCTYPE_END:>"},
  };
  // The input is added to the message so that a failure names its row, and EXPECT_EQ lets the
  // other rows run.
  for (const Case& c : cases) EXPECT_EQ(tokens_of(c.input), c.tokens) << c.input;
}

TEST(XmlLexer, OneTokenHoldsAnyLengthAndEveryLineFeedCounts) {
  const std::string text(1 << 20, 'x');
  const std::string document = "<a v=\"1\n2\">\n" + text + "</a>";
  XmlStringInput input(document.c_str());
  XMLLexer lexer(input);
  // Seven tokens: "<", "a", "v", "=", the opening quote, the value and the closing quote. The
  // value is one token although it holds a line feed.
  for (int i = 0; i < 7; ++i) lexer.NextToken();  // up to the value's closing quote
  EXPECT_EQ(lexer.NextToken().type, TokenType::TAGFOOTER);
  EXPECT_EQ(lexer.NextToken().type, TokenType::EN);
  const SimpleToken long_text = lexer.NextToken();
  EXPECT_EQ(long_text.type, TokenType::CHARDATA);
  // Compared inside EXPECT_TRUE so that a failure prints the length and not two texts of 1,048,576
  // characters.
  EXPECT_TRUE(long_text.text == text) << long_text.text.size();
  EXPECT_EQ(long_text.line, 3u);
}

TEST(XmlLexer, ReadsAFileInBlocksWithoutChangingBytes) {
  std::string document = "<a>";
  for (int i = 0; i < 30000; ++i) document += "line\r\n";
  document += "</a>";
  // The C library opens tmpfile in binary mode, so no "\r\n" is translated on the way. The
  // document is 3 + 30000 * 6 + 4 = 180007 bytes.
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  fwrite(document.data(), 1, document.size(), file);
  // Needed between writing and reading the same stream, and it puts the position back to the first
  // byte.
  rewind(file);
  XmlFileInput input(file);
  XMLLexer lexer(input);
  std::string text;
  for (SimpleToken token = lexer.NextToken(); token.type != TokenType::Eof;
       token = lexer.NextToken()) {
    // Each line comes in two tokens, "line\r" and "\n", and both are needed to rebuild the bytes.
    if (token.type == TokenType::CHARDATA || token.type == TokenType::EN) text += token.text;
  }
  fclose(file);
  // Leaves out the 3 characters of "<a>" and the 4 of "</a>".
  EXPECT_EQ(text, document.substr(3, document.size() - 7));
  // Starts at 1 and adds 30000 line feeds. The file is closed by now, but line() only returns a
  // counter.
  EXPECT_EQ(lexer.line(), 30001u);
}

}  // namespace
}  // namespace rv
