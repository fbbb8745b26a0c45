#include "server/storage/before_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/scratch.h"

namespace rv {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Random writes, some past the end, some over one another, through the journal; what the
// datafile held must come back whether the repair is undone, or stops with the process and is
// undone at the next start, or finishes.
class BeforeImages : public testing::TestWithParam<int> {
 protected:
  BeforeImages() : path_(home_ / "demo.dat") {
    std::string original(64 * 1024, '\0');
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(path_, std::ios::binary) << original;
    original_ = original;
  }

  // Returns what the datafile holds after the writes.
  std::string write_at_random(BeforeImageFiles& files, uint32_t seed) {
    std::unique_ptr<RASS_FILE> file;
    EXPECT_EQ(files.open(path_, {}, file), sts::OK);
    std::string expected = original_;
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
    EXPECT_EQ(read_all(path_), expected);
    return expected;
  }

  const test::ScratchDirectory home_;
  const test::ScopedVariable variable_{"RAVONEL_HOME", home_.path()};
  const std::string path_;
  std::string original_;
};

TEST_P(BeforeImages, PutBackWhatARepairWroteOver) {
  const auto seed = static_cast<uint32_t>(GetParam());
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  const std::string journal = path_ + kBeforeImageSuffix;

  {
    BeforeImageFiles files;
    write_at_random(files, seed);
    EXPECT_TRUE(std::filesystem::exists(journal));
    EXPECT_EQ(files.undo(), sts::OK);
  }
  EXPECT_EQ(read_all(path_), original_);
  EXPECT_FALSE(std::filesystem::exists(journal));

  // The process ends without a word: the next start finds the journal.
  {
    BeforeImageFiles files;
    write_at_random(files, seed + 1);
  }
  bool undone = false;
  EXPECT_EQ(sm_undo_before_images(path_, undone), sts::OK);
  EXPECT_TRUE(undone);
  EXPECT_EQ(read_all(path_), original_);
  EXPECT_EQ(sm_undo_before_images(path_, undone), sts::OK);
  EXPECT_FALSE(undone);

  // A record cut short by a crash belongs to a write that was never issued.
  {
    BeforeImageFiles files;
    std::unique_ptr<RASS_FILE> file;
    ASSERT_EQ(files.open(path_, {}, file), sts::OK);
    ASSERT_EQ(file->write(100, text_bytes(std::string(10, 'z'))), sts::OK);
  }
  std::filesystem::resize_file(journal, std::filesystem::file_size(journal) - 3);
  std::ofstream(path_, std::ios::binary | std::ios::in) << original_;
  EXPECT_EQ(sm_undo_before_images(path_, undone), sts::OK);
  EXPECT_EQ(read_all(path_), original_);

  {
    BeforeImageFiles files;
    const std::string written = write_at_random(files, seed + 2);
    EXPECT_EQ(files.keep(), sts::OK);
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(read_all(path_), written);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, BeforeImages, testing::Values(1, 2, 3));

}  // namespace
}  // namespace rv
