// The texts of values in a CSV export: numbers, dates, timestamps and intervals under the export
// group's settings, and the pieces of media file names.

#pragma once

#include <string>
#include <string_view>

#include "dts/options.h"
#include "ravonel/ravonel.h"

namespace rv::dts {

// The name of a list type for the messages, "String List"; null for a type that is no list.
const char* list_type_name(RvTypeCode type);
// The extension of a media file of the type: "img", "ado", "vdo", "blb", else "txt".
const char* media_extension(RvTypeCode type);

// The date and timestamp formats of RvTimestampPrint for the group's settings.
std::string date_format(const CsvFormat& f);
std::string timestamp_format(const CsvFormat& f);

// A piece of a media file name: separators and control characters become '_'.
std::string safe_name_part(std::string_view text);

std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Empty when the value cannot be printed.
std::string numeric_text(const RvNumeric& value, char decimal_symbol);
std::string timestamp_text(const RvTimestamp& value, const std::string& format, bool utc);
std::string interval_text(const RvInterval& value);

}  // namespace rv::dts
