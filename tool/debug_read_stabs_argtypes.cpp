// Argument types of stub methods, decoded from their mangled physical
// names: a stub's type string gives only the return type.  Two manglings
// are understood: the old style ("name__" followed by the encoded class
// and parameters) and the Itanium ABI ("_Z...", walked through the
// demangler's component tree).
//
// The names come from files: every scan stops at the end of the text,
// counts are checked against what is left of it, and nesting and work are
// bounded as the demanglers bound their own.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/demangle_itanium.h"
#include "support/demangle_old.h"
#include "support/demangle.h"
#include "tool/debug_read_stabs_internal.h"
#include "tool/vistrak.h"

namespace {
// Longer physical names are not decoded; no compiler writes one.
constexpr size_t MAX_NAME = 1 << 14;
// Nested types, and types decoded for one name: back references ('T',
// 'N') re-read remembered texts, which may themselves hold back
// references, so a short name could otherwise cost exponential work.
constexpr unsigned MAX_DEPTH = 160;
constexpr long MAX_STEPS = 1L << 15;

struct demangle_state {
  debug_handle *store = nullptr;
  stabs_state *parser = nullptr;
  const char *name = "";  // the whole physical name
  size_t length = 0;      // its length
  std::vector<debug_type *> args;
  bool have_args = false;
  bool varargs = false;
  // Remembered type texts, as (start, length) into the name.
  std::vector<std::pair<const char *, size_t>> typestrings;
  unsigned depth = 0;
  long steps = 0;
  bool reported = false;
};

using cursor = const char **;

// The bad-name message, once per name, with the text being decoded.
bool bad_name(demangle_state &m, const char *text) {
  if (!m.reported) fprintf(stderr, _("bad mangled name `%s'\n"), text);
  m.reported = true;
  return false;
}

// A failure that another routine has reported already: no second message.
bool quiet_failure(demangle_state &m) {
  m.reported = true;
  return false;
}

struct nesting {
  explicit nesting(demangle_state &m) : m_(m) { ++m_.depth; }
  ~nesting() { --m_.depth; }
  // False (reported) past the limits of nesting or work.
  bool ok(const char *text) {
    if (m_.depth > MAX_DEPTH || ++m_.steps > MAX_STEPS) return bad_name(m_, text);
    return true;
  }
  demangle_state &m_;
};

void remember(demangle_state &m, const char *start, size_t length) {
  m.typestrings.emplace_back(start, length);
}

// What is left of the name from p on.
size_t left(const demangle_state &m, const char *p) {
  return static_cast<size_t>(m.name + m.length - p);
}

// All decimal digits at the cursor (none gives 0); a count beyond what
// any text can hold is kept at a value that fails every length check.
unsigned long demangle_count(cursor pp) {
  unsigned long count = 0;
  while (ISDIGIT(**pp)) {
    if (count < MAX_NAME) count = count * 10 + static_cast<unsigned long>(**pp - '0');
    ++*pp;
  }
  return count;
}

// A single digit, or a run of digits ended by '_' (which is consumed).
bool demangle_get_count(cursor pp, unsigned long *count) {
  if (!ISDIGIT(**pp)) return false;
  *count = static_cast<unsigned long>(**pp - '0');
  ++*pp;
  if (ISDIGIT(**pp)) {
    const char *p = *pp;
    unsigned long whole = *count;
    while (ISDIGIT(*p)) {
      if (whole < MAX_NAME) whole = whole * 10 + static_cast<unsigned long>(*p - '0');
      ++p;
    }
    if (*p == '_') {
      *count = whole;
      *pp = p + 1;
    }
  }
  return true;
}

bool demangle_type(demangle_state &m, cursor pp, debug_type **type);
bool demangle_args(demangle_state &m, cursor pp, bool outer, std::vector<debug_type *> *args,
                   bool *varargs);

debug_type *int_index_type(demangle_state &m) {
  debug_type *t = debug_find_named_type(m.store, "int");
  return t ? t : debug_make_int_type(m.store, 4, false);
}

// A template: 't', the name as count and text, the parameters.  With
// name set, the template's printed name (without blanks, but for one
// between two '>') is stored there.
bool demangle_template(demangle_state &m, cursor pp, std::string *name) {
  nesting guard(m);
  const char *orig = *pp;
  if (!guard.ok(orig)) return false;
  ++*pp;  // the 't'
  unsigned long r = demangle_count(pp);
  if (r == 0 || r > left(m, *pp)) return bad_name(m, orig);
  *pp += r;
  unsigned long params;
  if (!demangle_get_count(pp, &params)) return bad_name(m, orig);
  for (unsigned long i = 0; i < params; ++i) {
    if (**pp == '\0') return bad_name(m, orig);
    if (**pp == 'Z') {
      ++*pp;
      if (!demangle_type(m, pp, nullptr)) return false;
      continue;
    }
    // A value parameter: its type, then the value, whose form follows the
    // type's first basic code.
    const char *code = *pp;
    while (*code != '\0' && strchr("CSUVFMO", *code)) ++code;
    char c = *code;
    if (c == 'T' || c == 'v' || c == '\0') return bad_name(m, orig);
    if (!demangle_type(m, pp, nullptr)) return false;
    switch (c) {
      case 'P':
      case 'p':
      case 'R': {
        unsigned long len;
        if (!demangle_get_count(pp, &len) || len == 0 || len > left(m, *pp))
          return bad_name(m, orig);
        *pp += len;
        break;
      }
      case 'c': {
        if (**pp == 'm') ++*pp;
        unsigned long value;
        if (!demangle_get_count(pp, &value) || value == 0) return bad_name(m, orig);
        break;
      }
      case 'b': {
        unsigned long value;
        if (!demangle_get_count(pp, &value) || value > 1) return bad_name(m, orig);
        break;
      }
      case 'r':
      case 'd':
      case 'f':
        if (**pp == 'm') ++*pp;
        while (ISDIGIT(**pp)) ++*pp;
        if (**pp == '.') {
          ++*pp;
          while (ISDIGIT(**pp)) ++*pp;
        }
        if (**pp == 'e') {
          ++*pp;
          while (ISDIGIT(**pp)) ++*pp;
        }
        break;
      default:  // integral: 'Q', 'x', 'l', 'i', 's', 'w' and the rest
        if (**pp == 'm') ++*pp;
        while (ISDIGIT(**pp)) ++*pp;
        break;
    }
  }
  if (!name) return true;

  // The demangler prints the template when it stands before a name.
  std::string text = "NoSuchStrinG__";
  text.append(orig, static_cast<size_t>(*pp - orig));
  char *printed = demangle_name(text.c_str(), DMGL_ANSI);
  const char *end = printed ? strstr(printed, "::NoSuchStrinG") : nullptr;
  if (!end) {
    free(printed);
    return bad_name(m, orig);
  }
  name->clear();
  for (const char *s = printed; s < end; ++s) {
    if (*s == ' ' && !(s > printed && s[-1] == '>' && s[1] == '>')) continue;
    name->push_back(*s);
  }
  free(printed);
  return true;
}

// The type of a class named by count and text, or by a template.
debug_type *class_by_tag(demangle_state &m, const char *name, size_t length,
                         debug_type_kind kind) {
  return stabs_find_tagged_type(m.store, m.parser, name, length, kind);
}

// 'Q': a qualified name; its last part's type.
bool demangle_qualified(demangle_state &m, cursor pp, debug_type **type) {
  nesting guard(m);
  const char *orig = *pp;
  if (!guard.ok(orig)) return false;
  const char *p = *pp + 1;
  unsigned long qualifiers;
  if (*p == '_') {
    ++p;
    if (!ISDIGIT(*p) || *p == '0') return bad_name(m, orig);
    qualifiers = demangle_count(&p);
    if (*p != '_') return bad_name(m, orig);
    ++p;
  } else if (ISDIGIT(*p) && *p != '0') {
    qualifiers = static_cast<unsigned long>(*p - '0');
    ++p;
    if (*p == '_') ++p;
  } else {
    return bad_name(m, orig);
  }

  debug_type *context = nullptr;
  for (unsigned long i = 0; i < qualifiers; ++i) {
    bool last = i + 1 == qualifiers;
    if (*p == '_') ++p;
    if (*p == 't') {
      std::string name;
      if (!demangle_template(m, &p, &name)) return false;
      context = class_by_tag(m, name.data(), name.size(), DEBUG_KIND_CLASS);
      if (!context) return quiet_failure(m);
      continue;
    }
    unsigned long len = demangle_count(&p);
    if (len == 0 || len > left(m, p)) return bad_name(m, orig);
    std::string_view part(p, len);
    p += len;
    debug_type *found = nullptr;
    if (context) {
      if (debug_field **fields = debug_get_fields(m.store, context)) {
        for (debug_field **f = fields; *f && !found; ++f) {
          debug_type *ft = debug_get_field_type(m.store, *f);
          const char *ftname = ft ? debug_get_type_name(m.store, ft) : nullptr;
          if (ftname && std::string_view(ftname) == part) found = ft;
        }
      }
    }
    if (!found && last) {
      std::string name(part);
      found = debug_find_named_type(m.store, name.c_str());
    }
    if (!found)
      found = class_by_tag(m, part.data(), part.size(),
                           last ? DEBUG_KIND_ILLEGAL : DEBUG_KIND_CLASS);
    if (!found) return quiet_failure(m);
    context = found;
  }
  *pp = p;
  if (type) *type = context;
  return true;
}

// The class of a method or member pointer: a count and name, or 'Q'.
bool demangle_class(demangle_state &m, cursor pp, debug_type **type) {
  const char *orig = *pp;
  if (**pp == 'Q') return demangle_qualified(m, pp, type);
  if (!ISDIGIT(**pp)) return bad_name(m, orig);
  unsigned long len = demangle_count(pp);
  if (len == 0 || len > left(m, *pp)) return bad_name(m, orig);
  debug_type *t = class_by_tag(m, *pp, len, DEBUG_KIND_CLASS);
  *pp += len;
  if (!t) return quiet_failure(m);
  if (type) *type = t;
  return true;
}

// A typedef of the name, or else a new type from make.
template <typename Make> debug_type *named_or_made(demangle_state &m, const char *name, Make make) {
  debug_type *t = debug_find_named_type(m.store, name);
  return t ? t : make();
}

bool demangle_fundamental(demangle_state &m, cursor pp, debug_type **type) {
  const char *orig = *pp;
  bool constp = false, volatilep = false, unsignedp = false, signedp = false;
  for (bool flags = true; flags;) {
    switch (**pp) {
      case 'C':
        constp = true;
        ++*pp;
        break;
      case 'U':
        unsignedp = true;
        ++*pp;
        break;
      case 'S':
        signedp = true;
        ++*pp;
        break;
      case 'V':
        volatilep = true;
        ++*pp;
        break;
      default:
        flags = false;
        break;
    }
  }

  debug_handle *store = m.store;
  auto integer = [&](const char *unsigned_name, const char *signed_name, unsigned size) {
    return named_or_made(m, unsignedp ? unsigned_name : signed_name,
                         [&] { return debug_make_int_type(store, size, unsignedp); });
  };
  debug_type *t = nullptr;
  switch (**pp) {
    case 'v':
      t = named_or_made(m, "void", [&] { return debug_make_void_type(store); });
      ++*pp;
      break;
    case 'x':
      t = integer("long long unsigned int", "long long int", 8);
      ++*pp;
      break;
    case 'l':
      t = integer("long unsigned int", "long int", 4);
      ++*pp;
      break;
    case 'i':
      t = integer("unsigned int", "int", 4);
      ++*pp;
      break;
    case 's':
      t = integer("short unsigned int", "short int", 2);
      ++*pp;
      break;
    case 'b':
      t = named_or_made(m, "bool", [&] { return debug_make_bool_type(store, 4); });
      ++*pp;
      break;
    case 'c':
      t = named_or_made(m, unsignedp ? "unsigned char" : signedp ? "signed char" : "char",
                        [&] { return debug_make_int_type(store, 1, unsignedp); });
      ++*pp;
      break;
    case 'w':
      t = named_or_made(m, "__wchar_t", [&] { return debug_make_int_type(store, 2, true); });
      ++*pp;
      break;
    case 'r':
      t = named_or_made(m, "long double", [&] { return debug_make_float_type(store, 8); });
      ++*pp;
      break;
    case 'd':
      t = named_or_made(m, "double", [&] { return debug_make_float_type(store, 8); });
      ++*pp;
      break;
    case 'f':
      t = named_or_made(m, "float", [&] { return debug_make_float_type(store, 4); });
      ++*pp;
      break;
    case 'G':
      ++*pp;
      if (!ISDIGIT(**pp)) return bad_name(m, orig);
      [[fallthrough]];
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      unsigned long len = demangle_count(pp);
      if (len == 0 || len > left(m, *pp)) return bad_name(m, orig);
      std::string name(*pp, len);
      t = debug_find_named_type(store, name.c_str());
      if (!t) t = class_by_tag(m, *pp, len, DEBUG_KIND_ILLEGAL);
      *pp += len;
      break;
    }
    case 't': {
      std::string name;
      if (!demangle_template(m, pp, &name)) return false;
      t = class_by_tag(m, name.data(), name.size(), DEBUG_KIND_CLASS);
      break;
    }
    default:
      return bad_name(m, orig);
  }
  if (!t) return quiet_failure(m);
  if (constp) t = debug_make_const_type(store, t);
  if (volatilep) t = debug_make_volatile_type(store, t);
  if (type) *type = t;
  return true;
}

// One type; with type null it is only read past.
bool demangle_type(demangle_state &m, cursor pp, debug_type **type) {
  nesting guard(m);
  const char *orig = *pp;
  if (!guard.ok(orig)) return false;
  debug_handle *store = m.store;
  debug_type *inner = nullptr;
  switch (**pp) {
    case 'P':
    case 'p':
    case 'R': {
      char code = **pp;
      ++*pp;
      if (!demangle_type(m, pp, type ? &inner : nullptr)) return false;
      if (type)
        *type = code == 'R' ? debug_make_reference_type(store, inner)
                            : debug_make_pointer_type(store, inner);
      return true;
    }
    case 'A': {
      ++*pp;
      const char *digits = *pp;
      while (ISDIGIT(**pp)) ++*pp;
      if (**pp != '_' || *pp - digits > 9) return bad_name(m, orig);
      kob_signed_vma high = static_cast<kob_signed_vma>(strtol(digits, nullptr, 10));
      ++*pp;
      if (!demangle_type(m, pp, type ? &inner : nullptr)) return false;
      if (type) *type = debug_make_array_type(store, inner, int_index_type(m), 0, high, false);
      return true;
    }
    case 'T': {
      ++*pp;
      unsigned long index;
      if (!demangle_get_count(pp, &index) || index >= m.typestrings.size())
        return bad_name(m, orig);
      const char *p = m.typestrings[index].first;
      return demangle_type(m, &p, type);
    }
    case 'F': {
      ++*pp;
      std::vector<debug_type *> args;
      bool varargs = false;
      if (!demangle_args(m, pp, false, type ? &args : nullptr, &varargs)) return false;
      if (**pp != '_') return bad_name(m, orig);
      ++*pp;
      if (!demangle_type(m, pp, type ? &inner : nullptr)) return false;
      if (type)
        *type = debug_make_function_type(store, inner, null_terminated(store, args), varargs);
      return true;
    }
    case 'M':
    case 'O': {
      bool method = **pp == 'M';
      ++*pp;
      debug_type *class_type = nullptr;
      if (!demangle_class(m, pp, &class_type)) return false;
      std::vector<debug_type *> args;
      bool varargs = false;
      if (method) {
        // Const and volatile methods: the qualifiers are not kept.
        if (**pp == 'C' || **pp == 'V') ++*pp;
        if (**pp != 'F') return bad_name(m, orig);
        ++*pp;
        if (!demangle_args(m, pp, false, type ? &args : nullptr, &varargs)) return false;
      }
      if (**pp != '_') return bad_name(m, orig);
      ++*pp;
      if (!demangle_type(m, pp, type ? &inner : nullptr)) return false;
      if (type)
        *type = method ? debug_make_method_type(store, inner, class_type,
                                                null_terminated(store, args), varargs)
                       : debug_make_offset_type(store, class_type, inner);
      return true;
    }
    case 'G':
      ++*pp;
      return demangle_type(m, pp, type);
    case 'C':
      ++*pp;
      if (!demangle_type(m, pp, type ? &inner : nullptr)) return false;
      if (type) *type = debug_make_const_type(store, inner);
      return true;
    case 'Q':
      return demangle_qualified(m, pp, type);
    default:
      return demangle_fundamental(m, pp, type);
  }
}

// An argument list, up to '_', 'e' (varargs, consumed) or the end.  Only
// the arguments of the outer list are remembered for back references.
bool demangle_args(demangle_state &m, cursor pp, bool outer, std::vector<debug_type *> *args,
                   bool *varargs) {
  const char *orig = *pp;
  while (**pp != '_' && **pp != '\0' && **pp != 'e') {
    if (**pp == 'N' || **pp == 'T') {
      bool repeat = **pp == 'N';
      ++*pp;
      unsigned long count = 1, index;
      if (repeat && !demangle_get_count(pp, &count)) return bad_name(m, orig);
      if (!demangle_get_count(pp, &index) || index >= m.typestrings.size())
        return bad_name(m, orig);
      for (unsigned long i = 0; i < count; ++i) {
        const char *p = m.typestrings[index].first;
        debug_type *t = nullptr;
        if (!demangle_type(m, &p, args ? &t : nullptr)) return false;
        if (args) args->push_back(t);
      }
      continue;
    }
    const char *start = *pp;
    debug_type *t = nullptr;
    if (!demangle_type(m, pp, args ? &t : nullptr)) return false;
    if (outer) remember(m, start, static_cast<size_t>(*pp - start));
    if (args) args->push_back(t);
  }
  if (**pp == 'e') {
    *varargs = true;
    ++*pp;
  }
  return true;
}

// The outer argument list, which the method's arguments are.
bool method_args(demangle_state &m, cursor pp) {
  m.args.clear();
  m.varargs = false;
  m.have_args = true;
  return demangle_args(m, pp, true, &m.args, &m.varargs);
}

// The parameter part after the separator: classes, qualified names and
// templates of the method, then its arguments.
bool demangle_signature(demangle_state &m, cursor pp) {
  const char *hold = nullptr;
  while (**pp != '\0') {
    const char *orig = *pp;
    bool expect_args = false;
    switch (**pp) {
      case 'Q':
        if (!hold) hold = *pp;
        if (!demangle_qualified(m, pp, nullptr)) return false;
        remember(m, hold, static_cast<size_t>(*pp - hold));
        expect_args = true;
        hold = nullptr;
        break;
      case 'S':
      case 'C':
        // Static and const methods: the flag starts the next remembered text.
        if (!hold) hold = *pp;
        ++*pp;
        break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        if (!hold) hold = *pp;
        unsigned long len = demangle_count(pp);
        if (len > left(m, *pp)) return bad_name(m, orig);
        *pp += len;
        remember(m, hold, static_cast<size_t>(*pp - hold));
        expect_args = true;
        hold = nullptr;
        break;
      }
      case 'F':
        hold = nullptr;
        ++*pp;
        if (!method_args(m, pp)) return false;
        break;
      case 't':
        if (!hold) hold = *pp;
        if (!demangle_template(m, pp, nullptr)) return false;
        remember(m, hold, static_cast<size_t>(*pp - hold));
        expect_args = true;
        hold = nullptr;
        break;
      case '_':
        return bad_name(m, orig);
      default:
        hold = nullptr;
        if (!method_args(m, pp)) return false;
        break;
    }
    if (expect_args && !method_args(m, pp)) return false;
  }
  return true;
}

// Finds the separator and the parameter part of an old-style name; the
// text before the separator may name a conversion operator's type.
bool demangle_prefix(demangle_state &m, cursor pp, size_t name_length) {
  const char *name = m.name;
  const char *scan;
  if (name_length > 0) {
    if (name_length > m.length) return bad_name(m, name);
    scan = name + name_length;
  } else {
    scan = strstr(name, "__");
    if (!scan) return bad_name(m, name);
    // The separator is the last two underscores of a longer run.
    while (scan[2] == '_') ++scan;
  }

  if (scan == name && (ISDIGIT(scan[2]) || scan[2] == 'Q' || scan[2] == 't')) {
    // A constructor: the class follows at once.
    *pp = scan + 2;
    return true;
  }
  if (scan == name) {
    const char *p = name;
    while (*p == '_') ++p;
    scan = strstr(p, "__");
    if (!scan || scan[2] == '\0') return bad_name(m, name);
  } else if (scan[0] == '\0' || scan[1] == '\0' || scan[2] == '\0') {
    return bad_name(m, name);
  }

  // A conversion operator names its type before the separator.
  size_t before = static_cast<size_t>(scan - name);
  const char *type_text = nullptr;
  if (before >= 5 && starts_with(name, "type") && (name[4] == '$' || name[4] == '.'))
    type_text = name + 5;
  else if (starts_with(name, "__op"))
    type_text = name + 4;
  if (type_text) {
    const char *p = type_text;
    if (!demangle_type(m, &p, nullptr)) return false;
    remember(m, type_text, static_cast<size_t>(p - type_text));
  }
  *pp = scan + 2;
  return true;
}

// ---- Itanium-ABI names -----------------------------------------------------
debug_type *itanium_arg(demangle_state &m, const itanium_component *c, debug_type *context,
                        bool *varargs);

// The types of an argument list; false (reported) when one cannot be
// expressed.  A list that holds only void is empty.
bool itanium_arglist(demangle_state &m, const itanium_component *list,
                     std::vector<debug_type *> *args, bool *varargs) {
  if (list && list->kind == ITANIUM_COMP_ARGLIST && !list->u.pair.right &&
      list->u.pair.left && list->u.pair.left->kind == ITANIUM_COMP_BUILTIN_TYPE &&
      list->u.pair.left->u.builtin->literal_class == ITANIUM_PRINT_VOID)
    return true;
  size_t count = 0;
  for (const itanium_component *a = list; a; a = a->u.pair.right) {
    if (a->kind != ITANIUM_COMP_ARGLIST || ++count > MAX_STEPS) {
      fputs(_("Unexpected type in v3 arglist demangling\n"), stderr);
      return quiet_failure(m);
    }
    if (!a->u.pair.left) continue;
    bool was_varargs = false;
    debug_type *t = itanium_arg(m, a->u.pair.left, nullptr, &was_varargs);
    if (!t) {
      if (!was_varargs) return quiet_failure(m);
      *varargs = true;
      continue;
    }
    args->push_back(t);
  }
  return true;
}

struct builtin_mapping {
  const char *name;
  debug_type_kind kind;
  unsigned size;
  bool unsignedp;
};

const builtin_mapping builtin_mappings[] = {
    {"signed char", DEBUG_KIND_INT, 1, false},
    {"bool", DEBUG_KIND_BOOL, 1, false},
    {"char", DEBUG_KIND_INT, 1, false},
    {"double", DEBUG_KIND_FLOAT, 8, false},
    {"long double", DEBUG_KIND_FLOAT, 8, false},
    {"float", DEBUG_KIND_FLOAT, 4, false},
    {"__float128", DEBUG_KIND_FLOAT, 16, false},
    {"unsigned char", DEBUG_KIND_INT, 1, true},
    {"int", DEBUG_KIND_INT, 4, false},
    {"unsigned int", DEBUG_KIND_INT, 4, true},
    {"long", DEBUG_KIND_INT, 4, false},
    {"unsigned long", DEBUG_KIND_INT, 4, true},
    {"__int128", DEBUG_KIND_INT, 16, false},
    {"unsigned __int128", DEBUG_KIND_INT, 16, true},
    {"short", DEBUG_KIND_INT, 2, false},
    {"unsigned short", DEBUG_KIND_INT, 2, true},
    {"void", DEBUG_KIND_VOID, 0, false},
    {"wchar_t", DEBUG_KIND_INT, 4, true},
    {"long long", DEBUG_KIND_INT, 8, false},
    {"unsigned long long", DEBUG_KIND_INT, 8, true},
};

debug_type *itanium_builtin(demangle_state &m, const itanium_component *c, bool *varargs) {
  char *printed = itanium_print_component(DMGL_PARAMS | DMGL_ANSI, c, 20);
  if (!printed) {
    fputs(_("Couldn't get demangled builtin type\n"), stderr);
    return nullptr;
  }
  std::string name(printed);
  free(printed);
  if (name == "...") {
    if (!varargs) {
      fputs(_("Unexpected demangled varargs\n"), stderr);
      return nullptr;
    }
    *varargs = true;
    return nullptr;
  }
  for (const builtin_mapping &b : builtin_mappings) {
    if (name != b.name) continue;
    switch (b.kind) {
      case DEBUG_KIND_VOID:
        return debug_make_void_type(m.store);
      case DEBUG_KIND_BOOL:
        return debug_make_bool_type(m.store, b.size);
      case DEBUG_KIND_FLOAT:
        return debug_make_float_type(m.store, b.size);
      default:
        return debug_make_int_type(m.store, b.size, b.unsignedp);
    }
  }
  fputs(_("Unrecognized demangled builtin type\n"), stderr);
  return nullptr;
}

// One component as a store type, or null (reported).  varargs, when
// given, is set for the "..." built-in, which gives no type.
debug_type *itanium_arg(demangle_state &m, const itanium_component *c, debug_type *context,
                        bool *varargs) {
  nesting guard(m);
  if (!c) return nullptr;
  if (!guard.ok(m.name)) return nullptr;
  debug_handle *store = m.store;
  switch (c->kind) {
    case ITANIUM_COMP_NAME: {
      std::string_view name(c->u.name.text, static_cast<size_t>(c->u.name.length));
      if (context) {
        if (debug_field **fields = debug_get_fields(store, context)) {
          for (debug_field **f = fields; *f; ++f) {
            debug_type *ft = debug_get_field_type(store, *f);
            if (!ft) return nullptr;
            const char *ftname = debug_get_type_name(store, ft);
            if (ftname && std::string_view(ftname) == name) return ft;
          }
        }
      }
      return class_by_tag(m, name.data(), name.size(), DEBUG_KIND_ILLEGAL);
    }
    case ITANIUM_COMP_QUAL_NAME: {
      debug_type *outer = itanium_arg(m, c->u.pair.left, context, nullptr);
      if (!outer) return nullptr;
      return itanium_arg(m, c->u.pair.right, outer, nullptr);
    }
    case ITANIUM_COMP_SUB_STD:
      return class_by_tag(m, c->u.name.text, static_cast<size_t>(c->u.name.length),
                          DEBUG_KIND_ILLEGAL);
    case ITANIUM_COMP_TEMPLATE: {
      char *printed = itanium_print_component(DMGL_PARAMS | DMGL_ANSI, c, 20);
      if (!printed) {
        fputs(_("Failed to print demangled template\n"), stderr);
        return nullptr;
      }
      debug_type *t = class_by_tag(m, printed, strlen(printed), DEBUG_KIND_CLASS);
      free(printed);
      return t;
    }
    case ITANIUM_COMP_RESTRICT:
    case ITANIUM_COMP_VOLATILE:
    case ITANIUM_COMP_CONST:
    case ITANIUM_COMP_POINTER:
    case ITANIUM_COMP_REFERENCE: {
      debug_type *inner = itanium_arg(m, c->u.pair.left, nullptr, nullptr);
      if (!inner) return nullptr;
      switch (c->kind) {
        case ITANIUM_COMP_VOLATILE:
          return debug_make_volatile_type(store, inner);
        case ITANIUM_COMP_CONST:
          return debug_make_const_type(store, inner);
        case ITANIUM_COMP_POINTER:
          return debug_make_pointer_type(store, inner);
        case ITANIUM_COMP_REFERENCE:
          return debug_make_reference_type(store, inner);
        default:
          return inner;
      }
    }
    case ITANIUM_COMP_FUNCTION_TYPE: {
      debug_type *return_type = c->u.pair.left
                                    ? itanium_arg(m, c->u.pair.left, nullptr, nullptr)
                                    : debug_make_void_type(store);
      if (!return_type) return nullptr;
      std::vector<debug_type *> args;
      bool fvarargs = false;
      if (!itanium_arglist(m, c->u.pair.right, &args, &fvarargs)) return nullptr;
      return debug_make_function_type(store, return_type, null_terminated(store, args),
                                      fvarargs);
    }
    case ITANIUM_COMP_BUILTIN_TYPE:
      return itanium_builtin(m, c, varargs);
    default:
      fprintf(stderr, _("Unrecognized demangle component %d\n"), c->kind);
      return nullptr;
  }
}

debug_type **itanium_argtypes(demangle_state &m, bool *varargs) {
  void *block = nullptr;
  const itanium_component *root =
      itanium_component_tree(m.name, DMGL_PARAMS | DMGL_ANSI, &block);
  if (!root) {
    free(block);
    bad_name(m, m.name);
    return nullptr;
  }
  debug_type **result = nullptr;
  if (root->kind != ITANIUM_COMP_TYPED_NAME || !root->u.pair.right ||
      root->u.pair.right->kind != ITANIUM_COMP_FUNCTION_TYPE) {
    fputs(_("Demangled name is not a function\n"), stderr);
  } else {
    std::vector<debug_type *> args;
    *varargs = false;
    if (itanium_arglist(m, root->u.pair.right->u.pair.right, &args, varargs))
      result = null_terminated(m.store, args);
  }
  free(block);
  return result;
}
}  // namespace

debug_type **stabs_demangle_argtypes(debug_handle *store, stabs_state *parser,
                                     const char *physname, size_t name_length, bool *varargs) {
  *varargs = false;
  demangle_state m;
  m.store = store;
  m.parser = parser;
  m.name = physname;
  m.length = strlen(physname);
  if (m.length > MAX_NAME) {
    bad_name(m, physname);
    return nullptr;
  }
  if (starts_with(physname, "_Z")) return itanium_argtypes(m, varargs);

  const char *p = physname;
  if (!demangle_prefix(m, &p, name_length) || !demangle_signature(m, &p)) return nullptr;
  if (!m.have_args) {
    fputs(_("no argument types in mangled string\n"), stderr);
    return nullptr;
  }
  *varargs = m.varargs;
  return null_terminated(store, m.args);
}

// Method names of operators are rebuilt with the codes of the ANSI
// mangling ("pl" for "+"), which is what the compilers that emit such
// names use.
const char *stabs_operator_code(const char *text) {
  return operator_code_for_text(text, DMGL_ANSI);
}
