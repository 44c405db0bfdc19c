// Listings of objects whose symbols are named at many places: a symbol is
// demangled once however often it is printed, so that a name that is slow
// to demangle (hostile, or only long) does not slow down every line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/common/coffgen.h"
#include "tests/common/testutil.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

TEST(ReviewListings, EachSymbolIsDemangledOnce) {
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

  // Two hundred references: demangling the name at each would take
  // seconds.
  dir.write("many.o", coff_bytes(calls_fixture(200)));
  auto start = std::chrono::steady_clock::now();
  r = run_vistrak({"-d", "-r", "-C", "many.o"}, {}, dir.path());
  EXPECT_EQ(count(r.out, "\tjsr 0 <_Z1f1x"), 200u);
  EXPECT_EQ(count(r.out, ": 32\t_Z1f1x"), 200u);
  r = run_vistrak({"-r", "-C", "many.o"}, {}, dir.path());
  EXPECT_EQ(count(r.out, " 32                _Z1f1x"), 200u);
  EXPECT_LT(seconds_since(start), 1.5);
}

}  // namespace
