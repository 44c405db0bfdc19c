// The decoder's options on the command line: whole listings of the sample
// object in each syntax, options that combine, and the warning for an
// option the decoder does not know.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace {

const std::string listing_head =
    "\n"
    "sample.o:     file format coff-m68k\n"
    "\n"
    "Disassembly of section .text:\n"
    "\n";

// The sample's code in Motorola syntax: sizes after a dot, registers
// without "%", a6 and sp, "$" numbers and addresses, (d16,An), ($30).l.
const std::string motorola_listing =
    listing_head +
    "00000000 <_start>:\n"
    "   0:\t41f9 0000 0030 \tlea ($30 <_counter>).l,a0\n"
    "   6:\t2010           \tmove.l (a0),d0\n"
    "   8:\t5280           \taddq.l #1,d0\n"
    "   a:\t2080           \tmove.l d0,(a0)\n"
    "   c:\t2f3c 0000 0003 \tmove.l #3,-(sp)\n"
    "  12:\t2f00           \tmove.l d0,-(sp)\n"
    "  14:\t4eb9 0000 001e \tjsr ($1e <_add>).l\n"
    "  1a:\t508f           \taddq.l #8,sp\n"
    "\n"
    "0000001c <.ef>:\n"
    "  1c:\t4e75           \trts\n"
    "\n"
    "0000001e <_add>:\n"
    "  1e:\t4e56 0000      \tlink.w a6,#0\n"
    "  22:\t202e 0008      \tmove.l (8,a6),d0\n"
    "  26:\td0ae 000c      \tadd.l ($c,a6),d0\n"
    "  2a:\t4e5e           \tunlk a6\n"
    "\n"
    "0000002c <.ef>:\n"
    "  2c:\t4e75           \trts\n";

// MIT syntax with hexadecimal numbers: only the displacement 12 changes.
const std::string hex_listing =
    listing_head +
    "00000000 <_start>:\n"
    "   0:\t41f9 0000 0030 \tlea 30 <_counter>,%a0\n"
    "   6:\t2010           \tmovel %a0@,%d0\n"
    "   8:\t5280           \taddql #1,%d0\n"
    "   a:\t2080           \tmovel %d0,%a0@\n"
    "   c:\t2f3c 0000 0003 \tmovel #3,%sp@-\n"
    "  12:\t2f00           \tmovel %d0,%sp@-\n"
    "  14:\t4eb9 0000 001e \tjsr 1e <_add>\n"
    "  1a:\t508f           \taddql #8,%sp\n"
    "\n"
    "0000001c <.ef>:\n"
    "  1c:\t4e75           \trts\n"
    "\n"
    "0000001e <_add>:\n"
    "  1e:\t4e56 0000      \tlinkw %fp,#0\n"
    "  22:\t202e 0008      \tmovel %fp@(8),%d0\n"
    "  26:\td0ae 000c      \taddl %fp@(0xc),%d0\n"
    "  2a:\t4e5e           \tunlk %fp\n"
    "\n"
    "0000002c <.ef>:\n"
    "  2c:\t4e75           \trts\n";

class DisassemblerOptions : public ::testing::Test {
 protected:
  void SetUp() override { dir_.write("sample.o", read_file_bytes(VISTRAK_SAMPLE)); }
  run_result run(std::vector<std::string> args) {
    return run_vistrak(args, {}, dir_.path());
  }
  scratch_dir dir_;
};

}  // namespace

TEST_F(DisassemblerOptions, MotorolaSyntaxListing) {
  for (auto args : std::vector<std::vector<std::string>>{
           {"-d", "-M", "motorola", "sample.o"},
           {"-d", "--disassembler-options=motorola", "sample.o"},
           // Motorola syntax has hexadecimal numbers already.
           {"-d", "-M", "motorola,hex", "sample.o"},
           {"-d", "-M", "hex", "-M", "motorola", "sample.o"},
       }) {
    run_result r = run(args);
    EXPECT_EQ(r.status, 0) << args[2];
    EXPECT_EQ(r.err, "") << args[2];
    EXPECT_EQ(r.out, motorola_listing) << args[2];
  }
}

TEST_F(DisassemblerOptions, HexadecimalMitListing) {
  run_result r = run({"-d", "-M", "hex", "sample.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, hex_listing);
}

TEST_F(DisassemblerOptions, RelocationsAndLinesKeepTheirForm) {
  run_result r = run({"-d", "-r", "-M", "motorola", "--start-address=0", "--stop-address=6",
                      "sample.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, listing_head +
                       "00000000 <_start>:\n"
                       "   0:\t41f9 0000 0030 \tlea ($30 <_counter>).l,a0\n"
                       "\t\t\t2: 32\t_counter+0xffffffd0\n");
}

// An unknown option is named once, however many objects are listed, and
// the listing goes on with the options that are known.
TEST_F(DisassemblerOptions, UnknownOptionWarnsOnceAndTheListingGoesOn) {
  run_result r = run({"-d", "-M", "fancy,motorola", "-M", "fancy,intel", "sample.o", "sample.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "vistrak: unrecognized disassembler option: fancy\n"
            "vistrak: unrecognized disassembler option: intel\n");
  EXPECT_EQ(r.out, motorola_listing + motorola_listing);
}

// Without symbols the addresses carry the syntax's own prefix.
TEST_F(DisassemblerOptions, AddressesWithoutSymbols) {
  const std::vector<uint8_t> code = {0x60, 0x02, 0x4e, 0x71, 0x41, 0xfa, 0xff,
                                     0xfc, 0x4e, 0xb9, 0x00, 0x00, 0x10, 0x00};
  dir_.write("code.bin", code);
  const std::string head =
      "\n"
      "code.bin:     file format binary\n"
      "\n"
      "Disassembly of section .data:\n"
      "\n"
      "00000000 <.data>:\n";
  run_result r = run({"-D", "-b", "binary", "-m", "m68k", "-M", "motorola", "code.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, head +
                       "   0:\t6002           \tbra.s $4\n"
                       "   2:\t4e71           \tnop\n"
                       "   4:\t41fa fffc      \tlea ($2,pc),a0\n"
                       "   8:\t4eb9 0000 1000 \tjsr ($1000).l\n");
  r = run({"-D", "-b", "binary", "-m", "m68k", "-M", "hex", "code.bin"});
  EXPECT_EQ(r.out, head +
                       "   0:\t6002           \tbras 0x4\n"
                       "   2:\t4e71           \tnop\n"
                       "   4:\t41fa fffc      \tlea %pc@(0x2),%a0\n"
                       "   8:\t4eb9 0000 1000 \tjsr 0x1000\n");
}

// The README's examples of the options show what the program prints: each
// "$ ./build/vistrak ..." line there is run on the sample, and the lines
// after its "..." are the end of the listing.
TEST(DisassemblerOptionsReadme, ExamplesShowWhatTheProgramPrints) {
  std::ifstream readme(VISTRAK_README);
  ASSERT_TRUE(readme) << VISTRAK_README;
  scratch_dir dir;
  mkdir((dir.path() + "/build").c_str(), 0755);
  dir.write("build/sample.o", read_file_bytes(VISTRAK_SAMPLE));
  std::string line;
  bool in_section = false;
  std::string options_shown;
  while (std::getline(readme, line)) {
    if (line.rfind("## ", 0) == 0) in_section = line == "## Disassembler options";
    const std::string prompt = "    $ ./build/vistrak ";
    if (!in_section || line.rfind(prompt, 0) != 0) continue;
    std::vector<std::string> args;
    std::istringstream words(line.substr(prompt.size()));
    for (std::string word; words >> word;) args.push_back(word);
    std::string expected;
    ASSERT_TRUE(std::getline(readme, line) && line == "    ...") << line;
    while (std::getline(readme, line) && line.rfind("    ", 0) == 0) expected += line.substr(4) + "\n";
    run_result r = run_vistrak(args, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    ASSERT_GE(r.out.size(), expected.size());
    EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected);
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-M") options_shown += args[i + 1] + " ";
  }
  EXPECT_EQ(options_shown, "motorola hex ");
}
