#include "xml/run/client_calls.h"

#include "xml/run/convert.h"

namespace rv {

RvXMLSTS Xml_SchemaName(RvContext context, RvOid object, std::string* name) {
  void* value = nullptr;
  const sts_status status =
      RvCtxMGetValue(context, object, "RvName", nullptr, &value, nullptr, nullptr);
  if (status != RAVONEL_SUCCESS) return Xml_ClientFailure(context, status);
  const ClientMemory<char> text(static_cast<char*>(value));
  name->assign(text ? text.get() : "");
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_AttributeInfo(RvXmlLibManager& run, RvOid attribute, const XmlAttributeInfo** info) {
  if (const auto found = run.attributeInfo.find(attribute); found != run.attributeInfo.end()) {
    *info = &found->second;
    return RVXML_SUCCESS;
  }
  XmlAttributeInfo read;
  XML_TRY(Xml_SchemaName(run.context, attribute, &read.name));
  XML_TRY(Xml_GetBasicType(run.context, attribute, &read.type));
  if (RvTypeWithPrecisionScale(read.type)) {
    XML_TRY(Xml_GetPrecisionScale(run.context, attribute, &read.precision, &read.scale));
  }
  *info = &run.attributeInfo.emplace(attribute, std::move(read)).first->second;
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_FirstSuccessor(RvContext context, RvOid object, const char* relationship,
                            RvOid* successor) {
  uint32_t count = 1;
  RvOid first = 0;
  sts_status status = RvCtxGetSuccessors(context, &count, &first, object, relationship);
  if (status == RAVONEL_ARRAYTOOSMALL) {
    RvOid* all = nullptr;
    status = RvCtxMGetSuccessors(context, &count, &all, object, relationship);
    const ClientMemory<RvOid> owned(all);
    if (status == RAVONEL_SUCCESS && count > 0) first = all[0];
  }
  if (status != RAVONEL_SUCCESS) return Xml_ClientFailure(context, status);
  *successor = count > 0 ? first : 0;
  return RVXML_SUCCESS;
}

}  // namespace rv
