// Writing DWARF 2 debugging sections in the tests: the numbers of the tags,
// attributes and forms they use, abbreviation tables and unit headers.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/common/byte_writer.h"

namespace dwarf_writer {

enum : unsigned {
  TAG_lexical_block = 0x0b,
  TAG_compile_unit = 0x11,
  TAG_inlined_subroutine = 0x1d,
  TAG_subprogram = 0x2e,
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
  FORM_block4 = 0x04,
  FORM_data4 = 0x06,
  FORM_string = 0x08,
  FORM_block1 = 0x0a,
  FORM_data1 = 0x0b,
  FORM_flag = 0x0c,
  FORM_strp = 0x0e,
  FORM_udata = 0x0f,
  FORM_ref4 = 0x13,
  FORM_indirect = 0x16,
};

// An abbreviation table: add() one declaration after another, then done().
struct abbrev_writer {
  byte_writer w;
  abbrev_writer &add(unsigned number, unsigned tag, bool children,
                     const std::vector<std::pair<unsigned, unsigned>> &attributes) {
    w.uleb(number).uleb(tag).u8(children);
    for (auto [name, form] : attributes) w.uleb(name).uleb(form);
    w.uleb(0).uleb(0);
    return *this;
  }
  std::vector<uint8_t> done() {
    w.u8(0);
    return w.bytes;
  }
};

// A unit header (length, version, abbreviation offset, address size)
// around `body`, the entries of the unit.
inline std::vector<uint8_t> unit(const std::vector<uint8_t> &body, unsigned version = 2,
                                 uint32_t abbrev_offset = 0, unsigned address_size = 4) {
  byte_writer w;
  w.u32(uint32_t(7 + body.size())).u16(version).u32(abbrev_offset).u8(address_size).raw(body);
  return w.bytes;
}

}  // namespace dwarf_writer
