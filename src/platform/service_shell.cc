#include "platform/service_shell.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string_view>

#include "platform/daemon.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

constexpr char kBootTargetDirectory[] = "multi-user.target.wants";

fs::path unit_directory() {
  const char* variable = std::getenv("SYSTEMD_UNIT_PATH");
  const std::string_view list = variable ? variable : "";
  const std::string_view first = list.substr(0, list.find(':'));
  return first.empty() ? "/etc/systemd/system" : first;
}

std::string unit_word(std::string_view text) {
  std::string word = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') word += '\\';
    if (c == '%') word += '%';
    word += c == '\n' ? "\\n" : std::string(1, c);
  }
  return word + '"';
}

void write_unit(std::ostream& out, const ServiceProgram& program) {
  out << "# " << program.description << "\n\n[Unit]\nDescription=" << program.display_name
      << "\nAfter=network.target\n\n[Service]\nExecStart="
      << unit_word(fs::read_symlink("/proc/self/exe").string()) << " -console\n";
  for (char** variable = environ; *variable; ++variable) {
    if (std::string_view(*variable).starts_with("RAVONEL_")) {
      out << "Environment=" << unit_word(*variable) << '\n';
    }
  }
  // Database servers that a service has started outlive it.
  out << "KillMode=process\nRestart=on-failure\n\n[Install]\nWantedBy=multi-user.target\n";
}

std::error_code install_unit(const ServiceProgram& program, const fs::path& unit) {
  std::ofstream out(unit);
  if (out) write_unit(out, program);
  if (!out.flush()) return {errno, std::generic_category()};

  const fs::path link = unit.parent_path() / kBootTargetDirectory / unit.filename();
  std::error_code error;
  fs::create_directories(link.parent_path(), error);
  if (!error) fs::remove(link, error);
  if (!error) fs::create_symlink(fs::absolute(unit), link, error);
  return error;
}

std::error_code remove_unit(const fs::path& unit) {
  std::error_code error;
  fs::remove(unit.parent_path() / kBootTargetDirectory / unit.filename(), error);
  if (!error && !fs::remove(unit, error) && !error) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  return error;
}

int report(const ServiceProgram& program, const fs::path& unit, const char* done,
           std::error_code error) {
  if (error) {
    std::fprintf(stderr, "%s not %s: %s: %s\n", program.display_name.c_str(), done, unit.c_str(),
                 error.message().c_str());
    return EXIT_FAILURE;
  }
  std::printf("%s %s: %s\n", program.display_name.c_str(), done, unit.c_str());
  return EXIT_SUCCESS;
}

int run(const ServiceProgram& program, std::span<char*> arguments) {
  if (program.serviceProcessParameters && !program.serviceProcessParameters(arguments)) {
    return EXIT_FAILURE;
  }
  raise_process_limits();
  std::stop_source stop;
  const StopSignalThread signals([&](StopSignal) {
    if (program.stop) {
      program.stop();
    } else {
      stop.request_stop();
    }
  });
  return program.worker(stop.get_token());
}

}  // namespace

int service_shell_main(int argc, char** argv, const ServiceProgram& program) {
  const std::span<char*> arguments(argv + 1, argv + argc);
  if (arguments.empty() || (arguments[0][0] != '-' && arguments[0][0] != '/')) {
    return run(program, arguments);
  }
  const auto given = [&](const char* word) { return strcasecmp(arguments[0] + 1, word) == 0; };
  const fs::path unit = unit_directory() / (program.name + ".service");
  if (given("console")) return run(program, arguments.subspan(1));
  if (given("install")) return report(program, unit, "installed", install_unit(program, unit));
  if (given("remove")) return report(program, unit, "removed", remove_unit(unit));
  std::fprintf(stderr, "Usage: %s [-console | -install | -remove]\n", program.name.c_str());
  return EXIT_FAILURE;
}

}  // namespace rv
