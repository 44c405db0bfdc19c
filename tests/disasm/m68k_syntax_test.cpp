// The decoder's two syntaxes side by side: each encoding with its MIT text
// (the default) and its Motorola text (-M motorola), one or more per
// addressing mode and operand kind; the MIT syntax with hexadecimal numbers
// (-M hex); and the options themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disasm/disasm.h"
#include "disasm/string_printer.h"
#include "tests/disasm/decode_helpers.h"

namespace {

// One encoding with the two texts it must produce. The rows are brace-initialised by position and
// both texts have the same type, so swapping those two fields would still compile and turn every
// expectation round.
struct syntax_case {
  // Part of the input, because the same bytes can decode differently per machine: 4e7a 0801 is a
  // movec from vbr on machine 0 and a bare data word on machine 1.
  unsigned long machine;
  // Hex digits in memory order, high byte first. They are mostly spaced by 16-bit word for the
  // reader, though one row has an eight-digit group.
  const char *hex;
  // The exact text, down to padding: a displacement in an indexed operand has eight hex digits and
  // no prefix, while a plain one such as 584 is decimal.
  const char *mit;
  const char *motorola;
};

// Decodes every row twice from the same bytes, once per syntax. The checks are EXPECT and not
// ASSERT, so a wrong row is reported and the rows after it still run.
void check_both(const std::vector<syntax_case> &cases) {
  for (const syntax_case &c : cases) {
    const std::vector<unsigned char> code = bytes_of(c.hex);
    // Null options rather than a named syntax, so these rows also pin down that MIT is what a
    // caller gets without asking.
    decoded mit = decode_with_options(c.machine, code, nullptr);
    decoded motorola = decode_with_options(c.machine, code, "motorola");
    // All rows of a table fail at this one source line, so the message has to carry the machine
    // and the bytes to show which row it was.
    EXPECT_EQ(mit.text, c.mit) << "machine " << c.machine << " bytes " << c.hex;
    EXPECT_EQ(motorola.text, c.motorola) << "machine " << c.machine << " bytes " << c.hex;
    // A syntax may change only the text. If the two lengths differed, a listing would go out of
    // step after this instruction in one of the syntaxes. They are compared with each other here,
    // not with the number of bytes in the row.
    EXPECT_EQ(mit.length, motorola.length) << c.hex;
  }
}

}  // namespace

// Mostly one move to d0 with a varying source operand. The PC-relative results assume the code
// starts at address 0: in 203a 0010 the extension word is at 2, and 2 + $10 gives $12. In 203b
// 0120 0010 the displacement is the third word, yet the base is still 2, the address of the first
// extension word, so the result is $12 again. Motorola text drops the $ from plain numbers below
// ten (#9 but #$a), whereas addresses keep it, as in ($8,pc,d0.l).
TEST(M68kSyntax, AddressingModes) {
  // How to read an index word, with 1a04: the top four bits pick d1, the next bit makes it long,
  // the two scale bits 01 mean times 2, bit 8 clear means the brief form, and the low byte 04 is
  // the displacement. In a6fc the same fields give a2, word, times 8 and -4, since the byte is
  // signed. With bit 8 set, as in 0126, the low bits describe the full form instead: a word base
  // displacement and a word outer displacement, indexed after the indirection.
  check_both({
      {0, "2001", "movel %d1,%d0", "move.l d1,d0"},
      {0, "2009", "movel %a1,%d0", "move.l a1,d0"},
      {0, "200f", "movel %sp,%d0", "move.l sp,d0"},
      {0, "200e", "movel %fp,%d0", "move.l a6,d0"},
      {0, "2011", "movel %a1@,%d0", "move.l (a1),d0"},
      {0, "2019", "movel %a1@+,%d0", "move.l (a1)+,d0"},
      {0, "2021", "movel %a1@-,%d0", "move.l -(a1),d0"},
      {0, "2029 0248", "movel %a1@(584),%d0", "move.l ($248,a1),d0"},
      {0, "202f fff0", "movel %sp@(-16),%d0", "move.l (-$10,sp),d0"},
      {0, "2029 0008", "movel %a1@(8),%d0", "move.l (8,a1),d0"},
      // Brief extension words: size and scale of the index.
      {0, "2031 1a04", "movel %a1@(00000004,%d1:l:2),%d0", "move.l (4,a1,d1.l*2),d0"},
      {0, "2031 a6fc", "movel %a1@(fffffffc,%a2:w:8),%d0", "move.l (-4,a1,a2.w*8),d0"},
      {0, "2031 f400", "movel %a1@(00000000,%sp:w:4),%d0", "move.l (0,a1,sp.w*4),d0"},
      // Full extension words: the displacements that are present, the
      // base and the index that are not suppressed.
      {0, "2031 0930 1234 5678", "movel %a1@(12345678,%d0:l),%d0", "move.l ($12345678,a1,d0.l),d0"},
      {0, "2031 0920 fff0", "movel %a1@(fffffff0,%d0:l),%d0", "move.l (-$10,a1,d0.l),d0"},
      {0, "2031 0910", "movel %a1@(00000000,%d0:l),%d0", "move.l (a1,d0.l),d0"},
      {0, "2031 0160 0010", "movel %a1@(00000010),%d0", "move.l ($10,a1),d0"},
      {0, "2031 01a0 0010", "movel @(00000010,%d0:w),%d0", "move.l ($10,d0.w),d0"},
      {0, "2031 01d0", "movel @(00000000),%d0", "move.l (0),d0"},
      // Memory indirection, pre- and post-indexed, outer displacements.
      {0, "2031 0122 0010 0020", "movel %a1@(00000010,%d0:w)@(00000020),%d0",
       "move.l ([$10,a1,d0.w],$20),d0"},
      {0, "2031 0126 0010 0020", "movel %a1@(00000010)@(00000020,%d0:w),%d0",
       "move.l ([$10,a1],d0.w,$20),d0"},
      {0, "2031 0127 0010 0001 0000", "movel %a1@(00000010)@(00010000,%d0:w),%d0",
       "move.l ([$10,a1],d0.w,$10000),d0"},
      {0, "2031 0121 0010", "movel %a1@(00000010,%d0:w)@(00000000),%d0",
       "move.l ([$10,a1,d0.w]),d0"},
      {0, "2031 0126 0010 ffff", "movel %a1@(00000010)@(ffffffff,%d0:w),%d0",
       "move.l ([$10,a1],d0.w,-1),d0"},
      {0, "2031 01f1 0000 1000", "movel @(00001000)@(00000000),%d0", "move.l ([$1000]),d0"},
      {0, "2031 01d1", "movel @(00000000)@(00000000),%d0", "move.l ([0]),d0"},
      // Absolute and PC-relative operands go through the address printer;
      // the PC is the address of the displacement's own extension word.
      {0, "2038 8000", "movel 0xffff8000,%d0", "move.l ($ffff8000).w,d0"},
      {0, "2039 0001 0000", "movel 0x10000,%d0", "move.l ($10000).l,d0"},
      {0, "203a 0010", "movel %pc@(0x12),%d0", "move.l ($12,pc),d0"},
      {0, "0c7a 1234 0010", "cmpiw #4660,%pc@(0x14)", "cmpi.w #$1234,($14,pc)"},
      {0, "203b 0806", "movel %pc@(0x8,%d0:l),%d0", "move.l ($8,pc,d0.l),d0"},
      {0, "203b 0120 0010", "movel %pc@(0x12,%d0:w),%d0", "move.l ($12,pc,d0.w),d0"},
      {0, "203b 0110", "movel %pc@(0x2,%d0:w),%d0", "move.l ($2,pc,d0.w),d0"},
      {0, "203b 01a0 0010", "movel %zpc@(00000010,%d0:w),%d0", "move.l ($10,zpc,d0.w),d0"},
      {0, "203b 0162 0010 0020", "movel %pc@(0x12)@(00000020),%d0", "move.l ([$12,pc],$20),d0"},
      // Immediates: the bit pattern of the operation's size.
      {0, "203c ffff fff0", "movel #-16,%d0", "move.l #$fffffff0,d0"},
      {0, "303c 8000", "movew #-32768,%d0", "move.w #$8000,d0"},
      {0, "103c 00ff", "moveb #-1,%d0", "move.b #$ff,d0"},
      {0, "203c 0000 0009", "movel #9,%d0", "move.l #9,d0"},
      {0, "203c 0000 000a", "movel #10,%d0", "move.l #$a,d0"},
  });
}

// The digits printed suit the precision of the format, so 0.1 reads as 0.1 both from its single
// and from its double pattern. Motorola text keeps a decimal point even in whole values (-2.0),
// and shows NaN and infinity as raw bits where MIT prints nan and -inf.
TEST(M68kSyntax, FloatingPointImmediates) {
  // Packed rows traced: c012 0003 has both sign bits set, exponent digits 012 and leading digit 3,
  // hence -3.0e-12; 0002 0001 2500 has exponent 2 and digits 1.25, hence 1.25e+02. In the third
  // packed row the leading digit is a, which is not decimal, so the Motorola text falls back to
  // the whole 96-bit pattern.
  check_both({
      {4, "f23c 4400 3fc0 0000", "fmoves #1.5,%fp0", "fmove.s #1.5,fp0"},
      {4, "f23c 4400 3dcc cccd", "fmoves #0.1,%fp0", "fmove.s #0.1,fp0"},
      {4, "f23c 5400 3fb9 9999 9999 999a", "fmoved #0.1,%fp0", "fmove.d #0.1,fp0"},
      {4, "f23c 5400 c000 0000 0000 0000", "fmoved #-2,%fp0", "fmove.d #-2.0,fp0"},
      {4, "f23c 4800 4000 0000 c000 0000 0000 0000", "fmovex #3,%fp0", "fmove.x #3.0,fp0"},
      {4, "f23c 4400 501502f9", "fmoves #1e+10,%fp0", "fmove.s #1.0e+10,fp0"},
      {4, "f23c 4400 7fc0 0000", "fmoves #nan,%fp0", "fmove.s #$7fc00000,fp0"},
      {4, "f23c 5400 fff0 0000 0000 0000", "fmoved #-inf,%fp0", "fmove.d #$fff0000000000000,fp0"},
      // A packed decimal is shown by its digits; MIT syntax does not
      // convert it.
      {4, "f23c 4c00 0002 0001 2500 0000 0000 0000", "fmovep #0,%fp0", "fmove.p #1.25e+02,fp0"},
      {4, "f23c 4c00 c012 0003 0000 0000 0000 0000", "fmovep #0,%fp0", "fmove.p #-3.0e-12,fp0"},
      {4, "f23c 4c00 0000 000a 0000 0000 0000 0000", "fmovep #0,%fp0",
       "fmove.p #$0000000a0000000000000000,fp0"},
      // Integer immediates of a floating-point operation.
      {4, "f23c 5800 00ff", "fmoveb #-1,%fp0", "fmove.b #$ff,fp0"},
      {4, "f23c 4000 0000 0010", "fmovel #16,%fp0", "fmove.l #$10,fp0"},
  });
}

// Signed and unsigned views differ by operand: ori.b shows $ff as a bit pattern in Motorola text,
// but moveq, link and mov3q stay signed. A zero in a small field can stand for another value: 5088
// adds 8, e000 shifts by 8, and a150 moves -1. A control register number without a name is printed
// as a number, 4095 or $fff.
TEST(M68kSyntax, OperandKinds) {
  // Register masks run in opposite directions. For 48d0 bit 0 is d0, so 8181 is d0, d7, a0 and a7;
  // for the predecrement form 48e7 bit 15 is d0, so fffe is everything but a7. MIT text joins d7
  // and a0 into one run and Motorola text does not. In the long divides, Motorola text writes
  // divsl.l only when remainder and quotient registers differ: 0802 gives d2:d0, while 1801 names
  // d1 twice and becomes divs.l d1,d1. The undescribed words at the end are octal in MIT text:
  // 0177777 is $ffff.
  check_both({
      // Immediates in the second word, data and displacements.
      {0, "0000 00ff", "orib #-1,%d0", "ori.b #$ff,d0"},
      {0, "0240 fff0", "andiw #-16,%d0", "andi.w #$fff0,d0"},
      {0, "0280 ffff fff0", "andil #-16,%d0", "andi.l #$fffffff0,d0"},
      {0, "4e56 fff0", "linkw %fp,#-16", "link.w a6,#-$10"},
      {0, "480e ffff fff0", "linkl %fp,#-16", "link.l a6,#-$10"},
      {0, "4e74 0010", "rtd #16", "rtd #$10"},
      {0, "f200 5c3f", "fmovecrx #63,%fp0", "fmovecr.x #$3f,fp0"},
      {0, "4e72 2700", "stop #9984", "stop #$2700"},
      // Immediates in the third word.
      {0, "f27a 0001 1234", "ftrapeqw #4660", "ftrapeq.w #$1234"},
      {0, "f27b 0001 0001 0000", "ftrapeql #65536", "ftrapeq.l #$10000"},
      // Quick immediates and small fields.
      {0, "7eff", "moveq #-1,%d7", "moveq #-1,d7"},
      {0, "707f", "moveq #127,%d0", "moveq #$7f,d0"},
      {0, "5088", "addql #8,%a0", "addq.l #8,a0"},
      {0, "e000", "asrb #8,%d0", "asr.b #8,d0"},
      {0, "4e4f", "trap #15", "trap #$f"},
      {0, "484d", "bkpt 5", "bkpt #5"},
      {14, "a150", "mov3ql #-1,%a0@", "mov3q.l #-1,(a0)"},
      // Branches: the size from the mnemonic or, for the coprocessor
      // branches, from the instruction word.
      {0, "6010", "bras 0x12", "bra.s $12"},
      {0, "6000 0010", "braw 0x12", "bra.w $12"},
      {0, "60ff 0000 0010", "bral 0x12", "bra.l $12"},
      {0, "6710", "beqs 0x12", "beq.s $12"},
      {0, "51c8 fffe", "dbf %d0,0x0", "dbf d0,$0"},
      {0, "f281 0010", "fbeq 0x12", "fbeq.w $12"},
      {0, "f2c1 0000 0010", "fbeq 0x12", "fbeq.l $12"},
      {5, "f081 0010", "pbbc 0x12", "pbbc.w $12"},
      {6, "f600 0000 1000", "move16 %a0@+,0x1000", "move16 (a0)+,($1000).l"},
      // Register operands of many kinds.
      {0, "0108 0010", "movepw %a0@(16),%d0", "movep.w ($10,a0),d0"},
      {0, "c34a", "exg %a1,%a2", "exg a1,a2"},
      {0, "b308", "cmpmb %a0@+,%a1@+", "cmpm.b (a0)+,(a1)+"},
      {0, "c308", "abcd %a0@-,%a1@-", "abcd -(a0),-(a1)"},
      {0, "4e7b 8801", "movec %a0,%vbr", "movec a0,vbr"},
      {0, "4e7a 0801", "movec %vbr,%d0", "movec vbr,d0"},
      {0, "4e7b 0fff", "movec %d0,4095", "movec d0,$fff"},
      {0, "0efc 3101 4082", "cas2l %d1,%d2,%d4,%d2,@(%d3),@(%d4)", "cas2.l d1:d2,d4:d2,(d3):(d4)"},
      {0, "0cd0 0081", "casw %d1,%d2,%a0@", "cas.w d1,d2,(a0)"},
      {0, "44fc 001f", "movew #31,%ccr", "move.w #$1f,ccr"},
      {0, "46fc 2700", "movew #9984,%sr", "move.w #$2700,sr"},
      {0, "4e69", "movel %usp,%a1", "move.l usp,a1"},
      // Register pairs of the long multiply and divide, the table lookup
      // and fsincos.
      {0, "4c01 0c03", "mulsl %d1,%d3,%d0", "muls.l d1,d3:d0"},
      {0, "4c01 0800", "mulsl %d1,%d0", "muls.l d1,d0"},
      {0, "4c41 0c02", "divsl %d1,%d2,%d0", "divs.l d1,d2:d0"},
      {0, "4c41 0802", "divsll %d1,%d2,%d0", "divsl.l d1,d2:d0"},
      {0, "4c41 1801", "divsll %d1,%d1,%d1", "divs.l d1,d1"},
      {8, "f801 1802", "tblsb %d1,%d2,%d1", "tbls.b d1:d2,d1"},
      {4, "f204 0cb2", "fsincosx %fp3,%fp2,%fp1", "fsincos.x fp3,fp2:fp1"},
      // Register lists: runs split where the data registers end.
      {0, "48e7 fffe", "moveml %d0-%fp,%sp@-", "movem.l d0-d7/a0-a6,-(sp)"},
      {0, "48d0 8181", "moveml %d0/%d7-%a0/%sp,%a0@", "movem.l d0/d7/a0/a7,(a0)"},
      {0, "48d0 0000", "moveml #0,%a0@", "movem.l #0,(a0)"},
      {0, "f227 e081", "fmovemx %fp0/%fp7,%sp@-", "fmovem.x fp0/fp7,-(sp)"},
      {4, "f210 f0c0", "fmovemx %fp0-%fp1,%a0@", "fmovem.x fp0-fp1,(a0)"},
      {0, "f210 f830", "fmovemx %d3,%a0@", "fmovem.x d3,(a0)"},
      {0, "f21f 9c00", "fmoveml %sp@+,%fpiar/%fpsr/%fpcr", "fmovem.l (sp)+,fpiar/fpsr/fpcr"},
      {0, "f210 9000", "fmovel %a0@,%fpcr", "fmove.l (a0),fpcr"},
      // Floating-point registers, coprocessor ids, k-factors.
      {4, "f200 0098", "fabsx %fp0,%fp1", "fabs.x fp0,fp1"},
      {4, "f600 0098", "fabsx (cpid=3) %fp0,%fp1", "fabs.x (cpid=3) fp0,fp1"},
      {4, "f210 6c02", "fmovep %fp0,%a0@{#2}", "fmove.p fp0,(a0){#2}"},
      {4, "f210 6c7f", "fmovep %fp0,%a0@{#-1}", "fmove.p fp0,(a0){#-1}"},
      {4, "f210 7c20", "fmovep %fp0,%a0@,%d2", "fmove.p fp0,(a0){d2}"},
      // Bit fields: offsets and widths, immediate or in registers; a width
      // field of 0 is 32.
      {0, "ebc0 1185", "bfexts %d0,6,5,%d1", "bfexts d0{#6:#5},d1"},
      {0, "e9d0 2822", "bfextu %a0@,%d0,%d2,%d2", "bfextu (a0){d0:d2},d2"},
      {0, "efd0 4885", "bfins %d4,%a0@,%d2,5", "bfins d4,(a0){d2:#5}"},
      {0, "e8c0 0000", "bftst %d0,0,0", "bftst d0{#0:#32}"},
      // ColdFire MAC and EMAC: register halves, shifts, the mask flag,
      // accumulators.
      {10, "a401 0280", "macw %d1l,%d2u,<<", "mac.w d1.l,d2.u,<<"},
      {10, "a690 2021", "macw %d1l,%d2l,%a0@&,%d3", "mac.w d1.l,d2.l,(a0)&,d3"},
      {10, "a401 0800", "macl %d1,%d2", "mac.l d1,d2"},
      {10, "a180", "movel %acc,%d0", "move.l acc,d0"},
      {10, "a981", "movel %macsr,%d1", "move.l macsr,d1"},
      {10, "ad00", "movel %d0,%mask", "move.l d0,mask"},
      {13, "a481 0090", "macw %d1l,%d2u,%acc3", "mac.w d1.l,d2.u,acc3"},
      {13, "a3c2", "movclrl %acc1,%d2", "movclr.l acc1,d2"},
      {13, "ab80", "movel %accext01,%d0", "move.l accext01,d0"},
      {13, "af81", "movel %accext23,%d1", "move.l accext23,d1"},
      // Caches, function codes, MMU registers.
      {6, "f4d8", "cinva bc", "cinva bc"},
      {6, "f451", "cinvp dc,%a1@", "cinvp dc,(a1)"},
      {5, "f000 3000", "pflush %sfc,#0", "pflush sfc,#0"},
      {5, "f010 9c00", "ptestw %sfc,%a0@,7", "ptestw sfc,(a0),#7"},
      {5, "f010 4000", "pmove %a0@,%tc", "pmove (a0),tc"},
      {4, "f010 760c", "pmove %bac3,%a0@", "pmove bac3,(a0)"},
      {4, "f010 2800", "pvalid %val,%a0@", "pvalid val,(a0)"},
      // A word that no row describes.
      {0, "ffff", "0177777", "dc.w $ffff"},
      {1, "4e7a 0801", "047172", "dc.w $4e7a"},
  });
}

// The MIT syntax with hexadecimal numbers: constants and displacements
// change, everything else stays.
TEST(M68kSyntax, MitWithHexadecimalNumbers) {
  // Shows which numbers the option touches. Displacements keep their sign (-0x10), immediates
  // become the bit pattern of their size (0xfffffff0), and indexed displacements lose their zero
  // padding (4 for 00000004). The moveq value and the bit-field offsets and widths stay decimal,
  // as the width 16 of bfset shows.
  const struct {
    unsigned long machine;
    const char *hex, *text;
  } cases[] = {
      {0, "2029 0248", "movel %a1@(0x248),%d0"},
      {0, "202f fff0", "movel %sp@(-0x10),%d0"},
      {0, "203c 0000 4c00", "movel #0x4c00,%d0"},
      {0, "203c ffff fff0", "movel #0xfffffff0,%d0"},
      {0, "0240 fff0", "andiw #0xfff0,%d0"},
      {0, "7eff", "moveq #-1,%d7"},
      {0, "4e56 fff0", "linkw %fp,#-0x10"},
      {0, "2031 1a04", "movel %a1@(4,%d1:l:2),%d0"},
      {0, "2031 a6f0", "movel %a1@(-0x10,%a2:w:8),%d0"},
      {0, "2031 0126 0010 0020", "movel %a1@(0x10)@(0x20,%d0:w),%d0"},
      {0, "203b 01a0 0010", "movel %zpc@(0x10,%d0:w),%d0"},
      {0, "203a 0010", "movel %pc@(0x12),%d0"},
      {0, "ebc0 1185", "bfexts %d0,6,5,%d1"},
      {0, "eed0 0010", "bfset %a0@,0,16"},
      {0, "4e7b 0fff", "movec %d0,0xfff"},
      {0, "4e4f", "trap #0xf"},
      {4, "f23c 4400 3fc0 0000", "fmoves #1.5,%fp0"},
      {0, "ffff", "0xffff"},
  };
  for (const auto &c : cases) {
    decoded d = decode_with_options(c.machine, bytes_of(c.hex), "hex");
    // The bytes alone identify the row here, as no two rows share them.
    EXPECT_EQ(d.text, c.text) << c.hex;
  }
}

// Decodes one instruction under many option strings. Null and empty both leave the defaults, order
// does not matter, blanks around an item and empty items are skipped, and an unknown item does not
// stop the ones after it. Names must match whole and in case, so Motorola and motorolas have no
// effect.
TEST(M68kOptions, ItemsCombineWithCommas) {
  const struct {
    const char *text;
    const char *expected;  // the text of "2029 0248" with these options
  } cases[] = {
      {nullptr, "movel %a1@(584),%d0"},
      {"", "movel %a1@(584),%d0"},
      {"hex", "movel %a1@(0x248),%d0"},
      {"motorola", "move.l ($248,a1),d0"},
      // Motorola syntax is hexadecimal already.
      {"motorola,hex", "move.l ($248,a1),d0"},
      {"hex,motorola", "move.l ($248,a1),d0"},
      {" hex , motorola ", "move.l ($248,a1),d0"},
      {",,hex,", "movel %a1@(0x248),%d0"},
      // Items the decoder does not know are left out.
      {"intel,hex", "movel %a1@(0x248),%d0"},
      {"Motorola", "movel %a1@(584),%d0"},
      {"motorolas", "movel %a1@(584),%d0"},
  };
  for (const auto &c : cases) {
    decoded d = decode_with_options(0, bytes_of("2029 0248"), c.text);
    // The first row has a null text, which the message shows as (none) to tell it from the empty
    // string of the second.
    EXPECT_EQ(d.text, c.expected) << (c.text ? c.text : "(none)");
  }
}

// Takes one record through several prepare_decoder calls. The options text is just stored until
// such a call, which derives decoder_options and address_prefix from it according to the
// architecture set at that moment.
TEST(M68kOptions, OnlyThe68kDecoderReadsThem) {
  disasm_info info;
  std::string text;
  // The record prints into text from here on, so text has to outlive every use of info.
  init_disasm_info(&info, &text, print_to_string);
  info.options_text = "motorola";
  prepare_decoder(&info);  // no architecture
  EXPECT_EQ(info.decoder_options, 0u);
  EXPECT_EQ(info.address_prefix, nullptr);
  // Changing the architecture has no effect by itself; the flags appear only after the next
  // prepare_decoder call.
  info.arch = KOB_ARCH_M68K;
  prepare_decoder(&info);
  // Checks only that some flag is set, which leaves the bit values free to change.
  EXPECT_NE(info.decoder_options, 0u);
  // The record's own address printer follows the syntax.
  print_plain_address(0x1e, &info);
  // The standalone printer pads to eight digits, unlike the $12 of a decoded branch. Comparing the
  // whole string also shows that the prepare calls before it printed nothing.
  EXPECT_EQ(text, "$0000001e");
  info.options_text = "hex";
  prepare_decoder(&info);
  // The same record had a prefix from the Motorola call above. Preparing again must clear it, or
  // addresses in MIT text would keep the $ sign.
  EXPECT_EQ(info.address_prefix, nullptr);
}

// Unknown items are reported in order of first appearance with blanks trimmed: the padded att
// counts as the same item as the later plain one, and the second intel is dropped.
TEST(M68kOptions, UnknownItemsAreNamedOnce) {
  // Static so that the lambda below can use it without a capture; only a lambda that captures
  // nothing converts to a plain function pointer.
  static std::vector<std::string> reported;
  auto report = [](const char *item) { reported.push_back(item); };
  // A static vector outlives the test body, so a repeated run in the same process would otherwise
  // start with the items of the last one.
  reported.clear();
  disasm_check_options("motorola,intel, att ,intel,hex,,motorola,att", report);
  EXPECT_EQ(reported, (std::vector<std::string>{"intel", "att"}));
  reported.clear();
  disasm_check_options("motorola,hex", report);
  // Null options are accepted and report nothing. This call and the one before it share the single
  // check below.
  disasm_check_options(nullptr, report);
  EXPECT_TRUE(reported.empty());
}

// Looks for fragments rather than the full text, so descriptions can be reworded without breaking
// the test.
TEST(M68kOptions, UsageTextListsThem) {
  std::string text;
  disasm_print_usage(&text, print_to_string);
  // The newline, two blanks and trailing blank require the name to start its own line and to be a
  // whole word; a mention of it inside a description would not match.
  EXPECT_NE(text.find("\n  motorola "), std::string::npos) << text;
  EXPECT_NE(text.find("\n  hex "), std::string::npos) << text;
  EXPECT_NE(text.find("-M"), std::string::npos) << text;
}
