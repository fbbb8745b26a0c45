// The words of the language, and the names of its types.

#include <array>

#include "client/api/sql/type_names.h"
#include "client/objects/values/value_type.h"
#include "ravonel/sql.h"
#include "ravonel/utilities.h"
#include "sql/common/type_desc.h"
#include "sql/compiler/core/builtins.h"

namespace {

// clang-format off
// By the topics of the grammar, so some words stand twice.
constexpr const char* kReservedKeywords[] = {
    "ENTRY_POINT", "TO", "AS", "DEFAULT", "TRANSACTION", "CONNECTION", "OFF", "READ", "ONLY",
    "WRITE", "EXPLAIN", "MEMORY_QUOTA", "WORK", "VERSION", "CURRENT", "AS", "IN", "IS", "OF", "OR",
    "AND", "NOT", "ALL", "ANY", "LIKE", "BETWEEN", "NULL", "UNKNOWN", "ESCAPE", "ENTRY_POINT",
    "HAVING", "GROUP", "ONLY", "CLASS", "FROM", "INSERTED", "DELETED", "UPDATED", "WHERE", "ORDER",
    "BY", "INTO", "SET", "VALUES", "RETURNING", "JOIN", "INNER", "NATURAL", "DISTINCT", "FILTERED",
    "UNFILTERED", "PARALLEL", "AFTER", "BEFORE", "CURRENT", "LIMIT", "OFFSET", "CARDINALITY",
    "LIST", "TIMESTAMP", "INTERVAL", "AT", "LOCAL", "UTC", "GMT", "CURRENT_TIMESTAMP", "DATE",
    "CURRENT_DATE", "TRUE", "FALSE", "SELECTION", "UNION", "INTERSECT", "EXCEPT", "SELF", "SELECT",
    "DELETE", "INSERT", "UPDATE", "REMOVE", "COMPILED", "IF", "THEN", "ELSE", "ELSEIF", "DO", "END",
    "FOR", "LOOP", "BEGIN", "LEAVE", "UNTIL", "WHILE", "REPEAT", "RETURN", "DECLARE", "ITERATE",
    "CONTINUE", "HANDLER", "CONDITION", "EXIT", "DEFAULT", "SIGNAL", "RESIGNAL", "MESSAGE_TEXT",
    "RVEXCEPTION", "DIVISION_BY_ZERO", "NULL_OBJECT", "AUDIO", "IMAGE", "VIDEO", "TEXT", "CLOB",
    "BOOLEAN", "LONG", "BIGINT", "BYTE", "TINYINT", "BYTES", "BLOB", "SHORT", "SMALLINT", "INT",
    "INTEGER", "CHAR", "CHARACTER", "DOUBLE", "PRECISION", "STRING", "VARCHAR", "NVARCHAR",
    "VARYING", "FLOAT", "REAL", "NUMERIC", "DECIMAL", "UTF7", "UTF8", "UTF16", "UTF32", "_UTF8",
    "_UTF16", "ON", "OUT", "INOUT", "ADD", "ASC", "CASE", "DESC", "DROP", "ALTER", "INDEX", "TABLE",
    "UNDER", "MAKE_ENTRY", "UNIQUE", "METHOD", "METHODS", "STATIC", "INSTANCE", "RETURNS",
    "COMPARE", "INHERIT", "INVERSE", "READONLY", "ATTRIBUTE", "SENSITIVE", "DICTIONARY",
    "REFERENCES", "RELATIONSHIP", "CONSTRAINT", "PRIMARY", "FOREIGN", "KEY", "NAMESPACE",
    "SUBSCRIBE", "UNSUBSCRIBE", "NOTIFY", "WAIT", "SELECT", "DELETE", "INSERT", "UPDATE", "BEGIN",
    "SET", "COMMIT", "ROLLBACK", "CREATE", "ALTER", "DROP", "EVENT", "CALL", "COMPILE", "RENAME",
    "PSM_OUTPUT", "CONNECTION_OPTION", "DATA_ACCESS_MODE", "DATA_READONLY", "DATA_MODIFICATION",
    "DATA_DEFINITION", "LOCKING_POLICY", "DEFAULT_ACCESS", "ACCESS_FOR_UPDATE", "LOCK_WAIT_TIME",
    "NO_WAIT", "WAIT_FOREVER", "CURRENT_NAMESPACE", "OPTIMIZE", "DIRECT", "IGNORE", "YEAR", "MONTH",
    "DAY", "HOUR", "MINUTE", "SECOND", "MICROSECOND", "N", "X",
    nullptr};

// The closing null is the only mark of the end, since the exported call returns a bare pointer
// without a length. New names go before it.
constexpr const char* kPseudoAttributeNames[] = {
    "RvOid", "RvClassOid", "RvClassName", "RvFullClassName", "OID", "CLASS_ID", "CLASS_NAME",
    nullptr};

// Ends with a null for the same reason.
constexpr const char* kPseudoRelationshipNames[] = {
    "RvAllAttributes", "RvAllRelationships", "RvAllInverseRelationships", "RvAllSuperclasses",
    "RvAllSubclasses", "RvAllMethods", "RvAllIndexes", "RvAllEntryPointDictionaries",
    "RvAllSubnamespaces",
    nullptr};
// clang-format on

}  // namespace

// Gives out the static array itself, so the pointer stays valid and the caller must not free it.
// Words that stand twice, such as SELECT and DROP, come out twice; a caller that needs a set has
// to drop the repeats.
const char* const* RvCtxSQLGetReservedKeywords() { return kReservedKeywords; }
const char* const* RvCtxSQLGetPseudoAttributeNames() { return kPseudoAttributeNames; }
const char* const* RvCtxSQLGetPseudoRelationshipNames() { return kPseudoRelationshipNames; }

// The table is built on the first call, from the enumeration, so the names need no second list.
// The language lets one thread build a local static while others wait for it.
const char* const* RvCtxSQLGetBuiltinNames() {
  static const auto kNames = [] {
    // Relies on the enumerators running from 0 without gaps and on kRound being the last. Were
    // kRound 9, there would be 10 names and 11 slots. A builtin added after kRound would be left
    // out until this line names it instead.
    constexpr uint32_t kCount = static_cast<uint32_t>(rv::RvSQLBuiltin::kRound) + 1;
    // Starts with null in every slot; the loop leaves the last one alone, and that ends the list.
    std::array<const char*, kCount + 1> names = {};
    // Each value needs a name: a null in the middle would look like the end of the list to a
    // caller.
    for (uint32_t i = 0; i < kCount; ++i) names[i] = RvSQLBuiltinName(rv::RvSQLBuiltin{i});
    return names;
  }();
  // Points into the static array, so it outlives the call.
  return kNames.data();
}

namespace rv {
namespace {

constexpr char kUnknownType[] = "Unknown type";

}  // namespace

// Answers some codes itself and hands the others to RvTypeToString, whose null becomes the text
// for an unknown type.
const char* RvSQLTypeNameOf(TypeCode type) {
  switch (type) {
    case TypeCode::kIsNull:
      return "RV_IS_NULL";
    case TypeCode::kSuccessors:
      return "RV_SUCS";
    case TypeCode::kIsUnknown:
      return "RV_IS_UNKNOWN";
    case TypeCode::kProjAtt:
      return "RV_PROJATT";
    case TypeCode::kFullProj:
      return "RV_FULLPROJ";
    case TypeCode::kEpDict:
      return "RV_EPDICT";
    case TypeCode::kDefault:
      return "RV_DEFAULT";
    case TypeCode::kIsDefault:
      return "RV_IS_DEFAULT";
    case TypeCode::kDefaultTest:
      // Not the same answer as an unknown type: a caller has to test for this null before it uses
      // the name as text.
      return nullptr;
    default:
      // The cast holds only as long as both enumerations give the same number to the same type.
      const char* const name = RvTypeToString(static_cast<RvTypeCode>(type));
      return name ? name : kUnknownType;
  }
}

const char* RvSQLTypeName(TypeCode type) {
  // A class id is no type code, so it is sorted out before the switch and the cast can see it.
  return is_class_id(type) ? kUnknownType : RvSQLTypeNameOf(type);
}

uint32_t RvSQLColumnValueSize(TypeCode type) {
  // Object ids are answered before the table is asked, with the size of the public type.
  if (type == TypeCode::kOid) return sizeof(RvOid);
  const RvValueType* const row = RvValueType::Find(static_cast<uint32_t>(type));
  // Two cases give 0: a code without a row, and a row without an element.
  return row && row->element ? row->element->application_size : 0;
}

}  // namespace rv
