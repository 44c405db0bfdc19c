// Listing text in memory, written out in blocks.
#include "support/text_output.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "support/support.h"

namespace {

// Text is written to the sink once this much has gathered.
constexpr size_t BLOCK = 64 * 1024;

// The streams made by text_output::stream(), to find their buffer again.
// A run makes one or two.
struct stream_entry {
  FILE *stream;
  text_output *output;
};
stream_entry known_streams[8];
unsigned known_stream_count = 0;

// The decimal digits of `value`, written backwards ending at `end`;
// answers where they start.
char *decimal_digits(char *end, unsigned long long value) {
  // The test comes last so that zero still yields one digit.
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

}  // namespace

text_output::text_output(FILE *sink) : block_(BLOCK), sink_(sink) {}

text_output::~text_output() {
  flush();
  if (stream_) {
    // The entry must go before the stream is closed: a later FILE may get the same address, and
    // behind() would then answer a dead object. The last entry fills the gap, as order does not
    // matter.
    for (unsigned i = 0; i < known_stream_count; i++)
      if (known_streams[i].stream == stream_) known_streams[i] = known_streams[--known_stream_count];
    fclose(stream_);
  }
  free(data_);
}

void text_output::grow(size_t more) {
  size_t capacity = capacity_ ? 2 * capacity_ : 256;
  // Doubling may not be enough: with capacity 256, 200 bytes used and 400 more wanted, 512 leaves
  // only 312, so the capacity becomes 600.
  if (capacity - used_ < more) capacity = used_ + more;
  data_ = static_cast<char *>(checked_realloc(data_, capacity));
  capacity_ = capacity;
}

bool text_output::flush() {
  if (used_ == 0) return true;
  const size_t length = used_;
  // Cleared before the write, so a block that fails is dropped and not written again by the next
  // flush.
  used_ = 0;
  // Clearing errno keeps a stale value from being recorded as the reason. A later success leaves
  // failure_reason_ as it was.
  errno = 0;
  if (fwrite(data_, 1, length, sink_) == length) return true;
  if (errno != 0) failure_reason_ = errno;
  return false;
}

void text_output::put_hex(uint64_t value, unsigned digits) {
  // The digits argument is a minimum: 0x1a2 takes three places even when two are asked for, and
  // becomes 000001a2 when eight are.
  unsigned count = 1;
  for (uint64_t rest = value >> 4; rest != 0; rest >>= 4) count++;
  if (count < digits) count = digits;
  char *out = reserve(count);
  for (unsigned i = count; i-- > 0; value >>= 4) out[i] = hex_digits[value & 15];
  commit(count);
}

void text_output::put_unsigned(unsigned long long value) {
  char digits[24];
  char *end = digits + sizeof digits;
  char *start = decimal_digits(end, value);
  put(start, static_cast<size_t>(end - start));
}

void text_output::put_decimal(long long value) {
  if (value < 0) {
    put('-');
    // Negating in unsigned arithmetic also works for the lowest long long, which has no positive
    // counterpart.
    put_unsigned(0ULL - static_cast<unsigned long long>(value));
  } else {
    put_unsigned(static_cast<unsigned long long>(value));
  }
}

void text_output::put_padded(std::string_view text, int width) {
  // As in printf, a positive width aligns right and a negative one left: "ab" gets three blanks
  // before it for 5 and after it for -5. Longer text is not cut.
  const size_t field = static_cast<size_t>(width < 0 ? -static_cast<long>(width) : width);
  const size_t blanks = text.size() < field ? field - text.size() : 0;
  if (width > 0) put_blanks(blanks);
  put(text);
  if (width < 0) put_blanks(blanks);
}

void text_output::put_unsigned_padded(unsigned long long value, int width) {
  char digits[24];
  char *end = digits + sizeof digits;
  char *start = decimal_digits(end, value);
  put_padded(std::string_view(start, static_cast<size_t>(end - start)), width);
}

void text_output::put_decimal_padded(long long value, int width) {
  // A 64-bit value needs at most 20 digits, which leaves room for the sign.
  char digits[24];
  char *end = digits + sizeof digits;
  const unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  char *start = decimal_digits(end, magnitude);
  if (value < 0) *--start = '-';
  put_padded(std::string_view(start, static_cast<size_t>(end - start)), width);
}

void text_output::put_hex_padded(uint64_t value, int width) {
  char digits[20];
  char *end = digits + sizeof digits;
  char *start = end;
  do {
    *--start = hex_digits[value & 15];
    value >>= 4;
  } while (value != 0);
  put_padded(std::string_view(start, static_cast<size_t>(end - start)), width);
}

void text_output::print(const char *format, ...) {
  va_list args;
  va_start(args, format);
  print_list(format, args);
  va_end(args);
}

void text_output::print_list(const char *format, va_list args) {
  // Most formats of the listings only put texts in: those need no C
  // library formatting.
  bool texts_only = true;
  // Each step passes both characters of "%s" or "%%". Anything else, including "%5s" or a '%' that
  // ends the format, stops the scan and goes to vsnprintf.
  for (const char *p = format; (p = strchr(p, '%')) != nullptr; p += 2)
    if (p[1] != 's' && p[1] != '%') {
      texts_only = false;
      break;
    }
  if (texts_only) {
    for (const char *p = format;;) {
      const char *percent = strchr(p, '%');
      if (!percent) {
        put(p);
        return;
      }
      put(p, static_cast<size_t>(percent - p));
      if (percent[1] == 's')
        put(va_arg(args, const char *));
      else
        put('%');
      p = percent + 2;
    }
  }
  va_list again;
  // The first vsnprintf uses up args, so a second attempt needs its own copy.
  va_copy(again, args);
  const size_t room = 256;
  char *out = reserve(room);
  const int n = vsnprintf(out, room, format, args);
  // The count leaves out the terminator, so a result of exactly 256 characters does not fit and is
  // formatted again with 257 bytes.
  if (n >= 0 && static_cast<size_t>(n) >= room) {
    out = reserve(static_cast<size_t>(n) + 1);
    vsnprintf(out, static_cast<size_t>(n) + 1, format, again);
  }
  va_end(again);
  if (n > 0) commit(static_cast<size_t>(n));
}

ssize_t text_output::write_from_stream(void *cookie, const char *text, size_t length) {
  static_cast<text_output *>(cookie)->put(text, length);
  // Reports full success to the C library; trouble with the sink shows up in flush() instead.
  return static_cast<ssize_t>(length);
}

FILE *text_output::stream() {
  if (stream_) return stream_;
  cookie_io_functions_t functions{};
  functions.write = write_from_stream;
  stream_ = fopencookie(this, "w", functions);
  if (!stream_) {
    // Without a stream of its own, text goes to the sink after what is
    // buffered, which keeps the order.
    flush();
    return sink_;
  }
  // Unbuffered: each piece joins the buffer at once, in order.
  setvbuf(stream_, nullptr, _IONBF, 0);
  // Beyond eight entries a stream still works but is not recorded, and behind() answers null for
  // it.
  if (known_stream_count < sizeof known_streams / sizeof known_streams[0])
    known_streams[known_stream_count++] = {stream_, this};
  return stream_;
}

text_output *text_output::behind(FILE *stream) {
  for (unsigned i = 0; i < known_stream_count; i++)
    if (known_streams[i].stream == stream) return known_streams[i].output;
  return nullptr;
}

text_output &standard_output() {
  // Never destroyed: text may still be written while the program exits.
  static text_output *output = [] {
    auto *made = new text_output(stdout);
    // Since the destructor never runs, this handler does the last flush. The C library flushes
    // stdout itself after the exit handlers, so the text still gets out.
    atexit([] { standard_output().flush(); });
    return made;
  }();
  return *output;
}

stream_text::stream_text(FILE *stream) : out_(text_output::behind(stream)) {
  if (!out_) {
    // Built inside the object's own storage, so the destructor must be called by hand; that call
    // also flushes the text. A buffer found by behind() belongs to someone else and is left alone.
    out_ = new (own_) text_output(stream);
    owned_ = true;
  }
}

stream_text::~stream_text() {
  if (owned_) out_->~text_output();
}
