// The 68k opcode table shared by the decoder.
#pragma once

struct m68k_opcode {
  const char *name;       // mnemonic, size letter included
  unsigned size;          // octets of the fixed part (for assemblers)
  unsigned long opcode;   // first word in bits 31-16, second in 15-0
  unsigned long mask;     // bits of opcode that must match
  const char *args;       // operand pairs: kind, place or size (below)
  unsigned arch;          // instruction sets that have the form
};

// The argument string holds one pair of characters per operand, in the
// order they are printed: the operand's kind, then its place (which bits
// of the instruction hold its field) or, for kinds that read extension
// words, a size letter.
//
// Kinds:
//   effective addresses, each accepting the modes of its mask (the masks
//   are listed with the decoder):  ! $ % & * / ; < > ? @ b m n o p q v w y z ~ |
//        and 4 (a MAC load, followed by its mask flag "&").  The place is
//        "d" for the destination field of a move (register in bits 11-9,
//        mode in bits 8-6), anything else for bits 5-0; it also gives the
//        size of an immediate: b w l, f single, F double, x extended,
//        p packed
//   #    immediate in the second word (3 8 C s: a field of that word;
//        b w l: its low octet, the word, the long; W L: a word or long
//        displacement, a signed quantity; j and B rows are never reached)
//   ^    immediate in the third word (w l)
//   B    branch displacement, relative to the end of the first word
//        (B: in the first word; b, w, W, l, L, C: in the next octet, word or
//        long; g: byte, word or long as the first word says; c: word or
//        long by bit 6 of the first word)
//   _    absolute long address          d    (d16,An)
//   D    data register                   A    address register
//   a    (An)      +  (An)+      -  -(An)
//   R    data or address register (4-bit number)
//   r    register indirect, data or address register
//   C S U  ccr, sr, usp                  E G H  MAC acc, macsr, mask
//   e    EMAC accumulator number          g    EMAC accumulator extension pair
//   i    MAC scale factor (<< or >>)      M    MAC shift (place h) or moveq data
//   u    register half for the MAC        F    floating-point data register
//   L    register list (w: movem, 3: fmovem data registers, 8: control
//        registers)
//   l    register list in reversed bit order (predecrement forms)
//   s    floating-point control register set
//   I    coprocessor id (nothing for id 1)
//   J    movec control register           O    bit-field offset or width
//   Q    quick immediate 1-8              x    quick immediate -1..7
//   T    4-bit immediate                  t    3-bit number (bkpt, MMU level)
//   k    k-factor of a packed move (k: register, C: static)
//   c    cache selection                  f    function code
//   V    MMU val register
//   0 1 2 3 W X Y Z  MMU registers
//
// Places (W0, W1, W2: the first three words; the kind's width then keeps
// the low bits):
//   s f  W0 bits 7-0          d F  W0 >> 9          x  W0 >> 6
//   e    W0 bits 7-6          ]    W0 >> 10
//   I    W1 >> 9              h    W1 >> 10          /  W1 bits 7-5
//   1    W1 >> 12             2    W1 >> 6           3 j  W1
//   4    W2 >> 12             5    W2 >> 6           6  W2
//   7    W1 >> 7              8    W1 >> 10          9  W1 >> 5
//   C    W1 bits 7-0          k    W1 bits 7-4
//   M    W0 bits 3-0, +16 when W1 bit 6 is set
//   N    W1 bits 3-0, +16 when W1 bit 6 is set
//   o    W1 bits 15-12, +16 when W1 bit 7 is set
//   m    W0 bits 11-9, +8 when W0 bit 6 is set, +16 when W1 bit 7 is set
//   n    W0 bits 11-9, +8 when W0 bit 6 is set
//   G    2 when W1 bit 4 is set, +1 when W0 bit 7 is clear
//   H    2 when W1 bit 4 is set, +1 when W0 bit 7 is set
//   D    W1 >> 12, for two register fields that name one register (the
//        row gives way to a more general one)
//   t    likewise for floating-point registers

// Instruction-set bits of m68k_opcode::arch.
enum : unsigned {
  M68K_ISA_68000 = 0x1,
  M68K_ISA_68010 = 0x2,
  M68K_ISA_68020 = 0x4,
  M68K_ISA_68030 = 0x8,
  M68K_ISA_68040 = 0x10,
  M68K_ISA_68060 = 0x20,
  M68K_ISA_68881 = 0x40,
  M68K_ISA_68851 = 0x80,
  M68K_ISA_CPU32 = 0x100,
  M68K_ISA_CF_MAC = 0x200,
  M68K_ISA_CF_EMAC = 0x400,
  M68K_ISA_CF_FLOAT = 0x800,
  M68K_ISA_CF_HWDIV = 0x1000,
  M68K_ISA_CF_A = 0x2000,
  M68K_ISA_CF_AA = 0x4000,
  M68K_ISA_CF_B = 0x8000,
  M68K_ISA_CF_USP = 0x10000,
  M68K_ISA_ALL = 0x1ffff,
};

extern const m68k_opcode m68k_opcode_table[];
extern const int m68k_opcode_count;
// The mnemonic of each row in Motorola syntax ("move.l" for "movel"), in
// table order.
extern const char *const m68k_motorola_names[];

// The instruction sets a machine number selects.
unsigned m68k_isa_of_machine(unsigned long machine);
