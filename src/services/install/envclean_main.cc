// rv_envclean [1]: removes the machine-wide settings of the installation.

#include <optional>
#include <string>
#include <vector>

#include "install_settings.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return rv::envclean_main(arguments);
}
