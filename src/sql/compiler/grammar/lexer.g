// The tokens of SQL. The lexer reads the statement in upper case; scanner.cc takes the text of a
// token from what the caller wrote.
//
// In a pattern, blanks mean nothing, { } is an optional part and @ is the end of the text. The
// longest match wins, then the earlier pattern. There is no backing up: what begins a token and
// does not finish it is invalid.

#header <<
#include "sql/compiler/grammar/rule_support.h"
using namespace rv;
>>

#lexmember <<
protected:
  virtual void PushMode(int mode) = 0;
  virtual void PopMode() = 0;
  virtual void CountLine() = 0;
>>

// -- The first word, which decides how the rest is read

#lexclass START
#token Eof "@"
#token "[\ \t\r]+" << skip(); >>
#token "\n" << skip(); CountLine(); >>
#token "\-\-" << skip(); PushMode(LINE_COMMENT); >>
#token "/\*" << skip(); PushMode(BLOCK_COMMENT); >>
#token PK_SEMI_COLON ";"
#token PK_ALTER "ALTER" << PushMode(STATEMENT); >>
#token PK_BEGIN "BEGIN" << PushMode(STATEMENT); >>
#token PK_CALL "CALL" << PushMode(STATEMENT); >>
#token PK_COMPILE "COMPILE" << PushMode(STATEMENT); >>
#token PK_CREATE "CREATE" << PushMode(STATEMENT); >>
#token PK_DELETE "DELETE" << PushMode(STATEMENT); >>
#token PK_DROP "DROP" << PushMode(STATEMENT); >>
#token PK_INSERT "INSERT" << PushMode(STATEMENT); >>
#token PK_SELECT "SELECT" << PushMode(STATEMENT); >>
#token PK_UPDATE "UPDATE" << PushMode(STATEMENT); >>
#token PK_COMMIT "COMMIT" << PushMode(COMMAND); >>
#token PK_ROLLBACK "ROLLBACK" << PushMode(COMMAND); >>
#token PK_SET "SET" << PushMode(COMMAND); >>
#token PK_EVENT "EVENT" << PushMode(EVENT_COMMAND); >>

// -- Comments

#lexclass LINE_COMMENT
#token "(~[\n])* \n" << skip(); CountLine(); PopMode(); >>
// One on the last line ends with the text.
#token Eof "(~[\n])* @"

#lexclass BLOCK_COMMENT
#token "\n" << skip(); CountLine(); >>
#token "\*/" << skip(); PopMode(); >>
#token "\* | ~[\*\n]+" << skip(); >>

// -- What follows an opening quote, up to and with the closing one. A newline there counts no line.

#lexclass QUOTED_NAME
#token PK_QUOTED_NAME "(~[\"] | \"\")* \" | (~[\"] | \\\")* \"" << PopMode(); >>

#lexclass QUOTED_TEXT
#token PK_TEXT_QUOTE "(~['\\] | '' | \\[\%'\\_ABFNRTV] | \\U [0-9A-F][0-9A-F][0-9A-F][0-9A-F])* '"
  << PopMode(); >>

// -- After a dot or two colons, where a keyword is a name

#lexclass MEMBER
#token "[\ \t]+" << skip(); >>
#token "\n" << skip(); CountLine(); >>
#token "\"" << skip(); PopMode(); PushMode(QUOTED_NAME); >>
#token PK_ASTERISK "\*" << PopMode(); >>
#token PK_O_PAR "\(" << PopMode(); >>
#token PK_ENTRY_POINT "ENTRY_POINT" << PopMode(); >>
#token PK_NAME "[A-Z#$_] [A-Z0-9#$_]*" << PopMode(); >>

// -- After ESCAPE

#lexclass ESCAPE_CHARACTER
#token "[\ \t\r]+" << skip(); >>
#token "\n" << skip(); CountLine(); >>
#token PK_QUOTED_ESC "' ~[\ \t\n] '" << PopMode(); >>

// -- EVENT

#lexclass EVENT_COMMAND
#token "[\ \t\r]+" << skip(); >>
#token "\n" << skip(); CountLine(); >>
#token "\-\-" << skip(); PushMode(LINE_COMMENT); >>
#token "/\*" << skip(); PushMode(BLOCK_COMMENT); >>
#token PK_SEMI_COLON ";"
#token PK_SIGN "[\+\-]"
#token PK_NUM_INT "[0-9]+"
#token PK_NOTIFY "NOTIFY"
#token PK_SUBSCRIBE "SUBSCRIBE"
#token PK_UNSUBSCRIBE "UNSUBSCRIBE"
#token PK_WAIT "WAIT"

// -- SET, COMMIT and ROLLBACK

#lexclass COMMAND
#token "[\ \t\r]+" << skip(); >>
#token "\n" << skip(); CountLine(); >>
#token "\-\-" << skip(); PushMode(LINE_COMMENT); >>
#token "/\*" << skip(); PushMode(BLOCK_COMMENT); >>
#token "\"" << skip(); PushMode(QUOTED_NAME); >>
#token PK_SEMI_COLON ";"
#token PK_COMMA ","
#token PK_DOT "."
#token PK_SLASH "/" << PushMode(PASSWORD); >>
#token PK_AT "\@"
#token PK_MINUS "\-"
#token PK_U_INT "[0-9]+ {[KM]} | [KM]"
#token PK_ACCESS_FOR_UPDATE "ACCESS_FOR_UPDATE"
#token PK_AS "AS"
#token PK_CONNECTION "CONNECTION"
#token PK_CONNECTION_OPTION "CONNECTION_OPTION"
#token PK_CURRENT "CURRENT"
#token PK_CURRENT_NAMESPACE "CURRENT_NAMESPACE"
#token PK_DATA_ACCESS_MODE "DATA_ACCESS_MODE"
#token PK_DATA_DEFINITION "DATA_DEFINITION"
#token PK_DATA_MODIFICATION "DATA_MODIFICATION"
#token PK_DATA_READONLY "DATA_READONLY"
#token PK_DEFAULT "DEFAULT"
#token PK_DEFAULT_ACCESS "DEFAULT_ACCESS"
#token PK_EXPLAIN "EXPLAIN"
#token PK_EXPLAIN_ON "ON"
#token PK_LOCKING_POLICY "LOCKING_POLICY"
#token PK_LOCK_WAIT_TIME "LOCK_WAIT_TIME"
#token PK_MEMORY_QUOTA "MEMORY_QUOTA"
#token PK_NO_WAIT "NO_WAIT"
#token PK_OFF "OFF"
#token PK_ONLY "ONLY"
#token PK_OPTIMIZE "OPTIMIZE"
#token PK_OPT_DIRECT "DIRECT"
#token PK_OPT_IGNORE "IGNORE"
#token PK_OPT_INDEX "INDEX"
#token PK_OPT_RELATIONSHIP "RELATIONSHIP"
#token PK_READ "READ"
#token PK_TO "TO"
#token PK_TRANSACTION "TRANSACTION"
#token PK_VERSION "VERSION"
#token PK_WAIT_FOREVER "WAIT_FOREVER"
#token PK_WORK "WORK"
#token PK_WRITE "WRITE"
#token PK_NAME "[A-Z#$_] [A-Z0-9#$_]*"

#lexclass PASSWORD
#token PK_PASSWD "~[\ \t\n\r]+" << PopMode(); >>

// -- All other statements

#lexclass STATEMENT
#token "[\ \t\r]+" << skip(); >>
#token "\n" << skip(); CountLine(); >>
#token "\-\-" << skip(); PushMode(LINE_COMMENT); >>
#token "/\*" << skip(); PushMode(BLOCK_COMMENT); >>
#token "\"" << skip(); PushMode(QUOTED_NAME); >>
#token PK_S_QUOTE "'" << PushMode(QUOTED_TEXT); >>
#token PK_DOT "." << PushMode(MEMBER); >>
#token PK_DCOLON "::" << PushMode(MEMBER); >>
#token PK_ESCAPE "ESCAPE" << PushMode(ESCAPE_CHARACTER); >>

#token PK_SEMI_COLON ";"
#token PK_COMMA ","
#token PK_COLON ":"
#token PK_O_PAR "\("
#token PK_C_PAR "\)"
#token PK_O_BRACKET "\["
#token PK_C_BRACKET "\]"

#token PK_EQ "="
#token PK_NOT_EQ "<>"
#token PK_LESS_T "<"
#token PK_LT_EQ "<="
#token PK_GREATER_T ">"
#token PK_GT_EQ ">="
#token PK_SIGN "[\+\-]"
#token PK_ASTERISK "\*"
#token PK_DIV "/"
#token PK_MOD "\%"
#token PK_BIT_AND "&"
#token PK_BIT_OR "\|"
#token PK_BIT_XOR "^"
#token PK_INV_BITS "\~"
#token PK_LSHIFT "\<\<"
#token PK_RSHIFT "\>\>"

#token PK_NUM_INT "[0-9]+ {[KM]}"
#token PK_NUM_REAL1 "[0-9]+ . [0-9]* {E {[\+\-]} [0-9]+} | [0-9]+ E {[\+\-]} [0-9]+"
#token PK_NUM_REAL2 ". [0-9]+ {E {[\+\-]} [0-9]+}"
#token PK_NUM_HEX "0X [0-9A-F]+"

#token PK_ADD "ADD"
#token PK_AFTER "AFTER"
#token PK_ALL "ALL"
#token PK_ALTER "ALTER"
#token PK_AND "AND"
#token PK_ANY "ANY"
#token PK_AS "AS"
#token PK_ASC "ASC"
#token PK_AT "AT"
#token PK_ATTRIBUTE "ATTRIBUTE"
#token PK_AUDIO "AUDIO"
#token PK_BEFORE "BEFORE"
#token PK_BEGIN "BEGIN"
#token PK_BETWEEN "BETWEEN"
#token PK_BIGINT "BIGINT"
#token PK_BLOB "BLOB"
#token PK_BOOLEAN "BOOLEAN"
#token PK_BY "BY"
#token PK_BYTE "BYTE"
#token PK_BYTES "BYTES"
#token PK_CARDINALITY "CARDINALITY"
#token PK_CASE "CASE"
#token PK_CAST "CAST"
#token PK_CHAR "CHAR"
#token PK_CHARACTER "CHARACTER"
#token PK_CLASS "CLASS"
#token PK_CLOB "CLOB"
#token PK_COMPARE "COMPARE"
#token PK_COMPILED "COMPILED"
#token PK_CONDITION "CONDITION"
#token PK_CONSTRAINT "CONSTRAINT"
#token PK_CONTINUE "CONTINUE"
#token PK_CURDATE "CURDATE"
#token PK_CURRENT "CURRENT"
#token PK_CURRENT_DATE "CURRENT_DATE"
#token PK_CURRENT_TS "CURRENT_TIMESTAMP"
#token PK_DATE "DATE"
#token PK_DECIMAL "DECIMAL"
#token PK_DECLARE "DECLARE"
#token PK_DEFAULT "DEFAULT"
#token PK_DELETE "DELETE"
#token PK_DELETED "DELETED"
#token PK_DESC "DESC"
#token PK_DICTIONARY "DICTIONARY"
#token PK_DISTINCT "DISTINCT"
#token PK_DIVISION_BY_ZERO "DIVISION_BY_ZERO"
#token PK_DO "DO"
#token PK_DOUBLE "DOUBLE"
#token PK_DROP "DROP"
#token PK_ELSE "ELSE"
#token PK_ELSEIF "ELSEIF"
#token PK_END "END"
#token PK_ENTRY_POINT "ENTRY_POINT"
#token PK_EXCEPT "EXCEPT"
#token PK_EXISTS "EXISTS"
#token PK_EXIT "EXIT"
#token PK_EXTRACT "EXTRACT"
#token PK_FALSE "FALSE"
#token PK_FILTERED "FILTERED"
#token PK_FLOAT "FLOAT"
#token PK_FOR "FOR"
#token PK_FOREIGN "FOREIGN"
#token PK_FROM "FROM"
#token PK_GMT "GMT"
#token PK_GROUP "GROUP"
#token PK_HANDLER "HANDLER"
#token PK_HAVING "HAVING"
#token PK_IF "IF"
#token PK_IMAGE "IMAGE"
#token PK_IN "IN"
#token PK_INDEX "INDEX"
#token PK_INHERIT "INHERIT"
#token PK_INNER "INNER"
#token PK_INOUT "INOUT"
#token PK_INSERT "INSERT"
#token PK_INSERTED "INSERTED"
#token PK_INSTANCE "INSTANCE"
#token PK_INT "INT"
#token PK_INTEGER "INTEGER"
#token PK_INTERSECT "INTERSECT"
#token PK_INTERVAL "INTERVAL"
#token PK_INTO "INTO"
#token PK_INVERSE "INVERSE"
#token PK_IS "IS"
#token PK_ITERATE "ITERATE"
#token PK_JOIN "JOIN"
#token PK_KEY "KEY"
#token PK_LEAVE "LEAVE"
#token PK_LIKE "LIKE"
#token PK_LIMIT "LIMIT"
#token PK_LIST "LIST"
#token PK_LOCAL "LOCAL"
#token PK_LONG "LONG"
#token PK_LOOKUP "LOOKUP"
#token PK_LOOP "LOOP"
#token PK_MAKE_ENTRY "MAKE_ENTRY"
#token PK_MESSAGE_TEXT "MESSAGE_TEXT"
#token PK_METHOD "METHOD"
#token PK_METHODS "METHODS"
#token PK_N "N"
#token PK_NAMESPACE "NAMESPACE"
#token PK_NATURAL "NATURAL"
#token PK_NCHAR "NCHAR"
#token PK_NOT "NOT"
#token PK_NOW_TS "NOW"
#token PK_NTEXT "NTEXT"
#token PK_NULL "NULL"
#token PK_NULL_OBJECT "NULL_OBJECT"
#token PK_NUMERIC "NUMERIC"
#token PK_NVARCHAR "NVARCHAR"
#token PK_OF "OF"
#token PK_OFFSET "OFFSET"
#token PK_ON "ON"
#token PK_ONLY "ONLY"
#token PK_OR "OR"
#token PK_ORDER "ORDER"
#token PK_OUT "OUT"
#token PK_PARALLEL "PARALLEL"
#token PK_PI "PI"
#token PK_PRECISION "PRECISION"
#token PK_PRIMARY "PRIMARY"
#token PK_PSM_OUTPUT "PSM_OUTPUT"
#token PK_READONLY "READONLY"
#token PK_REAL "REAL"
#token PK_REF "REF"
#token PK_REFERENCES "REFERENCES"
#token PK_RELATIONSHIP "RELATIONSHIP"
#token PK_REMOVE "REMOVE"
#token PK_RENAME "RENAME"
#token PK_REPEAT "REPEAT"
#token PK_RESIGNAL "RESIGNAL"
#token PK_RETURN "RETURN"
#token PK_RETURNING "RETURNING"
#token PK_RETURNS "RETURNS"
#token PK_RVEXCEPTION "RVEXCEPTION"
#token PK_SCHEMA_OBJECT "SCHEMA_OBJECT"
#token PK_SELECT "SELECT"
#token PK_SELECTION "SELECTION"
#token PK_SELF "SELF"
#token PK_SENSITIVE "SENSITIVE"
#token PK_SET "SET"
#token PK_SHORT "SHORT"
#token PK_SIGNAL "SIGNAL"
#token PK_SMALLINT "SMALLINT"
#token PK_STATIC "STATIC"
#token PK_STRING "STRING"
#token PK_TABLE "TABLE"
#token PK_TEXT "TEXT"
#token PK_THEN "THEN"
#token PK_TIMESTAMP "TIMESTAMP"
#token PK_TINYINT "TINYINT"
#token PK_TO "TO"
#token PK_TRUE "TRUE"
#token PK_UNDER "UNDER"
#token PK_UNFILTERED "UNFILTERED"
#token PK_UNION "UNION"
#token PK_UNIQUE "UNIQUE"
#token PK_UNKNOWN "UNKNOWN"
#token PK_UNTIL "UNTIL"
#token PK_UPDATE "UPDATE"
#token PK_UPDATED "UPDATED"
#token PK_UTC "UTC"
#token PK_UTF16 "UTF16"
#token PK_UTF32 "UTF32"
#token PK_UTF7 "UTF7"
#token PK_UTF8 "UTF8"
#token PK_U_UTF16 "_UTF16"
#token PK_U_UTF8 "_UTF8"
#token PK_VALUES "VALUES"
#token PK_VARCHAR "VARCHAR"
#token PK_VARYING "VARYING"
#token PK_VIDEO "VIDEO"
#token PK_WHERE "WHERE"
#token PK_WHILE "WHILE"
#token PK_X "X"

#token PK_NAME "[A-Z#$_] [A-Z0-9#$_]*"

#tokclass RealNumber { PK_NUM_REAL1 PK_NUM_REAL2 }
