// The Itanium-ABI demangler's printer: writes a component tree as C++ (or
// Java) text.  Substitutions make the tree a graph whose expansion can be
// exponential, so the printer bounds its depth, its output and the nodes it
// visits.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "support/demangle.h"
#include "support/demangle_itanium_internal.h"
#include "support/libsupport.h"

namespace itanium_demangling {

namespace {

struct printer {
  int options;
  size_t max_output = ITANIUM_MAX_OUTPUT;
  long max_steps = 4L * ITANIUM_MAX_OUTPUT;
  std::string out;
  bool failed = false;
  long steps = 0;
  int depth = 0;

  struct frame {
    const comp *tmpl;
    const frame *next;
  };
  const frame *templates = nullptr;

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

  void print(const comp *c);
  void plain(const comp *c);
  bool left(const comp *c);
  void right(const comp *c);
  bool left_open(const comp *c);
  void function_right(const comp *f, const comp *qualifiers);
  void this_qualifiers(const comp *outer, const comp *inner);
  void name_text(const comp *c);
  void typed_name(const comp *c);
  void list(const comp *c, int kind, bool void_is_empty);
  void template_param(const comp *c);
  void operator_text(const comp *op);
  void literal(const comp *c);
};

bool is_declarator(const comp *c) {
  switch (c->kind) {
    case ITANIUM_COMP_POINTER:
    case ITANIUM_COMP_REFERENCE:
    case ITANIUM_COMP_PTRMEM_TYPE:
    case ITANIUM_COMP_RESTRICT:
    case ITANIUM_COMP_VOLATILE:
    case ITANIUM_COMP_CONST:
    case ITANIUM_COMP_RESTRICT_THIS:
    case ITANIUM_COMP_VOLATILE_THIS:
    case ITANIUM_COMP_CONST_THIS:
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

const comp *strip_cv(const comp *c) {
  for (int n = 0; is_cv(c) && n < ITANIUM_MAX_PRINT_DEPTH; ++n) c = c->u.pair.left;
  return c;
}

bool is_function(const comp *c) { return c && c->kind == ITANIUM_COMP_FUNCTION_TYPE; }

// A pointer, reference or member pointer to a function or an array puts
// its declarator in parentheses: void (*)(int), int (&) [4].
bool needs_parens(const comp *pointee) {
  const comp *s = strip_cv(pointee);
  return s && (s->kind == ITANIUM_COMP_FUNCTION_TYPE || s->kind == ITANIUM_COMP_ARRAY_TYPE);
}

const char *qualifier_text(const comp *c) {
  switch (c->kind) {
    case ITANIUM_COMP_RESTRICT:
    case ITANIUM_COMP_RESTRICT_THIS:
      return " restrict";
    case ITANIUM_COMP_VOLATILE:
    case ITANIUM_COMP_VOLATILE_THIS:
      return " volatile";
    default:
      return " const";
  }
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
  const comp *s = strip_cv(c);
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
    case ITANIUM_COMP_POINTER:
    case ITANIUM_COMP_REFERENCE: {
      const comp *t = c->u.pair.left;
      if (c->kind == ITANIUM_COMP_POINTER && java()) return left(t);
      bool open = left(t);
      if (needs_parens(t)) {
        put(open ? "(" : " (");
        open = true;
      }
      put(c->kind == ITANIUM_COMP_POINTER ? '*' : '&');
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
    case ITANIUM_COMP_CONST_THIS: {
      // Qualifiers of a function type belong after its parameter list.
      if (is_function(strip_cv(c))) return left(c->u.pair.left);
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
    case ITANIUM_COMP_POINTER:
    case ITANIUM_COMP_REFERENCE:
      if (c->kind == ITANIUM_COMP_POINTER && java()) return left_open(c->u.pair.left);
      return needs_parens(c->u.pair.left) || left_open(c->u.pair.left);
    case ITANIUM_COMP_PTRMEM_TYPE:
      return needs_parens(c->u.pair.right) || left_open(c->u.pair.right);
    case ITANIUM_COMP_RESTRICT:
    case ITANIUM_COMP_VOLATILE:
    case ITANIUM_COMP_CONST:
    case ITANIUM_COMP_RESTRICT_THIS:
    case ITANIUM_COMP_VOLATILE_THIS:
    case ITANIUM_COMP_CONST_THIS:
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
    case ITANIUM_COMP_POINTER:
    case ITANIUM_COMP_REFERENCE:
      if (!(c->kind == ITANIUM_COMP_POINTER && java()) && needs_parens(c->u.pair.left)) put(')');
      right(c->u.pair.left);
      return;
    case ITANIUM_COMP_PTRMEM_TYPE:
      if (needs_parens(c->u.pair.right)) put(')');
      right(c->u.pair.right);
      return;
    case ITANIUM_COMP_RESTRICT:
    case ITANIUM_COMP_VOLATILE:
    case ITANIUM_COMP_CONST:
    case ITANIUM_COMP_RESTRICT_THIS:
    case ITANIUM_COMP_VOLATILE_THIS:
    case ITANIUM_COMP_CONST_THIS: {
      const comp *f = strip_cv(c);
      if (is_function(f))
        function_right(f, c);
      else
        right(c->u.pair.left);
      return;
    }
    case ITANIUM_COMP_VENDOR_TYPE_QUAL:
    case ITANIUM_COMP_COMPLEX:
    case ITANIUM_COMP_IMAGINARY:
      right(c->u.pair.left);
      return;
    case ITANIUM_COMP_FUNCTION_TYPE:
      function_right(c, c);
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

// Qualifier nodes from outer down to (not including) inner, printed
// innermost first.
void printer::this_qualifiers(const comp *outer, const comp *inner) {
  guard g(*this);
  if (!g.ok || !outer || outer == inner || !is_cv(outer)) return;
  this_qualifiers(outer->u.pair.left, inner);
  put(qualifier_text(outer));
}

void printer::function_right(const comp *f, const comp *qualifiers) {
  put('(');
  list(f->u.pair.right, ITANIUM_COMP_ARGLIST, true);
  put(')');
  this_qualifiers(qualifiers, f);
  if (f->u.pair.left) right(f->u.pair.left);
}

void printer::list(const comp *c, int kind, bool void_is_empty) {
  if (void_is_empty && c && c->kind == kind && !c->u.pair.right && c->u.pair.left &&
      c->u.pair.left->kind == ITANIUM_COMP_BUILTIN_TYPE &&
      c->u.pair.left->u.builtin->literal_class == ITANIUM_PRINT_VOID)
    return;
  bool first = true;
  for (int n = 0; c; c = c->u.pair.right, ++n) {
    if (c->kind != kind || n > 4 * ITANIUM_MAX_OUTPUT) {
      fail();
      return;
    }
    if (!first) put(", ");
    first = false;
    print(c->u.pair.left);
    if (failed) return;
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
    list(type->u.pair.right, ITANIUM_COMP_ARGLIST, true);
    put(')');
    this_qualifiers(name, base);
    if (entity) this_qualifiers(entity, entity_base);
  }
  if (ret) right(ret);
  templates = saved;
}

void printer::template_param(const comp *c) {
  const frame *f = templates;
  if (!f) {
    fail();
    return;
  }
  const comp *args = f->tmpl->u.pair.right;
  for (long i = c->u.number; args && i > 0; --i) {
    if (!spend(1)) return;
    args = args->u.pair.right;
  }
  if (!args || args->kind != ITANIUM_COMP_TEMPLATE_ARGLIST) {
    fail();
    return;
  }
  // The argument itself is read in the scope around that template.
  templates = f->next;
  print(args->u.pair.left);
  templates = f;
}

void printer::operator_text(const comp *op) {
  if (op->kind == ITANIUM_COMP_OPERATOR)
    put(op->u.op->name, op->u.op->name_length);
  else if (op->kind == ITANIUM_COMP_EXTENDED_OPERATOR)
    print(op->u.extended.name);
  else if (op->kind == ITANIUM_COMP_CAST) {
    put('(');
    print(op->u.pair.left);
    put(')');
  } else {
    fail();
  }
}

void printer::literal(const comp *c) {
  const comp *type = c->u.pair.left;
  const comp *value = c->u.pair.right;
  if (!type || !value || value->kind != ITANIUM_COMP_NAME) {
    fail();
    return;
  }
  bool negative = c->kind == ITANIUM_COMP_LITERAL_NEG;
  std::string_view digits(value->u.name.text, value->u.name.length);
  if (type->kind == ITANIUM_COMP_BUILTIN_TYPE) {
    const char *suffix = nullptr;
    switch (type->u.builtin->literal_class) {
      case ITANIUM_PRINT_INT: suffix = ""; break;
      case ITANIUM_PRINT_UNSIGNED: suffix = "u"; break;
      case ITANIUM_PRINT_LONG: suffix = "l"; break;
      case ITANIUM_PRINT_UNSIGNED_LONG: suffix = "ul"; break;
      case ITANIUM_PRINT_LONG_LONG: suffix = "ll"; break;
      case ITANIUM_PRINT_UNSIGNED_LONG_LONG: suffix = "ull"; break;
      case ITANIUM_PRINT_BOOL:
        if (!negative && digits == "0") {
          put("false");
          return;
        }
        if (!negative && digits == "1") {
          put("true");
          return;
        }
        break;
      default:
        break;
    }
    if (suffix) {
      if (negative) put('-');
      put(digits.data(), digits.size());
      put(suffix);
      return;
    }
  }
  put('(');
  print(type);
  put(')');
  if (negative) put('-');
  put(digits.data(), digits.size());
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
    case ITANIUM_COMP_VTABLE:
    case ITANIUM_COMP_VTT:
    case ITANIUM_COMP_TYPEINFO:
    case ITANIUM_COMP_TYPEINFO_NAME:
    case ITANIUM_COMP_TYPEINFO_FN:
    case ITANIUM_COMP_THUNK:
    case ITANIUM_COMP_VIRTUAL_THUNK:
    case ITANIUM_COMP_COVARIANT_THUNK:
    case ITANIUM_COMP_JAVA_CLASS:
    case ITANIUM_COMP_GUARD:
    case ITANIUM_COMP_REFTEMP:
    case ITANIUM_COMP_HIDDEN_ALIAS: {
      static const char *const prefixes[] = {
          "vtable for ",          "VTT for ",
          nullptr,                "typeinfo for ",
          "typeinfo name for ",   "typeinfo fn for ",
          "non-virtual thunk to ", "virtual thunk to ",
          "covariant return thunk to ", "java Class for ",
          "guard variable for ",  "reference temporary for ",
          "hidden alias for ",
      };
      put(prefixes[c->kind - ITANIUM_COMP_VTABLE]);
      print(c->u.pair.left);
      return;
    }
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
    case ITANIUM_COMP_UNARY: {
      const comp *op = c->u.pair.left;
      if (!op) break;
      operator_text(op);
      put('(');
      print(c->u.pair.right);
      put(')');
      return;
    }
    case ITANIUM_COMP_BINARY: {
      const comp *op = c->u.pair.left;
      const comp *args = c->u.pair.right;
      if (!op || !args || args->kind != ITANIUM_COMP_BINARY_ARGS) break;
      // A '>' inside template arguments would end them.
      bool greater = op->kind == ITANIUM_COMP_OPERATOR && strcmp(op->u.op->name, ">") == 0;
      if (greater) put('(');
      put('(');
      print(args->u.pair.left);
      put(") ");
      operator_text(op);
      put(" (");
      print(args->u.pair.right);
      put(')');
      if (greater) put(')');
      return;
    }
    case ITANIUM_COMP_TRINARY: {
      const comp *op = c->u.pair.left;
      const comp *arg1 = c->u.pair.right;
      if (!op || !arg1 || arg1->kind != ITANIUM_COMP_TRINARY_ARG1) break;
      const comp *arg2 = arg1->u.pair.right;
      if (!arg2 || arg2->kind != ITANIUM_COMP_TRINARY_ARG2) break;
      put('(');
      print(arg1->u.pair.left);
      put(") ");
      operator_text(op);
      put(" (");
      print(arg2->u.pair.left);
      put(") : (");
      print(arg2->u.pair.right);
      put(')');
      return;
    }
    case ITANIUM_COMP_LITERAL:
    case ITANIUM_COMP_LITERAL_NEG:
      literal(c);
      return;
    default:
      if (is_declarator(c)) {
        print(c);
        return;
      }
      break;
  }
  fail();
}

}  // namespace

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
