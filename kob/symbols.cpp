// Generic symbols: classification letters, value-and-flags printing,
// symbol information, local labels, stabs type names and compact reading.
#include <cstdlib>
#include <cstring>

#include "kob/internal.h"

// Reduces a symbol's section and flags to the one-letter class of a symbol listing, prints
// symbols, and supplies generic versions of the operations that make, query and read them.
// kob_symbol_class settles special sections and weak symbols first, and asks section_letter only
// about symbols in ordinary sections. section_letter tries the name prefixes in this table before
// it looks at section flags. kob_fill_symbol_info uses the resulting letter to decide whether the
// symbol has an address to report. The compact reader produces an array of symbol pointers, whose
// entries kob_generic_compact_to_symbol turns back into symbols.
static const struct {
  const char *prefix;
  char letter;
} section_letters[] = {
    {".bss", 'b'},      {"code", 't'},     {".data", 'd'},    {"*DEBUG*", 'N'},
    {".debug", 'N'},    {".drectve", 'i'}, {".edata", 'e'},   {".fini", 't'},
    {".idata", 'i'},    {".init", 't'},    {".pdata", 'p'},   {".rdata", 'r'},
    {".rodata", 'r'},   {".sbss", 's'},    {".scommon", 'c'}, {".sdata", 'g'},
    {".text", 't'},     {"vars", 'd'},     {"zerovars", 'b'},
};

// The name decides before the flags: ".text.hot" gives 't' and ".debug_line" gives 'N' whatever
// flags they carry. No prefix in the table begins another, so the order of its rows does not
// matter; a new row that overlaps one would make it matter.
static char section_letter(const kob_section *section) {
  for (const auto &row : section_letters)
    if (strncmp(section->name, row.prefix, strlen(row.prefix)) == 0) return row.letter;
  const uint32_t flags = section->flags;
  if (flags & SEC_CODE) return 't';
  if (flags & SEC_DATA) {
    // Read-only is tested before small data, so a section with both flags gets 'r'.
    if (flags & SEC_READONLY) return 'r';
    if (flags & SEC_SMALL_DATA) return 'g';
    return 'd';
  }
  // Reached only without SEC_CODE and SEC_DATA: a section with no bytes in the file counts as
  // zero-filled storage, small or ordinary.
  if (!(flags & SEC_CONTENTS)) return (flags & SEC_SMALL_DATA) ? 's' : 'b';
  if (flags & SEC_DEBUGGING) return 'N';
  if (flags & SEC_READONLY) return 'n';
  return '?';
}

// The order of the tests is the rule. The undefined test precedes the general weak test, so a weak
// reference gets 'w' or 'v' and a weak definition 'W' or 'V'. In these letters case tells defined
// from undefined, not global from local.
char kob_symbol_class(const kob_symbol *symbol) {
  const kob_section *section = symbol->section;
  const uint32_t flags = symbol->flags;
  if (kob_is_com_section(section)) return 'C';
  if (kob_is_und_section(section)) {
    if (flags & SYM_WEAK) return (flags & SYM_OBJECT) ? 'v' : 'w';
    return 'U';
  }
  if (kob_is_ind_section(section)) return 'I';
  if (flags & SYM_WEAK) return (flags & SYM_OBJECT) ? 'V' : 'W';
  // A symbol that is neither global nor local has no class here, even when its section is known.
  if (!(flags & (SYM_GLOBAL | SYM_LOCAL))) return '?';
  char letter;
  if (kob_is_abs_section(section))
    letter = 'a';
  else if (!section)
    return '?';
  else
    letter = section_letter(section);
  // Upper case marks a global symbol: 't' becomes 'T', while a local one keeps 't'. 'N' and '?'
  // lie outside a to z and stay the same for both.
  if ((flags & SYM_GLOBAL) && letter != '?' && letter >= 'a' && letter <= 'z')
    letter = static_cast<char>(letter - 'a' + 'A');
  return letter;
}

bool kob_is_undefined_class(char letter) { return letter == 'U' || letter == 'w' || letter == 'v'; }

void kob_fill_symbol_info(const kob_symbol *symbol, kob_symbol_info *info) {
  info->type = kob_symbol_class(symbol);
  // The class must be set first, because it decides the value: 'U', 'w' and 'v' report 0 instead
  // of an address.
  info->value = kob_is_undefined_class(info->type) ? 0 : kob_symbol_address(symbol);
  info->name = symbol->name;
}

void kob_print_symbol_value_flags(kob *handle, FILE *stream, const kob_symbol *symbol) {
  kob_print_vma(handle, stream, kob_symbol_address(symbol));
  const uint32_t flags = symbol->flags;
  const bool local = flags & SYM_LOCAL, global = flags & SYM_GLOBAL;
  // Seven fixed columns, blank where nothing applies, so a plain global function prints as 'g',
  // five spaces and 'F'. Where flags share a column the first one tested hides the rest: debugging
  // hides dynamic, and function hides file and object. '!' shows a symbol marked both local and
  // global.
  fprintf(stream, " %c%c%c%c%c%c%c",
          local ? (global ? '!' : 'l') : (global ? 'g' : ' '),
          (flags & SYM_WEAK) ? 'w' : ' ',
          (flags & SYM_CONSTRUCTOR) ? 'C' : ' ',
          (flags & SYM_WARNING) ? 'W' : ' ',
          (flags & SYM_INDIRECT) ? 'I' : ' ',
          (flags & SYM_DEBUGGING) ? 'd' : (flags & SYM_DYNAMIC) ? 'D' : ' ',
          (flags & SYM_FUNCTION) ? 'F' : (flags & SYM_FILE) ? 'f' : (flags & SYM_OBJECT) ? 'O' : ' ');
}

void kob_print_symbol_with_section(kob *handle, FILE *stream, kob_symbol *symbol,
                                   kob_print_symbol_style style) {
  if (style == KOB_PRINT_SYMBOL_NAME) {
    fprintf(stream, "%s", symbol->name);
    return;
  }
  kob_print_symbol_value_flags(handle, stream, symbol);
  // The section name is padded to five characters but not cut, so longer names push the symbol
  // name to the right.
  fprintf(stream, " %-5s %s", symbol->section ? symbol->section->name : "", symbol->name);
}

void kob_generic_symbol_info(kob *, kob_symbol *symbol, kob_symbol_info *info) {
  kob_fill_symbol_info(symbol, info);
}

// The symbol comes from the handle's pool with its other fields zero, so the caller fills in name,
// section and flags. Null means the allocation failed.
kob_symbol *kob_generic_new_symbol(kob *handle) {
  auto *symbol = static_cast<kob_symbol *>(kob_alloc_zeroed(handle, sizeof(kob_symbol)));
  if (symbol) symbol->owner = handle;
  return symbol;
}

bool kob_is_local_label_symbol(kob *handle, const kob_symbol *symbol) {
  // These kinds are ruled out whatever their name; only for the remaining symbols does the
  // target's naming rule decide.
  if (symbol->flags & (SYM_GLOBAL | SYM_WEAK | SYM_FILE | SYM_SECTION)) return false;
  if (!symbol->name) return false;
  return handle->target->is_local_label(handle, symbol->name);
}

// Only the pointer is stored, so the caller must keep the array alive while the handle uses it.
// The handle must be an object that is not being read.
bool kob_set_output_symbols(kob *handle, kob_symbol **symbols, unsigned count) {
  if (handle->format != KOB_FORMAT_OBJECT || kob_is_reading(handle)) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  handle->out_symbols = symbols;
  handle->out_symbol_count = count;
  return true;
}

// Names come without the "N_" prefix, so 0x24 gives "FUN". A code without a row gives null, which
// callers must check before printing.
const char *kob_stab_type_name(int code) {
  switch (code) {
    case 0x0a: return "INDR";
    case 0x14: return "SETA";
    case 0x16: return "SETT";
    case 0x18: return "SETD";
    case 0x1a: return "SETB";
    case 0x1c: return "SETV";
    case 0x1e: return "WARNING";
    case 0x20: return "GSYM";
    case 0x22: return "FNAME";
    case 0x24: return "FUN";
    case 0x26: return "STSYM";
    case 0x28: return "LCSYM";
    case 0x2a: return "MAIN";
    case 0x2c: return "ROSYM";
    case 0x30: return "PC";
    case 0x32: return "NSYMS";
    case 0x34: return "NOMAP";
    case 0x38: return "OBJ";
    case 0x3c: return "OPT";
    case 0x40: return "RSYM";
    case 0x42: return "M2C";
    case 0x44: return "SLINE";
    case 0x46: return "DSLINE";
    case 0x48: return "BSLINE";
    case 0x4a: return "DEFD";
    case 0x4c: return "FLINE";
    case 0x50: return "EHDECL";
    case 0x54: return "CATCH";
    case 0x60: return "SSYM";
    case 0x62: return "ENDM";
    case 0x64: return "SO";
    case 0x6c: return "ALIAS";
    case 0x80: return "LSYM";
    case 0x82: return "BINCL";
    case 0x84: return "SOL";
    case 0xa0: return "PSYM";
    case 0xa2: return "EINCL";
    case 0xa4: return "ENTRY";
    case 0xc0: return "LBRAC";
    case 0xc2: return "EXCL";
    case 0xc4: return "SCOPE";
    case 0xd0: return "PATCH";
    case 0xe0: return "RBRAC";
    case 0xe2: return "BCOMM";
    case 0xe4: return "ECOMM";
    case 0xe8: return "ECOML";
    case 0xea: return "WITH";
    case 0xf0: return "NBTEXT";
    case 0xf2: return "NBDATA";
    case 0xf4: return "NBBSS";
    case 0xf6: return "NBSTS";
    case 0xf8: return "NBLCS";
    case 0xfe: return "LENG";
    default: return nullptr;
  }
}

// On a positive result the caller owns the heap array and must free it. Each failure is reported
// as KOB_ERR_NO_SYMBOLS, replacing a more specific error set earlier.
int32_t kob_generic_read_compact_symbols(kob *handle, bool dynamic, void **array, unsigned *size) {
  int32_t bytes = dynamic ? handle->target->dynamic_symtab_size(handle)
                          : handle->target->symtab_size(handle);
  if (bytes < 0) {
    kob_set_error(KOB_ERR_NO_SYMBOLS);
    return -1;
  }
  // The entry size is not written on this path, so a caller must look at the count before using
  // it.
  if (bytes == 0) {
    *array = nullptr;
    return 0;
  }
  auto **symbols = static_cast<kob_symbol **>(kob_malloc(static_cast<size_t>(bytes)));
  if (!symbols) {
    kob_set_error(KOB_ERR_NO_SYMBOLS);
    return -1;
  }
  int32_t count = dynamic ? handle->target->read_dynamic_symtab(handle, symbols)
                          : handle->target->read_symtab(handle, symbols);
  if (count < 0) {
    free(symbols);
    kob_set_error(KOB_ERR_NO_SYMBOLS);
    return -1;
  }
  *array = symbols;
  *size = sizeof(kob_symbol *);
  return count;
}

// The entry is itself a pointer to the symbol, so the existing symbol is returned and the last
// parameter goes unused.
kob_symbol *kob_generic_compact_to_symbol(kob *, bool, const void *entry, kob_symbol *) {
  return *static_cast<kob_symbol *const *>(entry);
}
