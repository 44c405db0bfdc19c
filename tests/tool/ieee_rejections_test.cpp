// Broken and hostile IEEE-695 files: each is refused with a message that
// names the file and says what is wrong, and the program ends with status
// 1; fields that claim more than the file holds never become allocations.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/ieee_builder.h"
#include "tests/common/test_util.h"

namespace {

// A module of one two-byte code section; `wvars` are the W-variable
// options, `before` comes before the section part, `after` after it.
std::string module(const std::string &after, const std::string &wvars = "", const std::string &before = "") {
  return "module \"68000\" \"m.o\"\ndescriptor 8 4\nwvars " + wvars + "\n" + before +
         "part section\nsection 1 $C3 $D0 \".text\"\nsize 1 2\n" + after + "\nend\n";
}

std::string library(const std::string &entries) {
  return "module \"LIBRARY\" \"lib\"\ndescriptor 8 4\nwvar 1 0\nwvar 2 0\n" + entries + "\n";
}

TEST(IeeeRejections, EachBrokenFileIsNamedWithWhatIsWrong) {
  struct {
    const char *what;
    std::string description;
    std::string message;
    std::string failure = "Bad value";
  } cases[] = {
      {"section index beyond the table", module("part data\nset-section 9"),
       "m.o: section index 9 names no section (at offset 0x5d)"},
      {"section index in an expression", module("part data\nset-section 1\nset-address 1 R7"),
       "m.o: section index 7 names no section (at offset 0x62)"},
      {"section index beyond the module", module("size 0x7fffffff 4"),
       "m.o: section index 2147483647 is out of range (at offset 0x5e)"},
      {"public index below its base", module("part external\npublic 5 \"x\""),
       "m.o: symbol index 5 is below the first index 32 (at offset 0x5d)"},
      {"reference index below its base", module("part external\nexternal 3 \"y\""),
       "m.o: symbol index 3 is below the first index 11 (at offset 0x5d)"},
      {"symbol index beyond the module", module("part external\npublic 0x7fffffff \"x\""),
       "m.o: symbol index 2147483647 is out of range (at offset 0x5d)"},
      {"eleven stack entries", module("part data\nset-section 1\nset-address 1 1 2 3 4 5 6 7 8 9 10 11"),
       "m.o: expression stack overflow (at offset 0x6c)"},
      {"an operator without operands", module("part data\nset-section 1\nset-address 1 R1 +"),
       "m.o: expression stack underflow (at offset 0x63)"},
      {"a load beyond the section", module("part data\nset-section 1\nset-address 1 R1\nload =4e714e75"),
       "m.o: data is loaded beyond the end of section .text (at offset 0x64)"},
      {"a repeat beyond the section",
       module("part data\nset-section 1\nset-address 1 R1\nrepeat 0xffffffff load $01 $ff"),
       "m.o: data is loaded beyond the end of section .text (at offset 0x63)"},
      {"a relocation field beyond the section",
       module("part external\nexternal 11 \"e\"\npart data\nset-section 1\nset-address 1 R1\n"
              "load-relocated { X11 }"),
       "m.o: data is loaded beyond the end of section .text (at offset 0x68)"},
      {"a load before any section", module("part data\nload =4e71"),
       "m.o: data is loaded before a section is chosen (at offset 0x5d)"},
      {"a missing number", module("size 1 $C0"), "m.o: a number is missing (at offset 0x5f)"},
      {"a missing expression", module("part data\nset-section 1\nset-address 1 $E5"),
       "m.o: an expression is missing (at offset 0x61)"},
      {"a name past its part", "module \"68000\" \"m.o\"\ndescriptor 8 4\nwvars\npart section\n"
                               "section 1 $C3 $D0 $10 $2e\npart data\nend\n",
       "m.o: a record runs past the end of its part (at offset 0x53)"},
      {"a relocation field of three bytes",
       module("part external\nexternal 11 \"e\"\npart data\nset-section 1\nset-address 1 R1\n"
              "load-relocated { X11 ,3 }"),
       "m.o: relocation field of 3 bytes (at offset 0x68)"},
      {"another 0xE2 record in the data part", module("part data\nset-section 1\nrecord E2D7 1 2"),
       "m.o: unexpected record 0xe2d7 in the data part (at offset 0x5e)"},
      {"a repeat without a load", module("part data\nrepeat 3 set-section 1"),
       "m.o: a repeat record without a load record (at offset 0x5c)"},
      {"a part beyond the module", module("", "data=0x5000"),
       "m.o: the data part offset 0x5000 lies outside the module"},
      {"a module end beyond any file", module("", "end=0xffffffff"),
       "m.o: the module end offset 0xffffffff is beyond any file"},
      {"a module end beyond the file", module("", "end=0x10000"),
       "m.o: the module end offset 0x10000 is beyond the end of the file"},
      {"a module end inside the header", module("", "end=4"),
       "m.o: the module end offset 0x4 lies inside the module header"},
      {"parts out of order", module("", "", "part external\nexternal 11 \"e\"\n"),
       "m.o: the external part offset 0x4e comes before an earlier part"},
      {"an attribute of an unknown kind", module("part external\npublic 32 \"x\"\nattribute 32 15 7"),
       "m.o: unimplemented ATI record 7 for symbol 32"},
      {"call information of another type", module("part external\natn 1 2 5"),
       "m.o: unexpected ATN type 5 in external part"},
      {"call information without its records", module("part external\natn 1 2 0x3f 0 1\npublic 32 \"x\""),
       "m.o: unexpected type after ATN"},
      {"a relocation against a symbol the module lacks",
       module("part data\nset-section 1\nset-address 1 R1\nload-relocated { X20 ,2 }"),
       "m.o(.text): relocation at 0x0 refers to symbol X20, which the module does not define"},
      // A library that cannot be walked is no library: the file is then
      // tried as an object, which it is not either.
      {"a library entry beyond the file", library("wvar 3 0x10000"),
       "m.o: library entry 3 points at 0x10000, beyond the end of the file", "File format not recognized"},
      {"a library member beyond the file", library("wvar 3 @h\nlabel h\nrecord F000 8 0 0x10000"),
       "m.o: library member 3 at 0x10000 lies beyond the end of the file", "File format not recognized"},
      {"a library member that is no module", library("wvar 3 @h\nlabel h\nrecord F000 8 0 @h"),
       "m.o: library member 3 at 0x20 is not a module", "File format not recognized"},
      // Two entries of one member would make its handle both the member
      // the walk is at and the next one.
      {"two library entries of one member",
       library("wvar 3 @h\nwvar 4 @h\nlabel h\nrecord F000 8 0 @m\nlabel m\nmodule \"68000\" \"m.o\"\n"
               "descriptor 8 4\nwvars\nend"),
       "m.o: library entries 3 and 4 name the same member at 0x31", "File format not recognized"},
  };
  scratch_dir dir;
  for (const auto &c : cases) {
    dir.write("m.o", ieee_bytes(c.description));
    run_result r = run_vistrak({"-t", "-r", "m.o"}, {}, dir.path());
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, "KOB: " + c.message + "\nvistrak: m.o: " + c.failure + "\n") << c.what;
  }
}

TEST(IeeeRejections, ClaimsBeyondTheFileAreNotAllocated) {
  // Each file is a few hundred bytes; within 256 MB the program must not
  // set aside what its fields claim.
  scratch_dir dir;
  const std::string huge_member = library("wvar 3 @h\nlabel h\nrecord F000 8 0 @m\nlabel m\n") +
                                  module("", "end=0xfffffff0");
  const struct {
    std::string description;
    int status;
  } files[] = {
      {module("", "end=0xfffffff0"), 1},
      {huge_member, 1},
      // A section of 4 GiB less one byte, all of it one repeated byte: the
      // module holds a handful of bytes and so does the reader's memory.
      {"module \"68000\" \"m.o\"\ndescriptor 8 4\nwvars\npart section\nsection 1 $C3 $C4 \".data\"\n"
       "size 1 0xffffffff\npart data\nset-section 1\nset-address 1 R1\nrepeat 0xfffffffe load $01 $aa\nend\n",
       0},
  };
  for (const auto &file : files) {
    dir.write("m.o", ieee_bytes(file.description));
    run_result r = run_vistrak_limited({"-h", "-t", "-r", "m.o"}, 256, dir.path());
    EXPECT_EQ(r.status, file.status) << r.err;
    EXPECT_EQ(r.err.find("out of memory"), std::string::npos) << r.err;
  }
}

}  // namespace
