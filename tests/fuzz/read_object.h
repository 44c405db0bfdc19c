// What the fuzz targets read of a recognised object: its symbols (printed
// in every style), the relocations of every section, and the contents of
// every section however large its header says it is.  Contents are read
// as the listings read a large section, in windows from its start, so the
// target itself holds one window; memory that a reader sets aside for
// what it reads shows up in the process and is caught by the run's
// -rss_limit_mb.  A budget of bytes per input keeps an input that claims
// gigabytes from taking seconds; it is far beyond what the run's memory
// limit allows to be kept for them.  Header only: each .cpp file of this
// folder is a target of its own.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kob/kob.h"

namespace fuzz_reading {

constexpr kob_size WINDOW = 1u << 20;
constexpr uint64_t BUDGET = uint64_t{3} << 30;

inline void read_contents(kob *h, kob_section *s, std::vector<uint8_t> &window, uint64_t &budget) {
  const kob_size size = kob_section_read_size(s);
  if (size <= WINDOW) {
    uint8_t *contents = nullptr;
    kob_read_whole_section(h, s, &contents);
    free(contents);
    return;
  }
  window.resize(WINDOW);
  for (kob_size offset = 0; offset < size && budget >= WINDOW; offset += WINDOW) {
    const kob_size count = size - offset < WINDOW ? size - offset : WINDOW;
    budget -= count;
    if (!kob_read_section(h, s, window.data(), offset, count)) break;
  }
}

inline void read_everything(kob *h, FILE *sink) {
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
  std::vector<uint8_t> window;
  uint64_t budget = BUDGET;
  for (kob_section *s = h->sections; s; s = s->next) {
    int32_t need = h->target->reloc_table_size(h, s);
    if (need > 0) {
      std::vector<kob_reloc *> relocs(static_cast<size_t>(need) / sizeof(kob_reloc *) + 1);
      h->target->read_relocs(h, s, relocs.data(), syms.data());
    }
    read_contents(h, s, window, budget);
  }
}

}  // namespace fuzz_reading
