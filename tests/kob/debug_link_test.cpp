// The separate debugging file link: its CRC, writing its section, and
// finding the file it names.
#include "kob/dwarf.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kob/targets.h"
#include "tests/common/test_util.h"
#include "tests/kob/lookup_test_util.h"

namespace {

using lookup_test::byte_writer;

TEST(DebugLink, CrcIsTheStandardCrc32) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(kob_debuglink_crc(0, check, sizeof check), 0xcbf43926u);
  uint32_t running = kob_debuglink_crc(0, check, 4);
  EXPECT_EQ(kob_debuglink_crc(running, check + 4, 5), 0xcbf43926u);
  EXPECT_EQ(kob_debuglink_crc(0, check, 0), 0u);
}

// A writing handle whose sections keep their contents in memory.
kob *debuglink_output() {
  static const kob_target target = [] {
    kob_target t = coff_m68k_vec;
    t.write_section_contents = [](kob *, kob_section *, const void *, kob_file_pos, kob_size) {
      return true;
    };
    return t;
  }();
  kob *handle = test_object("out.o");
  handle->target = &target;
  handle->direction = KOB_DIRECTION_BOTH;
  return handle;
}

TEST(DebugLink, SectionHoldsTheBaseNamePaddedAndTheCrc) {
  scratch_dir dir;
  std::string path = dir.write("prog.debug", std::string("123456789"));
  kob *out = debuglink_output();
  kob_section *s = kob_debuglink_add_section(out, path.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, ".zeb_debuglink");
  EXPECT_EQ(s->flags & (SEC_CONTENTS | SEC_READONLY | SEC_DEBUGGING),
            uint32_t(SEC_CONTENTS | SEC_READONLY | SEC_DEBUGGING));
  EXPECT_EQ(s->size, 16u);  // "prog.debug" and its NUL padded to 12, then the CRC
  kob_set_error(KOB_ERR_NONE);
  EXPECT_EQ(kob_debuglink_add_section(out, path.c_str()), nullptr);
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_OPERATION);
  EXPECT_EQ(kob_debuglink_add_section(out, nullptr), nullptr);

  s->contents = static_cast<uint8_t *>(kob_alloc_zeroed(out, s->size));
  s->flags |= SEC_IN_MEMORY;
  ASSERT_TRUE(kob_debuglink_fill_section(out, s, path.c_str()));
  const uint8_t expected[] = {'p', 'r', 'o', 'g', '.',  'd',  'e',  'b',
                              'u', 'g', 0,   0,   0xcb, 0xf4, 0x39, 0x26};
  EXPECT_EQ(std::vector<uint8_t>(s->contents, s->contents + 16),
            std::vector<uint8_t>(expected, expected + 16));

  kob_set_error(KOB_ERR_NONE);
  EXPECT_FALSE(kob_debuglink_fill_section(out, s, (dir.path() + "/missing").c_str()));
  EXPECT_EQ(kob_get_error(), KOB_ERR_SYSTEM_CALL);
  EXPECT_FALSE(kob_debuglink_fill_section(out, nullptr, path.c_str()));
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_OPERATION);
  out->direction = KOB_DIRECTION_READ;  // nothing to write out
  kob_close(out);
}

// An object at `object_path` whose link section names `name` with `crc`.
kob *linked_object(const std::string &object_path, const std::string &name, uint32_t crc) {
  kob *handle = test_object(strdup(object_path.c_str()));
  byte_writer w;
  w.raw(std::vector<uint8_t>(name.begin(), name.end())).u8(0);
  while (w.size() % 4) w.u8(0);
  w.u32(crc);
  test_section(handle, ".zeb_debuglink", SEC_DEBUGGING | SEC_READONLY, 0, w.bytes);
  return handle;
}

TEST(DebugLink, LocateTriesBesideTheFileThenDotDebugThenTheGlobalFolder) {
  scratch_dir dir;
  const std::string contents = "debugging file";
  const uint32_t crc =
      kob_debuglink_crc(0, reinterpret_cast<const uint8_t *>(contents.data()), contents.size());
  mkdir((dir.path() + "/.debug").c_str(), 0755);
  mkdir((dir.path() + "/global").c_str(), 0755);
  mkdir((dir.path() + "/global/obj").c_str(), 0755);
  dir.write("beside.dbg", contents);
  dir.write(".debug/hidden.dbg", contents);
  dir.write("global/obj/far.dbg", contents);
  dir.write("wrong.dbg", "other bytes");

  struct locate_case {
    const char *name;
    uint32_t crc;
    std::string object;
    std::string global;
    std::string expected;  // empty: none
  };
  const std::string d = dir.path();
  const std::vector<locate_case> cases = {
      {"beside.dbg", crc, d + "/prog.o", "", d + "/beside.dbg"},
      {"hidden.dbg", crc, d + "/prog.o", "", d + "/.debug/hidden.dbg"},
      {"wrong.dbg", crc, d + "/prog.o", "", ""},
      {"beside.dbg", crc + 1, d + "/prog.o", "", ""},
      {"missing.dbg", crc, d + "/prog.o", "", ""},
      // Relative object names look under the global folder as well.
      {"far.dbg", crc, "obj/prog.o", d + "/global", d + "/global/obj/far.dbg"},
      // Names with a folder part would leave the object's folders.
      {"../beside.dbg", crc, d + "/.debug/prog.o", "", ""},
      {"/etc/passwd", crc, d + "/prog.o", "", ""},
  };
  for (const locate_case &c : cases) {
    SCOPED_TRACE(c.name);
    kob *handle = linked_object(c.object, c.name, c.crc);
    char *found = kob_debuglink_locate(handle, c.global.empty() ? nullptr : c.global.c_str());
    EXPECT_EQ(found ? std::string(found) : std::string(), c.expected);
    free(found);
    free(const_cast<char *>(handle->filename));
    kob_close(handle);
  }
}

TEST(DebugLink, LocateReadsOnlyOrdinaryFiles) {
  // A pipe of the linked name must not make the lookup wait for a writer.
  scratch_dir dir;
  ASSERT_EQ(mkfifo((dir.path() + "/pipe.dbg").c_str(), 0600), 0);
  kob *handle = linked_object(dir.path() + "/prog.o", "pipe.dbg", 0);
  EXPECT_EQ(kob_debuglink_locate(handle, nullptr), nullptr);
  free(const_cast<char *>(handle->filename));
  kob_close(handle);
}

TEST(DebugLink, LocateWithoutAUsableSection) {
  scratch_dir dir;
  kob *plain = test_object("prog.o");
  EXPECT_EQ(kob_debuglink_locate(plain, nullptr), nullptr);
  kob_close(plain);
  kob *empty_name = linked_object(dir.path() + "/prog.o", "", 0);
  EXPECT_EQ(kob_debuglink_locate(empty_name, nullptr), nullptr);
  free(const_cast<char *>(empty_name->filename));
  kob_close(empty_name);
  // A name filling the whole section leaves no room for the CRC.
  kob *cut = test_object("prog.o");
  test_section(cut, ".zeb_debuglink", SEC_DEBUGGING, 0, {'a', 'b', 'c', 0, 1});
  EXPECT_EQ(kob_debuglink_locate(cut, nullptr), nullptr);
  kob_close(cut);
}

long max_resident_kilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(DebugLinkHostile, ASectionLargerThanTheFileIsNotRead) {
  // The link section of a small file claims four gigabytes: nothing of that
  // size may be set aside, and the lookup finds nothing.
  scratch_dir dir;
  std::string path = dir.write("prog.o", std::string("beside.dbg\0\0\0\0\0\0", 16));
  kob *handle = lookup_test::file_object(path.c_str());
  ASSERT_NE(handle, nullptr);
  lookup_test::file_section(handle, ".zeb_debuglink", 0, kob_size(0xfffffff0));
  const long before = max_resident_kilobytes();
  EXPECT_EQ(kob_debuglink_locate(handle, nullptr), nullptr);
  EXPECT_LT(max_resident_kilobytes() - before, 256 * 1024);
  kob_close(handle);
}

}  // namespace
