// Reading bytes of a file that may lie: a bounded cursor over bytes in
// memory, and the one range test that every bounds check of the library
// is made of.
//
// A cursor reads from [p, end).  Every read checks the end first; a read
// that would pass it reads nothing, marks the cursor bad, moves it to the
// end and yields 0 (or null, or ""), so that a reader can decode a whole
// record and test `bad` once at the end:
//
//   byte_cursor in(record, length);
//   kob_vma value = in.be32();
//   const uint8_t *name = in.take(10);
//   if (in.bad) return bad_record(handle);
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kob/kob.h"

// True when `count` units starting at `offset` lie inside [0, size),
// without overflow whatever the values.
constexpr bool kob_range_fits(uint64_t offset, uint64_t count, uint64_t size) {
  return offset <= size && count <= size - offset;
}

struct byte_cursor {
  const uint8_t *p = nullptr;
  const uint8_t *end = nullptr;
  bool bad = false;

  byte_cursor() = default;
  byte_cursor(const void *begin, size_t size)
      : p(static_cast<const uint8_t *>(begin)), end(p + size) {}
  byte_cursor(const void *begin, const void *stop)
      : p(static_cast<const uint8_t *>(begin)), end(static_cast<const uint8_t *>(stop)) {}

  size_t left() const { return static_cast<size_t>(end - p); }
  bool at_end() const { return p >= end; }

  // Marks the cursor bad and moves it to the end: for a reader that finds
  // bytes it cannot accept.
  void fail() {
    bad = true;
    p = end;
  }
  // True when `count` more bytes can be read; otherwise the cursor fails.
  bool have(uint64_t count) {
    if (bad || left() < count) {
      fail();
      return false;
    }
    return true;
  }

  // The next `count` bytes in place, or null.
  const uint8_t *take(uint64_t count) {
    if (!have(count)) return nullptr;
    const uint8_t *at = p;
    p += count;
    return at;
  }
  bool skip(uint64_t count) { return take(count) != nullptr; }
  // Copies the next `count` bytes to `out`; false (and nothing copied)
  // when fewer are left.
  bool copy(void *out, size_t count) {
    const uint8_t *at = take(count);
    if (at && count) memcpy(out, at, count);
    return at != nullptr;
  }

  // The next byte without moving, or -1 at the end.
  int peek() const { return p < end && !bad ? *p : -1; }
  unsigned u8() { return have(1) ? *p++ : 0; }

  kob_vma be16() { return fixed<kob_vma>(2, kob_get_be16); }
  kob_vma le16() { return fixed<kob_vma>(2, kob_get_le16); }
  kob_vma be32() { return fixed<kob_vma>(4, kob_get_be32); }
  kob_vma le32() { return fixed<kob_vma>(4, kob_get_le32); }
  uint64_t be64() { return fixed<uint64_t>(8, kob_get_be64); }
  uint64_t le64() { return fixed<uint64_t>(8, kob_get_le64); }
  // Numbers in a target's data byte order.
  kob_vma u16(const kob_target *target) { return fixed<kob_vma>(2, target->get_data16); }
  kob_vma u32(const kob_target *target) { return fixed<kob_vma>(4, target->get_data32); }
  uint64_t u64(const kob_target *target) { return fixed<uint64_t>(8, target->get_data64); }

  // LEB128 numbers as the library reads them: bits beyond the 32nd are
  // dropped.  A number cut off by the end makes the cursor bad.
  kob_vma uleb128() { return leb128(false); }
  kob_signed_vma sleb128() { return static_cast<kob_signed_vma>(leb128(true)); }

  // A NUL-terminated string in place; "" (and bad) when the end comes
  // before the NUL.
  const char *c_string() {
    if (bad) return "";
    const void *nul = memchr(p, 0, left());
    if (!nul) {
      fail();
      return "";
    }
    const char *text = reinterpret_cast<const char *>(p);
    p = static_cast<const uint8_t *>(nul) + 1;
    return text;
  }

 private:
  template <typename T, typename Get> T fixed(unsigned size, Get get) {
    if (!have(size)) return 0;
    T value = get(p);
    p += size;
    return value;
  }

  kob_vma leb128(bool is_signed) {
    kob_vma result = 0;
    unsigned shift = 0;
    for (;;) {
      if (!have(1)) return result;
      const uint8_t byte = *p++;
      if (shift < 32) result |= static_cast<kob_vma>(byte & 0x7f) << shift;
      shift += 7;
      if (!(byte & 0x80)) {
        if (is_signed && shift < 32 && (byte & 0x40)) result |= ~static_cast<kob_vma>(0) << shift;
        return result;
      }
    }
  }
};
