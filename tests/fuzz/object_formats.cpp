// Feeds arbitrary bytes to every reader through recognition, as the
// program does without -b: the text formats, VERSAdos, COFF, archives and
// their members, then symbols, relocations and section contents.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kob/kob.h"
#include "tests/common/memory_handle.h"

static void read_everything(kob *h, FILE *sink) {
  int32_t bytes = h->target->symtab_size(h);
  std::vector<kob_symbol *> syms(1, nullptr);
  if (bytes > 0) {
    syms.resize(static_cast<size_t>(bytes) / sizeof(kob_symbol *) + 1);
    int32_t count = h->target->read_symtab(h, syms.data());
    for (int32_t i = 0; i < count; i++)
      for (int style = 0; style < 3; style++)
        h->target->print_symbol(h, sink, syms[static_cast<size_t>(i)],
                                static_cast<kob_print_symbol_style>(style));
  }
  for (kob_section *s = h->sections; s; s = s->next) {
    int32_t need = h->target->reloc_table_size(h, s);
    if (need > 0) {
      std::vector<kob_reloc *> relocs(static_cast<size_t>(need) / sizeof(kob_reloc *) + 1);
      h->target->read_relocs(h, s, relocs.data(), syms.data());
    }
    uint8_t *contents = nullptr;
    if (s->size < (1u << 20)) kob_read_whole_section(h, s, &contents);
    free(contents);
  }
}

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
