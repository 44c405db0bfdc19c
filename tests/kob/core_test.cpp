// The object-file library's core: byte order, LEB128, hash and string
// tables, sections, symbols, architectures, targets and errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kob/kob.h"
#include "tests/common/test_util.h"

namespace {

TEST(ByteOrder, GettersAndPutters) {
  const uint8_t fffe[] = {0xff, 0xfe};
  // Bytes ff fe are read as one 16-bit number and sign-extended: 0xfffe is 65534 unsigned and -2
  // signed, while the little-endian readers see 0xfeff.
  EXPECT_EQ(kob_get_be_signed16(fffe), -2);
  EXPECT_EQ(kob_get_be16(fffe), 65534u);
  EXPECT_EQ(kob_get_le16(fffe), 0xfeffu);
  EXPECT_EQ(kob_get_le_signed16(fffe), static_cast<int16_t>(0xfeff));

  uint8_t buf[8];
  kob_put_be32(0x01020304, buf);
  EXPECT_EQ(std::string(buf, buf + 4), std::string("\x01\x02\x03\x04", 4));
  kob_put_le32(0x01020304, buf);
  EXPECT_EQ(std::string(buf, buf + 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(kob_get_le32(buf), 0x01020304u);
  EXPECT_EQ(kob_get_be_signed32(reinterpret_cast<const uint8_t *>("\xff\xff\xff\xfe")), -2);

  const uint8_t big64[] = {0, 0, 0, 1, 0, 0, 0, 2};
  EXPECT_EQ(kob_get_be64(big64), 0x0000000100000002ull);
  // The same eight bytes read backwards: the 2 in the last byte becomes the top byte and the 1 in
  // byte 3 lands at bit 24, giving 0x0200000001000000.
  EXPECT_EQ(kob_get_le64(big64), 0x0200000001000000ull);
  kob_put_le64(0x1122334455667788ull, buf);
  EXPECT_EQ(kob_get_be64(buf), 0x8877665544332211ull);
  // The value is wider than the field on purpose: only its low 16 bits, 0x1234, may reach the
  // buffer.
  kob_put_be16(0xabcd1234, buf);
  EXPECT_EQ(buf[0], 0x12);
  EXPECT_EQ(buf[1], 0x34);
}

TEST(ByteOrder, BitFields) {
  uint8_t buf[8] = {};
  // The width is given in bits and the last argument chooses big-endian order. Reading back with
  // the other order reverses the bytes, so 0xaabbcc becomes 0xccbbaa.
  kob_put_bits(0xaabbcc, buf, 24, true);
  EXPECT_EQ(std::string(buf, buf + 3), "\xaa\xbb\xcc");
  EXPECT_EQ(kob_get_bits(buf, 24, true), 0xaabbccu);
  EXPECT_EQ(kob_get_bits(buf, 24, false), 0xccbbaau);
  kob_put_bits(0x0102, buf, 16, false);
  EXPECT_EQ(buf[0], 0x02);
  EXPECT_EQ(buf[1], 0x01);
  // A width of 12 is not a whole number of bytes and ends the process with status 1. EXPECT_EXIT
  // runs the call in a child process, so the test run itself goes on.
  EXPECT_EXIT(kob_put_bits(1, buf, 12, true), testing::ExitedWithCode(1), "internal error");
}

TEST(ByteOrder, FloorLog2) {
  // The result is the index of the highest set bit, so 9 rounds down to 3 as 8 does. Zero has no
  // set bit and is defined to give 0, the same answer as 1.
  const std::pair<kob_vma, unsigned> cases[] = {{0, 0}, {1, 0}, {2, 1}, {8, 3}, {9, 3},
                                                {0xffffffff, 31}};
  for (auto [x, expected] : cases) EXPECT_EQ(kob_floor_log2(x), expected) << x;
}

TEST(Leb128, EdgeValues) {
  // Both readers get the same bytes; they differ only when bit 6 of the last byte is set, which
  // the signed one extends. For c0 bb 78 the groups add up to 64 + 7552 + 1966080 = 1973696
  // (0x1e1dc0), and the signed result is that minus 2^21, or -123456. The length counts each byte
  // consumed, including those whose bits are dropped.
  struct {
    std::vector<uint8_t> bytes;
    kob_vma unsigned_value;
    kob_signed_vma signed_value;
    unsigned length;
  } cases[] = {
      {{0x00}, 0, 0, 1},
      {{0x7f}, 127, -1, 1},
      {{0x80, 0x01}, 128, 128, 2},
      {{0xe5, 0x8e, 0x26}, 624485, 624485, 3},
      {{0xc0, 0xbb, 0x78}, 0x1e1dc0, -123456, 3},
      // Groups that land at bit 32 or above contribute nothing.
      {{0xff, 0xff, 0xff, 0xff, 0x7f}, 0xffffffff, -1, 5},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 0, 0, 6},
  };
  for (const auto &c : cases) {
    unsigned length = 0;
    EXPECT_EQ(read_unsigned_leb128(nullptr, c.bytes.data(), &length), c.unsigned_value);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(read_signed_leb128(nullptr, c.bytes.data(), &length), c.signed_value);
    EXPECT_EQ(length, c.length);
  }
  // The bounded form stops at the end of its buffer.
  const uint8_t cut[] = {0x80, 0x80};
  unsigned length = 0;
  // Both bytes have the continuation bit set, so nothing in the data ends the number; the end
  // pointer does, after two bytes.
  kob_read_uleb128_bounded(cut, cut + 2, &length);
  EXPECT_EQ(length, 2u);
}

TEST(HashTable, HashLookupAndBuckets) {
  // With no characters and a length of 0 there is nothing to mix in, so the hash stays at 0.
  EXPECT_EQ(kob_hash_string("", nullptr), 0u);
  // For "a": h = 97 + (97 << 17), h ^= h >> 2, then the length 1 likewise.
  uint32_t h = 97 + (97u << 17);
  h ^= h >> 2;
  h += 1 + (1u << 17);
  h ^= h >> 2;
  EXPECT_EQ(kob_hash_string("a", nullptr), h);

  kob_hash_table table;
  // With a single bucket the names below must share a chain, so a lookup has to compare strings to
  // tell them apart, and the traversal order is simply the chain order.
  ASSERT_TRUE(kob_hash_table_init_sized(&table, kob_hash_new_entry, 1));  // one bucket
  EXPECT_EQ(kob_hash_lookup(&table, "missing", false, false), nullptr);
  // The first flag asks for an entry to be created when the name is absent. Without it a miss
  // returns null, as above; with it an existing name still returns its old entry, as the second
  // lookup of "beta" checks.
  kob_hash_entry *a = kob_hash_lookup(&table, "alpha", true, true);
  kob_hash_entry *b = kob_hash_lookup(&table, "beta", true, false);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(kob_hash_lookup(&table, "alpha", false, false), a);
  EXPECT_EQ(kob_hash_lookup(&table, "beta", true, false), b);
  std::vector<std::string> seen;
  // Returning true lets the walk go on to the next entry. The vector arrives through the untyped
  // data pointer because a plain function pointer cannot carry captures.
  kob_hash_traverse(
      &table,
      [](kob_hash_entry *e, void *data) {
        static_cast<std::vector<std::string> *>(data)->push_back(e->string);
        return true;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"beta", "alpha"}));  // newest first
  kob_hash_table_free(&table);

  // A request is turned into one of the table's own sizes: 5000 goes up to 8599, while 20000 is
  // above the 16699 it yields, so large requests are capped.
  kob_hash_choose_default_size(5000);
  kob_hash_table sized;
  ASSERT_TRUE(kob_hash_table_init(&sized, kob_hash_new_entry));
  EXPECT_EQ(sized.size, 8599u);
  kob_hash_table_free(&sized);
  kob_hash_choose_default_size(20000);
  ASSERT_TRUE(kob_hash_table_init(&sized, kob_hash_new_entry));
  EXPECT_EQ(sized.size, 16699u);
  kob_hash_table_free(&sized);
  // The default size is shared by the whole process and outlives this test, so it is set to 4051
  // here to keep tables made later from using the large size.
  kob_hash_choose_default_size(4051);
}

TEST(StringTable, OffsetsAndPrefixes) {
  kob_strtab *plain = kob_strtab_init();
  // Offsets count the terminating zero: "abc" takes bytes 0 to 3, so "de" starts at 4 and ends at
  // 6. A repeated "abc" shares offset 0 when the first flag is true; when it is false a second
  // copy is appended at 7, which brings the size to 7 + 4 = 11.
  EXPECT_EQ(kob_strtab_add(plain, "abc", true, true), 0);
  EXPECT_EQ(kob_strtab_add(plain, "de", true, true), 4);
  EXPECT_EQ(kob_strtab_add(plain, "abc", true, true), 0);
  EXPECT_EQ(kob_strtab_add(plain, "abc", false, true), 7);
  EXPECT_EQ(kob_strtab_size(plain), 11u);
  kob_strtab_free(plain);

  kob_strtab *prefixed = kob_strtab_init_prefixed();
  // Two bytes go in front of the string and the returned offset points past them, at the text
  // itself. The size covers both parts: 2 + 4 = 6.
  EXPECT_EQ(kob_strtab_add(prefixed, "abc", true, false), 2);
  EXPECT_EQ(kob_strtab_size(prefixed), 6u);
  kob_strtab_free(prefixed);
}

TEST(Sections, MakingAddingAndFinding) {
  kob *h = test_object();
  ASSERT_NE(h, nullptr);
  kob_section *text = kob_make_section(h, ".text");
  ASSERT_NE(text, nullptr);
  // Making a section refuses a name already in use and the reserved names of the standard
  // sections, whereas adding one accepts duplicates.
  EXPECT_EQ(kob_make_section(h, ".text"), nullptr);
  EXPECT_EQ(kob_make_section(h, "*ABS*"), nullptr);
  kob_section *second = kob_add_section(h, ".text");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, text);
  kob_section *third = kob_add_section(h, ".text");
  EXPECT_EQ(kob_section_named(h, ".text"), text);
  EXPECT_EQ(h->section_count, 3u);
  // Ids run on without a gap, so the two refused calls above must not use one up. The index counts
  // from 0 within the handle, which gives the third section 2.
  EXPECT_EQ(second->id, text->id + 1);
  EXPECT_EQ(third->index, 2);
  EXPECT_EQ(text->symbol->flags, SYM_SECTION);
  EXPECT_EQ(text->symbol->section, text);
  EXPECT_EQ(*text->symbol_slot, text->symbol);

  // Sections of one name are found in creation order.
  std::vector<kob_section *> order;
  // The callback returns false to reject each match, which keeps the search going until all the
  // sections of that name have been seen.
  kob_find_named_section_if(
      h, ".text",
      [](kob *, kob_section *s, void *data) {
        static_cast<std::vector<kob_section *> *>(data)->push_back(s);
        return false;
      },
      &order);
  EXPECT_EQ(order, (std::vector<kob_section *>{text, second, third}));

  // A reserved name resolves to the one shared standard section, and nothing is added to the
  // handle, so its count stays at 3.
  EXPECT_EQ(kob_find_or_make_section(h, "*ABS*"), &kob_abs_section);
  EXPECT_EQ(h->section_count, 3u);
  ASSERT_NE(kob_make_section(h, ".text.1"), nullptr);
  // With no counter the search for a free suffix starts at 1; ".text.1" was just taken, so the
  // result is ".text.2". The caller owns the returned string and frees it.
  char *unique = kob_get_unique_section_name(h, ".text", nullptr);
  EXPECT_STREQ(unique, ".text.2");
  free(unique);
  int count = 5;
  // A counter supplies the first number to try and comes back one past the number used, so 5 gives
  // ".text.5" and leaves 6 for the next call.
  unique = kob_get_unique_section_name(h, ".text", &count);
  EXPECT_STREQ(unique, ".text.5");
  EXPECT_EQ(count, 6);
  free(unique);
  kob_close(h);
}

TEST(Sections, StandardSections) {
  EXPECT_EQ(kob_com_section.id, 0);
  EXPECT_EQ(kob_und_section.id, 1);
  EXPECT_EQ(kob_abs_section.id, 2);
  EXPECT_EQ(kob_ind_section.id, 3);
  EXPECT_STREQ(kob_und_section.name, "*UND*");
  EXPECT_TRUE(kob_com_section.flags & SEC_IS_COMMON);
  EXPECT_EQ(kob_abs_section.output_section, &kob_abs_section);
  EXPECT_STREQ(kob_abs_section.symbol->name, "*ABS*");
}

TEST(Sections, ReadingContentsChecksBounds) {
  kob *h = test_object();
  kob_section *s = test_section(h, ".data", SEC_DATA, 0, {1, 2, 3, 4});
  uint8_t buf[8] = {};
  kob_set_error(KOB_ERR_NONE);
  EXPECT_FALSE(kob_read_section(h, s, buf, 0, 8));
  EXPECT_EQ(kob_get_error(), KOB_ERR_BAD_VALUE);
  // The range is checked as a whole: offset 3 is inside the 4 bytes, but 3 + 2 = 5 runs past the
  // end. An empty read at offset 4, exactly the end, is still allowed.
  EXPECT_FALSE(kob_read_section(h, s, buf, 3, 2));
  EXPECT_FALSE(kob_read_section(h, s, buf, -1, 1));
  EXPECT_TRUE(kob_read_section(h, s, buf, 4, 0));
  ASSERT_TRUE(kob_read_section(h, s, buf, 1, 3));
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(buf[2], 4);

  kob_section *bss = kob_make_section_with_flags(h, ".bss", SEC_ALLOC);
  bss->size = 4;
  // The section has only SEC_ALLOC and no stored bytes, so it must read as zeros. Filling the
  // buffer with 0xee first shows that the call writes them and does not just return true.
  memset(buf, 0xee, sizeof buf);
  ASSERT_TRUE(kob_read_section(h, bss, buf, 0, 4));
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[3], 0);

  uint8_t *whole = nullptr;
  // The call allocates the buffer and hands it over, so the caller has to free it.
  ASSERT_TRUE(kob_read_whole_section(h, s, &whole));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole[3], 4);
  free(whole);
  kob_close(h);
}

kob_symbol make_symbol(kob_section *section, uint32_t flags, kob_vma value = 0) {
  kob_symbol symbol{};
  symbol.name = "sym";
  symbol.section = section;
  symbol.flags = flags;
  symbol.value = value;
  return symbol;
}

TEST(Symbols, ClassificationLetters) {
  kob *h = test_object();
  kob_section *startup = kob_make_section_with_flags(h, ".text.startup", SEC_CODE);
  kob_section *bss2 = kob_make_section_with_flags(h, ".bss2", SEC_ALLOC);
  kob_section *mydata = kob_make_section_with_flags(h, "mydata", SEC_DATA | SEC_READONLY);
  kob_section *small = kob_make_section_with_flags(h, "small", SEC_DATA | SEC_SMALL_DATA);
  kob_section *other = kob_make_section_with_flags(h, "other", SEC_CONTENTS | SEC_READONLY);
  kob_section *odd = kob_make_section_with_flags(h, "odd", SEC_CONTENTS);
  kob_section *dbg = kob_make_section_with_flags(h, "notes", SEC_CONTENTS | SEC_DEBUGGING);
  // For ordinary sections the letter's case tells global from local, but 'N' and 'n' are fixed by
  // the section and not by linkage. A symbol that is neither local nor global gets '?'. Weakness
  // wins over the section's letter: 'W' or 'V' when defined, 'w' or 'v' when undefined, with the V
  // forms for objects.
  struct {
    kob_section *section;
    uint32_t flags;
    char letter;
  } cases[] = {
      {startup, SYM_GLOBAL, 'T'},
      {bss2, SYM_LOCAL, 'b'},
      {mydata, SYM_GLOBAL, 'R'},
      {small, SYM_LOCAL, 'g'},
      {other, SYM_LOCAL, 'n'},
      {odd, SYM_GLOBAL, '?'},
      {dbg, SYM_LOCAL, 'N'},
      {startup, 0, '?'},
      {&kob_abs_section, SYM_GLOBAL, 'A'},
      {&kob_com_section, SYM_GLOBAL, 'C'},
      {&kob_und_section, 0, 'U'},
      {&kob_und_section, SYM_WEAK, 'w'},
      {&kob_und_section, SYM_WEAK | SYM_OBJECT, 'v'},
      {&kob_ind_section, SYM_GLOBAL, 'I'},
      {startup, SYM_WEAK, 'W'},
      {startup, SYM_WEAK | SYM_OBJECT, 'V'},
  };
  for (const auto &c : cases) {
    kob_symbol s = make_symbol(c.section, c.flags, 8);
    EXPECT_EQ(kob_symbol_class(&s), c.letter) << c.section->name << " " << c.flags;
  }
  // The symbol carries the value 5, but an undefined symbol has no address, so the filled-in info
  // must report 0.
  kob_symbol weak_undef = make_symbol(&kob_und_section, SYM_WEAK | SYM_OBJECT, 5);
  kob_symbol_info info;
  kob_fill_symbol_info(&weak_undef, &info);
  EXPECT_EQ(info.type, 'v');
  EXPECT_EQ(info.value, 0u);
  kob_close(h);
}

TEST(Symbols, ValueAndFlagsPrinting) {
  kob *h = test_object();
  kob_section *text = kob_make_section_with_flags(h, ".text", SEC_CODE);
  text->vma = 0x100;
  // The address is the section's vma plus the symbol's value, here 0x100 + 0, in eight digits.
  // After one space come seven fixed columns, blank when unset: scope, weak, constructor, warning,
  // indirect, debugging or dynamic, and kind. A symbol marked both local and global shows '!' in
  // the scope column.
  struct {
    uint32_t flags;
    const char *expected;
  } cases[] = {
      {SYM_GLOBAL | SYM_FUNCTION, "00000100 g     F"},
      {SYM_LOCAL | SYM_GLOBAL, "00000100 !      "},
      {SYM_LOCAL | SYM_WEAK | SYM_CONSTRUCTOR | SYM_WARNING | SYM_INDIRECT | SYM_DEBUGGING |
           SYM_FILE,
       "00000100 lwCWIdf"},
      {SYM_DYNAMIC | SYM_OBJECT, "00000100      DO"},
  };
  for (const auto &c : cases) {
    kob_symbol s = make_symbol(text, c.flags);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    kob_print_symbol_value_flags(h, stream, &s);
    // The memory stream only guarantees the buffer pointer and its contents after a flush or
    // close, so it is closed before the string is read. The buffer then belongs to the test.
    fclose(stream);
    EXPECT_EQ(std::string(buffer), c.expected);
    free(buffer);
  }
  kob_close(h);
}

TEST(Symbols, StabNamesAndLocalLabels) {
  EXPECT_STREQ(kob_stab_type_name(0x64), "SO");
  EXPECT_STREQ(kob_stab_type_name(0xfe), "LENG");
  EXPECT_EQ(kob_stab_type_name(0x01), nullptr);

  // The local label prefix depends on the handle's target: "L" for ieee and ".L" for srec, and
  // each rejects the other's form.
  kob *ieee = test_object("a", "ieee");
  kob *srec = test_object("b", "srec");
  EXPECT_TRUE(kob_generic_is_local_label_name(ieee, "L12"));
  EXPECT_FALSE(kob_generic_is_local_label_name(ieee, ".L12"));
  EXPECT_TRUE(kob_generic_is_local_label_name(srec, ".L12"));
  EXPECT_FALSE(kob_generic_is_local_label_name(srec, "L12"));
  kob_close(ieee);
  kob_close(srec);
}

TEST(Architectures, NamesAndMachines) {
  // Matching ignores case, lets the colon be left out and takes a bare processor number such as
  // "68332". Trailing text after a number is ignored, so "68020x" still finds 68020, and an empty
  // machine part gives the default record.
  struct {
    const char *text;
    const char *printable;  // null: no record
  } cases[] = {
      {"m68k", "m68k"},          {"M68K:68040", "m68k:68040"}, {"68020", "m68k:68020"},
      {"m68k:5206", "m68k:5206e"}, {"m68k:68020x", "m68k:68020"}, {"m68k:2", nullptr},
      {"i386", nullptr},         {"m68k68020", "m68k:68020"},  {"m68k:cpu32", "m68k:cpu32"},
      {"68332", "m68k:cpu32"},   {"m68k:528x", "m68k:528x"},   {"5282", "m68k:528x"},
      {"m68k:7", "m68k:68060"},  {"m68k:", "m68k"},            {"m68k:3000", nullptr},
  };
  for (const auto &c : cases) {
    const kob_arch_info *record = kob_arch_from_name(c.text);
    if (!c.printable)
      EXPECT_EQ(record, nullptr) << c.text;
    else {
      ASSERT_NE(record, nullptr) << c.text;
      EXPECT_STREQ(record->printable_name, c.printable) << c.text;
    }
  }
  EXPECT_STREQ(kob_arch_mach_name(KOB_ARCH_M68K, 0), "m68k");
  EXPECT_STREQ(kob_arch_mach_name(KOB_ARCH_M68K, 99), "UNKNOWN!");
  EXPECT_STREQ(kob_arch_mach_name(static_cast<kob_architecture>(3), 0), "UNKNOWN!");

  const char **names = kob_arch_names();
  size_t n = 0;
  while (names[n]) n++;
  EXPECT_EQ(n, 19u);
  EXPECT_STREQ(names[0], "m68k");
  EXPECT_STREQ(names[18], "m68k:cfv4e");
  // The list ends with a null pointer. Only the array is freed, not the strings it points to.
  free(names);

  kob *h = test_object();
  kob_set_error(KOB_ERR_NONE);
  EXPECT_TRUE(kob_generic_set_architecture(h, KOB_ARCH_M68K, KOB_MACH_M68030));
  EXPECT_STREQ(kob_arch_display_name(h), "m68k:68030");
  // A failed call does not keep the previous setting: the 68030 chosen just before is lost and the
  // handle reports "unknown". The unit size must still come out as 1 in that state.
  EXPECT_FALSE(kob_generic_set_architecture(h, KOB_ARCH_M68K, 42));
  EXPECT_EQ(kob_get_error(), KOB_ERR_BAD_VALUE);
  EXPECT_STREQ(kob_arch_display_name(h), "unknown");
  EXPECT_EQ(kob_octets_per_unit(h), 1u);
  kob_close(h);
}

TEST(Targets, ListLookupAndNames) {
  const char **names = kob_target_names();
  std::vector<std::string> list;
  for (const char **n = names; *n; n++) list.push_back(*n);
  free(names);
  EXPECT_EQ(list, (std::vector<std::string>{"coff-m68k", "versados", "ieee", "srec", "symbolsrec",
                                            "tekhex", "binary", "ihex", "elf32-m68k"}));
  // A name that is not a target's own is matched as a configuration triplet. The vendor part does
  // not matter here, and for ieee even a sparc processor is accepted. The ELF triplet has no match
  // although elf32-m68k is in the list, and exact names are case-sensitive.
  EXPECT_STREQ(kob_lookup_target("m68k-unknown-coff")->name, "coff-m68k");
  EXPECT_STREQ(kob_lookup_target("m68k-any-coff")->name, "coff-m68k");
  EXPECT_STREQ(kob_lookup_target("sparc-acme-ieee")->name, "ieee");
  EXPECT_STREQ(kob_lookup_target("ihex")->name, "ihex");
  kob_set_error(KOB_ERR_NONE);
  EXPECT_EQ(kob_lookup_target("m68k-unknown-elf"), nullptr);
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_TARGET);
  EXPECT_EQ(kob_lookup_target("Coff-M68k"), nullptr);

  EXPECT_STREQ(kob_format_name(KOB_FORMAT_CORE), "core");
  EXPECT_STREQ(kob_format_name(static_cast<kob_format>(7)), "invalid");
  char buffer[16];
  kob_format_vma(nullptr, buffer, 0x1234);
  EXPECT_STREQ(buffer, "00001234");
  const char *end;
  // Base 0 lets the prefix choose the base, so "0x" means hex and a leading 0 means octal, as in
  // "-010", which is -8. The end pointer is left at the first character not used, or at the start
  // of the text when there are no digits at all.
  EXPECT_EQ(kob_parse_vma("0x10zz", &end, 0), 0x10u);
  EXPECT_STREQ(end, "zz");
  EXPECT_EQ(kob_parse_vma("0x123456789", &end, 0), 0xffffffffu);
  // A 32-bit conversion: '-' negates modulo 2^32; a magnitude beyond 32
  // bits saturates, negated or not.
  const struct {
    const char *text;
    kob_vma value;
    const char *rest;
  } cases[] = {
      {"-0x10", 0xfffffff0u, ""},       {"-1", 0xffffffffu, ""},
      {"  -16", 0xfffffff0u, ""},       {"+0x10", 0x10u, ""},
      {"-0", 0u, ""},                   {"-0xffffffff", 1u, ""},
      {"-0x100000000", 0xffffffffu, ""}, {"-99999999999999999999999", 0xffffffffu, ""},
      {"0xffffffff", 0xffffffffu, ""},  {"-010", 0xfffffff8u, ""},
      {"-", 0u, "-"},                   {"--5", 0u, "--5"},
      {"-0x10zz", 0xfffffff0u, "zz"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(kob_parse_vma(c.text, &end, 0), c.value) << c.text;
    EXPECT_STREQ(end, c.rest) << c.text;
  }
}

TEST(Recognition, AlreadyRecognisedHandlesOnlyCompareFormats) {
  kob *h = test_object();
  EXPECT_TRUE(kob_recognise(h, KOB_FORMAT_OBJECT));
  kob_set_error(KOB_ERR_NONE);
  // The handle is already known to be an object, so asking for another format just answers false
  // and must leave the error code untouched.
  EXPECT_FALSE(kob_recognise(h, KOB_FORMAT_ARCHIVE));
  EXPECT_EQ(kob_get_error(), KOB_ERR_NONE);
  kob_close(h);
}

TEST(Errors, MessagesOfTheCodes) {
  EXPECT_STREQ(kob_error_text(KOB_ERR_FILE_NOT_RECOGNIZED), "File format not recognized");
  EXPECT_STREQ(kob_error_text(KOB_ERR_INVALID_ERROR_CODE), "#<Invalid error code>");
  EXPECT_STREQ(kob_error_text(static_cast<kob_error>(99)), "#<Invalid error code>");
  // The text for a system call error is looked up from errno at the time of the call, so errno has
  // to be set just before it.
  errno = 2;
  EXPECT_STREQ(kob_error_text(KOB_ERR_SYSTEM_CALL), strerror(2));
  errno = 9999;
  EXPECT_STREQ(kob_error_text(KOB_ERR_SYSTEM_CALL), "undocumented error #9999");
}

// The argument is a plain function pointer, so only lambdas without captures can be passed. That
// is why the objects used in the calls below are static.
std::string handler_output(void (*call)()) {
  testing::internal::CaptureStderr();
  call();
  return testing::internal::GetCapturedStderr();
}

TEST(Errors, DefaultHandlerDirectives) {
  static kob *archive = test_object("lib.a");
  static kob *member = test_object("b.o");
  // With an archive set, %B prints the archive's name and then the member's in brackets, as
  // "lib.a(b.o)".
  member->archive = archive;
  static kob *percent = test_object("100%.o");
  static kob_section *text = kob_make_section(member, ".text");
  static std::string long_name(1200, 'n');
  static kob *longer = test_object(long_name.c_str());

  EXPECT_EQ(handler_output([] { kob_diagnostic("%B: bad symbol index %d", member, 7); }),
            "KOB: lib.a(b.o): bad symbol index 7\n");
  EXPECT_EQ(handler_output([] { kob_diagnostic("%B(%A+0x%lx): x", member, text, 16ul); }),
            "KOB: lib.a(b.o)(.text+0x10): x\n");
  // The percent sign in the file name must be printed as it is and not start a directive of its
  // own, while "%%" in the format still shrinks to one.
  EXPECT_EQ(handler_output([] { kob_diagnostic("%B: 100%% sure", percent); }),
            "KOB: 100%.o: 100% sure\n");
  // A name longer than the room left is cut; with no room at all the
  // directive prints "**".
  std::string cut = handler_output([] { kob_diagnostic("%B: %B", longer, longer); });
  // Each name has 1200 characters. The first is cut to 992, and the second still gets 2, so the
  // text between them is kept: 992 + 2 + 2 = 996 characters after the "KOB: " prefix.
  EXPECT_EQ(cut, "KOB: " + std::string(992, 'n') + ": nn\n");
  // The format is already 2 + 997 = 999 characters long, which leaves no room for even a short
  // name.
  static std::string full_format = "%B" + std::string(997, 'x');
  EXPECT_EQ(handler_output([] { kob_diagnostic(full_format.c_str(), member); }),
            "KOB: **" + std::string(997, 'x') + "\n");
  EXPECT_EQ(handler_output([] { kob_report_failed_check("here.cpp", 12); }),
            "KOB: KOB " VISTRAK_VERSION_STRING " assertion fail here.cpp:12\n");
  // The link was set by hand, so it is undone before any handle is closed; no close then runs with
  // the member still tied to the archive.
  member->archive = nullptr;
  kob_close(member);
  kob_close(archive);
  kob_close(percent);
  kob_close(longer);
}

}  // namespace

namespace {

TEST(Sections, SameNamesStayInCreationOrderAmongOthers) {
  kob *h = test_object();
  std::vector<kob_section *> made;
  // Other names are mixed in so that the ".text" sections, at indexes 0, 2, 4 and 6, are not
  // neighbours in the section list and their order cannot come from adjacency.
  for (const char *name : {".text", ".data", ".text", ".bss", ".text", ".data", ".text"}) {
    kob_section *s = kob_add_section(h, name);
    ASSERT_NE(s, nullptr);
    if (std::string(name) == ".text") made.push_back(s);
  }
  std::vector<kob_section *> order;
  kob_find_named_section_if(
      h, ".text",
      [](kob *, kob_section *s, void *data) {
        static_cast<std::vector<kob_section *> *>(data)->push_back(s);
        return false;
      },
      &order);
  EXPECT_EQ(order, made);
  // Of the two ".data" sections, at indexes 1 and 5, a lookup by name must return the one made
  // first.
  EXPECT_EQ(kob_section_named(h, ".data")->index, 1);
  kob_close(h);
}

}  // namespace
