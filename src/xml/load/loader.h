// The object loader: the objects of an XML data document into a database, through the client API
// in the caller's transaction.
//
// It takes each top-level object as parsed values (Xml_BuildObjectValue), and creates, finds,
// updates or deletes the database object, sets its attribute values, imports its media files and
// byte segments, and sets or removes the successors of its relationships, creating or finding the
// successor objects first. An object is found by its declared primary key
// (XmlOidMode::kPrimaryKey), by the document oid table (kOid), or through its class's RvXsrOid
// dictionary (kXsrOid).
//
// Every operation returns its first failure and undoes nothing; the caller aborts or retries the
// transaction. After a rolled-back transaction the document oid table may name objects that no
// longer exist: they are made again, and not counted again.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ravonel/ravonel.h"
#include "ravonel/xml.h"
#include "xml/parse/parse_context.h"
#include "xml/run/run_state.h"
#include "xml/values/parsed_values.h"

namespace rv {

// The objects that references named and that a document never defined, once it has been read.
struct XmlUndefinedReferences {
  uint32_t kept = 0;  // made without values, which their classes take
  // The class and document oid of each object that its class refuses without values: it was
  // removed, and with it the references to it.
  std::vector<std::string> left_out;

  // What an import says of them, without a line end; empty when there are none.
  std::string Text() const;
};

// In the caller's transaction: checks, as a commit would, each object that the table's references
// made and the document never defined, and removes those that their classes refuse without values.
RvXMLSTS Xml_SettleUndefinedReferences(RvContext context, const XMLOidTable& table,
                                       XmlUndefinedReferences& outcome);
// Whether an object that a reference made before the document defined it is still not defined
// (and is still there): a commit would store it with values that are not its own.
RvXMLSTS Xml_AwaitsItsDefinition(RvContext context, const XMLOidTable& table, bool& awaits);
// Those of the calling thread's last whole-document import (RvXMLImportXML and its twins).
const XmlUndefinedReferences& Xml_LastDocumentUndefinedReferences();

// Stores the parse context's current chain: the whole-document drivers' loader. The oid mode is
// the context's.
RvXMLSTS Xml_LoadObject(RvXmlLibManager& run, XmlParseContext& context);

// Store one object value; `oid` receives its database oid, or 0 when it was neither found nor
// created. A top-level object is counted and listed in the run's stored and created oids.
RvXMLSTS Xml_StoreByPrimaryKey(rv_object_value& value, RvXmlLibManager& run,
                               XmlParseContext& context, bool top_level, RvOid* oid);
RvXMLSTS Xml_StoreByOid(rv_object_value& value, RvXmlLibManager& run, XmlParseContext& context,
                        bool top_level, RvOid* oid);

// Set the attributes and relationships of the database object `oid` from the value.
RvXMLSTS Xml_SetObjectValues(rv_object_value& value, RvXmlLibManager& run, XmlParseContext& context,
                             RvOid oid);
RvXMLSTS Xml_SetObjectValuesByOid(rv_object_value& value, RvXmlLibManager& run,
                                  XmlParseContext& context, RvOid oid);

// The database object of a document oid, created when the table has none (`created_now`) or made
// again when it names one that no longer exists, as after a rolled-back transaction (`remade`).
RvXMLSTS Xml_GetOrCreateByOid(RvXmlLibManager& run, XmlParseContext& context, uint32_t document_oid,
                              RvOid class_id, RvOid* oid, bool* created_now,
                              bool* remade = nullptr);
// The subscriber's copy of the publisher's object, or 0.
RvXMLSTS Xml_FindByXsrOid(RvXmlLibManager& run, XmlParseContext& context, RvOid* oid,
                          uint32_t publisher_oid, RvOid class_id);
// The one object of the class whose declared key attribute has the text, or 0.
RvXMLSTS Xml_FindByPrimaryKey(RvXmlLibManager& run, RvOid* oid, XmlParseContext& context,
                              RvOid class_id, RvOid attribute, const std::string& key);

RvXMLSTS Xml_CreateObject(RvXmlLibManager& run, RvOid* oid, RvOid class_id);
RvXMLSTS Xml_RemoveObject(RvXmlLibManager& run, RvOid oid);
// Reserves object ids in blocks when the document announced its object count.
RvXMLSTS Xml_PreallocateObjects(RvXmlLibManager& run);

// Loads a media file, relative to the run's working directory, into the attribute. MEDIAIMPFAIL
// for an absolute path or one with a ".." component ("/" and "\" both separate), or when the file
// cannot be read.
// `type` is the value's, 0 for the attribute's own (an RV_ANY value names its type).
RvXMLSTS Xml_ImportMediaFile(RvXmlLibManager& run, RvOid oid, RvOid attribute,
                             const std::string& file_name, RvTypeCode type = 0);
// One piece of a byte value written in several elements: piece "1" starts the value, every other
// piece is appended.
RvXMLSTS Xml_SetSegmentValue(RvXmlLibManager& run, RvOid oid, RvOid attribute,
                             const std::optional<std::string>& hex, const std::string& segment,
                             RvTypeCode type = 0);

// Sets the attribute values of one object element. Several elements of one list attribute make one
// list, set once; the first list of an attribute in an object element replaces what the database
// held.
RvXMLSTS Xml_SetAttributeValues(RvXmlLibManager& run, RvOid oid,
                                const std::vector<std::unique_ptr<rv_att_value>>& values);
// One attribute value, alone.
RvXMLSTS Xml_SetAttributeValue(RvXmlLibManager& run, RvOid oid, const rv_att_value& value);

// How a parsed batch is stored: what is loaded of the objects that it refers to before.
enum XmlStoreMode : uint32_t {
  kStoreWithoutPrefetch = 1,           // the object phases of a parallel import
  kStorePrefetchingObjects = 2,        // an ordinary or sequential import
  kStorePrefetchingRelationships = 3,  // the relationship phases of a parallel import
};

// Stores the run's parsed batch in slot order, after the prefetch of `store_mode`; a number that is
// no XmlStoreMode prefetches the objects whole. The first failure ends the batch; the objects
// stored before it stay.
RvXMLSTS Xml_StoreParsedBatch(RvXmlLibManager& run, XmlParseContext& context, uint32_t store_mode);

}  // namespace rv
