// Walking archives of many members: the work and the system calls per
// member stay the same whatever the number of members, a broken symbol map
// refuses the archive for every listing (the map is part of what makes the
// file an archive, whether or not the listing asked for looks at it), and
// the member lines of -a keep each member's own date.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"
#include "tests/common/work_count.h"

namespace {

// Builds archives in memory, writes them to a scratch directory and runs the program on them,
// checking how its cost grows and what it prints. field cuts or pads a text to a fixed width,
// member puts such fields together into a 60-byte header before the contents, and many_members
// adds a symbol map and a long-name table whose offsets must agree with the bytes that follow. The
// cost tests compare runs over archives of different sizes, while the others compare the exact
// output for small hand-made archives.
std::string field(const std::string &text, size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, ' ');
  return f;
}

// The size field gives the length of the contents alone; the newline that brings odd contents to
// an even length is not counted, so offsets computed elsewhere must add it themselves.
std::string member(const std::string &name, const std::string &contents, const std::string &date = "0") {
  std::string m = field(name, 16) + field(date, 12) + field("0", 6) + field("0", 6) + field("100644", 8) +
                  field(std::to_string(contents.size()), 10) + "`\n" + contents;
  if (contents.size() & 1) m += '\n';
  return m;
}

// The braces make a string of exactly four characters, so zero bytes are kept: be32(8) is 00 00 00
// 08.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Serves only to write a map length in the byte order the program must refuse.
std::string le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

std::string object_bytes() {
  const std::vector<uint8_t> bytes = coff_bytes(R"(
section .text vma=0 bytes=4e56 0000 4e5e 4e75
symbol _f class=ext section=.text value=0
symbol _g class=ext section=.text value=2
)");
  return std::string(bytes.begin(), bytes.end());
}

// An archive of `count` objects behind a "/" map naming two symbols of
// each; one member in ten has a name for the long-name table.
std::string many_members(unsigned count) {
  const std::string object = object_bytes();
  std::string long_names, members, strings;
  std::vector<std::string> names;
  for (unsigned m = 0; m < count; m++) {
    const std::string number = std::to_string(m);
    std::string name(m % 10 == 0 ? "a_member_with_a_long_name_" : "m");
    name.append(number).append(".o");
    // A short name needs its closing "/" within the 16-byte field, so 15 characters are the most
    // that fit. Longer ones go to the table and the header holds "/" with their offset there: "/0"
    // for the first, "/31" for the next, since the first takes 29 characters and two for "/\n".
    if (name.size() > 15) {
      names.push_back(std::string("/").append(std::to_string(long_names.size())));
      long_names.append(name).append("/\n");
    } else {
      names.push_back(std::string(name).append("/"));
    }
    strings.append("_f").append(number).push_back('\0');
    strings.append("_g").append(number).push_back('\0');
  }
  // One count word, then two 4-byte offsets for each member, then the zero-ended names.
  const size_t map_size = 4 + 8 * count + strings.size();
  // File offset of the first object's header, past the magic, the map and the name table with
  // their headers and padding. For one member: 8 + 60 + 20 + 0 + 60 + 31 + 1 = 180.
  size_t position = 8 + 60 + map_size + (map_size & 1) + 60 + long_names.size() + (long_names.size() & 1);
  std::string offsets;
  for (unsigned m = 0; m < count; m++) {
    // Both symbols of a member point at the same header, so the offset is written twice.
    offsets += be32(static_cast<uint32_t>(position)) + be32(static_cast<uint32_t>(position));
    members += member(names[m], object);
    position += 60 + object.size() + (object.size() & 1);
  }
  return "!<arch>\n" + member("/", be32(2 * count) + offsets + strings) + member("//", long_names) + members;
}

TEST(ArchiveWalk, WorkGrowsWithTheMembers) {
  scratch_dir dir;
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{"-a"}, std::vector<std::string>{"-t", "-d"}}) {
    SCOPED_TRACE(options[0]);
    // The archive is rebuilt for each count asked for, and the work of that one run is handed back
    // for comparison.
    EXPECT_TRUE(counted_work_grows_at_most(2.2, 300, [&](unsigned count) {
      dir.write("many.a", many_members(count));
      std::vector<std::string> args = options;
      args.push_back("many.a");
      uint64_t work = 0;
      run_result r = run_vistrak_counted(args, dir.path(), &work);
      EXPECT_EQ(r.status, 0) << r.err;
      return work;
    }));
  }
}

// The system calls of one run of the program under strace, or -1 when
// strace cannot run here.
long system_calls(const std::string &dir, const std::string &options, const std::string &file) {
  const std::string counts = dir + "/strace.out";
  // The options stay unquoted so that the shell splits "-t -d" into two words.
  const std::string command = "cd '" + dir + "' && strace -f -c -o '" + counts + "' '" + VISTRAK_PROGRAM +
                              "' " + options + " " + file + " > /dev/null 2>&1";
  if (system(command.c_str()) == -1) return -1;
  FILE *in = fopen(counts.c_str(), "r");
  if (!in) return -1;
  long total = -1;
  char line[256];
  while (fgets(line, sizeof line, in)) {
    long calls = 0;
    // Only the first four columns are read, so the total is found whether or not the errors column
    // is filled; the sample line gives 1234.
    char percent[32], seconds[32], usecs[32];
    // "100.00    0.000123          12      1234         5 total"
    if (std::string(line).find(" total") != std::string::npos &&
        sscanf(line, "%31s %31s %31s %ld", percent, seconds, usecs, &calls) == 4)
      total = calls;
  }
  fclose(in);
  return total;
}

TEST(ArchiveWalk, SystemCallsPerMemberStayFewAndConstant) {
  if (system("strace -o /dev/null true > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not available: system calls are not counted";
  scratch_dir dir;
  const unsigned n = 250;
  for (const char *options : {"-a", "-t -d"}) {
    SCOPED_TRACE(options);
    std::vector<long> calls;
    // Differences between runs cancel the fixed cost of starting up. Totals of 300, 550 and 1050
    // would give 250 / 250 = 1 call for each added member, then 500 / 500 = 1 again.
    for (unsigned count : {n, 2 * n, 4 * n}) {
      dir.write("many.a", many_members(count));
      calls.push_back(system_calls(dir.path(), options, "many.a"));
      ASSERT_GT(calls.back(), 0);
    }
    // Each member added costs the same few calls, at 2n as at 4n.
    const double first = static_cast<double>(calls[1] - calls[0]) / n;
    const double second = static_cast<double>(calls[2] - calls[1]) / (2 * n);
    EXPECT_LE(first, 1.5) << calls[0] << " " << calls[1] << " " << calls[2];
    EXPECT_LE(second, 1.5) << calls[0] << " " << calls[1] << " " << calls[2];
    // The added 0.05 leaves room when the first rate is close to zero, where a pure ratio would
    // allow nothing.
    EXPECT_LE(second, first * 1.2 + 0.05) << calls[0] << " " << calls[1] << " " << calls[2];
  }
}

TEST(ArchiveWalk, ABrokenMapRefusesTheArchiveForEveryListing) {
  const std::string object = member("o.o/", object_bytes());
  // Each map is followed by the same intact object, so only the map can cause the refusal. The
  // first count asks for 0x40000000 * 4 bytes of offsets, which is 2^32 and would wrap to 0 in 32
  // bits; the little-endian 8 reads as 0x08000000 in big-endian order.
  const struct {
    const char *what;
    std::string map;
  } broken[] = {
      {"COFF map count beyond the map", member("/", be32(0x40000000) + "x")},
      {"COFF map of two bytes", member("/", "ab")},
      {"COFF map name running off its area", member("/", be32(2) + be32(8) + be32(8) + "abc" + std::string(1, '\0') + "de")},
      {"COFF map past the end of the file", field("/", 16) + field("0", 12) + field("0", 6) + field("0", 6) +
                                                 field("0", 8) + field("100000", 10) + "`\n" + be32(1)},
      {"BSD map name offset out of range", member("__.SYMDEF", be32(8) + be32(99) + be32(0) + be32(0))},
      {"BSD map of the other byte order", member("__.SYMDEF", le32(8) + be32(0) + be32(0) + be32(0))},
      {"64-bit map", member("/SYM64/", be32(0))},
  };
  scratch_dir dir;
  for (const auto &b : broken) {
    SCOPED_TRACE(b.what);
    dir.write("broken.a", "!<arch>\n" + b.map + object);
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{"-a"}, std::vector<std::string>{"-t"}, std::vector<std::string>{"-d"},
          std::vector<std::string>{"-x"}}) {
      SCOPED_TRACE(options[0]);
      std::vector<std::string> args = options;
      args.push_back("broken.a");
      run_result r = run_vistrak(args, {}, dir.path());
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "vistrak: broken.a: File format not recognized\n");
    }
  }
}

TEST(ArchiveWalk, EachMemberLineShowsItsOwnDate) {
  const std::string object = object_bytes();
  // 2004-05-05 18:42:00 UTC, a day later, then the first again; a date
  // in the year 33658 shows the first four digits of its year.
  scratch_dir dir;
  dir.write("dates.a", "!<arch>\n" + member("a.o/", object, "1083782520") + member("b.o/", object, "1083868920") +
                           member("c.o/", object, "1083782520") + member("d.o/", object, "999999999999"));
  run_result r = run_vistrak({"-a", "dates.a"}, {{"TZ", "UTC"}}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string size = std::to_string(object.size());
  // The size is right-aligned in six columns, so it must have at most six digits; the unsigned
  // subtraction would wrap beyond that.
  const std::string blanks(6 - size.size(), ' ');
  auto line = [&](const char *name, const char *date) {
    return std::string("\n") + name + ":     file format coff-m68k\nrw-r--r-- 0/0 " + blanks + size + " " + date +
           name + "\n\n";
  };
  EXPECT_EQ(r.out, "In archive dates.a:\n" + line("a.o", "May  5 18:42 2004 ") + line("b.o", "May  6 18:42 2004 ") +
                       line("c.o", "May  5 18:42 2004 ") + line("d.o", "Sep 27 01:46 3365 "));
}

}  // namespace
