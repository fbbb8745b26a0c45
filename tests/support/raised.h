#pragma once

#include "runtime/status.h"

namespace rv::test {

// The status that `work` raises; sts::OK when it raises none.
template <class Work>
sts_status raised(Work&& work) {
  try {
    work();
  } catch (const sts_error& error) {
    return error.status();
  }
  return sts::OK;
}

}  // namespace rv::test
