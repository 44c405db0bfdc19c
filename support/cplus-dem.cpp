// The old-style demanglers.
#include "support/demangle.h"

char *old_style_demangle(const char *, int) { return nullptr; }
