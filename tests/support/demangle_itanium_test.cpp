// The Itanium-ABI demangler: tables of mangled names and the texts they
// print, its Java variant, the component tree, and hostile names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/demangle_itanium.h"
#include "support/demangle.h"
#include "tests/common/work_count.h"

namespace {

// Rows with P expect the parameter list in the text, and rows with V3 alone expect the bare name:
// "_Z1fv" gives "f()" with both and "f" without P.
constexpr int P = DMGL_PARAMS | DMGL_ANSI;
constexpr int V3 = DMGL_ZEB_V3;  // the Itanium rules only, no fallback

// The strings handed back by the demangler are released with free(), so the unique_ptr needs this
// deleter; its default, delete, would not match the allocation.
struct free_deleter {
  void operator()(char *p) const { free(p); }
};
using text = std::unique_ptr<char, free_deleter>;

// What demangle_name answers, or "<null>".
std::string demangled(const char *mangled, int options) {
  // The result is copied into a std::string before text frees it on return. A null answer becomes
  // the string "<null>", so refusals can be table rows compared like any other text.
  text result(demangle_name(mangled, options));
  return result ? std::string(result.get()) : std::string("<null>");
}

// Options stand in each row rather than in the table call, so one table can set the same name with
// and without a flag next to each other.
struct demangle_case {
  int options;
  const char *mangled;
  const char *expected;  // "<null>" when the name must not demangle
};

// EXPECT_EQ rather than ASSERT_EQ lets the remaining rows run after one fails. The message adds
// the name and the options in hex, because the failure's own line number is the same for every
// row.
void check_table(const demangle_case *cases, size_t count) {
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(demangled(cases[i].mangled, cases[i].options), cases[i].expected)
        << "mangled: " << cases[i].mangled << ", options 0x" << std::hex << cases[i].options;
}
// The argument must be the array itself. A pointer would also compile, but sizeof would then
// measure the pointer and the count would be wrong.
#define CHECK_TABLE(cases) check_table(cases, sizeof cases / sizeof cases[0])

// Source names are a decimal length followed by that many characters, and N...E wraps a qualified
// name: "_ZN3foo3barEi" reads 3 "foo", 3 "bar", then the parameter i. The broken rows attack that
// length: "3fo" promises one character too many, 0 names nothing, and twenty nines overflow even a
// 64-bit number. "_ZN3fooE" shows that a name with no parameter types is data and prints without
// parentheses.
TEST(ItaniumDemangle, NamesAndParameterOption) {
  static const demangle_case cases[] = {
      {V3 | P, "_Z1fv", "f()"},
      {V3, "_Z1fv", "f"},
      {V3 | P, "_ZN3foo3barEi", "foo::bar(int)"},
      {V3 | P, "_ZN1a1b1c1dEv", "a::b::c::d()"},
      {V3 | P, "_Z1fii", "f(int, int)"},
      {V3 | P, "_ZSt4cout", "std::cout"},
      {V3 | P, "_ZN1A1xE", "A::x"},
      // Text after the encoding: refused with parameters, ignored without.
      {V3 | P, "_Z1fvjunk", "<null>"},
      {V3, "_Z1fvjunk", "f"},
      {V3 | P, "_Z1fv.cold", "f() [clone .cold]"},
      // 'this' qualifiers print after the parameters, and only with them.
      {V3 | P, "_ZNK3Foo3barEv", "Foo::bar() const"},
      {V3 | P, "_ZNVK3Foo3barEv", "Foo::bar() const volatile"},
      {V3 | P, "_ZNrVK3Foo3barEv", "Foo::bar() const volatile restrict"},
      {V3, "_ZNK3Foo3barEv", "Foo::bar"},
      // Anonymous namespaces: ten characters at least, then "_GLOBAL_" [._$] "N".
      {V3 | P, "_ZN12_GLOBAL__N_13fooEv", "(anonymous namespace)::foo()"},
      {V3 | P, "_ZN10_GLOBAL_$N3fooEv", "(anonymous namespace)::foo()"},
      {V3 | P, "_ZN10_GLOBAL__X3fooEv", "_GLOBAL__X::foo()"},
      {V3 | P, "_ZN9_GLOBAL__3fooEv", "_GLOBAL__::foo()"},
      // Not mangled, or broken.
      {V3 | P, "main", "<null>"},
      {V3 | P, "_Z", "<null>"},
      {V3 | P, "_Z3fo", "<null>"},
      {V3 | P, "_Z0v", "<null>"},
      {V3 | P, "_ZN3fooE", "foo"},
      {V3 | P, "_ZN3foo", "<null>"},
      {V3 | P, "_Z99999999999999999999fv", "<null>"},
      {V3 | P, "_ZNE", "<null>"},
      {V3 | P, "_ZC1v", "<null>"},
  };
  CHECK_TABLE(cases);
}

// The digit after C or D picks a constructor or destructor variant and is not printed, so C1 and
// C2 read alike. The constructor's text is the enclosing class name without template arguments: in
// "_ZN3FooIiEC2ERKS0_" S_ is Foo and S0_ is Foo<int>, which gives Foo<int>::Foo(Foo<int> const&).
TEST(ItaniumDemangle, ConstructorsDestructorsAndOperators) {
  // In "_ZN1AcvT_IiEEv" the target type T_ comes before the arguments it refers to, so it can be
  // resolved to int only once IiE has been read. In "v23foo" the 2 is the operand count of a
  // vendor operator and 3foo is its name.
  static const demangle_case cases[] = {
      {V3 | P, "_ZN3FooC1Ev", "Foo::Foo()"},
      {V3 | P, "_ZN3FooC2ERKS_", "Foo::Foo(Foo const&)"},
      {V3 | P, "_ZN3FooD0Ev", "Foo::~Foo()"},
      {V3 | P, "_ZN1N3FooD2Ev", "N::Foo::~Foo()"},
      {V3 | P, "_ZN3FooIiEC2ERKS0_", "Foo<int>::Foo(Foo<int> const&)"},
      // The class name is the prefix's, not the last name inside its arguments.
      {V3 | P, "_ZN3FooI3BarEC1Ev", "Foo<Bar>::Foo()"},
      {V3 | P, "_ZN1AplERKS_", "A::operator+(A const&)"},
      {V3 | P, "_ZplRK1AS1_", "operator+(A const&, A const&)"},
      {V3 | P, "_Znwm", "operator new(unsigned long)"},
      {V3 | P, "_Znam", "operator new[](unsigned long)"},
      {V3 | P, "_ZdlPv", "operator delete(void*)"},
      {V3 | P, "_ZdaPv", "operator delete[](void*)"},
      {V3 | P, "_ZN1AcviEv", "A::operator int()"},
      {V3 | P, "_ZNK1AcvPKcEv", "A::operator char const*() const"},
      // A conversion operator template: the arguments belong to the operator.
      {V3 | P, "_ZN1AcvT_IiEEv", "A::operator int<int>()"},
      {V3 | P, "_ZN1Av23fooEv", "A::operator foo()"},
      {V3 | P, "_ZN1AxyEv", "<null>"},
  };
  CHECK_TABLE(cases);
}

TEST(ItaniumDemangle, EveryOperatorCode) {
  // Code and the name after "operator", typed out independently of the table.
  static const char *const operators[][2] = {
      {"aN", "&="},  {"aS", "="},     {"aa", "&&"},  {"ad", "&"},    {"an", "&"},
      {"cl", "()"},  {"cm", ","},     {"co", "~"},   {"dV", "/="},   {"da", " delete[]"},
      {"de", "*"},   {"dl", " delete"}, {"dv", "/"}, {"eO", "^="},   {"eo", "^"},
      {"eq", "=="},  {"ge", ">="},    {"gt", ">"},   {"ix", "[]"},   {"lS", "<<="},
      {"le", "<="},  {"ls", "<<"},    {"lt", "<"},   {"mI", "-="},   {"mL", "*="},
      {"mi", "-"},   {"ml", "*"},     {"mm", "--"},  {"na", " new[]"}, {"ne", "!="},
      {"ng", "-"},   {"nt", "!"},     {"nw", " new"}, {"oR", "|="},  {"oo", "||"},
      {"or", "|"},   {"pL", "+="},    {"pl", "+"},   {"pm", "->*"},  {"pp", "++"},
      {"ps", "+"},   {"pt", "->"},    {"qu", "?"},   {"rM", "%="},   {"rS", ">>="},
      {"rm", "%"},   {"rs", ">>"},    {"st", " sizeof "}, {"sz", " sizeof "},
  };
  // The count keeps a row from being dropped unnoticed when the list is edited. The conversion
  // operator cv is not among the 49, since it needs a type after the code; the previous test
  // covers it.
  ASSERT_EQ(sizeof operators / sizeof operators[0], 49u);
  // Each code is made a member of A with no parameters, so "pl" becomes "_ZN1AplEv" and prints
  // "A::operator+()". The number of operands is not checked in a name, which lets unary and binary
  // codes share one form. Word operators carry their leading blank in the list, as in " new".
  for (const auto &op : operators) {
    std::string mangled = std::string("_ZN1A") + op[0] + "Ev";
    // A '<' at the end is followed by a blank before template arguments.
    EXPECT_EQ(demangled(mangled.c_str(), V3 | P), std::string("A::operator") + op[1] + "()") << op[0];
  }
  // The first v is the return type, which a template function's encoding carries, and the second
  // is the empty parameter list. Without the blank the text would read "operator<<int>", which
  // looks like a shift operator.
  EXPECT_EQ(demangled("_ZN1AltIiEEvv", V3 | P), "void A::operator< <int>()");
  // An operator ending in '>' needs no such blank before '<', but two closing brackets in a row
  // are still kept apart, as in "B<int> >".
  EXPECT_EQ(demangled("_ZN1AgtI1BIiEEEvv", V3 | P), "void A::operator><B<int> >()");
}

// A lone v means an empty parameter list, while v beside another type is printed as void.
// Lower-case u introduces a vendor type that is complete by itself; upper-case U introduces a
// vendor qualifier, which needs a type after it and prints behind that type.
TEST(ItaniumDemangle, BuiltinTypes) {
  static const demangle_case cases[] = {
      {V3 | P, "_Z1fabcdeghijlmnostwxyz",
       "f(signed char, bool, char, double, long double, __float128, unsigned char, int, "
       "unsigned int, long, unsigned long, __int128, unsigned __int128, short, unsigned short, "
       "wchar_t, long long, unsigned long long, ...)"},
      {V3 | P, "_Z1ff", "f(float)"},
      {V3 | P, "_Z1fv", "f()"},
      {V3 | P, "_Z1fvi", "f(void, int)"},
      {V3 | P, "_Z1fk", "<null>"},
      {V3 | P, "_Z1fp", "<null>"},
      {V3 | P, "_Z1fq", "<null>"},
      {V3 | P, "_Z1fu3foo", "f(foo)"},
      {V3 | P, "_Z1fU3fooi", "f(int foo)"},
  };
  CHECK_TABLE(cases);
}

// Qualifiers and pointers are mangled outside in but printed after the type they apply to: PKc is
// pointer, const, char and prints "char const*", while KPi prints "int* const". Functions and
// arrays instead need the declarator placed inside them. "PFPFvcEiE" is a pointer to a function of
// int returning a pointer to a function of char, hence "void (*(*)(int))(char)".
TEST(ItaniumDemangle, QualifiersPointersAndDeclarators) {
  // The Y in "PFYviE" marks C linkage and leaves no trace in the text. An array bound ends in '_',
  // which is required even when the bound is empty, so "A_i" is read and "A5i" refused. A const
  // before F in a member pointer belongs to the member function and prints after its parameters.
  static const demangle_case cases[] = {
      {V3 | P, "_Z1fPKc", "f(char const*)"},
      {V3 | P, "_Z1fKPi", "f(int* const)"},
      {V3 | P, "_Z1fPVKi", "f(int const volatile*)"},
      {V3 | P, "_Z1fPrKi", "f(int const restrict*)"},
      {V3 | P, "_Z1fRPi", "f(int*&)"},
      {V3 | P, "_Z1fPPc", "f(char**)"},
      {V3 | P, "_Z1fCd", "f(double complex)"},
      {V3 | P, "_Z1fGd", "f(double imaginary)"},
      // Function types.
      {V3 | P, "_Z1fPFviE", "f(void (*)(int))"},
      {V3 | P, "_Z1fPFvvE", "f(void (*)())"},
      {V3 | P, "_Z1fRFvvE", "f(void (&)())"},
      {V3 | P, "_Z1fPPFvvE", "f(void (**)())"},
      {V3 | P, "_Z1fPFvzE", "f(void (*)(...))"},
      {V3 | P, "_Z1fPFPcvE", "f(char* (*)())"},
      {V3 | P, "_Z1fPFPFvcEiE", "f(void (*(*)(int))(char))"},
      {V3 | P, "_Z1fKPFviE", "f(void (* const)(int))"},
      {V3 | P, "_Z1fPFYviE", "f(void (*)(int))"},
      {V3 | P, "_Z1fFviE", "f(void (int))"},
      {V3 | P, "_Z1fPFvE", "<null>"},
      // Arrays.
      {V3 | P, "_Z1fRA5_i", "f(int (&) [5])"},
      {V3 | P, "_Z1fPA5_i", "f(int (*) [5])"},
      {V3 | P, "_Z1fPA5_A6_i", "f(int (*) [5][6])"},
      {V3 | P, "_Z1fPA_i", "f(int (*) [])"},
      {V3 | P, "_Z1fRA5_PFviE", "f(void (*(&)[5])(int))"},
      {V3 | P, "_Z1fRA5_Pi", "f(int* (&) [5])"},
      {V3 | P, "_Z1fA5i", "<null>"},
      // Pointers to members.
      {V3 | P, "_Z1fM1Ai", "f(int A::*)"},
      {V3 | P, "_Z1fPM1Ai", "f(int A::**)"},
      {V3 | P, "_Z1fM1AFviE", "f(void (A::*)(int))"},
      {V3 | P, "_Z1fM1AKFvvE", "f(void (A::*)() const)"},
      {V3 | P, "_Z1fM1AVKFivE", "f(int (A::*)() const volatile)"},
  };
  CHECK_TABLE(cases);
}

// Entries are numbered from the inside out as components are completed, and plain built-in types
// take no number. In "_Z1fRKiS0_S_" int const becomes S_ and int const& becomes S0_, so the last
// two parameters are the reference and then the type it refers to. The name of a plain function is
// no entry either, which is why "_Z1fS_" has nothing to refer to.
TEST(ItaniumDemangle, Substitutions) {
  // In "_ZNSt6vectorIN1A1BESaIS1_EE5beginEv" the entries are std::vector, A and A::B, so S1_ is
  // A::B. In "_ZSt4swapIiEvRT_S1_" they are std::swap, T_ and T_&, so S1_ prints int&. St alone
  // names the namespace and gives a constructor no class name, hence the refusal of "_ZNStC1Ev".
  static const demangle_case cases[] = {
      {V3 | P, "_ZN1N1fENS_1AE", "N::f(N::A)"},
      {V3 | P, "_Z1fN1A1BES_S0_", "f(A::B, A, A::B)"},
      {V3 | P, "_Z1fPiS_", "f(int*, int*)"},
      {V3 | P, "_Z1fRKiS0_S_", "f(int const&, int const&, int const)"},
      {V3 | P, "_Z1fPFviES_S0_", "f(void (*)(int), void (int), void (*)(int))"},
      {V3 | P, "_Z1f1AS_", "f(A, A)"},
      {V3 | P, "_Z1f1AS0_", "<null>"},
      {V3 | P, "_Z1f1AS", "<null>"},
      {V3 | P, "_Z1fS_", "<null>"},
      // Base-36 sequence numbers: S9_ is the eleventh entry, SA_ the twelfth.
      {V3 | P, "_Z1f1a1b1c1d1e1f1g1h1i1j1k1lS9_SA_", "f(a, b, c, d, e, f, g, h, i, j, k, l, k, l)"},
      // The standard abbreviations, short and (verbose, or before a
      // constructor or destructor) in full.
      {V3 | P, "_ZNSs4sizeEv", "std::string::size()"},
      {V3 | P | DMGL_VERBOSE, "_ZNSs4sizeEv",
       "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::size()"},
      {V3 | P, "_ZNSsC1Ev",
       "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string()"},
      {V3 | P, "_ZNSoD1Ev", "std::basic_ostream<char, std::char_traits<char> >::~basic_ostream()"},
      {V3 | P, "_ZNSiD0Ev", "std::basic_istream<char, std::char_traits<char> >::~basic_istream()"},
      {V3 | P, "_ZNSdC2Ev", "std::basic_iostream<char, std::char_traits<char> >::basic_iostream()"},
      {V3 | P, "_ZNSaIcEC1Ev", "std::allocator<char>::allocator()"},
      {V3 | P, "_ZNSbIcEC1Ev", "std::basic_string<char>::basic_string()"},
      {V3 | P, "_Z1fSiSoSdSaSb", "f(std::istream, std::ostream, std::iostream, std::allocator, std::basic_string)"},
      {V3 | P | DMGL_VERBOSE, "_Z1fSo", "f(std::basic_ostream<char, std::char_traits<char> >)"},
      {V3 | P, "_ZlsRSoRKSs", "operator<<(std::ostream&, std::string const&)"},
      {V3 | P, "_ZNStC1Ev", "<null>"},
      {V3 | P, "_ZNSt6vectorIiSaIiEE9push_backERKi",
       "std::vector<int, std::allocator<int> >::push_back(int const&)"},
      {V3 | P, "_ZNSt6vectorIN1A1BESaIS1_EE5beginEv",
       "std::vector<A::B, std::allocator<A::B> >::begin()"},
      {V3 | P, "_ZSt4swapIiEvRT_S1_", "void std::swap<int>(int&, int&)"},
      {V3 | P, "_Z1fSx", "<null>"},
  };
  CHECK_TABLE(cases);
}

// A function whose last name component has template arguments carries its return type first:
// "_Z1fIiEvT_" returns void and takes T_, whereas "_ZN1AIiE1gEv" ends in the plain name g and has
// no return type. T_ is the first argument and T0_ the second. A parameter may itself be a
// template, so "T_IiE" with T_ = A prints A<int>.
TEST(ItaniumDemangle, TemplatesAndArguments) {
  // Integer literals of int and the wider types print with their suffix, the others with a cast; a
  // bool is a word for 0 and 1 only. Operands are parenthesised and nothing is computed: with T_ =
  // 3 the bound "plT_Li1E" prints "(3) + (1)". A '>' expression gets an outer pair of parentheses
  // too, so that its '>' does not read as the end of the argument list.
  static const demangle_case cases[] = {
      {V3 | P, "_Z1fIiEvT_", "void f<int>(int)"},
      {V3, "_Z1fIiEvT_", "f<int>"},
      {V3 | P, "_Z1fIicEvT0_", "void f<int, char>(char)"},
      {V3 | P, "_Z1fIiEPFvvEv", "void (*f<int>())()"},
      {V3 | P, "_ZN1AIiE1gEv", "A<int>::g()"},
      {V3 | P, "_ZN1AIiE1gIcEEvT_", "void A<int>::g<char>(char)"},
      {V3 | P, "_Z1fI1AIiEEvv", "void f<A<int> >()"},
      {V3 | P, "_Z1fI1AEvT_IiE", "void f<A>(A<int>)"},
      {V3 | P, "_Z1fIFviEEvv", "void f<void (int)>()"},
      {V3 | P, "_ZltI1AEbRKT_S3_", "bool operator< <A>(A const&, A const&)"},
      // Template parameters need a template to refer to, within its range.
      {V3 | P, "_Z1fT_", "<null>"},
      {V3 | P, "_Z1fIiEvT0_", "<null>"},
      {V3 | P, "_Z1fIT_EvT_", "<null>"},
      {V3 | P, "_Z1fIEvv", "<null>"},
      {V3 | P, "_Z1fIiEvT", "<null>"},
      // Literals by the literal class of their type.
      {V3 | P, "_Z1fILi5EEvv", "void f<5>()"},
      {V3 | P, "_Z1fILin5EEvv", "void f<-5>()"},
      {V3 | P, "_Z1fILj5EEvv", "void f<5u>()"},
      {V3 | P, "_Z1fILl5EEvv", "void f<5l>()"},
      {V3 | P, "_Z1fILm5EEvv", "void f<5ul>()"},
      {V3 | P, "_Z1fILx5EEvv", "void f<5ll>()"},
      {V3 | P, "_Z1fILy5EEvv", "void f<5ull>()"},
      {V3 | P, "_Z1fILb0EEvv", "void f<false>()"},
      {V3 | P, "_Z1fILb1EEvv", "void f<true>()"},
      {V3 | P, "_Z1fILb2EEvv", "void f<(bool)2>()"},
      {V3 | P, "_Z1fILc65EEvv", "void f<(char)65>()"},
      {V3 | P, "_Z1fILcn1EEvv", "void f<(char)-1>()"},
      {V3 | P, "_Z1fILs7EEvv", "void f<(short)7>()"},
      {V3 | P, "_Z1fILd4010000000000000EEvv", "void f<(double)4010000000000000>()"},
      {V3 | P, "_Z1fIL1E3EEvv", "void f<(E)3>()"},
      {V3 | P, "_Z1fILiEEvv", "<null>"},
      {V3 | P, "_Z1fILi5", "<null>"},
      {V3 | P, "_Z1fIL_Z1gvEEvv", "void f<g()>()"},
      // Expressions.
      {V3 | P, "_Z1fIXplLi1ELi2EEEvv", "void f<(1) + (2)>()"},
      {V3 | P, "_Z1fIXgtLi1ELi2EEEvv", "void f<((1) > (2))>()"},
      {V3 | P, "_Z1fIXngLi1EEEvv", "void f<-(1)>()"},
      {V3 | P, "_Z1fIXstiEEvv", "void f<sizeof (int)>()"},
      {V3 | P, "_Z1fIXszLi1EEEvv", "void f<sizeof (1)>()"},
      {V3 | P, "_Z1fIXquLb1ELi1ELi2EEEvv", "void f<(true) ? (1) : (2)>()"},
      {V3 | P, "_Z1fIXcviLi1EEEvv", "void f<(int)(1)>()"},
      {V3 | P, "_Z1fIXsr1A1xEEvv", "void f<A::x>()"},
      {V3 | P, "_Z1fIXsr1A1xIiEEEvv", "void f<A::x<int> >()"},
      {V3 | P, "_Z1fILi3EEvPAplT_Li1E_i", "void f<3>(int (*) [(3) + (1)])"},
      {V3 | P, "_Z1fIXclLi1EEEvv", "<null>"},
      {V3 | P, "_Z1fIXplLi1EEEvv", "<null>"},
      {V3 | P, "_Z1fIXv23fooLi1ELi2EEEvv", "void f<(1) foo (2)>()"},
  };
  CHECK_TABLE(cases);
}

// After the second Z comes a whole encoding closed by E, then the entity inside that function. The
// number that tells equal local names apart is "_0" for one digit or "__12_" for more; it is read
// but not printed, so "1x" and "1x_0" give the same text. A bare '_' with no digit is an error.
// The qualifiers of a local member function, as in "NK1S1gEv", still go after its own parameters.
TEST(ItaniumDemangle, LocalNames) {
  static const demangle_case cases[] = {
      {V3 | P, "_ZZ1fvE1x", "f()::x"},
      {V3 | P, "_ZZ1fvE1x_0", "f()::x"},
      {V3 | P, "_ZZ1fvE1x__12_", "f()::x"},
      {V3 | P, "_ZZ1fvEs", "f()::string literal"},
      {V3 | P, "_ZZ1fvEs_1", "f()::string literal"},
      {V3 | P, "_ZZN1A1fEvEN1S1gEv", "A::f()::S::g()"},
      {V3 | P, "_ZZ1fvENK1S1gEv", "f()::S::g() const"},
      {V3 | P, "_ZZ1fiE1x", "f(int)::x"},
      {V3 | P, "_Z1gZ1fvE1S", "g(f()::S)"},
      // Without the parameters option the top-level qualifiers go, and the
      // nested function's parameter list is left out.
      {V3, "_ZZ1fvENK1S1gEv", "f::S::g"},
      {V3, "_ZZ1fiE1x", "f::x"},
      // The nested encoding must parse completely even so.
      {V3, "_ZZ1fQE1x", "<null>"},
      {V3 | P, "_ZZ1fvE", "<null>"},
      {V3 | P, "_ZZ1fv1x", "<null>"},
      {V3 | P, "_ZZ1fvE1x_", "<null>"},
  };
  CHECK_TABLE(cases);
}

// Thunk offsets must be well formed although they do not appear in the text: h takes one number, v
// takes two, and each ends in '_', with n for minus. That is why "_ZThn8N3Foo3barEv" and
// "_ZTv0_N3Foo3barEv" fail. A construction vtable names the derived class first and the base last,
// the reverse of the printed order: "_ZTC1D16_N1N1BE" is N::B-in-D.
TEST(ItaniumDemangle, SpecialNames) {
  static const demangle_case cases[] = {
      {V3 | P, "_ZTV3Foo", "vtable for Foo"},
      {V3 | P, "_ZTT3Foo", "VTT for Foo"},
      {V3 | P, "_ZTI3Foo", "typeinfo for Foo"},
      {V3 | P, "_ZTIPKc", "typeinfo for char const*"},
      {V3 | P, "_ZTS3Foo", "typeinfo name for Foo"},
      {V3 | P, "_ZTF3Foo", "typeinfo fn for Foo"},
      {V3 | P, "_ZTJ3Foo", "java Class for Foo"},
      {V3 | P, "_ZThn8_N3Foo3barEv", "non-virtual thunk to Foo::bar()"},
      {V3 | P, "_ZTh8_N3Foo3barEv", "non-virtual thunk to Foo::bar()"},
      {V3 | P, "_ZTv0_n12_N3Foo3barEv", "virtual thunk to Foo::bar()"},
      {V3 | P, "_ZTch0_h8_N3Foo5cloneEv", "covariant return thunk to Foo::clone()"},
      {V3 | P, "_ZTcv0_n12_v0_n16_N3Foo5cloneEv", "covariant return thunk to Foo::clone()"},
      {V3 | P, "_ZTC1D0_1B", "construction vtable for B-in-D"},
      {V3 | P, "_ZTC1D16_N1N1BE", "construction vtable for N::B-in-D"},
      {V3 | P, "_ZGVZ1fvE1x", "guard variable for f()::x"},
      {V3 | P, "_ZGVN1A1xE", "guard variable for A::x"},
      {V3 | P, "_ZGR1x", "reference temporary for x"},
      {V3 | P, "_ZGAN3Foo3barEv", "hidden alias for Foo::bar()"},
      // The nested encoding of a thunk parses its parameters; without the
      // parameters option they are not printed.
      {V3, "_ZThn8_N3Foo3barEv", "non-virtual thunk to Foo::bar"},
      {V3, "_ZThn8_N3Foo3barEQ", "<null>"},
      // A function type that is a type keeps its parameters even so.
      {V3, "_ZTIPFviE", "typeinfo for void (*)(int)"},
      {V3 | P, "_ZThn8N3Foo3barEv", "<null>"},
      {V3 | P, "_ZTv0_N3Foo3barEv", "<null>"},
      {V3 | P, "_ZTC1D_1B", "<null>"},
      {V3 | P, "_ZTX3Foo", "<null>"},
      {V3 | P, "_ZGX3Foo", "<null>"},
      // Global constructors and destructors: the rest is not demangled.
      {V3 | P, "_GLOBAL__I_main", "global constructors keyed to main"},
      {V3 | P, "_GLOBAL_.D__Z1fv", "global destructors keyed to _Z1fv"},
      {V3 | P, "_GLOBAL_$I_x", "global constructors keyed to x"},
      {V3 | P, "_GLOBAL_$I$x", "<null>"},
      {V3, "_GLOBAL__D_", "global destructors keyed to "},
      {V3 | P, "_GLOBAL__X_main", "<null>"},
      {V3 | P, "_GLOBAL__I", "<null>"},
  };
  CHECK_TABLE(cases);
}

// The strings have no "_Z" prefix, so they are read as types only when the option asks for it;
// plain "i" without it is refused. A declarator with no name to enclose still keeps its shape, as
// in "int [5]" and "void (A::*)()". An empty string is refused rather than printed as empty text.
TEST(ItaniumDemangle, BareTypesWithTheTypesOption) {
  static const demangle_case cases[] = {
      {V3 | DMGL_TYPES, "i", "int"},
      {V3 | P | DMGL_TYPES, "PKc", "char const*"},
      {V3 | P | DMGL_TYPES, "PFviE", "void (*)(int)"},
      {V3 | P | DMGL_TYPES, "A5_i", "int [5]"},
      {V3 | P | DMGL_TYPES, "M1AFvvE", "void (A::*)()"},
      {V3 | P | DMGL_TYPES, "N1A1BE", "A::B"},
      {V3 | P | DMGL_TYPES, "St6vectorIiSaIiEE", "std::vector<int, std::allocator<int> >"},
      // Trailing text: refused with parameters, ignored without.
      {V3 | P | DMGL_TYPES, "ix", "<null>"},
      {V3 | DMGL_TYPES, "ix", "int"},
      {V3 | P, "i", "<null>"},
      {V3 | P | DMGL_TYPES, "", "<null>"},
      // A mangled name is still a mangled name.
      {V3 | P | DMGL_TYPES, "_Z1fv", "f()"},
  };
  CHECK_TABLE(cases);
}

// Java mode changes the separator to '.', uses Java's names for several built-in types and drops
// the '*' of pointers. JArray<T> prints as T[], applied again for nesting: the inner JArray<int>
// is int[] and the outer one int[][]. The J in "EJiv" announces a return type, here int, ahead of
// the empty parameter list. "__U41_" is a hex character code, 0x41 being 'A'; 0x263, which is past
// one byte, stays as written.
TEST(ItaniumDemangle, JavaConventions) {
  static const demangle_case cases[] = {
      {DMGL_JAVA | P, "_ZN4java4lang6String6charAtEi", "java.lang.String.charAt(int)"},
      {DMGL_JAVA | P, "_ZN1A1fEbcwjxhv", "A.f(boolean, byte, char, unsigned, long, unsigned char, void)"},
      {DMGL_JAVA | P, "_ZN1A1fEPNS_1BE", "A.f(A.B)"},
      {DMGL_JAVA | P, "_ZN1A1fEP6JArrayIP6JArrayIiEE", "A.f(int[][])"},
      {DMGL_JAVA | P, "_ZN1A1fEP6JArrayIPN4java4lang6StringEE", "A.f(java.lang.String[])"},
      {DMGL_JAVA | P, "_ZN1A8f__U41_gEv", "A.fAg()"},
      {DMGL_JAVA | P, "_ZN1A8f__U263_Ev", "A.f__U263_()"},
      {DMGL_JAVA | P, "_ZN1A5f__UgEv", "A.f__Ug()"},
      {DMGL_JAVA | P, "_ZN1A1fEJiv", "int A.f()"},
      {DMGL_JAVA | P, "_ZTJN4java4lang6StringE", "java Class for java.lang.String"},
  };
  CHECK_TABLE(cases);

  // The Java entry point always prints parameters and rewrites arrays.
  text r(itanium_java_demangle("_ZN1A1fEP6JArrayIP6JArrayIiEE", 0));
  // The options are 0 in this call, so the parameter list and the brackets in the expected text
  // come from the entry point itself.
  ASSERT_TRUE(r);
  EXPECT_STREQ(r.get(), "A.f(int[][])");
  text none(itanium_java_demangle("notmangled", 0));
  EXPECT_FALSE(none);
  // Outside Java mode the same characters stay as written.
  EXPECT_EQ(demangled("_ZN1A8f__U41_gEv", V3 | P), "A::f__U41_g()");
}

// The tree is reached through root, but the memory to release is the one block handed back through
// the third argument, so nodes may be read only until that block is freed.
TEST(ItaniumDemangle, ComponentTreeForCallers) {
  const char *name = "_ZN3Foo3barEPKci";
  void *block = nullptr;
  itanium_component *root = itanium_component_tree(name, P, &block);
  ASSERT_TRUE(root);
  ASSERT_TRUE(block);
  EXPECT_EQ(root->kind, ITANIUM_COMP_TYPED_NAME);
  // A typed name holds the name on the left and the function type on the right. The function type
  // in turn holds the return type on the left and the parameters on the right.
  const itanium_component *fn = root->u.pair.right;
  ASSERT_EQ(fn->kind, ITANIUM_COMP_FUNCTION_TYPE);
  EXPECT_EQ(fn->u.pair.left, nullptr);  // no return type
  // Parameters form a linked list: each node has a type on the left and the next node on the
  // right, with null at the end.
  const itanium_component *args = fn->u.pair.right;
  ASSERT_EQ(args->kind, ITANIUM_COMP_ARGLIST);
  EXPECT_EQ(args->u.pair.left->kind, ITANIUM_COMP_POINTER);
  // For PKc the tree nests in mangling order, pointer then const then char, though the printed
  // text shows them the other way round.
  EXPECT_EQ(args->u.pair.left->u.pair.left->kind, ITANIUM_COMP_CONST);
  const itanium_component *second = args->u.pair.right;
  // Must be an ASSERT, as the following lines dereference the node.
  ASSERT_TRUE(second);
  ASSERT_EQ(second->u.pair.left->kind, ITANIUM_COMP_BUILTIN_TYPE);
  EXPECT_STREQ(second->u.pair.left->u.builtin->name, "int");
  EXPECT_EQ(second->u.pair.right, nullptr);
  const itanium_component *qual = root->u.pair.left;
  ASSERT_EQ(qual->kind, ITANIUM_COMP_QUAL_NAME);
  // Name text is taken with its length, so nothing here relies on a terminator after "Foo".
  EXPECT_EQ(std::string(qual->u.pair.left->u.name.text, qual->u.pair.left->u.name.length), "Foo");

  // The last argument, 20 here and 0 below, is no limit on the text: the name printed here has 26
  // characters.
  text printed(itanium_print_component(P, root, 20));
  ASSERT_TRUE(printed);
  EXPECT_STREQ(printed.get(), "Foo::bar(char const*, int)");
  // A subtree prints on its own just as the root does, without the rest of the name.
  text part(itanium_print_component(P, args->u.pair.left, 0));
  EXPECT_STREQ(part.get(), "char const*");
  // Comes after the last use of root, args or qual. The printed strings are separate allocations,
  // which text frees.
  free(block);

  // No "_GLOBAL_" shortcut here, and a failure hands back no block.
  block = &block;
  // The block pointer holds a non-null value at this point, so finding it null afterwards proves
  // that the failed call cleared it. The same name does print through demangle_name, as the
  // special names table shows.
  EXPECT_FALSE(itanium_component_tree("_GLOBAL__I_main", P, &block));
  EXPECT_EQ(block, nullptr);
  EXPECT_FALSE(itanium_component_tree("_Z1fvjunk", P, &block));
  EXPECT_EQ(block, nullptr);
}

// The reference to substitution entry n: S_, S0_, ..., S9_, SA_, ...
std::string sub_ref(int n) {
  // The first entry has no digits, so the digits of entry n encode n - 1. n must not be negative.
  if (n == 0) return "S_";
  std::string digits;
  // Least significant digits come first and are inserted at the front. Entry 11 gives v = 10 and
  // "SA_"; entry 37 gives v = 36, hence '0' and then '1', and "S10_".
  for (int v = n - 1;; v /= 36) {
    digits.insert(digits.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36]);
    // Tested after a digit is written, so that v = 0 still yields one and entry 1 becomes "S0_".
    if (v < 36) break;
  }
  return "S" + digits + "_";
}

// Hostile names end as "not mangled", without crashing and for work that
// follows the length of the name, not what it would print: today at most
// some 1200 basic blocks a character.
TEST(ItaniumDemangle, HostileNamesAreBounded) {
  // Checks both the refusal and its cost. The limit is linear in the length, with 100 characters
  // added to cover fixed costs of short names: the 20005 characters of the pointer name below may
  // use 10000 * 20105 units. That leaves roughly eight times today's cost as room. Only the first
  // 40 characters are reported, since the names are very long.
  auto refused = [](const std::string &name) {
    const uint64_t work = work_of([&] { EXPECT_EQ(demangled(name.c_str(), V3 | P), "<null>"); });
    EXPECT_LE(work, 10000 * (name.size() + 100)) << "name beginning " << name.substr(0, 40);
  };
  // Each P nests the type one level deeper, so a recursive parser without a depth limit would use
  // 20000 levels of stack.
  std::string deep_pointers = "_Z1f" + std::string(20000, 'P') + "i";
  refused(deep_pointers);

  // Balanced brackets, 5000 template argument lists inside one another, so the depth is the
  // problem and not the syntax.
  std::string deep_templates = "_Z1f";
  for (int i = 0; i < 5000; ++i) deep_templates += "1AI";
  deep_templates += "i" + std::string(5000, 'E') + "v";
  refused(deep_templates);

  // Each F starts a function type whose first type is again a function type, so the parser is 5000
  // levels in before the first E can close one.
  std::string deep_functions = "_Z1f" + std::string(5000, 'F') + "v" + std::string(5000, 'E');
  refused(deep_functions);

  // Every Z opens another enclosing function and every "E1x" closes one, the same form as
  // "_ZZ1fvE1x" repeated 3000 times.
  std::string deep_locals = "_Z";
  for (int i = 0; i < 3000; ++i) deep_locals += "Z";
  deep_locals += "1fv";
  for (int i = 0; i < 3000; ++i) deep_locals += "E1x";
  refused(deep_locals);

  // Every level doubles the text: B<B<A, A>, B<A, A> > and so on.
  std::string doubling = "_Z1f1A";
  // A is entry 0, and each level adds two entries, the name B and then the finished B<...>. The
  // type made by the previous level is therefore entry 2 * level: S_, then S1_, then S3_. After 40
  // levels the text would hold 2^40 copies of A, from a name of about 450 characters.
  for (int level = 0; level < 40; ++level) {
    std::string ref = sub_ref(2 * level);  // the previous level's type
    doubling += "1BI" + ref + ref + "E";
  }
  refused(doubling);
  // A few levels of the same print normally.
  EXPECT_EQ(demangled("_Z1f1A1BIS_S_E1BIS1_S1_E", V3 | P), "f(A, B<A, A>, B<B<A, A>, B<A, A> >)");

  // A chain of substitutions, each one pointer deeper than the last: the
  // printed depth grows without the parse depth growing.
  std::string chain = "_Z1fPi";
  // int* is entry 0 and step i adds a pointer to entry i as entry i + 1, so the last parameter
  // would print 3001 stars. Parsing a step takes one P and one reference, so a limit on parse
  // depth alone would not catch it; the printer needs a bound too.
  for (int i = 0; i < 3000; ++i) chain += "P" + sub_ref(i);
  refused(chain);
}

}  // namespace
