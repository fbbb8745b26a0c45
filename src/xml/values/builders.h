// The value builders: from the parse-node chain of one top-level object to its parsed values.
//
// Xml_BuildObjectValue works with the schema of the run's database: it resolves the object's class,
// each child element's attribute or relationship and the classes of nested successors, and marks
// the attributes that the document declares as primary keys. Elements that name nothing in the
// schema are skipped. Xml_BuildObjectRep works from the shape of the document alone.
//
// Both stop at the first failure; the caller destroys the partly built object.

#pragma once

#include <string_view>

#include "ravonel/xml.h"
#include "xml/parse/parse_context.h"
#include "xml/run/run_state.h"
#include "xml/values/parse_node.h"
#include "xml/values/parsed_values.h"

namespace rv {

// Open objects that one top-level object may nest: itself and its successors.
inline constexpr size_t kMaxOpenObjects = 48;

// Fills an empty object from a chain, schema-free. INVALXML for nesting beyond kMaxOpenObjects,
// INVALOIDVALUE for an oid that is no number.
RvXMLSTS Xml_BuildObjectRep(RvXmlLibManager& run, const ParseChain& chain, rv_object_value& object);

// Fills an empty object from a chain through the schema of `run.context`. Also RAVONEL_ERROR when
// a lookup fails for another reason than "not defined", and the failures of the primary-key
// declarations.
RvXMLSTS Xml_BuildObjectValue(RvXmlLibManager& run, XmlParseContext& context,
                              const ParseChain& chain, rv_object_value& object);

// Finds the class of an object element by its tag, mapped through the run's namespaces, and sets
// the object's name and class id. RAVONEL_ERROR when there is no such class.
RvXMLSTS Xml_ResolveClass(RvXmlLibManager& run, rv_object_value& object, std::string_view name);

// Fills a freshly constructed element from a schema-free object.
void Xml_ObjectValueToElement(RvXmlLibManager& run, const rv_object_value& object,
                              RvXMLObjElement& element);

// Builds the caller's element from the context's chain; ENDOFSTREAM, element untouched, when the
// chain is empty.
RvXMLSTS Xml_NextObjectRep(RvXmlLibManager& run, XmlParseContext& context,
                           RvXMLObjElement& element);

// Does nothing; kept for callers of the library's interface.
RvXMLSTS RepXMLObject(rv_object_value& object);

}  // namespace rv
