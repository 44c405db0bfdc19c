// The MIT syntax of the 68k decoder: registers with "%", indirection as
// "@", "@+" and "@-" after the register, displacements in parentheses after
// the "@", the size in the mnemonic.  Numbers are decimal, or hexadecimal
// with "0x" when asked for.
#include <cstdint>
#include <cstdio>

#include "disasm/m68k_insn.h"
#include "disasm/m68k_text.h"
#include "support/intl.h"

namespace {

const char *reg_name(int n) { return m68k_mit_register_names[n]; }

// An instruction passes from instruction() through operand(), which picks the spelling by the
// operand's form and leaves the longer cases to helpers. All of them append to the one text_, so
// the order of calls is the order of the output.
class mit_printer {
 public:
  mit_printer(disasm_info *info, bool hex) : text_(info), hex_(hex) {}

  void instruction(const m68k_insn &insn) {
    text_.put(insn.row->name);
    // The space depends on the row's argument string, not on the operand count, so a mnemonic
    // whose row takes no operands ends without a trailing blank.
    if (insn.row->args[0]) text_.put(' ');
    char previous = 0;
    for (int i = 0; i < insn.operand_count; ++i) {
      const m68k_operand &op = insn.operands[i];
      // Three cases go without a comma: the first operand, one after a coprocessor id, whose text
      // brings its own trailing space, and a k-factor, whose braces attach to the operand before
      // it. The test is on the kind, so an id that prints nothing still suppresses the comma.
      if (previous && previous != 'I' && op.kind != 'k') text_.put(',');
      operand(op);
      previous = op.kind;
    }
  }

 private:
  // A signed number: decimal, or hexadecimal in the hex form.
  void number(long value) {
    if (hex_) text_.put_signed_hex(value, "0x");
    else text_.put_decimal(value);
  }

  // The 8 hexadecimal digits of an extension-word displacement (signed
  // hexadecimal in the hex form).
  void long_displacement(kob_vma value) {
    // Only the low 32 bits count, read as signed: 0xfffffff0 gives -0x10 here and fffffff0 in the
    // default form.
    if (hex_) text_.put_signed_hex(static_cast<long>(static_cast<int32_t>(value)), "0x");
    else text_.put_hex8(value);
  }

  void immediate(const m68k_operand &op) {
    text_.put('#');
    // The default form prints the stored value with its sign, whatever natural_sign says; the flag
    // matters only for hexadecimal.
    if (!hex_) {
      text_.put_decimal(op.value);
    } else if (op.natural_sign) {
      text_.put_signed_hex(op.value, "0x");
    } else {
      // A bit pattern of the operation's size.
      const unsigned long mask = op.bits >= 32 ? 0xffffffffUL : (1UL << op.bits) - 1;
      // The mask drops the sign extension: -1 with 16 bits prints as 0xffff. Widths of 32 and up
      // are handled apart because a shift by the full width of the type is undefined where long
      // has 32 bits.
      text_.put_hex(static_cast<unsigned long>(op.value) & mask, "0x");
    }
  }

  // Leaves the parenthesis open in every case, so that indexed() can add an index before closing
  // it. With the program counter as base, the displacement goes to the address printer as a
  // complete address rather than as an offset.
  void base_register(int base, kob_vma displacement) {
    switch (base) {
      case M68K_BASE_PC:
        text_.put("%pc@(");
        text_.put_address(displacement);
        break;
      case M68K_BASE_SUPPRESSED:
        text_.put("@(");
        long_displacement(displacement);
        break;
      case M68K_BASE_SUPPRESSED_PC:
        text_.put("%zpc@(");
        long_displacement(displacement);
        break;
      default:
        text_.put(reg_name(base));
        text_.put("@(");
        long_displacement(displacement);
        break;
    }
  }

  void index_text(const m68k_index &x) {
    text_.put(reg_name(x.index_register));
    text_.put(x.index_long ? ":l" : ":w");
    // The scale is a shift count: 2 prints ":4", and 0 prints nothing. The single digit holds only
    // up to a count of 3, which gives 8.
    if (x.scale) {
      text_.put(':');
      text_.put(static_cast<char>('0' + (1 << x.scale)));
    }
  }

  void indexed(const m68k_index &x) {
    base_register(x.base, x.base_displacement);
    // The short form prints its index without testing for one, so index_register must be a valid
    // number here; only the full form may carry a negative number, meaning no index.
    if (!x.full) {
      text_.put(',');
      index_text(x);
      text_.put(')');
      return;
    }
    const bool has_index = x.index_register >= 0;
    if (!x.memory_indirect) {
      if (has_index) {
        text_.put(',');
        index_text(x);
      }
      text_.put(')');
      return;
    }
    // The index goes in the first parentheses when it is added before the memory fetch and in the
    // second when added after it: base@(bd,index)@(od) against base@(bd)@(od,index).
    if (has_index && !x.post_indexed) {
      text_.put(',');
      index_text(x);
    }
    text_.put(")@(");
    long_displacement(x.outer_displacement);
    if (has_index && x.post_indexed) {
      text_.put(',');
      index_text(x);
    }
    text_.put(')');
  }

  // Runs of set bits, "first-last" when longer than one, joined by "/".
  void register_list(unsigned long mask, int bits, bool floating) {
    // An empty mask would otherwise print nothing and leave a bare comma in the operand list.
    if (mask == 0) {
      text_.put("#0");
      return;
    }
    bool first = true;
    for (int i = 0; i < bits; ++i) {
      // Each pass starts a run at i, extends j to its last set bit and resumes after it. Floating
      // mask 0x8d has bits 0, 2, 3 and 7 set and prints %fp0/%fp2-%fp3/%fp7. With 16 bits a run
      // may cross from register 7 to 8, as nothing splits it there.
      if (!(mask & (1ul << i))) continue;
      int j = i;
      while (j + 1 < bits && (mask & (1ul << (j + 1)))) ++j;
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
      text_.put("%fp");
      text_.put_unsigned_decimal(static_cast<unsigned long>(n));
    } else {
      text_.put(reg_name(n));
    }
  }

  void operand(const m68k_operand &op) {
    switch (op.form) {
      case m68k_form::nothing: break;
      case m68k_form::reg: text_.put(reg_name(op.reg)); break;
      case m68k_form::indirect:
        // Numbers below 8 are data registers, which are written inside the parentheses instead of
        // before the "@".
        if (op.reg < 8) {
          text_.put("@(");
          text_.put(reg_name(op.reg));
          text_.put(')');
        } else {
          text_.put(reg_name(op.reg));
          text_.put('@');
        }
        break;
      case m68k_form::postincrement:
        text_.put(reg_name(op.reg));
        text_.put("@+");
        break;
      case m68k_form::predecrement:
        text_.put(reg_name(op.reg));
        text_.put("@-");
        break;
      case m68k_form::displacement:
        text_.put(reg_name(op.reg));
        text_.put("@(");
        number(op.value);
        text_.put(')');
        break;
      case m68k_form::indexed: indexed(op.index); break;
      // Both absolute sizes and branch targets print as a plain address, so the text does not show
      // which size was encoded.
      case m68k_form::absolute_short:
      case m68k_form::absolute_long:
      case m68k_form::branch: text_.put_address(op.address); break;
      case m68k_form::pc_displacement:
        text_.put("%pc@(");
        text_.put_address(op.address);
        text_.put(')');
        break;
      case m68k_form::immediate: immediate(op); break;
      case m68k_form::float_immediate: {
        char digits[48];
        // "%g" keeps six significant digits, so 1.23456789 prints as #1.23457. A value that was
        // not converted prints as #0.
        std::snprintf(digits, sizeof digits, "#%g", op.converted ? op.real : 0.0);
        text_.put(digits);
        break;
      }
      case m68k_form::register_list: register_list(op.mask, 16, false); break;
      case m68k_form::fp_register_list: register_list(op.mask, 8, true); break;
      case m68k_form::fp_register:
        text_.put("%fp");
        text_.put_unsigned_decimal(static_cast<unsigned long>(op.reg));
        break;
      case m68k_form::text: text_.put(op.text); break;
      // Bit-field offsets and widths count bits: decimal in either form.
      case m68k_form::number:
        if (op.kind == 'O') text_.put_decimal(op.value);
        else number(op.value);
        break;
      case m68k_form::control_register_number: number(op.value); break;
      case m68k_form::coprocessor_id:
        text_.put("(cpid=");
        text_.put_decimal(op.value);
        text_.put(") ");
        break;
      case m68k_form::kfactor_register:
        text_.put('{');
        text_.put(reg_name(op.reg));
        text_.put('}');
        break;
      case m68k_form::kfactor_static:
        text_.put("{#");
        text_.put_decimal(op.value);
        text_.put('}');
        break;
      case m68k_form::register_half:
        text_.put(m68k_mit_register_half_names[op.reg]);
        text_.put(op.upper ? 'u' : 'l');
        break;
      case m68k_form::mmu_numbered:
        text_.put(op.text);
        text_.put_decimal(op.value);
        break;
      case m68k_form::mmu_unknown:
        text_.put("<mmu register ");
        text_.put_decimal(op.value);
        text_.put('>');
        break;
      case m68k_form::function_code_unknown: {
        char message[80];
        // The translated text serves as the format itself, so a translation must keep exactly one
        // %d.
        std::snprintf(message, sizeof message, tr_disasm("<function code %d>"),
                      static_cast<int>(op.value));
        text_.put(message);
        break;
      }
    }
    // The flag follows whatever form was printed above, so the cases leave the switch with break
    // rather than return.
    if (op.mask_flag) text_.put('&');
  }

  m68k_text text_;
  bool hex_;
};

}  // namespace

void print_m68k_mit(const m68k_insn &insn, disasm_info *info, bool hex) {
  // The printer is a temporary: its text_ is destroyed at the end of this statement, and that
  // sends out the last buffered piece.
  mit_printer(info, hex).instruction(insn);
}

void print_m68k_unknown_word(unsigned word, disasm_info *info, unsigned options) {
  m68k_text text(info);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04x", word & 0xffff);
  // Motorola is tested first, so it wins when both option bits are set. The word 0x4afc prints as
  // "dc.w $4afc", "0x4afc" or, with neither bit, octal "045374".
  if (options & M68K_OPTION_MOTOROLA) {
    text.put("dc.w $");
    text.put(digits);
  } else if (options & M68K_OPTION_HEX) {
    text.put("0x");
    text.put(digits);
  } else {
    char octal[16];
    std::snprintf(octal, sizeof octal, "0%o", word);
    text.put(octal);
  }
}
