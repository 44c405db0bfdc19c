// The options of the 68k decoder (-M): the syntax and the form of numbers.
#include <cstring>

#include "disasm/m68k_insn.h"
#include "support/intl.h"

namespace {

struct option_name {
  const char *name;
  unsigned bits;
};

// Motorola syntax writes its numbers in hexadecimal already, so
// "motorola,hex" is "motorola".
const option_name options[] = {
    {"motorola", M68K_OPTION_MOTOROLA},
    {"hex", M68K_OPTION_HEX},
};

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

unsigned parse_m68k_options(const char *text,
                            void (*unknown)(const char *name, size_t length, void *data),
                            void *data) {
  unsigned bits = 0;
  if (!text) return 0;
  for (const char *item = text; *item;) {
    const char *end = std::strchr(item, ',');
    if (!end) end = item + std::strlen(item);
    const char *first = item, *last = end;
    while (first < last && blank(*first)) ++first;
    while (last > first && blank(last[-1])) --last;
    const size_t length = static_cast<size_t>(last - first);
    if (length > 0) {
      bool known = false;
      for (const option_name &o : options)
        if (std::strlen(o.name) == length && std::memcmp(o.name, first, length) == 0) {
          bits |= o.bits;
          known = true;
        }
      if (!known && unknown) unknown(first, length, data);
    }
    item = *end ? end + 1 : end;
  }
  return bits;
}

void print_m68k_options_help(void *stream, disasm_print_fn print_fn) {
  print_fn(stream, "%s", tr_disasm("\n\
The following 68k specific disassembler options are supported for use\n\
with the -M switch (multiple options should be separated by commas):\n"));
  print_fn(stream, "%s", tr_disasm("\
  motorola    Motorola syntax with $ hexadecimal numbers: move.l ($10,a0),d0\n\
  hex         MIT syntax with hexadecimal numbers: movel %a0@(0x10),%d0\n"));
}
