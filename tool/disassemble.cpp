// The disassembly driver (-d, -D, -S): chooses the sections, splits each
// into runs between symbols, decodes instructions or dumps data, skips
// blocks of zeros, and shows relocations and source lines inline.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disasm/dis-asm.h"
#include "support/libsupport.h"
#include "tool/source.h"
#include "tool/symbols.h"
#include "tool/vistrak.h"

namespace {

// Standard output in the shape of the decoder's output function.
int print_to_stream(void *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfprintf(static_cast<FILE *>(stream), format, args);
  va_end(args);
  return n;
}

// The text of one instruction, collected from the decoder's output.
struct text_buffer {
  char *text = nullptr;
  size_t size = 0;
  size_t used = 0;

  text_buffer() : text(static_cast<char *>(checked_malloc(120))), size(120) { text[0] = '\0'; }
  ~text_buffer() { free(text); }
  text_buffer(const text_buffer &) = delete;
  text_buffer &operator=(const text_buffer &) = delete;
  void clear() {
    used = 0;
    text[0] = '\0';
  }
};

int print_to_buffer(void *stream, const char *format, ...) {
  auto *buffer = static_cast<text_buffer *>(stream);
  va_list args;
  for (;;) {
    va_start(args, format);
    int n = vsnprintf(buffer->text + buffer->used, buffer->size - buffer->used, format, args);
    va_end(args);
    if (n < 0) return n;
    if (static_cast<size_t>(n) < buffer->size - buffer->used) {
      buffer->used += static_cast<size_t>(n);
      return n;
    }
    // The piece did not fit: grow to twice the sum of the size and the
    // piece until it does.
    while (static_cast<size_t>(n) >= buffer->size - buffer->used)
      buffer->size = 2 * (buffer->size + static_cast<size_t>(n));
    buffer->text = static_cast<char *>(checked_realloc(buffer->text, buffer->size));
  }
}

// Relocations in address order; equal addresses keep the library's order.
int compare_relocs(const void *a, const void *b) {
  const kob_reloc *x = *static_cast<kob_reloc *const *>(a);
  const kob_reloc *y = *static_cast<kob_reloc *const *>(b);
  if (x->address != y->address) return x->address < y->address ? -1 : 1;
  return x < y ? -1 : x > y ? 1 : 0;
}

kob_vma symbol_address(const kob_symbol *s) { return kob_symbol_address(s); }

bool names_compiler_marker(const char *name) {
  return strstr(name, "zeb_compiled") || strstr(name, "qcm2_compiled");
}

struct disassembly {
  kob *handle;
  disasm_info info;
  disasm_context context;
  disassembler_fn decoder;
  text_buffer text;
};

// Formats an address for a line: eight digits, the characters common to
// every address of the section dropped, leading zeros as blanks.
const char *line_address(kob *handle, kob_vma address, unsigned skip, char buf[16]) {
  kob_format_vma(handle, buf, address);
  char *s = buf + skip;
  char *p = s;
  while (*p == '0') *p++ = ' ';
  if (*p == '\0') *--p = '0';
  return s;
}

// Prints octets [from, to) of the data in chunks of `chunk` octets.
void print_octets(const uint8_t *data, kob_size from, kob_size to, unsigned chunk, bool little) {
  for (kob_size j = from; j < to; j += chunk) {
    unsigned count = to - j < chunk ? to - j : chunk;
    if (chunk > 1 && little)
      for (unsigned k = count; k-- > 0;) printf("%02x", data[j + k]);
    else
      for (unsigned k = 0; k < count; k++) printf("%02x", data[j + k]);
    putchar(' ');
  }
}

struct section_relocs {
  kob_reloc **list = nullptr;
  kob_reloc **next = nullptr;
  kob_reloc **end = nullptr;
  kob_vma offset = 0;  // subtracted from a relocation's address
};

void print_reloc_line(disassembly &d, kob_section *section, const kob_reloc *reloc,
                      kob_vma rel_offset) {
  fputs(settings.wide ? "\t" : "\t\t\t", stdout);
  print_value(section->vma - rel_offset + reloc->address, &d.info, true);
  if (!reloc->howto)
    printf(": *unknown*\t");
  else if (reloc->howto->name)
    printf(": %s\t", reloc->howto->name);
  else
    printf(": %d\t", static_cast<int>(reloc->howto->type));
  const kob_symbol *symbol = reloc->symbol_ref ? *reloc->symbol_ref : nullptr;
  if (!symbol) {
    printf("*unknown*");
  } else if (symbol->name && *symbol->name) {
    print_symbol_name(d.handle, &d.info, symbol);
  } else {
    const char *name = symbol->section ? symbol->section->name : nullptr;
    printf("%s", name && *name ? name : "*unknown*");
  }
  if (reloc->addend) {
    printf("+0x");
    print_value(reloc->addend, &d.info, true);
  }
  putchar('\n');
}

// Prints one run of a section: instructions or data, from `start` to
// `stop` (offsets in the section).
void print_run(disassembly &d, kob_section *section, const uint8_t *data, kob_size start,
               kob_size stop, bool insns, section_relocs &relocs) {
  disasm_info &info = d.info;
  unsigned octets_per_line = insns ? 4 : 16;
  d.text.clear();

  unsigned skip = 0;
  if (!settings.prefix_addresses) {
    char buf[16];
    kob_format_vma(d.handle, buf, section->vma + section->size);
    while (buf[skip] == '0' && buf[skip + 1] == '0' && buf[skip + 2] == '0' &&
           buf[skip + 3] == '0' && buf[skip + 4] == '0')
      skip += 4;
  }

  const bool show_raw =
      settings.prefix_addresses ? settings.show_raw_insn > 0 : settings.show_raw_insn >= 0;
  info.insn_info_known = 0;
  kob_size offset = start;
  while (offset < stop) {
    kob_size octets;
    bool owed_newline = false;
    kob_size z = offset;
    while (z < stop && data[z] == 0) z++;
    if (!settings.disassemble_zeroes && (!info.insn_info_known || info.delay_slot_count == 0) &&
        (z - offset >= info.zero_skip_min || (z == stop && z - offset < info.zero_skip_tail))) {
      printf("\t...\n");
      if (z != stop) z = offset + ((z - offset) & ~static_cast<kob_size>(3));
      octets = z - offset;
    } else {
      if (settings.line_numbers || settings.source) show_line(d.handle, section, offset);

      char buf[16];
      if (!settings.prefix_addresses) {
        printf("%s:\t", line_address(d.handle, section->vma + offset, skip, buf));
      } else {
        d.context.require_section = true;
        info.print_address_fn(section->vma + offset, &info);
        d.context.require_section = false;
        putchar(' ');
      }

      if (insns) {
        d.text.clear();
        info.print_fn = print_to_buffer;
        info.out_stream = &d.text;
        info.octets_per_line = 0;
        info.octets_per_chunk = 0;
        info.insn_flags = 0;
        int length = d.decoder(section->vma + offset, &info);
        info.print_fn = print_to_stream;
        info.out_stream = stdout;
        if (info.octets_per_line != 0) octets_per_line = static_cast<unsigned>(info.octets_per_line);
        if (length < 0) {
          if (d.text.used) printf("%s\n", d.text.text);
          break;
        }
        octets = static_cast<kob_size>(length);
      } else {
        octets = octets_per_line;
        if (octets > stop - offset) octets = stop - offset;
        d.text.clear();
        for (kob_size j = 0; j < octets; j++) {
          uint8_t c = data[offset + j];
          print_to_buffer(&d.text, "%c", c >= 0x20 && c <= 0x7e ? c : '.');
        }
      }

      const unsigned chunk = info.octets_per_chunk ? static_cast<unsigned>(info.octets_per_chunk) : 1;
      const bool little = info.display_endian == DISASM_ENDIAN_LITTLE;
      kob_size shown = octets;
      if (show_raw) {
        if (shown > octets_per_line && !settings.prefix_addresses && !settings.wide)
          shown = octets_per_line;
        print_octets(data, offset, offset + shown, chunk, little);
        for (kob_size pb = shown; pb < octets_per_line; pb += chunk) {
          for (unsigned k = 0; k < chunk; k++) fputs("  ", stdout);
          putchar(' ');
        }
        fputs(insns ? "\t" : "    ", stdout);
      }

      fputs(d.text.text, stdout);

      if (show_raw && !settings.prefix_addresses && !settings.wide) {
        while (shown < octets) {
          putchar('\n');
          printf("%s:\t", line_address(d.handle, section->vma + offset + shown, skip, buf));
          kob_size from = shown;
          shown += octets_per_line;
          if (shown > octets) shown = octets;
          print_octets(data, offset + from, offset + shown, chunk, little);
        }
      }

      if (!settings.wide)
        putchar('\n');
      else
        owed_newline = true;
    }

    while (relocs.next < relocs.end && (*relocs.next)->address < relocs.offset + offset + octets) {
      if (settings.relocs || settings.dynamic_relocs) {
        print_reloc_line(d, section, *relocs.next, relocs.offset);
        owed_newline = false;
      }
      relocs.next++;
    }
    if (owed_newline) putchar('\n');
    offset += octets;
  }
}

void disassemble_section(disassembly &d, kob_section *section) {
  kob *handle = d.handle;
  const bool code = (section->flags & (SEC_CODE | SEC_HAS_CONTENTS)) == (SEC_CODE | SEC_HAS_CONTENTS);
  if (!(settings.disassemble_all || settings.section_names || code)) return;
  if (!section_selected(section->name) || section->size == 0) return;

  section_relocs relocs;
  kob_reloc **owned_relocs = nullptr;
  if (d.context.dynamic_relocs) {
    relocs.list = d.context.dynamic_relocs;
    relocs.end = relocs.list + d.context.dynamic_reloc_count;
    relocs.offset = section->vma;
  } else if ((section->flags & SEC_RELOC) && settings.relocs) {
    int32_t size = kob_section_relocs_size(handle, section);
    if (size < 0) fatal_library_error(kob_filename(handle));
    if (size > 0) {
      owned_relocs = static_cast<kob_reloc **>(checked_malloc(static_cast<size_t>(size)));
      int32_t count = kob_read_section_relocs(handle, section, owned_relocs, syms);
      if (count < 0) fatal_library_error(kob_filename(handle));
      qsort(owned_relocs, static_cast<size_t>(count), sizeof *owned_relocs, compare_relocs);
      relocs.list = owned_relocs;
      relocs.end = owned_relocs + count;
    }
  }
  relocs.next = relocs.list;

  uint8_t *data = nullptr;
  if (!(section->flags & SEC_HAS_CONTENTS)) {
    // Without contents the section reads as zeros; calloc leaves the
    // pages untouched until they are looked at.
    data = static_cast<uint8_t *>(calloc(section->size, 1));
    if (!data) {
      warn(_("%s: section %s: %s"), kob_filename(handle), section->name,
           kob_error_text(KOB_ERR_NO_MEMORY));
      exit_status = 1;
      free(owned_relocs);
      return;
    }
  } else if (!kob_read_whole_section(handle, section, &data)) {
    warn(_("%s: section %s: %s"), kob_filename(handle), section->name,
         kob_error_text(kob_get_error()));
    exit_status = 1;
    free(data);
    free(owned_relocs);
    return;
  }

  d.context.section = section;
  d.info.section = section;
  d.info.buffer = data;
  d.info.buffer_address = section->vma;
  d.info.buffer_size = section->size;

  const kob_vma vma = section->vma;
  const kob_size size = section->size / d.info.octets_per_unit;
  kob_size start_offset = 0;
  if (settings.start_address != 0xffffffff && settings.start_address >= vma)
    start_offset = settings.start_address - vma;
  kob_size stop_offset = size;
  if (settings.stop_address != 0xffffffff)
    stop_offset = settings.stop_address < vma ? 0 : (settings.stop_address - vma < size ? settings.stop_address - vma : size);

  while (relocs.next < relocs.end && (*relocs.next)->address < relocs.offset + start_offset) relocs.next++;

  printf(_("Disassembly of section %s:\n"), section->name);

  int32_t place = 0;
  d.context.require_section = true;
  kob_symbol *sym = lookup_address_symbol(vma + start_offset, &d.info, &place);
  d.context.require_section = false;

  kob_size offset = start_offset;
  while (offset < stop_offset) {
    const kob_vma address = vma + offset;
    if (sym && symbol_address(sym) <= address) {
      int32_t last = place + 1;
      while (last < sorted_symbol_count && symbol_address(sorted_symbols[last]) <= address) last++;
      d.info.symbols = sorted_symbols + place;
      d.info.symbol_count = last - place;
    } else {
      d.info.symbols = nullptr;
      d.info.symbol_count = 0;
    }

    if (!settings.prefix_addresses) {
      putchar('\n');
      print_address_with_symbol(handle, section, sym, address, &d.info, false);
      printf(":\n");
    }

    kob_symbol *next_sym;
    if (sym && symbol_address(sym) > address) {
      next_sym = sym;
    } else if (!sym) {
      next_sym = nullptr;
    } else {
      const kob_vma sym_address = symbol_address(sym);
      while (place < sorted_symbol_count &&
             (sorted_symbols[place]->section != section ||
              symbol_address(sorted_symbols[place]) <= sym_address ||
              !d.info.symbol_valid_fn(sorted_symbols[place], &d.info)))
        place++;
      next_sym = place < sorted_symbol_count ? sorted_symbols[place] : nullptr;
    }

    kob_size run_end;
    if (sym && symbol_address(sym) > address)
      run_end = symbol_address(sym) - vma;
    else if (next_sym)
      run_end = symbol_address(next_sym) - vma;
    else
      run_end = stop_offset;
    if (run_end > stop_offset) run_end = stop_offset;
    // A symbol below the current address (one of another section chosen
    // for it) never moves the run backwards.
    if (run_end < offset) run_end = offset;

    const bool insns = settings.disassemble_all || !sym || symbol_address(sym) > address ||
                       (sym->flags & SYM_FUNCTION) ||
                       (!(sym->flags & SYM_OBJECT) && !names_compiler_marker(sym->name));
    print_run(d, section, data, offset, run_end, insns, relocs);
    offset = run_end;
    sym = next_sym;
  }

  free(data);
  free(owned_relocs);
  d.info.buffer = nullptr;
}

}  // namespace

void disassemble_object(kob *handle) {
  build_sorted_symbols();
  reset_source_lines();

  disassembly d;
  d.handle = handle;
  init_disasm_info(&d.info, stdout, print_to_stream);
  d.context = {handle, nullptr, false, nullptr, 0};
  d.info.app_data = &d.context;
  d.info.print_address_fn = print_address_callback;
  d.info.symbol_at_address_fn = symbol_at_address_callback;

  if (settings.machine_name) {
    const kob_arch_info *record = kob_arch_from_name(settings.machine_name);
    if (!record) fatal_error(_("Can't use supplied machine %s"), settings.machine_name);
    kob_set_arch_record(handle, record);
  }

  if (settings.endian != KOB_ENDIAN_UNKNOWN) {
    // The override applies to this object only: it gets its own copy of
    // the target vector, which lives on its pool.
    auto *copy = static_cast<kob_target *>(kob_alloc(handle, sizeof(kob_target)));
    if (!copy) fatal_library_error(kob_filename(handle));
    *copy = *handle->target;
    copy->byte_order = settings.endian;
    handle->target = copy;
  }

  d.decoder = choose_decoder(handle);
  if (!d.decoder) {
    warn(_("Can't disassemble for architecture %s\n"), kob_arch_mach_name(kob_arch_of(handle), 0));
    exit_status = 1;
    free_sorted_symbols();
    return;
  }

  d.info.flavour = kob_flavour_of(handle);
  d.info.arch = kob_arch_of(handle);
  d.info.machine = kob_machine_of(handle);
  d.info.options_text = settings.disassembler_options;
  d.info.octets_per_unit = kob_octets_per_unit(handle);
  d.info.zero_skip_min = 8;
  d.info.zero_skip_tail = 3;
  if (handle->target->byte_order == KOB_ENDIAN_BIG)
    d.info.code_endian = d.info.display_endian = DISASM_ENDIAN_BIG;
  else if (handle->target->byte_order == KOB_ENDIAN_LITTLE)
    d.info.code_endian = d.info.display_endian = DISASM_ENDIAN_LITTLE;
  else
    d.info.code_endian = DISASM_ENDIAN_UNKNOWN;
  disasm_init_for_target(&d.info);

  kob_reloc **dynamic_relocs = nullptr;
  if (settings.dynamic_relocs) {
    int32_t size = handle->target->dynamic_reloc_table_size(handle);
    if (size < 0) fatal_library_error(kob_filename(handle));
    if (size > 0) {
      dynamic_relocs = static_cast<kob_reloc **>(checked_malloc(static_cast<size_t>(size)));
      int32_t count = handle->target->read_dynamic_relocs(handle, dynamic_relocs, dynsyms);
      if (count < 0) fatal_library_error(kob_filename(handle));
      qsort(dynamic_relocs, static_cast<size_t>(count), sizeof *dynamic_relocs, compare_relocs);
      d.context.dynamic_relocs = dynamic_relocs;
      d.context.dynamic_reloc_count = count;
    }
  }

  for (kob_section *section = handle->sections; section; section = section->next)
    disassemble_section(d, section);

  free(dynamic_relocs);
  free_sorted_symbols();
}

void print_disassembler_usage(FILE *stream) { disasm_print_usage(stream, print_to_stream); }
