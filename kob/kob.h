// The object-file library: one handle (`kob`) per open file, archive member
// or output file, and one constant target vector (`kob_target`) per object
// format.  Generic code reaches a format only through the operation slots of
// its target vector.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

struct chunk_pool;
class text_output;

// ---- basic types ---------------------------------------------------------
typedef uint32_t kob_vma;          // a target address
typedef int32_t kob_signed_vma;
typedef uint32_t kob_size;         // section sizes
typedef int64_t kob_file_pos;      // file positions

struct kob;
struct kob_target;
struct kob_section;
struct kob_symbol;
struct kob_reloc;
struct reloc_howto;
struct kob_arch_info;
struct kob_io_ops;
struct kob_hash_table;
struct kob_line_entry;
struct kob_link_info;        // linker support only
struct kob_link_order;       // linker support only
struct kob_link_hash_table;  // linker support only
struct kob_armap_entry_out;  // archive writing: one symbol of the map

enum kob_format {
  KOB_FORMAT_UNKNOWN,
  KOB_FORMAT_OBJECT,
  KOB_FORMAT_ARCHIVE,
  KOB_FORMAT_CORE,
  KOB_FORMAT_COUNT
};

enum kob_direction {
  KOB_DIRECTION_NONE,
  KOB_DIRECTION_READ,
  KOB_DIRECTION_WRITE,
  KOB_DIRECTION_BOTH
};

enum kob_endian { KOB_ENDIAN_BIG, KOB_ENDIAN_LITTLE, KOB_ENDIAN_UNKNOWN };

enum kob_flavour {
  KOB_FLAVOUR_UNKNOWN,
  KOB_FLAVOUR_COFF,
  KOB_FLAVOUR_IEEE,
  KOB_FLAVOUR_TEKHEX,
  KOB_FLAVOUR_SREC,
  KOB_FLAVOUR_IHEX,
  KOB_FLAVOUR_VERSADOS,
  KOB_FLAVOUR_ELF
};

// File flags (kob::flags, kob_target::file_flags_allowed).
enum : uint32_t {
  HAS_RELOC = 0x001,
  EXEC_P = 0x002,
  HAS_LINENO = 0x004,
  HAS_DEBUG = 0x008,
  HAS_SYMS = 0x010,
  HAS_LOCALS = 0x020,
  DYNAMIC = 0x040,
  WP_TEXT = 0x080,
  D_PAGED = 0x100,
  KOB_IS_RELAXABLE = 0x200,
  FILE_IN_MEMORY = 0x800,
  HAS_LOAD_PAGE = 0x1000,
};

// ---- errors and diagnostics ----------------------------------------------
// A fixed underlying type: a code read back from anywhere is a valid value
// of the type, and kob_error_text answers it.
enum kob_error : int {
  KOB_ERR_NONE,
  KOB_ERR_SYSTEM_CALL,
  KOB_ERR_INVALID_TARGET,
  KOB_ERR_WRONG_FORMAT,
  KOB_ERR_WRONG_OBJECT_FORMAT,
  KOB_ERR_INVALID_OPERATION,
  KOB_ERR_NO_MEMORY,
  KOB_ERR_NO_SYMBOLS,
  KOB_ERR_NO_ARMAP,
  KOB_ERR_NO_MORE_ARCHIVED_FILES,
  KOB_ERR_MALFORMED_ARCHIVE,
  KOB_ERR_FILE_NOT_RECOGNIZED,
  KOB_ERR_FILE_AMBIGUOUS,
  KOB_ERR_NO_CONTENTS,
  KOB_ERR_NONREPRESENTABLE_SECTION,
  KOB_ERR_NO_DEBUG_SECTION,
  KOB_ERR_BAD_VALUE,
  KOB_ERR_FILE_TRUNCATED,
  KOB_ERR_FILE_TOO_BIG,
  KOB_ERR_INVALID_ERROR_CODE
};

kob_error kob_get_error(void);
void kob_set_error(kob_error code);
const char *kob_error_text(kob_error code);
void kob_print_error(const char *message);

// A printf-like diagnostic handler.  "%B" takes a kob, "%A" a kob_section;
// their arguments come first, in the order of the directives, before the
// arguments of the ordinary directives.
typedef void (*kob_error_handler)(const char *format, ...);
kob_error_handler kob_set_error_handler(kob_error_handler handler);
kob_error_handler kob_get_error_handler(void);
void kob_set_diagnostic_prefix(const char *name);
void _kob_default_error_handler(const char *format, ...);
// Calls the current diagnostic handler.
#define kob_diagnostic (*kob_get_error_handler())

void kob_report_failed_check(const char *file, int line);
[[noreturn]] void kob_internal_error(const char *file, int line, const char *function);
void kob_warn_obsolete_call(const char *what, const char *file, int line, const char *function);
#define KOB_CHECK(condition) \
  do { if (!(condition)) kob_report_failed_check(__FILE__, __LINE__); } while (0)
#define KOB_INTERNAL_ERROR(function) kob_internal_error(__FILE__, __LINE__, function)

extern const char kob_version_string[];

// ---- architectures -------------------------------------------------------
enum kob_architecture : int {
  KOB_ARCH_UNKNOWN = 0,
  KOB_ARCH_OBSCURE = 1,
  KOB_ARCH_M68K = 2,
  KOB_ARCH_LAST = 65
};

enum : unsigned long {
  KOB_MACH_M68000 = 1,
  KOB_MACH_M68008 = 2,
  KOB_MACH_M68010 = 3,
  KOB_MACH_M68020 = 4,
  KOB_MACH_M68030 = 5,
  KOB_MACH_M68040 = 6,
  KOB_MACH_M68060 = 7,
  KOB_MACH_CPU32 = 8,
  KOB_MACH_MCF5200 = 9,
  KOB_MACH_MCF5206E = 10,
  KOB_MACH_MCF5307 = 11,
  KOB_MACH_MCF5407 = 12,
  KOB_MACH_MCF528X = 13,
  KOB_MACH_MCFV4E = 14,
  KOB_MACH_MCF521X = 15,
  KOB_MACH_MCF5249 = 16,
  KOB_MACH_MCF547X = 17,
  KOB_MACH_MCF548X = 18,
};

struct kob_arch_info {
  int bits_per_word;
  int bits_per_address;
  int bits_per_byte;
  kob_architecture arch;
  unsigned long mach;
  const char *arch_name;
  const char *printable_name;
  unsigned section_align_power;
  bool is_default;
  const kob_arch_info *(*compatible)(const kob_arch_info *a, const kob_arch_info *b);
  bool (*matches)(const kob_arch_info *record, const char *text);
  const kob_arch_info *next;
};

extern const kob_arch_info kob_default_arch;
const kob_arch_info *kob_arch_from_name(const char *text);
const kob_arch_info *kob_arch_record(kob_architecture arch, unsigned long mach);
bool kob_generic_set_architecture(kob *handle, kob_architecture arch, unsigned long mach);
void kob_set_arch_record(kob *handle, const kob_arch_info *record);
kob_architecture kob_arch_of(const kob *handle);
unsigned long kob_machine_of(const kob *handle);
int kob_arch_byte_bits(const kob *handle);
int kob_arch_address_bits(const kob *handle);
const kob_arch_info *kob_arch_record_of(const kob *handle);
const char *kob_arch_display_name(const kob *handle);
const char *kob_arch_mach_name(kob_architecture arch, unsigned long mach);
unsigned kob_arch_octets_per_unit(kob_architecture arch, unsigned long mach);
unsigned kob_octets_per_unit(const kob *handle);
const char **kob_arch_names(void);
const kob_arch_info *kob_compatible_arch(const kob *first, const kob *second, bool accept_unknowns);
const kob_arch_info *kob_generic_compatible(const kob_arch_info *a, const kob_arch_info *b);
bool kob_generic_arch_match(const kob_arch_info *record, const char *text);

// ---- hash and string tables ----------------------------------------------
struct kob_hash_entry {
  kob_hash_entry *next;
  const char *string;
  uint32_t hash;
};

typedef kob_hash_entry *(*kob_hash_entry_maker)(kob_hash_entry *entry, kob_hash_table *table,
                                            const char *key);

struct kob_hash_table {
  kob_hash_entry **table;
  unsigned size;
  kob_hash_entry_maker make_entry;
  chunk_pool *memory;
};

bool kob_hash_table_init_sized(kob_hash_table *table, kob_hash_entry_maker make_entry,
                               unsigned size);
bool kob_hash_table_init(kob_hash_table *table, kob_hash_entry_maker make_entry);
void kob_hash_choose_default_size(unsigned wanted);
void kob_hash_table_free(kob_hash_table *table);
uint32_t kob_hash_string(const char *key, size_t *length_out);
kob_hash_entry *kob_hash_lookup(kob_hash_table *table, const char *key, bool create, bool copy);
void kob_hash_replace(kob_hash_table *table, kob_hash_entry *old_entry, kob_hash_entry *new_entry);
void *kob_hash_allocate(kob_hash_table *table, size_t size);
kob_hash_entry *kob_hash_new_entry(kob_hash_entry *entry, kob_hash_table *table, const char *key);
void kob_hash_traverse(kob_hash_table *table, bool (*function)(kob_hash_entry *, void *), void *data);

struct kob_strtab;
kob_strtab *kob_strtab_init(void);
kob_strtab *kob_strtab_init_prefixed(void);
int32_t kob_strtab_add(kob_strtab *table, const char *string, bool hash, bool copy);
kob_size kob_strtab_size(const kob_strtab *table);
bool kob_strtab_write(kob *handle, const kob_strtab *table);
void kob_strtab_free(kob_strtab *table);

// ---- sections ------------------------------------------------------------
enum : uint32_t {
  SEC_NO_FLAGS = 0,
  SEC_ALLOC = 0x1,
  SEC_LOAD = 0x2,
  SEC_RELOC = 0x4,
  SEC_READONLY = 0x8,
  SEC_CODE = 0x10,
  SEC_DATA = 0x20,
  SEC_ROM = 0x40,
  SEC_CONSTRUCTOR = 0x80,
  SEC_CONTENTS = 0x100,
  SEC_NEVER_LOAD = 0x200,
  SEC_THREAD_LOCAL = 0x400,
  SEC_IS_COMMON = 0x1000,
  SEC_DEBUGGING = 0x2000,
  SEC_IN_MEMORY = 0x4000,
  SEC_EXCLUDE = 0x8000,
  SEC_SORT_ENTRIES = 0x10000,
  SEC_LINK_ONCE = 0x20000,
  SEC_LINK_ONCE_KIND = 0x180000,  // which of the four below
  SEC_LINK_ONCE_DISCARD = 0,
  SEC_LINK_ONCE_ONE_ONLY = 0x80000,
  SEC_LINK_ONCE_SAME_SIZE = 0x100000,
  SEC_LINK_ONCE_SAME_CONTENTS = 0x180000,
  SEC_LINKER_CREATED = 0x200000,
  SEC_SMALL_DATA = 0x800000,
  SEC_GROUP = 0x4000000,
  SEC_SHARED_LIBRARY = 0x10000000,
  SEC_SHARED = 0x20000000,
  SEC_BLOCK = 0x40000000,
  SEC_CLINK = 0x80000000,
};

struct kob_section {
  const char *name;
  int id;
  int index;
  kob_section *next;
  kob_section *prev;
  uint32_t flags;
  unsigned gc_mark : 1;       // linker support only
  unsigned linker_mark : 1;   // linker support only
  unsigned linker_has_input : 1;
  unsigned segment_mark : 1;
  kob_vma vma;
  kob_vma lma;
  kob_size size;
  kob_size raw_size;          // size in the file when it differs; else 0
  kob_vma output_offset;
  kob_section *output_section;
  unsigned align_power;
  kob_reloc *relocs;
  kob_reloc **out_relocs;
  unsigned reloc_count;
  kob_file_pos contents_pos;
  kob_file_pos relocs_pos;
  kob_file_pos lines_pos;
  void *user_data;
  uint8_t *contents;
  kob_line_entry *lines;
  unsigned line_count;
  unsigned entry_size;
  kob_section *kept;
  kob_file_pos line_write_pos;
  int format_index;           // the format's own section number
  void *format_data;
  void *constructors;         // linker support only
  kob *owner;
  kob_symbol *symbol;
  kob_symbol **symbol_slot;
  void *link_orders_first;    // linker support only
  void *link_orders_last;
};

// The four standard sections, shared by every handle.
extern kob_section kob_com_section;  // "*COM*", id 0
extern kob_section kob_und_section;  // "*UND*", id 1
extern kob_section kob_abs_section;  // "*ABS*", id 2
extern kob_section kob_ind_section;  // "*IND*", id 3
#define KOB_COM_SECTION_NAME "*COM*"
#define KOB_UND_SECTION_NAME "*UND*"
#define KOB_ABS_SECTION_NAME "*ABS*"
#define KOB_IND_SECTION_NAME "*IND*"
inline bool kob_is_und_section(const kob_section *s) { return s == &kob_und_section; }
inline bool kob_is_abs_section(const kob_section *s) { return s == &kob_abs_section; }
inline bool kob_is_ind_section(const kob_section *s) { return s == &kob_ind_section; }
inline bool kob_is_com_section(const kob_section *s) { return s && (s->flags & SEC_IS_COMMON); }
// Reading size: the size in the file when it differs, else the size.
inline kob_size kob_section_read_size(const kob_section *s) { return s->raw_size ? s->raw_size : s->size; }

kob_section *kob_make_section(kob *handle, const char *name);
kob_section *kob_make_section_with_flags(kob *handle, const char *name, uint32_t flags);
kob_section *kob_add_section(kob *handle, const char *name);
kob_section *kob_add_section_with_flags(kob *handle, const char *name, uint32_t flags);
kob_section *kob_find_or_make_section(kob *handle, const char *name);
kob_section *kob_section_named(kob *handle, const char *name);
kob_section *kob_find_named_section_if(kob *handle, const char *name,
                                       bool (*predicate)(kob *, kob_section *, void *), void *data);
void kob_map_over_sections(kob *handle, void (*function)(kob *, kob_section *, void *), void *data);
kob_section *kob_find_section_if(kob *handle, bool (*predicate)(kob *, kob_section *, void *),
                                 void *data);
char *kob_get_unique_section_name(kob *handle, const char *templ, int *count);
void kob_section_list_clear(kob *handle);
bool kob_section_table_init(kob *handle);
bool kob_set_section_flags(kob *handle, kob_section *section, uint32_t flags);
bool kob_set_section_size(kob *handle, kob_section *section, kob_size size);
bool kob_read_section(kob *handle, kob_section *section, void *buffer, kob_file_pos offset,
                      kob_size count);
bool kob_read_whole_section(kob *handle, kob_section *section, uint8_t **buffer);
// False, with KOB_ERR_FILE_TRUNCATED, when the section's contents are read
// verbatim from the file and reach beyond its end: the check that
// kob_read_whole_section makes first, for readers that take a section in
// pieces.
bool kob_section_contents_fit(kob *handle, kob_section *section);
bool kob_set_section_contents(kob *handle, kob_section *section, const void *data,
                              kob_file_pos offset, kob_size count);
bool kob_generic_is_group_section(kob *handle, const kob_section *section);
bool kob_generic_discard_group(kob *handle, kob_section *section);

// ---- symbols -------------------------------------------------------------
enum : uint32_t {
  SYM_NO_FLAGS = 0,
  SYM_LOCAL = 0x1,
  SYM_GLOBAL = 0x2,
  SYM_DEBUGGING = 0x8,
  SYM_FUNCTION = 0x10,
  SYM_WEAK = 0x80,
  SYM_SECTION = 0x100,
  SYM_KEEP_IN_PLACE = 0x400,
  SYM_CONSTRUCTOR = 0x800,
  SYM_WARNING = 0x1000,
  SYM_INDIRECT = 0x2000,
  SYM_FILE = 0x4000,
  SYM_DYNAMIC = 0x8000,
  SYM_OBJECT = 0x10000,
  SYM_DEBUG_RELOC = 0x20000,
};

struct kob_symbol {
  kob *owner;
  const char *name;
  kob_vma value;
  uint32_t flags;
  kob_section *section;
  union {
    void *p;
    uintptr_t i;
  } user_data;
};

// Address of a symbol: its section's vma plus its value.
inline kob_vma kob_symbol_address(const kob_symbol *s) {
  return s->section ? s->section->vma + s->value : s->value;
}

struct kob_symbol_info {
  kob_vma value;
  char type;
  const char *name;
  uint8_t stab_type;
  int8_t stab_other;
  int16_t stab_desc;
  const char *stab_name;
};

// Styles of the print_symbol operation.
enum kob_print_symbol_style {
  KOB_PRINT_SYMBOL_NAME = 0,
  KOB_PRINT_SYMBOL_MORE = 1,
  KOB_PRINT_SYMBOL_ALL = 2
};

char kob_symbol_class(const kob_symbol *symbol);
bool kob_is_undefined_class(char letter);
void kob_fill_symbol_info(const kob_symbol *symbol, kob_symbol_info *info);
void kob_print_symbol_value_flags(kob *handle, FILE *stream, const kob_symbol *symbol);
// The same into a listing's text.
void kob_put_symbol_value_flags(text_output &out, const kob_symbol *symbol);
// The print_symbol operation of the formats whose full line is the value
// and flags, the section name and the symbol name: the name alone for the
// name style, that line for the others.
void kob_print_symbol_with_section(kob *handle, FILE *stream, kob_symbol *symbol,
                                   kob_print_symbol_style style);
// The symbol_info operation that kob_fill_symbol_info serves.
void kob_generic_symbol_info(kob *handle, kob_symbol *symbol, kob_symbol_info *info);
kob_symbol *kob_generic_new_symbol(kob *handle);
bool kob_is_local_label_symbol(kob *handle, const kob_symbol *symbol);
bool kob_set_output_symbols(kob *handle, kob_symbol **symbols, unsigned count);
const char *kob_stab_type_name(int code);
int32_t kob_generic_read_compact_symbols(kob *handle, bool dynamic, void **array, unsigned *size);
kob_symbol *kob_generic_compact_to_symbol(kob *handle, bool dynamic, const void *entry,
                                          kob_symbol *symbol);

// ---- relocations ---------------------------------------------------------
enum kob_overflow_check : int {
  OVERFLOW_DONT,
  OVERFLOW_BITFIELD,
  OVERFLOW_SIGNED,
  OVERFLOW_UNSIGNED
};

enum kob_reloc_status {
  RELOC_OK,
  RELOC_OVERFLOW,
  RELOC_OUT_OF_RANGE,
  RELOC_CONTINUE,
  RELOC_NOT_SUPPORTED,
  RELOC_OTHER,
  RELOC_UNDEFINED,
  RELOC_DANGEROUS
};

// Generic relocation codes; only the ones this system maps are named.
enum kob_reloc_code {
  KOB_RELOC_UNUSED = 0,
  KOB_RELOC_32,
  KOB_RELOC_16,
  KOB_RELOC_8,
  KOB_RELOC_32_PCREL,
  KOB_RELOC_16_PCREL,
  KOB_RELOC_8_PCREL,
  KOB_RELOC_CTOR,
  KOB_RELOC_END
};

struct kob_reloc {
  kob_symbol **symbol_ref;
  kob_size address;
  kob_vma addend;
  const reloc_howto *howto;
};

typedef kob_reloc_status (*reloc_hook_fn)(kob *handle, kob_reloc *reloc, kob_symbol *symbol,
                                          void *data, kob_section *input_section, kob *output,
                                          const char **error_message);

struct reloc_howto {
  uint32_t type;
  uint32_t right_shift;
  int32_t size;
  uint32_t bit_size;
  bool pc_relative;
  uint32_t bit_pos;
  kob_overflow_check overflow_check;
  reloc_hook_fn hook;
  const char *name;
  bool addend_in_field;
  kob_vma source_mask;
  kob_vma field_mask;
  bool pc_rel_offset;
};

// ---- line-number entries -------------------------------------------------
struct kob_line_entry {
  unsigned line_number;
  union {
    kob_symbol *symbol;  // when line_number is 0: the function's symbol
    kob_vma offset;      // otherwise: address minus the section's vma
  } u;
};

// ---- I/O -----------------------------------------------------------------
struct kob_io_ops {
  int64_t (*read)(kob *handle, void *buffer, int64_t count);
  int64_t (*write)(kob *handle, const void *data, int64_t count);
  int64_t (*tell)(kob *handle);
  int (*seek)(kob *handle, int64_t position, int whence);
  bool (*close)(kob *handle);
  int (*flush)(kob *handle);
  int (*stat)(kob *handle, struct stat *status);
};

struct kob_in_memory {
  kob_size size;
  uint8_t *buffer;
};

// ---- the handle ----------------------------------------------------------
struct kob {
  uint32_t id;
  const char *filename;
  const kob_target *target;
  void *stream;
  void *read_buffer;  // the stream's block, when the library gave it one
  const kob_io_ops *io_ops;
  bool cacheable;
  bool target_by_default;
  kob *lru_prev;
  kob *lru_next;
  kob_file_pos position;
  bool opened_once;
  bool has_fixed_time;
  int32_t fixed_time;
  kob_format format;
  kob_direction direction;
  uint32_t flags;
  uint64_t origin;
  bool writing_started;
  kob_hash_table section_table;
  kob_section *sections;
  kob_section *section_last;
  unsigned section_count;
  kob_vma start_address;
  unsigned out_symbol_count;
  kob_symbol **out_symbols;
  const kob_arch_info *arch_info;
  void *member_data;
  kob *archive;
  kob *next_member;
  kob *first_member;
  bool has_map;
  kob *link_chain;
  int32_t link_pass;
  void *private_data;
  void *user_data;
  chunk_pool *memory;
};

// ---- the target vector ---------------------------------------------------

// What a written file keeps (kob_target::output_keeps).  The bytes of the
// sections that are loaded into memory are kept by every writer.
enum : uint32_t {
  KOB_KEEPS_SYMBOLS = 0x1,               // defined symbols that are global
  KOB_KEEPS_LOCAL_SYMBOLS = 0x2,         // defined symbols that are not
  KOB_KEEPS_UNDEFINED_SYMBOLS = 0x4,     // undefined and common symbols
  KOB_KEEPS_DEBUGGING_SYMBOLS = 0x8,
  KOB_KEEPS_RELOCS = 0x10,
  KOB_KEEPS_START_ADDRESS = 0x20,
  KOB_KEEPS_SECTIONS_WITHOUT_CONTENTS = 0x40,  // allocated, nothing loaded (.bss)
  KOB_KEEPS_UNALLOCATED_SECTIONS = 0x80,       // not in memory (comments, debugging)
  KOB_KEEPS_LOAD_ADDRESSES = 0x100,      // where each section's bytes are loaded
  KOB_KEEPS_RUN_ADDRESSES = 0x200,       // where each section runs
  // The addresses also of a relocatable file (one without EXEC_P).
  KOB_KEEPS_RELOCATABLE_ADDRESSES = 0x400,
  // A relocation's addend in its record: without, the addend is in the
  // field, as the format's own readers leave it.
  KOB_KEEPS_RELOC_ADDENDS = 0x800,
  KOB_KEEPS_EVERYTHING = 0xfff,
};
struct kob_target {
  const char *name;
  kob_flavour flavour;
  kob_endian byte_order;
  kob_endian header_byte_order;
  uint32_t file_flags_allowed;
  uint32_t section_flags_allowed;
  char leading_char;
  char name_pad_char;
  uint16_t max_name_length;
  // What a file written in this format keeps of what a program hands its
  // writer (KOB_KEEPS_ bits); a copying program leaves the rest out, and
  // says so.
  uint32_t output_keeps;

  // Section data in the target's data byte order.
  uint64_t (*get_data64)(const void *);
  int64_t (*get_data_signed64)(const void *);
  void (*put_data64)(uint64_t, void *);
  kob_vma (*get_data32)(const void *);
  kob_signed_vma (*get_data_signed32)(const void *);
  void (*put_data32)(kob_vma, void *);
  kob_vma (*get_data16)(const void *);
  kob_signed_vma (*get_data_signed16)(const void *);
  void (*put_data16)(kob_vma, void *);
  // File headers in the header byte order.
  uint64_t (*get_header64)(const void *);
  int64_t (*get_header_signed64)(const void *);
  void (*put_header64)(uint64_t, void *);
  kob_vma (*get_header32)(const void *);
  kob_signed_vma (*get_header_signed32)(const void *);
  void (*put_header32)(kob_vma, void *);
  kob_vma (*get_header16)(const void *);
  kob_signed_vma (*get_header_signed16)(const void *);
  void (*put_header16)(kob_vma, void *);

  const kob_target *(*recognise[KOB_FORMAT_COUNT])(kob *);
  bool (*init_format[KOB_FORMAT_COUNT])(kob *);
  bool (*write_file[KOB_FORMAT_COUNT])(kob *);

  bool (*cleanup_on_close)(kob *);
  bool (*drop_cached_info)(kob *);
  bool (*on_new_section)(kob *, kob_section *);
  bool (*read_section_contents)(kob *, kob_section *, void *buffer, kob_file_pos offset, kob_size count);
  bool (*get_section_contents_in_window)(kob *, kob_section *, void *window, kob_file_pos offset,
                                         kob_size count);

  // Private-data copying; never called here.
  bool (*copy_private_kob_data)(kob *, kob *);
  bool (*merge_private_kob_data)(kob *, kob *);
  bool (*copy_private_section_data)(kob *, kob_section *, kob *, kob_section *);
  bool (*copy_private_symbol_data)(kob *, kob_symbol *, kob *, kob_symbol *);
  bool (*set_private_flags)(kob *, uint32_t);
  bool (*copy_private_header_data)(kob *, kob *);
  bool (*print_private_header)(kob *, FILE *);

  // Core files; never called here.
  const char *(*core_file_failing_command)(kob *);
  int (*core_file_failing_signal)(kob *);
  bool (*core_file_matches_executable)(kob *, kob *);

  // Archives.
  bool (*read_armap)(kob *);
  bool (*read_long_names)(kob *);
  bool (*build_long_names)(kob *, char **table, kob_size *size, const char **name);
  void (*truncate_arname)(kob *, const char *path, char *header);
  bool (*write_armap)(kob *, unsigned name_length, kob_armap_entry_out *map, unsigned count,
                      int string_index);
  void *(*read_member_header)(kob *);
  kob *(*open_next_member)(kob *archive, kob *previous);
  kob *(*get_member_at_index)(kob *archive, int32_t index);
  int (*stat_member)(kob *, struct stat *);
  bool (*update_armap_timestamp)(kob *);

  // Symbols.
  int32_t (*symtab_size)(kob *);
  int32_t (*read_symtab)(kob *, kob_symbol **);
  kob_symbol *(*new_symbol)(kob *);
  void (*print_symbol)(kob *, FILE *, kob_symbol *, kob_print_symbol_style);
  void (*symbol_info)(kob *, kob_symbol *, kob_symbol_info *);
  bool (*is_local_label)(kob *, const char *);
  bool (*is_special_symbol)(kob *, kob_symbol *);
  kob_line_entry *(*symbol_line_table)(kob *, kob_symbol *);
  bool (*find_source_line)(kob *, kob_section *, kob_symbol **, kob_vma offset,
                           const char **file, const char **function, unsigned *line);
  bool (*find_symbol_line)(kob *, kob_symbol **, kob_symbol *, const char **file, unsigned *line);
  bool (*find_inline_caller)(kob *, const char **file, const char **function, unsigned *line);
  kob_symbol *(*new_debug_symbol)(kob *, void *data, unsigned long size);
  int32_t (*read_compact_symbols)(kob *, bool dynamic, void **array, unsigned *size);
  kob_symbol *(*compact_to_symbol)(kob *, bool dynamic, const void *entry, kob_symbol *);

  // Relocations.
  int32_t (*reloc_table_size)(kob *, kob_section *);
  int32_t (*read_relocs)(kob *, kob_section *, kob_reloc **, kob_symbol **);
  const reloc_howto *(*howto_for_code)(kob *, kob_reloc_code);

  bool (*set_architecture)(kob *, kob_architecture, unsigned long);
  bool (*write_section_contents)(kob *, kob_section *, const void *data, kob_file_pos offset,
                                 kob_size count);

  // Linker support.
  int (*header_size)(kob *, bool relocatable);
  uint8_t *(*get_relocated_section_contents)(kob *, kob_link_info *, kob_link_order *,
                                             uint8_t *data, bool relocatable, kob_symbol **);
  bool (*relax)(kob *, kob_section *, kob_link_info *, bool *again);
  kob_link_hash_table *(*link_table_create)(kob *);
  void (*link_table_free)(kob_link_hash_table *);
  bool (*link_add_symbols)(kob *, kob_link_info *);
  void (*link_symbols_only)(kob *, kob_link_hash_table *);
  bool (*link_output)(kob *, kob_link_info *);
  bool (*split_section)(kob *, kob_section *);
  bool (*collect_garbage)(kob *, kob_link_info *);
  bool (*merge_sections)(kob *, kob_link_info *);
  bool (*is_group_section)(kob *, const kob_section *);
  bool (*discard_group)(kob *, kob_section *);
  void (*section_already_linked)(kob *, kob_section *);

  // Dynamic symbols and relocations.
  int32_t (*dynamic_symtab_size)(kob *);
  int32_t (*read_dynamic_symtab)(kob *, kob_symbol **);
  int32_t (*read_synthetic_symtab)(kob *, int32_t static_count, kob_symbol **static_syms,
                                   int32_t dynamic_count, kob_symbol **dynamic_syms,
                                   kob_symbol **out);
  int32_t (*dynamic_reloc_table_size)(kob *);
  int32_t (*read_dynamic_relocs)(kob *, kob_reloc **, kob_symbol **);

  const void *backend_data;
};

// Generic stubs for operations a format does not support.  They are
// templates so that one stub fits every slot type exactly.
template <typename R, typename... A> R kob_stub_false(A...) {
  kob_set_error(KOB_ERR_INVALID_OPERATION);
  return R(false);
}
template <typename R, typename... A> R kob_stub_true(A...) { return R(true); }
template <typename R, typename... A> R kob_stub_null(A...) {
  kob_set_error(KOB_ERR_INVALID_OPERATION);
  return R{};
}
template <typename R, typename... A> R kob_stub_zero(A...) { return R{}; }
template <typename R, typename... A> R kob_stub_minus_one(A...) {
  kob_set_error(KOB_ERR_INVALID_OPERATION);
  return R(-1);
}
template <typename... A> void kob_stub_void(A...) {}
template <typename R, typename... A> R kob_stub_not_this_format(A...) {
  kob_set_error(KOB_ERR_WRONG_FORMAT);
  return R{};
}
// An invalid-operation stub answering 0 (the core-file queries).
template <typename R, typename... A> R kob_stub_invalid_zero(A...) {
  kob_set_error(KOB_ERR_INVALID_OPERATION);
  return R{};
}

// The targets, in recognition order, ending with a null entry.
extern const kob_target *const kob_targets[];
extern const kob_target *kob_default_target;
#define KOB_TARGET_COUNT 9

// ---- opening, closing, pools ---------------------------------------------
kob *kob_new_handle(void);
void kob_release_handle(kob *handle);
kob *kob_open_read(const char *filename, const char *target_name);
kob *kob_open_fd_read(const char *filename, const char *target_name, int descriptor);
kob *kob_open_stream_read(const char *filename, const char *target_name, FILE *stream);
kob *kob_open_callbacks(const char *filename, const char *target_name,
                        void *(*open_callback)(kob *, void *closure), void *closure,
                        int64_t (*read_callback)(kob *, void *stream, void *buffer, int64_t count,
                                                 int64_t offset),
                        int (*close_callback)(kob *, void *stream));
kob *kob_open_write(const char *filename, const char *target_name);
// An output handle on a descriptor that the caller opened for writing (a
// temporary file that is renamed once the whole file is written).  The
// file name is the one the file will have: formats that record their
// file's name record it.  The handle is not cacheable, and a failed write
// leaves the file for the caller to remove.
kob *kob_open_fd_write(const char *filename, const char *target_name, int descriptor);
kob *kob_create_handle(const char *filename, kob *template_handle);
kob *kob_new_member_handle(kob *archive);
// Writes an output handle, closes its file and releases the handle.  On
// failure the handle is kept for the caller to release with
// kob_close_no_write; an output file that the library created is removed,
// so that no half-written file is left behind.
bool kob_close(kob *handle);
bool kob_close_no_write(kob *handle);
bool kob_to_memory_output(kob *handle);
bool kob_memory_output_to_input(kob *handle);

void *kob_alloc(kob *handle, size_t size);
void *kob_alloc_zeroed(kob *handle, size_t size);
void *kob_alloc_array(kob *handle, size_t count, size_t size);
void *kob_zalloc_array(kob *handle, size_t count, size_t size);
void kob_release_from(kob *handle, void *block);

kob *kob_next_member(kob *archive, kob *previous);

bool kob_recognise_with_candidates(kob *handle, kob_format format, char ***candidates);
bool kob_recognise(kob *handle, kob_format format);
bool kob_set_output_format(kob *handle, kob_format format);
const char *kob_format_name(kob_format format);
// Whether the target writes files of the format: objects, or archives that
// it reads back itself.
bool kob_target_writes(const kob_target *target, kob_format format);

const kob_target *kob_choose_target(const char *target_name, kob *handle);
bool kob_choose_default_target(const char *name);
const kob_target *kob_lookup_target(const char *name);
const char **kob_target_names(void);
const kob_target *kob_find_target_if(int (*predicate)(const kob_target *, void *), void *data);

inline const char *kob_filename(const kob *h) { return h->filename; }
inline const kob_target *kob_target_of(const kob *h) { return h->target; }
inline const char *kob_target_name(const kob *h) { return h->target->name; }
inline kob_flavour kob_flavour_of(const kob *h) { return h->target->flavour; }
inline kob_format kob_format_of(const kob *h) { return h->format; }
inline kob_direction kob_direction_of(const kob *h) { return h->direction; }
inline uint32_t kob_flags_of(const kob *h) { return h->flags; }
inline kob_vma kob_start_address(const kob *h) { return h->start_address; }
inline unsigned kob_section_count(const kob *h) { return h->section_count; }
inline void *kob_private_data(const kob *h) { return h->private_data; }
inline bool kob_is_reading(const kob *h) {
  return h->direction == KOB_DIRECTION_READ || h->direction == KOB_DIRECTION_BOTH;
}
inline bool kob_is_writing(const kob *h) {
  return h->direction == KOB_DIRECTION_WRITE || h->direction == KOB_DIRECTION_BOTH;
}
inline bool kob_is_member(const kob *h) { return h->archive != nullptr; }

bool kob_find_source_line(kob *handle, kob_section *section, kob_symbol **symbols, kob_vma offset,
                          const char **file, const char **function, unsigned *line);
bool kob_set_flags(kob *handle, uint32_t flags);
bool kob_set_entry_address(kob *handle, kob_vma address);
void kob_format_vma(const kob *handle, char *buffer, kob_vma value);
void kob_print_vma(const kob *handle, FILE *stream, kob_vma value);
kob_vma kob_parse_vma(const char *text, const char **end, int base);
void kob_init(void);

// ---- file access ---------------------------------------------------------
kob_size kob_read(void *buffer, kob_size size, kob *handle);
kob_size kob_write(const void *data, kob_size size, kob *handle);
kob_file_pos kob_tell(kob *handle);
int kob_seek(kob *handle, kob_file_pos position, int whence);
int kob_flush(kob *handle);
int kob_stat(kob *handle, struct stat *status);
int32_t kob_get_file_time(kob *handle);
uint64_t kob_file_size(kob *handle);

bool kob_cache_init(kob *handle);
FILE *kob_cache_open(kob *handle);
// Gives the stream just opened for reading a handle, before any reading,
// the block the library reads files in; it is released with the stream
// (kob_cache_drop_read_buffer once the stream is closed).
void kob_cache_use_read_buffer(kob *handle, FILE *stream);
void kob_cache_drop_read_buffer(kob *handle);
bool kob_cache_close(kob *handle);
bool kob_cache_release_all(void);
FILE *kob_cache_lookup(kob *handle);
extern const kob_io_ops kob_cache_io_ops;
unsigned kob_cache_open_count(void);

// ---- byte order ----------------------------------------------------------
kob_vma kob_get_be16(const void *p);
kob_vma kob_get_le16(const void *p);
kob_signed_vma kob_get_be_signed16(const void *p);
kob_signed_vma kob_get_le_signed16(const void *p);
void kob_put_be16(kob_vma value, void *p);
void kob_put_le16(kob_vma value, void *p);
kob_vma kob_get_be32(const void *p);
kob_vma kob_get_le32(const void *p);
kob_signed_vma kob_get_be_signed32(const void *p);
kob_signed_vma kob_get_le_signed32(const void *p);
void kob_put_be32(kob_vma value, void *p);
void kob_put_le32(kob_vma value, void *p);
uint64_t kob_get_be64(const void *p);
uint64_t kob_get_le64(const void *p);
int64_t kob_get_be_signed64(const void *p);
int64_t kob_get_le_signed64(const void *p);
void kob_put_be64(uint64_t value, void *p);
void kob_put_le64(uint64_t value, void *p);
bool kob_write_be32(kob *handle, kob_vma value);
void kob_put_bits(uint64_t value, void *address, int bits, bool big_endian);
uint64_t kob_get_bits(const void *address, int bits, bool big_endian);
unsigned kob_floor_log2(kob_vma x);
kob_vma read_unsigned_leb128(kob *handle, const uint8_t *bytes, unsigned *bytes_read);
kob_signed_vma read_signed_leb128(kob *handle, const uint8_t *bytes, unsigned *bytes_read);
// The same, never reading at or beyond `end` (the end of the section).
kob_vma kob_read_uleb128_bounded(const uint8_t *bytes, const uint8_t *end, unsigned *bytes_read);
kob_signed_vma kob_read_sleb128_bounded(const uint8_t *bytes, const uint8_t *end,
                                        unsigned *bytes_read);

// Heap memory that sets KOB_ERR_NO_MEMORY on failure.
void *kob_malloc(size_t size);
void *kob_zmalloc(size_t size);
void *kob_realloc(void *pointer, size_t size);
void *kob_malloc_array(size_t count, size_t size);
void *kob_zmalloc_array(size_t count, size_t size);
void *kob_realloc_array(void *pointer, size_t count, size_t size);

bool kob_generic_get_section_contents(kob *handle, kob_section *section, void *buffer,
                                      kob_file_pos offset, kob_size count);
bool kob_generic_set_section_contents(kob *handle, kob_section *section, const void *data,
                                      kob_file_pos offset, kob_size count);
bool _kob_generic_get_section_contents_in_window(kob *handle, kob_section *section, void *window,
                                                 kob_file_pos offset, kob_size count);
bool kob_generic_is_local_label_name(kob *handle, const char *name);
bool kob_check_byte_order_match(kob *input, kob *output);

// ---- relocation entry points (the arithmetic lives beside them) ----------
int32_t kob_section_relocs_size(kob *handle, kob_section *section);
// A reader that meets records it cannot understand (a relocation type it
// does not know) reports them, answers every entry (such records with a
// placeholder howto that shows their number) and leaves KOB_ERR_BAD_VALUE
// in the error code: a caller that clears the code first can tell a whole
// answer from a damaged one.
int32_t kob_read_section_relocs(kob *handle, kob_section *section, kob_reloc **array,
                                kob_symbol **symbols);
void kob_set_output_relocs(kob *handle, kob_section *section, kob_reloc **array, unsigned count);
const reloc_howto *kob_howto_for_code(kob *handle, kob_reloc_code code);
unsigned kob_get_reloc_size(const reloc_howto *howto);
kob_reloc_status kob_check_overflow(kob_overflow_check check, unsigned bit_size,
                                    unsigned right_shift, unsigned address_bits, kob_vma value);
kob_reloc_status kob_perform_relocation(kob *handle, kob_reloc *reloc, void *data,
                                        kob_section *input_section, kob *output,
                                        const char **error_message);
uint8_t *kob_generic_get_relocated_section_contents(kob *handle, kob_link_info *info,
                                                    kob_link_order *order, uint8_t *data,
                                                    bool relocatable, kob_symbol **symbols);
uint8_t *kob_relocated_debug_contents(kob *handle, kob_section *section, uint8_t *buffer,
                                      kob_symbol **symbols);

// Archive entry points used by the targets and the program.
const kob_target *kob_archive_recognise(kob *handle);
bool kob_read_archive_map(kob *handle);
bool kob_read_long_name_table(kob *handle);
void *kob_read_member_header(kob *handle);
kob *kob_archive_next_member(kob *archive, kob *previous);
kob *kob_archive_member_at_index(kob *archive, int32_t index);
int kob_archive_member_status(kob *member, struct stat *status);
bool kob_archive_init(kob *handle);
bool kob_archive_write(kob *handle);
bool kob_archive_build_long_names(kob *handle, char **table, kob_size *size, const char **name);
void kob_dont_truncate_arname(kob *handle, const char *path, char *header);
bool kob_archive_write_coff_map(kob *handle, unsigned name_length, kob_armap_entry_out *map,
                                unsigned count, int string_index);
