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
