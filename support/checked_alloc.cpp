// Checked allocation, the exit helper and string joining.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/intl.h"
#include "support/support.h"

// Wraps the C allocators so that callers get usable memory or the process ends: a failed request
// prints a message and leaves through exit_with_cleanup with status 1. The joining functions take
// strings up to a null pointer, which must end the list, and walk it once to measure and again to
// copy. The program name, the clean-up hook and the shared join buffer are process-wide state.
static const char *alloc_program_name = "";
static void (*exit_cleanup)(void) = nullptr;

// Keeps the pointer, not a copy, so the text must stay valid. An empty name also drops the ": "
// from the message.
void set_alloc_program_name(const char *name) { alloc_program_name = name ? name : ""; }

const char *alloc_program_name_text(void) { return alloc_program_name; }

void set_exit_cleanup(void (*cleanup)(void)) { exit_cleanup = cleanup; }

void exit_with_cleanup(int status) {
  // The clean-up runs once: if it runs out of memory itself, the second
  // exit must not call it again (and again).
  void (*cleanup)(void) = exit_cleanup;
  exit_cleanup = nullptr;
  if (cleanup) cleanup();
  exit(status);
}

[[noreturn]] static void out_of_memory(size_t size) {
  fprintf(stderr, gettext("\n%s%sout of memory allocating %lu bytes\n"), alloc_program_name,
          *alloc_program_name ? ": " : "", (unsigned long)size);
  exit_with_cleanup(1);
}

void *checked_malloc(size_t size) {
  // malloc(0) may return null, which would pass for running out of memory.
  if (size == 0) size = 1;
  void *p = malloc(size);
  if (!p) out_of_memory(size);
  return p;
}

void *checked_calloc(size_t count, size_t size) {
  if (count == 0 || size == 0) count = size = 1;
  void *p = calloc(count, size);
  if (!p) out_of_memory(count * size);
  return p;
}

void *checked_realloc(void *pointer, size_t size) {
  // realloc with size 0 may free the block and return null, so one byte is asked for instead.
  if (size == 0) size = 1;
  void *p = pointer ? realloc(pointer, size) : malloc(size);
  if (!p) out_of_memory(size);
  return p;
}

char *checked_strdup(const char *text) {
  size_t len = strlen(text) + 1;
  char *p = static_cast<char *>(checked_malloc(len));
  memcpy(p, text, len);
  return p;
}

static size_t vconcat_length(const char *first, va_list args) {
  size_t length = 0;
  for (const char *arg = first; arg; arg = va_arg(args, const char *)) length += strlen(arg);
  return length;
}

static char *vconcat_copy(char *dst, const char *first, va_list args) {
  char *end = dst;
  for (const char *arg = first; arg; arg = va_arg(args, const char *)) {
    size_t length = strlen(arg);
    memcpy(end, arg, length);
    end += length;
  }
  *end = '\0';
  return dst;
}

size_t concat_strings_length(const char *first, ...) {
  va_list args;
  va_start(args, first);
  size_t length = vconcat_length(first, args);
  va_end(args);
  return length;
}

// The destination needs the joined length plus one byte: "ab" and "cde" take 6.
char *concat_strings_into(char *destination, const char *first, ...) {
  va_list args;
  va_start(args, first);
  vconcat_copy(destination, first, args);
  va_end(args);
  return destination;
}

// The shared buffer belongs to the library; each call replaces it.
static char *concat_shared_buffer = nullptr;

char *concat_strings_into_shared(const char *first, ...) {
  va_list args;
  va_start(args, first);
  size_t length = vconcat_length(first, args);
  va_end(args);
  // The old buffer goes before the copy, so no argument may point into an earlier result.
  free(concat_shared_buffer);
  concat_shared_buffer = static_cast<char *>(checked_malloc(length + 1));
  va_start(args, first);
  vconcat_copy(concat_shared_buffer, first, args);
  va_end(args);
  return concat_shared_buffer;
}

char *concat_strings(const char *first, ...) {
  va_list args;
  va_start(args, first);
  size_t length = vconcat_length(first, args);
  va_end(args);
  char *result = static_cast<char *>(checked_malloc(length + 1));
  // Measuring used up the list, so it is started afresh for the copy.
  va_start(args, first);
  vconcat_copy(result, first, args);
  va_end(args);
  return result;
}

char *concat_strings_free_old(char *old, const char *first, ...) {
  va_list args;
  va_start(args, first);
  size_t length = vconcat_length(first, args);
  va_end(args);
  char *result = static_cast<char *>(checked_malloc(length + 1));
  va_start(args, first);
  vconcat_copy(result, first, args);
  va_end(args);
  // Freed only after the copy, so old may itself be among the strings joined.
  free(old);
  return result;
}

// Returns a pointer into path: "C:a\b.o" gives "b.o", and "dir/" gives an empty string.
const char *path_basename(const char *path) {
  if (ISALPHA(path[0]) && path[1] == ':') path += 2;
  const char *base = path;
  for (; *path; path++)
    if (*path == '/' || *path == '\\') base = path + 1;
  return base;
}
