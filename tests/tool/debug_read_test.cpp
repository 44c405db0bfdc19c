// The reading driver: stab section pairs of an object, their string
// tables, continuations, corrupt entries and the history shown when the
// parser gives up.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/common/test_util.h"
#include "tests/tool/debuginfo_util.h"

namespace {
// Stab sections in the 68k's big-endian order.  Each entry names its
// string; strings are laid out in order of first use after a leading NUL,
// or placed at an explicit offset.
struct raw_stab {
  unsigned strx;
  int type;
  int desc;
  kob_vma value;
};

std::vector<uint8_t> stab_bytes(const std::vector<raw_stab> &entries) {
  std::vector<uint8_t> out;
  for (const raw_stab &e : entries) {
    uint8_t b[12];
    kob_put_be32(e.strx, b);
    b[4] = static_cast<uint8_t>(e.type);
    b[5] = 0;
    kob_put_be16(static_cast<kob_vma>(e.desc), b + 6);
    kob_put_be32(e.value, b + 8);
    out.insert(out.end(), b, b + 12);
  }
  return out;
}

// A string table and the entries pointing into it, with the unit header
// (type 0, value the table's size) first.
struct stab_table {
  std::vector<raw_stab> entries{{0, 0, 0, 0}};
  std::vector<uint8_t> strings{0};
  void add(int type, int desc, kob_vma value, const std::string &s) {
    entries.push_back({static_cast<unsigned>(strings.size()), type, desc, value});
    strings.insert(strings.end(), s.begin(), s.end());
    strings.push_back(0);
    entries[0].value = static_cast<kob_vma>(strings.size());
  }
};

struct object {
  kob *handle = test_object("d.o");
  ~object() { kob_release_handle(handle); }
  void pair(const char *stab, const char *str, const stab_table &t) {
    test_section(handle, stab, SEC_DEBUGGING, 0, stab_bytes(t.entries));
    test_section(handle, str, SEC_DEBUGGING, 0, t.strings);
  }
};

struct read_result {
  std::string out;
  std::string err;
  bool found = false;
};

read_result read_and_print(kob *handle, long symcount = 0) {
  read_result r;
  testing::internal::CaptureStderr();
  debug_handle *store = debug_read_object(handle, nullptr, symcount);
  if (store) {
    r.found = true;
    r.out = print_store(store);
    debug_free_handle(store);
  }
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

const char *INT = "int:t1=r1;-2147483648;2147483647;";
}  // namespace

TEST(ReadingDriver, BothPairsFeedOneParser) {
  object o;
  ASSERT_NE(o.handle, nullptr);
  stab_table first, second;
  first.add(STAB_SO, 0, 0, "a.c");
  first.add(STAB_LSYM, 0, 0, INT);
  first.add(STAB_GSYM, 0, 0, "x:G1");
  // The second pair's offsets are its own; the parser's state carries on,
  // so type 1 still means int until the next unit starts.
  second.add(STAB_GSYM, 0, 0, "y:G1");
  second.add(STAB_SO, 0, 0, "b.c");
  second.add(STAB_LSYM, 0, 0, "char:t1=r1;0;127;");
  second.add(STAB_GSYM, 0, 0, "z:G1");
  o.pair("LC_SYMTAB.stabs", "LC_SYMTAB.stabstr", second);
  o.pair(".stab", ".stabstr", first);
  read_result r = read_and_print(o.handle);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.out,
            "a.c:\n"
            "typedef int32 int;\n"
            "int x /* 0x0 */;\n"
            "int y /* 0x0 */;\n"
            "b.c:\n"
            "typedef int8 char;\n"
            "char z /* 0x0 */;\n");
  EXPECT_EQ(r.err, "");
}

TEST(ReadingDriver, StringTablesContinuationsAndCorruptOffsets) {
  object o;
  stab_table t;
  t.add(STAB_SO, 0, 0, "a.c");
  t.add(STAB_LSYM, 0, 0, INT);
  // Two unit headers, of 100 and 50 bytes of strings: entries after the
  // second take their strings 100 bytes into the table.
  std::vector<uint8_t> strings(100, 0);
  memcpy(strings.data(), t.strings.data(), t.strings.size());
  auto put = [&](const std::string &s) {
    unsigned at = static_cast<unsigned>(strings.size()) - 100;
    strings.insert(strings.end(), s.begin(), s.end());
    strings.push_back(0);
    return at;
  };
  std::vector<raw_stab> entries = t.entries;
  entries[0].value = 100;
  entries.push_back({0, 0, 0, 50});
  entries.push_back({put("long:G2=s4a:1,0,32;\\"), STAB_GSYM, 0, 0});
  entries.push_back({put("b:1,0,32;;"), STAB_GSYM, 0, 0});
  entries.push_back({0x7fff0000, STAB_GSYM, 0, 0});  // past the strings
  entries.push_back({put("ok:G1"), STAB_GSYM, 0, 0});
  entries.push_back({put("last:G1\\"), STAB_GSYM, 0, 0});
  test_section(o.handle, ".stab", SEC_DEBUGGING, 0, stab_bytes(entries));
  test_section(o.handle, ".stabstr", SEC_DEBUGGING, 0, strings);
  read_result r = read_and_print(o.handle);
  EXPECT_TRUE(r.found);
  // The final backslash of the last entry stays: "last:G1\" is a global
  // whose type string ends in a backslash, taken as type 1.
  EXPECT_EQ(r.out,
            "a.c:\n"
            "typedef int32 int;\n"
            "struct %anon1 { /* size 4 */\n"
            "  int a; /* bitsize 32, bitpos 0 */\n"
            "  int b; /* bitsize 32, bitpos 0 */\n"
            "} long /* 0x0 */;\n"
            "int ok /* 0x0 */;\n"
            "int last /* 0x0 */;\n");
  EXPECT_EQ(r.err, "d.o: .stab: stab entry 6 is corrupt, strx = 0x7fff0000, type = 32\n");
}

TEST(ReadingDriver, ParserFailureShowsTheLastSixteenEntries) {
  object o;
  stab_table t;
  t.add(STAB_SO, 0, 0x1000, "a.c");
  t.add(STAB_LSYM, 0, 0, INT);
  for (int i = 0; i < 20; ++i) t.add(STAB_SLINE, i + 1, 0x1000 + 4 * i, "");
  t.add(0x55, 3, 0xdead, "q:Q1");
  o.pair(".stab", ".stabstr", t);
  read_result r = read_and_print(o.handle);
  EXPECT_FALSE(r.found);
  std::string expected =
      "Bad stab: q:Q1\n"
      "Last stabs entries before error:\n"
      "n_type n_desc n_value  string\n";
  for (int i = 5; i < 20; ++i) {
    char line[64];
    snprintf(line, sizeof line, "SLINE  %-6d %08x \n", i + 1, 0x1000 + 4 * i);
    expected += line;
  }
  expected += "85     3      0000dead q:Q1\n";
  EXPECT_EQ(r.err, expected);
}

TEST(ReadingDriver, TrailingPartialEntryAndMissingStrings) {
  object o;
  stab_table t;
  t.add(STAB_SO, 0, 0, "a.c");
  t.add(STAB_LSYM, 0, 0, INT);
  std::vector<uint8_t> bytes = stab_bytes(t.entries);
  bytes.resize(bytes.size() + 7, 0xff);
  test_section(o.handle, ".stab", SEC_DEBUGGING, 0, bytes);
  // The string table lacks its last NUL: the string still ends there.
  std::vector<uint8_t> strings = t.strings;
  strings.pop_back();
  test_section(o.handle, ".stabstr", SEC_DEBUGGING, 0, strings);
  read_result r = read_and_print(o.handle);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.out, "a.c:\ntypedef int32 int;\n");
  EXPECT_EQ(r.err, "d.o: .stab: 7 trailing bytes after the last stab entry ignored\n");
}

TEST(ReadingDriver, NothingToRead) {
  // A stab section without its string section is not read.
  object o;
  stab_table t;
  t.add(STAB_SO, 0, 0, "a.c");
  test_section(o.handle, ".stab", SEC_DEBUGGING, 0, stab_bytes(t.entries));
  read_result r = read_and_print(o.handle);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.err, "vistrak: d.o: no recognized debugging information\n");
}
