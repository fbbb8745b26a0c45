/*
 * Carries exported text to a stream, a buffered file or a buffer of the caller, behind one set of
 * calls. Xml_OpenOutput picks the kind, the write calls branch on it, and Xml_CloseOutput flushes
 * what is left. Named files are written as drafts, so after the close the caller must either
 * commit, which puts them in place, or discard. Errors go to the thread's error context, where the
 * file name and the system's reason are appended to the message.
 */
#include "xml/output/output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file.h"
#include "xml/status/status.h"

namespace rv {
namespace {

RvXMLSTS file_error() { return Xml_Signal(RVXML_EXPORTFILEERROR); }

// EXPORTFILEERROR, its text followed by the file and the system's reason.
RvXMLSTS file_error(const XmlOutput& out, int error) {
  // Signalled first, because the lines below extend the message that this leaves in the thread's
  // context.
  const RvXMLSTS status = file_error();
  std::string& message = Xml_GetThreadErrorContext().message;
  message += " ";
  message += out.toStdout ? std::string("(standard output)") : out.path;
  if (error != 0) {
    message += ": ";
    message += strerror(error);
  }
  return status;
}

// The format with its "%s" replaced by the arguments, in order.
std::string substitute(const char* format, const char* a1, const char* a2, const char* a3) {
  const char* arguments[] = {a1, a2, a3};
  size_t next = 0;
  std::string text;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      // A fourth "%s", or one whose argument is null, is dropped from the text without an error.
      const char* argument = next < 3 ? arguments[next++] : nullptr;
      if (argument) text += argument;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      text += '%';
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}

RvXMLSTS write_file(XmlOutput& out, const char* bytes, size_t count) {
  if (count == 0) return RVXML_SUCCESS;
  // Cleared so that a short write that sets no errno reports no reason, rather than a stale one
  // from an earlier call.
  errno = 0;
  if (fwrite(bytes, 1, count, out.stream) != count) {
    // The first error is kept for Xml_CloseOutput, which may report the failure long after errno
    // has changed.
    if (out.writeError == 0) out.writeError = errno;
    return file_error(out, errno);
  }
  out.bytesWritten += count;
  return RVXML_SUCCESS;
}

RvXMLSTS flush_buffer(XmlOutput& out) {
  const RvXMLSTS status = write_file(out, out.buffer, out.buffered);
  if (succeeded(status)) out.buffered = 0;
  return status;
}

RvXMLSTS append_to_file(XmlOutput& out, std::string_view text) {
  // Flushing before the copy keeps the bytes in order. A text that fills the buffer exactly is
  // still buffered, and goes out with the next non-empty append or the close.
  if (out.buffered + text.size() > out.bufferSize) {
    if (const RvXMLSTS status = flush_buffer(out); failed(status)) return status;
  }
  // Text larger than the buffer goes straight to the file, after what was buffered.
  if (text.size() > out.bufferSize) return write_file(out, text.data(), text.size());
  memcpy(out.buffer + out.buffered, text.data(), text.size());
  out.buffered += text.size();
  return RVXML_SUCCESS;
}

RvXMLSTS append_to_memory(XmlOutput& out, std::string_view text) {
  // The text stays terminated, so a buffer holds its length plus one.
  const uint64_t needed = out.buffered + text.size() + 1;
  // With 100 bytes and 90 used, a text of 9 fits and one of 10 does not, because of the
  // terminator.
  if (needed > out.bufferSize) {
    if (out.kind == XmlOutputKind::kFixedBuffer) {
      return Xml_Signal(RVXML_NOTENOUGHSPACE, "Buffer size for exporting an object");
    }
    // Doubling keeps the number of copies low: an empty buffer that needs 20,001 bytes goes 8192,
    // 16384, 32768.
    uint64_t size = std::max<uint64_t>(out.bufferSize * 2, 8192);
    while (size < needed) size *= 2;
    // The caller's buffer must come from malloc or be null. When realloc fails the old block and
    // the caller's pointer remain valid; when it succeeds the block may have moved, so the
    // caller's pointer and size are updated at once.
    char* grown = static_cast<char*>(realloc(out.buffer, size));
    if (!grown) return Xml_Signal(RVXML_NOTENOUGHSPACE, "No more memory");
    out.buffer = grown;
    out.bufferSize = size;
    *out.bufferLocation = grown;
    *out.sizeLocation = size;
  }
  memcpy(out.buffer + out.buffered, text.data(), text.size());
  out.buffered += text.size();
  out.buffer[out.buffered] = '\0';
  return RVXML_SUCCESS;
}

}  // namespace

RvXMLSTS Xml_OpenOutput(XmlOutput* out, uint32_t kind, const char* path, uint32_t to_stdout,
                        char** buffer_location, uint64_t* size_location) {
  *out = XmlOutput{};
  // Values outside 2 to 4 are not refused but treated as a stream.
  out->kind = kind >= 2 && kind <= 4 ? static_cast<XmlOutputKind>(kind) : XmlOutputKind::kStream;
  switch (out->kind) {
    case XmlOutputKind::kBufferedFile:
      out->path = path ? path : "";
      out->created.emplace(out->path);
      out->stream = open_private_output(out->created->writing(), true);
      if (!out->stream) return file_error();
      // The buffer below is the only one: whole 512 KB writes go to the file as they are.
      setvbuf(out->stream, nullptr, _IONBF, 0);
      out->fileBuffer.resize(XmlOutput::kFileBufferSize);
      // Points into fileBuffer, so that string must not be resized, nor the XmlOutput copied,
      // while the output is open.
      out->buffer = out->fileBuffer.data();
      out->bufferSize = XmlOutput::kFileBufferSize;
      break;
    case XmlOutputKind::kFixedBuffer:
    case XmlOutputKind::kGrowableBuffer:
      if (!buffer_location || !size_location) return Xml_Signal(RVXML_NULLPOINTER);
      out->buffer = *buffer_location;
      // A null buffer counts as size 0 whatever the caller's size says: a growable one is then
      // allocated on the first write, and a fixed one refuses every write.
      out->bufferSize = out->buffer ? *size_location : 0;
      if (out->kind == XmlOutputKind::kGrowableBuffer) {
        out->bufferLocation = buffer_location;
        out->sizeLocation = size_location;
      }
      if (out->buffer && out->bufferSize > 0) out->buffer[0] = '\0';
      break;
    case XmlOutputKind::kStream:
      if (to_stdout) {
        out->stream = stdout;
        out->toStdout = true;
        break;
      }
      out->path = path ? path : "";
      out->created.emplace(out->path);
      out->stream = open_private_output(out->created->writing(), false);
      if (!out->stream) {
        const std::string reason = sts_format("%s: %s\n", out->path.c_str(), strerror(errno));
        return Xml_Signal(RVXML_SYSTEMERROR, reason.substr(0, 1024).c_str());
      }
      break;
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_WriteRaw(XmlOutput* out, std::string_view text) {
  switch (out->kind) {
    case XmlOutputKind::kStream:
      if (!out->stream) return file_error();
      return write_file(*out, text.data(), text.size());
    case XmlOutputKind::kBufferedFile:
      if (!out->stream) return file_error();
      return append_to_file(*out, text);
    case XmlOutputKind::kFixedBuffer:
    case XmlOutputKind::kGrowableBuffer:
      return append_to_memory(*out, text);
  }
  return file_error();
}

RvXMLSTS Xml_WriteOutput(XmlOutput* out, const char* format, const char* a1, const char* a2,
                         const char* a3) {
  // Without a first argument the format goes out byte for byte, so a "%%" in it stays two signs;
  // substitute would make it one.
  if (!a1) return Xml_WriteRaw(out, format);
  return Xml_WriteRaw(out, substitute(format, a1, a2, a3));
}

RvXMLSTS Xml_CloseOutput(XmlOutput* out) {
  RvXMLSTS status = RVXML_SUCCESS;
  switch (out->kind) {
    case XmlOutputKind::kBufferedFile:
      if (out->stream) status = flush_buffer(*out);
      [[fallthrough]];
    case XmlOutputKind::kStream:
      // The stream is set to null below, so a second close, such as the one in Xml_DiscardOutput,
      // ends here.
      if (!out->stream) break;
      // A write that failed earlier leaves the document cut, whatever the close says.
      if (ferror(out->stream)) status = file_error(*out, out->writeError);
      errno = 0;
      if (out->toStdout) {
        // Standard output belongs to the process, so it is flushed and left open. In both branches
        // the call stands before the status test, so it runs even after a failed write, whose
        // error is then kept.
        if (fflush(out->stream) != 0 && succeeded(status)) status = file_error(*out, errno);
      } else if (fclose(out->stream) != 0 && succeeded(status)) {
        status = file_error(*out, errno);
      }
      out->stream = nullptr;
      break;
    case XmlOutputKind::kFixedBuffer:
    case XmlOutputKind::kGrowableBuffer:
      break;
  }
  if (out->kind == XmlOutputKind::kBufferedFile) {
    out->fileBuffer = std::string();
    out->buffer = nullptr;
    out->bufferSize = 0;
  }
  return status;
}

void Xml_DiscardOutput(XmlOutput* out) {
  // The status is ignored because the text is being thrown away; the close comes first so that no
  // stream still holds the file being discarded.
  Xml_CloseOutput(out);
  if (out->created) out->created->Discard();
  out->created.reset();
  for (const rv::ExportedPath& segment : out->segments) segment.Discard();
  out->segments.clear();
  if (out->media) Xml_DiscardMedia(*out->media);
}

// Nothing is flushed here, so Xml_CloseOutput must have succeeded beforehand. The commit is not
// atomic: if the second of three drafts fails, the first stays in place and the third is
// discarded.
RvXMLSTS Xml_CommitOutput(XmlOutput* out) {
  // The document last: while it is not in place, no earlier document names a file that is new.
  std::vector<std::pair<const rv::ExportedPath*, std::string>> drafts;
  if (out->media) {
    for (const rv::ExportedPath& file : out->media->files) drafts.emplace_back(&file, "");
  }
  for (const rv::ExportedPath& segment : out->segments) drafts.emplace_back(&segment, "");
  if (out->created) drafts.emplace_back(&*out->created, out->path);
  for (size_t i = 0; i < drafts.size(); ++i) {
    if (const sts_status moved = drafts[i].first->Commit(); failed(moved)) {
      for (size_t j = i + 1; j < drafts.size(); ++j) drafts[j].first->Discard();
      const RvXMLSTS status = file_error();
      Xml_GetThreadErrorContext().message += " " + out->path + ": " + rv::sts_system_text(moved);
      return status;
    }
  }
  // Forgetting the committed files keeps a later Xml_DiscardOutput from reaching them.
  out->created.reset();
  out->segments.clear();
  if (out->media) {
    std::lock_guard lock(out->media->mutex);
    out->media->files.clear();
    out->media->directories.clear();
  }
  return RVXML_SUCCESS;
}

void Xml_DiscardMedia(XmlMadeMedia& made) {
  std::lock_guard lock(made.mutex);
  for (const rv::ExportedPath& file : made.files) file.Discard();
  made.files.clear();
  // Walked backwards, so a directory made inside an earlier one goes before its parent, which may
  // then be empty.
  for (auto directory = made.directories.rbegin(); directory != made.directories.rend();
       ++directory) {
    // Taking an error code keeps a failure from throwing and ending the walk. symlink_status does
    // not follow links, so a link found under that name is left alone.
    std::error_code error;
    // Only an empty directory goes: whatever else came into one stays, and so does the directory.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(*directory, error))) {
      std::filesystem::remove(*directory, error);
    }
  }
  made.directories.clear();
}

int64_t Xml_OutputPosition(const XmlOutput* out) {
  switch (out->kind) {
    case XmlOutputKind::kStream:
    case XmlOutputKind::kBufferedFile:
      // Counts written and waiting bytes together, so a flush does not change the position.
      return static_cast<int64_t>(out->bytesWritten + out->buffered);
    default:
      return 0;
  }
}

}  // namespace rv
