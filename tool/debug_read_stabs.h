// The stabs reader: turns stabs entries (type, description, value, string)
// into calls of the debugging-information store.
#pragma once
#include <cstdint>

#include "tool/debug_store.h"

// Stab type codes the reader handles.
enum : int {
  STAB_WARNING = 0x1e,
  STAB_GSYM = 0x20,
  STAB_FUN = 0x24,
  STAB_STSYM = 0x26,
  STAB_LCSYM = 0x28,
  STAB_MAIN = 0x2a,
  STAB_OBJ = 0x38,
  STAB_OPT = 0x3c,
  STAB_RSYM = 0x40,
  STAB_SLINE = 0x44,
  STAB_ENDM = 0x62,
  STAB_SO = 0x64,
  STAB_LSYM = 0x80,
  STAB_BINCL = 0x82,
  STAB_SOL = 0x84,
  STAB_PSYM = 0xa0,
  STAB_EINCL = 0xa2,
  STAB_LBRAC = 0xc0,
  STAB_EXCL = 0xc2,
  STAB_RBRAC = 0xe0,
  STAB_BCOMM = 0xe2,
  STAB_ECOMM = 0xe4,
};

struct stabs_state;

stabs_state *stabs_begin(debug_handle *handle, kob *object, bool sections, kob_symbol **symbols,
                         long symcount);
// One entry; false ends reading (the message has been printed).  The
// string need not outlive the call: what the store keeps is copied.
bool stabs_parse_entry(debug_handle *handle, stabs_state *state, int type, int desc,
                       kob_vma value, const char *string);
bool stabs_finish(debug_handle *handle, stabs_state *state);
// Releases the parser's own bookkeeping; everything it put in the store
// stays with the store.
void stabs_free(stabs_state *state);

// ---- shared with the type-string parser and the argument demangler -------
// A type number: (file number, index); a plain number N is (0, N).
struct stabs_typenum {
  int file;
  int index;
};

debug_type **stabs_find_slot(stabs_state *state, stabs_typenum number);
bool stabs_record_type(stabs_state *state, stabs_typenum number, debug_type *type);
debug_type *stabs_find_type(debug_handle *handle, stabs_state *state, stabs_typenum number);
debug_type *stabs_find_tagged_type(debug_handle *handle, stabs_state *state, const char *name,
                                   size_t length, debug_type_kind kind);
// Reads the type at *cursor and leaves the cursor after it.  type_name is
// the symbol's name for typedefs and tags.  When slot is given and the
// string defines a type number, the number's slot is stored there.
debug_type *stabs_parse_type(debug_handle *handle, stabs_state *state, const char *type_name,
                             const char **cursor, debug_type ***slot);
kob_vma stabs_parse_number(stabs_state *state, const char **cursor, bool *overflow);
bool stabs_parse_type_number(stabs_state *state, const char **cursor, stabs_typenum *number);
// "Bad stab: <whole string>" and "Warning: <text>: <whole string>".
void stabs_bad(stabs_state *state);
void stabs_warn(stabs_state *state, const char *text);

// ---- argument types of stub methods ----------------------------------------
// Decodes the argument types of a method from its mangled physical name:
// a null-terminated array, with *varargs set for a method that takes
// more.  name_length is the length of the method-name part of physname (0
// when the name carries its own separator).  Null, after a message, for a
// name that cannot be decoded.
debug_type **stabs_demangle_argtypes(debug_handle *handle, stabs_state *state,
                                     const char *physname, size_t name_length, bool *varargs);
// The mangled code of an operator written as text ("+" gives "pl"), or null.
const char *stabs_operator_code(const char *text);
