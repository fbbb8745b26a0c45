// How a document identifies its objects: the oid mode of a reading and of a writing run.

#pragma once

#include <cstdint>

namespace rv {

enum class XmlOidMode : uint32_t {
  kPrimaryKey = 1,  // no oids; an object of a class with a declared key is found by the key
  kOid = 2,         // document oids, mapped to database oids through `oidTable`
  kXsrOid = 3,      // snapshot replication: objects found through their class's RvXsrOid attribute
};

}  // namespace rv
