// The option parser: returned options, their arguments, the final index,
// the permuted vector and the exact diagnostics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/option_parser.h"

namespace {

// Selects which of the three parser entry points run_parse calls.
enum parse_kind { SHORT, LONG, LONG_ONLY };

// Target of the "wide" record: the parser stores the record's value here and returns 0 instead of
// that value.
int wide_flag;

// Both names and positions matter to the tests. Cases such as "--dem", "--adj" and "--wi" need
// their prefix to stay unique, "--d" and "--debug" need theirs to stay shared, and the index test
// expects "adjust-vma" at 4 and "wide" at 6. The value 256 lies beyond the character range, so it
// cannot be confused with a short option. The null name ends the table.
const long_option LONG_OPTIONS[] = {
    {"demangle", OPT_OPTIONAL_ARGUMENT, nullptr, 'C'},
    {"debugging", OPT_NO_ARGUMENT, nullptr, 'g'},
    {"debugging-tags", OPT_NO_ARGUMENT, nullptr, 'e'},
    {"disassemble", OPT_NO_ARGUMENT, nullptr, 'd'},
    {"adjust-vma", OPT_REQUIRED_ARGUMENT, nullptr, 256},
    {"target", OPT_REQUIRED_ARGUMENT, nullptr, 'b'},
    {"wide", OPT_NO_ARGUMENT, &wide_flag, 'w'},
    {nullptr, 0, nullptr, 0},
};

struct parse_result {
  std::string trace;  // one token per call, see describe()
  // The parser's index after the last call: the position of the first operand once the words have
  // been permuted.
  int index;
  // The words in the order the parser left them.
  std::vector<std::string> argv;
  // Everything written to standard error during the whole parse, not only by the last call.
  std::string errors;
};

// "x" an option, "x=arg" with its argument, "1=arg" an operand in order,
// "#256" a long value, "0" a flag store, "?x"/":x" an error with the
// failing option, "-1" the end.
std::string describe(int c) {
  // Reads the parser's global results, which the next call may overwrite, so it must run straight
  // after the call that returned c.
  std::string token;
  if (c == '?' || c == ':') {
    token = std::string(1, static_cast<char>(c));
    // Zero means the failing option has no value to name, as for an unrecognized or ambiguous long
    // name, and gives "?0". An error token leaves out any argument.
    if (opt_failing == 0)
      token += "0";
    else if (opt_failing < 256)
      token += static_cast<char>(opt_failing);
    else
      token += "#" + std::to_string(opt_failing);
    return token;
  }
  if (c == -1) return "-1";
  // 0 and 1 are not printable and values from 256 do not fit a character, so these are written as
  // decimal numbers.
  if (c == 0 || c == 1 || c >= 256)
    token = (c >= 256 ? "#" : "") + std::to_string(c);
  else
    token = std::string(1, static_cast<char>(c));
  // Null and empty arguments differ: "--target=" gives "b=", while "--demangle" without an
  // argument gives just "C".
  if (opt_arg) token += "=" + std::string(opt_arg);
  return token;
}

// Takes the words by value because the parser needs writable strings and reorders the pointers to
// them; the caller's vector stays as it was and can be compared with the result.
parse_result run_parse(std::vector<std::string> args, const char *optstring, parse_kind kind,
                       bool posixly_correct = false, int *longindex = nullptr) {
  // Has to happen before the first parser call, since the variable is read when a parse restarts.
  if (posixly_correct)
    setenv("POSIXLY_CORRECT", "1", 1);
  else
    unsetenv("POSIXLY_CORRECT");
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  // The vector ends in a null pointer, as the one passed to main does; argc does not count it.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());

  // The parser keeps its position between calls. Index 0 makes the next call start afresh, without
  // which one run would carry on where the last one ended.
  opt_index = 0;
  opt_report = 1;
  wide_flag = 0;
  parse_result result;
  testing::internal::CaptureStderr();
  // Bounds a parse that never reports its end. The trace then lacks the final "-1" and the
  // comparison fails instead of the test hanging.
  for (int calls = 0; calls < 50; calls++) {
    int c;
    if (kind == SHORT)
      c = option_parse(argc, argv.data(), optstring);
    else if (kind == LONG)
      c = option_parse_long(argc, argv.data(), optstring, LONG_OPTIONS, longindex);
    else
      c = option_parse_long_only(argc, argv.data(), optstring, LONG_OPTIONS, longindex);
    if (!result.trace.empty()) result.trace += ' ';
    result.trace += describe(c);
    if (c == -1) break;
  }
  // Capture is ended before anything is compared, so failure messages from the test framework
  // cannot mix with the parser's output.
  result.errors = testing::internal::GetCapturedStderr();
  result.index = opt_index;
  // Copies the text, because the pointers refer to args, which is gone once this function returns.
  for (int i = 0; i < argc; i++) result.argv.push_back(argv[i]);
  // Keeps the setting from leaking into later tests.
  unsetenv("POSIXLY_CORRECT");
  return result;
}

// One parse with its expected outcome; run_parse takes the inputs, and the rest is compared with a
// parse_result.
struct parse_case {
  // Names the case in failure messages.
  const char *what;
  std::vector<std::string> args;
  const char *optstring;
  parse_kind kind;
  bool posixly_correct;
  // Expected tokens in the notation of describe(), one for each parser call, including the final
  // "-1".
  const char *trace;
  int index;
  std::vector<std::string> final_argv;  // empty: unchanged
  // The exact text, so an empty string demands that nothing is printed.
  const char *errors;
};

// To work out an index, count the words in their final order. "prog f1 -d f2 f3 -x f4" becomes
// "prog -d -x f1 f2 f3 f4", and the first operand is word 3. With "prog f0 -d -- -x" the double
// dash moves ahead of f0 too, again giving 3, while "-x" stays behind as an operand. A leading
// colon in the option string changes the result for a missing argument from '?' to ':' but does
// not silence the message.
const parse_case CASES[] = {
    // Short options.
    {"cluster", {"prog", "-xyz", "f"}, "xyz", SHORT, false, "x y z -1", 2, {}, ""},
    {"attached argument", {"prog", "-bname"}, "b:", SHORT, false, "b=name -1", 2, {}, ""},
    {"separate argument", {"prog", "-b", "name"}, "b:", SHORT, false, "b=name -1", 3, {}, ""},
    {"argument after cluster", {"prog", "-xbname", "-y"}, "xyb:", SHORT, false,
     "x b=name y -1", 3, {}, ""},
    {"argument word starting with dash", {"prog", "-b", "-x"}, "xb:", SHORT, false, "b=-x -1", 3,
     {}, ""},
    {"optional argument", {"prog", "-cfoo", "-c", "bar"}, "c::", SHORT, false, "c=foo c -1", 3,
     {}, ""},
    {"missing argument", {"prog", "-b"}, "b:", SHORT, false, "?b -1", 2, {},
     "prog: option requires an argument -- b\n"},
    {"missing argument with colon", {"prog", "-b"}, ":b:", SHORT, false, ":b -1", 2, {},
     "prog: option requires an argument -- b\n"},
    {"invalid option", {"prog", "-xq"}, "x", SHORT, false, "x ?q -1", 2, {},
     "prog: invalid option -- q\n"},
    {"illegal option when strict", {"prog", "-q"}, "x", SHORT, true, "?q -1", 2, {},
     "prog: illegal option -- q\n"},
    {"colon is never an option", {"prog", "-:"}, "x:", SHORT, false, "?: -1", 2, {},
     "prog: invalid option -- :\n"},

    // Operands and ordering.
    {"operands move behind options", {"prog", "f1", "-d", "f2", "f3", "-x", "f4"}, "dx", SHORT,
     false, "d x -1", 3, {"prog", "-d", "-x", "f1", "f2", "f3", "f4"}, ""},
    {"option argument stays with its option", {"prog", "f1", "-b", "arg", "f2"}, "b:", SHORT,
     false, "b=arg -1", 3, {"prog", "-b", "arg", "f1", "f2"}, ""},
    {"lone dash is an operand", {"prog", "-", "-d"}, "d", SHORT, false, "d -1", 2,
     {"prog", "-d", "-"}, ""},
    {"strict mode stops at the first operand", {"prog", "-d", "f1", "-x"}, "dx", SHORT, true,
     "d -1", 2, {}, ""},
    {"plus prefix stops at the first operand", {"prog", "f1", "-d"}, "+d", SHORT, false, "-1", 1,
     {}, ""},
    {"minus prefix returns operands in order", {"prog", "f1", "-d", "f2"}, "-d", SHORT, false,
     "1=f1 d 1=f2 -1", 4, {}, ""},
    {"double dash ends the options", {"prog", "-d", "--", "-x", "f"}, "dx", SHORT, false, "d -1",
     3, {}, ""},
    {"double dash after an operand", {"prog", "f0", "-d", "--", "-x"}, "dx", SHORT, false,
     "d -1", 3, {"prog", "-d", "--", "f0", "-x"}, ""},
    {"only operands", {"prog", "a", "b"}, "d", SHORT, false, "-1", 1, {}, ""},
    {"no arguments", {"prog"}, "d", SHORT, false, "-1", 1, {}, ""},

    // Long options.
    {"unique prefix", {"prog", "--dem"}, "", LONG, false, "C -1", 2, {}, ""},
    {"optional argument after =", {"prog", "--demangle=zeb"}, "", LONG, false, "C=zeb -1", 2, {},
     ""},
    {"optional argument is never the next word", {"prog", "--demangle", "zeb"}, "", LONG, false,
     "C -1", 2, {}, ""},
    {"exact name beats longer names", {"prog", "--debugging"}, "", LONG, false, "g -1", 2, {},
     ""},
    {"ambiguous prefix", {"prog", "--d", "f"}, "", LONG, false, "?0 -1", 2, {},
     "prog: option `--d' is ambiguous\n"},
    {"ambiguous prefix of two names", {"prog", "--debug"}, "", LONG, false, "?0 -1", 2, {},
     "prog: option `--debug' is ambiguous\n"},
    {"required argument in the next word", {"prog", "--adjust-vma", "0x10"}, "", LONG, false,
     "#256=0x10 -1", 3, {}, ""},
    {"required argument after =", {"prog", "--adj=0x10"}, "", LONG, false, "#256=0x10 -1", 2, {},
     ""},
    {"empty argument after =", {"prog", "--target="}, "", LONG, false, "b= -1", 2, {}, ""},
    {"required argument missing", {"prog", "--adjust-vma"}, "", LONG, false, "?#256 -1", 2, {},
     "prog: option `--adjust-vma' requires an argument\n"},
    {"required argument missing with colon", {"prog", "--adj"}, ":", LONG, false, ":#256 -1", 2,
     {}, "prog: option `--adj' requires an argument\n"},
    {"argument not allowed", {"prog", "--disas=1"}, "", LONG, false, "?d -1", 2, {},
     "prog: option `--disassemble' doesn't allow an argument\n"},
    {"unrecognized", {"prog", "--bogus=1", "-d"}, "d", LONG, false, "?0 d -1", 3, {},
     "prog: unrecognized option `--bogus=1'\n"},
    {"flag store", {"prog", "--wide"}, "", LONG, false, "0 -1", 2, {}, ""},
    {"long and short options permuted", {"prog", "f1", "--target", "coff", "f2", "-d"}, "d",
     LONG, false, "b=coff d -1", 4, {"prog", "--target", "coff", "-d", "f1", "f2"}, ""},
    {"long option after double dash is an operand", {"prog", "--", "--wide"}, "", LONG, false,
     "-1", 2, {}, ""},

    // Long-only parse.
    {"single dash long name", {"prog", "-disassemble"}, "d", LONG_ONLY, false, "d -1", 2, {}, ""},
    {"single known letter stays short", {"prog", "-d"}, "d", LONG_ONLY, false, "d -1", 2, {}, ""},
    {"unknown long name falls back to short letters", {"prog", "-dx"}, "dx", LONG_ONLY, false,
     "d x -1", 2, {}, ""},
    {"unknown single letter", {"prog", "-q"}, "d", LONG_ONLY, false, "?0 -1", 2, {},
     "prog: unrecognized option `-q'\n"},
    {"single dash ambiguous", {"prog", "-de"}, "x", LONG_ONLY, false, "?0 -1", 2, {},
     "prog: option `-de' is ambiguous\n"},
    {"single dash argument not allowed", {"prog", "-disassemble=1"}, "", LONG_ONLY, false,
     "?d -1", 2, {}, "prog: option `-disassemble' doesn't allow an argument\n"},
    {"single dash argument in next word", {"prog", "-target", "srec"}, "", LONG_ONLY, false,
     "b=srec -1", 3, {}, ""},

    // -W name.
    {"W with separate name", {"prog", "-W", "demangle=x"}, "dW;", LONG, false, "C=x -1", 3, {},
     ""},
    {"W with attached name", {"prog", "-Wdisassemble"}, "dW;", LONG, false, "d -1", 2, {}, ""},
    {"W with unknown name", {"prog", "-Wfoo"}, "dW;", LONG, false, "W=foo -1", 2, {}, ""},
    {"W with required argument", {"prog", "-W", "target", "ieee"}, "W;", LONG, false,
     "b=ieee -1", 4, {}, ""},
    {"W without name", {"prog", "-W"}, "dW;", LONG, false, "?W -1", 2, {},
     "prog: option requires an argument -- W\n"},
    {"W ambiguous", {"prog", "-Wd"}, "dW;", LONG, false, "?0 -1", 2, {},
     "prog: option `-W d' is ambiguous\n"},
    {"W argument not allowed", {"prog", "-Wdisassemble=1"}, "dW;", LONG, false, "?d -1", 2, {},
     "prog: option `-W disassemble' doesn't allow an argument\n"},
    {"W required argument missing", {"prog", "-Wadjust-vma"}, "dW;", LONG, false, "?#256 -1", 2,
     {}, "prog: option `adjust-vma' requires an argument\n"},
};

TEST(OptionParser, Table) {
  for (const parse_case &c : CASES) {
    SCOPED_TRACE(c.what);
    parse_result r = run_parse(c.args, c.optstring, c.kind, c.posixly_correct);
    EXPECT_EQ(r.trace, c.trace);
    EXPECT_EQ(r.index, c.index);
    // An empty list stands for "same order as given", so a case that expects no permutation need
    // not repeat its words.
    EXPECT_EQ(r.argv, c.final_argv.empty() ? c.args : c.final_argv);
    EXPECT_EQ(r.errors, c.errors);
  }
}

// Checks the two side results of a long option that the table of cases does not cover: the stored
// flag and the position of the matched record.
TEST(OptionParser, FlagAndIndexOfMatchedRecord) {
  int longindex = -1;
  parse_result r = run_parse({"prog", "--wi"}, "", LONG, false, &longindex);
  EXPECT_EQ(r.trace, "0 -1");
  // Must be read before the next run_parse, which sets the flag back to 0.
  EXPECT_EQ(wide_flag, 'w');
  // The zero-based position in LONG_OPTIONS, reported for an abbreviated name just as for a full
  // one.
  EXPECT_EQ(longindex, 6);
  r = run_parse({"prog", "--adjust-vma=4"}, "", LONG, false, &longindex);
  EXPECT_EQ(longindex, 4);
}

// Builds its own argument vector because run_parse switches reporting on.
TEST(OptionParser, ReportingOffSilencesEveryDiagnostic) {
  // Four different errors after the program name: an unknown letter, an unknown long name, an
  // ambiguous prefix, and "-b" as the last word with nothing left to be its argument.
  std::string storage[] = {"prog", "-q", "--bogus", "--d", "-b"};
  char *argv[] = {storage[0].data(), storage[1].data(), storage[2].data(), storage[3].data(),
                  storage[4].data(), nullptr};
  unsetenv("POSIXLY_CORRECT");
  opt_index = 0;
  opt_report = 0;
  testing::internal::CaptureStderr();
  std::string trace;
  int c;
  while ((c = option_parse_long(5, argv, "b:", LONG_OPTIONS, nullptr)) != -1)
    trace += static_cast<char>(c);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Errors are still returned when they are not printed. The option string has no leading colon,
  // so the missing argument gives '?' like the others.
  EXPECT_EQ(trace, "????");
  // The setting is global, so it is put back for the tests that follow.
  opt_report = 1;
}

// Setting the index to 0 restarts the parse and reads POSIXLY_CORRECT again.
TEST(OptionParser, RestartRereadsEnvironment) {
  // The strict parse stops at "f" and never reaches "-d". The second run has the same words
  // without the variable and finds it, which it could not do with the earlier mode remembered.
  parse_result strict = run_parse({"prog", "f", "-d"}, "d", SHORT, true);
  EXPECT_EQ(strict.trace, "-1");
  parse_result permuting = run_parse({"prog", "f", "-d"}, "d", SHORT, false);
  EXPECT_EQ(permuting.trace, "d -1");
  // The words end up as "prog -d f", so the operand is word 2.
  EXPECT_EQ(permuting.index, 2);
}

// A restart in the middle of a cluster must forget the pending letters.
TEST(OptionParser, RestartInsideCluster) {
  std::string a[] = {"prog", "-xy"};
  char *argv[] = {a[0].data(), a[1].data(), nullptr};
  unsetenv("POSIXLY_CORRECT");
  opt_index = 0;
  // Returns only the first letter; "y" is still pending inside the same word when the restart is
  // requested.
  EXPECT_EQ(option_parse(2, argv, "xy"), 'x');
  std::string b[] = {"prog", "-z"};
  char *argv2[] = {b[0].data(), b[1].data(), nullptr};
  opt_index = 0;
  // With the old position kept, the parser would go on with "y" from the first vector, which is
  // not even in this option string.
  EXPECT_EQ(option_parse(2, argv2, "z"), 'z');
  // The new parse also ends properly, with nothing left over from the first vector.
  EXPECT_EQ(option_parse(2, argv2, "z"), -1);
}

}  // namespace
