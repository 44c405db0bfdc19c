// Open-addressing hash table of pointers to caller records, with
// caller-supplied hash and equality functions.
#pragma once
#include <cstddef>
#include <cstdint>

// Declares a hash table whose slots are bare pointers, so what it needs to know about a record
// comes through function pointers kept in the table itself: one to hash, one to compare, one to
// dispose of a record, and two alternative pairs to allocate and free memory. Lookups and removals
// come in two forms, one that takes a ready hash from the caller and one that does without. Slots
// are passed around as void **, which gives callers direct access to an entry.
typedef uint32_t (*open_table_hash_fn)(const void *record);
// The arguments are not interchangeable: the stored record comes first, and the second may be a
// mere key of another type if the function is written for it.
typedef int (*open_table_eq_fn)(const void *stored, const void *looked_up);
typedef void (*open_table_del_fn)(void *record);
typedef void *(*open_table_alloc_fn)(size_t count, size_t size);
typedef void (*open_table_free_fn)(void *block);
typedef void *(*open_table_alloc_ex_fn)(void *arg, size_t count, size_t size);
typedef void (*open_table_free_ex_fn)(void *arg, void *block);
typedef int (*open_table_traverse_fn)(void **slot, void *data);

enum open_table_insert { OPEN_TABLE_NO_INSERT = 0, OPEN_TABLE_INSERT = 1 };

struct open_table {
  open_table_hash_fn hash_fn;
  open_table_eq_fn eq_fn;
  open_table_del_fn del_fn;
  void **slots;         // 0 empty, 1 deleted, else a record
  size_t size;
  size_t n_elements;    // slots in use, deleted ones included
  // Live records number n_elements - n_deleted: 10 slots in use with 3 deleted leave 7.
  size_t n_deleted;
  unsigned searches;
  unsigned collisions;
  open_table_alloc_fn alloc_fn;
  open_table_free_fn free_fn;
  void *alloc_arg;
  open_table_alloc_ex_fn alloc_ex_fn;
  open_table_free_ex_fn free_ex_fn;
  unsigned size_prime_index;
};

#define OPEN_TABLE_EMPTY ((void *)0)
// A probe has to go on past this marker, whereas an empty slot ends it. No record may therefore
// have the address 0 or 1.
#define OPEN_TABLE_DELETED ((void *)1)

open_table *open_table_create(size_t initial_size, open_table_hash_fn, open_table_eq_fn,
                              open_table_del_fn, open_table_alloc_fn, open_table_free_fn);
open_table *open_table_create_ex(size_t initial_size, open_table_hash_fn, open_table_eq_fn,
                                 open_table_del_fn, void *alloc_arg, open_table_alloc_ex_fn,
                                 open_table_free_ex_fn);
void open_table_set_functions(open_table *table, open_table_hash_fn, open_table_eq_fn,
                              open_table_del_fn, void *alloc_arg, open_table_alloc_ex_fn,
                              open_table_free_ex_fn);
// Fails fatally when memory runs out.
open_table *open_table_create_checked(size_t initial_size, open_table_hash_fn,
                                      open_table_eq_fn, open_table_del_fn);
// Answers null when memory runs out.
open_table *open_table_try_create(size_t initial_size, open_table_hash_fn, open_table_eq_fn,
                                  open_table_del_fn);
void *open_table_find(open_table *table, const void *record);
// The hash must equal what hash_fn gives for a matching record, or the probe starts in the wrong
// place.
void *open_table_find_with_hash(open_table *table, const void *record, uint32_t hash);
void **open_table_find_slot(open_table *table, const void *record, open_table_insert insert);
void **open_table_find_slot_with_hash(open_table *table, const void *record, uint32_t hash,
                                      open_table_insert insert);
void open_table_remove(open_table *table, const void *record);
void open_table_remove_with_hash(open_table *table, const void *record, uint32_t hash);
void open_table_clear_slot(open_table *table, void **slot);
void open_table_traverse(open_table *table, open_table_traverse_fn fn, void *data);
void open_table_traverse_noresize(open_table *table, open_table_traverse_fn fn, void *data);
void open_table_empty(open_table *table);
void open_table_delete(open_table *table);
size_t open_table_size(const open_table *table);
size_t open_table_elements(const open_table *table);
double open_table_collisions(const open_table *table);
uint32_t open_table_hash_pointer(const void *pointer);
int open_table_eq_pointer(const void *a, const void *b);
