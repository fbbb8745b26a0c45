/*
 * Reads ids from the server in batches and merges them, class by class, with the changes noted
 * when the stream was opened. NextObject works on the top of the class stack: added objects first,
 * then the server's ids without the hidden ones, then the next class.
 */
#include "client/objects/streams/check_modifications_stream.h"

#include "client/objects/cache/object_manager.h"

namespace rv {

RvBufferedHandlesStream::RvBufferedHandlesStream(RvObjMan& man, const char* title,
                                                 uint32_t fetch_size)
    : RvBasicStream(man, title) {
  const size_t limit = man.max_ids_per_request();
  // With a limit of 1000, a fetch size of 50 stays 50, while 0 and 5000 both become 1000.
  buffer_.resize(fetch_size != 0 && fetch_size < limit ? fetch_size : limit);
}

sts_status RvBufferedHandlesStream::StartEnumeration() {
  exhausted_ = false;
  return Fetch();
}

sts_status RvBufferedHandlesStream::Fetch() {
  // Cleared before the request, so a failed fetch leaves no old ids to hand out.
  buffered_ = position_ = 0;
  OutBuffer<oid_t> ids(buffer_);
  bool last = false;
  RV_TRY(FillBuffer(ids, last));
  buffered_ = ids.size();
  exhausted_ = last;
  return sts::SUCCESS;
}

sts_status RvBufferedHandlesStream::NextHandle(oid_t& oid) {
  while (position_ == buffered_ && !exhausted_) RV_TRY(Fetch());
  // The loop above passes over empty batches that are not the last, so 0 here means the real end.
  oid = position_ < buffered_ ? buffer_[position_++] : 0;
  return sts::SUCCESS;
}

void RvCheckModificationsStream::PushClass(oid_t class_id, std::span<const oid_t> added,
                                           std::span<const oid_t> removed) {
  ClassChanges changes = {class_id, {added.begin(), added.end()}, {removed.begin(), removed.end()}};
  // Should the transaction be flushed while the stream is open, the server has these too.
  changes.hidden.insert(added.begin(), added.end());
  classes_.push_back(std::move(changes));
}

sts_status RvCheckModificationsStream::Restart() {
  RV_TRY(StartEnumeration());
  set_open(true);
  return sts::SUCCESS;
}

sts_status RvCheckModificationsStream::NextObject(oid_t& oid) {
  oid = 0;
  RV_TRY(CheckOpen());
  while (!classes_.empty()) {
    ClassChanges& current = classes_.back();
    if (!current.added.empty()) {
      oid = current.added.back();
      current.added.pop_back();
      return sts::SUCCESS;
    }

    oid_t stored = 0;
    RV_TRY(NextHandle(stored));
    if (stored == 0) {
      RV_TRY(EndEnumeration());
      classes_.pop_back();
      // Comes after the pop, because FillBuffer may ask for current_class().
      if (!classes_.empty()) RV_TRY(StartEnumeration());
    } else if (current.hidden.erase(stored) == 0) {
      oid = stored;
      return sts::SUCCESS;
    }
  }
  return EndOfStream();
}

sts_status RvCheckModificationsStream::Close() {
  RV_TRY(EndEnumeration());
  classes_.clear();
  return RvBasicStream::Close();
}

}  // namespace rv
