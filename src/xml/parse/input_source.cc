/*
 * Reads the file in fixed blocks; a short count ends the input for good, and ferror tells a read
 * error from the end.
 */
#include "xml/parse/input_source.h"

namespace rv {

std::string_view XmlFileInput::Fill() {
  if (at_end_) return {};
  const size_t got = fread(block_.get(), 1, kBlockSize, file_);
  if (got < kBlockSize) {
    at_end_ = true;
    failed_ = ferror(file_) != 0;
  }
  return {block_.get(), got};
}

}  // namespace rv
