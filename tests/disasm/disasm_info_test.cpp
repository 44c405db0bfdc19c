// The disassembler record: the buffer reader, the default reporters and
// the choice of decoder.
#include <gtest/gtest.h>

#include <string>

#include "disasm/disasm.h"
#include "disasm/string_printer.h"
#include "tests/common/test_util.h"

TEST(DisasmInfo, ReadFromBufferChecksBounds) {
  std::string out;
  disasm_info info;
  init_disasm_info(&info, &out, print_to_string);
  const unsigned char code[] = {1, 2, 3, 4, 5, 6};
  info.buffer = code;
  info.buffer_size = sizeof code;
  info.buffer_address = 0x100;
  // The filler 0xee occurs nowhere in code, so an octet that was written can be told from an
  // untouched one.
  unsigned char got[4] = {0xee, 0xee, 0xee, 0xee};
  EXPECT_EQ(read_from_buffer(0x104, got, 2, &info), 0);  // the last two octets
  EXPECT_EQ(got[0], 5);
  EXPECT_EQ(got[1], 6);
  // Offset 5 plus 2 octets makes 7, one past the size of 6, so a read that starts inside can still
  // fail.
  EXPECT_EQ(read_from_buffer(0x105, got, 2, &info), DISASM_EIO);  // from the last octet
  // Put back because the first read left 5 here; the check after the next read needs the filler.
  got[0] = 0xee;
  EXPECT_EQ(read_from_buffer(0xff, got, 1, &info), DISASM_EIO);  // below the buffer
  EXPECT_EQ(got[0], 0xee);
  EXPECT_EQ(read_from_buffer(0x100, got, 0, &info), 0);
  // An address far above must not wrap around into the buffer.
  EXPECT_EQ(read_from_buffer(0xffffffff, got, 2, &info), DISASM_EIO);
  // The buffer now ends at the top of the 32-bit space. Its end, 0x100000000, would be 0 in 32
  // bits, yet the read of both octets must succeed.
  info.buffer_address = 0xfffffffe;
  info.buffer_size = 2;
  EXPECT_EQ(read_from_buffer(0xfffffffe, got, 2, &info), 0);
  EXPECT_EQ(read_from_buffer(0xffffffff, got, 2, &info), DISASM_EIO);
}

TEST(DisasmInfo, DefaultReportersPrintThroughTheRecord) {
  std::string out;
  disasm_info info;
  init_disasm_info(&info, &out, print_to_string);
  report_memory_error(DISASM_EIO, 0x1a2b, &info);
  EXPECT_EQ(out, "Address 0x00001a2b is out of bounds.\n");
  out.clear();
  // A code other than DISASM_EIO is reported by its number, and the address does not appear in the
  // message.
  report_memory_error(7, 0, &info);
  EXPECT_EQ(out, "Unknown error 7\n");
  out.clear();
  print_plain_address(0xbeef, &info);
  EXPECT_EQ(out, "0x0000beef");
}

TEST(DisasmInfo, DecoderIsChosenByArchitecture) {
  kob *handle = test_object();
  ASSERT_NE(handle, nullptr);
  // Starting from the default record, which has no decoder, shows that the decoder found later
  // comes from the architecture set in between.
  kob_set_arch_record(handle, &kob_default_arch);
  EXPECT_EQ(choose_decoder(handle), nullptr);
  ASSERT_TRUE(kob_generic_set_architecture(handle, KOB_ARCH_M68K, KOB_MACH_M68020));
  EXPECT_EQ(choose_decoder(handle), decode_m68k_insn);
  kob_close(handle);
  EXPECT_EQ(choose_decoder(nullptr), nullptr);
}
