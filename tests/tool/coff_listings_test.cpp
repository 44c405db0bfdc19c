// The symbol and relocation listings of 68k COFF files end to end: every
// storage class, the real objects of the corpus, relocations with and
// without source lines, and symbol tables that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/coff_fixtures.h"
#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"

namespace {

// Objects are built from short text descriptions, or taken from the corpus, and run through
// vistrak; the tests then compare exit status, error stream and listing with literal text. A
// fixture test writes its object into the scratch folder with write() or dir.write() and then
// calls run(), which works in that folder, so a bare name such as "r.o" is what the listing shows.
// The corpus tests need no folder and call run_vistrak() directly with a path, so their expected
// text is put together around that path. Columns, blank lines and trailing spaces are all part of
// what is compared.
class coff_listings : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees the files of another,
  // and names such as "s.o" can be used again.
  scratch_dir dir;
  // The empty second argument holds extra environment variables; archive_headers_of_tilemap_a uses
  // the same place to set TZ. The last one is the folder to run in, without which the bare file
  // names would not be found.
  run_result run(const std::vector<std::string> &args) { return run_vistrak(args, {}, dir.path()); }
  // The description goes through coff_bytes() first, so this suits well-formed objects. A test
  // that needs damaged bytes has to build and change them itself and call dir.write(), as the
  // unreadable tables do below.
  void write(const std::string &name, const std::string &description) {
    dir.write(name, coff_bytes(description));
  }
};

TEST_F(coff_listings, symbol_table_of_every_storage_class) {
  write("fix.o", classes_fixture);
  run_result r = run({"-t", "fix.o"});
  EXPECT_EQ(r.status, 0);
  // An unknown storage class is a complaint and not a failure: the status stays 0, and both
  // symbols are still listed below, odd as entry 40 and nulltype as entry 41. The section in each
  // message comes from the symbol, .data for section 2 and *UND* for section 0.
  EXPECT_EQ(r.err,
            "KOB: fix.o: Unrecognized storage class 5 for .data symbol `odd'\n"
            "KOB: fix.o: Unrecognized storage class 0 for *UND* symbol `nulltype'\n");
  // Indices count raw table entries, auxiliary ones included, so each step is 1 + nx: _main is 5
  // with one auxiliary entry, and .bf follows as 7. The links use the same count: s at 25 has
  // endndx 33, just past .eos at 31 and its auxiliary entry, and .eos points back with tagndx 25.
  // Types are in hex (e has "a") but classes in decimal (_efcn has 255). Values are unsigned, so
  // -4 for count shows as 0xfffffffc. Lines under _main are the raw record numbers 2 and 3,
  // without the base 10 of .bf. The last symbol has an empty name and still gets its row.
  EXPECT_EQ(r.out,
            "\nfix.o:     file format coff-m68k\n\n"
            "SYMBOL TABLE:\n"
            "[  0](sec  0)(fl 0x00)(ty   0)(scl   0) (nx 0) 0x00000000 \n"
            "[  1](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x0000002c a_rather_long_source_name.c\n"
            "File \n"
            "[  3](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00001000 .text\n"
            "AUX scnlen 0xc nreloc 1 nlnno 3\n"
            "[  5](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 1) 0x00001000 _main\n"
            "AUX tagndx 0 ttlsiz 0x6 lnnos 4660 next 12\n"
            "_main :\n"
            "   2 : 00001002\n"
            "   3 : 00001004\n"
            "[  7](sec  1)(fl 0x00)(ty   0)(scl 101) (nx 1) 0x00001000 .bf\n"
            "AUX lnno 10 size 0x0 tagndx 0\n"
            "[  9](sec  0)(fl 0x00)(ty   4)(scl   1) (nx 0) 0xfffffffc count\n"
            "[ 10](sec  1)(fl 0x00)(ty   0)(scl 101) (nx 1) 0x00001004 .ef\n"
            "AUX lnno 12 size 0x0 tagndx 0\n"
            "[ 12](sec  0)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 _undef\n"
            "[ 13](sec  0)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000010 _comm\n"
            "[ 14](sec  2)(fl 0x00)(ty   0)(scl 127) (nx 0) 0x00000100 _weak\n"
            "[ 15](sec  2)(fl 0x00)(ty   0)(scl  23) (nx 0) 0x00000102 _nt\n"
            "[ 16](sec  0)(fl 0x00)(ty   0)(scl  20) (nx 0) 0x00000055 _last\n"
            "[ 17](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x00001002 L%1\n"
            "[ 18](sec  1)(fl 0x00)(ty   0)(scl 100) (nx 1) 0x00001002 .bb\n"
            "AUX lnno 11 size 0x0 tagndx 0 endndx 22\n"
            "[ 20](sec  1)(fl 0x00)(ty   0)(scl 100) (nx 1) 0x00001004 .eb\n"
            "AUX lnno 11 size 0x0 tagndx 0\n"
            "[ 22](sec  1)(fl 0x00)(ty   0)(scl 255) (nx 0) 0x00001006 _efcn\n"
            "[ 23](sec  0)(fl 0x00)(ty   4)(scl   4) (nx 0) 0x00000003 r\n"
            "[ 24](sec  0)(fl 0x00)(ty   4)(scl   9) (nx 0) 0x00000008 a\n"
            "[ 25](sec  0)(fl 0x00)(ty   8)(scl  10) (nx 1) 0x00000000 s\n"
            "AUX lnno 0 size 0x8 tagndx 0 endndx 33\n"
            "[ 27](sec  0)(fl 0x00)(ty   4)(scl   8) (nx 0) 0x00000000 m\n"
            "[ 28](sec  0)(fl 0x00)(ty   4)(scl  11) (nx 0) 0x00000004 u\n"
            "[ 29](sec  0)(fl 0x00)(ty   4)(scl  18) (nx 1) 0x00000003 fld\n"
            "AUX lnno 0 size 0x5 tagndx 0\n"
            "[ 31](sec  0)(fl 0x00)(ty   0)(scl 102) (nx 1) 0x00000008 .eos\n"
            "AUX lnno 0 size 0x8 tagndx 25\n"
            "[ 33](sec  0)(fl 0x00)(ty   9)(scl  12) (nx 0) 0x00000000 un\n"
            "[ 34](sec  0)(fl 0x00)(ty   4)(scl  13) (nx 0) 0x00000000 td\n"
            "[ 35](sec  0)(fl 0x00)(ty   a)(scl  15) (nx 0) 0x00000000 e\n"
            "[ 36](sec  0)(fl 0x00)(ty   0)(scl  16) (nx 0) 0x00000001 moe\n"
            "[ 37](sec  0)(fl 0x00)(ty   4)(scl  17) (nx 0) 0x00000002 rp\n"
            "[ 38](sec  0)(fl 0x00)(ty   0)(scl  19) (nx 0) 0x00000000 c19\n"
            "[ 39](sec -2)(fl 0x00)(ty   0)(scl   3) (nx 0) 0x00000007 dbg\n"
            "[ 40](sec  2)(fl 0x00)(ty   0)(scl   5) (nx 0) 0x00000104 odd\n"
            "[ 41](sec  0)(fl 0x00)(ty   1)(scl   0) (nx 0) 0x00000000 nulltype\n"
            "[ 42](sec  2)(fl 0x00)(ty   0)(scl   3) (nx 0) 0x00000100 abcdefgh\n"
            "[ 43](sec  3)(fl 0x00)(ty   0)(scl   3) (nx 0) 0x00000104 a_long_static_name\n"
            "[ 44](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x00000000 b.c\n"
            "File \n"
            "[ 46](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00001008 _x\n"
            "[ 47](sec  0)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 \n"
            "\n\n");
}

// Two functions with their ".bf" line bases; relocations listed with the
// function and line each one falls in.
const char *const relocs_with_lines = R"(
section .text vma=0 bytes=00000000000000000000000000000000 00000000000000000000000000000000
section .data vma=0x20 bytes=00000000
symbol .file class=file section=debug
aux file name=m.c
symbol _f class=ext section=.text value=0 type=func
aux fcn fsize=0x10
symbol .bf class=fcn section=.text value=0
aux sym lnno=20
symbol _g class=ext section=.text value=0x10 type=func
aux fcn fsize=0x10
symbol .bf class=fcn section=.text value=0x10
aux sym lnno=40
symbol _d class=stat section=.data value=0x20
symbol _ext class=ext
line .text func=_f 2:4 3:8 func=_g 2:0x14
reloc .text addr=2 symbol=_ext type=32
reloc .text addr=6 symbol=_ext type=16
reloc .text addr=0xa symbol=_ext type=DISP16
reloc .text addr=0x12 symbol=_g type=32
reloc .text addr=0x16 symbol=_d type=8
reloc .text addr=0x18 symbol=-1 type=DISP8
reloc .text addr=0x1a symbol=_ext type=DISP32
reloc .text addr=0x1c symbol=_g type=-32
reloc .data addr=0x20 symbol=_f type=32
)";

// The same object is listed twice, first plainly and then with -l, so the two expected texts
// should differ just by the function and line headings and by the .data section, which -j leaves
// out the second time.
TEST_F(coff_listings, relocations_of_every_kind_with_and_without_lines) {
  write("r.o", relocs_with_lines);
  run_result r = run({"-r", "r.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Against a symbol defined in the object, the listing adds the negated symbol value: _g is at
  // 0x10, giving 0xfffffff0, and _d at 0x20, giving 0xffffffe0. _f is at 0 and _ext is undefined,
  // so neither shows an addend. Symbol index -1 stands for no symbol and lists as *ABS*. Offsets
  // are relative to the section, so the .data record at address 0x20 is listed at 0, that section
  // starting at 0x20.
  EXPECT_EQ(r.out,
            "\nr.o:     file format coff-m68k\n\n"
            "RELOCATION RECORDS FOR [.text]:\n"
            "OFFSET   TYPE              VALUE \n"
            "00000002 32                _ext\n"
            "00000006 16                _ext\n"
            "0000000a DISP16            _ext\n"
            "00000012 32                _g+0xfffffff0\n"
            "00000016 8                 _d+0xffffffe0\n"
            "00000018 DISP8             *ABS*\n"
            "0000001a DISP32            _ext\n"
            "0000001c -32               _g+0xfffffff0\n"
            "\n\n"
            "RELOCATION RECORDS FOR [.data]:\n"
            "OFFSET   TYPE              VALUE \n"
            "00000000 32                _f\n"
            "\n\n");

  // Each lookup goes on from where the one before stopped, so a line is
  // given only where a line-number record starts it.
  r = run({"-r", "-l", "-j", ".text", "r.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "\nr.o:     file format coff-m68k\n\n"
            "RELOCATION RECORDS FOR [.text]:\n"
            "OFFSET   TYPE              VALUE \n"
            "_f():\n"
            "m.c:20\n"
            "00000002 32                _ext\n"
            "m.c:21\n"
            "00000006 16                _ext\n"
            "m.c:22\n"
            "0000000a DISP16            _ext\n"
            "_g():\n"
            "m.c:40\n"
            "00000012 32                _g+0xfffffff0\n"
            "m.c:41\n"
            "00000016 8                 _d+0xffffffe0\n"
            "00000018 DISP8             *ABS*\n"
            "0000001a DISP32            _ext\n"
            "0000001c -32               _g+0xfffffff0\n"
            "\n\n");
}

// Stabs answer first; COFF line numbers answer where the stabs know
// nothing of the address.
TEST_F(coff_listings, stabs_are_asked_before_coff_line_numbers) {
  write("s.o", R"(
section .text vma=0 size=0x200
symbol .file class=file section=debug
aux file name=coff.c
symbol _f class=ext section=.text value=0 type=func
aux fcn fsize=0x200
symbol .bf class=fcn section=.text value=0
aux sym lnno=100
symbol _ext class=ext
line .text func=_f 2:0x10 3:0x110
stab type=0 "stab.c"
stab type=N_SO value=0x100 "stab.c"
stab type=N_FUN value=0x100 "main:F1"
stab type=N_SLINE desc=7 value=0
stab type=N_SLINE desc=8 value=8
reloc .text addr=0x12 symbol=_ext type=32
reloc .text addr=0x10a symbol=_ext type=32
)");
  run_result r = run({"-r", "-l", "s.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\ns.o:     file format coff-m68k\n\n"
            "RELOCATION RECORDS FOR [.text]:\n"
            "OFFSET   TYPE              VALUE \n"
            "_f():\n"
            "coff.c:101\n"
            "00000012 32                _ext\n"
            "main():\n"
            "stab.c:8\n"
            "0000010a 32                _ext\n"
            "\n\n");
}

TEST_F(coff_listings, all_headers_of_a_small_object) {
  // The auxiliary entry of .text gives scnlen and nreloc but no line count, and the listing shows
  // nlnno 0 although the object does have line records. The AUX rows thus repeat what the symbol
  // table holds and are not worked out from the section.
  write("s.o",
        "section .text vma=0 bytes=4e714e75\n"
        "symbol .text class=stat section=.text\n"
        "aux section scnlen=4 nreloc=1\n"
        "symbol _start class=ext section=.text type=func\n"
        "aux fcn fsize=4\n"
        "symbol _ext class=ext\n"
        "reloc .text addr=0 symbol=_ext type=16\n"
        "line .text func=_start 1:2\n");
  // With -x the file header, sections, symbols and relocations come out in one run, so this also
  // pins their order and the blank lines between them. The file offsets follow from COFF record
  // sizes: 4 bytes of code, one relocation of 10 bytes, then two line records of 6 bytes each, the
  // first of which names the function.
  run_result r = run({"-x", "s.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Data at 20 + 40 = 0x3c; the relocation at 0x40, the line numbers at
  // 0x4a and the symbols at 0x56.
  EXPECT_EQ(r.out,
            "\ns.o:     file format coff-m68k\n"
            "s.o\n"
            "architecture: m68k:68020, flags 0x00000035:\n"
            "HAS_RELOC, HAS_LINENO, HAS_SYMS, HAS_LOCALS\n"
            "start address 0x00000000\n"
            "\n"
            "Sections:\n"
            "Idx Name          Size      VMA       LMA       File off  Algn\n"
            "  0 .text         00000004  00000000  00000000  0000003c  2**2\n"
            "                  CONTENTS, ALLOC, LOAD, RELOC, CODE\n"
            "SYMBOL TABLE:\n"
            "[  0](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000000 .text\n"
            "AUX scnlen 0x4 nreloc 1 nlnno 0\n"
            "[  2](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 1) 0x00000000 _start\n"
            "AUX tagndx 0 ttlsiz 0x4 lnnos 0 next 0\n"
            "_start :\n"
            "   1 : 00000002\n"
            "[  4](sec  0)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 _ext\n"
            "\n\n"
            "RELOCATION RECORDS FOR [.text]:\n"
            "OFFSET   TYPE              VALUE \n"
            "00000000 16                _ext\n"
            "\n\n");
}

TEST_F(coff_listings, unreadable_symbol_tables_end_the_listing_of_the_file) {
  // The name has 24 characters, more than the 8 that fit in a symbol entry, so it must go to the
  // string table. With a short name there would be no string in the table for the rows below to
  // cut through.
  const coff_fixture good = coff_build(
      "section .text bytes=4e75\n"
      "symbol a_long_name_in_the_table class=ext section=.text\n");
  // Each row does one piece of damage to an otherwise good object. A symbol entry is 18 bytes, so
  // symptr + 9 cuts it in half; strtab_pos + 6 keeps the 4-byte size and two characters of the
  // name. Offset 12 is the symbol count in the file header, and 0x10000000 entries of 18 bytes
  // need 0x120000000 bytes, more than 32 bits can hold. The string table size includes its own 4
  // bytes, so 2 is impossible, and it is the one case with a message of its own before the general
  // error.
  struct row {
    const char *what;
    // Because 0 selects the cut, a row cannot ask for a field to be set to 0; that would need a
    // separate flag.
    uint32_t pos, value;  // a 32-bit field to change, or a cut when value is 0
    const char *err;
  } rows[] = {
      {"cut inside the symbol table", good.symptr + 9, 0, "vistrak: bad.o: File truncated\n"},
      {"cut inside the string table", good.strtab_pos + 6, 0, "vistrak: bad.o: File truncated\n"},
      {"symbol count far beyond the file", 12, 0x10000000, "vistrak: bad.o: File truncated\n"},
      {"string table size far beyond the file", good.strtab_pos, 0x10000000,
       "vistrak: bad.o: File truncated\n"},
      {"string table size below its own field", good.strtab_pos, 2,
       "KOB: bad.o: bad string table size 2\nvistrak: bad.o: Bad value\n"},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.what);
    // A fresh copy each time keeps the damage of one row out of the next, so each error has a
    // single cause.
    coff_fixture f = good;
    if (w.value)
      f.put32(w.pos, w.value);
    else
      f.cut(w.pos);
    dir.write("bad.o", f.bytes);
    run_result r = run({"-t", "bad.o"});
    EXPECT_EQ(r.status, 1);
    // The heading is there because the file is still recognised as coff-m68k; the error comes when
    // the symbols are read, before "SYMBOL TABLE:" is printed. Damage to the section headers or
    // the magic number would test something else.
    EXPECT_EQ(r.out, "\nbad.o:     file format coff-m68k\n\n");
    EXPECT_EQ(r.err, w.err);
  }
}

TEST(coff_corpus, symbol_table_of_gray_o) {
  REQUIRE_CORPUS_FILE(gray, "gray.o");
  // Checked entry by entry against the bytes from 0x5de on.
  run_result r = run_vistrak({"-t", gray});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Entries 2 to 27 are labels without auxiliary entries, so the index rises by one; from .text at
  // 28 the section symbols take two entries each. The code is 0x336 bytes long, and the empty
  // .data and .bss both start where it ends.
  EXPECT_EQ(r.out,
            "\n" + gray + ":     file format coff-m68k\n\n"
            "SYMBOL TABLE:\n"
            "[  0](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x00000000 fake\n"
            "File \n"
            "[  2](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x00000064 __gray_init_return\n"
            "[  3](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x0000000c __gray_init_mem\n"
            "[  4](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x00000056 __gray_cpy_and_clr\n"
            "[  5](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x0000023e __gray_init_handler\n"
            "[  6](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x00000068 __gray_int1_handler_hw1\n"
            "[  7](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x000000ad __gray_skipcount\n"
            "[  8](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x000000a2 __gray_proceed_old\n"
            "[  9](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x00000080 __gray_store\n"
            "[ 10](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x000000ac __gray_dummy1\n"
            "[ 11](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x000000ae __gray_phase\n"
            "[ 12](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x000000d0 __gray_int1_handler_hw2\n"
            "[ 13](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x000000da __gray_startagain\n"
            "[ 14](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x000000fc __gray_copy_first_or_sec\n"
            "[ 15](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x00000232 __gray_to_oldint\n"
            "[ 16](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x000000f8 __gray_copy_next_third\n"
            "[ 17](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x00000106 __gray_perform_copying\n"
            "[ 18](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x00000216 __gray_update_index\n"
            "[ 19](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x0000023e __gray_check_hw_version\n"
            "[ 20](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x0000027a __gray_hw1_detected\n"
            "[ 21](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x00000284 __gray_hw2type_detected\n"
            "[ 22](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x00000292 __gray_init_proceed\n"
            "[ 23](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x000002b8 __gray_ok\n"
            "[ 24](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x000002c4 __gray_return_immediately\n"
            "[ 25](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x000002ee __restore_old_int1\n"
            "[ 26](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x00000304 __gray_dark2lcd\n"
            "[ 27](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x00000334 __gray_off_out\n"
            "[ 28](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000000 .text\n"
            "AUX scnlen 0x336 nreloc 54 nlnno 0\n"
            "[ 30](sec  2)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000336 .data\n"
            "AUX scnlen 0x0 nreloc 0 nlnno 0\n"
            "[ 32](sec  3)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000336 .bss\n"
            "AUX scnlen 0x0 nreloc 0 nlnno 0\n"
            "[ 34](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 GrayOn\n"
            "[ 35](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x000002c8 GrayOff\n"
            "[ 36](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x000000c4 __D_plane\n"
            "[ 37](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x000000c0 __L_plane\n"
            "[ 38](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x000000b4 __gray_handle\n"
            "[ 39](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000066 __gray_hw_type\n"
            "[ 40](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x000000c8 __gray_used_mem\n"
            "[ 41](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x000000b0 __switch_cnt\n"
            "[ 42](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x000000a8 __gray_old_int1_hw1\n"
            "[ 43](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x0000023a __gray_old_int1_hw2\n"
            "[ 44](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x000000cc __gray_sync_n_count\n"
            "[ 45](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x000000ce __gray_plane_index\n"
            "[ 46](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x000000b6 __gray_dbl_offset\n"
            "[ 47](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x000000b8 __L_plane2\n"
            "[ 48](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x000000bc __D_plane2\n"
            "[ 49](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 __ld_all_relocs\n"
            "\n\n");
}

TEST(coff_corpus, foreign_relocation_types_of_gray_o_fail_its_listing) {
  REQUIRE_CORPUS_FILE(gray, "gray.o");
  // The first record at 0x3c2: r_vaddr 2, r_symndx 0x26, r_type 0x8013.
  // It is reported and listed by its number, and the listing goes on.
  run_result r = run_vistrak({"-r", gray});
  EXPECT_EQ(r.status, 1);
  // Just the start of the listing is compared. Symbol index 0x26 is entry 38 of the table above,
  // __gray_handle at 0xb4, and its negated value is 0xffffff4c. The DISP8 row between the unknown
  // ones shows that known types keep their names.
  const std::string head =
      "\n" + gray + ":     file format coff-m68k\n\nRELOCATION RECORDS FOR [.text]:\n"
      "OFFSET   TYPE              VALUE \n"
      "00000002 UNKNOWN 0x8013    __gray_handle+0xffffff4c\n"
      "00000005 DISP8             __gray_init_return+0xffffff9c\n"
      "00000008 UNKNOWN 0x8013    __switch_cnt+0xffffff50\n"
      "0000001e UNKNOWN 0x8013    __gray_handle+0xffffff4c\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  // The message gives the type in decimal, 32787 being the 0x8013 of the listing. If nothing was
  // reported, find() returns npos, adding 1 wraps it to 0, and the comparison fails on an empty
  // string.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "KOB: " + gray + ": illegal relocation type 32787 at address 0x2\n");
  // An unknown type sets the exit status but must not turn into the general error that ends a
  // file's listing, as happens with a bad string table size.
  EXPECT_EQ(r.err.find("Bad value"), std::string::npos);
}

TEST(coff_corpus, relocations_of_every_member_of_tilemap_a) {
  REQUIRE_CORPUS_FILE(tilemap, "tilemap.a");
  run_result r = run_vistrak({"-r", tilemap});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  size_t members = 0;
  // The search goes on one character past each hit; without that step it would find the same
  // heading for ever. A member counts once, through the heading of its .text section, so a member
  // whose relocations were dropped would lower the total.
  for (size_t at = 0; (at = r.out.find("RELOCATION RECORDS FOR [.text]:", at)) != std::string::npos; at++)
    members++;
  // The block for fl1.o is searched for with its heading and closing blank lines, so an extra or
  // missing relocation there fails too. Its addends are the negated label values: 0x14 gives
  // 0xffffffec, 8 gives 0xfffffff8 and 6 gives 0xfffffffa.
  EXPECT_EQ(members, 80u);
  // fl1.o: records at 0xd6 against entries 4, 3 and 2, labels at 0x14, 8
  // and 6 of .text, all of type 19.
  EXPECT_NE(r.out.find("\nfl1.o:     file format coff-m68k\n\n"
                       "RELOCATION RECORDS FOR [.text]:\n"
                       "OFFSET   TYPE              VALUE \n"
                       "00000028 DISP16            PutTile_RefreshBuffer16B+0xffffffec\n"
                       "0000002e DISP16            PutCol_RefreshBuffer16B+0xfffffff8\n"
                       "00000042 DISP16            PutPlane_RefreshBuffer16B+0xfffffffa\n"
                       "\n\n"),
            std::string::npos);
}

// TZ is set to UTC because the member's date is printed in local time; elsewhere the hour, and
// perhaps the day, would differ from the expected text.
TEST(coff_corpus, archive_headers_of_tilemap_a) {
  REQUIRE_CORPUS_FILE(tilemap, "tilemap.a");
  // The first member's header: "fl1.o/", date 1083782559, ids 0 and 0,
  // mode 100666, size 590.
  run_result r = run_vistrak({"-a", "-h", tilemap}, {{"TZ", "UTC"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The octal mode 100666 prints as rw-rw-rw-. The contents of .text start at 0x8c, that is 20
  // bytes of file header and three section headers of 40. The archive is named once, and the text
  // runs on into the second member to show that its heading does not name the archive again.
  const std::string head =
      "In archive " + tilemap + ":\n"
      "\nfl1.o:     file format coff-m68k\n"
      "rw-rw-rw- 0/0    590 May  5 18:42 2004 fl1.o\n"
      "\n"
      "Sections:\n"
      "Idx Name          Size      VMA       LMA       File off  Algn\n"
      "  0 .text         0000004a  00000000  00000000  0000008c  2**2\n"
      "                  CONTENTS, ALLOC, LOAD, RELOC, CODE\n"
      "  1 .data         00000000  0000004a  0000004a  00000000  2**2\n"
      "                  ALLOC, LOAD, DATA\n"
      "  2 .bss          00000000  0000004a  0000004a  00000000  2**2\n"
      "                  ALLOC, NEVER_LOAD\n"
      "\nfl2.o:     file format coff-m68k\n"
      "rw-rw-rw- 0/0    590 May  5 18:42 2004 fl2.o\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
}

}  // namespace
