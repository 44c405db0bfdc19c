// What the S-record and Intel hex code checks beyond the shape of a record:
// the writers refuse a section that runs past the last 32-bit address, and
// the S-record reader warns about a record whose checksum is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kob/kob.h"
#include "tests/common/test_util.h"

namespace {

using bytes = std::vector<uint8_t>;

struct write_attempt {
  bool accepted;
  std::string diagnostics;
  std::string file;
};

// Creates a file with `target`, sets the contents of one section of
// `size` bytes at `address`, and closes it.
write_attempt write_section(const char *target, const std::string &path, kob_vma address,
                            kob_size size) {
  write_attempt result;
  kob *h = kob_open_write(path.c_str(), target);
  EXPECT_NE(h, nullptr);
  EXPECT_TRUE(kob_set_output_format(h, KOB_FORMAT_OBJECT));
  kob_section *s = kob_make_section_with_flags(h, ".high", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD);
  s->vma = s->lma = address;
  s->size = size;
  bytes data(size, 0xa5);
  testing::internal::CaptureStderr();
  result.accepted = kob_set_section_contents(h, s, data.data(), 0, size);
  if (!result.accepted) {
    EXPECT_EQ(kob_get_error(), KOB_ERR_BAD_VALUE);
  }
  kob_close(h);
  result.diagnostics = testing::internal::GetCapturedStderr();
  result.file = read_file(path);
  return result;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Intel hex once wrote empty records until the disk was full, and
// S-records wrapped the address round to a 2-byte record.  A section whose
// last byte lies past 0xffffffff is refused, naming it; one that ends on
// the last address is written.
TEST(TextWriters, SectionsPastTheLastAddressAreRefused) {
  scratch_dir dir;
  for (const char *target : {"ihex", "srec", "symbolsrec"}) {
    const std::string path = dir.path() + "/out." + target;
    write_attempt past = write_section(target, path, 0xfffffff0, 0x20);
    EXPECT_FALSE(past.accepted) << target;
    EXPECT_EQ(past.diagnostics, "KOB: " + path +
                                    ": section .high (0x20 bytes at 0xfffffff0) does not fit in "
                                    "32-bit addresses\n")
        << target;
    // No data record reached the file: only the header and end records.
    for (const std::string &line : lines_of(past.file)) {
      const bool data_record = line.compare(0, 3, ":00") != 0 && line[0] == ':';
      EXPECT_FALSE(data_record || line.compare(0, 2, "S1") == 0 ||
                   line.compare(0, 2, "S2") == 0 || line.compare(0, 2, "S3") == 0)
          << target << ": " << line;
    }

    write_attempt last = write_section(target, path, 0xfffffff0, 0x10);
    EXPECT_TRUE(last.accepted) << target;
    EXPECT_EQ(last.diagnostics, "") << target;
    EXPECT_NE(last.file.find("A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5"), std::string::npos) << target;
    kob *h = kob_open_read(path.c_str(), nullptr);
    ASSERT_TRUE(h && kob_recognise(h, KOB_FORMAT_OBJECT)) << target;
    ASSERT_NE(h->sections, nullptr);
    EXPECT_EQ(h->sections->vma, 0xfffffff0u) << target;
    EXPECT_EQ(h->sections->size, 0x10u) << target;
    kob_close(h);
  }
}

// A wrong checksum is read as the record says, with one warning for the
// file that names the first such line and both sums.
TEST(SRecords, BadChecksumsWarnOncePerFile) {
  scratch_dir dir;
  const std::string path = dir.write("sums.srec",
                                     "S00600004844521B\n"
                                     "S1050100AABB94\n"
                                     "S1050102CCDD00\n"  // should be 0x4E
                                     "S1050104EEFF11\n"  // should be 0x08
                                     "S9030000FC\n");
  testing::internal::CaptureStderr();
  kob *h = kob_open_read(path.c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(kob_recognise(h, KOB_FORMAT_OBJECT));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "KOB: " + path + ":3: bad checksum in S-record file (expected 78, found 0)\n");
  ASSERT_NE(h->sections, nullptr);
  EXPECT_EQ(h->sections->size, 6u);
  bytes contents(6);
  ASSERT_TRUE(kob_read_section(h, h->sections, contents.data(), 0, 6));
  EXPECT_EQ(contents, (bytes{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
  kob_close(h);

  // Sound files, the symbol block of a symbolsrec file included, draw no
  // word at all.
  const std::string sound = dir.write("sound.sym",
                                      "$$ prog\n  _start $100\n$$ \n"
                                      "S1050100AABB94\nS9030000FC\n");
  testing::internal::CaptureStderr();
  h = kob_open_read(sound.c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(kob_recognise(h, KOB_FORMAT_OBJECT));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  kob_close(h);
}

}  // namespace
