// The parse driver: preprocesses an ODL file when RAVONEL_CPP names a command, parses it into a
// context and judges the result by the session's counters.

#pragma once

#include <optional>
#include <string>

namespace rv {

class OdlParseContext;
class SDLManager;

// 1 without errors or warnings; 2 with warnings only, accepted because no host is named or
// warnings are to be ignored; 0 otherwise, with the reason in the message buffer.
int odl_parse_file(OdlParseContext& context);

// Runs `command` on `input` into a new temporary file: its name, or nothing with the reason in
// the message buffer. The path reaches the command as one word that the shell does not interpret.
std::optional<std::string> odl_preprocess(const std::string& input, const std::string& command);

// A new, empty file under TMPDIR (or /tmp) that no one else can have made: its path, or nothing.
std::optional<std::string> sdl_make_temporary_file();

}  // namespace rv
