// The pieces of the DWARF line and function lookup that its files share:
// the numbers of the DWARF encoding it reads, the records it builds on the
// handle's pool, the bounded reader of section bytes, and the functions one
// part of the lookup calls in another.
//
//   dwarf_units.cpp      loading the sections; abbreviations, attribute
//                        values and unit headers
//   dwarf_ranges.cpp     address ranges and range lists
//   dwarf_lines.cpp      the line program and its file names
//   dwarf_functions.cpp  functions, inlined chains and the per-unit lookup
//   dwarf_lookup.cpp     which unit holds an address; the entry points
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <queue>
#include <utility>
#include <vector>

#include "kob/byte_cursor.h"
#include "kob/dwarf.h"
#include "kob/internal.h"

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
  DW_AT_linkage_name = 0x6e,
  DW_AT_str_offsets_base = 0x72,
  DW_AT_addr_base = 0x73,
  DW_AT_rnglists_base = 0x74,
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
  // Version 4
  DW_FORM_sec_offset = 0x17,
  DW_FORM_exprloc = 0x18,
  DW_FORM_flag_present = 0x19,
  DW_FORM_ref_sig8 = 0x20,
  // Version 5
  DW_FORM_strx = 0x1a,
  DW_FORM_addrx = 0x1b,
  DW_FORM_ref_sup4 = 0x1c,
  DW_FORM_strp_sup = 0x1d,
  DW_FORM_data16 = 0x1e,
  DW_FORM_line_strp = 0x1f,
  DW_FORM_implicit_const = 0x21,
  DW_FORM_loclistx = 0x22,
  DW_FORM_rnglistx = 0x23,
  DW_FORM_ref_sup8 = 0x24,
  DW_FORM_strx1 = 0x25,
  DW_FORM_strx2 = 0x26,
  DW_FORM_strx3 = 0x27,
  DW_FORM_strx4 = 0x28,
  DW_FORM_addrx1 = 0x29,
  DW_FORM_addrx2 = 0x2a,
  DW_FORM_addrx3 = 0x2b,
  DW_FORM_addrx4 = 0x2c,
};

// Unit types of a version 5 unit header.
enum : unsigned {
  DW_UT_compile = 0x01,
  DW_UT_type = 0x02,
  DW_UT_partial = 0x03,
  DW_UT_skeleton = 0x04,
  DW_UT_split_compile = 0x05,
  DW_UT_split_type = 0x06,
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
  DW_LNE_set_discriminator = 4,
};

// Content types of the directory and file entries of a version 5 line
// program header.
enum : unsigned {
  DW_LNCT_path = 0x1,
  DW_LNCT_directory_index = 0x2,
  DW_LNCT_timestamp = 0x3,
  DW_LNCT_size = 0x4,
  DW_LNCT_MD5 = 0x5,
};

// Entries of a version 5 range list (.debug_rnglists).
enum : unsigned {
  DW_RLE_end_of_list = 0x00,
  DW_RLE_base_addressx = 0x01,
  DW_RLE_startx_endx = 0x02,
  DW_RLE_startx_length = 0x03,
  DW_RLE_offset_pair = 0x04,
  DW_RLE_base_address = 0x05,
  DW_RLE_start_end = 0x06,
  DW_RLE_start_length = 0x07,
};

// Range chains are searched this far for a neighbour to extend; beyond it a
// new range is added, which covers the same addresses.
inline constexpr unsigned RANGE_MERGE_SEARCH = 64;
// DW_AT_specification chains are followed this deep.
inline constexpr unsigned ORIGIN_DEPTH_LIMIT = 32;
// Reads that one record named by many others can repeat (a range list, a
// line program, an abbreviation table or an abstract origin read again for
// every unit or function that names it, and attributes whose unknown form
// takes no bytes) draw on an allowance of this much, plus so much per byte
// of the debugging sections loaded.  Real files read each such byte about
// once; a hostile one that names one record a million times runs out, and
// its further reads of that kind give nothing.
inline constexpr uint64_t WORK_ALLOWANCE_BASE = uint64_t(1) << 20;
inline constexpr uint64_t WORK_ALLOWANCE_PER_BYTE = 8;

inline constexpr char dwarf_unknown_file[] = "<unknown>";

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

struct dwarf_range {
  kob_vma low;
  kob_vma high;  // exclusive; 0 marks an empty range
  dwarf_range *next;
};

struct dwarf_attr_spec {
  unsigned name;
  unsigned form;
  int64_t implicit_const;  // the value of a DW_FORM_implicit_const attribute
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
  unsigned version;  // from 5 on, files and directories count from 0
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
  // The function segment and the row after the last answer (the first row
  // above its address), tried first by the next lookup.
  uint32_t last_segment;
  uint32_t last_row_after;
  dwarf_state *state;
  unsigned version;
  unsigned address_size;
  unsigned offset_size;
  kob_vma base_address;
  // Where the tables of version 5 that the unit's index forms use begin
  // (DW_AT_str_offsets_base, DW_AT_addr_base, DW_AT_rnglists_base); until a
  // unit names them, the first table of each section.
  uint64_t str_offsets_base;
  uint64_t addr_base;
  uint64_t rnglists_base;
  // The start of the unit's debug-info section in the buffer, from which
  // DW_FORM_ref_addr counts.
  const uint8_t *section_start;
  uint32_t sequence;  // order of reading; the list and the index prefer later units
  dwarf_unit *next;
};

// A stretch of addresses, [low, high): high may be one past the last
// address of the space.
struct dwarf_stretch {
  kob_vma low = 0;
  uint64_t high = uint64_t{1} << 32;
  void narrow(kob_vma from, uint64_t to) {
    if (from > low) low = from;
    if (to < high) high = to;
  }
  bool contains(kob_vma address) const { return address >= low && address < high; }
};

// The last answer of a lookup and the addresses around it that give the
// same answer while no unit changes: a disassembly asks for every
// instruction, and several instructions share a row.
struct dwarf_answer {
  bool valid;
  bool found;
  dwarf_stretch same;
  // The section asked about and the address of its start for the lookup.
  const kob_section *section;
  kob_vma section_address;
  const char *file;
  const char *function;
  unsigned line;
  dwarf_function *inline_chain;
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
  // The addresses of the sections for the lookup, by section index, when
  // they differ from the sections' own (dwarf_place_sections); else null.
  kob_vma *placed_vma;
  // Where each debug-info section begins in the buffer, in order.
  const uint8_t **info_sections;
  uint32_t info_section_count;
  dwarf_section_data abbrev, line, str, ranges;
  // The sections of version 5.
  dwarf_section_data str_offsets, addr, rnglists, line_str;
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
  uint32_t last_unit_segment;  // where the last lookup found its unit
  bool index_unusable;
  dwarf_answer last_answer;  // forgotten whenever a unit changes
};

// ---- reading bytes -------------------------------------------------------

// The library's bounded cursor, reading numbers in the target's data byte
// order: a read that would pass the end marks it bad, moves it to the end
// and yields 0.
struct dwarf_reader : byte_cursor {
  const kob_target *target;

  dwarf_reader(const kob_target *data_order, const uint8_t *begin, const uint8_t *stop)
      : byte_cursor(begin, stop), target(data_order) {}

  kob_vma u16() { return byte_cursor::u16(target); }
  kob_vma u32() { return byte_cursor::u32(target); }
  uint64_t u64() { return byte_cursor::u64(target); }
  // Three bytes, for the index forms of version 5.
  kob_vma u24() {
    const uint8_t *at = take(3);
    if (!at) return 0;
    return target->byte_order == KOB_ENDIAN_BIG
               ? kob_vma(at[0]) << 16 | kob_vma(at[1]) << 8 | at[2]
               : kob_vma(at[2]) << 16 | kob_vma(at[1]) << 8 | at[0];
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
  kob_vma uleb() { return uleb128(); }
  kob_signed_vma sleb() { return sleb128(); }
  const char *cstring() { return c_string(); }
};

dwarf_reader dwarf_reader_at(const dwarf_state *state, const uint8_t *p, const uint8_t *end);

// Reports a "Dwarf Error:" message that has no arguments and sets
// KOB_ERR_BAD_VALUE.
void dwarf_error(const char *message);
// Draws `work` from the allowance; false (and the allowance spent) when
// too little is left.
bool dwarf_spend(dwarf_state *state, uint64_t work);
bool dwarf_is_absolute(const char *name);

// ---- sections (dwarf_units.cpp) ------------------------------------------

// Loads a section on first need; false when it is missing or unreadable.
bool dwarf_load(dwarf_state *state, dwarf_section_data *data, const char *name, bool relocated);
// Concatenates the debug-info sections into one buffer.
void dwarf_read_info(kob *handle, dwarf_state *state);
// A relocatable object may hold several code sections that all start at 0
// (a section per function, template or inline function); the addresses of
// its debugging sections then overlap.  Such sections get addresses of
// their own for the lookup, laid one after the other, and the debugging
// sections are relocated against those.
void dwarf_place_sections(kob *handle, dwarf_state *state);
// The address of a section's start for the lookup.
inline kob_vma dwarf_section_address(const dwarf_state *state, const kob_section *section) {
  return state->placed_vma && section->index >= 0 &&
                 unsigned(section->index) < state->handle->section_count
             ? state->placed_vma[section->index]
             : section->vma;
}

// ---- abbreviations and attribute values (dwarf_units.cpp) ----------------

dwarf_abbrev *dwarf_find_abbrev(const dwarf_abbrev_table *table, unsigned number);

// A value as read.  The index forms of version 5 give an index into a
// table of the unit (STRING_INDEX, ADDRESS_INDEX, LIST_INDEX in `number`),
// looked up when the value is used, since the unit's first entry may name
// the table's base after the attribute that uses it.
struct dwarf_attr_value {
  enum { NONE, NUMBER, STRING, BLOCK, STRING_INDEX, ADDRESS_INDEX, LIST_INDEX } kind;
  unsigned form;  // after DW_FORM_indirect
  uint64_t number;
  const char *string;  // null for an empty string
  const uint8_t *block;
  uint64_t block_length;
};

// Reads one value of `form`; a value cut short by the end of the data sets
// the reader's `bad` flag.  `implicit_const` is the abbreviation's value for
// DW_FORM_implicit_const; `offset_size` (0: the unit's) the size of section
// offsets, which a line program may give for itself.
void dwarf_read_attribute(dwarf_attr_value *value, unsigned form, dwarf_unit *unit,
                          dwarf_reader &r, int64_t implicit_const = 0, unsigned offset_size = 0);
// The value of `spec` as read from `r`.
inline void dwarf_read_attribute(dwarf_attr_value *value, const dwarf_attr_spec &spec,
                                 dwarf_unit *unit, dwarf_reader &r) {
  dwarf_read_attribute(value, spec.form, unit, r, spec.implicit_const);
}
// The string of a value (looked up in the unit's string offsets for an
// index form); null when it has none.
const char *dwarf_value_string(dwarf_unit *unit, const dwarf_attr_value &v);
// The address of a value (looked up in the unit's address table for an
// index form); false when it has none.
bool dwarf_value_address(dwarf_unit *unit, const dwarf_attr_value &v, kob_vma *address);
// The address `index` entries into the unit's address table.
bool dwarf_indexed_address(dwarf_unit *unit, uint64_t index, kob_vma *address);
// True for a value of the constant class (DW_AT_high_pc as a length).
bool dwarf_is_constant(const dwarf_attr_value &v);
// The offset from the unit's header of the entry that a reference names;
// false for a reference outside the unit or into another file.
bool dwarf_value_reference(const dwarf_unit *unit, const dwarf_attr_value &v, uint64_t *offset);

// ---- units (dwarf_units.cpp) ---------------------------------------------

// Parses the header and the first entry of the unit whose length field
// starts at `header_start` and whose body is [body, end).
dwarf_unit *dwarf_parse_unit(dwarf_state *state, const uint8_t *header_start, const uint8_t *body,
                             const uint8_t *end, unsigned offset_size);

// ---- ranges (dwarf_ranges.cpp) -------------------------------------------

bool dwarf_add_range(kob *handle, dwarf_range *first, kob_vma low, kob_vma high);
bool dwarf_ranges_contain(const dwarf_range *r, kob_vma address);
// Notes that the unit's ranges (or its failed flag) changed, for the index
// of units.
void dwarf_unit_changed(dwarf_unit *unit);
void dwarf_add_unit_range(dwarf_unit *unit, kob_vma low, kob_vma high);
// Reads the range list that a DW_AT_ranges value names into `ranges`: in
// ".debug_ranges" up to version 4, in ".debug_rnglists" from version 5.
void dwarf_read_range_list(dwarf_unit *unit, dwarf_range *ranges, const dwarf_attr_value &v);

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

template <typename Segment>
const Segment *dwarf_segment_at(const Segment *segments, uint32_t count, kob_vma address) {
  const Segment *after = std::upper_bound(segments, segments + count, address,
                                          [](kob_vma a, const Segment &s) { return a < s.start; });
  return after == segments ? nullptr : after - 1;
}


// ---- the line program (dwarf_lines.cpp) ----------------------------------

// The name of file `number` (counted from 1) with its directory.
const char *dwarf_file_name(dwarf_unit *unit, dwarf_line_table *table, kob_vma number);
dwarf_line_table *dwarf_decode_lines(dwarf_unit *unit);

// ---- functions and the per-unit lookup (dwarf_functions.cpp) -------------

// Answers the function and line of `address` from the unit, decoding its
// line program and collecting its functions on first use.
// `same`, when given, is narrowed to the addresses around `address` that
// give the same answer from this unit.
bool dwarf_unit_lookup(dwarf_unit *unit, kob_vma address, const char **file, const char **function,
                       unsigned *line, dwarf_stretch *same = nullptr);
