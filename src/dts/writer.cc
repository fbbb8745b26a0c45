/*
 * Runs one SELECT statement through the client library and turns its rows into CSV text, letting
 * the finished files take their final names only when the whole export has succeeded. Run calls
 * Export, which executes the statement; DumpStatement then describes the columns and opens the
 * stream and the file, and WriteRows hands each field to OnField, which settles NULLs and refused
 * types before WriteValue formats the rest. CSV text passes through Write, which remembers its
 * first failure, so callers ignore its result and the row loop tests write_failed_ once per row.
 * The count in lines_ serves the report, the line numbers of warnings and the {RowId} part of
 * media file names. An error status is passed straight up to Run, which does the clean-up.
 */
#include "dts/writer.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/printf.h>

#include "dts/messages.h"
#include "dts/select_names.h"
#include "dts/value_text.h"
#include "platform/file.h"
#include "runtime/files.h"
#include "runtime/text.h"
#include "runtime/time.h"

namespace rv::dts {
namespace {

// The largest piece of a media value held at once while it is copied to its file; a longer value
// takes several reads.
constexpr size_t kMediaBufferSize = 512 * 1024;
constexpr size_t kStreamBufferSize = 1 << 20;
// In bytes: a text attribute used in a media file name is cut to this length.
constexpr size_t kMaxFieldValueText = 92;
// Each kind of warning has its own counter and its own allowance of this many detailed lines;
// beyond it only the total is reported.
constexpr uint32_t kReportedWarnings = 8;

// Frees what the client library allocated.
struct RvMemory {
  void* memory = nullptr;
  ~RvMemory() {
    if (memory != nullptr) RvMFree(memory);
  }
};

// Drops leading spaces, such as the padding of a fixed-width number. For text that is empty or all
// spaces the search gives npos, and the min turns that into the size, so that substr returns an
// empty string instead of throwing.
std::string trimmed_text(const std::string& text) {
  return text.substr(std::min(text.size(), text.find_first_not_of(' ')));
}

// Dates are stored as they are read; only timestamps are shown in local time.
constexpr RvBoolean kDateUnconverted = 1;
constexpr RvBoolean kLocalTime = 0;

}  // namespace

// The parameters are kept by reference, so they must outlive the dumper; BuildMediaFileName also
// stores default file formats in them. The date and timestamp formats are worked out here once
// instead of for each value.
DTSdumper::DTSdumper(ExportParameters& parameters, bool report)
    : parameters_(parameters), report_(report), media_buffer_(kMediaBufferSize) {
  date_format_ = date_format(parameters_);
  timestamp_format_ = timestamp_format(parameters_);
}

// Run leaves csv_ null whether it succeeds or fails, so this closes a stream only when an
// exception cut the run short. The body runs before the members are destroyed, so stream_buffer_
// still exists while fclose flushes it.
DTSdumper::~DTSdumper() {
  if (csv_ != nullptr) std::fclose(csv_);
}

// After the first failure nothing more is written, so the output never continues past a gap. The
// errno is saved at once because later library calls may change it before the error is reported.
bool DTSdumper::Write(std::string_view text) {
  if (!write_failed_ && std::fwrite(text.data(), 1, text.size(), csv_) != text.size()) {
    write_failed_ = true;
    write_error_ = errno;
  }
  return !write_failed_;
}

// Line breaks inside quoted text are written as escapes, so one call here stands for one line.
// While a row is being written lines_ counts the lines before it, which is why warnings print
// lines_ + 1.
void DTSdumper::OnNL() {
  Write("\n");
  ++lines_;
}

// A failed export leaves behind no file that it made, as its report says, whether it failed at a
// write, at the last flush or elsewhere; a path that was there before (a file, a link, a device)
// stays.
int DTSdumper::Run(RvContext context, const char* csv_path) {
  // The counters, the warnings and the set of media names begin at their member initializers and
  // are not reset here, so each export needs a dumper of its own.
  int status = Export(context, csv_path);
  if (status == kSuccess) status = MoveIntoPlace();
  if (status != kSuccess) {
    // The stream is closed before its draft is discarded; on success Export has already closed it
    // and set csv_ to null.
    if (csv_ != nullptr) std::fclose(csv_);
    csv_ = nullptr;
    if (output_) output_->Discard();
    for (const ExportedPath& media : media_files_) media.Discard();
  }
  return status;
}

// The files of a whole run take the places of what the paths held, the CSV file last.
int DTSdumper::MoveIntoPlace() {
  // The pointers stay valid because nothing is added to media_files_ while the drafts are moved.
  std::vector<const ExportedPath*> drafts;
  for (const ExportedPath& media : media_files_) drafts.push_back(&media);
  if (output_) drafts.push_back(&*output_);
  for (size_t i = 0; i < drafts.size(); ++i) {
    if (const sts_status moved = drafts[i]->Commit(); failed(moved)) {
      // Drafts after the failed one are discarded, while those already committed keep their new
      // places. Clearing both members then stops Run from discarding any of them again when it
      // sees the error status.
      for (size_t j = i + 1; j < drafts.size(); ++j) drafts[j]->Discard();
      media_files_.clear();
      output_.reset();
      return dts_set_message(kFileError, "%s: %s", csv_path_.c_str(),
                             sts_system_text(moved).c_str());
    }
  }
  media_files_.clear();
  output_.reset();
  return kSuccess;
}

// Why the file could not be written: what the first failed write said, else what the last call
// left (ENOSPC for a full disk, EFBIG for a file too large).
int DTSdumper::WriteError() const {
  if (write_error_ != 0) return write_error_;
  // EIO stands in when nothing set errno, so that the message never reports success as the reason.
  return errno != 0 ? errno : EIO;
}

// The file is opened once the statement has been checked, so that a refused statement leaves what
// the path held.
int DTSdumper::OpenOutput() {
  output_.emplace(csv_path_);
  csv_ = open_private_output(output_->writing(), false);
  if (csv_ == nullptr) {
    return dts_set_message(kFileError, "%s: %s", csv_path_.c_str(), std::strerror(errno));
  }
  // setvbuf must follow the opening and precede the first write. From here on stream_buffer_ may
  // not be resized or freed until the stream is closed.
  stream_buffer_.resize(kStreamBufferSize);
  std::setvbuf(csv_, stream_buffer_.data(), _IOFBF, stream_buffer_.size());
  return kSuccess;
}

int DTSdumper::Export(RvContext context, const char* csv_path) {
  context_ = context;
  csv_path_ = csv_path;
  // The directory is where media files go unless their column names another. "/data/out.csv" gives
  // "/data", "out.csv" gives ".", and "/out.csv" gives an empty string, which the next test turns
  // into "/".
  const size_t separator = csv_path_.find_last_of("/\\");
  directory_ = separator == std::string::npos ? "." : csv_path_.substr(0, separator);
  if (directory_.empty()) directory_ = "/";

  if (const int status = dts_api_error(RvCtxStartVersionAccess(context, nullptr), context)) {
    return status;
  }
  // A copy, because PrepareStatement takes it by a reference that it may change, while the
  // caller's parameters keep the statement as given. selectStatement must hold a value by now.
  std::string text = *parameters_.selectStatement;
  if (const int status = PrepareStatement(text); status != kSuccess) return status;
  RvCtxHandle statement = 0;
  if (const int status = dts_api_error(RvCtxSQLAllocStmt(context, &statement), context)) {
    return status;
  }
  int status = dts_api_error(RvCtxSQLExecDirect(context, statement, text.c_str()), context);
  if (status == kSuccess) status = DumpStatement(statement, text);
  // The statement is freed whether or not the dump worked, and the result is looked at only
  // afterwards, so that an error from the dump is reported ahead of one from the freeing.
  const sts_status freed = RvCtxSQLFreeStmt(context, statement);
  if (status != kSuccess) return status;
  if (const int failed = dts_api_error(freed, context)) return failed;
  if (const int failed = dts_api_error(RvCtxEndVersionAccess(context), context)) return failed;

  // Much of the text may still sit in the stream's buffer, so a full disk may show only when
  // fclose flushes it. errno is cleared first so that WriteError cannot pick up a value left by an
  // earlier call, and csv_ is set to null because the stream is gone even when fclose fails.
  errno = 0;
  const int closed = std::fclose(csv_);
  csv_ = nullptr;
  if (closed != 0 || write_failed_) {
    return dts_set_message(kFileError, "%s: %s", csv_path, std::strerror(WriteError()));
  }
  if (report_) {
    // Eight changed values give eight detailed lines and no total; with nine, the ninth adds no
    // line of its own and this total of 9 follows the eight. The two counters below work the same
    // way.
    if (changed_in_any_ > kReportedWarnings) {
      warnings_ += fmt::sprintf("Warning: %d values of ANY attributes read back as strings.\n",
                                changed_in_any_);
    }
    if (ambiguous_times_ > kReportedWarnings) {
      warnings_ += fmt::sprintf("Warning: %d local times occur twice at a change of the clocks.\n",
                                ambiguous_times_);
    }
    if (centuries_lost_ > kReportedWarnings) {
      warnings_ +=
          fmt::sprintf("Warning: %d years read back in another century.\n", centuries_lost_);
    }
    dts_set_message(kSuccess,
                    "%sDumped Rows:     %8d\nField Names:     %8d\nTotal Lines:     %8d\n",
                    warnings_.c_str(), dumped_rows_, parameters_.fieldName ? 1 : 0, lines_);
  }
  return kSuccess;
}

// Every check that can refuse the statement comes before OpenOutput, and the order matters: the
// columns must be known before NoteAnyPaths, the choice of the first column and the header.
int DTSdumper::DumpStatement(RvCtxHandle statement, const std::string& text) {
  RvSQLStmtType type = 0;
  if (const int status = dts_api_error(RvCtxSQLGetStmtType(context_, statement, &type), context_)) {
    return status;
  }
  if (type != RVSQL_SELECT) {
    return dts_set_message(kUsageError, "Invalid SQL SELECT Statement: %s", text.c_str());
  }
  char info[512];
  uint32_t size = sizeof info;
  // The class name only serves default media file names, so a failure or an empty answer is no
  // error and class_name_ keeps its "_".
  if (RV_SUCCEEDED(RvCtxSQLGetStmtInfo(context_, statement, RVSQL_INFO_CLASS, info, &size)) &&
      info[0] != '\0') {
    class_name_ = info;
  }

  uint32_t count = 0;
  if (const int status =
          dts_api_error(RvCtxSQLNumResultCols(context_, statement, &count), context_)) {
    return status;
  }
  // Column numbers of the client library start at 1, so one extra entry lets them index the vector
  // directly. A statement with 3 columns gives 4 entries, and loops run from first_column_ to 3.
  columns_.assign(count + 1, Column{});
  for (uint32_t column = 1; column <= count; ++column) {
    char name[257] = {};
    // The size goes in as the room in the buffer, so it is set again for each column.
    uint32_t name_size = sizeof name;
    if (const int status =
            dts_api_error(RvCtxSQLGetColumnInfo(context_, statement, column, &columns_[column].type,
                                                name, &name_size),
                          context_)) {
      return status;
    }
    columns_[column].name = columns_[column].header = name;
  }
  if (!parameters_.statementFromClass) {
    const auto paths = dts_select_path_names(text, count);
    for (uint32_t column = 1; column <= count; ++column) {
      // The paths count from 0 and the columns from 1. A column without a path keeps its plain
      // name as header, while name itself stays unchanged for messages and columnToFile lookups.
      if (paths[column - 1]) columns_[column].header = *paths[column - 1];
    }
    if (const int status = RefuseListColumns(text, count)) return status;
  }
  NoteAnyPaths(text);
  // A leading OID column is skipped only when another column follows it; a statement that selects
  // the OID alone still writes it, or its lines would be empty.
  first_column_ =
      count >= 2 && parameters_.skipOIDColumn && equal_ignoring_case(columns_[1].name, "OID") ? 2
                                                                                              : 1;

  if (const int status =
          dts_api_error(RvCtxSQLOpenStream(context_, &stream_, statement), context_)) {
    return status;
  }
  int status = OpenOutput();
  if (status == kSuccess && parameters_.fieldName) status = WriteFieldNames();
  if (status == kSuccess) status = WriteRows();
  // The stream is closed after a failed write too, and the write's own error is returned in
  // preference to one from closing.
  const sts_status closed = RvCtxCloseStream(context_, stream_);
  if (status != kSuccess) return status;
  if (const int failed = dts_api_error(closed, context_)) return failed;

  // When the library can tell the number of qualified rows, that figure replaces the count made by
  // WriteRows in the report; otherwise the count stands.
  size = sizeof info;
  if (RV_SUCCEEDED(
          RvCtxSQLGetStmtInfo(context_, statement, RVSQL_INFO_NUM_QUALIFIED, info, &size)) &&
      info[0] != '\0') {
    dumped_rows_ = static_cast<uint32_t>(std::strtoul(info, nullptr, 10));
  }
  return kSuccess;
}

// Headers are quoted and escaped like text values, so a delimiter in a name does not split it. A
// failed write is not returned here: it stays in write_failed_ until WriteRows or Export reports
// it.
int DTSdumper::WriteFieldNames() {
  for (uint32_t column = first_column_; column < columns_.size(); ++column) {
    if (column > first_column_) Write(std::string_view(&parameters_.fieldDelimiter, 1));
    WriteQuoted(columns_[column].header);
  }
  OnNL();
  return kSuccess;
}

int DTSdumper::WriteRows() {
  uint32_t rows = 0;
  RvOid written = 0;
  for (;;) {
    const sts_status status = RvCtxSQLNext(context_, stream_);
    // The end of the stream arrives as a status of its own and must be tested before
    // dts_api_error, which would treat it as a failure.
    if (status == RAVONEL_ENDOFSTREAM) break;
    if (const int failed = dts_api_error(status, context_)) return failed;
    // Moving the stream on comes first: only the new row shows whether the previous object is
    // finished with.
    if (const int failed = ReleaseWrittenObject(written)) return failed;
    for (uint32_t column = first_column_; column < columns_.size(); ++column) {
      if (column > first_column_) Write(std::string_view(&parameters_.fieldDelimiter, 1));
      if (const int failed = OnField(column)) return failed;
    }
    OnNL();
    ++rows;
    // One test per row covers all its fields and the line end, and stops a long export soon after
    // the disk fills. Buffered text may fail later still, which the fclose in Export catches.
    if (write_failed_) {
      return dts_set_message(kFileError, "%s: %s", csv_path_.c_str(), std::strerror(WriteError()));
    }
  }
  dumped_rows_ = rows;
  return kSuccess;
}

// The library keeps every object that a row was computed from until version access ends. Once
// the stream has moved on to another object, the rows of the one before are written and nothing
// reads it again, so it is freed: the cache then holds what the stream prefetched, not the whole
// class. An object that gives several rows is kept until the last of them.
int DTSdumper::ReleaseWrittenObject(RvOid& written) {
  RvOid current = 0;
  uint32_t size = sizeof current;
  // Column 0 is the OID of the row's object, whatever columns the statement selects.
  RvTypeCode type = 0;
  if (const int failed = dts_api_error(
          RvCtxSQLGetRowValue(context_, stream_, 0, &type, &current, &size), context_)) {
    return failed;
  }
  if (written != 0 && written != current) {
    if (const int failed = dts_api_error(RvCtxFreeNumObjects(context_, 1, &written), context_)) {
      return failed;
    }
  }
  written = current;
  return kSuccess;
}

// `text` is the whole value: no terminator is looked for after it.
void DTSdumper::WriteQuoted(std::string_view text) {
  Write(std::string_view(&parameters_.textQualifier, 1));
  WriteEscapedText(text, false);
  Write(std::string_view(&parameters_.textQualifier, 1));
}

// Writes a value as the client library hands it over, without its terminator. UTF-16 is first
// converted to a terminated char string, for which size is not used; other encodings are taken as
// bytes of the given size.
void DTSdumper::WriteEscaped(const void* value, uint32_t size, RvCharacterEncoding encoding) {
  const auto* bytes = static_cast<const unsigned char*>(value);
  std::string_view text;
  RvMemory converted;
  if (encoding == RV_UTF16) {
    if (!RV_SUCCEEDED(RvStringUtf16ToAscii(reinterpret_cast<char**>(&converted.memory),
                                           static_cast<const uint16_t*>(value)))) {
      return;
    }
    text = static_cast<const char*>(converted.memory);
  } else {
    uint32_t length = size;
    // The longest run of zero bytes is tried first, as a terminator may take four, two or one. The
    // bytes "ab" with one zero, size 3, give a length of 2; a value without trailing zeros keeps
    // its full size.
    if (length >= 4 && std::memcmp(bytes + length - 4, "\0\0\0\0", 4) == 0) {
      length -= 4;
    } else if (length >= 2 && bytes[length - 1] == 0 && bytes[length - 2] == 0) {
      length -= 2;
    } else if (length >= 1 && bytes[length - 1] == 0) {
      length -= 1;
    }
    text = std::string_view(reinterpret_cast<const char*>(bytes), length);
  }
  WriteEscapedText(text, encoding == RV_UTF16);
}

// Control characters become backslash escapes and the qualifier is doubled: with a double quote as
// qualifier, say "hi" becomes say ""hi"". The delimiter is left alone because the callers put
// qualifiers around the result.
void DTSdumper::WriteEscapedText(std::string_view text, bool converted_utf16) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        // In converted UTF-16 text "\u" is the escape of one unit.
        out += converted_utf16 && i + 1 < text.size() && text[i + 1] == 'u' ? "\\" : "\\\\";
        break;
      default:
        if (c == parameters_.textQualifier) out += c;
        out += c;
    }
  }
  Write(out);
}

// Asks first for types, size and the null flag alone, with no buffer for the value, so that NULLs
// and refused types are settled before anything is loaded. For an RV_ANY column value_type is the
// type of this row's value, and the formatting follows it.
int DTSdumper::OnField(uint32_t column) {
  RvTypeCode column_type = 0, value_type = 0;
  RvCharacterEncoding encoding = 0;
  uint32_t size = 0;
  RvBoolean loaded = 0, is_null = 0;
  if (const int status = dts_api_error(
          RvCtxSQLGetRowTypeValue(context_, stream_, column, &column_type, &value_type, &encoding,
                                  nullptr, &size, &loaded, &is_null),
          context_)) {
    return status;
  }
  // Without the word symbol a NULL leaves the field empty and unquoted, which stays distinct from
  // an empty string, written as two qualifiers.
  const bool words = parameters_.nullSymbol == NullSymbol::kWord;
  // A NULL without a type, such as that of a missing successor, is written as NULL below.
  if (is_null && column_type != RV_NULL) {
    if (IsListOrMediaType(column_type)) {
      uint32_t count = 0;
      // A null list or media value that still counts one element is written as "nullelt" instead
      // of "null". If the count cannot be read, the plain null form is used.
      if (RV_SUCCEEDED(RvCtxSQLGetRowListElements(context_, stream_, column, column_type, nullptr,
                                                  &count, 0)) &&
          count == 1) {
        if (words) Write("nullelt");
        return kSuccess;
      }
    }
    if (words) Write("null");
    return kSuccess;
  }
  if (const int status = RefuseAnyList(column)) return status;
  if (const char* list = list_type_name(value_type)) {
    return dts_set_message(kApiError, "Column %d (%s): Type %s is not supported for export", column,
                           columns_[column].name.c_str(), list);
  }
  return WriteValue(column, value_type, encoding, size);
}

int DTSdumper::WriteValue(uint32_t column, RvTypeCode type, RvCharacterEncoding encoding,
                          uint32_t size) {
  // Media and bytes are dealt with before the value is fetched, so that a large media value bound
  // for a file is never loaded whole.
  switch (type) {
    case RV_NULL:
      if (parameters_.nullSymbol == NullSymbol::kWord) Write("NULL");
      return kSuccess;
    case RV_AUDIO:
    case RV_IMAGE:
    case RV_VIDEO:
      return WriteBlob(column, type, size, parameters_.mediaData);
    case RV_BYTES:
      if (columns_[column].type == RV_ANY) WarnChangedInAny(column, "bytes");
      return WriteBlob(column, type, size, MediaData::kColumn);
    default:
      break;
  }
  // The library allocates the value and RvMemory frees it on every return below, so v must not be
  // kept beyond this call. The fetch also replaces size and encoding with those of the loaded
  // value.
  RvMemory value;
  RvTypeCode column_type = 0, value_type = 0;
  RvBoolean loaded = 0;
  if (const int status = dts_api_error(
          RvCtxSQLMGetRowTypeValue(context_, stream_, column, &column_type, &value_type, &encoding,
                                   &value.memory, &size, &loaded),
          context_)) {
    return status;
  }
  const void* v = value.memory;
  switch (type) {
    case RV_TEXT:
    case RV_STRING:
      return WriteText(column, type, v, size, encoding);
    case RV_CHAR: {
      // The value is one byte with no terminator. It is escaped as a string is, so that a
      // qualifier, a backslash or a line break reads back as itself.
      const char c = v != nullptr ? *static_cast<const char*>(v) : '\0';
      WriteQuoted(std::string_view(&c, c != '\0' ? 1 : 0));
      return kSuccess;
    }
    case RV_BOOLEAN:
      Write(*static_cast<const RvBoolean*>(v) ? "True" : "False");
      break;
    case RV_DOUBLE:
    case RV_FLOAT: {
      const double real =
          type == RV_DOUBLE ? *static_cast<const double*>(v) : *static_cast<const float*>(v);
      // An import gives an RV_ANY value the type that its text reads as: a real reads as a DOUBLE,
      // so a FLOAT there is written with the digits that its DOUBLE needs to come back exactly.
      const bool in_any = columns_[column].type == RV_ANY;
      std::string text = dts_format_double(real, in_any ? RvTypeCode{RV_DOUBLE} : type);
      // A whole number such as "0" would come back as an INTEGER, so a real keeps a point there.
      if (in_any && text.find_first_not_of(" -0123456789") == std::string::npos) {
        text += ".0";
      }
      if (in_any && !std::isfinite(real)) {
        // The warning names the value without the padding that the fixed width puts before it.
        WarnChangedInAny(column, trimmed_text(text));
      }
      Write(text);
      break;
    }
    case RV_DATE:
      Write(timestamp_text(*static_cast<const RvTimestamp*>(v), date_format_, kDateUnconverted));
      WarnIfCenturyLost(column, *static_cast<const RvTimestamp*>(v), kDateUnconverted);
      break;
    case RV_TIMESTAMP: {
      const auto& timestamp = *static_cast<const RvTimestamp*>(v);
      Write(timestamp_text(timestamp, timestamp_format_, kLocalTime));
      WarnIfAmbiguous(column, timestamp);
      WarnIfCenturyLost(column, timestamp, kLocalTime);
      break;
    }
    case RV_INTERVAL:
      Write(interval_text(*static_cast<const RvInterval*>(v)));
      break;
    case RV_BYTE:
      Write(printf_text("%d", *static_cast<const uint8_t*>(v)));
      break;
    case RV_SHORT:
      Write(printf_text("%d", *static_cast<const int16_t*>(v)));
      break;
    case RV_INTEGER:
      Write(printf_text("%" PRId32, *static_cast<const int32_t*>(v)));
      break;
    case RV_LONG:
      Write(printf_text("%" PRId64, *static_cast<const int64_t*>(v)));
      break;
    case RV_NUMERIC: {
      const std::string text =
          numeric_text(*static_cast<const RvNumeric*>(v), parameters_.decimalSymbol);
      // A numeric that holds the delimiter goes between qualifiers, or it would split the field.
      if (text.find(parameters_.fieldDelimiter) != std::string::npos) {
        WriteQuoted(text);
      } else if (columns_[column].type == RV_ANY && parameters_.decimalSymbol == '.') {
        // An import reads a plain number of an RV_ANY attribute as a double, which holds most
        // decimals only nearly: the N keeps it a numeric. It reads a number only with a point.
        Write(text + "N");
      } else {
        Write(text);
      }
      break;
    }
    default:
      break;
  }
  return kSuccess;
}

// A local time in the hour that the clocks repeat reads back as the first of its two moments.
void DTSdumper::WarnIfAmbiguous(uint32_t column, const RvTimestamp& value) {
  const rvs_time_fields fields{value.year,   value.month,  value.day,        value.hour,
                               value.minute, value.second, value.microsecond};
  rvs_timestamp utc;
  // The fields are taken as UTC to build the moment, which is then tested against the local clock.
  // A value that cannot be built gives no warning and has already been written.
  if (rvs_time_build(fields, utc) != TimeResult::kOk || !rvs_local_time_is_ambiguous(utc)) return;
  if (ambiguous_times_++ >= kReportedWarnings) return;
  warnings_ += fmt::sprintf(
      "Warning: line %d, column %d (%s): the local time %s occurs twice at a change of the clocks "
      "and reads back as the first.\n",
      lines_ + 1, column - first_column_ + 1, columns_[column].name,
      timestamp_text(value, timestamp_format_, kLocalTime));
}

// A year written with two digits reads back between 2000 and 2099.
void DTSdumper::WarnIfCenturyLost(uint32_t column, const RvTimestamp& value, RvBoolean utc) {
  if (parameters_.yearDigits != 2) return;
  // The year is taken from text made with the same conversion flag as the written value, because
  // local time can move a timestamp near New Year into another year.
  const int year = std::atoi(timestamp_text(value, "%Y", utc).c_str());
  if (year >= 2000 && year <= 2099) return;
  if (centuries_lost_++ >= kReportedWarnings) return;
  warnings_ += fmt::sprintf(
      "Warning: line %d, column %d (%s): the year %d is written with two digits and reads back as "
      "%d.\n",
      lines_ + 1, column - first_column_ + 1, columns_[column].name, year, 2000 + year % 100);
}

// An RV_ANY value whose text an import reads as a string of that text: its type and its value
// do not come back.
void DTSdumper::WarnChangedInAny(uint32_t column, const std::string& what) {
  // The counter goes up even when no line is added, since the total in the report needs every
  // case.
  if (changed_in_any_++ >= kReportedWarnings) return;
  warnings_ += fmt::sprintf(
      "Warning: line %d, column %d (%s): the %s value of an ANY attribute reads back as a "
      "string.\n",
      lines_ + 1, column - first_column_ + 1, columns_[column].name, what);
}

int DTSdumper::WriteText(uint32_t column, RvTypeCode type, const void* value, uint32_t size,
                         RvCharacterEncoding encoding) {
  // Written without qualifiers, so that it differs from a string that holds the word null.
  if (value == nullptr) {
    if (parameters_.nullSymbol == NullSymbol::kWord) Write("null");
    return kSuccess;
  }
  // Only RV_TEXT can go to a file here; an RV_STRING value stays in its field even if its column
  // is named by columnToFile.
  if (type == RV_TEXT && parameters_.IsColumnToFile(columns_[column].name)) {
    std::string name;
    if (const int status = WriteColumnToFile(column, type, size, name)) return status;
    WriteQuoted(name);
    return kSuccess;
  }
  Write(std::string_view(&parameters_.textQualifier, 1));
  WriteEscaped(value, size, encoding);
  Write(std::string_view(&parameters_.textQualifier, 1));
  return kSuccess;
}

// Bytes arrive with kColumn, so only columnToFile sends them to a file, while media follow the
// mediaData setting. Either way the field holds hex digits after bytesQualifier, or the quoted
// name of the file.
int DTSdumper::WriteBlob(uint32_t column, RvTypeCode type, uint32_t size, MediaData mode) {
  if (size == 0 && type == RV_BYTES && columns_[column].type == RV_ANY) {
    // `null` would leave the attribute without a value, which one that takes no NULL refuses: the
    // hex form of no bytes reads back, as a string like that of other bytes.
    Write(parameters_.bytesQualifier);
    return kSuccess;
  }
  if (size == 0) {
    if (parameters_.nullSymbol == NullSymbol::kWord) Write("null");
    return kSuccess;
  }
  if (mode == MediaData::kColumn && !parameters_.IsColumnToFile(columns_[column].name)) {
    RvMemory value;
    RvTypeCode column_type = 0, value_type = 0;
    RvCharacterEncoding encoding = 0;
    RvBoolean loaded = 0;
    if (const int status = dts_api_error(
            RvCtxSQLMGetRowTypeValue(context_, stream_, column, &column_type, &value_type,
                                     &encoding, &value.memory, &size, &loaded),
            context_)) {
      return status;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = parameters_.bytesQualifier;
    text.reserve(text.size() + size * 2);
    // The bytes are read as unsigned so that the shift gives an index from 0 to 15 for values
    // above 0x7F too. Each byte gives two digits, the high half first: 0x1F becomes 1F.
    const auto* bytes = static_cast<const unsigned char*>(value.memory);
    for (uint32_t i = 0; i < size; ++i) {
      text += kHex[bytes[i] >> 4];
      text += kHex[bytes[i] & 0xF];
    }
    Write(text);
    return kSuccess;
  }
  std::string name;
  if (const int status = WriteColumnToFile(column, type, size, name)) return status;
  WriteQuoted(name);
  return kSuccess;
}

int DTSdumper::WriteColumnToFile(uint32_t column, RvTypeCode type, uint32_t size,
                                 std::string& name) {
  std::string directory;
  if (const int status = BuildMediaFileName(column, type, directory, name)) return status;
  const std::string path = directory + "/" + name;
  // The draft is recorded before it is opened, so that Run discards it whatever fails from here
  // on.
  media_files_.emplace_back(path);
  FILE* file = open_private_output(media_files_.back().writing(), true);
  if (file == nullptr)
    return dts_set_message(kFileError, "%s: %s", path.c_str(), std::strerror(errno));
  bool written = true;
  int status = kSuccess;
  if (type == RV_TEXT) {
    RvMemory value;
    RvTypeCode column_type = 0, value_type = 0;
    RvCharacterEncoding encoding = 0;
    RvBoolean loaded = 0;
    uint32_t bytes = 0;
    status =
        dts_api_error(RvCtxSQLMGetRowTypeValue(context_, stream_, column, &column_type, &value_type,
                                               &encoding, &value.memory, &bytes, &loaded),
                      context_);
    if (status == kSuccess && value.memory != nullptr) {
      // The file gets the stored bytes, neither converted nor escaped, without the terminator. Two
      // UTF-16 units with theirs take 6 bytes, of which 4 are written; the second test keeps a
      // value shorter than a terminator from wrapping below zero.
      const size_t terminator = encoding == RV_UTF16 ? 2 : 1;
      const size_t length = bytes >= terminator ? bytes - terminator : 0;
      written = std::fwrite(value.memory, 1, length, file) == length;
    }
  } else {
    for (uint32_t offset = 0; offset < size && written;) {
      // count goes in as the room in the buffer and comes back as the bytes read, so it is set
      // again on each turn. A value of 1300000 bytes takes reads of 524288, 524288 and 251424; a
      // read of no bytes ends the loop, which would otherwise never advance.
      uint32_t count = static_cast<uint32_t>(media_buffer_.size());
      status = dts_api_error(RvCtxSQLGetRowListElements(context_, stream_, column, type,
                                                        media_buffer_.data(), &count, offset),
                             context_);
      if (status != kSuccess || count == 0) break;
      written = std::fwrite(media_buffer_.data(), 1, count, file) == count;
      offset += count;
    }
  }
  // The errno of a failed write is saved before fclose can change it, and clearing it lets a
  // failed close show its own. The file is closed before any status is returned, and an error of
  // the client library goes ahead of one of the file.
  int error = written ? 0 : errno;
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (!closed && error == 0) error = errno;
  if (status != kSuccess) return status;
  if (!written || !closed) {
    return dts_set_message(kFileError, "%s: %s", path.c_str(), std::strerror(error ? error : EIO));
  }
  return kSuccess;
}

int DTSdumper::BuildMediaFileName(uint32_t column, RvTypeCode type, std::string& directory,
                                  std::string& name) {
  // A reference into the parameters: the default format made below is stored there and parsed
  // once, at the first value of the column, and later rows reuse its parts. A format that is
  // already set must have had its parts parsed.
  DTScolumnFile& file = parameters_.GetColumnToFile(columns_[column].name);
  directory = file.directory ? *file.directory : directory_;
  if (!file.format) {
    // For class Clip and column Data this gives Clip_Data_{RowId} and the extension of the media
    // type; the row part keeps the names of different rows apart.
    file.format = class_name_ + "_" + columns_[column].name + "_{RowId}." + media_extension(type);
    if (const int status = ParseFilenameFormat(file)) return status;
  }
  name.clear();
  for (const FilenamePart& part : file.parts) {
    if (part.kind == FilenamePart::kLiteral) {
      name += safe_name_part(part.text);
    } else if (equal_ignoring_case(part.text, "RowId")) {
      // The number of lines written so far: the first row gets 1 when there is a header line and 0
      // when there is none.
      name += std::to_string(lines_);
    } else if (equal_ignoring_case(part.text, "OID")) {
      RvOid oid = 0;
      uint32_t size = sizeof oid;
      RvTypeCode oid_type = 0;
      RvCtxSQLGetRowValue(context_, stream_, 0, &oid_type, &oid, &size);
      name += std::to_string(oid);
    } else {
      // Attribute values and literals can hold characters unfit for a file name, so both pass
      // through safe_name_part; the numbers above hold digits only.
      name += safe_name_part(FormatFieldValue(part.text));
    }
  }
  // Parts may all turn out empty, and "." and ".." name directories, so none of these can be the
  // name of a file.
  if (name.empty() || name == "." || name == "..") {
    return dts_set_message(kFileError, "%s: %s", (directory + "/" + name).c_str(),
                           "Invalid media file name");
  }
  // Two rows can give the same name, for instance when the format holds only an attribute with
  // equal values. The export then stops, because the second file would take the place of the
  // first.
  if (!media_names_.insert(directory + "/" + name).second) {
    return dts_set_message(kFileError, "%s: %s", (directory + "/" + name).c_str(),
                           "Media file name already written in this export");
  }
  return kSuccess;
}

// Reads the attribute from the row's object by its OID, so it need not be among the selected
// columns. A failed read, a list or a media value gives "none" instead of ending the export, and a
// missing value gives "null", or nothing for text.
std::string DTSdumper::FormatFieldValue(const std::string& attribute) {
  RvOid oid = 0;
  uint32_t size = sizeof oid;
  RvTypeCode type = 0;
  if (!RV_SUCCEEDED(RvCtxSQLGetRowValue(context_, stream_, 0, &type, &oid, &size))) return "none";
  RvMemory value;
  if (!RV_SUCCEEDED(RvCtxMGetValue(context_, oid, attribute.c_str(), &type, &value.memory, nullptr,
                                   nullptr))) {
    return "none";
  }
  if (IsListOrMediaType(type)) return "none";
  const void* v = value.memory;
  if (v == nullptr) return type == RV_STRING || type == RV_TEXT ? "" : "null";
  switch (type) {
    case RV_NULL:
      return "null";
    case RV_TEXT:
    case RV_STRING:
      return std::string(static_cast<const char*>(v)).substr(0, kMaxFieldValueText);
    case RV_CHAR:
      return std::string(1, *static_cast<const char*>(v));
    case RV_BOOLEAN:
      return *static_cast<const RvBoolean*>(v) ? "True" : "False";
    case RV_DOUBLE:
      return dts_format_double(*static_cast<const double*>(v));
    case RV_FLOAT:
      return dts_format_double(*static_cast<const float*>(v), RV_FLOAT);
    case RV_DATE:
      // File names use these fixed formats, whatever date settings the export has for its fields;
      // the split between unconverted dates and local timestamps is the same as there.
      return timestamp_text(*static_cast<const RvTimestamp*>(v), "%Y-%m-%D", kDateUnconverted);
    case RV_TIMESTAMP:
      return timestamp_text(*static_cast<const RvTimestamp*>(v), "%Y-%m-%D %H:%M:%S", kLocalTime);
    case RV_INTERVAL:
      return interval_text(*static_cast<const RvInterval*>(v));
    case RV_BYTE:
      return std::to_string(*static_cast<const uint8_t*>(v));
    case RV_SHORT:
      return std::to_string(*static_cast<const int16_t*>(v));
    case RV_INTEGER:
      return std::to_string(*static_cast<const int32_t*>(v));
    case RV_LONG:
      return std::to_string(*static_cast<const int64_t*>(v));
    case RV_NUMERIC:
      return numeric_text(*static_cast<const RvNumeric*>(v), parameters_.decimalSymbol);
    default:
      return "none";
  }
}

}  // namespace rv::dts
