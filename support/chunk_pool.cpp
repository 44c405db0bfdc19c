// Object allocator.  Small blocks are cut from chunks of a fixed size;
// a block of BIG_REQUEST bytes or more that does not fit in the current
// chunk gets a chunk of its own.  Everything is freed at once, or from a
// given block onwards, which is how a reader throws away what it built for
// a file it turned out not to recognise.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "support/chunk_pool.h"

namespace {

constexpr size_t ALIGN = 8;
constexpr size_t SMALL_DATA = 4056;  // data bytes of a small-object chunk
constexpr size_t BIG_REQUEST = 512;

struct alignas(16) chunk {
  chunk *next;       // the next older chunk
  char *position;    // large chunk: the pool's next-free byte when it was made
  size_t data_size;  // bytes of data after the header
  size_t used;       // small chunk that is not current: bytes handed out
  bool large;
};

char *data_of(chunk *c) { return reinterpret_cast<char *>(c + 1); }
const char *data_of(const chunk *c) { return reinterpret_cast<const char *>(c + 1); }

uintptr_t address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// Small chunks of released pools are kept for the pools made next: a walk
// over an archive makes and drops a few pools per member, and a chunk of
// this size is beyond the C library's quick per-size caches.  Not under
// AddressSanitizer, which must see every chunk freed to catch a block used
// after its pool is gone.
#if defined(__SANITIZE_ADDRESS__)
#define CHUNK_POOL_KEEPS_CHUNKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHUNK_POOL_KEEPS_CHUNKS 0
#endif
#endif
#ifndef CHUNK_POOL_KEEPS_CHUNKS
#define CHUNK_POOL_KEEPS_CHUNKS 1
#endif
constexpr size_t KEPT_CHUNKS = CHUNK_POOL_KEEPS_CHUNKS ? 16 : 0;
thread_local chunk *kept_chunks = nullptr;  // chained by next
thread_local size_t kept_count = 0;

chunk *new_chunk(size_t data_size, bool large) {
  void *memory;
  if (!large && data_size == SMALL_DATA && kept_chunks) {
    memory = kept_chunks;
    kept_chunks = kept_chunks->next;
    kept_count--;
  } else {
    memory = malloc(sizeof(chunk) + data_size);
  }
  if (!memory) return nullptr;
  chunk *c = new (memory) chunk;
  c->next = nullptr;
  c->position = nullptr;
  c->data_size = data_size;
  c->used = 0;
  c->large = large;
  return c;
}

// Gives a chunk back: kept for reuse when it is a small one and there is
// room, else to the C library.
void release_chunk(chunk *c) {
  if (!c->large && c->data_size == SMALL_DATA && kept_count < KEPT_CHUNKS) {
    c->next = kept_chunks;
    kept_chunks = c;
    kept_count++;
    return;
  }
  free(c);
}

}  // namespace

struct chunk_pool {
  char *next_free;  // in the current small chunk
  size_t left;      // bytes left after next_free
  chunk *chunks;    // most recent first
  chunk *current;   // the most recent small-object chunk
};

namespace {

void make_current(chunk_pool *pool, chunk *c, char *position) {
  pool->current = c;
  pool->next_free = position;
  pool->left = static_cast<size_t>(data_of(c) + c->data_size - position);
}

// The end of the blocks handed out from a small chunk.
uintptr_t live_end(const chunk_pool *pool, const chunk *c) {
  return c == pool->current ? address(pool->next_free) : address(data_of(c)) + c->used;
}

}  // namespace

chunk_pool *chunk_pool_create(void) {
  chunk_pool *pool = static_cast<chunk_pool *>(malloc(sizeof(chunk_pool)));
  if (!pool) return nullptr;
  chunk *c = new_chunk(SMALL_DATA, false);
  if (!c) {
    free(pool);
    return nullptr;
  }
  pool->chunks = c;
  make_current(pool, c, data_of(c));
  return pool;
}

void *chunk_pool_alloc(chunk_pool *pool, size_t size) {
  if (size == 0) size = 1;
  if (size > SIZE_MAX - sizeof(chunk) - ALIGN) return nullptr;
  size = (size + ALIGN - 1) & ~(ALIGN - 1);

  if (size <= pool->left) {
    char *block = pool->next_free;
    pool->next_free += size;
    pool->left -= size;
    return block;
  }

  if (size >= BIG_REQUEST) {
    chunk *c = new_chunk(size, true);
    if (!c) return nullptr;
    c->position = pool->next_free;
    c->next = pool->chunks;
    pool->chunks = c;
    return data_of(c);
  }

  chunk *c = new_chunk(SMALL_DATA, false);
  if (!c) return nullptr;
  pool->current->used = static_cast<size_t>(pool->next_free - data_of(pool->current));
  c->next = pool->chunks;
  pool->chunks = c;
  make_current(pool, c, data_of(c));
  pool->next_free += size;
  pool->left -= size;
  return data_of(c);
}

void chunk_pool_free(chunk_pool *pool) {
  if (!pool) return;
  for (chunk *c = pool->chunks; c;) {
    chunk *next = c->next;
    release_chunk(c);
    c = next;
  }
  free(pool);
}

bool chunk_pool_owns(const chunk_pool *pool, const void *block) {
  const uintptr_t b = address(block);
  for (const chunk *c = pool->chunks; c; c = c->next) {
    const uintptr_t start = address(data_of(c));
    if (c->large) {
      if (b == start) return true;
    } else if (b >= start && b < live_end(pool, c)) {
      return (b - start) % ALIGN == 0;
    }
  }
  return false;
}

void chunk_pool_free_from(chunk_pool *pool, void *block) {
  const uintptr_t b = address(block);
  chunk *last_small_passed = nullptr;
  chunk *found = nullptr;
  for (chunk *c = pool->chunks; c; c = c->next) {
    const uintptr_t start = address(data_of(c));
    if (c->large) {
      if (b == start) {
        found = c;
        break;
      }
    } else if (b >= start && b < start + c->data_size) {
      found = c;
      break;
    } else {
      last_small_passed = c;
    }
  }
  // Releasing from a block the pool never handed out (or has already
  // taken back) would rewind allocation over live data.
  if (!found) abort();
  if (!found->large &&
      (b >= live_end(pool, found) || (b - address(data_of(found))) % ALIGN != 0))
    abort();

  if (found->large) {
    chunk *rest = found->next;
    char *position = found->position;
    for (chunk *c = pool->chunks; c != rest;) {
      chunk *next = c->next;
      release_chunk(c);
      c = next;
    }
    pool->chunks = rest;
    chunk *small = rest;
    while (small && small->large) small = small->next;
    if (!small) abort();  // cannot happen: the first chunk made is small
    make_current(pool, small, position);
    return;
  }

  chunk *c = pool->chunks;
  if (last_small_passed) {
    chunk *stop = last_small_passed->next;
    while (c != stop) {
      chunk *next = c->next;
      release_chunk(c);
      c = next;
    }
  }
  // The large chunks left before the found one were made while it was
  // current; those made after the block go too.
  chunk **link = &pool->chunks;
  while (c != found) {
    chunk *next = c->next;
    if (address(c->position) > b) {
      release_chunk(c);
    } else {
      *link = c;
      link = &c->next;
    }
    c = next;
  }
  *link = found;
  make_current(pool, found, static_cast<char *>(block));
}
