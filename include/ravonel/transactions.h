/* Transactions, version access, named versions, events, user fields and printing. */
#ifndef RAVONEL_TRANSACTIONS_H
#define RAVONEL_TRANSACTIONS_H

#include <stdint.h>
#include <stdio.h>

#include "ravonel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* -- Transactions: reading and writing under locks. */

/* 0 to 9. */
typedef uint32_t RvTranPriority;

sts_status RvCtxStartTransaction(RvContext context, RvTranPriority priority);

/* Checks the changed objects, sends the changes and makes them durable.
 *
 * With a `prefix` (at most 23 characters) the committed state is kept as a named version, and
 * `*version_name` receives its name, the prefix and eight hexadecimal digits, to be released with
 * RvMFree. If only the naming fails the transaction is committed all the same, and the name given.
 *
 * Unless the status says otherwise (errors.h), a failed commit leaves the transaction open:
 * RvCtxGetInvalidObject names the object at fault, which can be corrected before committing again.
 * After RAVONEL_WRITEWAITTIME the transaction can make no more changes, but can be committed again.
 */
sts_status RvCtxCommitTransaction(RvContext context, const char* prefix, char** version_name);

/* The transaction is over even if the server could not be told. */
sts_status RvCtxAbortTransaction(RvContext context);

sts_status RvCtxIsTransactionInProgress(RvContext context, RvBoolean* in_progress);

/* -- Version access: reading one consistent state, without locks. */

/* A null name is the state as of now. */
sts_status RvCtxStartVersionAccess(RvContext context, const char* version_name);
sts_status RvCtxEndVersionAccess(RvContext context);
sts_status RvCtxIsVersionAccessInProgress(RvContext context, RvBoolean* in_progress);

/* -- Versions */

/* A reading of the database's logical clock. */
typedef uint32_t RvVersion;

/* The server's present version, whichever one the context is reading. */
sts_status RvCtxGetCurrentVersion(RvContext context, RvVersion* version);
/* A version since which the schema has not changed. */
sts_status RvCtxGetSchemaVersion(RvContext context, RvVersion* version);
/* In a transaction or a version access. */
sts_status RvCtxGetVersionFromName(RvContext context, RvVersion* version, const char* name);
/* `*result` is negative when `first` is the older. 0 stands for the present version. */
sts_status RvCtxVersionCompare(RvContext context, int32_t* result, RvVersion first,
                               RvVersion second);
/* In a transaction. */
sts_status RvCtxRemoveVersion(RvContext context, const char* name);

/* -- Events: signals between the connections to one database, one for each bit of a mask. */

typedef uint64_t RvEvent;

sts_status RvCtxEventSubscribe(RvContext context, RvEvent events);
sts_status RvCtxEventUnsubscribe(RvContext context);
sts_status RvCtxEventNotify(RvContext context, RvEvent events);
/* Gives the subscribed events that were notified since the last wait. `timeout` is in milliseconds,
 * -1 for no limit; RAVONEL_TIMEOUT when it runs out. */
sts_status RvCtxEventWait(RvContext context, int32_t timeout, RvEvent* triggered);

/* -- User fields: a pointer of the application's for each object id. They are kept in the context
 * only, across transactions and connections. */

typedef uint32_t RvField;

/* `release`, unless null, receives each value that is removed or cleared, but not one that is
 * replaced. */
sts_status RvCtxInitUserField(RvContext context, RvField* field, void (*release)(void* value));
sts_status RvCtxSetUserFieldValue(RvContext context, RvField field, RvOid object, void* value);
/* Null when the object has no value. */
sts_status RvCtxGetUserFieldValue(RvContext context, RvField field, RvOid object, void** value);
sts_status RvCtxRemoveUserFieldValue(RvContext context, RvField field, RvOid object);
/* Releases all the values and the field itself. */
sts_status RvCtxClearUserField(RvContext context, RvField field);

/* -- Printing; a null stream is standard output. */

/* One line that names the object. */
sts_status RvCtxPrint(RvContext context, RvOid object, FILE* stream);
/* Its values and successors. */
sts_status RvCtxObjectPrint(RvContext context, RvOid object, FILE* stream);

#ifdef __cplusplus
}
#endif

#endif
