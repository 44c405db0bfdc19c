// The line program of a unit: its header, directory and file tables, and
// the rows its opcodes make, sorted by address once decoded so that every
// lookup is a binary search.
#include <algorithm>
#include <cstring>

#include "kob/dwarf_internal.h"

// ---- the line program ----------------------------------------------------

namespace {

// "first/second" on the handle's pool.
const char *dwarf_join(kob *handle, const char *first, const char *second) {
  size_t first_length = std::strlen(first), second_length = std::strlen(second);
  auto *joined = static_cast<char *>(kob_alloc(handle, first_length + second_length + 2));
  if (!joined) return nullptr;
  std::memcpy(joined, first, first_length);
  joined[first_length] = '/';
  std::memcpy(joined + first_length + 1, second, second_length + 1);
  return joined;
}

}  // namespace

const char *dwarf_file_name(dwarf_unit *unit, dwarf_line_table *table, kob_vma number) {
  // Up to version 4 files count from 1 and directory 0 is the unit's
  // compilation directory; from version 5 on both count from 0, and entry 0
  // is the unit's own file and its compilation directory.
  const bool from_zero = table->version >= 5;
  if (from_zero ? number >= table->files.size : number == 0 || number > table->files.size) {
    kob_diagnostic(_("Dwarf Error: mangled line number section (bad file number)."));
    return dwarf_unknown_file;
  }
  dwarf_file_entry &entry = table->files.data[from_zero ? number : number - 1];
  if (entry.joined) return entry.joined;
  const char *name = entry.name;
  const char *dir = nullptr;
  // A directory of the table that is not a full path is relative to the
  // compilation directory.
  const char *base = nullptr;
  if (!dwarf_is_absolute(name)) {
    if (from_zero) {
      if (entry.directory < table->directories.size) {
        dir = table->directories.data[entry.directory];
        if (entry.directory > 0) base = table->directories.data[0];
      }
    } else if (entry.directory == 0) {
      dir = table->comp_dir;
    } else if (entry.directory <= table->directories.size) {
      dir = table->directories.data[entry.directory - 1];
      base = table->comp_dir;
    }
  }
  if (!dir || !*dir) {
    entry.joined = name;
    return name;
  }
  kob *handle = unit->state->handle;
  if (base && *base && !dwarf_is_absolute(dir) && !(dir = dwarf_join(handle, base, dir)))
    return nullptr;
  entry.joined = dwarf_join(handle, dir, name);
  return entry.joined;
}

namespace {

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

// One table of a version 5 header, directories or files: the format of an
// entry (pairs of content type and form), the count, the entries.  False
// (with a diagnostic) when the table is malformed or runs past the header.
bool dwarf_read_entry_table(dwarf_unit *unit, dwarf_line_table *table, dwarf_reader &r,
                            unsigned offset_size, bool directories) {
  kob *handle = unit->state->handle;
  const unsigned format_count = r.u8();
  dwarf_attr_spec formats[255];
  unsigned seen = 0;  // the content types of the standard, by bit
  for (unsigned i = 0; i < format_count; i++) {
    formats[i].name = r.uleb();
    formats[i].form = r.uleb();
    formats[i].implicit_const = 0;
    if (r.bad) break;
    // A standard content type given twice leaves the entry ambiguous.
    if (formats[i].name >= DW_LNCT_path && formats[i].name <= DW_LNCT_MD5) {
      const unsigned bit = 1u << formats[i].name;
      if (seen & bit) r.bad = true;
      seen |= bit;
    }
  }
  const kob_vma count = r.uleb();
  if (r.bad || (count > 0 && format_count == 0)) {
    dwarf_mangled_lines();
    return false;
  }
  for (kob_vma n = 0; n < count; n++) {
    const uint8_t *before = r.p;
    const char *path = nullptr;
    kob_vma directory = 0;
    for (unsigned i = 0; i < format_count && !r.bad; i++) {
      dwarf_attr_value v;
      dwarf_read_attribute(&v, formats[i].form, unit, r, 0, offset_size);
      if (r.bad) break;
      if (formats[i].name == DW_LNCT_path)
        path = dwarf_value_string(unit, v);
      else if (formats[i].name == DW_LNCT_directory_index && v.kind == dwarf_attr_value::NUMBER)
        directory = kob_vma(v.number);
    }
    // An entry takes at least one byte, so the count cannot outrun the
    // header.
    if (r.bad || r.p == before) {
      dwarf_mangled_lines();
      return false;
    }
    if (!path) path = "";
    dwarf_file_entry entry{};
    entry.name = path;
    entry.directory = directory;
    if (directories ? !table->directories.push(handle, path) : !table->files.push(handle, entry))
      return false;
  }
  return true;
}

}  // namespace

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

  const unsigned version = r.u16();
  if (!r.bad && (version < 2 || version > 5)) {
    kob_diagnostic(_("Dwarf Error: found line table version '%u', this reader only handles "
                     "version 2, 3, 4 and 5 line tables."),
                   version);
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  table->version = version;
  if (version >= 5) r.skip(2);  // address size, segment selector size
  const uint64_t header_length = r.offset(offset_size);
  const uint8_t *const header_end =
      header_length <= uint64_t(program_end - r.p) ? r.p + header_length : program_end;
  const unsigned min_insn_length = r.u8();
  // Operations per instruction for VLIW machines; 0 is taken for 1.
  const unsigned max_ops = version >= 4 ? std::max(r.u8(), 1u) : 1;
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

  if (version >= 5) {
    // The tables end with the header, and the program follows it.
    if (r.p > header_end) {
      dwarf_mangled_lines();
      return nullptr;
    }
    dwarf_reader tables = r;
    tables.end = header_end;
    if (!dwarf_read_entry_table(unit, table, tables, offset_size, true) ||
        !dwarf_read_entry_table(unit, table, tables, offset_size, false))
      return nullptr;
    r.p = header_end;
  } else {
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
  }
  // The first file of a sequence is file 1 in every version.
  const bool has_file_1 = version >= 5 ? table->files.size > 1 : table->files.size > 0;

  pool_vec<dwarf_line_row> rows{};
  while (r.p < program_end) {
    kob_vma address = 0;
    uint64_t op_index = 0;
    const char *file = has_file_1 ? dwarf_file_name(unit, table, 1) : nullptr;
    unsigned line = 1, column = 0;
    kob_vma lowest = 0xffffffffu, highest = 0;
    bool end_sequence = false;
    // Moves the address on by `advance` operations.
    auto advance = [&](kob_vma operations) {
      if (max_ops == 1) {
        address += operations * min_insn_length;
        return;
      }
      const uint64_t total = op_index + operations;
      address += kob_vma(min_insn_length * (total / max_ops));
      op_index = total % max_ops;
    };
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
        advance(adjusted / line_range);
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
                op_index = 0;
                break;
              case DW_LNE_define_file: {
                const char *name = r.cstring();
                if (!r.bad) ok = dwarf_read_file_entry(state, table, r, name) || r.bad;
                break;
              }
              case DW_LNE_set_discriminator:
                r.uleb();
                break;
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
            advance(r.uleb());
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
            advance((255 - opcode_base) / line_range);
            break;
          case DW_LNS_fixed_advance_pc:
            address += r.u16();
            op_index = 0;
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

  // Rows of one address keep their program order; later ones win.  A
  // compiler writes most programs in address order already, and checking
  // that costs far less than a sort.
  const auto by_address = [](const dwarf_line_row &a, const dwarf_line_row &b) {
    return a.address < b.address;
  };
  if (!std::is_sorted(rows.data, rows.data + rows.size, by_address))
    std::stable_sort(rows.data, rows.data + rows.size, by_address);
  table->rows = rows.data;
  table->row_count = rows.size;
  return table;
}
