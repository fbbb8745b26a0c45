// Reading an options or XRD file object by object through the XML library.

#pragma once

#include <functional>

#include "ravonel/xml.h"

namespace rv::dts {

// Calls `use` for each object of the document at `path` until it returns non-zero, which is then
// the result. 4 with "%s : %s" when the file cannot be opened, 6 for a damaged document.
int xml_read_objects(const char* path, const std::function<int(RvXMLObjElement&)>& use);

// The value of the element's attribute of that name in any letter case; null when it has none.
const char* xml_attribute(RvXMLElement& element, const char* name);

}  // namespace rv::dts
