// An output function for callers that collect the decoder's text in
// memory: the stream is a std::string, and every piece is appended to it.
#pragma once

// `stream` points to a std::string.
int print_to_string(void *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
