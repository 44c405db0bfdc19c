// The binary target: any file as one block of raw data, used only when
// named.  Written output is a memory image of the loadable sections.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "kob/internal.h"
#include "kob/targets.h"

// Reading presents a whole file as a single .data section at address 0 with three made-up symbols
// around it; writing places section bytes by load address. binary_recognise leaves the section in
// private_data, where binary_read_symtab picks it up, so recognition must succeed before symbols
// are read. On output, the first non-empty binary_set_section_contents call fixes every section's
// file position, and writing_started keeps that layout for later calls. binary_vec ties these
// functions to the target's slots.
static kob_section *binary_section(const kob *handle) {
  return static_cast<kob_section *>(handle->private_data);
}

static const kob_target *binary_recognise(kob *handle) {
  // The data itself is never checked, so any file up to the size limit would match; a handle that
  // merely fell back to the default target must be refused here.
  if (handle->target_by_default) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  struct stat status;
  if (kob_stat(handle, &status) != 0) {
    kob_set_error(KOB_ERR_SYSTEM_CALL);
    return nullptr;
  }
  // A section size has 32 bits; a larger file cannot be described.
  if (static_cast<uint64_t>(status.st_size) > UINT32_MAX) {
    kob_set_error(KOB_ERR_FILE_TOO_BIG);
    return nullptr;
  }
  kob_section *section = kob_make_section(handle, ".data");
  if (!section) return nullptr;
  section->flags = SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_CONTENTS;
  section->vma = 0;
  section->lma = 0;
  section->size = static_cast<kob_size>(status.st_size);
  section->contents_pos = 0;
  handle->private_data = section;
  return handle->target;
}

// Room for three symbol pointers and the closing null that binary_read_symtab stores.
static int32_t binary_symtab_size(kob *) { return 4 * static_cast<int32_t>(sizeof(kob_symbol *)); }

// "_binary_" + file name + "_" + suffix, every character that is not a
// letter or digit made an underscore.
static const char *binary_symbol_name(kob *handle, const char *suffix) {
  const char *file = handle->filename ? handle->filename : "";
  // For file "a.bin" and suffix "end" this is 8 + 5 + 1 + 3 + 1 = 18, the last byte being the NUL.
  const size_t length = strlen("_binary_") + strlen(file) + 1 + strlen(suffix) + 1;
  auto *name = static_cast<char *>(kob_alloc(handle, length));
  if (!name) return "";
  snprintf(name, length, "_binary_%s_%s", file, suffix);
  // What isalnum accepts depends on the locale, so bytes above 0x7f are replaced whatever it says.
  for (char *p = name; *p; p++)
    if (!isalnum(static_cast<unsigned char>(*p)) || static_cast<unsigned char>(*p) > 0x7f) *p = '_';
  return name;
}

static int32_t binary_read_symtab(kob *handle, kob_symbol **out) {
  kob_section *section = binary_section(handle);
  auto *symbols = static_cast<kob_symbol *>(kob_zalloc_array(handle, 3, sizeof(kob_symbol)));
  if (!symbols) return 0;
  static const char *const suffixes[] = {"start", "end", "size"};
  for (int i = 0; i < 3; i++) {
    kob_symbol &s = symbols[i];
    s.owner = handle;
    s.name = binary_symbol_name(handle, suffixes[i]);
    // A 300-byte file gives start = .data + 0, end = .data + 300 and size = 300. The size is a
    // plain number, so it belongs to the absolute section and does not move with .data.
    s.value = i == 0 ? 0 : section->size;
    s.flags = SYM_GLOBAL;
    s.section = i == 2 ? &kob_abs_section : section;
    out[i] = &s;
  }
  out[3] = nullptr;
  return 3;
}

static int32_t binary_no_relocs(kob *, kob_section *) { return 0; }
static int32_t binary_read_no_relocs(kob *, kob_section *, kob_reloc **out, kob_symbol **) {
  if (out) out[0] = nullptr;
  return 0;
}

// Picks the sections that may set the lowest address. Empty ones are left out, so that a stray one
// at a low address cannot push the image further into the file.
static bool binary_loadable(const kob_section *s) {
  return (s->flags & (SEC_CONTENTS | SEC_LOAD | SEC_ALLOC)) ==
             (SEC_CONTENTS | SEC_LOAD | SEC_ALLOC) &&
         !(s->flags & SEC_NEVER_LOAD) && s->size != 0;
}

static bool binary_set_section_contents(kob *handle, kob_section *section, const void *data,
                                        kob_file_pos offset, kob_size count) {
  if (count == 0) return true;
  // The layout reads the addresses, sizes and flags of all sections, so these must be final before
  // the first non-empty write.
  if (!handle->writing_started) {
    // Every section goes at its load address relative to the lowest one.
    bool found = false;
    kob_vma low = 0;
    for (kob_section *s = handle->sections; s; s = s->next)
      if (binary_loadable(s) && (!found || s->lma < low)) {
        low = s->lma;
        found = true;
      }
    // With loadable sections at 0x1000 and 0x1200, the positions are 0 and 0x200. If none is
    // loadable, low stays 0 and each position equals the load address.
    for (kob_section *s = handle->sections; s; s = s->next) {
      const kob_vma position = s->lma - low;
      s->contents_pos = position;
      // An offset of 0x80000000 is negative as a 32-bit number; this only warns, and the layout
      // continues.
      if ((s->flags & SEC_CONTENTS) && (s->flags & SEC_ALLOC) && !(s->flags & SEC_NEVER_LOAD) &&
          s->size != 0 && static_cast<int32_t>(position) < 0)
        kob_diagnostic(_("Warning: Writing section `%s' to huge (ie negative) file offset 0x%lx."),
                       s->name, static_cast<unsigned long>(position));
    }
    handle->writing_started = true;
  }
  // Contents that have no place in the image are dropped, yet the call reports success.
  if (!(section->flags & (SEC_LOAD | SEC_ALLOC)) || (section->flags & SEC_NEVER_LOAD)) return true;
  return kob_generic_set_section_contents(handle, section, data, offset, count);
}

// constinit forces the table to be built at compile time, so it is ready before any dynamic
// initialisation runs.
extern constinit const kob_target binary_vec = [] {
  kob_target t = kob_target_template("binary", KOB_FLAVOUR_UNKNOWN);
  t.file_flags_allowed = EXEC_P;
  t.section_flags_allowed =
      SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_DATA | SEC_ROM | SEC_CONTENTS;
  t.recognise[KOB_FORMAT_OBJECT] = binary_recognise;
  t.init_format[KOB_FORMAT_OBJECT] = kob_stub_true;
  t.write_file[KOB_FORMAT_OBJECT] = kob_stub_true;
  // Only the bytes, placed relative to the lowest load address.
  t.output_keeps = 0;
  // Raw binary has no archives, not even for writing.
  t.init_format[KOB_FORMAT_ARCHIVE] = kob_stub_false;
  t.write_file[KOB_FORMAT_ARCHIVE] = kob_stub_false;
  t.read_section_contents = kob_generic_get_section_contents;
  t.symtab_size = binary_symtab_size;
  t.read_symtab = binary_read_symtab;
  t.new_symbol = kob_generic_new_symbol;
  t.symbol_info = kob_generic_symbol_info;
  t.is_local_label = kob_generic_is_local_label_name;
  t.find_source_line = kob_stub_false;
  t.find_inline_caller = kob_stub_false;
  t.symbol_line_table = kob_stub_null;
  t.new_debug_symbol = kob_stub_null;
  t.howto_for_code = kob_stub_null;
  t.reloc_table_size = binary_no_relocs;
  t.read_relocs = binary_read_no_relocs;
  t.set_architecture = kob_generic_set_architecture;
  t.write_section_contents = binary_set_section_contents;
  t.header_size = kob_stub_zero;
  return t;
}();
