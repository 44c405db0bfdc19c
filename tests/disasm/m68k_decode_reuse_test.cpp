// What the decoder works out once and uses again: the text of a one-word
// instruction kept for its first word (per machine and syntax), octets
// read straight from the caller's buffer or through its reader, and text
// handed over with its length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disasm/disasm.h"
#include "disasm/string_printer.h"
#include "tests/disasm/decode_helpers.h"

namespace {

struct reuse_case {
  unsigned long machine;
  const char *options;
  const char *hex;
  const char *text;
  int length;
};

TEST(M68kDecodeReuse, AWordDecodesAlikeEachTimeItIsMet) {
  // More machine and syntax pairs than the decoder keeps tables for, in
  // turn, so that each pass starts some of them over.
  const std::vector<reuse_case> cases = {
      {KOB_MACH_M68000, nullptr, "4848", "044110", 2},
      {KOB_MACH_M68010, nullptr, "4848", "bkpt 0", 2},
      {KOB_MACH_M68000, "hex", "4848", "0x4848", 2},
      {KOB_MACH_M68000, "motorola", "4848", "dc.w $4848", 2},
      {KOB_MACH_M68000, nullptr, "7010", "moveq #16,%d0", 2},
      {KOB_MACH_M68000, "hex", "7010", "moveq #0x10,%d0", 2},
      {KOB_MACH_M68000, "motorola", "7010", "moveq #$10,d0", 2},
      {KOB_MACH_MCF5200, nullptr, "7010", "moveq #16,%d0", 2},
      {KOB_MACH_M68010, "motorola", "4848", "bkpt #0", 2},
      // The second word decides between a row and no row at all: the
      // first word's text is never kept for it.
      {KOB_MACH_MCF5407, nullptr, "4c00 ffff", "046000", 2},
      {KOB_MACH_MCF5407, nullptr, "4c00 0000", "mulul %d0,%d0", 4},
      {KOB_MACH_MCF5407, nullptr, "4c00 ffff", "046000", 2},
      // A one-word branch depends on its address.
      {KOB_MACH_M68000, nullptr, "6002", "bras 0x4", 2},
      // A longer instruction whose text follows from its octets alone is
      // kept with them for its first word; other octets after the same
      // first word are decoded afresh and take its place.
      {KOB_MACH_M68000, nullptr, "2028 0008", "movel %a0@(8),%d0", 4},
      {KOB_MACH_M68000, nullptr, "2028 000c", "movel %a0@(12),%d0", 4},
      {KOB_MACH_M68000, nullptr, "2028 0008", "movel %a0@(8),%d0", 4},
      // More of them than are kept for one first word.
      {KOB_MACH_M68000, nullptr, "2028 0010", "movel %a0@(16),%d0", 4},
      {KOB_MACH_M68000, nullptr, "2028 fffc", "movel %a0@(-4),%d0", 4},
      {KOB_MACH_M68000, nullptr, "2028 000c", "movel %a0@(12),%d0", 4},
      {KOB_MACH_M68000, "motorola", "2028 0008", "move.l (8,a0),d0", 4},
      {KOB_MACH_M68000, nullptr, "0c80 0000 0010", "cmpil #16,%d0", 6},
      {KOB_MACH_M68000, nullptr, "0c80 0000 0020", "cmpil #32,%d0", 6},
      // Its first word where the buffer ends is no instruction.
      {KOB_MACH_M68000, nullptr, "2028", "Address 0x00000002 is out of bounds.\n", -1},
      // A displacement from the pc depends on the address.
      {KOB_MACH_M68000, nullptr, "203a 0008", "movel %pc@(0xa),%d0", 4},
  };
  for (int pass = 0; pass < 3; ++pass)
    for (const reuse_case &c : cases) {
      decoded d = decode_with_options(c.machine, bytes_of(c.hex), c.options);
      EXPECT_EQ(d.text, c.text) << c.hex << " pass " << pass;
      EXPECT_EQ(d.length, c.length) << c.hex << " pass " << pass;
    }
  // The branch and the displacement from the pc at another address.
  EXPECT_EQ(decode_with_options(KOB_MACH_M68000, bytes_of("6002"), nullptr, 0x100).text, "bras 0x104");
  EXPECT_EQ(decode_with_options(KOB_MACH_M68000, bytes_of("203a 0008"), nullptr, 0x100).text,
            "movel %pc@(0x10a),%d0");
}

struct pieces {
  std::string text;
  int calls = 0;
};

void collect_piece(void *stream, const char *text, unsigned length) {
  auto *p = static_cast<pieces *>(stream);
  p->text.append(text, length);
  p->calls++;
}

int refuse_formatted_output(void *, const char *, ...) {
  ADD_FAILURE() << "text went to print_fn while print_text_fn was set";
  return 0;
}

void print_piece_address(kob_vma address, disasm_info *info) {
  collect_piece(info->out_stream, "<", 1);
  const std::string digits = std::to_string(address);
  collect_piece(info->out_stream, digits.data(), static_cast<unsigned>(digits.size()));
  collect_piece(info->out_stream, ">", 1);
}

TEST(M68kDecodeReuse, TextGoesToTheTextFunctionWithItsLength) {
  for (const reuse_case &c : std::vector<reuse_case>{
           {KOB_MACH_M68000, nullptr, "7203", "moveq #3,%d1", 2},
           {KOB_MACH_M68000, nullptr, "4e71", "nop", 2},
           {KOB_MACH_M68000, nullptr, "0000 0000", "orib #0,%d0", 4},
           {KOB_MACH_M68000, nullptr, "4afc", "illegal", 2},
           {KOB_MACH_M68000, nullptr, "ffff", "0177777", 2},
           {KOB_MACH_M68000, nullptr, "4ef9 0000 1000", "jmp <4096>", 6},
           {KOB_MACH_M68000, nullptr, "6100 0010", "bsrw <18>", 4},
       }) {
    // Twice: once worked out, once as kept.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<unsigned char> code = bytes_of(c.hex);
      pieces out;
      disasm_info info;
      init_disasm_info(&info, &out, refuse_formatted_output);
      info.print_text_fn = collect_piece;
      info.print_address_fn = print_piece_address;
      info.machine = c.machine;
      info.buffer = code.data();
      info.buffer_size = static_cast<unsigned>(code.size());
      EXPECT_EQ(decode_m68k_insn(0, &info), c.length) << c.hex;
      EXPECT_EQ(out.text, c.text) << c.hex;
      if (c.length == 2) {
        EXPECT_EQ(out.calls, 1) << c.hex;
      }
      EXPECT_EQ(info.print_fn, refuse_formatted_output);
      EXPECT_EQ(info.print_text_fn, collect_piece);
      EXPECT_EQ(info.print_address_fn, print_piece_address);
      EXPECT_EQ(info.out_stream, &out);
    }
  }
}

// A caller's own reader, serving the octets of a vector placed at `base`.
struct served_code {
  std::vector<unsigned char> octets;
  kob_vma base;
  int reads = 0;
};

int read_served(kob_vma address, unsigned char *destination, unsigned length, disasm_info *info) {
  auto *code = static_cast<served_code *>(info->app_data);
  code->reads++;
  if (address < code->base || address - code->base + length > code->octets.size()) return DISASM_EIO;
  for (unsigned i = 0; i < length; i++) destination[i] = code->octets[address - code->base + i];
  return 0;
}

TEST(M68kDecodeReuse, ACallersReaderSeesTheSameInstructionsAsTheBuffer) {
  const std::vector<const char *> listing = {
      "48e7 1030", "47f2 0000", "335b 0022", "51c8 ffec", "2030 0930 1234",
      "4ef9 0000 1000", "f23c 4800 3fff 0000 8000", "f27a 0001 0002", "7010", "4e75",
  };
  for (const char *hex : listing) {
    const decoded from_buffer = decode_with_options(KOB_MACH_M68020, bytes_of(hex), nullptr, 0x40);
    served_code code{bytes_of(hex), 0x40};
    std::string text;
    disasm_info info;
    init_disasm_info(&info, &text, print_to_string);
    info.print_address_fn = print_short_address;
    info.machine = KOB_MACH_M68020;
    info.read_memory_fn = read_served;
    info.app_data = &code;
    EXPECT_EQ(decode_m68k_insn(0x40, &info), from_buffer.length) << hex;
    EXPECT_EQ(text, from_buffer.text) << hex;
    EXPECT_GE(code.reads, 1) << hex;
  }
  // Cut short through the reader: reported at the first octet it could
  // not give, as the buffer reports it.
  served_code code{bytes_of("4ef9 0000"), 0x200};
  std::string text;
  disasm_info info;
  init_disasm_info(&info, &text, print_to_string);
  info.read_memory_fn = read_served;
  info.app_data = &code;
  EXPECT_LT(decode_m68k_insn(0x200, &info), 0);
  EXPECT_EQ(text, "Address 0x00000204 is out of bounds.\n");
  // An address before the buffer, and one at its very end.
  std::vector<unsigned char> octets = bytes_of("4e75 4e71");
  for (kob_vma at : {kob_vma{0x0fe}, kob_vma{0x104}}) {
    std::string out;
    disasm_info buffer_info;
    init_disasm_info(&buffer_info, &out, print_to_string);
    buffer_info.buffer = octets.data();
    buffer_info.buffer_size = 4;
    buffer_info.buffer_address = 0x100;
    EXPECT_LT(decode_m68k_insn(at, &buffer_info), 0);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Address 0x%08x is out of bounds.\n", static_cast<unsigned>(at));
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
