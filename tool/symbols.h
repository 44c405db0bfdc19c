// Symbol preparation and address annotation: the sorted copy of an
// object's useful symbols, the symbol chosen for an address, and the
// printing of addresses and symbol names for the disassembler.
#pragma once
#include <cstdint>

#include "kob/kob.h"

struct disasm_info;

// The front end's data inside disasm_info (its app_data).
struct disasm_context {
  kob *handle;
  kob_section *section;         // the section being disassembled
  bool require_section;         // only a symbol of `section` will do
  kob_reloc **dynamic_relocs;   // for inline display, or none
  int32_t dynamic_reloc_count;
};

// The symbols that can name an address, sorted by compare_symbols.  Built
// before a disassembly from the symbol tables of vistrak.h (the static one
// when it is not empty, else the dynamic one) and the synthetic symbols.
// They are kept as 4-byte places among the candidates (the table's
// symbols, then the synthetic ones) rather than as pointers.
extern int32_t sorted_symbol_count;
// The symbol at `index` of that order.
kob_symbol *sorted_symbol(int32_t index);

void build_sorted_symbols(void);
void free_sorted_symbols(void);

// The qsort order of sorted_symbols: by address, section, then the
// preferences that pick the best name for an address.
int compare_symbols(const void *a, const void *b);

// The best symbol for an address in the context's current section, or
// null; `index`, when given, receives its place in sorted_symbols.
kob_symbol *lookup_address_symbol(kob_vma address, disasm_info *info, int32_t *index);

// The address, then " <name+0x...>" from the symbol, or from the section
// when there is no symbol.
void print_address_with_symbol(kob *handle, kob_section *section, kob_symbol *symbol,
                               kob_vma address, disasm_info *info, bool skip_zeroes);

// The first index of sorted_symbols at or after `from` whose address is
// greater than `address` (sorted_symbol_count when there is none).
int32_t first_symbol_above(int32_t from, kob_vma address);

// The indices into sorted_symbols of the symbols of one section, in
// ascending order (and so in address order).
struct section_symbol_list {
  const int32_t *begin;
  const int32_t *end;
};
section_symbol_list symbols_in_section(const kob_section *section);

// The callbacks stored in disasm_info.
void print_address_callback(kob_vma address, disasm_info *info);
int symbol_at_address_callback(kob_vma address, disasm_info *info);

// Eight hexadecimal digits, or without leading zeros when skip_zeroes.
void print_value(kob_vma value, disasm_info *info, bool skip_zeroes);

// The symbol's name (demangled with -C) through the info's output
// function, or on standard output without an info.  Each symbol is
// demangled once until forget_demangled_names, which a listing calls when
// it is done with the object's symbols (free_sorted_symbols does too).
void print_symbol_name(kob *handle, disasm_info *info, const kob_symbol *symbol);
void forget_demangled_names(void);
