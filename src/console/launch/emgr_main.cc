// rv_emgr [-ravonel_home DIR]: opens the administration console.

#include "console/launch/java_launch.h"

int main() { return rv::run_java_launcher("rvLaunchEmgr"); }
