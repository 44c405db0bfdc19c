// Recognising a 68k ELF file: its header, section and program header
// tables, and the sections the listings see.  Every table is checked
// against the bytes the file really holds before memory is set aside for it.
#include <cstdlib>
#include <cstring>

#include "kob/elf_format.h"
#include "kob/internal.h"

// ---- reading blocks of the file ------------------------------------------

uint8_t *elf_read_block(kob *handle, uint64_t position, uint64_t size, bool charge) {
  // During recognition and afterwards the size comes from the handle's private data; with no
  // private data yet, the file itself is asked. A size of 0 stands for "cannot be told" throughout
  // this code.
  elf_private *data = elf_data(handle);
  const uint64_t file_size = data ? data->file_size : kob_file_size(handle);
  // The subtraction runs only once position is known to lie inside the file, so it cannot wrap.
  // With a file of 100 bytes, position 60 and size 50, 50 > 40 refuses the block before anything
  // is allocated.
  if (file_size != 0 && (position > file_size || size > file_size - position)) {
    kob_set_error(KOB_ERR_FILE_TRUNCATED);
    return nullptr;
  }
  // A caller multiplies a 32-bit entry count by an entry size in 64 bits, so the product can
  // exceed what the later 32-bit casts would hold.
  if (size > UINT32_MAX) {
    kob_set_error(KOB_ERR_FILE_TOO_BIG);
    return nullptr;
  }
  // Callers pass charge for string tables, groups and relocation records; the header tables are
  // read uncharged. In a file of 1000 bytes the charged blocks may add up to 2000 bytes, and the
  // one that would pass that is refused.
  if (charge && data) {
    // Sound tables never share bytes; headers that point at the same bytes
    // again and again must not cost memory many times the file's size.
    if (file_size != 0 && data->table_bytes + size > 2 * uint64_t{file_size}) {
      kob_set_error(KOB_ERR_FILE_TRUNCATED);
      return nullptr;
    }
    data->table_bytes += size;
  }
  // The check above has already run, so when the size is known a seek here stays within the file.
  if (kob_seek(handle, static_cast<kob_file_pos>(position), SEEK_SET) != 0) return nullptr;
  if (file_size != 0) {
    // An empty block still gets one byte, so that a null result means failure and nothing else.
    auto *kept = static_cast<uint8_t *>(kob_alloc(handle, size ? size : 1));
    if (!kept) return nullptr;
    if (kob_read(kept, static_cast<kob_size>(size), handle) != size) {
      // A short read becomes "truncated", but an error reported by the system is kept, because it
      // tells the user more.
      if (kob_get_error() != KOB_ERR_SYSTEM_CALL) kob_set_error(KOB_ERR_FILE_TRUNCATED);
      return nullptr;
    }
    return kept;
  }
  // When the size of the file cannot be told, the block grows with what
  // really arrives.
  uint64_t capacity = size < (1u << 20) ? size : (1u << 20);
  // This buffer comes from the heap and not from the handle's pool, since it has to be resized;
  // each way out below must free it.
  auto *block = static_cast<uint8_t *>(kob_malloc(capacity ? capacity : 1));
  if (!block) return nullptr;
  uint64_t have = 0;
  while (have < size) {
    if (have == capacity) {
      // Capacity doubles but stops at size. A block of 3 MiB is read as 1 MiB, then up to 2 MiB,
      // then up to 3 MiB, so a false size in a short file costs about twice what arrived, not the
      // size it claims.
      capacity = capacity * 2 < size ? capacity * 2 : size;
      auto *grown = static_cast<uint8_t *>(kob_realloc(block, capacity));
      if (!grown) {
        free(block);
        return nullptr;
      }
      block = grown;
    }
    // Never zero: the loop runs only while have < size, and a full buffer has just been enlarged.
    const kob_size want = static_cast<kob_size>(capacity - have);
    if (kob_read(block + have, want, handle) != want) {
      if (kob_get_error() != KOB_ERR_SYSTEM_CALL) kob_set_error(KOB_ERR_FILE_TRUNCATED);
      free(block);
      return nullptr;
    }
    have += want;
  }
  // The block moves to the handle's pool, so that it lives as the handle
  // does.
  auto *kept = static_cast<uint8_t *>(kob_alloc(handle, size ? size : 1));
  if (kept && size) memcpy(kept, block, size);
  free(block);
  return kept;
}

// Returns a pointer into a copy of the table that is read on first use and kept in the section
// record. Null means a bad table index, an unreadable table or an offset past its end; callers
// choose their own substitute text.
const char *elf_string_at(kob *handle, uint32_t strtab_index, uint32_t offset) {
  elf_private *data = elf_data(handle);
  if (!data || strtab_index == 0 || strtab_index >= data->section_count) return nullptr;
  elf_section_record &record = data->sections[strtab_index];
  if (!record.strings_tried) {
    // Set before the read, so that a table that fails is neither read again nor warned about again
    // for each name looked up in it.
    record.strings_tried = true;
    const elf_section_header &h = record.header;
    // A NOBITS section has no bytes in the file, so it cannot serve as a string table and ends in
    // the warning below.
    if (h.type != SHT_NOBITS) {
      uint8_t *bytes = elf_read_block(handle, h.offset, h.size, true);
      if (bytes) {
        // One more NUL, so that a last string without one stays inside.
        auto *copy = static_cast<char *>(kob_alloc(handle, size_t{h.size} + 1));
        if (copy) {
          if (h.size) memcpy(copy, bytes, h.size);
          copy[h.size] = '\0';
          record.strings = copy;
          record.strings_size = h.size;
        }
      }
    }
    // The record's own name can still be null here: name_sections fetches its first name through
    // this function before it has reached the name table's own entry.
    if (!record.strings)
      kob_diagnostic(_("%B: warning: string table %u (%s) cannot be read: %s"), handle,
                     strtab_index, record.name ? record.name : "", kob_error_text(kob_get_error()));
  }
  // The bound is the size from the header, without the added NUL. An offset equal to strings_size
  // is therefore refused, while a string starting at the last byte still ends inside the copy.
  if (!record.strings || offset >= record.strings_size) return nullptr;
  return record.strings + offset;
}

// Null is also the answer for a valid index whose header got no section, such as a symbol table or
// a relocation section folded into its target.
kob_section *elf_section_of_index(kob *handle, uint32_t index) {
  elf_private *data = elf_data(handle);
  if (!data || index == 0 || index >= data->section_count) return nullptr;
  return data->sections[index].section;
}

// ---- decoding ----------------------------------------------------------------

namespace {

// Fields start at byte 16, behind the identification bytes that elf_recognise_object tests itself.
// The last read covers bytes 50 and 51, so b must hold 52 bytes.
void decode_file_header(const uint8_t *b, elf_file_header *h) {
  h->type = static_cast<uint16_t>(kob_get_be16(b + 16));
  h->machine = static_cast<uint16_t>(kob_get_be16(b + 18));
  h->version = kob_get_be32(b + 20);
  h->entry = kob_get_be32(b + 24);
  h->phoff = kob_get_be32(b + 28);
  h->shoff = kob_get_be32(b + 32);
  h->flags = kob_get_be32(b + 36);
  h->ehsize = static_cast<uint16_t>(kob_get_be16(b + 40));
  h->phentsize = static_cast<uint16_t>(kob_get_be16(b + 42));
  h->phnum = static_cast<uint16_t>(kob_get_be16(b + 44));
  h->shentsize = static_cast<uint16_t>(kob_get_be16(b + 46));
  h->shnum = static_cast<uint16_t>(kob_get_be16(b + 48));
  h->shstrndx = static_cast<uint16_t>(kob_get_be16(b + 50));
}

// Ten big-endian words in file order; b must hold 40 bytes.
void decode_section_header(const uint8_t *b, elf_section_header *h) {
  h->name = kob_get_be32(b);
  h->type = kob_get_be32(b + 4);
  h->flags = kob_get_be32(b + 8);
  h->addr = kob_get_be32(b + 12);
  h->offset = kob_get_be32(b + 16);
  h->size = kob_get_be32(b + 20);
  h->link = kob_get_be32(b + 24);
  h->info = kob_get_be32(b + 28);
  h->addralign = kob_get_be32(b + 32);
  h->entsize = kob_get_be32(b + 36);
}

// Eight big-endian words, 32 bytes. In the 32-bit class the flags come after memsz, not straight
// after the type as in 64-bit ELF.
void decode_program_header(const uint8_t *b, elf_program_header *h) {
  h->type = kob_get_be32(b);
  h->offset = kob_get_be32(b + 4);
  h->vaddr = kob_get_be32(b + 8);
  h->paddr = kob_get_be32(b + 12);
  h->filesz = kob_get_be32(b + 16);
  h->memsz = kob_get_be32(b + 20);
  h->flags = kob_get_be32(b + 24);
  h->align = kob_get_be32(b + 28);
}

// Says yes to everything when the file size is unknown; a read past the end then shows up only as
// a short read in elf_read_block.
bool fits_file(const elf_private *data, uint64_t position, uint64_t size) {
  return data->file_size == 0 ||
         (position <= data->file_size && size <= data->file_size - position);
}

// The machine a psABI e_flags word names; the 68020 when it names none, as
// for the COFF target.
unsigned long machine_of_flags(uint32_t flags) {
  // The architecture bits are tried first. Only when they name none of these cores do the ColdFire
  // instruction set bits below decide.
  switch (flags & EF_M68K_ARCH_MASK) {
    case EF_M68K_M68000: return KOB_MACH_M68000;
    case EF_M68K_CPU32:
    case EF_M68K_FIDO: return KOB_MACH_CPU32;
    case EF_M68K_CFV4E: return KOB_MACH_MCFV4E;
    default: break;
  }
  switch (flags & EF_M68K_CF_ISA_MASK) {
    case EF_M68K_CF_ISA_A_NODIV: return KOB_MACH_MCF5200;
    case EF_M68K_CF_ISA_A: return KOB_MACH_MCF5206E;
    case EF_M68K_CF_ISA_A_PLUS: return KOB_MACH_MCF528X;
    case EF_M68K_CF_ISA_B_NOUSP:
    // The instruction set alone does not tell these two cores apart, so the floating point bit
    // does: ISA B with it gives MCFV4E, without it MCF5407.
    case EF_M68K_CF_ISA_B: return (flags & EF_M68K_CF_FLOAT) ? KOB_MACH_MCFV4E : KOB_MACH_MCF5407;
    // No machine record is of the C instruction set: the family default
    // decodes every instruction.
    case EF_M68K_CF_ISA_C:
    case EF_M68K_CF_ISA_C_NODIV: return 0;
    default: return KOB_MACH_M68020;
  }
}

// Compares beginnings only, so ".debug" also covers ".debug_info" and ".debug_line". The name must
// not be null.
bool is_debugging_name(const char *name) {
  static const char *const prefixes[] = {
      ".debug", ".zdebug", ".gnu.linkonce.wi.", ".zeb.linkonce.wi.", ".line", ".stab"};
  for (const char *prefix : prefixes)
    if (strncmp(name, prefix, strlen(prefix)) == 0) return true;
  return false;
}

// Translates header type and flags into section flags. A writable, allocated NOBITS section gets
// SEC_ALLOC alone; allocated, executable program bits without SHF_WRITE get CONTENTS, ALLOC, LOAD,
// READONLY and CODE.
uint32_t section_flags_of(const elf_section_header &h, const char *name) {
  uint32_t flags = 0;
  const bool nobits = h.type == SHT_NOBITS;
  if (!nobits) flags |= SEC_CONTENTS;
  if (h.flags & SHF_ALLOC) {
    flags |= SEC_ALLOC;
    if (!nobits) flags |= SEC_LOAD;
  }
  if (!(h.flags & SHF_WRITE)) flags |= SEC_READONLY;
  // Code wins over data, and data is claimed only for allocated sections with bytes in the file,
  // so neither a note outside memory nor a zero-filled section counts as data.
  if (h.flags & SHF_EXECINSTR)
    flags |= SEC_CODE;
  else if ((h.flags & SHF_ALLOC) && !nobits)
    flags |= SEC_DATA;
  if (h.flags & SHF_TLS) flags |= SEC_THREAD_LOCAL;
  if (h.flags & SHF_EXCLUDE) flags |= SEC_EXCLUDE;
  // A group section only describes other sections, so it is marked as excluded from a link's
  // output.
  if (h.type == SHT_GROUP) flags |= SEC_GROUP | SEC_EXCLUDE;
  // The name counts only for sections that take no memory at run time; an allocated section called
  // ".line" stays ordinary data or code.
  if (!(h.flags & SHF_ALLOC) && is_debugging_name(name)) flags |= SEC_DEBUGGING;
  return flags;
}

// The load address of an allocated section: where the segment holding it
// is loaded.  Files have a handful of loadable segments; the first 1024 are
// looked at, so that a file of thousands of them costs no more than that.
kob_vma load_address_of(const elf_private *data, const elf_section_header &h) {
  // A section outside memory belongs to no segment, so its own address is returned unchanged.
  if (!(h.flags & SHF_ALLOC)) return h.addr;
  uint32_t loads = 0;
  for (uint32_t i = 0; i < data->segment_count && loads < 1024; i++) {
    const elf_program_header &p = data->segments[i];
    if (p.type != PT_LOAD) continue;
    loads++;
    // Testing addr < vaddr first keeps the subtraction from wrapping. The end is exclusive: an
    // address equal to vaddr + memsz belongs to no part of this segment.
    if (h.addr < p.vaddr || h.addr - p.vaddr >= p.memsz) continue;
    // Two segments may cover the same addresses, so the file offset must agree too. NOBITS
    // sections are let off because they have no bytes in the file to place.
    if (h.type != SHT_NOBITS && (h.offset < p.offset || h.offset - p.offset >= p.filesz)) continue;
    // Keeps the distance from the segment's start: with vaddr 0x1000, paddr 0x8000 and a section
    // at 0x1200, the load address is 0x8200.
    return p.paddr + (h.addr - p.vaddr);
  }
  return h.addr;
}

bool is_reloc_type(uint32_t type) { return type == SHT_REL || type == SHT_RELA; }

// Reads the section header table; false only when memory runs out.
bool read_section_table(kob *handle, elf_private *data) {
  const elf_file_header &eh = data->header;
  // The short header field is the default; it is replaced by header 0's link further down when it
  // holds the escape value SHN_XINDEX.
  data->shstrndx = eh.shstrndx;
  if (eh.shoff == 0) return true;
  // Decoding relies on the fixed layout of an entry, so a table with another stride is left out.
  // The file is still recognised, only without sections.
  if (eh.shentsize != ELF_SECTION_HEADER_SIZE) {
    kob_diagnostic(_("%B: warning: section header entries are %u bytes long, not %u; the "
                     "section header table is not read"),
                   handle, unsigned{eh.shentsize}, unsigned{ELF_SECTION_HEADER_SIZE});
    return true;
  }
  uint32_t count = eh.shnum;
  // Ensures that at least header 0 is inside the file and that shoff does not exceed the file
  // size, which the subtraction for room relies on.
  if (!fits_file(data, eh.shoff, ELF_SECTION_HEADER_SIZE)) {
    kob_diagnostic(_("%B: warning: the section header table at 0x%lx lies past the end of the "
                     "file"),
                   handle, static_cast<unsigned long>(eh.shoff));
    return true;
  }
  // Header 0 holds the real counts of the extended numbering.
  uint8_t first[ELF_SECTION_HEADER_SIZE];
  // An unreadable table is not fatal: true lets recognition go on with no sections. Only lack of
  // memory makes the caller give up.
  if (kob_seek(handle, eh.shoff, SEEK_SET) != 0 ||
      kob_read(first, sizeof first, handle) != sizeof first)
    return kob_get_error() != KOB_ERR_NO_MEMORY;
  elf_section_header zero;
  decode_section_header(first, &zero);
  // A file with too many sections for the 16-bit shnum stores 0 there and the count in header 0's
  // size, for instance 70000.
  if (count == 0) count = zero.size;
  if (eh.shstrndx == SHN_XINDEX) data->shstrndx = zero.link;
  if (count == 0) return true;

  uint64_t fit = count;
  if (data->file_size != 0) {
    // Whole entries that fit behind shoff. With 100 bytes left and 40-byte entries, 2 headers are
    // kept and the rest dropped with a warning.
    const uint64_t room = (data->file_size - eh.shoff) / ELF_SECTION_HEADER_SIZE;
    if (room < fit) {
      kob_diagnostic(_("%B: warning: the section header table holds %lu entries but the file "
                       "ends after %lu"),
                     handle, static_cast<unsigned long>(count), static_cast<unsigned long>(room));
      fit = room;
    }
  }
  if (fit == 0) return true;
  uint8_t *raw = elf_read_block(handle, eh.shoff, fit * ELF_SECTION_HEADER_SIZE, false);
  if (!raw) return kob_get_error() != KOB_ERR_NO_MEMORY;
  data->sections = static_cast<elf_section_record *>(
      kob_zalloc_array(handle, static_cast<size_t>(fit), sizeof(elf_section_record)));
  if (!data->sections) return false;
  // Set only once the array exists, so an index below section_count can be used on data->sections
  // elsewhere without testing the pointer.
  data->section_count = static_cast<uint32_t>(fit);
  for (uint32_t i = 0; i < data->section_count; i++)
    decode_section_header(raw + size_t{i} * ELF_SECTION_HEADER_SIZE, &data->sections[i].header);
  return true;
}

// Runs after read_section_table because an extended count lives in section header 0. Nothing here
// is fatal: on a failure segment_count stays 0 and load addresses fall back to the section
// addresses.
void read_program_headers(kob *handle, elf_private *data) {
  const elf_file_header &eh = data->header;
  uint32_t count = eh.phnum;
  // phnum holds PN_XNUM when the real count does not fit in 16 bits; without a section table the
  // escape value itself is taken as the count and cut down to what fits below.
  if (count == PN_XNUM && data->section_count > 0) count = data->sections[0].header.info;
  if (count == 0 || eh.phoff == 0) return;
  if (eh.phentsize != ELF_PROGRAM_HEADER_SIZE) {
    kob_diagnostic(_("%B: warning: program header entries are %u bytes long, not %u; the "
                     "program headers are not read"),
                   handle, unsigned{eh.phentsize}, unsigned{ELF_PROGRAM_HEADER_SIZE});
    return;
  }
  uint64_t fit = count;
  if (data->file_size != 0) {
    const uint64_t room =
        eh.phoff > data->file_size ? 0 : (data->file_size - eh.phoff) / ELF_PROGRAM_HEADER_SIZE;
    if (room < fit) {
      kob_diagnostic(_("%B: warning: the program header table holds %lu entries but the file "
                       "ends after %lu"),
                     handle, static_cast<unsigned long>(count), static_cast<unsigned long>(room));
      fit = room;
    }
  }
  if (fit == 0) return;
  uint8_t *raw = elf_read_block(handle, eh.phoff, fit * ELF_PROGRAM_HEADER_SIZE, false);
  if (!raw) return;
  data->segments = static_cast<elf_program_header *>(
      kob_zalloc_array(handle, static_cast<size_t>(fit), sizeof(elf_program_header)));
  if (!data->segments) return;
  data->segment_count = static_cast<uint32_t>(fit);
  for (uint32_t i = 0; i < data->segment_count; i++)
    decode_program_header(raw + size_t{i} * ELF_PROGRAM_HEADER_SIZE, &data->segments[i]);
}

// Leaves each record with a name that is not null, which the later steps rely on when they compare
// and print names. The name is empty when there is no name table, and "<corrupt>" when the lookup
// fails.
void name_sections(kob *handle, elf_private *data) {
  const bool have_names = data->shstrndx != SHN_UNDEF;
  if (have_names && data->shstrndx >= data->section_count && data->section_count > 0)
    kob_diagnostic(_("%B: warning: the section name table index %u lies past the %u section "
                     "headers"),
                   handle, data->shstrndx, data->section_count);
  bool told = false;
  for (uint32_t i = 0; i < data->section_count; i++) {
    elf_section_record &r = data->sections[i];
    r.name = "";
    // Header 0 describes no section, so it keeps the empty name.
    if (!have_names || i == 0) continue;
    const char *name = elf_string_at(handle, data->shstrndx, r.header.name);
    if (name) {
      r.name = name;
    } else {
      r.name = "<corrupt>";
      // Reports a bad offset only if the name table itself was read. A table index out of range or
      // an unreadable table has had its own warning already, and one bad offset is enough to tell.
      if (!told && data->shstrndx < data->section_count && data->sections[data->shstrndx].strings) {
        kob_diagnostic(_("%B: warning: section %u has a name offset 0x%lx past the section name "
                         "table (later ones are not reported)"),
                       handle, i, static_cast<unsigned long>(r.header.name));
        told = true;
      }
    }
  }
}

// Finds the tables the other parts of the back end read.
void find_tables(elf_private *data) {
  for (uint32_t i = 1; i < data->section_count; i++) {
    const elf_section_header &h = data->sections[i].header;
    switch (h.type) {
      case SHT_SYMTAB:
        if (!data->statics.header_index) data->statics.header_index = i;
        break;
      case SHT_DYNSYM:
        if (!data->dynamics.header_index) data->dynamics.header_index = i;
        break;
      case SHT_GNU_VERSYM:
        if (!data->versym_index) data->versym_index = i;
        break;
      case SHT_GNU_VERDEF:
        if (!data->verdef_index) data->verdef_index = i;
        break;
      case SHT_GNU_VERNEED:
        if (!data->verneed_index) data->verneed_index = i;
        break;
      case SHT_DYNAMIC:
        if (!data->dynamic_index) data->dynamic_index = i;
        break;
      default: break;
    }
  }
  // A second pass, because a table of extended section indexes may precede the symbol table it
  // links to; both symbol table indexes must be settled before the links are compared.
  for (uint32_t i = 1; i < data->section_count; i++) {
    const elf_section_header &h = data->sections[i].header;
    // Each SHT_SYMTAB marks its string table, not just the first one, and is_table_only then hides
    // it. Strings of the dynamic symbols are not marked.
    if (h.type == SHT_SYMTAB && h.link < data->section_count)
      data->sections[h.link].symbol_strings = true;
    if (h.type != SHT_SYMTAB_SHNDX) continue;
    // The test for a nonzero index keeps a link of 0 from matching a symbol table that was not
    // found.
    if (h.link == data->statics.header_index && data->statics.header_index &&
        !data->symtab_shndx_index)
      data->symtab_shndx_index = i;
    else if (h.link == data->dynamics.header_index && data->dynamics.header_index &&
             !data->dynsym_shndx_index)
      data->dynsym_shndx_index = i;
  }
}

// Whether a section header is a table that the listings see through the
// symbol and relocation operations rather than as a section.
bool is_table_only(const elf_private *data, uint32_t index) {
  const elf_section_header &h = data->sections[index].header;
  // A table that is loaded into memory is part of the program image and stays visible as a
  // section.
  if (h.flags & SHF_ALLOC) return false;
  switch (h.type) {
    case SHT_NULL: return index == 0;
    case SHT_SYMTAB:
    case SHT_SYMTAB_SHNDX: return true;
    case SHT_STRTAB: return index == data->shstrndx || data->sections[index].symbol_strings;
    default: return false;
  }
}

// Decides which relocation sections are folded into the section they
// relocate; the others are listed as plain sections.
void attach_relocation_sections(kob *handle, elf_private *data) {
  for (uint32_t i = 1; i < data->section_count; i++) {
    elf_section_record &r = data->sections[i];
    const elf_section_header &h = r.header;
    // Allocated relocation sections are left as sections of their own; those tied to the dynamic
    // symbols are read through the dynamic relocation functions.
    if (!is_reloc_type(h.type) || (h.flags & SHF_ALLOC)) continue;
    const bool symbols_ok = h.link != 0 && h.link == data->statics.header_index;
    // The target must be a header that will get a section. A relocation section or a hidden table
    // would leave the relocations with nothing to hang on.
    const bool target_ok = h.info != 0 && h.info < data->section_count && h.info != i &&
                           !is_reloc_type(data->sections[h.info].header.type) &&
                           !is_table_only(data, h.info);
    if (!symbols_ok || !target_ok) {
      kob_diagnostic(_("%B: warning: relocation section %u (%s) names symbol table %u and "
                       "section %u, which it cannot apply to; it is listed as a plain section"),
                     handle, i, r.name, h.link, h.info);
      continue;
    }
    // make_sections skips records with this mark, so this step has to come first.
    r.holds_relocs = true;
    // Appended behind the target's earlier relocation sections.
    elf_section_record &target = data->sections[h.info];
    // The chain runs through next_reloc and ends at 0. If sections 5 and 7 both apply to section
    // 3, then 3 has first_reloc 5 and last_reloc 7, and 5 has next_reloc 7.
    if (target.last_reloc)
      data->sections[target.last_reloc].next_reloc = i;
    else
      target.first_reloc = i;
    target.last_reloc = i;
  }
}

// Rounds down for values that are no power of two: 4 and 6 both give 2, while 0 and 1 mean no
// alignment and give 0.
unsigned alignment_power(uint32_t align) { return align > 1 ? kob_floor_log2(align) : 0; }

bool make_sections(kob *handle, elf_private *data) {
  for (uint32_t i = 1; i < data->section_count; i++) {
    elf_section_record &r = data->sections[i];
    // Skipped headers keep a null section pointer, which later code tests before it touches a
    // section.
    if (r.holds_relocs || is_table_only(data, i)) continue;
    const elf_section_header &h = r.header;
    kob_section *s = kob_add_section_with_flags(handle, r.name, section_flags_of(h, r.name));
    if (!s) return false;
    r.section = s;
    s->vma = h.addr;
    s->lma = load_address_of(data, h);
    s->size = h.size;
    s->contents_pos = h.offset;
    s->align_power = alignment_power(h.addralign);
    // The way back from a section to its header; record_of in the relocation code depends on it
    // being the header index.
    s->format_index = static_cast<int>(i);
    s->entry_size = h.entsize;
    // Only a warning: the section stays listed with the size its header claims.
    if (h.type != SHT_NOBITS && !fits_file(data, h.offset, h.size))
      kob_diagnostic(_("%B: warning: section %A (0x%lx bytes at 0x%lx) lies past the end of the "
                       "file"),
                     handle, s, static_cast<unsigned long>(h.size),
                     static_cast<unsigned long>(h.offset));
  }
  // Relocation counts, now that the targets exist.
  for (uint32_t i = 1; i < data->section_count; i++) {
    elf_section_record &r = data->sections[i];
    if (!r.section || !r.first_reloc) continue;
    uint64_t count = 0;
    // Walked in a second loop because a relocation section may come before its target in the
    // table, when the target's section does not exist yet.
    for (uint32_t at = r.first_reloc; at; at = data->sections[at].next_reloc) {
      const elf_section_header &rh = data->sections[at].header;
      const uint32_t entry = rh.type == SHT_RELA ? ELF_RELA_SIZE : ELF_REL_SIZE;
      // Divides by the entry size the type implies, as load_records does, and not by entsize,
      // which the file could give as 0. This is the header's count; no record has been read so
      // far.
      count += rh.size / entry;
    }
    r.section->flags |= SEC_RELOC;
    // The sum over several sections may exceed 32 bits, so it is held at the largest value and
    // does not wrap to a small one.
    r.section->reloc_count = count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
    r.section->relocs_pos = data->sections[r.first_reloc].header.offset;
  }
  return true;
}

// Section groups: their members are linked once when the group says so.
void read_groups(kob *handle, elf_private *data) {
  for (uint32_t i = 1; i < data->section_count; i++) {
    elf_section_record &g = data->sections[i];
    // Needs the sections that make_sections created, since group and member flags are set on them.
    if (g.header.type != SHT_GROUP || !g.section) continue;
    const elf_section_header &h = g.header;
    if (h.size < 4 || h.size % 4 != 0)
      kob_diagnostic(_("%B: warning: section group %A is %lu bytes long, not a multiple of 4"),
                     handle, g.section, static_cast<unsigned long>(h.size));
    if (h.size < 4) continue;
    // Only whole words are read: a size of 10 is cut to 8, which is the flags word and one member.
    uint8_t *words = elf_read_block(handle, h.offset, h.size & ~3u, true);
    if (!words) {
      kob_diagnostic(_("%B: warning: section group %A cannot be read: %s"), handle, g.section,
                     kob_error_text(kob_get_error()));
      continue;
    }
    const uint32_t group_flags = kob_get_be32(words);
    if (group_flags & GRP_COMDAT) g.section->flags |= SEC_LINK_ONCE | SEC_LINK_ONCE_DISCARD;
    for (uint32_t at = 4; at + 4 <= h.size; at += 4) {
      const uint32_t member = kob_get_be32(words + at);
      // Header 0, an index past the table, the group itself and other groups are refused; the
      // index must be checked before it is used on data->sections.
      if (member == 0 || member >= data->section_count || member == i ||
          data->sections[member].header.type == SHT_GROUP) {
        kob_diagnostic(_("%B: warning: section group %A lists section %lu, which cannot be a "
                         "member"),
                       handle, g.section, static_cast<unsigned long>(member));
        continue;
      }
      elf_section_record &m = data->sections[member];
      // The first group to list a section keeps it; a later claim is reported and changes no
      // flags.
      if (m.in_group) {
        kob_diagnostic(_("%B: warning: section %u (%s) is listed by more than one section group"),
                       handle, member, m.name);
        continue;
      }
      // Marked even when the member has no section of its own, as with a folded relocation
      // section, so that a second listing is still noticed.
      m.in_group = true;
      if ((group_flags & GRP_COMDAT) && m.section)
        m.section->flags |= SEC_LINK_ONCE | SEC_LINK_ONCE_DISCARD;
    }
  }
}

// File flags from the file's type and contents, as ELF tools show them.
uint32_t file_flags_of(const elf_private *data) {
  uint32_t flags = 0;
  const uint16_t type = data->header.type;
  if (type == ET_EXEC) flags |= EXEC_P;
  if (type == ET_DYN) {
    flags |= DYNAMIC;
    // A shared object that names an interpreter can be started as a program, as
    // position-independent executables are, so it gets both flags.
    for (uint32_t i = 0; i < data->segment_count; i++)
      if (data->segments[i].type == PT_INTERP) flags |= EXEC_P;
  }
  for (uint32_t i = 1; i < data->section_count; i++) {
    const elf_section_record &r = data->sections[i];
    if (r.section && r.first_reloc) flags |= HAS_RELOC;
    const elf_section_header &h = r.header;
    // Entry 0 of a symbol table is a reserved blank, so at least two entries are needed for one
    // real symbol.
    if ((h.type == SHT_SYMTAB || h.type == SHT_DYNSYM) && h.size >= 2 * ELF_SYMBOL_SIZE)
      flags |= HAS_SYMS;
  }
  if (type == ET_EXEC || type == ET_DYN)
    for (uint32_t i = 0; i < data->segment_count; i++) {
      const elf_program_header &p = data->segments[i];
      // Paged means that file offset and address agree modulo the page: vaddr 0x80002000, offset
      // 0x2000 and align 0x2000 leave remainder 0. The lower bound on align also keeps the modulus
      // from being zero.
      if (p.type == PT_LOAD && p.align >= 0x1000 && (p.vaddr - p.offset) % p.align == 0) {
        flags |= D_PAGED;
        break;
      }
    }
  return flags;
}

}  // namespace

// A new section starts with power 0, byte alignment; make_sections sets the power from the header
// after the section has been added.
bool elf_new_section_hook(kob *, kob_section *section) {
  section->align_power = 0;
  return true;
}

// Tests the file header, then builds the whole description of the file. The handle must stand at
// the start of the ELF header, as the first read does not seek.
const kob_target *elf_recognise_object(kob *handle) {
  uint8_t raw[ELF_HEADER_SIZE];
  if (kob_read(raw, sizeof raw, handle) != sizeof raw) {
    // A file too short for the header is simply not ELF, so it counts as a wrong format unless the
    // system reported an error.
    if (kob_get_error() != KOB_ERR_SYSTEM_CALL) kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  // Identification: the magic, 32-bit class, big-endian data, version 1.
  if (raw[0] != 0x7f || raw[1] != 'E' || raw[2] != 'L' || raw[3] != 'F' || raw[4] != 1 ||
      raw[5] != 2 || raw[6] != 1) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  elf_file_header header;
  decode_file_header(raw, &header);
  if (header.machine != EM_68K) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }

  // Kept so that a failure further on can hand the handle back with the flags, start address and
  // private data it came with.
  const uint32_t saved_flags = handle->flags;
  const kob_vma saved_start = handle->start_address;
  void *saved_private = handle->private_data;
  auto *data = static_cast<elf_private *>(kob_alloc_zeroed(handle, sizeof(elf_private)));
  if (!data) return nullptr;
  // Must be in place before the tables are read: elf_read_block and elf_string_at fetch the file
  // size and the section records through elf_data.
  handle->private_data = data;
  data->header = header;
  data->file_size = kob_file_size(handle);

  auto fail = [&]() -> const kob_target * {
    // The old private_data pointer is put back straight after the release, so that the handle does
    // not go on pointing at released memory.
    kob_release_from(handle, data);
    handle->private_data = saved_private;
    handle->flags = saved_flags;
    handle->start_address = saved_start;
    return nullptr;
  };

  // The order of these steps matters: segments may need section header 0, hidden tables must be
  // known before relocations are attached, and sections can be made only once the folded ones are
  // marked. Groups come last, as they flag finished sections.
  if (!read_section_table(handle, data)) return fail();
  read_program_headers(handle, data);
  name_sections(handle, data);
  find_tables(data);
  attach_relocation_sections(handle, data);
  if (!make_sections(handle, data)) return fail();
  read_groups(handle, data);

  // Computed after make_sections, since HAS_RELOC looks for records with both a section and
  // relocations.
  handle->flags |= file_flags_of(data);
  handle->start_address = header.entry;
  kob_generic_set_architecture(handle, KOB_ARCH_M68K, machine_of_flags(header.flags));
  return handle->target;
}
