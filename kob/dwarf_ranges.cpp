// Address ranges: the ranges of units and functions, kept as a first range
// in the owner plus a chain, and the range lists that DW_AT_ranges names.
#include <climits>

#include "kob/dwarf_internal.h"

// ---- ranges --------------------------------------------------------------

bool dwarf_add_range(kob *handle, dwarf_range *first, kob_vma low, kob_vma high) {
  // A high of 0 marks an owner that has no range yet, so the first range goes into the owner
  // itself and needs no allocation.
  if (first->high == 0) {
    first->low = low;
    first->high = high;
    return true;
  }
  unsigned searched = 0;
  // A range that touches a known one extends it: [0x200, 0x280) added to [0x100, 0x200) leaves one
  // range [0x100, 0x280). The search stops after RANGE_MERGE_SEARCH entries, so a long chain may
  // keep neighbours apart; that costs memory but changes no answer.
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
  // The new range goes second, since the first is part of its owner and cannot move. The chain is
  // therefore not in address order.
  first->next = fresh;
  return true;
}

bool dwarf_ranges_contain(const dwarf_range *r, kob_vma address) {
  // Ranges are half-open, so an owner still at low 0 and high 0 contains nothing.
  for (; r; r = r->next)
    if (r->low <= address && address < r->high) return true;
  return false;
}

void dwarf_unit_changed(dwarf_unit *unit) {
  // This comes before the test of pending: a unit already waiting for the index may have changed
  // again, and a kept answer could then be stale.
  unit->state->last_answer.valid = false;
  if (unit->pending) return;
  dwarf_state *state = unit->state;
  unit->pending = true;
  // The flag keeps a unit from being listed twice, until dwarf_rebuild_unit_index clears it. When
  // the list cannot grow, lookups give up the index and scan the units.
  if (!state->pending.push(state->handle, unit)) state->index_unusable = true;
}

void dwarf_add_unit_range(dwarf_unit *unit, kob_vma low, kob_vma high) {
  dwarf_add_range(unit->state->handle, &unit->ranges, low, high);
  dwarf_unit_changed(unit);
}

namespace {

// A range list of ".debug_ranges" (up to version 4).
void dwarf_read_ranges(dwarf_unit *unit, dwarf_range *ranges, uint64_t offset) {
  dwarf_state *state = unit->state;
  // Only an absent section is reported here; one that is present but could not be read gives no
  // ranges and no message.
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
  // dwarf_parse_unit accepts only address sizes 2 and 4, so these two values cover every unit.
  const kob_vma largest = size == 4 ? 0xffffffffu : 0xffffu;
  kob_vma base = unit->base_address;
  while (r.have(2 * size) && dwarf_spend(state, 2 * size)) {
    kob_vma low = r.address(size);
    kob_vma high = r.address(size);
    if (low == 0 && high == 0) break;
    // After the pair (0xffffffff, 0x8000), the pair (0x10, 0x20) means [0x8010, 0x8020).
    if (low == largest && high != largest) {
      base = high;
      continue;
    }
    dwarf_add_range(state->handle, ranges, base + low, base + high);
  }
}

// The offset in ".debug_rnglists" of list `index` of the unit's table of
// offsets (DW_FORM_rnglistx); false when there is none.
bool dwarf_indexed_range_list(dwarf_unit *unit, uint64_t index, uint64_t *offset) {
  dwarf_state *state = unit->state;
  const unsigned size = unit->offset_size;
  const uint64_t base = unit->rnglists_base;
  // An index whose place would overflow keeps this value and so fails the bounds test below. With
  // base 12 and 4-byte offsets, index 2 is read at 20; a stored 0x10 then gives list offset 28.
  uint64_t at = UINT64_MAX;
  if (index <= (UINT64_MAX - base) / size) at = base + index * size;
  if (at > state->rnglists.size || size > state->rnglists.size - at) {
    kob_diagnostic(_("Dwarf Error: range list offset entry (%lu) greater than or equal to "
                     ".debug_rnglists size (%lu)."),
                   static_cast<unsigned long>(std::min<uint64_t>(at, ULONG_MAX)),
                   static_cast<unsigned long>(state->rnglists.size));
    kob_set_error(KOB_ERR_BAD_VALUE);
    return false;
  }
  dwarf_reader r = dwarf_reader_at(state, state->rnglists.data + at,
                                   state->rnglists.data + state->rnglists.size);
  // The offsets count from the table's base.
  *offset = base + r.offset(size);
  // The sum is below the base only when it wrapped around.
  return *offset >= base;
}

// A range list of ".debug_rnglists" (version 5): entries of a kind byte and
// their operands, up to DW_RLE_end_of_list.
void dwarf_read_rnglist(dwarf_unit *unit, dwarf_range *ranges, uint64_t offset) {
  dwarf_state *state = unit->state;
  const dwarf_section_data &data = state->rnglists;
  if (offset >= data.size) return;
  dwarf_reader r = dwarf_reader_at(state, data.data + offset, data.data + data.size);
  const unsigned size = unit->address_size;
  kob_vma base = unit->base_address;
  for (;;) {
    const uint8_t *from = r.p;
    const unsigned kind = r.u8();
    if (r.bad || kind == DW_RLE_end_of_list) return;
    kob_vma low = 0, high = 0;
    bool is_range = true;
    switch (kind) {
      case DW_RLE_base_addressx:
        is_range = false;
        if (!dwarf_indexed_address(unit, r.uleb(), &base)) return;
        break;
      case DW_RLE_startx_endx:
        // The operands of || are evaluated in order, so the start index is read before the end
        // index.
        if (!dwarf_indexed_address(unit, r.uleb(), &low) ||
            !dwarf_indexed_address(unit, r.uleb(), &high))
          return;
        break;
      case DW_RLE_startx_length:
        if (!dwarf_indexed_address(unit, r.uleb(), &low)) return;
        high = low + r.uleb();
        break;
      // Of the kinds that give a range, only this one counts from the base; the others carry or
      // look up whole addresses.
      case DW_RLE_offset_pair:
        low = base + r.uleb();
        high = base + r.uleb();
        break;
      case DW_RLE_base_address:
        is_range = false;
        base = r.address(size);
        break;
      case DW_RLE_start_end:
        low = r.address(size);
        high = r.address(size);
        break;
      case DW_RLE_start_length:
        low = r.address(size);
        high = low + r.uleb();
        break;
      default:
        kob_diagnostic(_("Dwarf Error: found range list entry kind '%u', which this reader does "
                         "not know."),
                       kind);
        kob_set_error(KOB_ERR_BAD_VALUE);
        // The operands of an unknown kind have no known length, so the rest of the list cannot be
        // read.
        return;
    }
    // Ranges added before a truncated entry or a spent allowance stay in the chain.
    if (r.bad || !dwarf_spend(state, uint64_t(r.p - from))) return;
    if (is_range && low < high) dwarf_add_range(state->handle, ranges, low, high);
  }
}

}  // namespace

void dwarf_read_range_list(dwarf_unit *unit, dwarf_range *ranges, const dwarf_attr_value &v) {
  dwarf_state *state = unit->state;
  if (unit->version < 5) {
    if (v.kind == dwarf_attr_value::NUMBER) dwarf_read_ranges(unit, ranges, v.number);
    return;
  }
  if (v.kind != dwarf_attr_value::NUMBER && v.kind != dwarf_attr_value::LIST_INDEX) return;
  if (!dwarf_load(state, &state->rnglists, ".debug_rnglists", true)) {
    if (state->rnglists.missing) dwarf_error(_("Dwarf Error: Can't find .debug_rnglists section."));
    return;
  }
  // A plain number already is the section offset; only a list index goes through the table of
  // offsets.
  uint64_t offset = v.number;
  if (v.kind == dwarf_attr_value::LIST_INDEX && !dwarf_indexed_range_list(unit, v.number, &offset))
    return;
  dwarf_read_rnglist(unit, ranges, offset);
}
