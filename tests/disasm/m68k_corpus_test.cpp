// Real code from the corpus: the text section of gray.o decodes instruction
// by instruction to its end, and reads as the source it was assembled from
// (gray.s, in the Motorola syntax of that assembler).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "disasm/disasm.h"
#include "disasm/string_printer.h"
#include "tests/common/test_util.h"
#include "tests/disasm/decode_helpers.h"

namespace {

unsigned be16(const std::vector<uint8_t> &b, size_t at) { return unsigned(b[at]) << 8 | b[at + 1]; }
unsigned long be32(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<unsigned long>(be16(b, at)) << 16 | be16(b, at + 2);
}

// The bytes of the first text section of a COFF object.
std::vector<uint8_t> coff_text(const std::vector<uint8_t> &file) {
  if (file.size() < 20) return {};
  unsigned sections = be16(file, 2), opthdr = be16(file, 16);
  for (unsigned i = 0; i < sections; ++i) {
    size_t h = 20 + opthdr + size_t(i) * 40;
    if (h + 40 > file.size()) break;
    unsigned long size = be32(file, h + 16), at = be32(file, h + 20);
    if ((be32(file, h + 36) & 0x20) && at <= file.size() && size <= file.size() - at)
      return {file.begin() + long(at), file.begin() + long(at + size)};
  }
  return {};
}

}  // namespace

TEST(M68kCorpus, GrayTextDecodesLikeItsSource) {
  REQUIRE_CORPUS_FILE(path, "gray.o");
  std::vector<uint8_t> code = coff_text(read_file_bytes(path));
  ASSERT_FALSE(code.empty());
  std::string text;
  disasm_info info;
  init_disasm_info(&info, &text, print_to_string);
  info.print_address_fn = print_short_address;
  info.machine = KOB_MACH_M68020;
  info.buffer = code.data();
  info.buffer_size = static_cast<unsigned>(code.size());
  std::vector<std::string> lines;
  kob_vma pc = 0;
  while (pc < code.size()) {
    text.clear();
    int n = decode_m68k_insn(pc, &info);
    ASSERT_GT(n, 0) << "at " << pc << ": " << text;
    EXPECT_NE(text[0], '0') << "unknown word at " << pc << ": " << text;
    lines.push_back(text);
    pc += static_cast<kob_vma>(n);
  }
  EXPECT_EQ(pc, code.size());
  // GrayOn and __gray_init_mem, as written in gray.s.
  const std::vector<std::string> start = {
      "movew %pc@(0xb4),%d0",  // move.w (__gray_handle,%pc),%d0
      "bnes 0x64",             // bne.s __gray_init_return
      "lea %pc@(0xb0),%a0",    // lea (__switch_cnt,%pc),%a0
      "clrl %a0@",             // clr.l (%a0)
      "moveal 0xc8,%a0",       // movea.l 0xc8.w,%a0
      "moveal %a0@(584),%a0",  // movea.l (0x92*4,%a0),%a0
      "pea 0x1e08",            // pea 0x1e08.w
      "jsr %a0@",              // jsr (%a0)
      "addqw #4,%sp",          // addq.w #4,%a7
      "lea %pc@(0xb4),%a0",    // lea (__gray_handle,%pc),%a0
      "movew %d0,%a0@+",       // move.w %d0,(%a0)+
      "beqs 0x64",             // beq.s __gray_init_return
      "clrw %a0@",             // clr.w (%a0)
      "movew %d0,%sp@-",       // move.w %d0,-(%a7)
      "moveal 0xc8,%a0",       // movea.l 0xc8,%a0
      "moveal %a0@(600),%a0",  // movea.l (0x96*4,%a0),%a0
      "jsr %a0@",              // jsr (%a0)
      "addql #2,%sp",          // addq.l #2,%a7
      "movel %a0,%d0",         // move.l %a0,%d0
      "addql #7,%d0",          // addq.l #7,%d0
      "andib #-8,%d0",         // andi.b #0xF8,%d0
  };
  ASSERT_GE(lines.size(), start.size());
  for (size_t i = 0; i < start.size(); ++i) EXPECT_EQ(lines[i], start[i]) << "instruction " << i;
}
