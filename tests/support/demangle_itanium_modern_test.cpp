// The Itanium-ABI demangler on the productions the mangling grammar gained
// after 2005: a table of names per production and the texts they print
// (checked against llvm-cxxfilt, written in this printer's conventions for
// closures, clones and decltype), the rules that printed older names
// wrongly, the component kinds of the new productions, the listing of a
// COFF object holding such names, and hostile forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/demangle.h"
#include "support/demangle_itanium.h"
#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"
#include "tests/common/work_count.h"

namespace {

constexpr int P = DMGL_PARAMS | DMGL_ANSI;
constexpr int V3 = DMGL_ZEB_V3;  // the Itanium rules only, no fallback

struct free_deleter {
  void operator()(char *p) const { free(p); }
};
using text = std::unique_ptr<char, free_deleter>;

std::string demangled(const std::string &mangled, int options = V3 | P) {
  text result(demangle_name(mangled.c_str(), options));
  return result ? std::string(result.get()) : std::string("<null>");
}

struct demangle_case {
  const char *mangled;
  const char *expected;  // "<null>" when the name must not demangle
};

template <size_t N>
void check_table(const demangle_case (&cases)[N], int options = V3 | P) {
  for (const demangle_case &c : cases)
    EXPECT_EQ(demangled(c.mangled, options), c.expected) << "mangled: " << c.mangled;
}

TEST(ItaniumModern, RvalueReferencesAndCollapsing) {
  static const demangle_case cases[] = {
      {"_Z1fOi", "f(int&&)"},
      {"_ZN1AaSEOS_", "A::operator=(A&&)"},
      {"_ZSt4moveIRiEONSt16remove_referenceIT_E4typeEOS2_",
       "std::remove_reference<int&>::type&& std::move<int&>(int&)"},
      // A reference to a reference is one, an rvalue one only when both are.
      {"_Z1fIRiEvRT_", "void f<int&>(int&)"},
      {"_Z1fIRiEvOT_", "void f<int&>(int&)"},
      {"_Z1fIOiEvRT_", "void f<int&&>(int&)"},
      {"_Z1fIOiEvOT_", "void f<int&&>(int&&)"},
      {"_Z1fIPFvvEEvRKT_", "void f<void (*)()>(void (* const&)())"},
      {"_Z1fO", "<null>"},
  };
  check_table(cases);
}

TEST(ItaniumModern, ArgumentPacksAndExpansions) {
  static const demangle_case cases[] = {
      {"_Z1fIJidEEvDpT_", "void f<int, double>(int, double)"},
      // An empty pack prints nothing, nor a separator.
      {"_Z1fIJEEvDpT_", "void f<>()"},
      {"_Z1fIJEEv1AIJDpT_EE", "void f<>(A<>)"},
      {"_ZN4llvm15AnalysisManagerINS_8FunctionEJEEC2Ev",
       "llvm::AnalysisManager<llvm::Function>::AnalysisManager()"},
      {"_Z1fIJiEEvDpRKT_", "void f<int>(int const&)"},
      {"_Z1fIiJdcEEvT_DpT0_", "void f<int, double, char>(int, double, char)"},
      {"_Z1fIJiEEv1AIJDpPT_EE", "void f<int>(A<int*>)"},
      {"_ZN1AIJiiEE1fEv", "A<int, int>::f()"},
      {"_ZTVN4llvm13format_objectIJmjtEEE",
       "vtable for llvm::format_object<unsigned long, unsigned int, unsigned short>"},
      {"_Z1fILi1EJLi2ELi3EEEvv", "void f<1, 2, 3>()"},
      {"_ZNSt6vectorIiSaIiEE12emplace_backIJiEEERiDpOT_",
       "int& std::vector<int, std::allocator<int> >::emplace_back<int>(int&&)"},
      // A pattern with no pack in it keeps its "...".
      {"_ZZ1fvENKUlDpT_E_clIJEEEDav", "auto f()::{lambda(auto...)#1}::operator()<>() const"},
      {"_Z1fIJiEEvDp", "<null>"},
      {"_Z1fIJiEvv", "<null>"},
  };
  check_table(cases);
}

TEST(ItaniumModern, LambdasAndUnnamedTypes) {
  static const demangle_case cases[] = {
      {"_ZZ4mainENKUlvE_clEv", "main::{lambda()#1}::operator()() const"},
      {"_ZZ4mainENKUliE0_clEi", "main::{lambda(int)#2}::operator()(int) const"},
      // A generic lambda's parameters are its own: auto, or the names of
      // the template parameters it declares.
      {"_ZZ1fvENKUlT_E_clIiEEDaS_", "auto f()::{lambda(auto)#1}::operator()<int>(auto) const"},
      {"_ZZ1fvENKUlTyT_E_clIiEEDaS_", "auto f()::{lambda<typename $T>($T)#1}::operator()<int>($T) const"},
      {"_ZZ1fvENKUlTyTyT_T0_E_clIiiEEDaS_S0_",
       "auto f()::{lambda<typename $T, typename $T0>($T, $T0)#1}::operator()<int, int>($T, $T0) const"},
      {"_ZZ1fvENKUlTtTyEvE_clIiEEDav",
       "auto f()::{lambda<template<typename $T> typename $TT>()#1}::operator()<int>() const"},
      {"_ZZ1fvENKUlTpTyvE_clIJEEEDav", "auto f()::{lambda<typename ...$T>()#1}::operator()<>() const"},
      {"_ZZ1fvENUlvE_D2Ev", "f()::{lambda()#1}::~{lambda()#1}()"},
      // In a member's initialiser and in a default argument.
      {"_ZN1A1xMUlvE_E", "A::x::{lambda()#1}"},
      {"_ZZ1fiEd_NKUlvE_clEv", "f(int)::{default arg#1}::{lambda()#1}::operator()() const"},
      {"_ZZ1fiEd0_NKUlvE_clEv", "f(int)::{default arg#2}::{lambda()#1}::operator()() const"},
      {"_ZZ1fvEN1AUt_E", "f()::A::{unnamed type#1}"},
      {"_ZN1AUt1_E", "A::{unnamed type#3}"},
      {"_ZN1AUt_C2Ev", "A::{unnamed type#1}::{unnamed type#1}()"},
      {"_ZN1AUlvE", "<null>"},
      {"_ZN1AUlE_E", "<null>"},
      {"_ZN1AUtxE", "<null>"},
  };
  check_table(cases);
}

TEST(ItaniumModern, TagsInternalNamesModulesAndBindings) {
  static const demangle_case cases[] = {
      {"_Z1fB5cxx11v", "f[abi:cxx11]()"},
      {"_ZN3foo3barB5cxx11Ev", "foo::bar[abi:cxx11]()"},
      {"_ZN1AB3tagB4tag2E", "A[abi:tag][abi:tag2]"},
      // A constructor carries the class name without its tags.
      {"_ZNSt8ios_base7failureB5cxx11C1EPKc", "std::ios_base::failure[abi:cxx11]::failure(char const*)"},
      {"_ZL1fv", "f()"},
      {"_ZL3foo", "foo"},
      {"_ZN3fooL3barE", "foo::bar"},
      {"_ZStL19piecewise_construct", "std::piecewise_construct"},
      {"_ZW3mod1fv", "f@mod()"},
      {"_ZN3fooW3modW3sub3barEv", "foo::bar@mod.sub()"},
      {"_ZW1AWP1B1fv", "f@A:B()"},
      {"_ZDC1a1bE", "[a, b]"},
      {"_ZN1ADC1a1bEE", "A::[a, b]"},
      {"_Z1fB", "<null>"},
      {"_ZDCE", "<null>"},
      {"_ZW3mod", "<null>"},
  };
  check_table(cases);
}

TEST(ItaniumModern, ConstructorsDestructorsAndOperators) {
  static const demangle_case cases[] = {
      {"_ZN3FooC4Ev", "Foo::Foo()"},
      {"_ZN3FooD4Ev", "Foo::~Foo()"},
      {"_ZN3FooC5Ev", "Foo::Foo()"},
      {"_ZN3FooD5Ev", "Foo::~Foo()"},
      // An inheriting constructor: the base it comes from prints nowhere.
      {"_ZN1BCI11AEi", "B::B(int)"},
      {"_ZN1BCI21AEi", "B::B(int)"},
      {"_ZN3FooC6Ev", "<null>"},
      {"_ZN3FooD3Ev", "<null>"},
      {"_ZN1AssERKS_", "A::operator<=>(A const&)"},
      {"_ZN1AawEv", "A::operator co_await()"},
      {"_ZN1Ali5_tttuEPKc", "A::operator\"\" _tttu(char const*)"},
      {"_Zli5_tttuPKc", "operator\"\" _tttu(char const*)"},
      {"_ZN1AliEPKc", "<null>"},
  };
  check_table(cases);
}

TEST(ItaniumModern, FunctionTypesAndMemberFunctions) {
  static const demangle_case cases[] = {
      {"_Z1fPDoFvvE", "f(void (*)() noexcept)"},
      {"_Z1fPDOLb1EEFvvE", "f(void (*)() noexcept(true))"},
      {"_Z1fPDwiEFvvE", "f(void (*)() throw(int))"},
      {"_Z1fPDxFvvE", "f(void (*)() transaction_safe)"},
      {"_Z1fM1AKFivRE", "f(int (A::*)() const &)"},
      {"_Z1fM1AKDoFivOE", "f(int (A::*)() const && noexcept)"},
      {"_ZNKR1A1fEv", "A::f() const &"},
      {"_ZNKO1A1fEv", "A::f() const &&"},
      {"_ZNVKR1A1fEv", "A::f() const volatile &"},
      {"_ZNKSt8functionIFvvEEclEv", "std::function<void ()>::operator()() const"},
      {"_Z1fPDwEFvvE", "f(void (*)() throw())"},
      {"_Z1fPDwiFvvE", "<null>"},
      {"_Z1fPDOLb1EFvvE", "<null>"},
  };
  check_table(cases);
}

TEST(ItaniumModern, BuiltinAndOtherTypes) {
  static const demangle_case cases[] = {
      {"_Z1fDnDaDcDuDiDsDh", "f(std::nullptr_t, auto, decltype(auto), char8_t, char32_t, char16_t, half)"},
      {"_Z1fDdDeDf", "f(decimal64, decimal128, decimal32)"},
      {"_Z1fDF16_DF32xDF16b", "f(_Float16, _Float32x, std::bfloat16_t)"},
      {"_Z1fDB8_DU16_", "f(_BitInt(8), unsigned _BitInt(16))"},
      {"_Z1fDv4_f", "f(float vector[4])"},
      {"_Z1fPDv4_f", "f(float vector[4]*)"},
      {"_Z1fTs1ATu1BTe1C", "f(struct A, union B, enum C)"},
      // The elaborated type is the candidate.
      {"_Z1fTs1AS_", "f(struct A, struct A)"},
      {"_Z1fIiEvPU3AS1T_", "void f<int>(int AS1*)"},
      // Built-in types are no substitution candidates, new or old.
      {"_Z1fDnS_", "<null>"},
      {"_Z1fDF_", "<null>"},
      {"_Z1fDB_", "<null>"},
      {"_Z1fDq", "<null>"},
  };
  check_table(cases);
}

TEST(ItaniumModern, SpecialNames) {
  static const demangle_case cases[] = {
      {"_ZTW1x", "thread-local wrapper routine for x"},
      {"_ZTH1x", "thread-local initialization routine for x"},
      {"_ZTWN1A1xE", "thread-local wrapper routine for A::x"},
      {"_ZTAXtl1AEE", "template parameter object for A{}"},
      {"_ZTAXtl1ALi1ELi2EEE", "template parameter object for A{1, 2}"},
      // Reference temporaries are numbered now; the 2005 form had no number.
      {"_ZGR1x_", "reference temporary for x"},
      {"_ZGR1x0_", "reference temporary for x"},
      {"_ZGRZ1fvE1x_", "reference temporary for f()::x"},
      {"_ZGR1x", "reference temporary for x"},
      {"_ZGR1x0", "<null>"},
      {"_ZGTt1fv", "transaction clone for f()"},
      {"_ZGTn1fv", "non-transaction clone for f()"},
      {"_ZGTx1fv", "<null>"},
      {"_ZGIW3mod", "initializer for module mod"},
  };
  check_table(cases);
}

TEST(ItaniumModern, CloneSuffixes) {
  static const demangle_case cases[] = {
      {"_Z1fv.cold", "f() [clone .cold]"},
      {"_ZN1A1fEv.part.0", "A::f() [clone .part.0]"},
      {"_Z1fv.constprop.0.isra.1", "f() [clone .constprop.0] [clone .isra.1]"},
      {"_ZL3foov.llvm.123456", "foo() [clone .llvm.123456]"},
      {"_Z1fILi1EEvv.isra.0.cold", "void f<1>() [clone .isra.0] [clone .cold]"},
      {"_Z1fv.__uniq.1234", "f() [clone .__uniq.1234]"},
      {"_Z1fv.123", "f() [clone .123]"},
      {"_ZL1x.lto_priv.0", "x [clone .lto_priv.0]"},
      // What is no clone suffix is no part of a name.
      {"_Z1fv.", "<null>"},
      {"_Z1fv.Cold", "<null>"},
      {"_Z1fv.str1.1", "<null>"},
      {"_Z1fv.cold.", "<null>"},
  };
  check_table(cases);
  // Without the parameters option the rest after the name is not read.
  EXPECT_EQ(demangled("_Z1fv.cold", V3), "f");
}

TEST(ItaniumModern, DecltypeAndExpressions) {
  static const demangle_case cases[] = {
      {"_Z1fIiEDTplfp_fp_ET_", "decltype ((fp) + (fp)) f<int>(int)"},
      {"_Z1fIiEDtfp_ET_", "decltype (fp) f<int>(int)"},
      {"_Z1fIiEDTcl1gfp_fp0_EET_S0_", "decltype (g(fp, fp0)) f<int>(int, decltype (g(fp, fp0)))"},
      {"_Z1fIJiiEEDTclL_Z1gEspfp_EEDpT_", "decltype (g(fp...)) f<int, int>(int, int)"},
      {"_Z1fIJiiEEvDTsZT_E", "void f<int, int>(decltype (sizeof...(int, int)))"},
      {"_Z1fIJiiEEDTsZfp_EDpT_", "decltype (sizeof... (fp)) f<int, int>(int, int)"},
      {"_Z1fIiEDTsPiiEES0_", "decltype (sizeof... (int, int)) f<int>(decltype (sizeof... (int, int)))"},
      {"_Z1fIJiiEEDTflplfp_EDpT_", "decltype ((... + (fp...))) f<int, int>(int, int)"},
      {"_Z1fIJiiEEDTfrplfp_EDpT_", "decltype (((fp...) + ...)) f<int, int>(int, int)"},
      {"_Z1fIJiiEEDTfLplLi0Efp_EDpT_", "decltype ((0 + ... + (fp...))) f<int, int>(int, int)"},
      {"_Z1fIJiiEEDTfRplfp_Li0EEDpT_", "decltype (((fp...) + ... + 0)) f<int, int>(int, int)"},
      {"_Z1fIiEDTnw_T_EES0_", "decltype (new int) f<int>(int)"},
      {"_Z1fIiEDTnwLi1ELi2E_T_piLi3EEES0_", "decltype (new (1, 2) int(3)) f<int>(int)"},
      {"_Z1fIiEDTna_T_EES0_", "decltype (new[] int) f<int>(int)"},
      {"_Z1fIiEDTgsnw_T_ilLi1EEEES0_", "decltype (::new int{1}) f<int>(int)"},
      {"_Z1fIiEDTdlfp_ES0_", "decltype (delete fp) f<int>(decltype (delete fp))"},
      {"_Z1fIiEDTgsdafp_ES0_", "decltype (::delete[] fp) f<int>(decltype (::delete[] fp))"},
      {"_Z1fIiEDTdcPT_fp_ES0_", "decltype (dynamic_cast<int*>(fp)) f<int>(int)"},
      {"_Z1fIiEDTscPT_fp_ES0_", "decltype (static_cast<int*>(fp)) f<int>(int)"},
      {"_Z1fIiEDTccPT_fp_ES0_", "decltype (const_cast<int*>(fp)) f<int>(int)"},
      {"_Z1fIiEDTrcPT_fp_ES0_", "decltype (reinterpret_cast<int*>(fp)) f<int>(int)"},
      {"_Z1fIiEDTtiT_ES0_", "decltype (typeid (int)) f<int>(int)"},
      {"_Z1fIiEDTtefp_ES0_", "decltype (typeid (fp)) f<int>(decltype (typeid (fp)))"},
      {"_Z1fIiEDTatT_ES0_", "decltype (alignof (int)) f<int>(int)"},
      {"_Z1fIiEDTazfp_ES0_", "decltype (alignof (fp)) f<int>(decltype (alignof (fp)))"},
      {"_Z1fIiEDTnxfp_ES0_", "decltype (noexcept (fp)) f<int>(decltype (noexcept (fp)))"},
      {"_Z1fIiEDTtwfp_ES0_", "decltype (throw fp) f<int>(decltype (throw fp))"},
      {"_Z1fIiEDTtrES0_", "decltype (throw) f<int>(decltype (throw))"},
      {"_Z1fIiEDTdtfp_1xES0_", "decltype (fp.x) f<int>(decltype (fp.x))"},
      {"_Z1fIiEDTptfp_1xES0_", "decltype (fp->x) f<int>(decltype (fp->x))"},
      {"_Z1fIiEDTdsfp_fp_ES0_", "decltype (fp.*fp) f<int>(decltype (fp.*fp))"},
      {"_Z1fIiEDTpp_fp_ES0_", "decltype (++(fp)) f<int>(decltype (++(fp)))"},
      {"_Z1fIiEDTppfp_ES0_", "decltype ((fp)++) f<int>(decltype ((fp)++))"},
      {"_Z1fIiEDTmmfp_ES0_", "decltype ((fp)--) f<int>(decltype ((fp)--))"},
      {"_Z1fIiEDTcvT__Li1ELi2EEES0_", "decltype ((int)(1, 2)) f<int>(int)"},
      {"_Z1fIiEDTtlT_Li1EEES0_", "decltype (int{1}) f<int>(int)"},
      {"_Z1fIiEDTtlT_dxLi0ELi1EEES0_", "decltype (int{[0] = 1}) f<int>(int)"},
      {"_Z1fIiEDTtlT_dXLi0ELi1ELi2EEES0_", "decltype (int{[0 ... 1] = 2}) f<int>(int)"},
      {"_Z1fIiEDTtlT_di1xLi1EEES0_", "decltype (int{.x = 1}) f<int>(int)"},
      {"_Z1fIiEDTilLi1ELi2EEES0_", "decltype ({1, 2}) f<int>(decltype ({1, 2}))"},
      {"_Z1fIiEDTfpTES0_", "decltype (this) f<int>(decltype (this))"},
      {"_Z1fIiEDTfL0p0_ES0_", "decltype (fp0) f<int>(decltype (fp0))"},
      {"_Z1fIiEDTssfp_fp_ES0_", "decltype ((fp) <=> (fp)) f<int>(decltype ((fp) <=> (fp)))"},
      {"_Z1fIiEDTawfp_ES0_", "decltype (co_await(fp)) f<int>(decltype (co_await(fp)))"},
      {"_ZNK1A1fIiEEDTcldtdefpT1gEEv", "decltype (*(this).g()) A::f<int>() const"},
      {"_Z1fIiEDTu3fooT_EES0_", "decltype (foo(int)) f<int>(int)"},
      {"_Z1fIPKcXadsoKcL_Z1sE4EEEvv", "void f<char const*, &(s.<char const at offset 4>)>()"},
      // Dependent names: scoped by a parameter, by qualifier levels, or
      // global; operator and destructor names among them.
      {"_Z1fIiEDTsrT_1xES0_", "decltype (int::x) f<int>(int)"},
      {"_Z1fIiEDTsrNT_1yIiEE1xES0_", "decltype (int::y<int>::x) f<int>(int)"},
      {"_Z1fIiEDTsr1AE1xES0_", "decltype (A::x) f<int>(decltype (A::x))"},
      {"_Z1fIiEDTgs1xES0_", "decltype (::x) f<int>(decltype (::x))"},
      {"_Z1fIiEDTsrT_onplIiEES0_", "decltype (int::operator+<int>) f<int>(int)"},
      {"_Z1fIiEDTsrT_dnT_ES0_", "decltype (int::~int) f<int>(int)"},
      // GCC's form of a name in std after sr.
      {"_ZSt14__relocate_a_1IiiENSt9enable_ifIXsrSt24__is_bitwise_relocatableIT_vE5valueEPS2_E4typeES4_S4_S4_RSaIT0_E",
       "std::enable_if<std::__is_bitwise_relocatable<int, void>::value, int*>::type "
       "std::__relocate_a_1<int, int>(int*, int*, int*, std::allocator<int>&)"},
      {"_Z1fIiEDTE", "<null>"},
      {"_Z1fIiEDTclEES0_", "<null>"},
      {"_Z1fIiEDTfpES0_", "<null>"},
      {"_Z1fIiEDTflfp_EDpT_", "<null>"},
  };
  check_table(cases);
}

// The newest productions, which llvm-cxxfilt 14 does not know: the texts
// follow the C++ they come from.
TEST(ItaniumModern, ConstraintsExplicitObjectsAndFriends) {
  static const demangle_case cases[] = {
      // A trailing requires clause, of a function template or of a member
      // of a class template (whose parameters it names).
      {"_Z1fIiEvvQ1CIT_E", "void f<int>() requires C<int>"},
      {"_ZN1AIiE1fEvQ1CIT_E", "A<int>::f() requires C<int>"},
      {"_Z1fIiEvvQrqXplfp_Li1ETT_E", "void f<int>() requires requires { (fp) + (1); typename int; }"},
      {"_Z1fIiEvvQrQT__XplfL0p_Li1ENR1CE",
       "void f<int>() requires requires (int) { { (fp) + (1) } noexcept -> C; }"},
      {"_Z1fIiEvvQrqQ1CIT_EE", "void f<int>() requires requires { requires C<int>; }"},
      // The requires clause of template parameters is read but not printed.
      {"_Z1fIiQ1CIT_EEvv", "void f<int>()"},
      {"_ZZ1fvENKUlTyQ1CIT_ET_E_clIiEEDaS_",
       "auto f()::{lambda<typename $T>($T)#1}::operator()<int>($T) const"},
      // A member function whose first parameter is its object.
      {"_ZNH1A1fERKS_", "A::f(this A const&)"},
      {"_ZNHK1A1fERKS_", "<null>"},
      // A constrained friend.
      {"_ZN1AF1fEv", "A::f()"},
      {"_Z1fIiEvvQ", "<null>"},
      {"_Z1fIiEvvQrqE", "<null>"},
  };
  check_table(cases);
}

TEST(ItaniumModern, Literals) {
  static const demangle_case cases[] = {
      {"_Z1fILDnEEvv", "void f<nullptr>()"},
      {"_Z1fILDn0EEvv", "void f<(std::nullptr_t)0>()"},
      {"_Z1fILA5_KcEEvv", "void f<\"<char const [5]>\">()"},
      {"_Z1fILiEEvv", "<null>"},
      {"_Z1fIL1AEEvv", "<null>"},
  };
  check_table(cases);
}

// Three rules that printed names of the 2005 grammar wrongly.
TEST(ItaniumModern, RulesMendedForOlderNames) {
  static const demangle_case cases[] = {
      // The qualified member function type is one substitution candidate.
      {"_Z2f1M1AKFivES1_", "f1(int (A::*)() const, int (A::*)() const)"},
      {"_ZNSt17_Function_handlerIFiRKN12_GLOBAL__N_17CounterEEMS1_KFivEE10_M_managerERSt9_Any_dataRKS8_"
       "St18_Manager_operation",
       "std::_Function_handler<int ((anonymous namespace)::Counter const&), int ((anonymous "
       "namespace)::Counter::*)() const>::_M_manager(std::_Any_data&, std::_Any_data const&, "
       "std::_Manager_operation)"},
      // Declarators reach through template parameters and substitutions.
      {"_ZNSt14_Function_base13_Base_managerIPFiiEE21_M_not_empty_functionIS1_EEbPT_",
       "bool std::_Function_base::_Base_manager<int (*)(int)>::_M_not_empty_function<int (int)>(int (*)(int))"},
      {"_Z1fIA16_cEvRKT_", "void f<char [16]>(char const (&) [16])"},
      {"_Z1fIiA16_cEvRKT0_", "void f<int, char [16]>(char const (&) [16])"},
      {"_Z1fIKFivEEvM1AT_", "void f<int () const>(int (A::*)() const)"},
      {"_Z1fIFvvEEvPKT_", "void f<void ()>(void (*)() const)"},
      {"_Z1fIFvvEEvPT_", "void f<void ()>(void (*)())"},
      {"_Z1fIA3_A4_iEvRT_", "void f<int [3][4]>(int (&) [3][4])"},
      // A returned pointer to a function encloses the name.
      {"_ZSt18uninitialized_copyIPPFvPK11mach_headerlES5_ET0_T_S7_S6_",
       "void (**std::uninitialized_copy<void (**)(mach_header const*, long), void (**)(mach_header const*, "
       "long)>(void (**)(mach_header const*, long), void (**)(mach_header const*, long), void "
       "(**)(mach_header const*, long)))(mach_header const*, long)"},
      {"_Z1fIPFivEET_v", "int (*f<int (*)()>())()"},
      // Unchanged: the qualifiers of a member function type written out.
      {"_Z1fM1AKFvvE", "f(void (A::*)() const)"},
  };
  check_table(cases);
}

// The new productions are new kinds, numbered after the old ones, which
// keep their numbers.
TEST(ItaniumModern, ComponentKindsOfNewProductions) {
  void *block = nullptr;
  itanium_component *root = itanium_component_tree("_ZN1A1fEOiDnDpT_", P, &block);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->kind, ITANIUM_COMP_TYPED_NAME);
  EXPECT_EQ(root->kind, 3);
  const itanium_component *args = root->u.pair.right->u.pair.right;
  ASSERT_EQ(args->kind, ITANIUM_COMP_ARGLIST);
  EXPECT_EQ(args->kind, 38);
  EXPECT_EQ(args->u.pair.left->kind, ITANIUM_COMP_RVALUE_REFERENCE);
  EXPECT_EQ(args->u.pair.left->kind, 51);
  EXPECT_EQ(args->u.pair.left->u.pair.left->kind, ITANIUM_COMP_BUILTIN_TYPE);
  const itanium_component *nullptr_type = args->u.pair.right->u.pair.left;
  ASSERT_EQ(nullptr_type->kind, ITANIUM_COMP_BUILTIN_TYPE);
  EXPECT_STREQ(nullptr_type->u.builtin->name, "std::nullptr_t");
  EXPECT_EQ(args->u.pair.right->u.pair.right->u.pair.left->kind, ITANIUM_COMP_PACK_EXPANSION);
  free(block);

  // f()::{lambda()#2}::operator()() const: a local name whose entity is
  // a member of the closure type.
  root = itanium_component_tree("_ZZ1fvENKUlvE0_clEv", P, &block);
  ASSERT_TRUE(root);
  const itanium_component *local = root->u.pair.left;
  ASSERT_EQ(local->kind, ITANIUM_COMP_LOCAL_NAME);
  const itanium_component *entity = local->u.pair.right;
  ASSERT_EQ(entity->kind, ITANIUM_COMP_CONST_THIS);
  ASSERT_EQ(entity->u.pair.left->kind, ITANIUM_COMP_QUAL_NAME);
  const itanium_component *closure = entity->u.pair.left->u.pair.left;
  ASSERT_EQ(closure->kind, ITANIUM_COMP_LAMBDA);
  EXPECT_EQ(closure->kind, 54);
  EXPECT_EQ(closure->u.counted.number, 1);
  EXPECT_EQ(closure->u.counted.left, nullptr);  // no template parameters declared
  ASSERT_EQ(closure->u.counted.right->kind, ITANIUM_COMP_ARGLIST);
  text printed(itanium_print_component(P, closure, 0));
  EXPECT_STREQ(printed.get(), "{lambda()#2}");
  free(block);
}

// vistrak -C -t on a COFF object holding modern names lists them
// demangled, beside names that are not mangled and broken ones.
TEST(ItaniumModern, SymbolListingOfModernNames) {
  scratch_dir dir;
  std::string object = dir.write("modern.o", coff_bytes(R"(
    file magic=0x150
    section .text vma=0 bytes=4e75
    symbol _ZNSt6vectorIiSaIiEE12emplace_backIJiEEERiDpOT_ section=.text value=0
    symbol _ZZ4mainENKUlvE_clEv section=.text value=0
    symbol _ZN1A1fEv.cold section=.text value=0
    symbol _ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE4sizeEv section=.text value=0
    symbol _ZN1AaSEOS_ section=.text value=0
    symbol _Z1fIJiiEEDTclL_Z1gEspfp_EEDpT_ section=.text value=0
    symbol _ZN1AUlvE section=.text value=0
    symbol plain section=.text value=0
  )"));
  run_result r = run_vistrak({"-C", "-t", object});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\n" + object + ":     file format coff-m68k\n\n"
            "SYMBOL TABLE:\n"
            "[  0](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 "
            "int& std::vector<int, std::allocator<int> >::emplace_back<int>(int&&)\n"
            "[  1](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 "
            "main::{lambda()#1}::operator()() const\n"
            "[  2](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 A::f() [clone .cold]\n"
            "[  3](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 "
            "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::size() const\n"
            "[  4](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 A::operator=(A&&)\n"
            "[  5](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 "
            "decltype (g(fp...)) f<int, int>(int, int)\n"
            "[  6](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 _ZN1AUlvE\n"
            "[  7](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 plain\n"
            "\n\n");
}

}  // namespace

namespace {

std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The new productions are new ways to be hostile.  Each of these would
// take exponential or unbounded work, stack or memory without the bounds;
// each ends as "not a mangled name" (or prints, where it is sane).
TEST(ItaniumModern, HostileFormsAreBounded) {
  // Packs of packs, lambdas in lambdas, deep decltype expressions.
  EXPECT_EQ(demangled("_Z1fI" + repeat("J", 5000) + "i" + repeat("E", 5000) + "Evv"), "<null>");
  std::string lambdas = "i";
  for (int i = 0; i < 3000; ++i) lambdas = "N1AUl" + lambdas + "E_EE";
  EXPECT_EQ(demangled("_Z1f" + lambdas), "<null>");
  EXPECT_EQ(demangled("_Z1fIiEDT" + repeat("ng", 5000) + "fp_ES0_"), "<null>");
  EXPECT_EQ(demangled("_Z1fIiEDT" + repeat("cl", 5000) + "1g" + repeat("E", 5000) + "ES0_"), "<null>");
  EXPECT_EQ(demangled("_Z1f" + repeat("Dp", 5000) + "i"), "<null>");
  EXPECT_EQ(demangled("_Z1f" + repeat("K", 20000) + "Fvv" + "E"), "<null>");

  // Expansions inside expansions of one pack: ten elements at each of
  // twelve levels would print 10^12 patterns.
  std::string nested = "DpT_";
  for (int i = 0; i < 12; ++i) nested = "Dp1AIJT_" + nested + "EE";
  EXPECT_EQ(demangled("_Z1fIJiiiiiiiiiiEEv" + nested), "<null>");
  // Two levels print normally.
  EXPECT_EQ(demangled("_Z1fIJicEEvDp1AIJT_DpT_EE"),
            "void f<int, char>(A<int, int, char>, A<char, int, char>)");
  // An expansion whose pack is expanded inside it already has none.
  EXPECT_EQ(demangled("_Z1fIJicEEvDp1AIJDpT_EE"), "void f<int, char>(A<int, char>...)");

  // A scoped dependent name is read in two ways; nested ones would retry
  // both at every level.
  std::string scoped = "Li1E";
  for (int i = 0; i < 60; ++i) scoped = "sr1AIX" + scoped + "EE1x";
  EXPECT_EQ(demangled("_Z1fIX" + scoped + "EEvv"), "<null>");
  EXPECT_EQ(demangled("_Z1fIXsr1AIXsr1BIXLi1EEE1yEE1xEEvv"), "void f<A<B<1>::y>::x>()");

  // A long pack expands within the work a name of its length may take:
  // the walk along the pack does not start over for every element.
  std::string ints = "int";
  for (int i = 1; i < 5000; ++i) ints += ", int";
  EXPECT_EQ(demangled("_Z1fIJ" + std::string(5000, 'i') + "EEvDpT_"), "void f<" + ints + ">(" + ints + ")");
  EXPECT_TRUE(work_grows_at_most(2.5, 2000, [](unsigned n) {
    EXPECT_NE(demangled("_Z1fIJ" + std::string(n, 'i') + "EEvDpT_"), "<null>");
  }));
  // The retries of nested scoped names cost what the name's length allows.
  EXPECT_TRUE(work_grows_at_most(2.5, 40, [](unsigned levels) {
    std::string name = "Li1E";
    for (unsigned i = 0; i < levels; ++i) name = "sr1AIX" + name + "EE1x";
    EXPECT_EQ(demangled("_Z1fIX" + name + "EEvv"), "<null>");
  }));

  // Long literals and long clone suffixes print, and as written.
  const std::string digits(100000, '9');
  EXPECT_EQ(demangled("_Z1fILi" + digits + "EEvv"), "void f<" + digits + ">()");
  EXPECT_EQ(demangled("_Z1fv" + repeat(".cold.1", 2000)), "f()" + repeat(" [clone .cold.1]", 2000));

  // Closure numbers and widths past the parser's number limit.
  EXPECT_EQ(demangled("_ZN1AUlvE9999999999_E"), "<null>");
  EXPECT_EQ(demangled("_Z1fDB99999999999_"), "<null>");
}

}  // namespace
