/*
 * Reads the options of a repeating display and runs its loop. A command passes its own extra
 * options to the parser, keeps the result, and hands its display function to repeat(), which
 * pauses between rounds.
 */
#include "tools/common/refresh.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace rv {
namespace {

constexpr std::string_view kUsage = R"(Usage: %s [OPTIONS] %s [-r <n>] [-i <time>] [-wh]
  -r, --request=...  Number of requests before exiting (0 unlimited, default 4)
  -i, --interval=... Refresh interval in seconds (default 3)
  -w, --wide         Display for wide screen (120 columns)
  -h, --help         Display this help and exit
)";

}  // namespace

RefreshOptions parse_refresh_options(const CommandLine& command, std::vector<OptionSpec> more) {
  more.insert(more.end(), {{'r', "request", OptionSpec::Argument::kRequired},
                           {'i', "interval", OptionSpec::Argument::kRequired},
                           {'w', "wide"}});
  const GivenOptions given = command.parse(std::move(more), kUsage);
  // The defaults go through the same parser as given values, and kUsage states them too, so change
  // both together.
  const int32_t count = tool_parse_number(given.argument('r', "4"));
  if (count < 0) tool_fail("Error: Invalid request value\n");
  const int32_t seconds = tool_parse_number(given.argument('i', "3"));
  if (seconds < 1) tool_fail("Error: Invalid interval value\n");
  return {given, static_cast<uint32_t>(count), static_cast<uint32_t>(seconds)};
}

void RefreshOptions::repeat(const std::function<void(uint32_t)>& display) const {
  for (uint32_t done = 0; count == 0 || done < count; ++done) {
    // The pause comes before every round but the first, so 4 rounds at 3 seconds pause for 9
    // seconds and the command ends right after the last.
    if (done > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
    display(done + 1);
    tool_write("\n");
    if (std::fflush(stdout) != 0) return;  // nobody is reading any more
  }
}

}  // namespace rv
