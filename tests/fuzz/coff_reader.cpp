// Feeds arbitrary bytes to the COFF reader: recognition, the symbol table
// in every printing style, relocations, line lookups and section contents.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kob/kob.h"
#include "tests/common/memory_handle.h"

// The symbol table is read before the section walk because relocations and line lookups take its
// pointer array; the handle is closed even when recognition fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *sink = discarding_stream();
  quiet_diagnostics();
  kob *h = open_memory_handle(data, size, "fuzz.o", "coff-m68k");
  if (h && kob_recognise(h, KOB_FORMAT_OBJECT)) {
    int32_t bytes = h->target->symtab_size(h);
    std::vector<kob_symbol *> syms;
    if (bytes > 0) {
      // The size is in bytes of pointers: 80 bytes with 8-byte pointers make 10 slots.
      syms.resize(static_cast<size_t>(bytes) / sizeof(kob_symbol *));
      int32_t count = h->target->read_symtab(h, syms.data());
      // A negative count prints nothing.
      for (int32_t i = 0; i < count; i++)
        for (int style = 0; style < 3; style++)
          h->target->print_symbol(h, sink, syms[static_cast<size_t>(i)],
                                  static_cast<kob_print_symbol_style>(style));
    }
    for (kob_section *s = h->sections; s; s = s->next) {
      int32_t need = h->target->reloc_table_size(h, s);
      if (need > 0 && !syms.empty()) {
        std::vector<kob_reloc *> relocs(static_cast<size_t>(need) / sizeof(kob_reloc *));
        h->target->read_relocs(h, s, relocs.data(), syms.data());
      }
      // For a section of 0x40 bytes these are 0, 2, 0x100, 0x20 and 0x40, so the lookup also gets
      // offsets at and past the end.
      for (kob_vma offset : {0u, 2u, 0x100u, s->size / 2, s->size}) {
        const char *file, *function;
        unsigned line;
        kob_find_source_line(h, s, syms.empty() ? nullptr : syms.data(), offset, &file, &function,
                             &line);
      }
      // Starts null so that free does nothing when a section of 1 MiB or more is skipped.
      uint8_t *contents = nullptr;
      if (s->size < (1u << 20)) kob_read_whole_section(h, s, &contents);
      free(contents);
    }
  }
  if (h) kob_close(h);
  return 0;
}
