// The objects that a document named by reference and never defined. Each was made when the first
// reference to it was read, before the document could tell whether it would define it; at the end
// those that the API would refuse without values (an attribute that takes no null, a relationship
// that needs successors) go, so that an import never commits what a commit of the API refuses.

#include <string>
#include <vector>

#include "ravonel/checks.h"
#include "ravonel/objects.h"
#include "ravonel/schema.h"
#include "runtime/status.h"
#include "xml/load/loader.h"
#include "xml/parse/input_stream.h"
#include "xml/run/client_calls.h"

namespace rv {
namespace {

// The names given in full in a message; the rest are counted.
constexpr size_t kNamesShown = 10;

bool is_gone(sts_status status) {
  return status == sts::OBJECTDELETED || status == sts::OBJECTNOTFOUND;
}

// Whether each attribute and relationship of the object's class takes what the object holds.
RvXMLSTS holds_as_it_is(RvContext context, RvOid object, RvOid cls, bool& valid) {
  valid = true;
  using Listing = sts_status (*)(RvContext, uint32_t*, RvOid**, RvOid);
  for (const Listing list :
       {Listing{RvCtx_MGetAllAttributes}, Listing{RvCtx_MGetAllRelationships}}) {
    uint32_t count = 0;
    RvOid* properties = nullptr;
    XML_TRY(Xml_Client(context, list(context, &count, &properties, cls)));
    const ClientMemory<RvOid> release(properties);
    for (uint32_t i = 0; i < count && valid; ++i) {
      valid = RvCtx_CheckProperty(context, properties[i], object) == RAVONEL_SUCCESS;
    }
  }
  return RVXML_SUCCESS;
}

}  // namespace

RvXMLSTS Xml_SettleUndefinedReferences(RvContext context, const XMLOidTable& table,
                                       XmlUndefinedReferences& outcome) {
  outcome = {};
  for (const auto& [document_oid, oid] : table.ForwardEntries()) {
    RvOid cls = 0;
    const sts_status read =
        oid != 0 ? RvCtxGetObjectClass(context, &cls, oid) : sts::OBJECTNOTFOUND;
    if (is_gone(read)) continue;
    XML_TRY(Xml_Client(context, read));
    bool valid = true;
    XML_TRY(holds_as_it_is(context, oid, cls, valid));
    if (valid) {
      ++outcome.kept;
      continue;
    }
    std::string class_name;
    XML_TRY(Xml_SchemaName(context, cls, &class_name));
    XML_TRY(Xml_Client(context, RvCtxRemoveObject(context, oid)));
    outcome.left_out.push_back(sts_format("%s oid=\"%u\"", class_name, document_oid));
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_AwaitsItsDefinition(RvContext context, const XMLOidTable& table, bool& awaits) {
  awaits = false;
  for (const auto& [document_oid, oid] : table.ForwardEntries()) {
    RvOid cls = 0;
    const sts_status read =
        oid != 0 ? RvCtxGetObjectClass(context, &cls, oid) : sts::OBJECTNOTFOUND;
    if (is_gone(read)) continue;
    XML_TRY(Xml_Client(context, read));
    // Even one that its class takes as it is holds values that are not its own yet: two of them
    // share the defaults that a unique index refuses, and a reader would see them so.
    awaits = true;
    return RVXML_SUCCESS;
  }
  return RVXML_SUCCESS;
}

std::string XmlUndefinedReferences::Text() const {
  std::string text;
  if (kept > 0) text = Xml_UndefinedReferencesText(kept);
  if (left_out.empty()) return text;
  if (!text.empty()) text += "; ";
  std::string names;
  for (size_t i = 0; i < left_out.size() && i < kNamesShown; ++i) {
    names += (i > 0 ? ", " : "") + left_out[i];
  }
  if (left_out.size() > kNamesShown) {
    names += sts_format(" and %u more", static_cast<uint32_t>(left_out.size() - kNamesShown));
  }
  return text + sts_format(
                    "%u object(s) named by references were not defined in the document and "
                    "their classes take no object without values; they were removed, and the "
                    "references to them left out: %s",
                    static_cast<uint32_t>(left_out.size()), names);
}

}  // namespace rv
