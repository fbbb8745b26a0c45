/* Functions on values that need no context. They return a status and record no message. A function
 * that fails writes no result, and a result may be one of the operands. A null pointer is
 * RAVONEL_NULLPOINTER, and a text buffer that is too small RAVONEL_NOTENOUGHSPACE. Comparisons give
 * -1, 0 or 1. */
#ifndef RAVONEL_UTILITIES_H
#define RAVONEL_UTILITIES_H

#include <stdio.h>

#include "ravonel/errors.h"
#include "ravonel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Releases memory that the library allocated for the caller. */
sts_status RvMFree(void* memory);

/* ---- Numerics */

/* From a decimal literal. Precision 0 means 19. */
sts_status RvNumericBuild(RvNumeric* result, const char* text, uint32_t precision, uint32_t scale);
sts_status RvNumericPrint(char* buffer, uint32_t size, const RvNumeric* numeric);
/* The digits of a literal: in all, and after the point. */
sts_status RvNumericGetPrecision(uint32_t* precision, const char* text);
sts_status RvNumericGetScale(uint32_t* scale, const char* text);
sts_status RvNumericSetPrecisionScale(RvNumeric* numeric, uint32_t precision, uint32_t scale);

sts_status RvNumericAdd(RvNumeric* result, const RvNumeric* a, const RvNumeric* b);
sts_status RvNumericSubtract(RvNumeric* result, const RvNumeric* a, const RvNumeric* b);
sts_status RvNumericMultiply(RvNumeric* result, const RvNumeric* a, const RvNumeric* b);
sts_status RvNumericDivide(RvNumeric* result, const RvNumeric* a, const RvNumeric* b);
sts_status RvNumericCompare(int32_t* result, const RvNumeric* a, const RvNumeric* b);

sts_status RvNumericFromLong(RvNumeric* result, int64_t value);
sts_status RvNumericToLong(int64_t* result, const RvNumeric* numeric);
sts_status RvNumericFromDouble(RvNumeric* result, double value);
sts_status RvNumericToDouble(double* result, const RvNumeric* numeric);

typedef uint32_t RvRounding;
enum {
  RV_DEFAULT_ROUNDING = 0, /* as RV_ROUND_HALF_UP */
  RV_ROUND_CEILING = 1,
  RV_ROUND_HALF_UP = 2, /* a half goes away from zero */
  RV_ROUND_HALF_EVEN = 3,
  RV_ROUND_DOWN = 4, /* toward zero */
  RV_ROUND_FLOOR = 5
};
sts_status RvNumericRound(RvNumeric* result, const RvNumeric* numeric, uint16_t scale,
                          RvRounding mode);

/* ---- Timestamps. They are in UTC; a text is in local time unless `utc` is set. */

sts_status RvTimestampGetCurrent(RvTimestamp* result);
/* From "year-month-day", optionally followed by " hours:minutes:seconds.microseconds". */
sts_status RvTimestampBuild(RvTimestamp* result, const char* text, RvBoolean utc);
/* The format takes %Y, %y, %m, %b (month name), %D (day), %H, %M, %S, %U (microseconds), %c
 * (hundredths) and %%. */
sts_status RvTimestampPrint(char* buffer, uint32_t size, const char* format,
                            const RvTimestamp* timestamp, RvBoolean utc);

/* A result before the start of the year 1 becomes that start. */
sts_status RvTimestampAdd(RvTimestamp* result, const RvTimestamp* timestamp,
                          const RvInterval* interval);
sts_status RvTimestampSubtract(RvTimestamp* result, const RvTimestamp* timestamp,
                               const RvInterval* interval);
/* a minus b. */
sts_status RvTimestampDiff(RvInterval* result, const RvTimestamp* a, const RvTimestamp* b);
sts_status RvTimestampCompare(int32_t* result, const RvTimestamp* a, const RvTimestamp* b);

/* One line with the label, the end time and the time taken. */
sts_status RvFprintElapsedTime(FILE* stream, const char* label, const RvTimestamp* start,
                               const RvTimestamp* end);
sts_status RvSprintElapsedTime(char* buffer, uint32_t size, const char* label,
                               const RvTimestamp* start, const RvTimestamp* end);

/* ---- Intervals */

/* From "days" with an optional sign, optionally followed by " hours:minutes:seconds.microseconds".
 */
sts_status RvIntervalBuild(RvInterval* result, const char* text);
/* The format takes %s (sign), %D (days), %H, %M, %S, %U, %c and %%. */
sts_status RvIntervalPrint(char* buffer, uint32_t size, const char* format,
                           const RvInterval* interval);

sts_status RvIntervalAdd(RvInterval* result, const RvInterval* a, const RvInterval* b);
sts_status RvIntervalSubtract(RvInterval* result, const RvInterval* a, const RvInterval* b);
sts_status RvIntervalMultiply(RvInterval* result, const RvInterval* interval, int32_t factor);
sts_status RvIntervalDivide(RvInterval* result, const RvInterval* interval, int32_t divisor);
sts_status RvIntervalCompare(int32_t* result, const RvInterval* a, const RvInterval* b);

/* ---- Types. The texts are constants of the library. */

/* The name of the constant, such as "RV_INTEGER"; null, or 0, when there is none. */
const char* RvTypeToString(RvTypeCode type);
RvTypeCode RvStringToType(const char* name);
/* The type of a list's elements; any other type is its own base type. */
RvTypeCode RvTypeToBaseType(RvTypeCode type);

RvBoolean RvTypeIsList(RvTypeCode type);
/* Which settings an attribute of the type takes. No type is an array or takes an enumeration. */
RvBoolean RvTypeWithCharacterEncoding(RvTypeCode type);
RvBoolean RvTypeWithMaxSize(RvTypeCode type);
RvBoolean RvTypeWithMaxElements(RvTypeCode type);
RvBoolean RvTypeWithPrecisionScale(RvTypeCode type);
RvBoolean RvTypeWithEnumeration(RvTypeCode type);
RvBoolean RvTypeIsArray(RvTypeCode type);

/* "ASCII", "UTF8" or "UTF16"; "MIN" and "MAX" for the bounds; otherwise null. */
const char* RvCharacterEncodingToString(RvCharacterEncoding encoding);

/* The names of the meta-schema's classes, properties and dictionary, ending with a null. */
const char* const* RvGetPredefinedMetaSchemaNames(void);

/* ---- UTF-16 as 7-bit text, in which a backslash, 'u' and four hexadecimal digits stand for one
 * unit. Release the results with RvMFree. */

/* `byte_length`, which may be null, does not count the terminator. */
sts_status RvStringAsciiToUtf16(uint16_t** result, uint32_t* byte_length, const char* text);
sts_status RvStringUtf16ToAscii(char** result, const uint16_t* text);

#ifdef __cplusplus
}
#endif

#endif
