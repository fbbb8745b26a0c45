/*
 * Calculates with, compares, reads and prints timestamps and intervals, without needing a context.
 * The application's structures hold separate fields; read() builds a runtime value from them, an
 * operation of the runtime works on that value, and deliver() splits the outcome into fields
 * again. The overloads of read() and deliver() are chosen by type, which lets the same templates
 * serve both kinds. Each exported function does its work inside utility_call, which gets the
 * pointers first.
 */
#include "client/api/utility_frame.h"
#include "client/objects/values/application_forms.h"
#include "ravonel/utilities.h"

using namespace rv;

namespace {

// Building the value also checks the fields, so a structure that the application filled wrongly
// fails here and not in the operation.
sts_status read(const RvTimestamp* fields, rvs_timestamp& time) {
  return to_status(rvs_time_build(to_runtime(*fields), time));
}

sts_status read(const RvInterval* fields, rvs_interval& interval) {
  return to_status(rvs_interval_build(to_runtime(*fields), interval));
}

// Cannot fail; it returns a status so that callers can end with it.
sts_status deliver(rvs_timestamp time, RvTimestamp* result) {
  *result = to_public(rvs_time_split(time));
  return sts::SUCCESS;
}

sts_status deliver(rvs_interval interval, RvInterval* result) {
  copy_to_public(rvs_interval_split(interval), *result);
  return sts::SUCCESS;
}

// Reads two operands, applies one of the runtime's operations and delivers its result.
template <class A, class B, class Result, class PublicA, class PublicB, class PublicResult>
sts_status apply(TimeResult (*operation)(A, B, Result&), PublicResult* result, const PublicA* a,
                 const PublicB* b) {
  // The operands are read into locals and the result is written last. So `result` may be the same
  // structure as an operand, and a failure before that point leaves it untouched.
  return utility_call({result, a, b}, [&]() -> sts_status {
    A left;
    B right;
    Result value;
    RV_TRY(read(a, left));
    RV_TRY(read(b, right));
    RV_TRY(to_status(operation(left, right, value)));
    return deliver(value, result);
  });
}

// Like apply, but the outcome is a plain number that needs no deliver().
template <class T, class Public>
sts_status compare(int (*comparison)(T, T), int32_t* result, const Public* a, const Public* b) {
  return utility_call({result, a, b}, [&]() -> sts_status {
    T left, right;
    RV_TRY(read(a, left));
    RV_TRY(read(b, right));
    *result = comparison(left, right);
    return sts::SUCCESS;
  });
}

// Separate from apply because the factor comes by value and has no fields to read. It widens from
// 32 to 64 bits without loss.
sts_status scale(TimeResult (*operation)(rvs_interval, int64_t, rvs_interval&), RvInterval* result,
                 const RvInterval* interval, int32_t factor) {
  return utility_call({result, interval}, [&]() -> sts_status {
    rvs_interval operand, value;
    RV_TRY(read(interval, operand));
    // A divisor of 0 is not tested beforehand; the status that the operation gives is what the
    // caller gets.
    RV_TRY(to_status(operation(operand, factor, value)));
    return deliver(value, result);
  });
}

sts_status elapsed_line(const char* label, const RvTimestamp* start, const RvTimestamp* end,
                        std::string& line) {
  // Only the success of the build counts, so one variable does for both times; the line itself is
  // made from the fields.
  rvs_timestamp valid;
  RV_TRY(read(start, valid));
  RV_TRY(read(end, valid));
  line = rvs_sprint_elapsed_time(label, to_runtime(*start), to_runtime(*end));
  return sts::SUCCESS;
}

}  // namespace

sts_status RvTimestampGetCurrent(RvTimestamp* result) {
  return utility_call({result}, [&] { return deliver(rvs_time_get(), result); });
}

sts_status RvTimestampBuild(RvTimestamp* result, const char* text, RvBoolean utc) {
  return utility_call({result, text}, [&]() -> sts_status {
    rvs_time_fields fields;
    rvs_timestamp time;
    // Parsing yields only fields; the build after it turns them into a time and can still refuse
    // them.
    RV_TRY(to_status(rvs_time_parse_ascii(fields, text)));
    RV_TRY(to_status(rvs_time_build(fields, time)));
    // The result is in UTC either way. In a zone two hours ahead of UTC, a text for 12:00 gives
    // 10:00, or 12:00 if `utc` is set.
    return deliver(utc ? time : rvs_local_to_utc(time), result);
  });
}

sts_status RvTimestampPrint(char* buffer, uint32_t size, const char* format,
                            const RvTimestamp* timestamp, RvBoolean utc) {
  return utility_call({buffer, format, timestamp}, [&]() -> sts_status {
    rvs_timestamp time;
    RV_TRY(read(timestamp, time));
    // The opposite of RvTimestampBuild: in that zone a stored 10:00 prints as 12:00, or as 10:00
    // if `utc` is set.
    return deliver_text(rvs_time_ascii(utc ? time : rvs_utc_to_local(time), format), buffer, size);
  });
}

sts_status RvTimestampAdd(RvTimestamp* result, const RvTimestamp* timestamp,
                          const RvInterval* interval) {
  return apply(rvs_time_add, result, timestamp, interval);
}

sts_status RvTimestampSubtract(RvTimestamp* result, const RvTimestamp* timestamp,
                               const RvInterval* interval) {
  return apply(rvs_time_sub, result, timestamp, interval);
}

sts_status RvTimestampDiff(RvInterval* result, const RvTimestamp* a, const RvTimestamp* b) {
  // Two timestamps give an interval; the template takes the type of the result from the operation.
  return apply(rvs_time_diff, result, a, b);
}

sts_status RvTimestampCompare(int32_t* result, const RvTimestamp* a, const RvTimestamp* b) {
  return compare(rvs_time_compare, result, a, b);
}

sts_status RvFprintElapsedTime(FILE* stream, const char* label, const RvTimestamp* start,
                               const RvTimestamp* end) {
  return utility_call({stream, label, start, end}, [&]() -> sts_status {
    std::string line;
    // The line is complete before the stream is touched, so a bad timestamp writes nothing.
    RV_TRY(elapsed_line(label, start, end, line));
    std::fputs(line.c_str(), stream);
    return sts::SUCCESS;
  });
}

sts_status RvSprintElapsedTime(char* buffer, uint32_t size, const char* label,
                               const RvTimestamp* start, const RvTimestamp* end) {
  return utility_call({buffer, label, start, end}, [&]() -> sts_status {
    std::string line;
    RV_TRY(elapsed_line(label, start, end, line));
    // Passes the size along, as the length of the line depends on the label.
    return deliver_text(line, buffer, size);
  });
}

sts_status RvIntervalBuild(RvInterval* result, const char* text) {
  return utility_call({result, text}, [&]() -> sts_status {
    rvs_interval_fields fields;
    RV_TRY(to_status(rvs_interval_parse_ascii(fields, text)));
    // The parsed fields go out as they are, without being built into a runtime interval; read()
    // does that when a later call uses them.
    copy_to_public(fields, *result);
    return sts::SUCCESS;
  });
}

sts_status RvIntervalPrint(char* buffer, uint32_t size, const char* format,
                           const RvInterval* interval) {
  return utility_call({buffer, format, interval}, [&]() -> sts_status {
    rvs_interval value;
    RV_TRY(read(interval, value));
    return deliver_text(rvs_interval_ascii(value, format), buffer, size);
  });
}

sts_status RvIntervalAdd(RvInterval* result, const RvInterval* a, const RvInterval* b) {
  return apply(rvs_interval_add, result, a, b);
}

sts_status RvIntervalSubtract(RvInterval* result, const RvInterval* a, const RvInterval* b) {
  // The order counts: `b` is taken from `a`.
  return apply(rvs_interval_sub, result, a, b);
}

sts_status RvIntervalMultiply(RvInterval* result, const RvInterval* interval, int32_t factor) {
  return scale(rvs_interval_multiply, result, interval, factor);
}

sts_status RvIntervalDivide(RvInterval* result, const RvInterval* interval, int32_t divisor) {
  return scale(rvs_interval_divide, result, interval, divisor);
}

sts_status RvIntervalCompare(int32_t* result, const RvInterval* a, const RvInterval* b) {
  return compare(rvs_interval_compare, result, a, b);
}
