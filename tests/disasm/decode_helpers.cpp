// Helpers of the decoder tests.
#include "tests/disasm/decode_helpers.h"

#include <gtest/gtest.h>

#include "disasm/string_printer.h"

std::vector<unsigned char> bytes_of(const std::string &hex) {
  std::vector<unsigned char> out;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  // Takes the digits in pairs; testing i + 1 avoids subtracting from an unsigned size that may be
  // zero, and leaves out an odd last digit.
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

void print_short_address(kob_vma address, disasm_info *info) {
  info->print_fn(info->out_stream, "%s%lx", info->address_prefix ? info->address_prefix : "0x",
                 static_cast<unsigned long>(address));
}

decoded decode_with_options(unsigned long machine, const std::vector<unsigned char> &code,
                            const char *options, kob_vma at) {
  // Collects what the decoder prints: for the octets 70 10 on a 68000 without options, the result
  // is {2, "moveq #16,%d0"}.
  std::string text;
  disasm_info info;
  init_disasm_info(&info, &text, print_to_string);
  info.print_address_fn = print_short_address;
  info.arch = KOB_ARCH_M68K;
  info.machine = machine;
  info.options_text = options;
  // Only borrowed: code must stay unchanged and alive until the decoding below is done.
  info.buffer = code.data();
  info.buffer_size = static_cast<unsigned>(code.size());
  info.buffer_address = at;
  prepare_decoder(&info);
  int n = decode_m68k_insn(at, &info);
  // EXPECT, not ASSERT, since a failing ASSERT returns without a value, which this function's
  // return type does not allow.
  EXPECT_EQ(info.print_fn, print_to_string);
  EXPECT_EQ(info.print_address_fn, print_short_address);
  return {n, text};
}
