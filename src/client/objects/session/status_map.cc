// How the failures of the server and of the way to it are told to an application.

#include <algorithm>
#include <span>

#include "client/objects/session/rvs.h"
#include "runtime/real.h"

namespace rv {
namespace {

// What fills the placeholders of the client's message.
enum class Arguments {
  kNone,
  // OBJNOTFOUND alone does not tell which object was meant, so the message names id 0. Where the
  // caller knows the id, MapServerObjectStatus catches the status before this row is reached.
  kNullObject,
  kCastToNumber,
  kCastToBoolean,
  // This and the other kCast rows all end as INVALID_CAST, so their two texts are what tells these
  // failures apart for the application.
  kCastTextWithByteZero,
  kCastToFloatUnderflow,
  // OpenConnection stores both names before it calls rvs_connect, so even a connect that fails can
  // name them. For a local login the host is the machine's own name.
  kDatabaseAndHost,
  kHost,
  kConnectMode,
  kServerText,  // the server's own message, for a failure that the client has no name for
};

// The table is searched by `server`. The way back is not unique: TRANABORTED and INVTRANID both
// give the client's TRANABORTED.
struct Equivalent {
  sts_status server;
  sts_status client;
  Arguments arguments = Arguments::kNone;
};

// A status without a row, such as KEYEXISTS, goes back to the caller unchanged and unrecorded.
// Code that must recognise a server status has to look before the mapping: NoteEndOfTransaction
// compares with LOCKTIMEOUT, which is WAITTIME afterwards.
constexpr Equivalent kRequestFailures[] = {
    {sts::rvs::NOSECURITY, sts::NOSECURITY},
    {sts::rvs::NOSUCHSTIME, sts::NOSUCHVERSION},
    {sts::rvs::NOTCOMPILED, sts::INVALIDATED_METHOD},
    {sts::rvs::NOTRAN, sts::NOTRANS},
    {sts::rvs::OBJNOTFOUND, sts::OBJECTNOTFOUND, Arguments::kNullObject},
    {sts::rvs::OPDENIED, sts::OPDENIED},
    {sts::rvs::QUOTAEXCEEDED, sts::QUOTAEXCEEDED},
    {sts::rvs::REGISTEREVTFAIL, sts::EVENTSUBSCRIBEFAIL},
    {sts::rvs::SQLDIVBYZERO, sts::DIVISION_BY_ZERO},
    {sts::rvs::SQLINVALCASTNUM, sts::INVALID_CAST, Arguments::kCastToNumber},
    {sts::rvs::SQLINVALCASTBOOL, sts::INVALID_CAST, Arguments::kCastToBoolean},
    {sts::rvs::SQLSTRINGNUL, sts::INVALID_CAST, Arguments::kCastTextWithByteZero},
    {sts::rvs::SQLFLOATUNDERFLOW, sts::INVALID_CAST, Arguments::kCastToFloatUnderflow},
    {sts::rvs::SQLINVALCLASS, sts::INVALID_CLASS},
    {sts::rvs::SQLNULLOBJECT, sts::NULL_OBJECT},
    {sts::rvs::SQLNUMOVERFLOW, sts::NUMERICOVERFLOW},
    {sts::rvs::SQLOUTOFBOUNDS, sts::ARG_OUTOFBOUND},
    {sts::rvs::SQLSTACKOVF, sts::SQLSTACKOVF},
    {sts::rvs::SQLRUNTIMEERR, sts::SQLRUNTIMEERR},
    {sts::rvs::SQLUSREXCEPTION, sts::USER_EXCEPTION},
    {sts::rvs::TOOMANYOBJS, sts::TOO_MANY_OBJS},
    {sts::rvs::INCOMPVERSION, sts::INCOMPVERSION},
    {sts::rvs::INVTRANSPORT, sts::INVTRANSPORT},
    {sts::rvs::OIDEXHAUSTED, sts::OIDEXHAUSTED},
    {sts::rvs::SCHEMATRANABORTED, sts::SCHEMATRANABORTED},
    {sts::rvs::TRANABORTED, sts::TRANABORTED},
    {sts::rvs::TRANDISABLED, sts::TRANSDISABLED},
    {sts::rvs::NOREPLSQLDUI, sts::NOREPLSQLDUI},
    {sts::rvs::INVREPLSTATE, sts::INVREPLSTATE},
    {sts::rvs::INVSTREAM, sts::STREAMCLOSED},
    {sts::rvs::INVTRANID, sts::TRANABORTED},
    {sts::rvs::LOCKTIMEOUT, sts::WAITTIME},
    {sts::rvs::NOEVTACTIVE, sts::NOEVENTACTIVE},
    {sts::rvs::INVKEYLEN, sts::INVALKEYLEN},
    {sts::rvs::INVPASSWD, sts::INVALPASSWD},
    {sts::rvs::INVPASSWDLEN, sts::INVALPASSWDLEN},
    {sts::rvs::DEADLOCK, sts::DEADLOCK},
    {sts::rvs::DEADLOCKABORT, sts::DEADLOCKABORT},
    {sts::rvs::DISCONNECT, sts::CONNLOST, Arguments::kDatabaseAndHost},
    {sts::rvs::EVTTIMEOUT, sts::TIMEOUT},
    {sts::rvs::NOOBJSELECTED, sts::NO_OBJ_SELECTED},
    {sts::rvs::INVFILESPACE, sts::ERROR, Arguments::kServerText},
    {sts::rvs::DAMAGEDPAGE, sts::ERROR, Arguments::kServerText},
    {sts::rpc::CONNTIMEOUT, sts::CONNTIMEOUT, Arguments::kDatabaseAndHost},
};

// A connect can also meet the failures above.
constexpr Equivalent kConnectFailures[] = {
    {sts::rvs::INVDATABASENAME, sts::INVDATABASENAME},
    {sts::rvs::DBNAMETOOLONG, sts::DBNAMETOOLONG},
    {sts::rvs::NOSUCHSURFACE, sts::INCOMPVERSION},
    {sts::rvs::NOPMADDR, sts::NOPMADDR},
    {sts::rvs::PMCONFAILED, sts::PMCONFAILED},
    {sts::rvs::SERVERPREINITED, sts::SERVERPREINITED},
    {sts::rvs::SERVERSTARTFAIL, sts::NOSUCHDB, Arguments::kDatabaseAndHost},
    {sts::rvs::NOSUCHSERVER, sts::NOSUCHDB, Arguments::kDatabaseAndHost},
    {sts::rvs::SRVCONFAILED, sts::SRVCONFAILED},
    {sts::rvs::CONNECTREJECT, sts::CONNECTREJECT, Arguments::kDatabaseAndHost},
    {sts::rvs::INVPRIORITY, sts::INVALPRIO, Arguments::kConnectMode},
    {sts::rvs::INVUSERNAMELEN, sts::INVALUSERNAMELEN},
    {sts::rvs::NOSUCHNODE, sts::NOSUCHHOST, Arguments::kHost},
};

// Gives null when no row matches. The pointer leads into the table itself, so it stays valid
// because both tables have static storage.
const Equivalent* find_equivalent(std::span<const Equivalent> table, sts_status status) {
  const auto row = std::ranges::find(table, status, &Equivalent::server);
  return row == table.end() ? nullptr : &*row;
}

// Replaces the context's error record with the message of the client status and returns that
// status, so a caller can pass the result straight on.
sts_status record(Rvs& context, const Equivalent& row) {
  switch (row.arguments) {
    case Arguments::kNullObject:
      return context.Fail(row.client, oid_text(0));
    case Arguments::kCastToNumber:
      return context.Fail(row.client, "", "number");
    case Arguments::kCastToBoolean:
      return context.Fail(row.client, "", "boolean");
    case Arguments::kCastTextWithByteZero:
      return context.Fail(row.client, "a text that holds byte 0", "RV_STRING");
    case Arguments::kCastToFloatUnderflow:
      return context.Fail(row.client, kFloatUnderflowValue, kFloatUnderflowTarget);
    case Arguments::kDatabaseAndHost:
      return context.Fail(row.client, context.database(), context.host());
    case Arguments::kHost:
      return context.Fail(row.client, context.host());
    case Arguments::kConnectMode:
      return context.Fail(row.client, context.connect_mode(), 0, kMaxConnectPriority);
    case Arguments::kServerText: {
      // The text is looked up by the server's status, since the client's is the same ERROR for
      // INVFILESPACE and DAMAGEDPAGE. The lookup can give null, hence the test.
      const sts_message* message = sts_getmsg(row.server);
      return context.Fail(row.client, message ? message->text : "");
    }
    case Arguments::kNone:
      break;
  }
  return context.Fail(row.client);
}

}  // namespace

sts_status Rvs::MapServerStatus(sts_status status) {
  // Successes other than SUCCESS are lost here. TakeStartedTransaction therefore compares the
  // unmapped status with REPLICATED.
  if (succeeded(status)) return sts::SUCCESS;
  const Equivalent* row = find_equivalent(kRequestFailures, status);
  // NOCURRENTCONNECTION, which RawRequest has already recorded, has no row and passes through with
  // its message intact.
  return row ? record(*this, *row) : status;
}

sts_status Rvs::MapServerObjectStatus(sts_status status, oid_t oid) {
  // NULLOBJID and INVMOB have no row in kRequestFailures, so without this test they would come
  // back unrecorded; OBJNOTFOUND would name object 0 instead of `oid`.
  if (status == sts::rvs::OBJNOTFOUND || status == sts::rvs::NULLOBJID ||
      status == sts::rvs::INVMOB) {
    return Fail(sts::OBJECTNOTFOUND, oid_text(oid));
  }
  return MapServerStatus(status);
}

// The connect table is asked first and the request table second. A success matches no row here and
// becomes SUCCESS in MapServerStatus. This runs before connection_ is set, so the messages may use
// the stored names and mode but not the connection.
sts_status Rvs::MapConnectStatus(sts_status status) {
  const Equivalent* row = find_equivalent(kConnectFailures, status);
  return row ? record(*this, *row) : MapServerStatus(status);
}

}  // namespace rv
