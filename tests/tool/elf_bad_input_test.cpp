// Hostile ELF files: tables past the file, entry sizes that do not match,
// indices and offsets out of range, links pointing anywhere, sizes that are
// not whole entries, huge and overlapping sections, cycles of groups.  Each
// gives a clear message naming the file (and section), and the rest of the
// file is listed, within a small address space.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/elf_builder.h"
#include "tests/common/test_util.h"

namespace {

// Checks how the lister copes with damaged ELF objects. Each case edits one small valid
// description through with(), and run_cases() builds the file, runs the program on it under a
// limit and compares exit status, messages and chosen output lines. The last test patches a built
// file itself instead. The expected texts count on the layout made from this description: eight
// section headers, with .text, .data, .bss and .rela.text as 1 to 4, and main and value as symbols
// 1 and 2. Adding, renaming or reordering a line here therefore changes numbers and name offsets
// in many expected messages.
const std::string good = R"(
elf type=rel
section .text type=progbits flags=ax align=2 bytes=4e71 4e75
section .data type=progbits flags=wa align=4 bytes=00000001
section .bss type=nobits flags=wa align=4 size=4
symbol main section=.text value=0 size=4 type=func
symbol value section=.data size=4 type=object
reloc .text offset=0 symbol=value type=R_68K_32
)";

// The good description with one piece of text replaced (or added at the end
// when `from` is empty).
std::string with(const std::string &from, const std::string &to) {
  // Works on a copy, so one case never affects the next.
  std::string text = good;
  // The description ends in a newline, so the added text starts a line of its own.
  if (from.empty()) return text + to + "\n";
  const size_t at = text.find(from);
  // A pattern that no longer matches must stop the test. Otherwise the case would run on the
  // undamaged file after an edit to the description.
  if (at == std::string::npos) throw std::runtime_error("no " + from);
  // Only the first match is replaced, so a pattern has to be long enough to pick out its line.
  return text.replace(at, from.size(), to);
}

// The cases are brace-initialised by position, so the order of the fields matters. The status
// comes last so that a case expecting success can leave it out.
struct bad_case {
  // Names the case in failure messages only.
  const char *what;
  std::string description;
  // Options placed before the file name; several at once check that the damage is reported once
  // for the whole run, not once per listing.
  std::vector<std::string> options;
  std::string errors;            // standard error, whole
  std::vector<std::string> out;  // lines standard output must hold
  // Damage that draws only warnings leaves the status at 0. It is 1 in the two cases where section
  // contents asked for with -s cannot be read.
  int status = 0;
};

// Standard error is compared whole, so an extra, missing or reordered warning fails the case.
// Standard output is only searched for the given lines, in any order.
void run_cases(const std::vector<bad_case> &cases) {
  for (const bad_case &c : cases) {
    scratch_dir dir;
    dir.write("f.o", elf_bytes(c.description));
    std::vector<std::string> args = c.options;
    args.push_back("f.o");
    // The program runs inside the scratch directory with a bare file name, which is why the
    // expected messages say just f.o.
    run_result r = run_vistrak_limited(args, 256, dir.path());
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err, c.errors) << c.what;
    for (const std::string &line : c.out)
      EXPECT_NE(r.out.find(line), std::string::npos) << c.what << ": no line\n"
                                                     << line << "\nin\n"
                                                     << r.out;
  }
}

// A header table with a wrong entry size is not read at all, while one that is cut short is used
// as far as it goes: of 400 claimed section headers the 8 present are listed. In the last case the
// name table is 3 bytes long. The name of section 1 starts at offset 1, inside it, but .text and
// its ending zero take 6 bytes, so the name of section 2 starts at 7 and is the first reported.
TEST(ElfBadInput, HeaderTables) {
  run_cases({
      {"section header table past the file",
       with("elf type=rel", "elf type=rel shoff=0x100000"),
       {"-h", "-t"},
       "KOB: f.o: warning: the section header table at 0x100000 lies past the end of the file\n",
       {"Sections:\n", "SYMBOL TABLE:\nno symbols\n"}},
      {"section header table cut short",
       with("elf type=rel", "elf type=rel shnum=400"),
       {"-h"},
       "KOB: f.o: warning: the section header table holds 400 entries but the file ends after 8\n",
       {" .data "}},
      {"section header entries of another size",
       with("elf type=rel", "elf type=rel shentsize=32"),
       {"-h"},
       "KOB: f.o: warning: section header entries are 32 bytes long, not 40; the section header "
       "table is not read\n",
       {"Sections:\n"}},
      {"program header entries of another size",
       with("", "segment load sections=.text flags=rx align=4\nelf phentsize=16"),
       {"-p", "-h"},
       "KOB: f.o: warning: program header entries are 16 bytes long, not 32; the program headers "
       "are not read\n",
       {"private flags = 0:", " .text "}},
      {"program headers past the file",
       with("", "segment load sections=.text flags=rx align=4\nelf phoff=0x100000"),
       {"-p"},
       "KOB: f.o: warning: the program header table holds 1 entries but the file ends after 0\n",
       {"private flags = 0:"}},
      {"section name table index past the table",
       with("elf type=rel", "elf type=rel shstrndx=99"),
       {"-h"},
       "KOB: f.o: warning: the section name table index 99 lies past the 8 section headers\n",
       {"<corrupt>"}},
      {"section name table of the wrong size",
       with("", "section .shstrtab type=strtab size=3"),
       {"-h"},
       "KOB: f.o: warning: section 2 has a name offset 0x7 past the section name table (later ones "
       "are not reported)\n",
       {"<corrupt>"}},
  });
}

// Names lie in the string table as main at offset 1 and value at 6. With the 4 bytes of .text as
// string table, offset 1 still falls inside and symbol 2 is the first reported; with link 99 there
// is no table and symbol 1 already fails. A wrong entry size is reported but entries are still
// read as 16 bytes: 40 bytes hold two whole ones, the null symbol and main. A symbol with an
// unusable section index is shown as *ABS*.
TEST(ElfBadInput, SymbolTables) {
  run_cases({
      {"symbol name offset past the string table",
       with("symbol main section=.text", "symbol main name=0x7777 section=.text"),
       {"-t"},
       "KOB: f.o: warning: symbol 1 has a name offset 0x7777 past its string table (later ones are "
       "not reported)\n",
       {"00000000 g     F .text\t00000004 \n"}},
      {"symbol section index past the table",
       with("symbol value section=.data", "symbol value shndx=500"),
       {"-t"},
       "KOB: f.o: warning: symbol 2 has section index 500, which names no section (later ones are "
       "not reported)\n",
       {"00000000 g     O *ABS*\t00000004 value\n"}},
      {"string table link to a section that is none",
       with("", "section .symtab type=symtab link=.text align=4"),
       {"-t", "-h"},
       "KOB: f.o: warning: symbol table .symtab names section 1 as its string table, which is not "
       "one\n"
       "KOB: f.o: warning: symbol 2 has a name offset 0x6 past its string table (later ones are "
       "not reported)\n",
       {" .text ", "SYMBOL TABLE:"}},
      {"string table link past the table",
       with("", "section .symtab type=symtab link=99 align=4"),
       {"-t"},
       "KOB: f.o: warning: symbol table .symtab names section 99 as its string table, which is not "
       "one\n"
       "KOB: f.o: warning: symbol 1 has a name offset 0x1 past its string table (later ones are "
       "not reported)\n",
       {"SYMBOL TABLE:"}},
      {"symbol table past the file",
       with("", "section .symtab type=symtab offset=0x100000 align=4"),
       {"-t", "-r"},
       "KOB: f.o: warning: section .symtab cannot be read: File truncated\n"
       "KOB: f.o: warning: relocation 0 of .rela.text names symbol 2, past the 0 symbols of its "
       "table (later ones are not reported)\n",
       {"SYMBOL TABLE:\nno symbols\n", "R_68K_32"}},
      {"symbol table of another entry size",
       with("", "section .symtab type=symtab entsize=24 size=40 align=4"),
       {"-t"},
       "KOB: f.o: warning: section .symtab has entries of 24 bytes, not 16\n"
       "KOB: f.o: warning: section .symtab is 40 bytes long, not a multiple of its entry size 16\n",
       {"main"}},
      {"extended index without its table",
       with("symbol value section=.data", "symbol value shndx=0xffff"),
       {"-t"},
       "KOB: f.o: warning: symbol 2 has section index 65535, which names no section (later ones "
       "are not reported)\n",
       {"*ABS*\t00000004 value"}},
  });
}

// A bad link or info turns the section into a plain one that -h still lists. A bad size or entry
// size only warns, and 12-byte records are still read: 13 bytes give one record and a spare byte.
// The section line is put before the reloc line it belongs to.
TEST(ElfBadInput, RelocationSections) {
  run_cases({
      {"relocation section naming no section",
       with("reloc .text offset=0 symbol=value type=R_68K_32",
            "section .rela.text type=rela flags=i link=.symtab info=99 align=4\n"
            "reloc .text offset=0 symbol=value type=R_68K_32"),
       {"-h", "-r"},
       "KOB: f.o: warning: relocation section 4 (.rela.text) names symbol table 5 and section 99, "
       "which it cannot apply to; it is listed as a plain section\n",
       {" .rela.text "}},
      {"relocation section naming no symbol table",
       with("reloc .text offset=0 symbol=value type=R_68K_32",
            "section .rela.text type=rela flags=i link=.data info=.text align=4\n"
            "reloc .text offset=0 symbol=2 type=R_68K_32"),
       {"-h", "-r"},
       "KOB: f.o: warning: relocation section 4 (.rela.text) names symbol table 2 and section 1, "
       "which it cannot apply to; it is listed as a plain section\n",
       {" .rela.text "}},
      {"relocation section not a whole number of entries",
       with("reloc .text offset=0 symbol=value type=R_68K_32",
            "section .rela.text type=rela flags=i link=.symtab info=.text align=4 size=13\n"
            "reloc .text offset=0 symbol=value type=R_68K_32"),
       {"-r"},
       "KOB: f.o: warning: relocation section .rela.text is 13 bytes long, not a multiple of 12\n",
       {"00000000 R_68K_32          value\n"}},
      {"relocation entries of another size",
       with("reloc .text offset=0 symbol=value type=R_68K_32",
            "section .rela.text type=rela flags=i link=.symtab info=.text align=4 entsize=8\n"
            "reloc .text offset=0 symbol=value type=R_68K_32"),
       {"-r"},
       "KOB: f.o: warning: relocation section .rela.text has entries of 8 bytes, not 12\n",
       {"00000000 R_68K_32          value\n"}},
      {"relocation symbol past the table",
       with("symbol=value type=R_68K_32", "symbol=77 type=R_68K_32"),
       {"-r", "-d"},
       "KOB: f.o: warning: relocation 0 of .rela.text names symbol 77, past the 2 symbols of its "
       "table (later ones are not reported)\n",
       {"R_68K_32"}},
      {"relocation section past the file",
       with("reloc .text offset=0 symbol=value type=R_68K_32",
            "section .rela.text type=rela flags=i link=.symtab info=.text align=4 offset=0x100000\n"
            "reloc .text offset=0 symbol=value type=R_68K_32"),
       {"-r"},
       "KOB: f.o: warning: relocation section .rela.text cannot be read: File truncated\n",
       {"RELOCATION RECORDS FOR [.text]: (none)"}},
  });
}

TEST(ElfBadInput, SectionsAndGroups) {
  run_cases({
      {"section past the end of the file",
       with("section .data type=progbits flags=wa align=4 bytes=00000001",
            "section .data type=progbits flags=wa align=4 bytes=00000001 offset=0x100000"),
       {"-h", "-s"},
       "KOB: f.o: warning: section .data (0x4 bytes at 0x100000) lies past the end of the file\n"
       "vistrak: f.o: File truncated\n",
       {" .data ", "Contents of section .text:"},
       1},
      {"section claiming 2 GiB of the file",
       with("section .text type=progbits flags=ax align=2 bytes=4e71 4e75",
            "section .text type=progbits flags=ax align=2 bytes=4e71 4e75 size=0x7fffffff"),
       {"-h", "-d", "-s"},
       "KOB: f.o: warning: section .text (0x7fffffff bytes at 0x34) lies past the end of the file\n"
       "vistrak: f.o: File truncated\n"
       "vistrak: Reading section .text of f.o failed: File truncated\n",
       {" .text         7fffffff"},
       1},
      {"NOBITS section of 4 GiB",
       with("section .bss type=nobits flags=wa align=4 size=4",
            "section .bss type=nobits flags=wa align=4 size=0xffffffff"),
       {"-h", "-s", "-d", "-t", "-r"},
       "",
       {" .bss          ffffffff"}},
      {"section groups in a cycle",
       with("",
            "section .group type=group align=4\nsection .group2 type=group align=4\n"
            "group .group signature=main members=.group,.text,.text,99 comdat\n"
            "group .group2 signature=main members=.group2,.group,.data"),
       {"-h"},
       "KOB: f.o: warning: section group .group lists section 5, which cannot be a member\n"
       "KOB: f.o: warning: section 1 (.text) is listed by more than one section group\n"
       "KOB: f.o: warning: section group .group lists section 99, which cannot be a member\n"
       "KOB: f.o: warning: section group .group2 lists section 6, which cannot be a member\n"
       "KOB: f.o: warning: section group .group2 lists section 5, which cannot be a member\n",
       {" .group "}},
      {"section group of a size that is not whole words",
       with("", "section .group type=group align=4 bytes=00000001 000000 size=7"),
       {"-h"},
       "KOB: f.o: warning: section group .group is 7 bytes long, not a multiple of 4\n",
       {" .group "}},
  });
}

TEST(ElfBadInput, OverlappingTablesCostNoMoreThanTheFile) {
  // A hundred relocation sections whose headers all point at the same
  // 48 KiB of records: the records are not read again and again.
  std::string text = good;
  // Two hex digits make a byte, so this is 12 * 4096 = 49152 bytes, or 4096 relocation records of
  // 12 bytes, the size each header below claims.
  text += "section .big type=progbits bytes=" + std::string(2 * 12 * 4096, '0') + "\n";
  // Read in full, the hundred sections would come to 409600 records from a file that holds 4096 of
  // them.
  for (int i = 0; i < 100; i++)
    text += "section .rela" + std::to_string(i) +
            " type=rela link=.symtab info=.text align=4 offset=0x34 size=49152\n";
  scratch_dir dir;
  // The fixture is kept, not just its bytes, because the place of .big is known only after the
  // build.
  elf_fixture f = elf_build(text);
  // The headers' offsets point at the .big section's zero bytes.
  const uint32_t big = f.section(".big").offset;
  // Byte 16 of a 32-bit section header is its file offset field. This replaces the 0x34 given in
  // the description and must happen before the file is written.
  for (int i = 0; i < 100; i++)
    f.put32(f.section(".rela" + std::to_string(i)).header_pos + 16, big);
  dir.write("f.o", f.bytes);
  run_result r = run_vistrak_limited({"-r", "f.o"}, 256, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // Every record does lie within the file, so this message can only come from the bound on
  // repeated reading. It is a warning, hence the status of 0 above.
  EXPECT_NE(r.err.find("cannot be read: File truncated"), std::string::npos) << r.err;
  // The listing must stay below 16 MiB too, so the bound covers what is printed as well as what is
  // read.
  EXPECT_LT(r.out.size(), 16u << 20);
}

}  // namespace
