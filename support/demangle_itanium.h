// The component tree of the Itanium-ABI demangler, for callers that walk a
// parsed name instead of printing it (the stabs argument-type decoder).
#pragma once
#include <cstddef>

// Component kinds; the numbers are stable because callers report unknown
// kinds by number.
enum itanium_component_kind : int {
  ITANIUM_COMP_NAME = 0,
  ITANIUM_COMP_QUAL_NAME = 1,         // left::right
  ITANIUM_COMP_LOCAL_NAME = 2,        // function, entity
  ITANIUM_COMP_TYPED_NAME = 3,        // name, type
  ITANIUM_COMP_TEMPLATE = 4,          // name, argument list
  ITANIUM_COMP_TEMPLATE_PARAM = 5,    // number
  ITANIUM_COMP_CTOR = 6,
  ITANIUM_COMP_DTOR = 7,
  ITANIUM_COMP_VTABLE = 8,
  ITANIUM_COMP_VTT = 9,
  ITANIUM_COMP_CONSTRUCTION_VTABLE = 10,  // type, base
  ITANIUM_COMP_TYPEINFO = 11,
  ITANIUM_COMP_TYPEINFO_NAME = 12,
  ITANIUM_COMP_TYPEINFO_FN = 13,
  ITANIUM_COMP_THUNK = 14,
  ITANIUM_COMP_VIRTUAL_THUNK = 15,
  ITANIUM_COMP_COVARIANT_THUNK = 16,
  ITANIUM_COMP_JAVA_CLASS = 17,
  ITANIUM_COMP_GUARD = 18,
  ITANIUM_COMP_REFTEMP = 19,
  ITANIUM_COMP_HIDDEN_ALIAS = 20,
  ITANIUM_COMP_SUB_STD = 21,          // text
  ITANIUM_COMP_RESTRICT = 22,
  ITANIUM_COMP_VOLATILE = 23,
  ITANIUM_COMP_CONST = 24,
  ITANIUM_COMP_RESTRICT_THIS = 25,
  ITANIUM_COMP_VOLATILE_THIS = 26,
  ITANIUM_COMP_CONST_THIS = 27,
  ITANIUM_COMP_VENDOR_TYPE_QUAL = 28,  // type, name
  ITANIUM_COMP_POINTER = 29,
  ITANIUM_COMP_REFERENCE = 30,
  ITANIUM_COMP_COMPLEX = 31,
  ITANIUM_COMP_IMAGINARY = 32,
  ITANIUM_COMP_BUILTIN_TYPE = 33,
  ITANIUM_COMP_VENDOR_TYPE = 34,
  ITANIUM_COMP_FUNCTION_TYPE = 35,    // return type (or null), argument list
  ITANIUM_COMP_ARRAY_TYPE = 36,       // dimension (or null), element
  ITANIUM_COMP_PTRMEM_TYPE = 37,      // class, member type
  ITANIUM_COMP_ARGLIST = 38,          // type, next
  ITANIUM_COMP_TEMPLATE_ARGLIST = 39, // argument, next
  ITANIUM_COMP_OPERATOR = 40,
  ITANIUM_COMP_EXTENDED_OPERATOR = 41,
  ITANIUM_COMP_CAST = 42,
  ITANIUM_COMP_UNARY = 43,            // operator, operand
  ITANIUM_COMP_BINARY = 44,           // operator, binary arguments
  ITANIUM_COMP_BINARY_ARGS = 45,
  ITANIUM_COMP_TRINARY = 46,          // operator, trinary argument 1
  ITANIUM_COMP_TRINARY_ARG1 = 47,     // first, trinary argument 2
  ITANIUM_COMP_TRINARY_ARG2 = 48,
  ITANIUM_COMP_LITERAL = 49,          // type, value (a name)
  ITANIUM_COMP_LITERAL_NEG = 50,
};

// How a built-in type's literals print.
enum itanium_literal_class : int {
  ITANIUM_PRINT_DEFAULT,
  ITANIUM_PRINT_INT,
  ITANIUM_PRINT_UNSIGNED,
  ITANIUM_PRINT_LONG,
  ITANIUM_PRINT_UNSIGNED_LONG,
  ITANIUM_PRINT_LONG_LONG,
  ITANIUM_PRINT_UNSIGNED_LONG_LONG,
  ITANIUM_PRINT_BOOL,
  ITANIUM_PRINT_FLOAT,
  ITANIUM_PRINT_VOID,
};

struct itanium_operator_info {
  const char *code;
  const char *name;
  int name_length;
  int args;
};

struct itanium_builtin_info {
  const char *name;
  int length;
  const char *java_name;
  int java_length;
  itanium_literal_class literal_class;
};

enum itanium_ctor_kind : int { ITANIUM_CTOR_COMPLETE = 1, ITANIUM_CTOR_BASE = 2, ITANIUM_CTOR_ALLOCATING = 3 };
enum itanium_dtor_kind : int { ITANIUM_DTOR_DELETING = 0, ITANIUM_DTOR_COMPLETE = 1, ITANIUM_DTOR_BASE = 2 };

// One node of the tree.  Which member of the union is valid follows from
// the kind; nodes point into the mangled text, which must outlive them.
struct itanium_component {
  int kind;
  union {
    struct {
      itanium_component *left;
      itanium_component *right;
    } pair;
    struct {
      const char *text;
      int length;
    } name;  // name, standard substitution, vendor type
    const itanium_operator_info *op;
    struct {
      int args;
      itanium_component *name;
    } extended;
    struct {
      int kind;  // itanium_ctor_kind or itanium_dtor_kind
      itanium_component *name;
    } structor;
    const itanium_builtin_info *builtin;
    long number;  // template parameter index
  } u;
};

// The tables, searched by code or letter.
extern const itanium_operator_info itanium_operators[];
extern const int itanium_operator_count;
// Indexed by letter - 'a'; entries without a name have no type.
extern const itanium_builtin_info itanium_builtin_types[26];

// Parses a mangled name (or, with the types option, a bare type) and
// answers its root, handing the component block to *block; the caller
// releases the block with free() once done with the tree.  Null (and a
// null block) when the text does not parse.
itanium_component *itanium_component_tree(const char *mangled, int options, void **block);

// Prints a tree as text; estimated_length sizes the first buffer only.  A
// new text the caller frees, or null when the tree does not print.
char *itanium_print_component(int options, const itanium_component *component, int estimated_length);

// Limits that keep hostile names from exhausting the stack, the time or
// the memory; past them a name is treated as not mangled.  The text a name
// may print, and with it the printing work, grows with the name: at least
// ITANIUM_MIN_OUTPUT, else ITANIUM_OUTPUT_PER_CHARACTER times its length,
// never more than ITANIUM_MAX_OUTPUT.  Real names stay far below that
// ratio; a short name whose substitutions double the text at every level
// would otherwise cost as much as a megabyte of output.
enum : int {
  ITANIUM_MAX_PARSE_DEPTH = 400,
  ITANIUM_MAX_PRINT_DEPTH = 400,
  ITANIUM_MAX_OUTPUT = 1 << 20,
  ITANIUM_MIN_OUTPUT = 1 << 14,
  ITANIUM_OUTPUT_PER_CHARACTER = 64,
};
