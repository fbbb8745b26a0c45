/*
 * Decides whether a host is this machine and, from that, whether a relative path can be completed
 * here or has to be refused for a server elsewhere.
 */
#include "tools/common/server_path.h"

#include <algorithm>
#include <vector>

#include "platform/file.h"
#include "platform/socket.h"
#include "runtime/files.h"
#include "runtime/partition.h"
#include "runtime/sysinfo.h"
#include "runtime/text.h"

namespace rv {

bool names_this_host(const std::optional<std::string>& host) {
  if (!host || equal_ignoring_case(*host, SysInfoNodeName())) return true;
  const std::vector<IpAddress> addresses = resolve_host(*host);
  const std::vector<IpAddress> own = resolve_host(SysInfoNodeName());
  const auto is_local = [&](const IpAddress& address) {
    return address.is_loopback() || std::ranges::count(own, address) > 0;
  };
  // One address elsewhere is enough to make the host remote. The test for empty is needed because
  // all_of is true for no addresses, which would make an unresolved name local.
  return !addresses.empty() && std::ranges::all_of(addresses, is_local);
}

sts_status server_path(const std::optional<std::string>& host, std::string_view text,
                       std::string& path) {
  // Set before any test, so after a refusal `path` holds the text as it was given.
  path = text;
  if (path.empty() || ft_isanabsolutepath(path) || is_raw_partition(path) || path[0] == '$') {
    return sts::OK;
  }
  if (!names_this_host(host)) return sts::adm::RELATIVEPATH;
  path = resolved_path(path);
  return sts::OK;
}

std::string relative_path_refusal(const std::optional<std::string>& host, std::string_view text) {
  return sts_format(sts_getmsg(sts::adm::RELATIVEPATH)->text, text, host.value_or(""));
}

}  // namespace rv
