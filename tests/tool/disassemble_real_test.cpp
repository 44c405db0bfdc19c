// The disassembly of files no test wrote by hand: the corpus objects made by
// a real 68k toolchain (checked against the assembly source they were made
// from), the sample object of the README, and a C program compiled by clang.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace {

// Checks the disassembler against code that was not encoded by hand: corpus objects, the README's
// sample and C functions compiled during the test. The tests run vistrak with command-line options
// and judge the exit status, the error stream and the listing text, either by counting markers, by
// comparing whole blocks, or by reading the instruction addresses back out of the listing. The
// corpus tests count markers with count_of, which resumes one character after each match, so
// overlapping matches would count too. The clang test takes its expected addresses from llvm-nm,
// which makes it independent of hand-written listings.
size_t count_of(const std::string &text, const std::string &piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
  return n;
}

// A clean run has status 0, an empty error stream and no "out of bounds" text, the message the
// decoder prints when an instruction needs octets beyond the end of its section. That text goes
// into the listing itself, so the status and the error stream alone would not reveal it.
TEST(disassemble_corpus, every_object_lists_to_the_end) {
  if (corpus_dir().empty()) GTEST_SKIP() << "the corpus folder is not available";
  for (const char *name : {"gray.o", "tilemap.a"}) {
    std::string path = corpus_file(name);
    ASSERT_FALSE(path.empty()) << name;
    run_result r = run_vistrak({"-d", path});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.out.find("out of bounds"), std::string::npos) << name;
  }
  // The archive is listed again because the result inside the loop is gone by now. The 80
  // headings, one for each .text section listed, agree with the 80 relocation headings that the
  // next test expects of the same archive.
  run_result r = run_vistrak({"-d", corpus_file("tilemap.a")});
  EXPECT_EQ(count_of(r.out, "Disassembly of section .text:\n"), 80u);
}

// Compares two views of the same relocations: the plain -r listing supplies the expected number,
// and -d -r must place that many inside the code. No count of records is written down, so the
// check rests on the two outputs agreeing.
TEST(disassemble_corpus, archive_relocations_shown_inline) {
  REQUIRE_CORPUS_FILE(path, "tilemap.a");
  run_result listing = run_vistrak({"-r", path});
  ASSERT_EQ(listing.status, 0) << listing.err;
  run_result r = run_vistrak({"-d", "-r", path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Every relocation of the members is in .text, and every one appears
  // once inside the disassembly.
  EXPECT_EQ(count_of(listing.out, "RELOCATION RECORDS FOR [.text]"), 80u);
  // Record lines are recognised by four leading zeros, which an eight-digit address has as long as
  // it stays below 0x10000. A member with relocations at higher addresses would need another
  // pattern here.
  const size_t records = count_of(listing.out, "\n0000");
  // Without this check the comparison below would also pass if both runs showed no relocations at
  // all, as 0 equals 0.
  EXPECT_GT(records, 0u);
  // A relocation inside the disassembly starts its line with three tabs. An instruction line
  // starts with its address and a skipped block of zeros with a single tab, so neither is counted.
  EXPECT_EQ(count_of(r.out, "\n\t\t\t"), records);
}

// An unknown relocation type has to be reported without stopping the work. The plain listing
// serves as the reference: the disassembly must give the same status and the same error text, and
// still write its own output.
TEST(disassemble_corpus, relocation_types_outside_the_table_fail_as_in_the_listing) {
  REQUIRE_CORPUS_FILE(path, "gray.o");
  // Both runs start in the object's own folder and name it as plain gray.o, so the messages
  // compared below do not depend on where the corpus lies.
  const std::string dir = path.substr(0, path.rfind('/'));
  run_result listing = run_vistrak({"-r", "gray.o"}, {}, dir);
  run_result r = run_vistrak({"-d", "-r", "gray.o"}, {}, dir);
  // Both report the same records, one line each, and go on past them.
  EXPECT_EQ(listing.status, 1);
  // The first line is cut out together with its line break. If the error stream had no line break,
  // find would return npos, npos + 1 would wrap to 0, and the empty result would fail the
  // comparison.
  EXPECT_EQ(listing.err.substr(0, listing.err.find('\n') + 1),
            "KOB: gray.o: illegal relocation type 32787 at address 0x2\n");
  EXPECT_EQ(r.status, 1);
  // The whole error streams are compared, so a record reported twice, left out or reported in
  // another order by the disassembly fails here even when the first message is right.
  EXPECT_EQ(r.err, listing.err);
  EXPECT_NE(r.out.find("Disassembly of section .text:\n"), std::string::npos);
}

// One instruction line of a section below 0x10000: the raw octets padded to
// three chunks.
std::string insn(const char *address, const std::string &octets, const char *text) {
  // A chunk is four hex digits and a blank, so three chunks take 15 columns. "4e75 " has 5
  // characters and gets 10 blanks, while "4ef9 0000 0000 " fills the field exactly. Since resize
  // would also cut a longer string, the helper suits instructions of at most six octets. The
  // address must come in already padded to four columns.
  std::string raw = octets + " ";
  raw.resize(15, ' ');
  return std::string(address) + ":\t" + raw + "\t" + text + "\n";
}

// gray.o was assembled from gray.s (Motorola syntax); these functions were
// translated line by line from that source: every mnemonic, operand,
// displacement and branch target below follows from the source text and
// the labels' addresses.
TEST(disassemble_corpus, gray_functions_match_their_source) {
  REQUIRE_CORPUS_FILE(path, "gray.o");
  run_result r = run_vistrak({"-d", path});
  // Status 0 is right here although the same object gives status 1 with -r: the illegal relocation
  // types are reported when relocations are shown, and this run does not ask for them.
  ASSERT_EQ(r.status, 0) << r.err;

  // PC-relative operands count from the extension word, not from the opcode: at 0 the word 00b2
  // lies at address 2, and 2 + 0xb2 = 0xb4, __gray_handle. Short branches count from the address
  // after the opcode, so 665e at 4 goes to 6 + 0x5e = 0x64. Absolute addresses beyond the code are
  // named after the nearest lower symbol, here .data at 0x336: 0x1e08 - 0x336 = 0x1ad2. The
  // absolute address 0xc8 gets the name of the label with the same value, though the source gives
  // it as a plain number.
  const std::string gray_on =
      "\n00000000 <GrayOn>:\n" +
      insn("   0", "303a 00b2", "movew %pc@(b4 <__gray_handle>),%d0") +  // move.w (__gray_handle,%pc),%d0
      insn("   4", "665e", "bnes 64 <__gray_init_return>") +
      insn("   6", "41fa 00a8", "lea %pc@(b0 <__switch_cnt>),%a0") + insn("   a", "4290", "clrl %a0@") +
      "\n0000000c <__gray_init_mem>:\n" +
      insn("   c", "2078 00c8", "moveal c8 <__gray_used_mem>,%a0") +  // movea.l 0xc8.w,%a0
      insn("  10", "2068 0248", "moveal %a0@(584),%a0") +            // (0x92*4,%a0)
      insn("  14", "4878 1e08", "pea 1e08 <.data+0x1ad2>") + insn("  18", "4e90", "jsr %a0@") +
      insn("  1a", "584f", "addqw #4,%sp") + insn("  1c", "41fa 0096", "lea %pc@(b4 <__gray_handle>),%a0") +
      insn("  20", "30c0", "movew %d0,%a0@+") + insn("  22", "6740", "beqs 64 <__gray_init_return>") +
      insn("  24", "4250", "clrw %a0@") + insn("  26", "3f00", "movew %d0,%sp@-") +
      insn("  28", "2078 00c8", "moveal c8 <__gray_used_mem>,%a0") +
      insn("  2c", "2068 0258", "moveal %a0@(600),%a0") +  // (0x96*4,%a0)
      insn("  30", "4e90", "jsr %a0@") + insn("  32", "548f", "addql #2,%sp") +
      insn("  34", "2008", "movel %a0,%d0") + insn("  36", "5e80", "addql #7,%d0") +
      insn("  38", "0200 00f8", "andib #-8,%d0") +  // andi.b #0xF8,%d0
      insn("  3c", "41fa 008a", "lea %pc@(c8 <__gray_used_mem>),%a0") + insn("  40", "2080", "movel %d0,%a0@") +
      insn("  42", "2100", "movel %d0,%a0@-") + insn("  44", "2240", "moveal %d0,%a1") +
      insn("  46", "0680 0000 0f00", "addil #3840,%d0") + insn("  4c", "2100", "movel %d0,%a0@-") +
      insn("  4e", "41f8 4c00", "lea 4c00 <.data+0x48ca>,%a0") + insn("  52", "303c 03bf", "movew #959,%d0") +
      "\n00000056 <__gray_cpy_and_clr>:\n" + insn("  56", "42a9 0f00", "clrl %a1@(3840)") +
      insn("  5a", "22d8", "movel %a0@+,%a1@+") + insn("  5c", "51c8 fff8", "dbf %d0,56 <__gray_cpy_and_clr>") +
      // bra __gray_init_handler: the label shares its address with
      // __gray_check_hw_version, which sorts first by name.
      insn("  60", "6000 01dc", "braw 23e <__gray_check_hw_version>") + "\n00000064 <__gray_init_return>:\n" +
      insn("  64", "4e75", "rts") +
      // __gray_hw_type: .word 0, two zeros at the end of a run.
      "\n00000066 <__gray_hw_type>:\n\t...\n";

  // The register mask of moveml is reversed when storing with predecrement: 8080 at 68 and 0101 at
  // a2 both mean %d0/%a0. The jmp at a6 takes six octets and so reaches over the symbol at a8. It
  // is still shown whole, and the next run starts again at the symbol, so the four zero octets
  // appear a second time, now decoded as orib.
  const std::string handler_hw1 =
      "\n00000068 <__gray_int1_handler_hw1>:\n" + insn("  68", "48e7 8080", "moveml %d0/%a0,%sp@-") +
      insn("  6c", "41fa 003f", "lea %pc@(ad <__gray_skipcount>),%a0") + insn("  70", "5210", "addqb #1,%a0@") +
      insn("  72", "0218 0003", "andib #3,%a0@+") + insn("  76", "662a", "bnes a2 <__gray_proceed_old>") +
      insn("  78", "3010", "movew %a0@,%d0") + insn("  7a", "5940", "subqw #4,%d0") +
      insn("  7c", "6402", "bccs 80 <__gray_store>") + insn("  7e", "7008", "moveq #8,%d0") +
      "\n00000080 <__gray_store>:\n" + insn("  80", "3080", "movew %d0,%a0@") +
      insn("  82", "0c00 0008", "cmpib #8,%d0") + insn("  86", "671a", "beqs a2 <__gray_proceed_old>") +
      insn("  88", "41fa 003a", "lea %pc@(c4 <__D_plane>),%a0") +
      insn("  8c", "d068 fff2", "addw %a0@(-14),%d0") +  // (__gray_dbl_offset-__D_plane,%a0)
      insn("  90", "90c0", "subaw %d0,%a0") + insn("  92", "2010", "movel %a0@,%d0") +
      insn("  94", "e688", "lsrl #3,%d0") + insn("  96", "33c0 0060 0010", "movew %d0,600010 <.data+0x5ffcda>") +
      insn("  9c", "41fa 0012", "lea %pc@(b0 <__switch_cnt>),%a0") + insn("  a0", "5290", "addql #1,%a0@") +
      "\n000000a2 <__gray_proceed_old>:\n" + insn("  a2", "4cdf 0101", "moveml %sp@+,%d0/%a0") +
      // .word 0x4ef9 and the long behind it (0, the old handler's address).
      insn("  a6", "4ef9 0000 0000", "jmp 0 <GrayOn>") + "\n000000a8 <__gray_old_int1_hw1>:\n" +
      insn("  a8", "0000 0000", "orib #0,%d0");

  // Displacements are signed. At 256 the extension word lies at 258 and holds fe0e, which is
  // -0x1f2, so the operand is 0x258 - 0x1f2 = 0x66, __gray_hw_type. The operand 64 at 27c, 28c and
  // 29c is an absolute address that gets the name __gray_init_return just because that label has
  // the same value. Immediate operands are printed in decimal, so 00e0 0000 at 242 reads 14680064.
  const std::string hw_version =
      "\n0000023e <__gray_check_hw_version>:\n" + insn(" 23e", "2038 00c8", "movel c8 <__gray_used_mem>,%d0") +
      insn(" 242", "0280 00e0 0000", "andil #14680064,%d0") + insn(" 248", "2040", "moveal %d0,%a0") +
      insn(" 24a", "2268 0104", "moveal %a0@(260),%a1") + insn(" 24e", "d1fc 0001 0000", "addal #65536,%a0") +
      insn(" 254", "b3c8", "cmpal %a0,%a1") + insn(" 256", "41fa fe0e", "lea %pc@(66 <__gray_hw_type>),%a0") +
      insn(" 25a", "641e", "bccs 27a <__gray_hw1_detected>") + insn(" 25c", "0c51 0016", "cmpiw #22,%a1@") +
      insn(" 260", "6318", "blss 27a <__gray_hw1_detected>") + insn(" 262", "7201", "moveq #1,%d1") +
      insn(" 264", "b2a9 0016", "cmpl %a1@(22),%d1") + insn(" 268", "6710", "beqs 27a <__gray_hw1_detected>") +
      insn(" 26a", "4e4c", "trap #12") + insn(" 26c", "46fc 3000", "movew #12288,%sr") +
      insn(" 270", "3200", "movew %d0,%d1") + insn(" 272", "40c0", "movew %sr,%d0") +
      insn(" 274", "46c1", "movew %d1,%sr") + insn(" 276", "e748", "lslw #3,%d0") +
      insn(" 278", "6a0a", "bpls 284 <__gray_hw2type_detected>") + "\n0000027a <__gray_hw1_detected>:\n" +
      insn(" 27a", "4258", "clrw %a0@+") +
      // (__gray_old_int1_hw1 - __gray_int1_handler_hw1,%a0) = 0xa8 - 0x68
      insn(" 27c", "2178 0064 0040", "movel 64 <__gray_init_return>,%a0@(64)") +
      insn(" 282", "600e", "bras 292 <__gray_init_proceed>") + "\n00000284 <__gray_hw2type_detected>:\n" +
      insn(" 284", "7001", "moveq #1,%d0") + insn(" 286", "3080", "movew %d0,%a0@") +
      insn(" 288", "41fa fe46", "lea %pc@(d0 <__gray_int1_handler_hw2>),%a0") +
      // (__gray_old_int1_hw2 - __gray_int1_handler_hw2,%a0) = 0x23a - 0xd0
      insn(" 28c", "2178 0064 016a", "movel 64 <__gray_init_return>,%a0@(362)") +
      "\n00000292 <__gray_init_proceed>:\n" + insn(" 292", "43f9 0060 0001", "lea 600001 <.data+0x5ffccb>,%a1") +
      insn(" 298", "7002", "moveq #2,%d0") + insn(" 29a", "0191", "bclr %d0,%a1@") +
      insn(" 29c", "21c8 0064", "movel %a0,64 <__gray_init_return>") + insn(" 2a0", "01d1", "bset %d0,%a1@") +
      insn(" 2a2", "2f3c 00ef 007f", "movel #15663231,%sp@-") +
      insn(" 2a8", "2f3a fe1a", "movel %pc@(c4 <__D_plane>),%sp@-") +
      insn(" 2ac", "2078 00c8", "moveal c8 <__gray_used_mem>,%a0") +
      insn(" 2b0", "2268 0688", "moveal %a0@(1672),%a1") +  // (0x1A2*4,%a0)
      insn(" 2b4", "4e91", "jsr %a1@") + insn(" 2b6", "504f", "addqw #8,%sp") + "\n000002b8 <__gray_ok>:\n" +
      insn(" 2b8", "41fa fe06", "lea %pc@(c0 <__L_plane>),%a0") +
      insn(" 2bc", "43fa fdfa", "lea %pc@(b8 <__L_plane2>),%a1") + insn(" 2c0", "22d8", "movel %a0@+,%a1@+") +
      insn(" 2c2", "22d8", "movel %a0@+,%a1@+") + "\n000002c4 <__gray_return_immediately>:\n" +
      insn(" 2c4", "7001", "moveq #1,%d0") + insn(" 2c6", "4e75", "rts");

  // Mostly backward references. The last branch, 6082 at 334, holds the signed octet 0x82, or
  // -0x7e, and goes to 0x336 - 0x7e = 0x2b8. The dbf at 306 counts from its extension word
  // instead: 0x308 - 4 = 0x304. The section ends at 0x336, just after that last branch, and .data
  // begins there, which gives 0x4c00 - 0x336 = 0x48ca in the operands.
  const std::string gray_off =
      "\n000002c8 <GrayOff>:\n" + insn(" 2c8", "41fa fdea", "lea %pc@(b4 <__gray_handle>),%a0") +
      insn(" 2cc", "4a50", "tstw %a0@") + insn(" 2ce", "67f4", "beqs 2c4 <__gray_return_immediately>") +
      insn(" 2d0", "3f10", "movew %a0@,%sp@-") + insn(" 2d2", "4290", "clrl %a0@") +
      insn(" 2d4", "41f9 0060 0001", "lea 600001 <.data+0x5ffccb>,%a0") +
      insn(" 2da", "227a ff5e", "moveal %pc@(23a <__gray_old_int1_hw2>),%a1") +
      insn(" 2de", "303a fd86", "movew %pc@(66 <__gray_hw_type>),%d0") +
      insn(" 2e2", "660a", "bnes 2ee <__restore_old_int1>") +
      insn(" 2e4", "317c 0980 000f", "movew #2432,%a0@(15)") +  // (0x600010-0x600001,%a0)
      insn(" 2ea", "227a fdbc", "moveal %pc@(a8 <__gray_old_int1_hw1>),%a1") +
      "\n000002ee <__restore_old_int1>:\n" + insn(" 2ee", "7002", "moveq #2,%d0") +
      insn(" 2f0", "0190", "bclr %d0,%a0@") + insn(" 2f2", "21c9 0064", "movel %a1,64 <__gray_init_return>") +
      insn(" 2f6", "01d0", "bset %d0,%a0@") + insn(" 2f8", "227a fdca", "moveal %pc@(c4 <__D_plane>),%a1") +
      insn(" 2fc", "41f8 4c00", "lea 4c00 <.data+0x48ca>,%a0") + insn(" 300", "303c 03bf", "movew #959,%d0") +
      "\n00000304 <__gray_dark2lcd>:\n" + insn(" 304", "20d9", "movel %a1@+,%a0@+") +
      insn(" 306", "51c8 fffc", "dbf %d0,304 <__gray_dark2lcd>") +
      insn(" 30a", "41fa fdb4", "lea %pc@(c0 <__L_plane>),%a0") + insn(" 30e", "43f8 4c00", "lea 4c00 <.data+0x48ca>,%a1") +
      insn(" 312", "20c9", "movel %a1,%a0@+") + insn(" 314", "20c9", "movel %a1,%a0@+") +
      insn(" 316", "2089", "movel %a1,%a0@") + insn(" 318", "2078 00c8", "moveal c8 <__gray_used_mem>,%a0") +
      insn(" 31c", "2068 025c", "moveal %a0@(604),%a0") +  // (0x97*4,%a0)
      insn(" 320", "4e90", "jsr %a0@") + insn(" 322", "548f", "addql #2,%sp") +
      insn(" 324", "2078 00c8", "moveal c8 <__gray_used_mem>,%a0") +
      insn(" 328", "2068 068c", "moveal %a0@(1676),%a0") +  // (0x1A3*4,%a0)
      insn(" 32c", "4e90", "jsr %a0@") + insn(" 32e", "41fa fd9c", "lea %pc@(cc <__gray_sync_n_count>),%a0") +
      insn(" 332", "4290", "clrl %a0@") + "\n00000334 <__gray_off_out>:\n" +
      insn(" 334", "6082", "bras 2b8 <__gray_ok>");

  // The title repeats the path exactly as it was given on the command line, so the expected text
  // is built from path and not from the bare file name.
  const std::string start = "\n" + path + ":     file format coff-m68k\n\nDisassembly of section .text:\n";
  EXPECT_EQ(r.out.substr(0, start.size()), start);
  // Each block is searched for on its own, which leaves the code between the blocks unchecked. A
  // block starts with the blank line and label of its first symbol, so it cannot match from the
  // middle of a run.
  for (const std::string *block : {&gray_on, &handler_hw1, &hw_version, &gray_off})
    EXPECT_NE(r.out.find(*block), std::string::npos) << "not in the listing:\n" << *block;
  // GrayOff runs to the end of the section and of the listing.
  EXPECT_EQ(r.out.substr(r.out.size() - gray_off.size()), gray_off);
}

// The README's first command lists the sample that the build makes.
TEST(disassemble_sample, readme_command_lists_the_sample) {
  std::ifstream readme(VISTRAK_README);
  ASSERT_TRUE(readme) << VISTRAK_README;
  std::string line, command;
  // Looks for an indented line, the Markdown form of a code block, that calls the built program.
  // The search stops at the first hit, so later examples in the README have no influence on this
  // test.
  while (std::getline(readme, line))
    if (line.rfind("    ", 0) == 0 && line.find("./build/vistrak") != std::string::npos) {
      // Keeps what follows the last "&& ", dropping the build steps before it; the 3 is the length
      // of that separator. On a line without one, npos + 3 wraps round to 2 and the comparison
      // below fails on the blanks left in front.
      command = line.substr(line.rfind("&& ") + 3);
      break;
    }
  // Ties the README to the run below. The arguments are written out again there instead of being
  // split from this string, so a change to the README's command has to be made in both places.
  ASSERT_EQ(command, "./build/vistrak -x -d -r build/sample.o");

  // Rebuilds the build/ folder of the README's command in a scratch directory and runs from there,
  // so that the relative name build/sample.o appears in the output just as a reader of the README
  // would see it.
  scratch_dir dir;
  mkdir((dir.path() + "/build").c_str(), 0755);
  dir.write("build/sample.o", read_file_bytes(VISTRAK_SAMPLE));
  run_result r = run_vistrak({"-x", "-d", "-r", "build/sample.o"}, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The numbers hang together, so a change to the sample moves many of them. The 0x2e octets of
  // .text at file offset 0x8c end at 0xba, where .data starts, and address 0x2e rounded up to a
  // multiple of four gives .data its address 0x30. A symbol with nx 1 takes two indexes, hence the
  // gaps in the numbering. The octets already hold the final addresses, so each relocation shows
  // the symbol's value taken off again: _counter is at 0x30, and 0xffffffd0 is -0x30.
  EXPECT_EQ(r.out,
            "\n"
            "build/sample.o:     file format coff-m68k\n"
            "build/sample.o\n"
            "architecture: m68k:68020, flags 0x00000035:\n"
            "HAS_RELOC, HAS_LINENO, HAS_SYMS, HAS_LOCALS\n"
            "start address 0x00000000\n"
            "\n"
            "Sections:\n"
            "Idx Name          Size      VMA       LMA       File off  Algn\n"
            "  0 .text         0000002e  00000000  00000000  0000008c  2**2\n"
            "                  CONTENTS, ALLOC, LOAD, RELOC, CODE\n"
            "  1 .data         00000008  00000030  00000030  000000ba  2**2\n"
            "                  CONTENTS, ALLOC, LOAD, DATA\n"
            "  2 .bss          00000010  00000038  00000038  00000000  2**2\n"
            "                  ALLOC\n"
            "SYMBOL TABLE:\n"
            "[  0](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x00000000 sample.c\n"
            "File \n"
            "[  2](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000000 .text\n"
            "AUX scnlen 0x2e nreloc 2 nlnno 7\n"
            "[  4](sec  2)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000030 .data\n"
            "AUX scnlen 0x8 nreloc 0 nlnno 0\n"
            "[  6](sec  3)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000038 .bss\n"
            "AUX scnlen 0x10 nreloc 0 nlnno 0\n"
            "[  8](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 1) 0x00000000 _start\n"
            "AUX tagndx 0 ttlsiz 0x1e lnnos 214 next 14\n"
            "_start :\n"
            "   2 : 00000000\n"
            "   3 : 0000000c\n"
            "   4 : 0000001c\n"
            "[ 10](sec  1)(fl 0x00)(ty   0)(scl 101) (nx 1) 0x00000000 .bf\n"
            "AUX lnno 9 size 0x0 tagndx 0\n"
            "[ 12](sec  1)(fl 0x00)(ty   0)(scl 101) (nx 1) 0x0000001c .ef\n"
            "AUX lnno 12 size 0x0 tagndx 0\n"
            "[ 14](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 1) 0x0000001e _add\n"
            "AUX tagndx 0 ttlsiz 0x10 lnnos 238 next 22\n"
            "_add :\n"
            "   2 : 00000022\n"
            "   3 : 0000002c\n"
            "[ 16](sec  1)(fl 0x00)(ty   0)(scl 101) (nx 1) 0x0000001e .bf\n"
            "AUX lnno 15 size 0x0 tagndx 0\n"
            "[ 18](sec -1)(fl 0x00)(ty   4)(scl   9) (nx 0) 0x00000008 a\n"
            "[ 19](sec -1)(fl 0x00)(ty   4)(scl   9) (nx 0) 0x0000000c b\n"
            "[ 20](sec  1)(fl 0x00)(ty   0)(scl 101) (nx 1) 0x0000002c .ef\n"
            "AUX lnno 17 size 0x0 tagndx 0\n"
            "[ 22](sec  2)(fl 0x00)(ty   4)(scl   2) (nx 0) 0x00000030 _counter\n"
            "[ 23](sec  2)(fl 0x00)(ty  32)(scl   3) (nx 1) 0x00000034 greeting_message\n"
            "AUX lnno 0 size 0x4 tagndx 0\n"
            "[ 25](sec  3)(fl 0x00)(ty  32)(scl   2) (nx 1) 0x00000038 _scratch_buffer\n"
            "AUX lnno 0 size 0x10 tagndx 0\n"
            "\n"
            "\n"
            "Disassembly of section .text:\n"
            "\n"
            "00000000 <_start>:\n"
            "   0:\t41f9 0000 0030 \tlea 30 <_counter>,%a0\n"
            "\t\t\t2: 32\t_counter+0xffffffd0\n"
            "   6:\t2010           \tmovel %a0@,%d0\n"
            "   8:\t5280           \taddql #1,%d0\n"
            "   a:\t2080           \tmovel %d0,%a0@\n"
            "   c:\t2f3c 0000 0003 \tmovel #3,%sp@-\n"
            "  12:\t2f00           \tmovel %d0,%sp@-\n"
            "  14:\t4eb9 0000 001e \tjsr 1e <_add>\n"
            "\t\t\t16: 32\t_add+0xffffffe2\n"
            "  1a:\t508f           \taddql #8,%sp\n"
            "\n"
            "0000001c <.ef>:\n"
            "  1c:\t4e75           \trts\n"
            "\n"
            "0000001e <_add>:\n"
            "  1e:\t4e56 0000      \tlinkw %fp,#0\n"
            "  22:\t202e 0008      \tmovel %fp@(8),%d0\n"
            "  26:\td0ae 000c      \taddl %fp@(12),%d0\n"
            "  2a:\t4e5e           \tunlk %fp\n"
            "\n"
            "0000002c <.ef>:\n"
            "  2c:\t4e75           \trts\n");

  // Its line numbers are the lines of the C source it stands for.
  r = run_vistrak({"-d", "-l", "--start-address=0x1c", "build/sample.o"}, {}, dir.path());
  // The source line comes from the function's .bf record and the entry's number: _start begins at
  // 9, so its entry 4 at 0x1c is 9 + 4 - 1 = 12, and for _add entry 2 at 0x22 gives 15 + 2 - 1 =
  // 16. A function name or a source position is printed when it changes. That is why 0x26 has
  // neither, and why 0x2c shows sample.c:17 without repeating _add().
  EXPECT_EQ(r.out,
            "\nbuild/sample.o:     file format coff-m68k\n\n"
            "Disassembly of section .text:\n"
            "\n"
            "0000001c <.ef>:\n"
            "_start():\n"
            "sample.c:12\n"
            "  1c:\t4e75           \trts\n"
            "\n"
            "0000001e <_add>:\n"
            "_add():\n"
            "sample.c:15\n"
            "  1e:\t4e56 0000      \tlinkw %fp,#0\n"
            "sample.c:16\n"
            "  22:\t202e 0008      \tmovel %fp@(8),%d0\n"
            "  26:\td0ae 000c      \taddl %fp@(12),%d0\n"
            "  2a:\t4e5e           \tunlk %fp\n"
            "\n"
            "0000002c <.ef>:\n"
            "sample.c:17\n"
            "  2c:\t4e75           \trts\n");
}

// Asks the shell whether it can find the program; its exit status is the answer and its output is
// thrown away. The name goes into the command unquoted, so it must be a plain word.
bool have_program(const char *name) {
  std::string check = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(check.c_str()) == 0;
}

// A real program: clang compiles C for the 68k, its code is taken out as a
// raw image, and every function symbol clang emitted must begin a decoded
// instruction line of the image's disassembly.
TEST(disassemble_clang, function_starts_are_instruction_starts) {
  for (const char *tool : {"clang", "llvm-objcopy", "llvm-nm"})
    if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed: no real program to check";
  scratch_dir dir;
  // Eight of these functions are not static and keep their symbols at both optimisation levels.
  // The static clamp and spin may be inlined and vanish, so the test cannot rely on finding them.
  dir.write("prog.c", std::string(R"(
struct point { int x, y; };
static int table[16];
int sum(const int *values, int count) {
  int total = 0;
  for (int i = 0; i < count; i++) total += values[i];
  return total;
}
long long mul64(long long a, long long b) { return a * b; }
static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
int distance2(struct point a, struct point b) {
  int dx = a.x - b.x, dy = a.y - b.y;
  return clamp(dx * dx + dy * dy, 0, 1 << 20);
}
void fill(char *p, int n, char c) { while (n-- > 0) *p++ = c; }
int lookup(unsigned i) { return table[i & 15] + (i >> 4); }
unsigned char checksum(const unsigned char *p, unsigned n) {
  unsigned char s = 0;
  switch (n & 3) { case 0: s ^= 1; break; case 1: s ^= 7; break; case 2: s += 3; break; default: s = 0; }
  while (n--) s = (unsigned char)((s << 1 | s >> 7) ^ *p++);
  return s;
}
double scale(double x, int k) { return x * k; }
static void spin(volatile int *p) { for (int i = 0; i < 100; i++) *p += i; }
void run(volatile int *p) { spin(p); spin(p + 1); }
)"));
  const std::string d = dir.path();
  // Unoptimised and optimised code use different instructions and addressing modes, so both are
  // tried. The second pass overwrites the files of the first.
  for (const char *level : {"-O0", "-O2"}) {
    // The && chain stops at the first tool that fails and hands its status on. The object is not
    // linked, so its .text starts at 0, and the raw image holds just that section. An address from
    // llvm-nm is therefore also an offset into prog.bin and an address in its disassembly.
    const std::string script = "cd '" + d + "' && clang --target=m68k-linux-gnu " + level +
                               " -c prog.c -o prog.o 2>clang.err && llvm-objcopy -O binary -j .text prog.o "
                               "prog.bin && llvm-nm --defined-only prog.o > prog.nm";
    ASSERT_EQ(std::system(script.c_str()), 0) << read_file(d + "/clang.err");

    // Function symbols in .text: "ADDRESS T name" (t for static ones).
    std::map<unsigned long, std::string> functions;
    std::istringstream nm(read_file(d + "/prog.nm"));
    // Reads three words at a time, which works because --defined-only leaves out undefined
    // symbols: those have no address and would shift the fields. The addresses are hexadecimal
    // without a prefix, hence the base 16.
    for (std::string address, kind, name; nm >> address >> kind >> name;)
      if (kind == "T" || kind == "t") functions[std::stoul(address, nullptr, 16)] = name;
    // Eight is the number of non-static functions in prog.c. The map is keyed by address, so two
    // functions at one address would count once. The check also keeps the loop at the end from
    // passing because it had nothing to test.
    ASSERT_GE(functions.size(), 8u) << read_file(d + "/prog.nm");

    // A raw image names no processor, so -m has to supply one. Its contents are listed as a .data
    // section, which -d would pass over, hence -D.
    run_result r = run_vistrak({"-D", "-b", "binary", "-m", "m68k", "prog.bin"}, {}, d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("out of bounds"), std::string::npos) << level;
    std::set<unsigned long> starts;
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);) {
      // An instruction line: "ADDRESS:\tOCTETS\tTEXT"; a continuation line
      // of octets has no second tab.
      size_t colon = l.find(":\t");
      // For "   a:\t4e75           \trts" the second tab is found after the octets and the line
      // counts. "   a:\t0008 " has no tab behind its colon and is skipped, as are titles and
      // labels, whose colon is not followed by a tab. The search starts at colon + 2 to step over
      // the first tab.
      if (colon == std::string::npos || colon == 0 || l.find('\t', colon + 2) == std::string::npos)
        continue;
      // The text before the colon is the padded hexadecimal address; stoul skips the leading
      // blanks.
      starts.insert(std::stoul(l.substr(0, colon), nullptr, 16));
    }
    const size_t size = read_file_bytes(d + "/prog.bin").size();
    for (const auto &[address, name] : functions) {
      // A symbol at or past the end of the image would mean that the symbols and the image do not
      // belong together, which is a different failure from a badly placed instruction.
      EXPECT_LT(address, size) << name;
      // Length errors show up here: if an instruction is decoded too long or too short, the
      // following ones shift, and the next function's address may fall in the middle of one. The
      // image has no symbols at which the decoder could start afresh.
      EXPECT_TRUE(starts.count(address)) << level << ": " << name << " at 0x" << std::hex << address
                                         << " does not begin an instruction";
    }
  }
}

}  // namespace
