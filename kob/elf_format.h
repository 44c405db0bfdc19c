// The elf32-m68k back end: the records of a 32-bit big-endian ELF file of
// the 68k as they are held in memory, the per-handle tables, and the
// operations its target vector is made of.
#pragma once
#include <cstdint>

#include "kob/kob.h"

struct kob_stabs_info;
struct dwarf_state;

// ---- constants of the file format ----------------------------------------

enum : uint32_t {
  ELF_HEADER_SIZE = 52,
  ELF_SECTION_HEADER_SIZE = 40,
  ELF_PROGRAM_HEADER_SIZE = 32,
  ELF_SYMBOL_SIZE = 16,
  ELF_REL_SIZE = 8,
  ELF_RELA_SIZE = 12,
  ELF_DYNAMIC_SIZE = 8,
};

// File types.
enum : uint16_t { ET_NONE = 0, ET_REL = 1, ET_EXEC = 2, ET_DYN = 3, ET_CORE = 4 };

enum : uint16_t { EM_68K = 4 };

// Section types.
enum : uint32_t {
  SHT_NULL = 0,
  SHT_PROGBITS = 1,
  SHT_SYMTAB = 2,
  SHT_STRTAB = 3,
  SHT_RELA = 4,
  SHT_HASH = 5,
  SHT_DYNAMIC = 6,
  SHT_NOTE = 7,
  SHT_NOBITS = 8,
  SHT_REL = 9,
  SHT_SHLIB = 10,
  SHT_DYNSYM = 11,
  SHT_INIT_ARRAY = 14,
  SHT_FINI_ARRAY = 15,
  SHT_PREINIT_ARRAY = 16,
  SHT_GROUP = 17,
  SHT_SYMTAB_SHNDX = 18,
  SHT_GNU_HASH = 0x6ffffff6,
  SHT_GNU_VERDEF = 0x6ffffffd,
  SHT_GNU_VERNEED = 0x6ffffffe,
  SHT_GNU_VERSYM = 0x6fffffff,
};

// Section flags.
enum : uint32_t {
  SHF_WRITE = 0x1,
  SHF_ALLOC = 0x2,
  SHF_EXECINSTR = 0x4,
  SHF_MERGE = 0x10,
  SHF_STRINGS = 0x20,
  SHF_INFO_LINK = 0x40,
  SHF_LINK_ORDER = 0x80,
  SHF_GROUP = 0x200,
  SHF_TLS = 0x400,
  SHF_EXCLUDE = 0x80000000,
};

// Special section indices.
enum : uint32_t {
  SHN_UNDEF = 0,
  SHN_LORESERVE = 0xff00,
  SHN_ABS = 0xfff1,
  SHN_COMMON = 0xfff2,
  SHN_XINDEX = 0xffff,
};

enum : uint32_t { GRP_COMDAT = 1 };

// Symbol bindings, types and visibilities.
enum : uint8_t { STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2, STB_GNU_UNIQUE = 10 };
enum : uint8_t {
  STT_NOTYPE = 0,
  STT_OBJECT = 1,
  STT_FUNC = 2,
  STT_SECTION = 3,
  STT_FILE = 4,
  STT_COMMON = 5,
  STT_TLS = 6,
  STT_GNU_IFUNC = 10,
};
enum : uint8_t { STV_DEFAULT = 0, STV_INTERNAL = 1, STV_HIDDEN = 2, STV_PROTECTED = 3 };

// Program header types and flags.
enum : uint32_t {
  PT_NULL = 0,
  PT_LOAD = 1,
  PT_DYNAMIC = 2,
  PT_INTERP = 3,
  PT_NOTE = 4,
  PT_SHLIB = 5,
  PT_PHDR = 6,
  PT_TLS = 7,
  PT_GNU_EH_FRAME = 0x6474e550,
  PT_GNU_STACK = 0x6474e551,
  PT_GNU_RELRO = 0x6474e552,
};
enum : uint32_t { PF_X = 1, PF_W = 2, PF_R = 4 };
// e_phnum of a file whose real count is in section header 0.
enum : uint16_t { PN_XNUM = 0xffff };

// The e_flags of the 68k psABI.
enum : uint32_t {
  EF_M68K_CPU32 = 0x00810000,
  EF_M68K_M68000 = 0x01000000,
  EF_M68K_CFV4E = 0x00008000,
  EF_M68K_FIDO = 0x02000000,
  EF_M68K_ARCH_MASK = EF_M68K_CPU32 | EF_M68K_M68000 | EF_M68K_CFV4E | EF_M68K_FIDO,
  EF_M68K_CF_ISA_MASK = 0x0f,
  EF_M68K_CF_ISA_A_NODIV = 0x01,
  EF_M68K_CF_ISA_A = 0x02,
  EF_M68K_CF_ISA_A_PLUS = 0x03,
  EF_M68K_CF_ISA_B_NOUSP = 0x04,
  EF_M68K_CF_ISA_B = 0x05,
  EF_M68K_CF_ISA_C = 0x06,
  EF_M68K_CF_ISA_C_NODIV = 0x07,
  EF_M68K_CF_MAC_MASK = 0x30,
  EF_M68K_CF_MAC = 0x10,
  EF_M68K_CF_EMAC = 0x20,
  EF_M68K_CF_EMAC_B = 0x30,
  EF_M68K_CF_FLOAT = 0x40,
};

// Symbol versions.
enum : uint16_t { VER_FLG_BASE = 1, VERSYM_HIDDEN = 0x8000, VERSYM_VERSION = 0x7fff };

// ---- records, decoded ------------------------------------------------------

struct elf_file_header {
  uint16_t type, machine;
  uint32_t version, entry, phoff, shoff, flags;
  uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};

struct elf_section_header {
  uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
};

struct elf_program_header {
  uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};

// One relocation record as the file holds it.
struct elf_raw_reloc {
  uint32_t offset, info;
  kob_vma addend;
};

// Relocations of one set (a section's, or the dynamic ones), made for one
// symbol array and kept while callers ask with that array.
struct elf_reloc_cache {
  kob_reloc *records;
  uint32_t count;
  kob_symbol **made_for;
  bool made;
};

// What the reader made of one section header.
struct elf_section_record {
  elf_section_header header;
  const char *name;
  kob_section *section;  // the listed section, or null for a table only
  uint32_t first_reloc;  // first relocation section applying to it (0: none)
  uint32_t last_reloc;   // the last of them
  uint32_t next_reloc;   // for a relocation section: the next one of its target
  bool symbol_strings;   // the string table of a symbol table
  bool holds_relocs;     // a relocation section folded into its target
  bool in_group;         // listed by a section group already
  // A string table's bytes, read on first need, with a NUL behind them.
  bool strings_tried;
  const char *strings;
  uint32_t strings_size;
  // A relocation section's records, read on first need.
  bool relocs_tried;
  elf_raw_reloc *raw_relocs;
  uint32_t raw_reloc_count;
  // For a listed section with relocations: its kob_reloc records.
  elf_reloc_cache reloc_cache;
};

// One symbol as the library hands it out.
struct elf_symbol {
  kob_symbol base;
  kob_vma size;      // st_size; the alignment (st_value) for a common symbol
  uint8_t info;      // st_info
  uint8_t other;     // st_other
  uint16_t version;  // the .gnu.version entry of a dynamic symbol, else 0
};

// The symbols of one table (.symtab or .dynsym), read on first need.
struct elf_symbol_table {
  uint32_t header_index;  // 0 when the file has no such table
  bool tried, failed;
  elf_symbol *symbols;  // entries 1 to count of the table
  uint32_t count;
  kob_symbol **pointers;  // the symbols in table order, for callers without an array
};

// A version definition and a version requirement as -p lists them.
struct elf_version_definition {
  uint16_t flags, index;
  uint32_t hash;
  const char **names;  // the first is the version's own name
  uint32_t name_count;
};
struct elf_version_needed_entry {
  uint32_t hash;
  uint16_t flags, other;
  const char *name;
};
struct elf_version_requirement {
  const char *file;
  elf_version_needed_entry *entries;
  uint32_t entry_count;
};

struct elf_private {
  elf_file_header header;
  uint64_t file_size;     // 0 when it cannot be told
  uint32_t section_count;  // headers in the table, entry 0 included
  elf_section_record *sections;
  uint32_t segment_count;
  elf_program_header *segments;
  uint32_t shstrndx;
  uint32_t symtab_shndx_index;  // SHT_SYMTAB_SHNDX of the static table
  uint32_t dynsym_shndx_index;
  elf_symbol_table statics, dynamics;
  uint32_t versym_index, verdef_index, verneed_index, dynamic_index;
  bool versions_tried;
  const char **version_names;  // by version index (0 to 0x7fff)
  elf_version_definition *definitions;
  uint32_t definition_count;
  elf_version_requirement *requirements;
  uint32_t requirement_count;
  uint16_t *versym;  // one entry per dynamic symbol table entry
  uint32_t versym_count;
  elf_reloc_cache dynamic_relocs;
  const reloc_howto **unknown_howtos;  // made for unknown types, by type (256)
  uint64_t table_bytes;                // symbol and relocation records read so far
  kob_stabs_info *stabs_state;
  bool stabs_absent;  // a lookup found no stabs: the next go straight to DWARF
  dwarf_state *dwarf_info;
};

inline elf_private *elf_data(const kob *handle) {
  return static_cast<elf_private *>(handle->private_data);
}

// ---- shared between the parts of the back end ------------------------------

// Reads `size` bytes at `position` into a block of the handle's pool, after
// checking that the file holds them; null with the error set otherwise.
// `charge` counts the bytes against the file's size, for tables that could
// otherwise be read again and again from the same bytes.
uint8_t *elf_read_block(kob *handle, uint64_t position, uint64_t size, bool charge);
// The NUL-terminated string at `offset` of a string table section (its
// header index), or null when the index or the offset is out of range.
const char *elf_string_at(kob *handle, uint32_t strtab_index, uint32_t offset);
// The listed section of a section index, or null.
kob_section *elf_section_of_index(kob *handle, uint32_t index);
const char *elf_section_type_name(uint32_t type);

const kob_target *elf_recognise_object(kob *handle);
bool elf_new_section_hook(kob *handle, kob_section *section);

int32_t elf_symtab_size(kob *handle);
int32_t elf_read_symtab(kob *handle, kob_symbol **array);
int32_t elf_dynamic_symtab_size(kob *handle);
int32_t elf_read_dynamic_symtab(kob *handle, kob_symbol **array);
kob_symbol *elf_new_symbol(kob *handle);
void elf_print_symbol(kob *handle, FILE *stream, kob_symbol *symbol, kob_print_symbol_style style);
// The symbols of the static or dynamic table, read on first need; null when
// there is none or it cannot be read.
elf_symbol_table *elf_load_symbols(kob *handle, bool dynamic);
// Reads the version sections once; false when the file has none.
bool elf_load_versions(kob *handle);
// The name of version index `index` (hidden bit cleared), or null.
const char *elf_version_name_of(kob *handle, uint16_t index);

int32_t elf_reloc_table_size(kob *handle, kob_section *section);
int32_t elf_read_relocs(kob *handle, kob_section *section, kob_reloc **array, kob_symbol **symbols);
int32_t elf_dynamic_reloc_table_size(kob *handle);
int32_t elf_read_dynamic_relocs(kob *handle, kob_reloc **array, kob_symbol **symbols);
const reloc_howto *elf_howto_for_code(kob *handle, kob_reloc_code code);
// The name of a relocation type of the 68k psABI, or null.
const char *elf_m68k_reloc_name(uint32_t type);

bool elf_print_private_header(kob *handle, FILE *stream);

bool elf_find_source_line(kob *handle, kob_section *section, kob_symbol **symbols, kob_vma offset,
                          const char **file, const char **function, unsigned *line);
bool elf_find_inline_caller(kob *handle, const char **file, const char **function, unsigned *line);
