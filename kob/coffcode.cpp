// The COFF template as the 68k uses it: record translators, the section
// and symbol hooks, section flags in both directions, and the building of
// the canonical symbols and line tables.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kob/coff.h"
#include "kob/libkob.h"

// ---- record translators (every field big-endian) -------------------------

void coff_swap_filehdr_in(kob *, const void *source, coff_file_header *out) {
  // Offsets run to byte 20, and no length is passed in, so the caller must hand over at least that
  // many readable bytes.
  const auto *b = static_cast<const uint8_t *>(source);
  out->f_magic = static_cast<uint16_t>(kob_get_be16(b));
  out->f_nscns = static_cast<uint16_t>(kob_get_be16(b + 2));
  out->f_timdat = kob_get_be_signed32(b + 4);
  out->f_symptr = kob_get_be32(b + 8);
  out->f_nsyms = kob_get_be32(b + 12);
  out->f_opthdr = static_cast<uint16_t>(kob_get_be16(b + 16));
  out->f_flags = static_cast<uint16_t>(kob_get_be16(b + 18));
}

// Reads 28 bytes at fixed offsets with no check of its own, so a shorter optional header must be
// caught or padded before the call.
void coff_swap_aouthdr_in(kob *, const void *source, coff_opt_header *out) {
  const auto *b = static_cast<const uint8_t *>(source);
  out->magic = static_cast<uint16_t>(kob_get_be16(b));
  out->vstamp = static_cast<uint16_t>(kob_get_be16(b + 2));
  out->tsize = kob_get_be32(b + 4);
  out->dsize = kob_get_be32(b + 8);
  out->bsize = kob_get_be32(b + 12);
  out->entry = kob_get_be32(b + 16);
  out->text_start = kob_get_be32(b + 20);
  out->data_start = kob_get_be32(b + 24);
}

// Reads 40 bytes. The name is copied as eight raw bytes and no terminator is added, so a name that
// fills the field can't be treated as a C string.
void coff_swap_scnhdr_in(kob *, const void *source, coff_section_header *out) {
  const auto *b = static_cast<const uint8_t *>(source);
  memcpy(out->s_name, b, 8);
  out->s_paddr = kob_get_be32(b + 8);
  out->s_vaddr = kob_get_be32(b + 12);
  out->s_size = kob_get_be32(b + 16);
  out->s_scnptr = kob_get_be32(b + 20);
  out->s_relptr = kob_get_be32(b + 24);
  out->s_lnnoptr = kob_get_be32(b + 28);
  out->s_nreloc = static_cast<uint16_t>(kob_get_be16(b + 32));
  out->s_nlnno = static_cast<uint16_t>(kob_get_be16(b + 34));
  out->s_flags = kob_get_be32(b + 36);
}

// The name is left for the caller: an inline name is flagged, otherwise the
// string-table offset is answered.
void coff_swap_sym_in(kob *, const void *source, coff_syment *out, uint32_t *name_offset,
                      bool *inline_name) {
  const auto *b = static_cast<const uint8_t *>(source);
  *inline_name = b[0] != 0;
  *name_offset = *inline_name ? 0 : kob_get_be32(b + 4);
  // Stays null until the caller has resolved the name from the inline bytes or from the offset.
  out->n_name = nullptr;
  out->n_value = kob_get_be32(b + 8);
  // Kept signed because negative section numbers are special values: coff_slurp_symbol_table sends
  // them to the absolute section.
  out->n_scnum = static_cast<int16_t>(kob_get_be_signed16(b + 12));
  out->n_flags = 0;
  out->n_type = static_cast<uint16_t>(kob_get_be16(b + 14));
  out->n_sclass = b[16];
  out->n_numaux = b[17];
}

// An auxiliary entry does not say which layout it uses, so the same 18 bytes are decoded under
// each layout and the reader picks the view that suits the owning symbol. The views overlap: bytes
// 4 to 7 holding 00 05 00 10 give x_fsize 0x00050010, but also x_lnno 5 and x_size 16.
void coff_swap_aux_in(kob *, const void *source, coff_auxent *out) {
  const auto *b = static_cast<const uint8_t *>(source);
  coff_aux_symbol &s = out->x_sym;
  s.x_tagndx = kob_get_be_signed32(b);
  s.x_fsize = kob_get_be32(b + 4);
  s.x_lnno = static_cast<uint16_t>(kob_get_be16(b + 4));
  s.x_size = static_cast<uint16_t>(kob_get_be16(b + 6));
  s.x_lnnoptr = kob_get_be32(b + 8);
  s.x_endndx = kob_get_be_signed32(b + 12);
  // The four dimensions occupy bytes 8 to 15, the same ones just read as x_lnnoptr and x_endndx.
  for (int i = 0; i < 4; i++) s.x_dimen[i] = static_cast<uint16_t>(kob_get_be16(b + 8 + 2 * i));
  s.x_tvndx = static_cast<uint16_t>(kob_get_be16(b + 16));
  memcpy(out->x_file.x_fname, b, 14);
  out->x_file.x_zeroes = kob_get_be32(b);
  out->x_file.x_offset = kob_get_be32(b + 4);
  out->x_scn.x_scnlen = kob_get_be32(b);
  out->x_scn.x_nreloc = static_cast<uint16_t>(kob_get_be16(b + 4));
  out->x_scn.x_nlinno = static_cast<uint16_t>(kob_get_be16(b + 6));
}

void coff_swap_lineno_in(kob *, const void *source, coff_line_entry *out) {
  const auto *b = static_cast<const uint8_t *>(source);
  // Holds an address or a symbol index depending on whether l_lnno is zero; coff_slurp_line_table
  // makes that choice.
  out->l_addr = kob_get_be32(b);
  out->l_lnno = static_cast<uint16_t>(kob_get_be16(b + 4));
}

void coff_swap_reloc_in(kob *, const void *source, coff_reloc_entry *out) {
  const auto *b = static_cast<const uint8_t *>(source);
  out->r_vaddr = kob_get_be32(b);
  // Signed, so an index of all one bits arrives as -1 rather than as a huge positive number.
  out->r_symndx = kob_get_be_signed32(b + 4);
  out->r_type = static_cast<uint16_t>(kob_get_be16(b + 8));
}

// ---- hooks of the recogniser ---------------------------------------------

bool coff_set_arch_mach_hook(kob *handle, const coff_file_header *header) {
  switch (header->f_magic) {
    case 0x88:
    case 0x10d:
    case 0x150:
    case 0x156:
      // When the 68020 record can't be found, control leaves the switch and the default record is
      // used instead.
      if (const kob_arch_info *record = kob_arch_record(KOB_ARCH_M68K, KOB_MACH_M68020)) {
        kob_set_arch_record(handle, record);
        return true;
      }
      break;
    default:
      break;
  }
  // An unknown magic number is not an error here: the handle gets the default architecture and the
  // hook still succeeds.
  kob_set_arch_record(handle, &kob_default_arch);
  return true;
}

coff_private *coff_mkobject_hook(kob *handle, const coff_file_header *header,
                                 const coff_opt_header *) {
  // Must come first, since the private data filled in below is fetched from the handle only after
  // this call has succeeded.
  if (!coff_mkobject(handle)) return nullptr;
  coff_private *data = coff_data(handle);
  data->sym_filepos = header->f_symptr;
  data->timestamp = header->f_timdat;
  data->raw_syment_count = header->f_nsyms;
  // A first value taken from the header; coff_slurp_symbol_table sets it again when it stores the
  // finished map.
  data->raw_to_canonical_size = header->f_nsyms;
  return data;
}

// Section flags from a header's type flags and name.
uint32_t coff_styp_to_sec_flags(kob *, const coff_section_header *header, const char *name) {
  const uint32_t styp = header->s_flags;
  const bool noload = (styp & STYP_NOLOAD) != 0;
  const uint32_t never = noload ? static_cast<uint32_t>(SEC_NEVER_LOAD) : 0;
  // A no-load section loses both SEC_LOAD and SEC_ALLOC and is marked as a shared library section,
  // while the kind bit is kept either way.
  auto text_like = [&](uint32_t kind) {
    return noload ? (SEC_NEVER_LOAD | kind | SEC_COFF_SHARED_LIBRARY) : (kind | SEC_LOAD | SEC_ALLOC);
  };
  // The type bits are tested before the names, and the first match wins. A section called .text
  // whose header has only STYP_DATA set therefore becomes data; the name counts only when none of
  // the five tested bits is present.
  uint32_t flags;
  if (styp & STYP_TEXT)
    flags = text_like(SEC_CODE);
  else if (styp & STYP_DATA)
    flags = text_like(SEC_DATA);
  else if (styp & STYP_BSS)
    flags = SEC_ALLOC | never;
  else if (styp & STYP_INFO)
    flags = SEC_DEBUGGING | never;
  else if (styp & STYP_PAD)
    flags = 0;
  else if (strcmp(name, ".text") == 0)
    flags = text_like(SEC_CODE);
  else if (strcmp(name, ".data") == 0)
    flags = text_like(SEC_DATA);
  else if (strcmp(name, ".bss") == 0)
    flags = SEC_ALLOC | never;
  else if (strncmp(name, ".debug", 6) == 0 || strcmp(name, ".comment") == 0 ||
           strncmp(name, ".stab", 5) == 0)
    flags = SEC_DEBUGGING | never;
  else if (strcmp(name, ".lib") == 0)
    flags = never;
  else
    flags = SEC_ALLOC | SEC_LOAD | never;
  // Compares against the full mask, so a header that shares only some bits with STYP_LIT does not
  // match. A match replaces the flags chosen above, including any SEC_NEVER_LOAD.
  if ((styp & STYP_LIT) == STYP_LIT) flags = SEC_ALLOC | SEC_LOAD | SEC_READONLY;
  return flags;
}

// Type flags for writing a section.
uint32_t coff_sec_to_styp_flags(const char *name, uint32_t flags) {
  // Here the order is the reverse of coff_styp_to_sec_flags: known names decide first and flags
  // serve other names. The flag tests run from specific to general, so a section called .rodata
  // with SEC_READONLY, SEC_LOAD and SEC_ALLOC gives STYP_LIT, and STYP_BSS is reached only when
  // SEC_ALLOC stands without the flags tested before it.
  uint32_t styp;
  if (strcmp(name, ".text") == 0)
    styp = STYP_TEXT;
  else if (strcmp(name, ".data") == 0)
    styp = STYP_DATA;
  else if (strcmp(name, ".bss") == 0)
    styp = STYP_BSS;
  else if (strcmp(name, ".comment") == 0)
    styp = STYP_INFO;
  else if (strcmp(name, ".lib") == 0)
    styp = STYP_LIB;
  else if (strncmp(name, ".debug", 6) == 0 || strncmp(name, ".stab", 5) == 0)
    styp = STYP_INFO;
  else if (flags & SEC_CODE)
    styp = STYP_TEXT;
  else if (flags & SEC_DATA)
    styp = STYP_DATA;
  else if (flags & SEC_READONLY)
    styp = STYP_LIT;
  else if (flags & SEC_LOAD)
    styp = STYP_TEXT;
  else if (flags & SEC_ALLOC)
    styp = STYP_BSS;
  else
    styp = 0;
  // Added on top of the chosen type, so a no-load text section carries both bits and reads back
  // through the no-load branch of text_like.
  if (flags & (SEC_NEVER_LOAD | SEC_COFF_SHARED_LIBRARY)) styp |= STYP_NOLOAD;
  return styp;
}

// ---- the canonical symbols -----------------------------------------------

static bool is_debugging_class(uint8_t sclass) {
  // These classes keep their raw value in coff_classify_symbol, with no section address
  // subtracted.
  switch (sclass) {
    case C_AUTO: case C_REG: case C_MOS: case C_ARG: case C_STRTAG: case C_MOU:
    case C_UNTAG: case C_TPDEF: case C_ENTAG: case C_MOE: case C_REGPARM: case C_FIELD:
    case C_AUTOARG: case C_EOS: case C_FILE:
      return true;
    default:
      return false;
  }
}

void coff_classify_symbol(kob *handle, coff_symbol *symbol, const coff_syment *entry) {
  const coff_private *data = coff_data(handle);
  kob_symbol &s = symbol->symbol;
  // The file stores addresses, while canonical symbols hold offsets within their section: value
  // 0x2010 in a section at 0x2000 becomes 0x10. The caller must have set s.section already.
  const kob_vma relative = entry->n_value - (s.section ? s.section->vma : 0);
  switch (entry->n_sclass) {
    case C_NULL:
      // Only a wholly empty entry is accepted quietly; a C_NULL entry with any of these fields set
      // goes on to the diagnostic below.
      if (entry->n_type == 0 && entry->n_value == 0 && entry->n_scnum == 0) {
        s.flags = 0;
        s.value = 0;
        return;
      }
      break;
    case C_EXT:
    case C_NT_WEAK:
    case C_WEAKEXT:
      // Section number zero covers two cases told apart by the value: zero means undefined, and
      // anything else means a common symbol whose value is kept as it stands. Both replace the
      // section the caller chose.
      if (entry->n_scnum == 0 && entry->n_value == 0) {
        s.section = &kob_und_section;
        s.value = 0;
        s.flags = 0;
      } else if (entry->n_scnum == 0) {
        s.section = &kob_com_section;
        s.value = entry->n_value;
        s.flags = 0;
      } else {
        s.flags = SYM_GLOBAL;
        s.value = relative;
        if (coff_is_function_type(data, entry->n_type)) s.flags |= SYM_FUNCTION | SYM_KEEP_IN_PLACE;
      }
      // Applied after the three cases above, so an undefined or common symbol can be weak as well.
      if (entry->n_sclass == C_WEAKEXT) s.flags |= SYM_WEAK;
      return;
    case C_STAT:
    case C_LABEL:
      s.flags = entry->n_scnum == N_DEBUG ? SYM_DEBUGGING : SYM_LOCAL;
      s.value = relative;
      return;
    case C_BLOCK:
    case C_FCN:
    case C_EFCN:
      s.flags = SYM_LOCAL;
      s.value = relative;
      return;
    case C_LASTENT:
      s.flags = SYM_GLOBAL;
      s.value = entry->n_value;
      return;
    default:
      if (is_debugging_class(entry->n_sclass)) {
        s.flags = SYM_DEBUGGING;
        s.value = entry->n_value;
        return;
      }
      break;
  }
  // An unrecognised class does not stop the load. The symbol is reported and kept as a debugging
  // symbol with its raw value.
  kob_diagnostic(_("%B: Unrecognized storage class %d for %s symbol `%s'"), handle,
                 static_cast<int>(entry->n_sclass), s.section ? s.section->name : "", s.name);
  s.flags = SYM_DEBUGGING;
  s.value = entry->n_value;
}

bool coff_slurp_symbol_table(kob *handle) {
  coff_private *data = coff_data(handle);
  // A non-null array marks the work as done, so repeated calls return at once and pointers to the
  // symbols stay valid.
  if (data->symbols) return true;
  coff_native_entry *natives = coff_get_normalized_symtab(handle);
  if (!natives) return false;
  const uint32_t total = data->raw_syment_count;

  uint32_t primaries = 0;
  for (uint32_t i = 0; i < total; i++)
    if (!natives[i].is_aux) primaries++;

  // The arrays are bounded by the entries read from the file.
  auto *symbols = static_cast<coff_symbol *>(
      kob_zalloc_array(handle, primaries ? primaries : 1, sizeof(coff_symbol)));
  if (!symbols) return false;
  auto *table = static_cast<uint32_t *>(kob_alloc_array(handle, total ? total : 1, sizeof(uint32_t)));
  auto *pointers = static_cast<kob_symbol **>(
      kob_alloc_array(handle, static_cast<size_t>(primaries) + 1, sizeof(kob_symbol *)));
  if (!table || !pointers) {
    kob_release_from(handle, symbols);
    return false;
  }
  // UINT32_MAX marks entries with no canonical symbol. With a symbol at 0, its auxiliary entry at
  // 1 and another symbol at 2, the finished map is 0, UINT32_MAX, 1.
  for (uint32_t i = 0; i < total; i++) table[i] = UINT32_MAX;

  // Sections by their number in the file.
  std::vector<kob_section *> by_number;
  for (kob_section *s = handle->sections; s; s = s->next) {
    // Numbers in the file start at 1, so slot 0 stays null and sections without a positive number
    // are left out.
    if (s->format_index <= 0) continue;
    if (static_cast<size_t>(s->format_index) >= by_number.size())
      by_number.resize(static_cast<size_t>(s->format_index) + 1, nullptr);
    by_number[static_cast<size_t>(s->format_index)] = s;
  }

  const coff_params *params = coff_backend(handle);
  uint32_t count = 0;
  for (uint32_t i = 0; i < total; i++) {
    coff_native_entry *entry = &natives[i];
    if (entry->is_aux) continue;
    coff_symbol *symbol = &symbols[count];
    table[i] = count;
    // This back link is what lets coff_slurp_line_table go from a raw index to the canonical
    // symbol.
    entry->symbol = symbol;
    pointers[count] = &symbol->symbol;
    count++;
    const coff_syment &raw = entry->u.sym;
    kob_symbol &s = symbol->symbol;
    s.owner = handle;
    s.name = raw.n_name;
    s.flags = 0;
    s.user_data.p = nullptr;
    symbol->native = entry;
    symbol->lines = nullptr;
    if (raw.n_scnum > 0) {
      size_t number = static_cast<size_t>(raw.n_scnum);
      // A number past the end, or one that no section carries, falls back to the undefined
      // section, so s.section is never null.
      s.section = number < by_number.size() && by_number[number] ? by_number[number]
                                                                  : &kob_und_section;
    } else if (raw.n_scnum == 0) {
      s.section = &kob_und_section;
    } else {
      s.section = &kob_abs_section;
    }
    // Runs last because the classifier reads the section and name set above and may then replace
    // the section.
    params->classify_symbol(handle, symbol, &raw);
  }
  pointers[count] = nullptr;

  // Stored only once everything is built, so a failed allocation leaves data->symbols null and a
  // later call starts afresh.
  data->symbols = symbols;
  data->symbol_count = count;
  data->symbol_pointers = pointers;
  data->raw_to_canonical = table;
  data->raw_to_canonical_size = total;

  // Has to follow the loop above, as line entries need the symbol links it sets. A failed line
  // table is not passed on, and the symbols remain usable without it.
  for (kob_section *s = handle->sections; s; s = s->next) coff_slurp_line_table(handle, s);
  return true;
}

// ---- line numbers --------------------------------------------------------

void coff_slurp_line_table(kob *handle, kob_section *section) {
  coff_private *data = coff_data(handle);
  const coff_params *params = coff_backend(handle);
  const unsigned count = section->line_count;
  uint8_t *raw = nullptr;
  if (count != 0) {
    // Widened before multiplying so that a large count can't wrap in 32 bits.
    const uint64_t bytes = static_cast<uint64_t>(params->linesz) * count;
    raw = coff_read_block(handle, section->lines_pos, bytes);
    // A refused charge is treated like a failed read: the block is freed, a warning is given and
    // section->lines is left as it was.
    if (raw && !coff_charge_table(handle, bytes)) {
      free(raw);
      raw = nullptr;
    }
    if (!raw) {
      kob_diagnostic(_("%B: warning: line number table read failed"), handle);
      return;
    }
  }
  // One extra element holds the terminator, so a section with no lines still gets a valid, empty
  // table.
  auto *lines = static_cast<kob_line_entry *>(
      kob_alloc_array(handle, static_cast<size_t>(count) + 1, sizeof(kob_line_entry)));
  if (!lines) {
    free(raw);
    return;
  }
  for (unsigned i = 0; i < count; i++) {
    coff_line_entry record;
    params->swap_lineno_in(handle, raw + static_cast<size_t>(i) * params->linesz, &record);
    kob_line_entry &entry = lines[i];
    entry.line_number = record.l_lnno;
    if (record.l_lnno != 0) {
      // Stored relative to the section, as symbol values are: address 0x2010 in a section at
      // 0x2000 gives offset 0x10.
      entry.u.offset = record.l_addr - section->vma;
      continue;
    }
    // A function start names its symbol; an index outside the table, or
    // one that names an auxiliary entry, is replaced by the first entry.
    const int32_t index = static_cast<int32_t>(record.l_addr);
    // The order matters: the sign is checked before the cast and the bound before natives is
    // indexed.
    bool legal = index >= 0 && static_cast<uint32_t>(index) < data->raw_syment_count &&
                 !data->natives[index].is_aux;
    if (!legal)
      kob_diagnostic(_("%B: warning: illegal symbol index %ld in line numbers"), handle,
                     static_cast<long>(index));
    const uint32_t used = legal ? static_cast<uint32_t>(index) : 0;
    // With an empty symbol table even entry 0 does not exist, so the line entry gets a null
    // symbol.
    coff_symbol *symbol = used < data->raw_syment_count ? data->natives[used].symbol : nullptr;
    entry.u.symbol = symbol ? &symbol->symbol : nullptr;
    if (!symbol) continue;
    // Limited to legal indexes, so that several bad ones all redirected to entry 0 don't also
    // raise duplicate warnings.
    if (legal && symbol->lines)
      kob_diagnostic(_("%B: warning: duplicate line number information for `%s'"), handle,
                     symbol->symbol.name);
    // The latest function start wins. The pointer leads into the lines array, which was allocated
    // at full size and does not move.
    symbol->lines = &entry;
  }
  // Function starts also have line number zero, so it takes the null symbol as well to mark the
  // end of the table.
  lines[count].line_number = 0;
  lines[count].u.symbol = nullptr;
  section->lines = lines;
  free(raw);
}
