// The coff-m68k back end through the library: symbols of every storage
// class with their printed form, relocations of every 68k kind, line
// numbers and the nearest-line lookup, broken symbol and string tables,
// and the raw binary target.
#include <gtest/gtest.h>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its allocator hands out.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif
#include <sys/stat.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kob/coff.h"
#include "kob/kob.h"
#include "tests/common/coff_fixtures.h"
#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"

namespace {

// Collects what the library reports through its diagnostic handler, with
// %B and %A filled in as the default handler does.
std::vector<std::string> diagnostics;

// Works in two passes over one argument list. The loop builds a new format with %B and %A already
// replaced and takes their pointers off `args`; vsnprintf then formats what is left. A message
// must therefore pass its handles and sections before its other arguments: with "%B: bad string
// table size %lu" the handle is taken first and the number is left for vsnprintf.
void capture_handler(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string rest;
  for (const char *p = format; *p; p++) {
    // Looking at p[1] stays inside the string: p[0] is not the NUL here, so p[1] is at worst the
    // terminator.
    if (p[0] == '%' && p[1] == 'B') {
      kob *h = va_arg(args, kob *);
      rest += h->filename;
      // Together with the loop's own step this passes both characters of the conversion.
      p++;
    } else if (p[0] == '%' && p[1] == 'A') {
      rest += va_arg(args, kob_section *)->name;
      p++;
    } else {
      rest += *p;
    }
  }
  char text[1000];
  // `args` now stands after the pointers taken above. Text beyond 999 characters is cut off, which
  // would show up as a mismatch in a test that compares whole messages.
  vsnprintf(text, sizeof text, rest.c_str(), args);
  va_end(args);
  diagnostics.push_back(text);
}

// Fixture that owns what a test opens. SetUp empties the shared `diagnostics` and installs the
// capturing handler, open() records each handle it gets, and TearDown closes the handles before
// the old handler returns. The directory and the path strings are members, so they are destroyed
// only after TearDown and outlive the handles that were opened on them.
class coff_library : public ::testing::Test {
 protected:
  scratch_dir dir;
  // Each path has its own heap allocation, so the characters passed to kob_open_read stay at one
  // address when the vector grows. Plain strings in the vector would be moved, and a short one
  // keeps its characters inside the string object.
  std::vector<std::unique_ptr<std::string>> names;
  // TearDown closes whatever is listed here. A test that closes a handle itself has to take it out
  // of the list first, or it would be closed twice.
  std::vector<kob *> handles;
  kob_error_handler previous = nullptr;

  void SetUp() override {
    diagnostics.clear();
    previous = kob_set_error_handler(capture_handler);
  }
  void TearDown() override {
    // Closing comes before the handler is put back, so anything reported during a close is still
    // captured and not sent to the previous handler.
    for (kob *h : handles) kob_close(h);
    kob_set_error_handler(previous);
  }

  // Writes the bytes as `name` and opens them; the handle is closed at the
  // end of the test.
  kob *open(const std::vector<uint8_t> &bytes, const char *name = "t.o", const char *target = nullptr) {
    names.push_back(std::make_unique<std::string>(dir.write(name, bytes)));
    kob *h = kob_open_read(names.back()->c_str(), target);
    if (!h) return nullptr;
    // Recorded before the format is recognised: when recognition fails the caller gets null, but
    // the handle is still closed by TearDown.
    handles.push_back(h);
    if (!kob_recognise(h, KOB_FORMAT_OBJECT)) return nullptr;
    return h;
  }
  kob *open(const char *description) { return open(coff_bytes(description)); }

  // Follows the library's two-step protocol: ask for the size of the pointer array in bytes, then
  // have it filled. A negative size means the table could not be read and gives an empty vector,
  // so tests check the number of symbols before they index the result.
  std::vector<kob_symbol *> symbols(kob *h) {
    int32_t size = h->target->symtab_size(h);
    if (size < 0) return {};
    // The size is in bytes, so the division gives slots. There must be at least one slot more than
    // there are symbols, because the array ends in a null pointer, which is checked below.
    std::vector<kob_symbol *> out(static_cast<size_t>(size) / sizeof(kob_symbol *));
    int32_t count = h->target->read_symtab(h, out.data());
    EXPECT_GE(count, 0);
    EXPECT_EQ(out[static_cast<size_t>(count)], nullptr);
    // Drops the null terminator, so that size() is the number of symbols. Code that needs a
    // terminated array has to add it again, as lookup() does.
    out.resize(static_cast<size_t>(count));
    return out;
  }

  // Every symbol in the full-listing style, one per line.
  std::string listing(kob *h, const std::vector<kob_symbol *> &syms) {
    char *text = nullptr;
    size_t length = 0;
    // The stream allocates and grows `text` itself. Pointer and length are only dependable after a
    // flush or a close, and the buffer then belongs to this function.
    FILE *stream = open_memstream(&text, &length);
    for (kob_symbol *s : syms) {
      h->target->print_symbol(h, stream, s, KOB_PRINT_SYMBOL_ALL);
      fputc('\n', stream);
    }
    // Has to come before `text` and `length` are read, since closing is what brings both up to
    // date.
    fclose(stream);
    std::string result(text, length);
    free(text);
    return result;
  }
  std::string path_of(kob *h) { return h->filename; }
};


// The printed form of these symbols is checked end to end with -t.
TEST_F(coff_library, storage_classes_give_flags_sections_and_values) {
  kob *h = open(classes_fixture);
  ASSERT_NE(h, nullptr);
  std::vector<kob_symbol *> syms = symbols(h);
  // Auxiliary entries are not symbols of their own, so they are not part of the 37.
  ASSERT_EQ(syms.size(), 37u);
  const uint32_t D = SYM_DEBUGGING, L = SYM_LOCAL, G = SYM_GLOBAL;
  // Expected symbols in table order. Values are relative to the section: _main has 0x1000 in its
  // raw entry, which is the address of .text, and so 0 here. For `count`, 0xfffffffc is -4 in 32
  // bits. Undefined and common symbols carry no flags, and a weak one is marked global as well.
  struct row {
    const char *name;
    const char *section;
    kob_vma value;
    uint32_t flags;
  } rows[] = {
      {"", "*UND*", 0, 0},
      {"a_rather_long_source_name.c", "*ABS*", 0x2c, D},
      {".text", ".text", 0, L},
      {"_main", ".text", 0, G | SYM_FUNCTION | SYM_KEEP_IN_PLACE},
      {".bf", ".text", 0, L},
      {"count", "*UND*", 0xfffffffc, D},
      {".ef", ".text", 4, L},
      {"_undef", "*UND*", 0, 0},
      {"_comm", "*COM*", 16, 0},
      {"_weak", ".data", 0, G | SYM_WEAK},
      {"_nt", ".data", 2, G},
      {"_last", "*UND*", 0x55, G},
      {"L%1", ".text", 2, L},
      {".bb", ".text", 2, L},
      {".eb", ".text", 4, L},
      {"_efcn", ".text", 6, L},
      {"r", "*UND*", 3, D},
      {"a", "*UND*", 8, D},
      {"s", "*UND*", 0, D},
      {"m", "*UND*", 0, D},
      {"u", "*UND*", 4, D},
      {"fld", "*UND*", 3, D},
      {".eos", "*UND*", 8, D},
      {"un", "*UND*", 0, D},
      {"td", "*UND*", 0, D},
      {"e", "*UND*", 0, D},
      {"moe", "*UND*", 1, D},
      {"rp", "*UND*", 2, D},
      {"c19", "*UND*", 0, D},
      {"dbg", "*ABS*", 7, D},
      {"odd", ".data", 0x104, D},
      {"nulltype", "*UND*", 0, D},
      {"abcdefgh", ".data", 0, L},
      {"a_long_static_name", ".bss", 0, L},
      {"b.c", "*ABS*", 0, D},
      {"_x", ".text", 8, G},
      {"", "*UND*", 0, 0},  // its name lies beyond the string table
  };
  // Rows and symbols are matched by position, so a symbol that was dropped or added would shift
  // every later row.
  for (size_t i = 0; i < std::size(rows); i++) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(syms[i]->name, rows[i].name);
    EXPECT_STREQ(syms[i]->section->name, rows[i].section);
    EXPECT_EQ(syms[i]->value, rows[i].value);
    EXPECT_EQ(syms[i]->flags, rows[i].flags);
    EXPECT_EQ(syms[i]->owner, h);
  }
  // Reading again hands out the same records.
  EXPECT_EQ(symbols(h), syms);
}

// Goes from a library symbol back to the native COFF entry and its auxiliary entries, which are
// copied into the caller's structures. The raw value is the address in the file, not the section
// offset that kob_symbol holds.
TEST_F(coff_library, raw_entries_are_copied_for_the_debugging_reader) {
  kob *h = open(classes_fixture);
  ASSERT_NE(h, nullptr);
  std::vector<kob_symbol *> syms = symbols(h);
  ASSERT_EQ(syms.size(), 37u);
  coff_sym_entry e;
  ASSERT_TRUE(kob_coff_get_syment(h, syms[3], &e));  // _main
  EXPECT_STREQ(e.n_name, "_main");
  EXPECT_EQ(e.n_value, 0x1000u);
  EXPECT_EQ(e.n_scnum, 1);
  // In COFF types the bits above the low four hold the derived type, and 0x20 there means a
  // function.
  EXPECT_EQ(e.n_type, 0x20);
  EXPECT_EQ(e.n_sclass, C_EXT);
  EXPECT_EQ(e.n_numaux, 1);
  coff_aux_entry a;
  ASSERT_TRUE(kob_coff_get_auxent(h, syms[3], 0, &a));
  EXPECT_EQ(a.x_sym.x_fsize, 6u);
  EXPECT_EQ(a.x_sym.x_lnnoptr, 0x1234u);
  // Indexes in auxiliary entries count raw table entries, auxiliary ones included, and not
  // positions in `syms`. The tag of .eos below shows the difference: `s` is raw entry 25 but
  // syms[18].
  EXPECT_EQ(a.x_sym.x_endndx, 12);
  ASSERT_TRUE(kob_coff_get_auxent(h, syms[22], 0, &a));  // .eos: tag of s
  EXPECT_EQ(a.x_sym.x_tagndx, 25);
  EXPECT_EQ(a.x_sym.x_size, 8);
  ASSERT_TRUE(kob_coff_get_auxent(h, syms[2], 0, &a));  // .text
  EXPECT_EQ(a.x_scn.x_scnlen, 0xcu);
  EXPECT_EQ(a.x_scn.x_nreloc, 1);
  EXPECT_EQ(a.x_scn.x_nlinno, 3);

  // The error code is a global that a successful call need not reset, so it is cleared before each
  // call whose error is checked. Otherwise a leftover from an earlier failure could satisfy the
  // check.
  kob_set_error(KOB_ERR_NONE);
  // _main has one auxiliary entry, so index 0 is its last and index 1 is the first one refused.
  EXPECT_FALSE(kob_coff_get_auxent(h, syms[3], 1, &a));
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_OPERATION);
  kob_set_error(KOB_ERR_NONE);
  // This symbol has no auxiliary entries, so even index 0 is out of range.
  EXPECT_FALSE(kob_coff_get_auxent(h, syms[0], 0, &a));
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_OPERATION);
  // A symbol made by the program has no entry behind it.
  kob_set_error(KOB_ERR_NONE);
  kob_symbol *made = h->target->new_symbol(h);
  EXPECT_FALSE(kob_coff_get_syment(h, made, &e));
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_OPERATION);

  // Compares addresses: the function's lines are a pointer into the section's own table and not a
  // copy. A symbol without line records, such as .bf, answers null.
  EXPECT_EQ(h->target->symbol_line_table(h, syms[3]), &coff_section_lines(h, h->sections)[0]);
  EXPECT_EQ(h->target->symbol_line_table(h, syms[4]), nullptr);
  // The four names mark the border of the rule: an L followed by a percent sign or a leading ".L"
  // makes a label local, while a plain "L1" or a percent sign after "_L" does not.
  EXPECT_TRUE(h->target->is_local_label(h, "L%1"));
  EXPECT_TRUE(h->target->is_local_label(h, ".L5"));
  EXPECT_FALSE(h->target->is_local_label(h, "L1"));
  EXPECT_FALSE(h->target->is_local_label(h, "_L%"));
}

// Symbols that come from new_symbol and new_debug_symbol have no native entry behind them, so the
// printer has to work from the generic fields alone.
TEST_F(coff_library, symbols_made_by_the_program) {
  kob *h = open(classes_fixture);
  ASSERT_NE(h, nullptr);
  kob_symbol *made = h->target->new_symbol(h);
  ASSERT_NE(made, nullptr);
  made->name = "made";
  // The first section of the fixture is .text, which lies at address 0x1000.
  made->section = h->sections;
  made->value = 4;
  made->flags = SYM_GLOBAL;
  kob_symbol *debug = h->target->new_debug_symbol(h, nullptr, 0);
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug->section, &kob_abs_section);
  EXPECT_EQ(debug->flags, SYM_DEBUGGING);
  // The listing shows an address and not the section offset: 0x1000 for .text plus the value 4
  // gives 00001004.
  EXPECT_EQ(listing(h, {made}), "00001004 g       .text g   made\n");
  char *text = nullptr;
  size_t length = 0;
  // Two print styles go into one stream with a bar between them, so a single comparison shows
  // where the first ends, trailing spaces included.
  FILE *stream = open_memstream(&text, &length);
  h->target->print_symbol(h, stream, made, KOB_PRINT_SYMBOL_MORE);
  fputc('|', stream);
  h->target->print_symbol(h, stream, made, KOB_PRINT_SYMBOL_NAME);
  fclose(stream);
  EXPECT_EQ(std::string(text, length), "coff g  |made");
  free(text);
}

// The fixture generator's stab entries, read back as sections: each unit's
// strings start with a NUL and its header counts its entries and strings.
TEST_F(coff_library, stab_sections_of_a_fixture_read_back) {
  // Two units are described, each opened by a type 0 entry. The first has two entries after its
  // header and the second has one.
  kob *h = open(
      "section .text bytes=4e75\n"
      "stab type=0 \"file.c\"\n"
      "stab type=N_SO value=0 \"file.c\"\n"
      "stab type=N_SLINE desc=3 value=4\n"
      "stab type=0 \"second.c\"\n"
      "stab type=N_FUN value=8 \"main:F1\"\n");
  ASSERT_NE(h, nullptr);
  kob_section *stab = kob_section_named(h, ".stab");
  kob_section *stabstr = kob_section_named(h, ".stabstr");
  ASSERT_TRUE(stab && stabstr);
  // Compared for equality, so an extra flag such as SEC_ALLOC or SEC_LOAD on the debugging section
  // would fail here.
  EXPECT_EQ(stab->flags, SEC_DEBUGGING | SEC_CONTENTS);
  EXPECT_EQ(stabstr->align_power, 0u);
  std::vector<uint8_t> entries(stab->size), strings(stabstr->size);
  ASSERT_TRUE(kob_read_section(h, stab, entries.data(), 0, stab->size));
  ASSERT_TRUE(kob_read_section(h, stabstr, strings.data(), 0, stabstr->size));
  // Each entry has 12 big-endian bytes: string offset (4), type (1), other (1), desc (2) and value
  // (4). In a header, desc counts the entries that follow and value the unit's string bytes. For
  // the first unit that is 2 entries and 1 + 7 + 7 = 15 bytes; for the second, 1 entry and 1 + 9 +
  // 8 = 18. Offsets start again in each unit, so "main:F1" is at 1 + 9 = 10.
  const std::vector<uint8_t> expected_entries = {
      0, 0, 0, 1,    0x00, 0, 0, 2, 0, 0, 0, 15,  //
      0, 0, 0, 8,    0x64, 0, 0, 0, 0, 0, 0, 0,   //
      0, 0, 0, 0,    0x44, 0, 0, 3, 0, 0, 0, 4,   //
      0, 0, 0, 1,    0x00, 0, 0, 1, 0, 0, 0, 18,  //
      0, 0, 0, 10,   0x24, 0, 0, 0, 0, 0, 0, 8,
  };
  EXPECT_EQ(entries, expected_entries);
  // The explicit length, 15 + 18 = 33, is needed because the text begins with a NUL and has more
  // inside; without it the string would be built empty.
  const std::string expected_strings("\0file.c\0file.c\0\0second.c\0main:F1\0", 33);
  EXPECT_EQ(std::string(strings.begin(), strings.end()), expected_strings);
}

// ---- relocations ---------------------------------------------------------

const char *const relocs_fixture = R"(
section .text vma=0x1000 bytes=0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000
section .data vma=0x2000 bytes=00000000
symbol .text class=stat section=.text value=0x1000
aux section scnlen=0x18 nreloc=10
symbol _here class=ext section=.text value=0x1010
symbol _there class=ext
symbol _big class=ext value=32
symbol _d class=stat section=.data value=0x2000
reloc .text addr=0x1000 symbol=_here type=8
reloc .text addr=0x1002 symbol=_here type=16
reloc .text addr=0x1004 symbol=-1 type=32
reloc .text addr=0x1008 symbol=_there type=DISP8
reloc .text addr=0x100a symbol=_there type=DISP16
reloc .text addr=0x100c symbol=_big type=DISP32
reloc .text addr=0x1010 symbol=_d type=-32
reloc .text addr=0x1014 symbol=5000 type=32
reloc .text addr=0x1014 symbol=1 type=32
reloc .text addr=0x1016 symbol=-7 type=16
)";

// A relocation reduced to plain values, so that a whole table can be compared in one step. Names
// stand in for the howto and symbol pointers, and the howto name is compared by its characters and
// not by its address.
struct reloc_view {
  kob_size address;
  const char *howto;
  std::string symbol;
  kob_vma addend;
  bool operator==(const reloc_view &o) const {
    return address == o.address && std::string(howto) == o.howto && symbol == o.symbol &&
           addend == o.addend;
  }
};
// Lets a failed comparison print readable rows; without it the test framework would dump the bytes
// of the struct. Addresses and addends come out in decimal.
std::ostream &operator<<(std::ostream &os, const reloc_view &r) {
  return os << r.address << " " << r.howto << " " << r.symbol << " " << r.addend;
}

// Reads one relocation of each kind plus three with unusable symbol indexes, then checks the
// entries, the warnings, the howto descriptions, a repeated read and the lookup by generic code.
TEST_F(coff_library, relocations_of_every_68k_kind) {
  kob *h = open(relocs_fixture);
  ASSERT_NE(h, nullptr);
  std::vector<kob_symbol *> syms = symbols(h);
  kob_section *text = h->sections;
  int32_t size = h->target->reloc_table_size(h, text);
  // Ten relocations and the null pointer that ends the array.
  ASSERT_EQ(size, static_cast<int32_t>(11 * sizeof(kob_reloc *)));
  std::vector<kob_reloc *> relocs(11);
  ASSERT_EQ(h->target->read_relocs(h, text, relocs.data(), syms.data()), 10);
  EXPECT_EQ(relocs[10], nullptr);
  std::vector<reloc_view> got;
  for (int i = 0; i < 10; i++)
    got.push_back({relocs[i]->address, relocs[i]->howto->name, (*relocs[i]->symbol_ref)->name,
                   relocs[i]->addend});
  // Addresses become section offsets: 0x1002 in the file is 2 here. For a symbol defined in this
  // file the addend is minus its address, such as -0x1010 for _here, because the field already
  // contains that address and adding the symbol would count it twice. Undefined and common symbols
  // get 0. Relocations without a usable symbol refer to the absolute section.
  EXPECT_EQ(got, (std::vector<reloc_view>{
                     {0, "8", "_here", static_cast<kob_vma>(-0x1010)},
                     {2, "16", "_here", static_cast<kob_vma>(-0x1010)},
                     {4, "32", "*ABS*", 0},
                     {8, "DISP8", "_there", 0},
                     {0xa, "DISP16", "_there", 0},
                     {0xc, "DISP32", "_big", 0},
                     {0x10, "-32", "_d", static_cast<kob_vma>(-0x2000)},
                     {0x14, "32", "*ABS*", 0},
                     {0x14, "32", "*ABS*", 0},
                     {0x16, "16", "*ABS*", 0},
                 }));
  // Symbols refer into the caller's array.
  EXPECT_EQ(relocs[0]->symbol_ref, &syms[1]);
  const std::string file = path_of(h);
  // Index 1 is in range but names the auxiliary entry of .text, which is no symbol. Index -1 is
  // the accepted way of naming no symbol and gives no warning, while -7 does.
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             file + ": warning: illegal symbol index 5000 in relocs",
                             file + ": warning: illegal symbol index 1 in relocs",
                             file + ": warning: illegal symbol index -7 in relocs",
                         }));

  // The size column is a code and not a byte count: 0, 1 and 2 go with 8, 16 and 32 bits. The kind
  // named "-32" has the negative code -2. Its other columns match those of "32", apart from the
  // type.
  struct {
    uint32_t type;
    int32_t size;
    uint32_t bits;
    bool pc;
    kob_overflow_check check;
    kob_vma mask;
  } kinds[] = {
      {15, 0, 8, false, OVERFLOW_BITFIELD, 0xff},      {16, 1, 16, false, OVERFLOW_BITFIELD, 0xffff},
      {17, 2, 32, false, OVERFLOW_BITFIELD, 0xffffffff}, {18, 0, 8, true, OVERFLOW_SIGNED, 0xff},
      {19, 1, 16, true, OVERFLOW_SIGNED, 0xffff},      {20, 2, 32, true, OVERFLOW_SIGNED, 0xffffffff},
      {17, 2, 32, false, OVERFLOW_BITFIELD, 0xffffffff}, {17, 2, 32, false, OVERFLOW_BITFIELD, 0xffffffff},
      {69, -2, 32, false, OVERFLOW_BITFIELD, 0xffffffff},
  };
  // Maps each row of `kinds` to a relocation. The "-32" entry is relocs[6] but the last row of the
  // table, so it is visited after the two plain 32-bit entries 7 and 8.
  const int order[] = {0, 1, 2, 3, 4, 5, 7, 8, 6};
  for (int k = 0; k < 9; k++) {
    const reloc_howto *howto = relocs[order[k]]->howto;
    SCOPED_TRACE(howto->name);
    EXPECT_EQ(howto->type, kinds[k].type);
    EXPECT_EQ(howto->size, kinds[k].size);
    EXPECT_EQ(howto->bit_size, kinds[k].bits);
    EXPECT_EQ(howto->pc_relative, kinds[k].pc);
    EXPECT_EQ(howto->overflow_check, kinds[k].check);
    EXPECT_EQ(howto->source_mask, kinds[k].mask);
    EXPECT_EQ(howto->field_mask, kinds[k].mask);
    EXPECT_EQ(howto->right_shift, 0u);
    // This goes with the negative addends above: the starting value is taken from the section's
    // bytes, so the entry's addend only corrects it.
    EXPECT_TRUE(howto->addend_in_field);
    EXPECT_FALSE(howto->pc_rel_offset);
  }

  // Reading again gives the same entries without reading the file again.
  std::vector<kob_reloc *> again(11);
  ASSERT_EQ(h->target->read_relocs(h, text, again.data(), syms.data()), 10);
  // The vectors hold pointers, so equality means that the very same entries were handed out again.
  // The warning count below stays at 3 for the same reason.
  EXPECT_EQ(again, relocs);
  EXPECT_EQ(diagnostics.size(), 3u);

  // Generic codes.
  const struct {
    kob_reloc_code code;
    const char *name;
  } codes[] = {{KOB_RELOC_32, "32"},        {KOB_RELOC_CTOR, "32"},       {KOB_RELOC_16, "16"},
               {KOB_RELOC_8, "8"},          {KOB_RELOC_32_PCREL, "DISP32"}, {KOB_RELOC_16_PCREL, "DISP16"},
               {KOB_RELOC_8_PCREL, "DISP8"}, {KOB_RELOC_UNUSED, nullptr}};
  // A code without a matching 68k relocation has to answer null. Where a name is expected, a null
  // howto is turned into "(none)", so that it fails the comparison and is not dereferenced.
  for (const auto &c : codes) {
    const reloc_howto *howto = h->target->howto_for_code(h, c.code);
    if (c.name)
      EXPECT_STREQ(howto ? howto->name : "(none)", c.name);
    else
      EXPECT_EQ(howto, nullptr);
  }
}

TEST_F(coff_library, an_unknown_relocation_type_gets_a_placeholder) {
  kob *h = open(
      "section .text vma=0x1000 bytes=00000000\n"
      "symbol _a class=ext section=.text value=0x1000\n"
      "reloc .text addr=0x1000 symbol=_a type=#21\n"
      "reloc .text addr=0x1000 symbol=_a type=32\n"
      "reloc .text addr=0x1002 symbol=_a type=#21\n");
  ASSERT_NE(h, nullptr);
  std::vector<kob_symbol *> syms = symbols(h);
  std::vector<kob_reloc *> relocs(4);
  // The whole section is read; the reader leaves the bad-value error, and
  // the entries are kept, so a second read answers them without a word.
  kob_set_error(KOB_ERR_NONE);
  // The count is the full 3 although an error is set, so a caller cannot tell from the return
  // value alone that a type was unknown.
  ASSERT_EQ(h->target->read_relocs(h, h->sections, relocs.data(), syms.data()), 3);
  EXPECT_EQ(kob_get_error(), KOB_ERR_BAD_VALUE);
  // The name is made from the type in hexadecimal: 21 is 0x15.
  EXPECT_STREQ(relocs[0]->howto->name, "UNKNOWN 0x15");
  EXPECT_EQ(relocs[0]->howto->type, 21u);
  EXPECT_STREQ(relocs[1]->howto->name, "32");
  // Entries with the same unknown type share one placeholder, which the comparison of pointers
  // shows.
  EXPECT_EQ(relocs[2]->howto, relocs[0]->howto);
  EXPECT_EQ(relocs[2]->address, 2u);
  EXPECT_EQ(relocs[2]->symbol_ref, &syms[0]);
  EXPECT_EQ(relocs[3], nullptr);
  // The placeholder covers no bytes, so applying it changes nothing.
  EXPECT_EQ(kob_get_reloc_size(relocs[0]->howto), 0u);
  kob_set_error(KOB_ERR_NONE);
  EXPECT_EQ(h->target->read_relocs(h, h->sections, relocs.data(), syms.data()), 3);
  EXPECT_EQ(kob_get_error(), KOB_ERR_NONE);
  // Still two messages after two reads. They give the address from the file, 0x1002, whereas the
  // entry holds the section offset 2.
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             path_of(h) + ": illegal relocation type 21 at address 0x1000",
                             path_of(h) + ": illegal relocation type 21 at address 0x1002"}));

  kob_set_error(KOB_ERR_NONE);
  // Only the format field is changed, to show that relocations are refused on a handle that is not
  // an object. It is set back below, because TearDown still has to close this handle as the object
  // it is.
  h->format = KOB_FORMAT_ARCHIVE;
  EXPECT_EQ(h->target->reloc_table_size(h, h->sections), -1);
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_OPERATION);
  h->format = KOB_FORMAT_OBJECT;
}

TEST_F(coff_library, gray_o_symbols_and_its_foreign_relocation_types) {
  std::string gray = corpus_file("gray.o");
  // The corpus is optional, so a missing file skips the test and does not fail it.
  if (gray.empty()) GTEST_SKIP() << "corpus file gray.o is not available";
  kob *h = open(read_file_bytes(gray), "gray.o");
  ASSERT_NE(h, nullptr);
  std::vector<kob_symbol *> syms = symbols(h);
  ASSERT_EQ(syms.size(), 46u);
  // Entry 0 is a file symbol whose auxiliary entry names "fake"; the names
  // longer than 8 characters come from the string table.
  EXPECT_STREQ(syms[0]->name, "fake");
  EXPECT_STREQ(syms[1]->name, "__gray_init_return");
  EXPECT_STREQ(syms[45]->name, "__ld_all_relocs");
  std::string text = listing(h, syms);
  const std::string head =
      "[  0](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x00000000 fake\n"
      "File \n"
      "[  2](sec  1)(fl 0x00)(ty   0)(scl   6) (nx 0) 0x00000064 __gray_init_return\n";
  // Only the start of the listing is compared. The second symbol is numbered 2 because the
  // auxiliary entry of the file symbol takes up index 1.
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("[ 28](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000000 .text\n"
                      "AUX scnlen 0x336 nreloc 54 nlnno 0\n"),
            std::string::npos);
  // Checked before the relocations are read, so the first message below is known to come from
  // reading them.
  EXPECT_TRUE(diagnostics.empty());

  // The first record, at 0x3c2, has r_type 0x8013; all 54 are answered.
  std::vector<kob_reloc *> relocs(55);
  kob_set_error(KOB_ERR_NONE);
  // 54 is also the relocation count that the auxiliary entry of .text gives in the listing above;
  // the 55th slot is for the terminator.
  EXPECT_EQ(h->target->read_relocs(h, h->sections, relocs.data(), syms.data()), 54);
  EXPECT_EQ(kob_get_error(), KOB_ERR_BAD_VALUE);
  ASSERT_FALSE(diagnostics.empty());
  // 32787 is 0x8013 in decimal, the same number that the placeholder's name shows in hexadecimal.
  EXPECT_EQ(diagnostics[0], path_of(h) + ": illegal relocation type 32787 at address 0x2");
  EXPECT_STREQ(relocs[0]->howto->name, "UNKNOWN 0x8013");
  EXPECT_EQ(relocs[0]->address, 2u);
}

// ---- line numbers and the nearest line -----------------------------------

// A function at 0x100 whose ".bf" gives line 10, behind an N_DEBUG entry;
// files a.c and b.c whose first .text symbols are at 0 and 0x200.
const char *const lines_fixture = R"(
section .text vma=0 size=0x400
section .data vma=0x400 size=4
symbol .file class=file section=debug value=@second
aux file name=a.c
symbol _start class=ext section=.text value=0
symbol f class=ext section=.text value=0x100 type=func
aux fcn fsize=0x20
symbol dbg class=stat section=debug
symbol .bf class=fcn section=.text value=0x100
aux sym lnno=10
symbol second class=file section=debug
aux file name=b.c
symbol g class=stat section=.text value=0x200
symbol _d class=ext section=.data value=0x400
line .text func=f 2:0x104 3:0x10c
)";

// The full result of one source line lookup as a value, so that lookups can be compared with a
// table or with each other.
struct answer {
  bool ok;
  std::string file, function;
  unsigned line;
  bool operator==(const answer &o) const {
    return ok == o.ok && file == o.file && function == o.function && line == o.line;
  }
};
std::ostream &operator<<(std::ostream &os, const answer &a) {
  return os << (a.ok ? "ok " : "failed ") << "[" << a.file << "] [" << a.function << "] " << a.line;
}

// Adds two ways to look up a line: lookup() works on a given handle, whose section cache carries
// over from call to call, and fresh() opens a new handle so that the answer depends on the offset
// alone.
class coff_lines : public coff_library {
 protected:
  answer lookup(kob *h, kob_section *section, const std::vector<kob_symbol *> &syms, kob_vma offset) {
    // The outputs start with marks that no expected answer contains, so one that the library
    // leaves unwritten is noticed. A null name is shown as "(none)", which keeps it apart from
    // "unset".
    const char *file = "unset", *function = "unset";
    unsigned line = 99;
    // Works on a copy with a null at the end, since symbols() has removed the terminator.
    std::vector<kob_symbol *> array = syms;
    array.push_back(nullptr);
    bool ok = kob_find_source_line(h, section, array.data(), offset, &file, &function, &line);
    return {ok, file ? file : "(none)", function ? function : "(none)", line};
  }
  // A lookup on a handle of its own, so that nothing is cached.
  answer fresh(const char *description, kob_vma offset, int section_index = 0) {
    kob *h = open(description);
    EXPECT_NE(h, nullptr);
    if (!h) return {};
    std::vector<kob_symbol *> syms = symbols(h);
    kob_section *s = h->sections;
    for (int i = 0; i < section_index; i++) s = s->next;
    return lookup(h, s, syms, offset);
  }
};

TEST_F(coff_lines, fresh_lookups_count_lines_from_the_function_start) {
  // A record's line is relative to the function's first line, which .bf gives as 10, and counts
  // from 1. For offset 0x108 the last record not beyond it is 2:0x104, so the line is 10 + 2 - 1 =
  // 11. From 0x10c on record 3 applies and gives 12. 0x1f0 is 0xf0 past the start of f and still
  // belongs to it, while 0x300 is 0x200 past it and loses both function and line.
  struct row {
    kob_vma offset;
    answer expected;
  } rows[] = {
      {0x108, {true, "a.c", "f", 11}},
      {0x100, {true, "a.c", "f", 10}},
      {0x10c, {true, "a.c", "f", 12}},
      {0x180, {true, "a.c", "f", 12}},
      // More than 0x100 past the function start and beyond every line.
      {0x300, {true, "b.c", "(none)", 0}},
      {0x0fe, {true, "a.c", "(none)", 0}},
      {0x1f0, {true, "a.c", "f", 12}},
      {0x250, {true, "b.c", "(none)", 0}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.offset);
    EXPECT_EQ(fresh(lines_fixture, r.offset), r.expected);
  }
  // In .data the only symbol belongs to b.c; there are no lines.
  EXPECT_EQ(fresh(lines_fixture, 0, 1), (answer{true, "b.c", "(none)", 0}));
  EXPECT_TRUE(diagnostics.empty());
}

TEST_F(coff_lines, later_lookups_start_where_the_last_one_stopped) {
  kob *h = open(lines_fixture);
  ASSERT_NE(h, nullptr);
  std::vector<kob_symbol *> syms = symbols(h);
  kob_section *text = h->sections;
  // This walk stops at the record for 0x10c, the first one beyond the offset. The cache remembers
  // that position, so the same question asked again finds no record to take a line from.
  EXPECT_EQ(lookup(h, text, syms, 0x108), (answer{true, "a.c", "f", 11}));
  // The cache keeps the function but not the line.
  EXPECT_EQ(lookup(h, text, syms, 0x108), (answer{true, "a.c", "f", 0}));
  // Continues from the remembered position, takes the record at 0x10c and gives 10 + 3 - 1 = 12.
  EXPECT_EQ(lookup(h, text, syms, 0x10e), (answer{true, "a.c", "f", 12}));
  // An earlier offset starts again from the beginning.
  EXPECT_EQ(lookup(h, text, syms, 0x104), (answer{true, "a.c", "f", 11}));
  // A primed walk has no function value in hand, so far beyond the last
  // line the function is kept.
  EXPECT_EQ(lookup(h, text, syms, 0x300), (answer{true, "b.c", "f", 12}));
}

// Tables in address order are answered by binary search; the answers must
// be those of the walk, lookup after lookup, whatever order they come in.
TEST_F(coff_lines, searching_a_table_answers_what_walking_it_does) {
  // The seed is fixed, so each run builds the same tables and a failing table number can be
  // reproduced.
  std::mt19937 random(12345);
  // Gives a number from 0 to n - 1, so n must not be 0.
  auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  for (int table = 0; table < 150; table++) {
    SCOPED_TRACE(table);
    std::string description = "section .text size=0x2000\n";
    std::string lines = "line .text";
    // Starts at 0, 0x40 or 0x80. Zero matters because a function at offset 0 is treated
    // differently when the offset is far beyond it.
    unsigned address = pick(3) * 0x40;
    const unsigned functions = 1 + pick(5);
    for (unsigned f = 0; f < functions; f++) {
      const std::string name = "f" + std::to_string(f);
      description += "symbol " + name + " class=ext section=.text type=func value=" +
                     std::to_string(address) + "\naux fcn fsize=4\n";
      // About a quarter of the functions get a debugging entry between themselves and their .bf,
      // which the search for the first line has to step over. About a third get no .bf at all.
      if (pick(4) == 0) description += "symbol d" + std::to_string(f) + " class=stat section=debug\n";
      if (pick(3) != 0)
        description += "symbol .bf class=fcn section=.text value=" + std::to_string(address) +
                       "\naux sym lnno=" + std::to_string(1 + pick(200)) + "\n";
      lines += " func=" + name;
      const unsigned count = pick(6);
      unsigned at = address;
      for (unsigned k = 0; k < count; k++) {
        // Steps of 0, 2 or 4 keep the addresses from going down, which the binary search depends
        // on, and still produce several records at one address.
        at += pick(3) * 2;
        lines += " " + std::to_string(1 + pick(30)) + ":" + std::to_string(at);
      }
      // The gap to the next function is 0 to 0x17f bytes. So two functions can share an address,
      // and some gaps are longer than the 0x100 after which a function's name is dropped.
      address = at + pick(0x180);
    }
    description += lines + "\n";
    const std::vector<uint8_t> bytes = coff_bytes(description);
    const std::string stem = "table" + std::to_string(table);
    // Two handles on equal bytes, because each handle's sections keep their own cache of the last
    // lookup. On a single handle the walk would move the position from which the search then
    // starts.
    kob *walked = open(bytes, (stem + "w.o").c_str()), *searched = open(bytes, (stem + "s.o").c_str());
    ASSERT_TRUE(walked && searched);
    std::vector<kob_symbol *> walked_syms = symbols(walked), searched_syms = symbols(searched);
    // Kept from query to query, since an answer depends on where the previous lookup stopped; both
    // handles therefore get the same sequence of offsets.
    kob_vma offset = 0;
    for (int query = 0; query < 60; query++) {
      switch (pick(4)) {
        case 0: offset = pick(address + 0x200); break;  // anywhere
        case 1: break;                                  // the same again
        default: offset += pick(12); break;             // a little further on
      }
      // A global switch of the library, set only around the walking lookup. It is cleared before
      // the assertion below can leave the test, so a failure does not change the lookups of later
      // tests.
      coff_walk_line_tables = true;
      answer by_walk = lookup(walked, walked->sections, walked_syms, offset);
      coff_walk_line_tables = false;
      answer by_search = lookup(searched, searched->sections, searched_syms, offset);
      // Stops at the first difference, as the two caches may have parted and later answers would
      // say little. The description is printed so that the table can be rebuilt.
      ASSERT_EQ(by_search, by_walk) << "offset " << offset << "\n" << description;
    }
  }
  // The searched handles really were indexed.
  auto *cache = static_cast<coff_section_cache *>(handles.back()->sections->format_data);
  ASSERT_NE(cache, nullptr);
  EXPECT_NE(cache->line_index, nullptr);
}

// Out of order, the table is walked as it stands.
TEST_F(coff_lines, a_table_out_of_address_order_is_walked) {
  const char *fixture =
      "section .text size=0x100\n"
      "symbol f class=ext section=.text value=0 type=func\n"
      "symbol g class=ext section=.text value=0x20 type=func\n"
      "line .text func=g 2:0x24 func=f 3:4\n";
  // The walk passes g's records and goes on to f, whose start at 0 is not beyond 0x24 either, so
  // the later record decides the name.
  EXPECT_EQ(fresh(fixture, 0x24), (answer{true, "(none)", "f", 2}));
  // The first record is g at 0x20, which is already beyond 0x10. The walk ends there and does not
  // reach f, although f starts at 0.
  EXPECT_EQ(fresh(fixture, 0x10), (answer{true, "(none)", "(none)", 0}));
}

TEST_F(coff_lines, a_function_at_offset_zero_keeps_its_name_far_away) {
  const char *fixture =
      "section .text size=0x400\n"
      "symbol f class=ext section=.text value=0 type=func\n"
      "aux fcn fsize=4\n"
      "symbol .bf class=fcn section=.text value=0\n"
      "aux sym lnno=5\n"
      "line .text func=f 2:2\n";
  // 0x300 is well over 0x100 past the start of f, yet name and line remain: the distance limit
  // does not apply to a function that starts at 0. The line is 5 + 2 - 1 = 6.
  EXPECT_EQ(fresh(fixture, 0x300), (answer{true, "(none)", "f", 6}));
}

TEST_F(coff_lines, bad_function_records_and_duplicates_are_reported) {
  kob *h = open(
      "section .text size=0x40\n"
      "symbol f class=ext section=.text value=0 type=func\n"
      "aux fcn fsize=4\n"
      "symbol g class=ext section=.text value=0x20 type=func\n"
      "line .text func=-5 1:2 func=f 2:4 func=f func=1 func=99 func=g 2:0x24\n");
  ASSERT_NE(h, nullptr);
  std::vector<kob_symbol *> syms = symbols(h);
  const std::string file = path_of(h);
  // Index 1 is the auxiliary entry of f. A record with an illegal index is assigned to the first
  // symbol, which is f. The record for -5 therefore claims f first, and both real records for f
  // count as duplicates: two warnings from two func=f records.
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             file + ": warning: illegal symbol index -5 in line numbers",
                             file + ": warning: duplicate line number information for `f'",
                             file + ": warning: duplicate line number information for `f'",
                             file + ": warning: illegal symbol index 1 in line numbers",
                             file + ": warning: illegal symbol index 99 in line numbers",
                         }));
  // The generic table is made from the section's records only when it is
  // asked for; a lookup of a source line answers from the records.
  EXPECT_EQ(h->sections->lines, nullptr);
  const char *source = nullptr, *function = nullptr;
  unsigned line = 0;
  EXPECT_TRUE(kob_find_source_line(h, h->sections, syms.data(), 0x24, &source, &function, &line));
  EXPECT_STREQ(function, "g");
  EXPECT_EQ(h->sections->lines, nullptr);
  kob_line_entry *lines = coff_section_lines(h, h->sections);
  ASSERT_NE(lines, nullptr);
  // Asking again returns the same table, so it is built once and pointers into it stay usable.
  EXPECT_EQ(coff_section_lines(h, h->sections), lines);
  // The table holds all nine records and the terminator; the last record
  // naming f (or an illegal index) starts f's table.
  EXPECT_EQ(lines[9].line_number, 0u);
  EXPECT_EQ(lines[9].u.symbol, nullptr);
  // Record 0 had the illegal index -5 and now refers to the first symbol, so code that follows the
  // pointer needs no special case.
  EXPECT_EQ(lines[0].u.symbol, syms[0]);
  // Record 6 is the one with index 99, the last that was assigned to f. The real records for f are
  // 2 and 4.
  EXPECT_EQ(h->target->symbol_line_table(h, syms[0]), &lines[6]);
  EXPECT_EQ(h->target->symbol_line_table(h, syms[1]), &lines[7]);
  EXPECT_EQ(lines[8].line_number, 2u);
  EXPECT_EQ(lines[8].u.offset, 0x24u);
}

TEST_F(coff_lines, stripped_shared_library_sections_have_no_lines) {
  kob *h = open(
      "section .text flags=text|noload size=0x10 nlnno=2 lnnoptr=0x100\n"
      "section .data size=4 nlnno=1 lnnoptr=0x7fffffff\n"
      "symbol f class=ext section=.text value=0 type=func\n");
  ASSERT_NE(h, nullptr);
  // The header claims two records, but for a section marked as text and noload the count is set to
  // 0, so the offset 0x100 is not followed.
  EXPECT_EQ(h->sections->line_count, 0u);
  std::vector<kob_symbol *> syms = symbols(h);
  ASSERT_EQ(syms.size(), 1u);
  // No lines still gives a table, holding just the terminator. A null result is kept for a table
  // that could not be read, as with .data below.
  ASSERT_NE(coff_section_lines(h, h->sections), nullptr);
  EXPECT_EQ(h->sections->lines[0].line_number, 0u);
  // The table of .data lies past the end of the file.
  EXPECT_EQ(coff_section_lines(h, h->sections->next), nullptr);
  EXPECT_EQ(diagnostics, (std::vector<std::string>{path_of(h) + ": warning: line number table read failed"}));
}

// Section headers that all point at one table would make the library hold
// it once per section; together the tables cannot exceed the file.
TEST_F(coff_library, sections_sharing_one_table_cannot_multiply_it) {
  // Forty line records and the function record make 41 records of 6 bytes, 246 bytes in all.
  std::string lines = "line .text func=f";
  for (int i = 1; i <= 40; i++) lines += " " + std::to_string(i) + ":" + std::to_string(2 * i);
  coff_fixture f = coff_build(
      "section .text bytes=4e75\n"
      "section .data bytes=0000\n"
      "symbol f class=ext section=.text type=func\n"
      "reloc .text addr=0 symbol=f type=32\n"
      "reloc .data addr=0 symbol=f type=32\n" + lines + "\n");
  const coff_fixture_section &text = f.section(".text"), &data = f.section(".data");
  // Patches the header of .data to share the table of .text: in a COFF section header offset 28 is
  // the line table pointer and offset 34 the 16-bit line count.
  f.put32(data.header_pos + 28, text.lnnoptr);
  f.put16(data.header_pos + 34, 41);
  kob *h = open(f.bytes);
  ASSERT_NE(h, nullptr);
  // The premise of the test: the file is smaller than two copies of the table, 492 bytes, so the
  // second one must exceed the allowance. If the fixture grew past that, the refusal expected
  // below would no longer follow.
  ASSERT_LT(f.bytes.size(), 2 * 41 * 6u);
  std::vector<kob_symbol *> syms = symbols(h);
  ASSERT_EQ(syms.size(), 1u);
  // The order matters, as the section that asks first gets its table and the next one is refused.
  EXPECT_NE(coff_section_lines(h, h->sections), nullptr);
  EXPECT_EQ(coff_section_lines(h, h->sections->next), nullptr);
  EXPECT_EQ(diagnostics, (std::vector<std::string>{path_of(h) + ": warning: line number table read failed"}));
  // What is left of the allowance still covers the relocations.
  std::vector<kob_reloc *> relocs(2);
  EXPECT_EQ(h->target->read_relocs(h, h->sections, relocs.data(), syms.data()), 1);
  EXPECT_EQ(h->target->read_relocs(h, h->sections->next, relocs.data(), syms.data()), 1);
}

// ---- broken symbol, string and section tables ----------------------------

TEST_F(coff_library, broken_tables_fail_cleanly) {
  const coff_fixture good = coff_build(
      "section .text bytes=4e71 4e75\n"
      "symbol a_long_name_in_the_table class=ext section=.text\n"
      "symbol .file class=file section=debug\n"
      "aux file name=x.c\n"
      "symbol _end class=ext section=.text value=2\n"
      "reloc .text addr=0 symbol=_end type=16\n");
  const uint32_t strings = good.strtab_pos;
  // Every row changes its own copy of the good file, so the damage of one case does not reach the
  // next.
  auto with = [&](auto change) {
    coff_fixture f = good;
    change(f);
    return f.bytes;
  };
  struct row {
    const char *what;
    std::vector<uint8_t> bytes;
    kob_error error;  // KOB_ERR_NONE: the symbols load
    std::string message;
  };
  // Offsets 8 and 12 in the file header are the symbol table's position and its entry count.
  // Entries have 18 bytes, so a cut at +30 falls inside the second one. A count of 0x0fffffff
  // times 18 does not fit in 32 bits and must still be seen as too large. The string table starts
  // with its own 4-byte size: a cut inside that field counts as having no string table, while a
  // stored size of 2 is an error. Offset 4 of a symbol entry is where a long name's string offset
  // lies.
  const std::vector<row> rows = {
      {"cut inside the symbol table", with([&](coff_fixture &f) { f.cut(f.symptr + 30); }),
       KOB_ERR_FILE_TRUNCATED, ""},
      {"cut inside the string table", with([&](coff_fixture &f) { f.cut(strings + 10); }),
       KOB_ERR_FILE_TRUNCATED, ""},
      {"cut inside the string table's size", with([&](coff_fixture &f) { f.cut(strings + 2); }),
       KOB_ERR_NONE, ""},
      {"symbol count far beyond the file", with([&](coff_fixture &f) { f.put32(12, 0x0fffffff); }),
       KOB_ERR_FILE_TRUNCATED, ""},
      {"symbol count of every bit", with([&](coff_fixture &f) { f.put32(12, 0xffffffff); }),
       KOB_ERR_FILE_TRUNCATED, ""},
      {"symbol table far beyond the file", with([&](coff_fixture &f) { f.put32(8, 0x7ffffff0); }),
       KOB_ERR_FILE_TRUNCATED, ""},
      {"string table size far beyond the file", with([&](coff_fixture &f) { f.put32(strings, 0x7fffffff); }),
       KOB_ERR_FILE_TRUNCATED, ""},
      {"string table size below its own field", with([&](coff_fixture &f) { f.put32(strings, 2); }),
       KOB_ERR_BAD_VALUE, ": bad string table size 2"},
      {"name offset past the string table", with([&](coff_fixture &f) { f.put32(f.entry_pos(0) + 4, 0x10000); }),
       KOB_ERR_NONE, ""},
  };
  int number = 0;
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    diagnostics.clear();
    const std::string name = "broken" + std::to_string(number++) + ".o";
    kob *h = open(r.bytes, name.c_str());
    // Damage to the symbol or string table does not stop the file from being recognised; it shows
    // only when the symbols are asked for.
    ASSERT_NE(h, nullptr);
    kob_set_error(KOB_ERR_NONE);
    int32_t size = h->target->symtab_size(h);
    if (r.error == KOB_ERR_NONE) {
      EXPECT_GT(size, 0);
    } else {
      EXPECT_EQ(size, -1);
      EXPECT_EQ(kob_get_error(), r.error);
      // Nothing is kept, so the next call reads again and fails again.
      EXPECT_EQ(h->target->symtab_size(h), -1);
    }
    if (r.message.empty())
      EXPECT_TRUE(diagnostics.empty()) << diagnostics[0];
    else
      EXPECT_EQ(diagnostics.at(0), path_of(h) + r.message);
  }
}

TEST_F(coff_library, an_auxiliary_count_past_the_table_is_reported_and_bounded) {
  // _main claims five auxiliary entries, but the table ends after one.
  coff_fixture f = coff_build(
      "section .text bytes=4e75\n"
      "symbol _a class=ext section=.text\n"
      "symbol _main class=ext section=.text type=func numaux=5\n"
      "aux fcn fsize=2\n");
  kob *h = open(f.bytes);
  ASSERT_NE(h, nullptr);
  std::vector<kob_symbol *> syms = symbols(h);
  ASSERT_EQ(syms.size(), 2u);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_NE(diagnostics[0].find("assertion fail"), std::string::npos) << diagnostics[0];
  // The printed count is still the 5 from the file, while only the one entry that exists is shown.
  EXPECT_EQ(listing(h, syms),
            "[  0](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 _a\n"
            "[  1](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 5) 0x00000000 _main\n"
            "AUX tagndx 0 ttlsiz 0x2 lnnos 0 next 0\n");
  coff_aux_entry a;
  // The limit is the number of entries really present: index 1 is refused although n_numaux is 5.
  EXPECT_TRUE(kob_coff_get_auxent(h, syms[1], 0, &a));
  EXPECT_FALSE(kob_coff_get_auxent(h, syms[1], 1, &a));
}

TEST_F(coff_library, contents_and_relocations_past_the_end_of_the_file) {
  coff_fixture f = coff_build(
      "section .text bytes=4e71 4e75\n"
      "symbol _a class=ext section=.text\n"
      "reloc .text addr=0 symbol=_a type=16\n");
  f.put32(f.section(".text").header_pos + 16, 0x10000000);  // s_size
  f.put32(f.section(".text").header_pos + 24, 0x7ffffff0);  // s_relptr
  kob *h = open(f.bytes);
  ASSERT_NE(h, nullptr);
  // Starts as null, so the free() below is valid even if the failed call stores nothing.
  uint8_t *contents = nullptr;
  kob_set_error(KOB_ERR_NONE);
  EXPECT_FALSE(kob_read_whole_section(h, h->sections, &contents));
  EXPECT_EQ(kob_get_error(), KOB_ERR_FILE_TRUNCATED);
  free(contents);
  // Only the section header was changed, so the symbols still load and the failure below comes
  // from the relocation table.
  std::vector<kob_symbol *> syms = symbols(h);
  std::vector<kob_reloc *> relocs(2);
  kob_set_error(KOB_ERR_NONE);
  // A table that cannot be read gives -1, unlike an unknown relocation type, where the entries are
  // still returned and only the error code is set.
  EXPECT_EQ(h->target->read_relocs(h, h->sections, relocs.data(), syms.data()), -1);
  EXPECT_EQ(kob_get_error(), KOB_ERR_FILE_TRUNCATED);
}

// ---- raw binary ----------------------------------------------------------

TEST_F(coff_library, raw_binary_symbols_describe_the_whole_file) {
  // A subdirectory and a file name with a hyphen and a dot put characters into the path that
  // cannot stand in a symbol name.
  names.push_back(std::make_unique<std::string>(dir.path() + "/dir"));
  ASSERT_EQ(mkdir(names.back()->c_str(), 0700), 0);
  kob *h = nullptr;
  {
    names.push_back(std::make_unique<std::string>(dir.write("dir/my-file.bin", std::string(5, 'x'))));
    h = kob_open_read(names.back()->c_str(), "binary");
    ASSERT_NE(h, nullptr);
    handles.push_back(h);
    ASSERT_TRUE(kob_recognise(h, KOB_FORMAT_OBJECT));
  }
  std::string prefix = "_binary_";
  // The whole path goes into the name, with one underscore for each character that is not a letter
  // or digit: "dir/my-file.bin" ends up as "dir_my_file_bin". The cast is needed because isalnum
  // is undefined for negative char values.
  for (char c : dir.path() + "/dir/my-file.bin") prefix += isalnum(static_cast<unsigned char>(c)) ? c : '_';
  std::vector<kob_symbol *> first = symbols(h), second = symbols(h);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  kob_section *data = h->sections;
  // _end and _size both have the value 5 but differ in meaning: _end is an offset in the data
  // section and moves with it, while _size is absolute and stays 5 wherever the data is placed.
  struct {
    std::string name;
    kob_vma value;
    kob_section *section;
  } rows[] = {{prefix + "_start", 0, data}, {prefix + "_end", 5, data}, {prefix + "_size", 5, &kob_abs_section}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(first[i]->name, rows[i].name);
    EXPECT_EQ(first[i]->value, rows[i].value);
    EXPECT_EQ(first[i]->section, rows[i].section);
    EXPECT_EQ(first[i]->flags, SYM_GLOBAL);
    // In contrast to the COFF reader, each read makes new records with equal contents, so symbols
    // of this target cannot be matched by pointer across two reads.
    EXPECT_NE(first[i], second[i]);
    EXPECT_EQ(std::string(second[i]->name), std::string(first[i]->name));
  }
  uint8_t bytes[3];
  // Three bytes from offset 2 end exactly at the file's size of 5, the furthest range that fits.
  EXPECT_TRUE(kob_read_section(h, data, bytes, 2, 3));
  EXPECT_EQ(bytes[2], 'x');
  EXPECT_EQ(h->target->reloc_table_size(h, data), 0);
}

TEST_F(coff_library, raw_binary_output_places_sections_by_load_address) {
  std::string path = dir.path() + "/image.bin";
  kob *h = kob_open_write(path.c_str(), "binary");
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(kob_set_output_format(h, KOB_FORMAT_OBJECT));
  const uint32_t loadable = SEC_ALLOC | SEC_LOAD | SEC_CONTENTS;
  kob_section *a = kob_make_section_with_flags(h, "a", loadable);
  kob_section *b = kob_make_section_with_flags(h, "b", loadable);
  // Without SEC_LOAD this section is left out when the lowest load address is looked for. Were it
  // counted, the image would begin at 0x800 and a would not be at position 0.
  kob_section *c = kob_make_section_with_flags(h, "c", SEC_ALLOC | SEC_CONTENTS);
  ASSERT_TRUE(a && b && c);
  a->lma = 0x1000;
  b->lma = 0x1200;
  c->lma = 0x800;
  // The sizes are set before the first contents are written, since each write is a range within
  // its section.
  a->size = b->size = c->size = 2;
  const uint8_t one[2] = {1, 2}, two[2] = {3, 4};
  // b is written before a, to show that positions follow the load addresses and not the order of
  // writing.
  EXPECT_TRUE(kob_set_section_contents(h, b, two, 0, 2));
  EXPECT_TRUE(kob_set_section_contents(h, a, one, 0, 2));
  EXPECT_EQ(a->contents_pos, 0);
  // The image begins at the lowest load address of a loadable section, 0x1000, so b lies at 0x1200
  // - 0x1000 = 0x200.
  EXPECT_EQ(b->contents_pos, 0x200);
  // 0x800 - 0x1000 is -0x800, which is 0xfffff800 in 32 bits. This is reported but is no error,
  // and nothing is written for c.
  EXPECT_EQ(c->contents_pos, 0xfffff800);
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             "Warning: Writing section `c' to huge (ie negative) file offset 0xfffff800."}));
  // This handle was not opened through open(), so TearDown does not know it. It has to be closed
  // before the image is read back, so that buffered output has reached the file.
  EXPECT_TRUE(kob_close(h));
  std::vector<uint8_t> image = read_file_bytes(path);
  // b starts at 0x200 and has two bytes, which makes 0x202; c adds nothing to the length.
  ASSERT_EQ(image.size(), 0x202u);
  EXPECT_EQ(image[0], 1);
  EXPECT_EQ(image[1], 2);
  EXPECT_EQ(image[0x200], 3);
  EXPECT_EQ(image[0x201], 4);
}

}  // namespace

// The heap that a handle's symbol table holds once read, per symbol: the
// cost of n more symbols (with a fourth of them carrying an auxiliary
// entry, and names inline) between tables of n and 2n symbols, so that
// what every handle holds anyway cancels out.
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator keeps its own count.
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  // glibc counts blocks served by mmap separately from those in its arenas. Large tables usually
  // come from mmap, so the first figure alone would miss them.
  return info.uordblks + info.hblkhd;
#endif
}

TEST_F(coff_library, each_symbol_read_costs_a_bounded_number_of_bytes) {
  // Measures the heap growth from opening a file with `count` symbols and reading them. The
  // description and the file's bytes are built before the first reading of the counter, so they
  // are part of both readings and cancel out.
  auto table_cost = [&](unsigned count) -> size_t {
    std::string description = "section .text bytes=4e75\n";
    for (unsigned i = 0; i < count; i++) {
      // The longest name, "s39999", has 6 characters and fits the 8-byte name field, so no string
      // table adds to the cost.
      description += "symbol s" + std::to_string(i) + " section=.text class=ext value=" +
                     std::to_string(i % 2) + "\n";
      if (i % 4 == 0) description += "aux sym tagndx=0 lnno=1 size=2\n";
    }
    const std::vector<uint8_t> bytes = coff_bytes(description.c_str());
    const size_t before = heap_in_use();
    kob *h = open(bytes);
    EXPECT_NE(h, nullptr);
    if (!h) return 0;
    const std::vector<kob_symbol *> syms = symbols(h);
    EXPECT_EQ(syms.size(), count);
    // The caller's array of pointers is the vector's, not the handle's.
    const size_t cost = heap_in_use() - before - syms.capacity() * sizeof(kob_symbol *);
    // Closed here so that the first table is gone before the second is measured, and taken off the
    // list so that TearDown does not close it again.
    kob_close(h);
    handles.pop_back();
    return cost;
  };
  const unsigned n = 20000;
  const size_t small = table_cost(n), large = table_cost(2 * n);
  // The costs of n and 2n symbols differ by n symbols, and anything independent of the count drops
  // out. With 20000 symbols, a stray 1000 bytes shifts the result by only 0.05.
  const double per_symbol = static_cast<double>(large - small) / n;
  // A symbol (40 bytes), the native entry (12), a fourth of an auxiliary
  // entry (12 in the table and 7 beside it: 4.75) and its inline name
  // (about 7): 64.  Native entries of 20 bytes came to 72, records of the
  // old sizes (a symbol of 56 bytes and entries of 32) to about 103.
  EXPECT_LE(per_symbol, 68.0);
  // The lower bound guards the measurement itself: a counter that missed the symbols' memory would
  // give a figure near 0 and pass the upper bound.
  EXPECT_GE(per_symbol, 60.0);
}
