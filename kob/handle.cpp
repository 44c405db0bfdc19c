// Creating, opening and closing handles, and the attributes of a handle.
#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "kob/internal.h"
#include "support/text_output.h"
#include "support/chunk_pool.h"
#include "support/support.h"

static uint32_t handle_counter = 0;

kob *kob_new_handle(void) {
  kob *handle = static_cast<kob *>(kob_zmalloc(sizeof(kob)));
  if (!handle) return nullptr;
  handle->id = handle_counter++;
  handle->memory = chunk_pool_create();
  if (!handle->memory) {
    free(handle);
    kob_set_error(KOB_ERR_NO_MEMORY);
    return nullptr;
  }
  handle->arch_info = &kob_default_arch;
  handle->direction = KOB_DIRECTION_NONE;
  handle->format = KOB_FORMAT_UNKNOWN;
  if (!_kob_section_table_create(handle)) {
    chunk_pool_free(handle->memory);
    free(handle);
    return nullptr;
  }
  return handle;
}

void kob_release_handle(kob *handle) {
  if (!handle) return;
  _kob_section_table_free(handle);
  if (handle->memory) chunk_pool_free(handle->memory);
  free(handle);
}

void _kob_set_direction_from_mode(kob *handle, const char *mode) {
  if ((mode[0] == 'r' || mode[0] == 'w' || mode[0] == 'a') && mode[1] == '+')
    handle->direction = KOB_DIRECTION_BOTH;
  else if (mode[0] == 'r')
    handle->direction = KOB_DIRECTION_READ;
  else
    handle->direction = KOB_DIRECTION_WRITE;
}

// The common tail of the opening functions once the stream is open.
static kob *finish_open(kob *handle, const char *filename, const char *mode, bool by_name) {
  handle->filename = filename;
  _kob_set_direction_from_mode(handle, mode);
  if (!kob_cache_init(handle)) {
    fclose(static_cast<FILE *>(handle->stream));
    kob_cache_drop_read_buffer(handle);
    handle->stream = nullptr;
    kob_release_handle(handle);
    return nullptr;
  }
  handle->opened_once = true;
  handle->cacheable = by_name;
  return handle;
}

// A new handle with its target chosen; null (and the handle released)
// when the target name is unknown.
static kob *new_handle_for(const char *target_name) {
  kob *handle = kob_new_handle();
  if (handle && !kob_choose_target(target_name, handle)) {
    kob_release_handle(handle);
    return nullptr;
  }
  return handle;
}

// The opening functions on a stream: `stream` is the one opened for the
// handle (null when that failed).
static kob *open_on_stream(kob *handle, FILE *stream, const char *filename, const char *mode,
                           bool by_name) {
  if (!stream) {
    kob_set_error(KOB_ERR_SYSTEM_CALL);
    kob_release_handle(handle);
    return nullptr;
  }
  handle->stream = stream;
  return finish_open(handle, filename, mode, by_name);
}

kob *kob_open_read(const char *filename, const char *target_name) {
  kob *handle = new_handle_for(target_name);
  if (!handle) return nullptr;
  FILE *stream = fopen(filename, "rb");
  if (stream) kob_cache_use_read_buffer(handle, stream);
  return open_on_stream(handle, stream, filename, "rb", true);
}

kob *kob_open_fd_read(const char *filename, const char *target_name, int descriptor) {
  kob *handle = new_handle_for(target_name);
  return handle ? open_on_stream(handle, fdopen(descriptor, "r+b"), filename, "r+b", false)
                : nullptr;
}

kob *kob_open_stream_read(const char *filename, const char *target_name, FILE *stream) {
  kob *handle = new_handle_for(target_name);
  return handle ? open_on_stream(handle, stream, filename, "r", false) : nullptr;
}

// The record behind a callback-opened handle.
struct callback_stream {
  void *stream;
  int64_t (*read)(kob *, void *, void *, int64_t, int64_t);
  int (*close)(kob *, void *);
  uint64_t position;
};

static int64_t callback_read(kob *handle, void *buffer, int64_t count) {
  auto *record = static_cast<callback_stream *>(handle->stream);
  int64_t got = record->read(handle, record->stream, buffer, count,
                             static_cast<int64_t>(record->position));
  if (got >= 0) record->position += static_cast<uint64_t>(got);
  return got;
}

static int64_t callback_write(kob *, const void *, int64_t) { return -1; }

static int64_t callback_tell(kob *handle) {
  return static_cast<int64_t>(static_cast<callback_stream *>(handle->stream)->position);
}

static int callback_seek(kob *handle, int64_t position, int whence) {
  auto *record = static_cast<callback_stream *>(handle->stream);
  if (whence == SEEK_SET)
    record->position = static_cast<uint64_t>(position);
  else if (whence == SEEK_CUR)
    record->position += static_cast<uint64_t>(position);
  else
    return -1;
  return 0;
}

static bool callback_close(kob *handle) {
  auto *record = static_cast<callback_stream *>(handle->stream);
  int result = 0;
  if (record->close) result = record->close(handle, record->stream);
  record->stream = nullptr;
  return result == 0;
}

static int callback_flush(kob *) { return 0; }

static int callback_stat(kob *, struct stat *status) {
  memset(status, 0, sizeof *status);
  return 0;
}

static const kob_io_ops callback_io_ops = {
    callback_read, callback_write, callback_tell, callback_seek,
    callback_close, callback_flush, callback_stat,
};

kob *kob_open_callbacks(const char *filename, const char *target_name,
                        void *(*open_callback)(kob *, void *), void *closure,
                        int64_t (*read_callback)(kob *, void *, void *, int64_t, int64_t),
                        int (*close_callback)(kob *, void *)) {
  kob *handle = new_handle_for(target_name);
  if (!handle) return nullptr;
  handle->filename = filename;
  handle->direction = KOB_DIRECTION_READ;
  auto *record = static_cast<callback_stream *>(kob_alloc(handle, sizeof(callback_stream)));
  if (!record) {
    kob_release_handle(handle);
    return nullptr;
  }
  record->stream = open_callback(handle, closure);
  if (!record->stream) {
    kob_release_handle(handle);
    return nullptr;
  }
  record->read = read_callback;
  record->close = close_callback;
  record->position = 0;
  handle->stream = record;
  handle->io_ops = &callback_io_ops;
  return handle;
}

kob *kob_open_write(const char *filename, const char *target_name) {
  kob *handle = new_handle_for(target_name);
  if (!handle) return nullptr;
  handle->filename = filename;
  handle->direction = KOB_DIRECTION_WRITE;
  if (!kob_cache_open(handle)) {
    kob_set_error(KOB_ERR_SYSTEM_CALL);
    kob_release_handle(handle);
    return nullptr;
  }
  return handle;
}

kob *kob_open_fd_write(const char *filename, const char *target_name, int descriptor) {
  kob *handle = new_handle_for(target_name);
  if (!handle) return nullptr;
  // "w" on a descriptor does not truncate: the file is the caller's.  A
  // descriptor opened for writing only (a device) is not read either.
  const int access = fcntl(descriptor, F_GETFL);
  FILE *stream = access < 0 ? nullptr
                            : fdopen(descriptor, (access & O_ACCMODE) == O_WRONLY ? "wb" : "w+b");
  if (!stream) {
    kob_set_error(KOB_ERR_SYSTEM_CALL);
    kob_release_handle(handle);
    return nullptr;
  }
  handle->stream = stream;
  handle->filename = filename;
  handle->direction = KOB_DIRECTION_WRITE;
  if (!kob_cache_init(handle)) {
    fclose(stream);
    handle->stream = nullptr;
    kob_release_handle(handle);
    return nullptr;
  }
  handle->opened_once = true;
  handle->cacheable = false;
  return handle;
}

kob *kob_create_handle(const char *filename, kob *template_handle) {
  kob *handle = kob_new_handle();
  if (!handle) return nullptr;
  handle->filename = filename;
  if (template_handle) handle->target = template_handle->target;
  if (!handle->target) kob_choose_target(nullptr, handle);
  handle->direction = KOB_DIRECTION_NONE;
  kob_set_output_format(handle, KOB_FORMAT_OBJECT);
  return handle;
}

kob *kob_new_member_handle(kob *archive) {
  kob *handle = kob_new_handle();
  if (!handle) return nullptr;
  handle->target = archive->target;
  handle->io_ops = archive->io_ops;
  handle->target_by_default = archive->target_by_default;
  handle->direction = KOB_DIRECTION_READ;
  handle->archive = archive;
  return handle;
}

// The execute bits that the creation mask allows, added to a mode.
static mode_t with_execute_bits(mode_t mode) {
  mode_t mask = umask(0);
  umask(mask);
  return (mode | (0111 & ~mask)) & 0777;
}

// Gives a written executable the execute bits that the creation mask
// allows.
static void make_executable(kob *handle) {
  if (handle->direction != KOB_DIRECTION_WRITE || !(handle->flags & EXEC_P)) return;
  struct stat status;
  if (stat(handle->filename, &status) != 0) return;
  chmod(handle->filename, with_execute_bits(status.st_mode));
}

// A writer on the caller's descriptor (kob_open_fd_write): its name is not
// yet the file's, so the descriptor itself gets the execute bits, before it
// is closed.
static bool on_callers_descriptor(const kob *handle) {
  return handle->direction == KOB_DIRECTION_WRITE && !(handle->flags & FILE_IN_MEMORY) &&
         !handle->archive && !handle->cacheable && handle->io_ops == &kob_cache_io_ops &&
         handle->stream;
}

static void make_descriptor_executable(kob *handle) {
  if (!(handle->flags & EXEC_P)) return;
  const int descriptor = fileno(static_cast<FILE *>(handle->stream));
  struct stat status;
  if (descriptor < 0 || fstat(descriptor, &status) != 0) return;
  fchmod(descriptor, with_execute_bits(status.st_mode));
}

// Whether the handle's file is one that the library created for writing
// (kob_open_write), and so one that it may remove again.
static bool created_for_writing(const kob *handle) {
  return handle->direction == KOB_DIRECTION_WRITE && !(handle->flags & FILE_IN_MEMORY) &&
         !handle->archive && handle->cacheable && handle->io_ops == &kob_cache_io_ops &&
         handle->filename;
}

// A write that failed leaves no half-written file behind: the library's
// own output file is closed and removed (a device, or a file the caller
// opened, stays).  The error of the failure is kept for the caller's
// message.
static void discard_output(kob *handle) {
  const kob_error error = kob_get_error();
  const int saved_errno = errno;
  if (created_for_writing(handle)) {
    kob_cache_close(handle);
    remove_if_ordinary(handle->filename);
  }
  kob_set_error(error);
  errno = saved_errno;
}

bool kob_close(kob *handle) {
  // On any failure the handle stays the caller's, who releases it with
  // kob_close_no_write.  A writer's format is forgotten, so that closing it
  // again cannot write the file anew without what was lost with it.
  if (kob_is_writing(handle) && !handle->target->write_file[handle->format](handle)) {
    discard_output(handle);
    handle->format = KOB_FORMAT_UNKNOWN;
    return false;
  }
  if (!handle->target->cleanup_on_close(handle)) return false;
  const bool named_later = on_callers_descriptor(handle);
  if (named_later) make_descriptor_executable(handle);
  if (!(handle->flags & FILE_IN_MEMORY)) {
    // Closing flushes what was buffered: when that fails, the file is short.
    if (handle->io_ops && handle->io_ops->close && !handle->io_ops->close(handle)) {
      if (kob_is_writing(handle)) {
        discard_output(handle);
        handle->format = KOB_FORMAT_UNKNOWN;
      }
      return false;
    }
  } else {
    auto *memory = static_cast<kob_in_memory *>(handle->stream);
    if (memory) free(memory->buffer);
    free(memory);
    handle->stream = nullptr;
  }
  if (!named_later) make_executable(handle);
  kob_release_handle(handle);
  return true;
}

bool kob_close_no_write(kob *handle) {
  const bool named_later = on_callers_descriptor(handle);
  bool ok = kob_cache_close(handle);
  if (ok && !named_later) make_executable(handle);
  if (handle->flags & FILE_IN_MEMORY) {
    auto *memory = static_cast<kob_in_memory *>(handle->stream);
    if (memory) free(memory->buffer);
    free(memory);
  }
  kob_release_handle(handle);
  return ok;
}

bool kob_to_memory_output(kob *handle) {
  if (handle->direction != KOB_DIRECTION_NONE) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  auto *memory = static_cast<kob_in_memory *>(kob_zmalloc(sizeof(kob_in_memory)));
  if (!memory) return false;
  handle->stream = memory;
  handle->flags |= FILE_IN_MEMORY;
  handle->direction = KOB_DIRECTION_WRITE;
  handle->position = 0;
  return true;
}

bool kob_memory_output_to_input(kob *handle) {
  if (handle->direction != KOB_DIRECTION_WRITE || !(handle->flags & FILE_IN_MEMORY)) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  if (!handle->target->write_file[handle->format](handle)) return false;
  if (!handle->target->cleanup_on_close(handle)) return false;
  handle->arch_info = &kob_default_arch;
  handle->position = 0;
  handle->archive = nullptr;
  handle->origin = 0;
  handle->opened_once = false;
  handle->writing_started = false;
  handle->out_symbols = nullptr;
  handle->out_symbol_count = 0;
  handle->private_data = nullptr;
  handle->user_data = nullptr;
  handle->cacheable = false;
  handle->flags = FILE_IN_MEMORY;
  handle->has_fixed_time = false;
  handle->target_by_default = true;
  handle->direction = KOB_DIRECTION_READ;
  handle->format = KOB_FORMAT_UNKNOWN;
  kob_section_list_clear(handle);
  kob_recognise(handle, KOB_FORMAT_OBJECT);
  return true;
}

// ---- archive members -----------------------------------------------------

kob *kob_next_member(kob *archive, kob *previous) {
  if (archive->format != KOB_FORMAT_ARCHIVE || archive->direction == KOB_DIRECTION_WRITE) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return nullptr;
  }
  return archive->target->open_next_member(archive, previous);
}

// ---- attributes and addresses --------------------------------------------

bool kob_find_source_line(kob *handle, kob_section *section, kob_symbol **symbols,
                          kob_vma offset, const char **file, const char **function,
                          unsigned *line) {
  return handle->target->find_source_line(handle, section, symbols, offset, file, function, line);
}

bool kob_set_flags(kob *handle, uint32_t flags) {
  if (handle->format != KOB_FORMAT_OBJECT) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return false;
  }
  if (kob_is_reading(handle)) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  // Where the handle's bytes live is the library's own record, not a
  // property of the file that a caller could set or clear.
  flags &= ~FILE_IN_MEMORY;
  handle->flags = flags | (handle->flags & FILE_IN_MEMORY);
  if (flags & ~handle->target->file_flags_allowed) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  return true;
}

bool kob_set_entry_address(kob *handle, kob_vma address) {
  handle->start_address = address;
  return true;
}

void kob_format_vma(const kob *, char *buffer, kob_vma value) {
  for (int i = 7; i >= 0; i--, value >>= 4) buffer[i] = text_output::hex_digits[value & 15];
  buffer[8] = '\0';
}

void kob_print_vma(const kob *, FILE *stream, kob_vma value) {
  stream_text out(stream);
  out->put_hex8(value);
}

kob_vma kob_parse_vma(const char *text, const char **end, int base) {
  char *stop = nullptr;
  errno = 0;
  const unsigned long long value = strtoull(text, &stop, base);
  const bool too_large = errno == ERANGE;
  if (end) *end = stop;
  if (stop == text) return 0;
  // Addresses are 32 bits and converted as a 32-bit unsigned conversion
  // does: a leading '-' negates modulo 2^32 (-0x10 is 0xfffffff0), and only
  // a number whose magnitude needs more than 32 bits saturates.
  const char *p = text;
  while (ISSPACE(static_cast<unsigned char>(*p))) p++;
  const bool negative = *p == '-';
  const unsigned long long magnitude = negative ? 0 - value : value;
  if (too_large || magnitude > 0xffffffffULL) return 0xffffffff;
  return static_cast<kob_vma>(negative ? 0 - magnitude : magnitude);
}

void kob_init(void) {}
