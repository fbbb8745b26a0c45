/*
 * Scans an index between two bounds and merges the server's entries with those the transaction has
 * added or removed. Open checks the scan, builds both bounds, notes the pending changes in the
 * range and starts the server enumeration. NextIndexEntry then compares the first visible server
 * entry with the next added one and hands out whichever comes first in the scan direction. Peeking
 * does not consume a server entry, so the one that loses the comparison waits for the next call.
 */
#include "client/objects/streams/index_stream.h"

#include <algorithm>
#include <utility>

#include "client/objects/cache/object_manager.h"
#include "client/objects/indexes/class_lists.h"
#include "client/objects/indexes/index.h"
#include "rpc/calls/oos.h"
#include "rpc/keys/index_keys.h"

namespace rv {
namespace {

sts_status BuildBound(RvObjMan& man, const RvIndexKeyFormat& format, const RvIndexScan& scan,
                      RvKeyBound::End end, RvKeyBound& bound) {
  const bool is_start = end == RvKeyBound::End::kLower;
  const void* const* values = is_start ? scan.start_values : scan.end_values;
  const uint8_t* codes = is_start ? scan.start_operators : scan.end_operators;

  KeyOperators operators;
  // The defaults, for a scan that brings no operators: both ends are inclusive, and without
  // criteria the bound is open.
  operators.fill(scan.criteria_count == 0 ? KeyOperator::ANY
                 : is_start               ? KeyOperator::GE
                                          : KeyOperator::LE);
  for (uint32_t i = 0; codes && i < scan.criteria_count; ++i) {
    operators[i] = static_cast<KeyOperator>(codes[i]);
  }
  // When this end has no values, the key is built from an empty list, even if there are criteria.
  return format.BuildKey(man, {values, values ? scan.criteria_count : 0}, end, operators, bound);
}

sts_status CheckScan(RvObjMan& man, RvIndex& index, const RvIndexScan& scan) {
  if (!index.is_on_server()) return man.Fail(sts::NOSCANNABLEINDEX, index.GetName(man));
  if (scan.direction != kDirect && scan.direction != kReverse) return man.Fail(sts::INVALDIRECTION);
  // Precedes the first use of key_format(), here and in Open.
  RV_TRY(index.PrepareKeys(man));
  const size_t criteria = index.key_format().criteria().size();
  if (scan.criteria_count > criteria) {
    return man.Fail(sts::INVALCRITERIANB, scan.criteria_count, criteria);
  }
  // One missing end is allowed, but criteria without values at either end are not.
  if (scan.criteria_count > 0 && !scan.start_values && !scan.end_values) {
    return man.Fail(sts::NULLPOINTER);
  }
  return sts::SUCCESS;
}

// Compares the padded keys, the same form the server gets. Equal keys pass, so a scan of a single
// key is an interval.
bool IsInterval(const RvIndexKeyFormat& format, const RvKeyBound& start, const RvKeyBound& end) {
  return rvs_index_key_compare_range(format.descriptor(), text_bytes(format.Pad(start.key)),
                                     text_bytes(format.Pad(end.key))) <= 0;
}

}  // namespace

sts_status RvBufferedEntriesStream::StartEnumeration(const RvIndex& index, const RvKeyBound& start,
                                                     const RvKeyBound& end,
                                                     std::span<const oid_t> classes, bool forward,
                                                     bool with_keys) {
  format_ = index.key_format();
  with_keys_ = with_keys;
  const size_t entry_size = sizeof(oid_t) + sizeof(uint16_t) + format_.key_length();
  // Keys share the message with the ids, so a batch that carries them holds fewer entries. A
  // usable size of 4000 and an entry size of 40 give a limit of 100: a batch size of 0 or 500
  // becomes 100, and 30 stays.
  const size_t limit = with_keys ? man().usable_size() / entry_size : man().max_ids_per_request();
  if (batch_size_ == 0 || batch_size_ > limit) batch_size_ = limit;

  uint32_t stream = kNoStream;
  const sts_status status = man().RawRequest(
      rvs_mob_index_enum_start_ctx, man().tid(), index.oid(), &stream, man().version_time(),
      &format_.descriptor(), text_bytes(format_.Pad(start.key)), &start.operators,
      text_bytes(format_.Pad(end.key)), &end.operators, forward, man().for_update(),
      class_filter(classes), man().lock_wait());
  // Nothing in the range is no failure. No server stream was taken over, so Close has none to end.
  if (status == sts::rvs::IDXKEYNOTFOUND) return sts::SUCCESS;
  RV_TRY(man().MapServerStatus(status));

  server_stream_ = stream;
  exhausted_ = false;
  oids_.resize(batch_size_);
  if (with_keys) keys_.resize(batch_size_ * format_.key_length());
  return sts::SUCCESS;
}

sts_status RvBufferedEntriesStream::Fetch() {
  available_ = position_ = 0;
  OutBuffer<oid_t> oids(oids_);
  OutBuffer<uint8_t> keys = with_keys_ ? OutBuffer<uint8_t>(keys_) : OutBuffer<uint8_t>();
  uint32_t count = 0;
  const sts_status status =
      man().RawRequest(rvs_mob_index_enum_many_ctx, server_stream_, keys, oids, &count);
  // Ids and keys are paired by position alone, so a mismatch in number would give entries the
  // wrong keys.
  if (with_keys_ && keys.size() != oids.size() * format_.key_length()) {
    return man().Fail(sts::INTERNALERROR, "Index entries without their keys");
  }
  // The server has moved past what it delivers, also when it then ran out of lock wait.
  available_ = oids.size();
  exhausted_ = status == sts::rvs::ENDOFSTREAM;
  // The end may come together with the last entries. After a failure, entries that did arrive are
  // still handed out by the next peeks before another fetch.
  return exhausted_ ? sts::SUCCESS : man().MapServerStatus(status);
}

sts_status RvBufferedEntriesStream::PeekServerEntry(std::optional<Entry>& entry) {
  entry.reset();
  if (position_ == available_ && !exhausted_) RV_TRY(Fetch());
  if (position_ == available_) return sts::SUCCESS;

  entry = {oids_[position_], {}};
  if (with_keys_) {
    const size_t length = format_.key_length();
    // The keys lie end to end at a fixed length: with length 12, the entry at position 3 starts at
    // byte 36.
    entry->key = format_.Unpad(as_text(keys_).substr(position_ * length, length));
  }
  return sts::SUCCESS;
}

sts_status RvBufferedEntriesStream::Close() {
  if (server_stream_ != kNoStream) {
    // The stream number is cleared as the request is made, so closing again after a failure sends
    // no second request.
    RV_TRY(man().Request(rvs_mob_index_enum_end_ctx, std::exchange(server_stream_, kNoStream)));
  }
  return RvBasicStream::Close();
}

sts_status RvIndexStream::Open(RvIndex& index, const RvIndexScan& scan) {
  RV_TRY(CheckClosed());
  RV_TRY(CheckScan(man(), index, scan));
  RvKeyBound start;
  RvKeyBound end;
  RV_TRY(BuildBound(man(), index.key_format(), scan, RvKeyBound::End::kLower, start));
  RV_TRY(BuildBound(man(), index.key_format(), scan, RvKeyBound::End::kUpper, end));
  if (!IsInterval(index.key_format(), start, end)) return man().Fail(sts::INVALINTERVAL);
  RvOidArray classes;
  RV_TRY(index.GetFilterClasses(man(), scan.filter, scan.this_class_only, classes));

  direction_ = scan.direction;
  added_ = index.added_entries().Collect(start.view(), end.view(), classes);
  // Puts the added entries in scan order, which the merge in NextIndexEntry relies on.
  if (direction_ == kReverse) std::ranges::reverse(added_);
  hidden_ = index.removed_entries().Collect(start.view(), end.view(), classes);
  // Should the transaction be flushed while the stream is open, the server has these too.
  hidden_.insert(hidden_.end(), added_.begin(), added_.end());
  // IsHidden searches by binary search on the id and would miss entries in an unsorted list.
  std::ranges::sort(hidden_, {}, &RvIndexEntry::oid);

  // Hidden entries are recognised by their keys, and added ones are merged by theirs. As hidden_
  // contains added_, testing hidden_ covers both, and a plain scan for objects is spared the keys.
  const bool with_keys = yield_ == Yield::kEntries || !hidden_.empty();
  RV_TRY(StartEnumeration(index, start, end, classes, direction_ == kDirect, with_keys));
  set_open(true);
  return sts::SUCCESS;
}

sts_status RvIndexStream::NextIndexEntry(oid_t& oid, void* const* values) {
  oid = 0;
  // Such a stream may have fetched no keys to decode.
  if (values && yield_ == Yield::kObjects) return RvBasicStream::NextIndexEntry(oid, values);
  RV_TRY(CheckOpen());

  std::optional<Entry> entry;
  RV_TRY(PeekVisibleEntry(entry));
  const RvIndexEntry* added = added_position_ < added_.size() ? &added_[added_position_] : nullptr;
  // Relies on kDirect being positive and kReverse negative. With added key 5 and server key 7, a
  // direct scan gives the added entry first and a reverse scan the server's; on equal keys the
  // added one comes first.
  if (added && (!entry ||
                index_key_order(format().descriptor(), added->key, entry->key) * direction_ <= 0)) {
    // Replaces only the local copy; the server entry is not popped and is seen again on the next
    // call.
    entry = {added->oid, added->key};
    ++added_position_;
  } else if (entry) {
    PopServerEntry();
  } else {
    return EndOfStream();
  }

  oid = entry->oid;
  if (values) format().DecodeKey(entry->key, values);
  return sts::SUCCESS;
}

sts_status RvIndexStream::PeekVisibleEntry(std::optional<Entry>& entry) {
  // The loop step pops the hidden entry just seen; without it the next peek would return the same
  // one.
  for (;; PopServerEntry()) {
    RV_TRY(PeekServerEntry(entry));
    if (!entry || !IsHidden(*entry)) return sts::SUCCESS;
  }
}

// Matches key as well as id, since an object's entry can move. If object 7 goes from key A to key
// B, (7, A) is hidden as removed and (7, B) as added, while an entry of 7 under another key stays
// visible.
bool RvIndexStream::IsHidden(const Entry& entry) const {
  const auto of_object = std::ranges::equal_range(hidden_, entry.oid, {}, &RvIndexEntry::oid);
  return std::ranges::any_of(of_object, [&](const RvIndexEntry& hidden) {
    return index_key_order(format().descriptor(), hidden.key, entry.key) == 0;
  });
}

}  // namespace rv
