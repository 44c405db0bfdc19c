// Sections that claim far more addresses than their file gives bytes for
// (a Tektronix symbol record may span every address, a VERSAdos ESD entry
// may claim 4 GiB): their contents read as the file says, at any offset,
// zeros where it says nothing, without memory for the claim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kob/kob.h"
#include "tests/common/test_util.h"

namespace {

using bytes = std::vector<uint8_t>;

// Data AB CD at 0x100 and 12 34 at 0xfffffff0; the section .text from 0 to
// 0xffffffff (the largest a range can say).
const char *const tekhex_every_address =
    "%12640800000100ABCD\n"
    "%126848FFFFFFF01234\n"
    "%173995.text1108FFFFFFFF\n";

// A VERSAdos module whose section 0 claims 0xffffffff bytes, and whose one
// text record moves 16 bytes back from the start (to 0xfffffff0) before
// its two bytes 4E 71.
std::string versados_huge_section() {
  auto record = [](const std::string &body) { return std::string(1, static_cast<char>(body.size())) + body; };
  std::string header = "1MODULE    ";
  header += '\x01';
  header += '\x00';
  header += std::string(18, ' ');
  return record(header) + record(std::string("2\x20\xff\xff\xff\xff", 6)) +
         record(std::string("3\x80\x00\x00\x00\x01\x04\xff\xff\xff\xf0\x4e\x71", 13)) + record("4");
}

bytes read_at(kob *h, kob_section *s, kob_file_pos offset, kob_size count) {
  bytes out(count, 0x55);
  EXPECT_TRUE(kob_read_section(h, s, out.data(), offset, count)) << offset;
  return out;
}

TEST(SparseContents, ReadsAtAnyOffsetGiveWhatTheFileSays) {
  scratch_dir dir;
  struct {
    std::string name, text;
    kob_file_pos first;
    bytes first_bytes;
  } cases[] = {
      {"every.tek", tekhex_every_address, 0x100, {0xab, 0xcd}},
      {"huge.vers", versados_huge_section(), 0, {0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, c.text);
    kob *h = kob_open_read(path.c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(kob_recognise(h, KOB_FORMAT_OBJECT));
    kob_section *s = h->sections;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, 0xffffffffu);
    EXPECT_EQ(read_at(h, s, c.first, 2), c.first_bytes);
    // A window across the end: the last bytes, zeros around them.
    bytes tail = read_at(h, s, 0xffffffe8, 0x17);
    bytes expected(0x17, 0);
    const bool tek = c.name == "every.tek";
    expected[8] = tek ? 0x12 : 0x4e;
    expected[9] = tek ? 0x34 : 0x71;
    EXPECT_EQ(tail, expected);
    // Windows far from every byte are zeros, and so are reads of a page
    // that was read before.
    for (kob_file_pos offset : {kob_file_pos{0x10000000}, kob_file_pos{0x80000000}, kob_file_pos{0x10000000}})
      EXPECT_EQ(read_at(h, s, offset, 64), bytes(64, 0));
    kob_close(h);
  }
}

// Text records that go back and store over what earlier ones stored: the
// later bytes win, wherever the runs begin and end.
TEST(SparseContents, LaterVersadosTextStoresOverEarlier) {
  auto record = [](const std::string &body) { return std::string(1, static_cast<char>(body.size())) + body; };
  std::string header = "1MODULE    ";
  header += '\x01';
  header += '\x00';
  header += std::string(18, ' ');
  // Section 0 of 12 bytes: 11 22 .. 88 at 0; then back 6, to 2, for
  // AA BB CC DD; then back 8, before the start, for EE FF (nothing kept)
  // and on to 0 for 99 98.  The bytes 8 to 11 are never given.
  const std::string text = record(header) + record(std::string("2\x20\x00\x00\x00\x0c", 6)) +
                           record(std::string("3\x00\x00\x00\x00\x01\x11\x22\x33\x44\x55\x66\x77\x88", 14)) +
                           record(std::string("3\x80\x00\x00\x00\x01\x01\xfa\xaa\xbb\xcc\xdd", 12)) +
                           record(std::string("3\x80\x00\x00\x00\x01\x01\xf8\xee\xff\x99\x98", 12)) +
                           record("4");
  scratch_dir dir;
  const std::string path = dir.write("over.vers", text);
  kob *h = kob_open_read(path.c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(kob_recognise(h, KOB_FORMAT_OBJECT));
  ASSERT_NE(h->sections, nullptr);
  EXPECT_EQ(read_at(h, h->sections, 0, 12),
            (bytes{0x99, 0x98, 0xaa, 0xbb, 0xcc, 0xdd, 0x77, 0x88, 0, 0, 0, 0}));
  EXPECT_EQ(read_at(h, h->sections, 3, 4), (bytes{0xbb, 0xcc, 0xdd, 0x77}));
  kob_close(h);
}

}  // namespace
