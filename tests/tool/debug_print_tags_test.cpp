// The tags printer: one line per named entity, names passed through the
// caller's demangler.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "tests/tool/debuginfo_util.h"

namespace {
// Stands in for the program's demangler: a few known names, and a copy of
// the name for the rest, as the program's routine answers.
char *known_names(kob *, const char *name) {
  // Static, so the table is built once, on the first call. Its keys are std::string, which makes
  // the lookup compare text and not pointers.
  static const std::map<std::string, std::string> names = {
      {"_ZN1s1gEi", "s::g(int)"}, {"_ZN1s5countE", "s::count"}, {"_Z4freev", "free()"}};
  // The lookup turns name into a std::string, so name must not be null.
  auto it = names.find(name);
  // Both branches go through strdup, so the result is a fresh malloc block whether or not the name
  // was found, not a pointer into the static table or the argument itself.
  return strdup(it == names.end() ? name : it->second.c_str());
}
}  // namespace

TEST(TagsPrinter, OneLinePerEntity) {
  // Defines type 1, which most later entries refer to by number: "counter:G1" is a global of type
  // 1 and prints as type:int. The bounds select the 32-bit signed type, shown as int32.
  const std::string INT = "int:t1=r1;-2147483648;2147483647;";
  // Order matters, since type numbers carry from entry to entry. "b:p3=*2" makes type 3 a pointer
  // to type 2, hence "char *b". Type 5 is first met as a forward reference to struct s in the
  // "this" parameter and gets its fields only at "s:T5". Class d names type 8 as its one base, so
  // b must come before it to print "inherits:public b". Lowercase f and S mark file-local symbols,
  // which gain the "file:" field.
  std::vector<stab_entry> entries{{STAB_SO, 0, 0, "a.c"},
                                  {STAB_LSYM, 0, 0, INT},
                                  {STAB_LSYM, 0, 0, "char:t2=r2;0;127;"},
                                  {STAB_GSYM, 0, 0, "counter:G1"},
                                  {STAB_STSYM, 0, 0, "hidden:S1"},
                                  {STAB_FUN, 0, 0x100, "f:f1"},
                                  {STAB_PSYM, 0, 8, "a:p1"},
                                  {STAB_PSYM, 0, 12, "b:p3=*2"},
                                  {STAB_FUN, 0, 0x140, "_ZN1s1gEi:F1"},
                                  {STAB_PSYM, 0, 8, "this:p4=*5=xss:"},
                                  {STAB_PSYM, 0, 12, "x:p1"},
                                  {STAB_FUN, 0, 0x180, "_Z4freev:F1"},
                                  {STAB_PSYM, 0, 8, "q:p1"},
                                  {STAB_GSYM, 0, 0, "_ZN1s5countE:G1"},
                                  {STAB_LSYM, 0, 0, "s:T5=s8x:1,0,32;:1,32,32;;"},
                                  {STAB_LSYM, 0, 0, "e:T6=ea:0,b:1,;"},
                                  {STAB_GSYM, 0, 0, "anon:G7=ec:0,d:1,;"},
                                  {STAB_LSYM, 0, 0, "b:T8=s4y:1,0,32;;~%8;"},
                                  {STAB_LSYM, 0, 0, "d:T9=s8!1,020,8;z:1,32,32;;"},
                                  {STAB_LSYM, 0, 0, "cp:t10=*2"},
                                  {STAB_SO, 0, 0x200, ""}};
  // Passing known_names is what turns _ZN1s5countE into the name "count" with "class:s"; names not
  // in its table, such as "f", print unchanged.
  stabs_result r = run_stabs(entries, true, known_names);
  // Output is compared only after a successful parse, while a failed print still goes on to show
  // the text difference.
  ASSERT_TRUE(r.parsed);
  EXPECT_TRUE(r.printed);
  // Without an object no line is found for a function: "??".  A function
  // whose name demangles into a class part is a member ('m'); its
  // parameters are in the demangled name, not appended.
  EXPECT_EQ(r.out,
            "!_TAG_FILE_FORMAT\t2\t/extended format/\n"
            "!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted/\n"
            "!_TAG_PROGRAM_AUTHOR\tthe vistrak developers\t//\n"
            "!_TAG_PROGRAM_NAME\tvistrak\t/From ZEB valdrune/\n"
            "int\ta.c\t0;\"\tkind:t\ttype:int32\n"
            "char\ta.c\t0;\"\tkind:t\ttype:int8\n"
            "counter\ta.c\t0;\"\tkind:v\ttype:int\n"
            "hidden\ta.c\t0;\"\tkind:v\ttype:int\tfile:\n"
            "f\ta.c\t??;\"\tkind:f\ttype:int f(int a, char *b)\tfile:\n"
            "g\ta.c\t??;\"\tkind:m\ttype:int s::g(int)\tclass:s\n"
            "free\ta.c\t??;\"\tkind:f\ttype:int free()\n"
            "count\ta.c\t0;\"\tkind:v\ttype:int\tclass:s\n"
            "s\ta.c\t0;\"\tkind:s\n"
            "x\ta.c\t0;\"\tkind:m\ttype:int\tstruct:s\taccess:public\n"
            "e\ta.c\t0;\"\tkind:e\ttype:enum e { a, b }\n"
            "a\ta.c\t0;\"\tkind:g\tenum:e\tvalue:0\n"
            "b\ta.c\t0;\"\tkind:g\tenum:e\tvalue:1\n"
            "c\ta.c\t0;\"\tkind:g\tenum:unknown\tvalue:0\n"
            "d\ta.c\t0;\"\tkind:g\tenum:unknown\tvalue:1\n"
            "anon\ta.c\t0;\"\tkind:v\ttype:enum { c, d }\n"
            "y\ta.c\t0;\"\tkind:m\ttype:int\tclass:b vtable self \taccess:public\n"
            "b vtable self \ta.c\t0;\"\tkind:c\ttype:class\n"
            "z\ta.c\t0;\"\tkind:m\ttype:int\tclass:d\taccess:public\n"
            "d\ta.c\t0;\"\tkind:c\ttype:class\tinherits:public b\n"
            "cp\ta.c\t0;\"\tkind:t\ttype:char *|\n");
  // The unit notice goes to stderr, apart from the tags. It appears once, because the closing
  // STAB_SO with an empty name starts no further unit.
  EXPECT_EQ(r.err, "New compilation unit: a.c\n");
}
