/*
 * Prepares a parsed batch for storing: it puts the chains in key order and loads the database
 * objects they name. Both steps work on the batch in the run state. The prefetch first walks all
 * chains to gather known oids into the run's prefetch set, then loads that set in slices and
 * updates the run's counters. A bad oid in the document therefore stops the pass before anything
 * is loaded.
 */
#include "xml/batch/prefetch.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "runtime/text.h"
#include "xml/run/log.h"
#include "xml/status/status.h"
#include "xml/values/parsed_values.h"

namespace rv {
namespace {

// Attribute names match in any case, so "OID" is found as well as "oid".
bool same_name(const std::string& a, const char* b) { return equal_ignoring_case(a, b); }

// The sort key of a chain: the text after its first primary-key marker, or its first node's.
const std::string& sort_key(const ParseChain& chain) {
  // The function returns a reference, so the empty key must outlive the call.
  static const std::string kNone;
  const auto marker = std::ranges::find(chain.nodes, NodeKind::kPrimaryKeyMarker, &ParseNode::kind);
  if (marker == chain.nodes.end()) return chain.nodes.empty() ? kNone : chain.nodes[0].text;
  // The search starts at the marker, so texts of elements before the key are not mistaken for it.
  const auto text = std::find_if(marker, chain.nodes.end(), [](const ParseNode& node) {
    return node.kind == NodeKind::kCharacters;
  });
  return text == chain.nodes.end() ? kNone : text->text;
}

bool has_marker(const ParseChain& chain) {
  return std::ranges::find(chain.nodes, NodeKind::kPrimaryKeyMarker, &ParseNode::kind) !=
         chain.nodes.end();
}

}  // namespace

void Xml_SortParsedBatch(RvXmlLibManager& run) {
  std::vector<ParseChain>& batch = run.parsedBatch;
  if (batch.empty() || !has_marker(batch[0])) return;
  // Sorts indices, not chains, because the projection refers to texts inside `batch`, which must
  // stay in place until the order is known. Keys b, a, b give the order 1, 0, 2.
  std::vector<size_t> order(batch.size());
  std::iota(order.begin(), order.end(), 0);
  // std::string orders its bytes as unsigned characters.
  std::ranges::stable_sort(order, {},
                           [&](size_t i) -> const std::string& { return sort_key(batch[i]); });
  std::vector<ParseChain> sorted;
  sorted.reserve(batch.size());
  for (const size_t i : order) sorted.push_back(std::move(batch[i]));
  batch = std::move(sorted);
}

RvXMLSTS Xml_CollectPrefetchOids(RvXmlLibManager& run, const XmlParseContext& context,
                                 const ParseChain& chain) {
  // In any other oid mode the name is null and the chain adds nothing, which counts as success.
  const char* name = context.oidMode == XmlOidMode::kOid      ? "oid"
                     : context.oidMode == XmlOidMode::kXsrOid ? "xsrOid"
                                                              : nullptr;
  const std::vector<ParseNode>& nodes = chain.nodes;
  const auto start = std::ranges::find(nodes, NodeKind::kObjectStart, &ParseNode::kind);
  if (!name || !context.oidTable || start == nodes.end()) return RVXML_SUCCESS;
  // The value is the node after the name, so the loop stops before a last node that has no
  // successor.
  for (auto node = start + 1; node != nodes.end() && node + 1 != nodes.end(); ++node) {
    if (node->kind != NodeKind::kAttributeName || !same_name(node->text, name)) continue;
    uint32_t document_oid = 0;
    // Steps onto the value here; the loop's own increment then moves past it.
    if (const RvXMLSTS status = Xml_TextToOid(&document_oid, (++node)->text); failed(status)) {
      return status;
    }
    if (const RvOid found = context.oidTable->Find(document_oid)) run.AddPrefetchOid(found);
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_PrefetchObjects(RvXmlLibManager& run, const XmlParseContext& context,
                             uint32_t load_mode) {
  // Drops what an earlier pass collected, so that it is not loaded again.
  run.ClearPrefetchOids();
  for (const ParseChain& chain : run.parsedBatch) {
    if (const RvXMLSTS status = Xml_CollectPrefetchOids(run, context, chain); failed(status)) {
      return status;
    }
  }
  const uint32_t count = run.GetPrefetchCount();
  if (count == 0) return RVXML_SUCCESS;

  std::vector<RvOid>& oids = run.prefetchOids;
  const int64_t configured = RvCtxGetConfigurationInfo(run.context, RV_MAX_BUFFERED_OBJECTS);
  // std::clamp needs a lower bound no greater than the upper one, which the return on a zero count
  // ensures. At least 1 keeps the loop moving: 10 oids with a limit of 4 load as 4, 4 and 2, while
  // a limit of 0 loads them singly.
  const uint32_t most = static_cast<uint32_t>(std::clamp<int64_t>(configured, 1, count));
  if (count > most) std::ranges::sort(oids);
  for (uint32_t first = 0; first < count; first += most) {
    const uint32_t slice = std::min(most, count - first);
    const sts_status status = RvCtxLoadNumObjects(run.context, slice, &oids[first], load_mode);
    // An object that the table names vanished with a rolled-back transaction: the loader makes it
    // again, and the objects are read as they are stored.
    if (status == RAVONEL_OBJECTNOTFOUND) {
      // `first` is the number of objects in the slices that did load. This early end does not
      // raise `loadCalls`.
      run.objectsReadFromDb += first;
      return RVXML_SUCCESS;
    }
    if (status != RAVONEL_SUCCESS) return Xml_ClientFailure(run.context, status);
  }
  run.objectsReadFromDb += count;
  // Tested before the increment, so passes 1, 101, 201 and so on are logged.
  if (run.verbosity > 3 && run.loadCalls % 100 == 0) {
    Xml_LogLine(run.logFile ? run.logFile->c_str() : nullptr,
                "  [INFO] task #%d - LoadNumObjects (loadMode %d - callCnt %d - numObjects %d - "
                "maxBuffered %d) - allLoadedObjectCnt %d\n",
                run.taskIndex + 1, load_mode, run.loadCalls + 1, count,
                static_cast<uint32_t>(configured), run.objectsReadFromDb);
  }
  ++run.loadCalls;
  return RVXML_SUCCESS;
}

}  // namespace rv
