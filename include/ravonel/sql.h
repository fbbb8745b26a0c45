/* SQL statements, their results, selections, and helpers for SQL scripts.
 *
 *   RvCtxSQLAllocStmt(context, &statement);
 *   RvCtxSQLExecDirect(context, statement, "SELECT name FROM Person");
 *   RvCtxSQLOpenStream(context, &rows, statement);
 *   while (RV_SUCCEEDED(RvCtxSQLNext(context, rows))) {
 *     uint32_t size = sizeof name;
 *     RvCtxSQLGetRowValue(context, rows, 1, &type, name, &size);
 *   }
 *   RvCtxCloseStream(context, rows);
 *   RvCtxSQLFreeStmt(context, statement);
 *
 * Outside a transaction and a version access, a statement starts what it needs. A query starts a
 * version access, which the next statement ends. A change starts a transaction, which stays open
 * until COMMIT or ROLLBACK. A change to the schema needs a transaction of its own, in
 * DATA_DEFINITION mode; the connection goes back to its former mode when that ends. */
#ifndef RAVONEL_SQL_H
#define RAVONEL_SQL_H

#include <stdint.h>
#include <stdio.h>

#include "ravonel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* -- Statements. They last until they are freed or the context disconnects. */

typedef uint32_t RvSQLStmtType;
enum {
  RVSQL_ALLOCATED = 1, /* also a parsed statement of no other type */
  RVSQL_SELECT = 2,
  RVSQL_SET_TRANSACTION = 3,
  RVSQL_SET_OPTION = 4,
  RVSQL_DROP_SELECTION = 5,
  RVSQL_COMMIT = 6,
  RVSQL_ROLLBACK = 7,
  RVSQL_UPDATE = 8,
  RVSQL_DELETE = 9,
  RVSQL_INSERT = 10,
  RVSQL_ALTER_ADD = 11,
  RVSQL_ALTER_DROP = 12,
  RVSQL_ALTER_ALTER = 13,
  RVSQL_ALTER_RENAME = 14,
  RVSQL_DROP = 15,
  RVSQL_CREATE = 16,
  RVSQL_EVENT = 17,
  RVSQL_CALL = 18,
  RVSQL_BLOCK = 19,
  RVSQL_COMPILE = 20,
  RVSQL_PARSING = 21,
  RVSQL_FAILED = 22
};

/* What a statement can tell of its last run. Each is a text; numbers are in decimal. */
typedef uint32_t RvSQLStmtInfo;
enum {
  RVSQL_INFO_SELECTION = 1,    /* the selection after INTO, or the one dropped */
  RVSQL_INFO_RESULT_CLASS = 2, /* the class of the selected objects */
  RVSQL_INFO_OPTION = 3,       /* the option of a SET statement */
  RVSQL_INFO_OPTION_VALUE = 4,
  RVSQL_INFO_NUM_OBJECTS = 5, /* selected, inserted, updated or deleted */
  RVSQL_INFO_NUM_QUALIFIED = 6,
  RVSQL_INFO_ERROR_COLUMN = 7,
  RVSQL_INFO_ERROR_LINE = 8,
  RVSQL_INFO_STACK_TRACE = 9,  /* of a method that failed; at most 2047 characters */
  RVSQL_INFO_FORMER_TYPE = 10, /* the RvSQLStmtType before it became RVSQL_FAILED */
  RVSQL_INFO_READ_ONLY = 14,   /* "true" or "false", of a transaction or an added relationship */
  RVSQL_INFO_VERSION = 15,
  RVSQL_INFO_PRIORITY = 16,
  RVSQL_INFO_NAMESPACE = 17,
  RVSQL_INFO_CLASS = 18,
  RVSQL_INFO_SUPERCLASS = 19,
  RVSQL_INFO_ATTRIBUTE = 20,
  RVSQL_INFO_RELATIONSHIP = 21,
  RVSQL_INFO_METHOD = 22, /* "__ALL__" after COMPILE ALL */
  RVSQL_INFO_INDEX = 23,
  RVSQL_INFO_DICTIONARY = 24
};

sts_status RvCtxSQLAllocStmt(RvContext context, RvCtxHandle* statement);
/* RAVONEL_SELECTIONSTREAMOPEN while a stream is open on it. */
sts_status RvCtxSQLFreeStmt(RvContext context, RvCtxHandle statement);

/* Compiles and runs one statement, in the place of the handle's last result.
 *
 * RAVONEL_UNRESOLVED_METHOD is a warning: the method was stored without its body, which calls a
 * method that does not exist yet, and COMPILE ALL must succeed before the commit can. */
sts_status RvCtxSQLExecDirect(RvContext context, RvCtxHandle statement, const char* text);
/* Compiles only, and sets the type. Without a connection only the syntax is checked. */
sts_status RvCtxSQLParse(RvContext context, RvCtxHandle statement, const char* text);

sts_status RvCtxSQLGetStmtType(RvContext context, RvCtxHandle statement, RvSQLStmtType* type);
/* `size` goes in as the room in `buffer` and comes out as the length of the text.
 * RAVONEL_INVALID_STMTATT when the statement has no such information. */
sts_status RvCtxSQLGetStmtInfo(RvContext context, RvCtxHandle statement, RvSQLStmtInfo field,
                               char* buffer, uint32_t* size);

/* -- The columns of a result, counted from 1. */

sts_status RvCtxSQLNumResultCols(RvContext context, RvCtxHandle statement, uint32_t* count);
/* `name` may be null. `size` goes in as its room, to which the name is cut, and comes out as the
 * length of the whole name plus 1. A list gives a row for each of its elements: its column has the
 * list type, and the precision, scale and maximum size of its elements. */
sts_status RvCtxSQLGetColumnInfo(RvContext context, RvCtxHandle statement, uint32_t column,
                                 RvTypeCode* type, char* name, uint32_t* size);
sts_status RvCtxSQLGetColumnPrecScale(RvContext context, RvCtxHandle statement, uint32_t column,
                                      uint32_t* precision, uint32_t* scale);
/* Of a string, text or media column: 0x7fffffff when it has no limit. 0 for other columns. */
sts_status RvCtxSQLGetColumnMaxSize(RvContext context, RvCtxHandle statement, uint32_t column,
                                    uint32_t* size);

/* -- The rows of a result. Column 0 is the RvOid of the row's object.
 *
 * `size` goes in as the room in `buffer` and comes out as the bytes of the value; too little room
 * is RAVONEL_NOTENOUGHSPACE. The M forms allocate the value, to be released with RvMFree. Outputs
 * may be null. */

/* One stream at a time; close it with RvCtxCloseStream. */
sts_status RvCtxSQLOpenStream(RvContext context, RvCtxHandle* stream, RvCtxHandle statement);
/* How many objects one request loads: 0 for as many as it can, -1 for none. */
sts_status RvCtxSQLSetFetchObjectSize(RvContext context, RvCtxHandle stream, int32_t objects);
/* RAVONEL_ENDOFSTREAM after the last row. */
sts_status RvCtxSQLNext(RvContext context, RvCtxHandle stream);
/* The next RvCtxSQLNext gives the row after this one; rows count from 1. */
sts_status RvCtxSQLSetCurrent(RvContext context, RvCtxHandle stream, uint32_t row);

sts_status RvCtxSQLGetRowValue(RvContext context, RvCtxHandle stream, uint32_t column,
                               RvTypeCode* type, void* buffer, uint32_t* size);
sts_status RvCtxSQLMGetRowValue(RvContext context, RvCtxHandle stream, uint32_t column,
                                RvTypeCode* type, void** value, uint32_t* size);
/* `column_type` is that of the column, RV_NULL for NULL; `value_type` that of the value, which in
 * a list column is an element. `is_loaded` is 0 for a value of which only the type is known.
 * `is_null` is 1 for NULL only: an empty list is a value of its list type with no elements. */
sts_status RvCtxSQLGetRowTypeValue(RvContext context, RvCtxHandle stream, uint32_t column,
                                   RvTypeCode* column_type, RvTypeCode* value_type,
                                   RvCharacterEncoding* encoding, void* buffer, uint32_t* size,
                                   RvBoolean* is_loaded, RvBoolean* is_null);
sts_status RvCtxSQLMGetRowTypeValue(RvContext context, RvCtxHandle stream, uint32_t column,
                                    RvTypeCode* column_type, RvTypeCode* value_type,
                                    RvCharacterEncoding* encoding, void** value, uint32_t* size,
                                    RvBoolean* is_loaded);
/* A range of a list or media value, from the index `first`. `count` goes in as the elements that
 * fit in `buffer` and comes out as those copied; without a buffer, as those of the value. */
sts_status RvCtxSQLGetRowListElements(RvContext context, RvCtxHandle stream, uint32_t column,
                                      RvTypeCode type, void* buffer, uint32_t* count,
                                      uint32_t first);

/* -- What a CALL or a block gave, read like the value of a row. */

enum {
  RVSQL_RESULT = 0,
  /* After RAVONEL_USER_EXCEPTION: */
  RVSQL_EXCEPTION_NAME = -2,
  RVSQL_EXCEPTION_CODE = -3,
  RVSQL_EXCEPTION_TEXT = -4
};

sts_status RvCtxSQLGetParamValue(RvContext context, RvCtxHandle statement, int32_t parameter,
                                 RvTypeCode* type, void* buffer, uint32_t* size);
sts_status RvCtxSQLMGetParamValue(RvContext context, RvCtxHandle statement, int32_t parameter,
                                  RvTypeCode* type, void** value, uint32_t* size);
sts_status RvCtxSQLGetParamTypeValue(RvContext context, RvCtxHandle statement, int32_t parameter,
                                     RvTypeCode* type, RvCharacterEncoding* encoding, void* buffer,
                                     uint32_t* size);
sts_status RvCtxSQLMGetParamTypeValue(RvContext context, RvCtxHandle statement, int32_t parameter,
                                      RvTypeCode* type, RvCharacterEncoding* encoding, void** value,
                                      uint32_t* size);
sts_status RvCtxSQLGetParamListElements(RvContext context, RvCtxHandle statement, int32_t parameter,
                                        RvTypeCode type, void* buffer, uint32_t* count,
                                        uint32_t first);
/* `rank` is 1 for a list, whose number of elements then goes to `count`. */
sts_status RvCtxSQLGetParamDimensions(RvContext context, RvCtxHandle statement, int32_t parameter,
                                      uint32_t* rank, uint32_t* count);

/* -- Methods */

/* A parameter or the result. A stored method knows only the type, the class id and the encoding;
 * a prototype has class names in the place of ids. */
typedef struct RvSQLParamInfo {
  RvTypeCode type;
  RvOid class_oid; /* of an object or a selection */
  char class_name[264];
  uint32_t precision;
  uint32_t scale;
  uint32_t max_size;
  uint32_t max_elements;
  RvCharacterEncoding encoding;
} RvSQLParamInfo;

typedef uint32_t RvSQLParamMode;
enum { RVSQL_IN = 1, RVSQL_OUT = 2, RVSQL_INOUT = 3 };

sts_status RvCtxSQLNumMethodParams(RvContext context, uint32_t* count, RvOid method);
/* Parameters count from 1. Number 0 is the result, which has neither mode nor name. `mode` and
 * `name` may be null. */
sts_status RvCtxSQLGetMethodParamInfo(RvContext context, RvSQLParamInfo* info, RvSQLParamMode* mode,
                                      char* name, uint32_t name_size, RvOid method,
                                      uint32_t parameter);
/* Reads the head of a CREATE METHOD statement. The three arrays are required and have `count`
 * entries, the result first; its name is null. Release both names and each array with RvMFree. */
sts_status RvCtxSQLMGetMethodPrototype(RvContext context, const char* source, char** method_name,
                                       char** class_name, RvBoolean* is_static, uint32_t* count,
                                       RvSQLParamInfo** infos, RvSQLParamMode** modes,
                                       char*** names);

/* -- Selections: named lists of objects of one class. SQL can read from them and select into them.
 *
 * They are used in a transaction or a version access, and an abort destroys them. A name has at
 * most 32 characters and is not that of a class. All but RvCtxSelectionOpenStream also take the
 * handle of a statement. */

sts_status RvCtxSelectionCreate(RvContext context, RvCtxHandle* selection, const char* name,
                                RvOid class_oid);
sts_status RvCtxSelectionFree(RvContext context, RvCtxHandle selection);
/* A null name finds the current one: the selection or statement made last. */
sts_status RvCtxSelectionGet(RvContext context, RvCtxHandle* selection, const char* name);
/* A copy to release with RvMFree; null when it has no name. */
sts_status RvCtxSelectionGetName(RvContext context, char** name, RvCtxHandle selection);
sts_status RvCtxSelectionSetName(RvContext context, RvCtxHandle selection, const char* name);
sts_status RvCtxSelectionGetClass(RvContext context, RvOid* class_oid, RvCtxHandle selection);
sts_status RvCtxSelectionGetNumberObjects(RvContext context, uint32_t* count,
                                          RvCtxHandle selection);
/* The first leaves out an object that is there already; the second adds all that it is given. */
sts_status RvCtxSelectionAddObject(RvContext context, RvCtxHandle selection, RvOid object);
sts_status RvCtxSelectionAddObjects(RvContext context, RvCtxHandle selection, uint32_t count,
                                    const RvOid* objects);
/* For RvCtxNextObject. One stream at a time. */
sts_status RvCtxSelectionOpenStream(RvContext context, RvCtxHandle* stream, RvCtxHandle selection);

/* -- The words of the language. Each array ends with a null pointer and belongs to the library. */

const char* const* RvCtxSQLGetReservedKeywords(void);
const char* const* RvCtxSQLGetBuiltinNames(void);
const char* const* RvCtxSQLGetPseudoAttributeNames(void);
const char* const* RvCtxSQLGetPseudoRelationshipNames(void);

/* The name of the inverse that DDL gives a relationship without one. `class_name` may be null. A
 * buffer that is too small is left empty. */
sts_status RvAutomaticInverseRelationshipName(char* buffer, uint32_t size, const char* relationship,
                                              const char* class_name);

/* -- Scripts. A statement ends with the line whose last character, comments aside, is a ';' that
 * stands outside quotes and outside the lines from a BEGIN to its END. */

/* Like fgets, and drops the blanks, tabs and carriage returns before the newline. */
char* RvSQLReadQuery(char* buffer, int size, FILE* stream);
/* Whether the line ends with such a ';'. An open quote or comment carries over to the next call of
 * the same thread. */
int RvSQLEndOfSQLStmt(const char* line);
/* Whether the line is a BEGIN, or an END, on its own. */
int RvSQLIsCompoundBEGIN(const char* line);
int RvSQLIsCompoundEND(const char* line);
/* Cuts the text at the ';' that ends it, if one does. */
void RvSQLRemoveTerminatingSemiColon(char* text);
/* The text after its leading blanks and "--" comments. `lines` may be null. */
char* RvSQLClearHeaderComments(const char* text, uint32_t* lines);
/* The statements of a script, in one block to release with RvMFree. */
sts_status RvSQLMSplitCommand(const char* script, char*** statements, uint32_t* count);
/* A topic of lib/sqlhelp.txt under RAVONEL_HOME; RAVONEL_NOTIMPLEMENTED when there is none. */
sts_status RvSQLGetSQLHelp(const char* topic, char* buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
