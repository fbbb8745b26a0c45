// Snapshot publication: a chain of named versions, "RVXSR<scope>_<sequence>_<time>", each extracted
// into a snapshot document: a full snapshot, then increments since the one before.

#pragma once

#include <string>

#include "xml/runs/manager.h"

namespace rv {

// The publish run of the manager (kPublishFull or kPublishIncrement): 0, 2 for a client failure,
// 3 for any other; the message is in the thread's error context. A failed run leaves the versions
// of the scope as they were.
int Xsr_RunPublish(RvXmlManager* m, const char* user, const char* password);

// Describes the snapshot versions of the database in the manager's descriptors, for its Report:
// 0, 2 or 3.
int Xsr_RunDescribePublishers(RvXmlManager* m, const char* user, const char* password);

// Removes the snapshot versions of every scope (kUnpublishAll) or of the manager's namespace
// (kUnpublishNamespace): 0, 2 or 3.
int Xsr_RunUnpublish(RvXmlManager* m, const char* user, const char* password);

}  // namespace rv
