// The Itanium-ABI demangler's parser, names: recursive descent over the
// mangling grammar, building the component tree in a block sized by the
// name.  Its depth and its work are bounded, and so are the components and
// substitutions it makes.  Types are read by demangle_itanium_parse_types.cpp,
// expressions and literals by demangle_itanium_parse_expr.cpp.
#include <cstdlib>
#include <cstring>

#include "support/demangle.h"
#include "support/demangle_itanium_internal.h"
#include "support/support.h"

namespace itanium_demangling {

namespace {

const itanium_operator_info *search_operators(const itanium_operator_info *table, int count, char c1,
                                              char c2) {
  int lo = 0, hi = count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    const char *code = table[mid].code;
    if (code[0] == c1 && code[1] == c2) return &table[mid];
    if (code[0] < c1 || (code[0] == c1 && code[1] < c2))
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

}  // namespace

const itanium_operator_info *find_operator(char c1, char c2) {
  if (const itanium_operator_info *info = search_operators(itanium_operators, itanium_operator_count, c1, c2))
    return info;
  return search_operators(itanium_later_operators, itanium_later_operator_count, c1, c2);
}

comp *parser::source_name() {
  long length = number();
  if (length <= 0 || length > end - p) return nullptr;
  const char *text = p;
  p += length;
  if (length >= 10 && memcmp(text, "_GLOBAL_", 8) == 0 &&
      (text[8] == '.' || text[8] == '_' || text[8] == '$') && text[9] == 'N') {
    static const char anonymous[] = "(anonymous namespace)";
    return make_name(anonymous, sizeof anonymous - 1);
  }
  return make_name(text, static_cast<int>(length));
}

comp *parser::operator_name() {
  char c1 = peek(), c2 = peek(1);
  if (c1 == 'v' && ISDIGIT(c2)) {
    p += 2;
    comp *n = source_name();
    if (!n) return nullptr;
    comp *c = make(ITANIUM_COMP_EXTENDED_OPERATOR);
    if (!c) return nullptr;
    c->u.extended.args = c2 - '0';
    c->u.extended.name = n;
    return c;
  }
  if (c1 == 'c' && c2 == 'v') {
    p += 2;
    // In "cv T_ I...E" the arguments belong to the conversion operator
    // template, not to the parameter.
    comp *t;
    if (peek() == 'T' && peek(1) != 's' && peek(1) != 'u' && peek(1) != 'e') {
      t = template_param();
      if (t && !add_substitution(t)) return nullptr;
    } else {
      t = type();
    }
    if (!t) return nullptr;
    return make_pair(ITANIUM_COMP_CAST, t, nullptr);
  }
  if (c1 == 'l' && c2 == 'i') {
    p += 2;
    comp *n = source_name();
    if (!n) return nullptr;
    return make_pair(ITANIUM_COMP_LITERAL_OPERATOR, n, nullptr);
  }
  const itanium_operator_info *info = search_operators(itanium_operators, itanium_operator_count, c1, c2);
  // Of the later operators only these two name functions.
  if (!info && ((c1 == 's' && c2 == 's') || (c1 == 'a' && c2 == 'w')))
    info = search_operators(itanium_later_operators, itanium_later_operator_count, c1, c2);
  if (!info) return nullptr;
  p += 2;
  comp *c = make(ITANIUM_COMP_OPERATOR);
  if (!c) return nullptr;
  c->u.op = info;
  return c;
}

// The class name that a constructor or destructor after this prefix
// carries: the last plain name of the prefix, without template arguments
// or ABI tags.  A lambda or an unnamed type is its own name.
static comp *class_name_of(parser &ps, comp *prefix, int depth = 0) {
  if (!prefix || depth > ITANIUM_MAX_PARSE_DEPTH) return nullptr;
  switch (prefix->kind) {
    case ITANIUM_COMP_NAME:
    case ITANIUM_COMP_LAMBDA:
    case ITANIUM_COMP_UNNAMED_TYPE:
      return prefix;
    case ITANIUM_COMP_TEMPLATE:
    case ITANIUM_COMP_ABI_TAG:
    case ITANIUM_COMP_MODULE_ENTITY:
      return class_name_of(ps, prefix->u.pair.left, depth + 1);
    case ITANIUM_COMP_QUAL_NAME:
    case ITANIUM_COMP_LOCAL_NAME:
      return class_name_of(ps, prefix->u.pair.right, depth + 1);
    case ITANIUM_COMP_SUB_STD:
      for (const standard_sub &s : standard_subs) {
        if (s.class_name && (prefix->u.name.text == s.short_text || prefix->u.name.text == s.full_text))
          return ps.make_name(s.class_name, static_cast<int>(strlen(s.class_name)));
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// C1 to C5 (complete, base, allocating, and the compiler's unified and
// comdat forms), CI1 to CI5 with the base whose constructor is inherited,
// D0 to D2, D4 and D5.
comp *parser::constructor_or_destructor(comp *prefix) {
  char c1 = peek(), c2 = peek(1);
  int kind;
  bool inheriting = false;
  if (c1 == 'C' && c2 >= '1' && c2 <= '5') {
    kind = ITANIUM_COMP_CTOR;
  } else if (c1 == 'C' && c2 == 'I' && peek(2) >= '1' && peek(2) <= '5') {
    kind = ITANIUM_COMP_CTOR;
    inheriting = true;
    ++p;
    c2 = peek(1);
  } else if (c1 == 'D' && ((c2 >= '0' && c2 <= '2') || c2 == '4' || c2 == '5')) {
    kind = ITANIUM_COMP_DTOR;
  } else {
    return nullptr;
  }
  p += 2;
  // The inherited constructor's class prints nowhere; it is read for its
  // substitutions.
  if (inheriting && !type()) return nullptr;
  comp *n = class_name_of(*this, prefix);
  if (!n) return nullptr;
  comp *c = make(kind);
  if (!c) return nullptr;
  c->u.structor.kind = c2 - '0';
  c->u.structor.name = n;
  return c;
}

comp *parser::abi_tags(comp *n) {
  while (n && peek() == 'B') {
    ++p;
    comp *tag = source_name();
    if (!tag) return nullptr;
    n = make_pair(ITANIUM_COMP_ABI_TAG, n, tag);
  }
  return n;
}

comp *parser::unqualified_name(comp *prefix) {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  char c = peek();
  comp *n = nullptr;
  if (c == 'W') {
    // The module an entity is attached to: W name, W P name for a
    // partition; every module name so far is a substitution candidate.
    comp *module = nullptr;
    while (eat('W')) {
      bool partition = eat('P');
      comp *part = source_name();
      if (!part) return nullptr;
      module = make_counted(ITANIUM_COMP_MODULE_NAME, module, part, partition);
      if (!add_substitution(module)) return nullptr;
    }
    comp *entity = unqualified_name(prefix);
    if (!entity) return nullptr;
    return make_pair(ITANIUM_COMP_MODULE_ENTITY, entity, module);
  }
  if (c == 'L') {
    // Internal linkage, a mark of the compiler's own: the name is the same.
    ++p;
    n = source_name();
    if (n && !discriminator()) return nullptr;
  } else if (ISDIGIT(c)) {
    n = source_name();
  } else if (c == 'F' && ISDIGIT(peek(1))) {
    // A friend declared in a class (and constrained): the name is the same.
    ++p;
    n = source_name();
  } else if (ISLOWER(c)) {
    n = operator_name();
  } else if (c == 'D' && peek(1) == 'C') {
    n = structured_binding();
  } else if (c == 'C' || c == 'D') {
    n = constructor_or_destructor(prefix);
  } else if (c == 'U' && peek(1) == 'l') {
    n = closure_type();
  } else if (c == 'U' && peek(1) == 't') {
    n = unnamed_type();
  }
  return abi_tags(n);
}

// Ul <lambda signature> E [<number>] _: a closure type.  The signature may
// declare template parameters first; its template parameters are the
// lambda's own.
comp *parser::closure_type() {
  depth_guard guard(*this);
  if (!guard.ok || !eat2('U', 'l')) return nullptr;
  bool saved_in = in_lambda;
  comp *saved_decls = lambda_decls;
  int saved_count = lambda_decl_count;
  int saved_type = lambda_type_decls, saved_value = lambda_value_decls, saved_template = lambda_template_decls;
  in_lambda = true;
  lambda_decls = nullptr;
  lambda_decl_count = lambda_type_decls = lambda_value_decls = lambda_template_decls = 0;

  comp *result = nullptr;
  comp *decls = nullptr;
  comp **decl_tail = &decls;
  comp *params = nullptr;
  comp **param_tail = &params;
  bool ok = true;
  while (ok && peek() == 'T' && peek(1) != '\0' && strchr("ynpt", peek(1))) {
    comp *d = template_param_decl();
    comp *link = d ? make_pair(ITANIUM_COMP_TEMPLATE_ARGLIST, d, nullptr) : nullptr;
    if (!link) {
      ok = false;
      break;
    }
    *decl_tail = link;
    decl_tail = &link->u.pair.right;
    lambda_decls = decls;
    ++lambda_decl_count;
  }
  // The requires clause of the template parameters is read, not printed.
  if (ok && eat('Q') && !expression()) ok = false;
  while (ok && peek() != 'E') {
    comp *t = p < end ? type() : nullptr;
    comp *link = t ? make_pair(ITANIUM_COMP_ARGLIST, t, nullptr) : nullptr;
    if (!link) {
      ok = false;
      break;
    }
    *param_tail = link;
    param_tail = &link->u.pair.right;
  }
  if (ok && params && eat('E')) {
    long index = optional_number_and_underscore();
    if (index >= 0) result = make_counted(ITANIUM_COMP_LAMBDA, decls, params, index);
  }
  in_lambda = saved_in;
  lambda_decls = saved_decls;
  lambda_decl_count = saved_count;
  lambda_type_decls = saved_type, lambda_value_decls = saved_value, lambda_template_decls = saved_template;
  return result;
}

// Ty, Tn <type>, Tt <declaration>* E, Tp <declaration>: a template
// parameter that a lambda declares.  Each kind is numbered on its own, as
// the printed names $T, $T0, ... and $N, $TT follow that count.
comp *parser::template_param_decl() {
  depth_guard guard(*this);
  if (!guard.ok || !eat('T')) return nullptr;
  char c = peek();
  ++p;
  switch (c) {
    case 'y':
      return make_counted(ITANIUM_COMP_TYPE_PARAM_DECL, nullptr, nullptr, lambda_type_decls++);
    case 'n': {
      comp *t = type();
      if (!t) return nullptr;
      return make_counted(ITANIUM_COMP_VALUE_PARAM_DECL, t, nullptr, lambda_value_decls++);
    }
    case 't': {
      // The template's own parameters are named apart from the lambda's.
      int saved_type = lambda_type_decls, saved_value = lambda_value_decls,
          saved_template = lambda_template_decls;
      lambda_type_decls = lambda_value_decls = lambda_template_decls = 0;
      comp *inner = nullptr;
      comp **tail = &inner;
      bool ok = true;
      while (ok && !eat('E')) {
        comp *d = p < end ? template_param_decl() : nullptr;
        comp *link = d ? make_pair(ITANIUM_COMP_TEMPLATE_ARGLIST, d, nullptr) : nullptr;
        if (!link) ok = false;
        else {
          *tail = link;
          tail = &link->u.pair.right;
        }
      }
      lambda_type_decls = saved_type, lambda_value_decls = saved_value;
      lambda_template_decls = saved_template;
      if (!ok) return nullptr;
      return make_counted(ITANIUM_COMP_TEMPLATE_TEMPLATE_DECL, inner, nullptr, lambda_template_decls++);
    }
    case 'p': {
      comp *d = template_param_decl();
      if (!d) return nullptr;
      return make_pair(ITANIUM_COMP_PACK_PARAM_DECL, d, nullptr);
    }
    default:
      return nullptr;
  }
}

// Ut [<number>] _: an unnamed class or enumeration.
comp *parser::unnamed_type() {
  if (!eat2('U', 't')) return nullptr;
  long index = optional_number_and_underscore();
  if (index < 0) return nullptr;
  return make_counted(ITANIUM_COMP_UNNAMED_TYPE, nullptr, nullptr, index);
}

// DC <source-name>+ E: the names a structured binding declares.
comp *parser::structured_binding() {
  if (!eat2('D', 'C')) return nullptr;
  comp *head = nullptr;
  comp **tail = &head;
  while (!eat('E')) {
    comp *n = source_name();
    comp *link = n ? make_pair(ITANIUM_COMP_ARGLIST, n, nullptr) : nullptr;
    if (!link) return nullptr;
    *tail = link;
    tail = &link->u.pair.right;
  }
  if (!head) return nullptr;
  return make_pair(ITANIUM_COMP_STRUCTURED_BINDING, head, nullptr);
}

comp *parser::nested_name() {
  depth_guard guard(*this);
  if (!guard.ok || !eat('N')) return nullptr;
  // H: the function's first parameter is its object ("this A&").
  bool explicit_object = eat('H');
  bool restrict_q = false, volatile_q = false, const_q = false;
  int ref_kind = 0;
  if (!explicit_object) {
    restrict_q = eat('r'), volatile_q = eat('V'), const_q = eat('K');
    if (eat('R'))
      ref_kind = ITANIUM_COMP_LVALUE_REF_THIS;
    else if (eat('O'))
      ref_kind = ITANIUM_COMP_RVALUE_REF_THIS;
  }
  comp *prefix = nullptr;
  while (!eat('E')) {
    char c = peek();
    comp *next;
    bool candidate = true;
    if (c == '\0') return nullptr;
    if (c == 'S') {
      if (prefix) return nullptr;
      next = substitution();
      // "St" is no candidate of its own, nor is a name already in the table.
      candidate = false;
    } else if (c == 'T') {
      if (prefix) return nullptr;
      next = template_param();
    } else if (c == 'D' && (peek(1) == 't' || peek(1) == 'T')) {
      if (prefix) return nullptr;
      next = decltype_();
    } else if (c == 'I') {
      if (!prefix) return nullptr;
      comp *args = template_args();
      if (!args) return nullptr;
      next = make_pair(ITANIUM_COMP_TEMPLATE, prefix, args);
      prefix = nullptr;
    } else if (c == 'M') {
      // After a data member's name: what follows is named in its
      // initialiser.  The prefix is a candidate already.
      if (!prefix) return nullptr;
      ++p;
      continue;
    } else {
      comp *u = unqualified_name(prefix);
      if (!u) return nullptr;
      next = prefix ? make_pair(ITANIUM_COMP_QUAL_NAME, prefix, u) : u;
      prefix = nullptr;
    }
    if (!next) return nullptr;
    prefix = next;
    if (candidate && peek() != 'E' && !add_substitution(prefix)) return nullptr;
  }
  if (!prefix) return nullptr;
  // The qualifiers of a member function apply to 'this'.
  if (const_q) prefix = make_pair(ITANIUM_COMP_CONST_THIS, prefix, nullptr);
  if (volatile_q && prefix) prefix = make_pair(ITANIUM_COMP_VOLATILE_THIS, prefix, nullptr);
  if (restrict_q && prefix) prefix = make_pair(ITANIUM_COMP_RESTRICT_THIS, prefix, nullptr);
  if (ref_kind && prefix) prefix = make_pair(ref_kind, prefix, nullptr);
  if (explicit_object && prefix) prefix = make_pair(ITANIUM_COMP_EXPLICIT_OBJECT, prefix, nullptr);
  return prefix;
}

// _ <digit>, __ <number> _; a '_' without digits after it is not one (it
// ends the name of a reference temporary).
bool parser::discriminator() {
  if (peek() != '_') return true;
  if (peek(1) == '_') {
    if (!ISDIGIT(peek(2))) return true;
    p += 2;
    return number() >= 0 && eat('_');
  }
  if (!ISDIGIT(peek(1))) return true;
  ++p;
  return number() >= 0;
}

comp *parser::local_name() {
  depth_guard guard(*this);
  if (!guard.ok || !eat('Z')) return nullptr;
  comp *function = encoding(false);
  if (!function || !eat('E')) return nullptr;
  comp *entity;
  if (eat('s')) {
    static const char literal[] = "string literal";
    entity = make_name(literal, sizeof literal - 1);
  } else if (eat('d')) {
    // A name in a default argument: the argument is counted from the last.
    long index = optional_number_and_underscore();
    if (index < 0) return nullptr;
    function = make_counted(ITANIUM_COMP_DEFAULT_ARG, function, nullptr, index);
    if (!function) return nullptr;
    entity = name();
    if (!entity) return nullptr;
    return make_pair(ITANIUM_COMP_LOCAL_NAME, function, entity);
  } else {
    entity = name();
  }
  if (!entity || !discriminator()) return nullptr;
  return make_pair(ITANIUM_COMP_LOCAL_NAME, function, entity);
}

comp *parser::name() {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  char c = peek();
  if (c == 'N') return nested_name();
  if (c == 'Z') return local_name();
  comp *n;
  if (c == 'S') {
    if (peek(1) == 't') {
      p += 2;
      comp *std_node = make(ITANIUM_COMP_SUB_STD);
      if (!std_node) return nullptr;
      std_node->u.name.text = standard_subs[0].short_text;
      std_node->u.name.length = 3;
      comp *u = unqualified_name(std_node);
      if (!u) return nullptr;
      n = make_pair(ITANIUM_COMP_QUAL_NAME, std_node, u);
      if (!n) return nullptr;
      if (peek() != 'I') return n;
      if (!add_substitution(n)) return nullptr;
    } else {
      n = substitution();
      if (!n || peek() != 'I') return n;
    }
  } else {
    n = unqualified_name(nullptr);
    if (!n || peek() != 'I') return n;
    if (!add_substitution(n)) return nullptr;
  }
  comp *args = template_args();
  if (!args) return nullptr;
  return make_pair(ITANIUM_COMP_TEMPLATE, n, args);
}

comp *parser::substitution() {
  if (!eat('S')) return nullptr;
  char c = peek();
  if (c == '_' || ISDIGIT(c) || ISUPPER(c)) {
    long id = 0;
    if (c != '_') {
      long value = 0;
      while (ISDIGIT(peek()) || ISUPPER(peek())) {
        char d = *p++;
        value = value * 36 + (ISDIGIT(d) ? d - '0' : d - 'A' + 10);
        if (value > 100000000L) return nullptr;
      }
      id = value + 1;
    }
    if (!eat('_') || id >= sub_count) return nullptr;
    ++expanded;
    return subs[id];
  }
  for (const standard_sub &s : standard_subs) {
    if (s.code != c) continue;
    ++p;
    char next = peek();
    bool full = (options & DMGL_VERBOSE) || next == 'C' || next == 'D';
    const char *text = full ? s.full_text : s.short_text;
    comp *node = make(ITANIUM_COMP_SUB_STD);
    if (!node) return nullptr;
    node->u.name.text = text;
    node->u.name.length = static_cast<int>(strlen(text));
    expansion += node->u.name.length;
    return node;
  }
  return nullptr;
}

// T_ or T <number> _.  Inside a lambda's signature it names one of the
// lambda's own parameters: a declared one, or the invented parameter of an
// "auto" in its parameter list.
comp *parser::template_param() {
  if (!eat('T')) return nullptr;
  long index = 0;
  if (!eat('_')) {
    long n = number();
    if (n < 0 || !eat('_')) return nullptr;
    index = n + 1;
  }
  if (in_lambda) {
    comp *decl = nullptr;
    comp *d = lambda_decls;
    for (long i = 0; d && i < index && i < lambda_decl_count; ++i) d = d->u.pair.right;
    if (d && index < lambda_decl_count) decl = d->u.pair.left;
    return make_counted(ITANIUM_COMP_LAMBDA_PARAM, decl, nullptr, index);
  }
  comp *c = make(ITANIUM_COMP_TEMPLATE_PARAM);
  if (!c) return nullptr;
  c->u.number = index;
  return c;
}

comp *parser::template_args() {
  depth_guard guard(*this);
  if (!guard.ok || !eat('I')) return nullptr;
  comp *head = nullptr;
  comp **tail = &head;
  while (!eat('E')) {
    if (p >= end) return nullptr;
    if (eat('Q')) {
      // The template's requires clause: read, not printed.
      if (!expression() || peek() != 'E') return nullptr;
      continue;
    }
    comp *arg = template_arg();
    if (!arg) return nullptr;
    comp *link = make_pair(ITANIUM_COMP_TEMPLATE_ARGLIST, arg, nullptr);
    if (!link) return nullptr;
    *tail = link;
    tail = &link->u.pair.right;
  }
  return head;
}

comp *parser::template_arg() {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  char c = peek();
  if (c == 'X') {
    ++p;
    comp *e = expression();
    if (!e || !eat('E')) return nullptr;
    return e;
  }
  if (c == 'L') return expr_primary();
  if (c == 'J') {
    // An argument pack: its arguments, possibly none.
    ++p;
    comp *head = nullptr;
    comp **tail = &head;
    while (!eat('E')) {
      if (p >= end) return nullptr;
      comp *arg = template_arg();
      comp *link = arg ? make_pair(ITANIUM_COMP_TEMPLATE_ARGLIST, arg, nullptr) : nullptr;
      if (!link) return nullptr;
      *tail = link;
      tail = &link->u.pair.right;
    }
    return make_pair(ITANIUM_COMP_ARGUMENT_PACK, head, nullptr);
  }
  return type();
}

// ---------------------------------------------------------- special names

bool parser::call_offset(char kind) {
  if (kind == 0) {
    kind = peek();
    if (kind != 'h' && kind != 'v') return false;
    ++p;
  }
  if (kind == 'h') return signed_number() && eat('_');
  if (kind == 'v') return signed_number() && eat('_') && signed_number() && eat('_');
  return false;
}

comp *parser::special_name() {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  char c1 = peek(), c2 = peek(1);
  if (c1 == 'T') {
    p += 2;
    int kind;
    switch (c2) {
      case 'V': kind = ITANIUM_COMP_VTABLE; break;
      case 'T': kind = ITANIUM_COMP_VTT; break;
      case 'I': kind = ITANIUM_COMP_TYPEINFO; break;
      case 'S': kind = ITANIUM_COMP_TYPEINFO_NAME; break;
      case 'F': kind = ITANIUM_COMP_TYPEINFO_FN; break;
      case 'J': kind = ITANIUM_COMP_JAVA_CLASS; break;
      case 'h':
      case 'v': {
        if (!call_offset(c2)) return nullptr;
        comp *e = encoding(false);
        if (!e) return nullptr;
        return make_pair(c2 == 'h' ? ITANIUM_COMP_THUNK : ITANIUM_COMP_VIRTUAL_THUNK, e, nullptr);
      }
      case 'c': {
        if (!call_offset(0) || !call_offset(0)) return nullptr;
        comp *e = encoding(false);
        if (!e) return nullptr;
        return make_pair(ITANIUM_COMP_COVARIANT_THUNK, e, nullptr);
      }
      case 'C': {
        comp *derived = type();
        if (!derived) return nullptr;
        if (number() < 0 || !eat('_')) return nullptr;
        comp *base = type();
        if (!base) return nullptr;
        return make_pair(ITANIUM_COMP_CONSTRUCTION_VTABLE, derived, base);
      }
      case 'W':
      case 'H': {
        comp *n = name();
        if (!n) return nullptr;
        return make_pair(c2 == 'W' ? ITANIUM_COMP_TLS_WRAPPER : ITANIUM_COMP_TLS_INIT, n, nullptr);
      }
      case 'A': {
        comp *arg = template_arg();
        if (!arg) return nullptr;
        return make_pair(ITANIUM_COMP_TEMPLATE_PARAM_OBJECT, arg, nullptr);
      }
      default:
        return nullptr;
    }
    comp *t = type();
    if (!t) return nullptr;
    return make_pair(kind, t, nullptr);
  }
  if (c1 == 'G') {
    p += 2;
    switch (c2) {
      case 'V': {
        comp *n = name();
        if (!n) return nullptr;
        return make_pair(ITANIUM_COMP_GUARD, n, nullptr);
      }
      case 'R': {
        comp *n = name();
        if (!n) return nullptr;
        // The temporaries of one name are numbered by a sequence id and '_'
        // (older compilers wrote neither).
        if (ISDIGIT(peek()) || ISUPPER(peek()) || peek() == '_') {
          while (ISDIGIT(peek()) || ISUPPER(peek())) ++p;
          if (!eat('_')) return nullptr;
        }
        return make_pair(ITANIUM_COMP_REFTEMP, n, nullptr);
      }
      case 'A': {
        comp *e = encoding(false);
        if (!e) return nullptr;
        return make_pair(ITANIUM_COMP_HIDDEN_ALIAS, e, nullptr);
      }
      case 'T': {
        char which = peek();
        if (which != 't' && which != 'n') return nullptr;
        ++p;
        comp *e = encoding(false);
        if (!e) return nullptr;
        return make_pair(which == 't' ? ITANIUM_COMP_TRANSACTION_CLONE : ITANIUM_COMP_NONTRANSACTION_CLONE, e,
                         nullptr);
      }
      case 'I': {
        // The initialiser of a module: its name, W parts as in a name.
        comp *module = nullptr;
        while (eat('W')) {
          bool partition = eat('P');
          comp *part = source_name();
          if (!part) return nullptr;
          module = make_counted(ITANIUM_COMP_MODULE_NAME, module, part, partition);
          if (!module) return nullptr;
        }
        if (!module) return nullptr;
        return make_pair(ITANIUM_COMP_MODULE_INIT, module, nullptr);
      }
      default:
        return nullptr;
    }
  }
  return nullptr;
}

// Whether the function named by this name mangles its return type: a
// template that is not a constructor, destructor or conversion.
static bool has_return_type(const comp *n) {
  for (int guard = 0; n && guard < ITANIUM_MAX_PARSE_DEPTH; ++guard) {
    switch (n->kind) {
      case ITANIUM_COMP_LOCAL_NAME:
        n = n->u.pair.right;
        continue;
      case ITANIUM_COMP_RESTRICT_THIS:
      case ITANIUM_COMP_VOLATILE_THIS:
      case ITANIUM_COMP_CONST_THIS:
      case ITANIUM_COMP_LVALUE_REF_THIS:
      case ITANIUM_COMP_RVALUE_REF_THIS:
      case ITANIUM_COMP_EXPLICIT_OBJECT:
        n = n->u.pair.left;
        continue;
      case ITANIUM_COMP_TEMPLATE: {
        const comp *t = n->u.pair.left;
        for (int inner = 0; t && inner < ITANIUM_MAX_PARSE_DEPTH; ++inner) {
          if (t->kind == ITANIUM_COMP_QUAL_NAME || t->kind == ITANIUM_COMP_LOCAL_NAME)
            t = t->u.pair.right;
          else if (t->kind == ITANIUM_COMP_ABI_TAG || t->kind == ITANIUM_COMP_MODULE_ENTITY)
            t = t->u.pair.left;
          else
            break;
        }
        return !(t && (t->kind == ITANIUM_COMP_CTOR || t->kind == ITANIUM_COMP_DTOR ||
                       t->kind == ITANIUM_COMP_CAST));
      }
      default:
        return false;
    }
  }
  return false;
}

comp *parser::encoding(bool top) {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  char c = peek();
  if (c == 'T' || c == 'G') return special_name();
  comp *n = name();
  if (!n) return nullptr;
  if (top && !(options & DMGL_PARAMS)) {
    // Only the name is wanted: its 'this' qualifiers and the parameter
    // types after it are left unread.
    n = strip_this(n);
    if (n->kind == ITANIUM_COMP_LOCAL_NAME) n->u.pair.right = strip_this(n->u.pair.right);
    return n;
  }
  c = peek();
  if (c == '\0' || c == 'E' || c == '.') return n;
  comp *f = bare_function_type(has_return_type(n));
  if (!f) return nullptr;
  comp *typed = make_pair(ITANIUM_COMP_TYPED_NAME, n, f);
  if (!typed || !eat('Q')) return typed;
  // A trailing requires clause.
  comp *constraint = expression();
  if (!constraint) return nullptr;
  return make_pair(ITANIUM_COMP_REQUIRES, typed, constraint);
}

// The suffixes a compiler gives the copies it makes of a function
// (".cold", ".isra.0", ".constprop.1", ...): a dot and lower-case letters or
// underscores, or a dot and digits, then any number of a dot and digits.
comp *parser::clone_suffixes(comp *root) {
  comp *suffixes = nullptr;
  comp **tail = &suffixes;
  while (root && peek() == '.' && (ISLOWER(peek(1)) || peek(1) == '_' || ISDIGIT(peek(1)))) {
    const char *start = p++;
    if (ISDIGIT(peek())) {
      while (ISDIGIT(peek())) ++p;
    } else {
      while (ISLOWER(peek()) || peek() == '_') ++p;
    }
    while (peek() == '.' && ISDIGIT(peek(1))) {
      ++p;
      while (ISDIGIT(peek())) ++p;
    }
    comp *suffix = make_name(start, static_cast<int>(p - start));
    comp *link = suffix ? make_pair(ITANIUM_COMP_ARGLIST, suffix, nullptr) : nullptr;
    if (!link) return nullptr;
    *tail = link;
    tail = &link->u.pair.right;
  }
  if (!root || !suffixes) return root;
  return make_pair(ITANIUM_COMP_CLONE, root, suffixes);
}

// Steps shared by the demangler and the tree entry: choose mangled name or
// type, parse, and insist on the whole text when parameters are wanted.
comp *parse_root(parser &ps, const char *mangled) {
  size_t length = strlen(mangled);
  if (length >= 2 && mangled[0] == '_' && mangled[1] == 'Z') {
    ps.p = mangled + 2;
    comp *root = ps.encoding(true);
    if (root && (ps.options & DMGL_PARAMS)) {
      root = ps.clone_suffixes(root);
      if (ps.p != ps.end) return nullptr;
    }
    return root;
  }
  if (ps.options & DMGL_TYPES) {
    ps.p = mangled;
    comp *root = ps.type();
    if (root && (ps.options & DMGL_PARAMS) && ps.p != ps.end) return nullptr;
    return root;
  }
  return nullptr;
}

void init_parser(parser &ps, parse_storage &storage, const char *mangled, int options) {
  size_t length = strlen(mangled);
  // Names longer than this could not print within the output limit anyway
  // once they are parsed; refusing them keeps the tables bounded too.
  if (length > static_cast<size_t>(ITANIUM_MAX_OUTPUT)) length = 0;
  ps.p = mangled;
  ps.end = mangled + strlen(mangled);
  ps.options = options;
  ps.comp_capacity = static_cast<int>(2 * length);
  ps.sub_capacity = static_cast<int>(length);
  ps.max_steps = ITANIUM_PARSE_STEPS_PER_CHARACTER * static_cast<long>(length) + ITANIUM_MIN_PARSE_STEPS;
  storage.comps = static_cast<comp *>(checked_malloc(sizeof(comp) * (2 * length + 1)));
  storage.subs = static_cast<comp **>(checked_malloc(sizeof(comp *) * (length + 1)));
  ps.comps = storage.comps;
  ps.subs = storage.subs;
}

}  // namespace itanium_demangling
