/*
 * Raises BADFORMAT for failed bounds checks, passing length before offset.
 */
#include "runtime/bytes.h"

#include "runtime/status.h"

namespace rv {

void raise_out_of_bounds(size_t offset, size_t length, size_t size) {
  sts_raise(sts::ss::BADFORMAT, length, offset, size);
}

}  // namespace rv
