// Reading DWARF units: loading the debugging sections (relocated where
// they have relocations), abbreviation tables, attribute values and the
// headers and first entries of units.
//
// Every length, offset and count in the sections is checked against the
// buffer it points into: a corrupt unit gives a "Dwarf Error:" diagnostic
// and no unit, never a read outside the data.
#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "kob/dwarf_internal.h"

// Ties a reader to the target of the file being read, so that callers need only the state and the
// two ends of the data.
dwarf_reader dwarf_reader_at(const dwarf_state *state, const uint8_t *p, const uint8_t *end) {
  return dwarf_reader(state->handle->target, p, end);
}

// The message is passed on as the format itself, so it must not contain conversions.
void dwarf_error(const char *message) {
  kob_diagnostic(message);
  kob_set_error(KOB_ERR_BAD_VALUE);
}

// Charges work against an allowance shared by all parsing of this state, so that corrupt data
// cannot keep the reader busy without limit. A charge that does not fit empties the allowance:
// with 10 left, a charge of 12 fails and so does a later charge of 1, until dwarf_load or
// dwarf_read_info adds to it for new data.
bool dwarf_spend(dwarf_state *state, uint64_t work) {
  if (work > state->work_left) {
    state->work_left = 0;
    return false;
  }
  state->work_left -= work;
  return true;
}

bool dwarf_is_absolute(const char *name) {
  // Any second character ':' counts, so "c:/src" and "c:src" are both absolute. The test for an
  // empty name comes before the look at name[1].
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

namespace {

// ---- section contents ----------------------------------------------------

kob_size dwarf_buffer_size(const kob_section *section) {
  // The buffer has room for the larger size because reading or relocating a section may use either
  // one.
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
  // The position is compared first so that the subtraction cannot wrap. In a file of 100 bytes, a
  // section of 20 bytes at 90 is refused. A file size of 0 sets no limit.
  if (file_size == 0 || (at <= file_size && dwarf_buffer_size(section) <= file_size - at))
    return true;
  kob_set_error(KOB_ERR_FILE_TRUNCATED);
  return false;
}

// A debugging section's contents, relocated when it has relocations, read
// into `buffer` (room for the larger of size and raw_size); null when they
// cannot be had.
const uint8_t *dwarf_section_contents(dwarf_state *state, kob_section *section, uint8_t *buffer) {
  kob *handle = state->handle;
  kob_size size = kob_section_read_size(section);
  if (!(section->flags & SEC_RELOC))
    return kob_read_section(handle, section, buffer, 0, size) ? buffer : nullptr;
  // Relocations against the code resolve to the addresses the lookup gives
  // the code sections.
  std::vector<kob_vma> own;
  if (state->placed_vma) {
    // The sections carry their placed addresses only during the relocation call. The old ones are
    // kept in list order, and the loop after the call restores them in the same order.
    for (kob_section *s = handle->sections; s; s = s->next) {
      own.push_back(s->vma);
      s->vma = state->placed_vma[s->index];
    }
  }
  uint8_t *done = kob_relocated_debug_contents(handle, section, buffer, state->symbols);
  // The addresses are put back before the result is looked at, so a failed relocation leaves the
  // sections as they were too.
  if (state->placed_vma) {
    size_t i = 0;
    for (kob_section *s = handle->sections; s; s = s->next) s->vma = own[i++];
  }
  // The relocated bytes may come back in another buffer; callers rely on finding them in their
  // own.
  if (done && done != buffer) std::memcpy(buffer, done, size);
  return done ? buffer : nullptr;
}

}  // namespace

// Loads a section at most once. The outcome is remembered whether or not it worked: after a
// failure data stays null, and every later call returns false without trying again. Callers look
// at the missing flag to report an absent section.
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
        relocated ? dwarf_section_contents(state, section, buffer)
                  : (kob_read_section(handle, section, buffer, 0, kob_section_read_size(section))
                         ? buffer
                         : nullptr);
    if (contents) {
      // The data pointer is set only after a successful read, since it is what later calls take as
      // the sign of success.
      data->data = contents;
      data->size = kob_section_read_size(section);
      // Each loaded section raises the work allowance in proportion to its size, so large inputs
      // may take more work than small ones.
      state->work_left += WORK_ALLOWANCE_PER_BYTE * data->size;
    }
  }
  return data->data != nullptr;
}

// Gives the allocated sections of a relocatable file distinct addresses when their own overlap, as
// they do when several start at 0. Without this, one address could belong to several functions. It
// has to run before dwarf_read_info, whose relocations already use the placed addresses. When it
// gives up, placed_vma stays null and the sections keep their own addresses.
void dwarf_place_sections(kob *handle, dwarf_state *state) {
  if (handle->flags & (EXEC_P | DYNAMIC)) return;
  std::vector<std::pair<kob_vma, uint64_t>> spans;
  bool indices_fit = true;
  for (kob_section *s = handle->sections; s; s = s->next) {
    // The table below is indexed by section index, so a single index out of bounds rules it out.
    if (s->index < 0 || unsigned(s->index) >= handle->section_count) indices_fit = false;
    if ((s->flags & SEC_ALLOC) && s->size > 0) spans.emplace_back(s->vma, uint64_t(s->vma) + s->size);
  }
  // Once sorted by start, it is enough to compare neighbours: if any two spans overlap, some
  // adjacent pair does. Sections of 0x10 and 0x30 bytes that both start at 0 sort as (0, 0x10),
  // (0, 0x30), and 0 < 0x10 shows the overlap.
  std::sort(spans.begin(), spans.end());
  bool overlap = false;
  for (size_t i = 1; i < spans.size() && !overlap; i++) overlap = spans[i].first < spans[i - 1].second;
  if (!overlap || !indices_fit) return;
  auto *placed =
      static_cast<kob_vma *>(kob_alloc_array(handle, handle->section_count, sizeof(kob_vma)));
  if (!placed) return;
  uint64_t next = 0;
  for (kob_section *s = handle->sections; s; s = s->next) {
    // Sections that are not placed need an entry as well, since dwarf_section_contents replaces
    // the address of every section from this table.
    placed[s->index] = s->vma;
    if (!(s->flags & SEC_ALLOC) || s->size == 0) continue;
    const uint64_t align = uint64_t(1) << std::min(s->align_power, 16u);
    // Rounds up to the alignment, a power of two: 0x35 with alignment 16 becomes 0x40. The
    // alignment is capped at 65536 bytes, which also bounds the shift.
    next = (next + align - 1) & ~(align - 1);
    placed[s->index] = kob_vma(next);
    next += s->size;
    if (next > 0xffffffffu) return;  // no room: the lookup does without
  }
  // The table is published only when complete, so relocation never sees a partly filled one.
  state->placed_vma = placed;
}

// Joins all debug-info sections into one buffer, so that units can be read in a single pass over
// it. If this returns early, info stays null and every lookup ends there. It runs once, when the
// state is made.
void dwarf_read_info(kob *handle, dwarf_state *state) {
  std::vector<kob_section *> sections;
  for (kob_section *s = handle->sections; s; s = s->next)
    if (s->name && (std::strcmp(s->name, ".debug_info") == 0 ||
                    std::strncmp(s->name, ".zeb.linkonce.wi.", 17) == 0))
      sections.push_back(s);
  // With no section, info stays null, which the lookup takes to mean that there is nothing to
  // search.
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
    // Only the largest excess matters, because each section is read where the last one ended. With
    // read sizes 10 and 20 and a first section that needs room for 14, total is 30 and slack 4;
    // the second section then overwrites the 4 extra bytes.
    slack = std::max<uint64_t>(slack, dwarf_buffer_size(s) - kob_section_read_size(s));
  }
  // Half the address range leaves room for the extra byte and for the conversion to size_t.
  if (total + slack >= SIZE_MAX / 2) return;
  // Each section is read at its place; the slack lets the reading of a
  // section whose size exceeds its file size stay inside the buffer.
  auto *buffer = static_cast<uint8_t *>(kob_alloc_zeroed(handle, size_t(total + slack) + 1));
  if (!buffer) return;
  auto **starts = static_cast<const uint8_t **>(
      kob_alloc_array(handle, sections.size(), sizeof(const uint8_t *)));
  if (!starts) return;
  uint64_t used = 0;
  uint32_t count = 0;
  for (size_t i = 0; i < sections.size(); i++) {
    kob_size size = kob_section_read_size(sections[i]);
    if (size == 0 || !readable[i]) continue;
    // After a failed read, used does not advance, so the next section takes the same place and the
    // buffer has no gap.
    if (dwarf_section_contents(state, sections[i], buffer + used)) {
      // The starts are recorded in rising order, which the binary search of dwarf_section_start
      // depends on.
      starts[count++] = buffer + used;
      used += size;
    }
  }
  KOB_CHECK(used == expected);
  state->info_sections = starts;
  state->info_section_count = count;
  state->info = buffer;
  state->info_pos = buffer;
  // The end follows the bytes really read, not the size of the buffer, so the slack is never
  // parsed as units.
  state->info_end = buffer + used;
  state->work_left += WORK_ALLOWANCE_PER_BYTE * used;
}

// ---- abbreviations -------------------------------------------------------

dwarf_abbrev *dwarf_find_abbrev(const dwarf_abbrev_table *table, unsigned number) {
  // Numbers usually run 1, 2, 3 ...
  if (number - 1 < table->count && table->sorted[number - 1]->number == number)
    return table->sorted[number - 1];
  // Tables whose numbers have gaps are searched here, which needs the ascending order that
  // dwarf_read_abbrevs gives them.
  dwarf_abbrev **end = table->sorted + table->count;
  dwarf_abbrev **at = std::lower_bound(
      table->sorted, end, number, [](const dwarf_abbrev *a, unsigned n) { return a->number < n; });
  return at != end && (*at)->number == number ? *at : nullptr;
}

namespace {

size_t dwarf_abbrev_bucket(uint64_t offset, uint32_t buckets) {
  // The mask works only for a power of two; the count starts at 64 and doubles, so it stays one.
  // The upper half of the product is used because its bits depend on more of the offset than the
  // lowest ones do.
  return size_t((offset * 0x9e3779b97f4a7c15u) >> 32) & (buckets - 1);
}

// Files the table under its offset, growing the buckets as tables come.
bool dwarf_keep_abbrevs(dwarf_state *state, dwarf_abbrev_table *table) {
  // The table grows at an average of two entries per bucket: 64 buckets are doubled when 128
  // tables are held. With no buckets yet, 0 >= 0 holds, and the first 64 are made.
  if (state->abbrev_table_count >= 2 * state->abbrev_table_buckets) {
    // Refuses before doubling could overflow the 32-bit count.
    if (state->abbrev_table_buckets > UINT32_MAX / 4) return false;
    uint32_t buckets = state->abbrev_table_buckets ? 2 * state->abbrev_table_buckets : 64;
    auto **fresh = static_cast<dwarf_abbrev_table **>(
        kob_zalloc_array(state->handle, buckets, sizeof(dwarf_abbrev_table *)));
    if (!fresh) return false;
    for (uint32_t b = 0; b < state->abbrev_table_buckets; b++) {
      for (dwarf_abbrev_table *t = state->abbrev_tables[b], *next; t; t = next) {
        // The next link is saved first, because moving the table to its new bucket overwrites it.
        next = t->next;
        dwarf_abbrev_table **slot = &fresh[dwarf_abbrev_bucket(t->offset, buckets)];
        t->next = *slot;
        *slot = t;
      }
    }
    // The new buckets replace the old only after all tables have moved; a failed allocation above
    // leaves the old ones in use.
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
  // Before the first table is kept there are no buckets, and the bucket function must not be
  // called with a count of 0.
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
  // The numbers seen so far, which let the loop notice the next table when no 0 ends this one:
  // after 1, 2, 3, a second 1 stops the reading.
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
      // The value of an implicit constant is in the abbreviation.
      int64_t implicit_const = form == DW_FORM_implicit_const ? r.sleb() : 0;
      // A name of 0 ends the attributes. The form is read before this test because the closing
      // entry is a pair and both its parts must be consumed.
      if (r.bad || name == 0) break;
      if (!abbrev->attrs.push(handle, {name, form, implicit_const})) return nullptr;
    }
    if (r.bad) break;  // a truncated last abbreviation is dropped
    // The charge is the number of bytes this abbreviation took. When the allowance is spent, the
    // whole table is given up and its unit is not read.
    if (!dwarf_spend(state, uint64_t(r.p - from))) return nullptr;
    from = r.p;
    abbrevs.push_back(abbrev);
    numbers.insert(number);
    // The section may end without the closing 0; what was read so far still makes a table.
    if (r.p >= r.end) break;
    number = r.uleb();
    if (numbers.count(number)) break;  // the start of another unit's table
  }
  std::sort(abbrevs.begin(), abbrevs.end(),
            [](const dwarf_abbrev *a, const dwarf_abbrev *b) { return a->number < b->number; });
  table->count = uint32_t(abbrevs.size());
  // One element more than needed, so that an empty table does not ask for zero bytes and its
  // result cannot be mistaken for a failure.
  table->sorted =
      static_cast<dwarf_abbrev **>(kob_alloc_array(handle, abbrevs.size() + 1, sizeof(dwarf_abbrev *)));
  if (!table->sorted) return nullptr;
  std::copy(abbrevs.begin(), abbrevs.end(), table->sorted);
  // A table that cannot be filed is not used either, so every table handed out can be found again
  // by its offset.
  if (!dwarf_keep_abbrevs(state, table)) return nullptr;
  return table;
}

}  // namespace

// ---- attribute values ----------------------------------------------------

namespace {

// Returns a pointer into the loaded section, or null when there is no usable string. An empty
// string gives null as well, so callers have a single test for having no name.
const char *dwarf_strp(dwarf_unit *unit, uint64_t offset) {
  dwarf_state *state = unit->state;
  if (!dwarf_load(state, &state->str, ".debug_str", false)) {
    if (state->str.missing) dwarf_error(_("Dwarf Error: Can't find .debug_str section."));
    return nullptr;
  }
  // Offsets of 64-bit units are also held to 32 bits, whatever the size of the section.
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

// A string of ".debug_line_str", which the paths of a line program of
// version 5 and the names of its unit may use.
const char *dwarf_line_strp(dwarf_unit *unit, uint64_t offset) {
  dwarf_state *state = unit->state;
  if (!dwarf_load(state, &state->line_str, ".debug_line_str", false)) {
    if (state->line_str.missing) dwarf_error(_("Dwarf Error: Can't find .debug_line_str section."));
    return nullptr;
  }
  if (offset >= state->line_str.size || offset > 0xffffffffu) {
    kob_diagnostic(_("Dwarf Error: DW_FORM_line_strp offset (%lu) greater than or equal to "
                     ".debug_line_str size (%lu)."),
                   static_cast<unsigned long>(offset),
                   static_cast<unsigned long>(state->line_str.size));
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  // As for .debug_str, dwarf_load leaves a NUL byte after the section, so a string at its very end
  // is terminated.
  const char *s = reinterpret_cast<const char *>(state->line_str.data + offset);
  return *s ? s : nullptr;
}

// The place of entry `index` of `size` bytes in a table at `base` of a
// loaded section; false when it does not lie wholly inside the section.
bool dwarf_table_entry(const dwarf_section_data &data, uint64_t base, uint64_t index, unsigned size,
                       uint64_t *at) {
  // Dividing first keeps the multiplication and the addition below from wrapping. With base 8 and
  // 4-byte entries, index 3 lies at 20.
  if (index > (UINT64_MAX - base) / size) {
    *at = UINT64_MAX;
    return false;
  }
  *at = base + index * size;
  return kob_range_fits(*at, size, data.size);
}

// Reports a table entry past its section.
void dwarf_entry_past_end(const char *format, uint64_t at, kob_size size) {
  // The place is UINT64_MAX after an overflow, and unsigned long may have only 32 bits; the
  // message shows the largest value that fits.
  kob_diagnostic(format, static_cast<unsigned long>(std::min<uint64_t>(at, ULONG_MAX)),
                 static_cast<unsigned long>(size));
  kob_set_error(KOB_ERR_BAD_VALUE);
}

// Resolves a string index in two steps: the entry in .debug_str_offsets gives an offset, and
// dwarf_strp turns that into the string. The unit's str_offsets_base must already be known, which
// is why dwarf_read_attribute stores only the index.
const char *dwarf_indexed_string(dwarf_unit *unit, uint64_t index) {
  dwarf_state *state = unit->state;
  if (!dwarf_load(state, &state->str_offsets, ".debug_str_offsets", true)) {
    if (state->str_offsets.missing)
      dwarf_error(_("Dwarf Error: Can't find .debug_str_offsets section."));
    return nullptr;
  }
  uint64_t at;
  // The entries are section offsets, so their width is the unit's offset size and not its address
  // size.
  if (!dwarf_table_entry(state->str_offsets, unit->str_offsets_base, index, unit->offset_size,
                         &at)) {
    dwarf_entry_past_end(_("Dwarf Error: string offset entry (%lu) greater than or equal to "
                           ".debug_str_offsets size (%lu)."),
                         at, state->str_offsets.size);
    return nullptr;
  }
  dwarf_reader r = dwarf_reader_at(state, state->str_offsets.data + at,
                                   state->str_offsets.data + state->str_offsets.size);
  return dwarf_strp(unit, r.offset(unit->offset_size));
}

}  // namespace

// Looks up an entry of the unit's table in .debug_addr, starting from addr_base. On failure the
// caller's address is left unchanged, so a default set beforehand survives.
bool dwarf_indexed_address(dwarf_unit *unit, uint64_t index, kob_vma *address) {
  dwarf_state *state = unit->state;
  if (!dwarf_load(state, &state->addr, ".debug_addr", true)) {
    if (state->addr.missing) dwarf_error(_("Dwarf Error: Can't find .debug_addr section."));
    return false;
  }
  uint64_t at;
  if (!dwarf_table_entry(state->addr, unit->addr_base, index, unit->address_size, &at)) {
    dwarf_entry_past_end(_("Dwarf Error: address entry (%lu) greater than or equal to "
                           ".debug_addr size (%lu)."),
                         at, state->addr.size);
    return false;
  }
  dwarf_reader r =
      dwarf_reader_at(state, state->addr.data + at, state->addr.data + state->addr.size);
  *address = r.address(unit->address_size);
  return true;
}

// Reads one value in the given form and moves the reader past it. Index forms are stored
// unresolved, since the bases they need may come later in the same entry; string offsets are
// resolved at once. Callers must test r.bad before using the value, because a number is stored
// even when its bytes ran out.
void dwarf_read_attribute(dwarf_attr_value *value, unsigned form, dwarf_unit *unit,
                          dwarf_reader &r, int64_t implicit_const, unsigned offset_size) {
  // An offset size of 0 stands for the unit's own; a caller whose data uses another size passes
  // that.
  if (offset_size == 0) offset_size = unit->offset_size;
  value->kind = dwarf_attr_value::NONE;
  auto number = [&](uint64_t n) {
    value->kind = dwarf_attr_value::NUMBER;
    value->number = n;
  };
  auto index = [&](decltype(dwarf_attr_value::kind) kind, uint64_t n) {
    if (r.bad) return;
    value->kind = kind;
    value->number = n;
  };
  // A block is not copied: it points into the section data and lasts as long as that does.
  auto block = [&](uint64_t length) {
    if (!r.have(length)) return;
    value->kind = dwarf_attr_value::BLOCK;
    value->block = r.p;
    value->block_length = length;
    r.p += length;
  };
  auto string = [&](const char *s) {
    value->kind = dwarf_attr_value::STRING;
    value->string = s;
  };
  for (;;) {
    // Set on every round, so after DW_FORM_indirect the value carries the form really used, which
    // dwarf_is_constant and dwarf_value_reference look at.
    value->form = form;
    switch (form) {
      case DW_FORM_addr:
        number(r.address(unit->address_size));
        return;
      case DW_FORM_ref_addr:
        // An address in version 2, a section offset from version 3 on.
        number(unit->version <= 2 ? r.address(unit->address_size) : r.offset(offset_size));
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
      case DW_FORM_exprloc:
        block(r.uleb());
        return;
      case DW_FORM_data16:
        // Sixteen bytes do not fit the 64-bit number, so the value is kept as a block.
        block(16);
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
      case DW_FORM_ref_sup4:
        number(r.u32());
        return;
      case DW_FORM_data8:
      case DW_FORM_ref8:
      case DW_FORM_ref_sig8:
      case DW_FORM_ref_sup8:
        number(r.u64());
        return;
      case DW_FORM_sec_offset:
        number(r.offset(offset_size));
        return;
      case DW_FORM_flag_present:
        // The presence of the attribute is the value; no bytes are read for it.
        number(1);
        return;
      case DW_FORM_implicit_const:
        number(uint64_t(implicit_const));
        return;
      case DW_FORM_string: {
        const char *s = r.cstring();
        // An empty string becomes null here as in dwarf_strp, so all string forms agree.
        string(*s ? s : nullptr);
        return;
      }
      case DW_FORM_strp: {
        uint64_t offset = r.offset(offset_size);
        if (r.bad) return;
        string(dwarf_strp(unit, offset));
        return;
      }
      case DW_FORM_line_strp: {
        uint64_t offset = r.offset(offset_size);
        if (r.bad) return;
        string(dwarf_line_strp(unit, offset));
        return;
      }
      case DW_FORM_strp_sup:
        // A string of a supplementary file, which is not at hand.
        r.offset(offset_size);
        // The offset is read only to move past it, and the value becomes a string that is null.
        // That keeps the attributes after it readable.
        if (!r.bad) string(nullptr);
        return;
      case DW_FORM_strx:
        index(dwarf_attr_value::STRING_INDEX, r.uleb());
        return;
      case DW_FORM_strx1:
        index(dwarf_attr_value::STRING_INDEX, r.u8());
        return;
      case DW_FORM_strx2:
        index(dwarf_attr_value::STRING_INDEX, r.u16());
        return;
      case DW_FORM_strx3:
        index(dwarf_attr_value::STRING_INDEX, r.u24());
        return;
      case DW_FORM_strx4:
        index(dwarf_attr_value::STRING_INDEX, r.u32());
        return;
      case DW_FORM_addrx:
        index(dwarf_attr_value::ADDRESS_INDEX, r.uleb());
        return;
      case DW_FORM_addrx1:
        index(dwarf_attr_value::ADDRESS_INDEX, r.u8());
        return;
      case DW_FORM_addrx2:
        index(dwarf_attr_value::ADDRESS_INDEX, r.u16());
        return;
      case DW_FORM_addrx3:
        index(dwarf_attr_value::ADDRESS_INDEX, r.u24());
        return;
      case DW_FORM_addrx4:
        index(dwarf_attr_value::ADDRESS_INDEX, r.u32());
        return;
      case DW_FORM_rnglistx:
      case DW_FORM_loclistx:
        index(dwarf_attr_value::LIST_INDEX, r.uleb());
        return;
      case DW_FORM_sdata:
        number(uint64_t(int64_t(r.sleb())));
        return;
      case DW_FORM_udata:
      case DW_FORM_ref_udata:
        number(r.uleb());
        return;
      case DW_FORM_indirect:
        // The real form is stored in the data. Every round takes at least one byte, so a chain of
        // indirect forms ends at the latest with the data.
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

// Gives the string of either string kind, resolving an index now; any other kind gives null. For
// an index, the bases of the unit must have been read.
const char *dwarf_value_string(dwarf_unit *unit, const dwarf_attr_value &v) {
  if (v.kind == dwarf_attr_value::STRING) return v.string;
  if (v.kind == dwarf_attr_value::STRING_INDEX) return dwarf_indexed_string(unit, v.number);
  return nullptr;
}

// Any plain number is accepted, whatever its form. That lets DW_AT_high_pc be fetched here even
// when it holds a length; dwarf_is_constant then tells the two apart.
bool dwarf_value_address(dwarf_unit *unit, const dwarf_attr_value &v, kob_vma *address) {
  if (v.kind == dwarf_attr_value::NUMBER) {
    *address = kob_vma(v.number);
    return true;
  }
  return v.kind == dwarf_attr_value::ADDRESS_INDEX && dwarf_indexed_address(unit, v.number, address);
}

// An address and a constant are both stored as NUMBER, so only the form can separate them.
// References and section offsets are not constants here.
bool dwarf_is_constant(const dwarf_attr_value &v) {
  if (v.kind != dwarf_attr_value::NUMBER) return false;
  switch (v.form) {
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_sdata:
    case DW_FORM_udata:
    case DW_FORM_implicit_const:
      return true;
    default:
      return false;
  }
}

// Turns a reference into an offset from the start of the unit's header. Most forms already count
// from there. The upper end is not checked, so the caller has to compare the result with the end
// of the unit.
bool dwarf_value_reference(const dwarf_unit *unit, const dwarf_attr_value &v, uint64_t *offset) {
  if (v.kind != dwarf_attr_value::NUMBER) return false;
  switch (v.form) {
    case DW_FORM_ref_sig8:
    case DW_FORM_ref_sup4:
    case DW_FORM_ref_sup8:
      // These forms name an entry by type signature or in a supplementary file, neither of which
      // is an offset in this unit.
      return false;
    case DW_FORM_ref_addr: {
      // Counted from the start of the section; only an entry of this unit
      // can be read with its abbreviations.
      const uint64_t before = uint64_t(unit->header_start - unit->section_start);
      // With the unit's header at 0x40 in its section, a reference to 0x65 becomes 0x25; one to
      // 0x30 lies in an earlier unit and is refused.
      if (v.number < before) return false;
      *offset = v.number - before;
      return true;
    }
    default:
      *offset = v.number;
      return true;
  }
}

// ---- compilation units ---------------------------------------------------

namespace {

void dwarf_unit_error(const char *format, unsigned value) {
  kob_diagnostic(format, value);
  kob_set_error(KOB_ERR_BAD_VALUE);
}

// The start of the debug-info section that holds `at`.
const uint8_t *dwarf_section_start(const dwarf_state *state, const uint8_t *at) {
  const uint8_t *const *first = state->info_sections;
  const uint8_t *const *last = first + state->info_section_count;
  // Finds the first start beyond the position; the section before it holds the position. With
  // starts at 0, 100 and 250, position 100 finds 250 and so gives 100.
  const uint8_t *const *after = std::upper_bound(first, last, at);
  return after == first ? state->info : after[-1];
}

}  // namespace

// Reads the header and the first entry of a unit; the rest is left for its first lookup. A null
// result rejects only this unit, and the caller goes on with the next. The new unit is not yet in
// the state's list: the caller links it, numbers it and calls dwarf_unit_changed.
dwarf_unit *dwarf_parse_unit(dwarf_state *state, const uint8_t *header_start, const uint8_t *body,
                             const uint8_t *end, unsigned offset_size) {
  kob *handle = state->handle;
  dwarf_reader r = dwarf_reader_at(state, body, end);
  unsigned version = r.u16();
  // Headers before version 5 have no unit type, so such units are handled as compile units.
  unsigned unit_type = DW_UT_compile;
  uint64_t abbrev_offset;
  unsigned address_size;
  // Version 5 puts the unit type and the address size before the
  // abbreviation offset.
  if (version >= 5) {
    unit_type = r.u8();
    address_size = r.u8();
    abbrev_offset = r.offset(offset_size);
  } else {
    abbrev_offset = r.offset(offset_size);
    address_size = r.u8();
  }
  // One test after the header is enough, because a failed read leaves the reader marked bad.
  if (r.bad) {
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  if (version < 2 || version > 5) {
    dwarf_unit_error(_("Dwarf Error: found dwarf version '%u', this reader only handles version "
                       "2, 3, 4 and 5 information."),
                     version);
    return nullptr;
  }
  switch (unit_type) {
    case DW_UT_compile:
    case DW_UT_partial:
      break;
    case DW_UT_type:
    case DW_UT_skeleton:
    case DW_UT_split_compile:
    case DW_UT_split_type:
      // Their code and lines are described elsewhere (in a split file) or
      // not at all.
      return nullptr;
    default:
      dwarf_unit_error(_("Dwarf Error: found unit type '%u', this reader only handles compile and "
                         "partial units."),
                       unit_type);
      return nullptr;
  }
  if (address_size > 4) {
    kob_diagnostic(_("Dwarf Error: found address size '%u', this reader can not handle sizes "
                     "greater than '%u'."),
                   address_size, 4u);
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  // Together with the test above this leaves only 2 and 4, which dwarf_read_ranges relies on when
  // it picks its largest address.
  if (address_size != 2 && address_size != 4) {
    kob_diagnostic(_("Dwarf Error: found address size '%u', this reader can only handle address "
                     "sizes '2', '4' and '8'."),
                   address_size);
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  // The section must be loaded and the offset checked before dwarf_read_abbrevs, which forms its
  // pointers without further tests.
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
  // Number 0 marks a null entry, which cannot begin a unit.
  if (number == 0) {
    dwarf_unit_error(_("Dwarf Error: Bad abbrev number: %u."), number);
    return nullptr;
  }
  const dwarf_abbrev *abbrev = dwarf_find_abbrev(abbrevs, number);
  if (!abbrev) {
    dwarf_unit_error(_("Dwarf Error: Could not find abbrev number %u."), number);
    return nullptr;
  }

  // Zeroed memory is needed here: a ranges.high of 0 tells dwarf_add_range that the unit has no
  // range yet, and pending has to start out false.
  auto *unit = static_cast<dwarf_unit *>(kob_alloc_zeroed(handle, sizeof(dwarf_unit)));
  if (!unit) return nullptr;
  unit->abbrevs = abbrevs;
  unit->header_start = header_start;
  unit->section_start = dwarf_section_start(state, header_start);
  unit->end = end;
  unit->state = state;
  unit->version = version;
  unit->address_size = address_size;
  unit->offset_size = offset_size;
  // Until the unit names them, the tables of the index forms are the first
  // of their sections, after its header.
  unit->str_offsets_base = offset_size == 8 ? 16 : 8;
  unit->addr_base = offset_size == 8 ? 16 : 8;
  // The header of a range list table also holds a 4-byte count of offsets, hence 4 more than the
  // others: 4 + 2 + 1 + 1 + 4 = 12, or 20 with a 12-byte length.
  unit->rnglists_base = offset_size == 8 ? 20 : 12;

  // The values are read first and used after, since the bases of the
  // index forms may come after the attributes that use them.
  std::vector<std::pair<unsigned, dwarf_attr_value>> values;
  values.reserve(abbrev->attrs.size);
  for (uint32_t i = 0; i < abbrev->attrs.size; i++) {
    dwarf_attr_value v;
    dwarf_read_attribute(&v, abbrev->attrs.data[i], unit, r);
    // A value cut off by the end of the unit rejects the whole unit, since the position of
    // everything after it is unknown.
    if (r.bad) {
      kob_set_error(KOB_ERR_BAD_VALUE);
      return nullptr;
    }
    values.emplace_back(abbrev->attrs.data[i].name, v);
    // A base can only be a plain number; other kinds are kept for the second pass alone.
    if (v.kind != dwarf_attr_value::NUMBER) continue;
    switch (abbrev->attrs.data[i].name) {
      case DW_AT_str_offsets_base:
        unit->str_offsets_base = v.number;
        break;
      case DW_AT_addr_base:
        unit->addr_base = v.number;
        break;
      case DW_AT_rnglists_base:
        unit->rnglists_base = v.number;
        break;
      default:
        break;
    }
  }

  kob_vma low = 0, high = 0;
  bool have_high = false, high_is_length = false;
  for (const auto &[name, v] : values) {
    switch (name) {
      case DW_AT_name:
        unit->name = dwarf_value_string(unit, v);
        break;
      case DW_AT_stmt_list:
        if (v.kind == dwarf_attr_value::NUMBER) {
          // A separate flag is needed because 0 is a valid offset of a line program.
          unit->has_line_program = true;
          unit->line_offset = v.number;
        }
        break;
      case DW_AT_low_pc:
        // The low address is also the base that offsets in the unit's range lists count from. An
        // address that cannot be resolved leaves the base at 0.
        if (dwarf_value_address(unit, v, &low)) unit->base_address = low;
        break;
      case DW_AT_high_pc:
        // From version 4 on, a constant is the length from low_pc.
        if (dwarf_value_address(unit, v, &high)) {
          have_high = true;
          high_is_length = version >= 4 && dwarf_is_constant(v);
        }
        break;
      case DW_AT_comp_dir: {
        const char *dir = dwarf_value_string(unit, v);
        // "host.:/path" names /path on the host "host.".
        if (dir) {
          const char *colon = std::strchr(dir, ':');
          // "host.:/src" becomes "/src", while "c:/src" stays whole because no dot comes before
          // its colon. The comparison with dir keeps colon[-1] inside the string.
          if (colon && colon != dir && colon[-1] == '.' && colon[1] == '/') dir = colon + 1;
        }
        unit->comp_dir = dir;
        break;
      }
      case DW_AT_ranges:
        // The ranges are added without dwarf_add_unit_range, since the unit is not listed yet and
        // the caller reports it once afterwards.
        dwarf_read_range_list(unit, &unit->ranges, v);
        break;
      default:
        break;
    }
  }
  // This waits for the end of the loop because DW_AT_high_pc may come before DW_AT_low_pc. With
  // low 0x1000, a constant 0x40 in version 4 gives [0x1000, 0x1040), the same as an address of
  // 0x1040. A unit left with no range keeps ranges.high at 0, and the lookup that reads it then
  // searches it for any address.
  if (have_high) dwarf_add_range(handle, &unit->ranges, low, high_is_length ? low + high : high);
  // The reader now stands just past the values of the first entry, where the entries below it
  // begin.
  unit->first_child = r.p;
  return unit;
}
