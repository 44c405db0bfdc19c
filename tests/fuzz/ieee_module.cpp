// libFuzzer target for IEEE-695 modules and libraries: the input is
// recognised as a library (and its members as modules) or as a module
// under the ieee target, read through the library's operations, and then
// listed by the program's own listings (-f -h -t -r -s -g, then -d -r -l)
// when the library has read everything the listings ask for.
//
//   fuzz_ieee_module -close_fd_mask=3 -dict=tests/fuzz/ieee.dict CORPUS
//
// (the listings print to both streams; -close_fd_mask=3 keeps them out of
// the run's log).  Good seeds are the modules and libraries that the tests
// describe, turned into files by tests/common/ieee_builder.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kob/kob.h"
#include "tool/vistrak.h"

namespace {

void quiet_handler(const char *, ...) {}

FILE *sink() {
  static FILE *f = fopen("/dev/null", "w");
  return f;
}

// Reads what the listings read, through the target's operations; false
// when a listing would give up on the file (which ends the program).
bool read_everything(kob *h) {
  bool complete = true;
  int32_t bytes = h->target->symtab_size(h);
  std::vector<kob_symbol *> symbols(1, nullptr);
  if (bytes < 0) complete = false;
  if (bytes > 0) {
    symbols.resize(static_cast<size_t>(bytes) / sizeof(kob_symbol *) + 1);
    int32_t count = h->target->read_symtab(h, symbols.data());
    if (count < 0) complete = false;
    for (int32_t i = 0; i < count; i++) {
      kob_symbol_info info;
      h->target->symbol_info(h, symbols[static_cast<size_t>(i)], &info);
      h->target->print_symbol(h, sink(), symbols[static_cast<size_t>(i)], KOB_PRINT_SYMBOL_NAME);
      h->target->print_symbol(h, sink(), symbols[static_cast<size_t>(i)], KOB_PRINT_SYMBOL_ALL);
    }
  }
  for (kob_section *s = h->sections; s; s = s->next) {
    int32_t need = h->target->reloc_table_size(h, s);
    if (need < 0) {
      complete = false;
    } else if (need > 0) {
      std::vector<kob_reloc *> relocs(static_cast<size_t>(need) / sizeof(kob_reloc *) + 1);
      if (h->target->read_relocs(h, s, relocs.data(), symbols.data()) < 0) complete = false;
    }
    // Listings read whole sections; large ones are left to them alone.
    if (s->size > (1u << 20)) {
      complete = false;
      continue;
    }
    uint8_t *contents = nullptr;
    if (!kob_read_whole_section(h, s, &contents)) complete = false;
    // A few windows, as a disassembler reads.
    if (contents && s->size > 3) {
      uint8_t window[16];
      for (kob_size at = 0; at + 3 <= s->size && at < 64; at += 3)
        kob_read_section(h, s, window, at, s->size - at < 16 ? s->size - at : 16);
    }
    free(contents);
  }
  struct stat status;
  if (h->archive) h->target->stat_member(h, &status);
  return complete;
}

void list(kob *h) {
  settings = vistrak_settings{};
  settings.file_headers = settings.section_headers = settings.syms = settings.relocs = true;
  settings.full_contents = settings.debugging = true;
  run_listings(h);
  settings = vistrak_settings{};
  settings.disassemble = settings.relocs = settings.line_numbers = true;
  run_listings(h);
}

void examine(kob *h) {
  if (!kob_recognise(h, KOB_FORMAT_OBJECT)) return;
  if (read_everything(h)) list(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    kob_set_error_handler(quiet_handler);
    started = true;
  }
  int fd = memfd_create("module", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  kob *h = kob_open_read(path, "ieee");
  if (h) {
    if (kob_recognise(h, KOB_FORMAT_ARCHIVE)) {
      kob *previous = nullptr;
      for (int n = 0; n < 64; n++) {
        kob *member = kob_next_member(h, previous);
        if (!member) break;
        examine(member);
        if (previous) kob_close(previous);
        previous = member;
      }
      if (previous) kob_close(previous);
    } else {
      examine(h);
    }
    kob_close(h);
  }
  close(fd);
  return 0;
}
