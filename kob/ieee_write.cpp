// The output side of the ieee target: section bytes are kept in memory
// until the handle is closed, and then one IEEE-695 module is written with
// every part, its W variables giving the parts' offsets.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "kob/ieee.h"

namespace {

// The module is built in memory and written in one piece.
struct module_writer {
  // Used here for the file name in diagnostics; no method of the writer touches the file itself.
  kob *handle;
  // The module is written from file offset 0, so an index into this vector is also a file offset.
  // The W variables depend on that.
  std::vector<uint8_t> bytes;

  size_t position() const { return bytes.size(); }
  void byte(uint8_t b) { bytes.push_back(b); }
  void raw(const uint8_t *data, size_t count) { bytes.insert(bytes.end(), data, data + count); }

  // A value below 128 is one byte; any other is 0x80 + n and the value in
  // the fewest bytes n that hold it.
  void number(uint64_t value) {
    // For example, 0x7f is written as 7f, 0x80 as 81 80 and 0x1234 as 82 12 34.
    if (value < 0x80) {
      byte(static_cast<uint8_t>(value));
      return;
    }
    // The test n < 8 comes first because shifting a 64-bit value by 64 would be undefined. A value
    // that uses its top byte stops at n = 8.
    unsigned n = 1;
    while (n < 8 && (value >> (8 * n)) != 0) n++;
    byte(static_cast<uint8_t>(IEEE_NUMBER_LONG + n));
    for (unsigned i = n; i-- > 0;) byte(static_cast<uint8_t>(value >> (8 * i)));
  }

  // Writes a length prefix and then the characters without their terminator. A null name is
  // written as an empty one. Returns false, with the error set and nothing appended, when the
  // length does not fit in two bytes.
  bool name(const char *text) {
    if (!text) text = "";
    const size_t length = strlen(text);
    if (length > 65535) {
      kob_diagnostic(_("%s: string too long (%d chars, max 65535)"), handle->filename ? handle->filename : "",
                     static_cast<int>(length));
      kob_set_error(KOB_ERR_INVALID_OPERATION);
      return false;
    }
    // The prefix has three forms: lengths 0 to 127 are the byte itself, 128 to 254 follow a marker
    // in one byte, and 255 to 65535 follow another marker in two bytes, high byte first. A length
    // of 300 therefore gives the second marker, 01, 2c.
    if (length < 128) {
      byte(static_cast<uint8_t>(length));
    } else if (length < 255) {
      byte(IEEE_NAME_LONG1);
      byte(static_cast<uint8_t>(length));
    } else {
      byte(IEEE_NAME_LONG2);
      byte(static_cast<uint8_t>(length >> 8));
      byte(static_cast<uint8_t>(length));
    }
    raw(reinterpret_cast<const uint8_t *>(text), length);
    return true;
  }
};

// The section number that records use: the section's index + 1.  It is
// written as a number, so that a module of more than 127 sections reads
// back.
uint64_t section_number(const kob_section *section) { return static_cast<uint64_t>(section->index) + 1; }

// Gives the processor name for the module's first record. Architectures other than m68k use their
// printable name; an m68k machine without a case here is written as 68020.
const char *processor_name(const kob *handle) {
  const kob_arch_info *arch = kob_arch_record_of(handle);
  if (arch->arch != KOB_ARCH_M68K) return arch->printable_name;
  switch (arch->mach) {
    case KOB_MACH_M68000: return "68000";
    case KOB_MACH_M68008: return "68008";
    case KOB_MACH_M68010: return "68010";
    case KOB_MACH_M68030: return "68030";
    case KOB_MACH_M68040: return "68040";
    case KOB_MACH_M68060: return "68060";
    case KOB_MACH_CPU32: return "cpu32";
    case KOB_MACH_MCF5200: return "5200";
    case KOB_MACH_MCF5206E: return "5206e";
    case KOB_MACH_MCF5307: return "5307";
    case KOB_MACH_MCF5407: return "5407";
    case KOB_MACH_MCF528X: return "5282";
    default: return "68020";
  }
}

// An expression in postfix order: the value, the symbol's term, the
// current address subtracted when the value is pc-relative.
bool write_expression(module_writer &w, kob_vma value, const kob_symbol *symbol, bool pc_relative,
                      uint64_t number) {
  // Counts the operands left on the reader's stack. They are all pushed first and joined at the
  // end, so n operands need n - 1 plus operators.
  unsigned terms = 0;
  if (value != 0) {
    w.number(value);
    terms++;
  }
  if (symbol) {
    const kob_section *section = symbol->section;
    // This test comes before the one for SYM_GLOBAL, in the same order as in write_external_part.
    // A symbol must take the same branch in both functions, or its index would be looked up in the
    // wrong series.
    if (kob_is_und_section(section) || kob_is_com_section(section)) {
      w.byte(IEEE_ITEM_X);
      // By the time relocations are written, write_external_part has replaced the symbol's value
      // with its reference index, so this is an index and not an address.
      w.number(symbol->value);
      terms++;
    } else if (!section || kob_is_abs_section(section)) {
      // An absolute value needs no term of its own.
    } else if (symbol->flags & SYM_GLOBAL) {
      w.byte(IEEE_ITEM_I);
      // Likewise the public index that write_external_part stored in the value, which is why that
      // part has to be built before the data part.
      w.number(symbol->value);
      terms++;
    } else if (symbol->flags & (SYM_LOCAL | SYM_SECTION)) {
      // A symbol that a program copied lies in a section of its input: in
      // this module it is that section's output section, at its offset.
      const kob_section *output = section->output_section ? section->output_section : section;
      // For example, a symbol at 0x10 in an input section placed at output offset 0x200 becomes
      // the output section's R term plus 0x210. When the section is its own output, the symbol's
      // value is used alone.
      const kob_vma offset = symbol->value + (output != section ? section->output_offset : 0);
      w.byte(IEEE_ITEM_R);
      w.number(section_number(output));
      terms++;
      if (offset != 0) {
        w.number(offset);
        terms++;
      }
    } else {
      kob_diagnostic(_("%s: unrecognized symbol `%s' flags 0x%x"),
                     w.handle->filename ? w.handle->filename : "", symbol->name ? symbol->name : "",
                     static_cast<unsigned>(symbol->flags));
      kob_set_error(KOB_ERR_INVALID_OPERATION);
      return false;
    }
  }
  // A value of nothing at all is the number 0.  A pc-relative one needs
  // it before the current address is subtracted, so that the subtraction
  // has both of its operands.
  if (terms == 0 && pc_relative) {
    w.number(0);
    terms = 1;
  }
  // The subtraction applies to the operand pushed last, and the plus operators follow it. With a
  // value v and a symbol term r the order is v r P - +, which is v + (r - P).
  if (pc_relative) {
    w.byte(IEEE_ITEM_P);
    w.number(number);
    w.byte(IEEE_OP_MINUS);
  }
  if (terms == 0) w.number(0);
  // With a value, a section term and an offset, terms is 3 and two plus operators follow. With one
  // term or none the loop writes nothing.
  for (unsigned i = 1; i < terms; i++) w.byte(IEEE_OP_PLUS);
  return true;
}

// Reduces the section flags to one kind. Code must stand alone to count as code; ROM may be
// combined with data; every other combination, including none of the three flags, is written as
// data.
uint8_t kind_byte(uint32_t flags) {
  const uint32_t kind = flags & (SEC_CODE | SEC_DATA | SEC_ROM);
  if (kind == SEC_CODE) return IEEE_KIND_CODE;
  if (kind == SEC_ROM || kind == (SEC_ROM | SEC_DATA)) return IEEE_KIND_ROM;
  return IEEE_KIND_DATA;
}

// Describes each section that is not for debugging: type, name, alignment and size, and for an
// executable its base address too. Numbers come from the section's index, so a skipped debugging
// section leaves a gap and the numbers still match those in the data part.
bool write_section_part(module_writer &w, kob *handle) {
  const bool executable = handle->flags & EXEC_P;
  for (kob_section *s = handle->sections; s; s = s->next) {
    if (s->flags & SEC_DEBUGGING) continue;
    const uint64_t n = section_number(s);
    w.byte(IEEE_SECTION_TYPE);
    w.number(n);
    // An executable's sections are declared absolute, and their base address is given by the
    // record at the end of this loop. Other sections are relocatable and get no base.
    if (executable) {
      w.byte(IEEE_SECTION_ABSOLUTE);
      w.byte(IEEE_SECTION_TYPE_S);
    } else {
      w.byte(IEEE_SECTION_RELOCATABLE);
    }
    w.byte(kind_byte(s->flags));
    if (!w.name(s->name)) return false;
    w.byte(IEEE_SECTION_ALIGNMENT);
    w.number(n);
    // Alignment is written in bytes, so a power of 4 gives 16. The test keeps the shift below the
    // width of the 64-bit value; larger powers are written as 0.
    w.number(s->align_power < 64 ? uint64_t{1} << s->align_power : 0);
    w.byte(IEEE_E2);
    w.byte(IEEE_E2_SIZE_D3);
    w.number(n);
    w.number(s->size);
    if (executable) {
      w.byte(IEEE_E2);
      w.byte(IEEE_E2_BASE_CC);
      w.number(n);
      w.number(s->lma);
    }
  }
  return true;
}

// Writes the public symbols, external references and common symbols; each
// written symbol's value becomes the index it was given, which the
// relocations of the data part refer to.
bool write_external_part(module_writer &w, kob *handle, uint64_t *offset) {
  const bool executable = handle->flags & EXEC_P;
  // Publics and references are numbered in two separate series, each from its own first index. An
  // index advances when a record of its series is written.
  uint32_t public_index = IEEE_FIRST_WRITTEN_PUBLIC, reference_index = IEEE_FIRST_REFERENCE;
  // Remembered before the first record so that the caller can be given the part's offset. When no
  // symbol qualifies, the offset is reported as 0.
  const size_t start = w.position();
  bool any = false;
  for (unsigned i = 0; i < handle->out_symbol_count; i++) {
    kob_symbol *symbol = handle->out_symbols[i];
    if (!symbol) continue;
    kob_section *section = symbol->section;
    if (kob_is_und_section(section) || kob_is_com_section(section)) {
      w.byte(IEEE_EXTERNAL);
      w.number(reference_index);
      if (!w.name(symbol->name)) return false;
      // A common symbol gets a second record holding its value. That has to be written before the
      // index replaces the value below.
      if (kob_is_com_section(section)) {
        w.byte(IEEE_WEAK_EXTERNAL);
        w.number(reference_index);
        w.number(symbol->value);
      }
      // From here on the symbol's value is its reference index. Code that runs later must not read
      // it as an address or a size.
      symbol->value = reference_index++;
      any = true;
    } else if (symbol->flags & SYM_GLOBAL) {
      w.byte(IEEE_PUBLIC);
      w.number(public_index);
      if (!w.name(symbol->name)) return false;
      w.byte(IEEE_F1);
      w.byte(IEEE_F1_ATTRIBUTE);
      w.number(public_index);
      w.byte(0x0f);
      w.byte(0x13);
      w.byte(0x01);
      w.byte(IEEE_E2);
      w.byte(IEEE_E2_SYMBOL_VALUE);
      w.number(public_index);
      // A symbol without a section, or in the absolute one, has nothing to be relative to, so its
      // value is written as a plain number.
      if (!section || kob_is_abs_section(section)) {
        if (!write_expression(w, symbol->value, nullptr, false, 0)) return false;
      } else {
        const kob_section *output = section->output_section ? section->output_section : section;
        // In an executable the address is final: value, output offset and the output section's vma
        // are added into one number. Otherwise the expression keeps the output section's term, so
        // that 0x10 in a section at output offset 0x20 is written as 0x30 plus that section.
        if (executable) {
          w.number(static_cast<kob_vma>(symbol->value + section->output_offset + output->vma));
        } else if (!write_expression(w, symbol->value + section->output_offset, output->symbol, false,
                                     section_number(output))) {
          return false;
        }
      }
      // Symbols that reach neither branch, such as locals, get no record and keep their value,
      // which write_expression still needs as an offset within the section.
      symbol->value = public_index++;
      any = true;
    }
  }
  *offset = any ? start : 0;
  return true;
}

// The field value that the relocation's expression starts from.
bool field_value(kob *handle, const kob_section *section, const uint8_t *contents, const kob_reloc *reloc,
                 kob_vma *value) {
  const reloc_howto *howto = reloc->howto;
  // The howto's size is a code and not a byte count: 0, 1 and 2 stand for 1, 2 and 4 bytes. Other
  // codes give 0 and are refused below.
  const unsigned size = howto->size == 0 ? 1 : howto->size == 1 ? 2 : howto->size == 2 ? 4 : 0;
  if (size == 0) {
    // A howto without a field of 1, 2 or 4 bytes (such as the placeholder
    // a reader gives a relocation type it does not know) has no value to
    // write.
    kob_diagnostic(_("%s: relocation at 0x%lx in section %s has a type (%s) that cannot be written"),
                   handle->filename ? handle->filename : "", static_cast<unsigned long>(reloc->address),
                   section->name, howto->name ? howto->name : "?");
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  // The first test keeps the subtraction in the second from wrapping. In a 10-byte section a
  // 4-byte field at 8 fails, because 4 is more than the 2 bytes left.
  if (reloc->address > section->size || size > section->size - reloc->address) {
    kob_diagnostic(_("%s: relocation at 0x%lx lies beyond the end of section %s"),
                   handle->filename ? handle->filename : "", static_cast<unsigned long>(reloc->address),
                   section->name);
    kob_set_error(KOB_ERR_BAD_VALUE);
    return false;
  }
  const uint8_t *field = contents + reloc->address;
  kob_vma v = size == 1 ? static_cast<kob_vma>(static_cast<int8_t>(field[0]))
              : size == 2 ? static_cast<kob_vma>(handle->target->get_data_signed16(field))
                          : static_cast<kob_vma>(handle->target->get_data_signed32(field));
  // The field is read with its sign extended and then cut to the bits that the howto takes from
  // it, so a source mask of 0 leaves only the addend and any pc-relative adjustment.
  v &= howto->source_mask;
  if (howto->pc_relative && !howto->pc_rel_offset) v += reloc->address;
  *value = v + reloc->addend;
  return true;
}

// Called after field_value has accepted the relocation, so the default case here stands for size
// code 2 alone.
unsigned field_size(const kob_reloc *reloc) {
  switch (reloc->howto->size) {
    case 0: return 1;
    case 1: return 2;
    default: return 4;
  }
}

// The section's start address in its data records.
bool write_section_start(module_writer &w, kob *handle, kob_section *s, bool relocated) {
  // An executable's section without relocations is placed at its load address as a plain number.
  // Otherwise the start is an expression on the section's own symbol.
  if ((handle->flags & EXEC_P) && !relocated) {
    w.number(s->lma);
    return true;
  }
  return write_expression(w, 0, s->symbol, false, section_number(s));
}

// Writes a section's bytes in one of two ways: constant chunks when there are no relocations, or
// one relocated load that alternates runs of bytes with relocation expressions.
bool write_load_form(module_writer &w, kob *handle, kob_section *s) {
  const uint64_t n = section_number(s);
  const unsigned count = s->reloc_count;
  kob_reloc **relocs = s->out_relocs;
  // The loop below walks bytes and relocations together and needs ascending addresses. The sort
  // reorders the section's own array and keeps the order of relocations that share an address.
  if (count && relocs)
    std::stable_sort(relocs, relocs + count,
                     [](const kob_reloc *a, const kob_reloc *b) { return a->address < b->address; });
  w.byte(IEEE_SET_SECTION);
  w.number(n);
  w.byte(IEEE_E2);
  w.byte(IEEE_E2_CURRENT_ADDRESS);
  w.number(n);
  if (!write_section_start(w, handle, s, count != 0)) return false;

  // A section with relocations may never have been given bytes. Its fields are then read from, and
  // its runs filled with, zeros.
  std::vector<uint8_t> zeros;
  const uint8_t *contents = ieee_section(s)->buffer;
  if (!contents) {
    zeros.assign(s->size, 0);
    contents = zeros.data();
  }
  if (count == 0 || !relocs) {
    for (kob_size at = 0; at < s->size;) {
      // At most 127 bytes a chunk keeps the count in a single byte. A section of 300 bytes is
      // written as chunks of 127, 127 and 46.
      const kob_size chunk = std::min<kob_size>(127, s->size - at);
      w.byte(IEEE_LOAD_CONSTANT);
      w.number(chunk);
      w.raw(contents + at, chunk);
      at += chunk;
    }
    return true;
  }

  w.byte(IEEE_LOAD_RELOCATED);
  unsigned next = 0;
  // Each pass writes either one relocation at the current offset or one run of plain bytes. A
  // 10-byte section with a 4-byte relocation at 4 gives a run of 4, the relocation and a run of 2.
  for (kob_size at = 0;;) {
    if (next < count) {
      const kob_reloc *reloc = relocs[next];
      // The previous relocation has already covered this address, as when a 4-byte field at 0 is
      // followed by one at 2. Two relocations at the same address end up here as well.
      if (reloc->address < at) {
        kob_diagnostic(_("%s: relocations overlap at 0x%lx in section %s"),
                       handle->filename ? handle->filename : "", static_cast<unsigned long>(reloc->address),
                       s->name);
        kob_set_error(KOB_ERR_BAD_VALUE);
        return false;
      }
      if (reloc->address == at) {
        kob_vma value;
        // Checks the field's size and bounds before anything of the relocation is written, so the
        // offset cannot move past the section's end.
        if (!field_value(handle, s, contents, reloc, &value)) return false;
        const kob_symbol *symbol = reloc->symbol_ref ? *reloc->symbol_ref : nullptr;
        w.byte(IEEE_RELOC_OPEN);
        if (!write_expression(w, value, symbol, reloc->howto->pc_relative, n)) return false;
        const unsigned size = field_size(reloc);
        // A field of 4 bytes is the implied size and is left out; 1 and 2 are written before the
        // closing byte.
        if (size != 4) w.number(size);
        w.byte(IEEE_RELOC_CLOSE);
        at += size;
        next++;
        continue;
      }
    }
    if (at >= s->size) {
      kob_vma unused;
      // A relocation left over lies beyond the end: field_value says so.
      if (next < count && !field_value(handle, s, contents, relocs[next], &unused)) return false;
      break;
    }
    kob_size end = std::min<kob_size>(s->size, at + 127);
    // The run stops where the next relocation begins, so that the next pass finds it exactly at
    // the current offset.
    if (next < count && relocs[next]->address < end) end = relocs[next]->address;
    w.number(end - at);
    w.raw(contents + at, end - at);
    at = end;
  }
  return true;
}

// Writes a section of zeros as one zero byte repeated for the section's size, so the record stays
// a few bytes long however large the section is. An empty section gets no records.
bool write_repeat_form(module_writer &w, kob *handle, kob_section *s) {
  if (s->size == 0) return true;
  const uint64_t n = section_number(s);
  w.byte(IEEE_SET_SECTION);
  w.number(n);
  w.byte(IEEE_E2);
  w.byte(IEEE_E2_CURRENT_ADDRESS);
  w.number(n);
  if (!write_section_start(w, handle, s, false)) return false;
  w.byte(IEEE_REPEAT);
  w.number(s->size);
  w.byte(IEEE_LOAD_CONSTANT);
  w.byte(1);
  w.byte(0);
  return true;
}

// Decides between the two forms. A section without a buffer was not written to and counts as all
// zeros.
bool has_nonzero_byte(const kob_section *s) {
  const uint8_t *buffer = ieee_section(s)->buffer;
  if (!buffer) return false;
  for (kob_size i = 0; i < s->size; i++)
    if (buffer[i]) return true;
  return false;
}

}  // namespace

bool ieee_init_object(kob *handle) {
  auto *p = static_cast<ieee_private *>(kob_alloc_zeroed(handle, sizeof(ieee_private)));
  if (!p) return false;
  handle->private_data = p;
  return true;
}

bool ieee_write_section_contents(kob *handle, kob_section *section, const void *data, kob_file_pos offset,
                                 kob_size count) {
  // Debugging bytes are kept in the section's own contents, apart from the buffers of the data
  // part, and ieee_write_file copies them out as they are.
  if (section->flags & SEC_DEBUGGING) {
    if (!section->contents) {
      section->contents = static_cast<uint8_t *>(kob_alloc_zeroed(handle, section->size));
      if (!section->contents) return false;
    }
    if (count) memcpy(section->contents + offset, data, count);
    return true;
  }
  // The first write to any section allocates buffers for all non-empty sections that are not for
  // debugging, so section sizes must be settled before it.
  if (!ieee_section(section)->buffer) {
    // Bytes never written read back as zeros.
    for (kob_section *s = handle->sections; s; s = s->next) {
      ieee_section_data *d = ieee_section(s);
      if ((s->flags & SEC_DEBUGGING) || s->size == 0 || d->buffer) continue;
      d->buffer = static_cast<uint8_t *>(kob_alloc_zeroed(handle, s->size));
      if (!d->buffer) return false;
    }
  }
  if (count) memcpy(ieee_section(section)->buffer + offset, data, count);
  return true;
}

// Builds the parts in file order, noting where each begins, then fills in the W variables and
// writes everything at once. A failure while building returns before the file is touched.
bool ieee_write_file(kob *handle) {
  ieee_private *p = ieee_data(handle);
  module_writer w{handle, {}};
  // Starts as zeros, so a part that is not written, such as the debug part of a module without
  // debugging bytes, keeps the offset 0.
  uint64_t offsets[IEEE_PART_COUNT] = {};

  w.byte(IEEE_MODULE_BEGIN);
  if (!w.name(processor_name(handle)) || !w.name(handle->filename)) return false;
  const kob_arch_info *arch = kob_arch_record_of(handle);
  w.byte(IEEE_ADDRESS_DESCRIPTOR);
  w.byte(static_cast<uint8_t>(arch->bits_per_byte));
  // The address size is given in units of the machine's byte: 32 address bits with 8-bit bytes
  // give 4.
  w.byte(static_cast<uint8_t>(arch->bits_per_address / arch->bits_per_byte));
  const size_t w_variables = w.position();
  // Room for one 8-byte record per part. The offsets are known only after the parts have been
  // built, so the records are filled in near the end.
  w.bytes.resize(w.bytes.size() + 8 * IEEE_PART_COUNT);

  static const uint8_t extension[] = {0xf0, 0x20, 0x00, 0xf1, 0xce, 0x20, 0x00, 0x25, 0x03, 0x03, 0xf1,
                                      0xce, 0x20, 0x00, 0x27, 0x02, 0xf1, 0xce, 0x20, 0x00, 0x26};
  offsets[IEEE_PART_EXTENSION] = w.position();
  w.raw(extension, sizeof extension);
  w.byte((handle->flags & EXEC_P) ? 1 : 2);

  static const uint8_t environment[] = {0xf0, 0x21, 0x00, 0xf1, 0xce, 0x21, 0x00, 0x34,
                                        0x00, 0xf1, 0xce, 0x21, 0x00, 0x35, 0x03};
  static const uint8_t written_at[] = {0xf1, 0xce, 0x21, 0x00, 0x32};
  offsets[IEEE_PART_ENVIRONMENT] = w.position();
  w.raw(environment, sizeof environment);
  w.raw(written_at, sizeof written_at);
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // struct tm counts years from 1900 and months from 0, hence the two additions. The time is
  // local, so two runs on the same input can differ in these bytes.
  w.number(static_cast<uint64_t>(local.tm_year + 1900));
  w.number(static_cast<uint64_t>(local.tm_mon + 1));
  w.number(static_cast<uint64_t>(local.tm_mday));
  w.number(static_cast<uint64_t>(local.tm_hour));
  w.number(static_cast<uint64_t>(local.tm_min));
  w.number(static_cast<uint64_t>(local.tm_sec));

  offsets[IEEE_PART_SECTION] = w.position();
  if (!write_section_part(w, handle)) return false;
  // Must run before the data part, because it turns symbol values into the indices that the
  // relocation expressions refer to.
  if (!write_external_part(w, handle, &offsets[IEEE_PART_EXTERNAL])) return false;

  for (kob_section *s = handle->sections; s; s = s->next) {
    // The search ends at the first debugging section, whether or not it has bytes; later ones are
    // not written.
    if (!(s->flags & SEC_DEBUGGING)) continue;
    if (s->contents && s->size) {
      offsets[IEEE_PART_DEBUG] = w.position();
      w.raw(s->contents, s->size);
    }
    break;
  }

  offsets[IEEE_PART_DATA] = w.position();
  for (kob_section *s = handle->sections; s; s = s->next) {
    if (!(s->flags & SEC_LOAD) || (s->flags & SEC_DEBUGGING)) continue;
    // Relocations force the load form even over zeros, since the repeat form has no place for
    // them.
    const bool load = s->reloc_count != 0 || has_nonzero_byte(s);
    if (!(load ? write_load_form(w, handle, s) : write_repeat_form(w, handle, s))) return false;
  }

  offsets[IEEE_PART_TRAILER] = w.position();
  // A start address of 0 means none was set, and the trailer then holds no record.
  if (handle->start_address != 0) {
    w.byte(IEEE_E2);
    w.byte(IEEE_E2_START);
    w.byte(IEEE_RELOC_OPEN);
    w.number(handle->start_address);
    w.byte(IEEE_RELOC_CLOSE);
  }
  offsets[IEEE_PART_MODULE_END] = w.position();
  w.byte(IEEE_MODULE_END);

  for (unsigned part = 0; part < IEEE_PART_COUNT; part++) {
    // The pointer is taken after the last append, because growing the vector could move its
    // storage.
    uint8_t *record = w.bytes.data() + w_variables + 8 * part;
    record[0] = IEEE_E2;
    record[1] = IEEE_E2_W_VARIABLE;
    record[2] = static_cast<uint8_t>(part);
    // The four-byte form is used even for small offsets, so that each record fills exactly the 8
    // bytes reserved for it.
    record[3] = IEEE_NUMBER_LONG + 4;
    kob_put_be32(static_cast<kob_vma>(offsets[part]), record + 4);
  }
  memcpy(p->part_offset, offsets, sizeof offsets);

  if (kob_seek(handle, 0, SEEK_SET) != 0) return false;
  // Offsets were stored above in 32 bits, so a larger module is refused here, before any of it is
  // written.
  if (w.bytes.size() > 0xffffffffu) {
    kob_set_error(KOB_ERR_FILE_TOO_BIG);
    return false;
  }
  const kob_size size = static_cast<kob_size>(w.bytes.size());
  if (kob_write(w.bytes.data(), size, handle) != size) return false;
  return true;
}
