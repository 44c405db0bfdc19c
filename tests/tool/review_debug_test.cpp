// The debugging store and the stabs reader on input built to make them
// repeat work: many files in one unit, a long run of SO entries, and a
// type string with many cross references.  Each must cost about as much
// as its input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/work_count.h"
#include "tests/tool/debuginfo_util.h"
#include "tool/debug_store_internal.h"
#include "tool/debug_read_stabs.h"

namespace {

// Each case is run at a size n and at 2n: it must cost about twice as much,
// not four times.

struct store {
  debug_handle *h = debug_new_handle();
  ~store() { debug_free_handle(h); }
};

TEST(DebugStoreScale, ManySourceFilesInOneUnit) {
  EXPECT_TRUE(work_grows_at_most(2.5, 5000, [](unsigned count) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < count; ++i) names.push_back("include/file" + std::to_string(i) + ".h");
    store s;
    ASSERT_TRUE(debug_set_filename(s.h, "main.c"));
    for (const std::string &name : names) ASSERT_TRUE(debug_start_source(s.h, name.c_str()));
    // Going back to a file already seen finds it.
    ASSERT_TRUE(debug_start_source(s.h, names[7].c_str()));
    EXPECT_EQ(s.h->current_file->filename, names[7]);
    ASSERT_TRUE(debug_start_source(s.h, "main.c"));
    EXPECT_EQ(s.h->current_file, s.h->units->files);
    unsigned files = 0;
    for (debug_file *f = s.h->units->files; f; f = f->next) ++files;
    EXPECT_EQ(files, count + 1);

    // A new unit starts with a list of its own.
    ASSERT_TRUE(debug_set_filename(s.h, "other.c"));
    ASSERT_TRUE(debug_start_source(s.h, names[7].c_str()));
    EXPECT_NE(s.h->current_file, s.h->units->files);
    EXPECT_EQ(s.h->current_unit->files->next, s.h->current_file);
  }));
}

TEST(StabsReaderScale, ALongRunOfSourceEntries) {
  // SO entries of one value join into the unit's name; the store must not
  // keep a copy of every step on the way.
  const unsigned count = 3000;
  const std::string piece(100, 'd');
  store s;
  stabs_state *state = stabs_begin(s.h, nullptr, true, nullptr, 0);
  for (unsigned i = 0; i < count; ++i)
    ASSERT_TRUE(stabs_parse_entry(s.h, state, STAB_SO, 0, 0x100, piece.c_str()));
  ASSERT_TRUE(stabs_parse_entry(s.h, state, STAB_LSYM, 0, 0, "int:t1=r1;-2147483648;2147483647;"));
  ASSERT_TRUE(stabs_finish(s.h, state));
  stabs_free(state);
  ASSERT_NE(s.h->units, nullptr);
  EXPECT_EQ(std::string(s.h->units->files->filename).size(), count * piece.size());
  EXPECT_LT(s.h->arena_bytes, 16 * count * piece.size());
}

TEST(StabsReaderScale, ManyCrossReferencesInOneString) {
  EXPECT_TRUE(work_grows_at_most(2.5, 3000, [](unsigned fields) {
    std::string text = "big:T1=s4";
    for (unsigned i = 0; i < fields; ++i) text += "f" + std::to_string(i) + ":xsother:,0,32;";
    text += ";";
    store s;
    stabs_state *state = stabs_begin(s.h, nullptr, true, nullptr, 0);
    ASSERT_TRUE(stabs_parse_entry(s.h, state, STAB_SO, 0, 0, "a.c"));
    ASSERT_TRUE(stabs_parse_entry(s.h, state, STAB_LSYM, 0, 0, text.c_str()));
    // A template name with "::" inside its brackets still ends at the colon
    // after the closing bracket.
    ASSERT_TRUE(stabs_parse_entry(s.h, state, STAB_LSYM, 0, 0, "p:2=*xsA<B::C>:"));
    ASSERT_TRUE(stabs_finish(s.h, state));
    stabs_free(state);
    EXPECT_NE(s.h->tags.find("A<B::C>"), s.h->tags.end());
    EXPECT_NE(s.h->tags.find("other"), s.h->tags.end());
  }));
}

}  // namespace

namespace {

TEST(DebugWriteScale, ManyDefinitionsAlikeButForTheirMembersTypes) {
  // Definitions of one tag and one layout whose member types differ: each
  // is compared with those before it for a class id, but the comparisons
  // of a whole walk stay bounded.
  EXPECT_TRUE(work_grows_at_most(2.5, 1000, [](unsigned count) {
    std::vector<std::string> strings = {"int:t1=r1;-2147483648;2147483647;"};
    for (unsigned i = 0; i < count; ++i)
      strings.push_back("s:T" + std::to_string(i + 2) + "=s4a:" + std::to_string(i + 2 + count) +
                        "=r1;0;" + std::to_string(i + 1000) + ";,0,32;;");
    stabs_result r = run_stabs(unit_of(strings));
    EXPECT_TRUE(r.parsed);
    EXPECT_TRUE(r.printed);
    EXPECT_NE(r.out.find("struct s { /* size 4 id 1 */"), std::string::npos);
    EXPECT_NE(r.out.find("struct s { /* size 4 id " + std::to_string(count) + " */"),
              std::string::npos);
  }));
}

}  // namespace

namespace {

TEST(DebugPrintScale, AClassWithManyBasesAfterManyFields) {
  // The walk gives a class's fields before its bases; placing each base in
  // front of the fields already printed must not move them every time.
  EXPECT_TRUE(work_grows_at_most(2.5, 2000, [](unsigned n) {
    const unsigned bases = n, fields = n;
    std::string text = "c:T2=s4!" + std::to_string(bases) + ",";
    for (unsigned i = 0; i < bases; ++i) text += "020,3;";
    for (unsigned i = 0; i < fields; ++i) text += "f" + std::to_string(i) + ":1,0,32;";
    text += ";";
    stabs_result r =
        run_stabs(unit_of({"int:t1=r1;-2147483648;2147483647;", "b:T3=s4x:1,0,32;;", text}));
    EXPECT_TRUE(r.printed);
    std::string head = "class c : public struct b /* id 1 */";
    for (unsigned i = 1; i < bases; ++i) head += ", public struct b /* id 1 */";
    head += " { /* size 4 id 2 */\n";
    EXPECT_NE(r.out.find(head), std::string::npos);
    EXPECT_NE(
        r.out.find("  int f" + std::to_string(fields - 1) + "; /* bitsize 32, bitpos 0 */\n};"),
        std::string::npos);
  }));
}

}  // namespace
