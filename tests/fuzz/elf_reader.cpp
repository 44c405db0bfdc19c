// Feeds arbitrary bytes to the elf32-m68k reader and runs the listings on
// what it recognises, as "vistrak -x -d -r -l -s -G -g -T" would (and -R
// where the file has dynamic relocations): headers, sections, symbols,
// versions, relocations, contents, disassembly with source lines, and the
// members of an archive of ELF objects.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "kob/kob.h"
#include "tool/vistrak.h"

static void quiet_handler(const char *, ...) {}

static void list(kob *h) {
  settings = vistrak_settings{};
  settings.all_headers = settings.archive_headers = settings.file_headers = true;
  settings.private_headers = settings.section_headers = settings.syms = settings.relocs = true;
  settings.disassemble = settings.line_numbers = settings.full_contents = true;
  settings.stabs = settings.debugging = true;
  // The dynamic listings of a file without dynamic tables end the program,
  // as they should: they are asked for only where the tables exist.
  if (h->target->dynamic_symtab_size(h) >= 0) {
    settings.dynamic_syms = true;
    settings.dynamic_relocs = h->target->dynamic_reloc_table_size(h) >= 0;
  }
  run_listings(h);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    kob_set_error_handler(quiet_handler);
    // The listings go nowhere (run the fuzzer with -close_fd_mask=3 to
    // silence the front end's messages too).
    if (!freopen("/dev/null", "w", stdout)) return 0;
    started = true;
  }
  int fd = memfd_create("elf", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  kob *h = kob_open_read(path, "elf32-m68k");
  if (h) {
    if (kob_recognise(h, KOB_FORMAT_ARCHIVE)) {
      kob *previous = nullptr;
      for (int n = 0; n < 16; n++) {
        kob *member = kob_next_member(h, previous);
        if (!member) break;
        if (kob_recognise(member, KOB_FORMAT_OBJECT)) list(member);
        if (previous) kob_close(previous);
        previous = member;
      }
      if (previous) kob_close(previous);
    } else if (kob_recognise(h, KOB_FORMAT_OBJECT) && h->target->flavour == KOB_FLAVOUR_ELF) {
      list(h);
    }
    kob_close(h);
  }
  close(fd);
  return 0;
}
