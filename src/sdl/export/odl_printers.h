// The ODL value printers: one database value as the ODL literal that reads back as the same value.

#pragma once

#include <ravonel/ravonel.h>

#include <string>

namespace rv {

// A value as the client library hands it out: a pointer to one element, to the first element of a
// list, or to the string itself; null for a null value or an empty list.
struct OdlValueRef {
  const void* value = nullptr;
  uint32_t count = 0;     // list elements
  uint32_t encoding = 0;  // 5 UTF-8, 9 UTF-16, other values 8-bit
};

// The literal of a value of type `type`. A type without an ODL form writes nothing and sets the
// mismatch warning.
void odl_print_value(std::string& out, RvTypeCode type, const OdlValueRef& ref);

// NULL; TRUE or FALSE; and the warning for a value whose type has no ODL form (nothing is written).
void SdlPrintNull(std::string& out);
void SdlPrintBoolean(std::string& out, RvBoolean value);
void SdlWarnTypeMismatch();

// Whether the type has a printer.
bool odl_has_printer(RvTypeCode type);

// "NULL" for a null text; else the text between double quotes with the scanner's escapes.
void OdlPrintQuotedString(std::string& out, const char* text);
void OdlPrintUtf16String(std::string& out, const uint16_t* text);
void OdlPrintChar(std::string& out, char c);

// The shortest decimal text that reads back as the same value, "%f" when that does; always with a
// point or an exponent.
std::string odl_float_text(double value, bool single);

}  // namespace rv
