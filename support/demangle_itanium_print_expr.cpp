// The Itanium-ABI demangler's printer, expressions and literals.  The
// operators of the 2005 grammar keep their parenthesised operands:
// (1) + (2), sizeof (int), -(1).
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "support/demangle.h"
#include "support/demangle_itanium_internal.h"
#include "support/support.h"

namespace itanium_demangling {

// Three node kinds can spell an operator: a table entry, put with its stored length; an extended
// operator, whose name is itself a node to print; and a cast, shown as its type in parentheses, so
// that a unary cast to int of 1 reads (int)(1). Any other kind ends in fail(). The node is read at
// once, so callers test it for null first.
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

// The value node holds the digits as text and the sign comes from the node's kind, so no number is
// ever computed. Builtin types with a literal class get the C++ spelling: 5 as unsigned is 5u, a
// negative long 7 is -7l. Whatever has no such spelling falls through to the cast form at the end,
// such as (T)5.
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
    // Null means that no short spelling was found. Plain int sets an empty string instead, so it
    // still takes the short path below and prints bare digits.
    const char *suffix = nullptr;
    switch (type->u.builtin->literal_class) {
      case ITANIUM_PRINT_INT: suffix = ""; break;
      case ITANIUM_PRINT_UNSIGNED: suffix = "u"; break;
      case ITANIUM_PRINT_LONG: suffix = "l"; break;
      case ITANIUM_PRINT_UNSIGNED_LONG: suffix = "ul"; break;
      case ITANIUM_PRINT_LONG_LONG: suffix = "ll"; break;
      case ITANIUM_PRINT_UNSIGNED_LONG_LONG: suffix = "ull"; break;
      case ITANIUM_PRINT_BOOL:
        // Only the exact digits 0 and 1, without a sign, become words. Another value, such as 2,
        // leaves the suffix null and prints as (bool)2.
        if (!negative && digits == "0") {
          put("false");
          return;
        }
        if (!negative && digits == "1") {
          put("true");
          return;
        }
        break;
      case ITANIUM_PRINT_NULLPTR:
        // The word is used only when no digits were given; with digits the cast form shows them.
        if (digits.empty()) {
          put("nullptr");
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

// The expression kinds; false for any other kind.
bool printer::expression(const comp *c) {
  // Each check of a node's shape breaks out before its case has put any text. A false result
  // therefore means that nothing was written here, whether the kind is unknown or its operands are
  // malformed. A new case should keep that order.
  switch (c->kind) {
    case ITANIUM_COMP_UNARY: {
      const comp *op = c->u.pair.left;
      if (!op) break;
      operator_text(op);
      put('(');
      print(c->u.pair.right);
      put(')');
      return true;
    }
    case ITANIUM_COMP_POSTFIX: {
      const comp *op = c->u.pair.left;
      if (!op) break;
      // The node is laid out as for a unary operator, operator on the left and operand on the
      // right; only the printing order differs, giving (x)++.
      put('(');
      print(c->u.pair.right);
      put(')');
      operator_text(op);
      return true;
    }
    case ITANIUM_COMP_BINARY: {
      const comp *op = c->u.pair.left;
      const comp *args = c->u.pair.right;
      // A pair has room for the operator and one more node, so the two operands sit in a
      // BINARY_ARGS node of their own. Its kind must be checked before its pair is read.
      if (!op || !args || args->kind != ITANIUM_COMP_BINARY_ARGS) break;
      // A '>' inside template arguments would end them.
      bool greater = op->kind == ITANIUM_COMP_OPERATOR && strcmp(op->u.op->name, ">") == 0;
      // The outer pair hides the operator from an enclosing template argument list: 1 > 2 prints
      // as ((1) > (2)), while 1 < 2 prints as (1) < (2).
      if (greater) put('(');
      put('(');
      print(args->u.pair.left);
      put(") ");
      operator_text(op);
      put(" (");
      print(args->u.pair.right);
      put(')');
      if (greater) put(')');
      return true;
    }
    case ITANIUM_COMP_TRINARY: {
      const comp *op = c->u.pair.left;
      const comp *arg1 = c->u.pair.right;
      // Three operands need a chain: ARG1 carries the first and points to ARG2, which carries the
      // other two. Both links are checked before anything is printed. The operator's text goes
      // between the first and second operands, and the colon is fixed.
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
      return true;
    }
    case ITANIUM_COMP_LITERAL:
    case ITANIUM_COMP_LITERAL_NEG:
      literal(c);
      return true;
    case ITANIUM_COMP_STRING_LITERAL:
      // Only the node on the left is shown, not any characters: if it prints as char const [4],
      // the result is "<char const [4]>".
      put("\"<");
      print(c->u.pair.left);
      put(">\"");
      return true;
    case ITANIUM_COMP_FUNCTION_PARAM:
      // The number -2 stands for the object itself. Any other negative number prints a bare fp,
      // and from zero up the number follows, as in fp0 or fp1.
      if (c->u.counted.number == -2) {
        put("this");
      } else {
        put("fp");
        if (c->u.counted.number >= 0) put_number(c->u.counted.number);
      }
      return true;
    case ITANIUM_COMP_CALL:
      print(c->u.pair.left);
      put('(');
      list(c->u.pair.right, ITANIUM_COMP_ARGLIST, false);
      put(')');
      return true;
    case ITANIUM_COMP_CONVERSION:
      put('(');
      print(c->u.pair.left);
      put(")(");
      list(c->u.pair.right, ITANIUM_COMP_ARGLIST, false);
      put(')');
      return true;
    case ITANIUM_COMP_INIT_LIST:
      // The type is optional: with one the result looks like T{1}, without it like {1}.
      if (c->u.pair.left) print(c->u.pair.left);
      put('{');
      list(c->u.pair.right, ITANIUM_COMP_ARGLIST, false);
      put('}');
      return true;
    case ITANIUM_COMP_NEW: {
      const comp *args = c->u.counted.right;
      // Bit 1 asks for the leading "::", bit 2 for the array form, bit 4 for an initializer in
      // parentheses and bit 8 for one that prints its own brackets. Bit 4 wins if both of the last
      // two are set. Flags 5 with type int and initializer 3 give ::new int(3).
      long flags = c->u.counted.number;
      if (!args || args->kind != ITANIUM_COMP_NEW_ARGS) break;
      if (flags & 1) put("::");
      put(flags & 2 ? "new[]" : "new");
      // Placement arguments are left out altogether when absent, so no empty parentheses appear
      // after new.
      if (args->u.pair.left) {
        put(" (");
        list(args->u.pair.left, ITANIUM_COMP_ARGLIST, false);
        put(')');
      }
      put(' ');
      print(c->u.counted.left);
      if (flags & 4) {
        put('(');
        list(args->u.pair.right, ITANIUM_COMP_ARGLIST, false);
        put(')');
      } else if (flags & 8) {
        print(args->u.pair.right);
      }
      return true;
    }
    case ITANIUM_COMP_DELETE:
      // The two low bits mean the same as for new: 3 gives ::delete[] before the operand.
      if (c->u.counted.number & 1) put("::");
      put(c->u.counted.number & 2 ? "delete[] " : "delete ");
      print(c->u.counted.left);
      return true;
    case ITANIUM_COMP_NAMED_CAST: {
      static const char *const names[] = {"dynamic_cast<", "static_cast<", "const_cast<",
                                          "reinterpret_cast<"};
      long which = c->u.counted.number;
      // The number indexes the table above, so it must be within 0 to 3 before the lookup.
      if (which < 0 || which > 3) break;
      put(names[which]);
      print(c->u.counted.left);
      // A type that ends in '>' gets a blank so that the two brackets do not join into ">>":
      // static_cast<A<int> >(x).
      if (last() == '>') put(' ');
      put(">(");
      print(c->u.counted.right);
      put(')');
      return true;
    }
    case ITANIUM_COMP_MEMBER_ACCESS: {
      const comp *op = c->u.pair.left;
      const comp *args = c->u.pair.right;
      if (!op || !args || args->kind != ITANIUM_COMP_BINARY_ARGS) break;
      // Unlike other binary operators, member access puts neither parentheses nor blanks around
      // its operands, giving a.b.
      print(args->u.pair.left);
      operator_text(op);
      print(args->u.pair.right);
      return true;
    }
    case ITANIUM_COMP_SIZEOF_PACK: {
      const comp *pack = c->u.pair.left;
      if (!pack) break;
      if (pack->kind == ITANIUM_COMP_TEMPLATE_PARAM) {
        put("sizeof...(");
        print(pack);
      } else {
        put("sizeof... (");
        print(pack);
      }
      put(')');
      return true;
    }
    case ITANIUM_COMP_FOLD: {
      // (... op (pack...)), ((pack...) op ...), (init op ... op (pack...)),
      // ((pack...) op ... op init).
      const comp *op = c->u.counted.left;
      const comp *args = c->u.counted.right;
      if (!op || !args || args->kind != ITANIUM_COMP_BINARY_ARGS) break;
      long kind = c->u.counted.number;
      // This node is built on the stack so that the ordinary printing of a pack expansion can be
      // used for the pack operand. It lives only until the end of this case, so nothing may keep a
      // pointer to it.
      comp expansion;
      expansion.kind = ITANIUM_COMP_PACK_EXPANSION;
      expansion.u.pair.right = nullptr;
      const comp *init = nullptr;
      // The operands are stored in source order, so the kind decides which one is the pack: the
      // right one for 'L', the left one for 'l', 'r' and 'R'. The other is printed only for 'L'
      // and 'R'. With '+', 'L' gives (init + ... + (pack...)).
      if (kind == 'l' || kind == 'r' || kind == 'R') {
        expansion.u.pair.left = args->u.pair.left;
        init = args->u.pair.right;
      } else {
        expansion.u.pair.left = args->u.pair.right;
        init = args->u.pair.left;
      }
      put('(');
      if (kind == 'l' || kind == 'L') {
        if (kind == 'L') {
          print(init);
          put(' ');
          operator_text(op);
          put(' ');
        }
        put("... ");
        operator_text(op);
        put(" (");
        print(&expansion);
        put(')');
      } else {
        put('(');
        print(&expansion);
        put(") ");
        operator_text(op);
        put(" ...");
        if (kind == 'R') {
          put(' ');
          operator_text(op);
          put(' ');
          print(init);
        }
      }
      put(')');
      return true;
    }
    case ITANIUM_COMP_THROW:
      if (c->u.pair.left) {
        put("throw ");
        print(c->u.pair.left);
      } else {
        put("throw");
      }
      return true;
    case ITANIUM_COMP_SUBOBJECT:
      // The expression comes first, then the type and offset in angle brackets, as in x.<int at
      // offset 8>.
      print(c->u.counted.right);
      put(".<");
      print(c->u.counted.left);
      put(" at offset ");
      put_number(c->u.counted.number);
      put('>');
      return true;
    case ITANIUM_COMP_VENDOR_EXPRESSION:
      print(c->u.pair.left);
      put('(');
      list(c->u.pair.right, ITANIUM_COMP_TEMPLATE_ARGLIST, false);
      put(')');
      return true;
    case ITANIUM_COMP_DESIGNATOR: {
      // Form 0 names a member, form 1 an index, and any other form needs a pair for a range: .x =
      // 1, [2] = 1 and [0 ... 3] = 1.
      long form = c->u.counted.number;
      const comp *target = c->u.counted.left;
      if (form == 0) {
        put('.');
        print(target);
      } else if (form == 1) {
        put('[');
        print(target);
        put(']');
      } else {
        if (!target || target->kind != ITANIUM_COMP_BINARY_ARGS) break;
        put('[');
        print(target->u.pair.left);
        put(" ... ");
        print(target->u.pair.right);
        put(']');
      }
      put(" = ");
      print(c->u.counted.right);
      return true;
    }
    case ITANIUM_COMP_REQUIRES_EXPRESSION: {
      // requires (int) { fp; typename T; requires C<T>; }
      put("requires");
      if (c->u.counted.left) {
        put(" (");
        list(c->u.counted.left, ITANIUM_COMP_ARGLIST, false);
        put(')');
      }
      put(" {");
      // The requirements form a chain linked through the right pointer. It is walked in a loop
      // rather than by recursion, and each link is charged with spend(1). A link of another kind
      // ends the walk, but the closing brace is still put. The requirement kinds below put their
      // own ';', so a blank is enough between them.
      for (const comp *r = c->u.counted.right; r && !failed; r = r->u.pair.right) {
        if (r->kind != ITANIUM_COMP_ARGLIST || !spend(1)) break;
        put(' ');
        print(r->u.pair.left);
      }
      put(" }");
      return true;
    }
    case ITANIUM_COMP_EXPRESSION_REQUIREMENT:
      // Braces are needed only to attach noexcept or a constraint on the result, as in { f }
      // noexcept -> C; and a plain requirement prints as f; alone.
      if (c->u.counted.number || c->u.counted.right) {
        put("{ ");
        print(c->u.counted.left);
        put(" }");
        if (c->u.counted.number) put(" noexcept");
        if (c->u.counted.right) {
          put(" -> ");
          print(c->u.counted.right);
        }
      } else {
        print(c->u.counted.left);
      }
      put(';');
      return true;
    case ITANIUM_COMP_TYPE_REQUIREMENT:
      put("typename ");
      print(c->u.pair.left);
      put(';');
      return true;
    case ITANIUM_COMP_NESTED_REQUIREMENT:
      put("requires ");
      print(c->u.pair.left);
      put(';');
      return true;
    case ITANIUM_COMP_GLOBAL_SCOPE:
      put("::");
      print(c->u.pair.left);
      return true;
    case ITANIUM_COMP_DESTRUCTOR_NAME:
      put('~');
      print(c->u.pair.left);
      return true;
    default:
      break;
  }
  return false;
}

}  // namespace itanium_demangling
