// Shell-style wildcard matching with each of its flags.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace {

// Runs a shell-style wildcard matcher over one table of patterns, texts, flags and expected
// results. Flags are combined with OR, and 0 stands for the plain rules, under which '*' also
// crosses slashes and matches leading periods. Many pairs appear both with and without a flag, so
// a change in the result can be put down to that flag alone.
constexpr int PATH = FNM_MATCH_PATHNAME, NOESC = FNM_MATCH_NOESCAPE, PERIOD = FNM_MATCH_PERIOD,
              LEAD = FNM_MATCH_LEADING_DIR, FOLD = FNM_MATCH_CASEFOLD;

struct match_case {
  const char *pattern;
  const char *text;
  int flags;
  // Compared exactly, so a failed match must return 1 and not just some non-zero value.
  int expected;  // 0 match, 1 no match
};

const match_case CASES[] = {
    // The target-name patterns.
    {"m68*-*-coff*", "m68k-unknown-coff", 0, 0},
    {"*-tandem-*", "m68k-unknown-coff", 0, 1},
    {"m68*-motorola-*", "m68k-motorola-sysv", 0, 0},
    {"m68*-*-*", "m68k", 0, 1},

    // Literals, '?' and '*'.
    {"", "", 0, 0},
    {"", "a", 0, 1},
    {"abc", "abc", 0, 0},
    {"abc", "abd", 0, 1},
    {"abc", "ab", 0, 1},
    {"a?c", "abc", 0, 0},
    {"a?c", "ac", 0, 1},
    {"*", "", 0, 0},
    {"*", "anything/at/all", 0, 0},
    {"a*", "a", 0, 0},
    {"*c", "abc", 0, 0},
    {"a*b*c", "aXbYbZc", 0, 0},
    {"a*b*c", "aXbYbZ", 0, 1},
    {"**a", "xa", 0, 0},
    {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0, 1},  // no blow-up
    {"*ab", "aab", 0, 0},

    // Bracket expressions.
    {"[abc]", "b", 0, 0},
    {"[abc]", "d", 0, 1},
    {"[a-c]x", "bx", 0, 0},
    {"[!a-c]", "d", 0, 0},
    {"[!a-c]", "b", 0, 1},
    {"[^a-c]", "b", 0, 1},
    {"[]a]", "]", 0, 0},
    {"[!]]", "]", 0, 1},
    {"[!]]", "x", 0, 0},
    {"[a-]", "-", 0, 0},
    {"[-a]", "-", 0, 0},
    {"[[:digit:]x]", "7", 0, 0},
    {"[[:digit:]x]", "x", 0, 0},
    {"[[:digit:]x]", "y", 0, 1},
    {"[[:alpha:]]", "Q", 0, 0},
    {"[[:bogus:]]", "a", 0, 1},
    {"[\\]]", "]", 0, 0},
    {"[a", "[a", 0, 0},  // unclosed: '[' is an ordinary character
    {"[a", "a", 0, 1},
    {"[]", "[]", 0, 0},
    {"[", "[", 0, 0},
    {"x[", "x", 0, 1},
    {"[a]", "", 0, 1},
    {"[\xe0-\xef]", "\xe5", 0, 0},  // ranges compare unsigned bytes

    // Escapes.
    {"\\*", "*", 0, 0},
    {"\\*", "x", 0, 1},
    {"a\\?", "a?", 0, 0},
    {"a\\?", "ab", 0, 1},
    {"\\", "\\", 0, 0},  // a trailing backslash stands for itself
    {"\\*", "*", NOESC, 1},
    {"\\*", "\\x", NOESC, 0},
    {"[\\]", "\\", NOESC, 0},

    // Slashes.
    {"*", "a/b", PATH, 1},
    {"a*b", "a/b", PATH, 1},
    {"a?b", "a/b", PATH, 1},
    {"a[/]b", "a/b", PATH, 1},
    {"a/*", "a/b", PATH, 0},
    {"*/*", "a/b", PATH, 0},
    {"*/b", "x/y/b", PATH, 1},
    {"*/*/b", "x/y/b", PATH, 0},
    {"a*/c", "ab/c", PATH, 0},
    {"a*c", "ab/xc", PATH, 1},

    // Leading periods.
    {"*", ".profile", PERIOD, 1},
    {"?profile", ".profile", PERIOD, 1},
    {"[.]profile", ".profile", PERIOD, 1},
    {".*", ".profile", PERIOD, 0},
    {"*", ".profile", 0, 0},
    {"*.c", ".c", PERIOD, 1},
    {"a*", "a.c", PERIOD, 0},
    {"a/*", "a/.c", PERIOD | PATH, 1},
    {"a/.*", "a/.c", PERIOD | PATH, 0},
    {"a*", "a/.c", PERIOD, 0},  // without slashes special only the first character leads

    // Leading directory.
    {"foo", "foo/bar/baz", LEAD, 0},
    {"foo", "foo/bar", 0, 1},
    {"foo", "foobar", LEAD, 1},
    {"f*", "foo/bar", LEAD | PATH, 0},
    {"*/b", "a/b/c", LEAD | PATH, 0},
    {"*", "a/b", LEAD | PATH, 0},

    // Case folding.
    {"M68*-*-COFF", "m68k-unknown-coff", FOLD, 0},
    {"M68*-*-COFF", "m68k-unknown-coff", 0, 1},
    {"[A-C]x", "bX", FOLD, 0},
    {"[a-c]", "B", FOLD, 0},
    {"[!a-c]", "B", FOLD, 1},
};

TEST(Fnmatch, Table) {
  for (const match_case &c : CASES) {
    // EXPECT lets the loop go on, so one run reports every failing row. The flags are printed
    // because pattern and text do not identify a row: "*" against ".profile" gives 1 with PERIOD
    // and 0 without.
    EXPECT_EQ(fnmatch_pattern(c.pattern, c.text, c.flags), c.expected)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\" flags " << c.flags;
  }
}

}  // namespace
