// Hostile mangled names that are short or ordinary in size but would make
// the demanglers work for a long time: each must be answered promptly,
// while names of the same shapes and a sane size still demangle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/cp-demangle.h"
#include "support/demangle.h"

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

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A template parameter names an argument by its place in the list; finding
// it is work even when it prints little.
TEST(ReviewDemangle, TemplateParametersAreFoundByPlace) {
  EXPECT_EQ(demangled("_Z1fIicdEvT1_T0_T_", DMGL_ZEB_V3 | P),
            "void f<int, char, double>(double, char, int)");

  // Ninety thousand arguments and as many references to the last one:
  // a text below the output limit, but billions of steps along the list.
  const int count = 90000;
  std::string name = "_Z1fI" + std::string(count, 'i') + "Ev";
  const std::string last = "T" + std::to_string(count - 2) + "_";
  for (int i = 0; i < count; ++i) name += last;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(demangled(name, DMGL_ZEB_V3 | P), "<null>");
  EXPECT_LT(seconds_since(start), 2.0);
}

}  // namespace
