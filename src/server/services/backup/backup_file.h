// One file of a backup, a "slice". It has the form of a datafile, so the analyzer reads it:
//
//   page 0   a datafile header in the state kBackup. It is written last.
//   then     in the first slice only: allocation maps of all the pages that the database had in use
//   then     pages of the database, sealed with the ids and the times that they had
//
// In the header, `backup_end` is the time that the backup shows and `backup_start` that of the
// backup it builds on, or 0. `last_slice` equals `slice` in the last file and is an estimate
// before. `file_pages` counts all the pages of the file, and the id counters are those of the
// database.

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "server/storage/silo_header.h"

namespace rv {

// In ascending order.
using PageIds = std::vector<SM_PAGE_ID>;

// Both classes raise their failures.

// Deletes the file again unless it is finished.
class SliceWriter {
 public:
  // RUR-F-DUPBACKUP when there is a file; RUR-F-INSUFDEVSPACE without room for `pages`.
  SliceWriter(SM_CTX& sm, std::string path, uint32_t pages);
  SliceWriter(const SliceWriter&) = delete;
  ~SliceWriter();

  void add_maps(std::span<const SM_PAGE_ID> in_use);
  void add_pages(std::span<const SM_PAGE_ID> ids);
  // Makes the file durable.
  void finish(SM_SILO_HEADER header);

 private:
  uint8_t* next_page();
  void flush();
  void discard();

  SM_CTX& sm_;
  const std::string path_;
  const uint32_t buffer_pages_;
  const PageBuffer buffer_;
  std::unique_ptr<RASS_FILE> file_;
  uint32_t written_ = 1;
  uint32_t buffered_ = 0;
  bool made_directory_ = false;  // for the file, which goes with it unless it is finished
};

// Whatever is wrong with the contents is RUR-E-INVALIDBACKUP.
class SliceReader {
 public:
  // RUR-F-NOSUCHFILE, RUR-F-FILEOPENERR, or RUR-F-INCOMPBACKUP for another page size.
  SliceReader(SM_CTX& sm, const std::string& path);

  const SM_SILO_HEADER& header() const { return header_; }

  // Comes first, in a first slice.
  PageIds read_maps();
  // The next few pages, checked and unstamped; none at the end. They last until the next call.
  std::vector<const uint8_t*> read_pages();

 private:
  uint32_t fill();

  const uint32_t page_size_;
  const uint32_t buffer_pages_;
  const PageBuffer buffer_;
  std::unique_ptr<RASS_FILE> file_;
  SM_SILO_HEADER header_;
  uint32_t position_ = 1;
};

}  // namespace rv
