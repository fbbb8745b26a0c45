// Sorting a parsed batch by its primary keys, and loading the database objects that it refers to
// before it is stored.

#pragma once

#include <cstdint>

#include "ravonel/xml.h"
#include "xml/parse/parse_context.h"
#include "xml/run/run_state.h"
#include "xml/values/parse_node.h"

namespace rv {

// When the batch's first object carries a primary-key marker, orders the objects by the text of
// their keys (objects without one by their class name), bytewise. Objects of equal keys keep their
// order, so that an insert, an update and a delete of one key are stored as they were written.
void Xml_SortParsedBatch(RvXmlLibManager& run);

// Adds to the run's prefetch set the database oid of every document oid (in oid modes kOid and
// kXsrOid) of the chain that the document oid table already knows: the object's own and its
// successors'.
RvXMLSTS Xml_CollectPrefetchOids(RvXmlLibManager& run, const XmlParseContext& context,
                                 const ParseChain& chain);

// Loads the objects that the batch refers to in as few calls as the client allows: one when they
// fit, else slices over the oids in ascending order. Each pass that loads counts in `loadCalls`.
RvXMLSTS Xml_PrefetchObjects(RvXmlLibManager& run, const XmlParseContext& context,
                             uint32_t load_mode);

}  // namespace rv
