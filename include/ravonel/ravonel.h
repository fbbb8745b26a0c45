/* The Ravonel client library: all that an application includes. Link with -lravonel.
 *
 *   RvContext context;
 *   RvCtxAllocateContext(&context);
 *   if (!RV_SUCCEEDED(RvCtxConnectDatabase(context, "localhost", "demo", NULL, NULL))) {
 *     RvCtxPError(context, "connect");
 *   }
 *   RvCtxStartTransaction(context, 0);
 *   ...
 *   RvCtxCommitTransaction(context, NULL, NULL);
 *   RvCtxDisconnectDatabase(context);
 *   RvCtxFreeContext(context);
 *
 * Calls come in families. RvCtxGetValue takes names and RvCtx_GetValue object ids; RvCtxMGetValue
 * returns memory that the caller releases with RvMFree. Nearly all return a status (errors.h).
 *
 * A context is used by one thread at a time; different contexts are independent. */
#ifndef RAVONEL_RAVONEL_H
#define RAVONEL_RAVONEL_H

#include "ravonel/checks.h"
#include "ravonel/context.h"
#include "ravonel/errors.h"
#include "ravonel/objects.h"
#include "ravonel/queries.h"
#include "ravonel/schema.h"
#include "ravonel/sql.h"
#include "ravonel/status.h"
#include "ravonel/streams.h"
#include "ravonel/transactions.h"
#include "ravonel/types.h"
#include "ravonel/updates.h"
#include "ravonel/utilities.h"
#include "ravonel/values.h"

#endif
