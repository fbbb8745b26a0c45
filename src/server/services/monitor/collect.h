// The collect protocol: a client asks for single fields of the server's records, by name and
// offset. It is served from copies, which hold no pointers, so a descriptor with hops is refused
// with RVSMON-E-INVSTRUCTPOS.
//
// Request      i32 descriptors, then each descriptor:
//   method 1   i32 1                                                        fields of records
//   method 2   i32 2, name[20], i32 offset, i32 stride, i32 elements        of an array's elements
//   method 3   i32 3, name[20], i32 offset of the head, i32 of the link     of a list's elements
//   and then   i32 fields, zeros up to a multiple of 8, and each field:
//              name[20], i32 offset, i32 length, i32 hops, and 24 bytes for each hop
// Result       for each descriptor u32 index, u32 values, and the values, each padded to 8 bytes
// Failure      u32 descriptor + 1, u32 field + 1
//
// A structure has at most one array or list. It and its link are at offset 0.

#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rpc/arguments.h"
#include "runtime/bytes.h"
#include "runtime/status.h"

namespace rv {

struct MonitoredStructure {
  enum class Members { kNone, kArray = 2, kList = 3 };

  ByteVector record;
  Members members = Members::kNone;
  std::vector<ByteVector> elements = {};
};

// By name, in upper case.
using StructureTable = std::map<std::string, MonitoredStructure, std::less<>>;

sts_status monitor_collect(const StructureTable& structures, Bytes request,
                           OutBuffer<uint8_t>& result);

}  // namespace rv
