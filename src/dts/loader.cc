/*
 * Loads the rows of a CSV file into objects of one class, in transactions of a set number of
 * lines. Run resolves the columns against the schema, then feeds the scanner's tokens to OnField,
 * OnNL and OnEOF, and OnEnd commits what is left and reports. A complete row goes through EndRow
 * to StoreRow, which converts the fields before it touches an object and then finds or creates the
 * object to fill. Consecutive rows that find the same object continue it and add to its lists, so
 * string lists and object checks stay pending until the object changes or the transaction ends.
 * All steps share the one scanner that csv_scanner() returns, which also supplies the line numbers
 * of the messages.
 */
#include "dts/loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "dts/messages.h"
#include "dts/scanner.h"
#include "dts/schema_values.h"
#include "runtime/retry.h"

namespace rv::dts {
namespace {

// Counts the attribute too: a column name can pass through seven relationships at most.
constexpr size_t kMaxPathComponents = 8;
constexpr size_t kMaxKeyColumns = RV_MAX_CRITERIA;
// Only the first eight warnings keep their text; later ones are just counted, so a file with many
// bad rows does not pile up messages.
constexpr size_t kRecordedWarnings = 8;
constexpr RvTranPriority kLoadPriority = 3;
constexpr uint32_t kUnlimited = 0xFFFFFFFFu;

// Frees what the client library allocated.
template <class T>
struct RvArray {
  // Stays null until a call fills it, so an early return frees nothing. Instances must not be
  // copied, since both destructors would free the same block.
  T* data = nullptr;
  uint32_t count = 0;
  ~RvArray() {
    if (data != nullptr) RvMFree(data);
  }
};

// String lists are left out because they are gathered in memory and set whole, and numeric lists
// because an empty field gives them RV_NULL rather than an empty list.
bool is_list_of_elements(RvTypeCode type) {
  return RvTypeIsList(type) && type != RV_STRING_LIST && type != RV_NUMERIC_LIST;
}

bool is_media(RvTypeCode type) {
  return type == RV_AUDIO || type == RV_IMAGE || type == RV_VIDEO || type == RV_BYTES;
}

}  // namespace

void dts_close_scanner_files() { csv_scanner().reset(); }
void dts_reset_scanner_files() { csv_scanner().reset(); }

DTSloader::DTSloader(ImportParameters& parameters, bool report)
    : parameters_(parameters), report_(report) {}

// The scanner reads through the FILE that file_ owns and outlives the loader. It has to let go of
// it here, before the members are destroyed and the file is closed, also when Run returned early.
DTSloader::~DTSloader() { csv_scanner().reset(); }

// Prefixes the message with the file and the line of the current row, so it must be called while
// the scanner still stands on that row. The buffers cut an overlong path or text short instead of
// failing.
void DTSloader::RecordWarning(const char* format, ...) {
  ++warning_count_;
  if (warnings_.size() >= kRecordedWarnings) return;
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  char head[512];
  std::snprintf(head, sizeof head, "\"%s\", line %d: Warning: ", path_.c_str(),
                csv_scanner().row_line());
  warnings_.push_back(dts_one_line(std::string(head) + text) + "\n");
}

std::string DTSloader::BuildWarningBuffer() const {
  std::string text;
  for (const std::string& warning : warnings_) text += warning;
  return text;
}

int DTSloader::Run(RvContext context, const char* path, const char* class_name, bool name_prefix) {
  context_ = context;
  path_ = path;
  file_.reset(std::fopen(path, "r"));
  if (!file_) return dts_set_message(kFileError, "%s : %s", path, std::strerror(errno));
  // The directory is handed to the converter. "/data/x.csv" gives "/data", "x.csv" gives ".", and
  // "/x.csv" gives an empty string first, which the next line but one turns into "/".
  const size_t separator = path_.find_last_of("/\\");
  directory_ = separator == std::string::npos ? "." : path_.substr(0, separator);
  if (directory_.empty()) directory_ = "/";
  converter_.configure(parameters_, directory_);

  CsvScanner& scanner = csv_scanner();
  scanner.restart(file_.get(), parameters_.fieldDelimiter, parameters_.textQualifier);
  dts_set_message_file(name_prefix ? path : nullptr);

  // Consumes the header line, if there is one, so the loop below starts at the first data row. It
  // also sizes fields_, which OnField indexes.
  if (const int status = LoadClassesDefinition(path, class_name)) return status;
  if (const int status = OnBegin()) return status;

  // Number of delimiters seen on the current line, which is the index of the column that the next
  // value belongs to. An empty field yields no value token, so its Field keeps token 0.
  int field = 0;
  for (;;) {
    const int token = scanner.next_token();
    int status = kSuccess;
    if (token == CSV_DELIMITER) {
      ++field;
      // Only marks the row. EndRow later sees that the count differs from the number of columns
      // and records the warning once, with the final count.
      if (static_cast<size_t>(field) >= columns_.size()) row_valid_ = false;
      continue;
    }
    if (token == CSV_NEWLINE) {
      status = OnNL(field);
      field = 0;
    } else if (token == CSV_EOF) {
      break;
    } else {
      status = OnField(field, token);
    }
    if (status != kSuccess) return status;
  }
  // The last line may lack a line feed, in which case its row is still pending here. It must be
  // stored before OnEnd commits.
  if (const int status = OnEOF(field)) return status;
  if (const int status = OnEnd()) return status;
  // The scanner is detached before the file closes, so that it holds no closed FILE.
  scanner.reset();
  file_.reset();
  return kSuccess;
}

int DTSloader::LoadClassesDefinition(const char* /*path*/, const char* class_name) {
  if (const int status = dts_api_error(RvCtxStartVersionAccess(context_, nullptr), context_)) {
    return status;
  }
  class_name_ = class_name != nullptr ? class_name : "";
  if (const int status =
          dts_api_error(RvCtxGetClass(context_, &class_, class_name_.c_str()), context_)) {
    return status;
  }
  CsvScanner& scanner = csv_scanner();
  // With field names, the header decides which attributes are loaded and in what order, and a name
  // may be a path through relationships. Without them, the fields of a row must follow the order
  // in which the schema returns the attributes of the class.
  if (parameters_.fieldName) {
    for (;;) {
      const int token = scanner.next_token();
      if (token == CSV_EOF) break;
      if (token == CSV_NEWLINE) break;
      if (token == CSV_DELIMITER) continue;
      Column column;
      column.name = scanner.text();
      if (const int status = LoadProperty(column.name, column)) return status;
      if (const int status = ReadColumnType(column)) return status;
      // Needs the resolved attribute and path from LoadProperty, and must run before the
      // push_back, or the column would match itself.
      if (const int status = RefuseRepeatedColumn(column)) return status;
      columns_.push_back(std::move(column));
    }
    // A NUL byte between the names splits none of them; it is no fault of the first row.
    scanner.take_stray_nul();
  } else {
    RvArray<RvOid> attributes;
    if (const int status = dts_api_error(
            RvCtx_MGetAllAttributes(context_, &attributes.count, &attributes.data, class_),
            context_)) {
      return status;
    }
    for (uint32_t i = 0; i < attributes.count; ++i) {
      Column column;
      column.attribute = attributes.data[i];
      column.name = get_name(context_, column.attribute);
      if (const int status = ReadColumnType(column)) return status;
      columns_.push_back(std::move(column));
    }
  }
  if (!columns_.empty()) {
    if (const int status = FindKeyIndex()) return status;
  }
  // The version access opened at the top ends here, before OnBegin starts a transaction on the
  // same context. The test for no columns comes after it so that this error leaves no access open.
  if (const int status = dts_api_error(RvCtxEndVersionAccess(context_), context_)) return status;
  if (columns_.empty()) {
    return dts_set_message(kLayoutError, "line 1: Error: No fields found for class \"%s\".",
                           class_name_.c_str());
  }
  // One entry for each column. Both vectors are indexed by column number from here on, and
  // ResetRow clears fields_ in place, keeping its size.
  fields_.assign(columns_.size(), Field{});
  string_lists_.assign(columns_.size(), {});
  return kSuccess;
}

// A second column of one attribute, by its name or the same path, would take the place of the
// first one's value in every row.
int DTSloader::RefuseRepeatedColumn(const Column& column) const {
  const auto same_path = [&](const Column& other) {
    // The attribute alone does not decide: the same attribute reached through two different
    // relationships belongs to two different objects, and both columns are accepted.
    return other.attribute == column.attribute && other.path.size() == column.path.size() &&
           std::equal(other.path.begin(), other.path.end(), column.path.begin(),
                      [](const PathStep& a, const PathStep& b) {
                        return a.relationship == b.relationship;
                      });
  };
  const auto earlier = std::ranges::find_if(columns_, same_path);
  if (earlier == columns_.end()) return kSuccess;
  return dts_set_message(kLayoutError,
                         "line 1: Error: Column %d (%s) names the attribute of column %d again, "
                         "whose values it would replace.",
                         static_cast<int>(columns_.size()) + 1, column.name.c_str(),
                         static_cast<int>(earlier - columns_.begin()) + 1);
}

int DTSloader::ReadColumnType(Column& column) {
  RvOid type_object = 0;
  if (const int status = dts_api_error(
          RvCtx_GetAttributeType(context_, &type_object, column.attribute), context_)) {
    return status;
  }
  uint32_t basic = 0, encoding = 0, nullable = 0;
  if (const int status =
          dts_api_error(get_u32(context_, type_object, "RvBasicType", basic), context_)) {
    return status;
  }
  // Failures of these two reads are not reported. An encoding of 0 means that none was given, and
  // the column then counts as RV_ASCII.
  get_u32(context_, type_object, "RvCharacterEncoding", encoding);
  get_u32(context_, column.attribute, "RvNullable", nullable);
  column.type =
      ColumnType{column.attribute, basic,
                 encoding != 0 ? encoding : static_cast<uint32_t>(RV_ASCII), nullable != 0};
  dts_read_value_limits(context_, type_object, column.type);
  return kSuccess;
}

// Splits a dotted name into relationships and a final attribute, and resolves them one class at a
// time. For "a.b.c", a is looked up in the loaded class, b in the successor class of a, and c is
// the attribute in the successor class of b. The steps go into column.path, which GetTargetObject
// follows for each row.
int DTSloader::LoadProperty(const std::string& name, Column& column) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= name.size() && components.size() < kMaxPathComponents) {
    const size_t dot = name.find('.', start);
    const std::string part = name.substr(start, dot == std::string::npos ? dot : dot - start);
    if (!part.empty() || dot != std::string::npos) components.push_back(part);
    if (dot == std::string::npos) break;
    start = dot + 1;
    // So "a." names the attribute a, just as "a" does. An empty part before another dot is kept
    // and looked up like any other name.
    if (start == name.size()) break;  // a final '.' adds no component
  }
  RvOid current = class_;
  // Stops before the last component, which is the attribute. A plain name has one component, so
  // the loop does not run and the path stays empty.
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    RvOid relationship = 0;
    const sts_status found =
        RvCtx_GetClassRelationship(context_, &relationship, current, components[i].c_str());
    if (found == RAVONEL_NOSUCHREL || found == RAVONEL_NOSUCHCLASSREL) {
      // The call passes on the lookup's error, but the result returned is kLayoutError, because a
      // name that the schema does not know is a mistake in the header.
      dts_api_error(found, context_);
      return kLayoutError;
    }
    if (const int status = dts_api_error(found, context_)) return status;
    uint32_t cardinality[2] = {};
    uint32_t size = sizeof cardinality;
    RvTypeCode type = 0;
    if (const int status = dts_api_error(RvCtxGetValue(context_, relationship, "RvCardinality",
                                                       &type, cardinality, nullptr, &size, nullptr),
                                         context_)) {
      return status;
    }
    RvOid inverse = 0;
    uint32_t count = 1;
    uint32_t automatic = 0;
    if (RV_SUCCEEDED(RvCtxGetSuccessors(context_, &count, &inverse, relationship,
                                        "RvInverseRelationship")) &&
        count == 1) {
      get_u32(context_, inverse, "RvAutomatic", automatic);
    }
    // cardinality holds the minimum and the maximum. A row can fill just one successor per step,
    // so the maximum must be 1. A minimum of 0 is accepted only if the inverse relationship is
    // automatic: (1,1) passes either way, (0,1) passes with an automatic inverse and is refused
    // without one.
    if (cardinality[1] != 1 || (!automatic && cardinality[0] != 1)) {
      const char* format =
          automatic ? "Error: Invalid '%s' field, '%s' relationship max cardinality must be 1."
                    : "Error: Invalid '%s' field, '%s' relationship cardinality must be exactly 1.";
      return dts_set_message(kLayoutError, format, name.c_str(), components[i].c_str());
    }
    RvOid successor_class = 0;
    count = 1;
    if (const int status = dts_api_error(
            RvCtxGetSuccessors(context_, &count, &successor_class, relationship, "RvSuccessors"),
            context_)) {
      return status;
    }
    column.path.push_back({relationship, successor_class});
    current = successor_class;
  }
  // An empty name has no components; it is then looked up as it stands, so that the schema lookup
  // reports it.
  const std::string& attribute = components.empty() ? name : components.back();
  const sts_status found =
      RvCtx_GetClassAttribute(context_, &column.attribute, current, attribute.c_str());
  if (found == RAVONEL_NOSUCHATT || found == RAVONEL_NOSUCHCLASSATT) {
    dts_api_error(found, context_);
    return kLayoutError;
  }
  return dts_api_error(found, context_);
}

// A unique index whose criteria 1 to n are the attributes of columns 1 to n, tried over every
// index of the class; the update option's errors only when none fits.
int DTSloader::FindKeyIndex() {
  RvArray<RvOid> indexes;
  if (const int status = dts_api_error(
          RvCtx_MGetAllIndexes(context_, &indexes.count, &indexes.data, class_), context_)) {
    return status;
  }
  const char* refusal = nullptr;
  std::string refused_index;
  for (uint32_t i = 0; i < indexes.count && key_index_ == 0; ++i) {
    RvIndexCriteriaInfo criteria{};
    if (const int status = dts_api_error(
            RvCtx_GetIndexInfo(context_, indexes.data[i], nullptr, &criteria, nullptr, nullptr),
            context_)) {
      return status;
    }
    const uint32_t n = criteria.criteria_count;
    if (n == 0 || n > columns_.size() || n > kMaxKeyColumns) continue;
    if (criteria.criteria[0].attribute != columns_[0].attribute) continue;
    uint32_t unique = 0;
    get_u32(context_, indexes.data[i], "RvUniqueKey", unique);
    bool maps = true;
    for (uint32_t c = 0; c < n; ++c) {
      // A key column must have an empty path, since the index holds attributes of the loaded class
      // and not those of an object reached from it.
      maps = maps && criteria.criteria[c].attribute == columns_[c].attribute &&
             columns_[c].path.empty();
    }
    if (unique && maps) {
      key_index_ = indexes.data[i];
      // The first key_columns_ columns are the key; StoreRow relies on this to build the look-up
      // key and to skip these columns on a continued object.
      key_columns_ = n;
    } else if (refusal == nullptr) {
      // Only the first unsuitable index is remembered, to name it in the error. It is dropped if a
      // later index fits.
      refusal = !unique ? "no unique key" : "criteria do not map field names";
      refused_index = get_name(context_, indexes.data[i]);
    }
  }
  // Without the update option, a missing index is no error: rows simply become new objects.
  if (key_index_ != 0 || !parameters_.allowUpdates) return kSuccess;
  if (refusal != nullptr) {
    return dts_set_message(kInvalidContent,
                           "line 1: Error: Index \"%s\" cannot be used to update objects - %s.",
                           refused_index.c_str(), refusal);
  }
  return dts_set_message(kInvalidContent,
                         "line 1: Error: Unable to update objects - index not found.");
}

int DTSloader::OnBegin() {
  if (const int status = dts_api_error(RvCtxStartTransaction(context_, kLoadPriority), context_)) {
    return status;
  }
  rows_per_transaction_ = static_cast<uint32_t>(parameters_.objectsPerTransaction);
  rows_in_transaction_ = 0;
  // Estimates the objects one transaction may create: the row's object plus one for each path step
  // of each column. Paths of lengths 0, 1 and 2 give 4 per row, or 400 for 100 rows. Columns that
  // share a path count its objects more than once, so this is an upper figure.
  size_t path_objects = 1;
  for (const Column& column : columns_) path_objects += column.path.size();
  preallocation_ = static_cast<uint32_t>(path_objects * rows_per_transaction_);
  loaded_ = discarded_ = empty_ = 0;
  ResetRow();
  return kSuccess;
}

void DTSloader::ResetRow() {
  for (Field& field : fields_) field = Field{};
  row_valid_ = true;
  line_empty_ = true;
}

// Keeps the value as raw text. Conversion waits for the end of the row, because only then is it
// known whether the row has the right number of fields.
int DTSloader::OnField(int column, int token) {
  line_empty_ = false;
  if (static_cast<size_t>(column) >= columns_.size()) {
    row_valid_ = false;
    return kSuccess;
  }
  Field& field = fields_[column];
  // Marked as doubled so that the other piece of a value split by the NUL byte does not record a
  // second warning for the same field.
  if (RefuseStrayNul()) field.doubled = true;
  // A second value token in one field (text after a closing quote, a CR inside text) makes the
  // row invalid rather than replacing the first.
  if (field.token != 0) {
    if (!field.doubled) {
      RecordWarning(field.token == CSV_QUOTED ? "Text \"%s\" after the closing quote of column %d."
                                              : "Two values, \"%s\" after the first, in column %d.",
                    csv_scanner().text().c_str(), column + 1);
    }
    field.doubled = true;
    row_valid_ = false;
    return kSuccess;
  }
  field.token = token;
  field.text = csv_scanner().text();
  if (token == CSV_QUOTED && csv_scanner().quote_unclosed()) {
    row_valid_ = false;
    RecordWarning("Quoted field opened on line %d is not closed.", csv_scanner().quote_line());
  }
  return kSuccess;
}

int DTSloader::OnNL(int column) {
  // Must come before ResetRow, which wipes the fields that it stores. The transaction is closed
  // only after the row is counted in loaded_, since FinishTransaction takes the number of
  // committed rows from there.
  if (const int status = EndRow(column)) return status;
  ResetRow();
  return EndTransactionIfFull();
}

int DTSloader::OnEOF(int column) {
  if (line_empty_ && column == 0) {
    // After a final line feed there is no further line, unless bytes without a value follow it.
    if (csv_scanner().line_open()) ++empty_;
    return kSuccess;
  }
  // No ResetRow or transaction check is needed after the last row: no other row follows, and OnEnd
  // finishes the transaction.
  return EndRow(column);
}

// A NUL byte outside quotes has split or ended a value of the row: the row is refused.
bool DTSloader::RefuseStrayNul() {
  if (!csv_scanner().take_stray_nul()) return false;
  RecordWarning("A NUL byte outside quotes, which no value can hold.");
  row_valid_ = false;
  return true;
}

// Decides whether a line is stored, empty or discarded. Only kInvalidValue from StoreRow costs
// just the row; other failures end the load. Discarded and empty lines also count towards the
// transaction, so its size is measured in lines read and not in objects stored.
int DTSloader::EndRow(int column) {
  RefuseStrayNul();
  // Index of the last column, to compare with the number of delimiters: a row of five fields has
  // four. For a file of one column it is 0, so an empty line passes the first test and is stored
  // as a row with one empty field.
  const int expected = static_cast<int>(columns_.size()) - 1;
  if (row_valid_ && column == expected) {
    const int status = StoreRow();
    if (status == kSuccess) {
      ++loaded_;
      return kSuccess;
    }
    if (status != kInvalidValue) return status;
  } else if (column == 0 && line_empty_) {
    ++empty_;
    ++rows_in_transaction_;
    return kSuccess;
  } else if (column != expected) {
    // A row with the right count that is invalid gets no message here, because whatever cleared
    // row_valid_ has already recorded one.
    RecordWarning("Invalid Row, contains %d value(s) while expecting %d.", column + 1,
                  static_cast<int>(columns_.size()));
  }
  ++discarded_;
  ++rows_in_transaction_;
  return kSuccess;
}

// Converts every field, then finds or creates the row's object and stores the values.
int DTSloader::StoreRow() {
  // The converted values must live to the end of the method, as the key below points into their
  // bytes.
  std::vector<Value> values(columns_.size());
  for (size_t c = 0; c < columns_.size(); ++c) {
    std::string warning;
    const int status =
        converter_.Convert(columns_[c].name, columns_[c].type, fields_[c].token, fields_[c].text,
                           static_cast<int>(c), csv_scanner().row_line(), values[c], warning);
    if (status == kInvalidValue) {
      // Discards the notes of the columns converted before this one; otherwise they would turn up
      // as warnings of the next stored row.
      converter_.TakeNotes();
      RecordWarning("%s", warning.c_str());
      return kInvalidValue;
    }
    if (status != kSuccess) return status;
  }
  for (const std::string& note : converter_.TakeNotes()) RecordWarning("%s", note.c_str());

  RvOid object = 0;
  if (AllowUpdates()) {
    // A key field that is empty, NULL or null makes no look-up: the row is a new object.
    bool whole_key = true;
    std::vector<void*> key(key_columns_);
    for (uint32_t c = 0; c < key_columns_; ++c) {
      const Value& v = values[c];
      whole_key = whole_key && v.kind == Value::Kind::kValue && !v.bytes.empty();
      key[c] = const_cast<char*>(v.bytes.data());
    }
    if (whole_key) {
      uint32_t count = 1;
      RvOid found = 0;
      if (const int status =
              dts_api_error(RvCtx_GetObjectsFromIndex(context_, &count, &found, key.data(),
                                                      key_columns_, key_index_, class_),
                            context_)) {
        return status;
      }
      // The object may have been loaded by an earlier row or have existed before the load; both
      // are updated in the same way.
      if (count > 0) object = found;
    }
  }
  if (object == 0) {
    if (const int status = CreateObject(object, class_)) return status;
  }
  current_object_ = object;
  // Only the object of the last stored row can be continued. For keys A, A, B, A the second row
  // adds to the lists of A, while the fourth finds A again but starts its lists anew and so
  // replaces them.
  const bool continuing = object == previous_object_;
  if (!continuing) {
    // The order matters: the lists of the previous object are written first, so that its check
    // sees them, and only then are the pending lists emptied for the new object.
    if (const int status = FlushStringLists()) return status;
    if (const int status = CheckRowObjects()) return status;
    for (PendingStringList& list : string_lists_) list = PendingStringList{};
  }
  unchecked_.object = object;  // also for rows that continue it after a commit
  // A row that is refused here leaves the object as the rows before it made it.
  for (size_t c = 0; c < columns_.size() && continuing; ++c) {
    RvOid target = 0;
    if (const int status = GetTargetObject(columns_[c], target)) return status;
    if (const int status = CheckElementCount(c, values[c], target)) return status;
  }
  for (size_t c = 0; c < columns_.size(); ++c) {
    RvOid target = 0;
    if (const int status = GetTargetObject(columns_[c], target)) return status;
    // Several columns can lead to the same related object; it is noted once, so CheckRowObjects
    // checks it once.
    if (!columns_[c].path.empty() && std::find(unchecked_.objects.begin(), unchecked_.objects.end(),
                                               target) == unchecked_.objects.end()) {
      unchecked_.objects.push_back(target);
    }
    // The look-up that found the object has already matched these columns, so writing them again
    // would change nothing.
    if (AllowUpdates() && c < key_columns_ && continuing) continue;
    if (const int status = ApplyColumn(c, values[c], object, target, continuing)) return status;
  }
  unchecked_.lines.Add(csv_scanner().row_line());
  previous_object_ = object;
  ++rows_in_transaction_;
  transaction_lines_.Add(csv_scanner().row_line());
  return kSuccess;
}

// The checks of the commit on the objects of the rows that made the last object, once its string
// lists are set, so that a value that an attribute refuses (a NULL where it takes none, an
// attribute that no column sets) is named at its rows; the commit knows no line.
int DTSloader::CheckRowObjects() {
  // Emptied before the checks run, so that the call at the next commit does not check the same
  // object twice. An object of 0 means that no row is waiting, as before the first row.
  const Unchecked unchecked = std::exchange(unchecked_, Unchecked{});
  if (unchecked.object == 0) return kSuccess;
  if (const int status =
          dts_api_error(RvCtxCheckObject(context_, unchecked.object), context_, unchecked.lines)) {
    return status;
  }
  for (const RvOid object : unchecked.objects) {
    if (const int status =
            dts_api_error(RvCtxCheckObject(context_, object), context_, unchecked.lines)) {
      return status;
    }
  }
  return kSuccess;
}

int DTSloader::CreateObject(RvOid& object, RvOid class_oid) {
  uint32_t available = 0;
  // Preallocates only when the stock is used up. Its failure is ignored, because it merely
  // prepares for later creations; the creation below reports its own error.
  if (RV_SUCCEEDED(RvCtxNumPreallocatedObjects(context_, &available)) && available == 0 &&
      preallocation_ > 0) {
    uint32_t wanted = preallocation_;
    RvCtxPreallocateObjects(context_, &wanted);
  }
  return dts_api_error(RvCtx_CreateObject(context_, &object, class_oid), context_);
}

// Follows the column's path from current_object_, which StoreRow must have set, and creates the
// objects that are missing on the way. For columns a.x and a.y, the first call creates the
// successor of a and the second finds it, so both values land in one object. An empty path gives
// the row's own object.
int DTSloader::GetTargetObject(const Column& column, RvOid& object) {
  object = current_object_;
  for (const PathStep& step : column.path) {
    RvOid next = 0;
    // Room for one successor is enough, since LoadProperty refuses relationships whose maximum
    // cardinality is not 1.
    uint32_t count = 1;
    if (const int status = dts_api_error(
            RvCtx_GetSuccessors(context_, &count, &next, object, step.relationship), context_)) {
      return status;
    }
    if (count == 0) {
      if (const int status = CreateObject(next, step.successor_class)) return status;
      if (const int status = dts_api_error(
              RvCtx_AddSuccessor(context_, object, step.relationship, next, RVAPPEND), context_)) {
        return status;
      }
    }
    object = next;
  }
  return kSuccess;
}

int DTSloader::ApplyColumn(size_t c, const Value& value, RvOid row_object, RvOid object,
                           bool continuing) {
  (void)row_object;
  const Column& column = columns_[c];
  const RvOid attribute = column.attribute;
  const RvTypeCode type = column.type.basic;
  // When nullable is false, strings, texts, media and element lists get their own type without
  // data, and other types get RV_NULL.
  const auto set_null = [&](bool nullable) {
    if (nullable) return RvCtx_SetValue(context_, object, attribute, RV_NULL, nullptr, 0);
    if (is_media(type) || is_list_of_elements(type) || type == RV_STRING || type == RV_TEXT ||
        type == RV_STRING_LIST) {
      return RvCtx_SetValue(context_, object, attribute, type, nullptr, 0);
    }
    return RvCtx_SetValue(context_, object, attribute, RV_NULL, nullptr, 0);
  };
  sts_status status = RAVONEL_SUCCESS;
  switch (value.kind) {
    case Value::Kind::kUnchanged:
      return kSuccess;
    case Value::Kind::kNull:
      status = RvCtx_SetValue(context_, object, attribute, RV_NULL, nullptr, 0);
      break;
    case Value::Kind::kNullOfType:
      // A continued string list must not be wiped by a null in a later row. Leaving the switch
      // here lets the code below append value.element instead.
      if (type == RV_STRING_LIST && continuing) break;  // handled as an element below
      // Also drops what was gathered for the list, so that no later flush writes over the value
      // set here.
      string_lists_[c] = PendingStringList{};
      status = RvCtx_SetValue(context_, object, attribute, type, nullptr, 0);
      return dts_api_error(status, context_);
    case Value::Kind::kEmptyField: {
      // In a continued object, an empty field means that this row adds no element to the list; the
      // elements of the earlier rows stay.
      if (RvTypeIsList(type) && type != RV_NUMERIC_LIST && continuing) return kSuccess;
      RvTypeCode current = 0;
      RvBoolean is_default = 0;
      uint32_t size = 0;
      status = RvCtx_GetValue(context_, object, attribute, &current, nullptr, nullptr, &size,
                              &is_default);
      // An attribute that shows its default keeps it, so an empty field does not replace the
      // default with a null. A value that was set explicitly, as on an updated object, is cleared.
      if (RV_SUCCEEDED(status) && current != RV_NULL && is_default) return kSuccess;
      status = set_null(false);
      return dts_api_error(status, context_);
    }
    case Value::Kind::kValue:
      break;
  }
  if (status != RAVONEL_SUCCESS && !RV_SUCCEEDED(status)) return dts_api_error(status, context_);
  if (value.kind == Value::Kind::kNull) return dts_api_error(status, context_);

  if (type == RV_STRING_LIST) {
    PendingStringList& list = string_lists_[c];
    // A continued list that had no elements begins with a null element.
    if (continuing && list.object == 0) list.elements.push_back(StringElement{true, {}});
    list.object = object;
    list.elements.push_back(value.element);
    // Nothing reaches the database yet; FlushStringLists sets the whole list when the object
    // changes or the transaction ends.
    list.dirty = true;
    return kSuccess;
  }
  if (is_media(type)) {
    status = RvCtx_SetListElements(context_, object, attribute, type, value.bytes.data(),
                                   value.count, 0, 1);
    return dts_api_error(status, context_);
  }
  if (RvTypeIsList(type)) {
    // Each row carries one element. Rows with 5, 6 and 7 for one object set the list to (5) and
    // then append twice, giving (5, 6, 7). The first row replaces any list that an updated object
    // already had.
    if (continuing) {
      status = RvCtx_SetListElements(context_, object, attribute, type, value.bytes.data(), 1,
                                     RV_END_OFFSET, 1);
    } else {
      status = RvCtx_SetValue(context_, object, attribute, type, value.bytes.data(), 1, 1u);
    }
    return dts_api_error(status, context_);
  }
  // An RV_ANY attribute has no type of its own, so the type found by the conversion is stored.
  const RvTypeCode stored = type == RV_ANY ? value.type : type;
  if ((stored == RV_STRING || stored == RV_TEXT) && column.type.encoding == RV_UTF16) {
    status = RvCtx_SetValue(context_, object, attribute, RV_ENCODED_TYPE(stored, RV_UTF16),
                            value.bytes.data(), 0);
  } else if (stored == RV_TEXT && !value.bytes.empty() &&
             std::strlen(value.bytes.c_str()) + 1 < value.bytes.size()) {
    // A value that holds byte 0 is no C string: it is set as the bytes of its elements.
    status = RvCtx_SetValue(context_, object, attribute, stored, "", 0);
    if (RV_SUCCEEDED(status)) {
      status = RvCtx_SetListElements(context_, object, attribute, stored, value.bytes.data(),
                                     static_cast<uint32_t>(value.bytes.size() - 1), 0, 1);
    }
  } else {
    status = RvCtx_SetValue(context_, object, attribute, stored, value.bytes.data(), 0);
  }
  return dts_api_error(status, context_);
}

int DTSloader::CheckElementCount(size_t c, const Value& value, RvOid object) {
  const Column& column = columns_[c];
  const RvTypeCode type = column.type.basic;
  // A max_elements of 0 means no limit. Media are left out because a row replaces them as a whole
  // instead of adding one element.
  if (column.type.max_elements == 0 || !RvTypeIsList(type) || is_media(type)) return kSuccess;
  uint32_t count = 0;
  if (type == RV_STRING_LIST) {
    if (value.kind != Value::Kind::kValue && value.kind != Value::Kind::kNullOfType) {
      return kSuccess;
    }
    const PendingStringList& list = string_lists_[c];
    // As ApplyColumn counts them: a continued list that had none begins with a null element.
    count = static_cast<uint32_t>(list.elements.size()) + (list.object == 0 ? 1 : 0);
  } else {
    if (value.kind != Value::Kind::kValue) return kSuccess;
    if (const int status = dts_api_error(
            RvCtx_GetDimension(context_, object, column.attribute, 0, &count), context_)) {
      return status;
    }
  }
  std::string warning;
  // Tests the length that the list would have with this row: with 3 elements present it asks about
  // 4. The caller has written nothing yet, so the refusal costs only this row.
  if (!dts_too_many_elements(column.type, count + 1, static_cast<int>(c), warning)) {
    return kSuccess;
  }
  RecordWarning("%s", warning.c_str());
  return kInvalidValue;
}

int DTSloader::FlushStringLists() {
  for (size_t c = 0; c < string_lists_.size(); ++c) {
    PendingStringList& list = string_lists_[c];
    if (!list.dirty) continue;
    // Holds pointers into the elements, with nullptr for a null element. They are needed only
    // during the call, and the elements must not change until it returns.
    std::vector<const char*> pointers;
    pointers.reserve(list.elements.size());
    for (const StringElement& element : list.elements) {
      pointers.push_back(element.is_null ? nullptr : element.bytes.data());
    }
    const RvTypeCode type = columns_[c].type.encoding == RV_UTF16
                                ? RV_ENCODED_TYPE(RV_STRING_LIST, RV_UTF16)
                                : RvTypeCode{RV_STRING_LIST};
    if (const int status = dts_api_error(
            RvCtx_SetValue(context_, list.object, columns_[c].attribute, type, pointers.data(), 1,
                           static_cast<uint32_t>(pointers.size())),
            context_)) {
      return status;
    }
    // The elements are kept on purpose. If a row after a commit continues the same object, it adds
    // to them and the next flush sets the complete list again; clearing them here would lose the
    // earlier part.
    list.dirty = false;
  }
  return kSuccess;
}

// Previous_object_ and the pending lists survive the commit, so an object whose rows straddle two
// transactions is still continued.
int DTSloader::EndTransactionIfFull() {
  if (rows_in_transaction_ < rows_per_transaction_) return kSuccess;
  if (const int status = FinishTransaction()) return status;
  rows_in_transaction_ = 0;
  return dts_api_error(RvCtxStartTransaction(context_, kLoadPriority), context_);
}

// Commits, or aborts under parseOnly.
int DTSloader::FinishTransaction() {
  RvConnectionState state = RV_STATE_INITED;
  RvCtxGetConnectionState(context_, &state);
  // Without an open transaction there is nothing to commit or abort, and this counts as success.
  if (state != RV_STATE_TRANSACTION) return kSuccess;
  // Lists first, then the check, as in StoreRow: the last object of the transaction has had no
  // following row to trigger either.
  if (const int status = FlushStringLists()) return status;
  if (const int status = CheckRowObjects()) return status;
  // A failure here concerns the rows of the transaction, which the message names.
  const DtsLines lines = std::exchange(transaction_lines_, DtsLines{});
  if (parameters_.load) {
    const sts_status status = RvCtxCommitTransaction(context_, nullptr, nullptr);
    if (status == RAVONEL_SUCCESS) {
      // Loaded_ runs over the whole file, so it replaces the earlier figure rather than being
      // added to it.
      committed_.rows = loaded_;
      // Zero means that no row was stored in this transaction, for example because all its lines
      // were empty; the last line of an earlier commit then stands.
      if (lines.last != 0) committed_.last_line = lines.last;
    } else if (sts_is_connection_lost(status)) {
      // If the connection breaks during the commit, it is unknown whether the server kept the
      // rows, so they are recorded apart. With 200 rows committed and 300 loaded, 100 are
      // unanswered.
      committed_.unanswered = lines;
      committed_.unanswered_rows = loaded_ - committed_.rows;
    }
    return dts_api_error(status, context_, lines);
  }
  return dts_api_error(RvCtxAbortTransaction(context_), context_, lines);
}

int DTSloader::OnEnd() {
  // Comes before the report, so a failed last commit is returned as the error and no summary of
  // success is set.
  if (const int status = FinishTransaction()) return status;
  // A file with only empty lines has no discarded rows and still succeeds. In a run that only
  // parses, loaded_ counts the rows that were accepted, although their transactions were aborted.
  if (loaded_ == 0 && discarded_ > 0) {
    // A file whose every row was refused loaded nothing: that is no success, whatever the report.
    // The failure's report puts the file before the first line, which the warnings follow.
    const std::string warnings = BuildWarningBuffer();
    return dts_set_message(kInvalidContent,
                           "Nothing was loaded: all %d rows were discarded.\n%s%sLoaded Rows:     "
                           "%8d\nDiscarded Rows:  %8d\nEmpty Lines:     %8d\nField Names:     "
                           "%8d\nTotal Lines:     %8d\n",
                           discarded_, warnings.c_str(), warnings.empty() ? "" : "\n", loaded_,
                           discarded_, empty_, parameters_.fieldName ? 1 : 0,
                           csv_scanner().lines());
  }
  if (report_) {
    const std::string warnings = BuildWarningBuffer();
    dts_set_message(kSuccess,
                    "%s%sLoaded Rows:     %8d\nDiscarded Rows:  %8d\nEmpty Lines:     %8d\n"
                    "Field Names:     %8d\nTotal Lines:     %8d\n",
                    warnings.c_str(), warnings.empty() ? "" : "\n", loaded_, discarded_, empty_,
                    parameters_.fieldName ? 1 : 0, csv_scanner().lines());
  }
  return kSuccess;
}

}  // namespace rv::dts
