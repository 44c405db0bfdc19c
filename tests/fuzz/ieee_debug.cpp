// libFuzzer target for the IEEE-695 debugging reader: the input is the
// debugging part of a module with three sections; what the reader stores
// is then written through both printers, so that the write walk sees
// whatever types and blocks the reader let through.
//
//   fuzz_ieee_debug -close_fd_mask=3 -dict=tests/fuzz/ieee.dict CORPUS
//
// (the reader reports on the error stream; -close_fd_mask=3 keeps that
// out of the run's log).  Good seeds are the debugging parts of the tests'
// modules: the bytes between the debug and data parts that
// tests/common/ieee_builder reports.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kob/kob.h"
#include "tool/debug_print.h"
#include "tool/debug_read.h"

namespace {

FILE *sink() {
  static FILE *f = fopen("/dev/null", "w");
  return f;
}

char *same_name(kob *, const char *name) {
  size_t length = strlen(name);
  char *out = static_cast<char *>(malloc(length + 1));
  memcpy(out, name, length + 1);
  return out;
}

// An IEEE-695 output handle with sections 1 to 3 at different addresses,
// made once; the reader only looks at its sections, name and architecture.
kob *object() {
  static kob *handle = [] {
    kob *like = kob_open_write("/dev/null", "ieee");
    kob *h = kob_create_handle("fuzz.o", like);
    kob_close_no_write(like);
    h->target->set_architecture(h, KOB_ARCH_M68K, 0);
    const char *names[3] = {".text", ".data", ".bss"};
    for (int i = 0; i < 3; i++) {
      kob_section *s = kob_make_section_with_flags(h, names[i], SEC_ALLOC);
      s->format_index = i + 1;
      s->vma = static_cast<kob_vma>(0x1000 * (i + 1));
    }
    return h;
  }();
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  debug_handle *dh = debug_new_handle();
  if (ieee_debug_parse(dh, object(), data, size)) {
    debug_print_info(sink(), dh, object(), nullptr, same_name, false);
    debug_print_info(sink(), dh, object(), nullptr, same_name, true);
  }
  debug_free_handle(dh);
  return 0;
}
