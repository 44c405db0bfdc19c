// What the programs of the tool (vistrak, vistrak-convert) do first, and
// their version text.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "support/support.h"
#include "tool/message_catalogues.h"
#include "tool/vistrak.h"

// The configuration triplet whose target is the library's default.
static const char default_triplet[] = "m68k-unknown-coff";

// A standard descriptor that the caller closed is taken by /dev/null,
// opened for reading only: the first file the run opens would otherwise
// take its number, and listings meant for standard output would go into a
// scratch or output file, or be read back as input, instead of failing as
// writes to a closed descriptor do.
static void hold_closed_standard_descriptors(void) {
  for (;;) {
    const int fd = open("/dev/null", O_RDONLY);
    if (fd < 0) return;
    if (fd > 2) {
      close(fd);
      return;
    }
  }
}

void start_program(const char *argv0, const char *name) {
  hold_closed_standard_descriptors();
  setlocale(LC_CTYPE, "");
  // Without the message category the catalogues are never consulted; the
  // other categories stay "C" so that numbers and dates in listings do not
  // change with the user's locale.
  setlocale(LC_MESSAGES, "");
  bind_message_catalogues();
  textdomain(VISTRAK_DOMAIN);
  program_name = argv0 ? argv0 : name;
  set_alloc_program_name(program_name);
  kob_init();
  if (!kob_choose_default_target(default_triplet))
    fatal_error(_("can't set KOB default target to `%s': %s"), default_triplet,
                kob_error_text(kob_get_error()));
}

void print_program_version(const char *name) {
  printf("ZEB %s %s\n", name, VISTRAK_VERSION_STRING);
  fputs(_("Copyright 2026 The vistrak developers.\n"), stdout);
  fputs(_("This program is free software; you may redistribute it under the terms of\n"
          "its licence.  This program has absolutely no warranty.\n"), stdout);
  check_output_written();
  exit(0);
}
