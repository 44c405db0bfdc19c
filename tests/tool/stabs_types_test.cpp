// The type-string grammar: each case is a unit of symbol strings and the
// whole C-like listing it must print.
#include <gtest/gtest.h>

#include "tests/tool/debuginfo_util.h"

namespace {
// Type 1 is a range over itself, which makes it a base type, printed as int32, and not a subrange.
const char *INT = "int:t1=r1;-2147483648;2147483647;";
const char *CHAR = "char:t2=r2;0;127;";
// A type defined as its own number is void. The ranges case needs number 9 for long long unsigned
// int, so it writes void as type 15.
const char *VOID = "void:t9=9";

struct type_case {
  const char *what;
  // One unit, in order: later strings reuse type numbers set by earlier ones, as ap in the
  // Declarators test takes type 6 from inside p.
  std::vector<std::string> strings;
  const char *listing;
};

// The checks are all EXPECT, so a case that does not parse still shows its output and error text,
// and the cases after it still run.
void check(const type_case &c) {
  SCOPED_TRACE(c.what);
  stabs_result r = run_stabs(unit_of(c.strings));
  EXPECT_TRUE(r.parsed);
  EXPECT_TRUE(r.printed);
  EXPECT_EQ(r.out, c.listing);
  // A diagnostic fails the case even when the listing is right.
  EXPECT_EQ(r.err, "");
}
}  // namespace

// For b the byte count picks the type: bs4 is int32 and bs0 is void. R gives a kind and then
// bytes, so R1;8 is double but R3;8 complex double. A negative number prints its typedef before
// its first use: a and b both use -1, and only a has the typedef ahead of it.
TEST(StabsTypes, RangesAndBuiltinNumbers) {
  // Bounds that cannot be limits encode a size in bytes. r1;8;0 is double, while the self-range
  // r17;8;0 is complex double; r1;-8;0 and r1;0;-4 are unsigned types of 8 and 4 bytes. 0 to -1 is
  // uint32 for unsigned int but uint64 for long long unsigned int. Ranges of no such form, like 1
  // to 10, stay subranges.
  check({"ranges",
         {INT, CHAR, "unsigned int:t4=r1;0;-1;", "float:t12=r1;4;0;", "void:t15=15",
          "long long int:t7=r1;01000000000000000000000;0777777777777777777777;",
          "long long int:t8=r8;-9223372036854775808;9223372036854775807;",
          "long long unsigned int:t9=r1;0;01777777777777777777777;",
          "long long unsigned int:t10=r10;0;-1;", "uc:t11=r1;0;255;", "us:t13=r1;0;65535;",
          "u8:t14=r1;-8;0;", "u4:t16=r1;0;-4;", "cd:t17=r17;8;0;", "d:t18=r1;8;0;",
          "q:t19=r1;16;0;", "s:t20=r20;-32768;32767;", "sc:t21=r21;-128;127;",
          "sub:t22=r1;1;10;", "neg:t23=r2;-5;-1;"},
         "t.c:\n"
         "typedef int32 int;\n"
         "typedef int8 char;\n"
         "typedef uint32 unsigned int;\n"
         "typedef float float;\n"
         "typedef void void;\n"
         "typedef int64 long long int;\n"
         "typedef int64 long long int;\n"
         "typedef uint64 long long unsigned int;\n"
         "typedef uint64 long long unsigned int;\n"
         "typedef uint8 uc;\n"
         "typedef uint16 us;\n"
         "typedef uint64 u8;\n"
         "typedef uint32 u4;\n"
         "typedef complex double cd;\n"
         "typedef double d;\n"
         "typedef float128 q;\n"
         "typedef int16 s;\n"
         "typedef int8 sc;\n"
         "typedef range (int):1:10 sub;\n"
         "typedef range (char):-5:-1 neg;\n"});
  // Octal bounds of 64-bit ranges stand for the same numbers however many
  // zeros lead them (g++ -m32 writes the top of long long with two), also
  // when the range is defined where a variable uses it first.
  check({"padded octal bounds",
         {"a:G1=@s64;r1;01000000000000000000000;00777777777777777777777;",
          "b:G2=r2;0001000000000000000000000;0777777777777777777777;",
          "c:G3=@s64;r3;0;0001777777777777777777777;", "d:G4=r4;00;01777777777777777777777;"},
         "t.c:\n"
         "int64 a /* 0x0 */;\n"
         "int64 b /* 0x0 */;\n"
         "uint64 c /* 0x0 */;\n"
         "uint64 d /* 0x0 */;\n"});
  // Sun-style built-in integers and floating types.
  check({"b and R descriptors",
         {"i:t1=bs4;0;32;", "u:t2=buc1;0;8;", "v:t3=bs0;0;0;", "d:t4=R1;8;", "c:t5=R3;8;",
          "x:t6=R5;16;"},
         "t.c:\n"
         "typedef int32 i;\n"
         "typedef uint8 u;\n"
         "typedef void v;\n"
         "typedef double d;\n"
         "typedef complex double c;\n"
         "typedef complex float128 x;\n"});
  // Negative numbers are the built-in types, each named once on first use.
  check({"built-in numbers",
         {"a:G-1", "b:G-1", "c:G-16", "d:G-31", "e:G(0,-26)", "f:G-9"},
         "t.c:\n"
         "typedef int32 int;\n"
         "int a /* 0x0 */;\n"
         "int b /* 0x0 */;\n"
         "typedef bool32 boolean;\n"
         "boolean c /* 0x0 */;\n"
         "typedef int64 long long;\n"
         "long long d /* 0x0 */;\n"
         "typedef complex float128 double complex;\n"
         "double complex e /* 0x0 */;\n"
         "typedef uint32 unsigned long;\n"
         "unsigned long f /* 0x0 */;\n"});
}

// Types nest within a string: two is an array 0..1 whose element, type 18, is an array 0..2 of
// char, hence two[2][3]. Bounds 0..9 print as [10], but low keeps 1:5 because it does not start at
// 0, and an upper bound of A5 prints as []. k is const and B volatile: cp, k over *2, is a const
// pointer, while pc, * over k2, points to const.
TEST(StabsTypes, Declarators) {
  // pp points at type 4 before it is defined; the typedef it resolves to is
  // not declared yet when pp is written, so it is written in full.
  check({"pointers, arrays, functions and qualifiers",
         {"pp:G3=*4", INT, "int:t4=1", CHAR, "p:G5=*6=*1", "a:G7=ar1;0;9;1", "f:G8=*10=f1",
          "pa:G11=*12=ar1;0;9;1", "ap:G13=ar1;0;3;6", "adj:G14=ar1;0;A5;1",
          "low:G16=ar1;1;5;1", "two:G17=ar1;0;1;18=ar1;0;2;2", "ix:G19=ar20=r20;0;-1;;0;3;2",
          "ix0:G21=ar0;0;3;2", "ixt:G22=ar(0,0);0;3;2", "ref:G23=&1", "cv:G24=k25=B1",
          "cp:G26=k27=*2", "pc:G28=*29=k2", "str:G30=@S;ar1;0;7;2", "set:G31=S1",
          "bits:G32=@s8;r1;0;255;", "pf:G33=*34=f35=*2"},
         "t.c:\n"
         "int32 *pp /* 0x0 */;\n"
         "typedef int32 int;\n"
         "typedef int int;\n"
         "typedef int8 char;\n"
         "int **p /* 0x0 */;\n"
         "int a[10] /* 0x0 */;\n"
         "int (*f) (/* unknown */) /* 0x0 */;\n"
         "int (*pa)[10] /* 0x0 */;\n"
         "int *ap[4] /* 0x0 */;\n"
         "int adj[] /* 0x0 */;\n"
         "int low[1:5] /* 0x0 */;\n"
         "char two[2][3] /* 0x0 */;\n"
         "char ix[4]:uint32 /* 0x0 */;\n"
         "char ix0[4] /* 0x0 */;\n"
         "char ixt[4] /* 0x0 */;\n"
         "int &ref /* 0x0 */;\n"
         "int volatile const cv /* 0x0 */;\n"
         "char *const cp /* 0x0 */;\n"
         "char const *pc /* 0x0 */;\n"
         "char str[8] /* string */ /* 0x0 */;\n"
         "set { int } set /* 0x0 */;\n"
         "uint8 bits /* 0x0 */;\n"
         "char *(*pf) (/* unknown */) /* 0x0 */;\n"});
}

TEST(StabsTypes, Enumerations) {
  // A value is printed only where it is not the previous one plus one, counting from 0: in e, c =
  // 5 is written because 2 was due, and d, which is 6, stays bare. In n, zero needs its value
  // because -1 was due after neg.
  check({"enums",
         {INT, "e:T2=ea:0,b:1,c:5,d:6,;", "n:T3=e-:neg:-2,zero:0,one:1,;",
          "anon:G4=eq:3,r:4,;", "fwd:G5=xefwd:"},
         "t.c:\n"
         "typedef int32 int;\n"
         "enum e { a, b, c = 5, d };\n"
         "enum n { neg = -2, zero = 0, one };\n"
         "enum { q = 3, r } anon /* 0x0 */;\n"
         "enum fwd fwd /* 0x0 */;\n"
         "enum fwd { /* undefined */ };\n"});
}

// Named and unnamed structs and unions share one counter: t takes 3 as %anon3, so v gets id 4, and
// o takes 6 before the struct nested in it takes 7.
TEST(StabsTypes, StructsAndUnions) {
  // Fields are name:type,bit position,bit size. A /0 prefix means private, /1 protected and none
  // public, so v needs labels and list does not. Field e of z, with size 0 at position 0, gets the
  // ignore label. Tt:Tt11 defines a tag and a typedef together.
  check({"structs",
         {INT, "list:T2=s8next:3=*2,0,32;v:1,32,32;;", "u:T4=u4i:1,0,32;c:5=r5;0;127;,0,8;;",
          "t:t6=s4a:1,0,32;;", "v:T7=s12a:/01,0,32;b:/11,32,32;c:1,64,32;;",
          "z:T8=s4e:1,0,0;f:1,0,32;;", "o:T9=s8in:10=s4x:1,0,32;;,0,32;y:1,32,32;;",
          "Tt:Tt11=s4q:1,0,32;;", "w:G11"},
         "t.c:\n"
         "typedef int32 int;\n"
         "struct list { /* size 8 id 1 */\n"
         "  struct list /* id 1 */ *next; /* bitsize 32, bitpos 0 */\n"
         "  int v; /* bitsize 32, bitpos 32 */\n"
         "};\n"
         "union u { /* size 4 id 2 */\n"
         "  int i; /* bitsize 32, bitpos 0 */\n"
         "  int8 c; /* bitsize 8, bitpos 0 */\n"
         "};\n"
         "typedef struct %anon3 { /* size 4 */\n"
         "  int a; /* bitsize 32, bitpos 0 */\n"
         "} t;\n"
         "struct v { /* size 12 id 4 */\n"
         " private:\n"
         "  int a; /* bitsize 32, bitpos 0 */\n"
         " protected:\n"
         "  int b; /* bitsize 32, bitpos 32 */\n"
         " public:\n"
         "  int c; /* bitsize 32, bitpos 64 */\n"
         "};\n"
         "struct z { /* size 4 id 5 */\n"
         " /* ignore */:\n"
         "  int e; /* bitpos 0 */\n"
         " public:\n"
         "  int f; /* bitsize 32, bitpos 0 */\n"
         "};\n"
         "struct o { /* size 8 id 6 */\n"
         "  struct %anon7 { /* size 4 */\n"
         "    int x; /* bitsize 32, bitpos 0 */\n"
         "  } in; /* bitsize 32, bitpos 0 */\n"
         "  int y; /* bitsize 32, bitpos 32 */\n"
         "};\n"
         "struct Tt { /* size 4 id 8 */\n"
         "  int q; /* bitsize 32, bitpos 0 */\n"
         "};\n"
         "typedef struct Tt /* id 8 */ Tt;\n"
         "Tt w /* 0x0 */;\n"});
}

// The colons inside the angle brackets of foo<a::b> do not end the tag. The variable used comes
// before the definition of done yet prints its id 1, so references are resolved before the listing
// is written.
TEST(StabsTypes, CrossReferences) {
  // Tags never defined become empty definitions at the end, newest first;
  // a tag defined as a reference to itself stays one.
  check({"cross references",
         {INT, "xr:G2=xsfoo<a::b>:", "yr:G3=xsbar:", "zr:G4=xuuni:", "s:T5=xss:",
          "used:G6=xsdone:", "done:T7=s4a:1,0,32;;"},
         "t.c:\n"
         "typedef int32 int;\n"
         "struct foo<a::b> /* id 0 */ xr /* 0x0 */;\n"
         "struct bar /* id 0 */ yr /* 0x0 */;\n"
         "union uni /* id 0 */ zr /* 0x0 */;\n"
         "struct s /* id 0 */;\n"
         "struct done /* id 1 */ used /* 0x0 */;\n"
         "struct done { /* size 4 id 1 */\n"
         "  int a; /* bitsize 32, bitpos 0 */\n"
         "};\n"
         "struct s { /* id 0 */\n"
         "};\n"
         "union uni { /* id 0 */\n"
         "};\n"
         "struct bar { /* id 0 */\n"
         "};\n"
         "struct foo<a::b> { /* id 0 */\n"
         "};\n"});
}

// Methods st and nd supply just their mangled arguments, i and Pc, so the physical name is built
// from method, class and arguments: st__1ci and nd__1cPc.
TEST(StabsTypes, Classes) {
  // After !, 1 counts the bases, and 000 reads as not virtual, private, bit offset 0. The closing
  // ~% names the type that holds the virtual-table pointer; ~%3 within type 3 is the class itself,
  // hence vtable self.
  check({"own virtual-table pointer and a private base",
         {INT, VOID, "z:T2=s4x:1,0,32;;", "d:T3=s8!1,000,4=xsb:;x:1,32,32;;~%3;",
          "b:T4=s4y:1,0,32;;~%4;"},
         "t.c:\n"
         "typedef int32 int;\n"
         "typedef void void;\n"
         "struct z { /* size 4 id 1 */\n"
         "  int x; /* bitsize 32, bitpos 0 */\n"
         "};\n"
         "class d : private b /* id 3 */ { /* size 8 vtable self  id 2 */\n"
         " public:\n"
         "  int x; /* bitsize 32, bitpos 32 */\n"
         "};\n"
         "class b { /* size 4 vtable self  id 3 */\n"
         " public:\n"
         "  int y; /* bitsize 32, bitpos 0 */\n"
         "};\n"});
  // In 1264 the base is virtual (1), public (2) and at bit 64. A method's physical name is
  // followed by visibility, a qualifier letter (A none, B const, C volatile, D both), then * for
  // virtual, ? for static or a dot for neither. Type 9 closes a fixed argument list; va lacks it
  // and prints an ellipsis. After the voffset, get's 5 is a context because ; follows, while vv's
  // 13 is followed by : and begins the next overload.
  check({"bases, abbreviations, static members and methods",
         {INT, VOID,
          "c:T5=s12!2,1264,6=xsp:;020,7=xsq:;$vf5:8=*9,0;cnt:/21:_c_cnt;"
          "get::10=#5,1,11=*5,9;:_get;2B*3;5;;set::14=#5,9,11,1,9;:_set;1C.;"
          "ss::12=f1:ss_phys;0A?;st::15=f9:i;2A?;"
          "vv::13=#5,1,11,1,9;:_vv;2D*4;13:_vv2;2A.;va::16=#5,1,11;:_va;2A.;"
          "vn::17=#5,1;:_vn;2A.;nd::18=##1;:Pc;2A.;;~%6;",
          "p:T6=s4a:1,0,32;;", "q:T7=s4b:1,0,32;;", "m:G19=@5,1", "mp:G20=*13"},
         "t.c:\n"
         "typedef int32 int;\n"
         "typedef void void;\n"
         "class c : public virtual struct p /* id 2 */ /* bitpos 64 */, public struct q /* id 3 */"
         " { /* size 12 vtable struct p /* id 2 */  id 1 */\n"
         "  void *_vptr$; /* bitpos 0 */\n"
         " public:\n"
         "  static int cnt; /* _c_cnt */\n"
         "  int class c /* id 1 */::get (class c /* id 1 */ *) const"
         " /* _get context class c /* id 1 */ voffset 3 */;\n"
         " protected:\n"
         "  void class c /* id 1 */::set (class c /* id 1 */ *, int) volatile /* _set  */;\n"
         " private:\n"
         "  static int (ss) (/* unknown */) /* ss_phys */;\n"
         " public:\n"
         "  static void class c /* id 1 */::st (int) /* st__1ci */;\n"
         "  int class c /* id 1 */::vv (class c /* id 1 */ *, int) volatile const"
         " /* _vv voffset 4 */;\n"
         "  int class c /* id 1 */::vv (class c /* id 1 */ *, int) /* _vv2  */;\n"
         "  int class c /* id 1 */::va (class c /* id 1 */ *, ...) /* _va  */;\n"
         "  int class c /* id 1 */::vn (...) /* _vn  */;\n"
         "  int class c /* id 1 */::nd (int8 *) /* nd__1cPc  */;\n"
         "};\n"
         "struct p { /* size 4 id 2 */\n"
         "  int a; /* bitsize 32, bitpos 0 */\n"
         "};\n"
         "struct q { /* size 4 id 3 */\n"
         "  int b; /* bitsize 32, bitpos 0 */\n"
         "};\n"
         "int class c /* id 1 */::m /* 0x0 */;\n"
         "int class c /* id 1 */::*mp (class c /* id 1 */ *, int) /* 0x0 */;\n"});
}
