// The exported classes of a task export and their instance counts.

#include "xml/export/database_export.h"
#include "xml/run/client_calls.h"

namespace rv {

// Fills the list with the non-meta classes of the wanted namespace, leaving their instance counts
// to XmlPp_CountClassInstances. On failure the list may hold the classes read so far.
RvXMLSTS XmlPp_ListClasses(RvXmlLibManager& run, std::vector<XmlClassCount>* classes) {
  classes->clear();
  RvContext context = run.context;
  RvCtxHandle stream = 0;
  XML_TRY(Xml_Client(context, RvCtxOpenInstancesStream(context, &stream, "RvClass", 0)));
  RvXMLSTS result = RVXML_SUCCESS;
  for (;;) {
    RvOid class_id = 0;
    const sts_status next = RvCtxNextObject(context, stream, &class_id);
    if (next == RAVONEL_ENDOFSTREAM) break;
    if (next != RAVONEL_SUCCESS) {
      // Errors inside the loop break instead of returning, so that the stream is closed below.
      result = Xml_ClientFailure(context, next);
      break;
    }
    RvBoolean meta = 0;
    if (const sts_status s = RvCtxIsMetaSchemaObject(context, &meta, class_id);
        s != RAVONEL_SUCCESS) {
      result = Xml_ClientFailure(context, s);
      break;
    }
    if (meta) continue;
    // The name is fetched only when there is a namespace to compare; an unset or empty one admits
    // every class.
    if (run.namespace_ && !run.namespace_->empty()) {
      char* name = nullptr;
      if (const sts_status s = RvCtxMGetObjectFullName(context, &name, class_id);
          s != RAVONEL_SUCCESS) {
        result = Xml_ClientFailure(context, s);
        break;
      }
      const ClientMemory<char> owned(name);
      if (!Xml_InNamespace(name, *run.namespace_)) continue;
    }
    XmlClassCount count;
    count.classId = class_id;
    result = Xml_CountUnboundedRelationships(run, class_id, &count.unboundedRelationships);
    if (failed(result)) break;
    classes->push_back(count);
  }
  const sts_status closed = RvCtxCloseStream(context, stream);
  // A failed close is reported only if nothing failed earlier, so the first error is the one
  // returned.
  if (succeeded(result) && closed != RAVONEL_SUCCESS) return Xml_ClientFailure(context, closed);
  return result;
}

RvXMLSTS XmlPp_CountClassInstances(RvXmlLibManager& run, std::vector<XmlClassCount>* classes) {
  for (XmlClassCount& c : *classes) {
    XML_TRY(
        Xml_Client(run.context, RvCtx_GetOwnInstancesNumber(run.context, &c.instances, c.classId)));
    // The instance count just read is an input of the media count, and a class without objects
    // skips that call.
    if (c.instances > 0) {
      XML_TRY(Xml_CountMediaAttributes(run, c.classId, c.instances, &c.mediaAttributes));
    }
  }
  return RVXML_SUCCESS;
}

}  // namespace rv
