// The tekhex target: Tektronix extended hex files.  Data records fill a
// sparse memory image kept in 8192-byte blocks; symbol records define
// sections (by name and address range) and symbols; section contents are
// taken from the image by address.
#include <cstring>
#include <string>

#include "kob/byte_cursor.h"
#include "kob/internal.h"
#include "kob/targets.h"
#include "kob/text_records.h"
#include "support/support.h"

namespace {

constexpr kob_vma CHUNK_SIZE = 8192;

struct tekhex_chunk {
  kob_vma base;
  uint8_t data[CHUNK_SIZE];
  uint8_t present[CHUNK_SIZE];
  tekhex_chunk *next;
};

struct tekhex_symbol {
  kob_symbol symbol;
  tekhex_symbol *prev;  // the symbol read before this one
};

struct tekhex_private {
  tekhex_symbol *symbols;  // most recent first
  unsigned symbol_count;
  tekhex_chunk *chunks;       // in creation order
  tekhex_chunk *chunks_tail;
  // The block found last, so that runs of bytes in one block are cheap.
  tekhex_chunk *last_chunk;
  bool chunks_prepared;       // the blocks of every loaded section exist
};

tekhex_private *tekhex_data(kob *handle) {
  return static_cast<tekhex_private *>(handle->private_data);
}

bool tekhex_init_format(kob *handle) {
  auto *p = static_cast<tekhex_private *>(kob_alloc_zeroed(handle, sizeof(tekhex_private)));
  if (!p) return false;
  handle->private_data = p;
  return true;
}

// Checksum value of one character.
unsigned char_value(int c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
  if (c == '$') return 36;
  if (c == '%') return 37;
  if (c == '.') return 38;
  if (c == '_') return 39;
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 40);
  return 0;
}

// The block holding an address, created zero-filled on first use; null
// when memory runs out.
tekhex_chunk *find_chunk(kob *handle, kob_vma address) {
  tekhex_private *p = tekhex_data(handle);
  kob_vma base = address & ~(CHUNK_SIZE - 1);
  if (p->last_chunk && p->last_chunk->base == base) return p->last_chunk;
  tekhex_chunk *chunk = p->chunks;
  while (chunk && chunk->base != base) chunk = chunk->next;
  if (!chunk) {
    chunk = static_cast<tekhex_chunk *>(kob_alloc_zeroed(handle, sizeof(tekhex_chunk)));
    if (!chunk) return nullptr;
    chunk->base = base;
    if (p->chunks_tail)
      p->chunks_tail->next = chunk;
    else
      p->chunks = chunk;
    p->chunks_tail = chunk;
  }
  p->last_chunk = chunk;
  return chunk;
}

// The numbers and strings of a record body: a length digit (0 stands for
// 16), then that many hex digits or characters.  A body that ends too soon
// or holds another character makes the cursor bad.
unsigned length_digit(byte_cursor &in) {
  const int digit = hex_value(in.peek());
  if (digit < 0) {
    in.fail();
    return 0;
  }
  in.u8();
  return digit == 0 ? 16 : static_cast<unsigned>(digit);
}

kob_vma body_number(byte_cursor &in) {
  const unsigned n = length_digit(in);
  kob_vma value = 0;
  for (unsigned i = 0; !in.bad && i < n; i++) {
    const int digit = hex_value(in.peek());
    if (digit < 0) {
      in.fail();
      break;
    }
    in.u8();
    value = value << 4 | static_cast<kob_vma>(digit);
  }
  return value;
}

std::string body_string(byte_cursor &in) {
  const unsigned n = length_digit(in);
  const uint8_t *text = in.take(n);
  return text ? std::string(reinterpret_cast<const char *>(text), n) : std::string();
}

const char *pool_copy(kob *handle, const std::string &s) {
  char *copy = static_cast<char *>(kob_alloc(handle, s.size() + 1));
  if (copy) memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

void bad_record(kob *handle) {
  kob_diagnostic(_("%B: bad Tektronix hex record"), handle);
  kob_set_error(KOB_ERR_BAD_VALUE);
}

bool first_phase(kob *handle, int type, const char *body, size_t length) {
  byte_cursor in(body, length);
  if (type == '6') {
    kob_vma address = body_number(in);
    if (in.bad) return bad_record(handle), false;
    while (in.left() >= 2) {
      int byte = text_hex_byte(in.take(2));
      if (byte < 0) return bad_record(handle), false;
      tekhex_chunk *chunk = find_chunk(handle, address);
      if (!chunk) return false;
      chunk->data[address & (CHUNK_SIZE - 1)] = static_cast<uint8_t>(byte);
      chunk->present[address & (CHUNK_SIZE - 1)] = 1;
      address++;
    }
    return true;
  }
  if (type != '3') return true;

  std::string name = body_string(in);
  if (in.bad) return bad_record(handle), false;
  kob_section *section = kob_section_named(handle, name.c_str());
  if (!section) {
    const char *stored = pool_copy(handle, name);
    if (!stored) return false;
    section = kob_make_section(handle, stored);
    if (!section) return false;
  }
  while (!in.at_end()) {
    const char item = static_cast<char>(in.u8());
    if (item == '1') {
      kob_vma low = body_number(in);
      kob_vma high = body_number(in);
      if (in.bad || high < low) return bad_record(handle), false;
      section->vma = section->lma = low;
      section->size = high - low;
      section->flags = SEC_CONTENTS | SEC_LOAD | SEC_ALLOC;
    } else if ((item >= '0' && item <= '4') || (item >= '6' && item <= '8')) {
      std::string symbol_name = body_string(in);
      kob_vma value = body_number(in);
      if (in.bad) return bad_record(handle), false;
      auto *symbol = static_cast<tekhex_symbol *>(kob_alloc_zeroed(handle, sizeof(tekhex_symbol)));
      const char *stored = pool_copy(handle, symbol_name);
      if (!symbol || !stored) return false;
      symbol->symbol.owner = handle;
      symbol->symbol.name = stored;
      symbol->symbol.section = section;
      symbol->symbol.flags = item <= '4' ? SYM_GLOBAL : SYM_LOCAL;
      symbol->symbol.value = value - section->vma;
      tekhex_private *p = tekhex_data(handle);
      symbol->prev = p->symbols;
      p->symbols = symbol;
      p->symbol_count++;
      handle->flags |= HAS_SYMS;
    } else {
      // An item type the format does not have: the rest of the record
      // cannot be parsed.
      return bad_record(handle), false;
    }
  }
  return true;
}

bool pass_over(kob *handle) {
  if (kob_seek(handle, 0, SEEK_SET) != 0) return false;
  text_reader in(handle);
  std::string body;
  for (;;) {
    int c;
    do c = in.get();
    while (c >= 0 && c != '%');
    if (c < 0) return !in.failed;
    uint8_t header[5];
    if (!in.get_bytes(header, 5)) {
      in.set_truncated();
      return false;
    }
    int length = text_hex_byte(header);
    if (length < 0) return true;
    if (length < 5) return bad_record(handle), false;
    body.resize(static_cast<size_t>(length - 5));
    if (!in.get_bytes(reinterpret_cast<uint8_t *>(body.data()), static_cast<unsigned>(body.size()))) {
      in.set_truncated();
      return false;
    }
    if (!first_phase(handle, header[2], body.data(), body.size())) return false;
  }
}

const kob_target *tekhex_recognise(kob *handle) {
  uint8_t header[4];
  if (kob_read(header, 4, handle) != 4) return nullptr;
  if (header[0] != '%' || hex_value(header[1]) < 0 || hex_value(header[2]) < 0 ||
      hex_value(header[3]) < 0)
    return nullptr;
  void *saved_private = handle->private_data;
  uint32_t saved_flags = handle->flags;
  void *mark = kob_alloc(handle, 1);
  if (!mark) return nullptr;
  if (!tekhex_init_format(handle) || !pass_over(handle)) {
    kob_release_from(handle, mark);
    handle->private_data = saved_private;
    handle->flags = saved_flags;
    return nullptr;
  }
  return &tekhex_vec;
}

bool tekhex_read_section_contents(kob *handle, kob_section *section, void *buffer,
                                  kob_file_pos offset, kob_size count) {
  if (!(section->flags & (SEC_LOAD | SEC_ALLOC))) return false;
  KOB_CHECK(offset == 0);
  auto *out = static_cast<uint8_t *>(buffer);
  for (kob_size i = 0; i < count;) {
    kob_vma address = section->vma + i;
    tekhex_chunk *chunk = find_chunk(handle, address);
    if (!chunk) return false;
    kob_vma index = address & (CHUNK_SIZE - 1);
    kob_size run = CHUNK_SIZE - index;
    if (run > count - i) run = count - i;
    for (kob_size j = 0; j < run; j++)
      out[i + j] = chunk->present[index + j] ? chunk->data[index + j] : 0;
    i += run;
  }
  return true;
}

bool tekhex_write_section_contents(kob *handle, kob_section *section, const void *data,
                                   kob_file_pos offset, kob_size count) {
  if (!(section->flags & (SEC_LOAD | SEC_ALLOC))) return false;
  KOB_CHECK(offset == 0);
  tekhex_private *p = tekhex_data(handle);
  if (!p->chunks_prepared) {
    // The blocks of every loaded section are made first, in address order
    // of each section, so that the data records come out in that order.
    for (kob_section *s = handle->sections; s; s = s->next) {
      if (!(s->flags & SEC_LOAD) || s->size == 0) continue;
      uint64_t end = static_cast<uint64_t>(s->vma) + s->size;
      for (uint64_t a = s->vma & ~static_cast<uint64_t>(CHUNK_SIZE - 1); a < end; a += CHUNK_SIZE)
        if (!find_chunk(handle, static_cast<kob_vma>(a))) return false;
    }
    p->chunks_prepared = true;
  }
  const auto *in = static_cast<const uint8_t *>(data);
  for (kob_size i = 0; i < count; i++) {
    kob_vma address = section->vma + i;
    tekhex_chunk *chunk = find_chunk(handle, address);
    if (!chunk) return false;
    // Zero bytes are bytes of the section too: a loader that is not told
    // about them leaves what was there before (an erased ROM's ones).
    chunk->data[address & (CHUNK_SIZE - 1)] = in[i];
    chunk->present[address & (CHUNK_SIZE - 1)] = true;
  }
  return true;
}

void append_number(std::string &out, kob_vma value) {
  char digits[16];
  snprintf(digits, sizeof digits, "%lX", static_cast<unsigned long>(value));
  out += static_cast<char>('0' + strlen(digits));
  out += digits;
}

void append_string(std::string &out, const char *name) {
  static const char hex[] = "0123456789ABCDEF";
  if (!name || !*name) {
    out += "1$";
    return;
  }
  size_t length = strlen(name);
  if (length >= 16) {
    out += '0';
    out.append(name, 16);
  } else {
    out += hex[length];
    out += name;
  }
}

bool write_record(kob *handle, char type, const std::string &body) {
  static const char hex[] = "0123456789ABCDEF";
  unsigned length = static_cast<unsigned>(body.size()) + 5;
  if (length > 0xff) return false;
  std::string record = "%";
  record += hex[(length >> 4) & 0xf];
  record += hex[length & 0xf];
  record += type;
  unsigned sum = char_value(record[1]) + char_value(record[2]) + char_value(type);
  for (char c : body) sum += char_value(static_cast<unsigned char>(c));
  record += hex[(sum >> 4) & 0xf];
  record += hex[sum & 0xf];
  record += body;
  record += '\n';
  return kob_write(record.data(), static_cast<kob_size>(record.size()), handle) == record.size();
}

bool tekhex_write_object_contents(kob *handle) {
  static const char hex[] = "0123456789ABCDEF";
  // Each 32-byte span of the image gives a record for every run of bytes
  // that the sections hold, so that no record claims a byte outside them.
  for (tekhex_chunk *chunk = tekhex_data(handle)->chunks; chunk; chunk = chunk->next)
    for (kob_vma offset = 0; offset < CHUNK_SIZE; offset += 32)
      for (kob_vma i = 0; i < 32;) {
        if (!chunk->present[offset + i]) {
          i++;
          continue;
        }
        std::string body;
        append_number(body, chunk->base + offset + i);
        for (; i < 32 && chunk->present[offset + i]; i++) {
          body += hex[chunk->data[offset + i] >> 4];
          body += hex[chunk->data[offset + i] & 0xf];
        }
        if (!write_record(handle, '6', body)) return false;
      }
  for (kob_section *s = handle->sections; s; s = s->next) {
    std::string body;
    append_string(body, s->name);
    body += '1';
    append_number(body, s->vma);
    append_number(body, s->vma + s->size);
    if (!write_record(handle, '3', body)) return false;
  }
  for (unsigned i = 0; i < handle->out_symbol_count; i++) {
    kob_symbol *symbol = handle->out_symbols[i];
    char letter = kob_symbol_class(symbol);
    if (letter == '?') continue;
    if (letter == 'C' || letter == 'U') {
      kob_set_error(KOB_ERR_WRONG_FORMAT);
      return false;
    }
    char type;
    switch (letter) {
      case 'A': type = '2'; break;
      case 'T': type = '3'; break;
      case 'D': case 'B': case 'O': type = '4'; break;
      case 'a': type = '6'; break;
      case 't': type = '7'; break;
      case 'd': case 'b': case 'o': type = '8'; break;
      // Classes without a type of their own are written as global (or
      // local) data so that the record stays readable.
      default: type = (symbol->flags & SYM_GLOBAL) ? '4' : '8'; break;
    }
    // A symbol that a program copied lies in a section of its input; its
    // place in this file is that section's output section and offset.
    const kob_section *section = symbol->section;
    kob_vma address = symbol->value;
    if (section) {
      const kob_section *out = section->output_section ? section->output_section : section;
      address += out->vma + (out != section ? section->output_offset : 0);
      section = out;
    }
    std::string body;
    append_string(body, section ? section->name : nullptr);
    body += type;
    append_string(body, symbol->name);
    append_number(body, address);
    if (!write_record(handle, '3', body)) return false;
  }
  const char terminator[] = "%0781010\n";
  return kob_write(terminator, sizeof terminator - 1, handle) == sizeof terminator - 1;
}

int32_t tekhex_symtab_size(kob *handle) {
  return static_cast<int32_t>(sizeof(kob_symbol *) * (tekhex_data(handle)->symbol_count + 1));
}

int32_t tekhex_read_symtab(kob *handle, kob_symbol **out) {
  tekhex_private *p = tekhex_data(handle);
  // The list runs newest first; the table is in file order.
  unsigned i = p->symbol_count;
  out[i] = nullptr;
  for (tekhex_symbol *s = p->symbols; s && i > 0; s = s->prev) out[--i] = &s->symbol;
  return static_cast<int32_t>(p->symbol_count);
}

kob_symbol *tekhex_new_symbol(kob *handle) {
  auto *s = static_cast<tekhex_symbol *>(kob_alloc_zeroed(handle, sizeof(tekhex_symbol)));
  if (!s) return nullptr;
  s->symbol.owner = handle;
  return &s->symbol;
}

// The "more" style has nothing to add for this format.
void tekhex_print_symbol(kob *handle, FILE *stream, kob_symbol *symbol,
                         kob_print_symbol_style style) {
  if (style != KOB_PRINT_SYMBOL_MORE) kob_print_symbol_with_section(handle, stream, symbol, style);
}

}  // namespace

extern constinit const kob_target tekhex_vec = [] {
  kob_target t = kob_target_template("tekhex", KOB_FLAVOUR_TEKHEX);
  t.recognise[KOB_FORMAT_OBJECT] = tekhex_recognise;
  t.init_format[KOB_FORMAT_OBJECT] = tekhex_init_format;
  t.write_file[KOB_FORMAT_OBJECT] = tekhex_write_object_contents;
  // Sections are address ranges by name, their bytes at the run-time
  // address; the terminator's start address is a constant.
  t.output_keeps = KOB_KEEPS_SYMBOLS | KOB_KEEPS_LOCAL_SYMBOLS |
                   KOB_KEEPS_SECTIONS_WITHOUT_CONTENTS | KOB_KEEPS_RUN_ADDRESSES |
                   KOB_KEEPS_RELOCATABLE_ADDRESSES;
  t.read_section_contents = tekhex_read_section_contents;
  t.symtab_size = tekhex_symtab_size;
  t.read_symtab = tekhex_read_symtab;
  t.new_symbol = tekhex_new_symbol;
  t.print_symbol = tekhex_print_symbol;
  t.symbol_info = kob_generic_symbol_info;
  t.set_architecture = kob_generic_set_architecture;
  t.write_section_contents = tekhex_write_section_contents;
  return t;
}();
