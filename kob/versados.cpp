// The versados target: relocatable object modules of the Motorola VERSAdos
// system.  Recognition counts sections, symbols and relocations in a first
// pass; the first request for contents, symbols or relocations decodes
// everything in a second pass.  The format cannot be written.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "kob/byte_cursor.h"
#include "kob/internal.h"
#include "kob/targets.h"

namespace {

constexpr unsigned SECTION_COUNT = 16;
constexpr unsigned FIRST_REFERENCE_ID = 17;
constexpr unsigned REFERENCE_SLOTS = 240;

// The code of a section as the OTR records give it: runs of bytes at
// their offsets, kept as the file holds them, so that memory follows the
// bytes in the file and not the size an ESD entry claims.  Bytes that no
// record gives read as zeros.
struct versados_run {
  kob_size start;
  kob_size length;
  const uint8_t *bytes;
};

struct versados_section_entry {
  kob_section *section;
  // First pass: the runs and bytes the second will store; the second
  // pass makes them, and then orders them by offset without overlaps.
  unsigned counted_runs;
  kob_size counted_bytes;
  versados_run *runs;
  unsigned run_count;
  uint8_t *stored;          // the bytes of every run, in file order
  kob_size stored_count;
  bool in_run;              // the last byte stored ends a run at run_end
  kob_size run_end;
  kob_size position;        // current position while a pass walks the text
  unsigned reloc_count;
  kob_reloc *relocs;
  uint8_t *raw_ids;         // the ESD id of each relocation until translated
  bool relocs_translated;
  bool needs_contents;
};

struct versados_private {
  unsigned next_reference_id;
  kob_symbol *symbols;
  char *strings;
  size_t string_length;
  size_t string_used;
  unsigned section_symbols;
  unsigned defined_count, referenced_count;
  unsigned defined_index, referenced_index;
  unsigned symbol_count;
  bool second_pass_done;
  versados_section_entry sections[SECTION_COUNT];
  uint32_t guard;
  kob_symbol *reference_map[REFERENCE_SLOTS];
};

versados_private *versados_data(kob *handle) {
  return static_cast<versados_private *>(handle->private_data);
}

const reloc_howto versados_howtos[] = {
    {1, 0, 1, 16, false, 0, OVERFLOW_DONT, nullptr, "+v16", true, 0xffff, 0xffff, false},
    {2, 0, 2, 32, false, 0, OVERFLOW_DONT, nullptr, "+v32", true, 0xffffffff, 0xffffffff, false},
    {3, 0, -1, 16, false, 0, OVERFLOW_DONT, nullptr, "-v16", true, 0xffff, 0xffff, false},
    {4, 0, -2, 32, false, 0, OVERFLOW_DONT, nullptr, "-v32", true, 0xffffffff, 0xffffffff, false},
};

bool bad_file(kob *handle, const char *what) {
  kob_diagnostic(_("%B: %s in VERSAdos object"), handle, what);
  kob_set_error(KOB_ERR_BAD_VALUE);
  return false;
}

// One record: a length byte and that many bytes.  False at the end of the
// file (or on a short record, which is truncation).
bool read_record(kob *handle, uint8_t *record, unsigned *length) {
  uint8_t n;
  kob_size got = kob_read(&n, 1, handle);
  if (got != 1) return false;
  if (n && kob_read(record, n, handle) != n) {
    _kob_set_read_error(KOB_ERR_FILE_TRUNCATED);
    *length = 0;
    return false;
  }
  *length = n;
  return true;
}

kob_section *declare_section(kob *handle, unsigned number) {
  versados_section_entry &entry = versados_data(handle)->sections[number];
  if (entry.section) return entry.section;
  static const char *const names[SECTION_COUNT] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                                   "8", "9", "10", "11", "12", "13", "14", "15"};
  kob_section *section = kob_make_section(handle, names[number]);
  if (!section) return nullptr;
  section->format_index = static_cast<int>(number);
  entry.section = section;
  return section;
}

// The name of a 10-character blank-padded field.
size_t field_name_length(const uint8_t *field) {
  size_t n = 0;
  while (n < 10 && field[n] != ' ') n++;
  return n;
}

const char *store_name(kob *handle, const uint8_t *field) {
  versados_private *p = versados_data(handle);
  size_t n = field_name_length(field);
  if (p->string_used + n + 1 > p->string_length) return nullptr;
  char *name = p->strings + p->string_used;
  memcpy(name, field, n);
  name[n] = '\0';
  p->string_used += n + 1;
  return name;
}

// Walks the entries of an ESD record.  The first pass declares sections and
// counts symbols; the second creates the symbols.
bool process_esd(kob *handle, const uint8_t *body, unsigned length, bool second_pass) {
  versados_private *p = versados_data(handle);
  byte_cursor in(body, length);
  while (!in.at_end()) {
    const unsigned head = in.u8();
    const unsigned type = head >> 4, number = head & 0xf;
    kob_section *section = declare_section(handle, number);
    if (!section) return false;
    // The fields of the entry, after its type byte; null when the record
    // ends first.
    auto fields = [&](unsigned bytes) { return in.take(bytes); };
    const uint8_t *field;
    switch (type) {
      case 0:
        if (!fields(8)) return bad_file(handle, _("truncated ESD entry"));
        break;
      case 2:
      case 3:
        if (!(field = fields(4))) return bad_file(handle, _("truncated ESD entry"));
        if (!second_pass) {
          section->size = kob_get_be32(field);
          section->flags |= SEC_ALLOC;
        }
        break;
      case 4:
      case 5: {
        if (!(field = fields(14))) return bad_file(handle, _("truncated ESD entry"));
        if (!second_pass) {
          p->string_length += field_name_length(field) + 1;
          p->defined_index++;
        } else {
          if (p->defined_index >= p->defined_count) return bad_file(handle, _("bad ESD entry"));
          kob_symbol *symbol = &p->symbols[p->referenced_count + p->defined_index++];
          symbol->owner = handle;
          symbol->name = store_name(handle, field);
          if (!symbol->name) return bad_file(handle, _("bad ESD entry"));
          symbol->value = kob_get_be32(field + 10);
          symbol->flags = SYM_GLOBAL;
          symbol->section = type == 4 ? section : &kob_abs_section;
        }
        break;
      }
      case 6:
      case 7:
        if (!(field = fields(10))) return bad_file(handle, _("truncated ESD entry"));
        if (!second_pass) {
          p->string_length += field_name_length(field) + 1;
          p->referenced_index++;
        } else {
          if (p->referenced_index >= p->referenced_count ||
              p->next_reference_id - FIRST_REFERENCE_ID >= REFERENCE_SLOTS)
            return bad_file(handle, _("too many referenced symbols"));
          kob_symbol *symbol = &p->symbols[p->referenced_index++];
          symbol->owner = handle;
          symbol->name = store_name(handle, field);
          if (!symbol->name) return bad_file(handle, _("bad ESD entry"));
          symbol->value = 0;
          symbol->flags = 0;
          symbol->section = &kob_und_section;
          p->reference_map[p->next_reference_id++ - FIRST_REFERENCE_ID] = symbol;
        }
        break;
      default:
        // Common entries and the unused entry types cannot be represented.
        return bad_file(handle, _("unsupported ESD entry type"));
    }
  }
  return true;
}

// Walks the items of an OTR record.  The first pass counts relocations and
// notes how far each section is written; the second stores the code, the
// offset values and the relocations.
bool process_otr(kob *handle, const uint8_t *body, unsigned length, bool second_pass) {
  versados_private *p = versados_data(handle);
  byte_cursor in(body, length);
  const uint32_t bitmap = in.be32();
  const unsigned id = in.u8();
  if (in.bad) return bad_file(handle, _("truncated OTR record"));
  if (id < 1 || id > SECTION_COUNT || !p->sections[id - 1].section)
    return bad_file(handle, _("OTR record for an unknown section"));
  versados_section_entry &entry = p->sections[id - 1];
  const kob_size size = entry.section->size;

  // Keeps the bytes that fall inside the section; nothing is stored
  // outside it, or beyond what the first pass counted.
  auto store = [&](kob_size at, const uint8_t *bytes, unsigned count) {
    for (unsigned k = 0; k < count; k++) {
      const uint64_t offset = static_cast<uint64_t>(at) + k;
      if (offset >= size) break;
      const bool continues = entry.in_run && entry.run_end == offset;
      if (!second_pass) {
        if (!continues) entry.counted_runs++;
        entry.counted_bytes++;
      } else {
        if (entry.stored_count >= entry.counted_bytes) break;
        if (!continues) {
          if (entry.run_count >= entry.counted_runs) break;
          entry.runs[entry.run_count++] = {static_cast<kob_size>(offset), 0,
                                           entry.stored + entry.stored_count};
        }
        entry.stored[entry.stored_count++] = bytes[k];
        entry.runs[entry.run_count - 1].length++;
      }
      entry.in_run = true;
      entry.run_end = static_cast<kob_size>(offset + 1);
    }
  };

  for (int bit = 31; bit >= 0 && !in.at_end(); bit--) {
    if (!(bitmap & (1u << bit))) {
      const uint8_t *word = in.take(2);
      if (!word) return bad_file(handle, _("truncated OTR record"));
      store(entry.position, word, 2);
      entry.needs_contents = true;
      entry.position += 2;
      continue;
    }
    const unsigned flag = in.u8();
    const unsigned k = flag >> 5, words = (flag & 8) ? 2 : 1, offset_length = flag & 7;
    if (offset_length > 4) return bad_file(handle, _("bad OTR item"));
    const uint8_t *ids = in.take(k);
    const uint8_t *offset_bytes = in.take(offset_length);
    if (in.bad) return bad_file(handle, _("truncated OTR record"));
    uint32_t offset = 0;
    if (offset_length) {
      offset = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(offset_bytes[0])));
      for (unsigned b = 1; b < offset_length; b++) offset = offset << 8 | offset_bytes[b];
    }
    if (k == 0) {
      entry.position += offset;
      continue;
    }
    uint8_t field[4];
    if (words == 2)
      kob_put_be32(offset, field);
    else
      kob_put_be16(offset, field);
    store(entry.position, field, 2 * words);
    entry.needs_contents = true;
    for (unsigned j = 0; j < k; j++) {
      if (ids[j] == 0) continue;
      if (!second_pass) {
        entry.reloc_count++;
        continue;
      }
      if (entry.reloc_count >= entry.section->reloc_count) return bad_file(handle, _("bad OTR item"));
      kob_reloc &reloc = entry.relocs[entry.reloc_count];
      reloc.address = entry.position;
      reloc.addend = 0;
      reloc.howto = &versados_howtos[(j & 1 ? 2 : 0) + (words == 2 ? 1 : 0)];
      reloc.symbol_ref = nullptr;
      entry.raw_ids[entry.reloc_count] = ids[j];
      entry.reloc_count++;
    }
    entry.position += 2 * words;
  }
  return true;
}

bool first_pass(kob *handle) {
  versados_private *p = versados_data(handle);
  p->string_length = 0;
  p->defined_index = p->referenced_index = 0;
  p->second_pass_done = false;
  uint8_t record[256];
  unsigned length;
  for (;;) {
    if (!read_record(handle, record, &length)) {
      // A module must end with its end record; anything else is not one.
      _kob_set_read_error(KOB_ERR_WRONG_FORMAT);
      return false;
    }
    if (length == 0) continue;
    if (record[0] == '2' && !process_esd(handle, record + 1, length - 1, false)) return false;
    if (record[0] == '3' && !process_otr(handle, record + 1, length - 1, false)) return false;
    if (record[0] == '4') break;
  }

  p->referenced_count = p->referenced_index;
  p->defined_count = p->defined_index;
  p->referenced_index = p->defined_index = 0;
  p->symbol_count = p->referenced_count + p->defined_count;
  if (p->referenced_count > REFERENCE_SLOTS) return bad_file(handle, _("too many referenced symbols"));
  for (unsigned s = 0; s < SECTION_COUNT; s++) {
    versados_section_entry &entry = p->sections[s];
    if (!entry.section) continue;
    if (entry.reloc_count) {
      entry.relocs = static_cast<kob_reloc *>(kob_zalloc_array(handle, entry.reloc_count, sizeof(kob_reloc)));
      entry.raw_ids = static_cast<uint8_t *>(kob_alloc(handle, entry.reloc_count));
      if (!entry.relocs || !entry.raw_ids) return false;
    }
    entry.position = 0;
    entry.in_run = false;
    if (entry.needs_contents) {
      entry.runs = static_cast<versados_run *>(
          kob_alloc_array(handle, entry.counted_runs ? entry.counted_runs : 1, sizeof(versados_run)));
      entry.stored = static_cast<uint8_t *>(kob_alloc(handle, entry.counted_bytes ? entry.counted_bytes : 1));
      if (!entry.runs || !entry.stored) return false;
      entry.section->flags |= SEC_CONTENTS | SEC_LOAD;
    }
    entry.section->reloc_count = entry.reloc_count;
    if (entry.reloc_count) entry.section->flags |= SEC_RELOC;
    entry.reloc_count = 0;
    p->section_symbols++;
    p->string_length += strlen(entry.section->name) + 1;
  }
  p->symbol_count += p->section_symbols;
  if (p->symbol_count) {
    p->symbols = static_cast<kob_symbol *>(kob_zalloc_array(handle, p->symbol_count, sizeof(kob_symbol)));
    p->strings = static_cast<char *>(kob_alloc(handle, p->string_length));
    if (!p->symbols || !p->strings) return false;
    kob_symbol *symbol = p->symbols + p->referenced_count + p->defined_count;
    for (unsigned s = 0; s < SECTION_COUNT; s++) {
      if (!p->sections[s].section) continue;
      symbol->owner = handle;
      symbol->name = p->sections[s].section->name;
      symbol->flags = SYM_LOCAL;
      symbol->section = p->sections[s].section;
      symbol++;
    }
    handle->flags |= HAS_SYMS;
  }
  return true;
}

// Puts a section's runs in offset order without overlaps.  Records may
// come in any order and store over what earlier ones stored; a later byte
// wins, as when the code is written into one buffer in file order.
bool order_runs(kob *handle, versados_section_entry &entry) {
  bool ordered = true;
  for (unsigned i = 1; i < entry.run_count && ordered; i++)
    ordered = entry.runs[i].start >= static_cast<uint64_t>(entry.runs[i - 1].start) + entry.runs[i - 1].length;
  if (ordered) return true;
  // Each run in file order paints its range over what is there: the pieces
  // it covers go, those it cuts keep their outer parts.
  struct piece {
    uint64_t end;
    const uint8_t *bytes;
  };
  std::map<uint64_t, piece> pieces;
  for (unsigned i = 0; i < entry.run_count; i++) {
    const versados_run &r = entry.runs[i];
    const uint64_t start = r.start, end = start + r.length;
    auto it = pieces.lower_bound(start);
    if (it != pieces.begin()) {
      auto before = std::prev(it);
      if (before->second.end > start) {
        if (before->second.end > end)
          pieces[end] = {before->second.end, before->second.bytes + (end - before->first)};
        before->second.end = start;
      }
    }
    while (it != pieces.end() && it->first < end) {
      if (it->second.end > end) pieces[end] = {it->second.end, it->second.bytes + (end - it->first)};
      it = pieces.erase(it);
    }
    pieces[start] = {end, r.bytes};
  }
  auto *runs = static_cast<versados_run *>(kob_alloc_array(handle, pieces.size(), sizeof(versados_run)));
  if (!runs) return false;
  unsigned n = 0;
  for (const auto &[start, p] : pieces)
    runs[n++] = {static_cast<kob_size>(start), static_cast<kob_size>(p.end - start), p.bytes};
  entry.runs = runs;
  entry.run_count = n;
  return true;
}

bool second_pass(kob *handle) {
  versados_private *p = versados_data(handle);
  if (p->second_pass_done) return true;
  if (kob_seek(handle, 0, SEEK_SET) != 0) return false;
  p->next_reference_id = FIRST_REFERENCE_ID;
  p->string_used = 0;
  for (versados_section_entry &entry : p->sections) {
    entry.position = 0;
    entry.in_run = false;
    entry.run_count = 0;
    entry.stored_count = 0;
    entry.reloc_count = 0;
  }
  uint8_t record[256];
  unsigned length;
  for (;;) {
    if (!read_record(handle, record, &length)) {
      _kob_set_read_error(KOB_ERR_FILE_TRUNCATED);
      return false;
    }
    if (length == 0) continue;
    if (record[0] == '2' && !process_esd(handle, record + 1, length - 1, true)) return false;
    if (record[0] == '3' && !process_otr(handle, record + 1, length - 1, true)) return false;
    if (record[0] == '4') break;
  }
  for (versados_section_entry &entry : p->sections)
    if (entry.section && !order_runs(handle, entry)) return false;
  p->second_pass_done = true;
  return true;
}

const kob_target *versados_recognise(kob *handle) {
  uint8_t record[256];
  unsigned length;
  if (!read_record(handle, record, &length)) {
    _kob_set_read_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  if (length < 13 || record[0] != '1' || record[12] > 10) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  void *saved_private = handle->private_data;
  uint32_t saved_flags = handle->flags;
  void *mark = kob_alloc(handle, 1);
  if (!mark) return nullptr;
  auto *p = static_cast<versados_private *>(kob_alloc_zeroed(handle, sizeof(versados_private)));
  if (!p) return nullptr;
  p->guard = 0x12345678;
  handle->private_data = p;
  if (kob_seek(handle, 0, SEEK_SET) != 0 || !first_pass(handle)) {
    kob_release_from(handle, mark);
    handle->private_data = saved_private;
    handle->flags = saved_flags;
    return nullptr;
  }
  return &versados_vec;
}

bool versados_init_format(kob *handle) {
  if (!handle->private_data) {
    auto *p = static_cast<versados_private *>(kob_alloc_zeroed(handle, sizeof(versados_private)));
    if (!p) return false;
    p->guard = 0x12345678;
    handle->private_data = p;
  }
  kob_generic_set_architecture(handle, KOB_ARCH_M68K, 0);
  return true;
}

bool versados_read_section_contents(kob *handle, kob_section *section, void *buffer,
                                    kob_file_pos offset, kob_size count) {
  if (!second_pass(handle)) return false;
  unsigned number = static_cast<unsigned>(section->format_index);
  if (number >= SECTION_COUNT) return false;
  const versados_section_entry &entry = versados_data(handle)->sections[number];
  if (offset < 0 || static_cast<uint64_t>(offset) + count > section->size) {
    kob_set_error(KOB_ERR_BAD_VALUE);
    return false;
  }
  // The run at or before the first offset, by binary search; then the
  // runs in order, zeros between them.
  auto *out = static_cast<uint8_t *>(buffer);
  memset(out, 0, count);
  const uint64_t first = static_cast<uint64_t>(offset), last = first + count;
  unsigned low = 0, high = entry.run_count;
  while (low < high) {
    const unsigned mid = low + (high - low) / 2;
    if (entry.runs[mid].start <= first)
      low = mid + 1;
    else
      high = mid;
  }
  for (unsigned i = low ? low - 1 : 0; i < entry.run_count && entry.runs[i].start < last; i++) {
    const versados_run &r = entry.runs[i];
    const uint64_t from = std::max<uint64_t>(r.start, first);
    const uint64_t to = std::min<uint64_t>(static_cast<uint64_t>(r.start) + r.length, last);
    if (from < to) memcpy(out + (from - first), r.bytes + (from - r.start), to - from);
  }
  return true;
}

int32_t versados_symtab_size(kob *handle) {
  return static_cast<int32_t>(sizeof(kob_symbol *) * (versados_data(handle)->symbol_count + 1));
}

int32_t versados_read_symtab(kob *handle, kob_symbol **out) {
  if (!second_pass(handle)) return -1;
  versados_private *p = versados_data(handle);
  for (unsigned i = 0; i < p->symbol_count; i++) out[i] = &p->symbols[i];
  out[p->symbol_count] = nullptr;
  return static_cast<int32_t>(p->symbol_count);
}

int32_t versados_reloc_table_size(kob *, kob_section *section) {
  return static_cast<int32_t>(sizeof(kob_reloc *) * (section->reloc_count + 1));
}

int32_t versados_read_relocs(kob *handle, kob_section *section, kob_reloc **out,
                             kob_symbol **symbols) {
  if (!second_pass(handle)) return -1;
  unsigned number = static_cast<unsigned>(section->format_index);
  if (number >= SECTION_COUNT) return -1;
  versados_private *p = versados_data(handle);
  versados_section_entry &entry = p->sections[number];
  if (!entry.relocs_translated) {
    for (unsigned i = 0; i < entry.reloc_count; i++) {
      unsigned id = entry.raw_ids[i];
      kob_reloc &reloc = entry.relocs[i];
      if (id == 0) {
        reloc.symbol_ref = kob_abs_section.symbol_slot;
      } else if (id <= SECTION_COUNT && p->sections[id - 1].section) {
        reloc.symbol_ref = p->sections[id - 1].section->symbol_slot;
      } else if (id >= FIRST_REFERENCE_ID && id - FIRST_REFERENCE_ID < p->referenced_count &&
                 symbols) {
        reloc.symbol_ref = &symbols[id - FIRST_REFERENCE_ID];
      } else {
        // An id that names nothing: the relocation is kept against the
        // absolute section rather than a symbol that does not exist.
        reloc.symbol_ref = kob_abs_section.symbol_slot;
      }
    }
    entry.relocs_translated = true;
  }
  for (unsigned i = 0; i < entry.reloc_count; i++) out[i] = &entry.relocs[i];
  out[entry.reloc_count] = nullptr;
  return static_cast<int32_t>(entry.reloc_count);
}

}  // namespace

extern constinit const kob_target versados_vec = [] {
  kob_target t = kob_target_template("versados", KOB_FLAVOUR_VERSADOS);
  t.byte_order = KOB_ENDIAN_BIG;
  t.header_byte_order = KOB_ENDIAN_BIG;
  t.recognise[KOB_FORMAT_OBJECT] = versados_recognise;
  t.init_format[KOB_FORMAT_OBJECT] = versados_init_format;
  t.read_section_contents = versados_read_section_contents;
  t.symtab_size = versados_symtab_size;
  t.read_symtab = versados_read_symtab;
  t.print_symbol = kob_print_symbol_with_section;
  t.symbol_info = kob_generic_symbol_info;
  t.reloc_table_size = versados_reloc_table_size;
  t.read_relocs = versados_read_relocs;
  t.set_architecture = kob_generic_set_architecture;
  return t;
}();
