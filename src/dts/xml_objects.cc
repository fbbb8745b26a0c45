/*
 * Reads an XML file through one open stream, lending each object to the callback and freeing it
 * before the next is read, and looks up attributes of such an object; what a callback wants to
 * keep it must copy.
 */
#include "dts/xml_objects.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dts/messages.h"
#include "runtime/text.h"

namespace rv::dts {

int xml_read_objects(const char* path, const std::function<int(RvXMLObjElement&)>& use) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "r"), std::fclose);
  if (!file) return dts_set_message(kFileError, "%s : %s", path, std::strerror(errno));
  XmlInputStream* stream = nullptr;
  if (const RvXMLSTS status = RvXMLOpenInputFileStream(&stream, file.get());
      status != RVXML_SUCCESS) {
    return dts_xml_error(status);
  }
  int result = kSuccess;
  for (;;) {
    auto* object = new RvXMLObjElement;
    const RvXMLSTS status = RvXMLNextObjectRep(stream, object);
    if (status == RVXML_SUCCESS) result = use(*object);
    // Freed on each path, also when the read gave no object at the end of the stream.
    RvXMLFreeObjectRep(object);
    if (status != RVXML_SUCCESS) {
      if (status != RVXML_ENDOFSTREAM) result = dts_xml_error(status);
      break;
    }
    if (result != kSuccess) break;
  }
  // The stream is closed before `file` closes itself on return. A failed close counts only when
  // nothing failed earlier, so the first error is the one reported.
  const RvXMLSTS closed = RvXMLCloseInputStream(stream);
  if (result == kSuccess && closed != RVXML_SUCCESS) result = dts_xml_error(closed);
  return result;
}

const char* xml_attribute(RvXMLElement& element, const char* name) {
  for (uint32_t i = 0; i < element.numAttributes; ++i) {
    const char* attribute = element.attributes[i]->name;
    if (attribute != nullptr && equal_ignoring_case(attribute, name)) {
      return element.attributes[i]->value;
    }
  }
  return nullptr;
}

}  // namespace rv::dts
