// Reading a COFF file: blocks of the file, recognition and the sections
// made from the section headers, and the relocations of a section.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kob/coff.h"
#include "kob/internal.h"


// ---- reading blocks of the file ------------------------------------------

uint8_t *coff_read_block(kob *handle, kob_file_pos position, uint64_t size) {
  const uint64_t file_size = kob_file_size(handle);
  if (position < 0 || !_kob_fits_in_file(handle, position, size)) {
    kob_set_error(KOB_ERR_FILE_TRUNCATED);
    return nullptr;
  }
  if (size > UINT32_MAX) {
    kob_set_error(KOB_ERR_FILE_TOO_BIG);
    return nullptr;
  }
  if (kob_seek(handle, position, SEEK_SET) != 0) return nullptr;
  // When the size of the file cannot be known the block grows with what
  // really arrives, so that a wild count cannot claim memory.
  const uint64_t step = file_size != 0 ? size : std::min<uint64_t>(size, 1 << 20);
  uint8_t *block = static_cast<uint8_t *>(kob_malloc(step ? step : 1));
  if (!block) return nullptr;
  uint64_t have = 0, capacity = step;
  while (have < size) {
    if (have == capacity) {
      capacity = std::min<uint64_t>(size, capacity * 2);
      auto *grown = static_cast<uint8_t *>(kob_realloc(block, capacity));
      if (!grown) {
        free(block);
        return nullptr;
      }
      block = grown;
    }
    const kob_size want = static_cast<kob_size>(capacity - have);
    const kob_size got = kob_read(block + have, want, handle);
    if (got != want) {
      _kob_set_read_error(KOB_ERR_FILE_TRUNCATED);
      free(block);
      return nullptr;
    }
    have += got;
  }
  return block;
}

bool coff_read_into(kob *handle, kob_file_pos position, uint64_t size, void *destination) {
  if (position < 0 || kob_file_size(handle) == 0 || !_kob_fits_in_file(handle, position, size)) {
    kob_set_error(KOB_ERR_FILE_TRUNCATED);
    return false;
  }
  if (size > UINT32_MAX) {
    kob_set_error(KOB_ERR_FILE_TOO_BIG);
    return false;
  }
  if (kob_seek(handle, position, SEEK_SET) != 0) return false;
  const auto want = static_cast<kob_size>(size);
  if (kob_read(destination, want, handle) != want) {
    _kob_set_read_error(KOB_ERR_FILE_TRUNCATED);
    return false;
  }
  return true;
}

bool coff_charge_table(kob *handle, uint64_t bytes) {
  // The tables of two sections never share records in a sound file; a file
  // whose headers point at the same records again and again would otherwise
  // cost memory many times its size.
  coff_private *data = coff_data(handle);
  const uint64_t file_size = kob_file_size(handle);
  if (file_size != 0 && data->table_bytes + bytes > file_size) {
    kob_set_error(KOB_ERR_FILE_TRUNCATED);
    return false;
  }
  data->table_bytes += bytes;
  return true;
}

// Reads exactly `size` bytes at the current position; short reads become
// KOB_ERR_FILE_TRUNCATED unless the system reported an error.
static bool read_exact(kob *handle, void *buffer, kob_size size) {
  if (kob_read(buffer, size, handle) == size) return true;
  _kob_set_read_error(KOB_ERR_FILE_TRUNCATED);
  return false;
}

// ---- private data and sections -------------------------------------------

bool coff_init_format(kob *handle) {
  auto *data = static_cast<coff_private *>(kob_alloc_zeroed(handle, sizeof(coff_private)));
  if (!data) return false;
  const coff_params *params = coff_backend(handle);
  data->basic_type_mask = 0x0f;
  data->basic_type_shift = 4;
  data->derived_type_mask = 0x30;
  data->derived_type_shift = 2;
  data->sym_entry_size = params->sym_entry_size;
  data->aux_entry_size = params->aux_entry_size;
  data->line_entry_size = params->line_entry_size;
  handle->private_data = data;
  return true;
}

bool coff_on_new_section(kob *handle, kob_section *section) {
  const coff_params *params = coff_backend(handle);
  const unsigned power = params->default_section_alignment_power;
  section->align_power = power;

  coff_native_entry *native = coff_new_native_block(handle);
  if (!native) return false;
  native[0].u.sym.n_sclass = C_STAT;
  native[0].u.sym.n_type = 0;
  coff_set_symbol_native(coff_symbol_from(section->symbol), native);

  // Stabs strings need no alignment.  The other rows only apply to targets
  // whose default alignment is larger than ours, and end the search.
  static const struct {
    const char *name;
    size_t compare;  // 0: exact
    unsigned at_least;
    unsigned power;
  } rows[] = {
      {".stabstr", 8, 1, 0},
      {".stab", 5, 3, 2},
      {".ctors", 0, 3, 2},
      {".dtors", 0, 3, 2},
  };
  for (const auto &row : rows) {
    const bool match = row.compare ? strncmp(section->name, row.name, row.compare) == 0
                                   : strcmp(section->name, row.name) == 0;
    if (!match) continue;
    if (power >= row.at_least) section->align_power = row.power;
    break;
  }
  return true;
}

// Makes the section of one header.
static bool make_section_from_header(kob *handle, const coff_section_header *header, int number) {
  const coff_params *params = coff_backend(handle);
  auto *name = static_cast<char *>(kob_alloc(handle, 9));
  if (!name) return false;
  memcpy(name, header->s_name, 8);
  name[8] = '\0';
  kob_section *section = kob_add_section(handle, name);
  if (!section) return false;
  section->vma = header->s_vaddr;
  section->lma = header->s_paddr;
  section->size = header->s_size;
  section->contents_pos = header->s_scnptr;
  section->relocs_pos = header->s_relptr;
  section->reloc_count = header->s_nreloc;
  section->lines_pos = header->s_lnnoptr;
  section->line_count = header->s_nlnno;
  section->lines = nullptr;
  section->user_data = nullptr;
  section->format_index = number;
  uint32_t flags = params->section_flags_hook(handle, header, name);
  if (flags & SEC_SHARED_LIBRARY) section->line_count = 0;
  if (header->s_nreloc != 0) flags |= SEC_RELOC;
  if (header->s_scnptr != 0) flags |= SEC_CONTENTS;
  section->flags = flags;
  params->section_alignment_hook(handle, section, header);
  return true;
}

const kob_target *coff_recognise(kob *handle) {
  const coff_params *params = coff_backend(handle);
  uint8_t file_bytes[20];
  if (kob_read(file_bytes, params->file_header_size, handle) != params->file_header_size) {
    _kob_set_read_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  coff_file_header header;
  params->decode_file_header(handle, file_bytes, &header);
  if (!params->known_magic(handle, &header) || header.f_opthdr > params->opt_header_size) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }

  // Bytes of a short optional header beyond those stored read as zero.
  uint8_t opt_bytes[28] = {};
  coff_opt_header opt{};
  if (header.f_opthdr != 0) {
    if (!read_exact(handle, opt_bytes, header.f_opthdr)) return nullptr;
    params->decode_opt_header(handle, opt_bytes, &opt);
  }

  const uint32_t saved_flags = handle->flags;
  const kob_vma saved_start = handle->start_address;
  void *const saved_private = handle->private_data;
  const kob_arch_info *const saved_arch = handle->arch_info;
  kob_section *const saved_sections = handle->sections;
  kob_section *const saved_last = handle->section_last;
  const unsigned saved_count = handle->section_count;

  uint8_t *headers = nullptr;
  auto fail = [&](coff_private *made) -> const kob_target * {
    free(headers);
    if (handle->section_count != saved_count) {
      if (saved_count == 0) kob_section_list_clear(handle);
      handle->sections = saved_sections;
      handle->section_last = saved_last;
      if (saved_last) saved_last->next = nullptr;
      handle->section_count = saved_count;
    }
    if (made) kob_release_from(handle, made);
    handle->private_data = saved_private;
    handle->flags = saved_flags;
    handle->start_address = saved_start;
    handle->arch_info = saved_arch;
    return nullptr;
  };

  if (!(header.f_flags & F_RELFLG)) handle->flags |= HAS_RELOC;
  if (header.f_flags & F_EXEC) handle->flags |= EXEC_P | D_PAGED;
  if (!(header.f_flags & F_LNNO)) handle->flags |= HAS_LINENO;
  if (!(header.f_flags & F_LSYMS)) handle->flags |= HAS_LOCALS;
  if (header.f_nsyms != 0) handle->flags |= HAS_SYMS;
  handle->start_address = header.f_opthdr ? opt.entry : 0;

  coff_private *data = params->private_data_hook(handle, &header, &opt);
  if (!data) return fail(nullptr);

  const kob_file_pos table_pos = params->file_header_size + header.f_opthdr;
  if (header.f_nscns != 0) {
    headers = coff_read_block(handle, table_pos,
                              static_cast<uint64_t>(header.f_nscns) * params->section_header_size);
    if (!headers) return fail(data);
  }
  params->architecture_hook(handle, &header);
  for (unsigned i = 0; i < header.f_nscns; i++) {
    coff_section_header section_header;
    params->decode_section_header(handle, headers + static_cast<size_t>(i) * params->section_header_size, &section_header);
    if (!make_section_from_header(handle, &section_header, static_cast<int>(i + 1))) return fail(data);
  }
  free(headers);
  return handle->target;
}

const coff_group_info *kob_coff_section_group(kob *handle, const kob_section *section) {
  if (!handle || handle->target->flavour != KOB_FLAVOUR_COFF || !section->format_data) return nullptr;
  return static_cast<const coff_section_cache *>(section->format_data)->group;
}

const char *coff_section_group_name(const kob_section *section) {
  const coff_group_info *group = kob_coff_section_group(section->owner, section);
  return group ? group->name : nullptr;
}

int coff_header_size(kob *handle, bool relocatable) {
  const coff_params *params = coff_backend(handle);
  int size = static_cast<int>(params->file_header_size + params->section_header_size * handle->section_count);
  if (!relocatable) size += static_cast<int>(params->opt_header_size);
  return size;
}

// ---- relocations ---------------------------------------------------------

int32_t coff_reloc_table_size(kob *handle, kob_section *section) {
  if (handle->format != KOB_FORMAT_OBJECT) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return -1;
  }
  return static_cast<int32_t>((static_cast<uint64_t>(section->reloc_count) + 1) * sizeof(kob_reloc *));
}

// The stand-in for a relocation type the target does not know: it shows
// the type's number ("UNKNOWN 0x8013"), covers no bytes and changes
// nothing, so that the records around it are still listed.  One is made
// per type and handle, on the handle's pool.
struct coff_unknown_howto {
  coff_unknown_howto *next;
  reloc_howto howto;
  char name[24];
};

static kob_reloc_status leave_field_unchanged(kob *, kob_reloc *, kob_symbol *, void *,
                                              kob_section *, kob *, const char **) {
  return RELOC_OK;
}

bool coff_is_unknown_type_howto(const reloc_howto *howto) {
  return howto && howto->hook == leave_field_unchanged;
}

static const reloc_howto *unknown_type_howto(kob *handle, unsigned type) {
  coff_private *data = coff_data(handle);
  for (coff_unknown_howto *u = data->unknown_howtos; u; u = u->next)
    if (u->howto.type == type) return &u->howto;
  auto *made = static_cast<coff_unknown_howto *>(kob_alloc_zeroed(handle, sizeof(coff_unknown_howto)));
  if (!made) return nullptr;
  snprintf(made->name, sizeof made->name, "UNKNOWN 0x%x", type);
  made->howto.type = type;
  made->howto.size = 3;  // no field
  made->howto.overflow_check = OVERFLOW_DONT;
  made->howto.hook = leave_field_unchanged;
  made->howto.name = made->name;
  made->next = data->unknown_howtos;
  data->unknown_howtos = made;
  return &made->howto;
}

// Makes the entries of a section from its records; false leaves the
// section without entries.  A record of a type the target does not know
// is reported and gets a placeholder howto; the section is still read
// whole, and KOB_ERR_BAD_VALUE is left in the error code for the caller
// to see that something could not be understood.
static bool make_relocs(kob *handle, kob_section *section, kob_symbol **symbols) {
  const coff_params *params = coff_backend(handle);
  if (!params->load_symbol_table(handle)) return false;
  coff_private *data = coff_data(handle);
  if (!symbols) {
    if (!coff_symbol_indices(handle)) return false;
    symbols = data->symbol_pointers;
  }
  const unsigned count = section->reloc_count;
  const uint64_t bytes = static_cast<uint64_t>(params->reloc_entry_size) * count;
  uint8_t *raw = coff_read_block(handle, section->relocs_pos, bytes);
  if (!raw) return false;
  if (!coff_charge_table(handle, bytes)) {
    free(raw);
    return false;
  }
  auto *entries = static_cast<kob_reloc *>(kob_alloc_array(handle, count, sizeof(kob_reloc)));
  if (!entries) {
    free(raw);
    data->table_bytes -= bytes;
    return false;
  }
  for (unsigned i = 0; i < count; i++) {
    coff_reloc_entry record;
    params->decode_reloc_entry(handle, raw + static_cast<size_t>(i) * params->reloc_entry_size, &record);
    kob_reloc &r = entries[i];
    kob_symbol *symbol = nullptr;
    if (record.r_symndx == -1) {
      r.symbol_ref = kob_abs_section.symbol_slot;
    } else if (coff_canonical_index(data, record.r_symndx) == UINT32_MAX) {
      // An index outside the table, or one naming an auxiliary entry.
      kob_diagnostic(_("%B: warning: illegal symbol index %ld in relocs"), handle,
                     static_cast<long>(record.r_symndx));
      r.symbol_ref = kob_abs_section.symbol_slot;
    } else {
      r.symbol_ref = &symbols[coff_canonical_index(data, record.r_symndx)];
      symbol = *r.symbol_ref;
    }
    r.addend = 0;
    if (symbol) {
      coff_symbol *c = coff_symbol_from(symbol);
      const coff_native_entry *native = coff_symbol_native(c);
      const bool undefined_or_common = native && native->u.sym.n_scnum == 0;
      if (!undefined_or_common && symbol->owner == handle && symbol->section)
        r.addend = -(symbol->value + symbol->section->vma);
    }
    r.address = record.r_vaddr - section->vma;
    r.howto = params->howto_for_type(handle, record.r_type);
    if (!r.howto) {
      kob_diagnostic(_("%B: illegal relocation type %d at address 0x%lx"), handle,
                     static_cast<int>(record.r_type), static_cast<unsigned long>(record.r_vaddr));
      r.howto = unknown_type_howto(handle, record.r_type);
      if (!r.howto) {
        // The entries stay on the pool: placeholders made after them are
        // still in use.
        free(raw);
        data->table_bytes -= bytes;
        return false;
      }
      kob_set_error(KOB_ERR_BAD_VALUE);
    }
  }
  free(raw);
  section->relocs = entries;
  return true;
}

int32_t coff_read_relocs(kob *handle, kob_section *section, kob_reloc **out,
                                kob_symbol **symbols) {
  // Constructor sections get their entries from the linker, which this
  // program never runs.
  if (section->flags & SEC_CONSTRUCTOR) {
    out[0] = nullptr;
    return 0;
  }
  if (!section->relocs && section->reloc_count != 0 && !make_relocs(handle, section, symbols))
    return -1;
  unsigned i = 0;
  if (section->relocs)
    for (; i < section->reloc_count; i++) out[i] = &section->relocs[i];
  out[i] = nullptr;
  return static_cast<int32_t>(i);
}
