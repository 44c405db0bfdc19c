// The counter behind work_count.h.  The counted libraries call
// __sanitizer_cov_trace_pc at the start of every basic block; this file is
// not instrumented itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

static uint64_t blocks_executed = 0;

extern "C" void __sanitizer_cov_trace_pc(void) { ++blocks_executed; }

uint64_t work_done() { return blocks_executed; }

namespace {

// A counted program run by a test leaves its count in the file the test
// names; an ordinary test program has no such variable and writes nothing.
struct count_at_exit {
  ~count_at_exit() {
    const char *path = getenv("VISTRAK_WORK_FILE");
    if (!path) return;
    if (FILE *f = fopen(path, "w")) {
      fprintf(f, "%llu\n", static_cast<unsigned long long>(blocks_executed));
      fclose(f);
    }
  }
} writer;

}  // namespace
