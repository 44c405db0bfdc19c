// Shell-style wildcard matching: '*', '?', bracket expressions with ranges,
// classes and negation, and '\' escapes.  Matching is linear in practice:
// only the most recent '*' is ever retried, which is enough because every
// other pattern element matches exactly one character.
#include <cstring>

#include "support/support.h"

namespace {

bool fold_equal(unsigned char a, unsigned char b, bool casefold) {
  return a == b || (casefold && TOLOWER(a) == TOLOWER(b));
}

bool class_matches(const char *name, size_t length, unsigned char c) {
  static const struct {
    const char *name;
    unsigned short bits;
  } classes[] = {
      {"alnum", CT_ALNUM}, {"alpha", CT_ALPHA}, {"blank", CT_BLANK}, {"cntrl", CT_CNTRL},
      {"digit", CT_DIGIT}, {"graph", CT_GRAPH}, {"lower", CT_LOWER}, {"print", CT_PRINT},
      {"punct", CT_PUNCT}, {"space", CT_SPACE}, {"upper", CT_UPPER}, {"xdigit", CT_XDIGIT},
  };
  for (const auto &entry : classes)
    if (strlen(entry.name) == length && strncmp(entry.name, name, length) == 0)
      return char_has(c, entry.bits);
  return false;  // an unknown class matches nothing
}

// Matches one text character against the bracket expression that starts
// after '[' at p.  Answers the position after the closing ']', or null when
// the expression is not closed (then '[' is an ordinary character).
const char *match_bracket(const char *p, unsigned char c, int flags, bool *matched) {
  const bool noescape = flags & FNM_MATCH_NOESCAPE;
  const bool casefold = flags & FNM_MATCH_CASEFOLD;
  const unsigned char lower = static_cast<unsigned char>(TOLOWER(c));
  const unsigned char upper = static_cast<unsigned char>(TOUPPER(c));
  bool negate = false;
  if (*p == '!' || *p == '^') {
    negate = true;
    p++;
  }
  bool found = false;
  for (bool first = true;; first = false) {
    unsigned char lo = static_cast<unsigned char>(*p);
    if (lo == '\0') return nullptr;
    if (lo == ']' && !first) {
      p++;
      break;
    }
    if (lo == '[' && p[1] == ':') {
      const char *end = strstr(p + 2, ":]");
      if (end) {
        const char *name = p + 2;
        const size_t length = static_cast<size_t>(end - name);
        if (class_matches(name, length, c) ||
            (casefold && (class_matches(name, length, lower) || class_matches(name, length, upper))))
          found = true;
        p = end + 2;
        continue;
      }
    }
    if (lo == '\\' && !noescape) {
      lo = static_cast<unsigned char>(*++p);
      if (lo == '\0') return nullptr;
    }
    p++;
    unsigned char hi = lo;
    if (*p == '-' && p[1] != ']' && p[1] != '\0') {
      p++;
      hi = static_cast<unsigned char>(*p);
      if (hi == '\\' && !noescape) {
        hi = static_cast<unsigned char>(*++p);
        if (hi == '\0') return nullptr;
      }
      p++;
    }
    auto in_range = [&](unsigned char x) { return x >= lo && x <= hi; };
    if (in_range(c) || (casefold && (in_range(lower) || in_range(upper)))) found = true;
  }
  *matched = found != negate;
  return p;
}

}  // namespace

int fnmatch_pattern(const char *pattern, const char *text, int flags) {
  const bool pathname = flags & FNM_MATCH_PATHNAME;
  const bool noescape = flags & FNM_MATCH_NOESCAPE;
  const bool period = flags & FNM_MATCH_PERIOD;
  const bool leading_dir = flags & FNM_MATCH_LEADING_DIR;
  const bool casefold = flags & FNM_MATCH_CASEFOLD;

  // A period that must be matched explicitly: at the start of the text
  // and, when slashes are special, at the start of every component.
  auto hidden_period = [&](const char *t) {
    return period && *t == '.' && (t == text || (pathname && t[-1] == '/'));
  };

  const char *p = pattern;
  const char *t = text;
  const char *star_p = nullptr;  // pattern after the most recent '*'
  const char *star_t = nullptr;  // text that '*' would absorb next

  for (;;) {
    bool step_ok;
    if (*p == '\0') {
      if (*t == '\0' || (leading_dir && *t == '/')) return 0;
      step_ok = false;
    } else if (*p == '*') {
      while (*p == '*') p++;
      if (hidden_period(t)) return 1;
      if (*p == '\0') {
        if (!pathname || leading_dir) return 0;
        return strchr(t, '/') ? 1 : 0;
      }
      star_p = p;
      star_t = t;
      continue;
    } else if (*t == '\0') {
      step_ok = false;
    } else if (*p == '?') {
      step_ok = !(pathname && *t == '/') && !hidden_period(t);
      if (step_ok) p++;
    } else {
      const unsigned char c = static_cast<unsigned char>(*t);
      bool literal = true;
      if (*p == '[') {
        bool matched = false;
        const char *after = match_bracket(p + 1, c, flags, &matched);
        if (after) {
          literal = false;
          step_ok = matched && !(pathname && c == '/') && !hidden_period(t);
          if (step_ok) p = after;
        }
      }
      if (literal) {
        const char *q = p;
        if (*q == '\\' && !noescape && q[1] != '\0') q++;
        step_ok = fold_equal(static_cast<unsigned char>(*q), c, casefold);
        if (step_ok) p = q + 1;
      }
    }

    if (step_ok) {
      t++;
      continue;
    }
    // Let the most recent '*' absorb one more character and retry.  It may
    // not absorb a slash when slashes are special, and no earlier '*' could
    // do better, since none of them may cross that slash either.
    if (!star_p || *star_t == '\0' || (pathname && *star_t == '/')) return 1;
    star_t++;
    p = star_p;
    t = star_t;
  }
}
