#include "server/storage/before_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "runtime/partition.h"
#include "support/scratch.h"

namespace rv {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

struct Datafile {
  bool partition;
  int seed;
};

// Random writes, some past the end of a file, some over one another, through the journal; what the
// datafile held must come back whether the repair is undone, or stops with the process and is
// undone at the next start, or finishes. A raw partition, which has no room beside it for a
// journal, keeps its own in the configuration directory; its ownership header stays as it was.
class BeforeImages : public testing::TestWithParam<Datafile> {
 protected:
  BeforeImages()
      : partition_(GetParam().partition),
        path_(partition_ ? "\\\\.\\S:" : home_ / "demo.dat"),
        device_(partition_ ? home_ / "dev/S" : path_),
        journal_(sm_before_image_path(path_, "demo")) {
    std::filesystem::create_directories(home_ / "config");
    std::filesystem::create_directories(home_ / "dev");
    std::string original(partition_ ? 96 * 1024 : 64 * 1024, '\0');
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 7 + 3);
    if (partition_) {
      std::ofstream(device_, std::ios::binary) << std::string(kPartitionHeaderSize, '\0');
      std::string owner = "demo";
      EXPECT_EQ(cfg_silo_ioctl(path_, PartitionOperation::kInitialize, owner), sts::OK);
      EXPECT_EQ(cfg_silo_ioctl(path_, PartitionOperation::kSetOwner, owner), sts::OK);
      std::ofstream(device_, std::ios::binary | std::ios::app) << original;
    } else {
      std::ofstream(device_, std::ios::binary) << original;
    }
    device_original_ = read_all(device_);
  }

  std::string datafile() const {
    return read_all(device_).substr(partition_ ? kPartitionHeaderSize : 0);
  }
  void put_back_by_hand() const { std::ofstream(device_, std::ios::binary) << device_original_; }

  // Returns what the datafile holds after the writes.
  std::string write_at_random(BeforeImageFiles& files, uint32_t seed) {
    std::unique_ptr<RASS_FILE> file;
    EXPECT_EQ(files.open(path_, {.owner = "demo"}, file), sts::OK);
    std::string expected = datafile();
    std::mt19937 random(seed);
    for (int i = 0; i < 40; ++i) {
      const size_t offset = random() % (80 * 1024);
      const std::string bytes(1 + random() % 9000, static_cast<char>('a' + i % 26));
      if (random() % 2 == 0) {
        EXPECT_EQ(file->write(offset, text_bytes(bytes)), sts::OK);
      } else {
        const std::array<Bytes, 2> pieces = {text_bytes(bytes).first(bytes.size() / 2),
                                             text_bytes(bytes).subspan(bytes.size() / 2)};
        EXPECT_EQ(file->write_pieces(offset, pieces), sts::OK);
      }
      if (expected.size() < offset + bytes.size()) expected.resize(offset + bytes.size(), '\0');
      expected.replace(offset, bytes.size(), bytes);
    }
    EXPECT_EQ(rass_close(file), sts::OK);
    EXPECT_EQ(datafile(), expected);
    return expected;
  }

  const test::ScratchDirectory home_;
  const test::ScopedVariable home_variable_{"RAVONEL_HOME", home_.path()};
  const test::ScopedVariable config_variable_{"RAVONEL_CFG", home_ / "config"};
  const bool partition_;
  const std::string path_;
  const std::string device_;  // the file that holds the datafile
  const std::string journal_;
  std::string device_original_;
};

TEST_P(BeforeImages, PutBackWhatARepairWroteOver) {
  const auto seed = static_cast<uint32_t>(GetParam().seed);
  SCOPED_TRACE(testing::Message() << "seed " << seed << (partition_ ? ", partition" : ", file"));
  EXPECT_EQ(journal_, partition_ ? home_ / "config/demo.S.unfixed" : path_ + kBeforeImageSuffix);

  {
    BeforeImageFiles files;
    write_at_random(files, seed);
    EXPECT_TRUE(std::filesystem::exists(journal_));
    EXPECT_EQ(files.undo(), sts::OK);
  }
  EXPECT_EQ(read_all(device_), device_original_);
  EXPECT_FALSE(std::filesystem::exists(journal_));

  // The process ends without a word: the next start finds the journal.
  {
    BeforeImageFiles files;
    write_at_random(files, seed + 1);
  }
  bool undone = false;
  EXPECT_EQ(sm_undo_before_images(path_, "demo", undone), sts::OK);
  EXPECT_TRUE(undone);
  EXPECT_EQ(read_all(device_), device_original_);
  EXPECT_EQ(sm_undo_before_images(path_, "demo", undone), sts::OK);
  EXPECT_FALSE(undone);

  // A record cut short by a crash belongs to a write that was never issued.
  {
    BeforeImageFiles files;
    std::unique_ptr<RASS_FILE> file;
    ASSERT_EQ(files.open(path_, {.owner = "demo"}, file), sts::OK);
    ASSERT_EQ(file->write(100, text_bytes(std::string(10, 'z'))), sts::OK);
  }
  std::filesystem::resize_file(journal_, std::filesystem::file_size(journal_) - 3);
  put_back_by_hand();
  EXPECT_EQ(sm_undo_before_images(path_, "demo", undone), sts::OK);
  EXPECT_EQ(read_all(device_), device_original_);

  {
    BeforeImageFiles files;
    const std::string written = write_at_random(files, seed + 2);
    EXPECT_EQ(files.keep(), sts::OK);
    EXPECT_FALSE(std::filesystem::exists(journal_));
    EXPECT_EQ(datafile(), written);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, BeforeImages,
                         testing::Values(Datafile{false, 1}, Datafile{false, 2}, Datafile{false, 3},
                                         Datafile{true, 1}, Datafile{true, 2}, Datafile{true, 3}));

}  // namespace
}  // namespace rv
