// DWARF lookups on hostile files whose records point many times at the
// same bytes: a range list, a line program, an abbreviation table or an
// abstract origin shared by thousands of users, and attributes whose form
// takes no bytes.  Each must cost about as much as the file is big.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "kob/dwarf.h"
#include "kob/targets.h"
#include "tests/common/test_util.h"
#include "tests/common/work_count.h"
#include "tests/kob/lookup_test_util.h"

namespace {

using lookup_test::byte_writer;

enum : unsigned {
  TAG_compile_unit = 0x11,
  TAG_subprogram = 0x2e,
  TAG_variable = 0x34,
  AT_name = 0x03,
  AT_stmt_list = 0x10,
  AT_low_pc = 0x11,
  AT_high_pc = 0x12,
  AT_abstract_origin = 0x31,
  AT_ranges = 0x55,
  FORM_addr = 0x01,
  FORM_data4 = 0x06,
  FORM_string = 0x08,
  FORM_flag = 0x0c,
  FORM_ref4 = 0x13,
  FORM_unknown = 0x7f,
};

struct abbrev_writer {
  byte_writer w;
  abbrev_writer &add(unsigned number, unsigned tag, bool children,
                     const std::vector<std::pair<unsigned, unsigned>> &attrs) {
    w.uleb(number).uleb(tag).u8(children);
    for (auto [name, form] : attrs) w.uleb(name).uleb(form);
    w.uleb(0).uleb(0);
    return *this;
  }
  std::vector<uint8_t> done() {
    w.u8(0);
    return w.bytes;
  }
};

// A unit of version 2 with 4-byte addresses around `body`.
std::vector<uint8_t> unit(const std::vector<uint8_t> &body, uint32_t abbrev_offset = 0) {
  byte_writer w;
  w.u32(uint32_t(7 + body.size())).u16(2).u32(abbrev_offset).u8(4).raw(body);
  return w.bytes;
}

// A line program (opcode base 10, one file "a.c") with one row every 16
// bytes over [low, high), lines counting from 1.
std::vector<uint8_t> line_program(uint32_t low, uint32_t high) {
  byte_writer header;
  header.u8(1).u8(1).u8(uint8_t(-5)).u8(14).u8(10);
  for (unsigned n : {0, 1, 1, 1, 1, 0, 0, 0, 1}) header.u8(n);
  header.u8(0);
  header.str("a.c").uleb(0).uleb(0).uleb(0);
  header.u8(0);
  byte_writer code;
  code.u8(0).u8(5).u8(2).u32(low).u8(1);
  for (uint32_t a = low + 16; a < high; a += 16) code.u8(2).uleb(16).u8(3).sleb(1).u8(1);
  code.u8(2).uleb(16).u8(0).u8(1).u8(1);
  byte_writer w;
  w.u32(uint32_t(2 + 4 + header.size() + code.size())).u16(2).u32(uint32_t(header.size()));
  w.raw(header.bytes).raw(code.bytes);
  return w.bytes;
}

unsigned long diagnostics_seen;
void count_diagnostic(const char *, ...) { diagnostics_seen++; }

class hostile_object {
 public:
  explicit hostile_object(
      const std::vector<std::pair<std::string, std::vector<uint8_t>>> &sections) {
    handle_ = test_object("hostile.o");
    text_ = test_section(handle_, ".text", SEC_CODE | SEC_ALLOC | SEC_LOAD, 0,
                         std::vector<uint8_t>(16, 0));
    for (const auto &[name, bytes] : sections)
      test_section(handle_, name.c_str(), SEC_DEBUGGING, 0, bytes);
    previous_ = kob_set_error_handler(&count_diagnostic);
    diagnostics_seen = 0;
  }
  ~hostile_object() {
    kob_set_error_handler(previous_);
    kob_close(handle_);
  }
  hostile_object(const hostile_object &) = delete;
  hostile_object &operator=(const hostile_object &) = delete;

  // Looks `offset` up.
  void lookup(kob_vma offset, bool *ok = nullptr, unsigned *line = nullptr,
              std::string *function = nullptr) {
    const char *file = nullptr, *name = nullptr;
    unsigned l = 0;
    bool answered =
        kob_dwarf_lookup_line(handle_, text_, nullptr, offset, &file, &name, &l, 0, &state_);
    if (ok) *ok = answered;
    if (line) *line = l;
    if (function) *function = name ? name : "<null>";
  }

 private:
  kob *handle_;
  kob_section *text_;
  dwarf_state *state_ = nullptr;
  kob_error_handler previous_;
};

// Each case is built at a size n and at 2n: reading it soundly costs about
// twice as much, reading what is shared again for every user four times.
// Where the reader's work allowance (a base and so much per byte of the
// file) is what keeps the cost down, n is large enough for it to bind.

TEST(DwarfSharedReferences, OneRangeListNamedByEveryFunction) {
  EXPECT_TRUE(work_grows_at_most(2.5, 600, [](unsigned n) {
  const uint32_t functions = n, pairs = n;
  byte_writer ranges;
  // Ranges that no neighbour extends, so each one is kept.
  for (uint32_t i = 0; i < pairs; i++) ranges.u32(0x100000 + 32 * i).u32(0x100000 + 32 * i + 16);
  ranges.u32(0).u32(0);
  byte_writer body;
  body.uleb(1).str("a.c").u32(0).u32(0).u32(0x10000);
  for (uint32_t f = 0; f < functions; f++) body.uleb(2).str("f").u32(0);
  body.uleb(3).str("here").u32(0x100).u32(0x200);
  body.u8(0);
  abbrev_writer abbrevs;
  abbrevs
      .add(1, TAG_compile_unit, true,
           {{AT_name, FORM_string}, {AT_stmt_list, FORM_data4}, {AT_low_pc, FORM_addr},
            {AT_high_pc, FORM_addr}})
      .add(2, TAG_subprogram, false, {{AT_name, FORM_string}, {AT_ranges, FORM_data4}})
      .add(3, TAG_subprogram, false,
           {{AT_name, FORM_string}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}});
  hostile_object object({{".debug_info", unit(body.bytes)},
                         {".debug_abbrev", abbrevs.done()},
                         {".debug_line", line_program(0, 0x10000)},
                         {".debug_ranges", ranges.bytes}});
  bool ok = false;
  unsigned line = 0;
  std::string function;
  object.lookup(0x120, &ok, &line, &function);
  EXPECT_TRUE(ok);
  EXPECT_EQ(line, 0x120u / 16 + 1);
  EXPECT_EQ(function, "here");
  object.lookup(0x130);
  }));
}

TEST(DwarfSharedReferences, OneLineProgramNamedByEveryUnit) {
  // Units without an address range are each asked in turn; all of them
  // name one long line program that does not hold the address.
  EXPECT_TRUE(work_grows_at_most(2.5, 400, [](unsigned n) {
  const uint32_t units = n;
  byte_writer info;
  for (uint32_t u = 0; u < units; u++) {
    byte_writer body;
    body.uleb(1).str("a.c").u32(0);
    info.raw(unit(body.bytes));
  }
  abbrev_writer abbrevs;
  abbrevs.add(1, TAG_compile_unit, false, {{AT_name, FORM_string}, {AT_stmt_list, FORM_data4}});
  hostile_object object({{".debug_info", info.bytes},
                         {".debug_abbrev", abbrevs.done()},
                         {".debug_line", line_program(0x100000, 0x100000 + 16 * 5 * n)}});
  bool ok = true;
  object.lookup(0x10, &ok);
  EXPECT_FALSE(ok);
  object.lookup(0x20);
  }));
}

TEST(DwarfSharedReferences, AbbreviationTablesThatOverlap) {
  // Unit k starts its abbreviation table at the k-th of one run of
  // distinct abbreviations, so every table runs to the end of the section.
  EXPECT_TRUE(work_grows_at_most(2.5, 700, [](unsigned n) {
  const uint32_t units = n;
  abbrev_writer abbrevs;
  std::vector<uint32_t> offsets;
  for (uint32_t k = 0; k < units; k++) {
    offsets.push_back(uint32_t(abbrevs.w.size()));
    abbrevs.add(k + 1, TAG_compile_unit, false, {});
  }
  byte_writer info;
  for (uint32_t k = 0; k < units; k++) {
    byte_writer body;
    body.uleb(k + 1);
    info.raw(unit(body.bytes, offsets[k]));
  }
  hostile_object object({{".debug_info", info.bytes}, {".debug_abbrev", abbrevs.done()}});
  bool ok = true;
  object.lookup(0x10, &ok);
  EXPECT_FALSE(ok);
  }));
}

TEST(DwarfSharedReferences, EveryUnitWithATableOfItsOwn) {
  // Finding the table of a unit must not walk those of the units before.
  EXPECT_TRUE(work_grows_at_most(2.5, 2000, [](unsigned n) {
  const uint32_t units = n;
  abbrev_writer abbrevs;
  byte_writer info;
  for (uint32_t k = 0; k < units; k++) {
    byte_writer body;
    body.uleb(1);
    info.raw(unit(body.bytes, uint32_t(abbrevs.w.size())));
    abbrevs.add(1, TAG_compile_unit, false, {});
    abbrevs.w.u8(0);
  }
  hostile_object object({{".debug_info", info.bytes}, {".debug_abbrev", abbrevs.done()}});
  bool ok = true;
  object.lookup(0x10, &ok);
  EXPECT_FALSE(ok);
  }));
}

TEST(DwarfSharedReferences, OneLargeAbbreviationTable) {
  // Finding an abbreviation must not walk the others: a table of many
  // thousands, and a unit whose entries use the last of them.
  EXPECT_TRUE(work_grows_at_most(2.5, 4000, [](unsigned n) {
  const uint32_t count = n;
  abbrev_writer abbrevs;
  abbrevs.add(1, TAG_compile_unit, true,
              {{AT_name, FORM_string}, {AT_stmt_list, FORM_data4}, {AT_low_pc, FORM_addr},
               {AT_high_pc, FORM_addr}});
  for (uint32_t k = 2; k <= count; k++) abbrevs.add(k, TAG_variable, false, {});
  byte_writer body;
  body.uleb(1).str("a.c").u32(0).u32(0).u32(0x10000);
  for (uint32_t e = 0; e < count; e++) body.uleb(count);
  body.u8(0);
  hostile_object object({{".debug_info", unit(body.bytes)},
                         {".debug_abbrev", abbrevs.done()},
                         {".debug_line", line_program(0, 0x10000)}});
  bool ok = false;
  unsigned line = 0;
  object.lookup(0x120, &ok, &line);
  EXPECT_TRUE(ok);
  EXPECT_EQ(line, 0x120u / 16 + 1);
  }));
}

TEST(DwarfSharedReferences, OneAbstractOriginWithEndlessAttributes) {
  // Every function names, as its abstract origin, an entry with thousands
  // of attributes and no name.
  EXPECT_TRUE(work_grows_at_most(2.5, 4000, [](unsigned n) {
  const uint32_t functions = n, flags = n;
  std::vector<std::pair<unsigned, unsigned>> many(flags, {0x3c, FORM_flag});
  abbrev_writer abbrevs;
  abbrevs
      .add(1, TAG_compile_unit, true,
           {{AT_name, FORM_string}, {AT_stmt_list, FORM_data4}, {AT_low_pc, FORM_addr},
            {AT_high_pc, FORM_addr}})
      .add(2, TAG_variable, false, many)
      .add(3, TAG_subprogram, false,
           {{AT_abstract_origin, FORM_ref4}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}});
  byte_writer body;
  body.uleb(1).str("a.c").u32(0).u32(0).u32(0x10000);
  const uint32_t origin = uint32_t(11 + body.size());
  body.uleb(2);
  for (uint32_t i = 0; i < flags; i++) body.u8(1);
  for (uint32_t f = 0; f < functions; f++) body.uleb(3).u32(origin).u32(0x100).u32(0x200);
  body.u8(0);
  hostile_object object({{".debug_info", unit(body.bytes)},
                         {".debug_abbrev", abbrevs.done()},
                         {".debug_line", line_program(0, 0x10000)}});
  bool ok = false;
  unsigned line = 0;
  object.lookup(0x120, &ok, &line);
  EXPECT_TRUE(ok);
  EXPECT_EQ(line, 0x120u / 16 + 1);
  }));
}

TEST(DwarfSharedReferences, AttributesOfAnUnknownFormTakeNoBytes) {
  // An abbreviation with thousands of attributes of an unknown form, used
  // by thousands of one-byte entries.
  EXPECT_TRUE(work_grows_at_most(2.5, 4000, [](unsigned n) {
  const uint32_t entries = n, attributes = n;
  std::vector<std::pair<unsigned, unsigned>> many(attributes, {0x3c, FORM_unknown});
  abbrev_writer abbrevs;
  abbrevs
      .add(1, TAG_compile_unit, true,
           {{AT_name, FORM_string}, {AT_stmt_list, FORM_data4}, {AT_low_pc, FORM_addr},
            {AT_high_pc, FORM_addr}})
      .add(2, TAG_variable, false, many);
  byte_writer body;
  body.uleb(1).str("a.c").u32(0).u32(0).u32(0x10000);
  for (uint32_t e = 0; e < entries; e++) body.uleb(2);
  body.u8(0);
  hostile_object object({{".debug_info", unit(body.bytes)},
                         {".debug_abbrev", abbrevs.done()},
                         {".debug_line", line_program(0, 0x10000)}});
  bool ok = false;
  unsigned line = 0;
  object.lookup(0x120, &ok, &line);
  EXPECT_TRUE(ok);
  EXPECT_EQ(line, 0x120u / 16 + 1);
  EXPECT_GT(diagnostics_seen, 0u);
  }));
}

}  // namespace
