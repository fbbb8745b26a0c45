// rv_ois: shows how a database's schema objects are stored in its server.

#include "tools/rv_ois/inspector.h"

namespace rv {
namespace {

// Pairs each command word with its handler. "enum" is dispatched like the others, though
// kCommandList does not mention it.
constexpr ToolCommand kCommands[] = {
    {"schema", ois_cmd_schema},         {"class", ois_cmd_class},   {"index", ois_cmd_index},
    {"dictionary", ois_cmd_dictionary}, {"object", ois_cmd_object}, {"enum", ois_cmd_enum},
};

// Kept by hand beside kCommands, so a new command needs an entry in both.
constexpr std::string_view kCommandList = R"(
    schema             List schema internal object statistics
    class              List a class internal object statistics
    index              List an index internal object statistics
    dictionary         List a dictionary internal object statistics
    object             Show object information
)";

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  using namespace rv;
  // tool_main gets the command table and the help text; kDatabase matches the handlers, which all
  // work on one database.
  return tool_main(
      argc, argv,
      {"Object Inspection Services", GlobalOptions::kDatabase, kCommands, kCommandList});
}
