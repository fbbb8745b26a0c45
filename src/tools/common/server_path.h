// File paths that the tools and the console send to a server, which opens them on its own host
// and in its own working directory.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/status.h"

namespace rv {

// Whether `host` is absent, or names a host whose addresses are all this machine's.
bool names_this_host(const std::optional<std::string>& host);

// The path as the server has to be given it. A relative path is made whole from the caller's
// directory for a server on this host, and refused for one on another host, with
// ADM-F-RELATIVEPATH and its arguments. Raw partitions and paths that begin with an environment
// variable are the server's to read, and go as they are.
sts_status server_path(const std::optional<std::string>& host, std::string_view text,
                       std::string& path);

// The text of that refusal, without the status's name.
std::string relative_path_refusal(const std::optional<std::string>& host, std::string_view text);

}  // namespace rv
