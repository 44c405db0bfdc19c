// vistrak -g and -e on COFF objects whose only debugging information is
// their symbol table: a small C program laid out as its compiler would,
// compared with the stabs of the same program; the reader's rules one case
// at a time; broken and hostile tables; real objects of the corpus.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"
#include "tests/tool/debuginfo_util.h"

namespace {
// Takes a bare file name and puts VISTRAK_TEST_DATA and /coff/ in front of it. The tests fetch
// descriptions, stab directives and expected listings alike through here, so inputs and
// expectations sit side by side in one directory.
std::string data(const std::string &name) {
  return read_text_file(std::string(VISTRAK_TEST_DATA) + "/coff/" + name);
}

// The name t.o is written into this text and is also the default object name of run_on, so the two
// must change together. A run under another name has to build its own heading.
const std::string HEADER = "\nt.o:     file format coff-m68k\n\n";

// Runs vistrak with the options on the object the description makes.
run_result run_on(const std::string &description, const std::vector<std::string> &options,
                  const std::string &name = "t.o") {
  // The directory is local to the call, so each run has only its own object in it. The object has
  // to be written before vistrak starts, and the result is complete by the time the directory
  // object goes out of scope.
  scratch_dir dir;
  dir.write(name, coff_bytes(description));
  // The options are copied because the parameter is const, and the object's name goes in last,
  // after them. The bare name works because the scratch directory is passed along with the
  // arguments, and it keeps the messages free of a path that would differ between runs.
  std::vector<std::string> args = options;
  args.push_back(name);
  return run_vistrak(args, {}, dir.path());
}

// The lines of a listing that start with a prefix.
std::vector<std::string> lines_with(const std::string &text, const std::string &prefix) {
  // Matches are collected in the order of the listing and repeats are kept, so comparing two
  // results also compares order and number, not just which lines occur.
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Indentation is skipped before matching and dropped from the result, so a declaration is
    // found at whatever block depth it stands. A line that is empty or all spaces gives npos and
    // is passed over, even for an empty prefix.
    size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos && line.compare(start, prefix.size(), prefix) == 0)
      found.push_back(line.substr(start));
  }
  return found;
}

// The stabs of the program in an object whose symbol table gives the
// addresses of its external data, as the assembler would.
std::string stabs_object() {
  // Stabs for global variables carry no address, so grid, handler and origin need symbols here to
  // get one. The values have to agree with program.coff: origin at 0x10024 is one of the lines
  // compared in both listings, and the .text size 0x74 is the address of the closing brace
  // compared there.
  return coff_with_stabs(parse_stab_directives(data("program.stabs")),
                         "section .text vma=0 size=0x74\n"
                         "section .bss vma=0x10000 size=0x30\n"
                         "symbol grid section=.bss value=0x10000\n"
                         "symbol handler section=.bss value=0x10018\n"
                         "symbol origin section=.bss value=0x10024\n");
}
}  // namespace

TEST(CoffDebugging, ProgramAsItsCompilerLaysItOut) {
  // One description is run twice, once for each option, and both times the complete output is
  // compared, so a change in order or spacing fails as surely as a wrong type.
  run_result g = run_on(data("program.coff"), {"-g"});
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.out, HEADER + data("program.coff.g.expected"));
  EXPECT_EQ(g.err, "");
  // The functions' lines come from the object's COFF line numbers.
  run_result e = run_on(data("program.coff"), {"-e"});
  EXPECT_EQ(e.status, 0);
  // The -e output is compared without HEADER, because that listing has no file-format line in
  // front of the expected text.
  EXPECT_EQ(e.out, data("program.coff.e.expected"));
  // With -e the names of the units go to the error stream as they are met, so this stream is not
  // empty on success. The second unit, *globals*, is the one that ReaderRules shows for externals
  // that come after the last file's own symbols.
  EXPECT_EQ(e.err, "New compilation unit: program.c\nNew compilation unit: *globals*\n");
}

TEST(CoffDebugging, AgreesWithTheStabsOfTheSameProgram) {
  run_result coff = run_on(data("program.coff"), {"-g"});
  run_result stabs = run_on(stabs_object(), {"-g"});
  EXPECT_EQ(stabs.status, 0);
  // The stabs listing is first held to its own expected text. Without that, a fault common to both
  // readers could make the two sides agree below and go unnoticed.
  EXPECT_EQ(stabs.out, HEADER + data("program.stabs.g.expected"));
  EXPECT_EQ(stabs.err, "");
  // What both formats express the same way prints the same: tags, enums,
  // typedefs of tags, variables of tagged types, functions' blocks and
  // their lines.  (Where the listings differ, see the README of the data.)
  for (const char *declaration :
       {"struct point { /* size 12 id 1 */", "enum colour { red, green = 4, blue };",
        "typedef struct point /* id 1 */ point_t;", "static enum colour paint /* 0x10020 */;",
        "struct point /* id 1 */ origin /* 0x10024 */;",
        "int16 h /* 0xfffffffa */;", "/* file program.c line ", "{ /* 0x50 */", "} /* 0x74 */"}) {
    // Names the declaration in a failure message, since the expectations below are the same two
    // lines for every prefix.
    SCOPED_TRACE(declaration);
    std::vector<std::string> in_coff = lines_with(coff.out, declaration);
    // Two empty lists are equal, so without this check a prefix that matches nothing in either
    // listing would pass the comparison below.
    EXPECT_FALSE(in_coff.empty());
    // A prefix such as the one for source lines picks up many lines, and the vectors are equal
    // only if each address and line number agrees in the same order.
    EXPECT_EQ(in_coff, lines_with(stabs.out, declaration));
  }
}

namespace {
// One row of the tables below, filled by aggregate initialisation, so the order of the fields
// matters. A row that gives only three values expects an empty error stream through the default of
// the last field.
struct coff_case {
  const char *what;
  const char *symbols;  // symbol and line directives
  // Holds what follows HEADER, which check puts in front. An empty string therefore means that the
  // heading is still expected, but nothing after it.
  const char *listing;  // after the file-format line
  const char *err = "";
};

// A text section at 0x1000 and a data section at 0x2000.
std::string object_of(const char *symbols) {
  // The sections come first, so the directives of a case can name .text and .data. Addresses in
  // the cases should fall in 0x1000 to 0x10ff for code and 0x2000 to 0x20ff for data. Each line
  // ends in a newline, so the case's text starts on a line of its own.
  return std::string("file magic=0x150\n"
                     "section .text vma=0x1000 size=0x100\n"
                     "section .data vma=0x2000 size=0x100\n") +
         symbols;
}

// Shared by the valid and the broken tables, so both must leave with status 0: a symbol table that
// the reader refuses still gives a message and the heading, not a failing exit.
void check(const coff_case &c) {
  SCOPED_TRACE(c.what);
  run_result r = run_on(object_of(c.symbols), {"-g"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, HEADER + c.listing);
  EXPECT_EQ(r.err, c.err);
}
}  // namespace

TEST(CoffDebugging, ReaderRules) {
  // A type word keeps the base type in its low four bits, then two bits for each derivation, from
  // the outermost inwards: 1 pointer, 2 function, 3 array. So 0x96 is base 6, float, then 1 and 2:
  // a pointer to a function returning float. 0x3f4 is base 4, int, under three array levels, whose
  // sizes come from dimen.
  const coff_case cases[] = {
      {"units: the last file symbol names the first external",
       "symbol .file class=file section=debug value=3\n"
       "aux file name=a.c\n"
       "symbol x class=stat section=.data value=0x2000 type=4\n"
       "symbol .file class=file section=debug value=6\n"
       "aux file name=b.c\n"
       "symbol y class=stat section=.data value=0x2004 type=4\n"
       "symbol g class=ext section=.data value=0x2008 type=4\n"
       "symbol h class=weakext section=.data value=0x200c type=4\n",
       "a.c:\n"
       "typedef int32 int;\n"
       "static int x /* 0x2000 */;\n"
       "b.c:\n"
       "static int y /* 0x2004 */;\n"
       "*globals*:\n"
       "int g /* 0x2008 */;\n"
       "int h /* 0x200c */;\n"},
      {"a function: line base, lines, size-derived end",
       "symbol .file class=file section=debug\n"
       "aux file name=t.c\n"
       "symbol f class=ext section=.text value=0x1000 type=0x24\n"
       "aux fcn fsize=0x20\n"
       "symbol .bf class=fcn section=.text value=0x1000\n"
       "aux sym lnno=10\n"
       "symbol .ef class=fcn section=.text value=0x101c\n"
       "aux sym lnno=4\n"
       "line .text func=f 3:0x1010 4:0x1018\n",
       "t.c:\n"
       "typedef int32 int;\n"
       "int f ()\n"
       "{ /* 0x1000 */\n"
       "  /* file t.c line 12 addr 0x1010 */\n"
       "  /* file t.c line 13 addr 0x1018 */\n"
       "} /* 0x1020 */\n"},
      {"a static function with register, stack and register parameters, nested blocks, "
       "a static local and an .ef beyond the size",
       "symbol .file class=file section=debug\n"
       "aux file name=t.c\n"
       "symbol s class=stat section=.text value=0x1000 type=0x22\n"
       "aux fcn fsize=0x10\n"
       "symbol .bf class=fcn section=.text value=0x1000\n"
       "symbol a class=arg section=abs value=8 type=4\n"
       "symbol r class=regparm section=abs value=3 type=2\n"
       "symbol c class=reg section=abs value=4 type=2\n"
       "symbol n class=stat section=.data value=0x2010 type=4\n"
       "symbol .bb class=block section=.text value=0x1004\n"
       "symbol .bb class=block section=.text value=0x1006\n"
       "symbol i class=auto section=abs value=-4 type=15\n"
       "symbol .eb class=block section=.text value=0x1008\n"
       "symbol .eb class=block section=.text value=0x100a\n"
       "symbol .ef class=fcn section=.text value=0x1030\n",
       // A typedef made on the way follows the function that uses it first,
       // so the function shows the type it names; the outer block has no
       // locals of its own and so no braces.
       "t.c:\n"
       "typedef int8 char;\n"
       "static char s (int32 a /* 0x8 */, register char r /* 0x3 */)\n"
       "{ /* 0x1000 */\n"
       "  register char c /* 0x4 */;\n"
       "  static int32 n /* 0x2010 */;\n"
       "  { /* 0x1006 */\n"
       "    uint32 i /* 0xfffffffc */;\n"
       "  } /* 0x1008 */\n"
       "} /* 0x1030 */\n"
       "typedef int32 int;\n"
       "typedef uint32 unsigned long;\n"},
      {"arrays of arrays, pointers to functions, a typedef of a pointer",
       "symbol .file class=file section=debug\n"
       "aux file name=t.c\n"
       "symbol a class=ext section=.data value=0x2000 type=0xf4\n"
       "aux sym dimen=2,3\n"
       "symbol cube class=ext section=.data value=0x2020 type=0x3f4\n"
       "aux sym dimen=4,5,6\n"
       "symbol fp class=ext section=.data value=0x2080 type=0x96\n"
       "symbol pp class=ext section=.data value=0x2084 type=0x5c\n"
       "symbol str class=tpdef section=debug type=0x12\n",
       "t.c:\n"
       "typedef int32 int;\n"
       "int a[2][3] /* 0x2000 */;\n"
       "int cube[4][5][6] /* 0x2020 */;\n"
       "typedef float float;\n"
       "float (*fp) (/* unknown */) /* 0x2080 */;\n"
       "typedef uint8 unsigned char;\n"
       "unsigned char **pp /* 0x2084 */;\n"
       "typedef int8 char;\n"
       "typedef char *str;\n"},
      {"tags: a struct refers to itself, a variable to a tag defined later, a union, bit "
       "fields, an enum",
       "symbol .file class=file section=debug\n"
       "aux file name=t.c\n"
       "symbol early class=ext section=.data value=0x2000 type=8\n"
       "aux sym tagndx=@node size=8\n"
       "symbol node class=strtag section=debug type=8\n"
       "aux sym size=8 endndx=@u\n"
       "symbol next class=mos section=abs value=0 type=0x18\n"
       "aux sym tagndx=@node size=8\n"
       "symbol lo class=field section=abs value=32 type=14\n"
       "aux sym size=3\n"
       "symbol hi class=field section=abs value=35 type=14\n"
       "aux sym size=5\n"
       "symbol .eos class=eos section=abs value=8\n"
       "aux sym tagndx=@node size=8\n"
       "symbol u class=untag section=debug type=9\n"
       "aux sym size=4 endndx=@e\n"
       "symbol i class=mou section=abs value=0 type=4\n"
       "symbol f class=mou section=abs value=0 type=6\n"
       "symbol .eos class=eos section=abs value=4\n"
       "aux sym tagndx=@u size=4\n"
       "symbol e class=entag section=debug type=10\n"
       "aux sym size=4 endndx=@late\n"
       "symbol one class=moe section=abs value=1 type=11\n"
       "symbol two class=moe section=abs value=2 type=11\n"
       "symbol .eos class=eos section=abs value=4\n"
       "aux sym tagndx=@e size=4\n"
       "symbol late class=ext section=.data value=0x2008 type=9\n"
       "aux sym tagndx=@u size=4\n"
       "symbol which class=ext section=.data value=0x200c type=10\n"
       "aux sym tagndx=@e size=4\n",
       "t.c:\n"
       "struct node /* id 1 */ early /* 0x2000 */;\n"
       "typedef uint32 unsigned int;\n"
       "struct node { /* size 8 id 1 */\n"
       "  struct node /* id 1 */ *next; /* bitpos 0 */\n"
       "  unsigned int lo; /* bitsize 3, bitpos 32 */\n"
       "  unsigned int hi; /* bitsize 5, bitpos 35 */\n"
       "};\n"
       "typedef int32 int;\n"
       "typedef float float;\n"
       "union u { /* size 4 id 2 */\n"
       "  int i; /* bitpos 0 */\n"
       "  float f; /* bitpos 0 */\n"
       "};\n"
       "enum e { one = 1, two };\n"
       "union u /* id 2 */ late /* 0x2008 */;\n"
       "enum e which /* 0x200c */;\n"},
      {"no file symbol before the first debugging symbol: a unit all the same",
       "symbol v class=ext section=.data value=0x2000 type=4\n"
       "symbol .file class=file section=debug\n"
       "aux file name=t.c\n"
       "symbol w class=ext section=.data value=0x2004 type=4\n",
       "*globals*:\n"
       "typedef int32 int;\n"
       "int v /* 0x2000 */;\n"
       "t.c:\n"
       "int w /* 0x2004 */;\n"},
      {"two variables of type int share one type; section symbols and labels give nothing",
       "symbol .file class=file section=debug\n"
       "aux file name=t.c\n"
       "symbol .text class=stat section=.text value=0x1000\n"
       "aux section scnlen=0x100\n"
       "symbol here class=label section=.text value=0x1004\n"
       "symbol a class=ext section=.data value=0x2000 type=4\n"
       "symbol b class=ext section=.data value=0x2004 type=4\n"
       "symbol ignored class=extdef section=.data value=0x2008 type=4\n",
       "t.c:\n"
       "typedef void void;\n"
       "typedef int32 int;\n"
       "int a /* 0x2000 */;\n"
       "int b /* 0x2004 */;\n",
       "KOB: t.o: Unrecognized storage class 5 for .data symbol `ignored'\n"},
  };
  // Auxiliary entries count in every index. In the first case .file a.c is entry 0, x is 2, .file
  // b.c is 3, y is 5 and g is 6, so value=6 on the last file symbol names g and *globals* starts
  // there. In the cases whose file symbol gives no value, externals stay under their file.
  for (const coff_case &c : cases) check(c);
}

// Each broken table gives its message (naming the file where the fault is
// not one of the reader's own) and no listing, or the listing of what can
// be read; never a crash, a loop without end or memory out of proportion.
TEST(CoffDebugging, BrokenAndHostileTables) {
  // Type 0x104 has base 4, then the two-bit groups 0, 0 and 1: a derivation above empty groups,
  // which is the hole. The number in messages such as "2: unexpected .ef" is the entry index, the
  // file symbol and its auxiliary entry being 0 and 1.
  const coff_case cases[] = {
      {"a derived-type word with a hole",
       "symbol .file class=file section=debug\naux file name=t.c\n"
       "symbol v class=ext section=.data value=0x2000 type=0x104\n",
       "", "vistrak: parse_coff_type: Bad type code 0x104\n"},
      {".ef without .bf",
       "symbol .file class=file section=debug\naux file name=t.c\n"
       "symbol .ef class=fcn section=.text value=0x1000\n",
       "", "vistrak: 2: unexpected .ef\n\n"},
      {".bf without a function",
       "symbol .file class=file section=debug\naux file name=t.c\n"
       "symbol .bf class=fcn section=.text value=0x1000\n",
       "", "vistrak: 2: .bf without preceding function\n"},
      {"a block that never ends",
       "symbol .file class=file section=debug\naux file name=t.c\n"
       "symbol f class=ext section=.text value=0x1000 type=0x21\n"
       "symbol .bf class=fcn section=.text value=0x1000\n"
       "symbol .bb class=block section=.text value=0x1002\n"
       "symbol .ef class=fcn section=.text value=0x1010\n",
       "", "debug_end_function: some blocks were not closed\n"},
      {"a parameter outside a function",
       "symbol .file class=file section=debug\naux file name=t.c\n"
       "symbol a class=arg section=abs value=8 type=4\n",
       "", "debug_record_parameter: no current function\n"},
      {"tag indices past the table, at their own entry, pointing backwards",
       "symbol .file class=file section=debug\naux file name=t.c\n"
       "symbol far class=ext section=.data value=0x2000 type=8\n"
       "aux sym tagndx=0x7fffffff\n"
       "symbol self class=ext section=.data value=0x2004 type=4\n"
       "aux sym tagndx=@self\n"
       "symbol back class=ext section=.data value=0x2008 type=4\n"
       "aux sym tagndx=@far\n",
       "t.c:\n"
       "struct %anon1 {\n"
       "} far /* 0x2000 */;\n"
       "typedef int32 int;\n"
       "int self /* 0x2004 */;\n"
       "struct %anon1 back /* 0x2008 */;\n",
       "vistrak: t.o: entry 2: tag index 2147483647 is outside the symbol table\n"},
      {"a struct whose end index points backwards, a tag that is its own member",
       "symbol .file class=file section=debug\naux file name=t.c\n"
       "symbol s class=strtag section=debug type=8\n"
       "aux sym size=4 endndx=1\n"
       "symbol loop class=strtag section=debug type=8\n"
       "aux sym size=4 endndx=9\n"
       "symbol inner class=mos section=abs value=0 type=8\n"
       "aux sym tagndx=@loop size=4\n"
       "symbol end class=eos section=abs value=4\n",
       "t.c:\n"
       "struct s { /* size 4 id 1 */\n"
       "};\n"
       "struct loop { /* size 4 id 2 */\n"
       "  struct loop /* id 2 */ inner; /* bitpos 0 */\n"
       "};\n"},
      {"array dimensions whose product passes 32 bits",
       "symbol .file class=file section=debug\naux file name=t.c\n"
       "symbol big class=ext section=.data value=0x2000 type=0x3f4\n"
       "aux sym dimen=65535,65535,65535\n"
       "symbol none class=ext section=.data value=0x2004 type=0x34\n",
       "t.c:\n"
       "typedef int32 int;\n"
       "int big[65535][65535][65535] /* 0x2000 */;\n"
       "int none[] /* 0x2004 */;\n"},
  };
  // The tag case shows three outcomes. An index past the table is reported and leaves an anonymous
  // struct, an index at the symbol's own entry falls back to its plain type, int, and an index
  // back to an entry already read takes that entry's type, although the word itself says int. In
  // the two struct cases a bad end index must not keep the reader from finishing.
  for (const coff_case &c : cases) check(c);

  // Auxiliary entries that the table does not hold: the library's count
  // check, then the reader's message.
  run_result r = run_on(object_of("symbol .file class=file section=debug\naux file name=t.c\n"
                                  "symbol v class=ext section=.data value=0x2000 type=4 numaux=3\n"),
                        {"-g"});
  // The symbol claims three auxiliary entries but is the last in the table, so they cannot be
  // fetched. Nothing of the unit is listed, not even its name.
  EXPECT_EQ(r.out, HEADER);
  // Only a part of the text is looked for, so the test does not depend on the rest of the
  // assertion's wording.
  EXPECT_NE(r.err.find("assertion fail"), std::string::npos) << r.err;
  // The leading newline demands that the reader's message starts a line of its own after the
  // assertion's output, which also fixes the order of the two.
  EXPECT_NE(r.err.find("\nvistrak: kob_coff_get_auxent failed: Invalid operation\n"),
            std::string::npos)
      << r.err;
}

TEST(CoffDebugging, LineTablesThatRunPastTheFile) {
  // The line numbers cannot be read: the library says so, and the
  // function is listed without them.
  for (const char *section : {"section .text vma=0x1000 size=0x100 lnnoptr=0x7ffffff0\n",
                              "section .text vma=0x1000 size=0x100 nlnno=5000\n"}) {
    // The two rows spoil different fields with the same effect: one puts the table's offset far
    // beyond the end of the file, the other keeps the offset but claims 5000 entries where two
    // were written.
    SCOPED_TRACE(section);
    // The description is spelled out here instead of using object_of, because the spoilt field
    // belongs to the .text line that object_of fixes.
    run_result r = run_on(std::string("file magic=0x150\n") + section +
                              "line .text func=f 1:0x1000 2:0x1004\n"
                              "symbol .file class=file section=debug\naux file name=t.c\n"
                              "symbol f class=ext section=.text value=0x1000 type=0x24\n"
                              "aux fcn fsize=8\n"
                              "symbol .bf class=fcn section=.text value=0x1000\n"
                              "aux sym lnno=5\n"
                              "symbol .ef class=fcn section=.text value=0x1008\n",
                          {"-g"});
    EXPECT_EQ(r.status, 0);
    // The braces keep their addresses because they come from the symbols: 0x1000 + 8 and the .ef
    // value both give 0x1008. Only the comments for the two line entries are gone.
    EXPECT_EQ(r.out, HEADER + "t.c:\ntypedef int32 int;\nint f ()\n{ /* 0x1000 */\n} /* 0x1008 */\n");
    // The failed read is a warning, which is why the status above stays 0 and the rest of the
    // function is listed.
    EXPECT_EQ(r.err, "KOB: t.o: warning: line number table read failed\n");
  }
}

TEST(CoffDebugging, DeeplyNestedStructs) {
  // Each member is an anonymous struct whose members follow it.
  std::string symbols = "symbol .file class=file section=debug\naux file name=t.c\n"
                        "symbol v class=ext section=.data value=0x2000 type=8\n"
                        "aux sym size=4 endndx=100000\n";
  // Every end index is 100000, while the table has only 4 + 2 * 5000 = 10004 entries, so no struct
  // closes before the next one opens. Without a limit the reader would go 5000 levels deep.
  for (int i = 0; i < 5000; ++i)
    symbols += "symbol m class=mos section=abs value=0 type=8\naux sym size=4 endndx=100000\n";
  run_result r = run_on(object_of(symbols.c_str()), {"-g"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, HEADER);
  // The file symbol and v take entries 0 to 3, and each member takes two, so member number k, from
  // 0, is entry 4 + 2k. Entry 204 is k = 100, the 101st member, and fixes where the depth limit
  // strikes. Changing the limit or the symbols in front moves this number.
  EXPECT_EQ(r.err, "vistrak: t.o: entry 204: structs, unions and enums nested too deeply\n");
}

TEST(CoffDebugging, OnlyWithoutStabs) {
  // Both runs below share these symbols, so whether v is listed tells which source of debugging
  // information was read.
  const std::string symbols =
      "symbol .file class=file section=debug\naux file name=t.c\n"
      "symbol v class=ext section=.data value=0x2000 type=4\n";
  // A stab section pair, even one that says little, is all that is read.
  run_result pair = run_on(
      object_of(symbols.c_str()) + "stab type=0\nstab type=N_SO \"s.c\"\nstab type=N_SO value=4\n",
      {"-g"});
  // Neither t.c nor v may appear: the symbol table is not merged in, even though the stabs
  // describe nothing but a source file.
  EXPECT_EQ(pair.out, HEADER + "s.c:\n");
  EXPECT_EQ(pair.err, "");
  // A stab section without its strings does not count.
  run_result lone =
      run_on(object_of(symbols.c_str()) + "section .stab bytes=000000000000000000000000\n",
             {"-g"});
  // The 24 hex digits make twelve bytes, the size of one stab record, so the section is not empty.
  // What rules it out is the missing string section, and the symbol table is read as usual.
  EXPECT_EQ(lone.out, HEADER + "t.c:\ntypedef int32 int;\nint v /* 0x2000 */;\n");
  EXPECT_EQ(lone.err, "");
}

TEST(CoffDebugging, RealObjects) {
  // Makes gray available as the path of the corpus file, which the runs below pass to vistrak.
  REQUIRE_CORPUS_FILE(gray, "gray.o");
  // A hand-written assembler object: a file symbol, labels and externals
  // without types.
  run_result g = run_vistrak({"-g", gray});
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.err, "");
  // The listing is searched, not compared whole, because its heading names the corpus path and
  // HEADER fits only t.o. Type 0 shows as void, and the typedef comes just before its first use.
  EXPECT_NE(g.out.find("fake:\ntypedef void void;\nvoid GrayOn /* 0x0 */;\n"), std::string::npos)
      << g.out;
  run_result e = run_vistrak({"-e", gray});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, "New compilation unit: fake\n");
  // This is a tags line: name, file and address separated by tabs, then the kind and type fields
  // after the ;" mark. The kind v says that GrayOn is taken for a variable, in keeping with its
  // void type in the -g listing.
  EXPECT_NE(e.out.find("GrayOn\tfake\t0;\"\tkind:v\ttype:void\n"), std::string::npos) << e.out;

  REQUIRE_CORPUS_FILE(tilemap, "tilemap.a");
  run_result a = run_vistrak({"-g", tilemap});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.err, "");
  // Counts the unit headings over the whole archive, so a member that is skipped or listed twice
  // changes the number even when the status and the error stream look right.
  EXPECT_EQ(lines_with(a.out, "fake:").size(), 80u);

  // An object without symbols has no debugging information: a warning,
  // not a failure.
  run_result none = run_on("file magic=0x150\nsection .text vma=0 bytes=4e75\n", {"-g"});
  EXPECT_EQ(none.status, 0);
  // The heading is printed before debugging information is looked for, so it appears here too, and
  // the warning goes to the error stream only.
  EXPECT_EQ(none.out, HEADER);
  EXPECT_EQ(none.err, "vistrak: t.o: no recognized debugging information\n");
}
