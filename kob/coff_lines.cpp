// COFF line numbers: a section's line table read from its records, and the
// source line of an address (the stabs and DWARF lookups first, then the
// line table with the file symbols).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kob/coff.h"
#include "kob/internal.h"

#include "kob/dwarf.h"
#include "kob/stabs_lines.h"

// ---- line numbers --------------------------------------------------------

void coff_load_line_table(kob *handle, kob_section *section, coff_lines_gathered &gathered) {
  // Reads the section's raw records into a temporary block, decodes them into compact records on
  // the handle's pool and notes each function start in `gathered`, which coff_keep_function_lines
  // later sorts. The caller must have sized `gathered.seen` to take the position of any symbol.
  coff_private *data = coff_data(handle);
  const coff_params *params = coff_backend(handle);
  const unsigned count = section->line_count;
  uint8_t *raw = nullptr;
  // A section without line records still gets a record array holding just the terminator, so its
  // `records` pointer is non-null.
  if (count != 0) {
    const uint64_t bytes = static_cast<uint64_t>(params->line_entry_size) * count;
    raw = coff_read_block(handle, section->lines_pos, bytes);
    // The block counts against the size of the file, so headers that point many sections at the
    // same records cannot make memory grow without bound.
    if (raw && !coff_charge_table(handle, bytes)) {
      free(raw);
      raw = nullptr;
    }
    if (!raw) {
      kob_diagnostic(_("%B: warning: line number table read failed"), handle);
      return;
    }
  }
  // The cache may exist already, since coff_find_source_line makes one too. It is reused so that
  // what it holds is kept.
  auto *cache = static_cast<coff_section_cache *>(section->format_data);
  if (!cache) {
    cache = static_cast<coff_section_cache *>(kob_alloc_zeroed(handle, sizeof(coff_section_cache)));
    if (!cache) {
      free(raw);
      return;
    }
    section->format_data = cache;
  }
  // One slot more than the count leaves room for the terminating record written after the loop.
  auto *records = static_cast<coff_line_record *>(
      kob_alloc_array(handle, static_cast<size_t>(count) + 1, sizeof(coff_line_record)));
  if (!records) {
    free(raw);
    return;
  }
  // The 32-bit value is stored as two 16-bit halves: 0x00012345 becomes 0x0001 and 0x2345.
  auto keep = [&](unsigned i, uint16_t line, uint32_t value) {
    records[i].line = line;
    records[i].value_high = static_cast<uint16_t>(value >> 16);
    records[i].value_low = static_cast<uint16_t>(value);
  };
  for (unsigned i = 0; i < count; i++) {
    coff_line_entry record;
    params->decode_line_entry(handle, raw + static_cast<size_t>(i) * params->line_entry_size,
                              &record);
    // A nonzero line number marks an ordinary line, whose address is kept relative to the section:
    // l_addr 0x1010 in a section at 0x1000 is stored as 0x10.
    if (record.l_lnno != 0) {
      keep(i, record.l_lnno, static_cast<uint32_t>(record.l_addr - section->vma));
      continue;
    }
    // A function start names its symbol; an index outside the table, or
    // one that names an auxiliary entry, is replaced by the first entry.
    const int32_t index = static_cast<int32_t>(record.l_addr);
    // The order of the tests matters: the entry is looked at only once the index is known to lie
    // inside the table.
    bool legal = index >= 0 && static_cast<uint32_t>(index) < data->raw_entry_count &&
                 !data->natives[index].is_aux();
    if (!legal)
      kob_diagnostic(_("%B: warning: illegal symbol index %ld in line numbers"), handle,
                     static_cast<long>(index));
    // Entry 0 stands in for a bad index, and the bound is tested again because an empty table has
    // no entry 0 either.
    const uint32_t used = legal ? static_cast<uint32_t>(index) : 0;
    coff_symbol *symbol =
        used < data->raw_entry_count ? coff_native_symbol(data, data->natives[used]) : nullptr;
    // The position is stored plus one, so that zero can mean "no symbol": the symbol at position 4
    // is written as 5, and record_symbol takes the one off again.
    const auto place = symbol ? static_cast<uint32_t>(symbol - data->symbols) : 0;
    keep(i, 0, symbol ? place + 1 : 0);
    // A start without a symbol stays in the records, which keeps their numbering equal to the
    // file's, but it is not gathered as a function.
    if (!symbol) continue;
    if (legal && gathered.seen[place])
      kob_diagnostic(_("%B: warning: duplicate line number information for `%s'"), handle,
                     symbol->symbol.name);
    // Marked for replaced indexes too, while the duplicate warning is given only for a legal one,
    // as a bad index has had its own warning.
    gathered.seen[place] = true;
    gathered.functions.push_back({place, i, section});
  }
  keep(count, 0, 0);
  // The records are published only when complete; after an earlier return section_records still
  // gives what it gave before.
  cache->records = records;
  free(raw);
}

// The symbol a function-start record names, or null.
static const kob_symbol *record_symbol(const coff_private *data, const coff_line_record &record) {
  // Undoes the plus one of coff_load_line_table. Zero and positions past the symbol table both
  // give null, so callers must test the result.
  const uint32_t place = record.value();
  return place != 0 && place <= data->symbol_count ? &data->symbols[place - 1].symbol : nullptr;
}

// Null when the section has no cache or the cache holds no records; a cache made by
// coff_find_source_line alone is of the second kind. Callers test for null before they index.
static const coff_line_record *section_records(const kob_section *section) {
  const auto *cache = static_cast<const coff_section_cache *>(section->format_data);
  return cache ? cache->records : nullptr;
}

// Converts the compact records into the public form on first use and keeps the array in
// `section->lines`, so later calls return the same pointer. The array belongs to the handle's pool
// and must not be freed by the caller.
kob_line_entry *coff_section_lines(kob *handle, kob_section *section) {
  if (section->lines) return section->lines;
  const coff_line_record *records = section_records(section);
  if (!records) return nullptr;
  const coff_private *data = coff_data(handle);
  const unsigned count = section->line_count;
  auto *lines = static_cast<kob_line_entry *>(
      kob_alloc_array(handle, static_cast<size_t>(count) + 1, sizeof(kob_line_entry)));
  if (!lines) return nullptr;
  for (unsigned i = 0; i < count; i++) {
    kob_line_entry &entry = lines[i];
    // The line number selects the union member: nonzero goes with a section-relative offset, zero
    // with the symbol of a function start.
    entry.line_number = records[i].line;
    if (entry.line_number != 0)
      entry.u.offset = records[i].value();
    else
      entry.u.symbol = const_cast<kob_symbol *>(record_symbol(data, records[i]));
  }
  lines[count].line_number = 0;
  lines[count].u.symbol = nullptr;
  section->lines = lines;
  return lines;
}

// Turns the gathered function starts into an array on the handle, sorted by symbol position with
// one entry per symbol. The binary searches in coff_symbol_lines and coff_symbol_has_lines depend
// on that order.
bool coff_keep_function_lines(kob *handle, coff_lines_gathered &gathered) {
  coff_private *data = coff_data(handle);
  auto &functions = gathered.functions;
  // By symbol; of the tables of one symbol the last one read stays.
  std::stable_sort(functions.begin(), functions.end(),
                   [](const coff_function_lines &a, const coff_function_lines &b) {
                     return a.symbol < b.symbol;
                   });
  // Compacts in place: an entry is dropped when the next one has the same symbol, and the stable
  // sort keeps equal symbols in reading order. Symbols 2, 5, 5, 7 leave three entries, the second
  // 5 among them. `kept` never passes `i`, so no unread entry is overwritten.
  size_t kept = 0;
  for (size_t i = 0; i < functions.size(); i++) {
    if (i + 1 < functions.size() && functions[i + 1].symbol == functions[i].symbol) continue;
    functions[kept++] = functions[i];
  }
  data->function_lines_count = static_cast<uint32_t>(kept);
  data->function_lines = nullptr;
  if (kept == 0) return true;
  data->function_lines = static_cast<coff_function_lines *>(
      kob_alloc_array(handle, kept, sizeof(coff_function_lines)));
  if (!data->function_lines) {
    // The count was already set above; it goes back to zero so that the searches see an empty
    // range and not a null array with a length.
    data->function_lines_count = 0;
    return false;
  }
  std::copy(functions.begin(), functions.begin() + static_cast<ptrdiff_t>(kept), data->function_lines);
  return true;
}

// Tells whether a symbol lies in the handle's own symbol array. Any other is taken to be a
// coff_made_symbol by the functions below, which cast on the strength of this answer. The symbol
// must not be null.
bool coff_is_canonical_symbol(const coff_symbol *symbol) {
  const coff_private *data = coff_data(symbol->symbol.owner);
  if (!data || !data->symbols) return false;
  // `std::less` gives a total order even for pointers into different objects, where a plain `<`
  // promises nothing.
  std::less<const coff_symbol *> before;
  return !before(symbol, data->symbols) && before(symbol, data->symbols + data->symbol_count);
}

// Finds the table entry behind a symbol. A made symbol carries the pointer itself; for one in the
// symbol array it is worked out from the position, since that array stores no link back.
coff_native_entry *coff_symbol_native(const coff_symbol *symbol) {
  if (!symbol || !symbol->symbol.owner) return nullptr;
  if (!coff_is_canonical_symbol(symbol))
    return reinterpret_cast<const coff_made_symbol *>(symbol)->native;
  const coff_private *data = coff_data(symbol->symbol.owner);
  const auto place = static_cast<uint32_t>(symbol - data->symbols);
  // Only every COFF_ENTRY_STEP-th symbol has its entry index recorded; the loop walks from there.
  // If the step were 16, position 35 would start at symbol_entries[2], for symbol 32, and take
  // three steps.
  uint32_t index = data->symbol_entries[place / COFF_ENTRY_STEP];
  // The walk that loading made: each primary entry is followed by the
  // auxiliary entries that exist of its count.
  for (uint32_t k = place - place % COFF_ENTRY_STEP; k < place; k++)
    index += 1 + coff_aux_available(data, index);
  return &data->natives[index];
}

// Does nothing for null or for a symbol of the array, which has no field to hold the pointer: its
// entry always follows from its position.
void coff_set_symbol_native(coff_symbol *symbol, coff_native_entry *native) {
  if (symbol && !coff_is_canonical_symbol(symbol))
    reinterpret_cast<coff_made_symbol *>(symbol)->native = native;
}

// Only a made symbol can be given lines. The pointer is stored without copying, so the table must
// live as long as the symbol uses it. False means nothing was changed.
bool coff_set_symbol_lines(kob_symbol *symbol, kob_line_entry *lines) {
  coff_symbol *c = coff_symbol_from(symbol);
  if (!c || coff_is_canonical_symbol(c)) return false;
  reinterpret_cast<coff_made_symbol *>(c)->lines = lines;
  return true;
}

// Returns a pointer into the section's line array at the entry that starts the function, not a
// separate array; the function's own lines follow it.
kob_line_entry *coff_symbol_lines(const coff_symbol *symbol) {
  if (!symbol || !symbol->symbol.owner) return nullptr;
  if (!coff_is_canonical_symbol(symbol))
    return reinterpret_cast<const coff_made_symbol *>(symbol)->lines;
  const coff_private *data = coff_data(symbol->symbol.owner);
  const auto place = static_cast<uint32_t>(symbol - data->symbols);
  const coff_function_lines *first = data->function_lines;
  const coff_function_lines *last = first + data->function_lines_count;
  // Stops at the first entry not below the position, so equality must still be tested. With
  // entries for 2, 5 and 9, asking for 6 stops at 9 and gives null.
  const coff_function_lines *at = std::partition_point(
      first, last, [place](const coff_function_lines &f) { return f.symbol < place; });
  if (at == last || at->symbol != place) return nullptr;
  kob_line_entry *lines = coff_section_lines(symbol->symbol.owner, at->section);
  return lines ? lines + at->index : nullptr;
}

// Answers from the sorted function list alone and does not build the section's line array. It can
// therefore say true where coff_symbol_lines returns null because that array could not be
// allocated.
bool coff_symbol_has_lines(const coff_symbol *symbol) {
  if (!symbol || !symbol->symbol.owner) return false;
  if (!coff_is_canonical_symbol(symbol))
    return reinterpret_cast<const coff_made_symbol *>(symbol)->lines != nullptr;
  const coff_private *data = coff_data(symbol->symbol.owner);
  const auto place = static_cast<uint32_t>(symbol - data->symbols);
  const coff_function_lines *first = data->function_lines;
  const coff_function_lines *last = first + data->function_lines_count;
  const coff_function_lines *at = std::partition_point(
      first, last, [place](const coff_function_lines &f) { return f.symbol < place; });
  return at != last && at->symbol == place;
}

// ---- nearest line --------------------------------------------------------

// Builds, once per handle, what the file-name lookup needs: the chain of
// file symbols and, for every section number, the first symbol of each
// file in that section, sorted by value.
static bool build_file_index(kob *handle) {
  coff_private *data = coff_data(handle);
  coff_file_index &index = data->file_index;
  // `built` is set as the very last step, so a run that fails for lack of memory is tried again at
  // the next lookup.
  if (index.built) return true;
  const coff_native_entry *natives = data->natives;
  const uint32_t total = data->raw_entry_count;

  uint32_t first = UINT32_MAX;
  // Auxiliary entries must be stepped over, because their bytes read as a symbol would give a
  // meaningless class.
  for (uint32_t i = 0; i < total; i += 1 + coff_aux_available(data, i))
    if (natives[i].u.sym.n_sclass == C_FILE) {
      first = i;
      break;
    }

  std::vector<uint32_t> chain;
  if (first != UINT32_MAX) {
    for (uint32_t at = first;;) {
      chain.push_back(at);
      // The value of a file symbol is the entry index of the next one. Requiring it to grow ends
      // the loop on any input: an entry at 40 that names 12 closes the chain and cannot send it
      // round in a circle.
      const uint32_t next = natives[at].u.sym.n_value;
      if (next <= at || next >= total || natives[next].is_aux() || natives[next].u.sym.n_sclass != C_FILE)
        break;
      at = next;
    }
  }

  // One more than the highest section number, so the number can index directly: sections 1 to 3
  // give 4, with slot 0 left empty.
  uint32_t limit = 1;
  for (kob_section *s = handle->sections; s; s = s->next)
    if (s->format_index > 0 && static_cast<uint32_t>(s->format_index) >= limit)
      limit = static_cast<uint32_t>(s->format_index) + 1;

  // One pass over the entries: the region of a file runs from its entry to
  // the next file entry; in it the first symbol of each section counts.
  std::vector<std::vector<coff_file_candidate>> per_section(limit);
  // Holds, for each section, the last file that gave it a candidate, so that only the first symbol
  // per file and section is taken.
  std::vector<uint32_t> last_file(limit, UINT32_MAX);
  size_t chain_at = 0;
  uint32_t current = UINT32_MAX;  // chain position of the current file
  for (uint32_t i = 0; i < total; i += 1 + coff_aux_available(data, i)) {
    const coff_native_sym &s = natives[i].u.sym;
    if (s.n_sclass == C_FILE) {
      // A file entry that is not on the chain also ends the previous region, and the symbols after
      // it belong to no file. One cursor is enough, as the chain and this pass both run upwards.
      current = UINT32_MAX;
      if (chain_at < chain.size() && chain[chain_at] == i) current = static_cast<uint32_t>(chain_at++);
      continue;
    }
    // Numbers of zero and below are undefined, absolute and debugging symbols, which lie in no
    // section.
    if (current == UINT32_MAX || s.n_scnum <= 0 || static_cast<uint32_t>(s.n_scnum) >= limit) continue;
    const uint32_t number = static_cast<uint32_t>(s.n_scnum);
    if (last_file[number] == current) continue;
    last_file[number] = current;
    per_section[number].push_back({s.n_value, current});
  }

  size_t candidate_count = 0;
  for (auto &list : per_section) {
    // Position breaks ties, so that of several files starting at one address the last in the chain
    // comes last, which is the one file_name_for takes.
    std::sort(list.begin(), list.end(), [](const coff_file_candidate &a, const coff_file_candidate &b) {
      return a.value != b.value ? a.value < b.value : a.position < b.position;
    });
    candidate_count += list.size();
  }
  auto *names = static_cast<const char **>(kob_alloc_array(handle, chain.size() + 1, sizeof(char *)));
  auto *starts = static_cast<uint32_t *>(kob_alloc_array(handle, limit + 1, sizeof(uint32_t)));
  auto *candidates = static_cast<coff_file_candidate *>(
      kob_alloc_array(handle, candidate_count + 1, sizeof(coff_file_candidate)));
  if (!names || !starts || !candidates) return false;
  for (size_t i = 0; i < chain.size(); i++) names[i] = coff_native_name(data, natives[chain[i]]);
  uint32_t at = 0;
  // Flattens the lists into one array; section n owns the range from starts[n] to starts[n + 1].
  // Lists of 0, 2 and 3 candidates give starts of 0, 0, 2 and 5, the final 5 being the end mark
  // written after the loop.
  for (uint32_t number = 0; number < limit; number++) {
    starts[number] = at;
    for (const auto &c : per_section[number]) candidates[at++] = c;
  }
  starts[limit] = at;
  index.first_name = first != UINT32_MAX ? coff_native_name(data, natives[first]) : nullptr;
  index.names = names;
  index.section_start = starts;
  index.candidates = candidates;
  index.section_limit = limit;
  index.built = true;
  return true;
}

// The file whose first symbol in the section lies nearest at or below the
// target address; among equal distances the later file in the chain.
static const char *file_name_for(const coff_file_index &index, const kob_section *section,
                                 kob_vma target) {
  // The first file's name is the fallback, for a section without a place in the index as well as
  // for an address below all candidates. It is null when there are no file symbols.
  const char *name = index.first_name;
  if (section->format_index <= 0 || static_cast<uint32_t>(section->format_index) >= index.section_limit)
    return name;
  const uint32_t number = static_cast<uint32_t>(section->format_index);
  const coff_file_candidate *begin = index.candidates + index.section_start[number];
  const coff_file_candidate *end = index.candidates + index.section_start[number + 1];
  // With candidates at 0x1000 and 0x1200, target 0x11ff finds the second and steps back to the
  // first; 0x0fff finds the first itself and keeps the fallback.
  const coff_file_candidate *found = std::upper_bound(
      begin, end, target, [](kob_vma t, const coff_file_candidate &c) { return t < c.value; });
  if (found != begin) name = index.names[(found - 1)->position];
  return name;
}

// When set, coff_find_source_line walks the records one by one and neither builds nor uses a line
// index.
bool coff_walk_line_tables = false;

namespace {
// Where a walk of a section's line table stands.
struct line_state {
  // The first record not yet passed; equal to the record count once the whole table has been
  // walked.
  unsigned index;
  const char *function;
  unsigned line_base;
  unsigned line;
  // Not carried over between lookups: it stays zero until this lookup itself passes a function
  // start.
  kob_vma last_function_value;
};
}  // namespace

// The first line of a function, on its ".bf" entry: after the function's
// own entries and an optional debugging entry.
static bool function_line_base(const coff_private *data, const kob_symbol *symbol, unsigned *base) {
  // On failure `*base` is left alone, and both callers count on that: the base of the function
  // before then stays in force.
  const coff_symbol *c = coff_symbol_from(symbol);
  const long at = c && coff_symbol_native(c) ? coff_native_index(data, coff_symbol_native(c)) : -1;
  if (at < 0) return false;
  uint32_t next = static_cast<uint32_t>(at) + 1 + coff_aux_available(data, static_cast<uint32_t>(at));
  if (next < data->raw_entry_count && data->natives[next].u.sym.n_scnum == N_DEBUG)
    next += 1 + coff_aux_available(data, next);
  if (next >= data->raw_entry_count || coff_aux_available(data, next) < 1) return false;
  uint8_t bytes[18];
  coff_aux_bytes(data, &data->natives[next], 0, bytes);
  *base = kob_get_be16(bytes + 4);
  return true;
}

// Walks the table from the state's index until an entry lies beyond the
// offset.
static void walk_lines(const coff_private *data, const kob_section *section, kob_vma offset,
                       line_state &state) {
  const coff_line_record *records = section_records(section);
  unsigned i = state.index;
  for (; i < section->line_count; i++) {
    const coff_line_record &entry = records[i];
    if (entry.line == 0) {
      const kob_symbol *symbol = record_symbol(data, entry);
      if (!symbol) continue;
      // Symbol values and record values are compared with the same section-relative offset.
      if (symbol->value > offset) break;
      state.function = symbol->name;
      state.last_function_value = symbol->value;
      if (function_line_base(data, symbol, &state.line_base)) state.line = state.line_base;
    } else {
      if (entry.value() > offset) break;
      state.line = entry.line + state.line_base - 1;
    }
  }
  state.index = i;
}

// Builds the index of a table whose entries lie in address order; null for
// any other table, which is walked instead.
static coff_line_index *build_line_index(kob *handle, const kob_section *section) {
  const coff_private *data = coff_data(handle);
  const unsigned count = section->line_count;
  const coff_line_record *records = section_records(section);
  // The keys must never fall, or the binary search would be wrong: 0, 4, 4, 8 passes, while 0, 8,
  // 4 returns null. Records without a symbol have no key and are passed over.
  kob_vma previous = 0;
  for (unsigned i = 0; i < count; i++) {
    const coff_line_record &entry = records[i];
    const kob_symbol *symbol = entry.line == 0 ? record_symbol(data, entry) : nullptr;
    if (entry.line == 0 && !symbol) continue;
    const kob_vma key = entry.line == 0 ? symbol->value : entry.value();
    if (key < previous) return nullptr;
    previous = key;
  }
  auto *index = static_cast<coff_line_index *>(kob_alloc(handle, sizeof(coff_line_index)));
  if (!index) return nullptr;
  // One slot beyond the records describes a walk that reached the end, so a stop equal to the
  // count is a valid index.
  const size_t slots = static_cast<size_t>(count) + 1;
  index->keys = static_cast<kob_vma *>(kob_alloc_array(handle, slots, sizeof(kob_vma)));
  index->last_function = static_cast<int32_t *>(kob_alloc_array(handle, slots, sizeof(int32_t)));
  index->last_line = static_cast<int32_t *>(kob_alloc_array(handle, slots, sizeof(int32_t)));
  index->line_base = static_cast<unsigned *>(kob_alloc_array(handle, slots, sizeof(unsigned)));
  if (!index->keys || !index->last_function || !index->last_line || !index->line_base)
    return nullptr;
  int32_t last_function = -1, last_line = -1;
  unsigned base = 0;
  previous = 0;
  for (unsigned i = 0; i < count; i++) {
    index->last_function[i] = last_function;
    index->last_line[i] = last_line;
    index->line_base[i] = base;
    const coff_line_record &entry = records[i];
    if (entry.line == 0) {
      // A record without a symbol never stops a walk and changes nothing.
      index->keys[i] = previous;
      const kob_symbol *symbol = record_symbol(data, entry);
      if (!symbol) continue;
      index->keys[i] = previous = symbol->value;
      last_function = static_cast<int32_t>(i);
      if (function_line_base(data, symbol, &base)) last_line = static_cast<int32_t>(i);
    } else {
      index->keys[i] = previous = entry.value();
      last_line = static_cast<int32_t>(i);
    }
  }
  index->last_function[count] = last_function;
  index->last_line[count] = last_line;
  index->line_base[count] = base;
  return index;
}

// The walk's result by binary search: the walk from the state's index
// stops at the first entry whose key lies beyond the offset, and ends with
// what the index recorded for that point, taking from the entries it passed
// only what lies at or after its start.
static void search_lines(const coff_private *data, const kob_section *section,
                         const coff_line_index *index, kob_vma offset, line_state &state) {
  const coff_line_record *records = section_records(section);
  const unsigned count = section->line_count;
  const kob_vma *found = std::upper_bound(index->keys, index->keys + count, offset);
  unsigned stop = static_cast<unsigned>(found - index->keys);
  // The search covers the whole table, so its stop is held at or after the point where this lookup
  // resumes.
  if (stop < state.index) stop = state.index;
  const int32_t start = static_cast<int32_t>(state.index);
  const int32_t function = index->last_function[stop];
  // A function passed before the start is already in the state, and -1 for "none" fails this test
  // as well.
  if (function >= start) {
    const kob_symbol *symbol = record_symbol(data, records[function]);
    state.function = symbol->name;
    state.last_function_value = symbol->value;
  }
  const int32_t line = index->last_line[stop];
  if (line >= start) {
    const unsigned number = records[line].line;
    state.line = number != 0 ? number + index->line_base[line] - 1 : index->line_base[line + 1];
  }
  state.line_base = index->line_base[stop];
  state.index = stop;
}

// Fills file, function and line from the first source that knows the offset: stabs, DWARF, then
// the COFF tables. Once the COFF tables are reached it returns true even if some results are null
// or zero, so callers must test each.
bool coff_find_source_line(kob *handle, kob_section *section, kob_symbol **symbols,
                            kob_vma offset, const char **file, const char **function,
                            unsigned *line) {
  coff_private *data = handle->target->flavour == KOB_FLAVOUR_COFF ? coff_data(handle) : nullptr;
  if (data) {
    // Once stabs are known to be absent, later lookups skip them. A false return from the stabs
    // reader ends the whole lookup, unlike a mere "not found".
    if (!data->stabs_absent) {
      bool found = false;
      if (!kob_stabs_find_source_line(handle, symbols, section, offset, &found, file, function,
                                      line, &data->stabs_state))
        return false;
      data->stabs_absent = kob_stabs_known_absent(data->stabs_state);
      if (found) return true;
    }
    if (kob_dwarf_lookup_line(handle, section, symbols, offset, file, function, line, 0,
                              &data->dwarf_info))
      return true;
  }
  *file = nullptr;
  *function = nullptr;
  *line = 0;
  if (!data || !data->natives) return false;

  // File candidates hold addresses, so the section's vma is added: offset 0x20 in a section at
  // 0x2000 looks for 0x2020. If the index cannot be built, the file stays null and the line is
  // still looked up.
  if (build_file_index(handle))
    *file = file_name_for(data->file_index, section, offset + section->vma);

  auto *cache = static_cast<coff_section_cache *>(section->format_data);
  // Only a section of this handle gets a cache from its pool. Without one the lookup works the
  // same, but remembers nothing and walks the records.
  if (!cache && section->owner == handle) {
    cache = static_cast<coff_section_cache *>(kob_alloc_zeroed(handle, sizeof(coff_section_cache)));
    section->format_data = cache;
  }
  line_state state;
  state.index = 0;
  state.function = nullptr;
  state.line_base = 0;
  state.line = 0;
  state.last_function_value = 0;
  // A lookup at or after the last one goes on from where that one stopped;
  // it knows the function and the line base, not the line.
  if (cache && cache->index > 0 && cache->offset <= offset) {
    state.index = cache->index;
    state.function = cache->function;
    state.line_base = cache->line_base;
  }

  if (section_records(section)) {
    const coff_line_index *index = nullptr;
    if (cache && !coff_walk_line_tables) {
      if (!cache->index_tried) {
        // Set before building, so that an unordered table or a failed allocation is not gone
        // through again at each lookup.
        cache->index_tried = true;
        cache->line_index = build_line_index(handle, section);
      }
      index = cache->line_index;
    }
    if (index)
      search_lines(data, section, index, offset, state);
    else
      walk_lines(data, section, offset, state);
    // Past the last record, a function is believed for 0x100 bytes only: with a last start at
    // 0x400, offset 0x500 keeps its function and line, 0x501 loses both. The file name is kept.
    if (state.index == section->line_count && state.last_function_value != 0 &&
        offset - state.last_function_value > 0x100) {
      state.function = nullptr;
      state.line = 0;
    }
  }
  *function = state.function;
  *line = state.line;

  if (cache) {
    cache->offset = offset;
    cache->index = state.index;
    cache->function = state.function;
    cache->line_base = state.line_base;
  }
  return true;
}

// Inline callers come from DWARF alone, through the same `dwarf_info` that coff_find_source_line
// hands to its DWARF lookup. A handle without COFF data gets an error.
bool coff_find_inline_caller(kob *handle, const char **file, const char **function, unsigned *line) {
  coff_private *data = coff_data(handle);
  if (data) return kob_dwarf_inline_caller(handle, file, function, line, &data->dwarf_info);
  kob_set_error(KOB_ERR_INVALID_OPERATION);
  return false;
}
