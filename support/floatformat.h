// Floating-point values stored in a target's format, converted to the
// host's double.
#pragma once

// How the stored bytes map onto the big-endian view in which bit 0 is the sign end; the
// word-swapped order needs a totalsize that is a multiple of 32.
enum floatformat_byteorder {
  FLOATFORMAT_LITTLE,
  FLOATFORMAT_BIG,
  FLOATFORMAT_LITTLEBYTE_BIGWORD,
};
enum floatformat_intbit { FLOATFORMAT_INTBIT_YES, FLOATFORMAT_INTBIT_NO };

struct floatformat {
  floatformat_byteorder byteorder;
  // A multiple of 8 and at most 128, since the converters work in a 16-byte buffer.
  unsigned totalsize;  // bits
  unsigned sign_start;
  unsigned exp_start;
  unsigned exp_len;
  // Subtracted from the stored exponent: with bias 127, a field of 127 means 2^0 and 130 means
  // 2^3.
  int exp_bias;
  // The exponent field that marks infinity (fraction clear) or NaN.
  unsigned exp_nan;
  unsigned man_start;
  unsigned man_len;
  floatformat_intbit intbit;  // YES: the integer bit is stored
  const char *name;
  // Must be set, because floatformat_is_valid calls it without a check.
  int (*is_valid)(const floatformat *format, const void *from);
};

extern const floatformat floatformat_ieee_single_big;
extern const floatformat floatformat_ieee_single_little;
extern const floatformat floatformat_ieee_double_big;
extern const floatformat floatformat_ieee_double_little;
extern const floatformat floatformat_ieee_double_littlebyte_bigword;
extern const floatformat floatformat_i387_ext;
extern const floatformat floatformat_m68881_ext;
extern const floatformat floatformat_i960_ext;
extern const floatformat floatformat_m88110_ext;
extern const floatformat floatformat_m88110_harris_ext;
extern const floatformat floatformat_arm_ext_big;
extern const floatformat floatformat_arm_ext_littlebyte_bigword;
extern const floatformat floatformat_ia64_spill_big;
extern const floatformat floatformat_ia64_spill_little;
extern const floatformat floatformat_ia64_quad_big;
extern const floatformat floatformat_ia64_quad_little;

void floatformat_to_double(const floatformat *format, const void *from, double *to);
// Writes totalsize / 8 bytes, with unused bits clear; values too large for the format become
// infinity.
void floatformat_from_double(const floatformat *format, const double *from, void *to);
int floatformat_is_valid(const floatformat *format, const void *from);
