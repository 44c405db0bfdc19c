// vistrak-convert end to end: a small object converted into every format it
// writes, compared with whole outputs checked by hand; what each format
// cannot hold, each with its one warning; the paths that fail, each of
// which leaves nothing behind; archives; the README's example.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"

namespace {

// An object of every kind of thing a format may or may not hold: code
// holding zero bytes and a relocation, data, .bss, a comment, a file
// symbol, global, local and undefined symbols.
const char prog_description[] = R"(
file magic=0x150 flags=0 timdat=0
section .text vma=0 bytes="4e71 4e75 0000 0010 0000 0000"
section .data vma=0x10 bytes="0000 0005 6869 0000"
section .bss vma=0x18 size=16
section .comment bytes="6869"
symbol .file class=file section=debug
aux file name=prog.c
symbol .text section=.text value=0 class=stat
aux section scnlen=12 nreloc=1 nlnno=0
symbol _start section=.text value=0 class=ext type=func
symbol _counter section=.data value=0x10 class=ext
symbol greeting section=.data value=0x14 class=stat
symbol _buffer section=.bss value=0x18 class=ext
symbol _printf class=ext
reloc .text addr=4 symbol=_counter type=32
)";

std::string formats_file(const char *name) { return std::string(VISTRAK_TEST_DATA) + "/formats/" + name; }

// Two lowercase digits per byte, high half first, with nothing between them: the bytes 4e 71 give
// "4e71". Expected values written as literals must keep to that form, since they are compared as
// whole strings.
std::string hex_of(const std::vector<uint8_t> &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// The names in a folder, hidden ones included.
std::set<std::string> names_in(const std::string &folder) {
  // A set, because directory_iterator gives entries in no particular order; two snapshots of a
  // folder with the same names then compare equal, and one stray file makes them differ.
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Builds one whole warning line. The input name prog.o and the plural "them" are fixed in it, so
// it fits conversions of prog.o that lose something plural; other messages are spelled out where
// they are expected. The target may be the placeholder "%s", to be filled in later.
std::string dropped(const char *what, const char *target) {
  return std::string("vistrak-convert: prog.o: ") + what + " dropped: " + target + " cannot hold them\n";
}

// Holds for an output named out.s19 and for no other name, because the S0 record carries the name:
// 6F75742E733139 is "out.s19". Its count 0A is 2 address bytes, 7 name bytes and the checksum; the
// counted bytes add up to 0x26D, whose low byte 6D complemented is the closing 92. The twelve
// bytes of .text and the eight of .data at 0x10 get a record each, and the gap between them gets
// none.
const std::string srec_of_prog =
    "S00A00006F75742E73313992\r\n"
    "S10F00004E714E7500000010000000005E\r\n"
    "S10B001000000005686900000E\r\n"
    "S9030000FC\r\n";

// Shared by the tests that start from prog.o. GoogleTest makes a new fixture object for each test,
// so a test may overwrite or replace prog.o without disturbing the next one.
class convert : public ::testing::Test {
 protected:
  // The tools are given this folder along with their arguments, so the tests can name files
  // without a path, and the expected messages show the same short names.
  scratch_dir dir;
  void SetUp() override { dir.write("prog.o", coff_bytes(prog_description)); }
  std::string path(const std::string &name) const { return dir.path() + "/" + name; }
  // Hands back status, standard output and standard error unchecked, because many callers expect a
  // failure; each caller compares what matters to it.
  run_result run(const std::vector<std::string> &args) { return run_converter(args, {}, dir.path()); }
  // Lists files with vistrak, the dumper, for use as an expected or an actual value. Standard
  // error is appended to standard output so that an unexpected warning shows up as a difference in
  // the text compared.
  std::string listing(const std::vector<std::string> &args) {
    run_result r = run_vistrak(args, {}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out + r.err;
  }
};

// Runs a table of conversions of the same prog.o. The warnings are compared as one string, so
// their order counts as much as their wording, and a warning too many fails the row just like a
// missing one.
TEST_F(convert, every_output_format_holds_what_it_can_and_names_what_it_drops) {
  // The warnings that come after those about symbols, in the order the converter prints them. "%s"
  // stands where the target's name belongs, so that one text serves several targets.
  const std::string text_and_image_losses =
      dropped("relocations", "%s") + dropped("sections without contents", "%s") +
      dropped("non-allocated sections", "%s");
  // Puts the warnings about symbols first, since that is where the converter prints them, and then
  // fills in the target. With an empty `symbols` it gives just the common tail.
  auto losses_of = [&](const char *target, const std::string &symbols) {
    std::string text = symbols + text_and_image_losses;
    // Replaces one placeholder per turn and searches again from the start. It ends because the
    // target put in does not itself contain "%s".
    for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, target);
    return text;
  };
  // The output file must be the last argument of a row, as the loop reads the result from there.
  // Worked numbers for the move to 0x12340: segment 0x1000 stands for base 0x10000, so .text lies
  // at offset 0x2340 and .data, 0x10 further on, at 0x2350 in the same segment. In the tekhex rows
  // an address is preceded by its number of digits: "10" is address 0 and "210" is address 0x10.
  struct {
    std::vector<std::string> args;
    std::string err;
    std::string out;  // the file written, as text
  } cases[] = {
      {{"-O", "srec", "prog.o", "out.s19"}, losses_of("srec", dropped("symbols", "srec")), srec_of_prog},
      // Symbols as addresses; the compiler-local section symbol is left
      // out by the writer's own rule.
      {{"-O", "symbolsrec", "prog.o", "out.s19"},
       dropped("undefined and common symbols", "symbolsrec") +
           dropped("debugging symbols", "symbolsrec") +
           "vistrak-convert: prog.o: symbols of dropped sections dropped: symbolsrec cannot hold those "
           "sections\n" +
           losses_of("symbolsrec", "").substr(0),
       "$$ out.s19\r\n"
       "  _start $0\r\n"
       "  _counter $10\r\n"
       "  greeting $14\r\n"
       "$$ \r\n" +
           srec_of_prog},
      // The zero bytes of .text have their record; .bss is an address
      // range; the symbols keep their sections.
      {{"-O", "tekhex", "prog.o", "out.tek"},
       dropped("undefined and common symbols", "tekhex") + dropped("debugging symbols", "tekhex") +
           dropped("relocations", "tekhex") + dropped("non-allocated sections", "tekhex"),
       "%1F650104E714E750000001000000000\n"
       "%186342100000000568690000\n"
       "%1031F5.text1101C\n"
       "%123F65.data1210218\n"
       "%113E44.bss1218228\n"
       "%143285.text75.text10\n"
       "%153575.text36_start10\n"
       "%183945.data48_counter210\n"
       "%183915.data88greeting214\n"
       "%163324.bss47_buffer218\n"
       "%0781010\n"},
      {{"-O", "ihex", "prog.o", "out.hex"}, losses_of("ihex", dropped("symbols", "ihex")),
       ":0C0000004E714E75000000100000000062\r\n"
       ":08001000000000056869000012\r\n"
       ":00000001FF\r\n"},
      // Moved to 0x12340, start address included: a segment record, and
      // the start as a segment and an offset.
      {{"-O", "ihex", "--change-addresses=0x12340", "prog.o", "out.hex"},
       losses_of("ihex", dropped("symbols", "ihex")),
       ":020000021000EC\r\n"
       ":0C2340004E714E750000001000000000FF\r\n"
       ":082350000000000568690000AF\r\n"
       ":040000031000234086\r\n"
       ":00000001FF\r\n"},
      // Only .data, moved down to 0; nothing is left to refer to, so no
      // relocation is lost.
      {{"-O", "srec", "-j", ".data", "--change-addresses=-0x10", "--set-start=0x2", "prog.o", "x.s19"},
       dropped("symbols", "srec"),
       "S0080000782E73313974\r\n"
       "S10B000000000005686900001E\r\n"
       "S9030002FA\r\n"},
      // A start address that S1 and S9 records cannot hold widens them.
      {{"-O", "srec", "-j", ".data", "-S", "--set-start=0x12345", "prog.o", "x.s19"}, "",
       "S0080000782E73313974\r\n"
       "S20C00001000000005686900000D\r\n"
       "S80401234592\r\n"},
      {{"-O", "srec", "-R", ".text", "-R", ".bss", "-R", ".comment", "-S", "prog.o", "x.s19"}, "",
       "S0080000782E73313974\r\n"
       "S10B001000000005686900000E\r\n"
       "S9030000FC\r\n"},
  };
  // Rows may share an output name; the file is read back before the next row writes it again.
  // Standard output must stay empty, since the converter reports its losses on standard error.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    run_result r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(path(c.args.back())), c.out);
  }
}

// The image has no place for addresses, so its first byte stands for the lowest load address. For
// the whole object that is 0: twelve bytes of .text, four zeros for 0xc to 0xf, then eight bytes
// of .data, 24 in all.
TEST_F(convert, a_raw_image_holds_the_loaded_bytes_from_the_lowest_load_address) {
  run_result r = run({"-O", "binary", "prog.o", "out.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, dropped("symbols", "binary") + dropped("relocations", "binary") +
                       dropped("sections without contents", "binary") +
                       dropped("non-allocated sections", "binary"));
  // .text, the gap to .data as zeros, .data.
  EXPECT_EQ(hex_of(read_file_bytes(path("out.bin"))),
            "4e714e750000001000000000" "00000000" "0000000568690000");

  // Moved, its addresses are what the image cannot hold.
  r = run({"-O", "binary", "-j", ".data", "prog.o", "data.bin"});
  // With .data alone the lowest address is 0x10, and the image starts there instead of with
  // sixteen zeros. That is why a warning about addresses appears here and not above. The
  // relocation belongs to .text and .bss is not selected, so neither gives a warning.
  EXPECT_EQ(r.err, dropped("symbols", "binary") + dropped("addresses", "binary"));
  EXPECT_EQ(hex_of(read_file_bytes(path("data.bin"))), "0000000568690000");
}

// A raw file has nothing to recognise it by, so -I must name the format. The same bytes are
// converted once with it and once without.
TEST_F(convert, raw_input_is_read_only_when_named_and_gets_its_addresses_from_the_options) {
  dir.write("prog.bin", read_file_bytes(formats_file("prog-text.bin")));
  // The data records are those that srec_cat wrote for the same bytes at
  // the same address; the symbols that the raw reader makes up are no
  // loss.
  std::string srec_cat_records;
  // The sample must hold data records alone, with lines that end in a bare newline: the carriage
  // return is added here to match what the converter writes, and the header and end records are
  // put around them in the comparison.
  std::istringstream lines(read_file(formats_file("prog-srec_cat-16.srec")));
  for (std::string line; std::getline(lines, line);) srec_cat_records += line + "\r\n";
  run_result r = run({"-I", "binary", "-O", "srec", "--change-addresses=0x1000", "prog.bin", "p.s19"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The header carries the name p.s19. The end record shows that the start address moved along
  // with the data: 0 plus 0x1000 gives 1000, and 03 + 10 + 00 = 13 complemented is the checksum
  // EC.
  EXPECT_EQ(read_file(path("p.s19")), "S0080000702E7331397C\r\n" + srec_cat_records + "S9031000EC\r\n");

  // Unnamed, it is not recognised.
  r = run({"-O", "srec", "prog.bin", "q.s19"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vistrak-convert: prog.bin: File format not recognized\n");
  EXPECT_FALSE(std::filesystem::exists(path("q.s19")));
}

// The expected listing of the copy is not written out but derived from the listing of prog.o, by
// replacing the few passages where the writer is known to differ. Anything else that changes in
// the copy makes the comparison fail.
TEST_F(convert, a_copy_into_coff_keeps_everything_and_the_strip_options_take_away) {
  // The plain copy lists as the original but for the writer's own rules:
  // locals before the other defined symbols, and a file header that says
  // that there are no line numbers.
  run_result r = run({"prog.o", "copy.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string expected = listing({"-x", "-s", "prog.o"});
  // In the first pair the flag word goes from 0x35 to 0x31, losing the bit 0x04 for line numbers.
  // In the second, greeting (storage class 3, local) and _counter (class 2, global) change places,
  // so their table indexes 5 and 6 are exchanged while values and sections stay.
  const std::pair<std::string, std::string> changes[] = {
      {"flags 0x00000035:\nHAS_RELOC, HAS_LINENO,", "flags 0x00000031:\nHAS_RELOC,"},
      {"[  5](sec  2)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000010 _counter\n"
       "[  6](sec  2)(fl 0x00)(ty   0)(scl   3) (nx 0) 0x00000014 greeting\n",
       "[  5](sec  2)(fl 0x00)(ty   0)(scl   3) (nx 0) 0x00000014 greeting\n"
       "[  6](sec  2)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000010 _counter\n"}};
  for (const auto &[from, to] : changes) {
    // Stops the test when a passage to replace is absent. Without this, find would give npos and
    // replace would throw, and the message would not say which passage was missing.
    ASSERT_NE(expected.find(from), std::string::npos) << from;
    expected.replace(expected.find(from), from.size(), to);
  }
  // The name occurs twice in the listing's heading, once before the format and once on a line of
  // its own. The lengths 6 and 8 are those of "prog.o" and of the name with its two newlines.
  expected.replace(expected.find("prog.o:     file format"), 6, "copy.o");
  expected.replace(expected.find("\nprog.o\n"), 8, "\ncopy.o\n");
  EXPECT_EQ(listing({"-x", "-s", "copy.o"}), expected);

  // Without symbols and relocations, and without debugging information.
  r = run({"-S", "prog.o", "stripped.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The file offsets follow from the COFF layout: a 20-byte file header and four 40-byte section
  // headers end at 180, which is 0xb4, where .text starts. Its 0xc bytes put .data at 0xc0, whose
  // 8 bytes put .comment at 0xc8. Note that -S takes away symbols and relocations but leaves the
  // .comment section.
  EXPECT_EQ(listing({"-x", "-s", "stripped.o"}),
            "\n"
            "stripped.o:     file format coff-m68k\n"
            "stripped.o\n"
            "architecture: m68k:68020, flags 0x00000000:\n"
            "\n"
            "start address 0x00000000\n"
            "\n"
            "Sections:\n"
            "Idx Name          Size      VMA       LMA       File off  Algn\n"
            "  0 .text         0000000c  00000000  00000000  000000b4  2**2\n"
            "                  CONTENTS, ALLOC, LOAD, CODE\n"
            "  1 .data         00000008  00000010  00000010  000000c0  2**2\n"
            "                  CONTENTS, ALLOC, LOAD, DATA\n"
            "  2 .bss          00000010  00000018  00000018  00000000  2**2\n"
            "                  ALLOC\n"
            "  3 .comment      00000002  00000000  00000000  000000c8  2**2\n"
            "                  CONTENTS, DEBUGGING\n"
            "SYMBOL TABLE:\n"
            "no symbols\n"
            "\n"
            "\n"
            "Contents of section .text:\n"
            " 0000 4e714e75 00000010 00000000           NqNu........    \n"
            "Contents of section .data:\n"
            " 0010 00000005 68690000                    ....hi..        \n"
            "Contents of section .comment:\n"
            " 0000 6869                                 hi              \n");
  // Unlike -S, this keeps symbols and relocations, and takes out the .comment section, which the
  // dumper shows as DEBUGGING, and the .file symbol.
  r = run({"-g", "prog.o", "nodebug.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // With one section fewer the headers end at 20 + 3 * 40 = 140, or 0x8c, where .text now starts.
  // The .file symbol and its auxiliary entry took two table slots, so greeting moves from index 5
  // in the plain copy to 3 here. The symbol .text still takes slots 0 and 1, as its own auxiliary
  // entry counts as one.
  EXPECT_EQ(listing({"-h", "-t", "-r", "nodebug.o"}),
            "\n"
            "nodebug.o:     file format coff-m68k\n"
            "\n"
            "Sections:\n"
            "Idx Name          Size      VMA       LMA       File off  Algn\n"
            "  0 .text         0000000c  00000000  00000000  0000008c  2**2\n"
            "                  CONTENTS, ALLOC, LOAD, RELOC, CODE\n"
            "  1 .data         00000008  00000010  00000010  00000098  2**2\n"
            "                  CONTENTS, ALLOC, LOAD, DATA\n"
            "  2 .bss          00000010  00000018  00000018  00000000  2**2\n"
            "                  ALLOC\n"
            "SYMBOL TABLE:\n"
            "[  0](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000000 .text\n"
            "AUX scnlen 0xc nreloc 1 nlnno 0\n"
            "[  2](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 0) 0x00000000 _start\n"
            "[  3](sec  2)(fl 0x00)(ty   0)(scl   3) (nx 0) 0x00000014 greeting\n"
            "[  4](sec  2)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000010 _counter\n"
            "[  5](sec  3)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000018 _buffer\n"
            "[  6](sec  0)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 _printf\n"
            "\n"
            "\n"
            "RELOCATION RECORDS FOR [.text]:\n"
            "OFFSET   TYPE              VALUE \n"
            "00000004 32                _counter+0xfffffff0\n"
            "\n"
            "\n");
}

// Every sample holds the same 40 bytes at a different address, so one set of expected bytes serves
// the raw images, while the listings of the COFF objects differ in their addresses alone.
TEST_F(convert, text_formats_written_by_other_tools_give_back_their_bytes) {
  // S-records and Intel hex from srec_cat and llvm-objcopy (how they were
  // made: tests/data/formats/README.md): as a raw image, the 40 bytes that
  // went in; as COFF, an object that lists them at their address.
  const std::vector<uint8_t> bytes = read_file_bytes(formats_file("prog-text.bin"));
  // `digits` is the printf format for the width the dumper uses in the contents of a section: four
  // digits for 0x1000, five for 0x12340, six for 0x123456. `image_losses` is the end of the one
  // warning for the raw image; the sample at address 0 has no address to lose but does have a
  // start address.
  struct {
    const char *file;
    unsigned address;
    const char *digits;  // of the listing's addresses
    const char *image_losses;
  } cases[] = {
      {"prog-srec_cat.srec", 0x1000, "%04x", "addresses dropped: binary cannot hold them"},
      {"prog-srec_cat-s2.srec", 0x123456, "%06x", "addresses dropped: binary cannot hold them"},
      {"prog-llvm.hex", 0, "%04x", "start address dropped: binary cannot hold it"},
      {"prog-srec_cat.hex", 0x12340, "%05x", "addresses dropped: binary cannot hold them"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    // Copied into the scratch folder under its own name, so that the warning shows the bare file
    // name instead of the path of the test data.
    dir.write(c.file, read_file_bytes(formats_file(c.file)));
    run_result r = run({"-O", "binary", c.file, "image.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, std::string("vistrak-convert: ") + c.file + ": " + c.image_losses + "\n");
    EXPECT_EQ(read_file_bytes(path("image.bin")), bytes);

    r = run({"-O", "coff-m68k", c.file, "object.o"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The address of a dump line as the listing prints it. For the sample at 0x12340, offset 0x10
    // gives "12350".
    auto at = [&](unsigned offset) {
      char text[16];
      snprintf(text, sizeof text, c.digits, c.address + offset);
      return std::string(text);
    };
    char symbol_line[32];
    // The disassembly's label is eight digits wide whatever the address, unlike the dump lines, so
    // it needs a format of its own. The name .sec1 is the one the readers of these formats give to
    // the section, as the text itself has none.
    snprintf(symbol_line, sizeof symbol_line, "%08x <.sec1>:\n", c.address);
    const std::string listed = listing({"-s", "-D", "-m", "m68k", "object.o"});
    const std::string expected_start =
        "\nobject.o:     file format coff-m68k\n\n"
        "Contents of section .sec1:\n"
        " " + at(0) + " 2f0e2c4f 202e000c d0ae0008 41fa0000  /.,O .......A...\n"
        " " + at(0x10) + " d0902c5f 4e752f0e 2c4f203a 0000d0bc  ..,_Nu/.,O :....\n"
        " " + at(0x20) + " 0000006d 2c5f4e75                    ...m,_Nu        \n"
        "Disassembly of section .sec1:\n\n" + symbol_line;
    // Compares the listing up to the label; the instructions in between are left out, and the last
    // one is checked below.
    EXPECT_EQ(listed.substr(0, expected_start.size()), expected_start);
    char last_line[48];
    // The 40 bytes end at offset 0x28 and the closing rts takes two of them, so it lies at 0x26:
    // address 0x1026 for the sample at 0x1000. Reaching it at that place shows that the
    // disassembly went through to the end.
    snprintf(last_line, sizeof last_line, " %x:\t4e75           \trts\n", c.address + 0x26);
    EXPECT_EQ(listed.substr(listed.size() - strlen(last_line)), last_line);
  }
}

// Runs conversions that must fail, at the command line, while reading, in checking relocations and
// in writing. A row passes if there is status 1, the exact message, nothing on standard output, an
// unchanged list of files and an unchanged earlier output.
TEST_F(convert, failures_leave_nothing_behind_and_an_existing_output_as_it_was) {
  dir.write("bad.o", std::string("garbage\n"));
  coff_fixture cut = coff_build(prog_description);
  // Ends the file two bytes into the contents of .data, so the headers and .text can still be read
  // and the failure comes in the middle of copying. The row that uses it strips symbols and drops
  // .bss and .comment, which leaves no loss to warn about: the error is the only message.
  cut.cut(cut.section(".data").scnptr + 2);
  dir.write("cut.o", cut.bytes);
  // .text has 12 bytes, and a 32-bit field at 10 would reach to 14. The extra line goes at the end
  // of the description, after the symbol it names.
  dir.write("wild.o", coff_bytes(std::string(prog_description) + "reloc .text addr=10 symbol=_counter type=32\n"));
  // The magic string alone is enough for an archive to be recognised, so no member is needed to
  // reach the errors about archives.
  dir.write("lib.a", "!<arch>\n");
  const std::string old_contents = "the old output\n";
  // A few rows test a limit: 0x100000000 is the first number that does not fit in 32 bits, and
  // 0x1zz starts as a valid number but does not end as one. Dropping .data fails because the
  // relocation kept in .text refers to _counter, which is defined there.
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-O", "nosuch", "prog.o", "out"}, "vistrak-convert: nosuch: Invalid kob target\n"},
      {{"-O", "versados", "prog.o", "out"}, "vistrak-convert: versados: cannot write files of this format\n"},
      {{"-O", "elf32-m68k", "prog.o", "out"},
       "vistrak-convert: elf32-m68k: cannot write files of this format\n"},
      {{"-I", "nosuch", "prog.o", "out"}, "vistrak-convert: prog.o: Invalid kob target\n"},
      {{"-O", "srec", "lib.a", "out"},
       "vistrak-convert: lib.a: is an archive, and srec cannot hold archives of its objects\n"},
      {{"-O", "ieee", "lib.a", "out"},
       "vistrak-convert: lib.a: is an archive, and ieee cannot hold archives of its objects\n"},
      {{"-O", "binary", "lib.a", "out"},
       "vistrak-convert: lib.a: is an archive, and binary cannot hold archives of its objects\n"},
      {{"bad.o", "out"}, "vistrak-convert: bad.o: File format not recognized\n"},
      {{"-S", "prog.o", "."}, "vistrak-convert: .: Is a directory\n"},
      {{"none.o", "out"}, "vistrak-convert: 'none.o': No such file\n"},
      {{".", "out"}, "vistrak-convert: Warning: '.' is not an ordinary file\n"},
      {{"-O", "srec", "-S", "-R", ".bss", "-R", ".comment", "cut.o", "out"},
       "vistrak-convert: cut.o: .data: File truncated\n"},
      {{"-R", ".data", "prog.o", "out"},
       "vistrak-convert: prog.o: .text: relocation against `_counter', which is not copied\n"},
      {{"wild.o", "out"}, "vistrak-convert: wild.o: .text: relocation at 0xa lies outside the section\n"},
      {{"--change-addresses=0x1zz", "prog.o", "out"},
       "vistrak-convert: --change-addresses: bad number: 0x1zz\n"},
      {{"--set-start=0x100000000", "prog.o", "out"}, "vistrak-convert: --set-start: bad number: 0x100000000\n"},
      {{"-B", "m68k:6800", "prog.o", "out"}, "vistrak-convert: Can't use supplied machine m68k:6800\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    // Written again for each row, so that a row which spoils it does not make the following ones
    // fail too.
    dir.write("out", old_contents);
    // Taken after "out" is written and before the converter runs, so a temporary file left behind
    // is the kind of difference this finds.
    const std::set<std::string> before = names_in(dir.path());
    run_result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(read_file(path("out")), old_contents);
  }

  // A device that cannot take the bytes: the error, nothing created.
  run_result r = run({"-O", "srec", "-j", ".text", "-S", "prog.o", "/dev/full"});
  // On Linux a write to /dev/full fails with "no space left". Selecting .text and stripping with
  // -S leaves nothing to warn about, so the error is the whole of standard error.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vistrak-convert: /dev/full: No space left on device\n");

  // A folder where no file can be made (for the superuser, /proc).
  const bool privileged = geteuid() == 0;
  // The superuser is not held back by permission bits, so a folder without write permission would
  // not make the conversion fail. /proc refuses new files even then, but with a different error,
  // hence the two endings of the expected message.
  std::string folder = privileged ? "/proc" : path("locked");
  if (!privileged) {
    ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
  }
  r = run({"-O", "srec", "prog.o", folder + "/out.s19"});
  EXPECT_EQ(r.status, 1);
  // The error stands alone: prog.o has symbols, relocations and more that srec cannot hold, yet no
  // warning about them is printed when the output cannot be created.
  EXPECT_EQ(r.err, "vistrak-convert: " + folder +
                       "/out.s19: cannot create a temporary file in " + folder + ": " +
                       (privileged ? "No such file or directory" : "Permission denied") + "\n");
  if (!privileged) {
    EXPECT_EQ(names_in(folder), std::set<std::string>{});
    chmod(folder.c_str(), 0755);
  }
  // Searches for the output's name anywhere in an entry, so that a temporary file named after it
  // would be found too.
  for (const std::string &name : names_in("/proc"))
    EXPECT_EQ(name.find("out.s19"), std::string::npos) << name;
}

}  // namespace

namespace {

// Covers output onto the input itself, onto an existing file and onto a new one, looking at
// contents and permission bits. The warnings are kept away by options that drop what ihex cannot
// hold.
TEST_F(convert, the_output_takes_the_place_of_what_it_replaces) {
  // The mask can be read only by setting it, so it is set to 0 and put back at once. The expected
  // modes are computed from it and hold whatever mask the tests are run with.
  const mode_t mask = umask(0);
  umask(mask);
  auto mode_of = [&](const std::string &name) {
    struct stat status;
    EXPECT_EQ(stat(path(name).c_str(), &status), 0) << name;
    // Leaves out the file type that st_mode also holds; the permission bits and the set-id and
    // sticky bits remain.
    return status.st_mode & 07777;
  };
  const std::string ihex_of_prog =
      ":0C0000004E714E75000000100000000062\r\n"
      ":08001000000000056869000012\r\n"
      ":00000001FF\r\n";
  // INPUT and OUTPUT the same file.
  run_result r = run({"-O", "ihex", "-S", "-R", ".bss", "-R", ".comment", "prog.o", "prog.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The input has been read in full before its name is given to the new contents; an output opened
  // over it at the start would have destroyed what was still to be read.
  EXPECT_EQ(read_file(path("prog.o")), ihex_of_prog);
  EXPECT_EQ(mode_of("prog.o"), 0666 & ~mask);

  // A file replaced keeps its mode; a new one gets that of a new file, and
  // the execute bits when it is an executable (a start address makes the
  // COFF writer write one).
  dir.write("prog.o", coff_bytes(prog_description));
  dir.write("kept.hex", std::string("old\n"));
  // With the common mask 022 a new file would get 0644, so 0640 can be told apart from the mode of
  // a new file.
  chmod(path("kept.hex").c_str(), 0640);
  r = run({"-O", "ihex", "-S", "-R", ".bss", "-R", ".comment", "prog.o", "kept.hex"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(path("kept.hex")), ihex_of_prog);
  EXPECT_EQ(mode_of("kept.hex"), 0640u);
  r = run({"--set-start=0x4", "prog.o", "run.x"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // With a mask of 022 this is 0644 with 0111 added, or 0755. The mask applies to the execute bits
  // as well: 077 would give 0700.
  EXPECT_EQ(mode_of("run.x"), (0666 & ~mask) | (0111 & ~mask));
  EXPECT_NE(listing({"-f", "run.x"}).find("EXEC_P"), std::string::npos);
  // Lists the complete folder, so it also shows that the conversions above, which replaced files,
  // left no temporary file behind.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"kept.hex", "prog.o", "run.x"}));
}

// One member of an archive: its header (name, date, mode) and contents.
std::string archive_member(const std::string &name, const char *date, const char *mode,
                           const std::vector<uint8_t> &bytes) {
  // The fields are 16 + 12 + 6 + 6 + 8 + 10 characters and the two closing ones, 60 in all; the
  // 61st place is for the terminating zero of snprintf. The slash after the name needs a place
  // too, so a name may have at most 15 characters: a longer one would push the other fields along.
  char header[61];
  snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", (name + "/").c_str(), date, "0", "0",
           mode, bytes.size());
  std::string member(header, 60);
  member.append(bytes.begin(), bytes.end());
  // Members start at even offsets. The filler is not counted in the size field: a member of 3
  // bytes says 3 and takes up 4.
  if (bytes.size() % 2) member += '\n';
  return member;
}

// A second member, smaller than prog.o and with no debugging symbols. Its 32-bit relocation fills
// bytes 2 to 5 of the eight in .text, and refers to a symbol that it leaves undefined.
const char two_description[] = R"(
file magic=0x150 flags=0 timdat=0
section .text vma=0 bytes="4eb9 0000 0000 4e75"
symbol _two section=.text value=0 class=ext type=func
symbol _start class=ext
reloc .text addr=2 symbol=_start type=32
)";

// Converts an archive of two members whose dates and modes differ, so that headers mixed up
// between the members would show. Then come the two extremes: an archive without members and one
// with a member that cannot be converted.
TEST_F(convert, an_archive_converts_member_by_member_and_keeps_the_members_headers) {
  dir.write("lib.a", "!<arch>\n" + archive_member("prog.o", "1000000000", "100640", coff_bytes(prog_description)) +
                         archive_member("two.o", "1234567890", "100600", coff_bytes(two_description)));
  run_result r = run({"-v", "-g", "lib.a", "out.a"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "copy from `lib.a(prog.o)' [coff-m68k] to `out.a(prog.o)' [coff-m68k]\n"
            "copy from `lib.a(two.o)' [coff-m68k] to `out.a(two.o)' [coff-m68k]\n");
  // The members' dates, owners and modes stay; their sizes are the copies'.
  const std::string written = read_file(path("out.a"));
  ASSERT_EQ(written.substr(0, 8), "!<arch>\n");
  // The 48 characters from offset 8, just after the magic string, are name, date, owner, group and
  // mode: 16 + 12 + 6 + 6 + 8. They stop before the size, which may change with the copy.
  EXPECT_EQ(written.substr(8, 48), std::string("prog.o/         1000000000  0     0     100640  "));
  // Found by its name, because its offset depends on the size of the first member's copy.
  const size_t second = written.find("two.o/");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(written.substr(second, 48), std::string("two.o/          1234567890  0     0     100600  "));

  // Each member lists as its own copy without debugging symbols does.
  dir.write("prog.o", coff_bytes(prog_description));
  dir.write("two.o", coff_bytes(two_description));
  ASSERT_EQ(run({"-g", "prog.o", "prog.copy"}).status, 0);
  ASSERT_EQ(run({"-g", "two.o", "two.copy"}).status, 0);
  // The two listings differ by design in the archive's heading line and in the file names. The
  // heading is put in front of the separate files' listing and the names are changed below, after
  // which the texts must be equal.
  std::string members = listing({"-h", "-r", "-s", "out.a"});
  std::string files = "In archive out.a:\n" + listing({"-h", "-r", "-s", "prog.copy", "two.copy"});
  for (const char *name : {"prog", "two"}) {
    const std::string from = std::string("\n") + name + ".copy:", to = std::string("\n") + name + ".o:";
    files.replace(files.find(from), from.size(), to);
  }
  EXPECT_EQ(members, files);

  // No member to convert: an empty archive.
  dir.write("empty.a", "!<arch>\n");
  r = run({"empty.a", "empty.out"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(path("empty.out")), "!<arch>\n");

  // A member that is no object fails the whole conversion.
  dir.write("mixed.a", "!<arch>\n" + archive_member("two.o", "0", "644", coff_bytes(two_description)) +
                           archive_member("notes", "0", "644", {'h', 'i', '\n'}));
  // The member that converts well comes first, so the failure arrives when part of the work is
  // done, and still no mixed.out may exist.
  r = run({"mixed.a", "mixed.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vistrak-convert: mixed.a(notes): File format not recognized\n");
  EXPECT_FALSE(std::filesystem::exists(path("mixed.out")));
}

// Takes a real archive through a plain copy and compares the complete listings of both. What must
// differ, the archive's own name and the sizes of members, is taken out of both texts in the same
// way first.
TEST(convert_corpus, tilemap_a_lists_as_before_but_for_its_members_sizes) {
  REQUIRE_CORPUS_FILE(archive, "tilemap.a");
  scratch_dir dir;
  dir.write("tilemap.a", read_file_bytes(archive));
  run_result r = run_converter({"tilemap.a", "copy.a"}, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The symbol map included; a member's size changes where the writer
  // starts the relocations on a 4-byte boundary.
  const std::vector<std::string> options = {"-a", "-x", "-d", "-r", "-s"};
  // Runs in the scratch folder and normalises the listing, so it has to be used for both sides of
  // the comparison.
  auto listed = [&](const char *name) {
    std::vector<std::string> args = options;
    args.push_back(name);
    run_result l = run_vistrak(args, {}, dir.path());
    EXPECT_EQ(l.status, 0);
    std::string text = l.out;
    // The pattern starts with a newline to match at the start of a line only, and it covers
    // members with this mode and owner. "rw-rw-rw- 0/0   1234 " becomes "rw-rw-rw- 0/0 SIZE ",
    // which also evens out the padding before the number.
    const std::regex size_field("\n(rw-rw-rw- 0/0) +[0-9]+ ");
    // Cuts off the first line, which names the archive, but keeps its newline, so that the pattern
    // can match on the line right after it.
    return std::regex_replace(text.substr(text.find('\n')), size_field, "\n$1 SIZE ");
  };
  EXPECT_EQ(listed("copy.a"), listed("tilemap.a"));
}

// Ties the documentation to the program: a change to the converter's messages or records makes
// this fail until the README shows the new text. The commands share one folder and run in the
// README's order, so a later one can use a file that an earlier one wrote.
TEST(convert_readme, the_example_shows_what_the_program_prints) {
  // Each "$ ./build/vistrak-convert ..." and "$ cat FILE" line of the
  // README's section on the converter is run on the sample; the lines
  // after it are what it prints (S-records and hex without their CR).
  std::ifstream readme(VISTRAK_README);
  ASSERT_TRUE(readme) << VISTRAK_README;
  scratch_dir dir;
  // The README runs its commands from the top of the source tree, so the sample must be found as
  // build/sample.o below the scratch folder.
  mkdir((dir.path() + "/build").c_str(), 0755);
  dir.write("build/sample.o", read_file_bytes(VISTRAK_SAMPLE));
  std::vector<std::string> lines;
  bool in_section = false;
  for (std::string line; std::getline(readme, line);) {
    // Each second-level heading decides anew, so the section ends at the next one. A "### "
    // heading does not start with "## " and leaves the section open.
    if (line.rfind("## ", 0) == 0) in_section = line == "## Converting objects: vistrak-convert";
    // Four leading spaces mark a Markdown code block. They are cut off, and the blocks of the
    // section are joined into one list, without the prose between them.
    if (in_section && line.rfind("    ", 0) == 0) lines.push_back(line.substr(4));
  }
  int commands = 0;
  // There is no step in the loop's heading: the inner loop below moves `i` past the command and
  // past the output shown for it, to the next "$ " line or the end.
  for (size_t i = 0; i < lines.size();) {
    ASSERT_EQ(lines[i].rfind("$ ", 0), 0u) << lines[i];
    std::vector<std::string> words;
    std::istringstream split(lines[i].substr(2));
    // Splits at white space and nothing more. A README command that needs quotes, pipes or
    // redirection would not be understood here.
    for (std::string word; split >> word;) words.push_back(word);
    std::string expected;
    for (i++; i < lines.size() && lines[i].rfind("$ ", 0) != 0; i++) expected += lines[i] + "\n";
    std::string shown;
    if (words[0] == "cat") {
      shown = read_file(dir.path() + "/" + words.at(1));
      // The formats end their lines with a carriage return and a newline, while the README has
      // plain lines.
      shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
    } else {
      ASSERT_EQ(words[0], "./build/vistrak-convert");
      run_result r = run_converter(std::vector<std::string>(words.begin() + 1, words.end()), {}, dir.path());
      EXPECT_EQ(r.status, 0) << lines[i - 1];
      // Standard error goes first, so a README example that shows both must have the warnings
      // before the normal output.
      shown = r.err + r.out;
      // The README shows messages as they look when the program is started as
      // ./build/vistrak-convert; here it names itself without the folder. The loop ends because a
      // replaced place no longer matches.
      for (size_t at; (at = expected.find("./build/vistrak-convert:")) != std::string::npos;)
        expected.replace(at, strlen("./build/"), "");
      commands++;
    }
    EXPECT_EQ(shown, expected) << words[0];
  }
  // If the section's heading were renamed, no line would be collected and the loop would pass
  // without testing a thing; this makes that case fail.
  EXPECT_GE(commands, 1);
}

}  // namespace

namespace {

// Code that calls an undefined function and refers to a local symbol of
// the data, after a section that the copies leave out.
const char relocated_description[] = R"(
file magic=0x150 flags=0 timdat=0
section .first vma=0 bytes="0000 0001"
section .text vma=4 bytes="4e71 4eb9 0000 0004 41f9 0000 0034 4e75"
section .data vma=0x20 bytes="0000 0005 6869 0000"
symbol _start section=.text value=4 class=ext type=func
symbol greeting section=.data value=0x24 class=stat
symbol _printf class=ext
reloc .text addr=8 symbol=_printf type=32
reloc .text addr=0xe symbol=greeting type=32
)";

TEST(convert_ieee, coff_to_ieee_and_back_keeps_sections_bytes_symbols_and_relocations) {
  scratch_dir dir;
  dir.write("fx.o", coff_bytes(relocated_description));
  // Stricter than the fixture's helper of the same name: standard error must be empty, and only
  // standard output is returned.
  auto listing = [&](const char *name) {
    run_result r = run_vistrak({"-x", "-r", "-s", name}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return r.out;
  };
  // IEEE-695 holds a relocation's addend in its record: the fields are
  // left 0, the references of the local symbol are to its section; a
  // relocatable module's sections start at 0.
  run_result r = run_converter({"-R", ".first", "-O", "ieee", "fx.o", "fx.ieee"}, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "vistrak-convert: fx.o: local symbols dropped: ieee cannot hold them\n"
            "vistrak-convert: fx.o: addresses dropped: ieee cannot hold them\n");
  // The relocations at 8 and 0xe become offsets 4 and 0xa in .text. The field for _printf held 4,
  // now its addend. The field for greeting held 0x34; less the 0x20 at which .data started, this
  // is the addend 0x14 against .data. Both fields are 0 in the contents.
  EXPECT_EQ(listing("fx.ieee"),
            "\n"
            "fx.ieee:     file format ieee\n"
            "fx.ieee\n"
            "architecture: m68k:68020, flags 0x00000011:\n"
            "HAS_RELOC, HAS_SYMS\n"
            "start address 0x00000000\n"
            "\n"
            "Sections:\n"
            "Idx Name          Size      VMA       LMA       File off  Algn\n"
            "  0 .text         00000010  00000000  00000000  00000000  2**2\n"
            "                  CONTENTS, ALLOC, LOAD, RELOC, CODE\n"
            "  1 .data         00000008  00000000  00000000  00000000  2**2\n"
            "                  CONTENTS, ALLOC, LOAD, DATA\n"
            "SYMBOL TABLE:\n"
            "* empty table entry \n"
            "* empty table entry \n"
            "00000000 g       .text 0022 00 _start\n"
            "00000000         *UND* 000b 00 _printf\n"
            "\n"
            "\n"
            "RELOCATION RECORDS FOR [.text]:\n"
            "OFFSET   TYPE              VALUE \n"
            "00000004 abs32             _printf+0x00000004\n"
            "0000000a abs32             .data+0x00000014\n"
            "\n"
            "\n"
            "Contents of section .text:\n"
            " 0000 4e714eb9 00000000 41f90000 00004e75  NqN.....A.....Nu\n"
            "Contents of section .data:\n"
            " 0000 00000005 68690000                    ....hi..        \n");

  // COFF holds the addend in the field: the copy's fields get them back,
  // and the relocation against the section refers to a symbol made for it.
  r = run_converter({"-O", "coff-m68k", "fx.ieee", "back.o"}, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The addends 4 and 0x14 are back in the bytes at offsets 4 and 0xa. The name greeting is gone,
  // since the local symbol was dropped on the way in, and .data at index 0 takes its part. Two
  // section headers put .text at 20 + 2 * 40 = 100, or 0x64.
  EXPECT_EQ(listing("back.o"),
            "\n"
            "back.o:     file format coff-m68k\n"
            "back.o\n"
            "architecture: m68k:68020, flags 0x00000031:\n"
            "HAS_RELOC, HAS_SYMS, HAS_LOCALS\n"
            "start address 0x00000000\n"
            "\n"
            "Sections:\n"
            "Idx Name          Size      VMA       LMA       File off  Algn\n"
            "  0 .text         00000010  00000000  00000000  00000064  2**2\n"
            "                  CONTENTS, ALLOC, LOAD, RELOC, CODE\n"
            "  1 .data         00000008  00000000  00000000  00000074  2**2\n"
            "                  CONTENTS, ALLOC, LOAD, DATA\n"
            "SYMBOL TABLE:\n"
            "[  0](sec  2)(fl 0x00)(ty   0)(scl   3) (nx 0) 0x00000000 .data\n"
            "[  1](sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 _start\n"
            "[  2](sec  0)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 _printf\n"
            "\n"
            "\n"
            "RELOCATION RECORDS FOR [.text]:\n"
            "OFFSET   TYPE              VALUE \n"
            "00000004 32                _printf\n"
            "0000000a 32                .data\n"
            "\n"
            "\n"
            "Contents of section .text:\n"
            " 0000 4e714eb9 00000004 41f90000 00144e75  NqN.....A.....Nu\n"
            "Contents of section .data:\n"
            " 0000 00000005 68690000                    ....hi..        \n");
}

// What a COFF object says, as a relocatable copy keeps it: each section's
// name, size, flags and bytes; each global and undefined symbol with its
// section and its offset there; each relocation with its place, its kind
// and what it refers to (a local symbol counts as its section).
struct object_meaning {
  // Ready-made lines of text, so that a difference can be read in the failure message. The
  // comparison goes element by element and order counts: the lines for sections and relocations
  // keep the file's order, those for symbols are sorted.
  std::vector<std::string> sections, symbols, relocs;
  bool operator==(const object_meaning &) const = default;
};

// Found by GoogleTest when an EXPECT_EQ fails; without it the message would show raw bytes of the
// struct instead of these lines.
std::ostream &operator<<(std::ostream &out, const object_meaning &m) {
  for (const auto *list : {&m.sections, &m.symbols, &m.relocs})
    for (const std::string &line : *list) out << line << "\n";
  return out;
}

// Reads an object through the library and turns it into comparable text. The symbols must be read
// before the relocations, which refer to entries of that table, and the texts are copied out
// before the object is closed.
object_meaning meaning_of(const std::string &path) {
  object_meaning m;
  kob *h = kob_open_read(path.c_str(), nullptr);
  if (!h || !kob_recognise(h, KOB_FORMAT_OBJECT)) {
    if (h) kob_close(h);
    // The path is part of the line, so two files that cannot be read do not count as equal; two
    // empty results would have.
    m.sections.push_back("unreadable " + path);
    return m;
  }
  // The size is in bytes, hence the division. Raising it to at least 8 keeps a zero or negative
  // result from turning into a huge count when it is made unsigned, and one more entry is added to
  // spare.
  std::vector<kob_symbol *> symbols(static_cast<size_t>(std::max(h->target->symtab_size(h), 8)) / sizeof(kob_symbol *) + 1);
  const int32_t count = h->target->read_symtab(h, symbols.data());
  for (int32_t i = 0; i < count; i++) {
    const kob_symbol *s = symbols[static_cast<size_t>(i)];
    const bool undefined = kob_is_und_section(s->section);
    // Local symbols are left out because the way through IEEE-695 drops them; comparing them would
    // fail for a loss that is expected.
    if (!undefined && !(s->flags & SYM_GLOBAL)) continue;
    m.symbols.push_back(std::string(s->name) + " in " + s->section->name + " at " + std::to_string(s->value));
  }
  // The COFF writer may put symbols in another order than the original had, and that is no change
  // of meaning.
  std::sort(m.symbols.begin(), m.symbols.end());
  for (kob_section *s = h->sections; s; s = s->next) {
    uint8_t *bytes = nullptr;
    EXPECT_TRUE(kob_read_whole_section(h, s, &bytes));
    std::vector<uint8_t> contents;
    // A section without contents, such as .bss, gets an empty list of bytes, and its size is still
    // compared through the line below. The bytes are copied, so the buffer can be freed right
    // after.
    if (bytes && (s->flags & SEC_CONTENTS)) contents.assign(bytes, bytes + s->size);
    free(bytes);
    // SEC_NEVER_LOAD is masked out, so a difference in this flag alone does not count. The addends
    // of the relocations need no text of their own: COFF keeps them in the section's bytes, which
    // are compared here.
    m.sections.push_back(std::string(s->name) + " size " + std::to_string(s->size) + " flags " +
                         std::to_string(s->flags & ~SEC_NEVER_LOAD) + " " + hex_of(contents));
    std::vector<kob_reloc *> relocs(static_cast<size_t>(std::max(kob_section_relocs_size(h, s), 8)) / sizeof(kob_reloc *) + 1);
    const int32_t n = kob_read_section_relocs(h, s, relocs.data(), symbols.data());
    for (int32_t k = 0; k < n; k++) {
      const kob_reloc *r = relocs[static_cast<size_t>(k)];
      const kob_symbol *target = *r->symbol_ref;
      // A global or undefined target is compared by its name, a local one by its section, because
      // that is what a reference to a local symbol becomes in the IEEE-695 file.
      const bool named = kob_is_und_section(target->section) || (target->flags & SYM_GLOBAL);
      m.relocs.push_back(std::string(s->name) + " at " + std::to_string(r->address) + " " + r->howto->name +
                         " against " + (named ? target->name : target->section->name));
    }
  }
  kob_close(h);
  return m;
}

// Does for each member of a real archive what the test above does for one small object, but
// compares meanings instead of listings, since symbol order and file offsets may rightly change.
TEST(convert_ieee, every_tilemap_member_through_ieee_means_what_it_meant) {
  REQUIRE_CORPUS_FILE(archive_path, "tilemap.a");
  scratch_dir dir;
  kob *archive = kob_open_read(archive_path.c_str(), nullptr);
  ASSERT_TRUE(kob_recognise(archive, KOB_FORMAT_ARCHIVE));
  int members = 0;
  for (kob *m = kob_next_member(archive, nullptr), *next; m; kob_close(m), m = next) {
    const std::string name = m->filename;
    SCOPED_TRACE(name);
    struct stat status;
    ASSERT_EQ(m->target->stat_member(m, &status), 0);
    // The member's header gives its size. The whole member is then read from its own start and
    // written out as a separate file for the converter.
    std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size));
    ASSERT_EQ(kob_seek(m, 0, SEEK_SET), 0);
    ASSERT_EQ(kob_read(bytes.data(), static_cast<kob_size>(bytes.size()), m), bytes.size());
    dir.write(name, bytes);
    // Must be fetched while `m` is still open, since the library finds the next member from the
    // present one and the loop's step closes `m` first.
    next = kob_next_member(archive, m);

    run_result r = run_converter({"-O", "ieee", name, name + ".ieee"}, {}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // What IEEE-695 cannot hold, and nothing else.
    std::istringstream warnings(r.err);
    // Any of the three losses may be absent, as not every member has local or debugging symbols; a
    // line of another kind fails.
    for (std::string line; std::getline(warnings, line);)
      EXPECT_TRUE(line == "vistrak-convert: " + name + ": local symbols dropped: ieee cannot hold them" ||
                  line == "vistrak-convert: " + name + ": debugging symbols dropped: ieee cannot hold them" ||
                  line == "vistrak-convert: " + name + ": addresses dropped: ieee cannot hold them")
          << line;
    // The way back must be silent: COFF can hold whatever the IEEE-695 file still has.
    r = run_converter({"-O", "coff-m68k", name + ".ieee", name + ".back"}, {}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(meaning_of(dir.path() + "/" + name + ".back"), meaning_of(dir.path() + "/" + name));
    members++;
  }
  kob_close(archive);
  // Guards against a walk through the archive that ends early, which would otherwise pass with
  // fewer members tested.
  EXPECT_EQ(members, 80);
}

}  // namespace

namespace {

// Tests how arguments are parsed, with abbreviated options, options mixed with operands, help,
// version and errors of use. The conversion at the start shows that such a command line has the
// same effect as the spelled-out one.
TEST_F(convert, the_command_line_follows_the_dumpers_conventions) {
  // Unique abbreviations of long options, and options after the operands.
  run_result r = run({"prog.o", "--output=srec", "out.s19", "--strip-a", "-R", ".bss", "--remove=.comment"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The shared expected text fits because the output is named out.s19, the name in its header
  // record, and because the options leave the code, the data and the start address as they are.
  EXPECT_EQ(read_file(path("out.s19")), srec_of_prog);

  r = run({"--vers"});
  EXPECT_EQ(r.status, 0);
  // Compares the first line alone, so the text that follows it can change freely.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "ZEB vistrak-convert " VISTRAK_VERSION_STRING "\n");
  r = run({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Usage: vistrak-convert [option(s)] INPUT OUTPUT\n");
  EXPECT_NE(r.out.find("vistrak-convert: output targets: coff-m68k ieee srec symbolsrec tekhex binary ihex\n"),
            std::string::npos);
  // Takes the usage from the program's own help, without the closing part on reporting bugs, which
  // the error output does not have. The help text can then be reworded without a change to the
  // cases below.
  const std::string usage = r.out.substr(0, r.out.rfind("Report bugs"));

  // Errors of the command line: the message, the usage on standard error,
  // status 1.
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--s", "prog.o", "x"}, "vistrak-convert: option `--s' is ambiguous\n"},
      {{"--bogus", "prog.o", "x"}, "vistrak-convert: unrecognized option `--bogus'\n"},
      {{"-O"}, "vistrak-convert: option requires an argument -- O\n"},
      {{"prog.o"}, "vistrak-convert: an input file and an output file must be named\n"},
      {{"prog.o", "x", "y"}, "vistrak-convert: an input file and an output file must be named\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.front());
    r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message + usage);
  }
  // The operands named x and y in the failing calls must not have been created; out.s19 comes from
  // the successful run at the top.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"out.s19", "prog.o"}));
}

}  // namespace
