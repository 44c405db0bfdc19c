// Text of a listing, built in memory and written to its stream in large
// blocks.  Listings format their fields here (hexadecimal and decimal
// digits, padding, the few shapes they print) instead of calling printf
// for each field: the formatted output functions of the C library cost
// far more than the digits themselves.
//
// One text_output stands for standard output (standard_output()).  Code
// that wants a stdio stream (a target's print operations, the debugging
// printers) gets stream(): whatever is written there lands in the same
// buffer, in order, so the listing never depends on who wrote a piece.
// Nothing is written to the sink until flush(), or until the buffer holds
// more than a block and no caller holds it (hold() keeps a line that is
// still being patched in memory).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/types.h>

// Copies `length` octets between places that do not overlap.  The short
// texts a listing is made of (a mnemonic and its operands, a name) are
// copied with a few moves of fixed size, two of them overlapping where the
// length is not their sum, without a call; longer ones by memcpy.
inline void copy_text(char *to, const char *from, size_t length) {
  if (length >= 8 && length <= 16) {
    uint64_t head, tail;
    memcpy(&head, from, 8);
    memcpy(&tail, from + length - 8, 8);
    memcpy(to, &head, 8);
    memcpy(to + length - 8, &tail, 8);
  } else if (length > 16 && length <= 32) {
    char head[16], tail[16];
    memcpy(head, from, 16);
    memcpy(tail, from + length - 16, 16);
    memcpy(to, head, 16);
    memcpy(to + length - 16, tail, 16);
  } else if (length >= 4 && length < 8) {
    uint32_t head, tail;
    memcpy(&head, from, 4);
    memcpy(&tail, from + length - 4, 4);
    memcpy(to, &head, 4);
    memcpy(to + length - 4, &tail, 4);
  } else if (length > 0 && length < 4) {
    to[0] = from[0];
    to[length / 2] = from[length / 2];
    to[length - 1] = from[length - 1];
  } else if (length > 32) {
    memcpy(to, from, length);
  }
}

class text_output {
 public:
  explicit text_output(FILE *sink);
  ~text_output();
  text_output(const text_output &) = delete;
  text_output &operator=(const text_output &) = delete;

  // ---- plain text
  void put(char c) {
    if (used_ == capacity_) grow(1);
    data_[used_++] = c;
    written();
  }
  void put(const char *text, size_t length) {
    if (length == 0) return;
    if (capacity_ - used_ < length) grow(length);
    memcpy(data_ + used_, text, length);
    used_ += length;
    written();
  }
  // The same for the short pieces a line is mostly made of (a decoded
  // instruction's text), copied without a call.
  void put_short(const char *text, size_t length) {
    if (capacity_ - used_ < length) grow(length);
    copy_text(data_ + used_, text, length);
    used_ += length;
    written();
  }
  void put(std::string_view text) { put(text.data(), text.size()); }
  // A null text prints as the C library prints it.
  void put(const char *text) {
    if (!text) text = "(null)";
    put(text, strlen(text));
  }
  void put_repeated(char c, size_t count) {
    if (count == 0) return;
    if (capacity_ - used_ < count) grow(count);
    memset(data_ + used_, c, count);
    used_ += count;
    written();
  }
  void put_blanks(size_t count) { put_repeated(' ', count); }

  // ---- numbers
  // Lower-case hexadecimal with at least `digits` digits, zeros in front
  // ("%0*lx"); `digits` 0 gives the shortest form ("%lx").
  void put_hex(uint64_t value, unsigned digits = 0);
  // Exactly eight lower-case hexadecimal digits: the form of an address.
  void put_hex8(uint32_t value) {
    char *out = reserve(8);
    for (int i = 7; i >= 0; i--, value >>= 4) out[i] = hex_digits[value & 15];
    commit(8);
  }
  // Two lower-case hexadecimal digits of an octet ("%02x").
  void put_hex2(unsigned octet) {
    char *out = reserve(2);
    out[0] = hex_digits[(octet >> 4) & 15];
    out[1] = hex_digits[octet & 15];
    commit(2);
  }
  void put_decimal(long long value);
  void put_unsigned(unsigned long long value);

  // ---- fields of a width, as printf pads them: a positive width puts the
  // blanks in front ("%*s", "%*d"), a negative one behind ("%-*s",
  // "%-*d").  Text longer than the width is never cut.
  void put_padded(std::string_view text, int width);
  void put_decimal_padded(long long value, int width);
  void put_unsigned_padded(unsigned long long value, int width);
  // "%*x" and "%-*x": hexadecimal without zeros in front, padded with blanks.
  void put_hex_padded(uint64_t value, int width);

  // Formatted text for the pieces that are not worth a shape of their own
  // (messages, headings printed once per file).
  void print(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void print_list(const char *format, va_list args);

  // ---- direct access, for text that is built and then patched
  // Room for `count` more characters; the pointer is valid until the next
  // call that adds text.
  char *reserve(size_t count) {
    if (capacity_ - used_ < count) grow(count);
    return data_ + used_;
  }
  void commit(size_t count) {
    used_ += count;
    written();
  }
  size_t size() const { return used_; }
  char *at(size_t offset) { return data_ + offset; }
  // Sets the size to `offset`: less than it was, or within the room that
  // reserve() made.
  void truncate(size_t offset) { used_ = offset; }

  // While held, the buffer is never written out on its own, so offsets
  // into it stay valid.
  void hold() { held_++; }
  void release() {
    held_--;
    written();
  }

  // Writes what is buffered to the sink; false when the sink reported an
  // error (the sink's own error state tells the rest).
  bool flush();
  // The system's error number of the last write to the sink that failed,
  // or 0: text written out in blocks may fail long before anyone asks.
  int failure_reason() const { return failure_reason_; }

  // A stdio stream whose output is added to this buffer, in order with
  // everything else written here.  Made on first use.
  FILE *stream();
  // The text_output behind a stream made by stream(), or null.
  static text_output *behind(FILE *stream);

  static constexpr char hex_digits[] = "0123456789abcdef";

 private:
  void grow(size_t more);
  void written() {
    if (used_ >= block_ && !held_) flush();
  }
  static ssize_t write_from_stream(void *cookie, const char *text, size_t length);

  char *data_ = nullptr;
  size_t used_ = 0;
  size_t capacity_ = 0;
  size_t block_;
  unsigned held_ = 0;
  FILE *sink_;
  FILE *stream_ = nullptr;
  int failure_reason_ = 0;
};

// The buffer of standard output: created on first use and written out
// when the process exits.  Code that asks standard output for its error
// state flushes this first, so that every error of a write reaches it.
text_output &standard_output();

// For code handed a stdio stream: the text_output behind it when it was
// made by text_output::stream(), otherwise a buffer of its own that is
// written to the stream when this goes out of scope.  So a format's print
// operation formats its fields the same way wherever its stream goes.
class stream_text {
 public:
  explicit stream_text(FILE *stream);
  ~stream_text();
  stream_text(const stream_text &) = delete;
  stream_text &operator=(const stream_text &) = delete;
  // Writes what a buffer of its own holds to the stream, before code that
  // writes to the stream itself.
  void sync() {
    if (owned_) out_->flush();
  }
  text_output &operator*() { return *out_; }
  text_output *operator->() { return out_; }

 private:
  text_output *out_;
  alignas(text_output) unsigned char own_[sizeof(text_output)];
  bool owned_ = false;
};
