// A member of an archive is a file of its own: its reads end where its
// contents end, even though the archive's stream goes on with the next
// member's header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kob/archive.h"
#include "kob/internal.h"
#include "tests/common/memory_handle.h"
#include "tests/common/test_util.h"

namespace {

std::string field(const std::string &text, size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, ' ');
  return f;
}

// A member header whose name field holds `name` byte for byte.
std::string header(const std::string &name, size_t size) {
  std::string h = field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) +
                  field(std::to_string(size), 10) + "`\n";
  EXPECT_EQ(h.size(), 60u);
  return h;
}

std::string member(const std::string &name, const std::string &contents) {
  std::string m = header(name, contents.size()) + contents;
  if (contents.size() & 1) m += '\n';
  return m;
}

std::string be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }

const std::string MAGIC = "!<arch>\n";

// The same archive bytes as a file and as an in-memory handle.
struct both_ways {
  scratch_dir dir;
  std::string path;
  explicit both_ways(const std::string &bytes) : path(dir.write("t.a", bytes)) {}

  kob *open(bool in_memory) const {
    if (!in_memory) return kob_open_read(path.c_str(), "coff-m68k");
    const std::string bytes = read_file(path);
    return open_memory_handle(bytes.data(), bytes.size(), "t.a", "coff-m68k");
  }
};

TEST(ArchiveMemberBounds, ReadsStopAtTheEndOfTheContents) {
  both_ways archive(MAGIC + member("one.o/", "first") + member("two.o/", "0123456789"));
  for (bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "in memory" : "file");
    kob *a = archive.open(in_memory);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(kob_recognise(a, KOB_FORMAT_ARCHIVE)) << kob_error_text(kob_get_error());
    kob *one = kob_next_member(a, nullptr);
    ASSERT_NE(one, nullptr);
    kob *two = kob_next_member(a, one);
    ASSERT_NE(two, nullptr);

    char buffer[80] = {};
    ASSERT_EQ(kob_seek(one, 3, SEEK_SET), 0);
    EXPECT_EQ(kob_read(buffer, 10, one), 2u);
    EXPECT_EQ(std::string(buffer, 2), "st");
    // Neither the pad byte nor the next header belongs to the member.
    EXPECT_EQ(kob_read(buffer, 10, one), 0u);
    ASSERT_EQ(kob_seek(one, 5, SEEK_SET), 0);
    EXPECT_EQ(kob_read(buffer, 1, one), 0u);

    // The other member and the archive itself are not disturbed.
    ASSERT_EQ(kob_seek(two, 0, SEEK_SET), 0);
    EXPECT_EQ(kob_read(buffer, sizeof buffer, two), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    ASSERT_EQ(kob_seek(a, 0, SEEK_SET), 0);
    EXPECT_EQ(kob_read(buffer, 8, a), 8u);
    EXPECT_EQ(std::string(buffer, 8), MAGIC);

    kob_close(two);
    kob_close(one);
    kob_close(a);
  }
}

// An empty member followed by a header whose name field spells a COFF file
// header (magic 0x150, one section, no optional header).
std::string empty_member_then_coff_like_header() {
  const std::string coff_header = be16(0x150) + be16(1) + be32(0) + be32(0) + be32(0);  // 16 bytes
  std::string next = coff_header + std::string(4, '\0') + field("", 8) + field("0", 6) + field("0", 6) +
                     field("644", 8) + field("40", 10) + "`\n";
  EXPECT_EQ(next.size(), 60u);
  std::string section(40, '\0');
  memcpy(section.data(), ".text", 5);
  return MAGIC + header("empty.o/", 0) + next + section;
}

TEST(ArchiveMemberBounds, AnEmptyMemberIsNoObject) {
  both_ways archive(empty_member_then_coff_like_header());
  for (bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "in memory" : "file");
    kob *a = archive.open(in_memory);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(kob_recognise(a, KOB_FORMAT_ARCHIVE));
    kob *empty = kob_next_member(a, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->filename, "empty.o");
    EXPECT_EQ(kob_file_size(empty), 0u);
    char buffer[20];
    ASSERT_EQ(kob_seek(empty, 0, SEEK_SET), 0);
    EXPECT_EQ(kob_read(buffer, sizeof buffer, empty), 0u);
    EXPECT_FALSE(kob_recognise(empty, KOB_FORMAT_OBJECT));
    EXPECT_EQ(kob_get_error(), KOB_ERR_FILE_NOT_RECOGNIZED);
    kob_close(empty);
    kob_close(a);
  }
}

// The same trick made hostile: the header behind the empty member claims
// many sections, each with a full line-number table, all of them the same
// records.  Reading them for the empty member would cost far more memory
// than the file holds.
TEST(ArchiveMemberBounds, AnEmptyMemberCannotBorrowTheNextMembersBytes) {
  const uint32_t sections = 1000;
  const uint32_t contents_at = 60;  // the next member's contents, counted from the empty member
  const uint32_t lines_at = contents_at + (sections - 1) * 40;
  const uint32_t symbols_at = lines_at + 65535 * 6;
  std::string coff_header = be16(0x150) + be16(sections) + be32(0) + be32(symbols_at) + be32(1);
  std::string contents;
  for (uint32_t i = 1; i < sections; i++) {
    std::string s(40, '\0');
    memcpy(s.data(), ".x", 2);
    s.replace(28, 4, be32(lines_at));
    s.replace(34, 2, be16(65535));
    s.replace(36, 4, be32(0x40));
    contents += s;
  }
  for (uint32_t i = 0; i < 65535; i++) contents += be32(0) + be16(1);
  contents += std::string("sym\0\0\0\0\0", 8) + be32(0) + be16(1) + be16(0) + "\x02" + std::string(1, '\0');
  std::string next = coff_header + std::string(4, '\0') + field("", 8) + field("0", 6) + field("0", 6) +
                     field("644", 8) + field(std::to_string(contents.size()), 10) + "`\n";
  ASSERT_EQ(next.size(), 60u);
  std::string bytes = MAGIC + header("empty.o/", 0) + next + contents;
  if (contents.size() & 1) bytes += '\n';

  scratch_dir dir;
  dir.write("hostile.a", bytes);
  run_result r = run_vistrak_limited({"-t", "hostile.a"}, 256, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "In archive hostile.a:\n");
  EXPECT_NE(r.err.find("vistrak: hostile.a(empty.o): File format not recognized\n"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// An archive inside an archive: the inner members read through both.
TEST(ArchiveMemberBounds, MembersOfAnArchiveInsideAnArchive) {
  const std::string inner = MAGIC + member("a.o/", "alpha") + member("b.o/", "0123456789");
  both_ways archive(MAGIC + member("first/", "xyz") + member("inner.a/", inner) + member("last/", "L"));
  for (bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "in memory" : "file");
    kob *outer = archive.open(in_memory);
    ASSERT_NE(outer, nullptr);
    ASSERT_TRUE(kob_recognise(outer, KOB_FORMAT_ARCHIVE));
    kob *first = kob_next_member(outer, nullptr);
    ASSERT_NE(first, nullptr);
    kob *nested = kob_next_member(outer, first);
    ASSERT_NE(nested, nullptr);
    ASSERT_TRUE(kob_recognise(nested, KOB_FORMAT_ARCHIVE)) << kob_error_text(kob_get_error());
    kob *a = kob_next_member(nested, nullptr);
    ASSERT_NE(a, nullptr);
    kob *b = kob_next_member(nested, a);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->filename, "b.o");
    EXPECT_EQ(kob_next_member(nested, b), nullptr);
    EXPECT_EQ(kob_get_error(), KOB_ERR_NO_MORE_ARCHIVED_FILES);

    // Reads of the inner members, whatever the inner archive's own
    // position, end at their own contents.
    char buffer[40] = {};
    ASSERT_EQ(kob_seek(nested, 0, SEEK_SET), 0);
    ASSERT_EQ(kob_seek(b, 4, SEEK_SET), 0);
    EXPECT_EQ(kob_read(buffer, sizeof buffer, b), 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    ASSERT_EQ(kob_seek(a, 0, SEEK_SET), 0);
    EXPECT_EQ(kob_read(buffer, sizeof buffer, a), 5u);
    EXPECT_EQ(std::string(buffer, 5), "alpha");
    ASSERT_EQ(kob_seek(nested, static_cast<kob_file_pos>(inner.size()) - 2, SEEK_SET), 0);
    EXPECT_EQ(kob_read(buffer, sizeof buffer, nested), 2u);
    ASSERT_EQ(kob_seek(b, 0, SEEK_SET), 0);
    EXPECT_EQ(kob_read(buffer, sizeof buffer, b), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");

    kob_close(b);
    kob_close(a);
    kob_close(nested);
    kob_close(first);
    kob_close(outer);
  }
}

}  // namespace
