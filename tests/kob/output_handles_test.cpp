// What a copying program asks of the library beyond the dumper's needs:
// which targets write which formats, an output handle on the caller's
// descriptor (a temporary file named later), and a member written into an
// archive with the header of the member it was copied from.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kob/archive.h"
#include "kob/kob.h"
#include "tests/common/test_util.h"

namespace {

TEST(output_targets, each_target_says_whether_it_writes_objects_and_archives) {
  struct {
    const char *name;
    bool objects, archives;
  } cases[] = {
      {"coff-m68k", true, true}, {"versados", false, false}, {"ieee", true, false},
      {"srec", true, false},     {"symbolsrec", true, false}, {"tekhex", true, false},
      {"binary", true, false},   {"ihex", true, false},       {"elf32-m68k", false, false},
  };
  for (const auto &c : cases) {
    const kob_target *target = kob_lookup_target(c.name);
    ASSERT_NE(target, nullptr) << c.name;
    EXPECT_EQ(kob_target_writes(target, KOB_FORMAT_OBJECT), c.objects) << c.name;
    EXPECT_EQ(kob_target_writes(target, KOB_FORMAT_ARCHIVE), c.archives) << c.name;
    EXPECT_FALSE(kob_target_writes(target, KOB_FORMAT_CORE)) << c.name;
  }
}

void quiet(const char *, ...) {}

mode_t mode_of(const std::string &path) {
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// An output handle of the target on a new temporary file in the folder,
// named `final_name`; the temporary file's path in `temporary`.
kob *temporary_writer(const scratch_dir &dir, const char *target, const char *final_name,
                      std::string *temporary, int open_flags = O_RDWR) {
  *temporary = dir.path() + "/tmp.XXXXXX";
  int fd = mkstemp(temporary->data());
  EXPECT_GE(fd, 0);
  if (open_flags != O_RDWR) {
    close(fd);
    fd = open(temporary->c_str(), open_flags);
  }
  kob *h = kob_open_fd_write(final_name, target, fd);
  EXPECT_NE(h, nullptr);
  if (h) {
    EXPECT_TRUE(kob_set_output_format(h, KOB_FORMAT_OBJECT));
  }
  return h;
}

kob_section *loaded_section(kob *h, kob_vma address, const std::vector<uint8_t> &bytes) {
  kob_section *s = kob_make_section_with_flags(h, ".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE);
  s->vma = s->lma = address;
  EXPECT_TRUE(kob_set_section_size(h, s, static_cast<kob_size>(bytes.size())));
  return s;
}

TEST(descriptor_writer, the_file_records_its_final_name_and_gets_the_bytes) {
  // A descriptor opened for writing only (a device) is written too.
  for (int flags : {O_RDWR, O_WRONLY}) {
    scratch_dir dir;
    std::string temporary;
    kob *h = temporary_writer(dir, "srec", "final.s19", &temporary, flags);
    ASSERT_NE(h, nullptr);
    kob_section *s = loaded_section(h, 0x10, {0x4e, 0x75});
    ASSERT_TRUE(kob_set_section_contents(h, s, "\x4e\x75", 0, 2));
    ASSERT_TRUE(kob_close(h)) << kob_error_text(kob_get_error());
    // The header record holds "final.s19", not the temporary name.
    EXPECT_EQ(read_file(temporary), "S00C000066696E616C2E733139DE\r\nS10500104E7527\r\nS9030000FC\r\n");
  }
}

TEST(descriptor_writer, an_executable_gets_its_execute_bits_on_the_descriptor) {
  scratch_dir dir;
  const mode_t mask = umask(0);
  umask(mask);
  // A file of the final name exists and is not touched.
  const std::string final_name = dir.write("prog.x", std::string("old"));
  chmod(final_name.c_str(), 0600);
  std::string temporary;
  kob *h = temporary_writer(dir, "coff-m68k", final_name.c_str(), &temporary);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(h->target->set_architecture(h, KOB_ARCH_M68K, 0));
  kob_section *s = loaded_section(h, 0x1000, {0x4e, 0x71, 0x4e, 0x75});
  kob_set_entry_address(h, 0x1000);
  ASSERT_TRUE(kob_set_section_contents(h, s, "\x4e\x71\x4e\x75", 0, 4));
  ASSERT_TRUE(kob_close(h)) << kob_error_text(kob_get_error());
  EXPECT_EQ(mode_of(temporary), (0600 | (0111 & ~mask)) & 0777);
  EXPECT_EQ(mode_of(final_name), 0600u);
  EXPECT_EQ(read_file(final_name), "old");
  EXPECT_GT(read_file_bytes(temporary).size(), 48u);
}

TEST(descriptor_writer, a_failed_write_leaves_the_file_to_the_caller) {
  scratch_dir dir;
  std::string temporary;
  kob *h = temporary_writer(dir, "coff-m68k", "never.o", &temporary);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(h->target->set_architecture(h, KOB_ARCH_M68K, 0));
  // Contents that were never set fail the COFF write (and say so).
  loaded_section(h, 0, {0, 0, 0, 0});
  kob_error_handler previous = kob_set_error_handler(quiet);
  EXPECT_FALSE(kob_close(h));
  kob_set_error_handler(previous);
  EXPECT_EQ(kob_get_error(), KOB_ERR_NO_CONTENTS);
  EXPECT_TRUE(kob_close_no_write(h));
  struct stat status;
  EXPECT_EQ(stat(temporary.c_str(), &status), 0);
  EXPECT_NE(access((dir.path() + "/never.o").c_str(), F_OK), 0);
}

// An archive of one member, "a.o", dated 1234567890 with mode 100640.
std::string archive_of_one(const std::string &contents) {
  char header[61];
  snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", "a.o/", "1234567890", "7", "8",
           "100640", contents.size());
  return std::string("!<arch>\n") + std::string(header, 60) + contents + (contents.size() % 2 ? "\n" : "");
}

TEST(member_headers, a_copy_written_into_an_archive_keeps_the_originals_header) {
  scratch_dir dir;
  const std::string original = dir.write("in.a", archive_of_one("12345"));
  kob *in = kob_open_read(original.c_str(), nullptr);
  ASSERT_TRUE(kob_recognise(in, KOB_FORMAT_ARCHIVE));
  kob *member = kob_next_member(in, nullptr);
  ASSERT_NE(member, nullptr);

  // The copy: another handle, in memory, of other contents.
  kob *copy = kob_new_handle();
  ASSERT_TRUE(kob_choose_target("binary", copy));
  copy->filename = member->filename;
  ASSERT_TRUE(kob_to_memory_output(copy));
  ASSERT_TRUE(kob_set_output_format(copy, KOB_FORMAT_OBJECT));
  kob_section *s = loaded_section(copy, 0, {1, 2, 3});
  ASSERT_TRUE(kob_set_section_contents(copy, s, "abc", 0, 3));
  ASSERT_TRUE(kob_memory_output_to_input(copy));
  // An original that is no member has no header to give.
  EXPECT_FALSE(kob_archive_take_member_header(copy, in));
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_OPERATION);
  ASSERT_TRUE(kob_archive_take_member_header(copy, member));

  const std::string written = dir.path() + "/out.a";
  kob *out = kob_open_write(written.c_str(), "coff-m68k");
  ASSERT_TRUE(kob_set_output_format(out, KOB_FORMAT_ARCHIVE));
  ASSERT_TRUE(kob_set_archive_members(out, copy));
  ASSERT_TRUE(kob_close(out)) << kob_error_text(kob_get_error());
  kob_close(copy);
  kob_close(member);
  kob_close(in);
  // Name, date, owner, group and mode as they were; the size is the copy's.
  char header[61];
  snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10s`\n", "a.o/", "1234567890", "7", "8", "100640",
           "3");
  EXPECT_EQ(read_file(written), std::string("!<arch>\n") + header + "abc\n");
}

}  // namespace
