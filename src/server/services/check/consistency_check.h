// The server's actions "check" and "fix": they test that the stored parts and the relationships of
// every managed object agree with the class extents and with each other.

#pragma once

#include <cstdint>

namespace rv {

struct SOMENV;

enum class CheckMode { kCheck, kRepair };

// Reports to the server log. It runs before clients are served, on a thread without a task. With
// two or more `workers` a check, but never a repair, shares the classes out among that many
// threads. A repair that fails is aborted and raised. Returns the number of faults found that were
// not repaired.
uint32_t ooschk_run(SOMENV& env, CheckMode mode, uint32_t workers);

}  // namespace rv
