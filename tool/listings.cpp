// Symbol, relocation, contents and raw-stabs listings.
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/support.h"
#include "tool/symbols.h"
#include "tool/vistrak.h"

namespace {

// Prints the symbol, relocation, contents and stabs listings of an object, asking the handle's
// target for whatever depends on the format. The two table readers return arrays of symbol
// pointers, while the printers take their symbols from the shared object_symbols, which must
// therefore be filled before they run. Both relocation listings size an array, let the library
// fill it, and meet in print_read_relocs. The settings narrow the output by section name and
// address. Failures that leave something to print set the exit status or are noted, and the others
// end in fatal_library_error.
constexpr kob_vma NO_ADDRESS = 0xffffffff;

// Room for a pointer array of `bytes` bytes as a target reports it; never
// less than the terminating null entry.
void *pointer_array(int32_t bytes) {
  // Callers reject a negative size first, since the cast would turn it into a huge one. The zeroed
  // memory means that entries the reader leaves unset read as null.
  size_t size = static_cast<size_t>(bytes);
  if (size < sizeof(void *)) size = sizeof(void *);
  return checked_calloc(1, size);
}

// ---- relocations ---------------------------------------------------------

void print_relocation_set(kob *handle, kob_section *section, kob_reloc **relocs, int32_t count) {
  // The address column is as wide as the address text less the width of
  // the word OFFSET's overhang: computed once per run.
  static int width = -1;
  if (width < 0) {
    char text[32];
    kob_format_vma(handle, text, ~kob_vma{0});
    // For an eight-digit address this gives 8 - 7 = 1, which puts TYPE in column 9, right above
    // the type names printed after the address and one space.
    width = static_cast<int>(strlen(text)) - 7;
    if (width < 0) width = 0;
  }
  printf("OFFSET %*s TYPE %*s VALUE \n", width, "", 12, "");

  char *last_function = nullptr;
  char *last_file = nullptr;
  unsigned last_line = 0;

  for (int32_t i = 0; i < count && relocs[i]; i++) {
    const kob_reloc *reloc = relocs[i];
    // NO_ADDRESS marks a bound that was not given. Both bounds are inclusive here, so a relocation
    // exactly at the stop address is listed.
    if (settings.start_address != NO_ADDRESS && reloc->address < settings.start_address) continue;
    if (settings.stop_address != NO_ADDRESS && reloc->address > settings.stop_address) continue;

    // Dynamic relocations arrive with a null section and so get no source lines.
    if (settings.line_numbers && section) {
      const char *file = nullptr, *function = nullptr;
      unsigned line = 0;
      if (kob_find_source_line(handle, section, object_symbols.table, reloc->address, &file,
                               &function, &line)) {
        // The name is printed only when it changes. The copy keeps the comparison independent of
        // how long the library's string lasts.
        if (function && (!last_function || strcmp(function, last_function) != 0)) {
          printf("%s():\n", function);
          free(last_function);
          last_function = checked_strdup(function);
        }
        if (line != 0) {
          const bool same_file =
              !file || !last_file || strcmp(file, last_file) == 0;
          if (!(line == last_line && same_file)) {
            printf("%s:%u\n", file ? file : "???", line);
            last_line = line;
            free(last_file);
            last_file = file ? checked_strdup(file) : nullptr;
          }
        }
      }
    }

    kob_print_vma(handle, stdout, reloc->address);
    if (!reloc->howto)
      printf(" *unknown*         ");
    else if (reloc->howto->name)
      printf(" %-16s  ", reloc->howto->name);
    else
      printf(" %-16d  ", static_cast<int>(reloc->howto->type));

    // A symbol with an empty name prints nothing, one without a name shows its section in
    // brackets, and a missing symbol shows as unknown.
    const kob_symbol *symbol = reloc->symbol_ref ? *reloc->symbol_ref : nullptr;
    if (symbol && symbol->name) {
      if (symbol->name[0]) print_symbol_name(handle, nullptr, symbol);
    } else if (symbol) {
      printf("[%s]", symbol->section && symbol->section->name ? symbol->section->name : "*unknown*");
    } else {
      printf("[%s]", "*unknown*");
    }

    if (reloc->addend) {
      printf("+0x");
      kob_print_vma(handle, stdout, reloc->addend);
    }
    putchar('\n');
  }
  free(last_function);
  free(last_file);
}

// ---- contents ------------------------------------------------------------

void dump_section_contents(kob *handle, kob_section *section) {
  // A unit size of 0 counts as 1, because the value divides the section size below.
  const unsigned octets = kob_octets_per_unit(handle) ? kob_octets_per_unit(handle) : 1;
  const kob_size bytes = kob_section_read_size(section);
  if (bytes == 0) return;

  printf(_("Contents of section %s:\n"), section->name);
  uint8_t *data = nullptr;
  if (!kob_read_whole_section(handle, section, &data)) {
    free(data);
    note_failure(message_name(handle));
    return;
  }

  const kob_vma vma = section->vma;
  // Addresses count units while the data is indexed in octets: 32 bytes at 2 octets per unit span
  // 16 addresses.
  const uint64_t units = bytes / octets;
  uint64_t start = 0, stop = units;
  // A start below the section leaves the listing at its first unit; one past the end leaves the
  // row loop nothing to do. The stop address is exclusive here, unlike in the relocation listing.
  // With a section at 0x1000 of 64 single-octet units, start 0x1010 and stop 0x1030 give offsets
  // 16 to 47, which is two rows.
  if (settings.start_address != NO_ADDRESS && settings.start_address >= vma)
    start = settings.start_address - vma;
  if (settings.stop_address != NO_ADDRESS) {
    stop = settings.stop_address < vma ? 0 : settings.stop_address - vma;
    if (stop > units) stop = units;
  }

  // The address column shows as many digits as the first and the last
  // address need, and at least four.
  size_t width = 4;
  const kob_vma ends[2] = {static_cast<kob_vma>(vma + start), static_cast<kob_vma>(vma + stop - 1)};
  for (kob_vma address : ends) {
    char text[64];
    kob_format_vma(handle, text, address);
    size_t length = strlen(text);
    if (length >= sizeof text - 1) abort();
    // The last digit is never counted as a leading zero, so address 0 still has one digit. The
    // text 00401000 has two leading zeros and asks for a width of 6.
    size_t zeros = 0;
    while (zeros + 1 < length && text[zeros] == '0') zeros++;
    if (length - zeros > width) width = length - zeros;
  }

  static const char hex[] = "0123456789abcdef";
  const uint64_t stop_octet = stop * octets;
  for (uint64_t offset = start * octets; offset < stop_octet; offset += 16) {
    // A row takes 56 characters besides the address. The length check above holds the address to
    // 62 digits, so the longest row is 118 characters; a wider layout needs a larger buffer.
    char line[128];
    size_t n = 0;
    line[n++] = ' ';
    char text[64];
    kob_format_vma(handle, text, static_cast<kob_vma>(vma + offset / octets));
    size_t length = strlen(text);
    // The row keeps the last digits of the address, or gets zeros in front when the text is
    // shorter than the column.
    if (length >= width) {
      memcpy(line + n, text + length - width, width);
    } else {
      memset(line + n, '0', width - length);
      memcpy(line + n + width - length, text, length);
    }
    n += width;
    line[n++] = ' ';
    for (unsigned j = 0; j < 16; j++) {
      // Positions past the end become blanks, so that the character column of a short last row
      // stays aligned.
      if (offset + j < stop_octet) {
        line[n++] = hex[data[offset + j] >> 4];
        line[n++] = hex[data[offset + j] & 15];
      } else {
        line[n++] = ' ';
        line[n++] = ' ';
      }
      if ((j & 3) == 3) line[n++] = ' ';
    }
    line[n++] = ' ';
    for (unsigned j = 0; j < 16; j++) {
      if (offset + j >= stop_octet)
        line[n++] = ' ';
      else
        line[n++] = (data[offset + j] >= 0x20 && data[offset + j] <= 0x7e)
                        ? static_cast<char>(data[offset + j])
                        : '.';
    }
    line[n++] = '\n';
    fwrite(line, 1, n, stdout);
  }
  free(data);
}

// ---- raw stabs -----------------------------------------------------------

// A whole section, by name or as given, with one NUL byte behind it so that
// strings at its end stay terminated.  Null after the message.
uint8_t *read_stabs_section(kob *handle, kob_section *section, const char *name, kob_size *size) {
  // The name serves only to look up the section when none is given. A missing section leaves the
  // exit status alone, while a failed read sets it to 1.
  if (!section) section = kob_section_named(handle, name);
  if (!section) {
    printf(_("No %s section present\n\n"), name);
    return nullptr;
  }
  const kob_size bytes = kob_section_read_size(section);
  uint8_t *data = nullptr;
  if (!kob_read_whole_section(handle, section, &data)) {
    warn(_("Reading %s section of %s failed: %s"), section->name, message_name(handle),
         kob_error_text(kob_get_error()));
    exit_status = 1;
    free(data);
    return nullptr;
  }
  data = static_cast<uint8_t *>(checked_realloc(data, static_cast<size_t>(bytes) + 1));
  data[bytes] = 0;
  *size = bytes;
  return data;
}

bool names_stabs_section(const char *name, const char *stabs_name) {
  size_t length = strlen(stabs_name);
  if (strncmp(name, stabs_name, length) != 0) return false;
  return name[length] == '\0' || (name[length] == '.' && name[length + 1] >= '0' && name[length + 1] <= '9');
}

void dump_stabs_pair(kob *handle, const char *stabs_name, const char *strings_name) {
  uint8_t *strings = nullptr;
  kob_size strings_size = 0;
  // Lives outside the section loop because all matching sections share one string table: a later
  // section's units continue where the earlier ones ended.
  uint64_t next_unit_offset = 0;
  const kob_target *target = handle->target;

  for (kob_section *section = handle->sections; section; section = section->next) {
    if (!names_stabs_section(section->name, stabs_name)) continue;
    // The strings are read at the first matching section and then reused, so an object without
    // such sections prints nothing. After a failed read, the next matching section tries again.
    if (!strings && !(strings = read_stabs_section(handle, nullptr, strings_name, &strings_size)))
      continue;
    kob_size size = 0;
    uint8_t *stabs = read_stabs_section(handle, section, section->name, &size);
    if (!stabs) continue;

    printf(_("Contents of %s section:\n\n"), section->name);
    printf("Symnum n_type n_othr n_desc n_value  n_strx String\n");
    uint64_t unit_offset = 0;
    // Numbering starts at -1, so a unit header at the front of the section gets -1 and the first
    // symbol after it gets 0.
    int number = -1;
    // Each record takes 12 bytes, and a shorter remainder is ignored: 30 bytes hold records at 0
    // and 12. Because at never passes size, the unsigned subtraction cannot wrap.
    for (kob_size at = 0; size - at >= 12; at += 12, number++) {
      const uint8_t *record = stabs + at;
      const kob_vma string_index = target->get_header32(record);
      const unsigned type = record[4];
      const unsigned other = record[5];
      const kob_vma description = target->get_header16(record + 6);
      const kob_vma value = target->get_header32(record + 8);

      printf("\n%-6d ", number);
      if (const char *type_name = kob_stab_type_name(static_cast<int>(type)))
        printf("%-6s", type_name);
      else if (type == 0)
        printf("HdrSym");
      else
        printf("%-6d", type);
      printf(" %-6d %-6d ", other, static_cast<int>(description));
      kob_print_vma(handle, stdout, value);
      printf(" %-6lu", static_cast<unsigned long>(string_index));

      if (type == 0) {
        // A unit header: its value is the size of the unit's strings.
        unit_offset = next_unit_offset;
        // With headers of value 100 and then 50, the second unit's strings start at 100, so its
        // string index 5 is found at 105. The third unit would start at 150.
        next_unit_offset += value;
      } else if (string_index + unit_offset < strings_size) {
        printf(" %s", reinterpret_cast<const char *>(strings) + string_index + unit_offset);
      } else {
        // The index points past the string table, so a star stands in for the text.
        printf(" *");
      }
    }
    printf("\n\n");
    free(stabs);
  }
  free(strings);
}

}  // namespace

// ---- symbol tables -------------------------------------------------------

kob_symbol **read_symbol_table(kob *handle, int32_t *count) {
  *count = 0;
  // An object without symbols gives a null table and a count of 0, with no message.
  if (!(kob_flags_of(handle) & HAS_SYMS)) return nullptr;
  int32_t size = handle->target->symtab_size(handle);
  if (size < 0) fatal_library_error(message_name(handle));
  auto *table = static_cast<kob_symbol **>(pointer_array(size));
  int32_t got = handle->target->read_symtab(handle, table);
  if (got < 0) fatal_library_error(message_name(handle));
  // A count beyond the room the target asked for cannot be trusted.
  const int32_t room = static_cast<int32_t>(static_cast<size_t>(size) / sizeof(kob_symbol *));
  *count = got < room ? got : (room > 0 ? room - 1 : 0);
  return table;
}

kob_symbol **read_dynamic_symbol_table(kob *handle, int32_t *count) {
  *count = 0;
  int32_t size = handle->target->dynamic_symtab_size(handle);
  if (size < 0) {
    // Only an object flagged as dynamic treats this as fatal; for others it is a warning and a
    // null table.
    if (kob_flags_of(handle) & DYNAMIC) fatal_library_error(message_name(handle));
    warn(_("%s: not a dynamic object"), message_name(handle));
    return nullptr;
  }
  auto *table = static_cast<kob_symbol **>(pointer_array(size));
  int32_t got = handle->target->read_dynamic_symtab(handle, table);
  if (got < 0) fatal_library_error(message_name(handle));
  // The size is in bytes and includes the terminating null entry. With 8-byte pointers, 40 bytes
  // give room for 5 entries, so a reported 5 or more is cut to 4.
  const int32_t room = static_cast<int32_t>(static_cast<size_t>(size) / sizeof(kob_symbol *));
  *count = got < room ? got : (room > 0 ? room - 1 : 0);
  return table;
}

void dump_symbols(kob *, bool dynamic) {
  kob_symbol **table = dynamic ? object_symbols.dynamic_table : object_symbols.table;
  const int32_t count = dynamic ? object_symbols.dynamic_count : object_symbols.count;
  printf(dynamic ? "DYNAMIC SYMBOL TABLE:\n" : "SYMBOL TABLE:\n");
  if (count == 0) printf("%s", _("no symbols\n"));

  for (int32_t i = 0; i < count; i++) {
    kob_symbol *symbol = table[i];
    if (!symbol) {
      printf(_("no information for symbol number %ld\n"), static_cast<long>(i));
      continue;
    }
    kob *owner = symbol->owner;
    if (!owner) {
      printf(_("could not determine the type of symbol number %ld\n"), static_cast<long>(i));
      continue;
    }
    // A symbol without a section is matched against the selection under an empty name.
    if (!section_selected(symbol->section && symbol->section->name ? symbol->section->name : ""))
      continue;
    if (!settings.special_syms && owner->target->is_special_symbol(owner, symbol)) continue;

    const char *name = symbol->name;
    char *demangled = nullptr;
    if (settings.demangle && name && name[0]) {
      demangled = demangle_symbol_name(owner, name);
      // The target's printer takes the whole symbol, so the demangled text stands in as its name
      // for that call. The original pointer must be back before the text is freed, as the table
      // outlives this loop.
      symbol->name = demangled;
    }
    owner->target->print_symbol(owner, stdout, symbol, KOB_PRINT_SYMBOL_ALL);
    if (demangled) {
      symbol->name = name;
      free(demangled);
    }
    putchar('\n');
  }
  printf("\n\n");
}

// ---- relocation listings -------------------------------------------------

// Prints what a reader put into an array of SIZE bytes: a target that
// answers more entries than the array holds is not trusted past its end.
static void print_read_relocs(kob *handle, kob_section *section, kob_reloc **relocs,
                              int32_t size, int32_t count) {
  if (count < 0) fatal_library_error(message_name(handle));
  // The division turns the byte size into a number of entries, which caps the count before
  // anything is listed.
  const int32_t room = static_cast<int32_t>(static_cast<size_t>(size) / sizeof(kob_reloc *));
  if (count > room) count = room;
  if (count == 0) {
    printf("%s\n", _(" (none)\n"));
  } else {
    putchar('\n');
    print_relocation_set(handle, section, relocs, count);
    printf("\n\n");
  }
}

void dump_relocs(kob *handle) {
  for (kob_section *section = handle->sections; section; section = section->next) {
    if (kob_is_abs_section(section) || kob_is_und_section(section) || kob_is_com_section(section))
      continue;
    if (!section_selected(section->name) || !(section->flags & SEC_RELOC)) continue;

    int32_t size = kob_section_relocs_size(handle, section);
    if (size < 0) fatal_library_error(message_name(handle));
    printf("RELOCATION RECORDS FOR [%s]:", section->name);
    if (size == 0) {
      printf("%s\n", _(" (none)\n"));
      continue;
    }
    auto *relocs = static_cast<kob_reloc **>(pointer_array(size));
    // Cleared so that the check after the read sees only errors raised by that read, not one left
    // by an earlier call.
    kob_set_error(KOB_ERR_NONE);
    const int32_t count = kob_read_section_relocs(handle, section, relocs, object_symbols.table);
    // Records the library could not understand were reported and are
    // listed with what is known of them; the run still fails.
    if (count >= 0 && kob_get_error() != KOB_ERR_NONE) exit_status = 1;
    print_read_relocs(handle, section, relocs, size, count);
    free(relocs);
  }
  forget_demangled_names();
}

void dump_dynamic_relocs(kob *handle) {
  int32_t size = handle->target->dynamic_reloc_table_size(handle);
  if (size < 0) fatal_library_error(message_name(handle));
  printf("DYNAMIC RELOCATION RECORDS");
  if (size == 0) {
    printf("%s\n", _(" (none)\n"));
    return;
  }
  auto *relocs = static_cast<kob_reloc **>(pointer_array(size));
  // The null section turns off source lines, and symbols come from the dynamic table instead of
  // the ordinary one.
  print_read_relocs(
      handle, nullptr, relocs, size,
      handle->target->read_dynamic_relocs(handle, relocs, object_symbols.dynamic_table));
  free(relocs);
  forget_demangled_names();
}

// ---- contents and stabs --------------------------------------------------

void dump_contents(kob *handle) {
  for (kob_section *section = handle->sections; section; section = section->next) {
    // Sections without stored bytes have nothing to dump and are skipped without a heading.
    if (!(section->flags & SEC_CONTENTS) || !section_selected(section->name)) continue;
    dump_section_contents(handle, section);
  }
}

void dump_stabs(kob *handle) {
  dump_stabs_pair(handle, ".stab", ".stabstr");
  dump_stabs_pair(handle, ".stab.excl", ".stab.exclstr");
  dump_stabs_pair(handle, ".stab.index", ".stab.indexstr");
  dump_stabs_pair(handle, "$KVQ_SYMBOLS$", "$KVQ_STRINGS$");
}
