// Target floating-point formats read into doubles, written back, and
// checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/floatformat.h"

namespace {

// Converts between raw target bytes and host doubles through floatformat descriptors, with the
// bytes written as hex text in the tables. One helper turns that text into bytes for reading, and
// another turns written bytes back into text for comparison. The read and write tables check each
// direction against fixed encodings; the round trip then chains both directions over a list of
// formats, with a validity check between them. Spaces in the hex input may stand only between
// bytes, and digits must come in full pairs, because the parser advances two characters at a time.
std::vector<unsigned char> bytes_of(const char *hex) {
  std::vector<unsigned char> out;
  for (const char *p = hex; *p;) {
    if (*p == ' ') {
      p++;
      continue;
    }
    out.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// Gives two lower-case digits for each byte and no spaces, so expected strings in the write table
// must have exactly that form.
std::string hex_of(const unsigned char *bytes, size_t count) {
  std::string out;
  char buffer[4];
  for (size_t i = 0; i < count; i++) {
    snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
    out += buffer;
  }
  return out;
}

const double INF = std::numeric_limits<double>::infinity();

struct read_case {
  const floatformat *format;
  const char *bytes;
  // A NaN here is a marker as well as a value: NaN compares unequal even to itself, so the test
  // must branch on it.
  double expected;  // NaN: expect a NaN
};

// Two rows by hand: "bf800000" has the sign set, exponent 127 less the bias 127, and an empty
// fraction, so it is -1.0. In "c0000000 a0000000 00000000" the exponent is 0x4000 - 0x3fff = 1 and
// the mantissa, whose integer bit is stored, is 1.25, giving -2.5. The littlebyte_bigword rows
// keep the 32-bit words in big-endian order but reverse the bytes inside each, so 3ff00000 becomes
// 0000f03f.
const read_case READ_CASES[] = {
    {&floatformat_ieee_single_big, "40490fdb", 3.1415927410125732},
    {&floatformat_ieee_single_big, "bf800000", -1.0},
    {&floatformat_ieee_single_big, "00000001", 0x1p-149},  // smallest denormal
    {&floatformat_ieee_single_big, "00000000", 0.0},
    {&floatformat_ieee_single_big, "7f800000", INF},
    {&floatformat_ieee_single_big, "ff800000", -INF},
    {&floatformat_ieee_single_big, "7fc00000", NAN},
    {&floatformat_ieee_single_little, "db0f4940", 3.1415927410125732},
    {&floatformat_ieee_double_big, "3ff0000000000000", 1.0},
    {&floatformat_ieee_double_big, "7ff0000000000000", INF},
    {&floatformat_ieee_double_big, "7ff0000000000001", NAN},
    {&floatformat_ieee_double_big, "c004000000000000", -2.5},
    {&floatformat_ieee_double_big, "0000000000000001", 0x1p-1074},
    {&floatformat_ieee_double_big, "7fefffffffffffff", 0x1.fffffffffffffp1023},
    {&floatformat_ieee_double_little, "000000000000f03f", 1.0},
    {&floatformat_ieee_double_littlebyte_bigword, "0000f03f00000000", 1.0},
    {&floatformat_ieee_double_littlebyte_bigword, "fb210940182d4454", 3.141592653589793},
    {&floatformat_m68881_ext, "3fff0000 80000000 00000000", 1.0},
    {&floatformat_m68881_ext, "c0000000 a0000000 00000000", -2.5},
    {&floatformat_m68881_ext, "40000000 c90fdaa2 2168c235", 3.141592653589793},
    {&floatformat_m68881_ext, "7fff0000 00000000 00000000", INF},
    {&floatformat_m68881_ext, "ffff0000 00000000 00000000", -INF},
    {&floatformat_m68881_ext, "7fff0000 00000000 00000001", NAN},
    // The integer bit of an infinity is "don't care" in the extended format.
    {&floatformat_m68881_ext, "7fff0000 80000000 00000000", INF},
    {&floatformat_m68881_ext, "7fff0000 c0000000 00000000", NAN},
    {&floatformat_m68881_ext, "7ffe0000 ffffffff ffffffff", INF},  // beyond a double
    {&floatformat_m68881_ext, "00010000 80000000 00000000", 0.0},  // below a double
    {&floatformat_m68881_ext, "3c010000 80000000 00000000", 0x1p-1022},
    {&floatformat_m68881_ext, "3fff0000 00000000 00000000", 0.0},  // unnormal zero
    {&floatformat_m68881_ext, "3fff0000 40000000 00000000", 0.5},  // unnormal
    {&floatformat_i387_ext, "0000000000000080ff3f", 1.0},
    {&floatformat_i960_ext, "0000000000000080ff3f0000", 1.0},
    {&floatformat_m88110_ext, "3fff8000000000000000", 1.0},
    {&floatformat_m88110_harris_ext, "3ff00000000000000000000000000000", 1.0},
    {&floatformat_arm_ext_big, "00003fff 80000000 00000000", 1.0},
    {&floatformat_arm_ext_big, "80003fff 80000000 00000000", -1.0},
    {&floatformat_arm_ext_littlebyte_bigword, "ff3f0000 00000080 00000000", 1.0},
    {&floatformat_ia64_spill_big, "3fffe000000000000000000000000000", 1.0},
    {&floatformat_ia64_spill_little, "0000000000000080 ffff0000 00000000", 1.0},
    {&floatformat_ia64_quad_big, "3fff0000000000000000000000000000", 1.0},
    {&floatformat_ia64_quad_big, "40008000000000000000000000000000", 3.0},
    {&floatformat_ia64_quad_little, "0000000000000000000000000080ff3f", 1.5},
};

TEST(FloatFormat, ReadTable) {
  for (const read_case &c : READ_CASES) {
    SCOPED_TRACE(std::string(c.format->name) + " " + c.bytes);
    const std::vector<unsigned char> bytes = bytes_of(c.bytes);
    // The conversion gets a bare pointer and takes the size from the format, so a row with too few
    // bytes must stop here before it is read out of bounds.
    ASSERT_EQ(bytes.size() * 8, c.format->totalsize);
    // A value that no row expects, so a conversion that leaves its output unwritten fails, even in
    // the rows for zero.
    double value = 1234.5;
    floatformat_to_double(c.format, bytes.data(), &value);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(value)) << value;
    } else {
      EXPECT_EQ(value, c.expected);
      // Needed beside the equality check because -0.0 == 0.0 holds.
      EXPECT_EQ(std::signbit(value), std::signbit(c.expected));
    }
  }
}

TEST(FloatFormat, NegativeNaNKeepsItsSign) {
  // Sign bit set, exponent all ones and the top fraction bit set. The sign of a NaN shows only
  // through signbit, as comparisons with it are always unequal.
  unsigned char bytes[] = {0xff, 0xc0, 0, 0};
  double value = 0;
  floatformat_to_double(&floatformat_ieee_single_big, bytes, &value);
  EXPECT_TRUE(std::isnan(value));
  EXPECT_TRUE(std::signbit(value));
}

TEST(FloatFormat, WriteTable) {
  // The tie rows: 1 + 2^-24 lies halfway between 3f800000 and 3f800001 and goes to the even one,
  // 3f800000; 1 + 3 * 2^-24 lies between 3f800001 and 3f800002 and goes up. When rounding
  // overflows the fraction, the carry moves into the exponent: just below 2^-126 the result is the
  // smallest normal, 00800000, and just below 2^128 it is infinity.
  const struct {
    const floatformat *format;
    double value;
    const char *bytes;
  } cases[] = {
      {&floatformat_ieee_single_big, 3.1415927410125732, "40490fdb"},
      {&floatformat_ieee_single_big, 1.0 + 0x1p-24, "3f800000"},      // tie: to even
      {&floatformat_ieee_single_big, 1.0 + 3 * 0x1p-24, "3f800002"},  // tie: to even
      {&floatformat_ieee_single_big, 0x1p-149, "00000001"},
      {&floatformat_ieee_single_big, 0x1.fffffffp-127, "00800000"},  // rounds up to normal
      {&floatformat_ieee_single_big, 1e300, "7f800000"},
      {&floatformat_ieee_single_big, 0x1.ffffffp127, "7f800000"},  // rounds up past the top
      {&floatformat_ieee_single_big, -0.0, "80000000"},
      {&floatformat_ieee_single_little, -2.0, "000000c0"},
      {&floatformat_ieee_double_big, 1.0, "3ff0000000000000"},
      {&floatformat_ieee_double_big, -INF, "fff0000000000000"},
      {&floatformat_ieee_double_big, NAN, "7ff8000000000000"},
      {&floatformat_ieee_double_littlebyte_bigword, 1.0, "0000f03f00000000"},
      {&floatformat_m68881_ext, 1.0, "3fff000080000000" "00000000"},
      {&floatformat_m68881_ext, -2.5, "c0000000a0000000" "00000000"},
      {&floatformat_m68881_ext, 0x1p-1074, "3bcd000080000000" "00000000"},
      {&floatformat_m68881_ext, NAN, "7fff0000c0000000" "00000000"},
      {&floatformat_i387_ext, 1.0, "0000000000000080ff3f"},
      {&floatformat_ia64_quad_big, 3.0, "40008000000000000000000000000000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.format->name) + " " + std::to_string(c.value));
    // The widest format in the table takes 16 bytes, so at least one guard byte remains behind the
    // value.
    unsigned char bytes[20];
    // The filler makes both errors visible: a byte the conversion should have set but did not, and
    // a write past the end.
    memset(bytes, 0xee, sizeof bytes);
    floatformat_from_double(c.format, &c.value, bytes);
    EXPECT_EQ(hex_of(bytes, c.format->totalsize / 8), c.bytes);
    EXPECT_EQ(bytes[c.format->totalsize / 8], 0xee) << "wrote past the value";
  }
}

// Every format listed other than the single ones has enough exponent range and precision for any
// double, so those values must return exactly, down to 0x1p-1074, the smallest denormal.
TEST(FloatFormat, RoundTripEveryFormat) {
  const floatformat *formats[] = {
      &floatformat_ieee_single_big,    &floatformat_ieee_single_little,
      &floatformat_ieee_double_big,    &floatformat_ieee_double_little,
      &floatformat_ieee_double_littlebyte_bigword,
      &floatformat_i387_ext,           &floatformat_m68881_ext,
      &floatformat_i960_ext,           &floatformat_m88110_ext,
      &floatformat_m88110_harris_ext,  &floatformat_arm_ext_big,
      &floatformat_arm_ext_littlebyte_bigword,
      &floatformat_ia64_spill_big,     &floatformat_ia64_spill_little,
      &floatformat_ia64_quad_big,      &floatformat_ia64_quad_little,
  };
  const double values[] = {0.0, -0.0, 1.0, -2.5, M_PI, 1e-300, 1e300, 0x1p-1074,
                           std::numeric_limits<double>::max(), INF, -INF, 123456.789};
  for (const floatformat *format : formats) {
    for (double v : values) {
      SCOPED_TRACE(std::string(format->name) + " " + std::to_string(v));
      // 16 bytes fit the widest format listed. The zero fill gives padding that a format may leave
      // alone a known value before the bytes are read back.
      unsigned char bytes[16] = {};
      floatformat_from_double(format, &v, bytes);
      // Matters most for i387, where a normal number written without its integer bit would be
      // rejected.
      EXPECT_TRUE(floatformat_is_valid(format, bytes));
      double back = 0;
      floatformat_to_double(format, bytes, &back);
      // A single-precision format keeps what a float keeps.
      const double expected = format->exp_len != 8 ? v
                              : std::fabs(v) > 3.5e38 ? std::copysign(INF, v)
                                                      : static_cast<double>(static_cast<float>(v));
      // An exponent of 8 bits picks out the single formats. For them 1e300 must come back as
      // infinity and 1e-300 as 0. The cutoff 3.5e38 lies just above the largest float, about
      // 3.403e38, and keeps larger values away from the cast to float, which is undefined out of
      // range.
      EXPECT_EQ(back, expected);
      EXPECT_EQ(std::signbit(back), std::signbit(v));
    }
    // Kept out of the value list because the equality check there could never pass for a NaN.
    const double nan = NAN;
    unsigned char bytes[16] = {};
    floatformat_from_double(format, &nan, bytes);
    double back = 0;
    floatformat_to_double(format, bytes, &back);
    EXPECT_TRUE(std::isnan(back)) << format->name;
  }
}

TEST(FloatFormat, NamesAndValidity) {
  EXPECT_STREQ(floatformat_m68881_ext.name, "floatformat_m68881_ext");
  // The string ends in "ext_harris" while the variable ends in "harris_ext", so the name cannot be
  // derived from the identifier.
  EXPECT_STREQ(floatformat_m88110_harris_ext.name, "floatformat_m88110_ext_harris");
  // An i387 value with a non-zero exponent and no integer bit is invalid.
  const std::vector<unsigned char> unnormal = bytes_of("0000000000000040ff3f");
  // The bytes are little-endian: the last two hold the exponent 3fff, and the top bit of the byte
  // before them is the integer bit. 0x80 has it set and 0x40 does not, which is the only
  // difference from the unnormal above. With a zero exponent the bit may be clear.
  const std::vector<unsigned char> normal = bytes_of("0000000000000080ff3f");
  const std::vector<unsigned char> denormal = bytes_of("00000000000000400000");
  EXPECT_FALSE(floatformat_is_valid(&floatformat_i387_ext, unnormal.data()));
  EXPECT_TRUE(floatformat_is_valid(&floatformat_i387_ext, normal.data()));
  EXPECT_TRUE(floatformat_is_valid(&floatformat_i387_ext, denormal.data()));
  // The 68881 accepts unnormals.
  const std::vector<unsigned char> m68k_unnormal = bytes_of("3fff0000 40000000 00000000");
  // The read table gives these same bytes the value 0.5, so accepting them here agrees with the
  // conversion.
  EXPECT_TRUE(floatformat_is_valid(&floatformat_m68881_ext, m68k_unnormal.data()));
}

}  // namespace
