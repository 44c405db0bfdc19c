// The generic debugging-information store.  Readers (stabs, IEEE-695
// debugging records, COFF debugging symbols) build it through the
// operations below in the order in which they meet the information; the
// printers never look inside: debug_write walks the store and drives a table
// of output callbacks in postfix order, so that every type is described
// before it is used.
//
// Every record lives on the handle's arena and is released only with the
// whole handle (debug_free_handle).  Strings handed to the store are held by
// pointer, so a reader keeps them alive as long as the handle (or gives the
// buffer to the handle with debug_keep_buffer).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kob/kob.h"

enum debug_object_kind {
  DEBUG_OBJECT_TYPE = 0,
  DEBUG_OBJECT_TAG = 1,
  DEBUG_OBJECT_VARIABLE = 2,
  DEBUG_OBJECT_FUNCTION = 3,
  DEBUG_OBJECT_INT_CONSTANT = 4,
  DEBUG_OBJECT_FLOAT_CONSTANT = 5,
  DEBUG_OBJECT_TYPED_CONSTANT = 6
};

enum debug_linkage {
  DEBUG_LINKAGE_AUTOMATIC = 0,
  DEBUG_LINKAGE_STATIC = 1,
  DEBUG_LINKAGE_GLOBAL = 2,
  DEBUG_LINKAGE_NONE = 3
};

enum debug_var_kind {
  DEBUG_VAR_ILLEGAL = 0,
  DEBUG_VAR_GLOBAL = 1,
  DEBUG_VAR_STATIC = 2,        // file static
  DEBUG_VAR_LOCAL_STATIC = 3,  // function static
  DEBUG_VAR_LOCAL = 4,
  DEBUG_VAR_REGISTER = 5
};

enum debug_parm_kind {
  DEBUG_PARM_ILLEGAL = 0,
  DEBUG_PARM_STACK = 1,
  DEBUG_PARM_REG = 2,
  DEBUG_PARM_REFERENCE = 3,
  DEBUG_PARM_REF_REG = 4  // reference passed in a register
};

enum debug_visibility {
  DEBUG_VISIBILITY_PUBLIC = 0,
  DEBUG_VISIBILITY_PROTECTED = 1,
  DEBUG_VISIBILITY_PRIVATE = 2,
  DEBUG_VISIBILITY_IGNORE = 3
};

enum debug_type_kind {
  DEBUG_KIND_ILLEGAL = 0,
  DEBUG_KIND_INDIRECT = 1,
  DEBUG_KIND_VOID = 2,
  DEBUG_KIND_INT = 3,
  DEBUG_KIND_FLOAT = 4,
  DEBUG_KIND_COMPLEX = 5,
  DEBUG_KIND_BOOL = 6,
  DEBUG_KIND_STRUCT = 7,
  DEBUG_KIND_UNION = 8,
  DEBUG_KIND_CLASS = 9,
  DEBUG_KIND_UNION_CLASS = 10,
  DEBUG_KIND_ENUM = 11,
  DEBUG_KIND_POINTER = 12,
  DEBUG_KIND_FUNCTION = 13,
  DEBUG_KIND_REFERENCE = 14,
  DEBUG_KIND_RANGE = 15,
  DEBUG_KIND_ARRAY = 16,
  DEBUG_KIND_SET = 17,
  DEBUG_KIND_OFFSET = 18,
  DEBUG_KIND_METHOD = 19,
  DEBUG_KIND_CONST = 20,
  DEBUG_KIND_VOLATILE = 21,
  DEBUG_KIND_NAMED = 22,
  DEBUG_KIND_TAGGED = 23
};

// The value that marks an open block end, an empty line slot, a function
// end not yet seen and a static method's virtual-table offset.
inline constexpr kob_vma DEBUG_ALL_ONES = 0xffffffff;

struct debug_handle;
struct debug_type;
struct debug_name;
struct debug_field;
struct debug_baseclass;
struct debug_method;
struct debug_method_variant;

// ---- program structure ---------------------------------------------------
struct debug_namespace {
  debug_name *first;
  debug_name **tail;  // where the next name is linked
};

struct debug_file {
  debug_file *next;
  const char *filename;
  debug_namespace *globals;
  unsigned sequence;  // creation order over the whole handle
};

struct debug_line_chunk;

struct debug_unit {
  debug_unit *next;
  debug_file *files;
  debug_file *last_file;
  debug_line_chunk *lines;
};

struct debug_variable {
  debug_var_kind kind;
  debug_type *type;
  kob_vma value;
};

struct debug_typed_constant {
  debug_type *type;
  kob_vma value;
};

struct debug_parameter {
  debug_parameter *next;
  const char *name;
  debug_type *type;
  debug_parm_kind kind;
  kob_vma value;
};

struct debug_block {
  debug_block *next;
  debug_block *parent;
  debug_block *children;
  debug_block *last_child;
  kob_vma start;
  kob_vma end;
  debug_namespace *locals;
};

struct debug_function {
  debug_type *return_type;
  debug_parameter *parameters;
  debug_parameter *last_parameter;
  debug_block *blocks;
};

struct debug_name {
  debug_name *next;
  const char *name;
  unsigned mark;
  debug_object_kind kind;
  debug_linkage linkage;
  unsigned file_sequence;  // the file whose globals hold it (0 for locals)
  unsigned sequence;       // creation order
  union {
    debug_type *type;  // TYPE: the named type; TAG: the tagged type
    debug_variable *variable;
    debug_function *function;
    kob_vma int_constant;
    double float_constant;
    debug_typed_constant *typed_constant;
  } u;
};

inline constexpr unsigned DEBUG_LINE_CHUNK_SIZE = 10;

struct debug_line_chunk {
  debug_line_chunk *next;
  debug_file *file;
  kob_vma linenos[DEBUG_LINE_CHUNK_SIZE];  // all ones: empty slot
  kob_vma addrs[DEBUG_LINE_CHUNK_SIZE];
};

// ---- types ---------------------------------------------------------------
struct debug_indirect_type {
  debug_type **slot;
  const char *tag;
};

struct debug_class_type {
  debug_field **fields;
  unsigned mark;
  unsigned id;
  debug_baseclass **baseclasses;
  debug_method **methods;
  debug_type *vptrbase;
};

struct debug_enum_type {
  const char **names;  // null-terminated
  kob_signed_vma *values;
};

struct debug_function_type {
  debug_type *return_type;
  debug_type **arg_types;  // null-terminated, or null when not recorded
  bool varargs;
};

struct debug_range_type {
  debug_type *type;
  kob_signed_vma lower;
  kob_signed_vma upper;
};

struct debug_array_type {
  debug_type *element_type;
  debug_type *range_type;
  kob_signed_vma lower;
  kob_signed_vma upper;
  bool stringp;
};

struct debug_set_type {
  debug_type *type;
  bool bitstringp;
};

struct debug_offset_type {
  debug_type *base_type;
  debug_type *target_type;
};

struct debug_method_type {
  debug_type *return_type;
  debug_type *domain_type;
  debug_type **arg_types;
  bool varargs;
};

struct debug_named_type {
  debug_name *name;
  debug_type *type;
};

struct debug_type {
  debug_type_kind kind;
  unsigned size;
  debug_type *pointer;  // the pointer type made for this type
  unsigned walking;     // set while the write walk or a comparison is inside it
  union {
    debug_indirect_type *kindirect;
    bool kint_unsigned;
    debug_class_type *kclass;
    debug_enum_type *kenum;
    debug_type *kpointer;
    debug_function_type *kfunction;
    debug_type *kreference;
    debug_range_type *krange;
    debug_array_type *karray;
    debug_set_type *kset;
    debug_offset_type *koffset;
    debug_method_type *kmethod;
    debug_type *kconst;
    debug_type *kvolatile;
    debug_named_type *knamed;
  } u;
};

struct debug_field {
  const char *name;
  debug_type *type;
  debug_visibility visibility;
  bool static_member;
  union {
    struct {
      kob_vma bitpos;
      kob_vma bitsize;
    } f;
    struct {
      const char *physname;
    } s;
  } u;
};

struct debug_baseclass {
  debug_type *type;
  kob_vma bitpos;
  bool is_virtual;
  debug_visibility visibility;
};

struct debug_method {
  const char *name;
  debug_method_variant **variants;  // null-terminated
};

struct debug_method_variant {
  const char *physname;
  debug_type *type;
  debug_visibility visibility;
  bool constp;
  bool volatilep;
  kob_vma voffset;  // all ones: a static method
  debug_type *context;
};

// ---- the handle ----------------------------------------------------------
debug_handle *debug_new_handle(void);
// Releases the handle with every record and kept buffer.
void debug_free_handle(debug_handle *handle);
// Zero-filled memory that lives as long as the handle.
void *debug_alloc(debug_handle *handle, size_t size);
template <typename T> T *debug_new(debug_handle *handle) {
  return static_cast<T *>(debug_alloc(handle, sizeof(T)));
}
template <typename T> T *debug_new_array(debug_handle *handle, size_t count) {
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T *>(debug_alloc(handle, count * sizeof(T)));
}
// A copy of the first length characters of text, NUL-terminated.
char *debug_strndup(debug_handle *handle, const char *text, size_t length);
char *debug_strdup(debug_handle *handle, const char *text);
// The handle takes the heap block (from malloc) and frees it with itself.
void debug_keep_buffer(debug_handle *handle, void *buffer);

// Prints the message through the catalogue, as one line on the error stream.
void debug_error(const char *message);

// ---- units, files and scopes ---------------------------------------------
bool debug_set_filename(debug_handle *handle, const char *name);
bool debug_start_source(debug_handle *handle, const char *name);
bool debug_record_function(debug_handle *handle, const char *name, debug_type *return_type,
                           bool global, kob_vma address);
bool debug_record_parameter(debug_handle *handle, const char *name, debug_type *type,
                            debug_parm_kind kind, kob_vma value);
bool debug_end_function(debug_handle *handle, kob_vma address);
bool debug_start_block(debug_handle *handle, kob_vma address);
bool debug_end_block(debug_handle *handle, kob_vma address);
bool debug_record_line(debug_handle *handle, unsigned long line, kob_vma address);
bool debug_start_common_block(debug_handle *handle, const char *name);
bool debug_end_common_block(debug_handle *handle, const char *name);
bool debug_record_label(debug_handle *handle, const char *name, debug_type *type, kob_vma address);

// ---- names ---------------------------------------------------------------
bool debug_record_int_const(debug_handle *handle, const char *name, kob_vma value);
bool debug_record_float_const(debug_handle *handle, const char *name, double value);
bool debug_record_typed_const(debug_handle *handle, const char *name, debug_type *type,
                              kob_vma value);
bool debug_record_variable(debug_handle *handle, const char *name, debug_type *type,
                           debug_var_kind kind, kob_vma value);
debug_type *debug_name_type(debug_handle *handle, const char *name, debug_type *type);
debug_type *debug_tag_type(debug_handle *handle, const char *name, debug_type *type);

// ---- types ---------------------------------------------------------------
debug_type *debug_make_indirect_type(debug_handle *handle, debug_type **slot, const char *tag);
debug_type *debug_make_void_type(debug_handle *handle);
debug_type *debug_make_int_type(debug_handle *handle, unsigned size, bool unsignedp);
debug_type *debug_make_float_type(debug_handle *handle, unsigned size);
debug_type *debug_make_complex_type(debug_handle *handle, unsigned size);
debug_type *debug_make_bool_type(debug_handle *handle, unsigned size);
debug_type *debug_make_struct_type(debug_handle *handle, bool structp, kob_vma size,
                                   debug_field **fields);
debug_type *debug_make_class_type(debug_handle *handle, bool structp, kob_vma size,
                                  debug_field **fields, debug_baseclass **baseclasses,
                                  debug_method **methods, debug_type *vptrbase, bool ownvptr);
debug_type *debug_make_enum_type(debug_handle *handle, const char **names,
                                 kob_signed_vma *values);
debug_type *debug_make_pointer_type(debug_handle *handle, debug_type *target);
debug_type *debug_make_function_type(debug_handle *handle, debug_type *return_type,
                                     debug_type **arg_types, bool varargs);
debug_type *debug_make_reference_type(debug_handle *handle, debug_type *target);
debug_type *debug_make_range_type(debug_handle *handle, debug_type *base, kob_signed_vma lower,
                                  kob_signed_vma upper);
debug_type *debug_make_array_type(debug_handle *handle, debug_type *element, debug_type *index,
                                  kob_signed_vma lower, kob_signed_vma upper, bool stringp);
debug_type *debug_make_set_type(debug_handle *handle, debug_type *element, bool bitstringp);
debug_type *debug_make_offset_type(debug_handle *handle, debug_type *base, debug_type *target);
debug_type *debug_make_method_type(debug_handle *handle, debug_type *return_type,
                                   debug_type *domain, debug_type **arg_types, bool varargs);
debug_type *debug_make_const_type(debug_handle *handle, debug_type *target);
debug_type *debug_make_volatile_type(debug_handle *handle, debug_type *target);
debug_type *debug_make_undefined_type(debug_handle *handle, const char *name,
                                      debug_type_kind kind);
debug_baseclass *debug_make_baseclass(debug_handle *handle, debug_type *type, kob_vma bitpos,
                                      bool is_virtual, debug_visibility visibility);
debug_field *debug_make_field(debug_handle *handle, const char *name, debug_type *type,
                              kob_vma bitpos, kob_vma bitsize, debug_visibility visibility);
debug_field *debug_make_static_member(debug_handle *handle, const char *name, debug_type *type,
                                      const char *physname, debug_visibility visibility);
debug_method *debug_make_method(debug_handle *handle, const char *name,
                                debug_method_variant **variants);
debug_method_variant *debug_make_method_variant(debug_handle *handle, const char *physname,
                                                debug_type *type, debug_visibility visibility,
                                                bool constp, bool volatilep, kob_vma voffset,
                                                debug_type *context);
debug_method_variant *debug_make_static_method_variant(debug_handle *handle,
                                                       const char *physname, debug_type *type,
                                                       debug_visibility visibility, bool constp,
                                                       bool volatilep);
bool debug_record_type_size(debug_handle *handle, debug_type *type, unsigned size);

// ---- queries -------------------------------------------------------------
debug_type *debug_find_named_type(debug_handle *handle, const char *name);
debug_type *debug_find_tagged_type(debug_handle *handle, const char *name, debug_type_kind kind);
// The type behind indirect, named and tagged types (an indirect type whose
// slot is still empty resolves to itself); null for a circular chain,
// which is reported.
debug_type *debug_get_real_type(debug_handle *handle, debug_type *type);
const char *debug_get_type_name(debug_handle *handle, debug_type *type);
debug_type_kind debug_get_type_kind(debug_handle *handle, debug_type *type);
unsigned debug_get_type_size(debug_handle *handle, debug_type *type);
debug_type *debug_get_return_type(debug_handle *handle, debug_type *type);
debug_type **debug_get_parameter_types(debug_handle *handle, debug_type *type, bool *varargs);
debug_type *debug_get_target_type(debug_handle *handle, debug_type *type);
debug_field **debug_get_fields(debug_handle *handle, debug_type *type);
debug_type *debug_get_field_type(debug_handle *handle, debug_field *field);
const char *debug_get_field_name(debug_handle *handle, debug_field *field);
kob_signed_vma debug_get_field_bitpos(debug_handle *handle, debug_field *field);
kob_signed_vma debug_get_field_bitsize(debug_handle *handle, debug_field *field);
debug_visibility debug_get_field_visibility(debug_handle *handle, debug_field *field);
const char *debug_get_field_physname(debug_handle *handle, debug_field *field);
