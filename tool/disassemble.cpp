// The disassembly driver (-d, -D, -S): chooses the sections, splits each
// into runs between symbols, decodes instructions or dumps data, skips
// blocks of zeros, and shows relocations and source lines inline.
//
// Every line is built in memory and written with one call; the decoder's
// text goes into a buffer of its own first, because the raw octets that
// precede it on the line are known only once the instruction's length is.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disasm/disasm.h"
#include "support/support.h"
#include "tool/source.h"
#include "tool/symbols.h"
#include "tool/vistrak.h"

namespace {

constexpr kob_vma NO_ADDRESS = 0xffffffff;
constexpr unsigned INSN_OCTETS_PER_LINE = 4;
constexpr unsigned DATA_OCTETS_PER_LINE = 16;
constexpr unsigned ZERO_SKIP_MIN = 8;
constexpr unsigned ZERO_SKIP_TAIL = 3;
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Standard output in the shape of the decoder's output function.
int print_to_stream(void *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfprintf(static_cast<FILE *>(stream), format, args);
  va_end(args);
  return n;
}

// Growable text: one instruction's text, or the line being built.  It
// starts at 120 bytes; a piece that does not fit grows it to twice the sum
// of its size and the piece's length until the piece fits.
struct text_buffer {
  char *text;
  size_t size = 120;
  size_t used = 0;

  text_buffer() : text(static_cast<char *>(checked_malloc(120))) { text[0] = '\0'; }
  ~text_buffer() { free(text); }
  text_buffer(const text_buffer &) = delete;
  text_buffer &operator=(const text_buffer &) = delete;

  void clear() {
    used = 0;
    text[0] = '\0';
  }
  // Room for `length` more characters and the terminator.
  void make_room(size_t length) {
    if (length < size - used) return;
    while (length >= size - used) size = 2 * (size + length);
    text = static_cast<char *>(checked_realloc(text, size));
  }
  void append(const char *piece, size_t length) {
    make_room(length);
    memcpy(text + used, piece, length);
    used += length;
    text[used] = '\0';
  }
  void append(const char *piece) { append(piece, strlen(piece)); }
  void append(char c) {
    make_room(1);
    text[used++] = c;
    text[used] = '\0';
  }
  void append_blanks(size_t count) {
    make_room(count);
    memset(text + used, ' ', count);
    used += count;
    text[used] = '\0';
  }
};

// The decoder's output function while it decodes.  Most of its pieces are
// a plain string or a single "%s", which need no formatting.
int print_to_buffer(void *stream, const char *format, ...) {
  auto *buffer = static_cast<text_buffer *>(stream);
  va_list args;
  size_t plain = 0;  // formats are short: a loop beats the library here
  while (format[plain] != '\0' && format[plain] != '%') plain++;
  if (format[plain] == '\0') {
    buffer->append(format, plain);
    return static_cast<int>(plain);
  }
  if (plain == 0 && format[1] == 's' && format[2] == '\0') {
    va_start(args, format);
    const char *text = va_arg(args, const char *);
    va_end(args);
    const size_t length = strlen(text);
    buffer->append(text, length);
    return static_cast<int>(length);
  }
  for (;;) {
    va_start(args, format);
    int n = vsnprintf(buffer->text + buffer->used, buffer->size - buffer->used, format, args);
    va_end(args);
    if (n < 0) {
      buffer->text[buffer->used] = '\0';
      return n;
    }
    if (static_cast<size_t>(n) < buffer->size - buffer->used) {
      buffer->used += static_cast<size_t>(n);
      return n;
    }
    buffer->make_room(static_cast<size_t>(n));
  }
}

// The contents of a section that has none in the file: zeros, without
// setting memory aside for them.  Bounds as for a buffer of that size.
int read_zeros(kob_vma address, unsigned char *destination, unsigned length, disasm_info *info) {
  const unsigned unit = info->octets_per_unit ? info->octets_per_unit : 1;
  if (address < info->buffer_address) return DISASM_EIO;
  const unsigned long long offset = address - info->buffer_address;
  if (offset + length / unit > info->buffer_size / unit) return DISASM_EIO;
  if (offset * unit + length > info->buffer_size) return DISASM_EIO;
  memset(destination, 0, length);
  return 0;
}

// Relocations in address order; equal addresses keep the library's order.
int compare_relocs(const void *a, const void *b) {
  const kob_reloc *x = *static_cast<kob_reloc *const *>(a);
  const kob_reloc *y = *static_cast<kob_reloc *const *>(b);
  if (x->address != y->address) return x->address < y->address ? -1 : 1;
  return x < y ? -1 : x > y ? 1 : 0;
}

bool names_compiler_marker(const char *name) {
  return name && (strstr(name, "zeb_compiled") || strstr(name, "qcm2_compiled"));
}

struct disassembly {
  kob *handle = nullptr;
  disasm_info info{};
  disasm_context context{};
  decoder_fn decoder = nullptr;
  bool show_raw = false;
  text_buffer insn;  // the decoder's text, or a data line's characters
  text_buffer line;  // the line being built
};

void flush_line(disassembly &d) {
  if (d.line.used) fwrite(d.line.text, 1, d.line.used, stdout);
  d.line.clear();
}

// An address on an instruction line: eight digits, the `skip` leading
// characters common to the section dropped, leading zeros as blanks (the
// last digit stays), then ":\t".
void append_line_address(text_buffer &line, kob_vma address, unsigned skip) {
  char digits[9];
  for (int i = 7; i >= 0; i--, address >>= 4) digits[i] = HEX_DIGITS[address & 15];
  digits[8] = '\0';
  char *start = digits + skip;
  for (char *p = start; p < digits + 7 && *p == '0'; p++) *p = ' ';
  line.append(start, static_cast<size_t>(digits + 8 - start));
  line.append(":\t", 2);
}

// `count` raw octets in chunks of `chunk`, each chunk followed by a blank;
// a multi-octet chunk is shown in reverse for little-endian display.  Null
// `data` stands for zeros.
void append_octets(text_buffer &line, const uint8_t *data, size_t count, unsigned chunk,
                   bool little) {
  line.make_room(count * 2 + count / chunk + 1);
  char *out = line.text + line.used;
  for (size_t j = 0; j < count; j += chunk) {
    const size_t n = count - j < chunk ? count - j : chunk;
    for (size_t k = 0; k < n; k++) {
      const uint8_t octet = data ? data[j + (chunk > 1 && little ? n - 1 - k : k)] : 0;
      *out++ = HEX_DIGITS[octet >> 4];
      *out++ = HEX_DIGITS[octet & 15];
    }
    *out++ = ' ';
  }
  line.used = static_cast<size_t>(out - line.text);
  line.text[line.used] = '\0';
}

struct section_relocs {
  kob_reloc **next = nullptr;
  kob_reloc **end = nullptr;
  kob_vma offset = 0;  // subtracted from a relocation's address
};

// One inline relocation line; the info prints into the line.
void append_reloc_line(disassembly &d, kob_section *section, const kob_reloc *reloc,
                       kob_vma rel_offset) {
  text_buffer &line = d.line;
  line.append(settings.wide ? "\t" : "\t\t\t");
  print_value(section->vma - rel_offset + reloc->address, &d.info, true);
  line.append(": ", 2);
  if (!reloc->howto) {
    line.append("*unknown*");
  } else if (reloc->howto->name) {
    line.append(reloc->howto->name);
  } else {
    char number[16];
    snprintf(number, sizeof number, "%d", static_cast<int>(reloc->howto->type));
    line.append(number);
  }
  line.append('\t');
  const kob_symbol *symbol = reloc->symbol_ref ? *reloc->symbol_ref : nullptr;
  if (symbol && symbol->name && *symbol->name) {
    print_symbol_name(d.handle, &d.info, symbol);
  } else {
    const char *name = symbol && symbol->section ? symbol->section->name : nullptr;
    line.append(name && *name ? name : "*unknown*");
  }
  if (reloc->addend) {
    line.append("+0x", 3);
    print_value(reloc->addend, &d.info, true);
  }
  line.append('\n');
}

// The octets of a section: its buffer, or none for a section read as zeros.
struct section_bytes {
  const uint8_t *data;  // null: every octet is zero
  kob_size size;        // octets in the section
  uint8_t at(kob_size offset) const { return data ? data[offset] : 0; }
};

// Prints one run of a section, instructions or data, from offset `start`
// to `stop`.  `skip` is the number of address characters that every line
// of the section drops.
void print_run(disassembly &d, kob_section *section, const section_bytes &bytes, kob_size start,
               kob_size stop, bool insns, unsigned skip, section_relocs &relocs) {
  disasm_info &info = d.info;
  text_buffer &line = d.line;
  const kob_vma vma = section->vma;
  unsigned octets_per_line = insns ? INSN_OCTETS_PER_LINE : DATA_OCTETS_PER_LINE;
  const bool little = info.display_endian == DISASM_ENDIAN_LITTLE;
  d.insn.clear();
  info.insn_info_known = 0;

  for (kob_size offset = start; offset < stop;) {
    kob_size octets = 0;
    bool owed_newline = false;
    bool skipped = false;

    if (!settings.disassemble_zeroes && !(info.insn_info_known && info.delay_slot_count != 0)) {
      kob_size z = offset;
      if (bytes.data)
        while (z < stop && bytes.data[z] == 0) z++;
      else
        z = stop;
      const kob_size zeros = z - offset;
      if (zeros >= info.zero_skip_min || (z == stop && zeros < info.zero_skip_tail)) {
        line.append("\t...\n");
        octets = z == stop ? zeros : zeros & ~static_cast<kob_size>(3);
        skipped = true;
      }
    }

    if (!skipped) {
      if (settings.line_numbers || settings.source) {
        flush_line(d);
        show_line(d.handle, section, offset);
      }

      if (!settings.prefix_addresses) {
        append_line_address(line, vma + offset, skip);
      } else {
        d.context.require_section = true;
        info.print_address_fn(vma + offset, &info);
        d.context.require_section = false;
        line.append(' ');
      }

      if (insns) {
        d.insn.clear();
        info.out_stream = &d.insn;
        info.octets_per_line = 0;
        info.octets_per_chunk = 0;
        info.insn_flags = 0;
        const int length = d.decoder(vma + offset, &info);
        info.out_stream = &line;
        if (info.octets_per_line > 0) octets_per_line = static_cast<unsigned>(info.octets_per_line);
        if (length < 0) {
          // The decoder stopped (its reason is in the text): this run ends.
          line.append(d.insn.text, d.insn.used);
          line.append('\n');
          flush_line(d);
          return;
        }
        octets = length > 0 ? static_cast<kob_size>(length) : 1;
      } else {
        octets = stop - offset < octets_per_line ? stop - offset : octets_per_line;
        d.insn.clear();
        d.insn.make_room(octets);
        for (kob_size j = 0; j < octets; j++) {
          const uint8_t c = bytes.at(offset + j);
          d.insn.text[d.insn.used++] = c >= 0x20 && c <= 0x7e ? static_cast<char>(c) : '.';
        }
        d.insn.text[d.insn.used] = '\0';
      }

      // Never show octets beyond the section, whatever length a decoder claims.
      const kob_size present = octets < bytes.size - offset ? octets : bytes.size - offset;
      const uint8_t *raw = bytes.data ? bytes.data + offset : nullptr;
      const unsigned chunk = info.octets_per_chunk > 0 ? static_cast<unsigned>(info.octets_per_chunk) : 1;
      const bool one_line = settings.wide || settings.prefix_addresses;
      kob_size shown = present;
      if (d.show_raw) {
        if (!one_line && shown > octets_per_line) shown = octets_per_line;
        append_octets(line, raw, shown, chunk, little);
        if (shown < octets_per_line) {
          const size_t chunks_per_line = (octets_per_line + chunk - 1) / chunk;
          const size_t chunks_shown = (shown + chunk - 1) / chunk;
          line.append_blanks(2 * (octets_per_line - shown) + (chunks_per_line - chunks_shown));
        }
        if (insns)
          line.append('\t');
        else
          line.append("    ", 4);
      }

      line.append(d.insn.text, d.insn.used);

      if (d.show_raw && !one_line) {
        while (shown < present) {
          line.append('\n');
          append_line_address(line, vma + offset + shown, skip);
          const kob_size group = present - shown < octets_per_line ? present - shown : octets_per_line;
          append_octets(line, raw ? raw + shown : nullptr, group, chunk, little);
          shown += group;
        }
      }

      if (!settings.wide)
        line.append('\n');
      else
        owed_newline = true;
    }

    const uint64_t end = static_cast<uint64_t>(relocs.offset) + offset + octets;
    for (; relocs.next < relocs.end && (*relocs.next)->address < end; relocs.next++) {
      if (settings.relocs || settings.dynamic_relocs) {
        append_reloc_line(d, section, *relocs.next, relocs.offset);
        owed_newline = false;
      }
    }
    if (owed_newline) line.append('\n');
    flush_line(d);
    offset += octets;
  }
}

// How many leading address characters every line of the section drops:
// whole groups of four zeros of its end address, while a fifth zero
// still follows them.
unsigned trimmed_address_characters(kob *handle, const kob_section *section) {
  if (settings.prefix_addresses) return 0;
  char end[16];
  kob_format_vma(handle, end, section->vma + section->size);
  unsigned skip = 0;
  while (end[skip] == '0' && end[skip + 1] == '0' && end[skip + 2] == '0' && end[skip + 3] == '0' &&
         end[skip + 4] == '0')
    skip += 4;
  return skip;
}

void disassemble_section(disassembly &d, kob_section *section) {
  kob *handle = d.handle;
  const bool code = (section->flags & (SEC_CODE | SEC_CONTENTS)) == (SEC_CODE | SEC_CONTENTS);
  if (!(settings.disassemble_all || settings.section_names || code)) return;
  if (!section_selected(section->name) || section->size == 0) return;

  section_relocs relocs;
  kob_reloc **owned_relocs = nullptr;
  if (d.context.dynamic_relocs) {
    relocs.next = d.context.dynamic_relocs;
    relocs.end = relocs.next + d.context.dynamic_reloc_count;
    relocs.offset = section->vma;
  } else if ((section->flags & SEC_RELOC) && settings.relocs) {
    const int32_t size = kob_section_relocs_size(handle, section);
    if (size < 0) fatal_library_error(message_name(handle));
    if (size > 0) {
      owned_relocs = static_cast<kob_reloc **>(checked_malloc(static_cast<size_t>(size)));
      kob_set_error(KOB_ERR_NONE);
      int32_t count = kob_read_section_relocs(handle, section, owned_relocs, object_symbols.table);
      if (count < 0) fatal_library_error(message_name(handle));
      // Records the library reported as not understood are shown with
      // what is known of them; the run still fails.
      if (kob_get_error() != KOB_ERR_NONE) exit_status = 1;
      const int32_t room = static_cast<int32_t>(static_cast<size_t>(size) / sizeof(kob_reloc *));
      if (count > room) count = room;
      qsort(owned_relocs, static_cast<size_t>(count), sizeof *owned_relocs, compare_relocs);
      relocs.next = owned_relocs;
      relocs.end = owned_relocs + count;
    }
  }

  // A section without contents in the file reads as zeros; nothing is set
  // aside for it, whatever size its header claims.
  uint8_t *data = nullptr;
  const bool zeros = !(section->flags & (SEC_CONTENTS | SEC_CONSTRUCTOR));
  if (!zeros) {
    if (!kob_read_whole_section(handle, section, &data)) {
      warn(_("Reading section %s of %s failed: %s"), section->name, message_name(handle),
           kob_error_text(kob_get_error()));
      exit_status = 1;
      free(data);
      free(owned_relocs);
      return;
    }
    // The buffer holds at least the section's size; what the file did not
    // supply is zero.
    const kob_size read = kob_section_read_size(section);
    if (read < section->size) memset(data + read, 0, section->size - read);
  }

  disasm_info &info = d.info;
  d.context.section = section;
  info.section = section;
  info.buffer = data;
  info.buffer_address = section->vma;
  info.buffer_size = section->size;
  info.read_memory_fn = zeros ? read_zeros : read_from_buffer;
  const section_bytes bytes{data, section->size};

  const kob_vma vma = section->vma;
  const unsigned unit = info.octets_per_unit ? info.octets_per_unit : 1;
  const kob_size size = section->size / unit;
  kob_size start_offset = 0;
  if (settings.start_address != NO_ADDRESS && settings.start_address >= vma)
    start_offset = settings.start_address - vma;
  kob_size stop_offset = size;
  if (settings.stop_address != NO_ADDRESS)
    stop_offset = settings.stop_address < vma ? 0
                  : settings.stop_address - vma < size ? settings.stop_address - vma
                                                       : size;

  while (relocs.next < relocs.end &&
         (*relocs.next)->address < static_cast<uint64_t>(relocs.offset) + start_offset)
    relocs.next++;

  printf(_("Disassembly of section %s:\n"), section->name);

  info.print_fn = print_to_buffer;
  info.out_stream = &d.line;
  const unsigned skip = trimmed_address_characters(handle, section);

  int32_t place = 0;
  d.context.require_section = true;
  kob_symbol *sym = lookup_address_symbol(vma + start_offset, &info, &place);
  d.context.require_section = false;

  section_symbol_list own{nullptr, nullptr};
  const int32_t *cursor = nullptr;
  for (kob_size offset = start_offset; offset < stop_offset;) {
    const kob_vma address = vma + offset;
    const bool sym_below = sym && kob_symbol_address(sym) <= address;
    if (sym_below) {
      info.symbols = sorted_symbols + place;
      info.symbol_count = first_symbol_above(place, address) - place;
    } else {
      info.symbols = nullptr;
      info.symbol_count = 0;
    }

    if (!settings.prefix_addresses) {
      d.line.append('\n');
      print_address_with_symbol(handle, section, sym, address, &info, false);
      d.line.append(":\n", 2);
      flush_line(d);
    }

    // The next symbol of the section above this one.  A symbol that lies
    // before the section (a hostile value) can only be followed by one
    // above the current address, so runs always move forwards.
    // The section's own list is walked with a cursor that only moves
    // forwards, so no run looks at the symbols of other sections.
    kob_symbol *next_sym = nullptr;
    if (sym && !sym_below) {
      next_sym = sym;
    } else if (sym) {
      if (!cursor) {
        own = symbols_in_section(section);
        cursor = own.begin;
      }
      while (cursor < own.end &&
             (*cursor < place || kob_symbol_address(sorted_symbols[*cursor]) <= address ||
              !info.symbol_valid_fn(sorted_symbols[*cursor], &info)))
        cursor++;
      if (cursor < own.end) {
        place = *cursor;
        next_sym = sorted_symbols[place];
      } else {
        place = sorted_symbol_count;
      }
    }

    // Addresses wrap around at 32 bits in a hostile section near the top
    // of the address space; a run that would not move forwards ends at the
    // stop offset instead.
    kob_size run_end = stop_offset;
    if (next_sym) {
      const kob_size at = kob_symbol_address(next_sym) - vma;
      if (at > offset && at < stop_offset) run_end = at;
    }

    const bool insns = settings.disassemble_all || !sym_below || (sym->flags & SYM_FUNCTION) ||
                       (!(sym->flags & SYM_OBJECT) && !names_compiler_marker(sym->name));
    print_run(d, section, bytes, offset, run_end, insns, skip, relocs);
    offset = run_end;
    sym = next_sym;
  }

  info.print_fn = print_to_stream;
  info.out_stream = stdout;
  info.read_memory_fn = read_from_buffer;
  info.buffer = nullptr;
  info.buffer_size = 0;
  free(data);
  free(owned_relocs);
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
    if (!copy) fatal_library_error(message_name(handle));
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
  d.info.zero_skip_min = ZERO_SKIP_MIN;
  d.info.zero_skip_tail = ZERO_SKIP_TAIL;
  if (handle->target->byte_order == KOB_ENDIAN_BIG)
    d.info.code_endian = d.info.display_endian = DISASM_ENDIAN_BIG;
  else if (handle->target->byte_order == KOB_ENDIAN_LITTLE)
    d.info.code_endian = d.info.display_endian = DISASM_ENDIAN_LITTLE;
  else
    d.info.code_endian = DISASM_ENDIAN_UNKNOWN;
  prepare_decoder(&d.info);
  d.show_raw = settings.prefix_addresses ? settings.show_raw_insn > 0 : settings.show_raw_insn >= 0;

  kob_reloc **dynamic_relocs = nullptr;
  if (settings.dynamic_relocs) {
    const int32_t size = handle->target->dynamic_reloc_table_size(handle);
    if (size < 0) fatal_library_error(message_name(handle));
    if (size > 0) {
      dynamic_relocs = static_cast<kob_reloc **>(checked_malloc(static_cast<size_t>(size)));
      int32_t count =
          handle->target->read_dynamic_relocs(handle, dynamic_relocs, object_symbols.dynamic_table);
      if (count < 0) fatal_library_error(message_name(handle));
      const int32_t room = static_cast<int32_t>(static_cast<size_t>(size) / sizeof(kob_reloc *));
      if (count > room) count = room;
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
