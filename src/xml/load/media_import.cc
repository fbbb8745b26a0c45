// Media files beside a document, and byte values written in several pieces.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "xml/load/loader.h"
#include "xml/run/client_calls.h"
#include "xml/run/convert.h"

namespace rv {
namespace {

// Stores byte values in attributes, either streamed from a file beside the document or put
// together from hex pieces in the document. Both entry points settle the type code through
// basic_type, then hand bytes with an offset to RvCtx_SetListElements. They also share kSkipMedia,
// which makes them store no bytes. A file is opened only once relative_path has accepted its name.
struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};

RvXMLSTS media_failure(const std::string& path, const char* reason) {
  return Xml_Signal(RVXML_MEDIAIMPFAIL, path.c_str(), reason);
}

// The document's path with "/" for each separator; false for an absolute one or one that climbs
// out of the working directory.
bool relative_path(const std::string& text, std::string* path) {
  *path = text;
  // Backslashes go first, so the checks below need to know only one separator: "..\a" is refused
  // just like "../a".
  for (char& c : *path) {
    if (c == '\\') c = '/';
  }
  if (path->empty() || path->front() == '/') return false;
  if (path->size() > 1 && path->at(1) == ':') return false;  // a drive letter
  // Compares whole components, so "a..b" passes while "a/../b" fails on its second one (start 2,
  // end 4). The cap on `end` turns npos into the text's length, and the next start then ends the
  // loop.
  for (size_t start = 0; start <= path->size();) {
    const size_t end = std::min(path->find('/', start), path->size());
    if (std::string_view(*path).substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// A nonzero type from the caller stands; zero means the schema is asked.
RvXMLSTS basic_type(RvXmlLibManager& run, RvOid attribute, RvTypeCode* type) {
  if (*type != 0) return RVXML_SUCCESS;
  const XmlAttributeInfo* info = nullptr;
  if (succeeded(Xml_AttributeInfo(run, attribute, &info))) {
    *type = info->type;
    return RVXML_SUCCESS;
  }
  std::string name;
  Xml_SchemaName(run.context, attribute, &name);
  return Xml_Signal(RVXML_NOATTTYPE, name.c_str());
}

constexpr uint32_t kSkipMedia = 0x200;

}  // namespace

RvXMLSTS Xml_ImportMediaFile(RvXmlLibManager& run, RvOid oid, RvOid attribute,
                             const std::string& file_name, RvTypeCode type) {
  XML_TRY(basic_type(run, attribute, &type));
  RvContext client = run.context;
  // Tested before the path, so a skipped file need not exist.
  if (run.forceFlags & kSkipMedia) {
    return Xml_Client(client,
                      RvCtx_SetListElements(client, oid, attribute, type, nullptr, 0, 0, 1));
  }
  std::string relative;
  if (!relative_path(file_name, &relative)) {
    return media_failure(file_name, "the path must lie below the document's directory");
  }
  const std::string path = run.workingDirectory + "/" + relative;
  std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "rb"));
  if (!file) return media_failure(path, strerror(errno));

  std::vector<uint8_t>& buffer = run.GetMediaBuffer();
  uint64_t written = 0;
  for (;;) {
    const size_t count = fread(buffer.data(), 1, buffer.size(), file.get());
    // A short read means either the end or an error, and only ferror tells them apart.
    if (count < buffer.size() && ferror(file.get())) return media_failure(path, strerror(errno));
    // An empty file still gets one call, with null and count 0. A file of exactly two buffers ends
    // on a third read of 0 bytes, which stores nothing.
    if (count > 0 || written == 0) {
      XML_TRY(Xml_Client(
          client,
          RvCtx_SetListElements(client, oid, attribute, type, count ? buffer.data() : nullptr,
                                static_cast<uint32_t>(count), static_cast<uint32_t>(written), 1)));
    }
    written += count;
    if (count < buffer.size()) break;
  }
  ++run.mediaFilesLoaded;
  run.mediaBytesLoaded += written;
  return RVXML_SUCCESS;
}

// Piece "1" resets the value and starts at offset 0; any other number appends at the end, so
// pieces must arrive in order.
RvXMLSTS Xml_SetSegmentValue(RvXmlLibManager& run, RvOid oid, RvOid attribute,
                             const std::optional<std::string>& hex, const std::string& segment,
                             RvTypeCode type) {
  XML_TRY(basic_type(run, attribute, &type));
  RvContext client = run.context;
  if ((run.forceFlags & kSkipMedia) || !hex || hex->empty()) {
    if (segment != "1") return RVXML_SUCCESS;  // an empty later piece adds nothing
    return Xml_Client(client, RvCtx_SetValue(client, oid, attribute, type, nullptr, 0));
  }
  std::vector<uint8_t> bytes;
  XML_TRY(Xml_HexToBytes(attribute, *hex, &bytes));
  const auto count = static_cast<uint32_t>(bytes.size());
  if (segment == "1") {
    // Drops the old value, so that later pieces follow only this document's bytes.
    XML_TRY(Xml_Client(client, RvCtx_SetValue(client, oid, attribute, type, nullptr, 0)));
    return Xml_Client(
        client, RvCtx_SetListElements(client, oid, attribute, type, bytes.data(), count, 0, 1));
  }
  return Xml_Client(client, RvCtx_SetListElements(client, oid, attribute, type, bytes.data(), count,
                                                  RV_END_OFFSET, 1));
}

}  // namespace rv
