// The object allocator: chunk sizes, large blocks, and freeing from a block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "support/chunk_pool.h"

namespace {

struct pool_deleter {
  void operator()(chunk_pool *pool) const { chunk_pool_free(pool); }
};
using pool_ptr = std::unique_ptr<chunk_pool, pool_deleter>;

pool_ptr make_pool() {
  pool_ptr pool(chunk_pool_create());
  EXPECT_NE(pool, nullptr);
  return pool;
}

char *alloc(chunk_pool *pool, size_t size) {
  char *p = static_cast<char *>(chunk_pool_alloc(pool, size));
  EXPECT_NE(p, nullptr);
  if (p) memset(p, 0xa5, size);  // the sanitizer build checks the block is usable
  return p;
}

TEST(ChunkPool, SmallChunkHolds507BlocksOfEight) {
  pool_ptr pool = make_pool();
  std::vector<char *> blocks;
  for (int i = 0; i < 1000; i++) blocks.push_back(alloc(pool.get(), 8));
  for (int i = 1; i < 507; i++) EXPECT_EQ(blocks[i], blocks[0] + 8 * i) << i;
  EXPECT_NE(blocks[507], blocks[0] + 8 * 507);  // a new chunk begins here
  for (int i = 508; i < 1000; i++) EXPECT_EQ(blocks[i], blocks[507] + 8 * (i - 507)) << i;
  for (char *b : blocks) EXPECT_TRUE(chunk_pool_owns(pool.get(), b));
}

TEST(ChunkPool, SizesRoundToEightAndZeroTakesEight) {
  pool_ptr pool = make_pool();
  struct {
    size_t size, step;
  } cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {17, 24}, {511, 512}};
  for (const auto &c : cases) {
    char *a = alloc(pool.get(), c.size);
    char *b = alloc(pool.get(), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(b - a, static_cast<ptrdiff_t>(c.step)) << c.size;
  }
}

TEST(ChunkPool, LargeBlockThatFitsComesFromCurrentChunk) {
  pool_ptr pool = make_pool();
  char *a = alloc(pool.get(), 8);
  char *big = alloc(pool.get(), 600);
  EXPECT_EQ(big, a + 8);
}

TEST(ChunkPool, LargeBlockGetsOwnChunkWithoutDisturbingCurrent) {
  pool_ptr pool = make_pool();
  char *filler = alloc(pool.get(), 3600);  // leaves 456 bytes in the chunk
  char *big = alloc(pool.get(), 600);
  EXPECT_NE(big, filler + 3600);
  char *next = alloc(pool.get(), 8);
  EXPECT_EQ(next, filler + 3600);  // the small chunk carried on
  char *after = alloc(pool.get(), 8);

  chunk_pool_free_from(pool.get(), big);
  EXPECT_FALSE(chunk_pool_owns(pool.get(), big));
  EXPECT_FALSE(chunk_pool_owns(pool.get(), next));
  EXPECT_FALSE(chunk_pool_owns(pool.get(), after));
  EXPECT_TRUE(chunk_pool_owns(pool.get(), filler));
  // Allocation restarts where it stood when the large block was made.
  EXPECT_EQ(alloc(pool.get(), 8), filler + 3600);
}

TEST(ChunkPool, FreeFromBlockInCurrentChunk) {
  pool_ptr pool = make_pool();
  char *a = alloc(pool.get(), 16);
  char *b = alloc(pool.get(), 16);
  char *c = alloc(pool.get(), 16);
  chunk_pool_free_from(pool.get(), b);
  EXPECT_TRUE(chunk_pool_owns(pool.get(), a));
  EXPECT_FALSE(chunk_pool_owns(pool.get(), b));
  EXPECT_FALSE(chunk_pool_owns(pool.get(), c));
  EXPECT_EQ(alloc(pool.get(), 40), b);
  // The rest of the chunk is free again: it holds what it held before.
  char *fill = alloc(pool.get(), 4056 - 16 - 40);
  EXPECT_EQ(fill, b + 40);
}

// Freeing from a block of an older chunk drops every newer small chunk
// and the large blocks made after it, but keeps the large blocks made
// before it.  The sanitizer build catches any chunk freed twice or lost.
TEST(ChunkPool, FreeFromBlockInOlderChunk) {
  pool_ptr pool = make_pool();
  char *first = alloc(pool.get(), 64);
  char *big_before = alloc(pool.get(), 4000);  // own chunk, made before the mark
  char *mark = alloc(pool.get(), 64);
  char *big_after = alloc(pool.get(), 4000);
  std::vector<char *> later;
  for (int i = 0; i < 30; i++) later.push_back(alloc(pool.get(), 400));  // three more chunks
  char *big_last = alloc(pool.get(), 5000);

  chunk_pool_free_from(pool.get(), mark);
  EXPECT_TRUE(chunk_pool_owns(pool.get(), first));
  EXPECT_TRUE(chunk_pool_owns(pool.get(), big_before));
  EXPECT_FALSE(chunk_pool_owns(pool.get(), mark));
  EXPECT_FALSE(chunk_pool_owns(pool.get(), big_after));
  EXPECT_FALSE(chunk_pool_owns(pool.get(), big_last));
  for (char *p : later) EXPECT_FALSE(chunk_pool_owns(pool.get(), p));
  EXPECT_EQ(alloc(pool.get(), 8), mark);
  memset(big_before, 0, 4000);  // still allocated

  // Freeing from the kept large block rewinds to where it was made.
  chunk_pool_free_from(pool.get(), big_before);
  EXPECT_FALSE(chunk_pool_owns(pool.get(), big_before));
  EXPECT_FALSE(chunk_pool_owns(pool.get(), mark));
  EXPECT_TRUE(chunk_pool_owns(pool.get(), first));
  EXPECT_EQ(alloc(pool.get(), 8), first + 64);
}

TEST(ChunkPool, FreeFromLargeBlockOfOlderSmallChunk) {
  pool_ptr pool = make_pool();
  char *a = alloc(pool.get(), 4000);
  char *big = alloc(pool.get(), 1000);  // does not fit: own chunk, position a + 4000
  char *b = alloc(pool.get(), 200);     // does not fit: a new small chunk
  chunk_pool_free_from(pool.get(), big);
  EXPECT_FALSE(chunk_pool_owns(pool.get(), b));
  EXPECT_TRUE(chunk_pool_owns(pool.get(), a));
  EXPECT_EQ(alloc(pool.get(), 56), a + 4000);  // the old chunk is current again
}

TEST(ChunkPool, OwnsOnlyLiveBlockStarts) {
  pool_ptr pool = make_pool();
  char *a = alloc(pool.get(), 24);
  char *big = alloc(pool.get(), 100000);
  int local = 0;
  EXPECT_TRUE(chunk_pool_owns(pool.get(), a));
  EXPECT_TRUE(chunk_pool_owns(pool.get(), big));
  EXPECT_FALSE(chunk_pool_owns(pool.get(), a + 3));      // misaligned
  EXPECT_FALSE(chunk_pool_owns(pool.get(), a + 24));     // not handed out yet
  EXPECT_FALSE(chunk_pool_owns(pool.get(), big + 8));    // inside a large block
  EXPECT_FALSE(chunk_pool_owns(pool.get(), &local));
  EXPECT_FALSE(chunk_pool_owns(pool.get(), nullptr));
}

TEST(ChunkPool, ImpossibleSizeAnswersNull) {
  pool_ptr pool = make_pool();
  EXPECT_EQ(chunk_pool_alloc(pool.get(), SIZE_MAX), nullptr);
  EXPECT_EQ(chunk_pool_alloc(pool.get(), SIZE_MAX - 7), nullptr);
  EXPECT_NE(chunk_pool_alloc(pool.get(), 8), nullptr);
}

TEST(ChunkPoolDeathTest, FreeFromForeignBlockAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  pool_ptr pool = make_pool();
  char *a = alloc(pool.get(), 16);
  int local = 0;
  EXPECT_DEATH(chunk_pool_free_from(pool.get(), &local), "");
  EXPECT_DEATH(chunk_pool_free_from(pool.get(), a + 16), "");  // not yet handed out
}

}  // namespace
