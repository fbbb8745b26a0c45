/* Failures and their messages.
 *
 * A call that fails returns one of the statuses of status.h and leaves a message in its context,
 * or with the calling thread when it has no context. The functions here read the thread's message
 * when given a null context.
 *
 * RAVONEL_DEADLOCKABORT, RAVONEL_TRANABORTED, RAVONEL_SCHEMATRANABORTED, RAVONEL_PSMABORT and
 * RAVONEL_CHECKERRORABORT mean that the transaction is over and its changes are undone; the
 * application may start another. Any other failure leaves the transaction open. */
#ifndef RAVONEL_ERRORS_H
#define RAVONEL_ERRORS_H

#include "ravonel/status.h"
#include "ravonel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RV_SUCCEEDED(status) (((status)&1) != 0)

/* The message of the last failure. The next failure overwrites it. */
char* RvCtxError(RvContext context);

/* Writes that message as a line to standard error, after "prefix: " unless `prefix` is null.
 * Returns the number of characters written. */
int RvCtxPError(RvContext context, const char* prefix);

/* The object at which the last commit failed, or 0. */
RvOid RvCtxGetInvalidObject(RvContext context);

/* 1 when `status` is one that a validity check can give, else 0. */
int RvCtxCheckErrorP(RvContext context, sts_status status);

/* After RAVONEL_CHECKERRORABORT: the status of the check that failed. */
sts_status RvCtxGetCheckErrorStatus(RvContext context);

/* Records a failure of the application's own and returns RAVONEL_USERERROR. RvCtxGetUserError gives
 * `user_error` back. */
sts_status RvCtxMakeUserError(RvContext context, void* user_error, const char* message);
void* RvCtxGetUserError(RvContext context);

#ifdef __cplusplus
}
#endif

#endif
