// Objects: their start and end tags, and the order of their parts.

#include <cstdio>

#include "runtime/status.h"
#include "xml/parse/lexer.h"
#include "xml/rules/rules.h"
#include "xml/run/client_calls.h"
#include "xml/writer/writer.h"

namespace rv {
namespace {

// An object or reference that cannot be read: with continue-on-error it is reported and skipped
// (`skip` set), else the failure is returned.
RvXMLSTS tolerate(RvXmlLibManager& run, sts_status status, bool* skip) {
  *skip = false;
  // The caller must look at `skip` as well as the status. A tolerated failure returns
  // RVXML_SUCCESS, and a caller that went on would write an object that was never loaded.
  if (status == RAVONEL_SUCCESS) return RVXML_SUCCESS;
  if (!run.continueOnError) return Xml_ClientFailure(run.context, status);
  // The message text may be null, hence the empty string for the format; it is given back with
  // RvMFree.
  char* text = RvCtxError(run.context);
  fprintf(stderr, "Ravonel Error, %s\n", text ? text : "");
  RvMFree(text);
  *skip = true;
  return RVXML_SUCCESS;
}

// Called only for objects that Xml_WriteObject loaded itself; a prefetched object stays with the
// caller.
RvXMLSTS free_object(RvXmlLibManager& run, RvOid oid) {
  return Xml_Client(run.context, RvCtxFreeNumObjects(run.context, 1, &oid));
}

}  // namespace

// The tag of a class's objects: its full name, which must read back as one name.
RvXMLSTS Xml_ClassTag(RvXmlLibManager& run, RvOid class_id, const std::string** tag) {
  // Tags are kept per class for the run, and callers get a pointer into the map, so an entry must
  // not be erased or changed while one is in use. Only names that pass the check below are
  // entered.
  if (const auto found = run.classTags.find(class_id); found != run.classTags.end()) {
    *tag = &found->second;
    return RVXML_SUCCESS;
  }
  char* name = nullptr;
  XML_TRY(Xml_Client(run.context, RvCtxMGetObjectFullName(run.context, &name, class_id)));
  const ClientMemory<char> owned(name);
  std::string full = name ? name : "";
  if (!Xml_IsTagName(full)) {
    const std::string message =
        sts_format("The class name \"%s\" cannot be written as an XML tag", full.c_str());
    return Xml_Signal(RVXML_ERROR, message.c_str());
  }
  *tag = &run.classTags.emplace(class_id, std::move(full)).first->second;
  return RVXML_SUCCESS;
}

// The rules are asked first, with the object's id, so two objects of one class can get different
// names. That is why a name from the rules is checked on each call and not kept in run.classTags.
RvXMLSTS Xml_ObjectTag(RvXmlLibManager& run, RvOid class_id, RvOid oid, std::string* tag) {
  bool found = false;
  if (run.rules) XML_TRY(run.rules->MapExportClassName(run.context, class_id, oid, &found, tag));
  if (!found) {
    const std::string* class_tag = nullptr;
    XML_TRY(Xml_ClassTag(run, class_id, &class_tag));
    *tag = *class_tag;
    return RVXML_SUCCESS;
  }
  if (!Xml_IsTagName(*tag)) {
    const std::string message = sts_format(
        "The class name \"%s\" of the export rules cannot be written as an XML tag", tag->c_str());
    return Xml_Signal(RVXML_ERROR, message.c_str());
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_WriteObjectStart(RvXmlLibManager& run, XmlOutput& out, RvOid class_id, RvOid oid,
                              XmlWriteAction action) {
  std::string name;
  XML_TRY(Xml_ObjectTag(run, class_id, oid, &name));
  const std::string* tag = &name;
  if (!run.WritesOids()) return Xml_WriteOutput(&out, "<%s>\n", tag->c_str());
  const std::string id = std::to_string(oid);
  // Insert and update leave the element open for its parts. A deletion is a complete empty
  // element, so Xml_WriteObjectEnd must not follow it.
  switch (action) {
    case XmlWriteAction::kInsert:
      return Xml_WriteOutput(&out, "<%s %s=\"%s\">\n", tag->c_str(), run.OidAttribute(),
                             id.c_str());
    case XmlWriteAction::kUpdate:
      XML_TRY(Xml_WriteOutput(&out, "<%s %s=\"%s\"", tag->c_str(), run.OidAttribute(), id.c_str()));
      return Xml_WriteOutput(&out, " RvAction=\"update\">\n");
    case XmlWriteAction::kDelete:
      XML_TRY(Xml_WriteOutput(&out, "<%s %s=\"%s\"", tag->c_str(), run.OidAttribute(), id.c_str()));
      return Xml_WriteOutput(&out, " RvAction=\"delete\"/>\n");
  }
  return RVXML_SUCCESS;
}

// The tag is worked out again from the class and the oid, so the rules must answer as they did for
// the start tag, or the two tags differ.
RvXMLSTS Xml_WriteObjectEnd(RvXmlLibManager& run, XmlOutput& out, RvOid class_id, RvOid oid) {
  std::string tag;
  XML_TRY(Xml_ObjectTag(run, class_id, oid, &tag));
  return Xml_WriteOutput(&out, "</%s>\n", tag.c_str());
}

RvXMLSTS Xml_WriteObject(RvXmlLibManager& run, XmlOutput& out, RvOid oid, bool prefetched,
                         XmlSegmentType segment_type, XmlWriteAction action) {
  RvContext context = run.context;
  bool skip = false;
  RvOid class_id = 0;
  // This test comes before the load, so an object with nothing to write costs no load, no count
  // and no output.
  if (segment_type == XmlSegmentType::kRelationships) {
    XML_TRY(Xml_Client(context, RvCtxGetObjectClass(context, &class_id, oid)));
    bool any = false;
    XML_TRY(Xml_HasRelationshipsToWrite(run, class_id, oid, &any, action));
    if (!any) return RVXML_SUCCESS;
  }
  if (!prefetched) {
    XML_TRY(tolerate(run, RvCtxLoadNumObjects(context, 1, &oid, RV_LOAD_FULL_OBJECT), &skip));
    if (skip) return RVXML_SUCCESS;
  }
  XML_TRY(Xml_Client(context, RvCtxGetObjectClass(context, &class_id, oid)));
  // An ignored class leaves no trace in the text or the counters, but an object loaded just above
  // must still be freed.
  if (run.rules && run.rules->IsClassIgnored(class_id)) {
    if (!prefetched) XML_TRY(free_object(run, oid));
    return RVXML_SUCCESS;
  }
  // Xml_WriteReference asks for each successor's class; this fetches them in one call beforehand.
  // It clears run.successorOids, so it must not run for a prefetched object, whose batch still
  // needs those ids for Xml_FreePrefetched.
  if (!prefetched) XML_TRY(Xml_PrefetchSuccessors(run, class_id, oid, true));

  ++run.objectsWritten;
  const bool insert = action == XmlWriteAction::kInsert;
  // A whole object counts as an attribute part only, and an action other than kInsert counts as an
  // update.
  if (segment_type == XmlSegmentType::kRelationships) {
    ++(insert ? run.relationshipPartsInserted : run.relationshipPartsUpdated);
  } else {
    ++(insert ? run.attributePartsInserted : run.attributePartsUpdated);
  }

  XML_TRY(Xml_WriteObjectStart(run, out, class_id, oid, action));
  if (segment_type != XmlSegmentType::kRelationships) {
    XML_TRY(Xml_WriteAttributes(run, out, class_id, oid));
  }
  if (segment_type != XmlSegmentType::kAttributes) {
    // `prefetched` becomes `keep_successors`: a batch's successors stay cached for the caller,
    // others are freed one by one after their reference.
    XML_TRY(Xml_WriteRelationships(run, out, class_id, oid, prefetched, action));
  }
  XML_TRY(Xml_WriteObjectEnd(run, out, class_id, oid));
  XML_TRY(Xml_WriteOutput(&out, "\n"));
  if (!prefetched) XML_TRY(free_object(run, oid));
  return RVXML_SUCCESS;
}

// A deletion needs only the class and the id, so the object is not loaded in full and none of its
// parts are written.
RvXMLSTS Xml_WriteDeletedObject(RvXmlLibManager& run, XmlOutput& out, RvOid oid) {
  RvOid class_id = 0;
  XML_TRY(Xml_Client(run.context, RvCtxGetObjectClass(run.context, &class_id, oid)));
  if (run.rules && run.rules->IsClassIgnored(class_id)) return RVXML_SUCCESS;
  ++run.objectsDeleted;
  ++run.objectsWritten;
  XML_TRY(Xml_WriteObjectStart(run, out, class_id, oid, XmlWriteAction::kDelete));
  return Xml_WriteOutput(&out, "\n");
}

}  // namespace rv
