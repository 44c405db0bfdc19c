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
  // The three syntaxes print one reading of the instructions.
  const char *const syntaxes[] = {nullptr, "hex", "motorola"};
  std::string out;
  disasm_info info[3];
  for (int s = 0; s < 3; ++s) {
    init_disasm_info(&info[s], &out, print_to_string);
    info[s].arch = KOB_ARCH_M68K;
    info[s].machine = machine;
    info[s].options_text = syntaxes[s];
    info[s].buffer = code;
    info[s].buffer_size = length;
    info[s].buffer_address = 0x1000;
    info[s].memory_error_fn = count_report;
    prepare_decoder(&info[s]);
  }
  for (kob_vma pc = 0x1000; pc < 0x1000 + length;) {
    int lengths[3];
    for (int s = 0; s < 3; ++s) {
      out.clear();
      reports = 0;
      int n = decode_m68k_insn(pc, &info[s]);
      if (info[s].print_fn != print_to_string) std::abort();  // output left redirected
      if (n < 0 ? reports != 1 : (reports != 0 || n < 2 || n > 22 || n % 2)) std::abort();
      if (s == 2 && n > 0 && out.find('%') != std::string::npos) std::abort();  // an MIT name
      lengths[s] = n;
    }
    if (lengths[1] != lengths[0] || lengths[2] != lengths[0]) std::abort();
    if (lengths[0] < 0) break;
    pc += static_cast<kob_vma>(lengths[0]);
  }
  return 0;
}
