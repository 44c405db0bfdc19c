// Symbol preparation and address annotation.
#include "support/libsupport.h"
#include "tool/vistrak.h"

char *demangle_symbol_name(kob *, const char *name) { return checked_strdup(name); }
