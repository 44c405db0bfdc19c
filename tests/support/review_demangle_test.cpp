// Hostile mangled names that are short or ordinary in size but would make
// the demanglers work for a long time: each must cost what its length
// allows, while names of the same shapes and a sane size still demangle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/demangle_itanium.h"
#include "support/demangle.h"
#include "tests/common/work_count.h"

namespace {

constexpr int P = DMGL_PARAMS | DMGL_ANSI;

struct free_deleter {
  void operator()(char *p) const { free(p); }
};
using text = std::unique_ptr<char, free_deleter>;

std::string demangled(const std::string &mangled, int options) {
  text result(demangle_name(mangled.c_str(), options));
  return result ? std::string(result.get()) : std::string("<null>");
}

// The substitution that refers to candidate `index`: S_, S0_, S1_, ...
std::string sub_ref(int index) {
  if (index == 0) return "S_";
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string id;
  for (int n = index - 1;; n /= 36) {
    id.insert(id.begin(), digits[n % 36]);
    if (n < 36) break;
  }
  return "S" + id + "_";
}

// f(x, void (x, x), void (void (x, x), void (x, x)), ...): every level
// doubles the text of the one before.
std::string doubling_functions(int levels) {
  std::string name = "_Z1f1x";
  for (int k = 0; k < levels; ++k) name += "Fv" + sub_ref(k) + sub_ref(k) + "E";
  return name;
}

// A template parameter names an argument by its place in the list; finding
// it is work even when it prints little.
TEST(ReviewDemangle, TemplateParametersAreFoundByPlace) {
  EXPECT_EQ(demangled("_Z1fIicdEvT1_T0_T_", DMGL_ZEB_V3 | P),
            "void f<int, char, double>(double, char, int)");

  // n arguments and as many references to the last one: a text below the
  // output limit, but n * n steps along the list if each reference walked
  // it.
  EXPECT_TRUE(work_grows_at_most(2.5, 20000, [](unsigned count) {
    std::string name = "_Z1fI" + std::string(count, 'i') + "Ev";
    const std::string last = "T" + std::to_string(count - 2) + "_";
    for (unsigned i = 0; i < count; ++i) name += last;
    EXPECT_EQ(demangled(name, DMGL_ZEB_V3 | P).substr(0, 40), "<null>");
  }));
}

// What a name may print grows with the name: a short name that would
// print hundreds of kilobytes is not demangled, and costs little.
TEST(ReviewDemangle, OutputGrowsWithTheName) {
  EXPECT_EQ(demangled(doubling_functions(2), DMGL_ZEB_V3 | P),
            "f(x, void (x, x), void (void (x, x), void (x, x)))");
  // Nine levels print 10 KB from 85 characters: within the least allowance.
  EXPECT_EQ(demangled(doubling_functions(9), DMGL_ZEB_V3 | P).size(), 10161u);
  // Ten print 20 KB from 94 characters: no real name grows like that.
  EXPECT_EQ(demangled(doubling_functions(10), DMGL_ZEB_V3 | P).substr(0, 40), "<null>");
  // A long name of ordinary growth prints more than that allowance.
  std::string many = "_Z1f" + std::string(5000, 'i'), printed = "f(int";
  for (int i = 1; i < 5000; ++i) printed += ", int";
  EXPECT_EQ(demangled(many, DMGL_ZEB_V3 | P), printed + ")");

  // A name of 139 characters that would print 640 KB, and one of twice
  // the levels that would print 2^15 times as much: refusing each costs
  // what its length allows.
  EXPECT_TRUE(work_grows_at_most(2.5, 15, [](unsigned levels) {
    EXPECT_EQ(demangled(doubling_functions(static_cast<int>(levels)), DMGL_AUTO | P), "<null>");
  }));
}

// An old-style name may carry another mangled name as a template argument;
// a back reference decodes that argument again, but the name in it is
// demangled once.
TEST(ReviewDemangle, NamesInsideOldStyleNamesAreDemangledOnce) {
  EXPECT_EQ(demangled("foo__Ft3Bar1Pc7foo__FiN30", DMGL_AUTO | P),
            "foo(Bar<&foo(int)>, Bar<&foo(int)>, Bar<&foo(int)>, Bar<&foo(int)>)");

  // Bar<&NAME> with NAME an Itanium-ABI name of 8 KB that costs a few
  // milliseconds to refuse, then a template whose value arguments
  // each refer back to Bar<&NAME> as their type.
  // Refusing NAME costs far more than an argument: demangling it again for
  // each would double the work with the arguments.
  const std::string inner = doubling_functions(17) + "7996" + std::string(7996, 'a');
  EXPECT_TRUE(work_grows_at_most(1.5, 1000, [&](unsigned arguments) {
    std::string name = "foo__Ft3Bar1Pc" + std::to_string(inner.size()) + inner + "t3Baz" +
                       std::to_string(arguments) + "_";
    for (unsigned i = 0; i < arguments; ++i) name += "T01";
    // Printed, the arguments hold more text than a name may.
    EXPECT_EQ(demangled(name, DMGL_AUTO | P).substr(0, 40), "<null>");
    EXPECT_EQ(demangled(name, DMGL_AUTO | DMGL_ANSI), "foo");
  }));
}

// The old-style budget grows with the name too: a count of repeats in the
// millions in a 16-character name is refused after a few hundred.
TEST(ReviewDemangle, OldStyleBudgetGrowsWithTheName) {
  std::string hundred = "foo(int";
  for (int i = 1; i < 100; ++i) hundred += ", int";
  EXPECT_EQ(demangled("foo__FiN99_0", DMGL_AUTO | P), hundred + ")");
  // Two thousand repeats print 10 KB from 14 characters.
  EXPECT_EQ(demangled("foo__FiN2000_0", DMGL_AUTO | P).substr(0, 40), "<null>");
  // A long name may still print that much.
  std::string name = "foo__Fi", printed = "foo(int";
  for (int i = 0; i < 2000; ++i) name += "T0", printed += ", int";
  EXPECT_EQ(demangled(name, DMGL_AUTO | P), printed + ")");

  // Repeats in the hundreds of thousands are refused for the same work
  // whatever their count.
  EXPECT_TRUE(work_grows_at_most(1.5, 500000, [](unsigned repeats) {
    EXPECT_EQ(demangled("foo__FiN" + std::to_string(repeats) + "_0", DMGL_AUTO | P), "<null>");
  }));
}

}  // namespace
