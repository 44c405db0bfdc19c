// The coff-m68k back end: the records of a 68k COFF file as they are held
// in memory, the per-handle tables, and what the rest of the library and
// the debugging reader ask of it.
#pragma once
#include <cstdint>
#include <vector>

#include "kob/kob.h"

struct kob_stabs_info;
struct dwarf_state;
struct coff_write_state;

// ---- constants of the file format ----------------------------------------

// File header flags.
enum : uint16_t {
  F_RELFLG = 0x0001,  // relocation information stripped
  F_EXEC = 0x0002,    // executable
  F_LNNO = 0x0004,    // line numbers stripped
  F_LSYMS = 0x0008,   // local symbols stripped
  F_AR32WR = 0x0100,  // little-endian target (written only)
  F_AR32W = 0x0200,   // big-endian target (written only)
};

// Section type flags.
enum : uint32_t {
  STYP_NOLOAD = 0x0002,
  STYP_PAD = 0x0008,
  STYP_TEXT = 0x0020,
  STYP_DATA = 0x0040,
  STYP_BSS = 0x0080,
  STYP_INFO = 0x0200,
  STYP_LIB = 0x0800,
  STYP_LIT = 0x8020,  // both bits must be set
};

// Special section numbers of a symbol.
enum : int16_t { N_UNDEF = 0, N_ABS = -1, N_DEBUG = -2 };

// Storage classes.
enum : uint8_t {
  C_NULL = 0,
  C_AUTO = 1,
  C_EXT = 2,
  C_STAT = 3,
  C_REG = 4,
  C_EXTDEF = 5,
  C_LABEL = 6,
  C_ULABEL = 7,
  C_MOS = 8,
  C_ARG = 9,
  C_STRTAG = 10,
  C_MOU = 11,
  C_UNTAG = 12,
  C_TPDEF = 13,
  C_USTATIC = 14,
  C_ENTAG = 15,
  C_MOE = 16,
  C_REGPARM = 17,
  C_FIELD = 18,
  C_AUTOARG = 19,
  C_LASTENT = 20,
  C_NT_WEAK = 23,
  C_BLOCK = 100,
  C_FCN = 101,
  C_EOS = 102,
  C_FILE = 103,
  C_LINE = 104,
  C_ALIAS = 105,
  C_HIDDEN = 106,
  C_SECTION = 113,
  C_WEAKEXT = 127,
  C_EFCN = 255,
};

// Type words: the basic type in the low bits, derived types above.
enum : uint16_t { COFF_DT_NON = 0, COFF_DT_PTR = 1, COFF_DT_FCN = 2, COFF_DT_ARY = 3 };

// ---- records in their on-disk order, decoded ------------------------------

struct coff_file_header {
  uint16_t f_magic;
  uint16_t f_nscns;
  int32_t f_timdat;
  uint32_t f_symptr;
  uint32_t f_nsyms;
  uint16_t f_opthdr;
  uint16_t f_flags;
};

struct coff_opt_header {
  uint16_t magic;
  uint16_t vstamp;
  uint32_t tsize;
  uint32_t dsize;
  uint32_t bsize;
  uint32_t entry;
  uint32_t text_start;
  uint32_t data_start;
};

struct coff_section_header {
  char s_name[8];
  uint32_t s_paddr;
  uint32_t s_vaddr;
  uint32_t s_size;
  uint32_t s_scnptr;
  uint32_t s_relptr;
  uint32_t s_lnnoptr;
  // 16 bits in the file; wider here, so that the writer's encoder sees a
  // count that does not fit.
  uint32_t s_nreloc;
  uint32_t s_nlnno;
  uint32_t s_flags;
};

struct coff_reloc_entry {
  uint32_t r_vaddr;
  int32_t r_symndx;
  uint16_t r_type;
};

struct coff_line_entry {
  uint32_t l_addr;  // l_symndx when l_lnno is 0, else l_paddr
  uint16_t l_lnno;
};

// The symbol view of a symbol-table entry, its name resolved.
struct coff_sym_entry {
  const char *n_name;
  kob_vma n_value;
  int16_t n_scnum;
  uint8_t n_flags;  // always 0 for entries read from a file
  uint16_t n_type;
  uint8_t n_sclass;
  uint8_t n_numaux;
};

// An auxiliary entry in each of its three layouts, all decoded from the same
// 18 bytes; the symbol's class and type tell which one applies.
struct coff_aux_symbol {
  int32_t x_tagndx;     // 0
  uint32_t x_fsize;     // 4, for a function
  uint16_t x_lnno;      // 4, otherwise
  uint16_t x_size;      // 6, otherwise
  uint32_t x_lnnoptr;   // 8, for a block, function or tag
  int32_t x_endndx;     // 12, for a block, function or tag
  uint16_t x_dimen[4];  // 8 to 15, otherwise
  uint16_t x_tvndx;     // 16
};
struct coff_aux_file {
  char x_fname[14];  // NUL-padded; when its first four bytes are 0, x_offset names it
  uint32_t x_zeroes;
  uint32_t x_offset;
};
struct coff_aux_section {
  uint32_t x_scnlen;
  uint16_t x_nreloc;
  uint16_t x_nlinno;
};
struct coff_aux_entry {
  coff_aux_symbol x_sym;
  coff_aux_file x_file;
  coff_aux_section x_scn;
};

// ---- the tables of a handle ----------------------------------------------

// One canonical symbol in this many has the index of its native entry kept.
constexpr uint32_t COFF_ENTRY_STEP = 16;

struct coff_symbol;

// One entry of the normalised symbol table, auxiliary entries included, in
// 20 bytes: a table holds one per entry of the file.  Tag and end indices
// are kept as entry numbers; the fix marks tell which of them refer to
// another entry of the table.  Both layouts begin with the same marks byte.
enum : uint8_t {
  COFF_NATIVE_AUX = 1,      // an auxiliary entry
  COFF_NATIVE_FIX_TAG = 2,  // its tag index names an entry of the table
  COFF_NATIVE_FIX_END = 4   // its end index names an entry of the table
};
// A primary entry: its fields, without the name, which is its canonical
// symbol's (coff_native_name).
struct coff_native_sym {
  uint8_t marks;
  uint8_t n_sclass;
  uint8_t n_numaux;
  uint8_t n_flags;  // always 0 for entries read from a file
  int16_t n_scnum;
  uint16_t n_type;
  kob_vma n_value;
  // Its canonical symbol is the one whose place in the handle's symbols is
  // the number of primary entries before it (coff_entry_place).
};
// An auxiliary entry: the first COFF_AUX_HEAD of its 18 raw bytes; the
// rest are kept apart (coff_aux_bytes), so that a slot of the table takes no
// more than a primary entry.
enum { COFF_AUX_HEAD = 11, COFF_AUX_TAIL = 18 - COFF_AUX_HEAD };
struct coff_native_aux {
  uint8_t marks;
  uint8_t head[COFF_AUX_HEAD];
};
struct coff_native_entry {
  union {
    coff_native_sym sym;
    coff_native_aux aux;
  } u;
  bool is_aux() const { return u.sym.marks & COFF_NATIVE_AUX; }
  bool fix_tag() const { return u.sym.marks & COFF_NATIVE_FIX_TAG; }
  bool fix_end() const { return u.sym.marks & COFF_NATIVE_FIX_END; }
  void mark(uint8_t marks) { u.aux.marks = static_cast<uint8_t>(u.aux.marks | marks); }
};
static_assert(sizeof(coff_native_entry) == 12, "a native entry is kept small");

// The block of native entries a symbol made by the program is given: a
// primary entry, room for its auxiliary entries, and their last bytes.
enum { COFF_MADE_ENTRIES = 10 };
struct coff_native_block {
  coff_native_entry entries[COFF_MADE_ENTRIES];
  uint8_t tails[COFF_MADE_ENTRIES - 1][COFF_AUX_TAIL];
};

// A COFF symbol: the generic record.  What COFF adds is kept beside it: for
// a symbol read from a file, its native entry and line table beside the
// handle's symbols (coff_symbol_native, coff_symbol_lines), so that a table
// of millions of symbols pays for neither in every symbol.
struct coff_symbol {
  kob_symbol symbol;
};

// A symbol made by the program (new_symbol, new_debug_symbol) carries its
// native entry and line table itself.
struct coff_made_symbol {
  coff_symbol symbol;
  coff_native_entry *native;  // none unless the program gives it one
  kob_line_entry *lines;      // none unless the program gives it one
};

// A line-number record as a section keeps it: its line, and the offset of
// its address in the section or, for a function start (line 0), the place
// of its symbol in the handle's symbols plus one (0 for none).  The generic
// line table (kob_line_entry) is made from these only when it is asked for
// (coff_section_lines).
struct coff_line_record {
  uint16_t line;
  uint16_t value_high, value_low;
  uint32_t value() const { return static_cast<uint32_t>(value_high) << 16 | value_low; }
};
static_assert(sizeof(coff_line_record) == 6, "a line record is kept small");

// The line table of one canonical symbol: its place in the handle's
// symbols, and the index of its function-start record in its section.
struct coff_function_lines {
  uint32_t symbol;
  uint32_t index;
  kob_section *section;
};

// A section's line table in address order, walked once: for every index k,
// what a walk from the start has seen before entry k.  Lookups are then a
// binary search instead of a walk.
struct coff_line_index {
  kob_vma *keys;           // per entry: a walk stops at the first key above the offset
  int32_t *last_function;  // per k: the last function start before k, or -1
  int32_t *last_line;      // per k: the last entry before k that set the line, or -1
  unsigned *line_base;     // per k: the line base in force at k
  // The line an entry sets follows from these: a line record's number on
  // the base in force at it, a function start's base as it leaves it.
};

// What a lookup of a section's lines remembers for the next one.
struct coff_group_info;
struct coff_section_cache {
  kob_vma offset;
  unsigned index;
  const char *function;
  unsigned line_base;
  coff_group_info *group;  // never set for this target
  bool index_tried;        // the line index has been built, or cannot be
  coff_line_index *line_index;
  // The section's line_count line-number records, null when none were
  // read.
  coff_line_record *records;
};

// Makes every line lookup walk the table as if it were out of order; for
// tests that compare both ways of answering.
extern bool coff_walk_line_tables;

struct coff_group_info {
  const char *name;
  int32_t symbol;
};

// The index behind the file-name part of a line lookup.
struct coff_file_candidate {
  kob_vma value;      // n_value of the file's first symbol in the section
  uint32_t position;  // the file's place in the chain of file symbols
};
struct coff_file_index {
  bool built;
  const char *first_name;        // the first file symbol's name; null if none
  const char **names;            // the chain's file names, in chain order
  uint32_t *section_start;       // per section number: first candidate
  coff_file_candidate *candidates;
  uint32_t section_limit;        // section numbers below this have a slot
};

// The handle's private data.
struct coff_private {
  kob_file_pos symtab_pos;
  coff_symbol *symbols;
  uint32_t symbol_count;
  // The index of the native entry of every COFF_ENTRY_STEP-th canonical
  // symbol; the entries of the symbols between follow by their counts of
  // auxiliary entries (coff_symbol_native).
  uint32_t *symbol_entries;
  // The canonical symbols, for callers of the relocations without an array
  // of their own; made on first need (coff_symbol_indices).
  kob_symbol **symbol_pointers;
  // The entries that relocations may name (coff_canonical_index).
  uint32_t raw_to_canonical_size;
  coff_native_entry *natives;
  uint32_t raw_entry_count;
  // The last COFF_AUX_TAIL bytes of every auxiliary entry of `natives`, in
  // table order: those of auxiliary entry k of the primary entry at index i
  // with canonical place p are at i - p + k.
  uint8_t *aux_tails;
  // For every COFF_RANK_STEP-th entry of `natives`: the number of primary
  // entries before it.
  uint32_t *primaries_before;
  // The symbols with line numbers, by their place in `symbols`.
  coff_function_lines *function_lines;
  uint32_t function_lines_count;
  unsigned basic_type_mask, basic_type_shift, derived_type_mask, derived_type_shift;
  unsigned sym_entry_size, aux_entry_size, line_entry_size;
  int32_t timestamp;
  char *strings;
  uint32_t strings_size;
  bool keep_strings;
  uint8_t *raw_syms;
  bool keep_syms;
  kob_stabs_info *stabs_state;
  bool stabs_absent;  // a lookup found no stabs: the next go straight to DWARF
  dwarf_state *dwarf_info;
  bool pe;
  kob_file_pos reloc_base;
  coff_file_index file_index;
  uint64_t table_bytes;  // relocation and line-number records read so far
  struct coff_unknown_howto *unknown_howtos;  // placeholders made for unknown r_type values
  // Output handles: what the layout pass fixed (coff_write.cpp).
  coff_write_state *write_state;
  uint32_t written_entries;  // symbol-table entries written: f_nsyms
};

// The constant parameters and hooks of a COFF target (its backend_data).
// Targets fill it with designated initialisers, so that a slot given out
// of order does not compile.
struct coff_params {
  // Sizes of the records in the file, in bytes.
  unsigned file_header_size;
  unsigned opt_header_size;      // the largest optional header read
  unsigned section_header_size;
  unsigned sym_entry_size;
  unsigned aux_entry_size;
  unsigned reloc_entry_size;
  unsigned line_entry_size;
  unsigned file_name_length;     // of the name in a file symbol's auxiliary entry
  bool long_file_names;
  bool long_section_names;
  unsigned default_section_alignment_power;
  bool names_always_in_strings;  // symbol names never inline
  unsigned debug_string_prefix_length;

  // Record decoders: the bytes of one record into its fields.
  void (*decode_file_header)(kob *, const void *, coff_file_header *);
  void (*decode_opt_header)(kob *, const void *, coff_opt_header *);
  void (*decode_section_header)(kob *, const void *, coff_section_header *);
  void (*decode_sym_entry)(kob *, const void *, coff_sym_entry *, uint32_t *name_offset,
                           bool *inline_name);
  void (*decode_aux_entry)(kob *, const void *, coff_aux_entry *);
  void (*decode_line_entry)(kob *, const void *, coff_line_entry *);
  void (*decode_reloc_entry)(kob *, const void *, coff_reloc_entry *);

  // Record encoders: the fields of one record into its bytes.  The section
  // header's encoder answers false, after a message, for a header that
  // cannot be written.  The auxiliary entry is written in the layout that
  // the symbol's type and class select; bytes that layout leaves free are 0.
  void (*encode_file_header)(kob *, const coff_file_header *, void *);
  void (*encode_opt_header)(kob *, const coff_opt_header *, void *);
  bool (*encode_section_header)(kob *, const coff_section_header *, void *);
  void (*encode_sym_entry)(kob *, const coff_sym_entry *, uint32_t name_offset, bool inline_name,
                           void *);
  void (*encode_aux_entry)(kob *, const coff_aux_entry *, unsigned type, unsigned sclass, void *);
  void (*encode_line_entry)(kob *, const coff_line_entry *, void *);
  void (*encode_reloc_entry)(kob *, const coff_reloc_entry *, void *);

  // Hooks of recognition, symbols and relocations.
  bool (*known_magic)(kob *, const coff_file_header *);
  bool (*architecture_hook)(kob *, const coff_file_header *);
  coff_private *(*private_data_hook)(kob *, const coff_file_header *, const coff_opt_header *);
  uint32_t (*section_flags_hook)(kob *, const coff_section_header *, const char *name);
  void (*section_alignment_hook)(kob *, kob_section *, const coff_section_header *);
  bool (*load_symbol_table)(kob *);
  void (*classify_symbol)(kob *, coff_symbol *, const coff_sym_entry *);
  bool (*print_aux)(kob *, FILE *, coff_native_entry *symbol, coff_native_entry *aux,
                    unsigned index);
  bool (*name_in_debug_section)(kob *, const coff_sym_entry *);
  const reloc_howto *(*howto_for_type)(kob *, unsigned type);
  int (*reloc16_estimate)(kob *, kob_section *, kob_reloc *, unsigned, kob_link_info *);
  void (*reloc16_extra_cases)(kob *, kob_link_info *, kob_link_order *, kob_reloc *, uint8_t *,
                              unsigned *, unsigned *);
};

// ---- entry points --------------------------------------------------------

// The group (comdat) name of a COFF section, or null when it has none.
const char *coff_section_group_name(const kob_section *section);
// The group record of a section of a coff-flavour handle, or null.
const coff_group_info *kob_coff_section_group(kob *handle, const kob_section *section);

// Copies of the raw entries behind a COFF symbol, for the debugging reader.
bool kob_coff_get_syment(kob *handle, kob_symbol *symbol, coff_sym_entry *out);
bool kob_coff_get_auxent(kob *handle, kob_symbol *symbol, int index, coff_aux_entry *out);

// The COFF symbol behind a generic one, or null when it is not one.
coff_symbol *coff_symbol_from(const kob_symbol *symbol);
inline coff_private *coff_data(const kob *handle) {
  return static_cast<coff_private *>(handle->private_data);
}
inline const coff_params *coff_backend(const kob *handle) {
  return static_cast<const coff_params *>(handle->target->backend_data);
}

// The generic COFF operations (coff_read.cpp), filled into the target vector.
const kob_target *coff_recognise(kob *handle);
bool coff_init_format(kob *handle);
bool coff_on_new_section(kob *handle, kob_section *section);
int32_t coff_symtab_size(kob *handle);
int32_t coff_read_symtab(kob *handle, kob_symbol **out);
kob_symbol *coff_new_symbol(kob *handle);
kob_symbol *coff_new_debug_symbol(kob *handle, void *data, unsigned long size);
void coff_print_symbol(kob *handle, FILE *stream, kob_symbol *symbol, kob_print_symbol_style style);
bool coff_is_local_label(kob *handle, const char *name);
kob_line_entry *coff_symbol_line_table(kob *handle, kob_symbol *symbol);
bool coff_find_source_line(kob *handle, kob_section *section, kob_symbol **symbols,
                            kob_vma offset, const char **file, const char **function,
                            unsigned *line);
bool coff_find_inline_caller(kob *handle, const char **file, const char **function, unsigned *line);
int32_t coff_reloc_table_size(kob *handle, kob_section *section);
int32_t coff_read_relocs(kob *handle, kob_section *section, kob_reloc **out,
                                kob_symbol **symbols);
// True for the placeholder howto that reading gives a relocation type the
// target does not know; its type is the r_type as read.
bool coff_is_unknown_type_howto(const reloc_howto *howto);
int coff_header_size(kob *handle, bool relocatable);
// The writer (coff_write.cpp).
bool coff_write_section_contents(kob *handle, kob_section *section, const void *data,
                                 kob_file_pos offset, kob_size count);
bool coff_write_object(kob *handle);

// Pieces of the COFF template (coff_records.cpp) that the generic code uses.
bool coff_load_symbol_table(kob *handle);
void coff_classify_symbol(kob *handle, coff_symbol *symbol, const coff_sym_entry *entry);
uint32_t coff_flags_from_type(kob *handle, const coff_section_header *header, const char *name);
uint32_t coff_type_from_flags(const char *name, uint32_t flags);
bool coff_architecture_hook(kob *handle, const coff_file_header *header);
coff_private *coff_private_data_hook(kob *handle, const coff_file_header *header,
                                 const coff_opt_header *opt);
void coff_decode_file_header(kob *, const void *, coff_file_header *);
void coff_decode_opt_header(kob *, const void *, coff_opt_header *);
void coff_decode_section_header(kob *, const void *, coff_section_header *);
void coff_decode_sym_entry(kob *, const void *, coff_sym_entry *, uint32_t *name_offset,
                           bool *inline_name);
void coff_decode_aux_entry(kob *, const void *, coff_aux_entry *);
void coff_decode_line_entry(kob *, const void *, coff_line_entry *);
void coff_decode_reloc_entry(kob *, const void *, coff_reloc_entry *);
void coff_encode_file_header(kob *, const coff_file_header *, void *);
void coff_encode_opt_header(kob *, const coff_opt_header *, void *);
bool coff_encode_section_header(kob *, const coff_section_header *, void *);
void coff_encode_sym_entry(kob *, const coff_sym_entry *, uint32_t name_offset, bool inline_name,
                           void *);
void coff_encode_aux_entry(kob *, const coff_aux_entry *, unsigned type, unsigned sclass, void *);
void coff_encode_line_entry(kob *, const coff_line_entry *, void *);
void coff_encode_reloc_entry(kob *, const coff_reloc_entry *, void *);

// Shared between the generic COFF code and the template.
// Reads `size` bytes at `position` into a new heap block (the caller frees
// it); a block that cannot lie inside the file is refused before anything
// is allocated.  Null with the error set on failure.
uint8_t *coff_read_block(kob *handle, kob_file_pos position, uint64_t size);
// Reads `size` bytes at `position` into `destination`, when the file's size
// is known and bounds them; false with the error set otherwise.
bool coff_read_into(kob *handle, kob_file_pos position, uint64_t size, void *destination);
// The string table, read on first use; null on failure.
const char *coff_read_string_table(kob *handle);
// The name at a string-table offset; the empty name for an offset outside
// the table.
const char *coff_string_at(const coff_private *data, uint32_t offset);
// Counts `bytes` of relocation or line-number records against the file:
// the tables of all sections together cannot be larger than the file.
// False (KOB_ERR_FILE_TRUNCATED) when they would be.
bool coff_charge_table(kob *handle, uint64_t bytes);
// What reading the line tables of a handle's sections gathers: which
// symbols have line numbers already, and the table of each.
struct coff_lines_gathered {
  std::vector<bool> seen;                     // by place in the handle's symbols
  std::vector<coff_function_lines> functions;  // in the order met; a later one wins
};
// Reads the line-number records of a section into its line table.
void coff_load_line_table(kob *handle, kob_section *section, coff_lines_gathered &gathered);
// The generic line table of a section, made from its records on first
// need and kept on the handle; null when its records were not read or
// memory runs out.
kob_line_entry *coff_section_lines(kob *handle, kob_section *section);
// Keeps what the line tables gathered as the handle's function_lines.
bool coff_keep_function_lines(kob *handle, coff_lines_gathered &gathered);
// The line table of a symbol (its function-start entry), or null.
kob_line_entry *coff_symbol_lines(const coff_symbol *symbol);
// Whether a symbol has a line table, without making it.
bool coff_symbol_has_lines(const coff_symbol *symbol);
// Whether a symbol is one of the handle's canonical symbols, read from its
// file, rather than made by the program.
bool coff_is_canonical_symbol(const coff_symbol *symbol);
// The native entry of a symbol: for a symbol read from a file the entry it
// came from; for one made by the program the block it was given, or null.
coff_native_entry *coff_symbol_native(const coff_symbol *symbol);
// Gives a symbol made by the program its native entries.
void coff_set_symbol_native(coff_symbol *symbol, coff_native_entry *native);
// Gives a symbol made by the program its line table; false for a symbol
// read from a file, whose lines come from the file.
bool coff_set_symbol_lines(kob_symbol *symbol, kob_line_entry *lines);
// The 18 raw bytes of auxiliary entry `k` (from 0) of a primary entry of
// the handle's table or of a block made by the program.
void coff_aux_bytes(const coff_private *data, const coff_native_entry *primary, unsigned k,
                    uint8_t out[18]);
// Makes a zeroed block of native entries for a symbol made by the program.
coff_native_entry *coff_new_native_block(kob *handle);
// The number of auxiliary entries of primary entry `index` that exist.
unsigned coff_aux_available(const coff_private *data, uint32_t index);
// Whether a type word describes a function (its lowest derived field is 2).
inline bool coff_is_function_type(const coff_private *data, unsigned type) {
  return (type & data->derived_type_mask) == (static_cast<unsigned>(COFF_DT_FCN) << data->basic_type_shift);
}
// The number of primary entries of the handle's table before entry `raw`:
// for a primary entry, the place of its canonical symbol.
enum { COFF_RANK_STEP = 16 };
inline uint32_t coff_entry_place(const coff_private *data, uint32_t raw) {
  uint32_t place = data->primaries_before[raw / COFF_RANK_STEP];
  for (uint32_t i = raw - raw % COFF_RANK_STEP; i < raw; i++)
    if (!data->natives[i].is_aux()) place++;
  return place;
}
// The index of a native entry in the handle's table, or -1 for an entry of
// a symbol made by the program.
inline long coff_native_index(const coff_private *data, const coff_native_entry *native) {
  if (!data || !data->natives || native < data->natives ||
      native >= data->natives + data->raw_entry_count)
    return -1;
  return static_cast<long>(native - data->natives);
}
// The canonical symbol of a primary entry of the handle's table, or null
// (for an auxiliary entry or one of a block made by the program).
inline coff_symbol *coff_native_symbol(const coff_private *data, const coff_native_entry &native) {
  const long at = native.is_aux() ? -1 : coff_native_index(data, &native);
  if (at < 0) return nullptr;
  const uint32_t place = coff_entry_place(data, static_cast<uint32_t>(at));
  return place < data->symbol_count ? &data->symbols[place] : nullptr;
}
// The name of a primary entry (its canonical symbol's), "" for none.
const char *coff_native_name(const coff_private *data, const coff_native_entry &native);
// The fields of a primary entry as a whole entry, its name included.
coff_sym_entry coff_native_fields(const coff_private *data, const coff_native_entry &native);
// The pointers to the canonical symbols, for the relocations of a caller
// without its own array; made on first need.  False when memory runs out.
bool coff_symbol_indices(kob *handle);
// The canonical index of the symbol of entry `raw`, from its native entry;
// UINT32_MAX for an auxiliary entry or one outside the table.
inline uint32_t coff_canonical_index(const coff_private *data, int64_t raw) {
  if (raw < 0 || !data->natives || raw >= data->raw_to_canonical_size ||
      raw >= data->raw_entry_count)
    return UINT32_MAX;
  if (data->natives[raw].is_aux()) return UINT32_MAX;
  return coff_entry_place(data, static_cast<uint32_t>(raw));
}
