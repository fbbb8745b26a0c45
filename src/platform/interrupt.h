// Ctrl-C as a request to cut the present work short, for interactive programs.

#pragma once

namespace rv {

// From now on SIGINT only sets a flag, unless it was being ignored.
void catch_interrupts();

// Whether there was an interrupt since the last call.
bool take_interrupt();

}  // namespace rv
