// The descriptor cache: at most ten files are open at a time; the least
// recently used one is closed to make room and reopened at its saved
// position when it is next used.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "kob/internal.h"
#include "support/support.h"

static unsigned open_files = 0;
// Most recently used handle; lru_prev leads to the oldest one.
static kob *cache_head = nullptr;

unsigned kob_cache_open_count(void) { return open_files; }

static void insert_at_head(kob *handle) {
  if (!cache_head) {
    handle->lru_next = handle->lru_prev = handle;
  } else {
    handle->lru_next = cache_head;
    handle->lru_prev = cache_head->lru_prev;
    handle->lru_prev->lru_next = handle;
    cache_head->lru_prev = handle;
  }
  cache_head = handle;
}

static void unlink_handle(kob *handle) {
  handle->lru_prev->lru_next = handle->lru_next;
  handle->lru_next->lru_prev = handle->lru_prev;
  if (cache_head == handle) cache_head = handle->lru_next == handle ? nullptr : handle->lru_next;
  handle->lru_next = handle->lru_prev = nullptr;
}

static bool close_one(kob *handle) {
  bool ok = fclose(static_cast<FILE *>(handle->stream)) == 0;
  if (!ok) kob_set_error(KOB_ERR_SYSTEM_CALL);
  kob_cache_drop_read_buffer(handle);
  unlink_handle(handle);
  handle->stream = nullptr;
  open_files--;
  return ok;
}

// Closes the oldest file that the cache may close; true when there was
// none to close.
static bool close_oldest(void) {
  if (!cache_head) return true;
  kob *handle = cache_head->lru_prev;
  while (!handle->cacheable) {
    handle = handle->lru_prev;
    if (handle == cache_head) break;
  }
  if (!handle->cacheable) return true;
  handle->position = ftello(static_cast<FILE *>(handle->stream));
  return close_one(handle);
}

bool kob_cache_init(kob *handle) {
  KOB_CHECK(handle->stream != nullptr);
  if (open_files >= KOB_CACHE_MAX_OPEN && !close_oldest()) return false;
  handle->io_ops = &kob_cache_io_ops;
  insert_at_head(handle);
  open_files++;
  return true;
}

bool kob_cache_close(kob *handle) {
  if (handle->io_ops != &kob_cache_io_ops || !handle->stream) return true;
  return close_one(handle);
}

bool kob_cache_release_all(void) {
  bool ok = true;
  while (cache_head) ok &= close_one(cache_head);
  return ok;
}

void kob_cache_use_read_buffer(kob *handle, FILE *stream) {
  // Reading goes through blocks larger than the C library's own: a walk
  // over an archive of small members reads the whole file, and a seek to a
  // member within the block just read costs no system call.  (The C
  // library takes a size only with a buffer.)  Without memory for it the
  // stream keeps its own.
  constexpr size_t READ_BUFFER_SIZE = 64 * 1024;
  kob_cache_drop_read_buffer(handle);
  void *buffer = malloc(READ_BUFFER_SIZE);
  if (!buffer) return;
  if (setvbuf(stream, static_cast<char *>(buffer), _IOFBF, READ_BUFFER_SIZE) != 0) {
    free(buffer);
    return;
  }
  handle->read_buffer = buffer;
}

void kob_cache_drop_read_buffer(kob *handle) {
  free(handle->read_buffer);
  handle->read_buffer = nullptr;
}

FILE *kob_cache_open(kob *handle) {
  handle->cacheable = true;
  if (open_files >= KOB_CACHE_MAX_OPEN && !close_oldest()) return nullptr;
  FILE *stream = nullptr;
  switch (handle->direction) {
    case KOB_DIRECTION_NONE:
    case KOB_DIRECTION_READ:
      stream = fopen(handle->filename, "rb");
      break;
    case KOB_DIRECTION_WRITE:
    case KOB_DIRECTION_BOTH:
      if (handle->opened_once) {
        stream = fopen(handle->filename, "r+b");
        if (!stream) stream = fopen(handle->filename, "w+b");
      } else {
        struct stat status;
        if (stat(handle->filename, &status) == 0 && status.st_size != 0)
          remove_if_ordinary(handle->filename);
        stream = fopen(handle->filename, "w+b");
        handle->opened_once = true;
      }
      break;
  }
  if (stream) {
    if (handle->direction == KOB_DIRECTION_READ || handle->direction == KOB_DIRECTION_NONE)
      kob_cache_use_read_buffer(handle, stream);
    handle->stream = stream;
    if (!kob_cache_init(handle)) return nullptr;
  }
  return stream;
}

static FILE *lookup_worker(kob *handle) {
  if (handle->flags & FILE_IN_MEMORY) KOB_INTERNAL_ERROR("kob_cache_lookup_worker");
  if (handle->archive) handle = handle->archive;
  if (handle->stream) {
    if (handle != cache_head) {
      unlink_handle(handle);
      insert_at_head(handle);
    }
    return static_cast<FILE *>(handle->stream);
  }
  // A file that the cache closed must be reopenable where it was.
  FILE *stream = kob_cache_open(handle);
  if (!stream || fseeko(stream, handle->position, SEEK_SET) != 0)
    KOB_INTERNAL_ERROR("kob_cache_lookup_worker");
  return stream;
}

FILE *kob_cache_lookup(kob *handle) {
  if (handle == cache_head && handle->stream) return static_cast<FILE *>(handle->stream);
  return lookup_worker(handle);
}

static int64_t cache_read(kob *handle, void *buffer, int64_t count) {
  if (count == 0) return 0;
  FILE *stream = kob_cache_lookup(handle);
  size_t got = fread(buffer, 1, static_cast<size_t>(count), stream);
  if (got < static_cast<size_t>(count) && ferror(stream)) {
    kob_set_error(KOB_ERR_SYSTEM_CALL);
    return -1;
  }
  return static_cast<int64_t>(got);
}

static int64_t cache_write(kob *handle, const void *data, int64_t count) {
  FILE *stream = kob_cache_lookup(handle);
  size_t put = fwrite(data, 1, static_cast<size_t>(count), stream);
  if (put < static_cast<size_t>(count) && ferror(stream)) {
    kob_set_error(KOB_ERR_SYSTEM_CALL);
    return -1;
  }
  return static_cast<int64_t>(put);
}

static int64_t cache_tell(kob *handle) { return ftello(kob_cache_lookup(handle)); }

static int cache_seek(kob *handle, int64_t position, int whence) {
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
    errno = EINVAL;
    return -1;
  }
  FILE *stream = kob_cache_lookup(handle);
  // An archive and its members share one stream and seek it before every
  // read; a stream that is already there needs no system call.
  if (whence == SEEK_SET) {
    const int64_t at = ftello(stream);
    if (at == position) return 0;
    // A little forward (the next member's header): reading over the bytes
    // takes them from the stream's buffer, where a seek would ask the
    // system again.
    constexpr int64_t NEAR = 4096;
    if (at >= 0 && position > at && position - at <= NEAR) {
      char skipped[NEAR];
      const size_t count = static_cast<size_t>(position - at);
      if (fread(skipped, 1, count, stream) == count) return 0;
      clearerr(stream);
    }
  }
  return fseeko(stream, position, whence);
}

static bool cache_close(kob *handle) { return kob_cache_close(handle); }

static int cache_flush(kob *handle) {
  int result = fflush(kob_cache_lookup(handle));
  if (result < 0) kob_set_error(KOB_ERR_SYSTEM_CALL);
  return result;
}

static int cache_stat(kob *handle, struct stat *status) {
  int result = fstat(fileno(kob_cache_lookup(handle)), status);
  if (result < 0) kob_set_error(KOB_ERR_SYSTEM_CALL);
  return result;
}

const kob_io_ops kob_cache_io_ops = {
    cache_read, cache_write, cache_tell, cache_seek, cache_close, cache_flush, cache_stat,
};
