/*
 * Restores a backup into the datafiles file by file. A call first checks, before it returns, that
 * the file is the next one expected, and then copies its pages, in the background unless asked to
 * wait. Between calls, Progress maps each page id of the current backup to the page that now holds
 * it, so an increment can overwrite or drop what earlier files brought. The first slice of a
 * backup replaces that map, later slices fill it, and the last one closes the backup.
 */
#include "server/services/backup/restore.h"

#include <algorithm>
#include <utility>

#include "runtime/msglog.h"
#include "server/objman/environment.h"
#include "server/services/backup/backup_file.h"

namespace rv {

struct bkp_restoration::Progress {
  // Marks an id that the backup's maps list but whose page no file has brought yet.
  static constexpr SM_PAGE_ID kNowhere = 0;

  SM_SILO_STATIC backup;  // the latest one begun
  uint16_t slices_done = 0;
  bool complete = false;

  // Has to be ascending for the binary search in place_of. Entry i of `places` belongs to entry i
  // here: with ids {3, 7} and places {12, 0}, page 3 is at 12 and page 7 is still awaited.
  PageIds in_use;                  // by the ids that they had
  std::vector<SM_PAGE_ID> places;  // where each of those is now

  SM_PAGE_ID* place_of(SM_PAGE_ID id) {
    const auto found = std::ranges::lower_bound(in_use, id);
    return found != in_use.end() && *found == id ? &places[found - in_use.begin()] : nullptr;
  }
};

namespace {

using Progress = bkp_restoration::Progress;

// At the start only slice 1 of a full backup fits. After a backup that ended at time 500, only
// slice 1 of one starting at 500 does. Within a backup with 2 slices done, it is slice 3 with the
// same times.
bool comes_next(const Progress* progress, const SM_SILO_STATIC& file) {
  if (!progress) return file.slice == 1 && file.backup_start == 0;
  const SM_SILO_STATIC& latest = progress->backup;
  if (file.system_id != latest.system_id) return false;
  if (progress->complete) return file.slice == 1 && file.backup_start == latest.backup_end;
  return file.slice == progress->slices_done + 1 && file.backup_start == latest.backup_start &&
         file.backup_end == latest.backup_end && file.backup_start_time == latest.backup_start_time;
}

void require_room(SM_CTX& sm, size_t pages) {
  const sm_usage usage = sm_sum_silo_usage(sm);
  if (!sm.auto_extend && usage.capacity < pages + usage.silos + kReservePages) {
    sts_raise(sts::rur::OUTOFFILESPACE);
  }
}

// Of the pages that are there already, only those stay that the backup had in use. The others were
// collected meanwhile, and would bring deleted objects back.
void begin_backup(SM_CTX& sm, Progress& progress, const SM_SILO_STATIC& backup, PageIds in_use) {
  Progress next{.backup = backup, .in_use = std::move(in_use)};
  next.places.resize(next.in_use.size(), Progress::kNowhere);
  std::vector<SM_PAGE_ID> dropped;
  // If pages 3 and 7 are at 12 and 13 and the new backup uses 7 and 9, then 7 keeps place 13, 9 is
  // nowhere yet, and 12 is erased.
  for (size_t index = 0; index < progress.in_use.size(); ++index) {
    const SM_PAGE_ID place = progress.places[index];
    if (SM_PAGE_ID* kept = next.place_of(progress.in_use[index])) {
      *kept = place;
    } else if (place != Progress::kNowhere) {
      dropped.push_back(place);
    }
  }
  sm_set_restoring(sm, true);
  sm_erase_pages(sm, dropped);
  // Replaced only once the erasure has succeeded, so a failure there leaves the old map in force.
  progress = std::move(next);
}

// A page takes the place of an earlier one of its id: nothing relies on the datafiles yet.
void store_pages(SM_CTX& sm, Progress& progress, std::span<const uint8_t* const> images) {
  // The first pass only looks up and counts, so an id outside the maps is refused before this
  // batch allocates or copies anything.
  std::vector<SM_PAGE_ID*> places;
  size_t new_pages = 0;
  for (const uint8_t* image : images) {
    SM_PAGE_ID* place = progress.place_of(page_header(image).id);
    if (!place) sts_raise(sts::rur::INVALIDBACKUP);
    new_pages += *place == Progress::kNowhere;
    places.push_back(place);
  }

  const std::vector<SM_PAGE_ID> free_pages = sm_allocate_pages(sm, new_pages, SpaceUse::kOrdinary);
  auto next_free = free_pages.begin();
  std::vector<SM_PAGE_ID> ids;
  for (SM_PAGE_ID* place : places) {
    // Noted before the copy: if that fails, the file given again writes to the same page instead
    // of taking another.
    if (*place == Progress::kNowhere) *place = *next_free++;
    ids.push_back(*place);
  }
  sm_copy_pages(sm, ids, images);
}

void finish_backup(SOMENV& env, Progress& progress, const SM_SILO_HEADER& header) {
  if (std::ranges::count(progress.places, Progress::kNowhere) != 0) {
    sts_raise(sts::rur::INVALIDRESTORE);
  }
  // Times and ids handed out from now on have to lie beyond those in the restored pages. The index
  // into largest_oids is the number of the object space.
  rur_ltime_raise(env.clock, header.fixed.backup_end);
  rur_sid_raise(env.ids, header.extra.largest_tid);
  for (uint32_t space = 0; space < header.dynamic.largest_oids.size(); ++space) {
    rur_oid_raise(env.ids, ObjectSpace{space}, header.dynamic.largest_oids[space]);
  }
  sm_set_restoring(env.sm, false);
  progress.complete = true;
  msglog_putmsg(env.log,
                sts_format("Database %s restored to time %u", env.name, header.fixed.backup_end));
}

std::shared_ptr<SliceReader> open_next_file(bkp_restoration& restoration, const std::string& path,
                                            bool last) {
  SM_CTX& sm = restoration.env.sm;
  auto file = std::make_shared<SliceReader>(sm, path);
  const SM_SILO_STATIC& backup = file->header().fixed;
  if (!comes_next(restoration.progress.get(), backup)) sts_raise(sts::rur::INVALIDRESTORE);
  // The number of the last file is an estimate in every file but that one.
  if (last && backup.slice != backup.last_slice) {
    sts_raise(sts::rur::NOTLASTBACKUP, path, uint32_t{backup.slice});
  }
  if (backup.slice != 1) return file;

  PageIds in_use = file->read_maps();
  // Checked for the whole backup before the claim and before any page is erased, so a refusal
  // changes nothing.
  require_room(sm, in_use.size());
  if (!restoration.progress) {
    // For good: the page cache knows nothing of what is restored, so nothing may be moved.
    if (const sts_status status = sm_claim_for_backup(sm); failed(status)) sts_raise(status);
    restoration.progress = std::make_unique<Progress>();
  }
  begin_backup(sm, *restoration.progress, backup, std::move(in_use));
  return file;
}

void restore_file(SOMENV& env, Progress& progress, SliceReader& file, const std::string& path) {
  for (auto pages = file.read_pages(); !pages.empty(); pages = file.read_pages()) {
    store_pages(env.sm, progress, pages);
  }
  // The pages go to disk before finish_backup can take the restoring mark away.
  sm_sync(env.sm);
  const SM_SILO_HEADER& header = file.header();
  if (header.fixed.slice == header.fixed.last_slice) {
    finish_backup(env, progress, header);
  } else {
    msglog_putmsg(env.log, sts_format("Backup file %s is restored, file %u of its backup: the "
                                      "database can start once the files that follow it are",
                                      path, header.fixed.slice));
  }
  // Counted last, so that a file that failed midway is still the one that comes_next expects.
  ++progress.slices_done;
}

}  // namespace

bkp_restoration::bkp_restoration(SOMENV& env)
    : env(env), work(env, ServerEvent::kRestore, "restore_thread") {}

bkp_restoration::~bkp_restoration() = default;

sts_status bkp_restore(bkp_restoration& restoration, const std::string& path, bool synchronous,
                       bool last) {
  SOMENV& env = restoration.env;
  // The lock is held only until this call returns. After that the event, not yet triggered, turns
  // other calls away while the work runs.
  const std::unique_lock lock(restoration.mutex, std::try_to_lock);
  if (!lock || !env.events[ServerEvent::kRestore].is_triggered()) return sts::rur::RESTOREACTIVE;
  restoration.work.join();

  const std::string failure = "Unable to restore backup file " + path;
  std::shared_ptr<SliceReader> file;
  // Run synchronously in any case, so that the caller gets a refusal as the returned status.
  const sts_status status =
      restoration.work.run(true, failure, [&] { file = open_next_file(restoration, path, last); });
  if (failed(status)) return status;
  // The file and path are captured by value because the work may outlive this call. The
  // restoration is captured by reference and has to outlive the work.
  return restoration.work.run(synchronous, failure, [&restoration, file, path] {
    restore_file(restoration.env, *restoration.progress, *file, path);
  });
}

}  // namespace rv
