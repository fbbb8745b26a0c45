// The source patchers: how an existing Java, PHP or Python class stub is rewritten when its class
// is generated again.
//
// The generator owns three things in such a file: the declaration head that names its package,
// namespace or imports, the superclass in the class head, and the region between the generated-code
// markers. Everything else is the user's and is copied as it stands. A merge works on the whole
// old text and produces the whole new one; the update then replaces the file, keeping the old text
// as "<path>_1", and touches nothing when the merge fails.

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

struct SdlLog;

enum class PatcherVariant { kJava, kPhp, kPython };

// A character scanner over an old source that copies, or drops, the white space and comments that
// it skips and hands out one token at a time: a run of identifier characters (at most
// kMaxTokenLength) or a single other character. Inside a comment only its closing mark counts.
class SourcePatcher {
 public:
  static constexpr size_t kMaxTokenLength = 512;

  // Reads `old_text` from `from` on, counting lines from `first_line`, and copies into `out`.
  SourcePatcher(PatcherVariant variant, std::string_view old_text, size_t from, int first_line,
                std::string& out);

  // The next token, or nothing at the end of the text. The token is not written.
  std::optional<std::string> NextToken(bool copy);
  // Makes `c` the next character read. Only one can be pending.
  void PushBack(int c);
  // Writes the pending character, which stays pending.
  void FlushPending();

  // Where the text not yet read starts, the pending character aside.
  size_t position() const { return position_; }
  int line() const { return line_; }

 private:
  static constexpr int kEnd = -1;

  int Read();
  void Write(std::string_view text, bool copy) {
    if (copy) out_ += text;
  }
  bool IsFirst(int c) const;
  bool IsFurther(int c) const;

  const PatcherVariant variant_;
  const std::string_view old_;
  size_t position_;
  int line_;
  std::string& out_;
  int pending_ = kEnd;
  bool pending_valid_ = false;
};

// Writes the fresh generated region, from the line after the BEGIN marker to the END marker.
using SectionWriter = std::function<bool(std::string& out)>;

struct MergeRequest {
  SdlLog& log;
  std::string class_name;                 // simple
  std::vector<std::string> superclasses;  // simple names, in schema order (Python)
  std::vector<std::string> imports;       // the superclasses' modules, which are imported (Python)
  std::string superclass;  // what follows `extends`, or the Python class's only superclass
  std::optional<std::string> package;  // or namespace
  std::string file_name;               // named in messages
  SectionWriter write_section;
};

bool MergeJavaClassFile(const MergeRequest& request, std::string_view old_text, std::string& out);
bool MergePhpClassFile(const MergeRequest& request, std::string_view old_text, std::string& out);
bool MergePythonClassFile(const MergeRequest& request, std::string_view old_text, std::string& out);

using Merge = bool (*)(const MergeRequest&, std::string_view, std::string&);

// Rewrites the file at `path` through the merge, keeping its old text as "<path>_1". On any
// failure the file and its former backup stay as they were. `request.file_name` names the file in
// the merge's messages.
bool UpdateClassFile(Merge merge, const MergeRequest& request, const std::string& path);

}  // namespace rv
