// The IEEE-695 reader in the library: the processor names that pick the
// architecture, what the section, external and data parts make, reading
// contents in windows, and library members.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kob/kob.h"
#include "tests/common/ieee_builder.h"
#include "tests/kob/ieee_test_util.h"

using namespace ieee_test;

namespace {

// Wraps part records in the least a 68k module needs: the module record with its processor name,
// the descriptor, the W variables and the module end. An empty parts string gives a module with no
// parts. The newline added after parts means a caller need not end its text with one.
std::string module(const std::string &processor, const std::string &parts) {
  return "module \"" + processor + "\" \"m.o\"\ndescriptor 8 4\nwvars\n" + parts + "\nend\n";
}

// Goes from processor name to display name through a real file for each case, so both recognition
// and the machine choice are exercised. Several spellings land on one machine: 68EC020 loses its
// letters and becomes 68020, and 68332, 683 and CPU32+ all give cpu32.
TEST(IeeeRead, ProcessorNamesPickTheArchitecture) {
  struct {
    const char *processor;
    const char *architecture;  // null: not an IEEE-695 module this program reads
  } cases[] = {
      {"68000", "m68k:68000"},   {"68010", "m68k:68010"},  {"68020", "m68k:68020"},
      {"68030", "m68k:68030"},   {"68040", "m68k:68040"},  {"68060", "m68k:68060"},
      {"68332", "m68k:cpu32"},   {"68340", "m68k:cpu32"},  {"68360", "m68k:cpu32"},
      {"683", "m68k:cpu32"},     {"68349", "m68k:68030"},  {"68341", "m68k:cpu32"},
      {"68302", "m68k:68000"},   {"68306", "m68k:68000"},  {"68EC020", "m68k:68020"},
      {"68LC040", "m68k:68040"}, {"68HC000", "m68k:68000"}, {"68kf1", "m68k:cpu32"},
      {"cpu32", "m68k:cpu32"},   {"CPU32+", "m68k:cpu32"}, {"m68k", "m68k"},
      {"5200", "m68k:5200"},     {"5206e", "m68k:5206e"},  {"5307", "m68k:5307"},
      {"5407", "m68k:5407"},     {"5282", "m68k:528x"},
      // 68HC11 becomes 6811, which names no 68k machine; 68008 has no
      // number of its own in the machine table; nine characters are kept.
      {"68HC11", nullptr},       {"68008", nullptr},       {"680200000", nullptr},
      {"i386", nullptr},         {"LIBRARY", nullptr},
  };
  scratch_dir dir;
  for (const auto &c : cases) {
    std::string path = dir.write(std::string(c.processor) + ".o", ieee_bytes(module(c.processor, "")));
    kob *h = open_as(path);
    // A rejected name must leave no handle, and the error must be the one recognition set, so it
    // is read before any other library call. The close runs only if the first check failed.
    if (!c.architecture) {
      EXPECT_EQ(h, nullptr) << c.processor;
      EXPECT_EQ(kob_get_error(), KOB_ERR_FILE_NOT_RECOGNIZED) << c.processor;
      if (h) kob_close(h);
      continue;
    }
    // Fatal, unlike the checks around it, because the next lines use the handle.
    ASSERT_NE(h, nullptr) << c.processor;
    EXPECT_STREQ(kob_target_name(h), "ieee");
    // The machine follows the colon; plain m68k names no machine and so displays without one.
    EXPECT_STREQ(kob_arch_display_name(h), c.architecture) << c.processor;
    kob_close(h);
  }
}

// One target serves both formats, and the processor name tells them apart: "LIBRARY" makes the
// file an archive, while 68000 makes it an object. Each file is first opened as the wrong format
// and must be refused.
TEST(IeeeRead, AModuleIsNoLibraryAndALibraryNoModule) {
  scratch_dir dir;
  std::string object = dir.write("m.o", ieee_bytes(module("68000", "")));
  std::string library = dir.write("lib.a", ieee_bytes("module \"LIBRARY\" \"lib\"\ndescriptor 8 4\n"));
  kob *h = open_as(object, KOB_FORMAT_ARCHIVE, "ieee");
  EXPECT_EQ(h, nullptr);
  h = open_as(library, KOB_FORMAT_OBJECT, "ieee");
  EXPECT_EQ(h, nullptr);
  // No target is named this time, so the library has to be recognised as "ieee" without help.
  h = open_as(library, KOB_FORMAT_ARCHIVE);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(kob_target_name(h), "ieee");
  // Cleared first, so that the error checked below can only come from the member walk and not from
  // the refused opens above.
  kob_set_error(KOB_ERR_NONE);
  // A null previous member asks for the first one. This library has a header and no members, so
  // the walk ends at once, which is reported as the end of the archive and not as damage.
  EXPECT_EQ(kob_next_member(h, nullptr), nullptr);
  EXPECT_EQ(kob_get_error(), KOB_ERR_NO_MORE_ARCHIVED_FILES);
  kob_close(h);
}

// A section alone is enough for HAS_SYMS, even with no external part. The flags are compared
// whole, so a stray extra flag fails as well.
TEST(IeeeRead, SymbolsAreFlaggedOnlyWhenTheModuleHasSectionsOrSymbols) {
  scratch_dir dir;
  struct {
    const char *parts;
    uint32_t flags;
  } cases[] = {
      {"", 0},
      {"part section\nsection 1 $C3 $D0 \".text\"", HAS_SYMS},
      {"part external\nexternal 11 \"_f\"", HAS_SYMS},
  };
  for (const auto &c : cases) {
    kob *h = open_as(dir.write("m.o", ieee_bytes(module("68000", c.parts))));
    ASSERT_NE(h, nullptr) << c.parts;
    EXPECT_EQ(kob_flags_of(h), c.flags) << c.parts;
    kob_close(h);
  }
}

TEST(IeeeRead, NumbersReadAlikeInEveryWidth) {
  // The same module with its numbers in their shortest form and in longer
  // ones: 0x80 alone is 0, 0x88 takes eight bytes.  The code section holds
  // a 16-bit field, an empty data item, the byte 0x41, another empty item,
  // and six more bytes.
  auto describe = [](const char *w1, const char *w8, const char *zero, const char *one) {
    // w1 stands wherever the number 1 is written: the section index in four records, the operand
    // of align and size, and the register R1. The size of 9 is the sum of what is loaded: 2 for
    // the field, 0 for the empty item, 1 for 0x41, 0 again, then 6.
    return module("68000", std::string(R"(
part section
section )") + w1 + R"( $C3 $D0 ".text"
align )" + w1 + " " + w8 + R"(
size )" + w1 + " " + "9" + R"(
part external
public 0x20/2 "_p"
value 0x20/4 R1/3 2/8 +
part data
set-section )" + w1 + R"(
set-address )" + w1 + " R" + w1 + R"(
load-relocated { I0x20/4 ,2/2 } )" + zero + " " + one + R"( $41 )" + zero + R"(
load 6/1 $4e714e754e71
)");
  };
  // The number after each slash is the requested width, so "1/4" is 1 in a longer form. The two
  // files differ in length and offsets but must describe the same module.
  scratch_dir dir;
  kob *plain = open_as(dir.write("plain.o", ieee_bytes(describe("1", "8", "0", "1"))));
  kob *wide = open_as(dir.write("wide.o", ieee_bytes(describe("1/4", "8/8", "0/0", "1/3"))));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(sections_of(wide), sections_of(plain));
  // The relocated field reads as two zero bytes, 0x41 follows at offset 2 because the empty items
  // take no room, and the six loaded bytes fill 3 to 8.
  EXPECT_EQ(sections_of(wide)[0].contents, (std::vector<uint8_t>{0, 0, 0x41, 0x4e, 0x71, 0x4e, 0x75, 0x4e, 0x71}));
  // The alignment is kept as a power of two: 8 is 2 to the 3rd.
  EXPECT_EQ(sections_of(wide)[0].align_power, 3u);
  auto plain_symbols = symbols_of(plain), wide_symbols = symbols_of(wide);
  ASSERT_EQ(plain_symbols.size(), 1u);
  ASSERT_EQ(wide_symbols.size(), 1u);
  EXPECT_STREQ(wide_symbols[0]->name, "_p");
  // The value R1 + 2 is held relative to .text, hence 2.
  EXPECT_EQ(wide_symbols[0]->value, 2u);
  kob_section *text = kob_section_named(wide, ".text");
  ASSERT_NE(text, nullptr);
  auto relocs = relocs_of(wide, text, wide_symbols);
  ASSERT_EQ(relocs.size(), 1u);
  // The howto follows the field's width, which the module gives as 2 bytes, so abs16.
  EXPECT_STREQ(relocs[0]->howto->name, "abs16");
  // Compares pointers, not names: the relocation must refer to the very symbol that the table
  // handed out for index 0x20.
  EXPECT_EQ(*relocs[0]->symbol_ref, wide_symbols[0]);
  kob_close(plain);
  kob_close(wide);
}

// Walks the section list in file order and compares name and flags together, so a lost, extra or
// reordered section also fails.
TEST(IeeeRead, SectionTypeRecordsGiveTheFlags) {
  scratch_dir dir;
  kob *h = open_as(dir.write("m.o", ieee_bytes(module("68000", R"(
part section
section 1 $C1 ".abs"              # absolute, no kind
section 2 $C1 $D3 $D2 ".absrom"   # absolute with a kind: ROM
section 3 $C3 ".rel"              # relocatable, no kind byte
section 4 $C3 $D0 ""              # an empty name keeps the made-up one
section 5 $C5 ".other"            # a type byte of no meaning
section 6 $C3 $D0 ".first"
section 6 $C3 $C4 ".second"       # a second record adds to the first
part data
set-section 4
)"))));
  ASSERT_NE(h, nullptr);
  std::vector<std::pair<std::string, uint32_t>> got;
  for (kob_section *s = h->sections; s; s = s->next) got.emplace_back(s->name, s->flags);
  // Only section 4 is selected in the data part, and that alone gives it SEC_LOAD and
  // SEC_CONTENTS, though nothing is loaded. Section 6 keeps SEC_CODE from its first record, gains
  // SEC_DATA from its second and takes the later name.
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {".abs", SEC_ALLOC},
      {".absrom", SEC_ALLOC | SEC_ROM | SEC_DATA},
      {".rel", SEC_ALLOC},
      {" fsec   4", SEC_ALLOC | SEC_CODE | SEC_LOAD | SEC_CONTENTS},
      {".other", 0},
      {".second", SEC_ALLOC | SEC_CODE | SEC_DATA},
  };
  EXPECT_EQ(got, expected);
  // A section is found by its final name, and its symbol carries it.
  kob_section *second = kob_section_named(h, ".second");
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->symbol->name, ".second");
  // The index is the module's own section number, not a position counted from 0.
  EXPECT_EQ(second->format_index, 6);
  // The replaced name must be gone from the lookup, not left as a second way to the same section.
  EXPECT_EQ(kob_section_named(h, ".first"), nullptr);
  kob_close(h);
}

TEST(IeeeRead, OverlappingLoadsAndRepeatsReadTheSameInAnyWindow) {
  // Later loads overwrite earlier ones; repeated patterns are cut where
  // they are overwritten.  Every window of the section reads what the
  // whole section holds at its place.
  scratch_dir dir;
  kob *h = open_as(dir.write("m.o", ieee_bytes(module("68000", R"(
part section
section 1 $C3 $C4 ".data"
size 1 40
part data
set-section 1
set-address 1 R1
repeat 5 load =010203              # 0..14: 010203 five times
set-address 1 R1 4 +
load =aabb                         # 4..5
set-address 1 R1 20 +
repeat 10 load $01 $ee             # 20..29
set-address 1 R1 2 +
load-relocated =c0c1 =c2           # 2..4, over both earlier loads
set-address 1 R1 25 +
repeat 3 load-relocated =1f2f3f4f5f   # 25..39, only the first item repeats
)"))));
  ASSERT_NE(h, nullptr);
  kob_section *s = kob_section_named(h, ".data");
  ASSERT_NE(s, nullptr);
  // Starts as zeros because bytes 15 to 19 are never loaded and must read as 0. The assignments
  // below follow the order of the module's loads, since the later one wins: byte 4 is 02, then aa,
  // then c2, while byte 5 keeps bb.
  std::vector<uint8_t> expected(40, 0);
  const uint8_t pattern[3] = {1, 2, 3};
  for (int i = 0; i < 15; i++) expected[static_cast<size_t>(i)] = pattern[i % 3];
  expected[4] = 0xaa;
  expected[5] = 0xbb;
  for (int i = 20; i < 30; i++) expected[static_cast<size_t>(i)] = 0xee;
  expected[2] = 0xc0;
  expected[3] = 0xc1;
  expected[4] = 0xc2;
  const uint8_t five[5] = {0x1f, 0x2f, 0x3f, 0x4f, 0x5f};
  // Three repeats of five bytes cover 25 to 39, so they replace the last five of the ee bytes, and
  // 20 to 24 keep theirs.
  for (int i = 25; i < 40; i++) expected[static_cast<size_t>(i)] = five[(i - 25) % 5];

  std::vector<uint8_t> whole(40);
  ASSERT_TRUE(kob_read_section(h, s, whole.data(), 0, 40));
  EXPECT_EQ(whole, expected);
  // Covers all 861 windows, including empty ones. A zero-byte read at offset 40, just past the
  // last byte, must succeed too.
  for (kob_size offset = 0; offset <= 40; offset++)
    for (kob_size count = 0; offset + count <= 40; count++) {
      // The extra byte is a guard to catch a read that runs too far. It also keeps the buffer from
      // being empty when count is 0.
      std::vector<uint8_t> window(count + 1, 0x99);
      ASSERT_TRUE(kob_read_section(h, s, window.data(), offset, count)) << offset << "+" << count;
      EXPECT_EQ(std::vector<uint8_t>(window.begin(), window.begin() + count),
                std::vector<uint8_t>(expected.begin() + offset, expected.begin() + offset + count))
          << offset << "+" << count;
      EXPECT_EQ(window[count], 0x99) << "wrote past the window at " << offset << "+" << count;
    }
  kob_close(h);
}

TEST(IeeeRead, RelocationsCarryTheirFieldOffsetAndExpression) {
  // In a section at 0x100 the relocations are at the offsets of their
  // fields; addends are the expressions' values.
  scratch_dir dir;
  // The address 0x104 less the base 0x100 puts the first field at offset 4. It takes 4 bytes, so
  // the next is at 8; that one takes 2, so the last is at 10. The plain byte aa then fills offset
  // 11, the end of the 12-byte section.
  kob *h = open_as(dir.write("m.o", ieee_bytes(module("68000", R"(
part section
section 1 $C3 $D0 ".text"
size 1 12
base 1 0x100
section 2 $C3 $C4 ".data"
size 2 4
part external
public 32 "_g"
value 32 R2
external 11 "_x"
part data
set-section 1
set-address 1 0x104
load-relocated $BA I32 8 + $BB { X11 0x10 + ,2 } $D2 2 3 + 1 ,1 =aa
)"))));
  ASSERT_NE(h, nullptr);
  auto symbols = symbols_of(h);
  // Just _g and _x are in the table. The third relocation names .data, which is therefore the
  // section's own symbol and not a table entry.
  ASSERT_EQ(symbols.size(), 2u);
  kob_section *text = kob_section_named(h, ".text");
  auto relocs = relocs_of(h, text, symbols);
  ASSERT_EQ(relocs.size(), 3u);
  struct view {
    kob_size address;
    std::string howto, symbol;
    kob_vma addend;
    bool operator==(const view &) const = default;
  };
  std::vector<view> got;
  for (kob_reloc *r : relocs) got.push_back({r->address, r->howto->name, (*r->symbol_ref)->name, r->addend});
  const std::vector<view> expected = {
      {4, "abs32", "_g", 8},
      {8, "abs16", "_x", 0x10},
      {10, "abs8", ".data", 3},
  };
  EXPECT_EQ(got.size(), expected.size());
  // Compares field by field so a failure names the relocation and the field; the double bound
  // keeps a wrong count from reading past either list.
  for (size_t i = 0; i < got.size() && i < expected.size(); i++) {
    EXPECT_EQ(got[i].address, expected[i].address) << i;
    EXPECT_EQ(got[i].howto, expected[i].howto) << i;
    EXPECT_EQ(got[i].symbol, expected[i].symbol) << i;
    EXPECT_EQ(got[i].addend, expected[i].addend) << i;
  }
  EXPECT_EQ(kob_flags_of(h) & HAS_RELOC, HAS_RELOC);
  EXPECT_EQ(text->flags & SEC_RELOC, SEC_RELOC);
  EXPECT_EQ(text->reloc_count, 3u);
  std::vector<uint8_t> bytes(12);
  ASSERT_TRUE(kob_read_section(h, text, bytes.data(), 0, 12));
  // The fields themselves read as zero, as the addends live in the relocations. Bytes 0 to 3 are
  // zero because nothing loads them.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xaa}));
  kob_close(h);
}

TEST(IeeeRead, ExternalRecordsMakeTheSymbolTable) {
  scratch_dir dir;
  // Publics come first, then externals, each list with a slot for every index from its lowest to
  // its highest. Publics 32 to 36 make five slots with 33 and 34 empty; externals 11 to 14 make
  // four with 13 empty, nine in all.
  kob *h = open_as(dir.write("m.o", ieee_bytes(module("68000", R"(
part section
section 1 $C3 $D0 ".text"
size 1 4
part external
symbol-name 32 "_draft"
public 32 "_kept"           # the same index and list: one symbol, renamed
value 32 R1 2 +
public 35 "_abs"
value 35 0x1234
public 36 "_equate"         # within .text, but .text is relocatable: stays absolute
value 36 2
external 11 "_ref"
external 12 "_common"
weak 12 0x40 7              # a default size and value: common
external 14 "_last"
)"))));
  ASSERT_NE(h, nullptr);
  auto symbols = symbols_of(h);
  std::vector<std::string> got;
  for (kob_symbol *s : symbols) {
    kob_symbol_info info;
    // Asks the target for the name and type letter, because an empty slot is shown under a
    // different name from the one its symbol holds.
    h->target->symbol_info(h, s, &info);
    char line[128];
    snprintf(line, sizeof line, "%s %s 0x%x %c", info.name, s->section->name, s->value, info.type);
    got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "_kept .text 0x2 T",
                     "* empty table entry  *ABS* 0x0 ?",
                     "* empty table entry  *ABS* 0x0 ?",
                     "_abs *ABS* 0x1234 A",
                     "_equate *ABS* 0x2 A",
                     "_ref *UND* 0x0 U",
                     "_common *COM* 0x40 C",
                     "* empty table entry  *ABS* 0x0 ?",
                     "_last *UND* 0x0 U",
                 }));
  kob_close(h);

  // An index given twice, apart: the later record wins, and the index it
  // left out is an empty entry, although there are as many records as
  // slots.
  h = open_as(dir.write("twice.o", ieee_bytes(module("68000", R"(
part external
public 32 "_a"
public 34 "_b"
public 32 "_c"
)"))));
  ASSERT_NE(h, nullptr);
  symbols = symbols_of(h);
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_STREQ(symbols[0]->name, "_c");
  // This is the name stored in the symbol itself, where the listing above shows "* empty table
  // entry ".
  EXPECT_STREQ(symbols[1]->name, " ieee empty");
  EXPECT_STREQ(symbols[2]->name, "_b");
  kob_close(h);
}

// The part's raw bytes become the section's contents, so the test takes the part offsets from the
// builder and compares with the file itself.
TEST(IeeeRead, TheDebuggingPartIsASectionOfItsBytes) {
  scratch_dir dir;
  ieee_fixture f = ieee_build(module("68000", R"(
part section
section 1 $C3 $D0 ".text"
part debug
bb 3 0 "x"
be
part data
)"));
  kob *h = open_as(dir.write("m.o", f.bytes));
  ASSERT_NE(h, nullptr);
  kob_section *debug = kob_section_named(h, ".debug");
  ASSERT_NE(debug, nullptr);
  // Compared whole: the section is neither allocated nor loaded.
  EXPECT_EQ(debug->flags, SEC_DEBUGGING | SEC_CONTENTS);
  // The data part directly follows the debugging part, so its start marks the end of the debugging
  // bytes.
  const uint32_t start = f.parts[0]["debug"], end = f.parts[0]["data"];
  EXPECT_EQ(debug->contents_pos, start);
  // Fatal, because the buffer and the comparison below rely on this size.
  ASSERT_EQ(debug->size, end - start);
  std::vector<uint8_t> bytes(debug->size);
  ASSERT_TRUE(kob_read_section(h, debug, bytes.data(), 0, debug->size));
  EXPECT_EQ(bytes, std::vector<uint8_t>(f.bytes.begin() + start, f.bytes.begin() + end));
  int32_t size = kob_section_relocs_size(h, debug);
  EXPECT_EQ(size, 0);
  kob_close(h);
}

// Members are reached in two steps: W variables 3 and 4 point at header records, and each record
// points at its module. The name comes from the module record, as the library gives none.
TEST(IeeeRead, LibraryMembersAreOpenedOnceAndStatedFromTheirModules) {
  scratch_dir dir;
  std::string path = dir.write("lib.a", ieee_bytes(R"(
module "LIBRARY" "lib"
descriptor 8 4
wvar 1 0
wvar 2 0
wvar 3 @h1
wvar 4 @h2
label h1
record F000 8 0 @m1
label h2
record F000 8 0 @m2
label m1
module "68000" "one.o"
descriptor 8 4
wvars
end
label m2
module "68000" "two.o"
descriptor 8 4
wvars
pad 5
end
)"));
  kob *lib = open_as(path, KOB_FORMAT_ARCHIVE);
  ASSERT_NE(lib, nullptr);
  kob *one = kob_next_member(lib, nullptr);
  ASSERT_NE(one, nullptr);
  // Asking for the first member twice must return the same handle, so a caller must not close it
  // once for each request.
  EXPECT_EQ(kob_next_member(lib, nullptr), one);
  EXPECT_STREQ(kob_filename(one), "one.o");
  struct stat status;
  ASSERT_EQ(one->target->stat_member(one, &status), 0);
  // The module end offset + 1: the beginning (16 bytes), the W variables
  // (64) and the module end.
  EXPECT_EQ(status.st_size, 81);
  // Only permission bits are given, with no file type among them.
  EXPECT_EQ(status.st_mode, 0644u);
  // The walk goes on from the previous member, so that handle has to be still open here.
  kob *two = kob_next_member(lib, one);
  ASSERT_NE(two, nullptr);
  EXPECT_STREQ(kob_filename(two), "two.o");
  ASSERT_EQ(two->target->stat_member(two, &status), 0);
  // The second module differs only by its 5 bytes of padding: 81 + 5.
  EXPECT_EQ(status.st_size, 86);
  kob_set_error(KOB_ERR_NONE);
  EXPECT_EQ(kob_next_member(lib, two), nullptr);
  EXPECT_EQ(kob_get_error(), KOB_ERR_NO_MORE_ARCHIVED_FILES);
  // A closed member leaves the cache: asking again opens it anew.
  kob_close(one);
  kob *again = kob_next_member(lib, nullptr);
  ASSERT_NE(again, nullptr);
  // Checked by name, not by comparing handles: a new handle may happen to get the freed one's
  // address.
  EXPECT_STREQ(kob_filename(again), "one.o");
  kob_close(again);
  kob_close(two);

  // The library itself is no member.
  EXPECT_EQ(lib->target->stat_member(lib, &status), -1);
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_OPERATION);
  kob_close(lib);
}

}  // namespace
