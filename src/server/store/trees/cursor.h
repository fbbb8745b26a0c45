#pragma once

#include <array>
#include <cstdint>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "server/store/trees/tree_shape.h"

namespace rv {

struct rur_task;

// A place in an index or a dictionary. It is a plain value that holds no pin, so it may be copied
// and kept between calls. When the tree has changed under it, it goes on from the entry it
// remembers, whether or not that entry still exists.
struct MIR_CURSOR {
  enum class Place : uint8_t { kBeforeFirst, kOnEntry, kAfterLast };

  oid_t tree = 0;  // the header's id; 0 until the cursor is started
  TreeShape shape;
  bool forward = true;  // the way mir_cursor_step goes
  Place place = Place::kBeforeFirst;

  // The current entry. `value` is 0 when there is none.
  uint32_t value = 0;
  uint32_t second_value = 0;
  uint16_t key_length = 0;
  std::array<uint8_t, kMaxKeyLength> key_bytes{};

  // Where the entry was last seen.
  oid_t leaf = 0;
  uint32_t position = 0;

  bool on_entry() const { return place == Place::kOnEntry; }
  Bytes key() const { return {key_bytes.data(), key_length}; }
  const rvs_key_dsc& dsc() const { return shape.dsc; }
};

// Each moves one entry and returns its value, or 0 at the end. A cursor that was never started
// raises mir::CTXNOTSET.
uint32_t mir_cursor_next(rur_task& task, MIR_CURSOR& cursor);
uint32_t mir_cursor_prev(rur_task& task, MIR_CURSOR& cursor);
uint32_t mir_cursor_step(rur_task& task, MIR_CURSOR& cursor);

// The sign of the cursor's key minus `key`, in the order of its tree. In an index, `key` may be
// leading segments only.
int mir_cursor_compare(const MIR_CURSOR& cursor, Bytes key);

}  // namespace rv
