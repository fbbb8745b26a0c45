#include "client/objects/values/value_type.h"

#include <fmt/core.h>

#include <array>
#include <cassert>

#include "client/objects/values/application_forms.h"

namespace rv {
namespace {

template <Plain T>
T read(const uint8_t* element) {
  return load<T>({element, sizeof(T)});
}

template <Plain T>
void write(uint8_t* element, const T& value) {
  store({element, sizeof(T)}, 0, value);
}

// Numbers and characters, whose two forms are the same.

template <class T>
std::string print_decimal(const uint8_t* stored, const RvTypeInfo&) {
  return std::to_string(read<T>(stored));
}

std::string print_character(const uint8_t* stored, const RvTypeInfo&) {
  return std::string(1, read<char>(stored));
}

std::string print_octal(const uint8_t* stored, const RvTypeInfo&) {
  return fmt::format("{:o}", *stored);
}

template <class T>
constexpr RvElementType plain_element(decltype(RvElementType::print) print = print_decimal<T>) {
  return {sizeof(T), sizeof(T), sizeof(T), nullptr, nullptr, print};
}

constexpr RvElementType kCharacter = plain_element<char>(print_character);
constexpr RvElementType kByte = plain_element<uint8_t>(print_octal);
constexpr RvElementType kShort = plain_element<int16_t>();
constexpr RvElementType kInteger = plain_element<int32_t>();
constexpr RvElementType kLong = plain_element<int64_t>();
constexpr RvElementType kFloat = plain_element<float>();
constexpr RvElementType kDouble = plain_element<double>();

// One byte, 0 or 1.
constexpr RvElementType kBoolean = {
    .application_size = sizeof(RvBoolean),
    .stored_size = 1,
    .held_size = sizeof(RvBoolean),
    .to_stored =
        [](const uint8_t* application, uint8_t* stored) {
          *stored = read<RvBoolean>(application) != 0;
          return sts::SUCCESS;
        },
    .to_application = [](const uint8_t* stored, const RvTypeInfo&,
                         uint8_t* application) { write<RvBoolean>(application, *stored != 0); },
    .print = [](const uint8_t* stored,
                const RvTypeInfo&) { return std::string(*stored != 0 ? "TRUE" : "FALSE"); },
};

// A timestamp is stored as an rvs_timestamp, and a date as the minutes of its midnight.

sts_status store_timestamp(const uint8_t* application, uint8_t* stored) {
  rvs_timestamp time;
  if (rvs_time_build(read<rvs_time_fields>(application), time) != TimeResult::kOk) {
    return sts::INVALTIMESTAMP;
  }
  write(stored, time);
  return sts::SUCCESS;
}

sts_status store_date(const uint8_t* application, uint8_t* stored) {
  rvs_timestamp time;
  const sts_status status = store_timestamp(application, mutable_bytes_of(time).data());
  write(stored, time.minutes - time.minutes % kMinutesPerDay);
  return status;
}

rvs_time_fields timestamp_fields(const uint8_t* stored) {
  return rvs_time_split(read<rvs_timestamp>(stored));
}

rvs_time_fields date_fields(const uint8_t* stored) {
  return rvs_time_split({.minutes = read<uint32_t>(stored)});
}

std::string print_day(const rvs_time_fields& time) {
  return fmt::format("{}-{}-{}", time.year, time.month, time.day);
}

std::string print_clock(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t microseconds) {
  return fmt::format(" {:02}:{:02}:{:02}.{:06}", hours, minutes, seconds, microseconds);
}

constexpr RvElementType kDate = {
    .application_size = sizeof(RvTimestamp),
    .stored_size = sizeof(uint32_t),
    .held_size = sizeof(RvTimestamp),
    .to_stored = store_date,
    .to_application = [](const uint8_t* stored, const RvTypeInfo&,
                         uint8_t* application) { write(application, date_fields(stored)); },
    .print = [](const uint8_t* stored,
                const RvTypeInfo&) { return print_day(date_fields(stored)); },
    .is_time = true,
};

constexpr RvElementType kTimestamp = {
    .application_size = sizeof(RvTimestamp),
    .stored_size = sizeof(rvs_timestamp),
    .held_size = sizeof(RvTimestamp),
    .to_stored = store_timestamp,
    .to_application = [](const uint8_t* stored, const RvTypeInfo&,
                         uint8_t* application) { write(application, timestamp_fields(stored)); },
    .print =
        [](const uint8_t* stored, const RvTypeInfo&) {
          const rvs_time_fields time = timestamp_fields(stored);
          return print_day(time) +
                 print_clock(time.hour, time.minute, time.second, time.microsecond);
        },
    .is_time = true,
};

sts_status store_interval(const uint8_t* application, uint8_t* stored) {
  const rvs_interval_fields fields = to_runtime(read<RvInterval>(application));
  rvs_interval interval;
  if (!rvs_interval_fields_check(fields) ||
      rvs_interval_build(fields, interval) != TimeResult::kOk) {
    return sts::INVALTIMEINTERVAL;
  }
  write(stored, interval);
  return sts::SUCCESS;
}

constexpr RvElementType kInterval = {
    .application_size = sizeof(RvInterval),
    .stored_size = sizeof(rvs_interval),
    .held_size = sizeof(RvInterval),
    .to_stored = store_interval,
    .to_application =
        [](const uint8_t* stored, const RvTypeInfo&, uint8_t* application) {
          RvInterval interval;
          copy_to_public(rvs_interval_split(read<rvs_interval>(stored)), interval);
          write(application, interval);
        },
    .print =
        [](const uint8_t* stored, const RvTypeInfo&) {
          const rvs_interval_fields fields = rvs_interval_split(read<rvs_interval>(stored));
          return fmt::format("{}{}", fields.sign < 0 ? "-" : "", fields.days) +
                 print_clock(fields.hours, fields.minutes, fields.seconds, fields.microseconds);
        },
    .is_time = true,
};

// A numeric is stored as an integer: its value times ten to the power of its attribute's scale.

sts_status store_numeric(const uint8_t* application, uint8_t* stored) {
  int64_t scaled = 0;
  const NumericResult result = numeric_to_internal(scaled, read<rvs_numeric>(application));
  write(stored, scaled);
  return to_status(result);
}

rvs_numeric stored_numeric(const uint8_t* stored, const RvTypeInfo& info) {
  const auto scaled = read<int64_t>(stored);
  const int scale = static_cast<int>(std::min<uint32_t>(info.numeric_scale(), kMaxNumericScale));
  rvs_numeric numeric;
  // A value with more digits than its attribute now allows is still given whole.
  for (const int precision : {static_cast<int>(info.numeric_precision()), kMaxNumericPrecision}) {
    if (internal_to_numeric(numeric, scaled, precision, scale) == NumericResult::kOk) break;
  }
  return numeric;
}

constexpr RvElementType kNumeric = {
    .application_size = sizeof(RvNumeric),
    .stored_size = sizeof(int64_t),
    .held_size = sizeof(int64_t),
    .to_stored = store_numeric,
    .to_application =
        [](const uint8_t* stored, const RvTypeInfo& info, uint8_t* application) {
          write(application, stored_numeric(stored, info));
        },
    .print = [](const uint8_t* stored,
                const RvTypeInfo& info) { return rvs_print_numeric(stored_numeric(stored, info)); },
};

constexpr const char* kWrongList = "Wrong list value";
constexpr const char* kWrongString = "Wrong string value";

using enum ValueShape;

constexpr RvValueType kTypes[] = {
    {TypeCode::kNull, "RV_NULL", kNil, nullptr, "Wrong RvNil value"},
    {TypeCode::kAudio, "RV_AUDIO", kMedia, &kCharacter, kWrongList},
    {TypeCode::kImage, "RV_IMAGE", kMedia, &kCharacter, kWrongList},
    {TypeCode::kVideo, "RV_VIDEO", kMedia, &kCharacter, kWrongList},
    {TypeCode::kText, "RV_TEXT", kText, &kCharacter, kWrongString},
    {TypeCode::kChar, "RV_CHAR", kScalar, &kCharacter, "Wrong char value"},
    {TypeCode::kBoolean, "RV_BOOLEAN", kScalar, &kBoolean, "Wrong RvBoolean value"},
    {TypeCode::kBooleanList, "RV_BOOLEAN_LIST", kList, &kBoolean, kWrongList},
    {TypeCode::kString, "RV_STRING", kString, &kCharacter, kWrongString},
    {TypeCode::kStringList, "RV_STRING_LIST", kStringList, &kCharacter, kWrongList},
    {TypeCode::kDouble, "RV_DOUBLE", kScalar, &kDouble, "Wrong RvDouble value"},
    {TypeCode::kDoubleList, "RV_DOUBLE_LIST", kList, &kDouble, kWrongList},
    {TypeCode::kFloat, "RV_FLOAT", kScalar, &kFloat, "Wrong RvFloat value"},
    {TypeCode::kFloatList, "RV_FLOAT_LIST", kList, &kFloat, kWrongList},
    {TypeCode::kDate, "RV_DATE", kScalar, &kDate, "Wrong RvDateType value"},
    {TypeCode::kDateList, "RV_DATE_LIST", kList, &kDate, kWrongList},
    {TypeCode::kTimestamp, "RV_TIMESTAMP", kScalar, &kTimestamp, "Wrong RvTimestamp value"},
    {TypeCode::kTimestampList, "RV_TIMESTAMP_LIST", kList, &kTimestamp, kWrongList},
    {TypeCode::kInterval, "RV_INTERVAL", kScalar, &kInterval, "Wrong RvInterval value"},
    {TypeCode::kIntervalList, "RV_INTERVAL_LIST", kList, &kInterval, kWrongList},
    {TypeCode::kByte, "RV_BYTE", kScalar, &kByte, "Wrong char value"},
    {TypeCode::kBytes, "RV_BYTES", kList, &kByte, kWrongList},
    {TypeCode::kShort, "RV_SHORT", kScalar, &kShort, "Wrong RvS16 value"},
    {TypeCode::kShortList, "RV_SHORT_LIST", kList, &kShort, kWrongList},
    {TypeCode::kInteger, "RV_INTEGER", kScalar, &kInteger, "Wrong RvS32 value"},
    {TypeCode::kIntegerList, "RV_INTEGER_LIST", kList, &kInteger, kWrongList},
    {TypeCode::kLong, "RV_LONG", kScalar, &kLong, "Wrong RvS64 value"},
    {TypeCode::kLongList, "RV_LONG_LIST", kList, &kLong, kWrongList},
    {TypeCode::kNumeric, "RV_NUMERIC", kScalar, &kNumeric, "Wrong RvNumeric value"},
    {TypeCode::kNumericList, "RV_NUMERIC_LIST", kList, &kNumeric, kWrongList},
};

constexpr auto kTypeTable = [] {
  std::array<const RvValueType*, RV_MAX_TYPE> table{};
  for (const RvValueType& type : kTypes) table[static_cast<size_t>(type.code)] = &type;
  return table;
}();

}  // namespace

sts_status RvElementType::ToStored(const void* elements, MutableBytes stored) const {
  const auto* application = static_cast<const uint8_t*>(elements);
  if (!to_stored) {
    store_bytes(stored, 0, {application, stored.size()});
    return sts::SUCCESS;
  }
  for (size_t at = 0; at < stored.size(); at += stored_size, application += application_size) {
    const sts_status status = to_stored(application, &stored[at]);
    if (failed(status)) return status;
  }
  return sts::SUCCESS;
}

void RvElementType::ToApplication(Bytes stored, const RvTypeInfo& info, void* elements) const {
  auto* application = static_cast<uint8_t*>(elements);
  if (!to_application) {
    store_bytes({application, stored.size()}, 0, stored);
    return;
  }
  for (size_t at = 0; at < stored.size(); at += stored_size, application += application_size) {
    to_application(&stored[at], info, application);
  }
}

const RvValueType* RvValueType::Find(uint32_t code) {
  return code < kTypeTable.size() ? kTypeTable[code] : nullptr;
}

const RvValueType* RvValueType::Find(std::string_view name) {
  for (const RvValueType& type : kTypes) {
    if (name == type.name) return &type;
  }
  return nullptr;
}

const RvValueType& RvValueType::Of(TypeCode code) {
  const RvValueType* type = Find(static_cast<uint32_t>(code));
  assert(type);
  return *type;
}

}  // namespace rv
