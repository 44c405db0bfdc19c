// IEEE-695 modules and libraries through the program: modules described
// record by record list their sections, symbols, relocations, contents and
// code as hand-checked listings say, whatever number and name forms they
// use; libraries list their live members.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/ieee_builder.h"
#include "tests/common/test_util.h"

namespace {

// A relocatable module with every section form, every load form and
// relocation items with and without a width item, pc-relative ones
// included.  The W variables are written with `wvars_options`, the module
// name with `name_word`.
std::string relocatable_module(const std::string &wvars_options = "", const std::string &name_word = "\"a.o\"") {
  // The loads fill .text exactly, and the offsets in the expected relocations follow from their
  // widths. 4e71 takes bytes 0 and 1, the absolute fields start at 2, 6, 8 and 0xa with 4, 2, 2
  // and 1 bytes, 4e sits at 0xb, the pc-relative fields start at 0xc and 0xe with 2 and 1 bytes,
  // and 75 ends at 0xf, which makes the declared 16. An item added or widened shifts those after
  // it. Both arguments are pasted in as they are, so `name_word` brings its own quotes.
  return "module \"68332\" " + name_word + R"(
descriptor 8 4 $CC
wvars )" + wvars_options + R"(
part section
align 1 2                   # index 1 appears before its type record
size 1 16
section 1 $C3 $D0 ".text"
section 2 $C3 $C4 ".data" 1 0 0
size-c1 2 6
align 2 4 0
section 3 $C3 $D2 ".rodata"
size 3 2
size 5 4                    # no type record: the section keeps its made-up name
record E2C6 1 0
record E2CD 1 0
record E2D2 1 0
part external
public 32 "_start"
attribute 32 15 19 1
value 32 R1
public 34 "_table"
attribute 34 15 8 0
value 34 R2 2 +
external 11 "_printf"
external 12 "_buf"
weak 12 0x20
reference-info 1 2 3 4
part data
set-section 1
set-address 1 R1
load =4e71
# abs32, abs16 by a width item, abs16 by a second stack entry, abs8 from a
# bare R item, then pc-relative fields of 2 and 1 bytes
load-relocated { X11 } { X11 ,2 } $BC I34 2 $BD R1 4 + ,1 =4e { X11 P1 - ,2 } { R3 2 + P1 - 1 } =75
set-section 2
set-address 2 R2
repeat 3 load =abcd
set-address 2 R2 2 +
load =ff                    # overwrites one byte of the repeated pattern
set-section 3
set-address 3 R3
repeat 2 load =7f
part trailer
start $BE 0x1234 $BF
end
)";
}

// Only the path varies, which lets the test of number widths and name forms compare with the same
// text. Several lines end in spaces, such as the VALUE heading and the short rows of contents; an
// editor that trims them breaks the comparison.
std::string relocatable_listing(const std::string &path) {
  // Public symbols are listed by index: 32 and 34 appear as 0020 and 0022, and the gap at 33 as an
  // empty table entry. The weak external with 0x20 becomes a common symbol of that value. In
  // .data, three copies of abcd with ff stored at offset 2 read abcdffcd abcd. Section 5 has a
  // size but no type, hence its empty flags line.
  return "\n" + path + R"(:     file format ieee
architecture: m68k:cpu32, flags 0x00000011:
HAS_RELOC, HAS_SYMS
start address 0x00001234

Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .text         00000010  00000000  00000000  00000000  2**1
                  CONTENTS, ALLOC, LOAD, RELOC, CODE
  1 .data         00000006  00000000  00000000  00000000  2**2
                  CONTENTS, ALLOC, LOAD, DATA
  2 .rodata       00000002  00000000  00000000  00000000  2**0
                  CONTENTS, ALLOC, LOAD, DATA, ROM
  3  fsec   5     00000004  00000000  00000000  00000000  2**0
                  
SYMBOL TABLE:
00000000 g       .text 0020 00 _start
* empty table entry 
00000002 g       .data 0022 00 _table
00000000         *UND* 000b 00 _printf
00000020         *COM* 000c 00 _buf


RELOCATION RECORDS FOR [.text]:
OFFSET   TYPE              VALUE 
00000002 abs32             _printf
00000006 abs16             _printf
00000008 abs16             _table
0000000a abs8              .text+0x00000004
0000000c rel16             _printf
0000000e rel8              .rodata+0x00000002


Contents of section .text:
 0000 4e710000 00000000 0000004e 00000075  Nq.........N...u
Contents of section .data:
 0000 abcdffcd abcd                        ......          
Contents of section .rodata:
 0000 7f7f                                 ..              
)";
}

TEST(IeeeListings, ARelocatableModuleListsLikeAnyObject) {
  scratch_dir dir;
  std::string path = dir.write("a.o", ieee_bytes(relocatable_module()));
  run_result r = run_vistrak({"-f", "-h", "-t", "-r", "-s", path});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, relocatable_listing(path));
}

TEST(IeeeListings, EverySectionDisassembles) {
  // -D takes the data sections too, and one without contents reads as
  // zeros.
  scratch_dir dir;
  std::string path = dir.write("a.o", ieee_bytes(relocatable_module()));
  run_result r = run_vistrak({"-D", path});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // In .text the zeros from 2 to 9 fold into dots, and decoding resumes at 0xa. The symbol _table
  // at offset 2 splits .data, so the bytes before it are labelled relative to it, as _table-0x2.
  // Words that are no instruction are printed in octal: abcd is 0125715.
  EXPECT_EQ(r.out, "\n" + path + R"(:     file format ieee

Disassembly of section .text:

00000000 <_start>:
   0:	4e71           	nop
	...
   a:	004e           	0116
   c:	0000 0075      	orib #117,%d0
Disassembly of section .data:

00000000 <_table-0x2>:
   0:	abcd           	0125715

00000002 <_table>:
   2:	ffcd           	0177715
   4:	abcd           	0125715
Disassembly of section .rodata:

00000000 <.rodata>:
   0:	7f7f           	077577
Disassembly of section  fsec   5:

00000000 < fsec   5>:
   0:	0000 0000      	orib #0,%d0
)");
}

// Wider numbers and longer name forms move the records within the file, but the listing shows 0 as
// the file offset of each section, so nothing in it may change.
TEST(IeeeListings, NumberWidthsAndNameFormsReadAlike) {
  scratch_dir dir;
  struct {
    const char *wvars;
    const char *name;
  } forms[] = {{"width=2", "\"a.o\""},
               {"width=3", "\"a.o\"/DE"},
               {"width=8", "\"a.o\"/DF"}};
  for (const auto &form : forms) {
    // Writing to the same name each time keeps the file down to one module, the form under test.
    std::string path = dir.write("a.o", ieee_bytes(relocatable_module(form.wvars, form.name)));
    run_result r = run_vistrak({"-f", "-h", "-t", "-r", "-s", path});
    EXPECT_EQ(r.status, 0) << form.wvars << "\n" << r.err;
    EXPECT_EQ(r.out, relocatable_listing(path)) << form.wvars;
  }

  // A module name of 200 characters takes the one-byte long form, one of
  // 300 the two-byte form; a library member is named after it.
  for (size_t length : {size_t{200}, size_t{300}}) {
    const std::string name(length, 'n');
    std::string module = relocatable_module("", "\"n\"*" + std::to_string(length));
    // W variable 3 leads to the member header at h1, which in turn points to m1. The text ends
    // with that label, so the appended module has to follow directly for the label to mark its
    // first record.
    std::string path = dir.write("lib.a", ieee_bytes(R"(
module "LIBRARY" "lib"
descriptor 8 4
wvar 1 0
wvar 2 0
wvar 3 @h1
label h1
record F000 8 0 @m1
label m1
)" + module));
    run_result r = run_vistrak({"-t", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The newlines on both sides of the heading make sure that the whole name is compared: a
    // length read wrongly would cut it short or run past it.
    EXPECT_NE(r.out.find("\n" + name + ":     file format ieee\n"), std::string::npos) << length;
  }
}

TEST(IeeeListings, AnAbsoluteModuleDisassemblesWithItsSymbols) {
  // Absolute sections: their addresses come from the base records, the
  // data part loads at numbers, and a public symbol's absolute value lands
  // in the section that holds it.
  scratch_dir dir;
  // The .text range is 0x1000 to 0x1005 and the .data range 0x2000 to 0x2003. So _main at 0x1002
  // and _counter at 0x2000 are listed in those sections, while _port at 0xfffc00 lies in neither
  // and stays *ABS*. The code is loaded in two pieces, 4 bytes at 0x1000 and 2 at 0x1004, which
  // together fill the 6 bytes.
  std::string path = dir.write("abs.x", ieee_bytes(R"(
module "68020" "abs.x"
descriptor 8 4
wvars
part section
section 1 $C1 $D3 $D0 ".text"
size 1 6
base 1 0x1000
section 2 $C1 $D3 $C4 ".data"
size 2 4
base-c2 2 0x2000
part external
public 32 "_main"
value 32 0x1002
public 33 "_counter"
value 33 0x2000
public 34 "_port"
value 34 0xfffc00
part data
set-section 1
set-address 1 0x1000
load =4e714e71
set-address 1 0x1004
load =4e75
set-section 2
set-address 2 0x2000
repeat 4 load $01 $00       # four zero bytes
part trailer
start $BE 0x1002 $BF
end
)"));
  run_result r = run_vistrak({"-f", "-h", "-t", "-d", path});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The flags are 0x10 and not 0x11, as no load carries a relocation. The start address and _main
  // agree at 0x1002, so the code before it is labelled _main-0x2.
  EXPECT_EQ(r.out, "\n" + path + R"(:     file format ieee
architecture: m68k:68020, flags 0x00000010:
HAS_SYMS
start address 0x00001002

Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .text         00000006  00001000  00001000  00000000  2**0
                  CONTENTS, ALLOC, LOAD, CODE
  1 .data         00000004  00002000  00002000  00000000  2**0
                  CONTENTS, ALLOC, LOAD, DATA
SYMBOL TABLE:
00001002 g       .text 0020 00 _main
00002000 g       .data 0021 00 _counter
00fffc00 g       *ABS* 0022 00 _port


Disassembly of section .text:

00001000 <_main-0x2>:
    1000:	4e71           	nop

00001002 <_main>:
    1002:	4e71           	nop
    1004:	4e75           	rts
)");
}

// A library of two modules and a deleted member between them.
const char *const library = R"(
module "LIBRARY" "lib"
descriptor 8 4
wvar 1 0
wvar 2 0
wvar 3 @h1
wvar 4 @h2
wvar 5 @h3
label h1
record F000 8 0 @m1
label h2
record F000 8 1 0           # deleted
label h3
record F000 8 0 @m2
label m1
module "68000" "one.o"
descriptor 8 4
wvars
part section
section 1 $C3 $D0 ".text"
size 1 2
part external
public 32 "_one"
value 32 R1
part data
set-section 1
set-address 1 R1
load =4e75
end
label m2
module "68010" "two.o"
descriptor 8 4
wvars
part section
section 1 $C3 $C4 ".data"
size 1 4
part data
set-section 1
set-address 1 R1
load =00000002
end
)";

TEST(IeeeListings, ALibraryListsItsLiveMembers) {
  scratch_dir dir;
  std::string path = dir.write("lib.a", ieee_bytes(library));
  // Member dates are printed in local time, so the zone is fixed; elsewhere the date of 0 could be
  // listed as the last day of 1969.
  run_result r = run_vistrak({"-x", "-s", path}, {{"TZ", "UTC"}});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The deleted member leaves no heading or gap between one.o and two.o. The member sizes, 118 and
  // 108, are the byte lengths of the modules, so a record added to one of them changes its number
  // here. two.o has no external part and lists no symbols, yet its flags still say HAS_SYMS.
  EXPECT_EQ(r.out, "In archive " + path + R"(:

one.o:     file format ieee
rw-r--r-- 0/0    118 Jan  1 00:00 1970 one.o
architecture: m68k:68000, flags 0x00000010:
HAS_SYMS
start address 0x00000000

Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .text         00000002  00000000  00000000  00000000  2**0
                  CONTENTS, ALLOC, LOAD, CODE
SYMBOL TABLE:
00000000 g       .text 0020 00 _one


Contents of section .text:
 0000 4e75                                 Nu              

two.o:     file format ieee
rw-r--r-- 0/0    108 Jan  1 00:00 1970 two.o
architecture: m68k:68010, flags 0x00000010:
HAS_SYMS
start address 0x00000000

Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .data         00000004  00000000  00000000  00000000  2**0
                  CONTENTS, ALLOC, LOAD, DATA
SYMBOL TABLE:
no symbols


Contents of section .data:
 0000 00000002                             ....            
)");

  // Named as the target, the library reads the same.
  run_result named = run_vistrak({"-b", "ieee", "-x", "-s", path}, {{"TZ", "UTC"}});
  EXPECT_EQ(named.status, 0) << named.err;
  // The first run found the format by itself, so equal output shows that recognition and an
  // explicit target lead to the same reading.
  EXPECT_EQ(named.out, r.out);
}

TEST(IeeeListings, AModuleInACommonArchiveKeepsTheArchiveHeader) {
  // A module kept in a "!<arch>" archive is listed with that archive's
  // member header.
  std::vector<uint8_t> module = ieee_bytes(relocatable_module());
  // These are the fixed-width fields of an ar header: 16 characters of name, 12 of date, 6 each of
  // owner and group, and 8 of mode, 48 in all. The spaces count.
  std::string header = "a.o/            0           0     0     100644  ";
  std::string size = std::to_string(module.size());
  // The size is padded to 10 characters and the two closing ones bring the header to 60. A size of
  // three digits gets 7 spaces.
  header += size + std::string(10 - size.size(), ' ') + "`\n";
  std::string archive = "!<arch>\n" + header + std::string(module.begin(), module.end());
  // Archive members are padded to an even length; the added byte is not part of the size in the
  // header.
  if (module.size() & 1) archive += '\n';
  scratch_dir dir;
  std::string path = dir.write("mixed.a", archive);
  run_result r = run_vistrak({"-a", path}, {{"TZ", "UTC"}});
  EXPECT_EQ(r.status, 0) << r.err;
  // The size comes from the header built above, so a change to the module needs no change here.
  EXPECT_EQ(r.out, "In archive " + path + ":\n\na.o:     file format ieee\nrw-r--r-- 0/0    " + size +
                       " Jan  1 00:00 1970 a.o\n\n");
}

}  // namespace
