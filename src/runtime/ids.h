// The identifiers that client and server share.

#pragma once

#include <cstdint>

namespace rv {

// An object's id; 0 is no object. A class id is the id of the class object.
using oid_t = uint32_t;

// A transaction's id, which is the id of its persistent object; 0 is no transaction.
using tid_t = uint32_t;

// A reading of the database's logical clock: a commit time or a version.
using ltime = uint32_t;

}  // namespace rv
