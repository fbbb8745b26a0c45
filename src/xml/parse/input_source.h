// Where the lexer reads a document from: an open file or a NUL-terminated text, block by block.
// Bytes come as they are; no character encoding and no line-end conversion is applied.

#pragma once

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

namespace rv {

class XmlInputSource {
 public:
  virtual ~XmlInputSource() = default;

  // The next block of the input; empty at the end, and from then on.
  virtual std::string_view Fill() = 0;
  // Whether reading failed before the end.
  virtual bool Failed() const { return false; }
};

// Reads an open file, which stays the caller's to close.
class XmlFileInput : public XmlInputSource {
 public:
  explicit XmlFileInput(FILE* file) : file_(file) {}
  std::string_view Fill() override;
  bool Failed() const override { return failed_; }

 private:
  static constexpr size_t kBlockSize = 64 * 1024;

  FILE* file_;
  std::unique_ptr<char[]> block_ = std::make_unique<char[]>(kBlockSize);
  bool at_end_ = false;
  bool failed_ = false;
};

// Reads a text up to its NUL, which must live as long as the input.
class XmlStringInput : public XmlInputSource {
 public:
  explicit XmlStringInput(const char* text) : text_(text) {}
  std::string_view Fill() override { return std::exchange(text_, {}); }

 private:
  std::string_view text_;
};

}  // namespace rv
