// The stabs line lookup on a function with a great many entries that are
// not lines: every lookup inside it must not walk them again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kob/stabs_lines.h"
#include "tests/common/test_util.h"
#include "tests/common/work_count.h"
#include "tests/kob/lookup_test_util.h"

namespace {

// A function whose lines lie at +0 and +0x8000 with `locals` entries that
// are no lines between them, then the next function at 0x10000; looks up
// every other address of the first function.
void look_up_every_address(uint32_t locals) {
  const std::string strings = std::string("\0a.c\0f:F1\0i:1\0", 14);
  lookup_test::byte_writer stabs;
  auto entry = [&](uint32_t strx, uint8_t type, unsigned desc, uint32_t value) {
    stabs.u32(strx).u8(type).u8(0).u16(desc).u32(value);
  };
  entry(1, 0x64, 0, 0);        // SO a.c
  entry(5, 0x24, 0, 0);        // FUN f at 0
  entry(0, 0x44, 7, 0);        // SLINE 7 at +0
  entry(0, 0x44, 9, 0x8000);   // SLINE 9 at +0x8000
  for (uint32_t i = 0; i < locals; i++) entry(10, 0x80, 0, 0);  // LSYM i
  entry(5, 0x24, 0, 0x10000);  // FUN f again, at 0x10000
  entry(0, 0x44, 3, 0);

  kob *handle = test_object("prog.o");
  kob_section *text =
      test_section(handle, ".text", SEC_CODE | SEC_ALLOC | SEC_LOAD, 0, std::vector<uint8_t>(16));
  test_section(handle, ".stab", SEC_DEBUGGING, 0, stabs.bytes);
  test_section(handle, ".stabstr", SEC_DEBUGGING, 0,
               std::vector<uint8_t>(strings.begin(), strings.end()));
  kob_stabs_info *state = nullptr;
  for (kob_vma address = 0; address < 0x10000; address += 2) {
    bool found = false;
    const char *file = nullptr, *function = nullptr;
    unsigned line = 0;
    ASSERT_TRUE(kob_stabs_find_source_line(handle, nullptr, text, address, &found, &file,
                                           &function, &line, &state));
    ASSERT_TRUE(found);
    ASSERT_EQ(line, address < 0x8000 ? 7u : 9u) << address;
    ASSERT_STREQ(function, "f");
    ASSERT_STREQ(file, "a.c");
  }
  kob_close(handle);
}

// Every lookup walking the entries again would cost 32768 times their
// number; the sound lookup costs little more for twice as many.
TEST(StabsLookupScale, AFunctionWithManyEntriesThatAreNoLines) {
  EXPECT_TRUE(work_grows_at_most(1.5, 20000, look_up_every_address));
}

}  // namespace
