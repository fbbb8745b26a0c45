// The CSV value setters' conversions: the text of one field into the value that the client
// library stores, checked whole before anything is stored.
//
// A number converts only when all of its text (trailing blanks aside) does and it fits its type;
// otherwise the row is invalid, with the warning "Not valid numeric input for ...". A numeric must
// fit the precision and scale of its attribute, a string or a text its maximum size, and a char
// field holds one character: a row with a value that its attribute would refuse, or cut, is
// invalid too. Texts decode their backslash escapes; a UTF-16 column turns each "\uXXXX" into one
// unit.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dts/options.h"
#include "ravonel/ravonel.h"
#include "runtime/time.h"

namespace rv::dts {

struct ColumnType {
  RvOid attribute = 0;
  RvTypeCode basic = 0;
  RvCharacterEncoding encoding = RV_ASCII;
  bool nullable = false;
  // What the attribute takes, as the client library checks it: a string, a text or each string of
  // a list of at most `max_size` characters, bytes of at most `max_size` bytes, a list of at most
  // `max_elements` elements (0 for any), and numerics of this precision and scale (0 and 0 for
  // those of an attribute that names none).
  uint32_t max_size = 0;
  uint32_t max_elements = 0;
  uint32_t precision = 0, scale = 0;
};

struct StringElement {
  bool is_null = false;
  std::string bytes;  // with its terminator
};

struct Value {
  enum class Kind {
    kValue,       // `bytes` holds the value, or `count` list elements
    kNull,        // the value RV_NULL
    kNullOfType,  // the type with a null value: a NULL string, an empty list
    kEmptyField,  // a field without a token: see DTSloader
    kUnchanged,   // "null" for a type that has no null of its own
  };
  Kind kind = Kind::kValue;
  RvTypeCode type = 0;
  std::string bytes;
  uint32_t count = 0;
  StringElement element;  // of a string list
};

// Reads the maximum size and element count, precision and scale of an attribute's type object into
// `type`; settings that it lacks stay 0.
void dts_read_value_limits(RvContext context, RvOid type_object, ColumnType& type);

// Whether a list that holds `count` elements is more than `type` takes; the warning then names the
// count.
bool dts_too_many_elements(const ColumnType& type, uint32_t count, int column,
                           std::string& warning);

// What a conversion found wrong in the row: the row is discarded.
inline constexpr int kInvalidValue = -1;

class ValueConverter {
 public:
  // `directory` is the CSV file's, for fields that name files.
  void configure(const ImportParameters& parameters, std::string directory) {
    parameters_ = &parameters;
    directory_ = std::move(directory);
  }

  // 0, kInvalidValue with `warning`, or a status that stops the load (message set). `column` is
  // the field's 0-based position.
  int Convert(const std::string& column_name, const ColumnType& type, int token,
              const std::string& text, int column, int line, Value& value, std::string& warning);

  // Warnings of values that were converted, but not to what their text may have meant, since the
  // last call: a local time that the clocks skip. The row is stored all the same.
  std::vector<std::string> TakeNotes() { return std::exchange(notes_, {}); }

  // The stored form of a key field, as the index compares it.
  int ConvertKey(const std::string& column_name, const ColumnType& type, int token,
                 const std::string& text, int column, int line, Value& value,
                 std::string& warning) {
    return Convert(column_name, type, token, text, column, line, value, warning);
  }

 private:
  int ConvertScalar(const ColumnType& column_type, RvTypeCode type, int token, std::string text,
                    int column, int line, Value& value, std::string& warning);
  void NoteSkippedLocalTime(const rvs_time_fields& fields, const char* normalised, int column);
  int ReadFile(const std::string& column_name, RvTypeCode type, const std::string& text,
               Value& value);

  const ImportParameters* parameters_ = nullptr;
  std::string directory_;
  std::vector<std::string> notes_;
};

// The conversions, apart for their tests. Each returns false for text that does not convert whole.
bool dts_parse_integer(std::string_view text, int64_t minimum, int64_t maximum, int64_t& value);
bool dts_parse_long(std::string_view text, int64_t& value);
bool dts_parse_double(std::string_view text, char decimal_symbol, double& value);
bool dts_hex_to_bytes(std::string_view text, std::string_view prefix, std::string& bytes);
std::string dts_unescape(std::string_view text);
RvTimestamp dts_extract_date(std::string_view text, const CsvFormat& format);
bool dts_is_date_text(std::string_view text, const CsvFormat& format);
// Hours, minutes, seconds and microseconds of a time text: fields from the left, a fraction
// scaled by its digits, AM and PM applied.
struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, microsecond = 0;
};
TimeOfDay dts_extract_time(std::string_view text, char delimiter);

}  // namespace rv::dts
