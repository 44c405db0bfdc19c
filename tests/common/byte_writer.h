// Writing the bytes of a file section by section in the tests: numbers in
// the 68k's (big-endian) order, LEB128 numbers and strings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes in the 68k's (big-endian) order.
struct byte_writer {
  std::vector<uint8_t> bytes;

  size_t size() const { return bytes.size(); }
  byte_writer &u8(unsigned v) {
    bytes.push_back(uint8_t(v));
    return *this;
  }
  byte_writer &u16(unsigned v) { return u8(v >> 8).u8(v); }
  byte_writer &u32(uint32_t v) { return u16(v >> 16).u16(v & 0xffff); }
  byte_writer &u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
  byte_writer &uleb(uint32_t v) {
    do {
      uint8_t b = v & 0x7f;
      v >>= 7;
      u8(v ? b | 0x80 : b);
    } while (v);
    return *this;
  }
  byte_writer &sleb(int32_t v) {
    for (;;) {
      uint8_t b = v & 0x7f;
      v >>= 7;
      bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
      u8(done ? b : b | 0x80);
      if (done) return *this;
    }
  }
  byte_writer &str(const std::string &s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return u8(0);
  }
  byte_writer &raw(const std::vector<uint8_t> &more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  void put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) bytes[at + i] = uint8_t(v >> (24 - 8 * i));
  }
};
