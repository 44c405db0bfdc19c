// The Itanium-ABI demangler: a recursive-descent parser that turns a
// mangled name into a tree of components, and a printer that writes the
// tree as C++ (or Java) text.
//
// Names come from files, so both halves are bounded: the parser and the
// printer limit their recursion depth, the printer limits its output and
// the number of nodes it visits (substitutions make the tree a graph whose
// expansion can be exponential), and a name past any limit is simply not
// a mangled name.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "support/cp-demangle.h"
#include "support/demangle.h"
#include "support/support.h"

// Ordered by code so that it can be searched by halving.
const itanium_operator_info itanium_operators[] = {
    {"aN", "&=", 2, 2},       {"aS", "=", 1, 2},       {"aa", "&&", 2, 2},
    {"ad", "&", 1, 1},        {"an", "&", 1, 2},       {"cl", "()", 2, 0},
    {"cm", ",", 1, 2},        {"co", "~", 1, 1},       {"dV", "/=", 2, 2},
    {"da", "delete[]", 8, 1}, {"de", "*", 1, 1},       {"dl", "delete", 6, 1},
    {"dv", "/", 1, 2},        {"eO", "^=", 2, 2},      {"eo", "^", 1, 2},
    {"eq", "==", 2, 2},       {"ge", ">=", 2, 2},      {"gt", ">", 1, 2},
    {"ix", "[]", 2, 2},       {"lS", "<<=", 3, 2},     {"le", "<=", 2, 2},
    {"ls", "<<", 2, 2},       {"lt", "<", 1, 2},       {"mI", "-=", 2, 2},
    {"mL", "*=", 2, 2},       {"mi", "-", 1, 2},       {"ml", "*", 1, 2},
    {"mm", "--", 2, 1},       {"na", "new[]", 5, 1},   {"ne", "!=", 2, 2},
    {"ng", "-", 1, 1},        {"nt", "!", 1, 1},       {"nw", "new", 3, 1},
    {"oR", "|=", 2, 2},       {"oo", "||", 2, 2},      {"or", "|", 1, 2},
    {"pL", "+=", 2, 2},       {"pl", "+", 1, 2},       {"pm", "->*", 3, 2},
    {"pp", "++", 2, 1},       {"ps", "+", 1, 1},       {"pt", "->", 2, 2},
    {"qu", "?", 1, 3},        {"rM", "%=", 2, 2},      {"rS", ">>=", 3, 2},
    {"rm", "%", 1, 2},        {"rs", ">>", 2, 2},      {"st", "sizeof ", 7, 1},
    {"sz", "sizeof ", 7, 1},
};
// find_operator takes this as its exclusive upper bound, so a new row is found without further
// change as long as it goes in at its sorted place.
const int itanium_operator_count = sizeof itanium_operators / sizeof itanium_operators[0];

// The lengths come from sizeof, so both names must be string literals, not pointers; the 1 taken
// off is the closing NUL. "bool" gives 5 - 1 = 4.
#define BUILTIN(name, java, cls) {name, sizeof name - 1, java, sizeof java - 1, cls}
#define NO_BUILTIN {nullptr, 0, nullptr, 0, ITANIUM_PRINT_DEFAULT}
// Indexed by letter - 'a', so a row may not be moved or dropped. A null name marks a letter that
// is no built-in type; type() tests for it and then tries the letter in its switch, which is how
// 'r' becomes restrict and 'u' a vendor type.
const itanium_builtin_info itanium_builtin_types[26] = {
    BUILTIN("signed char", "signed char", ITANIUM_PRINT_DEFAULT),                // a
    BUILTIN("bool", "boolean", ITANIUM_PRINT_BOOL),                              // b
    BUILTIN("char", "byte", ITANIUM_PRINT_DEFAULT),                              // c
    BUILTIN("double", "double", ITANIUM_PRINT_FLOAT),                            // d
    BUILTIN("long double", "long double", ITANIUM_PRINT_FLOAT),                  // e
    BUILTIN("float", "float", ITANIUM_PRINT_FLOAT),                              // f
    BUILTIN("__float128", "__float128", ITANIUM_PRINT_FLOAT),                    // g
    BUILTIN("unsigned char", "unsigned char", ITANIUM_PRINT_DEFAULT),            // h
    BUILTIN("int", "int", ITANIUM_PRINT_INT),                                    // i
    BUILTIN("unsigned int", "unsigned", ITANIUM_PRINT_UNSIGNED),                 // j
    NO_BUILTIN,                                                                  // k
    BUILTIN("long", "long", ITANIUM_PRINT_LONG),                                 // l
    BUILTIN("unsigned long", "unsigned long", ITANIUM_PRINT_UNSIGNED_LONG),      // m
    BUILTIN("__int128", "__int128", ITANIUM_PRINT_DEFAULT),                      // n
    BUILTIN("unsigned __int128", "unsigned __int128", ITANIUM_PRINT_DEFAULT),    // o
    NO_BUILTIN,                                                                  // p
    NO_BUILTIN,                                                                  // q
    NO_BUILTIN,                                                                  // r
    BUILTIN("short", "short", ITANIUM_PRINT_DEFAULT),                            // s
    BUILTIN("unsigned short", "unsigned short", ITANIUM_PRINT_DEFAULT),          // t
    NO_BUILTIN,                                                                  // u
    BUILTIN("void", "void", ITANIUM_PRINT_VOID),                                 // v
    BUILTIN("wchar_t", "char", ITANIUM_PRINT_DEFAULT),                           // w
    BUILTIN("long long", "long", ITANIUM_PRINT_LONG_LONG),                       // x
    BUILTIN("unsigned long long", "unsigned long long", ITANIUM_PRINT_UNSIGNED_LONG_LONG),  // y
    BUILTIN("...", "...", ITANIUM_PRINT_DEFAULT),                                // z
};
#undef BUILTIN
#undef NO_BUILTIN

namespace {

using comp = itanium_component;

// One row per letter that may follow 'S' with a fixed meaning. The short text is the usual
// spelling. The full one is chosen in verbose mode and before a constructor or destructor, whose
// name would not match a typedef such as std::string.
struct standard_sub {
  char code;
  const char *short_text;
  const char *full_text;
  const char *structor_name;  // null: the substitution names no class
};

// The 't' row has to stay first, because name() takes its text from standard_subs[0].
// class_name_of() later recognises a row by the address of its text, so nodes must point at these
// strings and not at copies.
const standard_sub standard_subs[] = {
    {'t', "std", "std", nullptr},
    {'a', "std::allocator", "std::allocator", "allocator"},
    {'b', "std::basic_string", "std::basic_string", "basic_string"},
    {'s', "std::string", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >",
     "basic_string"},
    {'i', "std::istream", "std::basic_istream<char, std::char_traits<char> >", "basic_istream"},
    {'o', "std::ostream", "std::basic_ostream<char, std::char_traits<char> >", "basic_ostream"},
    {'d', "std::iostream", "std::basic_iostream<char, std::char_traits<char> >", "basic_iostream"},
};

// Built-in types are shared constant nodes: they are never substitution
// candidates and carry no text of the name.
comp builtin_nodes[26];
// Set once the whole table is filled; from then on the nodes are only read.
bool builtin_nodes_ready = false;

// The letter must be 'a' to 'z', since it is used as an index unchecked. The node lives outside
// the parser's array, so it costs no capacity, outlasts the parse and must never be freed or
// changed.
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

// Binary search over [lo, hi), comparing the first character and then the second. Capitals sort
// before small letters, so "aS" lies before "aa". Null means that the two characters name no
// operator, which includes '\0' read past the end of the name.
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

// The *_THIS kinds qualify a member function rather than a type. They are kept apart so that they
// can be taken off a name and printed after its parameter list.
bool is_this_qualifier(const comp *c) {
  return c && (c->kind == ITANIUM_COMP_RESTRICT_THIS || c->kind == ITANIUM_COMP_VOLATILE_THIS ||
               c->kind == ITANIUM_COMP_CONST_THIS);
}

// Every kind accepted here keeps the thing it qualifies in u.pair.left; strip_cv and
// this_qualifiers follow that link without looking further.
bool is_cv(const comp *c) {
  return c && (c->kind == ITANIUM_COMP_RESTRICT || c->kind == ITANIUM_COMP_VOLATILE ||
               c->kind == ITANIUM_COMP_CONST || is_this_qualifier(c));
}

// Removes the whole run of qualifiers, so for volatile(const(name)) it answers name. Null passes
// through, since is_this_qualifier rejects it.
comp *strip_this(comp *c) {
  while (is_this_qualifier(c)) c = c->u.pair.left;
  return c;
}
const comp *strip_this(const comp *c) {
  while (is_this_qualifier(c)) c = c->u.pair.left;
  return c;
}

// ---------------------------------------------------------------- parser

struct parser {
  // The next unread character. There is no backtracking: a null from one of the parsing methods
  // makes its caller give up too, so p need not be put back after a failure.
  const char *p;
  const char *end;
  int options;
  // A fixed array that is never reallocated. Nodes point at one another inside it, and the list
  // builders keep addresses of its fields in tail, so growing it by moving would break both.
  comp *comps;
  int comp_count = 0;
  int comp_capacity;
  // Substitution candidates in the order they were completed. Later references are by position, so
  // an entry added too often, too rarely or too early shifts all that follow and yields a wrong
  // name rather than an error.
  comp **subs;
  int sub_count = 0;
  int sub_capacity;
  int expanded = 0;       // substitution references used
  int expansion = 0;      // text added by standard substitutions
  int depth = 0;

  // Counts the nesting for as long as the guard lives. The count goes up even when ok comes out
  // false, and the destructor always takes it down again, so callers can return at any point after
  // testing ok.
  struct depth_guard {
    parser &ps;
    bool ok;
    explicit depth_guard(parser &owner) : ps(owner), ok(++owner.depth <= ITANIUM_MAX_PARSE_DEPTH) {}
    ~depth_guard() { --ps.depth; }
  };

  // Answers '\0' beyond the end, which matches no code letter. Callers can therefore look one or
  // two characters ahead without testing the length first.
  char peek(long offset = 0) const { return end - p > offset ? p[offset] : '\0'; }
  bool eat(char c) {
    if (p < end && *p == c) {
      ++p;
      return true;
    }
    return false;
  }

  // Takes the next free node, or null once the array is used up. Both links are cleared because
  // the array comes from malloc unset; kinds that use another member of the union fill it in after
  // this call.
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
  // Refuses null as well as a full table, so a caller can pass the result of make_pair straight in
  // and test for both failures at once.
  bool add_sub(comp *c) {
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
      // Stopping here keeps value * 10 far from overflow, even where long has 32 bits, and lets
      // callers narrow the result to int.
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
  comp *structor_name(comp *prefix);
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

// Reads <length><text>, so "3foo" gives foo. A length of zero or one running past the end is
// refused. The node points into the mangled text and copies nothing, so that text must outlive the
// tree.
comp *parser::source_name() {
  long length = number();
  if (length <= 0 || length > end - p) return nullptr;
  const char *text = p;
  p += length;
  // The compiler's made-up name for an unnamed namespace, such as _GLOBAL__N_ and whatever
  // follows. The length test comes first because text[9] is read.
  if (length >= 10 && memcmp(text, "_GLOBAL_", 8) == 0 &&
      (text[8] == '.' || text[8] == '_' || text[8] == '$') && text[9] == 'N') {
    static const char anonymous[] = "(anonymous namespace)";
    return make_name(anonymous, sizeof anonymous - 1);
  }
  return make_name(text, static_cast<int>(length));
}

// Reads an operator in any of three forms: a vendor operator, a conversion, or a two-letter code
// from the table. The caller gets a different node kind for each and must tell them apart to know
// the operand count.
comp *parser::operator_name() {
  char c1 = peek(), c2 = peek(1);
  // 'v', a digit with the operand count, then a source name: "v23foo" is the operator foo taking
  // two operands.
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
      // type() would have entered the parameter in the substitution table itself. As it is
      // bypassed here, the entry is made by hand to keep later references in step.
      t = template_param();
      if (t && !add_sub(t)) return nullptr;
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
comp *class_name_of(parser &ps, comp *prefix, int depth = 0) {
  // The depth test bounds the recursion on its own, since prefixes reached through substitutions
  // may be nested more deeply than the present parse.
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
      // A standard abbreviation has no separate class name node, so one is made from its row. For
      // "Ss" this gives basic_string, the name that the constructor really has. "St" has none, and
      // a constructor directly in std is refused.
      for (const standard_sub &s : standard_subs) {
        if (s.structor_name && (prefix->u.name.text == s.short_text || prefix->u.name.text == s.full_text))
          return ps.make_name(s.structor_name, static_cast<int>(strlen(s.structor_name)));
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// Reads C1 to C3 or D0 to D2. The digit is kept in the node, but the printer writes all variants
// alike. In N3FooC1Ev the prefix is Foo, and the result prints as Foo::Foo().
comp *parser::structor_name(comp *prefix) {
  char c1 = peek(), c2 = peek(1);
  int kind;
  if (c1 == 'C' && c2 >= '1' && c2 <= '3')
    kind = ITANIUM_COMP_CTOR;
  else if (c1 == 'D' && c2 >= '0' && c2 <= '2')
    kind = ITANIUM_COMP_DTOR;
  else
    return nullptr;
  p += 2;
  // The mangled form does not repeat the class name, so it has to come from the prefix. With no
  // prefix, or one without a plain class name, the name is rejected.
  comp *n = class_name_of(*this, prefix);
  if (!n) return nullptr;
  comp *c = make(kind);
  if (!c) return nullptr;
  c->u.structor.kind = c2 - '0';
  c->u.structor.name = n;
  return c;
}

// The first character decides: a digit starts a source name, a small letter an operator, C or D a
// constructor or destructor. The prefix matters only for the last of these and may be null for the
// others.
comp *parser::unqualified_name(comp *prefix) {
  char c = peek();
  if (ISDIGIT(c)) return source_name();
  if (ISLOWER(c)) return operator_name();
  if (c == 'C' || c == 'D') return structor_name(prefix);
  return nullptr;
}

// Builds the name from left to right, with prefix holding all that has been read so far. N1a1bE
// becomes QUAL_NAME(a, b), and a third part would wrap that pair as its left side.
comp *parser::nested_name() {
  depth_guard guard(*this);
  if (!guard.ok || !eat('N')) return nullptr;
  // The order r, V, K is fixed, and each may occur once. They are read here but attached at the
  // end, when the name they qualify is complete.
  bool restrict_q = eat('r'), volatile_q = eat('V'), const_q = eat('K');
  comp *prefix = nullptr;
  while (!eat('E')) {
    char c = peek();
    comp *next;
    bool candidate = true;
    if (c == '\0') return nullptr;
    if (c == 'S') {
      // A substitution or template parameter can only start a nested name. Accepting one later
      // would silently drop the prefix read so far.
      if (prefix) return nullptr;
      next = substitution();
      // "St" is no candidate of its own, nor is a name already in the table.
      candidate = false;
    } else if (c == 'T') {
      if (prefix) return nullptr;
      next = template_param();
    } else if (c == 'I') {
      // Template arguments need something to apply to, so they cannot come first.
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
    // Each longer prefix is a candidate except the complete name. If that name is a type, type()
    // enters it; if it is a function, it is none. For N1a1bIiEE the loop adds a and then a::b, and
    // leaves a::b<int> to the caller.
    if (candidate && peek() != 'E' && !add_sub(prefix)) return nullptr;
  }
  if (!prefix) return nullptr;
  // The qualifiers of a member function apply to 'this'.
  if (const_q) prefix = make_pair(ITANIUM_COMP_CONST_THIS, prefix, nullptr);
  if (volatile_q && prefix) prefix = make_pair(ITANIUM_COMP_VOLATILE_THIS, prefix, nullptr);
  if (restrict_q && prefix) prefix = make_pair(ITANIUM_COMP_RESTRICT_THIS, prefix, nullptr);
  return prefix;
}

// Accepts nothing at all, "_" and a number, or "__", a number and "_". The number only tells equal
// local names apart and is dropped, so two such names print the same.
bool parser::discriminator() {
  if (!eat('_')) return true;
  if (eat('_')) return number() >= 0 && eat('_');
  return number() >= 0;
}

// Reads Z <function> E <entity>. The function is parsed with top false, so its parameters are read
// even when the caller wants none printed; otherwise the 'E' would not be reached.
comp *parser::local_name() {
  depth_guard guard(*this);
  if (!guard.ok || !eat('Z')) return nullptr;
  comp *function = encoding(false);
  if (!function || !eat('E')) return nullptr;
  comp *entity;
  // A string literal has no name of its own, so a fixed text stands in as the entity.
  if (eat('s')) {
    static const char literal[] = "string literal";
    entity = make_name(literal, sizeof literal - 1);
  } else {
    entity = name();
  }
  if (!entity || !discriminator()) return nullptr;
  return make_pair(ITANIUM_COMP_LOCAL_NAME, function, entity);
}

// Reads a name of any form. A plain or std:: name is entered as a candidate only when template
// arguments follow, because then the template itself may be referred to later. The complete name
// is left to type().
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
      // "St" is taken here rather than by substitution(), since an unqualified name must follow.
      // The pair std::x, not std alone, is what may become a candidate.
      comp *std_node = make(ITANIUM_COMP_SUB_STD);
      if (!std_node) return nullptr;
      std_node->u.name.text = standard_subs[0].short_text;
      std_node->u.name.length = 3;
      comp *u = unqualified_name(std_node);
      if (!u) return nullptr;
      n = make_pair(ITANIUM_COMP_QUAL_NAME, std_node, u);
      if (!n) return nullptr;
      if (peek() != 'I') return n;
      if (!add_sub(n)) return nullptr;
    } else {
      n = substitution();
      // What substitution() answers is already in the table or is a standard abbreviation, so
      // unlike the other two branches this one adds nothing before reading the arguments.
      if (!n || peek() != 'I') return n;
    }
  } else {
    n = unqualified_name(nullptr);
    if (!n || peek() != 'I') return n;
    if (!add_sub(n)) return nullptr;
  }
  comp *args = template_args();
  if (!args) return nullptr;
  return make_pair(ITANIUM_COMP_TEMPLATE, n, args);
}

// Reads either a reference to an earlier candidate or a standard abbreviation. The first answers
// the very node stored before, so one node can have several parents and the tree must not be
// changed through one of them lightly.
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
      // "S_" is entry 0, and a base-36 number n is entry n + 1: "S0_" is 1, "SA_" is 10 + 1 = 11,
      // and "S10_" is 36 + 1 = 37.
      id = value + 1;
    }
    // Only entries already made can be named, so a reference cannot reach a component that is
    // still being read and the graph gets no cycles from it.
    if (!eat('_') || id >= sub_count) return nullptr;
    ++expanded;
    return subs[id];
  }
  for (const standard_sub &s : standard_subs) {
    if (s.code != c) continue;
    ++p;
    char next = peek();
    // Before C or D the full text is used even without the verbose option, so that a constructor
    // of std::string reads as that of std::basic_string<...>.
    bool full = (options & DMGL_VERBOSE) || next == 'C' || next == 'D';
    const char *text = full ? s.full_text : s.short_text;
    comp *node = make(ITANIUM_COMP_SUB_STD);
    if (!node) return nullptr;
    node->u.name.text = text;
    node->u.name.length = static_cast<int>(strlen(text));
    // Two characters of the name have become a longer text; itanium_demangle adds this to its size
    // estimate.
    expansion += node->u.name.length;
    return node;
  }
  return nullptr;
}

// "T_" is parameter 0 and "T<n>_" is n + 1, so "T0_" is the second one. Only the index is stored;
// the printer looks up the argument, because the template it belongs to may not have been read in
// full yet.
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

// Builds a list linked through u.pair.right, with tail holding the address of the link to fill
// next, so the order is kept without walking the list. An empty "IE" gives null, which callers
// take as failure.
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

// 'X' wraps an expression and needs its own 'E'; 'L' is a literal, whose 'E' expr_primary reads;
// whatever remains must be a type.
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

// Expressions are in prefix form: the operator comes first, and its operand count tells how many
// expressions to read after it. No brackets are needed, so "plT_T0_" is T_ + T0_.
comp *parser::expression() {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  char c = peek();
  if (c == 'T') return template_param();
  if (c == 'L') return expr_primary();
  // A member of a type that depends on a template parameter: the scope is a type, the member a
  // plain name with optional arguments. It shares the QUAL_NAME kind, so it prints as
  // scope::member.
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
  // sizeof applied to a type. It has to come before the general path, which would try to read the
  // operand as an expression.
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
  // Operators with no operand, or with more than three as a vendor operator's digit may say, pass
  // all three tests below and are refused.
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
    // A node has two links only, so the operands go in a pair of their own beside the operator.
    // The three-operand form chains two such nodes in the same way, and the printer checks their
    // kinds before using them.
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

// Reads L <type> <value> E. For "Lin5E" that is int, the minus sign as 'n', and the digits 5.
comp *parser::expr_primary() {
  depth_guard guard(*this);
  if (!guard.ok || !eat('L')) return nullptr;
  // The address of a function or object, given as a complete mangled name inside the literal.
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
  // The value is kept as raw text and is not checked to be a number, because floating-point and
  // vendor types have other forms. It must not be empty, and the 'E' must be there.
  if (p == start || p >= end) return nullptr;
  comp *value = make_name(start, static_cast<int>(p - start));
  ++p;
  if (!value) return nullptr;
  return make_pair(negative ? ITANIUM_COMP_LITERAL_NEG : ITANIUM_COMP_LITERAL, t, value);
}

// Reads one type and, except for built-in types and bare substitutions, enters it in the
// substitution table. Inner types are entered before the outer ones by recursion: for "PKc", const
// char is entry 0 and its pointer entry 1.
comp *parser::type() {
  depth_guard guard(*this);
  if (!guard.ok) return nullptr;
  char c = peek();
  // Built-in types return before add_sub and so never take a place in the table. Letters with a
  // null row go on to the switch.
  if (c >= 'a' && c <= 'z' && itanium_builtin_types[c - 'a'].name) {
    ++p;
    return builtin_node(c);
  }
  comp *result = nullptr;
  switch (c) {
    case 'r':
    case 'V':
    case 'K': {
      // The whole run of qualifiers makes one candidate: "VKi" enters the volatile const int and
      // not the const int on its own. That is why all three are read here instead of one per call.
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
      // Only the text is taken over; the separate kind keeps the printer from treating it as an
      // ordinary name.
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
      // The class is on the left and the member type on the right, so the printer's declarator
      // code follows the right link here, and the left one for pointers.
      result = make_pair(ITANIUM_COMP_PTRMEM_TYPE, cls, member);
      break;
    }
    case 'T': {
      result = template_param();
      if (!result) return nullptr;
      if (peek() == 'I') {
        // The parameter without its arguments is a candidate of its own and must precede the
        // complete template, which is added at the end.
        if (!add_sub(result)) return nullptr;
        comp *args = template_args();
        if (!args) return nullptr;
        result = make_pair(ITANIUM_COMP_TEMPLATE, result, args);
      }
      break;
    }
    case 'S': {
      // "St" starts a std:: name and not a reference, so name() handles it; the result is a new
      // candidate like any other named type.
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
      // The qualified type is on the left, as with const and volatile, so that the printer can
      // follow the same link. The qualifier's name is on the right although it is read first.
      result = make_pair(ITANIUM_COMP_VENDOR_TYPE_QUAL, inner, n);
      break;
    }
    default:
      return nullptr;
  }
  // The single place where compound types are entered. Branches that must not add an entry return
  // before it, and a make_pair that ran out of nodes is caught here as null.
  if (!result || !add_sub(result)) return nullptr;
  return result;
}

// A function type inside another type always states its return type, hence the true. The 'Y' that
// marks C linkage is accepted and not recorded.
comp *parser::function_type() {
  if (!eat('F')) return nullptr;
  eat('Y');
  comp *f = bare_function_type(true);
  if (!f || !eat('E')) return nullptr;
  return f;
}

// Builds FUNCTION_TYPE with the return type, or null, on the left and the parameter list on the
// right. The printer relies on a null left side to leave the return type out.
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
  // An 'E' ends the list but stays unread, as it belongs to whichever construct encloses the
  // function; a function at top level ends with the text.
  while (p < end && *p != 'E') {
    comp *t = type();
    if (!t) return nullptr;
    comp *link = make_pair(ITANIUM_COMP_ARGLIST, t, nullptr);
    if (!link) return nullptr;
    *tail = link;
    tail = &link->u.pair.right;
  }
  // At least one type is required. A function without parameters has "v", which the printer later
  // turns into empty parentheses.
  if (!head) return nullptr;
  return make_pair(ITANIUM_COMP_FUNCTION_TYPE, ret, head);
}

// The dimension is a number, an expression, or missing as in "A_i", which leaves it null and
// prints as int []. It goes on the left, and the element type on the right.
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

// Checks and skips the offsets of a thunk, which do not appear in the output. A kind of 0 means
// that the letter is still to be read; otherwise the caller has read it as part of the code, so
// for "Thn16_" only "n16_" is left here.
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

// Reads names of things the compiler makes itself: T codes for tables, type information and
// thunks, G codes for guards and temporaries. Most become one node that the printer turns into a
// fixed phrase followed by the name.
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
        // A covariant thunk adjusts both 'this' and the result, so it has two offsets, each with
        // its own letter.
        if (!call_offset(0) || !call_offset(0)) return nullptr;
        comp *e = encoding(false);
        if (!e) return nullptr;
        return make_pair(ITANIUM_COMP_COVARIANT_THUNK, e, nullptr);
      }
      case 'C': {
        comp *derived = type();
        if (!derived) return nullptr;
        // The number is an offset that is not printed. The derived class comes first in the text,
        // while the printer writes the base first: "construction vtable for base-in-derived".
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
bool has_return_type(const comp *n) {
  // The loop follows local names to their entity and takes off 'this' qualifiers until it reaches
  // the name that decides. _Z3fooIiEvT_ is a template, so its 'v' is the return type; in _Z3foov
  // the 'v' is the parameter list. A wrong answer would shift every type after it.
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
        // Goes to the last part of the qualified name, since only that shows whether the template
        // is a constructor, destructor or conversion.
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

// Reads a function or data name, with its types if there are any. Only the outermost call passes
// top as true; nested names must be read to their end, whatever the options, for the text after
// them to be found.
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
  // Nothing follows a variable's name, so it stays a bare name without a function type.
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
    // Text left over means that the name was not understood. Without DMGL_PARAMS the rest is left
    // unread on purpose, so the test would reject good names.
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

void init_parser(parser &ps, parse_storage &storage, const char *mangled, int options) {
  size_t length = strlen(mangled);
  // Names longer than this could not print within the output limit anyway
  // once they are parsed; refusing them keeps the tables bounded too.
  if (length > static_cast<size_t>(ITANIUM_MAX_OUTPUT)) length = 0;
  ps.p = mangled;
  // The end is measured again because length may just have been set to 0. In that case it is the
  // zero capacity that stops the parse, as the first make() fails.
  ps.end = mangled + strlen(mangled);
  ps.options = options;
  ps.comp_capacity = static_cast<int>(2 * length);
  ps.sub_capacity = static_cast<int>(length);
  // The extra element keeps the request above zero bytes for an empty name. It is not counted in
  // the capacity.
  storage.comps = static_cast<comp *>(checked_malloc(sizeof(comp) * (2 * length + 1)));
  storage.subs = static_cast<comp **>(checked_malloc(sizeof(comp *) * (length + 1)));
  ps.comps = storage.comps;
  ps.subs = storage.subs;
}

// --------------------------------------------------------------- printer

struct printer {
  int options;
  // print_tree replaces this and max_steps with limits that fit the name at hand.
  size_t max_output = ITANIUM_MAX_OUTPUT;
  long max_steps = 4L * ITANIUM_MAX_OUTPUT;
  std::string out;
  bool failed = false;
  long steps = 0;
  int depth = 0;

  // A template whose arguments are in scope. Frames are local variables of typed_name, linked from
  // the innermost outwards, so templates must be put back before that call returns.
  struct frame {
    const comp *tmpl;
    const frame *next;
  };
  const frame *templates = nullptr;

  // Counts one visit and one level of nesting. Once failed is set, each further guard comes out
  // not ok, so the recursion unwinds quickly without every caller testing for errors.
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
  // Text that would pass the limit is dropped whole and the print fails; no cut-off name is ever
  // answered.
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

// The kinds whose text may lie on both sides of a name. print() sends these through left() and
// right() and the rest to plain(), so a kind added here needs a case in those two and in
// left_open().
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

// Finds what the qualifiers apply to. The count bounds the walk, so on an absurdly long run the
// answer may still be a qualifier.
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

// Writes a complete node. A type is written as its left part and then its right part with no name
// between: for "PFviE" left() gives "void (*" and right() gives ")(int)". Null is an error here,
// whereas right() accepts it.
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
  // A function type without a pointer in front needs a blank after its return type, as in "void
  // (int)". If the return type left a group open, the parameter list attaches directly: "void
  // (*(int))()".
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
      // Java has no pointer sign, so the node is passed over; right() and left_open() must skip it
      // in the same case or the parentheses would not match.
      if (c->kind == ITANIUM_COMP_POINTER && java()) return left(t);
      bool open = left(t);
      // Only the first declarator around a function or array opens the group. A pointer to that
      // pointer finds a POINTER below it and just adds its '*', which gives "void (**)()".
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
      // The parameter list is right()'s work; only the return type stands before the name. Without
      // one there is nothing to write.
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
  // Follows the same links as left() and must be changed along with it. right() needs the answer
  // when it reaches an array, and by then the value left() returned is gone.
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
      // Closes the group that left() opened for the same node, so both tests must agree. The
      // pointee's own right part follows it, outside the parentheses.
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
      // The function is handled from the outermost qualifier, so that function_right can write the
      // whole run after the parameters. Going down one node at a time would lose them, as left()
      // has skipped them too.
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
      // A blank goes before the first bracket only. "A4_A5_i" gives "int [4][5]", and an array of
      // two function pointers gives "void (*[2])()", where the open group takes the bracket
      // directly.
      if (!left_open(element) && last() != ']') put(' ');
      put('[');
      if (c->u.pair.left) print(c->u.pair.left);
      put(']');
      // The element's right part comes after this dimension, which puts the outer dimension first.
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
  // Recursion comes before the output, so restrict(volatile(const(f))) prints " const volatile
  // restrict", although the outermost node is visited first.
  this_qualifiers(outer->u.pair.left, inner);
  put(qualifier_text(outer));
}

// Passing f itself as qualifiers means that there are none, because this_qualifiers stops at once
// when both ends are equal.
void printer::function_right(const comp *f, const comp *qualifiers) {
  put('(');
  list(f->u.pair.right, ITANIUM_COMP_ARGLIST, true);
  put(')');
  this_qualifiers(qualifiers, f);
  // Closes what the return type opened, as for a function that returns a pointer to a function.
  if (f->u.pair.left) right(f->u.pair.left);
}

// Writes the elements with commas between. void_is_empty turns a list holding just void into
// nothing, so "v" prints as "()". Template arguments pass false, because there void is a real
// argument.
void printer::list(const comp *c, int kind, bool void_is_empty) {
  if (void_is_empty && c && c->kind == kind && !c->u.pair.right && c->u.pair.left &&
      c->u.pair.left->kind == ITANIUM_COMP_BUILTIN_TYPE &&
      c->u.pair.left->u.builtin->literal_class == ITANIUM_PRINT_VOID)
    return;
  bool first = true;
  for (int n = 0; c; c = c->u.pair.right, ++n) {
    // Each link must be of the expected kind, since the walk goes through u.pair.right, which
    // other kinds use differently or not at all.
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
      // The escape counts only if it has at least one digit, ends in '_' and fits in one char:
      // "__U41_" becomes 'A'. Anything else is copied as it stands, starting with this underscore.
      // The digit loop stops growing code long before it could overflow.
      if (j > i + 3 && j < length && text[j] == '_' && code < 256) {
        put(static_cast<char>(code));
        i = j + 1;
        continue;
      }
    }
    put(text[i++]);
  }
}

// Writes a function: return type, name, parameters, then the qualifiers of 'this'. These are taken
// off the name first, because printing them in place would give "f const()" instead of "f()
// const".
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
  // The frame goes in before the return type is written, since that may use the parameters too. In
  // _Z3fooIiEvT_ the T_ is looked up in foo<int> and prints as int, which gives "void
  // foo<int>(int)".
  frame f{tmpl, templates};
  const frame *saved = templates;
  if (tmpl && tmpl->kind == ITANIUM_COMP_TEMPLATE) templates = &f;

  const comp *ret = type->u.pair.left;
  if (ret) {
    bool open = left(ret);
    if (!open) put(' ');
  }
  // The qualifiers of a local name sit on the entity inside it, out of reach of strip_this(name).
  // The two halves are therefore written separately, with the bare entity second, and its
  // qualifiers follow the parameters below.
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
  // The rest of the return type comes after everything else, closing any group that left() opened
  // before the name.
  if (ret) right(ret);
  templates = saved;
}

// Replaces a parameter by the argument given for it in the innermost template. With no template in
// scope it has no meaning, and the name fails.
void printer::template_param(const comp *c) {
  const frame *f = templates;
  if (!f) {
    fail();
    return;
  }
  const comp *args = f->tmpl->u.pair.right;
  // Index 0 is the head of the list, so T0_, stored as 1, takes one step. Steps are charged one by
  // one because the index comes from the name and may be huge.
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
  // Restores the inner scope, which the text after the argument still needs.
  templates = f;
}

// Writes an operator as used in an expression: just the sign, a vendor name, or a cast in
// parentheses. plain() writes the same nodes as function names, with the word operator in front.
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

// Integer types print as a number with the C++ suffix, so "Lj4E" is "4u" and "Lin5E" is "-5".
// Other types print as a cast in front of the raw value, as in "(char)65".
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
        // Only a plain 0 or 1 becomes a word; any other value leaves suffix null and prints as a
        // cast, such as "(bool)2".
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
    // For int the suffix is an empty string and not null, so this test still accepts it.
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

// Writes the kinds that have no part after a name. Leaving the switch by break reports a malformed
// node, so a case that succeeds must return.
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
      // Keeps "operator<" apart from its arguments, as in "operator< <int>". The blank before '>'
      // likewise avoids ">>" where templates are nested.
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
      // Indexed by distance from ITANIUM_COMP_VTABLE, so the order has to follow the enumeration.
      // The null entry holds the place of a kind with its own case above and must not be reached,
      // because put() takes the length of the text.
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
      // Names that are words, such as new and delete, need a blank after "operator"; signs are
      // attached directly.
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
      // The operand is always put in parentheses, so no precedence has to be worked out: "-(x)" or
      // "sizeof (int)".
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
      // The operator supplies the '?', and the colon is written here: "(a) ? (b) : (c)".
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
      // Hands the node back to print(), which calls left() and right() for these kinds and not
      // plain(), so the two do not call each other for ever.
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
  // Growing the output string can throw. The exception is turned into null here, so callers have
  // one kind of failure to handle.
  try {
    printer pr;
    pr.options = options;
    pr.max_output = max_output;
    pr.max_steps = 4L * static_cast<long>(max_output);
    // The estimate only sets the first reservation. Capping it keeps a name that promises much
    // text from claiming more memory than it may fill.
    if (estimate > max_output) estimate = max_output;
    pr.out.reserve(estimate);
    pr.print(root);
    if (pr.failed) return nullptr;
    // The text is copied to the C heap because the string dies with the printer. The caller owns
    // the copy and releases it with free.
    char *result = static_cast<char *>(checked_malloc(pr.out.size() + 1));
    memcpy(result, pr.out.c_str(), pr.out.size() + 1);
    return result;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace

// Prints a tree that the caller already holds. The length of the original name is not known here,
// so the general output limit applies; an estimate of zero or less counts as none.
char *itanium_print_component(int options, const itanium_component *component, int estimated_length) {
  if (!component) return nullptr;
  return print_tree(options, component, estimated_length > 0 ? estimated_length : 0,
                    ITANIUM_MAX_OUTPUT);
}

itanium_component *itanium_component_tree(const char *mangled, int options, void **block) {
  *block = nullptr;
  if (!mangled) return nullptr;
  parser ps;
  parse_storage storage;
  init_parser(ps, storage, mangled, options);
  comp *root = parse_root(ps, mangled);
  if (!root) return nullptr;
  *block = storage.comps;
  // The node array now belongs to the caller, and clearing the pointer keeps storage from freeing
  // it; the substitution table goes as usual. Free the block and not the root, which can be any
  // node in it or a shared built-in one. The mangled text has to be kept as long as the tree, as
  // names point into it.
  storage.comps = nullptr;
  return root;
}

// Answers a new string, or null if the text is no mangled name, cannot be parsed or passes a
// limit. Text without the "_Z" start is tried only as a global constructor or destructor key, or
// as a bare type if DMGL_TYPES allows it.
char *itanium_demangle(const char *mangled, int options) {
  if (!mangled) return nullptr;
  size_t length = strlen(mangled);
  if (!(length >= 2 && mangled[0] == '_' && mangled[1] == 'Z')) {
    // For example, "_GLOBAL__I_foo" gives "global constructors keyed to foo". The rest is copied
    // without demangling, and a length of 11 makes all the characters tested here exist.
    if (length >= 11 && memcmp(mangled, "_GLOBAL_", 8) == 0 &&
        (mangled[8] == '.' || mangled[8] == '_' || mangled[8] == '$') &&
        (mangled[9] == 'I' || mangled[9] == 'D') && mangled[10] == '_') {
      return concat_strings(mangled[9] == 'I' ? "global constructors keyed to "
                                              : "global destructors keyed to ",
                            mangled + 11, nullptr);
    }
    if (!(options & DMGL_TYPES)) return nullptr;
  }
  parser ps;
  parse_storage storage;
  init_parser(ps, storage, mangled, options);
  comp *root = parse_root(ps, mangled);
  if (!root) return nullptr;
  // A guess at the output size: each substitution reference counts as 10 characters, and an eighth
  // is added on top. A name of 40 characters with "Ss" (11) and two references gives 40 + 11 + 20
  // = 71, then 79. A bad guess costs a reallocation and nothing else.
  size_t estimate = length + ps.expansion + 10 * static_cast<size_t>(ps.expanded);
  estimate += estimate / 8;
  // The limit grows with the name, so a short one cannot expand into a huge text through repeated
  // substitutions. The two clamps give short names enough room and hold long ones to the general
  // maximum.
  size_t max_output = length * ITANIUM_OUTPUT_PER_CHARACTER;
  if (max_output < ITANIUM_MIN_OUTPUT) max_output = ITANIUM_MIN_OUTPUT;
  if (max_output > ITANIUM_MAX_OUTPUT) max_output = ITANIUM_MAX_OUTPUT;
  return print_tree(options, root, estimate, max_output);
}

// Java arrays come out as JArray<T>; Java writes them T[].
static char *rewrite_java_arrays(char *text) {
  static const char marker[] = "JArray<";
  const size_t marker_length = sizeof marker - 1;
  // Works on a copy and replaces each array by its element type with brackets after it.
  // "JArray<JArray<int> >" becomes "int[]" at the inner '>' and "int[][]" at the outer one.
  std::string in(text), out;
  out.reserve(in.size());
  // Each open "JArray<" is remembered by the template depth at which its
  // closing '>' will be found.
  std::string closers;  // one entry per open '<': 'J' for a JArray, '<' otherwise
  for (size_t i = 0; i < in.size();) {
    if (in.compare(i, marker_length, marker) == 0) {
      closers.push_back('J');
      i += marker_length;
      continue;
    }
    char c = in[i++];
    if (c == '<') {
      closers.push_back('<');
    } else if (c == '>' && !closers.empty()) {
      char kind = closers.back();
      closers.pop_back();
      // The blank that separated two closing brackets has lost its purpose and would split "int[]
      // []", so it is removed before the brackets are added.
      if (kind == 'J') {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += "[]";
        continue;
      }
    }
    out.push_back(c);
  }
  // Takes over the text passed in: it is freed here and the caller gets a new string, so the old
  // pointer must not be used after the call.
  free(text);
  return checked_strdup(out.c_str());
}

// The options argument is ignored; Java style with parameters is always used. The array rewrite
// runs on the finished text, so it sees names after substitutions and template arguments have been
// filled in.
char *itanium_java_demangle(const char *mangled, int) {
  char *result = itanium_demangle(mangled, DMGL_JAVA | DMGL_PARAMS);
  if (!result) return nullptr;
  return rewrite_java_arrays(result);
}
