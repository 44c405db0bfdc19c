// Listings of objects whose symbols are named at many places: a symbol is
// demangled once however often it is printed, so that a name that is slow
// to demangle (hostile, or only long) does not slow down every line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/common/coff_builder.h"
#include "tests/common/test_util.h"
#include "tests/common/work_count.h"

namespace {

// The substitution that refers to candidate `index`: S_, S0_, S1_, ...
std::string sub_ref(int index) {
  if (index == 0) return "S_";
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string id;
  for (int n = index - 1;; n /= 36) {
    id.insert(id.begin(), digits[n % 36]);
    if (n < 36) break;
  }
  return "S" + id + "_";
}

// An Itanium-ABI name of 16 KB whose text would double at each of its
// nineteen levels: refusing it takes some milliseconds.
std::string slow_name() {
  std::string name = "_Z1f1x";
  for (int k = 0; k < 19; ++k) name += "Fv" + sub_ref(k) + sub_ref(k) + "E";
  return name + "16000" + std::string(16000, 'a');
}

// `calls` instructions "jsr 0" (absolute long, with a 32-bit relocation
// against the slow name), then "rts"; the slow name at 0, _Z3fooi at the
// rts.
std::string calls_fixture(int calls) {
  std::string bytes;
  for (int i = 0; i < calls; ++i) bytes += "4eb9 0000 0000 ";
  bytes += "4e75";
  const std::string slow = slow_name();
  std::string text = "section .text vma=0 bytes=\"" + bytes + "\"\n";
  text += "symbol " + slow + " section=.text value=0 class=ext type=func\n";
  text += "symbol _Z3fooi section=.text value=" + std::to_string(6 * calls) +
          " class=ext type=func\n";
  for (int i = 0; i < calls; ++i)
    text += "reloc .text addr=" + std::to_string(6 * i + 2) + " symbol=" + slow + " type=32\n";
  return text;
}

// The output with the slow name's padding shortened to "...".
std::string shortened(std::string text) {
  const std::string padding(16000, 'a');
  for (size_t at; (at = text.find(padding)) != std::string::npos;) text.replace(at, padding.size(), "...");
  return text;
}

size_t count(const std::string &text, const std::string &piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(ListingScale, EachSymbolIsDemangledOnce) {
  scratch_dir dir;
  dir.write("two.o", coff_bytes(calls_fixture(2)));
  const std::string slow = shortened(slow_name());
  run_result r = run_vistrak({"-d", "-r", "-C", "two.o"}, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(shortened(r.out),
            "\ntwo.o:     file format coff-m68k\n\n"
            "Disassembly of section .text:\n"
            "\n"
            "00000000 <" + slow + ">:\n"
            "   0:\t4eb9 0000 0000 \tjsr 0 <" + slow + ">\n"
            "\t\t\t2: 32\t" + slow + "\n"
            "   6:\t4eb9 0000 0000 \tjsr 0 <" + slow + ">\n"
            "\t\t\t8: 32\t" + slow + "\n"
            "\n"
            "0000000c <foo(int)>:\n"
            "   c:\t4e75           \trts\n");
  r = run_vistrak({"-r", "-C", "two.o"}, {}, dir.path());
  EXPECT_EQ(shortened(r.out),
            "\ntwo.o:     file format coff-m68k\n\n"
            "RELOCATION RECORDS FOR [.text]:\n"
            "OFFSET   TYPE              VALUE \n"
            "00000002 32                " + slow + "\n"
            "00000008 32                " + slow + "\n"
            "\n\n");

  // Refusing the name costs far more than listing one call: demangling it
  // at each reference would double the work with the references, doing it
  // once adds little for twice as many.
  EXPECT_TRUE(counted_work_grows_at_most(1.5, 100, [&](unsigned calls) {
    dir.write("many.o", coff_bytes(calls_fixture(static_cast<int>(calls))));
    uint64_t disassembly = 0, relocations = 0;
    r = run_vistrak_counted({"-d", "-r", "-C", "many.o"}, dir.path(), &disassembly);
    EXPECT_EQ(count(r.out, "\tjsr 0 <_Z1f1x"), calls);
    EXPECT_EQ(count(r.out, ": 32\t_Z1f1x"), calls);
    r = run_vistrak_counted({"-r", "-C", "many.o"}, dir.path(), &relocations);
    EXPECT_EQ(count(r.out, " 32                _Z1f1x"), calls);
    return disassembly + relocations;
  }));
}

}  // namespace

namespace {

// One nop for each (file, line), then rts; the lines come from stabs.
std::string lines_fixture(const std::vector<std::pair<std::string, int>> &lines) {
  std::string bytes;
  for (size_t i = 0; i < lines.size(); ++i) bytes += "4e71 ";
  std::string text = "section .text vma=0 bytes=\"" + bytes + "4e75\"\n";
  text += "symbol _main section=.text value=0 class=ext type=func\n";
  text += "stab type=N_SO value=0 \"" + lines[0].first + "\"\n";
  text += "stab type=N_FUN value=0 \"main:F1\"\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string at = std::to_string(2 * i);
    text += "stab type=N_SOL value=" + at + " \"" + lines[i].first + "\"\n";
    text += "stab type=N_SLINE desc=" + std::to_string(lines[i].second) + " value=" + at + "\n";
  }
  text += "stab type=N_SO value=" + std::to_string(2 * lines.size() + 2) + " \"\"\n";
  return text;
}

// Lines `from` to `to` of a file made by numbered_lines.
std::string numbered_lines(const std::string &prefix, int from, int to) {
  std::string text;
  for (int i = from; i <= to; i++) text += prefix + " line " + std::to_string(i) + "\n";
  return text;
}

// The disassembly of lines_fixture with what -S prints before each nop.
// The addresses drop their four leading zeros while the section ends
// below 0x1000.
std::string nops_listing(const std::string &file, const std::vector<std::string> &before) {
  std::string text = "\n" + file + ":     file format coff-m68k\n\n"
                     "Disassembly of section .text:\n\n00000000 <_main>:\n";
  const unsigned size = 2 * static_cast<unsigned>(before.size()) + 2;
  const int width = size < 0x1000 ? 4 : 8;
  char address[32];
  for (unsigned i = 0; i < before.size(); ++i) {
    snprintf(address, sizeof address, "%*x", width, 2 * i);
    text += before[i] + address + ":\t4e71           \tnop\n";
  }
  snprintf(address, sizeof address, "%*x", width, size - 2);
  return text + address + ":\t4e75           \trts\n";
}

}  // namespace

// Files of 3000 lines (38 KB): going back and forth between them, into a
// header again before and after the place it was read up to, and past its
// end.
TEST(ListingScale, SourcesThatAreLeftAndEnteredAgain) {
  scratch_dir dir;
  dir.write("a.c", numbered_lines("a", 1, 3000));
  dir.write("b.h", numbered_lines("b", 1, 3000));
  dir.write("ab.o", coff_bytes(lines_fixture({{"a.c", 2000},
                                              {"b.h", 1500},
                                              {"a.c", 2003},
                                              {"b.h", 800},
                                              {"a.c", 1000},
                                              {"a.c", 2005},
                                              {"b.h", 2500},
                                              {"b.h", 3005},
                                              {"a.c", 2006},
                                              {"b.h", 2999}})));
  run_result r = run_vistrak({"-S", "ab.o"}, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, nops_listing("ab.o", {numbered_lines("a", 1996, 2000),
                                         numbered_lines("b", 1496, 1500),
                                         numbered_lines("a", 2001, 2003),
                                         numbered_lines("b", 796, 800),
                                         "",
                                         numbered_lines("a", 2004, 2005),
                                         numbered_lines("b", 2496, 2500),
                                         numbered_lines("b", 2501, 3000),
                                         numbered_lines("a", 2006, 2006),
                                         numbered_lines("b", 2995, 2999)}));

  // Lines that change files at every instruction, deep into files of 850
  // KB: each change reads only a little of the file it returns to, so the
  // reading up to line 60000 costs more than all the changes, and twice
  // the changes add little.  Reading a file again from its start at each
  // change would double the work with the changes.
  dir.write("a.c", numbered_lines("a", 1, 65000));
  dir.write("b.c", numbered_lines("b", 1, 65000));
  EXPECT_TRUE(counted_work_grows_at_most(1.5, 200, [&](unsigned changes) {
    std::vector<std::pair<std::string, int>> lines;
    std::vector<std::string> before;
    for (unsigned i = 0; i < changes; ++i) {
      const bool in_a = i % 2 == 0;
      const int line = 60000 + static_cast<int>(i / 2);
      lines.push_back({in_a ? "a.c" : "b.c", line});
      before.push_back(i < 2 ? numbered_lines(in_a ? "a" : "b", line - 4, line)
                             : numbered_lines(in_a ? "a" : "b", line, line));
    }
    dir.write("alt.o", coff_bytes(lines_fixture(lines)));
    uint64_t work = 0;
    r = run_vistrak_counted({"-S", "alt.o"}, dir.path(), &work);
    EXPECT_EQ(r.out, nops_listing("alt.o", before));
    return work;
  }));
}
