#include "server/storage/silo_header.h"

#include <bit>

namespace rv {
namespace {

constexpr int kCopySize = sizeof(SM_SILO_DYNAMIC) + sizeof(SM_SILO_EXTRA);

bool is_well_formed(const SM_SILO_STATIC& fixed) {
  const SM_SILO_STATIC expected;
  const auto fits = [&](int offset) {
    return offset >= expected.static_size && offset + kCopySize <= int{kSiloHeaderSize};
  };
  return fixed.magic == expected.magic && fixed.static_size == expected.static_size &&
         fixed.dynamic_size == expected.dynamic_size &&
         (fixed.selector == 0 || fixed.selector == 1) && fits(fixed.dynamic_offsets[0]) &&
         fits(fixed.dynamic_offsets[1]) && fixed.page_kb >= 1 && fixed.page_kb <= kMaxPageKb;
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

  const size_t offset = header.fixed.dynamic_offsets[header.fixed.selector];
  header.dynamic = load<SM_SILO_DYNAMIC>(bytes, offset);
  header.extra = load<SM_SILO_EXTRA>(bytes, offset + sizeof(SM_SILO_DYNAMIC));
  return sts::OK;
}

void sm_silo_store_dynamic(MutableBytes bytes, const SM_SILO_HEADER& header) {
  const size_t offset = header.fixed.dynamic_offsets[header.fixed.selector];
  store(bytes, offset, header.dynamic);
  store(bytes, offset + sizeof(SM_SILO_DYNAMIC), header.extra);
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
