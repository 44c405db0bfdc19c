// The symbol tables of a 68k ELF file (.symtab and .dynsym), their symbol
// versions, and the symbol listing's line for an ELF symbol.
#include <cstring>

#include "kob/elf_format.h"
#include "support/text_output.h"
#include "kob/internal.h"

namespace {

// Entries of a table of fixed-size records: the whole entries its size
// holds, after a word about a size or an entry size that does not fit.
uint32_t table_entries(kob *handle, const elf_section_record &r, uint32_t entry_size) {
  const elf_section_header &h = r.header;
  if (h.entsize != entry_size && h.entsize != 0)
    kob_diagnostic(_("%B: warning: section %s has entries of %lu bytes, not %u"), handle, r.name,
                   static_cast<unsigned long>(h.entsize), entry_size);
  if (h.size % entry_size != 0)
    kob_diagnostic(_("%B: warning: section %s is %lu bytes long, not a multiple of its entry "
                     "size %u"),
                   handle, r.name, static_cast<unsigned long>(h.size), entry_size);
  // The division rounds down, so a 40-byte section with 16-byte entries gives 2 and its last 8
  // bytes are ignored. A differing entry size in the header only earns a warning, since the
  // callers step through the table by their own fixed record size.
  return h.size / entry_size;
}

// The bytes of a table section, or null after a diagnostic.
const uint8_t *table_bytes(kob *handle, const elf_section_record &r, uint64_t size) {
  // An empty table gives null with no diagnostic and no error code, so a caller that must tell
  // empty from unreadable has to look at the size itself.
  if (size == 0) return nullptr;
  // A section of this type takes no space in the file, so its offset leads to no bytes of its own
  // and must not be read.
  if (r.header.type == SHT_NOBITS) {
    kob_diagnostic(_("%B: warning: section %s holds no bytes in the file"), handle, r.name);
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  const uint8_t *bytes = elf_read_block(handle, r.header.offset, size, true);
  if (!bytes)
    kob_diagnostic(_("%B: warning: section %s cannot be read: %s"), handle, r.name,
                   kob_error_text(kob_get_error()));
  return bytes;
}

// Turns one symbol entry into a kob_symbol.
struct symbol_maker {
  kob *handle;
  elf_private *data;
  bool dynamic;
  uint32_t strtab;
  // Runs parallel to the symbol table: word i belongs to symbol i. Entries at or past
  // extended_count count as absent.
  const uint8_t *extended;  // SHT_SYMTAB_SHNDX entries, or null
  uint32_t extended_count;
  // One report of each kind per table, because elf_load_symbols builds a fresh maker for every
  // table it reads.
  bool told_name, told_section;

  // Fills one symbol from a whole big-endian entry. The section is settled first, because the
  // value, the global flag and a section symbol's name all depend on it. The version is left
  // alone; elf_load_symbols stores it afterwards.
  void make(elf_symbol *s, const uint8_t *entry, uint32_t index) {
    const uint32_t name_offset = kob_get_be32(entry);
    const kob_vma value = kob_get_be32(entry + 4);
    const kob_vma size = kob_get_be32(entry + 8);
    const uint8_t info = entry[12];
    const uint8_t other = entry[13];
    uint32_t shndx = kob_get_be16(entry + 14);
    bool extended_index = false;
    if (shndx == SHN_XINDEX) {
      if (extended && index < extended_count) {
        shndx = kob_get_be32(extended + size_t{index} * 4);
        // Remembers that the index came from the extended table, where the reserved numbers are
        // ordinary ones. Without it a real section 0xfff1 would be taken for the absolute section.
        extended_index = true;
      } else {
        tell_section(index, shndx);
        // Steers the symbol into the reserved-index branch below, which makes it absolute without
        // reporting it a second time.
        shndx = SHN_ABS;
      }
    }
    s->base.owner = handle;
    s->info = info;
    s->other = other;
    s->size = size;
    s->base.value = value;

    const uint8_t bind = info >> 4;
    const uint8_t type = info & 15;
    kob_section *section = nullptr;
    if (shndx == SHN_UNDEF && !extended_index) {
      section = &kob_und_section;
    } else if (shndx == SHN_COMMON && !extended_index) {
      section = &kob_com_section;
      // A common symbol's value is its size; its alignment goes in the size
      // column, as ELF tools show it.
      s->base.value = size;
      // Both locals still hold what the entry said, so a common symbol with value 4 and size 100
      // ends up with value 100 and size 4.
      s->size = value;
    } else if (!extended_index && shndx >= SHN_LORESERVE) {
      section = &kob_abs_section;
    } else if ((section = elf_section_of_index(handle, shndx)) != nullptr) {
      // A relocatable file's symbols hold offsets in their sections, which
      // start at the sections' own addresses; the others hold addresses.
      const kob_vma start = data->header.type == ET_REL ? data->sections[shndx].header.addr : 0;
      // The stored value is an offset from the section's vma: in an executable, address 0x2010 in
      // a section at 0x2000 becomes 0x10. The header's address is read only once
      // elf_section_of_index has found a section for this index.
      s->base.value = value + start - section->vma;
    } else {
      tell_section(index, shndx);
      section = &kob_abs_section;
    }
    s->base.section = section;

    // Undefined and common symbols that are neither local nor weak get no binding flag at all;
    // SYM_GLOBAL is kept for symbols that have a definition.
    const bool defined = !kob_is_und_section(section) && !kob_is_com_section(section);
    uint32_t flags = 0;
    switch (bind) {
      case STB_LOCAL: flags |= SYM_LOCAL; break;
      case STB_WEAK: flags |= SYM_WEAK; break;
      default:
        if (defined) flags |= SYM_GLOBAL;
        break;
    }
    switch (type) {
      case STT_FUNC:
      case STT_GNU_IFUNC: flags |= SYM_FUNCTION; break;
      case STT_OBJECT:
      case STT_COMMON:
      case STT_TLS: flags |= SYM_OBJECT; break;
      case STT_FILE: flags |= SYM_FILE | SYM_DEBUGGING; break;
      case STT_SECTION: flags |= SYM_SECTION | SYM_DEBUGGING; break;
      default: break;
    }
    if (dynamic) flags |= SYM_DYNAMIC;
    s->base.flags = flags;

    // Offset 0 means no name in ELF, so nameless symbols never touch the string table and cause no
    // report when that table is bad.
    const char *name = name_offset ? elf_string_at(handle, strtab, name_offset) : "";
    if (!name) {
      if (!told_name)
        kob_diagnostic(_("%B: warning: symbol %u has a name offset 0x%lx past its string table "
                         "(later ones are not reported)"),
                       handle, index, static_cast<unsigned long>(name_offset));
      told_name = true;
      // The section-symbol test below reads name[0], so null has to be replaced before it.
      name = "";
    }
    // A section symbol goes by its section's name.
    if (type == STT_SECTION && !name[0] && section->name && section->owner == handle)
      name = section->name;
    s->base.name = name;
  }

  void tell_section(uint32_t index, uint32_t shndx) {
    if (!told_section)
      kob_diagnostic(_("%B: warning: symbol %u has section index %lu, which names no section "
                       "(later ones are not reported)"),
                     handle, index, static_cast<unsigned long>(shndx));
    told_section = true;
  }
};

}  // namespace

// Reads a table on the first call and hands out the same result afterwards. Null means that there
// is no such table or that it could not be loaded; a table without symbols is a success with a
// count of 0.
elf_symbol_table *elf_load_symbols(kob *handle, bool dynamic) {
  elf_private *data = elf_data(handle);
  if (!data) return nullptr;
  elf_symbol_table &table = dynamic ? data->dynamics : data->statics;
  // Later calls repeat the first outcome without reading again, so the diagnostics appear once.
  if (table.tried) return table.failed || !table.header_index ? nullptr : &table;
  table.tried = true;
  if (!table.header_index) return nullptr;
  const elf_section_record &r = data->sections[table.header_index];
  const uint32_t entries = table_entries(handle, r, ELF_SYMBOL_SIZE);
  // Failure is assumed until the work is done, so each early return below leaves the table marked
  // as failed.
  table.failed = true;
  // Entry 0 of an ELF symbol table is a reserved null symbol, so one entry means as little as
  // none. The single zeroed pointer is the list's terminator.
  if (entries <= 1) {
    table.failed = false;
    table.pointers = static_cast<kob_symbol **>(kob_alloc_zeroed(handle, sizeof(kob_symbol *)));
    return table.pointers ? &table : nullptr;
  }
  const uint8_t *raw = table_bytes(handle, r, uint64_t{entries} * ELF_SYMBOL_SIZE);
  if (!raw) return nullptr;

  symbol_maker maker{handle, data, dynamic, r.header.link, nullptr, 0, false, false};
  // This only warns. Loading goes on with the same link, and names that cannot be found become
  // empty in make.
  if (r.header.link == 0 || r.header.link >= data->section_count ||
      data->sections[r.header.link].header.type != SHT_STRTAB)
    kob_diagnostic(_("%B: warning: symbol table %s names section %lu as its string table, which "
                     "is not one"),
                   handle, r.name, static_cast<unsigned long>(r.header.link));
  const uint32_t shndx_index = dynamic ? data->dynsym_shndx_index : data->symtab_shndx_index;
  if (shndx_index) {
    const elf_section_record &x = data->sections[shndx_index];
    maker.extended_count = x.header.size / 4;
    // Words beyond the last symbol are of no use, and a shorter table is allowed: symbols past its
    // end are reported and made absolute.
    if (maker.extended_count > entries) maker.extended_count = entries;
    maker.extended = table_bytes(handle, x, uint64_t{maker.extended_count} * 4);
    if (!maker.extended) maker.extended_count = 0;
  }

  // The null entry is left out and the pointer list has one more slot for its terminator: 5
  // entries give 4 symbols and 5 pointers.
  table.count = entries - 1;
  table.symbols =
      static_cast<elf_symbol *>(kob_zalloc_array(handle, table.count, sizeof(elf_symbol)));
  table.pointers = static_cast<kob_symbol **>(
      kob_zalloc_array(handle, size_t{table.count} + 1, sizeof(kob_symbol *)));
  if (!table.symbols || !table.pointers) return nullptr;
  // Versions have to be loaded before the loop, which copies each symbol's number. Only the
  // dynamic table has them.
  const bool versions = dynamic && elf_load_versions(handle);
  for (uint32_t i = 1; i < entries; i++) {
    elf_symbol *s = &table.symbols[i - 1];
    maker.make(s, raw + size_t{i} * ELF_SYMBOL_SIZE, i);
    // The version array counts the null entry as the symbol table does, so it is indexed by i
    // while the symbol itself sits at i - 1.
    if (versions && i < data->versym_count) s->version = data->versym[i];
    // elf_print_symbol casts this pointer back to elf_symbol, so base has to stay at the start of
    // that type.
    table.pointers[i - 1] = &s->base;
  }
  table.failed = false;
  return &table;
}

// The array needs room for the count and a null terminator, which is what symbols_size measures.
// Without a usable table only the terminator is written and the answer is 0.
static int32_t fill_symbols(kob *handle, bool dynamic, kob_symbol **array) {
  elf_symbol_table *table = elf_load_symbols(handle, dynamic);
  const uint32_t count = table ? table->count : 0;
  for (uint32_t i = 0; i < count; i++) array[i] = table->pointers[i];
  array[count] = nullptr;
  return static_cast<int32_t>(count);
}

static int32_t symbols_size(kob *handle, bool dynamic) {
  elf_symbol_table *table = elf_load_symbols(handle, dynamic);
  const uint64_t bytes = (uint64_t{table ? table->count : 0} + 1) * sizeof(kob_symbol *);
  // The size is worked out in 64 bits and checked before narrowing, because a wrapped result could
  // look like the -1 that signals an error.
  if (bytes > INT32_MAX) {
    kob_set_error(KOB_ERR_FILE_TOO_BIG);
    return -1;
  }
  return static_cast<int32_t>(bytes);
}

// A table that cannot be read has been reported; the listings go on as if
// it held no symbols.
int32_t elf_symtab_size(kob *handle) { return symbols_size(handle, false); }
int32_t elf_read_symtab(kob *handle, kob_symbol **array) {
  return fill_symbols(handle, false, array);
}

int32_t elf_dynamic_symtab_size(kob *handle) {
  elf_private *data = elf_data(handle);
  // A file flagged DYNAMIC that lacks a dynamic symbol table is not an error: it gets the size of
  // an empty list. Only a file with neither is refused.
  if (!data || (!data->dynamics.header_index && !(handle->flags & DYNAMIC))) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return -1;
  }
  return symbols_size(handle, true);
}

int32_t elf_read_dynamic_symtab(kob *handle, kob_symbol **array) {
  return fill_symbols(handle, true, array);
}

// The symbol starts zeroed, without name, section or flags, and belongs to no table.
// elf_print_symbol copes with a null name or section.
kob_symbol *elf_new_symbol(kob *handle) {
  auto *s = static_cast<elf_symbol *>(kob_alloc_zeroed(handle, sizeof(elf_symbol)));
  if (!s) return nullptr;
  s->base.owner = handle;
  return &s->base;
}

// ---- symbol versions --------------------------------------------------------

namespace {

// The version records are chains whose "next" offsets are relative to each
// record; a walk takes at most as many steps as records fit in the section,
// so that a loop in a chain ends.
void read_definitions(kob *handle, elf_private *data, const char **names) {
  // Reads the versions this file defines and enters each one's first name under its number in
  // names, which read_requirements then adds to.
  const elf_section_record &r = data->sections[data->verdef_index];
  const uint32_t size = r.header.size;
  const uint8_t *bytes = table_bytes(handle, r, size);
  if (!bytes) return;
  const uint32_t limit = size / 20;
  data->definitions = static_cast<elf_version_definition *>(
      kob_zalloc_array(handle, limit ? limit : 1, sizeof(elf_version_definition)));
  if (!data->definitions) return;
  uint32_t at = 0;
  // A limit above 0 means that size is at least 20, so size - 20 cannot wrap here. The same limit
  // keeps definition_count inside the array.
  for (uint32_t n = 0; n < limit && at <= size - 20; n++) {
    const uint8_t *d = bytes + at;
    elf_version_definition &def = data->definitions[data->definition_count++];
    def.flags = static_cast<uint16_t>(kob_get_be16(d + 2));
    def.index = static_cast<uint16_t>(kob_get_be16(d + 4));
    const uint32_t aux_count = kob_get_be16(d + 6);
    def.hash = kob_get_be32(d + 8);
    const uint32_t aux = kob_get_be32(d + 12);
    const uint32_t next = kob_get_be32(d + 16);
    // The names of the definition, each in an auxiliary record.
    const uint32_t room = aux_count < size / 8 ? aux_count : size / 8;
    def.names =
        static_cast<const char **>(kob_zalloc_array(handle, room ? room : 1, sizeof(char *)));
    // Kept in 64 bits so that a huge offset fails the bounds test instead of wrapping round to a
    // small one.
    uint64_t a = uint64_t{at} + aux;
    for (uint32_t k = 0; def.names && k < room && a + 8 <= size; k++) {
      const char *name = elf_string_at(handle, r.header.link, kob_get_be32(bytes + a));
      def.names[def.name_count++] = name ? name : "<corrupt>";
      const uint32_t aux_next = kob_get_be32(bytes + a + 4);
      if (aux_next == 0) break;
      a += aux_next;
    }
    // The names table ends at VERSYM_VERSION, so a larger index is kept in the definition but not
    // entered. The first name is the version's own; any others are the versions it builds on.
    if (def.index <= VERSYM_VERSION && def.name_count > 0 && !names[def.index])
      names[def.index] = def.names[0];
    // Comparing with what is left of the section keeps the addition below from overflowing.
    if (next == 0 || next > size - at) break;
    at += next;
  }
}

void read_requirements(kob *handle, elf_private *data, const char **names) {
  // Walks the versions needed from other files, one record per file with a chain of 16-byte
  // entries for its versions. The bounds work as in read_definitions.
  const elf_section_record &r = data->sections[data->verneed_index];
  const uint32_t size = r.header.size;
  const uint8_t *bytes = table_bytes(handle, r, size);
  if (!bytes) return;
  const uint32_t limit = size / 16;
  data->requirements = static_cast<elf_version_requirement *>(
      kob_zalloc_array(handle, limit ? limit : 1, sizeof(elf_version_requirement)));
  if (!data->requirements) return;
  uint32_t at = 0;
  for (uint32_t n = 0; n < limit && at <= size - 16; n++) {
    const uint8_t *v = bytes + at;
    elf_version_requirement &req = data->requirements[data->requirement_count++];
    const uint32_t aux_count = kob_get_be16(v + 2);
    const char *file = elf_string_at(handle, r.header.link, kob_get_be32(v + 4));
    req.file = file ? file : "<corrupt>";
    const uint32_t aux = kob_get_be32(v + 8);
    const uint32_t next = kob_get_be32(v + 12);
    const uint32_t room = aux_count < size / 16 ? aux_count : size / 16;
    req.entries = static_cast<elf_version_needed_entry *>(
        kob_zalloc_array(handle, room ? room : 1, sizeof(elf_version_needed_entry)));
    uint64_t a = uint64_t{at} + aux;
    for (uint32_t k = 0; req.entries && k < room && a + 16 <= size; k++) {
      elf_version_needed_entry &e = req.entries[req.entry_count++];
      e.hash = kob_get_be32(bytes + a);
      e.flags = static_cast<uint16_t>(kob_get_be16(bytes + a + 4));
      e.other = static_cast<uint16_t>(kob_get_be16(bytes + a + 6));
      const char *name = elf_string_at(handle, r.header.link, kob_get_be32(bytes + a + 8));
      e.name = name ? name : "<corrupt>";
      // Masking drops the hidden bit and keeps the index inside names: 0x8003 becomes 3. A number
      // that already has a name keeps it, so definitions win over requirements.
      const uint16_t index = e.other & VERSYM_VERSION;
      if (!names[index]) names[index] = e.name;
      const uint32_t aux_next = kob_get_be32(bytes + a + 12);
      if (aux_next == 0) break;
      a += aux_next;
    }
    if (next == 0 || next > size - at) break;
    at += next;
  }
}

}  // namespace

// True means that the name table was built, even if a chain was cut short or the per-symbol
// numbers could not be read. The outcome of the first call stands for later ones.
bool elf_load_versions(kob *handle) {
  elf_private *data = elf_data(handle);
  if (!data) return false;
  if (!data->versions_tried) {
    data->versions_tried = true;
    if (!data->verdef_index && !data->verneed_index) return false;
    // One slot for every number the mask can yield, which lets elf_version_name_of index without a
    // range check.
    auto names = static_cast<const char **>(
        kob_zalloc_array(handle, size_t{VERSYM_VERSION} + 1, sizeof(char *)));
    if (!names) return false;
    if (data->verdef_index) read_definitions(handle, data, names);
    if (data->verneed_index) read_requirements(handle, data, names);
    data->version_names = names;
    if (data->versym_index) {
      const elf_section_record &r = data->sections[data->versym_index];
      const uint32_t entries = r.header.size / 2;
      const uint8_t *bytes = table_bytes(handle, r, uint64_t{entries} * 2);
      if (bytes) {
        data->versym = static_cast<uint16_t *>(kob_zalloc_array(handle, entries ? entries : 1, 2));
        if (data->versym) {
          // The count is set only once the array exists, so a reader that checks it never reaches
          // a null array.
          data->versym_count = entries;
          for (uint32_t i = 0; i < entries; i++)
            data->versym[i] = static_cast<uint16_t>(kob_get_be16(bytes + size_t{i} * 2));
        }
      }
    }
  }
  return data->version_names != nullptr;
}

// Loads nothing itself: until elf_load_versions has succeeded the answer is null, as it is for a
// number no record named.
const char *elf_version_name_of(kob *handle, uint16_t index) {
  elf_private *data = elf_data(handle);
  if (!data || !data->version_names) return nullptr;
  index &= VERSYM_VERSION;
  return data->version_names[index];
}

// ---- printing -----------------------------------------------------------------

void elf_print_symbol(kob *handle, FILE *stream, kob_symbol *symbol, kob_print_symbol_style style) {
  stream_text out(stream);
  // The section's own symbol is a generic one, not an ELF entry.
  auto *s = reinterpret_cast<elf_symbol *>(symbol);
  const char *name = symbol->name ? symbol->name : "";
  switch (style) {
    case KOB_PRINT_SYMBOL_NAME: out->put(name); return;
    case KOB_PRINT_SYMBOL_MORE:
      out->put("elf ");
      out->put_hex(static_cast<unsigned long>(s->size), 8);
      out->put(' ');
      out->put_hex(unsigned{s->other}, 2);
      return;
    case KOB_PRINT_SYMBOL_ALL: break;
  }
  kob_put_symbol_value_flags(*out, symbol);
  const char *section_name =
      symbol->section && symbol->section->name ? symbol->section->name : "*ABS*";
  out->put(' ');
  out->put(section_name);
  out->put('\t');
  out->put_hex(static_cast<unsigned long>(s->size), 8);

  elf_private *data = elf_data(handle);
  if (data && data->versym_index && elf_load_versions(handle)) {
    // Number 0 leaves the version empty, and the padding below still prints a blank column, so the
    // lines stay aligned.
    const uint16_t number = s->version & VERSYM_VERSION;
    const char *version = "";
    // Number 1 is the file's base version unless its first definition lacks the base flag; in that
    // case 1 is looked up like any other number.
    if (number == 1 && (data->definition_count == 0 || (data->definitions[0].flags & VER_FLG_BASE)))
      version = "Base";
    else if (number >= 1)
      version =
          elf_version_name_of(handle, number) ? elf_version_name_of(handle, number) : "<corrupt>";
    if (s->version & VERSYM_HIDDEN) {
      out->put(" (");
      out->put(version);
      out->put(')');
      // Both forms fill 13 columns. A hidden "V1" takes 2 + 2 + 1 characters and 8 spaces; the
      // other form is two spaces and a field of 11.
      for (int pad = 10 - static_cast<int>(strlen(version)); pad > 0; pad--) out->put(' ');
    } else {
      out->put("  ");
      out->put_padded(version, -11);
    }
  }

  // The whole byte is compared, not just its visibility bits, so 0x82 prints as a hex number and
  // not as .hidden.
  switch (s->other) {
    case STV_DEFAULT: break;
    case STV_INTERNAL: out->put(" .internal"); break;
    case STV_HIDDEN: out->put(" .hidden"); break;
    case STV_PROTECTED: out->put(" .protected"); break;
    default:
      out->put(" 0x");
      out->put_hex(unsigned{s->other}, 2);
      break;
  }
  out->put(' ');
  out->put(name);
}
