// Argument types of stub methods, decoded from their mangled physical
// names.  The decoder is not part of the reader yet: such a method is
// described with its argument types unknown.
#include "tool/stabs.h"

bool stabs_demangle_argtypes(debug_handle *, stabs_state *, const char *, size_t,
                             debug_type ***args, bool *varargs) {
  *args = nullptr;
  *varargs = false;
  return true;
}

const char *stabs_operator_code(const char *) { return nullptr; }
