// The line program of a unit: its header, directory and file tables, and
// the rows its opcodes make, sorted by address once decoded so that every
// lookup is a binary search.
#include <algorithm>
#include <cstring>

#include "kob/dwarf_internal.h"

// ---- the line program ----------------------------------------------------

const char *dwarf_file_name(dwarf_unit *unit, dwarf_line_table *table, kob_vma number) {
  if (number == 0 || number > table->files.size) {
    kob_diagnostic(_("Dwarf Error: mangled line number section (bad file number)."));
    return dwarf_unknown_file;
  }
  dwarf_file_entry &entry = table->files.data[number - 1];
  if (entry.joined) return entry.joined;
  const char *name = entry.name;
  const char *dir = nullptr;
  if (!dwarf_is_absolute(name)) {
    if (entry.directory == 0)
      dir = table->comp_dir;
    else if (entry.directory <= table->directories.size)
      dir = table->directories.data[entry.directory - 1];
  }
  if (!dir) {
    entry.joined = name;
    return name;
  }
  size_t dir_length = std::strlen(dir), name_length = std::strlen(name);
  auto *joined = static_cast<char *>(kob_alloc(unit->state->handle, dir_length + name_length + 2));
  if (!joined) return nullptr;
  std::memcpy(joined, dir, dir_length);
  joined[dir_length] = '/';
  std::memcpy(joined + dir_length + 1, name, name_length + 1);
  entry.joined = joined;
  return joined;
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

  r.u16();                // version
  r.offset(offset_size);  // header length
  const unsigned min_insn_length = r.u8();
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

  pool_vec<dwarf_line_row> rows{};
  while (r.p < program_end) {
    kob_vma address = 0;
    const char *file = table->files.size ? dwarf_file_name(unit, table, 1) : nullptr;
    unsigned line = 1, column = 0;
    kob_vma lowest = 0xffffffffu, highest = 0;
    bool end_sequence = false;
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
        address += (adjusted / line_range) * min_insn_length;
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
                break;
              case DW_LNE_define_file: {
                const char *name = r.cstring();
                if (!r.bad) ok = dwarf_read_file_entry(state, table, r, name) || r.bad;
                break;
              }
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
            address += r.uleb() * min_insn_length;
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
            address += min_insn_length * ((255 - opcode_base) / line_range);
            break;
          case DW_LNS_fixed_advance_pc:
            address += r.u16();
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

  // Rows of one address keep their program order; later ones win.
  std::stable_sort(
      rows.data, rows.data + rows.size,
      [](const dwarf_line_row &a, const dwarf_line_row &b) { return a.address < b.address; });
  table->rows = rows.data;
  table->row_count = rows.size;
  return table;
}
