/* Connects to the database that its argument names, and prints the id and the number of instances
 * of some meta-schema classes. */

#include <ravonel/ravonel.h>
#include <stdio.h>
#include <stdlib.h>

static RvContext context;

static void check(sts_status status) {
  if (RV_SUCCEEDED(status)) return;
  RvCtxPError(context, "census");
  exit(EXIT_FAILURE);
}

int main(int argc, char** argv) {
  static const char* const classes[] = {"RvClass", "RvAttribute", "RvRelationship", "RvType"};
  if (argc != 2) return EXIT_FAILURE;
  check(RvCtxAllocateContext(&context));
  check(RvCtxConnectDatabase(context, "LOCALHOST", argv[1], NULL, NULL));
  check(RvCtxStartTransaction(context, 0));
  for (size_t i = 0; i < sizeof classes / sizeof *classes; ++i) {
    RvOid oid;
    uint32_t count;
    check(RvCtxGetClass(context, &oid, classes[i]));
    check(RvCtxGetInstancesNumber(context, &count, classes[i]));
    printf("%s %u has %u\n", classes[i], oid, count);
  }
  check(RvCtxCommitTransaction(context, NULL, NULL));
  check(RvCtxDisconnectDatabase(context));
  check(RvCtxFreeContext(context));
  return EXIT_SUCCESS;
}
