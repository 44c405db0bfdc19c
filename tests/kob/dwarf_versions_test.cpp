// The DWARF lookup on units and line programs of versions 2 to 5, written
// byte by byte: line programs per version and the rows they make, unit
// headers per version with the forms of version 5, range lists of version
// 5, names through declarations and origins, and hostile version 5 tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/kob/dwarf_test_util.h"

namespace {

using lookup_test::byte_writer;
using lookup_test::diagnostics_catcher;
using namespace dwarf_test;

enum : unsigned {
  TAG_compile_unit = 0x11,
  TAG_inlined_subroutine = 0x1d,
  TAG_partial_unit = 0x3c,
  TAG_subprogram = 0x2e,
  AT_name = 0x03,
  AT_stmt_list = 0x10,
  AT_low_pc = 0x11,
  AT_high_pc = 0x12,
  AT_comp_dir = 0x1b,
  AT_abstract_origin = 0x31,
  AT_decl_file = 0x3a,
  AT_external = 0x3f,
  AT_frame_base = 0x40,
  AT_specification = 0x47,
  AT_ranges = 0x55,
  AT_call_file = 0x58,
  AT_call_line = 0x59,
  AT_linkage_name = 0x6e,
  AT_str_offsets_base = 0x72,
  AT_addr_base = 0x73,
  AT_rnglists_base = 0x74,
  FORM_addr = 0x01,
  FORM_data2 = 0x05,
  FORM_data4 = 0x06,
  FORM_string = 0x08,
  FORM_data1 = 0x0b,
  FORM_strp = 0x0e,
  FORM_udata = 0x0f,
  FORM_ref_addr = 0x10,
  FORM_ref4 = 0x13,
  FORM_sec_offset = 0x17,
  FORM_exprloc = 0x18,
  FORM_flag_present = 0x19,
  FORM_strx = 0x1a,
  FORM_addrx = 0x1b,
  FORM_data16 = 0x1e,
  FORM_line_strp = 0x1f,
  FORM_implicit_const = 0x21,
  FORM_rnglistx = 0x23,
  FORM_strx1 = 0x25,
  FORM_strx2 = 0x26,
  FORM_strx3 = 0x27,
  FORM_strx4 = 0x28,
  FORM_addrx1 = 0x29,
  FORM_addrx2 = 0x2a,
  FORM_addrx3 = 0x2b,
  FORM_addrx4 = 0x2c,
  LNCT_path = 1,
  LNCT_directory_index = 2,
  LNCT_MD5 = 5,
};

using attributes = std::vector<std::pair<unsigned, unsigned>>;

struct abbrev_writer {
  byte_writer w;
  // An implicit constant is given as a third member of its pair's form:
  // add_implicit() writes it.
  abbrev_writer &add(unsigned number, unsigned tag, bool children, const attributes &attrs) {
    w.uleb(number).uleb(tag).u8(children);
    for (auto [name, form] : attrs) w.uleb(name).uleb(form);
    w.uleb(0).uleb(0);
    return *this;
  }
  abbrev_writer &add_implicit(unsigned number, unsigned tag, const attributes &attrs,
                              unsigned implicit_name, int32_t value) {
    w.uleb(number).uleb(tag).u8(0);
    for (auto [name, form] : attrs) w.uleb(name).uleb(form);
    w.uleb(implicit_name).uleb(FORM_implicit_const).sleb(value);
    w.uleb(0).uleb(0);
    return *this;
  }
  std::vector<uint8_t> done() {
    w.u8(0);
    return w.bytes;
  }
};

// The header of a unit of `version` around `body`: 32-bit or 64-bit DWARF,
// the unit type of version 5.  Entry offsets count from the header's start.
std::vector<uint8_t> unit_of(unsigned version, const std::vector<uint8_t> &body, bool wide = false,
                             unsigned unit_type = 1, unsigned address_size = 4) {
  byte_writer fields;
  fields.u16(version);
  auto offset = [&](uint64_t v) { wide ? fields.u64(v) : fields.u32(uint32_t(v)); };
  if (version >= 5) {
    fields.u8(unit_type).u8(address_size);
    offset(0);
  } else {
    offset(0);
    fields.u8(address_size);
  }
  fields.raw(body);
  byte_writer w;
  if (wide)
    w.u32(0xffffffffu).u64(fields.size());
  else
    w.u32(uint32_t(fields.size()));
  return w.raw(fields.bytes).bytes;
}

// The size of a unit header, where its first entry starts.
uint32_t header_size(unsigned version, bool wide = false) {
  return (wide ? 12 + 8 : 4 + 4) + 2 + 1 + (version >= 5 ? 1 : 0);
}

// A line program of `version` (2 to 5), with the standard opcode lengths
// for opcode base 13.  `tables` are the directory and file tables as the
// version writes them (built by the callers below).
struct line_format {
  unsigned version = 2;
  bool wide = false;
  unsigned min_insn = 1;
  unsigned max_ops = 1;
  std::vector<uint8_t> tables;
};

std::vector<uint8_t> line_program(const line_format &f, const program &code) {
  byte_writer header;  // from min_insn to the end of the tables
  header.u8(f.min_insn);
  if (f.version >= 4) header.u8(f.max_ops);
  header.u8(1).u8(uint8_t(-5)).u8(14).u8(13);
  for (unsigned length : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) header.u8(length);
  header.raw(f.tables);
  byte_writer fields;
  fields.u16(f.version);
  if (f.version >= 5) fields.u8(4).u8(0);
  f.wide ? fields.u64(header.size()) : fields.u32(uint32_t(header.size()));
  fields.raw(header.bytes).raw(code.w.bytes);
  byte_writer w;
  if (f.wide)
    w.u32(0xffffffffu).u64(fields.size());
  else
    w.u32(uint32_t(fields.size()));
  return w.raw(fields.bytes).bytes;
}

// Version 2 to 4 tables: directories, then files (name, directory index).
std::vector<uint8_t> old_tables(const std::vector<std::string> &dirs,
                                const std::vector<std::pair<std::string, unsigned>> &files) {
  byte_writer w;
  for (const std::string &d : dirs) w.str(d);
  w.u8(0);
  for (const auto &[name, dir] : files) w.str(name).uleb(dir).uleb(0).uleb(0);
  w.u8(0);
  return w.bytes;
}

// Version 5 tables with paths in place (DW_FORM_string) and directory
// indices by DW_FORM_udata.
std::vector<uint8_t> new_tables(const std::vector<std::string> &dirs,
                                const std::vector<std::pair<std::string, unsigned>> &files) {
  byte_writer w;
  w.u8(1).uleb(LNCT_path).uleb(FORM_string).uleb(uint32_t(dirs.size()));
  for (const std::string &d : dirs) w.str(d);
  w.u8(2).uleb(LNCT_path).uleb(FORM_string).uleb(LNCT_directory_index).uleb(FORM_udata);
  w.uleb(uint32_t(files.size()));
  for (const auto &[name, dir] : files) w.str(name).uleb(dir);
  return w.bytes;
}

// The same files in each version: a.c in the compilation directory "/cd"
// and b.h in its folder "inc", numbered 1 and 2; version 5 also has entry
// 0, the unit's own file.
line_format format_of(unsigned version, bool wide = false) {
  line_format f;
  f.version = version;
  f.wide = wide;
  f.tables = version >= 5 ? new_tables({"/cd", "inc"}, {{"a.c", 0}, {"a.c", 0}, {"b.h", 1}})
                          : old_tables({"inc"}, {{"a.c", 0}, {"b.h", 1}});
  return f;
}

// A unit of `version` named a.c in "/cd" covering [0, 0x10000) with the
// line program at offset 0, plus `children`.
section_list unit_with_lines(unsigned version, const std::vector<uint8_t> &lines,
                             const std::vector<uint8_t> &children = {}, bool wide = false) {
  abbrev_writer a;
  a.add(1, TAG_compile_unit, true,
        {{AT_name, FORM_string},
         {AT_comp_dir, FORM_string},
         {AT_stmt_list, wide ? FORM_sec_offset : FORM_data4},
         {AT_low_pc, FORM_addr},
         {AT_high_pc, FORM_addr}});
  a.add(2, TAG_subprogram, false,
        {{AT_name, FORM_string}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}});
  byte_writer body;
  body.uleb(1).str("a.c").str("/cd");
  wide ? body.u64(0) : body.u32(0);
  body.u32(0).u32(0x10000).raw(children).u8(0);
  return {{".debug_info", unit_of(version, body.bytes, wide)},
          {".debug_abbrev", a.done()},
          {".debug_line", lines}};
}

struct row_expectation {
  kob_vma address;
  std::string file;
  unsigned line;
};

void expect_rows(dwarf_object &object, const std::vector<row_expectation> &rows) {
  for (const row_expectation &e : rows) {
    SCOPED_TRACE("address " + std::to_string(e.address));
    answer a = object.at(e.address);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.file, e.file);
    EXPECT_EQ(a.line, e.line);
  }
}

// ---- line programs ---------------------------------------------------------

TEST(DwarfVersions, OneLineProgramInEveryVersion) {
  // The same opcodes make the same rows in each version and format: file
  // switches, special opcodes, the opcodes 10 to 12 of version 3 (which
  // make no rows), and a discriminator.
  program p;
  p.set_address(0x100).copy();                          // 0x100 line 1 a.c
  p.op(13 + 14 * 2 + 5);                                // +2, line +0: 0x102 line 1
  p.advance_line(9).op(10).op(11).op(12).w.uleb(3);     // prologue end, epilogue, isa 3
  p.copy();                                             // 0x102 line 10
  p.set_file(2).advance_pc(6).copy();                   // 0x108 line 10 b.h
  p.w.u8(0).u8(2).u8(4).u8(7);                          // discriminator 7
  p.set_file(1).advance_line(-5).const_add_pc().copy();  // 0x108 + 17: line 5 a.c
  p.advance_pc(3).end_sequence();
  for (unsigned version : {2, 3, 4, 5}) {
    for (bool wide : {false, true}) {
      SCOPED_TRACE("version " + std::to_string(version) + (wide ? " 64-bit" : ""));
      diagnostics_catcher catcher;
      dwarf_object object(unit_with_lines(version, line_program(format_of(version, wide), p), {},
                                          wide));
      expect_rows(object, {{0x100, "/cd/a.c", 1},
                           {0x101, "/cd/a.c", 1},
                           {0x102, "/cd/a.c", 10},
                           {0x107, "/cd/a.c", 10},
                           {0x108, "/cd/inc/b.h", 10},
                           {0x119, "/cd/a.c", 5},
                           {0x11b, "/cd/a.c", 5}});
      EXPECT_FALSE(object.at(0x11c).ok);
      EXPECT_EQ(catcher.all(), "");
    }
  }
}

TEST(DwarfVersions, OperationsPerInstructionOfVersion4) {
  // With 4 operations per 16-byte instruction an advance counts operations:
  // the address moves by whole instructions and the operation index keeps
  // the rest, and setting the address clears it.
  struct ops_case {
    unsigned max_ops;
    std::vector<row_expectation> rows;
  };
  program p;
  p.set_address(0x100).copy();  // op 0 of 0x100, line 1
  p.advance_line(1).advance_pc(3).copy();  // op 3: still 0x100, line 2
  p.advance_line(1).op(13 + 14 * 2 + 5);  // +2 ops, line +0: op 1 of 0x110, line 3
  p.advance_line(1).advance_pc(7).copy();    // op 8 of 0x110 = op 0 of 0x130, line 4
  p.set_address(0x200).advance_line(1).advance_pc(1).copy();  // op 1 of 0x200, line 5
  p.advance_pc(4).end_sequence();
  const ops_case cases[] = {
      {4, {{0x100, "/cd/a.c", 2}, {0x110, "/cd/a.c", 3}, {0x12f, "/cd/a.c", 3},
           {0x130, "/cd/a.c", 4}, {0x200, "/cd/a.c", 5}, {0x20f, "/cd/a.c", 5}}},
      // One operation per instruction: every advance moves the address.
      {1, {{0x100, "/cd/a.c", 1}, {0x130, "/cd/a.c", 2}, {0x150, "/cd/a.c", 3},
           {0x1c0, "/cd/a.c", 4}, {0x210, "/cd/a.c", 5}}},
      // 0 is taken for 1.
      {0, {{0x100, "/cd/a.c", 1}, {0x130, "/cd/a.c", 2}, {0x210, "/cd/a.c", 5}}},
  };
  for (const ops_case &c : cases) {
    SCOPED_TRACE("max_ops " + std::to_string(c.max_ops));
    line_format f = format_of(4);
    f.min_insn = 16;
    f.max_ops = c.max_ops;
    dwarf_object object(unit_with_lines(4, line_program(f, p)));
    expect_rows(object, c.rows);
  }
}

// Version 5 strings: .debug_str, .debug_line_str and a string offsets table
// (header of 8 bytes, then 4-byte offsets).
struct v5_strings {
  byte_writer str, line_str, offsets;
  std::vector<uint32_t> table;
  uint32_t strp(const std::string &s) {
    uint32_t at = uint32_t(str.size());
    str.str(s);
    return at;
  }
  uint32_t line_strp(const std::string &s) {
    uint32_t at = uint32_t(line_str.size());
    line_str.str(s);
    return at;
  }
  uint32_t strx(const std::string &s) {
    table.push_back(strp(s));
    return uint32_t(table.size() - 1);
  }
  std::vector<uint8_t> offsets_section() const {
    byte_writer w;
    w.u32(uint32_t(4 + 4 * table.size())).u16(5).u16(0);
    for (uint32_t t : table) w.u32(t);
    return w.bytes;
  }
};

TEST(DwarfVersions, EntryFormatsOfVersion5) {
  // Paths by every string form, directory indices by data1 and udata, an
  // MD5 column and a content type of a vendor are read; file 0 is the
  // unit's own file, and "inc" lies in directory 0.
  v5_strings s;
  byte_writer t;
  t.u8(1).uleb(LNCT_path).uleb(FORM_line_strp).uleb(2);
  t.u32(s.line_strp("/cd")).u32(s.line_strp("inc"));
  t.u8(4);
  t.uleb(LNCT_path).uleb(FORM_strx1);
  t.uleb(LNCT_directory_index).uleb(FORM_data1);
  t.uleb(LNCT_MD5).uleb(FORM_data16);
  t.uleb(0x2001).uleb(FORM_string);  // the source text, which LLVM may add
  t.uleb(3);
  const uint32_t md5[4] = {0x01234567, 0x89abcdef, 0, 0};
  for (auto [name, dir] : {std::pair<const char *, unsigned>{"main.c", 0}, {"b.h", 1}, {"c.h", 1}}) {
    t.u8(s.strx(name)).u8(dir);
    for (uint32_t m : md5) t.u32(m);
    t.str("int x;");
  }
  line_format f;
  f.version = 5;
  f.tables = t.bytes;
  program p;
  p.set_address(0x100).copy().set_file(0).advance_pc(4).copy().set_file(2).advance_pc(4).copy();
  p.advance_pc(4).end_sequence();
  // The unit names its string offsets table.
  abbrev_writer a;
  a.add(1, TAG_compile_unit, true,
        {{AT_name, FORM_strx1},
         {AT_stmt_list, FORM_sec_offset},
         {AT_comp_dir, FORM_line_strp},
         {AT_low_pc, FORM_addr},
         {AT_high_pc, FORM_data4},
         {AT_str_offsets_base, FORM_sec_offset}});
  byte_writer body;
  const uint32_t name = s.strx("main.c"), dir = s.line_strp("/cd");
  body.uleb(1).u8(name).u32(0).u32(dir).u32(0x100).u32(0x100).u32(8).u8(0);
  dwarf_object object({{".debug_info", unit_of(5, body.bytes)},
                       {".debug_abbrev", a.done()},
                       {".debug_line", line_program(f, p)},
                       {".debug_str", s.str.bytes},
                       {".debug_line_str", s.line_str.bytes},
                       {".debug_str_offsets", s.offsets_section()}});
  diagnostics_catcher catcher;
  expect_rows(object, {{0x100, "/cd/inc/b.h", 1}, {0x104, "/cd/main.c", 1},
                       {0x108, "/cd/inc/c.h", 1}});
  EXPECT_FALSE(object.at(0x200).ok);  // high_pc is a length: [0x100, 0x200)
  EXPECT_EQ(catcher.all(), "");
}

// ---- unit headers ----------------------------------------------------------

TEST(DwarfVersions, UnitHeadersOfEveryVersion) {
  // A unit of each version and format with one function: the version 5
  // header puts the unit type and address size first; types, skeletons and
  // split units are passed over without a word, and the next unit answers.
  struct header_case {
    const char *name;
    unsigned version;
    bool wide;
    unsigned unit_type;
  };
  const header_case cases[] = {
      {"version 2", 2, false, 1},          {"version 3", 3, false, 1},
      {"version 4", 4, false, 1},          {"version 5", 5, false, 1},
      {"64-bit version 3", 3, true, 1},    {"64-bit version 4", 4, true, 1},
      {"64-bit version 5", 5, true, 1},    {"partial unit", 5, false, 3},
      {"type unit", 5, false, 2},          {"skeleton unit", 5, false, 4},
      {"split compile unit", 5, false, 5}, {"split type unit", 5, false, 6},
  };
  for (const header_case &c : cases) {
    SCOPED_TRACE(c.name);
    program p = program().row(0x100, 7);
    p.advance_pc(0x10).end_sequence();
    byte_writer fn;
    fn.uleb(2).str("f").u32(0x100).u32(0x110);
    section_list s = unit_with_lines(c.version, line_program(format_of(c.version, c.wide), p),
                                     fn.bytes, c.wide);
    if (c.unit_type != 1) {
      // The first unit is of this type; a version 2 unit follows it.
      std::vector<uint8_t> info = s[0].second;
      info[c.wide ? 14 : 6] = uint8_t(c.unit_type);
      section_list second = unit_with_lines(2, line_program(format_of(2), p), fn.bytes);
      info.insert(info.end(), second[0].second.begin(), second[0].second.end());
      // The second unit is named b.c.
      info[info.size() - second[0].second.size() + 12] = 'b';
      s[0].second = info;
    }
    diagnostics_catcher catcher;
    dwarf_object object(s);
    answer a = object.at(0x104);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.function, "f");
    EXPECT_EQ(a.line, 7u);
    EXPECT_EQ(catcher.all(), "");
  }
}

TEST(DwarfVersions, FormsOfVersion5) {
  // Names by each strx form, addresses by each addrx form, high_pc as a
  // length, the bases named after the attributes that use them, and
  // attributes of forms a lookup passes over (flag_present, exprloc,
  // data16, implicit_const).
  v5_strings s;
  byte_writer addr;
  addr.u32(4 + 4 * 6).u16(5).u8(4).u8(0);
  for (uint32_t a : {0x1000u, 0x1100u, 0x1200u, 0x1300u, 0x1400u, 0x1500u}) addr.u32(a);
  abbrev_writer a;
  a.add(1, TAG_compile_unit, true,
        {{AT_name, FORM_strx},
         {AT_stmt_list, FORM_sec_offset},
         {AT_low_pc, FORM_addrx},
         {AT_high_pc, FORM_data2},
         {AT_str_offsets_base, FORM_sec_offset},
         {AT_addr_base, FORM_sec_offset}});
  const unsigned strx[] = {FORM_strx1, FORM_strx2, FORM_strx3, FORM_strx4};
  const unsigned addrx[] = {FORM_addrx1, FORM_addrx2, FORM_addrx3, FORM_addrx4};
  for (unsigned i = 0; i < 4; i++)
    a.add(2 + i, TAG_subprogram, false,
          {{AT_external, FORM_flag_present},
           {AT_low_pc, addrx[i]},
           {AT_high_pc, FORM_data4},
           {AT_frame_base, FORM_exprloc},
           {0x2101, FORM_data16},
           {AT_name, strx[i]}});
  a.add_implicit(6, TAG_subprogram, {{AT_name, FORM_strx}, {AT_low_pc, FORM_addrx},
                                     {AT_high_pc, FORM_udata}},
                 AT_decl_file, 3);
  byte_writer body;
  body.uleb(1).uleb(s.strx("a.c")).u32(0).uleb(0).u16(0x600).u32(8).u32(8);
  const char *names[] = {"one", "two", "three", "four"};
  for (unsigned i = 0; i < 4; i++) {
    body.uleb(2 + i);
    const unsigned index = i + 1;  // address entries 1 to 4
    if (i == 0) body.u8(index);
    if (i == 1) body.u16(index);
    if (i == 2) body.u8(0).u8(0).u8(index);
    if (i == 3) body.u32(index);
    body.u32(0x80).uleb(2).u8(0x91).u8(0x08);
    for (int k = 0; k < 16; k++) body.u8(0xee);
    const uint32_t n = s.strx(names[i]);
    if (i == 0) body.u8(n);
    if (i == 1) body.u16(n);
    if (i == 2) body.u8(0).u8(0).u8(n);
    if (i == 3) body.u32(n);
  }
  body.uleb(6).uleb(s.strx("five")).uleb(5).uleb(0x40);
  body.u8(0);
  program p = program().row(0x1000, 1);
  p.advance_pc(0x600).end_sequence();
  dwarf_object object({{".debug_info", unit_of(5, body.bytes)},
                       {".debug_abbrev", a.done()},
                       {".debug_line", line_program(format_of(5), p)},
                       {".debug_str", s.str.bytes},
                       {".debug_str_offsets", s.offsets_section()},
                       {".debug_addr", addr.bytes}});
  diagnostics_catcher catcher;
  const std::pair<kob_vma, const char *> functions[] = {
      {0x1100, "one"}, {0x117f, "one"}, {0x1180, "<null>"}, {0x1200, "two"},
      {0x1300, "three"}, {0x1400, "four"}, {0x1500, "five"}, {0x153f, "five"}};
  for (auto [address, name] : functions) {
    answer x = object.at(address);
    EXPECT_TRUE(x.ok) << address;
    EXPECT_EQ(x.function, name) << address;
    EXPECT_EQ(x.file, "/cd/a.c") << address;
  }
  EXPECT_FALSE(object.at(0x1600).ok);  // the unit's length: [0x1000, 0x1600)
  EXPECT_EQ(catcher.all(), "");
}

TEST(DwarfVersions, RangeListsOfVersion5) {
  // A function whose ranges are a list of .debug_rnglists with every kind
  // of entry, and one whose list is named by its index in the unit's table.
  byte_writer addr;
  addr.u32(4 + 4 * 3).u16(5).u8(4).u8(0).u32(0x2000).u32(0x2100).u32(0x3000);
  byte_writer lists;
  lists.u32(0).u16(5).u8(4).u8(0).u32(1);  // the length is patched below
  const size_t offsets_at = lists.size();
  lists.u32(0);  // the offset of list 0, from the table's base
  const uint32_t every_kind = uint32_t(lists.size());
  lists.u8(4).uleb(0x10).uleb(0x20);    // offset_pair: [0x1010, 0x1020) from low_pc
  lists.u8(1).uleb(1);                  // base_addressx: 0x2100
  lists.u8(4).uleb(0).uleb(0x10);       // [0x2100, 0x2110)
  lists.u8(2).uleb(0).uleb(1);          // startx_endx: [0x2000, 0x2100)
  lists.u8(3).uleb(2).uleb(0x20);       // startx_length: [0x3000, 0x3020)
  lists.u8(5).u32(0x5000);              // base_address
  lists.u8(4).uleb(8).uleb(0x18);       // [0x5008, 0x5018)
  lists.u8(6).u32(0x6000).u32(0x6010);  // start_end
  lists.u8(7).u32(0x7000).uleb(0x30);   // start_length
  lists.u8(0);
  const uint32_t indexed = uint32_t(lists.size());
  lists.u8(6).u32(0x7010).u32(0x7020).u8(0);
  lists.put32(0, uint32_t(lists.size() - 4));
  lists.put32(offsets_at, indexed - 12);
  abbrev_writer a;
  a.add(1, TAG_compile_unit, true,
        {{AT_name, FORM_string},
         {AT_stmt_list, FORM_sec_offset},
         {AT_low_pc, FORM_addr},
         {AT_high_pc, FORM_data4},
         {AT_addr_base, FORM_sec_offset},
         {AT_rnglists_base, FORM_sec_offset}});
  a.add(2, TAG_subprogram, false, {{AT_name, FORM_string}, {AT_ranges, FORM_sec_offset}});
  a.add(3, TAG_subprogram, false, {{AT_name, FORM_string}, {AT_ranges, FORM_rnglistx}});
  byte_writer body;
  body.uleb(1).str("a.c").u32(0).u32(0x1000).u32(0x7000).u32(8).u32(12);
  body.uleb(2).str("g").u32(every_kind);
  body.uleb(3).str("h").uleb(0).u8(0);
  program p = program().row(0x1000, 3);
  p.advance_pc(0x7000).end_sequence();
  dwarf_object object({{".debug_info", unit_of(5, body.bytes)},
                       {".debug_abbrev", a.done()},
                       {".debug_line", line_program(format_of(5), p)},
                       {".debug_addr", addr.bytes},
                       {".debug_rnglists", lists.bytes}});
  diagnostics_catcher catcher;
  const std::pair<kob_vma, const char *> cases[] = {
      {0x1010, "g"},      {0x101f, "g"},      {0x1020, "<null>"}, {0x2000, "g"},
      {0x20ff, "g"},      {0x2100, "g"},      {0x210f, "g"},      {0x2110, "<null>"},
      {0x3000, "g"},      {0x301f, "g"},      {0x3020, "<null>"}, {0x5000, "<null>"},
      {0x5008, "g"},      {0x5018, "<null>"}, {0x6000, "g"},      {0x6010, "<null>"},
      {0x7000, "g"},      {0x7010, "h"},      {0x701f, "h"},      {0x7020, "g"},
      {0x702f, "g"},      {0x7030, "<null>"},
  };
  for (auto [address, name] : cases) {
    answer x = object.at(address);
    EXPECT_TRUE(x.ok) << address;
    EXPECT_EQ(x.function, name) << address;
  }
  EXPECT_EQ(catcher.all(), "");
}

TEST(DwarfVersions, NamesThroughDeclarationsAndOrigins) {
  // A function defined outside its class takes the linkage name of its
  // declaration, an inlined copy that of its origin; a reference by
  // DW_FORM_ref_addr counts from the start of the section (here a unit of
  // version 2 comes first).  In version 5 a call file counts from 0.
  for (unsigned version : {3, 4, 5}) {
    SCOPED_TRACE("version " + std::to_string(version));
    abbrev_writer a;
    a.add(1, TAG_compile_unit, true,
          {{AT_name, FORM_string}, {AT_comp_dir, FORM_string}, {AT_stmt_list, FORM_sec_offset},
           {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}});
    a.add(2, TAG_subprogram, false, {{AT_linkage_name, FORM_string}, {AT_name, FORM_string}});
    a.add(3, TAG_subprogram, true,
          {{AT_specification, FORM_ref4}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}});
    a.add(4, TAG_inlined_subroutine, false,
          {{AT_abstract_origin, FORM_ref_addr}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4},
           {AT_call_file, FORM_data1}, {AT_call_line, FORM_data1}});
    byte_writer first_body;
    first_body.uleb(1).str("z.c").str("/cd").u32(0).u32(0x8000).u32(0x8010).u8(0);
    const std::vector<uint8_t> first = unit_of(2, first_body.bytes);

    const uint32_t start = header_size(version);
    byte_writer body;
    // The unit covers [0x100, 0x200): high_pc is a length from version 4
    // on, an address before.
    body.uleb(1).str("a.c").str("/cd").u32(0).u32(0x100).u32(version >= 4 ? 0x100 : 0x200);
    const uint32_t declaration = start + uint32_t(body.size());
    body.uleb(2).str("_ZN1k3putEv").str("put");
    const uint32_t origin = start + uint32_t(body.size());
    body.uleb(2).str("_ZNK1k5spaceEv").str("space");
    body.uleb(3).u32(declaration).u32(0x100).u32(version >= 4 ? 0x40 : 0x140);
    body.uleb(4).u32(uint32_t(first.size()) + origin).u32(0x110);
    body.u32(version >= 4 ? 0x8 : 0x118).u8(2).u8(42);
    body.u8(0).u8(0);
    byte_writer info;
    info.raw(first).raw(unit_of(version, body.bytes));

    program p = program().row(0x100, 5);
    p.advance_pc(0x100).end_sequence();
    dwarf_object object({{".debug_info", info.bytes},
                         {".debug_abbrev", a.done()},
                         {".debug_line", line_program(format_of(version), p)}});
    diagnostics_catcher catcher;
    answer outer = object.at(0x108);
    EXPECT_TRUE(outer.ok);
    EXPECT_EQ(outer.function, "_ZN1k3putEv");
    answer inner = object.at(0x114);
    EXPECT_EQ(inner.function, "_ZNK1k5spaceEv");
    answer caller;
    ASSERT_TRUE(object.caller(&caller));
    EXPECT_EQ(caller.function, "_ZN1k3putEv");
    EXPECT_EQ(caller.file, "/cd/inc/b.h");
    EXPECT_EQ(caller.line, 42u);
    EXPECT_FALSE(object.caller(&caller));
    EXPECT_EQ(object.at(0x140).function, "<null>");
    EXPECT_EQ(catcher.all(), "");
  }
}

// ---- hostile tables of version 5 ------------------------------------------

// A good version 5 unit with the knobs the hostile cases turn: a unit
// named by index, with its low_pc by index, covering [0x1000, 0x1010) with
// one function whose range list is named by index.
struct v5_unit {
  unsigned unit_version = 5, unit_type = 1, line_version = 5;
  uint32_t str_offsets_base = 8, addr_base = 8, rnglists_base = 12;
  unsigned name_index = 0, function_index = 1, low_index = 0, list_index = 0;
  uint32_t comp_dir_offset = 0;
  unsigned list_kind = 6;  // DW_RLE_start_end
  std::vector<uint8_t> dir_format = {1, LNCT_path, FORM_line_strp};
  uint32_t dir_count = 1;
  std::vector<uint8_t> file_format = {2, LNCT_path, FORM_line_strp, LNCT_directory_index,
                                      FORM_udata};
  uint32_t file_count = 2;
  std::vector<std::string> dropped;
  bool wide_length_past_end = false;

  section_list sections() const {
    byte_writer str, offsets, addr, line_str, lists;
    str.str("a.c").str("f");
    offsets.u32(12).u16(5).u16(0).u32(0).u32(4);
    addr.u32(12).u16(5).u8(4).u8(0).u32(0x1000).u32(0x1000);
    line_str.str("/cd").str("a.c");
    lists.u32(0).u16(5).u8(4).u8(0).u32(1).u32(4);
    lists.u8(list_kind).u32(0x1000).u32(0x1010).u8(0);
    lists.put32(0, uint32_t(lists.size() - 4));
    abbrev_writer a;
    a.add(1, TAG_compile_unit, true,
          {{AT_name, FORM_strx1},
           {AT_stmt_list, FORM_sec_offset},
           {AT_comp_dir, FORM_line_strp},
           {AT_low_pc, FORM_addrx},
           {AT_high_pc, FORM_data4},
           {AT_str_offsets_base, FORM_sec_offset},
           {AT_addr_base, FORM_sec_offset},
           {AT_rnglists_base, FORM_sec_offset}});
    a.add(2, TAG_subprogram, false, {{AT_name, FORM_strx1}, {AT_ranges, FORM_rnglistx}});
    byte_writer body;
    body.uleb(1).u8(name_index).u32(0).u32(comp_dir_offset).uleb(low_index).u32(0x10);
    body.u32(str_offsets_base).u32(addr_base).u32(rnglists_base);
    body.uleb(2).u8(function_index).uleb(list_index).u8(0);
    std::vector<uint8_t> info = unit_of(unit_version, body.bytes, false, unit_type);
    if (wide_length_past_end) {
      byte_writer w;
      w.u32(0xffffffffu).u64(0x7fffffffffffffffull).raw(
          std::vector<uint8_t>(info.begin() + 4, info.end()));
      info = w.bytes;
    }
    byte_writer t;
    t.raw(dir_format).uleb(dir_count).u32(0);
    t.raw(file_format).uleb(file_count);
    for (uint32_t n = 0; n < std::min<uint32_t>(file_count, 2); n++) t.u32(4).uleb(0);
    line_format f;
    f.version = line_version;
    f.tables = t.bytes;
    program p = program().row(0x1000, 4);
    p.advance_pc(0x10).end_sequence();
    std::vector<uint8_t> line = line_program(f, p);
    if (line_version != 5) line[5] = uint8_t(line_version);
    section_list all = {{".debug_info", info},
                        {".debug_abbrev", a.done()},
                        {".debug_line", line},
                        {".debug_str", str.bytes},
                        {".debug_str_offsets", offsets.bytes},
                        {".debug_addr", addr.bytes},
                        {".debug_line_str", line_str.bytes},
                        {".debug_rnglists", lists.bytes}};
    section_list kept;
    for (auto &section : all)
      if (std::find(dropped.begin(), dropped.end(), section.first) == dropped.end())
        kept.push_back(section);
    return kept;
  }
};

TEST(DwarfVersions, HostileTablesOfVersion5) {
  // Bases past their sections, indices past their tables, entry formats
  // that repeat a content type or have no bytes, counts that claim more
  // than the header holds, lengths past the section: each gives a "Dwarf
  // Error:" message or no line information, and nothing is read outside
  // the sections (the sanitizers watch) or set aside for a count.
  struct hostile_case {
    const char *name;
    void (*damage)(v5_unit &);
    const char *message;  // a message among those given ("": none; null: any)
    bool answers;
    const char *function;
  };
  const hostile_case cases[] = {
      {"the good unit", [](v5_unit &) {}, "", true, "f"},
      {"string offsets base past its section", [](v5_unit &u) { u.str_offsets_base = 0x1000; },
       "Dwarf Error: string offset entry (4096) greater than or equal to .debug_str_offsets size "
       "(16).",
       true, "<null>"},
      {"string index past its table", [](v5_unit &u) { u.function_index = 9; },
       "Dwarf Error: string offset entry (44) greater than or equal to .debug_str_offsets size "
       "(16).",
       true, "<null>"},
      {"address base past its section", [](v5_unit &u) { u.addr_base = 0x100; },
       "Dwarf Error: address entry (256) greater than or equal to .debug_addr size (16).", false,
       "<null>"},
      {"address index past its table", [](v5_unit &u) { u.low_index = 7; },
       "Dwarf Error: address entry (36) greater than or equal to .debug_addr size (16).", false,
       "<null>"},
      {"range list index past its table", [](v5_unit &u) { u.list_index = 5; },
       "Dwarf Error: range list offset entry (32) greater than or equal to .debug_rnglists size "
       "(26).",
       true, "<null>"},
      {"range list base past its section", [](v5_unit &u) { u.rnglists_base = 0xfffffff0; },
       "Dwarf Error: range list offset entry (4294967280) greater than or equal to "
       ".debug_rnglists size (26).",
       true, "<null>"},
      {"unknown range list entry", [](v5_unit &u) { u.list_kind = 9; },
       "Dwarf Error: found range list entry kind '9', which this reader does not know.", true,
       "<null>"},
      {"no string offsets", [](v5_unit &u) { u.dropped = {".debug_str_offsets"}; },
       "Dwarf Error: Can't find .debug_str_offsets section.", true, "<null>"},
      {"no address table", [](v5_unit &u) { u.dropped = {".debug_addr"}; },
       "Dwarf Error: Can't find .debug_addr section.", false, "<null>"},
      {"no line strings", [](v5_unit &u) { u.dropped = {".debug_line_str"}; },
       "Dwarf Error: Can't find .debug_line_str section.", true, "f"},
      {"no range lists", [](v5_unit &u) { u.dropped = {".debug_rnglists"}; },
       "Dwarf Error: Can't find .debug_rnglists section.", true, "<null>"},
      {"line string offset past its section", [](v5_unit &u) { u.comp_dir_offset = 0x999; },
       "Dwarf Error: DW_FORM_line_strp offset (2457) greater than or equal to .debug_line_str "
       "size (8).",
       true, "f"},
      {"a content type given twice",
       [](v5_unit &u) { u.dir_format = {2, LNCT_path, FORM_line_strp, LNCT_path, FORM_line_strp}; },
       "Dwarf Error: mangled line number section.", false, "<null>"},
      {"an entry format of an unknown form",
       [](v5_unit &u) { u.dir_format = {1, LNCT_path, 0x50}; },
       "Dwarf Error: Invalid or unhandled FORM value: 80.", false, "<null>"},
      {"more directories than the header holds", [](v5_unit &u) { u.dir_count = 1000; },
       "Dwarf Error: mangled line number section.", false, "<null>"},
      {"a huge count of entries of no bytes",
       [](v5_unit &u) {
         u.file_format = {0};
         u.file_count = 0x0fffffff;
       },
       "Dwarf Error: mangled line number section.", false, "<null>"},
      {"a line table of version 6", [](v5_unit &u) { u.line_version = 6; },
       "Dwarf Error: found line table version '6', this reader only handles version 2, 3, 4 and 5 "
       "line tables.",
       false, "<null>"},
      {"a unit of version 1", [](v5_unit &u) { u.unit_version = 1; },
       "Dwarf Error: found dwarf version '1', this reader only handles version 2, 3, 4 and 5 "
       "information.",
       false, "<null>"},
      {"an unknown unit type", [](v5_unit &u) { u.unit_type = 9; },
       "Dwarf Error: found unit type '9', this reader only handles compile and partial units.",
       false, "<null>"},
      {"a 64-bit unit length past the section", [](v5_unit &u) { u.wide_length_past_end = true; },
       nullptr, false, "<null>"},
  };
  for (const hostile_case &c : cases) {
    SCOPED_TRACE(c.name);
    v5_unit u;
    c.damage(u);
    diagnostics_catcher catcher;
    dwarf_object object(u.sections());
    answer a = object.at(0x1004);
    EXPECT_EQ(a.ok, c.answers);
    EXPECT_EQ(a.function, c.function);
    if (c.answers) {
      EXPECT_EQ(a.line, 4u);
    }
    if (c.message && !*c.message) {
      EXPECT_EQ(catcher.all(), "");
    } else if (c.message) {
      EXPECT_NE(catcher.all().find(std::string(c.message) + "\n"), std::string::npos)
          << catcher.all();
    }
    // Asked again, the damaged unit answers the same, with no new work.
    answer again = object.at(0x1004);
    EXPECT_EQ(again.ok, a.ok);
    EXPECT_EQ(again.function, a.function);
  }
}

}  // namespace
