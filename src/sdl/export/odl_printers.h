// The ODL value printers: one database value as the ODL literal that reads back as the same value.

#pragma once

#include <ravonel/ravonel.h>

#include <string>
#include <string_view>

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
// The text between `quote`s with the escapes that ODL and SQL DDL literals share: the named
// escapes, and a backslash doubled unless it begins a \uXXXX escape; the quote itself is written as
// `quote_escape`. A null text is "NULL".
void odl_write_escaped(std::string& out, const char* text, char quote,
                       std::string_view quote_escape);
// A UTF-16 text converted to 8 bits, as `print` writes it: "NULL" for a null text, `unconvertible`
// when the client library cannot convert it.
void odl_print_utf16(std::string& out, const uint16_t* text, std::string_view unconvertible,
                     void (*print)(std::string& out, const char* text));
void OdlPrintChar(std::string& out, char c);

// The shortest decimal text that reads back as the same value, "%f" when that does; always with a
// point or an exponent.
std::string odl_float_text(double value, bool single);

// The scanner's escape of a control character that has a letter ("\\n" and its kin); null for any
// other character. ODL and SQL DDL literals share them.
const char* odl_named_escape(unsigned char c);

// The texts inside a time or numeric literal, ODL and SQL DDL alike: a timestamp without its time
// of day when `date_only` or when it falls on midnight, and with microseconds only when it has any;
// an interval likewise.
std::string odl_timestamp_text(const RvTimestamp& time, bool date_only);
std::string odl_interval_text(const RvInterval& interval);
std::string odl_numeric_text(const RvNumeric& numeric);

// A list value: `open` and the first element, ", " and each further one, then `close`; `empty`
// alone for a null or empty list. `element` prints one element of type T.
template <class T, class Element>
void odl_print_list(std::string& out, const OdlValueRef& ref, std::string_view open,
                    std::string_view close, std::string_view empty, Element element) {
  if (!ref.value || ref.count == 0) {
    out += empty;
    return;
  }
  out += open;
  for (uint32_t i = 0; i < ref.count; ++i) {
    if (i > 0) out += ", ";
    element(static_cast<const T*>(ref.value)[i]);
  }
  out += close;
}

}  // namespace rv
