// The generic operations that several formats put into their slots.
#include <cstdio>

#include "kob/byte_cursor.h"
#include "kob/internal.h"

// Moves section bytes between a caller's buffer and the file, and answers simple questions about
// label names and byte order from the target's fields. Both transfer functions return success for
// a zero count before touching the handle, and otherwise seek to the section's contents_pos plus
// the offset. The reader first rejects a negative offset or a range that does not fit the size
// from kob_section_read_size, and a short read counts as failure.
bool kob_generic_get_section_contents(kob *handle, kob_section *section, void *buffer,
                                      kob_file_pos offset, kob_size count) {
  if (count == 0) return true;
  kob_size size = kob_section_read_size(section);
  if (offset < 0 || !kob_range_fits(static_cast<uint64_t>(offset), count, size)) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  if (kob_seek(handle, section->contents_pos + offset, SEEK_SET) != 0) return false;
  if (kob_read(buffer, count, handle) != count) {
    _kob_set_read_error(KOB_ERR_FILE_TRUNCATED);
    return false;
  }
  return true;
}

bool kob_generic_set_section_contents(kob *handle, kob_section *section, const void *data,
                                      kob_file_pos offset, kob_size count) {
  if (count == 0) return true;
  if (kob_seek(handle, section->contents_pos + offset, SEEK_SET) != 0) return false;
  return kob_write(data, count, handle) == count;
}

// Only fills a slot: a call that arrives here is reported as an internal error.
bool _kob_generic_get_section_contents_in_window(kob *, kob_section *, void *, kob_file_pos,
                                                 kob_size) {
  KOB_INTERNAL_ERROR("_kob_generic_get_section_contents_in_window");
}

// The target's leading character picks the prefix: with '_' the name "L1" is local, otherwise ".1"
// is. An empty name is never local, since its first character is the terminator.
bool kob_generic_is_local_label_name(kob *handle, const char *name) {
  char local = handle->target->leading_char == '_' ? 'L' : '.';
  return name[0] == local;
}

bool kob_check_byte_order_match(kob *input, kob *output) {
  kob_endian in = input->target->byte_order, out = output->target->byte_order;
  // An unknown order on either side is accepted, so only two known, differing orders are refused.
  if (in == out || in == KOB_ENDIAN_UNKNOWN || out == KOB_ENDIAN_UNKNOWN) return true;
  if (in == KOB_ENDIAN_LITTLE)
    kob_diagnostic(_("%B: compiled for a little endian system and target is big endian"), input);
  else
    kob_diagnostic(_("%B: compiled for a big endian system and target is little endian"), input);
  kob_set_error(KOB_ERR_WRONG_FORMAT);
  return false;
}
