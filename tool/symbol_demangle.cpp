// Demangling of symbol names for the listings.
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/demangle.h"
#include "support/support.h"
#include "tool/vistrak.h"

// Leading dots (as in ".Lfoo") and a version suffix after '@' are kept
// around the demangled text; only the core in between is demangled.
char *demangle_symbol_name(kob *handle, const char *name) {
  if (handle && handle->target && handle->target->leading_char != '\0' &&
      name[0] == handle->target->leading_char)
    ++name;
  const char *core = name;
  while (*core == '.') ++core;
  const char *at = strchr(core, '@');
  std::string core_text = at ? std::string(core, at - core) : std::string(core);

  char *demangled = demangle_name(core_text.c_str(), DMGL_PARAMS | DMGL_ANSI);
  if (!demangled) return checked_strdup(name);
  if (core == name && !at) return demangled;
  std::string prefix(name, core - name);
  char *joined = concat_strings(prefix.c_str(), demangled, at ? at : "", nullptr);
  free(demangled);
  return joined;
}
