/* Contexts, their options and their connections. */
#ifndef RAVONEL_CONTEXT_H
#define RAVONEL_CONTEXT_H

#include <stdint.h>

#include "ravonel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum RvConnectionState {
  RV_STATE_INITED = 0,              /* not connected */
  RV_STATE_CONNECTED = 1,           /* neither in a transaction nor in a version access */
  RV_STATE_TRANSACTION = 2,         /* in a transaction */
  RV_STATE_SRVNOCHECK = 3,          /* in a transaction, while a version is being removed */
  RV_STATE_SRVCHECK = 4,            /* in a transaction, during a check call */
  RV_STATE_COMMIT = 5,              /* in a transaction, during its commit */
  RV_STATE_VERSIONMODE = 6,         /* in a version access */
  RV_STATE_STREAMREAD = 7,          /* a stream is open in SRVCHECK, COMMIT or TRANNOMODIF */
  RV_STATE_STREAMVERSIONMODE = 8,   /* a stream is open in VERSIONMODE */
  RV_STATE_STREAMMODIF = 9,         /* a stream is open in SRVNOCHECK */
  RV_STATE_STREAMMODIFCONTEXT = 10, /* a stream is open in TRANSACTION */
  RV_STATE_TRANNOMODIF = 11         /* the commit ran out of lock wait: commit again, or abort */
} RvConnectionState;

typedef enum RvDataAccessMode {
  DATA_MODIFICATION = 0,         /* transactions change objects; the schema is frozen */
  DATA_READONLY = 1,             /* version access only */
  DATA_DEFINITION = 2,           /* a transaction changes either the schema or objects */
  DATA_MODIFICATION_NOCHECK = 99 /* DATA_MODIFICATION without the checks of the commit */
} RvDataAccessMode;

/* With ACCESS_FOR_UPDATE a transaction write-locks the objects that it reads. */
enum { DEFAULT_ACCESS = 0, ACCESS_FOR_UPDATE = 1 };

enum { RV_NETWORK_TRANSPORT = 20, RV_MEMORY_TRANSPORT_TYPE = 21 };

/* Unless said otherwise, an option is a 32-bit integer that can be set and read at any time. */
typedef uint32_t RvConnectionOption;
enum {
  /* The priority of the connection in the server, 0 (the default) to 3. Set before connecting. */
  RV_CONNECT_MODE = 0,
  /* Milliseconds to wait for a lock; -1, the default, is without limit. */
  RV_LOCK_WAIT_TIME = 1,
  /* An RvDataAccessMode. Set outside transactions and version accesses. */
  RV_DATA_ACCESS_MODE = 2,
  /* DEFAULT_ACCESS or ACCESS_FOR_UPDATE. */
  RV_LOCKING_POLICY = 3,
  /* Set only, before connecting. The connection uses TCP all the same, with the buffer size of the
   * memory transport. */
  RV_MEMORY_TRANSPORT = 4,
  /* The message size of the next connection: set in KB, 32 to 1024, and read in bytes. */
  RV_NETWORKTRANS_BUFSZ = 5,
  RV_MEMORYTRANS_BUFSZ = 6,
  /* Whether SQL statements may start transactions and version accesses of their own. Every commit
   * and every abort makes it 1 again. */
  RV_SQL_IMPLICIT_TRANSACTIONS = 7,
  /* Read only, once connected: RV_NETWORK_TRANSPORT. */
  RV_TRANSPORT_TYPE = 8,
  /* Strings, or null. The context keeps a copy, and reading gives a `const char*` to that copy. */
  RV_SCHEMA_NAMESPACE = 10,
  RV_CURRENT_NAMESPACE = 11,
  /* A flag that the tools clear before they connect. It is kept and has no effect. */
  RV_TOOL_FLAG = 70
};

/* What RvCtxGetConfigurationInfo tells. */
enum { RV_MAX_BUFFERED_OBJECTS = 0, RV_OID_SIZE = 1, RV_MAX_NAME_LENGTH = 2 };

sts_status RvCtxAllocateContext(RvContext* context);

/* Frees a context that is not connected. For one that is, the call fails with RAVONEL_INVALOP and
 * changes nothing: end its transaction or version access, disconnect it and free it again. */
sts_status RvCtxFreeContext(RvContext context);

/* The last argument is the value, or for reading a pointer to the variable that receives it. */
sts_status RvCtxSetConnectionOption(RvContext context, RvConnectionOption option, ...);
sts_status RvCtxGetConnectionOption(RvContext context, RvConnectionOption option, ...);

/* A null or empty host, or "localhost", is this machine. Without a user and a password the account
 * of the process logs in. The first connect to a new database creates its meta-schema. */
sts_status RvCtxConnectDatabase(RvContext context, const char* host, const char* database,
                                const char* user, const char* password);

/* Outside transactions and version accesses only. */
sts_status RvCtxDisconnectDatabase(RvContext context);

sts_status RvCtxSetOwnPassword(RvContext context, const char* old_password,
                               const char* new_password);

/* None of these asks the server. */
sts_status RvCtxGetConnectionState(RvContext context, RvConnectionState* state);
/* The number under which the server lists the connection; 0xFFFFFFFF without one. */
sts_status RvCtxGetConnectionId(RvContext context, uint32_t* id);
/* 0 outside a transaction. */
sts_status RvCtxGetTransactionId(RvContext context, uint32_t* id);
/* The object data moved since the context was allocated, modulo 2^32. */
sts_status RvCtxGetNumDataBytesReceived(RvContext context, RvSize* bytes);
sts_status RvCtxGetNumDataBytesSent(RvContext context, RvSize* bytes);

/* Returns the figure itself: 4294967295 for an unknown index and 0 for a null context. */
int64_t RvCtxGetConfigurationInfo(RvContext context, uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
