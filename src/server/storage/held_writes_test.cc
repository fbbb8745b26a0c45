/*
 * Makes the same random writes to a held file and to a plain string, and compares every read, and
 * after keep() the file on disk, with that string.
 */
#include "server/storage/held_writes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "support/scratch.h"

namespace rv {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // The empty braces make the end-of-stream iterator, so this takes the whole file.
  return {std::istreambuf_iterator<char>(file), {}};
}

// Random writes, some past the end, some over one another: reads see them at once, the file on
// disk keeps what it held until keep(), and then holds what the reads saw.
TEST(HeldWrites, KeepTheFileAsItWasUntilTheyAreKept) {
  const test::ScratchDirectory home;
  const std::string path = home.path() + "/demo.dat";
  std::string original(64 * 1024, '\0');
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 7 + 3);
  std::ofstream(path, std::ios::binary) << original;

  for (const uint32_t seed : {1U, 2U, 3U}) {
    SCOPED_TRACE(seed);
    // keep() changed the file for the seed before, so each seed starts from the original again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << original;
    HeldWrites files;
    std::unique_ptr<RASS_FILE> file;
    ASSERT_EQ(files.open(path, {}, file), sts::OK);
    std::string expected = original;
    std::mt19937 random(seed);
    for (int i = 0; i < 40; ++i) {
      // Offsets go up to 81919 in a file that starts with 65536 bytes, so a write may leave a gap
      // past the end. At up to 9000 bytes it can touch four blocks of 4096.
      const size_t offset = random() % (80 * 1024);
      const std::string bytes(1 + random() % 9000, static_cast<char>('a' + i % 26));
      ASSERT_EQ(file->write(offset, text_bytes(bytes)), sts::OK);
      ASSERT_EQ(file->sync(), sts::OK);
      if (expected.size() < offset + bytes.size()) expected.resize(offset + bytes.size(), '\0');
      expected.replace(offset, bytes.size(), bytes);

      // The read starts inside the file but may run past its end. substr() cuts the expected bytes
      // short there, so a wrong length fails the comparison too.
      const size_t from = random() % expected.size();
      std::string seen(random() % 20000 + 1, '?');
      size_t length = 0;
      ASSERT_EQ(file->read(from, mutable_element_bytes(seen), length), sts::OK);
      ASSERT_EQ(seen.substr(0, length), expected.substr(from, seen.size()));
    }
    EXPECT_TRUE(read_all(path) == original);
    std::unique_ptr<RASS_FILE> other;
    EXPECT_NE(files.create(path + ".new", {}, other), sts::OK);

    ASSERT_EQ(files.keep(), sts::OK);
    EXPECT_TRUE(read_all(path) == expected);
    // Later writes go straight through.
    ASSERT_EQ(file->write(0, text_bytes(std::string("kept"))), sts::OK);
    expected.replace(0, 4, "kept");
    ASSERT_EQ(rass_close(file), sts::OK);
    EXPECT_TRUE(read_all(path) == expected);
  }
}

}  // namespace
}  // namespace rv
