// Handle-level reading, writing and positioning: files through the
// descriptor cache, in-memory buffers, caller callbacks, and archive
// members, whose positions are relative to the start of their contents.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kob/byte_cursor.h"
#include "kob/internal.h"

static kob_size round_up_128(kob_size size) { return (size + 127) & ~static_cast<kob_size>(127); }

static bool is_memory(const kob *handle) { return (handle->flags & FILE_IN_MEMORY) != 0; }

// Grows an in-memory buffer to hold `size` bytes; false (and size 0) when
// memory runs out.
static bool grow_memory(kob_in_memory *memory, kob_size size) {
  kob_size old_capacity = round_up_128(memory->size);
  kob_size new_capacity = round_up_128(size);
  if (new_capacity > old_capacity || !memory->buffer) {
    auto *buffer = static_cast<uint8_t *>(realloc(memory->buffer, new_capacity ? new_capacity : 128));
    if (!buffer) {
      memory->size = 0;
      kob_set_error(KOB_ERR_NO_MEMORY);
      return false;
    }
    // Bytes between the old end and a seek target read as zeros.
    if (new_capacity > old_capacity) memset(buffer + old_capacity, 0, new_capacity - old_capacity);
    memory->buffer = buffer;
  }
  memory->size = size;
  return true;
}

kob_size kob_read(void *buffer, kob_size size, kob *handle) {
  if (is_memory(handle)) {
    auto *memory = static_cast<kob_in_memory *>(handle->stream);
    kob_size available = 0;
    if (handle->position >= 0 && static_cast<uint64_t>(handle->position) < memory->size)
      available = memory->size - static_cast<kob_size>(handle->position);
    kob_size count = size;
    if (count > available) {
      count = available;
      kob_set_error(KOB_ERR_FILE_TRUNCATED);
    }
    if (count) memcpy(buffer, memory->buffer + handle->position, count);
    handle->position += count;
    return count;
  }
  int64_t got = 0;
  if (handle->io_ops) got = handle->io_ops->read(handle, buffer, size);
  if (got != -1) handle->position += got;
  return static_cast<kob_size>(got);
}

kob_size kob_write(const void *data, kob_size size, kob *handle) {
  if (is_memory(handle)) {
    auto *memory = static_cast<kob_in_memory *>(handle->stream);
    uint64_t end = static_cast<uint64_t>(handle->position) + size;
    if (end > 0xffffffffu) {
      kob_set_error(KOB_ERR_FILE_TOO_BIG);
      return 0;
    }
    if (end > memory->size && !grow_memory(memory, static_cast<kob_size>(end))) return 0;
    if (size) memcpy(memory->buffer + handle->position, data, size);
    handle->position += size;
    return size;
  }
  int64_t put = handle->io_ops ? handle->io_ops->write(handle, data, size) : -1;
  if (put != -1) handle->position += put;
  if (put != static_cast<int64_t>(size)) {
    errno = ENOSPC;
    kob_set_error(KOB_ERR_SYSTEM_CALL);
  }
  return static_cast<kob_size>(put);
}

kob_file_pos kob_tell(kob *handle) {
  if (is_memory(handle)) return handle->position;
  if (!handle->io_ops) return -1;
  kob_file_pos position = handle->io_ops->tell(handle);
  if (position >= 0 && handle->archive) position -= static_cast<kob_file_pos>(handle->origin);
  handle->position = position;
  return position;
}

int kob_seek(kob *handle, kob_file_pos position, int whence) {
  KOB_CHECK(whence == SEEK_SET || whence == SEEK_CUR);
  if (whence == SEEK_CUR && position == 0) return 0;

  if (is_memory(handle)) {
    auto *memory = static_cast<kob_in_memory *>(handle->stream);
    kob_file_pos target = whence == SEEK_SET ? position : handle->position + position;
    if (target < 0) {
      kob_set_error(KOB_ERR_FILE_TRUNCATED);
      return -1;
    }
    if (static_cast<uint64_t>(target) <= memory->size) {
      handle->position = target;
      return 0;
    }
    if (kob_is_writing(handle)) {
      if (static_cast<uint64_t>(target) > 0xffffffffu ||
          !grow_memory(memory, static_cast<kob_size>(target)))
        return -1;
      handle->position = target;
      return 0;
    }
    handle->position = memory->size;
    kob_set_error(KOB_ERR_FILE_TRUNCATED);
    return -1;
  }

  // An archive and its members share one stream, so their recorded
  // positions cannot be trusted to match it; a plain file can skip the call.
  const bool shared = handle->format == KOB_FORMAT_ARCHIVE || handle->archive != nullptr;
  if (!shared && whence == SEEK_SET && position == handle->position) return 0;

  kob_file_pos file_position = position;
  int file_whence = whence;
  if (shared) {
    // Relative seeks on the shared stream are made absolute from the
    // handle's own position, which is what the caller means.
    file_position = (whence == SEEK_SET ? position : handle->position + position) +
                    static_cast<kob_file_pos>(handle->origin);
    file_whence = SEEK_SET;
  }

  int result = -1;
  if (handle->io_ops) result = handle->io_ops->seek(handle, file_position, file_whence);
  if (result == 0) {
    if (whence == SEEK_SET)
      handle->position = position;
    else
      handle->position += position;
    return 0;
  }
  int saved_errno = errno;
  kob_tell(handle);
  if (saved_errno == EINVAL) {
    kob_set_error(KOB_ERR_FILE_TRUNCATED);
  } else {
    kob_set_error(KOB_ERR_SYSTEM_CALL);
    errno = saved_errno;
  }
  return -1;
}

int kob_flush(kob *handle) {
  if (is_memory(handle)) return 0;
  return handle->io_ops ? handle->io_ops->flush(handle) : 0;
}

int kob_stat(kob *handle, struct stat *status) {
  if (is_memory(handle)) KOB_INTERNAL_ERROR("kob_stat");
  int result = handle->io_ops ? handle->io_ops->stat(handle, status) : -1;
  if (result < 0) kob_set_error(KOB_ERR_SYSTEM_CALL);
  return result;
}

int32_t kob_get_file_time(kob *handle) {
  if (handle->has_fixed_time) return handle->fixed_time;
  if (!handle->io_ops || is_memory(handle)) return 0;
  struct stat status;
  if (handle->io_ops->stat(handle, &status) < 0) return 0;
  handle->fixed_time = static_cast<int32_t>(status.st_mtime);
  return handle->fixed_time;
}

bool _kob_fits_in_file(kob *handle, kob_file_pos position, uint64_t size) {
  const uint64_t file_size = kob_file_size(handle);
  return file_size == 0 ||
         (position >= 0 && kob_range_fits(static_cast<uint64_t>(position), size, file_size));
}

uint64_t kob_file_size(kob *handle) {
  if (is_memory(handle)) return static_cast<kob_in_memory *>(handle->stream)->size;
  // A member's data is its contents inside the archive, so that readers
  // check their offsets against what the member really holds.
  if (handle->archive && handle->member_data) return _kob_member_contents_size(handle);
  struct stat status;
  if (!handle->io_ops || handle->io_ops->stat(handle, &status) < 0) return 0;
  return static_cast<uint64_t>(status.st_size);
}
