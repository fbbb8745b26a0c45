// The entries of an index between two keys, in either direction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/objects/indexes/index_entry_set.h"
#include "client/objects/indexes/index_key_format.h"
#include "client/objects/streams/basic_stream.h"
#include "rpc/records/mob_image.h"

namespace rv {

class RvClass;
class RvIndex;

inline constexpr int32_t kDirect = 1;
inline constexpr int32_t kReverse = -1;

// What to scan. Start and end are in the order of the index, whatever the direction.
struct RvIndexScan {
  RvClass* filter = nullptr;  // with its subclasses, unless this_class_only
  bool this_class_only = false;
  int32_t direction = kDirect;
  uint32_t criteria_count = 0;  // of the four arrays below, each of which may be null
  const void* const* start_values = nullptr;
  const uint8_t* start_operators = nullptr;  // KeyOperator codes; GE when not given
  const void* const* end_values = nullptr;
  const uint8_t* end_operators = nullptr;  // LE when not given
};

// The entries that the server has, a batch at a time.
class RvBufferedEntriesStream : public RvBasicStream {
 public:
  sts_status Close() override;

 protected:
  // A view into the current batch.
  struct Entry {
    oid_t oid;
    std::string_view key;  // empty when no keys are fetched
  };

  // A batch size of 0, or one beyond a message, means as many entries as a message holds.
  RvBufferedEntriesStream(RvObjMan& man, uint32_t batch_size)
      : RvBasicStream(man, "Index"), batch_size_(batch_size) {}

  sts_status StartEnumeration(const RvIndex& index, const RvKeyBound& start, const RvKeyBound& end,
                              std::span<const oid_t> classes, bool forward, bool with_keys);
  // The next entry, none at the end. It stays the next one, and valid, until it is popped and this
  // is called again.
  sts_status PeekServerEntry(std::optional<Entry>& entry);
  void PopServerEntry() { ++position_; }

  const RvIndexKeyFormat& format() const { return format_; }

 private:
  sts_status Fetch();

  RvIndexKeyFormat format_;  // a copy: the index may leave the cache before the stream is closed
  size_t batch_size_;
  bool with_keys_ = false;
  uint32_t server_stream_ = kNoStream;
  bool exhausted_ = true;
  std::vector<oid_t> oids_;
  ByteVector keys_;
  size_t available_ = 0;
  size_t position_ = 0;
};

// Merges into them the changes that the transaction had made when the stream was opened. Among
// equal keys, the transaction's entries come first.
class RvIndexStream final : public RvBufferedEntriesStream {
 public:
  enum class Yield { kObjects, kEntries };

  RvIndexStream(RvObjMan& man, uint32_t batch_size, Yield yield)
      : RvBufferedEntriesStream(man, batch_size), yield_(yield) {}

  // Close() the stream: its destructor sends nothing to the server.
  sts_status Open(RvIndex& index, const RvIndexScan& scan);

  sts_status NextObject(oid_t& oid) override { return NextIndexEntry(oid, nullptr); }
  sts_status NextIndexEntry(oid_t& oid, void* const* values) override;

 private:
  sts_status PeekVisibleEntry(std::optional<Entry>& entry);
  bool IsHidden(const Entry& entry) const;

  Yield yield_;
  int32_t direction_ = kDirect;
  std::vector<RvIndexEntry> added_;  // in the order of the stream
  size_t added_position_ = 0;
  std::vector<RvIndexEntry> hidden_;  // to be skipped when the server delivers them; by object id
};

using RvUserIndexStream = RvIndexStream;

}  // namespace rv
