// The srec and symbolsrec targets: Motorola S-record files, and S-record
// files preceded by a block of symbol definitions.  Each run of contiguous
// data records becomes a section .sec1, .sec2 ...; contents are decoded
// from the text on first use.
#include <cstring>
#include <string>

#include "kob/internal.h"
#include "kob/targets.h"
#include "kob/text_records.h"
#include "support/support.h"

namespace {

// A symbol definition as read from the file. Entry and name are allocated from the handle, so they
// are released with its memory and not one by one.
struct srec_symbol_entry {
  srec_symbol_entry *next;
  const char *name;
  kob_vma value;
};

struct srec_private {
  int type;  // record type of output data: 1, 2 or 3
  // Filled by srec_write_section_contents and turned into records by srec_write.
  text_data_queue pending;
  // The tail lets add_symbol append in constant time, which keeps the symbols in file order.
  srec_symbol_entry *symbols, *symbols_tail;
  // Equals the length of the list; srec_read_symtab sizes its array by it and then walks the list
  // without a further bound.
  unsigned symbol_count;
  kob_symbol *csymbols;  // built on the first read_symtab
};

srec_private *srec_data(kob *handle) { return static_cast<srec_private *>(handle->private_data); }

// Used both for new output files and when recognising input. Zeroed memory makes the queue and the
// symbol list empty, and type 1 is the narrowest address form, which the writing code raises as
// needed.
bool srec_init_format(kob *handle) {
  auto *p = static_cast<srec_private *>(kob_alloc_zeroed(handle, sizeof(srec_private)));
  if (!p) return false;
  p->type = 1;
  handle->private_data = p;
  return true;
}

// Reports an unexpected byte with its line number.
void bad_character(kob *handle, unsigned line, int c) {
  char shown[8];
  text_format_char(shown, c);
  kob_diagnostic(_("%B:%d: Unexpected character `%s' in S-record file\n"), handle,
                 static_cast<int>(line), shown);
  kob_set_error(KOB_ERR_BAD_VALUE);
}

// Takes the type as its ASCII digit, not as a number. A result of 0 marks a type whose layout is
// not known here, and srec_scan then skips its length check.
unsigned address_bytes(int type) {
  switch (type) {
    case '0': case '1': case '5': case '9': return 2;
    case '2': case '8': return 3;
    case '3': case '7': return 4;
    default: return 0;
  }
}

// The first byte is the most significant: 12 34 gives 0x1234.
kob_vma big_endian_value(const uint8_t *bytes, unsigned count) {
  kob_vma value = 0;
  for (unsigned i = 0; i < count; i++) value = value << 8 | bytes[i];
  return value;
}

bool add_symbol(kob *handle, const char *name, size_t length, kob_vma value) {
  srec_private *p = srec_data(handle);
  auto *entry = static_cast<srec_symbol_entry *>(kob_alloc(handle, sizeof(srec_symbol_entry)));
  char *copy = static_cast<char *>(kob_alloc(handle, length + 1));
  // Either allocation may have failed. Nothing is freed here, since srec_recognise_common releases
  // all handle memory taken during a failed scan.
  if (!entry || !copy) return false;
  memcpy(copy, name, length);
  copy[length] = '\0';
  entry->next = nullptr;
  entry->name = copy;
  entry->value = value;
  if (p->symbols_tail)
    p->symbols_tail->next = entry;
  else
    p->symbols = entry;
  p->symbols_tail = entry;
  p->symbol_count++;
  return true;
}

// Reads the whole file once, finding the sections, the symbols and the
// start address.
bool srec_scan(kob *handle) {
  // The recognisers have already consumed the magic bytes, so the scan goes back to the start.
  if (kob_seek(handle, 0, SEEK_SET) != 0) return false;
  text_reader in(handle);
  unsigned line = 1;
  kob_section *current = nullptr;
  std::string name;
  bool checksum_reported = false;

  for (;;) {
    int c = in.get();
    if (c < 0) {
      // The reader returns a negative value for a read error and for the end of the file alike;
      // failed tells them apart. A file that ends without a termination record is accepted.
      if (in.failed) return false;
      return true;
    }
    // Anything but a record or a line end interrupts the run, so the next data record opens a new
    // section even if its address follows on.
    if (c != 'S' && c != '\r' && c != '\n') current = nullptr;
    switch (c) {
      case '\n':
        line++;
        continue;
      case '\r':
        continue;
      // Lines starting with a dollar sign open and close the symbol block; their text is skipped.
      // Ending before the newline counts as truncation.
      case '$':
        for (;;) {
          c = in.get();
          if (c < 0) {
            in.set_truncated();
            return false;
          }
          if (c == '\n') break;
        }
        line++;
        continue;
      case ' ': {
        // One or more symbol definitions: name, optional '$', hex value.
        for (;;) {
          while (c == ' ' || c == '\t') c = in.get();
          if (c < 0) {
            in.set_truncated();
            return false;
          }
          // Blanks at the end of a line lead here, so they do not produce a symbol with an empty
          // name.
          if (c == '\n' || c == '\r') break;
          name.clear();
          while (c >= 0 && !ISSPACE(c)) {
            name.push_back(static_cast<char>(c));
            c = in.get();
          }
          if (c < 0) {
            in.set_truncated();
            return false;
          }
          while (c == ' ' || c == '\t') c = in.get();
          if (c < 0) {
            in.set_truncated();
            return false;
          }
          if (c == '$') {
            c = in.get();
            if (c < 0) {
              in.set_truncated();
              return false;
            }
          }
          kob_vma value = 0;
          // Stops at the first character that is not a hex digit: "1F" gives 1 * 16 + 15 = 31, and
          // the character after it is left in c for the checks below.
          while (c >= 0 && hex_value(c) >= 0) {
            value = value * 16 + static_cast<kob_vma>(hex_value(c));
            c = in.get();
          }
          if (!add_symbol(handle, name.data(), name.size(), value)) return false;
          // A blank after the value may introduce another definition on the same line, so the loop
          // goes round again.
          if (c != ' ' && c != '\t') break;
        }
        // The newline has been consumed here and must be counted here. After a carriage return,
        // the newline is still to come and is counted by the main loop.
        if (c == '\n')
          line++;
        else if (c != '\r') {
          if (c < 0) {
            in.set_truncated();
            return false;
          }
          bad_character(handle, line, c);
          return false;
        }
        continue;
      }
      case 'S': {
        // The 'S' has already been read, hence the minus one. srec_decode later seeks to this
        // position and expects to find the 'S' there.
        kob_file_pos record_start = in.offset() - 1;
        // One type digit followed by the two hex digits of the count.
        uint8_t header[3];
        if (!in.get_bytes(header, 3)) {
          in.set_truncated();
          return false;
        }
        int count = text_hex_byte(header + 1);
        if (count < 0) {
          bad_character(handle, line, hex_value(header[1]) < 0 ? header[1] : header[2]);
          return false;
        }
        // The count is at most 255 and each byte takes two hex digits, so 510 characters are
        // enough for the longest record.
        uint8_t text[510];
        if (!in.get_bytes(text, 2 * static_cast<unsigned>(count))) {
          in.set_truncated();
          return false;
        }
        uint8_t bytes[255];
        for (int i = 0; i < count; i++) {
          int b = text_hex_byte(text + 2 * i);
          if (b < 0) {
            bad_character(handle, line, hex_value(text[2 * i]) < 0 ? text[2 * i] : text[2 * i + 1]);
            return false;
          }
          bytes[i] = static_cast<uint8_t>(b);
        }
        // A record whose checksum does not match is still read as it is,
        // but the first one of a file draws a warning, so that a damaged
        // file is not taken for a sound one.
        if (count > 0 && !checksum_reported) {
          unsigned sum = static_cast<unsigned>(count);
          // The sum covers the count, address and data but not the last byte, which is the
          // checksum. For S104000041BA it is 4 + 0 + 0 + 0x41 = 69, and 255 - 69 = 186 is the
          // expected 0xBA.
          for (int i = 0; i + 1 < count; i++) sum += bytes[i];
          const unsigned expected = 255 - (sum & 0xff), found = bytes[count - 1];
          if (expected != found) {
            kob_diagnostic(_("%B:%u: bad checksum in S-record file (expected %u, found %u)"),
                           handle, line, expected, found);
            checksum_reported = true;
          }
        }
        const int type = header[0];
        const unsigned width = address_bytes(type);
        // A record too short for its address and checksum cannot be read.
        if (width && static_cast<unsigned>(count) < width + 1) {
          bad_character(handle, line, type);
          return false;
        }
        switch (type) {
          // Header and count records carry no section data, but they end the current run.
          case '0':
          case '5':
            current = nullptr;
            break;
          case '1':
          case '2':
          case '3': {
            kob_vma address = big_endian_value(bytes, width);
            // The count includes the address and the checksum byte: a count of 19 with a 2-byte
            // address leaves 16 data bytes.
            kob_size length = static_cast<kob_size>(count) - 1 - width;
            // A section at 0x100 with 0x10 bytes so far is extended by a record at 0x110, while
            // one at 0x120 starts a new section.
            if (current && current->vma + current->size == address) {
              current->size += length;
            } else {
              char section_name[24];
              snprintf(section_name, sizeof section_name, ".sec%u", handle->section_count + 1);
              size_t name_length = strlen(section_name) + 1;
              // The section keeps the pointer to its name, so the text must move from this local
              // buffer into memory that lasts as long as the handle.
              char *stored = static_cast<char *>(kob_alloc(handle, name_length));
              if (!stored) return false;
              memcpy(stored, section_name, name_length);
              current = kob_make_section_with_flags(handle, stored,
                                                    SEC_CONTENTS | SEC_LOAD | SEC_ALLOC);
              if (!current) return false;
              current->vma = current->lma = address;
              current->size = length;
              // This is the position of the record's text, not of raw bytes, so the contents have
              // to go through srec_decode.
              current->contents_pos = record_start;
            }
            break;
          }
          case '7':
          case '8':
          case '9':
            // A termination record ends the scan, and whatever follows it in the file is not
            // looked at.
            handle->start_address = big_endian_value(bytes, width);
            return true;
          default:
            break;
        }
        continue;
      }
      default:
        bad_character(handle, line, c);
        return false;
    }
  }
}

const kob_target *srec_recognise_common(kob *handle, const kob_target *self) {
  void *saved_private = handle->private_data;
  uint32_t saved_flags = handle->flags;
  kob_vma saved_start = handle->start_address;
  // The single byte is a marker: releasing from it also gives back what was allocated after it,
  // namely the private data, symbols and section names.
  void *mark = kob_alloc(handle, 1);
  if (!mark) return nullptr;
  // The handle may be offered to other targets after a failure, so the fields saved above are put
  // back.
  if (!srec_init_format(handle) || !srec_scan(handle)) {
    kob_release_from(handle, mark);
    handle->private_data = saved_private;
    handle->flags = saved_flags;
    handle->start_address = saved_start;
    return nullptr;
  }
  // Set after the scan, because whether there are symbols is known only then.
  if (srec_data(handle)->symbol_count > 0) handle->flags |= HAS_SYMS;
  return self;
}

const kob_target *srec_recognise(kob *handle) {
  uint8_t magic[4];
  if (kob_read(magic, 4, handle) != 4) {
    _kob_set_read_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  // The characters after the 'S' must be the type digit and the two digits of the count, all of
  // them valid hex.
  if (magic[0] != 'S' || hex_value(magic[1]) < 0 || hex_value(magic[2]) < 0 ||
      hex_value(magic[3]) < 0) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  return srec_recognise_common(handle, &srec_vec);
}

const kob_target *symbolsrec_recognise(kob *handle) {
  uint8_t magic[2];
  if (kob_read(magic, 2, handle) != 2) {
    _kob_set_read_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  // Two dollar signs open the symbol block and distinguish this target from plain srec, whose
  // files begin with 'S'.
  if (magic[0] != '$' || magic[1] != '$') {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  return srec_recognise_common(handle, &symbolsrec_vec);
}

// Decodes a section's data records into its contents, once.
bool srec_decode(kob *handle, kob_section *section) {
  auto *contents = static_cast<uint8_t *>(kob_alloc(handle, section->size));
  if (!contents) return false;
  // contents_pos was set by srec_scan to the 'S' of the section's first record.
  if (kob_seek(handle, section->contents_pos, SEEK_SET) != 0) return false;
  text_reader in(handle);
  kob_size done = 0;
  kob_vma first_address = 0;
  for (;;) {
    int c = in.get();
    if (c == '\r' || c == '\n') continue;
    if (c < 0) break;
    uint8_t header[3];
    if (c != 'S' || !in.get_bytes(header, 3)) {
      KOB_CHECK(c == 'S');
      break;
    }
    int count = text_hex_byte(header + 1);
    if (count < 0) {
      KOB_CHECK(count >= 0);
      break;
    }
    uint8_t text[510];
    if (!in.get_bytes(text, 2 * static_cast<unsigned>(count))) {
      in.set_truncated();
      return false;
    }
    const int type = header[0];
    // Another kind of record ends the section, just as srec_scan closes its run at a header or
    // count record.
    if (type != '1' && type != '2' && type != '3') break;
    const unsigned width = address_bytes(type);
    if (static_cast<unsigned>(count) < width + 1) break;
    uint8_t address_bytes_[4];
    for (unsigned i = 0; i < width; i++) {
      int b = text_hex_byte(text + 2 * i);
      // srec_scan has refused files with bad digits in such records, so the zero is merely a
      // fallback.
      address_bytes_[i] = static_cast<uint8_t>(b < 0 ? 0 : b);
    }
    // The first record at the contents position starts the section; the
    // section's own address may since have been moved (--adjust-vma), so
    // the records are followed from the address they carry.
    kob_vma address = big_endian_value(address_bytes_, width);
    if (done == 0) first_address = address;
    // With a first address of 0x100 and 0x20 bytes done, the next record must start at 0x120; any
    // other address belongs to a different section.
    if (address != first_address + done) break;
    kob_size length = static_cast<kob_size>(count) - 1 - width;
    // Bounded by the section size as well as the record length, so the records cannot overrun the
    // buffer.
    for (kob_size i = 0; i < length && done < section->size; i++) {
      int b = text_hex_byte(text + 2 * (width + i));
      contents[done++] = static_cast<uint8_t>(b < 0 ? 0 : b);
    }
  }
  KOB_CHECK(done == section->size);
  // The buffer was not zeroed when allocated, so a shortfall is filled in to keep stray memory out
  // of the contents.
  if (done < section->size) memset(contents + done, 0, section->size - done);
  section->contents = contents;
  // From here on kob_read_section copies from memory and does not come back to the target.
  section->flags |= SEC_IN_MEMORY;
  return true;
}

// Reached from kob_read_section while the contents are not yet in memory; srec_decode is passed
// along as the way to produce them.
bool srec_read_section_contents(kob *handle, kob_section *section, void *buffer,
                                kob_file_pos offset, kob_size count) {
  return text_read_decoded(handle, section, buffer, offset, count, srec_decode);
}

int32_t srec_symtab_size(kob *handle) {
  // Space for one pointer per symbol plus the closing null: 3 symbols with 8-byte pointers need 32
  // bytes.
  return static_cast<int32_t>(sizeof(kob_symbol *) * (srec_data(handle)->symbol_count + 1));
}

int32_t srec_read_symtab(kob *handle, kob_symbol **out) {
  srec_private *p = srec_data(handle);
  // The array is built once, so repeated calls hand out the same kob_symbol objects and pointers
  // from an earlier call stay good.
  if (!p->csymbols && p->symbol_count) {
    p->csymbols =
        static_cast<kob_symbol *>(kob_zalloc_array(handle, p->symbol_count, sizeof(kob_symbol)));
    if (!p->csymbols) return -1;
    kob_symbol *s = p->csymbols;
    for (srec_symbol_entry *e = p->symbols; e; e = e->next, s++) {
      s->owner = handle;
      s->name = e->name;
      s->value = e->value;
      s->flags = SYM_GLOBAL;
      // The file gives plain addresses without naming a section, so the symbols are absolute.
      s->section = &kob_abs_section;
    }
  }
  for (unsigned i = 0; i < p->symbol_count; i++) out[i] = &p->csymbols[i];
  // The caller's array must have the room reported by srec_symtab_size, which includes this
  // terminator.
  out[p->symbol_count] = nullptr;
  return static_cast<int32_t>(p->symbol_count);
}

bool srec_set_architecture(kob *handle, kob_architecture arch, unsigned long mach) {
  // An unknown architecture is accepted and replaced by the default one, since S-records do not
  // state a machine.
  if (arch == KOB_ARCH_UNKNOWN) {
    handle->arch_info = &kob_default_arch;
    return true;
  }
  return kob_generic_set_architecture(handle, arch, mach);
}

// Nothing reaches the file here: the data is queued by load address, and srec_write emits it once
// the record type needed for all of it is known.
bool srec_write_section_contents(kob *handle, kob_section *section, const void *data,
                                 kob_file_pos offset, kob_size count) {
  // Sections that are not both allocated and loaded have no place in the format and are skipped
  // with success. An empty write must leave here too, as count - 1 below would wrap.
  if (count == 0 || (section->flags & (SEC_ALLOC | SEC_LOAD)) != (SEC_ALLOC | SEC_LOAD))
    return true;
  if (!_kob_section_fits_addresses(handle, section)) return false;
  srec_private *p = srec_data(handle);
  kob_vma where = section->lma + static_cast<kob_vma>(offset);
  if (!text_queue_data(handle, &p->pending, where, data, count)) return false;
  // The last byte decides the width: 16 bytes at 0xfff8 end at 0x10007, which no longer fits 16
  // bits, so type 2 is needed. The type is raised but not lowered, so the widest data seen
  // determines it.
  kob_vma highest = where + count - 1;
  if (highest > 0xffffff)
    p->type = 3;
  else if (highest > 0xffff && p->type < 2)
    p->type = 2;
  return true;
}

// Writes one record: 'S', type, count, address, data, checksum, CR LF.
bool write_record(kob *handle, int type, kob_vma address, const uint8_t *data, unsigned length) {
  static const char digits[] = "0123456789ABCDEF";
  // Room for the 'S', type and count, eight address digits, 255 data bytes as hex, then the
  // checksum, CR and LF.
  char line[4 + 8 + 2 * 255 + 4];
  // The type is a number here, while address_bytes expects the digit character.
  unsigned width = address_bytes('0' + type);
  // The count must fit one byte, so with a 4-byte address at most 250 data bytes may be passed.
  // The callers stay at 40 or fewer.
  unsigned count = width + length + 1;
  char *out = line;
  *out++ = 'S';
  *out++ = static_cast<char>('0' + type);
  unsigned sum = count;
  auto put_byte = [&](unsigned byte) {
    *out++ = digits[(byte >> 4) & 0xf];
    *out++ = digits[byte & 0xf];
  };
  put_byte(count);
  // Sends the most significant byte first: with width 2, the address 0x1234 goes out as 12 and
  // then 34.
  for (unsigned i = width; i-- > 0;) {
    unsigned byte = (address >> (8 * i)) & 0xff;
    sum += byte;
    put_byte(byte);
  }
  for (unsigned i = 0; i < length; i++) {
    sum += data[i];
    put_byte(data[i]);
  }
  // The ones' complement of the low byte of the sum. A type 9 record with address 0 sums to 3,
  // giving FC and the line S9030000FC.
  put_byte(255 - (sum & 0xff));
  *out++ = '\r';
  *out++ = '\n';
  kob_size size = static_cast<kob_size>(out - line);
  return kob_write(line, size, handle) == size;
}

// Writes the optional symbol block, a header record, the queued data and a termination record, in
// that order. It must run after all contents have been queued, because the record type is settled
// by then.
bool srec_write(kob *handle, bool with_symbols) {
  srec_private *p = srec_data(handle);
  if (with_symbols && handle->out_symbol_count > 0) {
    std::string block = std::string("$$ ") + handle->filename + "\r\n";
    for (unsigned i = 0; i < handle->out_symbol_count; i++) {
      kob_symbol *s = handle->out_symbols[i];
      if (kob_is_local_label_symbol(handle, s) || (s->flags & SYM_DEBUGGING)) continue;
      kob_vma value = s->value;
      // Symbol values are relative to their section, so the output section's load address and the
      // offset within it are added to get the final address.
      if (s->section && s->section->output_section)
        value += s->section->output_section->lma + s->section->output_offset;
      char digits[16];
      snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(value));
      // Leading zeros are dropped but the last digit is kept: 00001000 becomes 1000 and 00000000
      // becomes 0.
      const char *stripped = digits;
      while (*stripped == '0' && stripped[1]) stripped++;
      // The leading blanks matter: srec_scan recognises a definition line by its first blank.
      block += std::string("  ") + s->name + " $" + stripped + "\r\n";
    }
    block += "$$ \r\n";
    if (kob_write(block.data(), static_cast<kob_size>(block.size()), handle) != block.size())
      return false;
  }
  // The termination record's address has the width of the data records'
  // type: a start address wider than the data's addresses widens them all,
  // so that it is not cut.
  if (handle->start_address > 0xffffff)
    p->type = 3;
  else if (handle->start_address > 0xffff && p->type < 2)
    p->type = 2;
  size_t name_length = strlen(handle->filename);
  // The header record carries the file name, cut to 40 bytes so that the record stays short.
  if (name_length > 40) name_length = 40;
  if (!write_record(handle, 0, 0, reinterpret_cast<const uint8_t *>(handle->filename),
                    static_cast<unsigned>(name_length)))
    return false;
  for (text_data_entry *e = p->pending.head; e; e = e->next)
    for (kob_size done = 0; done < e->size;) {
      // At most 16 data bytes go into a record, so an entry of 40 bytes becomes records of 16, 16
      // and 8.
      unsigned length = e->size - done > 16 ? 16 : e->size - done;
      if (!write_record(handle, p->type, e->where + done, e->data + done, length)) return false;
      done += length;
    }
  // The termination types run opposite to the data types: 1 pairs with 9, 2 with 8 and 3 with 7,
  // each pair sharing an address width.
  return write_record(handle, 10 - p->type, handle->start_address, nullptr, 0);
}

bool srec_write_file(kob *handle) { return srec_write(handle, false); }
bool symbolsrec_write_file(kob *handle) { return srec_write(handle, true); }
int32_t srec_no_relocs(kob *, kob_section *) { return 0; }
// The format has no relocations; the caller's array may have no room at
// all, so nothing is stored in it.
int32_t srec_read_no_relocs(kob *, kob_section *, kob_reloc **, kob_symbol **) { return 0; }

// Fills in what both targets share. Recognition, file writing and output_keeps differ and are set
// by each target below. It is constexpr so that those targets can be constant-initialised.
constexpr kob_target srec_like(const char *name) {
  kob_target t = kob_target_template(name, KOB_FLAVOUR_SREC);
  t.init_format[KOB_FORMAT_OBJECT] = srec_init_format;
  t.read_section_contents = srec_read_section_contents;
  t.symtab_size = srec_symtab_size;
  t.read_symtab = srec_read_symtab;
  t.print_symbol = kob_print_symbol_with_section;
  t.symbol_info = kob_generic_symbol_info;
  t.reloc_table_size = srec_no_relocs;
  t.read_relocs = srec_read_no_relocs;
  t.set_architecture = srec_set_architecture;
  t.write_section_contents = srec_write_section_contents;
  return t;
}

}  // namespace

// Constant initialisation makes the table usable before dynamic initialisers run. Symbols are
// absent from output_keeps because srec_write_file writes none.
extern constinit const kob_target srec_vec = [] {
  kob_target t = srec_like("srec");
  t.recognise[KOB_FORMAT_OBJECT] = srec_recognise;
  t.write_file[KOB_FORMAT_OBJECT] = srec_write_file;
  t.output_keeps = KOB_KEEPS_START_ADDRESS | KOB_KEEPS_LOAD_ADDRESSES | KOB_KEEPS_RELOCATABLE_ADDRESSES;
  return t;
}();

// Differs from srec in starting with a symbol block, which its recogniser requires and its writer
// produces when there are output symbols.
extern constinit const kob_target symbolsrec_vec = [] {
  kob_target t = srec_like("symbolsrec");
  t.recognise[KOB_FORMAT_OBJECT] = symbolsrec_recognise;
  t.write_file[KOB_FORMAT_OBJECT] = symbolsrec_write_file;
  // The symbols are written as addresses, whatever their section.
  t.output_keeps = KOB_KEEPS_SYMBOLS | KOB_KEEPS_LOCAL_SYMBOLS | KOB_KEEPS_START_ADDRESS |
                   KOB_KEEPS_LOAD_ADDRESSES | KOB_KEEPS_RELOCATABLE_ADDRESSES;
  return t;
}();
