/*
 * Writes a backup file through one buffer of pages, and reads one back with its pages checked. A
 * writer is given the maps, then the pages, and finish() last; page 0 stays unwritten until then,
 * and a writer destroyed before that, as when an error is raised, deletes its file. A reader
 * checks the header on construction, then moves one position forward, with read_maps() first and
 * read_pages() after it, both fed by fill().
 */
#include "server/services/backup/backup_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/msglog.h"
#include "server/storage/silo.h"

namespace rv {
namespace {

void require(sts_status status) {
  if (failed(status)) sts_raise(status);
}

// A map goes by the id of its datafile's header, which no page of objects has.
bool is_map(const uint8_t* page) { return page_id_number(page_header(page).id) == 0; }

// Entry i stands for the id first_page + i: a map at 100 with the flags in use, free, in use adds
// 100 and 102. A map has to begin above the last id so far, which keeps the list ascending and
// without duplicates.
void append_mapped_ids(const uint8_t* page, PageIds& ids) {
  const uint8_t* object = page_obj_next(page, nullptr);
  ByteReader reader(obj_data(object));
  const auto map = reader.read<SM_PSMAP>();
  const Bytes flags = reader.read_bytes(map.entries);
  if (!ids.empty() && map.first_page <= ids.back()) sts_raise(sts::rur::INVALIDBACKUP);
  for (uint32_t entry = 0; entry < map.entries; ++entry) {
    if ((flags[entry] & SM_PSMAP::kFree) == 0) ids.push_back(map.first_page + entry);
  }
}

}  // namespace

SliceWriter::SliceWriter(SM_CTX& sm, std::string path, uint32_t pages)
    : sm_(sm),
      path_(std::move(path)),
      buffer_pages_(kTransferBytes / sm.page_size),
      buffer_(sm_io_buffer_make(sm, buffer_pages_)) {
  RassFileSystem& files = *sm.options.files;
  // A mistyped directory fails rather than being made.
  const rass_options placing{.make_parents = false};
  const bool exists = files.exists(path_, {});
  made_directory_ =
      !exists && files.placement(path_, placing) == RassFileSystem::Placement::kInANewDirectory;
  const sts_status status = exists ? sts::rur::FILEEXISTS : files.create(path_, placing, file_);
  if (status == sts::rur::FILEEXISTS) sts_raise(sts::rur::DUPBACKUP);
  if (status == sts::rur::DEVNOTFOUND) sts_raise(status, path_);
  // The destructor does not run when a constructor raises, so the failures from here on call
  // discard() themselves.
  if (failed(status)) {
    discard();
    msglog_putmsg(sm.log, rass_status_text(status, path_));
    sts_raise(sts::rur::FILECREATERR, path_);
  }
  // Page 0 takes the header, so the room has to exceed `pages` by at least one page: 100 pages
  // need room for 101.
  if (file_->room() / sm.page_size <= pages) {
    discard();
    sts_raise(sts::rur::INSUFDEVSPACE);
  }
}

SliceWriter::~SliceWriter() { discard(); }

// Closes the file before removing it. After finish() there is neither a handle nor a directory to
// undo, so the destructor does nothing.
void SliceWriter::discard() {
  if (file_) {
    file_.reset();
    (void)sm_.options.files->remove(path_, {});
  }
  if (made_directory_) sm_.options.files->remove_empty_directory(path_);
  made_directory_ = false;
}

// Each round maps one run of the ids, which have to ascend. A run ends at the next file or where
// its flags would outgrow the page, and has at least one id, so the loop moves on. Gaps become
// free entries: 5, 6 and 9 give first_page 5 and five entries, the third and fourth free.
void SliceWriter::add_maps(std::span<const SM_PAGE_ID> in_use) {
  const uint32_t most_entries = sm_.page_size - kPageOverhead - sizeof(SM_PSMAP);
  while (!in_use.empty()) {
    const SM_PAGE_ID first = in_use.front();
    const auto mapped =
        in_use.first(std::ranges::find_if(in_use,
                                          [&](SM_PAGE_ID id) {
                                            return id - first >= most_entries ||
                                                   page_id_file(id) != page_id_file(first);
                                          }) -
                     in_use.begin());
    const uint32_t entries = mapped.back() - first + 1;

    uint8_t* page = next_page();
    std::memset(page, 0, sm_.page_size);
    const MutableBytes map =
        obj_data(page_obj_append(page_init(page, 0, sm_.page_size), 0, slot_class::kAllocationMap,
                                 0, 0, sizeof(SM_PSMAP) + entries));
    store(map, 0, SM_PSMAP{first, entries});
    const MutableBytes flags = map.subspan(sizeof(SM_PSMAP));
    std::ranges::fill(flags, SM_PSMAP::kFree);
    for (const SM_PAGE_ID id : mapped) flags[id - first] = 0;
    page_seal(page, page_id_make(page_id_file(first), 0), 0);
    in_use = in_use.subspan(mapped.size());
  }
}

void SliceWriter::add_pages(std::span<const SM_PAGE_ID> ids) {
  for (size_t index = 0; index < ids.size(); ++index) {
    // Once per batch: with a buffer of 4 pages, 10 ids are prefetched as 4, 4 and 2, with a look
    // at the shutdown flag before each.
    if (index % buffer_pages_ == 0) {
      if (sm_.events.shutdown) sts_raise(sts::ss::ABORT);
      sm_prefetch_pages(sm_,
                        ids.subspan(index, std::min<size_t>(buffer_pages_, ids.size() - index)));
    }
    uint8_t* page = next_page();
    sm_read_page(sm_, ids[index], page);
    page_seal(page, ids[index], page_header(page).time);
  }
}

uint8_t* SliceWriter::next_page() {
  if (buffered_ == buffer_pages_) flush();
  return &buffer_[size_t{buffered_++} * sm_.page_size];
}

void SliceWriter::flush() {
  const uint64_t offset = uint64_t{written_} * sm_.page_size;
  const size_t length = size_t{buffered_} * sm_.page_size;
  const sts_status status = file_->write(offset, {buffer_.get(), length});
  // The device may have filled since the file was made.
  if (failed(status) && file_->room() < offset + length) sts_raise(sts::rur::INSUFDEVSPACE);
  require(status);
  written_ += std::exchange(buffered_, 0);
}

void SliceWriter::finish(SM_SILO_HEADER header) {
  flush();
  // The pages are made durable before the header is written. In the other order a crash could
  // leave a header that promises pages the disk never got.
  require(file_->sync());

  header.dynamic.state = SiloState::kBackup;
  header.dynamic.capacity = header.dynamic.high_water = header.extra.file_pages = written_;
  header.extra.window = {};  // nothing of a backup is ever in flight
  ByteVector page(sm_.page_size);
  store(page, 0, header.fixed);
  sm_silo_store_dynamic(page, header);
  require(file_->write(0, page));
  require(file_->sync());
  file_.reset();
  made_directory_ = false;
}

SliceReader::SliceReader(SM_CTX& sm, const std::string& path)
    : page_size_(sm.page_size),
      buffer_pages_(kTransferBytes / page_size_),
      buffer_(sm_io_buffer_make(sm, buffer_pages_)) {
  RassFileSystem& files = *sm.options.files;
  if (!files.exists(path, {})) sts_raise(sts::rur::NOSUCHFILE);
  if (failed(files.open(path, {.read_only = true}, file_))) sts_raise(sts::rur::FILEOPENERR, path);

  if (failed(sm_silo_read_header(*file_, header_)) || header_.dynamic.state != SiloState::kBackup ||
      header_.fixed.slice > header_.fixed.last_slice || header_.extra.file_pages == 0) {
    sts_raise(sts::rur::INVALIDBACKUP);
  }
  if (header_.fixed.page_kb != static_cast<int16_t>(sm.options.page_kb)) {
    sts_raise(sts::rur::INCOMPBACKUP);
  }
  // A file that was cut short is refused before anything is taken from it.
  uint8_t last_byte = 0;
  size_t length = 0;
  // Asks for the last byte that the header promises: 3 pages of 4096 bytes end at offset 12287.
  // With file_pages 0, refused above, the subtraction would wrap.
  require(
      file_->read(uint64_t{header_.extra.file_pages} * page_size_ - 1, {&last_byte, 1}, length));
  if (length == 0) sts_raise(sts::rur::INVALIDBACKUP);
}

// Returns how many pages the buffer holds, from the present position on.
uint32_t SliceReader::fill() {
  // Leaves position_ to the callers. With 10 pages in the file and a buffer of 4, the calls from
  // page 1 on give 4, 4, 1 and then 0, which ends the reading.
  const uint32_t count = std::min(buffer_pages_, header_.extra.file_pages - position_);
  const MutableBytes bytes(buffer_.get(), size_t{count} * page_size_);
  size_t length = 0;
  require(file_->read(uint64_t{position_} * page_size_, bytes, length));
  if (length != bytes.size()) sts_raise(sts::rur::INVALIDBACKUP);

  for (size_t offset = 0; offset < length; offset += page_size_) {
    uint8_t* page = &bytes[offset];
    if (!page_is_sound({page, page_size_}, page_header(page).id) || page_header(page).is_empty() ||
        !page_unstamp(page)) {
      sts_raise(sts::rur::INVALIDBACKUP);
    }
  }
  return count;
}

PageIds SliceReader::read_maps() {
  PageIds ids;
  while (const uint32_t count = fill()) {
    for (uint32_t index = 0; index < count; ++index, ++position_) {
      const uint8_t* page = &buffer_[size_t{index} * page_size_];
      // position_ stays at this first page that is no map, so read_pages() loads it again, at the
      // start of the buffer.
      if (!is_map(page)) return ids;
      append_mapped_ids(page, ids);
    }
  }
  return ids;
}

std::vector<const uint8_t*> SliceReader::read_pages() {
  std::vector<const uint8_t*> pages(fill());
  for (size_t index = 0; index < pages.size(); ++index) pages[index] = &buffer_[index * page_size_];
  position_ += pages.size();
  return pages;
}

}  // namespace rv
