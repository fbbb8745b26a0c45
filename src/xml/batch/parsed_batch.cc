#include "xml/batch/parsed_batch.h"

#include <algorithm>

namespace rv {

void Xml_AllocParsedBatch(RvXmlLibManager& run, uint32_t n) {
  Xml_FreeParsedBatch(run);
  // The batch grows as objects come: `n` is the caller's and may be far above what it holds.
  run.parsedBatch.reserve(std::min<uint32_t>(n, 4096));
}

RvXMLSTS Xml_AddToParsedBatch(RvXmlLibManager& run, ParseChain chain) {
  if (chain.empty()) return RVXML_SUCCESS;
  ++run.parsedCount;
  ++run.createdCount;
  run.parsedBatch.push_back(std::move(chain));
  return RVXML_SUCCESS;
}

void Xml_FreeParsedBatch(RvXmlLibManager& run) {
  run.parsedBatch.clear();
  run.parsedBatch.shrink_to_fit();
}

}  // namespace rv
