// Snapshot subscription: a subscriber database applies a publisher's snapshot documents in order, a
// full snapshot first, then each increment that follows the last one applied.
//
// The subscriber keeps its bookkeeping in the database: one object of the class
// "RvXmlSnapshotReplication" for each publisher and published scope, which names the last version
// applied; and in each replicated class an attribute "RvXsrOid<class id>" with the publisher's oid
// of every object, under an entry-point dictionary "RvXsrIdx<class id>".

#pragma once

#include <cstdint>

#include "xml/runs/manager.h"

namespace rv {

// Applies the manager's snapshot document (dataFile) to the database: 0, 2 for a client failure, 3
// for any other failure and for every refusal of the document, which happens before anything is
// changed. A run that fails after its checks leaves the bookkeeping at the version applied before,
// so that the same document can be applied again; the objects that it copied then are found again
// by their publisher's oids, not made twice.
int Xsr_RunSubscribe(RvXmlManager* m, const char* user, const char* password);

// Removes the subscriber's bookkeeping of every scope (kUnsubscribeAll) or of the subscriber
// namespace in the manager's namespace_ (kUnsubscribeNamespace), and the replication attributes of
// the classes concerned: 0, 2 or 3.
int Xsr_RunUnsubscribe(RvXmlManager* m, const char* user, const char* password);

// Lists the subscriber's bookkeeping on standard output: 0, 2 or 3.
int Xsr_RunDescribeSubscribers(RvXmlManager* m, const char* user, const char* password);

// Reads the kind (9 a full snapshot, 10 an increment, else another document) and the header of the
// manager's dataFile without a database, and prints them: 0, 2 or 3.
int Xsr_DescribeDocument(RvXmlManager* m, uint32_t* kind);

}  // namespace rv
