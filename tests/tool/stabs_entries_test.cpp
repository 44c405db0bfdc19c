// Stabs entries and symbol strings: units, functions, blocks, line
// numbers, include files and the descriptors of symbol strings, each
// checked through the whole C-like (or tags) listing.
#include <gtest/gtest.h>

#include "tests/tool/debuginfo_util.h"
#include "tests/common/test_util.h"

namespace {
// Feeds short hand-written lists of stab entries to the parser and compares the complete printed
// text, so a missing, extra or misplaced line fails a test. An entry holds a type, a description,
// a value and a string, in that order. Most tests hand their list to one helper that parses,
// prints and compares; the last two drive the parser step by step, because they need a symbol
// table or control over how long the strings live. The constant here defines type number 1 as a
// 32-bit int, so an entry such as "v:G1" has to come after it in its unit.
const std::string INT = "int:t1=r1;-2147483648;2147483647;";

// Runs the entries and requires both parsing and printing to succeed. The messages are compared in
// full and default to none, so an unexpected warning fails the test even when the listing is
// right. The checks do not stop at the first failure, so a broken case shows its listing and its
// messages together.
void expect_listing(const std::vector<stab_entry> &entries, const char *listing,
                    const char *err = "", bool tags = false) {
  stabs_result r = run_stabs(entries, tags);
  EXPECT_TRUE(r.parsed);
  EXPECT_TRUE(r.printed);
  EXPECT_EQ(r.out, listing);
  EXPECT_EQ(r.err, err);
}
}  // namespace

// The pair at 0x100 joins to "/src/a.c", while at 0x200 the absolute "/x/a.c" stands alone. The
// entry at 0x300 has no partner: the one at 0x400 differs in value, so "/src/a.c" becomes a unit
// of its own and is printed with nothing under it. Type 1 is defined again in the units that show
// the typedef.
TEST(StabsEntries, SourceEntriesStartUnits) {
  // A directory and a file with the same value make one unit; an absolute
  // second name replaces the first; an SO with another value starts the
  // pending unit at once.
  expect_listing({{STAB_SO, 0, 0x100, "/src/"},
                  {STAB_SO, 0, 0x100, "a.c"},
                  {STAB_LSYM, 0, 0, INT},
                  {STAB_SO, 0, 0x200, "/src/"},
                  {STAB_SO, 0, 0x200, "/x/a.c"},
                  {STAB_LSYM, 0, 0, INT},
                  {STAB_SO, 0, 0x300, "/src/a.c"},
                  {STAB_SO, 0, 0x400, "b.c"},
                  {STAB_LSYM, 0, 0, INT}},
                 "/src/a.c:\n"
                 "typedef int32 int;\n"
                 "/x/a.c:\n"
                 "typedef int32 int;\n"
                 "/src/a.c:\n"
                 "b.c:\n"
                 "typedef int32 int;\n");
}

TEST(StabsEntries, FunctionsBlocksAndLines) {
  // A native compiler: locals declared before a left bracket belong to the
  // block it opens and reach the store newest first.
  expect_listing({{STAB_SO, 0, 0x1000, "f.c"},
                  {STAB_OPT, 0, 0, "qcm2_compiled."},
                  {STAB_LSYM, 0, 0, INT},
                  {STAB_FUN, 0, 0x1000, "f:f1"},
                  {STAB_PSYM, 0, 8, "a:p1"},
                  {STAB_RSYM, 0, 13, "c:P1"},
                  {STAB_SLINE, 3, 0, ""},
                  {STAB_LSYM, 0, 0xfffffffc, "a1:1"},
                  {STAB_LSYM, 0, 0xfffffff8, "b1:1"},
                  {STAB_LSYM, 0, 0xfffffff4, "c1:1"},
                  {STAB_LBRAC, 0, 0, ""},
                  {STAB_SLINE, 4, 4, ""},
                  {STAB_LSYM, 0, 0xfffffff0, "in:1"},
                  {STAB_LBRAC, 0, 8, ""},
                  {STAB_SLINE, 5, 12, ""},
                  {STAB_RBRAC, 0, 16, ""},
                  {STAB_SLINE, 6, 20, ""},
                  {STAB_RBRAC, 0, 0x3c, ""},
                  {STAB_FUN, 0, 0x40, ""},
                  {STAB_FUN, 0, 0x1040, "g:F1"},
                  {STAB_SLINE, 9, 0, ""},
                  {STAB_SO, 0, 0x1080, ""}},
                 "f.c:\n"
                 "typedef int32 int;\n"
                 "static int f (int a /* 0x8 */, register int c /* 0xd */)\n"
                 "{ /* 0x1000 */\n"
                 "  { /* 0x1000 */\n"
                 "    int c1 /* 0xfffffff4 */;\n"
                 "    int b1 /* 0xfffffff8 */;\n"
                 "    int a1 /* 0xfffffffc */;\n"
                 "    /* file f.c line 3 addr 0x1000 */\n"
                 "    /* file f.c line 4 addr 0x1004 */\n"
                 "    { /* 0x1008 */\n"
                 "      int in /* 0xfffffff0 */;\n"
                 "      /* file f.c line 5 addr 0x100c */\n"
                 "    } /* 0x1010 */\n"
                 "    /* file f.c line 6 addr 0x1014 */\n"
                 "  } /* 0x103c */\n"
                 "} /* 0x1040 */\n"
                 "int g ()\n"
                 "{ /* 0x1040 */\n"
                 "  /* file f.c line 9 addr 0x1040 */\n"
                 "} /* 0x1080 */\n");
}

// Here a1 and b1 land directly in the function body, in the order they were met, because nothing
// holds them back for a bracket. Of the four brackets only those at offsets 4 and 16 count, which
// gives one block from 0x1004 to 0x1010 with c1 in it. Honouring the bracket at offset 8 would
// close that block too early.
TEST(StabsEntries, ForeignCompilerRecordsLocalsAtOnce) {
  // After an OPT entry of another compiler, locals go where they are met
  // and brackets with description 1 are ignored.
  expect_listing({{STAB_SO, 0, 0x1000, "f.c"},
                  {STAB_OPT, 0, 0, "other_compiled."},
                  {STAB_LSYM, 0, 0, INT},
                  {STAB_FUN, 0, 0x1000, "f:F1"},
                  {STAB_LSYM, 0, 0xfffffffc, "a1:1"},
                  {STAB_LSYM, 0, 0xfffffff8, "b1:1"},
                  {STAB_LBRAC, 1, 0, ""},
                  {STAB_LBRAC, 0, 4, ""},
                  {STAB_LSYM, 0, 0xfffffff4, "c1:1"},
                  {STAB_RBRAC, 1, 8, ""},
                  {STAB_RBRAC, 0, 16, ""},
                  {STAB_SO, 0, 0x1080, ""}},
                 "f.c:\n"
                 "typedef int32 int;\n"
                 "int f ()\n"
                 "{ /* 0x1000 */\n"
                 "  int a1 /* 0xfffffffc */;\n"
                 "  int b1 /* 0xfffffff8 */;\n"
                 "  { /* 0x1004 */\n"
                 "    int c1 /* 0xfffffff4 */;\n"
                 "  } /* 0x1010 */\n"
                 "} /* 0x1080 */\n");
}

// No entry gives a size here, so the ends come from what follows. For f the candidates are 0x1040,
// where g starts, and 0x1030, the address of k, and the lower one wins. Although k marks the end
// of f, it is still listed as a static inside it. No constant lies between g and h, so g runs up
// to 0x1050.
TEST(StabsEntries, FunctionEnds) {
  // The next function closes an open one at the lower of its own address
  // and a text constant seen meanwhile; an empty SO closes the last.
  expect_listing({{STAB_SO, 0, 0, "e.c"},
                  {STAB_LSYM, 0, 0, INT},
                  {STAB_FUN, 0, 0x1000, "f:F1"},
                  {STAB_FUN, 0, 0x1030, "k:V1"},
                  {STAB_FUN, 0, 0x1040, "g:F1"},
                  {STAB_FUN, 0, 0x1050, "h:F1"},
                  {STAB_SO, 0, 0x1060, ""}},
                 "e.c:\n"
                 "typedef int32 int;\n"
                 "int f ()\n"
                 "{ /* 0x1000 */\n"
                 "  static int k /* 0x1030 */;\n"
                 "} /* 0x1030 */\n"
                 "int g ()\n"
                 "{ /* 0x1040 */\n"
                 "} /* 0x1050 */\n"
                 "int h ()\n"
                 "{ /* 0x1050 */\n"
                 "} /* 0x1060 */\n");
}

TEST(StabsEntries, SymbolDescriptors) {
  // The list is not const because it is cut short and used again below. Its order matters: "i:1"
  // comes before h and becomes a variable of the file, while the same form after h is a local. The
  // last four entries before the closing SO print nothing and draw no message: a prototype, a type
  // without a name, a variable named by a blank, and a string without a colon. The prototype does
  // not end h either, which runs on to 0x180.
  std::vector<stab_entry> entries{{STAB_SO, 0, 0, "k.c"},
                                  {STAB_LSYM, 0, 0, INT},
                                  {STAB_LSYM, 0, 0, "e:T5=ea:0,b:1,;"},
                                  {STAB_LSYM, 0, 0, "x:c=e5,3"},
                                  {STAB_LSYM, 0, 0, "y:c=i7"},
                                  {STAB_LSYM, 0, 0, "pi:c=r3.5"},
                                  {STAB_LSYM, 0, 0, "neg:c=i-2"},
                                  {STAB_STSYM, 0, 0x20, "fs:S1"},
                                  {STAB_LSYM, 0, 0, "i:1"},
                                  {STAB_FUN, 0, 0x100, "h:F1"},
                                  {STAB_PSYM, 0, 8, "pp:p1"},
                                  {STAB_PSYM, 0, 12, "fp:pF1"},
                                  {STAB_RSYM, 0, 2, "rp:R1"},
                                  {STAB_PSYM, 0, 16, "vp:v1"},
                                  {STAB_RSYM, 0, 3, "ap:a1"},
                                  {STAB_RSYM, 0, 4, "rv:r1"},
                                  {STAB_LCSYM, 0, 0x30, "ls:V1"},
                                  {STAB_LSYM, 0, 0xfffffffc, "$t:1"},
                                  {STAB_LSYM, 0, 0xfffffff8, "$e:1"},
                                  {STAB_LSYM, 0, 0xfffffff4, "$vtbl:1"},
                                  {STAB_LSYM, 0, 0xfffffff4, "$q:1"},
                                  {STAB_FUN, 0, 0x100, "proto:P1;1;1"},
                                  {STAB_LSYM, 0, 0, ":t6=*1"},
                                  {STAB_LSYM, 0, 0, " :G1"},
                                  {STAB_LSYM, 0, 0, "noname"},
                                  {STAB_SO, 0, 0x180, ""}};
  // There is no OPT entry, and the locals of h come out newest first, from $q back to rv, although
  // no bracket ever opens a block: the end of the function releases them. The names $t and $e are
  // translated to "this" and "eh_throw"; $vtbl and $q are kept as written, but only $q draws the
  // warning. The constant x prints as 3 because enum e has no member with that value.
  expect_listing(entries,
                 "k.c:\n"
                 "typedef int32 int;\n"
                 "enum e { a, b };\n"
                 "const enum e x = 3;\n"
                 "const int y = 7;\n"
                 "const double pi = 3.5;\n"
                 "const int neg = -2;\n"
                 "static int fs /* 0x20 */;\n"
                 "int i /* 0x0 */;\n"
                 "int h (int pp /* 0x8 */, int (*fp) (/* unknown */) /* 0xc */, register int rp "
                 "/* 0x2 */, int &vp /* 0x10 */, register int &ap /* 0x3 */)\n"
                 "{ /* 0x100 */\n"
                 "  int $q /* 0xfffffff4 */;\n"
                 "  int $vtbl /* 0xfffffff4 */;\n"
                 "  int eh_throw /* 0xfffffff8 */;\n"
                 "  int this /* 0xfffffffc */;\n"
                 "  static int ls /* 0x30 */;\n"
                 "  register int rv /* 0x4 */;\n"
                 "} /* 0x180 */\n",
                 "Warning: unknown C++ encoded name: $q:1\n");
  // Keeps the entries up to and including "ls:V1", which drops the $ names and with them the
  // warning. The closing SO is cut off too, so it has to be added again to end h at 0x180.
  entries.resize(17);
  entries.push_back({STAB_SO, 0, 0x180, ""});
  // In the tags form parameters appear only within the signature of h and get no line of their
  // own. The statics fs and ls are marked "file:" and rv is marked "register:". The message about
  // the new unit belongs to this form; the C-like listing of the same entries gives none.
  expect_listing(entries,
                 "!_TAG_FILE_FORMAT\t2\t/extended format/\n"
                 "!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted/\n"
                 "!_TAG_PROGRAM_AUTHOR\tthe vistrak developers\t//\n"
                 "!_TAG_PROGRAM_NAME\tvistrak\t/From ZEB valdrune/\n"
                 "int\tk.c\t0;\"\tkind:t\ttype:int32\n"
                 "e\tk.c\t0;\"\tkind:e\ttype:enum e { a, b }\n"
                 "a\tk.c\t0;\"\tkind:g\tenum:e\tvalue:0\n"
                 "b\tk.c\t0;\"\tkind:g\tenum:e\tvalue:1\n"
                 "x\tk.c\t0;\"\tkind:v\ttype:const enum e\tvalue:3\n"
                 "y\tk.c\t0;\"\tkind:v\ttype:const int\tvalue:7\n"
                 "pi\tk.c\t0;\"\tkind:v\ttype:const double\tvalue:3.5\n"
                 "neg\tk.c\t0;\"\tkind:v\ttype:const int\tvalue:-2\n"
                 "fs\tk.c\t0;\"\tkind:v\ttype:int\tfile:\n"
                 "i\tk.c\t0;\"\tkind:v\ttype:int\n"
                 "h\tk.c\t??;\"\tkind:f\ttype:int h(int pp, int (*fp) (/* unknown */), register "
                 "int rp, int &vp, register int &ap)\n"
                 "ls\tk.c\t0;\"\tkind:v\ttype:int\tfile:\n"
                 "rv\tk.c\t0;\"\tkind:v\ttype:int\tregister:\n",
                 "New compilation unit: k.c\n", true);
}

// File number 0 is the main file, and BINCL takes 1. Each EXCL takes the next number as well: 2
// for h.h, whose name and value 77 repeat those of the BINCL, so (2,1) is the same struct hs as
// (1,1). The unmatched none.h still uses up 3, so (3,1) is an undefined type and not a file number
// out of range. EXCL leaves the current file alone, which is why z is listed under other.h.
// Declarations are grouped by file, so v and w precede the struct they use.
TEST(StabsEntries, IncludeFilesNumberTheirTypes) {
  // (1,n) are the types of the first include; an include the linker
  // removed (EXCL) gets the types recorded when it was read.
  expect_listing({{STAB_SO, 0, 0, "m.c"},
                  {STAB_LSYM, 0, 0, INT},
                  {STAB_BINCL, 0, 77, "h.h"},
                  {STAB_LSYM, 0, 0, "hs:T(1,1)=s4a:1,0,32;;"},
                  {STAB_LSYM, 0, 0, "ht:t(1,2)=*(1,1)"},
                  {STAB_EINCL, 0, 0, ""},
                  {STAB_LSYM, 0, 0, "v:G(1,2)"},
                  {STAB_EXCL, 0, 77, "h.h"},
                  {STAB_LSYM, 0, 0, "w:G(2,1)"},
                  {STAB_SOL, 0, 0, "other.h"},
                  {STAB_LSYM, 0, 0, "o:G1"},
                  {STAB_EXCL, 0, 5, "none.h"},
                  {STAB_LSYM, 0, 0, "z:G(3,1)"}},
                 "m.c:\n"
                 "typedef int32 int;\n"
                 "struct hs /* id 1 */ *v /* 0x0 */;\n"
                 "struct hs /* id 1 */ w /* 0x0 */;\n"
                 " h.h:\n"
                 "struct hs { /* size 4 id 1 */\n"
                 "  int a; /* bitsize 32, bitpos 0 */\n"
                 "};\n"
                 "typedef struct hs /* id 1 */ *ht;\n"
                 " other.h:\n"
                 "int o /* 0x0 */;\n"
                 "<undefined> z /* 0x0 */;\n",
                 "Warning: Undefined N_EXCL: none.h\n");
}

TEST(StabsEntries, GlobalsTakeTheirAddressFromTheSymbolTable) {
  // The target's leading character is dropped from symbol names that have
  // it before they are compared, the first match wins, and a global
  // without a symbol keeps the entry's value.
  kob *object = test_object("g.o", "ieee");
  // Stops the test here if the object could not be made, since the symbols and the parser below
  // use it.
  ASSERT_NE(object, nullptr);
  // This symbol matches the stab name "alpha" only once its underscore is dropped; "beta" in the
  // next one has none and must match as it stands.
  kob_symbol sym_a{object, "_alpha", 0x40, SYM_GLOBAL, nullptr, {}};
  kob_symbol sym_b{object, "beta", 0x80, SYM_GLOBAL, nullptr, {}};
  // A second "_alpha" with another address. It stands after the first in the table, so 0x99 in the
  // listing would mean that a later match had replaced an earlier one.
  kob_symbol sym_dup{object, "_alpha", 0x99, SYM_GLOBAL, nullptr, {}};
  // The count passed to the parser is 3 and leaves out the closing null pointer.
  kob_symbol *syms[] = {&sym_b, &sym_a, &sym_dup, nullptr};
  debug_handle *store = debug_new_handle();
  stabs_state *parser = stabs_begin(store, object, true, syms, 3);
  for (const stab_entry &e : std::vector<stab_entry>{{STAB_SO, 0, 0, "g.c"},
                                                     {STAB_LSYM, 0, 0, INT},
                                                     {STAB_GSYM, 0, 0, "alpha:G1"},
                                                     {STAB_GSYM, 0, 0, "beta:G1"},
                                                     {STAB_GSYM, 0, 0x10, "gamma:G1"}})
    ASSERT_TRUE(stabs_parse_entry(store, parser, e.type, e.desc, e.value, e.string.c_str()));
  // Finishing comes after the last entry and before the parser is freed; the listing is then made
  // from the store alone.
  ASSERT_TRUE(stabs_finish(store, parser));
  stabs_free(parser);
  // The entries for alpha and beta carry the value 0, so 0x40 and 0x80 can only come from the
  // symbols. No symbol is named gamma, and its own value 0x10 stays.
  EXPECT_EQ(print_store(store),
            "g.c:\n"
            "typedef int32 int;\n"
            "int alpha /* 0x40 */;\n"
            "int beta /* 0x80 */;\n"
            "int gamma /* 0x10 */;\n");
  debug_free_handle(store);
  kob_release_handle(object);
}

TEST(StabsEntries, EntryStringsNeedNotOutliveTheEntry) {
  // The parser copies what it keeps: file names of SO, SOL and BINCL
  // entries are printed after their strings are gone.
  debug_handle *store = debug_new_handle();
  // No object and no symbols are needed, as the variables below are LSYM entries and keep their
  // own value 0.
  stabs_state *parser = stabs_begin(store, nullptr, true, nullptr, 0);
  const stab_entry entries[] = {{STAB_SO, 0, 0, "main.c"},
                                {STAB_LSYM, 0, 0, INT},
                                {STAB_BINCL, 0, 1, "inc.h"},
                                {STAB_LSYM, 0, 0, "a:G1"},
                                {STAB_EINCL, 0, 0, ""},
                                {STAB_SOL, 0, 0, "sol.h"},
                                {STAB_LSYM, 0, 0, "b:G1"}};
  for (const stab_entry &e : entries) {
    std::string temporary = e.string;
    ASSERT_TRUE(stabs_parse_entry(store, parser, e.type, e.desc, e.value, temporary.c_str()));
    // Overwrites the characters before the string goes out of scope. A parser that had kept the
    // pointer could otherwise still find the old text in released memory and pass by luck.
    temporary.assign(temporary.size(), 'X');
  }
  ASSERT_TRUE(stabs_finish(store, parser));
  stabs_free(parser);
  // Besides the file names, the names int, a and b must also have survived the overwriting.
  EXPECT_EQ(print_store(store),
            "main.c:\n"
            "typedef int32 int;\n"
            " inc.h:\n"
            "int a /* 0x0 */;\n"
            " sol.h:\n"
            "int b /* 0x0 */;\n");
  debug_free_handle(store);
}
