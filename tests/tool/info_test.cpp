// The target and architecture listing (-i) at two terminal widths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tests/common/test_util.h"

namespace {

const std::string target_list =
    "KOB header file version " VISTRAK_VERSION_STRING "\n"
    "coff-m68k\n (header big endian, data big endian)\n  m68k\n"
    "versados\n (header big endian, data big endian)\n  m68k\n"
    "ieee\n (header endianness unknown, data endianness unknown)\n  m68k\n"
    "srec\n (header endianness unknown, data endianness unknown)\n  m68k\n"
    "symbolsrec\n (header endianness unknown, data endianness unknown)\n  m68k\n"
    "tekhex\n (header endianness unknown, data endianness unknown)\n  m68k\n"
    "binary\n (header endianness unknown, data endianness unknown)\n  m68k\n"
    "ihex\n (header endianness unknown, data endianness unknown)\n  m68k\n"
    "elf32-m68k\n (header big endian, data big endian)\n  m68k\n";

TEST(TargetListing, GroupsFollowTheTerminalWidth) {
  const std::string eighty_columns =
      "\n               coff-m68k versados ieee srec symbolsrec tekhex binary ihex \n"
      "          m68k coff-m68k versados ieee srec symbolsrec tekhex binary ihex \n"
      "\n               elf32-m68k \n"
      "          m68k elf32-m68k \n";
  const std::string one_group =
      "\n               coff-m68k versados ieee srec symbolsrec tekhex binary ihex elf32-m68k \n"
      "          m68k coff-m68k versados ieee srec symbolsrec tekhex binary ihex elf32-m68k \n";
  const std::string three_groups =
      "\n               coff-m68k versados ieee \n"
      "          m68k coff-m68k versados ieee \n"
      "\n               srec symbolsrec tekhex \n"
      "          m68k srec symbolsrec tekhex \n"
      "\n               binary ihex elf32-m68k \n"
      "          m68k binary ihex elf32-m68k \n";
  // A width below zero is narrower than any group: one target each.
  std::string one_each;
  for (const char *name : {"coff-m68k", "versados", "ieee", "srec", "symbolsrec", "tekhex",
                           "binary", "ihex", "elf32-m68k"}) {
    const std::string n = name;
    one_each += "\n               " + n + " \n          m68k " + n + " \n";
  }
  struct {
    const char *columns;
    std::string table;
  } cases[] = {{nullptr, eighty_columns}, {"0", eighty_columns}, {"200", one_group},
               {"40", three_groups},      {"-1", one_each},      {"-200", one_each}};
  for (const auto &c : cases) {
    // A file name is ignored: the listing never opens it.
    run_result r = run_vistrak({"-i", "no-such-file"}, {{"COLUMNS", c.columns}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, target_list + c.table) << (c.columns ? c.columns : "unset");
  }
}

TEST(TargetListing, NoScratchFileIsLeftBehind) {
  scratch_dir dir;
  run_result r = run_vistrak({"-i"}, {{"TMPDIR", dir.path().c_str()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(run_vistrak({"-i"}, {{"TMPDIR", dir.path().c_str()}}).out, r.out);
  int entries = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    entries++;
  }
  EXPECT_EQ(entries, 0);
}

// A temporary directory that can be searched and written but where no file
// can be made: here every name in it is longer than a path may be.  The
// first failure ends the run with the directory and the reason.
TEST(TargetListing, AScratchDirectoryWhereNoFileCanBeMadeEndsTheRun) {
  scratch_dir dir;
  std::string deep = dir.path();
  const std::string component(200, 'd');
  // Components up to 4090 characters in all: the directory itself can
  // be reached, but no name of a file in it (4096 with its terminator).
  while (deep.size() + 2 <= 4090) {
    deep += "/" + component.substr(0, std::min(component.size(), 4090 - deep.size() - 1));
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep.size();
  }
  run_result r = run_vistrak({"-i"}, {{"TMPDIR", deep.c_str()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "KOB header file version " VISTRAK_VERSION_STRING "\n");
  EXPECT_EQ(r.err, "vistrak: cannot create a temporary file in " + deep + ": File name too long\n");
}

}  // namespace
