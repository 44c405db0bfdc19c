// The symbol, relocation, contents and raw-stabs listings and archives,
// end to end: vistrak runs on small files and its whole output is compared
// with listings checked by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kob/archive.h"
#include "kob/targets.h"
#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"

namespace {

// Builds small COFF, S-record and archive files in a scratch directory, runs vistrak on them
// there, and compares standard output, standard error and exit status with literal text. The
// object and archive tests share constant descriptions and the listing text expected from them, so
// a change to a description must be carried into the matching constants. Helper functions assemble
// S-records and archive headers byte by byte, which lets the tests state wrong sizes or cut a
// header short. One test also drives the kob library directly to write an archive and read it
// back, and the last two run on corpus files.
class listings : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so the directory and its files are not
  // shared between tests.
  scratch_dir dir;
  // Passing the scratch path along lets tests use bare file names, which is also how the names
  // appear in the expected headings and messages.
  run_result run(const std::vector<std::string> &args, const env_changes &env = {}) {
    return run_vistrak(args, env, dir.path());
  }
  void write(const std::string &name, const std::string &bytes) { dir.write(name, bytes); }
  void write(const std::string &name, const std::vector<uint8_t> &bytes) { dir.write(name, bytes); }
};

// ---- COFF: symbols, relocations, contents --------------------------------

const char *const object_fixture = R"(
file magic=0x150 flags=0
section .text vma=0 bytes="4e71 4e75 4eb9 0000 0000 4e75"
section .data vma=0x100 bytes="48656c6c 6f2c2077 6f726c64 0a000000 0102"
section .bss vma=0x112 size=4
symbol .file class=file section=debug
aux file name=fix.c
symbol _start section=.text value=0 class=ext type=func
symbol _helper section=.text value=4 class=stat
symbol _message section=.data value=0x100 class=ext
symbol _undef class=ext
symbol _common class=ext value=8
reloc .text addr=6 symbol=_undef type=32
reloc .text addr=2 symbol=-1 type=16
reloc .data addr=0x10c symbol=_message type=32
)";

// The bracketed index counts auxiliary entries too: fix.c sits at 0 with one of them (nx 1), so
// _start is at 2. The type is in hexadecimal (20 is a function) while the storage class is
// decimal. Values are full addresses, as 0x100 for _message shows. _undef and _common both have
// section 0, and the nonzero value 8, the size, is what marks the second as common.
const char *const object_symbols =
    "SYMBOL TABLE:\n"
    "[  0](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x00000000 fix.c\n"
    "File \n"
    "[  2](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 0) 0x00000000 _start\n"
    "[  3](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 0) 0x00000004 _helper\n"
    "[  4](sec  2)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000100 _message\n"
    "[  5](sec  0)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 _undef\n"
    "[  6](sec  0)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000008 _common\n"
    "\n\n";

// The relocation against no symbol shows the absolute section's symbol;
// the one against a defined symbol carries minus its value as the addend.
const char *const object_relocs =
    "RELOCATION RECORDS FOR [.text]:\n"
    "OFFSET   TYPE              VALUE \n"
    "00000006 32                _undef\n"
    "00000002 16                *ABS*\n"
    "\n\n"
    "RELOCATION RECORDS FOR [.data]:\n"
    "OFFSET   TYPE              VALUE \n"
    "0000000c 32                _message+0xffffff00\n"
    "\n\n";

// .bss has no contents and is left out.
const char *const object_contents =
    "Contents of section .text:\n"
    " 0000 4e714e75 4eb90000 00004e75           NqNuN.....Nu    \n"
    "Contents of section .data:\n"
    " 0100 48656c6c 6f2c2077 6f726c64 0a000000  Hello, world....\n"
    " 0110 0102                                 ..              \n";

// Starts with the blank line that comes before each file heading and ends with the one after it,
// so listings can be appended directly.
const std::string object_head = "\nfix.o:     file format coff-m68k\n\n";

// Asks for three listings at once, which fixes their order as symbols, relocations, contents. The
// .data relocation at address 0x10c is listed at offset 0xc, since the section starts at 0x100,
// and its addend 0xffffff00 is -0x100 in 32 bits.
TEST_F(listings, symbols_relocations_and_contents_of_an_object) {
  write("fix.o", coff_bytes(object_fixture));
  run_result r = run({"-t", "-r", "-s", "fix.o"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, object_head + object_symbols + object_relocs + object_contents);
}

TEST_F(listings, section_selection_and_address_range) {
  write("fix.o", coff_bytes(object_fixture));
  // Selecting a section drops the symbols of other sections and those with none, but the remaining
  // entries keep their indexes 2 and 3 from the full table.
  run_result r = run({"-t", "-j", ".text", "fix.o"});
  EXPECT_EQ(r.out, object_head +
                       "SYMBOL TABLE:\n"
                       "[  2](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 0) 0x00000000 _start\n"
                       "[  3](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 0) 0x00000004 _helper\n"
                       "\n\n");

  // Relocation offsets are compared with the addresses as they are; the
  // stop address is inclusive.
  r = run({"-r", "--start-address=4", "--stop-address=0xc", "fix.o"});
  // The .text relocation at offset 2 falls below the start address 4. The .data one is kept
  // because its offset 0xc equals the stop address; its real address 0x10c would be far outside
  // the range.
  EXPECT_EQ(r.out, object_head +
                       "RELOCATION RECORDS FOR [.text]:\n"
                       "OFFSET   TYPE              VALUE \n"
                       "00000006 32                _undef\n"
                       "\n\n"
                       "RELOCATION RECORDS FOR [.data]:\n"
                       "OFFSET   TYPE              VALUE \n"
                       "0000000c 32                _message+0xffffff00\n"
                       "\n\n");
  // A stop address one below 0xc drops the record, yet the section's heading and column titles are
  // still printed.
  r = run({"-r", "-j", ".data", "--stop-address=0xb", "fix.o"});
  EXPECT_EQ(r.out, object_head +
                       "RELOCATION RECORDS FOR [.data]:\n"
                       "OFFSET   TYPE              VALUE \n"
                       "\n\n");
}

TEST_F(listings, an_object_without_symbols) {
  // With no symbols the table says so in words, while -r prints nothing at all for a section that
  // has no relocations.
  write("bare.o", coff_bytes("file magic=0x150\nsection .text bytes=4e75\n"));
  run_result r = run({"-t", "-r", "bare.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nbare.o:     file format coff-m68k\n\nSYMBOL TABLE:\nno symbols\n\n\n");
}

TEST_F(listings, dynamic_tables_of_an_object_that_has_none) {
  write("fix.o", coff_bytes(object_fixture));
  // For -T the missing dynamic table is only a complaint: the status stays 0 and an empty table is
  // printed.
  run_result r = run({"-T", "fix.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "vistrak: fix.o: not a dynamic object\n");
  EXPECT_EQ(r.out, object_head + "DYNAMIC SYMBOL TABLE:\nno symbols\n\n\n");

  // For -R the same condition is an error: a second message follows, the status is 1, and the
  // output stops after the file heading.
  r = run({"-R", "fix.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vistrak: fix.o: not a dynamic object\nvistrak: fix.o: Invalid operation\n");
  EXPECT_EQ(r.out, object_head);
}

TEST_F(listings, demangled_names_in_symbols_and_relocations) {
  write("cxx.o", coff_bytes(R"(
file magic=0x150
section .text vma=0 bytes="4eb9 0000 0000 4e75"
symbol _Z3fooi section=.text value=0 class=ext type=func
symbol _Z3barv class=ext
reloc .text addr=2 symbol=_Z3barv type=32
)"));
  // The relocation listing must show the demangled form as well, not only the symbol table.
  run_result r = run({"-t", "-r", "-C", "cxx.o"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\ncxx.o:     file format coff-m68k\n\n"
            "SYMBOL TABLE:\n"
            "[  0](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 0) 0x00000000 foo(int)\n"
            "[  1](sec  0)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 bar()\n"
            "\n\n"
            "RELOCATION RECORDS FOR [.text]:\n"
            "OFFSET   TYPE              VALUE \n"
            "00000002 32                bar()\n"
            "\n\n");
  // Without -C the names stay as they are, also after a demangled listing.
  r = run({"-t", "cxx.o"});
  // The leading space and trailing newline make the search match the whole mangled name at the end
  // of a symbol line.
  EXPECT_NE(r.out.find(" _Z3fooi\n"), std::string::npos);
}

// ---- raw stabs -----------------------------------------------------------

TEST_F(listings, raw_stabs_with_two_units) {
  // Two units: the second unit's strings start behind the first unit's 15
  // bytes.  The last two records point at or past the end of the strings.
  write("stab.o", coff_bytes(R"(
file magic=0x150
section .text vma=0 bytes=4e75
section .stab bytes="00000001 00 00 0003 0000000f  00000001 64 00 0000 00000000  00000007 24 01 0007 00000010  00000001 00 00 0002 00000007  00000001 64 00 0000 00000000  00000000 03 00 0000 00000005  00000063 80 00 0000 00000000  00000007 44 00 000c 00000004"
section .stabstr bytes="00 6f6e652e63 00 6d61696e3a4631 00  00 74776f2e63 00"
)"));
  // A record is 12 bytes: string index, type, other, desc and value. A type 0 header gives in its
  // value the size of its unit's strings, here 0xf, so index 1 in the second unit means byte 16,
  // "two.c". Index 7 there gives 15 + 7 = 22, exactly the end of the 22 string bytes, and index 99
  // lies beyond it; both print "*". Numbering starts at -1, and type 3, which has no name, prints
  // as a number.
  run_result r = run({"-G", "stab.o"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\nstab.o:     file format coff-m68k\n\n"
            "Contents of .stab section:\n\n"
            "Symnum n_type n_othr n_desc n_value  n_strx String\n"
            "\n-1     HdrSym 0      3      0000000f 1     "
            "\n0      SO     0      0      00000000 1      one.c"
            "\n1      FUN    1      7      00000010 7      main:F1"
            "\n2      HdrSym 0      2      00000007 1     "
            "\n3      SO     0      0      00000000 1      two.c"
            "\n4      3      0      0      00000005 0      "
            "\n5      LSYM   0      0      00000000 99     *"
            "\n6      SLINE  0      12     00000004 7      *"
            "\n\n");
}

TEST_F(listings, raw_stabs_without_their_strings) {
  // The section holds one well-formed record, so the absent string section alone decides the
  // result. The notice goes to standard output and the status remains 0.
  write("nostr.o", coff_bytes("file magic=0x150\nsection .stab flags=info bytes=000000016400000000000000\n"));
  run_result r = run({"-G", "nostr.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nnostr.o:     file format coff-m68k\n\nNo .stabstr section present\n\n");
}

// ---- contents ------------------------------------------------------------

// An S-record file of one or more sections; the records carry 4-byte
// addresses.
std::string srec(const std::vector<std::pair<uint32_t, std::string>> &blocks) {
  std::string out = "S00600004844521B\r\n";
  for (const auto &[address, bytes] : blocks) {
    // Blocks are cut into records of at most 16 data bytes, each with its own address. An empty
    // block produces no record.
    for (size_t at = 0; at < bytes.size(); at += 16) {
      std::string chunk = bytes.substr(at, 16);
      uint32_t where = address + static_cast<uint32_t>(at);
      // The count byte covers the four address bytes, the data and the checksum, hence the 5: a
      // full chunk of 16 gives 21, or 0x15. The address follows with its high byte first.
      std::vector<uint8_t> record = {static_cast<uint8_t>(chunk.size() + 5),
                                     static_cast<uint8_t>(where >> 24), static_cast<uint8_t>(where >> 16),
                                     static_cast<uint8_t>(where >> 8), static_cast<uint8_t>(where)};
      for (char c : chunk) record.push_back(static_cast<uint8_t>(c));
      // The checksum is the ones' complement of the low byte of the sum over count, address and
      // data. For "A" at 0x200 the bytes 06 00 00 02 00 41 add up to 0x49, so the checksum is
      // 0xB6.
      unsigned sum = 0;
      for (uint8_t b : record) sum += b;
      record.push_back(static_cast<uint8_t>(~sum));
      out += "S3";
      // Room for two hex digits and the terminating NUL.
      char hex[3];
      for (uint8_t b : record) {
        snprintf(hex, sizeof hex, "%02X", b);
        out += hex;
      }
      out += "\r\n";
    }
  }
  // S7 is the end record that goes with the 4-byte addresses of S3; its start address is 0 and its
  // checksum ~05 = FA.
  return out + "S70500000000FA\r\n";
}

TEST_F(listings, contents_lines_for_every_range) {
  // The length must be given, because the text contains NUL bytes and would otherwise end after
  // the newline, at 13 of its 18 bytes.
  const std::string hello("Hello, world\n\0\0\0\1\2", 18);
  // The records at 0x100 and 0x110 adjoin and form one section; the gap before 0x200 starts a
  // second one.
  write("hello.srec", srec({{0x100, hello}, {0x200, "A"}}));
  // Sections are numbered in file order, so the higher address is .sec1. The second block runs
  // from 0xfff8 to 0x10007 and thus crosses from four to five address digits; its 0x7f bytes are
  // not printable and show as dots.
  write("wide.srec", srec({{0x12345678, "wxyz"}, {0xfff8, std::string(0x10, '\x7f')}}));
  const std::string head = "\nhello.srec:     file format srec\n\n";
  const std::string wide_head = "\nwide.srec:     file format srec\n\n";
  // Lines hold 16 bytes counted from the first address shown, not from a multiple of 16. Unlike
  // for relocations, the stop address is exclusive: 0x105 to 0x10f shows ten bytes. The address
  // column depends on the range shown, so stopping .sec2 at 0xfffa brings it back from five digits
  // to four.
  struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"-s", "hello.srec"},
       head + "Contents of section .sec1:\n"
              " 0100 48656c6c 6f2c2077 6f726c64 0a000000  Hello, world....\n"
              " 0110 0102                                 ..              \n"
              "Contents of section .sec2:\n"
              " 0200 41                                   A               \n"},
      // Start and stop inside a line: the first line starts at the start
      // address; the stop address itself is not shown.
      {{"-s", "-j", ".sec1", "--start-address=0x105", "--stop-address=0x10f", "hello.srec"},
       head + "Contents of section .sec1:\n"
              " 0105 2c20776f 726c640a 0000               , world...      \n"},
      {{"-s", "-j", ".sec1", "--start-address=0x10e", "hello.srec"},
       head + "Contents of section .sec1:\n"
              " 010e 00000102                             ....            \n"},
      // A range outside the section leaves only the heading.
      {{"-s", "--start-address=0x150", "--stop-address=0x180", "hello.srec"},
       head + "Contents of section .sec1:\nContents of section .sec2:\n"},
      {{"-s", "--stop-address=0xff", "hello.srec"},
       head + "Contents of section .sec1:\nContents of section .sec2:\n"},
      // The address column grows to what the first and last address need.
      {{"-s", "wide.srec"},
       wide_head + "Contents of section .sec1:\n"
                   " 12345678 7778797a                             wxyz            \n"
                   "Contents of section .sec2:\n"
                   " 0fff8 7f7f7f7f 7f7f7f7f 7f7f7f7f 7f7f7f7f  ................\n"},
      {{"-s", "-j", ".sec2", "--stop-address=0xfffa", "wide.srec"},
       wide_head + "Contents of section .sec2:\n"
                   " fff8 7f7f                                 ..              \n"},
  };
  for (const auto &c : cases) {
    run_result r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The arguments are printed on failure, since the cases have no names of their own.
    EXPECT_EQ(r.out, c.expected) << testing::PrintToString(c.args);
  }
}

// ---- archives ------------------------------------------------------------

std::string field(const std::string &text, size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, ' ');
  return f;
}

// Writes the 60-byte member header (16 + 12 + 6 + 6 + 8 + 10 and the two end bytes) and the
// contents. The size field holds the true length unless a size is passed, which lets a test state
// a false one.
std::string member(const std::string &name, const std::string &contents, size_t size = std::string::npos) {
  std::string m = field(name, 16) + field("1700000000", 12) + field("1000", 6) + field("100", 6) +
                  field("100640", 8) + field(std::to_string(size == std::string::npos ? contents.size() : size), 10) +
                  "`\n" + contents;
  // Members start at even offsets, so odd contents get a filler byte that the size field does not
  // count.
  if (contents.size() & 1) m += '\n';
  return m;
}

std::string as_string(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// The -a line of a member of the archives below (dates shown in UTC).
std::string member_line(const std::string &name, size_t size) {
  // The mode 0100640 gives rw-r-----, and 1700000000 is 22:13:20 on 14 November 2023 in UTC. These
  // values must agree with the header fields that member() writes.
  char text[128];
  snprintf(text, sizeof text, "rw-r----- 1000/100 %6zu Nov 14 22:13 2023 %s\n", size, name.c_str());
  return text;
}

const char *const small_object = R"(
file magic=0x150
section .text vma=0 bytes=4e75
symbol _small section=.text value=0 class=ext type=func
)";

// Used for both the plain and the -a listings of archives; it follows the blank line after the
// member's heading.
const std::string small_symbols =
    "SYMBOL TABLE:\n"
    "[  0](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 0) 0x00000000 _small\n"
    "\n\n";

TEST_F(listings, archive_members_are_listed_in_order) {
  // An unrecognised member gets its error line and the walk goes on.
  const std::string object = as_string(coff_bytes(small_object));
  // The slash ends the name in the header field and does not appear in the listing or in the error
  // message.
  write("lib.a", "!<arch>\n" + member("first.o/", object) + member("notes.txt/", "plain text") +
                     member("second.o/", object));
  // The time zone is set because the expected dates are in UTC and would otherwise depend on the
  // machine. One unrecognised member is enough to make the status 1, although both objects are
  // listed.
  run_result r = run({"-t", "-a", "lib.a"}, {{"TZ", "UTC"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vistrak: lib.a(notes.txt): File format not recognized\n");
  EXPECT_EQ(r.out, "In archive lib.a:\n"
                   "\nfirst.o:     file format coff-m68k\n" + member_line("first.o", object.size()) + "\n" +
                   small_symbols +
                   "\nsecond.o:     file format coff-m68k\n" + member_line("second.o", object.size()) + "\n" +
                   small_symbols);
}

// Here the error names the archive itself, not a member as for an unrecognised file, and the good
// member in front must still be listed in full.
TEST_F(listings, a_broken_archive_lists_the_members_before_the_fault) {
  const std::string object = as_string(coff_bytes(small_object));
  const std::string listing = "In archive bad.a:\n\ngood.o:     file format coff-m68k\n\n" + small_symbols;
  // The three faults are a size of 5000 with two bytes behind it, letters in the size field, which
  // starts at offset 48 (16 + 12 + 6 + 6 + 8), and a header that stops after 40 of its 60 bytes.
  // The replacement text must stay ten characters long so that the rest of the header keeps its
  // place.
  const struct {
    const char *what;
    std::string bytes;
    const char *error;
  } cases[] = {
      {"size past the end", "!<arch>\n" + member("good.o/", object) + member("big.o/", "xx", 5000), "File truncated"},
      {"size not a number", "!<arch>\n" + member("good.o/", object) + member("nan.o/", "xx", 0).replace(48, 10, "ten       "),
       "Malformed archive"},
      {"header cut short", "!<arch>\n" + member("good.o/", object) + member("cut.o/", "xx").substr(0, 40), "File truncated"},
  };
  for (const auto &c : cases) {
    write("bad.a", c.bytes);
    run_result r = run({"-t", "bad.a"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, std::string("vistrak: bad.a: ") + c.error + "\n") << c.what;
    EXPECT_EQ(r.out, listing) << c.what;
  }
}

// Writes an archive through the library, checks its symbol map through the library, then lists the
// same file with vistrak. The second member's name has 27 characters, more than the 16-byte name
// field holds, so it also checks that long names survive.
TEST_F(listings, an_archive_written_with_a_map_reads_back) {
  write("one.o", coff_bytes(small_object));
  write("a_member_with_a_long_name.o", coff_bytes(R"(
file magic=0x150
section .data vma=0 bytes=00000001
symbol _counter section=.data value=0 class=ext
)"));
  // The library runs inside the test process and not through run(), so it is given paths that
  // include the scratch directory.
  const std::string one = dir.path() + "/one.o", two = dir.path() + "/a_member_with_a_long_name.o";
  const std::string out_path = dir.path() + "/out.a";
  kob *first = kob_open_read(one.c_str(), nullptr);
  kob *second = kob_open_read(two.c_str(), nullptr);
  ASSERT_TRUE(first && second);
  // Members are handed over as a chain through next_member, in the order they are to have in the
  // archive; the head of the chain goes to kob_set_archive_members below.
  first->next_member = second;
  kob *out = kob_open_write(out_path.c_str(), "coff-m68k");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(kob_set_output_format(out, KOB_FORMAT_ARCHIVE));
  kob_set_archive_members(out, first);
  // Asks for the symbol map and has to be set before the archive is closed.
  out->has_map = true;
  // The result of closing is checked before the file is read back. The two members are closed only
  // afterwards, because the archive was given their handles.
  ASSERT_TRUE(kob_close(out)) << kob_error_text(kob_get_error());
  kob_close(second);
  kob_close(first);

  kob *archive = kob_open_read(out_path.c_str(), nullptr);
  ASSERT_TRUE(kob_recognise(archive, KOB_FORMAT_ARCHIVE));
  std::vector<std::string> map;
  kob_armap_entry *entry = nullptr;
  // The walk starts from -1, passes each returned index back in to get the next, and ends at a
  // negative one.
  for (int32_t i = kob_next_map_entry(archive, -1, &entry); i >= 0; i = kob_next_map_entry(archive, i, &entry)) {
    kob *m = kob_archive_member_at_index(archive, i);
    map.push_back(std::string(entry->name) + " in " + (m ? m->filename : "?"));
  }
  // The map follows member order, and each symbol leads to the member that defines it.
  EXPECT_EQ(map, (std::vector<std::string>{"_small in one.o", "_counter in a_member_with_a_long_name.o"}));
  // The next member is looked up from the current one, so this must happen before the current one
  // is closed.
  for (kob *m = kob_next_member(archive, nullptr), *next; m; m = next) {
    next = kob_next_member(archive, m);
    kob_close(m);
  }
  kob_close(archive);

  // The map must not show up as a member of its own.
  run_result r = run({"-t", "out.a"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "In archive out.a:\n\none.o:     file format coff-m68k\n\n" + small_symbols +
                       "\na_member_with_a_long_name.o:     file format coff-m68k\n\n"
                       "SYMBOL TABLE:\n"
                       "[  0](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 _counter\n"
                       "\n\n");
}

TEST_F(listings, corpus_archive_lists_every_member) {
  REQUIRE_CORPUS_FILE(path, "tilemap.a");
  run_result r = run({"-x", path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> members;
  std::istringstream lines(r.out);
  const std::string tail = ":     file format coff-m68k";
  // Picks out the file headings by their ending and keeps what stands before it; a line that
  // consists of the ending alone is ignored.
  for (std::string line; std::getline(lines, line);)
    if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      members.push_back(line.substr(0, line.size() - tail.size()));
  // Asserts the count first, so that a listing with missing members fails here and the loop below
  // checks a full set, fl1.o to fl80.o in order.
  ASSERT_EQ(members.size(), 80u);
  for (size_t i = 0; i < members.size(); i++) EXPECT_EQ(members[i], "fl" + std::to_string(i + 1) + ".o");
}

TEST_F(listings, corpus_object_symbols_and_contents) {
  REQUIRE_CORPUS_FILE(path, "gray.o");
  run_result r = run({"-t", "-s", path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Only the beginnings of the listings are checked: the first symbol has index 0 and the .text
  // contents start at address 0.
  EXPECT_NE(r.out.find("SYMBOL TABLE:\n[  0]"), std::string::npos);
  EXPECT_NE(r.out.find("Contents of section .text:\n 0000 "), std::string::npos);
}

}  // namespace
