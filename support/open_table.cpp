// Open-addressing hash table with double hashing.  Sizes are primes so that
// every probe sequence visits every slot; removed records leave a marker so
// that searches for records that collided with them still succeed.
#include <cstdio>
#include <cstdlib>

#include "support/support.h"
#include "support/open_table.h"

namespace {

// Ascending order is required by the binary search in higher_prime_index, and a table's
// size_prime_index is a position in this list.
constexpr size_t PRIMES[] = {
    7,         13,        31,        61,        127,        251,        509,       1021,
    2039,      4093,      8191,      16381,     32749,      65521,      131071,    262139,
    524287,    1048573,   2097143,   4194301,   8388593,    16777213,   33554393,  67108859,
    134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291,
};
constexpr unsigned PRIME_COUNT = sizeof PRIMES / sizeof PRIMES[0];

// Index of the first prime not below n.
unsigned higher_prime_index(size_t n) {
  // The answer stays within [low, high]; for n = 32 the search ends at index 3, the prime 61,
  // because 31 is too small.
  unsigned low = 0, high = PRIME_COUNT;
  while (low != high) {
    unsigned middle = low + (high - low) / 2;
    if (n > PRIMES[middle])
      low = middle + 1;
    else
      high = middle;
  }
  // low reaches PRIME_COUNT when n exceeds the last prime; testing that first keeps PRIMES from
  // being read past its end.
  if (low == PRIME_COUNT || n > PRIMES[low]) {
    fprintf(stderr, "Cannot find prime bigger than %lu\n", static_cast<unsigned long>(n));
    abort();
  }
  return low;
}

// Nothing here initialises the block, so for a slot array the allocator must return memory whose
// slots already read as OPEN_TABLE_EMPTY. The allocator that takes an argument wins when both are
// set.
void *alloc_slots(open_table *table, size_t count, size_t size) {
  if (table->alloc_ex_fn) return table->alloc_ex_fn(table->alloc_arg, count, size);
  return table->alloc_fn(count, size);
}

// Follows the same choice as alloc_slots, so a block goes back to the family it came from. Without
// a free function the block is simply left to its allocator.
void release(open_table *table, void *block) {
  if (table->alloc_ex_fn) {
    if (table->free_ex_fn) table->free_ex_fn(table->alloc_arg, block);
  } else if (table->free_fn) {
    table->free_fn(block);
  }
}

bool holds_record(void *entry) { return entry != OPEN_TABLE_EMPTY && entry != OPEN_TABLE_DELETED; }

size_t first_probe(uint32_t hash, size_t size) { return hash % size; }
// The step lies in 1 to size - 2, so it is never zero and shares no factor with a prime size. For
// size 7 and hash 23 the probe starts at 2 and steps by 4: 2, 6, 3, 0, 4, 1, 5.
size_t probe_step(uint32_t hash, size_t size) { return 1 + hash % (size - 2); }

// An empty slot of a table that has no deleted slots (a fresh array).
void **find_empty_slot(open_table *table, uint32_t hash) {
  const size_t size = table->size;
  size_t index = first_probe(hash, size);
  const size_t step = probe_step(hash, size);
  for (;;) {
    void **slot = &table->slots[index];
    if (*slot == OPEN_TABLE_EMPTY) return slot;
    // A marker here means the array is not fresh, which breaks the precondition.
    if (*slot == OPEN_TABLE_DELETED) abort();
    index += step;
    // Both index and step are below size, so one subtraction is enough to wrap.
    if (index >= size) index -= size;
  }
}

// Rehashes into a table sized for the live records: larger when it is more
// than half full, smaller when it is mostly empty.  Answers false, leaving
// the table as it was, when the new array cannot be allocated.
bool expand(open_table *table) {
  void **old_slots = table->slots;
  const size_t old_size = table->size;
  const size_t live = table->n_elements - table->n_deleted;
  unsigned new_index = table->size_prime_index;
  size_t new_size = old_size;
  // With neither condition true the size stays the same and the rehash only sweeps out markers.
  // With 6 live of 7 slots, the new size is the first prime not below 12, which is 13.
  if (live * 2 > old_size || (live * 8 < old_size && old_size > 32)) {
    new_index = higher_prime_index(live * 2);
    new_size = PRIMES[new_index];
  }

  void **new_slots = static_cast<void **>(alloc_slots(table, new_size, sizeof(void *)));
  if (!new_slots) return false;
  // The new array and size must be in place before the loop, because find_empty_slot probes
  // through the table. Slot pointers obtained earlier become invalid.
  table->slots = new_slots;
  table->size = new_size;
  table->size_prime_index = new_index;
  table->n_elements = live;
  table->n_deleted = 0;
  for (size_t i = 0; i < old_size; i++) {
    void *entry = old_slots[i];
    // Rehashing uses hash_fn, so hashes passed to the _with_hash functions must equal what hash_fn
    // gives for the same record.
    if (holds_record(entry)) *find_empty_slot(table, table->hash_fn(entry)) = entry;
  }
  release(table, old_slots);
  return true;
}

open_table *create_with(size_t initial_size, open_table_hash_fn hash, open_table_eq_fn eq,
                        open_table_del_fn del, open_table_alloc_fn alloc, open_table_free_fn dealloc,
                        void *arg, open_table_alloc_ex_fn alloc_ex, open_table_free_ex_fn free_ex) {
  const unsigned index = higher_prime_index(initial_size);
  open_table *table = static_cast<open_table *>(alloc_ex ? alloc_ex(arg, 1, sizeof(open_table))
                                                         : alloc(1, sizeof(open_table)));
  if (!table) return nullptr;
  *table = open_table{};
  // The callbacks are stored before the slot array is requested, since alloc_slots and release
  // read them from the table.
  table->hash_fn = hash;
  table->eq_fn = eq;
  table->del_fn = del;
  table->alloc_fn = alloc;
  table->free_fn = dealloc;
  table->alloc_arg = arg;
  table->alloc_ex_fn = alloc_ex;
  table->free_ex_fn = free_ex;
  table->size_prime_index = index;
  table->size = PRIMES[index];
  table->slots = static_cast<void **>(alloc_slots(table, table->size, sizeof(void *)));
  if (!table->slots) {
    release(table, table);
    return nullptr;
  }
  return table;
}

}  // namespace

open_table *open_table_create(size_t initial_size, open_table_hash_fn hash, open_table_eq_fn eq,
                              open_table_del_fn del, open_table_alloc_fn alloc,
                              open_table_free_fn dealloc) {
  return create_with(initial_size, hash, eq, del, alloc, dealloc, nullptr, nullptr, nullptr);
}

open_table *open_table_create_ex(size_t initial_size, open_table_hash_fn hash, open_table_eq_fn eq,
                                 open_table_del_fn del, void *alloc_arg,
                                 open_table_alloc_ex_fn alloc, open_table_free_ex_fn dealloc) {
  return create_with(initial_size, hash, eq, del, nullptr, nullptr, alloc_arg, alloc, dealloc);
}

// Existing records are not rehashed, so the new hash and equality must agree with the old ones.
// The present slot array and the table itself will later be released through the new functions.
void open_table_set_functions(open_table *table, open_table_hash_fn hash, open_table_eq_fn eq,
                              open_table_del_fn del, void *alloc_arg, open_table_alloc_ex_fn alloc,
                              open_table_free_ex_fn dealloc) {
  table->hash_fn = hash;
  table->eq_fn = eq;
  table->del_fn = del;
  table->alloc_arg = alloc_arg;
  table->alloc_ex_fn = alloc;
  table->free_ex_fn = dealloc;
}

open_table *open_table_create_checked(size_t initial_size, open_table_hash_fn hash,
                                      open_table_eq_fn eq, open_table_del_fn del) {
  return open_table_create(initial_size, hash, eq, del, checked_calloc, free);
}

open_table *open_table_try_create(size_t initial_size, open_table_hash_fn hash, open_table_eq_fn eq,
                                  open_table_del_fn del) {
  return open_table_create(initial_size, hash, eq, del, calloc, free);
}

// With OPEN_TABLE_INSERT, a missing record yields an empty slot that is already counted, so the
// caller must store the record there; null then means that growing failed. Without it, null means
// the record is absent.
void **open_table_find_slot_with_hash(open_table *table, const void *record, uint32_t hash,
                                      open_table_insert insert) {
  // n_elements includes markers, so at least one slot stays empty and every probe ends. With 7
  // slots, 5 used still passes (20 < 21), while 6 used forces a rehash (24 >= 21).
  if (insert == OPEN_TABLE_INSERT && table->n_elements * 4 >= table->size * 3 && !expand(table))
    return nullptr;

  const size_t size = table->size;
  size_t index = first_probe(hash, size);
  const size_t step = probe_step(hash, size);
  void **first_deleted = nullptr;
  table->searches++;
  for (;;) {
    void **slot = &table->slots[index];
    void *entry = *slot;
    if (entry == OPEN_TABLE_EMPTY) {
      if (insert == OPEN_TABLE_NO_INSERT) return nullptr;
      // Reusing a marker leaves n_elements alone, as the marker was already counted there. The
      // slot is reset to empty so the caller can tell a new entry from a found one.
      if (first_deleted) {
        table->n_deleted--;
        *first_deleted = OPEN_TABLE_EMPTY;
        return first_deleted;
      }
      table->n_elements++;
      return slot;
    }
    if (entry == OPEN_TABLE_DELETED) {
      // The search goes on past a marker, because the record may still sit further along the probe
      // sequence.
      if (!first_deleted) first_deleted = slot;
    } else if (table->eq_fn(entry, record)) {
      return slot;
    }
    table->collisions++;
    index += step;
    if (index >= size) index -= size;
  }
}

void **open_table_find_slot(open_table *table, const void *record, open_table_insert insert) {
  return open_table_find_slot_with_hash(table, record, table->hash_fn(record), insert);
}

void *open_table_find_with_hash(open_table *table, const void *record, uint32_t hash) {
  void **slot = open_table_find_slot_with_hash(table, record, hash, OPEN_TABLE_NO_INSERT);
  return slot ? *slot : nullptr;
}

void *open_table_find(open_table *table, const void *record) {
  return open_table_find_with_hash(table, record, table->hash_fn(record));
}

// An absent record is ignored. The array is never resized here, so other slot pointers stay valid.
void open_table_remove_with_hash(open_table *table, const void *record, uint32_t hash) {
  void **slot = open_table_find_slot_with_hash(table, record, hash, OPEN_TABLE_NO_INSERT);
  if (!slot || !holds_record(*slot)) return;
  if (table->del_fn) table->del_fn(*slot);
  *slot = OPEN_TABLE_DELETED;
  // n_elements is unchanged, since the marker still occupies a slot until it is reused or swept
  // out by a rehash.
  table->n_deleted++;
}

void open_table_remove(open_table *table, const void *record) {
  open_table_remove_with_hash(table, record, table->hash_fn(record));
}

// Takes a slot that holds a live record and aborts on anything else. No record moves, so a
// traversal callback may clear the slot it was given.
void open_table_clear_slot(open_table *table, void **slot) {
  if (slot < table->slots || slot >= table->slots + table->size || !holds_record(*slot)) abort();
  if (table->del_fn) table->del_fn(*slot);
  *slot = OPEN_TABLE_DELETED;
  table->n_deleted++;
}

// Stops early when fn returns zero. An insertion from fn could rehash the table and make the walk
// miss or repeat records.
void open_table_traverse_noresize(open_table *table, open_table_traverse_fn fn, void *data) {
  for (size_t i = 0; i < table->size; i++) {
    if (holds_record(table->slots[i]) && !fn(&table->slots[i], data)) break;
  }
}

void open_table_traverse(open_table *table, open_table_traverse_fn fn, void *data) {
  // Shrinking a sparse table first shortens the walk, but invalidates slot pointers held by the
  // caller. A failed allocation is harmless here, as expand then leaves the table as it was.
  if ((table->n_elements - table->n_deleted) * 8 < table->size && table->size > 32) expand(table);
  open_table_traverse_noresize(table, fn, data);
}

// Keeps the array at its present size; markers go too, so both counts return to zero.
void open_table_empty(open_table *table) {
  for (size_t i = 0; i < table->size; i++) {
    if (table->del_fn && holds_record(table->slots[i])) table->del_fn(table->slots[i]);
    table->slots[i] = OPEN_TABLE_EMPTY;
  }
  table->n_elements = 0;
  table->n_deleted = 0;
}

void open_table_delete(open_table *table) {
  if (!table) return;
  open_table_empty(table);
  // The slots go first, because release still needs the table's function pointers.
  release(table, table->slots);
  release(table, table);
}

size_t open_table_size(const open_table *table) { return table->size; }

// The live records only; open_table_size gives the number of slots instead.
size_t open_table_elements(const open_table *table) {
  return table->n_elements - table->n_deleted;
}

// Average number of extra probes per search, where steps over markers count as well.
double open_table_collisions(const open_table *table) {
  if (table->searches == 0) return 0.0;
  return static_cast<double>(table->collisions) / table->searches;
}

uint32_t open_table_hash_pointer(const void *pointer) {
  // Drops the low three bits, which are zero in 8-byte aligned pointers and would spread nothing:
  // 0x1000 and 0x1008 become 0x200 and 0x201.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer) >> 3);
}

int open_table_eq_pointer(const void *a, const void *b) { return a == b; }
