/*
 * Turns status codes into message text and system errors into status codes. A lookup goes from the
 * facility bits to a table, built in or added at run time, and from the number bits to a row;
 * whole_message then fills in the arguments and message_line cuts the result. The built-in tables
 * are constants, while the added ones are shared by all threads behind a mutex.
 */
#include "runtime/status.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace rv {
namespace {

constexpr uint32_t kSystemCallBit = 0x80000000;
constexpr uint32_t kSystemCallMask = 0xFFF;
// Counts the 15 built-in tables too, which leaves room for 17 added ones.
constexpr size_t kMaxTables = 32;

#define RV_FACILITY(number)
// status.h expands the same rows into constants, so a status and its text cannot drift apart. The
// severity is dropped here because messages take it from the status itself.
#define RV_STATUS(number, severity, name, text) {number, #name, text},

constexpr std::initializer_list<sts_message> kRavonel = {
#include "runtime/statuses/ravonel.def"
};
constexpr std::initializer_list<sts_message> kAdm = {
#include "runtime/statuses/adm.def"
};
constexpr std::initializer_list<sts_message> kCfg = {
#include "runtime/statuses/cfg.def"
};
constexpr std::initializer_list<sts_message> kDozi = {
#include "runtime/statuses/dozi.def"
};
constexpr std::initializer_list<sts_message> kMir = {
#include "runtime/statuses/mir.def"
};
constexpr std::initializer_list<sts_message> kNet = {
#include "runtime/statuses/net.def"
};
constexpr std::initializer_list<sts_message> kPm = {
#include "runtime/statuses/pm.def"
};
constexpr std::initializer_list<sts_message> kPmadm = {
#include "runtime/statuses/pmadm.def"
};
constexpr std::initializer_list<sts_message> kPortmon = {
#include "runtime/statuses/portmon.def"
};
constexpr std::initializer_list<sts_message> kRpc = {
#include "runtime/statuses/rpc.def"
};
constexpr std::initializer_list<sts_message> kRur = {
#include "runtime/statuses/rur.def"
};
constexpr std::initializer_list<sts_message> kRvs = {
#include "runtime/statuses/rvs.def"
};
constexpr std::initializer_list<sts_message> kRvsmon = {
#include "runtime/statuses/rvsmon.def"
};
constexpr std::initializer_list<sts_message> kRvx = {
#include "runtime/statuses/rvx.def"
};
constexpr std::initializer_list<sts_message> kSs = {
#include "runtime/statuses/ss.def"
};

constexpr sts_msgtable kBuiltInTables[] = {
    {sts::kFacility, "RAVONEL", kRavonel},
    {sts::adm::kFacility, "ADM", kAdm},
    {sts::cfg::kFacility, "CFG", kCfg},
    {sts::dozi::kFacility, "DOZI", kDozi},
    {sts::mir::kFacility, "MIR", kMir},
    {sts::net::kFacility, "NET", kNet},
    {sts::pm::kFacility, "PM", kPm},
    {sts::pmadm::kFacility, "PMADM", kPmadm},
    {sts::portmon::kFacility, "PORTMON", kPortmon},
    {sts::rpc::kFacility, "RPC", kRpc},
    {sts::rur::kFacility, "RUR", kRur},
    {sts::rvs::kFacility, "RVS", kRvs},
    {sts::rvsmon::kFacility, "RVSMON", kRvsmon},
    {sts::rvx::kFacility, "RVX", kRvx},
    {sts::ss::kFacility, "SS", kSs},
};

// Looks for a neighbouring pair whose first number is not below the second: 5, 5 and 7, 6 both
// stop the build. Tables added at run time do not pass through this check.
constexpr bool numbers_ascend(const sts_msgtable& table) {
  return std::ranges::adjacent_find(table.messages, std::greater_equal(), &sts_message::number) ==
         table.messages.end();
}
static_assert(std::ranges::all_of(kBuiltInTables, numbers_ascend),
              "two statuses of a facility have one number, or a row is out of order");

struct AddedTables {
  std::mutex mutex;
  std::vector<const sts_msgtable*> tables;
};

AddedTables& added_tables() {
  // Never destroyed: threads may still report while the process exits.
  static auto& added = *new AddedTables;
  return added;
}

// The built-in tables come first and need no lock. The result stays valid after the lock is
// released, even if the vector grows: it is the stored pointer to the caller's table, not to an
// element.
const sts_msgtable* find_table(uint32_t facility) {
  for (const sts_msgtable& table : kBuiltInTables) {
    if (table.facility == facility) return &table;
  }
  AddedTables& added = added_tables();
  const std::scoped_lock lock(added.mutex);
  const auto found = std::ranges::find(added.tables, facility, &sts_msgtable::facility);
  return found == added.tables.end() ? nullptr : *found;
}

// Compares the number alone, so a status with another severity still finds the row.
const sts_message* find_message(const sts_msgtable& table, sts_status status) {
  const auto found = std::ranges::find(table.messages, sts_number(status), &sts_message::number);
  return found == table.messages.end() ? nullptr : &*found;
}

const char* severity_label(sts_status status) {
  switch (sts_severity(status)) {
    case Severity::W:
      return "W";
    case Severity::E:
      return "E";
    case Severity::I:
      return "I";
    case Severity::F:
      return "F";
    // Success lands here, as do the values 5 to 7, which Severity does not name.
    default:
      return "Ne";
  }
}

SystemError system_error_of(sts_status status) {
  // The facility is everything above bit 15, so it still includes the system-call bit; the mask
  // removes that and leaves the call.
  return {static_cast<SystemCall>(sts_facility(status) & kSystemCallMask),
          static_cast<int>(sts_number(status))};
}

std::string system_call_message(sts_status status, sts_args args) {
  const SystemError error = system_error_of(status);
  // Only the first argument is used: "/data/x" gives " on /data/x", and no argument gives nothing.
  const std::string subject = args.empty() ? "" : sts_formatl(" on %s", args);
  return sts_format("-SS-F-SYSCALL, %s failed%s: %s", error.call_name(), subject, error.text());
}

std::string whole_message(const sts_msgtable* table, sts_status status, sts_args args) {
  // OK is the bare value 1, without the bit 15 that make_status sets, so it is answered before any
  // table is consulted. System calls come next, because their facility bits hold a call and not a
  // facility.
  if (status == sts::OK) return "-SS-Ne-NORMAL, Normal successful completion";
  if (status & kSystemCallBit) return system_call_message(status, args);
  const sts_message* message = table ? find_message(*table, status) : nullptr;
  if (!message) {
    // An unknown number in a known facility still shows the facility's name; without a table it is
    // NONAME. The code follows in hexadecimal.
    return sts_format("-%s-%s-NOMSG, Message number 0x%08X", table ? table->name : "NONAME",
                      severity_label(status), status);
  }
  return sts_format("-%s-%s-%s, %s", table->name, severity_label(status), message->name,
                    sts_formatl(message->text, args));
}

std::string message_line(const sts_msgtable* table, sts_status status, sts_args args) {
  std::string line = whole_message(table, status, args);
  if (line.size() > kMaxMessageLength) line.resize(kMaxMessageLength);
  return line;
}

}  // namespace

sts_status sts_from_system(SystemError error) {
  if (!error) return sts::OK;
  // For errno 2 the low 16 bits are 0x8014: bit 15, 2 << 3, and 4 for F. Bit 0 is clear, so
  // failed() holds, and sts_number gives the 2 back.
  return kSystemCallBit | make_status(static_cast<uint32_t>(error.call), error.number, Severity::F);
}

std::string sts_system_text(sts_status status) {
  if (status & kSystemCallBit) return system_error_of(status).text();
  return sts_msgl(status);
}

bool sts_add_msgtable(const sts_msgtable& table) {
  // Must run before the lock below is taken: find_table locks the same mutex, which is not
  // recursive. A built-in facility also returns true here, and its own table stays in force.
  if (find_table(table.facility)) return true;
  AddedTables& added = added_tables();
  const std::scoped_lock lock(added.mutex);
  if (std::size(kBuiltInTables) + added.tables.size() >= kMaxTables) return false;
  // Keeps only the address, hence the demand on the table's lifetime.
  added.tables.push_back(&table);
  return true;
}

const sts_message* sts_getmsg(sts_status status) {
  const sts_msgtable* table = find_table(sts_facility(status));
  return table ? find_message(*table, status) : nullptr;
}

std::string sts_msgl(sts_status status, sts_args args) {
  return message_line(find_table(sts_facility(status)), status, args);
}

std::string sts_msgl_from_tab(const sts_msgtable& table, sts_status status, sts_args args) {
  // The given table serves its own facility alone. When the facility matches but the row is
  // absent, the result is a NOMSG line, with no second look in the process's tables.
  if (table.facility != sts_facility(status)) return sts_msgl(status, args);
  return message_line(&table, status, args);
}

// The text is composed here, so whatever `args` refers to may go away once the constructor
// returns.
sts_error::sts_error(sts_status status, sts_args args)
    : status_(status), message_(sts_msgl(status, args)) {}

void sts_raisel(sts_status status, sts_args args) { throw sts_error(status, args); }

}  // namespace rv
