// The disassembly end to end: which sections are listed, the runs between
// symbols with their label lines, zero skipping, data runs, raw octets and
// continuation lines, wide and prefixed lines, start and stop addresses,
// inline relocations, raw images with a machine, and broken objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"

namespace {

// Two functions and a local label, an 8-octet instruction, ten zeros in
// the middle of a run, two zeros at the end of one, a run of data after a
// compiler marker, relocations in file order (one in the zeros, one past
// the section's end), data and bss that -d leaves alone.
const char *const basic_fixture = R"(
file magic=0x150
section .text vma=0 bytes="4e56 fff8 0cae 0000 0001 0008 6604 6100 0014 4e5e 4e75 0000 0000 0000 0000 0000 4e71 4e75 2039 0000 0040 4e75 4e75 0000 4869 2100 0102 03"
section .data vma=0x40 bytes="0000 002a"
section .bss vma=0x44 size=0x20
symbol .file class=file section=debug
aux file name=basic.c
symbol _main section=.text value=0 class=ext type=func
symbol L%1 section=.text value=0x12 class=label
symbol _helper section=.text value=0x24 class=ext type=func
symbol _last section=.text value=0x2c class=ext type=func
symbol zeb_compiled. section=.text value=0x30 class=label
symbol _value section=.data value=0x40 class=ext
symbol _extern class=ext
reloc .text addr=0x26 symbol=_value type=32
reloc .text addr=0x10 symbol=_helper type=DISP16
reloc .text addr=0x8 symbol=-1 type=32
reloc .text addr=0x1a symbol=_extern type=32
reloc .text addr=0x100 symbol=_extern type=32
)";

// Compares listings of small objects with the exact text expected, so spacing, blank lines and
// order count as much as the decoded instructions. The fixture gives each test its own scratch
// folder with basic.o in it, and tests that need another input write it there first. A test then
// runs vistrak inside that folder and puts its expectation together from the title that heading
// makes and the body for the chosen options. The last test works differently: it decodes a table
// of encodings for each machine and compares one instruction per file.
std::string heading(const std::string &name, const std::string &format = "coff-m68k") {
  return "\n" + name + ":     file format " + format + "\n\n";
}

// googletest builds a new fixture object for each TEST_F, so the folder and basic.o are fresh
// every time and a test may overwrite files without affecting the others.
class disassemble : public ::testing::Test {
 protected:
  scratch_dir dir;
  // Runs inside the scratch folder, so arguments can be plain file names and the titles in the
  // output do not contain a path that changes from run to run.
  run_result run(const std::vector<std::string> &args) { return run_vistrak(args, {}, dir.path()); }
  // Takes a textual description and stores the COFF object that coff_bytes makes of it. Inputs
  // that are not COFF, such as S-records and raw images, go through dir.write directly.
  void write(const std::string &name, const std::string &description) {
    dir.write(name, coff_bytes(description));
  }
  void SetUp() override { write("basic.o", basic_fixture); }
};

TEST_F(disassemble, code_sections_in_runs_between_symbols) {
  run_result r = run({"-d", "basic.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The ten zeros lie at 0x16 to 0x1f. Eight are skipped, the largest multiple of four that fits,
  // so decoding resumes at 0x1e and takes the nop at 0x20 as an operand: 0000 4e71 is orib #113,
  // as 0x71 = 113. The two zeros at 0x2e end the run before the symbol at 0x30 and are skipped as
  // well. The eight-octet instruction at 4 continues on a second line, since a line holds six
  // octets. The octets under zeb_compiled. are shown as characters, not decoded.
  EXPECT_EQ(r.out, heading("basic.o") +
                       "Disassembly of section .text:\n"
                       "\n"
                       "00000000 <_main>:\n"
                       "   0:\t4e56 fff8      \tlinkw %fp,#-8\n"
                       "   4:\t0cae 0000 0001 \tcmpil #1,%fp@(8)\n"
                       "   a:\t0008 \n"
                       "   c:\t6604           \tbnes 12 <L%1>\n"
                       "   e:\t6100 0014      \tbsrw 24 <_helper>\n"
                       "\n"
                       "00000012 <L%1>:\n"
                       "  12:\t4e5e           \tunlk %fp\n"
                       "  14:\t4e75           \trts\n"
                       "\t...\n"
                       "  1e:\t0000 4e71      \torib #113,%d0\n"
                       "  22:\t4e75           \trts\n"
                       "\n"
                       "00000024 <_helper>:\n"
                       "  24:\t2039 0000 0040 \tmovel 40 <_value>,%d0\n"
                       "  2a:\t4e75           \trts\n"
                       "\n"
                       "0000002c <_last>:\n"
                       "  2c:\t4e75           \trts\n"
                       "\t...\n"
                       "\n"
                       "00000030 <zeb_compiled.>:\n"
                       "  30:\t4869 2100 0102 03                           Hi!....\n");
}

TEST_F(disassemble, relocations_follow_the_instruction_they_fall_in) {
  run_result r = run({"-d", "-r", "basic.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The relocations come out in address order, although the fixture gives them as 0x26, 0x10, 8,
  // 0x1a, 0x100. The one at 8 lies inside the instruction at 4 and follows its continuation line;
  // the one at 0x1a lies in the skipped zeros and follows the dots; the one at 0x100 is past the
  // section and does not appear. Each addend cancels the symbol's value, for example 0xffffffdc =
  // -0x24 for _helper at 0x24. _extern has the value 0 and so no addend, and symbol -1 becomes
  // *ABS*.
  EXPECT_EQ(r.out, heading("basic.o") +
                       "Disassembly of section .text:\n"
                       "\n"
                       "00000000 <_main>:\n"
                       "   0:\t4e56 fff8      \tlinkw %fp,#-8\n"
                       "   4:\t0cae 0000 0001 \tcmpil #1,%fp@(8)\n"
                       "   a:\t0008 \n"
                       "\t\t\t8: 32\t*ABS*\n"
                       "   c:\t6604           \tbnes 12 <L%1>\n"
                       "   e:\t6100 0014      \tbsrw 24 <_helper>\n"
                       "\t\t\t10: DISP16\t_helper+0xffffffdc\n"
                       "\n"
                       "00000012 <L%1>:\n"
                       "  12:\t4e5e           \tunlk %fp\n"
                       "  14:\t4e75           \trts\n"
                       "\t...\n"
                       "\t\t\t1a: 32\t_extern\n"
                       "  1e:\t0000 4e71      \torib #113,%d0\n"
                       "  22:\t4e75           \trts\n"
                       "\n"
                       "00000024 <_helper>:\n"
                       "  24:\t2039 0000 0040 \tmovel 40 <_value>,%d0\n"
                       "\t\t\t26: 32\t_value+0xffffffc0\n"
                       "  2a:\t4e75           \trts\n"
                       "\n"
                       "0000002c <_last>:\n"
                       "  2c:\t4e75           \trts\n"
                       "\t...\n"
                       "\n"
                       "00000030 <zeb_compiled.>:\n"
                       "  30:\t4869 2100 0102 03                           Hi!....\n");
}

TEST_F(disassemble, wide_lines_hold_every_octet_and_their_relocation) {
  run_result r = run({"-d", "-r", "-w", "--start-address=0", "--stop-address=0x24", "basic.o"});
  EXPECT_EQ(r.status, 0);
  // With -w the eight octets at 4 stay on one line and there is no continuation line. A relocation
  // joins the line of its instruction after a single tab. The one in the skipped zeros has no
  // instruction to join, so it gets a line of its own, again with one tab where the narrow form
  // has three. The stop address 0x24 is exclusive, so _helper is absent.
  EXPECT_EQ(r.out, heading("basic.o") +
                       "Disassembly of section .text:\n"
                       "\n"
                       "00000000 <_main>:\n"
                       "   0:\t4e56 fff8      \tlinkw %fp,#-8\n"
                       "   4:\t0cae 0000 0001 0008 \tcmpil #1,%fp@(8)\t8: 32\t*ABS*\n"
                       "   c:\t6604           \tbnes 12 <L%1>\n"
                       "   e:\t6100 0014      \tbsrw 24 <_helper>\t10: DISP16\t_helper+0xffffffdc\n"
                       "\n"
                       "00000012 <L%1>:\n"
                       "  12:\t4e5e           \tunlk %fp\n"
                       "  14:\t4e75           \trts\n"
                       "\t...\n"
                       "\t1a: 32\t_extern\n"
                       "  1e:\t0000 4e71      \torib #113,%d0\n"
                       "  22:\t4e75           \trts\n");
}

TEST_F(disassemble, prefixed_addresses_replace_label_lines) {
  run_result r = run({"-d", "-r", "--prefix-addresses", "basic.o"});
  EXPECT_EQ(r.status, 0);
  // Each line carries its own symbol and offset, so the label lines and the blank lines before
  // them disappear: 0x1e is L%1+0xc because 0x1e - 0x12 = 0xc. Addresses, including those in
  // operands, are printed with eight digits. The raw octets are dropped unless asked for, in the
  // data run too, where just the characters remain.
  EXPECT_EQ(r.out, heading("basic.o") +
                       "Disassembly of section .text:\n"
                       "00000000 <_main> linkw %fp,#-8\n"
                       "00000004 <_main+0x4> cmpil #1,%fp@(8)\n"
                       "\t\t\t8: 32\t*ABS*\n"
                       "0000000c <_main+0xc> bnes 00000012 <L%1>\n"
                       "0000000e <_main+0xe> bsrw 00000024 <_helper>\n"
                       "\t\t\t10: DISP16\t_helper+0xffffffdc\n"
                       "00000012 <L%1> unlk %fp\n"
                       "00000014 <L%1+0x2> rts\n"
                       "\t...\n"
                       "\t\t\t1a: 32\t_extern\n"
                       "0000001e <L%1+0xc> orib #113,%d0\n"
                       "00000022 <L%1+0x10> rts\n"
                       "00000024 <_helper> movel 00000040 <_value>,%d0\n"
                       "\t\t\t26: 32\t_value+0xffffffc0\n"
                       "0000002a <_helper+0x6> rts\n"
                       "0000002c <_last> rts\n"
                       "\t...\n"
                       "00000030 <zeb_compiled.> Hi!....\n");

  // Raw octets on request, all of them on the line.
  r = run({"-d", "--prefix-addresses", "--show-raw-insn", "--stop-address=0xe", "basic.o"});
  // Asking for the octets does not bring back continuation lines: the eight octets at 4 stay
  // together, and shorter ones are still padded to 15 columns. The stop address 0xe cuts the
  // listing off before the bsrw that starts there.
  EXPECT_EQ(r.out, heading("basic.o") +
                       "Disassembly of section .text:\n"
                       "00000000 <_main> 4e56 fff8      \tlinkw %fp,#-8\n"
                       "00000004 <_main+0x4> 0cae 0000 0001 0008 \tcmpil #1,%fp@(8)\n"
                       "0000000c <_main+0xc> 6604           \tbnes 00000012 <L%1>\n");
}

TEST_F(disassemble, raw_octets_can_be_left_out) {
  run_result r = run({"-d", "--no-show-raw-insn", "--stop-address=0x14", "basic.o"});
  // Without octets there is nothing to continue, so the addresses go straight from 4 to c. The rts
  // at 0x14 is missing because the stop address is the first one not shown.
  EXPECT_EQ(r.out, heading("basic.o") +
                       "Disassembly of section .text:\n"
                       "\n"
                       "00000000 <_main>:\n"
                       "   0:\tlinkw %fp,#-8\n"
                       "   4:\tcmpil #1,%fp@(8)\n"
                       "   c:\tbnes 12 <L%1>\n"
                       "   e:\tbsrw 24 <_helper>\n"
                       "\n"
                       "00000012 <L%1>:\n"
                       "  12:\tunlk %fp\n");
}

TEST_F(disassemble, all_sections_and_data_runs_decoded_with_D) {
  // -D differs from -d in two ways here: .data and .bss are listed too, and the octets after the
  // compiler marker are decoded instead of being shown as characters.
  run_result r = run({"-D", "--start-address=0x2c", "basic.o"});
  EXPECT_EQ(r.status, 0);
  // The marker's bytes are decoded; the odd last octet cannot make an
  // instruction, which ends the run with the decoder's message.  The bss
  // has no contents: one skipped block of zeros.
  EXPECT_EQ(r.out, heading("basic.o") +
                       "Disassembly of section .text:\n"
                       "\n"
                       "0000002c <_last>:\n"
                       "  2c:\t4e75           \trts\n"
                       "\t...\n"
                       "\n"
                       "00000030 <zeb_compiled.>:\n"
                       "  30:\t4869 2100      \tpea %a1@(8448)\n"
                       "  34:\t0102           \tbtst %d0,%d2\n"
                       "  36:\tAddress 0x00000036 is out of bounds.\n"
                       "\n"
                       "Disassembly of section .data:\n"
                       "\n"
                       "00000040 <_value>:\n"
                       "  40:\t0000 002a      \torib #42,%d0\n"
                       "Disassembly of section .bss:\n"
                       "\n"
                       "00000044 <.bss>:\n"
                       "\t...\n");
}

// Naming sections with -j overrides the choice that -d makes by itself: .data and .bss are listed
// although they are not code, and .text is left out. The contents are decoded just as under -D.
TEST_F(disassemble, j_names_the_sections_to_disassemble) {
  run_result r = run({"-d", "-j", ".data", "-j", ".bss", "basic.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, heading("basic.o") +
                       "Disassembly of section .data:\n"
                       "\n"
                       "00000040 <_value>:\n"
                       "  40:\t0000 002a      \torib #42,%d0\n"
                       "Disassembly of section .bss:\n"
                       "\n"
                       "00000044 <.bss>:\n"
                       "\t...\n");
}

TEST_F(disassemble, start_and_stop_addresses) {
  // The options go between "-d -r" and the file name. The listing is what follows the section's
  // title, so an empty string means that the title appears with nothing under it. Each case needs
  // at least one option, since options[0] labels the failure messages.
  struct address_case {
    std::vector<std::string> options;
    std::string listing;
  };
  // The start is inclusive and the stop exclusive, both judged by where an instruction begins.
  // With the stop at 0x14 the unlk at 0x12 is shown and the rts at 0x14 is not. With the stop at
  // 0x25 the instruction at 0x24 is shown whole, and so is its relocation at 0x26, although that
  // lies beyond the stop.
  const std::vector<address_case> cases = {
      // Starting inside a function: the label line shows the offset; the
      // relocation before the start is dropped, the one after the stop is
      // never reached.
      {{"--start-address=0xc", "--stop-address=0x14"},
       "\n"
       "0000000c <_main+0xc>:\n"
       "   c:\t6604           \tbnes 12 <L%1>\n"
       "   e:\t6100 0014      \tbsrw 24 <_helper>\n"
       "\t\t\t10: DISP16\t_helper+0xffffffdc\n"
       "\n"
       "00000012 <L%1>:\n"
       "  12:\t4e5e           \tunlk %fp\n"},
      // A stop address inside an instruction still shows that instruction.
      {{"--start-address=0x24", "--stop-address=0x25"},
       "\n"
       "00000024 <_helper>:\n"
       "  24:\t2039 0000 0040 \tmovel 40 <_value>,%d0\n"
       "\t\t\t26: 32\t_value+0xffffffc0\n"},
      // A stop address below the start address, or a start past the end,
      // leaves nothing to show.
      {{"--start-address=0x20", "--stop-address=0x10"}, ""},
      {{"--start-address=0x1000"}, ""},
      {{"--stop-address=0"}, ""},
  };
  for (const address_case &c : cases) {
    std::vector<std::string> args = {"-d", "-r"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("basic.o");
    run_result r = run(args);
    EXPECT_EQ(r.status, 0) << c.options[0];
    EXPECT_EQ(r.err, "");
    // The file title and the section title are expected in each case, also where the address range
    // selects nothing. An empty range is not an error: the status stays 0 and the error stream
    // empty.
    EXPECT_EQ(r.out, heading("basic.o") + "Disassembly of section .text:\n" + c.listing)
        << c.options[0];
  }
}

TEST_F(disassemble, zero_blocks) {
  // The octets fill a .text section at address 0 with the symbol _f at its start. z adds the -z
  // option, and body is the listing after the label line.
  struct zero_case {
    const char *bytes;
    bool z;
    std::string body;
  };
  // In the middle of a run at least eight zeros are needed for a skip, and the skip is cut to a
  // multiple of four: in the first case zeros fill 2 to 0xb, eight are dropped, and decoding goes
  // on at 0xa with 0000 4e75, where 0x75 = 117. At the end of a run fewer than four suffice, so of
  // five zeros the first four become orib #0 and the last one is skipped. In the last case the
  // orib at 2 lacks its operand word, so the message names address 4, where the reading failed,
  // and not 2.
  const std::vector<zero_case> cases = {
      // Eight zeros in the middle: skipped, resuming at a multiple of four
      // from where they began.
      {"4e71 0000 0000 0000 0000 0000 4e75", false,
       "   0:\t4e71           \tnop\n"
       "\t...\n"
       "   a:\t0000 4e75      \torib #117,%d0\n"},
      // Two zeros at the end are skipped; five are decoded, then the last
      // one is skipped.
      {"4e75 0000", false,
       "   0:\t4e75           \trts\n"
       "\t...\n"},
      {"4e75 0000 0000 00", false,
       "   0:\t4e75           \trts\n"
       "   2:\t0000 0000      \torib #0,%d0\n"
       "\t...\n"},
      // Seven zeros between instructions are decoded.
      {"4e71 0000 0000 0000 004e 75", false,
       "   0:\t4e71           \tnop\n"
       "   2:\t0000 0000      \torib #0,%d0\n"
       "   6:\t0000 004e      \torib #78,%d0\n"
       "   a:\tAddress 0x0000000a is out of bounds.\n\n"},
      // -z decodes every zero, up to a last word that cannot be read.
      {"4e71 0000 0000 0000 0000 0000 4e75", true,
       "   0:\t4e71           \tnop\n"
       "   2:\t0000 0000      \torib #0,%d0\n"
       "   6:\t0000 0000      \torib #0,%d0\n"
       "   a:\t0000 4e75      \torib #117,%d0\n"},
      {"4e75 0000", true,
       "   0:\t4e75           \trts\n"
       "   2:\tAddress 0x00000004 is out of bounds.\n\n"},
  };
  for (const zero_case &c : cases) {
    // Each pass overwrites zeros.o. The symbol at 0 supplies the label <_f> that the expected text
    // relies on.
    write("zeros.o", std::string("section .text vma=0 bytes=\"") + c.bytes +
                         "\"\nsymbol _f section=.text value=0 class=ext type=func\n");
    std::vector<std::string> args = {"-d", "zeros.o"};
    // The option goes in front of -d, because the file name has to stay last.
    if (c.z) args.insert(args.begin(), "-z");
    run_result r = run(args);
    EXPECT_EQ(r.out, heading("zeros.o") + "Disassembly of section .text:\n\n00000000 <_f>:\n" + c.body)
        << c.bytes << (c.z ? " -z" : "");
  }
}

TEST_F(disassemble, data_before_any_instruction_shows_single_octets) {
  // "Hello, 68k world!!" under a compiler marker, then a function.
  write("data.o", R"(
section .text vma=0 bytes="4865 6c6c 6f2c 2036 386b 2077 6f72 6c64 2121 4e75"
symbol qcm2_compiled. section=.text value=0 class=label
symbol _f section=.text value=0x12 class=ext type=func
)");
  run_result r = run({"-d", "data.o"});
  // The 18 characters fill one line of sixteen and leave two. An octet takes three columns, so the
  // 14 missing ones account for 14 * 3 = 42 blanks, and the characters of both lines begin in the
  // same column. In basic.o the marked data comes after decoded instructions and is grouped in
  // pairs; here no instruction precedes it, so the octets stand singly.
  EXPECT_EQ(r.out, heading("data.o") +
                       "Disassembly of section .text:\n"
                       "\n"
                       "00000000 <qcm2_compiled.>:\n"
                       "   0:\t48 65 6c 6c 6f 2c 20 36 38 6b 20 77 6f 72 6c 64     Hello, 68k world\n"
                       "  10:\t21 21 " + std::string(42, ' ') + "    !!\n"
                       "\n"
                       "00000012 <_f>:\n"
                       "  12:\t4e75           \trts\n");
}

TEST_F(disassemble, without_symbols_the_section_names_the_code) {
  write("nosym.o", "section .text vma=0x1000 bytes=\"6002 4e71 4eb9 0000 1000 4e75\"\n");
  run_result r = run({"-d", "nosym.o"});
  EXPECT_EQ(r.status, 0);
  // With no symbol to refer to, targets are plain numbers with 0x in front: 6002 at 0x1000 goes to
  // 0x1002 + 2 = 0x1004. The label line falls back to the section's name. The address column is
  // eight wide here, against four in the listings of basic.o, whose addresses are much lower.
  EXPECT_EQ(r.out, heading("nosym.o") +
                       "Disassembly of section .text:\n"
                       "\n"
                       "00001000 <.text>:\n"
                       "    1000:\t6002           \tbras 0x1004\n"
                       "    1002:\t4e71           \tnop\n"
                       "    1004:\t4eb9 0000 1000 \tjsr 0x1000\n"
                       "    100a:\t4e75           \trts\n");
  r = run({"-d", "--prefix-addresses", "nosym.o"});
  // Here the section's name is not used: a prefixed address without a symbol is just the number,
  // with 0x and eight digits, and branch targets take the same form.
  EXPECT_EQ(r.out, heading("nosym.o") +
                       "Disassembly of section .text:\n"
                       "0x00001000 bras 0x00001004\n"
                       "0x00001002 nop\n"
                       "0x00001004 jsr 0x00001000\n"
                       "0x0000100a rts\n");
}

TEST_F(disassemble, broken_objects) {
  // A code section whose bytes lie past the end of the file; symbols
  // before, past and far past their section; relocations outside it and
  // against a symbol index that does not exist.
  write("broken.o", R"(
section .text vma=0x100 bytes="4e71 4e71 6100 0ef6 4e75 4e75"
section .text2 flags=text vma=0x200 scnptr=0x10000 size=4
section .text3 flags=text vma=0x300 bytes="4e75"
symbol _below section=.text value=0x10 class=ext type=func
symbol _inside section=.text value=0x104 class=ext type=func
symbol _beyond section=.text value=0x1000 class=ext type=func
symbol _far section=.text value=0xfffffff0 class=ext type=func
reloc .text addr=0x90 symbol=_inside type=32
reloc .text addr=0x106 symbol=5000 type=DISP16
)");
  // One run meets several defects, to show that each is handled where it occurs and that the
  // sections after it are still listed.
  run_result r = run({"-d", "-r", "broken.o"});
  EXPECT_EQ(r.status, 1);
  // Status 1 comes with two messages, in this order: the bad symbol index is a warning found with
  // the relocations of .text, and the failed read concerns .text2. The relocation at 0x90, outside
  // the section, causes no message.
  EXPECT_EQ(r.err,
            "KOB: broken.o: warning: illegal symbol index 5000 in relocs\n"
            "vistrak: Reading section .text2 of broken.o failed: File truncated\n");
  // The section begins at 0x100 and the nearest symbol below is _below at 0x10, hence the offset
  // 0xf0. The bsrw goes to 0x106 + 0xef6 = 0xffc, named after _inside as 0xffc - 0x104 = 0xef8,
  // since _beyond at 0x1000 lies above the target. The relocation with the bad index is shown
  // against *ABS*. The unreadable .text2 gets no title, and .text3 follows as usual.
  EXPECT_EQ(r.out, heading("broken.o") +
                       "Disassembly of section .text:\n"
                       "\n"
                       "00000100 <_below+0xf0>:\n"
                       " 100:\t4e71           \tnop\n"
                       " 102:\t4e71           \tnop\n"
                       "\n"
                       "00000104 <_inside>:\n"
                       " 104:\t6100 0ef6      \tbsrw ffc <_inside+0xef8>\n"
                       "\t\t\t106: DISP16\t*ABS*\n"
                       " 108:\t4e75           \trts\n"
                       " 10a:\t4e75           \trts\n"
                       "Disassembly of section .text3:\n"
                       "\n"
                       "00000300 <.text3>:\n"
                       " 300:\t4e75           \trts\n");
}

// The section claims 0x7f000000 octets, just under 2 GiB, but has no contents in the file. Its
// listing is a single skipped block, as for the small .bss of basic.o, and it must come out under
// the resource limit of this run.
TEST_F(disassemble, bss_claiming_gigabytes_costs_nothing) {
  write("huge.o", R"(
section .text vma=0 bytes="4e71 4e75"
section .bss vma=0x10 size=0x7f000000
symbol _f section=.text value=0 class=ext type=func
)");
  // This call passes no working folder, unlike the fixture's run, so the file is given by its full
  // path and the title below has to repeat that path.
  run_result r = run_vistrak_limited({"-D", dir.path() + "/huge.o"}, 256);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, heading(dir.path() + "/huge.o") +
                       "Disassembly of section .text:\n"
                       "\n"
                       "00000000 <_f>:\n"
                       "   0:\t4e71           \tnop\n"
                       "   2:\t4e75           \trts\n"
                       "Disassembly of section .bss:\n"
                       "\n"
                       "00000010 <.bss>:\n"
                       "\t...\n");
}

TEST_F(disassemble, an_architecture_is_needed_and_can_be_given) {
  // One S-record of two instructions; S-records carry no architecture.
  dir.write("t.srec", std::string("S10700004E714E7576\nS9030000FC\n"));
  // The format is recognised and the title printed before the missing architecture stops the work,
  // so the output holds the title alone. In the first record 07 counts the octets that follow: two
  // of address, four of data and one checksum.
  run_result r = run({"-d", "t.srec"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, heading("t.srec", "srec"));
  EXPECT_EQ(r.err, "vistrak: Can't disassemble for architecture UNKNOWN!\n\n");

  // -m supplies what the file lacks. S-records do not name their sections, so the contents appear
  // as .sec1, and that name also serves as the label.
  r = run({"-D", "-m", "m68k", "t.srec"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, heading("t.srec", "srec") +
                       "Disassembly of section .sec1:\n"
                       "\n"
                       "00000000 <.sec1>:\n"
                       "   0:\t4e71           \tnop\n"
                       "   2:\t4e75           \trts\n");

  r = run({"-d", "-m", "z80", "t.srec"});
  EXPECT_EQ(r.status, 1);
  // An unknown machine name gives a message of its own, which quotes the name, and not the one
  // about the UNKNOWN architecture above.
  EXPECT_EQ(r.err, "vistrak: Can't use supplied machine z80\n");
}

TEST_F(disassemble, raw_image_for_a_machine) {
  // bral with a long displacement, movec from the vector base register,
  // a 68020 scaled index and rts.
  dir.write("image.bin", std::vector<uint8_t>{0x60, 0xff, 0x00, 0x00, 0x00, 0x0a, 0x4e, 0x7a, 0x08,
                                              0x01, 0x20, 0x30, 0x14, 0x00, 0x4e, 0x75});
  run_result r = run({"-D", "-b", "binary", "-m", "m68k:68020", "image.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The displacement octet ff announces a long displacement, counted from the word after the
  // opcode: 2 + 0xa = 0xc. The instruction therefore takes six octets and the movec starts at 6.
  EXPECT_EQ(r.out, heading("image.bin", "binary") +
                       "Disassembly of section .data:\n"
                       "\n"
                       "00000000 <.data>:\n"
                       "   0:\t60ff 0000 000a \tbral 0xc\n"
                       "   6:\t4e7a 0801      \tmovec %vbr,%d0\n"
                       "   a:\t2030 1400      \tmovel %a0@(00000000,%d1:w:4),%d0\n"
                       "   e:\t4e75           \trts\n");

  // The 68000 has no long branches: the same word is a short branch to
  // the odd address after it, and the rest falls apart accordingly.
  r = run({"-D", "-b", "binary", "-m", "m68k:68000", "image.bin"});
  // Now ff is an ordinary displacement of -1, so the target is 2 - 1 = 1 and the instruction ends
  // after two octets. The word 4e7a matches no 68000 instruction and is printed as a number in
  // octal, 047172. Decoding goes on at 8, which shifts the instructions until they fall into step
  // again at 0xe.
  EXPECT_EQ(r.out, heading("image.bin", "binary") +
                       "Disassembly of section .data:\n"
                       "\n"
                       "00000000 <.data>:\n"
                       "   0:\t60ff           \tbras 0x1\n"
                       "   2:\t0000 000a      \torib #10,%d0\n"
                       "   6:\t4e7a           \t047172\n"
                       "   8:\t0801 2030      \tbtst #48,%d1\n"
                       "   c:\t1400           \tmoveb %d0,%d2\n"
                       "   e:\t4e75           \trts\n");
}

// Each -m machine selects its instruction sets.  Every encoding below is
// decoded to its text only by the machines listed with it (the families of
// the rows that describe it); on the others it is some other text.  The
// cpu32 machine is given every instruction set but the floating-point
// coprocessor's, as the machine table says.
TEST_F(disassemble, every_machine_selects_its_instruction_sets) {
  // One instruction with the exact text it must decode to. The machines list works in both
  // directions: a machine in it must produce the text, and one missing from it must not.
  struct encoding {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *text;
    std::vector<const char *> machines;
  };
  const std::vector<const char *> m68000 = {"m68k:68000", "m68k:68008"};
  // mac and emac have the same four octets and differ in their text and their machines, so a
  // machine given the wrong one of the two sets fails both rows. fmoved leaves out cpu32, in line
  // with the note about the floating-point coprocessor. When a machine gains an instruction set,
  // its name has to be added to the rows concerned.
  const std::vector<encoding> encodings = {
      {"moves", {0x0e, 0x10, 0x00, 0x00}, "movesb %a0@,%d0",
       {"m68k", "m68k:68010", "m68k:68020", "m68k:68030", "m68k:68040", "m68k:68060", "m68k:cpu32"}},
      {"cas", {0x0a, 0xd0, 0x00, 0x00}, "casb %d0,%d0,%a0@",
       {"m68k", "m68k:68020", "m68k:68030", "m68k:68040", "m68k:68060", "m68k:cpu32"}},
      {"rtm", {0x06, 0xc0}, "rtm %d0", {"m68k", "m68k:68020", "m68k:cpu32"}},
      {"pmove tt0", {0xf0, 0x10, 0x08, 0x00}, "pmove %a0@,%tt0", {"m68k:68030", "m68k:cpu32"}},
      {"ptestw", {0xf5, 0x48}, "ptestw %a0@", {"m68k", "m68k:68040", "m68k:cpu32"}},
      {"plpaw", {0xf5, 0x88}, "plpaw %a0@", {"m68k", "m68k:68060", "m68k:cpu32"}},
      {"bgnd", {0x4a, 0xfa}, "bgnd", {"m68k", "m68k:cpu32"}},
      {"ploadw", {0xf0, 0x10, 0x20, 0x00}, "ploadw %sfc,%a0@",
       {"m68k", "m68k:68000", "m68k:68008", "m68k:68010", "m68k:68020", "m68k:68030", "m68k:68040",
        "m68k:68060", "m68k:cpu32"}},
      {"pulse", {0x4a, 0xcc}, "pulse",
       {"m68k", "m68k:5200", "m68k:5206e", "m68k:5307", "m68k:5407", "m68k:528x", "m68k:521x",
        "m68k:5249", "m68k:547x", "m68k:548x", "m68k:cfv4e", "m68k:cpu32"}},
      {"divul", {0x4c, 0x40, 0x00, 0x00}, "divul %d0,%d0",
       {"m68k:5206e", "m68k:5307", "m68k:5407", "m68k:528x", "m68k:521x", "m68k:5249", "m68k:547x",
        "m68k:548x", "m68k:cfv4e"}},
      {"mac", {0xa0, 0x00, 0x00, 0x00}, "macw %d0l,%d0l",
       {"m68k", "m68k:5206e", "m68k:5307", "m68k:5407", "m68k:cpu32"}},
      {"emac", {0xa0, 0x00, 0x00, 0x00}, "macw %d0l,%d0l,%acc0",
       {"m68k:528x", "m68k:521x", "m68k:5249", "m68k:547x", "m68k:548x", "m68k:cfv4e"}},
      {"sats", {0x4c, 0x80}, "satsl %d0", {"m68k", "m68k:5407", "m68k:547x", "m68k:548x", "m68k:cfv4e", "m68k:cpu32"}},
      {"bitrev", {0x00, 0xc0}, "bitrev %d0", {"m68k", "m68k:528x", "m68k:521x", "m68k:cpu32"}},
      {"fmoved", {0xf2, 0x00, 0x00, 0x00}, "fmoved %fp0,%fp0",
       {"m68k", "m68k:547x", "m68k:548x", "m68k:cfv4e"}},
  };
  // The machines that are actually run. A name that appears in a row above but not here would
  // never be tested, so a new machine belongs in both places.
  const std::vector<const char *> machines = {
      "m68k",       "m68k:68000", "m68k:68008", "m68k:68010", "m68k:68020", "m68k:68030", "m68k:68040",
      "m68k:cpu32", "m68k:5200",  "m68k:5206e", "m68k:5307",  "m68k:5407",  "m68k:68060", "m68k:528x",
      "m68k:521x",  "m68k:5249",  "m68k:547x",  "m68k:548x",  "m68k:cfv4e"};

  // files[i] holds the octets of encodings[i]; the checks below rely on the two sharing their
  // index.
  std::vector<std::string> files;
  for (size_t i = 0; i < encodings.size(); i++) {
    files.push_back("e" + std::to_string(i) + ".bin");
    // Two nops behind each, so that a row that looks at further words
    // before it is rejected can read them.
    std::vector<uint8_t> bytes = encodings[i].bytes;
    bytes.insert(bytes.end(), {0x4e, 0x71, 0x4e, 0x71});
    dir.write(files.back(), bytes);
  }
  // All the files go into one run per machine, which takes 19 runs where one per file and machine
  // would take 285.
  for (const char *machine : machines) {
    std::vector<std::string> args = {"-D", "--no-show-raw-insn", "-b", "binary", "-m", machine};
    args.insert(args.end(), files.begin(), files.end());
    run_result r = run(args);
    ASSERT_EQ(r.status, 0) << machine << "\n" << r.err;
    for (size_t i = 0; i < encodings.size(); i++) {
      // The first instruction line of this file's listing.
      const std::string marker = heading(files[i], "binary") +
                                 "Disassembly of section .data:\n\n00000000 <.data>:\n   0:\t";
      // The marker starts with a line break and the file's name and goes on to the first address,
      // so it finds the listing of this file and no other: "\ne1.bin:" does not match inside the
      // title of e11.bin.
      size_t at = r.out.find(marker);
      ASSERT_NE(at, std::string::npos) << machine << " " << files[i];
      at += marker.size();
      // The raw octets are switched off, so the instruction's text starts right after the marker
      // and runs to the end of the line. The nops behind it are not looked at.
      const std::string text = r.out.substr(at, r.out.find('\n', at) - at);
      bool listed = false;
      // Both names are C strings, so one is turned into a std::string to compare the characters;
      // == on the two pointers would compare addresses.
      for (const char *m : encodings[i].machines) listed = listed || std::string(m) == machine;
      // An unlisted machine may decode the octets to anything but this text. What it prints
      // instead is not pinned down, so the test does not depend on how unknown words are shown.
      if (listed)
        EXPECT_EQ(text, encodings[i].text) << machine << " " << encodings[i].name;
      else
        EXPECT_NE(text, encodings[i].text) << machine << " " << encodings[i].name;
    }
  }
}

}  // namespace
