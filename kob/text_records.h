// Buffered byte-at-a-time reading for the text object formats (S-records,
// Intel hex, Tektronix hex), which scan their files character by character.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kob/byte_cursor.h"
#include "kob/byte_cursor.h"
#include "kob/internal.h"
#include "support/support.h"

struct text_reader {
  kob *handle;
  kob_file_pos base = 0;  // file offset of buf[0]
  byte_cursor window;     // the bytes of buf not yet read
  bool failed = false;    // a read failed for another reason than the end
  uint8_t buf[4096];

  // Starts reading at the handle's current position.
  explicit text_reader(kob *h) : handle(h), base(kob_tell(h)), window(buf, size_t{0}) {
    if (base < 0) base = 0;
  }

  // The next byte, or -1 at the end of the file (or after a failed read).
  int get() {
    if (window.at_end() && !refill()) return -1;
    return static_cast<int>(window.u8());
  }

  // The file offset of the byte that get() answers next.
  kob_file_pos offset() const { return base + (window.p - buf); }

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
    base += window.end - buf;
    window = byte_cursor(buf, size_t{0});
    if (failed) return false;
    kob_size got = kob_read(buf, sizeof buf, handle);
    if (got == static_cast<kob_size>(-1)) {
      failed = true;
      return false;
    }
    window = byte_cursor(buf, got);
    return got != 0;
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

// Contents decoded from the text on first use: `decode` fills the
// section's `contents` (and sets SEC_IN_MEMORY); then the bytes asked for
// are copied.
inline bool text_read_decoded(kob *handle, kob_section *section, void *buffer, kob_file_pos offset,
                              kob_size count, bool (*decode)(kob *, kob_section *)) {
  if (!section->contents && !decode(handle, section)) return false;
  if (count == 0) return true;
  if (offset < 0 || !kob_range_fits(static_cast<uint64_t>(offset), count, section->size)) {
    kob_set_error(KOB_ERR_BAD_VALUE);
    return false;
  }
  memcpy(buffer, section->contents + offset, count);
  return true;
}

// The pending output of a text-format writer: copies of the bytes given
// to write_section_contents, kept in load-address order.
struct text_data_entry {
  text_data_entry *next;
  uint8_t *data;
  kob_vma where;
  kob_size size;
};

struct text_data_queue {
  text_data_entry *head;
  text_data_entry *tail;
};

// Copies the bytes onto the handle's pool and queues them at `where`:
// appended when they do not go below the last entry, else inserted before
// the first entry that is not lower.  Null when memory runs out.
inline text_data_entry *text_queue_data(kob *handle, text_data_queue *queue, kob_vma where,
                                        const void *data, kob_size count) {
  auto *entry = static_cast<text_data_entry *>(kob_alloc(handle, sizeof(text_data_entry)));
  auto *copy = static_cast<uint8_t *>(kob_alloc(handle, count));
  if (!entry || !copy) return nullptr;
  memcpy(copy, data, count);
  entry->data = copy;
  entry->where = where;
  entry->size = count;
  entry->next = nullptr;
  if (queue->tail && queue->tail->where <= where) {
    queue->tail->next = entry;
    queue->tail = entry;
  } else {
    text_data_entry **link = &queue->head;
    while (*link && (*link)->where < where) link = &(*link)->next;
    entry->next = *link;
    *link = entry;
    if (!entry->next) queue->tail = entry;
  }
  return entry;
}
