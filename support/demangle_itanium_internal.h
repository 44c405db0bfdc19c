// The Itanium-ABI demangler's parts shared by its parser (names, types and
// expressions: demangle_itanium_parse*.cpp), its printer (names and types,
// expressions: demangle_itanium_print*.cpp) and its tables and entry points
// (demangle_itanium.cpp).
#pragma once
#include <cstddef>
#include <cstring>
#include <string>

#include "support/demangle.h"
#include "support/demangle_itanium.h"
#include "support/support.h"

namespace itanium_demangling {

using comp = itanium_component;

struct standard_sub {
  char code;
  const char *short_text;
  const char *full_text;
  const char *class_name;  // null: the substitution names no class
};

// St, Sa, Sb, Ss, Si, So, Sd, in that order.
extern const standard_sub standard_subs[7];

// Qualifiers that a member function's name carries for its 'this'.
inline bool is_this_qualifier(const comp *c) {
  return c && (c->kind == ITANIUM_COMP_RESTRICT_THIS || c->kind == ITANIUM_COMP_VOLATILE_THIS ||
               c->kind == ITANIUM_COMP_CONST_THIS || c->kind == ITANIUM_COMP_LVALUE_REF_THIS ||
               c->kind == ITANIUM_COMP_RVALUE_REF_THIS);
}

inline bool is_cv(const comp *c) {
  return c && (c->kind == ITANIUM_COMP_RESTRICT || c->kind == ITANIUM_COMP_VOLATILE ||
               c->kind == ITANIUM_COMP_CONST || is_this_qualifier(c));
}

// What may stand between a function type and what points to it: its cv
// and ref qualifiers and its exception specification.
inline bool is_function_qualifier(const comp *c) {
  return c && (is_cv(c) || c->kind == ITANIUM_COMP_NOEXCEPT || c->kind == ITANIUM_COMP_THROW_SPEC ||
               c->kind == ITANIUM_COMP_TRANSACTION_SAFE);
}

// A member function's name without its 'this' qualifiers (nor the mark of
// an explicit object parameter).
inline comp *strip_this(comp *c) {
  while (is_this_qualifier(c) || (c && c->kind == ITANIUM_COMP_EXPLICIT_OBJECT)) c = c->u.pair.left;
  return c;
}
inline const comp *strip_this(const comp *c) {
  while (is_this_qualifier(c) || (c && c->kind == ITANIUM_COMP_EXPLICIT_OBJECT)) c = c->u.pair.left;
  return c;
}

// ---------------------------------------------------------------- parser

struct parser {
  const char *p;
  const char *end;
  int options;
  comp *comps;
  int comp_count = 0;
  int comp_capacity;
  comp **subs;
  int sub_count = 0;
  int sub_capacity;
  int expanded = 0;       // substitution references used
  int expansion = 0;      // text added by standard substitutions
  int depth = 0;
  // Work: every production entered counts one step.  The parse backtracks
  // in one place (the two forms of a scoped dependent name), and the bound
  // keeps nested retries from growing without end.
  long steps = 0;
  long max_steps = 0;
  // Inside a lambda's signature its template parameters are its own: the
  // declarations read so far, and how many parameters they declared.
  bool in_lambda = false;
  comp *lambda_decls = nullptr;
  int lambda_decl_count = 0;
  int lambda_type_decls = 0, lambda_value_decls = 0, lambda_template_decls = 0;

  struct depth_guard {
    parser &ps;
    bool ok;
    explicit depth_guard(parser &owner)
        : ps(owner), ok(++owner.depth <= ITANIUM_MAX_PARSE_DEPTH && ++owner.steps <= owner.max_steps) {}
    ~depth_guard() { --ps.depth; }
  };

  char peek(long offset = 0) const { return end - p > offset ? p[offset] : '\0'; }
  bool eat(char c) {
    if (p < end && *p == c) {
      ++p;
      return true;
    }
    return false;
  }
  // Both characters, or neither.
  bool eat2(char c1, char c2) {
    if (end - p >= 2 && p[0] == c1 && p[1] == c2) {
      p += 2;
      return true;
    }
    return false;
  }

  comp *make(int kind) {
    if (comp_count >= comp_capacity) return nullptr;
    comp *c = &comps[comp_count++];
    c->kind = kind;
    c->u.counted.left = c->u.counted.right = nullptr;
    c->u.counted.number = 0;
    return c;
  }
  comp *make_pair(int kind, comp *left, comp *right) {
    comp *c = make(kind);
    if (!c) return nullptr;
    c->u.pair.left = left;
    c->u.pair.right = right;
    return c;
  }
  comp *make_counted(int kind, comp *left, comp *right, long number) {
    comp *c = make(kind);
    if (!c) return nullptr;
    c->u.counted.left = left;
    c->u.counted.right = right;
    c->u.counted.number = number;
    return c;
  }
  comp *make_name(const char *text, int length) {
    comp *c = make(ITANIUM_COMP_NAME);
    if (!c) return nullptr;
    c->u.name.text = text;
    c->u.name.length = length;
    return c;
  }
  bool add_substitution(comp *c) {
    if (!c || sub_count >= sub_capacity) return false;
    subs[sub_count++] = c;
    return true;
  }

  // A non-negative decimal number; -1 when there is none or it is huge.
  long number() {
    if (!ISDIGIT(peek())) return -1;
    long value = 0;
    while (ISDIGIT(peek())) {
      value = value * 10 + (*p++ - '0');
      if (value > 100000000L) return -1;
    }
    return value;
  }
  // An optionally negative number (call offsets); false when absent.
  bool signed_number() {
    eat('n');
    return number() >= 0;
  }
  // [<number>] '_': 0 without the number, else the number plus one; -1
  // when malformed.
  long optional_number_and_underscore() {
    if (eat('_')) return 0;
    long n = number();
    if (n < 0 || !eat('_')) return -1;
    return n + 1;
  }

  // Names (demangle_itanium_parse.cpp).
  comp *source_name();
  comp *operator_name();
  comp *constructor_or_destructor(comp *prefix);
  comp *unqualified_name(comp *prefix);
  comp *abi_tags(comp *name);
  comp *closure_type();
  comp *unnamed_type();
  comp *template_param_decl();
  comp *structured_binding();
  comp *nested_name();
  comp *local_name();
  comp *name();
  comp *substitution();
  comp *template_param();
  comp *template_args();
  comp *template_arg();
  comp *special_name();
  comp *encoding(bool top);
  comp *clone_suffixes(comp *encoding);
  bool discriminator();
  bool call_offset(char kind);

  // Types (demangle_itanium_parse_types.cpp).
  comp *type();
  comp *qualified_type();
  comp *function_type();
  comp *bare_function_type(bool has_return);
  comp *array_type();
  comp *vector_type();
  comp *d_type();
  comp *decltype_();

  // Expressions (demangle_itanium_parse_expr.cpp).
  comp *expression();
  bool expression_list(char terminator, comp **list);
  comp *braced_expression();
  comp *expr_primary();
  comp *function_param();
  comp *unresolved_name();
  comp *old_scoped_name();
  comp *simple_id();
  comp *base_unresolved_name();
  comp *unresolved_type();
  comp *new_expression(bool global);
  comp *fold_expression();
  comp *subobject();
  comp *operator_expression(comp *op, int args);
  comp *requires_expression();
};

// Looks up an operator code in both tables; null when there is none.
const itanium_operator_info *find_operator(char c1, char c2);

// Chooses mangled name or type, parses, and insists on the whole text when
// parameters are wanted.  Null when the text does not parse.
comp *parse_root(parser &ps, const char *mangled);

// The parse tables of one name; both live on the heap because their size
// follows the length of the name.
struct parse_storage {
  comp *comps = nullptr;
  comp **subs = nullptr;
  ~parse_storage() {
    free(comps);
    free(subs);
  }
};

// Sizes the parse tables after the name and points the parser at it.
void init_parser(parser &ps, parse_storage &storage, const char *mangled, int options);

// --------------------------------------------------------------- printer

struct printer {
  int options = 0;
  size_t max_output = ITANIUM_MAX_OUTPUT;
  long max_steps = 4L * ITANIUM_MAX_OUTPUT;
  std::string out;
  bool failed = false;
  long steps = 0;
  int depth = 0;

  // The templates whose arguments the template parameters being printed
  // refer to, innermost first.
  struct frame {
    const comp *tmpl;
    const frame *next;
  };
  const frame *templates = nullptr;
  // The pack expansion being printed: the element it is at (-1 outside
  // one) and the size of the first argument pack met in it (-1 before).
  long pack_index = -1;
  long pack_size = -1;
  // Where the last walk along an argument pack ended: the pack, the place
  // and the link there.
  const comp *walk_pack = nullptr;
  long walk_index = -1;
  const comp *walk_link = nullptr;
  // The trailing requires clause of the function about to be printed.
  const comp *trailing_requires = nullptr;

  struct guard {
    printer &pr;
    bool ok;
    explicit guard(printer &owner) : pr(owner) {
      ok = !owner.failed && ++owner.steps <= owner.max_steps &&
           ++owner.depth <= ITANIUM_MAX_PRINT_DEPTH;
      if (!ok) owner.failed = true;
    }
    ~guard() { --pr.depth; }
  };

  bool java() const { return (options & DMGL_JAVA) != 0; }
  void put(const char *text, size_t length) {
    if (failed) return;
    if (out.size() + length > max_output) {
      failed = true;
      return;
    }
    out.append(text, length);
  }
  void put(const char *text) { put(text, strlen(text)); }
  void put(char c) { put(&c, 1); }
  void put_number(long n);
  char last() const { return out.empty() ? '\0' : out.back(); }
  bool fail() {
    failed = true;
    return false;
  }
  // Work that visits no node, such as walking along a list, counts too.
  bool spend(long n) {
    steps += n;
    if (steps > max_steps) failed = true;
    return !failed;
  }

  // Types, names and declarators (demangle_itanium_print.cpp).
  void print(const comp *c);
  void plain(const comp *c);
  bool left(const comp *c);
  void right(const comp *c);
  bool left_open(const comp *c);
  const comp *argument_of(const comp *param);
  const comp *core_of(const comp *c);
  bool needs_parens(const comp *pointee);
  const comp *collapse_references(const comp *c, int &kind);
  void function_right(const comp *chain);
  void function_qualifiers(const comp *const *chain, const frame *const *scopes, int count);
  void name_qualifiers(const comp *outer, const comp *inner);
  void name_text(const comp *c);
  void typed_name(const comp *c);
  void list(const comp *c, int kind, bool void_is_empty);
  void template_param(const comp *c);
  void pack_expansion(const comp *c);
  void lambda(const comp *c);
  void param_decl(const comp *c, bool pack);
  void param_decl_name(const comp *c);
  bool special_name(const comp *c);

  // Expressions and literals (demangle_itanium_print_expr.cpp).
  bool expression(const comp *c);
  void operator_text(const comp *op);
  void literal(const comp *c);
};

bool is_declarator(const comp *c);

// Prints a tree within max_output characters (and a few printing steps
// for each); estimate sizes the first buffer.  Null when it does not print.
char *print_tree(int options, const comp *root, size_t estimate, size_t max_output);

}  // namespace itanium_demangling
