/*
 * Turns two measurements of work into a gtest verdict: the case runs at n, then at 2n, and the
 * ratio of the two counts is held against the caller's factor. The in-process form wraps its case
 * in work_of and passes it on, so both forms share one comparison and one message.
 */
#include <string>

#include "tests/common/work_count.h"

::testing::AssertionResult counted_work_grows_at_most(
    double factor, unsigned n, const std::function<uint64_t(unsigned)> &work) {
  const uint64_t small = work(n);
  const uint64_t large = work(2 * n);
  const std::string counts = "work at n = " + std::to_string(n) + ": " + std::to_string(small) +
                             ", at 2n: " + std::to_string(large);
  // Tested before the division, which needs a nonzero divisor; a zero first count fails whatever
  // the second one is.
  if (small == 0) return ::testing::AssertionFailure() << "no work counted (" << counts << ")";
  const double growth = static_cast<double>(large) / static_cast<double>(small);
  if (growth > factor)
    return ::testing::AssertionFailure()
           << counts << ", " << growth << " times as much (at most " << factor << " allowed)";
  return ::testing::AssertionSuccess() << counts;
}

::testing::AssertionResult work_grows_at_most(double factor, unsigned n,
                                              const std::function<void(unsigned)> &run) {
  return counted_work_grows_at_most(factor, n,
                                    [&](unsigned size) { return work_of([&] { run(size); }); });
}
