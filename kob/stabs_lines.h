// Source-line lookup from a ".stab"/".stabstr" section pair.
#pragma once
#include "kob/kob.h"

// The lookup state of one handle.  The caller keeps a slot for it (initially
// null); it is made on the first query, lives on the handle's pool and needs
// no release.
struct kob_stabs_info;

// Finds the source file, function and line of `offset` in `section` from the
// handle's stabs.  On entry `*found` becomes false, `*file` the handle's file
// name, `*function` null and `*line` 0.  Answers false only on a failure
// (memory, reading, relocations of ".stab"); otherwise true, with `*found`
// telling whether the stabs described the address.  `symbols` is the
// handle's symbol array, used to relocate ".stab".  Answered names live as
// long as the handle.
bool kob_stabs_find_source_line(kob *handle, kob_symbol **symbols, kob_section *section,
                                kob_vma offset, bool *found, const char **file,
                                const char **function, unsigned *line, kob_stabs_info **state);

// True once a lookup has found that the handle has no stabs to answer from
// (every later lookup then answers true with `*found` false): a caller
// that asks for every instruction may then go straight to its next source.
bool kob_stabs_known_absent(const kob_stabs_info *state);
