// The disassembly driver (-d, -D, -S): chooses the sections, splits each
// into runs between symbols, decodes instructions or dumps data, skips
// blocks of zeros, and shows relocations and source lines inline.
//
// Every line is built in memory and written with one call; the decoder's
// text goes into a buffer of its own first, because the raw octets that
// precede it on the line are known only once the instruction's length is.
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "disasm/disasm.h"
#include "support/support.h"
#include "support/text_output.h"
#include "tool/section_window.h"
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
constexpr kob_size MAX_INSN_OCTETS = DISASM_MAX_INSN_OCTETS;

// Standard output in the shape of the decoder's output function.
int print_to_stream(void *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfprintf(static_cast<FILE *>(stream), format, args);
  va_end(args);
  return n;
}

// The decoder's output function while it decodes: the stream is the
// listing's text_output.  The decoder hands over its text in whole pieces
// ("%s" or plain text), which need no formatting.
int print_to_buffer(void *stream, const char *format, ...) {
  auto *out = static_cast<text_output *>(stream);
  size_t plain = 0;
  while (format[plain] != '\0' && format[plain] != '%') plain++;
  if (format[plain] == '\0') {
    out->put(format, plain);
    return static_cast<int>(plain);
  }
  va_list args;
  va_start(args, format);
  if (plain == 0 && format[1] == 's' && format[2] == '\0') {
    const char *text = va_arg(args, const char *);
    va_end(args);
    const size_t length = strlen(text);
    out->put(text, length);
    return static_cast<int>(length);
  }
  const size_t before = out->size();
  out->print_list(format, args);
  va_end(args);
  return static_cast<int>(out->size() - before);
}

// The decoder's finished pieces of text, with their lengths.
void put_text_in_buffer(void *stream, const char *text, unsigned length) {
  static_cast<text_output *>(stream)->put_short(text, length);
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
  text_output *out = nullptr;
  // Width of the raw-octet field of the last instruction line: the room
  // kept for it in front of the decoder's text, which is written first.
  size_t field_guess = 0;
};

// The two hexadecimal digits of every octet.
struct hex_pairs {
  char text[256][2];
  constexpr hex_pairs() : text() {
    for (int i = 0; i < 256; i++) {
      text[i][0] = HEX_DIGITS[i >> 4];
      text[i][1] = HEX_DIGITS[i & 15];
    }
  }
};
constexpr hex_pairs HEX_PAIRS;

void put_pair(char *at, unsigned octet) {
  const char *pair = HEX_PAIRS.text[octet & 0xff];
  at[0] = pair[0];
  at[1] = pair[1];
}

// The two digits of every octet as a 16-bit number whose low octet is the
// first character.
struct hex_pair_words {
  uint16_t word[256];
  constexpr hex_pair_words() : word() {
    for (int i = 0; i < 256; i++)
      word[i] = static_cast<uint16_t>(HEX_DIGITS[i >> 4] | (HEX_DIGITS[i & 15] << 8));
  }
};
constexpr hex_pair_words HEX_PAIR_WORDS;

// Eight characters held in a 64-bit number, the first in its low octet,
// stored in text order whatever the host's byte order.
void store_characters(char *at, uint64_t characters) {
  if constexpr (std::endian::native == std::endian::big) characters = __builtin_bswap64(characters);
  memcpy(at, &characters, 8);
}

// An address on an instruction line: eight digits, the `skip` leading
// characters common to the section dropped, leading zeros as blanks (the
// last digit stays), then ":\t".
// Inlined: it runs once a line, and its call costs as much as its work.
[[gnu::always_inline]] inline void put_line_address(text_output &out, kob_vma address, unsigned skip) {
  uint64_t digits = uint64_t{HEX_PAIR_WORDS.word[address >> 24]} |
                    uint64_t{HEX_PAIR_WORDS.word[(address >> 16) & 0xff]} << 16 |
                    uint64_t{HEX_PAIR_WORDS.word[(address >> 8) & 0xff]} << 32 |
                    uint64_t{HEX_PAIR_WORDS.word[address & 0xff]} << 48;
  const unsigned zeros = address ? static_cast<unsigned>(__builtin_clz(address)) / 4 : 7;
  const uint64_t blanks = (uint64_t{1} << (8 * zeros)) - 1;
  digits = ((digits & ~blanks) | (0x2020202020202020ull & blanks)) >> (8 * skip);
  const unsigned length = 8 - skip;
  char *text = out.reserve(16);
  store_characters(text, digits);
  text[length] = ':';
  text[length + 1] = '\t';
  out.commit(length + 2);
}

// `count` raw octets in chunks of `chunk`, each chunk followed by a blank;
// a multi-octet chunk is shown in reverse for little-endian display.  Null
// `data` stands for zeros.  Answers the characters written at `at`.
size_t format_octets(char *at, const uint8_t *data, size_t count, unsigned chunk, bool little) {
  char *out = at;
  if (data && chunk == 2 && !little) {
    // The 68k decoder's chunks.
    size_t j = 0;
    for (; j + 2 <= count; j += 2, out += 5) {
      put_pair(out, data[j]);
      put_pair(out + 2, data[j + 1]);
      out[4] = ' ';
    }
    if (j < count) {
      put_pair(out, data[j]);
      out[2] = ' ';
      out += 3;
    }
    return static_cast<size_t>(out - at);
  }
  for (size_t j = 0; j < count; j += chunk) {
    const size_t n = count - j < chunk ? count - j : chunk;
    for (size_t k = 0; k < n; k++) {
      const uint8_t octet = data ? data[j + (chunk > 1 && little ? n - 1 - k : k)] : 0;
      put_pair(out, octet);
      out += 2;
    }
    *out++ = ' ';
  }
  return static_cast<size_t>(out - at);
}

// The raw-octet field of an instruction line of up to six octets in
// chunks of two, with its blanks and the tab after it.
constexpr size_t WORD_FIELD = 16;
void put_word_field(char *at, const uint8_t *data, size_t count) {
  // The digits of each octet, two blanks for an octet not there; the
  // sixteen characters are then put together in two numbers:
  // "d0 d1 _ d2 d3[0]" and "d3[1] _ d4 d5 _ \t".
  auto pair = [&](size_t j) -> uint64_t { return j < count ? HEX_PAIR_WORDS.word[data[j]] : 0x2020; };
  const uint64_t p3 = pair(3);
  store_characters(at, pair(0) | pair(1) << 16 | uint64_t{0x20} << 32 | pair(2) << 40 | (p3 & 0xff) << 56);
  store_characters(at + 8, p3 >> 8 | uint64_t{0x20} << 8 | pair(4) << 16 | pair(5) << 32 |
                               uint64_t{0x20} << 48 | uint64_t{0x09} << 56);
}

size_t octets_text_length(size_t count, unsigned chunk) { return 2 * count + (count + chunk - 1) / chunk; }

void put_octets(text_output &out, const uint8_t *data, size_t count, unsigned chunk, bool little) {
  out.commit(format_octets(out.reserve(octets_text_length(count, chunk)), data, count, chunk, little));
}

struct section_relocs {
  kob_reloc **next = nullptr;
  kob_reloc **end = nullptr;
  kob_vma offset = 0;  // subtracted from a relocation's address
};

// One inline relocation line; the info prints into the same text.
void put_reloc_line(disassembly &d, kob_section *section, const kob_reloc *reloc,
                    kob_vma rel_offset) {
  text_output &out = *d.out;
  out.put(settings.wide ? "\t" : "\t\t\t");
  print_value(section->vma - rel_offset + reloc->address, &d.info, true);
  out.put(": ", 2);
  if (!reloc->howto)
    out.put("*unknown*");
  else if (reloc->howto->name)
    out.put(reloc->howto->name);
  else
    out.put_decimal(static_cast<int>(reloc->howto->type));
  out.put('\t');
  const kob_symbol *symbol = reloc->symbol_ref ? *reloc->symbol_ref : nullptr;
  if (symbol && symbol->name && *symbol->name) {
    print_symbol_name(d.handle, &d.info, symbol);
  } else {
    const char *name = symbol && symbol->section ? symbol->section->name : nullptr;
    out.put(name && *name ? name : "*unknown*");
  }
  if (reloc->addend) {
    out.put("+0x", 3);
    print_value(reloc->addend, &d.info, true);
  }
  out.put('\n');
}

// Prints one run of a section, instructions or data, from offset `start`
// to `stop`.  `skip` is the number of address characters that every line
// of the section drops.
//
// An instruction line is written in place: the address, room for the raw
// octets, then the decoder's text straight after it; once the decoder has
// told the instruction's length the octets fill the room (which moves the
// text only when the room was not the right size, at the start of a run).
void print_run(disassembly &d, kob_section *section, section_window &bytes, kob_size start,
               kob_size stop, bool insns, unsigned skip, section_relocs &relocs) {
  disasm_info &info = d.info;
  text_output &out = *d.out;
  const kob_vma vma = section->vma;
  unsigned octets_per_line = insns ? INSN_OCTETS_PER_LINE : DATA_OCTETS_PER_LINE;
  const bool little = info.display_endian == DISASM_ENDIAN_LITTLE;
  const bool one_line = settings.wide || settings.prefix_addresses;
  info.insn_info_known = 0;

  for (kob_size offset = start; offset < stop && !bytes.failed();) {
    kob_size octets = 0;
    bool owed_newline = false;
    bool skipped = false;

    // The window holds the octets of this line and of the longest
    // instruction that can start here.
    const kob_size line_octet_count = insns ? MAX_INSN_OCTETS : DATA_OCTETS_PER_LINE;
    const uint8_t *raw = bytes.octets_at(offset, line_octet_count);
    bool looked_ahead = false;
    if (!settings.disassemble_zeroes && !(raw && raw[0] != 0) &&
        !(info.insn_info_known && info.delay_slot_count != 0)) {
      looked_ahead = true;
      const kob_size z = bytes.first_nonzero(offset, stop);
      const kob_size zeros = z - offset;
      if (zeros >= info.zero_skip_min || (z == stop && zeros < info.zero_skip_tail)) {
        out.put("\t...\n", 5);
        octets = z == stop ? zeros : zeros & ~static_cast<kob_size>(3);
        skipped = true;
      }
    }

    if (!skipped) {
      if (settings.line_numbers || settings.source) show_line(d.handle, section, offset);
      // Looking for zeros may have moved the window.
      if (looked_ahead) raw = bytes.octets_at(offset, line_octet_count);
      if (insns && info.buffer_address != bytes.buffer_address()) {
        info.buffer = bytes.buffer();
        info.buffer_address = bytes.buffer_address();
        info.buffer_size = bytes.buffer_size();
      }
      out.hold();

      if (!settings.prefix_addresses) {
        put_line_address(out, vma + offset, skip);
      } else {
        d.context.require_section = true;
        info.print_address_fn(vma + offset, &info);
        d.context.require_section = false;
        out.put(' ');
      }

      size_t field_at = out.size(), field = 0;
      if (insns) {
        // Room for the octets, as the last instruction line needed.
        field = d.show_raw ? d.field_guess : 0;
        out.reserve(field);
        out.commit(field);
        info.out_stream = &out;
        info.octets_per_line = 0;
        info.octets_per_chunk = 0;
        info.insn_flags = 0;
        const int length = d.decoder(vma + offset, &info);
        if (info.octets_per_line > 0) octets_per_line = static_cast<unsigned>(info.octets_per_line);
        if (length < 0) {
          // The decoder stopped (its reason is in the text): this run ends.
          const size_t text_length = out.size() - field_at - field;
          memmove(out.at(field_at), out.at(field_at + field), text_length);
          out.truncate(field_at + text_length);
          out.put('\n');
          out.release();
          return;
        }
        octets = length > 0 ? static_cast<kob_size>(length) : 1;
      } else {
        octets = stop - offset < octets_per_line ? stop - offset : octets_per_line;
      }

      // Never show octets beyond the section, whatever length a decoder claims.
      const kob_size present = octets < bytes.size() - offset ? octets : bytes.size() - offset;
      const uint8_t *line_octets =
          insns && present > MAX_INSN_OCTETS ? bytes.octets_at(offset, present) : raw;
      const unsigned chunk = info.octets_per_chunk > 0 ? static_cast<unsigned>(info.octets_per_chunk) : 1;
      kob_size shown = present;
      if (d.show_raw && insns && chunk == 2 && octets_per_line == 6 && !little && line_octets &&
          d.field_guess == WORD_FIELD && (present <= 6 || !one_line)) {
        // The 68k decoder's lines: three chunks of two octets in a field of
        // fixed width, which is where the text already stands.
        if (shown > 6) shown = 6;
        put_word_field(out.at(field_at), line_octets, shown);
      } else if (d.show_raw) {
        if (!one_line && shown > octets_per_line) shown = octets_per_line;
        size_t needed = octets_text_length(shown, chunk);
        if (shown < octets_per_line) {
          const size_t chunks_per_line = (octets_per_line + chunk - 1) / chunk;
          const size_t chunks_shown = (shown + chunk - 1) / chunk;
          needed += 2 * (octets_per_line - shown) + (chunks_per_line - chunks_shown);
        }
        needed += insns ? 1 : 4;
        if (insns && needed != field) {
          // The room was the wrong size: move the decoder's text.
          const size_t text_length = out.size() - field_at - field;
          out.reserve(needed > field ? needed - field : 0);
          memmove(out.at(field_at + needed), out.at(field_at + field), text_length);
          out.truncate(field_at + needed + text_length);
        } else if (!insns) {
          out.reserve(needed);
          out.commit(needed);
        }
        d.field_guess = insns ? needed : d.field_guess;
        char *at = out.at(field_at);
        size_t n = format_octets(at, line_octets, shown, chunk, little);
        for (; n + 9 <= needed; n += 8) memcpy(at + n, "        ", 8);
        for (; n + 1 < needed; n++) at[n] = ' ';
        at[needed - 1] = insns ? '\t' : ' ';
      }

      if (!insns) {
        // The octets as text: printable ASCII as itself, anything else as '.'.
        char *text = out.reserve(octets);
        for (kob_size j = 0; j < octets; j++) {
          const uint8_t c = line_octets ? line_octets[j] : 0;
          text[j] = c >= 0x20 && c <= 0x7e ? static_cast<char>(c) : '.';
        }
        out.commit(octets);
      }

      if (d.show_raw && !one_line) {
        while (shown < present) {
          out.put('\n');
          put_line_address(out, vma + offset + shown, skip);
          const kob_size group = present - shown < octets_per_line ? present - shown : octets_per_line;
          put_octets(out, line_octets ? line_octets + shown : nullptr, group, chunk, little);
          shown += group;
        }
      }

      if (!settings.wide)
        out.put('\n');
      else
        owed_newline = true;
      out.release();
    }

    const uint64_t end = static_cast<uint64_t>(relocs.offset) + offset + octets;
    for (; relocs.next < relocs.end && (*relocs.next)->address < end; relocs.next++) {
      if (settings.relocs || settings.dynamic_relocs) {
        put_reloc_line(d, section, *relocs.next, relocs.offset);
        owed_newline = false;
      }
    }
    if (owed_newline) out.put('\n');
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
  // aside for it, whatever size its header claims.  What the file does not
  // supply of the section's size reads as zeros too.
  const bool zeros = !(section->flags & (SEC_CONTENTS | SEC_CONSTRUCTOR));
  section_window bytes;
  if (!bytes.open(handle, section, section->size, zeros)) {
    warn(_("Reading section %s of %s failed: %s"), section->name, message_name(handle),
         kob_error_text(kob_get_error()));
    exit_status = 1;
    free(owned_relocs);
    return;
  }

  disasm_info &info = d.info;
  d.context.section = section;
  info.section = section;
  info.buffer = bytes.buffer();
  info.buffer_address = bytes.buffer_address();
  info.buffer_size = bytes.buffer_size();
  info.read_memory_fn = zeros ? read_zeros : read_from_buffer;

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

  text_output &out = *d.out;
  out.print(_("Disassembly of section %s:\n"), section->name);

  info.print_fn = print_to_buffer;
  info.print_text_fn = put_text_in_buffer;
  info.out_stream = &out;
  const unsigned skip = trimmed_address_characters(handle, section);

  int32_t place = 0;
  d.context.require_section = true;
  kob_symbol *sym = lookup_address_symbol(vma + start_offset, &info, &place);
  d.context.require_section = false;

  section_symbol_list own{nullptr, nullptr};
  const int32_t *cursor = nullptr;
  // The decoder's view of the symbols at or below the run's address from
  // the current one on; runs never share them, so filling it costs each
  // symbol once.
  std::vector<kob_symbol *> run_symbols;
  for (kob_size offset = start_offset; offset < stop_offset;) {
    const kob_vma address = vma + offset;
    const bool sym_below = sym && kob_symbol_address(sym) <= address;
    if (sym_below) {
      const int32_t above = first_symbol_above(place, address);
      run_symbols.clear();
      for (int32_t i = place; i < above; i++) run_symbols.push_back(sorted_symbol(i));
      info.symbols = run_symbols.data();
      info.symbol_count = above - place;
    } else {
      info.symbols = nullptr;
      info.symbol_count = 0;
    }

    if (!settings.prefix_addresses) {
      out.put('\n');
      print_address_with_symbol(handle, section, sym, address, &info, false);
      out.put(":\n", 2);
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
             (*cursor < place || kob_symbol_address(sorted_symbol(*cursor)) <= address ||
              !info.symbol_valid_fn(sorted_symbol(*cursor), &info)))
        cursor++;
      if (cursor < own.end) {
        place = *cursor;
        next_sym = sorted_symbol(place);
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
    if (bytes.failed()) break;
    offset = run_end;
    sym = next_sym;
  }

  info.print_fn = print_to_stream;
  info.print_text_fn = nullptr;
  info.out_stream = stdout;
  info.read_memory_fn = read_from_buffer;
  info.buffer = nullptr;
  info.buffer_size = 0;
  free(owned_relocs);
  if (bytes.failed()) {
    warn(_("Reading section %s of %s failed: %s"), section->name, message_name(handle),
         kob_error_text(kob_get_error()));
    exit_status = 1;
  }
}

}  // namespace

void disassemble_object(kob *handle) {
  build_sorted_symbols();
  reset_source_lines();

  disassembly d;
  d.handle = handle;
  d.out = &standard_output();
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
