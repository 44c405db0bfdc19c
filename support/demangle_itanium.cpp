// The Itanium-ABI demangler: a recursive-descent parser that turns a
// mangled name into a tree of components (demangle_itanium_parse.cpp), and a
// printer that writes the tree as C++ (or Java) text
// (demangle_itanium_print.cpp).  Here: the tables and the entry points.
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

#include "support/demangle.h"
#include "support/demangle_itanium_internal.h"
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
const int itanium_operator_count = sizeof itanium_operators / sizeof itanium_operators[0];

#define BUILTIN(name, java, cls) {name, sizeof name - 1, java, sizeof java - 1, cls}
#define NO_BUILTIN {nullptr, 0, nullptr, 0, ITANIUM_PRINT_DEFAULT}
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

const itanium_builtin_info itanium_d_builtin_types[26] = {
    BUILTIN("auto", "auto", ITANIUM_PRINT_DEFAULT),                              // a
    NO_BUILTIN,                                                                  // b
    BUILTIN("decltype(auto)", "decltype(auto)", ITANIUM_PRINT_DEFAULT),          // c
    BUILTIN("decimal64", "decimal64", ITANIUM_PRINT_DEFAULT),                    // d
    BUILTIN("decimal128", "decimal128", ITANIUM_PRINT_DEFAULT),                  // e
    BUILTIN("decimal32", "decimal32", ITANIUM_PRINT_DEFAULT),                    // f
    NO_BUILTIN,                                                                  // g
    BUILTIN("half", "half", ITANIUM_PRINT_DEFAULT),                              // h
    BUILTIN("char32_t", "char32_t", ITANIUM_PRINT_DEFAULT),                      // i
    NO_BUILTIN, NO_BUILTIN, NO_BUILTIN, NO_BUILTIN,                              // j k l m
    BUILTIN("std::nullptr_t", "std::nullptr_t", ITANIUM_PRINT_NULLPTR),          // n
    NO_BUILTIN, NO_BUILTIN, NO_BUILTIN, NO_BUILTIN,                              // o p q r
    BUILTIN("char16_t", "char16_t", ITANIUM_PRINT_DEFAULT),                      // s
    NO_BUILTIN,                                                                  // t
    BUILTIN("char8_t", "char8_t", ITANIUM_PRINT_DEFAULT),                        // u
    NO_BUILTIN, NO_BUILTIN, NO_BUILTIN, NO_BUILTIN, NO_BUILTIN,                  // v w x y z
};
#undef BUILTIN
#undef NO_BUILTIN

// Ordered by code.  Only <=> and co_await name functions; the others occur
// in expressions.
const itanium_operator_info itanium_later_operators[] = {
    {"at", "alignof ", 8, 1}, {"aw", "co_await", 8, 1}, {"az", "alignof ", 8, 1},
    {"ds", ".*", 2, 2},       {"dt", ".", 1, 2},        {"nx", "noexcept ", 9, 1},
    {"ss", "<=>", 3, 2},      {"te", "typeid ", 7, 1},  {"ti", "typeid ", 7, 1},
};
const int itanium_later_operator_count = sizeof itanium_later_operators / sizeof itanium_later_operators[0];

namespace itanium_demangling {

const standard_sub standard_subs[7] = {
    {'t', "std", "std", nullptr},
    {'a', "std::allocator", "std::allocator", "allocator"},
    {'b', "std::basic_string", "std::basic_string", "basic_string"},
    {'s', "std::string", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >",
     "basic_string"},
    {'i', "std::istream", "std::basic_istream<char, std::char_traits<char> >", "basic_istream"},
    {'o', "std::ostream", "std::basic_ostream<char, std::char_traits<char> >", "basic_ostream"},
    {'d', "std::iostream", "std::basic_iostream<char, std::char_traits<char> >", "basic_iostream"},
};

}  // namespace itanium_demangling

using namespace itanium_demangling;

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
  storage.comps = nullptr;
  return root;
}

char *itanium_demangle(const char *mangled, int options) {
  if (!mangled) return nullptr;
  size_t length = strlen(mangled);
  if (!(length >= 2 && mangled[0] == '_' && mangled[1] == 'Z')) {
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
  size_t estimate = length + ps.expansion + 10 * static_cast<size_t>(ps.expanded);
  estimate += estimate / 8;
  size_t max_output = length * ITANIUM_OUTPUT_PER_CHARACTER;
  if (max_output < ITANIUM_MIN_OUTPUT) max_output = ITANIUM_MIN_OUTPUT;
  if (max_output > ITANIUM_MAX_OUTPUT) max_output = ITANIUM_MAX_OUTPUT;
  return print_tree(options, root, estimate, max_output);
}

// Java arrays come out as JArray<T>; Java writes them T[].
static char *rewrite_java_arrays(char *text) {
  static const char marker[] = "JArray<";
  const size_t marker_length = sizeof marker - 1;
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
      if (kind == 'J') {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += "[]";
        continue;
      }
    }
    out.push_back(c);
  }
  free(text);
  return checked_strdup(out.c_str());
}

char *itanium_java_demangle(const char *mangled, int) {
  char *result = itanium_demangle(mangled, DMGL_JAVA | DMGL_PARAMS);
  if (!result) return nullptr;
  return rewrite_java_arrays(result);
}
