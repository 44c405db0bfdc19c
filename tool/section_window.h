// The octets of one section for a listing that walks it from its start to
// its end (-s, -d, -D).  A small section is read whole, once; a large one
// is read in windows that move forward with the listing, so that memory
// does not grow with the section.  Either way the section is read once.
#pragma once
#include <cstdint>

#include "kob/kob.h"

class section_window {
 public:
  // Sections up to this size are read whole.
  static constexpr kob_size WHOLE_LIMIT = 4u << 20;
  // The octets one window holds.
  static constexpr kob_size WINDOW = 1u << 20;

  section_window() = default;
  ~section_window();
  section_window(const section_window &) = delete;
  section_window &operator=(const section_window &) = delete;

  // Prepares the walk of `extent` octets of the section (octets beyond
  // what the section holds in the file read as zeros) and reads the first
  // ones, with the checks of a whole read: false, the library's error
  // telling why, where a whole read would fail.  `zeros` walks a section
  // without contents, which costs no memory at all.
  bool open(kob *handle, kob_section *section, kob_size extent, bool zeros);

  kob_size size() const { return extent_; }
  // The octets from `offset` (at most `count` of them, never beyond the
  // extent), or null for a section of zeros.  The pointer is valid until
  // the next call.
  const uint8_t *octets_at(kob_size offset, kob_size count) {
    if (zeros_) return nullptr;
    const kob_size end = count < extent_ - offset ? offset + count : extent_;
    if (offset < start_ || end > start_ + length_) load(offset);
    return data_ + (offset - start_);
  }
  // The first offset from `from` up to `stop` whose octet is not zero
  // (`stop` when there is none).
  kob_size first_nonzero(kob_size from, kob_size stop);

  // What a decoder reads through read_from_buffer: the octets in memory
  // and the address of the first of them.
  const uint8_t *buffer() const { return data_; }
  kob_vma buffer_address() const { return static_cast<kob_vma>(section_->vma + (zeros_ ? 0 : start_)); }
  unsigned buffer_size() const { return static_cast<unsigned>(zeros_ ? extent_ : length_); }

  // True once a later window could not be read; the listing of the
  // section stops there (its octets read as zeros until then).
  bool failed() const { return failed_; }

 private:
  void load(kob_size offset);

  kob *handle_ = nullptr;
  kob_section *section_ = nullptr;
  kob_size extent_ = 0;
  kob_size readable_ = 0;  // octets the section holds in the file
  bool zeros_ = false;
  bool failed_ = false;
  bool whole_ = false;
  uint8_t *data_ = nullptr;
  kob_size start_ = 0;   // offset of data_[0] in the section
  kob_size length_ = 0;  // octets in data_
};
