/*
 * Writes a backup of a running database as a series of files. bkp_start fixes the list of pages
 * and the header in a Session, bkp_write puts the next stretch of that list into one file, perhaps
 * on the worker thread, and bkp_end closes the Session and, if all pages were written, records the
 * mark from which the next incremental backup starts. backup.mutex keeps these three apart, but
 * not from the worker, so bkp_write and bkp_end join it before they touch the Session. The claim
 * in env.sm.backup_running lasts from start to end.
 */
#include "server/services/backup/backup.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "runtime/msglog.h"
#include "server/objman/environment.h"
#include "server/services/backup/backup_file.h"
#include "server/services/backup/journal.h"

namespace rv {

struct bkp_backup::Session {
  SM_SILO_HEADER header;  // with the number of the last file written
  // From the page image; on completion it goes into the mark, where the next incremental backup
  // uses it to choose its pages.
  ltime floor = 0;
  PageIds in_use;
  PageIds pages;  // those of them that this backup holds
  uint32_t written = 0;

  // The start is the base's time, and bkp_start refuses an incremental backup whose base has time
  // 0, so 0 can stand for a full one.
  bool is_incremental() const { return header.fixed.backup_start != 0; }
  // Pages are written from the front of the list, so `written` is also the index of the next one.
  uint32_t left() const { return static_cast<uint32_t>(pages.size()) - written; }
};

namespace {

using Session = bkp_backup::Session;

constexpr uint32_t kMaxSlices = std::numeric_limits<uint16_t>::max();

SM_SILO_HEADER describe_database(SOMENV& env, ltime first, ltime last) {
  SM_SILO_HEADER header;
  header.fixed.version = env.server_version;
  header.fixed.page_kb = static_cast<int16_t>(env.sm.options.page_kb);
  header.fixed.system_id = env.sm.system_id;
  header.fixed.file = 1;
  header.fixed.backup_start = first;
  header.fixed.backup_end = header.dynamic.time = last;
  header.fixed.backup_start_time = rvs_time_get();
  for (size_t space = 0; space < header.dynamic.largest_oids.size(); ++space) {
    header.dynamic.largest_oids[space] = env.ids.oids[space];
  }
  header.extra.largest_tid = env.ids.tid;
  return header;
}

// `base` is all zero for a full backup.
std::unique_ptr<Session> take_image(SOMENV& env, const sm_backup_mark& base) {
  vc_await_idle(env.vc);
  auto session = std::make_unique<Session>();
  bm_finished_pages image;
  // The time, the page list and the header's largest ids are taken in one callback so that they
  // belong to the same moment. Sorting out the pages needs no such agreement and waits until after
  // it.
  tm_between_commits(env.tm, [&] {
    const ltime now = rur_ltime_get(env.clock);
    image = bm_list_finished_pages(env.bm, now);
    session->header = describe_database(env, base.time, now);
  });

  session->floor = image.floor;
  for (const bm_page_stamp& page : image.pages) {
    session->in_use.push_back(page.id);
    // With a base floor of 90, pages stamped 90 and 120 are copied and one stamped 89 is not. A
    // full backup's floor of 0 lets all of them through. in_use gets the skipped ones too, for the
    // maps in the first file.
    if (page.time >= base.floor) session->pages.push_back(page.id);
  }
  return session;
}

void add_to_journal(SOMENV& env, const Session& session, JournalForm form, uint32_t pages,
                    std::string message) {
  // The page count is widened before the multiplication, as the kilobytes of a large database may
  // not fit in 32 bits.
  const BJL_LINE line{rvs_time_get(), session.header.fixed.backup_start,
                      session.header.fixed.backup_end, uint64_t{pages} * env.sm.options.page_kb,
                      std::move(message)};
  // A failure is logged and goes no further: the backup goes on without its journal line.
  if (failed(bjl_append(form, env.name, line))) {
    msglog_putmsg(env.log, "Unable to update backup journal file for database " + env.name);
  }
}

void log_step(SOMENV& env, const Session& session, std::string_view step) {
  msglog_putmsg(env.log, sts_format("%s backup of time %u %s for database %s",
                                    session.is_incremental() ? "Incremental" : "Full",
                                    session.header.fixed.backup_end, step, env.name));
}

struct Slice {
  std::string path;
  uint32_t pages;
  uint16_t last_number;  // if the files after this one are as large
  std::shared_ptr<SliceWriter> file;
};

void write_slice(SOMENV& env, Session& session, const Slice& slice) {
  // A copy, so that a raise before finish returns leaves the session's file number and page count
  // as they were, and the next bkp_write takes the same pages under the same number.
  SM_SILO_HEADER header = session.header;
  header.fixed.last_slice = slice.last_number;
  // The number starts at 0, so the first file gets 1, and it alone carries the maps.
  if (++header.fixed.slice == 1) slice.file->add_maps(session.in_use);
  slice.file->add_pages(std::span(session.pages).subspan(session.written, slice.pages));
  header.fixed.backup_end_time = rvs_time_get();
  slice.file->finish(header);

  session.header = header;
  session.written += slice.pages;
  add_to_journal(env, session, JournalForm::kFile, slice.pages, slice.path);
}

}  // namespace

bkp_backup::bkp_backup(SOMENV& env)
    : env(env), work(env, ServerEvent::kBackup, "sm_backup_thread") {}

// Defined here because Session is a complete type only in this file, and destroying the pointer to
// it needs that.
bkp_backup::~bkp_backup() = default;

sts_status bkp_start(bkp_backup& backup, bool incremental, uint32_t& pages) {
  SOMENV& env = backup.env;
  // Asked before the mutex is taken, so that a caller is not kept waiting while a synchronous
  // bkp_write holds it. The claim below can still refuse.
  if (env.sm.backup_running) return sts::rur::BACKUPACTIVE;
  std::scoped_lock lock(backup.mutex);
  const sm_backup_mark base = incremental ? sm_last_backup(env.sm) : sm_backup_mark{};
  if (incremental && base.time == 0) return sts::rur::INVINCBACKUP;
  // The clock has not moved since the base was taken, so there is nothing to add to it.
  if (incremental && base.time == rur_ltime_get(env.clock)) return sts::rur::NOINCBACKUP;

  if (const sts_status status = sm_claim_for_backup(env.sm); failed(status)) return status;
  try {
    backup.session = take_image(env, base);
  } catch (...) {
    // Without this the claim would outlive the failed start, and later starts would get
    // BACKUPACTIVE with no session to end.
    env.sm.backup_running = false;
    throw;
  }
  pages = backup.session->left();
  log_step(env, *backup.session, "started");
  return sts::OK;
}

sts_status bkp_write(bkp_backup& backup, const std::string& path, uint32_t max_pages,
                     uint32_t& pages_left, bool synchronous) {
  std::scoped_lock lock(backup.mutex);
  // An earlier asynchronous write changes the session without holding the mutex, so it has to
  // finish before the session is read.
  backup.work.join();
  if (!backup.session) return sts::rur::NOBACKUPACTIVE;
  SOMENV& env = backup.env;
  Session& session = *backup.session;

  pages_left = session.left();
  if (pages_left == 0) return sts::OK;
  // A file below the minimum is accepted only if it takes all that is left.
  if (max_pages < std::min(kMinBackupFilePages, pages_left)) return sts::rur::INVBACKUPMINSIZE;
  // Rounds up: with 2 files written, 250 pages left and 100 to a file, 2 + 249 / 100 + 1 gives 5,
  // for files 3, 4 and 5.
  const uint32_t last_number = session.header.fixed.slice + (pages_left - 1) / max_pages + 1;
  if (last_number > kMaxSlices) return sts::rur::INVBACKUPSIZE;

  Slice slice{path, std::min(max_pages, pages_left), static_cast<uint16_t>(last_number)};
  const std::string failure = "Unable to write backup file " + path;
  // Creating the file is synchronous even when the writing is not, so the caller learns at once of
  // a path that cannot be used.
  sts_status status = backup.work.run(true, failure, [&] {
    slice.file = std::make_shared<SliceWriter>(env.sm, path, slice.pages);
  });
  if (failed(status)) return status;

  const uint32_t pages = slice.pages;
  // The file has to be gone by the time that a failure is announced.
  const auto pending = std::make_shared<Slice>(std::move(slice));
  status = backup.work.run(synchronous, failure, [&env, &session, pending] {
    // The temporary takes over the writer and is destroyed when write_slice returns or raises,
    // even if the closure holding `pending` lives longer. The reference to the session holds
    // because bkp_end joins the worker before it takes the session away.
    write_slice(env, session, Slice(std::move(*pending)));
  });
  // For an asynchronous write this is a forecast; the next call counts afresh from the session
  // after its join.
  if (succeeded(status)) pages_left -= pages;
  return status;
}

void bkp_settle_interrupted(SOMENV& env, bool record) {
  const std::optional<UnfinishedBackup> backup = bjl_unfinished_backup(env.name);
  if (!backup) return;
  if (record && failed(bjl_append(JournalForm::kClosing, env.name,
                                  {rvs_time_get(), backup->first, backup->last, backup->kilobytes,
                                   "Cancelled Backup"}))) {
    msglog_putmsg(env.log, "Unable to update backup journal file for database " + env.name);
    // Keeps the message below from saying that the backup was cancelled when the journal does not.
    record = false;
  }
  msglog_putmsg(env.log,
                sts_format("The %s backup of time %u did not finish before the server ended%s: the "
                           "%u file(s) that it wrote, the last at %s, cannot be restored",
                           backup->first == 0 ? "full" : "incremental", backup->last,
                           record ? ", and is cancelled" : "", backup->files, backup->last_file));
}

sts_status bkp_end(bkp_backup& backup, BackupEnd how) {
  std::scoped_lock lock(backup.mutex);
  backup.work.join();
  if (!backup.session) return sts::rur::NOBACKUPACTIVE;
  const bool completes = how == BackupEnd::kComplete;
  // The session stays, so the caller can write the rest or cancel.
  if (completes && backup.session->left() != 0) return sts::rur::BACKUPACTIVE;

  SOMENV& env = backup.env;
  const std::unique_ptr<Session> session = std::move(backup.session);
  if (completes) {
    // Done before the claim is released, so that the next incremental backup finds the new base. A
    // cancelled backup leaves the earlier mark in place.
    sm_record_backup(env.sm, {session->header.fixed.backup_end, rvs_time_get(), session->floor});
  }
  env.sm.backup_running = false;

  log_step(env, *session, completes ? "completed" : "cancelled");
  // No file was written, so the journal has no lines of this backup to close.
  if (session->written == 0) return sts::OK;
  add_to_journal(env, *session, JournalForm::kClosing, session->written,
                 !completes                  ? "Cancelled Backup"
                 : session->is_incremental() ? "Incremental Backup Completed"
                                             : "Full Backup Completed");
  return sts::OK;
}

}  // namespace rv
