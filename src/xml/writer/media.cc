// Media files: the MediaFiles tree beside a document and the files in it.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/file.h"
#include "runtime/status.h"
#include "xml/run/client_calls.h"
#include "xml/writer/writer.h"

namespace rv {
namespace {

const char* extension_of(RvTypeCode type) {
  switch (type) {
    case RV_AUDIO:
      return "ado";
    case RV_IMAGE:
      return "img";
    case RV_VIDEO:
      return "vdo";
    default:
      return "blb";
  }
}

std::string directory_part(uint32_t m, uint32_t f) {
  return sts_format("MediaFiles/m%4.4d/f%4.4d", m, f);
}

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};

}  // namespace

RvXMLSTS Xml_CountMediaAttributes(RvXmlLibManager& run, RvOid class_id, uint32_t instances,
                                  uint32_t* count) {
  *count = 0;
  if (run.mediaInline) return RVXML_SUCCESS;
  uint32_t total = 0;
  RvOid* attributes = nullptr;
  XML_TRY(
      Xml_Client(run.context, RvCtx_MGetAllAttributes(run.context, &total, &attributes, class_id)));
  const ClientMemory<RvOid> owned(attributes);
  for (uint32_t i = 0; i < total; ++i) {
    const XmlAttributeInfo* info = nullptr;
    XML_TRY(Xml_AttributeInfo(run, attributes[i], &info));
    const RvTypeCode type = info->type;
    if (type != RV_AUDIO && type != RV_IMAGE && type != RV_VIDEO && type != RV_BYTES) continue;
    ++*count;
    run.mediaValues += instances;
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_MakeMediaDirectory(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return RVXML_SUCCESS;
  if (std::filesystem::create_directories(path, error) || !error) return RVXML_SUCCESS;
  return Xml_Signal(RVXML_XMLFILEERROR, path.c_str(), error.message().substr(0, 256).c_str());
}

RvXMLSTS Xml_MakeMediaDirectories(RvXmlLibManager& run) {
  if (run.mediaInline) return RVXML_SUCCESS;
  const std::string base = run.workingDirectory + "/";
  XML_TRY(Xml_MakeMediaDirectory(base + "MediaFiles"));
  if (run.mediaValues == 0) {
    run.mediaFanOut = 0;
    return Xml_MakeMediaDirectory(base + directory_part(1, 1));
  }
  const auto fan_out = static_cast<uint32_t>(
      std::floor(std::exp(std::log(static_cast<double>(run.mediaValues)) / 3)) + 1);
  run.mediaFanOut = fan_out;
  for (uint32_t m = 1; m <= fan_out; ++m) {
    XML_TRY(Xml_MakeMediaDirectory(base + sts_format("MediaFiles/m%4.4d", m)));
    for (uint32_t f = 1; f <= fan_out; ++f) {
      XML_TRY(Xml_MakeMediaDirectory(base + directory_part(m, f)));
    }
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_MediaFileName(RvXmlLibManager& run, RvOid oid, const std::string& attribute_name,
                           RvTypeCode type, std::string* directory, std::string* name) {
  if (attribute_name.find_first_of("/\\") != std::string::npos || attribute_name == ".." ||
      attribute_name.empty()) {
    return Xml_Signal(RVXML_MEDIAEXPFAIL, attribute_name.c_str(),
                      "an attribute name with a path separator cannot name a file");
  }
  const uint32_t n = run.mediaFanOut;
  const uint32_t k = run.mediaFilesWritten;
  *directory = n == 0 ? directory_part(1, 1) : directory_part((k / n) % n + 1, k % n + 1);
  *name = sts_format("%s_%u.%s", attribute_name.c_str(), oid, extension_of(type));
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_WriteMediaFile(RvXmlLibManager& run, RvOid oid, RvOid attribute,
                            const std::string& attribute_name, RvTypeCode type, uint32_t size,
                            std::string* relative_path) {
  std::string directory;
  std::string name;
  XML_TRY(Xml_MediaFileName(run, oid, attribute_name, type, &directory, &name));
  *relative_path = directory + "/" + name;
  const std::string path = run.workingDirectory + "/" + *relative_path;
  XML_TRY(Xml_MakeMediaDirectory(run.workingDirectory + "/" + directory));
  std::unique_ptr<FILE, FileCloser> file(open_private_output(path, true));
  if (!file) return Xml_Signal(RVXML_MEDIAEXPFAIL, path.c_str(), strerror(errno));

  std::vector<uint8_t>& buffer = run.GetMediaBuffer();
  for (uint32_t offset = 0; offset < size;) {
    uint32_t count = std::min<uint32_t>(size - offset, static_cast<uint32_t>(buffer.size()));
    const sts_status status =
        RvCtx_GetListElements(run.context, oid, attribute, type, buffer.data(), &count, offset);
    if (status != RAVONEL_SUCCESS) return Xml_ClientFailure(run.context, status);
    if (count == 0) break;
    if (fwrite(buffer.data(), 1, count, file.get()) != count) {
      return Xml_Signal(RVXML_MEDIAEXPFAIL, path.c_str(), strerror(errno));
    }
    offset += count;
  }
  if (fclose(file.release()) != 0) {
    return Xml_Signal(RVXML_MEDIAEXPFAIL, path.c_str(), strerror(errno));
  }
  ++run.mediaFilesWritten;
  run.mediaBytesWritten += size;
  return RVXML_SUCCESS;
}

}  // namespace rv
