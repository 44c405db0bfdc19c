// The text-collecting output function.
#include "disasm/string_printer.h"

#include <cstdarg>
#include <cstdio>
#include <string>

int print_to_string(void *stream, const char *format, ...) {
  auto *text = static_cast<std::string *>(stream);
  char piece[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  // On a formatting error the string stays unchanged.
  if (n < 0) return n;
  if (static_cast<size_t>(n) < sizeof piece) {
    text->append(piece, static_cast<size_t>(n));
    return n;
  }
  // A long piece is formatted again straight into the string.
  const size_t start = text->size();
  // The extra octet takes the terminator that vsnprintf writes; the last resize removes it.
  text->resize(start + static_cast<size_t>(n) + 1);
  // The first pass used up the argument list, so it must be started again.
  va_start(args, format);
  std::vsnprintf(text->data() + start, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  text->resize(start + static_cast<size_t>(n));
  return n;
}
