// Printing a debugging-information store as C-like declarations or as a
// tags file.
#pragma once
#include <cstdio>

#include "tool/debug_store.h"

typedef char *(*debug_demangler)(kob *handle, const char *name);
bool debug_print_info(FILE *stream, debug_handle *handle, kob *object, kob_symbol **symbols,
                      debug_demangler demangler, bool as_tags);
