// Short forms of the query and stream calls. Each throws when its call fails.

#pragma once

#include <algorithm>
#include <vector>

#include "support/client.h"

namespace rv::test {

// The criterion values of an index key. Empty is an open end.
using Key = std::vector<const void*>;

// An open end must reach the call as a null pointer, and data() of an empty vector is not bound to
// be null. The cast only fits the constness to the parameter type.
inline void* const* values_of(const Key& key) {
  return key.empty() ? nullptr : const_cast<void* const*>(key.data());
}

// Takes its argument by value, so the caller's list keeps its order.
inline Oids Sorted(Oids oids) {
  std::ranges::sort(oids);
  return oids;
}

// The result of `call(uint32_t* count, RvOid** oids)`.
template <class Call>
Oids Allocated(const Client& client, Call call) {
  uint32_t count = 0;
  RvOid* oids = nullptr;
  client.Check(call(&count, &oids));
  // The ids are copied before the call's array is freed, so the result owns its memory. With no
  // objects, null plus 0 gives an empty range.
  const Oids result(oids, oids + count);
  RvMFree(oids);
  return result;
}

// Reads a stream of objects to its end and closes it.
inline Oids Drain(const Client& client, RvCtxHandle stream) {
  Oids objects;
  RvOid oid = 0;
  sts_status status;
  // The end of the stream is a status of its own, so it is tested before Check, which would throw
  // on it.
  while ((status = RvCtxNextObject(client, stream, &oid)) != RAVONEL_ENDOFSTREAM) {
    client.Check(status);
    objects.push_back(oid);
  }
  client.Check(RvCtxCloseStream(client, stream));
  return objects;
}

inline Oids Find(const Client& client, const char* dictionary, const char* key,
                 const char* class_name = nullptr) {
  return Allocated(client, [&](uint32_t* count, RvOid** oids) {
    return RvCtxMGetObjectsFromEntryPoint(client, count, oids, key, dictionary, class_name);
  });
}

inline Oids LookUp(const Client& client, const char* index, const Key& key,
                   const char* class_name = nullptr) {
  return Allocated(client, [&](uint32_t* count, RvOid** oids) {
    return RvCtxMGetObjectsFromIndex(client, count, oids, values_of(key),
                                     static_cast<uint32_t>(key.size()), index, class_name);
  });
}

// Passing null in place of the array asks for the number of matches alone, so nothing has to be
// allocated or freed.
inline uint32_t CountKey(const Client& client, const char* index, const Key& key,
                         const char* class_name = nullptr) {
  uint32_t count = 0;
  client.Check(RvCtxGetObjectsFromIndex(client, &count, nullptr, values_of(key),
                                        static_cast<uint32_t>(key.size()), index, class_name));
  return count;
}

// Left at the defaults, both ends are open and the scan runs in the direct direction over the
// whole index.
struct ScanOptions {
  Key start = {};
  Key end = {};
  RvDirection direction = RVDIRECT;
  const char* class_name = nullptr;
  uint32_t fetch_size = 0;
};

inline Oids Scan(const Client& client, const char* index, const ScanOptions& scan = {}) {
  // One number covers both ends, so the longer key sets it: a start of two values with an open end
  // gives 2. Two keys that are both given need the same length.
  const auto criteria = static_cast<uint32_t>(std::max(scan.start.size(), scan.end.size()));
  RvCtxHandle stream = 0;
  client.Check(RvCtxOpenIndexObjectsStream(client, &stream, index, scan.class_name, scan.direction,
                                           criteria, values_of(scan.start), values_of(scan.end),
                                           scan.fetch_size));
  return Drain(client, stream);
}

inline uint32_t StoredEntries(const Client& client, const char* index) {
  uint32_t entries = 0;
  client.Check(RvCtxGetIndexInfo(client, index, &entries, nullptr, nullptr, nullptr));
  return entries;
}

}  // namespace rv::test
