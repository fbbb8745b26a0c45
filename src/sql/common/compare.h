// Comparison of SQL values.

#pragma once

#include <cstdint>
#include <optional>

#include "sql/common/opcode.h"
#include "sql/common/value.h"

namespace rv {

enum class Truth : uint32_t { kUnknown = 0, kTrue = 1, kFalse = 2 };

constexpr Truth truth_of(bool holds) { return holds ? Truth::kTrue : Truth::kFalse; }

// -1, 0 or 1 by unsigned bytes, or 16-bit units; a prefix comes first.
int sql_compare_text(Bytes a, Bytes b, SqlEncoding encoding);

// -1, 0 or 1, exactly: for sorting and grouping. Nothing for NULL, NaN and unlike types; numbers
// are alike, and so are dates and timestamps.
std::optional<int> sql_order(const SqlValue& a, const SqlValue& b);

// One of the six comparisons, or, against the internal codes, IS NULL, IS UNKNOWN or IS DEFAULT.
// A DOUBLE also equals a number that is the same FLOAT, or a FLOAT attribute would never equal the
// literal that it was set from.
Truth sql_compare(const SqlValue& a, RvSQLOpcode comparison, const SqlValue& b);

// Whether an element equals `value`. Unknown when `list` is no list, or one of unlike values.
Truth sql_list_contains(const SqlValue& list, const SqlValue& value);

}  // namespace rv
