// The text formats and VERSAdos through the program: files made by
// independent tools list exactly the bytes that went in, and broken files
// give their diagnostic with the line and then fail.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/test_util.h"

namespace {

std::string data_file(const char *name) { return std::string(VISTRAK_TEST_DATA) + "/formats/" + name; }

// The contents lines of the 40 code bytes at an address of four digits.
std::string code_lines(const char *a0, const char *a1, const char *a2) {
  // Addresses are passed as text because their width differs between files: "1000", "12340" and
  // "123456" are all printed without padding. The caller must give three addresses 16 apart, for
  // rows of 16, 16 and 8 bytes.
  return std::string(" ") + a0 + " 2f0e2c4f 202e000c d0ae0008 41fa0000  /.,O .......A...\n " + a1 +
         " d0902c5f 4e752f0e 2c4f203a 0000d0bc  ..,_Nu/.,O :....\n " + a2 +
         " 0000006d 2c5f4e75                    ...m,_Nu        \n";
}

TEST(TextFormatsCli, HeadersAndContentsOfIndependentFiles) {
  // The same 40 bytes (0x28) are expected from every file; what varies is the format name, the
  // start address and the section's addresses and file offset. The whole section row is therefore
  // kept in the table rather than assembled from parts.
  struct {
    const char *file;
    const char *format;
    const char *start;
    const char *section_line;
    std::string contents;
  } cases[] = {
      {"prog-srec_cat.srec", "srec", "0x00000000",
       "  0 .sec1         00000028  00001000  00001000  00000049  2**0\n",
       code_lines("1000", "1010", "1020")},
      {"prog-srec_cat-s2.srec", "srec", "0x00000000",
       "  0 .sec1         00000028  00123456  00123456  00000049  2**0\n",
       code_lines("123456", "123466", "123476")},
      {"prog-llvm.hex", "ihex", "0x00000010",
       "  0 .sec1         00000028  00000000  00000000  00000000  2**0\n",
       code_lines("0000", "0010", "0020")},
      {"prog-srec_cat.hex", "ihex", "0x00000000",
       "  0 .sec1         00000028  00012340  00012340  00000010  2**0\n",
       code_lines("12340", "12350", "12360")},
  };
  for (const auto &c : cases) {
    std::string path = data_file(c.file);
    run_result r = run_vistrak({"-f", "-h", "-s", path});
    EXPECT_EQ(r.status, 0) << c.file;
    EXPECT_EQ(r.err, "");
    // The output is compared as a whole, so a stray or missing line anywhere between the heading
    // and the last row of contents fails the case.
    EXPECT_EQ(r.out, "\n" + path + ":     file format " + c.format +
                         "\n"
                         "architecture: unknown, flags 0x00000000:\n\n"
                         "start address " +
                         c.start +
                         "\n\n"
                         "Sections:\n"
                         "Idx Name          Size      VMA       LMA       File off  Algn\n" +
                         c.section_line +
                         "                  CONTENTS, ALLOC, LOAD\n"
                         "Contents of section .sec1:\n" +
                         c.contents)
        << c.file;
  }
}

TEST(TextFormatsCli, SymbolsAndDisassemblyOfASymbolSRecordFile) {
  scratch_dir dir;
  // The symbols stand in a block opened by "$$ prog" and closed by a bare "$$ "; the code follows
  // as ordinary S-records.
  std::string text = "$$ prog\n  _start $1000\n  main $1016\n$$ \n";
  std::string code = read_file(data_file("prog-srec_cat.srec"));
  // Copies only the S1 lines, so that the source file's other records do not land in the middle of
  // the new one. Searching for the newline before "S1" ties the match to the start of a line,
  // which also means a record on the very first line would not be found.
  for (size_t at = 0; (at = code.find("\nS1", at)) != std::string::npos;) {
    size_t end = code.find('\n', at + 1);
    // The length end - at takes in the record's own newline. The search then resumes on that same
    // newline, because it is also the one that precedes the next record; stepping past it would
    // skip every second record.
    text += code.substr(at + 1, end - at);
    at = end;
  }
  // The end record carries address 0x1000. Its checksum is the complement of the sum of the count
  // and address bytes: 03+10+00 is 0x13, which gives EC.
  text += "S9031000EC\n";
  std::string path = dir.write("p.sym", text);
  run_result r = run_vistrak({"-t", "-D", "-m", "m68k", "--start-address=0x1016", path});
  EXPECT_EQ(r.status, 0) << r.err;
  // The symbols are absolute and belong to no section, so the heading at 0x1016 reads .sec1+0x16
  // even though main has that address. An operand is still resolved through them: 0x101c is shown
  // as main+0x6.
  EXPECT_EQ(r.out, "\n" + path +
                       ":     file format symbolsrec\n\n"
                       "SYMBOL TABLE:\n"
                       "00001000 g       *ABS* _start\n"
                       "00001016 g       *ABS* main\n\n\n"
                       "Disassembly of section .sec1:\n\n"
                       "00001016 <.sec1+0x16>:\n"
                       "    1016:\t2f0e           \tmovel %fp,%sp@-\n"
                       "    1018:\t2c4f           \tmoveal %sp,%fp\n"
                       "    101a:\t203a 0000      \tmovel %pc@(101c <main+0x6>),%d0\n"
                       "    101e:\td0bc 0000 006d \taddl #109,%d0\n"
                       "    1024:\t2c5f           \tmoveal %sp@+,%fp\n"
                       "    1026:\t4e75           \trts\n");
  // Without a machine the architecture is unknown and there is no decoder.
  run_result unknown = run_vistrak({"-d", path});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "vistrak: Can't disassemble for architecture UNKNOWN!\n\n");
}

TEST(TextFormatsCli, BrokenFilesReportTheirLineAndFail) {
  scratch_dir dir;
  // Apart from the intended fault the records are valid, so that nothing else can be reported
  // first. In bad.hex the bytes add up to 0x0E, whose two's complement is 0xF2 or 242, while the
  // file says F3 or 243. In type.hex the checksum FA is right for type 06, so it is the type that
  // is refused. The count of 16 in nul.srec ends the text right after the control character,
  // without the last newline.
  struct {
    const char *name;
    std::string text;
    std::string diagnostic;
  } cases[] = {
      {"bad.srec", "S1050000AABB95\nS1050002CCDD4F\nX\n",
       "KOB: %s:3: Unexpected character `X' in S-record file\n\n"},
      {"nul.srec", std::string("S1050000AABB95\n\x01\n", 16),
       "KOB: %s:2: Unexpected character `\\001' in S-record file\n\n"},
      {"bad.hex", ":0400000001020304F3\n", "KOB: %s:1: bad checksum in Intel Hex file (expected 242, found 243)\n"},
      {"type.hex", ":0100000011EE\n:00000006FA\n", "KOB: %s:2: unrecognized ihex type 6 in Intel Hex file\n"},
  };
  for (const auto &c : cases) {
    std::string path = dir.write(c.name, c.text);
    run_result r = run_vistrak({"-s", path});
    std::string diagnostic = c.diagnostic;
    // Each diagnostic in the table must contain "%s": without it find returns npos and replace
    // throws std::out_of_range.
    diagnostic.replace(diagnostic.find("%s"), 2, path);
    EXPECT_EQ(r.status, 1) << c.name;
    // The good records ahead of the fault must not produce a partial listing.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, diagnostic + "vistrak: " + path + ": Bad value\n") << c.name;
  }
  // Garbage that merely starts like a record is no format at all, and a
  // last line cut short is truncation.
  for (std::string text : {std::string("Sorry, not a record\n"), std::string(":-)\n"),
                           std::string("%%%% percent\n")}) {
    std::string path = dir.write("garbage", text);
    run_result r = run_vistrak({"-s", path});
    EXPECT_EQ(r.status, 1) << text;
    EXPECT_EQ(r.err, "vistrak: " + path + ": File format not recognized\n") << text;
  }
  // The first record is complete, so the file is recognised. The second announces five bytes in
  // its count but ends after one.
  std::string cut = dir.write("cut.srec", "S1050000AABB95\nS10500");
  run_result r = run_vistrak({"-s", cut});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vistrak: " + cut + ": File truncated\n");
}

}  // namespace

namespace {

// A record is one length byte, which does not count itself, followed by the body. The body must
// stay within 255 bytes for its size to fit.
std::string vrecord(const std::string &body) { return std::string(1, static_cast<char>(body.size())) + body; }

TEST(TextFormatsCli, VersadosModuleListedWhole) {
  scratch_dir dir;
  const std::string header = "1MODULE    " + std::string("\x01\x00", 2) + std::string(18, ' ');
  // The explicit lengths keep the zero bytes, at which a plain literal would end. "\x71" stands
  // apart from "EXTERN" because the E is a hex digit and would be read as part of the escape.
  const std::string esd = std::string("2\x21\x00\x00\x00\x10", 6) + "\x41" + "START     " +
                          std::string("\x00\x00\x00\x04", 4) + "\x71" + "EXTERN    ";
  const std::string otr = std::string("3\x40\x00\x00\x00\x02\x4e\x71\x20\x11", 10);
  // Nothing separates the records; a reader finds the next one only through the length byte, so
  // every body has to go through vrecord.
  std::string path = dir.write("m.obj", vrecord(header) + vrecord(esd) + vrecord(otr) + vrecord("4"));
  run_result r = run_vistrak({"-x", "-s", path});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only 4e71 is given as data for a section of 16 bytes, and the rest is listed as zeros. The
  // relocation against EXTERN lies at offset 2, directly after those two bytes.
  EXPECT_EQ(r.out, "\n" + path + ":     file format versados\n" + path +
                       "\n"
                       "architecture: unknown, flags 0x00000010:\n"
                       "HAS_SYMS\n"
                       "start address 0x00000000\n\n"
                       "Sections:\n"
                       "Idx Name          Size      VMA       LMA       File off  Algn\n"
                       "  0 1             00000010  00000000  00000000  00000000  2**0\n"
                       "                  CONTENTS, ALLOC, LOAD, RELOC\n"
                       "SYMBOL TABLE:\n"
                       "00000000         *UND* EXTERN\n"
                       "00000004 g       1     START\n"
                       "00000000 l       1     1\n\n\n"
                       "RELOCATION RECORDS FOR [1]:\n"
                       "OFFSET   TYPE              VALUE \n"
                       "00000002 +v16              EXTERN\n\n\n"
                       "Contents of section 1:\n"
                       " 0000 4e710000 00000000 00000000 00000000  Nq..............\n");
}

}  // namespace

namespace {

// A file that is at once a VERSAdos module (a 37-byte header record and an
// end record) and a Tektronix hex file (it begins with '%' and three hex
// digits and holds no other record).
std::string ambiguous_file() {
  // The length is what makes the file ambiguous: 11 characters, two single bytes and 24 spaces
  // make 37, and a length byte of 37 is the character '%'. The "100" after it supplies the three
  // hex digits. Changing the header's size by even one byte loses the '%'.
  std::string header = "100MODULE  ";
  header += '\x01';
  header += '\x00';
  header += std::string(24, ' ');
  // The literal is split so that the 4 is not taken as a further digit of the escape; the two
  // bytes are a length of 1 and the end record.
  return std::string(1, static_cast<char>(header.size())) + header + std::string("\x01" "4", 2);
}

TEST(TextFormatsCli, AFileOfTwoFormatsIsAmbiguousUnlessOneIsNamed) {
  scratch_dir dir;
  std::string path = dir.write("both.obj", ambiguous_file());
  run_result r = run_vistrak({"-f", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vistrak: " + path + ": File format is ambiguous\n"
                   "vistrak: Matching formats: versados tekhex\n");
  // Either format must accept the file once it is named, which shows that the refusal above came
  // from the choice and not from the contents.
  for (const char *target : {"tekhex", "versados"}) {
    run_result named = run_vistrak({"-f", "-b", target, path});
    EXPECT_EQ(named.status, 0) << target;
    EXPECT_NE(named.out.find(std::string("file format ") + target + "\n"), std::string::npos);
  }
  // Here the environment names the format instead of -b, and that too is enough to settle the
  // choice.
  run_result from_environment = run_vistrak({"-f", path}, {{"ZEBTARGET", "versados"}});
  EXPECT_EQ(from_environment.status, 0);
}

}  // namespace
