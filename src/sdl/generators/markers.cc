/*
 * Builds the Eiffel marker lines and scans source text for markers, one line at a time and through
 * views, without copying the text.
 */
#include "sdl/generators/markers.h"

namespace rv {

std::string eiffel_begin_marker(std::string_view section) {
  return "-- BEGIN generation of " + std::string(section) + " by Ravonel SDL";
}

std::string eiffel_end_marker(std::string_view section) {
  return "-- END of Ravonel SDL generation of " + std::string(section);
}

std::optional<std::string_view> LineReader::next() {
  if (next_ >= text_.size()) return std::nullopt;
  const size_t feed = text_.find('\n', next_);
  // The end lies one past the line feed, so the returned lines joined together give back the text
  // unchanged: "ab\ncd" ends at 3, then at 5.
  const size_t end = feed == std::string_view::npos ? text_.size() : feed + 1;
  const std::string_view line = text_.substr(next_, end - next_);
  next_ = end;
  return line;
}

bool line_starts_with(std::string_view line, std::string_view marker) {
  const size_t start = line.find_first_not_of(" \t");
  return start != std::string_view::npos && line.substr(start).starts_with(marker);
}

std::optional<size_t> find_slash_marker(std::string_view text, std::string_view marker) {
  LineReader lines(text);
  while (const std::optional<std::string_view> line = lines.next()) {
    const size_t slashes = line->find("//");
    if (slashes != std::string_view::npos && line->substr(slashes).starts_with(marker)) {
      // The reader has already moved past the matching line, so this is the offset of the text
      // after it.
      return lines.position();
    }
  }
  return std::nullopt;
}

}  // namespace rv
