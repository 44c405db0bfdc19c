// The Itanium-ABI demangler's parser: recursive descent over the mangling
// grammar, building the component tree in a block sized by the name.  Its
// depth is bounded, and so are the components and substitutions it makes.
#include <cstdlib>
#include <cstring>

#include "support/demangle.h"
#include "support/demangle_itanium_internal.h"
#include "support/libsupport.h"

namespace itanium_demangling {

namespace {

// Built-in types are shared constant nodes: they are never substitution
// candidates and carry no text of the name.
comp builtin_nodes[26];
bool builtin_nodes_ready = false;

comp *builtin_node(int letter) {
  if (!builtin_nodes_ready) {
    for (int i = 0; i < 26; ++i) {
      builtin_nodes[i].kind = ITANIUM_COMP_BUILTIN_TYPE;
      builtin_nodes[i].u.builtin = &itanium_builtin_types[i];
    }
    builtin_nodes_ready = true;
  }
  return &builtin_nodes[letter - 'a'];
}

const itanium_operator_info *find_operator(char c1, char c2) {
  int lo = 0, hi = itanium_operator_count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    const char *code = itanium_operators[mid].code;
    if (code[0] == c1 && code[1] == c2) return &itanium_operators[mid];
    if (code[0] < c1 || (code[0] == c1 && code[1] < c2))
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}
}  // namespace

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
    if (peek() == 'T') {
      t = template_param();
      if (t && !add_substitution(t)) return nullptr;
    } else {
      t = type();
    }
    if (!t) return nullptr;
    return make_pair(ITANIUM_COMP_CAST, t, nullptr);
  }
  const itanium_operator_info *info = find_operator(c1, c2);
  if (!info) return nullptr;
  p += 2;
  comp *c = make(ITANIUM_COMP_OPERATOR);
  if (!c) return nullptr;
  c->u.op = info;
  return c;
}

// The class name that a constructor or destructor after this prefix
// carries: the last plain name of the prefix, without template arguments.
static comp *class_name_of(parser &ps, comp *prefix, int depth = 0) {
  if (!prefix || depth > ITANIUM_MAX_PARSE_DEPTH) return nullptr;
  switch (prefix->kind) {
    case ITANIUM_COMP_NAME:
      return prefix;
    case ITANIUM_COMP_TEMPLATE:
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

comp *parser::constructor_or_destructor(comp *prefix) {
  char c1 = peek(), c2 = peek(1);
  int kind;
  if (c1 == 'C' && c2 >= '1' && c2 <= '3')
    kind = ITANIUM_COMP_CTOR;
  else if (c1 == 'D' && c2 >= '0' && c2 <= '2')
    kind = ITANIUM_COMP_DTOR;
  else
    return nullptr;
  p += 2;
  comp *n = class_name_of(*this, prefix);
  if (!n) return nullptr;
  comp *c = make(kind);
  if (!c) return nullptr;
  c->u.structor.kind = c2 - '0';
  c->u.structor.name = n;
  return c;
}

comp *parser::unqualified_name(comp *prefix) {
  char c = peek();
  if (ISDIGIT(c)) return source_name();
  if (ISLOWER(c)) return operator_name();
  if (c == 'C' || c == 'D') return constructor_or_destructor(prefix);
  return nullptr;
}

comp *parser::nested_name() {
  depth_guard guard(*this);
  if (!guard.ok || !eat('N')) return nullptr;
  bool restrict_q = eat('r'), volatile_q = eat('V'), const_q = eat('K');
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
    } else if (c == 'I') {
      if (!prefix) return nullptr;
      comp *args = template_args();
      if (!args) return nullptr;
      next = make_pair(ITANIUM_COMP_TEMPLATE, prefix, args);
      prefix = nullptr;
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
  return prefix;
}

bool parser::discriminator() {
  if (!eat('_')) return true;
  if (eat('_')) return number() >= 0 && eat('_');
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

comp *parser::template_param() {
  if (!eat('T')) return nullptr;
  long index = 0;
  if (!eat('_')) {
    long n = number();
    if (n < 0 || !eat('_')) return nullptr;
    index = n + 1;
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
  char c = peek();
  if (c == 'X') {
    ++p;
    comp *e = expression();
    if (!e || !eat('E')) return nullptr;
    return e;
  }
  if (c == 'L') return expr_primary();
  return type();
}

comp *parser::expression() {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  char c = peek();
  if (c == 'T') return template_param();
  if (c == 'L') return expr_primary();
  if (c == 's' && peek(1) == 'r') {
    p += 2;
    comp *scope = type();
    if (!scope) return nullptr;
    comp *member = unqualified_name(nullptr);
    if (!member) return nullptr;
    if (peek() == 'I') {
      comp *args = template_args();
      if (!args) return nullptr;
      member = make_pair(ITANIUM_COMP_TEMPLATE, member, args);
      if (!member) return nullptr;
    }
    return make_pair(ITANIUM_COMP_QUAL_NAME, scope, member);
  }
  if (c == 's' && peek(1) == 't') {
    comp *op = operator_name();
    if (!op) return nullptr;
    comp *t = type();
    if (!t) return nullptr;
    return make_pair(ITANIUM_COMP_UNARY, op, t);
  }
  comp *op = operator_name();
  if (!op) return nullptr;
  int args;
  if (op->kind == ITANIUM_COMP_OPERATOR)
    args = op->u.op->args;
  else if (op->kind == ITANIUM_COMP_EXTENDED_OPERATOR)
    args = op->u.extended.args;
  else
    args = 1;  // a cast
  if (args == 1) {
    comp *operand = expression();
    if (!operand) return nullptr;
    return make_pair(ITANIUM_COMP_UNARY, op, operand);
  }
  if (args == 2) {
    comp *left = expression();
    if (!left) return nullptr;
    comp *right = expression();
    if (!right) return nullptr;
    comp *pair = make_pair(ITANIUM_COMP_BINARY_ARGS, left, right);
    if (!pair) return nullptr;
    return make_pair(ITANIUM_COMP_BINARY, op, pair);
  }
  if (args == 3) {
    comp *first = expression();
    if (!first) return nullptr;
    comp *second = expression();
    if (!second) return nullptr;
    comp *third = expression();
    if (!third) return nullptr;
    comp *arg2 = make_pair(ITANIUM_COMP_TRINARY_ARG2, second, third);
    if (!arg2) return nullptr;
    comp *arg1 = make_pair(ITANIUM_COMP_TRINARY_ARG1, first, arg2);
    if (!arg1) return nullptr;
    return make_pair(ITANIUM_COMP_TRINARY, op, arg1);
  }
  return nullptr;
}

comp *parser::expr_primary() {
  depth_guard guard(*this);
  if (!guard.ok || !eat('L')) return nullptr;
  if (peek() == '_' && peek(1) == 'Z') {
    p += 2;
    comp *e = encoding(false);
    if (!e || !eat('E')) return nullptr;
    return e;
  }
  comp *t = type();
  if (!t) return nullptr;
  bool negative = eat('n');
  const char *start = p;
  while (p < end && *p != 'E') ++p;
  if (p == start || p >= end) return nullptr;
  comp *value = make_name(start, static_cast<int>(p - start));
  ++p;
  if (!value) return nullptr;
  return make_pair(negative ? ITANIUM_COMP_LITERAL_NEG : ITANIUM_COMP_LITERAL, t, value);
}

comp *parser::type() {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  char c = peek();
  if (c >= 'a' && c <= 'z' && itanium_builtin_types[c - 'a'].name) {
    ++p;
    return builtin_node(c);
  }
  comp *result = nullptr;
  switch (c) {
    case 'r':
    case 'V':
    case 'K': {
      bool restrict_q = eat('r'), volatile_q = eat('V'), const_q = eat('K');
      comp *inner = type();
      if (!inner) return nullptr;
      result = inner;
      if (const_q) result = make_pair(ITANIUM_COMP_CONST, result, nullptr);
      if (volatile_q && result) result = make_pair(ITANIUM_COMP_VOLATILE, result, nullptr);
      if (restrict_q && result) result = make_pair(ITANIUM_COMP_RESTRICT, result, nullptr);
      break;
    }
    case 'u': {
      ++p;
      comp *n = source_name();
      if (!n) return nullptr;
      result = make(ITANIUM_COMP_VENDOR_TYPE);
      if (!result) return nullptr;
      result->u.name = n->u.name;
      break;
    }
    case 'F':
      result = function_type();
      break;
    case 'N':
    case 'Z':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      result = name();
      break;
    case 'A':
      result = array_type();
      break;
    case 'M': {
      ++p;
      comp *cls = type();
      if (!cls) return nullptr;
      comp *member = type();
      if (!member) return nullptr;
      result = make_pair(ITANIUM_COMP_PTRMEM_TYPE, cls, member);
      break;
    }
    case 'T': {
      result = template_param();
      if (!result) return nullptr;
      if (peek() == 'I') {
        if (!add_substitution(result)) return nullptr;
        comp *args = template_args();
        if (!args) return nullptr;
        result = make_pair(ITANIUM_COMP_TEMPLATE, result, args);
      }
      break;
    }
    case 'S': {
      if (peek(1) == 't') {
        result = name();
        break;
      }
      comp *s = substitution();
      if (!s || peek() != 'I') return s;  // a substitution is not a new candidate
      comp *args = template_args();
      if (!args) return nullptr;
      result = make_pair(ITANIUM_COMP_TEMPLATE, s, args);
      break;
    }
    case 'P':
    case 'R':
    case 'C':
    case 'G': {
      ++p;
      comp *inner = type();
      if (!inner) return nullptr;
      int kind = c == 'P'   ? ITANIUM_COMP_POINTER
                 : c == 'R' ? ITANIUM_COMP_REFERENCE
                 : c == 'C' ? ITANIUM_COMP_COMPLEX
                            : ITANIUM_COMP_IMAGINARY;
      result = make_pair(kind, inner, nullptr);
      break;
    }
    case 'U': {
      ++p;
      comp *n = source_name();
      if (!n) return nullptr;
      comp *inner = type();
      if (!inner) return nullptr;
      result = make_pair(ITANIUM_COMP_VENDOR_TYPE_QUAL, inner, n);
      break;
    }
    default:
      return nullptr;
  }
  if (!result || !add_substitution(result)) return nullptr;
  return result;
}

comp *parser::function_type() {
  if (!eat('F')) return nullptr;
  eat('Y');
  comp *f = bare_function_type(true);
  if (!f || !eat('E')) return nullptr;
  return f;
}

comp *parser::bare_function_type(bool has_return) {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  // gcj marks a Java method's return type with 'J'.
  if (eat('J')) has_return = true;
  comp *ret = nullptr;
  if (has_return) {
    ret = type();
    if (!ret) return nullptr;
  }
  comp *head = nullptr;
  comp **tail = &head;
  while (p < end && *p != 'E') {
    comp *t = type();
    if (!t) return nullptr;
    comp *link = make_pair(ITANIUM_COMP_ARGLIST, t, nullptr);
    if (!link) return nullptr;
    *tail = link;
    tail = &link->u.pair.right;
  }
  if (!head) return nullptr;
  return make_pair(ITANIUM_COMP_FUNCTION_TYPE, ret, head);
}

comp *parser::array_type() {
  if (!eat('A')) return nullptr;
  comp *dimension = nullptr;
  if (ISDIGIT(peek())) {
    const char *start = p;
    while (ISDIGIT(peek())) ++p;
    dimension = make_name(start, static_cast<int>(p - start));
    if (!dimension) return nullptr;
  } else if (peek() != '_') {
    dimension = expression();
    if (!dimension) return nullptr;
  }
  if (!eat('_')) return nullptr;
  comp *element = type();
  if (!element) return nullptr;
  return make_pair(ITANIUM_COMP_ARRAY_TYPE, dimension, element);
}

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
      case 'V':
      case 'R': {
        comp *n = name();
        if (!n) return nullptr;
        return make_pair(c2 == 'V' ? ITANIUM_COMP_GUARD : ITANIUM_COMP_REFTEMP, n, nullptr);
      }
      case 'A': {
        comp *e = encoding(false);
        if (!e) return nullptr;
        return make_pair(ITANIUM_COMP_HIDDEN_ALIAS, e, nullptr);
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
        n = n->u.pair.left;
        continue;
      case ITANIUM_COMP_TEMPLATE: {
        const comp *t = n->u.pair.left;
        while (t && (t->kind == ITANIUM_COMP_QUAL_NAME || t->kind == ITANIUM_COMP_LOCAL_NAME))
          t = t->u.pair.right;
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
  if (c == '\0' || c == 'E') return n;
  comp *f = bare_function_type(has_return_type(n));
  if (!f) return nullptr;
  return make_pair(ITANIUM_COMP_TYPED_NAME, n, f);
}

// Steps shared by the demangler and the tree entry: choose mangled name or
// type, parse, and insist on the whole text when parameters are wanted.
comp *parse_root(parser &ps, const char *mangled) {
  size_t length = strlen(mangled);
  if (length >= 2 && mangled[0] == '_' && mangled[1] == 'Z') {
    ps.p = mangled + 2;
    comp *root = ps.encoding(true);
    if (root && (ps.options & DMGL_PARAMS) && ps.p != ps.end) return nullptr;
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
  storage.comps = static_cast<comp *>(checked_malloc(sizeof(comp) * (2 * length + 1)));
  storage.subs = static_cast<comp **>(checked_malloc(sizeof(comp *) * (length + 1)));
  ps.comps = storage.comps;
  ps.subs = storage.subs;
}

}  // namespace itanium_demangling
