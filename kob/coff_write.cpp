// Writing a COFF file: the layout of an output handle, the contents of its
// sections as the program hands them over, and, when the handle is closed,
// everything else: section headers, symbol and string tables, line
// numbers, relocations, the file header and the optional header.
//
// A program that copies an object makes one output section per input
// section and points the input section's output_section at it (offset 0),
// hands the input's own symbol array to kob_set_output_symbols (COFF
// symbols bring their native entries and line tables along) and each
// section's relocations, read with that array, to kob_set_output_relocs,
// and then sets the contents of every section that has any.
//
// The symbols, line tables and relocations handed over are often those of
// an input handle.  They are read, never changed, apart from what the
// caller is to see: the order of out_symbols, each symbol's user_data (its
// index in the written table), the name "strange" of a symbol without one,
// the empty name of a debugging symbol that has nothing to be written as,
// and the debugging flag of a file symbol.  The input can therefore still
// be listed, or written again.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kob/coff.h"
#include "kob/internal.h"

namespace {

// A stretch of a section's contents that the program has written.
struct written_range {
  uint64_t start, end;
};

// What the layout fixed for one section, and what has been written into it.
struct section_record {
  kob_section *section;
  kob_size size_before_padding;  // the bytes the program must supply
  bool has_file_data;            // the layout gave it a place in the file
  written_range *ranges;         // on the handle's pool
  uint32_t range_count, range_capacity;
};

// Where each native entry that the current write numbered goes in its
// table; made anew by each write, so that a reference to an entry that
// this write leaves out is never resolved through what an earlier write
// left behind.  (Kept here rather than in every entry of every table
// read, which only the writer needs.)
std::unordered_map<const coff_native_entry *, uint32_t> written_index;

}  // namespace

struct coff_write_state {
  unsigned section_count;
  section_record *sections;  // in section order
  // A layout that failed stays failed: it may have padded some sections
  // already, and doing that again would pad them twice.
  kob_error layout_error;
};

namespace {

bool fits_in_file(uint64_t position) {
  if (position <= 0xffffffffu) return true;
  kob_set_error(KOB_ERR_FILE_TOO_BIG);
  return false;
}

// Rounds up to a multiple of 2^power; a power that no 32-bit file could
// honour is refused.
bool align_up(uint64_t value, unsigned power, uint64_t *out) {
  if (power >= 32) {
    kob_set_error(KOB_ERR_BAD_VALUE);
    return false;
  }
  const uint64_t unit = uint64_t{1} << power;
  *out = (value + unit - 1) & ~(unit - 1);
  return true;
}

bool grow_size(kob_section *section, uint64_t by) {
  const uint64_t size = static_cast<uint64_t>(section->size) + by;
  if (!fits_in_file(size)) return false;
  section->size = static_cast<kob_size>(size);
  return true;
}

bool write_at(kob *handle, uint64_t position, const void *bytes, size_t count) {
  if (kob_seek(handle, static_cast<kob_file_pos>(position), SEEK_SET) != 0) return false;
  return count == 0 || kob_write(bytes, static_cast<kob_size>(count), handle) == count;
}

// The layout pass: where every section's contents go, and where the
// relocations start.  It runs once per output handle.
bool place_sections(kob *handle, coff_write_state *state);

bool lay_out(kob *handle) {
  coff_private *data = coff_data(handle);
  if (data->write_state) {
    if (data->write_state->layout_error == KOB_ERR_NONE) return true;
    kob_set_error(data->write_state->layout_error);
    return false;
  }
  auto *state = static_cast<coff_write_state *>(kob_alloc_zeroed(handle, sizeof(coff_write_state)));
  if (!state) return false;
  state->section_count = handle->section_count;
  state->sections = static_cast<section_record *>(kob_zalloc_array(
      handle, handle->section_count ? handle->section_count : 1, sizeof(section_record)));
  if (!state->sections) return false;
  data->write_state = state;
  handle->writing_started = true;
  if (place_sections(handle, state)) return true;
  state->layout_error = kob_get_error() == KOB_ERR_NONE ? KOB_ERR_BAD_VALUE : kob_get_error();
  return false;
}

bool place_sections(kob *handle, coff_write_state *state) {
  coff_private *data = coff_data(handle);
  const coff_params *params = coff_backend(handle);

  // Section numbers are signed 16-bit numbers in the symbol table.
  if (handle->section_count > 0x7fff) {
    kob_set_error(KOB_ERR_NONREPRESENTABLE_SECTION);
    return false;
  }
  if (handle->start_address != 0) handle->flags |= EXEC_P;
  const bool exec = (handle->flags & EXEC_P) != 0;
  uint64_t position = params->file_header_size + (exec ? params->opt_header_size : 0) +
                      static_cast<uint64_t>(params->section_header_size) * handle->section_count;
  kob_section *previous = nullptr;  // the last section with contents so far
  bool last_padded = false;
  unsigned i = 0;
  for (kob_section *s = handle->sections; s && i < state->section_count; s = s->next, i++) {
    s->format_index = static_cast<int>(i + 1);
    state->sections[i].section = s;
    state->sections[i].size_before_padding = s->size;
    state->sections[i].has_file_data = (s->flags & SEC_CONTENTS) != 0;
    if (!(s->flags & SEC_CONTENTS)) {
      s->contents_pos = 0;
      continue;
    }
    uint64_t aligned;
    if (exec) {
      // The gap before a section belongs to the section before it.
      if (!align_up(position, s->align_power, &aligned)) return false;
      if (previous && !grow_size(previous, aligned - position)) return false;
      position = aligned;
    }
    if ((handle->flags & D_PAGED) && (s->flags & SEC_ALLOC))
      position += (static_cast<uint64_t>(s->vma) - position) & 0x1fff;
    s->contents_pos = static_cast<kob_file_pos>(position);
    position += s->size;
    if (exec) {
      if (!align_up(position, s->align_power, &aligned)) return false;
      last_padded = aligned != position;
      if (!grow_size(s, aligned - position)) return false;
      position = aligned;
    } else {
      uint64_t size;
      if (!align_up(s->size, s->align_power, &size)) return false;
      last_padded = size != s->size;
      position += size - s->size;
      if (!grow_size(s, size - s->size)) return false;
    }
    if (strcmp(s->name, ".lib") == 0) s->vma = s->lma = 0;
    previous = s;
    if (!fits_in_file(position)) return false;
  }
  // The file reaches the padded end of the last contents even when no
  // table follows them.
  if (last_padded && !write_at(handle, position - 1, "", 1)) return false;
  data->reloc_base = static_cast<kob_file_pos>((position + 3) & ~uint64_t{3});
  return true;
}

section_record *record_of(kob *handle, const kob_section *section) {
  coff_write_state *state = coff_data(handle)->write_state;
  if (!state || section->owner != handle || section->index < 0 ||
      static_cast<unsigned>(section->index) >= state->section_count)
    return nullptr;
  section_record *record = &state->sections[section->index];
  return record->section == section ? record : nullptr;
}

bool note_written(kob *handle, section_record *record, uint64_t start, uint64_t end) {
  if (record->range_count > 0 && record->ranges[record->range_count - 1].end == start) {
    record->ranges[record->range_count - 1].end = end;
    return true;
  }
  if (record->range_count == record->range_capacity) {
    const uint32_t capacity = record->range_capacity ? 2 * record->range_capacity : 4;
    auto *ranges = static_cast<written_range *>(kob_alloc_array(handle, capacity, sizeof(written_range)));
    if (!ranges) return false;
    if (record->range_count) memcpy(ranges, record->ranges, record->range_count * sizeof(written_range));
    record->ranges = ranges;
    record->range_capacity = capacity;
  }
  record->ranges[record->range_count++] = {start, end};
  return true;
}

// Whether every byte that the program had to supply was written.
bool contents_complete(section_record &record) {
  std::sort(record.ranges, record.ranges + record.range_count,
            [](const written_range &a, const written_range &b) { return a.start < b.start; });
  uint64_t covered = 0;
  for (uint32_t i = 0; i < record.range_count && covered < record.size_before_padding; i++) {
    if (record.ranges[i].start > covered) return false;
    covered = std::max(covered, record.ranges[i].end);
  }
  return covered >= record.size_before_padding;
}

// A ".lib" section counts its records in its load address: each record
// starts with its length in 4-byte words.
void count_library_records(kob_section *section, const void *bytes, kob_size count) {
  const auto *b = static_cast<const uint8_t *>(bytes);
  uint64_t at = 0;
  while (at < count && count - at >= 4) {
    const uint64_t words = kob_get_be32(b + at);
    if (words == 0) break;  // a record that never ends
    section->lma++;
    at += 4 * words;
  }
  KOB_CHECK(at == count);
}

}  // namespace

bool coff_write_section_contents(kob *handle, kob_section *section, const void *bytes,
                                 kob_file_pos offset, kob_size count) {
  // Another handle's section has its place in another file.
  if (section->owner != handle) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  if (!lay_out(handle)) return false;
  if (strcmp(section->name, ".lib") == 0) count_library_records(section, bytes, count);
  if (section->contents_pos == 0) return true;
  if (offset < 0 || static_cast<uint64_t>(offset) + count > section->size) {
    kob_set_error(KOB_ERR_BAD_VALUE);
    return false;
  }
  const uint64_t start = static_cast<uint64_t>(offset);
  if (!write_at(handle, static_cast<uint64_t>(section->contents_pos) + start, bytes, count))
    return false;
  section_record *record = record_of(handle, section);
  return count == 0 || !record || note_written(handle, record, start, start + count);
}

namespace {

// ---- symbols ---------------------------------------------------------

// The COFF symbol behind a symbol of a COFF object handle, or null.
coff_symbol *coff_symbol_of(const kob_symbol *symbol) {
  if (!symbol || !symbol->owner) return nullptr;
  const kob *owner = symbol->owner;
  if (owner->target->flavour != KOB_FLAVOUR_COFF || owner->format != KOB_FORMAT_OBJECT ||
      !owner->private_data)
    return nullptr;
  return coff_symbol_from(symbol);
}

bool defined(const kob_symbol *s) { return !kob_is_und_section(s->section); }

// A symbol without native entries that is a debugging symbol outside the
// undefined and common sections has nothing to be written as.
bool written_at_all(const kob_symbol *s, const coff_symbol *c) {
  if (coff_symbol_native(c)) return true;
  if (!(s->flags & SYM_DEBUGGING)) return true;
  return kob_is_und_section(s->section) || kob_is_com_section(s->section);
}

kob_section *output_section_of(const kob_section *section) {
  return section->output_section ? section->output_section : const_cast<kob_section *>(section);
}

// The section of this file whose line numbers a symbol's line table joins,
// or null when its line numbers are not written.
kob_section *line_section_of(kob *handle, const kob_symbol *s, const coff_symbol *c) {
  if (!c || !coff_symbol_lines(c) || !s->section || !s->section->owner || !written_at_all(s, c))
    return nullptr;
  kob_section *out = output_section_of(s->section);
  return out->owner == handle ? out : nullptr;
}

// Entries of a function's line table: its start and its lines, up to the
// terminating entry.
uint64_t line_entries(const kob_line_entry *lines) {
  uint64_t count = 1;
  for (const kob_line_entry *e = lines + 1; e->line_number != 0; e++) count++;
  return count;
}

// The auxiliary entries of a native entry that exist: a table read from a
// file may claim more than it holds; a program's own block holds ten
// entries.
unsigned aux_entries_of(const kob_symbol *s, const coff_native_entry *native) {
  const coff_private *owner = coff_data(s->owner);
  const long at = coff_native_index(owner, native);
  if (at >= 0) return coff_aux_available(owner, static_cast<uint32_t>(at));
  return std::min<unsigned>(native->u.sym.n_numaux, 9);
}

struct output_symbol {
  kob_symbol *symbol;
  coff_symbol *coff;          // a COFF symbol of a COFF object handle, or null
  coff_native_entry *native;  // its native entry; null for a foreign symbol
  unsigned aux_count;
  bool written;
  uint32_t index;             // in the written table
  coff_sym_entry entry;       // the native entry as it is written
  kob_section *line_section;  // where its line numbers go, or null
  kob_file_pos lines_at;      // and the file position of its block there
};

// The symbols in the order of the written table: those kept in place and
// the local and function symbols, then the other defined ones, then the
// undefined ones.  Answers where the undefined ones start.
uint32_t reorder_symbols(kob *handle, kob_symbol **ordered) {
  std::vector<kob_symbol *> groups[3];
  for (unsigned i = 0; i < handle->out_symbol_count; i++) {
    kob_symbol *s = handle->out_symbols[i];
    if (!s) continue;
    int group;
    if ((s->flags & SYM_KEEP_IN_PLACE) ||
        (defined(s) && !kob_is_com_section(s->section) &&
         ((s->flags & SYM_FUNCTION) || !(s->flags & (SYM_GLOBAL | SYM_WEAK)))))
      group = 0;
    else if (defined(s))
      group = 1;
    else
      group = 2;
    groups[group].push_back(s);
  }
  uint32_t n = 0;
  for (const auto &group : groups)
    for (kob_symbol *s : group) ordered[n++] = s;
  ordered[n] = nullptr;
  return static_cast<uint32_t>(groups[0].size() + groups[1].size());
}

// The numbering pass: the index of every written entry, and the native
// fields that depend on the output.
bool number_symbols(std::vector<output_symbol> &out, uint32_t *numbered) {
  written_index.clear();
  uint64_t next = 0;
  output_symbol *previous_file = nullptr;
  for (size_t k = 0; k < out.size(); k++) {
    output_symbol &o = out[k];
    kob_symbol *s = o.symbol;
    s->user_data.i = k;
    o.index = static_cast<uint32_t>(next);
    if (!o.native) {
      if (o.written) next++;
    } else {
      o.entry = coff_native_fields(coff_data(s->owner), *o.native);
      if (o.entry.n_sclass == C_FILE) {
        // Each file symbol's value is the index of the next one; the last
        // keeps its own.
        if (previous_file) previous_file->entry.n_value = static_cast<kob_vma>(next);
        previous_file = &o;
      } else if (s->section && kob_is_com_section(s->section)) {
        o.entry.n_scnum = N_UNDEF;
        o.entry.n_value = s->value;
      } else if ((s->flags & SYM_DEBUGGING) && !(s->flags & SYM_DEBUG_RELOC)) {
        o.entry.n_value = s->value;
      } else if (s->section && kob_is_und_section(s->section)) {
        o.entry.n_scnum = N_UNDEF;
        o.entry.n_value = 0;
      } else if (s->section) {
        const kob_section *out_section = output_section_of(s->section);
        o.entry.n_scnum = static_cast<int16_t>(out_section->format_index);
        o.entry.n_value = s->value + s->section->output_offset +
                          (o.entry.n_sclass == C_LASTENT ? out_section->lma : out_section->vma);
      } else {
        KOB_CHECK(s->section != nullptr);
        o.entry.n_scnum = N_ABS;
        o.entry.n_value = s->value;
      }
      for (unsigned a = 0; a <= o.aux_count; a++)
        written_index[&o.native[a]] = static_cast<uint32_t>(next + a);
      next += 1 + o.aux_count;
    }
    if (!fits_in_file(next)) return false;
  }
  *numbered = static_cast<uint32_t>(next);
  return true;
}

// The written index of the entry that a tag or end index refers to: an
// entry of the owner's table that this write left out becomes 0; a number
// beyond the table, which refers to nothing, is kept as it was.
int32_t resolve_reference(const kob_symbol *s, int32_t raw) {
  const coff_private *owner = coff_data(s->owner);
  if (raw < 0 || !owner->natives || static_cast<uint32_t>(raw) >= owner->raw_entry_count) return raw;
  const auto written = written_index.find(&owner->natives[raw]);
  return written != written_index.end() ? static_cast<int32_t>(written->second) : 0;
}

struct symbol_table_bytes {
  std::vector<uint8_t> entries;
  std::string strings;  // the string table after its size word
};

// Places a name inline or in the string table.
bool place_name(coff_sym_entry &entry, const char *name, symbol_table_bytes &bytes,
                uint32_t *offset, bool *inline_name) {
  const size_t length = strlen(name);
  entry.n_name = name;
  *inline_name = length <= 8;
  *offset = 0;
  if (*inline_name) return true;
  if (!fits_in_file(4 + bytes.strings.size() + length + 1)) return false;
  *offset = static_cast<uint32_t>(4 + bytes.strings.size());
  bytes.strings.append(name, length + 1);
  return true;
}

bool encode_symbols(kob *handle, std::vector<output_symbol> &out,
                    symbol_table_bytes &bytes, uint32_t *written) {
  const coff_params *params = coff_backend(handle);
  uint32_t running = 0;
  for (output_symbol &o : out) {
    kob_symbol *s = o.symbol;
    if (!o.written) {
      s->name = "";
      continue;
    }
    KOB_CHECK(running == o.index);
    coff_sym_entry entry{};
    if (o.native) {
      entry = o.entry;
      entry.n_numaux = static_cast<uint8_t>(o.aux_count);
      if (entry.n_sclass == C_FILE) s->flags |= SYM_DEBUGGING;
    } else {
      // A foreign symbol gets a native entry of its own.
      if (s->section && (kob_is_und_section(s->section) || kob_is_com_section(s->section))) {
        entry.n_scnum = N_UNDEF;
        entry.n_value = s->value;
      } else if (s->section) {
        const kob_section *out_section = output_section_of(s->section);
        entry.n_scnum = static_cast<int16_t>(out_section->format_index);
        entry.n_value = s->value + s->section->output_offset + out_section->vma;
      } else {
        KOB_CHECK(s->section != nullptr);
        entry.n_scnum = N_ABS;
        entry.n_value = s->value;
      }
      entry.n_type = 0;
      entry.n_sclass = (s->flags & SYM_LOCAL) ? C_STAT : (s->flags & SYM_WEAK) ? C_WEAKEXT : C_EXT;
      entry.n_numaux = 0;
    }

    // The section number follows the symbol's section, whatever the
    // native entry said.
    if (s->section) {
      if (kob_is_abs_section(s->section))
        entry.n_scnum = (s->flags & SYM_DEBUGGING) ? N_DEBUG : N_ABS;
      else if (kob_is_und_section(s->section))
        entry.n_scnum = N_UNDEF;
      else
        entry.n_scnum = static_cast<int16_t>(output_section_of(s->section)->format_index);
    }
    if (!s->name) s->name = "strange";

    // The line numbers' place is known now; the first auxiliary entry of a
    // function points at them.
    kob_file_pos &lines_at = o.lines_at;
    if (o.line_section) {
      lines_at = o.line_section->line_write_pos;
      o.line_section->line_write_pos +=
          static_cast<kob_file_pos>(params->line_entry_size * line_entries(coff_symbol_lines(o.coff)));
    }

    uint32_t name_offset = 0;
    bool inline_name = true;
    const bool file_name_in_aux = o.native && entry.n_sclass == C_FILE && o.aux_count > 0;
    if (file_name_in_aux)
      entry.n_name = ".file";
    else if (!place_name(entry, s->name, bytes, &name_offset, &inline_name))
      return false;

    const size_t at = bytes.entries.size();
    bytes.entries.resize(at + static_cast<size_t>(params->sym_entry_size) * (1 + o.aux_count));
    uint8_t *b = bytes.entries.data() + at;
    params->encode_sym_entry(handle, &entry, name_offset, inline_name, b);
    for (unsigned a = 0; a < o.aux_count; a++) {
      uint8_t aux_bytes[18];
      coff_aux_bytes(coff_data(s->owner), o.native, a, aux_bytes);
      coff_aux_entry fields;
      coff_backend(s->owner)->decode_aux_entry(s->owner, aux_bytes, &fields);
      if (a == 0 && file_name_in_aux) {
        memset(fields.x_file.x_fname, 0, sizeof fields.x_file.x_fname);
        memcpy(fields.x_file.x_fname, s->name,
               strnlen(s->name, std::min<size_t>(params->file_name_length, sizeof fields.x_file.x_fname)));
      }
      if (o.native[1 + a].fix_tag()) fields.x_sym.x_tagndx = resolve_reference(s, fields.x_sym.x_tagndx);
      if (o.native[1 + a].fix_end()) fields.x_sym.x_endndx = resolve_reference(s, fields.x_sym.x_endndx);
      if (a == 0 && o.line_section) fields.x_sym.x_lnnoptr = static_cast<uint32_t>(lines_at);
      params->encode_aux_entry(handle, &fields, entry.n_type, entry.n_sclass,
                               b + static_cast<size_t>(params->aux_entry_size) * (1 + a));
    }
    s->user_data.i = running;
    running += 1 + o.aux_count;
  }
  *written = running;
  return true;
}

// ---- relocations -----------------------------------------------------

// The relocation type of a howto, by its width and pc-relativity alone;
// a type that reading did not know is written back as it was read.
uint16_t reloc_type_of(const reloc_howto *howto) {
  if (coff_is_unknown_type_howto(howto)) return static_cast<uint16_t>(howto->type);
  switch (howto->bit_size) {
    case 8: return howto->pc_relative ? 18 : 15;
    case 16: return howto->pc_relative ? 19 : 16;
    default: return howto->pc_relative ? 20 : 17;
  }
}

struct reloc_context {
  kob *handle;
  kob_symbol **ordered;
  uint32_t count;
  uint32_t undefined_start;
  const std::vector<kob_symbol *> *by_index;  // the symbol written at each index
  std::unordered_map<std::string_view, uint32_t> undefined_by_name;
  bool names_indexed = false;
};

// An undefined symbol of the written table with the same name as a symbol
// of another handle.
kob_symbol **undefined_named(reloc_context &context, const char *name) {
  if (!context.names_indexed) {
    for (uint32_t i = context.count; i-- > context.undefined_start;)
      context.undefined_by_name[context.ordered[i]->name ? context.ordered[i]->name : ""] = i;
    context.names_indexed = true;
  }
  auto found = context.undefined_by_name.find(name ? name : "");
  return found == context.undefined_by_name.end() ? nullptr : &context.ordered[found->second];
}

bool encode_relocs(reloc_context &context, kob_section *section, uint8_t *b) {
  kob *handle = context.handle;
  const coff_params *params = coff_backend(handle);
  if (!section->out_relocs) {
    kob_set_error(KOB_ERR_BAD_VALUE);
    return false;
  }
  for (unsigned i = 0; i < section->reloc_count; i++, b += params->reloc_entry_size) {
    kob_reloc *r = section->out_relocs[i];
    if (!r || !r->howto) {
      kob_set_error(KOB_ERR_BAD_VALUE);
      return false;
    }
    kob_symbol *s = r->symbol_ref ? *r->symbol_ref : nullptr;
    // A symbol of another handle stands for the undefined symbol of the
    // same name.  The relocation itself is left as it is: pointing it into
    // this handle's table would leave an input's relocation pointing into
    // memory that goes with this handle.
    if (s && s->owner != handle) {
      if (kob_symbol **slot = undefined_named(context, s->name)) s = *slot;
    }
    coff_reloc_entry record;
    record.r_vaddr = section->vma + r->address;
    if (!s) {
      record.r_symndx = 0;
    } else if (kob_is_abs_section(s->section) && (s->flags & SYM_SECTION)) {
      record.r_symndx = -1;
    } else {
      const uintptr_t index = s->user_data.i;
      if (index >= context.by_index->size() || (*context.by_index)[index] != s) {
        kob_diagnostic(_("%s: %s: reloc against `%s', which is not in the symbol table"),
                       handle->filename ? handle->filename : "", section->name,
                       s->name ? s->name : "");
        kob_set_error(KOB_ERR_BAD_VALUE);
        return false;
      }
      record.r_symndx = static_cast<int32_t>(index);
    }
    record.r_type = reloc_type_of(r->howto);
    params->encode_reloc_entry(handle, &record, b);
  }
  return true;
}

// ---- headers ---------------------------------------------------------

coff_section_header header_of(const kob_section *s) {
  coff_section_header h{};
  memcpy(h.s_name, s->name, strnlen(s->name, sizeof h.s_name));
  const bool library = strcmp(s->name, ".lib") == 0;
  h.s_paddr = s->lma;
  h.s_vaddr = library ? 0 : s->vma;
  h.s_size = s->size;
  h.s_scnptr = s->size != 0 && (s->flags & (SEC_LOAD | SEC_CONTENTS))
                   ? static_cast<uint32_t>(s->contents_pos)
                   : 0;
  h.s_relptr = static_cast<uint32_t>(s->relocs_pos);
  h.s_lnnoptr = static_cast<uint32_t>(s->lines_pos);
  h.s_nreloc = s->reloc_count;
  h.s_nlnno = s->line_count;
  h.s_flags = coff_type_from_flags(s->name, s->flags);
  return h;
}

}  // namespace

bool coff_write_object(kob *handle) {
  kob_set_error(KOB_ERR_SYSTEM_CALL);
  coff_private *data = coff_data(handle);
  const coff_params *params = coff_backend(handle);
  const bool with_symbols = handle->out_symbols && handle->out_symbol_count != 0;

  // Line numbers come with the function symbols that own them, so the
  // sections' counts are made here.
  for (kob_section *s = handle->sections; s; s = s->next) {
    KOB_CHECK(s->line_count == 0);
    s->line_count = 0;
  }
  uint64_t line_total = 0;
  if (with_symbols) {
    for (unsigned i = 0; i < handle->out_symbol_count; i++) {
      kob_symbol *s = handle->out_symbols[i];
      if (!s) continue;
      coff_symbol *c = coff_symbol_of(s);
      if (kob_section *out = line_section_of(handle, s, c)) {
        const uint64_t entries = line_entries(coff_symbol_lines(c));
        line_total += entries;
        if (!fits_in_file(out->line_count + entries)) return false;
        out->line_count += static_cast<unsigned>(entries);
      }
    }
  }

  if (!lay_out(handle)) return false;
  coff_write_state *state = data->write_state;
  for (unsigned i = 0; i < state->section_count; i++) {
    section_record &record = state->sections[i];
    if (!record.has_file_data || record.size_before_padding == 0) continue;
    if (!contents_complete(record)) {
      kob_diagnostic(_("%s: %s: section contents not written"),
                     handle->filename ? handle->filename : "", record.section->name);
      kob_set_error(KOB_ERR_NO_CONTENTS);
      return false;
    }
  }

  // Relocations, then line numbers, then the symbol table.
  uint64_t reloc_total = 0;
  for (kob_section *s = handle->sections; s; s = s->next) reloc_total += s->reloc_count;
  const uint64_t reloc_base = static_cast<uint64_t>(data->reloc_base);
  const uint64_t line_base = reloc_base + params->reloc_entry_size * reloc_total;
  const uint64_t symbol_base = line_base + params->line_entry_size * line_total;
  if (!fits_in_file(symbol_base)) return false;
  uint64_t next_reloc = reloc_base, next_line = line_base;
  for (kob_section *s = handle->sections; s; s = s->next) {
    if (s->line_count) {
      s->lines_pos = s->line_write_pos = static_cast<kob_file_pos>(next_line);
      next_line += static_cast<uint64_t>(params->line_entry_size) * s->line_count;
    } else {
      s->lines_pos = 0;
    }
    if (s->reloc_count) {
      s->relocs_pos = static_cast<kob_file_pos>(next_reloc);
      next_reloc += static_cast<uint64_t>(params->reloc_entry_size) * s->reloc_count;
    } else {
      s->relocs_pos = 0;
    }
  }
  data->symtab_pos = static_cast<kob_file_pos>(symbol_base);

  const bool exec = (handle->flags & EXEC_P) != 0;
  {
    std::vector<uint8_t> headers(static_cast<size_t>(params->section_header_size) *
                                 handle->section_count);
    size_t at = 0;
    for (kob_section *s = handle->sections; s; s = s->next, at += params->section_header_size) {
      const coff_section_header h = header_of(s);
      if (!params->encode_section_header(handle, &h, headers.data() + at)) return false;
    }
    if (!write_at(handle, params->file_header_size + (exec ? params->opt_header_size : 0),
                  headers.data(), headers.size()))
      return false;
  }

  // The symbols in the order they are written.
  kob_symbol **ordered = nullptr;
  std::vector<output_symbol> out;
  uint32_t undefined_start = 0, numbered = 0;
  data->written_entries = 0;
  if (with_symbols) {
    ordered = static_cast<kob_symbol **>(
        kob_alloc_array(handle, static_cast<size_t>(handle->out_symbol_count) + 1, sizeof(kob_symbol *)));
    if (!ordered) return false;
    undefined_start = reorder_symbols(handle, ordered);
    uint32_t count = 0;
    while (ordered[count]) count++;
    handle->out_symbols = ordered;
    handle->out_symbol_count = count;
    out.resize(count);
    for (uint32_t k = 0; k < count; k++) {
      output_symbol &o = out[k];
      o.symbol = ordered[k];
      o.coff = coff_symbol_of(o.symbol);
      o.native = coff_symbol_native(o.coff);
      o.aux_count = o.native ? aux_entries_of(o.symbol, o.native) : 0;
      o.written = written_at_all(o.symbol, o.coff);
      o.line_section = line_section_of(handle, o.symbol, o.coff);
    }
    if (!number_symbols(out, &numbered)) return false;
    data->raw_to_canonical_size = numbered;

    symbol_table_bytes bytes;
    uint32_t written = 0;
    if (!encode_symbols(handle, out, bytes, &written)) return false;
    data->written_entries = written;
    uint8_t size_word[4];
    kob_put_be32(static_cast<kob_vma>(4 + bytes.strings.size()), size_word);
    if (!write_at(handle, symbol_base, bytes.entries.data(), bytes.entries.size()) ||
        kob_write(size_word, 4, handle) != 4 ||
        (!bytes.strings.empty() &&
         kob_write(bytes.strings.data(), static_cast<kob_size>(bytes.strings.size()), handle) !=
             bytes.strings.size()))
      return false;

    // Line numbers: each function's block where its auxiliary entry says.
    std::vector<uint8_t> lines(static_cast<size_t>(params->line_entry_size * line_total));
    for (const output_symbol &o : out) {
      if (!o.line_section) continue;
      const kob_vma base = o.symbol->section->output_offset + o.line_section->vma;
      uint8_t *b = lines.data() + (static_cast<uint64_t>(o.lines_at) - line_base);
      coff_line_entry record{static_cast<uint32_t>(o.symbol->user_data.i), 0};
      params->encode_line_entry(handle, &record, b);
      for (const kob_line_entry *e = coff_symbol_lines(o.coff) + 1; e->line_number != 0; e++) {
        b += params->line_entry_size;
        record = {e->u.offset + base, static_cast<uint16_t>(e->line_number)};
        params->encode_line_entry(handle, &record, b);
      }
    }
    if (!write_at(handle, line_base, lines.data(), lines.size())) return false;
  }

  // Relocations are written also without symbols: they may name none, or
  // the absolute section; a symbol that is not written fails the write.
  {
    std::vector<kob_symbol *> by_index(numbered, nullptr);
    for (const output_symbol &o : out)
      if (o.written) by_index[o.index] = o.symbol;
    reloc_context context{handle, ordered, static_cast<uint32_t>(out.size()), undefined_start,
                          &by_index, {}, false};
    std::vector<uint8_t> relocs(static_cast<size_t>(params->reloc_entry_size * reloc_total));
    for (kob_section *s = handle->sections; s; s = s->next)
      if (s->reloc_count &&
          !encode_relocs(context, s, relocs.data() + (static_cast<uint64_t>(s->relocs_pos) - reloc_base)))
        return false;
    if (!write_at(handle, reloc_base, relocs.data(), relocs.size())) return false;
  }

  bool any_relocs = false, any_lines = false;
  for (kob_section *s = handle->sections; s; s = s->next) {
    any_relocs |= s->reloc_count != 0;
    any_lines |= s->line_count != 0;
  }
  coff_file_header file{};
  file.f_magic = kob_arch_of(handle) == KOB_ARCH_M68K ? 0x150 : 0;
  file.f_nscns = static_cast<uint16_t>(handle->section_count);
  file.f_timdat = 0;
  if (data->written_entries) {
    file.f_symptr = static_cast<uint32_t>(symbol_base);
    file.f_nsyms = data->written_entries;
  } else {
    file.f_flags |= F_LSYMS;
  }
  file.f_opthdr = exec ? static_cast<uint16_t>(params->opt_header_size) : 0;
  if (!any_relocs) file.f_flags |= F_RELFLG;
  if (!any_lines) file.f_flags |= F_LNNO;
  if (exec) file.f_flags |= F_EXEC;
  file.f_flags |= F_AR32W;
  std::vector<uint8_t> header_bytes(params->file_header_size + params->opt_header_size);
  params->encode_file_header(handle, &file, header_bytes.data());
  size_t header_length = params->file_header_size;
  if (exec) {
    coff_opt_header opt{};
    opt.magic = 0x010b;
    kob_vma bss_vma = 0;
    for (kob_section *s = handle->sections; s; s = s->next) {
      if (strcmp(s->name, ".text") == 0) {
        opt.tsize = s->size;
        opt.text_start = s->size ? s->vma : 0;
      } else if (strcmp(s->name, ".data") == 0) {
        opt.dsize = s->size;
        opt.data_start = s->size ? s->vma : 0;
      } else if (strcmp(s->name, ".bss") == 0) {
        opt.bsize = s->size;
        bss_vma = s->vma;
      }
    }
    if (opt.bsize && bss_vma < opt.data_start) opt.data_start = bss_vma;
    opt.entry = handle->start_address;
    params->encode_opt_header(handle, &opt, header_bytes.data() + params->file_header_size);
    header_length += params->opt_header_size;
  }
  return write_at(handle, 0, header_bytes.data(), header_length);
}
