// DWARF line and function lookup: the entry points.
//
// The debug-info sections are read once into one buffer; compilation units
// are parsed from it lazily, only as far as needed to answer a lookup.  A
// unit's line program and its functions are decoded on its first lookup and
// turned into sorted tables, so every later lookup is a binary search.
// Which unit holds an address is answered from an index of the ranges of
// the units read so far.
#include <vector>

#include "kob/dwarf_internal.h"

namespace {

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
// the address.  `same`, when given, is narrowed to the unit segment of the
// answer, or cleared when the answer did not come from the index alone.
dwarf_unit *dwarf_find_unit(dwarf_state *state, kob_vma address, dwarf_stretch *same) {
  if (same && (state->index_unusable || state->pending.size)) *same = dwarf_stretch{address, address};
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
  // Consecutive lookups mostly fall in the segment of the last one.
  const dwarf_unit_segment *const segments = state->unit_segments;
  const uint32_t count = state->unit_segment_count;
  const uint32_t last = state->last_unit_segment;
  const dwarf_unit_segment *s;
  if (last < count && segments[last].start <= address &&
      (last + 1 == count || address < segments[last + 1].start)) {
    s = segments + last;
  } else {
    s = dwarf_segment_at(segments, count, address);
    if (s) state->last_unit_segment = uint32_t(s - segments);
  }
  if (same && s) {
    const uint32_t at = uint32_t(s - segments);
    same->narrow(s->start, at + 1 < count ? uint64_t{segments[at + 1].start} : same->high);
  }
  if (s && s->unit) {
    if (s->unit->failed) {
      if (same) *same = dwarf_stretch{address, address};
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

// The address that the lookup knows a section's offset by: a section
// linked into an output section has its address there; a section of the
// file itself (some readers make it its own output section) has the
// address the lookup gives it.
kob_vma dwarf_lookup_address(const dwarf_state *state, const kob_section *section, kob_vma offset) {
  return section->output_section && section->output_section != section
             ? section->output_section->vma + section->output_offset + offset
             : dwarf_section_address(state, section) + offset;
}

// Kept out of line, so that the answer of the last lookup is reached
// without its cost.
[[gnu::noinline]] bool dwarf_lookup_line_anew(kob *handle, kob_section *section,
                                              kob_symbol **symbols, kob_vma offset,
                                              const char **file, const char **function,
                                              unsigned *line, unsigned address_size,
                                              dwarf_state **state_slot);

}  // namespace

bool kob_dwarf_lookup_line(kob *handle, kob_section *section, kob_symbol **symbols, kob_vma offset,
                           const char **file, const char **function, unsigned *line,
                           unsigned address_size, dwarf_state **state_slot) {
  // The answer of the last lookup holds for the addresses around it.
  if (const dwarf_state *state = *state_slot; state && state->last_answer.valid) {
    const dwarf_answer &last = state->last_answer;
    if (last.section == section && last.same.contains(kob_vma(last.section_address + offset))) {
      (*state_slot)->inline_chain = last.inline_chain;
      *file = last.file;
      *function = last.function;
      *line = last.line;
      return last.found;
    }
  }
  return dwarf_lookup_line_anew(handle, section, symbols, offset, file, function, line,
                                address_size, state_slot);
}

namespace {

bool dwarf_lookup_line_anew(kob *handle, kob_section *section, kob_symbol **symbols, kob_vma offset,
                            const char **file, const char **function, unsigned *line,
                            unsigned address_size, dwarf_state **state_slot) {
  dwarf_clear(file, function, line);
  if (address_size == 0) address_size = 4;
  KOB_CHECK(address_size == 4 || address_size == 8);
  dwarf_state *state = *state_slot;
  if (!state) {
    state = static_cast<dwarf_state *>(kob_alloc_zeroed(handle, sizeof(dwarf_state)));
    if (!state) return false;
    state->handle = handle;
    state->symbols = symbols;
    state->work_left = WORK_ALLOWANCE_BASE;
    *state_slot = state;
    dwarf_place_sections(handle, state);
    dwarf_read_info(handle, state);
  }
  if (!state->info) return false;
  const kob_vma address = dwarf_lookup_address(state, section, offset);
  dwarf_answer &last = state->last_answer;
  last.valid = false;
  state->inline_chain = nullptr;

  dwarf_stretch same;
  if (dwarf_unit *unit = dwarf_find_unit(state, address, &same)) {
    // A unit prepared before holds still: its answer may be kept.
    const bool settled = unit->prepared && !unit->failed;
    const bool found = dwarf_unit_lookup(unit, address, file, function, line, &same);
    if (!found) dwarf_clear(file, function, line);
    if (settled && same.contains(address))
      last = dwarf_answer{true,  found,     same,  section, kob_vma(address - offset),
                          *file, *function, *line, state->inline_chain};
    return found;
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

}  // namespace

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
