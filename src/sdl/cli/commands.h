// The rv_sdl command line: global options, then one action with its own options.

#pragma once

#include <optional>
#include <string>

namespace rv {

class SDLManager;

// The whole program; returns the exit status.
int sdl_main(int argc, char** argv);

// The usage of a topic on standard error: 1 the program, 4 stubgen, 5 parse.
void sdl_usage(const char* program, int topic);

// The outcome text of a finished operation.
std::string sdl_summary_text(const SDLManager& session, const std::string& file_name,
                             const std::optional<std::string>& log_text, const char* header,
                             const char* counted_verb, const char* file_verb);

}  // namespace rv
