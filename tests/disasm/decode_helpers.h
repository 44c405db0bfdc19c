// Helpers of the decoder tests: instruction bytes from hex text, an
// address printer that keeps the text short, one decoded instruction.
#pragma once
#include <string>
#include <vector>

#include "disasm/disasm.h"

// "4e75 0001" -> {0x4e, 0x75, 0x00, 0x01}; blanks are ignored.
std::vector<unsigned char> bytes_of(const std::string &hex);

// An address in hexadecimal without leading zeros, after the syntax's
// prefix ("0x" when the decoder's syntax has none of its own).
void print_short_address(kob_vma address, disasm_info *info);

struct decoded {
  int length;
  std::string text;
};

// Decodes the instruction at the start of `code` (placed at `at`) with the
// -M text `options` (null for none); the output function and the address
// printer must be the caller's again afterwards.
decoded decode_with_options(unsigned long machine, const std::vector<unsigned char> &code,
                            const char *options, kob_vma at = 0);
