// The open-addressing hash table: sizes, expansion, deleted slots,
// traversal, allocation failure and statistics.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "support/open_table.h"

namespace {

// A record whose hash is chosen by the test, so collisions can be forced.
struct item {
  // The key alone decides equality; the hash alone decides where the search starts.
  int key;
  uint32_t hash;
};

uint32_t item_hash(const void *p) { return static_cast<const item *>(p)->hash; }
// The hash is left out of the comparison, so records with one hash and different keys stay
// separate entries. Equal keys must be given equal hashes, or a search would start in the wrong
// place.
int item_eq(const void *a, const void *b) {
  return static_cast<const item *>(a)->key == static_cast<const item *>(b)->key;
}

// Shared by the tests that pass item_deleted; each of them clears it first, since the order of
// keys is compared exactly.
std::vector<int> deleted_keys;
void item_deleted(void *p) { deleted_keys.push_back(static_cast<item *>(p)->key); }

// Lets a test that returns early from a failed ASSERT still release its table.
struct table_deleter {
  void operator()(open_table *t) const { open_table_delete(t); }
};
using table_ptr = std::unique_ptr<open_table, table_deleter>;

// Without a delete function the table only forgets a removed record, which suits records owned by
// the test itself.
table_ptr make_table(size_t size, open_table_del_fn del = nullptr) {
  return table_ptr(open_table_create(size, item_hash, item_eq, del, calloc, free));
}

// Insertion takes two steps: the search reserves and counts a slot, then the caller must store the
// record in it. A slot that is not empty here would mean an equal record is already present. A
// failed ASSERT leaves only this helper, not the calling test.
void insert(open_table *t, item *record) {
  void **slot = open_table_find_slot(t, record, OPEN_TABLE_INSERT);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(*slot, OPEN_TABLE_EMPTY);
  *slot = record;
}

TEST(OpenTable, InitialSizeIsNextPrime) {
  // Sizes come from a sparse list of primes, not from every prime: 16 gives 31, passing over 17,
  // 19 and 23. A request that is itself in the list, such as 7, is kept.
  const struct {
    size_t asked, size;
  } cases[] = {{0, 7}, {7, 7}, {8, 13}, {16, 31}, {1000, 1021}, {65522, 131071}};
  for (const auto &c : cases) {
    table_ptr t = make_table(c.asked);
    EXPECT_EQ(open_table_size(t.get()), c.size) << c.asked;
  }
}

TEST(OpenTable, ExpandsAtThreeQuartersFull) {
  table_ptr t = make_table(16);
  ASSERT_EQ(open_table_size(t.get()), 31u);
  // Sized once, because the table stores pointers to these elements and a reallocation of the
  // vector would leave them dangling.
  std::vector<item> items(40);
  for (int i = 0; i < 24; i++) {
    // The unsigned product wraps around, which spreads consecutive keys over the hash range.
    items[i] = {i, static_cast<uint32_t>(i * 2654435761u)};
    insert(t.get(), &items[i]);
  }
  EXPECT_EQ(open_table_size(t.get()), 31u);
  items[24] = {24, 99};
  // The fill is checked before the new record is counted. With 23 records 23 x 4 = 92 is below 31
  // x 3 = 93, so the 24th fits; with 24 records 96 is above it, so the 25th expands first. Twice
  // 24 is 48, and the next listed prime is 61.
  insert(t.get(), &items[24]);
  EXPECT_EQ(open_table_size(t.get()), 61u);
  EXPECT_EQ(open_table_elements(t.get()), 25u);
  for (int i = 0; i < 25; i++) EXPECT_EQ(open_table_find(t.get(), &items[i]), &items[i]) << i;
  item absent = {1000, 5};
  EXPECT_EQ(open_table_find(t.get(), &absent), nullptr);
}

TEST(OpenTable, RemovedSlotIsReusedByEqualRecord) {
  deleted_keys.clear();
  table_ptr t = make_table(7, item_deleted);
  // Equal in key and hash but at different addresses, so the last search can tell which of the two
  // is stored.
  item a = {1, 3}, a_again = {1, 3};
  insert(t.get(), &a);
  void **slot = open_table_find_slot(t.get(), &a, OPEN_TABLE_NO_INSERT);
  open_table_remove(t.get(), &a);
  EXPECT_EQ(deleted_keys, std::vector<int>{1});
  // The slot keeps a mark instead of turning empty, because an empty slot would end the search for
  // records placed further along the same sequence. The slot pointer is still valid, as removal
  // does not resize the table.
  EXPECT_EQ(*slot, OPEN_TABLE_DELETED);
  EXPECT_EQ(open_table_elements(t.get()), 0u);
  EXPECT_EQ(open_table_find(t.get(), &a), nullptr);

  void **again = open_table_find_slot(t.get(), &a_again, OPEN_TABLE_INSERT);
  EXPECT_EQ(again, slot);
  // The search turns the mark back into an empty slot and takes it off the deleted count before
  // the caller stores anything.
  EXPECT_EQ(*again, OPEN_TABLE_EMPTY);
  *again = &a_again;
  EXPECT_EQ(t->n_deleted, 0u);
  EXPECT_EQ(t->n_elements, 1u);
  EXPECT_EQ(open_table_find(t.get(), &a), &a_again);
}

// Records with the same hash share one probe sequence; removing the first
// must not hide the ones behind it.
TEST(OpenTable, SearchPassesDeletedSlots) {
  table_ptr t = make_table(31);
  item a = {1, 77}, b = {2, 77}, c = {3, 77};
  // In 31 slots hash 77 starts at 77 % 31 = 15 and steps by 1 + 77 % 29 = 20, so a, b and c land
  // in slots 15, 4 and 24.
  insert(t.get(), &a);
  insert(t.get(), &b);
  insert(t.get(), &c);
  open_table_remove(t.get(), &a);
  open_table_remove(t.get(), &b);
  EXPECT_EQ(open_table_find(t.get(), &c), &c);
  EXPECT_EQ(open_table_find(t.get(), &a), nullptr);
  // Removing an absent record changes nothing.
  open_table_remove(t.get(), &a);
  EXPECT_EQ(t->n_deleted, 2u);
  // An insertion takes the first deleted slot of the sequence.
  void **slot_a = &t->slots[77 % 31];
  item d = {4, 77};
  // The search cannot stop at slot 15: an equal record might follow. It passes 4 and 24, meets the
  // empty slot 13, and only then returns to the first deleted slot it saw.
  EXPECT_EQ(open_table_find_slot(t.get(), &d, OPEN_TABLE_INSERT), slot_a);
}

TEST(OpenTable, ProbeSequenceAndStatistics) {
  table_ptr t = make_table(7);
  // With no searches yet the ratio is 0, not a division by zero.
  EXPECT_EQ(open_table_collisions(t.get()), 0.0);
  // Hash 10 in 7 slots: first slot 3, step 1 + 10 % 5 = 1.
  item a = {1, 10}, b = {2, 10}, c = {3, 3};
  insert(t.get(), &a);
  insert(t.get(), &b);
  EXPECT_EQ(t->slots[3], &a);
  EXPECT_EQ(t->slots[4], &b);
  // Hash 3: first slot 3, step 1 + 3 % 5 = 4: slots 3, 0.
  insert(t.get(), &c);
  EXPECT_EQ(t->slots[0], &c);
  // Searches: 3 insertions; collisions: 1 (b) + 1 (c).
  EXPECT_DOUBLE_EQ(open_table_collisions(t.get()), 2.0 / 3.0);
}

TEST(OpenTable, RehashDropsDeletedSlotsWithoutGrowing) {
  table_ptr t = make_table(61);
  std::vector<item> items(100);
  // Fill to the threshold, then remove some: the next insertion rehashes at
  // the same size, since neither more than half nor less than an eighth of
  // the slots hold live records.
  for (int i = 0; i < 46; i++) {
    items[i] = {i, static_cast<uint32_t>(i * 7919)};
    insert(t.get(), &items[i]);
  }
  for (int i = 0; i < 20; i++) open_table_remove(t.get(), &items[i]);
  items[50] = {50, 12345};
  // Deleted slots count towards the fill: 26 live and 20 deleted make 46, and 46 x 4 = 184 exceeds
  // 61 x 3 = 183. The 26 live records lie between 61 / 8 and 61 / 2, so the size stays.
  insert(t.get(), &items[50]);
  EXPECT_EQ(open_table_size(t.get()), 61u);
  EXPECT_EQ(t->n_deleted, 0u);
  EXPECT_EQ(open_table_elements(t.get()), 27u);
  EXPECT_EQ(t->n_elements, 27u);
  for (int i = 20; i < 46; i++) EXPECT_EQ(open_table_find(t.get(), &items[i]), &items[i]);
}

// Traversal passes the address of the slot, not the record, hence the extra dereference. A nonzero
// result asks for the next slot.
int collect(void **slot, void *data) {
  static_cast<std::vector<int> *>(data)->push_back(static_cast<item *>(*slot)->key);
  return 1;
}
// Stores the key before deciding, so the record that stops the traversal is included in the
// result.
int stop_after_two(void **slot, void *data) {
  auto *seen = static_cast<std::vector<int> *>(data);
  seen->push_back(static_cast<item *>(*slot)->key);
  return seen->size() < 2;
}

TEST(OpenTable, TraversalInSlotOrderStopsOnZero) {
  table_ptr t = make_table(13);
  // The hashes are all below 13, so each record sits in the slot of its own hash: slots 2, 5, 7
  // and 9 hold keys 2, 1, 4 and 3. Key 4 is removed and must be skipped.
  item a = {1, 5}, b = {2, 2}, c = {3, 9}, d = {4, 7};
  for (item *p : {&a, &b, &c, &d}) insert(t.get(), p);
  open_table_remove(t.get(), &d);
  std::vector<int> seen;
  open_table_traverse_noresize(t.get(), collect, &seen);
  EXPECT_EQ(seen, (std::vector<int>{2, 1, 3}));
  seen.clear();
  open_table_traverse_noresize(t.get(), stop_after_two, &seen);
  EXPECT_EQ(seen, (std::vector<int>{2, 1}));
}

TEST(OpenTable, TraversalShrinksSparseTable) {
  table_ptr t = make_table(1000);
  std::vector<item> items(10);
  for (int i = 0; i < 10; i++) {
    items[i] = {i, static_cast<uint32_t>(i * 101)};
    insert(t.get(), &items[i]);
  }
  std::vector<int> seen;
  // Ten records in 1021 slots are far below an eighth, so the table is rebuilt smaller before the
  // callbacks run. The visiting order follows the new slots and is therefore not checked.
  open_table_traverse(t.get(), collect, &seen);
  EXPECT_EQ(open_table_size(t.get()), 31u);  // the prime not below 2 x 10
  EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 10u);
}

TEST(OpenTable, EmptyAndDeleteCallDeleteFunction) {
  deleted_keys.clear();
  // Held by a plain pointer because the test deletes the table itself and then looks at the keys
  // reported.
  open_table *t = open_table_create(7, item_hash, item_eq, item_deleted, calloc, free);
  item a = {1, 1}, b = {2, 2}, c = {3, 3};
  for (item *p : {&a, &b, &c}) insert(t, p);
  open_table_clear_slot(t, open_table_find_slot(t, &b, OPEN_TABLE_NO_INSERT));
  EXPECT_EQ(deleted_keys, std::vector<int>{2});
  open_table_empty(t);
  // Emptying reports the live records in slot order, 1 then 3. Record 2 was reported when its slot
  // was cleared and must not be reported again.
  EXPECT_EQ(deleted_keys, (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(open_table_elements(t), 0u);
  // The emptied table is usable and its counts start again.
  insert(t, &a);
  EXPECT_EQ(t->n_elements, 1u);
  EXPECT_EQ(t->n_deleted, 0u);
  open_table_delete(t);
  EXPECT_EQ(deleted_keys, (std::vector<int>{2, 1, 3, 1}));
}

// An allocation pair with an argument: counts what it hands out and can be
// told to fail.
struct arena {
  // Blocks handed out and not yet released; zero after deletion means nothing leaked.
  int live = 0;
  int fail_after = 1000;
};
void *arena_alloc(void *arg, size_t count, size_t size) {
  arena *a = static_cast<arena *>(arg);
  // The old value is tested: with 1 the first request sees 1 and succeeds, the second sees 0 and
  // fails, and so does each one after it.
  if (a->fail_after-- <= 0) return nullptr;
  a->live++;
  return calloc(count, size);
}
void arena_free(void *arg, void *block) {
  static_cast<arena *>(arg)->live--;
  free(block);
}

TEST(OpenTable, AllocationPairWithArgument) {
  arena a;
  open_table *t = open_table_create_ex(7, item_hash, item_eq, nullptr, &a, arena_alloc, arena_free);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(a.live, 2);  // the record and the slots
  std::vector<item> items(20);
  // From 7 slots the seventh insertion expands to 13 and the eleventh to 31, so the slot array is
  // replaced twice.
  for (int i = 0; i < 20; i++) {
    items[i] = {i, static_cast<uint32_t>(i)};
    insert(t, &items[i]);
  }
  EXPECT_EQ(a.live, 2);  // every expansion released the old slots
  open_table_delete(t);
  EXPECT_EQ(a.live, 0);
}

TEST(OpenTable, AllocationFailures) {
  arena no_slots;
  no_slots.fail_after = 1;  // the record, then nothing
  EXPECT_EQ(open_table_create_ex(7, item_hash, item_eq, nullptr, &no_slots, arena_alloc,
                                 arena_free),
            nullptr);
  EXPECT_EQ(no_slots.live, 0);  // the record was released again

  arena a;
  // Enough for the table record and its first slot array; the expansion would be the third
  // request.
  a.fail_after = 2;
  open_table *t = open_table_create_ex(7, item_hash, item_eq, nullptr, &a, arena_alloc, arena_free);
  ASSERT_NE(t, nullptr);
  std::vector<item> items(6);
  for (int i = 0; i < 6; i++) {
    items[i] = {i, static_cast<uint32_t>(i)};
    insert(t, &items[i]);
  }
  // The seventh insertion needs an expansion that cannot be allocated.
  item extra = {99, 99};
  // A failed expansion reports null and must leave the old slots as they were, so all six records
  // can still be found and released.
  EXPECT_EQ(open_table_find_slot(t, &extra, OPEN_TABLE_INSERT), nullptr);
  EXPECT_EQ(open_table_size(t), 7u);
  for (int i = 0; i < 6; i++) EXPECT_EQ(open_table_find(t, &items[i]), &items[i]);
  open_table_delete(t);
  EXPECT_EQ(a.live, 0);
}

TEST(OpenTable, PointerKeyedSet) {
  open_table *t = open_table_create_checked(0, open_table_hash_pointer, open_table_eq_pointer,
                                            nullptr);
  std::vector<int> storage(100);
  // The address is the key, so the 100 equal integers are 100 different entries, and the table has
  // to grow from 7 slots to take them.
  for (int &x : storage) *open_table_find_slot(t, &x, OPEN_TABLE_INSERT) = &x;
  EXPECT_EQ(open_table_elements(t), 100u);
  for (int &x : storage) EXPECT_EQ(open_table_find(t, &x), &x);
  int other;
  EXPECT_EQ(open_table_find(t, &other), nullptr);
  // The hash drops the low three bits: 0x1238 / 8 = 0x247. Addresses within the same eight bytes
  // therefore collide, and the pointer comparison has to tell them apart.
  EXPECT_EQ(open_table_hash_pointer(reinterpret_cast<void *>(0x1238)), 0x247u);
  open_table_delete(t);

  open_table *u = open_table_try_create(10, open_table_hash_pointer, open_table_eq_pointer, nullptr);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(open_table_size(u), 13u);
  open_table_delete(u);
}

TEST(OpenTableDeathTest, FatalErrors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The largest prime below 2^32 is 4294967291, one less than the size asked for.
  EXPECT_DEATH(open_table_create(4294967292ull, item_hash, item_eq, nullptr, calloc, free),
               "Cannot find prime bigger than 4294967292\n");
  table_ptr t = make_table(7);
  item a = {1, 1};
  insert(t.get(), &a);
  // An empty pattern matches whatever is printed, so only the death itself is checked. Hash 1 puts
  // the record in slot 1, which leaves slot 0 empty.
  EXPECT_DEATH(open_table_clear_slot(t.get(), &t->slots[0]), "");  // empty slot
  void *outside[1];
  EXPECT_DEATH(open_table_clear_slot(t.get(), outside), "");
  open_table_remove(t.get(), &a);
  EXPECT_DEATH(open_table_clear_slot(t.get(), &t->slots[1]), "");  // deleted slot
}

}  // namespace
