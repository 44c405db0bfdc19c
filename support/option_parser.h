// Command-line option parser: short options, long options abbreviable to a
// unique prefix, and permutation of operands to the end (unless
// POSIXLY_CORRECT is set).
#pragma once

struct long_option {
  const char *name;  // null ends the table
  int has_arg;       // OPT_NO_ARGUMENT, OPT_REQUIRED_ARGUMENT, OPT_OPTIONAL_ARGUMENT
  int *flag;         // when set, a match stores val here and the parser returns 0
  int val;
};

enum { OPT_NO_ARGUMENT = 0, OPT_REQUIRED_ARGUMENT = 1, OPT_OPTIONAL_ARGUMENT = 2 };

// Process-wide parser state.  Setting opt_index to 0 restarts parsing.
extern int opt_index;      // index of the next argument to examine (initially 1)
extern char *opt_arg;      // argument of the option just returned
extern int opt_report;     // non-zero: diagnostics on standard error (initially 1)
extern int opt_failing;    // the option that caused the last error

int option_parse(int argc, char *const *argv, const char *optstring);
int option_parse_long(int argc, char *const *argv, const char *optstring,
                      const long_option *longopts, int *longindex);
int option_parse_long_only(int argc, char *const *argv, const char *optstring,
                           const long_option *longopts, int *longindex);
