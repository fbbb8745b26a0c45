// rv_user: manages the users of a database that has access control.

#include <cstdio>
#include <cstdlib>

#include "rpc/calls/base.h"
#include "rpc/calls/users.h"
#include "runtime/password.h"
#include "runtime/sysinfo.h"
#include "tools/common/front_end.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

// Shared by the commands below, so that an option has the same letter and long name in each of
// them.
constexpr OptionSpec kUser = {'u', "username", kRequired};
constexpr OptionSpec kReadOnly = {'r', "read-only"};
constexpr OptionSpec kReadWrite = {'w', "read-write"};
constexpr OptionSpec kAdministrator = {'a', "administrator"};

// By the number of the privilege.
constexpr std::string_view kPrivilegeLetters = "rwa";
// The position is the privilege's number, here as in kPrivilegeLetters and kPrivilegeWords: 0 is
// 'r', 1 is 'w' and 2 is 'a'. A change to one of the three tables has to be made in all of them.
constexpr const char* kPrivilegeNames[] = {"Data Read Only", "Data Read Write", "Administrator"};
constexpr const char* kPrivilegeWords[] = {"Read only permission", "Read write permission",
                                           "Administrator privilege"};

// The column widths of 32, 16 and 16 are those that print_user writes.
constexpr std::string_view kListHeader =
    "Username                        :Privileges      :Authentication  :\n";

// A connection to a database that has access control.
class SecuredConnection : public ToolConnection {
 public:
  explicit SecuredConnection(tool_options& options) : ToolConnection(options) {
    uint32_t stream = 0;
    NameField name;
    uint32_t ignored;
    if (rvs_user_enum_ctx(*this, &stream, &name, &ignored, &ignored) == sts::rvs::NOSECURITY) {
      tool_print("Error: Security is not enabled for database %s\n", options.database);
      throw ToolExit{EXIT_FAILURE};
    }
  }
};

// `drop` uses the pointer after its temporary GivenOptions is gone, so the text must not belong to
// that object.
const char* required_user(const GivenOptions& given) {
  if (!given.has('u')) tool_fail("Error: No username specified\n");
  return given.argument('u');
}

std::string user_or_own(const CommandLine& command, const GivenOptions& given) {
  // The -u option comes first, then the user of the general login options, and last the user that
  // the process runs as. process_username() is evaluated whenever -u is missing, even if a login
  // user then wins.
  return given.has('u') ? given.argument('u') : command.options.user.value_or(process_username());
}

// `letters` begins with that of the default.
uint32_t privilege_of(const GivenOptions& given, std::string_view letters) {
  // Turns the chosen letter into its position in kPrivilegeLetters. Without an option, "rwa"
  // yields 'r' and so 0, while "wra" yields 'w' and so 1. Each letter passed has to occur in
  // kPrivilegeLetters, or the result is no valid index.
  return static_cast<uint32_t>(kPrivilegeLetters.find(static_cast<char>(given.last_of(letters))));
}

// The option's value, or else the answer to a prompt.
std::string password_of(const GivenOptions& given, int letter, std::string_view user,
                        PasswordPrompt prompt) {
  if (given.has(letter)) return given.argument(letter);
  const std::optional<std::string> answer = rvs_getuserpwd(user, prompt);
  // An empty line is an answer, but an empty answer at the end of the input is not. Without the
  // test for the end, the loop in `add` would go on prompting forever.
  if (!answer || (answer->empty() && std::feof(stdin))) tool_fail("Error: No password given\n");
  return *answer;
}

void print_user(std::string_view name, uint32_t privilege, std::string_view authentication) {
  tool_print("%-32s:%-16s:%-16s:\n", name,
             privilege < std::size(kPrivilegeNames) ? kPrivilegeNames[privilege] : "?",
             authentication);
}

void add(const CommandLine& command) {
  // Letter 'p' is listed twice so that both --password and --passwd are accepted; the code below
  // sees just the one letter.
  const GivenOptions given =
      command.parse({kUser,
                     {'p', "password", kRequired},
                     {'p', "passwd", kRequired},
                     kReadOnly,
                     kReadWrite,
                     kAdministrator,
                     {'s', "system"}},
                    "Usage: %s [OPTIONS] %s -u <user> [-p <pswd>] {-r|-w|-a} [-sh]\n"
                    "  -u, --user=...      Username\n"
                    "  -p, --passwd=...    Password (not safe)\n"
                    "  -r, --read-only     Read only permission\n"
                    "  -w, --read-write    Read write permission\n"
                    "  -a, --administrator Administrator privilege\n"
                    "  -s, --system        System user (no password needed)\n"
                    "  -h, --help\t    Display this help and exit\n");
  const char* user = required_user(given);
  // Checked before any prompt, because an empty password is what makes a system user and the two
  // options contradict each other.
  if (given.has('s') && given.has('p')) tool_fail("Error: Cannot set password for System User\n");
  // Stays empty with -s, since the loop is then never entered, and it is passed on that way.
  std::string password;
  // Without a password the user would be a system user.
  while (!given.has('s') &&
         (password = password_of(given, 'p', user, PasswordPrompt::kOfUserConfirmed)).empty()) {
    tool_write("Database Users cannot be added without password\n\n");
    // An empty password from the command line would be the same on the next round, so the command
    // ends here. At a prompt the user may try again.
    if (given.has('p')) throw ToolExit{EXIT_FAILURE};
  }
  const uint32_t privilege = privilege_of(given, "rwa");
  // The connection is made only now, so none is held open while a password is being typed. It
  // lasts until the end of this statement.
  tool_require(rvs_add_user_ctx(SecuredConnection(command.options), nullptr, user, privilege,
                                password.c_str()));
  command.confirm("Database %s user %s added with %s\n", user, kPrivilegeWords[privilege]);
}

void drop(const CommandLine& command) {
  const char* user = required_user(command.parse({kUser},
                                                 "Usage: %s [OPTIONS] %s -u <user> [-h]\n"
                                                 "  -u, --user=...  Username\n"
                                                 "  -h, --help\tDisplay this help and exit\n"));
  // The status is kept rather than passed straight to tool_require, so that INVUSER can be told
  // apart first.
  const sts_status status = rvs_drop_user_ctx(SecuredConnection(command.options), nullptr, user);
  // The one refusal that the user causes, told as the tool's other errors are.
  if (status == sts::rvs::INVUSER) {
    tool_fail("Error: Cannot drop user %s: it is the user that this command runs as\n", user);
  }
  tool_require(status);
  command.confirm("Database %s user %s dropped\n", user);
}

void info(const CommandLine& command) {
  const GivenOptions given =
      command.parse({kUser, {'p', "password", kRequired}, {'p', "passwd", kRequired}},
                    "Usage: %s [OPTIONS] %s -u <user> [-p <pswd>] [-h]\n"
                    "  -u, --user=...   Username\n"
                    "  -p, --passwd=... User Password (not safe)\n"
                    "  -h, --help\t Display this help and exit\n");
  // Without -u this shows the caller's own user, but a password is needed in that case too.
  const std::string user = user_or_own(command, given);
  const std::string password = password_of(given, 'p', user, PasswordPrompt::kOfUser);
  uint32_t privilege = 0;
  tool_require(rvs_get_user_info_ctx(SecuredConnection(command.options), nullptr, user.c_str(),
                                     password.c_str(), &privilege));
  tool_write(kListHeader);
  // The call returns only the privilege, so the authentication column is left blank. `list` is the
  // command that fills it.
  print_user(user, privilege, "");
}

void grant(const CommandLine& command) {
  const GivenOptions given = command.parse({kUser, kReadOnly, kReadWrite, kAdministrator},
                                           "Usage: %s [OPTIONS] %s -u <user> {-r|-w|-a} [-h]\n"
                                           "  -u, --user=...      Username\n"
                                           "  -r, --read-only     Read only permission\n"
                                           "  -w, --read-write    Read write permission\n"
                                           "  -a, --administrator Administrator privilege\n"
                                           "  -h, --help\t    Display this help and exit\n");
  const char* user = required_user(given);
  // Read-write is the default here, unlike in `add`, where it is read-only: `grant -u x` alone
  // gives "Read write permission".
  const uint32_t privilege = privilege_of(given, "wra");
  tool_require(
      rvs_grant_user_priv_ctx(SecuredConnection(command.options), nullptr, user, privilege));
  command.confirm("Database %s user %s granted %s\n", user, kPrivilegeWords[privilege]);
}

void change_password(const CommandLine& command) {
  const GivenOptions given =
      command.parse({kUser, {'o', "oldpasswd", kRequired}, {'p', "passwd", kRequired}},
                    "Usage: %s [OPTIONS] %s -u <user> [-o <opswd>] [-p <npswd>] [-h]\n"
                    "  -u, --username=...   Username\n"
                    "  -o, --oldpasswd=...  Old password (not safe)\n"
                    "  -p, --passwd=...     New password (not safe)\n"
                    "  -h, --help           Display this help and exit\n");
  const std::string user = user_or_own(command, given);
  // The old password is asked for before the new one, so answers piped in must come in that order.
  // Here -p is the new password, while in `info` it is the current one.
  const std::string old_password = password_of(given, 'o', user, PasswordPrompt::kOldOfUser);
  const std::string new_password = password_of(given, 'p', user, PasswordPrompt::kNewOfUser);
  tool_require(rvs_set_passwd_ctx(SecuredConnection(command.options), nullptr, user.c_str(),
                                  old_password.c_str(), new_password.c_str()));
  command.confirm("Database %s user %s updated\n", user);
}

void list(const CommandLine& command) {
  command.parse({}, "Usage: %s [OPTIONS] %s\n  -h, --help      Display this help and exit\n");
  const SecuredConnection server(command.options);
  tool_print_list_title(command.options, server, "users");
  for (uint32_t stream = 0;;) {
    // Noted before the call, which moves `stream` on from 0. The heading is thus printed once, and
    // only after a first user has been read.
    const bool is_first = stream == 0;
    NameField name{};
    uint32_t privilege = 0;
    uint32_t is_system_user = 0;
    const sts_status status =
        rvs_user_enum_ctx(server, &stream, &name, &privilege, &is_system_user);
    // The regular end of the list, so it is tested before tool_require sees the status.
    if (status == sts::rvs::ENDOFSTREAM) return;
    tool_require(status);
    if (is_first) tool_write(kListHeader);
    print_user(name.view(), privilege, is_system_user ? "System user" : "Database user");
  }
}

// Some commands have two names for one handler, such as `drop` and `remove`; kCommandList shows
// these on one line.
constexpr ToolCommand kCommands[] = {
    {"add", add},
    {"remove", drop},
    {"drop", drop},
    {"info", info},
    {"describe", info},
    {"grant", grant},
    {"password", change_password},
    {"passwd", change_password},
    {"list", list},
};

constexpr std::string_view kCommandList = R"(
    add                Add a user
    drop|remove        Remove a user
    info|describe      User Info
    grant              Change user privilege
    password|passwd    Change user password
    list               List users
)";

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  using namespace rv;
  return tool_main(argc, argv,
                   {"User Manager", GlobalOptions::kDatabaseAndWait, kCommands, kCommandList});
}
