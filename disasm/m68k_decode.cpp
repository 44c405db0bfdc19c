// The 68k instruction decoder: MIT syntax, driven by m68k_opcode_table.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disasm/dis-asm.h"
#include "disasm/m68k.h"
#include "support/floatformat.h"
#include "support/intl.h"

namespace {

const char *const reg_names[] = {"%d0", "%d1", "%d2", "%d3", "%d4", "%d5", "%d6", "%d7",
                                 "%a0", "%a1", "%a2", "%a3", "%a4", "%a5", "%fp", "%sp",
                                 "%ps", "%pc"};
const char *const reg_half_names[] = {"%d0", "%d1", "%d2", "%d3", "%d4", "%d5",
                                      "%d6", "%d7", "%a0", "%a1", "%a2", "%a3",
                                      "%a4", "%a5", "%a6", "%a7", "%ps", "%pc"};
const char *const fpcr_names[] = {"",       "%fpiar",       "%fpsr",       "%fpiar/%fpsr",
                                  "%fpcr",  "%fpiar/%fpcr", "%fpsr/%fpcr", "%fpiar/%fpsr/%fpcr"};
const char *const scale_names[] = {"", ":2", ":4", ":8"};
const char *const cache_names[] = {"nc", "dc", "ic", "bc"};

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

// Base register codes beyond the 16 general registers.
constexpr int BASE_PC = -1;
constexpr int BASE_SUPPRESSED = -2;
constexpr int BASE_SUPPRESSED_PC = -3;

// Octets one instruction can reach: the first word, a fixed part of up to
// three words and two operands with full extension words.
constexpr unsigned MAX_INSN_OCTETS = 24;

struct fetch_failed {};

// Per-call state, pointed to by disasm_info::private_state.
struct fetch_state {
  unsigned char octets[MAX_INSN_OCTETS];
  unsigned fetched;
  kob_vma address;
  // While operands are checked silently the caller's output is parked here.
  bool silent;
  disasm_printf_fn saved_print;
  void (*saved_print_address)(kob_vma, disasm_info *);
};

fetch_state *state_of(disasm_info *info) { return static_cast<fetch_state *>(info->private_state); }

int print_nothing(void *, const char *, ...) { return 0; }
void print_no_address(kob_vma, disasm_info *) {}

void go_silent(disasm_info *info) {
  fetch_state *fs = state_of(info);
  fs->saved_print = info->print_fn;
  fs->saved_print_address = info->print_address_fn;
  info->print_fn = print_nothing;
  info->print_address_fn = print_no_address;
  fs->silent = true;
}

void go_loud(disasm_info *info) {
  fetch_state *fs = state_of(info);
  if (!fs->silent) return;
  info->print_fn = fs->saved_print;
  info->print_address_fn = fs->saved_print_address;
  fs->silent = false;
}

// Makes sure the octets before `position` are in the fetch buffer.
void fetch_more(disasm_info *info, unsigned position) {
  fetch_state *fs = state_of(info);
  if (position <= fs->fetched) return;
  if (position > MAX_INSN_OCTETS) std::abort();  // no row reaches this far
  kob_vma at = fs->address + fs->fetched;
  int status = info->read_memory_fn(at, fs->octets + fs->fetched, position - fs->fetched, info);
  if (status != 0) {
    // The report must reach the caller's output even when it comes while
    // operands are being checked silently.
    go_loud(info);
    info->memory_error_fn(status, at, info);
    throw fetch_failed{};
  }
  fs->fetched = position;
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
    case 'G': v = ((w1() & 0x10) ? 2 : 0) + ((w0() & 0x80) ? 0 : 1); break;
    case 'H': v = ((w1() & 0x10) ? 2 : 0) + ((w0() & 0x80) ? 1 : 0); break;
    default: std::abort();  // a place the table never uses
  }
  switch (width) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 12:
      return v & ((1u << width) - 1);
    default: std::abort();
  }
}

void print_address(disasm_info *info, kob_vma address) { info->print_address_fn(address, info); }

void print_base_register(disasm_info *info, int base, kob_vma displacement) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(displacement));
  switch (base) {
    case BASE_PC:
      info->print_fn(info->out_stream, "%%pc@(");
      print_address(info, displacement);
      break;
    case BASE_SUPPRESSED: info->print_fn(info->out_stream, "@(%s", hex); break;
    case BASE_SUPPRESSED_PC: info->print_fn(info->out_stream, "%%zpc@(%s", hex); break;
    default: info->print_fn(info->out_stream, "%s@(%s", reg_names[base], hex); break;
  }
}

// Indexed and memory-indirect modes: the brief and the full extension word.
// `p` is the operand pointer, moved past what is read.
void print_index_operand(disasm_info *info, int base, unsigned &p, kob_vma operand_address) {
  unsigned ext = word_at(info, p);
  p += 2;
  char index[16];
  std::snprintf(index, sizeof index, "%s:%c%s", reg_names[(ext >> 12) & 0xf],
                (ext & 0x800) ? 'l' : 'w', scale_names[(ext >> 9) & 3]);
  if (!(ext & 0x100)) {
    kob_vma disp = static_cast<kob_vma>(signed_octet(ext));
    if (base == BASE_PC) disp += operand_address;
    print_base_register(info, base, disp);
    info->print_fn(info->out_stream, ",%s)", index);
    return;
  }
  if (ext & 0x80) base = base == BASE_PC ? BASE_SUPPRESSED_PC : BASE_SUPPRESSED;
  if (ext & 0x40) index[0] = '\0';
  kob_vma base_disp = 0;
  switch ((ext >> 4) & 3) {
    case 2: base_disp = static_cast<kob_vma>(signed_word(word_at(info, p))); p += 2; break;
    case 3: base_disp = static_cast<kob_vma>(long_at(info, p)); p += 4; break;
    default: break;
  }
  if (base == BASE_PC) base_disp += operand_address;
  if ((ext & 7) == 0) {
    print_base_register(info, base, base_disp);
    if (index[0]) info->print_fn(info->out_stream, ",%s", index);
    info->print_fn(info->out_stream, ")");
    return;
  }
  kob_vma outer = 0;
  switch (ext & 3) {
    case 2: outer = static_cast<kob_vma>(signed_word(word_at(info, p))); p += 2; break;
    case 3: outer = static_cast<kob_vma>(long_at(info, p)); p += 4; break;
    default: break;
  }
  print_base_register(info, base, base_disp);
  if (!(ext & 4) && index[0]) {
    info->print_fn(info->out_stream, ",%s", index);
    index[0] = '\0';
  }
  info->print_fn(info->out_stream, ")@(%08lx", static_cast<unsigned long>(outer));
  if (index[0]) info->print_fn(info->out_stream, ",%s", index);
  info->print_fn(info->out_stream, ")");
}

// Addressing modes each effective-address kind accepts, one bit per mode
// number (0-6 the mode field, 7-11 mode 7 with register 0-4).
unsigned ea_mode_mask(char kind) {
  switch (kind) {
    case '!': return 0x7e4;
    case '$': return 0x1fd;
    case '%': return 0x1ff;
    case '&': return 0x1e4;
    case '*': return 0xfff;
    case '/': return 0x7e5;
    case ';': return 0xffd;
    case '<': return 0x7ec;
    case '>': return 0x1f4;
    case '?': return 0x1e5;
    case '@': return 0x7fd;
    case 'b': return 0x23d;
    case 'm': return 0x1f;
    case 'n': return 0x220;
    case 'o': return 0xdc0;
    case 'p': return 0x3f;
    case 'q': return 0x3d;
    case 'v': return 0x1bd;
    case 'w': return 0x23c;
    case 'y': return 0x24;
    case 'z': return 0x224;
    case '|': return 0x7e4;
    case '~': return 0x1fc;
    case '4': return 0x3c;
    default: return 0;
  }
}

bool print_float_immediate(disasm_info *info, unsigned &p, const floatformat *format,
                           unsigned octets) {
  fetch_more(info, p + octets);
  double value = 0;
  if (format) floatformat_to_double(format, state_of(info)->octets + p, &value);
  p += octets;
  info->print_fn(info->out_stream, "#%g", value);
  return true;
}

// Prints one effective address; false when the mode is not valid here.
bool print_ea(disasm_info *info, char kind, char place, unsigned &p, kob_vma operand_address) {
  unsigned field;
  if (place == 'd') {
    unsigned f = fetch_field(info, 'x', 6);
    field = ((f & 7) << 3) | (f >> 3);
  } else {
    field = fetch_field(info, 's', 6);
  }
  unsigned mode = field >> 3, reg = field & 7;
  unsigned mode_number = mode == 7 ? 7 + reg : mode;
  if (mode_number > 11 || !(ea_mode_mask(kind) & (1u << mode_number))) return false;
  void *out = info->out_stream;
  switch (mode) {
    case 0: info->print_fn(out, "%s", reg_names[reg]); break;
    case 1: info->print_fn(out, "%s", reg_names[8 + reg]); break;
    case 2: info->print_fn(out, "%s@", reg_names[8 + reg]); break;
    case 3: info->print_fn(out, "%s@+", reg_names[8 + reg]); break;
    case 4: info->print_fn(out, "%s@-", reg_names[8 + reg]); break;
    case 5: {
      int disp = signed_word(word_at(info, p));
      p += 2;
      info->print_fn(out, "%s@(%d)", reg_names[8 + reg], disp);
      break;
    }
    case 6: print_index_operand(info, 8 + reg, p, operand_address); break;
    default:
      switch (reg) {
        case 0: {
          kob_vma a = static_cast<kob_vma>(signed_word(word_at(info, p)));
          p += 2;
          print_address(info, a);
          break;
        }
        case 1: {
          kob_vma a = static_cast<kob_vma>(long_at(info, p));
          p += 4;
          print_address(info, a);
          break;
        }
        case 2: {
          int disp = signed_word(word_at(info, p));
          p += 2;
          info->print_fn(out, "%%pc@(");
          print_address(info, operand_address + static_cast<kob_vma>(disp));
          info->print_fn(out, ")");
          break;
        }
        case 3: print_index_operand(info, BASE_PC, p, operand_address); break;
        default:
          switch (place) {
            case 'b': info->print_fn(out, "#%d", signed_octet(word_at(info, p))); p += 2; break;
            case 'w': info->print_fn(out, "#%d", signed_word(word_at(info, p))); p += 2; break;
            case 'l': info->print_fn(out, "#%ld", signed_long(long_at(info, p))); p += 4; break;
            case 'f': print_float_immediate(info, p, &floatformat_ieee_single_big, 4); break;
            case 'F': print_float_immediate(info, p, &floatformat_ieee_double_big, 8); break;
            case 'x': print_float_immediate(info, p, &floatformat_m68881_ext, 12); break;
            // Packed decimal is not converted.
            case 'p': print_float_immediate(info, p, nullptr, 12); break;
            default: return false;
          }
      }
  }
  if (place == '/' && fetch_field(info, '/', 1)) info->print_fn(out, "&");
  return true;
}

void print_register_list(disasm_info *info, unsigned mask, int bits, bool floating) {
  if (mask == 0) {
    info->print_fn(info->out_stream, "#0");
    return;
  }
  bool first = true;
  for (int i = 0; i < bits; ++i) {
    if (!(mask & (1u << i))) continue;
    int j = i;
    while (j + 1 < bits && (mask & (1u << (j + 1)))) ++j;
    if (!first) info->print_fn(info->out_stream, "/");
    first = false;
    if (floating) {
      info->print_fn(info->out_stream, "%%fp%d", i);
      if (j > i) info->print_fn(info->out_stream, "-%%fp%d", j);
    } else {
      info->print_fn(info->out_stream, "%s", reg_names[i]);
      if (j > i) info->print_fn(info->out_stream, "-%s", reg_names[j]);
    }
    i = j;
  }
}

unsigned reverse_bits(unsigned v, int bits) {
  unsigned out = 0;
  for (int i = 0; i < bits; ++i)
    if (v & (1u << i)) out |= 1u << (bits - 1 - i);
  return out;
}

void print_mmu_register(disasm_info *info, unsigned number) {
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
      info->print_fn(info->out_stream, "%s%d", number == 28 ? "%bad" : "%bac",
                     (word_at(info, 2) >> 2) & 7);
      return;
    default: info->print_fn(info->out_stream, "<mmu register %d>", number); return;
  }
  info->print_fn(info->out_stream, "%s", name);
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

// Prints one operand.  Answers the extension octets consumed, -1 when the
// operand does not fit this row, -2 for a pair the decoder does not know.
int print_operand(const char *pair, unsigned p, kob_vma operand_address, disasm_info *info) {
  const char kind = pair[0], place = pair[1];
  const unsigned start = p;
  void *out = info->out_stream;
  auto next_word = [&] { unsigned v = word_at(info, p); p += 2; return v; };
  auto next_long = [&] { unsigned long v = long_at(info, p); p += 4; return v; };
  switch (kind) {
    case '!': case '$': case '%': case '&': case '*': case '/': case '4': case ';':
    case '<': case '>': case '?': case '@': case 'b': case 'm': case 'n': case 'o':
    case 'p': case 'q': case 'v': case 'w': case 'y': case 'z': case '~': case '|':
      if (!print_ea(info, kind, place, p, operand_address)) return -1;
      break;
    case '#':
    case '^': {
      // The immediate sits in the fixed part: the second word for '#', the
      // third for '^'.
      const unsigned at = kind == '#' ? 2 : 4;
      long value;
      switch (place) {
        case '3': value = fetch_field(info, '3', 8); break;
        case '8': value = fetch_field(info, '8', 3); break;
        case 'C': value = fetch_field(info, 'C', 7); break;
        case 's': value = fetch_field(info, 's', 4); break;
        case 'b': value = signed_octet(word_at(info, at)); break;
        case 'w': case 'W': value = signed_word(word_at(info, at)); break;
        case 'l': value = signed_long(long_at(info, at)); break;
        default: return -2;
      }
      info->print_fn(out, "#%ld", value);
      // An operand in the third word ends the instruction after it.
      if (kind == '^') {
        unsigned end = at + (place == 'l' ? 4 : 2);
        if (p < end) p = end;
      }
      break;
    }
    case 'B': {
      long disp;
      unsigned w0 = word_at(info, 0);
      switch (place) {
        case 'b': disp = signed_octet(next_word()); break;
        case 'B': disp = signed_octet(w0); break;
        case 'w': case 'W': disp = signed_word(next_word()); break;
        case 'l': case 'L': case 'C': disp = signed_long(next_long()); break;
        case 'g':
          if ((w0 & 0xff) == 0) disp = signed_word(next_word());
          else if ((w0 & 0xff) == 0xff) disp = signed_long(next_long());
          else disp = signed_octet(w0);
          break;
        case 'c':
          disp = (w0 & 0x40) ? signed_long(next_long()) : signed_word(next_word());
          break;
        default: return -2;
      }
      print_address(info, operand_address + static_cast<kob_vma>(disp));
      break;
    }
    case '_': print_address(info, static_cast<kob_vma>(next_long())); break;
    case 'd': {
      int disp = signed_word(next_word());
      info->print_fn(out, "%s@(%d)", reg_names[8 + fetch_field(info, place, 3)], disp);
      break;
    }
    case 'D': info->print_fn(out, "%s", reg_names[fetch_field(info, place, 3)]); break;
    case 'A': info->print_fn(out, "%s", reg_names[8 + fetch_field(info, place, 3)]); break;
    case 'a': info->print_fn(out, "%s@", reg_names[8 + fetch_field(info, place, 3)]); break;
    case '+': info->print_fn(out, "%s@+", reg_names[8 + fetch_field(info, place, 3)]); break;
    case '-': info->print_fn(out, "%s@-", reg_names[8 + fetch_field(info, place, 3)]); break;
    case 'R': info->print_fn(out, "%s", reg_names[fetch_field(info, place, 4)]); break;
    case 'r': {
      unsigned n = fetch_field(info, place, 4);
      info->print_fn(out, n < 8 ? "@(%s)" : "%s@", reg_names[n]);
      break;
    }
    case 'C': info->print_fn(out, "%%ccr"); break;
    case 'S': info->print_fn(out, "%%sr"); break;
    case 'U': info->print_fn(out, "%%usp"); break;
    case 'E': info->print_fn(out, "%%acc"); break;
    case 'G': info->print_fn(out, "%%macsr"); break;
    case 'H': info->print_fn(out, "%%mask"); break;
    case 'V': info->print_fn(out, "%%val"); break;
    case 'F': info->print_fn(out, "%%fp%u", fetch_field(info, place, 3)); break;
    case 'I': {
      unsigned id = fetch_field(info, 'd', 3);
      if (!coprocessor_id_possible(info->machine, id)) return -1;
      if (id != 1) info->print_fn(out, "(cpid=%u) ", id);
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
      if (name) info->print_fn(out, "%s", name);
      else info->print_fn(out, "%u", n);
      break;
    }
    case 'L':
    case 'l':
      if (place == 'w') {
        unsigned mask = word_at(info, 2);
        if (p < 4) p = 4;
        print_register_list(info, kind == 'l' ? reverse_bits(mask, 16) : mask, 16, false);
      } else if (place == '3') {
        unsigned mask = fetch_field(info, '3', 8);
        print_register_list(info, kind == 'l' ? reverse_bits(mask, 8) : mask, 8, true);
      } else if (place == '8' && kind == 'L') {
        info->print_fn(out, "%s", fpcr_names[fetch_field(info, '8', 3)]);
      } else {
        return -2;
      }
      break;
    case 's': info->print_fn(out, "%s", fpcr_names[fetch_field(info, place, 3)]); break;
    case 'M':
      if (place == 'h') {
        info->print_fn(out, "%s", fetch_field(info, 'h', 1) ? ">>" : "<<");
      } else {
        info->print_fn(out, "#%d", signed_octet(fetch_field(info, place, 8)));
      }
      break;
    case 'O': {
      unsigned n = fetch_field(info, place, 6);
      if (n & 0x20) info->print_fn(out, "%s", reg_names[n & 7]);
      else info->print_fn(out, "%u", n);
      break;
    }
    case 'Q': {
      unsigned n = fetch_field(info, place, 3);
      if (n == 0 && place != 's') n = 8;
      info->print_fn(out, "#%u", n);
      break;
    }
    case 'T': info->print_fn(out, "#%u", fetch_field(info, place, 4)); break;
    case 't': info->print_fn(out, "%u", fetch_field(info, place, 3)); break;
    case 'x': {
      int n = static_cast<int>(fetch_field(info, place, 3));
      info->print_fn(out, "#%d", n == 0 ? -1 : n);
      break;
    }
    case 'k':
      if (place == 'k') {
        info->print_fn(out, "{%s}", reg_names[fetch_field(info, 'k', 3)]);
      } else if (place == 'C') {
        int n = static_cast<int>(fetch_field(info, 'C', 7));
        info->print_fn(out, "{#%d}", n > 63 ? n - 128 : n);
      } else {
        return -2;
      }
      break;
    case 'e': info->print_fn(out, "%%acc%u", fetch_field(info, place, 2)); break;
    case 'g': info->print_fn(out, "%%accext%s", fetch_field(info, place, 1) ? "23" : "01"); break;
    case 'i':
      switch (fetch_field(info, place, 2)) {
        case 1: info->print_fn(out, "<<"); break;
        case 3: info->print_fn(out, ">>"); break;
        default: return -1;
      }
      break;
    case 'u': {
      unsigned n = fetch_field(info, place, 5);
      info->print_fn(out, "%s%s", reg_half_names[n & 0xf], (n & 0x10) ? "u" : "l");
      break;
    }
    case 'c': info->print_fn(out, "%s", cache_names[fetch_field(info, place, 2)]); break;
    case 'f': {
      unsigned fc = fetch_field(info, place, 5);
      if (fc == 0) info->print_fn(out, "%%sfc");
      else if (fc == 1) info->print_fn(out, "%%dfc");
      else info->print_fn(out, tr_disasm("<function code %d>"), fc);
      break;
    }
    case '0': case '1': case '2': case '3': case 'W': case 'Y': case 'Z':
      print_mmu_register(info, fetch_field(info, place, 5));
      break;
    case 'X': print_mmu_register(info, fetch_field(info, '8', 5)); break;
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
      unsigned n = static_cast<unsigned>(m68k_opcode_table[i].opcode >> 28);
      idx.rows[n][placed[n]++] = &m68k_opcode_table[i];
    }
    return idx;
  }();
  return index;
}

// True when the row must not be printed for these instruction bits.
bool skipped_for_printing(const m68k_opcode *row, unsigned isa, disasm_info *info) {
  for (const char *a = row->args; a[0] && a[1]; a += 2) {
    if (a[1] == 'D') {
      // Two fields that name one register: on the 68000 family a more
      // general row follows.  A ColdFire machine has none (the same bits
      // with two different registers are remsl or remul), so there the row
      // stands for itself when both fields agree.
      bool coldfire_machine = !(isa & 0x1ff);
      unsigned w1 = word_at(info, 2);
      if (!coldfire_machine || ((w1 >> 12) & 7) != (w1 & 7)) return true;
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
    if (k == '#' && p == 'l') need = 6;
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
  const row_index &index = index_rows();
  fetch_state fs{};
  fs.address = address;
  void *saved_state = info->private_state;
  info->private_state = &fs;
  info->octets_per_chunk = 2;
  info->octets_per_line = 6;
  info->display_endian = DISASM_ENDIAN_BIG;
  const unsigned isa = m68k_isa_of_machine(info->machine);
  constexpr int NO_ROW = -3;
  int result;
  try {
    const unsigned w0 = word_at(info, 0);
    const unsigned nibble = w0 >> 12;
    result = NO_ROW;
    for (int i = 0; i < index.count[nibble] && result == NO_ROW; ++i) {
      const m68k_opcode *row = index.rows[nibble][i];
      if ((w0 & (row->mask >> 16)) != (row->opcode >> 16)) continue;
      // The instruction sets first, so that a row of another processor
      // never asks for a second word that is not there.
      if (!(row->arch & isa)) continue;
      if (row->mask & 0xffff) {
        unsigned w1 = word_at(info, 2);
        if ((w1 & row->mask & 0xffff) != (row->opcode & 0xffff)) continue;
      }
      if (skipped_for_printing(row, isa, info)) continue;
      unsigned len = fixed_length(row);
      bool third_word_immediate =
          len < 6 && (row->mask & 0xffff) == 0xffff && std::strcmp(row->args, "#w") == 0;
      if (third_word_immediate) len = 6;
      fetch_more(info, len);
      if (third_word_immediate) {
        fs.octets[2] = fs.octets[4];
        fs.octets[3] = fs.octets[5];
      }
      // Silent pass: do all operands fit this row?
      go_silent(info);
      unsigned p = len;
      int verdict = 0;
      for (const char *a = row->args; a[0] && a[1]; a += 2) {
        int n = print_operand(a, p, address + p, info);
        if (n < 0) {
          verdict = n;
          break;
        }
        p += static_cast<unsigned>(n);
      }
      go_loud(info);
      if (verdict == -1) continue;
      if (verdict == -2) {
        info->print_fn(info->out_stream, tr_disasm("<internal error in opcode table: %s %s>\n"),
                       row->name, row->args);
        result = 2;
        break;
      }
      // Printing pass.
      info->print_fn(info->out_stream, "%s", row->name);
      if (row->args[0]) info->print_fn(info->out_stream, " ");
      p = len;
      char previous = 0;
      for (const char *a = row->args; a[0] && a[1]; a += 2) {
        if (previous && previous != 'I' && a[0] != 'k') info->print_fn(info->out_stream, ",");
        p += static_cast<unsigned>(print_operand(a, p, address + p, info));
        previous = a[0];
      }
      result = static_cast<int>(p);
    }
    if (result == NO_ROW) {
      info->print_fn(info->out_stream, "0%o", w0);
      result = 2;
    }
  } catch (const fetch_failed &) {
    go_loud(info);
    result = -1;
  }
  info->private_state = saved_state;
  return result;
}
