// The debugging-information store and its write walk, driven through the
// building operations; the walk is observed through a printer that records
// every callback.
#include <gtest/gtest.h>

#include <functional>

#include "tests/tool/debuginfo_util.h"
#include "tool/debug_store_internal.h"

namespace {
using lines = std::vector<std::string>;

// A handle released at the end of the test, with a few type shortcuts.
struct store {
  // Each test gets its own handle, so units, tags and ids start afresh. Types and fields are made
  // through the handle and the tests release nothing but the handle.
  debug_handle *h = debug_new_handle();
  ~store() { debug_free_handle(h); }
  // Four bytes and signed: the false argument is the unsigned flag, and the printer shows this
  // type as int32.
  debug_type *int_type() { return debug_make_int_type(h, 4, false); }
  // Builds the null-terminated array that the struct maker takes. The loop leaves the extra last
  // slot unwritten, so the terminator depends on debug_new_array handing back zeroed memory.
  debug_field **fields(std::vector<debug_field *> list) {
    debug_field **a = debug_new_array<debug_field *>(h, list.size() + 1);
    for (size_t i = 0; i < list.size(); ++i) a[i] = list[i];
    return a;
  }
  // struct <tag> { int <field>; } declared as a tag in the current file.
  debug_type *tagged_struct(const char *tag, const char *field) {
    // The single field starts at bit 0 and is 32 bits wide, which fills the 4 bytes given as the
    // struct's size.
    debug_type *s = debug_make_struct_type(
        h, true, 4, fields({debug_make_field(h, field, int_type(), 0, 32, DEBUG_VISIBILITY_PUBLIC)}));
    // Returns the tagged type and not the bare struct, so that tests can compare it with what
    // debug_find_tagged_type finds.
    return debug_tag_type(h, tag, s);
  }
};

// Returns what f writes to stderr. Googletest allows one stderr capture at a time, so calls must
// not be nested, and f hands back its own result through a variable captured by reference.
std::string captured(const std::function<void()> &f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}
}  // namespace

TEST(DebugStore, LinesAreKeptInChunksOfTenPerFile) {
  store s;
  ASSERT_TRUE(debug_set_filename(s.h, "a.c"));
  // Fifteen lines fill one chunk of ten and leave five in a second, which still has five free
  // slots when the file changes.
  for (unsigned i = 0; i < 15; ++i) ASSERT_TRUE(debug_record_line(s.h, i + 1, i * 2));
  ASSERT_TRUE(debug_start_source(s.h, "b.h"));
  ASSERT_TRUE(debug_record_line(s.h, 100, 40));
  ASSERT_TRUE(debug_start_source(s.h, "a.c"));
  ASSERT_TRUE(debug_record_line(s.h, 16, 42));
  std::vector<std::pair<std::string, unsigned>> chunks;
  // Reads the store's own structures, which is why the internal header is included. One
  // debug_set_filename call means the first unit holds all the lines.
  for (debug_line_chunk *c = s.h->units->lines; c; c = c->next) {
    // Unused slots hold DEBUG_ALL_ONES, so the count stops at the first of them. The size test
    // comes first, because a full chunk has no such marker and the index would run past the array.
    unsigned used = 0;
    while (used < DEBUG_LINE_CHUNK_SIZE && c->linenos[used] != DEBUG_ALL_ONES) ++used;
    chunks.emplace_back(c->file->filename, used);
  }
  // A change of file starts a new chunk even when the last has room.
  EXPECT_EQ(chunks, (std::vector<std::pair<std::string, unsigned>>{
                        {"a.c", 10}, {"a.c", 5}, {"b.h", 1}, {"a.c", 1}}));
}

TEST(DebugStore, TypeMakersAndTags) {
  store s;
  ASSERT_TRUE(debug_set_filename(s.h, "a.c"));
  debug_type *i = s.int_type();
  // Asking twice for a pointer to the same type gives the same object, so callers may compare
  // pointer types by address.
  EXPECT_EQ(debug_make_pointer_type(s.h, i), debug_make_pointer_type(s.h, i));
  // A missing component type yields null from the maker, so a failure in an inner type carries
  // through to the outer one.
  EXPECT_EQ(debug_make_pointer_type(s.h, nullptr), nullptr);
  EXPECT_EQ(debug_make_array_type(s.h, i, nullptr, 0, 1, false), nullptr);
  // Tagging i gives t; tagging t again with the same name returns t unchanged, whereas a second,
  // different tag is refused with a message and null.
  debug_type *t = debug_tag_type(s.h, "s", i);
  EXPECT_EQ(debug_tag_type(s.h, "s", t), t);
  debug_type *other = nullptr;
  EXPECT_EQ(captured([&] { other = debug_tag_type(s.h, "u", t); }),
            "debug_tag_type: extra tag attempted\n");
  EXPECT_EQ(other, nullptr);
  // Only a kind that can be declared by tag may be left undefined, and a pointer is not one.
  EXPECT_EQ(captured([&] { debug_make_undefined_type(s.h, "x", DEBUG_KIND_POINTER); }),
            "debug_make_undefined_type: unsupported kind\n");
  // The change is reported but still made: i goes from 4 bytes to 2, and the size read through the
  // tag t below is 2, since t refers to i and keeps no size of its own.
  EXPECT_EQ(captured([&] { debug_record_type_size(s.h, i, 2); }),
            "Warning: changing type size from 4 to 2\n");
  EXPECT_EQ(debug_get_type_size(s.h, t), 2u);
}

TEST(DebugStore, MisuseIsReported) {
  store s;
  // Pairs a call that must fail with the exact stderr text expected. Calls that return a pointer
  // are compared with nullptr, so that false means failure for both sorts.
  struct misuse {
    std::function<bool()> call;
    const char *message;
  };
  // These run while the store has no unit at all. The lambdas hold s by reference and are executed
  // in the loop below, so no unit may be opened before that loop ends.
  const misuse before_unit[] = {
      {[&] { return debug_start_source(s.h, "x.h"); }, "debug_start_source: no debug_set_filename call\n"},
      {[&] { return debug_record_function(s.h, "f", s.int_type(), true, 0); },
       "debug_record_function: no debug_set_filename call\n"},
      {[&] { return debug_record_line(s.h, 1, 0); }, "debug_record_line: no current unit\n"},
      {[&] { return debug_record_variable(s.h, "v", s.int_type(), DEBUG_VAR_GLOBAL, 0); },
       "debug_record_variable: no current file\n"},
      {[&] { return debug_name_type(s.h, "t", s.int_type()) != nullptr; },
       "debug_name_type: no current file\n"},
      {[&] { return debug_find_named_type(s.h, "t") != nullptr; },
       "debug_find_named_type: no current compilation unit\n"},
  };
  for (const misuse &m : before_unit) {
    // Starts as true so that the check below passes only if the call really returned false.
    bool ok = true;
    EXPECT_EQ(captured([&] { ok = m.call(); }), m.message);
    EXPECT_FALSE(ok) << m.message;
  }
  // Opening a unit moves the store to its next state: the calls below now fail for want of a
  // function or block, not of a file.
  ASSERT_TRUE(debug_set_filename(s.h, "a.c"));
  const misuse in_unit[] = {
      {[&] { return debug_record_parameter(s.h, "p", s.int_type(), DEBUG_PARM_STACK, 0); },
       "debug_record_parameter: no current function\n"},
      {[&] { return debug_end_function(s.h, 0); }, "debug_end_function: no current function\n"},
      {[&] { return debug_start_block(s.h, 0); }, "debug_start_block: no current block\n"},
      {[&] { return debug_start_common_block(s.h, "c"); },
       "debug_start_common_block: not implemented\n"},
      {[&] { return debug_end_common_block(s.h, "c"); }, "debug_end_common_block: not implemented\n"},
      {[&] { return debug_record_label(s.h, "l", s.int_type(), 0); },
       "debug_record_label: not implemented\n"},
      // Without a name or type the operations fail without a word.
      {[&] { return debug_record_variable(s.h, nullptr, s.int_type(), DEBUG_VAR_GLOBAL, 0); }, ""},
      {[&] { return debug_record_function(s.h, "f", nullptr, true, 0); }, ""},
  };
  for (const misuse &m : in_unit) {
    bool ok = true;
    EXPECT_EQ(captured([&] { ok = m.call(); }), m.message);
    EXPECT_FALSE(ok) << m.message;
  }
  // Recording a function also opens its top-level block, at 0x100. That block belongs to
  // debug_end_function, so debug_end_block refuses to close it.
  ASSERT_TRUE(debug_record_function(s.h, "f", s.int_type(), true, 0x100));
  bool ok = true;
  EXPECT_EQ(captured([&] { ok = debug_end_block(s.h, 0x110); }),
            "debug_end_block: attempt to close top level block\n");
  EXPECT_FALSE(ok);
  // With this inner block left open, the function can't be ended: the current block is no longer
  // the top-level one.
  ASSERT_TRUE(debug_start_block(s.h, 0x104));
  EXPECT_EQ(captured([&] { ok = debug_end_function(s.h, 0x120); }),
            "debug_end_function: some blocks were not closed\n");
  EXPECT_FALSE(ok);
}

TEST(DebugStore, QueriesFollowNamesTagsAndIndirections) {
  store s;
  ASSERT_TRUE(debug_set_filename(s.h, "a.c"));
  // Builds the chain ind -> slot -> typedef T -> tag s -> struct. Kind, size and fields are taken
  // from the far end, while the name query stops at the first name it meets, giving "T" and not
  // "s".
  debug_type *tag = s.tagged_struct("s", "x");
  debug_type *named = debug_name_type(s.h, "T", tag);
  debug_type *slot = named;
  // The indirect type keeps the address of slot, so slot must outlive its use and may be filled in
  // later.
  debug_type *ind = debug_make_indirect_type(s.h, &slot, "later");
  EXPECT_EQ(debug_find_named_type(s.h, "T"), named);
  EXPECT_EQ(debug_get_type_kind(s.h, ind), DEBUG_KIND_STRUCT);
  EXPECT_STREQ(debug_get_type_name(s.h, ind), "T");
  EXPECT_EQ(debug_get_type_size(s.h, ind), 4u);
  debug_field **f = debug_get_fields(s.h, ind);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(debug_get_field_name(s.h, f[0]), "x");
  EXPECT_EQ(debug_get_field_bitsize(s.h, f[0]), 32);
  // A null field is answered with DEBUG_VISIBILITY_IGNORE, not dereferenced.
  EXPECT_EQ(debug_get_field_visibility(s.h, nullptr), DEBUG_VISIBILITY_IGNORE);
  // While the slot is empty there is nothing to follow: the real type is the indirect type itself,
  // and its name falls back to the one given when it was made.
  debug_type *empty_slot = nullptr;
  debug_type *unresolved = debug_make_indirect_type(s.h, &empty_slot, "later");
  EXPECT_EQ(debug_get_real_type(s.h, unresolved), unresolved);
  EXPECT_STREQ(debug_get_type_name(s.h, unresolved), "later");

  // Typedefs are looked up in the current unit only; tags in every unit.
  ASSERT_TRUE(debug_set_filename(s.h, "b.c"));
  EXPECT_EQ(debug_find_named_type(s.h, "T"), nullptr);
  // DEBUG_KIND_ILLEGAL acts as a wildcard here and matches any kind; a real kind must agree, so
  // asking for a union named "s" finds nothing.
  EXPECT_EQ(debug_find_tagged_type(s.h, "s", DEBUG_KIND_ILLEGAL), tag);
  EXPECT_EQ(debug_find_tagged_type(s.h, "s", DEBUG_KIND_STRUCT), tag);
  EXPECT_EQ(debug_find_tagged_type(s.h, "s", DEBUG_KIND_UNION), nullptr);
  // The first tag of a name in unit and file order wins, even when a
  // later file of the unit got it first.
  ASSERT_TRUE(debug_start_source(s.h, "b.h"));
  ASSERT_TRUE(debug_start_source(s.h, "b.c"));
  ASSERT_TRUE(debug_set_filename(s.h, "c.c"));
  ASSERT_TRUE(debug_start_source(s.h, "c.h"));
  // The header's u is created first, but c.c was the unit's first file and so precedes c.h in file
  // order. The search therefore reaches in_main first.
  debug_type *in_header = s.tagged_struct("u", "y");
  ASSERT_TRUE(debug_start_source(s.h, "c.c"));
  debug_type *in_main = s.tagged_struct("u", "z");
  EXPECT_NE(in_header, in_main);
  EXPECT_EQ(debug_find_tagged_type(s.h, "u", DEBUG_KIND_ILLEGAL), in_main);
}

TEST(DebugStore, CircularChainsAreReportedNotFollowed) {
  store s;
  ASSERT_TRUE(debug_set_filename(s.h, "a.c"));
  // Closes a loop: a reads slot_a, which holds the typedef na of b, and b reads slot_b, which
  // holds a. The slots can be filled after both types exist because they are read only when
  // followed.
  debug_type *slot_a = nullptr, *slot_b = nullptr;
  debug_type *a = debug_make_indirect_type(s.h, &slot_a, "a");
  debug_type *b = debug_make_indirect_type(s.h, &slot_b, "b");
  slot_a = debug_name_type(s.h, "na", b);
  slot_b = a;
  // Starts out non-null, so the null seen below must come from the call.
  debug_type *real = a;
  EXPECT_EQ(captured([&] { real = debug_get_real_type(s.h, a); }),
            "debug_get_real_type: circular debug information for na\n");
  EXPECT_EQ(real, nullptr);
  // The messages are captured only to keep them out of the test output. What counts is that a loop
  // gives the illegal kind and size 0 instead of endless recursion.
  testing::internal::CaptureStderr();
  EXPECT_EQ(debug_get_type_kind(s.h, b), DEBUG_KIND_ILLEGAL);
  EXPECT_EQ(debug_get_type_size(s.h, b), 0u);
  testing::internal::GetCapturedStderr();
}

TEST(DebugWalk, UnitsFilesAndLinesByAddress) {
  store s;
  debug_handle *h = s.h;
  ASSERT_TRUE(debug_set_filename(h, "one.c"));
  debug_type *i = s.int_type();
  ASSERT_TRUE(debug_record_variable(h, "g", i, DEBUG_VAR_GLOBAL, 0x10));
  ASSERT_TRUE(debug_start_source(h, "two.h"));
  ASSERT_TRUE(debug_start_source(h, "three.h"));
  // The current file is three.h, so the function and its lines appear under that file in the walk.
  // The false flag makes it static, hence no "global" after its name.
  ASSERT_TRUE(debug_record_function(h, "f", i, false, 0x100));
  ASSERT_TRUE(debug_record_parameter(h, "p", i, DEBUG_PARM_STACK, 8));
  ASSERT_TRUE(debug_record_line(h, 1, 0x100));
  // Recorded before any inner block, so it belongs to the function's top-level block and follows
  // "begin_block 256" (0x100).
  ASSERT_TRUE(debug_record_variable(h, "outer", i, DEBUG_VAR_LOCAL, 0xfc));
  ASSERT_TRUE(debug_record_line(h, 2, 0x104));
  // The block has no locals of its own, so 0x108 and 0x114 show up nowhere in the walk, yet the
  // block nested in it is still visited.
  ASSERT_TRUE(debug_start_block(h, 0x108));  // no locals: no callbacks
  ASSERT_TRUE(debug_start_block(h, 0x10c));
  ASSERT_TRUE(debug_record_variable(h, "inner", i, DEBUG_VAR_LOCAL, 0xf8));
  // Lines are merged with blocks by address. At 0x10c (268) both a block and a line begin, and the
  // block comes first.
  ASSERT_TRUE(debug_record_line(h, 3, 0x10c));
  ASSERT_TRUE(debug_end_block(h, 0x110));
  ASSERT_TRUE(debug_end_block(h, 0x114));
  ASSERT_TRUE(debug_record_line(h, 4, 0x118));
  ASSERT_TRUE(debug_end_function(h, 0x120));
  // 0x130 (304) lies beyond the function's end at 0x120 (288), so this line is written after
  // end_function.
  ASSERT_TRUE(debug_record_line(h, 5, 0x130));
  ASSERT_TRUE(debug_set_filename(h, "next.c"));
  // A function's outermost block is reported even without locals, unlike the inner one above:
  // 0x200 and 0x210 appear as 512 and 528.
  ASSERT_TRUE(debug_record_function(h, "g", i, true, 0x200));
  ASSERT_TRUE(debug_end_function(h, 0x210));
  bool ok = false;
  EXPECT_EQ(record_walk(h, &ok),
            (lines{"begin_unit one.c",
                   "int_type 4",
                   "variable g kind 1 16",
                   "begin_source two.h",
                   "begin_source three.h",
                   "int_type 4",
                   "begin_function f",
                   "int_type 4",
                   "function_parameter p kind 1 8",
                   "begin_block 256",
                   "int_type 4",
                   "variable outer kind 4 252",
                   "line_number three.h 1 256",
                   "line_number three.h 2 260",
                   "begin_block 268",
                   "int_type 4",
                   "variable inner kind 4 248",
                   "line_number three.h 3 268",
                   "end_block 272",
                   "line_number three.h 4 280",
                   "end_block 288",
                   "end_function",
                   "line_number three.h 5 304",
                   "begin_unit next.c",
                   "int_type 4",
                   "begin_function g global",
                   "begin_block 512",
                   "end_block 528",
                   "end_function"}));
  EXPECT_TRUE(ok);
}

TEST(DebugWalk, TypesArePostfixAndTagsAreReferencedOnce) {
  store s;
  debug_handle *h = s.h;
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  // struct list { struct list *next; }: the inner use is a reference.
  debug_type *slot = nullptr;
  // The struct needs a pointer to itself before it exists, so the pointer goes through a slot that
  // is still empty at this point.
  debug_type *self = debug_make_indirect_type(h, &slot, "list");
  debug_type *list = debug_make_struct_type(
      h, true, 4,
      s.fields({debug_make_field(h, "next", debug_make_pointer_type(h, self), 0, 32,
                                 DEBUG_VISIBILITY_PUBLIC)}));
  // Filling the slot with the tagged type closes the cycle. The walk then meets "list" inside its
  // own definition and writes a reference instead of descending again.
  slot = debug_tag_type(h, "list", list);
  debug_type *args[] = {s.int_type(), nullptr};
  // Operands come before operators: the return type (a reference to list), then the int argument,
  // then "function_type 1 varargs", which takes one argument off, and last the pointer. The args
  // array ends with a null.
  debug_type *fn = debug_make_function_type(h, slot, args, true);
  ASSERT_TRUE(debug_record_variable(h, "fp", debug_make_pointer_type(h, fn), DEBUG_VAR_GLOBAL, 0));
  EXPECT_EQ(record_walk(h), (lines{"begin_unit a.c",
                                   "begin_struct_type list id 1 struct size 4",
                                   "tagged_type_ref list id 1 kind 7",
                                   "pointer_type",
                                   "struct_field next 0 32 vis 0",
                                   "end_struct_type",
                                   "tag_decl list",
                                   "tagged_type_ref list id 1 kind 7",
                                   "int_type 4",
                                   "function_type 1 varargs",
                                   "pointer_type",
                                   "variable fp kind 1 0"}));
  // A second walk describes the same, with ids that carry on.
  lines second = record_walk(h);
  // Index 0 is begin_unit, so 1 and 2 are the struct's start and its inner reference. Both must
  // move to id 2 together.
  EXPECT_EQ(second[1], "begin_struct_type list id 2 struct size 4");
  EXPECT_EQ(second[2], "tagged_type_ref list id 2 kind 7");
}

TEST(DebugWalk, IdenticalDefinitionsShareAnId) {
  store s;
  debug_handle *h = s.h;
  // Unit 1: struct t, and struct s { struct t *p; }.  Unit 2: the same,
  // reached through a typedef T of its own struct t.  Unit 3: a struct s
  // that differs.
  auto unit = [&](const char *name, bool through_typedef, const char *field) {
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this lambda only, not
    // the whole test.
    ASSERT_TRUE(debug_set_filename(h, name));
    debug_type *t = s.tagged_struct("t", "x");
    // The typedef puts one more step between s and t in unit two. The comparison has to look
    // through it for both definitions of s to count as identical.
    debug_type *target = through_typedef ? debug_name_type(h, "T", t) : t;
    debug_type *st = debug_make_struct_type(
        h, true, 4,
        s.fields({debug_make_field(h, field, debug_make_pointer_type(h, target), 0, 32,
                                   DEBUG_VISIBILITY_PUBLIC)}));
    // The result is not needed, as tagging alone places the struct in the current file, where the
    // walk finds it.
    debug_tag_type(h, "s", st);
  };
  unit("one.c", false, "p");
  unit("two.c", true, "p");
  unit("three.c", false, "q");
  std::vector<std::string> ids;
  // Keeps the lines that start with the prefix; rfind with position 0 tests only the beginning of
  // the string.
  for (const std::string &l : record_walk(h))
    if (l.rfind("begin_struct_type", 0) == 0) ids.push_back(l);
  // Every t matches the first and keeps id 1. The s of unit two matches that of unit one and
  // shares id 2, while unit three's field q differs from p and so takes the new id 3.
  EXPECT_EQ(ids, (lines{"begin_struct_type t id 1 struct size 4",
                        "begin_struct_type s id 2 struct size 4",
                        "begin_struct_type t id 1 struct size 4",
                        "begin_struct_type s id 2 struct size 4",
                        "begin_struct_type t id 1 struct size 4",
                        "begin_struct_type s id 3 struct size 4"}));
}

TEST(DebugPrint, StoreBuiltDeclarations) {
  store s;
  debug_handle *h = s.h;
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  debug_type *i = s.int_type();
  debug_type *c = debug_make_int_type(h, 1, false);
  debug_type *args[] = {i, nullptr};
  // The name has to go inside the declarator, so a pointer to a function prints as "(*f)" with the
  // varargs flag adding "..." after int32.
  ASSERT_TRUE(debug_record_variable(
      h, "f", debug_make_pointer_type(h, debug_make_function_type(h, i, args, true)),
      DEBUG_VAR_GLOBAL, 0x130));
  // The bounds 0 and 3 are inclusive, so the array prints with 3 - 0 + 1 = 4 elements.
  debug_type *range = debug_make_range_type(h, i, 0, 3);
  ASSERT_TRUE(debug_record_variable(h, "r", debug_make_array_type(h, c, range, 0, 3, false),
                                    DEBUG_VAR_STATIC, 0x140));
  // Three forms of a field: a bit size of 0 prints the position only, a size of 3 prints "bitsize
  // 3" as well, and an empty name leaves the bare type.
  debug_type *st = debug_make_struct_type(
      h, true, 8,
      s.fields({debug_make_field(h, "x", i, 0, 0, DEBUG_VISIBILITY_PUBLIC),
                debug_make_field(h, "y", i, 32, 3, DEBUG_VISIBILITY_PUBLIC),
                debug_make_field(h, "", i, 64, 0, DEBUG_VISIBILITY_PUBLIC)}));
  debug_tag_type(h, "s", st);
  ASSERT_TRUE(debug_record_function(h, "f", i, false, 0x1000));
  ASSERT_TRUE(debug_record_parameter(h, "a", i, DEBUG_PARM_STACK, 8));
  // The parameter kind decides the wording: a stack parameter has no prefix, DEBUG_PARM_REG adds
  // "register", and DEBUG_PARM_REF_REG adds both "register" and "&". The register number is shown
  // in the same place as the stack offset.
  ASSERT_TRUE(debug_record_parameter(h, "c", c, DEBUG_PARM_REG, 0xd));
  ASSERT_TRUE(debug_record_parameter(h, "rr", i, DEBUG_PARM_REF_REG, 2));
  ASSERT_TRUE(debug_record_variable(h, "l", i, DEBUG_VAR_REGISTER, 3));
  ASSERT_TRUE(debug_end_function(h, 0x1040));
  // All 32 bits set is printed as -1, so integer constants are shown as signed.
  ASSERT_TRUE(debug_record_int_const(h, "k", 0xffffffff));
  // 0.25 is exact in binary, so the printed text doesn't depend on rounding.
  ASSERT_TRUE(debug_record_float_const(h, "d", 0.25));
  EXPECT_EQ(print_store(h),
            "a.c:\n"
            "int32 (*f) (int32, ...) /* 0x130 */;\n"
            "static int8 r[4]:range (int32):0:3 /* 0x140 */;\n"
            "struct s { /* size 8 id 1 */\n"
            "  int32 x; /* bitpos 0 */\n"
            "  int32 y; /* bitsize 3, bitpos 32 */\n"
            "  int32; /* bitpos 64 */\n"
            "};\n"
            "static int32 f (int32 a /* 0x8 */, register int8 c /* 0xd */, register int32 &rr /* 0x2 */)\n"
            "{ /* 0x1000 */\n"
            "  register int32 l /* 0x3 */;\n"
            "} /* 0x1040 */\n"
            "const int k = -1;\n"
            "const double d = 0.25;\n");
}
