// DWARF 2 line and function lookup.
//
// The debug-info sections are read once into one buffer; compilation units
// are parsed from it lazily, only as far as needed to answer a lookup.  A
// unit's line program and its functions are decoded on its first lookup and
// turned into sorted tables, so every later lookup is a binary search.
//
// Every length, offset and count in the sections is checked against the
// buffer it points into: a corrupt unit or line program gives a "Dwarf
// Error:" diagnostic or no line information, never a read outside the data.
#include "kob/dwarf2.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <queue>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kob/internal.h"

namespace {

enum : unsigned {
  DW_TAG_entry_point = 0x03,
  DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_subprogram = 0x2e,
};

enum : unsigned {
  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_comp_dir = 0x1b,
  DW_AT_abstract_origin = 0x31,
  DW_AT_specification = 0x47,
  DW_AT_ranges = 0x55,
  DW_AT_call_file = 0x58,
  DW_AT_call_line = 0x59,
  DW_AT_MIPS_linkage_name = 0x2007,
};

enum : unsigned {
  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16,
};

enum : unsigned {
  DW_LNS_extended_op = 0,
  DW_LNS_copy = 1,
  DW_LNS_advance_pc = 2,
  DW_LNS_advance_line = 3,
  DW_LNS_set_file = 4,
  DW_LNS_set_column = 5,
  DW_LNS_negate_stmt = 6,
  DW_LNS_set_basic_block = 7,
  DW_LNS_const_add_pc = 8,
  DW_LNS_fixed_advance_pc = 9,
};

enum : unsigned {
  DW_LNE_end_sequence = 1,
  DW_LNE_set_address = 2,
  DW_LNE_define_file = 3,
};

// Range chains are searched this far for a neighbour to extend; beyond it a
// new range is added, which covers the same addresses.
constexpr unsigned RANGE_MERGE_SEARCH = 64;
// DW_AT_specification chains are followed this deep.
constexpr unsigned ORIGIN_DEPTH_LIMIT = 32;
// Reads that one record named by many others can repeat (a range list, a
// line program, an abbreviation table or an abstract origin read again for
// every unit or function that names it, and attributes whose unknown form
// takes no bytes) draw on an allowance of this much, plus so much per byte
// of the debugging sections loaded.  Real files read each such byte about
// once; a hostile one that names one record a million times runs out, and
// its further reads of that kind give nothing.
constexpr uint64_t WORK_ALLOWANCE_BASE = uint64_t(1) << 20;
constexpr uint64_t WORK_ALLOWANCE_PER_BYTE = 8;

const char dwarf_unknown_file[] = "<unknown>";

// A growable array on the handle's pool (grown by doubling; the old block
// stays on the pool until the handle closes).
template <typename T>
struct pool_vec {
  T *data;
  uint32_t size;
  uint32_t capacity;

  bool push(kob *handle, const T &value) {
    if (size == capacity) {
      if (capacity > UINT32_MAX / 2) return false;
      uint32_t grown = capacity ? 2 * capacity : 8;
      T *fresh = static_cast<T *>(kob_alloc_array(handle, grown, sizeof(T)));
      if (!fresh) return false;
      if (size) std::memcpy(static_cast<void *>(fresh), data, size_t(size) * sizeof(T));
      data = fresh;
      capacity = grown;
    }
    data[size++] = value;
    return true;
  }
};

}  // namespace

struct dwarf_range {
  kob_vma low;
  kob_vma high;  // exclusive; 0 marks an empty range
  dwarf_range *next;
};

struct dwarf_attr_spec {
  unsigned name;
  unsigned form;
};

struct dwarf_abbrev {
  unsigned number;
  unsigned tag;
  bool has_children;
  pool_vec<dwarf_attr_spec> attrs;
};

// One unit's abbreviations, sorted by number so that finding one costs
// O(log n) whatever the numbers are.
struct dwarf_abbrev_table {
  uint64_t offset;
  dwarf_abbrev **sorted;
  uint32_t count;
  dwarf_abbrev_table *next;  // in its bucket of dwarf_state::abbrev_tables
};

struct dwarf_function {
  unsigned tag;
  unsigned level;
  const char *name;
  dwarf_range ranges;
  const char *call_file;
  unsigned call_line;
  dwarf_function *caller;  // the nearest earlier function of a lower level
  dwarf_function *next;    // the unit's list, most recently scanned first
  kob_vma lowest_start;
};

struct dwarf_file_entry {
  const char *name;
  kob_vma directory;
  kob_vma time;
  kob_vma length;
  const char *joined;  // made on first use
};

struct dwarf_line_row {
  kob_vma address;
  const char *file;  // null when the program's current file name was empty
  unsigned line;
  unsigned column;
  bool end_sequence;
};

struct dwarf_line_table {
  const char *comp_dir;
  pool_vec<const char *> directories;
  pool_vec<dwarf_file_entry> files;
  dwarf_line_row *rows;  // sorted by address; equal addresses in program order
  uint32_t row_count;
};

// The function whose range is the smallest containing each address from
// `start` up to the next segment's start.
struct dwarf_function_segment {
  kob_vma start;
  dwarf_function *function;
};

struct dwarf_unit {
  dwarf_range ranges;
  const char *name;
  dwarf_abbrev_table *abbrevs;
  bool failed;
  bool prepared;
  bool pending;  // its ranges changed since the unit index was built
  bool has_line_program;
  uint64_t line_offset;
  const char *comp_dir;
  const uint8_t *header_start;
  const uint8_t *first_child;
  const uint8_t *end;
  dwarf_line_table *line_table;
  dwarf_function *functions;
  dwarf_function_segment *function_segments;
  uint32_t function_segment_count;
  dwarf_state *state;
  unsigned address_size;
  unsigned offset_size;
  kob_vma base_address;
  uint32_t sequence;  // order of reading; the list and the index prefer later units
  dwarf_unit *next;
};

struct dwarf_unit_segment {
  kob_vma start;
  dwarf_unit *unit;
};

struct dwarf_section_data {
  const uint8_t *data;
  kob_size size;
  bool tried;
  bool missing;
};

struct dwarf_state {
  kob *handle;
  kob_symbol **symbols;
  const uint8_t *info;  // null: no debug-info section
  const uint8_t *info_pos;
  const uint8_t *info_end;
  dwarf_section_data abbrev, line, str, ranges;
  // The abbreviation tables read so far, hashed by offset; the buckets grow
  // with the count.
  dwarf_abbrev_table **abbrev_tables;
  uint32_t abbrev_table_buckets;  // a power of two, or 0 before the first
  uint32_t abbrev_table_count;
  dwarf_unit *units;  // most recently read first
  uint32_t unit_count;
  dwarf_function *inline_chain;
  uint64_t work_left;  // see WORK_ALLOWANCE_BASE

  // Which unit contains an address: segments built from the ranges of the
  // units read so far, plus the units changed since (checked one by one
  // until rebuilding pays off).
  dwarf_unit_segment *unit_segments;
  uint32_t unit_segment_count;
  uint32_t unit_segment_capacity;
  pool_vec<dwarf_unit *> pending;
  uint64_t index_work;
  uint64_t index_cost;
  bool index_unusable;
};

namespace {

// ---- reading bytes -------------------------------------------------------

// Reads numbers in the target's data byte order from [p, end).  A read that
// would pass the end sets `bad`, moves to the end and yields 0.
struct dwarf_reader {
  const kob_target *target;
  const uint8_t *p;
  const uint8_t *end;
  bool bad = false;

  bool have(uint64_t count) {
    if (bad || uint64_t(end - p) < count) {
      bad = true;
      p = end;
      return false;
    }
    return true;
  }
  unsigned u8() { return have(1) ? *p++ : 0; }
  kob_vma u16() {
    if (!have(2)) return 0;
    kob_vma v = target->get_data16(p);
    p += 2;
    return v;
  }
  kob_vma u32() {
    if (!have(4)) return 0;
    kob_vma v = target->get_data32(p);
    p += 4;
    return v;
  }
  uint64_t u64() {
    if (!have(8)) return 0;
    uint64_t v = target->get_data64(p);
    p += 8;
    return v;
  }
  uint64_t offset(unsigned size) { return size == 8 ? u64() : u32(); }
  kob_vma address(unsigned size) {
    switch (size) {
      case 2:
        return u16();
      case 4:
        return u32();
      default:
        KOB_INTERNAL_ERROR("read_address");
    }
  }
  // LEB128 as the library reads it: groups beyond bit 31 are dropped.
  kob_vma uleb() {
    kob_vma result = 0;
    unsigned shift = 0;
    for (;;) {
      if (!have(1)) return result;
      uint8_t byte = *p++;
      if (shift < 32) {
        result |= kob_vma(byte & 0x7f) << shift;
        shift += 7;
      }
      if (!(byte & 0x80)) return result;
    }
  }
  kob_signed_vma sleb() {
    kob_vma result = 0;
    unsigned shift = 0;
    for (;;) {
      if (!have(1)) return kob_signed_vma(result);
      uint8_t byte = *p++;
      if (shift < 32) {
        result |= kob_vma(byte & 0x7f) << shift;
        shift += 7;
      }
      if (!(byte & 0x80)) {
        if (shift < 32 && (byte & 0x40)) result |= ~kob_vma(0) << shift;
        return kob_signed_vma(result);
      }
    }
  }
  // A NUL-terminated string in place.
  const char *cstring() {
    if (bad) return "";
    const void *nul = std::memchr(p, 0, size_t(end - p));
    if (!nul) {
      bad = true;
      p = end;
      return "";
    }
    const char *s = reinterpret_cast<const char *>(p);
    p = static_cast<const uint8_t *>(nul) + 1;
    return s;
  }
};

dwarf_reader dwarf_reader_at(const dwarf_state *state, const uint8_t *p, const uint8_t *end) {
  return dwarf_reader{state->handle->target, p, end};
}

void dwarf_error(const char *message) {
  kob_diagnostic(message);
  kob_set_error(KOB_ERR_BAD_VALUE);
}

// Draws `work` from the allowance; false (and the allowance spent) when
// too little is left.
bool dwarf_spend(dwarf_state *state, uint64_t work) {
  if (work > state->work_left) {
    state->work_left = 0;
    return false;
  }
  state->work_left -= work;
  return true;
}

bool dwarf_is_absolute(const char *name) {
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

// ---- section contents ----------------------------------------------------

kob_size dwarf_buffer_size(const kob_section *section) {
  return std::max(section->size, section->raw_size);
}

// False for a section read verbatim from the file that claims more bytes
// than the file holds, so that no buffer is sized by such a claim.
bool dwarf_section_fits_file(kob *handle, const kob_section *section) {
  if (!(section->flags & SEC_CONTENTS) || (section->flags & SEC_IN_MEMORY) ||
      handle->target->read_section_contents != kob_generic_get_section_contents)
    return true;
  uint64_t file_size = kob_file_size(handle);
  uint64_t at = uint64_t(section->contents_pos);
  if (file_size == 0 || (at <= file_size && dwarf_buffer_size(section) <= file_size - at))
    return true;
  kob_set_error(KOB_ERR_FILE_TRUNCATED);
  return false;
}

// A debugging section's contents, relocated when it has relocations, read
// into `buffer` (room for the larger of size and raw_size); null when they
// cannot be had.
const uint8_t *dwarf_section_contents(kob *handle, kob_section *section, uint8_t *buffer,
                                      kob_symbol **symbols) {
  kob_size size = kob_section_read_size(section);
  if (!(section->flags & SEC_RELOC))
    return kob_read_section(handle, section, buffer, 0, size) ? buffer : nullptr;
  uint8_t *done = kob_relocated_debug_contents(handle, section, buffer, symbols);
  if (done && done != buffer) std::memcpy(buffer, done, size);
  return done ? buffer : nullptr;
}

// Loads a section on first need; false when it is missing or unreadable.
bool dwarf_load(dwarf_state *state, dwarf_section_data *data, const char *name, bool relocated) {
  if (!data->tried) {
    data->tried = true;
    kob *handle = state->handle;
    kob_section *section = kob_section_named(handle, name);
    if (!section) {
      data->missing = true;
      return false;
    }
    if (!dwarf_section_fits_file(handle, section)) return false;
    // One spare NUL byte so that strings at the end stay terminated.
    auto *buffer =
        static_cast<uint8_t *>(kob_alloc_zeroed(handle, size_t(dwarf_buffer_size(section)) + 1));
    if (!buffer) return false;
    const uint8_t *contents =
        relocated ? dwarf_section_contents(handle, section, buffer, state->symbols)
                  : (kob_read_section(handle, section, buffer, 0, kob_section_read_size(section))
                         ? buffer
                         : nullptr);
    if (contents) {
      data->data = contents;
      data->size = kob_section_read_size(section);
      state->work_left += WORK_ALLOWANCE_PER_BYTE * data->size;
    }
  }
  return data->data != nullptr;
}

// Concatenates the debug-info sections into one buffer.
void dwarf_read_info(kob *handle, dwarf_state *state) {
  std::vector<kob_section *> sections;
  for (kob_section *s = handle->sections; s; s = s->next)
    if (s->name && (std::strcmp(s->name, ".debug_info") == 0 ||
                    std::strncmp(s->name, ".zeb.linkonce.wi.", 17) == 0))
      sections.push_back(s);
  if (sections.empty()) return;
  // A section that claims more than the file holds gives no bytes (and the
  // check below reports the shortfall).
  uint64_t expected = 0, total = 0, slack = 0;
  std::vector<bool> readable;
  for (kob_section *s : sections) {
    expected += kob_section_read_size(s);
    readable.push_back(dwarf_section_fits_file(handle, s));
    if (!readable.back()) continue;
    total += kob_section_read_size(s);
    slack = std::max<uint64_t>(slack, dwarf_buffer_size(s) - kob_section_read_size(s));
  }
  if (total + slack >= SIZE_MAX / 2) return;
  // Each section is read at its place; the slack lets the reading of a
  // section whose size exceeds its file size stay inside the buffer.
  auto *buffer = static_cast<uint8_t *>(kob_alloc_zeroed(handle, size_t(total + slack) + 1));
  if (!buffer) return;
  uint64_t used = 0;
  for (size_t i = 0; i < sections.size(); i++) {
    kob_size size = kob_section_read_size(sections[i]);
    if (size == 0 || !readable[i]) continue;
    if (dwarf_section_contents(handle, sections[i], buffer + used, state->symbols)) used += size;
  }
  KOB_CHECK(used == expected);
  state->info = buffer;
  state->info_pos = buffer;
  state->info_end = buffer + used;
  state->work_left += WORK_ALLOWANCE_PER_BYTE * used;
}

// ---- ranges --------------------------------------------------------------

bool dwarf_add_range(kob *handle, dwarf_range *first, kob_vma low, kob_vma high) {
  if (first->high == 0) {
    first->low = low;
    first->high = high;
    return true;
  }
  unsigned searched = 0;
  for (dwarf_range *r = first; r && searched < RANGE_MERGE_SEARCH; r = r->next, searched++) {
    if (r->high == low) {
      r->high = high;
      return true;
    }
    if (r->low == high) {
      r->low = low;
      return true;
    }
  }
  auto *fresh = static_cast<dwarf_range *>(kob_alloc(handle, sizeof(dwarf_range)));
  if (!fresh) return false;
  *fresh = {low, high, first->next};
  first->next = fresh;
  return true;
}

bool dwarf_ranges_contain(const dwarf_range *r, kob_vma address) {
  for (; r; r = r->next)
    if (r->low <= address && address < r->high) return true;
  return false;
}

void dwarf_unit_changed(dwarf_unit *unit) {
  if (unit->pending) return;
  dwarf_state *state = unit->state;
  unit->pending = true;
  if (!state->pending.push(state->handle, unit)) state->index_unusable = true;
}

void dwarf_add_unit_range(dwarf_unit *unit, kob_vma low, kob_vma high) {
  dwarf_add_range(unit->state->handle, &unit->ranges, low, high);
  dwarf_unit_changed(unit);
}

// Reads the range list at `offset` into `ranges`.
void dwarf_read_range_list(dwarf_unit *unit, dwarf_range *ranges, uint64_t offset) {
  dwarf_state *state = unit->state;
  if (!dwarf_load(state, &state->ranges, ".debug_ranges", true)) {
    if (state->ranges.missing) dwarf_error(_("Dwarf Error: Can't find .debug_ranges section."));
    return;
  }
  if (offset >= state->ranges.size) return;
  dwarf_reader r =
      dwarf_reader_at(state, state->ranges.data + offset, state->ranges.data + state->ranges.size);
  // Entries are addresses of the unit's size; the largest address selects a
  // new base.
  const unsigned size = unit->address_size;
  const kob_vma largest = size == 4 ? 0xffffffffu : 0xffffu;
  kob_vma base = unit->base_address;
  while (r.have(2 * size) && dwarf_spend(state, 2 * size)) {
    kob_vma low = r.address(size);
    kob_vma high = r.address(size);
    if (low == 0 && high == 0) break;
    if (low == largest && high != largest) {
      base = high;
      continue;
    }
    dwarf_add_range(state->handle, ranges, base + low, base + high);
  }
}

// ---- abbreviations -------------------------------------------------------

dwarf_abbrev *dwarf_find_abbrev(const dwarf_abbrev_table *table, unsigned number) {
  // Numbers usually run 1, 2, 3 ...
  if (number - 1 < table->count && table->sorted[number - 1]->number == number)
    return table->sorted[number - 1];
  dwarf_abbrev **end = table->sorted + table->count;
  dwarf_abbrev **at = std::lower_bound(
      table->sorted, end, number, [](const dwarf_abbrev *a, unsigned n) { return a->number < n; });
  return at != end && (*at)->number == number ? *at : nullptr;
}

size_t dwarf_abbrev_bucket(uint64_t offset, uint32_t buckets) {
  return size_t((offset * 0x9e3779b97f4a7c15u) >> 32) & (buckets - 1);
}

// Files the table under its offset, growing the buckets as tables come.
bool dwarf_keep_abbrevs(dwarf_state *state, dwarf_abbrev_table *table) {
  if (state->abbrev_table_count >= 2 * state->abbrev_table_buckets) {
    if (state->abbrev_table_buckets > UINT32_MAX / 4) return false;
    uint32_t buckets = state->abbrev_table_buckets ? 2 * state->abbrev_table_buckets : 64;
    auto **fresh = static_cast<dwarf_abbrev_table **>(
        kob_zalloc_array(state->handle, buckets, sizeof(dwarf_abbrev_table *)));
    if (!fresh) return false;
    for (uint32_t b = 0; b < state->abbrev_table_buckets; b++) {
      for (dwarf_abbrev_table *t = state->abbrev_tables[b], *next; t; t = next) {
        next = t->next;
        dwarf_abbrev_table **slot = &fresh[dwarf_abbrev_bucket(t->offset, buckets)];
        t->next = *slot;
        *slot = t;
      }
    }
    state->abbrev_tables = fresh;
    state->abbrev_table_buckets = buckets;
  }
  dwarf_abbrev_table **slot =
      &state->abbrev_tables[dwarf_abbrev_bucket(table->offset, state->abbrev_table_buckets)];
  table->next = *slot;
  *slot = table;
  state->abbrev_table_count++;
  return true;
}

// The abbreviation table at `offset` of ".debug_abbrev" (already loaded and
// checked); units that share an offset share the table.  Null when memory
// runs out.
dwarf_abbrev_table *dwarf_read_abbrevs(dwarf_state *state, uint64_t offset) {
  kob *handle = state->handle;
  if (state->abbrev_table_buckets) {
    for (dwarf_abbrev_table *t =
             state->abbrev_tables[dwarf_abbrev_bucket(offset, state->abbrev_table_buckets)];
         t; t = t->next)
      if (t->offset == offset) return t;
  }
  auto *table =
      static_cast<dwarf_abbrev_table *>(kob_alloc_zeroed(handle, sizeof(dwarf_abbrev_table)));
  if (!table) return nullptr;
  table->offset = offset;
  dwarf_reader r =
      dwarf_reader_at(state, state->abbrev.data + offset, state->abbrev.data + state->abbrev.size);
  std::vector<dwarf_abbrev *> abbrevs;
  std::unordered_set<unsigned> numbers;
  const uint8_t *from = r.p;
  unsigned number = r.uleb();
  while (number != 0 && !r.bad) {
    auto *abbrev = static_cast<dwarf_abbrev *>(kob_alloc_zeroed(handle, sizeof(dwarf_abbrev)));
    if (!abbrev) return nullptr;
    abbrev->number = number;
    abbrev->tag = r.uleb();
    abbrev->has_children = r.u8() != 0;
    for (;;) {
      unsigned name = r.uleb();
      unsigned form = r.uleb();
      if (r.bad || name == 0) break;
      if (!abbrev->attrs.push(handle, {name, form})) return nullptr;
    }
    if (r.bad) break;  // a truncated last abbreviation is dropped
    if (!dwarf_spend(state, uint64_t(r.p - from))) return nullptr;
    from = r.p;
    abbrevs.push_back(abbrev);
    numbers.insert(number);
    if (r.p >= r.end) break;
    number = r.uleb();
    if (numbers.count(number)) break;  // the start of another unit's table
  }
  std::sort(abbrevs.begin(), abbrevs.end(),
            [](const dwarf_abbrev *a, const dwarf_abbrev *b) { return a->number < b->number; });
  table->count = uint32_t(abbrevs.size());
  table->sorted =
      static_cast<dwarf_abbrev **>(kob_alloc_array(handle, abbrevs.size() + 1, sizeof(dwarf_abbrev *)));
  if (!table->sorted) return nullptr;
  std::copy(abbrevs.begin(), abbrevs.end(), table->sorted);
  if (!dwarf_keep_abbrevs(state, table)) return nullptr;
  return table;
}

// ---- attribute values ----------------------------------------------------

struct dwarf_attr_value {
  enum { NONE, NUMBER, STRING, BLOCK } kind;
  uint64_t number;
  const char *string;  // null for an empty string
  const uint8_t *block;
  uint64_t block_length;
};

const char *dwarf_strp(dwarf_unit *unit, uint64_t offset) {
  dwarf_state *state = unit->state;
  if (!dwarf_load(state, &state->str, ".debug_str", false)) {
    if (state->str.missing) dwarf_error(_("Dwarf Error: Can't find .debug_str section."));
    return nullptr;
  }
  if (offset >= state->str.size || offset > 0xffffffffu) {
    kob_diagnostic(_("Dwarf Error: DW_FORM_strp offset (%lu) greater than or equal to .debug_str "
                     "size (%lu)."),
                   static_cast<unsigned long>(offset), static_cast<unsigned long>(state->str.size));
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  // The loaded copy has a NUL byte past its end.
  const char *s = reinterpret_cast<const char *>(state->str.data + offset);
  return *s ? s : nullptr;
}

// Reads one value of `form`; a value cut short by the end of the data sets
// the reader's `bad` flag.
void dwarf_read_attribute(dwarf_attr_value *value, unsigned form, dwarf_unit *unit,
                          dwarf_reader &r) {
  value->kind = dwarf_attr_value::NONE;
  auto number = [&](uint64_t n) {
    value->kind = dwarf_attr_value::NUMBER;
    value->number = n;
  };
  auto block = [&](uint64_t length) {
    if (!r.have(length)) return;
    value->kind = dwarf_attr_value::BLOCK;
    value->block = r.p;
    value->block_length = length;
    r.p += length;
  };
  for (;;) {
    switch (form) {
      case DW_FORM_addr:
      case DW_FORM_ref_addr:
        number(r.address(unit->address_size));
        return;
      case DW_FORM_block2:
        block(r.u16());
        return;
      case DW_FORM_block4:
        block(r.u32());
        return;
      case DW_FORM_block1:
        block(r.u8());
        return;
      case DW_FORM_block:
        block(r.uleb());
        return;
      case DW_FORM_data1:
      case DW_FORM_ref1:
      case DW_FORM_flag:
        number(r.u8());
        return;
      case DW_FORM_data2:
      case DW_FORM_ref2:
        number(r.u16());
        return;
      case DW_FORM_data4:
      case DW_FORM_ref4:
        number(r.u32());
        return;
      case DW_FORM_data8:
      case DW_FORM_ref8:
        number(r.u64());
        return;
      case DW_FORM_string: {
        const char *s = r.cstring();
        value->kind = dwarf_attr_value::STRING;
        value->string = *s ? s : nullptr;
        return;
      }
      case DW_FORM_strp: {
        uint64_t offset = r.offset(unit->offset_size);
        if (r.bad) return;
        value->kind = dwarf_attr_value::STRING;
        value->string = dwarf_strp(unit, offset);
        return;
      }
      case DW_FORM_sdata:
        number(uint64_t(int64_t(r.sleb())));
        return;
      case DW_FORM_udata:
      case DW_FORM_ref_udata:
        number(r.uleb());
        return;
      case DW_FORM_indirect:
        form = r.uleb();
        if (r.bad) return;
        continue;
      default:
        kob_diagnostic(_("Dwarf Error: Invalid or unhandled FORM value: %u."), form);
        kob_set_error(KOB_ERR_BAD_VALUE);
        // Such a value takes no bytes, so one entry can hold any number of
        // them.
        if (!dwarf_spend(unit->state, 1)) r.bad = true;
        return;
    }
  }
}

const char *dwarf_string_of(const dwarf_attr_value &v) {
  return v.kind == dwarf_attr_value::STRING ? v.string : nullptr;
}

// ---- compilation units ---------------------------------------------------

// Parses the header and the first entry of the unit whose length field
// starts at `header_start` and whose body is [body, end).
dwarf_unit *dwarf_parse_unit(dwarf_state *state, const uint8_t *header_start, const uint8_t *body,
                             const uint8_t *end, unsigned offset_size) {
  kob *handle = state->handle;
  dwarf_reader r = dwarf_reader_at(state, body, end);
  unsigned version = r.u16();
  uint64_t abbrev_offset = r.offset(offset_size);
  unsigned address_size = r.u8();
  if (r.bad) {
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  if (version != 2) {
    kob_diagnostic(
        _("Dwarf Error: found dwarf version '%u', this reader only handles version 2 information."),
        version);
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  if (address_size > 4) {
    kob_diagnostic(_("Dwarf Error: found address size '%u', this reader can not handle sizes "
                     "greater than '%u'."),
                   address_size, 4u);
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  if (address_size != 2 && address_size != 4) {
    kob_diagnostic(_("Dwarf Error: found address size '%u', this reader can only handle address "
                     "sizes '2', '4' and '8'."),
                   address_size);
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  if (!dwarf_load(state, &state->abbrev, ".debug_abbrev", true)) {
    if (state->abbrev.missing) dwarf_error(_("Dwarf Error: Can't find .debug_abbrev section."));
    return nullptr;
  }
  if (abbrev_offset >= state->abbrev.size || abbrev_offset > 0xffffffffu) {
    kob_diagnostic(_("Dwarf Error: Abbrev offset (%lu) greater than or equal to .debug_abbrev "
                     "size (%lu)."),
                   static_cast<unsigned long>(abbrev_offset),
                   static_cast<unsigned long>(state->abbrev.size));
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  dwarf_abbrev_table *abbrevs = dwarf_read_abbrevs(state, abbrev_offset);
  if (!abbrevs) return nullptr;
  unsigned number = r.uleb();
  if (r.bad) {
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  if (number == 0) {
    kob_diagnostic(_("Dwarf Error: Bad abbrev number: %u."), number);
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  const dwarf_abbrev *abbrev = dwarf_find_abbrev(abbrevs, number);
  if (!abbrev) {
    kob_diagnostic(_("Dwarf Error: Could not find abbrev number %u."), number);
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }

  auto *unit = static_cast<dwarf_unit *>(kob_alloc_zeroed(handle, sizeof(dwarf_unit)));
  if (!unit) return nullptr;
  unit->abbrevs = abbrevs;
  unit->header_start = header_start;
  unit->end = end;
  unit->state = state;
  unit->address_size = address_size;
  unit->offset_size = offset_size;

  kob_vma low = 0, high = 0;
  bool have_high = false;
  for (uint32_t i = 0; i < abbrev->attrs.size; i++) {
    dwarf_attr_value v;
    dwarf_read_attribute(&v, abbrev->attrs.data[i].form, unit, r);
    if (r.bad) {
      kob_set_error(KOB_ERR_BAD_VALUE);
      return nullptr;
    }
    bool is_number = v.kind == dwarf_attr_value::NUMBER;
    switch (abbrev->attrs.data[i].name) {
      case DW_AT_name:
        unit->name = dwarf_string_of(v);
        break;
      case DW_AT_stmt_list:
        if (is_number) {
          unit->has_line_program = true;
          unit->line_offset = v.number;
        }
        break;
      case DW_AT_low_pc:
        if (is_number) low = unit->base_address = kob_vma(v.number);
        break;
      case DW_AT_high_pc:
        if (is_number) {
          high = kob_vma(v.number);
          have_high = true;
        }
        break;
      case DW_AT_comp_dir: {
        const char *dir = dwarf_string_of(v);
        // "host.:/path" names /path on the host "host.".
        if (dir) {
          const char *colon = std::strchr(dir, ':');
          if (colon && colon != dir && colon[-1] == '.' && colon[1] == '/') dir = colon + 1;
        }
        unit->comp_dir = dir;
        break;
      }
      case DW_AT_ranges:
        if (is_number) dwarf_read_range_list(unit, &unit->ranges, v.number);
        break;
      default:
        break;
    }
  }
  if (have_high) dwarf_add_range(handle, &unit->ranges, low, high);
  unit->first_child = r.p;
  return unit;
}

// ---- the line program ----------------------------------------------------

// The name of file `number` (counted from 1) with its directory.
const char *dwarf_file_name(dwarf_unit *unit, dwarf_line_table *table, kob_vma number) {
  if (number == 0 || number > table->files.size) {
    kob_diagnostic(_("Dwarf Error: mangled line number section (bad file number)."));
    return dwarf_unknown_file;
  }
  dwarf_file_entry &entry = table->files.data[number - 1];
  if (entry.joined) return entry.joined;
  const char *name = entry.name;
  const char *dir = nullptr;
  if (!dwarf_is_absolute(name)) {
    if (entry.directory == 0)
      dir = table->comp_dir;
    else if (entry.directory <= table->directories.size)
      dir = table->directories.data[entry.directory - 1];
  }
  if (!dir) {
    entry.joined = name;
    return name;
  }
  size_t dir_length = std::strlen(dir), name_length = std::strlen(name);
  auto *joined = static_cast<char *>(kob_alloc(unit->state->handle, dir_length + name_length + 2));
  if (!joined) return nullptr;
  std::memcpy(joined, dir, dir_length);
  joined[dir_length] = '/';
  std::memcpy(joined + dir_length + 1, name, name_length + 1);
  entry.joined = joined;
  return joined;
}

bool dwarf_read_file_entry(dwarf_state *state, dwarf_line_table *table, dwarf_reader &r,
                           const char *name) {
  dwarf_file_entry entry{};
  entry.name = name;
  entry.directory = r.uleb();
  entry.time = r.uleb();
  entry.length = r.uleb();
  if (r.bad) return false;
  return table->files.push(state->handle, entry);
}

void dwarf_mangled_lines() { dwarf_error(_("Dwarf Error: mangled line number section.")); }

dwarf_line_table *dwarf_decode_lines(dwarf_unit *unit) {
  dwarf_state *state = unit->state;
  kob *handle = state->handle;
  if (!dwarf_load(state, &state->line, ".debug_line", true)) {
    if (state->line.missing) dwarf_error(_("Dwarf Error: Can't find .debug_line section."));
    return nullptr;
  }
  if (unit->line_offset >= state->line.size) {
    kob_diagnostic(
        _("Dwarf Error: Line offset (%lu) greater than or equal to .debug_line size (%lu)."),
        static_cast<unsigned long>(unit->line_offset),
        static_cast<unsigned long>(state->line.size));
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  auto *table = static_cast<dwarf_line_table *>(kob_alloc_zeroed(handle, sizeof(dwarf_line_table)));
  if (!table) return nullptr;
  table->comp_dir = unit->comp_dir;

  dwarf_reader r = dwarf_reader_at(state, state->line.data + unit->line_offset,
                                   state->line.data + state->line.size);
  uint64_t total_length = r.u32();
  unsigned offset_size = 4;
  if (total_length == 0xffffffffu) {
    total_length = r.u64();
    offset_size = 8;
  }
  if (r.bad) {
    dwarf_mangled_lines();
    return nullptr;
  }
  // A program that claims to run past its section ends with the section.
  if (total_length < uint64_t(r.end - r.p)) r.end = r.p + total_length;
  const uint8_t *const program_end = r.end;
  if (!dwarf_spend(state, uint64_t(program_end - r.p))) return nullptr;

  r.u16();                // version
  r.offset(offset_size);  // header length
  const unsigned min_insn_length = r.u8();
  r.u8();  // default is_stmt
  const int line_base = int8_t(r.u8());
  const unsigned line_range = r.u8();
  const unsigned opcode_base = r.u8();
  const uint8_t *opcode_lengths = r.p;  // of opcodes 1 .. opcode_base - 1
  if (opcode_base > 1) r.have(opcode_base - 1);
  if (r.bad || line_range == 0) {
    dwarf_mangled_lines();
    return nullptr;
  }
  if (opcode_base > 1) r.p += opcode_base - 1;

  for (;;) {
    const char *dir = r.cstring();
    if (r.bad) {
      dwarf_mangled_lines();
      return nullptr;
    }
    if (!*dir) break;
    if (!table->directories.push(handle, dir)) return nullptr;
  }
  for (;;) {
    const char *name = r.cstring();
    if (r.bad) {
      dwarf_mangled_lines();
      return nullptr;
    }
    if (!*name) break;
    if (!dwarf_read_file_entry(state, table, r, name)) {
      if (r.bad) dwarf_mangled_lines();
      return nullptr;
    }
  }

  pool_vec<dwarf_line_row> rows{};
  while (r.p < program_end) {
    kob_vma address = 0;
    const char *file = table->files.size ? dwarf_file_name(unit, table, 1) : nullptr;
    unsigned line = 1, column = 0;
    kob_vma lowest = 0xffffffffu, highest = 0;
    bool end_sequence = false;
    auto add_row = [&](bool end) {
      lowest = std::min(lowest, address);
      highest = std::max(highest, address);
      return rows.push(handle, {address, file && *file ? file : nullptr, line, column, end});
    };
    while (!end_sequence) {
      if (r.p >= program_end) {
        // The program ends inside a sequence.
        dwarf_mangled_lines();
        return nullptr;
      }
      const unsigned op = r.u8();
      bool ok = true;
      if (op >= opcode_base) {
        unsigned adjusted = op - opcode_base;
        address += (adjusted / line_range) * min_insn_length;
        line += unsigned(line_base) + adjusted % line_range;
        ok = add_row(false);
      } else {
        switch (op) {
          case DW_LNS_extended_op: {
            // The length is an unsigned LEB128; the sub-opcode implies it,
            // but a long file name needs more than one byte for it.
            r.uleb();
            const unsigned sub = r.u8();
            if (r.bad) break;
            switch (sub) {
              case DW_LNE_end_sequence:
                end_sequence = true;
                ok = add_row(true);
                dwarf_add_unit_range(unit, lowest, highest);
                break;
              case DW_LNE_set_address:
                address = r.address(unit->address_size);
                break;
              case DW_LNE_define_file: {
                const char *name = r.cstring();
                if (!r.bad) ok = dwarf_read_file_entry(state, table, r, name) || r.bad;
                break;
              }
              default:
                dwarf_mangled_lines();
                return nullptr;
            }
            break;
          }
          case DW_LNS_copy:
            ok = add_row(false);
            break;
          case DW_LNS_advance_pc:
            address += r.uleb() * min_insn_length;
            break;
          case DW_LNS_advance_line:
            line += unsigned(r.sleb());
            break;
          case DW_LNS_set_file:
            file = dwarf_file_name(unit, table, r.uleb());
            break;
          case DW_LNS_set_column:
            column = r.uleb();
            break;
          case DW_LNS_negate_stmt:
          case DW_LNS_set_basic_block:
            break;
          case DW_LNS_const_add_pc:
            address += min_insn_length * ((255 - opcode_base) / line_range);
            break;
          case DW_LNS_fixed_advance_pc:
            address += r.u16();
            break;
          default:
            for (unsigned i = 0; i < opcode_lengths[op - 1] && !r.bad; i++) r.uleb();
            break;
        }
      }
      if (r.bad) {
        dwarf_mangled_lines();
        return nullptr;
      }
      if (!ok) return nullptr;
    }
  }

  // Rows of one address keep their program order; later ones win.
  std::stable_sort(
      rows.data, rows.data + rows.size,
      [](const dwarf_line_row &a, const dwarf_line_row &b) { return a.address < b.address; });
  table->rows = rows.data;
  table->row_count = rows.size;
  return table;
}

// ---- functions -----------------------------------------------------------

bool dwarf_is_function_tag(unsigned tag) {
  return tag == DW_TAG_subprogram || tag == DW_TAG_entry_point || tag == DW_TAG_inlined_subroutine;
}

// The name of the entry at `offset` from the unit's header start, or of the
// entry its DW_AT_specification names.
const char *dwarf_origin_name(dwarf_unit *unit, uint64_t offset, unsigned depth) {
  if (depth > ORIGIN_DEPTH_LIMIT || offset >= uint64_t(unit->end - unit->header_start))
    return nullptr;
  dwarf_reader r = dwarf_reader_at(unit->state, unit->header_start + offset, unit->end);
  unsigned number = r.uleb();
  if (r.bad || number == 0) return nullptr;
  const dwarf_abbrev *abbrev = dwarf_find_abbrev(unit->abbrevs, number);
  if (!abbrev) {
    kob_diagnostic(_("Dwarf Error: Could not find abbrev number %u."), number);
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  for (uint32_t i = 0; i < abbrev->attrs.size; i++) {
    dwarf_attr_value v;
    const uint8_t *before = r.p;
    dwarf_read_attribute(&v, abbrev->attrs.data[i].form, unit, r);
    if (r.bad || !dwarf_spend(unit->state, uint64_t(r.p - before))) return nullptr;
    const char *name = nullptr;
    if (abbrev->attrs.data[i].name == DW_AT_name)
      name = dwarf_string_of(v);
    else if (abbrev->attrs.data[i].name == DW_AT_specification &&
             v.kind == dwarf_attr_value::NUMBER)
      name = dwarf_origin_name(unit, v.number, depth + 1);
    if (name) return name;
  }
  return nullptr;
}

// Collects the unit's functions; false (with a diagnostic) on an unknown
// abbreviation.  An entry cut short by the end of the unit ends the walk.
bool dwarf_scan_functions(dwarf_unit *unit) {
  dwarf_state *state = unit->state;
  kob *handle = state->handle;
  dwarf_reader r = dwarf_reader_at(state, unit->first_child, unit->end);
  // The functions of lower levels seen so far, innermost last: a function's
  // caller is the nearest earlier function of a lower level.
  std::vector<dwarf_function *> enclosing;
  unsigned level = 1;
  while (level > 0 && r.p < r.end) {
    unsigned number = r.uleb();
    if (r.bad) break;
    if (number == 0) {
      level--;
      continue;
    }
    const dwarf_abbrev *abbrev = dwarf_find_abbrev(unit->abbrevs, number);
    if (!abbrev) {
      kob_diagnostic(_("Dwarf Error: Could not find abbrev number %u."), number);
      kob_set_error(KOB_ERR_BAD_VALUE);
      return false;
    }
    dwarf_function *fn = nullptr;
    if (dwarf_is_function_tag(abbrev->tag)) {
      fn = static_cast<dwarf_function *>(kob_alloc_zeroed(handle, sizeof(dwarf_function)));
      if (!fn) return false;
      fn->tag = abbrev->tag;
      fn->level = level;
      fn->next = unit->functions;
      unit->functions = fn;
      while (!enclosing.empty() && enclosing.back()->level >= level) enclosing.pop_back();
      fn->caller = enclosing.empty() ? nullptr : enclosing.back();
      enclosing.push_back(fn);
    }
    kob_vma low = 0, high = 0;
    for (uint32_t i = 0; i < abbrev->attrs.size && !r.bad; i++) {
      dwarf_attr_value v;
      dwarf_read_attribute(&v, abbrev->attrs.data[i].form, unit, r);
      if (!fn || r.bad) continue;
      bool is_number = v.kind == dwarf_attr_value::NUMBER;
      switch (abbrev->attrs.data[i].name) {
        case DW_AT_name:
          if (!fn->name) fn->name = dwarf_string_of(v);
          break;
        case DW_AT_MIPS_linkage_name:
          fn->name = dwarf_string_of(v);
          break;
        case DW_AT_abstract_origin:
          if (is_number) fn->name = dwarf_origin_name(unit, v.number, 0);
          break;
        case DW_AT_low_pc:
          if (is_number) low = kob_vma(v.number);
          break;
        case DW_AT_high_pc:
          if (is_number) high = kob_vma(v.number);
          break;
        case DW_AT_ranges:
          if (is_number) dwarf_read_range_list(unit, &fn->ranges, v.number);
          break;
        case DW_AT_call_file:
          if (is_number) fn->call_file = dwarf_file_name(unit, unit->line_table, kob_vma(v.number));
          break;
        case DW_AT_call_line:
          if (is_number) fn->call_line = unsigned(v.number);
          break;
        default:
          break;
      }
    }
    if (r.bad) break;
    if (fn && high != 0) dwarf_add_range(handle, &fn->ranges, low, high);
    if (abbrev->has_children) level++;
  }
  return true;
}

// Cuts the address space at every range end: each piece holds the payload
// of the best range covering it (the smallest key), or none.  Neighbouring
// pieces with one payload are merged.
template <typename P>
struct dwarf_ranged {
  kob_vma low;
  kob_vma high;
  uint64_t key;
  P *payload;
};

template <typename P>
std::vector<std::pair<kob_vma, P *>> dwarf_build_segments(std::vector<dwarf_ranged<P>> &ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const dwarf_ranged<P> &a, const dwarf_ranged<P> &b) { return a.low < b.low; });
  std::vector<kob_vma> points;
  points.reserve(2 * ranges.size());
  for (const auto &r : ranges) {
    points.push_back(r.low);
    points.push_back(r.high);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());

  auto worse = [&](size_t a, size_t b) { return ranges[a].key > ranges[b].key; };
  std::priority_queue<size_t, std::vector<size_t>, decltype(worse)> active(worse);
  std::vector<std::pair<kob_vma, P *>> segments;
  size_t next = 0;
  for (kob_vma x : points) {
    while (next < ranges.size() && ranges[next].low <= x) active.push(next++);
    // Ranges that ended are dropped once they come to the top.
    while (!active.empty() && ranges[active.top()].high <= x) active.pop();
    P *best = active.empty() ? nullptr : ranges[active.top()].payload;
    if (segments.empty() || segments.back().second != best) segments.emplace_back(x, best);
  }
  return segments;
}

// Copies segments into a pool array, reusing `*out` when it is big enough.
template <typename Segment, typename P>
bool dwarf_store_segments(kob *handle, const std::vector<std::pair<kob_vma, P *>> &segments,
                          Segment **out, uint32_t *count, uint32_t *capacity) {
  if (!*out || segments.size() > *capacity) {
    size_t room = std::max<size_t>(segments.size(), 1);
    auto *fresh = static_cast<Segment *>(kob_alloc_array(handle, room, sizeof(Segment)));
    if (!fresh) return false;
    *out = fresh;
    *capacity = uint32_t(room);
  }
  for (size_t i = 0; i < segments.size(); i++) (*out)[i] = {segments[i].first, segments[i].second};
  *count = uint32_t(segments.size());
  return true;
}

// The function table of a unit: for every address, the function with the
// smallest range containing it (the earlier in the unit's list on a tie).
bool dwarf_index_functions(dwarf_unit *unit) {
  std::vector<dwarf_ranged<dwarf_function>> ranges;
  uint32_t position = 0;
  for (dwarf_function *fn = unit->functions; fn; fn = fn->next, position++) {
    if (fn->ranges.high == 0) continue;
    fn->lowest_start = fn->ranges.low;
    for (const dwarf_range *r = &fn->ranges; r; r = r->next) {
      fn->lowest_start = std::min(fn->lowest_start, r->low);
      if (r->low < r->high)
        ranges.push_back({r->low, r->high, (uint64_t(r->high - r->low) << 32) | position, fn});
    }
  }
  uint32_t capacity = 0;
  return dwarf_store_segments(unit->state->handle, dwarf_build_segments(ranges),
                              &unit->function_segments, &unit->function_segment_count, &capacity);
}

template <typename Segment>
const Segment *dwarf_segment_at(const Segment *segments, uint32_t count, kob_vma address) {
  const Segment *after = std::upper_bound(segments, segments + count, address,
                                          [](kob_vma a, const Segment &s) { return a < s.start; });
  return after == segments ? nullptr : after - 1;
}

dwarf_function *dwarf_function_at(const dwarf_unit *unit, kob_vma address) {
  const dwarf_function_segment *s =
      dwarf_segment_at(unit->function_segments, unit->function_segment_count, address);
  return s ? s->function : nullptr;
}

// ---- the per-unit lookup -------------------------------------------------

void dwarf_fail_unit(dwarf_unit *unit) {
  unit->failed = true;
  dwarf_unit_changed(unit);
}

bool dwarf_prepare_unit(dwarf_unit *unit) {
  if (unit->prepared) return !unit->failed;
  unit->prepared = true;
  if (!unit->has_line_program) {
    dwarf_fail_unit(unit);
    return false;
  }
  unit->line_table = dwarf_decode_lines(unit);
  if (!unit->line_table || (unit->first_child < unit->end && !dwarf_scan_functions(unit)) ||
      !dwarf_index_functions(unit)) {
    dwarf_fail_unit(unit);
    return false;
  }
  return true;
}

bool dwarf_line_at(const dwarf_unit *unit, kob_vma address, const dwarf_function *function,
                   const char **file, unsigned *line) {
  const dwarf_line_table *table = unit->line_table;
  const dwarf_line_row *rows = table->rows;
  const uint32_t n = table->row_count;
  *file = nullptr;
  if (n == 0) return false;
  const dwarf_line_row *last;
  if (address > rows[n - 1].address) {
    last = &rows[n - 1];
  } else {
    const dwarf_line_row *next =
        std::upper_bound(rows, rows + n, address,
                         [](kob_vma a, const dwarf_line_row &row) { return a < row.address; });
    if (next != rows && next != rows + n) {
      const dwarf_line_row *each = next - 1;
      // At a function's first instruction the row that starts the function
      // is the better answer than the one before it.
      const dwarf_line_row *use = each;
      if (function && function->lowest_start > each->address &&
          function->lowest_start <= next->address && address >= function->lowest_start)
        use = next;
      *file = use->file;
      *line = use->line;
      if (!each->end_sequence) return true;
    }
    last = &rows[0];
  }
  if (!*file && function) {
    *file = last->file;
    *line = last->line;
    return true;
  }
  return false;
}

bool dwarf_unit_lookup(dwarf_unit *unit, kob_vma address, const char **file, const char **function,
                       unsigned *line) {
  *file = nullptr;
  *function = nullptr;
  *line = 0;
  if (unit->failed || !dwarf_prepare_unit(unit)) return false;
  dwarf_function *best = dwarf_function_at(unit, address);
  if (best) {
    *function = best->name;
    if (best->tag == DW_TAG_inlined_subroutine) unit->state->inline_chain = best;
  }
  bool line_found = dwarf_line_at(unit, address, best, file, line);
  return best != nullptr || line_found;
}

// ---- which unit holds an address ---------------------------------------

bool dwarf_unit_contains(const dwarf_unit *unit, kob_vma address) {
  return !unit->failed && dwarf_ranges_contain(&unit->ranges, address);
}

dwarf_unit *dwarf_scan_units(dwarf_state *state, kob_vma address) {
  for (dwarf_unit *u = state->units; u; u = u->next)
    if (dwarf_unit_contains(u, address)) return u;
  return nullptr;
}

bool dwarf_rebuild_unit_index(dwarf_state *state) {
  std::vector<dwarf_ranged<dwarf_unit>> ranges;
  for (dwarf_unit *u = state->units; u; u = u->next) {
    if (u->failed) continue;
    for (const dwarf_range *r = &u->ranges; r; r = r->next)
      if (r->low < r->high) ranges.push_back({r->low, r->high, UINT32_MAX - u->sequence, u});
  }
  if (!dwarf_store_segments(state->handle, dwarf_build_segments(ranges), &state->unit_segments,
                            &state->unit_segment_count, &state->unit_segment_capacity))
    return false;
  for (uint32_t i = 0; i < state->pending.size; i++) state->pending.data[i]->pending = false;
  state->pending.size = 0;
  state->index_work = 0;
  state->index_cost = ranges.size() + 16;
  return true;
}

// The first unit of the list (the most recently read) whose ranges contain
// the address.
dwarf_unit *dwarf_find_unit(dwarf_state *state, kob_vma address) {
  if (state->index_unusable) return dwarf_scan_units(state, address);
  if (state->pending.size && state->index_work > 4 * state->index_cost &&
      !dwarf_rebuild_unit_index(state)) {
    state->index_unusable = true;
    return dwarf_scan_units(state, address);
  }
  dwarf_unit *best = nullptr;
  for (uint32_t i = 0; i < state->pending.size; i++) {
    dwarf_unit *u = state->pending.data[i];
    if (dwarf_unit_contains(u, address) && (!best || u->sequence > best->sequence)) best = u;
  }
  state->index_work += state->pending.size;
  const dwarf_unit_segment *s =
      dwarf_segment_at(state->unit_segments, state->unit_segment_count, address);
  if (s && s->unit) {
    if (s->unit->failed) {
      // The segment's next candidate is not known: ask every unit, and
      // rebuild soon.
      state->index_work += state->unit_count + 4 * state->index_cost;
      return dwarf_scan_units(state, address);
    }
    if (!best || s->unit->sequence > best->sequence) best = s->unit;
  }
  return best;
}

void dwarf_clear(const char **file, const char **function, unsigned *line) {
  *file = nullptr;
  *function = nullptr;
  *line = 0;
}

}  // namespace

bool kob_dwarf_lookup_line(kob *handle, kob_section *section, kob_symbol **symbols, kob_vma offset,
                           const char **file, const char **function, unsigned *line,
                           unsigned address_size, dwarf_state **state_slot) {
  dwarf_clear(file, function, line);
  if (address_size == 0) address_size = 4;
  KOB_CHECK(address_size == 4 || address_size == 8);
  const kob_vma address = section->output_section
                              ? section->output_section->vma + section->output_offset + offset
                              : section->vma + offset;

  dwarf_state *state = *state_slot;
  if (!state) {
    state = static_cast<dwarf_state *>(kob_alloc_zeroed(handle, sizeof(dwarf_state)));
    if (!state) return false;
    state->handle = handle;
    state->symbols = symbols;
    state->work_left = WORK_ALLOWANCE_BASE;
    *state_slot = state;
    dwarf_read_info(handle, state);
  }
  if (!state->info) return false;
  state->inline_chain = nullptr;

  if (dwarf_unit *unit = dwarf_find_unit(state, address)) {
    if (dwarf_unit_lookup(unit, address, file, function, line)) return true;
    dwarf_clear(file, function, line);
    return false;
  }

  const kob_target *target = handle->target;
  while (state->info_pos < state->info_end) {
    const uint8_t *start = state->info_pos;
    const uint64_t avail = uint64_t(state->info_end - start);
    if (avail < 4) break;
    uint64_t length = target->get_data32(start);
    unsigned offset_size = 4, header = 4;
    if (length == 0xffffffffu) {
      if (avail < 12) break;
      length = target->get_data64(start + 4);
      offset_size = 8;
      header = 12;
    } else if (length == 0) {
      if (avail < 8) break;
      length = target->get_data32(start + 4);
      offset_size = 8;
      header = 8;
    } else if (address_size == 8) {
      if (avail < 8) break;
      length = target->get_data64(start);
      offset_size = 8;
      header = 8;
    }
    const uint8_t *body = start + header;
    if (length == 0) {
      state->info_pos = body;
      continue;
    }
    const uint8_t *end =
        length < uint64_t(state->info_end - body) ? body + length : state->info_end;
    dwarf_unit *unit = dwarf_parse_unit(state, start, body, end, offset_size);
    state->info_pos = end;
    if (!unit) continue;
    unit->sequence = state->unit_count++;
    unit->next = state->units;
    state->units = unit;
    dwarf_unit_changed(unit);
    if (unit->ranges.high != 0) {
      if (dwarf_ranges_contain(&unit->ranges, address)) {
        if (dwarf_unit_lookup(unit, address, file, function, line)) return true;
        dwarf_clear(file, function, line);
        return false;
      }
    } else if (dwarf_unit_lookup(unit, address, file, function, line)) {
      return true;
    }
  }
  state->info_pos = state->info_end;
  dwarf_clear(file, function, line);
  return false;
}

bool kob_dwarf_inline_caller(kob *, const char **file, const char **function, unsigned *line,
                             dwarf_state **state_slot) {
  dwarf_state *state = *state_slot;
  if (!state) return false;
  const dwarf_function *fn = state->inline_chain;
  if (!fn || fn->tag != DW_TAG_inlined_subroutine || !fn->caller) return false;
  *file = fn->call_file;
  *function = fn->caller->name;
  *line = fn->call_line;
  state->inline_chain = fn->caller;
  return true;
}

// ---- separate debugging files --------------------------------------------

namespace {

constexpr auto debuglink_table = [] {
  struct {
    uint32_t v[256];
  } t{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    t.v[n] = c;
  }
  return t;
}();

const char *debuglink_base_name(const char *path) {
  const char *base = path;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

// The CRC of a whole file, read in 8192-byte chunks.
bool debuglink_file_crc(const char *path, uint32_t *crc) {
  FILE *stream = std::fopen(path, "rb");
  if (!stream) return false;
  uint8_t buffer[8192];
  uint32_t value = 0;
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
    value = kob_debuglink_crc(value, buffer, count);
  bool ok = !std::ferror(stream);
  std::fclose(stream);
  *crc = value;
  return ok;
}

// A candidate is only read when it is an ordinary file, so that a name
// taken from the object cannot make the lookup read a device or wait on a
// pipe.
bool debuglink_matches(const char *path, uint32_t crc) {
  struct stat status;
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  uint32_t file_crc;
  return debuglink_file_crc(path, &file_crc) && file_crc == crc;
}

}  // namespace

uint32_t kob_debuglink_crc(uint32_t crc, const uint8_t *bytes, size_t length) {
  crc = ~crc;
  for (size_t i = 0; i < length; i++) crc = debuglink_table.v[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

char *kob_debuglink_locate(kob *handle, const char *global_directory) {
  if (!global_directory) global_directory = ".";
  const char *filename = kob_filename(handle);
  if (!filename) return nullptr;
  kob_section *section = kob_section_named(handle, ".zeb_debuglink");
  if (!section) return nullptr;
  // Read whole, so that a size the file cannot hold is refused before any
  // memory is set aside for it.
  uint8_t *bytes = nullptr;
  bool read = kob_read_whole_section(handle, section, &bytes);
  std::unique_ptr<uint8_t, decltype(&std::free)> held(bytes, &std::free);
  if (!read || !bytes) return nullptr;
  const kob_size size = kob_section_read_size(section);
  const char *contents = reinterpret_cast<const char *>(bytes);
  size_t name_length = strnlen(contents, size);
  if (name_length == 0 || name_length == size) return nullptr;
  size_t crc_at = (name_length + 4) & ~size_t(3);
  if (crc_at + 4 > size) return nullptr;
  const uint32_t crc = handle->target->get_data32(bytes + crc_at);
  const std::string name(contents, name_length);
  // The section names a file beside the object: a stored name with a
  // directory part could send the lookup anywhere.
  if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return nullptr;

  std::string directory(filename, size_t(debuglink_base_name(filename) - filename));
  std::string global(global_directory);
  std::string candidates[3] = {directory + name, directory + ".debug/" + name, global};
  if (global.size() >= 2 && global.back() != '/' && (directory.empty() || directory[0] != '/'))
    candidates[2] += "/";
  candidates[2] += directory + name;
  for (const std::string &path : candidates)
    if (debuglink_matches(path.c_str(), crc)) return strdup(path.c_str());
  return nullptr;
}

kob_section *kob_debuglink_add_section(kob *output, const char *filename) {
  if (!output || !filename || kob_section_named(output, ".zeb_debuglink")) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return nullptr;
  }
  size_t length = std::strlen(debuglink_base_name(filename));
  if (length > 0xfffffff0u) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return nullptr;
  }
  kob_section *section = kob_make_section_with_flags(
      output, ".zeb_debuglink", SEC_CONTENTS | SEC_READONLY | SEC_DEBUGGING);
  if (!section) return nullptr;
  kob_size size = kob_size(((length + 4) & ~size_t(3)) + 4);
  if (!kob_set_section_size(output, section, size)) return nullptr;
  return section;
}

bool kob_debuglink_fill_section(kob *output, kob_section *section, const char *filename) {
  if (!output || !section || !filename) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  uint32_t crc;
  if (!debuglink_file_crc(filename, &crc)) {
    kob_set_error(KOB_ERR_SYSTEM_CALL);
    return false;
  }
  const char *base = debuglink_base_name(filename);
  size_t length = std::strlen(base);
  size_t crc_at = (length + 4) & ~size_t(3);
  auto *contents = static_cast<uint8_t *>(kob_zmalloc(crc_at + 4));
  if (!contents) return false;
  std::memcpy(contents, base, length);
  output->target->put_data32(crc, contents + crc_at);
  bool ok = kob_set_section_contents(output, section, contents, 0, kob_size(crc_at + 4));
  std::free(contents);
  return ok;
}
