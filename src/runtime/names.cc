/*
 * Checks database names and splits the text by which a user points at a database. The two are
 * separate: splitting does not apply the name rules. The splitter cuts at the '@' first, takes
 * user and database from the left side, and leaves host and port to scan_host.
 */
#include "runtime/names.h"

#include <algorithm>
#include <utility>

#include "runtime/text.h"

namespace rv {
namespace {

constexpr size_t npos = std::string_view::npos;

// Takes an unsigned char so that bytes from 0x80 up, as in UTF-8, do not compare as less than a
// blank.
bool is_forbidden_in_name(unsigned char c) {
  constexpr unsigned char kDelete = 0x7F;
  return c <= ' ' || c == kDelete || std::string_view(R"(/\:@)").find(c) != npos;
}

// Where the host ends: before a ']', the last '/', or the one ':' of a name. An IPv6 address holds
// several ':', so without brackets or a '/' it is all host.
size_t host_end(std::string_view text, bool bracketed) {
  if (bracketed) return text.find(']');
  if (const size_t slash = text.rfind('/'); slash != npos) return slash;
  const size_t colon = text.find(':');
  return colon == text.rfind(':') ? colon : npos;
}

// "<host>[:<port>]", "<host>/<port>" or "[<host>]:<port>"
sts_status scan_host(std::string_view text, DatabaseAddress& address) {
  const bool bracketed = text.starts_with('[');
  const size_t end = host_end(text, bracketed);
  if (bracketed && end == npos) return sts::ss::BADPARAM;
  address.host = bracketed ? text.substr(1, end - 1) : text.substr(0, end);
  if (address.host->empty()) return sts::ss::BADPARAM;

  // In "[::1]:5000" end is 4, the bracket itself, so one more is skipped and the rest is ":5000".
  // In "::1/5000" end is 3 and the rest is "/5000".
  const std::string_view rest = end == npos ? "" : text.substr(end + (bracketed ? 1 : 0));
  if (rest.empty()) return sts::OK;
  if (rest[0] != ':' && rest[0] != '/') return sts::ss::BADPARAM;
  uint64_t port;
  if (aocstrtouint64(rest.substr(1), port, 0) != ParseResult::kOk ||
      !std::in_range<uint16_t>(port)) {
    return sts::ss::IVINTNUM;
  }
  address.port = static_cast<uint16_t>(port);
  return sts::OK;
}

}  // namespace

sts_status check_database_name(std::string_view name) {
  if (name.size() > kMaxDatabaseNameLength) return sts::cfg::DBNAMETOOLONG;
  if (name.empty() || !is_ascii_letter(name[0]) ||
      std::ranges::any_of(name, is_forbidden_in_name)) {
    return sts::cfg::INVDATABASENAME;
  }
  return sts::OK;
}

sts_status scan_db_qualified_name(std::string_view text, DatabaseAddress& address) {
  // Clears what an earlier call left. After a failure the address may hold the parts read so far.
  address = {};
  const size_t at = text.find('@');
  std::string_view database = text.substr(0, at);
  // The first ':' ends the user, and ":db" leaves the user unset. "a:b:c" leaves "b:c" as the
  // database, which the next check refuses.
  if (const size_t colon = database.find(':'); colon != npos) {
    if (colon > 0) address.user = database.substr(0, colon);
    database.remove_prefix(colon + 1);
  }
  if (database.find(':') != npos) return sts::ss::BADPARAM;
  address.database = database;
  if (at == npos) return sts::OK;
  return text.find('@', at + 1) == npos ? scan_host(text.substr(at + 1), address)
                                        : sts::ss::BADPARAM;
}

}  // namespace rv
