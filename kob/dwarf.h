// Source-line and function lookup from DWARF debugging sections, and the
// separate-debugging-file link (".zeb_debuglink").
#pragma once
#include <cstddef>
#include <cstdint>

#include "kob/kob.h"

// The lookup state of one handle.  The caller keeps a slot for it
// (initially null); it is made on the first lookup, lives on the handle's
// pool and needs no release.
struct dwarf_state;

// Finds the source file, function and line of `offset` in `section` from the
// handle's ".debug_info" (and ".zeb.linkonce.wi.*") units.  The outputs are
// cleared first.  Answers true when a unit answered with a function or a
// line.  `address_size` 0 means 4.  `symbols` (may be null) is used when the
// debugging sections must be relocated.  Answered names live as long as the
// handle.
bool kob_dwarf_lookup_line(kob *handle, kob_section *section, kob_symbol **symbols, kob_vma offset,
                           const char **file, const char **function, unsigned *line,
                           unsigned address_size, dwarf_state **state);

// After a lookup that ended in an inlined subroutine: answers the place it
// was inlined at (call file, the caller's name, call line) and moves on to
// the caller, so that repeated calls walk out of nested inlining.  False when
// there is no (further) inlined caller.
bool kob_dwarf_inline_caller(kob *handle, const char **file, const char **function, unsigned *line,
                             dwarf_state **state);

// The CRC-32 of the separate-debugging-file link (reflected polynomial
// 0xEDB88320), continued from `crc`; start a file's CRC from 0.
uint32_t kob_debuglink_crc(uint32_t crc, const uint8_t *bytes, size_t length);

// The path of the separate debugging file that the handle's ".zeb_debuglink"
// names and whose CRC matches, looked for beside the file, in its ".debug"
// folder and under `global_directory` ("." when null).  A heap string the
// caller frees, or null.
char *kob_debuglink_locate(kob *handle, const char *global_directory);

// Adds an empty ".zeb_debuglink" section sized for `filename`'s base name.
kob_section *kob_debuglink_add_section(kob *output, const char *filename);

// Writes the base name of `filename` and the CRC of that file into the
// section made by kob_debuglink_add_section.
bool kob_debuglink_fill_section(kob *output, kob_section *section, const char *filename);
