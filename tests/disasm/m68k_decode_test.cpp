// The 68k decoder: one or more encodings of every mnemonic, the
// machine-dependent choices, operand forms and cut-off instructions.
// Expected texts follow the Motorola encodings, written in MIT syntax.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "disasm/disasm.h"
#include "disasm/m68k_opcodes.h"
#include "disasm/string_printer.h"
#include "tests/disasm/decode_helpers.h"

namespace {

// Two ways to decode one instruction. The usual one goes through decode_with_options with no
// option string, and the tables expect its addresses in short form, such as 0x1000. With
// default_address_printer set, the record is built here and keeps the address printer that
// init_disasm_info gave it, so the same operand comes out as 0x00001000. The returned length is
// the decoder's own result, the number of octets consumed; octets in code beyond that are simply
// left over.
decoded decode(unsigned long machine, const std::vector<unsigned char> &code, kob_vma at = 0,
               bool default_address_printer = false) {
  if (!default_address_printer) return decode_with_options(machine, code, nullptr, at);
  std::string text;
  disasm_info info;
  init_disasm_info(&info, &text, print_to_string);
  info.machine = machine;
  // The record borrows the vector's storage, so code has to stay alive and unchanged until
  // decode_m68k_insn returns. The result holds only the length and a copy of the text, so nothing
  // refers to the buffer afterwards.
  info.buffer = code.data();
  info.buffer_size = static_cast<unsigned>(code.size());
  info.buffer_address = at;
  int n = decode_m68k_insn(at, &info);
  // The decoder may swap callbacks while it tries operands. This checks that the address printer
  // is back in place after a decode, which the next instruction decoded with the same record would
  // depend on.
  EXPECT_EQ(info.print_address_fn, print_plain_address);
  return {n, text};
}

// Places the bytes at address 0, so every PC-relative expectation in the tables can be worked out
// from zero: 6000 fffe is a branch from address 2 by -2 and prints 0x0. The hex may be grouped
// with spaces or written without them; the tables use both.
decoded decode(unsigned long machine, const std::string &hex) { return decode(machine, bytes_of(hex)); }

// One expectation: these octets, decoded for this machine, give exactly this text and length.
// Pointers rather than strings keep the tables cheap, but they are borrowed, so whatever they
// point to must outlive the check.
struct insn_case {
  // Machine number handed to the decoder. 0 is the default machine, on which forms from several
  // instruction sets are visible at once; a specific number is used where a form needs one model
  // or where the default would choose another reading.
  unsigned long machine;
  const char *hex;
  // The whole output, compared character for character, including a trailing space where there is
  // one. A word that is no instruction on the machine prints as its octal value with a leading 0:
  // 1008 gives 010010.
  const char *text;
  // Octets consumed, which can be fewer than hex supplies. A rejected word has length 2 whatever
  // follows it, and some cases carry a second word, as in f42a 4e71, although the instruction
  // takes only the first.
  int length;
};

// Mnemonics seen printed by the tests, for the completeness check.
std::set<std::string> &printed() {
  // Created on first use and shared by the whole test program. It is not cleared between tests, so
  // names accumulate as cases pass.
  static std::set<std::string> names;
  return names;
}

// Runs one case and, when the text is right, records its mnemonic for the coverage check. EXPECT
// rather than ASSERT lets the rest of a table run after a failure, and the machine and bytes in
// the message identify the case, since the reported line is the same for all of them.
void check(const insn_case &c) {
  decoded d = decode(c.machine, c.hex);
  EXPECT_EQ(d.text, c.text) << "machine " << c.machine << " bytes " << c.hex;
  EXPECT_EQ(d.length, c.length) << "machine " << c.machine << " bytes " << c.hex;
  // The mnemonic is the text up to the first space. For an instruction without operands, such as
  // rts, find returns npos and substr takes the whole text. A mismatch records nothing, so a wrong
  // expectation cannot count as coverage. Octal words of rejected cases get in too, but the
  // coverage check looks up table names in this set and not the reverse, so they have no effect
  // there.
  if (d.text == c.text) printed().insert(d.text.substr(0, d.text.find(' ')));
}

// Writes one instruction word as hex for building cases. The zero padding matters: condition 5 has
// to become 0005, because a shorter string would no longer be a full 16-bit word and would shift
// everything after it.
std::string hex4(unsigned v) {
  char b[8];
  // The mask limits the value to four digits, so digits and terminator take five of the eight
  // characters whatever v holds.
  std::snprintf(b, sizeof b, "%04x", v & 0xffff);
  return b;
}

// Integer condition codes, in encoding order.
const char *const conditions[16] = {"t", "f", "hi", "ls", "cc", "cs", "ne", "eq",
                                    "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};
// Floating-point conditional predicates, in encoding order.
const char *const fp_conditions[32] = {
    "f",   "eq",  "ogt", "oge", "olt", "ole", "ogl",  "or",  "un",  "ueq", "ugt",
    "uge", "ult", "ule", "ne",  "t",   "sf",  "seq",  "gt",  "ge",  "lt",  "le",
    "gl",  "gle", "ngle", "ngl", "nle", "nlt", "nge", "ngt", "sne", "st"};
// 68851 conditions.
const char *const mmu_conditions[16] = {"bs", "bc", "ls", "lc", "ss", "sc", "as", "ac",
                                        "ws", "wc", "is", "ic", "gs", "gc", "cs", "cc"};

}  // namespace

// The case lists live in plain functions instead of in TEST bodies, so that the coverage test at
// the end can run them again itself. The last case shows the fallback for a word that matches no
// instruction.
void run_PaperExamples() {
  for (const insn_case &c : std::vector<insn_case>{
           {0, "4e75", "rts", 2},
           {0, "7001", "moveq #1,%d0", 2},
           {0, "2f08", "movel %a0,%sp@-", 2},
           {0, "ffff", "0177777", 2},
       })
    check(c);
}

// Some field conventions explain the less obvious texts. A count field of 0 in the quick and shift
// forms means 8, so 504a is addqw #8. Register masks are reversed for predecrement: in 48a7 c000
// bits 15 and 14 are %d0 and %d1, while 4890 0003 names the same registers with bits 0 and 1. In
// the bit-field word 0885, bit 11 marks the offset as a register, %d2, and the clear bit 5 leaves
// the width as the number 5.
void run_OneEncodingPerMnemonic() {
  // The machine column is part of what is tested, because the same bits can mean different things:
  // f010 a000 is a floating-point move with coprocessor id 0 on machine 4 and pflushr on machine
  // 5. When adding a case, use 0 if the default machine reaches the row, otherwise a machine that
  // has it.
  for (const insn_case &c : std::vector<insn_case>{
      {0, "c300", "abcd %d0,%d1", 2},
      {0, "c308", "abcd %a0@-,%a1@-", 2},
      {0, "d0c9", "addaw %a1,%a0", 2},
      {0, "d3fc00010000", "addal #65536,%a1", 6},
      {0, "0601007f", "addib #127,%d1", 4},
      {0, "06501234", "addiw #4660,%a0@", 4},
      {0, "06b91234567800001000", "addil #305419896,0x1000", 10},
      {9, "068000000010", "addil #16,%d0", 6},
      {0, "5207", "addqb #1,%d7", 2},
      {0, "504a", "addqw #8,%a2", 2},
      {0, "5088", "addql #8,%a0", 2},
      {0, "d010", "addb %a0@,%d0", 2},
      {0, "d3680010", "addw %d1,%a0@(16)", 4},
      {0, "d2a0", "addl %a0@-,%d1", 2},
      {0, "d501", "addxb %d1,%d2", 2},
      {0, "d54a", "addxw %a2@-,%a2@-", 2},
      {0, "d389", "addxl %a1@-,%a1@-", 2},
      {0, "023c00fe", "andib #-2,%ccr", 4},
      {0, "027900ff00001000", "andiw #255,0x1000", 8},
      {0, "0280fffffff0", "andil #-16,%d0", 6},
      {0, "c419", "andb %a1@+,%d2", 2},
      {0, "c3781000", "andw %d1,0x1000", 4},
      {0, "c083", "andl %d3,%d0", 2},
      {0, "e300", "aslb #1,%d0", 2},
      {0, "e1e80004", "aslw %a0@(4)", 4},
      {0, "e5a1", "asll %d2,%d1", 2},
      {0, "e800", "asrb #4,%d0", 2},
      {0, "e0d0", "asrw %a0@", 2},
      {0, "e4a1", "asrl %d2,%d1", 2},
      {0, "0341", "bchg %d1,%d1", 2},
      {0, "08900003", "bclr #3,%a0@", 4},
      {0, "eac00885", "bfchg %d0,%d2,5", 4},
      {0, "ecd00020", "bfclr %a0@,0,%d0", 4},
      {0, "ebc01185", "bfexts %d0,6,5,%d1", 4},
      {0, "e9d02822", "bfextu %a0@,%d0,%d2,%d2", 4},
      {0, "edc13001", "bfffo %d1,0,1,%d3", 4},
      {0, "efd04885", "bfins %d4,%a0@,%d2,5", 4},
      {0, "eed00010", "bfset %a0@,0,16", 4},
      {0, "e8fa01c50020", "bftst %pc@(0x24),7,5", 6},
      {8, "4afa", "bgnd", 2},
      {13, "00c3", "bitrev %d3", 2},
      {0, "484d", "bkpt 5", 2},
      {0, "6000fffe", "braw 0x0", 4},
      {0, "60ff00000100", "bral 0x102", 6},
      {0, "60fe", "bras 0x0", 2},
      {0, "01d0", "bset %d0,%a0@", 2},
      {0, "08e800010004", "bset #1,%a0@(4)", 6},
      {0, "61000010", "bsrw 0x12", 4},
      {0, "61ff00000010", "bsrl 0x12", 6},
      {0, "6102", "bsrs 0x4", 2},
      {0, "0310", "btst %d1,%a0@", 2},
      {0, "083a00020010", "btst #2,%pc@(0x14)", 6},
      {13, "02c1", "byterev %d1", 2},
      {4, "06d00002", "callm #2,%a0@", 4},
      {0, "0cfc80019002", "cas2w %d1,%d2,%d0,%d0,%a0@,%a1@", 6},
      {0, "0efc31014082", "cas2l %d1,%d2,%d4,%d2,@(%d3),@(%d4)", 6},
      {0, "0ad00081", "casb %d1,%d2,%a0@", 4},
      {0, "0cd00081", "casw %d1,%d2,%a0@", 4},
      {0, "0ed00081", "casl %d1,%d2,%a0@", 4},
      {0, "00d01800", "chk2b %a0@,%d1", 4},
      {0, "02d09800", "chk2w %a0@,%a1", 4},
      {0, "04fa08000010", "chk2l %pc@(0x14),%d0", 6},
      {0, "4310", "chkl %a0@,%d1", 2},
      {0, "4390", "chkw %a0@,%d1", 2},
      {6, "f4d8", "cinva bc", 2},
      {6, "f4c9", "cinvl bc,%a1@", 2},
      {6, "f451", "cinvp dc,%a1@", 2},
      {6, "f4f8", "cpusha bc", 2},
      {6, "f4e9", "cpushl bc,%a1@", 2},
      {6, "f471", "cpushp dc,%a1@", 2},
      {0, "4210", "clrb %a0@", 2},
      {0, "42680008", "clrw %a0@(8)", 4},
      {0, "4280", "clrl %d0", 2},
      {0, "00d01000", "cmp2b %a0@,%d1", 4},
      {0, "02d09000", "cmp2w %a0@,%a1", 4},
      {0, "04d01000", "cmp2l %a0@,%d1", 4},
      {0, "b2c8", "cmpaw %a0,%a1", 2},
      {0, "b3fc00001000", "cmpal #4096,%a1", 6},
      {0, "0c000041", "cmpib #65,%d0", 4},
      {0, "0c501234", "cmpiw #4660,%a0@", 4},
      {0, "0cb90000000100002000", "cmpil #1,0x2000", 10},
      {0, "b308", "cmpmb %a0@+,%a1@+", 2},
      {0, "b548", "cmpmw %a0@+,%a2@+", 2},
      {0, "b788", "cmpml %a0@+,%a3@+", 2},
      {0, "b010", "cmpb %a0@,%d0", 2},
      {0, "b06e0010", "cmpw %fp@(16),%d0", 4},
      {0, "b2bc12345678", "cmpl #305419896,%d1", 6},
      {0, "83c1", "divsw %d1,%d1", 2},
      {0, "4c410c02", "divsl %d1,%d2,%d0", 4},
      {4, "4c411801", "divsll %d1,%d1,%d1", 4},
      {4, "4c501c02", "divsl %a0@,%d2,%d1", 4},
      {0, "4c502802", "divsll %a0@,%d2,%d2", 4},
      {0, "82fc000a", "divuw #10,%d1", 4},
      {0, "4c410402", "divul %d1,%d2,%d0", 4},
      {0, "4c412002", "divull %d1,%d2,%d2", 4},
      {0, "0a3c0001", "eorib #1,%ccr", 4},
      {0, "0a7c0700", "eoriw #1792,%sr", 4},
      {0, "0a80ffff0000", "eoril #-65536,%d0", 6},
      {0, "b310", "eorb %d1,%a0@", 2},
      {0, "b358", "eorw %d1,%a0@+", 2},
      {0, "b980", "eorl %d4,%d0", 2},
      {0, "c141", "exg %d0,%d1", 2},
      {0, "c34a", "exg %a1,%a2", 2},
      {0, "c38a", "exg %d1,%a2", 2},
      {0, "4881", "extw %d1", 2},
      {0, "48c2", "extl %d2", 2},
      {0, "49c3", "extbl %d3", 2},
      {13, "04c2", "ff1 %d2", 2},
      {0, "f2005c00", "fmovecrx #0,%fp0", 4},
      {0, "f2005d32", "fmovecrx #50,%fp2", 4},
      {14, "f210f0f0", "fmovemd %fp0-%fp3,%a0@", 4},
      {0, "f227e0f0", "fmovemx %fp4-%fp7,%sp@-", 4},
      {0, "f218d00f", "fmovemx %a0@+,%fp4-%fp7", 4},
      {4, "f210f0c0", "fmovemx %fp0-%fp1,%a0@", 4},
      {4, "f210d0c0", "fmovemx %a0@,%fp0-%fp1", 4},
      {0, "f210f830", "fmovemx %d3,%a0@", 4},
      {0, "f227e830", "fmovemx %d3,%sp@-", 4},
      {0, "f227a800", "fmovel %fpsr,%sp@-", 4},
      {0, "f21f9c00", "fmoveml %sp@+,%fpiar/%fpsr/%fpcr", 4},
      {0, "f2109000", "fmovel %a0@,%fpcr", 4},
      {0, "f201a800", "fmovel %fpsr,%d1", 4},
      {4, "f350", "frestore %a0@", 2},
      {4, "f35f", "frestore %sp@+", 2},
      {4, "f310", "fsave %a0@", 2},
      {4, "f327", "fsave %sp@-", 2},
      {14, "4ac8", "halt", 2},
      {0, "4afc", "illegal", 2},
      {0, "4ed0", "jmp %a0@", 2},
      {0, "4ef900001000", "jmp 0x1000", 6},
      {0, "4e90", "jsr %a0@", 2},
      {0, "4eba0010", "jsr %pc@(0x12)", 4},
      {0, "41f900001000", "lea 0x1000,%a0", 6},
      {0, "43fafffe", "lea %pc@(0x0),%a1", 4},
      {0, "41f00800", "lea %a0@(00000000,%d0:l),%a0", 4},
      {8, "f80001c02700", "lpstop #9984", 6},
      {0, "4e56fff8", "linkw %fp,#-8", 4},
      {0, "480efffffff0", "linkl %fp,#-16", 6},
      {0, "e308", "lslb #1,%d0", 2},
      {0, "e3d0", "lslw %a0@", 2},
      {0, "e5a9", "lsll %d2,%d1", 2},
      {0, "e208", "lsrb #1,%d0", 2},
      {0, "e2d0", "lsrw %a0@", 2},
      {0, "e4a9", "lsrl %d2,%d1", 2},
      {0, "2049", "moveal %a1,%a0", 2},
      {0, "307c1000", "moveaw #4096,%a0", 4},
      {0, "4e7a0801", "movec %vbr,%d0", 4},
      {0, "4e7a1002", "movec %cacr,%d1", 4},
      {0, "4e7b8800", "movec %a0,%usp", 4},
      {0, "4e7b0fff", "movec %d0,4095", 4},
      {0, "48900003", "movemw %d0-%d1,%a0@", 4},
      {0, "48a7c000", "movemw %d0-%d1,%sp@-", 4},
      {0, "4c9f0003", "movemw %sp@+,%d0-%d1", 4},
      {0, "4cd000ff", "moveml %a0@,%d0-%d7", 4},
      {0, "48e70180", "moveml %d7-%a0,%sp@-", 4},
      {0, "4cdf0180", "moveml %sp@+,%d7-%a0", 4},
      {0, "48d00000", "moveml #0,%a0@", 4},
      {0, "01880004", "movepw %d0,%a0@(4)", 4},
      {0, "03090008", "movepw %a1@(8),%d1", 4},
      {0, "01c80004", "movepl %d0,%a0@(4)", 4},
      {0, "0349fffc", "movepl %a1@(-4),%d1", 4},
      {0, "7eff", "moveq #-1,%d7", 2},
      {0, "1010", "moveb %a0@,%d0", 2},
      {0, "13fc004100001000", "moveb #65,0x1000", 8},
      {0, "3200", "movew %d0,%d1", 2},
      {0, "40c0", "movew %sr,%d0", 2},
      {0, "42c1", "movew %ccr,%d1", 2},
      {0, "44fc001f", "movew #31,%ccr", 4},
      {0, "46c0", "movew %d0,%sr", 2},
      {0, "2f08", "movel %a0,%sp@-", 2},
      {0, "4e60", "movel %a0,%usp", 2},
      {0, "4e69", "movel %usp,%a1", 2},
      {0, "2200", "movel %d0,%d1", 2},
      {0, "23c800001000", "movel %a0,0x1000", 6},
      {0, "2d40fffc", "movel %d0,%fp@(-4)", 4},
      {0, "0e101000", "movesb %a0@,%d1", 4},
      {0, "0e509800", "movesw %a1,%a0@", 4},
      {0, "0e900000", "movesl %a0@,%d0", 4},
      {6, "f6209000", "move16 %a0@+,%a1@+", 4},
      {6, "f60000001000", "move16 %a0@+,0x1000", 6},
      {6, "f60800001000", "move16 0x1000,%a0@+", 6},
      {6, "f61000001000", "move16 %a0@,0x1000", 6},
      {6, "f61800001000", "move16 0x1000,%a0@", 6},
      {0, "c3c2", "mulsw %d2,%d1", 2},
      {0, "4c010800", "mulsl %d1,%d0", 4},
      {0, "4c010c03", "mulsl %d1,%d3,%d0", 4},
      {0, "c0fc0003", "muluw #3,%d0", 4},
      {0, "4c010000", "mulul %d1,%d0", 4},
      {0, "4c010403", "mulul %d1,%d3,%d0", 4},
      {0, "4810", "nbcd %a0@", 2},
      {0, "4400", "negb %d0", 2},
      {0, "4450", "negw %a0@", 2},
      {0, "4480", "negl %d0", 2},
      {0, "4000", "negxb %d0", 2},
      {0, "4040", "negxw %d0", 2},
      {0, "4080", "negxl %d0", 2},
      {0, "4e71", "nop", 2},
      {0, "4600", "notb %d0", 2},
      {0, "4640", "notw %d0", 2},
      {0, "4680", "notl %d0", 2},
      {0, "003c0001", "orib #1,%ccr", 4},
      {0, "007c0700", "oriw #1792,%sr", 4},
      {0, "0080000000ff", "oril #255,%d0", 6},
      {0, "8010", "orb %a0@,%d0", 2},
      {0, "8150", "orw %d0,%a0@", 2},
      {0, "80bc00000001", "orl #1,%d0", 6},
      {0, "83490001", "pack %a1@-,%a1@-,#1", 4},
      {0, "83400001", "pack %d0,%d1,#1", 4},
      {0, "4850", "pea %a0@", 2},
      {0, "487a0010", "pea %pc@(0x12)", 4},
      {6, "f518", "pflusha", 2},
      {5, "f0002400", "pflusha", 4},
      {5, "f0003010", "pflush #0,#0", 4},
      {5, "f0003008", "pflush %d0,#0", 4},
      {5, "f0003000", "pflush %sfc,#0", 4},
      {5, "f0003001", "pflush %dfc,#0", 4},
      {6, "f508", "pflush %a0@", 2},
      {6, "f510", "pflushan", 2},
      {6, "f500", "pflushn %a0@", 2},
      {4, "f010a000", "fmovel (cpid=0) ,%a0@", 4},
      {4, "f0003410", "pflushs #0,#0", 4},
      {5, "f0102210", "ploadr #0,%a0@", 4},
      {5, "f0102008", "ploadw %d0,%a0@", 4},
      {7, "f5c8", "plpar %a0@", 2},
      {7, "f588", "plpaw %a0@", 2},
      {5, "f0104000", "pmove %a0@,%tc", 4},
      {5, "f0104200", "pmove %tc,%a0@", 4},
      {5, "f0104c00", "pmove %a0@,%crp", 4},
      {5, "f0106200", "pmove %psr,%a0@", 4},
      {5, "f0100800", "pmove %a0@,%tt0", 4},
      {5, "f0100e00", "pmove %tt1,%a0@", 4},
      {4, "f0107200", "fmovew (cpid=0) %fp4,%a0@", 4},
      {4, "f010760c", "pmove %bac3,%a0@", 4},
      {5, "f0104100", "pmovefd %a0@,%tc", 4},
      {5, "f0108210", "ptestr #0,%a0@,0", 4},
      {5, "f0108308", "ptestr %d0,%a0@,0,%a0", 4},
      {5, "f0109c00", "ptestw %sfc,%a0@,7", 4},
      {6, "f568", "ptestr %a0@", 2},
      {6, "f549", "ptestw %a1@", 2},
      {14, "4acc", "pulse", 2},
      {4, "f0102800", "pvalid %val,%a0@", 4},
      {4, "f0102c01", "pvalid %a1,%a0@", 4},
      {14, "4c410802", "remsl %d1,%d2,%d0", 4},
      {14, "4c410002", "remul %d1,%d2,%d0", 4},
      {0, "4e70", "reset", 2},
      {0, "e318", "rolb #1,%d0", 2},
      {0, "e7d0", "rolw %a0@", 2},
      {0, "e3b8", "roll %d1,%d0", 2},
      {0, "e018", "rorb #8,%d0", 2},
      {0, "e6d0", "rorw %a0@", 2},
      {0, "e0b8", "rorl %d0,%d0", 2},
      {0, "e310", "roxlb #1,%d0", 2},
      {0, "e5d0", "roxlw %a0@", 2},
      {0, "e390", "roxll #1,%d0", 2},
      {0, "e010", "roxrb #8,%d0", 2},
      {0, "e4d0", "roxrw %a0@", 2},
      {0, "e090", "roxrl #8,%d0", 2},
      {0, "4e740008", "rtd #8", 4},
      {0, "4e73", "rte", 2},
      {0, "4e77", "rtr", 2},
      {0, "4e75", "rts", 2},
      {14, "4c80", "satsl %d0", 2},
      {0, "8101", "sbcd %d1,%d0", 2},
      {0, "810a", "sbcd %a2@-,%a0@-", 2},
      {0, "4e722700", "stop #9984", 4},
      {13, "40e746fc2700", "strldsr #9984", 6},
      {0, "93c8", "subal %a0,%a1", 2},
      {0, "92fc0001", "subaw #1,%a1", 4},
      {0, "04000001", "subib #1,%d0", 4},
      {0, "04400001", "subiw #1,%d0", 4},
      {0, "048000000001", "subil #1,%d0", 6},
      {0, "5300", "subqb #1,%d0", 2},
      {0, "5148", "subqw #8,%a0", 2},
      {0, "5181", "subql #8,%d1", 2},
      {0, "9010", "subb %a0@,%d0", 2},
      {0, "9150", "subw %d0,%a0@", 2},
      {0, "92bc00000001", "subl #1,%d1", 6},
      {0, "9101", "subxb %d1,%d0", 2},
      {0, "934a", "subxw %a2@-,%a1@-", 2},
      {0, "9389", "subxl %a1@-,%a1@-", 2},
      {0, "4840", "swap %d0", 2},
      {0, "4afb00000003", "swbegl #3", 6},
      {0, "4ad0", "tas %a0@", 2},
      {0, "4e4f", "trap #15", 2},
      {0, "4e76", "trapv", 2},
      {0, "4a10", "tstb %a0@", 2},
      {0, "4a48", "tstw %a0", 2},
      {0, "4aba0002", "tstl %pc@(0x4)", 4},
      {0, "4e5e", "unlk %fp", 2},
      {0, "83890010", "unpk %a1@-,%a1@-,#16", 4},
      {0, "83810010", "unpk %d1,%d1,#16", 4},
      {9, "fb10", "wddatab %a0@", 2},
      {9, "fb50", "wddataw %a0@", 2},
      {9, "fb90", "wddatal %a0@", 2},
      {9, "fbd00003", "wdebug %a0@", 4},
      {14, "7110", "mvsb %a0@,%d0", 2},
      {14, "7150", "mvsw %a0@,%d0", 2},
      {14, "7190", "mvzb %a0@,%d0", 2},
      {14, "71d0", "mvzw %a0@,%d0", 2},
      {14, "a150", "mov3ql #-1,%a0@", 2},
      {14, "a140", "mov3ql #-1,%d0", 2},
           // ColdFire MAC (5206e) and EMAC (528x).
           {10, "a401 0080", "macw %d1l,%d2u", 4},
           {10, "a401 0280", "macw %d1l,%d2u,<<", 4},
           {10, "a401 0680", "macw %d1l,%d2u,>>", 4},
           {10, "a690 2001", "macw %d1l,%d2l,%a0@,%d3", 4},
           {10, "a690 2021", "macw %d1l,%d2l,%a0@&,%d3", 4},
           {10, "a401 0800", "macl %d1,%d2", 4},
           {10, "a401 0180", "msacw %d1l,%d2u", 4},
           {10, "a401 0900", "msacl %d1,%d2", 4},
           {10, "a180", "movel %acc,%d0", 2},
           {10, "a981", "movel %macsr,%d1", 2},
           {10, "ad00", "movel %d0,%mask", 2},
           {10, "a13c 0000 0001", "movel #1,%acc", 6},
           {13, "a401 0080", "macw %d1l,%d2u,%acc0", 4},
           {13, "a481 0090", "macw %d1l,%d2u,%acc3", 4},
           {13, "a3c2", "movclrl %acc1,%d2", 2},
           {14, "f42a 4e71", "intouch %a2", 2},
           {5, "f010 a000", "pflushr %a0@", 4},
           {4, "06c1 4e71", "rtm %d1", 2},
           {4, "06c9 4e71", "rtm %a1", 2},
           // Dynamic and static k-factors of packed moves.
           {4, "f210 6c02", "fmovep %fp0,%a0@{#2}", 4},
           {4, "f210 6c7f", "fmovep %fp0,%a0@{#-1}", 4},
           {4, "f210 7c20", "fmovep %fp0,%a0@,%d2", 4},
       })
    check(c);
}

// The conditional families, from the condition encodings.
void run_IntegerConditionFamilies() {
  // The condition number sits in bits 8 to 11 of the first word, so one loop reaches every member
  // of each family. The position in the conditions array is that number, and reordering the array
  // would pair the names with wrong encodings.
  for (unsigned c = 0; c < 16; ++c) {
    std::string cc = conditions[c];
    // Shifting binds tighter than |, so this is 0x5000 | (c << 8). For ne, number 6, it gives
    // 0x5600, from which the cases below make 56c9 (dbne), 56d0 (sne) and 56fc (trapne).
    unsigned base = 0x5000 | c << 8;
    // The displacement fffe is -2, counted from the word after the opcode at address 2, hence
    // target 0x0. The c_str() pointers come from temporaries, which live until the end of the full
    // expression and so outlast the call to check; storing the insn_case in a variable first would
    // leave them dangling.
    check({0, (hex4(base | 0xc9) + "fffe").c_str(), ("db" + cc + " %d1,0x0").c_str(), 4});
    check({0, hex4(base | 0xd0).c_str(), ("s" + cc + " %a0@").c_str(), 2});
    // The set instruction is tried a second time on machine 14 with a data register as its
    // destination, beside the memory form above on the default machine.
    check({14, hex4(base | 0xc2).c_str(), ("s" + cc + " %d2").c_str(), 2});
    // The trap family shares the bit pattern of the set family. It uses the operand modes that
    // name PC-relative and immediate operands, which could not be written to: fa takes a word, fb
    // a long and fc no operand.
    check({4, hex4(base | 0xfc).c_str(), ("trap" + cc).c_str(), 2});
    check({4, (hex4(base | 0xfa) + "0001").c_str(), ("trap" + cc + "w #1").c_str(), 4});
    check({4, (hex4(base | 0xfb) + "00000001").c_str(), ("trap" + cc + "l #1").c_str(), 6});
    // Conditions 0 and 1 have no conditional branch. Their slots 60xx and 61xx are bra and bsr,
    // which have their own cases in the mnemonic list.
    if (c < 2) continue;
    base = 0x6000 | c << 8;
    // The low byte selects the branch size: 00 means a word displacement follows, ff a long one,
    // and any other value is the displacement itself. All three cases use 0x10 from address 2, so
    // each prints target 0x12 and they differ in suffix and length.
    check({0, (hex4(base) + "0010").c_str(), ("b" + cc + "w 0x12").c_str(), 4});
    check({0, (hex4(base | 0xff) + "00000010").c_str(), ("b" + cc + "l 0x12").c_str(), 6});
    check({0, hex4(base | 0x10).c_str(), ("b" + cc + "s 0x12").c_str(), 2});
  }
}

// Same scheme with the 32 floating-point predicates. Branches hold the predicate in the low bits
// of the first word, while the decrement, set and trap forms hold it in a second word, which makes
// them one word longer than their integer counterparts.
void run_FloatingPointConditionFamilies() {
  for (unsigned c = 0; c < 32; ++c) {
    std::string cc = fp_conditions[c];
    // f280 is a branch with a word displacement and f2c0 one with a long displacement. Both print
    // the same text without a size suffix, so the length, 4 or 6, is what tells them apart here.
    check({4, (hex4(0xf280 | c) + "0010").c_str(), ("fb" + cc + " 0x12").c_str(), 4});
    check({4, (hex4(0xf2c0 | c) + "00000010").c_str(), ("fb" + cc + " 0x12").c_str(), 6});
    // The displacement is the third word, at address 4, and is counted from there: 4 - 6 = -2. The
    // expected text shows the target wrapped to 32 bits as 0xfffffffe.
    check({4, ("f249" + hex4(c) + "fffa").c_str(), ("fdb" + cc + " %d1,0xfffffffe").c_str(), 6});
    check({4, ("f250" + hex4(c)).c_str(), ("fs" + cc + " %a0@").c_str(), 4});
    // Without an operand the text ends in a space, and the comparison is exact, so the space
    // belongs to the expectation. The recorded mnemonic stops before it.
    check({4, ("f27c" + hex4(c)).c_str(), ("ftrap" + cc + " ").c_str(), 4});
    // The operand of ftrapcc is in the third word: the instruction is six
    // or eight octets long.
    check({4, ("f27a" + hex4(c) + "0001").c_str(), ("ftrap" + cc + "w #1").c_str(), 6});
    // The long operand is the third and fourth words together: 0x00010002 is 65538. Reading it one
    // word too early would mix in the predicate, which changes with c.
    check({4, ("f27b" + hex4(c) + "00010002").c_str(), ("ftrap" + cc + "l #65538").c_str(), 8});
  }
}

// Repeats the layout of the floating-point families with coprocessor id 0. The id is in bits 9 to
// 11 of the first word, so f080 here corresponds to f280 there.
void run_MmuConditionFamilies() {
  // On the 68030 the floating-point rows leave coprocessor id 0 to the MMU.
  for (unsigned c = 0; c < 16; ++c) {
    std::string cc = mmu_conditions[c];
    check({5, (hex4(0xf080 | c) + "0010").c_str(), ("pb" + cc + " 0x12").c_str(), 4});
    // As with the floating-point form, the displacement word is at address 4, so fffa leads to -2,
    // printed as 0xfffffffe.
    check({5, ("f049" + hex4(c) + "fffa").c_str(), ("pdb" + cc + " %d1,0xfffffffe").c_str(), 6});
    check({5, ("f050" + hex4(c)).c_str(), ("ps" + cc + " %a0@").c_str(), 4});
    // Unlike the floating-point trap without an operand, this text has no trailing space.
    check({5, ("f07c" + hex4(c)).c_str(), ("ptrap" + cc).c_str(), 4});
    check({5, ("f07a" + hex4(c) + "0001").c_str(), ("ptrap" + cc + "w #1").c_str(), 6});
    check({5, ("f07b" + hex4(c) + "00010002").c_str(), ("ptrap" + cc + "l #65538").c_str(), 8});
  }
}

namespace {
// One arithmetic operation that reads a source and writes one register. Names have no size letter;
// the loops add it, since a row exists for each source format. Operations with a different operand
// pattern, fsincos and ftst, are tested separately.
struct fp_op {
  const char *name;
  // Low seven bits of the second instruction word. In this table the values from 0x40 up are the
  // variants that round to single or double, and they go with machine 6, while the rest go with
  // machine 4.
  unsigned opmode;
  // True if machine 14 is to accept the operation as well, which adds the ColdFire cases in
  // run_FloatingPointArithmetic.
  bool coldfire;
  unsigned long machine;  // one that has it
};
const fp_op fp_ops[] = {
    {"fabs", 0x18, true, 4},    {"fsabs", 0x58, true, 6},   {"fdabs", 0x5c, true, 6},
    {"facos", 0x1c, false, 4},  {"fadd", 0x22, true, 4},    {"fsadd", 0x62, true, 6},
    {"fdadd", 0x66, true, 6},   {"fasin", 0x0c, false, 4},  {"fatan", 0x0a, false, 4},
    {"fatanh", 0x0d, false, 4}, {"fcmp", 0x38, true, 4},    {"fcos", 0x1d, false, 4},
    {"fcosh", 0x19, false, 4},  {"fdiv", 0x20, true, 4},    {"fsdiv", 0x60, true, 6},
    {"fddiv", 0x64, true, 6},   {"fetox", 0x10, false, 4},  {"fetoxm1", 0x08, false, 4},
    {"fgetexp", 0x1e, false, 4}, {"fgetman", 0x1f, false, 4}, {"fint", 0x01, true, 4},
    {"fintrz", 0x03, true, 4},  {"flog10", 0x15, false, 4}, {"flog2", 0x16, false, 4},
    {"flogn", 0x14, false, 4},  {"flognp1", 0x06, false, 4}, {"fmod", 0x21, false, 4},
    {"fmove", 0x00, true, 4},   {"fsmove", 0x40, true, 6},  {"fdmove", 0x44, true, 6},
    {"fmul", 0x23, true, 4},    {"fsmul", 0x63, true, 6},   {"fdmul", 0x67, true, 6},
    {"fneg", 0x1a, true, 4},    {"fsneg", 0x5a, true, 6},   {"fdneg", 0x5e, true, 6},
    {"frem", 0x25, false, 4},   {"fscale", 0x26, false, 4}, {"fsgldiv", 0x24, false, 4},
    {"fsglmul", 0x27, false, 4}, {"fsin", 0x0e, false, 4},  {"fsinh", 0x02, false, 4},
    {"fsqrt", 0x04, true, 4},   {"fssqrt", 0x41, true, 6},  {"fdsqrt", 0x45, true, 6},
    {"fsub", 0x28, true, 4},    {"fssub", 0x68, true, 6},   {"fdsub", 0x6c, true, 6},
    {"ftan", 0x0f, false, 4},   {"ftanh", 0x09, false, 4},  {"ftentox", 0x12, false, 4},
    {"ftwotox", 0x11, false, 4},
};
// Source format field and size letter.
const struct {
  char letter;
  // Value for bits 10 to 12 of the second word. The same numbers serve for loads, arithmetic and
  // stores, so for example format 5 with letter d appears in both 5480 and 7480.
  unsigned format;
} fp_formats[] = {{'l', 0}, {'s', 1}, {'x', 2}, {'p', 3}, {'w', 4}, {'d', 5}, {'b', 6}};
}  // namespace

// Tries each operation with every memory format and once between registers, building the second
// word from its fields. This is also what gives the coverage check most of the floating-point
// names, as every size letter makes a mnemonic of its own.
void run_FloatingPointArithmetic() {
  for (const fp_op &op : fp_ops) {
    for (const auto &f : fp_formats) {
      std::string name = std::string(op.name) + f.letter;
      // Bit 14 says the source is in memory, bits 10 to 12 hold its format, bits 7 to 9 the
      // destination %fp1, and the rest is the operation. For fadd with a double source: 0x4000 |
      // 0x1400 | 0x80 | 0x22 = 0x54a2.
      unsigned w1 = 0x4000 | f.format << 10 | 1 << 7 | op.opmode;
      check({op.machine, ("f210" + hex4(w1)).c_str(), (name + " %a0@,%fp1").c_str(), 4});
      // The extended and packed formats are left out for ColdFire, whose floating-point unit works
      // in double precision and does not have them.
      if (op.coldfire && f.letter != 'x' && f.letter != 'p')
        check({14, ("f210" + hex4(w1)).c_str(), (name + " %a0@,%fp1").c_str(), 4});
    }
    // Register to register.
    unsigned w1 = 2 << 10 | 1 << 7 | op.opmode;
    // With bit 14 clear, bits 10 to 12 are the source register, here %fp2, instead of a format.
    // The same bits then print with suffix x on the 68000 family and d on ColdFire, after the
    // native register precision of each.
    check({op.machine, ("f200" + hex4(w1)).c_str(), (std::string(op.name) + "x %fp2,%fp1").c_str(), 4});
    if (op.coldfire)
      check({14, ("f200" + hex4(w1)).c_str(), (std::string(op.name) + "d %fp2,%fp1").c_str(), 4});
  }
  // Three operands, no destination, and moves out to memory.
  check({4, "f210 4cb2", "fsincosp %a0@,%fp2,%fp1", 4});
  // In fsincos the low three bits of the operation field name a second destination. 08b2 splits
  // into source 2, destination 1 and operation 0x32, that is 0x30 plus register 2, so %fp2 is
  // printed twice, as source and as second destination.
  check({4, "f200 08b2", "fsincosx %fp2,%fp2,%fp1", 4});
  // Covers fsincos from memory in every format. The 3 combined with 0x30 selects %fp3 as the extra
  // destination, distinct from the %fp1 in bits 7 to 9, so swapped fields would show in the text.
  for (const auto &f : fp_formats) {
    std::string name = std::string("fsincos") + f.letter;
    unsigned w1 = 0x4000 | f.format << 10 | 1 << 7 | 0x30 | 3;
    check({4, ("f210" + hex4(w1)).c_str(), (name + " %a0@,%fp3,%fp1").c_str(), 4});
  }
  // ftst has no destination, so the field in bits 7 to 9 stays 0 and no register may appear after
  // the source.
  for (const auto &f : fp_formats) {
    std::string tst = std::string("ftst") + f.letter;
    check({4, ("f210" + hex4(0x4000 | f.format << 10 | 0x3a)).c_str(), (tst + " %a0@").c_str(), 4});
  }
  check({4, "f200 083a", "ftstx %fp2", 4});
  check({14, "f200 083a", "ftstd %fp2", 4});
  // Moves to memory or a data register have 011 in the top three bits of the second word, then the
  // format, then the source register. 7880 is format 6 (b) from %fp1, and 6080 is format 0 (l)
  // from the same register.
  check({4, "f210 7880", "fmoveb %fp1,%a0@", 4});
  check({4, "f201 6080", "fmovel %fp1,%d1", 4});
  check({4, "f210 7480", "fmoved %fp1,%a0@", 4});
  check({4, "f210 6880", "fmovex %fp1,%a0@", 4});
}

// The length of each case is four octets of instruction plus the immediate: 2 for byte and word, 4
// for long and single, 8 for double, 12 for extended and packed. A wrong size would put every
// following instruction out of step, so the length matters as much as the value.
void run_FloatingPointImmediates() {
  // 3f80 0000 is 1 in IEEE single precision. Values without a fraction print without a decimal
  // point, and the longer ones below are cut to six significant digits, as %g does.
  check({4, "f23c 4400 3f80 0000", "fmoves #1,%fp0", 8});
  check({4, "f23c 5400 3ff0 0000 0000 0000", "fmoved #1,%fp0", 12});
  check({4, "f23c 5400 bff8 0000 0000 0000", "fmoved #-1.5,%fp0", 12});
  // The extended format stores the sign and exponent in the first word, leaves the second unused,
  // and has an explicit leading 1 in the 64-bit mantissa. Exponent 3fff is zero and mantissa
  // 8000... is 1.0, which makes 1.
  check({4, "f23c 4800 3fff 0000 8000 0000 0000 0000", "fmovex #1,%fp0", 16});
  // Packed decimal is shown as 0, not converted.
  check({4, "f23c 4c00 0001 0000 1000 0000 0000 0000", "fmovep #0,%fp0", 16});
  // A byte immediate still takes a whole word, and its value is the low octet: 00ff gives -1, not
  // 255, and the length is 6.
  check({4, "f23c 5800 00ff", "fmoveb #-1,%fp0", 6});
  check({4, "f23c 5000 8000", "fmovew #-32768,%fp0", 6});
  check({4, "f23c 4000 0000 0010", "fmovel #16,%fp0", 8});
  check({4, "f23c 4400 3f00 0000", "fmoves #0.5,%fp0", 8});
  // 5015 02f9 is 1e10 in single precision, large enough to switch the output to exponent notation.
  check({4, "f23c 4400 5015 02f9", "fmoves #1e+10,%fp0", 8});
  check({4, "f23c 5400 4009 21fb 5444 2d18", "fmoved #3.14159,%fp0", 12});
  check({4, "f23c 5400 7ff0 0000 0000 0000", "fmoved #inf,%fp0", 12});
  // Sign set, exponent 4000 - 3fff = 1, mantissa a000... = 1.25, so the value is -(1.25 * 2) =
  // -2.5. This would come out differently if the unused second word were taken as part of the
  // mantissa.
  check({4, "f23c 4800 c000 0000 a000 0000 0000 0000", "fmovex #-2.5,%fp0", 16});
  // The immediate of a dyadic operation and of a comparison.
  check({4, "f23c 5422 3ff0 0000 0000 0000", "faddd #1,%fp0", 12});
  check({4, "f23c 4438 bf80 0000", "fcmps #-1,%fp0", 8});
}

// Generates the twelve table-lookup names, signed or unsigned, rounded or not, in three sizes, and
// tests each in its memory and its register form.
void run_TableLookupCpu32() {
  const char *sign[] = {"u", "s"};
  const char *round[] = {"", "n"};
  const char sizes[] = {'b', 'w', 'l'};
  for (int s = 0; s < 2; ++s)
    for (int n = 0; n < 2; ++n)
      for (int z = 0; z < 3; ++z) {
        std::string name = std::string("tbl") + sign[s] + round[n] + sizes[z];
        // 0x1000 puts %d1 in bits 12 to 14 as the destination; s, n and z go to bits 11, 10 and 6
        // to 7. For tblsl (s=1, n=0, z=2) the word is 0x1880, and the memory form below adds 0x100
        // to make 1980.
        const auto w1 = static_cast<unsigned>(0x1000 | s << 11 | n << 10 | z << 6);
        check({8, ("f810" + hex4(w1 | 0x100)).c_str(), (name + " %a0@,%d1").c_str(), 4});
        // Without bit 8 the operands are a pair of data registers, one from the low bits of each
        // word: f802 gives %d2, and the 3 added to w1 gives %d3.
        check({8, ("f802" + hex4(w1 | 3)).c_str(), (name + " %d2,%d3,%d1").c_str(), 4});
      }
}

// ColdFire instructions are at most three words long, so a move's possible
// destinations shrink as its source grows; a few other operations take
// fewer operands than on the 68000 family.  The same words on a 68000 show
// what the ColdFire rows must not accept.
void run_ColdFireOperandLimits() {
  // Most rejected words come with a neighbour that differs in machine or operand, so a failure
  // shows whether a rule is too strict or too loose. 13e8 0004 0000 1000 needs four words: machine
  // 9 refuses it and prints 011750 with length 2, while machine 1 decodes all 8 octets. A refusal
  // must consume just the first word, however many follow.
  for (const insn_case &c : std::vector<insn_case>{
           // Register and register-indirect sources reach every destination.
           {9, "1010", "moveb %a0@,%d0", 2},
           {9, "13d0 0000 1000", "moveb %a0@,0x1000", 6},
           {9, "2008", "movel %a0,%d0", 2},
           {9, "20bc 0000 0001", "movel #1,%a0@", 6},
           // No byte moves through an address register.
           {9, "1008", "010010", 2},
           {9, "1240", "011100", 2},
           {1, "1240", "011100", 2},
           {9, "1279 0000 1000", "011171", 2},
           // (d16,Ay) reaches (d16,Ax) but not an index or an absolute.
           {9, "1168 0004 0008", "moveb %a0@(4),%a0@(8)", 6},
           {9, "2d68 0004 0008", "movel %a0@(4),%fp@(8)", 6},
           {9, "11a8 0004 0800", "010650", 2},
           {9, "13e8 0004 0000 1000", "011750", 2},
           {1, "13e8 0004 0000 1000", "moveb %a0@(4),0x1000", 8},
           // Longer sources reach registers and register-indirect only.
           {9, "1039 0000 1000", "moveb 0x1000,%d0", 6},
           {9, "3039 0000 1000", "movew 0x1000,%d0", 6},
           {9, "2098 0000", "movel %a0@+,%a0@", 2},
           {9, "20f0 0800", "movel %a0@(00000000,%d0:l),%a0@+", 4},
           {9, "1179 0000 1000 0004", "010571", 2},
           {1, "1179 0000 1000 0004", "moveb 0x1000,%a0@(4)", 8},
           {9, "2170 0800 0004", "020560", 2},
           // ISA_B stores an immediate byte or word to (d16,Ax).
           {9, "117c 0012 0004", "010574", 2},
           {12, "117c 0012 0004", "moveb #18,%a0@(4)", 6},
           {14, "317c 1234 0004", "movew #4660,%a0@(4)", 6},
           {14, "217c 1234 5678 0004", "020574", 2},
           {1, "217c 1234 5678 0004", "movel #305419896,%a0@(4)", 8},
           // The condition codes and the status register are loaded from a
           // data register or an immediate.
           {9, "44c1", "movew %d1,%ccr", 2},
           {9, "44fc 0012", "movew #18,%ccr", 4},
           {9, "44d0", "042320", 2},
           {1, "44d0", "movew %a0@,%ccr", 2},
           {9, "46fc 2700", "movew #9984,%sr", 4},
           {9, "46d0", "043320", 2},
           {1, "46d0", "movew %a0@,%sr", 2},
           // A register-numbered bit is not tested in an immediate.
           {9, "013c 0001", "0474", 2},
           {1, "013c 0001", "btst %d0,#1", 4},
           {9, "033a 0010", "btst %d1,%pc@(0x12)", 4},
           // The semaphore works on memory only.
           {14, "4ad0", "tas %a0@", 2},
           {14, "4ac0", "045300", 2},
           {1, "4ac0", "tas %d0", 2},
           // Control registers are written, never read.
           {14, "4e7b 0801", "movec %d0,%vbr", 4},
           {9, "4e7b 1002", "movec %d1,%cacr", 4},
           {9, "4e7a 0801", "047172", 2},
           {3, "4e7a 0801", "movec %vbr,%d0", 4},
       })
    check(c);
}

// Decodes the same or nearly the same words for different machines. The rows of the table overlap,
// so a change to a row's machine set or to the row order tends to show up here first.
void run_MachineDependentForms() {
  // The branch cases show the effect best: 60ff 0000 0010 is 6 octets to 0x12 where long branches
  // exist, but elsewhere ff is a displacement of -1 from address 2, giving bras 0x1 and 2 octets.
  // In the movec cases, a control register number without a name prints in decimal, so 0123
  // becomes 291, and c801 names %a4 because bit 15 selects the address registers.
  for (const insn_case &c : std::vector<insn_case>{
           // A long branch exists from the 68020 on; before, 0xff is a byte
           // displacement of -1.
           {0, "60ff 0000 0010", "bral 0x12", 6},
           {4, "60ff 0000 0010", "bral 0x12", 6},
           {8, "60ff 0000 0010", "bral 0x12", 6},
           // The CPU32 has no coprocessor interface: no floating-point
           // word, whatever its id, is an instruction there, and the
           // F-line words are its own lpstop and table lookups.  Other
           // instruction sets stay visible, as on the default machine.
           {8, "f200 0098", "0171000", 2},
           {8, "f810 4098", "0174020", 2},
           {0, "f810 4098", "fabsl (cpid=4) %a0@,%fp1", 4},
           {8, "f810 0100", "tblub %a0@,%d0", 4},
           {8, "e9d0 2822", "bfextu %a0@,%d0,%d2,%d2", 4},
           {1, "60ff 0000 0010", "bras 0x1", 2},
           {3, "60ff 0000 0010", "bras 0x1", 2},
           {9, "60ff 0000 0010", "bras 0x1", 2},
           {12, "60ff 0000 0010", "bral 0x12", 6},
           // A zero byte displacement means a word follows.
           {1, "6000 0010", "braw 0x12", 4},
           // 64/32 divide with two registers; one register is the 32-bit
           // form, shown with the register twice on the 68000 family and on
           // its own on ColdFire, where two registers make remsl.
           {4, "4c41 0c02", "divsl %d1,%d2,%d0", 4},
           {4, "4c41 0800", "divsll %d1,%d0,%d0", 4},
           {4, "4c41 0000", "divull %d1,%d0,%d0", 4},
           {13, "4c41 0800", "divsl %d1,%d0", 4},
           {13, "4c41 0802", "remsl %d1,%d2,%d0", 4},
           {13, "4c41 0000", "divul %d1,%d0", 4},
           {13, "4c41 0002", "remul %d1,%d2,%d0", 4},
           {1, "4c41 0c02", "046101", 2},
           // Control registers of movec, named or by number.
           {4, "4e7a 0000", "movec %sfc,%d0", 4},
           {4, "4e7a 1001", "movec %dfc,%d1", 4},
           {4, "4e7a 2002", "movec %cacr,%d2", 4},
           {4, "4e7a 3800", "movec %usp,%d3", 4},
           {4, "4e7a c801", "movec %vbr,%a4", 4},
           {4, "4e7a 0802", "movec %caar,%d0", 4},
           {4, "4e7a 0803", "movec %msp,%d0", 4},
           {4, "4e7a 0804", "movec %isp,%d0", 4},
           {6, "4e7a 0003", "movec %tc,%d0", 4},
           {6, "4e7a 0004", "movec %itt0,%d0", 4},
           {6, "4e7a 0007", "movec %dtt1,%d0", 4},
           {6, "4e7a 0805", "movec %mmusr,%d0", 4},
           {6, "4e7a 0806", "movec %urp,%d0", 4},
           {6, "4e7a 0807", "movec %srp,%d0", 4},
           {7, "4e7a 0008", "movec %buscr,%d0", 4},
           {7, "4e7a 0808", "movec %pcr,%d0", 4},
           {9, "4e7b 0c05", "movec %d0,%rambar", 4},
           {9, "4e7b 0c04", "movec %d0,%flashbar", 4},
           {4, "4e7a 0123", "movec 291,%d0", 4},
           {1, "4e7a 0801", "047172", 2},
           // ColdFire-only forms are not instructions of a 68000.
           {1, "a140", "0120500", 2},
           {1, "7110", "070420", 2},
           {1, "00c3", "0303", 2},
           {1, "04c2", "02302", 2},
           {1, "4c80 0000", "046200", 2},
           {1, "4acc", "045314", 2},
           {14, "a140", "mov3ql #-1,%d0", 2},
           // Nor are 68020 forms.
           {1, "49c3", "044703", 2},
           {1, "e9d0 2822", "0164720", 2},
           // The 68040 has no external coprocessors: its F-line words with
           // other ids are its own instructions.
           {4, "f400 0018", "fabsx (cpid=2) %fp0,%fp0", 4},
           {6, "f400 0018", "0172000", 2},
           {6, "f620 9000", "move16 %a0@+,%a1@+", 4},
           {7, "f800 01c0 2700", "lpstop #9984", 6},
           {4, "f800 01c0 2700", "0174000", 2},
           {4, "f200 0098", "fabsx %fp0,%fp1", 4},
           // pmove immediates have the size of the register loaded.
           {5, "f03c 4000 1234 5678", "pmove #305419896,%tc", 8},
           {5, "f03c 5000 0012", "pmove #18,%cal", 6},
           {5, "f03c 5c00 1234", "pmove #4660,%ac", 6},
           {5, "f010 4c00", "pmove %a0@,%crp", 4},
           {5, "f03c 4c00 0000 0001 0000 0002", "0170074", 2},
           {5, "f010 4900", "pmovefd %a0@,%srp", 4},
           // tst and cmpi reach address registers, PC-relative operands
           // and immediates only from the 68020 on.
           {1, "4a48", "045110", 2},
           {4, "4a48", "tstw %a0", 2},
           {3, "4aba 0002", "045272", 2},
           {4, "4aba 0002", "tstl %pc@(0x4)", 4},
           {1, "0c3a 0001 0002", "06072", 2},
           {4, "0c3a 0001 0002", "cmpib #1,%pc@(0x6)", 6},
           // On the 68000 and 68010 move from the condition codes does not
           // exist.
           {1, "42c1", "041301", 2},
           {3, "42c1", "movew %ccr,%d1", 2},
           // A move from the status register on ColdFire goes only to a
           // data register; strldsr uses that slot.
           {13, "40e7 46fc 2700", "strldsr #9984", 6},
           {1, "40e7 46fc 2700", "movew %sr,%sp@-", 2},
       })
    check(c);
}

// A 32-bit multiply leaves the Dh field of its extension word unused:
// whatever it holds, the instruction is the multiply.  ColdFire keeps its
// own, stricter rows.
TEST(M68kDecode, LongMultiplyIgnoresTheUnusedHighRegisterField) {
  // Machine 0 is in the list because the default machine has rows of several instruction sets
  // visible, so the stricter ColdFire row must not keep it from accepting the unused bits.
  const unsigned long machines[] = {KOB_MACH_M68020, KOB_MACH_M68030, KOB_MACH_M68040,
                                     KOB_MACH_M68060, KOB_MACH_CPU32, 0};
  for (unsigned long machine : machines)
    for (unsigned high = 0; high < 8; ++high) {
      // The unused field is the low three bits of the second word, which is why high runs from 0
      // to 7. Bit 10 stays clear in all of these words; setting it selects the 64-bit result with
      // two registers, as 4c01 0c03 does in the mnemonic list.
      check({machine, ("4c00" + hex4(0x0000 | high)).c_str(), "mulul %d0,%d0", 4});
      // 3800 holds %d3 in bits 12 to 14 and the signed flag in bit 11, so this covers the signed
      // multiply with a memory source.
      check({machine, ("4c10" + hex4(0x3800 | high)).c_str(), "mulsl %a0@,%d3", 4});
      // The immediate follows the second word, so the case also shows that the ignored bits do not
      // disturb where the operand is read: 0001 0000 is 65536 and the length is 8.
      check({machine, ("4c3c" + hex4(0x7000 | high) + "0001 0000").c_str(),
             "mulul #65536,%d7", 8});
    }
  // On ColdFire a non-zero field makes the word no instruction, printed as octal 046000 with
  // length 2. The zero case after it shows that the plain multiply is still accepted there.
  check({KOB_MACH_MCF5200, "4c00 0001", "046000", 2});
  check({KOB_MACH_MCF5200, "4c00 0000", "mulul %d0,%d0", 4});
}

// Goes through the operand forms with a few ordinary instructions. The coverage test does not
// rerun these cases, so a mnemonic that appears only here would count as covered or not depending
// on which tests ran before; give it a case in one of the run_ functions too.
TEST(M68kDecode, AddressingModes) {
  // The brief word 1a04 reads as index %d1, long, scale 2, displacement 4. With bit 8 set the word
  // is a full one: bit 7 drops the base, bit 6 the index, bits 4 and 5 give the size of the base
  // displacement, and the low three bits the indirection. PC-relative bases count from the
  // extension word, so 203b 0806 gives 2 + 6 = 0x8; with the base dropped, as %zpc, nothing is
  // added.
  for (const insn_case &c : std::vector<insn_case>{
           {0, "2010", "movel %a0@,%d0", 2},
           {0, "2018", "movel %a0@+,%d0", 2},
           {0, "2020", "movel %a0@-,%d0", 2},
           {0, "2028 fff0", "movel %a0@(-16),%d0", 4},
           {0, "2038 8000", "movel 0xffff8000,%d0", 4},
           {0, "2039 0001 0000", "movel 0x10000,%d0", 6},
           {0, "203a 0010", "movel %pc@(0x12),%d0", 4},
           {0, "203c ffff ffff", "movel #-1,%d0", 6},
           // Brief extension words.
           {0, "2030 1a04", "movel %a0@(00000004,%d1:l:2),%d0", 4},
           {0, "2030 a6fc", "movel %a0@(fffffffc,%a2:w:8),%d0", 4},
           {0, "203b 0806", "movel %pc@(0x8,%d0:l),%d0", 4},
           // Full extension words: base and outer displacements, suppressed
           // base and index, pre- and post-indexed memory indirection.
           {0, "2030 0930 1234 5678", "movel %a0@(12345678,%d0:l),%d0", 8},
           {0, "2030 0920 0010", "movel %a0@(00000010,%d0:l),%d0", 6},
           {0, "2030 0910", "movel %a0@(00000000,%d0:l),%d0", 4},
           {0, "2030 0160 0010", "movel %a0@(00000010),%d0", 6},
           {0, "2030 01a0 0010", "movel @(00000010,%d0:w),%d0", 6},
           {0, "203b 01a0 0010", "movel %zpc@(00000010,%d0:w),%d0", 6},
           {0, "203b 0120 0010", "movel %pc@(0x12,%d0:w),%d0", 6},
           {0, "2030 0122 0010 0020", "movel %a0@(00000010,%d0:w)@(00000020),%d0", 8},
           {0, "2030 0126 0010 0020", "movel %a0@(00000010)@(00000020,%d0:w),%d0", 8},
           {0, "2030 0123 0010 0000 0020", "movel %a0@(00000010,%d0:w)@(00000020),%d0", 10},
           {0, "2030 0121 0010", "movel %a0@(00000010,%d0:w)@(00000000),%d0", 6},
           {0, "2030 0162 0010 0020", "movel %a0@(00000010)@(00000020),%d0", 8},
           {0, "21b0 0930 0000 0001 0930 0000 0002",
            "movel %a0@(00000001,%d0:l),%a0@(00000002,%d0:l)", 14},
           // Register lists.
           {0, "48e7 ff00", "moveml %d0-%d7,%sp@-", 4},
           {0, "48d0 00ff", "moveml %d0-%d7,%a0@", 4},
           {0, "48e7 0180", "moveml %d7-%a0,%sp@-", 4},
           {0, "48d0 0180", "moveml %d7-%a0,%a0@", 4},
           {0, "48e7 8040", "moveml %d0/%a1,%sp@-", 4},
           {0, "48e7 0000", "moveml #0,%sp@-", 4},
           {0, "4cdf 7fff", "moveml %sp@+,%d0-%fp", 4},
           {0, "f227 e0ff", "fmovemx %fp0-%fp7,%sp@-", 4},
           {0, "f227 e081", "fmovemx %fp0/%fp7,%sp@-", 4},
           {0, "f21f d0ff", "fmovemx %sp@+,%fp0-%fp7", 4},
           {0, "f21f d080", "fmovemx %sp@+,%fp0", 4},
           // Coprocessor ids other than 1 are shown before the operands.
           {4, "f600 0098", "fabsx (cpid=3) %fp0,%fp1", 4},
       })
    check(c);
}

// Checks what the decoder leaves in the caller's record besides the text: the hints on how to lay
// out raw octets, and no pointer to its own working state.
TEST(M68kDecode, SetsLayoutHintsAndKeepsCallbacks) {
  std::vector<unsigned char> code = bytes_of("4e75");
  std::string text;
  disasm_info info;
  init_disasm_info(&info, &text, print_to_string);
  info.buffer = code.data();
  info.buffer_size = 2;
  EXPECT_EQ(decode_m68k_insn(0, &info), 2);
  EXPECT_EQ(info.octets_per_chunk, 2);
  EXPECT_EQ(info.octets_per_line, 6);
  EXPECT_EQ(info.display_endian, DISASM_ENDIAN_BIG);
  // Working state that lasts for one call must not stay reachable through the record, which
  // callers can reuse for the next instruction.
  EXPECT_EQ(info.private_state, nullptr);
  // Addresses go through the record's printer.
  decoded d = decode(0, bytes_of("4ef9 0000 1000"), 0, true);
  // The default printer pads to eight digits, whereas the mnemonic list expects the same bytes as
  // jmp 0x1000. The difference shows that the operand went through the record's print_address_fn
  // and was not formatted by the decoder itself.
  EXPECT_EQ(d.text, "jmp 0x00001000");
}

// An instruction that runs past the buffer must give a negative result, one error report and no
// partial text, and must leave the record usable.
TEST(M68kDecode, InstructionsCutAtTheEndOfTheBuffer) {
  struct cut_case {
    const char *hex;
    kob_vma address;
    const char *text;
  };
  // The expected address is that of the read that failed, which need not be the first absent
  // octet. For 4ef9 0000 at 0x200, octets up to 0x203 exist and 0x204 is reported. For the
  // extended immediate, octets 4 to 9 exist, yet the report names 4, where the operand starts.
  // Likewise a single odd octet at 0x100 is reported as 0x100.
  for (const cut_case &c : std::vector<cut_case>{
           // One odd octet left.
           {"4e", 0x100, "Address 0x00000100 is out of bounds.\n"},
           // The second word of a two-word instruction is missing.
           {"4e7a", 0x100, "Address 0x00000102 is out of bounds.\n"},
           // An extension word of an operand, found while operands are
           // checked silently: still reported once, to the caller's output.
           {"4ef9 0000", 0x200, "Address 0x00000204 is out of bounds.\n"},
           {"2030 0930 1234", 0x200, "Address 0x00000206 is out of bounds.\n"},
           // A read asks for the whole operand and is reported at its start.
           {"f23c 4800 3fff 0000 8000", 0, "Address 0x00000004 is out of bounds.\n"},
           {"60ff 0000", 0, "Address 0x00000004 is out of bounds.\n"},
           // The third word of ftrapcc.
           {"f27a 0001", 0, "Address 0x00000004 is out of bounds.\n"},
       }) {
    // Declared inside the loop so that each case counts from zero.
    int reports = 0;
    std::string text;
    disasm_info info;
    init_disasm_info(&info, &text, print_to_string);
    std::vector<unsigned char> code = bytes_of(c.hex);
    info.buffer = code.data();
    info.buffer_size = static_cast<unsigned>(code.size());
    info.buffer_address = c.address;
    // The error callback is a plain function pointer, so the lambda cannot capture the counter and
    // finds it through app_data instead.
    info.app_data = &reports;
    // Counts the report and then passes it on to report_memory_error, which writes the message
    // into text. Without the forwarding, the text comparison below would have nothing to compare.
    info.memory_error_fn = [](int status, kob_vma address, disasm_info *i) {
      ++*static_cast<int *>(i->app_data);
      report_memory_error(status, address, i);
    };
    EXPECT_LT(decode_m68k_insn(c.address, &info), 0) << c.hex;
    // Operands are checked silently before they are printed, so the same failing read could be met
    // more than once, or its message lost with the silenced output. Exactly one report rules out
    // both.
    EXPECT_EQ(reports, 1) << c.hex;
    EXPECT_EQ(text, c.text) << c.hex;
    // The output function is the one replaced during the silent check. A decode that ends early on
    // a failed read has to restore it just as a complete one does, or later output through this
    // record would vanish.
    EXPECT_EQ(info.print_fn, print_to_string) << c.hex;
    EXPECT_EQ(info.print_address_fn, print_plain_address) << c.hex;
  }
}

// Rows that the decoder never reaches because an earlier row takes the same
// bits; the bytes show which one.
void run_ShadowedRows() {
  // Pairs the name of an unreachable table row with bytes it would match and the text of the row
  // that wins. The names here are those in the table, often without a size letter, and do not
  // appear in the decoder's output, so check alone could not record them.
  const struct {
    const char *name;
    insn_case c;
  } shadowed[] = {
      {"andi", {0, "023c 0001", "andib #1,%ccr", 4}},
      {"and", {0, "027c 0700", "andiw #1792,%sr", 4}},
      {"eori", {0, "0a3c 0001", "eorib #1,%ccr", 4}},
      {"eor", {0, "0a7c 0700", "eoriw #1792,%sr", 4}},
      {"ori", {0, "003c 0001", "orib #1,%ccr", 4}},
      {"or", {0, "007c 0700", "oriw #1792,%sr", 4}},
      {"jra", {0, "6010", "bras 0x12", 2}},
      {"jbsr", {0, "6110", "bsrs 0x12", 2}},
      {"link", {0, "4e56 fff8", "linkw %fp,#-8", 4}},
      {"move", {0, "46c0", "movew %d0,%sr", 2}},
      {"fmovem", {0, "f227 e0ff", "fmovemx %fp0-%fp7,%sp@-", 4}},
      {"swbeg", {0, "4afc 0003", "illegal", 2}},
      {"fnop", {4, "f280 0000", "fbf 0x2", 4}},
      {"prestore", {4, "f150", "frestore (cpid=0) %a0@", 2}},
      {"psave", {4, "f110", "fsave (cpid=0) %a0@", 2}},
  };
  std::set<std::string> names;
  // The name is noted whether or not the check passes; if another row starts to win, the failure
  // comes from check and not from the coverage test.
  for (const auto &s : shadowed) {
    check(s.c);
    names.insert(s.name);
  }
  // Every branch, jump and condition alias behind its b, fb or pb row.
  for (unsigned c = 2; c < 16; ++c) names.insert(std::string("j") + conditions[c]);
  // These aliases get no case of their own here. Their encodings are those of the fb family, whose
  // cases in run_FloatingPointConditionFamilies show which names are printed. The j names above
  // start at condition 2 for the same reason the b family does.
  for (unsigned c = 0; c < 32; ++c) {
    names.insert(std::string("fj") + fp_conditions[c]);
    names.insert(std::string("fb") + fp_conditions[c] + "l");
  }
  for (unsigned c = 0; c < 16; ++c) names.insert(std::string("pb") + mmu_conditions[c] + "w");
  // Adds the names to the set that check fills, which makes them count as covered. Listing a row
  // here therefore silences the coverage test for it, so a row belongs here only if an earlier one
  // really takes its bits.
  printed().insert(names.begin(), names.end());
}

// The TEST bodies only call the shared functions, so each group can be run and reported by itself.
TEST(M68kDecode, PaperExamples) { run_PaperExamples(); }
TEST(M68kDecode, OneEncodingPerMnemonic) { run_OneEncodingPerMnemonic(); }
TEST(M68kDecode, IntegerConditionFamilies) { run_IntegerConditionFamilies(); }
TEST(M68kDecode, FloatingPointConditionFamilies) { run_FloatingPointConditionFamilies(); }
TEST(M68kDecode, MmuConditionFamilies) { run_MmuConditionFamilies(); }
TEST(M68kDecode, FloatingPointArithmetic) { run_FloatingPointArithmetic(); }
TEST(M68kDecode, FloatingPointImmediates) { run_FloatingPointImmediates(); }
TEST(M68kDecode, TableLookupCpu32) { run_TableLookupCpu32(); }
TEST(M68kDecode, MachineDependentForms) { run_MachineDependentForms(); }
TEST(M68kDecode, ColdFireOperandLimits) { run_ColdFireOperandLimits(); }
TEST(M68kDecode, ShadowedRows) { run_ShadowedRows(); }

// Every mnemonic of the table has a case above that prints it, or is shown
// to be taken by an earlier row.
TEST(M68kTable, EveryMnemonicIsCovered) {
  // Reruns every group instead of relying on earlier tests, so the result is the same when this
  // test runs alone or in another order. A new run_ function must be added to this list as well as
  // getting its own TEST, or its mnemonics will be missed here. A failing case is reported a
  // second time by this test.
  for (auto run : {run_PaperExamples, run_OneEncodingPerMnemonic, run_IntegerConditionFamilies,
                   run_FloatingPointConditionFamilies, run_MmuConditionFamilies,
                   run_FloatingPointArithmetic, run_FloatingPointImmediates, run_TableLookupCpu32,
                   run_MachineDependentForms, run_ColdFireOperandLimits, run_ShadowedRows})
    run();
  std::set<std::string> table;
  // Many rows share a name, one for each operand form or machine, and the set reduces them to one
  // entry. Coverage is thus by mnemonic: a second row with a known name is not noticed here and
  // needs its own case.
  for (int i = 0; i < m68k_opcode_count; ++i) table.insert(m68k_opcode_table[i].name);
  std::set<std::string> missing;
  for (const std::string &n : table)
    if (!printed().count(n)) missing.insert(n);
  // Gathers all missing names into one message, so that a single run shows everything that still
  // needs a case.
  std::string list;
  for (const std::string &n : missing) list += n + " ";
  EXPECT_TRUE(missing.empty()) << "mnemonics without a test: " << list;
}

// Checks properties of every row that decoding a few samples would not reveal, with the name and
// index in the message to find the row.
TEST(M68kTable, RowsAreWellFormed) {
  for (int i = 0; i < m68k_opcode_count; ++i) {
    const m68k_opcode &r = m68k_opcode_table[i];
    // A match compares the masked instruction bits with opcode. A bit set in opcode but clear in
    // mask could not be equal after masking, so such a row would never match: opcode 0x4e75 with
    // mask 0xfff0 fails because of the low 5.
    EXPECT_EQ(r.opcode & ~r.mask, 0u) << r.name << " row " << i;
    // The operand string must have an even number of characters. The empty string of an
    // instruction without operands passes.
    EXPECT_EQ(std::string(r.args).size() % 2, 0u) << r.name << " row " << i;
    EXPECT_NE(r.arch, 0u) << r.name << " row " << i;
    // The top four bits of the 32-bit pattern must all be fixed, which places each row in exactly
    // one of sixteen groups by its leading hex digit.
    EXPECT_EQ(r.mask >> 28, 0xfu) << r.name << " row " << i;
  }
}
