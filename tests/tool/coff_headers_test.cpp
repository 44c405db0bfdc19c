// The header listings (-f, -p, -h, -a, -x) of 68k COFF files and raw
// binary files, end to end, and what broken COFF headers give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"

namespace {

// One section of every kind the type flags and the name rules make.
const char *const sections_fixture = R"(
section .text vma=0x1000 bytes=4e56 0000 4e5e 4e75
section .data flags=0 vma=0x1004 bytes=00000001
section .bss flags=0 vma=0x1008 size=0x10
section .comment flags=0 bytes=486900
section .lit flags=lit vma=0x2000 bytes=0102
section .shlib flags=text|noload vma=0x3000 size=0x20
section .pad flags=pad size=4
section abcdefgh bytes=ff
section .stabstr flags=0 bytes=00
section .lib flags=noload
section .data2 flags=data|noload
reloc .text addr=0x1002 symbol=-1 type=16
symbol _start section=.text value=0x1000 class=ext type=func
)";

// Section data from 20 + 11 * 40 = 0x1cc on, in section order.
const char *const sections_listing =
    "Sections:\n"
    "Idx Name          Size      VMA       LMA       File off  Algn\n"
    "  0 .text         00000008  00001000  00001000  000001cc  2**2\n"
    "                  CONTENTS, ALLOC, LOAD, RELOC, CODE\n"
    "  1 .data         00000004  00001004  00001004  000001d4  2**2\n"
    "                  CONTENTS, ALLOC, LOAD, DATA\n"
    "  2 .bss          00000010  00001008  00001008  00000000  2**2\n"
    "                  ALLOC\n"
    "  3 .comment      00000003  00000000  00000000  000001d8  2**2\n"
    "                  CONTENTS, DEBUGGING\n"
    "  4 .lit          00000002  00002000  00002000  000001db  2**2\n"
    "                  CONTENTS, ALLOC, LOAD, READONLY\n"
    "  5 .shlib        00000020  00003000  00003000  00000000  2**2\n"
    "                  CODE, NEVER_LOAD\n"
    "  6 .pad          00000004  00000000  00000000  00000000  2**2\n"
    "                  \n"
    "  7 abcdefgh      00000001  00000000  00000000  000001dd  2**2\n"
    "                  CONTENTS, ALLOC, LOAD\n"
    "  8 .stabstr      00000001  00000000  00000000  000001de  2**0\n"
    "                  CONTENTS, DEBUGGING\n"
    "  9 .lib          00000000  00000000  00000000  00000000  2**2\n"
    "                  NEVER_LOAD\n"
    " 10 .data2        00000000  00000000  00000000  00000000  2**2\n"
    "                  DATA, NEVER_LOAD\n";

// Googletest builds a new fixture object for each test, so each starts with an empty scratch
// directory and the same file names can be used again without one test seeing another's files.
class coff_headers : public ::testing::Test {
 protected:
  scratch_dir dir;
  // Files are named without a path because the scratch directory goes along with the arguments.
  // That keeps the expected headings and messages the same on every run.
  run_result run(const std::vector<std::string> &args) { return run_vistrak(args, {}, dir.path()); }
  void write(const std::string &name, const std::vector<uint8_t> &bytes) { dir.write(name, bytes); }
};

TEST_F(coff_headers, section_table_of_every_kind_of_section) {
  write("fix.o", coff_bytes(sections_fixture));
  run_result r = run({"-h", "fix.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The offsets can be followed by hand: .text at 0x1cc plus 8 bytes puts .data at 0x1d4, and its
  // 4 bytes put .comment at 0x1d8. Its 3 bytes put .lit at 0x1db, so there is no padding between
  // sections. Sections without stored bytes show offset 0 and do not move the next one.
  EXPECT_EQ(r.out, std::string("\nfix.o:     file format coff-m68k\n\n") + sections_listing);
}

TEST_F(coff_headers, wide_section_table_keeps_each_section_on_one_line) {
  write("fix.o", coff_bytes(sections_fixture));
  // No section is called "ignored", yet all eleven are expected: -j has no effect on the section
  // table.
  run_result r = run({"-h", "-w", "-j", "ignored", "fix.o"});
  EXPECT_EQ(r.status, 0);
  // The .pad line ends in two spaces, the gap before an empty flag list. An editor that strips
  // trailing blanks inside the string would break the comparison.
  EXPECT_EQ(r.out,
            "\nfix.o:     file format coff-m68k\n\n"
            "Sections:\n"
            "Idx Name          Size      VMA       LMA       File off  Algn  Flags\n"
            "  0 .text         00000008  00001000  00001000  000001cc  2**2  CONTENTS, ALLOC, LOAD, RELOC, CODE\n"
            "  1 .data         00000004  00001004  00001004  000001d4  2**2  CONTENTS, ALLOC, LOAD, DATA\n"
            "  2 .bss          00000010  00001008  00001008  00000000  2**2  ALLOC\n"
            "  3 .comment      00000003  00000000  00000000  000001d8  2**2  CONTENTS, DEBUGGING\n"
            "  4 .lit          00000002  00002000  00002000  000001db  2**2  CONTENTS, ALLOC, LOAD, READONLY\n"
            "  5 .shlib        00000020  00003000  00003000  00000000  2**2  CODE, NEVER_LOAD\n"
            "  6 .pad          00000004  00000000  00000000  00000000  2**2  \n"
            "  7 abcdefgh      00000001  00000000  00000000  000001dd  2**2  CONTENTS, ALLOC, LOAD\n"
            "  8 .stabstr      00000001  00000000  00000000  000001de  2**0  CONTENTS, DEBUGGING\n"
            "  9 .lib          00000000  00000000  00000000  00000000  2**2  NEVER_LOAD\n"
            " 10 .data2        00000000  00000000  00000000  00000000  2**2  DATA, NEVER_LOAD\n");
}

TEST_F(coff_headers, file_header_of_an_object_and_of_an_executable) {
  // In the COFF header these low flag bits mean that something was stripped, so 0x000f turns the
  // relocation, line number and local symbol flags off in the listing and turns EXEC_P on.
  write("fix.o", coff_bytes(sections_fixture));
  // Relocations, line numbers and local symbols stripped; executable.
  write("prog", coff_bytes("file flags=0x000f entry=0x1234\nsection .text vma=0x1234 bytes=4e75\n"));
  run_result r = run({"-f", "-p", "fix.o", "prog"});
  EXPECT_EQ(r.status, 0);
  // The printed number is the sum of the names below it: 0x35 is 0x01 HAS_RELOC, 0x04 HAS_LINENO,
  // 0x10 HAS_SYMS and 0x20 HAS_LOCALS, and 0x102 is 0x002 EXEC_P and 0x100 D_PAGED. HAS_LINENO
  // shows although fix.o holds no line entries, as it only means they were not stripped.
  EXPECT_EQ(r.out,
            "\nfix.o:     file format coff-m68k\n"
            "architecture: m68k:68020, flags 0x00000035:\n"
            "HAS_RELOC, HAS_LINENO, HAS_SYMS, HAS_LOCALS\n"
            "start address 0x00000000\n"
            "\n"
            "\nprog:     file format coff-m68k\n"
            "architecture: m68k:68020, flags 0x00000102:\n"
            "EXEC_P, D_PAGED\n"
            "start address 0x00001234\n"
            "\n");
}

// The magic number decides the architecture; the optional header's size is
// checked; a short optional header gives the bytes it holds.
TEST_F(coff_headers, recognition_by_magic_number_and_optional_header) {
  // The entry point is at offset 16 of the 28-byte optional header. With opthdr=18 only its first
  // two bytes are there, so 0x12345678 reads as 0x12340000, the rest counting as zero. At 29, one
  // byte over the full size, the file is not recognised at all.
  struct row {
    const char *file_line;
    const char *architecture;  // null: not recognised
    const char *start;
  } rows[] = {
      {"file magic=0x150", "m68k:68020", "00000000"},
      {"file magic=0x151", "unknown", "00000000"},
      {"file magic=0x152", "unknown", "00000000"},
      {"file magic=0x88", "m68k:68020", "00000000"},
      {"file magic=0x89", "unknown", "00000000"},
      {"file magic=0x10d", "m68k:68020", "00000000"},
      {"file magic=0x150 entry=0x12345678", "m68k:68020", "12345678"},
      {"file magic=0x150 entry=0x12345678 opthdr=18", "m68k:68020", "12340000"},
      {"file magic=0x150 opthdr=29", nullptr, nullptr},
      {"file magic=0x156", nullptr, nullptr},
      {"file magic=0x160", nullptr, nullptr},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.file_line);
    // Each row overwrites the same m.o, so the expected text can name one file throughout.
    write("m.o", coff_bytes(w.file_line));
    run_result r = run({"-f", "m.o"});
    if (!w.architecture) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "vistrak: m.o: File format not recognized\n");
      // Needed because architecture and start are null in these rows, and adding a null pointer to
      // a std::string below would be undefined behaviour.
      continue;
    }
    EXPECT_EQ(r.status, 0);
    // Flags are 0x25 and not 0x35 because these files have no symbols, so HAS_SYMS is absent. An
    // unknown architecture is still a success with the same file format.
    EXPECT_EQ(r.out, std::string("\nm.o:     file format coff-m68k\narchitecture: ") + w.architecture +
                         ", flags 0x00000025:\nHAS_RELOC, HAS_LINENO, HAS_LOCALS\nstart address 0x" +
                         w.start + "\n\n");
  }
}

TEST_F(coff_headers, all_headers_of_a_plain_file_name_it_and_list_the_sections) {
  // The file offset 0x58 expected below is 88: 20 bytes of file header, 28 of optional header,
  // present because an entry point is given, and 40 for the one section header.
  write("prog", coff_bytes("file flags=0x000f entry=0x1234\nsection .text vma=0x1234 bytes=4e75\n"));
  run_result r = run({"-x", "prog"});
  EXPECT_EQ(r.status, 0);
  // The symbol and relocation listings follow the headers.
  const std::string headers =
      "\nprog:     file format coff-m68k\n"
      "prog\n"
      "architecture: m68k:68020, flags 0x00000102:\n"
      "EXEC_P, D_PAGED\n"
      "start address 0x00001234\n"
      "\n"
      "Sections:\n"
      "Idx Name          Size      VMA       LMA       File off  Algn\n"
      "  0 .text         00000002  00001234  00001234  00000058  2**2\n"
      "                  CONTENTS, ALLOC, LOAD, CODE\n";
  // Only the front of the output is compared. If the output is shorter than expected, substr
  // returns what there is and the comparison fails without an exception.
  EXPECT_EQ(r.out.substr(0, headers.size()), headers);
}

TEST_F(coff_headers, adjust_vma_moves_section_addresses_but_not_the_start) {
  // VMA and LMA differ on purpose, to show that both are moved: 0x1234 becomes 0x11234 and 0x34
  // becomes 0x10034. The start address equals the unadjusted VMA, so it would show if it were
  // moved as well.
  write("prog", coff_bytes("file entry=0x1234\nsection .text vma=0x1234 lma=0x34 bytes=4e75\n"));
  run_result r = run({"-f", "-h", "--adjust-vma=0x10000", "prog"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "\nprog:     file format coff-m68k\n"
            "architecture: m68k:68020, flags 0x00000025:\n"
            "HAS_RELOC, HAS_LINENO, HAS_LOCALS\n"
            "start address 0x00001234\n"
            "\n"
            "Sections:\n"
            "Idx Name          Size      VMA       LMA       File off  Algn\n"
            "  0 .text         00000002  00011234  00010034  00000058  2**2\n"
            "                  CONTENTS, ALLOC, LOAD, CODE\n");
}

TEST_F(coff_headers, raw_binary_is_one_data_section_only_when_named) {
  // The first two bytes are 0x0150, a magic number that the COFF reader accepts, so the content
  // invites a wrong guess. All seven bytes, the magic included, must end up in .data.
  write("my-file.bin", std::vector<uint8_t>{0x01, 0x50, 0, 0, 'h', 'i', '\n'});
  run_result r = run({"-b", "binary", "-m", "m68k:68020", "-f", "-h", "my-file.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The architecture stays unknown although -m names one, and with no flags set the line for their
  // names is printed empty.
  EXPECT_EQ(r.out,
            "\nmy-file.bin:     file format binary\n"
            "architecture: unknown, flags 0x00000000:\n"
            "\n"
            "start address 0x00000000\n"
            "\n"
            "Sections:\n"
            "Idx Name          Size      VMA       LMA       File off  Algn\n"
            "  0 .data         00000007  00000000  00000000  00000000  2**0\n"
            "                  CONTENTS, ALLOC, LOAD, DATA\n");

  r = run({"-b", "binary", "-h", "--adjust-vma=0x400", "my-file.bin"});
  EXPECT_EQ(r.status, 0);
  // A raw file has no addresses of its own, so both columns start at 0 and show the adjustment
  // itself. The file offset must stay 0.
  EXPECT_NE(r.out.find("  0 .data         00000007  00000400  00000400  00000000  2**0\n"),
            std::string::npos)
      << r.out;

  // Without the name the same bytes are not taken for raw binary (nor for
  // COFF: the file header is cut).
  r = run({"-f", "my-file.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vistrak: my-file.bin: File format not recognized\n");
}

TEST_F(coff_headers, archive_header_of_a_plain_file_is_its_name) {
  write("fix.o", coff_bytes(sections_fixture));
  run_result r = run({"-a", "fix.o"});
  EXPECT_EQ(r.status, 0);
  // For a file that is not an archive member there are no owner, date or mode fields to print, so
  // the name stands alone, followed by a blank line.
  EXPECT_EQ(r.out, "\nfix.o:     file format coff-m68k\nfix.o\n\n");
}

// Broken headers: each file is the good one with one cut or one bad field.
TEST_F(coff_headers, broken_headers_give_a_message_naming_the_file) {
  // The entry point brings in the optional header, so the headers take 20 + 28 + 2 * 40 = 128
  // bytes. The cut lengths below are worked out from this layout and must follow any change to it.
  const coff_fixture good = coff_build(
      "file entry=0x100\nsection .text bytes=4e75\nsection .data bytes=0000\n"
      "symbol _x section=.text\n");
  struct row {
    const char *what;
    std::vector<uint8_t> bytes;
    const char *message;
  };
  // The lambda works on a copy, so the good fixture stays whole for the next row although it is
  // captured by reference.
  auto cut = [&](uint32_t length) {
    coff_fixture f = good;
    f.cut(length);
    return f.bytes;
  };
  auto sections = [&](uint32_t count) {
    coff_fixture f = good;
    // The section count is the 16-bit field at offset 2 of the COFF file header, right after the
    // magic number.
    f.put16(2, count);
    return f.bytes;
  };
  // The message depends on how far reading gets. Twelve bytes hold the magic but not the whole
  // 20-byte header, so the format is not recognised. With that header complete, a later shortfall
  // is a truncated file: 20 + 28 + 40 + 20 = 108 ends halfway through the second section header,
  // and 0xffff sections would need over 2.6 million bytes.
  const std::vector<row> rows = {
      {"cut inside the file header", cut(12), "File format not recognized"},
      {"cut inside the optional header", cut(20 + 10), "File truncated"},
      {"cut inside the section table", cut(20 + 28 + 40 + 20), "File truncated"},
      {"section count far beyond the file", sections(0xffff), "File truncated"},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.what);
    write("bad.o", w.bytes);
    run_result r = run({"-h", "bad.o"});
    EXPECT_EQ(r.status, 1);
    // Not even the file-format line may be printed, since the headers are refused before any
    // listing starts.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("vistrak: bad.o: ") + w.message + "\n");
  }
}

TEST(coff_corpus, headers_of_gray_o_match_its_bytes) {
  REQUIRE_CORPUS_FILE(gray, "gray.o");
  // f_flags 0x0204 (line numbers stripped), 50 entries; .text at 0x8c with
  // 0x36 relocations; .data and .bss empty at 0x336; .bss is STYP_BSS with
  // STYP_NOLOAD.
  run_result r = run_vistrak({"-f", "-h", gray});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The path is printed as it was given, so it is spliced into the expected text. Flags 0x31 are
  // 0x01, 0x10 and 0x20, without 0x04 because line numbers were stripped. The offset 0x8c is 20 +
  // 3 * 40, which leaves no room for an optional header, and the empty .data shows neither
  // CONTENTS nor an offset.
  EXPECT_EQ(r.out,
            "\n" + gray + ":     file format coff-m68k\n"
            "architecture: m68k:68020, flags 0x00000031:\n"
            "HAS_RELOC, HAS_SYMS, HAS_LOCALS\n"
            "start address 0x00000000\n"
            "\n"
            "Sections:\n"
            "Idx Name          Size      VMA       LMA       File off  Algn\n"
            "  0 .text         00000336  00000000  00000000  0000008c  2**2\n"
            "                  CONTENTS, ALLOC, LOAD, RELOC, CODE\n"
            "  1 .data         00000000  00000336  00000336  00000000  2**2\n"
            "                  ALLOC, LOAD, DATA\n"
            "  2 .bss          00000000  00000336  00000336  00000000  2**2\n"
            "                  ALLOC, NEVER_LOAD\n");
}

}  // namespace
