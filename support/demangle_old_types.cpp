// The old-style demangler, second half: types, qualified names and
// templates of the encodings that demangle_old.cpp walks.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/demangle.h"
#include "support/demangle_old_internal.h"
#include "support/support.h"

namespace old_demangling {

// ---- types ---------------------------------------------------------------------

// Wraps a pointer or reference declarator in parentheses before an array
// or function declarator follows it.
static void enclose_declarator(std::string &declarator) {
  // A declarator that is empty or already starts with a parenthesis is left alone. "*" becomes
  // "(*)", so an array bound after it gives "(*)[10]", a pointer to an array and not an array of
  // pointers.
  if (!declarator.empty() && (declarator[0] == '*' || declarator[0] == '&'))
    declarator = "(" + declarator + ")";
}

// Works in two phases. Prefix letters build the declarator from the name outwards, each pointer,
// reference or qualifier going in at the front; then the base type is read and put before it.
// "PCc" under DMGL_ANSI makes "*", then "const *", then "char const *", while "CPc" gives "char
// *const". The caller's result is replaced, not appended to, and stays as it was if decoding fails
// before the two are joined.
bool old_demangler::decode_type(cursor &outer, std::string &result, value_kind *kind_out) {
  nest_guard guard;
  if (!guard.ok) return false;
  std::string declarator;
  value_kind kind = value_kind::none;
  // Once a reference is followed, c points at this cursor and the rest of the type is read from
  // the remembered text. The caller's cursor stays just past the 'T' and its number, which is
  // where decoding must go on. The cursor shares ownership of its base, so growth of st.types
  // meanwhile does not matter.
  cursor remembered;  // the text of a back reference, once one is followed
  cursor *c = &outer;

  for (bool prefix = true; prefix;) {
    const char ch = c->cur();
    switch (ch) {
      case 'P':
      case 'p':
        c->skip(1);
        // In Java the star is not printed, but the kind is still pointer, so a template value of
        // this type is read as an address.
        if (!has(DMGL_JAVA)) declarator.insert(0, "*");
        // The first pointer or reference met is the outermost one and settles the kind; later
        // prefixes and the base type do not change it.
        if (kind == value_kind::none) kind = value_kind::pointer;
        break;
      case 'R':
        c->skip(1);
        declarator.insert(0, "&");
        if (kind == value_kind::none) kind = value_kind::reference;
        break;
      case 'A':
        c->skip(1);
        enclose_declarator(declarator);
        declarator += "[";
        // An immediate '_' means no bound and prints "[]". Otherwise "A10_i" reads the 10, drops
        // the '_' and ends as "int [10]".
        if (c->cur() != '_' &&
            !decode_template_value(*c, value_kind::integral, declarator))
          return false;
        if (c->cur() == '_') c->skip(1);
        declarator += "]";
        break;
      case 'T': {
        c->skip(1);
        int n;
        if (!read_repeat_count(*c, n) || size_t(n) >= st.types.size()) return false;
        // Following a reference makes no nested call, so nest_guard does not see it. Counting the
        // step here keeps a chain of references within the budget.
        if (!step()) return false;
        remembered = cursor(st.types[size_t(n)]);
        c = &remembered;
        break;
      }
      case 'F':
        c->skip(1);
        enclose_declarator(declarator);
        if (!decode_nested_argument_list(*c, declarator)) return false;
        // The parameter list ends at '_' or at the end of the text, where the skip below moves
        // nothing. What follows the '_' is the return type, read by the rest of this routine:
        // "PFi_v" is a pointer to a function that takes int and returns void.
        if (!c->at_end() && c->cur() != '_') return false;
        c->skip(1);
        break;
      case 'M':
      case 'O':
        if (!decode_member_pointer(*c, declarator)) return false;
        break;
      case 'G':
        c->skip(1);
        break;
      case 'C':
      case 'V':
      case 'u':
        c->skip(1);
        // Without DMGL_ANSI the qualifier is consumed but not printed.
        if (has(DMGL_ANSI)) {
          if (!declarator.empty()) declarator.insert(0, " ");
          declarator.insert(0, qualifier_texts[qualifier_bit(ch)]);
        }
        break;
      default:
        prefix = false;
        break;
    }
    if (!fits(declarator)) return false;
  }

  std::string base;
  switch (c->cur()) {
    case 'Q':
    case 'K':
      if (!decode_qualified_name(*c, false, true, base)) return false;
      break;
    case 'B': {
      c->skip(1);
      int n;
      if (!read_repeat_count(*c, n) || size_t(n) >= st.b_types.size()) return false;
      base += st.b_types[size_t(n)];
      break;
    }
    case 'X':
    case 'Y':
      c->skip(1);
      if (!template_parameter(*c, base)) return false;
      break;
    default: {
      value_kind builtin = value_kind::integral;
      if (!decode_builtin_type(*c, base, builtin)) return false;
      // A builtin type gives its own kind only when no pointer or reference came before it: "c" is
      // a character, "Pc" a pointer.
      if (kind == value_kind::none) kind = builtin;
      break;
    }
  }
  // Class names, back references and template parameters carry no kind of their own. They count as
  // integral, so a template value of such a type is read as a number, an expression or a qualified
  // name.
  if (kind == value_kind::none) kind = value_kind::integral;
  result = std::move(base);
  if (!declarator.empty()) {
    result += " ";
    result += declarator;
  }
  if (kind_out) *kind_out = kind;
  return fits(result);
}

// 'M' (a member function) or 'O' (a data member): the class, and for a
// member function its qualifier and parameter list.
bool old_demangler::decode_member_pointer(cursor &c, std::string &declarator) {
  // The text grows outwards from the star already in the declarator. For "PM3FooFi_v" it goes from
  // "*" to "*)", "::*)", "Foo::*)" and "(Foo::*)"; then the parameter list is appended, and
  // decode_type later puts the return type in front.
  const bool member_function = c.cur() == 'M';
  c.skip(1);
  declarator += ")";
  // For 'Q' the scope is left out here because decode_qualified_name, called with append false,
  // puts it between the class and the declarator itself.
  if (c.cur() != 'Q') declarator.insert(0, scope());
  const char ch = c.cur();
  if (ISDIGIT(ch)) {
    int n = read_count(c);
    if (n < 0 || size_t(n) > c.remaining()) return false;
    declarator.insert(0, c.p, size_t(n));
    c.skip(size_t(n));
  } else if (ch == 'X' || ch == 'Y') {
    std::string type;
    if (!decode_type(c, type)) return false;
    declarator.insert(0, type);
  } else if (ch == 't') {
    std::string text, raw;
    if (!decode_template(c, true, true, text, raw)) return false;
    declarator.insert(0, text);
  } else if (ch == 'Q') {
    if (!decode_qualified_name(c, false, false, declarator)) return false;
  } else {
    return false;
  }
  declarator.insert(0, "(");
  int qualifier = 0;
  if (member_function) {
    // The qualifier stands before 'F' in the mangled text but is printed after the parameter list,
    // so it is held until the list is done.
    qualifier = qualifier_bit(c.cur());
    if (qualifier) c.skip(1);
    if (c.cur() != 'F') return false;
    c.skip(1);
    if (!decode_nested_argument_list(c, declarator)) return false;
  }
  // The closing '_' is required for data members too; the type of the member, or the return type,
  // follows it.
  if (c.cur() != '_' || c.at_end()) return false;
  c.skip(1);
  if (has(DMGL_ANSI) && qualifier) {
    append_blank(declarator);
    declarator += qualifier_texts[qualifier];
  }
  return true;
}

// Qualifiers go in front of the text, while sign and complex words are appended in the order read,
// so "Ui" gives "unsigned int". The kind describes the final letter and ignores those words.
bool old_demangler::decode_builtin_type(cursor &c, std::string &text, value_kind &kind) {
  for (bool leading = true; leading;) {
    const char ch = c.cur();
    switch (ch) {
      case 'C':
      case 'V':
      case 'u':
        c.skip(1);
        if (has(DMGL_ANSI)) {
          if (!text.empty()) text.insert(0, " ");
          text.insert(0, qualifier_texts[qualifier_bit(ch)]);
        }
        break;
      case 'U':
        c.skip(1);
        append_blank(text);
        text += "unsigned";
        break;
      case 'S':
        c.skip(1);
        append_blank(text);
        text += "signed";
        break;
      case 'J':
        c.skip(1);
        append_blank(text);
        text += "__complex";
        break;
      default:
        leading = false;
        break;
    }
  }

  kind = value_kind::integral;
  auto named = [&](const char *name, value_kind k) {
    c.skip(1);
    append_blank(text);
    text += name;
    kind = k;
    return true;
  };
  const char ch = c.cur();
  // No letter is needed here: "U_" is plain "unsigned". An empty type therefore succeeds too, with
  // nothing consumed, and callers that loop over types must watch for that.
  if (c.at_end() || ch == '_') return true;
  switch (ch) {
    case 'v': return named("void", value_kind::integral);
    case 'x': return named("long long", value_kind::integral);
    case 'l': return named("long", value_kind::integral);
    case 'i': return named("int", value_kind::integral);
    case 's': return named("short", value_kind::integral);
    case 'b': return named("bool", value_kind::boolean);
    case 'c': return named("char", value_kind::character);
    case 'w': return named("wchar_t", value_kind::character);
    case 'r': return named("long double", value_kind::real);
    case 'd': return named("double", value_kind::real);
    case 'f': return named("float", value_kind::real);
    case 'I': {
      // An integer of a given number of bits, in hexadecimal.
      c.skip(1);
      std::string_view digits;
      if (c.cur() == '_') {
        c.skip(1);
        // Up to nine digits may stand between the underscores, 36 bits at most, so the value below
        // cannot overflow. "I_40_" is hexadecimal 40 and gives "int64_t"; without underscores
        // exactly two characters are taken, so "I20" gives "int32_t".
        size_t k = 0;
        while (k < 9 && k < c.remaining() && c.peek(k) != '_') ++k;
        if (c.peek(k) != '_' || k >= c.remaining()) return false;
        digits = c.rest().substr(0, k);
        c.skip(k + 1);
      } else {
        digits = c.rest().substr(0, 2);
        c.skip(digits.size());
      }
      unsigned long long bits = 0;
      for (char d : digits) {
        if (hex_value(d) < 0) break;
        bits = bits * 16 + unsigned(hex_value(d));
      }
      append_blank(text);
      text += "int" + std::to_string(bits) + "_t";
      return true;
    }
    case 'G':
      if (!ISDIGIT(c.peek(1))) return false;
      c.skip(1);
      [[fallthrough]];
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      // The slot is taken before the name is decoded because types inside the name may take slots
      // of their own, and the outer name must have the lower "B" number.
      const size_t slot = reserve_b_type();
      std::string cls;
      if (!decode_class_name(c, cls)) return false;
      fill_b_type(slot, cls);
      append_blank(text);
      text += cls;
      return true;
    }
    case 't': {
      std::string tmpl, raw;
      const bool ok = decode_template(c, true, true, tmpl, raw);
      text += tmpl;
      return ok;
    }
    default:
      return false;
  }
}

// The bounds check here is what lets expand_class_name form a pointer to the end of the name
// without testing it again.
bool old_demangler::decode_class_name(cursor &c, std::string &text) {
  int n = read_count(c);
  if (n < 0 || size_t(n) > c.remaining()) return false;
  expand_class_name(c, size_t(n), text);
  return true;
}

// A number of the ARM-family template encodings: an optional sign and
// digits.
static bool numeric_literal(cursor &c, std::string &text) {
  // The digits are copied as text and not converted, so a literal of any length keeps its value. A
  // '+' is dropped, and at least one digit is required.
  if (c.cur() == '-') {
    text += '-';
    c.skip(1);
  } else if (c.cur() == '+') {
    c.skip(1);
  }
  if (!ISDIGIT(c.cur())) return false;
  while (ISDIGIT(c.cur())) {
    text += c.cur();
    c.skip(1);
  }
  return true;
}

// Appends the n characters of a class name, turning template arguments packed inside it into
// "<...>". There is no failure result: with the budget spent it returns with text and cursor
// unchanged.
void old_demangler::expand_class_name(cursor &c, size_t n, std::string &text) {
  if (!step()) return;
  if (has(DMGL_HP) && c.peek(n) == 'X') {
    expand_hp_template(c, n, text);
    return;
  }
  const char *const start = c.p;
  const char *const name_end = c.p + n;

  // Template arguments carried inside the class name, after an anchor.
  std::string_view rest = c.rest();
  // The length must match the anchor in use: six characters for the first three, three for "__S".
  size_t anchor = std::string_view::npos, anchor_length = 6;
  if (has(DMGL_ARM | DMGL_HP)) {
    anchor = rest.find("__pt__");
  } else if (has(DMGL_AUTO | DMGL_EDG)) {
    anchor = rest.find("__tm__");
    if (anchor == std::string_view::npos) anchor = rest.find("__ps__");
    if (anchor == std::string_view::npos) anchor = rest.find("__pt__");
    if (anchor == std::string_view::npos) {
      anchor = rest.find("__S");
      anchor_length = 3;
    }
  }
  // Scanning the rest of the name for the anchor costs like a few steps.
  limits.steps += long(rest.size() >> 4);
  if (anchor != std::string_view::npos) {
    cursor k = c;
    k.skip(anchor + anchor_length);
    const int length = read_count(k);
    // The count after the anchor covers the '_' and the arguments, and must end exactly where the
    // name does. In the 12-character "Foo__pt__2_i" the digits end at 10, and 10 + 2 is 12, giving
    // "Foo<int>". The search runs over the whole remaining text, so this test also rejects an
    // anchor that lies beyond the name.
    if (length != -1 && size_t(k.p - start) + size_t(length) == n && k.cur() == '_') {
      text.append(start, anchor);
      // The first class name to get here records where its arguments begin in the text, or 0 when
      // it has none; later names leave the value alone.
      if (st.template_start == -1) st.template_start = int(text.size());
      const int saved_options = st.options;
      // DMGL_PARAMS is forced on just for the arguments, so each way out from here on has to
      // restore the saved options.
      st.options |= DMGL_PARAMS;
      text += "<";
      c.p = k.p + 1;
      bool used_up = true;
      while (c.p < name_end) {
        std::string arg;
        const char ch = c.cur();
        bool ok;
        // 'X' is a literal with its type, printed as a cast: "XiL5" gives "(int)5". It must be
        // tested before decode_type, which would take 'X' for a template parameter.
        if (ch == 'X') {
          c.skip(1);
          std::string type;
          ok = decode_type(c, type);
          if (ok) arg = "(" + type + ")";
          ok = ok && c.cur() == 'L';
          if (ok) {
            c.skip(1);
            ok = numeric_literal(c, arg);
          }
        } else if (ch == 'L') {
          c.skip(1);
          ok = numeric_literal(c, arg);
        } else {
          const char *before = c.p;
          ok = decode_type(c, arg);
          // At a '_' decode_type succeeds without consuming anything, and the loop would then stay
          // on the same spot until the text grew too long.
          if (ok && c.p == before) {
            // Nothing a type could be made of: leave the rest as it is.
            st.options = saved_options;
            return;
          }
        }
        if (!ok) {
          used_up = false;
          break;
        }
        text += arg;
        text += ",";
        if (!fits(text)) {
          used_up = false;
          break;
        }
      }
      if (used_up && !text.empty() && text.back() == ',') text.pop_back();
      text += ">";
      st.options = saved_options;
      // The length of the name decides where decoding resumes, whether the arguments stopped short
      // of it or ran past it.
      c.p = name_end;
      return;
    }
  }

  // "_GLOBAL_" has 8 characters and the two markers and the 'N' make 11, so a shorter name cannot
  // match.
  if (n > 10 && is_anonymous_namespace(std::string_view(start, n))) {
    text += "{anonymous}";
  } else {
    text.append(start, n);
    if (st.template_start == -1) st.template_start = 0;
  }
  c.p = name_end;
}

// The hp encoding: the name, 'X', and the template arguments up to '_'.
void old_demangler::expand_hp_template(cursor &c, size_t n, std::string &text) {
  std::string_view name = c.rest().substr(0, n);
  if (size_t angle = name.find('<'); angle != std::string_view::npos)
    name = name.substr(0, angle);
  text += name;
  c.skip(n + 1);
  if (st.template_start == -1) st.template_start = int(text.size());
  const int saved_options = st.options;
  st.options |= DMGL_PARAMS;
  text += "<";
  // Arguments follow one another with no separator, each led by its own letter. For the name
  // "Foo", "FooXTiUP5_" gives "Foo<int,5U>".
  for (;;) {
    std::string arg;
    bool ok;
    const char ch = c.cur();
    if (ch == 'T') {
      c.skip(1);
      ok = decode_type(c, arg);
    } else if (ch == 'U' || ch == 'S') {
      // An integral constant.
      const bool is_unsigned = ch == 'U';
      c.skip(1);
      const char sign = c.cur();
      c.skip(1);
      // 'M' stands for the smallest 32-bit integer and has no digits after it; 'N' and 'P' give
      // the sign of the digits that follow.
      if (sign == 'M') {
        arg += "-2147483648";
        ok = true;
      } else if (sign == 'N' || sign == 'P') {
        if (sign == 'N') arg += "-";
        ok = ISDIGIT(c.cur());
        while (ISDIGIT(c.cur())) {
          arg += c.cur();
          c.skip(1);
        }
        if (ok && is_unsigned) arg += "U";
      } else {
        ok = false;
      }
    } else if (ch == 'A') {
      // A literal: the address of a named entity.
      c.skip(1);
      int length = read_count(c);
      ok = length >= 1 && size_t(length) <= c.remaining();
      if (ok) {
        arg += "&";
        arg += demangle_nested(c.rest().substr(0, size_t(length)));
        c.skip(size_t(length));
      }
    } else {
      break;
    }
    if (!ok) break;
    text += arg;
    if (c.at_end() || c.cur() == '_') break;
    text += ",";
    if (!fits(text)) break;
  }
  text += ">";
  if (c.cur() == '_') c.skip(1);
  st.options = saved_options;
}

// ---- qualified names and templates ---------------------------------------------

bool old_demangler::decode_qualified_name(cursor &c, bool function_name, bool append,
                                          std::string &result) {
  nest_guard guard;
  if (!guard.ok) return false;
  // Taken before the parts are decoded, since they may reserve slots too. It is filled before any
  // constructor or destructor name is added, so a "B" reference yields just the class.
  const size_t slot = reserve_b_type();
  const bool own_name =
      function_name && (odd(st.constructor_mark) || odd(st.destructor_mark));
  std::string name, last;

  if (c.cur() == 'K') {
    c.skip(1);
    if (!class_name_at(c, name)) return false;
  } else {
    c.skip(1);
    int count;
    if (c.cur() == '_') {
      // A count above nine is written between underscores, as in "Q_12_".
      count = read_small_index(c);
      if (count < 0) return false;
    } else if (c.cur() >= '1' && c.cur() <= '9') {
      count = c.cur() - '0';
      c.skip(1);
      // The optional '_' separates the count from a part that starts with a digit. "Q23Foo3Bar"
      // has count 2 and gives "Foo::Bar".
      if (c.cur() == '_') c.skip(1);
    } else {
      return false;
    }
    for (int k = 0; k < count; ++k) {
      if (!step()) return false;
      if (c.cur() == '_') c.skip(1);
      if (c.cur() == 't') {
        std::string text;
        // Here last receives the bare template name, so a constructor prints as "Foo<int>::Foo"
        // without repeating the arguments. Remembering is off because this routine holds the slot
        // for the whole name.
        if (!decode_template(c, true, false, text, last)) return false;
        name += text;
        // The name so far is remembered after each decoded part and before the scope is added, so
        // "K" can refer to "Foo" as well as to "Foo::Bar".
        remember_class_name(name);
      } else if (c.cur() == 'K') {
        c.skip(1);
        if (!class_name_at(c, name)) return false;
      } else if (has(DMGL_EDG)) {
        // In the EDG encoding a part may itself be a mangled name, so it is demangled by a nested
        // call and not read as a type.
        int length = read_count(c);
        if (length < 0 || size_t(length) > c.remaining()) return false;
        last = demangle_nested(c.rest().substr(0, size_t(length)));
        c.skip(size_t(length));
        name += last;
        remember_class_name(name);
      } else {
        if (!decode_type(c, last)) return false;
        name += last;
        remember_class_name(name);
      }
      if (k + 1 < count) name += scope();
      if (!fits(name)) return false;
    }
  }
  fill_b_type(slot, name);
  if (own_name) {
    // A constructor or destructor repeats the last part: "Foo::Bar" becomes "Foo::Bar::Bar" or
    // "Foo::Bar::~Bar".
    name += scope();
    if (odd(st.destructor_mark)) name += "~";
    name += last;
  }
  if (append) {
    result += name;
  } else {
    // In this mode the name goes in front of what the caller has already built, such as the "*)"
    // of a member pointer.
    if (!result.empty()) name += scope();
    result.insert(0, name);
  }
  return fits(result);
}

bool old_demangler::decode_template(cursor &c, bool type_mode, bool remember,
                                    std::string &text, std::string &raw) {
  nest_guard guard;
  if (!guard.ok) return false;
  // In type mode a name comes first and raw receives it without arguments: "t3Foo2Zii5" gives
  // "Foo<int, 5>". Otherwise just the argument list is read, and its values are kept in
  // st.template_args for later "X" and "Y" references.
  c.skip(1);  // 't' or 'H'
  std::string t;
  bool java_array = false;
  if (type_mode) {
    if (c.cur() == 'z') {
      c.skip(2);
      std::string name;
      if (!template_parameter(c, name)) return false;
      t += name;
      raw = name;
    } else {
      int r = read_count(c);
      if (r < 1 || size_t(r) > c.remaining()) return false;
      // A Java array is the template JArray with one type argument. Name and angle brackets are
      // left out, so "t6JArray1Zi" prints as "int[]".
      if (has(DMGL_JAVA) && c.starts_with("JArray1Z"))
        java_array = true;
      else
        t.append(c.p, size_t(r));
      raw.assign(c.p, size_t(r));
      c.skip(size_t(r));
    }
  }
  if (!java_array) t += "<";
  int count;
  if (!read_repeat_count(c, count)) return false;
  // Every argument takes at least one character.
  if (size_t(count) > c.remaining()) return false;
  if (!type_mode) {
    st.has_template_args = true;
    // The list gets its full size first and each entry is filled as soon as it is decoded, so a
    // later argument can refer to an earlier one.
    st.template_args.assign(size_t(count), std::string());
    hold(size_t(count) * sizeof(std::string));
  }
  auto set_argument = [&](int i, const std::string &value) {
    if (!type_mode && size_t(i) < st.template_args.size()) {
      st.template_args[size_t(i)] = value;
      hold(value.size());
    }
  };
  for (int i = 0; i < count; ++i) {
    if (i > 0) t += ", ";
    const char ch = c.cur();
    if (ch == 'Z') {
      c.skip(1);
      std::string type;
      if (!decode_type(c, type)) return false;
      t += type;
      set_argument(i, type);
    } else if (ch == 'z') {
      c.skip(1);
      if (!decode_template_template_parameter(c, t)) return false;
      int length = read_count(c);
      if (length > 0 && size_t(length) <= c.remaining()) {
        std::string name(c.p, size_t(length));
        c.skip(size_t(length));
        t += " ";
        t += name;
        set_argument(i, name);
      }
    } else {
      std::string dropped, value;
      value_kind kind = value_kind::none;
      // The type of a value argument is not printed; it is decoded for its kind, which tells how
      // to read the value. "i5" gives 5, "b1" gives true and "c65" gives 'A'.
      if (!decode_type(c, dropped, &kind)) return false;
      if (!decode_template_value(c, kind, value)) return false;
      t += value;
      set_argument(i, value);
    }
    if (!fits(t)) return false;
  }
  if (java_array) {
    t += "[]";
  } else {
    // The blank keeps two closing brackets from reading as a shift operator: "Foo<Bar<int> >".
    if (!t.empty() && t.back() == '>') t += " ";
    t += ">";
  }
  // The slot is taken after the arguments, unlike that of a plain class name, so templates nested
  // in the arguments get lower "B" numbers than this one.
  if (type_mode && remember) fill_b_type(reserve_b_type(), t);
  text += t;
  // An empty argument list counts as a failure, although the text has already been appended.
  return count > 0 && fits(text);
}

bool old_demangler::decode_template_template_parameter(cursor &c, std::string &text) {
  nest_guard guard;
  if (!guard.ok) return false;
  text += "template <";
  bool ok = true;
  int count;
  // "2Zi" gives "template <class, int> class". A missing count is no error and leaves the list
  // empty.
  if (read_repeat_count(c, count)) {
    for (int i = 0; i < count && ok; ++i) {
      if (!step()) return false;
      if (i > 0) text += ", ";
      if (c.cur() == 'Z') {
        c.skip(1);
        text += "class";
      } else if (c.cur() == 'z') {
        c.skip(1);
        ok = decode_template_template_parameter(c, text);
      } else {
        std::string type;
        ok = decode_type(c, type);
        if (ok) text += type;
      }
      if (!fits(text)) return false;
    }
  }
  if (!text.empty() && text.back() == '>') text += " ";
  text += "> class";
  return ok;
}

bool old_demangler::decode_template_value(cursor &c, value_kind kind, std::string &text) {
  nest_guard guard;
  if (!guard.ok) return false;
  // A reference to a template parameter is possible for every kind, so it is handled before the
  // kind is looked at.
  if (c.cur() == 'Y') {
    c.skip(1);
    return template_parameter(c, text);
  }
  switch (kind) {
    case value_kind::integral: {
      if (c.cur() == 'E') return decode_template_expression(c, kind, text);
      if (c.cur() == 'Q' || c.cur() == 'K') return decode_qualified_name(c, false, true, text);
      bool closed_by_underscore = false;
      int value;
      // Tested before the plain '_' form, because read_small_index expects a digit where the 'm'
      // is. "_m12_" gives -12, "_12_" gives 12, and "m5" gives -5.
      if (c.cur() == '_' && c.peek(1) == 'm') {
        text += "-";
        c.skip(2);
        value = read_count(c);
        closed_by_underscore = true;
      } else if (c.cur() == '_') {
        value = read_small_index(c);
      } else {
        if (c.cur() == 'm') {
          text += "-";
          c.skip(1);
        }
        value = read_count(c);
      }
      // Both readers return -1 for missing or oversized digits; the minus sign was handled
      // separately, so a negative value here means failure.
      if (value < 0) return false;
      text += std::to_string(value);
      if (closed_by_underscore && c.cur() == '_') c.skip(1);
      return true;
    }
    case value_kind::character: {
      if (c.cur() == 'm') {
        text += "-";
        c.skip(1);
      }
      text += "'";
      int value = read_count(c);
      // A code beyond a byte is no character (and would cut the text).
      if (value < 1 || value > 255) return false;
      text += char(value);
      text += "'";
      return true;
    }
    case value_kind::boolean: {
      int value = read_count(c);
      if (value == 0)
        text += "false";
      else if (value == 1)
        text += "true";
      else
        return false;
      return true;
    }
    case value_kind::real: {
      // The number is copied as it is written, so no precision is lost: "m1.5e3" gives "-1.5e3".
      // Each group of digits may be empty.
      if (c.cur() == 'E') return decode_template_expression(c, kind, text);
      if (c.cur() == 'm') {
        text += "-";
        c.skip(1);
      }
      auto copy_digits = [&] {
        while (ISDIGIT(c.cur())) {
          text += c.cur();
          c.skip(1);
        }
      };
      copy_digits();
      if (c.cur() == '.') {
        text += '.';
        c.skip(1);
        copy_digits();
      }
      if (c.cur() == 'e') {
        text += 'e';
        c.skip(1);
        copy_digits();
      }
      return true;
    }
    case value_kind::pointer:
    case value_kind::reference: {
      if (c.cur() == 'Q') return decode_qualified_name(c, false, true, text);
      // The value is a mangled name led by its length, and length 0 is the null pointer. A pointer
      // argument prints as the address of the entity, a reference as the entity itself.
      int length = read_count(c);
      if (length < 0 || size_t(length) > c.remaining()) return false;
      if (length == 0) {
        text += "0";
        return true;
      }
      if (kind == value_kind::pointer) text += "&";
      text += demangle_nested(c.rest().substr(0, size_t(length)));
      c.skip(size_t(length));
      return fits(text);
    }
    case value_kind::none:
      return true;
  }
  return false;
}

bool old_demangler::decode_template_expression(cursor &c, value_kind kind, std::string &text) {
  nest_guard guard;
  if (!guard.ok) return false;
  text += "(";
  c.skip(1);  // 'E'
  while (!c.at_end() && c.cur() != 'W') {
    // Operands are read with the kind of the whole expression, and an operand may be another 'E'
    // expression. "E5pl3W" gives "(5 + 3)".
    if (!decode_template_value(c, kind, text)) return false;
    if (c.at_end() || c.cur() == 'W') break;
    const operator_entry *op = operator_at(c.rest());
    if (!op) return false;
    text += " ";
    text += op->text;
    text += " ";
    c.skip(std::strlen(op->code));
    if (!fits(text) || !step()) return false;
  }
  // Reaching the end of the text without the closing 'W' is a failure.
  if (c.at_end() || c.cur() != 'W') return false;
  text += ")";
  c.skip(1);
  return true;
}

}  // namespace old_demangling
