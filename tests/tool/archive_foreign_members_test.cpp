// An archive with a symbol map whose first member is not a COFF object is
// still listed member by member, whether the target is named or not, and
// every member handle is closed again (the sanitizer build checks this).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace {

std::string field(const std::string &text, size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, ' ');
  return f;
}

std::string member(const std::string &name, const std::string &contents) {
  std::string m = field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) +
                  field(std::to_string(contents.size()), 10) + "`\n" + contents;
  if (contents.size() & 1) m += '\n';
  return m;
}

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

TEST(ArchiveForeignMembers, AMappedArchiveOfSRecordsIsListedWithOrWithoutATarget) {
  const std::string srec = "S00600004844521B\r\nS107100048656C6C63\r\nS9030000FC\r\n";
  // The map's one symbol names the member behind it: 8 + 60 + 12.
  const std::string map = be32(1) + be32(8 + 60 + 12) + std::string("abc\0", 4);
  scratch_dir dir;
  dir.write("s.a", "!<arch>\n" + member("/", map) + member("s.srec/", srec) + member("t.srec/", srec));

  const std::string one =
      ":     file format srec\n"
      "architecture: unknown, flags 0x00000000:\n"
      "\n"
      "start address 0x00000000\n"
      "\n";
  const std::string expected = "In archive s.a:\n\ns.srec" + one + "\nt.srec" + one;
  for (const auto &args : std::vector<std::vector<std::string>>{
           {"-f", "s.a"}, {"-b", "coff-m68k", "-f", "s.a"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    run_result r = run_vistrak(args, {}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);
  }
}

}  // namespace
