/*
 * Turns an options file into the parameters of an import, export or link. Each group of the file
 * has a table that maps option names to setters, and the setters write straight into the parameter
 * structs through references. ReadOptionsFile builds the tables, walks the XML objects and passes
 * each group that concerns the operation to read_group. The Load functions run it first and only
 * then derive what is still unset, such as a class name or a SELECT statement, so explicit
 * settings win. Unknown option names and unlisted words are passed over without a message, while a
 * column file entry can fail the load.
 */
#include "dts/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "dts/messages.h"
#include "dts/xml_objects.h"
#include "runtime/files.h"
#include "runtime/text.h"

namespace rv::dts {
namespace {

constexpr int kMinBufferChoices[] = {64, 256, 512};
constexpr int kMaxObjectsPerTransaction = 100000;

// The options of one group: name → what a value does.
using Setter = std::function<int(std::string_view value, RvXMLAttElement& element)>;
using OptionTable = std::vector<std::pair<const char*, Setter>>;

// Any value other than YES, in either case, sets the field to false, whereas word() leaves its
// field alone on an unlisted value. The setter keeps a reference, so the field must outlive the
// table.
Setter yes_flag(bool& field) {
  return [&field](std::string_view value, RvXMLAttElement&) {
    field = equal_ignoring_case(value, "YES");
    return 0;
  };
}

Setter word(std::initializer_list<std::pair<const char*, std::function<void()>>> words) {
  // The words are copied into a vector that the lambda then holds by value, since the array behind
  // an initializer_list is gone once the table has been built.
  std::vector<std::pair<const char*, std::function<void()>>> table(words);
  return [table](std::string_view value, RvXMLAttElement&) {
    for (const auto& [text, apply] : table) {
      if (equal_ignoring_case(value, text)) apply();
    }
    return 0;
  };
}

// The options that the import group and the link's CSV group share.
// The import style also reads fieldName, and names the comma and the quote among its words.
void add_csv_options(OptionTable& table, CsvFormat& f, bool import_style) {
  // The export passes false because its own table already holds these three options with other
  // words.
  if (import_style) {
    table.push_back({"fieldName", word({{"NO", [&f] { f.fieldName = false; }}})});
    // With the comma among the words, a repeated option can set the delimiter back after an
    // earlier one changed it.
    table.push_back({"fieldDelimiter", word({{",", [&f] { f.fieldDelimiter = ','; }},
                                             {";", [&f] { f.fieldDelimiter = ';'; }},
                                             {"{tab}", [&f] { f.fieldDelimiter = '\t'; }}})});
    table.push_back({"textQualifier", word({{"\"", [&f] { f.textQualifier = '"'; }},
                                            {"'", [&f] { f.textQualifier = '\''; }}})});
  }
  // Takes the text as it stands, without a word list; an empty value does not get here, because
  // read_group skips it.
  table.push_back({"bytesQualifier", [&f](std::string_view value, RvXMLAttElement&) {
                     f.bytesQualifier = std::string(value);
                     return 0;
                   }});
  table.push_back({"dateOrder", word({{"MDY", [&f] { f.dateOrder = DateOrder::kMDY; }},
                                      {"YMD", [&f] { f.dateOrder = DateOrder::kYMD; }},
                                      {"DMY", [&f] { f.dateOrder = DateOrder::kDMY; }}})});
  // With a single word, the option can only move the field to that value; anything else keeps what
  // the field already holds.
  table.push_back({"yearDigits", word({{"2", [&f] { f.yearDigits = 2; }}})});
  table.push_back({"dateDelimiter", word({{"/", [&f] { f.dateDelimiter = '/'; }}})});
  table.push_back({"timeDelimiter", word({{":", [&f] { f.timeDelimiter = ':'; }}})});
  table.push_back({"decimalSymbol", word({{",", [&f] { f.decimalSymbol = ','; }}})});
  table.push_back({"booleanSymbol", word({{"Yes", [&f] { f.booleanSymbol = 2; }},
                                          {"1", [&f] { f.booleanSymbol = 3; }}})});
  table.push_back({"mediaData", word({{"File", [&f] { f.mediaData = MediaData::kFile; }},
                                      {"Column", [&f] { f.mediaData = MediaData::kColumn; }}})});
}

}  // namespace

// Quotes each dotted part separately and doubles the quotes inside it: Sample.My"Class becomes
// "Sample"."My""Class". Each dot counts as a separator, so a part cannot itself contain one.
std::string dts_quote_identifier(std::string_view name) {
  std::string quoted;
  size_t start = 0;
  for (;;) {
    const size_t dot = name.find('.', start);
    const std::string_view part =
        name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!quoted.empty()) quoted += '.';
    quoted += '"';
    for (char c : part) {
      if (c == '"') quoted += '"';
      quoted += c;
    }
    quoted += '"';
    // The last part has no dot after it; it is written before this test, so a name without dots
    // still comes out quoted.
    if (dot == std::string_view::npos) return quoted;
    start = dot + 1;
  }
}

// Returns the first match, ignoring case, or null. The pointer leads into the vector and holds
// only until columnsFromFile changes.
const DTScolumnFile* ImportParameters::FindColumnFromFile(std::string_view column) const {
  for (const DTScolumnFile& file : columnsFromFile) {
    if (equal_ignoring_case(file.column, column)) return &file;
  }
  return nullptr;
}

bool ExportParameters::IsColumnToFile(std::string_view column) const {
  for (const DTScolumnFile& file : columnsToFile) {
    if (equal_ignoring_case(file.column, column)) return true;
  }
  return false;
}

DTScolumnFile& ExportParameters::GetColumnToFile(std::string_view column) {
  for (DTScolumnFile& file : columnsToFile) {
    if (equal_ignoring_case(file.column, column)) return file;
  }
  // Adding an element can move the others, so a reference from an earlier call must not be used
  // after this one. The new entry has neither directory nor format.
  columnsToFile.push_back(DTScolumnFile{std::string(column), {}, {}, {}});
  return columnsToFile.back();
}

// Splits the format into literal and field parts: "pic_{RowId}.jpg" gives literal "pic_", field
// "RowId" and literal ".jpg". The format must be set before the call. After a failure, parts may
// hold the pieces found so far.
int ParseFilenameFormat(DTScolumnFile& file) {
  const std::string& format = *file.format;
  const char* attribute = "FilenameFormat";
  file.parts.clear();
  std::string collected;
  bool in_field = false;
  bool has_field = false;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // Messages count characters from 1: in "a{b{" the second brace, at index 3, is reported at
    // position 4.
    const int position = static_cast<int>(i) + 1;
    if (c == '{') {
      if (in_field) {
        return dts_set_message(kFileError,
                               "%s: Invalid filename - embedded field marker at postion %d for "
                               "\"%s\" attribute in \"%s\"\n",
                               format.c_str(), position, attribute, file.column.c_str());
      }
      // Text before the brace ends here as a literal; when there is none, as between the fields of
      // "{A}{B}", no empty part is stored.
      if (!collected.empty()) file.parts.push_back({FilenamePart::kLiteral, collected});
      collected.clear();
      in_field = true;
    } else if (c == '}') {
      if (!in_field) {
        return dts_set_message(kFileError,
                               "%s: Invalid filename - unbalanced field marker at postion %d for "
                               "\"%s\" attribute in \"%s\"\n",
                               format.c_str(), position, attribute, file.column.c_str());
      }
      if (collected.empty()) {
        return dts_set_message(kFileError,
                               "%s: Invalid filename - empty field marker at postion %d for "
                               "\"%s\" attribute in \"%s\"\n",
                               format.c_str(), position, attribute, file.column.c_str());
      }
      file.parts.push_back({FilenamePart::kField, collected});
      collected.clear();
      in_field = false;
      has_field = true;
    } else {
      collected += c;
    }
  }
  // A field that is never closed shows only at the end of the text, so this message carries no
  // position.
  if (in_field) {
    return dts_set_message(
        kFileError,
        "%s: Invalid filename - unbalanced field marker for \"%s\" attribute in \"%s\"\n",
        format.c_str(), attribute, file.column.c_str());
  }
  if (!collected.empty()) file.parts.push_back({FilenamePart::kLiteral, collected});
  // A format of literals alone would give the same file name for every row, so at least one field
  // is required.
  if (!has_field) {
    return dts_set_message(kFileError,
                           "%s: Invalid filename - add for example \"{RowId}\" as field for "
                           "\"%s\" attribute in \"%s\"\n",
                           format.c_str(), attribute, file.column.c_str());
  }
  return kSuccess;
}

namespace {

// A columnFromFile or columnToFile element.
int add_column_file(std::vector<DTScolumnFile>& files, const std::string& options_path,
                    const char* option, std::string_view column, RvXMLAttElement& element,
                    bool with_format) {
  // Tested before the directory call, so an entry over the quota has no effect on the file system.
  // The quota counts the entries of one list, not of both.
  if (files.size() >= kMaxColumnFiles) {
    return dts_set_message(kQuotaExceeded,
                           "%s: Error: Exceed quota of %d %s Descriptors in a single file.",
                           options_path.c_str(), static_cast<int>(kMaxColumnFiles), option);
  }
  DTScolumnFile file{std::string(column), {}, {}, {}};
  const char* directory = xml_attribute(element, "Directory");
  if (directory != nullptr && *directory != '\0') {
    std::string path = directory;
    // Removes one trailing separator, so "out/" becomes "out"; the size test keeps a lone "/"
    // intact.
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    // This runs while the options are being read, for columnFromFile entries too, so a bad
    // directory ends the load before any data is processed.
    const sts_status status = rvs_create_directory(path, DirectoryUse::kExport);
    if (!RV_SUCCEEDED(status)) {
      // The reason is taken from errno, so no call that could change errno may be put between the
      // directory call and this message.
      return dts_set_message(kFileError, "%s: Error: %s. for \"%s\" attribute in \"%s\"\n",
                             path.c_str(), std::strerror(errno), "Directory", file.column.c_str());
    }
    file.directory = path;
  }
  // Only columnToFile passes with_format; on a columnFromFile element the attribute is not looked
  // at.
  const char* format = with_format ? xml_attribute(element, "FilenameFormat") : nullptr;
  if (format != nullptr && *format != '\0') {
    file.format = format;
    // Parsing here makes a malformed format fail with the options, and the entry joins the list
    // only when it has parsed.
    if (const int status = ParseFilenameFormat(file); status != kSuccess) return status;
  }
  files.push_back(std::move(file));
  return kSuccess;
}

// The dtsconnection group, which every operation reads.
OptionTable connection_options(DTSoptions& o) {
  return {
      {"memoryTransport",
       [&o](std::string_view value, RvXMLAttElement&) {
         // The setters write to the import and export groups alike, because the table is built
         // without knowing the operation.
         o.import.memoryTransport = o.export_.memoryTransport = equal_ignoring_case(value, "YES");
         return 0;
       }},
      {"transportBufferSize",
       [&o](std::string_view value, RvXMLAttElement&) {
         // atoi stops at the first character that is not a digit, so "256 KB" counts as 256. Text
         // without a leading number gives 0, which is not among the choices and leaves the size as
         // it was.
         const int size = std::atoi(std::string(value).c_str());
         for (int choice : kMinBufferChoices) {
           if (size == choice) o.import.transportBufferSize = o.export_.transportBufferSize = size;
         }
         return 0;
       }},
      {"objectsPerTransaction",
       [&o](std::string_view value, RvXMLAttElement&) {
         char* end = nullptr;
         const std::string text(value);
         const long count = std::strtol(text.c_str(), &end, 10);
         // The whole text must be a number from 1 to 100000: "500x" stops at the x and is ignored.
         // An overflowing number comes back as the largest or smallest long and falls outside the
         // range.
         if (end != text.c_str() && *end == '\0' && count >= 1 &&
             count <= kMaxObjectsPerTransaction) {
           o.import.objectsPerTransaction = static_cast<int>(count);
         }
         return 0;
       }},
      {"accessForUpdate", yes_flag(o.import.accessForUpdate)},
      {"discardInvalidRows", yes_flag(o.import.discardInvalidRows)},
      {"removeDuplicates", yes_flag(o.import.removeDuplicates)},
      {"parseOnly",
       [&o](std::string_view value, RvXMLAttElement&) {
         if (equal_ignoring_case(value, "YES")) {
           // Only YES has an effect, and it clears the load flag of the import, the link and the
           // link's CSV group together. A later NO does not set them again.
           o.import.load = o.link.load = o.link.csv.load = false;
         }
         return 0;
       }},
  };
}

OptionTable import_options(ImportParameters& import, const std::string& options_path) {
  OptionTable table = {
      {"className",
       [&import](std::string_view value, RvXMLAttElement&) {
         // The first name wins: one set before the file is read, or by an earlier option, is kept.
         // Most other setters let the last value win.
         if (!import.className) import.className = std::string(value);
         return 0;
       }},
      {"columnFromFile",
       [&import, &options_path](std::string_view value, RvXMLAttElement& element) {
         // The path is captured by reference for use in messages, so it must outlive the table;
         // ReadOptionsFile passes its member options_path_.
         return add_column_file(import.columnsFromFile, options_path, "columnFromFile", value,
                                element, false);
       }},
      {"allowUpdates", word({{"YES", [&import] { import.allowUpdates = true; }}})},
  };
  add_csv_options(table, import, true);
  return table;
}

OptionTable export_options(ExportParameters& e, const std::string& options_path) {
  OptionTable table = {
      {"className",
       [&e](std::string_view value, RvXMLAttElement&) {
         if (!e.className) e.className = std::string(value);
         return 0;
       }},
      {"selectStatement",
       [&e](std::string_view value, RvXMLAttElement&) {
         // Kept if already set, as className is. Both may be given; LoadExportOptions then uses
         // the statement.
         if (!e.selectStatement) e.selectStatement = std::string(value);
         return 0;
       }},
      {"columnToFile",
       [&e, &options_path](std::string_view value, RvXMLAttElement& element) {
         return add_column_file(e.columnsToFile, options_path, "columnToFile", value, element,
                                true);
       }},
      {"skipOIDColumn", yes_flag(e.skipOIDColumn)},
      {"fieldName", yes_flag(e.fieldName)},
      {"fieldDelimiter", word({{";", [&e] { e.fieldDelimiter = ';'; }},
                               {"{tab}", [&e] { e.fieldDelimiter = '\t'; }}})},
      {"textQualifier", word({{"'", [&e] { e.textQualifier = '\''; }}})},
      {"nullSymbol", word({{"NULL", [&e] { e.nullSymbol = NullSymbol::kWord; }},
                           {"", [&e] { e.nullSymbol = NullSymbol::kEmpty; }}})},
  };
  // read_group stops at the first entry with a matching name, so a shared entry repeating one of
  // the names above would have no effect.
  add_csv_options(table, e, false);
  return table;
}

OptionTable link_options(LinkParameters& link) {
  OptionTable table;
  // The link reads its CSV file with the same words as the import, but into its own csv group.
  add_csv_options(table, link.csv, true);
  return table;
}

// Applies each option of the group that the table knows. An empty nullSymbol is its word "empty
// text"; any other empty option is skipped.
int read_group(RvXMLObjElement& group, const OptionTable& table, bool is_export) {
  for (uint32_t i = 0; i < group.numAttElements; ++i) {
    RvXMLAttElement& option = *group.attElements[i];
    const bool empty = option.value == nullptr || *option.value == '\0';
    if (empty && !(is_export && equal_ignoring_case(option.name, "nullSymbol"))) continue;
    for (const auto& [name, setter] : table) {
      if (!equal_ignoring_case(option.name, name)) continue;
      // The value may be null here, and a string_view must not be built from a null pointer, so a
      // literal stands in for it.
      if (const int status = setter(empty ? "" : option.value, option); status != kSuccess) {
        return status;
      }
      // Ends only the search through the table; the loop goes on to the group's next option.
      break;
    }
  }
  return static_cast<int>(kSuccess);
}

}  // namespace

int DTSoptions::ReadOptionsFile(const char* path, Operation operation) {
  // Set before the tables are built, since their setters refer to this member when they print an
  // error.
  options_path_ = path;
  const OptionTable connection = connection_options(*this);
  const OptionTable import_table = import_options(import, options_path_);
  const OptionTable export_table = export_options(export_, options_path_);
  const OptionTable link_table = link_options(link);
  // The keys are in lower case to match the lowered relation names below. The map points to the
  // tables above, so they must live until the file has been read.
  const std::map<std::string, std::pair<Operation, const OptionTable*>> groups = {
      {"dtsconnection", {Operation::kNone, &connection}},
      {"dtsimport", {Operation::kImport, &import_table}},
      {"dtsexport", {Operation::kExport, &export_table}},
      {"dtslink", {Operation::kLink, &link_table}},
  };
  return xml_read_objects(path, [&](RvXMLObjElement& object) {
    for (uint32_t i = 0; i < object.numRelElements; ++i) {
      RvXMLRelElement& relation = *object.relElements[i];
      std::string key = relation.name != nullptr ? relation.name : "";
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which a byte above 127 can give as a plain char.
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto group = groups.find(key);
      // A relation with an unknown name or without a successor is passed over, not reported.
      if (group == groups.end() || relation.successor == nullptr) continue;
      const Operation target = group->second.first;
      // Groups of other operations are skipped, so one options file can serve import, export and
      // link. kNone marks the connection group, which is read each time.
      if (target != Operation::kNone && target != operation) continue;
      if (const int status =
              read_group(*relation.successor, *group->second.second, target == Operation::kExport);
          status != kSuccess) {
        // The first failing option ends the walk through this object; values set before it stay in
        // the parameters.
        return status;
      }
    }
    return static_cast<int>(kSuccess);
  });
}

int DTSoptions::LoadImportOptions(const char* options_path, const char* csv_path) {
  if (options_path != nullptr) {
    if (const int status = ReadOptionsFile(options_path, Operation::kImport); status != kSuccess) {
      return status;
    }
  }
  // The file name is consulted only after the options file, so a className given there takes
  // precedence.
  if (!import.className && csv_path != nullptr) {
    const std::string_view name = dts_file_part(csv_path);
    // This happens when the path is empty or ends in a separator, such as "data/".
    if (name.empty()) {
      return dts_set_message(kInvalidContent, "Unable to extract from the %s filename", csv_path);
    }
    const size_t dot = name.rfind('.');
    // Only the last extension is cut: "data/Sales.Order.csv" gives the class "Sales.Order". A file
    // name without a dot leaves className unset and still returns success.
    if (dot != std::string_view::npos) import.className = std::string(name.substr(0, dot));
  }
  return kSuccess;
}

int DTSoptions::LoadExportOptions(const char* options_path) {
  if (options_path != nullptr) {
    if (const int status = ReadOptionsFile(options_path, Operation::kExport); status != kSuccess) {
      return status;
    }
  }
  // A statement, wherever it was set, takes precedence over a class name, and statementFromClass
  // is then left alone.
  if (export_.selectStatement) return kSuccess;
  if (export_.className) {
    // For the class Sample.Person the statement is SELECT * FROM "Sample"."Person"; the flag
    // records that it was built here and not given.
    export_.selectStatement = "SELECT * FROM " + dts_quote_identifier(*export_.className);
    export_.statementFromClass = true;
    return kSuccess;
  }
  return dts_set_message(kInvalidContent,
                         "SQL Statement or Class Name Missing: you need to provide a Select SQL "
                         "statement or a class Name to complete the data export");
}

int DTSoptions::LoadLinkOptions(const char* options_path) {
  // Without an options file the link parameters stay as they are; unlike the other two operations,
  // nothing is derived or required here.
  if (options_path == nullptr) return kSuccess;
  return ReadOptionsFile(options_path, Operation::kLink);
}

}  // namespace rv::dts
