// The listings' formatter: each shape gives what printf gives for it, and
// text written through the buffer's stdio stream keeps its place.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/text_output.h"

namespace {

// What a text_output writes to a file, after `fill` ran on it.
std::string written(const std::function<void(text_output &)> &fill) {
  FILE *file = tmpfile();
  {
    text_output out(file);
    fill(out);
  }
  std::string text;
  rewind(file);
  for (int c; (c = fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  fclose(file);
  return text;
}

std::string printed(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

TEST(TextOutput, ShapesAsPrintfMakesThem) {
  struct shape_case {
    std::function<void(text_output &)> fill;
    std::string expected;
  };
  const shape_case cases[] = {
      {[](text_output &o) { o.put_hex8(0x1234abcd); }, printed("%08lx", 0x1234abcdUL)},
      {[](text_output &o) { o.put_hex8(0); }, printed("%08lx", 0UL)},
      {[](text_output &o) { o.put_hex(0xab, 2); }, printed("%02x", 0xab)},
      {[](text_output &o) { o.put_hex(0xa, 2); }, printed("%02x", 0xa)},
      {[](text_output &o) { o.put_hex(0x12345, 2); }, printed("%02x", 0x12345)},
      {[](text_output &o) { o.put_hex(0); }, printed("%lx", 0UL)},
      {[](text_output &o) { o.put_hex(0xffffffffffULL); }, printed("%llx", 0xffffffffffULL)},
      {[](text_output &o) { o.put_hex_padded(0x20, 3); }, printed("%3x", 0x20)},
      {[](text_output &o) { o.put_hex_padded(0x1234, 3); }, printed("%3x", 0x1234)},
      {[](text_output &o) { o.put_decimal(-2147483647 - 1); }, printed("%d", -2147483647 - 1)},
      {[](text_output &o) { o.put_decimal(0); }, printed("%d", 0)},
      {[](text_output &o) { o.put_unsigned(18446744073709551615ULL); },
       printed("%llu", 18446744073709551615ULL)},
      {[](text_output &o) { o.put_decimal_padded(7, 3); }, printed("%3d", 7)},
      {[](text_output &o) { o.put_decimal_padded(-7, 3); }, printed("%3d", -7)},
      {[](text_output &o) { o.put_decimal_padded(-7, -6); }, printed("%-6d", -7)},
      {[](text_output &o) { o.put_decimal_padded(1234567, 3); }, printed("%3d", 1234567)},
      {[](text_output &o) { o.put_unsigned_padded(42, -6); }, printed("%-6u", 42)},
      {[](text_output &o) { o.put_padded("ab", -5); }, printed("%-5s", "ab")},
      {[](text_output &o) { o.put_padded("ab", 5); }, printed("%5s", "ab")},
      {[](text_output &o) { o.put_padded("abcdefgh", -5); }, printed("%-5s", "abcdefgh")},
      {[](text_output &o) { o.put(static_cast<const char *>(nullptr)); }, "(null)"},
      {[](text_output &o) { o.print("%s:%s%%", "a", "b"); }, "a:b%"},
      {[](text_output &o) { o.print("[%3ld](%-4s)", 5L, "x"); }, printed("[%3ld](%-4s)", 5L, "x")},
  };
  for (const shape_case &c : cases) EXPECT_EQ(written(c.fill), c.expected);
}

TEST(TextOutput, LongTextsAndLargeOutputsArriveWhole) {
  const std::string piece(300, 'x');
  std::string expected;
  const std::string text = written([&](text_output &o) {
    // Far beyond one block, and pieces longer than print's first try.
    for (int i = 0; i < 5000; i++) {
      o.print("%s%d\n", piece.c_str(), i);
      expected += piece + std::to_string(i) + "\n";
    }
  });
  EXPECT_TRUE(text == expected);
}

TEST(TextOutput, ShortPiecesOfEveryLengthArriveWhole) {
  // Every length the fixed-size moves handle, and past them, each from a
  // block of exactly its size (so that a move reading beyond its piece is
  // caught under the address sanitizer).
  std::string expected;
  const std::string text = written([&](text_output &o) {
    for (size_t length = 0; length <= 40; length++) {
      std::vector<char> piece(length ? length : 1);
      for (size_t i = 0; i < length; i++) piece[i] = static_cast<char>('a' + (i * 7 + length) % 26);
      o.put_short(piece.data(), length);
      o.put('|');
      expected.append(piece.data(), length);
      expected += '|';
    }
  });
  EXPECT_EQ(text, expected);
}

TEST(TextOutput, StreamWritesKeepTheirPlace) {
  // The stdio stream of a buffer and a print operation handed another
  // stream both come out in the order they were written.
  EXPECT_EQ(written([](text_output &o) {
              o.put("one ");
              fprintf(o.stream(), "%s %d ", "two", 3);
              o.put("four ");
              {
                stream_text behind(o.stream());
                behind->put("five ");
              }
              fputs("six", o.stream());
            }),
            "one two 3 four five six");

  FILE *file = tmpfile();
  {
    stream_text own(file);
    own->put("a ");
    own.sync();
    fputs("b ", file);
    own->put("c");
  }
  rewind(file);
  char text[16] = "";
  ASSERT_NE(fgets(text, sizeof text, file), nullptr);
  EXPECT_STREQ(text, "a b c");
  fclose(file);
}

TEST(TextOutput, PatchedLinesStayInMemoryWhileHeld) {
  EXPECT_EQ(written([](text_output &o) {
              o.hold();
              const size_t at = o.size();
              o.put_blanks(4);
              // More than a block while held: nothing may be written yet.
              o.put_repeated('y', 100000);
              memcpy(o.at(at), "head", 4);
              o.truncate(at + 8);
              o.release();
            }),
            "headyyyy");
}

}  // namespace
