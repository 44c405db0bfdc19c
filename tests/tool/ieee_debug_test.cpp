// The IEEE-695 debugging part through the program: types of every record,
// variables of every kind, blocks, source files and line numbers, and the
// C++ class records, as the C-like listing and the tags file show them;
// broken records each get their message and end the read.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/ieee_builder.h"
#include "tests/common/test_util.h"

namespace {

// A module with a code and a data section whose debugging part is `debug`.
std::string module(const std::string &name, const std::string &debug) {
  // The fragment lands on its own lines between `part debug` and `part data`, so callers need no
  // final newline, and an empty fragment gives an empty part. Sections 1 and 2 are there so that
  // fragments can write their starts as R1 and R2; a fragment that uses R9 meets the
  // unknown-section error instead. The 0x40 zero bytes loaded into .text are what the -d runs
  // disassemble. No external part is written, so the names in the -g listings come from the
  // debugging records alone.
  return "module \"68020\" \"" + name + R"("
descriptor 8 4
wvars
part section
section 1 $C3 $D0 ".text"
size 1 0x40
section 2 $C3 $C4 ".data"
size 2 0x40
part debug
)" + debug + R"(
part data
set-section 1
set-address 1 R1
repeat 0x40 load $01 $00
end
)";
}

// Every type record, named and anonymous, each used by a variable; every
// kind of variable; a function with a nested block, register and static
// locals and lines from two files; records that are read and left alone.
const char *const types_and_variables = R"(
bb 1 0 "types.c"
nn 32 "point"
ty 256 $CE 32 'S' 8 "x" 16 0 "y" 16 4
nn 33 "color"
ty 257 $CE 33 'N' "red" 0 "" 5 "green" 1 "blue" 4
nn 34 "shade"
ty 258 $CE 34 'E' 4 "light" "dark"
nn 35 ""
ty 259 $CE 35 'Z' 16 9
ty 260 $CE 35 'A' 19 1 8
ty 261 $CE 35 'O' 256
ty 262 $CE 35 'g' 0 3
nn 39 "bits"
ty 263 $CE 39 'G' 4 "lo" 262 0 3 "hi" 16 3 29
nn 40 "word"
ty 264 $CE 40 'T' 7
ty 265 $CE 35 'n' 1 16
ty 266 $CE 35 'n' 2 16
ty 267 $CE 35 'R' 1 10 1 2
ty 268 $CE 35 '!' 2
ty 270 $CE 35 's' 1 19
ty 271 $CE 35 'c' "x"
ty 272 $CE 35 'd' "y"
nn 49 "both"
ty 273 $CE 49 'U' 4 "i" 16 0 "f" 10 0
nn 50 "main"
ty 274 $CE 50 'x' 0 0 0 16 2 16 33 0
nn 51 "ext"
ty 275 $CE 51 'X' 0 16 0 "a" "b"
ty 276 $CE 35 'O' 300
nn 53 "later"
ty 300 $CE 53 'T' 19
bb 3 0 "types.c"
be
bb 5 0 "types.c" 1 2 3 4 5 6
nn 54 "origin"
atn 54 256 8
asn 54 R2
nn 55 "grid"
atn 55 259 8
asn 55 R2 8 +
nn 56 "row"
atn 56 260 8
asn 56 R2 0x10 +
nn 57 "next"
atn 57 261 8
asn 57 R2 0x18 +
nn 58 "w"
atn 58 264 8
asn 58 R2 0x1c +
nn 59 "ci"
atn 59 265 8
asn 59 R2 0x20 +
nn 60 "vi"
atn 60 266 8
asn 60 R2 0x24 +
nn 61 "range"
atn 61 267 8
asn 61 R2 0x28 +
nn 62 "half"
atn 62 268 8
asn 62 R2 0x2a +
nn 63 "set"
atn 63 270 8
asn 63 R2 0x2c +
nn 64 "cx"
atn 64 271 8
asn 64 R2 0x2d +
nn 65 "dx"
atn 65 272 8
asn 65 R2 0x2e +
nn 66 "u"
atn 66 273 8
asn 66 R2 0x30 +
nn 67 "fp"
atn 67 276 8
asn 67 R2 0x34 +
nn 68 "c"
atn 68 257 3
asn 68 R2 0x38 +
nn 69 "s"
atn 69 258 3
asn 69 R2 0x3c +
nn 70 "b"
atn 70 263 8
asn 70 R2 0x3e +
nn 71 "gen"
atn 71 0 19 1 1
asn 71 0x200
bb 5 0 "inc.h"
atn 0 0 7 10 0
asn 0 R1
be
bb 4 0 "main" 8 274 R1
nn 72 "argc"
atn 72 16 1 8
nn 73 "reg"
atn 73 16 2 17
nn 74 "raw"
atn 74 261 10 3 4
nn 75 "keep"
atn 75 16 3
asn 75 0x300
atn 0 0 7 20 1 5
asn 0 R1 2 +
bb 6 0 "" 0 0 R1 4 +
nn 76 "inner"
atn 76 19 1 12
atn 0 0 7 21 0
asn 0 R1 6 +
be R1 0xa +
atn 0 0 7 22 0
asn 0 R1 0x20 +
be R1 0x2f +
bb 6 0 "helper" 0 16 R1 0x30 +
be R1 0x3f +
bb 6 0 "__XRY" 0 16 R1 0x30 +
be R1 0x3f +
nn 77 "declared"
atn 77 275 4
atn 5 0 9 0
atn 0 0 12 1 2 3
atn 0 0 16 1 2 3 "note"
asn 0 4
atn 0 0 63 1 2
asn 0 1
record F1CE 1 0 65 "skipped"
be
be
)";

// The expected text pins how numbers in the records turn into listed ones. A field's byte offset
// becomes bits, so y at 4 is listed at bitpos 32, while a 'G' record counts in bits already: hi
// has 29 bits from bit 3, which fills the 4 bytes. A 'Z' array gives its highest index, so 9
// becomes grid[10]; an 'A' array gives both bounds, 1:8. A block end gives the last byte, and the
// listing prints the address after it: 0xa becomes 0xb, and main's 0x2f becomes 0x30.
TEST(IeeeDebugging, TypesVariablesBlocksAndLines) {
  scratch_dir dir;
  dir.write("types.o", ieee_bytes(module("types.o", types_and_variables)));
  // Running inside the scratch directory keeps the file name in the heading and in the messages
  // down to types.o, so the expected text needs no path put into it.
  run_result r = run_vistrak({"-g", "types.o"}, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  // Records the reader knows but cannot use are reported, and the rest is
  // read.
  EXPECT_EQ(r.err, "types.o: 0x3b8: unsupported ATN12 (0xf1)\n");
  // Type 276 points to type 300 before that record is read, so fp listed as `later *` shows that
  // forward references are resolved. Block kind 4 gives the global main and kind 6 the static
  // helper; a kind 6 block with an empty name is the scope nested in main, and the one named __XRY
  // leaves no trace. Register 17 of reg is listed as 0x13, whereas raw's 3 stays 0x3. The line of
  // inc.h comes from a record read before main's block opens, yet it is listed inside main.
  EXPECT_EQ(r.out, R"(
types.o:     file format ieee

types.c:
typedef int32 int;
struct point { /* size 8 id 1 */
  int x; /* bitpos 0 */
  int y; /* bitpos 32 */
};
enum color { red, green, blue = 4 };
enum shade { light, dark };
typedef int8 char;
struct bits { /* size 4 id 2 */
  uint32 lo; /* bitsize 3, bitpos 0 */
  int hi; /* bitsize 29, bitpos 3 */
};
typedef uint32 unsigned long;
typedef unsigned long word;
typedef float float;
union both { /* size 4 id 3 */
  int i; /* bitpos 0 */
  float f; /* bitpos 0 */
};
typedef void void;
typedef char later;
struct point /* id 1 */ origin /* 0x0 */;
int grid[10] /* 0x8 */;
char row[1:8] /* 0x10 */;
struct point /* id 1 */ *next /* 0x18 */;
word w /* 0x1c */;
int const ci /* 0x20 */;
int volatile vi /* 0x24 */;
range (int16):1:10 range /* 0x28 */;
int16 half /* 0x2a */;
set { char } set /* 0x2c */;
complex float cx /* 0x2d */;
complex double dx /* 0x2e */;
union both /* id 3 */ u /* 0x30 */;
later *fp /* 0x34 */;
static enum color c /* 0x38 */;
static enum shade s /* 0x3c */;
struct bits /* id 2 */ b /* 0x3e */;
void gen /* 0x200 */;
int main ()
{ /* 0x0 */
  int argc /* 0x8 */;
  register int reg /* 0x13 */;
  register struct point /* id 1 */ *raw /* 0x3 */;
  static int keep /* 0x300 */;
  /* file inc.h line 10 addr 0x0 */
  /* file types.c line 20 addr 0x2 */
  { /* 0x4 */
    char inner /* 0xc */;
    /* file types.c line 21 addr 0x6 */
  } /* 0xb */
  /* file types.c line 22 addr 0x20 */
} /* 0x30 */
static int helper ()
{ /* 0x30 */
} /* 0x40 */
 inc.h:
)");

  // The tags file is written from the same records, so the module needs no change; what differs is
  // that a tag carries its file, kind and type on one line.
  run_result tags = run_vistrak({"-e", "types.o"}, {}, dir.path());
  EXPECT_EQ(tags.status, 0);
  for (const char *line : {"color\ttypes.c\t0;\"\tkind:e\ttype:enum color { red, green, blue = 4 }\n",
                           "grid\ttypes.c\t0;\"\tkind:v\ttype:int |[10]\n",
                           "main\ttypes.c\t??;\"\tkind:f\ttype:int main()\n",
                           "reg\ttypes.c\t0;\"\tkind:v\ttype:int\tregister:\n",
                           "helper\ttypes.c\t??;\"\tkind:f\ttype:int helper()\tfile:\n"})
    EXPECT_NE(tags.out.find(line), std::string::npos) << line;
}

// A class with a base, data members (one static), methods of every kind,
// a virtual-table pointer; references made from pointers by the reference
// and default-argument records.
const char *const classes = R"(
bb 1 0 "shape.cc"
nn 32 "Base"
ty 256 $CE 32 'S' 4 "b" 16 0
nn 33 "Shape"
ty 257 $CE 33 'S' 16 "_b_Base" 256 0 "_vptr" 33 4 "id" 16 8 "next" 258 12
nn 34 ""
ty 258 $CE 34 'O' 257
nn 35 "area__5Shape"
ty 259 $CE 35 'x' 0 0 0 11 1 258 0
nn 36 "count__5ShapeSFv"
ty 260 $CE 36 'x' 0 0 0 16 0 0
nn 37 "draw__5Shape"
ty 261 $CE 37 'x' 0 0 0 1 1 258 0
nn 38 "move__5ShapeP5Shape"
ty 262 $CE 38 'x' 0 0 0 1 2 258 258 0
bb 5 0 "shape.cc"
nn 39 "total__5Shape"
atn 39 16 8
asn 39 R2
nn 40 "gref"
atn 40 258 8
asn 40 R2 4 +
atn 0 0 62 80 49
asn 0 'T'
asn 0 's'
atn 0 0 65 "Shape"
asn 0 'b'
asn 0 0
atn 0 0 65 "Base"
asn 0 0
atn 0 0 65 "_b_Base"
asn 0 'd'
asn 0 0
atn 0 0 65 "id"
atn 0 0 65 "id"
asn 0 'd'
asn 0 1
atn 0 0 65 "next"
atn 0 0 65 "next"
asn 0 'd'
asn 0 4
atn 0 0 65 "total"
atn 0 0 65 "total__5Shape"
asn 0 'm'
asn 0 0x20
atn 0 0 65 "area"
atn 0 0 65 "area__5Shape"
asn 0 0
asn 0 'm'
asn 0 4
atn 0 0 65 "count"
atn 0 0 65 "count__5ShapeSFv"
asn 0 0
asn 0 'v'
asn 0 2
atn 0 0 65 "draw"
atn 0 0 65 "draw__5Shape"
asn 0 2
asn 0 0
asn 0 'm'
asn 0 0
atn 0 0 65 "move"
atn 0 0 65 "move__5ShapeP5Shape"
asn 0 0
asn 0 'o'
asn 0 8
atn 0 0 65 "shape.cc"
asn 0 'z'
atn 0 0 65 "_vptr"
asn 0 4
atn 0 0 65 ""
asn 0 0
atn 0 0 62 80 3
asn 0 'R'
asn 0 0
atn 0 0 65 "gref"
atn 0 0 62 80 4
asn 0 'R'
asn 0 3
atn 0 0 65 "Shape"
atn 0 0 65 "next"
atn 0 0 62 80 2
asn 0 'M'
asn 0 0
atn 0 0 62 80 5
asn 0 'z'
atn 0 0 65 "a"
atn 0 0 65 "b"
atn 0 0 65 "c"
asn 0 0
bb 4 0 "move__5ShapeP5Shape" 0 262 R1
atn 0 0 62 80 5
asn 0 'B'
atn 0 0 65 "move__5ShapeP5Shape"
asn 0 1
asn 0 0
asn 0 2
be R1 0x1f +
be
be
)";

// The number after 80 in a C++ record counts the ASN and ATN65 records that belong to it, so a
// member added to or taken from `classes` changes it. For Shape it is 49: 3 for 'T', 's' and the
// name, 5 for the base, 12 for three data members, 21 for four methods (draw needs 6, having a
// virtual offset and a context), 3 for the 'o' entry and 5 for the virtual table.
TEST(IeeeDebugging, ClassRecords) {
  scratch_dir dir;
  dir.write("shape.o", ieee_bytes(module("shape.o", classes)));
  // Three records turn pointers into references. 'R' with 0 names the variable gref, 'R' with 3
  // names the class Shape and its field next, and the 'B' record inside move's block ends with
  // parameter number 2. Parameters count from 1, so the first one of move, the object itself,
  // stays a pointer and the second is listed with &.
  run_result r = run_vistrak({"-g", "shape.o"}, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  // This covers the 'M' record and the 'z' record with a, b and c as well: they leave nothing in
  // the listing, but they must not be reported either.
  EXPECT_EQ(r.err, "");
  // The low two bits of a member's flags are its visibility: 0 for the public id, 1 for the
  // private next, 2 for the protected draw. 4 makes total and count static, and 0x20 makes area
  // const. The struct's fields _b_Base and _vptr are not listed as members: the first has become
  // the base class, and the second, followed by an empty tag, gives `vtable self`. The base lies
  // at offset 0 and is listed without a bitpos.
  EXPECT_EQ(r.out, R"(
shape.o:     file format ieee

shape.cc:
typedef int32 int;
struct Base { /* size 4 id 1 */
  int b; /* bitpos 0 */
};
typedef void void;
class Shape : public struct Base /* id 1 */ { /* size 16 vtable self  id 2 */
 public:
  int id; /* bitpos 64 */
 private:
  class Shape /* id 2 */ &next; /* bitpos 96 */
 public:
  static int total; /* total__5Shape */
  double class Shape /* id 2 */::area (class Shape /* id 2 */ *) const /* area__5Shape  */;
  static int class Shape /* id 2 */::count () /* count__5ShapeSFv */;
 protected:
  void class Shape /* id 2 */::draw (class Shape /* id 2 */ *) /* draw__5Shape context class Shape /* id 2 */ voffset 2 */;
 public:
  void class Shape /* id 2 */::move (class Shape /* id 2 */ *, class Shape /* id 2 */ &) /* move__5ShapeP5Shape  */;
};
typedef double double;
int total__5Shape /* 0x0 */;
class Shape /* id 2 */ &gref /* 0x4 */;
void move__5ShapeP5Shape ()
{ /* 0x0 */
} /* 0x20 */
)");
}

// A lookup of `base` in the rebuilt class would end the read with the message that the base class
// is not found in its container, because that class holds `a` and nothing else.
TEST(IeeeDebugging, ASecondClassRecordRefersToTheStructsFields) {
  // The first class record of A keeps one of its two fields; the second
  // names the other as the place of its base, which is in the struct A's
  // type record gave, not in the class that has taken its place.
  scratch_dir dir;
  // The record counts are 7 and 8: 'T', 's' and the name, then four records for a field in the
  // first and five for a base in the second. The variable v is declared after both, so its listed
  // type shows which A a later use gets.
  dir.write("twice.o", ieee_bytes(module("twice.o", R"(bb 1 0 "m.c"
nn 32 "B"
ty 256 $CE 32 'S' 4 "x" 16 0
nn 33 "A"
ty 257 $CE 33 'S' 8 "a" 16 0 "base" 256 4
atn 0 0 62 80 7
asn 0 'T'
asn 0 's'
atn 0 0 65 "A"
asn 0 'd'
asn 0 0
atn 0 0 65 "a"
atn 0 0 65 "a"
atn 0 0 62 80 8
asn 0 'T'
asn 0 's'
atn 0 0 65 "A"
asn 0 'b'
asn 0 0
atn 0 0 65 "B"
asn 0 0
atn 0 0 65 "base"
nn 34 "v"
atn 34 257 8
asn 34 0
be)")));
  run_result r = run_vistrak({"-g", "twice.o"}, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The field `base` starts at byte 4, so the base class is listed at bitpos 32. The body is empty
  // although the first record kept `a`: the second describes no members, and its class is the one
  // listed. The size of 8 still comes from the struct.
  EXPECT_EQ(r.out, R"(
twice.o:     file format ieee

m.c:
typedef int32 int;
struct B { /* size 4 id 1 */
  int x; /* bitpos 0 */
};
class A : public struct B /* id 1 */ /* bitpos 32 */ { /* size 8 id 2 */
};
class A /* id 2 */ v /* 0x0 */;
)");
}

TEST(IeeeDebugging, AnEmptyPartAndNoLineNumbersInADisassembly) {
  scratch_dir dir;
  dir.write("e.o", ieee_bytes(module("e.o", "")));
  run_result r = run_vistrak({"-g", "e.o"}, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Not even a source file name follows the heading, since such names come from BB records and
  // this part holds none.
  EXPECT_EQ(r.out, "\ne.o:     file format ieee\n\n");

  // Line records of the debugging part are not line numbers of the
  // disassembly: -l and -S add nothing.
  dir.write("lines.o", ieee_bytes(module("lines.o", types_and_variables)));
  // The plain run is the yardstick, so the test holds no disassembly text of its own.
  run_result plain = run_vistrak({"-d", "lines.o"}, {}, dir.path());
  run_result lines = run_vistrak({"-d", "-l", "-S", "lines.o"}, {}, dir.path());
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(lines.status, 0);
  // With -g the same records bring out the ATN12 message; here -l and -S must stay silent about
  // them.
  EXPECT_EQ(lines.err, "");
  EXPECT_EQ(lines.out, plain.out);
}

// Records of a class A with one field, a method variable and a global.
std::string class_a(int count, const std::string &specs) {
  // `count` has to cover 'T', 's' and the name A besides the records in `specs`: a field's four
  // records make 7. The length of this prefix matters too, because the expected messages give
  // offsets. The file block takes 7 bytes, A 16, f__1A 21, the variable 13, the head of the C++
  // record 7, and 'T', 's' and the name 15. That puts the first byte of `specs` at 79, or 0x4f, so
  // a change to the prefix moves the offset in the cases built on it.
  return R"(bb 1 0 "m.c"
nn 32 "A"
ty 256 $CE 32 'S' 4 "a" 16 0
nn 33 "f__1A"
ty 257 $CE 33 'x' 0 0 0 16 0 0
nn 34 "a"
atn 34 16 8
asn 34 0
atn 0 0 62 80 )" + std::to_string(count) + R"(
asn 0 'T'
asn 0 's'
atn 0 0 65 "A"
)" + specs;
}

// A function f(int) with a local variable, open.
const std::string in_function = R"(bb 1 0 "m.c"
nn 32 "f"
ty 256 $CE 32 'x' 0 0 0 16 1 16 0
bb 4 0 "f" 0 256 0
nn 33 "local"
atn 33 16 1 4
)";

// Offsets in the messages count from the start of the debugging part, and the number in brackets
// is the byte found there, or 0 where the part has already ended, as with the missing ATN65. The
// seventeen blocks are left open as well, but the overflow is reached first, so its message is the
// one expected.
TEST(IeeeDebugging, BrokenRecordsEndTheReadWithTheirMessage) {
  std::string seventeen;
  for (int i = 0; i < 17; i++) seventeen += "bb 3 0 \"a\"\n";
  // Every module starts from the global types: 1500 of them, copied for
  // 2500 modules, is more work than 24 KB can ask for.
  std::string copies = "bb 2 0 \"\"\nnn 32 \"\"\n";
  // The indices run from 256 to 1755 without a gap, and the types share the one unnamed variable,
  // which keeps a record down to 8 bytes.
  for (int i = 0; i < 1500; i++) copies += "ty " + std::to_string(256 + i) + " $CE 32 '!' 4\n";
  // Closing this block before the first module opens keeps the modules from nesting inside it,
  // which would run into the stack limit instead of the limit on work.
  copies += "be\n";
  // An opened and closed module takes 6 bytes but asks for a copy of 1500 types, so the loop asks
  // for 3,750,000 copies in total.
  for (int i = 0; i < 2500; i++) copies += "bb 1 0 \"m\"\nbe\n";
  struct {
    // Names the case when a check fails; it does not go into the module.
    const char *what;
    std::string debug;
    // The text after the file name, without the newline. To work out an offset, add up record
    // lengths. For the Pascal file, the file block takes 7 bytes and the name record 4, so the
    // type record starts at 0xb; its lead byte, a three-byte index, 0xCE and the variable index
    // put 'f' (0x66) at 0x11. In the same way `in_function` is 0x31 bytes long, which is where the
    // records added to it start. An index of 0x7fffffff shows as 0x84, the byte that announces a
    // four-byte number.
    std::string message;
  } cases[] = {
      {"a number where a record starts", "record 05", "0x0: unexpected number (0x5)"},
      {"a record of no kind", "record E0", "0x0: unexpected record type (0xe0)"},
      {"a block left open", "bb 3 0 \"x\"", "blocks left on stack at end"},
      {"blocks nested past the stack", seventeen, "stack overflow"},
      {"a block end without a block", "be", "0x0: stack underflow (0xf9)"},
      {"a block of no kind", "bb 7 0 \"x\"", "0x1: unknown BB type (0x7)"},
      {"more copies than the part can ask for", copies, "debugging information too complex"},
      {"a variable index below 32", "nn 5 \"x\"", "0x1: illegal variable index (0x5)"},
      {"a variable index beyond the part", "nn 0x7fffffff \"x\"", "0x1: illegal variable index (0x84)"},
      {"a type index below 256", "bb 1 0 \"m.c\"\nnn 32 \"t\"\nty 100 $CE 32 '!' 4",
       "0xc: illegal type index (0x64)"},
      {"a type index beyond the part", "bb 1 0 \"m.c\"\nnn 32 \"t\"\nty 0x7fffffff $CE 32 '!' 4",
       "0xc: illegal type index (0x84)"},
      {"a type record without 0xCE", "bb 1 0 \"m.c\"\nnn 32 \"t\"\nty 256 $CD 32 '!' 4",
       "0xf: unknown TY code (0xcd)"},
      {"a type code of no kind", "bb 1 0 \"m.c\"\nnn 32 \"t\"\nty 256 $CE 32 'Q'", "0x11: unknown TY code (0x51)"},
      {"a type of no variable", "bb 1 0 \"m.c\"\nty 256 $CE 40 '!' 4", "0xc: undefined variable in TY (0x28)"},
      {"a type that is itself", "bb 1 0 \"m.c\"\nnn 32 \"t\"\nty 256 $CE 32 'T' 256",
       "0xb: type refers to itself (0xf2)"},
      {"two types that are each other",
       "bb 1 0 \"m.c\"\nnn 32 \"t\"\nnn 33 \"u\"\nty 256 $CE 32 'T' 257\nty 257 $CE 33 'n' 1 256",
       "0x19: type refers to itself (0xf2)"},
      {"a Pascal file", "bb 1 0 \"m.c\"\nnn 32 \"t\"\nty 256 $CE 32 'f'", "0x11: Pascal file name not supported (0x66)"},
      {"a qualifier of no kind", "bb 1 0 \"m.c\"\nnn 32 \"t\"\nty 256 $CE 32 'n' 3 16",
       "0x11: unsupported qualifier (0x6e)"},
      {"the BCD float type", "bb 1 0 \"m.c\"\nnn 32 \"t\"\nty 256 $CE 32 'T' 25",
       "0x12: BCD float type not supported (0x19)"},
      {"a built-in type beyond the table", "bb 1 0 \"m.c\"\nnn 32 \"t\"\nty 256 $CE 32 'T' 60",
       "0x12: unknown builtin type (0x3c)"},
      {"a number of no form", "bb 1 $A0 \"m.c\"", "0x2: invalid number (0xa0)"},
      {"a name of no form", "bb 1 0 $90", "0x3: invalid string length (0x90)"},
      {"a name past the part", "bb 1 0 \"m.c\"\nnn 32 $10 'a'", "unexpected end of debugging information"},
      {"eleven values", "bb 1 0 \"m.c\"\nnn 32 \"g\"\natn 32 16 8\nasn 32 1 2 3 4 5 6 7 8 9 10 11",
       "0x1d: expression stack overflow (0xb)"},
      {"an operator without values", "bb 1 0 \"m.c\"\nnn 32 \"g\"\natn 32 16 8\nasn 32 +",
       "0x13: expression stack underflow (0xa5)"},
      {"two values left", "bb 1 0 \"m.c\"\nnn 32 \"g\"\natn 32 16 8\nasn 32 1 2",
       "0x13: expression stack mismatch (0x1)"},
      {"a section the object lacks", "bb 1 0 \"m.c\"\nnn 32 \"g\"\natn 32 16 8\nasn 32 R9",
       "0x13: unknown section (0xd2)"},
      {"a missing ASN", "bb 1 0 \"m.c\"\nnn 32 \"g\"\natn 32 16 8\nbe", "0x10: missing required ASN (0xf9)"},
      {"an attribute of no variable", "bb 1 0 \"m.c\"\natn 40 16 8", "0x9: undefined variable in ATN (0x28)"},
      {"an attribute of a low index", "bb 1 0 \"m.c\"\natn 5 16 8", "0x9: illegal variable index (0x5)"},
      {"an attribute of no kind", "bb 1 0 \"m.c\"\natn 0 0 99", "0x7: unknown ATN type (0xf1)"},
      {"a name in a C++ record", "bb 1 0 \"m.c\"\natn 0 0 62 80 1 \"s\"",
       "0x7: unexpected string in C++ misc (0xf1)"},
      {"a bad miscellaneous record", "bb 1 0 \"m.c\"\natn 0 0 63 1 1\nrecord F0", "0xe: bad misc record (0xf0)"},
      {"a missing ATN65", "bb 1 0 \"m.c\"\natn 0 0 62 80 2\nasn 0 'T'\nasn 0 's'",
       "0x16: missing required ATN65 (0x0)"},
      {"a bad ATN65", "bb 1 0 \"m.c\"\natn 0 0 62 80 3\nasn 0 'T'\nasn 0 's'\natn 0 0 64 \"x\"",
       "0x16: bad ATN65 record (0xf1)"},
      {"a C++ record of no kind", "bb 1 0 \"m.c\"\natn 0 0 62 80 1\nasn 0 'Q'",
       "0x7: unrecognized C++ misc record (0xf1)"},
      {"a class of no struct", "bb 1 0 \"m.c\"\natn 0 0 62 80 3\nasn 0 'T'\nasn 0 's'\natn 0 0 65 \"None\"",
       "0x7: undefined C++ object (0xf1)"},
      {"a member of no kind", class_a(4, "asn 0 'q'"), "0x4f: unrecognized C++ object spec (0xe2)"},
      {"a base of no tag", class_a(7, "asn 0 'b'\nasn 0 0\natn 0 0 65 \"Nope\"\nasn 0 1\natn 0 0 65 \"\""),
       "0x4f: C++ base class not defined (0xe2)"},
      {"a base both inline and a field", class_a(7, "asn 0 'b'\nasn 0 0\natn 0 0 65 \"A\"\nasn 0 1\natn 0 0 65 \"a\""),
       "0x4f: unsupported C++ object type (0xe2)"},
      {"a base in no field", class_a(7, "asn 0 'b'\nasn 0 0\natn 0 0 65 \"A\"\nasn 0 0\natn 0 0 65 \"zz\""),
       "0x4f: C++ base class not found in container (0xe2)"},
      {"a member in no field", class_a(7, "asn 0 'd'\nasn 0 0\natn 0 0 65 \"zz\"\natn 0 0 65 \"zz\""),
       "0x4f: C++ data member not found in container (0xe2)"},
      {"a visibility of no kind", class_a(7, "asn 0 'd'\nasn 0 3\natn 0 0 65 \"a\"\natn 0 0 65 \"a\""),
       "0x4f: unknown C++ visibility (0xe2)"},
      {"a method that is a variable",
       class_a(8, "asn 0 'm'\nasn 0 0\natn 0 0 65 \"f\"\natn 0 0 65 \"a\"\nasn 0 0"),
       "0x4f: bad type for C++ method function (0xe2)"},
      {"a static virtual method",
       class_a(9, "asn 0 'v'\nasn 0 4\natn 0 0 65 \"f\"\natn 0 0 65 \"f__1A\"\nasn 0 1\nasn 0 0"),
       "0x4f: C++ static virtual method (0xe2)"},
      {"an overhead of no kind", class_a(5, "asn 0 'o'\nasn 0 1"),
       "0x4f: unrecognized C++ object overhead spec (0xe2)"},
      {"a virtual table of no tag",
       class_a(8, "asn 0 'z'\natn 0 0 65 \"_vptr\"\nasn 0 4\natn 0 0 65 \"Nope\"\nasn 0 0"),
       "0x4f: undefined C++ vtable (0xe2)"},
      {"default values outside a function",
       "bb 1 0 \"m.c\"\natn 0 0 62 80 4\nasn 0 'B'\natn 0 0 65 \"f\"\nasn 0 0\nasn 0 1",
       "0x7: C++ default values not in a function (0xf1)"},
      {"a default of no kind", in_function + "atn 0 0 62 80 4\nasn 0 'B'\natn 0 0 65 \"f\"\nasn 0 1\nasn 0 9\nbe 4",
       "0x31: unrecognized C++ default type (0xf1)"},
      {"a reference parameter that is no pointer",
       in_function + "atn 0 0 62 80 5\nasn 0 'B'\natn 0 0 65 \"f\"\nasn 0 1\nasn 0 0\nasn 0 1\nbe 4",
       "0x31: reference parameter is not a pointer (0xf1)"},
      {"a reference of no kind", "bb 1 0 \"m.c\"\natn 0 0 62 80 3\nasn 0 'R'\nasn 0 7\natn 0 0 65 \"x\"",
       "0x7: unrecognized C++ reference type (0xf1)"},
      {"a reference to no variable", "bb 1 0 \"m.c\"\natn 0 0 62 80 3\nasn 0 'R'\nasn 0 0\natn 0 0 65 \"nobody\"",
       "0x7: C++ reference not found (0xf1)"},
      {"a reference into a class without fields",
       "bb 1 0 \"m.c\"\nnn 32 \"E\"\nty 256 $CE 32 'S' 0\natn 0 0 62 80 4\nasn 0 'R'\nasn 0 3\n"
       "atn 0 0 65 \"E\"\natn 0 0 65 \"x\"",
       "0x13: C++ reference in class with no fields (0xf1)"},
      {"a reference made twice",
       "bb 1 0 \"m.c\"\nnn 32 \"p\"\natn 32 33 8\nasn 32 0\natn 0 0 62 80 3\nasn 0 'R'\nasn 0 0\n"
       "atn 0 0 65 \"p\"\natn 0 0 62 80 3\nasn 0 'R'\nasn 0 0\natn 0 0 65 \"p\"",
       "0x2a: C++ reference is not pointer (0xf1)"},
  };
  // One directory serves the whole table, and each pass writes m.o anew before its run, so the
  // cases do not depend on their order.
  scratch_dir dir;
  for (const auto &c : cases) {
    dir.write("m.o", ieee_bytes(module("m.o", c.debug)));
    run_result r = run_vistrak({"-g", "m.o"}, {}, dir.path());
    // The read ends: nothing of the part is listed, and, as for other
    // debugging formats, the file's other listings stand.
    EXPECT_EQ(r.status, 0) << c.what;
    // This holds even when valid records come first: in the cases built by class_a, the struct A
    // and a variable are read before the broken record, and still neither is listed.
    EXPECT_EQ(r.out, "\nm.o:     file format ieee\n\n") << c.what;
    // Equality rather than a search makes a second message fail the case. Many of the fragments
    // leave their file block open, so a further complaint about blocks left on the stack would
    // show up here.
    EXPECT_EQ(r.err, "m.o: " + c.message + "\n") << c.what;
  }
}

}  // namespace
