/*
 * Holds the one table of known configuration keys, with the type, default, limits, unit and source
 * of each, and the lookups on it. The reader uses a row to check and convert a line, the editor to
 * find a key and write it in its table spelling. A new setting therefore starts as a row here.
 */
#include <algorithm>

#include "runtime/config.h"
#include "runtime/text.h"

namespace rv {
namespace {

using enum cfg_key::Type;
using enum cfg_key::Unit;
using enum cfg_key::Source;

// Marks a limit that a row does not set; for numbers the reader then falls back to the 32-bit
// range. Defaults and limits are in the row's own unit, so 16384 for CACHESIZ means pages. A
// default may lie outside the limits: MAXWQLEN accepts 0 as well as 50 and up. A row marked
// kEnvironment is refused in a file as an unknown key.
constexpr std::nullopt_t kAny = std::nullopt;

// clang-format off
constexpr cfg_key kKeys[] = {
    // name              type      default  minimum maximum  unit
    {"NAME",             kString,  "",      kAny,   kAny},
    {"PATH",             kString,  "",      kAny,   kAny},
    {"PAGESIZ",          kInteger, "8",     2,      60,      kKilobytes},
    {"CACHESIZ",         kInteger, "16384", 1250,   kAny,    kPages},
    {"MINWQLEN",         kInteger, "6",     0,      kAny,    kPages},
    {"MAXWQLEN",         kInteger, "0",     50,     kAny,    kPages},
    {"OUTPAGES",         kInteger, "0",     0,      kAny,    kPages},
    {"PINLISTSIZ",       kInteger, "64",    32,     kAny,    kPages},
    {"MINPAGEFILL",      kReal,    "0.5",   0,      1},
    {"AUTOCOLLECT",      kInteger, "1",     kAny,   kAny},
    {"AUTOCOLLECTFREQ",  kInteger, "43",    5,      360},
    {"AUTOEXTEND",       kInteger, "1",     kAny,   kAny},
    {"AUTORESTART",      kInteger, "0",     kAny,   kAny},
    {"DATEXTENDSIZ",     kInteger, "10",    4,      256,     kMegabytes},
    {"DATFULLINIT",      kInteger, "0",     0,      kAny},
    {"DATINITSIZ",       kInteger, "20",    20,     256,     kMegabytes},
    {"DATINMEMORY",      kInteger, "0",     0,      kAny},
    {"DATIODIRECT",      kInteger, "0",     kAny,   kAny},
    {"DBG_FLAGS",        kInteger, "0",     0,      1048575},
    {"FIXCHKDOP",        kInteger, "0",     0,      1024},
    {"MAXBKPLOGFILES",   kInteger, "7",     1,      256},
    {"MAXSQLDOP",        kInteger, "0",     0,      1024},
    {"MAXSQLTHRDPOOL",   kInteger, "0",     0,      2048},
    {"MAXSRVLOGFILES",   kInteger, "7",     1,      32},
    {"MEMORYTRANS",      kInteger, "0",     kAny,   kAny},
    {"NFSDEVICES",       kFlag,    "0",     0,      1},
    {"OBJTABCLRFREQ",    kInteger, "34",    3,      120},
    {"OBJTABCLRLEVEL",   kInteger, "0",     10,     90},
    {"OBJTABLESIZ",      kInteger, "0",     4,      131072,  kMegabytes},
    {"PORTS",            kRange,   "0-0",   0,      65535},
    {"PREFETCHERS",      kFlag,    "1",     0,      1},
    {"SECURITY",         kInteger, "0",     kAny,   kAny},
    {"TCPKEEPALIVE",     kInteger, "0",     kAny,   kAny},
    {"RVS_TRACE",        kInteger, "0",     kAny,   kAny,    kNone, kEnvironment},
    {"RVS_LOG_FACILITY", kInteger, "0",     kAny,   kAny,    kNone, kEnvironment},
    {"RPC_LOG",          kInteger, "0",     kAny,   kAny,    kNone, kEnvironment},
    {"RPC_TRACE",        kInteger, "0",     kAny,   kAny,    kNone, kEnvironment},
    {"RPC_DEBUG",        kInteger, "0",     kAny,   kAny,    kNone, kEnvironment},
};
// clang-format on

}  // namespace

const cfg_key* cfg_find_key(std::string_view name) {
  // Case is ignored, and the pointer leads into the constant table, so it stays valid and nobody
  // frees it. Callers use the row's name from then on, which gives a key one spelling in the
  // parsed table.
  const cfg_key* found = std::ranges::find_if(
      kKeys, [&](const cfg_key& key) { return equal_ignoring_case(key.name, name); });
  return found == std::end(kKeys) ? nullptr : found;
}

std::optional<int64_t> cfg_get_default_ivalue(std::string_view key) {
  const cfg_key* row = cfg_find_key(key);
  int64_t value;
  // A default that is not an integer gives no value, just as an unknown key does.
  if (!row || aocatoint64(row->default_value, value) != ParseResult::kOk) return std::nullopt;
  return value;
}

std::optional<int64_t> cfg_get_min_ivalue(std::string_view key) {
  const cfg_key* row = cfg_find_key(key);
  // An empty result means either an unknown key or a key without this limit; cfg_find_key tells
  // them apart.
  return row ? row->minimum : std::nullopt;
}

std::optional<int64_t> cfg_get_max_ivalue(std::string_view key) {
  const cfg_key* row = cfg_find_key(key);
  return row ? row->maximum : std::nullopt;
}

}  // namespace rv
