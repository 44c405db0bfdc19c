// Helpers of the DWARF lookup tests: line-program opcodes written byte by
// byte, and a handle with a code section and debugging sections whose
// lookups answer records that print well.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kob/dwarf.h"
#include "tests/common/test_util.h"
#include "tests/kob/lookup_test_util.h"

namespace dwarf_test {

using lookup_test::byte_writer;

// Line-program opcodes.
struct program {
  byte_writer w;
  program &set_address(uint32_t a) {
    w.u8(0).u8(5).u8(2).u32(a);
    return *this;
  }
  program &end_sequence() {
    w.u8(0).u8(1).u8(1);
    return *this;
  }
  program &define_file(const std::string &name, unsigned dir) {
    w.u8(0).uleb(uint32_t(name.size() + 5)).u8(3).str(name).uleb(dir).uleb(0).uleb(0);
    return *this;
  }
  program &copy() { return op(1); }
  program &advance_pc(uint32_t n) {
    w.u8(2).uleb(n);
    return *this;
  }
  program &advance_line(int32_t n) {
    w.u8(3).sleb(n);
    return *this;
  }
  program &set_file(uint32_t n) {
    w.u8(4).uleb(n);
    return *this;
  }
  program &set_column(uint32_t n) {
    w.u8(5).uleb(n);
    return *this;
  }
  program &const_add_pc() { return op(8); }
  program &fixed_advance_pc(unsigned n) {
    w.u8(9).u16(n);
    return *this;
  }
  program &op(unsigned byte) {
    w.u8(byte);
    return *this;
  }
  // A row at `address` for `line`, in a sequence that the caller ends.
  program &row(uint32_t address, unsigned line) {
    return set_address(address)
        .advance_line(int32_t(line) - 1)
        .copy()
        .advance_line(1 - int32_t(line));
  }
};

struct answer {
  bool ok = false;
  std::string file, function;
  unsigned line = 0;
};

inline std::string text_or_null(const char *s) { return s ? s : "<null>"; }

// A handle "prog.o" with .text at address 0 and the given debugging
// sections (in the order given).
class dwarf_object {
 public:
  explicit dwarf_object(const std::vector<std::pair<std::string, std::vector<uint8_t>>> &sections,
                        kob_vma text_vma = 0) {
    handle_ = test_object("prog.o");
    text_ = test_section(handle_, ".text", SEC_CODE | SEC_ALLOC | SEC_LOAD, text_vma,
                         std::vector<uint8_t>(16, 0));
    for (const auto &[name, bytes] : sections)
      test_section(handle_, name.c_str(), SEC_DEBUGGING, 0, bytes);
  }
  ~dwarf_object() { kob_close(handle_); }
  dwarf_object(const dwarf_object &) = delete;
  dwarf_object &operator=(const dwarf_object &) = delete;

  answer at(kob_vma offset) {
    answer a;
    const char *file = "x", *function = "x";
    a.line = 99;
    a.ok = kob_dwarf_lookup_line(handle_, text_, nullptr, offset, &file, &function, &a.line, 0,
                                 &state_);
    a.file = text_or_null(file);
    a.function = text_or_null(function);
    return a;
  }
  bool caller(answer *a) {
    const char *file = nullptr, *function = nullptr;
    a->ok = kob_dwarf_inline_caller(handle_, &file, &function, &a->line, &state_);
    a->file = text_or_null(file);
    a->function = text_or_null(function);
    return a->ok;
  }
  kob *handle() { return handle_; }
  dwarf_state *state() { return state_; }

 private:
  kob *handle_;
  kob_section *text_;
  dwarf_state *state_ = nullptr;
};

using section_list = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

}  // namespace dwarf_test
