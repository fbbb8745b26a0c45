// XmlOutput: where the export side writes its text. One call writes a format with up to three
// string arguments to a standard I/O stream, to a file through a 512 KB buffer, or into a caller's
// buffer, fixed or growable.
//
// Every failed write, flush or close is EXPORTFILEERROR (or the status named below), so a full disk
// never gives a cut document and a success. After a failure the output stays open and is closed
// normally. An output is used by one thread at a time.

#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ravonel/xml.h"
#include "runtime/files.h"

enum class XmlOutputKind : uint32_t {
  kStream = 1,          // a file or standard output, through stdio
  kBufferedFile = 2,    // a file written in whole 512 KB buffers
  kFixedBuffer = 3,     // the caller's buffer of a fixed size
  kGrowableBuffer = 4,  // the caller's malloc buffer, which grows as needed
};

// The media directories and files that an export made beside its document, in the order it made
// them; a failed export removes them, and nothing else. Shared by the tasks of an export.
struct XmlMadeMedia {
  std::mutex mutex;
  std::vector<std::string> directories;
  std::vector<rv::ExportedPath> files;
};

struct XmlOutput {
  static constexpr uint64_t kFileBufferSize = 524288;

  XmlOutputKind kind = XmlOutputKind::kStream;
  // Of the file kinds (kStream, kBufferedFile) and the buffer kinds (kFixedBuffer,
  // kGrowableBuffer):
  FILE* stream = nullptr;  // the file kinds; null when closed
  bool toStdout = false;
  uint64_t bytesWritten = 0;  // the file kinds: bytes handed to the file so far
  int writeError = 0;         // the file kinds: the system's reason of the first failed write
  uint64_t bufferSize = 0;    // kBufferedFile: 512 KB; the buffer kinds: the caller's size
  uint64_t buffered = 0;      // bytes in the buffer: kBufferedFile's not yet written, or the text
  char* buffer = nullptr;     // kBufferedFile: owned (fileBuffer); the buffer kinds: the caller's
  std::string fileBuffer;
  char** bufferLocation = nullptr;  // kGrowableBuffer: where the caller keeps the buffer and size
  uint64_t* sizeLocation = nullptr;
  std::string path;
  std::optional<rv::ExportedPath> created;  // the file kinds: what a failed export removes
  // The segment files of a document written by tasks, removed with it when it fails at its close.
  std::vector<rv::ExportedPath> segments;
  // The media that the export of the document made, removed with it likewise.
  std::shared_ptr<XmlMadeMedia> media;
};

namespace rv {

// The kind of a file output that writes the way `kind` does: kBufferedFile, or else kStream.
inline uint32_t Xml_FileOutputKind(uint32_t kind) {
  return static_cast<uint32_t>(kind == static_cast<uint32_t>(XmlOutputKind::kBufferedFile)
                                   ? XmlOutputKind::kBufferedFile
                                   : XmlOutputKind::kStream);
}

// Opens `out` of `kind`, an XmlOutputKind (any other value means kStream). kStream and
// kBufferedFile create `path`, or kStream writes to standard output with `to_stdout`; kFixedBuffer
// and kGrowableBuffer take the buffer at `*buffer_location` of `*size_location` bytes. SYSTEMERROR
// "path: reason" or EXPORTFILEERROR when the file cannot be created.
RvXMLSTS Xml_OpenOutput(XmlOutput* out, uint32_t kind, const char* path, uint32_t to_stdout,
                        char** buffer_location, uint64_t* size_location);

// With `a1` null, writes `format` as it is; else writes it with each "%s" replaced by the next of
// the arguments ("%%" is a percent sign). NOTENOUGHSPACE when a fixed buffer is full ("Buffer size
// for exporting an object") or a growable one cannot grow ("No more memory").
RvXMLSTS Xml_WriteOutput(XmlOutput* out, const char* format, const char* a1 = nullptr,
                         const char* a2 = nullptr, const char* a3 = nullptr);

// Writes `text` as it is.
RvXMLSTS Xml_WriteRaw(XmlOutput* out, std::string_view text);

// Writes what is buffered and closes the file; standard output is only flushed.
RvXMLSTS Xml_CloseOutput(XmlOutput* out);

// After a failed export: closes the output and removes the drafts of its file, its segments and its
// media, and the media directories that it made. Whatever the paths held before is left as it was.
void Xml_DiscardOutput(XmlOutput* out);

// After a successful export: moves the drafts of its media, its segments and the document into
// place, the document last. EXPORTFILEERROR when one cannot be moved; the drafts not yet moved are
// then removed.
RvXMLSTS Xml_CommitOutput(XmlOutput* out);

// Removes the media files that were made, then each directory that was made and is empty again,
// the last made first; forgets them.
void Xml_DiscardMedia(XmlMadeMedia& made);

// The bytes produced so far by a file output (kStream or kBufferedFile); 0 for the others.
int64_t Xml_OutputPosition(const XmlOutput* out);

}  // namespace rv
