// The bounded byte cursor, the range test behind every bounds check, and
// the helper that keeps a system-call error after a short read.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kob/byte_cursor.h"
#include "kob/internal.h"
#include "kob/targets.h"

namespace {

TEST(ByteCursor, ReadsInBothByteOrdersUpToTheEnd) {
  const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0,
                                      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                      0xff, 0xfe, 0xfd};
  byte_cursor in(bytes.data(), bytes.size());
  EXPECT_EQ(in.be16(), 0x1234u);
  EXPECT_EQ(in.le16(), 0x7856u);
  EXPECT_EQ(in.be32(), 0x9abcdef0u);
  EXPECT_EQ(in.le32(), 0x04030201u);
  EXPECT_EQ(in.left(), 7u);
  EXPECT_EQ(in.peek(), 0x05);
  EXPECT_EQ(in.u8(), 0x05u);
  const uint8_t *three = in.take(3);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three[0], 0x06);
  EXPECT_FALSE(in.bad);

  // Three bytes are left: a 32-bit read fails, reads nothing and leaves the
  // cursor at the end; every later read fails too.
  EXPECT_EQ(in.be32(), 0u);
  EXPECT_TRUE(in.bad);
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(in.u8(), 0u);
  EXPECT_EQ(in.peek(), -1);
  EXPECT_EQ(in.take(0), nullptr);

  byte_cursor longs(bytes.data(), bytes.size());
  EXPECT_EQ(longs.be64(), 0x123456789abcdef0u);
  EXPECT_EQ(longs.le64(), 0x0807060504030201u);
  EXPECT_EQ(longs.u16(&coff_m68k_vec), 0xfffeu);  // the target's data order
  EXPECT_EQ(longs.u32(&coff_m68k_vec), 0u);
  EXPECT_TRUE(longs.bad);
}

TEST(ByteCursor, CountsThatWouldWrapAreRefused) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  byte_cursor in(bytes, sizeof bytes);
  EXPECT_TRUE(in.skip(1));
  EXPECT_EQ(in.take(UINT64_MAX), nullptr);
  EXPECT_TRUE(in.bad);

  byte_cursor copying(bytes, sizeof bytes);
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_FALSE(copying.copy(out, 5));
  EXPECT_EQ(out[0], 9);  // nothing copied
  byte_cursor exact(bytes, sizeof bytes);
  EXPECT_TRUE(exact.copy(out, 4));
  EXPECT_EQ(out[3], 4);
  EXPECT_TRUE(exact.at_end());
  EXPECT_FALSE(exact.bad);

  EXPECT_TRUE(kob_range_fits(0, 4, 4));
  EXPECT_TRUE(kob_range_fits(4, 0, 4));
  EXPECT_FALSE(kob_range_fits(5, 0, 4));
  EXPECT_FALSE(kob_range_fits(1, 4, 4));
  EXPECT_FALSE(kob_range_fits(2, UINT64_MAX, 4));
  EXPECT_FALSE(kob_range_fits(UINT64_MAX, 2, UINT64_MAX));
}

TEST(ByteCursor, NumbersAndStringsCutOffByTheEnd) {
  struct leb_case {
    std::vector<uint8_t> bytes;
    kob_vma unsigned_value;
    kob_signed_vma signed_value;
    bool bad;
  };
  const leb_case cases[] = {
      {{0x02}, 2, 2, false},
      {{0x7f}, 127, -1, false},
      {{0x80, 0x01}, 128, 128, false},
      {{0xe5, 0x8e, 0x26}, 624485, 624485, false},
      {{0xc0, 0xbb, 0x78}, 0x1e1dc0, -123456, false},
      // Bits beyond the 32nd are dropped.
      {{0xff, 0xff, 0xff, 0xff, 0x7f}, 0xffffffff, -1, false},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 0, 0, false},
      // No last group before the end.
      {{0x80, 0x80}, 0, 0, true},
      {{}, 0, 0, true},
  };
  for (const leb_case &c : cases) {
    byte_cursor u(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(u.uleb128(), c.unsigned_value);
    EXPECT_EQ(u.bad, c.bad);
    EXPECT_TRUE(u.at_end());
    byte_cursor s(c.bytes.data(), c.bytes.size());
    if (!c.bad) {
      EXPECT_EQ(s.sleb128(), c.signed_value);
    }
  }

  const char text[] = "ab\0c";
  byte_cursor strings(text, 4);
  EXPECT_STREQ(strings.c_string(), "ab");
  EXPECT_STREQ(strings.c_string(), "");  // "c" has no NUL before the end
  EXPECT_TRUE(strings.bad);
}

TEST(ShortReads, TheSystemCallErrorIsKept) {
  kob_set_error(KOB_ERR_NONE);
  _kob_set_read_error(KOB_ERR_FILE_TRUNCATED);
  EXPECT_EQ(kob_get_error(), KOB_ERR_FILE_TRUNCATED);
  kob_set_error(KOB_ERR_SYSTEM_CALL);
  _kob_set_read_error(KOB_ERR_WRONG_FORMAT);
  EXPECT_EQ(kob_get_error(), KOB_ERR_SYSTEM_CALL);
  kob_set_error(KOB_ERR_NONE);
}

}  // namespace
