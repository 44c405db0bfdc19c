// Bytes held in memory as a reading handle, for the fuzz targets and the
// tests that read the same bytes from a file and from memory.  Header only:
// the fuzz targets link nothing but the libraries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kob/kob.h"

// A handle reading `size` bytes at `data` (copied), named `name`, with the
// target `target_name`; a null target name gives the default target, with
// which recognition tries every format.  Null when the library refuses.
inline kob *open_memory_handle(const void *data, size_t size, const char *name,
                               const char *target_name) {
  kob *handle = kob_new_handle();
  if (!handle) return nullptr;
  if (!kob_choose_target(target_name, handle) || !kob_to_memory_output(handle)) {
    kob_release_handle(handle);
    return nullptr;
  }
  handle->filename = name;
  if (size && kob_write(data, static_cast<kob_size>(size), handle) != size) {
    kob_close_no_write(handle);
    return nullptr;
  }
  handle->direction = KOB_DIRECTION_READ;
  handle->position = 0;
  return handle;
}

// For the fuzz targets: diagnostics go nowhere, and listings that only
// have to run go to a stream that discards them.
inline void discard_diagnostic(const char *, ...) {}
inline void quiet_diagnostics() { kob_set_error_handler(discard_diagnostic); }
inline FILE *discarding_stream() {
  static FILE *sink = fopen("/dev/null", "w");
  return sink;
}
