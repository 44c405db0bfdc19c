// S-records, symbol S-records, Intel hex, Tektronix hex and VERSAdos: what
// the readers make of small inputs, their diagnostics, and read-back of
// what the writers produce.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <tuple>
#include <cstring>
#include <string>
#include <vector>

#include "kob/kob.h"
#include "tests/common/test_util.h"

namespace {

using bytes = std::vector<uint8_t>;

// One S-record line with its count and checksum.
std::string srec_line(int type, uint32_t address, const bytes &data) {
  // S2 and S8 carry three address bytes, S3 and S7 four, and the other types two. The count that
  // follows covers the address, the data and the checksum byte itself: an S1 record with 16 data
  // bytes has 2 + 16 + 1 = 19, written "13".
  unsigned width = (type == 2 || type == 8) ? 3 : (type == 3 || type == 7) ? 4 : 2;
  unsigned count = width + static_cast<unsigned>(data.size()) + 1;
  char buf[8];
  std::string line = "S" + std::to_string(type);
  unsigned sum = count;
  snprintf(buf, sizeof buf, "%02X", count);
  line += buf;
  // The test compares before it decrements, so the unsigned index runs from width - 1 down to 0
  // without wrapping below zero. This puts the highest address byte first; address bits above the
  // chosen width are dropped.
  for (unsigned i = width; i-- > 0;) {
    unsigned b = (address >> (8 * i)) & 0xff;
    sum += b;
    snprintf(buf, sizeof buf, "%02X", b);
    line += buf;
  }
  for (uint8_t b : data) {
    sum += b;
    snprintf(buf, sizeof buf, "%02X", b);
    line += buf;
  }
  // The checksum is the ones' complement of the low byte of the sum over count, address and data.
  // For type 9, address 0 and no data the sum is 3, which gives 255 - 3 = 0xFC and the line
  // "S9030000FC".
  snprintf(buf, sizeof buf, "%02X", 255 - (sum & 0xff));
  return line + buf + "\n";
}

// The cast makes the values wrap after 0xff. The second argument lets a test name the tail of a
// longer run: counting(4, 16) equals the last four bytes of counting(20).
bytes counting(size_t n, uint8_t first = 0) {
  bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// A copy of what a test compares, so it stays usable after the handle is closed. The contents stay
// empty for a section without SEC_CONTENTS, whatever its size.
struct section_view {
  std::string name;
  kob_vma vma;
  kob_size size;
  uint32_t flags;
  bytes contents;
};

// Opens and recognises a file, answering its sections; the handle stays
// open for further checks and is closed by the caller.
kob *open_object(const std::string &path, const char *target = nullptr) {
  // A handle keeps its file name by reference, so the names outlive them.
  static std::deque<std::string> names;
  // Adding to the end of a deque leaves the existing strings where they are, so pointers handed
  // out by earlier calls stay valid. A vector could move them when it grows, and short strings
  // keep their characters inside the object that moves.
  names.push_back(path);
  kob *h = kob_open_read(names.back().c_str(), target);
  if (!h) return nullptr;
  // A null answer means that either the open or the recognition failed. In the second case the
  // handle is closed here, so a caller closes only a handle it received.
  if (!kob_recognise(h, KOB_FORMAT_OBJECT)) {
    kob_close(h);
    return nullptr;
  }
  return h;
}

// Walks the handle's linked list and keeps its order, which the tests rely on when they index the
// result. A failed read is reported with the section's name but does not stop the walk.
std::vector<section_view> sections_of(kob *h) {
  std::vector<section_view> out;
  for (kob_section *s = h->sections; s; s = s->next) {
    section_view v{s->name, s->vma, s->size, s->flags, {}};
    if (s->flags & SEC_CONTENTS) {
      // The buffer must have its full length before the read, because the bytes are written
      // straight through data().
      v.contents.resize(s->size);
      EXPECT_TRUE(kob_read_section(h, s, v.contents.data(), 0, s->size)) << s->name;
    }
    out.push_back(v);
  }
  return out;
}

// Asks the target for the table's size in bytes, turns that into a number of pointers with one
// slot to spare, and lets the target fill it. The final resize trims the table to the count
// returned, so size() is the number of symbols and no unused slot is left at the end.
std::vector<kob_symbol *> symbols_of(kob *h) {
  int32_t size = h->target->symtab_size(h);
  EXPECT_GE(size, 0);
  std::vector<kob_symbol *> table(static_cast<size_t>(size) / sizeof(kob_symbol *) + 1);
  int32_t count = h->target->read_symtab(h, table.data());
  EXPECT_GE(count, 0);
  table.resize(static_cast<size_t>(count));
  return table;
}

TEST(SRecords, ContiguousRecordsFormSections) {
  scratch_dir dir;
  // The records at 0 and 0x10 meet exactly and join into 32 bytes. The gap before 0x40 starts a
  // second section, and the S0 record keeps the byte at 0x42 out of it although the addresses run
  // on. S9 supplies the start address 0x40 and ends the reading, so the text after it causes no
  // error.
  std::string text = srec_line(1, 0, counting(16)) + srec_line(1, 0x10, counting(16, 16)) +
                     srec_line(1, 0x40, {0xaa, 0xbb}) + srec_line(0, 0, {'h', 'd', 'r'}) +
                     srec_line(1, 0x42, {0xcc}) + srec_line(9, 0x40, {}) + "garbage after the end\n";
  kob *h = open_object(dir.write("a.srec", text));
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->target->name, "srec");
  EXPECT_EQ(h->start_address, 0x40u);
  auto sections = sections_of(h);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].name, ".sec1");
  EXPECT_EQ(sections[0].vma, 0u);
  EXPECT_EQ(sections[0].contents, counting(32));
  EXPECT_EQ(sections[0].flags, SEC_CONTENTS | SEC_LOAD | SEC_ALLOC);
  EXPECT_EQ(sections[1].name, ".sec2");
  EXPECT_EQ(sections[1].contents, (bytes{0xaa, 0xbb}));
  // The header record between contiguous data splits them.
  EXPECT_EQ(sections[2].name, ".sec3");
  EXPECT_EQ(sections[2].vma, 0x42u);
  EXPECT_EQ(sections[2].contents, (bytes{0xcc}));
  EXPECT_EQ(h->flags & HAS_SYMS, 0u);
  kob_close(h);
}

TEST(SRecords, AddressWidthsAndLowerCase) {
  scratch_dir dir;
  std::string s3 = srec_line(3, 0x12345678, {1, 2, 3});
  for (char &c : s3) c = static_cast<char>(tolower(c));
  // The loop lowered the record letter along with the hex digits. It is put back because only the
  // digits are meant to vary here.
  s3[0] = 'S';
  // The S2 data ends at 0x123458, far below 0x12345678, so the S3 data has to form a section of
  // its own. The S7 record then gives a full 32-bit start address.
  kob *h = open_object(dir.write("b.srec", srec_line(2, 0x123456, {9, 8}) + s3 + srec_line(7, 0x12345678, {})));
  ASSERT_NE(h, nullptr);
  auto sections = sections_of(h);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].vma, 0x123456u);
  EXPECT_EQ(sections[1].vma, 0x12345678u);
  EXPECT_EQ(sections[1].contents, (bytes{1, 2, 3}));
  EXPECT_EQ(h->start_address, 0x12345678u);
  kob_close(h);
}

TEST(SRecords, UnexpectedCharactersAreReportedWithTheirLine) {
  scratch_dir dir;
  struct {
    std::string text;
    std::string message;
  } cases[] = {
      {srec_line(1, 0, {1}) + "\r\n" + "X\n", ":3: Unexpected character `X' in S-record file"},
      {srec_line(1, 0, {1}) + std::string("\x01") + "\n", ":2: Unexpected character `\\001' in S-record file"},
      {srec_line(1, 0, {1}) + "S1G30000\n", ":2: Unexpected character `G' in S-record file"},
      {"S103000Q01\n", ":1: Unexpected character `Q' in S-record file"},
  };
  for (const auto &c : cases) {
    std::string path = dir.write("bad.srec", c.text);
    testing::internal::CaptureStderr();
    kob *h = open_object(path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr);
    // The whole of stderr is compared, and the file was opened without naming a target, so trying
    // the other formats must not print anything either. The S-record message ends with an extra
    // empty line, which the Intel hex messages below do not have.
    EXPECT_EQ(err, "KOB: " + path + c.message + "\n\n");
  }
  // A record cut short is truncation, with no message.
  std::string path = dir.write("cut.srec", "S1130000000102");
  testing::internal::CaptureStderr();
  // The count 0x13 promises 19 bytes, but only five follow: two of address and three of data. The
  // file is opened directly and not through open_object, so that a failed open cannot pass for the
  // expected failure to recognise.
  kob *h = kob_open_read(path.c_str(), "srec");
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(kob_recognise(h, KOB_FORMAT_OBJECT));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  kob_close(h);
}

TEST(SymbolSRecords, SymbolBlockGivesAbsoluteSymbols) {
  scratch_dir dir;
  // Several name and value pairs may share a line, separated by spaces or tabs, and the `$` before
  // a value may be missing, as in "b 3". The second "$$" closes the block, and ordinary S-records
  // follow it.
  std::string text = "$$ prog\n  _start $1000\n  a $2 b 3\t c $ff\n$$ \n" + srec_line(1, 0x1000, {0x4e, 0x75}) +
                     srec_line(9, 0x1000, {});
  kob *h = open_object(dir.write("p.sym", text));
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->target->name, "symbolsrec");
  EXPECT_TRUE(h->flags & HAS_SYMS);
  auto symbols = symbols_of(h);
  // The four symbols come back in the order of the text. The block names no sections, so a value
  // such as 0x1000 is kept whole and the symbol belongs to the absolute section, even though data
  // is loaded at that address.
  ASSERT_EQ(symbols.size(), 4u);
  EXPECT_STREQ(symbols[0]->name, "_start");
  EXPECT_EQ(symbols[0]->value, 0x1000u);
  EXPECT_EQ(symbols[0]->flags, SYM_GLOBAL);
  EXPECT_EQ(symbols[0]->section, &kob_abs_section);
  EXPECT_STREQ(symbols[1]->name, "a");
  EXPECT_EQ(symbols[2]->value, 3u);
  EXPECT_STREQ(symbols[3]->name, "c");
  EXPECT_EQ(symbols[3]->value, 0xffu);
  EXPECT_EQ(sections_of(h)[0].contents, (bytes{0x4e, 0x75}));
  kob_close(h);
}

// Writes sections (name, load address, bytes) and symbols with a target
// and answers the file's text.
std::string write_with(const char *target, const std::string &path,
                       const std::vector<std::tuple<const char *, kob_vma, bytes>> &sections,
                       kob_vma start = 0, std::vector<std::pair<const char *, kob_vma>> symbols = {}) {
  kob *h = kob_open_write(path.c_str(), target);
  EXPECT_NE(h, nullptr);
  EXPECT_TRUE(kob_set_output_format(h, KOB_FORMAT_OBJECT));
  // Runs parallel to the argument: made[i] is the section for sections[i]. All sections get their
  // address and size in this first pass, before any contents are written in the later one.
  std::vector<kob_section *> made;
  for (const auto &[name, address, data] : sections) {
    kob_section *s = kob_make_section_with_flags(h, name, SEC_CONTENTS | SEC_ALLOC | SEC_LOAD);
    EXPECT_NE(s, nullptr);
    s->vma = s->lma = address;
    s->size = static_cast<kob_size>(data.size());
    made.push_back(s);
  }
  std::vector<kob_symbol *> out;
  for (const auto &[name, value] : symbols) {
    kob_symbol *s = h->target->new_symbol(h);
    s->name = name;
    s->value = value;
    // With at least one section, a symbol's value is an offset into the first one: 0x10 in a
    // section at 0x400 stands for address 0x410. Without sections the value is the address itself.
    s->section = made.empty() ? &kob_abs_section : made[0];
    s->flags = SYM_GLOBAL;
    out.push_back(s);
  }
  // The list ends in a null pointer, which the count passed below leaves out.
  out.push_back(nullptr);
  if (!symbols.empty()) {
    EXPECT_TRUE(kob_set_output_symbols(h, out.data(), static_cast<unsigned>(symbols.size())));
  }
  for (size_t i = 0; i < made.size(); i++)
    EXPECT_TRUE(kob_set_section_contents(h, made[i], std::get<2>(sections[i]).data(), 0,
                                         made[i]->size));
  kob_set_entry_address(h, start);
  // The file is read only after the close, so the text returned includes what the writer adds at
  // the end.
  EXPECT_TRUE(kob_close(h));
  return read_file(path);
}

TEST(SRecords, WritingChoosesTheRecordTypeAndReadsBack) {
  scratch_dir dir;
  std::string path = dir.path() + "/out.srec";
  // Twenty bytes are more than one record takes: the writer puts 16 in the first and the other
  // four in a second at 0x1010. With the header and end records that makes the four lines expected
  // below.
  std::string text = write_with("srec", path, {{".data", 0x1000, counting(20)}});
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, 2), "S0");
  // srec_line ends its text with "\n", while the lines split above have lost their "\r\n".
  // Dropping the last character makes the two comparable.
  auto strip = [](std::string s) { return s.substr(0, s.size() - 1); };
  EXPECT_EQ(lines[1], strip(srec_line(1, 0x1000, counting(16))));
  EXPECT_EQ(lines[2], strip(srec_line(1, 0x1010, counting(4, 16))));
  EXPECT_EQ(lines[3], "S9030000FC");

  // The address 0x12345 needs more than 16 bits, so the data must go out as S2 and the start
  // address as S8. In "S804012345" the count 04 covers three address bytes and the checksum, which
  // is left out of the search.
  std::string high = write_with("srec", dir.path() + "/high.srec", {{".data", 0x12345, counting(20)}}, 0x12345);
  EXPECT_NE(high.find(strip(srec_line(2, 0x12345, counting(16))) + "\r\n"), std::string::npos);
  EXPECT_NE(high.find("S804012345" ), std::string::npos);

  kob *h = open_object(dir.path() + "/high.srec");
  ASSERT_NE(h, nullptr);
  auto sections = sections_of(h);
  // The writer split the data at 0x12355, but the two records are contiguous, so the reader joins
  // them into one section again.
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].vma, 0x12345u);
  EXPECT_EQ(sections[0].contents, counting(20));
  EXPECT_EQ(h->start_address, 0x12345u);
  kob_close(h);
}

TEST(SymbolSRecords, WritingPutsTheSymbolBlockFirst) {
  scratch_dir dir;
  std::string path = dir.path() + "/s.sym";
  std::string text = write_with("symbolsrec", path, {{".text", 0x400, {0x4e, 0x71}}}, 0,
                                {{"_main", 0x10}, {"zero", 0}});
  // The scratch folder's random name may itself hold "S0": look for the
  // record at the start of a line.
  EXPECT_EQ(text.substr(0, text.find("\r\nS0") + 2),
            "$$ " + path + "\r\n  _main $410\r\n  zero $400\r\n$$ \r\n");
  kob *h = open_object(path);
  ASSERT_NE(h, nullptr);
  auto symbols = symbols_of(h);
  ASSERT_EQ(symbols.size(), 2u);
  // The file holds only the final address $410. The split into section base 0x400 and offset 0x10
  // is not restored on reading.
  EXPECT_EQ(symbols[0]->value, 0x410u);
  kob_close(h);
}

// One Intel hex record with its checksum.
std::string ihex_line(unsigned type, unsigned address, const bytes &data, const char *eol = "\n") {
  char buf[8];
  // The address goes into the sum as two separate bytes. It has to fit in 16 bits, since neither
  // the shift here nor the "%04X" below cuts it; higher addresses need a type 2 or type 4 record
  // first.
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xff) + type;
  snprintf(buf, sizeof buf, ":%02X", static_cast<unsigned>(data.size()));
  std::string line = buf;
  snprintf(buf, sizeof buf, "%04X%02X", address, type);
  line += buf;
  for (uint8_t b : data) {
    sum += b;
    snprintf(buf, sizeof buf, "%02X", b);
    line += buf;
  }
  // The checksum is the two's complement of the sum's low byte, so that all bytes of a record add
  // up to 0 modulo 256. One data byte 0x11 at address 0 sums to 0x12 and gives 0xEE. The outer
  // mask matters when the low byte is 0: 0x100 would otherwise print as three digits.
  snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xff)) & 0xff);
  return line + buf + eol;
}

TEST(IntelHex, RecordsSectionsAndAddressing) {
  scratch_dir dir;
  // How the addresses come about: a type 2 value is shifted left by 4, so 0x1000 with offset
  // 0x0010 gives 0x10010, and a type 4 value is shifted by 16. Type 3 holds a segment and an
  // offset: 0x10 * 16 + 0xf0 = 0x1f0. Type 5 holds a linear start address; in its two-byte form
  // the value is the upper half, so 2 becomes 0x20000. In the last case the end record's own
  // address field is the start address.
  struct {
    std::string text;
    std::vector<std::pair<kob_vma, bytes>> sections;
    kob_vma start;
  } cases[] = {
      {":0400000001020304F2\n:00000001FF\n", {{0, {1, 2, 3, 4}}}, 0},
      {":020000021000EC\n:020010000102EB\n:00000001FF\n", {{0x10010, {1, 2}}}, 0},
      {":02000004FFFFFC\n:0100000042BD\n:00000001FF\n", {{0xffff0000, {0x42}}}, 0},
      {":0400000001020304f2\r\n:00000001ff\r\n", {{0, {1, 2, 3, 4}}}, 0},
      // An address record between contiguous data ends the section.
      {":0100000011EE\n:020000020000FC\n:0100010022DC\n:00000001FF\n", {{0, {0x11}}, {1, {0x22}}}, 0},
      {ihex_line(3, 0, {0x00, 0x10, 0x00, 0xf0}) + ":00000001FF\n", {}, 0x1f0},
      {ihex_line(5, 0, {0x00, 0x01, 0x23, 0x45}) + ":00000001FF\n", {}, 0x12345},
      {ihex_line(5, 0, {0x00, 0x02}) + ":00000001FF\n", {}, 0x20000},
      {ihex_line(1, 0x1234, {}), {}, 0x1234},
  };
  for (const auto &c : cases) {
    kob *h = open_object(dir.write("a.hex", c.text));
    ASSERT_NE(h, nullptr) << c.text;
    EXPECT_STREQ(h->target->name, "ihex");
    auto sections = sections_of(h);
    ASSERT_EQ(sections.size(), c.sections.size()) << c.text;
    for (size_t i = 0; i < sections.size(); i++) {
      EXPECT_EQ(sections[i].name, ".sec" + std::to_string(i + 1));
      EXPECT_EQ(sections[i].vma, c.sections[i].first) << c.text;
      EXPECT_EQ(sections[i].contents, c.sections[i].second) << c.text;
    }
    EXPECT_EQ(h->start_address, c.start) << c.text;
    kob_close(h);
  }
}

TEST(IntelHex, BadRecordsAreReportedWithTheirLine) {
  scratch_dir dir;
  // The checksum message gives both sums in decimal: 4 + 1 + 2 + 3 + 4 = 14, whose complement is
  // 0xF2 = 242, against the 0xF3 = 243 in the file. The four records with a bad length and the one
  // with type 6 have correct checksums, so only the fault named in the message can be what stops
  // the reader.
  struct {
    std::string text;
    std::string message;
  } cases[] = {
      {":0400000001020304F3\n", ":1: bad checksum in Intel Hex file (expected 242, found 243)"},
      {":0100000011EE\n:00000006FA\n", ":2: unrecognized ihex type 6 in Intel Hex file"},
      {":0100000011EE\n\n:0100000G11EE\n", ":3: unexpected character `G' in Intel Hex file"},
      {":0100000011EE\n#\n", ":2: unexpected character `#' in Intel Hex file"},
      {":0100000011EE\n\x7f", ":2: unexpected character `\\177' in Intel Hex file"},
      {":03000002000000FB\n", ":1: bad extended address record length in Intel Hex file"},
      {":020000030000FB\n", ":1: bad extended start address length in Intel Hex file"},
      {":0100000400FB\n", ":1: bad extended linear address record length in Intel Hex file"},
      {":0100000500FA\n", ":1: bad extended linear start address length in Intel Hex file"},
  };
  for (const auto &c : cases) {
    std::string path = dir.write("bad.hex", c.text);
    testing::internal::CaptureStderr();
    kob *h = open_object(path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr) << c.text;
    EXPECT_EQ(err, "KOB: " + path + c.message + "\n") << c.text;
  }
}

TEST(IntelHex, WritingSegmentsAndBoundaries) {
  scratch_dir dir;
  // The address 0x12340 is split into a type 2 record with segment 0x1000, which stands for
  // 0x10000, and the offset 0x2340 in the data records.
  EXPECT_EQ(write_with("ihex", dir.path() + "/a.hex", {{".d", 0x12340, counting(20)}}),
            ":020000021000EC\r\n" + ihex_line(0, 0x2340, counting(16), "\r\n") +
                ihex_line(0, 0x2350, counting(4, 16), "\r\n") + ":00000001FF\r\n");
  // The first 16 bytes end exactly at 0xffff. The next ones need a new base, so a segment record
  // comes between them and the offset starts again at 0.
  std::string boundary = write_with("ihex", dir.path() + "/b.hex", {{".d", 0xfff0, counting(0x20)}});
  EXPECT_EQ(boundary, ihex_line(0, 0xfff0, counting(16), "\r\n") + ":020000021000EC\r\n" +
                          ihex_line(0, 0, counting(16, 16), "\r\n") + ":00000001FF\r\n");
  // Past one mebibyte the linear address record takes over; the start
  // address gets its own record.
  std::string linear =
      write_with("ihex", dir.path() + "/c.hex", {{".d", 0x200000, {0xab}}}, 0x200004);
  EXPECT_EQ(linear, ihex_line(4, 0, {0x00, 0x20}, "\r\n") + ihex_line(0, 0, {0xab}, "\r\n") +
                        ihex_line(5, 0, {0x00, 0x20, 0x00, 0x04}, "\r\n") + ":00000001FF\r\n");
  // Low start addresses use the segment form.
  std::string segment = write_with("ihex", dir.path() + "/d.hex", {{".d", 0x10, {1}}}, 0x12345);
  // The start address 0x12345 is stored as segment 0x1000 and offset 0x2345, since 0x1000 * 16 +
  // 0x2345 gives it back.
  EXPECT_NE(segment.find(ihex_line(3, 0, {0x10, 0x00, 0x23, 0x45}, "\r\n")), std::string::npos);
  kob *h = open_object(dir.path() + "/b.hex");
  ASSERT_NE(h, nullptr);
  auto sections = sections_of(h);
  // One section was written, but two come back: the address record at the 64 KiB boundary ends the
  // first when the file is read.
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].vma, 0xfff0u);
  EXPECT_EQ(sections[1].vma, 0x10000u);
  EXPECT_EQ(sections[1].contents, counting(16, 16));
  kob_close(h);
}

// Tektronix records are written out by hand here: "%", two length digits
// (the characters after the "%"), the type, two checksum digits, the body.
// The checksum is the low byte of the sum of the character values of the
// length, the type and the body ('0'-'9' 0-9, 'A'-'Z' 10-35, '$' 36,
// '%' 37, '.' 38, '_' 39, 'a'-'z' 40-65, anything else 0).  For instance
// "%0D6453100ABCD": 0+13+6 for "0D6", 3+1+0+0+10+11+12+13 for the body,
// 69 = 0x45.  srec_cat writes the same digits for the same data record
// ("%12640800000100ABCD").

TEST(TektronixHex, ImageSectionsAndSymbols) {
  scratch_dir dir;
  // Data at 0x100, the section .text from 0x100 to 0x200 with the global
  // main and the local local, an empty section, the end record.
  const std::string text =
      "%0D6453100ABCD\n"
      "%293F15.text13100320034main311075local3120\n"
      "%0B3255empty\n"
      "%0781010\n";
  // Numbers and names in a body start with a digit for their length, so "3100" is 0x100 and
  // "5.text" is a name. In the second record the 1 after the name introduces the section's two
  // bounds, the 3 before "4main" marks a global symbol and the 7 before "5local" a local one.
  kob *h = open_object(dir.write("a.tek", text));
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->target->name, "tekhex");
  kob_section *text_section = kob_section_named(h, ".text");
  ASSERT_NE(text_section, nullptr);
  EXPECT_EQ(text_section->vma, 0x100u);
  EXPECT_EQ(text_section->size, 0x100u);
  uint8_t buf[4];
  ASSERT_TRUE(kob_read_section(h, text_section, buf, 0, 4));
  // The data record supplies only the first two of the section's 0x100 bytes. The others read as
  // zero.
  EXPECT_EQ(bytes(buf, buf + 4), (bytes{0xab, 0xcd, 0, 0}));
  kob_section *empty = kob_section_named(h, "empty");
  ASSERT_NE(empty, nullptr);
  // The record for this section has a name and nothing more. Without bounds it still creates the
  // section, but sets no flags on it.
  EXPECT_EQ(empty->flags, 0u);
  auto symbols = symbols_of(h);
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_STREQ(symbols[0]->name, "main");
  // The record gives main the address 0x110. The reader stores it relative to .text, which begins
  // at 0x100.
  EXPECT_EQ(symbols[0]->value, 0x10u);
  EXPECT_EQ(symbols[0]->flags, SYM_GLOBAL);
  EXPECT_STREQ(symbols[1]->name, "local");
  EXPECT_EQ(symbols[1]->flags, SYM_LOCAL);
  kob_close(h);
}

TEST(TektronixHex, BrokenRecordsAreRefused) {
  scratch_dir dir;
  // A section record whose length digit promises nine characters, a
  // record shorter than its own header, a data record cut off.
  for (std::string text : {"%0C3245.text9\n", "%0362\n", "%0B62A3100"}) {
    std::string path = dir.write("bad.tek", text);
    testing::internal::CaptureStderr();
    // Naming the target makes this a test of the tekhex reader alone, with no other format tried
    // on the text.
    kob *h = open_object(path, "tekhex");
    // The wording is not checked, but the capture has to be ended: googletest allows one stderr
    // capture at a time, and the next round starts another.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr) << text;
  }
}

TEST(TektronixHex, WritingNumbersStringsAndSpans) {
  scratch_dir dir;
  std::string path = dir.path() + "/o.tek";
  bytes image(8, 0);
  image[5] = 0x77;
  kob *h = kob_open_write(path.c_str(), "tekhex");
  ASSERT_TRUE(kob_set_output_format(h, KOB_FORMAT_OBJECT));
  // The name has 20 characters. A length is a single hex digit, so the longest form has 16, and
  // that length is written as 0, as seen in "0abcdefghijklmnop" below.
  kob_section *s =
      kob_make_section_with_flags(h, "abcdefghijklmnopqrst", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD);
  s->vma = 0x2000;
  s->size = 8;
  kob_symbol *symbol = h->target->new_symbol(h);
  symbol->name = "five";
  symbol->value = 5;
  // A global absolute symbol is written with the digit 2 before its name, where a global in a
  // section has 3. Its value 5 appears as "15", one digit long.
  symbol->section = &kob_abs_section;
  symbol->flags = SYM_GLOBAL;
  kob_symbol *list[] = {symbol, nullptr};
  ASSERT_TRUE(kob_set_output_symbols(h, list, 1));
  ASSERT_TRUE(kob_set_section_contents(h, s, image.data(), 0, 8));
  ASSERT_TRUE(kob_close(h));
  // The section's 8 bytes at 0x2000 (its zeros too, nothing of the span
  // beyond it), the section name cut to 16 characters with its bounds,
  // the symbol in *ABS* (whose '*' counts 0), the end record.
  EXPECT_EQ(read_file(path),
            "%1A625420000000000000770000\n"
            "%213130abcdefghijklmnop14200042008\n"
            "%1330F5*ABS*24five15\n"
            "%0781010\n");
}

TEST(TektronixHex, DataRecordsHoldTheSectionsBytesAndNoOthers) {
  // Zero bytes are written, an all-zero span too; a span that a section
  // only partly covers gives a record of the covered bytes.
  scratch_dir dir;
  const std::string text = write_with("tekhex", dir.path() + "/z.tek",
                                      {{"zeros", 0x1010, bytes(0x30, 0)}, {"four", 0x1050, {1, 2, 3, 4}}});
  // Data is cut at multiples of 0x20. The 0x30 zero bytes from 0x1010 give 16 bytes up to 0x1020
  // and then 32 up to 0x1040, and the four bytes at 0x1050 make a short record alone. The section
  // records follow all the data, and their second bound is the first address past the end: 0x1010
  // + 0x30 = 0x1040.
  EXPECT_EQ(text,
            "%2A6184101000000000000000000000000000000000\n"
            "%4A61B410200000000000000000000000000000000000000000000000000000000000000000\n"
            "%1261D4105001020304\n"
            "%163355zeros14101041040\n"
            "%153FE4four14105041054\n"
            "%0781010\n");
}

// A VERSAdos record: its length byte, then the bytes.
std::string vrecord(const std::string &body) { return std::string(1, static_cast<char>(body.size())) + body; }
// The body comes to 31 bytes: the type digit, a name padded to ten characters, the byte 1, the
// language byte and 18 spaces. The language is a parameter because the reader refuses some values;
// 0 is accepted and 11 is not.
std::string header_record(uint8_t language) {
  std::string body = "1MODULE    ";
  body += '\x01';
  body += static_cast<char>(language);
  body += std::string(30 - 12, ' ');
  return vrecord(body);
}

TEST(Versados, HeaderSectionsSymbolsTextAndRelocations) {
  scratch_dir dir;
  // Three entries: 0x21 gives section 1 the size 0x100, 0x41 defines START at 0x10 in it, and 0x71
  // refers to the undefined EXTERN. The pieces with zero bytes need an explicit length, or the
  // string would end at the first zero. "\x71" stands apart from "EXTERN" because the E would
  // otherwise be read as another hex digit of the escape.
  std::string esd = std::string("2") + "\x21" + std::string("\x00\x00\x01\x00", 4) + "\x41" + "START     " +
                    std::string("\x00\x00\x00\x10", 4) + "\x71" + "EXTERN    ";
  // The four bytes after the type form a mask with its first bit clear and its second set. This
  // matches the two items that follow: the plain bytes 4e 71, and then 20 11, which becomes the
  // relocation against EXTERN.
  std::string otr = std::string("3") + std::string("\x40\x00\x00\x00", 4) + "\x02" + "\x4e\x71" + "\x20" + "\x11";
  std::string file = header_record(0) + vrecord(esd) + vrecord(otr) + vrecord("4");
  kob *h = open_object(dir.write("m.obj", file));
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->target->name, "versados");
  kob_section *one = kob_section_named(h, "1");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->size, 0x100u);
  EXPECT_TRUE(one->flags & SEC_ALLOC);
  EXPECT_TRUE(one->flags & SEC_CONTENTS);
  uint8_t buf[6];
  ASSERT_TRUE(kob_read_section(h, one, buf, 0, 6));
  EXPECT_EQ(bytes(buf, buf + 6), (bytes{0x4e, 0x71, 0, 0, 0, 0}));

  auto symbols = symbols_of(h);
  // The order is not that of the file: the undefined symbol comes first although START was entered
  // before it, then the defined one, and last a local symbol for the section itself.
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_STREQ(symbols[0]->name, "EXTERN");
  EXPECT_EQ(symbols[0]->section, &kob_und_section);
  EXPECT_STREQ(symbols[1]->name, "START");
  EXPECT_EQ(symbols[1]->value, 0x10u);
  EXPECT_EQ(symbols[1]->flags, SYM_GLOBAL);
  EXPECT_EQ(symbols[1]->section, one);
  EXPECT_STREQ(symbols[2]->name, "1");
  EXPECT_EQ(symbols[2]->flags, SYM_LOCAL);

  // The relocation reader gets the symbol table ending in a null pointer. It is added before
  // data() is taken, since growing the vector may move its storage.
  symbols.push_back(nullptr);
  int32_t size = h->target->reloc_table_size(h, one);
  std::vector<kob_reloc *> relocs(static_cast<size_t>(size) / sizeof(kob_reloc *));
  ASSERT_EQ(h->target->read_relocs(h, one, relocs.data(), symbols.data()), 1);
  // The relocation sits right after the two code bytes. Its 16-bit field holds zero in the
  // contents checked above.
  EXPECT_EQ(relocs[0]->address, 2u);
  EXPECT_STREQ(relocs[0]->howto->name, "+v16");
  EXPECT_EQ(*relocs[0]->symbol_ref, symbols[0]);
  kob_close(h);
}

TEST(Versados, RefusedFiles) {
  scratch_dir dir;
  std::string esd_common = std::string("2") + "\x11";
  // The last file begins with the length byte 0x40, which promises 64 bytes where only six follow.
  for (std::string file : {header_record(11) + vrecord("4"),           // language too high
                           header_record(0) + vrecord("2\x21\x00"),    // no end record, cut entry
                           header_record(0),                           // no end record
                           header_record(0) + vrecord(esd_common) + vrecord("4"),
                           header_record(0) + vrecord("3\x00\x00\x00\x00\x05") + vrecord("4"),
                           std::string("\x40") + "1short"}) {
    std::string path = dir.write("bad.obj", file);
    testing::internal::CaptureStderr();
    kob *h = open_object(path, "versados");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr);
  }
}

}  // namespace

namespace {

std::string data_file(const char *name) { return std::string(VISTRAK_TEST_DATA) + "/formats/" + name; }

TEST(IndependentTools, TheirFilesHoldTheBytesThatWentIn) {
  const bytes code = read_file_bytes(data_file("prog-text.bin"));
  // The length matters further down: the section record added to the Tektronix file ends at
  // 0x1028, which is 0x1000 + 40.
  ASSERT_EQ(code.size(), 40u);
  struct {
    const char *file;
    const char *target;
    kob_vma address;
    kob_vma start;
  } cases[] = {
      {"prog-llvm.hex", "ihex", 0, 0x10},
      {"prog-srec_cat.hex", "ihex", 0x12340, 0},
      {"prog-srec_cat.srec", "srec", 0x1000, 0},
      {"prog-srec_cat-s2.srec", "srec", 0x123456, 0},
  };
  // No target is named when these files are opened, so each one also checks that its format is
  // recognised from the contents.
  for (const auto &c : cases) {
    kob *h = open_object(data_file(c.file));
    ASSERT_NE(h, nullptr) << c.file;
    EXPECT_STREQ(h->target->name, c.target);
    auto sections = sections_of(h);
    ASSERT_EQ(sections.size(), 1u) << c.file;
    EXPECT_EQ(sections[0].vma, c.address) << c.file;
    EXPECT_EQ(sections[0].contents, code) << c.file;
    EXPECT_EQ(h->start_address, c.start) << c.file;
    kob_close(h);
  }
  // Data records alone (srec_cat writes no symbol records) go into a
  // section of their own, named as the S-record reader would name it.
  kob *h = open_object(data_file("prog-srec_cat.tek"));
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->target->name, "tekhex");
  auto loose = sections_of(h);
  ASSERT_EQ(loose.size(), 1u);
  EXPECT_EQ(loose[0].name, ".sec1");
  EXPECT_EQ(loose[0].vma, 0x1000u);
  EXPECT_EQ(loose[0].flags, SEC_CONTENTS | SEC_LOAD | SEC_ALLOC);
  EXPECT_EQ(loose[0].contents, code);
  kob_close(h);

  // With a symbol record that defines the section .text from 0x1000 to
  // 0x1028, the image shows through.
  scratch_dir dir;
  std::string with_section = dir.write(
      "sectioned.tek", read_file(data_file("prog-srec_cat.tek")) + "%1632B5.text14100041028\n");
  h = open_object(with_section);
  ASSERT_NE(h, nullptr);
  auto sections = sections_of(h);
  // Exactly one section means that the data now belongs to .text and no .sec1 is made for it as
  // well.
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].vma, 0x1000u);
  EXPECT_EQ(sections[0].contents, code);
  kob_close(h);
}

}  // namespace

namespace {

// The data records of a file, with line ends removed.
std::vector<std::string> records_of(const std::string &text, char first, const char *data_types) {
  std::vector<std::string> out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Line ends may be "\n" or "\r\n" depending on the tool that wrote the file, and must not make
    // equal records differ.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // In Intel hex the type is the eighth and ninth character, after the colon, the length and the
    // address. The size check keeps that substr within the line.
    if (line.size() > 8 && line[0] == first) {
      std::string type = first == 'S' ? line.substr(1, 1) : line.substr(7, 2);
      // For S-records the type is one digit looked up in a list such as "123". For Intel hex it is
      // a pair that has to match "00".
      if (std::string(data_types).find(type) != std::string::npos) out.push_back(line);
    }
    start = end + 1;
  }
  return out;
}

TEST(IndependentTools, WrittenDataRecordsMatchTheirs) {
  scratch_dir dir;
  const bytes code = read_file_bytes(data_file("prog-text.bin"));
  std::string ours = write_with("srec", dir.path() + "/o.srec", {{".text", 0x1000, code}});
  // Only data records are compared, so the two tools may differ in their header and end records.
  // The data must still be split at the same addresses to match.
  EXPECT_EQ(records_of(ours, 'S', "123"), records_of(read_file(data_file("prog-srec_cat-16.srec")), 'S', "123"));
  std::string hex = write_with("ihex", dir.path() + "/o.hex", {{".text", 0x12340, code}});
  EXPECT_EQ(records_of(hex, ':', "00"), records_of(read_file(data_file("prog-srec_cat-16.hex")), ':', "00"));
}

}  // namespace
