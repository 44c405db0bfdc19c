// Generic COFF code: recognising a COFF file and making its sections,
// loading the symbol and string tables, printing symbols, reading
// relocations and answering the nearest source line of an address.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kob/coff.h"
#include "kob/libkob.h"

#include "kob/dwarf2.h"
#include "kob/stabs.h"

// ---- reading blocks of the file ------------------------------------------

uint8_t *coff_read_block(kob *handle, file_ptr position, uint64_t size) {
  // The bounds are tested before anything is allocated. Subtracting the position from the file
  // size, instead of adding position and size, keeps a huge size from wrapping around: in a file
  // of 100 bytes, position 90 with size 10 passes and size 11 is refused. A file size of 0 stands
  // for unknown, and then only a negative position is refused here.
  const ufile_ptr file_size = kob_file_size(handle);
  if (position < 0 || (file_size != 0 && (static_cast<ufile_ptr>(position) > file_size ||
                                          size > file_size - static_cast<ufile_ptr>(position)))) {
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
  // A size of 0 still gets a block of one byte, and the loop below does not run. Callers can
  // therefore take null to mean failure and nothing else. The block belongs to the caller, who
  // releases it with free.
  uint8_t *block = static_cast<uint8_t *>(kob_malloc(step ? step : 1));
  if (!block) return nullptr;
  uint64_t have = 0, capacity = step;
  while (have < size) {
    if (have == capacity) {
      // Doubling is capped at the requested size. For 3 MiB from a file of unknown size the
      // capacity goes 1, 2, 3 MiB, and each round reads exactly the part that was just added.
      capacity = std::min<uint64_t>(size, capacity * 2);
      auto *grown = static_cast<uint8_t *>(kob_realloc(block, capacity));
      // The old block is still held in its own variable here, so it can be freed when growing
      // fails.
      if (!grown) {
        free(block);
        return nullptr;
      }
      block = grown;
    }
    const kob_size want = static_cast<kob_size>(capacity - have);
    const kob_size got = kob_read(block + have, want, handle);
    if (got != want) {
      if (kob_get_error() != KOB_ERR_SYSTEM_CALL) kob_set_error(KOB_ERR_FILE_TRUNCATED);
      free(block);
      return nullptr;
    }
    have += got;
  }
  return block;
}

bool coff_charge_table(kob *handle, uint64_t bytes) {
  // The tables of two sections never share records in a sound file; a file
  // whose headers point at the same records again and again would otherwise
  // cost memory many times its size.
  coff_private *data = coff_data(handle);
  // The sum runs over all tables charged to the handle. In a file of 1000 bytes with 600 already
  // charged, 400 more pass and 401 fail. A refused charge adds nothing, while a caller that fails
  // after a successful charge has to take its bytes off again, as slurp_relocs does.
  const ufile_ptr file_size = kob_file_size(handle);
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
  if (kob_get_error() != KOB_ERR_SYSTEM_CALL) kob_set_error(KOB_ERR_FILE_TRUNCATED);
  return false;
}

// ---- private data and sections -------------------------------------------

bool coff_mkobject(kob *handle) {
  // Zeroed memory matters: the loaders below take a null natives or strings pointer, and a file
  // index not marked as built, to mean that the work has still to be done.
  auto *data = static_cast<coff_private *>(kob_alloc_zeroed(handle, sizeof(coff_private)));
  if (!data) return false;
  const coff_params *params = coff_backend(handle);
  // These four values split a COFF type word. Type 0x24, for instance, has the basic type 0x24 &
  // 0x0f = 4 and the first derivation (0x24 & 0x30) >> 4 = 2, which in COFF is a function.
  data->basic_type_mask = 0x0f;
  data->basic_type_shift = 4;
  data->derived_type_mask = 0x30;
  data->derived_type_shift = 2;
  data->symesz = params->symesz;
  data->auxesz = params->auxesz;
  data->linesz = params->linesz;
  handle->private_data = data;
  return true;
}

bool coff_new_section_hook(kob *handle, kob_section *section) {
  const coff_params *params = coff_backend(handle);
  const unsigned power = params->default_section_alignment_power;
  section->align_power = power;

  auto *native = static_cast<coff_native_entry *>(kob_zalloc_array(handle, 10, sizeof(coff_native_entry)));
  if (!native) return false;
  // Class C_STAT with type 0 is the pair by which coff_get_normalized_symtab and print_aux_entry
  // recognise a section symbol. The entries made here lie outside the handle's table, so
  // native_index answers -1 for them.
  native[0].u.sym.n_sclass = C_STAT;
  native[0].u.sym.n_type = 0;
  if (coff_symbol *symbol = coff_symbol_from(section->symbol)) symbol->native = native;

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
  // The order of the rows matters: the five characters of ".stab" also match ".stabstr", so the
  // longer name has to come first. With a default power of 4, ".stab" is lowered to 2 and
  // ".stabstr" to 0; with a default of 2, ".stab" keeps 2 because its row needs at least 3.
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
  // A name of eight characters, such as ".comment", fills the header field and has no terminator
  // there, hence the ninth byte. The copy is allocated from the handle because the header block is
  // freed once the sections are made.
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
  // Section numbers count from 1, as n_scnum in the symbol entries does. build_file_index and
  // file_name_for match the two numbers, so they must stay in step.
  section->format_index = number;
  uint32_t flags = params->styp_to_sec_flags_hook(handle, header, name);
  // Clearing the count keeps the line number fields of a shared library section from being taken
  // for a line table.
  if (flags & SEC_COFF_SHARED_LIBRARY) section->line_count = 0;
  // These two flags follow from the header's own count and position, whatever the hook returned.
  // The alignment hook comes last and so sees the section with its flags filled in.
  if (header->s_nreloc != 0) flags |= SEC_RELOC;
  if (header->s_scnptr != 0) flags |= SEC_HAS_CONTENTS;
  section->flags = flags;
  params->set_alignment_hook(handle, section, header);
  return true;
}

const kob_target *coff_object_p(kob *handle) {
  // The file header is read from the current position, while the section headers are later sought
  // from the start of the file, so the handle has to stand at its beginning on entry. The result
  // is the handle's target on a match and null otherwise.
  const coff_params *params = coff_backend(handle);
  uint8_t file_bytes[20];
  if (kob_read(file_bytes, params->filhsz, handle) != params->filhsz) {
    if (kob_get_error() != KOB_ERR_SYSTEM_CALL) kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  coff_file_header header;
  params->swap_filehdr_in(handle, file_bytes, &header);
  // The optional header's length must be checked before it is used, because it becomes the number
  // of bytes read into the fixed buffer below.
  if (!params->bad_format_hook(handle, &header) || header.f_opthdr > params->aoutsz) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }

  // Bytes of a short optional header beyond those stored read as zero.
  uint8_t opt_bytes[28] = {};
  coff_opt_header opt{};
  if (header.f_opthdr != 0) {
    if (!read_exact(handle, opt_bytes, header.f_opthdr)) return nullptr;
    params->swap_aouthdr_in(handle, opt_bytes, &opt);
  }

  // From here on the handle is changed step by step. These copies let the fail function put it
  // back as it was, so that a rejected file leaves no flags, sections or private data behind.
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
    // New sections hang behind the section that was last before. Cutting that one's next link
    // takes them off the list; with no earlier section there is no such link, and the whole list
    // is cleared instead.
    if (handle->section_count != saved_count) {
      if (saved_count == 0) kob_section_list_clear(handle);
      handle->sections = saved_sections;
      handle->section_last = saved_last;
      if (saved_last) saved_last->next = nullptr;
      handle->section_count = saved_count;
    }
    // Releasing from the private data also gives back what was allocated after it, including the
    // section names. The section list therefore has to be restored first, while its members still
    // exist.
    if (made) kob_release_from(handle, made);
    handle->private_data = saved_private;
    handle->flags = saved_flags;
    handle->start_address = saved_start;
    handle->arch_info = saved_arch;
    return nullptr;
  };

  // F_RELFLG, F_LNNO and F_LSYMS say that something was stripped, so their tests are inverted:
  // with f_flags 0 the handle gets HAS_RELOC, HAS_LINENO and HAS_LOCALS. F_EXEC is tested
  // directly.
  if (!(header.f_flags & F_RELFLG)) handle->flags |= HAS_RELOC;
  if (header.f_flags & F_EXEC) handle->flags |= EXEC_P | D_PAGED;
  if (!(header.f_flags & F_LNNO)) handle->flags |= HAS_LINENO;
  if (!(header.f_flags & F_LSYMS)) handle->flags |= HAS_LOCALS;
  if (header.f_nsyms != 0) handle->flags |= HAS_SYMS;
  handle->start_address = header.f_opthdr ? opt.entry : 0;

  coff_private *data = params->mkobject_hook(handle, &header, &opt);
  if (!data) return fail(nullptr);

  // The section headers follow the file header and an optional header of the stored length. With
  // 20 and 28 bytes the first one starts at 48; without an optional header it starts at 20.
  const file_ptr table_pos = params->filhsz + header.f_opthdr;
  if (header.f_nscns != 0) {
    headers = coff_read_block(handle, table_pos, static_cast<uint64_t>(header.f_nscns) * params->scnhsz);
    if (!headers) return fail(data);
  }
  params->set_arch_mach_hook(handle, &header);
  for (unsigned i = 0; i < header.f_nscns; i++) {
    coff_section_header section_header;
    params->swap_scnhdr_in(handle, headers + static_cast<size_t>(i) * params->scnhsz, &section_header);
    if (!make_section_from_header(handle, &section_header, static_cast<int>(i + 1))) return fail(data);
  }
  free(headers);
  return handle->target;
}

const coff_group_info *kob_coff_section_group(kob *handle, const kob_section *section) {
  // The flavour is tested before the cast, since format_data holds a coff_section_cache only for
  // COFF. A cache made by coff_find_nearest_line is zeroed, so a section known only from there has
  // a null group.
  if (!handle || handle->target->flavour != KOB_FLAVOUR_COFF || !section->format_data) return nullptr;
  return static_cast<const coff_section_cache *>(section->format_data)->group;
}

const char *coff_section_group_name(const kob_section *section) {
  const coff_group_info *group = kob_coff_section_group(section->owner, section);
  return group ? group->name : nullptr;
}

int coff_sizeof_headers(kob *handle, bool relocatable) {
  const coff_params *params = coff_backend(handle);
  // The optional header counts only for output that is not relocatable. With a 20 byte file
  // header, three section headers of 40 bytes and an optional header of 28, the result is 140 for
  // relocatable output and 168 otherwise.
  int size = static_cast<int>(params->filhsz + params->scnhsz * handle->section_count);
  if (!relocatable) size += static_cast<int>(params->aoutsz);
  return size;
}

// ---- the string table and the normalised entries -------------------------

const char *coff_string_at(const coff_private *data, uint32_t offset) {
  // Offsets count from the start of the table including its four size bytes, so the first possible
  // name is at 4. A bad offset gives an empty name and never null. A good result points into the
  // table and lives as long as it does.
  if (!data->strings || offset < 4 || offset >= data->strings_size) return "";
  return data->strings + offset;
}

const char *coff_read_string_table(kob *handle) {
  coff_private *data = coff_data(handle);
  // The table is read once per handle. Its pointer and size are set only at the very end, so a
  // failed call leaves nothing half loaded.
  if (data->strings) return data->strings;
  if (data->sym_filepos == 0) {
    kob_set_error(KOB_ERR_NO_SYMBOLS);
    return nullptr;
  }
  // The string table has no position of its own in the headers; it follows the last raw symbol
  // entry. With symbols at 1000 and ten entries of 18 bytes it starts at 1180.
  const file_ptr position =
      data->sym_filepos + static_cast<file_ptr>(data->symesz) * data->raw_syment_count;
  uint8_t size_bytes[4];
  // A file may end right after its symbols. The size then stays 4, which is a table holding
  // nothing but its own size field. Only an error other than truncation in the seek, or a system
  // error in the read, makes the call fail.
  uint32_t size = 4;
  if (kob_seek(handle, position, SEEK_SET) != 0) {
    if (kob_get_error() != KOB_ERR_FILE_TRUNCATED) return nullptr;
  } else if (kob_read(size_bytes, 4, handle) == 4) {
    size = kob_get_be32(size_bytes);
  } else if (kob_get_error() == KOB_ERR_SYSTEM_CALL) {
    return nullptr;
  }
  // The stored size includes its own four bytes, so a smaller value cannot be right, and size - 4
  // below would wrap around.
  if (size < 4) {
    kob_diagnostic(_("%B: bad string table size %lu"), handle, static_cast<unsigned long>(size));
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  uint8_t *rest = nullptr;
  if (size > 4 && !(rest = coff_read_block(handle, position + 4, size - 4))) return nullptr;
  // One byte more than the table, always 0, ends a name that the file
  // leaves unterminated.
  auto *strings = static_cast<char *>(kob_alloc(handle, static_cast<size_t>(size) + 1));
  if (!strings) {
    free(rest);
    return nullptr;
  }
  // The size field is written back in front of the names, so that offsets from the symbol entries
  // can be used on this block unchanged.
  kob_put_be32(size, strings);
  if (rest) memcpy(strings + 4, rest, size - 4);
  strings[size] = '\0';
  free(rest);
  data->strings = strings;
  data->strings_size = size;
  return strings;
}

unsigned coff_aux_available(const coff_private *data, uint32_t index) {
  // An entry can claim more auxiliary entries than the table has left. In a table of 10, entry 8
  // claiming 3 gets 10 - 8 - 1 = 1. Loops that step by 1 plus this result stay on primary entries.
  // The table must be loaded and the index must lie inside it, or the subtraction wraps around.
  const unsigned numaux = data->natives[index].u.sym.n_numaux;
  const uint32_t left = data->raw_syment_count - index - 1;
  return numaux < left ? numaux : static_cast<unsigned>(left);
}

static bool class_has_end_index(uint8_t sclass) {
  // For these classes bytes 12 to 15 of an auxiliary entry hold an end index, which
  // coff_get_normalized_symtab looks at to set fix_end. Functions have one too, but are recognised
  // by their type instead.
  return sclass == C_BLOCK || sclass == C_FCN || sclass == C_STRTAG || sclass == C_UNTAG ||
         sclass == C_ENTAG;
}

coff_native_entry *coff_get_normalized_symtab(kob *handle) {
  coff_private *data = coff_data(handle);
  // The table is loaded once and kept. The work takes two passes: the first decodes the entries
  // and adds up the space for inline names, the second copies those names and looks up the others.
  // The pointer is stored only after both have succeeded, so a non-null natives is always
  // complete.
  if (data->natives) return data->natives;
  const coff_params *params = coff_backend(handle);
  const uint32_t total = data->raw_syment_count;

  uint8_t *raw = nullptr;
  if (total != 0) {
    raw = coff_read_block(handle, data->sym_filepos, static_cast<uint64_t>(params->symesz) * total);
    if (!raw) return nullptr;
  }
  // Everything made from here on is released again if loading fails.
  auto *natives = static_cast<coff_native_entry *>(
      kob_zalloc_array(handle, total ? total : 1, sizeof(coff_native_entry)));
  if (!natives) {
    free(raw);
    return nullptr;
  }
  const bool had_strings = data->strings != nullptr;
  auto fail = [&]() -> coff_native_entry * {
    free(raw);
    kob_release_from(handle, natives);
    // A string table read during this call was allocated after the entries and is released along
    // with them, so its pointer must be dropped. One that was loaded earlier lies before them and
    // stays valid.
    if (!had_strings) {
      data->strings = nullptr;
      data->strings_size = 0;
    }
    return nullptr;
  };

  // Decode the entries; inline names are copied afterwards into one block.
  std::vector<uint32_t> name_offsets(total, 0);
  // One code per entry says where its name comes from: 0 for the string table or no name, 1 for
  // the eight bytes of the entry itself, 2 for the file name stored in its first auxiliary entry.
  std::vector<uint8_t> inline_names(total, 0);
  const coff_private *view = data;
  uint64_t walked = 0;
  size_t inline_bytes = 0;
  for (uint32_t i = 0; i < total;) {
    const uint8_t *bytes = raw + static_cast<size_t>(i) * params->symesz;
    coff_native_entry &entry = natives[i];
    bool inline_name;
    params->swap_sym_in(handle, bytes, &entry.u.sym, &name_offsets[i], &inline_name);
    inline_names[i] = inline_name;
    const coff_syment &sym = entry.u.sym;
    // This adds up what the entries claim, not what was found, for the check at the end. If the
    // last of 10 entries claims two auxiliary entries, the sum is 12 and the check reports it,
    // though the loading still succeeds.
    walked += 1 + sym.n_numaux;
    // Auxiliary entries beyond the table do not exist.
    const uint32_t available = std::min<uint32_t>(sym.n_numaux, total - i - 1);
    const bool file = sym.n_sclass == C_FILE;
    const bool section_symbol = sym.n_sclass == C_STAT && sym.n_type == 0;
    const bool has_end = class_has_end_index(sym.n_sclass) ||
                         coff_is_function_type(view, sym.n_type);
    for (uint32_t k = 1; k <= available; k++) {
      coff_native_entry &aux = natives[i + k];
      // The mark makes the second pass skip this slot, and keeps a file chain from running into
      // it.
      aux.is_aux = true;
      memcpy(aux.u.aux, raw + static_cast<size_t>(i + k) * params->auxesz, 18);
      // The auxiliary entries of files and sections hold a name or a length in these bytes, not
      // symbol indexes, so neither flag may be set for them.
      if (file || section_symbol) continue;
      if (has_end && kob_get_be_signed32(aux.u.aux + 12) > 0) aux.fix_end = true;
      if (kob_get_be_signed32(aux.u.aux) > 0) aux.fix_tag = true;
    }
    if (file && available > 0) {
      const uint8_t *first = natives[i + 1].u.aux;
      // Four zero bytes mean that the file name is in the string table, at the offset in the next
      // four; otherwise the name starts right here. Both cases replace the name in the entry
      // itself, which is kept only when no auxiliary entry exists.
      if (kob_get_be32(first) == 0) {
        inline_names[i] = 0;
        name_offsets[i] = kob_get_be32(first + 4);
      } else {
        inline_names[i] = 2;
      }
    }
    // Each copied name needs a terminator as well, so a name that fills all eight bytes takes
    // nine.
    if (inline_names[i] == 1) inline_bytes += strnlen(reinterpret_cast<const char *>(bytes), 8) + 1;
    if (inline_names[i] == 2)
      inline_bytes += strnlen(reinterpret_cast<const char *>(natives[i + 1].u.aux), params->filnmlen) + 1;
    i += 1 + available;
  }

  char *names = static_cast<char *>(kob_alloc(handle, inline_bytes ? inline_bytes : 1));
  if (!names) return fail();
  char *next_name = names;
  for (uint32_t i = 0; i < total; i++) {
    coff_native_entry &entry = natives[i];
    if (entry.is_aux) continue;
    if (inline_names[i]) {
      const char *source = inline_names[i] == 1
                               ? reinterpret_cast<const char *>(raw + static_cast<size_t>(i) * params->symesz)
                               : reinterpret_cast<const char *>(natives[i + 1].u.aux);
      // The limits have to be the same as in the first pass, since the block was sized by them.
      const size_t length = strnlen(source, inline_names[i] == 1 ? 8 : params->filnmlen);
      memcpy(next_name, source, length);
      next_name[length] = '\0';
      entry.u.sym.n_name = next_name;
      next_name += length + 1;
    } else if (name_offsets[i] == 0) {
      entry.u.sym.n_name = "";
    } else {
      // The string table is read only when the first name needs it, so a file with nothing but
      // short names loads without one. A table that cannot be read fails the whole load, while a
      // single bad offset merely gives an empty name.
      if (!coff_read_string_table(handle)) return fail();
      entry.u.sym.n_name = coff_string_at(data, name_offsets[i]);
    }
  }
  KOB_CHECK(walked == total);
  free(raw);
  data->natives = natives;
  return natives;
}

// ---- symbols -------------------------------------------------------------

coff_symbol *coff_symbol_from(const kob_symbol *symbol) {
  // Every symbol of a COFF handle is made by the target's new_symbol
  // operation, so it is a COFF symbol.
  if (!symbol || !symbol->owner || symbol->owner->target->flavour != KOB_FLAVOUR_COFF)
    return nullptr;
  // The cast relies on the generic symbol being the first member of coff_symbol, since
  // coff_make_empty_symbol hands out the address of that member.
  return reinterpret_cast<coff_symbol *>(const_cast<kob_symbol *>(symbol));
}

kob_symbol *coff_make_empty_symbol(kob *handle) {
  auto *symbol = static_cast<coff_symbol *>(kob_alloc_zeroed(handle, sizeof(coff_symbol)));
  if (!symbol) return nullptr;
  // The owner must be set, because coff_symbol_from refuses a symbol without one. The native
  // pointer stays null, which coff_print_symbol shows as "g".
  symbol->symbol.owner = handle;
  return &symbol->symbol;
}

kob_symbol *coff_make_debug_symbol(kob *handle, void *, unsigned long) {
  auto *symbol = static_cast<coff_symbol *>(kob_alloc_zeroed(handle, sizeof(coff_symbol)));
  if (!symbol) return nullptr;
  // The symbol gets entries of its own outside the handle's table. kob_coff_get_syment can read
  // them, but native_index gives -1, so no auxiliary entries are printed or returned for it.
  symbol->native = static_cast<coff_native_entry *>(kob_zalloc_array(handle, 10, sizeof(coff_native_entry)));
  if (!symbol->native) return nullptr;
  symbol->symbol.owner = handle;
  symbol->symbol.section = &kob_abs_section;
  symbol->symbol.flags = SYM_DEBUGGING;
  return &symbol->symbol;
}

int32_t coff_get_symtab_upper_bound(kob *handle) {
  if (!coff_backend(handle)->slurp_symbol_table(handle)) return -1;
  // One slot more than there are symbols leaves room for the closing null: ten symbols need 11
  // pointers, or 88 bytes where a pointer takes 8.
  const uint64_t bytes = (static_cast<uint64_t>(coff_data(handle)->symbol_count) + 1) * sizeof(kob_symbol *);
  if (bytes > INT32_MAX) {
    kob_set_error(KOB_ERR_FILE_TOO_BIG);
    return -1;
  }
  return static_cast<int32_t>(bytes);
}

int32_t coff_canonicalize_symtab(kob *handle, kob_symbol **out) {
  if (!coff_backend(handle)->slurp_symbol_table(handle)) return -1;
  const coff_private *data = coff_data(handle);
  // The array receives pointers to the handle's own symbols, not copies. It must have room for the
  // count plus one, as coff_get_symtab_upper_bound reports.
  for (uint32_t i = 0; i < data->symbol_count; i++) out[i] = &data->symbols[i].symbol;
  out[data->symbol_count] = nullptr;
  return static_cast<int32_t>(data->symbol_count);
}

bool coff_is_local_label_name(kob *, const char *name) {
  return (name[0] == 'L' && name[1] == '%') || (name[0] == '.' && name[1] == 'L');
}

kob_line_entry *coff_get_lineno(kob *, kob_symbol *symbol) {
  coff_symbol *c = coff_symbol_from(symbol);
  return c ? c->lines : nullptr;
}

// The index of a native entry in the handle's table, or -1 for an entry of
// a symbol made by the program.
static long native_index(const coff_private *data, const coff_native_entry *native) {
  // Any entry outside the loaded table gives -1, which callers must check before they use the
  // result as an index or look for auxiliary entries behind it.
  if (!data || !data->natives || native < data->natives ||
      native >= data->natives + data->raw_syment_count)
    return -1;
  return static_cast<long>(native - data->natives);
}

bool kob_coff_get_syment(kob *handle, kob_symbol *symbol, coff_syment *out) {
  coff_symbol *c = coff_symbol_from(symbol);
  if (!handle || handle->target->flavour != KOB_FLAVOUR_COFF || !coff_data(handle) || !c ||
      !c->native) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  *out = c->native->u.sym;
  return true;
}

bool kob_coff_get_auxent(kob *handle, kob_symbol *symbol, int index, coff_auxent *out) {
  coff_symbol *c = coff_symbol_from(symbol);
  const coff_private *data = handle ? coff_data(handle) : nullptr;
  if (!handle || handle->target->flavour != KOB_FLAVOUR_COFF || !data || !c || !c->native ||
      index < 0 || index >= c->native->u.sym.n_numaux) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  // The test above used the number of entries the symbol claims. This one uses the number the
  // table really holds, so a count reaching past the end of the table does not lead to a read
  // behind it. Symbols with entries of their own are refused here.
  const long at = native_index(data, c->native);
  if (at < 0 || static_cast<unsigned>(index) >= coff_aux_available(data, static_cast<uint32_t>(at))) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  coff_backend(handle)->swap_aux_in(handle, c->native[1 + index].u.aux, out);
  return true;
}

static void print_aux_entry(kob *handle, FILE *stream, const coff_private *data,
                            const coff_native_entry *symbol, const coff_native_entry *aux) {
  coff_auxent a;
  coff_backend(handle)->swap_aux_in(handle, aux->u.aux, &a);
  // An auxiliary entry does not say what it contains; the class and type of the symbol in front of
  // it decide. The same bytes are therefore printed as a section's length, a function's size or a
  // line and tag, depending on the tests below.
  const coff_syment &s = symbol->u.sym;
  const bool function =
coff_is_function_type(data, s.n_type);
  if (s.n_sclass == C_FILE) {
    fprintf(stream, "File ");
    return;
  }
  if (s.n_sclass == C_STAT && s.n_type == 0) {
    fprintf(stream, "AUX scnlen 0x%lx nreloc %d nlnno %d", static_cast<unsigned long>(a.x_scn.x_scnlen),
            a.x_scn.x_nreloc, a.x_scn.x_nlinno);
    return;
  }
  if ((s.n_sclass == C_STAT || s.n_sclass == C_EXT) && function) {
    fprintf(stream, "AUX tagndx %ld ttlsiz 0x%lx lnnos %ld next %ld",
            static_cast<long>(a.x_sym.x_tagndx), static_cast<unsigned long>(a.x_sym.x_fsize),
            static_cast<long>(a.x_sym.x_lnnoptr), static_cast<long>(a.x_sym.x_endndx));
    return;
  }
  fprintf(stream, "AUX lnno %d size 0x%x tagndx %ld", a.x_sym.x_lnno, a.x_sym.x_size,
          static_cast<long>(a.x_sym.x_tagndx));
  if (aux->fix_end) fprintf(stream, " endndx %ld", static_cast<long>(a.x_sym.x_endndx));
}

void coff_print_symbol(kob *handle, FILE *stream, kob_symbol *symbol,
                       kob_print_symbol_style style) {
  coff_symbol *c = coff_symbol_from(symbol);
  const char *name = symbol->name ? symbol->name : "";
  // The two marks tell whether the symbol has a native entry, "n" or "g", and whether it has line
  // numbers, "l" or a blank.
  const char *origin = c && c->native ? "n" : "g";
  const char *lines = c && c->lines ? "l" : " ";
  switch (style) {
    case KOB_PRINT_SYMBOL_NAME:
      fprintf(stream, "%s", name);
      return;
    case KOB_PRINT_SYMBOL_MORE:
      fprintf(stream, "coff %s %s", origin, lines);
      return;
    case KOB_PRINT_SYMBOL_ALL:
      break;
  }
  const coff_private *data = coff_data(handle);
  if (!c || !c->native) {
    kob_print_symbol_value_flags(handle, stream, symbol);
    fprintf(stream, " %-5s %s %s %s", symbol->section ? symbol->section->name : "", origin, lines,
            name);
    return;
  }
  const coff_native_entry *native = c->native;
  const coff_syment &s = native->u.sym;
  // An entry that is not part of the handle's table is shown with the index -1.
  fprintf(stream, "[%3ld]", native_index(data, native));
  fprintf(stream, "(sec %2d)(fl 0x%02x)(ty %3x)(scl %3d) (nx %d) 0x", s.n_scnum, s.n_flags,
          s.n_type, s.n_sclass, s.n_numaux);
  fprintf(stream, "%08lx", static_cast<unsigned long>(s.n_value));
  fprintf(stream, " %s", name);
  const long at = native_index(data, native);
  const unsigned available = at >= 0 ? coff_aux_available(data, static_cast<uint32_t>(at)) : 0;
  for (unsigned k = 0; k < available; k++) {
    fputc('\n', stream);
    // The target may print an auxiliary entry itself; a true result means it has done so and the
    // general form is skipped.
    if (coff_backend(handle)->print_aux(handle, stream, const_cast<coff_native_entry *>(native),
                                         const_cast<coff_native_entry *>(&native[1 + k]), k))
      continue;
    print_aux_entry(handle, stream, data, native, &native[1 + k]);
  }
  if (c->lines) {
    const kob_line_entry *entry = c->lines;
    const kob_symbol *function = entry->u.symbol;
    fprintf(stream, "\n%s :", function && function->name ? function->name : "");
    const kob_vma base = symbol->section ? symbol->section->vma : 0;
    // The first record names the function, and the lines follow until a record with number 0.
    // Offsets are relative to the section, so offset 0x10 in a section at 0x1000 prints as
    // 00001010.
    for (entry++; entry->line_number != 0; entry++) {
      fprintf(stream, "\n%4d : ", entry->line_number);
      fprintf(stream, "%08lx", static_cast<unsigned long>(entry->u.offset + base));
    }
  }
}

// ---- relocations ---------------------------------------------------------

int32_t coff_get_reloc_upper_bound(kob *handle, kob_section *section) {
  // Only a handle recognised as an object is accepted. The result covers one pointer per
  // relocation and the closing null that coff_canonicalize_reloc writes.
  if (handle->format != KOB_FORMAT_OBJECT) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return -1;
  }
  return static_cast<int32_t>((static_cast<uint64_t>(section->reloc_count) + 1) * sizeof(kob_reloc *));
}

// Makes the entries of a section from its records; false leaves the
// section without entries.
static bool slurp_relocs(kob *handle, kob_section *section, kob_symbol **symbols) {
  const coff_params *params = coff_backend(handle);
  // The symbols have to be loaded first, because the records name them by raw index and
  // raw_to_canonical does the translation.
  if (!params->slurp_symbol_table(handle)) return false;
  coff_private *data = coff_data(handle);
  // The entries point into this array, not at the symbols themselves. An array given by the caller
  // must therefore be in canonical order and stay alive as long as the section's entries are used.
  if (!symbols) symbols = data->symbol_pointers;
  const unsigned count = section->reloc_count;
  const uint64_t bytes = static_cast<uint64_t>(params->relsz) * count;
  uint8_t *raw = coff_read_block(handle, section->relocs_pos, bytes);
  if (!raw) return false;
  if (!coff_charge_table(handle, bytes)) {
    free(raw);
    return false;
  }
  auto *entries = static_cast<kob_reloc *>(kob_alloc_array(handle, count, sizeof(kob_reloc)));
  if (!entries) {
    free(raw);
    // The charge is taken back, so that a later attempt on the same section does not count its
    // bytes twice.
    data->table_bytes -= bytes;
    return false;
  }
  for (unsigned i = 0; i < count; i++) {
    coff_reloc_entry record;
    params->swap_reloc_in(handle, raw + static_cast<size_t>(i) * params->relsz, &record);
    kob_reloc &r = entries[i];
    kob_symbol *symbol = nullptr;
    // Index -1 means that the relocation has no symbol. It then refers to the absolute section's
    // symbol, so symbol_ref is set in every case.
    if (record.r_symndx == -1) {
      r.symbol_ref = kob_abs_section.symbol_slot;
    } else if (record.r_symndx < 0 ||
               static_cast<uint32_t>(record.r_symndx) >= data->raw_to_canonical_size ||
               data->raw_to_canonical[record.r_symndx] == UINT32_MAX) {
      // An index outside the table, or one naming an auxiliary entry.
      kob_diagnostic(_("%B: warning: illegal symbol index %ld in relocs"), handle,
                     static_cast<long>(record.r_symndx));
      r.symbol_ref = kob_abs_section.symbol_slot;
    } else {
      // Raw indexes count auxiliary entries and canonical ones do not. If entry 0 has two
      // auxiliary entries and entry 3 has one, raw index 5 is canonical symbol 2.
      r.symbol_ref = &symbols[data->raw_to_canonical[record.r_symndx]];
      symbol = *r.symbol_ref;
    }
    r.addend = 0;
    if (symbol) {
      coff_symbol *c = coff_symbol_from(symbol);
      // Section number 0 marks an undefined or common symbol, which has no address to take off, so
      // its addend stays 0. For one of this handle's own symbols with value 0x20 in a section at
      // 0x1000 the addend is -0x1020.
      const bool undefined_or_common = c && c->native && c->native->u.sym.n_scnum == 0;
      if (!undefined_or_common && symbol->owner == handle && symbol->section)
        r.addend = -(symbol->value + symbol->section->vma);
    }
    r.address = record.r_vaddr - section->vma;
    r.howto = params->rtype_to_howto(handle, record.r_type);
    // An unknown type fails the whole section, whereas a bad symbol index only gives a warning.
    // The entries and the charge are undone and section->relocs stays null, so the next call
    // starts afresh.
    if (!r.howto) {
      kob_diagnostic(_("%B: illegal relocation type %d at address 0x%lx"), handle,
                     static_cast<int>(record.r_type), static_cast<unsigned long>(record.r_vaddr));
      kob_set_error(KOB_ERR_BAD_VALUE);
      free(raw);
      kob_release_from(handle, entries);
      data->table_bytes -= bytes;
      return false;
    }
  }
  free(raw);
  section->relocs = entries;
  return true;
}

int32_t coff_canonicalize_reloc(kob *handle, kob_section *section, kob_reloc **out,
                                kob_symbol **symbols) {
  // Constructor sections get their entries from the linker, which this
  // program never runs.
  if (section->flags & SEC_CONSTRUCTOR) {
    out[0] = nullptr;
    return 0;
  }
  // The entries are made on the first call and kept in the section. Later calls return the same
  // ones and do not look at the symbols they are given.
  if (!section->relocs && section->reloc_count != 0 && !slurp_relocs(handle, section, symbols))
    return -1;
  unsigned i = 0;
  if (section->relocs)
    for (; i < section->reloc_count; i++) out[i] = &section->relocs[i];
  out[i] = nullptr;
  return static_cast<int32_t>(i);
}

// ---- nearest line --------------------------------------------------------

// Builds, once per handle, what the file-name lookup needs: the chain of
// file symbols and, for every section number, the first symbol of each
// file in that section, sorted by value.
static bool build_file_index(kob *handle) {
  coff_private *data = coff_data(handle);
  coff_file_index &index = data->file_index;
  if (index.built) return true;
  const coff_native_entry *natives = data->natives;
  const uint32_t total = data->raw_syment_count;

  uint32_t first = UINT32_MAX;
  for (uint32_t i = 0; i < total; i += 1 + coff_aux_available(data, i))
    if (natives[i].u.sym.n_sclass == C_FILE) {
      first = i;
      break;
    }

  std::vector<uint32_t> chain;
  if (first != UINT32_MAX) {
    for (uint32_t at = first;;) {
      chain.push_back(at);
      // A file entry holds the index of the next file entry as its value. Only a larger index is
      // followed, so the chain cannot loop, and its members end up in table order.
      const uint32_t next = natives[at].u.sym.n_value;
      if (next <= at || next >= total || natives[next].is_aux || natives[next].u.sym.n_sclass != C_FILE)
        break;
      at = next;
    }
  }

  // The limit is one above the highest section number and at least 1, so a number can be used
  // directly as an index, with slot 0 left empty.
  uint32_t limit = 1;
  for (kob_section *s = handle->sections; s; s = s->next)
    if (s->format_index > 0 && static_cast<uint32_t>(s->format_index) >= limit)
      limit = static_cast<uint32_t>(s->format_index) + 1;

  // One pass over the entries: the region of a file runs from its entry to
  // the next file entry; in it the first symbol of each section counts.
  std::vector<std::vector<coff_file_candidate>> per_section(limit);
  std::vector<uint32_t> last_file(limit, UINT32_MAX);
  size_t chain_at = 0;
  uint32_t current = UINT32_MAX;  // chain position of the current file
  for (uint32_t i = 0; i < total; i += 1 + coff_aux_available(data, i)) {
    const coff_syment &s = natives[i].u.sym;
    if (s.n_sclass == C_FILE) {
      current = UINT32_MAX;
      // The chain is in table order, so one forward position is enough to match it. A file entry
      // that is not on the chain leaves no current file, and its symbols are not counted for the
      // file before it.
      if (chain_at < chain.size() && chain[chain_at] == i) current = static_cast<uint32_t>(chain_at++);
      continue;
    }
    // Numbers of 0 and below stand for undefined, absolute and debugging symbols, which lie in no
    // section.
    if (current == UINT32_MAX || s.n_scnum <= 0 || static_cast<uint32_t>(s.n_scnum) >= limit) continue;
    const uint32_t number = static_cast<uint32_t>(s.n_scnum);
    if (last_file[number] == current) continue;
    last_file[number] = current;
    per_section[number].push_back({s.n_value, current});
  }

  size_t candidate_count = 0;
  for (auto &list : per_section) {
    std::sort(list.begin(), list.end(), [](const coff_file_candidate &a, const coff_file_candidate &b) {
      // Equal values are ordered by chain position, so that the last of them, which file_name_for
      // picks, belongs to the later file.
      return a.value != b.value ? a.value < b.value : a.position < b.position;
    });
    candidate_count += list.size();
  }
  auto *names = static_cast<const char **>(kob_alloc_array(handle, chain.size() + 1, sizeof(char *)));
  auto *starts = static_cast<uint32_t *>(kob_alloc_array(handle, limit + 1, sizeof(uint32_t)));
  auto *candidates = static_cast<coff_file_candidate *>(
      kob_alloc_array(handle, candidate_count + 1, sizeof(coff_file_candidate)));
  if (!names || !starts || !candidates) return false;
  for (size_t i = 0; i < chain.size(); i++) names[i] = natives[chain[i]].u.sym.n_name;
  uint32_t at = 0;
  for (uint32_t number = 0; number < limit; number++) {
    // The candidates of section n run from starts[n] up to starts[n + 1]. With two candidates in
    // section 1 and three in section 2, the starts are 0, 0, 2, 5; the final value closes the last
    // section.
    starts[number] = at;
    for (const auto &c : per_section[number]) candidates[at++] = c;
  }
  starts[limit] = at;
  index.first_name = first != UINT32_MAX ? natives[first].u.sym.n_name : nullptr;
  index.names = names;
  index.section_start = starts;
  index.candidates = candidates;
  index.section_limit = limit;
  // The flag is set last, so an index whose allocation failed is tried again by the next lookup.
  index.built = true;
  return true;
}

// The file whose first symbol in the section lies nearest at or below the
// target address; among equal distances the later file in the chain.
static const char *file_name_for(const coff_file_index &index, const kob_section *section,
                                 kob_vma target) {
  // The first file's name is the answer whenever the section has no candidate at or below the
  // target. It is null if the table has no file entry.
  const char *name = index.first_name;
  if (section->format_index <= 0 || static_cast<uint32_t>(section->format_index) >= index.section_limit)
    return name;
  const uint32_t number = static_cast<uint32_t>(section->format_index);
  const coff_file_candidate *begin = index.candidates + index.section_start[number];
  const coff_file_candidate *end = index.candidates + index.section_start[number + 1];
  const coff_file_candidate *found = std::upper_bound(
      begin, end, target, [](kob_vma t, const coff_file_candidate &c) { return t < c.value; });
  // The search finds the first candidate above the target, and the one before it is the answer.
  // With candidates at 0x100 and 0x200, target 0x180 finds 0x200 and takes the file at 0x100.
  if (found != begin) name = index.names[(found - 1)->position];
  return name;
}

// When set, line tables are walked entry by entry and no index is built or used.
bool coff_walk_line_tables = false;

namespace {
// Where a walk of a section's line table stands.
struct line_state {
  // The first table entry not yet passed, which is where the next walk goes on.
  unsigned index;
  const char *function;
  unsigned line_base;
  unsigned line;
  // The start of the last function passed in this walk, relative to the section; 0 if none was
  // passed.
  kob_vma last_function_value;
};
}  // namespace

// The first line of a function, on its ".bf" entry: after the function's
// own entries and an optional debugging entry.
static bool function_line_base(const coff_private *data, const kob_symbol *symbol, unsigned *base) {
  const coff_symbol *c = coff_symbol_from(symbol);
  const long at = c && c->native ? native_index(data, c->native) : -1;
  if (at < 0) return false;
  // Auxiliary entries must be stepped over with the clipped count, or the index could land on one
  // of them or behind the table.
  uint32_t next = static_cast<uint32_t>(at) + 1 + coff_aux_available(data, static_cast<uint32_t>(at));
  if (next < data->raw_syment_count && data->natives[next].u.sym.n_scnum == N_DEBUG)
    next += 1 + coff_aux_available(data, next);
  // On failure the caller's base is left untouched, so the walk and the index both carry on with
  // the base they had.
  if (next >= data->raw_syment_count || coff_aux_available(data, next) < 1) return false;
  *base = kob_get_be16(data->natives[next + 1].u.aux + 4);
  return true;
}

// Walks the table from the state's index until an entry lies beyond the
// offset.
static void walk_lines(const coff_private *data, const kob_section *section, kob_vma offset,
                       line_state &state) {
  const kob_line_entry *lines = section->lines;
  unsigned i = state.index;
  for (; i < section->line_count; i++) {
    const kob_line_entry &entry = lines[i];
    // A record with number 0 does not give a line but names the function to which the following
    // records belong.
    if (entry.line_number == 0) {
      const kob_symbol *symbol = entry.u.symbol;
      if (!symbol) continue;
      // Function records stop the walk by their symbol's value, and line records by their offset.
      // Both are relative to the section, like the offset looked for.
      if (symbol->value > offset) break;
      state.function = symbol->name;
      state.last_function_value = symbol->value;
      if (function_line_base(data, symbol, &state.line_base)) state.line = state.line_base;
    } else {
      if (entry.u.offset > offset) break;
      state.line = entry.line_number + state.line_base - 1;
    }
  }
  state.index = i;
}

// Builds the index of a table whose entries lie in address order; null for
// any other table, which is walked instead.
static coff_line_index *build_line_index(kob *handle, const kob_section *section) {
  const coff_private *data = coff_data(handle);
  const unsigned count = section->line_count;
  const kob_line_entry *lines = section->lines;
  kob_vma previous = 0;
  for (unsigned i = 0; i < count; i++) {
    const kob_line_entry &entry = lines[i];
    if (entry.line_number == 0 && !entry.u.symbol) continue;
    const kob_vma key = entry.line_number == 0 ? entry.u.symbol->value : entry.u.offset;
    // The binary search needs keys that never fall; equal ones are fine. A single entry out of
    // order rejects the table, and null sends the caller to walk_lines, as does a failed
    // allocation further down.
    if (key < previous) return nullptr;
    previous = key;
  }
  auto *index = static_cast<coff_line_index *>(kob_alloc(handle, sizeof(coff_line_index)));
  if (!index) return nullptr;
  // The extra slot describes a walk that passes every entry and stops behind the last.
  const size_t slots = static_cast<size_t>(count) + 1;
  index->keys = static_cast<kob_vma *>(kob_alloc_array(handle, slots, sizeof(kob_vma)));
  index->last_function = static_cast<int32_t *>(kob_alloc_array(handle, slots, sizeof(int32_t)));
  index->last_line = static_cast<int32_t *>(kob_alloc_array(handle, slots, sizeof(int32_t)));
  index->line_base = static_cast<unsigned *>(kob_alloc_array(handle, slots, sizeof(unsigned)));
  index->line_value = static_cast<unsigned *>(kob_alloc_array(handle, slots, sizeof(unsigned)));
  if (!index->keys || !index->last_function || !index->last_line || !index->line_base ||
      !index->line_value)
    return nullptr;
  int32_t last_function = -1, last_line = -1;
  unsigned base = 0;
  previous = 0;
  for (unsigned i = 0; i < count; i++) {
    // Each slot records the state before its own entry takes effect, since a walk that stops at
    // entry i has passed only the ones before it.
    index->last_function[i] = last_function;
    index->last_line[i] = last_line;
    index->line_base[i] = base;
    index->line_value[i] = 0;
    const kob_line_entry &entry = lines[i];
    if (entry.line_number == 0) {
      // A record without a symbol never stops a walk and changes nothing.
      index->keys[i] = previous;
      if (!entry.u.symbol) continue;
      index->keys[i] = previous = entry.u.symbol->value;
      last_function = static_cast<int32_t>(i);
      // Without a first line the function entry counts as a function but not as a line, and the
      // base of the function before it stays in force.
      if (function_line_base(data, entry.u.symbol, &base)) {
        index->line_value[i] = base;
        last_line = static_cast<int32_t>(i);
      }
    } else {
      index->keys[i] = previous = entry.u.offset;
      index->line_value[i] = entry.line_number + base - 1;
      last_line = static_cast<int32_t>(i);
    }
  }
  index->last_function[count] = last_function;
  index->last_line[count] = last_line;
  index->line_base[count] = base;
  index->line_value[count] = 0;
  return index;
}

// The walk's result by binary search: the walk from the state's index
// stops at the first entry whose key lies beyond the offset, and ends with
// what the index recorded for that point, taking from the entries it passed
// only what lies at or after its start.
static void search_lines(const kob_section *section, const coff_line_index *index, kob_vma offset,
                         line_state &state) {
  const unsigned count = section->line_count;
  // Take a function at offset 0 with base 10, then number 2 at offset 4 and number 3 at offset 8.
  // Offset 5 stops at entry 2; last_line there is 1, whose value is 2 + 10 - 1 = 11.
  const kob_vma *found = std::upper_bound(index->keys, index->keys + count, offset);
  unsigned stop = static_cast<unsigned>(found - index->keys);
  if (stop < state.index) stop = state.index;
  const int32_t start = static_cast<int32_t>(state.index);
  const int32_t function = index->last_function[stop];
  // A function passed before the start is already in the state of a resumed lookup and is left
  // alone. last_function_value then stays 0, just as it would after a walk.
  if (function >= start) {
    const kob_symbol *symbol = section->lines[function].u.symbol;
    state.function = symbol->name;
    state.last_function_value = symbol->value;
  }
  const int32_t line = index->last_line[stop];
  if (line >= start) state.line = index->line_value[line];
  state.line_base = index->line_base[stop];
  state.index = stop;
}

bool coff_find_nearest_line(kob *handle, kob_section *section, kob_symbol **symbols,
                            kob_vma offset, const char **file, const char **function,
                            unsigned *line) {
  coff_private *data = handle->target->flavour == KOB_FLAVOUR_COFF ? coff_data(handle) : nullptr;
  if (data) {
    bool found = false;
    // Stabs are asked first, then DWARF, and COFF's own line numbers last. A false result here is
    // an error and ends the lookup, while true without found means only that the stabs had no
    // answer.
    if (!kob_stabs_find_source_line(handle, symbols, section, offset, &found, file, function, line,
                                    &data->stabs_state))
      return false;
    if (found) return true;
    if (kob_dwarf_lookup_line(handle, section, symbols, offset, file, function, line, 0,
                              &data->dwarf_info))
      return true;
  }
  *file = nullptr;
  *function = nullptr;
  *line = 0;
  // The symbol table must have been loaded before, as nothing here loads it. Without it the caller
  // gets false, with the results cleared.
  if (!data || !data->natives) return false;

  // A failed index costs only the file name; function and line are still looked up.
  if (build_file_index(handle))
    *file = file_name_for(data->file_index, section, offset + section->vma);

  auto *cache = static_cast<coff_section_cache *>(section->format_data);
  // A cache is made only for a section of this handle. If there is none, also because memory ran
  // out, the lookup still works, but it starts at the first entry and walks the table.
  if (!cache && section->owner == handle) {
    cache = static_cast<coff_section_cache *>(kob_alloc_zeroed(handle, sizeof(coff_section_cache)));
    section->format_data = cache;
  }
  line_state state;
  state.index = 0;
  state.function = nullptr;
  state.line_base = 0;
  state.line = 0;
  state.last_function_value = 0;
  // A lookup at or after the last one goes on from where that one stopped;
  // it knows the function and the line base, not the line.
  if (cache && cache->index > 0 && cache->offset <= offset) {
    state.index = cache->index;
    state.function = cache->function;
    state.line_base = cache->line_base;
  }

  if (section->lines) {
    const coff_line_index *index = nullptr;
    if (cache && !coff_walk_line_tables) {
      // The attempt is remembered apart from its result, so a table that cannot be indexed is not
      // examined again at every lookup.
      if (!cache->index_tried) {
        cache->index_tried = true;
        cache->line_index = build_line_index(handle, section);
      }
      index = cache->line_index;
    }
    if (index)
      search_lines(section, index, offset, state);
    else
      walk_lines(data, section, offset, state);
    // Behind the last entry nothing tells where the function ends, so it is given up more than
    // 0x100 bytes after its start. For a function at 0x400, offset 0x500 still belongs to it and
    // 0x520 does not.
    if (state.index == section->line_count && state.last_function_value != 0 &&
        offset - state.last_function_value > 0x100) {
      state.function = nullptr;
      state.line = 0;
    }
  }
  *function = state.function;
  *line = state.line;

  if (cache) {
    // The offset and the state are saved together, since the next lookup may resume from this
    // index only when its own offset is not smaller.
    cache->offset = offset;
    cache->index = state.index;
    cache->function = state.function;
    cache->line_base = state.line_base;
  }
  return true;
}

bool coff_find_inliner_info(kob *handle, const char **file, const char **function, unsigned *line) {
  coff_private *data = coff_data(handle);
  // The call works on the same dwarf_info that coff_find_nearest_line hands to the DWARF lookup,
  // so it follows on from a lookup made through this handle.
  if (data) return kob_dwarf_inline_caller(handle, file, function, line, &data->dwarf_info);
  kob_set_error(KOB_ERR_INVALID_OPERATION);
  return false;
}
