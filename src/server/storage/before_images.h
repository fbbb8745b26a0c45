// The journal of a salvage: while a repair runs on a damaged database, each datafile write first
// keeps the bytes that it replaces, so that a repair which cannot finish puts every file back as it
// found it.
//
// The journal of a datafile lies beside it, under the datafile's name with kBeforeImageSuffix; that
// of a datafile on a raw partition, where nothing lies beside it, in the configuration directory
// (sm_before_image_path). It is a header that gives the file's original size, then records of an
// offset in the datafile, a length, the bytes that were there and a checksum. Each record is on
// stable storage before the write it precedes is issued, so a record that a crash has cut short
// belongs to a write that never happened, and ends the journal. A partition keeps its size.

#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/storage/rass.h"

namespace rv {

inline constexpr const char* kBeforeImageSuffix = ".unfixed";

// Where the journal of the datafile at `path`, of `database`, lies.
std::string sm_before_image_path(const std::string& path, const std::string& database);

// Opens every datafile of `inner` for writing with a journal, until keep() or undo(). A partition
// is opened for the database that `options.owner` names.
class BeforeImageFiles : public RassFileSystem {
 public:
  explicit BeforeImageFiles(RassFileSystem& inner = rass_file_system()) : inner_(inner) {}

  bool exists(const std::string& path, const rass_options& options) override {
    return inner_.exists(path, options);
  }
  sts_status open(const std::string& path, const rass_options& options,
                  std::unique_ptr<RASS_FILE>& file) override;
  sts_status create(const std::string& path, const rass_options& options,
                    std::unique_ptr<RASS_FILE>& file) override {
    return inner_.create(path, options, file);
  }
  sts_status remove(const std::string& path, const rass_options& options) override {
    return inner_.remove(path, options);
  }

  // Why a journal could not keep the bytes of a write, which was then not issued, or empty. The
  // repair cannot go on from there, and is to be undone.
  std::string failure();
  // What was written stays: the files are synced and the journals removed. Later writes keep no
  // journal.
  sts_status keep();
  // Puts back what the journals hold, once every file is closed.
  sts_status undo();

  struct Journal;

 private:
  RassFileSystem& inner_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Journal>> journals_;
};

// Puts back what an unfinished repair replaced in the datafile at `path`, of `database`, and
// removes the journal. `undone` tells whether that changed the datafile: a journal without records
// belongs to a repair that wrote nothing to it.
sts_status sm_undo_before_images(const std::string& path, const std::string& database,
                                 bool& undone);

}  // namespace rv
