// Handle-level I/O: the descriptor cache and in-memory handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kob/kob.h"
#include "tests/common/test_util.h"

namespace {

// Checks handle-level reads, writes, seeks and sizes against files in a scratch directory and
// against handles kept in memory. The cache test opens twelve files while at most ten descriptors
// may be open, so positions have to survive a descriptor being closed. The in-memory tests start
// from memory_writer and end without a write. The file tests cover open errors and replacing old
// contents.
TEST(DescriptorCache, ManyFilesReadInTurnKeepTheirPositions) {
  scratch_dir dir;
  const int file_count = 12;
  std::vector<std::string> paths;
  // Reserving keeps the strings in place as the vector fills, so the c_str() pointers given to
  // kob_open_read stay valid.
  paths.reserve(file_count);
  std::vector<kob *> handles;
  for (int i = 0; i < file_count; i++) {
    std::string bytes;
    // Each 16-byte block is shifted by its number, so a lost position shows up: file 2, byte 35
    // holds 32 + 3 + 2 = 37.
    for (int j = 0; j < 64; j++) bytes.push_back(static_cast<char>(i * 16 + j % 16 + j / 16));
    paths.push_back(dir.write("file" + std::to_string(i), bytes));
    kob *h = kob_open_read(paths.back().c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    handles.push_back(h);
    EXPECT_LE(kob_cache_open_count(), 10u);
  }
  for (int round = 0; round < 4; round++) {
    for (int i = 0; i < file_count; i++) {
      uint8_t buffer[16];
      ASSERT_EQ(kob_read(buffer, 16, handles[i]), 16u) << i;
      for (int j = 0; j < 16; j++)
        ASSERT_EQ(buffer[j], static_cast<uint8_t>(i * 16 + j + round)) << i << " " << round;
      EXPECT_LE(kob_cache_open_count(), 10u);
    }
  }
  // Seeking back and forth on a file the cache had to close.
  ASSERT_EQ(kob_seek(handles[0], 48, SEEK_SET), 0);
  uint8_t byte;
  ASSERT_EQ(kob_read(&byte, 1, handles[0]), 1u);
  // Byte 48 of file 0 is 48 % 16 + 48 / 16 = 3.
  EXPECT_EQ(byte, 3);
  EXPECT_EQ(kob_tell(handles[0]), 49);
  for (kob *h : handles) EXPECT_TRUE(kob_close(h));
  EXPECT_EQ(kob_cache_open_count(), 0u);
}

kob *memory_writer() {
  kob *h = kob_new_handle();
  kob_choose_target("binary", h);
  h->filename = "memory";
  EXPECT_TRUE(kob_to_memory_output(h));
  return h;
}

TEST(InMemory, ReadingPastTheEndIsTruncated) {
  kob *h = memory_writer();
  std::string data(100, 'x');
  ASSERT_EQ(kob_write(data.data(), 100, h), 100u);
  ASSERT_EQ(kob_seek(h, 95, SEEK_SET), 0);
  char buffer[10];
  kob_set_error(KOB_ERR_NONE);
  // From 95, only 5 of the 100 bytes remain.
  EXPECT_EQ(kob_read(buffer, 10, h), 5u);
  EXPECT_EQ(kob_get_error(), KOB_ERR_FILE_TRUNCATED);
  EXPECT_EQ(kob_read(buffer, 10, h), 0u);
  EXPECT_EQ(kob_seek(h, 0, SEEK_CUR), 0);
  EXPECT_EQ(kob_tell(h), 100);
  kob_close_no_write(h);
}

TEST(InMemory, SeekingBeyondTheEndGrowsAWriter) {
  kob *h = memory_writer();
  ASSERT_EQ(kob_seek(h, 300, SEEK_SET), 0);
  EXPECT_EQ(kob_file_size(h), 300u);
  ASSERT_EQ(kob_write("ab", 2, h), 2u);
  EXPECT_EQ(kob_file_size(h), 302u);
  ASSERT_EQ(kob_seek(h, -2, SEEK_CUR), 0);
  char buffer[2];
  ASSERT_EQ(kob_read(buffer, 2, h), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  ASSERT_EQ(kob_seek(h, 10, SEEK_SET), 0);
  ASSERT_EQ(kob_read(buffer, 1, h), 1u);
  EXPECT_EQ(buffer[0], 0);  // the gap reads as zeros
  kob_close_no_write(h);
}

TEST(Files, OpeningAMissingFileIsASystemError) {
  kob_set_error(KOB_ERR_NONE);
  EXPECT_EQ(kob_open_read("/nonexistent/file.o", nullptr), nullptr);
  EXPECT_EQ(kob_get_error(), KOB_ERR_SYSTEM_CALL);
  // An unknown target is reported ahead of the missing file.
  EXPECT_EQ(kob_open_read("/nonexistent/file.o", "no-such-target"), nullptr);
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_TARGET);
}

TEST(Files, WritingReplacesAnExistingFile) {
  scratch_dir dir;
  // Fifty old bytes against three new ones: any leftover tail would show.
  std::string path = dir.write("out.bin", std::string(50, 'q'));
  kob *h = kob_open_write(path.c_str(), "binary");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(kob_write("xyz", 3, h), 3u);
  EXPECT_TRUE(kob_close_no_write(h));
  EXPECT_EQ(read_file(path), "xyz");
}

}  // namespace
