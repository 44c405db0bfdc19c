// The Itanium-ABI demangler's printer, names and types: writes a component
// tree as C++ (or Java) text.  Substitutions make the tree a graph whose
// expansion can be exponential, so the printer bounds its depth, its output
// and the nodes it visits.  Expressions and literals are printed by
// demangle_itanium_print_expr.cpp.
//
// A type is printed in two halves around the name it declares: the left
// half (int (*) and the right half ()(char)), so that pointers, references
// and qualifiers of functions and arrays land inside the declarator.  A
// template parameter in a declarator is followed to its argument, so that
// the same holds for a function or array type reached through one.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "support/demangle.h"
#include "support/demangle_itanium_internal.h"
#include "support/support.h"

namespace itanium_demangling {

namespace {

// Qualifiers between a function type and what points to it: at most this
// many are printed, more make the name fail.
constexpr int MAX_FUNCTION_QUALIFIERS = 32;

bool is_function(const comp *c) { return c && c->kind == ITANIUM_COMP_FUNCTION_TYPE; }

bool is_reference(const comp *c) {
  return c && (c->kind == ITANIUM_COMP_REFERENCE || c->kind == ITANIUM_COMP_RVALUE_REFERENCE);
}

const char *qualifier_text(const comp *c) {
  switch (c->kind) {
    case ITANIUM_COMP_RESTRICT:
    case ITANIUM_COMP_RESTRICT_THIS:
      return " restrict";
    case ITANIUM_COMP_VOLATILE:
    case ITANIUM_COMP_VOLATILE_THIS:
      return " volatile";
    case ITANIUM_COMP_LVALUE_REF_THIS:
      return " &";
    case ITANIUM_COMP_RVALUE_REF_THIS:
      return " &&";
    default:
      return " const";
  }
}

bool is_ref_qualifier(const comp *c) {
  return c->kind == ITANIUM_COMP_LVALUE_REF_THIS || c->kind == ITANIUM_COMP_RVALUE_REF_THIS;
}

}  // namespace

bool is_declarator(const comp *c) {
  switch (c->kind) {
    case ITANIUM_COMP_POINTER:
    case ITANIUM_COMP_REFERENCE:
    case ITANIUM_COMP_RVALUE_REFERENCE:
    case ITANIUM_COMP_PTRMEM_TYPE:
    case ITANIUM_COMP_RESTRICT:
    case ITANIUM_COMP_VOLATILE:
    case ITANIUM_COMP_CONST:
    case ITANIUM_COMP_RESTRICT_THIS:
    case ITANIUM_COMP_VOLATILE_THIS:
    case ITANIUM_COMP_CONST_THIS:
    case ITANIUM_COMP_LVALUE_REF_THIS:
    case ITANIUM_COMP_RVALUE_REF_THIS:
    case ITANIUM_COMP_NOEXCEPT:
    case ITANIUM_COMP_THROW_SPEC:
    case ITANIUM_COMP_TRANSACTION_SAFE:
    case ITANIUM_COMP_VENDOR_TYPE_QUAL:
    case ITANIUM_COMP_COMPLEX:
    case ITANIUM_COMP_IMAGINARY:
    case ITANIUM_COMP_FUNCTION_TYPE:
    case ITANIUM_COMP_ARRAY_TYPE:
      return true;
    default:
      return false;
  }
}

void printer::put_number(long n) {
  char digits[24];
  int length = snprintf(digits, sizeof digits, "%ld", n);
  put(digits, static_cast<size_t>(length));
}

// The argument a template parameter stands for, in the innermost template
// being printed; templates becomes the scope around that template, where
// the argument is read.  Within a pack expansion an argument pack stands
// for its element at the expansion's place (null past its end).  Null,
// with the print failed, when there is no such argument.
const comp *printer::argument_of(const comp *param) {
  const frame *f = templates;
  if (!f) {
    fail();
    return nullptr;
  }
  const comp *args = f->tmpl->u.pair.right;
  for (long i = param->u.number; args && i > 0; --i) {
    if (!spend(1)) return nullptr;
    args = args->u.pair.right;
  }
  if (!args || args->kind != ITANIUM_COMP_TEMPLATE_ARGLIST) {
    fail();
    return nullptr;
  }
  templates = f->next;
  const comp *arg = args->u.pair.left;
  if (arg && arg->kind == ITANIUM_COMP_ARGUMENT_PACK && pack_index >= 0) {
    if (pack_size < 0) {
      long size = 0;
      for (const comp *e = arg->u.pair.left; e; e = e->u.pair.right, ++size)
        if (!spend(1)) return nullptr;
      pack_size = size;
    }
    // An expansion visits the elements in order: the walk goes on from the
    // element it reached last.
    const comp *element;
    long from;
    if (arg == walk_pack && walk_index >= 0 && walk_index <= pack_index) {
      element = walk_link;
      from = walk_index;
    } else {
      element = arg->u.pair.left;
      from = 0;
    }
    for (long i = from; element && i < pack_index; ++i) {
      if (!spend(1)) return nullptr;
      element = element->u.pair.right;
    }
    walk_pack = arg;
    walk_index = element ? pack_index : -1;
    walk_link = element;
    return element ? element->u.pair.left : nullptr;
  }
  return arg;
}

// What a type is once its qualifiers and the template parameters it goes
// through are set aside: a function type for a member function's type.
const comp *printer::core_of(const comp *c) {
  const frame *saved = templates;
  for (int n = 0; c && n < ITANIUM_MAX_PRINT_DEPTH && !failed; ++n) {
    if (is_function_qualifier(c))
      c = c->u.pair.left;
    else if (c->kind == ITANIUM_COMP_TEMPLATE_PARAM)
      c = argument_of(c);
    else
      break;
  }
  templates = saved;
  return c;
}

// A pointer, reference or member pointer to a function or an array puts
// its declarator in parentheses: void (*)(int), int (&) [4].
bool printer::needs_parens(const comp *pointee) {
  const comp *s = core_of(pointee);
  return s && (s->kind == ITANIUM_COMP_FUNCTION_TYPE || s->kind == ITANIUM_COMP_ARRAY_TYPE);
}

// A reference to a reference, also through template parameters, is one
// reference, and an rvalue reference only when both are.  Answers the
// type referred to in the end, with templates set to its scope, and the
// kind of the one reference.
const comp *printer::collapse_references(const comp *c, int &kind) {
  kind = c->kind;
  const comp *t = c->u.pair.left;
  for (int n = 0; t && n < ITANIUM_MAX_PRINT_DEPTH && !failed; ++n) {
    const frame *before = templates;
    const comp *r = t;
    while (r && r->kind == ITANIUM_COMP_TEMPLATE_PARAM && !failed) r = argument_of(r);
    if (!is_reference(r)) {
      templates = before;
      break;
    }
    if (!(kind == ITANIUM_COMP_RVALUE_REFERENCE && r->kind == ITANIUM_COMP_RVALUE_REFERENCE))
      kind = ITANIUM_COMP_REFERENCE;
    t = r->u.pair.left;
  }
  return t;
}

void printer::print(const comp *c) {
  guard g(*this);
  if (!g.ok) return;
  if (!c) {
    fail();
    return;
  }
  if (!is_declarator(c)) {
    plain(c);
    return;
  }
  bool open = left(c);
  const comp *s = core_of(c);
  if (is_function(s) && s->u.pair.left && !open) put(' ');
  right(c);
}

// The part of a type before the name of what it declares.  Answers true
// when the text ends inside a declarator group, so that what follows
// attaches without a blank.
bool printer::left(const comp *c) {
  guard g(*this);
  if (!g.ok) return false;
  if (!c) return fail();
  switch (c->kind) {
    case ITANIUM_COMP_TEMPLATE_PARAM: {
      const frame *saved = templates;
      const comp *arg = argument_of(c);
      bool open = false;
      if (arg)
        open = left(arg);
      else if (!failed && pack_index < 0)
        fail();
      templates = saved;
      return open;
    }
    case ITANIUM_COMP_POINTER:
    case ITANIUM_COMP_REFERENCE:
    case ITANIUM_COMP_RVALUE_REFERENCE: {
      if (c->kind == ITANIUM_COMP_POINTER && java()) return left(c->u.pair.left);
      const frame *saved = templates;
      int kind = c->kind;
      const comp *t = c->kind == ITANIUM_COMP_POINTER ? c->u.pair.left : collapse_references(c, kind);
      bool open = left(t);
      if (needs_parens(t)) {
        put(open ? "(" : " (");
        open = true;
      }
      put(kind == ITANIUM_COMP_POINTER ? "*" : kind == ITANIUM_COMP_REFERENCE ? "&" : "&&");
      templates = saved;
      return open;
    }
    case ITANIUM_COMP_PTRMEM_TYPE: {
      const comp *t = c->u.pair.right;
      bool open = left(t);
      if (needs_parens(t)) {
        put(open ? "(" : " (");
        open = true;
      } else if (!open) {
        put(' ');
      }
      print(c->u.pair.left);
      put("::*");
      return open;
    }
    case ITANIUM_COMP_RESTRICT:
    case ITANIUM_COMP_VOLATILE:
    case ITANIUM_COMP_CONST:
    case ITANIUM_COMP_RESTRICT_THIS:
    case ITANIUM_COMP_VOLATILE_THIS:
    case ITANIUM_COMP_CONST_THIS:
    case ITANIUM_COMP_LVALUE_REF_THIS:
    case ITANIUM_COMP_RVALUE_REF_THIS:
    case ITANIUM_COMP_NOEXCEPT:
    case ITANIUM_COMP_THROW_SPEC:
    case ITANIUM_COMP_TRANSACTION_SAFE: {
      // Qualifiers of a function type belong after its parameter list.
      if (is_function(core_of(c))) return left(c->u.pair.left);
      bool open = left(c->u.pair.left);
      put(qualifier_text(c));
      return open;
    }
    case ITANIUM_COMP_VENDOR_TYPE_QUAL: {
      bool open = left(c->u.pair.left);
      put(' ');
      print(c->u.pair.right);
      return open;
    }
    case ITANIUM_COMP_COMPLEX:
    case ITANIUM_COMP_IMAGINARY: {
      // Like the other qualifiers these follow the type: double complex.
      bool open = left(c->u.pair.left);
      put(c->kind == ITANIUM_COMP_COMPLEX ? " complex" : " imaginary");
      return open;
    }
    case ITANIUM_COMP_FUNCTION_TYPE:
      return c->u.pair.left ? left(c->u.pair.left) : false;
    case ITANIUM_COMP_ARRAY_TYPE:
      return left(c->u.pair.right);
    default:
      plain(c);
      return false;
  }
}

// What left() would answer, without printing.
bool printer::left_open(const comp *c) {
  guard g(*this);
  if (!g.ok || !c) return false;
  switch (c->kind) {
    case ITANIUM_COMP_TEMPLATE_PARAM: {
      const frame *saved = templates;
      const comp *arg = argument_of(c);
      bool open = arg && left_open(arg);
      templates = saved;
      return open;
    }
    case ITANIUM_COMP_POINTER:
    case ITANIUM_COMP_REFERENCE:
    case ITANIUM_COMP_RVALUE_REFERENCE: {
      if (c->kind == ITANIUM_COMP_POINTER && java()) return left_open(c->u.pair.left);
      const frame *saved = templates;
      int kind;
      const comp *t = c->kind == ITANIUM_COMP_POINTER ? c->u.pair.left : collapse_references(c, kind);
      bool open = needs_parens(t) || left_open(t);
      templates = saved;
      return open;
    }
    case ITANIUM_COMP_PTRMEM_TYPE:
      return needs_parens(c->u.pair.right) || left_open(c->u.pair.right);
    case ITANIUM_COMP_RESTRICT:
    case ITANIUM_COMP_VOLATILE:
    case ITANIUM_COMP_CONST:
    case ITANIUM_COMP_RESTRICT_THIS:
    case ITANIUM_COMP_VOLATILE_THIS:
    case ITANIUM_COMP_CONST_THIS:
    case ITANIUM_COMP_LVALUE_REF_THIS:
    case ITANIUM_COMP_RVALUE_REF_THIS:
    case ITANIUM_COMP_NOEXCEPT:
    case ITANIUM_COMP_THROW_SPEC:
    case ITANIUM_COMP_TRANSACTION_SAFE:
    case ITANIUM_COMP_VENDOR_TYPE_QUAL:
    case ITANIUM_COMP_COMPLEX:
    case ITANIUM_COMP_IMAGINARY:
      return left_open(c->u.pair.left);
    case ITANIUM_COMP_FUNCTION_TYPE:
      return c->u.pair.left && left_open(c->u.pair.left);
    case ITANIUM_COMP_ARRAY_TYPE:
      return left_open(c->u.pair.right);
    default:
      return false;
  }
}

// The part of a type after the name it declares.
void printer::right(const comp *c) {
  guard g(*this);
  if (!g.ok || !c) return;
  switch (c->kind) {
    case ITANIUM_COMP_TEMPLATE_PARAM: {
      const frame *saved = templates;
      if (const comp *arg = argument_of(c)) right(arg);
      templates = saved;
      return;
    }
    case ITANIUM_COMP_POINTER:
    case ITANIUM_COMP_REFERENCE:
    case ITANIUM_COMP_RVALUE_REFERENCE: {
      if (c->kind == ITANIUM_COMP_POINTER && java()) {
        right(c->u.pair.left);
        return;
      }
      const frame *saved = templates;
      int kind;
      const comp *t = c->kind == ITANIUM_COMP_POINTER ? c->u.pair.left : collapse_references(c, kind);
      if (needs_parens(t)) put(')');
      right(t);
      templates = saved;
      return;
    }
    case ITANIUM_COMP_PTRMEM_TYPE:
      if (needs_parens(c->u.pair.right)) put(')');
      right(c->u.pair.right);
      return;
    case ITANIUM_COMP_RESTRICT:
    case ITANIUM_COMP_VOLATILE:
    case ITANIUM_COMP_CONST:
    case ITANIUM_COMP_RESTRICT_THIS:
    case ITANIUM_COMP_VOLATILE_THIS:
    case ITANIUM_COMP_CONST_THIS:
    case ITANIUM_COMP_LVALUE_REF_THIS:
    case ITANIUM_COMP_RVALUE_REF_THIS:
    case ITANIUM_COMP_NOEXCEPT:
    case ITANIUM_COMP_THROW_SPEC:
    case ITANIUM_COMP_TRANSACTION_SAFE:
      if (is_function(core_of(c)))
        function_right(c);
      else
        right(c->u.pair.left);
      return;
    case ITANIUM_COMP_VENDOR_TYPE_QUAL:
    case ITANIUM_COMP_COMPLEX:
    case ITANIUM_COMP_IMAGINARY:
      right(c->u.pair.left);
      return;
    case ITANIUM_COMP_FUNCTION_TYPE:
      function_right(c);
      return;
    case ITANIUM_COMP_ARRAY_TYPE: {
      const comp *element = c->u.pair.right;
      if (!left_open(element) && last() != ']') put(' ');
      put('[');
      if (c->u.pair.left) print(c->u.pair.left);
      put(']');
      right(element);
      return;
    }
    default:
      return;
  }
}

// The parameter list of a function type and the qualifiers on the way to
// it from chain (the function type itself, or qualifiers over it, also
// through template parameters), then the rest of its return type.
void printer::function_right(const comp *chain) {
  const comp *qualifiers[MAX_FUNCTION_QUALIFIERS];
  const frame *scopes[MAX_FUNCTION_QUALIFIERS];
  int count = 0;
  const frame *saved = templates;
  const comp *f = chain;
  for (int n = 0; f && !is_function(f) && n < ITANIUM_MAX_PRINT_DEPTH && !failed; ++n) {
    if (f->kind == ITANIUM_COMP_TEMPLATE_PARAM) {
      f = argument_of(f);
      continue;
    }
    if (!is_function_qualifier(f) || count == MAX_FUNCTION_QUALIFIERS) {
      fail();
      break;
    }
    qualifiers[count] = f;
    scopes[count++] = templates;
    f = f->u.pair.left;
  }
  if (!is_function(f) || failed) {
    fail();
    templates = saved;
    return;
  }
  put('(');
  list(f->u.pair.right, ITANIUM_COMP_ARGLIST, true);
  put(')');
  const frame *function_scope = templates;
  function_qualifiers(qualifiers, scopes, count);
  templates = function_scope;
  if (f->u.pair.left) right(f->u.pair.left);
  templates = saved;
}

// Qualifiers listed outermost first, printed in the order C++ writes
// them: cv (innermost first), ref, transaction_safe, exception spec.
void printer::function_qualifiers(const comp *const *chain, const frame *const *scopes, int count) {
  for (int i = count - 1; i >= 0; --i)
    if (is_cv(chain[i]) && !is_ref_qualifier(chain[i])) put(qualifier_text(chain[i]));
  for (int i = count - 1; i >= 0; --i)
    if (is_ref_qualifier(chain[i])) put(qualifier_text(chain[i]));
  for (int i = count - 1; i >= 0; --i)
    if (chain[i]->kind == ITANIUM_COMP_TRANSACTION_SAFE) put(" transaction_safe");
  for (int i = count - 1; i >= 0; --i) {
    const comp *q = chain[i];
    if (q->kind == ITANIUM_COMP_NOEXCEPT) {
      put(" noexcept");
      if (q->u.pair.right) {
        templates = scopes[i];
        put('(');
        print(q->u.pair.right);
        put(')');
      }
    } else if (q->kind == ITANIUM_COMP_THROW_SPEC) {
      templates = scopes[i];
      put(" throw(");
      if (q->u.pair.right) list(q->u.pair.right, ITANIUM_COMP_ARGLIST, false);
      put(')');
    }
  }
}

// The 'this' qualifiers of a member function's name, from outer down to
// (not including) inner.
void printer::name_qualifiers(const comp *outer, const comp *inner) {
  const comp *chain[MAX_FUNCTION_QUALIFIERS];
  const frame *scopes[MAX_FUNCTION_QUALIFIERS];
  int count = 0;
  for (const comp *q = outer; q && q != inner && is_this_qualifier(q); q = q->u.pair.left) {
    if (count == MAX_FUNCTION_QUALIFIERS) {
      fail();
      return;
    }
    scopes[count] = templates;
    chain[count++] = q;
  }
  function_qualifiers(chain, scopes, count);
}

void printer::list(const comp *c, int kind, bool void_is_empty) {
  if (void_is_empty && c && c->kind == kind && !c->u.pair.right && c->u.pair.left &&
      c->u.pair.left->kind == ITANIUM_COMP_BUILTIN_TYPE &&
      c->u.pair.left->u.builtin->literal_class == ITANIUM_PRINT_VOID)
    return;
  bool first = true;
  for (int n = 0; c; c = c->u.pair.right, ++n) {
    if (c->kind != kind || n > 4 * ITANIUM_MAX_OUTPUT || !spend(1)) {
      fail();
      return;
    }
    // An element that prints nothing (an empty argument pack) takes no
    // separator either.
    size_t before = out.size();
    if (!first) put(", ");
    size_t start = out.size();
    print(c->u.pair.left);
    if (failed) return;
    if (out.size() == start)
      out.resize(before);
    else
      first = false;
  }
}

void printer::name_text(const comp *c) {
  const char *text = c->u.name.text;
  int length = c->u.name.length;
  if (!java()) {
    put(text, length);
    return;
  }
  // Java names escape other characters as __U<hex>_.
  int i = 0;
  while (i < length) {
    if (i + 3 < length && text[i] == '_' && text[i + 1] == '_' && text[i + 2] == 'U') {
      int j = i + 3;
      long code = 0;
      while (j < length && ISXDIGIT(text[j]) && code < 0x10000) code = code * 16 + hex_value(text[j++]);
      if (j > i + 3 && j < length && text[j] == '_' && code < 256) {
        put(static_cast<char>(code));
        i = j + 1;
        continue;
      }
    }
    put(text[i++]);
  }
}

void printer::typed_name(const comp *c) {
  const comp *requires_clause = trailing_requires;
  trailing_requires = nullptr;
  const comp *name = c->u.pair.left;
  const comp *type = c->u.pair.right;
  if (!name || !type || type->kind != ITANIUM_COMP_FUNCTION_TYPE) {
    fail();
    return;
  }
  const comp *base = strip_this(name);
  const comp *entity = nullptr;         // a local name's entity, qualifiers and all
  const comp *entity_base = nullptr;
  const comp *tmpl = base;
  if (base && base->kind == ITANIUM_COMP_LOCAL_NAME) {
    entity = base->u.pair.right;
    entity_base = strip_this(entity);
    tmpl = entity_base;
  }
  frame f{tmpl, templates};
  const frame *saved = templates;
  if (tmpl && tmpl->kind == ITANIUM_COMP_TEMPLATE) templates = &f;

  const comp *ret = type->u.pair.left;
  if (ret) {
    bool open = left(ret);
    if (!open) put(' ');
  }
  if (entity && entity != entity_base) {
    print(base->u.pair.left);
    put(java() ? "." : "::");
    print(entity_base);
  } else {
    print(base);
  }
  if (options & DMGL_PARAMS) {
    put('(');
    const comp *object = entity ? entity : name;
    if (object->kind == ITANIUM_COMP_EXPLICIT_OBJECT) put("this ");
    list(type->u.pair.right, ITANIUM_COMP_ARGLIST, true);
    put(')');
    name_qualifiers(name, base);
    if (entity) name_qualifiers(entity, entity_base);
  }
  if (ret) right(ret);
  if (requires_clause) {
    // A member function that is no template has the clause of its class
    // template: the innermost template of its name is its scope.
    frame outer{nullptr, saved};
    if (templates == saved) {
      const comp *t = base;
      for (int n = 0; t && n < ITANIUM_MAX_PRINT_DEPTH && t->kind != ITANIUM_COMP_TEMPLATE; ++n)
        t = (t->kind == ITANIUM_COMP_QUAL_NAME || t->kind == ITANIUM_COMP_LOCAL_NAME) ? t->u.pair.left : nullptr;
      if (t) {
        outer.tmpl = t;
        templates = &outer;
      }
    }
    put(" requires ");
    print(requires_clause);
  }
  templates = saved;
}

void printer::template_param(const comp *c) {
  const frame *saved = templates;
  const comp *arg = argument_of(c);
  if (arg) {
    // The argument itself is read in the scope around that template; an
    // argument pack outside an expansion prints all its arguments.
    if (arg->kind == ITANIUM_COMP_ARGUMENT_PACK)
      list(arg->u.pair.left, ITANIUM_COMP_TEMPLATE_ARGLIST, false);
    else
      print(arg);
  } else if (!failed && pack_index < 0) {
    fail();
  }
  templates = saved;
}

// The pattern once for every element of the first argument pack it meets;
// without a pack, the pattern and "...".
void printer::pack_expansion(const comp *c) {
  const comp *pattern = c->u.pair.left;
  long saved_index = pack_index, saved_size = pack_size;
  size_t start = out.size();
  pack_index = 0;
  pack_size = -1;
  print(pattern);
  if (pack_size < 0) {
    put("...");
  } else if (pack_size == 0) {
    if (!failed) out.resize(start);
  } else {
    for (long i = 1; i < pack_size && !failed; ++i) {
      put(", ");
      pack_index = i;
      print(pattern);
    }
  }
  pack_index = saved_index;
  pack_size = saved_size;
}

// {lambda<typename $T>($T)#2}: the declared template parameters, the
// parameter types and the lambda's place among those of its scope.
void printer::lambda(const comp *c) {
  put("{lambda");
  if (const comp *decls = c->u.counted.left) {
    put('<');
    bool first = true;
    for (int n = 0; decls; decls = decls->u.pair.right, ++n) {
      if (decls->kind != ITANIUM_COMP_TEMPLATE_ARGLIST || !spend(1)) {
        fail();
        return;
      }
      if (!first) put(", ");
      first = false;
      param_decl(decls->u.pair.left, false);
    }
    if (last() == '>') put(' ');
    put('>');
  }
  put('(');
  list(c->u.counted.right, ITANIUM_COMP_ARGLIST, true);
  put(")#");
  put_number(c->u.counted.number + 1);
  put('}');
}

// The name a lambda's template parameter is printed by: $T, $T0, ... for
// types, $N... for values, $TT... for templates.
void printer::param_decl_name(const comp *c) {
  guard g(*this);
  if (!g.ok || !c) {
    fail();
    return;
  }
  switch (c->kind) {
    case ITANIUM_COMP_TYPE_PARAM_DECL: put("$T"); break;
    case ITANIUM_COMP_VALUE_PARAM_DECL: put("$N"); break;
    case ITANIUM_COMP_TEMPLATE_TEMPLATE_DECL: put("$TT"); break;
    case ITANIUM_COMP_PACK_PARAM_DECL: param_decl_name(c->u.pair.left); return;
    default: fail(); return;
  }
  if (c->u.counted.number > 0) put_number(c->u.counted.number - 1);
}

// A template parameter declaration: typename $T, int $N,
// template<typename $T> typename $TT, typename ...$T.
void printer::param_decl(const comp *c, bool pack) {
  guard g(*this);
  if (!g.ok || !c) {
    fail();
    return;
  }
  switch (c->kind) {
    case ITANIUM_COMP_TYPE_PARAM_DECL:
      put("typename ");
      break;
    case ITANIUM_COMP_VALUE_PARAM_DECL:
      print(c->u.counted.left);
      put(' ');
      break;
    case ITANIUM_COMP_TEMPLATE_TEMPLATE_DECL: {
      put("template<");
      bool first = true;
      for (const comp *d = c->u.counted.left; d; d = d->u.pair.right) {
        if (d->kind != ITANIUM_COMP_TEMPLATE_ARGLIST || !spend(1)) {
          fail();
          return;
        }
        if (!first) put(", ");
        first = false;
        param_decl(d->u.pair.left, false);
      }
      put("> typename ");
      break;
    }
    case ITANIUM_COMP_PACK_PARAM_DECL:
      param_decl(c->u.pair.left, true);
      return;
    default:
      fail();
      return;
  }
  if (pack) put("...");
  param_decl_name(c);
}

// The special names: a text and their subject.  False for other kinds.
bool printer::special_name(const comp *c) {
  const char *prefix;
  switch (c->kind) {
    case ITANIUM_COMP_VTABLE: prefix = "vtable for "; break;
    case ITANIUM_COMP_VTT: prefix = "VTT for "; break;
    case ITANIUM_COMP_TYPEINFO: prefix = "typeinfo for "; break;
    case ITANIUM_COMP_TYPEINFO_NAME: prefix = "typeinfo name for "; break;
    case ITANIUM_COMP_TYPEINFO_FN: prefix = "typeinfo fn for "; break;
    case ITANIUM_COMP_THUNK: prefix = "non-virtual thunk to "; break;
    case ITANIUM_COMP_VIRTUAL_THUNK: prefix = "virtual thunk to "; break;
    case ITANIUM_COMP_COVARIANT_THUNK: prefix = "covariant return thunk to "; break;
    case ITANIUM_COMP_JAVA_CLASS: prefix = "java Class for "; break;
    case ITANIUM_COMP_GUARD: prefix = "guard variable for "; break;
    case ITANIUM_COMP_REFTEMP: prefix = "reference temporary for "; break;
    case ITANIUM_COMP_HIDDEN_ALIAS: prefix = "hidden alias for "; break;
    case ITANIUM_COMP_TLS_WRAPPER: prefix = "thread-local wrapper routine for "; break;
    case ITANIUM_COMP_TLS_INIT: prefix = "thread-local initialization routine for "; break;
    case ITANIUM_COMP_TEMPLATE_PARAM_OBJECT: prefix = "template parameter object for "; break;
    case ITANIUM_COMP_TRANSACTION_CLONE: prefix = "transaction clone for "; break;
    case ITANIUM_COMP_NONTRANSACTION_CLONE: prefix = "non-transaction clone for "; break;
    case ITANIUM_COMP_MODULE_INIT: prefix = "initializer for module "; break;
    default: return false;
  }
  put(prefix);
  print(c->u.pair.left);
  return true;
}

void printer::plain(const comp *c) {
  guard g(*this);
  if (!g.ok) return;
  switch (c->kind) {
    case ITANIUM_COMP_NAME:
      name_text(c);
      return;
    case ITANIUM_COMP_QUAL_NAME:
    case ITANIUM_COMP_LOCAL_NAME:
      print(c->u.pair.left);
      put(java() ? "." : "::");
      print(c->u.pair.right);
      return;
    case ITANIUM_COMP_TYPED_NAME:
      typed_name(c);
      return;
    case ITANIUM_COMP_TEMPLATE:
      print(c->u.pair.left);
      if (last() == '<') put(' ');
      put('<');
      list(c->u.pair.right, ITANIUM_COMP_TEMPLATE_ARGLIST, false);
      if (last() == '>') put(' ');
      put('>');
      return;
    case ITANIUM_COMP_TEMPLATE_PARAM:
      template_param(c);
      return;
    case ITANIUM_COMP_CTOR:
      print(c->u.structor.name);
      return;
    case ITANIUM_COMP_DTOR:
      put('~');
      print(c->u.structor.name);
      return;
    case ITANIUM_COMP_CONSTRUCTION_VTABLE:
      put("construction vtable for ");
      print(c->u.pair.right);
      put("-in-");
      print(c->u.pair.left);
      return;
    case ITANIUM_COMP_SUB_STD:
    case ITANIUM_COMP_VENDOR_TYPE:
      put(c->u.name.text, c->u.name.length);
      return;
    case ITANIUM_COMP_BUILTIN_TYPE:
      if (java())
        put(c->u.builtin->java_name, c->u.builtin->java_length);
      else
        put(c->u.builtin->name, c->u.builtin->length);
      return;
    case ITANIUM_COMP_ARGLIST:
      list(c, ITANIUM_COMP_ARGLIST, false);
      return;
    case ITANIUM_COMP_TEMPLATE_ARGLIST:
      list(c, ITANIUM_COMP_TEMPLATE_ARGLIST, false);
      return;
    case ITANIUM_COMP_OPERATOR:
      put("operator");
      if (ISLOWER(c->u.op->name[0])) put(' ');
      put(c->u.op->name, c->u.op->name_length);
      return;
    case ITANIUM_COMP_EXTENDED_OPERATOR:
      put("operator ");
      print(c->u.extended.name);
      return;
    case ITANIUM_COMP_CAST:
      put("operator ");
      print(c->u.pair.left);
      return;
    case ITANIUM_COMP_LITERAL_OPERATOR:
      put("operator\"\" ");
      print(c->u.pair.left);
      return;
    case ITANIUM_COMP_PACK_EXPANSION:
      pack_expansion(c);
      return;
    case ITANIUM_COMP_ARGUMENT_PACK:
      list(c->u.pair.left, ITANIUM_COMP_TEMPLATE_ARGLIST, false);
      return;
    case ITANIUM_COMP_LAMBDA:
      lambda(c);
      return;
    case ITANIUM_COMP_LAMBDA_PARAM:
      if (c->u.counted.left)
        param_decl_name(c->u.counted.left);
      else
        put("auto");
      return;
    case ITANIUM_COMP_UNNAMED_TYPE:
      put("{unnamed type#");
      put_number(c->u.counted.number + 1);
      put('}');
      return;
    case ITANIUM_COMP_DEFAULT_ARG:
      print(c->u.counted.left);
      put("::{default arg#");
      put_number(c->u.counted.number + 1);
      put('}');
      return;
    case ITANIUM_COMP_ABI_TAG:
      print(c->u.pair.left);
      put("[abi:");
      print(c->u.pair.right);
      put(']');
      return;
    case ITANIUM_COMP_STRUCTURED_BINDING:
      put('[');
      list(c->u.pair.left, ITANIUM_COMP_ARGLIST, false);
      put(']');
      return;
    case ITANIUM_COMP_MODULE_ENTITY:
      print(c->u.pair.left);
      put('@');
      print(c->u.pair.right);
      return;
    case ITANIUM_COMP_MODULE_NAME:
      if (c->u.counted.left) {
        print(c->u.counted.left);
        put(c->u.counted.number ? ':' : '.');
      }
      print(c->u.counted.right);
      return;
    case ITANIUM_COMP_CLONE:
      print(c->u.pair.left);
      for (const comp *s = c->u.pair.right; s && !failed; s = s->u.pair.right) {
        if (s->kind != ITANIUM_COMP_ARGLIST || !spend(1)) {
          fail();
          return;
        }
        put(" [clone ");
        print(s->u.pair.left);
        put(']');
      }
      return;
    case ITANIUM_COMP_ELABORATED_TYPE:
      put(c->u.counted.number == 0 ? "struct " : c->u.counted.number == 1 ? "union " : "enum ");
      print(c->u.counted.left);
      return;
    case ITANIUM_COMP_VECTOR_TYPE:
      print(c->u.pair.right);
      put(" vector[");
      print(c->u.pair.left);
      put(']');
      return;
    case ITANIUM_COMP_DECLTYPE:
      put("decltype (");
      print(c->u.pair.left);
      put(')');
      return;
    case ITANIUM_COMP_SIZED_BUILTIN:
      switch (c->u.counted.number) {
        case ITANIUM_SIZED_FLOAT:
        case ITANIUM_SIZED_FLOAT_X:
          put("_Float");
          print(c->u.counted.left);
          if (c->u.counted.number == ITANIUM_SIZED_FLOAT_X) put('x');
          return;
        case ITANIUM_SIZED_BFLOAT:
          put("std::bfloat16_t");
          return;
        default:
          put(c->u.counted.number == ITANIUM_SIZED_BIT_INT ? "_BitInt(" : "unsigned _BitInt(");
          print(c->u.counted.left);
          put(')');
          return;
      }
    case ITANIUM_COMP_REQUIRES:
      if (!c->u.pair.left || c->u.pair.left->kind != ITANIUM_COMP_TYPED_NAME) break;
      trailing_requires = c->u.pair.right;
      print(c->u.pair.left);
      trailing_requires = nullptr;
      return;
    case ITANIUM_COMP_CONSTRAINED_AUTO:
      print(c->u.counted.left);
      put(c->u.counted.number ? " decltype(auto)" : " auto");
      return;
    default:
      if (special_name(c) || expression(c)) return;
      if (is_declarator(c)) {
        print(c);
        return;
      }
      break;
  }
  fail();
}

// The printing work is bounded by the output: a few steps per character.
char *print_tree(int options, const comp *root, size_t estimate, size_t max_output) {
  try {
    printer pr;
    pr.options = options;
    pr.max_output = max_output;
    pr.max_steps = 4L * static_cast<long>(max_output);
    if (estimate > max_output) estimate = max_output;
    pr.out.reserve(estimate);
    pr.print(root);
    if (pr.failed) return nullptr;
    char *result = static_cast<char *>(checked_malloc(pr.out.size() + 1));
    memcpy(result, pr.out.c_str(), pr.out.size() + 1);
    return result;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace itanium_demangling
