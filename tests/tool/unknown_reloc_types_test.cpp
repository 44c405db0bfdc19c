// Relocation types the 68k table does not know, as a real COFF toolchain
// writes them: each such record is reported and listed by its number, the
// rest of the section, the file and the archive is still listed, and the
// run fails.  Messages about an archive member name it inside its archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"

namespace {

std::string field(const std::string &text, size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, ' ');
  return f;
}

std::string member(const std::string &name, const std::string &contents) {
  std::string m = field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) +
                  field("644", 8) + field(std::to_string(contents.size()), 10) + "`\n" + contents;
  if (contents.size() & 1) m += '\n';
  return m;
}

std::string as_text(const std::vector<uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

// Two calls of an undefined function: the first through a type the table
// lacks, the second through "32"; a third record of another unknown type.
const char *const odd_object = R"(
file magic=0x150
section .text vma=0 bytes=4eb9 00000000 4eb9 00000000 4e75
symbol _start section=.text value=0 class=ext
symbol _far class=ext
reloc .text addr=2 symbol=_far type=#0x8013
reloc .text addr=8 symbol=_far type=32
reloc .text addr=8 symbol=_far type=#0x7161
)";

const char *const plain_object = R"(
file magic=0x150
section .text vma=0 bytes=4eb9 00000000
symbol _far class=ext
reloc .text addr=2 symbol=_far type=32
)";

const std::string odd_relocs =
    "RELOCATION RECORDS FOR [.text]:\n"
    "OFFSET   TYPE              VALUE \n"
    "00000002 UNKNOWN 0x8013    _far\n"
    "00000008 32                _far\n"
    "00000008 UNKNOWN 0x7161    _far\n"
    "\n\n";

const std::string plain_relocs =
    "RELOCATION RECORDS FOR [.text]:\n"
    "OFFSET   TYPE              VALUE \n"
    "00000002 32                _far\n"
    "\n\n";

std::string reports(const std::string &file) {
  return "KOB: " + file + ": illegal relocation type 32787 at address 0x2\n" +
         "KOB: " + file + ": illegal relocation type 29025 at address 0x8\n";
}

TEST(UnknownRelocationTypes, AreListedByNumberAndTheRunGoesOn) {
  scratch_dir dir;
  dir.write("odd.o", coff_bytes(odd_object));
  dir.write("lib.a", "!<arch>\n" + member("odd.o/", as_text(coff_bytes(odd_object))) +
                         member("plain.o/", as_text(coff_bytes(plain_object))));

  run_result r = run_vistrak({"-r", "odd.o"}, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, reports("odd.o"));
  EXPECT_EQ(r.out, "\nodd.o:     file format coff-m68k\n\n" + odd_relocs);

  // The disassembly shows every instruction with the records inline.
  r = run_vistrak({"-d", "-r", "odd.o"}, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, reports("odd.o"));
  EXPECT_EQ(r.out,
            "\nodd.o:     file format coff-m68k\n\n"
            "Disassembly of section .text:\n\n"
            "00000000 <_start>:\n"
            "   0:\t4eb9 0000 0000 \tjsr 0 <_start>\n"
            "\t\t\t2: UNKNOWN 0x8013\t_far\n"
            "   6:\t4eb9 0000 0000 \tjsr 0 <_start>\n"
            "\t\t\t8: 32\t_far\n"
            "\t\t\t8: UNKNOWN 0x7161\t_far\n"
            "   c:\t4e75           \trts\n");

  // An archive is listed to its end; the member is named in its archive.
  r = run_vistrak({"-r", "lib.a"}, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, reports("lib.a(odd.o)"));
  EXPECT_EQ(r.out, "In archive lib.a:\n\nodd.o:     file format coff-m68k\n\n" + odd_relocs +
                       "\nplain.o:     file format coff-m68k\n\n" + plain_relocs);
}

// A copy into COFF keeps such records as they were read; a format that
// cannot express them refuses the copy with a message that names the
// record, and leaves no file behind.
TEST(UnknownRelocationTypes, CopiesKeepThemOrRefuseThem) {
  scratch_dir dir;
  dir.write("odd.o", coff_bytes(odd_object));
  run_result r = run_converter({"-O", "coff-m68k", "odd.o", "copy.o"}, {}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  run_result listing = run_vistrak({"-r", "copy.o"}, {}, dir.path());
  EXPECT_EQ(listing.status, 1);
  EXPECT_EQ(listing.out, "\ncopy.o:     file format coff-m68k\n\n" + odd_relocs);

  r = run_converter({"-O", "ieee", "odd.o", "copy.ieee"}, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("KOB: copy.ieee: relocation at 0x2 in section .text has a type "
                       "(UNKNOWN 0x8013) that cannot be written\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("assertion"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/copy.ieee"));
}

// The corpus object that first showed these types: -d -r lists all of its
// code, -x goes on past the symbol table to the relocations.
TEST(UnknownRelocationTypes, TheRealObjectIsListedWhole) {
  REQUIRE_CORPUS_FILE(gray, "gray.o");
  run_result plain = run_vistrak({"-d", gray});
  ASSERT_EQ(plain.status, 0);
  run_result with_relocs = run_vistrak({"-d", "-r", gray});
  EXPECT_EQ(with_relocs.status, 1);
  EXPECT_NE(with_relocs.err.find(": illegal relocation type 32787 at address 0x2\n"),
            std::string::npos);
  // Every instruction line of the plain disassembly is there, in order,
  // with relocation lines between them.
  std::string rest;
  for (size_t start = 0, end; start < with_relocs.out.size(); start = end + 1) {
    end = with_relocs.out.find('\n', start);
    const std::string line = with_relocs.out.substr(start, end - start);
    if (line.compare(0, 3, "\t\t\t") != 0) rest += line + "\n";
  }
  EXPECT_EQ(rest, plain.out);
  EXPECT_NE(with_relocs.out.find("\t\t\t2: UNKNOWN 0x8013\t__gray_handle"), std::string::npos);

  // Each record reported is listed, the first of them at offset 2.
  run_result all = run_vistrak({"-x", gray});
  EXPECT_EQ(all.status, 1);
  EXPECT_NE(all.out.find("RELOCATION RECORDS FOR [.text]:\n"), std::string::npos);
  EXPECT_NE(all.out.find("00000002 UNKNOWN 0x8013    __gray_handle"), std::string::npos);
  auto count = [](const std::string &text, const std::string &word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
  };
  EXPECT_GT(count(all.err, "illegal relocation type"), 0u);
  EXPECT_EQ(count(all.out, " UNKNOWN 0x"), count(all.err, "illegal relocation type"));
}

}  // namespace
