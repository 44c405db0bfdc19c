// The 68k instruction decoder, driven by m68k_opcode_table: it finds the
// row of an instruction, reads its operands and hands them to the printer
// of the chosen syntax.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "disasm/disasm.h"
#include "disasm/m68k_insn.h"
#include "disasm/m68k_opcodes.h"
#include "support/floatformat.h"
#include "support/intl.h"

const char *const m68k_mit_register_names[18] = {
    "%d0", "%d1", "%d2", "%d3", "%d4", "%d5", "%d6", "%d7", "%a0",
    "%a1", "%a2", "%a3", "%a4", "%a5", "%fp", "%sp", "%ps", "%pc"};
const char *const m68k_mit_register_half_names[16] = {
    "%d0", "%d1", "%d2", "%d3", "%d4", "%d5", "%d6", "%d7",
    "%a0", "%a1", "%a2", "%a3", "%a4", "%a5", "%a6", "%a7"};

namespace {

const char *const fpcr_names[] = {"",       "%fpiar",       "%fpsr",       "%fpiar/%fpsr",
                                  "%fpcr",  "%fpiar/%fpcr", "%fpsr/%fpcr", "%fpiar/%fpsr/%fpcr"};
const char *const cache_names[] = {"nc", "dc", "ic", "bc"};
const char *const accumulator_names[] = {"%acc0", "%acc1", "%acc2", "%acc3"};

struct control_register {
  const char *name;
  unsigned number;
};
const control_register control_registers[] = {
    {"%sfc", 0x000},   {"%dfc", 0x001},     {"%cacr", 0x002},   {"%tc", 0x003},
    {"%itt0", 0x004},  {"%itt1", 0x005},    {"%dtt0", 0x006},   {"%dtt1", 0x007},
    {"%buscr", 0x008}, {"%usp", 0x800},     {"%vbr", 0x801},    {"%caar", 0x802},
    {"%msp", 0x803},   {"%isp", 0x804},     {"%flashbar", 0xc04}, {"%rambar", 0xc05},
    {"%mmusr", 0x805}, {"%urp", 0x806},     {"%srp", 0x807},    {"%pcr", 0x808},
};

// Octets one instruction can reach: the first word, a fixed part of up to
// three words and two operands with full extension words.
constexpr unsigned MAX_INSN_OCTETS = DISASM_MAX_INSN_OCTETS;

struct fetch_failed {};

// Per-call state, pointed to by disasm_info::private_state.  The octets
// are read from the start of the instruction on, as far as the rows ask:
// `examined` counts those asked for so far.  When the caller's buffer holds
// them (the default reader), `octets` points into it and the first `direct`
// octets need no read; otherwise they are read into `copy`.
struct fetch_state {
  const unsigned char *octets;
  unsigned examined;
  unsigned direct;
  kob_vma address;
  unsigned char copy[MAX_INSN_OCTETS];
};

fetch_state *state_of(disasm_info *info) { return static_cast<fetch_state *>(info->private_state); }

// Makes sure the octets before `position` are in the fetch buffer (the
// reading part of it).
void fetch_octets(disasm_info *info, unsigned position);

inline void fetch_more(disasm_info *info, unsigned position) {
  fetch_state *fs = state_of(info);
  if (position <= fs->examined) return;
  if (position <= fs->direct) fs->examined = position;
  else fetch_octets(info, position);
}

// Moves what has been examined into the state's own copy, which can then
// be read into and changed.
void use_copy(fetch_state *fs) {
  if (fs->octets == fs->copy) return;
  std::memcpy(fs->copy, fs->octets, fs->examined);
  fs->octets = fs->copy;
  fs->direct = 0;
}

void fetch_octets(disasm_info *info, unsigned position) {
  fetch_state *fs = state_of(info);
  if (position > MAX_INSN_OCTETS) std::abort();  // no row reaches this far
  use_copy(fs);
  kob_vma at = fs->address + fs->examined;
  const unsigned length = position - fs->examined;
  if (info->read_memory_fn == read_from_buffer && info->octets_per_unit <= 1 && at >= info->buffer_address &&
      static_cast<unsigned long long>(at - info->buffer_address) + length <= info->buffer_size) {
    // The default reader's own test and copy, without the call.
    std::memcpy(fs->copy + fs->examined, info->buffer + (at - info->buffer_address), length);
    fs->examined = position;
    return;
  }
  int status = info->read_memory_fn(at, fs->copy + fs->examined, length, info);
  if (status != 0) {
    info->memory_error_fn(status, at, info);
    throw fetch_failed{};
  }
  fs->examined = position;
}

// Starts the instruction at `address`: its octets are read straight from
// the caller's buffer where the default reader would read them.
void start_fetch(fetch_state &fs, kob_vma address, const disasm_info *info) {
  fs.address = address;
  fs.examined = 0;
  fs.direct = 0;
  fs.octets = fs.copy;
  if (info->read_memory_fn == read_from_buffer && info->octets_per_unit <= 1 && info->buffer &&
      address >= info->buffer_address && address - info->buffer_address < info->buffer_size) {
    const unsigned offset = address - info->buffer_address;
    const unsigned left = info->buffer_size - offset;
    fs.octets = info->buffer + offset;
    fs.direct = left < MAX_INSN_OCTETS ? left : MAX_INSN_OCTETS;
  }
}

unsigned word_at(disasm_info *info, unsigned offset) {
  fetch_more(info, offset + 2);
  const unsigned char *o = state_of(info)->octets;
  return (unsigned(o[offset]) << 8) | o[offset + 1];
}

unsigned long long_at(disasm_info *info, unsigned offset) {
  return (static_cast<unsigned long>(word_at(info, offset)) << 16) | word_at(info, offset + 2);
}

int signed_word(unsigned v) { return static_cast<int>(v & 0xffff) - ((v & 0x8000) ? 0x10000 : 0); }
int signed_octet(unsigned v) { return static_cast<int>(v & 0xff) - ((v & 0x80) ? 0x100 : 0); }
long signed_long(unsigned long v) {
  v &= 0xffffffffUL;
  return (v & 0x80000000UL) ? static_cast<long>(v) - 0x100000000L : static_cast<long>(v);
}

// The operand field of a place, limited to `width` bits.
unsigned fetch_field(disasm_info *info, char place, int width) {
  unsigned v;
  auto w0 = [&] { return word_at(info, 0); };
  auto w1 = [&] { return word_at(info, 2); };
  auto w2 = [&] { return word_at(info, 4); };
  switch (place) {
    case 's': case 'f': v = w0() & 0xff; break;
    case 'd': case 'F': v = w0() >> 9; break;
    case 'x': v = w0() >> 6; break;
    case 'e': v = (w0() & 0xff) >> 6; break;
    case ']': v = w0() >> 10; break;
    case 'I': v = w1() >> 9; break;
    case 'h': v = w1() >> 10; break;
    case '/': v = (w1() & 0xff) >> 5; break;
    case '1': case 'D': v = w1() >> 12; break;
    case '2': v = w1() >> 6; break;
    case '3': case 'j': v = w1(); break;
    case '4': v = w2() >> 12; break;
    case '5': v = w2() >> 6; break;
    case '6': v = w2(); break;
    case '7': v = w1() >> 7; break;
    case '8': v = w1() >> 10; break;
    case '9': v = w1() >> 5; break;
    case 'C': v = w1() & 0xff; break;
    case 'k': v = (w1() & 0xff) >> 4; break;
    case 'M': v = (w0() & 0xf) + ((w1() & 0x40) ? 16 : 0); break;
    case 'N': v = (w1() & 0xf) + ((w1() & 0x40) ? 16 : 0); break;
    case 'o': v = ((w1() >> 12) & 0xf) + ((w1() & 0x80) ? 16 : 0); break;
    case 'm': v = ((w0() >> 9) & 7) + ((w0() & 0x40) ? 8 : 0) + ((w1() & 0x80) ? 16 : 0); break;
    case 'n': v = ((w0() >> 9) & 7) + ((w0() & 0x40) ? 8 : 0); break;
    case 'G': v = ((w1() & 0x10) ? 2u : 0u) + ((w0() & 0x80) ? 0u : 1u); break;
    case 'H': v = ((w1() & 0x10) ? 2u : 0u) + ((w0() & 0x80) ? 1u : 0u); break;
    default: std::abort();  // a place the table never uses
  }
  switch (width) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 12:
      return v & ((1u << width) - 1);
    default: std::abort();
  }
}

// Indexed and memory-indirect modes: the brief and the full extension word.
// `p` is the operand pointer, moved past what is read.
void read_index_operand(disasm_info *info, int base, unsigned &p, kob_vma operand_address,
                        m68k_index &out) {
  unsigned ext = word_at(info, p);
  p += 2;
  out = {};
  out.index_register = static_cast<signed char>((ext >> 12) & 0xf);
  out.index_long = (ext & 0x800) != 0;
  out.scale = static_cast<unsigned char>((ext >> 9) & 3);
  if (!(ext & 0x100)) {
    kob_vma disp = static_cast<kob_vma>(signed_octet(ext));
    if (base == M68K_BASE_PC) disp += operand_address;
    out.base = base;
    out.base_size = 1;
    out.base_displacement = disp;
    return;
  }
  out.full = true;
  if (ext & 0x80) base = base == M68K_BASE_PC ? M68K_BASE_SUPPRESSED_PC : M68K_BASE_SUPPRESSED;
  if (ext & 0x40) out.index_register = -1;
  kob_vma base_disp = 0;
  switch ((ext >> 4) & 3) {
    case 2:
      base_disp = static_cast<kob_vma>(signed_word(word_at(info, p)));
      p += 2;
      out.base_size = 2;
      break;
    case 3:
      base_disp = static_cast<kob_vma>(long_at(info, p));
      p += 4;
      out.base_size = 4;
      break;
    default: break;
  }
  if (base == M68K_BASE_PC) base_disp += operand_address;
  out.base = base;
  out.base_displacement = base_disp;
  if ((ext & 7) == 0) return;
  out.memory_indirect = true;
  out.post_indexed = (ext & 4) != 0;
  switch (ext & 3) {
    case 2:
      out.outer_displacement = static_cast<kob_vma>(signed_word(word_at(info, p)));
      p += 2;
      out.outer_size = 2;
      break;
    case 3:
      out.outer_displacement = static_cast<kob_vma>(long_at(info, p));
      p += 4;
      out.outer_size = 4;
      break;
    default: break;
  }
}

// Addressing modes each effective-address kind accepts, one bit per mode
// number: 0 Dn, 1 An, 2 (An), 3 (An)+, 4 -(An), 5 (d16,An), 6 (d8,An,Xn),
// 7 absolute short, 8 absolute long, 9 (d16,PC), 10 (d8,PC,Xn),
// 11 immediate.
unsigned ea_mode_mask(char kind) {
  switch (kind) {
    case '!': return 0x7e4;  // control: (An), displacements, absolute, PC-relative
    case '$': return 0x1fd;  // data alterable: all but An, PC-relative, immediate
    case '%': return 0x1ff;  // alterable: all but PC-relative and immediate
    case '&': return 0x1e4;  // control alterable: (An), displacements, absolute
    case '*': return 0xfff;  // any mode
    case '/': return 0x7e5;  // Dn or control: bit fields that are only read
    case ';': return 0xffd;  // data: all but An
    case '<': return 0x7ec;  // control or (An)+ (movem to registers)
    case '>': return 0x1f4;  // control alterable or -(An) (movem to memory)
    case '?': return 0x1e5;  // Dn or control alterable: bit fields that are written
    case '@': return 0x7fd;  // data but not immediate
    case 'b': return 0x23d;  // Dn, (An), (An)+, -(An), (d16,An), (d16,PC): ColdFire FP
    case 'm': return 0x1f;   // Dn, An, (An), (An)+, -(An): ColdFire moves
    case 'n': return 0x220;  // (d16,An), (d16,PC): ColdFire moves
    case 'o': return 0xdc0;  // indexed, absolute, (d8,PC,Xn), immediate: ColdFire moves
    case 'p': return 0x3f;   // Dn, An, (An), (An)+, -(An), (d16,An): ColdFire moves
    case 'q': return 0x3d;   // Dn, (An), (An)+, -(An), (d16,An): ColdFire operands
    case 'v': return 0x1bd;  // data alterable without the indexed mode (no row uses it)
    case 'w': return 0x23c;  // (An), (An)+, -(An), (d16,An), (d16,PC): ColdFire FP
    case 'y': return 0x24;   // (An), (d16,An): ColdFire
    case 'z': return 0x224;  // (An), (d16,An), (d16,PC): ColdFire
    case '|': return 0x7e4;  // control, as '!': MMU operands
    case '~': return 0x1fc;  // memory alterable: (An) to absolute long
    case '4': return 0x3c;   // (An), (An)+, -(An), (d16,An): MAC loads
    default: return 0;
  }
}

void read_float_immediate(disasm_info *info, unsigned &p, const floatformat *format,
                          unsigned octets, m68k_operand &op) {
  fetch_more(info, p + octets);
  op.form = m68k_form::float_immediate;
  op.real = 0;
  op.octets = state_of(info)->octets + p;
  op.converted = format != nullptr;
  if (format) floatformat_to_double(format, op.octets, &op.real);
  p += octets;
}

void set_immediate(m68k_operand &op, long value, unsigned bits, bool natural_sign = false) {
  op.form = m68k_form::immediate;
  op.value = value;
  op.bits = static_cast<unsigned char>(bits);
  op.natural_sign = natural_sign;
}

// Reads one effective address; false when the mode is not valid here.
bool read_ea(disasm_info *info, char kind, char place, unsigned &p, kob_vma operand_address,
             m68k_operand &op) {
  unsigned field;
  if (place == 'd') {
    unsigned f = fetch_field(info, 'x', 6);
    field = ((f & 7) << 3) | (f >> 3);
  } else {
    field = fetch_field(info, 's', 6);
  }
  const unsigned mode = field >> 3, reg = field & 7;
  const unsigned mode_number = mode == 7 ? 7 + reg : mode;
  if (mode_number > 11 || !(ea_mode_mask(kind) & (1u << mode_number))) return false;
  op.reg = static_cast<int>(mode == 0 ? reg : 8 + reg);
  switch (mode) {
    case 0: case 1: op.form = m68k_form::reg; break;
    case 2: op.form = m68k_form::indirect; break;
    case 3: op.form = m68k_form::postincrement; break;
    case 4: op.form = m68k_form::predecrement; break;
    case 5:
      op.form = m68k_form::displacement;
      op.value = signed_word(word_at(info, p));
      p += 2;
      break;
    case 6:
      op.form = m68k_form::indexed;
      read_index_operand(info, op.reg, p, operand_address, op.index);
      break;
    default:
      switch (reg) {
        case 0:
          op.form = m68k_form::absolute_short;
          op.address = static_cast<kob_vma>(signed_word(word_at(info, p)));
          p += 2;
          break;
        case 1:
          op.form = m68k_form::absolute_long;
          op.address = static_cast<kob_vma>(long_at(info, p));
          p += 4;
          break;
        case 2:
          op.form = m68k_form::pc_displacement;
          op.address = operand_address + static_cast<kob_vma>(signed_word(word_at(info, p)));
          p += 2;
          break;
        case 3:
          op.form = m68k_form::indexed;
          read_index_operand(info, M68K_BASE_PC, p, operand_address, op.index);
          break;
        default:
          switch (place) {
            case 'b': set_immediate(op, signed_octet(word_at(info, p)), 8); p += 2; break;
            case 'w': set_immediate(op, signed_word(word_at(info, p)), 16); p += 2; break;
            case 'l': set_immediate(op, signed_long(long_at(info, p)), 32); p += 4; break;
            case 'f': read_float_immediate(info, p, &floatformat_ieee_single_big, 4, op); break;
            case 'F': read_float_immediate(info, p, &floatformat_ieee_double_big, 8, op); break;
            case 'x': read_float_immediate(info, p, &floatformat_m68881_ext, 12, op); break;
            // Packed decimal is not converted here.
            case 'p': read_float_immediate(info, p, nullptr, 12, op); break;
            default: return false;
          }
      }
  }
  op.mask_flag = place == '/' && fetch_field(info, '/', 1);
  return true;
}

unsigned reverse_bits(unsigned v, int bits) {
  unsigned out = 0;
  for (int i = 0; i < bits; ++i)
    if (v & (1u << i)) out |= 1u << (bits - 1 - i);
  return out;
}

void read_mmu_register(disasm_info *info, unsigned number, m68k_operand &op) {
  const char *name = nullptr;
  switch (number) {
    case 2: name = "%tt0"; break;
    case 3: name = "%tt1"; break;
    case 16: name = "%tc"; break;
    case 17: name = "%drp"; break;
    case 18: name = "%srp"; break;
    case 19: name = "%crp"; break;
    case 20: name = "%cal"; break;
    case 21: name = "%val"; break;
    case 22: name = "%scc"; break;
    case 23: name = "%ac"; break;
    case 24: name = "%psr"; break;
    case 25: name = "%pcsr"; break;
    case 28:
    case 29:
      op.form = m68k_form::mmu_numbered;
      op.text = number == 28 ? "%bad" : "%bac";
      op.value = (word_at(info, 2) >> 2) & 7;
      return;
    default:
      op.form = m68k_form::mmu_unknown;
      op.value = number;
      return;
  }
  op.form = m68k_form::text;
  op.text = name;
}

// Whether a coprocessor instruction may name this coprocessor id.  The
// 68030 keeps id 0 for its own memory unit; the 68040 and 68060 have no
// external coprocessor interface (their floating-point unit answers id 1
// and the other F-line words are their own instructions: cinv, cpush,
// pflush, ptest, move16, lpstop); ColdFire floating point is always id 1.
// The CPU32 has no coprocessor interface at all: its F-line words are
// lpstop and the table lookups.
bool coprocessor_id_possible(unsigned long machine, unsigned id) {
  switch (machine) {
    case KOB_MACH_CPU32: return false;
    case KOB_MACH_M68030: return id != 0;
    case KOB_MACH_M68040: case KOB_MACH_M68060: return id == 1;
    default: return machine < KOB_MACH_MCF5200 || machine > KOB_MACH_MCF548X || id == 1;
  }
}

void set_text(m68k_operand &op, const char *text) {
  op.form = m68k_form::text;
  op.text = text;
}

// Reads one operand.  Answers the extension octets consumed, -1 when the
// operand does not fit this row, -2 for a pair the decoder does not know.
int read_operand(const char *pair, unsigned p, kob_vma operand_address, disasm_info *info,
                 m68k_operand &op) {
  const char kind = pair[0], place = pair[1];
  const unsigned start = p;
  op.kind = kind;
  op.place = place;
  op.mask_flag = false;
  auto next_word = [&] { unsigned v = word_at(info, p); p += 2; return v; };
  auto next_long = [&] { unsigned long v = long_at(info, p); p += 4; return v; };
  auto set_reg = [&](m68k_form form, unsigned n) {
    op.form = form;
    op.reg = static_cast<int>(n);
  };
  switch (kind) {
    case '!': case '$': case '%': case '&': case '*': case '/': case '4': case ';':
    case '<': case '>': case '?': case '@': case 'b': case 'm': case 'n': case 'o':
    case 'p': case 'q': case 'v': case 'w': case 'y': case 'z': case '~': case '|':
      if (!read_ea(info, kind, place, p, operand_address, op)) return -1;
      break;
    case '#':
    case '^': {
      // The immediate sits in the fixed part: the second word for '#', the
      // third for '^'.
      const unsigned at = kind == '#' ? 2 : 4;
      switch (place) {
        case '3': set_immediate(op, fetch_field(info, '3', 8), 8); break;
        case '8': set_immediate(op, fetch_field(info, '8', 3), 3); break;
        case 'C': set_immediate(op, fetch_field(info, 'C', 7), 7); break;
        case 's': set_immediate(op, fetch_field(info, 's', 4), 4); break;
        case 'b': set_immediate(op, signed_octet(word_at(info, at)), 8); break;
        case 'w': set_immediate(op, signed_word(word_at(info, at)), 16); break;
        case 'W': set_immediate(op, signed_word(word_at(info, at)), 16, true); break;
        case 'l': set_immediate(op, signed_long(long_at(info, at)), 32); break;
        case 'L': set_immediate(op, signed_long(long_at(info, at)), 32, true); break;
        default: return -2;
      }
      // An operand in the third word ends the instruction after it.
      if (kind == '^') {
        unsigned end = at + (place == 'l' ? 4 : 2);
        if (p < end) p = end;
      }
      break;
    }
    case 'B': {
      long disp;
      char size = 'w';
      unsigned w0 = word_at(info, 0);
      switch (place) {
        case 'b': disp = signed_octet(next_word()); break;
        case 'B': disp = signed_octet(w0); size = 's'; break;
        case 'w': case 'W': disp = signed_word(next_word()); break;
        case 'l': case 'L': case 'C': disp = signed_long(next_long()); size = 'l'; break;
        case 'g':
          if ((w0 & 0xff) == 0) {
            disp = signed_word(next_word());
          } else if ((w0 & 0xff) == 0xff) {
            disp = signed_long(next_long());
            size = 'l';
          } else {
            disp = signed_octet(w0);
            size = 's';
          }
          break;
        case 'c':
          if (w0 & 0x40) {
            disp = signed_long(next_long());
            size = 'l';
          } else {
            disp = signed_word(next_word());
          }
          break;
        default: return -2;
      }
      op.form = m68k_form::branch;
      op.size_letter = size;
      op.address = operand_address + static_cast<kob_vma>(disp);
      break;
    }
    case '_':
      op.form = m68k_form::absolute_long;
      op.address = static_cast<kob_vma>(next_long());
      break;
    case 'd':
      op.form = m68k_form::displacement;
      op.value = signed_word(next_word());
      op.reg = static_cast<int>(8 + fetch_field(info, place, 3));
      break;
    case 'D': set_reg(m68k_form::reg, fetch_field(info, place, 3)); break;
    case 'A': set_reg(m68k_form::reg, 8 + fetch_field(info, place, 3)); break;
    case 'a': set_reg(m68k_form::indirect, 8 + fetch_field(info, place, 3)); break;
    case '+': set_reg(m68k_form::postincrement, 8 + fetch_field(info, place, 3)); break;
    case '-': set_reg(m68k_form::predecrement, 8 + fetch_field(info, place, 3)); break;
    case 'R': set_reg(m68k_form::reg, fetch_field(info, place, 4)); break;
    case 'r': set_reg(m68k_form::indirect, fetch_field(info, place, 4)); break;
    case 'C': set_text(op, "%ccr"); break;
    case 'S': set_text(op, "%sr"); break;
    case 'U': set_text(op, "%usp"); break;
    case 'E': set_text(op, "%acc"); break;
    case 'G': set_text(op, "%macsr"); break;
    case 'H': set_text(op, "%mask"); break;
    case 'V': set_text(op, "%val"); break;
    case 'F': set_reg(m68k_form::fp_register, fetch_field(info, place, 3)); break;
    case 'I': {
      unsigned id = fetch_field(info, 'd', 3);
      if (!coprocessor_id_possible(info->machine, id)) return -1;
      op.form = id == 1 ? m68k_form::nothing : m68k_form::coprocessor_id;
      op.value = id;
      break;
    }
    case 'J': {
      unsigned n = fetch_field(info, place, 12);
      const char *name = nullptr;
      for (int i = int(sizeof control_registers / sizeof control_registers[0]) - 1; i >= 0; --i)
        if (control_registers[i].number == n) {
          name = control_registers[i].name;
          break;
        }
      if (name) {
        set_text(op, name);
      } else {
        op.form = m68k_form::control_register_number;
        op.value = n;
      }
      break;
    }
    case 'L':
    case 'l':
      if (place == 'w') {
        unsigned mask = word_at(info, 2);
        if (p < 4) p = 4;
        op.form = m68k_form::register_list;
        op.mask = kind == 'l' ? reverse_bits(mask, 16) : mask;
      } else if (place == '3') {
        unsigned mask = fetch_field(info, '3', 8);
        op.form = m68k_form::fp_register_list;
        op.mask = kind == 'l' ? reverse_bits(mask, 8) : mask;
      } else if (place == '8' && kind == 'L') {
        set_text(op, fpcr_names[fetch_field(info, '8', 3)]);
      } else {
        return -2;
      }
      break;
    case 's': set_text(op, fpcr_names[fetch_field(info, place, 3)]); break;
    case 'M':
      if (place == 'h') set_text(op, fetch_field(info, 'h', 1) ? ">>" : "<<");
      else set_immediate(op, signed_octet(fetch_field(info, place, 8)), 8, true);
      break;
    case 'O': {
      unsigned n = fetch_field(info, place, 6);
      if (n & 0x20) {
        set_reg(m68k_form::reg, n & 7);
      } else {
        op.form = m68k_form::number;
        op.value = n;
      }
      break;
    }
    case 'Q': {
      unsigned n = fetch_field(info, place, 3);
      if (n == 0 && place != 's') n = 8;
      set_immediate(op, n, 4);
      break;
    }
    case 'T': set_immediate(op, fetch_field(info, place, 4), 4); break;
    case 't':
      op.form = m68k_form::number;
      op.value = fetch_field(info, place, 3);
      break;
    case 'x': {
      int n = static_cast<int>(fetch_field(info, place, 3));
      set_immediate(op, n == 0 ? -1 : n, 3, true);
      break;
    }
    case 'k':
      if (place == 'k') {
        set_reg(m68k_form::kfactor_register, fetch_field(info, 'k', 3));
      } else if (place == 'C') {
        int n = static_cast<int>(fetch_field(info, 'C', 7));
        op.form = m68k_form::kfactor_static;
        op.value = n > 63 ? n - 128 : n;
      } else {
        return -2;
      }
      break;
    case 'e': set_text(op, accumulator_names[fetch_field(info, place, 2)]); break;
    case 'g': set_text(op, fetch_field(info, place, 1) ? "%accext23" : "%accext01"); break;
    case 'i':
      switch (fetch_field(info, place, 2)) {
        case 1: set_text(op, "<<"); break;
        case 3: set_text(op, ">>"); break;
        default: return -1;
      }
      break;
    case 'u': {
      unsigned n = fetch_field(info, place, 5);
      set_reg(m68k_form::register_half, n & 0xf);
      op.upper = (n & 0x10) != 0;
      break;
    }
    case 'c': set_text(op, cache_names[fetch_field(info, place, 2)]); break;
    case 'f': {
      unsigned fc = fetch_field(info, place, 5);
      if (fc == 0) {
        set_text(op, "%sfc");
      } else if (fc == 1) {
        set_text(op, "%dfc");
      } else {
        op.form = m68k_form::function_code_unknown;
        op.value = fc;
      }
      break;
    }
    case '0': case '1': case '2': case '3': case 'W': case 'Y': case 'Z':
      read_mmu_register(info, fetch_field(info, place, 5), op);
      break;
    case 'X': read_mmu_register(info, fetch_field(info, '8', 5), op); break;
    default: return -2;
  }
  return static_cast<int>(p - start);
}

// The rows of each top nibble, in table order.
struct row_index {
  const m68k_opcode **rows[16];
  int count[16];
};

const row_index &index_rows() {
  static const row_index index = [] {
    row_index idx{};
    static const m68k_opcode *storage[4096];
    if (m68k_opcode_count > int(sizeof storage / sizeof storage[0])) std::abort();
    for (int i = 0; i < m68k_opcode_count; ++i) ++idx.count[m68k_opcode_table[i].opcode >> 28];
    const m68k_opcode **next = storage;
    int placed[16] = {};
    for (int n = 0; n < 16; ++n) {
      idx.rows[n] = next;
      next += idx.count[n];
    }
    for (int i = 0; i < m68k_opcode_count; ++i) {
      const auto n = static_cast<unsigned>(m68k_opcode_table[i].opcode >> 28);
      idx.rows[n][placed[n]++] = &m68k_opcode_table[i];
    }
    return idx;
  }();
  return index;
}

// What the decoder knows of each first word for one machine and one set
// of options: the rows that can stand for it, in table order (those whose
// fixed bits of the first word match and whose instruction sets include
// the machine's), and, for a word that is a whole instruction by itself
// whose text depends on nothing else (no second word looked at, no
// address), that text.  A decoder meets few distinct first words, so each
// word is worked out the first time it is met and kept.  The machine and
// options change only between objects; a few of their tables are kept, so
// that code that alternates between them does not start over each time.
class first_word_table {
 public:
  struct span {
    const m68k_opcode *const *begin;
    const m68k_opcode *const *end;
  };
  static constexpr uint32_t UNKNOWN = ~uint32_t{0};

  // The last instruction of more than one word met with a first word
  // whose text depends on its octets alone (no address, nothing read
  // beyond it), with that text: code repeats such instructions often
  // (the same displacement from the same register, the same immediate).
  // One per first word, overwritten in place, so the memory stays bounded.
  static constexpr unsigned LONGER_OCTETS = 10;
  static constexpr unsigned LONGER_TEXT = 54;
  static constexpr unsigned LONGER_WAYS = 2;
  struct longer_instruction {
    uint8_t length;
    uint8_t text_length;
    uint8_t octets[LONGER_OCTETS - 2];  // after the first word
    char text[LONGER_TEXT];
  };

  first_word_table(unsigned long machine, unsigned options)
      : machine_(machine), options_(options), isa_(m68k_isa_of_machine(machine)),
        entries_(0x10000, entry{UNKNOWN, 0, 0, UNKNOWN, UNKNOWN}) {}

  bool is_for(unsigned long machine, unsigned options) const {
    return machine == machine_ && options == options_;
  }
  unsigned isa() const { return isa_; }

  span rows(unsigned w0) {
    entry &e = entries_[w0];
    if (e.rows == UNKNOWN) {
      e.rows = static_cast<uint32_t>(rows_.size());
      const row_index &index = index_rows();
      const unsigned nibble = w0 >> 12;
      for (int i = 0; i < index.count[nibble]; ++i) {
        const m68k_opcode *row = index.rows[nibble][i];
        if ((w0 & (row->mask >> 16)) == (row->opcode >> 16) && (row->arch & isa_)) rows_.push_back(row);
      }
      e.row_count = static_cast<uint16_t>(rows_.size() - e.rows);
    }
    const m68k_opcode *const *first = rows_.data() + e.rows;
    return {first, first + e.row_count};
  }

  // The whole text of the instruction that is this first word, or null.
  const char *text(unsigned w0, unsigned &length) const {
    const entry &e = entries_[w0];
    length = e.text_length;
    return e.text == UNKNOWN ? nullptr : texts_.data() + e.text;
  }
  void keep_text(unsigned w0, const char *text, unsigned length) {
    entries_[w0].text = static_cast<uint32_t>(texts_.size());
    entries_[w0].text_length = static_cast<uint16_t>(length);
    texts_.insert(texts_.end(), text, text + length);
    texts_.push_back('\0');
  }

  // The longer instruction kept for this first word whose octets after
  // it are those at `octets` (of which `available` can be read), or null.
  // A few are kept for each first word, the last one used first.
  const longer_instruction *longer(unsigned w0, const unsigned char *octets, unsigned available) {
    const uint32_t at = entries_[w0].longer;
    if (at == UNKNOWN) return nullptr;
    longer_instruction *kept = &longers_[at];
    for (unsigned way = 0; way < LONGER_WAYS; way++) {
      const longer_instruction &k = kept[way];
      if (k.length == 0 || available < k.length || std::memcmp(octets + 2, k.octets, k.length - 2u) != 0)
        continue;
      if (way != 0) std::rotate(kept, kept + way, kept + way + 1);
      return kept;
    }
    return nullptr;
  }
  // `octets` are the whole instruction's, its first word included.
  void keep_longer(unsigned w0, const unsigned char *octets, unsigned length, const char *text,
                   unsigned text_length) {
    if (length > LONGER_OCTETS || text_length > LONGER_TEXT) return;
    entry &e = entries_[w0];
    if (e.longer == UNKNOWN) {
      e.longer = static_cast<uint32_t>(longers_.size());
      longers_.resize(longers_.size() + LONGER_WAYS);
    }
    // The newest first; the one used longest ago gives way.
    longer_instruction *ways = &longers_[e.longer];
    std::rotate(ways, ways + LONGER_WAYS - 1, ways + LONGER_WAYS);
    longer_instruction &kept = ways[0];
    kept.length = static_cast<uint8_t>(length);
    kept.text_length = static_cast<uint8_t>(text_length);
    std::memcpy(kept.octets, octets + 2, length - 2);
    std::memcpy(kept.text, text, text_length);
  }

 private:
  struct entry {
    uint32_t rows;  // the first in rows_
    uint16_t row_count;
    uint16_t text_length;
    uint32_t text;    // in texts_
    uint32_t longer;  // in longers_
  };
  unsigned long machine_;
  unsigned options_;
  unsigned isa_;
  std::vector<entry> entries_;
  std::vector<const m68k_opcode *> rows_;
  std::vector<char> texts_;
  std::vector<longer_instruction> longers_;
};

first_word_table &first_words_for(unsigned long machine, unsigned options) {
  // The most recently used first; the code of one object asks for one
  // table instruction after instruction.
  static std::vector<std::unique_ptr<first_word_table>> tables;
  if (!tables.empty() && tables[0]->is_for(machine, options)) return *tables[0];
  constexpr size_t KEPT = 4;
  for (size_t i = 0; i < tables.size(); ++i) {
    if (!tables[i]->is_for(machine, options)) continue;
    if (i != 0) std::rotate(tables.begin(), tables.begin() + static_cast<std::ptrdiff_t>(i),
                            tables.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return *tables[0];
  }
  if (tables.size() == KEPT) tables.pop_back();
  tables.insert(tables.begin(), std::make_unique<first_word_table>(machine, options));
  return *tables[0];
}

// While a printer writes an instruction whose text may be kept: passes
// every piece on to the caller's output functions and keeps a copy.  Only
// a text that arrives as one piece, with no address printed, is kept.
struct text_capture {
  disasm_print_fn print_fn;
  disasm_text_fn print_text_fn;
  void *stream;
  void (*print_address_fn)(kob_vma address, disasm_info *info);
  char text[200];
  unsigned length = 0;
  int pieces = 0;
  bool whole = true;
};

void keep_piece(text_capture &capture, const char *piece, unsigned length) {
  if (capture.length + length < sizeof capture.text) {
    std::memcpy(capture.text + capture.length, piece, length);
    capture.length += length;
  } else {
    capture.whole = false;
  }
  capture.pieces++;
}

void capture_text(void *stream, const char *text, unsigned length) {
  auto *capture = static_cast<text_capture *>(stream);
  keep_piece(*capture, text, length);
  if (capture->print_text_fn) capture->print_text_fn(capture->stream, text, length);
  else capture->print_fn(capture->stream, "%s", text);
}

int capture_piece(void *stream, const char *format, ...) {
  auto *capture = static_cast<text_capture *>(stream);
  va_list args;
  va_start(args, format);
  int n;
  if (std::strcmp(format, "%s") == 0) {
    const char *piece = va_arg(args, const char *);
    keep_piece(*capture, piece, static_cast<unsigned>(std::strlen(piece)));
    n = capture->print_fn(capture->stream, "%s", piece);
  } else {
    char piece[256];
    std::vsnprintf(piece, sizeof piece, format, args);
    capture->whole = false;
    n = capture->print_fn(capture->stream, "%s", piece);
  }
  va_end(args);
  return n;
}

void start_capture(text_capture &capture, disasm_info *info);

void end_capture(const text_capture &capture, disasm_info *info) {
  info->print_fn = capture.print_fn;
  info->print_text_fn = capture.print_text_fn;
  info->out_stream = capture.stream;
  info->print_address_fn = capture.print_address_fn;
}

void capture_address(kob_vma address, disasm_info *info) {
  auto *capture = static_cast<text_capture *>(info->out_stream);
  capture->whole = false;
  end_capture(*capture, info);
  info->print_address_fn(address, info);
  start_capture(*capture, info);
}

void start_capture(text_capture &capture, disasm_info *info) {
  capture.print_fn = info->print_fn;
  capture.print_text_fn = info->print_text_fn;
  capture.stream = info->out_stream;
  capture.print_address_fn = info->print_address_fn;
  info->print_fn = capture_piece;
  info->print_text_fn = capture_text;
  info->out_stream = &capture;
  info->print_address_fn = capture_address;
}

// Whether the operand's text may depend on the address of the instruction
// or go through the address printer.
bool prints_address(const m68k_operand &op) {
  switch (op.form) {
    case m68k_form::absolute_short:
    case m68k_form::absolute_long:
    case m68k_form::pc_displacement:
    case m68k_form::branch:
    case m68k_form::indexed:
      return true;
    default:
      return false;
  }
}

// True when the row must not be printed for these instruction bits.
bool skipped_for_printing(const m68k_opcode *row, unsigned isa, disasm_info *info) {
  for (const char *a = row->args; a[0] && a[1]; a += 2) {
    if (a[1] == 'D') {
      // Two fields that name one register: on the 68000 family a more
      // general row follows, which the MIT syntax prints with both
      // registers.  A ColdFire machine has none (the same bits with two
      // different registers are remsl or remul), and the Motorola syntax
      // writes the one-register form (divs.l <ea>,Dq), so there the row
      // stands for itself when both fields agree.
      const bool own_form =
          !(isa & 0x1ff) || (info->decoder_options & M68K_OPTION_MOTOROLA);
      unsigned w1 = word_at(info, 2);
      if (!own_form || ((w1 >> 12) & 7) != (w1 & 7)) return true;
    }
    if (a[1] == 't') return true;
    if (a[0] == 's' && a[1] == '8') {
      unsigned set = fetch_field(info, '8', 3);
      if (set & (set - 1)) return true;
    }
  }
  return false;
}

unsigned fixed_length(const m68k_opcode *row) {
  unsigned len = 2;
  const char *args = row->args;
  for (const char *a = args; a[0] && a[1]; a += 2) {
    unsigned need = 0;
    const char k = a[0], p = a[1];
    if (k == '#' && (p == 'l' || p == 'L')) need = 6;
    else if (k == '#' && p != 'C' && p != '8') need = 4;
    else if ((k == 'L' || k == 'l') && p == 'w') need = 4;
    switch (p) {
      case '1': case '2': case '3': case '7': case '8': case '9': case 'i':
        if (need < 4) need = 4;
        break;
      case '4': case '5': case '6': need = 6; break;
      default: break;
    }
    if (need > len) len = need;
  }
  if (len == 2 && (row->mask & 0xffff)) len = 4;
  return len;
}

// What the decoder needs of a row besides its bits, worked out once.
struct row_shape {
  unsigned char fixed_length;      // octets of the fixed part
  bool third_word_immediate;       // a "#w" operand in the third word
  bool may_be_skipped;             // skipped_for_printing has something to check
};

const row_shape *row_shapes() {
  static const std::vector<row_shape> shapes = [] {
    std::vector<row_shape> made(static_cast<size_t>(m68k_opcode_count));
    for (int i = 0; i < m68k_opcode_count; ++i) {
      const m68k_opcode *row = &m68k_opcode_table[i];
      row_shape &shape = made[static_cast<size_t>(i)];
      unsigned len = fixed_length(row);
      shape.third_word_immediate =
          len < 6 && (row->mask & 0xffff) == 0xffff && std::strcmp(row->args, "#w") == 0;
      if (shape.third_word_immediate) len = 6;
      shape.fixed_length = static_cast<unsigned char>(len);
      for (const char *a = row->args; a[0] && a[1]; a += 2)
        if (a[1] == 'D' || a[1] == 't' || (a[0] == 's' && a[1] == '8')) shape.may_be_skipped = true;
    }
    return made;
  }();
  return shapes.data();
}

}  // namespace

unsigned m68k_isa_of_machine(unsigned long machine) {
  switch (machine) {
    case KOB_MACH_M68000: case KOB_MACH_M68008: return 0xc1;
    case KOB_MACH_M68010: return 0xc2;
    case KOB_MACH_M68020: return 0xc4;
    case KOB_MACH_M68030: return 0xc8;
    case KOB_MACH_M68040: return 0xd0;
    case KOB_MACH_M68060: return 0xe0;
    case KOB_MACH_MCF5200: return 0x2000;
    case KOB_MACH_MCF5206E: case KOB_MACH_MCF5307: return 0x3200;
    case KOB_MACH_MCF5407: return 0xb200;
    case KOB_MACH_MCF528X: case KOB_MACH_MCF521X: return 0x17400;
    case KOB_MACH_MCFV4E: case KOB_MACH_MCF547X: case KOB_MACH_MCF548X: return 0x1bc00;
    case KOB_MACH_MCF5249: return 0x3400;
    default: return M68K_ISA_ALL;  // the default machine, cpu32 and beyond
  }
}

int decode_m68k_insn(kob_vma address, disasm_info *info) {
  fetch_state fs;
  start_fetch(fs, address, info);
  // The instruction's octets in the caller's buffer, as far as it holds
  // them, before any reading changes the state's view of them.
  const unsigned char *const in_buffer = fs.octets;
  const unsigned in_buffer_length = fs.direct;
  void *saved_state = info->private_state;
  info->private_state = &fs;
  info->octets_per_chunk = 2;
  info->octets_per_line = 6;
  info->display_endian = DISASM_ENDIAN_BIG;
  constexpr int NO_ROW = -3;
  int result;
  m68k_insn insn;
  try {
    const unsigned w0 = word_at(info, 0);
    first_word_table &words = first_words_for(info->machine, info->decoder_options);
    unsigned text_length;
    if (const char *text = words.text(w0, text_length)) {
      disasm_put_text(info, text, text_length);
      info->private_state = saved_state;
      return 2;
    }
    if (const auto *known = words.longer(w0, in_buffer, in_buffer_length)) {
      disasm_put_text(info, known->text, known->text_length);
      info->private_state = saved_state;
      return known->length;
    }
    const unsigned isa = words.isa();
    result = NO_ROW;
    // The candidates match the first word and the instruction sets (the
    // sets first, so that a row of another processor never asks for a
    // second word that is not there).
    const first_word_table::span candidates = words.rows(w0);
    const row_shape *shapes = row_shapes();
    for (auto at = candidates.begin; at != candidates.end && result == NO_ROW; ++at) {
      const m68k_opcode *row = *at;
      if (row->mask & 0xffff) {
        unsigned w1 = word_at(info, 2);
        if ((w1 & row->mask & 0xffff) != (row->opcode & 0xffff)) continue;
      }
      const row_shape &shape = shapes[row - m68k_opcode_table];
      if (shape.may_be_skipped && skipped_for_printing(row, isa, info)) continue;
      unsigned len = shape.fixed_length;
      const bool third_word_immediate = shape.third_word_immediate;
      fetch_more(info, len);
      if (third_word_immediate) {
        use_copy(&fs);
        fs.copy[2] = fs.copy[4];
        fs.copy[3] = fs.copy[5];
      }
      // Read every operand; a row whose operands do not fit gives way to
      // the next one.
      unsigned p = len;
      int verdict = 0, count = 0;
      for (const char *a = row->args; a[0] && a[1] && count < M68K_MAX_OPERANDS; a += 2) {
        int n = read_operand(a, p, address + p, info, insn.operands[count++]);
        if (n < 0) {
          verdict = n;
          break;
        }
        p += static_cast<unsigned>(n);
      }
      if (verdict == -1) continue;
      if (verdict == -2) {
        info->print_fn(info->out_stream, tr_disasm("<internal error in opcode table: %s %s>\n"),
                       row->name, row->args);
        result = 2;
        break;
      }
      insn.row = row;
      insn.motorola_name = m68k_motorola_names[row - m68k_opcode_table];
      insn.operand_count = count;
      // An instruction whose operands come from its own octets alone, and
      // whose decoding read nothing beyond them, prints the same text
      // wherever those octets are met: it is kept for its first word.
      bool keep = fs.examined == p &&
                  (p == 2 || (p <= first_word_table::LONGER_OCTETS && in_buffer_length >= p));
      for (int i = 0; keep && i < count; ++i) keep = !prints_address(insn.operands[i]);
      text_capture capture;
      if (keep) start_capture(capture, info);
      if (info->decoder_options & M68K_OPTION_MOTOROLA)
        print_m68k_motorola(insn, info);
      else
        print_m68k_mit(insn, info, (info->decoder_options & M68K_OPTION_HEX) != 0);
      if (keep) {
        end_capture(capture, info);
        if (capture.whole && capture.pieces == 1) {
          if (p == 2) words.keep_text(w0, capture.text, capture.length);
          else words.keep_longer(w0, in_buffer, p, capture.text, capture.length);
        }
      }
      result = static_cast<int>(p);
    }
    if (result == NO_ROW) {
      // A word no row describes is the same text wherever it is met.
      const bool keep = fs.examined == 2;
      text_capture capture;
      if (keep) start_capture(capture, info);
      print_m68k_unknown_word(w0, info, info->decoder_options);
      if (keep) {
        end_capture(capture, info);
        if (capture.whole && capture.pieces == 1) words.keep_text(w0, capture.text, capture.length);
      }
      result = 2;
    }
  } catch (const fetch_failed &) {
    result = -1;
  }
  info->private_state = saved_state;
  return result;
}
