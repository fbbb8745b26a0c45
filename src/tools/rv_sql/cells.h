// One value as a cell of a result table.

#pragma once

#include <cstddef>
#include <string_view>

#include "tools/rv_sql/shell.h"

namespace rv {

// A value as the client API's allocating calls give it.
struct FetchedValue {
  FetchedValue() = default;
  FetchedValue(const FetchedValue&) = delete;
  FetchedValue& operator=(const FetchedValue&) = delete;
  ~FetchedValue() {
    if (data) RvMFree(data);
  }

  RvTypeCode column_type = RV_ANY;
  RvTypeCode type = RV_NULL;
  RvCharacterEncoding encoding = RV_ASCII;
  void* data = nullptr;
  uint32_t size = 0;
  RvBoolean is_loaded = 1;
  RvBoolean is_null = 0;
};

// How a cell shows a null value, whatever the type of its column.
inline constexpr std::string_view kNullCell = "null";

// Followed by a blank. A number that is wider than `width` is printed whole; other texts are cut.
void print_cell(RvContext context, const FetchedValue& value, size_t width, bool align_left);

}  // namespace rv
