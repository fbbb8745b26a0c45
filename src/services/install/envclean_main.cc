// rv_envclean [1]: removes the machine-wide settings of the installation.

#include <optional>
#include <string>

#include "install_settings.h"

int main(int argc, char** argv) {
  std::optional<std::string> argument;
  if (argc > 1) argument = argv[1];
  return rv::envclean_main(argument);
}
