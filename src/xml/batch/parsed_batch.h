// The parsed batch: the chains of several top-level objects, parsed first and stored later, held by
// the run state (RvXmlLibManager::parsedBatch).

#pragma once

#include <cstdint>

#include "ravonel/xml.h"
#include "xml/run/run_state.h"
#include "xml/values/parse_node.h"

namespace rv {

// Starts an empty batch for up to `n` objects; a batch left over is freed first.
void Xml_AllocParsedBatch(RvXmlLibManager& run, uint32_t n);

// Hands one object's chain to the batch, counting it as parsed and created. An empty chain is
// neither kept nor counted. Always SUCCESS.
RvXMLSTS Xml_AddToParsedBatch(RvXmlLibManager& run, ParseChain chain);

void Xml_FreeParsedBatch(RvXmlLibManager& run);

}  // namespace rv
