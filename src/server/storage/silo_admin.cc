// Adding, removing and resizing datafiles.

#include <algorithm>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "runtime/config.h"
#include "runtime/environment.h"
#include "runtime/msglog.h"
#include "runtime/partition.h"
#include "server/storage/silo.h"

namespace rv {
namespace {

constexpr uint32_t kMinSiloPages = 10;
constexpr uint64_t kKilo = 1024;

// Keeps a server event untriggered for as long as it lives.
class Operation {
 public:
  // Made once the admin lock is held and before the layout lock in `sm_silo_make` and
  // `sm_silo_modify_size`. Since destruction runs in reverse, the layout lock is free by the time
  // the event triggers, on whichever return path.
  Operation(SM_CTX& sm, ServerEvent event) : event_(sm.events[event]) { event_.untrigger(); }
  ~Operation() { event_.trigger(); }

 private:
  const RVX_EVENT& event_;
};

// Changes only the state in memory, which `check_removal` and `sm_link_silos` go by; `store_state`
// changes the one on disk. The callers decide which comes first.
void set_state(SM_CTX& sm, Silo& silo, SiloState state) {
  std::scoped_lock lock(sm.space_mutex);
  silo.state = state;
}

// Must not be called under the space lock: the header write syncs, and the sync lock is taken
// before the space lock.
void store_state(Silo& silo, SiloState state) {
  silo.write_header([&](SM_SILO_HEADER& header) { header.dynamic.state = state; });
}

// Without the hook nothing is recorded and each save counts as done, so the callers need no case
// of their own for it.
sts_status save_configuration(SM_CTX& sm, const sm_silo_spec& spec) {
  return sm.options.save_configuration ? sm.options.save_configuration(spec) : sts::OK;
}

std::shared_ptr<Silo> find_silo(const SM_CTX& sm, const std::string& location) {
  for (auto& silo : sm_silos(sm)) {
    if (silo->is_at(location)) return silo;
  }
  return nullptr;
}

bool is_valid_capacity(uint32_t pages) { return pages >= kMinSiloPages && pages <= kMaxSiloPages; }

// The refusal's status says only which copy lacks room; the log names its device, what the
// datafile needs there and what is left.
sts_status check_room(SM_CTX& sm, Silo& silo, uint32_t pages) {
  // Widened before the multiplication, so that the product is formed in 64 bits. 1000 pages of
  // 8192 bytes come to 8000 KB.
  const uint64_t needed_kb = uint64_t{pages} * sm.page_size / kKilo;
  for (const SiloCopy& copy : silo.copies) {
    // A mirror that is not configured, or a copy that was dropped, has no file to ask for its
    // room.
    if (!copy.sound) continue;
    const uint64_t room = copy.file->room();
    // The division rounds down, so a part of a page does not count: 81919 bytes with pages of 8192
    // bytes hold 9 pages, and a request for 10 is refused.
    if (room / sm.page_size >= pages) continue;
    const bool mirror = &copy != &silo.copies[0];
    msglog_putmsg(
        sm.log, fmt::format("The datafile at {} cannot hold {} KB: the device of {}{} has "
                            "room for {} KB",
                            silo.copies[0].path, needed_kb, mirror ? "its mirror " : "", copy.path,
                            room / kKilo));
    return mirror ? sts::rur::INVMIRRORCAPACITY : sts::rur::INSUFDEVSPACE;
  }
  return sts::OK;
}

sts_status check_new_silo(const SM_CTX& sm, const sm_silo_spec& spec) {
  if (!is_valid_capacity(spec.pages)) return sts::rur::INVCAPACITY;
  const bool mirrored = !spec.mirror_location.empty();
  // Compares only with the datafiles in the list and the two locations with each other; what is on
  // disk is for `check_places`. An empty mirror location is not looked up, as it names no file.
  if (find_silo(sm, spec.location) ||
      (mirrored && (find_silo(sm, spec.mirror_location) ||
                    cfg_same_silo_path(spec.location, spec.mirror_location)))) {
    return sts::rur::FILEEXISTS;
  }
  return sts::OK;
}

// The datafile as the storage manager keeps it: its locations with their variables expanded, as
// a restart reads them from the configuration.
std::optional<sm_silo_spec> expanded(const sm_silo_spec& spec) {
  // Either location failing to expand fails the whole. The result carries no step: `create_silo`
  // marks its copy of the spec as given instead.
  const auto location = cfg_expand_siloname(spec.location);
  const auto mirror_location = cfg_expand_siloname(spec.mirror_location);
  if (!location || !mirror_location) return std::nullopt;
  return sm_silo_spec{*location, *mirror_location, spec.pages};
}

// A file at the place of a new copy that is not what a crash left of an addition or removal is
// refused before the configuration names the datafile, so that whatever a crash then leaves there
// is the addition's own. A raw partition is checked as it is taken.
sts_status check_places(SM_CTX& sm, const sm_silo_spec& spec) {
  const rass_options options = sm_file_options(sm);
  for (const std::string& location : {spec.location, spec.mirror_location}) {
    if (location.empty() || is_raw_partition(location)) continue;
    const std::string path = rur_datafile_path(sm.options.database, location);
    // A leftover passes, so that an addition can be repeated at the same place after a crash.
    if (sm.options.files->exists(path, options) && !sm_is_leftover(sm, path)) {
      // The status alone does not say which of the two locations was taken, so the path goes to
      // the log.
      msglog_putstss(sm.log, {sts_msg(sts::rur::FILECREATERR, path),
                              rass_status_text(sts::rur::FILEEXISTS, path)});
      return sts::rur::FILEEXISTS;
    }
  }
  return sts::OK;
}

void drop_line(SM_CTX& sm, sm_silo_spec line) {
  // Zero pages is the sign for the configuration hook to remove the line rather than write it. The
  // spec is taken by value so that the caller's own stays as it was.
  line.pages = 0;
  // A failure is only logged, since the files have been dealt with by now and the caller's outcome
  // does not depend on the line.
  if (const sts_status status = save_configuration(sm, line); failed(status)) {
    msglog_putstss(sm.log, {"The configuration still names the file at " + line.location +
                                ", which is not part of the database: remove its line",
                            sts_msg(status)});
  }
}

// Makes a datafile that is in the storage manager's list, but neither linked nor online yet. The
// configuration gets the locations as they were given, marked as being added until the files are
// made, so that a crash leaves no file that it does not name.
sts_status create_silo(SM_CTX& sm, const sm_silo_spec& given, bool configure) {
  const std::optional<sm_silo_spec> placed = expanded(given);
  if (!placed) return sts::rur::DEVNOTFOUND;
  // From here on `spec`, expanded, is for the files and the list, and `given` is for the
  // configuration.
  const sm_silo_spec& spec = *placed;
  if (const sts_status status = check_new_silo(sm, spec); failed(status)) return status;
  // Takes the lowest free number, so that of a removed datafile is used again: with 1, 2 and 4
  // taken, the new one is 3. The callers' layout lock keeps the number free until the list is
  // filled in below. The limit is tested first, so that the list is not read beyond `kMaxSilos`.
  uint32_t number = 1;
  while (number <= kMaxSilos && sm.silos[number]) ++number;
  if (number > kMaxSilos) return sts::rur::NOFILESAVAIL;

  sm_silo_spec line = given;
  line.step = cfg_silo_step::kAdding;
  if (configure) {
    if (const sts_status status = check_places(sm, spec); failed(status)) return status;
    if (const sts_status status = save_configuration(sm, line); failed(status)) return status;
  }
  const auto silo = std::make_shared<Silo>(sm, spec);
  // Unless everything is to be formatted at once, only the initial size is, capped by the
  // capacity. With pages of 8 KB and 16 MB to begin with, that is 2048 pages, but 1000 for a
  // datafile of 1000.
  const uint32_t initial_pages = sm.options.full_init
                                     ? spec.pages
                                     : std::min(spec.pages, sm_pages_in(sm, sm.options.initial_mb));
  // The datafiles of a new database may go where the configuration puts them; one that is added
  // later goes only into a directory that exists, so that a mistyped path fails.
  sts_status status = silo->create(number, sm_ring_checkpoint(sm), !configure);
  // Asks for the full capacity, though fewer pages may be formatted now. It has to follow
  // `create`, because the room is asked of the copies' open files.
  if (succeeded(status)) status = check_room(sm, *silo, spec.pages);
  if (succeeded(status)) status = silo->grow(initial_pages);
  // The mark is cleared in the configuration only after the files are complete. If this last save
  // fails, the files are deleted again like after any other failure.
  line.step = cfg_silo_step::kNone;
  if (succeeded(status) && configure) status = save_configuration(sm, line);
  if (failed(status)) {
    // The line stays marked while a file is left, for the next start to delete it.
    if (succeeded(silo->destroy()) && configure) drop_line(sm, line);
    return status;
  }
  msglog_putmsg(sm.log, "File at " + spec.location + " created");
  // Enters the list only now, so that a failure above has nothing to take out of it. Its header
  // still says kInitializing, by which `bring_new_silos_online` finds it.
  std::scoped_lock lock(sm.space_mutex);
  sm.silos[number] = silo;
  return sts::OK;
}

// The others name a new datafile before it takes any page.
void bring_new_silos_online(SM_CTX& sm) {
  sm_link_silos(sm);
  for (const auto& silo : sm_silos(sm)) {
    // Goes by the header, so that datafiles which are already online, or being emptied, are passed
    // over. One call serves a single addition as well as a whole new database.
    if (silo->header().dynamic.state != SiloState::kInitializing) continue;
    // The disk comes before memory here, so that the datafile is not in use while its header still
    // calls it initializing.
    store_state(*silo, SiloState::kOnline);
    set_state(sm, *silo, SiloState::kOnline);
  }
}

// Whether the other datafiles could take what this one holds.
sts_status check_removal(SM_CTX& sm, const Silo& silo) {
  // Held over the whole count, so that the states and maps of all datafiles are seen at one
  // moment. Nothing is reserved for the removal.
  std::scoped_lock lock(sm.space_mutex);
  if (silo.state != SiloState::kOnline) return sts::rur::INVFILESTATE;
  uint32_t others = 0;
  uint64_t room = 0;
  for (const auto& other : sm.silos) {
    if (!other || other.get() == &silo || other->state != SiloState::kOnline) continue;
    ++others;
    // What the file can still grow by, plus the free pages it has: a capacity of 1000 with 600
    // pages in the map, 50 of them free, gives 450.
    room += other->capacity - other->map.size() + other->map.free_count();
  }
  if (others == 0) return sts::rur::NOFILESAVAIL;
  // Only pages in use have to move: 500 in the map with 100 free need room for 400. With automatic
  // extension the room is not compared, but another online datafile is still required.
  const bool fits = sm.auto_extend || room >= silo.map.size() - silo.map.free_count();
  return fits ? sts::OK : sts::rur::OUTOFFILESPACE;
}

// A removal that fails before the file is empty leaves it online.
sts_status remove_silo(SM_CTX& sm, Silo& silo) {
  {
    // Held for the header steps only and released while the datafile is emptied, so that work that
    // needs the layout lock, such as growing the other datafiles, can go on meanwhile.
    std::scoped_lock layout(sm.layout_mutex);
    sm_drop_allocation_map(sm, silo);
    store_state(silo, SiloState::kEmptying);
  }
  sm_sync(sm);
  const sts_status status = sm.client.empty_silo(silo.number);

  std::scoped_lock layout(sm.layout_mutex);
  const SiloState state = succeeded(status) ? SiloState::kEmptied : SiloState::kOnline;
  store_state(silo, state);
  // Has to come before the linking below, which leaves out of the ring what is kEmptied in memory.
  // On failure both states return to online, undoing the one that `sm_silo_delete` set.
  set_state(sm, silo, state);
  if (failed(status)) return status;
  sm_link_silos(sm);
  return sm_finish_removal(sm, silo);
}

// Called under the admin lock, which the starts of a backup and of a removal also hold, so that
// neither can begin between this check and what the caller does next.
sts_status check_idle(const SM_CTX& sm) {
  if (sm.backup_running) return sts::rur::BACKUPACTIVE;
  return sm.destroy_running ? sts::rur::DESTROYACTIVE : sts::OK;
}

}  // namespace

void sm_use_configuration_file(sm_options& options) {
  // With this variable set, the hook stays as the caller left it.
  if (rvs_getenv_registry("RV_NOSYNCONF")) return;
  // The closure holds copies of the name and page size, so it does not depend on `options` staying
  // alive.
  options.save_configuration = [database = options.database,
                                page_kb = options.page_kb](const sm_silo_spec& spec) {
    if (spec.pages == 0) {
      const sts_status status = cfg_unsetconfig_silo(database, spec.location);
      // A line that is already gone is as good as removed, so that a removal can be repeated.
      return status == sts::cfg::NOSUCHPATH ? sts::OK : status;
    }
    const int64_t kb = int64_t{spec.pages} * page_kb;
    // Written in megabytes only when that loses nothing. With pages of 8 KB, 1024 pages are
    // written as 8 M, but 1000 pages as 8000 K.
    const bool in_mb = kb % 1024 == 0;
    return cfg_setconfig_silo(database, spec.location, spec.mirror_location, in_mb ? kb / 1024 : kb,
                              in_mb ? 'M' : 'K', spec.step);
  };
}

void sm_link_silos(SM_CTX& sm) {
  auto ring = sm_silos(sm);
  {
    std::scoped_lock lock(sm.space_mutex);
    std::erase_if(ring, [](const auto& silo) { return silo->state == SiloState::kEmptied; });
  }
  // Cuts the location to 95 characters. The array starts zeroed and its last byte is left alone,
  // so the name stays terminated, which `copy` does not see to.
  const auto device_of = [](const Silo& silo) {
    std::array<char, 96> device{};
    silo.copies[0].location.copy(device.data(), device.size() - 1);
    return device;
  };
  for (size_t i = 0; i < ring.size(); ++i) {
    // The size is added first because `i - 1` would wrap around at 0. In a ring of three, the
    // first has the third on its left and the second on its right; a lone datafile is its own
    // neighbour on both sides.
    const Silo& left = *ring[(i + ring.size() - 1) % ring.size()];
    const Silo& right = *ring[(i + 1) % ring.size()];
    const auto left_file = static_cast<int32_t>(left.number);
    const auto right_file = static_cast<int32_t>(right.number);
    const SM_SILO_DYNAMIC old = ring[i]->header().dynamic;
    // Spares the members whose neighbours stay the same a header write, which includes a sync.
    if (old.left_file == left_file && old.right_file == right_file) continue;
    ring[i]->write_header([&](SM_SILO_HEADER& header) {
      header.dynamic.left_file = left_file;
      header.dynamic.left_device = device_of(left);
      header.dynamic.right_file = right_file;
      header.dynamic.right_device = device_of(right);
    });
  }
}

sts_status sm_finish_removal(SM_CTX& sm, Silo& silo) {
  // The line names the files, marked, until the last of them is gone; otherwise the file stays,
  // emptied, for the next restart to try again.
  sm_silo_spec line = silo.spec();
  line.step = cfg_silo_step::kRemoving;
  if (const sts_status status = save_configuration(sm, line); failed(status)) {
    msglog_putsts(sm.log, status);
    return status;
  }
  {
    std::scoped_lock lock(sm.space_mutex);
    // Drops only the list's reference. The caller has to hold another, as `silo` is still used
    // below; the removal thread does so through its lambda.
    sm.silos[silo.number].reset();
  }
  if (const sts_status status = silo.destroy(); failed(status)) {
    msglog_putmsg(sm.log, "The removal of the file at " + line.location +
                              " is unfinished: the next start deletes what is left of it");
    return status;
  }
  drop_line(sm, line);
  return sts::OK;
}

void sm_end_interrupted_steps(SM_CTX& sm) {
  RassFileSystem& files = *sm.options.files;
  const rass_options options = sm_file_options(sm);
  // Takes the list and leaves it empty, so that a second call does not undo anything again.
  for (const sm_silo_spec& line : std::exchange(sm.interrupted_additions, {})) {
    msglog_putmsg(sm.log, "The addition of the file at " + line.location +
                              " was interrupted, and is undone: give rv_file add again");
    // Only a failed deletion clears this and so keeps the marked line for the next start. A file
    // that is missing, or that is not the addition's, does not hold the line back.
    bool gone = true;
    for (const std::string& location : {line.location, line.mirror_location}) {
      if (location.empty()) continue;
      const std::string path = rur_datafile_path(sm.options.database, location);
      if (!files.exists(path, options)) continue;
      // What else is at the place was there before the addition, which refused it; but a file
      // that a crash cut short in its header is the addition's. A partition stays as prepared.
      if (!sm_is_leftover(sm, path) &&
          (is_raw_partition(location) || sm_holds_datafile(sm, path))) {
        msglog_putmsg(sm.log,
                      "The file at " + path + " is not what the addition made, and stays as it is");
        continue;
      }
      const sts_status status = files.remove(path, options);
      if (succeeded(status)) {
        msglog_putmsg(sm.log, "File at " + location + " deleted");
        continue;
      }
      gone = false;
      msglog_putstss(sm.log, {"Failed to delete file at " + path + ": delete it, or start again",
                              rass_status_text(status, path)});
    }
    if (gone) drop_line(sm, line);
  }
  // Nothing is left on disk to delete here, so the line is all that goes.
  for (const sm_silo_spec& line : std::exchange(sm.vanished_removals, {})) {
    msglog_putmsg(sm.log, "The removal of the file at " + line.location +
                              " was interrupted once its files were deleted, and is finished: "
                              "its line leaves the configuration");
    drop_line(sm, line);
  }
}

sts_status sm_create_silos(SM_CTX& sm, std::span<const sm_silo_spec> specs) {
  if (specs.empty()) return sts::rur::NOFILES;
  std::scoped_lock layout(sm.layout_mutex);
  std::random_device entropy;
  // From 1 up to the largest signed 32-bit value, so neither zero nor negative when held as
  // signed.
  sm.system_id = std::uniform_int_distribution<uint32_t>(1, INT32_MAX)(entropy);
  for (const sm_silo_spec& spec : specs) {
    // A datafile that was being added or removed when the database was made anew is not made.
    if (spec.step != cfg_silo_step::kNone) {
      msglog_putmsg(sm.log, "The file at " + spec.location + " was being " +
                                (spec.step == cfg_silo_step::kAdding ? "added" : "removed") +
                                ", and is not made");
      drop_line(sm, spec);
      continue;
    }
    // Nothing is saved to the configuration, since the specs come from it. The first failure ends
    // the creation before any datafile is linked or online, and `serving` stays unset.
    if (const sts_status status = create_silo(sm, spec, false); failed(status)) return status;
  }
  bring_new_silos_online(sm);
  sm.serving = true;
  sm_start_settler(sm);
  return sts::OK;
}

sts_status sm_silo_make(SM_CTX& sm, const sm_silo_spec& spec) {
  // Waits for its turn, where deleting and resizing refuse with MODIFYACTIVE. The admin lock comes
  // before the layout lock throughout.
  std::scoped_lock admin(sm.admin_mutex);
  // Only a backup stands in the way: a removal that is under way does not stop an addition.
  if (sm.backup_running) return sts::rur::BACKUPACTIVE;
  const Operation operation(sm, ServerEvent::kSiloCreate);
  std::scoped_lock layout(sm.layout_mutex);
  const sts_status status = create_silo(sm, spec, true);
  if (succeeded(status)) bring_new_silos_online(sm);
  return status;
}

sts_status sm_silo_delete(SM_CTX& sm, const std::string& location) {
  const std::unique_lock admin(sm.admin_mutex, std::try_to_lock);
  if (!admin) return sts::rur::MODIFYACTIVE;
  if (const sts_status status = check_idle(sm); failed(status)) return status;
  const auto silo = find_silo(sm, location);
  if (!silo) return sts::rur::NOSUCHFILE;
  if (const sts_status status = check_removal(sm, *silo); failed(status)) return status;

  // The previous removal's thread has cleared `destroy_running`, or the check above would have
  // refused, so at most its last steps are waited for. It must be joined before its handle is used
  // again.
  sm.destroyer.join();
  // Outlasts the admin lock, which is released on return, and keeps backups and further removals
  // out until the thread is done.
  sm.destroy_running = true;
  set_state(sm, *silo, SiloState::kEmptying);
  sm.events[ServerEvent::kSiloDestroy].untrigger();
  const auto finish = [&sm](sts_status outcome) {
    // Cleared before the event is finished, so that whoever waits for the event can start the next
    // removal at once, as `sm_resume_removals` does.
    sm.destroy_running = false;
    sm_server_event_finish(sm.events, ServerEvent::kSiloDestroy, outcome);
  };
  // Success means only that the removal has started; its outcome comes with the event. The lambda
  // shares ownership of the datafile, which has to outlive its place in the list.
  const sts_status status = rvx_thread_make(
      sm.destroyer, "destroy_thread", 0, [&sm, silo, finish] { finish(remove_silo(sm, *silo)); });
  if (failed(status)) {
    // The header has not been touched yet, so the state in memory is all there is to restore. The
    // event ends with OK because the caller gets the failure as the return value.
    set_state(sm, *silo, SiloState::kOnline);
    finish(sts::OK);
  }
  return status;
}

void sm_resume_removals(SM_CTX& sm) {
  for (const auto& silo : sm_silos(sm)) {
    if (!std::exchange(silo->removal_interrupted, false)) continue;
    // Stays valid after the datafile has left the storage manager's list, as the list being looped
    // over still holds it.
    const std::string& location = silo->copies[0].location;
    msglog_putmsg(sm.log,
                  "The removal of the file at " + location + " was interrupted, and goes on");
    // One removal at a time, each finished before the start goes on.
    sts_status status = sm_silo_delete(sm, location);
    // Without the wait, the next round would find this removal still running and be refused with
    // DESTROYACTIVE.
    if (succeeded(status)) status = sm_server_event_wait(sm.events, ServerEvent::kSiloDestroy);
    if (failed(status)) {
      msglog_putstss(sm.log, {"The removal of the file at " + location + " is unfinished",
                              rass_status_text(status, location)});
    }
  }
}

sts_status sm_silo_modify_size(SM_CTX& sm, const std::string& location, uint32_t pages) {
  const std::unique_lock admin(sm.admin_mutex, std::try_to_lock);
  if (!admin) return sts::rur::MODIFYACTIVE;
  const Operation operation(sm, ServerEvent::kSiloModify);
  std::scoped_lock layout(sm.layout_mutex);
  const auto silo = find_silo(sm, location);
  if (!silo) return sts::rur::NOSUCHFILE;
  if (!is_valid_capacity(pages)) return sts::rur::INVCAPACITY;
  if (!sm_silo_is_online(sm, silo->number)) return sts::rur::INVFILESTATE;
  // Shrinking stops at the pages already in the file: one with 5000 of them can go from a capacity
  // of 20000 down to 5000, but not to 4999.
  if (pages < silo->header().extra.file_pages) return sts::rur::INVFILSIZMODIF;

  sm_silo_spec line = silo->spec();
  line.pages = pages;
  sts_status status = check_room(sm, *silo, pages);
  // Saved before the capacity changes, so that a failure leaves the datafile as it was.
  if (succeeded(status)) status = save_configuration(sm, line);
  if (failed(status)) return status;
  silo->capacity = pages;
  silo->write_header();
  // Otherwise only the limit moves, and the file itself keeps its size for now.
  return sm.options.full_init ? silo->grow(pages) : sts::OK;
}

sts_status sm_total_pages_after_resize(SM_CTX& sm, const std::string& location, uint32_t pages,
                                       uint64_t& total) {
  const auto resized = find_silo(sm, location);
  if (!resized) return sts::rur::DEVNOTFOUND;
  total = 0;
  // Only works out the sum, changing nothing: with capacities of 1000 and 2000, resizing the
  // second to 5000 gives 6000.
  for (const auto& silo : sm_silos(sm)) total += silo == resized ? pages : silo->capacity.load();
  return sts::OK;
}

sts_status sm_set_extend_size(SM_CTX& sm, uint32_t megabytes) {
  if (megabytes < sm.options.min_extend_mb || megabytes > sm.options.max_extend_mb) {
    return sts::rur::INVEXTENDSIZ;
  }
  const std::unique_lock admin(sm.admin_mutex, std::try_to_lock);
  if (!admin) return sts::rur::MODIFYACTIVE;
  if (const sts_status status = check_idle(sm); failed(status)) return status;
  sm.extend_mb = megabytes;
  // The size is kept even while automatic extension is off; only the message depends on it.
  if (sm.auto_extend) msglog_putsts(sm.log, sts::rur::AUTOEXTENDENA, megabytes);
  return sts::OK;
}

sts_status sm_memsilo_checkpoint(SM_CTX& sm) {
  if (!sm.options.in_memory) return sts::OK;
  if (!sm.events[ServerEvent::kMemoryCheckpoint].is_triggered()) return sts::rur::MEMCHKPTACTIVE;
  const Operation operation(sm, ServerEvent::kMemoryCheckpoint);
  // Comes first, so that commits still held back are part of the checkpoint.
  sm.client.flush_deferred_commits();
  sm_checkpoint_silos(sm);
  return sts::OK;
}

sts_status sm_claim_for_backup(SM_CTX& sm) {
  std::scoped_lock admin(sm.admin_mutex);
  const sts_status status = check_idle(sm);
  // Set under the same lock as the check, so that no removal can start in between. While it is
  // set, adding, deleting and changing the extension size are refused.
  if (succeeded(status)) sm.backup_running = true;
  return status;
}

sm_backup_mark sm_last_backup(const SM_CTX& sm) {
  std::scoped_lock lock(sm.space_mutex);
  return sm.last_backup;
}

void sm_record_backup(SM_CTX& sm, const sm_backup_mark& mark) {
  {
    // Released before the headers are written, since writing them takes sync locks, which come
    // before the space lock.
    std::scoped_lock lock(sm.space_mutex);
    sm.last_backup = mark;
  }
  sm_write_headers(sm);
}

void sm_set_restoring(SM_CTX& sm, bool restoring) {
  std::scoped_lock layout(sm.layout_mutex);
  for (const auto& silo : sm_silos(sm)) {
    // Only the headers change; the states in memory stay as they are. Ending the restore marks
    // each datafile online, whatever its header said before.
    store_state(*silo, restoring ? SiloState::kRestoring : SiloState::kOnline);
  }
}

sts_status sm_delete_silo_files(SM_CTX& sm, std::span<const sm_silo_spec> specs) {
  RassFileSystem& files = *sm.options.files;
  const rass_options options = sm_file_options(sm);
  sts_status result = sts::OK;
  for (const sm_silo_spec& spec : specs) {
    for (const std::string& location : {spec.location, spec.mirror_location}) {
      if (location.empty()) continue;
      const std::string path = rur_datafile_path(sm.options.database, location);
      if (!files.exists(path, options)) continue;
      const sts_status status = files.remove(path, options);
      msglog_putmsg(sm.log, succeeded(status) ? "File at " + location + " deleted"
                                              : "Failed to delete file at " + location);
      // Keeps the first failure but goes on to the remaining files, so that one that cannot be
      // deleted does not save the others. A file that is not there is no failure.
      if (succeeded(result)) result = status;
    }
  }
  return result;
}

}  // namespace rv
