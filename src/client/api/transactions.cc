// Transactions, version access and versions.

#include "ravonel/transactions.h"

#include <cstring>

#include "client/api/frame.h"
#include "runtime/text.h"

using namespace rv;

namespace {

// With the eight digits of the commit time, the longest name of a version.
constexpr size_t kMaxPrefixLength = 23;

// Leaves out the one state that comes before a connection.
constexpr StateSet kConnectedStates = kAllStates - StateSet{RV_STATE_INITED};

// Not from within another call on the transaction.
constexpr Admission kTransactionEnd = {
    kTransactionStates - StateSet{RV_STATE_SRVNOCHECK, RV_STATE_SRVCHECK, RV_STATE_COMMIT},
    kAllStates - kTransactionStates, sts::NOTRANS};

// These need a connection and nothing more, and the request itself reports the lack of one.
constexpr Admission kServerQuestion = kAnyState.with_null_context(sts::NULLPOINTER);

// Commits, and with a prefix also names the version that the commit makes.
sts_status commit(RvUserAppli& app, const char* prefix, char** version_name) {
  std::string name;
  // Leaves version_name alone, so it may be null, as begin_ddl passes it. A caller that reads it
  // afterwards must set it to null first, as RvSQLCommit does.
  if (!prefix) return app.Commit(nullptr, name);

  // A named version needs somewhere to put its full name, since the caller cannot know the digits
  // that the commit adds.
  if (!version_name) return app.Fail(sts::NULLPOINTER);
  // 23 characters and 8 digits make 31, so a prefix of 23 passes and one of 24 is refused before
  // anything is committed.
  if (std::strlen(prefix) > kMaxPrefixLength) {
    return app.Fail(sts::INVALSTRINGSIZE, prefix, 0, kMaxPrefixLength);
  }
  *version_name = nullptr;
  const sts_status status = app.Commit(prefix, name);
  // Follows the name and not the status, so a name can come back along with a failure. The copy is
  // the caller's to free.
  if (!name.empty()) *version_name = aocdup(name);
  return status;
}

}  // namespace

sts_status RvCtxStartTransaction(RvContext context, RvTranPriority priority) {
  return api_call(context, "RvStartTransaction", {kConnectedStates}, [&](RvUserAppli& app) {
    // The order of the tests decides which error is reported when several apply: an open
    // transaction comes before a bad priority, and that before the read-only mode.
    if (app.IsInTransaction()) return app.Fail(sts::NESTEDTRANS);
    if (app.IsInVersionAccess()) return app.Fail(sts::VERSIONMODE);
    // One comparison is enough, because the type is unsigned and a negative number arrives as a
    // very large one.
    if (priority > kMaxTransactionPriority) {
      // As the caller wrote it: -1 rather than 4294967295.
      return app.Fail(sts::INVALPRIO, static_cast<int32_t>(priority), 0, kMaxTransactionPriority);
    }
    if (app.data_access_mode() == DATA_READONLY) return app.Fail(sts::TRANSNOTALLOWED);
    return app.StartTransaction(priority);
  });
}

// Both pointers may be null for a plain commit; commit() sorts out which are needed.
sts_status RvCtxCommitTransaction(RvContext context, const char* prefix, char** version_name) {
  return api_call(context, "RvCommitTransaction", kTransactionEnd,
                  [&](RvUserAppli& app) { return commit(app, prefix, version_name); });
}

sts_status RvCtxAbortTransaction(RvContext context) {
  return api_call(context, "RvAbortTransaction", kTransactionEnd,
                  [](RvUserAppli& app) { return app.AbortTransaction(); });
}

// Admitted in any state, so an application can ask before it connects.
sts_status RvCtxIsTransactionInProgress(RvContext context, RvBoolean* in_progress) {
  return api_call(context, "RvIsTransactionInProgress", kAnyState, {in_progress},
                  [&](RvUserAppli& app) {
                    *in_progress = app.IsInTransaction();
                    return sts::SUCCESS;
                  });
}

sts_status RvCtxStartVersionAccess(RvContext context, const char* version_name) {
  return api_call(context, "RvStartVersionAccess", {kConnectedStates}, [&](RvUserAppli& app) {
    if (app.IsInTransaction()) return app.Fail(sts::TRANSOPENED);
    if (app.IsInVersionAccess()) return app.Fail(sts::NESTEDVERSION);
    // The name may be null: RvSQLEnsureReadAccess passes null to read the latest committed state.
    return app.StartVersionAccess(version_name);
  });
}

sts_status RvCtxEndVersionAccess(RvContext context) {
  // Outside the version states the call is refused with NOVERSIONACCESS, so the body can end the
  // access without testing.
  return api_call(context, "RvEndVersionAccess", {kVersionStates, kAllStates, sts::NOVERSIONACCESS},
                  [](RvUserAppli& app) { return app.EndVersionAccess(); });
}

sts_status RvCtxIsVersionAccessInProgress(RvContext context, RvBoolean* in_progress) {
  return api_call(context, "RvIsVersionAccessInProgress", kAnyState, {in_progress},
                  [&](RvUserAppli& app) {
                    *in_progress = app.IsInVersionAccess();
                    return sts::SUCCESS;
                  });
}

// The server's time serves as the current version, as versions are points in commit time.
sts_status RvCtxGetCurrentVersion(RvContext context, RvVersion* version) {
  return api_call(context, "RvGetCurrentVersion", kServerQuestion, {version},
                  [&](RvUserAppli& app) { return app.GetServerTime(*version); });
}

sts_status RvCtxGetSchemaVersion(RvContext context, RvVersion* version) {
  return api_call(context, "RvGetSchemaVersion", kServerQuestion, {version}, [&](RvUserAppli& app) {
    *version = 0;
    // The version was set to 0 first, so it has a defined value even if the request fails.
    return app.GetServerSchemaTime(*version);
  });
}

sts_status RvCtxGetVersionFromName(RvContext context, RvVersion* version, const char* name) {
  return api_call(context, "RvGetVersionFromName",
                  kObjectAccess.with_null_context(sts::NULLPOINTER), {version, name},
                  [&](RvUserAppli& app) { return app.LookupVersion(name, *version); });
}

// A version of 0 stands for the present and is replaced by the server's time, at the cost of one
// request each. The result is the difference: 5 against 8 gives -3, so a negative number means
// that the first is older. The sign holds while the two lie less than 2^31 apart.
sts_status RvCtxVersionCompare(RvContext context, int32_t* result, RvVersion first,
                               RvVersion second) {
  return api_call(context, "RvVersionCompare", kServerQuestion, {result}, [&](RvUserAppli& app) {
    if (first == 0) RV_TRY(app.GetServerTime(first));
    if (second == 0) RV_TRY(app.GetServerTime(second));
    *result = static_cast<int32_t>(first - second);
    return sts::SUCCESS;
  });
}

sts_status RvCtxRemoveVersion(RvContext context, const char* name) {
  constexpr Admission kRemoval = {kModifyingStates, kIdleStates | StateSet{RV_STATE_VERSIONMODE},
                                  sts::NOTRANS, sts::NULLPOINTER};
  return api_call(context, "RvRemoveVersion", kRemoval, {name}, [&](RvUserAppli& app) {
    // Within a plain transaction the state changes to RV_STATE_SRVNOCHECK for the removal; in
    // other states it is set to what it already is. The guard needs a name, as a temporary would
    // be gone before RemoveVersion runs.
    const auto removing =
        app.InState(app.state() == RV_STATE_TRANSACTION ? RV_STATE_SRVNOCHECK : app.state());
    return app.RemoveVersion(name);
  });
}
