// The Itanium-ABI demangler's parser, expressions: the operands of
// template arguments, array bounds, decltype and the like, and the literals
// among them.
#include <cstdlib>
#include <cstring>

#include "support/demangle.h"
#include "support/demangle_itanium_internal.h"
#include "support/support.h"

namespace itanium_demangling {

// Reads expression encodings at the parser's cursor p and builds a tree of comp nodes from them.
// expression() picks a form by the first two letters and hands names, literals, folds, new and
// requires expressions to their own methods, which call back into it for operands. What no case
// claims is read as an operator, and operator_expression() takes as many operands as that operator
// has. The methods share the cursor and the substitution candidates, so operands must be read in
// encoded order. A failed read returns null, which the callers pass up; unresolved_name() alone
// rewinds the cursor to try a second form.
comp *parser::operator_expression(comp *op, int args) {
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
    // A node links two others, so the operands are paired first and the pair then hangs beside the
    // operator.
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
    // Three operands are nested from the right: the tree is op, (first, (second, third)), with a
    // different kind at each level so that they can be told apart.
    comp *arg2 = make_pair(ITANIUM_COMP_TRINARY_ARG2, second, third);
    if (!arg2) return nullptr;
    comp *arg1 = make_pair(ITANIUM_COMP_TRINARY_ARG1, first, arg2);
    if (!arg1) return nullptr;
    return make_pair(ITANIUM_COMP_TRINARY, op, arg1);
  }
  // An operator taking no operands, or more than three, can't form an expression here, so the
  // parse fails.
  return nullptr;
}

// An operator node of the later table, for the expressions that print as
// an operator and its operand.
static comp *later_operator(parser &ps, char c1, char c2) {
  // Works from the two letters passed in and leaves the cursor alone: the callers step over the
  // letters themselves with p += 2 once the lookup has succeeded.
  const itanium_operator_info *info = find_operator(c1, c2);
  if (!info) return nullptr;
  comp *op = ps.make(ITANIUM_COMP_OPERATOR);
  if (op) op->u.op = info;
  return op;
}

// A case that returns null rejects the input, while one that breaks goes on to the named casts and
// then to the operator table. For "plLi1ELi2E", 'p' falls through to the 'm' case, which breaks;
// operator_name() reads "pl", and its two operands are the literals 1 and 2. Operands recurse into
// this method, so the guard is checked before anything is read.
comp *parser::expression() {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  char c = peek(), d = peek(1);
  switch (c) {
    case 'L':
      return expr_primary();
    case 'T':
      return template_param();
    case 'f':
      // "fL" begins two encodings, and the character after it decides. A digit is a level number,
      // as in "fL0p_", a function parameter; anything else is the operator of a binary fold, as in
      // "fLpl". This test must come before the fold test, which accepts any 'L'.
      if (d == 'p' || (d == 'L' && ISDIGIT(peek(2)))) return function_param();
      if (d == 'l' || d == 'r' || d == 'L' || d == 'R') return fold_expression();
      return nullptr;
    case 'g':
      if (d == 's') {
        // Once "gs" is passed, the cursor stands on the 'n' of "nw" or "na", where
        // new_expression() expects it. Other letters after 'g', as in "ge" and "gt", break out to
        // the operator table.
        p += 2;
        char e = peek(), f = peek(1);
        if (e == 'n' && (f == 'w' || f == 'a')) return new_expression(true);
        if (e == 'd' && (f == 'l' || f == 'a')) {
          p += 2;
          comp *operand = expression();
          if (!operand) return nullptr;
          // The count holds flags: 1 for a leading "gs", 2 for the array form. So "gsda" gives 3
          // and "gsdl" gives 1, while the case for plain "da" and "dl" below gives 2 and 0.
          return make_counted(ITANIUM_COMP_DELETE, operand, nullptr, 1 | (f == 'a' ? 2 : 0));
        }
        comp *n = unresolved_name();
        if (!n) return nullptr;
        return make_pair(ITANIUM_COMP_GLOBAL_SCOPE, n, nullptr);
      }
      break;
    case 's':
      switch (d) {
        case 'r':
          return unresolved_name();
        // The operand is a type, so this can't be left to the general operator path, which would
        // read an expression. "sz", whose operand is an expression, does take that path.
        case 't': {
          comp *op = operator_name();
          if (!op) return nullptr;
          comp *t = type();
          if (!t) return nullptr;
          return make_pair(ITANIUM_COMP_UNARY, op, t);
        }
        case 'Z': {
          p += 2;
          comp *pack = peek() == 'T' ? template_param() : function_param();
          if (!pack) return nullptr;
          return make_pair(ITANIUM_COMP_SIZEOF_PACK, pack, nullptr);
        }
        case 'P': {
          p += 2;
          comp *head = nullptr;
          // tail points at the link to fill next, first head and then the right side of the last
          // node, so the arguments keep their order and the first needs no special case. The lists
          // further down are built the same way.
          comp **tail = &head;
          while (!eat('E')) {
            // Checking p < end makes a list that the input cuts off before its 'E' fail at once.
            // An empty list is accepted and leaves head null.
            comp *arg = p < end ? template_arg() : nullptr;
            comp *link = arg ? make_pair(ITANIUM_COMP_TEMPLATE_ARGLIST, arg, nullptr) : nullptr;
            if (!link) return nullptr;
            *tail = link;
            tail = &link->u.pair.right;
          }
          comp *pack = make_pair(ITANIUM_COMP_ARGUMENT_PACK, head, nullptr);
          if (!pack) return nullptr;
          return make_pair(ITANIUM_COMP_SIZEOF_PACK, pack, nullptr);
        }
        case 'p': {
          p += 2;
          comp *pattern = expression();
          if (!pattern) return nullptr;
          return make_pair(ITANIUM_COMP_PACK_EXPANSION, pattern, nullptr);
        }
        case 'c':
          break;  // a named cast, below
        case 'o':
          return subobject();
        default:
          break;
      }
      break;
    case 'd':
      if (d == 'l' || d == 'a') {
        p += 2;
        comp *operand = expression();
        if (!operand) return nullptr;
        return make_counted(ITANIUM_COMP_DELETE, operand, nullptr, d == 'a' ? 2 : 0);
      }
      if (d == 't' || d == 's') {
        comp *op = later_operator(*this, c, d);
        if (!op) return nullptr;
        p += 2;
        comp *object = expression();
        if (!object) return nullptr;
        // The member is read as an expression too: a plain name begins with the digit of its
        // length, which expression() passes to unresolved_name().
        comp *member = expression();
        if (!member) return nullptr;
        comp *pair = make_pair(ITANIUM_COMP_BINARY_ARGS, object, member);
        if (!pair) return nullptr;
        return make_pair(ITANIUM_COMP_MEMBER_ACCESS, op, pair);
      }
      if (d == 'n') return unresolved_name();
      break;
    case 'p':
      if (d == 't') {
        // operator_name() reads the two letters itself, so the cursor isn't advanced here, unlike
        // in the "dt" and "ds" case above.
        comp *op = operator_name();
        if (!op) return nullptr;
        comp *object = expression();
        if (!object) return nullptr;
        comp *member = expression();
        if (!member) return nullptr;
        comp *pair = make_pair(ITANIUM_COMP_BINARY_ARGS, object, member);
        if (!pair) return nullptr;
        return make_pair(ITANIUM_COMP_MEMBER_ACCESS, op, pair);
      }
      [[fallthrough]];
    case 'm':
      // Both letters are compared because 'p' and 'm' share this code: "pp" and "mm" are taken
      // here, while "pl", "mi" and the like break out to the operator table.
      if ((c == 'p' && d == 'p') || (c == 'm' && d == 'm')) {
        // "pp_" is the prefix increment, "pp" the postfix one.
        comp *op = operator_name();
        if (!op) return nullptr;
        bool prefix = eat('_');
        comp *operand = expression();
        if (!operand) return nullptr;
        return make_pair(prefix ? ITANIUM_COMP_UNARY : ITANIUM_COMP_POSTFIX, op, operand);
      }
      break;
    case 'c':
      if (d == 'l') {
        p += 2;
        comp *callee = expression();
        if (!callee) return nullptr;
        comp *args;
        if (!expression_list('E', &args)) return nullptr;
        return make_pair(ITANIUM_COMP_CALL, callee, args);
      }
      if (d == 'v') {
        comp *cast = operator_name();
        if (!cast) return nullptr;
        // With '_' the operands are a list up to 'E', which may be empty: "cvi_E" converts nothing
        // to int. The type is taken out of the cast node, since a conversion node holds the type
        // and the list. Without '_' there is exactly one operand and the cast acts as a unary
        // operator.
        if (eat('_')) {
          comp *args;
          if (!expression_list('E', &args)) return nullptr;
          return make_pair(ITANIUM_COMP_CONVERSION, cast->u.pair.left, args);
        }
        comp *operand = expression();
        if (!operand) return nullptr;
        return make_pair(ITANIUM_COMP_UNARY, cast, operand);
      }
      break;
    case 't':
      switch (d) {
        case 'i':
        case 'e': {
          comp *op = later_operator(*this, c, d);
          if (!op) return nullptr;
          p += 2;
          // The second letter says what the operand is: a type after "ti", an expression after
          // "te". The "at" case further down makes the same choice.
          comp *operand = d == 'i' ? type() : expression();
          if (!operand) return nullptr;
          return make_pair(ITANIUM_COMP_UNARY, op, operand);
        }
        case 'w': {
          p += 2;
          comp *operand = expression();
          if (!operand) return nullptr;
          return make_pair(ITANIUM_COMP_THROW, operand, nullptr);
        }
        case 'r':
          p += 2;
          // A throw without an operand has the same kind as "tw" and differs by its null left
          // side.
          return make_pair(ITANIUM_COMP_THROW, nullptr, nullptr);
        case 'l': {
          p += 2;
          comp *t = type();
          if (!t) return nullptr;
          comp *head = nullptr;
          comp **tail = &head;
          while (!eat('E')) {
            // Elements go through braced_expression() rather than expression(), so that
            // designators are accepted in the list.
            comp *e = p < end ? braced_expression() : nullptr;
            comp *link = e ? make_pair(ITANIUM_COMP_ARGLIST, e, nullptr) : nullptr;
            if (!link) return nullptr;
            *tail = link;
            tail = &link->u.pair.right;
          }
          return make_pair(ITANIUM_COMP_INIT_LIST, t, head);
        }
        default:
          break;
      }
      break;
    case 'i':
      if (d == 'l') {
        p += 2;
        comp *head = nullptr;
        comp **tail = &head;
        while (!eat('E')) {
          comp *e = p < end ? braced_expression() : nullptr;
          comp *link = e ? make_pair(ITANIUM_COMP_ARGLIST, e, nullptr) : nullptr;
          if (!link) return nullptr;
          *tail = link;
          tail = &link->u.pair.right;
        }
        // The null left side marks a list without a type; the "tl" form above stores its type
        // there.
        return make_pair(ITANIUM_COMP_INIT_LIST, nullptr, head);
      }
      break;
    case 'a':
      if (d == 't' || d == 'z' || d == 'w') {
        comp *op = later_operator(*this, c, d);
        if (!op) return nullptr;
        p += 2;
        comp *operand = d == 't' ? type() : expression();
        if (!operand) return nullptr;
        return make_pair(ITANIUM_COMP_UNARY, op, operand);
      }
      break;
    case 'n':
      if (d == 'w' || d == 'a') return new_expression(false);
      if (d == 'x') {
        comp *op = later_operator(*this, c, d);
        if (!op) return nullptr;
        p += 2;
        comp *operand = expression();
        if (!operand) return nullptr;
        return make_pair(ITANIUM_COMP_UNARY, op, operand);
      }
      break;
    case 'o':
      if (d == 'n') return unresolved_name();
      break;
    case 'r':
      if (d == 'q' || d == 'Q') return requires_expression();
      break;
    case 'u': {
      // A vendor's extended expression: a name and template arguments.
      ++p;
      comp *n = source_name();
      if (!n) return nullptr;
      comp *head = nullptr;
      comp **tail = &head;
      while (!eat('E')) {
        comp *arg = p < end ? template_arg() : nullptr;
        comp *link = arg ? make_pair(ITANIUM_COMP_TEMPLATE_ARGLIST, arg, nullptr) : nullptr;
        if (!link) return nullptr;
        *tail = link;
        tail = &link->u.pair.right;
      }
      return make_pair(ITANIUM_COMP_VENDOR_EXPRESSION, n, head);
    }
    default:
      if (ISDIGIT(c)) return unresolved_name();
      break;
  }
  // The named casts: dynamic_cast, static_cast, const_cast, reinterpret_cast.
  if (d == 'c' && (c == 'd' || c == 's' || c == 'c' || c == 'r')) {
    p += 2;
    comp *t = type();
    if (!t) return nullptr;
    comp *operand = expression();
    if (!operand) return nullptr;
    // The count tells which cast it is: 0 for "dc", 1 for "sc", 2 for "cc" and 3 for "rc".
    return make_counted(ITANIUM_COMP_NAMED_CAST, t, operand, c == 'd' ? 0 : c == 's' ? 1 : c == 'c' ? 2 : 3);
  }
  comp *op = operator_name();
  if (!op) return nullptr;
  int args;
  // The operand count comes from the operator's table entry, or from the node itself for an
  // extended operator. A node of another kind has no such count and is refused.
  if (op->kind == ITANIUM_COMP_OPERATOR)
    args = op->u.op->args;
  else if (op->kind == ITANIUM_COMP_EXTENDED_OPERATOR)
    args = op->u.extended.args;
  else
    return nullptr;
  return operator_expression(op, args);
}

// rq <requirement>+ E, rQ <parameter types> _ <requirement>+ E: a requires
// expression; the requirements are X <expression> [N] [R <type-constraint>],
// T <type> and Q <constraint>.
comp *parser::requires_expression() {
  // Must be read before the cursor moves: p still stands on the 'r', so the next letter tells "rQ"
  // from "rq".
  bool with_params = peek(1) == 'Q';
  p += 2;
  comp *params = nullptr;
  if (with_params) {
    comp **tail = &params;
    while (!eat('_')) {
      comp *t = p < end ? type() : nullptr;
      comp *link = t ? make_pair(ITANIUM_COMP_ARGLIST, t, nullptr) : nullptr;
      if (!link) return nullptr;
      *tail = link;
      tail = &link->u.pair.right;
    }
    // The form with parameters needs at least one, so "rQ_" fails.
    if (!params) return nullptr;
  }
  comp *requirements = nullptr;
  comp **tail = &requirements;
  while (!eat('E')) {
    comp *r = nullptr;
    if (eat('X')) {
      comp *e = expression();
      if (!e) return nullptr;
      // 'N' is tried before 'R' because that is their order in the encoding; both are optional.
      // The noexcept mark goes into the node's count as 0 or 1.
      bool is_noexcept = eat('N');
      comp *constraint = nullptr;
      if (eat('R')) {
        constraint = name();
        if (!constraint) return nullptr;
      }
      r = make_counted(ITANIUM_COMP_EXPRESSION_REQUIREMENT, e, constraint, is_noexcept);
    } else if (eat('T')) {
      comp *t = type();
      if (!t) return nullptr;
      r = make_pair(ITANIUM_COMP_TYPE_REQUIREMENT, t, nullptr);
    } else if (eat('Q')) {
      comp *e = expression();
      if (!e) return nullptr;
      r = make_pair(ITANIUM_COMP_NESTED_REQUIREMENT, e, nullptr);
    } else {
      return nullptr;
    }
    comp *link = r ? make_pair(ITANIUM_COMP_ARGLIST, r, nullptr) : nullptr;
    if (!link) return nullptr;
    *tail = link;
    tail = &link->u.pair.right;
  }
  // An empty body is refused: at least one requirement has to stand before the 'E'.
  if (!requirements) return nullptr;
  return make_counted(ITANIUM_COMP_REQUIRES_EXPRESSION, params, requirements, 0);
}

// Expressions up to the terminator, which is read, into *list (null for
// none); false on failure.
bool parser::expression_list(char terminator, comp **list) {
  *list = nullptr;
  // The list is built directly in the caller's variable, so after a failure it may hold the
  // elements read so far. Callers must go by the returned value and not by the list.
  comp **tail = list;
  while (!eat(terminator)) {
    comp *e = p < end ? expression() : nullptr;
    comp *link = e ? make_pair(ITANIUM_COMP_ARGLIST, e, nullptr) : nullptr;
    if (!link) return false;
    *tail = link;
    tail = &link->u.pair.right;
  }
  return true;
}

// An element of a braced initialiser: a designated one, or an expression.
comp *parser::braced_expression() {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  // 'd' also begins ordinary expressions such as "dt" and "dl"; the letters not matched below go
  // on to expression() with the cursor unmoved.
  if (peek() == 'd') {
    char d = peek(1);
    if (d == 'i') {
      p += 2;
      comp *field = source_name();
      if (!field) return nullptr;
      // The value may itself be a designator, which is how chains are read: in "di1adxLi0ELi5E"
      // the value of field a is a designator with index 0, whose value is 5. The counts 0, 1 and 2
      // tell field, index and range apart.
      comp *value = braced_expression();
      if (!value) return nullptr;
      return make_counted(ITANIUM_COMP_DESIGNATOR, field, value, 0);
    }
    if (d == 'x') {
      p += 2;
      comp *index = expression();
      if (!index) return nullptr;
      comp *value = braced_expression();
      if (!value) return nullptr;
      return make_counted(ITANIUM_COMP_DESIGNATOR, index, value, 1);
    }
    if (d == 'X') {
      p += 2;
      comp *first = expression();
      if (!first) return nullptr;
      comp *last = expression();
      if (!last) return nullptr;
      comp *range = make_pair(ITANIUM_COMP_BINARY_ARGS, first, last);
      if (!range) return nullptr;
      comp *value = braced_expression();
      if (!value) return nullptr;
      return make_counted(ITANIUM_COMP_DESIGNATOR, range, value, 2);
    }
  }
  return expression();
}

// [gs] nw <expression>* _ <type> E, or with the initialiser "pi"
// <expression>* E, or a braced initialiser; "na" for arrays.
comp *parser::new_expression(bool global) {
  bool array = peek(1) == 'a';
  p += 2;
  comp *placement;
  if (!expression_list('_', &placement)) return nullptr;
  comp *t = type();
  if (!t) return nullptr;
  comp *init = nullptr;
  // The flags add up: 1 for global, 2 for array, then 4 for a "pi" initialiser or 8 for a braced
  // one. A global array new with "pi" gives 7. Keeping 4 and 8 apart from a null init lets an
  // empty "pi" list differ from no initialiser.
  long flags = (global ? 1 : 0) | (array ? 2 : 0);
  if (eat2('p', 'i')) {
    // The 'E' that ends this list also ends the whole new expression, so no other is read.
    if (!expression_list('E', &init)) return nullptr;
    flags |= 4;
  } else if (peek() == 'i' && peek(1) == 'l') {
    init = expression();
    // A braced list reads its own 'E' inside expression(), so a second one has to close the new
    // expression.
    if (!init || !eat('E')) return nullptr;
    flags |= 8;
  } else if (!eat('E')) {
    return nullptr;
  }
  comp *args = make_pair(ITANIUM_COMP_NEW_ARGS, placement, init);
  if (!args) return nullptr;
  return make_counted(ITANIUM_COMP_NEW, t, args, flags);
}

// fl, fr (unary folds) and fL, fR (binary folds) with a binary operator.
comp *parser::fold_expression() {
  char kind = peek(1);
  p += 2;
  comp *op = operator_name();
  // Folds need an operator from the table that takes two operands; unary, ternary and extended
  // operators and casts are refused.
  if (!op || op->kind != ITANIUM_COMP_OPERATOR || op->u.op->args != 2) return nullptr;
  comp *first = expression();
  if (!first) return nullptr;
  comp *second = nullptr;
  if (kind == 'L' || kind == 'R') {
    second = expression();
    if (!second) return nullptr;
  }
  // For a unary fold second stays null. The kind letter is stored as the count and still tells
  // "fl" from "fr" and "fL" from "fR".
  comp *pair = make_pair(ITANIUM_COMP_BINARY_ARGS, first, second);
  if (!pair) return nullptr;
  return make_counted(ITANIUM_COMP_FOLD, op, pair, kind);
}

// so <type> <expression> [<offset>] <union selector>* [p] E: a subobject
// of a template argument; what prints is the type and the offset.
comp *parser::subobject() {
  p += 2;
  comp *t = type();
  if (!t) return nullptr;
  comp *e = expression();
  if (!e) return nullptr;
  bool negative = eat('n');
  long offset = ISDIGIT(peek()) ? number() : 0;
  if (offset < 0) return nullptr;
  // Union selectors are checked and dropped. The number after '_' may be missing, so both "_" and
  // "_3" are accepted. The optional 'p' after them is dropped as well.
  while (eat('_'))
    if (ISDIGIT(peek()) && number() < 0) return nullptr;
  eat('p');
  if (!eat('E')) return nullptr;
  return make_counted(ITANIUM_COMP_SUBOBJECT, t, e, negative ? -offset : offset);
}

// fp <cv> _, fp <cv> <number> _, fL <level> p <cv> [<number>] _, fpT.
comp *parser::function_param() {
  long index;
  if (eat2('f', 'p')) {
    // The index uses values below zero for the forms without a number: "fpT" gives -2 and "fp_"
    // gives -1, while "fp0_" gives 0. In this encoding "fp_" is the first parameter and "fp0_" the
    // second.
    if (eat('T')) return make_counted(ITANIUM_COMP_FUNCTION_PARAM, nullptr, nullptr, -2);
  } else if (eat2('f', 'L')) {
    // The level is read to move past it and isn't kept in the node.
    if (number() < 0 || !eat('p')) return nullptr;
  } else {
    return nullptr;
  }
  // Qualifiers are accepted in this order and dropped, so they must be passed before the '_' or
  // the number is looked for.
  eat('r'), eat('V'), eat('K');
  if (eat('_')) {
    index = -1;
  } else {
    index = number();
    if (index < 0 || !eat('_')) return nullptr;
  }
  return make_counted(ITANIUM_COMP_FUNCTION_PARAM, nullptr, nullptr, index);
}

// <source-name> [<template-args>].
comp *parser::simple_id() {
  comp *n = source_name();
  // Returns here both on failure, with null, and for a name without template arguments.
  if (!n || peek() != 'I') return n;
  comp *args = template_args();
  if (!args) return nullptr;
  return make_pair(ITANIUM_COMP_TEMPLATE, n, args);
}

// A template parameter (with arguments), a decltype or a substitution:
// what a dependent name is scoped by.  The first two are candidates.
comp *parser::unresolved_type() {
  char c = peek();
  if (c == 'T') {
    comp *t = template_param();
    // The parameter has to become a candidate before its arguments are read, because they may add
    // candidates too and back references count them in order. The parameter with its arguments
    // follows as a later candidate.
    if (!t || !add_substitution(t)) return nullptr;
    if (peek() != 'I') return t;
    comp *args = template_args();
    if (!args) return nullptr;
    t = make_pair(ITANIUM_COMP_TEMPLATE, t, args);
    if (!add_substitution(t)) return nullptr;
    return t;
  }
  if (c == 'D' && (peek(1) == 't' || peek(1) == 'T')) {
    comp *t = decltype_();
    if (!t || !add_substitution(t)) return nullptr;
    return t;
  }
  // A substitution refers to an existing candidate, so it isn't added again.
  if (c == 'S') return substitution();
  return nullptr;
}

// <simple-id>, on <operator-name> [<template-args>], dn <destructor-name>.
comp *parser::base_unresolved_name() {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  if (ISDIGIT(peek())) return simple_id();
  if (eat2('o', 'n')) {
    comp *op = operator_name();
    if (!op || peek() != 'I') return op;
    comp *args = template_args();
    if (!args) return nullptr;
    return make_pair(ITANIUM_COMP_TEMPLATE, op, args);
  }
  if (eat2('d', 'n')) {
    comp *t = ISDIGIT(peek()) ? simple_id() : unresolved_type();
    if (!t) return nullptr;
    return make_pair(ITANIUM_COMP_DESTRUCTOR_NAME, t, nullptr);
  }
  return nullptr;
}

// The 2005 form of a scoped dependent name, after "sr": a type and a name,
// with template arguments.
comp *parser::old_scoped_name() {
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

// A dependent name: [gs] is read by the caller; sr scopes it by a type and
// qualifier levels.
comp *parser::unresolved_name() {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  if (!eat2('s', 'r')) return base_unresolved_name();
  char c = peek();
  if (c == 'N') {
    ++p;
    comp *scope = unresolved_type();
    if (!scope) return nullptr;
    if (peek() == 'I') {
      comp *args = template_args();
      if (!args) return nullptr;
      scope = make_pair(ITANIUM_COMP_TEMPLATE, scope, args);
      if (!scope) return nullptr;
    }
    while (!eat('E')) {
      comp *level = p < end ? simple_id() : nullptr;
      if (!level) return nullptr;
      // Scopes nest to the left: T_ followed by levels A and B becomes ((T_, A), B), and the final
      // name is then paired with that whole.
      scope = make_pair(ITANIUM_COMP_QUAL_NAME, scope, level);
      if (!scope) return nullptr;
    }
    comp *base = base_unresolved_name();
    if (!base) return nullptr;
    return make_pair(ITANIUM_COMP_QUAL_NAME, scope, base);
  }
  // "St" begins no unresolved type; GCC writes sr St name name, the 2005
  // form with a type in std.
  if (c == 'S' && peek(1) == 't') return old_scoped_name();
  if (c == 'T' || c == 'S' || (c == 'D' && (peek(1) == 't' || peek(1) == 'T'))) {
    comp *scope = unresolved_type();
    if (!scope) return nullptr;
    // unresolved_type() has already taken the arguments of a template parameter, so this serves a
    // substitution or a decltype followed by 'I'. A scope that is a template already doesn't take
    // a second list.
    if (peek() == 'I' && scope->kind != ITANIUM_COMP_TEMPLATE) {
      comp *args = template_args();
      if (!args) return nullptr;
      scope = make_pair(ITANIUM_COMP_TEMPLATE, scope, args);
      if (!scope) return nullptr;
    }
    comp *base = base_unresolved_name();
    if (!base) return nullptr;
    return make_pair(ITANIUM_COMP_QUAL_NAME, scope, base);
  }
  // Qualifier levels ended by E, then the name; failing that, the 2005
  // form, read again from the same place.
  const char *start = p;
  // The first attempt may create nodes and candidates before it fails. Without putting these
  // counters back, later back references would be counted with leftovers of that attempt.
  int saved_comps = comp_count, saved_subs = sub_count, saved_expanded = expanded, saved_expansion = expansion;
  comp *scope = simple_id();
  // For "sr1A1BE1c" this reads A and B, stops at 'E', and the base name c gives A::B::c. For
  // "sr1A1c" no level list ends properly, so the second form is tried from the saved position,
  // with A as the type and c as the member.
  while (scope && !eat('E')) {
    comp *level = p < end ? simple_id() : nullptr;
    scope = level ? make_pair(ITANIUM_COMP_QUAL_NAME, scope, level) : nullptr;
  }
  comp *base = scope ? base_unresolved_name() : nullptr;
  if (base) return make_pair(ITANIUM_COMP_QUAL_NAME, scope, base);
  p = start;
  comp_count = saved_comps, sub_count = saved_subs, expanded = saved_expanded, expansion = saved_expansion;
  return old_scoped_name();
}

// Reads 'L', then either "_Z" and a whole encoding, or a type and the text of its value, up to
// 'E'. For "Lin5E" the type is int, 'n' sets negative, and the text "5" goes into a LITERAL_NEG
// node.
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
  if (eat('E')) {
    // No value: a string literal (of array type), or nullptr.
    const comp *base = t;
    while (is_cv(base)) base = base->u.pair.left;
    // Qualifiers are looked through just for this test; the node keeps t, the type as written.
    if (base->kind == ITANIUM_COMP_ARRAY_TYPE) return make_pair(ITANIUM_COMP_STRING_LITERAL, t, nullptr);
    if (base->kind == ITANIUM_COMP_BUILTIN_TYPE && base->u.builtin->literal_class == ITANIUM_PRINT_NULLPTR) {
      // The literal gets a name of length zero as its value, so its right side isn't null even
      // though the encoding has no value text.
      comp *value = make_name(p - 1, 0);
      if (!value) return nullptr;
      return make_pair(ITANIUM_COMP_LITERAL, t, value);
    }
    return nullptr;
  }
  bool negative = eat('n');
  const char *start = p;
  while (p < end && *p != 'E') ++p;
  // An empty value and one that the input ends before its 'E' are both refused. The characters
  // between aren't checked; they are kept as text, not converted to a number.
  if (p == start || p >= end) return nullptr;
  comp *value = make_name(start, static_cast<int>(p - start));
  ++p;
  if (!value) return nullptr;
  return make_pair(negative ? ITANIUM_COMP_LITERAL_NEG : ITANIUM_COMP_LITERAL, t, value);
}

}  // namespace itanium_demangling
