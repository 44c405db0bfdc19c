// Reading DWARF units: loading the debugging sections (relocated where
// they have relocations), abbreviation tables, attribute values and the
// headers and first entries of units.
//
// Every length, offset and count in the sections is checked against the
// buffer it points into: a corrupt unit gives a "Dwarf Error:" diagnostic
// and no unit, never a read outside the data.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "kob/dwarf_internal.h"

dwarf_reader dwarf_reader_at(const dwarf_state *state, const uint8_t *p, const uint8_t *end) {
  return dwarf_reader{state->handle->target, p, end};
}

void dwarf_error(const char *message) {
  kob_diagnostic(message);
  kob_set_error(KOB_ERR_BAD_VALUE);
}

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

// ---- attribute values ----------------------------------------------------

namespace {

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

}  // namespace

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
