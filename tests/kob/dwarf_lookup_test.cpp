// The DWARF line and function lookup on handles whose debugging sections
// the tests write byte by byte.
#include "kob/dwarf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kob/targets.h"
#include "tests/common/test_util.h"
#include "tests/common/work_count.h"
#include "tests/kob/dwarf_test_util.h"
#include "tests/kob/lookup_test_util.h"

namespace {

using lookup_test::byte_writer;
using lookup_test::diagnostics_catcher;
using namespace dwarf_test;

// These are the code numbers that the DWARF format assigns, so they cannot be renumbered to suit
// the tests: the reader decodes them from the written bytes. The AB_ numbers below, in contrast,
// are free choices that only need to agree with the table in standard_abbrevs().
enum : unsigned {
  TAG_compile_unit = 0x11,
  TAG_subprogram = 0x2e,
  TAG_inlined_subroutine = 0x1d,
  TAG_lexical_block = 0x0b,
  TAG_variable = 0x34,
  AT_name = 0x03,
  AT_stmt_list = 0x10,
  AT_low_pc = 0x11,
  AT_high_pc = 0x12,
  AT_comp_dir = 0x1b,
  AT_abstract_origin = 0x31,
  AT_specification = 0x47,
  AT_ranges = 0x55,
  AT_call_file = 0x58,
  AT_call_line = 0x59,
  AT_MIPS_linkage_name = 0x2007,
  FORM_addr = 0x01,
  FORM_block1 = 0x0a,
  FORM_block4 = 0x04,
  FORM_data1 = 0x0b,
  FORM_data4 = 0x06,
  FORM_string = 0x08,
  FORM_strp = 0x0e,
  FORM_udata = 0x0f,
  FORM_ref4 = 0x13,
  FORM_indirect = 0x16,
};

// The abbreviations every test unit uses.
enum : unsigned {
  // An entry in .debug_info starts with one of these numbers and then holds bare values, so the
  // field order noted beside each number must match both its declaration in standard_abbrevs() and
  // the writes in die_writer. Zero is not available, since it ends a list of siblings. Numbers
  // below 0x80 take one byte, which the fixed offsets of the bad-input cases count on.
  AB_CU = 1,              // name, stmt_list, low_pc, high_pc, comp_dir; children
  AB_FN = 2,              // name, low_pc, high_pc
  AB_FN_PARENT = 3,       // name, low_pc, high_pc; children
  AB_INLINED = 4,         // abstract_origin, low_pc, high_pc, call_file, call_line
  AB_INLINED_PARENT = 5,  // the same; children
  AB_ABSTRACT = 6,        // name only
  AB_SPEC = 7,            // specification only
  AB_FN_RANGES = 8,       // name, ranges
  AB_CU_NO_PC = 9,        // name, stmt_list; children
  AB_FN_STRP = 10,        // name (strp), low_pc, high_pc
  AB_FN_INDIRECT = 11,    // name (indirect), low_pc, high_pc
  AB_CU_RANGES = 12,      // name, stmt_list, ranges; children
  AB_BLOCK = 13,          // lexical block: low_pc, high_pc; children
  AB_FN_LINKAGE = 14,     // name, MIPS_linkage_name, low_pc, high_pc
  AB_VARIABLE = 15,       // name, location (block1)
};

// Builds the .debug_abbrev table that the units share at offset 0. Changing a form here changes
// how many bytes the reader takes for that value, so each place that writes such an entry has to
// change with it.
std::vector<uint8_t> standard_abbrevs() {
  byte_writer w;
  // Writes one declaration: number, tag, a one-byte children flag, then name and form pairs closed
  // by a pair of zeros. The flag decides whether the reader expects a nested list after the entry,
  // so an entry declared with children needs a closing zero even if the list is empty.
  auto abbrev = [&](unsigned number, unsigned tag, bool children,
                    std::vector<std::pair<unsigned, unsigned>> attrs) {
    w.uleb(number).uleb(tag).u8(children);
    for (auto [name, form] : attrs) w.uleb(name).uleb(form);
    w.uleb(0).uleb(0);
  };
  // Both bounds use the address form, so the high bound is the first address past the range and
  // not a length. Each takes four bytes, matching the default address size in unit().
  const std::pair<unsigned, unsigned> pc[] = {{AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}};
  abbrev(AB_CU, TAG_compile_unit, true,
         {{AT_name, FORM_string},
          {AT_stmt_list, FORM_data4},
          pc[0],
          pc[1],
          {AT_comp_dir, FORM_string}});
  abbrev(AB_FN, TAG_subprogram, false, {{AT_name, FORM_string}, pc[0], pc[1]});
  abbrev(AB_FN_PARENT, TAG_subprogram, true, {{AT_name, FORM_string}, pc[0], pc[1]});
  const std::vector<std::pair<unsigned, unsigned>> inlined = {{AT_abstract_origin, FORM_ref4},
                                                              pc[0],
                                                              pc[1],
                                                              {AT_call_file, FORM_data1},
                                                              {AT_call_line, FORM_data1}};
  abbrev(AB_INLINED, TAG_inlined_subroutine, false, inlined);
  abbrev(AB_INLINED_PARENT, TAG_inlined_subroutine, true, inlined);
  abbrev(AB_ABSTRACT, TAG_subprogram, false, {{AT_name, FORM_string}});
  abbrev(AB_SPEC, TAG_subprogram, false, {{AT_specification, FORM_ref4}});
  // The range list is given as a four-byte offset into .debug_ranges, so a test that uses this
  // entry has to add that section itself.
  abbrev(AB_FN_RANGES, TAG_subprogram, false, {{AT_name, FORM_string}, {AT_ranges, FORM_data4}});
  abbrev(AB_CU_NO_PC, TAG_compile_unit, true, {{AT_name, FORM_string}, {AT_stmt_list, FORM_data4}});
  abbrev(AB_FN_STRP, TAG_subprogram, false, {{AT_name, FORM_strp}, pc[0], pc[1]});
  // With the indirect form the entry carries its real form as a number just before the value. A
  // writer therefore emits FORM_string and then the string.
  abbrev(AB_FN_INDIRECT, TAG_subprogram, false, {{AT_name, FORM_indirect}, pc[0], pc[1]});
  abbrev(AB_CU_RANGES, TAG_compile_unit, true,
         {{AT_name, FORM_string}, {AT_stmt_list, FORM_data4}, {AT_ranges, FORM_data4}});
  abbrev(AB_BLOCK, TAG_lexical_block, true, {pc[0], pc[1]});
  abbrev(AB_FN_LINKAGE, TAG_subprogram, false,
         {{AT_name, FORM_string}, {AT_MIPS_linkage_name, FORM_string}, pc[0], pc[1]});
  // Attribute 0x02 is the DWARF location. Its block1 value starts with a one-byte length, and the
  // reader has to skip exactly that many bytes to land on the next entry.
  abbrev(AB_VARIABLE, TAG_variable, false, {{AT_name, FORM_string}, {0x02, FORM_block1}});
  // An abbreviation number of 0 ends the whole table.
  w.u8(0);
  return w.bytes;
}

// One unit's body (the entries after the header); offsets of entries count
// from the start of the unit's header, 11 bytes before the body.
struct die_writer {
  byte_writer w;
  // Call this just before writing an entry, because it gives the place where the next entry will
  // begin. The 11 is 4 bytes of length, 2 of version, 4 of abbreviation offset and 1 of address
  // size, so it holds for units made by unit() and not for one with a 64-bit length.
  uint32_t offset() const { return uint32_t(11 + w.size()); }
  // AB_CU is declared with children, so what follows is nested in the unit until a matching end().
  die_writer &cu(const std::string &name, uint32_t stmt, uint32_t low, uint32_t high,
                 const std::string &comp_dir) {
    w.uleb(AB_CU).str(name).u32(stmt).u32(low).u32(high).str(comp_dir);
    return *this;
  }
  // With `children` set, the following entries belong to this function until end() is called.
  // Without it they are its siblings.
  die_writer &fn(const std::string &name, uint32_t low, uint32_t high, bool children = false) {
    w.uleb(children ? AB_FN_PARENT : AB_FN).str(name).u32(low).u32(high);
    return *this;
  }
  // `origin` is a value taken from offset() earlier, relative to the unit and not to the section.
  // The call file and call line are written as one byte each, so both must stay below 256.
  die_writer &inlined(uint32_t origin, uint32_t low, uint32_t high, unsigned call_file,
                      unsigned call_line, bool children = false) {
    w.uleb(children ? AB_INLINED_PARENT : AB_INLINED).u32(origin).u32(low).u32(high);
    w.u8(call_file).u8(call_line);
    return *this;
  }
  die_writer &abstract(const std::string &name) {
    w.uleb(AB_ABSTRACT).str(name);
    return *this;
  }
  // Closes the innermost open list of children. Each entry opened with children, the unit itself
  // included, needs one such call.
  die_writer &end() {
    w.u8(0);
    return *this;
  }
};

// A unit: length, version, abbreviation offset, address size, body.
std::vector<uint8_t> unit(const std::vector<uint8_t> &body, unsigned version = 2,
                          uint32_t abbrev_offset = 0, unsigned address_size = 4) {
  byte_writer w;
  // The length leaves out its own four bytes: 2 for the version, 4 for the offset and 1 for the
  // address size make 7, plus the body. The version and address size change only these header
  // fields; the body keeps the layout it was written with.
  w.u32(uint32_t(7 + body.size())).u16(version).u32(abbrev_offset).u8(address_size).raw(body);
  return w.bytes;
}

// The parameters of a line program header. A special opcode is decoded from them: subtract
// opcode_base, then the quotient by line_range is the address step in units of min_insn, and the
// remainder plus line_base is the line step.
struct line_header {
  unsigned min_insn = 1;
  int line_base = -5;
  unsigned line_range = 14;
  unsigned opcode_base = 10;
  std::vector<uint8_t> extra_lengths;  // for opcodes 10 .. opcode_base - 1
  std::vector<std::string> dirs;
  // Each file has a directory number. Number 0 means the compilation directory, and 1 is the first
  // entry of `dirs`. Files are counted from 1 as well, so "a.c" is file 1, the one a sequence
  // starts with.
  std::vector<std::pair<std::string, unsigned>> files = {{"a.c", 0}};
};


// The part after the header length field is built on its own first, because its size has to be
// written ahead of it.
std::vector<uint8_t> line_section(const line_header &h, const std::vector<uint8_t> &code) {
  byte_writer header;
  // The constant 1 is the default statement flag. The line base is a signed byte, so -5 is stored
  // as 0xfb.
  header.u8(h.min_insn).u8(1).u8(uint8_t(h.line_base)).u8(h.line_range).u8(h.opcode_base);
  // Operand counts of the standard opcodes 1 to 9: copy has none, while advance_pc, advance_line,
  // set_file, set_column and fixed_advance_pc have one each.
  const uint8_t standard[] = {0, 1, 1, 1, 1, 0, 0, 0, 1};
  // Writes opcode_base - 1 counts. A base of 4 stops after three, and a base of 13 needs three
  // values in extra_lengths; if too few are given, at() throws instead of writing a malformed
  // header.
  for (unsigned op = 1; op < h.opcode_base; op++)
    header.u8(op <= 9 ? standard[op - 1] : h.extra_lengths.at(op - 10));
  // An empty string ends the directory table, and another one ends the file table below. The two
  // zeros after each directory number are the file's time and size.
  for (const std::string &d : h.dirs) header.str(d);
  header.u8(0);
  for (const auto &[name, dir] : h.files) header.str(name).uleb(dir).uleb(0).uleb(0);
  header.u8(0);
  byte_writer w;
  // The first length counts the 2-byte version, the 4-byte header length, the header and the code.
  // With the default header and its 23 bytes, the program starts at 4 + 2 + 4 + 23 = 33, the value
  // of LINE_PROGRAM.
  w.u32(uint32_t(2 + 4 + header.size() + code.size())).u16(2).u32(uint32_t(header.size()));
  w.raw(header.bytes).raw(code);
  return w.bytes;
}


// A unit covering [low, high) with a line program, plus whatever entries
// `children` writes.
section_list one_unit(const line_header &h, const program &p, uint32_t low = 0,
                      uint32_t high = 0x10000,
                      const std::function<void(die_writer &)> &children = {},
                      const std::string &comp_dir = "/cd") {
  die_writer d;
  // The unit's line offset is 0, since .debug_line holds only this one program.
  d.cu("a.c", 0, low, high, comp_dir);
  if (children) children(d);
  d.end();
  // .debug_info has to stay the first section: the test for missing debugging information removes
  // it by erasing the first element.
  return {{".debug_info", unit(d.w.bytes)},
          {".debug_abbrev", standard_abbrevs()},
          {".debug_line", line_section(h, p.w.bytes)}};
}

// One row of an expected-answer table. The text "<null>" stands for a null string, and a failed
// lookup is expected to give "<null>" for both names and 0 for the line.
struct expectation {
  kob_vma address;
  bool ok;
  std::string file;
  const char *function;
  unsigned line;
};

// The rows are looked up in table order on one object. Order can matter, because units are read
// only as lookups need them and later answers build on what was read before.
void expect_answers(dwarf_object &object, const std::vector<expectation> &table) {
  for (const expectation &e : table) {
    SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << e.address);
    answer a = object.at(e.address);
    EXPECT_EQ(a.ok, e.ok);
    EXPECT_EQ(a.file, e.file);
    EXPECT_EQ(a.function, e.function);
    EXPECT_EQ(a.line, e.line);
  }
}

// ---- the line program ------------------------------------------------------

TEST(DwarfLineProgram, OpcodeSequencesAndTheRowsTheyMake) {
  struct row_case {
    const char *what;
    line_header header;
    std::function<void(program &)> code;
    std::vector<std::pair<kob_vma, unsigned>> lines;  // line 0: no answer
  };
  // With min_insn 2 the address steps double. Opcode 0x46 is 70, less base 10 is 60; 60 / 14 = 4
  // gives 8 bytes, and 60 % 14 = 4 gives a line step of -5 + 4 = -1.
  line_header scaled;
  scaled.min_insn = 2;
  line_header by_four;
  by_four.min_insn = 4;
  line_header base13;
  base13.opcode_base = 13;
  // A base of 13 makes 10, 11 and 12 ordinary opcodes too, so the header must state a count for
  // each of them.
  base13.extra_lengths = {0, 0, 0};
  line_header vendor;
  vendor.opcode_base = 14;
  // Opcode 10 takes two operands, 11 none, 12 one and 13 none. The program of this case has to
  // write the same number of operands, or the following opcodes would be read from the wrong byte.
  vendor.extra_lengths = {2, 0, 1, 0};
  line_header small_base;
  small_base.opcode_base = 4;

  const std::vector<row_case> cases = {
      {"special opcode: base 10, line base -5, range 14, step 2",
       scaled,
       [](program &p) {
         // 0x46: adjusted 60, so the address moves by 4 * 2 and the line by -1.
         p.set_address(0x100).advance_line(9).copy().op(0x46).advance_pc(4).end_sequence();
       },
       {{0x100, 10}, {0x107, 10}, {0x108, 9}, {0x10f, 9}, {0x110, 0}}},
      {"rows then the end of the sequence",
       {},
       [](program &p) {
         p.set_address(0x100).advance_line(9).copy().advance_pc(8).advance_line(1).copy();
         p.advance_pc(8).end_sequence();
       },
       {{0xff, 0}, {0x100, 10}, {0x104, 10}, {0x108, 11}, {0x10f, 11}, {0x110, 0}}},
      {"advance_pc is scaled",
       by_four,
       [](program &p) {
         // The operand 3 is multiplied by min_insn 4, so the second row is at 0x10c. The last step
         // of 1 ends the sequence at 0x110.
         p.set_address(0x100).copy().advance_pc(3).advance_line(5).copy().advance_pc(1);
         p.end_sequence();
       },
       {{0x10b, 1}, {0x10c, 6}, {0x10f, 6}, {0x110, 0}}},
      {"const_add_pc adds the address step of special opcode 255",
       base13,
       [](program &p) {
         // (255 - 13) / 14 = 17
         p.set_address(0x200).copy().const_add_pc().advance_line(1).copy().advance_pc(1);
         p.end_sequence();
       },
       {{0x210, 1}, {0x211, 2}, {0x212, 0}}},
      {"fixed_advance_pc is not scaled",
       by_four,
       [](program &p) {
         // The operand is added as it is: 0x300 + 0x102 = 0x402, which is not even a multiple of
         // min_insn. The later advance_pc(1) is scaled and ends the sequence at 0x406.
         p.set_address(0x300).copy().fixed_advance_pc(0x102).advance_line(4).copy();
         p.advance_pc(1).end_sequence();
       },
       {{0x401, 1}, {0x402, 5}, {0x405, 5}, {0x406, 0}}},
      {"line moves back; column, statement and block flags make no rows",
       {},
       [](program &p) {
         p.set_address(0x100).advance_line(99).copy().set_column(7).op(6).op(7).advance_pc(4);
         p.advance_line(-58).copy().advance_pc(4).end_sequence();
       },
       {{0x100, 100}, {0x103, 100}, {0x104, 42}, {0x107, 42}}},
      {"rows of one address: the later one wins",
       {},
       [](program &p) {
         p.set_address(0x100).advance_line(4).copy().advance_line(2).copy().advance_pc(4);
         p.advance_line(1).copy().advance_pc(4).end_sequence();
       },
       {{0x100, 7}, {0x103, 7}, {0x104, 8}}},
      {"sequences in any order",
       {},
       [](program &p) {
         p.set_address(0x500).advance_line(49).copy().advance_pc(0x10).end_sequence();
         p.set_address(0x100).advance_line(9).copy().advance_pc(0x10).end_sequence();
       },
       {{0x108, 10}, {0x200, 0}, {0x508, 50}, {0x510, 0}}},
      {"vendor opcodes skip their operands",
       vendor,
       [](program &p) {
         // The operand 0x81 takes two bytes in this variable-length encoding. Skipping one byte
         // per operand would leave the reader in the middle of the operands.
         p.set_address(0x100).op(10).w.uleb(0x81).uleb(5);
         p.op(11).op(12).w.uleb(0x7f);
         p.op(13).copy().advance_pc(2).advance_line(1).copy().advance_pc(2).end_sequence();
       },
       {{0x100, 1}, {0x102, 2}}},
      {"opcode base 4: higher standard numbers are special opcodes",
       small_base,
       [](program &p) {
         // 25: adjusted 21, so the address moves by 1 and the line by -5 + 7.
         p.set_address(0x100).copy().op(25).advance_pc(1).end_sequence();
       },
       {{0x100, 1}, {0x101, 3}, {0x102, 0}}},
  };
  for (const row_case &c : cases) {
    SCOPED_TRACE(c.what);
    program p;
    c.code(p);
    dwarf_object object(one_unit(c.header, p));
    diagnostics_catcher catcher;
    for (auto [address, line] : c.lines) {
      SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << address);
      answer a = object.at(address);
      // A line of 0 in the table means the address must not be answered. The function stays null
      // in these cases because the unit has no function entries.
      EXPECT_EQ(a.ok, line != 0);
      EXPECT_EQ(a.line, line);
      EXPECT_EQ(a.file, line ? "/cd/a.c" : "<null>");
      EXPECT_EQ(a.function, "<null>");
    }
    EXPECT_EQ(catcher.all(), "");
  }
}

// The expected results also fix how a host prefix in the compilation directory is treated:
// "host.:/home/u" loses the part up to the colon, while "c:/w" and ":/w" are kept whole.
TEST(DwarfLineProgram, FileNamesAreJoinedWithTheirDirectory) {
  struct name_case {
    const char *file;
    unsigned dir;
    const char *comp_dir;
    const char *expected;
  };
  // A directory of the table that is not a full path lies in the
  // compilation directory.
  const name_case cases[] = {
      {"a.c", 1, "", "src/a.c"},
      {"a.c", 1, "/cd", "/cd/src/a.c"},
      {"a.c", 3, "/cd", "/abs/a.c"},
      {"/x/a.c", 1, "/cd", "/x/a.c"},
      {"\\x\\a.c", 1, "/cd", "\\x\\a.c"},
      {"C:\\w\\a.c", 0, "/cd", "C:\\w\\a.c"},
      {"a.c", 0, "/home/u", "/home/u/a.c"},
      {"a.c", 0, "host.:/home/u", "/home/u/a.c"},
      {"a.c", 0, "c:/w", "c:/w/a.c"},
      {"a.c", 0, ":/w", ":/w/a.c"},
      {"a.c", 0, "", "a.c"},  // an empty compilation directory is none
      {"a.c", 2, "/cd", "/cd/lib/a.c"},
      {"a.c", 7, "/cd", "a.c"},  // a directory that does not exist
  };
  for (const name_case &c : cases) {
    SCOPED_TRACE(c.expected);
    line_header h;
    // Directory numbers count from 1, so 1 is src, 2 is lib and 3 is /abs. The case with number 7
    // has no entry and yields the bare file name.
    h.dirs = {"src", "lib", "/abs"};
    h.files = {{c.file, c.dir}};
    program p;
    p.set_address(0x100).copy().advance_pc(4).end_sequence();
    dwarf_object object(one_unit(h, p, 0, 0x10000, {}, c.comp_dir));
    answer a = object.at(0x100);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.file, c.expected);
  }
}

TEST(DwarfLineProgram, DefinedFilesAndFileSwitches) {
  line_header h;
  h.dirs = {"src"};
  h.files = {{"a.c", 1}, {"b.h", 0}};
  program p;
  // The header has files 1 and 2, so the file defined here becomes number 3 and lies in directory
  // 1, src. Switching to number 9 afterwards names no file, which gives the "<unknown>" answer at
  // 0x10c.
  p.set_address(0x100).copy().set_file(2).advance_pc(4).copy().define_file("gen.c", 1);
  p.set_file(3).advance_pc(4).copy().set_file(9).advance_pc(4).copy();
  // A name long enough to need two bytes for the opcode's length.
  const std::string long_name = std::string(150, 'n') + ".c";
  // This definition gets number 4: the failed switch to 9 did not use up a number.
  p.define_file(long_name, 1).set_file(4).advance_pc(4).copy().advance_pc(4).end_sequence();
  dwarf_object object(one_unit(h, p));
  diagnostics_catcher catcher;
  kob_set_error(KOB_ERR_NONE);
  expect_answers(object, {
                             {0x100, true, "/cd/src/a.c", "<null>", 1},
                             {0x104, true, "/cd/b.h", "<null>", 1},
                             {0x108, true, "/cd/src/gen.c", "<null>", 1},
                             {0x10c, true, "<unknown>", "<null>", 1},
                             {0x110, true, "/cd/src/" + long_name, "<null>", 1},
                         });
  // The bad file number is reported once, when the program runs, and sets
  // no error code.
  EXPECT_EQ(catcher.all(), "Dwarf Error: mangled line number section (bad file number).\n");
  EXPECT_EQ(kob_get_error(), KOB_ERR_NONE);
}

// ---- functions -------------------------------------------------------------

program rows_every_16(uint32_t from, uint32_t to, unsigned first_line) {
  program p;
  p.set_address(from).advance_line(int32_t(first_line) - 1).copy();
  for (uint32_t a = from + 16; a < to; a += 16) p.advance_pc(16).advance_line(1).copy();
  // The sequence ends 16 bytes after the last row. That is exactly `to` when the span is a
  // multiple of 16; otherwise it would run past it.
  p.advance_pc(16).end_sequence();
  return p;
}

TEST(DwarfFunctions, TheSmallestContainingRangeWins) {
  // Lines 1.. at 0x000, 0x010, ... up to 0x400.
  program p = rows_every_16(0, 0x400, 1);
  byte_writer ranges;
  // Base selection, then [0x3010, 0x3020) and the end of the list.
  ranges.u32(0xffffffff).u32(0x3000).u32(0x10).u32(0x20).u32(0).u32(0);
  // The second list starts after six 4-byte words, at offset 24.
  const uint32_t split_list = uint32_t(ranges.size());
  // No base is selected in this list, so its offsets count from the unit's low address, here 0,
  // and can be read as addresses.
  ranges.u32(0x1000).u32(0x1100).u32(0x2000).u32(0x2010).u32(0).u32(0);
  section_list sections = one_unit({}, p, 0, 0x10000, [&](die_writer &d) {
    d.fn("outer", 0x100, 0x140, true).fn("inner", 0x104, 0x114).end();
    // Both functions have the same range, so size cannot decide between them. The table expects
    // the later one, "second".
    d.fn("first", 0x200, 0x210).fn("second", 0x200, 0x210);
    d.w.uleb(AB_FN_RANGES).str("listed").u32(0);
    // Listed after the function whose single range is 0x80 long; its own
    // range holding the address is only 0x10 long, its first one 0x100.
    d.fn("wide", 0x2000, 0x2080);
    d.w.uleb(AB_FN_RANGES).str("split").u32(split_list);
    // With both names present, the linkage name is the one the lookup must return, not "plain".
    d.w.uleb(AB_FN_LINKAGE).str("plain").str("_Z6mangledv").u32(0x300).u32(0x310);
    d.w.uleb(AB_FN_INDIRECT).uleb(FORM_string).str("indirect").u32(0x320).u32(0x330);
  });
  sections.push_back({".debug_ranges", ranges.bytes});
  dwarf_object object(sections);
  diagnostics_catcher catcher;
  expect_answers(object,
                 {
                     {0x108, true, "/cd/a.c", "inner", 18},  // inner starts after the row at 0x100
                     {0x120, true, "/cd/a.c", "outer", 19},
                     {0x13c, true, "/cd/a.c", "outer", 20},
                     {0x208, true, "/cd/a.c", "second", 33},
                     {0x2008, true, "/cd/a.c", "split", 64},
                     {0x2040, true, "/cd/a.c", "wide", 64},
                     {0x1050, true, "/cd/a.c", "split", 64},
                     {0x3018, true, "/cd/a.c", "listed", 64},
                     {0x3020, false, "<null>", "<null>", 0},
                     {0x304, true, "/cd/a.c", "_Z6mangledv", 49},
                     {0x324, true, "/cd/a.c", "indirect", 51},
                 });
  EXPECT_EQ(catcher.all(), "");
}

TEST(DwarfFunctions, LinesNearAFunction) {
  // Rows (0x100, 5), (0x110, 9) and the end at 0x120.
  program p;
  p.set_address(0x100).advance_line(4).copy().advance_pc(0x10).advance_line(4).copy();
  p.advance_pc(0x10).end_sequence();
  section_list sections = one_unit({}, p, 0, 0x10000, [](die_writer &d) {
    d.fn("starts_between_rows", 0x108, 0x110);
    d.fn("below_the_rows", 0x80, 0x90);
    d.fn("above_the_rows", 0x400, 0x410);
  });
  dwarf_object object(sections);
  // The unit's range reaches 0x10000 and so includes 0x300, but that address has neither a row nor
  // a function. Lying inside a unit is not enough for an answer.
  expect_answers(object, {
                             {0x104, true, "/cd/a.c", "<null>", 5},
                             // From the function's start the row after it
                             // gives the line.
                             {0x10a, true, "/cd/a.c", "starts_between_rows", 9},
                             {0x108, true, "/cd/a.c", "starts_between_rows", 9},
                             // Without a row of its own a function takes the
                             // lowest row, or the highest when it lies above.
                             {0x84, true, "/cd/a.c", "below_the_rows", 5},
                             {0x404, true, "/cd/a.c", "above_the_rows", 9},
                             {0x300, false, "<null>", "<null>", 0},
                         });
}

TEST(DwarfFunctions, InlinedSubroutinesNameTheirCallers) {
  program p = rows_every_16(0x100, 0x200, 10);
  section_list sections = one_unit({}, p, 0, 0x10000, [](die_writer &d) {
    // Each offset is taken before its entry is written. Taken afterwards, it would name the
    // following entry.
    uint32_t leaf = d.offset();
    d.abstract("leaf");
    uint32_t declared = d.offset();
    d.abstract("helper");
    uint32_t spec = d.offset();
    // This entry has no name, only a reference to "helper". The inlined copy refers to this entry,
    // so finding its name takes two steps: origin to specification to declaration.
    d.w.uleb(AB_SPEC).u32(declared);
    d.fn("outer", 0x100, 0x200, true);
    d.inlined(spec, 0x140, 0x180, 1, 42, true);
    d.inlined(leaf, 0x150, 0x160, 1, 43);
    // The first end() closes helper's children and the second closes outer's. The unit's own list
    // is closed by one_unit().
    d.end().end();
  });
  dwarf_object object(sections);
  answer a = object.at(0x154);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.function, "leaf");
  EXPECT_EQ(a.line, 15u);
  answer c;
  // Each call moves one level outward. The function is the enclosing one, but the line is the call
  // line stored in the inner entry: 43 comes from leaf's entry and 42 from helper's. "outer" is
  // not inlined, so the chain stops after it.
  ASSERT_TRUE(object.caller(&c));
  EXPECT_EQ(c.file, "/cd/a.c");
  EXPECT_EQ(c.function, "helper");  // named through its specification
  EXPECT_EQ(c.line, 43u);
  ASSERT_TRUE(object.caller(&c));
  EXPECT_EQ(c.function, "outer");
  EXPECT_EQ(c.line, 42u);
  EXPECT_FALSE(object.caller(&c));

  // Every lookup starts a new chain.
  EXPECT_EQ(object.at(0x144).function, "helper");
  ASSERT_TRUE(object.caller(&c));
  EXPECT_EQ(c.function, "outer");
  EXPECT_EQ(object.at(0x110).function, "outer");
  // The address belongs directly to "outer", so there is no caller, and nothing may be left over
  // from the chain of the earlier lookup.
  EXPECT_FALSE(object.caller(&c));
  EXPECT_EQ(object.at(0x154).function, "leaf");
  ASSERT_TRUE(object.caller(&c));
  EXPECT_EQ(c.function, "helper");
  // A neighbour in the same row and function starts the chain anew too.
  EXPECT_EQ(object.at(0x158).function, "leaf");
  ASSERT_TRUE(object.caller(&c));
  EXPECT_EQ(c.function, "helper");
  EXPECT_FALSE(object.at(0x9000).ok);
  // A failed lookup ends the chain too, although the one before it had callers left to report.
  EXPECT_FALSE(object.caller(&c));
}

TEST(DwarfFunctions, ChildlessEntriesAndBlocksKeepTheNesting) {
  // Functions inside lexical blocks and after variables with location
  // blocks; the nesting decides who calls whom.
  program p = rows_every_16(0x100, 0x200, 1);
  section_list sections = one_unit({}, p, 0, 0x10000, [](die_writer &d) {
    uint32_t inl = d.offset();
    d.abstract("inl");
    d.fn("outer", 0x100, 0x200, true);
    // The block is three bytes long and its last byte is 0. A reader that did not skip it by its
    // length would take that byte for the end of outer's children and lose the nesting.
    d.w.uleb(AB_VARIABLE).str("v").u8(3).u8(0x91).u8(0x7c).u8(0);
    // A lexical block adds a level of nesting but is not a function, so the caller of "inl" must
    // be "outer", with nothing in between.
    d.w.uleb(AB_BLOCK).u32(0x120).u32(0x180);
    d.inlined(inl, 0x130, 0x140, 1, 7);
    d.end();  // block
    d.end();  // outer
    d.fn("next", 0x200, 0x210);
  });
  dwarf_object object(sections);
  EXPECT_EQ(object.at(0x134).function, "inl");
  answer c;
  ASSERT_TRUE(object.caller(&c));
  EXPECT_EQ(c.function, "outer");
  EXPECT_EQ(c.line, 7u);
  EXPECT_EQ(object.at(0x204).function, "next");
}

TEST(DwarfFunctions, NamesFromTheStringSection) {
  program p = rows_every_16(0x100, 0x200, 1);
  byte_writer str;
  // The empty string takes one byte at offset 0, so "from_strp" starts at offset 1.
  str.str("").str("from_strp");
  section_list sections = one_unit({}, p, 0, 0x10000, [](die_writer &d) {
    d.w.uleb(AB_FN_STRP).u32(1).u32(0x100).u32(0x110);
    d.w.uleb(AB_FN_STRP).u32(0).u32(0x110).u32(0x120);  // the empty string: no name
  });
  sections.push_back({".debug_str", str.bytes});
  dwarf_object object(sections);
  EXPECT_EQ(object.at(0x104).function, "from_strp");
  // A function without a name does not spoil the lookup: the row at 0x110 still gives the file and
  // the line.
  answer a = object.at(0x114);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.function, "<null>");
}

// ---- units -----------------------------------------------------------------

TEST(DwarfUnits, NoDebugInfoAnswersFalseEveryTime) {
  program p = rows_every_16(0x100, 0x200, 1);
  section_list sections = one_unit({}, p);
  // The first element is .debug_info, by the order in which one_unit() lists the sections.
  sections.erase(sections.begin());
  dwarf_object object(sections);
  // Repeating the lookup matters because a state exists even after the first failure. The later
  // rounds go through that state and must fail in the same way.
  for (int i = 0; i < 3; i++) {
    answer a = object.at(0x100);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.file, "<null>");
    EXPECT_EQ(a.function, "<null>");
    EXPECT_EQ(a.line, 0u);
    EXPECT_NE(object.state(), nullptr);
  }
}

// Units with their line programs one after the other in .debug_line.
struct units_writer {
  // The two sections grow together, and each unit finds its line program by the offset it had when
  // it was added. Bytes put into `line` before an add() call are allowed for, since the offset is
  // the current size.
  byte_writer info, line;
  void add(const std::string &name, uint32_t low, uint32_t high, const program &p,
           std::function<void(die_writer &)> children = {}, unsigned version = 2,
           unsigned address_size = 4, uint32_t stmt_list = UINT32_MAX) {
    die_writer d;
    // The size is read before this unit's program is appended, so it is where that program will
    // start. Any value other than UINT32_MAX replaces it, which lets a test point the unit at a
    // place where there is no program.
    d.cu(name, stmt_list == UINT32_MAX ? uint32_t(line.size()) : stmt_list, low, high, "/cd");
    if (children) children(d);
    d.end();
    line_header h;
    // The only file in the table has the unit's own name, so the file in an answer shows which
    // unit it came from.
    h.files = {{name, 0}};
    line.raw(line_section(h, p.w.bytes));
    // The abbreviation offset is 0 for each unit, as they share one table. Units with an odd
    // version or address size still have a correct length, so the reader can step over them.
    info.raw(unit(d.w.bytes, version, 0, address_size));
  }
  section_list sections() const {
    return {{".debug_info", info.bytes},
            {".debug_abbrev", standard_abbrevs()},
            {".debug_line", line.bytes}};
  }
};

TEST(DwarfUnits, UnsupportedUnitsAreReportedAndSkipped) {
  units_writer u;
  // The rejected units come before the good one in the section, so the lookup for good.c has to
  // pass all three, reporting each on the way.
  u.add("v6.c", 0x000, 0x100, rows_every_16(0x000, 0x100, 1), {}, 6);
  u.add("wide.c", 0x100, 0x200, rows_every_16(0x100, 0x200, 1), {}, 2, 8);
  u.add("odd.c", 0x200, 0x300, rows_every_16(0x200, 0x300, 1), {}, 2, 3);
  u.add("good.c", 0x300, 0x400, rows_every_16(0x300, 0x400, 1));
  dwarf_object object(u.sections());
  diagnostics_catcher catcher;
  kob_set_error(KOB_ERR_NONE);
  answer a = object.at(0x310);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.file, "/cd/good.c");
  EXPECT_EQ(a.line, 2u);
  EXPECT_EQ(catcher.all(),
            "Dwarf Error: found dwarf version '6', this reader only handles version 2, 3, 4 and 5 "
            "information.\n"
            "Dwarf Error: found address size '8', this reader can not handle sizes greater than "
            "'4'.\n"
            "Dwarf Error: found address size '3', this reader can only handle address sizes '2', "
            "'4' and '8'.\n");
  // The error code set for a rejected unit remains, even though the lookup itself succeeded. A
  // caller must judge success by the return value, not by the error code.
  EXPECT_EQ(kob_get_error(), KOB_ERR_BAD_VALUE);
  catcher.clear();
  EXPECT_FALSE(object.at(0x010).ok);  // units are read once: no new messages
  EXPECT_EQ(catcher.all(), "");
}

TEST(DwarfUnits, ManyUnitsAnsweredInAnyOrder) {
  units_writer u;
  const int count = 300;
  for (int i = 0; i < count; i++) {
    // The units lie side by side without gaps, 0x100 bytes each, with one function covering only
    // 0x20 to 0x40 of each unit.
    uint32_t low = uint32_t(i) * 0x100;
    u.add("u" + std::to_string(i) + ".c", low, low + 0x100, rows_every_16(low, low + 0x100, 1),
          [&](die_writer &d) { d.fn("f" + std::to_string(i), low + 0x20, low + 0x40); });
  }
  dwarf_object object(u.sections());
  std::vector<kob_vma> addresses;
  // Steps of 0x18 land in turn on the first byte of a row and on its middle: 0x00, 0x18, 0x30,
  // 0x48.
  for (kob_vma a = 0; a < count * 0x100; a += 0x18) addresses.push_back(a);
  // The seed is fixed so that a failure comes back with the same order of lookups.
  std::mt19937 random(9);
  std::shuffle(addresses.begin(), addresses.end(), random);
  for (kob_vma a : addresses) {
    SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << a);
    answer x = object.at(a);
    unsigned i = a / 0x100;
    ASSERT_TRUE(x.ok);
    EXPECT_EQ(x.file, "/cd/u" + std::to_string(i) + ".c");
    EXPECT_EQ(x.line, (a % 0x100) / 16 + 1);
    bool in_function = a % 0x100 >= 0x20 && a % 0x100 < 0x40;
    EXPECT_EQ(x.function, in_function ? "f" + std::to_string(i) : "<null>");
  }
  EXPECT_FALSE(object.at(count * 0x100).ok);
}

TEST(DwarfUnits, LaterUnitsWinOnceRead) {
  // Units are read only as far as needed: the unit read later answers for
  // the addresses it shares with an earlier one.
  units_writer u;
  u.add("first.c", 0x100, 0x300, rows_every_16(0x100, 0x300, 1));
  u.add("second.c", 0x200, 0x280, rows_every_16(0x200, 0x280, 100));
  dwarf_object object(u.sections());
  EXPECT_EQ(object.at(0x150).file, "/cd/first.c");
  EXPECT_EQ(object.at(0x250).file, "/cd/first.c");  // second.c is not read yet
  EXPECT_FALSE(object.at(0x400).ok);                // reads everything
  EXPECT_EQ(object.at(0x250).file, "/cd/second.c");
  EXPECT_EQ(object.at(0x250).line, 105u);
  // This address is past the end of second.c, so the earlier unit still answers for it.
  EXPECT_EQ(object.at(0x290).file, "/cd/first.c");
}

TEST(DwarfUnits, AFailedUnitGivesWayToTheNext) {
  // bad.c is read (and indexed) before its line program turns out to be
  // missing; good.c, after it in the file, covers the same addresses.
  units_writer u;
  u.add("a.c", 0x100, 0x200, rows_every_16(0x100, 0x200, 1));
  // The last argument replaces the line offset with 0x7f000000, which is 2130706432, far past the
  // end of the section. The unit's header and entries stay well formed, so the fault shows only
  // when the lines are needed.
  u.add("bad.c", 0x300, 0x400, rows_every_16(0x300, 0x400, 1), {}, 2, 4, 0x7f000000);
  u.add("d.c", 0x500, 0x600, rows_every_16(0x500, 0x600, 1));
  u.add("good.c", 0x300, 0x400, rows_every_16(0x300, 0x400, 50));
  dwarf_object object(u.sections());
  diagnostics_catcher catcher;
  EXPECT_EQ(object.at(0x150).file, "/cd/a.c");
  EXPECT_EQ(object.at(0x550).file, "/cd/d.c");  // reads bad.c on the way
  EXPECT_EQ(object.at(0x160).file, "/cd/a.c");
  // Reading bad.c for its address range gives no message, since its line program has not been
  // asked for yet.
  EXPECT_EQ(catcher.all(), "");
  EXPECT_FALSE(object.at(0x350).ok);  // bad.c answers, and fails
  EXPECT_EQ(catcher.all(),
            "Dwarf Error: Line offset (2130706432) greater than or equal to .debug_line size "
            "(" +
                std::to_string(u.line.size()) + ").\n");
  answer a = object.at(0x350);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.file, "/cd/good.c");
  EXPECT_EQ(a.line, 55u);
  EXPECT_EQ(object.at(0x364).line, 56u);
  // The units around the failed one must keep answering as before.
  EXPECT_EQ(object.at(0x164).file, "/cd/a.c");
  EXPECT_EQ(object.at(0x5f0).file, "/cd/d.c");
}

TEST(DwarfUnits, LargeUnitAnswersQuickly) {
  // One lookup per instruction over many functions and rows must not walk
  // the rows or the functions: twice the functions and lookups, about
  // twice the work.
  EXPECT_TRUE(work_grows_at_most(2.5, 1000, [](unsigned functions) {
    // Each function covers 0x20 bytes and therefore two rows. For 1000 functions that makes 2000
    // rows, and the lookups two bytes apart come to 16000.
    program p = rows_every_16(0, functions * 0x20, 1);
    die_writer d;
    d.cu("big.c", 0, 0, functions * 0x20, "/cd");
    for (uint32_t f = 0; f < functions; f++) d.fn("f" + std::to_string(f), f * 0x20, f * 0x20 + 0x20);
    d.end();
    line_header h;
    h.files = {{"big.c", 0}};
    dwarf_object object({{".debug_info", unit(d.w.bytes)},
                         {".debug_abbrev", standard_abbrevs()},
                         {".debug_line", line_section(h, p.w.bytes)}});
    for (kob_vma a = 0; a < functions * 0x20; a += 2) {
      answer x = object.at(a);
      // These checks leave only the lambda when they fail, not the test, but the failure is still
      // recorded.
      ASSERT_TRUE(x.ok);
      ASSERT_EQ(x.line, a / 16 + 1);
      ASSERT_EQ(x.function, "f" + std::to_string(a / 0x20));
    }
  }));
}

TEST(DwarfUnits, UnitWithoutAddressRangeUsesItsSequences) {
  line_header h;
  program p = rows_every_16(0x100, 0x140, 3);
  die_writer d;
  // This kind of unit entry has neither addresses nor a compilation directory, which is why the
  // expected file below is the bare "a.c".
  d.w.uleb(AB_CU_NO_PC).str("a.c").u32(0);
  d.end();
  dwarf_object object({{".debug_info", unit(d.w.bytes)},
                       {".debug_abbrev", standard_abbrevs()},
                       {".debug_line", line_section(h, p.w.bytes)}});
  // The address lies outside the rows, so the answer is false, but to find that out the line
  // program had to be decoded. The next lookup relies on this step.
  EXPECT_FALSE(object.at(0x500).ok);
  // The sequences decoded on the first lookup now place the unit.
  answer a = object.at(0x124);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.line, 5u);
  EXPECT_EQ(a.file, "a.c");
}

TEST(DwarfUnits, UnitRangesFromTheRangeList) {
  byte_writer ranges;
  // The first pair applies without a base, giving 0x100 to 0x110. The next pair selects base
  // 0x800, so 0x0 to 0x10 becomes 0x800 to 0x810. A pair that starts with 0 does not end the list;
  // only two zeros do.
  ranges.u32(0x100).u32(0x110).u32(0xffffffff).u32(0x800).u32(0x0).u32(0x10).u32(0).u32(0);
  program p;
  p.row(0x100, 4).row(0x800, 8).advance_pc(0x10).end_sequence();
  die_writer d;
  d.w.uleb(AB_CU_RANGES).str("a.c").u32(0).u32(0);
  d.end();
  dwarf_object object({{".debug_info", unit(d.w.bytes)},
                       {".debug_abbrev", standard_abbrevs()},
                       {".debug_line", line_section({}, p.w.bytes)},
                       {".debug_ranges", ranges.bytes}});
  EXPECT_EQ(object.at(0x104).line, 4u);
  EXPECT_EQ(object.at(0x808).line, 8u);
}

TEST(DwarfUnits, SixtyFourBitLengthsAndLinkOnceSections) {
  // A unit with the 64-bit length escape (8-byte abbreviation offset and
  // string offsets) in .debug_info, then one in a link-once section.
  byte_writer str;
  str.str("").str("sixty_four");
  die_writer d;
  d.cu("a.c", 0, 0x100, 0x200, "/cd");
  // The first child: a function named through an 8-byte string offset.
  d.w.uleb(AB_FN_STRP).u64(1).u32(0x100).u32(0x110);
  d.end();
  byte_writer wide;
  // The length covers the 2-byte version, the 8-byte abbreviation offset, the address size and the
  // body. The escape word and the 8-byte length itself are not counted.
  wide.u32(0xffffffff).u64(2 + 8 + 1 + d.w.size()).u16(2).u64(0).u8(4).raw(d.w.bytes);

  units_writer more;
  // The program for a.c must go in first, since that unit has line offset 0. The add() call after
  // it then takes the current size as the offset for b.c.
  more.line.raw(line_section({}, rows_every_16(0x100, 0x200, 1).w.bytes));
  more.add("b.c", 0x400, 0x500, rows_every_16(0x400, 0x500, 1));
  dwarf_object object({{".debug_info", wide.bytes},
                       {".debug_abbrev", standard_abbrevs()},
                       {".debug_line", more.line.bytes},
                       {".debug_str", str.bytes},
                       {".zeb.linkonce.wi.b", more.info.bytes}});
  answer a = object.at(0x104);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.function, "sixty_four");
  EXPECT_EQ(a.file, "/cd/a.c");
  EXPECT_EQ(object.at(0x414).file, "/cd/b.c");
  EXPECT_EQ(object.at(0x414).line, 2u);
}

// ---- bad input -------------------------------------------------------------

struct bad_case {
  // One way to damage good_sections(). `spoil` changes the sections in place, and `message` is
  // compared as a prefix, so it may stop before a size that depends on the contents.
  const char *what;
  std::function<void(section_list &)> spoil;
  const char *message;  // the diagnostics expected, "" for none
  bool answers;         // whether 0x104 still finds its line
};

// The cases below edit these bytes by position, so a change to this unit or to the default line
// header has to be carried over to the offsets after it and to the plain indexes in the cases.
section_list good_sections() {
  program p = rows_every_16(0x100, 0x200, 1);
  section_list s = one_unit({}, p, 0x100, 0x200, [](die_writer &d) {
    d.fn("f", 0x100, 0x140);
    // The variable must remain the last child. Some cases count backwards from the end of the
    // section to reach its location block.
    d.w.uleb(AB_VARIABLE).str("v").u8(2).u8(0x91).u8(0x7c);
  });
  return s;
}

// An unknown name throws, so a misspelt section fails the test instead of leaving the data
// undamaged. Use the reference before adding or dropping sections, as the list may move its
// elements then.
std::vector<uint8_t> &section(section_list &s, const std::string &name) {
  for (auto &[n, bytes] : s)
    if (n == name) return bytes;
  throw std::runtime_error("no section " + name);
}

void drop(section_list &s, const std::string &name) {
  for (auto i = s.begin(); i != s.end(); ++i)
    if (i->first == name) {
      s.erase(i);
      // Erasing ends the use of the iterator, so the function returns at once. A name that is not
      // in the list changes nothing.
      return;
    }
}

// Offsets inside good_sections().
constexpr size_t CU_STMT = 11 + 1 + 4;                  // after the abbreviation number and "a.c"
// 16 + 4 + 8 + 4 = 32: the byte with the abbreviation number of function "f". The stmt_list before
// it takes bytes 16 to 19.
constexpr size_t CU_FIRST_CHILD = CU_STMT + 4 + 8 + 4;  // after stmt_list, pcs and "/cd"
// The parts are the total length, version, header length, five parameter bytes, nine opcode
// counts, the end of the empty directory table, the file entry ("a.c" with its NUL and three
// numbers) and the end of the file table, 33 in all.
constexpr size_t LINE_PROGRAM = 4 + 2 + 4 + 5 + 9 + 1 + 7 + 1;  // header of one file "a.c"

TEST(DwarfBadInput, DiagnosticsOrNoLinesNeverACrash) {
  // Numbers are stored high byte first, which explains the single-byte edits: 0x40 at byte 8 makes
  // the abbreviation offset in bytes 6 to 9 0x4000, or 16384, and 0x10 at CU_STMT + 2 makes the
  // line offset 0x1000, or 4096. The program begins with an extended opcode, so LINE_PROGRAM + 1
  // is its length and + 2 the opcode itself.
  const std::vector<bad_case> cases = {
      {"line program length past its section",
       [](section_list &s) { section(s, ".debug_line")[2] = 0x7f; }, "", true},
      {"line program cut inside a sequence",
       [](section_list &s) { section(s, ".debug_line").resize(LINE_PROGRAM + 12); },
       "Dwarf Error: mangled line number section.\n", false},
      {"line program cut inside an operand",
       [](section_list &s) { section(s, ".debug_line").resize(LINE_PROGRAM + 4); },
       "Dwarf Error: mangled line number section.\n", false},
      {"line header cut short", [](section_list &s) { section(s, ".debug_line").resize(12); },
       "Dwarf Error: mangled line number section.\n", false},
      {"unknown extended opcode",
       [](section_list &s) { section(s, ".debug_line")[LINE_PROGRAM + 2] = 0x80; },
       "Dwarf Error: mangled line number section.\n", false},
      {"standard opcode lengths that disagree with the standard",
       [](section_list &s) {
         // The counts start at 15, after 10 bytes of lengths and version and 5 parameter bytes.
         // The lookup must still succeed, so these opcodes have to be decoded by their standard
         // operands and not by the counts given here.
         auto &line = section(s, ".debug_line");
         line[15] = 3;  // DW_LNS_copy
         line[16] = 0;  // DW_LNS_advance_pc
       },
       "", true},
      {"extended opcode with a wrong length byte",
       [](section_list &s) { section(s, ".debug_line")[LINE_PROGRAM + 1] = 0x7f; }, "", true},
      {"line range 0", [](section_list &s) { section(s, ".debug_line")[13] = 0; },
       "Dwarf Error: mangled line number section.\n", false},
      {"file table without its end",
       [](section_list &s) { section(s, ".debug_line").resize(LINE_PROGRAM - 3); },
       "Dwarf Error: mangled line number section.\n", false},
      {"line offset past .debug_line",
       [](section_list &s) { section(s, ".debug_info")[CU_STMT + 2] = 0x10; },
       "Dwarf Error: Line offset (4096) greater than or equal to .debug_line size (", false},
      {"no .debug_line", [](section_list &s) { drop(s, ".debug_line"); },
       "Dwarf Error: Can't find .debug_line section.\n", false},
      {"no .debug_abbrev", [](section_list &s) { drop(s, ".debug_abbrev"); },
       "Dwarf Error: Can't find .debug_abbrev section.\n", false},
      {"abbreviation offset past .debug_abbrev",
       [](section_list &s) { section(s, ".debug_info")[8] = 0x40; },
       "Dwarf Error: Abbrev offset (16384) greater than or equal to .debug_abbrev size (", false},
      {"first entry with abbreviation 0",
       [](section_list &s) { section(s, ".debug_info")[11] = 0; },
       "Dwarf Error: Bad abbrev number: 0.\n", false},
      {"first entry with an abbreviation that does not exist",
       [](section_list &s) { section(s, ".debug_info")[11] = 99; },
       "Dwarf Error: Could not find abbrev number 99.\n", false},
      {"child entry with an abbreviation that does not exist",
       [](section_list &s) { section(s, ".debug_info")[CU_FIRST_CHILD] = 77; },
       "Dwarf Error: Could not find abbrev number 77.\n", false},
      {"unit length past .debug_info", [](section_list &s) { section(s, ".debug_info")[1] = 0x10; },
       "", true},
      {"unit cut inside its header", [](section_list &s) { section(s, ".debug_info").resize(8); },
       "", false},
      {"unit cut inside its first entry",
       [](section_list &s) { section(s, ".debug_info").resize(CU_STMT + 2); }, "", false},
      {"children cut short",
       [](section_list &s) {
         auto &info = section(s, ".debug_info");
         // Drops the end of the unit's children and both bytes of the variable's location block,
         // so its length byte of 2 is the last one. The entries before it must still be usable.
         info.resize(info.size() - 3);
       },
       "", true},
      {"location block longer than the unit",
       [](section_list &s) {
         auto &info = section(s, ".debug_info");
         // Counting from the end: the closing 0, the two block bytes, then the block's length.
         // Setting it to 0xff makes the block claim 255 bytes where three are left.
         info[info.size() - 4] = 0xff;
       },
       "", true},
      {"abbreviation table cut inside an entry",
       [](section_list &s) { section(s, ".debug_abbrev").resize(5); },
       "Dwarf Error: Could not find abbrev number 1.\n", false},
      {"unterminated string at the end of .debug_info",
       [](section_list &s) {
         auto &info = section(s, ".debug_info");
         // Keeps 14 bytes: the header, the abbreviation number and two characters of the name. The
         // section thus ends inside a string with no NUL to stop at.
         info.resize(CU_STMT - 2);
         info.back() = 'x';
       },
       "", false},
      {"unknown attribute form", [](section_list &s) { section(s, ".debug_abbrev")[4] = 0x50; },
       "Dwarf Error: Invalid or unhandled FORM value: 80.\n", false},
      {"string offset past .debug_str",
       [](section_list &s) {
         // A table of its own with a single childless entry whose name is a string offset. The
         // entry has no address range, so the unit can be placed only by its line sequences.
         byte_writer abbrev;
         abbrev.uleb(1).uleb(TAG_compile_unit).u8(0).uleb(AT_name).uleb(FORM_strp);
         abbrev.uleb(AT_stmt_list).uleb(FORM_data4).uleb(0).uleb(0).u8(0);
         section(s, ".debug_abbrev") = abbrev.bytes;
         byte_writer body;
         // The string offset is 999 in a section of 3 bytes. Only the name is lost: the line
         // offset after it is valid, and the line is still found.
         body.uleb(1).u32(999).u32(0);
         section(s, ".debug_info") = unit(body.bytes);
         s.push_back({".debug_str", {0, 'a', 0}});
       },
       "Dwarf Error: DW_FORM_strp offset (999) greater than or equal to .debug_str size (3).\n",
       true},
      {"string offset without .debug_str",
       [](section_list &s) {
         byte_writer abbrev;
         abbrev.uleb(1).uleb(TAG_compile_unit).u8(0).uleb(AT_name).uleb(FORM_strp);
         abbrev.uleb(AT_stmt_list).uleb(FORM_data4).uleb(0).uleb(0).u8(0);
         section(s, ".debug_abbrev") = abbrev.bytes;
         byte_writer body;
         body.uleb(1).u32(1).u32(0);
         section(s, ".debug_info") = unit(body.bytes);
       },
       "Dwarf Error: Can't find .debug_str section.\n", true},
      {"range list without .debug_ranges",
       [](section_list &s) {
         byte_writer body;
         // The list cannot be read, but the unit's line program is intact, so the address is still
         // answered. The last byte closes the unit's children.
         body.uleb(AB_CU_RANGES).str("a.c").u32(0).u32(0).u8(0);
         section(s, ".debug_info") = unit(body.bytes);
       },
       "Dwarf Error: Can't find .debug_ranges section.\n", true},
      {"range list offset past .debug_ranges",
       [](section_list &s) {
         byte_writer body;
         body.uleb(AB_CU_RANGES).str("a.c").u32(0).u32(64).u8(0);
         section(s, ".debug_info") = unit(body.bytes);
         // The section exists but is 8 bytes long, so offset 64 lies outside it. Unlike a missing
         // section, this is expected to pass without a message.
         s.push_back({".debug_ranges", std::vector<uint8_t>(8, 0)});
       },
       "", true},
      {"specification that names itself",
       [](section_list &s) {
         byte_writer body;
         body.uleb(AB_CU).str("a.c").u32(0).u32(0x100).u32(0x200).str("/cd");
         // The offset of the next entry, worked out by hand as in die_writer::offset(), before
         // that entry is written.
         uint32_t self = uint32_t(11 + body.size());
         body.uleb(AB_SPEC).u32(self);
         // The inlined entry refers to the specification, which refers to itself. Looking for the
         // name must give up after a while instead of following the reference for ever.
         body.uleb(AB_INLINED).u32(self).u32(0x100).u32(0x110).u8(1).u8(1).u8(0);
         section(s, ".debug_info") = unit(body.bytes);
       },
       "", true},
      {"origin past the unit",
       [](section_list &s) {
         byte_writer body;
         body.uleb(AB_CU).str("a.c").u32(0).u32(0x100).u32(0x200).str("/cd");
         // The origin lies far outside the unit, so the inlined function gets no name from it,
         // while the line at 0x104 must still be found.
         body.uleb(AB_INLINED).u32(0x7fffffff).u32(0x100).u32(0x110).u8(1).u8(1).u8(0);
         section(s, ".debug_info") = unit(body.bytes);
       },
       "", true},
  };
  for (const bad_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy, so damage does not add up.
    section_list s = good_sections();
    c.spoil(s);
    dwarf_object object(s);
    diagnostics_catcher catcher;
    answer a = object.at(0x104);
    EXPECT_EQ(a.ok, c.answers);
    if (c.answers) {
      EXPECT_EQ(a.line, 1u);
    }
    EXPECT_EQ(catcher.all().substr(0, strlen(c.message)), c.message);
    // An empty prefix matches any text, so the silent cases need this separate check that nothing
    // was reported.
    if (!*c.message) {
      EXPECT_EQ(catcher.all(), "");
    }
    // These answers are not checked. The lookups run after a possible failure, at addresses
    // inside, at the edges of and outside the unit, and only have to return.
    for (kob_vma address : {0x0u, 0x100u, 0x13cu, 0x1f0u, 0x200u, 0xffffffffu}) object.at(address);
    answer caller;
    object.caller(&caller);
  }
}

TEST(DwarfBadInput, SizesTheFileCannotHold) {
  // The sections come from the file; one claiming more bytes than the file
  // holds is not read, and no buffer is sized by its claim.
  section_list s = good_sections();
  scratch_dir dir;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<kob_file_pos, kob_size>> places;
  // Puts the contents one after the other into a single file and notes where each begins, in the
  // same order as `s`, so that both can be used with one index below.
  for (auto &[name, contents] : s) {
    places.push_back({kob_file_pos(bytes.size()), kob_size(contents.size())});
    bytes.insert(bytes.end(), contents.begin(), contents.end());
  }
  std::string path = dir.write("prog.o", bytes);
  // Each round makes one section claim too much. The extra last round, where `oversized` equals
  // the number of sections, changes none and shows that the file itself is good.
  for (size_t oversized = 0; oversized <= s.size(); oversized++) {
    SCOPED_TRACE(oversized);
    kob *handle = lookup_test::file_object(path.c_str());
    ASSERT_NE(handle, nullptr);
    kob_section *text = kob_make_section_with_flags(handle, ".text", SEC_CODE);
    for (size_t i = 0; i < s.size(); i++)
      lookup_test::file_section(handle, s[i].first.c_str(), places[i].first,
                                i == oversized ? kob_size(0xfffffff0) : places[i].second);
    diagnostics_catcher catcher;
    // A null state makes the lookup start from nothing in each round, so nothing read through the
    // previous handle is carried over.
    dwarf_state *state = nullptr;
    const char *file, *function;
    unsigned line;
    bool ok =
        kob_dwarf_lookup_line(handle, text, nullptr, 0x104, &file, &function, &line, 0, &state);
    // The unit needs all three sections, so any oversized one must make the lookup fail.
    EXPECT_EQ(ok, oversized == s.size());
    if (ok) {
      EXPECT_STREQ(function, "f");
      EXPECT_EQ(line, 1u);
    }
    kob_close(handle);
  }
}

TEST(DwarfBadInput, RandomDamageStaysInBounds) {
  // Bytes of a unit with functions, inlining, ranges and strings are
  // changed or cut at random; run under the sanitizers this catches reads
  // outside the sections and endless loops in every reader.
  program p = rows_every_16(0x100, 0x200, 1);
  // Adds a second sequence, outside the unit's own range of 0x100 to 0x200, whose file is defined
  // by the program itself. It gives the damage more kinds of opcodes to hit.
  p.define_file("x.c", 0).set_address(0x300).set_file(2).copy().advance_pc(4).end_sequence();
  byte_writer ranges;
  // Base 0x100 turns the pair into 0x110 to 0x120, the range of "listed". The lookup of 0x118
  // below goes there.
  ranges.u32(0xffffffff).u32(0x100).u32(0x10).u32(0x20).u32(0).u32(0);
  byte_writer str;
  str.str("").str("named");
  section_list base = one_unit({}, p, 0x100, 0x200, [](die_writer &d) {
    uint32_t leaf = d.offset();
    d.abstract("leaf");
    d.fn("outer", 0x100, 0x200, true);
    d.inlined(leaf, 0x140, 0x180, 1, 42, true).inlined(leaf, 0x150, 0x160, 2, 43).end();
    d.w.uleb(AB_FN_RANGES).str("listed").u32(0);
    d.w.uleb(AB_FN_STRP).u32(1).u32(0x180).u32(0x190);
    // The block is declared with children, so the zero after its bounds closes an empty list.
    d.w.uleb(AB_BLOCK).u32(0x190).u32(0x1a0).u8(0);
    d.end();
  });
  base.push_back({".debug_ranges", ranges.bytes});
  base.push_back({".debug_str", str.bytes});
  // The fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 random(77);
  // Collects the many messages the damage causes. They are not checked, since only bounds and
  // termination matter here.
  diagnostics_catcher catcher;
  for (int round = 0; round < 1500; round++) {
    section_list s = base;
    int damage = 1 + int(random() % 4);
    for (int i = 0; i < damage; i++) {
      auto &bytes = s[random() % s.size()].second;
      // An earlier cut in the same round may have emptied this section, and taking a remainder by
      // its size of 0 would be undefined.
      if (bytes.empty()) continue;
      switch (random() % 4) {
        case 0:
          // The new size is smaller than the old one and may be 0, so a section can also become
          // empty.
          bytes.resize(random() % bytes.size());
          break;
        case 1:
          bytes[random() % bytes.size()] = uint8_t(random());
          break;
        default:
          // Half of the draws, 2 and 3, end up here and flip a single bit. Such small changes
          // leave most of the structure readable, so the damage is met deeper in the reader.
          bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
          break;
      }
    }
    dwarf_object object(s);
    for (kob_vma address : {0x104u, 0x154u, 0x300u, 0x118u, 0x0u, 0x184u}) {
      object.at(address);
      answer caller;
      // The call in the condition does the work, so the body is empty. The undamaged data gives at
      // most two callers; the limit of 4 keeps the test from running on if damaged nesting
      // produced a longer chain.
      for (int depth = 0; depth < 4 && object.caller(&caller); depth++) {
      }
    }
  }
}

}  // namespace
