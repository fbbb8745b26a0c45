/*
 * Writes the two sections of a managed object, and creates, changes and deletes separate value
 * objects. A client may send a section in pieces; a piece is joined to the stored bytes before it
 * and checked, and nothing is written until the pieces of the call have passed. Records for a
 * replica are made after the writes they describe. oos_replace_sections skips the checks, for
 * callers that have made them.
 */
#include "server/services/oos/object_writes.h"

#include <limits>

#include "rpc/connection.h"
#include "server/services/base/base_services.h"
#include "server/services/oos/handlers.h"
#include "server/services/replication/operation_records.h"
#include "server/store/objects/attributes.h"
#include "server/store/objects/successors.h"
#include "server/store/objects/support.h"
#include "server/store/values/object_value.h"

namespace rv {
namespace {

// The section ends where `bytes` ends, because the last argument of objval_update truncates: 200
// bytes at offset 300 of a section of 1000 leave 500. Empty `bytes` leave the section alone and do
// not empty it.
sts_status write_section(rur_task& task, ObjectSpace space, oid_t oid, Bytes bytes,
                         uint32_t offset) {
  if (bytes.empty()) return sts::OK;
  if (space == ObjectSpace::kRelationships) {
    const sts_status status = objval_purge_owned(task, mob_relref_make(oid));
    if (failed(status)) return status;
  }
  return rur_status_map(objval_update(task, space, oid, bytes, kPartSectionOffset + offset, true),
                        true);
}

// Checks the section that writing `piece` at `offset` would leave. It may be cut short only when
// the piece fills a message, so that the next call has to bring the rest.
sts_status check_piece(rur_task& task, ObjectSpace space, oid_t oid, Bytes piece, uint32_t offset) {
  if (piece.empty()) return sts::OK;
  ValueReader part(task);
  if (const sts_status status = part.open(space, oid); failed(status)) return status;
  // Refuses a gap between the stored section and the piece. Tested before the vector is made, so a
  // huge offset cannot ask for memory beyond what the part holds.
  if (!part.holds(kPartSectionOffset, offset)) return sts::rvs::FRAGOUTOFRANGE;
  ByteVector section(offset);
  part.copy(kPartSectionOffset, section);
  append_bytes(section, piece);

  const SectionState state = space == ObjectSpace::kAttributes
                                 ? check_attribute_section(section)
                                 : check_relationship_section(section);
  const bool more_follows = piece.size() + kRpcMessageOverhead >= rur_rpc_buffer_size(task);
  const bool sound =
      state == SectionState::kComplete || (state == SectionState::kCutShort && more_follows);
  return sound ? sts::OK : sts::rvs::INVOOSPARTSIZE;
}

// On a replica `id` is read and names the new object. Elsewhere it is set to the id that the
// creation gives.
sts_status create_value(rur_task& task, oid_t& id, Bytes fragment, uint32_t offset) {
  if (offset != 0) return sts::rvs::FRAGOUTOFRANGE;
  // A replica keeps the ids of its master.
  return task.env.replication.replica
             ? objval_write(task, ObjectSpace::kAttributes, kOosAttValueClass, id, fragment)
             : objval_create(task, ObjectSpace::kAttributes, kOosAttValueClass, fragment, id);
}

// Lets only instances of kOosAttValueClass through, so a change or delete cannot hit a managed
// object by its id.
sts_status lock_value(rur_task& task, oid_t id) {
  const auto locks = read_for_update(task);
  return oos_check_instance(task, ObjectSpace::kAttributes, id, nullptr, kOosAttValueClass);
}

}  // namespace

sts_status oos_replace_sections(rur_task& task, oid_t oid, Bytes attributes, Bytes relationships) {
  sts_status status = write_section(task, ObjectSpace::kAttributes, oid, attributes, 0);
  if (failed(status)) return status;
  if (!attributes.empty()) repl_record(task, ReplRecordType::kAttributesWritten, oid);
  status = write_section(task, ObjectSpace::kRelationships, oid, relationships, 0);
  if (failed(status)) return status;
  if (!relationships.empty()) repl_record(task, ReplRecordType::kRelationshipsWritten, oid);
  return sts::OK;
}

sts_status rvs_mob_write(RPC_CALL_CONTEXT& call, tid_t tid, oid_t oid, Bytes attributes,
                         Bytes relationships, uint32_t offset, int32_t wait) {
  if (oid == 0) return sts::rvs::NULLOBJID;
  base_tran_attach(call, tid, wait);
  rur_task& task = call.task();
  // `offset` belongs to the first section sent. With attributes in the call it is theirs, and the
  // relationships start at 0.
  const uint32_t relationships_offset = attributes.empty() ? offset : 0;
  const struct {
    ObjectSpace space;
    Bytes piece;
    uint32_t offset;
  } writes[] = {{ObjectSpace::kAttributes, attributes, offset},
                {ObjectSpace::kRelationships, relationships, relationships_offset}};

  sts_status status = oos_check_instance(task, oid);
  // Both pieces are checked before either is written, so a bad relationship piece does not leave
  // new attributes behind. After a failure the remaining steps are skipped.
  for (const auto& write : writes) {
    if (succeeded(status)) status = check_piece(task, write.space, oid, write.piece, write.offset);
  }
  for (const auto& write : writes) {
    if (succeeded(status))
      status = write_section(task, write.space, oid, write.piece, write.offset);
  }
  if (failed(status)) return status;

  // The replicator sends whole parts, so the first piece stands for all.
  if (!attributes.empty() && offset == 0)
    repl_record(task, ReplRecordType::kAttributesWritten, oid);
  if (relationships_offset == 0) repl_record(task, ReplRecordType::kRelationshipsWritten, oid);
  return sts::OK;
}

sts_status rvs_mob_write_attvalue(RPC_CALL_CONTEXT& call, tid_t tid, InOut<oid_t> value_object,
                                  Bytes fragment, uint32_t offset, AttValueOp operation,
                                  bool truncate, int32_t wait) {
  if (!value_object) return sts::rvs::NULLOBJID;
  base_tran_attach(call, tid, wait);
  // Compared by subtraction, since the sum could wrap. At offset 4294967290 there is room for 5
  // bytes, so a fragment of 6 is refused.
  if (fragment.size() > std::numeric_limits<uint32_t>::max() - offset) {
    return sts::rvs::FRAGOUTOFRANGE;
  }
  rur_task& task = call.task();
  oid_t& id = *value_object;
  // The operation runs while the arguments are evaluated, so after a creation `id` already holds
  // the new id when it is recorded.
  const auto finish = [&](sts_status status, ReplOperation done) {
    if (succeeded(status)) repl_record_operation(task, done, id);
    return rur_status_map(status, false);
  };

  // Comes before lock_value, which would look for an object that does not exist yet.
  if (operation == AttValueOp::kCreate) {
    return finish(create_value(task, id, fragment, offset), ReplOperation::kValueCreate);
  }
  if (operation != AttValueOp::kChange && operation != AttValueOp::kDelete) {
    return sts::ss::BUGCHECK;
  }
  if (const sts_status status = lock_value(task, id); failed(status)) return status;
  if (operation == AttValueOp::kDelete) {
    return finish(objval_delete(task, ObjectSpace::kAttributes, id), ReplOperation::kValueDelete);
  }
  return finish(objval_update(task, ObjectSpace::kAttributes, id, fragment, offset, truncate),
                ReplOperation::kValueChange);
}

}  // namespace rv
