// Names of databases, and the text by which a user points at one.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/status.h"

namespace rv {

inline constexpr size_t kMaxDatabaseNameLength = 31;
inline constexpr size_t kMaxUserNameLength = 31;

// How the client library's tools that ask for a password describe their -d and -p options.
inline constexpr std::string_view kLoginOptionsHelp =
    "    -d, --database=... Database [<user>:]<dbname>[@<host>[:<port>]]\n"
    "                       alternative syntax for IPv6 <host>[/<port>] or by\n"
    "                       enclosing the IP address in square brackets\n"
    "    -p, --passwd       Allow the user to authenticate with a username/password.\n"
    "                       - if the '-p' option is used, it will be assumed that\n"
    "                         the current system user is known from the database,\n"
    "                         but a password will be asked.\n"
    "                       - if the '-p' option is not used, Ravonel <user> is used\n"
    "                         for username, and a password will be asked.\n"
    "                       - if the user is not defined and the '-p' option is not\n"
    "                         used, it will be assumed that the current system user\n"
    "                         is known from the database, and does not need password.\n";

// A database's name becomes part of file names, so every way in checks it here. sts::OK,
// CFG-F-DBNAMETOOLONG, or CFG-F-INVDATABASENAME unless it begins with a letter and has none of
// / \ : @, blanks and control characters.
sts_status check_database_name(std::string_view name);

struct DatabaseAddress {
  std::string database;  // empty when the text names none
  std::optional<std::string> host;
  std::optional<std::string> user;
  uint16_t port = 0;  // of the host's port monitor; 0 when the text names none
};

// Splits "[<user>:]<dbname>[@<host>[:<port>]]". The port may also follow a '/', and an IPv6 host
// stands in square brackets. SS-E-IVINTNUM for a bad port, SS-F-BADPARAM for any other fault.
sts_status scan_db_qualified_name(std::string_view text, DatabaseAddress& address);

}  // namespace rv
