// The Itanium-ABI demangler's parts shared by its parser
// (demangle_itanium_parse.cpp), its printer (demangle_itanium_print.cpp) and
// its entry points (demangle_itanium.cpp).
#pragma once
#include <cstddef>

#include "support/demangle_itanium.h"
#include "support/libsupport.h"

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

inline bool is_this_qualifier(const comp *c) {
  return c && (c->kind == ITANIUM_COMP_RESTRICT_THIS || c->kind == ITANIUM_COMP_VOLATILE_THIS ||
               c->kind == ITANIUM_COMP_CONST_THIS);
}

inline bool is_cv(const comp *c) {
  return c && (c->kind == ITANIUM_COMP_RESTRICT || c->kind == ITANIUM_COMP_VOLATILE ||
               c->kind == ITANIUM_COMP_CONST || is_this_qualifier(c));
}

inline comp *strip_this(comp *c) {
  while (is_this_qualifier(c)) c = c->u.pair.left;
  return c;
}
inline const comp *strip_this(const comp *c) {
  while (is_this_qualifier(c)) c = c->u.pair.left;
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

  struct depth_guard {
    parser &ps;
    bool ok;
    explicit depth_guard(parser &owner) : ps(owner), ok(++owner.depth <= ITANIUM_MAX_PARSE_DEPTH) {}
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

  comp *make(int kind) {
    if (comp_count >= comp_capacity) return nullptr;
    comp *c = &comps[comp_count++];
    c->kind = kind;
    c->u.pair.left = c->u.pair.right = nullptr;
    return c;
  }
  comp *make_pair(int kind, comp *left, comp *right) {
    comp *c = make(kind);
    if (!c) return nullptr;
    c->u.pair.left = left;
    c->u.pair.right = right;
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

  comp *source_name();
  comp *operator_name();
  comp *constructor_or_destructor(comp *prefix);
  comp *unqualified_name(comp *prefix);
  comp *nested_name();
  comp *local_name();
  comp *name();
  comp *substitution();
  comp *template_param();
  comp *template_args();
  comp *template_arg();
  comp *expression();
  comp *expr_primary();
  comp *type();
  comp *function_type();
  comp *bare_function_type(bool has_return);
  comp *array_type();
  comp *special_name();
  comp *encoding(bool top);
  bool discriminator();
  bool call_offset(char kind);
};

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

// Prints a tree within max_output characters (and a few printing steps
// for each); estimate sizes the first buffer.  Null when it does not print.
char *print_tree(int options, const comp *root, size_t estimate, size_t max_output);

}  // namespace itanium_demangling
