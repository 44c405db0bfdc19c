// Checked allocation, the exit helper, string joining, path names and the
// character classes.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/support.h"

#if defined(__SANITIZE_ADDRESS__)
// Let an impossible request fail as it does without the sanitizer, so the
// out-of-memory path can be tested in both builds.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// More than any allocator will hand out.
volatile size_t impossible_size = static_cast<size_t>(PTRDIFF_MAX) + 1;

// Zero-byte requests must come back as real blocks with at least one byte, so callers need no
// special case for size 0.
TEST(CheckedAllocation, ZeroSizedRequestsGiveUsableBlocks) {
  char *a = static_cast<char *>(checked_malloc(0));
  char *b = static_cast<char *>(checked_malloc(0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Both blocks are still live, so equal addresses would mean that a zero-byte request had been
  // given no storage of its own.
  EXPECT_NE(a, b);
  a[0] = 1;  // one byte is really there
  unsigned char *c = static_cast<unsigned char *>(checked_calloc(0, 16));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c[0], 0);
  // A null old block makes this a plain allocation. The block then grows to 4 and to 4096 bytes,
  // and the text with its terminator has to survive the last step.
  char *d = static_cast<char *>(checked_realloc(nullptr, 0));
  ASSERT_NE(d, nullptr);
  d = static_cast<char *>(checked_realloc(d, 4));
  memcpy(d, "abc", 4);
  d = static_cast<char *>(checked_realloc(d, 4096));
  EXPECT_STREQ(d, "abc");
  char *e = checked_strdup("vistrak");
  EXPECT_STREQ(e, "vistrak");
  free(a);
  free(b);
  free(c);
  free(d);
  free(e);
}

TEST(CheckedAllocationDeathTest, OutOfMemoryMessageAndStatus) {
  // The threadsafe style starts the test binary again for each death statement, and the child runs
  // this test from the top until it reaches that statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string size = std::to_string(static_cast<size_t>(impossible_size));
  EXPECT_EXIT(
      {
        set_alloc_program_name("vistrak");
        checked_malloc(impossible_size);
      },
      testing::ExitedWithCode(1), "\nvistrak: out of memory allocating " + size + " bytes\n$");
  // An empty program name drops the prefix together with its colon, so the message text follows
  // the leading newline directly.
  EXPECT_EXIT(
      {
        set_alloc_program_name("");
        checked_realloc(nullptr, impossible_size);
      },
      testing::ExitedWithCode(1), "(^|\n)\nout of memory allocating " + size + " bytes\n$");
  // The size reported for calloc is count times size, here 1 x size, so the number is the same as
  // in the malloc case.
  EXPECT_EXIT(
      {
        set_alloc_program_name("vistrak");
        checked_calloc(1, impossible_size);
      },
      testing::ExitedWithCode(1), "vistrak: out of memory allocating " + size + " bytes");
}

void cleanup_that_reports() { fputs("cleaned up\n", stderr); }
// Runs as clean-up after a failed allocation and fails in the same way, so the exit path is
// entered again from inside itself.
void cleanup_that_runs_out_of_memory() {
  fputs("cleaning\n", stderr);
  checked_malloc(impossible_size);
}

TEST(CheckedAllocationDeathTest, ExitRunsCleanupOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is anchored at both ends: the clean-up line must be the entire error output, and a
  // second run of the clean-up would break the match.
  EXPECT_EXIT(
      {
        set_exit_cleanup(cleanup_that_reports);
        exit_with_cleanup(3);
      },
      testing::ExitedWithCode(3), "^cleaned up\n$");
  // A clean-up that itself runs out of memory must not loop: the second
  // failure exits at once with status 1.
  EXPECT_EXIT(
      {
        set_alloc_program_name("vistrak");
        set_exit_cleanup(cleanup_that_runs_out_of_memory);
        checked_malloc(impossible_size);
      },
      testing::ExitedWithCode(1), "\ncleaning\n");
}

TEST(Strings, Concatenation) {
  char *joined = concat_strings("a", "bc", "", "d", nullptr);
  EXPECT_STREQ(joined, "abcd");
  joined = concat_strings_free_old(joined, joined, "-", "e", nullptr);  // old may be an argument
  EXPECT_STREQ(joined, "abcd-e");
  // The first null is the absent old string, the second ends an empty list. The result is still an
  // allocated string, freed below.
  char *none = concat_strings_free_old(nullptr, nullptr);
  EXPECT_STREQ(none, "");
  // 2 + 0 + 3 = 5: the terminator is not counted, and the empty string does not end the list.
  EXPECT_EQ(concat_strings_length("ab", "", "cde", nullptr), 5u);
  EXPECT_EQ(concat_strings_length(nullptr), 0u);
  char buffer[16];
  EXPECT_EQ(concat_strings_into(buffer, "x", "yz", nullptr), buffer);
  EXPECT_STREQ(buffer, "xyz");
  EXPECT_STREQ(concat_strings_into_shared("p", "q", nullptr), "pq");
  EXPECT_STREQ(concat_strings_into_shared("longer ", "text", nullptr), "longer text");
  free(joined);
  free(none);
}

TEST(Strings, PathBasename) {
  // A drive prefix counts only as a letter and colon at the very start: "1:odd" and "dir/c:x" keep
  // their colons. Both slashes separate, and a trailing one leaves an empty name.
  const struct {
    const char *path, *base;
  } cases[] = {
      {"C:foo", "foo"},       {"dir\\sub/file.o", "file.o"}, {"plain", "plain"},
      {"/usr/lib/", ""},      {"a:\\x\\y.c", "y.c"},        {"", ""},
      {"1:odd", "1:odd"},     {"dir/c:x", "c:x"},
  };
  for (const auto &c : cases) EXPECT_STREQ(path_basename(c.path), c.base) << c.path;
}

// The tables must agree with the C locale whatever the process locale is.
TEST(CharacterClasses, AgreeWithCLocale) {
  ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
  for (int c = 0; c < 256; c++) {
    SCOPED_TRACE(c);
    // The library functions may return any nonzero value for a match, so they are reduced to true
    // or false first; the macros must yield exactly 0 or 1.
    EXPECT_EQ(ISDIGIT(c), isdigit(c) != 0);
    EXPECT_EQ(ISXDIGIT(c), isxdigit(c) != 0);
    EXPECT_EQ(ISALPHA(c), isalpha(c) != 0);
    EXPECT_EQ(ISALNUM(c), isalnum(c) != 0);
    EXPECT_EQ(ISUPPER(c), isupper(c) != 0);
    EXPECT_EQ(ISLOWER(c), islower(c) != 0);
    EXPECT_EQ(ISSPACE(c), isspace(c) != 0);
    EXPECT_EQ(ISBLANK(c), isblank(c) != 0);
    EXPECT_EQ(ISPRINT(c), isprint(c) != 0);
    EXPECT_EQ(ISGRAPH(c), isgraph(c) != 0);
    EXPECT_EQ(ISPUNCT(c), ispunct(c) != 0);
    EXPECT_EQ(ISCNTRL(c), iscntrl(c) != 0);
    EXPECT_EQ(TOUPPER(c), toupper(c));
    EXPECT_EQ(TOLOWER(c), tolower(c));
    EXPECT_EQ(ISIDNUM(c), isalnum(c) || c == '_');
    EXPECT_EQ(ISIDST(c), isalpha(c) || c == '_');
  }
  // Negative values (signed chars, EOF) index the table by their low byte.
  EXPECT_FALSE(ISALPHA(-1));
  // Where char is signed this is -96, whose low byte 0xa0 is a no-break space in Latin-1 but no
  // space in the C locale.
  EXPECT_FALSE(ISSPACE(static_cast<char>(0xa0)));
}

TEST(CharacterClasses, HexValues) {
  // The hex table is set up before the first lookup.
  hex_tables_init();
  EXPECT_EQ(hex_value('0'), 0);
  EXPECT_EQ(hex_value('9'), 9);
  EXPECT_EQ(hex_value('a'), 10);
  EXPECT_EQ(hex_value('F'), 15);
  EXPECT_EQ(hex_value('g'), -1);
  EXPECT_EQ(hex_value(0), -1);
}

}  // namespace
