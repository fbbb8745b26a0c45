#include "server/storage/silo_header.h"

#include <bit>

#include <xxhash.h>

namespace rv {
namespace {

constexpr int kCopySize = sizeof(SM_SILO_DYNAMIC) + sizeof(SM_SILO_EXTRA);

bool is_well_formed(const SM_SILO_STATIC& fixed) {
  const SM_SILO_STATIC expected;
  const auto fits = [&](int offset) {
    return offset >= expected.static_size &&
           offset + kCopySize + int{sizeof(uint32_t)} <= int{kSiloHeaderSize};
  };
  return fixed.magic == expected.magic && fixed.static_size == expected.static_size &&
         fixed.dynamic_size == expected.dynamic_size &&
         (fixed.selector == 0 || fixed.selector == 1) && fits(fixed.dynamic_offsets[0]) &&
         fits(fixed.dynamic_offsets[1]) && fixed.page_kb >= 1 && fixed.page_kb <= kMaxPageKb;
}

uint32_t copy_checksum(const SM_SILO_STATIC& fixed, Bytes copy) {
  SM_SILO_STATIC unselected = fixed;
  unselected.selector = 0;
  std::array<uint8_t, sizeof(SM_SILO_STATIC) + kSiloCopySize> bytes;
  store(bytes, 0, unselected);
  store_bytes(bytes, sizeof(SM_SILO_STATIC), copy.first(kSiloCopySize));
  const uint32_t sum = XXH32(bytes.data(), bytes.size(), 0);
  return sum != 0 ? sum : 1;  // 0 says that there is none
}

// Whether the copy at `offset` is as it was stored, or is of a version that has no check.
bool copy_is_sound(Bytes bytes, const SM_SILO_STATIC& fixed, size_t offset) {
  const auto stored = load<uint32_t>(bytes, offset + kSiloCopySize);
  return stored == 0 || stored == copy_checksum(fixed, bytes.subspan(offset, kSiloCopySize));
}

}  // namespace

uint32_t SM_SILO_WINDOW::count() const {
  uint32_t total = 0;
  for (const uint8_t byte : bits) total += std::popcount(byte);
  return total;
}

sts_status sm_silo_parse_header(Bytes bytes, SM_SILO_HEADER& header) {
  if (bytes.size() < kSiloHeaderSize) return sts::rur::INVFILEID;
  header.fixed = load<SM_SILO_STATIC>(bytes);
  if (!is_well_formed(header.fixed)) return sts::rur::INVFILEID;
  if (header.fixed.backup_start > header.fixed.backup_end) return sts::rur::INVFILEHEADER;

  header.other_copy =
      !copy_is_sound(bytes, header.fixed, header.fixed.dynamic_offsets[header.fixed.selector]);
  if (header.other_copy) {
    header.fixed.selector ^= 1;
    if (!copy_is_sound(bytes, header.fixed, header.fixed.dynamic_offsets[header.fixed.selector])) {
      return sts::rur::INVFILEHEADER;
    }
  }
  const size_t offset = header.fixed.dynamic_offsets[header.fixed.selector];
  header.dynamic = load<SM_SILO_DYNAMIC>(bytes, offset);
  header.extra = load<SM_SILO_EXTRA>(bytes, offset + sizeof(SM_SILO_DYNAMIC));
  return sts::OK;
}

void sm_silo_store_dynamic(MutableBytes bytes, const SM_SILO_HEADER& header) {
  const size_t offset = header.fixed.dynamic_offsets[header.fixed.selector];
  store(bytes, offset, header.dynamic);
  store(bytes, offset + sizeof(SM_SILO_DYNAMIC), header.extra);
  store(bytes, offset + kSiloCopySize, copy_checksum(header.fixed, bytes.subspan(offset)));
}

sts_status sm_silo_read_header(RASS_FILE& file, SM_SILO_HEADER& header) {
  std::array<uint8_t, kSiloHeaderSize> bytes;
  size_t length = 0;
  const sts_status status = file.read(0, bytes, length);
  return failed(status) ? status : sm_silo_parse_header(Bytes(bytes).first(length), header);
}

sts_status sm_silo_open_header(const std::string& path, std::unique_ptr<RASS_FILE>& file,
                               SM_SILO_HEADER& header) {
  const sts_status status = rass_open(file, path, {.read_only = true});
  return failed(status) ? status : sm_silo_read_header(*file, header);
}

}  // namespace rv
