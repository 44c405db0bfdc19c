// Argument types of stub methods, decoded from their mangled physical
// names.  The decoder is not part of the reader yet: such a method is
// described with its argument types unknown.
#include "support/cplus-dem.h"
#include "support/demangle.h"
#include "tool/debug_read_stabs_internal.h"

bool stabs_demangle_argtypes(debug_handle *, stabs_state *, const char *, size_t,
                             debug_type ***args, bool *varargs) {
  *args = nullptr;
  *varargs = false;
  return true;
}

// Method names of operators are rebuilt with the codes of the ANSI
// mangling ("pl" for "+"), which is what the compilers that emit such
// names use.
const char *stabs_operator_code(const char *text) {
  return operator_code_for_text(text, DMGL_ANSI);
}
