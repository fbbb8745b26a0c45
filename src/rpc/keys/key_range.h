// Which keys an index scan returns. The server applies this to the stored entries and the client
// to those of its transaction.
#pragma once

#include "rpc/keys/key_compare.h"
#include "runtime/bytes.h"

namespace rv {

// One end of a scan, in the order of the index whatever the scan's direction. The key is whole,
// but for a string index, whose keys are not padded.
struct KeyBound {
  Bytes key;
  KeyOperators operators;
};

// Whether every segment of `key` lies between its own two bounds. A segment that equals the lower
// bound's is outside under GT, one that equals the upper bound's under LT; ANY sets no limit.
bool index_key_in_range(const rvs_key_dsc& dsc, Bytes key, const KeyBound& lower,
                        const KeyBound& upper);

}  // namespace rv
