// The tekhex target: Tektronix extended hex files.  Data records fill a
// sparse memory image kept in 8192-byte blocks; symbol records define
// sections (by name and address range) and symbols; section contents are
// taken from the image by address.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kob/byte_cursor.h"
#include "kob/internal.h"
#include "kob/targets.h"
#include "kob/text_records.h"
#include "support/support.h"

namespace {

// The memory image.  The format describes it in 8192-byte blocks, and the
// writer emits data in the order its blocks were first used; the bytes
// themselves are kept in 256-byte pages made only where a byte was given,
// so that memory follows the data a file holds, not the addresses it
// names.  Pages and blocks are found through hash tables on the handle's
// pool: a lookup costs the same however many there are.
constexpr kob_vma BLOCK_SIZE = 8192;
constexpr kob_vma PAGE_SIZE = 256;

struct tekhex_page {
  kob_vma base;  // a multiple of PAGE_SIZE
  uint8_t data[PAGE_SIZE];
  uint8_t present[PAGE_SIZE / 8];  // one bit per byte

  bool has(kob_vma offset) const { return (present[offset >> 3] >> (offset & 7)) & 1; }
  void set(kob_vma offset, uint8_t byte) {
    data[offset] = byte;
    present[offset >> 3] = static_cast<uint8_t>(present[offset >> 3] | 1u << (offset & 7));
  }
};

struct tekhex_block {
  kob_vma base;  // a multiple of BLOCK_SIZE
  tekhex_block *next;  // in the order of first use
};

// An open-addressing table of records with a `base`, keyed by it, kept on
// the handle's pool (a table that grows leaves its old slots there; they
// add up to less than the last one).
template <typename T> struct base_index {
  T **slots = nullptr;
  uint32_t capacity = 0;
  uint32_t count = 0;

  static uint32_t hash(kob_vma base) {
    uint32_t h = base;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    return h ^ (h >> 16);
  }

  T *find(kob_vma base) const {
    if (!capacity) return nullptr;
    for (uint32_t i = hash(base) & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
      if (!slots[i]) return nullptr;
      if (slots[i]->base == base) return slots[i];
    }
  }

  bool add(kob *handle, T *record) {
    if (2 * (count + 1) > capacity) {
      const uint32_t grown = capacity ? 2 * capacity : 64;
      auto **fresh = static_cast<T **>(kob_zalloc_array(handle, grown, sizeof(T *)));
      if (!fresh) return false;
      for (uint32_t i = 0; i < capacity; i++)
        if (slots[i]) place(fresh, grown, slots[i]);
      slots = fresh;
      capacity = grown;
    }
    place(slots, capacity, record);
    count++;
    return true;
  }

 private:
  static void place(T **table, uint32_t size, T *record) {
    uint32_t i = hash(record->base) & (size - 1);
    while (table[i]) i = (i + 1) & (size - 1);
    table[i] = record;
  }
};

struct tekhex_symbol {
  kob_symbol symbol;
  tekhex_symbol *prev;  // the symbol read before this one
};

struct tekhex_private {
  tekhex_symbol *symbols;  // most recent first
  unsigned symbol_count;
  base_index<tekhex_page> pages;
  base_index<tekhex_block> blocks;
  tekhex_block *blocks_head;  // in the order of first use
  tekhex_block *blocks_tail;
  // The page found last, so that runs of bytes in one page are cheap.
  tekhex_page *last_page;
  bool blocks_prepared;       // the blocks of every loaded section are in order
};

tekhex_private *tekhex_data(kob *handle) {
  return static_cast<tekhex_private *>(handle->private_data);
}

bool tekhex_init_format(kob *handle) {
  auto *p = static_cast<tekhex_private *>(kob_alloc_zeroed(handle, sizeof(tekhex_private)));
  if (!p) return false;
  new (p) tekhex_private{};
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

// Notes the block that holds an address in the order of first use; false
// when memory runs out.
bool note_block(kob *handle, kob_vma address) {
  tekhex_private *p = tekhex_data(handle);
  const kob_vma base = address & ~(BLOCK_SIZE - 1);
  if (p->blocks.find(base)) return true;
  auto *block = static_cast<tekhex_block *>(kob_alloc_zeroed(handle, sizeof(tekhex_block)));
  if (!block) return false;
  block->base = base;
  if (!p->blocks.add(handle, block)) return false;
  if (p->blocks_tail)
    p->blocks_tail->next = block;
  else
    p->blocks_head = block;
  p->blocks_tail = block;
  return true;
}

// The page holding an address, or null when no byte of it was given.
const tekhex_page *find_page(kob *handle, kob_vma address) {
  tekhex_private *p = tekhex_data(handle);
  const kob_vma base = address & ~(PAGE_SIZE - 1);
  if (p->last_page && p->last_page->base == base) return p->last_page;
  tekhex_page *page = p->pages.find(base);
  if (page) p->last_page = page;
  return page;
}

// The page holding an address, made zero-filled (and its block noted) on
// first use; null when memory runs out.
tekhex_page *page_for(kob *handle, kob_vma address) {
  tekhex_private *p = tekhex_data(handle);
  const kob_vma base = address & ~(PAGE_SIZE - 1);
  if (p->last_page && p->last_page->base == base) return p->last_page;
  tekhex_page *page = p->pages.find(base);
  if (!page) {
    if (!note_block(handle, address)) return nullptr;
    page = static_cast<tekhex_page *>(kob_alloc_zeroed(handle, sizeof(tekhex_page)));
    if (!page) return nullptr;
    page->base = base;
    if (!p->pages.add(handle, page)) return nullptr;
  }
  p->last_page = page;
  return page;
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
      tekhex_page *page = page_for(handle, address);
      if (!page) return false;
      page->set(address & (PAGE_SIZE - 1), static_cast<uint8_t>(byte));
      address++;
    }
    return true;
  }
  if (type != '3') return true;

  std::string name = body_string(in);
  if (in.bad) return bad_record(handle), false;
  // Absolute symbols are written in records that name the absolute
  // section; such a record holds symbols only, never a range.
  const bool absolute = name == KOB_ABS_SECTION_NAME;
  kob_section *section = absolute ? &kob_abs_section : kob_section_named(handle, name.c_str());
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
      if (in.bad || high < low || absolute) return bad_record(handle), false;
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

// Bytes of the image that no symbol record's section covers (files such
// as srec_cat writes hold data records only) go into sections of their
// own, one per run of consecutive bytes, named as the S-record reader
// names its sections, so that every byte of the file is listed.  Zeros in
// a 32-byte span that also holds bytes of a section are the padding of
// the span a writer emits whole (ours does), not data of their own.
// True when the 32 bytes from `span` meet one of the ranges (sorted and
// disjoint).
bool span_shares_a_section(const std::vector<std::pair<uint64_t, uint64_t>> &ranges, uint64_t span) {
  auto r = std::upper_bound(ranges.begin(), ranges.end(), span,
                            [](uint64_t at, const std::pair<uint64_t, uint64_t> &range) {
                              return at < range.second;
                            });
  return r != ranges.end() && r->first < span + 32;
}

bool make_sections_for_loose_data(kob *handle) {
  tekhex_private *p = tekhex_data(handle);
  if (p->pages.count == 0) return true;
  std::vector<const tekhex_page *> pages;
  pages.reserve(p->pages.count);
  for (uint32_t i = 0; i < p->pages.capacity; i++)
    if (p->pages.slots[i]) pages.push_back(p->pages.slots[i]);
  std::sort(pages.begin(), pages.end(),
            [](const tekhex_page *a, const tekhex_page *b) { return a->base < b->base; });
  // The ranges the symbol records gave, in address order.
  std::vector<std::pair<uint64_t, uint64_t>> covered;
  for (kob_section *s = handle->sections; s; s = s->next)
    if (s->size) covered.emplace_back(s->vma, static_cast<uint64_t>(s->vma) + s->size);
  std::sort(covered.begin(), covered.end());
  // Overlapping ranges are merged, so that they are disjoint.
  size_t kept = 0;
  for (const auto &range : covered) {
    if (kept && range.first <= covered[kept - 1].second)
      covered[kept - 1].second = std::max(covered[kept - 1].second, range.second);
    else
      covered[kept++] = range;
  }
  covered.resize(kept);

  struct run {
    kob_vma start;
    uint64_t end;
  };
  std::vector<run> runs;
  size_t next_range = 0;
  uint64_t covered_end = 0;  // end of the ranges that start at or before the address
  for (const tekhex_page *page : pages)
    for (kob_vma i = 0; i < PAGE_SIZE; i++) {
      if (!page->has(i)) continue;
      const uint64_t address = static_cast<uint64_t>(page->base) + i;
      while (next_range < covered.size() && covered[next_range].first <= address)
        covered_end = std::max(covered_end, covered[next_range++].second);
      if (address < covered_end) continue;
      if (page->data[i] == 0 && span_shares_a_section(covered, address & ~UINT64_C(31))) continue;
      if (!runs.empty() && runs.back().end == address)
        runs.back().end++;
      else
        runs.push_back({static_cast<kob_vma>(address), address + 1});
    }

  unsigned number = handle->section_count;
  for (const run &r : runs) {
    char name[24];
    do snprintf(name, sizeof name, ".sec%u", ++number);
    while (kob_section_named(handle, name));
    const char *stored = pool_copy(handle, name);
    if (!stored) return false;
    kob_section *section =
        kob_make_section_with_flags(handle, stored, SEC_CONTENTS | SEC_LOAD | SEC_ALLOC);
    if (!section) return false;
    section->vma = section->lma = r.start;
    section->size = static_cast<kob_size>(r.end - r.start);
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
  if (!tekhex_init_format(handle) || !pass_over(handle) || !make_sections_for_loose_data(handle)) {
    kob_release_from(handle, mark);
    handle->private_data = saved_private;
    handle->flags = saved_flags;
    return nullptr;
  }
  return &tekhex_vec;
}

// The bytes of a section come from the image by address: a byte that no
// data record gave reads as 0, and reading makes nothing, so a section
// that claims far more addresses than the file gives bytes for costs
// memory only for the bytes there are.
bool tekhex_read_section_contents(kob *handle, kob_section *section, void *buffer,
                                  kob_file_pos offset, kob_size count) {
  if (!(section->flags & (SEC_LOAD | SEC_ALLOC))) return false;
  auto *out = static_cast<uint8_t *>(buffer);
  const kob_vma first = section->vma + static_cast<kob_vma>(offset);
  for (kob_size i = 0; i < count;) {
    const kob_vma address = first + i;
    const kob_vma index = address & (PAGE_SIZE - 1);
    kob_size run = PAGE_SIZE - index;
    if (run > count - i) run = count - i;
    const tekhex_page *page = find_page(handle, address);
    if (!page)
      memset(out + i, 0, run);
    else
      for (kob_size j = 0; j < run; j++)
        out[i + j] = page->has(index + j) ? page->data[index + j] : 0;
    i += run;
  }
  return true;
}

bool tekhex_write_section_contents(kob *handle, kob_section *section, const void *data,
                                   kob_file_pos offset, kob_size count) {
  if (!(section->flags & (SEC_LOAD | SEC_ALLOC))) return false;
  tekhex_private *p = tekhex_data(handle);
  if (!p->blocks_prepared) {
    // The blocks of every loaded section are noted first, in address order
    // of each section, so that the data records come out in that order.
    for (kob_section *s = handle->sections; s; s = s->next) {
      if (!(s->flags & SEC_LOAD) || s->size == 0) continue;
      uint64_t end = static_cast<uint64_t>(s->vma) + s->size;
      for (uint64_t a = s->vma & ~static_cast<uint64_t>(BLOCK_SIZE - 1); a < end; a += BLOCK_SIZE)
        if (!note_block(handle, static_cast<kob_vma>(a))) return false;
    }
    p->blocks_prepared = true;
  }
  const auto *in = static_cast<const uint8_t *>(data);
  const kob_vma first = section->vma + static_cast<kob_vma>(offset);
  for (kob_size i = 0; i < count; i++) {
    const kob_vma address = first + i;
    tekhex_page *page = page_for(handle, address);
    if (!page) return false;
    // Zero bytes are bytes of the section too: a loader that is not told
    // about them leaves what was there before (an erased ROM's ones).
    page->set(address & (PAGE_SIZE - 1), in[i]);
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
  for (tekhex_block *block = tekhex_data(handle)->blocks_head; block; block = block->next)
    for (kob_vma offset = 0; offset < BLOCK_SIZE; offset += 32) {
      const kob_vma span = block->base + offset;
      const tekhex_page *page = find_page(handle, span);
      if (!page) continue;
      const kob_vma at = span & (PAGE_SIZE - 1);
      for (kob_vma i = 0; i < 32;) {
        if (!page->has(at + i)) {
          i++;
          continue;
        }
        std::string body;
        append_number(body, span + i);
        for (; i < 32 && page->has(at + i); i++) {
          body += hex[page->data[at + i] >> 4];
          body += hex[page->data[at + i] & 0xf];
        }
        if (!write_record(handle, '6', body)) return false;
      }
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
