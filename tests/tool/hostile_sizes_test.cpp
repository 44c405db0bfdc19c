// Sizes in headers that the file cannot back must not turn into
// allocations: each listing runs within a small address space.
#include <gtest/gtest.h>

#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"

namespace {

TEST(HostileSizes, SectionsWithoutContentsClaimingGigabytes) {
  scratch_dir dir;
  std::string path = dir.write("huge.o", coff_bytes(R"(
file magic=0x150
section .text vma=0 bytes=4e71 4e75
section .stab bytes=000000016400000000000000
section .stabstr size=0x72000000
section .bss vma=0x10 size=0x7f000000
symbol _f section=.text value=0 class=ext type=func
)"));
  for (auto args : std::vector<std::vector<std::string>>{
           {"-d", "-l", path}, {"-S", path}, {"-r", "-l", path}, {"-s", path}, {"-t", path}}) {
    run_result r = run_vistrak_limited(args, 256);
    EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
  }
}

}  // namespace
