// Demangling of symbol names for the listings.
#include "support/libsupport.h"
#include "tool/vistrak.h"

char *demangle_symbol_name(kob *, const char *name) { return checked_strdup(name); }
