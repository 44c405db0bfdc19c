// The IEEE-695 reader's cost grows with the size of a module, not with
// its square: many absolute sections with many symbols to place in them,
// timed at n and 2n.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>

#include "tests/common/ieee_builder.h"
#include "tests/kob/ieee_test_util.h"

using namespace ieee_test;

namespace {

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The best of three runs, in seconds of this thread's processor time, so
// that other work on the machine does not count.
double best_time(const std::function<void()> &work) {
  double best = 1e9;
  for (int i = 0; i < 3; i++) {
    const double start = thread_seconds();
    work();
    best = std::min(best, thread_seconds() - start);
  }
  return best;
}

// n absolute sections of 16 bytes and n public symbols, each with an
// absolute value in one of them.
std::string absolute_module(int n) {
  std::string d = "module \"68000\" \"big.x\"\ndescriptor 8 4\nwvars\npart section\n";
  for (int i = 1; i <= n; i++)
    d += "section " + std::to_string(i) + " $C1 $D3 $C4 \"s\"\nsize " + std::to_string(i) + " 16\nbase " +
         std::to_string(i) + " " + std::to_string(16 * i) + "\n";
  d += "part external\n";
  for (int i = 0; i < n; i++)
    d += "public " + std::to_string(32 + i) + " \"p\"\nvalue " + std::to_string(32 + i) + " " +
         std::to_string(16 * (n - i) + 4) + "\n";
  return d + "end\n";
}

TEST(IeeeScale, AbsoluteSymbolsFindTheirSections) {
  scratch_dir dir;
  auto run = [&](int n) {
    const std::string path = dir.write("big" + std::to_string(n) + ".x", ieee_bytes(absolute_module(n)));
    return best_time([&] {
      kob *h = open_as(path);
      ASSERT_NE(h, nullptr);
      auto symbols = symbols_of(h);
      ASSERT_EQ(symbols.size(), static_cast<size_t>(n));
      // The first symbol's value lies in the last section.
      EXPECT_EQ(symbols[0]->section->format_index, n);
      EXPECT_EQ(symbols[0]->value, 4u);
      kob_close(h);
    });
  };
  const double single = run(4000), twice = run(8000);
  EXPECT_LT(twice, 3 * single + 0.01) << single << " s for 4000, " << twice << " s for 8000";
}

}  // namespace
