// Symbol maps that follow their header under a "#1/N" name, as llvm-ar
// writes them for BSD-style archives: they are read as maps, never listed
// as members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kob/archive.h"
#include "kob/kob.h"
#include "tests/common/test_util.h"

namespace {

std::string darwin_archive() { return read_file(std::string(VISTRAK_TEST_DATA) + "/archives/darwin.a"); }

TEST(ArchiveMapNames, TheMapOfADarwinArchiveIsRead) {
  scratch_dir dir;
  const std::string path = dir.write("darwin.a", darwin_archive());
  kob *archive = kob_open_read(path.c_str(), nullptr);
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(kob_recognise(archive, KOB_FORMAT_ARCHIVE));
  EXPECT_TRUE(archive->has_map);
  std::vector<std::pair<std::string, kob_file_pos>> entries;
  kob_armap_entry *entry = nullptr;
  for (int32_t i = kob_next_map_entry(archive, -1, &entry); i >= 0;
       i = kob_next_map_entry(archive, i, &entry))
    entries.emplace_back(entry->name, entry->file_offset);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, kob_file_pos>>{
                         {"f", 0x78}, {"g", 0x78}, {"h", 0x2e8}}));
  // The walk starts with the first object, not with the map.
  kob *first = kob_next_member(archive, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(kob_filename(first), "a.o");
  kob_close(first);
  kob_close(archive);
}

TEST(ArchiveMapNames, DarwinArchivesAreListedMemberByMember) {
  scratch_dir dir;
  const std::string darwin = darwin_archive();
  dir.write("darwin.a", darwin);
  // The same map under its sorted name, eight bytes longer.
  std::string sorted = darwin;
  ASSERT_EQ(sorted.substr(8, 5), "#1/12");
  sorted.replace(8, 5, "#1/20");
  ASSERT_EQ(sorted.substr(8 + 48, 2), "52");
  sorted.replace(8 + 48, 2, "60");
  ASSERT_EQ(sorted.substr(68, 12), std::string("__.SYMDEF\0\0\0", 12));
  sorted.replace(68, 12, std::string("__.SYMDEF SORTED\0\0\0\0", 20));
  dir.write("sorted.a", sorted);

  for (const char *name : {"darwin.a", "sorted.a"}) {
    run_result r = run_vistrak({"-a", name}, {{"TZ", "UTC"}}, dir.path());
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.out, std::string("In archive ") + name + ":\n" +
                         "\na.o:     file format elf32-m68k\n"
                         "rw-r--r-- 0/0    560 Jan  1 00:00 1970 a.o\n\n"
                         "\nb.o:     file format elf32-m68k\n"
                         "rw-r--r-- 0/0    496 Jan  1 00:00 1970 b.o\n\n")
        << name;
  }
}

}  // namespace
