// The old-style demangler (zeb, lucid, arm, hp and edg encodings, and the
// fallback of the automatic style): tables of mangled names and the texts
// they print, worked out by hand from the encoding rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/demangle_old.h"
#include "support/demangle.h"
#include "tests/common/work_count.h"

namespace {

constexpr int P = DMGL_PARAMS | DMGL_ANSI;
constexpr int AUTO = DMGL_AUTO;
constexpr int ZEB = DMGL_ZEB;
constexpr int LUCID = DMGL_LUCID;
constexpr int ARM = DMGL_ARM;
constexpr int HP = DMGL_HP;
constexpr int EDG = DMGL_EDG;
constexpr int JAVA = DMGL_JAVA;

const char *const NONE = "<null>";

struct free_deleter {
  void operator()(char *p) const { free(p); }
};
using text = std::unique_ptr<char, free_deleter>;

std::string old_style(const char *mangled, int options) {
  text result(old_style_demangle(mangled, options));
  return result ? std::string(result.get()) : std::string(NONE);
}

std::string through_entry_point(const char *mangled, int options) {
  text result(demangle_name(mangled, options));
  return result ? std::string(result.get()) : std::string(NONE);
}

struct old_case {
  int options;  // style and option bits
  const char *mangled;
  const char *expected;  // NONE when the name must not demangle
};

void check_table(const old_case *cases, size_t count) {
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(old_style(cases[i].mangled, cases[i].options), cases[i].expected)
        << "mangled: " << cases[i].mangled << ", options 0x" << std::hex << cases[i].options;
}
#define CHECK_TABLE(cases) check_table(cases, sizeof cases / sizeof cases[0])

TEST(OldDemangle, FunctionsAndArgumentLists) {
  static const old_case cases[] = {
      {AUTO | P, "foo__Fi", "foo(int)"},
      {AUTO | P, "foo__F", "foo(void)"},
      {AUTO | P, "foo__Fv", "foo(void)"},
      {AUTO | P, "foo__Fie", "foo(int,...)"},  // no blank after the comma
      {AUTO | P, "foo__Fe", "foo(...)"},
      // n2: the last argument twice more; T0: the first remembered type again.
      {AUTO | P, "foo__Fin2", "foo(int, int, int)"},
      {AUTO | P, "foo__FiT0", "foo(int, int)"},
      {AUTO | P, "foo__FiPcT1", "foo(int, char *, char *)"},
      // N21: the remembered type 1 twice.
      {AUTO | P, "foo__FiPcN21", "foo(int, char *, char *, char *)"},
      // An index of two digits needs the closing '_'.
      {AUTO | P, "foo__FiiiiiiiiiicT10_",
       "foo(int, int, int, int, int, int, int, int, int, int, char, char)"},
      // Member functions: the class, then the arguments.
      {AUTO | P, "foo__3Bari", "Bar::foo(int)"},
      {AUTO | P, "bar__3Foo", "Foo::bar(void)"},
      {AUTO | P, "bar__C3Foo", "Foo::bar(void) const"},
      {AUTO | P, "foo__CV3Bar", "Bar::foo(void) const volatile"},
      {AUTO | P, "foo__S3Bar", "Bar::foo(void) static"},
      // The class is remembered as type 0.
      {AUTO | P, "foo__3FooT0", "Foo::foo(Foo)"},
      // Constructors and destructors.
      {AUTO | P, "__3Bar", "Bar::Bar(void)"},
      {AUTO | P, "__3Bari", "Bar::Bar(int)"},
      {AUTO | P, "_$_3Bar", "Bar::~Bar(void)"},
      {AUTO | P, "_._3Bar", "Bar::~Bar(void)"},
      {AUTO | P, "_._18ostream_withassign", "ostream_withassign::~ostream_withassign(void)"},
      {AUTO | P, "__ls__7ostreamPCc", "ostream::operator<<(char const *)"},
      // A name with several "__": the first separator that leaves a valid
      // encoding wins ("b__3Fooi" is none: a bool, then a stray '_').
      {AUTO | P, "a__b__3Fooi", "Foo::a__b(int)"},
      // A run of underscores: the separator is its last two.
      {AUTO | P, "foo___3Bari", "Bar::foo_(int)"},
  };
  CHECK_TABLE(cases);
}

TEST(OldDemangle, OptionsChangeThePrintedText) {
  static const old_case cases[] = {
      // Without the parameters option: no argument list, no qualifiers.
      {AUTO, "foo__3Bari", "Bar::foo"},
      {AUTO, "bar__C3Foo", "Foo::bar"},
      {AUTO, "foo__FPFi_v", "foo"},
      // Without ANSI: no const or volatile inside types.
      {AUTO | DMGL_PARAMS, "foo__FPCc", "foo(char *)"},
      {AUTO | DMGL_PARAMS, "foo__FRCi", "foo(int &)"},
      // ... but a const member function still says so.
      {AUTO | DMGL_PARAMS, "bar__C3Foo", "Foo::bar(void) const"},
      // Java: "." separates scopes, and pointers are not shown.
      {AUTO | JAVA | P, "foo__3Bari", "Bar.foo(int)"},
      {AUTO | JAVA | P, "foo__Q23Foo3Bari", "Foo.Bar.foo(int)"},
      {AUTO | JAVA | P, "foo__FP3Bar", "foo(Bar)"},
      {AUTO | JAVA | P, "foo__Ft6JArray1ZPi", "foo(int[])"},
  };
  CHECK_TABLE(cases);
}

TEST(OldDemangle, SpecialNames) {
  static const old_case cases[] = {
      {AUTO | P, "_vt$3Foo", "Foo virtual table"},
      {AUTO | P, "_vt.3Foo.3Bar", "Foo::Bar virtual table"},
      {AUTO | P, "__vt_3Foo", "Foo virtual table"},
      {AUTO | P, "_vt$Q23Foo3Bar", "Foo::Bar virtual table"},
      {AUTO | P, "_vt$t3Foo1Zi", "Foo<int> virtual table"},
      // A marker that is not where the next name ends refuses the name.
      {AUTO | P, "_vt$3Foox$3Bar", NONE},
      {AUTO | P, "_3Foo$bar", "Foo::bar"},
      {AUTO | P, "_Q23Foo3Bar$baz", "Foo::Bar::baz"},
      {AUTO | P, "_t3Foo1Zi$count", "Foo<int>::count"},
      {AUTO | P, "_14_GLOBAL_$N$foo$x", "{anonymous}::x"},
      // The member must follow the class at once; the count must fit.
      {AUTO | P, "_3Fooo$bar", NONE},
      {AUTO | P, "_9Foo$bar", NONE},
      {AUTO | P, "__ti3Foo", "Foo type_info node"},
      {AUTO | P, "__tf3Foo", "Foo type_info function"},
      {AUTO | P, "__tiQ23Foo3Bar", "Foo::Bar type_info node"},
      {AUTO | P, "__tiPi", "int * type_info node"},
      {AUTO | P, "__ti3Foox", NONE},  // text after the type
      {AUTO | P, "__thunk_8_foo__3Bar", "virtual function thunk (delta:-8) for Bar::foo(void)"},
      {AUTO | P, "__thunk_16___3Bar", "virtual function thunk (delta:-16) for Bar::Bar(void)"},
      {AUTO | P, "__thunk_x_foo__3Bar", NONE},
      {AUTO | P, "_GLOBAL_$I$foo__Fv", "global constructors keyed to foo(void)"},
      {AUTO | P, "_GLOBAL_.D.foo__Fv", "global destructors keyed to foo(void)"},
      // Keyed to something that is no mangled name: printed as it is.
      {AUTO | P, "_GLOBAL_$I$main", "global constructors keyed to main"},
      {AUTO | P, "_GLOBAL_$D$data_start", "global destructors keyed to data_start"},
      // Keyed to a special name.
      {AUTO | P, "_GLOBAL_$I$_3Foo$bar", "global constructors keyed to Foo::bar"},
      {AUTO | P, "__imp_foo__Fi", "import stub for foo(int)"},
      {AUTO | P, "_imp__foo__3Bar", "import stub for Bar::foo(void)"},
  };
  CHECK_TABLE(cases);
}

TEST(OldDemangle, Operators) {
  static const old_case cases[] = {
      {AUTO | P, "__pl__3FooRC3Foo", "Foo::operator+(Foo const &)"},
      {AUTO | P, "__as__3FooRC3Foo", "Foo::operator=(Foo const &)"},
      {AUTO | P, "__eq__C3FooRC3Foo", "Foo::operator==(Foo const &) const"},
      {AUTO | P, "__nw__FUi", "operator new(unsigned int)"},
      {AUTO | P, "__dl__FPv", "operator delete(void *)"},
      {AUTO | P, "__vn__FUi", "operator new [](unsigned int)"},
      {AUTO | P, "__vc__3Fooi", "Foo::operator[](int)"},
      {AUTO | P, "__cl__3Foo", "Foo::operator()(void)"},
      {AUTO | P, "__rf__3Foo", "Foo::operator->(void)"},
      {AUTO | P, "__cm__3Fooi", "Foo::operator, (int)"},
      // Three letters beginning with 'a': the assignment forms.
      {AUTO | P, "__apl__3Fooi", "Foo::operator+=(int)"},
      {AUTO | P, "__aml__3Fooi", "Foo::operator*=(int)"},
      {AUTO | P, "__als__3Fooi", "Foo::operator<<=(int)"},
      // An unknown code leaves the name as it is.
      {AUTO | P, "__zz__3Foo", "Foo::__zz(void)"},
      // The older spelled-out forms after "op" and a marker.
      {AUTO | P, "op$plus__3Fooi", "Foo::operator+(int)"},
      {AUTO | P, "op$assign_pl__3Fooi", "Foo::operator+=(int)"},
      {AUTO | P, "op.bit_not__3Foo", "Foo::operator~(void)"},
      // Conversion operators.
      {AUTO | P, "type$i__3Foo", "Foo::operator int(void)"},
      {AUTO | P, "__opPc__3Foo", "Foo::operator char *(void)"},
      {AUTO | P, "__op3Bar__3Foo", "Foo::operator Bar(void)"},
  };
  CHECK_TABLE(cases);
}

TEST(OldDemangle, Types) {
  static const old_case cases[] = {
      {AUTO | P, "foo__FrwbScxsfd",
       "foo(long double, wchar_t, bool, signed char, long long, short, float, double)"},
      {AUTO | P, "foo__FUc", "foo(unsigned char)"},
      {AUTO | P, "foo__FUl", "foo(unsigned long)"},
      {AUTO | P, "foo__FJd", "foo(__complex double)"},
      // Sized integers: the bit count in hexadecimal.
      {AUTO | P, "foo__FI20", "foo(int32_t)"},
      {AUTO | P, "foo__FUI_40_", "foo(unsigned int64_t)"},
      {AUTO | P, "foo__FI_1234567890_", NONE},  // more than nine digits
      // Qualifiers go after what they qualify.
      {AUTO | P, "foo__FPCc", "foo(char const *)"},
      {AUTO | P, "foo__FCPc", "foo(char *const)"},
      {AUTO | P, "foo__FRCi", "foo(int const &)"},
      {AUTO | P, "foo__FPVi", "foo(int volatile *)"},
      {AUTO | P, "foo__FPui", "foo(int __restrict *)"},
      // Each qualifier goes in front of what the declarator holds so far.
      {AUTO | P, "foo__FPCVc", "foo(char volatile const *)"},
      // Arrays and functions wrap a pointer or reference in parentheses.
      {AUTO | P, "foo__FA10_i", "foo(int [10])"},
      {AUTO | P, "foo__FA4_Pi", "foo(int *[4])"},
      {AUTO | P, "foo__FPA10_i", "foo(int (*)[10])"},
      {AUTO | P, "foo__FRA3_c", "foo(char (&)[3])"},
      {AUTO | P, "foo__FPFi_v", "foo(void (*)(int))"},
      {AUTO | P, "foo__FPFv_Pc", "foo(char *(*)(void))"},
      {AUTO | P, "foo__FPFPFi_v_i", "foo(int (*)(void (*)(int)))"},
      // Pointers to members.
      {AUTO | P, "foo__FPM3FooFi_v", "foo(void (Foo::*)(int))"},
      {AUTO | P, "foo__FPM3FooCFi_v", "foo(void (Foo::*)(int) const)"},
      {AUTO | P, "foo__FPMQ23Foo3BarFv_i", "foo(int (Foo::Bar::*)(void))"},
      {AUTO | P, "foo__FPO3Foo_i", "foo(int (Foo::*))"},
      {AUTO | P, "foo__FPM3FooFi", NONE},  // the return type must follow '_'
      // Class names.
      {AUTO | P, "foo__F3Bar", "foo(Bar)"},
      {AUTO | P, "foo__FG3Foo", "foo(Foo)"},
      {AUTO | P, "foo__FQ23Foo3Bar", "foo(Foo::Bar)"},
      {AUTO | P, "foo__FQ214_GLOBAL_$N$foo3Bar", "foo({anonymous}::Bar)"},
      {AUTO | P, "foo__F9Bar", NONE},  // the count runs past the name
      {AUTO | P, "foo__Fq", NONE},     // no such type code
      // A template parameter outside a template function.
      {AUTO | P, "foo__FX01", "foo(T0)"},
  };
  CHECK_TABLE(cases);
}

TEST(OldDemangle, QualifiedNamesAndBackReferences) {
  static const old_case cases[] = {
      {AUTO | P, "foo__Q23Foo3Bari", "Foo::Bar::foo(int)"},
      {AUTO | P, "foo__Q_2_3Foo3Bar", "Foo::Bar::foo(void)"},
      {AUTO | P, "foo__Q33Foo3Bar3Baz", "Foo::Bar::Baz::foo(void)"},
      {AUTO | P, "__Q23Foo3Bar", "Foo::Bar::Bar(void)"},
      {AUTO | P, "_$_Q23Foo3Bar", "Foo::Bar::~Bar(void)"},
      {AUTO | P, "foo__Q23Foo3BarT0", "Foo::Bar::foo(Foo::Bar)"},
      {AUTO | P, "foo__Q03Foo", NONE},  // a count of 0
      // K: a remembered class name (class_names: "Foo").
      {AUTO | P, "foo__3FooK0", "Foo::foo(Foo)"},
      {AUTO | P, "foo__3FooK1", NONE},
      // K inside a qualified name (class_names: "Foo", "Foo::Bar").
      {AUTO | P, "foo__Q23Foo3BarQ2K13Baz", "Foo::Bar::foo(Foo::Bar::Baz)"},
      // B: a type decoded before.  The qualified name reserves slot 0
      // before its components take slots 1 and 2.
      {AUTO | P, "foo__FQ23Foo3BarB0B1", "foo(Foo::Bar, Foo::Bar, Foo)"},
      {AUTO | P, "foo__FQ23Foo3BarB9", NONE},
      // T and N must name a type remembered already.
      {AUTO | P, "foo__FT0", NONE},
      {AUTO | P, "foo__FiT1", NONE},
      {AUTO | P, "foo__FiPT0", "foo(int, int *)"},
      // A repeat needs an argument to repeat.
      {AUTO | P, "foo__Fn2", NONE},
  };
  CHECK_TABLE(cases);
}

TEST(OldDemangle, Templates) {
  static const old_case cases[] = {
      {AUTO | P, "foo__Ft3Bar2ZiZc", "foo(Bar<int, char>)"},
      {AUTO | P, "foo__Ft3Bar1Zt3Baz1Zi", "foo(Bar<Baz<int> >)"},
      // Values, read by the kind of the type before them.
      {AUTO | P, "foo__Ft3Bar1i3", "foo(Bar<3>)"},
      {AUTO | P, "foo__Ft3Bar1im5", "foo(Bar<-5>)"},
      {AUTO | P, "foo__Ft3Bar1i_12_", "foo(Bar<12>)"},
      {AUTO | P, "foo__Ft3Bar1i_m12_", "foo(Bar<-12>)"},
      {AUTO | P, "foo__Ft3Bar1b1", "foo(Bar<true>)"},
      {AUTO | P, "foo__Ft3Bar1b0", "foo(Bar<false>)"},
      {AUTO | P, "foo__Ft3Bar1b2", NONE},
      {AUTO | P, "foo__Ft3Bar1c97", "foo(Bar<'a'>)"},
      {AUTO | P, "foo__Ft3Bar1d3.5e2", "foo(Bar<3.5e2>)"},
      {AUTO | P, "foo__Ft3Bar1Pi3var", "foo(Bar<&var>)"},
      {AUTO | P, "foo__Ft3Bar1Pi0", "foo(Bar<0>)"},
      {AUTO | P, "foo__Ft3Bar1Ri3var", "foo(Bar<var>)"},
      {AUTO | P, "foo__Ft3Bar1Pi9var", NONE},  // the name runs past the end
      // Expressions: operands and operator codes up to 'W'.
      {AUTO | P, "foo__Ft3Bar1iE1pl2W", "foo(Bar<(1 + 2)>)"},
      {AUTO | P, "foo__Ft3Bar1iE1mlE2mi3WW", "foo(Bar<(1 * (2 - 3))>)"},
      {AUTO | P, "foo__Ft3Bar1iE1pl2", NONE},  // no closing 'W'
      {AUTO | P, "foo__Ft3Bar1iE1zz2W", NONE},  // no such operator
      // Template-template arguments.
      {AUTO | P, "foo__Ft3Bar1z1Z3Vec", "foo(Bar<template <class> class Vec>)"},
      {AUTO | P, "foo__Ft3Bar1z2ZZ3Map", "foo(Bar<template <class, class> class Map>)"},
      // A template with no arguments is refused.
      {AUTO | P, "foo__Ft3Bar0", NONE},
      // Members, constructors and destructors of template classes.
      {AUTO | P, "bar__t3Foo1Zi", "Foo<int>::bar(void)"},
      {AUTO | P, "bar__t3Foo1ZiPc", "Foo<int>::bar(char *)"},
      {AUTO | P, "__t3Foo1Zi", "Foo<int>::Foo(void)"},
      {AUTO | P, "_$_t3Foo1Zi", "Foo<int>::~Foo(void)"},
      {AUTO | P, "foo__Q2t3Foo1Zi3Bar", "Foo<int>::Bar::foo(void)"},
      // Template functions: the arguments after 'H' are what X refers to;
      // the return type follows the parameters after '_'.
      {AUTO | P, "foo__H1Zi_X01_X01", "int foo<int>(int)"},
      {AUTO | P, "foo__H2ZiZc_X01X11_v", "void foo<int, char>(int, char)"},
      {AUTO | P, "foo__H1i3_v", "foo<3>(void)"},
      // Y in a value argument: the template function's argument.
      {AUTO | P, "foo__H1i3_Ft3Bar1iY00", "foo<3>(Bar<3>)"},
      {AUTO | P, "foo__H1Zi_X31", NONE},  // no fourth argument
      // Names of the shape older libraries were full of.
      {AUTO | P, "__eq__H1Zi_RCt6vector1ZX01T0_b",
       "bool operator==<int>(vector<int> const &, vector<int> const &)"},
      {AUTO | P, "insert__t6vector2ZiZ5allocUiRCi",
       "vector<int, alloc>::insert(unsigned int, int const &)"},
      {AUTO | P,
       "find__Ct12basic_string3ZcZt18string_char_traits1ZcZt24__default_alloc_template2b0i0"
       "PCcUiUi",
       "basic_string<char, string_char_traits<char>, __default_alloc_template<false, 0> >"
       "::find(char const *, unsigned int, unsigned int) const"},
  };
  CHECK_TABLE(cases);
}

TEST(OldDemangle, LucidStyle) {
  static const old_case cases[] = {
      {LUCID | P, "foo__Fi", "foo(int)"},
      // The class expects 'F' before the arguments.
      {LUCID | P, "foo__3FooFi", "Foo::foo(int)"},
      {LUCID | P, "foo__3Fooi", NONE},
      // Back references count from 1, and 'F' forgets the class.
      {LUCID | P, "foo__FiPcT2", "foo(int, char *, char *)"},
      {LUCID | P, "foo__3FooFT1", NONE},
      {LUCID | P, "__ct__3FooFi", "Foo::Foo(int)"},
      {LUCID | P, "__dt__3FooFv", "Foo::~Foo(void)"},
      // "__" and a count: a local name.
      {LUCID | P, "__12foo", "foo"},
      // No special names, no template anchors.
      {LUCID | P, "_vt$3Foo", NONE},
      {LUCID | P, "bar__14Foo__pt__4_iPcFv", "Foo__pt__4_iPc::bar(void)"},
  };
  CHECK_TABLE(cases);
}

TEST(OldDemangle, ArmStyle) {
  static const old_case cases[] = {
      {ARM | P, "foo__3FooFRC3FooT1", "Foo::foo(Foo const &, Foo const &)"},
      {ARM | P, "foo__FiPcN22", "foo(int, char *, char *, char *)"},
      // Ten or more remembered types: the index is all the digits.
      {ARM | P, "f__FiiiiiiiiicT10",
       "f(int, int, int, int, int, int, int, int, int, char, char)"},
      {ARM | P, "__ct__3FooFi", "Foo::Foo(int)"},
      {ARM | P, "__dt__3FooFv", "Foo::~Foo(void)"},
      // Templates: the arguments follow "__pt__" and a count inside the
      // class name; the constructor's name is the class without them.
      {ARM | P, "bar__12Foo__pt__2_iFv", "Foo<int>::bar(void)"},
      {ARM | P, "__ct__12Foo__pt__2_iFv", "Foo<int>::Foo(void)"},
      {ARM | P, "__dt__12Foo__pt__2_iFv", "Foo<int>::~Foo(void)"},
      {ARM | P, "bar__14Foo__pt__4_iPcFv", "Foo<int,char *>::bar(void)"},
      {ARM | P, "bar__15Foo__pt__5_XiL3Fv", "Foo<(int)3>::bar(void)"},
      {ARM | P, "bar__14Foo__pt__4_L-5Fv", "Foo<-5>::bar(void)"},
      // A count that does not end with the class name: no template.
      {ARM | P, "bar__12Foo__pt__3_iFv", "Foo__pt__3_i::bar(void)"},
      {ARM | P, "Foo__pt__2_i", "Foo<int>"},
      {ARM | P, "__vtbl__3Foo", "Foo virtual table"},
      {ARM | P, "__vtbl__3Foo__3Bar", "Bar::Foo virtual table"},
      {ARM | P, "__sti__foo_c", "global constructors keyed to foo_c"},
      {ARM | P, "__std__foo__Fv", "global destructors keyed to foo(void)"},
      {ARM | P, "__1i", "i"},
      // No zeb special names.
      {ARM | P, "_$_3Foo", NONE},
      {ARM | P, "__ti3Foo", NONE},
  };
  CHECK_TABLE(cases);
}

TEST(OldDemangle, HpStyle) {
  static const old_case cases[] = {
      // Template arguments after 'X', up to '_'.
      {HP | P, "bar__3FooXTi_Fv", "Foo<int>::bar(void)"},
      {HP | P, "bar__3FooXTiTPc_Fv", "Foo<int,char *>::bar(void)"},
      {HP | P, "bar__3FooXSP5UN3_Fv", "Foo<5,-3U>::bar(void)"},
      {HP | P, "bar__3FooXSM_Fv", "Foo<-2147483648>::bar(void)"},
      {HP | P, "bar__3FooXA3var_Fv", "Foo<&var>::bar(void)"},
      {HP | P, "__ct__3FooXTi_Fv", "Foo<int>::Foo(void)"},
      // A template function.
      {HP | P, "foo__XTi_Fi", "foo<int>(int)"},
      // 'L' and a label, and '_' with digits, are skipped.
      {HP | P, "foo__L3_Fi", "foo(int)"},
      {HP | P, "foo__Fi_2", "foo(int)"},
      {HP | P, "f__FiiiiiiiiicT10",
       "f(int, int, int, int, int, int, int, int, int, char, char)"},
      {HP | P, "bar__12Foo__pt__2_iFv", "Foo<int>::bar(void)"},
      {HP | P, "__1i", "i"},
      {AUTO | P, "foo__L3_Fi", NONE},
  };
  CHECK_TABLE(cases);
}

TEST(OldDemangle, EdgStyle) {
  static const old_case cases[] = {
      // Qualified names: counted components.
      {EDG | P, "bar__Q23Foo3BarFv", "Foo::Bar::bar(void)"},
      // The class expects arguments.
      {EDG | P, "bar__3Fooi", "Foo::bar(int)"},
      {EDG | P, "bar__14Foo__tm__4_iPcFv", "Foo<int,char *>::bar(void)"},
      {EDG | P, "bar__14Foo__ps__4_iPcFv", "Foo<int,char *>::bar(void)"},
      {EDG | P, "bar__14Foo__pt__4_iPcFv", "Foo<int,char *>::bar(void)"},
      {EDG | P, "Foo__tm__2_i", "Foo<int>"},
      // The return type after the parameters is read but not printed.
      {EDG | P, "foo__Fi_v", "foo(int)"},
      {EDG | P, "foo__FiPcT2", "foo(int, char *, char *)"},
      {EDG | P, "__sti__foo_c", "global constructors keyed to foo_c"},
      {EDG | P, "__ct__3FooFi", "Foo::Foo(int)"},
  };
  CHECK_TABLE(cases);
}

TEST(OldDemangle, ZebAndAutomaticStylesDiffer) {
  static const old_case cases[] = {
      // Only the automatic style reads the return type after 'F' ...
      {AUTO | P, "foo__Fi_v", "foo(int)"},
      {ZEB | P, "foo__Fi_v", NONE},
      // ... and the "__S" template anchor.
      {AUTO | P, "bar__9Foo__S2_iFv", "Foo<int>::bar(void)"},
      {ZEB | P, "bar__9Foo__S2_iFv", "Foo__S2_i::bar(void)"},
      // The rest is common to both.
      {ZEB | P, "foo__3Bari", "Bar::foo(int)"},
      {ZEB | P, "_vt$3Foo", "Foo virtual table"},
      {ZEB | P, "__12foo", NONE},  // a constructor whose class runs past the end
  };
  CHECK_TABLE(cases);
}

TEST(OldDemangle, NotMangledNames) {
  static const int styles[] = {AUTO, ZEB, LUCID, ARM, HP, EDG};
  static const char *const names[] = {
      "", "foo", "main", "foo__", "_", "__", "___", "a_b_c", "foo__q", "foo__3Ba",
  };
  for (int style : styles)
    for (const char *name : names)
      EXPECT_EQ(old_style(name, style | P), NONE)
          << "mangled: \"" << name << "\", style 0x" << std::hex << style;
}

TEST(OldDemangle, AutomaticStyleFallsBackThroughTheEntryPoint) {
  // Names the Itanium rules refuse are tried by the old-style rules.
  EXPECT_EQ(through_entry_point("foo__3Bari", AUTO | P), "Bar::foo(int)");
  EXPECT_EQ(through_entry_point("_vt$3Foo", AUTO | P), "Foo virtual table");
  EXPECT_EQ(through_entry_point("_Zq", AUTO | P), NONE);
  // The other styles reach the old-style rules directly.
  EXPECT_EQ(through_entry_point("__ct__3FooFi", ARM | P), "Foo::Foo(int)");
  // A name inside a template argument is demangled with the same options.
  EXPECT_EQ(through_entry_point("foo__Ft3Bar1Pi10var__3Fooi", AUTO | P),
            "foo(Bar<&Foo::var(int)>)");
  EXPECT_EQ(through_entry_point("bar__3FooXA11var__3FooFi_Fv", HP | P),
            "Foo<&Foo::var(int)>::bar(void)");
}

TEST(OldDemangle, OperatorCodeForText) {
  EXPECT_STREQ(operator_code_for_text("+", DMGL_ANSI), "pl");
  EXPECT_STREQ(operator_code_for_text("+", 0), "plus");
  EXPECT_EQ(operator_code_for_text("+=", 0), nullptr);
  EXPECT_STREQ(operator_code_for_text("+=", DMGL_ANSI), "apl");
  EXPECT_STREQ(operator_code_for_text(" new", DMGL_ANSI), "nw");
  EXPECT_STREQ(operator_code_for_text("*=", DMGL_ANSI), "amu");  // the first of two
  EXPECT_STREQ(operator_code_for_text("->", DMGL_ANSI), "pt");
  EXPECT_STREQ(operator_code_for_text("", 0), "nop");
  EXPECT_EQ(operator_code_for_text("+ ", DMGL_ANSI), nullptr);  // exactly the text
}

// Hostile names: each must be refused (or printed) for work that follows
// its length, without exhausting the stack or memory.
TEST(OldDemangle, HostileNamesAreBounded) {
  auto repeat = [](const std::string &piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
  };
  // Each argument doubles the one before: 2^40 ints if nothing stopped it.
  std::string doubling = "foo__Fi";
  for (int k = 0; k < 40; ++k)
    doubling += k < 10 ? "PFT" + std::to_string(k) + "T" + std::to_string(k) + "_v"
                       : "PFT" + std::to_string(k) + "_T" + std::to_string(k) + "__v";
  std::string nested_literal = "v";
  for (int k = 0; k < 200; ++k)
    nested_literal = "x__Ft3Bar1Pi" + std::to_string(nested_literal.size()) + nested_literal;

  const std::string names[] = {
      "foo__F" + repeat("PF", 8000) + "i",
      "foo__F" + repeat("t3Foo1Z", 2000) + "i",
      repeat("__thunk_1_", 1500) + "foo__Fi",
      "foo__F" + repeat("Q2_", 5000) + "i",
      "foo__Ft3Bar1i" + repeat("E", 5000) + "1",
      "foo__Fin2147483647_",
      "foo__FiN999999_0",
      "foo__F99999999999Foo",
      "foo__Ft3Bar999999_Zi",
      "foo__H999999_",
      "a" + repeat("__a", 5000),
      doubling,
      nested_literal,
  };
  for (const std::string &name : names)
    for (int style : {AUTO, ZEB, LUCID, ARM, HP, EDG})
      for (int options : {P, int(DMGL_ANSI)}) {
        const uint64_t work = work_of([&] {
          EXPECT_EQ(old_style(name.c_str(), style | options).substr(0, 80), NONE)
              << "name beginning " << name.substr(0, 40) << ", style 0x" << std::hex << style;
        });
        // The work may follow the length of the name, not what it would
        // print: today at most some 5000 basic blocks a character.
        EXPECT_LE(work, 10000 * (name.size() + 100)) << "name beginning " << name.substr(0, 40);
      }
}

TEST(OldDemangle, LongButOrdinaryNamesStillDemangle) {
  // Two thousand back references: long, but well within the bounds.
  std::string name = "foo__Fi";
  std::string expected = "foo(int";
  for (int i = 0; i < 2000; ++i) {
    name += "T0";
    expected += ", int";
  }
  EXPECT_EQ(old_style(name.c_str(), AUTO | P), expected + ")");
  // A class nested forty deep in template arguments.
  std::string type = "i", printed = "int";
  for (int i = 0; i < 40; ++i) {
    type = "t3Foo1Z" + type;
    printed = "Foo<" + printed + (printed.back() == '>' ? " >" : ">");
  }
  EXPECT_EQ(old_style(("foo__F" + type).c_str(), AUTO | P), "foo(" + printed + ")");
}

}  // namespace
