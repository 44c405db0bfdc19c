// Counting the work the libraries do, for the scale tests: a test runs its
// case at n and at 2n and compares the work, never the time, so that its
// verdict does not depend on the machine, its load or a sanitizer.
//
// The work is the number of basic blocks the libraries execute.  The test
// programs link twins of the libraries built with every basic block
// counted (the NAME_counted libraries of the build); the program itself
// stays uncounted.  A sound algorithm does about twice the work at 2n (a
// little more for n log n); a quadratic one four times.
//
//   EXPECT_TRUE(work_grows_at_most(2.5, 1000, [](unsigned n) { ...case of size n... }));
#pragma once
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

// The basic blocks the libraries have executed in this process so far.
uint64_t work_done();

// The work of one call of `run`.
template <typename F> uint64_t work_of(F &&run) {
  const uint64_t before = work_done();
  run();
  return work_done() - before;
}

// Runs `run(n)` and `run(2 * n)` and succeeds when the second did at most
// `factor` times the work of the first; the message gives both counts.
::testing::AssertionResult work_grows_at_most(double factor, unsigned n,
                                              const std::function<void(unsigned)> &run);
// The same for work counted elsewhere (a counted program run by the test,
// run_vistrak_counted): `work(n)` answers the work of the case of size n.
::testing::AssertionResult counted_work_grows_at_most(
    double factor, unsigned n, const std::function<uint64_t(unsigned)> &work);

// The environment variable that names the file in which a counted program
// leaves its count when it exits.
#define VISTRAK_WORK_FILE_VARIABLE "VISTRAK_WORK_FILE"
