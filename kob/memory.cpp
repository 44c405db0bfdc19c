// Memory of the library: blocks on a handle's pool, which live until the
// handle is closed, and heap blocks that set KOB_ERR_NO_MEMORY on failure.
#include <cstdlib>
#include <cstring>

#include "kob/internal.h"
#include "support/chunk_pool.h"

// ---- memory on the handle's pool -----------------------------------------

void *kob_alloc(kob *handle, size_t size) {
  // Rounds up to a multiple of 8: 13 bytes take 16, and a request for 0 still takes a block of 8.
  size = size == 0 ? 8 : (size + 7) & ~static_cast<size_t>(7);
  void *block = chunk_pool_alloc(handle->memory, size);
  if (!block) kob_set_error(KOB_ERR_NO_MEMORY);
  return block;
}

void *kob_alloc_zeroed(kob *handle, size_t size) {
  void *block = kob_alloc(handle, size);
  // Only the requested bytes are cleared. Of the 16 bytes taken for a request of 13, the last
  // three stay unset.
  if (block) memset(block, 0, size);
  return block;
}

// Products that cannot be trusted to fit are refused rather than wrapped.
static bool product_overflows(size_t count, size_t size, size_t *product) {
  // The division is needed only when a factor exceeds 0xffff, since 0xffff * 0xffff is 0xfffe0001
  // and still fits in 32 bits. The limit is UINT32_MAX even where size_t is wider. Testing size
  // against 0 first keeps the division defined.
  if ((count > 0xffff || size > 0xffff) && size != 0 && count > UINT32_MAX / size) return true;
  *product = count * size;
  return false;
}

void *kob_alloc_array(kob *handle, size_t count, size_t size) {
  size_t product;
  if (product_overflows(count, size, &product)) {
    kob_set_error(KOB_ERR_NO_MEMORY);
    return nullptr;
  }
  return kob_alloc(handle, product);
}

void *kob_zalloc_array(kob *handle, size_t count, size_t size) {
  size_t product;
  if (product_overflows(count, size, &product)) {
    kob_set_error(KOB_ERR_NO_MEMORY);
    return nullptr;
  }
  return kob_alloc_zeroed(handle, product);
}

// The block must belong to this handle's pool; ownership is tested before the pool is changed, and
// a foreign block is an internal error.
void kob_release_from(kob *handle, void *block) {
  if (!chunk_pool_owns(handle->memory, block)) KOB_INTERNAL_ERROR("kob_release_from");
  chunk_pool_free_from(handle->memory, block);
}

// ---- heap memory ---------------------------------------------------------

void *kob_malloc(size_t size) {
  void *p = malloc(size);
  // malloc may answer null for size 0 without having failed, so the error is set only for a real
  // request.
  if (!p && size != 0) kob_set_error(KOB_ERR_NO_MEMORY);
  return p;
}

void *kob_zmalloc(size_t size) {
  void *p = calloc(1, size);
  if (!p && size != 0) kob_set_error(KOB_ERR_NO_MEMORY);
  return p;
}

void *kob_realloc(void *pointer, size_t size) {
  // When realloc fails the old block stays allocated, so the caller still owns pointer after a
  // null answer.
  void *p = pointer ? realloc(pointer, size) : malloc(size);
  if (!p && size != 0) kob_set_error(KOB_ERR_NO_MEMORY);
  return p;
}

static bool array_overflows(size_t count, size_t size) {
  return (count > 0xffff || size > 0xffff) && size != 0 && count > UINT32_MAX / size;
}

void *kob_malloc_array(size_t count, size_t size) {
  if (array_overflows(count, size)) {
    kob_set_error(KOB_ERR_NO_MEMORY);
    return nullptr;
  }
  return kob_malloc(count * size);
}

void *kob_zmalloc_array(size_t count, size_t size) {
  if (array_overflows(count, size)) {
    kob_set_error(KOB_ERR_NO_MEMORY);
    return nullptr;
  }
  return kob_zmalloc(count * size);
}

// A refused product leaves the old block as it was, still owned by the caller.
void *kob_realloc_array(void *pointer, size_t count, size_t size) {
  if (array_overflows(count, size)) {
    kob_set_error(KOB_ERR_NO_MEMORY);
    return nullptr;
  }
  return kob_realloc(pointer, count * size);
}
