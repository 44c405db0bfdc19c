/*
 * Opens and recognises the input, creates an output of the same target, runs the copier and turns
 * the first failure into a text.
 */
#include "tests/common/object_copy.h"

std::string copy_object_file(const std::string &input, const std::string &output,
                             const copy_settings &how) {
  kob *in = kob_open_read(input.c_str(), nullptr);
  if (!in) return std::string("open ") + input;
  if (!kob_recognise(in, KOB_FORMAT_OBJECT)) {
    kob_close(in);
    return std::string("recognise ") + input;
  }
  // The target name comes from the input, so recognition has to succeed first. On failure here
  // both handles are closed before returning.
  kob *out = kob_open_write(output.c_str(), in->target->name);
  if (!out || !kob_set_output_format(out, KOB_FORMAT_OBJECT)) {
    if (out) kob_close_no_write(out);
    kob_close(in);
    return "open " + output;
  }
  object_copy copy;
  std::string error;
  if (!copy.copy(in, out, how)) {
    error = copy.error();
    kob_close_no_write(out);
  } else if (!kob_close(out)) {
    error = std::string("close: ") + kob_error_text(kob_get_error());
    kob_close_no_write(out);
  }
  kob_close(in);
  return error;
}
