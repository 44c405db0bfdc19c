// Symbol, relocation, contents and raw-stabs listings.
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/support.h"
#include "tool/section_window.h"
#include "tool/symbols.h"
#include "tool/vistrak.h"

namespace {

constexpr kob_vma NO_ADDRESS = 0xffffffff;

// Room for a pointer array of `bytes` bytes as a target reports it; never
// less than the terminating null entry.
void *pointer_array(int32_t bytes) {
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
    width = static_cast<int>(strlen(text)) - 7;
    if (width < 0) width = 0;
  }
  text_output &out = standard_output();
  out.put("OFFSET ");
  out.put_blanks(static_cast<size_t>(width));
  out.put(" TYPE ");
  out.put_blanks(12);
  out.put(" VALUE \n");

  char *last_function = nullptr;
  char *last_file = nullptr;
  unsigned last_line = 0;

  for (int32_t i = 0; i < count && relocs[i]; i++) {
    const kob_reloc *reloc = relocs[i];
    if (settings.start_address != NO_ADDRESS && reloc->address < settings.start_address) continue;
    if (settings.stop_address != NO_ADDRESS && reloc->address > settings.stop_address) continue;

    if (settings.line_numbers && section) {
      const char *file = nullptr, *function = nullptr;
      unsigned line = 0;
      if (kob_find_source_line(handle, section, object_symbols.table, reloc->address, &file,
                               &function, &line)) {
        if (function && (!last_function || strcmp(function, last_function) != 0)) {
          out.put(function);
          out.put("():\n", 4);
          free(last_function);
          last_function = checked_strdup(function);
        }
        if (line != 0) {
          const bool same_file =
              !file || !last_file || strcmp(file, last_file) == 0;
          if (!(line == last_line && same_file)) {
            out.put(file ? file : "???");
            out.put(':');
            out.put_unsigned(line);
            out.put('\n');
            last_line = line;
            free(last_file);
            last_file = file ? checked_strdup(file) : nullptr;
          }
        }
      }
    }

    out.put_hex8(reloc->address);
    if (!reloc->howto) {
      out.put(" *unknown*         ");
    } else if (reloc->howto->name) {
      out.put(' ');
      out.put_padded(reloc->howto->name, -16);
      out.put("  ", 2);
    } else {
      out.put(' ');
      out.put_decimal_padded(static_cast<int>(reloc->howto->type), -16);
      out.put("  ", 2);
    }

    const kob_symbol *symbol = reloc->symbol_ref ? *reloc->symbol_ref : nullptr;
    if (symbol && symbol->name) {
      if (symbol->name[0]) print_symbol_name(handle, nullptr, symbol);
    } else {
      out.put('[');
      out.put(symbol && symbol->section && symbol->section->name ? symbol->section->name : "*unknown*");
      out.put(']');
    }

    if (reloc->addend) {
      out.put("+0x", 3);
      out.put_hex8(reloc->addend);
    }
    out.put('\n');
  }
  free(last_function);
  free(last_file);
}

// ---- contents ------------------------------------------------------------

void dump_section_contents(kob *handle, kob_section *section) {
  const unsigned octets = kob_octets_per_unit(handle) ? kob_octets_per_unit(handle) : 1;
  const kob_size bytes = kob_section_read_size(section);
  if (bytes == 0) return;

  text_output &out = standard_output();
  out.print(_("Contents of section %s:\n"), section->name);
  section_window window;
  if (!window.open(handle, section, bytes, false)) {
    note_failure(message_name(handle));
    return;
  }

  const kob_vma vma = section->vma;
  const uint64_t units = bytes / octets;
  uint64_t start = 0, stop = units;
  if (settings.start_address != NO_ADDRESS && settings.start_address >= vma)
    start = settings.start_address - vma;
  if (settings.stop_address != NO_ADDRESS) {
    stop = settings.stop_address < vma ? 0 : settings.stop_address - vma;
    if (stop > units) stop = units;
  }

  // The address column shows as many digits as the first and the last
  // address need, and at least four: the last `width` of the eight digits.
  unsigned width = 4;
  const kob_vma ends[2] = {static_cast<kob_vma>(vma + start), static_cast<kob_vma>(vma + stop - 1)};
  for (kob_vma address : ends) {
    unsigned digits = 8;
    while (digits > 1 && (address >> (4 * (digits - 1))) == 0) digits--;
    if (digits > width) width = digits;
  }

  static const char hex[] = "0123456789abcdef";
  const uint64_t stop_octet = stop * octets;
  // A line: a blank, the address, a blank, 16 octets in four groups, a
  // blank and the 16 characters.
  constexpr size_t LINE = 1 + 8 + 1 + 36 + 1 + 16 + 1;
  for (uint64_t offset = start * octets; offset < stop_octet; offset += 16) {
    const uint8_t *data = window.octets_at(static_cast<kob_size>(offset), 16);
    if (window.failed()) break;
    char *line = out.reserve(LINE);
    size_t n = 0;
    line[n++] = ' ';
    kob_vma address = static_cast<kob_vma>(vma + offset / octets);
    for (unsigned i = width; i-- > 0; address >>= 4) line[n + i] = hex[address & 15];
    n += width;
    line[n++] = ' ';
    const unsigned count = stop_octet - offset < 16 ? static_cast<unsigned>(stop_octet - offset) : 16;
    for (unsigned j = 0; j < 16; j++) {
      if (j < count) {
        line[n++] = hex[data[j] >> 4];
        line[n++] = hex[data[j] & 15];
      } else {
        line[n++] = ' ';
        line[n++] = ' ';
      }
      if ((j & 3) == 3) line[n++] = ' ';
    }
    line[n++] = ' ';
    for (unsigned j = 0; j < 16; j++) {
      if (j >= count)
        line[n++] = ' ';
      else
        line[n++] = (data[j] >= 0x20 && data[j] <= 0x7e) ? static_cast<char>(data[j]) : '.';
    }
    line[n++] = '\n';
    out.commit(n);
  }
  if (window.failed()) note_failure(message_name(handle));
}

// ---- raw stabs -----------------------------------------------------------

// A whole section, by name or as given, with one NUL byte behind it so that
// strings at its end stay terminated.  Null after the message.
uint8_t *read_stabs_section(kob *handle, kob_section *section, const char *name, kob_size *size) {
  if (!section) section = kob_section_named(handle, name);
  if (!section) {
    standard_output().print(_("No %s section present\n\n"), name);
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
  uint64_t next_unit_offset = 0;
  const kob_target *target = handle->target;

  for (kob_section *section = handle->sections; section; section = section->next) {
    if (!names_stabs_section(section->name, stabs_name)) continue;
    if (!strings && !(strings = read_stabs_section(handle, nullptr, strings_name, &strings_size)))
      continue;
    kob_size size = 0;
    uint8_t *stabs = read_stabs_section(handle, section, section->name, &size);
    if (!stabs) continue;

    text_output &out = standard_output();
    out.print(_("Contents of %s section:\n\n"), section->name);
    out.put("Symnum n_type n_othr n_desc n_value  n_strx String\n");
    uint64_t unit_offset = 0;
    int number = -1;
    for (kob_size at = 0; size - at >= 12; at += 12, number++) {
      const uint8_t *record = stabs + at;
      const kob_vma string_index = target->get_header32(record);
      const unsigned type = record[4];
      const unsigned other = record[5];
      const kob_vma description = target->get_header16(record + 6);
      const kob_vma value = target->get_header32(record + 8);

      out.put('\n');
      out.put_decimal_padded(number, -6);
      out.put(' ');
      if (const char *type_name = kob_stab_type_name(static_cast<int>(type)))
        out.put_padded(type_name, -6);
      else if (type == 0)
        out.put("HdrSym");
      else
        out.put_decimal_padded(type, -6);
      out.put(' ');
      out.put_decimal_padded(other, -6);
      out.put(' ');
      out.put_decimal_padded(static_cast<int>(description), -6);
      out.put(' ');
      out.put_hex8(value);
      out.put(' ');
      out.put_unsigned_padded(string_index, -6);

      if (type == 0) {
        // A unit header: its value is the size of the unit's strings.
        unit_offset = next_unit_offset;
        next_unit_offset += value;
      } else if (string_index + unit_offset < strings_size) {
        out.put(' ');
        out.put(reinterpret_cast<const char *>(strings) + string_index + unit_offset);
      } else {
        out.put(" *");
      }
    }
    out.put("\n\n");
    free(stabs);
  }
  free(strings);
}

}  // namespace

// ---- symbol tables -------------------------------------------------------

kob_symbol **read_symbol_table(kob *handle, int32_t *count) {
  *count = 0;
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
    if (kob_flags_of(handle) & DYNAMIC) fatal_library_error(message_name(handle));
    warn(_("%s: not a dynamic object"), message_name(handle));
    return nullptr;
  }
  auto *table = static_cast<kob_symbol **>(pointer_array(size));
  int32_t got = handle->target->read_dynamic_symtab(handle, table);
  if (got < 0) fatal_library_error(message_name(handle));
  const int32_t room = static_cast<int32_t>(static_cast<size_t>(size) / sizeof(kob_symbol *));
  *count = got < room ? got : (room > 0 ? room - 1 : 0);
  return table;
}

void dump_symbols(kob *, bool dynamic) {
  kob_symbol **table = dynamic ? object_symbols.dynamic_table : object_symbols.table;
  const int32_t count = dynamic ? object_symbols.dynamic_count : object_symbols.count;
  text_output &out = standard_output();
  FILE *stream = out.stream();
  out.put(dynamic ? "DYNAMIC SYMBOL TABLE:\n" : "SYMBOL TABLE:\n");
  if (count == 0) out.put(_("no symbols\n"));

  for (int32_t i = 0; i < count; i++) {
    kob_symbol *symbol = table[i];
    if (!symbol) {
      out.print(_("no information for symbol number %ld\n"), static_cast<long>(i));
      continue;
    }
    kob *owner = symbol->owner;
    if (!owner) {
      out.print(_("could not determine the type of symbol number %ld\n"), static_cast<long>(i));
      continue;
    }
    if (!section_selected(symbol->section && symbol->section->name ? symbol->section->name : ""))
      continue;
    if (!settings.special_syms && owner->target->is_special_symbol(owner, symbol)) continue;

    const char *name = symbol->name;
    char *demangled = nullptr;
    if (settings.demangle && name && name[0]) {
      demangled = demangle_symbol_name(owner, name);
      symbol->name = demangled;
    }
    owner->target->print_symbol(owner, stream, symbol, KOB_PRINT_SYMBOL_ALL);
    if (demangled) {
      symbol->name = name;
      free(demangled);
    }
    out.put('\n');
  }
  out.put("\n\n");
}

// ---- relocation listings -------------------------------------------------

// Prints what a reader put into an array of SIZE bytes: a target that
// answers more entries than the array holds is not trusted past its end.
static void print_read_relocs(kob *handle, kob_section *section, kob_reloc **relocs,
                              int32_t size, int32_t count) {
  if (count < 0) fatal_library_error(message_name(handle));
  const int32_t room = static_cast<int32_t>(static_cast<size_t>(size) / sizeof(kob_reloc *));
  if (count > room) count = room;
  text_output &out = standard_output();
  if (count == 0) {
    out.put(_(" (none)\n"));
    out.put('\n');
  } else {
    out.put('\n');
    print_relocation_set(handle, section, relocs, count);
    out.put("\n\n");
  }
}

void dump_relocs(kob *handle) {
  for (kob_section *section = handle->sections; section; section = section->next) {
    if (kob_is_abs_section(section) || kob_is_und_section(section) || kob_is_com_section(section))
      continue;
    if (!section_selected(section->name) || !(section->flags & SEC_RELOC)) continue;

    int32_t size = kob_section_relocs_size(handle, section);
    if (size < 0) fatal_library_error(message_name(handle));
    text_output &out = standard_output();
    out.put("RELOCATION RECORDS FOR [");
    out.put(section->name);
    out.put("]:");
    if (size == 0) {
      out.put(_(" (none)\n"));
      out.put('\n');
      continue;
    }
    auto *relocs = static_cast<kob_reloc **>(pointer_array(size));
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
  text_output &out = standard_output();
  out.put("DYNAMIC RELOCATION RECORDS");
  if (size == 0) {
    out.put(_(" (none)\n"));
    out.put('\n');
    return;
  }
  auto *relocs = static_cast<kob_reloc **>(pointer_array(size));
  print_read_relocs(
      handle, nullptr, relocs, size,
      handle->target->read_dynamic_relocs(handle, relocs, object_symbols.dynamic_table));
  free(relocs);
  forget_demangled_names();
}

// ---- contents and stabs --------------------------------------------------

void dump_contents(kob *handle) {
  for (kob_section *section = handle->sections; section; section = section->next) {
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
