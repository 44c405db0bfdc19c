// Tektronix hex files end to end: what our own writer makes reads back,
// absolute symbols included, and data that no symbol record places in a
// section (srec_cat writes nothing else) is listed in sections of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kob/kob.h"
#include "tests/common/test_util.h"

namespace {

// Maps a character to its weight in the record checksum: digits count 0 to 9, capitals 10 to 35,
// the four punctuation marks 36 to 39 and small letters 40 to 65. Case matters, so 'A' adds 10 but
// 'a' adds 40. Any other character falls through to 0 and leaves the sum unchanged.
unsigned char_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
  if (c == '$') return 36;
  if (c == '%') return 37;
  if (c == '.') return 38;
  if (c == '_') return 39;
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 40);
  return 0;
}

// A record with its length and checksum (see the Tektronix reader tests).
std::string tek_record(char type, const std::string &body) {
  // The length counts everything after the '%' except the newline: two length digits, the type,
  // two checksum digits and the body, hence the 5. It is printed as two hex digits, so a body may
  // have at most 250 characters.
  char head[8];
  snprintf(head, sizeof head, "%02X%c", static_cast<unsigned>(body.size() + 5), type);
  unsigned sum = 0;
  // The sum covers length, type and body, but neither the '%' nor the checksum itself. For type
  // '6' and body "330011" the head is "0B6", which adds 0+11+6, and the body adds 8; 25 is 0x19,
  // so the record reads "%0B619330011".
  for (char c : std::string(head) + body) sum += char_value(c);
  char checksum[4];
  snprintf(checksum, sizeof checksum, "%02X", sum & 0xff);
  return std::string("%") + head + checksum + body + "\n";
}

std::string data_file(const char *name) { return std::string(VISTRAK_TEST_DATA) + "/formats/" + name; }

// The writer puts an absolute symbol in a record that names "*ABS*"; the
// reader once refused the whole file for it.
TEST(TektronixListings, WhatTheWriterMakesReadsBack) {
  scratch_dir dir;
  const std::string path = dir.path() + "/out.tek";
  kob *h = kob_open_write(path.c_str(), "tekhex");
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(kob_set_output_format(h, KOB_FORMAT_OBJECT));
  kob_section *text = kob_make_section_with_flags(h, ".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD);
  // Both addresses are set because the listing prints VMA and LMA in separate columns and expects
  // 0x400 in each.
  text->vma = text->lma = 0x400;
  text->size = 4;
  kob_symbol *start = h->target->new_symbol(h);
  start->name = "_start";
  // The value is relative to the section: 2 on top of the section's 0x400 is listed as 00000402.
  start->value = 2;
  start->section = text;
  start->flags = SYM_GLOBAL;
  kob_symbol *limit = h->target->new_symbol(h);
  limit->name = "STACK_TOP";
  // The absolute section adds no base, so this value must come back unchanged as 00008000, and
  // under *ABS* rather than .text although both symbols share one file.
  limit->value = 0x8000;
  limit->section = &kob_abs_section;
  limit->flags = SYM_GLOBAL;
  // The list ends with a null pointer that the count of 2 passed below does not include.
  kob_symbol *list[] = {start, limit, nullptr};
  ASSERT_TRUE(kob_set_output_symbols(h, list, 2));
  const uint8_t code[] = {0x4e, 0x71, 0x4e, 0x75};
  ASSERT_TRUE(kob_set_section_contents(h, text, code, 0, 4));
  // The handle has to be closed before the program runs, since the listing is made by a separate
  // read of the finished file.
  ASSERT_TRUE(kob_close(h));

  // The run takes the scratch folder as its working directory, so the heading shows plain
  // "out.tek" and the expected text does not depend on where that folder lies.
  run_result r = run_vistrak({"-h", "-t", "-s", "out.tek"}, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\nout.tek:     file format tekhex\n\n"
            "Sections:\n"
            "Idx Name          Size      VMA       LMA       File off  Algn\n"
            "  0 .text         00000004  00000400  00000400  00000000  2**0\n"
            "                  CONTENTS, ALLOC, LOAD\n"
            "SYMBOL TABLE:\n"
            "00000402 g       .text _start\n"
            "00008000 g       *ABS* STACK_TOP\n\n\n"
            "Contents of section .text:\n"
            " 0400 4e714e75                             NqNu            \n");
}

TEST(TektronixListings, DataOfSrecCatIsListed) {
  // The stop address cuts the contents and the disassembly to the first 8 bytes, while the header
  // still gives the full size of 0x28. 0x1008 is also the end of the four-byte instruction at
  // 0x1004, so no instruction is split.
  run_result r = run_vistrak({"-h", "-s", "-D", "-m", "m68k", "--stop-address=0x1008",
                              data_file("prog-srec_cat.tek")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "\n" + data_file("prog-srec_cat.tek") +
                       ":     file format tekhex\n\n"
                       "Sections:\n"
                       "Idx Name          Size      VMA       LMA       File off  Algn\n"
                       "  0 .sec1         00000028  00001000  00001000  00000000  2**0\n"
                       "                  CONTENTS, ALLOC, LOAD\n"
                       "Contents of section .sec1:\n"
                       " 1000 2f0e2c4f 202e000c                    /.,O ...        \n"
                       "Disassembly of section .sec1:\n\n"
                       "00001000 <.sec1>:\n"
                       "    1000:\t2f0e           \tmovel %fp,%sp@-\n"
                       "    1002:\t2c4f           \tmoveal %sp,%fp\n"
                       "    1004:\t202e 000c      \tmovel %fp@(12),%d0\n");
}

// Data before, inside, beside and after the one section a symbol record
// defines: each run outside it is a section numbered on from the others.
TEST(TektronixListings, LooseDataBesideDefinedSections) {
  scratch_dir dir;
  // A number in a body is preceded by a digit giving its length: "3100AABBCCDD" is address 0x100
  // with four data bytes, and "2F222" is the byte 22 at 0xF2. The symbol record defines .text from
  // 0x100 up to 0x102, so it takes AABB and leaves CCDD loose. The closing record is written out
  // by hand with its checksum: 0+7+8+1+0 is 0x10.
  dir.write("mixed.tek", tek_record('6', "3100AABBCCDD") + tek_record('6', "3200EEFF") +
                             tek_record('6', "330011") + tek_record('6', "2F222") +
                             tek_record('3', "5.text13100" "3102") + "%0781010\n");
  run_result r = run_vistrak({"-h", "-s", "mixed.tek"}, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Loose runs are listed by address, not in file order: the byte at 0xF2 comes last among the
  // data records yet becomes .sec2. The numbers follow the section's position, so with .text at
  // index 0 the first loose run, at index 1, is .sec2.
  EXPECT_EQ(r.out,
            "\nmixed.tek:     file format tekhex\n\n"
            "Sections:\n"
            "Idx Name          Size      VMA       LMA       File off  Algn\n"
            "  0 .text         00000002  00000100  00000100  00000000  2**0\n"
            "                  CONTENTS, ALLOC, LOAD\n"
            "  1 .sec2         00000001  000000f2  000000f2  00000000  2**0\n"
            "                  CONTENTS, ALLOC, LOAD\n"
            "  2 .sec3         00000002  00000102  00000102  00000000  2**0\n"
            "                  CONTENTS, ALLOC, LOAD\n"
            "  3 .sec4         00000002  00000200  00000200  00000000  2**0\n"
            "                  CONTENTS, ALLOC, LOAD\n"
            "  4 .sec5         00000001  00000300  00000300  00000000  2**0\n"
            "                  CONTENTS, ALLOC, LOAD\n"
            "Contents of section .text:\n"
            " 0100 aabb                                 ..              \n"
            "Contents of section .sec2:\n"
            " 00f2 22                                   \"               \n"
            "Contents of section .sec3:\n"
            " 0102 ccdd                                 ..              \n"
            "Contents of section .sec4:\n"
            " 0200 eeff                                 ..              \n"
            "Contents of section .sec5:\n"
            " 0300 11                                   .               \n");
}

}  // namespace
