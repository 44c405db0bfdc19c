// Feeds arbitrary bytes to every reader through recognition, as the
// program does without -b: the text formats, VERSAdos, COFF, archives and
// their members, then symbols, relocations and the contents of every
// section (tests/fuzz/read_object.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kob/kob.h"
#include "tests/common/memory_handle.h"
#include "tests/fuzz/read_object.h"

using fuzz_reading::read_everything;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *sink = discarding_stream();
  quiet_diagnostics();
  kob *h = open_memory_handle(data, size, "fuzz.o", nullptr);
  if (h) {
    if (kob_recognise(h, KOB_FORMAT_ARCHIVE)) {
      kob *previous = nullptr;
      for (int n = 0; n < 64; n++) {
        kob *member = kob_next_member(h, previous);
        if (!member) break;
        if (kob_recognise(member, KOB_FORMAT_OBJECT)) read_everything(member, sink);
        if (previous) kob_close(previous);
        previous = member;
      }
      if (previous) kob_close(previous);
    } else if (kob_recognise(h, KOB_FORMAT_OBJECT)) {
      read_everything(h, sink);
    }
    kob_close(h);
  }
  return 0;
}
