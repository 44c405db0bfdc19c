// Argument types of stub methods, decoded from their mangled physical
// names: each case is the argument text of a stub method m of a class c
// (so that the physical name is "m__1c" and the text, or the text alone
// for constructors and Itanium names) and the argument list the C-like
// listing must show for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tool/debuginfo_util.h"

namespace {
struct argtypes_case {
  const char *argtext;
  const char *args;       // the method's argument list as printed
  const char *err = "";  // the messages
  bool is_static = false;
  const char *method = "m";
  bool anonymous = false;  // the class is defined where a variable uses it
};

// The unit: int, char and void typedefs, a struct tag Bar and a typedef
// Bar of int (so that a tag and a typedef of one name can be told apart),
// a struct Foo whose field b has the type struct Bar, and the class c with
// the stub method.
std::vector<std::string> unit(const argtypes_case &c) {
  std::string method = std::string(c.method) + "::6=" + (c.is_static ? "f1:" : "##1;:") +
                       c.argtext + (c.is_static ? ";2A?;" : ";2A.;");
  return {"int:t1=r1;-2147483648;2147483647;",
          "char:t2=r2;0;127;",
          "void:t3=3",
          "Bar:T10=s4y:1,0,32;;",
          "Bar:t12=1",
          "Foo:T11=s4b:10,0,32;;",
          (c.anonymous ? "v:G5=s4x:1,0,32;" : "c:T5=s4x:1,0,32;") + method + ";"};
}

// The printed argument list of the method: from "::m " to the end of its
// declaration's type.
std::string method_args(const std::string &listing, const char *method) {
  std::string key = std::string("::") + method + " (";
  size_t at = listing.find(key);
  if (at == std::string::npos) return "(no method in:\n" + listing + ")";
  at += key.size() - 1;
  size_t end = listing.rfind(" /* ", listing.find('\n', at));
  return listing.substr(at, end - at);
}

void check(const argtypes_case &c) {
  SCOPED_TRACE(c.argtext);
  stabs_result r = run_stabs(unit_of(unit(c)));
  EXPECT_TRUE(r.parsed);
  EXPECT_TRUE(r.printed);
  EXPECT_EQ(method_args(r.out, c.method), c.args);
  EXPECT_EQ(r.err, c.err);
}
}  // namespace

TEST(StubMethods, OldStyleNames) {
  const argtypes_case cases[] = {
      {"i", "(int)"},
      // No text: the method takes nothing, and nothing is decoded.
      {"", "()"},
      {"ie", "(int, ...)"},
      {"e", "(...)"},
      {"Pc", "(char *)"},
      {"RCc", "(char const &)"},
      {"CPc", "(char *const )"},
      {"Vi", "(int volatile )"},
      {"UCi", "(uint32 const )"},
      // Back references: the class of the prefix is remembered first, then
      // each argument.
      {"iT0", "(int, class c /* id 3 */)"},
      {"iT1", "(int, int)"},
      {"iN21", "(int, int, int)"},
      {"iPcT2", "(int, char *, char *)"},
      // A qualified name: Bar among the fields of Foo (the struct, not the
      // typedef); a plain class name prefers the typedef.
      {"Q23Foo3Bar", "(struct Bar /* id 1 */)"},
      {"Q_2_3Foo3Bar", "(struct Bar /* id 1 */)"},
      {"3Bar", "(Bar)"},
      {"G3Bar", "(Bar)"},
      // Fundamental codes without a typedef make new types.
      {"x", "(int64)"},
      {"Ui", "(uint32)"},
      {"Sc", "(int8)"},
      {"Uc", "(uint8)"},
      {"w", "(uint16)"},
      {"b", "(bool32)"},
      {"r", "(double)"},
      {"d", "(double)"},
      {"f", "(float)"},
      {"s", "(int16)"},
      {"l", "(int32)"},
      {"A10_i", "(int [11])"},
      {"PFi_v", "(void (*) (int))"},
      {"PFie_v", "(void (*) (int, ...))"},
      {"O1c_i", "(int class c /* id 3 */::)"},
      {"PM1cFi_v", "(void class c /* id 3 */::* (int))"},
      {"PM1cCFi_v", "(void class c /* id 3 */::* (int))"},
      {"t3box1Zi", "(class box<int> /* id 0 */)"},
      {"t3box2ZiZc", "(class box<int,char> /* id 0 */)"},
      {"t3arr1i10", "(class arr<10> /* id 0 */)"},
      // Static methods carry the same suffix; full constructor names and
      // conversion operators their own separators.
      {"i", "(int)", "", true},
      {"__1ci", "(int)", "", true},
      {"__Q23Foo3Bari", "(int)", "", true},
      {"__t3box1Zii", "(int)", "", true},
      {"T0", "(char *)", "", false, "__opPc"},
      {"T0", "(int)", "", false, "type$i"},
  };
  for (const argtypes_case &c : cases) check(c);
}

TEST(StubMethods, ItaniumNames) {
  const argtypes_case cases[] = {
      {"_ZN1c1mEi", "(int32)", "", true},
      {"_ZN1c1mEv", "()", "", true},
      {"_ZN1c1mEiz", "(int32, ...)", "", true},
      {"_ZN1c1mEPKc", "(int8 const *)", "", true},
      {"_ZN1c1mEPKv", "(void const *)", "", true},
      {"_ZN1c1mEbcahstjlmwxyfdeg",
       "(bool8, int8, int8, uint8, int16, uint16, uint32, int32, uint32, uint32, int64, uint64, "
       "float, double, double, float128)",
       "", true},
      {"_ZN1c1mEPFviE", "(void (*) (int32))", "", true},
      // Names: a class by its tag, a substitution, a name among the fields
      // of its qualifier, a template by its printed name, a standard one.
      {"_ZN1c1mERS_", "(class c /* id 3 */ &)", "", true},
      {"_ZN1c1mE3Foo", "(struct Foo /* id 2 */)", "", true},
      {"_ZN1c1mEN3Foo3BarE", "(struct Bar /* id 1 */)", "", true},
      {"_ZN1c1mE3BoxIiE", "(class Box<int> /* id 0 */)", "", true},
      {"_ZN1c1mESs", "(struct std::string /* id 0 */)", "", true},
      {"_ZN1c1mEi", "(int32)"},
  };
  for (const argtypes_case &c : cases) check(c);
}

// A name that cannot be decoded draws its message once; the method is then
// described with its arguments unknown and the rest of the unit is read.
TEST(StubMethods, NamesThatCannotBeDecoded) {
  const argtypes_case cases[] = {
      {"T9", "(/* unknown */)", "bad mangled name `T9'\n"},
      {"N19", "(/* unknown */)", "bad mangled name `N19'\n"},
      {"Q0", "(/* unknown */)", "bad mangled name `Q0'\n"},
      {"Q_03Foo_", "(/* unknown */)", "bad mangled name `Q_03Foo_'\n"},
      {"Q23Foo", "(/* unknown */)", "bad mangled name `Q23Foo'\n"},
      {"A1x_i", "(/* unknown */)", "bad mangled name `A1x_i'\n"},
      {"PFi", "(/* unknown */)", "bad mangled name `Fi'\n"},
      {"M1ci_v", "(/* unknown */)", "bad mangled name `M1ci_v'\n"},
      {"i_", "(/* unknown */)", "bad mangled name `_'\n"},
      {"9abc", "(/* unknown */)", "bad mangled name `9abc'\n"},
      {"t0", "(/* unknown */)", "bad mangled name `t0'\n"},
      {"t3box1v", "(/* unknown */)", "bad mangled name `t3box1v'\n"},
      {"Pz", "(/* unknown */)", "bad mangled name `z'\n"},
      // Without a class name in the suffix, flags alone give no argument
      // list.
      {"S", "(/* unknown */)", "no argument types in mangled string\n", false, "m", true},
      {"_ZN1c1mE", "(/* unknown */)", "Demangled name is not a function\n", true},
      {"_ZN1c1mEA5_i", "(/* unknown */)", "Unrecognized demangle component 36\n", true},
      {"_ZN1c1mEu3abc", "(/* unknown */)", "Unrecognized demangle component 34\n", true},
      {"_ZN1c1mEM1cFivE", "(/* unknown */)", "Unrecognized demangle component 37\n", true},
      {"_ZN1c1mEPz", "(/* unknown */)", "Unexpected demangled varargs\n", true},
      {"_ZN1c1mEQ", "(/* unknown */)", "bad mangled name `_ZN1c1mEQ'\n", true},
  };
  for (const argtypes_case &c : cases) check(c);
}

// Hostile names end within the decoder's bounds: deep nesting, back
// references that double the work at every step, counts far beyond the
// text.
TEST(StubMethods, HostileNames) {
  std::string deep(5000, 'P');
  deep += "i";
  std::string chain = "i";
  for (int k = 1; k <= 60; ++k) {
    std::string ref = "T" + std::to_string(k) + (k >= 10 ? "_" : "");
    chain += "PF" + ref + ref + "_v";
  }
  std::string itanium_deep = "_Z1f" + std::string(300, 'P') + "i";
  const std::string texts[] = {deep, chain, "N99999999990", "N9_0", "t99999999999",
                               "Q_99999999999_3Foo", "A99999999999_i", itanium_deep};
  for (const std::string &text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    argtypes_case c{text.c_str(), "(/* unknown */)"};
    c.is_static = text[0] == '_';
    stabs_result r = run_stabs(unit_of(unit(c)));
    EXPECT_TRUE(r.parsed);
    EXPECT_EQ(method_args(r.out, "m"), "(/* unknown */)");
    EXPECT_EQ(r.err.rfind("bad mangled name `", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}
