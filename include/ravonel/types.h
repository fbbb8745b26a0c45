/* The types in which an application and the client library exchange ids and values. */
#ifndef RAVONEL_TYPES_H
#define RAVONEL_TYPES_H

#include <stdint.h>

/* What a call returns: odd for success. status.h names the values. */
typedef uint32_t sts_status;

/* A number of bytes or of elements. */
typedef uint32_t RvSize;

/* An object's id. No object has the id 0. */
typedef uint32_t RvOid;

/* One connection with its transaction and its object cache. One thread uses it at a time. */
typedef struct RvContextRecord* RvContext;

/* A stream, statement or selection of a context. Handles count from 1. */
typedef uint32_t RvCtxHandle;

/* The type of a value. In memory, a list is an array of its elements. */
typedef uint32_t RvTypeCode;
enum {
  RV_OID = 1,             /* in SQL only */
  RV_SELECTION = 2,       /* in SQL only */
  RV_ANY = 3,             /* the type of an attribute that takes values of every type */
  RV_NULL = 4,            /* no bytes */
  RV_AUDIO = 5,           /* a list of uint8_t */
  RV_IMAGE = 6,           /* a list of uint8_t */
  RV_VIDEO = 7,           /* a list of uint8_t */
  RV_TEXT = 8,            /* a string whose bytes can also be read and written in ranges */
  RV_CHAR = 9,            /* char */
  RV_BOOLEAN = 10,        /* RvBoolean */
  RV_BOOLEAN_LIST = 11,   /* RvBoolean[] */
  RV_STRING = 14,         /* zero-terminated char[], or uint16_t[] in UTF-16; may be NULL */
  RV_STRING_LIST = 15,    /* an array of pointers to strings, each of which may be NULL */
  RV_DOUBLE = 18,         /* double */
  RV_DOUBLE_LIST = 19,    /* double[] */
  RV_FLOAT = 22,          /* float */
  RV_FLOAT_LIST = 23,     /* float[] */
  RV_DATE = 26,           /* RvTimestamp; the time of day is dropped */
  RV_DATE_LIST = 27,      /* RvTimestamp[] */
  RV_TIMESTAMP = 30,      /* RvTimestamp */
  RV_TIMESTAMP_LIST = 31, /* RvTimestamp[] */
  RV_INTERVAL = 34,       /* RvInterval */
  RV_INTERVAL_LIST = 35,  /* RvInterval[] */
  RV_BYTE = 38,           /* uint8_t */
  RV_BYTES = 39,          /* uint8_t[] */
  RV_SHORT = 42,          /* int16_t */
  RV_SHORT_LIST = 43,     /* int16_t[] */
  RV_INTEGER = 46,        /* int32_t */
  RV_INTEGER_LIST = 47,   /* int32_t[] */
  RV_LONG = 50,           /* int64_t */
  RV_LONG_LIST = 51,      /* int64_t[] */
  RV_NUMERIC = 54,        /* RvNumeric */
  RV_NUMERIC_LIST = 55,   /* RvNumeric[] */
  RV_TABLE = 62,          /* in SQL only */
  RV_MAX_TYPE = 70        /* above every type */
};

/* The encoding of strings, string lists and texts. All but RV_UTF16 have 8-bit units. */
typedef uint32_t RvCharacterEncoding;
enum { RV_MIN_ENCODING = 0, RV_ASCII = 1, RV_UTF8 = 5, RV_UTF16 = 9, RV_MAX_ENCODING = 13 };

/* 0 or 1. Any other value that an application stores becomes 1. */
typedef uint32_t RvBoolean;

typedef struct RvTimestamp {
  uint16_t year;
  uint16_t month; /* 1 to 12 */
  uint16_t day;   /* from 1 */
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t microsecond;
} RvTimestamp;

enum { RV_INTERVAL_POSITIVE = 1, RV_INTERVAL_NEGATIVE = 65535 };

typedef struct RvInterval {
  uint16_t sign; /* RV_INTERVAL_POSITIVE or RV_INTERVAL_NEGATIVE */
  uint32_t days;
  uint16_t hours;
  uint16_t minutes;
  uint16_t seconds;
  uint32_t microseconds;
} RvInterval;

/* A fixed-point decimal. RvNumericBuild and its kin make one. */
typedef struct RvNumeric {
  uint8_t precision;  /* 1 to 38 digits */
  uint8_t scale;      /* how many of them follow the point: 0 to 16 */
  uint8_t sign;       /* 1 when negative */
  uint8_t digits[21]; /* two a byte, high nibble first */
} RvNumeric;

/* Where a successor goes in the list of a relationship. */
typedef uint32_t RvWhere;
enum { RVFIRST = 1, RVAFTER = 2, RVAPPEND = 3 };

typedef uint32_t RvLock;
enum { RVREAD = 1, RVWRITE = 2 };

/* In the place of the index of a range's first element: */
#define RV_END_OFFSET 0xFFFFFFFFu     /* after the last element; for writing only */
#define RV_CURRENT_OFFSET 0xFFFFFFFEu /* after the range that was last read or written */

#endif
