// The Motorola syntax of the 68k decoder, as the M68000 family reference
// manuals write it: the size after a dot (move.l, bra.s), registers
// without a prefix (a7 as sp), "$" hexadecimal, (d16,An), (d8,An,Xn.W*4),
// ([bd,An],Xn,od), ($c8).w, -(An), register lists d0-d7/a0-a6, bit fields
// {offset:width}, register pairs Dh:Dl.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "disasm/m68k_insn.h"
#include "disasm/m68k_text.h"
#include "support/intl.h"

namespace {

const char *const register_names[18] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "a0",
                                        "a1", "a2", "a3", "a4", "a5", "a6", "sp", "sr", "pc"};
// Register lists and register halves count the address registers a0-a7.
const char *const list_names[16] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7",
                                    "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"};

bool pair_is(const m68k_operand &op, const char *pair) {
  return op.kind == pair[0] && op.place == pair[1];
}

// Whether operands i and i + 1 are one register pair, written "Rx:Ry":
// the two registers of a long multiply, divide or remainder, the
// interpolation pair of a table lookup, the three pairs of cas2, the
// cosine and sine registers of fsincos.
bool pairs_with_next(const m68k_insn &insn, int i) {
  if (i + 1 >= insn.operand_count) return false;
  const m68k_operand &a = insn.operands[i], &b = insn.operands[i + 1];
  if (pair_is(a, "Ds") && pair_is(b, "D3"))
    return i + 2 < insn.operand_count && pair_is(insn.operands[i + 2], "D1");
  if (pair_is(a, "D3") && pair_is(b, "D1")) return i == 0 || !pair_is(insn.operands[i - 1], "Ds");
  return (pair_is(a, "D3") && pair_is(b, "D6")) || (pair_is(a, "D2") && pair_is(b, "D5")) ||
         (pair_is(a, "r1") && pair_is(b, "r4")) || (pair_is(a, "F3") && pair_is(b, "F7"));
}

class motorola_printer {
 public:
  explicit motorola_printer(disasm_info *info) : text_(info) {}

  void instruction(const m68k_insn &insn) {
    text_.put(insn.motorola_name);
    // A branch whose size the instruction word chooses gets it from there.
    if (!std::strchr(insn.motorola_name, '.'))
      for (int i = 0; i < insn.operand_count; ++i) {
        const m68k_operand &op = insn.operands[i];
        if (op.form == m68k_form::branch && (op.place == 'c' || op.place == 'g')) {
          text_.put('.');
          text_.put(op.size_letter);
        }
      }
    if (insn.row->args[0]) text_.put(' ');
    for (int i = 0; i < insn.operand_count; ++i) {
      const m68k_operand &op = insn.operands[i];
      if (i > 0) {
        const m68k_operand &previous = insn.operands[i - 1];
        if (op.kind == 'D' && op.place == 'k' && previous.place == 'p') {
          // The k-factor of a packed move, held in a data register.
          text_.put('{');
          text_.put(register_names[op.reg]);
          text_.put('}');
          continue;
        }
        if (op.kind == 'O') {
          text_.put(previous.kind == 'O' ? ':' : '{');
        } else {
          if (previous.kind == 'O') text_.put('}');
          if (previous.kind != 'I' && op.kind != 'k') text_.put(pairs_with_next(insn, i - 1) ? ':' : ',');
        }
      }
      operand(op);
    }
    if (insn.operand_count > 0 && insn.operands[insn.operand_count - 1].kind == 'O') text_.put('}');
  }

 private:
  void hex(unsigned long value) { text_.put_hex(value, "$"); }
  void signed_hex(long value) { text_.put_signed_hex(value, "$"); }
  // An extension-word displacement, a signed 32-bit quantity.
  void displacement(kob_vma value) { signed_hex(static_cast<long>(static_cast<int32_t>(value))); }

  void immediate(const m68k_operand &op) {
    text_.put('#');
    if (op.natural_sign) {
      signed_hex(op.value);
    } else {
      const unsigned long mask = op.bits >= 32 ? 0xffffffffUL : (1UL << op.bits) - 1;
      hex(static_cast<unsigned long>(op.value) & mask);
    }
  }

  void raw_octets(const unsigned char *octets, unsigned count) {
    static const char digits[] = "0123456789abcdef";
    text_.put('$');
    for (unsigned i = 0; i < count; ++i) {
      text_.put(digits[octets[i] >> 4]);
      text_.put(digits[octets[i] & 0xf]);
    }
  }

  // A real number in as few digits as give it back, always with a point
  // or an exponent so that it cannot be taken for an integer.
  void real(double value, bool single) {
    char digits[40];
    for (int precision = 1; precision <= 17; ++precision) {
      std::snprintf(digits, sizeof digits, "%.*g", precision, value);
      const double back = std::strtod(digits, nullptr);
      if (single ? static_cast<float>(back) == static_cast<float>(value) : back == value) break;
    }
    char *exponent = std::strchr(digits, 'e');
    if (!std::strchr(digits, '.')) {
      char tail[40] = "";
      if (exponent) {
        std::snprintf(tail, sizeof tail, "%s", exponent);
        *exponent = '\0';
      }
      text_.put(digits);
      text_.put(".0");
      text_.put(tail);
      return;
    }
    text_.put(digits);
  }

  // A packed decimal as the decimal number its digits spell, or its octets
  // when they are not decimal digits (infinities, not-a-numbers).
  void packed(const unsigned char *o) {
    auto digit = [&](unsigned position) -> unsigned {  // 0: the high nibble of octet 0
      const unsigned octet = o[position / 2];
      return position % 2 ? octet & 0xf : octet >> 4;
    };
    bool decimal = true;
    for (unsigned position : {1u, 2u, 3u, 7u})
      if (digit(position) > 9) decimal = false;
    for (unsigned position = 8; position < 24; ++position)
      if (digit(position) > 9) decimal = false;
    if (!decimal) {
      raw_octets(o, 12);
      return;
    }
    if (o[0] & 0x80) text_.put('-');
    text_.put(static_cast<char>('0' + digit(7)));
    text_.put('.');
    unsigned last = 8;  // keep at least one fraction digit
    for (unsigned position = 8; position < 24; ++position)
      if (digit(position)) last = position;
    for (unsigned position = 8; position <= last; ++position)
      text_.put(static_cast<char>('0' + digit(position)));
    const unsigned exponent = digit(1) * 100 + digit(2) * 10 + digit(3);
    text_.put((o[0] & 0x40) ? "e-" : "e+");
    if (exponent < 10) text_.put('0');
    text_.put_unsigned_decimal(exponent);
  }

  void float_immediate(const m68k_operand &op) {
    text_.put('#');
    unsigned octets = 12;
    if (op.place == 'f') octets = 4;
    else if (op.place == 'F') octets = 8;
    if (!op.converted) {
      packed(op.octets);
    } else if (!std::isfinite(op.real)) {
      raw_octets(op.octets, octets);
    } else {
      real(op.real, op.place == 'f');
    }
  }

  void index_register(const m68k_index &x) {
    text_.put(register_names[x.index_register]);
    text_.put(x.index_long ? ".l" : ".w");
    if (x.scale) {
      text_.put('*');
      text_.put(static_cast<char>('0' + (1 << x.scale)));
    }
  }

  // The parts inside the parentheses (or brackets) of an extension-word
  // mode: displacement, base, index, each only when present.
  void index_parts(const m68k_index &x, bool with_index) {
    bool any = false;
    auto next = [&] {
      if (any) text_.put(',');
      any = true;
    };
    if (x.base == M68K_BASE_PC) {
      next();
      text_.put_address(x.base_displacement);
    } else if (x.base_size) {
      next();
      displacement(x.base_displacement);
    }
    switch (x.base) {
      case M68K_BASE_SUPPRESSED: break;
      case M68K_BASE_PC: next(); text_.put("pc"); break;
      case M68K_BASE_SUPPRESSED_PC: next(); text_.put("zpc"); break;
      default: next(); text_.put(register_names[x.base]); break;
    }
    if (with_index && x.index_register >= 0) {
      next();
      index_register(x);
    }
    if (!any) text_.put('0');
  }

  void indexed(const m68k_index &x) {
    text_.put('(');
    if (!x.memory_indirect) {
      index_parts(x, true);
      text_.put(')');
      return;
    }
    text_.put('[');
    index_parts(x, !x.post_indexed);
    text_.put(']');
    if (x.post_indexed && x.index_register >= 0) {
      text_.put(',');
      index_register(x);
    }
    if (x.outer_size) {
      text_.put(',');
      displacement(x.outer_displacement);
    }
    text_.put(')');
  }

  // Runs of registers, split where the data registers end.
  void register_list(unsigned long mask, int bits, bool floating) {
    if (mask == 0) {
      text_.put("#0");
      return;
    }
    bool first = true;
    for (int i = 0; i < bits; ++i) {
      if (!(mask & (1ul << i))) continue;
      int j = i;
      while (j + 1 < bits && (mask & (1ul << (j + 1))) && (floating || j + 1 != 8)) ++j;
      if (!first) text_.put('/');
      first = false;
      register_of_list(i, floating);
      if (j > i) {
        text_.put('-');
        register_of_list(j, floating);
      }
      i = j;
    }
  }

  void register_of_list(int n, bool floating) {
    if (floating) {
      text_.put("fp");
      text_.put_unsigned_decimal(static_cast<unsigned long>(n));
    } else {
      text_.put(list_names[n]);
    }
  }

  void operand(const m68k_operand &op) {
    switch (op.form) {
      case m68k_form::nothing: break;
      case m68k_form::reg: text_.put(register_names[op.reg]); break;
      case m68k_form::indirect:
        text_.put('(');
        text_.put(register_names[op.reg]);
        text_.put(')');
        break;
      case m68k_form::postincrement:
        text_.put('(');
        text_.put(register_names[op.reg]);
        text_.put(")+");
        break;
      case m68k_form::predecrement:
        text_.put("-(");
        text_.put(register_names[op.reg]);
        text_.put(')');
        break;
      case m68k_form::displacement:
        text_.put('(');
        signed_hex(op.value);
        text_.put(',');
        text_.put(register_names[op.reg]);
        text_.put(')');
        break;
      case m68k_form::indexed: indexed(op.index); break;
      case m68k_form::absolute_short:
      case m68k_form::absolute_long:
        text_.put('(');
        text_.put_address(op.address);
        text_.put(op.form == m68k_form::absolute_short ? ").w" : ").l");
        break;
      case m68k_form::branch: text_.put_address(op.address); break;
      case m68k_form::pc_displacement:
        text_.put('(');
        text_.put_address(op.address);
        text_.put(",pc)");
        break;
      case m68k_form::immediate: immediate(op); break;
      case m68k_form::float_immediate: float_immediate(op); break;
      case m68k_form::register_list: register_list(op.mask, 16, false); break;
      case m68k_form::fp_register_list: register_list(op.mask, 8, true); break;
      case m68k_form::fp_register:
        text_.put("fp");
        text_.put_unsigned_decimal(static_cast<unsigned long>(op.reg));
        break;
      case m68k_form::text: text_.put_without_percent(op.text); break;
      case m68k_form::number:
        text_.put('#');
        if (op.kind == 'O') {
          // Bit-field offsets and widths count bits, in decimal; a width
          // field of 0 stands for 32.
          text_.put_decimal(op.place == '3' && op.value == 0 ? 32 : op.value);
        } else {
          hex(static_cast<unsigned long>(op.value));
        }
        break;
      case m68k_form::control_register_number: hex(static_cast<unsigned long>(op.value)); break;
      case m68k_form::coprocessor_id:
        text_.put("(cpid=");
        text_.put_decimal(op.value);
        text_.put(") ");
        break;
      case m68k_form::kfactor_register:
        text_.put('{');
        text_.put(register_names[op.reg]);
        text_.put('}');
        break;
      case m68k_form::kfactor_static:
        text_.put("{#");
        text_.put_decimal(op.value);
        text_.put('}');
        break;
      case m68k_form::register_half:
        text_.put(list_names[op.reg]);
        text_.put(op.upper ? ".u" : ".l");
        break;
      case m68k_form::mmu_numbered:
        text_.put_without_percent(op.text);
        text_.put_decimal(op.value);
        break;
      case m68k_form::mmu_unknown:
        text_.put("<mmu register ");
        text_.put_decimal(op.value);
        text_.put('>');
        break;
      case m68k_form::function_code_unknown: {
        char message[80];
        std::snprintf(message, sizeof message, tr_disasm("<function code %d>"),
                      static_cast<int>(op.value));
        text_.put(message);
        break;
      }
    }
    if (op.mask_flag) text_.put('&');
  }

  m68k_text text_;
};

}  // namespace

void print_m68k_motorola(const m68k_insn &insn, disasm_info *info) {
  motorola_printer(info).instruction(insn);
}
