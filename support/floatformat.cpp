// Floating-point values in the formats of the targets, read into (and
// written from) the host's double.  Every field is addressed by its bit
// position in the big-endian view of the stored value, so one routine
// serves all byte orders.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "support/floatformat.h"

namespace {

constexpr unsigned MAX_BYTES = 16;  // the widest format is 128 bits

int always_valid(const floatformat *, const void *) { return 1; }
int i387_ext_is_valid(const floatformat *format, const void *from);

// The stored bytes rearranged into the big-endian view of the value.
void to_big_view(const floatformat *format, const unsigned char *from, unsigned char *view) {
  const unsigned bytes = format->totalsize / 8;
  switch (format->byteorder) {
    case FLOATFORMAT_BIG:
      memcpy(view, from, bytes);
      break;
    case FLOATFORMAT_LITTLE:
      for (unsigned i = 0; i < bytes; i++) view[i] = from[bytes - 1 - i];
      break;
    case FLOATFORMAT_LITTLEBYTE_BIGWORD:
      // 32-bit words in big-endian order, each stored little-endian.
      for (unsigned i = 0; i < bytes; i++) view[i] = from[(i & ~3u) + 3 - (i & 3u)];
      break;
  }
}

// The inverse rearrangement (each one is its own inverse).
void from_big_view(const floatformat *format, const unsigned char *view, unsigned char *to) {
  to_big_view(format, view, to);
}

// Bits [start, start + length) of the big-endian view, length <= 32.
uint32_t get_field(const unsigned char *view, unsigned start, unsigned length) {
  uint32_t value = 0;
  for (unsigned bit = start; bit < start + length; bit++)
    value = (value << 1) | ((view[bit / 8] >> (7 - bit % 8)) & 1u);
  return value;
}

void put_field(unsigned char *view, unsigned start, unsigned length, uint32_t value) {
  for (unsigned i = 0; i < length; i++) {
    const unsigned bit = start + length - 1 - i;
    const unsigned char mask = static_cast<unsigned char>(1u << (7 - bit % 8));
    if ((value >> i) & 1u)
      view[bit / 8] |= mask;
    else
      view[bit / 8] &= static_cast<unsigned char>(~mask);
  }
}

// Whether the fraction bits are all clear.  A stored integer bit is not
// part of the fraction: with the all-ones exponent it is "don't care" in
// the extended formats, so an infinity may carry it either way.
bool mantissa_is_zero(const floatformat *format, const unsigned char *view) {
  const unsigned skip = format->intbit == FLOATFORMAT_INTBIT_YES ? 1 : 0;
  for (unsigned done = skip; done < format->man_len; done += 32) {
    const unsigned length = format->man_len - done < 32 ? format->man_len - done : 32;
    if (get_field(view, format->man_start + done, length) != 0) return false;
  }
  return true;
}

// The mantissa field M as the fraction M / 2^man_len.
double mantissa_fraction(const floatformat *format, const unsigned char *view) {
  double fraction = 0.0;
  for (unsigned done = 0; done < format->man_len; done += 32) {
    const unsigned length = format->man_len - done < 32 ? format->man_len - done : 32;
    const uint32_t chunk = get_field(view, format->man_start + done, length);
    fraction += std::ldexp(static_cast<double>(chunk), -static_cast<int>(done + length));
  }
  return fraction;
}

// Writes the fraction f (0 <= f < 1) as the mantissa field.  f must already
// be a multiple of 2^-man_len; then every step below is exact.
void put_mantissa_fraction(const floatformat *format, unsigned char *view, double fraction) {
  for (unsigned done = 0; done < format->man_len; done += 32) {
    const unsigned length = format->man_len - done < 32 ? format->man_len - done : 32;
    fraction = std::ldexp(fraction, static_cast<int>(length));
    const double whole = std::floor(fraction);
    put_field(view, format->man_start + done, length, static_cast<uint32_t>(whole));
    fraction -= whole;
  }
}

// Rounds f * 2^bits to an integer (ties to even) and scales it back, for
// mantissas narrower than a double's; wider ones hold f exactly.
double round_to_bits(double fraction, unsigned bits) {
  if (bits >= 53) return fraction;
  return std::ldexp(std::nearbyint(std::ldexp(fraction, static_cast<int>(bits))),
                    -static_cast<int>(bits));
}

int i387_ext_is_valid(const floatformat *format, const void *from) {
  unsigned char view[MAX_BYTES];
  to_big_view(format, static_cast<const unsigned char *>(from), view);
  const uint32_t exponent = get_field(view, format->exp_start, format->exp_len);
  const uint32_t integer_bit = get_field(view, format->man_start, 1);
  // A finite number with a non-zero exponent needs the integer bit (no
  // unnormals).  The all-ones exponent is infinity or NaN to the reader
  // whatever that bit holds.
  return exponent == 0 || exponent == format->exp_nan || integer_bit != 0;
}

}  // namespace

// clang-format off
const floatformat floatformat_ieee_single_big = {
    FLOATFORMAT_BIG, 32, 0, 1, 8, 127, 255, 9, 23, FLOATFORMAT_INTBIT_NO,
    "floatformat_ieee_single_big", always_valid};
const floatformat floatformat_ieee_single_little = {
    FLOATFORMAT_LITTLE, 32, 0, 1, 8, 127, 255, 9, 23, FLOATFORMAT_INTBIT_NO,
    "floatformat_ieee_single_little", always_valid};
const floatformat floatformat_ieee_double_big = {
    FLOATFORMAT_BIG, 64, 0, 1, 11, 1023, 2047, 12, 52, FLOATFORMAT_INTBIT_NO,
    "floatformat_ieee_double_big", always_valid};
const floatformat floatformat_ieee_double_little = {
    FLOATFORMAT_LITTLE, 64, 0, 1, 11, 1023, 2047, 12, 52, FLOATFORMAT_INTBIT_NO,
    "floatformat_ieee_double_little", always_valid};
const floatformat floatformat_ieee_double_littlebyte_bigword = {
    FLOATFORMAT_LITTLEBYTE_BIGWORD, 64, 0, 1, 11, 1023, 2047, 12, 52, FLOATFORMAT_INTBIT_NO,
    "floatformat_ieee_double_littlebyte_bigword", always_valid};
// 80 bits, little-endian: 64-bit mantissa, then sign and exponent.
const floatformat floatformat_i387_ext = {
    FLOATFORMAT_LITTLE, 80, 0, 1, 15, 16383, 32767, 16, 64, FLOATFORMAT_INTBIT_YES,
    "floatformat_i387_ext", i387_ext_is_valid};
// 96 bits: sign and exponent, 16 unused bits, 64-bit mantissa.
const floatformat floatformat_m68881_ext = {
    FLOATFORMAT_BIG, 96, 0, 1, 15, 16383, 32767, 32, 64, FLOATFORMAT_INTBIT_YES,
    "floatformat_m68881_ext", always_valid};
// The i387 layout padded to 96 bits at the top.
const floatformat floatformat_i960_ext = {
    FLOATFORMAT_LITTLE, 96, 16, 17, 15, 16383, 32767, 32, 64, FLOATFORMAT_INTBIT_YES,
    "floatformat_i960_ext", always_valid};
const floatformat floatformat_m88110_ext = {
    FLOATFORMAT_BIG, 80, 0, 1, 15, 16383, 32767, 16, 64, FLOATFORMAT_INTBIT_YES,
    "floatformat_m88110_ext", always_valid};
// Harris's 88110 compilers keep a double in the first half of 128 bits.
const floatformat floatformat_m88110_harris_ext = {
    FLOATFORMAT_BIG, 128, 0, 1, 11, 1023, 2047, 12, 52, FLOATFORMAT_INTBIT_NO,
    "floatformat_m88110_ext_harris", always_valid};
// FPA extended: sign, 16 unused bits, exponent, then the 64-bit mantissa.
const floatformat floatformat_arm_ext_big = {
    FLOATFORMAT_BIG, 96, 0, 17, 15, 16383, 32767, 32, 64, FLOATFORMAT_INTBIT_YES,
    "floatformat_arm_ext_big", always_valid};
const floatformat floatformat_arm_ext_littlebyte_bigword = {
    FLOATFORMAT_LITTLEBYTE_BIGWORD, 96, 0, 17, 15, 16383, 32767, 32, 64, FLOATFORMAT_INTBIT_YES,
    "floatformat_arm_ext_littlebyte_bigword", always_valid};
// A spilled 82-bit register in 128 bits: sign, 17-bit exponent, 64-bit
// mantissa; big-endian at the top, little-endian at the bottom.
const floatformat floatformat_ia64_spill_big = {
    FLOATFORMAT_BIG, 128, 0, 1, 17, 65535, 131071, 18, 64, FLOATFORMAT_INTBIT_YES,
    "floatformat_ia64_spill_big", always_valid};
const floatformat floatformat_ia64_spill_little = {
    FLOATFORMAT_LITTLE, 128, 46, 47, 17, 65535, 131071, 64, 64, FLOATFORMAT_INTBIT_YES,
    "floatformat_ia64_spill_little", always_valid};
const floatformat floatformat_ia64_quad_big = {
    FLOATFORMAT_BIG, 128, 0, 1, 15, 16383, 32767, 16, 112, FLOATFORMAT_INTBIT_NO,
    "floatformat_ia64_quad_big", always_valid};
const floatformat floatformat_ia64_quad_little = {
    FLOATFORMAT_LITTLE, 128, 0, 1, 15, 16383, 32767, 16, 112, FLOATFORMAT_INTBIT_NO,
    "floatformat_ia64_quad_little", always_valid};
// clang-format on

void floatformat_to_double(const floatformat *format, const void *from, double *to) {
  unsigned char view[MAX_BYTES];
  to_big_view(format, static_cast<const unsigned char *>(from), view);
  const uint32_t exponent = get_field(view, format->exp_start, format->exp_len);
  const bool negative = get_field(view, format->sign_start, 1) != 0;

  double value;
  if (exponent == format->exp_nan) {
    value = mantissa_is_zero(format, view) ? HUGE_VAL : std::nan("");
  } else {
    const double fraction = mantissa_fraction(format, view);
    const int e = static_cast<int>(exponent);
    const bool explicit_bit = format->intbit == FLOATFORMAT_INTBIT_YES;
    // fraction = M / 2^len; the scale of M itself is folded into each power.
    if (!explicit_bit)
      value = e != 0 ? std::ldexp(1.0 + fraction, e - format->exp_bias)
                     : std::ldexp(fraction, 1 - format->exp_bias);
    else
      value = e != 0 ? std::ldexp(fraction, e - format->exp_bias + 1)
                     : std::ldexp(fraction, 2 - format->exp_bias);
  }
  *to = negative ? -value : value;
}

void floatformat_from_double(const floatformat *format, const double *from, void *to) {
  unsigned char view[MAX_BYTES] = {};
  const double d = *from;
  const bool explicit_bit = format->intbit == FLOATFORMAT_INTBIT_YES;
  put_field(view, format->sign_start, 1, std::signbit(d) ? 1 : 0);

  if (std::isnan(d)) {
    // A quiet NaN: the top fraction bit (after the integer bit, if any).
    put_field(view, format->exp_start, format->exp_len, format->exp_nan);
    if (explicit_bit) put_field(view, format->man_start, 1, 1);
    put_field(view, format->man_start + (explicit_bit ? 1 : 0), 1, 1);
  } else if (std::isinf(d)) {
    put_field(view, format->exp_start, format->exp_len, format->exp_nan);
  } else if (d != 0.0) {
    int e2;
    const double f = std::frexp(std::fabs(d), &e2);  // |d| = f * 2^e2, 0.5 <= f < 1
    long biased = static_cast<long>(e2) - 1 + format->exp_bias;
    double fraction;  // the mantissa field over 2^len
    if (biased <= 0) {
      // Below the normal range: |d| = (M / 2^len) * 2^scale with the
      // exponent field 0.
      const int scale = (explicit_bit ? 2 : 1) - format->exp_bias;
      fraction = round_to_bits(std::ldexp(std::fabs(d), -scale), format->man_len);
      biased = 0;
      if (!explicit_bit && fraction >= 1.0) {
        fraction -= 1.0;  // rounded up to the smallest normal number
        biased = 1;
      } else if (explicit_bit && fraction >= 0.5) {
        biased = 1;  // integer bit set: the normal number of the same scale
      }
    } else if (!explicit_bit) {
      fraction = round_to_bits(2.0 * f - 1.0, format->man_len);
      if (fraction >= 1.0) {
        fraction = 0.0;
        biased++;
      }
    } else {
      fraction = round_to_bits(f, format->man_len);
      if (fraction >= 1.0) {
        fraction = 0.5;
        biased++;
      }
    }
    if (biased >= static_cast<long>(format->exp_nan)) {
      put_field(view, format->exp_start, format->exp_len, format->exp_nan);
    } else {
      put_field(view, format->exp_start, format->exp_len, static_cast<uint32_t>(biased));
      put_mantissa_fraction(format, view, fraction);
    }
  }
  from_big_view(format, view, static_cast<unsigned char *>(to));
}

int floatformat_is_valid(const floatformat *format, const void *from) {
  return format->is_valid(format, from);
}
