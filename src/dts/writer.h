// The CSV export writer: the result of one SELECT statement as a CSV file.
//
// An optional header row of column names, then one line per row, each value formatted by its type
// under the export group's settings. Media values, and text columns named by columnToFile, go to
// files of their own, one per value, whose names are written in their fields. Names, types and
// formats are worked out once per statement and the file is written through one buffered stream.
//
// The rows are read in order and the objects that they were computed from are freed from the
// context's cache once their rows are written, so that the cache holds about one prefetched batch
// of them however many the statement selects.

#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dts/options.h"
#include "ravonel/ravonel.h"
#include "runtime/files.h"

namespace rv::dts {

class DTSdumper {
 public:
  DTSdumper(ExportParameters& parameters, bool report);
  virtual ~DTSdumper();

  // 0, or 2 (client call), 4 (a file), 5 (not a query).
  int Run(RvContext context, const char* csv_path);

 protected:
  // Ends a line: the header's or a row's, all of whose fields are written. A subclass may look at
  // the context between rows.
  virtual void OnNL();

 private:
  struct Column {
    std::string name;
    std::string header;  // the name, or the path of a path column, as an import reads it back
    RvTypeCode type = 0;
    std::vector<std::string> any_path;  // of an RV_ANY column: relationships, then the attribute
  };

  int Export(RvContext context, const char* csv_path);
  int OpenOutput();
  int PrepareStatement(std::string& statement);
  int RefuseListAttribute(RvOid attribute, uint32_t column, const char* name);
  int RefuseListColumns(const std::string& text, uint32_t count);
  int RefusePseudoColumnName(uint32_t column, const char* name);
  void NoteAnyPaths(const std::string& text);
  int RefuseAnyList(uint32_t column);
  int DumpStatement(RvCtxHandle statement, const std::string& text);
  int WriteFieldNames();
  int WriteRows();
  int ReleaseWrittenObject(RvOid& written);
  int OnField(uint32_t column);
  int WriteValue(uint32_t column, RvTypeCode type, RvCharacterEncoding encoding, uint32_t size);
  int WriteBlob(uint32_t column, RvTypeCode type, uint32_t size, MediaData mode);
  int WriteText(uint32_t column, RvTypeCode type, const void* value, uint32_t size,
                RvCharacterEncoding encoding);
  int WriteColumnToFile(uint32_t column, RvTypeCode type, uint32_t size, std::string& name);
  int BuildMediaFileName(uint32_t column, RvTypeCode type, std::string& directory,
                         std::string& name);
  std::string FormatFieldValue(const std::string& attribute);
  void WarnIfAmbiguous(uint32_t column, const RvTimestamp& value);
  void WarnIfCenturyLost(uint32_t column, const RvTimestamp& value, RvBoolean utc);
  void WarnChangedInAny(uint32_t column, const std::string& what);
  void WriteQuoted(std::string_view text);
  void WriteEscaped(const void* value, uint32_t size, RvCharacterEncoding encoding);
  void WriteEscapedText(std::string_view text, bool converted_utf16);
  bool Write(std::string_view text);
  int WriteError() const;
  int MoveIntoPlace();

  RvContext context_ = nullptr;
  ExportParameters& parameters_;
  bool report_;
  // The stream's buffer, which the C library uses only when it is given one; it outlives the
  // stream.
  std::vector<char> stream_buffer_;
  FILE* csv_ = nullptr;
  std::optional<ExportedPath> output_;  // the CSV file's draft, which a failed export removes
  bool write_failed_ = false;
  int write_error_ = 0;                    // the errno of the first failed write
  std::vector<ExportedPath> media_files_;  // what a failed export removes too
  std::string csv_path_;
  std::string directory_;
  std::string class_name_ = "_";
  std::vector<Column> columns_;  // from 1; [0] is unused
  // The path that each column reads in a statement made from a class name, from 1.
  std::vector<std::vector<std::string>> class_paths_;
  uint32_t first_column_ = 1;
  uint32_t dumped_rows_ = 0;
  uint32_t lines_ = 0;
  RvCtxHandle stream_ = 0;
  std::vector<unsigned char> media_buffer_;
  std::set<std::string> media_names_;  // written in this run
  std::string date_format_;
  std::string timestamp_format_;
  uint32_t ambiguous_times_ = 0;  // timestamps whose local time occurs twice
  uint32_t centuries_lost_ = 0;   // years that two digits write as another century's
  uint32_t changed_in_any_ = 0;   // RV_ANY values that read back as strings
  std::string warnings_;          // for the report
};

// The text of a double, or of a float (`type` RV_FLOAT) held in one: "%11.10lg" when it reads back
// as the same value of its type, else the shortest text that does, at the same width.
std::string dts_format_double(double value, RvTypeCode type = RV_DOUBLE);

// A list or media type, whose value is read in ranges.
bool IsListOrMediaType(RvTypeCode type);

}  // namespace rv::dts
