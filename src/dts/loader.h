// The CSV import loader: one CSV data file into the objects of one class.
//
// The column layout comes from the header row (or from the class's attributes); a column names an
// attribute of the class, or through a dotted path of single-valued relationships an attribute of
// a related object. Each row is read whole and each of its fields converted before any object is
// touched, so that a row that is discarded (a wrong number of fields, a value that does not
// convert, a damaged quoted field) changes nothing. A good row then creates an object, or with the
// update option overwrites the object that a unique index finds by the leading columns. Every
// objectsPerTransaction lines are committed (aborted under parseOnly).
//
// Failures of the client library, an unreadable file, a byte out of range and an unsupported type
// stop the load with their status and the message in the message buffer.

#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dts/messages.h"
#include "dts/options.h"
#include "dts/values.h"
#include "ravonel/ravonel.h"

namespace rv::dts {

// What the commits of a load or a link kept: a run that fails after some of them names them, since
// they stay.
struct DtsCommitted {
  uint32_t rows = 0;  // loaded rows of the transactions committed
  int last_line = 0;  // the line of the last of them
  // A commit whose connection was lost before it answered, which may or may not have taken effect.
  DtsLines unanswered;
  uint32_t unanswered_rows = 0;
  // The file of those rows and lines when it is not the run's own file (a link's intermediate
  // file), else empty.
  std::string lines_file;
  // The relationships that a link established whole, and committed, before it failed.
  std::vector<std::string> established;
  // The relationship whose server build failed: the server commits such a build in batches, so
  // some of its links may stay, and nothing tells the client how many.
  std::string built_in_part;

  bool any() const {
    return rows != 0 || unanswered.first != 0 || !established.empty() || !built_in_part.empty();
  }
};

class DTSloader {
 public:
  DTSloader(ImportParameters& parameters, bool report);
  virtual ~DTSloader();

  // `name_prefix` makes client failures name the CSV file. 0 on success.
  int Run(RvContext context, const char* path, const char* class_name, bool name_prefix);

  uint32_t loaded() const { return loaded_; }
  uint32_t discarded() const { return discarded_; }
  uint32_t empty_lines() const { return empty_; }
  const DtsCommitted& committed() const { return committed_; }

 protected:
  struct PathStep {
    RvOid relationship;
    RvOid successor_class;
  };
  struct Column {
    std::string name;
    RvOid attribute = 0;
    ColumnType type;
    std::vector<PathStep> path;
  };
  // The tokens of one field of the current row.
  struct Field {
    int token = 0;  // 0: no value token
    std::string text;
    bool doubled = false;  // a second value token in the field
  };

  virtual int LoadClassesDefinition(const char* path, const char* class_name);
  int LoadProperty(const std::string& name, Column& column);
  int ReadColumnType(Column& column);
  int RefuseRepeatedColumn(const Column& column) const;
  int FindKeyIndex();
  virtual int OnBegin();
  virtual int OnField(int column, int token);
  virtual int OnNL(int column);
  int OnEOF(int column);
  virtual int OnEnd();
  // Judges the row that ends here: loaded, discarded or empty.
  virtual int EndRow(int column);
  bool RefuseStrayNul();
  int StoreRow();
  int CheckRowObjects();
  int GetTargetObject(const Column& column, RvOid& object);
  int ApplyColumn(size_t column, const Value& value, RvOid row_object, RvOid object,
                  bool continuing);
  // A row that continues a list gives it one more element, which the list's type may not take.
  int CheckElementCount(size_t column, const Value& value, RvOid object);
  int EndTransactionIfFull();
  int FinishTransaction();
  int CreateObject(RvOid& object, RvOid class_oid);
  void RecordWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::string BuildWarningBuffer() const;
  bool AllowUpdates() const { return parameters_.allowUpdates && key_index_ != 0; }
  void ResetRow();

  RvContext context_ = nullptr;
  ImportParameters& parameters_;
  bool report_;
  RvOid class_ = 0;
  std::vector<Column> columns_;
  std::vector<Field> fields_;  // of the current row
  RvOid key_index_ = 0;
  uint32_t key_columns_ = 0;
  uint32_t rows_per_transaction_ = 0;
  uint32_t rows_in_transaction_ = 0;
  uint32_t preallocation_ = 0;
  RvOid previous_object_ = 0;
  RvOid current_object_ = 0;
  std::string directory_;
  std::string path_;
  std::string class_name_;
  std::vector<std::string> warnings_;  // the first eight
  uint32_t warning_count_ = 0;
  DtsLines transaction_lines_;  // of the rows stored since the last commit
  // The last object that rows made, with those of its paths, until the commit's checks ran on it.
  struct Unchecked {
    RvOid object = 0;
    std::vector<RvOid> objects;  // reached by the columns' paths
    DtsLines lines;
  };
  Unchecked unchecked_;
  uint32_t loaded_ = 0, discarded_ = 0, empty_ = 0;
  DtsCommitted committed_;
  bool row_valid_ = true;
  bool line_empty_ = true;
  // A string list collected while rows continue one object, stored whole when the object
  // changes and before a commit.
  struct PendingStringList {
    RvOid object = 0;  // the column's target object
    bool dirty = false;
    std::vector<StringElement> elements;
  };
  int FlushStringLists();
  std::vector<PendingStringList> string_lists_;
  ValueConverter converter_;

 private:
  std::unique_ptr<FILE, int (*)(FILE*)> file_{nullptr, std::fclose};
};

// Ends the process-wide scan, as a cleanup after a failure does.
void dts_close_scanner_files();
// Forgets the scanner's streams without closing them.
void dts_reset_scanner_files();

}  // namespace rv::dts
