// Argument types of stub methods, decoded from their mangled physical
// names.  Only stabs of old C++ compilers describe methods this way; the
// decoder is not part of the reader yet, so such a method fails with a
// clear message instead of getting invented arguments.
#include "tool/stabs.h"
#include "tool/vistrak.h"

debug_type **stabs_demangle_argtypes(debug_handle *, stabs_state *, const char *physname,
                                     size_t, bool *varargs) {
  *varargs = false;
  fprintf(stderr, _("argument types of stub method %s are not decoded\n"), physname);
  return nullptr;
}

const char *stabs_operator_code(const char *) { return nullptr; }
