// The ihex target: Intel hex files.  Every record's checksum is checked;
// segment and linear address records are followed; each run of contiguous
// data becomes a section .sec1, .sec2 ...; contents are decoded on first
// use.  The format has no symbols and no relocations.
#include <cstring>

#include "kob/internal.h"
#include "kob/targets.h"
#include "kob/text_records.h"
#include "support/support.h"

namespace {

struct ihex_private {
  // Filled by ihex_write_section_contents and walked by ihex_write_file; reading a file does not
  // use it.
  text_data_queue pending;
};

ihex_private *ihex_data(kob *handle) { return static_cast<ihex_private *>(handle->private_data); }

// Also called by ihex_recognise, which needs the private data in place before it scans.
bool ihex_init_format(kob *handle) {
  auto *p = static_cast<ihex_private *>(kob_alloc_zeroed(handle, sizeof(ihex_private)));
  if (!p) return false;
  handle->private_data = p;
  return true;
}

void bad_character(kob *handle, unsigned line, int c) {
  char shown[8];
  text_format_char(shown, c);
  kob_diagnostic(_("%B:%d: unexpected character `%s' in Intel Hex file"), handle,
                 static_cast<int>(line), shown);
  kob_set_error(KOB_ERR_BAD_VALUE);
}

// Reads `count` hex characters into `text`; reports the first that is not
// a hex digit.  False on a bad digit or the end of the file.
bool read_hex_text(text_reader &in, kob *handle, unsigned line, uint8_t *text, unsigned count) {
  if (!in.get_bytes(text, count)) {
    in.set_truncated();
    return false;
  }
  for (unsigned i = 0; i < count; i++)
    if (hex_value(text[i]) < 0) {
      bad_character(handle, line, text[i]);
      return false;
    }
  return true;
}

// Both helpers need digits already checked with hex_value, which is negative for anything else.
// The high digit or byte comes first: "0100" gives 0x0100.
unsigned hex2(const uint8_t *p) { return static_cast<unsigned>(hex_value(p[0]) << 4 | hex_value(p[1])); }
unsigned hex4(const uint8_t *p) { return hex2(p) << 8 | hex2(p + 2); }

// Walks the records once, checking each and creating the sections without keeping their bytes. A
// section remembers where its first record starts, and ihex_decode reads the data from there
// later.
bool ihex_scan(kob *handle) {
  if (kob_seek(handle, 0, SEEK_SET) != 0) return false;
  text_reader in(handle);
  unsigned line = 1;
  kob_vma segment_base = 0, extended_base = 0;
  kob_section *current = nullptr;
  handle->start_address = 0;

  for (;;) {
    int c = in.get();
    // A file that ends without an end record is accepted, unless the reader failed.
    if (c < 0) return !in.failed;
    if (c == '\r') continue;
    if (c == '\n') {
      line++;
      continue;
    }
    if (c != ':') {
      bad_character(handle, line, c);
      return false;
    }
    // The colon has just been consumed, so its own position is one back. ihex_decode expects to
    // find the colon first.
    kob_file_pos record_start = in.offset() - 1;
    uint8_t header[8];
    if (!read_hex_text(in, handle, line, header, 8)) return false;
    // The eight digits are count, address and type: "10010000" means 16 bytes at 0x0100 of type 0.
    unsigned count = hex2(header), address = hex4(header + 2), type = hex2(header + 6);
    // Sized for the largest count, 255 bytes at two digits each, plus the two digits of the
    // checksum.
    uint8_t text[2 * 255 + 2];
    if (!read_hex_text(in, handle, line, text, 2 * count + 2)) return false;
    uint8_t data[255];
    unsigned sum = count + (address >> 8) + (address & 0xff) + type;
    for (unsigned i = 0; i < count; i++) {
      data[i] = static_cast<uint8_t>(hex2(text + 2 * i));
      sum += data[i];
    }
    // The checksum makes all bytes of the record add up to 0 modulo 256. For 0100000041BE the sum
    // is 0x42 and 0x100 - 0x42 is 0xbe. The outer mask turns 0x100 into 0 when the low byte of the
    // sum is 0.
    unsigned expected = (0x100 - (sum & 0xff)) & 0xff;
    unsigned found = hex2(text + 2 * count);
    if (expected != found) {
      kob_diagnostic(_("%B:%u: bad checksum in Intel Hex file (expected %u, found %u)"), handle,
                     line, expected, found);
      kob_set_error(KOB_ERR_BAD_VALUE);
      return false;
    }
    auto bad_length = [&](const char *message) {
      kob_diagnostic(message, handle, line);
      kob_set_error(KOB_ERR_BAD_VALUE);
      return false;
    };
    switch (type) {
      case 0: {
        // Both bases are added to the record's 16-bit address; a record that sets one leaves the
        // other as it was.
        kob_vma where = extended_base + segment_base + address;
        // A record that starts exactly where the current section ends extends it. Any other starts
        // a new section, except an empty one, which is ignored.
        if (current && current->vma + current->size == where) {
          current->size += count;
        } else if (count != 0) {
          char name[24];
          snprintf(name, sizeof name, ".sec%u", handle->section_count + 1);
          size_t length = strlen(name) + 1;
          char *stored = static_cast<char *>(kob_alloc(handle, length));
          if (!stored) return false;
          memcpy(stored, name, length);
          current =
              kob_make_section_with_flags(handle, stored, SEC_CONTENTS | SEC_LOAD | SEC_ALLOC);
          if (!current) return false;
          current->vma = current->lma = where;
          current->size = count;
          current->contents_pos = record_start;
        }
        break;
      }
      case 1:
        // The end record's address serves as the start address if no earlier record set a nonzero
        // one. Whatever follows the end record is not read.
        if (handle->start_address == 0) handle->start_address = address;
        return true;
      case 2:
        if (count != 2) return bad_length(_("%B:%u: bad extended address record length in Intel Hex file"));
        // The value counts 16-byte paragraphs, so data bytes 10 00 give the base 0x10000.
        segment_base = static_cast<kob_vma>(data[0] << 8 | data[1]) << 4;
        // Forgetting the current section, here and in the cases below, keeps every section to a
        // run of data records alone, even if the next address is contiguous. ihex_decode relies on
        // this and rejects any other type inside a section.
        current = nullptr;
        break;
      case 3:
        if (count != 4) return bad_length(_("%B:%u: bad extended start address length in Intel Hex file"));
        // A segment and an offset: bytes 10 00 01 00 give 0x10000 + 0x100 = 0x10100.
        handle->start_address += (static_cast<kob_vma>(data[0] << 8 | data[1]) << 4) +
                                 static_cast<kob_vma>(data[2] << 8 | data[3]);
        current = nullptr;
        break;
      case 4:
        if (count != 2)
          return bad_length(_("%B:%u: bad extended linear address record length in Intel Hex file"));
        // The two bytes are the upper half of a 32-bit address: 08 00 gives 0x08000000.
        extended_base = static_cast<kob_vma>(data[0] << 8 | data[1]) << 16;
        current = nullptr;
        break;
      case 5:
        // Two bytes supply the upper half and are added to the start address so far; four bytes
        // are a complete address and replace it.
        if (count == 2)
          handle->start_address += static_cast<kob_vma>(data[0] << 8 | data[1]) << 16;
        else if (count == 4)
          handle->start_address = kob_get_be32(data);
        else
          return bad_length(_("%B:%u: bad extended linear start address length in Intel Hex file"));
        current = nullptr;
        break;
      default:
        kob_diagnostic(_("%B:%u: unrecognized ihex type %u in Intel Hex file"), handle, line, type);
        kob_set_error(KOB_ERR_BAD_VALUE);
        return false;
    }
  }
}

// Rejects most other files from their first nine characters, a colon and eight hex digits with a
// type of at most 5, and then scans the whole file to be sure.
const kob_target *ihex_recognise(kob *handle) {
  uint8_t header[9];
  kob_size got = kob_read(header, 9, handle);
  if (got != 9) {
    // A failed system call keeps its own error; any other short read just means that the file is
    // not of this format.
    if (got != static_cast<kob_size>(-1) || kob_get_error() != KOB_ERR_SYSTEM_CALL)
      kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  if (header[0] != ':') {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  for (int i = 1; i < 9; i++)
    if (hex_value(header[i]) < 0) {
      kob_set_error(KOB_ERR_WRONG_FORMAT);
      return nullptr;
    }
  if (hex2(header + 7) > 5) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  void *saved_private = handle->private_data;
  kob_vma saved_start = handle->start_address;
  // A one-byte allocation that marks the current end of the handle's memory. If the scan fails,
  // everything allocated since is released from here, and the saved fields are put back for
  // whoever uses the handle next.
  void *mark = kob_alloc(handle, 1);
  if (!mark) return nullptr;
  if (!ihex_init_format(handle) || !ihex_scan(handle)) {
    kob_release_from(handle, mark);
    handle->private_data = saved_private;
    handle->start_address = saved_start;
    return nullptr;
  }
  return &ihex_vec;
}

// Converts the section's records to bytes, starting at the position that ihex_scan stored.
// Checksums are skipped and not compared again, since the scan has already done so.
bool ihex_decode(kob *handle, kob_section *section) {
  auto *contents = static_cast<uint8_t *>(kob_alloc(handle, section->size));
  if (!contents) return false;
  if (kob_seek(handle, section->contents_pos, SEEK_SET) != 0) return false;
  text_reader in(handle);
  kob_size done = 0;
  while (done < section->size) {
    int c = in.get();
    if (c == '\r' || c == '\n') continue;
    if (c < 0) {
      if (in.failed) return false;
      kob_diagnostic(_("%B: bad section length in ihex_read_section"), handle);
      kob_set_error(KOB_ERR_BAD_VALUE);
      return false;
    }
    uint8_t header[8];
    if (c != ':' || !in.get_bytes(header, 8)) {
      KOB_CHECK(c == ':');
      kob_diagnostic(_("%B: bad section length in ihex_read_section"), handle);
      kob_set_error(KOB_ERR_BAD_VALUE);
      return false;
    }
    for (uint8_t h : header)
      if (hex_value(h) < 0) {
        kob_set_error(KOB_ERR_BAD_VALUE);
        return false;
      }
    unsigned count = hex2(header), type = hex2(header + 6);
    // ihex_scan ends a section at every record of another type, so meeting one here means that the
    // file and the section no longer agree.
    if (type != 0) {
      kob_diagnostic(_("%B: internal error in ihex_read_section"), handle);
      kob_set_error(KOB_ERR_BAD_VALUE);
      return false;
    }
    uint8_t text[2 * 255];
    if (!in.get_bytes(text, 2 * count)) {
      in.set_truncated();
      return false;
    }
    // The second test keeps the copy within the allocation, whatever count the record claims.
    for (unsigned i = 0; i < count && done < section->size; i++)
      contents[done++] = static_cast<uint8_t>(text_hex_byte(text + 2 * i) & 0xff);
    if (done >= section->size) break;
    uint8_t checksum[2];
    if (!in.get_bytes(checksum, 2)) {
      in.set_truncated();
      return false;
    }
  }
  // Set only once all bytes are decoded, so a failure part way leaves the section without
  // contents.
  section->contents = contents;
  section->flags |= SEC_IN_MEMORY;
  return true;
}

bool ihex_read_section_contents(kob *handle, kob_section *section, void *buffer, kob_file_pos offset,
                                kob_size count) {
  return text_read_decoded(handle, section, buffer, offset, count, ihex_decode);
}

// The format has nowhere to record an architecture, so an unknown one is accepted even when the
// generic function refuses it.
bool ihex_set_architecture(kob *handle, kob_architecture arch, unsigned long mach) {
  if (!kob_generic_set_architecture(handle, arch, mach) && arch != KOB_ARCH_UNKNOWN) return false;
  return true;
}

bool ihex_write_section_contents(kob *handle, kob_section *section, const void *data,
                                 kob_file_pos offset, kob_size count) {
  // Sections that are not both allocated and loaded have no place in a hex file; writing to them
  // succeeds and their bytes are dropped.
  if (count == 0 || (section->flags & (SEC_ALLOC | SEC_LOAD)) != (SEC_ALLOC | SEC_LOAD))
    return true;
  // Data is queued at the load address, not the vma, and becomes records when ihex_write_file
  // runs.
  if (!_kob_section_fits_addresses(handle, section)) return false;
  return text_queue_data(handle, &ihex_data(handle)->pending,
                         section->lma + static_cast<kob_vma>(offset), data, count) != nullptr;
}

// Formats one record and writes it in a single call. count must be at most 255, as the line buffer
// is sized for that; data may be null when count is 0. Type 2 with bytes 10 00 gives
// :020000021000EC.
bool write_record(kob *handle, unsigned type, unsigned address, const uint8_t *data,
                  unsigned count) {
  static const char digits[] = "0123456789ABCDEF";
  char line[1 + 8 + 2 * 255 + 4];
  char *out = line;
  *out++ = ':';
  unsigned sum = 0;
  auto put_byte = [&](unsigned byte) {
    sum += byte;
    *out++ = digits[(byte >> 4) & 0xf];
    *out++ = digits[byte & 0xf];
  };
  put_byte(count);
  put_byte((address >> 8) & 0xff);
  put_byte(address & 0xff);
  put_byte(type);
  for (unsigned i = 0; i < count; i++) put_byte(data[i]);
  unsigned checksum = (0x100 - (sum & 0xff)) & 0xff;
  put_byte(checksum);
  *out++ = '\r';
  *out++ = '\n';
  kob_size size = static_cast<kob_size>(out - line);
  return kob_write(line, size, handle) == size;
}

// Turns the queued data into records of up to 16 bytes, with a new base whenever an address leaves
// the current 64 KiB window. Only addresses above the window are tested for, so the queue has to
// be in ascending order.
bool ihex_write_file(kob *handle) {
  kob_vma segment_base = 0, extended_base = 0;
  for (text_data_entry *e = ihex_data(handle)->pending.head; e; e = e->next) {
    kob_vma where = e->where;
    const uint8_t *data = e->data;
    kob_size left = e->size;
    while (left > 0) {
      unsigned now = left > 16 ? 16 : left;
      if (where > segment_base + extended_base + 0xffff) {
        if (where <= 0xfffff) {
          KOB_CHECK(extended_base == 0);
          // Up to 0xfffff a segment record is enough. For 0x12345 the base is 0x10000, written as
          // 10 00 because the record counts paragraphs, and the data record gets address 0x2345.
          segment_base = where & 0xf0000;
          uint8_t address[2] = {static_cast<uint8_t>(segment_base >> 12), 0};
          if (!write_record(handle, 2, 0, address, 2)) return false;
        } else {
          // Readers add both bases, as ihex_scan does, so the segment base has to go back to 0
          // before a linear one takes over.
          if (segment_base != 0) {
            uint8_t zero[2] = {0, 0};
            if (!write_record(handle, 2, 0, zero, 2)) return false;
            segment_base = 0;
          }
          // For 0x08001234 the base is 0x08000000, written as 08 00, and the data record's address
          // is 0x1234.
          extended_base = where & 0xffff0000;
          uint8_t address[2] = {static_cast<uint8_t>(where >> 24),
                                static_cast<uint8_t>((where >> 16) & 0xff)};
          if (!write_record(handle, 4, 0, address, 2)) return false;
        }
      }
      kob_vma record_address = where - (extended_base + segment_base);
      // A record may not run past the end of its window. With 16 bytes at 0xfff8 only 8 are
      // written, and the next pass sets a new base for the rest.
      if (record_address + now > 0xffff + 1) now = 0x10000 - record_address;
      if (!write_record(handle, 0, record_address, data, now)) return false;
      where += now;
      data += now;
      left -= now;
    }
  }
  kob_vma start = handle->start_address;
  if (start != 0) {
    if (start <= 0xfffff) {
      // Split into a segment and an offset: 0x12345 becomes 10 00 23 45, which ihex_scan adds up
      // again as 0x10000 + 0x2345.
      uint8_t bytes[4] = {static_cast<uint8_t>((start & 0xf0000) >> 12), 0,
                          static_cast<uint8_t>((start >> 8) & 0xff), static_cast<uint8_t>(start & 0xff)};
      if (!write_record(handle, 3, 0, bytes, 4)) return false;
    } else {
      uint8_t bytes[4];
      kob_put_be32(start, bytes);
      if (!write_record(handle, 5, 0, bytes, 4)) return false;
    }
  }
  // The end record closes the file, with no data and address 0: :00000001FF.
  return write_record(handle, 1, 0, nullptr, 0);
}

// These four report zero symbols and relocations as a successful result, so callers see an empty
// table and not an error.
int32_t ihex_zero_symbols(kob *) { return 0; }
int32_t ihex_read_no_symbols(kob *, kob_symbol **) { return 0; }
int32_t ihex_no_relocs(kob *, kob_section *) { return 0; }
int32_t ihex_read_no_relocs(kob *, kob_section *, kob_reloc **, kob_symbol **) { return 0; }

}  // namespace

extern constinit const kob_target ihex_vec = [] {
  // Starts from the common template and replaces the entries where this format differs. The table
  // is built at compile time, as constinit requires.
  kob_target t = kob_target_template("ihex", KOB_FLAVOUR_IHEX);
  t.file_flags_allowed = 0;
  t.section_flags_allowed = 0x103;
  t.recognise[KOB_FORMAT_OBJECT] = ihex_recognise;
  t.init_format[KOB_FORMAT_OBJECT] = ihex_init_format;
  t.write_file[KOB_FORMAT_OBJECT] = ihex_write_file;
  t.output_keeps = KOB_KEEPS_START_ADDRESS | KOB_KEEPS_LOAD_ADDRESSES | KOB_KEEPS_RELOCATABLE_ADDRESSES;
  t.read_section_contents = ihex_read_section_contents;
  t.symtab_size = ihex_zero_symbols;
  t.read_symtab = ihex_read_no_symbols;
  t.print_symbol = kob_stub_void;
  t.symbol_info = kob_stub_void;
  t.is_local_label = kob_stub_false;
  t.read_compact_symbols = kob_stub_minus_one;
  t.compact_to_symbol = kob_stub_null;
  t.reloc_table_size = ihex_no_relocs;
  t.read_relocs = ihex_read_no_relocs;
  t.set_architecture = ihex_set_architecture;
  t.write_section_contents = ihex_write_section_contents;
  return t;
}();
