// The lines that bound the generated region of a class source, and the scans that find them.
//
// Everything outside the region belongs to the user and survives every regeneration; the region
// itself is always written whole. Existing sources may end their lines with CR LF: the tests look
// only at the start of a marker, and user lines are copied as they stand.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rv {

inline constexpr std::string_view kBeginMarker = "// BEGIN Ravonel SDL Generated Code";
inline constexpr std::string_view kEndMarker = "// END of Ravonel SDL Generated Code";
inline constexpr std::string_view kGuardLine =
    "// DO NOT MODIFY UNTIL THE 'END of Ravonel SDL Generated Code' MARK BELOW";
// The pair that older tools wrote, replaced by the current one when Java and PHP files merge.
inline constexpr std::string_view kOldBeginMarker = "// BEGIN rv_odl generated code";
inline constexpr std::string_view kOldEndMarker = "// END of rv_odl generated code";

inline constexpr std::string_view kPythonBeginMarker = "# BEGIN Ravonel SDL Generated Code";
inline constexpr std::string_view kPythonEndMarker = "# END of Ravonel SDL Generated Code";
inline constexpr std::string_view kPythonGuardLine =
    "# DO NOT MODIFY UNTIL THE 'END of Ravonel SDL Generated Code' MARK BELOW";
inline constexpr std::string_view kPythonImportsBegin =
    "# BEGIN Ravonel SDL Generated Code for imports";
inline constexpr std::string_view kPythonImportsEnd =
    "# END Ravonel SDL Generated Code for imports";

// The Eiffel pairs, one for each section ("accessors", "inheritance", "ancestor", "redefine", "end"
// and "create").
std::string eiffel_begin_marker(std::string_view section);
std::string eiffel_end_marker(std::string_view section);
inline constexpr std::string_view kEiffelGuardLine =
    "-- DO NOT MODIFY UNTIL THE 'END of Ravonel SDL generation' MARK BELOW";

// The lines of a text, each with its line feed (the last may have none).
class LineReader {
 public:
  explicit LineReader(std::string_view text, size_t from = 0) : text_(text), next_(from) {}

  std::optional<std::string_view> next();
  // Where the next line starts.
  size_t position() const { return next_; }

 private:
  std::string_view text_;
  size_t next_;
};

// The line without its leading blanks and tabs starts with the marker.
bool line_starts_with(std::string_view line, std::string_view marker);

// The scan of the "//" sources: the end of the first line whose text from its first "//" on starts
// with the marker, or nothing when no line does. A marker after code on its line counts.
std::optional<size_t> find_slash_marker(std::string_view text, std::string_view marker);

}  // namespace rv
