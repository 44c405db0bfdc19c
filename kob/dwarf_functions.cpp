// The functions of a unit (subprograms, entry points and inlined
// subroutines with the chain of their callers), the table that answers the
// function of an address, and the lookup of an address in one unit.
#include <algorithm>
#include <vector>

#include "kob/dwarf_internal.h"

namespace {

// ---- functions -----------------------------------------------------------

bool dwarf_is_function_tag(unsigned tag) {
  return tag == DW_TAG_subprogram || tag == DW_TAG_entry_point || tag == DW_TAG_inlined_subroutine;
}

// The name of the entry at `offset` from the unit's header start: its
// linkage name, else its DW_AT_name, else the name of the entry that its
// DW_AT_specification or DW_AT_abstract_origin names.  The linkage name
// comes first as for the functions themselves, so that an inlined copy is
// named as its out-of-line original.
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
  const char *own = nullptr;
  bool refers = false;
  uint64_t referred = 0;
  for (uint32_t i = 0; i < abbrev->attrs.size; i++) {
    dwarf_attr_value v;
    const uint8_t *before = r.p;
    dwarf_read_attribute(&v, abbrev->attrs.data[i], unit, r);
    if (r.bad || !dwarf_spend(unit->state, uint64_t(r.p - before))) return nullptr;
    switch (abbrev->attrs.data[i].name) {
      case DW_AT_linkage_name:
      case DW_AT_MIPS_linkage_name:
        if (const char *name = dwarf_value_string(unit, v)) return name;
        break;
      case DW_AT_name:
        if (!own) own = dwarf_value_string(unit, v);
        break;
      case DW_AT_specification:
      case DW_AT_abstract_origin:
        if (!refers) refers = dwarf_value_reference(unit, v, &referred);
        break;
      default:
        break;
    }
  }
  if (own) return own;
  return refers ? dwarf_origin_name(unit, referred, depth + 1) : nullptr;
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
    bool high_is_length = false;
    for (uint32_t i = 0; i < abbrev->attrs.size && !r.bad; i++) {
      dwarf_attr_value v;
      dwarf_read_attribute(&v, abbrev->attrs.data[i], unit, r);
      if (!fn || r.bad) continue;
      bool is_number = v.kind == dwarf_attr_value::NUMBER;
      uint64_t referred;
      switch (abbrev->attrs.data[i].name) {
        case DW_AT_name:
          if (!fn->name) fn->name = dwarf_value_string(unit, v);
          break;
        case DW_AT_linkage_name:
        case DW_AT_MIPS_linkage_name:
          fn->name = dwarf_value_string(unit, v);
          break;
        case DW_AT_abstract_origin:
          if (dwarf_value_reference(unit, v, &referred))
            fn->name = dwarf_origin_name(unit, referred, 0);
          break;
        case DW_AT_specification:
          // The declaration of a function defined out of its class or
          // namespace holds its names.
          if (!fn->name && dwarf_value_reference(unit, v, &referred))
            fn->name = dwarf_origin_name(unit, referred, 0);
          break;
        case DW_AT_low_pc:
          dwarf_value_address(unit, v, &low);
          break;
        case DW_AT_high_pc:
          // From version 4 on, a constant is the length from low_pc.
          if (dwarf_value_address(unit, v, &high))
            high_is_length = unit->version >= 4 && dwarf_is_constant(v);
          break;
        case DW_AT_ranges:
          dwarf_read_range_list(unit, &fn->ranges, v);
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
    if (high_is_length) high += low;
    if (fn && high != 0) dwarf_add_range(handle, &fn->ranges, low, high);
    if (abbrev->has_children) level++;
  }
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

// The segment of the function segments that holds the address, or null
// before the first; the stretch is narrowed to that segment.  A
// disassembly asks about one address after the other, so the segment of
// the last answer and the one after it are tried before a search.
const dwarf_function_segment *dwarf_function_segment_at(dwarf_unit *unit, kob_vma address,
                                                        dwarf_stretch &same) {
  const dwarf_function_segment *segments = unit->function_segments;
  const uint32_t count = unit->function_segment_count;
  const uint32_t last = unit->last_segment;
  uint32_t at;
  if (last < count && segments[last].start <= address &&
      (last + 1 == count || address < segments[last + 1].start)) {
    at = last;
  } else if (last + 1 < count && segments[last + 1].start <= address &&
             (last + 2 == count || address < segments[last + 2].start)) {
    // A disassembly walks forward: the next segment is the likely answer.
    at = last + 1;
  } else {
    const dwarf_function_segment *s = dwarf_segment_at(segments, count, address);
    if (!s) {
      if (count) same.narrow(0, segments[0].start);
      return nullptr;
    }
    at = uint32_t(s - segments);
  }
  unit->last_segment = at;
  same.narrow(segments[at].start, at + 1 < count ? uint64_t{segments[at + 1].start} : same.high);
  return segments + at;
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

bool dwarf_line_at(dwarf_unit *unit, kob_vma address, const dwarf_function *function,
                   const char **file, unsigned *line, dwarf_stretch &same) {
  const dwarf_line_table *table = unit->line_table;
  const dwarf_line_row *rows = table->rows;
  const uint32_t n = table->row_count;
  *file = nullptr;
  if (n == 0) return false;
  const dwarf_line_row *last;
  if (address > rows[n - 1].address) {
    last = &rows[n - 1];
    same.narrow(rows[n - 1].address + 1, same.high);
  } else {
    const uint32_t hint = unit->last_row_after;
    // The row of the last answer, or the one after it (a disassembly walks
    // forward), before a search of the whole table.
    const dwarf_line_row *next;
    if (hint > 0 && hint < n && rows[hint - 1].address <= address && address < rows[hint].address)
      next = rows + hint;
    else if (hint > 0 && hint + 1 < n && rows[hint].address <= address &&
             address < rows[hint + 1].address)
      next = rows + hint + 1;
    else
      next = std::upper_bound(rows, rows + n, address, [](kob_vma a, const dwarf_line_row &row) {
        return a < row.address;
      });
    unit->last_row_after = uint32_t(next - rows);
    if (next == rows) same.narrow(0, rows[0].address);
    else if (next == rows + n) same.narrow(address, uint64_t{address} + 1);
    if (next != rows && next != rows + n) {
      const dwarf_line_row *each = next - 1;
      // At a function's first instruction the row that starts the function
      // is the better answer than the one before it.
      const auto function_starts_within = [function](const dwarf_line_row *row) {
        return function && function->lowest_start > row->address &&
               function->lowest_start <= row[1].address;
      };
      const dwarf_line_row *use = each;
      if (function_starts_within(each)) {
        same.narrow(each->address, next->address);
        if (address >= function->lowest_start) {
          use = next;
          same.narrow(function->lowest_start, same.high);
        } else {
          same.narrow(same.low, function->lowest_start);
        }
      } else {
        // The rows after it that give the same answer (the same file and
        // line, as rows for columns and statement marks do) widen the
        // stretch; a few at most, so that a lookup stays cheap.
        uint64_t until = next->address;
        if (!each->end_sequence) {
          const dwarf_line_row *row = next;
          for (int step = 0; step < 8 && row + 1 < rows + n && !row->end_sequence &&
                             row->file == each->file && row->line == each->line &&
                             !function_starts_within(row);
               ++step, ++row)
            until = row[1].address;
        }
        same.narrow(each->address, until);
      }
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

}  // namespace

bool dwarf_unit_lookup(dwarf_unit *unit, kob_vma address, const char **file, const char **function,
                       unsigned *line, dwarf_stretch *same) {
  *file = nullptr;
  *function = nullptr;
  *line = 0;
  if (unit->failed || (!unit->prepared && !dwarf_prepare_unit(unit))) return false;
  dwarf_stretch unused;
  dwarf_stretch &around = same ? *same : unused;
  const dwarf_function_segment *segment = dwarf_function_segment_at(unit, address, around);
  dwarf_function *best = segment ? segment->function : nullptr;
  if (best) {
    *function = best->name;
    if (best->tag == DW_TAG_inlined_subroutine) unit->state->inline_chain = best;
  }
  bool line_found = dwarf_line_at(unit, address, best, file, line, around);
  return best != nullptr || line_found;
}

