// The main function of a program that runs as a system service.

#pragma once

#include <functional>
#include <span>
#include <stop_token>
#include <string>

namespace rv {

struct ServiceProgram {
  std::string name;  // of the unit
  std::string display_name;
  std::string description;

  // Receives the arguments behind the switch; false ends the program with status 1. May be empty.
  std::function<bool(std::span<char*> arguments)> serviceProcessParameters;
  // Does the work until `stop` is requested, and returns the exit status.
  std::function<int(std::stop_token stop)> worker;
  // Called on another thread for SIGTERM and SIGINT, possibly before the worker has begun. It must
  // make the worker return; when it is empty, the shell requests the worker's stop.
  std::function<void()> stop;
};

// A first argument that begins with '-' or '/' is a switch. "install" writes a systemd unit file
// that starts the program at boot with the present RAVONEL_ variables, and "remove" deletes it;
// neither starts or stops anything. The unit goes to /etc/systemd/system, or to the first directory
// of SYSTEMD_UNIT_PATH. With "console" or no switch the worker runs in the foreground.
int service_shell_main(int argc, char** argv, const ServiceProgram& program);

}  // namespace rv
