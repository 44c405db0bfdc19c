// The front end's reporting helpers and its message catalogue: every
// message goes to standard error and starts with the program name.
#pragma once
#include "support/intl.h"

#define _(text) tr_front(text)

// The library's current error message, after the program name and the
// subject (when there is one).
void report_library_error(const char *subject);
// report_library_error, and the run's exit status becomes 1.
void note_failure(const char *subject);
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_library_error(const char *subject);
// The candidates of an ambiguous recognition, on one line.
void print_candidate_formats(char **names);

struct kob;
// How messages name an object: its file name, or "archive(member)" for a
// member of an archive, so that a message about one member of a library
// says which library it is in.  The text stays valid until the next call.
const char *message_name(const kob *handle);

// Flushes standard output; when any write to it failed, reports
// "write error" with the reason and ends the run with status 1, so that a
// listing that was lost is never a success.
void check_output_written(void);
