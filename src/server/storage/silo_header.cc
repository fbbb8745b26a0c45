/*
 * Turns the first bytes of a datafile into an SM_SILO_HEADER and stores its changing parts back.
 * Parsing checks the static part first, since its selector and offsets say where to read, then the
 * seal of the selected copy, and falls back on the other copy if that fails. Storing fills only
 * the copy that the selector names: the caller flips the selector before it and writes the static
 * part after it. Throughout, a check of 0 means that there is none, so a computed sum of 0 is
 * stored as 1.
 */
#include "server/storage/silo_header.h"

#include <algorithm>
#include <bit>

#include <xxhash.h>

namespace rv {
namespace {

constexpr int kCopySize = sizeof(SM_SILO_DYNAMIC) + sizeof(SM_SILO_EXTRA);

// Has to pass before an offset or the selector is used, since both come from the file and index
// into it. A copy takes 408 bytes and its seal 4 more, so offsets from 96 to 612 fit in the 1024
// bytes.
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

// Blanks the fields that can change without this copy being sealed again. The restart count and
// the mark stay covered, which is why `take_other_copy` has to try several values of them. `copy`
// may be longer than a copy, as only its first kSiloCopySize bytes count.
uint32_t copy_checksum(const SM_SILO_STATIC& fixed, Bytes copy) {
  SM_SILO_STATIC unselected = fixed;
  unselected.selector = 0;
  unselected.alone_runs = {};
  unselected.alone_check = 0;
  std::array<uint8_t, sizeof(SM_SILO_STATIC) + kSiloCopySize> bytes;
  store(bytes, 0, unselected);
  store_bytes(bytes, sizeof(SM_SILO_STATIC), copy.first(kSiloCopySize));
  const uint32_t sum = XXH32(bytes.data(), bytes.size(), 0);
  return sum != 0 ? sum : 1;  // 0 says that there is none
}

uint32_t stored_checksum(Bytes bytes, size_t offset) {
  return load<uint32_t>(bytes, offset + kSiloCopySize);
}

bool is_sealed_with(Bytes bytes, const SM_SILO_STATIC& fixed, size_t offset) {
  return stored_checksum(bytes, offset) ==
         copy_checksum(fixed, bytes.subspan(offset, kSiloCopySize));
}

// The restart count and the mirror mark of the static part change with the header writes, while the
// copy that is not in use was sealed with them as they were at its own write: the one before the
// last, or the next, whose selector a crash kept from moving. A header write raises the restart
// count by one at most, so the seal is sought among those few values. What the static part holds is
// kept, being the later, unless the copy is the later one.
bool take_other_copy(Bytes bytes, SM_SILO_STATIC& fixed, size_t offset) {
  if (stored_checksum(bytes, offset) == 0) return false;
  // If the writes recorded 3 and then 4, the static part says 4 and the older copy matches at -1.
  // If a crash came before the selector moved to the write of 4, the static part still says 3 and
  // that copy matches at 1.
  for (const int restarts : {0, -1, 1}) {
    for (const auto mark : {fixed.alone_mark, SiloAloneMark::kUnknown, SiloAloneMark::kAlike,
                            SiloAloneMark::kWroteAlone}) {
      SM_SILO_STATIC sealed = fixed;
      // The cast lets the count wrap as 16 bits do: one more than 65535 is 0.
      sealed.restart_count = static_cast<uint16_t>(fixed.restart_count + restarts);
      sealed.alone_mark = mark;
      if (!is_sealed_with(bytes, sealed, offset)) continue;
      // Only a match at 1 shows a copy later than the static part, so only then are its restart
      // count and mark taken over.
      if (restarts > 0) fixed = sealed;
      return true;
    }
  }
  return false;
}

bool is_known_mark(SiloAloneMark mark) {
  return mark == SiloAloneMark::kUnknown || mark == SiloAloneMark::kAlike ||
         mark == SiloAloneMark::kWroteAlone;
}

uint32_t alone_runs_check(const SM_SILO_STATIC& fixed) {
  // Runs that are all 0 give 0, so a header that never had any passes with its zeros.
  if (std::ranges::all_of(fixed.alone_runs, [](uint32_t word) { return word == 0; })) return 0;
  const uint32_t sum = XXH32(fixed.alone_runs.data(), sizeof(fixed.alone_runs), 0);
  return sum != 0 ? sum : 1;
}

size_t alike_offset(int16_t selector) {
  return kSiloAlikeOffset + static_cast<size_t>(selector) * sizeof(SM_SILO_ALIKE);
}

// Mixing in the generation of the copy ties the record to one write: a record left beside a copy
// that has been written again no longer matches.
uint32_t alike_check(const SM_SILO_ALIKE& alike, uint32_t copy_generation) {
  if (!alike.known()) return 0;
  const std::array<uint32_t, 4> words = {static_cast<uint32_t>(alike.run),
                                         static_cast<uint32_t>(alike.run >> 32), alike.generation,
                                         copy_generation};
  const uint32_t sum = XXH32(words.data(), sizeof(words), 0);
  return sum != 0 ? sum : 1;
}

// Needs the final selector and the loaded `extra` of `header`. A record that fails its check
// counts as none and does not fail the header.
SM_SILO_ALIKE load_alike(Bytes bytes, const SM_SILO_HEADER& header) {
  const auto alike = load<SM_SILO_ALIKE>(bytes, alike_offset(header.fixed.selector));
  if (!alike.known() || alike.check != alike_check(alike, header.extra.generation)) return {};
  return alike;
}

uint32_t alone_since_check(const SM_SILO_STATIC& fixed,
                           const std::array<uint32_t, kAloneRuns>& generations) {
  if (alone_runs_check(fixed) == 0) return 0;
  // Eight words of runs, then four generations, so a change of either breaks the check.
  std::array<uint32_t, 2 * kAloneRuns + kAloneRuns> words{};
  std::ranges::copy(fixed.alone_runs, words.begin());
  std::ranges::copy(generations, words.begin() + 2 * kAloneRuns);
  const uint32_t sum = XXH32(words.data(), sizeof(words), 0);
  return sum != 0 ? sum : 1;
}

}  // namespace

std::optional<std::array<uint32_t, kAloneRuns>> sm_silo_alone_since(const SM_SILO_HEADER& header) {
  const SM_SILO_ALONE_SINCE& since = header.alone_since;
  // The runs are checked first, since the second check is computed from them. Where there are no
  // runs and both checks are 0, the stored generations are returned, not nullopt.
  if (header.fixed.alone_check != alone_runs_check(header.fixed) ||
      since.check != alone_since_check(header.fixed, since.generations)) {
    return std::nullopt;
  }
  return since.generations;
}

// Call it after `sm_silo_set_alone_runs`, as the check covers the runs in `header`. Without
// generations the check stays 0, which fails against any runs and so reads back as unknown.
void sm_silo_set_alone_since(SM_SILO_HEADER& header,
                             const std::optional<std::array<uint32_t, kAloneRuns>>& generations) {
  header.alone_since = {};
  if (!generations) return;
  header.alone_since.generations = *generations;
  header.alone_since.check = alone_since_check(header.fixed, *generations);
}

// Failed checks and no runs look the same to the caller. The words 2 and 1 make the id
// 0x100000002.
std::array<uint64_t, kAloneRuns> sm_silo_alone_runs(const SM_SILO_STATIC& fixed) {
  std::array<uint64_t, kAloneRuns> runs{};
  if (fixed.alone_check != alone_runs_check(fixed)) return runs;
  for (size_t i = 0; i < kAloneRuns; ++i) {
    runs[i] = uint64_t{fixed.alone_runs[2 * i + 1]} << 32 | fixed.alone_runs[2 * i];
  }
  return runs;
}

void sm_silo_set_alone_runs(SM_SILO_STATIC& fixed, const std::array<uint64_t, kAloneRuns>& runs) {
  for (size_t i = 0; i < kAloneRuns; ++i) {
    fixed.alone_runs[2 * i] = static_cast<uint32_t>(runs[i]);
    fixed.alone_runs[2 * i + 1] = static_cast<uint32_t>(runs[i] >> 32);
  }
  // Comes last, since it sums the words just set. A check made earlier by
  // `sm_silo_set_alone_since` no longer matches once the runs change.
  fixed.alone_check = alone_runs_check(fixed);
}

uint32_t SM_SILO_WINDOW::count() const {
  uint32_t total = 0;
  for (const uint8_t byte : bits) total += std::popcount(byte);
  return total;
}

// On failure `header` may be partly filled and is not to be used.
sts_status sm_silo_parse_header(Bytes bytes, SM_SILO_HEADER& header) {
  if (bytes.size() < kSiloHeaderSize) return sts::rur::INVFILEID;
  header.fixed = load<SM_SILO_STATIC>(bytes);
  if (!is_well_formed(header.fixed)) return sts::rur::INVFILEID;
  if (header.fixed.backup_start > header.fixed.backup_end) return sts::rur::INVFILEHEADER;

  // A copy without a seal is of an older version, which sealed neither.
  const size_t in_use = header.fixed.dynamic_offsets[header.fixed.selector];
  header.other_copy =
      stored_checksum(bytes, in_use) != 0 && !is_sealed_with(bytes, header.fixed, in_use);
  if (header.other_copy) {
    // Moves only in memory. What follows then reads the copy taken, and a caller that flips the
    // selector for its next write overwrites the failed copy, not the good one.
    header.fixed.selector ^= 1;
    if (!is_known_mark(header.fixed.alone_mark) ||
        !take_other_copy(bytes, header.fixed,
                         header.fixed.dynamic_offsets[header.fixed.selector])) {
      return sts::rur::INVFILEHEADER;
    }
  }
  // Looked up again, as the fallback may have moved the selector.
  const size_t offset = header.fixed.dynamic_offsets[header.fixed.selector];
  header.dynamic = load<SM_SILO_DYNAMIC>(bytes, offset);
  header.extra = load<SM_SILO_EXTRA>(bytes, offset + sizeof(SM_SILO_DYNAMIC));
  header.alike = load_alike(bytes, header);
  header.alone_since = load<SM_SILO_ALONE_SINCE>(bytes, kSiloAloneSinceOffset);
  return sts::OK;
}

void sm_silo_store_dynamic(MutableBytes bytes, const SM_SILO_HEADER& header) {
  const size_t offset = header.fixed.dynamic_offsets[header.fixed.selector];
  store(bytes, offset, header.dynamic);
  store(bytes, offset + sizeof(SM_SILO_DYNAMIC), header.extra);
  // Sums the bytes stored just above, so both stores have to come first.
  store(bytes, offset + kSiloCopySize, copy_checksum(header.fixed, bytes.subspan(offset)));
  SM_SILO_ALIKE alike = header.alike;
  alike.check = alike_check(alike, header.extra.generation);
  // An unknown record is stored as zeros, to clear what an earlier write of this copy left there.
  store(bytes, alike_offset(header.fixed.selector), alike.known() ? alike : SM_SILO_ALIKE{});
  store(bytes, kSiloAloneSinceOffset, header.alone_since);
}

// A file shorter than the header gives a short `length`, which parsing refuses as INVFILEID.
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
