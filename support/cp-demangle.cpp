// The Itanium-ABI demangler.
#include "support/demangle.h"

char *itanium_demangle(const char *, int) { return nullptr; }
char *itanium_java_demangle(const char *, int) { return nullptr; }
