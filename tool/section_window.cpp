// Section octets for the listings, whole or in windows.
#include "tool/section_window.h"

#include <cstdlib>
#include <cstring>

#include "support/support.h"

namespace {

// A window starts a little before the octet that needed it: the zero
// skipping of the disassembly goes back up to three octets from the end
// of the zeros it looked at.
constexpr kob_size BACK = 64;

}  // namespace

section_window::~section_window() { free(data_); }

bool section_window::open(kob *handle, kob_section *section, kob_size extent, bool zeros) {
  handle_ = handle;
  section_ = section;
  extent_ = extent;
  zeros_ = zeros;
  if (zeros) return true;
  readable_ = kob_section_read_size(section);
  const kob_size whole = section->size > readable_ ? section->size : readable_;
  if (whole <= WHOLE_LIMIT) {
    // As read whole before: one buffer for the section, zeros after what
    // the file holds.
    whole_ = true;
    if (!kob_read_whole_section(handle, section, &data_)) return false;
    if (!data_) data_ = static_cast<uint8_t *>(checked_calloc(1, whole ? whole : 1));
    if (readable_ < whole) memset(data_ + readable_, 0, whole - readable_);
    start_ = 0;
    length_ = extent_ < whole ? extent_ : whole;
    return true;
  }
  if (!kob_section_contents_fit(handle, section)) return false;
  data_ = static_cast<uint8_t *>(checked_malloc(WINDOW));
  const kob_size first = extent_ < WINDOW ? extent_ : WINDOW;
  const kob_size from_file = readable_ < first ? readable_ : first;
  if (!kob_read_section(handle, section, data_, 0, from_file)) return false;
  memset(data_ + from_file, 0, first - from_file);
  start_ = 0;
  length_ = first;
  return true;
}

void section_window::load(kob_size offset) {
  // A whole section is never asked for octets beyond it.
  if (whole_) return;
  start_ = offset > BACK ? offset - BACK : 0;
  length_ = extent_ - start_ < WINDOW ? extent_ - start_ : WINDOW;
  kob_size from_file = 0;
  if (start_ < readable_ && !failed_)
    from_file = readable_ - start_ < length_ ? readable_ - start_ : length_;
  if (from_file && !kob_read_section(handle_, section_, data_, static_cast<kob_file_pos>(start_), from_file)) {
    failed_ = true;
    from_file = 0;
  }
  memset(data_ + from_file, 0, length_ - from_file);
}

kob_size section_window::first_nonzero(kob_size from, kob_size stop) {
  if (zeros_) return stop;
  kob_size at = from;
  while (at < stop) {
    const uint8_t *octets = octets_at(at, 1);
    const kob_size in_window = start_ + length_ - at;
    const kob_size limit = stop - at < in_window ? stop - at : in_window;
    kob_size i = 0;
    while (i < limit && octets[i] == 0) i++;
    at += i;
    if (i < limit || failed_) break;
  }
  return at;
}
