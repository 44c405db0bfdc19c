// Byte-order and bit-field accessors and LEB128 numbers: every multi-byte
// number of a file is read and written through these.
#include <cstring>

#include "kob/internal.h"

// Builds numbers from single bytes with shifts, so neither the host's byte order nor the alignment
// of the address matters. The 16- and 32-bit accessors do the byte work; the signed and 64-bit
// ones are made from them. The bit-field pair handles widths chosen at run time, and the four
// LEB128 readers share one decoder. The fixed-width accessors check no bounds: the caller must
// supply enough bytes.
static const uint8_t *bytes_of(const void *p) { return static_cast<const uint8_t *>(p); }
static uint8_t *bytes_of(void *p) { return static_cast<uint8_t *>(p); }

kob_vma kob_get_be16(const void *p) {
  const uint8_t *b = bytes_of(p);
  return static_cast<kob_vma>(b[0] << 8 | b[1]);
}
kob_vma kob_get_le16(const void *p) {
  const uint8_t *b = bytes_of(p);
  return static_cast<kob_vma>(b[1] << 8 | b[0]);
}
// Narrowing to 16 bits first makes bit 15 the sign: bytes ff fe give 0xfffe, then -2.
kob_signed_vma kob_get_be_signed16(const void *p) {
  return static_cast<int16_t>(static_cast<uint16_t>(kob_get_be16(p)));
}
kob_signed_vma kob_get_le_signed16(const void *p) {
  return static_cast<int16_t>(static_cast<uint16_t>(kob_get_le16(p)));
}
// Bits above the low 16 are dropped without notice: 0x12345 is stored as 23 45.
void kob_put_be16(kob_vma value, void *p) {
  uint8_t *b = bytes_of(p);
  b[0] = static_cast<uint8_t>(value >> 8);
  b[1] = static_cast<uint8_t>(value);
}
void kob_put_le16(kob_vma value, void *p) {
  uint8_t *b = bytes_of(p);
  b[1] = static_cast<uint8_t>(value >> 8);
  b[0] = static_cast<uint8_t>(value);
}
// Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would be
// shifted into the sign bit.
kob_vma kob_get_be32(const void *p) {
  const uint8_t *b = bytes_of(p);
  return static_cast<kob_vma>(b[0]) << 24 | static_cast<kob_vma>(b[1]) << 16 |
         static_cast<kob_vma>(b[2]) << 8 | b[3];
}
kob_vma kob_get_le32(const void *p) {
  const uint8_t *b = bytes_of(p);
  return static_cast<kob_vma>(b[3]) << 24 | static_cast<kob_vma>(b[2]) << 16 |
         static_cast<kob_vma>(b[1]) << 8 | b[0];
}
kob_signed_vma kob_get_be_signed32(const void *p) { return static_cast<int32_t>(kob_get_be32(p)); }
kob_signed_vma kob_get_le_signed32(const void *p) { return static_cast<int32_t>(kob_get_le32(p)); }
void kob_put_be32(kob_vma value, void *p) {
  uint8_t *b = bytes_of(p);
  b[0] = static_cast<uint8_t>(value >> 24);
  b[1] = static_cast<uint8_t>(value >> 16);
  b[2] = static_cast<uint8_t>(value >> 8);
  b[3] = static_cast<uint8_t>(value);
}
void kob_put_le32(kob_vma value, void *p) {
  uint8_t *b = bytes_of(p);
  b[3] = static_cast<uint8_t>(value >> 24);
  b[2] = static_cast<uint8_t>(value >> 16);
  b[1] = static_cast<uint8_t>(value >> 8);
  b[0] = static_cast<uint8_t>(value);
}
// The high half is widened before the shift, since kob_vma has only 32 bits and cannot be shifted
// by 32.
uint64_t kob_get_be64(const void *p) {
  return static_cast<uint64_t>(kob_get_be32(p)) << 32 | kob_get_be32(bytes_of(p) + 4);
}
uint64_t kob_get_le64(const void *p) {
  return static_cast<uint64_t>(kob_get_le32(bytes_of(p) + 4)) << 32 | kob_get_le32(p);
}
int64_t kob_get_be_signed64(const void *p) { return static_cast<int64_t>(kob_get_be64(p)); }
int64_t kob_get_le_signed64(const void *p) { return static_cast<int64_t>(kob_get_le64(p)); }
void kob_put_be64(uint64_t value, void *p) {
  kob_put_be32(static_cast<kob_vma>(value >> 32), p);
  kob_put_be32(static_cast<kob_vma>(value), bytes_of(p) + 4);
}
void kob_put_le64(uint64_t value, void *p) {
  kob_put_le32(static_cast<kob_vma>(value), p);
  kob_put_le32(static_cast<kob_vma>(value >> 32), bytes_of(p) + 4);
}

// False when kob_write reports any count but 4, so a partial write counts as failure.
bool kob_write_be32(kob *handle, kob_vma value) {
  uint8_t buffer[4];
  kob_put_be32(value, buffer);
  return kob_write(buffer, 4, handle) == 4;
}

void kob_put_bits(uint64_t value, void *address, int bits, bool big_endian) {
  if (bits % 8 != 0 || bits < 0 || bits > 64) KOB_INTERNAL_ERROR("kob_put_bits");
  uint8_t *b = bytes_of(address);
  int count = bits / 8;
  for (int i = 0; i < count; i++) {
    // The lowest byte goes first, so big-endian output fills from the far end: 0x123456 in 24 bits
    // puts 56 at index 2, 34 at 1 and 12 at 0.
    int index = big_endian ? count - 1 - i : i;
    b[index] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

uint64_t kob_get_bits(const void *address, int bits, bool big_endian) {
  if (bits % 8 != 0 || bits < 0 || bits > 64) KOB_INTERNAL_ERROR("kob_get_bits");
  const uint8_t *b = bytes_of(address);
  int count = bits / 8;
  uint64_t value = 0;
  // Takes the most significant byte first in either order: little-endian bytes 12 34 give 0x34,
  // then 0x3412. Zero bits give 0.
  for (int i = 0; i < count; i++) value = value << 8 | b[big_endian ? i : count - 1 - i];
  return value;
}

// Rounds down, so 9 gives 3; both 0 and 1 give 0.
unsigned kob_floor_log2(kob_vma x) {
  unsigned result = 0;
  while (x > 1) {
    x >>= 1;
    result++;
  }
  return result;
}

// Decodes one LEB128 number; reading stops at `end` when one is given, so
// a number cut off by the end of its section is not read beyond it.
static kob_vma decode_leb128(const uint8_t *bytes, const uint8_t *end, unsigned *bytes_read,
                             bool is_signed) {
  kob_vma result = 0;
  unsigned shift = 0, count = 0;
  uint8_t byte = 0;
  do {
    // Tested before each read, so an empty range yields 0 with a count of 0. A null end means no
    // limit.
    if (end && bytes + count >= end) break;
    byte = bytes[count++];
    // Bytes past the 32nd bit are still consumed, which keeps the count right, but shifting by 32
    // or more would be undefined.
    if (shift < 32) result |= static_cast<kob_vma>(byte & 0x7f) << shift;
    shift += 7;
  } while (byte & 0x80);
  // Bit 0x40 of the last byte is the sign: the single byte 7e gives 0x7e, then 0xfffffffe, which
  // is -2. After five bytes the shift is 35 and no bits are left to fill.
  if (is_signed && shift < 32 && (byte & 0x40)) result |= ~static_cast<kob_vma>(0) << shift;
  *bytes_read = count;
  return result;
}

// With no end to stop at, the caller must know that a byte with its top bit clear lies inside the
// buffer.
kob_vma read_unsigned_leb128(kob *, const uint8_t *bytes, unsigned *bytes_read) {
  return decode_leb128(bytes, nullptr, bytes_read, false);
}

kob_signed_vma read_signed_leb128(kob *, const uint8_t *bytes, unsigned *bytes_read) {
  return static_cast<kob_signed_vma>(decode_leb128(bytes, nullptr, bytes_read, true));
}

kob_vma kob_read_uleb128_bounded(const uint8_t *bytes, const uint8_t *end, unsigned *bytes_read) {
  return decode_leb128(bytes, end, bytes_read, false);
}

kob_signed_vma kob_read_sleb128_bounded(const uint8_t *bytes, const uint8_t *end,
                                        unsigned *bytes_read) {
  return static_cast<kob_signed_vma>(decode_leb128(bytes, end, bytes_read, true));
}
