// Relocations of a 68k ELF file: the relocation types of the 68k psABI, the
// relocation sections folded into the sections they apply to, and the
// dynamic relocations of executables and shared objects.
#include <cstring>

#include "kob/elf_format.h"
#include "kob/internal.h"

namespace {

// Relocations that only a link can compute (a GOT or PLT entry, a thread
// pointer offset, a run-time fix-up) leave the field as it is when a
// debugging section is relocated for reading.
kob_reloc_status leave_field(kob *, kob_reloc *, kob_symbol *, void *, kob_section *, kob *,
                             const char **) {
  // Reporting success without touching the data lets the remaining relocations of the section be
  // applied.
  return RELOC_OK;
}

// One line of the table from which both howto tables and the type names are made.
struct type_row {
  uint32_t type;
  const char *name;
  // In the rows below 0 goes with 8 bits, 1 with 16, 2 with 32, and 3 with no field at all.
  int32_t size;  // the howto's field size code
  uint32_t bits;
  bool pc_relative;
  bool computed;  // the value is S + A (- P) without a link
};

// A row's position must equal its type number, without gaps, because the lookups index the table
// by type and do not search it.
constexpr type_row m68k_types[] = {
    {0, "R_68K_NONE", 3, 0, false, true},
    {1, "R_68K_32", 2, 32, false, true},
    {2, "R_68K_16", 1, 16, false, true},
    {3, "R_68K_8", 0, 8, false, true},
    {4, "R_68K_PC32", 2, 32, true, true},
    {5, "R_68K_PC16", 1, 16, true, true},
    {6, "R_68K_PC8", 0, 8, true, true},
    {7, "R_68K_GOT32", 2, 32, true, false},
    {8, "R_68K_GOT16", 1, 16, true, false},
    {9, "R_68K_GOT8", 0, 8, true, false},
    {10, "R_68K_GOT32O", 2, 32, false, false},
    {11, "R_68K_GOT16O", 1, 16, false, false},
    {12, "R_68K_GOT8O", 0, 8, false, false},
    {13, "R_68K_PLT32", 2, 32, true, false},
    {14, "R_68K_PLT16", 1, 16, true, false},
    {15, "R_68K_PLT8", 0, 8, true, false},
    {16, "R_68K_PLT32O", 2, 32, false, false},
    {17, "R_68K_PLT16O", 1, 16, false, false},
    {18, "R_68K_PLT8O", 0, 8, false, false},
    {19, "R_68K_COPY", 2, 32, false, false},
    {20, "R_68K_GLOB_DAT", 2, 32, false, false},
    {21, "R_68K_JMP_SLOT", 2, 32, false, false},
    {22, "R_68K_RELATIVE", 2, 32, false, false},
    {23, "R_68K_GNU_VTINHERIT", 3, 0, false, false},
    {24, "R_68K_GNU_VTENTRY", 3, 0, false, false},
    {25, "R_68K_TLS_GD32", 2, 32, false, false},
    {26, "R_68K_TLS_GD16", 1, 16, false, false},
    {27, "R_68K_TLS_GD8", 0, 8, false, false},
    {28, "R_68K_TLS_LDM32", 2, 32, false, false},
    {29, "R_68K_TLS_LDM16", 1, 16, false, false},
    {30, "R_68K_TLS_LDM8", 0, 8, false, false},
    {31, "R_68K_TLS_LDO32", 2, 32, false, false},
    {32, "R_68K_TLS_LDO16", 1, 16, false, false},
    {33, "R_68K_TLS_LDO8", 0, 8, false, false},
    {34, "R_68K_TLS_IE32", 2, 32, false, false},
    {35, "R_68K_TLS_IE16", 1, 16, false, false},
    {36, "R_68K_TLS_IE8", 0, 8, false, false},
    {37, "R_68K_TLS_LE32", 2, 32, false, false},
    {38, "R_68K_TLS_LE16", 1, 16, false, false},
    {39, "R_68K_TLS_LE8", 0, 8, false, false},
    {40, "R_68K_TLS_DTPMOD32", 2, 32, false, false},
    // The offset of a variable in its module's thread-local block: what
    // debugging information records for a thread-local variable.
    {41, "R_68K_TLS_DTPREL32", 2, 32, false, true},
    {42, "R_68K_TLS_TPREL32", 2, 32, false, false},
};
constexpr size_t type_count = sizeof m68k_types / sizeof m68k_types[0];

// 8 bits give 0xff, 16 give 0xffff and 0 bits give an empty mask. The 32-bit case is separate, so
// that no shift by the full width happens should kob_vma be 32 bits wide.
constexpr kob_vma mask_of(uint32_t bits) {
  return bits >= 32 ? 0xffffffffu : (kob_vma{1} << bits) - 1;
}

// With RELA records the addend is in the record and the field's old
// contents do not count; with REL records the addend is the field.
constexpr reloc_howto howto_of(const type_row &row, bool addend_in_field) {
  const kob_vma mask = mask_of(row.bits);
  kob_overflow_check check = OVERFLOW_DONT;
  // Only narrow fields computed here are checked. R_68K_PC16 holds a signed distance and R_68K_16
  // may hold a signed or an unsigned value, hence the two checks; a 32-bit field takes any 32-bit
  // result.
  if (row.computed && row.bits && row.bits < 32)
    check = row.pc_relative ? OVERFLOW_SIGNED : OVERFLOW_BITFIELD;
  // The values are positional and must follow the order of reloc_howto's fields. The hook is set
  // just for types that cannot be computed without a link.
  return reloc_howto{row.type,
                     0,
                     row.size,
                     row.bits,
                     row.pc_relative,
                     0,
                     check,
                     row.computed ? nullptr : leave_field,
                     row.name,
                     addend_in_field,
                     addend_in_field ? mask : 0,
                     mask,
                     row.pc_relative};
}

// Fills its rows in a constant expression, so the finished tables need no set-up at run time and
// no handle. The parameter chooses where the addend comes from.
template <bool in_field>
struct howto_table {
  reloc_howto rows[type_count];
  constexpr howto_table() : rows{} {
    for (size_t i = 0; i < type_count; i++) rows[i] = howto_of(m68k_types[i], in_field);
  }
};

constexpr howto_table<false> rela_howtos;
constexpr howto_table<true> rel_howtos;

// Known types share the constant tables among all handles, while unknown ones get a record from
// this handle's pool. Null means that memory ran out.
const reloc_howto *howto_of_type(kob *handle, uint32_t type, bool rela) {
  if (type < type_count) return rela ? &rela_howtos.rows[type] : &rel_howtos.rows[type];
  // An unknown type is listed by its number and changes nothing.
  elf_private *data = elf_data(handle);
  if (!data->unknown_howtos) {
    // The slots are created at the first unknown type. There are 256 because make_relocs passes
    // the low 8 bits of the info word as the type.
    data->unknown_howtos =
        static_cast<const reloc_howto **>(kob_zalloc_array(handle, 256, sizeof(reloc_howto *)));
    if (!data->unknown_howtos) return nullptr;
  }
  const reloc_howto *&slot = data->unknown_howtos[type & 0xff];
  // Kept per type, so a thousand relocations of type 200 share the one record in slot 200.
  if (!slot) {
    auto *made = static_cast<reloc_howto *>(kob_alloc_zeroed(handle, sizeof(reloc_howto)));
    if (!made) return nullptr;
    made->type = type;
    // Size code 3 with zeroed widths and masks describes a relocation without a field, and the
    // hook leaves the data alone.
    made->size = 3;
    made->overflow_check = OVERFLOW_DONT;
    made->hook = leave_field;
    made->name = nullptr;
    slot = made;
  }
  return slot;
}

// Reads the records of one relocation section once.
void load_records(kob *handle, elf_section_record &r) {
  if (r.relocs_tried) return;
  // Set before anything can fail, so a damaged section is read and warned about once, however
  // often sizes and relocations are asked for.
  r.relocs_tried = true;
  const elf_section_header &h = r.header;
  const bool rela = h.type == SHT_RELA;
  // The type decides the record size. A differing entsize brings a warning but does not change how
  // the bytes are cut up.
  const uint32_t entry = rela ? ELF_RELA_SIZE : ELF_REL_SIZE;
  if (h.entsize != entry && h.entsize != 0)
    kob_diagnostic(_("%B: warning: relocation section %s has entries of %lu bytes, not %u"), handle,
                   r.name, static_cast<unsigned long>(h.entsize), entry);
  if (h.size % entry != 0)
    kob_diagnostic(_("%B: warning: relocation section %s is %lu bytes long, not a multiple of %u"),
                   handle, r.name, static_cast<unsigned long>(h.size), entry);
  // Drops an incomplete record at the end: 40 bytes of RELA at 12 bytes each give 3 records and
  // leave 4 bytes unread.
  const uint32_t count = h.size / entry;
  if (count == 0) return;
  const uint8_t *bytes = h.type == SHT_NOBITS
                             ? nullptr
                             : elf_read_block(handle, h.offset, uint64_t{count} * entry, true);
  if (!bytes) {
    kob_diagnostic(_("%B: warning: relocation section %s cannot be read: %s"), handle, r.name,
                   kob_error_text(kob_get_error()));
    return;
  }
  r.raw_relocs =
      static_cast<elf_raw_reloc *>(kob_zalloc_array(handle, count, sizeof(elf_raw_reloc)));
  if (!r.raw_relocs) return;
  // Stays 0 until the array exists, so the loops in make_relocs do not touch a null array after a
  // failure.
  r.raw_reloc_count = count;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t *b = bytes + size_t{i} * entry;
    // A REL record has two words and no addend; its 0 stands for "look in the field", as the howto
    // from rel_howtos says.
    r.raw_relocs[i] = {kob_get_be32(b), kob_get_be32(b + 4), rela ? kob_get_be32(b + 8) : 0};
  }
}

// Turns the records of a chain of relocation sections into kob_reloc
// records against `symbols` (the table's own when the caller has none).
bool make_relocs(kob *handle, uint32_t first, bool chain, bool dynamic, kob_vma base,
                 kob_symbol **symbols, elf_reloc_cache &cache) {
  // The caller must have run load_records on the sections of the chain, since the totals and the
  // loops below use raw_reloc_count.
  elf_private *data = elf_data(handle);
  elf_symbol_table *table = elf_load_symbols(handle, dynamic);
  if (!symbols && table) symbols = table->pointers;
  const uint32_t symbol_count = table ? table->count : 0;

  uint64_t total = 0;
  for (uint32_t at = first; at; at = chain ? data->sections[at].next_reloc : 0)
    total += data->sections[at].raw_reloc_count;
  // One record is allocated even for an empty chain, so that null can only mean that memory ran
  // out.
  auto *records = static_cast<kob_reloc *>(
      kob_zalloc_array(handle, total ? static_cast<size_t>(total) : 1, sizeof(kob_reloc)));
  if (!records) return false;
  uint32_t n = 0;
  bool told = false;
  for (uint32_t at = first; at; at = chain ? data->sections[at].next_reloc : 0) {
    const elf_section_record &r = data->sections[at];
    const bool rela = r.header.type == SHT_RELA;
    for (uint32_t i = 0; i < r.raw_reloc_count; i++) {
      const elf_raw_reloc &raw = r.raw_relocs[i];
      kob_reloc &out = records[n++];
      // The info word has the symbol in its upper 24 bits and the type in the lower 8: 0x00000504
      // is symbol 5 with type 4, R_68K_PC32.
      const uint32_t symbol = raw.info >> 8;
      if (symbol == 0) {
        out.symbol_ref = kob_abs_section.symbol_slot;
      } else if (symbol <= symbol_count && symbols) {
        // The array leaves out the table's blank entry 0, so symbol 5 is at position 4. The record
        // points at the slot in the array, so a caller's array has to outlive the relocations.
        out.symbol_ref = &symbols[symbol - 1];
      } else {
        if (!told)
          kob_diagnostic(_("%B: warning: relocation %u of %s names symbol %lu, past the %lu "
                           "symbols of its table (later ones are not reported)"),
                         handle, i, r.name, static_cast<unsigned long>(symbol),
                         static_cast<unsigned long>(symbol_count));
        told = true;
        // A bad symbol index falls back to the absolute section's symbol, so the relocation is
        // still listed.
        out.symbol_ref = kob_abs_section.symbol_slot;
      }
      // With base set to the section's address this yields an offset into the section: 0x80001234
      // in a section at 0x80001000 becomes 0x234.
      out.address = raw.offset - base;
      out.addend = rela ? raw.addend : 0;
      out.howto = howto_of_type(handle, raw.info & 0xff, rela);
    }
  }
  // The cache is written only after all records are built, so a failed allocation leaves its
  // earlier contents alone. made_for names the array the records point into.
  cache.records = records;
  cache.count = n;
  cache.made_for = symbols;
  cache.made = true;
  return true;
}

int32_t pointer_bytes(uint64_t count) {
  // One more pointer for the null that ends the list: 3 relocations need 4 pointers, 16 bytes
  // where a pointer takes 4.
  const uint64_t bytes = (count + 1) * sizeof(kob_reloc *);
  if (bytes > INT32_MAX) {
    kob_set_error(KOB_ERR_FILE_TOO_BIG);
    return -1;
  }
  return static_cast<int32_t>(bytes);
}

// Gives out pointers into the cache, not copies. The array needs count + 1 slots, which is the
// size pointer_bytes works out.
int32_t hand_out(const elf_reloc_cache &cache, kob_reloc **array) {
  for (uint32_t i = 0; i < cache.count; i++) array[i] = &cache.records[i];
  array[cache.count] = nullptr;
  return static_cast<int32_t>(cache.count);
}

elf_section_record *record_of(kob *handle, kob_section *section) {
  elf_private *data = elf_data(handle);
  // Refuses sections of another handle and those whose format_index is not a header index, so the
  // lookup below stays inside the table.
  if (!data || section->owner != handle || section->format_index <= 0 ||
      static_cast<uint32_t>(section->format_index) >= data->section_count)
    return nullptr;
  return &data->sections[section->format_index];
}

bool is_reloc_type_of(uint32_t type) { return type == SHT_REL || type == SHT_RELA; }

// The relocation sections of the dynamic symbol table, in section order.
template <typename F>
void each_dynamic_section(elf_private *data, F &&f) {
  // Without a dynamic symbol table its index is 0, and relocation sections that link to nothing
  // would match it.
  if (!data->dynamics.header_index) return;
  for (uint32_t i = 1; i < data->section_count; i++) {
    const elf_section_header &h = data->sections[i].header;
    if (is_reloc_type_of(h.type) && h.link == data->dynamics.header_index) f(i);
  }
}

}  // namespace

int32_t elf_reloc_table_size(kob *handle, kob_section *section) {
  if (handle->format != KOB_FORMAT_OBJECT) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return -1;
  }
  elf_section_record *r = record_of(handle, section);
  // A section with no header behind it has no relocations, but the caller still needs room for the
  // final null.
  if (!r) return pointer_bytes(0);
  elf_private *data = elf_data(handle);
  uint64_t count = 0;
  for (uint32_t at = r->first_reloc; at; at = data->sections[at].next_reloc) {
    // Loading here makes the answer depend on the records really read, not on the count a damaged
    // header claims.
    load_records(handle, data->sections[at]);
    count += data->sections[at].raw_reloc_count;
  }
  return pointer_bytes(count);
}

// Fills the caller's array, which elf_reloc_table_size measured, and returns the number of
// relocations without the final null, or -1 on failure.
int32_t elf_read_relocs(kob *handle, kob_section *section, kob_reloc **array,
                        kob_symbol **symbols) {
  elf_section_record *r = record_of(handle, section);
  if (!r || !r->first_reloc) {
    array[0] = nullptr;
    return 0;
  }
  elf_private *data = elf_data(handle);
  for (uint32_t at = r->first_reloc; at; at = data->sections[at].next_reloc)
    load_records(handle, data->sections[at]);
  // Records are tied to one symbol array, so a call with a different array builds them anew.
  if (!r->reloc_cache.made || r->reloc_cache.made_for != symbols) {
    // Relocatable files already store offsets into the section; executables and shared objects
    // store addresses, from which the section's address is taken off.
    const kob_vma base = data->header.type == ET_REL ? 0 : section->vma;
    if (!make_relocs(handle, r->first_reloc, true, false, base, symbols, r->reloc_cache)) return -1;
  }
  return hand_out(r->reloc_cache, array);
}

int32_t elf_dynamic_reloc_table_size(kob *handle) {
  elf_private *data = elf_data(handle);
  // A file without dynamic symbols gets an error here and not an empty list, so callers can tell
  // the two cases apart.
  if (!data || !data->dynamics.header_index) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return -1;
  }
  uint64_t count = 0;
  each_dynamic_section(data, [&](uint32_t i) {
    load_records(handle, data->sections[i]);
    count += data->sections[i].raw_reloc_count;
  });
  return pointer_bytes(count);
}

int32_t elf_read_dynamic_relocs(kob *handle, kob_reloc **array, kob_symbol **symbols) {
  elf_private *data = elf_data(handle);
  if (!data || !data->dynamics.header_index) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return -1;
  }
  // One cache for the whole file, as these relocations belong to no single section.
  elf_reloc_cache &cache = data->dynamic_relocs;
  if (!cache.made || cache.made_for != symbols) {
    // The dynamic relocation sections, chained one after another for the
    // walk; their own chains are never used otherwise.
    uint32_t first = 0, last = 0;
    each_dynamic_section(data, [&](uint32_t i) {
      load_records(handle, data->sections[i]);
      // Writing next_reloc does not disturb the chains of ordinary sections: those hold only
      // sections linked to the static symbol table, these only ones linked to the dynamic table.
      // Repeating the walk sets the same links.
      if (last)
        data->sections[last].next_reloc = i;
      else
        first = i;
      last = i;
    });
    // Base 0 keeps the addresses as recorded, because dynamic relocations are listed by run-time
    // address.
    if (!make_relocs(handle, first, true, true, 0, symbols, cache)) return -1;
  }
  return hand_out(cache, array);
}

const reloc_howto *elf_howto_for_code(kob *, kob_reloc_code code) {
  // The row numbers are the psABI type numbers, which works because the table is ordered by type.
  // The RELA form is given out, with the addend in the record; codes without a plain 68k
  // counterpart give null.
  switch (code) {
    case KOB_RELOC_32:
    case KOB_RELOC_CTOR: return &rela_howtos.rows[1];
    case KOB_RELOC_16: return &rela_howtos.rows[2];
    case KOB_RELOC_8: return &rela_howtos.rows[3];
    case KOB_RELOC_32_PCREL: return &rela_howtos.rows[4];
    case KOB_RELOC_16_PCREL: return &rela_howtos.rows[5];
    case KOB_RELOC_8_PCREL: return &rela_howtos.rows[6];
    default: return nullptr;
  }
}

const char *elf_m68k_reloc_name(uint32_t type) {
  // Null for a type past the table, so the caller has to print the number instead.
  return type < type_count ? m68k_types[type].name : nullptr;
}
