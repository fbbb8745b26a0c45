/*
 * Holds the table of SQL's built-in functions and finds a row by number or by name. A function's
 * number is the index of its row, which a compile-time check enforces, so lookup by number is a
 * plain array access. Synonyms have rows and numbers of their own directly after the main row, but
 * carry the main function. A search by name therefore ends at the main row, whichever spelling was
 * used.
 */
#include "sql/compiler/core/builtins.h"

#include <iterator>

#include "runtime/text.h"
#include "sql/compiler/core/nodes.h"

namespace rv {
namespace {

using enum RvSQLBuiltin;

// For results that no fixed type describes, such as those of MIN or COALESCE, which depend on the
// arguments.
constexpr TypeCode kDerived = kNoType;
constexpr TypeCode kDouble = TypeCode::kDouble;
constexpr TypeCode kLong = TypeCode::kLong;
// The result of REF, LOOKUP and a cast to a class is an object id.
constexpr TypeCode kObject = TypeCode::kOid;
constexpr TypeCode kString = TypeCode::kString;

// The row can be found by RvSQLFindBuiltin(). Where rows share a name, at most one may have this,
// or the later ones could not be reached: "count" finds kCountList and "element" finds kElement.
constexpr bool kByName = true;
// The search by name passes over the row, so "cast" or "now" is not found there; the row still
// serves lookups by number.
constexpr bool kOwnSyntax = false;

// clang-format off
constexpr RvSQLBuiltinInfo kBuiltins[] = {
    {kCountList,          "count",             "?",   1, 1,  kLong,    kByName},
    {kCountSuccessors,    "count",             "?",   1, 1,  kLong,    kOwnSyntax},
    {kCountRows,          "count",             "?",   1, 1,  kLong,    kOwnSyntax},
    {kCoalesce,           "coalesce",          "?",   2, 15, kDerived, kByName},
    {kNullIf,             "nullif",            "?",   2, 2,  kDerived, kByName},
    {kLength,             "length",            "?",   1, 1,  kLong,    kByName},
    {kLength,             "char_length",       "?",   1, 1,  kLong,    kByName},
    {kSubstring,          "substring",         "si",  2, 3,  kString,  kByName},
    {kSubstring,          "substr",            "si",  2, 3,  kString,  kByName},
    {kUpper,              "upper",             "s",   1, 1,  kString,  kByName},
    {kLower,              "lower",             "s",   1, 1,  kString,  kByName},
    {kRtrim,              "rtrim",             "s",   1, 2,  kString,  kByName},
    {kLtrim,              "ltrim",             "s",   1, 2,  kString,  kByName},
    {kConcat,             "concat",            "s",   2, 2,  kString,  kByName},
    {kInstr,              "instr",             "ssi", 2, 4,  kLong,    kByName},
    {kTrim,               "trim",              "s",   1, 2,  kString,  kByName},
    {kReplace,            "replace",           "s",   3, 3,  kString,  kByName},
    {kReverse,            "reverse",           "s",   1, 1,  kString,  kByName},
    {kReplicate,          "replicate",         "si",  2, 2,  kString,  kByName},
    {kLeft,               "left",              "si",  2, 2,  kString,  kByName},
    {kRight,              "right",             "si",  2, 2,  kString,  kByName},
    {kLpad,               "lpad",              "sis", 3, 3,  kString,  kByName},
    {kRpad,               "rpad",              "sis", 3, 3,  kString,  kByName},
    {kLocate,             "locate",            "ssi", 2, 3,  kLong,    kByName},
    {kMod,                "mod",               "i",   2, 2,  kDerived, kByName},
    {kMin,                "min",               "?",   1, 1,  kDerived, kByName},
    {kMax,                "max",               "?",   1, 1,  kDerived, kByName},
    {kSum,                "sum",               "?",   1, 1,  kDerived, kByName},
    {kAvg,                "avg",               "?",   1, 1,  kDerived, kByName},
    {kElement,            "element",           "?i",  2, 2,  kDerived, kByName},
    {kSublist,            "sublist",           "?i",  2, 3,  kDerived, kByName},
    {kSubscript,          "element",           "?i",  2, 2,  kDerived, kOwnSyntax},
    {kList,               "list",              "?",   0, 0,  kDerived, kOwnSyntax},
    {kRef,                "ref",               "?",   1, 1,  kObject,  kOwnSyntax},
    {kCast,               "cast",              "?",   1, 1,  kDerived, kOwnSyntax},
    {kCastToClass,        "cast",              "?",   1, 1,  kObject,  kOwnSyntax},
    {kExtract,            "extract",           "?",   1, 1,  TypeCode::kInteger, kOwnSyntax},
    {kLookup,             "lookup",            "?",   1, 1,  kObject,  kOwnSyntax},
    {kCurrentDate,        "curdate",           "?",   0, 0,  TypeCode::kDate, kOwnSyntax},
    {kCurrentDate,        "current_date",      "?",   0, 0,  TypeCode::kDate, kOwnSyntax},
    {kCurrentTimestamp,   "current_timestamp", "?",   0, 0,  TypeCode::kTimestamp, kOwnSyntax},
    {kCurrentTimestamp,   "now",               "?",   0, 0,  TypeCode::kTimestamp, kOwnSyntax},
    {kBitCount,           "bit_count",         "i",   1, 1,  kLong,    kByName},
    {kAbs,                "abs",               "n",   1, 1,  kDerived, kByName},
    {kAcos,               "acos",              "n",   1, 1,  kDouble,  kByName},
    {kAsin,               "asin",              "n",   1, 1,  kDouble,  kByName},
    {kAtan,               "atan",              "n",   1, 1,  kDouble,  kByName},
    {kAtan2,              "atan2",             "n",   2, 2,  kDouble,  kByName},
    {kCeiling,            "ceiling",           "n",   1, 1,  kDerived, kByName},
    {kCos,                "cos",               "n",   1, 1,  kDouble,  kByName},
    {kCot,                "cot",               "n",   1, 1,  kDouble,  kByName},
    {kDegrees,            "degrees",           "n",   1, 1,  kDouble,  kByName},
    {kExp,                "exp",               "n",   1, 1,  kDouble,  kByName},
    {kFloor,              "floor",             "n",   1, 1,  kDerived, kByName},
    {kLn,                 "ln",                "n",   1, 1,  kDouble,  kByName},
    {kLog10,              "log10",             "n",   1, 1,  kDouble,  kByName},
    {kLog2,               "log2",              "n",   1, 1,  kDouble,  kByName},
    {kLog,                "log",               "n",   2, 2,  kDouble,  kByName},
    {kPi,                 "pi",                "?",   0, 0,  kDouble,  kByName},
    {kPower,              "power",             "n",   2, 2,  kDouble,  kByName},
    {kRadians,            "radians",           "n",   1, 1,  kDouble,  kByName},
    {kSign,               "sign",              "n",   1, 1,  kLong,    kByName},
    {kSin,                "sin",               "n",   1, 1,  kDouble,  kByName},
    {kSqrt,               "sqrt",              "n",   1, 1,  kDouble,  kByName},
    {kTan,                "tan",               "n",   1, 1,  kDouble,  kByName},
    {kTruncate,           "truncate",          "ni",  2, 2,  kDerived, kByName},
    {kRound,              "round",             "ni",  1, 2,  kDerived, kByName},
};
// clang-format on

constexpr bool rows_follow_the_numbers() {
  for (uint32_t row = 0; row < std::size(kBuiltins); ++row) {
    const RvSQLBuiltin function = kBuiltins[row].function;
    // A synonym repeats the function of the row just before it. Row 5 is "length" and row 6
    // "char_length", both with kLength, so number 6 is used up and kSubstring must be 7. A synonym
    // placed anywhere else fails the check.
    const bool is_synonym = row > 0 && function == kBuiltins[row - 1].function;
    // A row that is inserted, dropped or moved without the same change to the enumeration stops
    // here.
    if (!is_synonym && function != RvSQLBuiltin{row}) return false;
  }
  // The loop sees only rows that exist. Comparing the totals also catches functions numbered after
  // the last row, for which a lookup would read past the table.
  return std::size(kBuiltins) == kNumBuiltins;
}
// Makes a mismatch a compile error; without it, functions would silently get the name, argument
// rules and result type of a neighbour.
static_assert(rows_follow_the_numbers());

}  // namespace

const RvSQLBuiltinInfo& RvSQLGetBuiltinInfo(RvSQLBuiltin function) {
  // There is no range check: `function` must be below kNumBuiltins. The number of a synonym gives
  // the synonym's own row, with its own name.
  return kBuiltins[static_cast<uint32_t>(function)];
}

const RvSQLBuiltinInfo* RvSQLFindBuiltin(std::string_view name) {
  // A linear search that ignores case, over the whole table for an unknown name. The result points
  // into the constant table, so it stays valid and nobody has to free it.
  for (const RvSQLBuiltinInfo& row : kBuiltins) {
    if (row.by_name && equal_ignoring_case(row.name, name)) {
      // Goes from the row that matched to the main row: "substr" matches row 8, whose function is
      // kSubstring, and the caller gets row 7. All spellings of a function thus yield the same
      // pointer.
      return &RvSQLGetBuiltinInfo(row.function);
    }
  }
  // Means that no row open to search by name has this one; it may still belong to a function with
  // its own syntax.
  return nullptr;
}

const char* RvSQLBuiltinLabel(RvSQLBuiltin function) {
  // The main row is called "substring", so the label has to be fetched through the number of the
  // synonym.
  if (function == kSubstring) return RvSQLBuiltinName(kSubstr);
  // Likewise, the main row of kCurrentDate is called "curdate". kCurrentTimestamp needs no such
  // case, as its main row already has the long name.
  if (function == kCurrentDate) return RvSQLBuiltinName(kCurrentDateSynonym);
  return RvSQLBuiltinName(function);
}

}  // namespace rv
