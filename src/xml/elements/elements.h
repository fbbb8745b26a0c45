// The exported element classes (ravonel/xml.h) and the malloc texts they hold.

#pragma once

#include <string_view>

#include "ravonel/xml.h"

namespace rv {

// A malloc copy of `text`, NUL-terminated, for the caller to free. Throws std::bad_alloc.
char* Xml_DupText(std::string_view text);

}  // namespace rv
