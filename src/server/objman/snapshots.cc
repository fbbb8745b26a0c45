/*
 * Keeps named snapshots as stored objects, found by name through a system dictionary. A snapshot's
 * logical time is the commit time of its object, so it is read back from the object and not from
 * the stored value. A new database gets the mutex object and the dictionary once; a later start
 * finds both by name and rebuilds the version locks and the count in memory from the stored
 * snapshots. After that, changes to the shared count wait for the commit of the transaction that
 * declares or undeclares.
 */
#include "server/objman/snapshots.h"

#include <array>
#include <cstdlib>
#include <limits>

#include "runtime/text.h"
#include "server/objman/classes.h"
#include "server/objman/environment.h"
#include "server/objman/object_access.h"
#include "server/objman/task.h"
#include "server/store/trees/system_dictionary.h"

namespace rv {
namespace {

constexpr oid_t kSnapshotClass = 13;
constexpr oid_t kMutexClass = 14;
constexpr std::string_view kMutexName = "VC_MUTEX";
constexpr std::string_view kDictionaryName = "RUR_VC_VERSIONS";
constexpr std::string_view kRawTimePrefix = " %LT% ";

// The value of a snapshot's object. Part of the datafile format.
struct StoredSnapshot {
  // At most 31 bytes of name, since `canonical` leaves room for a closing zero.
  std::array<uint8_t, 32> name{};  // padded with zeros
  rvs_timestamp declared;
};
static_assert(sizeof(StoredSnapshot) == 40);

// The dictionary key: names that differ only in case, or only after their first 31 bytes, are the
// same snapshot.
std::string canonical(std::string_view name) {
  return aoctoupper(terminated_text(text_bytes(name.substr(0, sizeof(StoredSnapshot::name) - 1))));
}

// Transactions that deal with snapshots take turns, by the write lock of this one object.
void take_turn(rur_task& task) {
  rur_obj_write(task, ObjectSpace::kGeneral, kMutexClass, task.env.vc.snapshot_mutex, {});
}

stime read_snapshot(rur_task& task, oid_t oid) {
  const ReadPin pin(task, rur_obj_pin_read(task, ObjectSpace::kGeneral, oid));
  // Checked before the load, so that another class's bytes are never taken for a snapshot.
  if (pin.header().class_id != kSnapshotClass) sts_raise(sts::rur::VCINVVENV);
  const auto stored = load<StoredSnapshot>(pin.data());
  return {std::string(terminated_text(stored.name)), rur_obj_commit_time(task, pin.get()),
          stored.declared};
}

sts_status unlock_raw_time(vc_manager& vc, const std::string& number, ltime& time) {
  // Base 0 also accepts hexadecimal: the name " %lt% 0x10" arrives here as "0X10" and gives 16.
  const unsigned long long value = std::strtoull(number.c_str(), nullptr, 0);
  if (value > std::numeric_limits<ltime>::max()) return sts::rur::NOSUCHSTIME;
  time = static_cast<ltime>(value);
  return adm_unlock_version(vc, time) ? sts::OK : sts::rur::NOSUCHSTIME;
}

}  // namespace

void vc_init_db(rur_task& task) {
  vc_manager& vc = task.env.vc;
  vc.snapshot_mutex = rur_obj_create(task, ObjectSpace::kGeneral, kMutexClass, {});
  sm_system_dict_bind(task, kRootDictionary, kMutexName, vc.snapshot_mutex);
  vc.snapshot_dictionary = sm_system_dict_make(task);
  sm_system_dict_bind(task, kRootDictionary, kDictionaryName, vc.snapshot_dictionary);
  vc_advance_horizon(vc);
}

void vc_load(rur_task& task) {
  vc_manager& vc = task.env.vc;
  const rur_stable_view view(task);
  vc.snapshot_mutex = sm_system_dict_lookup(task, kRootDictionary, kMutexName);
  vc.snapshot_dictionary = sm_system_dict_lookup(task, kRootDictionary, kDictionaryName);
  if (vc.snapshot_mutex == 0 || vc.snapshot_dictionary == 0) sts_raise(sts::rur::VCINVVENV);

  for (MIR_CURSOR cursor; sm_system_dict_enum(task, vc.snapshot_dictionary, cursor);) {
    const ltime time = read_snapshot(task, cursor.value).time;
    // Whatever the horizon is by now: nothing has been collected since the start.
    std::scoped_lock lock(vc.versions.clock);
    // A count, since snapshots declared in one transaction share its commit time; each of them
    // must be unlocked before that time is free.
    ++vc.versions.locks[time][static_cast<size_t>(VersionUse::kSnapshot)];
    ++vc.versions.snapshot_count;
  }
  // Only once every stored snapshot has its lock, or the horizon could pass versions they need.
  vc_advance_horizon(vc);
}

bool rur_stime_declare(rur_task& task, std::string_view name) {
  vc_manager& vc = task.env.vc;
  const std::string key = canonical(name);
  take_turn(task);
  // The turn taken above keeps another transaction from binding the same name between this look-up
  // and the bind.
  if (sm_system_dict_lookup(task, vc.snapshot_dictionary, key) != 0) return false;

  StoredSnapshot stored{.declared = rvs_time_get()};
  store_bytes(stored.name, 0, text_bytes(key));
  const oid_t oid = rur_obj_create(task, ObjectSpace::kGeneral, kSnapshotClass, bytes_of(stored));
  sm_system_dict_bind(task, vc.snapshot_dictionary, key, oid);
  // Left to the commit, so that an aborted declaration is never counted.
  task.tran->on_commit.push_back([&vc] {
    std::scoped_lock lock(vc.versions.clock);
    ++vc.versions.snapshot_count;
  });
  return true;
}

std::optional<stime> rur_stime_lookup(rur_task& task, std::string_view name) {
  const rur_stable_view view(task);
  // Only a transaction can take the write lock; without one, the stable view alone serves the
  // reading.
  if (task.tran) take_turn(task);
  const oid_t oid = sm_system_dict_lookup(task, task.env.vc.snapshot_dictionary, canonical(name));
  if (oid == 0) return std::nullopt;
  return read_snapshot(task, oid);
}

std::optional<stime> rur_stime_enum(rur_task& task, MIR_CURSOR& cursor) {
  const rur_stable_view view(task);
  if (task.tran) take_turn(task);
  if (!sm_system_dict_enum(task, task.env.vc.snapshot_dictionary, cursor)) return std::nullopt;
  return read_snapshot(task, cursor.value);
}

// `time` is 0 if no such name is bound, but a raw time that fits is left in it even when unlocking
// fails.
sts_status rur_stime_undeclare(rur_task& task, std::string_view name, ltime& time) {
  vc_manager& vc = task.env.vc;
  const std::string key = canonical(name);
  time = 0;
  if (key.starts_with(kRawTimePrefix)) {
    return unlock_raw_time(vc, key.substr(kRawTimePrefix.size()), time);
  }

  take_turn(task);
  const oid_t oid = sm_system_dict_unbind(task, vc.snapshot_dictionary, key);
  if (oid == 0) return sts::rur::NOSUCHSTIME;
  // Read before the delete, while the object can still give its commit time.
  time = read_snapshot(task, oid).time;
  rur_obj_delete(task, ObjectSpace::kGeneral, oid);
  // Unlocked any sooner, an abort or a crash would leave a snapshot whose versions are gone.
  task.tran->on_commit.push_back([&vc, time = time] {
    std::scoped_lock lock(vc.versions.clock);
    vc_unlock_version(vc, time, VersionUse::kSnapshot);
    --vc.versions.snapshot_count;
  });
  return sts::OK;
}

}  // namespace rv
