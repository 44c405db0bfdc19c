// Source and line-number interleaving for the disassembly (-l, -S).
#pragma once
#include "kob/kob.h"

// Forgets the previous function and line and the list of open sources;
// called at the start of each object's disassembly.
void reset_source_lines(void);

// Prints the function name, file and line (-l) and the source text (-S)
// for an offset in a section, when they changed since the last call.
void show_line(kob *handle, kob_section *section, kob_vma offset);
