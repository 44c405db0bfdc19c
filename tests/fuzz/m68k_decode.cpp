// Feeds arbitrary bytes to the 68k decoder on every machine: no crash, no
// read outside the buffer, a sane length, and a failure reported once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "disasm/disasm.h"
#include "disasm/string_printer.h"

namespace {

int reports;
void count_report(int status, kob_vma address, disasm_info *info) {
  ++reports;
  report_memory_error(status, address, info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const unsigned long machine = data[0] % 20;
  const unsigned char *code = data + 1;
  const unsigned length = static_cast<unsigned>(size - 1);
  std::string out;
  disasm_info info;
  init_disasm_info(&info, &out, print_to_string);
  info.machine = machine;
  info.buffer = code;
  info.buffer_size = length;
  info.buffer_address = 0x1000;
  info.memory_error_fn = count_report;
  for (kob_vma pc = 0x1000; pc < 0x1000 + length;) {
    out.clear();
    reports = 0;
    int n = decode_m68k_insn(pc, &info);
    if (info.print_fn != print_to_string) std::abort();  // output left redirected
    if (n < 0) {
      if (reports != 1) std::abort();
      break;
    }
    if (reports != 0 || n < 2 || n > 22 || n % 2) std::abort();
    pc += static_cast<kob_vma>(n);
  }
  return 0;
}
