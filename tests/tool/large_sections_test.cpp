// Sections larger than a listing reads at once: -s and the disassembly
// take them in windows, so that memory does not grow with the section,
// and keep every check of a whole read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"

namespace {

// An image of `size` octets: zeros (a sparse file) except `octets` at
// `offset`.
std::string sparse_image(const scratch_dir &dir, const char *name, off_t size, off_t offset,
                         const std::string &octets) {
  const std::string path = dir.path() + "/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, size), 0);
  EXPECT_EQ(pwrite(fd, octets.data(), octets.size(), offset), static_cast<ssize_t>(octets.size()));
  close(fd);
  return path;
}

TEST(LargeSections, ListedWithinASmallAddressSpace) {
  scratch_dir dir;
  // 300 MiB, more than the address space the program gets.
  sparse_image(dir, "huge.bin", 0x12c00000, 0x12bffff8, std::string("\x4e\x71\x4e\x75", 4));

  run_result d = run_vistrak_limited({"-b", "binary", "-m", "m68k", "-D", "huge.bin"}, 256, dir.path());
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(d.out,
            "\nhuge.bin:     file format binary\n\n"
            "Disassembly of section .data:\n\n"
            "00000000 <.data>:\n"
            "\t...\n"
            "12bffff8:\t4e71           \tnop\n"
            "12bffffa:\t4e75           \trts\n"
            "12bffffc:\t0000 0000      \torib #0,%d0\n");

  run_result s = run_vistrak_limited(
      {"-b", "binary", "-s", "--start-address=0x12bffff0", "huge.bin"}, 256, dir.path());
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out,
            "\nhuge.bin:     file format binary\n\n"
            "Contents of section .data:\n"
            " 12bffff0 00000000 00000000 4e714e75 00000000  ........NqNu....\n");
}

// A listing up to its first line whose address (the first field) is
// `limit` or more; lines without an address ("\t...") are kept.
std::string lines_below(const std::string &listing, unsigned long limit) {
  std::istringstream in(listing);
  std::string line, kept;
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos) {
      char *end = nullptr;
      const unsigned long address = strtoul(line.c_str() + start, &end, 16);
      if (end != line.c_str() + start && (*end == ':' || *end == ' ') && address >= limit) break;
    }
    kept += line + "\n";
  }
  return kept;
}

TEST(LargeSections, WindowsListAsAWholeReadDoes) {
  // The same octets in an image read whole (2.5 MiB) and in one read in
  // windows (4.5 MiB): every line of the first 2.5 MiB, where windows
  // meet, must be the same.  The octets are varied enough to make
  // instructions of every length; a short run of zeros lies across the
  // end of the first window and one longer than a window across the end
  // of the second.
  std::string octets(9u << 19, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < octets.size(); i++) {
    x = x * 1103515245u + 12345u;
    octets[i] = static_cast<char>(x >> 24);
  }
  for (size_t i = (1u << 20) - 30; i < (1u << 20) + 50; i++) octets[i] = '\0';
  for (size_t i = (5u << 18) + 7; i < (23u << 17) + 9; i++) octets[i] = '\0';
  scratch_dir dir;
  // One name in two folders, so that the headings match too.
  mkdir((dir.path() + "/whole").c_str(), 0755);
  mkdir((dir.path() + "/windows").c_str(), 0755);
  dir.write("whole/same.bin", octets.substr(0, 5u << 19));
  dir.write("windows/same.bin", octets);

  const unsigned long limit = (5u << 19) - 64;
  for (const char *option : {"-D", "-s"}) {
    run_result whole = run_vistrak({"-b", "binary", "-m", "m68k", option, "same.bin"}, {}, dir.path() + "/whole");
    run_result windows =
        run_vistrak({"-b", "binary", "-m", "m68k", option, "same.bin"}, {}, dir.path() + "/windows");
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(windows.status, 0) << windows.err;
    const std::string expected = lines_below(whole.out, limit);
    EXPECT_GT(expected.size(), 1000000u) << option;
    EXPECT_TRUE(lines_below(windows.out, limit) == expected) << option;
  }
}

TEST(LargeSections, ClaimBeyondTheFileFailsBeforeAnyLine) {
  // 8 MiB claimed, 4 octets in the file: the section is refused as a whole
  // read would refuse it, before anything is printed for it.
  scratch_dir dir;
  dir.write("short.o", coff_bytes(R"(
file magic=0x150
section .text vma=0 bytes=4e71 4e75 size=0x800000
)"));
  run_result d = run_vistrak({"-d", "short.o"}, {}, dir.path());
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.out, "\nshort.o:     file format coff-m68k\n\n");
  EXPECT_EQ(d.err, "vistrak: Reading section .text of short.o failed: File truncated\n");

  run_result s = run_vistrak({"-s", "short.o"}, {}, dir.path());
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.out, "\nshort.o:     file format coff-m68k\n\nContents of section .text:\n");
  EXPECT_EQ(s.err, "vistrak: short.o: File truncated\n");
}

}  // namespace
