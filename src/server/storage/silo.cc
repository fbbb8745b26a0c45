#include "server/storage/silo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "runtime/config.h"
#include "runtime/msglog.h"
#include "runtime/partition.h"

namespace rv {
namespace {

template <size_t N>
void store_text(std::array<char, N>& field, const std::string& text) {
  field = {};
  text.copy(field.data(), N - 1);
}

// Unique to the run, as far as chance goes: two runs that wrote one copy apart have their own.
uint64_t make_run_id() {
  std::random_device device;
  uint64_t id = 0;
  while (id == 0) id = uint64_t{device()} << 32 | device();
  return id;
}

bool is_live_datafile(const SM_SILO_HEADER& header) {
  switch (header.dynamic.state) {
    case SiloState::kBackup:
    case SiloState::kBackupTape:
    case SiloState::kRestore:
    case SiloState::kRestoring:
      return false;
    default:
      return header.dynamic.state < SiloState::kUnused;
  }
}

std::optional<SM_SILO_HEADER> header_at(SM_CTX& sm, const std::string& path, bool& empty) {
  empty = false;
  std::unique_ptr<RASS_FILE> file;
  if (failed(sm.options.files->open(path, sm_file_options(sm), file))) return std::nullopt;
  std::array<uint8_t, kSiloHeaderSize> bytes{};
  size_t length = 0;
  if (failed(file->read(0, bytes, length))) return std::nullopt;
  empty = length == 0;
  SM_SILO_HEADER header;
  if (empty || failed(sm_silo_parse_header(bytes, header))) return std::nullopt;
  return header;
}

}  // namespace

bool sm_is_leftover(SM_CTX& sm, const std::string& path) {
  bool empty = false;
  const std::optional<SM_SILO_HEADER> header = header_at(sm, path, empty);
  if (empty) return true;
  return header && header->fixed.system_id == sm.system_id &&
         (header->dynamic.state == SiloState::kInitializing ||
          header->dynamic.state == SiloState::kEmptied);
}

bool sm_holds_datafile(SM_CTX& sm, const std::string& path) {
  bool empty = false;
  return header_at(sm, path, empty).has_value();
}

PageBuffer sm_io_buffer_make(const SM_CTX& sm, size_t pages) {
  return mem_pages_alloc(align_up(pages * sm.page_size, kIoAlignment) / kIoAlignment);
}

void sm_format_empty_page(const SM_CTX& sm, uint8_t* image, SM_PAGE_ID id, ltime time) {
  std::memset(image, 0, sm.page_size);
  page_seal(page_init(image, id, sm.page_size), id, time);
}

rass_options sm_file_options(const SM_CTX& sm) {
  return {.direct_io = sm.options.direct_io && sm.page_size % kIoAlignment == 0,
          .in_memory = sm.options.in_memory,
          .owner = sm.options.database};
}

Silo::Silo(SM_CTX& sm, const sm_silo_spec& spec)
    : capacity(std::min(spec.pages, kMaxSiloPages)),
      sm_(sm),
      run_id_(make_run_id()),
      header_page_(sm_io_buffer_make(sm, 1)) {
  copies[0].location = spec.location;
  copies[1].location = spec.mirror_location;
  for (SiloCopy& copy : copies) {
    if (!copy.location.empty()) copy.path = rur_datafile_path(sm.options.database, copy.location);
  }
}

bool Silo::is_at(const std::string& location) const {
  return std::ranges::any_of(copies, [&](const SiloCopy& copy) {
    return !copy.location.empty() &&
           (cfg_same_silo_path(copy.location, location) || cfg_same_silo_path(copy.path, location));
  });
}

sts_status Silo::create(uint32_t file_number, int32_t checkpoint, bool make_parents) {
  number = file_number;
  state = SiloState::kInitializing;
  map.grow(1);

  SM_SILO_HEADER header;
  header.fixed.version = sm_.options.version;
  header.fixed.page_kb = static_cast<int16_t>(sm_.options.page_kb);
  header.fixed.system_id = sm_.system_id;
  header.fixed.file = number;
  header.extra.file_pages = 1;
  header.dynamic.checkpoint = checkpoint;
  header.dynamic.ring_counted = 1;
  refresh(header);
  adopt_header(header);

  // Every copy has its place before any is made, so that a refusal leaves nothing behind.
  rass_options options = sm_file_options(sm_);
  options.make_parents = make_parents;
  for (SiloCopy& copy : copies) {
    if (copy.location.empty()) continue;
    const auto placement = sm_.options.files->placement(copy.path, options);
    if (placement == RassFileSystem::Placement::kNowhere) return sts::rur::DEVNOTFOUND;
    copy.made_directory = placement == RassFileSystem::Placement::kInANewDirectory;
  }
  for (SiloCopy& copy : copies) {
    if (copy.location.empty()) continue;
    if (const sts_status status = create_copy(copy, make_parents); failed(status)) return status;
  }
  return sts::OK;
}

sts_status Silo::create_copy(SiloCopy& copy, bool make_parents) {
  RassFileSystem& files = *sm_.options.files;
  rass_options options = sm_file_options(sm_);
  options.make_parents = make_parents;
  if (files.exists(copy.path, options) && sm_is_leftover(sm_, copy.path)) {
    if (const sts_status status = files.remove(copy.path, options); failed(status)) return status;
  }

  sts_status status = rass_create(copy.file, copy.path, options, files);
  if (succeeded(status)) status = copy.file->write(0, {header_page_.get(), sm_.page_size});
  if (succeeded(status)) status = copy.file->sync();
  copy.sound = succeeded(status);
  if (!copy.sound) {
    msglog_putstss(
        sm_.log, {sts_msg(sts::rur::FILECREATERR, copy.path), rass_status_text(status, copy.path)});
  }
  return status;
}

sts_status Silo::open() {
  std::array<SM_SILO_HEADER, 2> found;
  sts_status failure = sts::rur::MISSINGDEV;
  for (size_t i = 0; i < copies.size(); ++i) {
    SiloCopy& copy = copies[i];
    if (copy.location.empty()) continue;
    const sts_status status = open_copy(copy, found[i]);
    copy.sound = succeeded(status);
    if (copy.sound) continue;

    copy.file.reset();
    if (status == sts::rur::MISSINGDEV && may_be_gone) continue;
    const std::string opening = "Failed to open file at " + copy.path;
    // A drive names a device through the devices file, which may name the wrong one.
    if (status == sts::rur::MISSINGDEV && is_raw_partition(copy.path)) {
      msglog_putstss(sm_.log, {opening, rass_status_text(status, copy.path),
                               sts_format("The drive is the device %s, which is not there: the "
                                          "file devices in the configuration directory says which "
                                          "device each drive is",
                                          partition_device_path(copy.path))});
    } else {
      msglog_putstss(sm_.log, {opening, rass_status_text(status, copy.path)});
    }
    // Another server has this copy: going on with the other one would fork the database.
    if (status == sts::rur::FILEOPENERR) sts_raise(status, copy.path);
    if (failure == sts::rur::MISSINGDEV) failure = status;
  }
  if (!copies[0].sound && !copies[1].sound) return failure;

  // Neither copy shows which of the two belongs here, so neither is taken.
  if (copies[0].sound && copies[1].sound &&
      (found[0].fixed.system_id != found[1].fixed.system_id ||
       found[0].fixed.file != found[1].fixed.file)) {
    msglog_putstss(
        sm_.log,
        {sts_msg(sts::rur::INVFILEHEADER),
         fmt::format("The files at {} and at {} are no copies of one datafile: {}. Neither is "
                     "used: move away the one that does not belong there, and start",
                     copies[0].path, copies[1].path,
                     found[0].fixed.system_id != found[1].fixed.system_id
                         ? "they belong to different databases"
                         : fmt::format("one is datafile {} of the database, the other datafile {}",
                                       found[0].fixed.file, found[1].fixed.file))});
    return sts::rur::INVFILEHEADER;
  }
  rank_copies(found);
  number = header_.fixed.file;
  if (diverged_) return refuse_diverged_copies();
  if (follower_stale_ && !alike_unproven_ && copies[0].sound && copies[1].sound) {
    if (const sts_status status = confirm_follower_is_older(found); failed(status)) return status;
  }
  if (!alike_unproven_ && copies[0].sound && copies[1].sound &&
      parted_first(found[leader_].alike, found[1 - leader_].alike)) {
    return refuse_earlier_parting(found);
  }
  if (follower_passed_) {
    msglog_putmsg(
        sm_.log,
        fmt::format("The copies of datafile {} each ran without the other, but the run of the "
                    "server that last wrote the copy at {} alone also wrote the copy at {}, which "
                    "has been written since: the copy at {} is an older state of the other copy, "
                    "and is brought up to date from it",
                    number, copies[1 - leader_].location, copies[leader_].location,
                    copies[1 - leader_].location));
  }
  capacity = std::clamp(std::max<uint32_t>(capacity, header_.dynamic.capacity),
                        header_.extra.file_pages, kMaxSiloPages);
  return sts::OK;
}

sts_status Silo::open_copy(SiloCopy& copy, SM_SILO_HEADER& found) {
  const rass_options options = sm_file_options(sm_);
  if (!sm_.options.files->exists(copy.path, options)) {
    // A devices file that cannot be read hides every partition, which are not missing for that.
    std::string device;
    const sts_status status = cfg_partition_device(copy.path, device);
    return failed(status) ? status : sts::rur::MISSINGDEV;
  }
  sts_status status = rass_open(copy.file, copy.path, options, *sm_.options.files);
  if (succeeded(status)) status = sm_silo_read_header(*copy.file, found);
  if (failed(status)) return status;

  if (found.fixed.file < 1 || found.fixed.file > kMaxSilos) return sts::rur::INVFILEID;
  if (found.dynamic.state == SiloState::kRestoring) {
    msglog_putmsg(sm_.log, "The datafile at " + copy.path +
                               " holds a restore that did not finish: the last file of a backup "
                               "was not restored into it. Begin the restore again with rv_server "
                               "-s prerestore, and restore every file of the backup");
  }
  if (!is_live_datafile(found)) return sts::rur::INVFILESTATE;
  if (found.fixed.page_kb != static_cast<int16_t>(sm_.options.page_kb) ||
      found.extra.file_pages < 1 || found.extra.file_pages > kMaxSiloPages) {
    return sts::rur::INVFILEHEADER;
  }
  if (found.other_copy) {
    msglog_putmsg(sm_.log, "The header in use at " + copy.path +
                               " is damaged, and its other copy is taken instead");
    found.extra.file_pages = formatted_pages(copy, found);
  }
  return sts::OK;
}

// The other copy is the header before the last one, which may have been the one that counted the
// pages that a growth had formatted. Those are sealed pages of this datafile, and nothing else is.
uint32_t Silo::formatted_pages(SiloCopy& copy, const SM_SILO_HEADER& found) {
  const PageBuffer page = sm_io_buffer_make(sm_, 1);
  uint32_t pages = found.extra.file_pages;
  for (; pages < kMaxSiloPages; ++pages) {
    size_t length = 0;
    const MutableBytes image(page.get(), sm_.page_size);
    if (failed(copy.file->read(offset_of(pages), image, length)) || length != sm_.page_size ||
        !page_is_sound(image, page_id_make(found.fixed.file, pages))) {
      break;
    }
  }
  return pages;
}

// A start on one copy writes no page before the window holds one, so starts and stops that write
// nothing leave the copies interchangeable. Every header that a run writes to one copy alone names
// the run, so that a copy that another run wrote since it was copied, or since it parted from its
// mirror, never passes for a state that the mirror went through.
void Silo::note_alone_writes(SM_SILO_HEADER& header) const {
  if (copies[0].location.empty() || copies[1].location.empty()) return;
  if (copies[0].sound && copies[1].sound) {
    header.fixed.alone_mark = SiloAloneMark::kAlike;
    sm_silo_set_alone_runs(header.fixed, {});
    sm_silo_set_alone_since(header, std::array<uint32_t, kAloneRuns>{});
    // Each page written from now on goes to both copies, until one fails, which then holds this
    // write or the one before it, while the other goes on with this one. A write that closes a
    // window that pages were written in names itself too: a copy taken before those pages lacks
    // them, though the window held them already when it was taken.
    if (header.extra.window.count() != 0 || window_used_) {
      header.alike = {.run = run_id_, .generation = header.extra.generation};
    }
    return;
  }
  if (header.extra.window.count() != 0) header.fixed.alone_mark = SiloAloneMark::kWroteAlone;
  std::array<uint64_t, kAloneRuns> runs = sm_silo_alone_runs(header.fixed);
  if (runs[0] == run_id_) return;
  // The runs named before, where their beginnings are not known, as those of older versions, which
  // counted none, are left at 0: this run's own is known all the same, and that is the one that
  // shows whether the run before it wrote the copy after a copy of it was taken.
  std::array<uint32_t, kAloneRuns> since =
      sm_silo_alone_since(header).value_or(std::array<uint32_t, kAloneRuns>{});
  std::shift_right(runs.begin(), runs.end(), 1);
  runs[0] = run_id_;
  sm_silo_set_alone_runs(header.fixed, runs);
  std::shift_right(since.begin(), since.end(), 1);
  since[0] = header.extra.generation;
  sm_silo_set_alone_since(header, since);
}

bool Silo::has_run_alone(const SM_SILO_HEADER& found) {
  return found.fixed.alone_mark == SiloAloneMark::kWroteAlone;
}

// Of two copies that each wrote pages alone, the one that holds nothing that the other lacks: the
// run that last wrote it is one that also wrote the other, which has been written since, by a later
// header of that run or by a later run. No other run can have written it, since each names itself
// in the header that it writes first. None where that does not show.
std::optional<size_t> Silo::older_state(const std::array<SM_SILO_HEADER, 2>& found) {
  const std::array runs = {sm_silo_alone_runs(found[0].fixed), sm_silo_alone_runs(found[1].fixed)};
  std::optional<size_t> older;
  for (const size_t copy : {0, 1}) {
    const uint64_t last = runs[copy][0];
    const auto& other = runs[1 - copy];
    const auto at = std::ranges::find(other, last);
    if (last == 0 || at == other.end()) continue;
    // Generations wrap.
    const auto ahead =
        static_cast<int32_t>(found[1 - copy].extra.generation - found[copy].extra.generation);
    if (at == other.begin() && ahead <= 0) continue;
    // A later run went on with the other from the last write of that run to it, which the first
    // write of the next run follows: a copy that the run wrote after that, as the one a copy was
    // taken of while it ran, holds what the other lacks.
    // Where that first write is not known (0), as where a run of an older version, which counted
    // no beginnings, wrote the other next, nothing shows the copy to be an older state.
    if (at != other.begin()) {
      const auto since = sm_silo_alone_since(found[1 - copy]);
      const auto index = static_cast<size_t>(at - other.begin());
      const uint32_t next_began = since ? (*since)[index - 1] : 0;
      if (next_began == 0 || static_cast<int32_t>(next_began - found[copy].extra.generation) <= 0) {
        continue;
      }
    }
    if (older) return std::nullopt;
    older = copy;
  }
  return older;
}

void Silo::rank_copies(const std::array<SM_SILO_HEADER, 2>& found) {
  if (!copies[0].sound || !copies[1].sound) {
    leader_ = copies[0].sound ? 0 : 1;
    adopt_header(found[leader_]);
    return;
  }
  // A copy that ran alone since the two were last alike has what the other lacks. When both did,
  // each holds commits that the other lacks, and taking either would drop the other's, unless
  // they hold the same pages.
  const std::array ran_alone = {has_run_alone(found[0]), has_run_alone(found[1])};
  if (ran_alone[0] != ran_alone[1]) {
    follower_stale_ = true;
    leader_ = ran_alone[1] ? 1 : 0;
    adopt_header(found[leader_]);
    return;
  }
  // Where both did, one may be a copy of the other that no run has written since, which the runs
  // named in their headers show; or one may since have been copied over the other, which the
  // recovery finds out before it writes anything. Pages that a copy added alone are pages that the
  // other lacks.
  if (ran_alone[0]) {
    if (const std::optional<size_t> older = older_state(found)) {
      follower_stale_ = true;
      follower_passed_ = true;
      leader_ = 1 - *older;
      adopt_header(found[leader_]);
      return;
    }
    alike_unproven_ = true;
    diverged_ = found[0].extra.file_pages != found[1].extra.file_pages;
  }
  // How far the mirror is ahead. Both counters wrap. A crash between the two writes of one header
  // leaves a difference of one generation, which is no sign of a missed write.
  const auto restarts =
      static_cast<int16_t>(found[1].fixed.restart_count - found[0].fixed.restart_count);
  const auto generations =
      static_cast<int32_t>(found[1].extra.generation - found[0].extra.generation);
  follower_stale_ = restarts != 0 || generations < -1 || generations > 1;
  const bool mirror_ahead = restarts != 0 ? restarts > 0 : generations > 0;
  leader_ = mirror_ahead ? 1 : 0;
  adopt_header(found[leader_]);
}

// The headers show which copy missed writes as long as the other went on from where the two
// parted. A copy put in the other's place may have parted earlier, and then been started alone,
// which its header counts as much as the writes that it lacks, or have run alone while the other
// was away: it then holds writes of its own, as the other may.
sts_status Silo::confirm_follower_is_older(const std::array<SM_SILO_HEADER, 2>& found) {
  const std::optional<LaterPage> later =
      follower_page_written_later(std::max(found[0].extra.file_pages, found[1].extra.file_pages),
                                  found[1 - leader_].dynamic.time);
  if (!later) return sts::OK;
  const std::string& behind = copies[1 - leader_].location;
  const std::string& ahead = copies[leader_].location;
  if (later->leader_parted_earlier) {
    msglog_putstss(
        sm_.log,
        {sts_msg(sts::rur::COPIESDIVERGED),
         sts_format(
             "The copy of datafile %u at %s is ahead of the copy at %s by its header, but "
             "holds page %08X written earlier than the other copy was last written: it "
             "parted from a state that the other went on from, and each copy holds writes "
             "that the other lacks. Neither is overwritten: move away the copy whose commits "
             "are to be dropped and start again, which runs the database on the other "
             "alone; to have both again, stop the server, copy that datafile to the place of "
             "the one moved away, and start",
             number, ahead, behind, page_id_make(number, *later->leader))});
    return sts::rur::COPIESDIVERGED;
  }
  const std::string than = !later->leader ? sts_format("anything that the copy at %s holds", ahead)
                           : *later->leader == later->follower
                               ? sts_format("what the copy at %s holds there", ahead)
                               : sts_format("page %08X of the copy at %s, where the two differ",
                                            page_id_make(number, *later->leader), ahead);
  msglog_putstss(
      sm_.log,
      {sts_msg(sts::rur::COPIESDIVERGED),
       sts_format("The copy of datafile %u at %s is behind the copy at %s by its header, but holds "
                  "page %08X written later than %s: each copy holds writes that the other lacks. "
                  "Neither is overwritten: move away the copy whose commits are to be dropped and "
                  "start again, which runs the database on the other alone; to have both again, "
                  "stop the server, copy that datafile to the place of the one moved away, and "
                  "start",
                  number, behind, ahead, page_id_make(number, later->follower), than)});
  return sts::rur::COPIESDIVERGED;
}

// Whether the copy whose last write alike is `ours` parted from its mirror before the copy whose
// last one is `theirs` did: that copy was then written alike after this one was, by a write that
// let pages be written to it, which this one lacks. A copy of older versions, which names none,
// parted before any that names one. Two writes of different runs at the same count of header writes
// come from histories that forked, and neither shows itself the later.
bool Silo::parted_first(const SM_SILO_ALIKE& ours, const SM_SILO_ALIKE& theirs) {
  if (!theirs.known() || ours.is_write_of(theirs)) return false;
  if (!ours.known()) return true;
  // Generations wrap.
  return static_cast<int32_t>(theirs.generation - ours.generation) >= 0;
}

// The leader, which the start would take, lacks what the follower was written with alike after the
// leader last was, and has been written without it since: it is a copy taken earlier, or comes from
// one, that ran in the other's place. Its header shows more writes, and its pages may show nothing
// later, when it rewrote every page in which the two differ; so the operator chooses.
sts_status Silo::refuse_earlier_parting(const std::array<SM_SILO_HEADER, 2>& found) {
  const SM_SILO_ALIKE& leader = found[leader_].alike;
  const SM_SILO_ALIKE& follower = found[1 - leader_].alike;
  const std::string leader_last = leader.known()
                                      ? sts_format("at its header write %u", leader.generation)
                                      : std::string("by a server of an earlier version");
  msglog_putstss(
      sm_.log,
      {sts_msg(sts::rur::COPIESDIVERGED),
       sts_format("The copy of datafile %u at %s is ahead of the copy at %s by its header, but was "
                  "last written alike with its mirror %s, and the copy at %s at its header write "
                  "%u, later: the copy at %s was taken earlier, or comes from a copy that was, and "
                  "has been written since without the other, which holds writes made after it was "
                  "taken. Neither is overwritten: move away the copy whose commits are to be "
                  "dropped and start again, which runs the database on the other alone; to have "
                  "both again, stop the server, copy that datafile to the place of the one moved "
                  "away, and start",
                  number, copies[leader_].location, copies[1 - leader_].location, leader_last,
                  copies[1 - leader_].location, follower.generation, copies[leader_].location)});
  return sts::rur::COPIESDIVERGED;
}

// Either copy may be the one that clients were told of last, so the operator chooses.
sts_status Silo::refuse_diverged_copies() {
  msglog_putstss(
      sm_.log,
      {sts_msg(sts::rur::COPIESDIVERGED),
       fmt::format("The copies of datafile {} at {} and at {} each wrote pages without the other "
                   "since they were last alike, and they differ. Neither is overwritten: move away "
                   "the copy whose commits are to be dropped and start again, which runs the "
                   "database on the other alone; to have both again, stop the server, copy that "
                   "datafile to the place of the one moved away, and start",
                   number, copies[0].location, copies[1].location)});
  return sts::rur::COPIESDIVERGED;
}

void Silo::adopt_header(const SM_SILO_HEADER& header) {
  header_ = header;
  window_ = header.extra.window;
  const MutableBytes page(header_page_.get(), sm_.page_size);
  store(page, 0, header_.fixed);
  sm_silo_store_dynamic(page, header_);
}

sts_status Silo::destroy() {
  // A sync that began before the silo was unlinked may still come by.
  std::scoped_lock lock(sync_mutex_);
  sts_status result = sts::OK;
  for (SiloCopy& copy : copies) {
    copy.sound = false;
    if (copy.file) {
      copy.file.reset();
      const sts_status status = sm_.options.files->remove(copy.path, sm_file_options(sm_));
      msglog_putmsg(sm_.log, succeeded(status) ? "File at " + copy.location + " deleted"
                                               : "Failed to delete file at " + copy.path);
      if (succeeded(result)) result = status;
    }
    if (copy.made_directory) sm_.options.files->remove_empty_directory(copy.path);
    copy.made_directory = false;
  }
  return result;
}

uint64_t Silo::room() {
  uint64_t least = UINT64_MAX;
  for (SiloCopy& copy : copies) {
    if (copy.sound) least = std::min(least, copy.file->room());
  }
  return least / sm_.page_size;
}

std::string Silo::path_with_least_room() {
  const SiloCopy* least = nullptr;
  uint64_t least_room = UINT64_MAX;
  for (SiloCopy& copy : copies) {
    if (!copy.sound) continue;
    const uint64_t room = copy.file->room();
    if (!least || room < least_room) {
      least = &copy;
      least_room = room;
    }
  }
  return least ? least->path : copies[0].path;
}

sts_status Silo::grow(uint32_t pages) {
  const uint32_t old_pages = header().extra.file_pages;
  if (pages <= old_pages) return sts::OK;
  if (pages > room()) return sts::rur::INSUFDEVSPACE;

  const uint32_t step = kTransferBytes / sm_.page_size;
  const PageBuffer buffer = sm_io_buffer_make(sm_, step);
  for (uint32_t first = old_pages; first < pages; first += step) {
    const uint32_t count = std::min(step, pages - first);
    for (uint32_t i = 0; i < count; ++i) {
      sm_format_empty_page(sm_, &buffer[offset_of(i)], page_id_make(number, first + i), 0);
    }
    for (SiloCopy& copy : copies) {
      if (!copy.sound) continue;
      // Nothing depends on these pages yet, so a failure costs no copy.
      const sts_status status =
          copy.file->write(offset_of(first), {buffer.get(), offset_of(count)});
      if (failed(status)) {
        msglog_putstss(sm_.log, {"Failed to extend file at " + copy.path,
                                 rass_status_text(status, copy.path)});
        return sts::rur::INSUFDEVSPACE;
      }
    }
  }
  write_header([&](SM_SILO_HEADER& header) { header.extra.file_pages = pages; });

  std::scoped_lock lock(sm_.space_mutex);
  map.grow(pages);
  for (uint32_t page = old_pages; page < pages; ++page) map.release(page);
  return sts::OK;
}

void Silo::write(uint32_t first_page, Bytes pages) { write_in_window(first_page, {&pages, 1}); }

void Silo::write_pieces(uint32_t first_page, std::span<const Bytes> pieces) {
  write_in_window(first_page, pieces);
}

void Silo::write_copies(uint32_t first_page, std::span<const Bytes> pieces) {
  size_t bytes = 0;
  for (const Bytes piece : pieces) bytes += piece.size();
  for (SiloCopy& copy : copies) {
    if (!copy.sound) continue;
    const sts_status status = copy.file->write_pieces(offset_of(first_page), pieces);
    if (failed(status)) drop(copy, status);
    copy.pages_written += bytes / sm_.page_size;
  }
}

void Silo::sync(std::span<const uint32_t> freed) {
  if (!unsynced_.exchange(false)) return;
  // Waits for the writes that share the window lock, so that the pages found written are durable
  // once the copies are synced.
  std::unique_lock exclusive(window_mutex_);
  std::unique_lock lock(sync_mutex_);
  const WrittenPages synced = written_in_window(freed);
  exclusive.unlock();
  sync_copies();
  if (drop_unrecorded_) write_header_locked({});
  lock.unlock();
  let_go(synced);
}

void Silo::sync_copies() {
  for (SiloCopy& copy : copies) {
    if (!copy.sound) continue;
    // Never tried again: after a failure the system may have thrown the unwritten data away.
    if (const sts_status status = copy.file->sync(); failed(status)) drop(copy, status);
  }
}

void Silo::drop(SiloCopy& copy, sts_status failure) {
  std::scoped_lock lock(drop_mutex_);
  if (!copy.sound) return;
  const bool last = !copies[0].sound || !copies[1].sound;
  msglog_putstss(sm_.log, {"Failed to write file at " + copy.path, sts_msg(failure),
                           last ? "No copy of the datafile is left: the server stops"
                                : "Going on with the other copy of the datafile"});
  // What is on disk is unknown now, and only a restart can find out.
  if (last) std::abort();
  drop_unrecorded_ = true;
  copy.sound = false;
}

bool Silo::read_page(uint32_t page, uint8_t* image) {
  const SM_PAGE_ID id = page_id_make(number, page);
  for (SiloCopy& copy : copies) {
    if (!copy.sound) continue;
    size_t length = 0;
    const sts_status status = copy.file->read(offset_of(page), {image, sm_.page_size}, length);
    ++copy.pages_read;
    // Only pages in use are asked for, so an empty one means that the device has lost a write.
    if (succeeded(status) && length == sm_.page_size && page_is_sound({image, length}, id) &&
        !page_header(image).is_empty()) {
      return page_unstamp(image);
    }
    msglog_putstss(sm_.log, {"Failed to read file at " + copy.path,
                             failed(status) ? rass_status_text(status, copy.path)
                                            : sts_msg(sts::rur::INVPAGE, id)});
  }
  // What a short read left is some other page's, or nothing.
  std::fill_n(image, sm_.page_size, uint8_t{0});
  return false;
}

void Silo::prefetch(uint32_t first_page, uint32_t pages) {
  // A hint is not worth waiting for, and the lock keeps the file from being deleted under it.
  const std::unique_lock lock(sync_mutex_, std::try_to_lock);
  SiloCopy& copy = copies[copies[0].sound ? 0 : 1];
  if (lock && copy.sound) copy.file->prefetch(offset_of(first_page), offset_of(pages));
}

SM_SILO_HEADER Silo::header() const {
  std::scoped_lock lock(sync_mutex_);
  return header_;
}

void Silo::write_header(const HeaderChange& change) {
  std::scoped_lock lock(sync_mutex_);
  write_header_locked(change);
}

void Silo::write_header_locked(const HeaderChange& change) {
  if (change) change(header_);
  const MutableBytes page(header_page_.get(), sm_.page_size);
  do {
    // The surviving copy has to outrank a dropped one before anything more is acknowledged.
    if (drop_unrecorded_.exchange(false)) ++header_.fixed.restart_count;
    ++header_.extra.generation;
    note_alone_writes(header_);
    refresh(header_);
    header_.fixed.selector ^= 1;

    const Bytes written = page;
    sm_silo_store_dynamic(page, header_);
    write_copies(0, {&written, 1});
    sync_copies();
    store(page, 0, header_.fixed);
    write_copies(0, {&written, 1});
    sync_copies();
  } while (drop_unrecorded_);
}

void Silo::refresh(SM_SILO_HEADER& header) const {
  SM_SILO_DYNAMIC& dynamic = header.dynamic;
  dynamic.capacity = capacity;
  dynamic.time = std::max(dynamic.time, sm_.client.now());
  for (size_t space = 0; space < dynamic.largest_oids.size(); ++space) {
    dynamic.largest_oids[space] = sm_.ids.oids[space];
  }
  header.extra.largest_tid = sm_.ids.tid;

  const repl_state& replication = sm_.replication;
  dynamic.master = replication.established;
  dynamic.replicated = dynamic.master || replication.replica;
  dynamic.no_retry = dynamic.replicated && replication.no_retry;
  // The last partner is kept after replication ends: the transactions that a crash left prepared
  // wait for that replica, whose records alone can settle them.
  store_text(dynamic.partner, replication.partner());

  std::scoped_lock lock(sm_.space_mutex);
  dynamic.high_water = map.high_water();
  header.extra.last_backup = sm_.last_backup;
}

}  // namespace rv
