// libFuzzer target for the stabs type-string parser: every line of the
// input is one symbol string of a unit, as a compiler's LSYM entries would
// give them; the store is then written through both printers, so the
// write walk sees whatever types the parser let through.
//
//   tests/fuzz/make_seeds.py BUILD SEEDS
//   fuzz_stabs_types -dict=tests/fuzz/stabs_types.dict -close_fd_mask=2
//                    CORPUS SEEDS/stabs_types
//
// (the parser's messages go to the error stream; -close_fd_mask=2 keeps
// them out of the run's log).  The seeds are the strings of the stabs
// fixtures, one file each, and the argument texts of the stub-method tests.
//
// A line that starts with byte 8 is the argument text of stub methods (up
// to its first ';'), that is the mangled physical name whose argument types
// the reader decodes: it becomes a class with a method and a static method
// of that text, so that old-style and Itanium names alike reach the
// decoder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tool/debug_print.h"
#include "tool/debug_read_stabs.h"

namespace {
FILE *sink() {
  static FILE *f = fopen("/dev/null", "w");
  return f;
}

char *same_name(kob *, const char *name) {
  std::string copy(name);
  char *out = static_cast<char *>(malloc(copy.size() + 1));
  memcpy(out, copy.c_str(), copy.size() + 1);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  debug_handle *store = debug_new_handle();
  stabs_state *parser = stabs_begin(store, nullptr, true, nullptr, 0);
  bool ok = stabs_parse_entry(store, parser, STAB_SO, 0, 0, "fuzz.c");
  std::string text(reinterpret_cast<const char *>(data), size);
  size_t start = 0;
  unsigned stubs = 0;
  // A line may start with a control byte that picks the entry type, so
  // that functions, parameters and blocks are reached as well.
  while (ok && start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    int type = STAB_LSYM;
    kob_vma value = 0;
    if (!line.empty() && line[0] == 8) {
      // Type numbers of their own, so that the classes do not redefine the
      // types of other lines.
      size_t semi = line.find(';');
      std::string args = line.substr(1, semi == std::string::npos ? semi : semi - 1);
      std::string n = std::to_string(90000 + 4 * stubs++);
      line = "c" + n + ":T" + n + "=s4x:1,0,32;m::" + n + "1=##1;:" + args + ";2A.;s::" + n +
             "2=f1:" + args + ";2A?;;";
    } else if (!line.empty() && static_cast<unsigned char>(line[0]) < 8) {
      static const int types[] = {STAB_FUN,  STAB_PSYM,  STAB_LBRAC, STAB_RBRAC,
                                  STAB_BINCL, STAB_EINCL, STAB_EXCL,  STAB_SLINE};
      type = types[static_cast<unsigned char>(line[0])];
      value = static_cast<kob_vma>(start * 4);
      line.erase(0, 1);
    }
    ok = stabs_parse_entry(store, parser, type, 1, value, line.c_str());
  }
  if (ok) ok = stabs_finish(store, parser);
  stabs_free(parser);
  if (ok) {
    debug_print_info(sink(), store, nullptr, nullptr, nullptr, false);
    debug_print_info(sink(), store, nullptr, nullptr, same_name, true);
  }
  debug_free_handle(store);
  return 0;
}
