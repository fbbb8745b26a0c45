// rv_datafile: shows what a datafile holds, without a server.

#include "diagnostics/datafile/commands.h"

namespace rv {
namespace {

constexpr ToolCommand kCommands[] = {
    {"info", datafile_cmd_info}, {"analyze", datafile_cmd_analyze}, {"fix", datafile_cmd_fix}};

constexpr std::string_view kCommandList = R"(
    info               Retrieve information from the datafile header
    analyze            Analyze the datafile content
)";

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  using namespace rv;
  return tool_main(argc, argv,
                   {"Datafile Analyzer", GlobalOptions::kDiagnostic, kCommands, kCommandList});
}
