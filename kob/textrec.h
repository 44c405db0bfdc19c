// Buffered byte-at-a-time reading for the text object formats (S-records,
// Intel hex, Tektronix hex), which scan their files character by character.
#pragma once
#include <cstdint>

#include <cstdio>

#include "kob/libkob.h"
#include "support/libsupport.h"

struct text_reader {
  kob *handle;
  file_ptr base = 0;     // file offset of buf[0]
  unsigned length = 0;   // bytes in buf
  unsigned next = 0;     // index of the next byte
  bool failed = false;   // a read failed for another reason than the end
  uint8_t buf[4096];

  // Starts reading at the handle's current position.
  explicit text_reader(kob *h) : handle(h), base(kob_tell(h)) {
    if (base < 0) base = 0;
  }

  // The next byte, or -1 at the end of the file (or after a failed read).
  int get() {
    if (next == length && !refill()) return -1;
    return buf[next++];
  }

  // The file offset of the byte that get() answers next.
  file_ptr offset() const { return base + next; }

  // Reads `count` bytes into `out`; false when the file ends first.
  bool get_bytes(uint8_t *out, unsigned count) {
    for (unsigned i = 0; i < count; i++) {
      int c = get();
      if (c < 0) return false;
      out[i] = static_cast<uint8_t>(c);
    }
    return true;
  }

  // Sets the error of an unexpected end of file unless a failed read
  // already left its own.
  void set_truncated() const {
    if (!failed) kob_set_error(KOB_ERR_FILE_TRUNCATED);
  }

 private:
  bool refill() {
    base += length;
    next = length = 0;
    if (failed) return false;
    kob_size got = kob_read(buf, sizeof buf, handle);
    if (got == static_cast<kob_size>(-1)) {
      failed = true;
      return false;
    }
    length = got;
    return length != 0;
  }
};

// Formats an unexpected character for a diagnostic: the character itself
// when printable, else a backslash and its three-digit octal code.
inline void text_format_char(char out[8], int c) {
  if (c >= 0x20 && c < 0x7f) {
    out[0] = static_cast<char>(c);
    out[1] = '\0';
  } else {
    snprintf(out, 8, "\\%03o", static_cast<unsigned>(c) & 0xff);
  }
}

// Two hex digits as a byte, or -1 when either is not a hex digit.
inline int text_hex_byte(const uint8_t *p) {
  int high = hex_value(p[0]), low = hex_value(p[1]);
  return (high < 0 || low < 0) ? -1 : high << 4 | low;
}
