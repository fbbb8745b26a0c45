#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <utility>

namespace rv {
namespace {

std::string loader_error() {
  const char* text = ::dlerror();
  return text ? text : "unknown error";
}

}  // namespace

DynamicLibrary DynamicLibrary::open(const std::string& path, bool global, std::string& error) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
  if (!handle) error = loader_error();
  return DynamicLibrary(handle);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_) ::dlclose(handle_);
}

void* DynamicLibrary::symbol(const std::string& name, std::string& error) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name.c_str());
  if (!address) error = loader_error();
  return address;
}

void* global_symbol(const std::string& name) { return ::dlsym(RTLD_DEFAULT, name.c_str()); }

std::optional<std::string> loaded_file_of(const void* address) {
  Dl_info info;
  if (!::dladdr(address, &info) || !info.dli_fname) return std::nullopt;
  char resolved[PATH_MAX];
  if (!::realpath(info.dli_fname, resolved)) return std::nullopt;
  return std::string(resolved);
}

}  // namespace rv
