/*
 * Lists the instances of a class and, on request, its subclasses, with one server enumeration per
 * class. Open pushes the classes and starts the first; FillBuffer opens an enumeration or
 * continues it, and EndEnumeration ends it before the next class.
 */
#include "client/objects/streams/class_stream.h"

#include <utility>

#include "client/objects/cache/object_manager.h"
#include "client/objects/schema/class.h"
#include "rpc/calls/oos.h"

namespace rv {

sts_status RvClassStream::Open(RvClass& cls, bool own_only) {
  RV_TRY(CheckClosed());
  set_subject(cls.GetName(man()));
  RvOidArray classes;
  if (!own_only) RV_TRY(cls.GetAllSubclasses(man(), classes));
  classes.Prepend(cls.oid());
  for (const oid_t class_id : classes) {
    // Listing the subclasses has loaded them.
    const RvExtentChanges& changes = man().FindClass(class_id)->extent_changes();
    PushClass(class_id, changes.created.ids(), changes.deleted.ids());
  }
  return Restart();
}

sts_status RvClassStream::FillBuffer(OutBuffer<oid_t>& ids, bool& last) {
  // Stays as it is for a class created in this transaction: the server is not asked, and the batch
  // is empty and the last.
  sts_status status = sts::rvs::ENDOFSTREAM;
  if (server_stream_ != kNoStream) {
    status = man().RawRequest(rvs_mob_class_enum_many_ctx, server_stream_, ids);
  } else if (const RvClass* cls = man().FindClass(current_class()); !cls || !cls->is_created()) {
    uint32_t stream = kNoStream;
    status = man().RawRequest(rvs_mob_class_enum_start_ctx, man().tid(), current_class(), &stream,
                              man().version_time(), ids, man().lock_wait());
    if (succeeded(status)) server_stream_ = stream;
  }
  last = status == sts::rvs::ENDOFSTREAM;
  return last ? sts::SUCCESS : man().MapServerStatus(status);
}

sts_status RvClassStream::EndEnumeration() {
  if (server_stream_ == kNoStream) return sts::SUCCESS;
  // The number is forgotten before the answer is known, so a failed request is not sent again.
  return man().Request(rvs_mob_class_enum_end_ctx, std::exchange(server_stream_, kNoStream));
}

}  // namespace rv
