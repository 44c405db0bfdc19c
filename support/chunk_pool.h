// Object allocator: small blocks handed out of large chunks, freed all at
// once or from a given block onwards.
#pragma once
#include <cstddef>

struct chunk_pool;

chunk_pool *chunk_pool_create(void);
// An 8-aligned block, or null when memory runs out.
void *chunk_pool_alloc(chunk_pool *pool, size_t size);
void chunk_pool_free(chunk_pool *pool);
// Frees the block and everything allocated after it.  A block that is not
// from this pool aborts the process.
void chunk_pool_free_from(chunk_pool *pool, void *block);
// True when the block was handed out by this pool and is still live
// (used to check a release request before acting on it).
bool chunk_pool_owns(const chunk_pool *pool, const void *block);
