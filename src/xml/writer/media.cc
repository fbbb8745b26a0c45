// Media files: the MediaFiles tree beside a document and the files in it.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "runtime/files.h"
#include "runtime/status.h"
#include "xml/run/client_calls.h"
#include "xml/writer/writer.h"

namespace rv {
namespace {

// Creates the directories and files that hold media values outside the document. Expected values
// are first added up in run.mediaValues, from which Xml_MakeMediaDirectories works out a two-level
// tree; Xml_WriteMediaFile then spreads the files over it by the number written so far. What the
// run creates is recorded in run.madeMedia under its mutex, and Xml_HandMedia moves that record to
// the output.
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

// Pads both numbers to at least four digits: 1 and 12 give "MediaFiles/m0001/f0012".
std::string directory_part(uint32_t m, uint32_t f) {
  return sts_format("MediaFiles/m%4.4d/f%4.4d", m, f);
}

// Closes the file on the early error returns. The successful path closes it by hand, to see the
// result of fclose.
struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};

}  // namespace

// Adds to run.mediaValues as if each instance had a value for each media attribute: 2 such
// attributes and 100 instances add 200. `*count` gets the number of attributes, here 2. To have an
// effect on the tree it must run before Xml_MakeMediaDirectories.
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
    // Goes by the declared type, so a media value held in an RV_ANY attribute is not expected
    // here.
    if (type != RV_AUDIO && type != RV_IMAGE && type != RV_VIDEO && type != RV_BYTES) continue;
    ++*count;
    run.mediaValues += instances;
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_MakeMediaDirectory(RvXmlLibManager& run, const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return RVXML_SUCCESS;
  // Each level that is missing, from the top, so that a failed export removes those it made.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path level = path; !level.empty() && !std::filesystem::exists(level, error);
       level = level.parent_path()) {
    missing.push_back(level);
    // The parent of a root is the root itself, and without this stop the loop would not end. A
    // relative path ends at its empty parent instead.
    if (level == level.parent_path()) break;
  }
  // `missing` runs from the deepest level upwards, so it is walked backwards to make a parent
  // before its child.
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    bool made = false;
    const sts_status status = rvs_make_directory(level->string(), DirectoryUse::kExport, made);
    // A directory is recorded when this call made it, so one that someone else created in the
    // meantime is not taken for the export's own.
    if (made) {
      std::lock_guard lock(run.madeMedia->mutex);
      run.madeMedia->directories.push_back(level->string());
    } else if (failed(status)) {
      return Xml_Signal(RVXML_XMLFILEERROR, path.c_str(),
                        sts_system_text(status).substr(0, 256).c_str());
    }
  }
  return RVXML_SUCCESS;
}

// Moves the record of created paths from the run to the output and leaves the run's lists empty.
// With nothing recorded, output.media is not created.
void Xml_HandMedia(RvXmlLibManager& run, XmlOutput& output) {
  std::lock_guard lock(run.madeMedia->mutex);
  if (run.madeMedia->directories.empty() && run.madeMedia->files.empty()) return;
  if (!output.media) output.media = std::make_shared<XmlMadeMedia>();
  std::lock_guard handed(output.media->mutex);
  for (std::string& directory : run.madeMedia->directories) {
    output.media->directories.push_back(std::move(directory));
  }
  for (rv::ExportedPath& file : run.madeMedia->files)
    output.media->files.push_back(std::move(file));
  // The moved elements are still in the lists as empty shells, so the lists are cleared.
  run.madeMedia->directories.clear();
  run.madeMedia->files.clear();
}

RvXMLSTS Xml_MakeMediaDirectories(RvXmlLibManager& run) {
  if (run.mediaInline) return RVXML_SUCCESS;
  const std::string base = run.workingDirectory + "/";
  // Without media values expected, a media file that comes all the same makes its directory as it
  // is written, and an export without media leaves no empty tree.
  if (run.mediaValues == 0) {
    run.mediaFanOut = 0;
    return RVXML_SUCCESS;
  }
  XML_TRY(Xml_MakeMediaDirectory(run, base + "MediaFiles"));
  // The cube root rounded down, plus one, gives n with n * n * n at least the number of values.
  // For 100 values the root is about 4.64 and n is 5: 25 directories with about 4 files each.
  const auto fan_out = static_cast<uint32_t>(
      std::floor(std::exp(std::log(static_cast<double>(run.mediaValues)) / 3)) + 1);
  run.mediaFanOut = fan_out;
  for (uint32_t m = 1; m <= fan_out; ++m) {
    XML_TRY(Xml_MakeMediaDirectory(run, base + sts_format("MediaFiles/m%4.4d", m)));
    for (uint32_t f = 1; f <= fan_out; ++f) {
      XML_TRY(Xml_MakeMediaDirectory(run, base + directory_part(m, f)));
    }
  }
  return RVXML_SUCCESS;
}

// Works out where the next file goes without creating anything. The result depends on
// run.mediaFilesWritten, so the same call gives another directory once a file has been written.
RvXMLSTS Xml_MediaFileName(RvXmlLibManager& run, RvOid oid, const std::string& attribute_name,
                           RvTypeCode type, std::string* directory, std::string* name) {
  // The attribute name becomes part of a file name; a separator in it would point to another
  // directory.
  if (attribute_name.find_first_of("/\\") != std::string::npos || attribute_name == ".." ||
      attribute_name.empty()) {
    return Xml_Signal(RVXML_MEDIAEXPFAIL, attribute_name.c_str(),
                      "an attribute name with a path separator cannot name a file");
  }
  const uint32_t n = run.mediaFanOut;
  // Files go round the directories in turn. With n = 5, file number 7 gets m = 7 / 5 % 5 + 1 = 2
  // and f = 7 % 5 + 1 = 3, and number 25 starts again at m0001/f0001. An n of 0 is caught first,
  // as it would divide by zero.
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
  // Needed even after Xml_MakeMediaDirectories, which makes no directories when no media was
  // expected.
  XML_TRY(Xml_MakeMediaDirectory(run, run.workingDirectory + "/" + directory));
  rv::ExportedPath made(path);
  std::unique_ptr<FILE, FileCloser> file(open_private_output(made.writing(), true));
  if (!file) return Xml_Signal(RVXML_MEDIAEXPFAIL, path.c_str(), strerror(errno));
  {
    // Recorded once the file is open and before its content is written, so a write that fails
    // halfway still leaves the file on record.
    std::lock_guard lock(run.madeMedia->mutex);
    run.madeMedia->files.push_back(std::move(made));
  }

  std::vector<uint8_t>& buffer = run.GetMediaBuffer();
  for (uint32_t offset = 0; offset < size;) {
    // Reads at most one buffer per round: with a buffer of 4096, a value of 10000 bytes takes
    // rounds of 4096, 4096 and 1808. `count` comes back as the number of bytes to write.
    uint32_t count = std::min<uint32_t>(size - offset, static_cast<uint32_t>(buffer.size()));
    const sts_status status =
        RvCtx_GetListElements(run.context, oid, attribute, type, buffer.data(), &count, offset);
    if (status != RAVONEL_SUCCESS) return Xml_ClientFailure(run.context, status);
    // Without this stop a fetch that returns nothing would leave `offset` where it is and repeat
    // forever.
    if (count == 0) break;
    if (fwrite(buffer.data(), 1, count, file.get()) != count) {
      return Xml_Signal(RVXML_MEDIAEXPFAIL, path.c_str(), strerror(errno));
    }
    offset += count;
  }
  // Buffered bytes may reach the disk no sooner than here, so a full disk can show up in this
  // result. release keeps the deleter from closing the file a second time.
  if (fclose(file.release()) != 0) {
    return Xml_Signal(RVXML_MEDIAEXPFAIL, path.c_str(), strerror(errno));
  }
  // Counted after the file is complete, since this number chooses the directory of the next one.
  ++run.mediaFilesWritten;
  run.mediaBytesWritten += size;
  return RVXML_SUCCESS;
}

}  // namespace rv
