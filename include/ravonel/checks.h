/* The validity checks of the commit, on demand: types, sizes and nullability of values, classes and
 * numbers of successors. Such a failure returns its own status and leaves the transaction open. A
 * failed check of the schema itself is RAVONEL_CHECKERRORABORT and aborts the transaction. */
#ifndef RAVONEL_CHECKS_H
#define RAVONEL_CHECKS_H

#include "ravonel/errors.h"
#include "ravonel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* All that the transaction has changed in the object. */
sts_status RvCtxCheckObject(RvContext context, RvOid object);

/* One attribute or one relationship. */
sts_status RvCtxCheckProperty(RvContext context, const char* property, RvOid object);
sts_status RvCtx_CheckProperty(RvContext context, RvOid property, RvOid object);

sts_status RvCtxCheckAttribute(RvContext context, const char* attribute, RvOid object);
sts_status RvCtx_CheckAttribute(RvContext context, RvOid attribute, RvOid object);

sts_status RvCtxCheckRelationship(RvContext context, const char* relationship, RvOid object);
sts_status RvCtx_CheckRelationship(RvContext context, RvOid relationship, RvOid object);

#ifdef __cplusplus
}
#endif

#endif
