// Relocations: the overflow rules, applying one relocation to section
// bytes, and reading a section with its relocations applied.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "kob/internal.h"
#include "kob/linker.h"
#include "kob/targets.h"
#include "tests/common/test_util.h"

namespace {

// Exercises relocation arithmetic on objects built by hand, from single overflow checks up to
// whole debugging sections. The reloc_howto constants describe the fields, and reloc_object gives
// a handle the test_reloc_vec target, whose hooks hand out the global target_symbols and the
// section's own relocs array. make_debug_object fills both, so it has to run before
// kob_relocated_debug_contents reads through the hooks. Messages gather in the global diagnostics
// vector, which a test clears before it counts them.
reloc_howto howto(int32_t size, unsigned bits, kob_overflow_check check, kob_vma mask,
                  bool pc_relative = false, bool pc_rel_offset = false, unsigned right_shift = 0,
                  const char *name = "test") {
  reloc_howto h{};
  h.type = 1;
  h.right_shift = right_shift;
  h.size = size;
  h.bit_size = bits;
  h.pc_relative = pc_relative;
  h.overflow_check = check;
  h.name = name;
  h.addend_in_field = true;
  h.source_mask = mask;
  h.field_mask = mask;
  h.pc_rel_offset = pc_rel_offset;
  return h;
}

// The first argument is a size code, not a byte count: 0, 1 and 2 mean one, two and four bytes, 3
// means no field, and -2 a four-byte field from which the value is subtracted.
const reloc_howto ABS32 = howto(2, 32, OVERFLOW_BITFIELD, 0xffffffff, false, false, 0, "32");
const reloc_howto ABS16 = howto(1, 16, OVERFLOW_BITFIELD, 0xffff, false, false, 0, "16");
const reloc_howto ABS8 = howto(0, 8, OVERFLOW_BITFIELD, 0xff, false, false, 0, "8");
const reloc_howto PC16 = howto(1, 16, OVERFLOW_SIGNED, 0xffff, true, true, 0, "DISP16");
const reloc_howto NEG32 = howto(-2, 32, OVERFLOW_BITFIELD, 0xffffffff, false, false, 0, "-32");
const reloc_howto HALF16 = howto(1, 16, OVERFLOW_UNSIGNED, 0xffff, false, false, 1, "half");
const reloc_howto NOFIELD = howto(3, 0, OVERFLOW_DONT, 0, false, false, 0, "none");

// The symbols and relocations of the test target live in the test.
std::vector<kob_symbol *> target_symbols;

// Returns bytes, with one slot more than there are symbols for the null that test_read_symtab
// writes at the end.
int32_t test_symtab_size(kob *) {
  return static_cast<int32_t>((target_symbols.size() + 1) * sizeof(kob_symbol *));
}
// The count returned leaves out the closing null, so callers must size the array with
// test_symtab_size and not with this result.
int32_t test_read_symtab(kob *, kob_symbol **out) {
  for (size_t i = 0; i < target_symbols.size(); i++) out[i] = target_symbols[i];
  out[target_symbols.size()] = nullptr;
  return static_cast<int32_t>(target_symbols.size());
}
int32_t test_reloc_table_size(kob *, kob_section *section) {
  return static_cast<int32_t>((section->reloc_count + 1) * sizeof(kob_reloc *));
}
// Hands out pointers to the section's own records rather than copies. A change the library makes
// to a record during a read is therefore still there for the next one, which is why the tests look
// at addends afterwards.
int32_t test_read_relocs(kob *, kob_section *section, kob_reloc **out, kob_symbol **) {
  for (unsigned i = 0; i < section->reloc_count; i++) out[i] = &section->relocs[i];
  out[section->reloc_count] = nullptr;
  return static_cast<int32_t>(section->reloc_count);
}

// Starts from the library's template, so hooks not named here keep the template's values.
// Big-endian order is what lets the byte tables below be read left to right: {0, 0, 0x10, 0x34} is
// 0x1034.
const kob_target test_reloc_vec = [] {
  kob_target t = kob_target_template("test-reloc", KOB_FLAVOUR_COFF);
  t.byte_order = KOB_ENDIAN_BIG;
  t.header_byte_order = KOB_ENDIAN_BIG;
  t.symtab_size = test_symtab_size;
  t.read_symtab = test_read_symtab;
  t.reloc_table_size = test_reloc_table_size;
  t.read_relocs = test_read_relocs;
  return t;
}();

kob *reloc_object() {
  kob *handle = test_object("rel.o");
  handle->target = &test_reloc_vec;
  handle->flags |= HAS_SYMS | HAS_RELOC;
  return handle;
}

// Passing 0 for the flags makes a symbol that is neither global nor weak. For a symbol in the
// undefined section that matters, since only SYM_WEAK turns RELOC_UNDEFINED into RELOC_OK.
kob_symbol *make_symbol(kob *handle, const char *name, kob_section *section, kob_vma value,
                        uint32_t flags = SYM_GLOBAL) {
  kob_symbol *symbol = kob_generic_new_symbol(handle);
  symbol->name = name;
  symbol->section = section;
  symbol->value = value;
  symbol->flags = flags;
  return symbol;
}

// Values are taken as 32-bit numbers, so 0xffffff80 is -128 and just fits a signed byte, while
// 0x80 is 128 and does not. A bitfield accepts a value whose bits above the field are all zero or
// all one: 0xff and 0xffffff00 pass, 0x1ff and 0xfffffeff mix them and fail. The shift is applied
// before the test, so 0x10000 >> 1 = 0x8000 is one too many for 16 signed bits.
TEST(Relocation, OverflowRules) {
  struct {
    kob_overflow_check check;
    unsigned bits, shift;
    kob_vma value;
    kob_reloc_status expected;
  } cases[] = {
      {OVERFLOW_SIGNED, 8, 0, 0x7f, RELOC_OK},
      {OVERFLOW_SIGNED, 8, 0, 0xffffff80, RELOC_OK},
      {OVERFLOW_SIGNED, 8, 0, 0x80, RELOC_OVERFLOW},
      {OVERFLOW_SIGNED, 8, 0, 0xffffff7f, RELOC_OVERFLOW},
      {OVERFLOW_SIGNED, 16, 1, 0xfffe, RELOC_OK},       // 0x7fff after the shift
      {OVERFLOW_SIGNED, 16, 1, 0x10000, RELOC_OVERFLOW},
      {OVERFLOW_UNSIGNED, 8, 0, 0xff, RELOC_OK},
      {OVERFLOW_UNSIGNED, 8, 0, 0x100, RELOC_OVERFLOW},
      {OVERFLOW_UNSIGNED, 8, 0, 0xffffffff, RELOC_OVERFLOW},
      {OVERFLOW_BITFIELD, 8, 0, 0xffffff00, RELOC_OK},
      {OVERFLOW_BITFIELD, 8, 0, 0xff, RELOC_OK},
      {OVERFLOW_BITFIELD, 8, 0, 0x1ff, RELOC_OVERFLOW},
      {OVERFLOW_BITFIELD, 8, 0, 0xfffffeff, RELOC_OVERFLOW},
      // A full-width field never overflows, shifted or not.
      {OVERFLOW_BITFIELD, 32, 0, 0xffffffff, RELOC_OK},
      {OVERFLOW_SIGNED, 32, 0, 0x80000000, RELOC_OK},
      {OVERFLOW_UNSIGNED, 32, 31, 0xffffffff, RELOC_OK},
      {OVERFLOW_DONT, 1, 0, 0xffffffff, RELOC_OK},
  };
  for (const auto &c : cases)
    EXPECT_EQ(kob_check_overflow(c.check, c.bits, c.shift, 32, c.value), c.expected)
        << c.check << " " << c.bits << " " << std::hex << c.value;
  // A rule outside the enumeration ends the process with status 1. EXPECT_EXIT runs the call in a
  // child process, so the other tests go on.
  EXPECT_EXIT(kob_check_overflow(static_cast<kob_overflow_check>(9), 8, 0, 32, 0),
              testing::ExitedWithCode(1), "internal error.*kob_check_overflow");
}

// Positive codes do not follow one formula: 2 gives 4 bytes, 3 gives none and 4 gives 8. A
// negative code has the size of its positive twin, and an unknown one such as 5 exits instead of
// returning a size.
TEST(Relocation, FieldSizes) {
  const std::pair<int32_t, unsigned> sizes[] = {{0, 1}, {1, 2}, {2, 4}, {3, 0}, {4, 8}, {8, 16}, {-1, 2}, {-2, 4}};
  for (auto [code, bytes] : sizes) {
    reloc_howto h = howto(code, 8, OVERFLOW_DONT, 0xff);
    EXPECT_EQ(kob_get_reloc_size(&h), bytes) << code;
  }
  reloc_howto bad = howto(5, 8, OVERFLOW_DONT, 0xff);
  EXPECT_EXIT(kob_get_reloc_size(&bad), testing::ExitedWithCode(1), "kob_get_reloc_size");
}

TEST(Relocation, ApplyingOneRelocation) {
  kob *handle = reloc_object();
  kob_section *data = test_section(handle, ".data", SEC_DATA, 0x1000, std::vector<uint8_t>(12));
  kob_section *text = test_section(handle, ".text", SEC_CODE, 0x2000, std::vector<uint8_t>(12));
  // Resolves to 0x1000 + 0x10 = 0x1010, the value behind most rows below; in_text resolves to
  // 0x2010.
  kob_symbol *in_data = make_symbol(handle, "d", data, 0x10);
  kob_symbol *in_text = make_symbol(handle, "t", text, 0x10);
  kob_symbol *undefined = make_symbol(handle, "u", &kob_und_section, 0, 0);
  kob_symbol *weak = make_symbol(handle, "w", &kob_und_section, 0, SYM_WEAK);
  kob_symbol *common = make_symbol(handle, "c", &kob_com_section, 64, 0);
  // A relocation refers to its symbol through a pointer to a pointer. The "no symbol" row passes
  // the address of this null, so the reference itself is not null.
  kob_symbol *none = nullptr;

  // The result is symbol + addend + old field. PC-relative rows subtract the place: 0x2010 -
  // (0x2000 + 6) = 0x0a. The negated row gives 0x2000 - 0x1010 = 0x0ff0, and the halved one 0x1010
  // >> 1 = 0x0808. On overflow the low bits are still stored, here 0x10 of 0x1010. A relocation
  // without a field may sit at address 12, the very end of the section.
  struct {
    const char *what;
    const reloc_howto *howto;
    kob_symbol **symbol;
    kob_section *section;
    kob_size address;
    kob_vma addend;
    std::vector<uint8_t> before, after;
    kob_reloc_status status;
  } cases[] = {
      {"32-bit absolute, field added", &ABS32, &in_data, data, 0, 4, {0, 0, 0, 0x20}, {0, 0, 0x10, 0x34}, RELOC_OK},
      {"16-bit pc-relative", &PC16, &in_text, text, 6, 0, {0, 0}, {0x00, 0x0a}, RELOC_OK},
      {"16-bit pc-relative, old contents kept", &PC16, &in_text, text, 6, 0, {0x01, 0x00}, {0x01, 0x0a}, RELOC_OK},
      {"negated 32-bit", &NEG32, &in_data, data, 4, 0, {0, 0, 0x20, 0x00}, {0, 0, 0x0f, 0xf0}, RELOC_OK},
      {"one byte overflows", &ABS8, &in_data, data, 11, 0, {0}, {0x10}, RELOC_OVERFLOW},
      {"halved into 16 bits", &HALF16, &in_data, data, 0, 0, {0, 0}, {0x08, 0x08}, RELOC_OK},
      {"undefined symbol still applied", &ABS32, &undefined, data, 0, 7, {0, 0, 0, 1}, {0, 0, 0, 8}, RELOC_UNDEFINED},
      {"weak undefined symbol", &ABS16, &weak, data, 0, 2, {0, 1}, {0, 3}, RELOC_OK},
      {"common symbol counts as zero", &ABS16, &common, data, 0, 2, {0, 1}, {0, 3}, RELOC_OK},
      {"no symbol: absolute zero", &ABS16, &none, data, 2, 0x100, {0, 1}, {1, 1}, RELOC_OK},
      {"no field", &NOFIELD, &in_data, data, 12, 0, {}, {}, RELOC_OK},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Filling with 0xee and comparing all twelve bytes also catches a write that spills over into
    // the neighbours of the field.
    std::vector<uint8_t> bytes(12, 0xee);
    std::copy(c.before.begin(), c.before.end(), bytes.begin() + c.address);
    kob_reloc reloc{c.symbol, c.address, c.addend, c.howto};
    const char *message = nullptr;
    EXPECT_EQ(kob_perform_relocation(handle, &reloc, bytes.data(), c.section, nullptr, &message), c.status);
    std::vector<uint8_t> expected(12, 0xee);
    std::copy(c.after.begin(), c.after.end(), expected.begin() + c.address);
    EXPECT_EQ(bytes, expected);
    // The addend has gone into the field, so it is cleared, for the undefined symbol as well.
    // Applying the same record twice would thus not give the same sum.
    EXPECT_EQ(reloc.addend, 0u);  // without an output handle
  }
  kob_release_handle(handle);
}

// The section has 8 bytes, so a four-byte field at 6 would need bytes 6 to 9. The address
// 0xfffffffe checks that the bound does not wrap: in 32-bit arithmetic, adding 4 gives 2, which
// would look in range. Even a relocation without a field is refused at 9, one past the end.
TEST(Relocation, FieldsOutsideTheSectionAreRefused) {
  kob *handle = reloc_object();
  kob_section *data = test_section(handle, ".data", SEC_DATA, 0, std::vector<uint8_t>(8));
  kob_symbol *symbol = make_symbol(handle, "d", data, 1);
  const std::pair<const reloc_howto *, kob_size> cases[] = {
      {&ABS32, 6}, {&ABS32, 8}, {&ABS16, 7}, {&ABS8, 8}, {&ABS32, 0xfffffffe}, {&NOFIELD, 9}};
  for (auto [h, address] : cases) {
    // The buffer is four bytes longer than the section, so a stray write just past the end lands
    // in memory the test owns and can compare.
    uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    kob_reloc reloc{&symbol, address, 0x55, h};
    EXPECT_EQ(kob_perform_relocation(handle, &reloc, bytes, data, nullptr, nullptr), RELOC_OUT_OF_RANGE)
        << h->name << " at " << address;
    const uint8_t untouched[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(memcmp(bytes, untouched, sizeof bytes), 0);
    // A refused relocation keeps its addend, unlike an applied one.
    EXPECT_EQ(reloc.addend, 0x55u);
  }
  kob_reloc no_howto{&symbol, 0, 0, nullptr};
  uint8_t bytes[8] = {};
  EXPECT_EQ(kob_perform_relocation(handle, &no_howto, bytes, data, nullptr, nullptr), RELOC_NOT_SUPPORTED);
  kob_release_handle(handle);
}

// ---- relocated section contents ------------------------------------------

std::vector<std::string> diagnostics;
// Reads a handle, a section and an unsigned long in that fixed order, whatever the format says.
// Install it only around calls whose messages carry exactly these arguments; others would make
// va_arg undefined. The format is stored unexpanded, with the names and the offset appended.
void capture_diagnostic(const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The directives of interest here are ordinary ones after %B and %A.
  kob *handle = va_arg(args, kob *);
  kob_section *section = va_arg(args, kob_section *);
  unsigned long offset = va_arg(args, unsigned long);
  va_end(args);
  diagnostics.push_back(std::string(format) + " " + handle->filename + " " + section->name + " " +
                        std::to_string(offset));
}

struct debug_fixture {
  kob *handle;
  kob_section *info;
  kob_section *abbrev;
  kob_symbol *abbrev_symbol;
  kob_symbol *missing;
};

// Builds a ten-byte .debug_info whose second word already holds 2, and a symbol at 0x20 in
// .debug_abbrev. Each call replaces the global target_symbols, which the records of an earlier
// object point into, so use one such object at a time.
debug_fixture make_debug_object(std::vector<kob_reloc> relocs) {
  debug_fixture f{};
  f.handle = reloc_object();
  f.abbrev = test_section(f.handle, ".debug_abbrev", SEC_DEBUGGING, 0, std::vector<uint8_t>(0x40));
  f.info = test_section(f.handle, ".debug_info", SEC_DEBUGGING | SEC_RELOC, 0,
                        {0, 0, 0, 0, 0, 0, 0, 0x02, 0xaa, 0xbb});
  f.abbrev_symbol = make_symbol(f.handle, ".debug_abbrev", f.abbrev, 0x20, SYM_LOCAL);
  f.missing = make_symbol(f.handle, "elsewhere", &kob_und_section, 0, 0);
  target_symbols = {f.abbrev_symbol, f.missing};
  // The records are copied because the section keeps a pointer to them and the parameter is gone
  // after the return.
  auto *stored = static_cast<kob_reloc *>(kob_alloc(f.handle, relocs.size() * sizeof(kob_reloc)));
  for (size_t i = 0; i < relocs.size(); i++) {
    stored[i] = relocs[i];
    // Until here symbol_ref carries an index disguised as a pointer. It becomes the address of a
    // slot in target_symbols, so the vector must be filled before this loop and must not grow
    // afterwards.
    stored[i].symbol_ref = &target_symbols[reinterpret_cast<uintptr_t>(relocs[i].symbol_ref)];
  }
  f.info->relocs = stored;
  f.info->reloc_count = static_cast<unsigned>(relocs.size());
  return f;
}

// Relocations name their symbol by index into target_symbols.
kob_symbol **index_ref(uintptr_t i) { return reinterpret_cast<kob_symbol **>(i); }

TEST(RelocatedContents, DebugSectionsGetTheirRelocationsApplied) {
  // The second relocation adds its addend 1 and an undefined symbol's zero to the stored 2, which
  // gives 3.
  debug_fixture f = make_debug_object({{index_ref(0), 0, 4, &ABS32}, {index_ref(1), 4, 1, &ABS32}});
  // The null table makes the library fetch the symbols itself; the second pass supplies them.
  // Running twice also shows that the first pass left the records intact: a cleared addend would
  // turn 0x24 into 0x20.
  for (bool own_symbols : {true, false}) {
    SCOPED_TRACE(own_symbols);
    std::vector<uint8_t> buffer(10, 0xcc);
    uint8_t *got = kob_relocated_debug_contents(f.handle, f.info, buffer.data(),
                                                own_symbols ? nullptr : target_symbols.data());
    ASSERT_EQ(got, buffer.data());
    // 0x20 + 4 into the first field; the undefined symbol is accepted.
    EXPECT_EQ(buffer, (std::vector<uint8_t>{0, 0, 0, 0x24, 0, 0, 0, 0x03, 0xaa, 0xbb}));
    // The records stay as the file has them for later listings.
    EXPECT_EQ(f.info->relocs[0].addend, 4u);
    EXPECT_EQ(f.info->relocs[1].addend, 1u);
    EXPECT_EQ(f.info->relocs[1].address, 4u);
    EXPECT_EQ(f.info->output_section, f.info);
  }
  // Without a buffer the caller gets one of its own to free.
  uint8_t *own = kob_relocated_debug_contents(f.handle, f.info, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own[3], 0x24);
  free(own);
  kob_release_handle(f.handle);
}

TEST(RelocatedContents, ARelocationOutsideTheSectionFailsTheRead) {
  // The first relocation is good, but the second needs bytes 8 to 11 of a ten-byte section. One
  // bad record is enough to lose the whole result.
  debug_fixture f = make_debug_object({{index_ref(0), 0, 0, &ABS32}, {index_ref(0), 8, 0, &ABS32}});
  diagnostics.clear();
  kob_error_handler old = kob_set_error_handler(capture_diagnostic);
  std::vector<uint8_t> buffer(16, 0xcc);
  EXPECT_EQ(kob_relocated_debug_contents(f.handle, f.info, buffer.data(), target_symbols.data()), nullptr);
  // The old handler goes back before the ASSERT below, which would leave the test early on
  // failure.
  kob_set_error_handler(old);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0], "%B(%A+0x%lx): relocation lies outside the section rel.o .debug_info 8");
  // Nothing past the section's ten bytes was written.
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 10, buffer.end()), std::vector<uint8_t>(6, 0xcc));
  kob_release_handle(f.handle);
}

TEST(RelocatedContents, SectionsWithoutRelocationsAndFailedReads) {
  kob *handle = reloc_object();
  kob_section *plain = test_section(handle, ".debug_line", SEC_DEBUGGING, 0, {1, 2, 3});
  std::vector<uint8_t> buffer(3);
  EXPECT_EQ(kob_relocated_debug_contents(handle, plain, buffer.data(), nullptr), buffer.data());
  EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3}));

  // Contents that cannot be read give no contents, not the buffer.
  kob_section *unreadable =
      kob_make_section_with_flags(handle, ".debug_str", SEC_DEBUGGING | SEC_CONTENTS);
  // Made without test_section, this section claims four bytes that nobody supplied.
  unreadable->size = 4;
  EXPECT_EQ(kob_relocated_debug_contents(handle, unreadable, buffer.data(), nullptr), nullptr);

  // A section claiming more bytes than its file holds gets no buffer.
  scratch_dir dir;
  std::string path = dir.write("small.o", std::string(16, 'x'));
  kob *file = kob_open_read(path.c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  // The file holds only filler that no format would recognise, so target and format are set by
  // hand.
  file->target = &test_reloc_vec;
  file->format = KOB_FORMAT_OBJECT;
  kob_section *huge = kob_make_section_with_flags(file, ".debug_info", SEC_DEBUGGING | SEC_CONTENTS);
  // Only 8 bytes follow position 8 in the 16-byte file. The size has to be checked against the
  // file, with truncation as the error reported.
  huge->size = 0xfffffff0;
  huge->contents_pos = 8;
  // The first pass adds no flag and the second adds SEC_RELOC, so the size check is tested both
  // with and without relocations to apply.
  for (uint32_t flags : {0u, static_cast<uint32_t>(SEC_RELOC)}) {
    huge->flags |= flags;
    kob_set_error(KOB_ERR_NONE);
    EXPECT_EQ(kob_relocated_debug_contents(file, huge, nullptr, nullptr), nullptr);
    EXPECT_EQ(kob_get_error(), KOB_ERR_FILE_TRUNCATED);
  }
  kob_close(file);

  // Relocations are read only from an object.
  handle->format = KOB_FORMAT_ARCHIVE;
  kob_set_error(KOB_ERR_NONE);
  EXPECT_EQ(kob_section_relocs_size(handle, plain), -1);
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_OPERATION);
  // The null output array is never reached: the format is refused first, whereas test_read_relocs
  // would write its closing null through it.
  EXPECT_EQ(kob_read_section_relocs(handle, plain, nullptr, nullptr), -1);
  kob_release_handle(handle);
}

// The generic path with callbacks that refuse: an undefined symbol stops it.
bool refuse_undefined(kob_link_info *, const char *name, kob *, kob_section *, kob_vma address, bool) {
  // Returning false is what asks the library to stop; the message proves that the callback ran and
  // with which address.
  diagnostics.push_back(std::string("undefined ") + name + " at " + std::to_string(address));
  return false;
}

TEST(RelocatedContents, ARefusingCallbackStopsTheGenericPath) {
  debug_fixture f = make_debug_object({{index_ref(1), 4, 0, &ABS32}});
  kob_link_callbacks callbacks{};
  // Only this callback is set and the others stay null, so the object holds a single relocation,
  // against the undefined symbol.
  callbacks.undefined_symbol = refuse_undefined;
  kob_link_info info{&callbacks, nullptr, nullptr, false};
  kob_link_order order{nullptr, KOB_LINK_ORDER_INDIRECT, 0, f.info->size, f.info};
  diagnostics.clear();
  std::vector<uint8_t> buffer(10);
  // The debug reader accepts the same undefined symbol as zero. Here the callback decides, and its
  // refusal makes the call return null although a buffer was given.
  EXPECT_EQ(kob_get_relocated_section_contents(f.handle, &info, &order, buffer.data(), false,
                                               target_symbols.data()),
            nullptr);
  EXPECT_EQ(diagnostics, std::vector<std::string>{"undefined elsewhere at 4"});
  kob_release_handle(f.handle);
}

}  // namespace
