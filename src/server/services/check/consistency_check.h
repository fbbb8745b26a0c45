// The server's actions "check" and "fix": they test that the stored parts and the relationships of
// every managed object agree with the class extents and with each other.

#pragma once

#include <cstdint>
#include <vector>

#include "runtime/ids.h"

namespace rv {

struct SOMENV;

enum class CheckMode { kCheck, kRepair };

// Reports to the server log. It runs before clients are served, on a thread without a task. With
// two or more `workers` a check, but never a repair, shares the classes out among that many
// threads. A repair that fails is aborted and raised. Returns the number of faults found that were
// not repaired, and of those found by a check the number for which a repair would refuse to run.
// `lost` names the parts of trees that went with pages which a salvage gave up: the
// indexes and entry-point dictionaries that they belonged to are made anew by a repair, which takes
// their parts out of it.
struct CheckOutcome {
  uint32_t faults = 0;
  uint32_t refusals = 0;
  uint32_t shared_keys = 0;  // of the faults, those that only new values of objects mend
};
CheckOutcome ooschk_run(SOMENV& env, CheckMode mode, uint32_t workers, std::vector<oid_t>& lost);

}  // namespace rv
