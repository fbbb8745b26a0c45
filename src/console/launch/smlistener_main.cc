// rv_smlistener: the service that runs the listener through which remote consoles administer the
// databases of this host.

#include <cstdlib>

#include "console/launch/java_launch.h"
#include "platform/service_shell.h"

int main(int argc, char** argv) {
  rv::ServiceProgram program;
  program.name = "RAVONEL_SML";
  program.display_name = "RAVONEL SMListener";
  program.description = "Enables to execute administration tasks remotely on Ravonel databases";
  program.serviceProcessParameters = [](std::span<char*>) { return true; };
  program.worker = [](std::stop_token) { return rv::run_java_launcher("rvLaunchSML"); };
  // The listener runs inside the virtual machine until the process ends; a stop ends it.
  program.stop = [] { std::_Exit(0); };
  return rv::service_shell_main(argc, argv, program);
}
