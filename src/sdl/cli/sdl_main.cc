/*
 * Hands the process arguments to sdl_main and returns its exit status.
 */
#include "sdl/cli/commands.h"

int main(int argc, char** argv) { return rv::sdl_main(argc, argv); }
