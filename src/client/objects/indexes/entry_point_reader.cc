/*
 * Pages through the objects stored under one normalised key. Open fixes the attribute, the key and
 * the class list, and each Read asks for the batch after the cursor that the last successful one
 * left. The transaction's own changes are not merged in: PendingChanges gives them separately, for
 * the same key and classes.
 */
#include "client/objects/indexes/entry_point_reader.h"

#include "client/objects/cache/object_manager.h"
#include "client/objects/indexes/class_lists.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "rpc/keys/entry_point_keys.h"

namespace rv {

sts_status RvEntryPointReader::Open(RvObjMan& man, std::string_view key, RvAT& attribute,
                                    RvClass* filter) {
  *this = {};
  attribute_ = attribute.oid();
  key_ = ep_normalise_key(key, attribute.has_case_sensitive_keys());
  // Without a filter the class list stays empty, which Read turns into a null filter.
  return filter ? filter->GetSubclassesAndSelf(man, classes_) : sts::SUCCESS;
}

RvEPChanges RvEntryPointReader::PendingChanges(RvObjMan& man) const {
  return man.pending_entry_points().CollectChanges(attribute_, key_, classes_);
}

sts_status RvEntryPointReader::Read(RvObjMan& man, OutBuffer<oid_t>& ids, uint32_t* total) {
  // A failed request returns a cursor too; going on from that one could skip objects.
  EpReadCursor cursor = cursor_;
  RV_TRY(man.Request(rvs_ep_read_objs_sl_ctx, man.tid(), attribute_, man.version_time(),
                     text_bytes(key_), class_filter(classes_), ids, total, &cursor,
                     man.for_update(), man.lock_wait()));
  cursor_ = cursor;
  at_end_ = cursor_.list == 0 && cursor_.successors.left == 0;
  man.traffic().bytes_received += static_cast<uint32_t>(ids.filled().size_bytes());
  return sts::SUCCESS;
}

}  // namespace rv
