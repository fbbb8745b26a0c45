// The parameter groups of a run and the XML options file that sets them.
//
// The command line sets a few fields; the options file named by -o sets the rest. An option names
// a field by its element name and gives a word; a word that is not listed leaves the field as it
// was. Names and words compare without regard to case.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rv::dts {

inline constexpr size_t kMaxColumnFiles = 64;

enum class DateOrder { kMDY = 1, kYMD = 2, kDMY = 3 };
enum class MediaData { kColumn = 1, kFile = 2 };
enum class NullSymbol { kEmpty = 1, kWord = 2 };

// One part of a media file-name format: literal text, or the name of a field ("RowId", "OID" or
// an attribute) whose value takes its place.
struct FilenamePart {
  enum Kind { kLiteral = 1, kField = 2 } kind;
  std::string text;
};

// A column whose values live in files of their own.
struct DTScolumnFile {
  std::string column;
  std::optional<std::string> directory;  // the CSV file's directory when absent
  std::optional<std::string> format;     // export only
  std::vector<FilenamePart> parts;
};

// Splits `file.format` into parts; 4 with the message when it is not a sound file-name format.
int ParseFilenameFormat(DTScolumnFile& file);

// What the CSV text looks like, for reading and writing.
struct CsvFormat {
  bool fieldName = true;  // the first row holds the field names
  char fieldDelimiter = 0;
  char textQualifier = '"';
  std::string bytesQualifier = "0x";
  DateOrder dateOrder = DateOrder::kYMD;
  int yearDigits = 4;
  char dateDelimiter = '-';
  char timeDelimiter = ':';
  char decimalSymbol = '.';
  int booleanSymbol = 1;  // stored only
  MediaData mediaData = MediaData::kFile;
};

struct ImportParameters : CsvFormat {
  std::optional<std::string> className;
  std::vector<DTScolumnFile> columnsFromFile;
  bool allowUpdates = false;
  bool memoryTransport = true;
  int transportBufferSize = 128;
  bool accessForUpdate = true;
  bool load = true;  // false under parseOnly: every transaction is aborted
  int objectsPerTransaction = 5120;
  bool discardInvalidRows = true;  // stored only: invalid rows are always discarded
  bool removeDuplicates = true;    // stored only

  const DTScolumnFile* FindColumnFromFile(std::string_view column) const;
};

struct ExportParameters : CsvFormat {
  ExportParameters() { fieldDelimiter = ','; }

  std::optional<std::string> className;
  std::optional<std::string> selectStatement;
  std::vector<DTScolumnFile> columnsToFile;
  // The statement was made from the class name: the writer selects OID and the attributes.
  bool statementFromClass = false;
  bool skipOIDColumn = true;
  NullSymbol nullSymbol = NullSymbol::kWord;
  bool memoryTransport = true;
  int transportBufferSize = 128;

  bool IsColumnToFile(std::string_view column) const;
  // The column's descriptor, added empty when there is none.
  DTScolumnFile& GetColumnToFile(std::string_view column);
};

struct LinkParameters {
  LinkParameters() {
    csv.allowUpdates = true;
    csv.objectsPerTransaction = kLinkObjectsPerTransaction;
  }
  static constexpr int kLinkObjectsPerTransaction = 81920;

  ImportParameters csv;  // of the intermediate files
  bool memoryTransport = true;
  int transportBufferSize = 128;
  bool accessForUpdate = true;
  bool load = true;
  int objectsPerTransaction = kLinkObjectsPerTransaction;
};

enum class Operation { kNone = 0, kImport = 1, kExport = 2, kLink = 3 };

class DTSoptions {
 public:
  int LoadImportOptions(const char* options_path, const char* csv_path);
  int LoadExportOptions(const char* options_path);
  int LoadLinkOptions(const char* options_path);
  int ReadOptionsFile(const char* path, Operation operation);

  ImportParameters import;
  ExportParameters export_;
  LinkParameters link;

 private:
  std::string options_path_;
};

// The class name as an SQL identifier: each namespace component between double quotes, a quote
// inside doubled.
std::string dts_quote_identifier(std::string_view name);

}  // namespace rv::dts
