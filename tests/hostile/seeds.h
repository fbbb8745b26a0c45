// Sound inputs of each kind, and the pieces of text that their formats give a meaning to.

#pragma once

#include <string>
#include <vector>

namespace rv::test {

// Covers the layouts that a configuration line may take: an indented key, a space before the
// colon, a comment behind a value, two paths joined by `|`, sizes in K, M and G, a fraction and a
// range. PATH stands twice, so a repeated key is among the sound cases. ConfigurationFiles asserts
// that cfg_parse_config accepts this text as it is, so a line added here must be valid, or the
// test ends before its first damaged input.
inline const std::string kConfigurationSeed =
    "# a database of the tests\n"
    "NAME: db\n"
    "  PATH: $RAVONEL_HOME/datafiles | $RAVONEL_HOME/mirror 2G\n"
    "PATH : /tmp/second 100M\n"
    "PAGESIZ: 16K\n"
    "CACHESIZ: 64M   # in memory\n"
    "MINPAGEFILL: 0.75\n"
    "AUTOCOLLECTFREQ: 60\n"
    "PORTS: 7000-7010\n"
    "SECURITY: 1\n"
    "OBJTABLESIZ: 8M\n"
    "DATEXTENDSIZ: 16\n";
// The Mutator picks from the list with equal chance and inserts the piece whole at a random
// offset. Beside the separators and units stand values at the limits of number parsing:
// 99999999999999999999 does not fit in 64 bits, 1e999 is beyond a double, and 65536-1 is a range
// that runs backwards from one above the largest 16-bit number. $NOSUCH sits next to
// $RAVONEL_HOME, the variable that the test does set.
inline const std::vector<std::string> kConfigurationPieces = {":",
                                                              "#",
                                                              "\n",
                                                              " ",
                                                              "-",
                                                              "$",
                                                              "$RAVONEL_HOME",
                                                              "$NOSUCH",
                                                              "K",
                                                              "M",
                                                              "G",
                                                              "T",
                                                              "P",
                                                              "0x",
                                                              "-1",
                                                              "99999999999999999999",
                                                              "1e999",
                                                              "PATH:",
                                                              "NAME:",
                                                              "PORTS:",
                                                              "CACHESIZ:",
                                                              "\r\n",
                                                              "\t",
                                                              "\\",
                                                              "\"",
                                                              "0.5",
                                                              "65536-1",
                                                              "/",
                                                              ".."};

// SqlSyntax parses these without a server, so the classes they name need not exist, but it asserts
// that each one parses before it damages any. Adjacent literals join into one statement: the comma
// ends an entry, and a missing one would merge two statements. Blanks at the ends of the literals
// keep words apart across the joins. In the entry full of operators, `- -0x1f` needs its blank,
// because `--` starts a comment in SQL. Splices cut from one entry to another, so a construct
// added here also turns up behind the beginnings of the others.
inline const std::vector<std::string> kSqlSeeds = {
    "select * from Person",
    "SELECT PARALLEL (4) DISTINCT p.*, NULL AS nothing FROM ONLY ns.Person AS p, Company c "
    "WHERE a = 1 GROUP BY a, p.b HAVING count(*) > 1 ORDER BY a DESC, b LIMIT 10 OFFSET 2",
    "SELECT a FROM (A JOIN B ON (A.b = B.OID)) NATURAL INNER JOIN C c ON (A.c) = c.OID",
    "SELECT -a + +b * ~-c / 2 % 3 & 4 | 5 ^ 6 << 7 >> 8 - -0x1f, .5, 5., 1e-3, (a AS ns.C).m(1), "
    "p.friends.(ONLY Employee).name, ns.C::m() FROM T",
    "SELECT 'a', N'b', _UTF8'c', X'0aFF', TRUE, DATE '2010-01-02', "
    "TIMESTAMP '2010-01-02 03:04:05' AT UTC, INTERVAL '1 02:03:04', CURRENT_TIMESTAMP FROM T",
    "SELECT CAST(a AS NUMERIC(10, 2)), LIST(INTEGER)(1, 2), EXTRACT(year FROM t), "
    "LOOKUP(ns.C, 'k') FROM T WHERE a IN (1, 2) AND a NOT BETWEEN 1 AND 2 "
    "AND a NOT LIKE 'a\\%' ESCAPE '\\' AND p IS OF (ONLY A, B) AND ENTRY_POINT(ns.d) = 'k'",
    "INSERT INTO T (a, b, c) VALUES (1, DEFAULT, NULL) RETURNING REF(T) INTO s",
    "UPDATE T t SET t.a = a + 1, r = SELECTION(s) WHERE a < 2",
    "DELETE FROM T WHERE a >= 1",
    "CREATE CLASS IF NOT EXISTS ns.C UNDER A, B (a INT DEFAULT -1 NOT NULL, "
    "b TEXT(64K) CHARACTER SET UTF8 NULL, d LIST(NVARCHAR(8), 3), "
    "r READONLY REFERENCES SET (D) CARDINALITY (0, -1) INVERSE D.s, CONSTRAINT k PRIMARY KEY (a))",
    "CREATE UNIQUE INDEX i ON C (a DESC 20, b)",
    "CREATE STATIC METHOD m (IN a INTEGER, b ns.C) RETURNS TABLE(a INTEGER, c DATE) FOR C "
    "BEGIN SELECT a, b, c FROM C; END",
    "BEGIN DECLARE a, b INTEGER DEFAULT 0; DECLARE c CONDITION FOR 77; "
    "DECLARE EXIT HANDLER FOR c, DIVISION_BY_ZERO RESIGNAL; outer: LOOP LEAVE outer; END LOOP "
    "outer; w: WHILE a < 1 DO ITERATE w; END WHILE; REPEAT SET l[a] = l[b]; UNTIL a > 1 END "
    "REPEAT; FOR o AS SELECT REF(t) FROM T t DO o.m(1); END FOR; IF NOT a = 1 THEN RETURN; "
    "ELSE RETURN a; END IF; SIGNAL c SET MESSAGE_TEXT = 'oh'; END",
    "CALL ns.C::m(1, C::other(2))",
    "ALTER CLASS C ADD ATTRIBUTE r (D)",
    "DROP INDEX IF EXISTS SCHEMA_OBJECT(CLASS, C) i",
};
inline const std::vector<std::string> kSqlPieces = {
    "(",          ")",          ",",
    "'",          "\"",         "--",
    "/*",         "*/",         ";",
    ".",          "::",         "SELECT ",
    " FROM ",     " WHERE ",    "(SELECT a FROM T)",
    " AND ",      " OR ",       " NOT ",
    "NULL",       "CAST(",      "LIST(",
    "X'",         "N'",         "0x",
    "1e999",      "-",          "99999999999999999999999999",
    "BEGIN ",     " END",       "CASE WHEN ",
    " THEN ",     "?",          "\\",
    "\xC3",       "\xFF",       "((((((((((",
    "))))))))))", "AS ",        "SELECTION(",
    "INTERVAL '", "TIMESTAMP '"};

inline const std::vector<std::string> kOdlPieces = {"{",
                                                    "}",
                                                    ";",
                                                    "<",
                                                    ">",
                                                    ",",
                                                    "::",
                                                    ".",
                                                    "\"",
                                                    "'",
                                                    "#",
                                                    "\n",
                                                    "/*",
                                                    "*/",
                                                    "//",
                                                    "interface ",
                                                    "module ",
                                                    "attribute ",
                                                    "relationship ",
                                                    "Set<",
                                                    "List<",
                                                    "inverse ",
                                                    "persistent",
                                                    "rv_index ",
                                                    "criteria {",
                                                    "Numeric(",
                                                    "99999999999999999999",
                                                    "-",
                                                    "1e999",
                                                    "\\u",
                                                    "String<",
                                                    "{Long, NULL}",
                                                    "(",
                                                    ")",
                                                    "=",
                                                    "TRUE"};

inline const std::vector<std::string> kXmlSeeds = {
    R"(<?xml version="1.0" encoding="UTF-8"?>
<?rv_xml version="2" container="yes" oid="yes" count="2" RvPrimaryKey="Book::isbn" RvIndex="ByIsbn"?>
<!DOCTYPE RvContainer [
  <!ELEMENT RvContainer (Book | Shelf)*>
  <!ELEMENT Book (isbn, title?, (tag | pages)*, Shelf?)>
  <!ATTLIST Book oid CDATA #REQUIRED state NMTOKEN 'new' refs IDREFS #IMPLIED>
  <!ELEMENT Empty EMPTY>
]>
<RvContainer>
<Book oid="11" state="old">
<isbn RvBasicType="RV_STRING" RvPrimaryKey="yes">0-13-110362-8</isbn>
<title RvBasicType="RV_TEXT">C &lt;&amp;&gt; &quot;&apos;</title>
<pages RvBasicType="RV_SHORT_LIST">272 274</pages>
<price RvBasicType="RV_NUMERIC">45.50</price>
<read RvBasicType="RV_DATE">1988-04-01</read>
<Shelf oid="12" RvRelationship="shelf"/>
<Book oid="13" RvRelationship="cites" RvAction="insert"/>
</Book>
<Shelf oid="12">
<label RvBasicType="RV_STRING" CharEncoding="UTF16">Lang\u00E4ges</label>
<scan RvBasicType="RV_BYTES" segment="1" segmentTotal="2">FFEE</scan>
<scan RvBasicType="RV_BYTES" segment="2" segmentTotal="2">DD</scan>
<none RvBasicType="RV_NULL"/>
</Shelf>
<Book xsrOid="13" RvAction="delete"/>
</RvContainer>
)",
    R"(<Person>
<name>Ada</name>
<Company RvRelationship="employer">
<name>Init &lt;ech&gt;</name>
<Address RvRelationship="site"><city>Paris</city></Address>
</Company>
</Person>
<!-- a comment -->
<Note>free text <b>bold</b> &quot;x&quot;</Note>
)",
};
// `&#xFFFFFFFF;` asks for a character far above 0x10FFFF, the last code point of Unicode, and the
// oid of 99999999999 is larger than 32 bits hold. The attribute pieces end in a blank, so that one
// inserted just before another attribute leaves the tag well formed and its value gets as far as
// being interpreted. `<!--` and `<![CDATA[` can swallow the rest of a document, and repeated
// copies of `<a>` nest elements that nothing closes.
inline const std::vector<std::string> kXmlPieces = {"<",
                                                    ">",
                                                    "/",
                                                    "&",
                                                    ";",
                                                    "=",
                                                    "\"",
                                                    "'",
                                                    "<!--",
                                                    "-->",
                                                    "<?",
                                                    "?>",
                                                    "</",
                                                    "/>",
                                                    "&amp;",
                                                    "&#233;",
                                                    "&#xFFFFFFFF;",
                                                    "<a>",
                                                    "</a>",
                                                    "<![CDATA[",
                                                    "]]>",
                                                    "RvRelationship=\"r\" ",
                                                    "oid=\"99999999999\" ",
                                                    "RvBasicType=\"RV_NUMERIC\" ",
                                                    "RvBasicType=\"RV_DATE_LIST\" ",
                                                    "segment=\"-1\" ",
                                                    "<!DOCTYPE",
                                                    "<!ELEMENT",
                                                    "<!ATTLIST",
                                                    "#PCDATA",
                                                    "(",
                                                    ")",
                                                    "\xC3",
                                                    "\xFF"};

// One text for each of the delimiters comma, semicolon and tab. Between them they hold fields in
// double and single quotes, a doubled quote inside a quoted field, CRLF line ends, a row of empty
// fields and, in the second, a quote that stays open to the end. CsvData draws the delimiter and
// the quote on their own, so a text is often scanned with a delimiter that it was not written for.
// It does not check the undamaged texts first, so an entry may be faulty by design.
inline const std::vector<std::string> kCsvSeeds = {
    "name,age,since,balance,active,notes\n"
    "\"Ada\",36,2001-02-03,12.5N,TRUE,\"said \"\"hi\"\"\"\n"
    "Grace,NULL,2001-02-03 04:05:06,-3.25N,no,null\n"
    "'Linus',1e3,30 00:00:00,0x10,yes,nullelt\n",
    "a;b;c\r\n1;2;3\r\n;;\r\n\"open\n",
    "x\ty\n1.5\t\"tab\tinside\"\n",
};
// The NUL is built with a count, because a "\0" literal would convert to an empty string. It gets
// through to the scanner, as CsvData passes the text with its size, and into the file that
// CsvImports writes, as a std::string is written at full length. The other control characters are
// ones that a scanner may or may not take for blanks. `12N` and `-3.25N` follow the form of the
// balance column in the seeds, so they can land where a number is expected.
inline const std::vector<std::string> kCsvPieces = {",",
                                                    ";",
                                                    "\t",
                                                    "\"",
                                                    "'",
                                                    "\n",
                                                    "\r",
                                                    "\v",
                                                    "\f",
                                                    "\a",
                                                    "\b",
                                                    std::string(1, '\0'),
                                                    "NULL",
                                                    "TRUE",
                                                    "12N",
                                                    "-3.25N",
                                                    "2001-02-03",
                                                    "1e999",
                                                    "99999999999999999999",
                                                    "\xFF"};

}  // namespace rv::test
