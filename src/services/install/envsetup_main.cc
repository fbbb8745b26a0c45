// rv_envsetup <installation directory>: writes the machine-wide settings of an installation.

#include <cstdio>
#include <filesystem>
#include <string>

#include "install_settings.h"

int main(int argc, char** argv) {
  // The whole command line is the directory, blanks included.
  std::string home;
  for (int i = 1; i < argc; ++i) home += (i > 1 ? " " : "") + std::string(argv[i]);
  if (home.empty()) {
    std::fputs("rv_envsetup <installation directory>\n", stdout);
    return 1;
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(home, error);
  if (!error) home = absolute.lexically_normal().string();
  while (home.size() > 1 && home.ends_with('/')) home.pop_back();
  return rv::envsetup_main(home);
}
