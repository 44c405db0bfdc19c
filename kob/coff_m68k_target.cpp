// The coff-m68k target: 68k COFF objects and executables.
#include "kob/coff.h"
#include "kob/internal.h"
#include "kob/targets.h"

// ---- the 68k relocation kinds --------------------------------------------

#define M68K_HOWTO(type, size, bits, pcrel, check, name, mask) \
  {type, 0, size, bits, pcrel, 0, check, nullptr, name, true, mask, mask, false}

// The third column of the macro is a size code, not a byte count: 0, 1 and 2 go with 8, 16 and 32
// bits, and type 69 pairs -2 with 32 bits. The one mask of each row fills both mask places and
// covers the full field.
static const reloc_howto m68k_howtos[] = {
    M68K_HOWTO(15, 0, 8, false, OVERFLOW_BITFIELD, "8", 0x000000ff),
    M68K_HOWTO(16, 1, 16, false, OVERFLOW_BITFIELD, "16", 0x0000ffff),
    M68K_HOWTO(17, 2, 32, false, OVERFLOW_BITFIELD, "32", 0xffffffff),
    M68K_HOWTO(18, 0, 8, true, OVERFLOW_SIGNED, "DISP8", 0x000000ff),
    M68K_HOWTO(19, 1, 16, true, OVERFLOW_SIGNED, "DISP16", 0x0000ffff),
    M68K_HOWTO(20, 2, 32, true, OVERFLOW_SIGNED, "DISP32", 0xffffffff),
    M68K_HOWTO(69, -2, 32, false, OVERFLOW_BITFIELD, "-32", 0xffffffff),
};

// Returns a pointer into the static table, so nobody frees it. Null means an unknown type, for
// which make_relocs reports the record and puts in a placeholder.
static const reloc_howto *m68k_howto_for_type(kob *, unsigned type) {
  for (const reloc_howto &howto : m68k_howtos)
    if (howto.type == type) return &howto;
  return nullptr;
}

// Maps a generic code to a record type and looks that up: KOB_RELOC_16_PCREL gives 19, the
// "DISP16" row. Constructor entries are plain 32-bit addresses. No code leads to type 69.
static const reloc_howto *m68k_howto_for_code(kob *, kob_reloc_code code) {
  unsigned type;
  switch (code) {
    case KOB_RELOC_32:
    case KOB_RELOC_CTOR: type = 17; break;
    case KOB_RELOC_16: type = 16; break;
    case KOB_RELOC_8: type = 15; break;
    case KOB_RELOC_32_PCREL: type = 20; break;
    case KOB_RELOC_16_PCREL: type = 19; break;
    case KOB_RELOC_8_PCREL: type = 18; break;
    default: return nullptr;
  }
  return m68k_howto_for_type(nullptr, type);
}

// ---- hooks ---------------------------------------------------------------

static bool m68k_known_magic(kob *, const coff_file_header *header) {
  // coff_recognise turns down a file whose magic is not listed here with KOB_ERR_WRONG_FORMAT,
  // before any section is made.
  switch (header->f_magic) {
    case 0x150: case 0x151: case 0x152: case 0x88: case 0x89: case 0x10d:
      return true;
    default:
      return false;
  }
}

// Must exist although it does nothing, because make_section_from_header calls the hook without
// testing for null. The section's alignment stays as it was.
static void m68k_section_alignment_hook(kob *, kob_section *, const coff_section_header *) {}

// Prints nothing and returns false for every auxiliary entry.
static bool m68k_print_aux(kob *, FILE *, coff_native_entry *, coff_native_entry *, unsigned) {
  return false;
}

// Long symbol names always come from the string table.
static bool m68k_name_in_debug_section(kob *, const coff_sym_entry *) { return false; }

// Relaxation is never run for this target.
static int dummy_reloc16_estimate(kob *, kob_section *, kob_reloc *, unsigned, kob_link_info *) {
  // There is no return statement after this, so the function relies on the macro not coming back.
  KOB_INTERNAL_ERROR("dummy_reloc16_estimate");
}

static void dummy_reloc16_extra_cases(kob *, kob_link_info *, kob_link_order *, kob_reloc *,
                                      uint8_t *, unsigned *, unsigned *) {
  KOB_INTERNAL_ERROR("dummy_reloc16_extra_cases");
}

// The generic setter runs first and its failure is passed on; any architecture outside the 68k
// family is then refused with KOB_ERR_BAD_VALUE. The machine number is not checked here.
static bool m68k_set_architecture(kob *handle, kob_architecture arch, unsigned long mach) {
  if (!kob_generic_set_architecture(handle, arch, mach)) return false;
  // Only the 68k family has a magic number to write.
  if (arch != KOB_ARCH_M68K) {
    kob_set_error(KOB_ERR_BAD_VALUE);
    return false;
  }
  return true;
}

// Record sizes and hooks for the shared COFF code. coff_recognise reads the file header and
// optional header into buffers of 20 and 28 bytes, and function_line_base uses 18 for an auxiliary
// entry, so larger sizes here need larger buffers there. The default alignment power of 2 means 4
// bytes; in coff_on_new_section it is enough for the ".stabstr" row, which lowers it to 0, but
// below the 3 that the other rows ask for.
static const coff_params m68k_coff_params = {
    .file_header_size = 20,
    .opt_header_size = 28,
    .section_header_size = 40,
    .sym_entry_size = 18,
    .aux_entry_size = 18,
    .reloc_entry_size = 10,
    .line_entry_size = 6,
    .file_name_length = 14,
    .long_file_names = false,
    .long_section_names = false,
    .default_section_alignment_power = 2,
    .names_always_in_strings = false,
    .debug_string_prefix_length = 2,

    .decode_file_header = coff_decode_file_header,
    .decode_opt_header = coff_decode_opt_header,
    .decode_section_header = coff_decode_section_header,
    .decode_sym_entry = coff_decode_sym_entry,
    .decode_aux_entry = coff_decode_aux_entry,
    .decode_line_entry = coff_decode_line_entry,
    .decode_reloc_entry = coff_decode_reloc_entry,

    .encode_file_header = coff_encode_file_header,
    .encode_opt_header = coff_encode_opt_header,
    .encode_section_header = coff_encode_section_header,
    .encode_sym_entry = coff_encode_sym_entry,
    .encode_aux_entry = coff_encode_aux_entry,
    .encode_line_entry = coff_encode_line_entry,
    .encode_reloc_entry = coff_encode_reloc_entry,

    .known_magic = m68k_known_magic,
    .architecture_hook = coff_architecture_hook,
    .private_data_hook = coff_private_data_hook,
    .section_flags_hook = coff_flags_from_type,
    .section_alignment_hook = m68k_section_alignment_hook,
    .load_symbol_table = coff_load_symbol_table,
    .classify_symbol = coff_classify_symbol,
    .print_aux = m68k_print_aux,
    .name_in_debug_section = m68k_name_in_debug_section,
    .howto_for_type = m68k_howto_for_type,
    .reloc16_estimate = dummy_reloc16_estimate,
    .reloc16_extra_cases = dummy_reloc16_extra_cases,
};

// `constinit` has the table computed at compile time, so it is ready before any other static
// object is set up. `extern` is needed because a const object would otherwise be local to this
// source.
extern constinit const kob_target coff_m68k_vec = [] {
  kob_target t = kob_target_template("coff-m68k", KOB_FLAVOUR_COFF);
  t.byte_order = KOB_ENDIAN_BIG;
  t.header_byte_order = KOB_ENDIAN_BIG;
  t.file_flags_allowed = HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS |
                         WP_TEXT | D_PAGED;
  t.section_flags_allowed = SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_CONTENTS;
  t.name_pad_char = '/';
  // A name of 15 characters and its '/' fill the 16-character name field of an archive member
  // header.
  t.max_name_length = 15;
  // A 10-byte relocation record has room for address, symbol index and type, but none for an
  // addend, so addends are not promised to survive writing.
  t.output_keeps = KOB_KEEPS_EVERYTHING & ~KOB_KEEPS_RELOC_ADDENDS;
  kob_use_generic_archives(t);

  t.recognise[KOB_FORMAT_OBJECT] = coff_recognise;
  t.init_format[KOB_FORMAT_OBJECT] = coff_init_format;
  t.write_file[KOB_FORMAT_OBJECT] = coff_write_object;
  t.on_new_section = coff_on_new_section;
  t.read_section_contents = kob_generic_get_section_contents;

  t.symtab_size = coff_symtab_size;
  t.read_symtab = coff_read_symtab;
  t.new_symbol = coff_new_symbol;
  t.print_symbol = coff_print_symbol;
  t.symbol_info = kob_generic_symbol_info;
  t.is_local_label = coff_is_local_label;
  t.symbol_line_table = coff_symbol_line_table;
  // The source line lookups use the line tables and symbols that the shared COFF code loads.
  t.find_source_line = coff_find_source_line;
  t.find_inline_caller = coff_find_inline_caller;
  t.new_debug_symbol = coff_new_debug_symbol;

  t.reloc_table_size = coff_reloc_table_size;
  t.read_relocs = coff_read_relocs;
  t.howto_for_code = m68k_howto_for_code;
  t.set_architecture = m68k_set_architecture;
  t.write_section_contents = coff_write_section_contents;
  t.header_size = coff_header_size;
  // Ties the target to the 68k sizes and hooks above; the shared COFF functions named in this
  // table depend on it.
  t.backend_data = &m68k_coff_params;
  return t;
}();
