// Streams of object ids that the server delivers in batches.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "client/objects/streams/basic_stream.h"
#include "rpc/arguments.h"

namespace rv {

// Hands out the ids of one server enumeration at a time.
class RvBufferedHandlesStream : public RvBasicStream {
 protected:
  // A fetch size of 0, or one beyond a message, means as many ids as a message holds.
  RvBufferedHandlesStream(RvObjMan& man, const char* title, uint32_t fetch_size);

  // Fetches the next batch of the enumeration, opening it when there is none, and tells whether
  // it is the last.
  virtual sts_status FillBuffer(OutBuffer<oid_t>& ids, bool& last) = 0;
  // Ends the enumeration on the server, if one is open.
  virtual sts_status EndEnumeration() = 0;

  // Forgets what is buffered and takes the first batch of a new enumeration.
  sts_status StartEnumeration();
  // Gives 0 at the end of the enumeration. After a failure, the next call asks the server again.
  sts_status NextHandle(oid_t& oid);

 private:
  sts_status Fetch();

  std::vector<oid_t> buffer_;
  size_t buffered_ = 0;
  size_t position_ = 0;
  bool exhausted_ = true;
};

// Runs through a stack of classes, merging into the objects that the server has for each the
// changes that the transaction had made when the stream was opened.
class RvCheckModificationsStream : public RvBufferedHandlesStream {
 public:
  // The added objects of a class come first, the newest of them first.
  sts_status NextObject(oid_t& oid) override;
  sts_status Close() override;

 protected:
  using RvBufferedHandlesStream::RvBufferedHandlesStream;

  // The class pushed last is enumerated first.
  void PushClass(oid_t class_id, std::span<const oid_t> added, std::span<const oid_t> removed);
  // Opens the stream on the classes pushed.
  sts_status Restart();
  oid_t current_class() const { return classes_.back().id; }

 private:
  struct ClassChanges {
    oid_t id;
    std::vector<oid_t> added;          // not yet handed out
    std::unordered_set<oid_t> hidden;  // to be skipped when the server delivers them
  };

  std::vector<ClassChanges> classes_;
};

}  // namespace rv
