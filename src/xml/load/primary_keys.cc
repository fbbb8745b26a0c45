// Finding an object of a document without oids by the text of its declared primary key.

#include <array>
#include <cstring>

#include "runtime/status.h"
#include "xml/load/loader.h"
#include "xml/run/client_calls.h"
#include "xml/run/convert.h"

namespace rv {
namespace {

// Resolves the text of a primary key to one object's oid. The key's declaration decides the route:
// an entry point dictionary takes the text as it stands, while an index needs it converted to the
// attribute's type in a fixed buffer first. Both routes yield an array of oids, and one shared
// tail checks the status and the number of matches.
constexpr size_t kKeyBufferSize = 272;
// Longer text is cut here. Of 300 bytes the first 256 are copied, and the last 16 bytes of the
// buffer stay zero, so text in it is always terminated.
constexpr size_t kMaxKeyText = 256;

using KeyBuffer = std::array<uint8_t, kKeyBufferSize>;

// The key's value as the index keeps it, in `buffer`.
RvXMLSTS text_to_index_key(RvOid attribute, RvTypeCode type, uint32_t precision, uint32_t scale,
                           const std::string& text, KeyBuffer& buffer) {
  // Zeroed before each conversion, because text is copied without its terminator and a number
  // fills only the front of the buffer.
  buffer.fill(0);
  switch (type) {
    case RV_STRING:
    case RV_TEXT:
    case RV_CHAR:
      memcpy(buffer.data(), text.data(), std::min(text.size(), kMaxKeyText));
      return RVXML_SUCCESS;
    case RV_BOOLEAN:
      return Xml_TextToBoolean(reinterpret_cast<RvBoolean*>(buffer.data()), text.c_str(),
                               attribute);
    case RV_DOUBLE:
      return Xml_TextToDouble(reinterpret_cast<double*>(buffer.data()), text.c_str(), attribute);
    case RV_FLOAT:
      return Xml_TextToFloat(reinterpret_cast<float*>(buffer.data()), text.c_str(), attribute);
    case RV_DATE:
      return Xml_TextToDate(reinterpret_cast<RvTimestamp*>(buffer.data()), text.c_str(), attribute);
    case RV_TIMESTAMP:
      return Xml_TextToTimestamp(reinterpret_cast<RvTimestamp*>(buffer.data()), text.c_str(),
                                 attribute);
    case RV_INTERVAL:
      return Xml_TextToInterval(reinterpret_cast<RvInterval*>(buffer.data()), text.c_str(),
                                attribute);
    case RV_BYTE:
      return Xml_TextToByte(buffer.data(), text.c_str(), attribute);
    case RV_SHORT:
      return Xml_TextToShort(reinterpret_cast<int16_t*>(buffer.data()), text.c_str(), attribute);
    case RV_INTEGER:
      return Xml_TextToInteger(reinterpret_cast<int32_t*>(buffer.data()), text.c_str(), attribute);
    case RV_LONG:
      return Xml_TextToLong(reinterpret_cast<int64_t*>(buffer.data()), text.c_str(), attribute);
    case RV_NUMERIC:
      return Xml_TextToNumeric(reinterpret_cast<RvNumeric*>(buffer.data()), text.c_str(), attribute,
                               precision, scale);
    // Lists, byte values and other types end here as an invalid value; the type's name may be
    // null, hence the "?".
    default: {
      const char* name = RvTypeToString(type);
      const std::string reason =
          sts_format("not a supported type for an index key: %s", name ? name : "?");
      return Xml_InvalidValue(attribute, text, reason.c_str());
    }
  }
}

}  // namespace

// Success with *oid still 0 means that no object has this key, so callers must test the oid as
// well as the status.
RvXMLSTS Xml_FindByPrimaryKey(RvXmlLibManager& run, RvOid* oid, XmlParseContext& context,
                              RvOid class_id, RvOid attribute, const std::string& key) {
  *oid = 0;
  RvContext client = run.context;
  uint32_t index = 0;
  XML_TRY(Xml_ResolvePrimaryKeys(&index, client, context, attribute));
  // The resolved index counts from 1, with 0 for no declaration: index 3 is primaryKeys[2].
  const PrimaryKeyDecl* declaration = index ? &context.primaryKeys[index - 1] : nullptr;

  uint32_t count = 0;
  RvOid* found = nullptr;
  sts_status status = RAVONEL_SUCCESS;
  // The dictionary wins when a declaration has both ids.
  if (declaration && declaration->dictionaryId != 0) {
    status = RvCtx_MGetObjectsFromEntryPoint(client, &count, &found, key.c_str(),
                                             declaration->dictionaryId, class_id);
  } else if (declaration && declaration->indexId != 0) {
    const XmlAttributeInfo* info = nullptr;
    XML_TRY(Xml_AttributeInfo(run, attribute, &info));
    KeyBuffer buffer;
    XML_TRY(text_to_index_key(attribute, info->type, info->precision, info->scale, key, buffer));
    // One criterion, passed by address, so `buffer` must live until the lookup returns.
    void* const criteria[] = {buffer.data()};
    status = RvCtx_MGetObjectsFromIndex(client, &count, &found, criteria, 1, declaration->indexId,
                                        class_id);
  } else {
    // Reached both without a declaration and with one whose two ids are 0.
    const std::string message = sts_format(
        "Neither an Index nor an Entry Point Dictionary were defined for Primary Key %s.",
        key.c_str());
    return Xml_Signal(RVXML_ERROR, message.c_str());
  }
  // Takes the array over before the status is tested, so that the early returns below are covered
  // too.
  const ClientMemory<RvOid> owned(found);
  XML_TRY(Xml_Client(client, status));
  if (!found || count == 0) return RVXML_SUCCESS;
  // Duplicates are an error, not a choice of the first match; *oid stays 0.
  if (count > 1) {
    const std::string message =
        sts_format("More than one object were found for PrimaryKey '%s' defined for attribute %u",
                   key.c_str(), attribute);
    return Xml_Signal(RVXML_ERROR, message.c_str());
  }
  *oid = found[0];
  return RVXML_SUCCESS;
}

}  // namespace rv
