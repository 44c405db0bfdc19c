// The COFF debugging-symbol reader.
#include "tool/debug_read.h"

bool coff_debug_parse(kob *, kob_symbol **, long, debug_handle *) { return true; }
