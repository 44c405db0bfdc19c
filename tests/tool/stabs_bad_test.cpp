// Hostile and broken stabs: every case gets its message, never a crash,
// a hang or a read past the string.
#include <gtest/gtest.h>


#include "tests/common/work_count.h"
#include "tests/tool/debuginfo_util.h"

namespace {
const std::string INT = "int:t1=r1;-2147483648;2147483647;";

struct bad_case {
  std::string string;
  const char *err;  // everything the parser prints
  bool parsed;      // whether the entry is still accepted
};

std::string bad(const std::string &s) { return "Bad stab: " + s + "\n"; }
}  // namespace

TEST(StabsBadInput, TypeStrings) {
  const std::vector<bad_case> cases = {
      // Strings that end early.
      {"x:t2=*", nullptr, false},
      {"x:t2=k", nullptr, false},
      {"x:t2=a", nullptr, false},
      {"x:t2=ar1;0", nullptr, false},
      {"x:t2=ar1;0;", nullptr, false},
      {"x:t2=ar1;0;9", nullptr, false},
      {"x:t2=ar1;A", nullptr, false},
      {"x:t2=r1;0;", nullptr, false},
      {"x:t2=r1;0;1", nullptr, false},
      {"x:t2=(0,1", nullptr, false},
      {"x:G(0,-1", nullptr, false},
      {"x:t2=s4a:1,0", nullptr, false},
      {"x:t2=s4!5,0", nullptr, false},
      {"x:t2=s4!99999999,", nullptr, false},
      {"x:t2=s4$va", nullptr, false},
      {"x:t2=s4;~%", nullptr, false},
      {"x:t2=s4;~%2", nullptr, false},
      {"x:t2=s4m::3=#2,1,9;:ph", nullptr, false},
      {"x:t2=s4m::3=#2,1,9;:ph;2A*1", nullptr, false},
      {"x:t2=eA", nullptr, false},
      {"x:t2=e-", nullptr, false},
      {"x:t2=ea:1", nullptr, false},
      {"x:t2=xs", nullptr, false},
      {"x:t2=xsfoo<a::b", nullptr, false},
      {"x:t2=#1,1", nullptr, false},
      {"x:t2=#1,1:", nullptr, false},
      {"x:t2=@s8", nullptr, false},
      {"x:t2=@1", nullptr, false},
      {"x:t2=ba", nullptr, false},
      {"x:t2=bs1;2", nullptr, false},
      {"x:t2=R1;", nullptr, false},
      {"x:T2=s4op$::+;", nullptr, false},
      // Malformed symbol strings.
      {"x:", nullptr, false},
      {"x:Q1", nullptr, false},
      {"a::b", nullptr, false},
      {"a::1=#", nullptr, false},
      {"x:c", nullptr, false},
      {"x:c=q", nullptr, false},
      {"x:c=e1", nullptr, false},
      // A self range that is no built-in type.
      {"x:t2=r2;5;6;", nullptr, false},
      // Numbers out of range.
      {"x:t(1,1)=r1;0;1;", "Type file number 1 out of range\n", false},
      {"x:G(0,-40)", "Unrecognized XCOFF type -40\n", false},
      {"x:t(0,-1)=r1;0;1;", "Type index number -1 out of range\n", false},
      {"x:t2=r1;0;99999999999;", "Warning: numeric overflow: x:t2=r1;0;99999999999;\n", true},
      // Unknown codes warn and go on with a default.
      {"x:t2=s4a:/91,0,32;;",
       "Warning: unknown visibility character for field: x:t2=s4a:/91,0,32;;\n", true},
      {"x:t2=s4!1,391,1;;",
       "Warning: unknown virtual character for baseclass: x:t2=s4!1,391,1;;\n"
       "Warning: unknown visibility character for baseclass: x:t2=s4!1,391,1;;\n",
       true},
      {"x:t2=xz:", "Warning: unrecognized cross reference type: x:t2=xz:\n", true},
      {"x:t2=s4$vq1:1,0;",
       "Warning: unrecognized C++ abbreviation: x:t2=s4$vq1:1,0;\nBad stab: x:t2=s4$vq1:1,0;\n",
       false},
      {"x:t2=s4m::3=#2,1,9;:ph;2Z.;;",
       "Warning: const/volatile indicator missing: x:t2=s4m::3=#2,1,9;:ph;2Z.;;\n"
       "Warning: member function type missing: x:t2=s4m::3=#2,1,9;:ph;2Z.;;\n"
       "Bad stab: x:t2=s4m::3=#2,1,9;:ph;2Z.;;\n",
       false},
      // Types that are their own element or defined through a loop.
      {"x:t2=ar1;0;9;2", "Warning: type contains itself: x:t2=ar1;0;9;2\n", true},
      {"s:T2=s8a:1,0,32;b:2,32,32;;",
       "Warning: type contains itself: s:T2=s8a:1,0,32;b:2,32,32;;\n", true},
      // ... but a pointer back to itself is how lists are made.
      {"x:t2=*2", "", true},
      {"s:T2=s8a:1,0,32;b:3=*2,32,32;;", "", true},
      // Unsupported entries.
      {"x:C1", "debug_record_label: not implemented\n", false},
      // The built-in string pointer has no type: its use fails.
      {"x:G-19", "", false},
  };
  for (const bad_case &c : cases) {
    SCOPED_TRACE(c.string);
    stabs_result r = run_stabs(unit_of({INT, c.string}));
    EXPECT_EQ(r.parsed, c.parsed);
    EXPECT_EQ(r.err, c.err ? c.err : bad(c.string));
  }
}

TEST(StabsBadInput, LoopsAndUndefinedNumbers) {
  struct loop_case {
    std::vector<std::string> strings;
    const char *listing;
    const char *err;
  };
  const loop_case cases[] = {
      {{"a:t2=3", "b:t3=2"},
       "typedef a a;\ntypedef a b;\n",
       "Warning: type contains itself: b:t3=2\n"},
      {{"a:t2=3", "b:t3=4", "c:t4=2", "v:G2"},
       "typedef a a;\ntypedef a b;\ntypedef a c;\na v /* 0x0 */;\n",
       "Warning: type contains itself: c:t4=2\n"},
      {{"v:G2=ar1;0;9;2"},
       "<undefined> v[10] /* 0x0 */;\n",
       "Warning: type contains itself: v:G2=ar1;0;9;2\ndebug_write_type: circular type\n"},
      {{"w:G2=*2"}, "<undefined> *w /* 0x0 */;\n", "debug_write_type: circular type\n"},
      {{"y:G5"}, "<undefined> y /* 0x0 */;\n", ""},
  };
  for (const loop_case &c : cases) {
    std::vector<std::string> strings{INT};
    strings.insert(strings.end(), c.strings.begin(), c.strings.end());
    SCOPED_TRACE(strings.back());
    stabs_result r = run_stabs(unit_of(strings));
    EXPECT_TRUE(r.parsed);
    EXPECT_TRUE(r.printed);
    EXPECT_EQ(r.out, std::string("t.c:\ntypedef int32 int;\n") + c.listing);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(StabsBadInput, NestingAndSharingAreBounded) {
  // A type nested a hundred thousand levels deep in one string.
  std::string deep = "x:t2=" + std::string(100000, '*') + "1";
  stabs_result r = run_stabs(unit_of({INT, deep}));
  EXPECT_FALSE(r.parsed);
  EXPECT_EQ(r.err, bad(deep));

  // A chain of types each a pointer to the next, 5000 long: it parses, and
  // writing it stops at a depth limit instead of the stack's end.
  std::vector<std::string> chain{INT};
  for (int i = 2; i < 5000; ++i)
    chain.push_back("t" + std::to_string(i) + ":G" + std::to_string(i) + "=*" +
                    std::to_string(i + 1));
  chain.push_back("last:G5000=1");
  r = run_stabs(unit_of(chain));
  EXPECT_TRUE(r.parsed);
  EXPECT_TRUE(r.printed);
  EXPECT_NE(r.err.find("debug_write_type: type too complex\n"), std::string::npos);

  // Anonymous method types whose three arguments are the type of the level
  // below: written out, level n costs 3^n callbacks and as much text.  The
  // walk gives up on a declaration past a budget, and the printer stops
  // when one text grows past its limit: twice the levels cost about twice
  // the work, not 3^n times.
  EXPECT_TRUE(work_grows_at_most(2.5, 20, [](unsigned levels) {
    std::vector<std::string> wide{INT, "c:T2=s4a:1,0,32;;"};
    for (unsigned i = 3; i < levels; ++i) {
      std::string prev = std::to_string(i - 1);
      wide.push_back("m" + std::to_string(i) + ":G" + std::to_string(i) + "=#2,1," + prev + "," +
                     prev + "," + prev + ";");
    }
    wide.push_back("after:G1");
    stabs_result result = run_stabs(unit_of(wide));
    EXPECT_TRUE(result.parsed);
    EXPECT_FALSE(result.printed);
    EXPECT_EQ(result.err,
              "debug_write_type: type too complex\ndebug_print_info: type text too long\n");
  }));
}

TEST(StabsBadInput, OneWalkIsBoundedByTheStore) {
  // A shared type of 3^10 leaves, under the limit of one declaration, used
  // by 300 variables: the walk as a whole stops describing it once it has
  // spent far more than the store could justify.
  std::vector<std::string> strings{INT, "c:T2=s4a:1,0,32;;"};
  for (int i = 3; i < 13; ++i) {
    std::string prev = std::to_string(i - 1);
    strings.push_back("m" + std::to_string(i) + ":G" + std::to_string(i) + "=#2,1," + prev + "," +
                      prev + "," + prev + ";");
  }
  for (int i = 0; i < 300; ++i) strings.push_back("v" + std::to_string(i) + ":G12");
  stabs_result r = run_stabs(unit_of(strings));
  EXPECT_TRUE(r.parsed);
  EXPECT_TRUE(r.printed);
  EXPECT_EQ(r.err, "debug_write_type: type too complex\n");
  // Each declaration alone stays within its own limit; only the first few
  // are described before the walk's budget runs out.
  int undefined = 0;
  for (int i = 0; i < 300; ++i)
    if (r.out.find("<undefined> v" + std::to_string(i) + " /* 0x0 */;\n") != std::string::npos)
      ++undefined;
  EXPECT_GT(undefined, 290);
}

TEST(StabsBadInput, StructuralErrors) {
  struct entries_case {
    std::vector<stab_entry> entries;
    const char *err;
  };
  const entries_case cases[] = {
      {{{STAB_SO, 0, 0, "a.c"}, {STAB_LSYM, 0, 0, INT}, {STAB_LBRAC, 0, 0, ""}},
       "N_LBRAC not within function\n"},
      {{{STAB_SO, 0, 0, "a.c"},
        {STAB_LSYM, 0, 0, INT},
        {STAB_FUN, 0, 0, "f:F1"},
        {STAB_LBRAC, 0, 0, ""},
        {STAB_RBRAC, 0, 4, ""},
        {STAB_RBRAC, 0, 8, ""}},
       "debug_end_block: attempt to close top level block\n"},
      {{{STAB_SO, 0, 0, "a.c"}, {STAB_LSYM, 0, 0, INT}, {STAB_FUN, 0, 0, "f:F1"},
        {STAB_LBRAC, 0, 0, ""}, {STAB_SO, 0, 8, ""}},
       "debug_end_function: some blocks were not closed\n"},
      {{{STAB_SO, 0, 0, "a.c"}, {STAB_BCOMM, 0, 0, "blk"}},
       "debug_start_common_block: not implemented\n"},
      {{{STAB_SO, 0, 0, "a.c"}, {STAB_ECOMM, 0, 0, "blk"}},
       "debug_end_common_block: not implemented\n"},
      {{{STAB_SOL, 0, 0, "x.h"}}, "debug_start_source: no debug_set_filename call\n"},
      {{{STAB_SLINE, 3, 0, ""}}, "debug_record_line: no current unit\n"},
      {{{STAB_LSYM, 0, 0, INT}}, "debug_name_type: no current file\n"},
  };
  for (const entries_case &c : cases) {
    SCOPED_TRACE(c.err);
    stabs_result r = run_stabs(c.entries);
    EXPECT_FALSE(r.parsed);
    EXPECT_EQ(r.err, c.err);
  }
  // An end of include without a start goes back to the main file; a
  // nameless variable is passed over.
  stabs_result r = run_stabs({{STAB_SO, 0, 0, "a.c"},
                              {STAB_LSYM, 0, 0, INT},
                              {STAB_EINCL, 0, 0, ""},
                              {STAB_GSYM, 0, 0, ":G1"},
                              {STAB_LSYM, 0, 0, "v:G1"}});
  EXPECT_TRUE(r.parsed);
  EXPECT_EQ(r.out, "a.c:\ntypedef int32 int;\nint v /* 0x0 */;\n");
  EXPECT_EQ(r.err, "");
}
