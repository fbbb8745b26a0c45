// Successors and locks.

#include <vector>

#include "bindings/com/arguments.h"
#include "bindings/com/native_object.h"

namespace rv::com {

HRESULT CRvNative::ClearSuccessors(LONG obj, LONG relationship, std::string_view call) {
  const sts_status status = RvCtx_RemoveAllSuccessors(context_, static_cast<RvOid>(obj),
                                                      static_cast<RvOid>(relationship));
  // An empty relationship is what was asked for.
  return Check(status == RAVONEL_NOSUCCESSORS ? RAVONEL_SUCCESS : status, call);
}

HRESULT CRvNative::RemoveAllSuccessors(LONG obj, LONG relationship) {
  return Check(RvCtx_RemoveAllSuccessors(context_, static_cast<RvOid>(obj),
                                         static_cast<RvOid>(relationship)),
               "RvCtx_RemoveAllSuccessors(connection, (RvOid)object, (RvOid)relationship)");
}

HRESULT CRvNative::AddSuccessor(LONG obj, LONG relationship, LONG successor, LONG where,
                                LONG position) {
  const auto object = static_cast<RvOid>(obj);
  const auto link = static_cast<RvOid>(relationship);
  const auto added = static_cast<RvOid>(successor);
  if (where == RVAFTER) {
    return Check(
        RvCtx_AddSuccessor(context_, object, link, added, RVAFTER, static_cast<RvOid>(position)),
        "RvCtx_AddSuccessor(connection, (RvOid)obj, (RvOid)relationship, "
        "(RvOid)successor, (RvWhere)where, (RvOid)postion)");
  }
  return Check(RvCtx_AddSuccessor(context_, object, link, added, static_cast<RvWhere>(where)),
               "RvCtx_AddSuccessor(connection, (RvOid)obj, (RvOid)relationship, "
               "(RvOid)successor, (RvWhere)where)");
}

HRESULT CRvNative::AddSuccessors(LONG obj, LONG relationship, VARIANT successors) {
  ClientValue ids;
  const HRESULT read = ArrayToBuffer(RV_OID, successors, ids);
  if (FAILED(read)) return read;
  if (ids.count == 0) {
    status_ = RAVONEL_SUCCESS;
    return S_OK;
  }
  return Check(
      RvCtx_AddNumSuccessors(context_, static_cast<RvOid>(obj), static_cast<RvOid>(relationship),
                             ids.count, static_cast<const RvOid*>(ids.data)),
      "sts");
}

HRESULT CRvNative::RemoveSuccessor(LONG obj, LONG relationship, LONG successor) {
  const auto removed = static_cast<RvOid>(successor);
  return Check(RvCtx_RemoveNumSuccessors(context_, static_cast<RvOid>(obj),
                                         static_cast<RvOid>(relationship), 1, &removed),
               "RvCtx_RemoveNumSuccessors(connection, (RvOid)obj, (RvOid)rel, 1, "
               "(RvOid*)&successor)");
}

HRESULT CRvNative::RemoveSuccessors(LONG obj, LONG relationship, VARIANT successors) {
  ClientValue ids;
  const HRESULT read = ArrayToBuffer(RV_OID, successors, ids);
  if (FAILED(read)) return read;
  return Check(
      RvCtx_RemoveNumSuccessors(context_, static_cast<RvOid>(obj), static_cast<RvOid>(relationship),
                                ids.count, static_cast<const RvOid*>(ids.data)),
      "RvCtx_RemoveNumSuccessors(connection, (RvOid)object, (RvOid)relationship, num, "
      "oids)");
}

HRESULT CRvNative::SetSuccessor(LONG obj, LONG relationship, LONG successors) {
  const HRESULT cleared = ClearSuccessors(
      obj, relationship, "RvCtx_RemoveAllSuccessors(connection, (RvOid)obj, (RvOid)relationship)");
  if (FAILED(cleared)) return cleared;
  return Check(
      RvCtx_AddSuccessor(context_, static_cast<RvOid>(obj), static_cast<RvOid>(relationship),
                         static_cast<RvOid>(successors), RVAPPEND),
      "RvCtx_AddSuccessor(connection, (RvOid)obj, (RvOid)relationship, "
      "(RvOid)successor, RV_APPEND)");
}

HRESULT CRvNative::SetSuccessors(LONG obj, LONG relationship, VARIANT successors) {
  // The array is read first, so that a wrong one leaves the successors as they were.
  ClientValue ids;
  HRESULT result = ArrayToBuffer(RV_OID, successors, ids);
  if (FAILED(result)) return result;
  result =
      ClearSuccessors(obj, relationship,
                      "RvCtx_RemoveAllSuccessors(connection, (RvOid)object, (RvOid)relationship)");
  if (FAILED(result) || ids.count == 0) return result;
  return Check(
      RvCtx_AddNumSuccessors(context_, static_cast<RvOid>(obj), static_cast<RvOid>(relationship),
                             ids.count, static_cast<const RvOid*>(ids.data)),
      "RvCtx_AddNumSuccessors(connection, (RvOid)object, (RvOid)relationship, num, "
      "oids)");
}

HRESULT CRvNative::LockObjects(VARIANT objs, LONG lock) {
  ClientValue ids;
  const HRESULT read = ArrayToBuffer(RV_OID, objs, ids);
  if (FAILED(read)) return read;
  if (ids.count == 0) return S_OK;
  const std::vector<RvLock> locks(ids.count, static_cast<RvLock>(lock));
  return Check(
      RvCtxLockNumObjects(context_, ids.count, static_cast<const RvOid*>(ids.data), locks.data()),
      "RvCtxLockNumObjects(connection, num, oids, locks)");
}

HRESULT CRvNative::LockObjectsFromEntryPoint(LONG lock, BSTR entryPoint, LONG attribute,
                                             LONG clazz) {
  ClientValue key;
  const HRESULT read = EntryPointKey(entryPoint, attribute, clazz, key);
  if (FAILED(read)) return read;
  return Check(RvCtx_LockObjectsFromEntryPoint(
                   context_, static_cast<RvLock>(lock), static_cast<const char*>(key.data),
                   static_cast<RvOid>(attribute), static_cast<RvOid>(clazz)),
               "RvCtx_LockObjectsFromEntryPoint(connection, (RvLock)lock, (RvString)_entryPoint, "
               "(RvOid)attribute, (RvOid)clazz)");
}

}  // namespace rv::com
