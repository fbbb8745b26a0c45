#include "client/api/queries/flat_key.h"

#include "client/objects/cache/object_manager.h"
#include "client/objects/indexes/index.h"
#include "runtime/numeric.h"
#include "runtime/time.h"

namespace rv {
namespace {

constexpr size_t kHeadSize = sizeof(uint8_t) + sizeof(uint16_t);
constexpr TypeCode kNoValue{0};

// The types that can stand for each other have the same family.
TypeCode FamilyOf(TypeCode type) {
  using enum TypeCode;
  switch (type) {
    case kChar:
    case kBoolean:
    case kByte:
    case kShort:
    case kInteger:
      return kLong;
    case kDate:
      return kTimestamp;
    default:
      return type;
  }
}

template <class T>
sts_status Keep(const T& value, std::string& storage) {
  storage = as_text(bytes_of(value));
  return sts::SUCCESS;
}

// `bytes` has the size of one of the integer types, of which only the smallest is unsigned.
int64_t LoadInteger(Bytes bytes) {
  switch (bytes.size()) {
    case sizeof(uint8_t):
      return load<uint8_t>(bytes);
    case sizeof(int16_t):
      return load<int16_t>(bytes);
    case sizeof(int32_t):
      return load<int32_t>(bytes);
    default:
      return load<int64_t>(bytes);
  }
}

// Any integer type finds the widened value in its own leading bytes.
sts_status ParseInteger(const RvCriterion& criterion, Bytes bytes, std::string& storage) {
  const int64_t value = LoadInteger(bytes);
  if (LoadInteger(bytes_of(value).first(criterion.size)) != value) return sts::NUMERICOVERFLOW;
  return Keep(value, storage);
}

sts_status ParseNumeric(const RvCriterion& criterion, std::string_view text, std::string& storage) {
  rvs_numeric value;
  const NumericResult result =
      rvs_numeric_build(text, kMaxNumericPrecision, static_cast<int>(criterion.scale), value);
  if (result == NumericResult::kOk) return Keep(value, storage);
  return result == NumericResult::kOverflow ? sts::NUMERICOVERFLOW : sts::INVALNUMFORMAT;
}

sts_status ParseTimestamp(std::string_view text, std::string& storage) {
  rvs_time_fields value;
  return rvs_time_parse_ascii(value, text) == TimeResult::kOk ? Keep(value, storage)
                                                              : sts::INVALID_TIMESTAMP;
}

sts_status ParseInterval(std::string_view text, std::string& storage) {
  rvs_interval_fields value;
  return rvs_interval_parse_ascii(value, text) == TimeResult::kOk ? Keep(value, storage)
                                                                  : sts::INVALID_TIMEINTERVAL;
}

// Gives the value in the form that applications use. Records no failure.
sts_status ParseValue(const RvCriterion& criterion, TypeCode type, Bytes bytes,
                      std::string& storage) {
  const TypeCode family = FamilyOf(type);
  if (family != FamilyOf(criterion.element_type())) return sts::INVALTYPE;
  switch (family) {
    case TypeCode::kString:
      storage = as_text(bytes);
      storage.append(sizeof(char16_t), '\0');
      return criterion.utf16 && bytes.size() % sizeof(char16_t) != 0 ? sts::INVALKEYLEN
                                                                     : sts::SUCCESS;
    case TypeCode::kNumeric:
      return ParseNumeric(criterion, terminated_text(bytes), storage);
    case TypeCode::kTimestamp:
      return ParseTimestamp(terminated_text(bytes), storage);
    case TypeCode::kInterval:
      return ParseInterval(terminated_text(bytes), storage);
    default:
      if (bytes.size() != rvs_index_key_limits(type).size) return sts::INVALKEYLEN;
      if (family == TypeCode::kLong) return ParseInteger(criterion, bytes, storage);
      storage = as_text(bytes);
      return sts::SUCCESS;
  }
}

}  // namespace

sts_status FlatKey::Parse(RvObjMan& man, RvIndex& index, const void* flat, uint32_t count) {
  is_given_ = flat != nullptr;
  if (!is_given_) return sts::SUCCESS;
  RV_TRY(index.PrepareKeys(man));
  const std::vector<RvCriterion>& criteria = index.key_format().criteria();
  if (count > criteria.size()) return man.Fail(sts::INVALCRITERIANB, count, criteria.size());

  const auto* next = static_cast<const uint8_t*>(flat);
  for (uint32_t i = 0; i < count; ++i) {
    ByteReader head({next, kHeadSize});
    const auto type = static_cast<TypeCode>(head.read<uint8_t>());
    const Bytes bytes(next + kHeadSize, head.read<uint16_t>());
    next += kHeadSize + bytes.size();
    if (type == kNoValue && bytes.empty()) continue;

    const sts_status status = ParseValue(criteria[i], type, bytes, storage_[i]);
    if (failed(status)) return man.Fail(status, type);
    pointers_[i] = storage_[i].data();
  }
  return sts::SUCCESS;
}

}  // namespace rv
