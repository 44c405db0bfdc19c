// The text of one instruction while a printer builds it.  Pieces gather in
// a small buffer that goes to the record's output function in one "%s"
// piece, before each address (which the record's address printer writes
// itself) and at the end.
#pragma once
#include <cstddef>
#include <cstring>

#include "disasm/disasm.h"

class m68k_text {
 public:
  explicit m68k_text(disasm_info *info) : info_(info) {}
  ~m68k_text() { flush(); }
  m68k_text(const m68k_text &) = delete;
  m68k_text &operator=(const m68k_text &) = delete;

  void put(char c) {
    if (used_ + 1 >= sizeof text_) flush();
    text_[used_++] = c;
  }
  void put(const char *piece) {
    for (;;) {
      // One test of the room per piece, not per character.
      const size_t room = sizeof text_ - 1 - used_;
      size_t i = 0;
      for (; i < room && piece[i]; i++) text_[used_ + i] = piece[i];
      used_ += i;
      if (!piece[i]) return;
      piece += i;
      flush();
    }
  }
  // A name in MIT form without its "%" signs.
  void put_without_percent(const char *piece) {
    for (; *piece; ++piece)
      if (*piece != '%') put(*piece);
  }
  void put_decimal(long value);
  void put_unsigned_decimal(unsigned long value);
  // 8 lower-case hexadecimal digits.
  void put_hex8(unsigned long value);
  // Hexadecimal after `prefix` ("0x" or "$"); values below 10 are the same
  // in both bases and go without it.
  void put_hex(unsigned long value, const char *prefix);
  void put_signed_hex(long value, const char *prefix);
  // An address, through the record's address printer.
  void put_address(kob_vma address);
  void flush();
  disasm_info *info() const { return info_; }

 private:
  disasm_info *info_;
  char text_[160];
  size_t used_ = 0;
};
