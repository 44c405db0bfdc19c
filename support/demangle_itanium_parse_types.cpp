// The Itanium-ABI demangler's parser, types: built-in, qualified, function,
// array, vector and pointer types, decltype, pack expansions and the other
// types coded "D".  Every type but a built-in one is a substitution
// candidate.
#include <cstdlib>
#include <cstring>

#include "support/demangle.h"
#include "support/demangle_itanium_internal.h"
#include "support/support.h"

namespace itanium_demangling {

namespace {

// Built-in types are shared constant nodes: they are never substitution
// candidates and carry no text of the name.  The first 26 are coded by one
// letter, the next 26 by "D" and a letter.
comp builtin_nodes[52];
bool builtin_nodes_ready = false;

comp *builtin_node(const itanium_builtin_info *table, int letter) {
  if (!builtin_nodes_ready) {
    for (int i = 0; i < 26; ++i) {
      builtin_nodes[i].kind = ITANIUM_COMP_BUILTIN_TYPE;
      builtin_nodes[i].u.builtin = &itanium_builtin_types[i];
      builtin_nodes[26 + i].kind = ITANIUM_COMP_BUILTIN_TYPE;
      builtin_nodes[26 + i].u.builtin = &itanium_d_builtin_types[i];
    }
    builtin_nodes_ready = true;
  }
  return &builtin_nodes[(table == itanium_d_builtin_types ? 26 : 0) + letter - 'a'];
}

// Whether a function type starts here: "F", or an exception specification
// or "Dx" before it.
bool at_function_type(const parser &ps) {
  char c = ps.peek();
  if (c == 'F') return true;
  if (c != 'D') return false;
  char d = ps.peek(1);
  return d == 'o' || d == 'O' || d == 'w' || d == 'x';
}

}  // namespace

comp *parser::type() {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  char c = peek();
  if (c >= 'a' && c <= 'z' && itanium_builtin_types[c - 'a'].name) {
    ++p;
    return builtin_node(itanium_builtin_types, c);
  }
  comp *result = nullptr;
  switch (c) {
    case 'r':
    case 'V':
    case 'K':
      return qualified_type();
    case 'u': {
      ++p;
      comp *n = source_name();
      if (!n) return nullptr;
      result = make(ITANIUM_COMP_VENDOR_TYPE);
      if (!result) return nullptr;
      result->u.name = n->u.name;
      if (peek() == 'I') {
        comp *args = template_args();
        if (!args) return nullptr;
        result = make_pair(ITANIUM_COMP_TEMPLATE, result, args);
      }
      break;
    }
    case 'F':
      result = function_type();
      break;
    case 'D':
      return d_type();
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
      char kind = peek(1);
      if (kind == 's' || kind == 'u' || kind == 'e') {
        // An elaborated type specifier: struct, union or enum and a name.
        p += 2;
        comp *n = name();
        if (!n) return nullptr;
        result = make_counted(ITANIUM_COMP_ELABORATED_TYPE, n, nullptr, kind == 's' ? 0 : kind == 'u' ? 1 : 2);
        break;
      }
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
    case 'O':
    case 'C':
    case 'G': {
      ++p;
      comp *inner = type();
      if (!inner) return nullptr;
      int kind = c == 'P'   ? ITANIUM_COMP_POINTER
                 : c == 'R' ? ITANIUM_COMP_REFERENCE
                 : c == 'O' ? ITANIUM_COMP_RVALUE_REFERENCE
                 : c == 'C' ? ITANIUM_COMP_COMPLEX
                            : ITANIUM_COMP_IMAGINARY;
      result = make_pair(kind, inner, nullptr);
      break;
    }
    case 'U': {
      ++p;
      comp *n = source_name();
      if (!n) return nullptr;
      if (peek() == 'I') {
        comp *args = template_args();
        if (!args) return nullptr;
        n = make_pair(ITANIUM_COMP_TEMPLATE, n, args);
        if (!n) return nullptr;
      }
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

// <CV-qualifiers> <type>.  The qualified type and the type are two
// candidates, except for a function type: its qualifiers (a member
// function's) belong to it, and only the whole is a candidate.
comp *parser::qualified_type() {
  bool restrict_q = eat('r'), volatile_q = eat('V'), const_q = eat('K');
  bool function = at_function_type(*this);
  comp *inner = function ? function_type() : type();
  if (!inner) return nullptr;
  comp *result = inner;
  if (const_q) result = make_pair(ITANIUM_COMP_CONST, result, nullptr);
  if (volatile_q && result) result = make_pair(ITANIUM_COMP_VOLATILE, result, nullptr);
  if (restrict_q && result) result = make_pair(ITANIUM_COMP_RESTRICT, result, nullptr);
  if (!result || !add_substitution(result)) return nullptr;
  return result;
}

// [<exception-spec>] [Dx] F [Y] <bare-function-type> [<ref-qualifier>] E;
// the caller makes it a candidate.
comp *parser::function_type() {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  int exception_kind = 0;
  comp *exception_arg = nullptr;
  if (eat2('D', 'o')) {
    exception_kind = ITANIUM_COMP_NOEXCEPT;
  } else if (eat2('D', 'O')) {
    exception_kind = ITANIUM_COMP_NOEXCEPT;
    exception_arg = expression();
    if (!exception_arg || !eat('E')) return nullptr;
  } else if (eat2('D', 'w')) {
    exception_kind = ITANIUM_COMP_THROW_SPEC;
    comp **tail = &exception_arg;
    while (!eat('E')) {
      comp *t = p < end ? type() : nullptr;
      comp *link = t ? make_pair(ITANIUM_COMP_ARGLIST, t, nullptr) : nullptr;
      if (!link) return nullptr;
      *tail = link;
      tail = &link->u.pair.right;
    }
    // The grammar asks for one type at least; an empty list is throw().
  }
  bool transaction_safe = eat2('D', 'x');
  if (!eat('F')) return nullptr;
  eat('Y');
  comp *f = bare_function_type(true);
  if (!f) return nullptr;
  if (eat('R'))
    f = make_pair(ITANIUM_COMP_LVALUE_REF_THIS, f, nullptr);
  else if (eat('O'))
    f = make_pair(ITANIUM_COMP_RVALUE_REF_THIS, f, nullptr);
  if (!f || !eat('E')) return nullptr;
  if (transaction_safe) f = make_pair(ITANIUM_COMP_TRANSACTION_SAFE, f, nullptr);
  if (exception_kind && f) f = make_pair(exception_kind, f, exception_arg);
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
  // The parameters end at the end of a function type (or its ref
  // qualifier), of an enclosing name, before a requires clause or before a
  // clone suffix.
  while (p < end && *p != 'E' && *p != '.' && *p != 'Q' && !((*p == 'R' || *p == 'O') && peek(1) == 'E')) {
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

// Dv <number> _ <type>, Dv _ <expression> _ <type>.
comp *parser::vector_type() {
  if (!eat2('D', 'v')) return nullptr;
  comp *dimension;
  if (ISDIGIT(peek())) {
    const char *start = p;
    while (ISDIGIT(peek())) ++p;
    dimension = make_name(start, static_cast<int>(p - start));
  } else {
    if (!eat('_')) return nullptr;
    dimension = expression();
  }
  if (!dimension || !eat('_')) return nullptr;
  comp *element = type();
  if (!element) return nullptr;
  return make_pair(ITANIUM_COMP_VECTOR_TYPE, dimension, element);
}

// Dt <expression> E, DT <expression> E.
comp *parser::decltype_() {
  depth_guard guard(*this);
  if (!guard.ok || !eat('D') || !(eat('t') || eat('T'))) return nullptr;
  comp *e = expression();
  if (!e || !eat('E')) return nullptr;
  return make_pair(ITANIUM_COMP_DECLTYPE, e, nullptr);
}

// The types coded "D" and more: built-in types (not candidates), and pack
// expansions, decltype, vectors and function types with an exception
// specification (candidates).
comp *parser::d_type() {
  char c = peek(1);
  comp *result;
  if (c >= 'a' && c <= 'z' && itanium_d_builtin_types[c - 'a'].name) {
    p += 2;
    return builtin_node(itanium_d_builtin_types, c);
  }
  switch (c) {
    case 'p': {
      p += 2;
      comp *pattern = type();
      if (!pattern) return nullptr;
      result = make_pair(ITANIUM_COMP_PACK_EXPANSION, pattern, nullptr);
      break;
    }
    case 't':
    case 'T':
      result = decltype_();
      break;
    case 'v':
      result = vector_type();
      break;
    case 'o':
    case 'O':
    case 'w':
    case 'x':
      result = function_type();
      break;
    case 'F': {
      // _FloatN, _FloatNx and std::bfloat16_t.
      p += 2;
      const char *start = p;
      if (number() <= 0) return nullptr;
      comp *digits = make_name(start, static_cast<int>(p - start));
      if (!digits) return nullptr;
      long family;
      if (eat('_'))
        family = ITANIUM_SIZED_FLOAT;
      else if (eat('x'))
        family = ITANIUM_SIZED_FLOAT_X;
      else if (p - start == 2 && start[0] == '1' && start[1] == '6' && eat('b'))
        family = ITANIUM_SIZED_BFLOAT;
      else
        return nullptr;
      return make_counted(ITANIUM_COMP_SIZED_BUILTIN, digits, nullptr, family);
    }
    case 'B':
    case 'U': {
      // _BitInt(N) and unsigned _BitInt(N); N may be an expression.
      p += 2;
      comp *width;
      if (ISDIGIT(peek())) {
        const char *start = p;
        if (number() < 0) return nullptr;
        width = make_name(start, static_cast<int>(p - start));
      } else {
        width = expression();
      }
      if (!width || !eat('_')) return nullptr;
      return make_counted(ITANIUM_COMP_SIZED_BUILTIN, width, nullptr,
                          c == 'B' ? ITANIUM_SIZED_BIT_INT : ITANIUM_SIZED_UNSIGNED_BIT_INT);
    }
    case 'k':
    case 'K': {
      // A placeholder constrained by a concept: C auto, C decltype(auto).
      p += 2;
      comp *concept_name = name();
      if (!concept_name) return nullptr;
      result = make_counted(ITANIUM_COMP_CONSTRAINED_AUTO, concept_name, nullptr, c == 'K');
      break;
    }
    default:
      return nullptr;
  }
  if (!result || !add_substitution(result)) return nullptr;
  return result;
}

}  // namespace itanium_demangling
