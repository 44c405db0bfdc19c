// The elf32-m68k target: 32-bit big-endian ELF objects, executables and
// shared objects of the 68k, and archives of such objects.
#include "kob/dwarf.h"
#include "kob/elf_format.h"
#include "kob/internal.h"
#include "kob/stabs_lines.h"
#include "kob/targets.h"

// Source lines: a ".stab" pair first, then the DWARF units, as for COFF.
bool elf_find_source_line(kob *handle, kob_section *section, kob_symbol **symbols, kob_vma offset,
                          const char **file, const char **function, unsigned *line) {
  // private_data is read as elf_private only once the flavour says ELF. A handle of another
  // flavour, or one without private data, gets cleared outputs and KOB_ERR_INVALID_OPERATION.
  elf_private *data = handle->target->flavour == KOB_FLAVOUR_ELF ? elf_data(handle) : nullptr;
  *file = nullptr;
  *function = nullptr;
  *line = 0;
  if (!data) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  if (!data->stabs_absent) {
    bool found = false;
    // A false return is an error and ends the lookup without trying DWARF. Stabs that merely have
    // no line for this offset give true with found still false, and the lookup goes on below.
    if (!kob_stabs_find_source_line(handle, symbols, section, offset, &found, file, function, line,
                                    &data->stabs_state))
      return false;
    // Taken from the reader's state, not from found: a file that has stabs but none for this
    // offset keeps being probed on later calls.
    data->stabs_absent = kob_stabs_known_absent(data->stabs_state);
    if (found) return true;
  }
  if (kob_dwarf_lookup_line(handle, section, symbols, offset, file, function, line, 0,
                            &data->dwarf_info))
    return true;
  *file = nullptr;
  *function = nullptr;
  *line = 0;
  return false;
}

// Consults DWARF alone, through the same dwarf_info slot that elf_find_source_line passes, so both
// work on one state kept in the handle.
bool elf_find_inline_caller(kob *handle, const char **file, const char **function, unsigned *line) {
  elf_private *data = handle->target->flavour == KOB_FLAVOUR_ELF ? elf_data(handle) : nullptr;
  if (data) return kob_dwarf_inline_caller(handle, file, function, line, &data->dwarf_info);
  kob_set_error(KOB_ERR_INVALID_OPERATION);
  return false;
}

// An output handle gets empty private data; the target reads ELF files but
// does not write them.
static bool elf_make_empty(kob *handle) {
  // The zeroes carry meaning: index 0 stands for an absent table, segment_count 0 for no program
  // headers, and stabs_absent false for stabs not yet looked for.
  handle->private_data = kob_alloc_zeroed(handle, sizeof(elf_private));
  return handle->private_data != nullptr;
}

static bool elf_set_architecture(kob *handle, kob_architecture arch, unsigned long mach) {
  return kob_generic_set_architecture(handle, arch, mach);
}

// The ELF header plus the program headers: three segments give 52 + 3 * 32 = 148 bytes, and a
// handle without private data gives 52. The bool argument has no effect.
static int elf_header_size(kob *handle, bool) {
  elf_private *data = elf_data(handle);
  return static_cast<int>(ELF_HEADER_SIZE +
                          (data ? data->segment_count * ELF_PROGRAM_HEADER_SIZE : 0));
}

// The lambda runs at compile time, as constinit demands, so the vector is complete before any
// dynamic initialiser can use it; whatever is called in here must stay constexpr. Assignments
// further down replace what the template or the archive helper put in the same slot.
extern constinit const kob_target elf32_m68k_vec = [] {
  kob_target t = kob_target_template("elf32-m68k", KOB_FLAVOUR_ELF);
  t.byte_order = KOB_ENDIAN_BIG;
  t.header_byte_order = KOB_ENDIAN_BIG;
  t.file_flags_allowed = HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS |
                         DYNAMIC | WP_TEXT | D_PAGED;
  t.section_flags_allowed = SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE | SEC_DATA |
                            SEC_CONTENTS | SEC_THREAD_LOCAL | SEC_DEBUGGING | SEC_EXCLUDE |
                            SEC_LINK_ONCE | SEC_GROUP;
  t.name_pad_char = '/';
  t.max_name_length = 15;
  kob_use_generic_archives(t);

  t.recognise[KOB_FORMAT_OBJECT] = elf_recognise_object;
  t.init_format[KOB_FORMAT_OBJECT] = elf_make_empty;
  t.on_new_section = elf_new_section_hook;
  t.read_section_contents = kob_generic_get_section_contents;
  t.print_private_header = elf_print_private_header;

  t.symtab_size = elf_symtab_size;
  t.read_symtab = elf_read_symtab;
  t.new_symbol = elf_new_symbol;
  t.print_symbol = elf_print_symbol;
  t.symbol_info = kob_generic_symbol_info;
  t.find_source_line = elf_find_source_line;
  t.find_inline_caller = elf_find_inline_caller;

  t.reloc_table_size = elf_reloc_table_size;
  t.read_relocs = elf_read_relocs;
  t.howto_for_code = elf_howto_for_code;
  t.set_architecture = elf_set_architecture;
  t.header_size = elf_header_size;

  t.dynamic_symtab_size = elf_dynamic_symtab_size;
  t.read_dynamic_symtab = elf_read_dynamic_symtab;
  t.dynamic_reloc_table_size = elf_dynamic_reloc_table_size;
  t.read_dynamic_relocs = elf_read_dynamic_relocs;
  return t;
}();
