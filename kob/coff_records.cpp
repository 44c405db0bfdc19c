// The records of a COFF file decoded field by field (every field
// big-endian), section flags from and to the section type flags, and the
// hooks of the recogniser.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kob/coff.h"
#include "kob/internal.h"

// ---- record translators (every field big-endian) -------------------------

void coff_decode_file_header(kob *, const void *source, coff_file_header *out) {
  // The caller must supply 20 bytes, since no length is passed. Each field is picked by its byte
  // offset, so the struct's own padding and alignment play no part.
  const auto *b = static_cast<const uint8_t *>(source);
  out->f_magic = static_cast<uint16_t>(kob_get_be16(b));
  out->f_nscns = static_cast<uint16_t>(kob_get_be16(b + 2));
  out->f_timdat = kob_get_be_signed32(b + 4);
  out->f_symptr = kob_get_be32(b + 8);
  out->f_nsyms = kob_get_be32(b + 12);
  out->f_opthdr = static_cast<uint16_t>(kob_get_be16(b + 16));
  out->f_flags = static_cast<uint16_t>(kob_get_be16(b + 18));
}

// Reads 28 bytes at fixed offsets; the caller must have checked that the optional header is at
// least that long.
void coff_decode_opt_header(kob *, const void *source, coff_opt_header *out) {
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

void coff_decode_section_header(kob *, const void *source, coff_section_header *out) {
  const auto *b = static_cast<const uint8_t *>(source);
  // The eight bytes are copied as they stand. A name of eight characters has no NUL, so readers of
  // s_name must stop at eight, as coff_encode_section_header does with its nine-byte copy.
  memcpy(out->s_name, b, 8);
  out->s_paddr = kob_get_be32(b + 8);
  out->s_vaddr = kob_get_be32(b + 12);
  out->s_size = kob_get_be32(b + 16);
  out->s_scnptr = kob_get_be32(b + 20);
  out->s_relptr = kob_get_be32(b + 24);
  out->s_lnnoptr = kob_get_be32(b + 28);
  // The counts are 16 bits wide in the file but wider in the struct, where they can grow past
  // 0xffff before the header is encoded again.
  out->s_nreloc = kob_get_be16(b + 32);
  out->s_nlnno = kob_get_be16(b + 34);
  out->s_flags = kob_get_be32(b + 36);
}

// The name is left for the caller: an inline name is flagged, otherwise the
// string-table offset is answered.
void coff_decode_sym_entry(kob *, const void *source, coff_sym_entry *out, uint32_t *name_offset,
                      bool *inline_name) {
  // The first byte alone decides which form the name has. Bytes 00 00 00 00 00 00 00 2a, for
  // example, answer offset 42 with inline_name false.
  const auto *b = static_cast<const uint8_t *>(source);
  *inline_name = b[0] != 0;
  *name_offset = *inline_name ? 0 : kob_get_be32(b + 4);
  out->n_name = nullptr;
  out->n_value = kob_get_be32(b + 8);
  // Sign extension matters here: 0xffff must become -1, because coff_load_symbol_table tells the
  // special negative numbers from real sections by the sign.
  out->n_scnum = static_cast<int16_t>(kob_get_be_signed16(b + 12));
  // The 18 bytes of an entry have no place for flags, so they start at 0.
  out->n_flags = 0;
  out->n_type = static_cast<uint16_t>(kob_get_be16(b + 14));
  out->n_sclass = b[16];
  out->n_numaux = b[17];
}

void coff_decode_aux_entry(kob *, const void *source, coff_aux_entry *out) {
  const auto *b = static_cast<const uint8_t *>(source);
  // The decoder is told neither class nor type, so it fills every view from the same 18 bytes and
  // the caller reads the one that applies. Bytes 4 to 7 holding 00 02 00 10 give x_fsize 0x20010,
  // but also x_lnno 2 and x_size 16.
  coff_aux_symbol &s = out->x_sym;
  s.x_tagndx = kob_get_be_signed32(b);
  s.x_fsize = kob_get_be32(b + 4);
  s.x_lnno = static_cast<uint16_t>(kob_get_be16(b + 4));
  s.x_size = static_cast<uint16_t>(kob_get_be16(b + 6));
  s.x_lnnoptr = kob_get_be32(b + 8);
  s.x_endndx = kob_get_be_signed32(b + 12);
  // The four dimensions cover bytes 8 to 15, the same ones that x_lnnoptr and x_endndx were read
  // from.
  for (int i = 0; i < 4; i++) s.x_dimen[i] = static_cast<uint16_t>(kob_get_be16(b + 8 + 2 * i));
  s.x_tvndx = static_cast<uint16_t>(kob_get_be16(b + 16));
  memcpy(out->x_file.x_fname, b, 14);
  out->x_file.x_zeroes = kob_get_be32(b);
  out->x_file.x_offset = kob_get_be32(b + 4);
  out->x_scn.x_scnlen = kob_get_be32(b);
  out->x_scn.x_nreloc = static_cast<uint16_t>(kob_get_be16(b + 4));
  out->x_scn.x_nlinno = static_cast<uint16_t>(kob_get_be16(b + 6));
}

void coff_decode_line_entry(kob *, const void *source, coff_line_entry *out) {
  const auto *b = static_cast<const uint8_t *>(source);
  out->l_addr = kob_get_be32(b);
  out->l_lnno = static_cast<uint16_t>(kob_get_be16(b + 4));
}

void coff_decode_reloc_entry(kob *, const void *source, coff_reloc_entry *out) {
  const auto *b = static_cast<const uint8_t *>(source);
  out->r_vaddr = kob_get_be32(b);
  // Signed, so a stored 0xffffffff comes out as -1.
  out->r_symndx = kob_get_be_signed32(b + 4);
  out->r_type = static_cast<uint16_t>(kob_get_be16(b + 8));
}

// The same records the other way round.

void coff_encode_file_header(kob *, const coff_file_header *in, void *target) {
  auto *b = static_cast<uint8_t *>(target);
  kob_put_be16(in->f_magic, b);
  kob_put_be16(in->f_nscns, b + 2);
  // A negative time keeps its bit pattern: -1 is stored as four 0xff bytes and decodes to -1
  // again.
  kob_put_be32(static_cast<kob_vma>(in->f_timdat), b + 4);
  kob_put_be32(in->f_symptr, b + 8);
  kob_put_be32(in->f_nsyms, b + 12);
  kob_put_be16(in->f_opthdr, b + 16);
  kob_put_be16(in->f_flags, b + 18);
}

void coff_encode_opt_header(kob *, const coff_opt_header *in, void *target) {
  auto *b = static_cast<uint8_t *>(target);
  kob_put_be16(in->magic, b);
  kob_put_be16(in->vstamp, b + 2);
  kob_put_be32(in->tsize, b + 4);
  kob_put_be32(in->dsize, b + 8);
  kob_put_be32(in->bsize, b + 12);
  kob_put_be32(in->entry, b + 16);
  kob_put_be32(in->text_start, b + 20);
  kob_put_be32(in->data_start, b + 24);
}

// The counts have 16 bits in the file: too many line numbers are written
// as the most there is room for, with a warning; too many relocations make
// the header unwritable.
bool coff_encode_section_header(kob *handle, const coff_section_header *in, void *target) {
  // s_name may fill all eight bytes, so the messages need a copy with room for a terminator.
  char name[9];
  memcpy(name, in->s_name, 8);
  name[8] = '\0';
  const char *file = handle->filename ? handle->filename : "";
  uint32_t lines = in->s_nlnno;
  // Only the local copy is lowered, the caller's header keeps its count. With 70000 lines the
  // warning shows 0x11170 and 0xffff is written.
  if (lines > 0xffff) {
    kob_diagnostic(_("%s: warning: %s: line number overflow: 0x%lx > 0xffff"), file, name,
                   static_cast<unsigned long>(lines));
    lines = 0xffff;
  }
  // Tested before the first byte is stored, so a refused header leaves the target untouched.
  if (in->s_nreloc > 0xffff) {
    kob_diagnostic(_("%s: %s: reloc overflow: 0x%lx > 0xffff"), file, name,
                   static_cast<unsigned long>(in->s_nreloc));
    kob_set_error(KOB_ERR_FILE_TRUNCATED);
    return false;
  }
  auto *b = static_cast<uint8_t *>(target);
  memcpy(b, in->s_name, 8);
  kob_put_be32(in->s_paddr, b + 8);
  kob_put_be32(in->s_vaddr, b + 12);
  kob_put_be32(in->s_size, b + 16);
  kob_put_be32(in->s_scnptr, b + 20);
  kob_put_be32(in->s_relptr, b + 24);
  kob_put_be32(in->s_lnnoptr, b + 28);
  kob_put_be16(in->s_nreloc, b + 32);
  kob_put_be16(lines, b + 34);
  kob_put_be32(in->s_flags, b + 36);
  return true;
}

// An inline name fills n_name, NUL-padded; otherwise n_zeroes is 0 and
// n_offset gives the name's place in the string table.
void coff_encode_sym_entry(kob *, const coff_sym_entry *in, uint32_t name_offset, bool inline_name,
                           void *target) {
  auto *b = static_cast<uint8_t *>(target);
  // Clearing the name field first provides both the padding of a short inline name and the four
  // zero bytes that mark a string-table offset.
  memset(b, 0, 8);
  if (inline_name) {
    // Eight characters fill the field without a NUL and longer names are cut there, so the caller
    // should choose the inline form only for names that fit.
    if (in->n_name) memcpy(b, in->n_name, strnlen(in->n_name, 8));
  } else {
    kob_put_be32(name_offset, b + 4);
  }
  kob_put_be32(in->n_value, b + 8);
  // Going through uint16_t first keeps the sign from spreading into the upper bits: -1 is passed
  // on as 0xffff.
  kob_put_be16(static_cast<kob_vma>(static_cast<uint16_t>(in->n_scnum)), b + 12);
  kob_put_be16(in->n_type, b + 14);
  b[16] = in->n_sclass;
  b[17] = in->n_numaux;
}

// For these classes bytes 8 to 15 of an auxiliary entry hold a line pointer and an end index
// instead of array dimensions. Functions use that layout too, but are recognised by type, so the
// caller tests for them separately.
static bool class_has_end_index(unsigned sclass) {
  return sclass == C_BLOCK || sclass == C_FCN || sclass == C_STRTAG || sclass == C_UNTAG ||
         sclass == C_ENTAG;
}

void coff_encode_aux_entry(kob *handle, const coff_aux_entry *in, unsigned type, unsigned sclass,
                           void *target) {
  // Unlike the decoder, this writes just one of the overlapping layouts, chosen by class and type.
  // Bytes the layout does not use stay 0 from the memset.
  auto *b = static_cast<uint8_t *>(target);
  memset(b, 0, 18);
  if (sclass == C_FILE) {
    // An empty x_fname means the name is in the string table. The four zero bytes in front of the
    // offset are what load_native_entries looks for when it reads the entry back.
    if (in->x_file.x_fname[0] == 0) {
      kob_put_be32(0, b);
      kob_put_be32(in->x_file.x_offset, b + 4);
    } else {
      memcpy(b, in->x_file.x_fname, coff_backend(handle)->file_name_length);
    }
    return;
  }
  // With type 0 these classes describe a section. A static symbol with another type, such as a
  // static function, goes on to the symbol layout below.
  if ((sclass == C_STAT || sclass == C_HIDDEN || sclass == C_SECTION) && type == 0) {
    kob_put_be32(in->x_scn.x_scnlen, b);
    kob_put_be16(in->x_scn.x_nreloc, b + 4);
    kob_put_be16(in->x_scn.x_nlinno, b + 6);
    return;
  }
  const coff_aux_symbol &s = in->x_sym;
  const bool function = coff_is_function_type(coff_data(handle), type);
  kob_put_be32(static_cast<kob_vma>(s.x_tagndx), b);
  // Bytes 4 to 7 are either one 32-bit function size or two 16-bit fields, so writing both would
  // destroy one of them.
  if (function) {
    kob_put_be32(s.x_fsize, b + 4);
  } else {
    kob_put_be16(s.x_lnno, b + 4);
    kob_put_be16(s.x_size, b + 6);
  }
  if (function || class_has_end_index(sclass)) {
    kob_put_be32(s.x_lnnoptr, b + 8);
    kob_put_be32(static_cast<kob_vma>(s.x_endndx), b + 12);
  } else {
    for (int i = 0; i < 4; i++) kob_put_be16(s.x_dimen[i], b + 8 + 2 * i);
  }
  kob_put_be16(s.x_tvndx, b + 16);
}

void coff_encode_line_entry(kob *, const coff_line_entry *in, void *target) {
  auto *b = static_cast<uint8_t *>(target);
  kob_put_be32(in->l_addr, b);
  kob_put_be16(in->l_lnno, b + 4);
}

void coff_encode_reloc_entry(kob *, const coff_reloc_entry *in, void *target) {
  auto *b = static_cast<uint8_t *>(target);
  kob_put_be32(in->r_vaddr, b);
  kob_put_be32(static_cast<kob_vma>(in->r_symndx), b + 4);
  kob_put_be16(in->r_type, b + 8);
}

// ---- hooks of the recogniser ---------------------------------------------

bool coff_architecture_hook(kob *handle, const coff_file_header *header) {
  switch (header->f_magic) {
    case 0x88:
    case 0x10d:
    case 0x150:
    case 0x156:
      // When no record is found for this machine, control falls out to the default architecture
      // below.
      if (const kob_arch_info *record = kob_arch_record(KOB_ARCH_M68K, KOB_MACH_M68020)) {
        kob_set_arch_record(handle, record);
        return true;
      }
      break;
    default:
      break;
  }
  // An unfamiliar magic number is not refused here: the handle gets the default architecture and
  // the answer is still true.
  kob_set_arch_record(handle, &kob_default_arch);
  return true;
}

coff_private *coff_private_data_hook(kob *handle, const coff_file_header *header,
                                 const coff_opt_header *) {
  if (!coff_init_format(handle)) return nullptr;
  coff_private *data = coff_data(handle);
  // These values steer the later loading: a symtab_pos of 0 makes coff_read_string_table report
  // that there are no symbols, and raw_entry_count sets how many entries are read.
  data->symtab_pos = header->f_symptr;
  data->timestamp = header->f_timdat;
  data->raw_entry_count = header->f_nsyms;
  data->raw_to_canonical_size = header->f_nsyms;
  return data;
}

// Section flags from a header's type flags and name.
uint32_t coff_flags_from_type(kob *, const coff_section_header *header, const char *name) {
  const uint32_t styp = header->s_flags;
  const bool noload = (styp & STYP_NOLOAD) != 0;
  const uint32_t never = noload ? static_cast<uint32_t>(SEC_NEVER_LOAD) : 0;
  // A no-load section is marked as belonging to a shared library and gets neither SEC_LOAD nor
  // SEC_ALLOC. STYP_TEXT with STYP_NOLOAD thus gives SEC_NEVER_LOAD, SEC_CODE and
  // SEC_SHARED_LIBRARY.
  auto text_like = [&](uint32_t kind) {
    return noload ? (SEC_NEVER_LOAD | kind | SEC_SHARED_LIBRARY) : (kind | SEC_LOAD | SEC_ALLOC);
  };
  uint32_t flags;
  // The first match wins, and type flags come before names: a section called .data that carries
  // STYP_TEXT becomes code. Names count only when none of the five type flags is set.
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
  // All bits of STYP_LIT must be present, a partial overlap is not enough. The result replaces
  // whatever the chain above chose.
  if ((styp & STYP_LIT) == STYP_LIT) flags = SEC_ALLOC | SEC_LOAD | SEC_READONLY;
  return flags;
}

// Type flags for writing a section.
uint32_t coff_type_from_flags(const char *name, uint32_t flags) {
  uint32_t styp;
  // Here the name comes first, the reverse of coff_flags_from_type: a section called .data is
  // written as STYP_DATA even if it has SEC_CODE. The flags decide for other names, SEC_READONLY
  // ahead of SEC_LOAD so that loaded read-only sections become STYP_LIT.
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
  // Added after the chain, so that it joins any type chosen there.
  if (flags & (SEC_NEVER_LOAD | SEC_SHARED_LIBRARY)) styp |= STYP_NOLOAD;
  return styp;
}
