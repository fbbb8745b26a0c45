// Storing a parsed batch: each chain built into an object value and stored by the loader.

#include "xml/batch/prefetch.h"
#include "xml/load/loader.h"
#include "xml/run/client_calls.h"
#include "xml/values/builders.h"

namespace rv {

RvXMLSTS Xml_StoreParsedBatch(RvXmlLibManager& run, XmlParseContext& context, uint32_t store_mode) {
  // Zero while prefetching, so a failure there points at no chain. In the loop the line is set
  // before the chain is built, so a failing build or store returns with that chain's line still in
  // place.
  run.faultLine = 0;
  if (store_mode != kStoreWithoutPrefetch) {
    XML_TRY(Xml_PrefetchObjects(run, context,
                                store_mode == kStorePrefetchingRelationships
                                    ? RV_LOAD_RELATIONSHIPS
                                    : RV_LOAD_FULL_OBJECT));
  }
  for (const ParseChain& chain : run.parsedBatch) {
    run.faultLine = chain.line;
    rv_object_value value;
    XML_TRY(Xml_BuildObjectValue(run, context, chain, value));
    RvOid oid = 0;
    if (context.oidMode == XmlOidMode::kPrimaryKey) {
      XML_TRY(Xml_StoreByPrimaryKey(value, run, context, true, &oid));
    } else {
      XML_TRY(Xml_StoreByOid(value, run, context, true, &oid));
    }
  }
  // Reached only when no chain failed; the last chain's line would otherwise remain as if it were
  // at fault.
  run.faultLine = 0;
  return RVXML_SUCCESS;
}

}  // namespace rv
