// Address ranges: the ranges of units and functions, kept as a first range
// in the owner plus a chain, and the range lists that DW_AT_ranges names.
#include "kob/dwarf_internal.h"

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
