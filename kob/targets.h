// Building target vectors.  A format starts from the template, in which
// every slot holds the generic implementation or a generic stub, and fills
// in the slots it supports:
//
//   extern constinit const kob_target srec_vec = [] {
//     kob_target t = kob_target_template("srec", KOB_FLAVOUR_SREC);
//     t.recognise[KOB_FORMAT_OBJECT] = srec_recognise;
//     return t;
//   }();
#pragma once
#include "kob/kob.h"

// Builds a complete target vector by value, so that a format only has to overwrite the slots it
// implements. The template goes first; a format may then install the archive set in one call, and
// its own assignments follow, since each step overwrites whatever a slot held. Both functions are
// constexpr because a vector is a constinit object: the whole chain has to be a constant
// expression, and the finished table needs no start-up code. The tekhex vector follows this path
// but leaves the archive slots as the template sets them.
constexpr kob_target kob_target_template(const char *name, kob_flavour flavour) {
  // Value-initialised, so a member without a line below is zero or null unless its type gives it a
  // default; a new function slot needs a stub here.
  kob_target t{};
  t.name = name;
  t.flavour = flavour;
  t.byte_order = KOB_ENDIAN_UNKNOWN;
  t.header_byte_order = KOB_ENDIAN_UNKNOWN;
  t.file_flags_allowed = 0x1bf;
  t.section_flags_allowed = 0x177;
  t.leading_char = 0;
  t.name_pad_char = ' ';
  t.max_name_length = 16;
  // No bits are claimed by default. A format ORs together the KOB_KEEPS_ bits that hold for its
  // output, as tekhex does with five of them.
  t.output_keeps = 0;

  // Big-endian accessors are installed even though both byte orders above are unknown. A format
  // with little-endian fields must replace them, and the data and header sets are separate slots,
  // so changing one leaves the other big-endian.
  t.get_data64 = kob_get_be64;
  t.get_data_signed64 = kob_get_be_signed64;
  t.put_data64 = kob_put_be64;
  t.get_data32 = kob_get_be32;
  t.get_data_signed32 = kob_get_be_signed32;
  t.put_data32 = kob_put_be32;
  t.get_data16 = kob_get_be16;
  t.get_data_signed16 = kob_get_be_signed16;
  t.put_data16 = kob_put_be16;
  t.get_header64 = kob_get_be64;
  t.get_header_signed64 = kob_get_be_signed64;
  t.put_header64 = kob_put_be64;
  t.get_header32 = kob_get_be32;
  t.get_header_signed32 = kob_get_be_signed32;
  t.put_header32 = kob_put_be32;
  t.get_header16 = kob_get_be16;
  t.get_header_signed16 = kob_get_be_signed16;
  t.put_header16 = kob_put_be16;

  // This loop has to run before the archive assignments below it, because it fills the slots of
  // every format, the archive ones included.
  for (int f = 0; f < KOB_FORMAT_COUNT; f++) {
    t.recognise[f] = kob_stub_not_this_format;
    t.init_format[f] = kob_stub_false;
    t.write_file[f] = kob_stub_false;
  }
  // Every target can write the common archive form; only the ones that
  // read it (kob_use_generic_archives) recognise it.
  t.init_format[KOB_FORMAT_ARCHIVE] = kob_archive_init;
  t.write_file[KOB_FORMAT_ARCHIVE] = kob_archive_write;
  t.cleanup_on_close = kob_stub_true;
  t.drop_cached_info = kob_stub_true;
  t.on_new_section = kob_stub_true;
  t.read_section_contents = kob_stub_false;
  t.get_section_contents_in_window = _kob_generic_get_section_contents_in_window;

  t.copy_private_kob_data = kob_stub_true;
  t.merge_private_kob_data = kob_stub_true;
  t.copy_private_section_data = kob_stub_true;
  t.copy_private_symbol_data = kob_stub_true;
  t.set_private_flags = kob_stub_true;
  t.copy_private_header_data = kob_stub_true;
  t.print_private_header = kob_stub_true;

  t.core_file_failing_command = kob_stub_invalid_zero;
  t.core_file_failing_signal = kob_stub_invalid_zero;
  t.core_file_matches_executable = kob_stub_invalid_zero;

  t.read_armap = kob_stub_false;
  t.read_long_names = kob_stub_false;
  t.build_long_names = kob_stub_false;
  t.truncate_arname = kob_stub_void;
  t.write_armap = kob_stub_false;
  t.read_member_header = kob_stub_null;
  t.open_next_member = kob_stub_null;
  t.get_member_at_index = kob_stub_null;
  t.stat_member = kob_archive_member_status;
  t.update_armap_timestamp = kob_stub_false;

  // Replace these two together. The tekhex size is in bytes and counts a closing null pointer, so
  // three symbols with 8-byte pointers give (3 + 1) * 8 = 32, and its reader writes that null
  // after the last symbol.
  t.symtab_size = kob_stub_minus_one;
  t.read_symtab = kob_stub_minus_one;
  // A format that keeps a larger record around each symbol has to supply its own: tekhex allocates
  // its record and returns the address of the kob_symbol inside.
  t.new_symbol = kob_generic_new_symbol;
  t.print_symbol = kob_stub_void;
  t.symbol_info = kob_stub_void;
  t.is_local_label = kob_generic_is_local_label_name;
  t.is_special_symbol = kob_stub_false;
  t.symbol_line_table = kob_stub_null;
  t.find_source_line = kob_stub_false;
  t.find_symbol_line = kob_stub_zero;
  t.find_inline_caller = kob_stub_false;
  t.new_debug_symbol = kob_stub_null;
  t.read_compact_symbols = kob_generic_read_compact_symbols;
  t.compact_to_symbol = kob_generic_compact_to_symbol;

  t.reloc_table_size = kob_stub_minus_one;
  t.read_relocs = kob_stub_minus_one;
  t.howto_for_code = kob_stub_null;
  t.set_architecture = kob_stub_false;
  t.write_section_contents = kob_stub_false;

  t.header_size = kob_stub_zero;
  t.get_relocated_section_contents = kob_generic_get_relocated_section_contents;
  t.relax = kob_stub_false;
  t.link_table_create = kob_stub_null;
  t.link_table_free = kob_stub_void;
  t.link_add_symbols = kob_stub_false;
  t.link_symbols_only = kob_stub_void;
  t.link_output = kob_stub_false;
  t.split_section = kob_stub_false;
  t.collect_garbage = kob_stub_false;
  t.merge_sections = kob_stub_false;
  t.is_group_section = kob_generic_is_group_section;
  t.discard_group = kob_generic_discard_group;
  t.section_already_linked = kob_stub_void;

  t.dynamic_symtab_size = kob_stub_minus_one;
  t.read_dynamic_symtab = kob_stub_minus_one;
  t.read_synthetic_symtab = kob_stub_minus_one;
  t.dynamic_reloc_table_size = kob_stub_minus_one;
  t.read_dynamic_relocs = kob_stub_minus_one;
  t.backend_data = nullptr;
  return t;
}

// The generic archive operations, for a target whose archives are the
// common "!<arch>" form with a "/" or "__.SYMDEF" symbol map:
//   kob_use_generic_archives(t);
constexpr void kob_use_generic_archives(kob_target &t) {
  // Assignments here are unconditional, so a format that wants a different archive slot must set
  // it after this call. Of the three format slots only this one differs from the template.
  t.recognise[KOB_FORMAT_ARCHIVE] = kob_archive_recognise;
  t.init_format[KOB_FORMAT_ARCHIVE] = kob_archive_init;
  t.write_file[KOB_FORMAT_ARCHIVE] = kob_archive_write;
  t.read_armap = kob_read_archive_map;
  t.read_long_names = kob_read_long_name_table;
  t.build_long_names = kob_archive_build_long_names;
  t.truncate_arname = kob_dont_truncate_arname;
  t.write_armap = kob_archive_write_coff_map;
  t.read_member_header = kob_read_member_header;
  t.open_next_member = kob_archive_next_member;
  t.get_member_at_index = kob_archive_member_at_index;
  t.stat_member = kob_archive_member_status;
  // Reports success without doing any work, where the template's stub reports failure.
  t.update_armap_timestamp = kob_stub_true;
}

// Declared ahead of the definitions so that a recogniser can return the address of its own vector,
// as tekhex_recognise does above the definition of tekhex_vec. The extern also matters for
// linkage, since a namespace-scope const object is otherwise local to its source file.
extern const kob_target coff_m68k_vec;
extern const kob_target versados_vec;
extern const kob_target ieee_vec;
extern const kob_target srec_vec;
extern const kob_target symbolsrec_vec;
extern const kob_target tekhex_vec;
extern const kob_target binary_vec;
extern const kob_target ihex_vec;
extern const kob_target elf32_m68k_vec;
