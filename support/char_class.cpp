// Character classes of the C locale, whatever locale the process runs in.
#include <array>

#include "support/support.h"

// Builds three 256-entry lookup tables at compile time, so class tests and case changes are plain
// array reads that need no set-up at run time. classify works out the class bits of one character
// code, and make_table runs it, or a case mapping, over 0 to 255. Codes from 128 up fall in none
// of the ranges, so they get no class bits and map to themselves.
static constexpr unsigned short classify(int c) {
  unsigned short bits = 0;
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool alpha = upper || lower;
  if (c == ' ' || c == '\t') bits |= CT_BLANK;
  if (c < 32 || c == 127) bits |= CT_CNTRL;
  if (digit) bits |= CT_DIGIT;
  if (c > 32 && c < 127) bits |= CT_GRAPH;
  if (lower) bits |= CT_LOWER;
  if (c >= 32 && c < 127) bits |= CT_PRINT;
  if (c > 32 && c < 127 && !alpha && !digit) bits |= CT_PUNCT;
  // Tab is 9 and carriage return 13, so the range also takes in newline, vertical tab and form
  // feed.
  if (c == ' ' || (c >= '\t' && c <= '\r')) bits |= CT_SPACE;
  if (upper) bits |= CT_UPPER;
  if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= CT_XDIGIT;
  if (alpha || digit || c == '_') bits |= CT_IDNUM;
  if (alpha || c == '_') bits |= CT_IDST;
  if (alpha) bits |= CT_ALPHA;
  if (alpha || digit) bits |= CT_ALNUM;
  return bits;
}

template <typename T, typename F> static constexpr std::array<T, 256> make_table(F f) {
  std::array<T, 256> table{};
  for (int c = 0; c < 256; c++) table[c] = static_cast<T>(f(c));
  return table;
}

constinit const std::array<unsigned short, 256> char_class_table = make_table<unsigned short>(classify);
constinit const std::array<unsigned char, 256> char_toupper_table =
    make_table<unsigned char>([](int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; });
constinit const std::array<unsigned char, 256> char_tolower_table =
    make_table<unsigned char>([](int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; });

void hex_tables_init(void) {}
