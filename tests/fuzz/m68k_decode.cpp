// Feeds arbitrary bytes to the 68k decoder on every machine: no crash, no
// read outside the buffer, a sane length, and a failure reported once.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disasm/dis-asm.h"

namespace {

struct sink {
  char text[512];
  size_t used;
};

int collect(void *stream, const char *format, ...) {
  auto *s = static_cast<sink *>(stream);
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(s->text + s->used, sizeof s->text - s->used, format, ap);
  va_end(ap);
  if (n > 0) s->used = std::strlen(s->text);
  return n;
}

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
  sink out{};
  disasm_info info;
  init_disasm_info(&info, &out, collect);
  info.machine = machine;
  info.buffer = code;
  info.buffer_size = length;
  info.buffer_address = 0x1000;
  info.memory_error_fn = count_report;
  for (kob_vma pc = 0x1000; pc < 0x1000 + length;) {
    out.used = 0;
    out.text[0] = 0;
    reports = 0;
    int n = decode_m68k_insn(pc, &info);
    if (info.print_fn != collect) std::abort();  // output left redirected
    if (n < 0) {
      if (reports != 1) std::abort();
      break;
    }
    if (reports != 0 || n < 2 || n > 22 || n % 2) std::abort();
    pc += static_cast<kob_vma>(n);
  }
  return 0;
}
