// Shared libraries loaded at run time.

#pragma once

#include <memory>
#include <optional>
#include <string>

namespace rv {

class DynamicLibrary {
 public:
  // `global` makes the library's symbols visible to the libraries loaded after it. On failure the
  // library is empty and `error` holds the loader's text.
  static DynamicLibrary open(const std::string& path, bool global, std::string& error);

  DynamicLibrary() = default;
  DynamicLibrary(DynamicLibrary&&) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&&) noexcept;
  ~DynamicLibrary();

  explicit operator bool() const { return handle_ != nullptr; }

  // Null, with the loader's text in `error`, when the library has no such symbol.
  void* symbol(const std::string& name, std::string& error) const;

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

// A symbol of the program or of any library loaded with `global`; null when there is none.
void* global_symbol(const std::string& name);

// The absolute path, with symbolic links followed, of the program or loaded library whose code or
// data holds `address`; none when the loader cannot tell.
std::optional<std::string> loaded_file_of(const void* address);

}  // namespace rv
