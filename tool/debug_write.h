// The write walk of the debugging-information store: debug_write describes
// the whole store through a table of output callbacks, in postfix order.
#pragma once
#include "tool/debug_store.h"

// The 44 output operations, in slot order.  Each takes the printer's
// context first; false stops the walk.  Type callbacks consume the types
// described just before them and leave one type in their place.
struct debug_output_ops {
  // No slot closes a unit or a source file: one lasts until the next begin call or the end of the
  // walk, so a printer with closing work to do must do it at those points.
  bool (*begin_unit)(void *fhandle, const char *filename);
  bool (*begin_source)(void *fhandle, const char *filename);
  // Neighbouring slots often share a signature, as here and in void_type, so a table filled by
  // position with two such entries swapped still compiles and describes the wrong types.
  bool (*empty_type)(void *fhandle);
  bool (*void_type)(void *fhandle);
  bool (*int_type)(void *fhandle, unsigned size, bool unsignedp);
  bool (*float_type)(void *fhandle, unsigned size);
  bool (*complex_type)(void *fhandle, unsigned size);
  bool (*bool_type)(void *fhandle, unsigned size);
  // No count comes with the two arrays, so their end has to be found from their contents.
  bool (*enum_type)(void *fhandle, const char *tag, const char **names, kob_signed_vma *values);
  // In postfix order a pointer to a constant int arrives as int_type, const_type, pointer_type:
  // the first leaves a type, and each of the others replaces it with one built on it.
  bool (*pointer_type)(void *fhandle);
  // The argument count is passed because the types described so far do not show how many of them
  // belong to this function.
  bool (*function_type)(void *fhandle, int argcount, bool varargs);
  bool (*reference_type)(void *fhandle);
  bool (*range_type)(void *fhandle, kob_signed_vma lower, kob_signed_vma upper);
  bool (*array_type)(void *fhandle, kob_signed_vma lower, kob_signed_vma upper, bool stringp);
  bool (*set_type)(void *fhandle, bool bitstringp);
  bool (*offset_type)(void *fhandle);
  bool (*method_type)(void *fhandle, bool domainp, int argcount, bool varargs);
  bool (*const_type)(void *fhandle);
  bool (*volatile_type)(void *fhandle);
  // A field's type is described before its struct_field call and may itself be a structure, so a
  // second begin can arrive before the first end. Printers need a stack of open types, not one
  // current type.
  bool (*begin_struct_type)(void *fhandle, const char *tag, unsigned id, bool structp,
                            unsigned size);
  bool (*struct_field)(void *fhandle, const char *name, kob_vma bitpos, kob_vma bitsize,
                       debug_visibility visibility);
  bool (*end_struct_type)(void *fhandle);
  bool (*begin_class_type)(void *fhandle, const char *tag, unsigned id, bool structp,
                           unsigned size, bool vptr, bool ownvptr);
  bool (*class_static_member)(void *fhandle, const char *name, const char *physname,
                              debug_visibility visibility);
  bool (*class_baseclass)(void *fhandle, kob_vma bitpos, bool is_virtual,
                          debug_visibility visibility);
  bool (*class_begin_method)(void *fhandle, const char *name);
  bool (*class_method_variant)(void *fhandle, const char *physname, debug_visibility visibility,
                               bool constp, bool volatilep, kob_vma voffset, bool context);
  bool (*class_static_method_variant)(void *fhandle, const char *physname,
                                      debug_visibility visibility, bool constp, bool volatilep);
  bool (*class_end_method)(void *fhandle);
  bool (*end_class_type)(void *fhandle);
  bool (*named_type_ref)(void *fhandle, const char *name);
  bool (*tagged_type_ref)(void *fhandle, const char *tag, unsigned id, debug_type_kind kind);
  bool (*typedef_decl)(void *fhandle, const char *name);
  bool (*tag_decl)(void *fhandle, const char *tag);
  bool (*int_constant)(void *fhandle, const char *name, kob_vma value);
  bool (*float_constant)(void *fhandle, const char *name, double value);
  bool (*typed_constant)(void *fhandle, const char *name, kob_vma value);
  bool (*variable)(void *fhandle, const char *name, debug_var_kind kind, kob_vma value);
  bool (*begin_function)(void *fhandle, const char *name, bool global);
  bool (*function_parameter)(void *fhandle, const char *name, debug_parm_kind kind,
                             kob_vma value);
  bool (*begin_block)(void *fhandle, kob_vma address);
  bool (*end_block)(void *fhandle, kob_vma address);
  bool (*end_function)(void *fhandle);
  bool (*line_number)(void *fhandle, const char *filename, unsigned long lineno,
                      kob_vma address);
};

// When a callback returns false no later call follows, so begun structures, functions or blocks
// may never see their end call, and types may be left unconsumed in the context. Whoever owns
// fhandle has to release these.
bool debug_write(debug_handle *handle, const debug_output_ops *ops, void *fhandle);
