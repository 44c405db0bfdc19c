// One 68k instruction as the decoder has read it, handed to the printer of
// the chosen syntax.  The decoder matches the opcode table, fetches the
// octets and reads every operand into an m68k_operand; a printer only
// turns those records into text, so both syntaxes share one reading of the
// instruction.
#pragma once
#include <cstddef>

#include "disasm/disasm.h"
#include "disasm/m68k_opcodes.h"

// Option bits of disasm_info::decoder_options for the 68k.
enum : unsigned {
  M68K_OPTION_MOTOROLA = 0x1,  // Motorola syntax (hexadecimal numbers)
  M68K_OPTION_HEX = 0x2,       // MIT syntax with hexadecimal numbers
};

// What an operand is, as far as its text goes.
enum class m68k_form : unsigned char {
  nothing,                // no text (coprocessor id 1)
  reg,                    // register `reg` (0-7 data, 8-15 address)
  indirect,               // (Rn): any of the 16 registers
  postincrement,          // (An)+
  predecrement,           // -(An)
  displacement,           // (d16,An): `value`
  indexed,                // the extension-word modes: `index`
  absolute_short,         // `address`, sign-extended from a word
  absolute_long,          // `address`
  pc_displacement,        // (d16,PC): `address` is the target
  immediate,              // `value`; see `bits` and `natural_sign`
  float_immediate,        // `real`, from `octets` (size letter in `place`)
  branch,                 // `address` is the target; `size_letter` s, w or l
  register_list,          // `mask`: bit n is register n, a run per group
  fp_register_list,       // `mask`: bit n is %fp n
  fp_register,            // `reg`
  text,                   // `text`, written in MIT form ("%ccr", "nc")
  number,                 // a plain number (`value`): bit-field offset or
                          // width, breakpoint or MMU level
  control_register_number,  // movec register without a name: `value`
  coprocessor_id,         // `value` (nothing is printed for 1)
  kfactor_register,       // {Dn}: `reg`
  kfactor_static,         // {#k}: `value`
  register_half,          // `reg` 0-15, `upper` half or lower
  mmu_numbered,           // `text` ("%bad", "%bac") followed by `value`
  mmu_unknown,            // an MMU register number without a name: `value`
  function_code_unknown,  // a function code beyond sfc and dfc: `value`
};

// Base registers of the extension-word modes beyond the 16 general ones.
constexpr int M68K_BASE_PC = -1;
constexpr int M68K_BASE_SUPPRESSED = -2;
constexpr int M68K_BASE_SUPPRESSED_PC = -3;

// The brief and full extension-word modes.
struct m68k_index {
  int base;                    // 8-15, or one of the M68K_BASE_ codes
  bool full;                   // full extension word
  bool memory_indirect;        // full format with indirection
  bool post_indexed;           // indirection with the index after it
  signed char index_register;  // 0-15, or -1 when the index is suppressed
  bool index_long;             // .l index
  unsigned char scale;         // 0-3: the index is multiplied by 1 << scale
  // Octets of the base and outer displacements in the instruction: 1 for
  // the brief format's octet, 2 or 4, 0 when absent.
  unsigned char base_size, outer_size;
  // The base displacement; for the PC base, the address it reaches.
  kob_vma base_displacement;
  kob_vma outer_displacement;
};

struct m68k_operand {
  char kind, place;  // the pair of the row's argument string
  m68k_form form;
  bool mask_flag;    // a MAC load's "&"
  // For `immediate`: the value's width in bits, and whether it is a
  // signed quantity (moveq data, a link displacement) rather than a bit
  // pattern of the operation's size.
  unsigned char bits;
  bool natural_sign;
  bool upper;
  char size_letter;
  int reg;
  long value;
  unsigned long mask;
  kob_vma address;
  double real;
  // For `float_immediate`: the operand's octets, and whether `real` holds
  // their value (a packed decimal is not converted).
  const unsigned char *octets;
  bool converted;
  const char *text;
  m68k_index index;
};

constexpr int M68K_MAX_OPERANDS = 8;

struct m68k_insn {
  const m68k_opcode *row;
  const char *motorola_name;
  int operand_count;
  m68k_operand operands[M68K_MAX_OPERANDS];
};

// MIT names of the general registers (16 "%ps", 17 "%pc").
extern const char *const m68k_mit_register_names[18];
extern const char *const m68k_mit_register_half_names[16];

// The printers: the whole instruction through the record's output
// function, addresses through its address printer.
void print_m68k_mit(const m68k_insn &insn, disasm_info *info, bool hex);
void print_m68k_motorola(const m68k_insn &insn, disasm_info *info);
// A word that no row describes.
void print_m68k_unknown_word(unsigned word, disasm_info *info, unsigned options);

// The options of the 68k decoder in the -M text: answers the option bits;
// calls `unknown` (when given) for each item it does not know.
unsigned parse_m68k_options(const char *text, void (*unknown)(const char *name, size_t length,
                                                             void *data),
                            void *data);
void print_m68k_options_help(void *stream, disasm_print_fn print_fn);
