// Command-line option parser.
//
// Short options may share one "-", long options may be abbreviated to any
// unique prefix, and in the default mode operands are moved behind the
// options so that "vistrak file.o -d" works like "vistrak -d file.o".  The
// diagnostics are part of the program's interface (scripts match them), so
// their texts are fixed.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/option_parser.h"
#include "support/intl.h"

// Walks an argument vector one option per call and returns the option's letter or value, 0 for a
// long option stored through its flag, 1 for an operand handed back in place, '?' or ':' for an
// error, and -1 at the end. The three public functions all enter parse, which picks the next
// argument, tries it against the long table and then reads it as short letters. Progress between
// calls lives in opt_index and one shared state object, so only one scan can be under way at a
// time. Skipped operands form a block that exchange moves behind later options, and opt_index ends
// on the first of them.
int opt_index = 1;
char *opt_arg = nullptr;
int opt_report = 1;
int opt_failing = 0;

namespace {

// At an operand, REQUIRE_ORDER ends the scan, PERMUTE skips it for later, and RETURN_IN_ORDER
// hands it back in opt_arg with the code 1.
enum parse_ordering { REQUIRE_ORDER, PERMUTE, RETURN_IN_ORDER };

struct parser_state {
  const char *next_char = nullptr;  // pending short-option letters, or null
  parse_ordering ordering = PERMUTE;
  int first_nonopt = 1;             // skipped operands: [first_nonopt, last_nonopt)
  int last_nonopt = 1;
  bool initialised = false;
  bool strict = false;              // POSIXLY_CORRECT was set
};

parser_state state;

// A lone "-" counts as an operand, while "--" does not and is dealt with separately in parse.
bool is_operand(const char *arg) { return arg[0] != '-' || arg[1] == '\0'; }

// Moves the options found after a block of skipped operands in front of
// it, keeping the order inside each block.  The argument vector is
// declared constant for the caller's convenience but is rearranged, as
// every permuting parser does.
void exchange(char *const *argv) {
  char **vec = const_cast<char **>(argv);
  // With operands a b at 1 and 2, -x at 3 and opt_index 4, the rotation gives -x a b. The block
  // start then moves by 4 - 3 to 2 and its end becomes 4, so the range still covers a and b.
  std::rotate(vec + state.first_nonopt, vec + state.last_nonopt, vec + opt_index);
  state.first_nonopt += opt_index - state.last_nonopt;
  state.last_nonopt = opt_index;
}

// Skips the option string's ordering prefix, answering the rest.
const char *initialise(const char *optstring) {
  state.first_nonopt = state.last_nonopt = opt_index;
  state.next_char = nullptr;
  state.strict = getenv("POSIXLY_CORRECT") != nullptr;
  // An explicit prefix wins over POSIXLY_CORRECT, which then affects only the wording of the
  // message for an unknown letter.
  if (optstring[0] == '-') {
    state.ordering = RETURN_IN_ORDER;
    ++optstring;
  } else if (optstring[0] == '+') {
    state.ordering = REQUIRE_ORDER;
    ++optstring;
  } else {
    state.ordering = state.strict ? REQUIRE_ORDER : PERMUTE;
  }
  state.initialised = true;
  return optstring;
}

// Later calls already have the ordering in state, but the prefix must still be stepped over: a
// leading ':' is looked for at the first position, and '-' or '+' must not pass for an option
// letter.
const char *skip_ordering_prefix(const char *optstring) {
  return (optstring[0] == '-' || optstring[0] == '+') ? optstring + 1 : optstring;
}

void report(const char *format, ...) __attribute__((format(printf, 1, 2)));
void report(const char *format, ...) {
  if (!opt_report) return;
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

// A leading ':' lets the caller tell a missing argument from an unknown option. It does not
// silence the message; opt_report does that.
int missing_argument_code(const char *optstring) { return optstring[0] == ':' ? ':' : '?'; }

// When ambiguous is set, found still holds the first partial match, so callers must test ambiguous
// before using it.
struct long_match {
  const long_option *found = nullptr;
  int index = -1;
  bool exact = false;
  bool ambiguous = false;
};

// Matches the name [name, name + length) against the table: an exact name
// ends the search, otherwise a unique prefix match is the answer.
long_match match_long(const long_option *longopts, const char *name, size_t length) {
  long_match m;
  for (int i = 0; longopts[i].name; i++) {
    const char *candidate = longopts[i].name;
    if (strncmp(candidate, name, length) != 0) continue;
    if (strlen(candidate) == length) {
      m.found = &longopts[i];
      m.index = i;
      m.exact = true;
      // An earlier ambiguity is dropped here: with "all-files", "allow" and "all" in the table,
      // the name "all" is ambiguous after two entries but exact at the third.
      m.ambiguous = false;
      return m;
    }
    if (!m.found) {
      m.found = &longopts[i];
      m.index = i;
    } else {
      m.ambiguous = true;
    }
  }
  return m;
}

// Finishes a matched long option: stores the out-index and the flag.
int deliver_long(const long_option *option, int index, int *longindex) {
  // Written only on success, so after an error the caller's index keeps its old value.
  if (longindex) *longindex = index;
  if (option->flag) {
    *option->flag = option->val;
    return 0;
  }
  return option->val;
}

// "-W name": the name is matched like a long option.
int parse_w_option(int argc, char *const *argv, const char *optstring,
                   const long_option *longopts, int *longindex) {
  // The caller has already stepped past the 'W'. Letters left over are the word itself ("-Wname")
  // and opt_index still has to move on; otherwise opt_index already stands on the next argument.
  if (*state.next_char != '\0') {
    opt_arg = const_cast<char *>(state.next_char);
    opt_index++;
  } else if (opt_index >= argc) {
    report(gettext("%s: option requires an argument -- %c\n"), argv[0], 'W');
    opt_failing = 'W';
    state.next_char = nullptr;
    return missing_argument_code(optstring);
  } else {
    opt_arg = argv[opt_index++];
  }
  state.next_char = nullptr;

  char *word = opt_arg;
  if (!longopts) return 'W';
  const char *name_end = word;
  while (*name_end && *name_end != '=') name_end++;
  long_match m = match_long(longopts, word, static_cast<size_t>(name_end - word));
  if (m.ambiguous && !m.exact) {
    report(gettext("%s: option `-W %s' is ambiguous\n"), argv[0], word);
    opt_failing = 0;
    return '?';
  }
  // An unknown name is no error here: "-Wall" with no long option beginning "all" returns 'W' with
  // "all" in opt_arg.
  if (!m.found) return 'W';

  if (*name_end == '=') {
    if (m.found->has_arg == OPT_NO_ARGUMENT) {
      report(gettext("%s: option `-W %s' doesn't allow an argument\n"), argv[0], m.found->name);
      opt_failing = m.found->val;
      return '?';
    }
    opt_arg = const_cast<char *>(name_end + 1);
  } else if (m.found->has_arg == OPT_REQUIRED_ARGUMENT) {
    if (opt_index >= argc) {
      report(gettext("%s: option `%s' requires an argument\n"), argv[0], word);
      opt_failing = m.found->val;
      return missing_argument_code(optstring);
    }
    opt_arg = argv[opt_index++];
  } else {
    // opt_arg still holds the option's own name, which must not be taken for its argument.
    opt_arg = nullptr;
  }
  return deliver_long(m.found, m.index, longindex);
}

int parse(int argc, char *const *argv, const char *optstring, const long_option *longopts,
          int *longindex, bool long_only) {
  opt_arg = nullptr;
  // The first call respects a starting opt_index set by the caller; 0 forces a fresh start and
  // becomes 1, because argv[0] is the program name.
  if (opt_index == 0 || !state.initialised) {
    if (opt_index == 0) opt_index = 1;
    optstring = initialise(optstring);
  } else {
    optstring = skip_ordering_prefix(optstring);
  }
  if (opt_index < 0) opt_index = 1;
  if (opt_index > argc) opt_index = argc;

  bool new_argument = false;
  if (state.next_char == nullptr || *state.next_char == '\0') {
    new_argument = true;
    // The caller may have set opt_index back between calls. Pulling both bounds down keeps
    // first_nonopt <= last_nonopt <= opt_index, the order the rotation in exchange relies on.
    if (state.last_nonopt > opt_index) state.last_nonopt = opt_index;
    if (state.first_nonopt > opt_index) state.first_nonopt = opt_index;

    if (state.ordering == PERMUTE) {
      // For "prog a -x b", the first call skips a and returns x with opt_index 3. The second
      // rotates to "prog -x a b", skips b, and finishes with opt_index 2, the first operand.
      if (state.first_nonopt != state.last_nonopt && state.last_nonopt != opt_index)
        exchange(argv);
      else if (state.last_nonopt != opt_index)
        state.first_nonopt = opt_index;
      while (opt_index < argc && is_operand(argv[opt_index])) opt_index++;
      state.last_nonopt = opt_index;
    }

    // All that follows "--" is operands. The exchange moves "--" itself ahead of the skipped
    // block, so "a -- b" becomes "-- a b" and the block then runs to argc.
    if (opt_index != argc && strcmp(argv[opt_index], "--") == 0) {
      opt_index++;
      if (state.first_nonopt != state.last_nonopt && state.last_nonopt != opt_index)
        exchange(argv);
      else if (state.first_nonopt == state.last_nonopt)
        state.first_nonopt = opt_index;
      state.last_nonopt = argc;
      opt_index = argc;
    }

    if (opt_index >= argc) {
      if (state.first_nonopt != state.last_nonopt) opt_index = state.first_nonopt;
      state.next_char = nullptr;
      return -1;
    }

    // Not reached when permuting, since the loop above has already skipped operands.
    if (is_operand(argv[opt_index])) {
      if (state.ordering == REQUIRE_ORDER) return -1;
      opt_arg = argv[opt_index++];
      return 1;
    }

    const char *arg = argv[opt_index];
    state.next_char = arg + 1 + (longopts && arg[1] == '-' ? 1 : 0);
  }

  const char *arg = argv[opt_index];
  // Long names are tried only at the start of an argument, never in the middle of a cluster. In a
  // long-only parse, "-x" stays short if x is a known letter, while "-xy" is tried as a long name
  // first.
  if (new_argument && longopts &&
      (arg[1] == '-' ||
       (long_only && (arg[2] != '\0' || !strchr(optstring, arg[1]))))) {
    const char *name = state.next_char;
    const char *name_end = name;
    while (*name_end && *name_end != '=') name_end++;
    long_match m = match_long(longopts, name, static_cast<size_t>(name_end - name));

    if (m.ambiguous && !m.exact) {
      report(gettext("%s: option `%s' is ambiguous\n"), argv[0], arg);
      state.next_char = nullptr;
      opt_index++;
      opt_failing = 0;
      return '?';
    }

    if (m.found) {
      opt_index++;
      state.next_char = nullptr;
      if (*name_end == '=') {
        if (m.found->has_arg == OPT_NO_ARGUMENT) {
          if (arg[1] == '-')
            report(gettext("%s: option `--%s' doesn't allow an argument\n"), argv[0],
                   m.found->name);
          else
            report(gettext("%s: option `%c%s' doesn't allow an argument\n"), argv[0], arg[0],
                   m.found->name);
          opt_failing = m.found->val;
          return '?';
        }
        opt_arg = const_cast<char *>(name_end + 1);
      } else if (m.found->has_arg == OPT_REQUIRED_ARGUMENT) {
        if (opt_index >= argc) {
          report(gettext("%s: option `%s' requires an argument\n"), argv[0], arg);
          opt_failing = m.found->val;
          return missing_argument_code(optstring);
        }
        opt_arg = argv[opt_index++];
      }
      // An optional argument counts only when attached with '='; without it opt_arg is still the
      // null set at the start of the call.
      return deliver_long(m.found, m.index, longindex);
    }

    // A long-only parse falls back to short options for "-x" clusters whose
    // first letter is a known short option.
    if (!long_only || arg[1] == '-' || !strchr(optstring, *state.next_char)) {
      if (arg[1] == '-')
        report(gettext("%s: unrecognized option `--%s'\n"), argv[0], state.next_char);
      else
        report(gettext("%s: unrecognized option `%c%s'\n"), argv[0], arg[0], state.next_char);
      state.next_char = nullptr;
      opt_index++;
      opt_failing = 0;
      return '?';
    }
  }

  // Short options.
  const char c = *state.next_char++;
  const char *spec = strchr(optstring, c);
  // For "-ab", opt_index stays put after a and moves on after b. The code below relies on this:
  // when no letters remain, opt_index already names the next argument.
  if (*state.next_char == '\0') opt_index++;

  // A ':' in the option string is only a marker, so it is refused as a letter even though strchr
  // finds it.
  if (spec == nullptr || c == ':') {
    if (state.strict)
      report(gettext("%s: illegal option -- %c\n"), argv[0], c);
    else
      report(gettext("%s: invalid option -- %c\n"), argv[0], c);
    opt_failing = static_cast<unsigned char>(c);
    return '?';
  }

  if (spec[0] == 'W' && spec[1] == ';') return parse_w_option(argc, argv, optstring, longopts, longindex);

  if (spec[1] == ':') {
    if (spec[2] == ':') {
      if (*state.next_char != '\0') {
        opt_arg = const_cast<char *>(state.next_char);
        // An attached argument means the letter was not the last character, so opt_index has not
        // moved yet.
        opt_index++;
      } else {
        opt_arg = nullptr;
      }
    } else if (*state.next_char != '\0') {
      opt_arg = const_cast<char *>(state.next_char);
      opt_index++;
    } else if (opt_index >= argc) {
      report(gettext("%s: option requires an argument -- %c\n"), argv[0], c);
      opt_failing = static_cast<unsigned char>(c);
      state.next_char = nullptr;
      return missing_argument_code(optstring);
    } else {
      // The next argument is taken whatever it looks like: "-o -x" gives "-x" to o.
      opt_arg = argv[opt_index++];
    }
    state.next_char = nullptr;
  }
  // The cast keeps a letter above 127 from turning negative where char is signed; 0xff would
  // otherwise read as -1, the end of the scan.
  return static_cast<unsigned char>(c);
}

}  // namespace

int option_parse(int argc, char *const *argv, const char *optstring) {
  return parse(argc, argv, optstring, nullptr, nullptr, false);
}

int option_parse_long(int argc, char *const *argv, const char *optstring,
                      const long_option *longopts, int *longindex) {
  return parse(argc, argv, optstring, longopts, longindex, false);
}

int option_parse_long_only(int argc, char *const *argv, const char *optstring,
                           const long_option *longopts, int *longindex) {
  return parse(argc, argv, optstring, longopts, longindex, true);
}
