// The record between a disassembly caller and a decoder.
#pragma once
#include <cstdarg>

#include "kob/kob.h"

struct disasm_info;
typedef int (*decoder_fn)(kob_vma address, disasm_info *info);
typedef int (*disasm_print_fn)(void *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
typedef void (*disasm_text_fn)(void *stream, const char *text, unsigned length);

enum disasm_endian { DISASM_ENDIAN_BIG = 0, DISASM_ENDIAN_LITTLE = 1, DISASM_ENDIAN_UNKNOWN = 2 };

// Set by decoders that describe the instruction; nothing in this build
// sets or reads it.
enum disasm_insn_kind {
  DISASM_INSN_NOT_CODE,
  DISASM_INSN_PLAIN,
  DISASM_INSN_BRANCH,
  DISASM_INSN_CONDITIONAL_BRANCH,
  DISASM_INSN_CALL,
  DISASM_INSN_CONDITIONAL_CALL,
  DISASM_INSN_DATA_REFERENCE,
};

// The most octets a decoder of this build reads for one instruction: a
// caller that holds only part of the code in memory keeps at least this
// many after the address it decodes.
enum : unsigned { DISASM_MAX_INSN_OCTETS = 24 };

// Status answered by read_memory_fn for an address outside the buffer.
enum : int { DISASM_EIO = 5 };

struct disasm_info {
  disasm_print_fn print_fn;
  void *out_stream;
  void *app_data;
  kob_flavour flavour;
  kob_architecture arch;
  unsigned long machine;
  disasm_endian code_endian;
  void *reserved_sets;
  kob_section *section;
  kob_symbol **symbols;
  int symbol_count;
  unsigned long insn_flags;
  void *private_state;
  int (*read_memory_fn)(kob_vma address, unsigned char *destination, unsigned length,
                        disasm_info *info);
  void (*memory_error_fn)(int status, kob_vma address, disasm_info *info);
  void (*print_address_fn)(kob_vma address, disasm_info *info);
  int (*symbol_at_address_fn)(kob_vma address, disasm_info *info);
  bool (*symbol_valid_fn)(kob_symbol *symbol, disasm_info *info);
  const unsigned char *buffer;
  kob_vma buffer_address;
  unsigned buffer_size;
  int octets_per_line;
  int octets_per_chunk;
  disasm_endian display_endian;
  unsigned octets_per_unit;
  unsigned zero_skip_min;
  unsigned zero_skip_tail;
  char insn_info_known;
  char delay_slot_count;
  char data_ref_size;
  disasm_insn_kind insn_kind;
  kob_vma target_address;
  kob_vma second_target;
  const char *options_text;
  // The decoder's reading of options_text, made by prepare_decoder (0, the
  // default, when it is never called).
  unsigned decoder_options;
  // Set with decoder_options: what the decoder's syntax writes before a
  // hexadecimal address ("$" in Motorola syntax), for address printers to
  // put before the addresses they print; null keeps their own form.
  const char *address_prefix;
  // When set, the decoder hands each piece of finished text here with its
  // length (the same stream as print_fn), instead of to print_fn as "%s".
  disasm_text_fn print_text_fn;
};

// A piece of finished text, through print_text_fn when the record has one.
inline void disasm_put_text(disasm_info *info, const char *text, unsigned length) {
  if (info->print_text_fn) info->print_text_fn(info->out_stream, text, length);
  else info->print_fn(info->out_stream, "%s", text);
}

// Clears the record, sets the output and installs the default callbacks.
void init_disasm_info(disasm_info *info, void *stream, disasm_print_fn print_fn);

// Default callbacks.
int read_from_buffer(kob_vma address, unsigned char *destination, unsigned length,
                     disasm_info *info);
void report_memory_error(int status, kob_vma address, disasm_info *info);
void print_plain_address(kob_vma address, disasm_info *info);
int symbol_at_any_address(kob_vma address, disasm_info *info);
bool accept_any_symbol(kob_symbol *symbol, disasm_info *info);

// The decoder for the object's architecture, or null.
decoder_fn choose_decoder(kob *handle);
// Per-object set-up after the record is filled: reads options_text (items
// separated by commas) into decoder_options and address_prefix.  Items the
// decoder does not know are left out; disasm_check_options names them.
void prepare_decoder(disasm_info *info);
// Calls `report` once for each item of the options text that no decoder of
// this build knows (an item given twice is reported once).
void disasm_check_options(const char *text, void (*report)(const char *item));
// The options help text, for the program's usage text.
void disasm_print_usage(void *stream, disasm_print_fn print_fn);

// The 68k decoder: prints one instruction and answers its length in octets,
// or -1 when its octets cannot be read (already reported).
int decode_m68k_insn(kob_vma address, disasm_info *info);
