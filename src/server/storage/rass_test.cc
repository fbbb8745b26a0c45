/*
 * Checks that one gathered write of thousands of pieces leaves exactly their bytes, end to end, at
 * the offset asked for. The same steps run on a plain file, on one opened for direct I/O and on a
 * raw partition, whose device is an ordinary file in the scratch directory.
 */
#include "server/storage/rass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/partition.h"
#include "server/storage/page_format.h"
#include "support/scratch.h"

namespace rv {
namespace {

// Far more pieces than one system call takes, of all lengths and some empty, that add up to whole
// blocks so that direct I/O can take them too.
std::vector<ByteVector> make_pieces(std::mt19937& random) {
  std::vector<ByteVector> pieces;
  size_t total = 0;
  for (int i = 0; i < 5000; ++i) {
    const size_t length = random() % 3 == 0 ? 0 : random() % 300;
    // An odd fill byte is never 0, so a piece that was not written cannot pass for one.
    pieces.emplace_back(length, static_cast<uint8_t>(random() | 1));
    total += length;
  }
  pieces.emplace_back(align_up(total, kIoAlignment) - total, uint8_t{0x77});
  return pieces;
}

TEST(RassFile, PiecesAreWrittenEndToEnd) {
  const test::ScratchDirectory home;
  const test::ScopedVariable variable("RAVONEL_HOME", home.path());
  std::filesystem::create_directory(home / "dev");
  std::ofstream(home / "dev/X").close();
  std::filesystem::resize_file(home / "dev/X", 8 << 20);
  std::string owner;
  ASSERT_EQ(cfg_silo_ioctl(R"(\\.\X:)", PartitionOperation::kInitialize, owner), sts::OK);

  struct Case {
    std::string path;
    rass_options options;
    uint64_t offset;
  };
  const std::vector<Case> cases{
      {home / "plain", {}, 1000},
      {home / "direct", {.direct_io = true}, 3 * kIoAlignment},
      {R"(\\.\X:)", {.owner = "T"}, 5000},
  };
  std::mt19937 random(7);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path);
    const std::vector<ByteVector> pieces = make_pieces(random);
    std::vector<Bytes> spans(pieces.begin(), pieces.end());
    // The bytes before the offset are never written and must read as zeros.
    ByteVector expected(test.offset, 0);
    for (const ByteVector& piece : pieces)
      expected.insert(expected.end(), piece.begin(), piece.end());

    std::unique_ptr<RASS_FILE> file;
    ASSERT_EQ(rass_create(file, test.path, test.options), sts::OK);
    ASSERT_EQ(file->write_pieces(test.offset, spans), sts::OK);
    // One byte of spare room makes the length unaligned, so the direct case reads back through the
    // ordinary descriptor.
    ByteVector written(expected.size() + 1);
    size_t length = 0;
    ASSERT_EQ(file->read(0, written, length), sts::OK);
    // A short read leaves this shorter than what is expected, so the comparison fails.
    written.resize(std::min(length, expected.size()));
    EXPECT_TRUE(written == expected) << "read " << length << " bytes of " << expected.size();
    EXPECT_EQ(rass_close(file), sts::OK);
  }
}

}  // namespace
}  // namespace rv
