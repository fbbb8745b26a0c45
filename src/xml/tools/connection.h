// How the runs of rv_xsr reach the database: the main context of a run, allocated and connected.

#pragma once

#include <string>

#include "xml/runs/manager.h"

namespace rv {

// The text, or null when it is empty: what the client library takes for "none".
const char* OrNull(const std::string& text);

// What the main context is for, which decides its connection options.
enum class XsrConnectionUse {
  kReading,   // publish, unpublish, describe publishers: the run's network buffer
  kUpdating,  // subscribe, unsubscribe, describe subscribers: access for update, and both
              // transport buffers at the run's size unless that is the default
};

// Allocates the manager's context and connects it as a tool: 0, or 2 with the client's message in
// the thread's error context. A context that cannot be allocated leaves `m->context` null; any
// later failure leaves it allocated, for the caller to free.
int Xsr_ConnectMain(RvXmlManager* m, const char* user, const char* password, XsrConnectionUse use);

}  // namespace rv
