// Stabs written by a real compiler: the directives of tests/data/stabs
// (see its README) through the parser, compared with listings checked by
// hand.
#include <gtest/gtest.h>

#include "tests/tool/debuginfo_util.h"
#include "tool/vistrak.h"

namespace {
std::string data(const std::string &name) {
  return read_text_file(std::string(VISTRAK_TEST_DATA) + "/stabs/" + name);
}

// The compiler announces itself as a foreign one (its OPT string is not
// ours); renamed, the same entries are read as those of the native
// compiler, whose locals belong to the block that follows them.
std::vector<stab_entry> entries_of(const std::string &name, bool native = false) {
  std::vector<stab_entry> entries = parse_stab_directives(data(name));
  if (native)
    for (stab_entry &e : entries)
      if (e.type == STAB_OPT) e.string = "qcm2_compiled.";
  return entries;
}

void expect_fixture(const std::vector<stab_entry> &entries, bool tags, const char *expected,
                    const std::string &err, debug_demangler demangler = nullptr) {
  ASSERT_GT(entries.size(), 20u);
  stabs_result r = run_stabs(entries, tags, demangler);
  EXPECT_TRUE(r.parsed);
  EXPECT_TRUE(r.printed);
  EXPECT_EQ(r.out, data(expected));
  EXPECT_EQ(r.err, err);
}
}  // namespace

TEST(CompilerStabs, CTypes) {
  expect_fixture(entries_of("ctypes.stabs"), false, "ctypes.g.expected", "");
  expect_fixture(entries_of("ctypes.stabs", true), false, "ctypes-native.g.expected", "");
  expect_fixture(entries_of("ctypes.stabs"), true, "ctypes.e.expected",
                 "New compilation unit: ctypes.c\n");
}

TEST(CompilerStabs, CplusplusClasses) {
  expect_fixture(entries_of("classes.stabs"), false, "classes.g.expected", "");
  expect_fixture(entries_of("classes.stabs"), true, "classes.e.expected",
                 "New compilation unit: /src/classes.cc\n");
  // With the program's demangler, as -e runs it: member functions and
  // static members get their class.
  expect_fixture(entries_of("classes.stabs"), true, "classes-demangled.e.expected",
                 "New compilation unit: /src/classes.cc\n", demangle_symbol_name);
}
