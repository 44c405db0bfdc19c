// The 68k opcode table shared by the decoder.
#pragma once

struct m68k_opcode {
  const char *name;       // mnemonic, size letter included
  unsigned size;          // octets of the fixed part (for assemblers)
  unsigned long opcode;   // first word in bits 31-16, second in 15-0
  unsigned long mask;     // bits of opcode that must match
  const char *args;       // operand pairs: kind, place or size
  unsigned arch;          // instruction sets that have the form
};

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

// The instruction sets a machine number selects.
unsigned m68k_isa_of_machine(unsigned long machine);
