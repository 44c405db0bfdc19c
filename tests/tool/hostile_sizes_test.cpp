// Sizes in headers that the file cannot back must not turn into
// allocations: each listing runs within a small address space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"
#include "tests/common/work_count.h"

namespace {

TEST(HostileSizes, SectionsWithoutContentsClaimingGigabytes) {
  scratch_dir dir;
  std::string path = dir.write("huge.o", coff_bytes(R"(
file magic=0x150
section .text vma=0 bytes=4e71 4e75
section .stab bytes=000000016400000000000000
section .stabstr size=0x72000000
section .bss vma=0x10 size=0x7f000000
symbol _f section=.text value=0 class=ext type=func
)"));
  for (auto args : std::vector<std::vector<std::string>>{
           {"-d", "-l", path}, {"-S", path}, {"-r", "-l", path}, {"-s", path}, {"-t", path}}) {
    run_result r = run_vistrak_limited(args, 256);
    EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
  }
}

unsigned tek_char_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
  if (c == '.') return 38;
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 40);
  return 0;
}

// A Tektronix record with its length and checksum.
std::string tek_record(char type, const std::string &body) {
  char head[8];
  snprintf(head, sizeof head, "%02X%c", static_cast<unsigned>(body.size() + 5), type);
  unsigned sum = 0;
  for (char c : std::string(head) + body) sum += tek_char_value(c);
  char checksum[4];
  snprintf(checksum, sizeof checksum, "%02X", sum & 0xff);
  return std::string("%") + head + checksum + body + "\n";
}

std::string tek_number(uint32_t value) {
  char digits[16];
  snprintf(digits, sizeof digits, "%X", value);
  return std::to_string(strlen(digits)).substr(0, 1) + digits;
}

// A VERSAdos module of 55 bytes whose section 0 claims 0xffffffff bytes;
// its one text record moves back 16 bytes from the start (to 0xfffffff0)
// and puts 4E 71 there.  It once took 4 GiB at recognition.
std::string versados_huge_section() {
  auto record = [](const std::string &body) { return std::string(1, static_cast<char>(body.size())) + body; };
  std::string header = "1MODULE    ";
  header += '\x01';
  header += '\x00';
  header += std::string(18, ' ');
  return record(header) + record(std::string("2\x20\xff\xff\xff\xff", 6)) +
         record(std::string("3\x80\x00\x00\x00\x01\x04\xff\xff\xff\xf0\x4e\x71", 13)) + record("4");
}

TEST(HostileSizes, SectionsClaimingEveryAddressOfTextFormats) {
  scratch_dir dir;
  // 45 bytes: a Tektronix symbol record may give a section from 0 to
  // 0xffffffff.
  dir.write("every.tek", tek_record('6', "800000100ABCD") + tek_record('3', "5.text1108FFFFFFFF"));
  dir.write("huge.vers", versados_huge_section());
  const std::string every_sections =
      "\nevery.tek:     file format tekhex\n\n"
      "Sections:\n"
      "Idx Name          Size      VMA       LMA       File off  Algn\n"
      "  0 .text         ffffffff  00000000  00000000  00000000  2**0\n"
      "                  CONTENTS, ALLOC, LOAD\n";
  const std::string huge_sections =
      "\nhuge.vers:     file format versados\n\n"
      "Sections:\n"
      "Idx Name          Size      VMA       LMA       File off  Algn\n"
      "  0 0             ffffffff  00000000  00000000  00000000  2**0\n"
      "                  CONTENTS, ALLOC, LOAD\n";
  for (const auto &[name, sections] : std::vector<std::pair<std::string, std::string>>{
           {"every.tek", every_sections}, {"huge.vers", huge_sections}}) {
    run_result r = run_vistrak_limited({"-h", name}, 256, dir.path());
    EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
    EXPECT_EQ(r.out, sections);
    for (auto args : std::vector<std::vector<std::string>>{{"-t", "-r", name}, {"-x", name}}) {
      r = run_vistrak_limited(args, 256, dir.path());
      EXPECT_EQ(r.status, 0) << name << " " << args[0] << "\n" << r.err;
    }
  }
}

// Tektronix data in blocks far apart: each once cost 16 KB and a walk of
// every block made before it.
std::string scattered_blocks(unsigned count) {
  std::string text;
  for (unsigned i = 0; i < count; i++) text += tek_record('6', tek_number(i * 0x10000) + "A5");
  return text + tek_record('3', "5.data1" + tek_number(0) + tek_number(count * 0x10000));
}

TEST(HostileSizes, TektronixDataInManyBlocks) {
  scratch_dir dir;
  // 40,000 blocks: about 800 KB of file, once 640 MB of memory.
  dir.write("blocks.tek", scattered_blocks(40000));
  run_result r = run_vistrak_limited({"-h", "blocks.tek"}, 256, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  0 .data         9c400000  00000000  00000000"), std::string::npos) << r.out;

  // Each block is found without a walk of the others: twice the blocks,
  // about twice the work.
  EXPECT_TRUE(counted_work_grows_at_most(2.5, 4000, [&](unsigned count) {
    dir.write("n.tek", scattered_blocks(count));
    uint64_t work = 0;
    run_result counted = run_vistrak_counted({"-h", "n.tek"}, dir.path(), &work);
    EXPECT_EQ(counted.status, 0);
    return work;
  }));
}

}  // namespace
