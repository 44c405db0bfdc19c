// The old-style demangler's services for other readers of mangled names.
// The demangler itself is reached through demangle_name (demangle.h).
#pragma once
#include <string_view>

// The mangled code of an operator from its printed text ("+" gives "pl"
// with DMGL_ANSI in the options, "plus" without), or null when no entry of
// the operator table prints exactly that text.  The stabs reader uses it to
// rebuild the physical names of methods.
const char *operator_code_for_text(std::string_view text, int options);
