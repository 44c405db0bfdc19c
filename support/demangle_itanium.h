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
  // Kinds of the grammar's later productions; the numbers above stay.
  ITANIUM_COMP_RVALUE_REFERENCE = 51,    // type
  ITANIUM_COMP_PACK_EXPANSION = 52,      // pattern (a type or an expression)
  ITANIUM_COMP_ARGUMENT_PACK = 53,       // template argument list (or null)
  ITANIUM_COMP_LAMBDA = 54,              // counted: parameter declarations, parameters, number
  ITANIUM_COMP_UNNAMED_TYPE = 55,        // counted: number
  ITANIUM_COMP_ABI_TAG = 56,             // name, tag (a name)
  ITANIUM_COMP_DECLTYPE = 57,            // expression
  ITANIUM_COMP_CLONE = 58,               // encoding, argument list of suffixes (names)
  ITANIUM_COMP_LVALUE_REF_THIS = 59,     // member function or function type: '&'
  ITANIUM_COMP_RVALUE_REF_THIS = 60,     // member function or function type: '&&'
  ITANIUM_COMP_NOEXCEPT = 61,            // function type, condition (or null)
  ITANIUM_COMP_THROW_SPEC = 62,          // function type, argument list of types (or null)
  ITANIUM_COMP_TRANSACTION_SAFE = 63,    // function type
  ITANIUM_COMP_VECTOR_TYPE = 64,         // dimension (a name or an expression), element
  ITANIUM_COMP_ELABORATED_TYPE = 65,     // counted: name; number 0 struct, 1 union, 2 enum
  ITANIUM_COMP_STRUCTURED_BINDING = 66,  // argument list of names
  ITANIUM_COMP_MODULE_NAME = 67,         // counted: enclosing module name (or null), part, partition
  ITANIUM_COMP_MODULE_ENTITY = 68,       // name, module name
  ITANIUM_COMP_MODULE_INIT = 69,         // module name
  ITANIUM_COMP_TLS_WRAPPER = 70,         // name
  ITANIUM_COMP_TLS_INIT = 71,            // name
  ITANIUM_COMP_TEMPLATE_PARAM_OBJECT = 72,  // template argument
  ITANIUM_COMP_TRANSACTION_CLONE = 73,   // encoding
  ITANIUM_COMP_NONTRANSACTION_CLONE = 74,  // encoding
  ITANIUM_COMP_LITERAL_OPERATOR = 75,    // name
  ITANIUM_COMP_LAMBDA_PARAM = 76,        // counted: declaration (or null: auto), -, index
  ITANIUM_COMP_TYPE_PARAM_DECL = 77,     // counted: number
  ITANIUM_COMP_VALUE_PARAM_DECL = 78,    // counted: type, -, number
  ITANIUM_COMP_TEMPLATE_TEMPLATE_DECL = 79,  // counted: declarations, -, number
  ITANIUM_COMP_PACK_PARAM_DECL = 80,     // declaration
  ITANIUM_COMP_DEFAULT_ARG = 81,         // counted: function, -, number
  ITANIUM_COMP_SIZED_BUILTIN = 82,       // counted: width (a name or an expression), -, family
  ITANIUM_COMP_CONSTRAINED_AUTO = 83,    // counted: concept, -, 1 for decltype(auto)
  ITANIUM_COMP_FUNCTION_PARAM = 84,      // counted: number (-1 the first, -2 'this')
  ITANIUM_COMP_CALL = 85,                // callee, argument list (or null)
  ITANIUM_COMP_CONVERSION = 86,          // type, argument list (or null)
  ITANIUM_COMP_INIT_LIST = 87,           // type (or null), argument list (or null)
  ITANIUM_COMP_NEW = 88,                 // counted: type, new arguments; number 1 global, 2 array
  ITANIUM_COMP_NEW_ARGS = 89,            // placement list (or null), initialiser (or null)
  ITANIUM_COMP_DELETE = 90,              // counted: operand; number 1 global, 2 array
  ITANIUM_COMP_NAMED_CAST = 91,          // counted: type, operand; number 0 dynamic, 1 static, 2 const, 3 reinterpret
  ITANIUM_COMP_POSTFIX = 92,             // operator, operand
  ITANIUM_COMP_MEMBER_ACCESS = 93,       // operator, binary arguments
  ITANIUM_COMP_SIZEOF_PACK = 94,         // pack
  ITANIUM_COMP_FOLD = 95,                // counted: operator, binary arguments (pack, initialiser), kind
  ITANIUM_COMP_THROW = 96,               // operand (or null)
  ITANIUM_COMP_STRING_LITERAL = 97,      // type
  ITANIUM_COMP_SUBOBJECT = 98,           // counted: type, expression, offset
  ITANIUM_COMP_VENDOR_EXPRESSION = 99,   // name, argument list (or null)
  ITANIUM_COMP_DESIGNATOR = 100,         // counted: field, index or binary arguments, value; number the form
  ITANIUM_COMP_GLOBAL_SCOPE = 101,       // name
  ITANIUM_COMP_DESTRUCTOR_NAME = 102,    // type or name
  ITANIUM_COMP_EXPLICIT_OBJECT = 103,    // member function whose first parameter is its object
  ITANIUM_COMP_REQUIRES = 104,           // typed name, constraint: ... requires C<T>
  ITANIUM_COMP_REQUIRES_EXPRESSION = 105,  // counted: parameters (or null), requirements
  ITANIUM_COMP_EXPRESSION_REQUIREMENT = 106,  // counted: expression, constraint (or null), noexcept
  ITANIUM_COMP_TYPE_REQUIREMENT = 107,   // type
  ITANIUM_COMP_NESTED_REQUIREMENT = 108,  // constraint
};

// The families of ITANIUM_COMP_SIZED_BUILTIN.
enum : long {
  ITANIUM_SIZED_FLOAT = 0,           // _FloatN
  ITANIUM_SIZED_FLOAT_X = 1,         // _FloatNx
  ITANIUM_SIZED_BFLOAT = 2,          // std::bfloat16_t
  ITANIUM_SIZED_BIT_INT = 3,         // _BitInt(N)
  ITANIUM_SIZED_UNSIGNED_BIT_INT = 4,  // unsigned _BitInt(N)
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
  ITANIUM_PRINT_NULLPTR,  // a literal without a value is "nullptr"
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

// The compiler's unified forms stand for the complete and the base object
// constructor (or destructor) at once; its comdat forms name the group
// that holds them.
enum itanium_ctor_kind : int {
  ITANIUM_CTOR_COMPLETE = 1,
  ITANIUM_CTOR_BASE = 2,
  ITANIUM_CTOR_ALLOCATING = 3,
  ITANIUM_CTOR_UNIFIED = 4,
  ITANIUM_CTOR_COMDAT = 5,
};
enum itanium_dtor_kind : int {
  ITANIUM_DTOR_DELETING = 0,
  ITANIUM_DTOR_COMPLETE = 1,
  ITANIUM_DTOR_BASE = 2,
  ITANIUM_DTOR_UNIFIED = 4,
  ITANIUM_DTOR_COMDAT = 5,
};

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
    // Kinds that carry two references and a number (a lambda, an unnamed
    // type, a new expression, ...); left and right are those of pair.
    struct {
      itanium_component *left;
      itanium_component *right;
      long number;
    } counted;
  } u;
};

// The tables, searched by code or letter.
extern const itanium_operator_info itanium_operators[];
extern const int itanium_operator_count;
// Indexed by letter - 'a'; entries without a name have no type.
extern const itanium_builtin_info itanium_builtin_types[26];
// The built-in types coded "D" and a letter (char16_t, std::nullptr_t, auto,
// ...), indexed by that letter - 'a'.
extern const itanium_builtin_info itanium_d_builtin_types[26];
// Operators added to the grammar after the table above (<=>, co_await, and
// those only expressions use); searched by code as well.
extern const itanium_operator_info itanium_later_operators[];
extern const int itanium_later_operator_count;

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
// would otherwise cost as much as a megabyte of output.  The parse, too,
// may take ITANIUM_PARSE_STEPS_PER_CHARACTER steps for each character of
// the name and ITANIUM_MIN_PARSE_STEPS more (real names take two or less).
enum : int {
  ITANIUM_MAX_PARSE_DEPTH = 400,
  ITANIUM_PARSE_STEPS_PER_CHARACTER = 16,
  ITANIUM_MIN_PARSE_STEPS = 1024,
  ITANIUM_MAX_PRINT_DEPTH = 400,
  ITANIUM_MAX_OUTPUT = 1 << 20,
  ITANIUM_MIN_OUTPUT = 1 << 14,
  ITANIUM_OUTPUT_PER_CHARACTER = 64,
};
