// The stabs source-line lookup on handles whose ".stab" and ".stabstr"
// sections the tests write entry by entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kob/stabs_lines.h"
#include "kob/targets.h"
#include "tests/common/test_util.h"
#include "tests/common/work_count.h"
#include "tests/kob/lookup_test_util.h"

namespace {

using lookup_test::byte_writer;
using lookup_test::diagnostics_catcher;

// Writes stabs tables in memory, puts them into a test object and checks which file, function and
// line the lookup answers for an offset in .text. A stab_writer collects 12-byte entries and their
// strings; a stabs_object closes the writer's last unit, turns its bytes into the .stab and
// .stabstr sections and carries the lookup's state from one query to the next. Because of that
// kept state, the order of the queries in a test is part of what it checks. The relocation tests
// fill the shared list stab_relocs before they query, since the test target hands out pointers
// into it.
enum : uint8_t {
  N_UNDF = 0x00,
  N_FUN = 0x24,
  N_SLINE = 0x44,
  N_DSLINE = 0x46,
  N_BSLINE = 0x48,
  N_LSYM = 0x80,
  N_SO = 0x64,
  N_SOL = 0x84,
};

// Writes stab entries and their strings; strings are counted from the
// start of the current unit's part of ".stabstr".
struct stab_writer {
  byte_writer stabs;
  // Starts with one zero byte, so that offset 0 is the empty name, which is what string() returns
  // for "".
  std::string strings = std::string(1, '\0');
  size_t unit_base = 0;
  // Offset in `stabs` of the header still waiting for its value; SIZE_MAX when none is open.
  size_t unit_header = SIZE_MAX;

  // Appends the name with its closing zero and returns its offset from unit_base, not from the
  // start of the table. Equal names are not shared: each call with a non-empty name adds a copy.
  uint32_t string(const std::string &s) {
    if (s.empty()) return 0;
    uint32_t at = uint32_t(strings.size() - unit_base);
    strings += s;
    strings += '\0';
    return at;
  }
  // The fields take 4 + 1 + 1 + 2 + 4 = 12 bytes, with the value at byte 8; finish() and FUN_VALUE
  // rely on this layout. The tests for corrupt tables call it directly to store offsets that
  // string() would not give.
  stab_writer &raw(uint32_t strx, uint8_t type, unsigned desc, uint32_t value) {
    stabs.u32(strx).u8(type).u8(0).u16(desc).u32(value);
    return *this;
  }
  stab_writer &entry(uint8_t type, const std::string &name, unsigned desc, uint32_t value) {
    return raw(string(name), type, desc, value);
  }
  stab_writer &so(const std::string &name, uint32_t value) { return entry(N_SO, name, 0, value); }
  stab_writer &fun(const std::string &name, uint32_t value) { return entry(N_FUN, name, 0, value); }
  stab_writer &sline(unsigned line, uint32_t value) { return entry(N_SLINE, "", line, value); }
  stab_writer &sol(const std::string &name, uint32_t value) { return entry(N_SOL, name, 0, value); }
  // A unit header; its value (the size of the unit's strings) is filled in
  // by the next header or by finish().
  stab_writer &unit() {
    // Must come before unit_base moves: the size of the previous unit is counted from its own
    // base.
    finish();
    // For example, a first unit with the names "a.c" and "f:F1" fills 1 + 4 + 5 = 10 bytes, so the
    // next unit gets base 10 and its own zero byte there, and its first name again has offset 1.
    if (strings.size() > 1) {  // the first unit starts with the table
      unit_base = strings.size();
      strings += '\0';
    }
    unit_header = stabs.size();
    return raw(0, N_UNDF, 0, 0);
  }
  // Clearing unit_header makes a second call do nothing, so one writer can be given to several
  // stabs_objects, and a table without unit() is left as it is.
  void finish() {
    if (unit_header != SIZE_MAX) stabs.put32(unit_header + 8, uint32_t(strings.size() - unit_base));
    unit_header = SIZE_MAX;
  }
};

// ---- a target that hands out test relocations for ".stab" -----------------

reloc_howto make_howto(const char *name, int32_t size, bool pc_relative, kob_vma mask) {
  reloc_howto h{};
  h.name = name;
  h.size = size;
  h.bit_size = size == 2 ? 32 : 0;
  h.pc_relative = pc_relative;
  // A zero mask means that no bits are patched, so there is no overflow to check either.
  h.overflow_check = mask ? OVERFLOW_BITFIELD : OVERFLOW_DONT;
  // The value already in the field counts as part of the sum; the relocation tests keep the
  // function's offset 0x14 there.
  h.addend_in_field = true;
  h.source_mask = h.field_mask = mask;
  return h;
}
const reloc_howto howto_32 = make_howto("32", 2, false, 0xffffffff);
const reloc_howto howto_disp32 = make_howto("DISP32", 2, true, 0xffffffff);
const reloc_howto howto_none = make_howto("NONE", 3, false, 0);

// The relocations the test target hands out for ".stab".
std::vector<kob_reloc> stab_relocs;

// Sized at four bytes per slot, as COFF does, whatever a pointer's size.
int32_t test_reloc_table_size(kob *, kob_section *section) {
  // strcmp is nonzero for sections other than ".stab", which get the one slot for the closing
  // null. Two relocations for ".stab" give 4 * 3 = 12.
  return strcmp(section->name, ".stab") ? 4 : int32_t(4 * (stab_relocs.size() + 1));
}
int32_t test_read_relocs(kob *, kob_section *section, kob_reloc **out, kob_symbol **) {
  if (strcmp(section->name, ".stab")) {
    out[0] = nullptr;
    return 0;
  }
  // The pointers lead into the vector itself, so they hold only until stab_relocs is next changed.
  // `out` needs one slot more than there are relocations, for the null that ends the list.
  for (size_t i = 0; i < stab_relocs.size(); i++) out[i] = &stab_relocs[i];
  out[stab_relocs.size()] = nullptr;
  return int32_t(stab_relocs.size());
}

// A copy of the m68k COFF target with just the two relocation hooks replaced. It is built on the
// first call, which avoids depending on the order in which globals of different source files are
// initialised, and being static it outlives the handles that point to it.
const kob_target &reloc_test_target() {
  static const kob_target target = [] {
    kob_target t = coff_m68k_vec;
    t.reloc_table_size = test_reloc_table_size;
    t.read_relocs = test_read_relocs;
    return t;
  }();
  return target;
}

std::vector<uint8_t> bytes_of(const std::string &s) { return {s.begin(), s.end()}; }

// One lookup's results, with the names copied into strings so that they can be compared after
// later queries or after the handle is closed.
struct answer {
  bool ok = false;
  bool found = false;
  std::string file, function;
  unsigned line = 0;
};

// Makes a null name visible and comparable: the tables of expectations write "<null>" where the
// lookup must leave the function unset.
std::string text_or_null(const char *s) { return s ? s : "<null>"; }

// A relocatable object "prog.o" with .text at `text_vma` and the stabs of
// the writer.
class stabs_object {
 public:
  // Takes the writer by plain reference because finish() fills in the size of its last unit, which
  // must happen before the bytes are copied into the sections.
  explicit stabs_object(stab_writer &w, kob_vma text_vma = 0) {
    w.finish();
    handle_ = test_object("prog.o");
    handle_->target = &reloc_test_target();
    // .text holds just 16 bytes although the tests ask for offsets such as 0x12e: the expected
    // answers come from the addresses in the stabs, not from the section's contents.
    text_ = test_section(handle_, ".text", SEC_CODE | SEC_ALLOC | SEC_LOAD, text_vma,
                         std::vector<uint8_t>(16, 0));
    stab_ = test_section(handle_, ".stab", SEC_DEBUGGING, 0, w.stabs.bytes);
    test_section(handle_, ".stabstr", SEC_DEBUGGING, 0, bytes_of(w.strings));
  }
  ~stabs_object() { kob_close(handle_); }
  // The destructor closes the handle, so a copy would close it a second time.
  stabs_object(const stabs_object &) = delete;
  stabs_object &operator=(const stabs_object &) = delete;

  // Passes the same state_ to each lookup, so the first call builds the table and later ones use
  // what it kept. `symbols` matters only to the tests that relocate ".stab".
  answer at(kob_vma offset, kob_symbol **symbols = nullptr) {
    answer a;
    const char *file = nullptr, *function = nullptr;
    a.ok = kob_stabs_find_source_line(handle_, symbols, text_, offset, &a.found, &file, &function,
                                      &a.line, &state_);
    a.file = text_or_null(file);
    a.function = text_or_null(function);
    return a;
  }
  // Gives the lookup's own pointer instead of a copy, for tests that check whether the name stays
  // at one address. It shares state_ with at().
  const char *file_pointer_at(kob_vma offset) {
    bool found;
    const char *file = nullptr, *function = nullptr;
    unsigned line;
    kob_stabs_find_source_line(handle_, nullptr, text_, offset, &found, &file, &function, &line,
                               &state_);
    return file;
  }

  kob *handle() { return handle_; }
  kob_section *text() { return text_; }
  kob_section *stab() { return stab_; }
  kob_stabs_info *state() { return state_; }
  // Makes the next query start from a null state, as the very first one does.
  void forget_state() { state_ = nullptr; }

 private:
  kob *handle_;
  kob_section *text_;
  kob_section *stab_;
  kob_stabs_info *state_ = nullptr;
};

struct expectation {
  kob_vma offset;
  bool found;
  const char *file;
  const char *function;
  unsigned line;
};

// Runs the whole table on one object, so each query meets the state left by those before it. That
// is why some tables go backwards or ask an offset twice.
void expect_answers(stabs_object &object, const std::vector<expectation> &table) {
  for (const expectation &e : table) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << e.offset);
    answer a = object.at(e.offset);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.found, e.found);
    EXPECT_EQ(a.file, e.file);
    EXPECT_EQ(a.function, e.function);
    EXPECT_EQ(a.line, e.line);
  }
}

// The usual layout: a directory and a file, a function with lines relative
// to its start, then the end of the file.
stab_writer one_function_file() {
  stab_writer w;
  w.unit();
  w.so("/src/", 0x100).so("a.c", 0x100);
  w.entry(N_LSYM, "int:t1=r1;0;-1;", 0, 0);
  // Line values count from the function: 3, 5 and 6 start at 0x100, 0x108 and 0x110. An offset
  // gets the last line that starts at or before it, so 0x10a gives 5 and 0x11f, the last byte
  // before `other`, still gives 6.
  w.fun("main:F1", 0x100).sline(3, 0).sline(5, 8).sline(6, 0x10);
  w.fun("other:f1", 0x120).sline(9, 0).sline(10, 4);
  w.so("", 0x130);
  return w;
}

TEST(StabsLookup, FunctionLinesRelativeToTheFunctionStart) {
  stab_writer w = one_function_file();
  stabs_object object(w);
  expect_answers(object, {
                             {0x10a, true, "/src/a.c", "main", 5},
                             {0x104, true, "/src/a.c", "main", 3},
                             {0x100, true, "/src/a.c", "main", 3},
                             {0x108, true, "/src/a.c", "main", 5},
                             {0x11f, true, "/src/a.c", "main", 6},
                             {0x120, true, "/src/a.c", "other", 9},
                             {0x12e, true, "/src/a.c", "other", 10},
                             // Before the first function the answer stays the
                             // handle's own file name.
                             {0xff, false, "prog.o", "<null>", 0},
                             {0x0, false, "prog.o", "<null>", 0},
                         });
}

TEST(StabsLookup, LayoutOfACompiler) {
  // The order a C compiler writes: an inline function from a header first,
  // each function's SOL switch right after its FUN, an empty FUN closing
  // each function, and the source's end.
  stab_writer w;
  w.so("/tmp/w/", 0).so("a.c", 0).entry(0x3c, "gcc2_compiled.", 0, 0);
  w.fun("g:f(0,1)=r(0,1);-2147483648;2147483647;", 0x0).entry(N_LSYM, "int:t(0,1)", 0, 0);
  w.entry(0xa0, "v:p(0,1)", 1, uint32_t(-4)).sol("inc.h", 0x0);
  // The value of the empty FUN is the function's length, not an address. The one that closes main
  // below also says 0x10, which is where f starts; taken as a function start, it would compete
  // with f.
  w.sline(2, 0).sline(3, 4).sline(4, 0xc).fun("", 0x10);
  w.fun("f:F(0,1)", 0x10).entry(0xa0, "x:p(0,1)", 2, uint32_t(-20)).sol("a.c", 0x10);
  w.sline(3, 0).sline(4, 6).sline(5, 0xe).entry(N_LSYM, "y:(0,1)", 4, uint32_t(-4));
  w.entry(0xc0, "", 0, 0).entry(0xe0, "", 0, 0x20).fun("", 0x20);
  w.fun("main:F(0,1)", 0x30).sline(8, 0).sline(9, 4).sline(10, 0xa).fun("", 0x10);
  w.so("", 0x40);
  stabs_object object(w);
  expect_answers(object, {
                             {0x00, true, "/tmp/w/inc.h", "g", 2},
                             {0x0e, true, "/tmp/w/inc.h", "g", 4},
                             {0x10, true, "/tmp/w/a.c", "f", 3},
                             {0x1e, true, "/tmp/w/a.c", "f", 5},
                             {0x2c, true, "/tmp/w/a.c", "f", 5},
                             {0x34, true, "/tmp/w/a.c", "main", 9},
                             {0x3c, true, "/tmp/w/a.c", "main", 10},
                             {0x02, true, "/tmp/w/inc.h", "g", 2},
                         });
}

TEST(StabsLookup, CachedAnswersMatchFreshOnes) {
  // The one-entry cache must never change an answer: every address asked
  // after another must give what a fresh state gives.
  stab_writer w = one_function_file();
  stabs_object object(w);
  std::vector<kob_vma> order;
  // 32 addresses, from before the first function at 0x100 to past the end of the source at 0x130,
  // so that found and not-found answers follow each other.
  for (kob_vma a = 0xf8; a < 0x138; a += 2) order.push_back(a);
  std::vector<kob_vma> shuffled = order;
  std::mt19937 random(5);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::vector<kob_vma> walk = order;
  // Upwards, then downwards, then in a mixed order: 96 queries on one object. The fixed seed
  // repeats the same mixture on each run.
  walk.insert(walk.end(), order.rbegin(), order.rend());
  walk.insert(walk.end(), shuffled.begin(), shuffled.end());
  for (kob_vma a : walk) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << a);
    answer cached = object.at(a);
    // A new object has a null state, so its answer cannot come from an earlier query. The writer
    // can be used again because finish() has nothing left to fill in.
    stabs_object fresh_object(w);
    answer fresh = fresh_object.at(a);
    EXPECT_EQ(cached.found, fresh.found);
    EXPECT_EQ(cached.file, fresh.file);
    EXPECT_EQ(cached.function, fresh.function);
    EXPECT_EQ(cached.line, fresh.line);
  }
}

TEST(StabsLookup, JoinedNamesStayValidAndAreMadeOnce) {
  // Callers keep the answered file name, so it must neither move nor change
  // when later answers name other files.
  stab_writer w;
  w.so("/src/", 0x100).so("a.c", 0x100).fun("f:F1", 0x100).sline(1, 0).so("", 0x110);
  w.so("/lib/", 0x200).so("b.c", 0x200).fun("g:F1", 0x200).sline(2, 0).so("", 0x210);
  stabs_object object(w);
  const char *first = object.file_pointer_at(0x100);
  ASSERT_STREQ(first, "/src/a.c");
  const char *second = object.file_pointer_at(0x200);
  ASSERT_STREQ(second, "/lib/b.c");
  EXPECT_STREQ(first, "/src/a.c");
  // EXPECT_EQ on two char pointers compares addresses, not text. The query for /lib/b.c came in
  // between, so the joined name must have been kept beyond the latest answer.
  EXPECT_EQ(object.file_pointer_at(0x104), first);
  EXPECT_EQ(object.file_pointer_at(0x204), second);
}

TEST(StabsLookup, AbsoluteFileNamesIgnoreTheDirectory) {
  stab_writer w;
  // A drive letter, a leading slash and a leading backslash each count as absolute; joining would
  // give names such as "/src//abs/b.c".
  w.so("/src/", 0x100).so("C:\\work\\a.c", 0x100).fun("f:F1", 0x100).sline(1, 0).so("", 0x110);
  w.so("/src/", 0x200).so("/abs/b.c", 0x200).fun("g:F1", 0x200).sline(2, 0).so("", 0x210);
  w.so("\\dos\\c.c", 0x300).fun("h:F1", 0x300).sline(3, 0).so("", 0x310);
  stabs_object object(w);
  expect_answers(object, {
                             {0x100, true, "C:\\work\\a.c", "f", 1},
                             {0x200, true, "/abs/b.c", "g", 2},
                             {0x300, true, "\\dos\\c.c", "h", 3},
                         });
}

TEST(StabsLookup, IncludedFileSwitchesTheAnsweredFile) {
  stab_writer w;
  w.so("/src/", 0x200).so("a.c", 0x200);
  w.fun("f:F1", 0x200).sline(10, 0).sol("inc.h", 0x208).sline(20, 0x10).sol("/src/a.c", 0x218);
  w.sline(11, 0x18).so("", 0x220);
  stabs_object object(w);
  expect_answers(object, {
                             {0x204, true, "/src/a.c", "f", 10},
                             // The include file starts at 0x208; its first line
                             // entry is only at 0x210.
                             {0x20c, true, "/src/inc.h", "f", 0},
                             {0x210, true, "/src/inc.h", "f", 20},
                             {0x21a, true, "/src/a.c", "f", 11},
                             {0x204, true, "/src/a.c", "f", 10},
                         });
}

TEST(StabsLookup, FilesWithoutFunctionsStartAtTheirSourceEntry) {
  // Assembler sources: no functions, line addresses are absolute.
  stab_writer w;
  w.so("start.s", 0x400).sline(7, 0x400).sline(8, 0x404).so("", 0x410);
  w.so("/src/", 0x500).so("b.c", 0x500).fun("g:F1", 0x500).sline(2, 0).so("", 0x510);
  // No closing SO follows, so the last source must be found although the table simply ends.
  w.so("end.s", 0x600).sline(1, 0x600);
  stabs_object object(w);
  expect_answers(object, {
                             {0x3ff, false, "prog.o", "<null>", 0},
                             {0x402, true, "start.s", "<null>", 7},
                             {0x406, true, "start.s", "<null>", 8},
                             {0x500, true, "/src/b.c", "g", 2},
                             {0x602, true, "end.s", "<null>", 1},
                         });
}

TEST(StabsLookup, UnitsCountStringsFromTheirOwnPart) {
  stab_writer w;
  // Both units' names have the offsets 1 and 5. If the second unit's base were not added, 0x204
  // would answer "a.c" and "f".
  w.unit().so("a.c", 0x100).fun("f:F1", 0x100).sline(4, 0).so("", 0x110);
  w.unit().so("b.c", 0x200).fun("g:F1", 0x200).sline(6, 2).so("", 0x210);
  stabs_object object(w);
  expect_answers(object, {
                             {0x100, true, "a.c", "f", 4},
                             {0x204, true, "b.c", "g", 6},
                         });
}

TEST(StabsLookup, AllLineEntryKinds) {
  stab_writer w;
  // The lines start at 0x100, 0x104 and 0x108, each with another entry type. If one type were
  // passed over, its offset would answer the line before: 0x106 would give 1 instead of 2.
  w.so("a.c", 0x100).fun("f:F1", 0x100).sline(1, 0).entry(N_DSLINE, "", 2, 4);
  w.entry(N_BSLINE, "", 3, 8).so("", 0x110);
  stabs_object object(w);
  expect_answers(object, {
                             {0x102, true, "a.c", "f", 1},
                             {0x106, true, "a.c", "f", 2},
                             {0x10c, true, "a.c", "f", 3},
                         });
}

TEST(StabsLookup, SectionAddressIsAdded) {
  stab_writer w;
  w.so("a.c", 0x1100).fun("f:F1", 0x1100).sline(1, 0).sline(2, 6).so("", 0x1110);
  stabs_object object(w, 0x1000);
  expect_answers(object, {
                             {0x106, true, "a.c", "f", 2},
                             {0x0ff, false, "prog.o", "<null>", 0},
                         });
}

TEST(StabsLookup, MissingSectionsAnswerNotFound) {
  kob *handle = test_object("prog.o");
  handle->target = &reloc_test_target();
  kob_section *text = test_section(handle, ".text", SEC_CODE, 0, std::vector<uint8_t>(16, 0));
  stab_writer w = one_function_file();
  test_section(handle, ".stab", SEC_DEBUGGING, 0, w.stabs.bytes);  // no ".stabstr"
  kob_stabs_info *state = nullptr;
  // The second round runs with the state that the first one left, which must be set even though
  // there was nothing to find.
  for (int i = 0; i < 2; i++) {
    // The results start with wrong values, so the checks below show that the lookup itself resets
    // them.
    bool found = true;
    const char *file = nullptr, *function = "x";
    unsigned line = 9;
    EXPECT_TRUE(kob_stabs_find_source_line(handle, nullptr, text, 0x104, &found, &file, &function,
                                           &line, &state));
    EXPECT_FALSE(found);
    EXPECT_STREQ(file, "prog.o");
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(line, 0u);
    EXPECT_NE(state, nullptr);
  }
  kob_close(handle);
}

TEST(StabsLookup, EmptyTableIsBuiltOnce) {
  stab_writer w;
  // A line with neither a source nor a function before it gives the lookup nothing to answer with.
  w.unit().entry(N_LSYM, "int:t1=r1;0;-1;", 0, 0).sline(3, 0x10);
  stabs_object object(w);
  EXPECT_FALSE(object.at(0x10).found);
  kob_stabs_info *state = object.state();
  ASSERT_NE(state, nullptr);
  // A table read again would now find a function; the kept state must not.
  stab_writer full = one_function_file();
  // No stabs_object takes this writer, so the size of its unit has to be filled in here.
  full.finish();
  object.stab()->contents = static_cast<uint8_t *>(kob_alloc(object.handle(), full.stabs.size()));
  memcpy(object.stab()->contents, full.stabs.bytes.data(), full.stabs.size());
  object.stab()->size = kob_size(full.stabs.size());
  answer again = object.at(0x104);
  EXPECT_TRUE(again.ok);
  EXPECT_FALSE(again.found);
  EXPECT_EQ(object.state(), state);
}

// ---- relocations of ".stab" ------------------------------------------------

class StabsRelocations : public testing::Test {
 protected:
  // In a relocatable object the function's stab holds its offset in .text
  // (0x14); the relocation adds the address of .text's symbol.
  void SetUp() override {
    w.so("a.c", 0).fun("f:F1", 0x14).sline(4, 0).sline(5, 6).so("", 0x30);
    w.finish();
    // .text lies at 0x1000, so that a relocation which leaves out the section's address gives a
    // wrong answer.
    object = std::make_unique<stabs_object>(w, 0x1000);
    object->stab()->flags |= SEC_RELOC;
    text_symbol = {object->handle(), ".text", 0, SYM_SECTION, object->text(), {nullptr}};
    symbols[0] = &text_symbol;
    symbols[1] = nullptr;
  }
  // The list is global but its entries point to this fixture's symbols; left in place, they would
  // dangle once the test ends.
  void TearDown() override { stab_relocs.clear(); }
  void relocate(const reloc_howto *howto, kob_size address, kob_vma addend = 0) {
    stab_relocs.push_back({&symbols[0], address, addend, howto});
  }
  // The FUN entry is the second one, after the SO, and its value lies 8 bytes in: byte 20.
  static constexpr kob_size FUN_VALUE = 1 * 12 + 8;  // the value field of the FUN entry

  stab_writer w;
  std::unique_ptr<stabs_object> object;
  kob_symbol text_symbol;
  kob_symbol *symbols[2];
};

TEST_F(StabsRelocations, FunctionAddressesAreRelocated) {
  relocate(&howto_32, FUN_VALUE, 0x10);
  relocate(&howto_none, 0);  // relocations that patch nothing are skipped
  diagnostics_catcher catcher;
  // 0x14 + .text's address 0x1000 + the symbol's value 0 + the addend 0x10.
  answer a = object->at(0x24 + 6, symbols);
  EXPECT_TRUE(a.ok);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.function, "f");
  EXPECT_EQ(a.line, 5u);
  EXPECT_FALSE(object->at(0x23, symbols).found);
  EXPECT_EQ(catcher.all(), "");
}

TEST_F(StabsRelocations, UnsupportedRelocationsFailEveryQuery) {
  struct bad_case {
    const char *what;
    const reloc_howto *howto;
    kob_size address;
  };
  // The table has five entries, 60 bytes. A four-byte field at 58 would need bytes 58 to 61, so it
  // begins inside and ends outside; one at 160 lies wholly outside.
  const bad_case cases[] = {
      {"pc-relative", &howto_disp32, FUN_VALUE},
      {"field ends past the section", &howto_32, kob_size(5 * 12 - 2)},
      {"field starts past the section", &howto_32, kob_size(5 * 12 + 100)},
  };
  for (const bad_case &c : cases) {
    SCOPED_TRACE(c.what);
    stab_relocs.clear();
    relocate(c.howto, c.address);
    object->forget_state();
    for (int i = 0; i < 2; i++) {
      // A new catcher and a cleared error in each round show that the second query reports the
      // failure anew instead of repeating an old result.
      diagnostics_catcher catcher;
      kob_set_error(KOB_ERR_NONE);
      answer a = object->at(0x24, symbols);
      EXPECT_FALSE(a.ok);
      EXPECT_FALSE(a.found);
      EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_OPERATION);
      EXPECT_EQ(catcher.all(), "Unsupported .stab relocation\n");
      EXPECT_EQ(object->state(), nullptr);  // nothing kept: the next query tries again
    }
  }
}

// ---- hostile tables ----------------------------------------------------------

TEST(StabsLookup, CorruptTablesGiveNoAnswerButNeverFail) {
  struct corrupt_case {
    const char *what;
    stab_writer w;
    std::vector<expectation> expected;
  };
  std::vector<corrupt_case> cases;
  {
    corrupt_case c{"partial last entry", one_function_file(), {}};
    // Leaves 7 of the 12 bytes of the closing SO. The fragment must be ignored while the entries
    // before it still answer.
    c.w.stabs.bytes.resize(c.w.stabs.size() - 5);
    c.expected = {{0x10a, true, "/src/a.c", "main", 5}};
    cases.push_back(std::move(c));
  }
  {
    corrupt_case c{"string offsets past the string table", {}, {}};
    c.w.raw(0xfffffff0, N_SO, 0, 0x100).raw(0x7fffffff, N_FUN, 0, 0x100).sline(1, 0);
    c.w.so("b.c", 0x200).raw(1u << 20, N_SOL, 0, 0x200).fun("g:F1", 0x200).sline(2, 0);
    c.expected = {{0x100, false, "prog.o", "<null>", 0}, {0x200, true, "", "g", 2}};
    cases.push_back(std::move(c));
  }
  {
    corrupt_case c{"unit string size past the string table", {}, {}};
    // raw() writes the header, so finish() does not correct its size. The names of both units are
    // counted from the start of the table, and the second answer shows that an impossible size
    // must not move the base on.
    c.w.raw(0, N_UNDF, 0, 0x7fffffff).so("a.c", 0x100).fun("f:F1", 0x100).sline(3, 0);
    c.w.raw(0, N_UNDF, 0, 4).so("a.c", 0x200).fun("g:F1", 0x200).sline(4, 0);
    c.expected = {{0x100, true, "a.c", "f", 3}, {0x200, true, "a.c", "g", 4}};
    cases.push_back(std::move(c));
  }
  {
    corrupt_case c{"lines before any function and a trailing lone SO", {}, {}};
    // The lines have no source or function and are not found, while the SO at the end answers with
    // its own name, though no file name follows it.
    c.w.sline(1, 0x10).sline(2, 0x20).so("dir/", 0x300);
    c.expected = {{0x10, false, "prog.o", "<null>", 0}, {0x300, true, "dir/", "<null>", 0}};
    cases.push_back(std::move(c));
  }
  {
    corrupt_case c{"empty .stab", {}, {{0, false, "prog.o", "<null>", 0}}};
    cases.push_back(std::move(c));
  }
  {
    corrupt_case c{"functions out of order", {}, {}};
    // `late` comes first in the table but higher in memory, so the functions have to be found by
    // address and not by their order in the table.
    c.w.so("a.c", 0).fun("late:F1", 0x300).sline(3, 0).fun("early:F1", 0x100).sline(1, 0);
    c.w.so("", 0x400);
    c.expected = {{0x100, true, "a.c", "early", 1}, {0x304, true, "a.c", "late", 3}};
    cases.push_back(std::move(c));
  }
  for (corrupt_case &c : cases) {
    SCOPED_TRACE(c.what);
    stabs_object object(c.w);
    expect_answers(object, c.expected);
  }
}

TEST(StabsLookup, SectionsReadFromTheFile) {
  // The copies come from the file; a size the file cannot hold is refused
  // before anything is allocated for it.
  stab_writer w = one_function_file();
  // The bytes go straight to a file here, so the unit's size must be in place before they are
  // copied.
  w.finish();
  scratch_dir dir;
  std::vector<uint8_t> bytes = w.stabs.bytes;
  bytes.insert(bytes.end(), w.strings.begin(), w.strings.end());
  std::string path = dir.write("prog.o", bytes);
  // The first size is the true one, with the strings following right after it in the file; the
  // second is far larger than the file.
  for (kob_size stab_size : {kob_size(w.stabs.size()), kob_size(0xfffffff0)}) {
    SCOPED_TRACE(stab_size);
    kob *handle = lookup_test::file_object(path.c_str());
    ASSERT_NE(handle, nullptr);
    kob_section *text = kob_make_section_with_flags(handle, ".text", SEC_CODE);
    lookup_test::file_section(handle, ".stab", 0, stab_size);
    lookup_test::file_section(handle, ".stabstr", kob_file_pos(w.stabs.size()),
                              kob_size(w.strings.size()));
    kob_stabs_info *state = nullptr;
    bool found = false;
    const char *file, *function;
    unsigned line;
    kob_set_error(KOB_ERR_NONE);
    bool ok = kob_stabs_find_source_line(handle, nullptr, text, 0x10a, &found, &file, &function,
                                         &line, &state);
    if (stab_size == w.stabs.size()) {
      EXPECT_TRUE(ok);
      EXPECT_TRUE(found);
      EXPECT_STREQ(file, "/src/a.c");
      EXPECT_STREQ(function, "main");
      EXPECT_EQ(line, 5u);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_FALSE(found);
      EXPECT_EQ(kob_get_error(), KOB_ERR_FILE_TRUNCATED);
      EXPECT_EQ(state, nullptr);
    }
    kob_close(handle);
  }
}

TEST(StabsLookup, RandomTablesStayInBounds) {
  // Random entries of the interesting types with random string offsets;
  // run under the sanitizers this catches any read outside the copies.
  std::mt19937 random(1234);
  const uint8_t types[] = {N_UNDF, N_FUN, N_SLINE, N_DSLINE, N_BSLINE, N_SO, N_SOL, N_LSYM};
  for (int round = 0; round < 200; round++) {
    stab_writer w;
    int entries = int(random() % 40);
    for (int i = 0; i < entries; i++) {
      // Two out of three names are real; the others get any 32-bit offset, mostly far outside the
      // table.
      uint32_t strx = random() % 3 ? w.string("n" + std::to_string(i) + ":F")
                                   : static_cast<uint32_t>(random());
      w.raw(strx, types[random() % 8], static_cast<unsigned>(random() % 50),
            static_cast<uint32_t>(random() % 0x200));
    }
    // A quarter of the rounds cut up to 11 bytes, leaving a partial last entry. The second
    // remainder matters for an empty table: there it gives 0, so the size cannot wrap below zero.
    if (random() % 4 == 0)
      w.stabs.bytes.resize(w.stabs.size() - random() % 12 % (w.stabs.size() + 1));
    stabs_object object(w);
    for (kob_vma a = 0; a < 0x200; a += 7) {
      answer x = object.at(a);
      // Only success is checked, since a random table has no known right answer.
      ASSERT_TRUE(x.ok);
    }
  }
}

TEST(StabsLookup, LargeTableAnswersQuickly) {
  // One query per instruction over many functions must not rescan the
  // table: twice the functions, twice the queries, about twice the work.
  EXPECT_TRUE(work_grows_at_most(2.5, 2000, [](unsigned functions) {
    stab_writer w;
    w.so("/src/", 0).so("big.c", 0);
    for (kob_vma f = 0; f < functions; f++) {
      w.fun("f" + std::to_string(f) + ":F1", f * 0x20);
      // Eight lines of four bytes fill the function's 0x20 bytes. The mask keeps the number within
      // the 16 bits of the entry's desc field.
      for (kob_vma l = 0; l < 8; l++) w.sline((f * 10 + l) & 0xffff, l * 4);
    }
    w.so("", functions * 0x20);
    stabs_object object(w);
    for (kob_vma a = 0; a < functions * 0x20; a += 2) {
      answer x = object.at(a);
      ASSERT_TRUE(x.found);
      ASSERT_EQ(x.line, ((a / 0x20) * 10 + (a % 0x20) / 4) & 0xffff);
    }
  }));
}

}  // namespace
