// The front end's reporting helpers: every message goes to standard error
// and starts with the program name as typed.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/support.h"
#include "tool/vistrak.h"

void report_library_error(const char *subject) {
  const char *message = kob_error_text(kob_get_error());
  if (subject)
    fprintf(stderr, "%s: %s: %s\n", program_name, subject, message);
  else
    fprintf(stderr, "%s: %s\n", program_name, message);
}

void note_failure(const char *subject) {
  report_library_error(subject);
  exit_status = 1;
}

static void vwarn(const char *format, va_list args) {
  fprintf(stderr, "%s: ", program_name);
  vfprintf(stderr, format, args);
  putc('\n', stderr);
}

void warn(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vwarn(format, args);
  va_end(args);
}

void fatal_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vwarn(format, args);
  va_end(args);
  fflush(stdout);
  exit_with_cleanup(1);
}

void fatal_library_error(const char *subject) {
  report_library_error(subject);
  fflush(stdout);
  exit_with_cleanup(1);
}

void print_candidate_formats(char **names) {
  fprintf(stderr, _("%s: Matching formats:"), program_name);
  for (char **name = names; *name; name++) fprintf(stderr, " %s", *name);
  putc('\n', stderr);
}

const char *message_name(const kob *handle) {
  static std::string name;
  const char *file = kob_filename(handle);
  if (!handle->archive) return file;
  name = kob_filename(handle->archive);
  name += '(';
  name += file;
  name += ')';
  return name.c_str();
}

void check_output_written(void) {
  errno = 0;
  const bool flush_failed = fflush(stdout) != 0;
  const int reason = errno;
  if (!flush_failed && !ferror(stdout)) return;
  // The stream keeps what it could not write, so the last flush normally
  // fails again and names the reason; only when it does not is the reason
  // unknown.
  if (flush_failed && reason != 0)
    warn(_("write error: %s"), strerror(reason));
  else
    warn("%s", _("write error"));
  exit_with_cleanup(1);
}
