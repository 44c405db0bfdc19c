// Number pieces of the instruction text.
#include "disasm/m68k_text.h"

namespace {

const char hex_digits[] = "0123456789abcdef";

}  // namespace

void m68k_text::flush() {
  // An empty buffer sends nothing. The terminator below fits because put() never fills the last
  // octet.
  if (used_ == 0) return;
  text_[used_] = '\0';
  disasm_put_text(info_, text_, static_cast<unsigned>(used_));
  used_ = 0;
}

void m68k_text::put_unsigned_decimal(unsigned long value) {
  char digits[24];
  int n = 0;
  // Digits come out lowest first and are then emitted backwards; testing at the end lets 0 print
  // one digit.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n) put(digits[--n]);
}

void m68k_text::put_decimal(long value) {
  if (value < 0) {
    put('-');
    // Negating as unsigned keeps the most negative long well defined.
    put_unsigned_decimal(0ul - static_cast<unsigned long>(value));
  } else {
    put_unsigned_decimal(static_cast<unsigned long>(value));
  }
}

void m68k_text::put_hex8(unsigned long value) {
  // Bits above the low 32 are dropped.
  for (int shift = 28; shift >= 0; shift -= 4) put(hex_digits[(value >> shift) & 0xf]);
}

void m68k_text::put_hex(unsigned long value, const char *prefix) {
  if (value < 10) {
    put(static_cast<char>('0' + value));
    return;
  }
  put(prefix);
  // Starts at the top digit and skips leading zeros: 0x1f0 stops at shift 8.
  int shift = static_cast<int>(sizeof value * 8) - 4;
  while (shift > 0 && !((value >> shift) & 0xf)) shift -= 4;
  for (; shift >= 0; shift -= 4) put(hex_digits[(value >> shift) & 0xf]);
}

void m68k_text::put_signed_hex(long value, const char *prefix) {
  if (value < 0) {
    put('-');
    put_hex(0ul - static_cast<unsigned long>(value), prefix);
  } else {
    put_hex(static_cast<unsigned long>(value), prefix);
  }
}

void m68k_text::put_address(kob_vma address) {
  // The address printer writes on its own, so buffered text must go out first to stay in front.
  flush();
  info_->print_address_fn(address, info_);
}
