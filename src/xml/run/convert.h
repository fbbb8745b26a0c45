// The text converters of the loader, with the reasons that INVALATTVALUE gives, and the schema
// lookups that both the loader and the writer make about an attribute.
//
// A converter fills its destination only on success. Its failure is INVALATTVALUE with the
// attribute as "0x%x", the text and the reason, such as "Short out of range".

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ravonel/ravonel.h"
#include "ravonel/xml.h"

namespace rv {

RvXMLSTS Xml_TextToByte(uint8_t* value, const char* text, RvOid attribute);
RvXMLSTS Xml_TextToShort(int16_t* value, const char* text, RvOid attribute);
RvXMLSTS Xml_TextToInteger(int32_t* value, const char* text, RvOid attribute);
RvXMLSTS Xml_TextToLong(int64_t* value, const char* text, RvOid attribute);
// A leading number; what follows it is ignored. Subnormal values are numbers like any other.
RvXMLSTS Xml_TextToFloat(float* value, const char* text, RvOid attribute);
RvXMLSTS Xml_TextToDouble(double* value, const char* text, RvOid attribute);
// "true" or "false" in any case.
RvXMLSTS Xml_TextToBoolean(RvBoolean* value, const char* text, RvOid attribute);
// Read as UTC, white space around the text ignored.
RvXMLSTS Xml_TextToTimestamp(RvTimestamp* value, const char* text, RvOid attribute);
// A timestamp text that holds no time of day.
RvXMLSTS Xml_TextToDate(RvTimestamp* value, const char* text, RvOid attribute);
RvXMLSTS Xml_TextToInterval(RvInterval* value, const char* text, RvOid attribute);
// With precision 0 (an RV_ANY attribute) the precision and scale are those of the text.
RvXMLSTS Xml_TextToNumeric(RvNumeric* value, const char* text, RvOid attribute, uint32_t precision,
                           uint32_t scale);

// Two hexadecimal digits a byte. INVALATTVALUE "Not valid Bytes format" for an odd number of
// digits or another character.
RvXMLSTS Xml_HexToBytes(RvOid attribute, std::string_view hex, std::vector<uint8_t>* bytes);

// The bytes of one element of a fixed-size type as the client holds it (a list's base type); 0 for
// strings, byte values and the types without elements.
size_t Xml_ElementSize(RvTypeCode base);

// RV_AUDIO, RV_IMAGE, RV_VIDEO and RV_BYTES: values of bytes, written in hexadecimal.
bool Xml_IsMediaType(RvTypeCode type);

// Whether the elements of a list of `base` are separated by commas (dates, timestamps, intervals,
// numerics) rather than by blanks.
bool Xml_IsCommaSeparated(RvTypeCode base);

// INVALATTVALUE for the attribute, the text and the reason.
RvXMLSTS Xml_InvalidValue(RvOid attribute, std::string_view text, const char* reason);

// The attribute's basic type code (the RvBasicType of its RvType), and its precision and scale.
// RAVONEL_ERROR when the client fails.
RvXMLSTS Xml_GetBasicType(RvContext context, RvOid attribute, RvTypeCode* type);
RvXMLSTS Xml_GetPrecisionScale(RvContext context, RvOid attribute, uint32_t* precision,
                               uint32_t* scale);

// The name of the attribute that holds the publisher's oid of an instance of the class:
// "RvXsrOid" and the class id in 8 upper-case hexadecimal digits.
std::string Xml_XsrOidName(RvOid class_id);
// Whether the name begins with "RvXsrOid", in any case.
bool Xml_IsXsrOidName(std::string_view name);

// The text without blanks, tabs, line feeds and carriage returns at either end.
std::string_view Xml_Trim(std::string_view text);

}  // namespace rv
