#include "console/launch/java_launch.h"

#include <cstdio>
#include <filesystem>

#include "platform/dynamic_library.h"
#include "platform/system.h"
#include "runtime/environment.h"
#include "runtime/files.h"
#include "runtime/msglog.h"
#include "runtime/text.h"

namespace rv {
namespace {

constexpr char kJvmLibrary[] = "libjvm.so";
constexpr char kConsoleLibrary[] = "libravonelEMGR.so";

void note(std::string_view text) { msglog_putmsg(nullptr, text); }

// The console library in the lib directory beside the program's own, by its full path: a bare
// name is looked up on the search path of whatever makes the call, which an interposed loader
// (a sanitizer's) changes. Without that file, the bare name and the usual search.
std::string console_library() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return kConsoleLibrary;
  const fs::path beside = program.parent_path().parent_path() / "lib" / kConsoleLibrary;
  return fs::exists(beside, error) ? beside.string() : std::string(kConsoleLibrary);
}

std::vector<std::string> elements_of(std::string_view list) {
  std::vector<std::string> elements;
  for (const std::string_view element : split(list, ':')) {
    if (!element.empty()) elements.emplace_back(element);
  }
  return elements;
}

// RAVONEL_DLL_PATH, unless its last element lacks the virtual machine.
std::vector<std::string> from_setting() {
  const std::optional<std::string> value = rvs_getenv_registry("RAVONEL_DLL_PATH");
  if (!value) return {};
  std::vector<std::string> directories = elements_of(*value);
  if (directories.size() > 1 && !ft_filexists(directories.back() + "/" + kJvmLibrary)) {
    note("JVM PATH is undefined\n");
    return {};
  }
  return directories;
}

// The virtual machine of the Java runtime's home.
std::vector<std::string> from_java_home() {
  const std::optional<std::string> home = getinJreRegistryKey("JavaHome");
  if (!home) return {};
  const std::string server = *home + "/lib/server";
  if (ft_filexists(server + "/" + kJvmLibrary)) return {server};
  const std::string client = *home + "/lib/client";
  if (!ft_filexists(client + "/" + kJvmLibrary)) note("JRE PATH is undefined\n");
  return {client};
}

std::vector<std::string> built_in() {
  const std::string prefix = RAVONEL_INSTALL_PREFIX;
  return {prefix + "/bin", prefix + "/java/jre/bin", prefix + "/java/jre/lib/server"};
}

}  // namespace

std::vector<std::string> java_library_directories() {
  std::vector<std::string> directories = from_setting();
  if (!directories.empty()) return directories;
  note("RAVONEL_DLL_PATH is undefined or incorrect\n");
  directories = from_java_home();
  if (!directories.empty()) return directories;
  note("JRE JVM not found\n");
  return built_in();
}

int run_java_launcher(const char* launcher) {
  const std::vector<std::string> directories = java_library_directories();
  std::string path;
  for (const std::string& directory : directories) path += directory + ":";
  path += get_environment_variable("PATH").value_or("");
  if (path.ends_with(':')) path.pop_back();
  rvs_setenv("PATH", path);

  std::string error;
  const DynamicLibrary jvm =
      DynamicLibrary::open(directories.back() + "/" + kJvmLibrary, /*global=*/true, error);
  if (!jvm) {
    std::fprintf(stdout, "%s\n", error.c_str());
    return 1;
  }
  const DynamicLibrary console = DynamicLibrary::open(console_library(), /*global=*/false, error);
  if (!console) {
    std::fprintf(stdout, "%s\n", error.c_str());
    return 1;
  }
  const auto run = reinterpret_cast<int (*)()>(console.symbol(launcher, error));
  if (!run) {
    std::fprintf(stdout, "%s\n", error.c_str());
    return 1;
  }
  const int result = run();
  std::fflush(stdout);
  return result;
}

}  // namespace rv
